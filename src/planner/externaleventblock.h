// One calendar event in a day column of the week grid: its height from the event's span (or a resize
// under way) and its painting. The grid gives it its width and place.
#pragma once

#include <calendar/googlecalendarevent.h>
#include <planner/calendardragmode.h>
#include <planner/calendartaskblock.h>

#include <QColor>
#include <QLocale>
#include <QRectF>
#include <QTimeZone>
#include <optional>

class QPainter;

namespace tolvu::planner {

struct ExternalEventBlock
{
    calendar::GoogleCalendarEvent event;
    double slotHeight = 16;
    int startHour = 0;
    // The grid's event drag when it concerns this event.
    std::optional<ExternalEventDragMode> activeDragMode;

    // max(slot, span / 900 s x slot); the resize's slots while resizing.
    static double displayHeight(const calendar::GoogleCalendarEvent &event, double slotHeight,
                                const std::optional<ExternalEventDragMode> &dragMode);
    double displayHeight() const { return displayHeight(event, slotHeight, activeDragMode); }
    // The event's colour, else the system blue.
    QColor color(const PlannerGridColors &colors) const;
    // "9:30 AM – 10:30 AM" in the zone and locale.
    QString timeText(const QTimeZone &zone, const QLocale &locale = QLocale()) const;

    void paint(QPainter *painter, const QRectF &rect, const PlannerGridColors &colors, const QTimeZone &zone) const;
};

} // namespace tolvu::planner
