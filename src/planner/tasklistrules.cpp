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

namespace {

// Case folding of one UTF-16 unit, ASCII first: the search runs over every task at each keystroke.
inline char16_t panelFold(char16_t unit)
{
    if (unit < 128)
        return unit >= u'A' && unit <= u'Z' ? char16_t(unit + 32) : unit;
    return QChar::toCaseFolded(unit);
}

QString panelFolded(const QString &text)
{
    QString folded(text.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < text.size(); ++i)
        folded[i] = QChar(panelFold(text.at(i).unicode()));
    return folded;
}

// Whether `text` holds `needle` (already folded), unit by unit, ignoring case.
bool panelContainsFolded(QStringView text, QStringView needle)
{
    const qsizetype n = needle.size();
    if (n == 0)
        return true;
    const char16_t first = needle.at(0).unicode();
    const char16_t *units = text.utf16();
    for (qsizetype i = 0, last = text.size() - n; i <= last; ++i) {
        if (panelFold(units[i]) != first)
            continue;
        qsizetype j = 1;
        while (j < n && panelFold(units[i + j]) == needle.at(j).unicode())
            ++j;
        if (j == n)
            return true;
    }
    return false;
}

bool taskMatches(const model::TolvuTask &task, const QString &foldedSearch)
{
    if (panelContainsFolded(task.title(), foldedSearch))
        return true;
    for (const QString &tag : task.tags()) {
        if (panelContainsFolded(tag, foldedSearch))
            return true;
    }
    return false;
}

} // namespace

TaskSearchIndex::TaskSearchIndex(const QList<model::TolvuTask *> &tasks)
{
    qsizetype total = 0;
    for (const model::TolvuTask *task : tasks) {
        if (!task)
            continue;
        total += task->title().size() + 1;
        for (const QString &tag : task->tags())
            total += tag.size() + 1;
    }
    m_text.resize(total);
    char16_t *out = reinterpret_cast<char16_t *>(m_text.data());
    const auto append = [&out](const QString &text) {
        for (const QChar unit : text)
            *out++ = panelFold(unit.unicode());
        *out++ = 0;
    };
    m_starts.reserve(size_t(tasks.size()) + 1);
    qsizetype written = 0;
    for (const model::TolvuTask *task : tasks) {
        if (task) {
            append(task->title());
            written += task->title().size() + 1;
            for (const QString &tag : task->tags()) {
                append(tag);
                written += tag.size() + 1;
            }
        }
        m_starts.push_back(written);
    }
}

bool TaskSearchIndex::matches(qsizetype position, QStringView foldedSearch) const
{
    if (position < 0 || position >= size())
        return false;
    const qsizetype start = m_starts[size_t(position)];
    return QStringView(m_text).sliced(start, m_starts[size_t(position) + 1] - start).contains(foldedSearch);
}

QString TaskSearchIndex::folded(const QString &text)
{
    return panelFolded(text);
}

bool matchesTaskSearch(const model::TolvuTask &task, const QString &searchText)
{
    return searchText.isEmpty() || taskMatches(task, panelFolded(searchText));
}

QList<model::TolvuTask *> filteredPanelTasks(const QList<model::TolvuTask *> &tasks, const QSet<QUuid> &scheduledIds,
                                             const TaskListQuery &query, const QDateTime &now, const QTimeZone &zone,
                                             const TaskSearchIndex *index)
{
    const std::optional<QDateTime> cutoff = completedCutoff(query.completedDateFilter, now, zone);
    const QString foldedSearch = panelFolded(query.searchText);
    const bool searching = !query.searchText.isEmpty();
    const bool indexed = searching && index && index->size() == tasks.size();
    QList<model::TolvuTask *> result;
    result.reserve(tasks.size());
    constexpr qsizetype ahead = 16;
    for (qsizetype i = 0; i < tasks.size(); ++i) {
        // The tasks lie scattered in memory: each is asked for while the next ones are on their way.
        if (i + ahead < tasks.size() && tasks.at(i + ahead))
            __builtin_prefetch(&tasks.at(i + ahead)->checked());
        model::TolvuTask *task = tasks.at(i);
        if (!task)
            continue;
        // The text first: it needs no read of the task.
        if (indexed && !index->matches(i, foldedSearch))
            continue;
        // The completed-date window before the look-up of the id among the scheduled ones, which
        // costs more.
        if (task->checked() && cutoff) {
            const std::optional<QDateTime> &completedAt = task->completedAt();
            if (completedAt && *completedAt < *cutoff)
                continue;
        }
        if (query.filter != TaskListFilter::all) {
            const bool scheduled = scheduledIds.contains(task->id());
            if (scheduled != (query.filter == TaskListFilter::scheduled))
                continue;
        }
        if (searching && !indexed && !taskMatches(*task, foldedSearch))
            continue;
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
