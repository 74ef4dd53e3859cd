/*
 * Turns pointer positions into drag states and, at the end of a drag, into slots or times. Each
 * update is computed from the press position and the grab, never from the previous step, so
 * rounding does not build up. Task drags keep the mode chosen at the first change, while event
 * drags derive theirs from the press position each time. Pixels become slots by rounding to the
 * nearest, and results are then limited to the grid.
 */
#include "blockdrag.h"

#include "plannertime.h"
#include "weekgridlayout.h"

#include <algorithm>
#include <cmath>

namespace tolvu::planner {

int roundHalfAway(double value)
{
    // NaN and infinity have no integer; the clamp below keeps the rest within int.
    if (!std::isfinite(value))
        return 0;
    return int(std::lround(std::clamp(value, -1e9, 1e9)));
}

int blockTopSlot(double startHours, int startHour)
{
    // The bias keeps times summed from sixtieths on their slot, as slotForHour does.
    const double exact = (startHours - startHour) * kSlotsPerHour;
    // A product of 4.9999999999 gives slot 5 instead of 4, while -0.5 still truncates to 0.
    return int(std::trunc(exact + (exact >= 0 ? 1e-9 : -1e-9)));
}

int dragDayIndexAt(double x, const GridDragMetrics &metrics)
{
    if (metrics.dayCount <= 0 || metrics.dayWidth <= 0)
        return 0;
    // Limited before the conversion to int, which is undefined for values out of range. With
    // columns 100 wide, 250 past the gutter is column 2; 900 past it is 9, which seven days limit
    // to 6.
    const double column = std::trunc(std::clamp((x - kGridGutterWidth) / metrics.dayWidth, -1e6, 1e6));
    return std::clamp(int(column), 0, metrics.dayCount - 1);
}

CalendarDragMode taskDragChanged(const std::optional<CalendarDragMode> &active, const TaskBlockGrab &grab,
                                 const QPointF &start, const QPointF &location, const GridDragMetrics &metrics)
{
    // The argument of value_or is evaluated even when a drag is active, so the lambda must stay
    // free of side effects.
    CalendarDragMode drag = active.value_or([&]() -> CalendarDragMode {
        const double inside = start.y() - grab.topY;
        const double height = grab.span * metrics.slotHeight;
        // Both edges belong to the band: two slots of 16 make a height of 32, so a press from 20
        // to 32 resizes.
        if (height - kResizeBandHeight <= inside && inside <= height)
            return CalendarDragMode::Resizing{grab.scheduleId, grab.span, grab.span};
        return CalendarDragMode::Moving{grab.scheduleId, grab.taskId, grab.span, grab.dayIndex, grab.dayIndex,
                                        grab.topY};
    }());
    if (const CalendarDragMode::Resizing *resizing = drag.resizing()) {
        CalendarDragMode::Resizing next = *resizing;
        const int delta = roundHalfAway((location.y() - start.y()) / metrics.slotHeight);
        // From 4 slots of height 16, dragging 30 down rounds 1.875 to 2 and gives 6; dragging far
        // up stops at one slot.
        next.currentSlots = std::max(1, next.baseSlots + delta);
        return next;
    }
    CalendarDragMode::Moving next = *drag.moving();
    next.currentDayIndex = dragDayIndexAt(location.x(), metrics);
    // Keeps the grabbed point under the pointer: pressed at 100 on a block whose top is 96, then
    // moved to 150, the top goes to 146.
    next.currentY = location.y() - (start.y() - grab.topY);
    return next;
}

int movedTaskSlot(double currentY, int slotCount, const GridDragMetrics &metrics)
{
    const int snapped = roundHalfAway(currentY / metrics.slotHeight);
    const int lastStart = metrics.slotCount - slotCount;
    // In 96 slots a block of 4 starts at 92 at the latest. A block of 100 makes lastStart -4, so
    // the lower limit has to be applied last.
    return std::max(0, std::min(snapped, lastStart));
}

ExternalEventDragMode eventDragChanged(const EventBlockGrab &grab, const QPointF &start, const QPointF &location,
                                       const GridDragMetrics &metrics)
{
    const double inside = start.y() - grab.topY;
    const double height = grab.span * metrics.slotHeight;
    if (inside > height - kResizeBandHeight) {
        const int delta = roundHalfAway((location.y() - start.y()) / metrics.slotHeight);
        return ExternalEventDragMode::Resizing{grab.eventId, grab.span, std::max(1, grab.span + delta)};
    }
    return ExternalEventDragMode::Moving{grab.eventId, grab.span, grab.dayIndex,
                                         dragDayIndexAt(location.x(), metrics),
                                         roundHalfAway(location.y() / metrics.slotHeight) * metrics.slotHeight};
}

std::optional<EventDragCommit> eventDragCommit(const ExternalEventDragMode &drag,
                                               const calendar::GoogleCalendarEvent &event,
                                               const QList<QDateTime> &days, const GridDragMetrics &metrics,
                                               int startHour, const QTimeZone &zone)
{
    if (const ExternalEventDragMode::Resizing *resizing = drag.resizing()) {
        if (resizing->currentSlots == resizing->baseSlots)
            return std::nullopt;
        return EventDragCommit{event.startDate,
                               event.startDate.addSecs(qint64(resizing->currentSlots) * kSlotSeconds)};
    }
    if (days.isEmpty())
        return std::nullopt;
    const ExternalEventDragMode::Moving &moving = *drag.moving();
    // Where the preview shows the block: inside the grid, the bottom limit first.
    const double gridHeight = metrics.slotCount * metrics.slotHeight;
    // With 96 slots of 16, a block of 4 goes no lower than 1536 - 64 = 1472.
    const double top = std::max(0.0, std::min(moving.currentY, gridHeight - moving.slotCount * metrics.slotHeight));
    const int slot = roundHalfAway(top / metrics.slotHeight);
    // Limited by the list itself, whose length need not equal metrics.dayCount.
    const QDateTime &day = days.at(std::clamp(moving.currentDayIndex, 0, int(days.size()) - 1));
    const QDateTime start = slotTime(day, slot, startHour, zone);
    if (start == event.startDate)
        return std::nullopt;
    // The length comes from the event's own times, as its span in slots would lose any part of a
    // slot.
    return EventDragCommit{start, start.addMSecs(event.startDate.msecsTo(event.endDate))};
}

} // namespace tolvu::planner
