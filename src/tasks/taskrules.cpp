/*
 * Filters, sorts, groups and counts tasks for a list and a board, handing the task pointers on
 * without owning them. Grouping expects tasks that are already sorted and keeps their order inside
 * each group. Sorting, grouping and dealing into board columns also exist as objects that work in
 * parts: step() is repeated with a budget until it returns true, and then takeResult() gives up
 * the result. One resumable merge sort of places, not of tasks, serves both the sliced task sort
 * and the ordering of the groups. groupedTasks() and boardColumnTasks() drive the same objects to
 * the end in one go, so both ways share one set of rules.
 */
#include "taskrules.h"

#include <model/document.h>
#include <model/keyedsort.h>
#include <model/statusdefinition.h>
#include <model/tolvutask.h>

#include <QCollator>
#include <QSet>
#include <algorithm>
#include <limits>
#include <numeric>
#include <type_traits>
#include <vector>

namespace tolvu::tasks {

using model::Document;
using model::StatusDefinition;
using model::TolvuTask;

const QUuid &standaloneFilterId()
{
    static const QUuid id = QUuid::fromString(QLatin1StringView("00000000-0000-0000-0000-000000000000"));
    return id;
}

// The switches in these overloads have no default case; the return after each one serves only a
// value outside the enumerators, which gives an empty string.
QString rawValue(TaskViewMode mode)
{
    switch (mode) {
    case TaskViewMode::list: return QStringLiteral("List");
    case TaskViewMode::kanban: return QStringLiteral("Kanban");
    }
    return {};
}

QString rawValue(TaskSortOption option)
{
    switch (option) {
    case TaskSortOption::newest: return QStringLiteral("Newest First");
    case TaskSortOption::alphabetical: return QStringLiteral("Alphabetical");
    case TaskSortOption::manual: return QStringLiteral("Manual");
    case TaskSortOption::dueDate: return QStringLiteral("Due Date");
    }
    return {};
}

QString rawValue(TaskFilterOption option)
{
    switch (option) {
    case TaskFilterOption::all: return QStringLiteral("All Tasks");
    case TaskFilterOption::incomplete: return QStringLiteral("Incomplete Only");
    case TaskFilterOption::completed: return QStringLiteral("Completed Only");
    }
    return {};
}

QString rawValue(CompletedDateFilter filter)
{
    switch (filter) {
    case CompletedDateFilter::today: return QStringLiteral("Today");
    case CompletedDateFilter::last7Days: return QStringLiteral("Last 7 Days");
    case CompletedDateFilter::last30Days: return QStringLiteral("Last 30 Days");
    case CompletedDateFilter::allTime: return QStringLiteral("All Time");
    }
    return {};
}

template <>
QList<TaskViewMode> allCases<TaskViewMode>()
{
    return {TaskViewMode::list, TaskViewMode::kanban};
}

template <>
QList<TaskSortOption> allCases<TaskSortOption>()
{
    return {TaskSortOption::newest, TaskSortOption::alphabetical, TaskSortOption::manual, TaskSortOption::dueDate};
}

template <>
QList<TaskFilterOption> allCases<TaskFilterOption>()
{
    return {TaskFilterOption::all, TaskFilterOption::incomplete, TaskFilterOption::completed};
}

template <>
QList<CompletedDateFilter> allCases<CompletedDateFilter>()
{
    return {CompletedDateFilter::today, CompletedDateFilter::last7Days, CompletedDateFilter::last30Days,
            CompletedDateFilter::allTime};
}

// The first instant that a completed task may have and still pass, or nothing when there is no
// limit. With now at 10 March 15:00 local time, today gives the start of 10 March and last7Days
// the start of 3 March, so that window holds seven whole days and the current one.
std::optional<QDateTime> cutoffDate(CompletedDateFilter filter, const QDateTime &now)
{
    int daysBack = 0;
    switch (filter) {
    case CompletedDateFilter::today: daysBack = 0; break;
    case CompletedDateFilter::last7Days: daysBack = 7; break;
    case CompletedDateFilter::last30Days: daysBack = 30; break;
    case CompletedDateFilter::allTime: return std::nullopt;
    }
    // Calendar days in the local time zone, so a window across a DST change still starts at midnight.
    const QDate day = now.toLocalTime().date().addDays(-daysBack);
    // An invalid `now` gives an invalid day and ends here; without a cutoff the filter lets
    // everything through.
    if (!day.isValid())
        return std::nullopt;
    const QDateTime start = day.startOfDay(Qt::LocalTime);
    if (!start.isValid())
        return std::nullopt;
    // As an instant in UTC, which compares without a time-zone look-up per task.
    return start.toUTC();
}

// Only a checked task with a known completion time can be turned away. Unchecked tasks pass, and
// so do checked ones without a time. The cutoff itself is inside the window.
bool passesCompletedDateFilter(const TolvuTask &task, const std::optional<QDateTime> &cutoff)
{
    if (!task.checked() || !cutoff)
        return true;
    const std::optional<QDateTime> &completedAt = task.completedAt();
    if (!completedAt)
        return true;
    return completedAt->toMSecsSinceEpoch() >= cutoff->toMSecsSinceEpoch();
}

// Works out the cutoff anew on each call; a loop over many tasks should make it once and use the
// other overload.
bool passesCompletedDateFilter(const TolvuTask &task, CompletedDateFilter filter, const QDateTime &now)
{
    return passesCompletedDateFilter(task, cutoffDate(filter, now));
}

// Keeps the order of the input. An empty filterDocumentId means tasks from everywhere, and the one
// equal to standaloneFilterId() means tasks without a source document. A task must pass all the
// conditions.
QList<TolvuTask *> filteredTasks(const QList<TolvuTask *> &tasks, const std::optional<QUuid> &filterDocumentId,
                                 TaskFilterOption filterOption, CompletedDateFilter completedDateFilter,
                                 const QDateTime &now)
{
    // Made once before the loop, so every task is held against the same instant.
    const std::optional<QDateTime> cutoff = cutoffDate(completedDateFilter, now);
    const bool standaloneOnly = filterDocumentId && *filterDocumentId == standaloneFilterId();
    QList<TolvuTask *> result;
    result.reserve(tasks.size());
    // How many tasks ahead the prefetch reaches. The check against the size keeps the last 16
    // rounds from indexing past the end.
    constexpr qsizetype ahead = 16;
    for (qsizetype i = 0; i < tasks.size(); ++i) {
        // The tasks lie scattered in memory: each is asked for while the next ones are on their way.
        if (i + ahead < tasks.size())
            __builtin_prefetch(&tasks.at(i + ahead)->checked());
        TolvuTask *task = tasks.at(i);
        if (filterDocumentId) {
            const std::optional<QUuid> &source = task->sourceDocumentId();
            // True for a task to skip: under the standalone filter one that has a source,
            // otherwise one that has none or another.
            if (standaloneOnly ? source.has_value() : (!source || *source != *filterDocumentId))
                continue;
        }
        if (filterOption == TaskFilterOption::incomplete && task->checked())
            continue;
        if (filterOption == TaskFilterOption::completed && !task->checked())
            continue;
        if (!passesCompletedDateFilter(*task, cutoff))
            continue;
        result.append(task);
    }
    return result;
}

QList<TolvuTask *> filteredTasks(const QList<TolvuTask *> &tasks, const TaskListOptions &options, const QDateTime &now)
{
    return filteredTasks(tasks, options.filterDocumentId, options.filterOption, options.completedDateFilter, now);
}

namespace {

// The NFC form of a text; a text without any character from U+0300 on is already in it.
QString nfc(const QString &text)
{
    // U+0300 is the first combining mark, and nothing below it changes under NFC. So "é" as U+00E9
    // is returned as it is, while "e" followed by U+0301 is normalized to that same character.
    for (const QChar c : text) {
        if (c.unicode() >= 0x300)
            return text.normalized(QString::NormalizationForm_C);
    }
    return text;
}

// UTF-16 units compared in code point order: surrogates (U+D800..DFFF) stand for code points above
// U+FFFF, so they move above U+E000..FFFF.
inline char32_t codePointOrder(char16_t unit)
{
    // Shifts U+E000..FFFF down to 0xD800..F7FF and the surrogates up to 0xF800..FFFF, so the two
    // ranges change places without overlapping.
    if (unit >= 0xE000)
        return unit - 0x800;
    if (unit >= 0xD800)
        return unit + 0x2000;
    return unit;
}

// The first unit that differs decides, and a text that is the start of the other comes first.
// U+FF5E against U+1F600, whose first unit is 0xD83D, compares 0xF75E with 0xF83D, so U+FF5E comes
// first, though its plain unit is the larger.
int compareCodePoints(QStringView a, QStringView b)
{
    const qsizetype n = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t x = a[i].unicode();
        const char16_t y = b[i].unicode();
        if (x != y)
            return codePointOrder(x) < codePointOrder(y) ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

} // namespace

// Sorts its own copy of the list, so the caller's order is untouched. The keys must stay the same
// as those of SlicedTaskSort, or the two would order one list differently.
QList<TolvuTask *> sortedTasks(QList<TolvuTask *> tasks, TaskSortOption option, const QLocale &locale)
{
    switch (option) {
    case TaskSortOption::newest:
        // Later first: the negated instant ascending.
        model::stableSortByKey(tasks, [](const TolvuTask *t) { return -t->createdAt().toMSecsSinceEpoch(); });
        break;
    case TaskSortOption::alphabetical: {
        // One collation key per title, then plain byte comparisons.
        QCollator collator(locale);
        collator.setCaseSensitivity(Qt::CaseInsensitive);
        std::vector<QCollatorSortKey> keys;
        keys.reserve(size_t(tasks.size()));
        for (const TolvuTask *task : std::as_const(tasks))
            keys.push_back(collator.sortKey(task->title()));
        // Places are sorted, not the keys: keys[i] has to stay the key of the task at place i
        // while the comparisons run.
        std::vector<int> order(keys.size());
        for (size_t i = 0; i < order.size(); ++i)
            order[i] = int(i);
        std::stable_sort(order.begin(), order.end(),
                         [&keys](int a, int b) { return keys[size_t(a)].compare(keys[size_t(b)]) < 0; });
        // Keeps the old order readable while tasks is overwritten. An order of 2, 0, 1 turns A, B,
        // C into C, A, B; reading from tasks itself would find C already written over A.
        const QList<TolvuTask *> input = tasks;
        for (size_t i = 0; i < order.size(); ++i)
            tasks[qsizetype(i)] = input[order[i]];
        break;
    }
    case TaskSortOption::manual:
        model::stableSortByKey(tasks, [](const TolvuTask *t) { return t->sortOrder(); });
        break;
    case TaskSortOption::dueDate:
        // A missing due date counts as the distant future.
        model::stableSortByKey(tasks, [](const TolvuTask *t) {
            const std::optional<QDateTime> &due = t->dueDate();
            return due ? due->toMSecsSinceEpoch() : std::numeric_limits<qint64>::max();
        });
        break;
    }
    return tasks;
}

namespace sliced {

// Leaves the integers it makes unset: a large array's pages are then first touched as the parts that
// write them run, not all at once where it is made.
template <typename T>
struct UnsetAllocator : std::allocator<T>
{
    // Needed so that a container which rebinds the allocator to another type gets this one back; a
    // rebind inherited from std::allocator would name std::allocator and lose the construct()
    // below.
    template <typename U>
    struct rebind
    {
        using other = UnsetAllocator<U>;
    };
    UnsetAllocator() = default;
    // The allocator has no state, so converting it between element types has nothing to copy.
    template <typename U>
    UnsetAllocator(const UnsetAllocator<U> &) noexcept
    {
    }
    // Chosen when a vector is made with a size alone. `U` without parentheses leaves an int
    // without a value, so an element must be written before it is read.
    template <typename U>
    void construct(U *place) noexcept(std::is_nothrow_default_constructible_v<U>)
    {
        ::new (static_cast<void *>(place)) U;
    }
    // Takes the constructions that do have arguments, such as copies, which must still set the
    // value.
    template <typename U, typename... Args>
    void construct(U *place, Args &&...args)
    {
        ::new (static_cast<void *>(place)) U(std::forward<Args>(args)...);
    }
};

// A stable sort of the places 0..n-1 by `less`, in parts: runs of a bounded length sorted, then merged
// pairwise, each part resumed where the last call stopped. Each place is written first by the part that
// sorts its run.
class SlicedMergeSort
{
public:
    // Both arrays have n places from the start, so no later step allocates for them. The places
    // are ints, so n must fit in one.
    explicit SlicedMergeSort(size_t n) : m_order(n), m_other(n) {}

    bool isDone() const { return m_done; }
    using Places = std::vector<int, UnsetAllocator<int>>;
    // The sorted order only once isDone() is true. Before that it holds separate runs, and perhaps
    // places not yet written.
    const Places &order() const { return m_order; }

    // Goes on for about `budget` places and returns whether the sort is finished. `less` compares
    // two places and must give the same answers on every call, as merges rely on runs sorted in
    // earlier calls. With 10 places and a first budget of 4, the runs are 0-3, 4-7 and 8-9; rounds
    // of width 4 and 8 follow, and width 16 ends the sort. Later budgets don't change the run
    // length.
    template <typename Less>
    bool step(qsizetype budget, const Less &less)
    {
        const size_t n = m_order.size();
        // The runs are as long as the first part's budget, at most kRun.
        if (m_run == 0)
            m_run = size_t(std::clamp<qsizetype>(budget, 1, qsizetype(kRun)));
        while (!m_done && budget > 0) {
            if (m_width == 0) {
                // Runs, each sorted whole: equal keys keep their places, which rise along a run.
                if (m_pos >= n) {
                    m_width = m_run;
                    m_pos = 0;
                    continue;
                }
                // The last run may be shorter. A run is never split between calls, so the budget
                // can go below zero here, by less than one run.
                const size_t end = std::min(n, m_pos + m_run);
                // Each run begins as its own places in rising order, which is what lets the stable
                // sort keep equal keys in their original order.
                std::iota(m_order.begin() + qptrdiff(m_pos), m_order.begin() + qptrdiff(end), int(m_pos));
                std::stable_sort(m_order.begin() + qptrdiff(m_pos), m_order.begin() + qptrdiff(end), less);
                budget -= qsizetype(end - m_pos);
                m_pos = end;
                continue;
            }
            // One run now covers everything, and it lies in m_order because the swap came before
            // the width was doubled. An empty sort also ends here, in its first call.
            if (m_width >= n) {
                m_done = true;
                break;
            }
            if (!m_merging) {
                if (m_pos >= n) {
                    // A round is over: its output is the next round's input.
                    m_order.swap(m_other);
                    // After the swap m_order holds sorted runs of twice the length, so the next
                    // round starts again from the front.
                    m_width *= 2;
                    m_pos = 0;
                    continue;
                }
                // Both ends are cut off at n. With n = 10 and width 4, the pair at 8 gets m_mid =
                // m_end = 10: the lone run has no partner and is copied over as it is, which it
                // must be, since the swap takes the whole array.
                m_mid = std::min(n, m_pos + m_width);
                m_end = std::min(n, m_pos + 2 * m_width);
                m_left = m_pos;
                m_right = m_mid;
                m_out = m_pos;
                // Marks a merge as begun, so that a call which runs out of budget in the middle is
                // resumed at the kept positions and not set up again.
                m_merging = true;
            }
            // A run before the one after it on ties: the merge keeps the order of equal keys.
            while (m_out < m_end && budget > 0) {
                // The bounds are checked before `less` is called, so it sees only places still
                // waiting in both runs. The right one goes first only if it is strictly less, or
                // if the left run is used up.
                if (m_right < m_end && (m_left >= m_mid || less(m_order[m_right], m_order[m_left])))
                    m_other[m_out++] = m_order[m_right++];
                else
                    m_other[m_out++] = m_order[m_left++];
                --budget;
            }
            // Stands outside the inner loop's budget check, so a merge that ends just as the
            // budget does is still closed in this call.
            if (m_out == m_end) {
                m_merging = false;
                m_pos = m_end;
            }
        }
        if (!m_done && m_width >= n && m_width > 0)
            m_done = true;
        return m_done;
    }

private:
    // Bounds the one piece of work that can't be interrupted, the sorting of a single run.
    static constexpr size_t kRun = 4096;
    Places m_order;
    Places m_other;
    size_t m_run = 0;
    size_t m_width = 0; // 0 while the runs are sorted
    size_t m_pos = 0;
    bool m_merging = false;
    // Positions in the merge under way: m_left runs up to m_mid, m_right from there to m_end, and
    // m_out is as far from m_pos as the two have advanced together.
    size_t m_left = 0, m_right = 0, m_mid = 0, m_end = 0, m_out = 0;
    bool m_done = false;
};

} // namespace sliced

using sliced::SlicedMergeSort;

namespace {

// Keys for an ascending sort: newest is negated so that a later instant gives a smaller number,
// and a missing due date gets the largest one and goes last. The alphabetical order has no number
// and uses text keys instead.
qint64 integralSortKey(const TolvuTask *task, TaskSortOption option)
{
    switch (option) {
    case TaskSortOption::newest: return -task->createdAt().toMSecsSinceEpoch();
    case TaskSortOption::manual: return task->sortOrder();
    case TaskSortOption::dueDate: {
        const std::optional<QDateTime> &due = task->dueDate();
        return due ? due->toMSecsSinceEpoch() : std::numeric_limits<qint64>::max();
    }
    case TaskSortOption::alphabetical: break;
    }
    return 0;
}

} // namespace

struct SlicedTaskSort::State
{
    // Members are set up in the order they are declared, so `sort` must stay declared after
    // `tasks`: its size is read from `tasks` once the list has been moved there. Only the kind of
    // key that the option needs gets room reserved.
    State(QList<TolvuTask *> &&list, TaskSortOption sortOption, const QLocale &locale)
        : tasks(std::move(list)), option(sortOption), collator(locale), sort(size_t(tasks.size()))
    {
        collator.setCaseSensitivity(Qt::CaseInsensitive);
        if (option == TaskSortOption::alphabetical)
            textKeys.reserve(size_t(tasks.size()));
        else
            keys.reserve(size_t(tasks.size()));
    }

    QList<TolvuTask *> tasks;
    TaskSortOption option;
    QCollator collator;
    std::vector<qint64> keys;
    std::vector<QCollatorSortKey> textKeys;
    // How many tasks have their key; the key at i belongs to the task at i.
    qsizetype keysRead = 0;
    SlicedMergeSort sort;
    QList<TolvuTask *> result;
    qsizetype placed = 0;
    bool done = false;
};

// Reads no task yet. The tasks must stay alive until step() has read their keys, and a change to a
// task after that no longer affects its place.
SlicedTaskSort::SlicedTaskSort(QList<TolvuTask *> tasks, TaskSortOption option, const QLocale &locale)
    : d(std::make_unique<State>(std::move(tasks), option, locale))
{
}

SlicedTaskSort::~SlicedTaskSort() = default;

bool SlicedTaskSort::isDone() const { return d->done; }

// Three stages: read keys, sort places, put the tasks in order. For 10 tasks and a budget of 4 the
// keys take three calls, of 4, 4 and 2, each returning false. The call that finishes the sort goes
// straight on to placing tasks, so it can spend the budget twice. An empty list is finished in the
// first call.
bool SlicedTaskSort::step(qsizetype budget)
{
    // A budget of zero or less would make no progress, and a caller that loops until true would
    // never end.
    budget = std::max<qsizetype>(budget, 1);
    const qsizetype n = d->tasks.size();
    if (d->done)
        return true;
    if (d->keysRead < n) {
        // The keys of a slice of the tasks: the only reads of the tasks themselves.
        const qsizetype end = std::min(n, d->keysRead + budget);
        constexpr qsizetype ahead = 16;
        for (qsizetype i = d->keysRead; i < end; ++i) {
            if (i + ahead < n)
                __builtin_prefetch(d->tasks.at(i + ahead));
            const TolvuTask *task = d->tasks.at(i);
            if (d->option == TaskSortOption::alphabetical)
                d->textKeys.push_back(d->collator.sortKey(task->title()));
            else
                d->keys.push_back(integralSortKey(task, d->option));
        }
        d->keysRead = end;
        return false;
    }
    // The kind of key is chosen once per call and not in each comparison. Strict less-than
    // matters, as the merge takes equal keys from the left run.
    if (!d->sort.isDone()) {
        const bool sorted = d->option == TaskSortOption::alphabetical
                                ? d->sort.step(budget,
                                               [this](int a, int b) {
                                                   return d->textKeys[size_t(a)].compare(d->textKeys[size_t(b)]) < 0;
                                               })
                                : d->sort.step(budget, [this](int a, int b) {
                                      return d->keys[size_t(a)] < d->keys[size_t(b)];
                                  });
        if (!sorted)
            return false;
        d->keys = {};
        d->textKeys = {};
        d->result.reserve(n);
    }
    // Reached only with the sort done, when order() is final and the keys are no longer needed.
    const qsizetype end = std::min(n, d->placed + budget);
    const SlicedMergeSort::Places &order = d->sort.order();
    for (qsizetype i = d->placed; i < end; ++i)
        d->result.append(d->tasks.at(order[size_t(i)]));
    d->placed = end;
    d->done = end == n;
    return d->done;
}

// Hands the list over once; a second call gives an empty one. Called before isDone() it would give
// only the tasks placed so far.
QList<TolvuTask *> SlicedTaskSort::takeResult()
{
    return std::exchange(d->result, {});
}

// Returns -1, 0 or 1. Both texts are brought to NFC first, so composed and decomposed spellings
// compare equal. Case counts: "Z" comes before "a".
int compareByCodePoint(const QString &a, const QString &b)
{
    return compareCodePoints(nfc(a), nfc(b));
}

QString trashedDocumentTitle(const Document &document)
{
    return document.displayTitle() + QStringLiteral(" (in Trash)");
}

struct SlicedTaskGrouping::State
{
    QList<TolvuTask *> sorted;
    QList<Document *> documents;
    // 0 deals tasks into groups, 1 finds their documents, 2 makes the sort entries, 3 sorts them,
    // 4 moves the groups into the result, and 5 is finished.
    int phase = 0;
    // How far the current phase has come in its own list. Phases 0 to 2 set it back to 0 when they
    // end, so that the next one starts at the front.
    qsizetype done = 0;
    QList<TaskGroup> groups;
    // The place in `groups` for each source id; -1 only between the insert of an id and the making
    // of its group.
    QHash<QUuid, qsizetype> groupIndex;
    qsizetype standaloneIndex = -1;
    // A document's tasks mostly follow one another (made together, so near in every order): the group
    // of the task before answers the next one without a look-up.
    std::optional<QUuid> lastSource;
    // Points at standaloneIndex or at a value inside groupIndex. An insert may move the hash's
    // values, but the task that causes it also sets this pointer anew, so it is not followed after
    // it went stale.
    qsizetype *lastIndex = nullptr;
    // The first visible document with each id.
    QHash<QUuid, Document *> documentById;
    struct Ordered
    {
        int rank; // 0 standalone, 1 document not visible, 2 document
        // In NFC, and filled only for rank 2.
        QString title;
        qsizetype index;
    };
    std::vector<Ordered> order;
    // Made only after phase 2, when the number of entries is known.
    std::optional<SlicedMergeSort> sort;
    QList<TaskGroup> result;
};

SlicedTaskGrouping::SlicedTaskGrouping(QList<TolvuTask *> sortedTasks, QList<Document *> documents)
    : d(std::make_unique<State>())
{
    d->sorted = std::move(sortedTasks);
    d->documents = std::move(documents);
}

SlicedTaskGrouping::~SlicedTaskGrouping() = default;

bool SlicedTaskGrouping::isDone() const { return d->phase == 5; }

// Works on one phase per call, up to the budget, and returns true once the result is complete.
// Without tasks that is the first call; otherwise the end of a phase returns false until the last
// one.
bool SlicedTaskGrouping::step(qsizetype budget)
{
    budget = std::max<qsizetype>(budget, 1);
    State &s = *d;
    switch (s.phase) {
    case 0: {
        // The tasks into their groups, in the sorted order.
        const qsizetype n = s.sorted.size();
        const qsizetype end = std::min(n, s.done + budget);
        constexpr qsizetype ahead = 16;
        for (qsizetype i = s.done; i < end; ++i) {
            if (i + ahead < n)
                __builtin_prefetch(&s.sorted.at(i + ahead)->sourceDocumentId());
            TolvuTask *task = s.sorted.at(i);
            const std::optional<QUuid> &source = task->sourceDocumentId();
            qsizetype *index = nullptr;
            // The null check is needed for the first task: lastSource starts empty and would equal
            // the source of a standalone task.
            if (s.lastIndex && source == s.lastSource) {
                index = s.lastIndex;
            } else if (!source) {
                index = &s.standaloneIndex;
            } else {
                auto it = s.groupIndex.find(*source);
                if (it == s.groupIndex.end())
                    it = s.groupIndex.insert(*source, -1);
                index = &it.value();
            }
            s.lastSource = source;
            s.lastIndex = index;
            // Groups are made in the order their first task turns up. Sources A, A, none, B make
            // group 0 for A, 1 for the standalone tasks and 2 for B, and the second A is answered
            // by lastIndex.
            if (*index < 0) {
                *index = s.groups.size();
                TaskGroup group;
                group.documentId = source;
                group.id = source ? source->toString(QUuid::WithoutBraces).toUpper() : QString(kStandaloneGroupId);
                s.groups.append(std::move(group));
            }
            // Appending in input order is what keeps each group sorted as the tasks were.
            s.groups[*index].tasks.append(task);
        }
        s.done = end;
        if (end < n)
            return false;
        s.lastIndex = nullptr;
        s.done = 0;
        // Without tasks there are no groups, so the result stays empty and the other phases are
        // skipped.
        s.phase = s.groups.isEmpty() ? 5 : 1;
        if (s.phase == 1)
            s.documentById.reserve(std::min(s.documents.size(), s.groups.size()));
        return s.phase == 5;
    }
    case 1: {
        const qsizetype end = std::min(s.documents.size(), s.done + budget);
        for (qsizetype i = s.done; i < end; ++i) {
            Document *document = s.documents.at(i);
            // Null entries and documents without tasks here are passed over, and the first of
            // several documents with one id is kept.
            if (document && s.groupIndex.contains(document->id()) && !s.documentById.contains(document->id()))
                s.documentById.insert(document->id(), document);
        }
        s.done = end;
        if (end < s.documents.size())
            return false;
        s.done = 0;
        s.order.reserve(size_t(s.groups.size()));
        s.phase = 2;
        return false;
    }
    case 2: {
        const qsizetype end = std::min(s.groups.size(), s.done + budget);
        for (qsizetype i = s.done; i < end; ++i) {
            TaskGroup &group = s.groups[i];
            if (group.isStandalone()) {
                s.order.push_back({0, {}, i});
                continue;
            }
            // Null when no listed document has the id. The group is kept all the same, with a null
            // document and rank 1.
            Document *document = s.documentById.value(*group.documentId);
            group.document = document;
            if (!document)
                s.order.push_back({1, {}, i});
            else {
                group.title = document->displayTitle();
                s.order.push_back({2, nfc(group.title), i});
            }
        }
        s.done = end;
        if (end < s.groups.size())
            return false;
        s.done = 0;
        s.documentById = {};
        s.sort.emplace(s.order.size());
        s.phase = 3;
        return false;
    }
    case 3: {
        // Standalone first, then groups without a listed document, then documents by title. The id
        // settles equal titles and orders rank 1, which has no titles. As each source has just one
        // group, the order of the groups doesn't depend on how the tasks were sorted.
        const auto less = [&s](int x, int y) {
            const State::Ordered &a = s.order[size_t(x)];
            const State::Ordered &b = s.order[size_t(y)];
            if (a.rank != b.rank)
                return a.rank < b.rank;
            if (a.rank == 2) {
                if (const int c = compareCodePoints(a.title, b.title))
                    return c < 0;
            }
            return s.groups[a.index].id < s.groups[b.index].id;
        };
        if (!s.sort->step(budget, less))
            return false;
        s.result.reserve(s.groups.size());
        s.phase = 4;
        return false;
    }
    case 4: {
        // The order names each place once, so each group is moved out once. This can't start
        // before the sort is over, because the comparison still reads the ids in `groups`.
        const SlicedMergeSort::Places &sorted = s.sort->order();
        const qsizetype end = std::min(qsizetype(sorted.size()), s.done + budget);
        for (qsizetype i = s.done; i < end; ++i)
            s.result.append(std::move(s.groups[s.order[size_t(sorted[size_t(i)])].index]));
        s.done = end;
        if (end < qsizetype(sorted.size()))
            return false;
        s.groups = {};
        s.order = {};
        s.sort.reset();
        s.phase = 5;
        return true;
    }
    // Calls after the end change nothing.
    default: return true;
    }
}

// As with the task sort, the groups are handed over once and an empty list is left behind.
QList<TaskGroup> SlicedTaskGrouping::takeResult()
{
    return std::exchange(d->result, {});
}

QList<TaskGroup> groupedTasks(const QList<TolvuTask *> &sortedTasks, const QList<Document *> &documents)
{
    SlicedTaskGrouping grouping(sortedTasks, documents);
    // Half of the largest value, because step() adds the budget to a position and that sum must
    // not overflow. It is still enough to finish a phase in each call.
    while (!grouping.step(std::numeric_limits<qsizetype>::max() / 2)) {
    }
    return grouping.takeResult();
}

OpenTaskCounts::OpenTaskCounts(const QList<TolvuTask *> &storeTasks)
{
    add(storeTasks, 0, storeTasks.size());
}

// Adds the open tasks in places from..to-1 to the counts already there. A list can be counted in
// several ranges, split anywhere, but a range given twice is counted twice.
void OpenTaskCounts::add(const QList<TolvuTask *> &storeTasks, qsizetype from, qsizetype to)
{
    // One document's tasks mostly follow one another in the store's list: the count of the task before
    // answers the next one without a look-up.
    std::optional<QUuid> lastSource;
    int *lastCount = nullptr;
    constexpr qsizetype ahead = 16;
    for (qsizetype i = from; i < to; ++i) {
        if (i + ahead < to)
            __builtin_prefetch(&storeTasks.at(i + ahead)->checked());
        const TolvuTask *task = storeTasks.at(i);
        if (task->checked())
            continue;
        const std::optional<QUuid> &source = task->sourceDocumentId();
        if (!source) {
            ++m_standalone;
            continue;
        }
        // The subscript makes an entry of 0 for a new document. It may also move older entries, so
        // lastCount is replaced by its result at once. Checked and standalone tasks in between
        // leave lastCount as it is, so they don't break a document's run.
        if (!lastCount || *source != *lastSource) {
            lastCount = &m_byDocument[*source];
            lastSource = source;
        }
        ++*lastCount;
    }
}

// A document without open tasks has no entry and gives 0; no id at all asks for the standalone
// tasks.
int OpenTaskCounts::count(const std::optional<QUuid> &documentId) const
{
    return documentId ? m_byDocument.value(*documentId) : m_standalone;
}

int OpenTaskCounts::count(const TaskGroup &group) const
{
    return count(group.documentId);
}

// Reads the whole store for one group, so for many groups a single OpenTaskCounts is cheaper. Two
// empty ids compare equal, which is how the standalone group finds its tasks.
int openTaskCount(const TaskGroup &group, const QList<TolvuTask *> &storeTasks)
{
    return int(std::count_if(storeTasks.cbegin(), storeTasks.cend(), [&group](const TolvuTask *task) {
        return !task->checked() && task->sourceDocumentId() == group.documentId;
    }));
}

QList<StatusDefinition *> boardStatuses(const QList<StatusDefinition *> &storeStatuses)
{
    return storeStatuses.isEmpty() ? StatusDefinition::defaultStatuses() : storeStatuses;
}

// Shares out what is left after the gaps between the columns and the inset at both ends: for 3
// columns, the width less 2 gaps and 2 insets, divided by 3. Below the minimum width the minimum
// wins, and the columns together then need more than the available width.
double kanbanColumnWidth(double availableWidth, int statusCount)
{
    // A count of 0 is taken as one column, which avoids a division by zero.
    const int n = std::max(statusCount, 1);
    const double shared = (availableWidth - ((n - 1) * kKanbanColumnSpacing + 2 * kKanbanBoardInset)) / n;
    return std::max(shared, kKanbanMinColumnWidth);
}

// One column's tasks by their sort order, ties staying in the order of allTasks. With
// includeUnmatched the column also takes tasks whose status is no label in `statuses`: with labels
// "To Do" and "Done", a "Blocked" task shows up only in such a column.
QList<TolvuTask *> columnTasks(const QString &columnLabel, const QList<TolvuTask *> &allTasks,
                               const QList<StatusDefinition *> &statuses, bool includeUnmatched)
{
    QSet<QString> labels;
    if (includeUnmatched) {
        labels.reserve(statuses.size());
        for (const StatusDefinition *status : statuses)
            labels.insert(status->label());
    }
    QList<TolvuTask *> result;
    for (TolvuTask *task : allTasks) {
        if (task->status() == columnLabel || (includeUnmatched && !labels.contains(task->status())))
            result.append(task);
    }
    std::stable_sort(result.begin(), result.end(),
                     [](const TolvuTask *a, const TolvuTask *b) { return a->sortOrder() < b->sortOrder(); });
    return result;
}

struct SlicedBoardColumns::State
{
    QList<TolvuTask *> tasks;
    QList<StatusDefinition *> statuses;
    // The columns of each label: two statuses with one label each show its tasks.
    QHash<QString, QList<int>> columnsOf;
    // For each status, its tasks paired with their sort order, so that sorting a column doesn't
    // have to read the tasks again.
    std::vector<std::vector<std::pair<int, TolvuTask *>>> keyed;
    QList<QList<TolvuTask *>> columns;
    qsizetype dealt = 0;
    int sorted = 0;
    // Tasks read from the store share one text per status: the last one found answers the next task
    // with it.
    const QChar *lastStatus = nullptr;
    // No text has this size, so the first task can't match and is looked up.
    qsizetype lastSize = -1;
    // Points into columnsOf, which doesn't change after the constructor, or at `none`; so it stays
    // valid from one step() to the next.
    const QList<int> *lastColumns = nullptr;
    const QList<int> none;
};

SlicedBoardColumns::SlicedBoardColumns(QList<TolvuTask *> tasks, QList<StatusDefinition *> statuses)
    : d(std::make_unique<State>())
{
    d->tasks = std::move(tasks);
    d->statuses = std::move(statuses);
    d->keyed.resize(size_t(d->statuses.size()));
    // Room for every task in each column, untouched until dealt into: no column's cards are moved to a
    // larger array in one turn as it grows.
    for (auto &column : d->keyed)
        column.reserve(size_t(d->tasks.size()));
    d->columns.resize(d->statuses.size());
    d->columnsOf.reserve(d->statuses.size());
    // Each label collects the indices of all its statuses, in their order.
    for (int i = 0; i < int(d->statuses.size()); ++i)
        d->columnsOf[d->statuses.at(i)->label()].append(i);
    // Without columns there is nowhere to deal a task to, so dealing counts as finished; step()
    // would otherwise reach for a first column that doesn't exist.
    if (d->statuses.isEmpty())
        d->dealt = d->tasks.size();
}

SlicedBoardColumns::~SlicedBoardColumns() = default;

const QList<StatusDefinition *> &SlicedBoardColumns::statuses() const { return d->statuses; }

// Deals tasks out first, up to the budget per call, then sorts one whole column per call whatever
// the budget. With 10 tasks, 3 statuses and a budget of 4, that is three calls of dealing and
// three of sorting, and the sixth returns true.
bool SlicedBoardColumns::step(qsizetype budget)
{
    State &s = *d;
    if (s.dealt < s.tasks.size()) {
        const qsizetype end = std::min(s.tasks.size(), s.dealt + std::max<qsizetype>(budget, 1));
        constexpr qsizetype ahead = 16;
        for (qsizetype i = s.dealt; i < end; ++i) {
            // The tasks lie scattered in memory: each is asked for while the next ones come.
            if (i + ahead < s.tasks.size())
                __builtin_prefetch(s.tasks.at(i + ahead));
            TolvuTask *task = s.tasks.at(i);
            const QString &status = task->status();
            // Compares the address and length of the text, not its characters. An equal text
            // stored elsewhere only costs a look-up and finds the same columns.
            if (status.constData() != s.lastStatus || status.size() != s.lastSize) {
                const auto it = s.columnsOf.constFind(status);
                s.lastColumns = it == s.columnsOf.constEnd() ? &s.none : &*it;
                s.lastStatus = status.constData();
                s.lastSize = status.size();
            }
            const int order = task->sortOrder();
            // A status that no column has goes to the first column, as columnTasks() does for a
            // column asked to include unmatched tasks.
            if (s.lastColumns->isEmpty()) {
                s.keyed[0].emplace_back(order, task);
                continue;
            }
            for (const int column : *s.lastColumns)
                s.keyed[size_t(column)].emplace_back(order, task);
        }
        s.dealt = end;
        return false;
    }
    if (s.sorted < int(s.keyed.size())) {
        // One column a part: by order, ties in the tasks' order.
        std::vector<std::pair<int, TolvuTask *>> &keyed = s.keyed[size_t(s.sorted)];
        model::stableSortPairsByIntegralKey(keyed);
        QList<TolvuTask *> &column = s.columns[s.sorted];
        column.reserve(qsizetype(keyed.size()));
        for (const auto &entry : keyed)
            column.append(entry.second);
        keyed = {};
        ++s.sorted;
        return s.sorted == int(s.keyed.size());
    }
    // Reached when all the columns are sorted or there are none.
    return true;
}

// One list per status, in the order of statuses(). They are handed over once, and columns not yet
// sorted would still be empty.
QList<QList<TolvuTask *>> SlicedBoardColumns::takeResult()
{
    return std::exchange(d->columns, {});
}

QList<QList<TolvuTask *>> boardColumnTasks(const QList<TolvuTask *> &allTasks, const QList<StatusDefinition *> &statuses)
{
    SlicedBoardColumns columns(allTasks, statuses);
    // The budget is halved for the same reason as in groupedTasks(): it is added to a position.
    // All tasks are dealt in one call, then each column takes one more.
    while (!columns.step(std::numeric_limits<qsizetype>::max() / 2)) {
    }
    return columns.takeResult();
}

} // namespace tolvu::tasks
