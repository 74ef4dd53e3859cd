#include "taskrules.h"

#include <model/document.h>
#include <model/keyedsort.h>
#include <model/statusdefinition.h>
#include <model/tolvutask.h>

#include <QCollator>
#include <QSet>
#include <algorithm>
#include <limits>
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
    if (!day.isValid())
        return std::nullopt;
    const QDateTime start = day.startOfDay(Qt::LocalTime);
    if (!start.isValid())
        return std::nullopt;
    // As an instant in UTC, which compares without a time-zone look-up per task.
    return start.toUTC();
}

bool passesCompletedDateFilter(const TolvuTask &task, const std::optional<QDateTime> &cutoff)
{
    if (!task.checked() || !cutoff)
        return true;
    const std::optional<QDateTime> &completedAt = task.completedAt();
    if (!completedAt)
        return true;
    return completedAt->toMSecsSinceEpoch() >= cutoff->toMSecsSinceEpoch();
}

bool passesCompletedDateFilter(const TolvuTask &task, CompletedDateFilter filter, const QDateTime &now)
{
    return passesCompletedDateFilter(task, cutoffDate(filter, now));
}

QList<TolvuTask *> filteredTasks(const QList<TolvuTask *> &tasks, const std::optional<QUuid> &filterDocumentId,
                                 TaskFilterOption filterOption, CompletedDateFilter completedDateFilter,
                                 const QDateTime &now)
{
    const std::optional<QDateTime> cutoff = cutoffDate(completedDateFilter, now);
    const bool standaloneOnly = filterDocumentId && *filterDocumentId == standaloneFilterId();
    QList<TolvuTask *> result;
    result.reserve(tasks.size());
    constexpr qsizetype ahead = 16;
    for (qsizetype i = 0; i < tasks.size(); ++i) {
        // The tasks lie scattered in memory: each is asked for while the next ones are on their way.
        if (i + ahead < tasks.size())
            __builtin_prefetch(&tasks.at(i + ahead)->checked());
        TolvuTask *task = tasks.at(i);
        if (filterDocumentId) {
            const std::optional<QUuid> &source = task->sourceDocumentId();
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
    if (unit >= 0xE000)
        return unit - 0x800;
    if (unit >= 0xD800)
        return unit + 0x2000;
    return unit;
}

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
        std::vector<int> order(keys.size());
        for (size_t i = 0; i < order.size(); ++i)
            order[i] = int(i);
        std::stable_sort(order.begin(), order.end(),
                         [&keys](int a, int b) { return keys[size_t(a)].compare(keys[size_t(b)]) < 0; });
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

int compareByCodePoint(const QString &a, const QString &b)
{
    return compareCodePoints(nfc(a), nfc(b));
}

QString trashedDocumentTitle(const Document &document)
{
    return document.displayTitle() + QStringLiteral(" (in Trash)");
}

QList<TaskGroup> groupedTasks(const QList<TolvuTask *> &sortedTasks, const QList<Document *> &documents)
{
    QList<TaskGroup> groups;
    QHash<QUuid, qsizetype> groupIndex;
    qsizetype standaloneIndex = -1;
    // A document's tasks mostly follow one another (made together, so near in every order): the group
    // of the task before answers the next one without a look-up.
    std::optional<QUuid> lastSource;
    qsizetype *lastIndex = nullptr;
    constexpr qsizetype ahead = 16;
    for (qsizetype i = 0; i < sortedTasks.size(); ++i) {
        if (i + ahead < sortedTasks.size())
            __builtin_prefetch(&sortedTasks.at(i + ahead)->sourceDocumentId());
        TolvuTask *task = sortedTasks.at(i);
        const std::optional<QUuid> &source = task->sourceDocumentId();
        qsizetype *index = nullptr;
        if (lastIndex && source == lastSource) {
            index = lastIndex;
        } else if (!source) {
            index = &standaloneIndex;
        } else {
            auto it = groupIndex.find(*source);
            if (it == groupIndex.end())
                it = groupIndex.insert(*source, -1);
            index = &it.value();
        }
        lastSource = source;
        lastIndex = index;
        if (*index < 0) {
            *index = groups.size();
            TaskGroup group;
            group.documentId = source;
            group.id = source ? source->toString(QUuid::WithoutBraces).toUpper() : QString(kStandaloneGroupId);
            groups.append(std::move(group));
        }
        groups[*index].tasks.append(task);
    }
    if (groups.isEmpty())
        return groups;

    // The first visible document with each id.
    QHash<QUuid, Document *> documentById;
    documentById.reserve(documents.size());
    for (Document *document : documents) {
        if (document && groupIndex.contains(document->id()) && !documentById.contains(document->id()))
            documentById.insert(document->id(), document);
    }

    struct Ordered
    {
        int rank; // 0 standalone, 1 document not visible, 2 document
        QString title;
        qsizetype index;
    };
    std::vector<Ordered> order;
    order.reserve(size_t(groups.size()));
    for (qsizetype i = 0; i < groups.size(); ++i) {
        TaskGroup &group = groups[i];
        if (group.isStandalone()) {
            order.push_back({0, {}, i});
            continue;
        }
        Document *document = documentById.value(*group.documentId);
        group.document = document;
        if (!document)
            order.push_back({1, {}, i});
        else
            order.push_back({2, nfc(document->displayTitle()), i});
    }
    std::sort(order.begin(), order.end(), [&groups](const Ordered &a, const Ordered &b) {
        if (a.rank != b.rank)
            return a.rank < b.rank;
        if (a.rank == 2) {
            if (const int c = compareCodePoints(a.title, b.title))
                return c < 0;
        }
        return groups[a.index].id < groups[b.index].id;
    });
    QList<TaskGroup> result;
    result.reserve(groups.size());
    for (const Ordered &entry : order)
        result.append(std::move(groups[entry.index]));
    return result;
}

OpenTaskCounts::OpenTaskCounts(const QList<TolvuTask *> &storeTasks)
{
    add(storeTasks, 0, storeTasks.size());
}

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
        if (!lastCount || *source != *lastSource) {
            lastCount = &m_byDocument[*source];
            lastSource = source;
        }
        ++*lastCount;
    }
}

int OpenTaskCounts::count(const std::optional<QUuid> &documentId) const
{
    return documentId ? m_byDocument.value(*documentId) : m_standalone;
}

int OpenTaskCounts::count(const TaskGroup &group) const
{
    return count(group.documentId);
}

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

double kanbanColumnWidth(double availableWidth, int statusCount)
{
    const int n = std::max(statusCount, 1);
    const double shared = (availableWidth - ((n - 1) * kKanbanColumnSpacing + 2 * kKanbanBoardInset)) / n;
    return std::max(shared, kKanbanMinColumnWidth);
}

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

QList<QList<TolvuTask *>> boardColumnTasks(const QList<TolvuTask *> &allTasks,
                                           const QList<StatusDefinition *> &statuses)
{
    QList<QList<TolvuTask *>> columns(statuses.size());
    if (statuses.isEmpty())
        return columns;
    // The columns of each label: two statuses with one label each show its tasks.
    QHash<QString, QList<int>> columnsOf;
    columnsOf.reserve(statuses.size());
    for (int i = 0; i < int(statuses.size()); ++i)
        columnsOf[statuses.at(i)->label()].append(i);
    // Tasks read from the store share one text per status: the last one found answers the next task with it.
    const QChar *lastStatus = nullptr;
    qsizetype lastSize = -1;
    const QList<int> *lastColumns = nullptr;
    const QList<int> none;
    for (TolvuTask *task : allTasks) {
        const QString &status = task->status();
        if (status.constData() != lastStatus || status.size() != lastSize) {
            const auto it = columnsOf.constFind(status);
            lastColumns = it == columnsOf.constEnd() ? &none : &*it;
            lastStatus = status.constData();
            lastSize = status.size();
        }
        if (lastColumns->isEmpty()) {
            columns[0].append(task);
            continue;
        }
        for (const int column : *lastColumns)
            columns[column].append(task);
    }
    for (QList<TolvuTask *> &column : columns)
        model::stableSortByKey(column, [](const TolvuTask *task) { return task->sortOrder(); });
    return columns;
}

} // namespace tolvu::tasks
