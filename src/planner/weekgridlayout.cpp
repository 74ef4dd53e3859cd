/*
 * Turns the week's schedules, tasks, calendar events and drag state into a list of placed
 * rectangles, ordered from back to front. The compute step finds the displayed days, gathers their
 * content in one helper, has the overlap layout assign depths, and then builds items for the
 * marker, blocks and move previews. Everything is passed in through the input; the one thing
 * written back is the caller's optional task index, which carries task lookups from one call to
 * the next. The lookups at the end search the finished list, so they depend on its sorted order.
 */
#include "weekgridlayout.h"

#include "calendartaskblock.h"
#include "externaleventblock.h"
#include "plannertime.h"

#include <core/uuid.h>
#include <model/taskschedule.h>
#include <model/tolvutask.h>

#include <QHash>
#include <QSet>
#include <algorithm>

namespace tolvu::planner {

using model::TaskSchedule;
using model::TolvuTask;

namespace {

// Gap on both sides of a block, so a block at depth 0 is 4 narrower than its column.
constexpr double kGridBlockInset = 2;
// Diameter of the marker's dot; half of it hangs over the column's left edge.
constexpr double kGridMarkerDot = 8;
constexpr qint64 kGridMinuteMs = 60 * 1000;

// One displayed day as [start, end) in milliseconds since 1970, and how to read a moment's time of
// day without a zone conversion when the day has no clock change.
struct GridDayBounds
{
    // The end is exclusive, so a moment exactly at midnight belongs to the later day alone.
    qint64 start = 0;
    qint64 end = 0;
    // Wall-clock milliseconds after midnight at the day's start (not 0 where midnight is skipped).
    qint64 startWall = 0;
    // False when the zone's offset at the day's first and last millisecond differ; elapsed time
    // then no longer equals wall-clock time and hoursOf has to ask the zone.
    bool uniformOffset = true;

    // The moment must lie within this day, since the result counts from its start. For a day
    // starting at 00:00, 10:07:45 is 36465000 ms in, which gives 607 whole minutes and so 10 +
    // 7/60, about 10.117.
    double hoursOf(const QDateTime &moment, const QTimeZone &zone) const
    {
        if (!uniformOffset)
            return fractionalHour(moment, zone);
        // Whole minutes: seconds are ignored, as fractionalHour does.
        const qint64 minutes = (moment.toMSecsSinceEpoch() - start + startWall) / kGridMinuteMs;
        return double(minutes / 60) + double(minutes % 60) / 60.0;
    }
};

// The result runs parallel to the given days, so an index into one is an index into the other and
// into the per-day lists built from it.
QList<GridDayBounds> gridDayBounds(const QList<QDateTime> &days, const QTimeZone &zone)
{
    QList<GridDayBounds> bounds;
    bounds.reserve(days.size());
    for (const QDateTime &day : days) {
        const QDate date = day.toTimeZone(zone).date();
        const QDateTime start = date.startOfDay(zone);
        // The next date's own start, not start plus 24 hours, because a day with a clock change
        // may last 23 or 25 hours.
        const QDateTime end = date.addDays(1).startOfDay(zone);
        GridDayBounds b;
        b.start = start.toMSecsSinceEpoch();
        b.end = end.toMSecsSinceEpoch();
        b.startWall = start.time().msecsSinceStartOfDay();
        // Compares with the last millisecond inside the day. The end itself belongs to the next
        // day, and a clock change at that very midnight would wrongly count against this one.
        b.uniformOffset = zone.offsetFromUtc(start) == zone.offsetFromUtc(end.addMSecs(-1));
        bounds.append(b);
    }
    return bounds;
}

// Gives -1 for an invalid moment and for one that falls outside the listed days or in a gap
// between them; callers skip the entry then.
int gridDayIndexOf(const QDateTime &moment, const QList<GridDayBounds> &bounds)
{
    if (!moment.isValid())
        return -1;
    const qint64 t = moment.toMSecsSinceEpoch();
    for (int i = 0; i < bounds.size(); ++i) {
        if (t >= bounds[i].start && t < bounds[i].end)
            return i;
    }
    return -1;
}

struct GridTaskEntry
{
    // Both pointers are borrowed from the input and are not deleted here.
    TaskSchedule *schedule = nullptr;
    TolvuTask *task = nullptr;
    QString key;
    double startHour = 0;
};

struct GridEventEntry
{
    // Position in the input's event list, so it holds only while that list stays unchanged.
    int index = -1;
    QString key;
    double startHour = 0;
};

// What the layout needs of the week, gathered in one pass over the schedules and one over the tasks.
struct GridWeekContent
{
    QList<GridDayBounds> bounds;
    // Per day: the schedules paired with their task, in schedule order.
    QList<QList<GridTaskEntry>> pairs;
    // Per day: the day's timed events that no schedule links, in the service's order.
    QList<QList<GridEventEntry>> events;
    // The moved block's task, when some schedule places it and it is in the task list.
    TolvuTask *movingTask = nullptr;
};

// Works in stages: pick the schedules that fall on displayed days and note their task ids, resolve
// those ids to tasks, pair them up, then sort out the events. Resolving ids together lets one pass
// over the task list serve them all.
GridWeekContent gridGatherWeek(const QList<QDateTime> &days, const WeekGridInput &input)
{
    GridWeekContent week;
    week.bounds = gridDayBounds(days, input.zone);
    week.pairs.resize(days.size());
    week.events.resize(days.size());

    const std::optional<QUuid> movingTaskId =
        input.activeDrag && input.activeDrag->isMoving() ? std::optional(input.activeDrag->moving()->taskId)
                                                         : std::nullopt;
    bool movingTaskPlaced = false;
    QList<QPair<int, TaskSchedule *>> daySchedules;
    QHash<QUuid, TolvuTask *> tasksById;
    // Registers the task id with a null task as a placeholder to be resolved below. Several
    // schedules of one task share a single entry.
    const auto addInWeek = [&](TaskSchedule *schedule) {
        const int day = gridDayIndexOf(schedule->scheduledDate(), week.bounds);
        if (day < 0)
            return;
        daySchedules.append({day, schedule});
        tasksById.insert(schedule->taskId(), nullptr);
    };
    const QList<qint64> *instants = input.scheduleInstants;
    // The instants must match the schedules index by index and be in ascending order, as the
    // binary search needs. A different size means they cannot be paired, and the full scan is used
    // instead.
    bool byInstants = instants && instants->size() == input.schedules.size();
    if (byInstants) {
        // Only the schedules whose instants fall within the displayed days.
        qsizetype from = 0;
        qsizetype to = 0;
        if (!week.bounds.isEmpty()) {
            // Both searches use lower_bound, so a schedule exactly at the first day's start is
            // taken and one exactly at the last day's end is not. Days left out in between are
            // filtered by addInWeek.
            from = std::lower_bound(instants->cbegin(), instants->cend(), week.bounds.constFirst().start)
                   - instants->cbegin();
            to = std::lower_bound(instants->cbegin() + from, instants->cend(), week.bounds.constLast().end)
                 - instants->cbegin();
        }
        for (qsizetype i = from; i < to; ++i) {
            if (TaskSchedule *schedule = input.schedules[i])
                addInWeek(schedule);
        }
        // The moved block's task is placed by a schedule of the week, or the others are read.
        if (movingTaskId && !tasksById.contains(*movingTaskId)) {
            // The full scan below visits the week's schedules again, so what was collected must go
            // first or their blocks would appear twice.
            daySchedules.clear();
            tasksById.clear();
            byInstants = false;
        }
    }
    if (!byInstants) {
        for (TaskSchedule *schedule : input.schedules) {
            if (!schedule)
                continue;
            // Registers the moved task even when its schedule lies outside the displayed days, so
            // its preview can still be shown there. With no schedule for the task, its id stays
            // unregistered and there is no preview.
            if (movingTaskId && !movingTaskPlaced && schedule->taskId() == *movingTaskId) {
                movingTaskPlaced = true;
                tasksById.insert(*movingTaskId, nullptr);
            }
            addInWeek(schedule);
        }
    }
    QHash<QUuid, TolvuTask *> *kept = input.taskIndex;
    if (kept) {
        // A kept task that no longer has its id is not trusted: nothing kept is.
        for (auto it = tasksById.cbegin(); it != tasksById.cend(); ++it) {
            // Reading the id follows the kept pointer, so the index's owner must remove entries of
            // deleted tasks before this runs. Null entries pass the check.
            const auto found = kept->constFind(it.key());
            if (found != kept->constEnd() && *found && (*found)->id() != it.key()) {
                kept->clear();
                break;
            }
        }
    }
    // The ids not kept yet: the first task with each, from one pass over the list.
    QSet<QUuid> unknown;
    // Tries three sources, cheapest first: the kept index, then the findTask callback, then the
    // list scan below for whatever is left.
    for (auto it = tasksById.begin(); it != tasksById.end(); ++it) {
        const auto found = kept ? kept->constFind(it.key()) : QHash<QUuid, TolvuTask *>::const_iterator();
        if (kept && found != kept->constEnd()) {
            // May be null: the index also remembers ids without a task. Such an id is not searched
            // for again until its entry is removed or replaced.
            it.value() = *found;
        } else if (const std::optional<TolvuTask *> told = input.findTask ? input.findTask(it.key()) : std::nullopt) {
            // An empty optional means the callback cannot tell and the list is scanned; a null
            // pointer inside it is an answer, namely that no such task exists, and is kept as one.
            it.value() = *told;
            if (kept)
                kept->insert(it.key(), *told);
        } else {
            unknown.insert(it.key());
        }
    }
    for (TolvuTask *task : input.tasks) {
        if (unknown.isEmpty())
            break;
        // Removing the id succeeds once, so the first task wins if two share an id, and the loop
        // can stop as soon as nothing is left to find.
        if (task && unknown.remove(task->id())) {
            tasksById[task->id()] = task;
            if (kept)
                kept->insert(task->id(), task);
        }
    }
    if (kept) {
        // Remembers the failed lookups too; otherwise each layout during a drag would walk the
        // whole task list for them again.
        for (const QUuid &id : std::as_const(unknown))
            kept->insert(id, nullptr);
    }
    // A schedule whose task was not found is dropped here and gets no block.
    for (const auto &[day, schedule] : daySchedules) {
        if (TolvuTask *task = tasksById.value(schedule->taskId()))
            week.pairs[day].append({schedule, task, taskBlockKey(*schedule),
                                    week.bounds[day].hoursOf(schedule->scheduledDate(), input.zone)});
    }
    if (movingTaskId)
        week.movingTask = tasksById.value(*movingTaskId);

    if (input.events) {
        const QList<calendar::GoogleCalendarEvent> &events = *input.events;
        QList<QPair<int, int>> candidates;
        QSet<QString> candidateIds;
        for (int i = 0; i < events.size(); ++i) {
            if (events[i].isAllDay)
                continue;
            // The start alone decides the column: an event from 23:00 to 01:00 stays in the day it
            // begins, and one that began before the first displayed day is left out.
            const int day = gridDayIndexOf(events[i].startDate, week.bounds);
            if (day < 0)
                continue;
            candidates.append({day, i});
            candidateIds.insert(events[i].id);
        }
        // An event made for a scheduled task shows only as the task's block, on any day.
        QSet<QString> linked;
        // Reads the full schedule list rather than the week's part, as the linking schedule may
        // lie in another week. Without candidates the pass is skipped.
        if (!candidateIds.isEmpty()) {
            for (const TaskSchedule *schedule : input.schedules) {
                if (!schedule)
                    continue;
                const std::optional<QString> &eventId = schedule->calendarEventId();
                if (eventId && !eventId->isEmpty() && candidateIds.contains(*eventId))
                    linked.insert(*eventId);
            }
        }
        for (const auto &[day, index] : candidates) {
            const calendar::GoogleCalendarEvent &event = events[index];
            if (!linked.contains(event.id))
                week.events[day].append({index, eventBlockKey(event), week.bounds[day].hoursOf(event.startDate, input.zone)});
        }
    }
    return week;
}

// Expresses tasks and events in the same unit, hours after the day's midnight, so they can be
// compared for overlap. A task at 9:30 lasting 5400 seconds becomes 9.5 to 11.0; an end past
// midnight goes above 24.
QList<TimeBlock> gridDayTimeBlocks(const GridWeekContent &week, int day, const WeekGridInput &input)
{
    QList<TimeBlock> blocks;
    blocks.reserve(week.pairs[day].size() + week.events[day].size());
    for (const GridTaskEntry &entry : week.pairs[day])
        blocks.append({entry.key, entry.startHour, entry.startHour + entry.schedule->duration() / 3600.0});
    for (const GridEventEntry &entry : week.events[day]) {
        const calendar::GoogleCalendarEvent &event = input.events->at(entry.index);
        blocks.append({entry.key, entry.startHour, entry.startHour + event.startDate.secsTo(event.endDate) / 3600.0});
    }
    return blocks;
}

} // namespace

// Built from the schedule's id, not the task's, so a task scheduled twice has two distinct blocks.
// The prefix keeps it apart from event keys in the shared overlap table.
QString taskBlockKey(const TaskSchedule &schedule)
{
    return QStringLiteral("task-") + core::uuidText(schedule.id());
}

QString eventBlockKey(const calendar::GoogleCalendarEvent &event)
{
    return QStringLiteral("event-") + event.id;
}

// Never negative: a widget narrower than the gutter and margin together gives 0, as does an empty
// day list, which would otherwise divide by zero.
double gridDayWidth(double width, int dayCount)
{
    if (dayCount <= 0)
        return 0;
    return std::max(0.0, (width - kGridGutterWidth - kGridTrailingMargin) / dayCount);
}

// An hour outside the displayed range scrolls to the top. With a grid from 8 to 20, hour 10 gives
// the line two hours down, while hour 20 gives 0 because the last row begins at 19.
double gridScrollTarget(int hour, int startHour, int endHour, double slotHeight)
{
    if (hour < startHour || hour > endHour - 1)
        return 0;
    return slotY((hour - startHour) * kSlotsPerHour, slotHeight);
}

// Runs the same gathering as the full layout on a list of one day, hence index 0, so the rules for
// linked events and missing tasks agree. It may also fill the caller's task index.
QList<TimeBlock> timeBlocksForDay(const QDateTime &day, const WeekGridInput &input)
{
    const GridWeekContent week = gridGatherWeek({day}, input);
    return gridDayTimeBlocks(week, 0, input);
}

// Appends items in layer order: marker, task blocks, event blocks, then previews. The final stable
// sort relies on that order to settle equal z-indexes.
WeekGridLayout WeekGridLayout::compute(const WeekGridInput &input)
{
    WeekGridLayout layout;
    layout.days = weekDays(input.weekStart, input.hideWeekends, input.zone);
    const int dayCount = int(layout.days.size());
    layout.dayWidth = gridDayWidth(input.width, dayCount);
    layout.slotCount = gridSlotCount(input.startHour, input.endHour);
    layout.gridHeight = layout.slotCount * input.slotHeight;
    // Both sides are compared as dates in the input's zone; today may differ from the machine's
    // own date.
    const QDate today = input.now.toTimeZone(input.zone).date();
    for (int i = 0; i < dayCount; ++i) {
        if (layout.days[i].toTimeZone(input.zone).date() == today) {
            layout.todayIndex = i;
            break;
        }
    }
    const double blockWidth = layout.dayWidth - 2 * kGridBlockInset;

    QList<WeekGridItem> items;
    // The present-time marker: a dot on the column's left edge and a line across the column.
    const double nowHour = fractionalHour(input.now, input.zone);
    if (layout.todayIndex >= 0 && nowHour >= input.startHour && nowHour < input.endHour) {
        WeekGridItem marker;
        marker.kind = WeekGridItem::Kind::Marker;
        marker.dayIndex = layout.todayIndex;
        const double y = timeY(nowHour, input.startHour, input.slotHeight);
        // Centred on y: for y = 120 it spans 116 to 124. It starts 4 left of the column and is 8
        // plus the block width wide, so it ends exactly at the column's right edge.
        marker.rect = QRectF(layout.columnX(layout.todayIndex) - kGridMarkerDot / 2, y - kGridMarkerDot / 2,
                             kGridMarkerDot + blockWidth, kGridMarkerDot);
        items.append(marker);
    }

    const GridWeekContent week = gridGatherWeek(layout.days, input);
    // Collected separately and appended after the loop, so events of all days come after the task
    // blocks of all days.
    QList<WeekGridItem> eventItems;
    for (int day = 0; day < dayCount; ++day) {
        if (week.pairs[day].isEmpty() && week.events[day].isEmpty())
            continue;
        // Tasks and events of a day go in together, so they indent against each other and not just
        // among their own kind.
        const QHash<QString, OverlapLayout> overlap = computeOverlapLayout(gridDayTimeBlocks(week, day, input));
        // Expects the key, top and height to be set already. The left edge must be set before the
        // width, because setLeft keeps the right edge and so changes the width. The indent is
        // added on the left and taken off the width, so blocks at all depths share one right edge.
        auto place = [&](WeekGridItem &item) {
            const OverlapLayout entry = overlap.value(item.key);
            const double indent = entry.depth * kOverlapIndentFraction * blockWidth;
            item.depth = entry.depth;
            item.zIndex = entry.zIndex;
            item.dayIndex = day;
            item.rect.setLeft(layout.columnX(day) + kGridBlockInset + indent);
            item.rect.setWidth(blockWidth - indent);
        };
        for (const GridTaskEntry &entry : week.pairs[day]) {
            WeekGridItem item;
            item.kind = WeekGridItem::Kind::TaskBlock;
            item.key = entry.key;
            item.schedule = entry.schedule;
            item.task = entry.task;
            // Set before the rectangle is built, since displayHeight takes the drag mode into
            // account.
            if (input.activeDrag && input.activeDrag->scheduleId() == entry.schedule->id())
                item.dragMode = input.activeDrag;
            // Task blocks are placed by slot index, so their top lies on a slot line.
            const int topSlot = slotForHour(entry.startHour, input.startHour);
            item.rect = QRectF(0, slotY(topSlot, input.slotHeight), 0,
                               CalendarTaskBlock::displayHeight(entry.schedule->duration(), input.slotHeight,
                                                                item.dragMode));
            place(item);
            items.append(item);
        }
        for (const GridEventEntry &entry : week.events[day]) {
            const calendar::GoogleCalendarEvent &event = input.events->at(entry.index);
            WeekGridItem item;
            item.kind = WeekGridItem::Kind::EventBlock;
            item.key = entry.key;
            item.eventIndex = entry.index;
            item.title = event.title;
            if (input.activeExternalDrag && input.activeExternalDrag->eventId() == event.id)
                item.externalDragMode = input.activeExternalDrag;
            // Not on a slot line: an event at 10:07 lies 7 minutes below the 10:00 line.
            item.rect = QRectF(0, timeY(entry.startHour, input.startHour, input.slotHeight), 0,
                               ExternalEventBlock::displayHeight(event, input.slotHeight, item.externalDragMode));
            place(item);
            eventItems.append(item);
        }
    }
    items.append(eventItems);

    // Keeps a preview inside the grid: at a grid height of 960, an 80-high preview dragged to 920
    // is held at 880, and one at -15 goes to 0. Taking the maximum last puts a preview taller than
    // the grid at the top. The column clamp needs at least one day, which both callers check
    // first.
    auto previewRect = [&](int slotCount, int dayIndex, double currentY) {
        const double height = slotCount * input.slotHeight;
        const double y = std::max(0.0, std::min(currentY, layout.gridHeight - height));
        const int column = std::clamp(dayIndex, 0, dayCount - 1);
        return QRectF(layout.columnX(column) + kGridBlockInset, y, blockWidth, height);
    };
    // A moving task is gathered only while the active drag is a move, so the drag can be
    // dereferenced without another check.
    if (dayCount > 0 && week.movingTask) {
        const CalendarDragMode::Moving &moving = *input.activeDrag->moving();
        WeekGridItem preview;
        preview.kind = WeekGridItem::Kind::TaskMovePreview;
        preview.task = week.movingTask;
        preview.title = week.movingTask->title();
        preview.dragMode = input.activeDrag;
        preview.rect = previewRect(moving.slotCount, moving.currentDayIndex, moving.currentY);
        items.append(preview);
    }
    if (dayCount > 0 && input.events && input.activeExternalDrag && input.activeExternalDrag->isMoving()) {
        const ExternalEventDragMode::Moving &moving = *input.activeExternalDrag->moving();
        // Searches the whole event list, not the week's, so an event that starts outside the
        // displayed days still gets its preview. The first match ends the search.
        for (int i = 0; i < input.events->size(); ++i) {
            if (input.events->at(i).id != moving.eventId)
                continue;
            WeekGridItem preview;
            preview.kind = WeekGridItem::Kind::EventMovePreview;
            preview.eventIndex = i;
            preview.title = input.events->at(i).title;
            preview.externalDragMode = input.activeExternalDrag;
            preview.rect = previewRect(moving.slotCount, moving.currentDayIndex, moving.currentY);
            items.append(preview);
            break;
        }
    }

    // A higher z-index above a lower one; equal ones in layer order.
    std::stable_sort(items.begin(), items.end(),
                     [](const WeekGridItem &a, const WeekGridItem &b) { return a.zIndex < b.zIndex; });
    layout.items = std::move(items);
    return layout;
}

// Walks from the back of the list because later items are painted over earlier ones, so the
// topmost block under the point is found. The pointer refers into this layout's items and must not
// outlive them.
const WeekGridItem *WeekGridLayout::blockAt(const QPointF &point) const
{
    for (auto it = items.crbegin(); it != items.crend(); ++it) {
        if (it->isBlock() && it->rect.contains(point))
            return &*it;
    }
    return nullptr;
}

const WeekGridItem *WeekGridLayout::item(const QString &key) const
{
    for (const WeekGridItem &entry : items) {
        if (entry.key == key)
            return &entry;
    }
    return nullptr;
}

// With several items of the kind, this is the one lowest in the painting order.
const WeekGridItem *WeekGridLayout::first(WeekGridItem::Kind kind) const
{
    for (const WeekGridItem &entry : items) {
        if (entry.kind == kind)
            return &entry;
    }
    return nullptr;
}

} // namespace tolvu::planner
