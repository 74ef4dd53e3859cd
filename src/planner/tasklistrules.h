// What the planner's task list shows: its filter bar's and completed section's options, and the
// rules that narrow the host's task list. Pure functions of their arguments.
#pragma once

#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>
#include <QTimeZone>
#include <QUuid>
#include <optional>
#include <vector>

namespace tolvu::model {
class TaskSchedule;
class TolvuTask;
} // namespace tolvu::model

namespace tolvu::planner {

// Cases in bar order; the raw value is the segment's text.
enum class TaskListFilter { all, unscheduled, scheduled };
// Cases in menu order; the raw value is the menu's text.
enum class PlannerCompletedDateFilter { today, last7Days, last30Days, allTime };

QString rawValue(TaskListFilter filter);
QString rawValue(PlannerCompletedDateFilter filter);
QList<TaskListFilter> allTaskListFilters();
QList<PlannerCompletedDateFilter> allCompletedDateFilters();
// The case whose raw value is exactly the text; none for any other text.
std::optional<TaskListFilter> taskListFilterFromRaw(const QString &raw);
std::optional<PlannerCompletedDateFilter> completedDateFilterFromRaw(const QString &raw);

// The task ids that at least one schedule refers to, whatever the schedules' dates.
QSet<QUuid> scheduledTaskIds(const QList<model::TaskSchedule *> &schedules);

// The schedules of a task, in list order.
QList<model::TaskSchedule *> schedulesOfTask(const QList<model::TaskSchedule *> &schedules, const QUuid &taskId);

// The earliest completion still shown: the start of the day in `zone` that holds `now`, moved back
// by 7 or 30 calendar days; none for allTime.
std::optional<QDateTime> completedCutoff(PlannerCompletedDateFilter filter, const QDateTime &now,
                                         const QTimeZone &zone);

// The title or one of the tags holds the text, ignoring case; an empty text matches every task.
// The text is not trimmed and the body is not searched.
bool matchesTaskSearch(const model::TolvuTask &task, const QString &searchText);

// The case-folded titles and tags of a task list in one buffer, so that a search reads contiguous
// text instead of every task. Built for one list; positions are the list's.
class TaskSearchIndex
{
public:
    TaskSearchIndex() = default;
    explicit TaskSearchIndex(const QList<model::TolvuTask *> &tasks);

    qsizetype size() const { return qsizetype(m_starts.size()) - 1; }
    bool isEmpty() const { return size() <= 0; }
    // Whether the title or a tag of the task at `position` holds the folded text.
    bool matches(qsizetype position, QStringView foldedSearch) const;
    // The text folded unit by unit, as the index holds it.
    static QString folded(const QString &text);

private:
    QString m_text; // per task: the title and each tag, each followed by U+0000
    std::vector<qsizetype> m_starts{0};
};

struct TaskListQuery
{
    TaskListFilter filter = TaskListFilter::unscheduled;
    QString searchText;
    PlannerCompletedDateFilter completedDateFilter = PlannerCompletedDateFilter::today;
};

// The tasks that pass the filter, the search and, for checked tasks, the completion cut-off, in the
// order of `tasks`. An index made for `tasks` speeds the search up.
QList<model::TolvuTask *> filteredPanelTasks(const QList<model::TolvuTask *> &tasks, const QSet<QUuid> &scheduledIds,
                                             const TaskListQuery &query, const QDateTime &now, const QTimeZone &zone,
                                             const TaskSearchIndex *index = nullptr);

// The open tasks, then the checked ones, each in the given order.
struct TaskListSections
{
    QList<model::TolvuTask *> incomplete;
    QList<model::TolvuTask *> completed;
};
TaskListSections taskListSections(const QList<model::TolvuTask *> &filtered);

// The "Set Duration" entries: the text and the minutes.
struct DurationChoice
{
    QString label;
    int minutes = 0;
};
const QList<DurationChoice> &durationChoices();

} // namespace tolvu::planner
