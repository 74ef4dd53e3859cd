#include "externaleventblock.h"

#include <tasks/taskcardpainter.h>

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>

namespace tolvu::planner {

namespace {

constexpr double kEventRadius = 6;
constexpr double kEventInsetX = 6;
constexpr double kEventInsetTop = 3;

} // namespace

double ExternalEventBlock::displayHeight(const calendar::GoogleCalendarEvent &event, double slotHeight,
                                         const std::optional<ExternalEventDragMode> &dragMode)
{
    if (dragMode && dragMode->isResizing())
        return std::max(slotHeight, dragMode->resizing()->currentSlots * slotHeight);
    const double seconds = double(event.startDate.secsTo(event.endDate));
    return CalendarTaskBlock::blockHeight(seconds, slotHeight);
}

QColor ExternalEventBlock::color(const PlannerGridColors &colors) const
{
    return event.color().value_or(colors.blue);
}

QString ExternalEventBlock::timeText(const QTimeZone &zone, const QLocale &locale) const
{
    const QTime start = event.startDate.toTimeZone(zone).time();
    const QTime end = event.endDate.toTimeZone(zone).time();
    return locale.toString(start, QLocale::ShortFormat) + QStringLiteral(" – ")
        + locale.toString(end, QLocale::ShortFormat);
}

void ExternalEventBlock::paint(QPainter *painter, const QRectF &rect, const PlannerGridColors &colors,
                               const QTimeZone &zone) const
{
    const QColor tint = color(colors);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    if (activeDragMode && activeDragMode->isMoving())
        painter->setOpacity(painter->opacity() * 0.3);
    QPainterPath shape;
    shape.addRoundedRect(rect, kEventRadius, kEventRadius);
    painter->setClipPath(shape, Qt::IntersectClip);
    // Opaque under the tint, so that a block stacked above another hides its text.
    painter->fillPath(shape, colors.backgroundPrimary);
    painter->fillPath(shape, tasks::withAlpha(tint, 0.22));
    painter->strokePath(shape, QPen(tasks::withAlpha(tint, 0.6), 1));

    const QFont titleFont = tasks::taskViewFont(10, QFont::Medium);
    const QFont timeFont = tasks::taskViewFont(9);
    const QFontMetricsF titleMetrics(titleFont);
    const QRectF text = rect.adjusted(kEventInsetX, kEventInsetTop, -kEventInsetX, 0);
    const bool compact = rect.height() <= 1.5 * slotHeight;
    painter->setFont(titleFont);
    painter->setPen(colors.textPrimary);
    const QRectF titleRect = compact ? rect.adjusted(kEventInsetX, 0, -kEventInsetX, 0)
                                     : QRectF(text.left(), text.top(), text.width(), titleMetrics.lineSpacing());
    painter->drawText(titleRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                      titleMetrics.elidedText(event.title, Qt::ElideRight, text.width()));
    if (!compact) {
        const QFontMetricsF timeMetrics(timeFont);
        painter->setFont(timeFont);
        painter->setPen(colors.textTertiary);
        painter->drawText(QRectF(text.left(), text.top() + titleMetrics.lineSpacing() + 1, text.width(),
                                 timeMetrics.lineSpacing()),
                          Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                          timeMetrics.elidedText(timeText(zone), Qt::ElideRight, text.width()));
    }
    painter->restore();
}

} // namespace tolvu::planner
