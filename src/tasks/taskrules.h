// The rules by which the task views filter, sort and group the task store's list, and by which the
// kanban board picks its columns and their cards. Pure functions of their arguments: no store, no
// clock, no widget is read here.
#pragma once

#include <model/modelobject.h>

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QLocale>
#include <QPointer>
#include <QString>
#include <QUuid>
#include <memory>
#include <optional>

namespace tolvu::model {
class Document;
class StatusDefinition;
class TolvuTask;
} // namespace tolvu::model

namespace tolvu::tasks {

// The document filter value that stands for the tasks without a source document: the all-zero id.
const QUuid &standaloneFilterId();

// ---- Options of the tasks view. Cases are listed in menu order; the raw value is the menu text.

enum class TaskViewMode { list, kanban };
enum class TaskSortOption { newest, alphabetical, manual, dueDate };
enum class TaskFilterOption { all, incomplete, completed };
enum class CompletedDateFilter { today, last7Days, last30Days, allTime };

QString rawValue(TaskViewMode mode);
QString rawValue(TaskSortOption option);
QString rawValue(TaskFilterOption option);
QString rawValue(CompletedDateFilter filter);

// Every case of an enumeration, in menu order.
template <typename E>
QList<E> allCases();
template <>
QList<TaskViewMode> allCases<TaskViewMode>();
template <>
QList<TaskSortOption> allCases<TaskSortOption>();
template <>
QList<TaskFilterOption> allCases<TaskFilterOption>();
template <>
QList<CompletedDateFilter> allCases<CompletedDateFilter>();

// The case whose raw value is exactly `raw` (case-sensitive); no value for any other text.
template <typename E>
std::optional<E> fromRaw(const QString &raw)
{
    for (const E value : allCases<E>()) {
        if (rawValue(value) == raw)
            return value;
    }
    return std::nullopt;
}

// The view's defaults: kanban, newest first, all tasks, completed today.
struct TaskListOptions
{
    std::optional<QUuid> filterDocumentId{};
    TaskFilterOption filterOption = TaskFilterOption::all;
    CompletedDateFilter completedDateFilter = CompletedDateFilter::today;
    TaskSortOption sortOption = TaskSortOption::newest;
};

// ---- Filtering

// The earliest completion time still shown: the start of the local day (system time zone) that holds
// `now`, moved back by whole calendar days for the 7- and 30-day windows; none for allTime or when
// the date cannot be made. `now` is an instant, as the clock gives it (UTC).
std::optional<QDateTime> cutoffDate(CompletedDateFilter filter, const QDateTime &now);

// Open tasks pass; a completed task passes with no cut-off, without completedAt, or when it was
// completed at or after the cut-off.
bool passesCompletedDateFilter(const model::TolvuTask &task, const std::optional<QDateTime> &cutoff);
bool passesCompletedDateFilter(const model::TolvuTask &task, CompletedDateFilter filter, const QDateTime &now);

// The tasks that pass the document filter, the filter option and the completed-date window, in the
// order of `tasks` (the store's order).
QList<model::TolvuTask *> filteredTasks(const QList<model::TolvuTask *> &tasks,
                                        const std::optional<QUuid> &filterDocumentId,
                                        TaskFilterOption filterOption,
                                        CompletedDateFilter completedDateFilter, const QDateTime &now);
QList<model::TolvuTask *> filteredTasks(const QList<model::TolvuTask *> &tasks, const TaskListOptions &options,
                                        const QDateTime &now);

// ---- Sorting

// A stable sort of `tasks` by the option; equal tasks keep their order. Alphabetical order is the
// locale's collation, ignoring case.
QList<model::TolvuTask *> sortedTasks(QList<model::TolvuTask *> tasks, TaskSortOption option,
                                      const QLocale &locale = QLocale());

// The same order as sortedTasks, made in parts: each call of step() does a bounded amount of work (the
// keys of a slice of tasks read, a run of them sorted, or a slice of a merge), so that a long list is
// sorted across turns of the event loop. The tasks are read only while their keys are taken.
class SlicedTaskSort
{
public:
    SlicedTaskSort(QList<model::TolvuTask *> tasks, TaskSortOption option, const QLocale &locale = QLocale());
    ~SlicedTaskSort();
    SlicedTaskSort(const SlicedTaskSort &) = delete;
    SlicedTaskSort &operator=(const SlicedTaskSort &) = delete;

    // About `budget` tasks' worth of work; true once the order is made.
    bool step(qsizetype budget);
    bool isDone() const;
    // The sorted tasks, once done.
    QList<model::TolvuTask *> takeResult();

private:
    struct State;
    std::unique_ptr<State> d;
};

// ---- Grouping

// One section of the grouped list.
struct TaskGroup
{
    // "standalone", or the source document's id as upper-case UUID text.
    QString id;
    // Absent for the standalone group.
    std::optional<QUuid> documentId;
    // The document with that id among the visible documents; null when there is none.
    tolvu::model::ModelPointer<model::Document> document;
    // Never empty, in sorted order.
    QList<model::TolvuTask *> tasks;
    // For an unavailable group whose document is in the trash: what its cards call it.
    std::optional<QString> trashedTitle;
    // The document's display title when the group was made; empty without a document.
    QString title;

    bool isStandalone() const { return !documentId.has_value(); }
    // A document group whose document is not among the visible ones (trashed or not shared).
    bool isUnavailable() const { return documentId.has_value() && document.isNull(); }
};

inline constexpr QLatin1StringView kStandaloneGroupId{"standalone"};

// Groups the sorted tasks by source document. The standalone group comes first, then the groups
// whose document is not visible (by id), then the document groups by display title compared as
// NFC code points (no locale, no case folding), equal titles by id.
QList<TaskGroup> groupedTasks(const QList<model::TolvuTask *> &sortedTasks,
                              const QList<model::Document *> &documents);

// The same groups as groupedTasks, made in parts: each call of step() does a bounded amount of work.
class SlicedTaskGrouping
{
public:
    SlicedTaskGrouping(QList<model::TolvuTask *> sortedTasks, QList<model::Document *> documents);
    ~SlicedTaskGrouping();
    SlicedTaskGrouping(const SlicedTaskGrouping &) = delete;
    SlicedTaskGrouping &operator=(const SlicedTaskGrouping &) = delete;

    // About `budget` tasks' or groups' worth of work; true once the groups are made.
    bool step(qsizetype budget);
    bool isDone() const;
    QList<TaskGroup> takeResult();

private:
    struct State;
    std::unique_ptr<State> d;
};

// How a task's card and its group name a source document that is in the trash: "<title> (in Trash)".
QString trashedDocumentTitle(const model::Document &document);

// NFC-normalised code-point comparison: negative, zero or positive.
int compareByCodePoint(const QString &a, const QString &b);

// The open tasks of a group among all the store's tasks, whatever the view's filters: the
// standalone tasks for the standalone group, else the tasks of the group's document id.
int openTaskCount(const TaskGroup &group, const QList<model::TolvuTask *> &storeTasks);

// The same counts for every group at once, from one pass over the store's tasks.
class OpenTaskCounts
{
public:
    OpenTaskCounts() = default;
    explicit OpenTaskCounts(const QList<model::TolvuTask *> &storeTasks);
    // Counts the tasks at [from, to) of the store's list as well: the parts of a list counted in turn
    // give its counts.
    void add(const QList<model::TolvuTask *> &storeTasks, qsizetype from, qsizetype to);
    int count(const TaskGroup &group) const;
    int count(const std::optional<QUuid> &documentId) const;

private:
    QHash<QUuid, int> m_byDocument;
    int m_standalone = 0;
};

// ---- Kanban board

// The store's statuses when there is at least one, else the four default statuses.
QList<model::StatusDefinition *> boardStatuses(const QList<model::StatusDefinition *> &storeStatuses);

// The width of every column for `statusCount` columns in `availableWidth` points: the width left
// after the 8-point gaps and 16-point insets, shared equally, at least 260.
double kanbanColumnWidth(double availableWidth, int statusCount);

inline constexpr double kKanbanColumnSpacing = 8;
inline constexpr double kKanbanBoardInset = 16;
inline constexpr double kKanbanMinColumnWidth = 260;

// The cards of one column: the tasks whose status is the column's label, and in the first column
// (`includeUnmatched`) also the tasks whose status names no column; by sortOrder, stable.
QList<model::TolvuTask *> columnTasks(const QString &columnLabel, const QList<model::TolvuTask *> &allTasks,
                                      const QList<model::StatusDefinition *> &statuses, bool includeUnmatched);
// boardColumnTasks in parts, for a build that gives way: the tasks dealt into the columns a slice at
// a time (each task's status and order read once), then each column sorted by order (a column a
// part) and its list made.
class SlicedBoardColumns
{
public:
    SlicedBoardColumns(QList<model::TolvuTask *> tasks, QList<model::StatusDefinition *> statuses);
    ~SlicedBoardColumns();
    SlicedBoardColumns(const SlicedBoardColumns &) = delete;
    SlicedBoardColumns &operator=(const SlicedBoardColumns &) = delete;

    // About `budget` tasks' worth of work; true once the columns are made.
    bool step(qsizetype budget);
    const QList<model::StatusDefinition *> &statuses() const;
    // The columns, once done.
    QList<QList<model::TolvuTask *>> takeResult();

private:
    struct State;
    std::unique_ptr<State> d;
};

// The cards of every column of the board at once, one per status in order (the first column taking
// the unmatched tasks): the same lists as columnTasks, made in one pass over the tasks.
QList<QList<model::TolvuTask *>> boardColumnTasks(const QList<model::TolvuTask *> &allTasks,
                                                  const QList<model::StatusDefinition *> &statuses);

} // namespace tolvu::tasks
