// The arithmetic of block drags in the week grid: which drag a grab starts, how the pointer updates
// it, and where its end puts the block. Positions are in the grid (x = 0 at the gutter's left edge,
// y = 0 at the top of slot 0). No widget.
#pragma once

#include <calendar/googlecalendarevent.h>
#include <planner/calendardragmode.h>

#include <QDateTime>
#include <QList>
#include <QPointF>
#include <QTimeZone>
#include <QUuid>
#include <optional>

namespace tolvu::planner {

// The bottom band of a block that resizes it.
inline constexpr double kResizeBandHeight = 12;
// Less movement than this between press and release is a tap.
inline constexpr double kBlockDragMinimumDistance = 4;

struct GridDragMetrics
{
    double slotHeight = 16;
    // Slots in the grid.
    int slotCount = 96;
    int dayCount = 7;
    double dayWidth = 0;
};

// The grabbed task block: its span in slots, its column and the top of its start slot.
struct TaskBlockGrab
{
    QUuid scheduleId;
    QUuid taskId;
    int span = 1;
    int dayIndex = 0;
    double topY = 0;
};

struct EventBlockGrab
{
    QString eventId;
    int span = 1;
    int dayIndex = 0;
    double topY = 0;
};

// Rounds to the nearest integer, halves away from zero.
int roundHalfAway(double value);
// The slot a block's start (hours of its day) begins in, truncated toward zero.
int blockTopSlot(double startHours, int startHour);
// The displayed day under x, limited to the displayed days.
int dragDayIndexAt(double x, const GridDragMetrics &metrics);

// The drag after a pointer change: started from the grab when `active` is none (resize inside the
// bottom band, move otherwise), then updated from the start and current pointer positions.
CalendarDragMode taskDragChanged(const std::optional<CalendarDragMode> &active, const TaskBlockGrab &grab,
                                 const QPointF &start, const QPointF &location, const GridDragMetrics &metrics);
// The slot a moved block lands on: its top snapped to the nearest slot, kept inside the grid, at
// least 0 (a block longer than the grid starts at slot 0).
int movedTaskSlot(double currentY, int slotCount, const GridDragMetrics &metrics);

// An event drag is decided afresh at every change: resize below the top of the bottom band, move
// otherwise with the block's top on the slot line nearest the pointer.
ExternalEventDragMode eventDragChanged(const EventBlockGrab &grab, const QPointF &start, const QPointF &location,
                                       const GridDragMetrics &metrics);

struct EventDragCommit
{
    QDateTime start;
    QDateTime end;
};
// What the end of an event drag sends: a resize the new span from the same start; a move the
// start where the (clamped) preview shows it, keeping the exact length. None when nothing changed.
std::optional<EventDragCommit> eventDragCommit(const ExternalEventDragMode &drag,
                                               const calendar::GoogleCalendarEvent &event,
                                               const QList<QDateTime> &days, const GridDragMetrics &metrics,
                                               int startHour, const QTimeZone &zone);

} // namespace tolvu::planner
