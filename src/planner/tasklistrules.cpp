#include "tasklistrules.h"

#include <model/taskschedule.h>
#include <model/tolvutask.h>

#include <algorithm>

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

// ---- TaskListKeeper

void TaskListKeeper::reset(const QList<model::TolvuTask *> &tasks, const QList<model::TaskSchedule *> &schedules,
                           const TaskListQuery &query, const QDateTime &now, const QTimeZone &zone,
                           const TaskSearchIndex *index)
{
    m_tasks = tasks;
    m_read = 0;
    m_incomplete.clear();
    m_completed.clear();
    m_query = query;
    m_cutoff = completedCutoff(query.completedDateFilter, now, zone);
    m_foldedSearch = panelFolded(query.searchText);
    m_index = index && index->size() == tasks.size() ? index : nullptr;
    m_schedules = schedules;
    m_scheduleTasks.clear();
    m_scheduledCounts.clear();
    m_scheduleTasks.reserve(schedules.size());
    QSet<QUuid> touched;
    for (model::TaskSchedule *schedule : schedules)
        countSchedule(schedule, 1, touched);
}

bool TaskListKeeper::passes(qsizetype position)
{
    ++m_reads;
    const model::TolvuTask *task = m_tasks.at(position);
    if (!task)
        return false;
    if (!m_query.searchText.isEmpty()) {
        if (m_index ? !m_index->matches(position, m_foldedSearch) : !taskMatches(*task, m_foldedSearch))
            return false;
    }
    if (task->checked() && m_cutoff) {
        const std::optional<QDateTime> &completedAt = task->completedAt();
        if (completedAt && *completedAt < *m_cutoff)
            return false;
    }
    if (m_query.filter != TaskListFilter::all) {
        if (isScheduled(task->id()) != (m_query.filter == TaskListFilter::scheduled))
            return false;
    }
    return true;
}

bool TaskListKeeper::readMore(qsizetype count)
{
    const qsizetype end = std::min(m_tasks.size(), m_read + std::max<qsizetype>(count, 0));
    constexpr qsizetype ahead = 16;
    for (; m_read < end; ++m_read) {
        // The tasks lie scattered in memory: each is asked for while the next ones are on their way.
        if (m_read + ahead < m_tasks.size() && m_tasks.at(m_read + ahead))
            __builtin_prefetch(&m_tasks.at(m_read + ahead)->checked());
        if (passes(m_read))
            (m_tasks.at(m_read)->checked() ? m_completed : m_incomplete).push_back(m_read);
    }
    return !isComplete();
}

void TaskListKeeper::place(qsizetype position)
{
    if (!passes(position))
        return;
    std::vector<qsizetype> &section = m_tasks.at(position)->checked() ? m_completed : m_incomplete;
    section.insert(std::lower_bound(section.begin(), section.end(), position), position);
}

void TaskListKeeper::unplace(qsizetype position)
{
    for (std::vector<qsizetype> *section : {&m_incomplete, &m_completed}) {
        const auto at = std::lower_bound(section->begin(), section->end(), position);
        if (at != section->end() && *at == position)
            section->erase(at);
    }
}

void TaskListKeeper::readAgain(model::TolvuTask *task)
{
    // Only the tasks read so far are placed; the others are placed when their slice comes.
    const qsizetype end = m_read;
    for (qsizetype position = 0; position < end; ++position) {
        if (m_tasks.at(position) != task)
            continue;
        unplace(position);
        place(position);
    }
}

void TaskListKeeper::readAgainWithIds(const QSet<QUuid> &taskIds)
{
    // Under "All" the schedules decide nothing.
    if (m_query.filter == TaskListFilter::all)
        return;
    for (const QUuid &taskId : std::as_const(taskIds)) {
        if (m_tasksWithId) {
            for (model::TolvuTask *task : m_tasksWithId(taskId))
                readAgain(task);
            continue;
        }
        for (qsizetype position = 0; position < m_read; ++position) {
            ++m_reads;
            if (m_tasks.at(position) && m_tasks.at(position)->id() == taskId) {
                unplace(position);
                place(position);
            }
        }
    }
}

namespace {

// How many items at the start and, after them, at the end two lists have in common: what lies
// between is what changed.
template<typename T>
std::pair<qsizetype, qsizetype> unchangedEnds(const QList<T> &before, const QList<T> &after)
{
    const qsizetype shorter = std::min(before.size(), after.size());
    qsizetype head = 0;
    while (head < shorter && before.at(head) == after.at(head))
        ++head;
    qsizetype tail = 0;
    while (tail < shorter - head && before.at(before.size() - 1 - tail) == after.at(after.size() - 1 - tail))
        ++tail;
    return {head, tail};
}

} // namespace

void TaskListKeeper::setTasks(const QList<model::TolvuTask *> &tasks)
{
    if (tasks.constData() == m_tasks.constData() && tasks.size() == m_tasks.size())
        return;
    const qsizetype oldSize = m_tasks.size();
    const qsizetype newSize = tasks.size();
    const auto [head, tail] = unchangedEnds(m_tasks, tasks);
    // The index was made for the old list.
    m_index = nullptr;
    const qsizetype oldEnd = oldSize - tail;
    const qsizetype newEnd = newSize - tail;
    const qsizetype shift = newSize - oldSize;
    for (std::vector<qsizetype> *section : {&m_incomplete, &m_completed}) {
        const auto first = std::lower_bound(section->begin(), section->end(), head);
        const auto last = std::lower_bound(first, section->end(), oldEnd);
        for (auto it = last; it != section->end(); ++it)
            *it += shift;
        section->erase(first, last);
    }
    const qsizetype readBefore = m_read;
    m_tasks = tasks;
    if (readBefore <= head)
        return;
    if (readBefore < oldEnd) {
        // The changed run was being read: it is read again from its start.
        for (std::vector<qsizetype> *section : {&m_incomplete, &m_completed}) {
            section->erase(std::lower_bound(section->begin(), section->end(), head), section->end());
        }
        m_read = head;
        return;
    }
    m_read = readBefore + shift;
    // The new run is read now, each section's part in one insertion.
    std::vector<qsizetype> incomplete;
    std::vector<qsizetype> completed;
    for (qsizetype position = head; position < newEnd; ++position) {
        if (passes(position))
            (m_tasks.at(position)->checked() ? completed : incomplete).push_back(position);
    }
    for (auto [section, run] : {std::pair{&m_incomplete, &incomplete}, std::pair{&m_completed, &completed}}) {
        section->insert(std::lower_bound(section->begin(), section->end(), head), run->begin(), run->end());
    }
}

void TaskListKeeper::countSchedule(model::TaskSchedule *schedule, int step, QSet<QUuid> &touched)
{
    if (!schedule)
        return;
    QUuid taskId;
    if (step > 0) {
        taskId = schedule->taskId();
        m_scheduleTasks.insert(schedule, taskId);
    } else {
        // A removed schedule may be gone: its task is the one counted for it.
        const auto it = m_scheduleTasks.constFind(schedule);
        if (it == m_scheduleTasks.cend())
            return;
        taskId = *it;
        m_scheduleTasks.erase(it);
    }
    int &count = m_scheduledCounts[taskId];
    count += step;
    if (count <= 0) {
        m_scheduledCounts.remove(taskId);
        touched.insert(taskId);
    } else if (count == 1 && step > 0) {
        touched.insert(taskId);
    }
}

void TaskListKeeper::setSchedules(const QList<model::TaskSchedule *> &schedules)
{
    if (schedules.constData() == m_schedules.constData() && schedules.size() == m_schedules.size())
        return;
    const qsizetype oldSize = m_schedules.size();
    const qsizetype newSize = schedules.size();
    const auto [head, tail] = unchangedEnds(m_schedules, schedules);
    QSet<QUuid> touched;
    for (qsizetype i = head; i < oldSize - tail; ++i)
        countSchedule(m_schedules.at(i), -1, touched);
    for (qsizetype i = head; i < newSize - tail; ++i)
        countSchedule(schedules.at(i), 1, touched);
    m_schedules = schedules;
    readAgainWithIds(touched);
}

void TaskListKeeper::taskWritten(model::TolvuTask *task)
{
    if (!task)
        return;
    // Its title or tags may have changed: the index no longer holds it.
    m_index = nullptr;
    readAgain(task);
}

void TaskListKeeper::scheduleWritten(model::TaskSchedule *schedule)
{
    const auto it = m_scheduleTasks.constFind(schedule);
    if (it == m_scheduleTasks.cend() || *it == schedule->taskId())
        return;
    const QUuid before = *it;
    QSet<QUuid> touched;
    countSchedule(schedule, -1, touched);
    countSchedule(schedule, 1, touched);
    touched.insert(before);
    touched.insert(schedule->taskId());
    readAgainWithIds(touched);
}

QList<model::TolvuTask *> TaskListKeeper::tasksAt(const std::vector<qsizetype> &positions) const
{
    QList<model::TolvuTask *> out;
    out.reserve(qsizetype(positions.size()));
    for (const qsizetype position : positions)
        out.append(m_tasks.at(position));
    return out;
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
