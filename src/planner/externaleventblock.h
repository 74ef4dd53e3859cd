// One calendar event in a day column of the week grid: its height from the event's span (or a resize
// under way), its texts and its painting. The grid gives it its width and place, and its pointer
// state (hover); the block never changes the event.
#pragma once

#include <calendar/googlecalendarevent.h>
#include <planner/calendardragmode.h>
#include <planner/calendartaskblock.h>

#include <QColor>
#include <QRectF>
#include <QUrl>
#include <optional>

class QPainter;

namespace tolvu::planner {

struct ExternalEventBlock
{
    static constexpr double kResizeHandleHeight = 12;

    calendar::GoogleCalendarEvent event;
    double slotHeight = 16;
    // The grid's event drag when it concerns this event.
    std::optional<ExternalEventDragMode> activeDragMode;
    bool isHovering = false;

    // The event's colour, else the system blue.
    static QColor eventColor(const std::optional<QString> &colorHex, const QColor &systemBlue);
    // Whole minutes of the span: "45m", "1h", "1h 30m"; negative spans read "-5m".
    static QString durationText(const calendar::GoogleCalendarEvent &event);
    // max(slot, span / 900 s x slot); the resize's slots while resizing.
    static double displayHeight(const calendar::GoogleCalendarEvent &event, double slotHeight,
                                const std::optional<ExternalEventDragMode> &dragMode);
    // The title, and " (calendar)" when the event names its calendar.
    static QString helpText(const calendar::GoogleCalendarEvent &event);
    // The event's web page when it is an http or https URL.
    static std::optional<QUrl> webLink(const calendar::GoogleCalendarEvent &event);

    double displayHeight() const { return displayHeight(event, slotHeight, activeDragMode); }
    bool isCompact() const { return displayHeight() <= 1.5 * slotHeight; }
    bool isResizing() const { return activeDragMode && activeDragMode->isResizing(); }
    bool isMoving() const { return activeDragMode && activeDragMode->isMoving(); }
    bool showsDuration() const { return !isCompact(); }
    bool showsCalendarName() const { return displayHeight() > 2 * slotHeight && event.calendarName.has_value(); }
    double fillOpacity() const { return isHovering || isResizing() ? 0.18 : 0.1; }
    double strokeOpacity() const { return isHovering || isResizing() ? 0.5 : 0.25; }
    double opacity() const { return isMoving() ? 0.3 : 1.0; }
    QColor color(const PlannerGridColors &colors) const { return eventColor(event.colorHex, colors.blue); }

    void paint(QPainter *painter, const QRectF &rect, const PlannerGridColors &colors) const;
};

} // namespace tolvu::planner
