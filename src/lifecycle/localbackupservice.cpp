#include "localbackupservice.h"

#include "backupworkerrun.h"
#include "backupwriterthread.h"

#include <core/clock.h>
#include <core/executor.h>
#include <core/filereplace.h>
#include <core/log.h>
#include <core/observable.h>
#include <core/paths.h>
#include <core/settings.h>
#include <core/uuid.h>
#include <lifecycle/taskreconciler.h>
#include <model/document.h>
#include <model/modelcontext.h>
#include <model/statusdefinition.h>
#include <model/synccoordinatorinterface.h>
#include <model/taskschedule.h>
#include <model/tolvutask.h>
#include <model/workspace.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QSaveFile>
#include <QSet>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <sys/stat.h>
#include <unistd.h>
#include <functional>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

namespace tolvu::lifecycle {

// Named rather than in the file's anonymous namespace: the service's own types hold them.
namespace restoring {

// Which records of a file a restore writes and where it puts them; decided before anything is written.
struct RestorePlan
{
    // Index of the record in its list and its id, in file order.
    QList<std::pair<qsizetype, QUuid>> workspaces;
    QList<std::pair<qsizetype, QUuid>> documents;
    QList<std::pair<qsizetype, QUuid>> statuses;
    QList<std::pair<qsizetype, QUuid>> tasks;
    QList<std::pair<qsizetype, QUuid>> schedules;
    // Per restored workspace with a parent id: its parent, none for the top level.
    QHash<QUuid, std::optional<QUuid>> parentOf;
    // Per restored document: its workspace, none for none.
    QHash<QUuid, std::optional<QUuid>> workspaceOf;
    RestoreSummary summary;
};

// The plan of a file's records alone, before the store is asked: ids parsed, duplicates and references
// within the file settled. A task whose document, or a placement whose task, the file does not settle is
// kept open, with an empty note in its place, for resolvedPlan(). Any thread.
struct FilePlan
{
    RestorePlan plan;
    struct Open
    {
        qsizetype entry; // in plan.tasks or plan.schedules
        qsizetype note;  // in plan.summary.notes
        QUuid target;    // the document or the task it points at
    };
    QList<Open> openTasks;
    QList<Open> openSchedules;
    // Placements whose task is among the file's tasks with an open document: kept as that task is.
    QList<Open> schedulesOfOpenTasks;
};

} // namespace restoring

using restoring::FilePlan;
using restoring::RestorePlan;

namespace {

const QString kLastBackupDateKey = QStringLiteral("lastBackupDate");

// Only a plain file name may name a backup; anything with a path part could leave the folder.
bool isPlainFileName(const QString &name)
{
    return !name.isEmpty() && name != u"." && name != u".." && !name.contains(u'/') && !name.contains(u'\\');
}

// Whether applying the planned parent links would put a workspace under itself. The links are
// judged together with the parents that stay as they are in the store.
bool wouldFormCycle(const QHash<QUuid, std::optional<QUuid>> &parentOf, model::ModelContext &context)
{
    // A key is the existing workspace, or a placeholder for one the restore would create.
    std::map<QUuid, char> placeholders;
    QSet<const void *> placeholderKeys;
    const auto keyOf = [&](const QUuid &id) -> const void * {
        if (model::Workspace *existing = context.firstWithId<model::Workspace>(id))
            return existing;
        const void *key = &placeholders[id];
        placeholderKeys.insert(key);
        return key;
    };
    QHash<const void *, const void *> newParent;
    for (auto it = parentOf.cbegin(); it != parentOf.cend(); ++it)
        newParent.insert(keyOf(it.key()), it.value() ? keyOf(*it.value()) : nullptr);
    const auto parentOfKey = [&](const void *key) -> const void * {
        if (const auto it = newParent.constFind(key); it != newParent.cend())
            return it.value();
        if (placeholderKeys.contains(key))
            return nullptr;
        return static_cast<const model::Workspace *>(key)->parentWorkspace();
    };
    for (auto it = newParent.cbegin(); it != newParent.cend(); ++it) {
        QSet<const void *> seen;
        for (const void *step = it.value(); step; step = parentOfKey(step)) {
            if (step == it.key())
                return true;
            if (seen.contains(step))
                break; // a loop that does not pass through this workspace was there before
            seen.insert(step);
        }
    }
    return false;
}

std::optional<QUuid> parsedReference(const std::optional<QString> &text)
{
    return text ? core::parseUuid(*text) : std::nullopt;
}

// How a note names a record: its kind, its name as the user knows it and its id as written.
QString recordName(const QString &kind, const std::optional<QString> &name, const QString &id)
{
    QString shownId = id.isEmpty() ? QStringLiteral("no id") : id;
    if (shownId.size() > 40)
        shownId = shownId.left(40) + u'…';
    if (!name)
        return kind + QStringLiteral(" (") + shownId + u')';
    QString shownName = name->trimmed().isEmpty() ? QStringLiteral("Untitled") : name->trimmed();
    if (shownName.size() > 60)
        shownName = shownName.left(60) + u'…';
    return kind + QStringLiteral(" \"") + shownName + QStringLiteral("\" (") + shownId + u')';
}

QString statusKey(const QString &label, const std::optional<QUuid> &workspaceId)
{
    return label + QStringLiteral("||") + (workspaceId ? core::uuidText(*workspaceId) : QStringLiteral("nil"));
}


// Keeps the first record of each id; an id that is not a UUID, or one already kept, is noted and skipped.
template <typename Record, typename Name>
QList<std::pair<qsizetype, QUuid>> keptRecords(const QList<Record> &records, const QString &kind, Name name,
                                               QStringList &notes)
{
    QList<std::pair<qsizetype, QUuid>> kept;
    kept.reserve(records.size());
    QSet<QUuid> seen;
    seen.reserve(records.size());
    for (qsizetype i = 0; i < records.size(); ++i) {
        const Record &record = records.at(i);
        const std::optional<QUuid> id = core::parseUuid(record.id);
        if (!id) {
            notes.append(QStringLiteral("Skipped ") + recordName(kind, name(record), record.id)
                         + QStringLiteral(": invalid id"));
        } else if (seen.contains(*id)) {
            notes.append(QStringLiteral("Skipped ") + recordName(kind, name(record), record.id)
                         + QStringLiteral(": duplicate id, the first record with it is restored"));
        } else {
            seen.insert(*id);
            kept.append({i, *id});
        }
    }
    return kept;
}


FilePlan planFile(const BackupData &data)
{
    FilePlan file;
    RestorePlan &plan = file.plan;
    QStringList &notes = plan.summary.notes;
    plan.workspaces = keptRecords(data.workspaces, QStringLiteral("workspace"),
                                  [](const BackupWorkspace &w) { return std::optional<QString>(w.name); }, notes);
    QSet<QUuid> workspaceIds;
    for (const auto &[index, id] : std::as_const(plan.workspaces))
        workspaceIds.insert(id);
    for (const auto &[index, id] : std::as_const(plan.workspaces)) {
        const BackupWorkspace &record = data.workspaces.at(index);
        if (!record.parentId)
            continue; // the stored parent stays
        const std::optional<QUuid> parent = core::parseUuid(*record.parentId);
        if (parent && workspaceIds.contains(*parent)) {
            plan.parentOf.insert(id, parent);
        } else {
            plan.parentOf.insert(id, std::nullopt);
            notes.append(recordName(QStringLiteral("Workspace"), record.name, record.id)
                         + QStringLiteral(": its parent is not in the backup, put at the top level"));
        }
    }

    plan.documents = keptRecords(data.documents, QStringLiteral("document"),
                                 [](const BackupDocument &d) { return std::optional<QString>(d.title); }, notes);
    for (const auto &[index, id] : std::as_const(plan.documents)) {
        const BackupDocument &record = data.documents.at(index);
        const std::optional<QUuid> workspace = parsedReference(record.workspaceId);
        if (workspace && workspaceIds.contains(*workspace)) {
            plan.workspaceOf.insert(id, workspace);
        } else {
            plan.workspaceOf.insert(id, std::nullopt);
            if (record.workspaceId) {
                notes.append(recordName(QStringLiteral("Document"), record.title, record.id)
                             + QStringLiteral(": its workspace is not in the backup, restored outside any workspace"));
            }
        }
    }
    plan.summary.documents = int(plan.documents.size());
    plan.summary.workspaces = int(plan.workspaces.size());

    if (data.statusDefinitions) {
        const auto kept = keptRecords(*data.statusDefinitions, QStringLiteral("status"),
                                      [](const BackupStatus &s) { return std::optional<QString>(s.label); }, notes);
        QSet<QString> keys;
        for (const auto &entry : kept) {
            const BackupStatus &record = data.statusDefinitions->at(entry.first);
            const QString key = statusKey(record.label, parsedReference(record.workspaceId));
            if (keys.contains(key)) {
                notes.append(QStringLiteral("Skipped ") + recordName(QStringLiteral("status"), record.label, record.id)
                             + QStringLiteral(": duplicate label, the first status with it is restored"));
                continue;
            }
            keys.insert(key);
            plan.statuses.append(entry);
        }
        plan.summary.statuses = int(plan.statuses.size());
    }
    QSet<QUuid> documentIds;
    for (const auto &[index, id] : std::as_const(plan.documents))
        documentIds.insert(id);
    QSet<QUuid> taskIds;     // settled
    QSet<QUuid> openTaskIds; // kept while their document is in the store
    if (data.tasks) {
        const auto kept = keptRecords(*data.tasks, QStringLiteral("task"),
                                      [](const BackupTask &t) { return std::optional<QString>(t.title); }, notes);
        for (const auto &entry : kept) {
            const BackupTask &record = data.tasks->at(entry.first);
            if (record.sourceDocumentId) {
                const std::optional<QUuid> document = core::parseUuid(*record.sourceDocumentId);
                if (!document) {
                    notes.append(QStringLiteral("Skipped ") + recordName(QStringLiteral("task"), record.title, record.id)
                                 + QStringLiteral(": invalid document id"));
                    continue;
                }
                if (!documentIds.contains(*document)) {
                    file.openTasks.append({plan.tasks.size(), notes.size(), *document});
                    notes.append(QString());
                    openTaskIds.insert(entry.second);
                    plan.tasks.append(entry);
                    continue;
                }
            }
            taskIds.insert(entry.second);
            plan.tasks.append(entry);
        }
        plan.summary.tasks = int(plan.tasks.size());
    }
    if (data.taskSchedules) {
        const auto kept = keptRecords(*data.taskSchedules, QStringLiteral("planner placement"),
                                      [](const BackupSchedule &) { return std::optional<QString>(); }, notes);
        for (const auto &entry : kept) {
            const BackupSchedule &record = data.taskSchedules->at(entry.first);
            const std::optional<QUuid> task = core::parseUuid(record.taskId);
            if (!task) {
                notes.append(QStringLiteral("Skipped ")
                             + recordName(QStringLiteral("planner placement"), std::nullopt, record.id)
                             + QStringLiteral(": invalid task id"));
                continue;
            }
            if (!taskIds.contains(*task)) {
                const FilePlan::Open open{plan.schedules.size(), notes.size(), *task};
                (openTaskIds.contains(*task) ? file.schedulesOfOpenTasks : file.openSchedules).append(open);
                notes.append(QString());
            }
            plan.schedules.append(entry);
        }
        plan.summary.schedules = int(plan.schedules.size());
    }
    return file;
}

// A task or placement must point at something the restore leaves in the store: its document (when it
// has one) or its task, in the file or in the store already. Other records are noted and skipped. Asks
// the store only about what the file left open.
RestorePlan resolvedPlan(const FilePlan &file, const BackupData &data, model::ModelContext &context)
{
    RestorePlan plan = file.plan;
    if (file.openTasks.isEmpty() && file.openSchedules.isEmpty() && file.schedulesOfOpenTasks.isEmpty())
        return plan;
    QStringList &notes = plan.summary.notes;
    QList<bool> noteGoes(notes.size(), false);
    QList<bool> taskGoes(plan.tasks.size(), false);
    QSet<QUuid> skippedTasks;
    for (const FilePlan::Open &open : file.openTasks) {
        if (context.firstWithId<model::Document>(open.target)) {
            noteGoes[open.note] = true;
            continue;
        }
        const auto &[index, id] = plan.tasks.at(open.entry);
        const BackupTask &record = data.tasks->at(index);
        notes[open.note] = QStringLiteral("Skipped ") + recordName(QStringLiteral("task"), record.title, record.id)
                           + QStringLiteral(": its document is in neither the backup nor the store");
        taskGoes[open.entry] = true;
        skippedTasks.insert(id);
    }
    QList<bool> scheduleGoes(plan.schedules.size(), false);
    const auto resolveSchedule = [&](const FilePlan::Open &open, bool inFile) {
        if (inFile || context.firstWithId<model::TolvuTask>(open.target)) {
            noteGoes[open.note] = true;
            return;
        }
        const BackupSchedule &record = data.taskSchedules->at(plan.schedules.at(open.entry).first);
        notes[open.note] = QStringLiteral("Skipped ")
                           + recordName(QStringLiteral("planner placement"), std::nullopt, record.id)
                           + QStringLiteral(": its task is in neither the backup nor the store");
        scheduleGoes[open.entry] = true;
    };
    for (const FilePlan::Open &open : file.openSchedules)
        resolveSchedule(open, false);
    for (const FilePlan::Open &open : file.schedulesOfOpenTasks)
        resolveSchedule(open, !skippedTasks.contains(open.target));
    const auto dropMarked = [](auto &list, const QList<bool> &goes) {
        qsizetype kept = 0;
        for (qsizetype at = 0; at < list.size(); ++at) {
            if (goes.at(at))
                continue;
            if (kept != at)
                list[kept] = std::move(list[at]);
            ++kept;
        }
        list.resize(kept);
    };
    dropMarked(notes, noteGoes);
    dropMarked(plan.tasks, taskGoes);
    dropMarked(plan.schedules, scheduleGoes);
    if (data.tasks)
        plan.summary.tasks = int(plan.tasks.size());
    if (data.taskSchedules)
        plan.summary.schedules = int(plan.schedules.size());
    return plan;
}

RestorePlan planRestore(const BackupData &data, model::ModelContext &context)
{
    return resolvedPlan(planFile(data), data, context);
}

// Reads and decodes a backup file whole; any thread.
core::Result<BackupData> readBackupFile(const QString &path, const QString &fileName)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return core::Result<BackupData>::failure(QStringLiteral("Could not read backup file ") + fileName
                                                 + QStringLiteral(": ") + file.errorString());
    }
    return BackupData::decodeFile(file);
}

// The writes a restore makes to the library in memory, kept so that they can be taken back: when its
// save fails, the library and its lists are again as they were before the restore began, but for what
// others wrote meanwhile (between two slices), which stays as they wrote it and pending.
class RestoreJournal final
{
public:
    explicit RestoreJournal(model::ModelContext &context) : m_context(context), m_marks(context.writtenMarks())
    {
        // A write outside the restore's own slices is someone else's: its mark survives an undo.
        QObject::connect(&context, &model::ModelContext::objectWritten, &m_watch,
                         [this](model::ModelObject *object, int column) {
                             if (!m_writing && column >= 0 && column < 32)
                                 m_othersWrote[object] |= 1u << column;
                         });
    }
    Q_DISABLE_COPY_MOVE(RestoreJournal)

    // While one is alive, the writes are the restore's own.
    struct Writing
    {
        explicit Writing(RestoreJournal &journal) : m_journal(journal) { m_journal.m_writing = true; }
        ~Writing() { m_journal.m_writing = false; }
        Q_DISABLE_COPY_MOVE(Writing)
        RestoreJournal &m_journal;
    };

    // Inserts an object the restore made.
    void insert(model::ModelObject *object)
    {
        m_context.insert(object);
        m_made.append(object);
        m_madeSet.insert(object);
    }
    // Sets a member only where the file holds another value: restoring onto a library that has not
    // changed since the backup then rewrites no rows. True when it set the member.
    template <typename Object, typename Get, typename Set, typename Value>
    bool update(Object *object, Get get, Set set, const Value &value)
    {
        auto current = std::invoke(get, object);
        if (current == value)
            return false;
        if (!m_madeSet.contains(object)) {
            // Put back only while it still holds the restore's value: a later write by the user stays.
            m_undo.push_back([object, get, set, old = std::move(current), written = value] {
                if (!object->isRemoved() && std::invoke(get, object) == written)
                    std::invoke(set, object, old);
            });
        }
        std::invoke(set, object, value);
        return true;
    }
    // Writes back every value it changed, last first, removes what it made and takes back the marks of
    // its writes; the marks of others' writes meanwhile stay.
    void undo()
    {
        const Writing writing(*this);
        for (auto it = m_undo.rbegin(); it != m_undo.rend(); ++it)
            (*it)();
        m_undo.clear();
        QList<model::ModelObject *> made = std::exchange(m_made, {});
        made.removeIf([](const model::ModelObject *object) { return object->isRemoved(); });
        m_context.removeAll(made);
        m_madeSet.clear();
        model::ModelContext::WrittenMarks marks = m_marks;
        for (auto it = m_othersWrote.cbegin(); it != m_othersWrote.cend(); ++it) {
            model::ModelObject *object = it.key();
            const int index = object->schema().index;
            if (!object->isRemoved() && index < marks.changed.size())
                marks.changed[index][object] |= it.value();
        }
        m_context.restoreWrittenMarks(marks);
    }

private:
    model::ModelContext &m_context;
    const model::ModelContext::WrittenMarks m_marks;
    std::vector<std::function<void()>> m_undo;
    QList<model::ModelObject *> m_made;
    QSet<const void *> m_madeSet;
    QObject m_watch;
    bool m_writing = false;
    QHash<model::ModelObject *, quint32> m_othersWrote;
};

// What a restore wrote and saved.
struct AppliedRestore
{
    RestoreSummary summary;
    model::RestoredRows rows;
    QList<QUuid> replacedContent; // stored documents whose content or plain text it changed
    QList<model::Document *> withContent; // restored documents that hold content: their cards
    bool holdsTasks = false;      // the file had task arrays
    qsizetype tasks = 0;
    qsizetype statuses = 0;
    qsizetype schedules = 0;
};

const QString kCycle = QStringLiteral("the workspace parents in this backup form a cycle");

// Writes the file's records into the library a group at a time, each group into the store's held save
// at once, and commits them after the last: all of it, or, when a slice or the commit fails, nothing
// (what was written is taken back, in the store and in memory). Saves by others are held from the
// first write to the end, so that no part of the restore is stored without the rest.
class RestoreWriter final
{
public:
    using Step = std::function<void(int completed, int total)>;

    // filePlan, when given, is the file's plan made on the worker; the store is asked only about what it
    // left open.
    RestoreWriter(model::ModelContext &context, const BackupData &data, const FilePlan *filePlan, Step step)
        : m_context(context), m_alive(&context), m_data(data), m_filePlan(filePlan), m_step(std::move(step))
    {
    }
    ~RestoreWriter()
    {
        // Cut off before its save: what it wrote goes, what others wrote meanwhile is saved. Cut off
        // while its commit is being synced: the sync is finished here.
        if (m_journal && !m_ended && m_alive)
            fail();
        else if (m_waitsForDisk && m_alive && m_context.heldSaveSyncing())
            m_context.abandonHeldSave();
    }
    Q_DISABLE_COPY_MOVE(RestoreWriter)

    // Writes records until budgetMs has passed (a negative budget: all of them; 0: one small group),
    // then saves once none is left. None while records are left, else how the restore ended.
    std::optional<core::Status> step(qint64 budgetMs)
    {
        if (m_waitsForDisk)
            return stored();
        if (!m_journal) {
            m_plan = m_filePlan ? resolvedPlan(*m_filePlan, m_data, m_context) : planRestore(m_data, m_context);
            if (wouldFormCycle(m_plan.parentOf, m_context)) {
                m_ended = true;
                return core::Status::failure(BackupError::restoreFailed(kCycle).errorDescription());
            }
            m_total = int(m_plan.workspaces.size() + m_plan.documents.size() + m_plan.statuses.size()
                          + m_plan.tasks.size() + m_plan.schedules.size());
            m_now = core::Clock::currentTime();
            m_step(0, m_total);
            // In slices, the commit leaves the log's sync to a worker and the restore ends after it.
            const auto commit = budgetMs >= 0 && !m_commitSyncs ? model::ModelContext::HeldCommit::syncedAfter
                                                                : model::ModelContext::HeldCommit::synced;
            if (const core::Status begun = m_context.beginHeldSave(commit); !begun) {
                m_ended = true;
                return begun;
            }
            m_journal = std::make_unique<RestoreJournal>(m_context);
            if (budgetMs >= 0)
                return std::nullopt; // the plan was this slice
        }
        QElapsedTimer timer;
        timer.start();
        while (m_completed < m_total) {
            {
                const RestoreJournal::Writing writing(*m_journal);
                for (int group = 0; group < kGroup && m_completed < m_total; ++group)
                    writeNext();
            }
            m_step(m_completed, m_total);
            if (budgetMs < 0)
                continue; // stored at the end
            // Each group goes into the open transaction at once, so a slice costs what it wrote.
            if (const core::Status written = m_context.writeHeldSlice(); !written)
                return failed(written);
            if (m_completed < m_total && timer.elapsed() >= budgetMs)
                return std::nullopt;
        }
        return save();
    }
    int total() const { return m_total; }
    AppliedRestore &applied() { return m_applied; }
    // Committed, waiting for the store's log to reach the disk (the store's heldSaveEnded).
    bool waitsForDisk() const { return m_waitsForDisk; }
    // A commit in slices that syncs in its own turn.
    void setCommitSyncs(bool syncs) { m_commitSyncs = syncs; }

private:
    static constexpr int kGroup = 64;

    // Takes back what it wrote, in the store and in memory; what others wrote meanwhile stays pending
    // and is saved now when they asked for a save.
    void fail()
    {
        m_ended = true;
        m_context.abandonHeldSave();
        m_journal->undo();
        m_applied = {};
        if (m_context.heldSaveAsked() || m_context.saveError() == model::ModelContext::heldSaveText)
            (void)m_context.save();
    }

    core::Status failed(const core::Status &status)
    {
        fail();
        core::Log::write(QStringLiteral("❌ [Backup] Restore failed, nothing was changed: ") + status.error());
        return core::Status::failure(status.error() + QStringLiteral(" (nothing was changed)"));
    }

    std::optional<core::Status> save()
    {
        m_ended = true;
        if (const core::Status saved = m_context.endHeldSave(); !saved)
            return failed(saved);
        m_waitsForDisk = m_context.heldSaveSyncing();
        return stored();
    }

    std::optional<core::Status> stored()
    {
        if (m_waitsForDisk) {
            if (m_alive && m_context.heldSaveSyncing())
                return std::nullopt;
            m_waitsForDisk = false;
            if (!m_alive)
                return core::Status::failure(BackupError::notConfigured().errorDescription());
            if (const core::Status synced = m_context.heldSaveSynced(); !synced) {
                core::Log::write(QStringLiteral("❌ [Backup] Restore failed: ") + synced.error());
                return synced;
            }
        }
        m_applied.summary = std::move(m_plan.summary);
        m_applied.holdsTasks = m_data.tasks || m_data.statusDefinitions || m_data.taskSchedules;
        m_applied.tasks = m_plan.tasks.size();
        m_applied.statuses = m_plan.statuses.size();
        m_applied.schedules = m_plan.schedules.size();
        return core::Status();
    }

    // Writes the record at m_completed, in the order workspaces (then every parent link), documents,
    // statuses, tasks, placements.
    void writeNext()
    {
        qsizetype i = m_completed;
        if (i < m_plan.workspaces.size()) {
            writeWorkspace(m_plan.workspaces.at(i));
            if (i + 1 == m_plan.workspaces.size())
                linkParents();
        } else if ((i -= m_plan.workspaces.size()) < m_plan.documents.size()) {
            writeDocument(m_plan.documents.at(i));
        } else if ((i -= m_plan.documents.size()) < m_plan.statuses.size()) {
            writeStatus(m_plan.statuses.at(i));
        } else if ((i -= m_plan.statuses.size()) < m_plan.tasks.size()) {
            writeTask(m_plan.tasks.at(i));
        } else {
            i -= m_plan.tasks.size();
            writeSchedule(m_plan.schedules.at(i));
        }
        ++m_completed;
    }

    void writeWorkspace(const std::pair<qsizetype, QUuid> &entry)
    {
        const auto &[index, id] = entry;
        const BackupWorkspace &record = m_data.workspaces.at(index);
        model::Workspace *workspace = m_context.firstWithId<model::Workspace>(id);
        if (!workspace) {
            workspace = new model::Workspace(record.name, record.icon, record.color, nullptr);
            workspace->setId(id);
            m_journal->insert(workspace);
            m_applied.rows.inserted.insert(id);
        }
        using model::Workspace;
        RestoreJournal &journal = *m_journal;
        journal.update(workspace, &Workspace::name, &Workspace::setName, record.name);
        journal.update(workspace, &Workspace::icon, &Workspace::setIcon, record.icon);
        journal.update(workspace, &Workspace::color, &Workspace::setColor, record.color);
        journal.update(workspace, &Workspace::sortOrder, &Workspace::setSortOrder, record.sortOrder);
        journal.update(workspace, &Workspace::isExpanded, &Workspace::setIsExpanded, record.isExpanded);
        journal.update(workspace, &Workspace::createdAt, &Workspace::setCreatedAt, record.createdAt);
        journal.update(workspace, &Workspace::updatedAt, &Workspace::setUpdatedAt, record.updatedAt);
        journal.update(workspace, &Workspace::ownerId, &Workspace::setOwnerId, record.ownerId);
        journal.update(workspace, &Workspace::ownerType, &Workspace::setOwnerType, record.ownerType);
        m_workspaceOf.insert(id, workspace);
        m_applied.rows.workspaces.append(workspace);
    }

    // Every workspace exists before any parent link is set, whatever the order in the file. A record
    // without a parent id leaves the parent as it is; one whose parent is not restored goes to the top
    // level.
    void linkParents()
    {
        for (auto it = m_plan.parentOf.cbegin(); it != m_plan.parentOf.cend(); ++it) {
            model::Workspace *parent = it.value() ? m_workspaceOf.value(*it.value()) : nullptr;
            m_journal->update(m_workspaceOf.value(it.key()), &model::Workspace::parentWorkspace,
                              &model::Workspace::setParentWorkspace, parent);
        }
    }

    void writeDocument(const std::pair<qsizetype, QUuid> &entry)
    {
        const auto &[index, id] = entry;
        const BackupDocument &record = m_data.documents.at(index);
        model::Document *document = m_context.firstWithId<model::Document>(id);
        if (!document) {
            document = new model::Document(record.title, record.summary, std::nullopt, QString(), nullptr);
            document->setId(id);
            m_journal->insert(document);
            m_applied.rows.inserted.insert(id);
        } else if (document->content() != record.content || document->plainText() != record.plainText) {
            m_applied.replacedContent.append(id);
        }
        using model::Document;
        RestoreJournal &journal = *m_journal;
        journal.update(document, &Document::title, &Document::setTitle, record.title);
        journal.update(document, &Document::summary, &Document::setSummary, record.summary);
        journal.update(document, &Document::plainText, &Document::setPlainText, record.plainText);
        journal.update(document, &Document::content, &Document::setContent, record.content);
        journal.update(document, &Document::wordCount, &Document::setWordCount, record.wordCount);
        journal.update(document, &Document::tags, &Document::setTags, record.tags);
        journal.update(document, &Document::isFavorite, &Document::setIsFavorite, record.isFavorite);
        journal.update(document, &Document::isPinned, &Document::setIsPinned, record.isPinned);
        journal.update(document, &Document::isTrashed, &Document::setIsTrashed, record.isTrashed);
        journal.update(document, &Document::trashedAt, &Document::setTrashedAt, record.trashedAt);
        journal.update(document, &Document::createdAt, &Document::setCreatedAt, record.createdAt);
        journal.update(document, &Document::updatedAt, &Document::setUpdatedAt, record.updatedAt);
        journal.update(document, &Document::ownerId, &Document::setOwnerId, record.ownerId);
        journal.update(document, &Document::ownerType, &Document::setOwnerType, record.ownerType);
        const std::optional<QUuid> workspaceId = m_plan.workspaceOf.value(id);
        journal.update(document, &Document::workspace, &Document::setWorkspace,
                       workspaceId ? m_workspaceOf.value(*workspaceId) : nullptr);
        m_applied.rows.documents.append(document);
        if (record.content)
            m_applied.withContent.append(document);
    }

    // Tasks and statuses that the restore changes are stamped now, so that the restore wins over the
    // older copies elsewhere; unchanged ones keep their time.
    void writeStatus(const std::pair<qsizetype, QUuid> &entry)
    {
        if (!m_statusesRead) {
            m_statusesRead = true;
            for (model::StatusDefinition *status : m_context.all<model::StatusDefinition>()) {
                if (!m_statusWithId.contains(status->id()))
                    m_statusWithId.insert(status->id(), status);
                const QString key = statusKey(status->label(), status->workspaceId());
                if (!m_statusWithKey.contains(key))
                    m_statusWithKey.insert(key, status);
            }
        }
        const auto &[index, id] = entry;
        const BackupStatus &record = m_data.statusDefinitions->at(index);
        const std::optional<QUuid> workspaceId = parsedReference(record.workspaceId);
        const QString key = statusKey(record.label, workspaceId);
        // A status of the same label stands for this one: two would split the tasks' columns.
        model::StatusDefinition *status = m_statusWithId.value(id, m_statusWithKey.value(key));
        if (!status) {
            status = new model::StatusDefinition({.id = id, .label = record.label, .color = record.color,
                                                  .icon = record.icon, .sortOrder = record.sortOrder,
                                                  .isCompleted = record.isCompleted,
                                                  .workspaceId = workspaceId, .updatedAt = m_now});
            m_journal->insert(status);
            m_applied.rows.inserted.insert(id);
            m_statusWithKey.insert(key, status);
        } else {
            using model::StatusDefinition;
            RestoreJournal &journal = *m_journal;
            bool changed = journal.update(status, &StatusDefinition::label, &StatusDefinition::setLabel, record.label);
            changed = journal.update(status, &StatusDefinition::color, &StatusDefinition::setColor, record.color) || changed;
            changed = journal.update(status, &StatusDefinition::icon, &StatusDefinition::setIcon, record.icon) || changed;
            changed = journal.update(status, &StatusDefinition::sortOrder, &StatusDefinition::setSortOrder,
                                     record.sortOrder) || changed;
            changed = journal.update(status, &StatusDefinition::isCompleted, &StatusDefinition::setIsCompleted,
                                     record.isCompleted) || changed;
            changed = journal.update(status, &StatusDefinition::workspaceId, &StatusDefinition::setWorkspaceId,
                                     workspaceId) || changed;
            if (changed)
                journal.update(status, &StatusDefinition::updatedAt, &StatusDefinition::setUpdatedAt, m_now);
        }
        m_applied.rows.statuses.append(status);
    }

    void writeTask(const std::pair<qsizetype, QUuid> &entry)
    {
        const auto &[index, id] = entry;
        const BackupTask &record = m_data.tasks->at(index);
        model::TolvuTask *task = m_context.firstWithId<model::TolvuTask>(id);
        const std::optional<QUuid> documentId = parsedReference(record.sourceDocumentId);
        const std::optional<QUuid> workspaceId = parsedReference(record.sourceWorkspaceId);
        if (!task) {
            task = new model::TolvuTask({.id = id, .title = record.title, .body = record.body,
                                         .checked = record.checked, .status = record.status,
                                         .duration = record.duration, .dueDate = record.dueDate,
                                         .sourceDocumentId = documentId, .sourceWorkspaceId = workspaceId,
                                         .ownerId = record.ownerId, .createdBy = record.createdBy,
                                         .assigneeId = record.assigneeId, .tags = record.tags,
                                         .sortOrder = record.sortOrder, .recurrence = record.recurrence,
                                         .completedAt = record.completedAt, .createdAt = record.createdAt,
                                         .updatedAt = m_now, .isDeleted = record.isDeleted,
                                         .deletedAt = record.deletedAt});
            m_journal->insert(task);
            m_applied.rows.inserted.insert(id);
        } else {
            using model::TolvuTask;
            RestoreJournal &journal = *m_journal;
            bool changed = journal.update(task, &TolvuTask::title, &TolvuTask::setTitle, record.title);
            changed = journal.update(task, &TolvuTask::body, &TolvuTask::setBody, record.body) || changed;
            changed = journal.update(task, &TolvuTask::checked, &TolvuTask::setChecked, record.checked) || changed;
            changed = journal.update(task, &TolvuTask::status, &TolvuTask::setStatus, record.status) || changed;
            changed = journal.update(task, &TolvuTask::duration, &TolvuTask::setDuration, record.duration) || changed;
            changed = journal.update(task, &TolvuTask::dueDate, &TolvuTask::setDueDate, record.dueDate) || changed;
            changed = journal.update(task, &TolvuTask::sourceDocumentId, &TolvuTask::setSourceDocumentId, documentId) || changed;
            changed = journal.update(task, &TolvuTask::sourceWorkspaceId, &TolvuTask::setSourceWorkspaceId, workspaceId) || changed;
            changed = journal.update(task, &TolvuTask::ownerId, &TolvuTask::setOwnerId, record.ownerId) || changed;
            changed = journal.update(task, &TolvuTask::createdBy, &TolvuTask::setCreatedBy, record.createdBy) || changed;
            changed = journal.update(task, &TolvuTask::assigneeId, &TolvuTask::setAssigneeId, record.assigneeId) || changed;
            changed = journal.update(task, &TolvuTask::tags, &TolvuTask::setTags, record.tags) || changed;
            changed = journal.update(task, &TolvuTask::sortOrder, &TolvuTask::setSortOrder, record.sortOrder) || changed;
            changed = journal.update(task, &TolvuTask::recurrence, &TolvuTask::setRecurrence, record.recurrence) || changed;
            changed = journal.update(task, &TolvuTask::completedAt, &TolvuTask::setCompletedAt, record.completedAt) || changed;
            changed = journal.update(task, &TolvuTask::createdAt, &TolvuTask::setCreatedAt, record.createdAt) || changed;
            changed = journal.update(task, &TolvuTask::isDeleted, &TolvuTask::setIsDeleted, record.isDeleted) || changed;
            changed = journal.update(task, &TolvuTask::deletedAt, &TolvuTask::setDeletedAt, record.deletedAt) || changed;
            if (changed)
                journal.update(task, &TolvuTask::updatedAt, &TolvuTask::setUpdatedAt, m_now);
        }
        m_applied.rows.tasks.append(task);
    }

    void writeSchedule(const std::pair<qsizetype, QUuid> &entry)
    {
        const auto &[index, id] = entry;
        const BackupSchedule &record = m_data.taskSchedules->at(index);
        const QUuid taskId = *core::parseUuid(record.taskId);
        model::TaskSchedule *schedule = m_context.firstWithId<model::TaskSchedule>(id);
        if (!schedule) {
            schedule = new model::TaskSchedule(id, taskId, record.userId, record.scheduledDate, record.duration,
                                               record.calendarEventId);
            m_journal->insert(schedule);
            m_applied.rows.inserted.insert(id);
        } else {
            using model::TaskSchedule;
            RestoreJournal &journal = *m_journal;
            journal.update(schedule, &TaskSchedule::taskId, &TaskSchedule::setTaskId, taskId);
            journal.update(schedule, &TaskSchedule::userId, &TaskSchedule::setUserId, record.userId);
            journal.update(schedule, &TaskSchedule::scheduledDate, &TaskSchedule::setScheduledDate, record.scheduledDate);
            journal.update(schedule, &TaskSchedule::duration, &TaskSchedule::setDuration, record.duration);
            journal.update(schedule, &TaskSchedule::calendarEventId, &TaskSchedule::setCalendarEventId,
                           record.calendarEventId);
        }
        m_applied.rows.schedules.append(schedule);
    }

    model::ModelContext &m_context;
    QPointer<model::ModelContext> m_alive;
    const BackupData &m_data;
    const FilePlan *m_filePlan;
    Step m_step;
    RestorePlan m_plan;
    std::unique_ptr<RestoreJournal> m_journal;
    AppliedRestore m_applied;
    QDateTime m_now;
    int m_total = 0;
    int m_completed = 0;
    bool m_ended = false;
    bool m_waitsForDisk = false;
    bool m_commitSyncs = false;
    QHash<QUuid, model::Workspace *> m_workspaceOf;
    bool m_statusesRead = false;
    QHash<QUuid, model::StatusDefinition *> m_statusWithId;
    QHash<QString, model::StatusDefinition *> m_statusWithKey;
};

} // namespace

QString BackupError::errorDescription() const
{
    switch (m_kind) {
    case Kind::RestoreFailed:
        return QStringLiteral("Restore failed: ") + m_message;
    case Kind::NotConfigured:
        return QStringLiteral("Backup service not configured");
    case Kind::BackupNotFound:
        return QStringLiteral("Backup file not found");
    }
    return {};
}

struct LocalBackupService::WorkerLink
{
    std::mutex mutex; // guards service
    LocalBackupService *service = nullptr;
};

LocalBackupService::LocalBackupService(QObject *parent)
    : LocalBackupService(core::applicationFolder() + QStringLiteral("/Backups"), parent)
{
}

LocalBackupService::LocalBackupService(const QString &backupsDirectory, QObject *parent)
    : QObject(parent), m_backupsDirectory(backupsDirectory)
{
    m_workerLink = std::make_shared<WorkerLink>();
    m_workerLink->service = this;
    const QString stored = core::Settings::instance()->string(kLastBackupDateKey);
    if (!stored.isEmpty())
        m_lastBackupDate = parseBackupDate(stored);
}

void LocalBackupService::setModelContext(model::ModelContext *context)
{
    m_modelContext = context;
    if (context)
        QDir().mkpath(m_backupsDirectory); // a failure shows up when a backup is written
}

std::optional<QDateTime> LocalBackupService::fileCreationDate(const QFileInfo &file)
{
    if (!file.exists())
        return std::nullopt;
    // Many Linux file systems do not report a birth time; the modification time stands in.
    const QDateTime birth = file.birthTime();
    if (birth.isValid())
        return birth;
    const QDateTime modified = file.lastModified();
    if (modified.isValid())
        return modified;
    return std::nullopt;
}

void LocalBackupService::setFileDateReader(FileDateReader reader) { m_fileDateReader = std::move(reader); }

void LocalBackupService::startAutomaticBackups()
{
    m_backupTimer.stop();
    m_backupTimer.startRepeating(checkIntervalMs, [this] { backupIfNeeded(); });
    backupIfNeeded();
}

void LocalBackupService::backupIfNeeded()
{
    bool due = !m_lastBackupDate.has_value();
    if (!due) {
        const double hours = double(m_lastBackupDate->msecsTo(core::Clock::currentTime())) / 3'600'000.0;
        // A last backup in the future (the clock was set back) must not stop backups until then.
        due = hours >= backupIntervalHours || hours < 0;
    }
    if (due) {
        // Runs after the current call returns; queued checks collapse into one run.
        m_queuedRun.start(0, [this] {
            // A restore's records are half in the store until it ends: the next check backs up.
            if (m_restore)
                return;
            // Taking the rows is a slice of its own; the records follow in the next turns.
            if (!beginRun(true) && m_run)
                m_nextSlice.start(0, [this] { runSlice(); });
        });
    }
}

// One backup being written: the rows to write, held by id, the file and how far it has got. Each
// row is looked up when its record is written, so a row removed meanwhile is left out and one edited
// meanwhile goes in as it is then.
class LocalBackupService::Run final
{
public:
    Run(LocalBackupService *service, model::ModelContext *context) : m_service(service), m_context(context) {}
    ~Run() = default; // the writing thread stops with m_records, before the file and its writer go
    Q_DISABLE_COPY_MOVE(Run)

    // Takes the rows to write and opens the file.
    core::Status start();
    // Writes records until every one is written (true) or budgetMs has passed (false); a negative
    // budget has no limit.
    bool step(qint64 budgetMs);
    // Once every record is written: waits for the file to reach the disk on a thread of its own and
    // then calls done on the service's thread, so that finish() has little left to wait for. False
    // (and done is not called) when there is nothing to wait for, as after a failure.
    bool syncInBackground(std::function<void()> done);
    bool isSyncing() const { return m_syncing; }
    void waitForSync()
    {
        if (m_records)
            m_records->drain();
    }
    // Ends the file and commits it; without that the file is dropped with the run.
    core::Status finish();

    QString fileName() const { return m_fileName; }
    int writtenDocuments() const { return m_documents; }
    int writtenWorkspaces() const { return m_workspaces; }
    int total() const { return m_total; }

private:
    // A row by its id and its row key, which tells apart rows that share an id.
    struct Row
    {
        QUuid id;
        qint64 key = 0;
    };
    enum class Section { Documents, Statuses, Schedules, Tasks, Workspaces, Done };
    static constexpr int kRecordsPerCheck = 8;
    static constexpr qsizetype kBatch = 256;

    template <typename T>
    core::Status take(QList<Row> &rows)
    {
        auto fetched = m_context->fetch<T>();
        if (!fetched)
            return core::Status::failure(fetched.error());
        const QList<T *> &objects = fetched.value();
        const qsizetype count = objects.size();
        rows.resize(count);
        for (qsizetype i = 0; i < count; ++i) {
            // The objects lie apart in memory: asking for the next ones early keeps this pass short.
            if (i + 16 < count)
                __builtin_prefetch(objects[i + 16]);
            rows[i] = {objects[i]->id(), objects[i]->rowKey()};
        }
        return {};
    }
    template <typename T>
    const T *find(const Row &row) const
    {
        for (const T *object : m_context->withId<T>(row.id)) {
            if (object->rowKey() == row.key)
                return object;
        }
        return nullptr;
    }
    const QList<Row> &rowsOf(Section section) const;
    // Ends the JSON text and hands the rest of it to the file, once every record is written; false
    // when a write failed.
    bool endFile();
    // Hands a record (or a step of the file) to the writing thread, kBatch of them at a time: one
    // hand-over, and one flush of the file there, for many records.
    void post(BackupRecordWriterThread::Job job)
    {
        m_batch.push_back(std::move(job));
        if (qsizetype(m_batch.size()) >= kBatch)
            sendBatch();
    }
    void sendBatch() { m_records->postAll(std::exchange(m_batch, {})); }
    void write(Section section, const Row &row);
    core::Status writeFailed() const
    {
        return core::Status::failure(QStringLiteral("Could not write backup file ") + m_fileName
                                     + QStringLiteral(": ") + m_file.errorString());
    }

    LocalBackupService *m_service;
    QPointer<model::ModelContext> m_context;
    QList<Row> m_documentRows, m_workspaceRows, m_statusRows, m_scheduleRows, m_taskRows;
    QString m_fileName;
    QSaveFile m_file;
    std::unique_ptr<BackupFileWriter> m_writer;
    Section m_section = Section::Documents;
    qsizetype m_position = 0;
    int m_completed = 0;
    int m_total = 0;
    int m_documents = 0;
    int m_workspaces = 0;
    std::optional<bool> m_ended; // written by the writing thread, read once it is drained
    bool m_syncing = false;
    std::unique_ptr<BackupRecordWriterThread> m_records;
    std::vector<BackupRecordWriterThread::Job> m_batch;
    std::optional<QString> m_error;
};

core::Status LocalBackupService::Run::start()
{
    const std::function<core::Status()> takes[] = {
        [this] { return take<model::Document>(m_documentRows); },
        [this] { return take<model::Workspace>(m_workspaceRows); },
        [this] { return take<model::StatusDefinition>(m_statusRows); },
        [this] { return take<model::TaskSchedule>(m_scheduleRows); },
        [this] { return take<model::TolvuTask>(m_taskRows); },
    };
    for (const auto &takeRows : takes) {
        if (const core::Status taken = takeRows(); !taken)
            return taken;
    }
    m_fileName = m_service->uniqueFileName(core::Clock::currentTime());
    m_file.setFileName(QDir(m_service->m_backupsDirectory).filePath(m_fileName));
    if (!m_file.open(QIODevice::WriteOnly))
        return writeFailed();
    m_writer = std::make_unique<BackupFileWriter>(&m_file, 1, core::Clock::currentTime());
    m_records = std::make_unique<BackupRecordWriterThread>(m_writer.get(), &m_file);
    m_total = int(m_documentRows.size() + m_workspaceRows.size() + m_statusRows.size() + m_scheduleRows.size()
                  + m_taskRows.size())
        + 1;
    emit m_service->progress(Activity::Backup, m_completed, m_total);
    return {};
}

const QList<LocalBackupService::Run::Row> &LocalBackupService::Run::rowsOf(Section section) const
{
    switch (section) {
    case Section::Documents: return m_documentRows;
    case Section::Statuses: return m_statusRows;
    case Section::Schedules: return m_scheduleRows;
    case Section::Tasks: return m_taskRows;
    case Section::Workspaces:
    case Section::Done: break;
    }
    return m_workspaceRows;
}

void LocalBackupService::Run::write(Section section, const Row &row)
{
    switch (section) {
    case Section::Documents:
        if (const auto *document = find<model::Document>(row)) {
            post([record = BackupDocument(*document)](BackupFileWriter &writer, QSaveFile &) {
                writer.addDocument(record);
            });
            ++m_documents;
        }
        break;
    case Section::Statuses:
        if (const auto *status = find<model::StatusDefinition>(row))
            post([record = BackupStatus(*status)](BackupFileWriter &writer, QSaveFile &) { writer.addStatus(record); });
        break;
    case Section::Schedules:
        if (const auto *schedule = find<model::TaskSchedule>(row)) {
            post([record = BackupSchedule(*schedule)](BackupFileWriter &writer, QSaveFile &) {
                writer.addSchedule(record);
            });
        }
        break;
    case Section::Tasks:
        if (const auto *task = find<model::TolvuTask>(row))
            post([record = BackupTask(*task)](BackupFileWriter &writer, QSaveFile &) { writer.addTask(record); });
        break;
    case Section::Workspaces:
        if (const auto *workspace = find<model::Workspace>(row)) {
            post([record = BackupWorkspace(*workspace)](BackupFileWriter &writer, QSaveFile &) {
                writer.addWorkspace(record);
            });
            ++m_workspaces;
        }
        break;
    case Section::Done: break;
    }
}

bool LocalBackupService::Run::step(qint64 budgetMs)
{
    if (!m_context) {
        // The store went away: nothing more can be written.
        m_error = BackupError::notConfigured().errorDescription();
        m_section = Section::Done;
        return true;
    }
    const model::ModelContext::ReadBatch reads(m_context);
    // Every document is read once: the texts are not kept for the views.
    const model::ModelContext::UnkeptReads unkept(m_context);
    QElapsedTimer elapsed;
    elapsed.start();
    int sinceCheck = 0;
    // Records wait for the writing thread in memory: a slice ends when many wait, and a run without
    // slices waits for them.
    constexpr qsizetype kMostWaiting = 20'000;
    while (m_section != Section::Done) {
        if (m_records->failed()) {
            m_section = Section::Done; // finish() reports the failed write
            break;
        }
        if (m_records->waiting() * kBatch > kMostWaiting) {
            if (budgetMs >= 0)
                return false;
            m_records->drain();
        }
        const QList<Row> &rows = rowsOf(m_section);
        if (m_position == rows.size()) {
            m_section = Section(int(m_section) + 1);
            m_position = 0;
            if (m_section == Section::Statuses)
                post([](BackupFileWriter &writer, QSaveFile &) { writer.beginStatuses(); });
            else if (m_section == Section::Schedules)
                post([](BackupFileWriter &writer, QSaveFile &) { writer.beginSchedules(); });
            else if (m_section == Section::Tasks)
                post([](BackupFileWriter &writer, QSaveFile &) { writer.beginTasks(); });
            continue;
        }
        write(m_section, rows.at(m_position++));
        emit m_service->progress(Activity::Backup, ++m_completed, m_total);
        if (budgetMs >= 0 && ++sinceCheck == kRecordsPerCheck) {
            sinceCheck = 0;
            if (elapsed.elapsed() >= budgetMs) {
                sendBatch();
                return false;
            }
        }
    }
    sendBatch();
    return true;
}

bool LocalBackupService::Run::endFile()
{
    if (!m_ended) {
        sendBatch();
        m_records->post([this](BackupFileWriter &writer, QSaveFile &file) { m_ended = writer.finish() && file.flush(); });
        m_records->drain();
    }
    return m_ended.value_or(false);
}

bool LocalBackupService::Run::syncInBackground(std::function<void()> done)
{
    if (m_error || m_records->failed())
        return false;
    // The file is ended and reaches the disk on the writing thread; then done runs on the service's.
    sendBatch();
    m_records->post([this, service = QPointer<LocalBackupService>(m_service), done = std::move(done)](BackupFileWriter &writer,
                                                                                           QSaveFile &file) {
        m_ended = writer.finish() && file.flush();
        if (*m_ended)
            (void)::fdatasync(file.handle());
        if (service)
            QMetaObject::invokeMethod(service, done, Qt::QueuedConnection);
    });
    m_syncing = true;
    return true;
}

core::Status LocalBackupService::Run::finish()
{
    if (m_error)
        return core::Status::failure(*m_error);
    if (!endFile())
        return writeFailed();
    if (QString error; !core::commitSaveFile(m_file, &error)) {
        if (error.isEmpty())
            return writeFailed();
        return core::Status::failure(QStringLiteral("Could not write backup file ") + m_fileName + QStringLiteral(": ")
                                     + error);
    }
    return {};
}

struct LocalBackupService::DecodedFile
{
    explicit DecodedFile(core::Result<BackupData> read) : data(std::move(read))
    {
        if (data)
            plan = planFile(data.value());
    }
    core::Result<BackupData> data;
    FilePlan plan;
};

// The restore under way: its file read on the worker, then its records written here a slice at a time
// into one transaction committed after the last, then its documents' task records following their
// cards in slices.
class LocalBackupService::Restore final
{
public:
    quint64 serial = 0;
    QPointer<QObject> receiver;
    RestoreEnded done;
    Decoded data;
    // The RestoreWriter while the records are written (a type of this file alone).
    std::shared_ptr<void> writer;
    qsizetype withContent = 0; // documents of the file that hold content
    std::unique_ptr<TaskReconciler::IndexPass> pass;
    RestoreResult result;
    int completed = 0;
    int total = 0;
    qsizetype reconciling = 0; // documents the pass had to reconcile when it began
    QObject watch;              // the store's connections for this restore go with it
};

LocalBackupService::~LocalBackupService()
{
    // A restore still reading its file ends with the worker; one writing its records takes them back
    // (what others wrote meanwhile is saved); one that has saved them leaves the rest of its
    // documents' records to the next reconcile.
    {
        const std::lock_guard lock(m_workerLink->mutex);
        m_workerLink->service = nullptr;
    }
    m_restoreSlice.stop();
    m_restore.reset();
    releaseInspected();
    m_restoreWorker.stop();
    // A run cut off here leaves no file: its save file is dropped uncommitted.
    m_nextSlice.stop();
    m_run.reset();
    if (m_storedRun)
        m_storedRun->cancel();
    m_storedRun.reset();
    m_worker.stop(); // waits for a part under way, which drops the run's file
}

std::optional<core::Status> LocalBackupService::beginRun(bool queued)
{
    if (!m_modelContext)
        return core::Status::failure(BackupError::notConfigured().errorDescription());
    if (m_isBackingUp) {
        core::Log::write(QStringLiteral("⚠️ [Backup] Already backing up, skipping"));
        return core::Status();
    }
    setIsBackingUp(true);
    setBackupError(std::nullopt);
    core::Log::write(QStringLiteral("📦 [Backup] Starting backup..."));
    ++m_runSerial;
    if (queued && startStoredRun())
        return std::nullopt;
    auto run = std::make_unique<Run>(this, m_modelContext);
    if (const core::Status started = run->start(); !started) {
        setIsBackingUp(false);
        return started;
    }
    m_run = std::move(run);
    return std::nullopt;
}

core::Status LocalBackupService::endRun()
{
    const std::unique_ptr<Run> run = std::move(m_run);
    const core::Status written = run->finish();
    if (written)
        backupWritten(run->fileName(), run->writtenDocuments(), run->writtenWorkspaces(), run->total());
    runEnded(written);
    return written;
}

void LocalBackupService::runEnded(const core::Status &status)
{
    setIsBackingUp(false);
    // A waiter may start the next run from its call.
    for (const Waiter &waiter : std::exchange(m_waiters, {})) {
        if (waiter.receiver)
            waiter.done(status);
    }
}

void LocalBackupService::backupWritten(const QString &fileName, int documents, int workspaces, int total)
{
    rememberCounts(QFileInfo(QDir(m_backupsDirectory).filePath(fileName)), documents, workspaces);
    emit progress(Activity::Backup, total, total);

    const QDateTime now = core::Clock::currentTime();
    setLastBackupDate(now);
    core::Settings::instance()->setValue(kLastBackupDateKey, formatBackupDate(now));
    core::Log::write(QStringLiteral("✅ [Backup] Created backup: ") + fileName + QStringLiteral(" (")
                     + QString::number(documents) + QStringLiteral(" docs, ") + QString::number(workspaces)
                     + QStringLiteral(" workspaces)"));
    pruneBackups();
}

bool LocalBackupService::startStoredRun()
{
    if (m_modelContext->all<model::Document>().size() < m_workerDocuments)
        return false;
    auto run = std::make_shared<StoredRun>(this, m_runSerial);
    const QString fileName = uniqueFileName(core::Clock::currentTime());
    if (!run->begin(*m_modelContext, QDir(m_backupsDirectory).filePath(fileName)))
        return false;
    m_storedRun = run;
    StoredRun::postStep(run, m_worker.get());
    return true;
}

void LocalBackupService::storedRunProgress(quint64 serial, int completed, int total)
{
    if (m_storedRun && m_storedRun->serial == serial)
        emit progress(Activity::Backup, completed, total);
}

void LocalBackupService::endStoredRun(quint64 serial)
{
    if (!m_storedRun || m_storedRun->serial != serial)
        return;
    const std::shared_ptr<StoredRun> run = std::move(m_storedRun);
    // An automatic backup's error is dropped; the next check tries again.
    if (!run->error)
        backupWritten(run->fileName, run->documents, run->workspaces, run->total);
    runEnded(run->error ? core::Status::failure(*run->error) : core::Status());
}

core::Status LocalBackupService::createBackup()
{
    if (m_modelContext && m_run && m_run->isSyncing()) {
        // The queued backup has written every record and only waits for the disk: it ends here, so
        // that its file is there when this call returns.
        m_run->waitForSync();
        (void)endRun();
        core::Log::write(QStringLiteral("⚠️ [Backup] Already backing up, skipping"));
        return {};
    }
    if (const std::optional<core::Status> refused = beginRun())
        return *refused;
    m_run->step(-1);
    return endRun();
}

void LocalBackupService::startBackup(QObject *receiver, BackupEnded done)
{
    if (const std::optional<core::Status> refused = beginRun(true)) {
        done(*refused);
        return;
    }
    m_waiters.push_back({receiver, std::move(done)});
    if (m_run)
        m_nextSlice.start(0, [this] { runSlice(); });
}

void LocalBackupService::runSlice()
{
    if (!m_run)
        return;
    if (m_taskReconciler && m_taskReconciler->yieldsToOpeningEditor()) {
        m_nextSlice.start(TaskReconciler::openPollMs, [this] { runSlice(); });
        return;
    }
    if (!m_run->step(m_sliceBudgetMs)) {
        m_nextSlice.start(0, [this] { runSlice(); });
        return;
    }
    // An automatic backup's error is dropped; the next check tries again.
    // The run may have ended before the thread's end is heard (see createBackup).
    if (m_syncsInBackground && m_run->syncInBackground([this, serial = m_runSerial] {
            if (m_run && m_runSerial == serial)
                (void)endRun();
        }))
        return;
    (void)endRun();
}

QString LocalBackupService::uniqueFileName(const QDateTime &time) const
{
    // Never replace an earlier backup: a second one in the same local second (or in the hour that
    // repeats when daylight saving ends) gets "_2", "_3", ... before the extension.
    const QDir dir(m_backupsDirectory);
    const QString name = backupFileName(time);
    if (!QFileInfo::exists(dir.filePath(name)))
        return name;
    const QString stem = name.chopped(int(qstrlen(".json")));
    for (int n = 2;; ++n) {
        const QString candidate = stem + u'_' + QString::number(n) + QStringLiteral(".json");
        if (!QFileInfo::exists(dir.filePath(candidate)))
            return candidate;
    }
}

QList<BackupInfo> LocalBackupService::listBackups(CountReading counts)
{
    core::Log::write(QStringLiteral("📂 [Backup] Listing from: ") + m_backupsDirectory);
    const QFileInfo folder(m_backupsDirectory);
    if (!folder.isDir() || !folder.isReadable()) {
        core::Log::write(QStringLiteral("❌ [Backup] Failed to read directory"));
        return {};
    }
    // Reverse name order, so that files of equal creation date come newest name first.
    const QFileInfoList entries = QDir(m_backupsDirectory)
                                      .entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                                     QDir::Name | QDir::Reversed);
    core::Log::write(QStringLiteral("📂 [Backup] Found ") + QString::number(entries.size())
                     + QStringLiteral(" total files"));
    QFileInfoList kept;
    for (const QFileInfo &entry : entries) {
        if (isBackupFileName(entry.fileName()))
            kept.append(entry);
    }
    core::Log::write(QStringLiteral("📂 [Backup] Found ") + QString::number(kept.size())
                     + QStringLiteral(" backup files"));
    QList<BackupInfo> backups;
    for (const QFileInfo &entry : kept) {
        if (auto info = readBackupInfo(entry, counts))
            backups.append(std::move(*info));
    }
    std::stable_sort(backups.begin(), backups.end(),
                     [](const BackupInfo &a, const BackupInfo &b) { return a.createdAt > b.createdAt; });
    core::Log::write(QStringLiteral("📂 [Backup] Returning ") + QString::number(backups.size())
                     + QStringLiteral(" backups"));
    return backups;
}

std::optional<BackupInfo> LocalBackupService::readBackupInfo(const QFileInfo &file, CountReading counts)
{
    const std::optional<QDateTime> created =
        file.exists() ? (m_fileDateReader ? m_fileDateReader(file) : fileCreationDate(file)) : std::nullopt;
    if (!created) {
        core::Log::write(QStringLiteral("⚠️ [Backup] Could not read attributes for: ") + file.fileName());
        return std::nullopt;
    }
    BackupInfo info;
    info.filename = file.fileName();
    info.createdAt = *created;
    info.fileSize = file.size();
    const auto known = m_counts.constFind(file.absoluteFilePath());
    if (known != m_counts.cend() && known->size == file.size() && known->modified == file.lastModified()) {
        info.documentCount = known->documents;
        info.workspaceCount = known->workspaces;
        return info;
    }
    if (counts == CountReading::Skip)
        return info;
    QFile reader(file.filePath());
    if (file.isFile() && reader.open(QIODevice::ReadOnly)) {
        const auto data = BackupData::decodeFile(reader);
        if (data) {
            info.documentCount = int(data->documents.size());
            info.workspaceCount = int(data->workspaces.size());
            rememberCounts(file, info.documentCount, info.workspaceCount);
        } else {
            core::Log::write(QStringLiteral("⚠️ [Backup] Could not decode backup data for: ") + file.fileName());
        }
    }
    return info;
}

void LocalBackupService::rememberCounts(const QFileInfo &file, int documents, int workspaces)
{
    m_counts.insert(file.absoluteFilePath(), {file.size(), file.lastModified(), documents, workspaces});
}

void LocalBackupService::pruneBackups()
{
    // Pruning goes by date alone: decoding every backup for its counts would hold the window for seconds.
    const QList<BackupInfo> backups = listBackups(CountReading::Skip);
    const QDir dir(m_backupsDirectory);
    for (qsizetype i = maxBackups; i < backups.size(); ++i) {
        QFile::remove(dir.filePath(backups.at(i).filename)); // a failure is ignored
        core::Log::write(QStringLiteral("🗑️ [Backup] Pruned old backup: ") + backups.at(i).filename);
    }
}

core::Result<BackupData> LocalBackupService::readForRestore(const BackupInfo &backup)
{
    if (!m_modelContext)
        return core::Result<BackupData>::failure(BackupError::notConfigured().errorDescription());
    const QString path = QDir(m_backupsDirectory).filePath(backup.filename);
    if (!isPlainFileName(backup.filename) || !QFileInfo(path).isFile())
        return core::Result<BackupData>::failure(BackupError::backupNotFound().errorDescription());
    return readBackupFile(path, backup.filename);
}

core::Result<RestoreSummary> LocalBackupService::inspectBackup(const BackupInfo &backup)
{
    const auto decoded = readForRestore(backup);
    if (!decoded)
        return core::Result<RestoreSummary>::failure(decoded.error());
    RestorePlan plan = planRestore(decoded.value(), *m_modelContext);
    if (wouldFormCycle(plan.parentOf, *m_modelContext))
        return core::Result<RestoreSummary>::failure(BackupError::restoreFailed(kCycle).errorDescription());
    return std::move(plan.summary);
}

namespace {

// What follows a restore's save: its rows go out as the user's own changes, and the log says what came back.
void restoredRowsSaved(AppliedRestore &applied, model::SyncCoordinatorInterface *coordinator)
{
    // Sent as the user's own changes, so that the next full state does not put the server's rows back.
    if (coordinator) {
        std::stable_sort(applied.rows.workspaces.begin(), applied.rows.workspaces.end(),
                         [](const model::Workspace *a, const model::Workspace *b) {
                             return a->ancestors().size() < b->ancestors().size();
                         });
        coordinator->sendRestoredRows(applied.rows);
    }
    for (const QString &note : std::as_const(applied.summary.notes))
        core::Log::write(QStringLiteral("⚠️ [Backup] ") + note);
    core::Log::write(QStringLiteral("✅ [Backup] Restored ") + QString::number(applied.summary.documents)
                     + QStringLiteral(" documents, ") + QString::number(applied.summary.workspaces)
                     + QStringLiteral(" workspaces"));
    if (applied.holdsTasks) {
        core::Log::write(QStringLiteral("✅ [Backup] Restored ") + QString::number(applied.tasks)
                         + QStringLiteral(" tasks, ") + QString::number(applied.statuses)
                         + QStringLiteral(" statuses, ") + QString::number(applied.schedules)
                         + QStringLiteral(" planner placements"));
    }
}

} // namespace

core::Status LocalBackupService::restoreBackup(const BackupInfo &backup, QList<QUuid> *replacedContent,
                                               RestoreSummary *summary)
{
    if (!m_modelContext)
        return core::Status::failure(BackupError::notConfigured().errorDescription());
    const QString path = QDir(m_backupsDirectory).filePath(backup.filename);
    if (!isPlainFileName(backup.filename) || !QFileInfo(path).isFile())
        return core::Status::failure(BackupError::backupNotFound().errorDescription());
    core::Log::write(QStringLiteral("📦 [Backup] Restoring from: ") + backup.filename);

    // The whole file is read and checked before anything is changed, so a refused file leaves the
    // store as it was.
    const auto decoded = readForRestore(backup);
    if (!decoded)
        return core::Status::failure(decoded.error());
    int total = 1;
    RestoreWriter writer(*m_modelContext, decoded.value(), nullptr, [this, &total](int completed, int records) {
        total = records + 1;
        emit progress(Activity::Restore, completed, total);
    });
    const core::Status status = *writer.step(-1);
    if (!status)
        return status;
    AppliedRestore &applied = writer.applied();

    // The restored tasks follow the cards of the restored documents, as after any edit; so do the
    // records of a file without tasks (every file written before backups held them), which would
    // otherwise wait for the next start's index pass while the cards are counted already.
    if (m_taskReconciler && !applied.withContent.isEmpty()) {
        TaskReconciler::IndexPass pass(m_taskReconciler, m_modelContext, applied.withContent);
        pass.step(-1);
    }
    restoredRowsSaved(applied, m_syncCoordinator);
    if (replacedContent)
        *replacedContent = applied.replacedContent;
    if (summary)
        *summary = applied.summary;
    emit progress(Activity::Restore, total, total);
    return {};
}

void LocalBackupService::startRestore(const BackupInfo &backup, QObject *receiver, RestoreEnded done)
{
    if (!m_modelContext) {
        done(core::Status::failure(BackupError::notConfigured().errorDescription()), {});
        return;
    }
    if (m_restore) {
        done(core::Status::failure(BackupError::restoreFailed(QStringLiteral("another restore is under way"))
                                       .errorDescription()),
             {});
        return;
    }
    const QString path = QDir(m_backupsDirectory).filePath(backup.filename);
    if (!isPlainFileName(backup.filename) || !QFileInfo(path).isFile()) {
        done(core::Status::failure(BackupError::backupNotFound().errorDescription()), {});
        return;
    }
    core::Log::write(QStringLiteral("📦 [Backup] Restoring from: ") + backup.filename);
    m_restore = std::make_unique<Restore>();
    m_restore->serial = ++m_restoreSerial;
    m_restore->receiver = receiver;
    m_restore->done = std::move(done);
    emit progress(Activity::Restore, 0, 0);
    // The records the inspect before read and checked, when the file is still as it read it; the
    // restore goes on in a turn of its own all the same.
    ++m_inspectSerial; // an inspect still reading keeps nothing
    std::optional<Inspected> inspected = std::exchange(m_inspected, std::nullopt);
    if (inspected && inspected->fileName == backup.filename && stampOf(path) == inspected->stamp) {
        QMetaObject::invokeMethod(
            this,
            [this, serial = m_restore->serial, data = std::move(inspected->data)]() mutable {
                restoreDecoded(serial, data);
                m_restoreWorker.get()->post([data = std::move(data)] {});
            },
            Qt::QueuedConnection);
        return;
    }
    if (inspected)
        m_restoreWorker.get()->post([data = std::move(inspected->data)] {});
    // The file is read and checked whole before anything is changed: a refused file changes nothing.
    decodeOnWorker(backup.filename, [this, serial = m_restore->serial](const Decoded &decoded) {
        restoreDecoded(serial, decoded);
    });
}

std::optional<LocalBackupService::FileStamp> LocalBackupService::stampOf(const QString &path)
{
    struct stat status{};
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
        return std::nullopt;
    return FileStamp{qint64(status.st_size), qint64(status.st_ino),
                     qint64(status.st_mtim.tv_sec) * 1'000'000'000 + qint64(status.st_mtim.tv_nsec)};
}

void LocalBackupService::releaseInspected()
{
    ++m_inspectSerial; // an inspect under way keeps nothing either
    if (std::optional<Inspected> inspected = std::exchange(m_inspected, std::nullopt))
        m_restoreWorker.get()->post([data = std::move(inspected->data)] {});
}

void LocalBackupService::decodeOnWorker(const QString &fileName, std::function<void(const Decoded &)> decoded)
{
    const QString path = QDir(m_backupsDirectory).filePath(fileName);
    core::Executor *worker = m_restoreWorker.get();
    worker->post([link = m_workerLink, worker, path, fileName, decoded = std::move(decoded)] {
        {
            const std::lock_guard lock(link->mutex);
            if (!link->service)
                return;
        }
        auto data = std::make_shared<const DecodedFile>(readBackupFile(path, fileName));
        const std::lock_guard lock(link->mutex);
        if (LocalBackupService *service = link->service) {
            QMetaObject::invokeMethod(
                service,
                [worker, data = Decoded(std::move(data)), decoded]() mutable {
                    decoded(data);
                    // A large library's records take a while to let go of: the worker does it (unless
                    // they are kept for a restore).
                    worker->post([data = std::move(data)] {});
                },
                Qt::QueuedConnection);
        }
    });
}

void LocalBackupService::startInspect(const BackupInfo &backup, QObject *receiver, InspectEnded done)
{
    if (!m_modelContext) {
        done(core::Result<RestoreSummary>::failure(BackupError::notConfigured().errorDescription()));
        return;
    }
    const QString path = QDir(m_backupsDirectory).filePath(backup.filename);
    if (!isPlainFileName(backup.filename) || !QFileInfo(path).isFile()) {
        done(core::Result<RestoreSummary>::failure(BackupError::backupNotFound().errorDescription()));
        return;
    }
    releaseInspected();
    // Stamped before the worker reads: a file changed after this is read again by the restore.
    const std::optional<FileStamp> stamp = stampOf(path);
    decodeOnWorker(backup.filename, [this, receiver = QPointer<QObject>(receiver), done = std::move(done),
                                     serial = m_inspectSerial, fileName = backup.filename,
                                     stamp](const Decoded &read) {
        if (!receiver)
            return;
        const core::Result<BackupData> &decoded = read->data;
        if (!decoded) {
            done(core::Result<RestoreSummary>::failure(decoded.error()));
            return;
        }
        if (!m_modelContext) {
            done(core::Result<RestoreSummary>::failure(BackupError::notConfigured().errorDescription()));
            return;
        }
        RestorePlan plan = resolvedPlan(read->plan, decoded.value(), *m_modelContext);
        if (wouldFormCycle(plan.parentOf, *m_modelContext)) {
            done(core::Result<RestoreSummary>::failure(BackupError::restoreFailed(kCycle).errorDescription()));
            return;
        }
        // Kept for the restore that the answer may lead to, unless another inspect or restore began.
        if (stamp && serial == m_inspectSerial && !m_restore) {
            releaseInspected();
            m_inspected = Inspected{fileName, *stamp, read};
        }
        done(std::move(plan.summary));
    });
}

void LocalBackupService::restoreDecoded(quint64 serial, const Decoded &decoded)
{
    if (!m_restore || m_restore->serial != serial)
        return;
    if (!decoded->data) {
        endRestore(core::Status::failure(decoded->data.error()));
        return;
    }
    if (!m_modelContext) {
        endRestore(core::Status::failure(BackupError::notConfigured().errorDescription()));
        return;
    }
    // Steps: the records, then the documents whose cards their records follow (at most those of the
    // file that hold content), then the end.
    Restore &restore = *m_restore;
    const BackupData &data = decoded->data.value();
    restore.data = decoded;
    restore.withContent =
        m_taskReconciler
            ? std::count_if(data.documents.cbegin(), data.documents.cend(), [](const BackupDocument &d) { return d.content.has_value(); })
            : 0;
    auto writer = std::make_shared<RestoreWriter>(*m_modelContext, data, &decoded->plan, [this, &restore](int completed, int records) {
        restore.completed = completed;
        restore.total = records + int(restore.withContent) + 1;
        emit progress(Activity::Restore, restore.completed, restore.total);
    });
    writer->setCommitSyncs(m_restoreCommitSyncs);
    restore.writer = std::move(writer);
    connect(m_modelContext, &model::ModelContext::heldSaveEnded, &restore.watch, [this] {
        if (m_restore && m_restore->writer)
            m_restoreSlice.start(0, [this] { runRestoreSlice(); });
    });
    runRestoreSlice();
}

void LocalBackupService::runRestoreSlice()
{
    if (!m_restore)
        return;
    Restore &restore = *m_restore;
    if (!m_modelContext) {
        endRestore(core::Status::failure(BackupError::notConfigured().errorDescription()));
        return;
    }
    if (restore.writer) {
        // The records are written a slice at a time and saved in the last.
        auto &writer = *static_cast<RestoreWriter *>(restore.writer.get());
        const std::optional<core::Status> written = writer.step(m_restoreWriteBudgetMs.value_or(m_sliceBudgetMs));
        if (!written) {
            // Once committed, the store's heldSaveEnded runs the next step.
            if (!writer.waitsForDisk())
                m_restoreSlice.start(0, [this] { runRestoreSlice(); });
            return;
        }
        if (!*written) {
            endRestore(*written);
            return;
        }
        AppliedRestore &applied = writer.applied();
        const int records = writer.total();
        restoredRowsSaved(applied, m_syncCoordinator);
        restore.result = {applied.summary, applied.replacedContent};
        const QList<model::Document *> withContent = applied.withContent;
        restore.writer.reset();
        if (m_taskReconciler && !withContent.isEmpty()) {
            restore.pass = std::make_unique<TaskReconciler::IndexPass>(m_taskReconciler, m_modelContext, withContent);
            restore.reconciling = restore.pass->remaining();
            restore.completed = records + int(restore.withContent - restore.reconciling);
            emit progress(Activity::Restore, restore.completed, restore.total);
            m_restoreSlice.start(0, [this] { runRestoreSlice(); });
            return;
        }
        endRestore({});
        return;
    }
    if (!restore.pass)
        return;
    if (m_taskReconciler && m_taskReconciler->yieldsToOpeningEditor()) {
        m_restoreSlice.start(TaskReconciler::openPollMs, [this] { runRestoreSlice(); });
        return;
    }
    const qsizetype before = restore.pass->remaining();
    const bool ended = restore.pass->step(m_sliceBudgetMs);
    restore.completed += int(before - restore.pass->remaining());
    if (!ended) {
        emit progress(Activity::Restore, restore.completed, restore.total);
        m_restoreSlice.start(0, [this] { runRestoreSlice(); });
        return;
    }
    endRestore({});
}

void LocalBackupService::endRestore(const core::Status &status)
{
    const std::unique_ptr<Restore> restore = std::move(m_restore);
    m_restoreSlice.stop();
    restore->writer.reset(); // one cut off takes back what it wrote
    if (restore->data) // a large library's records take a while to let go of: the worker does it
        m_restoreWorker.get()->post([data = std::move(restore->data)] {});
    if (status)
        emit progress(Activity::Restore, restore->total, restore->total);
    if (restore->receiver && restore->done)
        restore->done(status, status ? restore->result : RestoreResult());
}

core::Status LocalBackupService::deleteBackup(const BackupInfo &backup)
{
    if (!isPlainFileName(backup.filename))
        return core::Status::failure(BackupError::backupNotFound().errorDescription());
    QFile file(QDir(m_backupsDirectory).filePath(backup.filename));
    if (!file.remove()) {
        return core::Status::failure(QStringLiteral("Could not delete backup file ") + backup.filename
                                     + QStringLiteral(": ") + file.errorString());
    }
    core::Log::write(QStringLiteral("🗑️ [Backup] Deleted backup: ") + backup.filename);
    return {};
}

void LocalBackupService::setIsBackingUp(bool value)
{
    core::assignIfChanged(this, m_isBackingUp, value, &LocalBackupService::isBackingUpChanged);
}

void LocalBackupService::setBackupError(const std::optional<QString> &value)
{
    core::assignIfChanged(this, m_backupError, value, &LocalBackupService::backupErrorChanged);
}

void LocalBackupService::setLastBackupDate(const QDateTime &value)
{
    core::assignIfChanged(this, m_lastBackupDate, value, &LocalBackupService::lastBackupDateChanged);
}

} // namespace tolvu::lifecycle
