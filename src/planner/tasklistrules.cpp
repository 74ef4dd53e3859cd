#include "tasklistrules.h"

#include <model/taskschedule.h>
#include <model/tolvutask.h>

namespace tolvu::planner {

QString rawValue(TaskListFilter filter)
{
    switch (filter) {
    case TaskListFilter::all: return QStringLiteral("All");
    case TaskListFilter::unscheduled: return QStringLiteral("Unscheduled");
    case TaskListFilter::scheduled: return QStringLiteral("Scheduled");
    }
    return {};
}

QString rawValue(PlannerCompletedDateFilter filter)
{
    switch (filter) {
    case PlannerCompletedDateFilter::today: return QStringLiteral("Today");
    case PlannerCompletedDateFilter::last7Days: return QStringLiteral("Last 7 Days");
    case PlannerCompletedDateFilter::last30Days: return QStringLiteral("Last 30 Days");
    case PlannerCompletedDateFilter::allTime: return QStringLiteral("All Time");
    }
    return {};
}

QList<TaskListFilter> allTaskListFilters()
{
    return {TaskListFilter::all, TaskListFilter::unscheduled, TaskListFilter::scheduled};
}

QList<PlannerCompletedDateFilter> allCompletedDateFilters()
{
    return {PlannerCompletedDateFilter::today, PlannerCompletedDateFilter::last7Days,
            PlannerCompletedDateFilter::last30Days, PlannerCompletedDateFilter::allTime};
}

std::optional<TaskListFilter> taskListFilterFromRaw(const QString &raw)
{
    for (const TaskListFilter filter : allTaskListFilters()) {
        if (rawValue(filter) == raw)
            return filter;
    }
    return std::nullopt;
}

std::optional<PlannerCompletedDateFilter> completedDateFilterFromRaw(const QString &raw)
{
    for (const PlannerCompletedDateFilter filter : allCompletedDateFilters()) {
        if (rawValue(filter) == raw)
            return filter;
    }
    return std::nullopt;
}

QSet<QUuid> scheduledTaskIds(const QList<model::TaskSchedule *> &schedules)
{
    QSet<QUuid> ids;
    ids.reserve(schedules.size());
    for (const model::TaskSchedule *schedule : schedules) {
        if (schedule)
            ids.insert(schedule->taskId());
    }
    return ids;
}

QList<model::TaskSchedule *> schedulesOfTask(const QList<model::TaskSchedule *> &schedules, const QUuid &taskId)
{
    QList<model::TaskSchedule *> result;
    for (model::TaskSchedule *schedule : schedules) {
        if (schedule && schedule->taskId() == taskId)
            result.append(schedule);
    }
    return result;
}

std::optional<QDateTime> completedCutoff(PlannerCompletedDateFilter filter, const QDateTime &now,
                                         const QTimeZone &zone)
{
    int daysBack = 0;
    switch (filter) {
    case PlannerCompletedDateFilter::today: daysBack = 0; break;
    case PlannerCompletedDateFilter::last7Days: daysBack = 7; break;
    case PlannerCompletedDateFilter::last30Days: daysBack = 30; break;
    case PlannerCompletedDateFilter::allTime: return std::nullopt;
    }
    // Calendar days: a day with a clock change still counts as one.
    const QDate today = now.toTimeZone(zone).date();
    const QDateTime start = today.addDays(-daysBack).startOfDay(zone);
    if (!start.isValid())
        return std::nullopt;
    return start;
}

bool matchesTaskSearch(const model::TolvuTask &task, const QString &searchText)
{
    if (searchText.isEmpty())
        return true;
    if (task.title().contains(searchText, Qt::CaseInsensitive))
        return true;
    const QStringList tags = task.tags();
    for (const QString &tag : tags) {
        if (tag.contains(searchText, Qt::CaseInsensitive))
            return true;
    }
    return false;
}

QList<model::TolvuTask *> filteredPanelTasks(const QList<model::TolvuTask *> &tasks, const QSet<QUuid> &scheduledIds,
                                             const TaskListQuery &query, const QDateTime &now, const QTimeZone &zone)
{
    const std::optional<QDateTime> cutoff = completedCutoff(query.completedDateFilter, now, zone);
    QList<model::TolvuTask *> result;
    for (model::TolvuTask *task : tasks) {
        if (!task)
            continue;
        if (query.filter != TaskListFilter::all) {
            const bool scheduled = scheduledIds.contains(task->id());
            if (scheduled != (query.filter == TaskListFilter::scheduled))
                continue;
        }
        if (!matchesTaskSearch(*task, query.searchText))
            continue;
        if (task->checked() && cutoff) {
            const std::optional<QDateTime> completedAt = task->completedAt();
            if (completedAt && *completedAt < *cutoff)
                continue;
        }
        result.append(task);
    }
    return result;
}

TaskListSections taskListSections(const QList<model::TolvuTask *> &filtered)
{
    TaskListSections sections;
    for (model::TolvuTask *task : filtered)
        (task->checked() ? sections.completed : sections.incomplete).append(task);
    return sections;
}

const QList<DurationChoice> &durationChoices()
{
    static const QList<DurationChoice> choices = {
        {QStringLiteral("30 minutes"), 30}, {QStringLiteral("1 hour"), 60},   {QStringLiteral("1.5 hours"), 90},
        {QStringLiteral("2 hours"), 120},   {QStringLiteral("3 hours"), 180},
    };
    return choices;
}

} // namespace tolvu::planner
