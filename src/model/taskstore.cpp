#include "taskstore.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <iterator>
#include <numeric>
#include <utility>
#include <vector>

#include "keyedsort.h"
#include "modelcontext.h"
#include "synccoordinatorinterface.h"
#include "statusdefinition.h"
#include "taskschedule.h"
#include "tolvutask.h"

#include <core/clock.h>
#include <core/log.h>
#include <core/observable.h>
#include <core/uuid.h>

#include <QElapsedTimer>
#include <QHash>
#include <QSet>

namespace tolvu::model {

namespace {

void logLine(const QString &text, const QString &error)
{
    core::Log::write(text + error);
}

bool isLegacyTodo(const QString &status)
{
    // Compared without a lowered copy: the start-up pass asks this of every task.
    return status.size() == 4 && status.compare(u"todo", Qt::CaseInsensitive) == 0;
}

QString statusKey(const StatusDefinition *status)
{
    const QString scope =
        status->workspaceId() ? core::uuidText(*status->workspaceId()) : QStringLiteral("nil");
    return status->label() + QStringLiteral("||") + scope;
}

StatusDefinition *newStatus(const QString &label, const QString &color, const std::optional<QString> &icon,
                            int sortOrder, bool isCompleted)
{
    return new StatusDefinition({.id = core::newUuid(),
                                 .label = label,
                                 .color = color,
                                 .icon = icon,
                                 .sortOrder = sortOrder,
                                 .isCompleted = isCompleted,
                                 .updatedAt = core::Clock::currentTime()});
}

} // namespace

// The first listing of refreshPart() between its parts.
struct TaskStore::PartListing
{
    enum class Stage { Members, Keys, Sort, Places, Scoped, Schedules };
    Stage stage = Stage::Members;
    QList<TolvuTask *> fetched;
    quint64 revision = 0; // of the live tasks when fetched
    bool authResolved = false;
    std::optional<QString> userId;
    bool changed = false; // a sort key written before the tasks were sorted
    qsizetype next = 0;   // what the stage has done
    // Of the members made, as sortMembers() finds them.
    int leastOrder = INT_MAX;
    int mostOrder = INT_MIN;
    qint64 oldest = LLONG_MAX;
    qint64 newest = LLONG_MIN;
    size_t live = 0;
    bool byRowKey = true;
    int placeBits = 0;
    int ageBits = 0;
    TaskArray<quint64> keys;
    std::optional<UnsignedKeySort<LargeAllocator<quint64>>> sort;
    QList<TolvuTask *> kept;
};

TaskStore::TaskStore(QObject *parent) : StoreScope(parent)
{
    // Connected first, so that the tally is let go before any other listener asks for it.
    connect(this, &TaskStore::tasksChanged, this, [this] { m_documentTally.reset(); });
}

TaskStore::~TaskStore() = default;

void TaskStore::setTasks(const QList<TolvuTask *> &tasks)
{
    core::assignIfChanged(this, m_tasks, tasks, &TaskStore::tasksChanged);
}

const TaskStore::DocumentTally &TaskStore::documentTally() const
{
    if (!m_documentTally)
        m_documentTally = tallyOf(m_tasks);
    return *m_documentTally;
}

TaskStore::DocumentTally TaskStore::tallyOf(const QList<TolvuTask *> &tasks)
{
    DocumentTally tally;
    constexpr qsizetype ahead = 16;
    // One document's tasks mostly follow one another in the list: the count of the task before answers
    // the next one without a look-up (the pointer is taken again after every insert).
    QUuid lastId;
    int *lastCount = nullptr;
    for (qsizetype i = 0; i < tasks.size(); ++i) {
        // The tasks lie scattered in memory: each is asked for while the next ones are on their way.
        if (i + ahead < tasks.size())
            __builtin_prefetch(&tasks.at(i + ahead)->sourceDocumentId());
        const std::optional<QUuid> &documentId = tasks.at(i)->sourceDocumentId();
        if (!documentId) {
            ++tally.standalone;
            continue;
        }
        if (lastCount && *documentId == lastId) {
            ++*lastCount;
            continue;
        }
        auto found = tally.countOf.find(*documentId);
        if (found == tally.countOf.end()) {
            found = tally.countOf.insert(*documentId, 1);
            tally.documents.append(*documentId);
        } else {
            ++*found;
        }
        lastId = *documentId;
        lastCount = &found.value();
    }
    return tally;
}

void TaskStore::setSchedules(const QList<TaskSchedule *> &schedules)
{
    core::assignIfChanged(this, m_schedules, schedules, &TaskStore::schedulesChanged);
}

void TaskStore::setStatuses(const QList<StatusDefinition *> &statuses)
{
    core::assignIfChanged(this, m_statuses, statuses, &TaskStore::statusesChanged);
}

void TaskStore::modelContextWillChange(ModelContext *context)
{
    disconnect(m_writtenConnection);
    forgetSorted();
    if (context)
        m_writtenConnection = connect(context, &ModelContext::objectWritten, this, &TaskStore::objectWritten);
}

bool TaskStore::follows(const ModelSchema &schema) const
{
    return &schema == &TolvuTask::staticSchema() || &schema == &TaskSchedule::staticSchema()
           || &schema == &StatusDefinition::staticSchema();
}

bool TaskStore::movesRows(const ModelObject *object, int column) const
{
    if (&object->schema() == &TolvuTask::staticSchema())
        return column == TolvuTask::SortOrderColumn || column == TolvuTask::CreatedAtColumn
               || column == TolvuTask::OwnerIdColumn || column == TolvuTask::IsDeletedColumn;
    if (&object->schema() == &TaskSchedule::staticSchema())
        return column == TaskSchedule::ScheduledDateColumn || column == TaskSchedule::UserIdColumn;
    return column == StatusDefinition::SortOrderColumn;
}

void TaskStore::setSyncCoordinator(SyncCoordinatorInterface *coordinator)
{
    m_syncCoordinator = coordinator;
    emit syncCoordinatorChanged();
}

NativeRegistryServiceInterface *TaskStore::registry() const
{
    return m_syncCoordinator ? m_syncCoordinator->nativeRegistryService() : nullptr;
}

QList<TolvuTask *> TaskStore::standaloneTasks() const
{
    QList<TolvuTask *> result;
    for (TolvuTask *task : m_tasks) {
        if (!task->sourceDocumentId())
            result.append(task);
    }
    return result;
}

bool TaskStore::taskMatchesId(const TolvuTask *task, const QUuid &id)
{
    return task->id() == id;
}

bool TaskStore::taskMatchesDocument(const TolvuTask *task, const QUuid &documentId)
{
    return task->sourceDocumentId() && *task->sourceDocumentId() == documentId;
}

namespace {

// Room for growth, so that a store gaining tasks does not reallocate at every refresh.
template <typename T, typename A>
void reserveWithRoom(std::vector<T, A> &vector, size_t size)
{
    if (vector.capacity() < size)
        vector.reserve(size + size / 4);
}

} // namespace

bool TaskStore::isInScope(const TolvuTask *task) const
{
    return !isAuthResolved() || !task->ownerId() || (currentUserId() && *task->ownerId() == *currentUserId());
}

TaskStore::SortEntry TaskStore::sortEntry(TolvuTask *task) const
{
    const QDateTime &created = task->createdAt();
    return {created.isValid() ? created.toMSecsSinceEpoch() : LLONG_MIN, task->rowKey(), task, task->sortOrder(),
            isInScope(task), task->isDeleted()};
}

bool TaskStore::precedes(const SortEntry &a, const SortEntry &b)
{
    if (a.sortOrder != b.sortOrder)
        return a.sortOrder < b.sortOrder;
    if (a.created != b.created)
        return a.created > b.created;
    return a.rowKey < b.rowKey;
}

void TaskStore::forgetSorted()
{
    m_members = {};
    m_sorted = {};
    m_scratch = {};
    m_written.clear();
    m_lastRowKey = 0;
    m_hasSorted = false;
    m_listedRevision.reset();
    m_scopedTasks.clear();
    m_scopedTasksStale = true;
    m_fetchedSchedules.clear();
    m_scopedSchedules.clear();
    m_scopedInstants.clear();
    m_schedulesWritten = true;
    m_partListing.reset();
}

void TaskStore::objectWritten(ModelObject *object, int column)
{
    if (&object->schema() == &TolvuTask::staticSchema()) {
        if (column == TolvuTask::SourceDocumentIdColumn)
            m_documentTally.reset();
        if (column == TolvuTask::SortOrderColumn || column == TolvuTask::CreatedAtColumn
            || column == TolvuTask::OwnerIdColumn || column == TolvuTask::IsDeletedColumn) {
            if (!m_hasSorted) {
                if (m_partListing)
                    m_partListing->changed = true;
                return; // the next refresh sorts everything anyway
            }
            // Past one write per task a full sort is no dearer; the list stops growing.
            if (m_written.size() > qsizetype(m_members.size())) {
                m_written.clear();
                m_hasSorted = false;
                return;
            }
            m_written.append(object->rowKey());
        }
    } else if (&object->schema() == &TaskSchedule::staticSchema()
               && (column == TaskSchedule::ScheduledDateColumn || column == TaskSchedule::UserIdColumn)) {
        m_schedulesWritten = true;
    }
}

void TaskStore::rebuildSorted(const QList<TolvuTask *> &fetched)
{
    // Sized to the tasks there are: room for growth comes with the first refresh that adds some.
    m_members.clear();
    m_members.reserve(size_t(fetched.size()));
    for (TolvuTask *task : fetched)
        m_members.push_back(sortEntry(task));
    sortFetchedMembers(fetched.isEmpty() ? 0 : fetched.constLast()->rowKey());
}

void TaskStore::sortFetchedMembers(qint64 lastRowKey)
{
    const auto byRowKey = [](const SortEntry &a, const SortEntry &b) { return a.rowKey < b.rowKey; };
    if (!std::is_sorted(m_members.begin(), m_members.end(), byRowKey))
        std::sort(m_members.begin(), m_members.end(), byRowKey);
    sortMembers();
    // Scratch space for later merges is made by the first merge that needs it: untouched, it costs no
    // memory, and at a million tasks fresh pages are most of a first sort's time.
    m_scopedTasksStale = true;
    m_lastRowKey = lastRowKey;
    m_written.clear();
    m_sortedAuthResolved = isAuthResolved();
    m_sortedUserId = currentUserId();
    m_hasSorted = true;
}

void TaskStore::sortMembers()
{
    // The order of precedes(): sort order, then newest first, then the member's place (its row key's
    // order). When the spans of the keys fit, the three are one 64-bit number, radix sorted: the first
    // sort of a million tasks at launch; otherwise they are compared.
    int leastOrder = INT_MAX, mostOrder = INT_MIN;
    qint64 oldest = LLONG_MAX, newest = LLONG_MIN;
    size_t live = 0;
    for (const SortEntry &entry : m_members) {
        if (entry.deleted)
            continue;
        ++live;
        leastOrder = std::min(leastOrder, entry.sortOrder);
        mostOrder = std::max(mostOrder, entry.sortOrder);
        oldest = std::min(oldest, entry.created);
        newest = std::max(newest, entry.created);
    }
    m_sorted.clear();
    m_sorted.reserve(live);
    if (live == 0)
        return;
    const auto bitsFor = [](quint64 span) { return 64 - std::countl_zero(span); };
    const int placeBits = bitsFor(quint64(m_members.size() - 1));
    const int ageBits = bitsFor(quint64(newest) - quint64(oldest));
    const int orderBits = bitsFor(quint64(qint64(mostOrder) - qint64(leastOrder)));
    if (placeBits + ageBits + orderBits <= 63) {
        TaskArray<quint64> keys;
        keys.reserve(live);
        for (size_t at = 0; at < m_members.size(); ++at) {
            const SortEntry &entry = m_members[at];
            if (entry.deleted)
                continue;
            const quint64 order = quint64(qint64(entry.sortOrder) - qint64(leastOrder));
            const quint64 age = quint64(newest) - quint64(entry.created); // newest first
            keys.push_back((((order << ageBits) | age) << placeBits) | at);
        }
        sortUnsignedKeys(keys);
        const quint64 placeMask = (quint64(1) << placeBits) - 1;
        for (const quint64 key : keys)
            m_sorted.push_back(quint32(key & placeMask));
        return;
    }
    // Sorted on their keys side by side rather than through the members, whose reads would lie scattered;
    // a member's place breaks ties as its row key does.
    struct Key
    {
        qint64 created;
        int sortOrder;
        quint32 at;
    };
    TaskArray<Key> keys;
    keys.reserve(live);
    for (size_t at = 0; at < m_members.size(); ++at) {
        const SortEntry &entry = m_members[at];
        if (!entry.deleted)
            keys.push_back({entry.created, entry.sortOrder, quint32(at)});
    }
    std::sort(keys.begin(), keys.end(), [](const Key &a, const Key &b) {
        if (a.sortOrder != b.sortOrder)
            return a.sortOrder < b.sortOrder;
        if (a.created != b.created)
            return a.created > b.created;
        return a.at < b.at;
    });
    for (const Key &key : keys)
        m_sorted.push_back(key.at);
}

const TaskStore::TaskArray<quint32> &TaskStore::sortedTasks(const QList<TolvuTask *> *fetched)
{
    if (!m_hasSorted) {
        // The first listing is a fetch's.
        if (fetched)
            rebuildSorted(*fetched);
        return m_sorted;
    }
    bool rescoped = false;
    if (m_sortedAuthResolved != isAuthResolved() || m_sortedUserId != currentUserId()) {
        rescoped = true;
        for (SortEntry &entry : m_members)
            entry.inScope = isInScope(entry.task);
        m_scopedTasksStale = true;
        m_sortedAuthResolved = isAuthResolved();
        m_sortedUserId = currentUserId();
    }
    // Fetched tasks are in row key order and an insert (or a re-insert) gets a row key above every
    // earlier one, so what came since the last refresh is a tail. Every task before it has been live
    // since then, in the same order, and any write to it was seen: only tasks of the tail and written
    // tasks are read again.
    // Without a fetch, the members are the live tasks as they are (none came or went since).
    const qsizetype count = fetched ? fetched->size() : qsizetype(m_members.size());
    qsizetype tail = count;
    while (fetched && tail > 0 && fetched->at(tail - 1)->rowKey() > m_lastRowKey)
        --tail;
    m_movedTasks.clear();
    if (tail == count && m_written.isEmpty() && size_t(tail) == m_members.size())
        return m_sorted; // nothing came, went or was written

    // The members before the tail, in place. Once one went, placeOf gives each earlier member's new
    // place, or none for those that went; the sorted places are old until they are passed through it.
    constexpr quint32 none = UINT32_MAX;
    std::vector<quint32> placeOf;
    size_t shownGone = 0;
    const auto went = [&](size_t old) {
        if (placeOf.empty()) {
            placeOf.resize(m_members.size());
            std::iota(placeOf.begin(), placeOf.begin() + qptrdiff(old), 0u);
        }
        placeOf[old] = none;
        if (!m_members[old].deleted)
            ++shownGone;
    };
    size_t stay = 0;
    size_t old = 0;
    for (qsizetype i = 0; fetched && i < tail; ++i) {
        const TolvuTask *task = fetched->at(i);
        while (old < m_members.size() && m_members[old].task != task)
            went(old++);
        if (old == m_members.size()) { // not an earlier task after all: nothing to lean on
            rebuildSorted(*fetched);
            return m_sorted;
        }
        if (stay != old)
            m_members[stay] = m_members[old];
        if (!placeOf.empty())
            placeOf[old] = quint32(stay);
        ++stay;
        ++old;
    }
    if (fetched) {
        while (old < m_members.size())
            went(old++);
        m_members.resize(stay);
    }
    // Written members are read again; a key that is no member's went or came back in the tail. Their
    // new keys are set once their old places are left, which are found by the old keys.
    struct Change
    {
        quint32 at;
        SortEntry entry;
    };
    std::vector<Change> changes;
    std::sort(m_written.begin(), m_written.end());
    m_written.erase(std::unique(m_written.begin(), m_written.end()), m_written.end());
    for (const qint64 key : std::as_const(m_written)) {
        const auto at = std::lower_bound(m_members.begin(), m_members.end(), key,
                                         [](const SortEntry &entry, qint64 k) { return entry.rowKey < k; });
        if (at == m_members.end() || at->rowKey != key)
            continue;
        const SortEntry entry = sortEntry(at->task);
        if (entry.sortOrder == at->sortOrder && entry.created == at->created && entry.deleted == at->deleted
            && entry.inScope == at->inScope)
            continue;
        changes.push_back({quint32(at - m_members.begin()), entry});
    }
    m_written.clear();
    std::vector<quint32> added;
    reserveWithRoom(m_members, m_members.size() + size_t(count - tail));
    for (qsizetype i = tail; i < count; ++i) {
        m_members.push_back(sortEntry(fetched->at(i)));
        if (!m_members.back().deleted)
            added.push_back(quint32(m_members.size() - 1));
    }
    if (fetched && !fetched->isEmpty())
        m_lastRowKey = std::max(m_lastRowKey, fetched->constLast()->rowKey());

    size_t leaving = shownGone;
    for (const Change &change : changes) {
        if (!m_members[change.at].deleted) {
            m_members[change.at].moved = true;
            ++leaving;
        }
        if (!change.entry.deleted)
            added.push_back(change.at);
    }
    constexpr size_t fewChanges = 32;
    const bool few = leaving + added.size() <= fewChanges;
    if (!placeOf.empty() || (!few && leaving > 0)) {
        // One pass takes each place to the member's new one and drops those that went or move.
        const bool anyMoved = leaving > shownGone;
        auto kept = m_sorted.begin();
        for (const quint32 at : m_sorted) {
            const quint32 place = placeOf.empty() ? at : placeOf[at];
            if (place == none || (anyMoved && m_members[place].moved))
                continue;
            *kept++ = place;
        }
        m_sorted.erase(kept, m_sorted.end());
    } else {
        for (const Change &change : changes) {
            if (!m_members[change.at].moved)
                continue;
            // The keys of the member and of every other are the old ones still.
            const auto at = std::lower_bound(m_sorted.begin(), m_sorted.end(), change.at,
                                             [this](quint32 a, quint32 b) { return precedesAt(a, b); });
            if (at != m_sorted.end() && *at == change.at)
                m_sorted.erase(at);
        }
    }
    // Only sort keys written, of tasks listed before and after: tasks() can move those alone.
    const bool movedOnly = few && !rescoped && placeOf.empty() && tail == count
                           && std::all_of(changes.cbegin(), changes.cend(), [this](const Change &change) {
                                  const SortEntry &was = m_members[change.at];
                                  return !was.deleted && !change.entry.deleted && was.inScope == change.entry.inScope;
                              });
    for (const Change &change : changes)
        m_members[change.at] = change.entry;
    if (leaving == 0 && added.empty())
        return m_sorted;
    m_scopedTasksStale = true;
    if (movedOnly) {
        for (const Change &change : changes) {
            if (change.entry.inScope)
                m_movedTasks.append(change.entry.task);
        }
    }

    if (added.size() > m_sorted.size()) {
        // More came than stay (the refresh after a pass from scratch): one sort of every member on its
        // keys costs less than sorting those through the members and merging.
        sortMembers();
        return m_sorted;
    }
    const auto byPlace = [this](quint32 a, quint32 b) { return precedesAt(a, b); };
    std::sort(added.begin(), added.end(), byPlace);
    if (few) {
        reserveWithRoom(m_sorted, m_sorted.size() + added.size());
        for (const quint32 at : added)
            m_sorted.insert(std::upper_bound(m_sorted.begin(), m_sorted.end(), at, byPlace), at);
        return m_sorted;
    }
    // Many changes: one merge adds.
    m_scratch.clear();
    reserveWithRoom(m_scratch, m_sorted.size() + added.size());
    std::merge(m_sorted.begin(), m_sorted.end(), added.begin(), added.end(), std::back_inserter(m_scratch), byPlace);
    m_sorted.swap(m_scratch);
    return m_sorted;
}

bool TaskStore::moveListedTasks()
{
    if (m_tasks.constData() != m_scopedTasks.constData())
        return false;
    // Out of their old places (a pass over the addresses), then each into its new one, found by the
    // keys of the tasks it passes.
    m_tasks = {};
    for (const TolvuTask *task : std::as_const(m_movedTasks)) {
        const qsizetype at = m_scopedTasks.indexOf(task);
        if (at >= 0)
            m_scopedTasks.removeAt(at);
    }
    for (TolvuTask *task : std::as_const(m_movedTasks)) {
        const SortEntry entry = sortEntry(task);
        const auto at = std::upper_bound(m_scopedTasks.begin(), m_scopedTasks.end(), entry,
                                         [this](const SortEntry &e, TolvuTask *other) {
                                             return precedes(e, sortEntry(other));
                                         });
        m_scopedTasks.insert(at, task);
    }
    m_tasks = m_scopedTasks;
    return true;
}

void TaskStore::refresh()
{
    m_partListing.reset(); // a listing in parts is this one's
    ModelContext *context = beginRefresh(QStringLiteral("TaskStore"));
    if (!context)
        return;

    // Deleted tasks are left out by sortedTasks, which reads only what changed. While no task came or
    // went since the last listing (only writes: a tick, a drop), nothing is fetched: the written
    // tasks alone are read again.
    const bool onlyWrites = m_hasSorted && m_listedRevision == context->liveRevision(TolvuTask::staticSchema());
    const auto tasks = onlyWrites ? core::Result<QList<TolvuTask *>>(QList<TolvuTask *>()) : context->fetch<TolvuTask>();
    if (!tasks) {
        logLine(QStringLiteral("❌ [TaskStore] Failed to fetch tasks: "), tasks.error());
    } else {
        const TaskArray<quint32> &sorted = sortedTasks(onlyWrites ? nullptr : &*tasks);
        // Read after the fetch, which may have read a model's rows from the store.
        m_listedRevision = context->liveRevision(TolvuTask::staticSchema());
        if (m_scopedTasksStale && !m_movedTasks.isEmpty() && moveListedTasks()) {
            m_scopedTasksStale = false;
            m_documentTally.reset();
            m_lastMoved = std::exchange(m_movedTasks, {});
            emit tasksMoved();
        }
        if (m_scopedTasksStale) {
            QList<TolvuTask *> kept;
            kept.reserve(qsizetype(sorted.size()));
            for (const quint32 at : sorted) {
                const SortEntry &entry = m_members[at];
                if (entry.inScope)
                    kept.append(entry.task);
            }
            m_scopedTasks = kept;
            m_scopedTasksStale = false;
        }
        m_movedTasks.clear();
        setTasks(m_scopedTasks);
        // One list shared, which tells moveListedTasks that tasks() is the sorted one.
        m_tasks = m_scopedTasks;
    }

    if (listSchedules(context))
        setSchedules(m_scopedSchedules);
    fetchStatuses(context);
}

bool TaskStore::refreshPart(qint64 budgetMs)
{
    using Stage = PartListing::Stage;
    ModelContext *context = modelContext();
    PartListing *listing = m_partListing.get();
    const bool sorted = listing && listing->stage >= Stage::Scoped;
    // Listed already (a refresh() between parts too), or no context to list.
    if (!context || (m_hasSorted && !sorted)) {
        refresh();
        return false;
    }
    QElapsedTimer clock;
    clock.start();
    const auto spent = [&clock, budgetMs] { return clock.elapsed() >= budgetMs; };
    if (listing && !sorted
        && (listing->changed || listing->revision != context->liveRevision(TolvuTask::staticSchema())
            || listing->authResolved != isAuthResolved() || listing->userId != currentUserId()))
        listing = nullptr; // what was read is out of date: from the start
    if (!listing) {
        auto tasks = context->fetch<TolvuTask>();
        if (!tasks) {
            refresh(); // logs the failure as it would
            return false;
        }
        m_partListing = std::make_unique<PartListing>();
        listing = m_partListing.get();
        listing->fetched = std::move(*tasks);
        // Read after the fetch, which may have read the model's rows from the store.
        listing->revision = context->liveRevision(TolvuTask::staticSchema());
        listing->authResolved = isAuthResolved();
        listing->userId = currentUserId();
        m_members.clear();
        m_members.reserve(size_t(listing->fetched.size()));
        if (spent())
            return true;
    }
    const qsizetype part = m_listingPart;
    const auto bitsFor = [](quint64 span) { return 64 - std::countl_zero(span); };
    for (;;) {
        switch (listing->stage) {
        case Stage::Members: {
            // The members and what sortMembers() reads of them.
            const qsizetype end = std::min(listing->next + part, listing->fetched.size());
            for (; listing->next < end; ++listing->next) {
                const SortEntry entry = sortEntry(listing->fetched.at(listing->next));
                if (!m_members.empty() && m_members.back().rowKey > entry.rowKey)
                    listing->byRowKey = false;
                m_members.push_back(entry);
                if (entry.deleted)
                    continue;
                ++listing->live;
                listing->leastOrder = std::min(listing->leastOrder, entry.sortOrder);
                listing->mostOrder = std::max(listing->mostOrder, entry.sortOrder);
                listing->oldest = std::min(listing->oldest, entry.created);
                listing->newest = std::max(listing->newest, entry.created);
            }
            if (end < listing->fetched.size())
                break;
            listing->next = 0;
            listing->stage = Stage::Keys;
            const qint64 lastRowKey = listing->fetched.isEmpty() ? 0 : listing->fetched.constLast()->rowKey();
            if (listing->live > 0) {
                listing->placeBits = bitsFor(quint64(m_members.size() - 1));
                listing->ageBits = bitsFor(quint64(listing->newest) - quint64(listing->oldest));
                const int orderBits = bitsFor(quint64(qint64(listing->mostOrder) - qint64(listing->leastOrder)));
                if (listing->byRowKey && listing->placeBits + listing->ageBits + orderBits <= 63) {
                    listing->keys.reserve(listing->live);
                    break;
                }
            }
            // None to sort, or keys that do not fit one number: as one refresh sorts them.
            sortFetchedMembers(lastRowKey);
            m_listedRevision = listing->revision;
            listing->fetched = {};
            listing->stage = Stage::Scoped;
            break;
        }
        case Stage::Keys: {
            // The keys of sortMembers(), a part at a time.
            const size_t end = std::min(size_t(listing->next + part), m_members.size());
            for (size_t at = size_t(listing->next); at < end; ++at) {
                const SortEntry &entry = m_members[at];
                if (entry.deleted)
                    continue;
                const quint64 order = quint64(qint64(entry.sortOrder) - qint64(listing->leastOrder));
                const quint64 age = quint64(listing->newest) - quint64(entry.created); // newest first
                listing->keys.push_back((((order << listing->ageBits) | age) << listing->placeBits) | at);
            }
            listing->next = qsizetype(end);
            if (end == m_members.size()) {
                listing->next = 0;
                listing->sort.emplace(listing->keys);
                listing->stage = Stage::Sort;
            }
            break;
        }
        case Stage::Sort:
            // A pass of the radix sort a part.
            if (listing->sort->step()) {
                listing->sort.reset();
                m_sorted.clear();
                m_sorted.reserve(listing->live);
                listing->stage = Stage::Places;
            }
            break;
        case Stage::Places: {
            const quint64 placeMask = (quint64(1) << listing->placeBits) - 1;
            const size_t end = std::min(size_t(listing->next + part), listing->keys.size());
            for (size_t at = size_t(listing->next); at < end; ++at)
                m_sorted.push_back(quint32(listing->keys[at] & placeMask));
            listing->next = qsizetype(end);
            if (end < listing->keys.size())
                break;
            listing->keys = {};
            listing->next = 0;
            // What rebuildSorted() sets beside the sorted places.
            m_scopedTasksStale = true;
            m_lastRowKey = listing->fetched.constLast()->rowKey();
            m_written.clear();
            m_sortedAuthResolved = isAuthResolved();
            m_sortedUserId = currentUserId();
            m_hasSorted = true;
            m_listedRevision = listing->revision;
            listing->fetched = {};
            listing->stage = Stage::Scoped;
            break;
        }
        case Stage::Scoped:
            // tasks() from the sorted places a part at a time, while nothing else has listed them.
            if (!m_scopedTasksStale) {
                listing->stage = Stage::Schedules;
                break;
            }
            {
                if (listing->next == 0)
                    listing->kept.reserve(qsizetype(m_sorted.size()));
                const size_t end = std::min(size_t(listing->next + part), m_sorted.size());
                for (size_t at = size_t(listing->next); at < end; ++at) {
                    const SortEntry &entry = m_members[m_sorted[at]];
                    if (entry.inScope)
                        listing->kept.append(entry.task);
                }
                listing->next = qsizetype(end);
                if (end == m_sorted.size()) {
                    m_scopedTasks = std::exchange(listing->kept, {});
                    m_scopedTasksStale = false;
                    listing->stage = Stage::Schedules;
                }
            }
            break;
        case Stage::Schedules:
            (void)listSchedules(context);
            // What changed meanwhile is listed by change.
            refresh();
            return false;
        }
        if (spent())
            return true;
    }
}

bool TaskStore::listSchedules(ModelContext *context)
{
    // The schedules as listed while none came, went, or had a date or user written, for the same user.
    if (!m_schedulesWritten && m_schedulesListedRevision == context->liveRevision(TaskSchedule::staticSchema())
        && m_schedulesAuthResolved == isAuthResolved() && m_schedulesUserId == currentUserId())
        return true;
    auto schedules = context->fetch<TaskSchedule>();
    if (!schedules) {
        logLine(QStringLiteral("❌ [TaskStore] Failed to fetch schedules: "), schedules.error());
        return false;
    }
    // A stable sort of the same schedules in the same order with the same dates gives the same order.
    QList<TaskSchedule *> &list = schedules.value();
    if (m_schedulesWritten || list != m_fetchedSchedules || m_schedulesAuthResolved != isAuthResolved()
        || m_schedulesUserId != currentUserId()) {
        m_fetchedSchedules = list;
        // By the dates' instants as numbers, read once: the first listing sorts a few hundred
        // thousand, and two dates compared cost many times two numbers.
        std::vector<std::pair<qint64, TaskSchedule *>> keyed;
        keyed.reserve(size_t(list.size()));
        for (TaskSchedule *schedule : std::as_const(list)) {
            const QDateTime &date = schedule->scheduledDate();
            keyed.emplace_back(date.isValid() ? date.toMSecsSinceEpoch() : LLONG_MIN, schedule);
        }
        std::stable_sort(keyed.begin(), keyed.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
        QList<qint64> instants;
        instants.reserve(qsizetype(keyed.size()));
        for (size_t i = 0; i < keyed.size(); ++i) {
            list[qsizetype(i)] = keyed[i].second;
            instants.append(keyed[i].first);
        }
        if (isAuthResolved()) {
            // Schedules made signed out stay listed, as ownerless tasks do, until a claim gives
            // them the user.
            const QString signedOut = TaskSchedule::signedOutUserId();
            QList<TaskSchedule *> kept;
            QList<qint64> keptInstants;
            for (qsizetype i = 0; i < list.size(); ++i) {
                const QString &user = list[i]->userId();
                if (user == signedOut || (currentUserId() && user == *currentUserId())) {
                    kept.append(list[i]);
                    keptInstants.append(instants[i]);
                }
            }
            list = kept;
            instants = keptInstants;
        }
        m_scopedSchedules = list;
        m_scopedInstants = instants;
        m_schedulesWritten = false;
        // Read after the fetch, which may have read the model's rows from the store.
        m_schedulesListedRevision = context->liveRevision(TaskSchedule::staticSchema());
        m_schedulesAuthResolved = isAuthResolved();
        m_schedulesUserId = currentUserId();
    }
    return true;
}

std::optional<TolvuTask *> TaskStore::listedTaskWithId(const QList<TolvuTask *> &list, const QUuid &id) const
{
    const ModelContext *context = modelContext();
    // The members decide the list only while none came, went or had a key, owner or deletion written,
    // and the list is the one they gave.
    if (!context || !m_hasSorted || m_scopedTasksStale || !m_written.isEmpty() || !m_movedTasks.isEmpty()
        || m_listedRevision != context->liveRevision(TolvuTask::staticSchema())
        || m_sortedAuthResolved != isAuthResolved() || m_sortedUserId != currentUserId()
        || m_tasks.constData() != m_scopedTasks.constData() || m_tasks.size() != m_scopedTasks.size()
        || list.constData() != m_tasks.constData() || list.size() != m_tasks.size())
        return std::nullopt;
    const SortEntry *first = nullptr;
    for (TolvuTask *task : context->withId<TolvuTask>(id)) {
        const auto at = std::lower_bound(m_members.begin(), m_members.end(), task->rowKey(),
                                         [](const SortEntry &entry, qint64 key) { return entry.rowKey < key; });
        if (at == m_members.end() || at->task != task || at->deleted || !at->inScope)
            continue;
        if (!first || precedes(*at, *first))
            first = &*at;
    }
    return first ? first->task : nullptr;
}

const QList<qint64> *TaskStore::scheduleInstantsOf(const QList<TaskSchedule *> &list) const
{
    if (m_schedulesWritten || m_scopedInstants.size() != m_scopedSchedules.size()
        || m_schedules.constData() != m_scopedSchedules.constData() || m_schedules.size() != m_scopedSchedules.size()
        || list.constData() != m_schedules.constData() || list.size() != m_schedules.size())
        return nullptr;
    return &m_scopedInstants;
}

void TaskStore::fetchStatuses(ModelContext *context)
{
    const auto statuses =
        context->fetch<StatusDefinition>({}, [](const StatusDefinition *a, const StatusDefinition *b) {
            return a->sortOrder() < b->sortOrder();
        });
    if (!statuses)
        logLine(QStringLiteral("❌ [TaskStore] Failed to fetch statuses: "), statuses.error());
    else
        setStatuses(*statuses);
}

void TaskStore::upsertSchedule(TaskSchedule *schedule)
{
    ModelContext *context = modelContext();
    if (!context || !schedule)
        return;
    const QString failure = QStringLiteral("❌ [TaskStore] Failed to upsert schedule: ");
    const QUuid id = schedule->id();
    const auto found = context->fetchWithId<TaskSchedule>(id);
    if (!found) {
        logLine(failure, found.error());
        return;
    }
    if (!found->isEmpty()) {
        TaskSchedule *row = found->first();
        if (row != schedule) {
            row->setTaskId(schedule->taskId());
            row->setUserId(schedule->userId());
            row->setScheduledDate(schedule->scheduledDate());
            row->setDuration(schedule->duration());
            row->setCalendarEventId(schedule->calendarEventId());
        }
    } else {
        context->insert(schedule);
    }
    // Every planner follows the store's refreshes, so the one that did not make the change sees it too.
    if (const auto saved = context->save(); !saved)
        logLine(failure, saved.error());
    else
        refresh();
}

void TaskStore::removeSchedule(const QUuid &id)
{
    ModelContext *context = modelContext();
    if (!context)
        return;
    const QString failure = QStringLiteral("❌ [TaskStore] Failed to remove schedule: ");
    const auto found = context->fetchWithId<TaskSchedule>(id);
    if (!found) {
        logLine(failure, found.error());
        return;
    }
    if (found->isEmpty())
        return;
    context->remove(found->first());
    if (const auto saved = context->save(); !saved)
        logLine(failure, saved.error());
    else
        refresh();
}

void TaskStore::ensureDefaultStatuses()
{
    ModelContext *context = modelContext();
    if (!context)
        return;
    const auto count = context->count<StatusDefinition>();
    // A failed count reads as an empty table; deduplicateStatuses folds any repeat afterwards.
    if (count && *count != 0)
        return;
    core::Log::write(QStringLiteral("📦 [TaskStore] No statuses found — inserting defaults"));
    for (const StatusDefinition *entry : StatusDefinition::defaultStatuses())
        context->insert(newStatus(entry->label(), entry->color(), entry->icon(), entry->sortOrder(),
                                  entry->isCompleted()));
    if (const auto saved = context->save(); !saved)
        logLine(QStringLiteral("❌ [TaskStore] Failed to insert default statuses: "), saved.error());
}

void TaskStore::migrateLegacyStatuses()
{
    ModelContext *context = modelContext();
    if (!context)
        return;
    const QString failure = QStringLiteral("❌ [TaskStore] Failed to migrate task statuses: ");
    // Only the few concerned are listed, not every task.
    const auto fetched = context->fetch<TolvuTask>(
        [](const TolvuTask *t) { return !t->isDeleted() && isLegacyTodo(t->status()); });
    if (!fetched) {
        logLine(failure, fetched.error());
        return;
    }
    const QList<TolvuTask *> &legacy = *fetched;
    if (legacy.isEmpty())
        return;
    core::Log::write(QStringLiteral("🔄 [TaskStore] Migrating %1 task(s) with old todo status → 'To Do'")
                         .arg(legacy.size()));
    for (TolvuTask *task : legacy) {
        task->setStatus(QStringLiteral("To Do"));
        task->setUpdatedAt(core::Clock::currentTime());
    }
    if (const auto saved = context->save(); !saved)
        logLine(failure, saved.error());
}

void TaskStore::deduplicateStatuses()
{
    ModelContext *context = modelContext();
    if (!context)
        return;
    const QString failure = QStringLiteral("❌ [TaskStore] Failed to deduplicate statuses: ");
    const auto statuses =
        context->fetch<StatusDefinition>({}, [](const StatusDefinition *a, const StatusDefinition *b) {
            return a->sortOrder() < b->sortOrder();
        });
    if (!statuses) {
        logLine(failure, statuses.error());
        return;
    }
    QSet<QString> seen;
    QList<StatusDefinition *> duplicates;
    for (StatusDefinition *status : *statuses) {
        const QString key = statusKey(status);
        if (seen.contains(key))
            duplicates.append(status);
        else
            seen.insert(key);
    }
    if (duplicates.isEmpty())
        return;
    core::Log::write(QStringLiteral("🧹 [TaskStore] Removing %1 duplicate status(es) at startup")
                         .arg(duplicates.size()));
    for (StatusDefinition *status : duplicates)
        context->remove(status);
    if (const auto saved = context->save(); !saved)
        logLine(failure, saved.error());
}

void TaskStore::deduplicateTasks()
{
    ModelContext *context = modelContext();
    if (!context)
        return;
    const QString failure = QStringLiteral("❌ [TaskStore] Failed to deduplicate tasks: ");
    // Reads the tasks when they are not read yet; the id index then names the ids held more than once.
    if (const auto read = context->fetchWithId<TolvuTask>(QUuid()); !read) {
        logLine(failure, read.error());
        return;
    }
    qsizetype deleted = 0;
    for (const QUuid &id : context->sharedValues<TolvuTask>(0)) {
        QList<TolvuTask *> group = context->withId<TolvuTask>(id);
        if (group.size() < 2)
            continue;
        // A live row wins over a soft-deleted one (a stand-alone task has no card to revive it); then the
        // oldest.
        std::stable_sort(group.begin(), group.end(), [](const TolvuTask *a, const TolvuTask *b) {
            if (a->isDeleted() != b->isDeleted())
                return !a->isDeleted();
            return a->createdAt() < b->createdAt();
        });
        for (qsizetype i = 1; i < group.size(); ++i)
            context->remove(group[i]);
        deleted += group.size() - 1;
    }
    if (deleted == 0)
        return;
    if (const auto saved = context->save(); !saved) {
        logLine(failure, saved.error());
        return;
    }
    core::Log::write(QStringLiteral("🧹 [TaskStore] Removed %1 duplicate task(s) at startup").arg(deleted));
}

void TaskStore::updateStatus(StatusDefinition *status, const QString &label, const QString &color,
                             const std::optional<QString> &icon, StatusCompletion completion)
{
    ModelContext *context = modelContext();
    if (!context || !status)
        return;
    const QString failure = QStringLiteral("❌ [TaskStore] Failed to update status definition: ");
    const QString oldLabel = status->label();

    // The affected tasks are fetched before anything is written, so a failed fetch changes nothing.
    QList<TolvuTask *> renamed;
    if (label != oldLabel) {
        const auto tasks = context->fetch<TolvuTask>([](const TolvuTask *t) { return !t->isDeleted(); });
        if (!tasks) {
            logLine(failure, tasks.error());
            return;
        }
        for (TolvuTask *task : *tasks) {
            if (task->status() == oldLabel)
                renamed.append(task);
        }
    }

    status->setLabel(label);
    status->setColor(color);
    status->setIcon(icon);
    status->setIsCompleted(completion == StatusCompletion::Completed);
    status->setUpdatedAt(core::Clock::currentTime());

    if (!renamed.isEmpty()) {
        core::Log::write(QStringLiteral("🔄 [TaskStore] Renaming status '%1' → '%2' on %3 task(s)")
                             .arg(oldLabel, label, QString::number(renamed.size())));
        for (TolvuTask *task : renamed) {
            task->setStatus(label);
            task->setUpdatedAt(core::Clock::currentTime());
        }
        for (TolvuTask *task : renamed) {
            if (auto *service = registry())
                service->updateTask(task);
        }
    }

    if (const auto saved = context->save(); !saved)
        logLine(failure, saved.error());
    else
        refresh();

    if (auto *service = registry())
        service->updateStatusDefinition(status);
}

void TaskStore::reorderStatuses(const QList<StatusDefinition *> &statuses)
{
    ModelContext *context = modelContext();
    if (!context)
        return;
    const QDateTime now = core::Clock::currentTime();
    for (qsizetype i = 0; i < statuses.size(); ++i) {
        statuses[i]->setSortOrder(int(i));
        statuses[i]->setUpdatedAt(now);
    }
    if (const auto saved = context->save(); !saved)
        logLine(QStringLiteral("❌ [TaskStore] Failed to reorder statuses: "), saved.error());
    else
        refresh();
    for (StatusDefinition *status : statuses) {
        if (auto *service = registry())
            service->updateStatusDefinition(status);
    }
}

std::optional<QString> TaskStore::deleteStatus(StatusDefinition *status)
{
    ModelContext *context = modelContext();
    if (!context)
        return QStringLiteral("No model context");
    if (!status)
        return std::nullopt;
    qsizetype inUse = 0;
    for (const TolvuTask *task : m_tasks) {
        if (task->status() == status->label())
            ++inUse;
    }
    if (inUse != 0) {
        return QStringLiteral("Cannot delete \"%1\" — %2 task(s) still use this status. Reassign them first.")
            .arg(status->label(), QString::number(inUse));
    }
    const QUuid id = status->id();
    context->remove(status);
    if (const auto saved = context->save(); !saved)
        logLine(QStringLiteral("❌ [TaskStore] Failed to delete status: "), saved.error());
    else
        refresh();
    if (auto *service = registry())
        service->deleteStatusDefinition(id);
    return std::nullopt;
}

void TaskStore::addStatus(const QString &label, const QString &color, const std::optional<QString> &icon,
                          StatusCompletion completion)
{
    ModelContext *context = modelContext();
    if (!context)
        return;
    int sortOrder = 0;
    if (!m_statuses.isEmpty()) {
        int highest = m_statuses.first()->sortOrder();
        for (const StatusDefinition *status : m_statuses)
            highest = std::max(highest, status->sortOrder());
        sortOrder = highest + 1;
    }
    StatusDefinition *status =
        newStatus(label, color, icon, sortOrder, completion == StatusCompletion::Completed);
    context->insert(status);
    if (const auto saved = context->save(); !saved)
        logLine(QStringLiteral("❌ [TaskStore] Failed to add status: "), saved.error());
    else
        refresh();
    if (auto *service = registry())
        service->createStatusDefinition(status);
}

void TaskStore::resetStatuses()
{
    ModelContext *context = modelContext();
    if (!context)
        return;
    QList<StatusDefinition *> global;
    for (StatusDefinition *status : m_statuses) {
        if (!status->workspaceId())
            global.append(status);
    }
    for (StatusDefinition *status : global) {
        const QUuid id = status->id();
        context->remove(status);
        if (auto *service = registry())
            service->deleteStatusDefinition(id);
    }
    for (const StatusDefinition *entry : StatusDefinition::defaultStatuses()) {
        StatusDefinition *status = newStatus(entry->label(), entry->color(), entry->icon(),
                                             entry->sortOrder(), entry->isCompleted());
        context->insert(status);
        if (auto *service = registry())
            service->createStatusDefinition(status);
    }
    if (const auto saved = context->save(); !saved)
        logLine(QStringLiteral("❌ [TaskStore] Failed to reset statuses: "), saved.error());
    else
        refresh();
}

} // namespace tolvu::model
