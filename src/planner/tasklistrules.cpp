#include "tasklistrules.h"

#include <model/taskschedule.h>
#include <model/tolvutask.h>

#include <algorithm>
#include <cstring>
#include <tuple>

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
    extend(tasks, tasks.size());
}

void TaskSearchIndex::extend(const QList<model::TolvuTask *> &tasks, qsizetype count)
{
    const qsizetype first = size();
    const qsizetype end = std::min(tasks.size(), first + std::max<qsizetype>(count, 0));
    if (end <= first)
        return;
    qsizetype total = 0;
    for (qsizetype i = first; i < end; ++i) {
        const model::TolvuTask *task = tasks.at(i);
        if (!task)
            continue;
        total += task->title().size() + 1;
        for (const QString &tag : task->tags())
            total += tag.size() + 1;
    }
    qsizetype written = m_starts.back();
    m_text.resize(written + total);
    char16_t *out = reinterpret_cast<char16_t *>(m_text.data()) + written;
    const auto append = [&out](const QString &text) {
        for (const QChar unit : text)
            *out++ = panelFold(unit.unicode());
        *out++ = 0;
    };
    m_starts.reserve(size_t(end) + 1);
    for (qsizetype i = first; i < end; ++i) {
        if (const model::TolvuTask *task = tasks.at(i)) {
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

// ---- TaskIdCounts

size_t TaskIdCounts::hashOf(const QUuid &id)
{
    // Ids need not be random (made from numbers, say): every byte is mixed in.
    quint64 low = 0;
    quint64 high = 0;
    static_assert(sizeof(QUuid) == 16);
    std::memcpy(&low, &id, 8);
    std::memcpy(&high, reinterpret_cast<const char *>(&id) + 8, 8);
    quint64 hash = (low ^ (high * 0x9e3779b97f4a7c15ULL)) * 0xff51afd7ed558ccdULL;
    return size_t(hash ^ (hash >> 29));
}

void TaskIdCounts::clear()
{
    m_ids = {};
    m_counts = {};
    m_mask = 0;
    m_count = 0;
}

void TaskIdCounts::reserve(qsizetype ids)
{
    size_t slotCount = 16;
    while (slotCount * 4 < size_t(ids) * 5)
        slotCount *= 2;
    if (slotCount > m_counts.size())
        rehash(slotCount);
}

void TaskIdCounts::rehash(size_t slotCount)
{
    std::vector<QUuid> ids = std::exchange(m_ids, std::vector<QUuid>(slotCount));
    std::vector<int> counts = std::exchange(m_counts, std::vector<int>(slotCount, 0));
    m_mask = slotCount - 1;
    for (size_t i = 0; i < counts.size(); ++i) {
        if (counts[i] == 0)
            continue;
        const size_t at = slotOf(ids[i]);
        m_ids[at] = ids[i];
        m_counts[at] = counts[i];
    }
}

size_t TaskIdCounts::slotOf(const QUuid &id) const
{
    size_t at = hashOf(id) & m_mask;
    while (m_counts[at] != 0 && m_ids[at] != id)
        at = (at + 1) & m_mask;
    return at;
}

void TaskIdCounts::prefetch(const QUuid &id) const
{
    if (m_mask == 0)
        return;
    const size_t at = hashOf(id) & m_mask;
    __builtin_prefetch(&m_ids[at]);
    __builtin_prefetch(&m_counts[at]);
}

bool TaskIdCounts::contains(const QUuid &id) const
{
    return m_count > 0 && m_counts[slotOf(id)] != 0;
}

int TaskIdCounts::add(const QUuid &id, int step)
{
    // At most four slots in five full: a probe ends within a few neighbours in the same lines.
    if ((size_t(m_count) + 1) * 5 > m_counts.size() * 4)
        rehash(std::max<size_t>(16, m_counts.size() * 2));
    const size_t at = slotOf(id);
    if (m_counts[at] == 0) {
        if (step <= 0)
            return 0;
        m_ids[at] = id;
        m_counts[at] = step;
        ++m_count;
        return step;
    }
    m_counts[at] += step;
    const int count = m_counts[at];
    if (count <= 0)
        erase(at);
    return std::max(count, 0);
}

void TaskIdCounts::erase(size_t hole)
{
    // The entries after the hole in the same run move back into it when their home is not between
    // the hole and them, so that every probe still meets its id before an empty slot.
    size_t i = hole;
    while (true) {
        i = (i + 1) & m_mask;
        if (m_counts[i] == 0)
            break;
        const size_t home = hashOf(m_ids[i]) & m_mask;
        const bool stays = hole <= i ? (hole < home && home <= i) : (hole < home || home <= i);
        if (stays)
            continue;
        m_ids[hole] = m_ids[i];
        m_counts[hole] = m_counts[i];
        hole = i;
    }
    m_counts[hole] = 0;
    m_ids[hole] = QUuid();
    --m_count;
}

// ---- TaskListKeeper

namespace {

// Past this many steps not taken, the sections are taken whole instead.
constexpr size_t keeperMaxSteps = 4096;
// Past this many schedules to count before any task is read, they are counted in slices.
constexpr qsizetype keeperCountSlice = 16384;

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
    m_index = index && index->size() <= tasks.size() ? index : nullptr;
    // Nothing is read yet: the tasks the schedules touch need no reading again.
    countSchedules(schedules);
    m_restarted = true;
    m_steps.clear();
}

bool TaskListKeeper::narrowSearch(const QString &searchText, qsizetype limit)
{
    const QString folded = panelFolded(searchText);
    if (!isComplete() || searchText.isEmpty() || !folded.contains(m_foldedSearch)
        || qsizetype(m_incomplete.size() + m_completed.size()) > limit)
        return false;
    m_query.searchText = searchText;
    m_foldedSearch = folded;
    // What matches the longer text matched the shorter one: the rows listed are the only candidates.
    for (const bool completed : {false, true}) {
        std::vector<qsizetype> &section = completed ? m_completed : m_incomplete;
        std::vector<qsizetype> kept;
        kept.reserve(section.size());
        for (size_t i = 0; i < section.size(); ++i) {
            if (passes(section[i])) {
                kept.push_back(section[i]);
                continue;
            }
            // A run of rows that no longer pass goes in one step.
            size_t end = i + 1;
            while (end < section.size() && !passes(section[end]))
                ++end;
            recordRemove(completed, qsizetype(kept.size()), qsizetype(end - i));
            if (end < section.size())
                kept.push_back(section[end]);
            i = end;
        }
        section = std::move(kept);
    }
    return true;
}

TaskListKeeper::Steps TaskListKeeper::takeSteps()
{
    Steps steps{std::exchange(m_restarted, false), std::exchange(m_steps, {})};
    return steps;
}

bool TaskListKeeper::recording()
{
    if (m_restarted)
        return false;
    if (m_steps.size() < keeperMaxSteps)
        return true;
    m_steps.clear();
    m_restarted = true;
    return false;
}

void TaskListKeeper::recordInsert(bool completed, qsizetype at, QList<model::TolvuTask *> tasks)
{
    if (tasks.isEmpty() || !recording())
        return;
    m_steps.push_back({completed, true, at, tasks.size(), std::move(tasks)});
}

void TaskListKeeper::recordRemove(bool completed, qsizetype at, qsizetype count)
{
    if (count <= 0 || !recording())
        return;
    m_steps.push_back({completed, false, at, count, {}});
}

bool TaskListKeeper::passes(qsizetype position)
{
    ++m_reads;
    const model::TolvuTask *task = m_tasks.at(position);
    if (!task)
        return false;
    if (!m_query.searchText.isEmpty()) {
        const bool indexed = m_index && position < m_index->size();
        if (indexed ? !m_index->matches(position, m_foldedSearch) : !taskMatches(*task, m_foldedSearch))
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
    // The schedules first: no task passes or fails the filter before every one is counted.
    if (isCounting()) {
        countMore(count);
        return true;
    }
    const qsizetype end = std::min(m_tasks.size(), m_read + std::max<qsizetype>(count, 0));
    const size_t incompleteBefore = m_incomplete.size();
    const size_t completedBefore = m_completed.size();
    const bool byIds = m_query.filter != TaskListFilter::all && m_scheduledCounts.size() > 0;
    constexpr qsizetype ahead = 16;
    for (; m_read < end; ++m_read) {
        // The tasks lie scattered in memory: each is asked for while the next ones are on their way.
        if (m_read + ahead < m_tasks.size() && m_tasks.at(m_read + ahead))
            __builtin_prefetch(&m_tasks.at(m_read + ahead)->checked());
        // And the slot of its id among the scheduled ones, once the task itself is near.
        if (byIds && m_read + ahead / 2 < m_tasks.size() && m_tasks.at(m_read + ahead / 2))
            m_scheduledCounts.prefetch(m_tasks.at(m_read + ahead / 2)->id());
        if (passes(m_read))
            (m_tasks.at(m_read)->checked() ? m_completed : m_incomplete).push_back(m_read);
    }
    recordInsert(false, qsizetype(incompleteBefore), tasksAt(m_incomplete, incompleteBefore, m_incomplete.size()));
    recordInsert(true, qsizetype(completedBefore), tasksAt(m_completed, completedBefore, m_completed.size()));
    return !isComplete();
}

void TaskListKeeper::place(qsizetype position)
{
    if (!passes(position))
        return;
    model::TolvuTask *task = m_tasks.at(position);
    const bool completed = task->checked();
    std::vector<qsizetype> &section = completed ? m_completed : m_incomplete;
    const auto at = section.insert(std::lower_bound(section.begin(), section.end(), position), position);
    recordInsert(completed, qsizetype(at - section.begin()), {task});
}

void TaskListKeeper::unplace(qsizetype position)
{
    for (const bool completed : {false, true}) {
        std::vector<qsizetype> &section = completed ? m_completed : m_incomplete;
        const auto at = std::lower_bound(section.begin(), section.end(), position);
        if (at != section.end() && *at == position) {
            recordRemove(completed, qsizetype(at - section.begin()), 1);
            section.erase(at);
        }
    }
}

void TaskListKeeper::readAgain(model::TolvuTask *task)
{
    // Only the tasks read so far are placed; the others are placed when their slice comes. The list
    // holds a task once as a rule: the search for its place is a scan of addresses.
    const auto begin = m_tasks.cbegin();
    const auto end = begin + m_read;
    for (auto it = std::find(begin, end, task); it != end; it = std::find(it + 1, end, task)) {
        const qsizetype position = it - begin;
        unplace(position);
        place(position);
    }
}

void TaskListKeeper::readAgainWithIds(const QSet<QUuid> &taskIds)
{
    // Under "All" the schedules decide nothing; nothing read, nothing to read again.
    if (m_query.filter == TaskListFilter::all || m_read == 0 || taskIds.isEmpty())
        return;
    // Many ids at once (schedules replaced wholesale): one pass over the tasks read costs less
    // than a look-up of each id and a search of its tasks' places.
    if (qsizetype(taskIds.size()) * 64 > m_read) {
        for (qsizetype position = 0; position < m_read; ++position) {
            const model::TolvuTask *task = m_tasks.at(position);
            if (task && taskIds.contains(task->id())) {
                unplace(position);
                place(position);
            }
        }
        return;
    }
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
    for (const bool completed : {false, true}) {
        std::vector<qsizetype> &section = completed ? m_completed : m_incomplete;
        const auto first = std::lower_bound(section.begin(), section.end(), head);
        const auto last = std::lower_bound(first, section.end(), oldEnd);
        for (auto it = last; it != section.end(); ++it)
            *it += shift;
        recordRemove(completed, qsizetype(first - section.begin()), qsizetype(last - first));
        section.erase(first, last);
    }
    const qsizetype readBefore = m_read;
    m_tasks = tasks;
    // The change lies past what was read: its slice reads it. Tasks added at the end of a list read
    // whole are read now when they are few.
    const bool readWhole = readBefore == oldSize && newEnd - head <= keeperCountSlice;
    if (readBefore < head || (readBefore == head && !readWhole))
        return;
    if (readBefore < oldEnd) {
        // The changed run was being read: it is read again from its start.
        for (const bool completed : {false, true}) {
            std::vector<qsizetype> &section = completed ? m_completed : m_incomplete;
            const auto first = std::lower_bound(section.begin(), section.end(), head);
            recordRemove(completed, qsizetype(first - section.begin()), qsizetype(section.end() - first));
            section.erase(first, section.end());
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
    for (auto [section, run, isCompleted] :
         {std::tuple{&m_incomplete, &incomplete, false}, std::tuple{&m_completed, &completed, true}}) {
        const auto at = std::lower_bound(section->begin(), section->end(), head);
        recordInsert(isCompleted, qsizetype(at - section->begin()), tasksAt(*run));
        section->insert(at, run->begin(), run->end());
    }
}

void TaskListKeeper::count(const QUuid &taskId, int step, QSet<QUuid> *touched)
{
    ++m_schedulesCounted;
    const int count = m_scheduledCounts.add(taskId, step);
    // The scheduled state changes as the count leaves or reaches 0.
    if (touched && (count == 0 || (count == 1 && step > 0)))
        touched->insert(taskId);
}

QSet<QUuid> TaskListKeeper::countSchedules(const QList<model::TaskSchedule *> &schedules)
{
    QSet<QUuid> touched;
    if (schedules.constData() == m_schedules.constData() && schedules.size() == m_schedules.size())
        return touched;
    const qsizetype oldSize = m_schedules.size();
    const qsizetype newSize = schedules.size();
    const auto [head, tail] = unchangedEnds(m_schedules, schedules);
    const qsizetype counted = qsizetype(m_countedIds.size());
    // Before any task is read, many schedules are counted in slices by readMore (a count not
    // finished starts again where the lists first differ).
    if (m_read == 0 && (counted < oldSize || newSize - tail - head > keeperCountSlice)) {
        const qsizetype from = std::min(head, counted);
        for (qsizetype i = from; i < counted; ++i) {
            if (m_schedules.at(i))
                count(m_countedIds[size_t(i)], -1, nullptr);
        }
        m_countedIds.resize(size_t(from));
        m_schedules = schedules;
        return touched;
    }
    // The tasks touched are read again only when some were read and the filter asks for schedules.
    QSet<QUuid> *collect = m_read > 0 && m_query.filter != TaskListFilter::all ? &touched : nullptr;
    // A schedule that left may be gone: its task is the one counted for it.
    for (qsizetype i = head; i < oldSize - tail; ++i) {
        if (m_schedules.at(i))
            count(m_countedIds[size_t(i)], -1, collect);
    }
    std::vector<QUuid> added;
    added.reserve(size_t(newSize - tail - head));
    if (m_scheduledCounts.size() == 0)
        m_scheduledCounts.reserve(newSize);
    constexpr qsizetype ahead = 16;
    for (qsizetype i = head; i < newSize - tail; ++i) {
        // The schedules lie scattered in memory: each is asked for while the next ones are on their way.
        if (i + ahead < newSize - tail && schedules.at(i + ahead))
            __builtin_prefetch(schedules.at(i + ahead));
        const model::TaskSchedule *schedule = schedules.at(i);
        added.push_back(schedule ? schedule->taskId() : QUuid());
    }
    // The ids are counted once read, each slot asked for a few ids ahead.
    for (size_t i = 0; i < added.size(); ++i) {
        if (i + 8 < added.size())
            m_scheduledCounts.prefetch(added[i + 8]);
        if (schedules.at(head + qsizetype(i)))
            count(added[i], 1, collect);
    }
    m_countedIds.erase(m_countedIds.begin() + head, m_countedIds.begin() + (oldSize - tail));
    m_countedIds.insert(m_countedIds.begin() + head, added.begin(), added.end());
    m_schedules = schedules;
    return touched;
}

bool TaskListKeeper::countMore(qsizetype budget)
{
    const qsizetype from = qsizetype(m_countedIds.size());
    const qsizetype end = std::min(m_schedules.size(), from + std::max<qsizetype>(budget, 1));
    if (m_scheduledCounts.size() == 0)
        m_scheduledCounts.reserve(m_schedules.size());
    constexpr qsizetype ahead = 16;
    for (qsizetype i = from; i < end; ++i) {
        if (i + ahead < end && m_schedules.at(i + ahead))
            __builtin_prefetch(m_schedules.at(i + ahead));
        const model::TaskSchedule *schedule = m_schedules.at(i);
        m_countedIds.push_back(schedule ? schedule->taskId() : QUuid());
    }
    for (qsizetype i = from; i < end; ++i) {
        if (i + 8 < end)
            m_scheduledCounts.prefetch(m_countedIds[size_t(i + 8)]);
        if (m_schedules.at(i))
            count(m_countedIds[size_t(i)], 1, nullptr);
    }
    return end < m_schedules.size();
}

void TaskListKeeper::setSchedules(const QList<model::TaskSchedule *> &schedules)
{
    readAgainWithIds(countSchedules(schedules));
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
    if (!schedule)
        return;
    QSet<QUuid> touched;
    for (qsizetype i = 0; i < qsizetype(m_countedIds.size()); ++i) {
        if (m_schedules.at(i) != schedule || m_countedIds[size_t(i)] == schedule->taskId())
            continue;
        const QUuid before = std::exchange(m_countedIds[size_t(i)], schedule->taskId());
        count(before, -1, &touched);
        count(schedule->taskId(), 1, &touched);
    }
    readAgainWithIds(touched);
}

QList<model::TolvuTask *> TaskListKeeper::tasksAt(const std::vector<qsizetype> &positions) const
{
    return tasksAt(positions, 0, positions.size());
}

QList<model::TolvuTask *> TaskListKeeper::tasksAt(const std::vector<qsizetype> &positions, size_t first,
                                                  size_t last) const
{
    QList<model::TolvuTask *> out;
    out.reserve(qsizetype(last - first));
    for (size_t i = first; i < last; ++i)
        out.append(m_tasks.at(positions[i]));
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
