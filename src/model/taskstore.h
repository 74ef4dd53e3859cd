// The observable store of tasks, planner placements and statuses, with start-up maintenance and status edits.
#pragma once

#include "modelcontext.h"
#include "objectpool.h"
#include "storescope.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QUuid>
#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

namespace tolvu::model {

class ModelContext;
class NativeRegistryServiceInterface;
class StatusDefinition;
class SyncCoordinatorInterface;
class TaskSchedule;
class TolvuTask;

// Whether tasks with a status count as done (the status's isCompleted).
enum class StatusCompletion { Open, Completed };

class TaskStore final : public StoreScope
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TaskStore)

public:
    explicit TaskStore(QObject *parent = nullptr);
    ~TaskStore() override;

    // Array setters notify only when the arrays differ element by element (object identity).
    const QList<TolvuTask *> &tasks() const { return m_tasks; }
    void setTasks(const QList<TolvuTask *> &tasks);
    const QList<TaskSchedule *> &schedules() const { return m_schedules; }
    void setSchedules(const QList<TaskSchedule *> &schedules);
    const QList<StatusDefinition *> &statuses() const { return m_statuses; }
    void setStatuses(const QList<StatusDefinition *> &statuses);

    // Weak in spirit: the shell guarantees the coordinator outlives its use here.
    SyncCoordinatorInterface *syncCoordinator() const { return m_syncCoordinator; }
    void setSyncCoordinator(SyncCoordinatorInterface *coordinator);

    // Tasks without a source document, in the order of tasks(); follows tasksChanged.
    QList<TolvuTask *> standaloneTasks() const;
    // The tasks of tasks() per source document, counted at the first ask after the list changed or a
    // task's document was written, and kept until then.
    struct DocumentTally
    {
        QHash<QUuid, int> countOf;
        QList<QUuid> documents; // in the order of their first task in the list
        int standalone = 0;
    };
    const DocumentTally &documentTally() const;
    // Counts the tally of a list of tasks.
    static DocumentTally tallyOf(const QList<TolvuTask *> &tasks);
    static bool taskMatchesId(const TolvuTask *task, const QUuid &id);
    static bool taskMatchesDocument(const TolvuTask *task, const QUuid &documentId);
    // The first task of `list` with the id, found through the model's id index, when `list` is tasks()
    // as this store listed it and nothing that decides its members was written since (a null task: none
    // has it); none when that cannot be told so, and the caller looks through the list.
    std::optional<TolvuTask *> listedTaskWithId(const QList<TolvuTask *> &list, const QUuid &id) const;
    // The instants of `list`'s scheduled dates in milliseconds since 1970, in its order and ascending
    // (invalid dates first, as the oldest), when `list` is schedules() as this store sorted it and no
    // schedule's date was written since; null otherwise.
    const QList<qint64> *scheduleInstantsOf(const QList<TaskSchedule *> &list) const;
    // The tasks the last tasksMoved moved.
    const QList<TolvuTask *> &movedTasks() const { return m_lastMoved; }

    void refresh() override;
    // The first listing a part at a time, ending in the lists refresh() gives: each call takes about
    // budgetMs (at least one part); true while there is more. A task that came or went, a sort key
    // written or another user before the tasks are sorted starts it over; once they are listed, a call
    // is a refresh().
    bool refreshPart(qint64 budgetMs);
    // Tasks a part of refreshPart() reads (4,096).
    void setListingPart(qsizetype tasks) { m_listingPart = std::max<qsizetype>(tasks, 1); }

    // A detached schedule that is not inserted (a stored row had its id, or a failure) stays the caller's.
    // Both refresh the store once the change is saved.
    void upsertSchedule(TaskSchedule *schedule);
    void removeSchedule(const QUuid &id);

    // Start-up maintenance, run in this order before the first refresh.
    void ensureDefaultStatuses();
    void migrateLegacyStatuses();
    void deduplicateStatuses();
    void deduplicateTasks();

    // Status operations of the status settings; each saves, refreshes on success and tells the registry.
    void updateStatus(StatusDefinition *status, const QString &label, const QString &color,
                      const std::optional<QString> &icon, StatusCompletion completion);
    void reorderStatuses(const QList<StatusDefinition *> &statuses);
    // None when deleted; otherwise the message that explains the refusal.
    std::optional<QString> deleteStatus(StatusDefinition *status);
    void addStatus(const QString &label, const QString &color, const std::optional<QString> &icon,
                   StatusCompletion completion);
    void resetStatuses();

signals:
    void tasksChanged();
    // tasks() holds the same tasks, a few of them (movedTasks()) moved to their new places as their
    // sort keys were written; sent instead of tasksChanged.
    void tasksMoved();
    void schedulesChanged();
    void statusesChanged();
    void syncCoordinatorChanged();

private:
    // A task's place in tasks(): sort order, then newest first, then fetch order (row key), which makes
    // the order total.
    struct SortEntry
    {
        qint64 created = 0; // invalid dates sort as the oldest
        qint64 rowKey = 0;
        TolvuTask *task = nullptr;
        int sortOrder = 0;
        bool inScope = true; // shown to the current user
        bool deleted = false;
        bool moved = false; // while the sorted list is brought up to date: its place there is left
    };
    SortEntry sortEntry(TolvuTask *task) const;
    bool isInScope(const TolvuTask *task) const;
    static bool precedes(const SortEntry &a, const SortEntry &b);
    // precedes() of the members at these places.
    bool precedesAt(quint32 a, quint32 b) const { return precedes(m_members[a], m_members[b]); }

    // Read afresh for every push; none while the coordinator or its client is absent.
    NativeRegistryServiceInterface *registry() const;
    // Arrays sized to every task, in large blocks (see LargeAllocator).
    template <typename T>
    using TaskArray = std::vector<T, LargeAllocator<T>>;
    // The places among the members of the fetched tasks (every live one, in row key order) that are not
    // deleted, sorted; the previous order is updated for the tasks that came, went or had their keys
    // written since, not sorted again.
    // Without `fetched`, the live tasks are the members of the last refresh (none came or went).
    const TaskArray<quint32> &sortedTasks(const QList<TolvuTask *> *fetched);
    void rebuildSorted(const QList<TolvuTask *> &fetched);
    // The members made of a fetch whose last row key is given: ordered by row key, then sorted.
    void sortFetchedMembers(qint64 lastRowKey);
    // The schedules sorted and scoped into m_scopedSchedules unless they are listed already; false
    // (logged) when the fetch failed.
    bool listSchedules(ModelContext *context);
    // m_sorted made afresh from the members.
    void sortMembers();
    void modelContextWillChange(ModelContext *context) override;
    bool follows(const ModelSchema &schema) const override;
    bool movesRows(const ModelObject *object, int column) const override;
    void objectWritten(ModelObject *object, int column);
    void forgetSorted();
    void fetchStatuses(ModelContext *context);

    QList<TolvuTask *> m_tasks;
    mutable std::optional<DocumentTally> m_documentTally;
    QList<TaskSchedule *> m_schedules;
    QList<StatusDefinition *> m_statuses;
    QMetaObject::Connection m_writtenConnection;
    SyncCoordinatorInterface *m_syncCoordinator = nullptr;

    // Every live task of the last refresh in row key order, and the places among them of those not
    // deleted in tasks() order (before the user scope); the highest row key then.
    TaskArray<SortEntry> m_members;
    TaskArray<quint32> m_sorted;
    TaskArray<quint32> m_scratch;
    qint64 m_lastRowKey = 0;
    bool m_hasSorted = false;
    // The context's revision of the live tasks when they were last fetched.
    std::optional<quint64> m_listedRevision;
    // The user scope the entries were checked against.
    bool m_sortedAuthResolved = false;
    std::optional<QString> m_sortedUserId;
    // Row keys of tasks whose sort keys, owner or deleted state were written since that refresh.
    QList<qint64> m_written;
    // tasks() as the sorted entries give it; rebuilt only when they changed.
    QList<TolvuTask *> m_scopedTasks;
    bool m_scopedTasksStale = true;
    // The tasks whose sort keys alone changed since the last refresh, when none came, went or left the
    // scope: tasks() then moves them alone.
    QList<TolvuTask *> m_movedTasks;
    QList<TolvuTask *> m_lastMoved;
    // Moves m_movedTasks to their new places in tasks(); false when tasks() is not the sorted list.
    bool moveListedTasks();
    // The schedules of the last refresh as fetched and as sorted and scoped; reused while none came,
    // went, moved or changed user, and the user scope is the same.
    QList<TaskSchedule *> m_fetchedSchedules;
    QList<TaskSchedule *> m_scopedSchedules;
    // The instants of m_scopedSchedules' dates as they were sorted (LLONG_MIN: invalid).
    QList<qint64> m_scopedInstants;
    bool m_schedulesWritten = true;
    std::optional<quint64> m_schedulesListedRevision; // the context's revision of the live schedules then
    bool m_schedulesAuthResolved = false;
    std::optional<QString> m_schedulesUserId;

    // The first listing of refreshPart() under way.
    struct PartListing;
    std::unique_ptr<PartListing> m_partListing;
    qsizetype m_listingPart = 4096;
};

} // namespace tolvu::model
