// What the planner's task list shows: its filter bar's and completed section's options, and the
// rules that narrow the host's task list. Pure functions of their arguments.
#pragma once

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QTimeZone>
#include <QUuid>
#include <functional>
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
    // Adds the next `count` tasks of the list (from size() on): a long list is indexed in slices.
    void extend(const QList<model::TolvuTask *> &tasks, qsizetype count);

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

// How many schedules refer to each task id, in one table of open addressing: a count or a look-up
// is a probe of one slot or a few neighbours, with no node to make.
class TaskIdCounts
{
public:
    void clear();
    void reserve(qsizetype ids);
    // Adds `step` to the id's count; a count that reaches 0 is dropped. Returns the new count.
    int add(const QUuid &id, int step);
    bool contains(const QUuid &id) const;
    qsizetype size() const { return m_count; }
    // Asks for the id's slot ahead of a look-up.
    void prefetch(const QUuid &id) const;

private:
    static size_t hashOf(const QUuid &id);
    // The slot that holds the id, or the empty slot where it goes.
    size_t slotOf(const QUuid &id) const;
    void rehash(size_t slotCount);
    void erase(size_t at);

    std::vector<QUuid> m_ids;
    std::vector<int> m_counts; // 0: an empty slot
    size_t m_mask = 0;
    qsizetype m_count = 0;
};

// The sections of a task list kept up to date by change: a task written is read again alone, a list
// or schedule change reads the tasks it touched. The tasks are first read in slices, from the top.
// Rows are kept as positions in the task list, so the sections stay in its order. What changed in
// the sections is kept as steps until taken, so that a list shown from them follows by the same steps.
class TaskListKeeper
{
public:
    // The tasks that hold an id (the keeper's list may hold others); without it, a lookup reads
    // every task.
    using TasksWithId = std::function<QList<model::TolvuTask *>(const QUuid &)>;
    void setTasksWithId(TasksWithId lookup) { m_tasksWithId = std::move(lookup); }

    // Starts over with nothing read. An index made for `tasks` (or for the first of them, and
    // extended as they are read) speeds the search up until the list changes. The schedules' counts are kept: only the schedules that differ from the last list are
    // counted again.
    void reset(const QList<model::TolvuTask *> &tasks, const QList<model::TaskSchedule *> &schedules,
               const TaskListQuery &query, const QDateTime &now, const QTimeZone &zone,
               const TaskSearchIndex *index = nullptr);
    // The search narrowed (the new text holds the old one) while every task was read and at most
    // `limit` rows are listed: those rows alone are read again. False, with nothing changed, otherwise.
    bool narrowSearch(const QString &searchText, qsizetype limit);
    // Counts up to `count` waiting schedules, or else reads up to `count` more tasks; whether any
    // remain.
    bool readMore(qsizetype count);
    bool isComplete() const { return m_read >= m_tasks.size() && !isCounting(); }
    // Schedules wait to be counted (in slices, before any task is read).
    bool isCounting() const { return qsizetype(m_countedIds.size()) < m_schedules.size(); }
    // How many tasks of the list were read (from its top).
    qsizetype readCount() const { return m_read; }

    // The list changed: only the run between the unchanged head and tail is read.
    void setTasks(const QList<model::TolvuTask *> &tasks);
    // The schedules changed: the tasks whose scheduled state may have changed are read again.
    void setSchedules(const QList<model::TaskSchedule *> &schedules);
    // A task's fields or a schedule's task were written.
    void taskWritten(model::TolvuTask *task);
    void scheduleWritten(model::TaskSchedule *schedule);

    const QList<model::TolvuTask *> &tasks() const { return m_tasks; }
    bool isScheduled(const QUuid &taskId) const { return m_scheduledCounts.contains(taskId); }
    // The sections of the tasks read so far, in list order.
    QList<model::TolvuTask *> incomplete() const { return tasksAt(m_incomplete); }
    QList<model::TolvuTask *> completed() const { return tasksAt(m_completed); }
    qsizetype incompleteCount() const { return qsizetype(m_incomplete.size()); }
    qsizetype completedCount() const { return qsizetype(m_completed.size()); }
    // How many times a task was read since the keeper was made.
    qint64 reads() const { return m_reads; }
    // How many times a schedule was counted since the keeper was made.
    qint64 schedulesCounted() const { return m_schedulesCounted; }

    // Tasks inserted into a section at a place, or `count` removed from it.
    struct Step
    {
        bool completed = false;
        bool insert = false;
        qsizetype at = 0;
        qsizetype count = 0;
        QList<model::TolvuTask *> tasks; // those inserted
    };
    struct Steps
    {
        // The sections started over (or changed too much to follow step by step): take them whole.
        bool restarted = false;
        std::vector<Step> steps;
    };
    // The steps since the last call, in order, and forgets them.
    Steps takeSteps();

private:
    bool passes(qsizetype position);
    void place(qsizetype position);
    void unplace(qsizetype position);
    void readAgain(model::TolvuTask *task);
    void readAgainWithIds(const QSet<QUuid> &taskIds);
    // Counts the schedules that differ from the kept list; the task ids whose scheduled state changed.
    QSet<QUuid> countSchedules(const QList<model::TaskSchedule *> &schedules);
    void count(const QUuid &taskId, int step, QSet<QUuid> *touched);
    // Counts up to `budget` more schedules waiting; whether any still wait.
    bool countMore(qsizetype budget);
    QList<model::TolvuTask *> tasksAt(const std::vector<qsizetype> &positions) const;
    QList<model::TolvuTask *> tasksAt(const std::vector<qsizetype> &positions, size_t first, size_t last) const;
    void recordInsert(bool completed, qsizetype at, QList<model::TolvuTask *> tasks);
    void recordRemove(bool completed, qsizetype at, qsizetype count);
    bool recording();

    QList<model::TolvuTask *> m_tasks;
    qsizetype m_read = 0;
    std::vector<qsizetype> m_incomplete;
    std::vector<qsizetype> m_completed;
    TaskListQuery m_query;
    std::optional<QDateTime> m_cutoff;
    QString m_foldedSearch;
    const TaskSearchIndex *m_index = nullptr;
    // The schedules, and beside those counted so far (from the top) the task id each was counted for.
    QList<model::TaskSchedule *> m_schedules;
    std::vector<QUuid> m_countedIds;
    TaskIdCounts m_scheduledCounts;
    TasksWithId m_tasksWithId;
    qint64 m_reads = 0;
    qint64 m_schedulesCounted = 0;
    bool m_restarted = true;
    std::vector<Step> m_steps;
};

// The "Set Duration" entries: the text and the minutes.
struct DurationChoice
{
    QString label;
    int minutes = 0;
};
const QList<DurationChoice> &durationChoices();

} // namespace tolvu::planner
