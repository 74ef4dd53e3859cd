// The receiving half of the registry client: one handler per message type, the record merges, the
// deletions and the full state. Rules that local edits share (a workspace's deletion, a document's, a
// task's soft delete, a grant's row) are the domain's own, called with the server as the origin so that
// nothing is sent back.
#include "nativeregistryservice.h"

#include "registrymessages.h"

#include <core/clock.h>
#include <core/log.h>
#include <core/uuid.h>
#include <lifecycle/documentmanager.h>
#include <sharing/accessgrantrecord.h>
#include <model/document.h>
#include <model/statusdefinition.h>
#include <model/taskschedule.h>
#include <model/tolvutask.h>
#include <model/workspace.h>

#include <cmath>

namespace tolvu::sync {

using model::Document;
using model::ModelContext;
using model::StatusDefinition;
using model::TaskSchedule;
using model::TolvuTask;
using model::Workspace;

namespace {

// The key under which a message lists the ids of workspace records left out as malformed. The full
// state looks it up so that links to those workspaces are kept.
const QString kWorkspacesList = QStringLiteral("workspaces");

void inboundLog(const QString &line)
{
    core::Log::write(line);
}

std::optional<QUuid> parsedId(const QString &text)
{
    return core::parseUuid(text);
}

// An absent reference and one that isn't a UUID both give no id, so callers handle the two cases
// alike.
std::optional<QUuid> parsedId(const std::optional<QString> &text)
{
    return text ? core::parseUuid(*text) : std::nullopt;
}

std::optional<QDateTime> optionalDate(const std::optional<double> &milliseconds)
{
    return milliseconds ? std::optional<QDateTime>(registryDate(*milliseconds)) : std::nullopt;
}

// Writes through the setter only when the getter's value differs: every setter notifies and marks the
// row changed, even for an equal value.
template <typename Object, typename Get, typename T, typename V>
void writeChanged(Object *object, Get get, void (Object::*set)(const T &), const V &value)
{
    // The value is converted to the setter's own type first, so that getter and record are
    // compared as the field stores them: an owner text is compared as an optional text, for
    // example. A record titled "Plan" for a row titled "Plan" then calls no title setter at all.
    const T converted(value);
    if (!((object->*get)() == converted))
        (object->*set)(converted);
}

// A status's update time as sent: the value a status never stamped carries reads as the local
// distant past, so that two never-stamped sides compare equal.
QDateTime statusRecordTime(double milliseconds)
{
    if (milliseconds == kNeverStampedMilliseconds)
        return StatusDefinition::distantPast();
    return registryDate(milliseconds);
}

// The stored row with this id, or null. A failed fetch gives null just as an id without a row
// does, so callers can't tell the two apart.
template <typename T>
T *firstRow(ModelContext &context, const QUuid &id)
{
    const auto rows = context.fetchWithId<T>(id);
    return rows && !rows->isEmpty() ? rows->first() : nullptr;
}

// The workspace a reference names: none when absent, not a UUID or not stored.
Workspace *referencedWorkspace(ModelContext &context, const std::optional<QString> &reference)
{
    const std::optional<QUuid> id = parsedId(reference);
    return id ? firstRow<Workspace>(context, *id) : nullptr;
}

// A reference to a record that was left out of the message as malformed: the current link stays.
bool namesSkipped(const std::optional<QString> &reference, const QSet<QString> &skipped)
{
    // Compares the texts as they were sent, because a skipped record's id need not be a readable
    // UUID.
    return reference && skipped.contains(*reference);
}

// Two absent times are the same, one absent time is a difference. The record's milliseconds are
// rounded to whole ones before the comparison: 1500.4 equals a local time of 1500 ms, 1500.6 does
// not.
bool sameTime(const std::optional<double> &milliseconds, const std::optional<QDateTime> &local)
{
    if (!milliseconds || !local)
        return !milliseconds && !local;
    return std::llround(*milliseconds) == local->toMSecsSinceEpoch();
}

// The owner a record names and the local row's: a row without an owner id takes the server's.
bool sameOwner(const QString &ownerId, const QString &ownerType, const std::optional<QString> &localId,
               const QString &localType)
{
    return ownerType == localType && (!localId || *localId == ownerId);
}

// Whether the server's record already holds what the local row would send. A document's workspace
// counts: putting the record back moves the document, so a refused move is one to tell of. A
// workspace's placement does not (the owner keeps it, whoever sent it).
bool holdsLocalRow(const RegistryDocument &record, const Document *document, ModelContext &context)
{
    // A missing row holds nothing, so null gives false before any field is read. An absent
    // description counts as an empty summary, the same reading upsertDocument uses when it writes
    // the field.
    return document && record.title == document->title() &&
           document->workspace() == referencedWorkspace(context, record.workspaceId) &&
           record.description.value_or(QString()) == document->summary() &&
           sameOwner(record.ownerId, record.ownerType, document->ownerId(), document->ownerType()) &&
           record.isTrashed == document->isTrashed() && sameTime(record.trashedAt, document->trashedAt());
}

bool holdsLocalRow(const RegistryWorkspace &record, const Workspace *workspace)
{
    return workspace && record.name == workspace->name() && record.icon == workspace->icon()
        && record.color == workspace->color()
        && sameOwner(record.ownerId, record.ownerType, workspace->ownerId(), workspace->ownerType());
}

void upsertGrants(const QList<RegistryAccessGrant> &records, ModelContext &context)
{
    // The result of each store is dropped on purpose: a grant that could not be stored doesn't
    // keep the following ones from being tried. Nothing is saved here, the caller's save covers
    // the grants too.
    for (const RegistryAccessGrant &record : records)
        (void)sharing::storeAccessGrant(record, context);
}

} // namespace

// Reduces the outbox's entry for a row to what the merges ask: nothing unsent, an unsent deletion,
// or any other unsent change, a create included. Workspaces, documents and schedules leave the
// local row alone in both pending cases. Tasks and statuses do so only for a deletion and
// otherwise let the newer update time decide.
NativeRegistryService::Pending NativeRegistryService::pendingLocalChange(RegistryOutbox::Kind kind,
                                                                       const QUuid &id) const
{
    const std::optional<RegistryOutbox::Change> change = m_outbox->pendingChange(kind, id);
    if (!change)
        return Pending::none;
    return *change == RegistryOutbox::Change::remove ? Pending::deletion : Pending::change;
}

// ---- Dispatch -----------------------------------------------------------------------------------

const QHash<QString, NativeRegistryService::MessageHandler> &NativeRegistryService::messageHandlers()
{
    // A handler whose payload is absent, or that needs the context while there is none, does nothing.
    const MessageHandler documentChange = [](NativeRegistryService &service, const ServerMessage &message) {
        // Created, updated and restored share this handler, since upsertDocument finds out by id
        // whether the row is new. The grants of the message are stored before the one save, so
        // document and grants are written together.
        ModelContext *context = service.m_modelContext;
        if (!message.document || !context)
            return;
        service.upsertDocument(*message.document, *context);
        upsertGrants(message.grants, *context);
        service.saveContext(*context);
    };
    const MessageHandler workspaceChange = [](NativeRegistryService &service, const ServerMessage &message) {
        ModelContext *context = service.m_modelContext;
        if (!message.workspace || !context)
            return;
        service.upsertWorkspace(*message.workspace, *context);
        upsertGrants(message.grants, *context);
        service.saveContext(*context);
    };
    // Schedules and statuses are saved through saveTaskContext, because it is the task store that
    // has to be refreshed after them, not the document store.
    const MessageHandler scheduleChange = [](NativeRegistryService &service, const ServerMessage &message) {
        if (ModelContext *context = service.m_modelContext; message.taskSchedule && context) {
            service.upsertTaskSchedule(*message.taskSchedule, *context);
            service.saveTaskContext(*context);
        }
    };
    const MessageHandler statusChange = [](NativeRegistryService &service, const ServerMessage &message) {
        if (ModelContext *context = service.m_modelContext; message.statusDefinition && context) {
            service.upsertStatusDefinition(*message.statusDefinition, *context);
            service.saveTaskContext(*context);
        }
    };
    // Built on the first call and then shared: the lambdas capture nothing and get the service as
    // an argument, so one table serves every instance. "pong" has an empty handler so that it
    // isn't logged as an unknown type. A new message type needs an entry here, otherwise
    // dispatchMessage logs it and drops it.
    static const QHash<QString, MessageHandler> handlers{
        {QStringLiteral("pong"), [](NativeRegistryService &, const ServerMessage &) {}},
        {QStringLiteral("fullState"),
         [](NativeRegistryService &service, const ServerMessage &message) { service.applyFullState(message); }},
        {QStringLiteral("documentCreated"), documentChange},
        {QStringLiteral("documentUpdated"), documentChange},
        {QStringLiteral("documentRestored"), documentChange},
        {QStringLiteral("documentDeleted"),
         [](NativeRegistryService &service, const ServerMessage &message) {
             if (message.documentId)
                 service.deleteLocalDocument(*message.documentId);
         }},
        {QStringLiteral("workspaceCreated"), workspaceChange},
        {QStringLiteral("workspaceUpdated"), workspaceChange},
        {QStringLiteral("workspaceRestored"), workspaceChange},
        {QStringLiteral("workspaceDeleted"),
         [](NativeRegistryService &service, const ServerMessage &message) {
             if (message.workspaceId)
                 service.deleteLocalWorkspace(*message.workspaceId);
         }},
        {QStringLiteral("documentViewUpdated"),
         [](NativeRegistryService &service, const ServerMessage &message) {
             if (ModelContext *context = service.m_modelContext; message.view && context) {
                 service.applyDocumentView(*message.view, *context);
                 service.saveContext(*context);
             }
         }},
        {QStringLiteral("workspaceViewUpdated"),
         [](NativeRegistryService &service, const ServerMessage &message) {
             if (ModelContext *context = service.m_modelContext; message.workspaceView && context) {
                 service.applyWorkspaceView(*message.workspaceView, *context);
                 service.saveContext(*context);
             }
         }},
        {QStringLiteral("taskCreated"),
         [](NativeRegistryService &service, const ServerMessage &message) {
             if (message.task)
                 service.applyTaskCreated(*message.task);
         }},
        {QStringLiteral("taskUpdated"),
         [](NativeRegistryService &service, const ServerMessage &message) {
             if (message.task)
                 service.applyTaskUpdated(*message.task);
         }},
        {QStringLiteral("taskDeleted"),
         [](NativeRegistryService &service, const ServerMessage &message) {
             if (message.taskId)
                 service.applyTaskDeleted(*message.taskId);
         }},
        {QStringLiteral("taskScheduleCreated"), scheduleChange},
        {QStringLiteral("taskScheduleUpdated"), scheduleChange},
        {QStringLiteral("taskScheduleDeleted"),
         [](NativeRegistryService &service, const ServerMessage &message) {
             if (message.taskScheduleId)
                 service.applyTaskScheduleDeleted(*message.taskScheduleId);
         }},
        {QStringLiteral("statusDefinitionCreated"), statusChange},
        {QStringLiteral("statusDefinitionUpdated"), statusChange},
        {QStringLiteral("statusDefinitionDeleted"),
         [](NativeRegistryService &service, const ServerMessage &message) {
             if (message.statusDefinitionId)
                 service.applyStatusDefinitionDeleted(*message.statusDefinitionId);
         }},
        {QStringLiteral("changeRefused"),
         [](NativeRegistryService &service, const ServerMessage &message) { service.applyRefusal(message); }},
        {QStringLiteral("organizationRemoved"),
         [](NativeRegistryService &service, const ServerMessage &message) {
             // No rows are removed here; that is left to whoever listens to the signal. An id that
             // is absent or not a UUID is ignored without a log line.
             if (const std::optional<QUuid> team = parsedId(message.organizationId)) {
                 inboundLog(u"📝 [NativeRegistry] No longer a member of team: " + core::uuidTextLower(*team));
                 emit service.teamMembershipEnded(*team);
             }
         }},
    };
    return handlers;
}

void NativeRegistryService::dispatchMessage(const ServerMessage &message)
{
    // Has to come before the handler. A refusal kept by applyRefusal is settled by the message
    // that follows it; called after the handler, this would be given the very refusal that was
    // just put on hold. It runs for unknown types and "pong" as well.
    resolveHeldRefusal(message);
    // A type that isn't in the table yields an empty handler, which the next test catches.
    const MessageHandler handler = messageHandlers().value(message.type);
    if (!handler) {
        inboundLog(u"📝 [NativeRegistry] Unknown message type: " + message.type);
        return;
    }
    handler(*this, message);
}

void NativeRegistryService::applyFullState(const ServerMessage &message)
{
    ModelContext *context = m_modelContext;
    if (!context) {
        inboundLog(QStringLiteral("⚠️ [NativeRegistry] No model context for full state"));
        return;
    }
    inboundLog(u"📝 [NativeRegistry] Received full state: " + QString::number(message.documents.size())
               + u" docs, " + QString::number(message.workspaces.size()) + u" workspaces");
    // From here on each way out has to set this back to false, the failed save included.
    setIsReceivingFullState(true);
    // A list whose records were left out as malformed still counts as statuses held by the
    // registry, so the flag doesn't turn false merely because none of them could be read.
    m_fullStateHeldStatuses =
        !message.statusDefinitions.isEmpty() || message.skippedIds.contains(QStringLiteral("statusDefinitions"));

    // A row the registry already holds takes no second create; pending creates of them go as updates.
    const auto holds = [this](RegistryOutbox::Kind kind, const QString &id) {
        if (const std::optional<QUuid> uuid = parsedId(id))
            m_outbox->registryHolds(kind, *uuid);
    };
    // The outbox is told of the held ids before any record is merged. A row with an unsent create
    // still has a pending change afterwards, so the merges below go on protecting it.
    for (const RegistryWorkspace &record : message.workspaces)
        holds(RegistryOutbox::Kind::workspace, record.id);
    for (const RegistryDocument &record : message.documents)
        holds(RegistryOutbox::Kind::document, record.id);
    for (const RegistryTask &record : message.tasks)
        holds(RegistryOutbox::Kind::task, record.id);
    for (const RegistryTaskSchedule &record : message.taskSchedules)
        holds(RegistryOutbox::Kind::schedule, record.id);
    for (const RegistryStatusDefinition &record : message.statusDefinitions)
        holds(RegistryOutbox::Kind::status, record.id);

    // Every workspace is stored before any is linked, so a child listed before its parent keeps it.
    const QSet<QString> skippedWorkspaces = message.skippedIds.value(kWorkspacesList);
    // For these workspaces the order comes from the user's own view, not from the record. Say the
    // row has 1, the record 3 and the view 1: without this set the row would go to 3 and back to
    // 1, two notifications for no change. With an unsent view change, applyWorkspaceView would
    // skip the row and the 3 would stay.
    QSet<QString> viewedWorkspaces;
    for (const RegistryWorkspaceView &view : message.workspaceViews)
        viewedWorkspaces.insert(view.workspaceId);
    // Keeps each stored row with its record for the linking pass. The record pointers point into
    // the message, which doesn't change while they are used. A workspace with an unsent local
    // change isn't stored and so isn't linked either: it keeps its local parent.
    QList<std::pair<Workspace *, const RegistryWorkspace *>> stored;
    stored.reserve(message.workspaces.size());
    for (const RegistryWorkspace &record : message.workspaces) {
        if (Workspace *workspace = storeWorkspace(record, *context, viewedWorkspaces.contains(record.id)))
            stored.append({workspace, &record});
    }
    for (const auto &[workspace, record] : std::as_const(stored))
        linkWorkspace(workspace, *record, *context, skippedWorkspaces);
    // Comes after the workspaces, because a document looks its workspace up among the rows. This
    // relies on the context finding rows inserted earlier in this pass, before the save; a
    // workspace that isn't found leaves the document without one.
    for (const RegistryDocument &record : message.documents)
        upsertDocument(record, *context, skippedWorkspaces);
    // What others share with the person shows on every device only together with its grants.
    upsertGrants(message.grants, *context);
    // Views are applied after the rows they belong to, since a view whose row isn't found is
    // dropped.
    for (const RegistryDocumentView &record : message.documentViews)
        applyDocumentView(record, *context);
    for (const RegistryWorkspaceView &record : message.workspaceViews)
        applyWorkspaceView(record, *context);
    for (const RegistryTask &record : message.tasks)
        (void)upsertTask(record, *context);
    for (const RegistryTaskSchedule &record : message.taskSchedules)
        upsertTaskSchedule(record, *context);
    for (const RegistryStatusDefinition &record : message.statusDefinitions)
        upsertStatusDefinition(record, *context);
    // Runs when the records, grants and views of the message are in place, so that it judges the
    // new state and not a half-applied one.
    reconcileAccess(message, *context);

    // After a failed save the sync date stays as it was, no store is refreshed, nothing is sent
    // again and the callback isn't called. Only the receiving flag is cleared.
    if (const core::Status saved = saveApplied(*context); !saved) {
        inboundLog(u"❌ [NativeRegistry] Failed to save full state: " + saved.error());
        setIsReceivingFullState(false);
        return;
    }
    setLastSyncDate(core::Clock::currentTime());
    // Done after the save, when the statuses of the message are stored, and before the task
    // store's refresh, so that the refresh reads the tasks as the migration left them.
    if (m_taskStore)
        m_taskStore->migrateLegacyStatuses();
    if (m_documentStore)
        m_documentStore->refresh();
    if (m_taskStore)
        m_taskStore->refresh();
    inboundLog(QStringLiteral("✅ [NativeRegistry] Full state applied and saved"));
    // Unsent changes go out only now, when the merges have settled which of them still count: a
    // task change that a newer server record replaced has been discarded and isn't sent, and a
    // create of a row the registry holds goes as an update.
    outbox()->resendAll();
    if (onFullStateSynced)
        onFullStateSynced();
    setIsReceivingFullState(false);
}

// ---- Saves --------------------------------------------------------------------------------------

core::Status NativeRegistryService::saveApplied(ModelContext &context)
{
    // The guard tells the outbox that the save writes the server's records and not local edits. It
    // needs its name: an unnamed temporary would be destroyed at the end of its own statement,
    // before the save runs.
    const RegistryOutbox::ApplyingRecords applying(m_outbox);
    return context.save();
}

void NativeRegistryService::saveContext(ModelContext &context)
{
    reportDocumentSave(saveApplied(context));
}

// Kept apart from saveContext because the document manager's deletions save by themselves and hand
// back the status. A failed save is logged and the store isn't refreshed.
void NativeRegistryService::reportDocumentSave(const core::Status &saved)
{
    if (!saved) {
        inboundLog(u"❌ [NativeRegistry] Failed to save context: " + saved.error());
        return;
    }
    if (m_documentStore)
        m_documentStore->refresh();
}

// The counterpart of saveContext for tasks, schedules and statuses: the same guarded save,
// followed by a refresh of the task store.
void NativeRegistryService::saveTaskContext(ModelContext &context)
{
    if (const core::Status saved = saveApplied(context); !saved) {
        inboundLog(u"❌ [NativeRegistry] Failed to save task context: " + saved.error());
        return;
    }
    if (m_taskStore)
        m_taskStore->refresh();
}

// ---- Deletions ----------------------------------------------------------------------------------

// Both go through the document manager, which deletes as a local deletion does and saves once, but marks
// nothing dirty and announces nothing.
void NativeRegistryService::deleteLocalDocument(const QString &id)
{
    ModelContext *context = m_modelContext;
    const std::optional<QUuid> uuid = parsedId(id);
    if (!context || !m_documentManager || !uuid)
        return;
    Document *document = firstRow<Document>(*context, *uuid);
    if (!document)
        return;
    // Deleted, or no longer shared with the user: its pages leave their rooms first, and what others
    // wrote into it and its unsent changes go with it.
    if (judgesAccess() && isHeldFromOthers(document)) {
        // The notice is made from the document while it still exists, because the argument is
        // evaluated before endAccess starts.
        endAccess({document}, {}, accessNotice({document}), true);
    } else {
        // The signal goes out with an empty text, before the row is deleted.
        emit accessEnded({*uuid}, QString());
        // A document's own changes and the user's view flags are queued under separate kinds, so
        // both are dropped. Left in place, they would remain as unsent changes of a row that is
        // gone.
        m_outbox->discard(RegistryOutbox::Kind::document, *uuid);
        m_outbox->discard(RegistryOutbox::Kind::documentView, *uuid);
        // The manager saves inside this call, so the guard is taken here instead of through
        // saveApplied.
        const RegistryOutbox::ApplyingRecords applying(m_outbox);
        reportDocumentSave(m_documentManager->permanentlyDelete(document, lifecycle::ChangeOrigin::server));
    }
    inboundLog(u"📝 [NativeRegistry] Deleted local document: " + id);
}

void NativeRegistryService::deleteLocalWorkspace(const QString &id)
{
    ModelContext *context = m_modelContext;
    const std::optional<QUuid> uuid = parsedId(id);
    if (!context || !m_documentManager || !uuid)
        return;
    Workspace *workspace = firstRow<Workspace>(*context, *uuid);
    if (!workspace)
        return;
    // What the user saw through it (its documents, those a grant inherited from it covered, the
    // workspaces below it) goes too when nothing else lets the user see it.
    QList<Document *> documents = workspace->documents();
    QList<Workspace *> below;
    // Walks the tree below the workspace level by level, before the deletion takes the links away.
    // With children A and B and a child C of A, the first round collects A and B, the second C,
    // and the third level is empty and ends the loop.
    for (QList<Workspace *> level = workspace->children(); !level.isEmpty();) {
        QList<Workspace *> next;
        for (Workspace *child : std::as_const(level)) {
            // A workspace met before is passed over, so the walk ends even if the child links form
            // a ring.
            if (child == workspace || below.contains(child))
                continue;
            below.append(child);
            documents += child->documents();
            next += child->children();
        }
        level = next;
    }
    // Asked before the grants and the row are removed, since the answer depends on them.
    const bool others = judgesAccess() && isHeldFromOthers(workspace);
    {
        // The guard spans the whole block because the deletion saves by itself inside it.
        const RegistryOutbox::ApplyingRecords applying(m_outbox);
        // The documents that the dropped grants had covered join the candidates; they may lie
        // outside the workspace's own tree.
        documents += dropWorkspaceGrants(*uuid, *context);
        m_outbox->discard(RegistryOutbox::Kind::workspace, *uuid);
        m_outbox->discard(RegistryOutbox::Kind::workspaceView, *uuid);
        // Copied now for the notice: the workspace must not be touched after the next statement.
        const QString name = workspace->name();
        reportDocumentSave(m_documentManager->deleteWorkspace(workspace, lifecycle::ChangeOrigin::server));
        // The candidates are judged only after the deletion, when the workspace and its grants no
        // longer count; what the user can see in another way is left out of both lists. The rows
        // collected above are still used here, so deleting the workspace must leave them alive.
        const QList<Document *> endedDocuments = unseenDocuments(documents, *context);
        const QList<Workspace *> endedWorkspaces = unseenWorkspaces(below, *context);
        QString notice;
        if (others)
            notice = endedDocuments.isEmpty() ? u"The workspace “" + name + u"” is no longer available."
                                              : accessNotice(endedDocuments);
        endAccess(endedDocuments, endedWorkspaces, notice, true);
    }
    inboundLog(u"📝 [NativeRegistry] Deleted local workspace: " + id);
}

void NativeRegistryService::applyRefusal(const ServerMessage &message)
{
    inboundLog(u"⚠️ [NativeRegistry] Change refused: " + message.message.value_or(QString()));
    ModelContext *context = m_modelContext;
    // A change sent again after a lost socket may be one the server stored the first time: nothing of
    // it is lost, so there is nothing to tell.
    bool alreadyHeld = false;
    // This comparison has to come before the row is put back. Afterwards the local row would equal
    // the server's record and every refusal would look like a change already held. Tasks aren't
    // compared, so for them this stays false.
    if (context && message.document) {
        if (const std::optional<QUuid> id = parsedId(message.document->id))
            alreadyHeld = holdsLocalRow(*message.document, firstRow<Document>(*context, *id), *context);
    } else if (context && message.workspace) {
        if (const std::optional<QUuid> id = parsedId(message.workspace->id))
            alreadyHeld = holdsLocalRow(*message.workspace, firstRow<Workspace>(*context, *id));
    }
    QString name;
    // Drops the unsent change first, because upsertDocument and upsertWorkspace leave a row with a
    // pending change untouched and the server's values would not be written. An id that isn't a
    // UUID gives false, and the next kind in the chain is tried.
    const auto restore = [this](RegistryOutbox::Kind kind, const QString &idText) {
        const std::optional<QUuid> id = parsedId(idText);
        if (id)
            m_outbox->discard(kind, *id);
        return id.has_value();
    };
    if (message.document && context && restore(RegistryOutbox::Kind::document, message.document->id)) {
        upsertDocument(*message.document, *context);
        saveContext(*context);
        name = message.document->title;
    } else if (message.workspace && context && restore(RegistryOutbox::Kind::workspace, message.workspace->id)) {
        upsertWorkspace(*message.workspace, *context);
        saveContext(*context);
        name = message.workspace->name;
    } else if (message.task && context && restore(RegistryOutbox::Kind::task, message.task->id)) {
        // applyTaskUpdated brings its own save and refresh, so none follows here.
        applyTaskUpdated(*message.task);
        name = message.task->title;
    }
    // A refusal that names only the row: its change is dropped, and the server's row follows as an
    // ordinary change message, or its deletion when the user may no longer see it. That deletion of a
    // row the user had (not one the user made and never got sent) means access ended.
    std::optional<HeldRefusal> namesRow;
    if (!message.document && !message.workspace && !message.task) {
        const auto named = [&](RegistryOutbox::Kind kind, const std::optional<QString> &idText, const QString &deletion) {
            const std::optional<QUuid> id = parsedId(idText);
            if (!id)
                return;
            // Read before the discard, which removes the entry it asks for.
            const bool made = m_outbox->pendingChange(kind, *id) == RegistryOutbox::Change::create;
            m_outbox->discard(kind, *id);
            // The text stays empty here and is filled in below, once its wording is settled. A row
            // whose create was refused isn't put on hold, so its refusal is told at once.
            if (!made)
                namesRow = HeldRefusal{{}, deletion, *idText};
        };
        named(RegistryOutbox::Kind::document, message.documentId, QStringLiteral("documentDeleted"));
        named(RegistryOutbox::Kind::workspace, message.workspaceId, QStringLiteral("workspaceDeleted"));
        named(RegistryOutbox::Kind::task, message.taskId, QStringLiteral("taskDeleted"));
    }
    // A server row with an empty name is shown as "Untitled". When the message carries no record
    // the name stays empty, and that is what selects the general wording below.
    if (name.isEmpty() && (message.document || message.workspace || message.task))
        name = QStringLiteral("Untitled");
    QString text = message.organizationId
                       ? QStringLiteral("A change was not saved: you are no longer a member of this team.")
                       : QStringLiteral("A change was not saved: you don't have permission to make it.");
    // A known name replaces either general text, the one about the team included: for a document
    // named "Plan" the user reads that the change to “Plan” was not saved.
    if (!name.isEmpty())
        text = u"Your change to “" + name
            + u"” was not saved: you don't have permission to change it. It has been put back.";
    // Three outcomes: a change the server already holds is only logged, a refusal that named just
    // an id waits for the next message, and any other is told now. The order matters, as a held
    // change must not be reported as lost.
    if (alreadyHeld) {
        inboundLog(QStringLiteral("📝 [NativeRegistry] The server already holds the refused change"));
    } else if (namesRow) {
        // Told once the next message shows whether the row is still the user's to see.
        namesRow->text = text;
        m_heldRefusal = namesRow;
    } else {
        emit changeRefused(text);
    }
    // A write into a team the user is no longer in: the team goes too.
    if (const std::optional<QUuid> team = parsedId(message.organizationId))
        emit teamMembershipEnded(*team);
}

void NativeRegistryService::applyTaskCreated(const RegistryTask &record)
{
    // Created and updated messages take the same merge: upsertTask looks the id up, so a created
    // message for a stored task updates it and an updated message for an unknown task inserts it.
    // Whether a row was added isn't needed here.
    ModelContext *context = m_modelContext;
    if (!context)
        return;
    (void)upsertTask(record, *context);
    saveTaskContext(*context);
    inboundLog(u"📝 [NativeRegistry] Applied task created: " + record.id);
}

void NativeRegistryService::applyTaskUpdated(const RegistryTask &record)
{
    ModelContext *context = m_modelContext;
    if (!context)
        return;
    (void)upsertTask(record, *context);
    saveTaskContext(*context);
    inboundLog(u"📝 [NativeRegistry] Applied task updated: " + record.id);
}

void NativeRegistryService::applyTaskDeleted(const QString &id)
{
    ModelContext *context = m_modelContext;
    const std::optional<QUuid> uuid = parsedId(id);
    if (!context || !uuid)
        return;
    // A task's row stays and is only marked, with this device's time, since the message carries
    // just an id. For an unknown task nothing is marked, yet the save and the refresh still run.
    if (TolvuTask *task = firstRow<TolvuTask>(*context, *uuid))
        task->markDeleted(core::Clock::currentTime());
    saveTaskContext(*context);
    inboundLog(u"📝 [NativeRegistry] Applied task deleted: " + id);
}

void NativeRegistryService::applyTaskScheduleDeleted(const QString &id)
{
    ModelContext *context = m_modelContext;
    const std::optional<QUuid> uuid = parsedId(id);
    if (!context || !uuid)
        return;
    // Unlike a task, a schedule leaves no marked row behind: it is removed from the context.
    if (TaskSchedule *schedule = firstRow<TaskSchedule>(*context, *uuid))
        context->remove(schedule);
    saveTaskContext(*context);
}

void NativeRegistryService::applyStatusDefinitionDeleted(const QString &id)
{
    ModelContext *context = m_modelContext;
    const std::optional<QUuid> uuid = parsedId(id);
    if (!context || !uuid)
        return;
    // The definition itself is removed; tasks that use the status are not touched here.
    if (StatusDefinition *status = firstRow<StatusDefinition>(*context, *uuid))
        context->remove(status);
    saveTaskContext(*context);
}

// ---- Record merges ------------------------------------------------------------------------------

Workspace *NativeRegistryService::storeWorkspace(const RegistryWorkspace &record, ModelContext &context,
                                                 bool sortOrderFromView)
{
    const std::optional<QUuid> id = parsedId(record.id);
    // Null tells the caller not to link the row either. With an unsent change the local row stays
    // whole, name, owner and order alike, instead of mixing local and server values.
    if (!id || pendingLocalChange(RegistryOutbox::Kind::workspace, *id) != Pending::none)
        return nullptr;
    Workspace *workspace = firstRow<Workspace>(context, *id);
    const bool created = !workspace;
    if (created) {
        // Created without a parent, because the parent may come later in the same message;
        // linkWorkspace sets it. The creation time is taken only for a new row, a stored one keeps
        // its own.
        workspace = new Workspace(record.name, record.icon, record.color, nullptr);
        workspace->setId(*id);
        workspace->setCreatedAt(registryDate(record.createdAt));
    } else {
        writeChanged(workspace, &Workspace::name, &Workspace::setName, record.name);
        writeChanged(workspace, &Workspace::icon, &Workspace::setIcon, record.icon);
        writeChanged(workspace, &Workspace::color, &Workspace::setColor, record.color);
    }
    writeChanged(workspace, &Workspace::ownerId, &Workspace::setOwnerId, std::optional<QString>(record.ownerId));
    writeChanged(workspace, &Workspace::ownerType, &Workspace::setOwnerType, record.ownerType);
    if (!sortOrderFromView)
        writeChanged(workspace, &Workspace::sortOrder, &Workspace::setSortOrder, record.sortOrder);
    writeChanged(workspace, &Workspace::updatedAt, &Workspace::setUpdatedAt, registryDate(record.updatedAt));
    // The row now holds what the server sent, so it no longer counts as changed here. The sync
    // time on the next line is written without a comparison, so even a record that changes nothing
    // else touches the row.
    writeChanged(workspace, &Workspace::isDirty, &Workspace::setIsDirty, false);
    workspace->setLastSyncedAt(core::Clock::currentTime());
    // Inserted only when its fields are filled, so the context takes in a complete row.
    if (created)
        context.insert(workspace);
    return workspace;
}

void NativeRegistryService::linkWorkspace(Workspace *workspace, const RegistryWorkspace &record, ModelContext &context,
                                          const QSet<QString> &skippedWorkspaceIds)
{
    if (namesSkipped(record.parentId, skippedWorkspaceIds))
        return;
    // An absent parent id and one whose workspace isn't stored both give null here, which moves
    // the workspace to the top level. Only a parent skipped as malformed keeps the present link.
    Workspace *parent = referencedWorkspace(context, record.parentId);
    // Refuses a link that would close a ring. If B lies under A and the record names B as the
    // parent of A, A keeps the parent it has; walks up or down the tree would otherwise not end.
    if (parent && (parent == workspace || parent->isDescendantOf(workspace)))
        return;
    if (workspace->parentWorkspace() != parent)
        workspace->setParentWorkspace(parent);
}

void NativeRegistryService::upsertWorkspace(const RegistryWorkspace &record, ModelContext &context)
{
    // A single record can be linked at once, as no other record of the message could still bring
    // its parent. A null from storeWorkspace, for a bad id or an unsent change, ends the merge.
    if (Workspace *workspace = storeWorkspace(record, context))
        linkWorkspace(workspace, record, context, {});
}

void NativeRegistryService::upsertDocument(const RegistryDocument &record, ModelContext &context)
{
    upsertDocument(record, context, {});
}

void NativeRegistryService::upsertDocument(const RegistryDocument &record, ModelContext &context,
                                           const QSet<QString> &skippedWorkspaceIds)
{
    const std::optional<QUuid> id = parsedId(record.id);
    // An unsent local change of any sort keeps the whole row as it is, whatever the record's
    // update time says. applyRefusal discards that change first, and this is what lets its call
    // get through.
    if (!id || pendingLocalChange(RegistryOutbox::Kind::document, *id) != Pending::none)
        return;
    Document *document = firstRow<Document>(context, *id);
    const bool created = !document;
    const QString summary = record.description.value_or(QString());
    if (created) {
        document = new Document(record.title, summary, std::nullopt, QString(), nullptr);
        document->setId(*id);
        document->setCreatedAt(registryDate(record.createdAt));
    } else {
        writeChanged(document, &Document::title, &Document::setTitle, record.title);
        writeChanged(document, &Document::summary, &Document::setSummary, summary);
    }
    // Without a workspace id, or with one that isn't stored, the document is taken out of its
    // workspace. A workspace skipped as malformed is no reason for that, so the document stays
    // where it is.
    if (!namesSkipped(record.workspaceId, skippedWorkspaceIds)) {
        Workspace *workspace = referencedWorkspace(context, record.workspaceId);
        if (document->workspace() != workspace)
            document->setWorkspace(workspace);
    }
    writeChanged(document, &Document::ownerId, &Document::setOwnerId, std::optional<QString>(record.ownerId));
    writeChanged(document, &Document::ownerType, &Document::setOwnerType, record.ownerType);
    writeChanged(document, &Document::updatedAt, &Document::setUpdatedAt, registryDate(record.updatedAt));
    writeChanged(document, &Document::isTrashed, &Document::setIsTrashed, record.isTrashed);
    // Follows the record in both directions: a restored document arrives without a trash time, and
    // the local one is cleared.
    writeChanged(document, &Document::trashedAt, &Document::setTrashedAt, optionalDate(record.trashedAt));
    writeChanged(document, &Document::isDirty, &Document::setIsDirty, false);
    document->setLastSyncedAt(core::Clock::currentTime());
    if (created)
        context.insert(document);
}

// True only when a row was inserted. An update and an ignored record both give false, so false
// doesn't mean that nothing changed.
bool NativeRegistryService::upsertTask(const RegistryTask &record, ModelContext &context)
{
    const std::optional<QUuid> id = parsedId(record.id);
    if (!id)
        return false;
    const Pending pending = pendingLocalChange(RegistryOutbox::Kind::task, *id);
    // A deletion not yet sent wins over any record, however new, so that the server's copy doesn't
    // bring the task back.
    if (pending == Pending::deletion)
        return false;
    const QDateTime updatedAt = registryDate(record.updatedAt);
    TolvuTask *task = firstRow<TolvuTask>(context, *id);
    if (!task) {
        // Source ids that are absent or not UUIDs become no link, and an absent deletion flag
        // means not deleted. A task already soft-deleted on the server is stored as well, with its
        // mark.
        auto *created = new TolvuTask({
            .id = *id,
            .title = record.title,
            .body = record.body,
            .checked = record.checked,
            .status = record.status,
            .duration = record.duration,
            .dueDate = optionalDate(record.dueDate),
            .sourceDocumentId = parsedId(record.sourceDocumentId),
            .sourceWorkspaceId = parsedId(record.sourceWorkspaceId),
            .ownerId = record.ownerId,
            .createdBy = record.createdBy,
            .assigneeId = record.assigneeId,
            .tags = record.tags,
            .sortOrder = record.sortOrder,
            .recurrence = record.recurrence,
            .completedAt = optionalDate(record.completedAt),
            .createdAt = registryDate(record.createdAt),
            .updatedAt = updatedAt,
            .isDeleted = record.isDeleted.value_or(false),
            .deletedAt = optionalDate(record.deletedAt),
        });
        context.insert(created);
        return true;
    }
    // The later update time wins and a tie keeps the local row. With a local time of 12:00:05 a
    // record of 12:00:05 is ignored, one of 12:00:06 is written. The user's own change coming back
    // with the same time therefore writes nothing.
    if (task->updatedAt() >= updatedAt)
        return false;
    // The newer record wins over the unsent edit, so the edit leaves the outbox too. Kept there,
    // it would stay marked as unsent for a row that now holds the server's values.
    if (pending == Pending::change) {
        inboundLog(u"⚠️ [NativeRegistry] Server change replaces unsent local change: task " + core::uuidText(*id));
        m_outbox->discard(RegistryOutbox::Kind::task, *id);
    }
    writeChanged(task, &TolvuTask::title, &TolvuTask::setTitle, record.title);
    writeChanged(task, &TolvuTask::body, &TolvuTask::setBody, record.body);
    writeChanged(task, &TolvuTask::checked, &TolvuTask::setChecked, record.checked);
    writeChanged(task, &TolvuTask::status, &TolvuTask::setStatus, record.status);
    writeChanged(task, &TolvuTask::duration, &TolvuTask::setDuration, record.duration);
    writeChanged(task, &TolvuTask::dueDate, &TolvuTask::setDueDate, optionalDate(record.dueDate));
    writeChanged(task, &TolvuTask::sourceDocumentId, &TolvuTask::setSourceDocumentId,
                 parsedId(record.sourceDocumentId));
    writeChanged(task, &TolvuTask::sourceWorkspaceId, &TolvuTask::setSourceWorkspaceId,
                 parsedId(record.sourceWorkspaceId));
    writeChanged(task, &TolvuTask::ownerId, &TolvuTask::setOwnerId, record.ownerId);
    writeChanged(task, &TolvuTask::createdBy, &TolvuTask::setCreatedBy, record.createdBy);
    writeChanged(task, &TolvuTask::assigneeId, &TolvuTask::setAssigneeId, record.assigneeId);
    writeChanged(task, &TolvuTask::tags, &TolvuTask::setTags, record.tags);
    writeChanged(task, &TolvuTask::sortOrder, &TolvuTask::setSortOrder, record.sortOrder);
    writeChanged(task, &TolvuTask::recurrence, &TolvuTask::setRecurrence, record.recurrence);
    writeChanged(task, &TolvuTask::completedAt, &TolvuTask::setCompletedAt, optionalDate(record.completedAt));
    writeChanged(task, &TolvuTask::updatedAt, &TolvuTask::setUpdatedAt, updatedAt);
    // An absent flag reads as false, so a newer record without it brings a soft-deleted task back.
    // The deletion time on the next line is cleared in the same way.
    writeChanged(task, &TolvuTask::isDeleted, &TolvuTask::setIsDeleted, record.isDeleted.value_or(false));
    writeChanged(task, &TolvuTask::deletedAt, &TolvuTask::setDeletedAt, optionalDate(record.deletedAt));
    return false;
}

void NativeRegistryService::upsertTaskSchedule(const RegistryTaskSchedule &record, ModelContext &context)
{
    const std::optional<QUuid> id = parsedId(record.id);
    // No update time is compared for schedules: without an unsent local change the record
    // overwrites the row, and with one it is ignored.
    if (!id || pendingLocalChange(RegistryOutbox::Kind::schedule, *id) != Pending::none)
        return;
    const std::optional<QUuid> taskId = parsedId(record.taskId);
    const QDateTime scheduledDate = registryDate(record.scheduledDate);
    TaskSchedule *schedule = firstRow<TaskSchedule>(context, *id);
    if (!schedule) {
        // A placement of no known task shape is not stored.
        if (!taskId)
            return;
        context.insert(new TaskSchedule(*id, *taskId, record.userId, scheduledDate, record.duration,
                                        record.calendarEventId));
        return;
    }
    // A stored schedule keeps its task when the record's task id can't be read; the other fields
    // are still taken over.
    if (taskId)
        writeChanged(schedule, &TaskSchedule::taskId, &TaskSchedule::setTaskId, *taskId);
    writeChanged(schedule, &TaskSchedule::userId, &TaskSchedule::setUserId, record.userId);
    writeChanged(schedule, &TaskSchedule::scheduledDate, &TaskSchedule::setScheduledDate, scheduledDate);
    writeChanged(schedule, &TaskSchedule::duration, &TaskSchedule::setDuration, record.duration);
    writeChanged(schedule, &TaskSchedule::calendarEventId, &TaskSchedule::setCalendarEventId,
                 record.calendarEventId);
}

void NativeRegistryService::upsertStatusDefinition(const RegistryStatusDefinition &record, ModelContext &context)
{
    const std::optional<QUuid> id = parsedId(record.id);
    if (!id)
        return;
    // An id that can't be read gives no workspace, the same as an absent one, and the label match
    // below compares with that value.
    const std::optional<QUuid> workspaceId = parsedId(record.workspaceId);
    const std::optional<QDateTime> recordTime =
        record.updatedAt ? std::optional<QDateTime>(statusRecordTime(*record.updatedAt)) : std::nullopt;
    // Whether the record may change the status: newer than its time, or both without one. A status with
    // an unsent local change that the record replaces is logged.
    const auto recordWins = [&](const StatusDefinition *status) {
        // Asks by the local status's id and not the record's, because a status found by its label
        // below can have another id.
        const Pending pending = pendingLocalChange(RegistryOutbox::Kind::status, status->id());
        if (pending == Pending::deletion)
            return false;
        // A record with a time wins only when it is strictly newer. One marked as never stamped
        // reads as the distant past and so loses a tie against a status never stamped here. A
        // record with no time at all wins only over a status that has none either.
        const bool wins = recordTime ? status->updatedAt() < *recordTime : !status->updatedAtValue().has_value();
        if (wins && pending == Pending::change) {
            inboundLog(u"⚠️ [NativeRegistry] Server change replaces unsent local change: status "
                       + core::uuidText(status->id()));
            m_outbox->discard(RegistryOutbox::Kind::status, status->id());
        }
        return wins;
    };
    // Writes the fields both ways of finding a status have in common. Label and workspace are left
    // out: a match by label has them equal already, and a match by id writes them itself.
    const auto writeShared = [&](StatusDefinition *status) {
        // The never-stamped value stays unstamped.
        if (record.updatedAt && *record.updatedAt != kNeverStampedMilliseconds)
            writeChanged(status, &StatusDefinition::updatedAtValue, &StatusDefinition::setUpdatedAt, recordTime);
        writeChanged(status, &StatusDefinition::color, &StatusDefinition::setColor, record.color);
        writeChanged(status, &StatusDefinition::icon, &StatusDefinition::setIcon, record.icon);
        writeChanged(status, &StatusDefinition::sortOrder, &StatusDefinition::setSortOrder, record.sortOrder);
        writeChanged(status, &StatusDefinition::isCompleted, &StatusDefinition::setIsCompleted, record.isCompleted);
    };

    // Asked by the record's id before any lookup, because a status deleted here may have no row
    // left for recordWins to judge. Without this test the record would be inserted again as a new
    // status.
    if (pendingLocalChange(RegistryOutbox::Kind::status, *id) == Pending::deletion)
        return;
    if (StatusDefinition *status = firstRow<StatusDefinition>(context, *id)) {
        if (!recordWins(status))
            return;
        writeChanged(status, &StatusDefinition::label, &StatusDefinition::setLabel, record.label);
        writeShared(status);
        writeChanged(status, &StatusDefinition::workspaceId, &StatusDefinition::setWorkspaceId, workspaceId);
        return;
    }
    // The same status may have been made on two devices under different ids. With "Done" stored
    // under one id, a record "Done" of the same workspace with another id updates the stored row,
    // which keeps its id, and no second "Done" appears. The first match ends the search, even when
    // the record is too old to be written.
    if (const auto statuses = context.fetch<StatusDefinition>()) {
        for (StatusDefinition *status : *statuses) {
            if (status->label() != record.label || status->workspaceId() != workspaceId)
                continue;
            if (recordWins(status))
                writeShared(status);
            return;
        }
    }
    // The stamp of a new row has three cases: a time that was sent is kept, a record without one
    // gets the present time, and the never-stamped value leaves the status without a stamp.
    std::optional<QDateTime> stamp = recordTime;
    if (!record.updatedAt)
        stamp = core::Clock::currentTime();
    else if (*record.updatedAt == kNeverStampedMilliseconds)
        stamp = std::nullopt;
    context.insert(new StatusDefinition({
        .id = *id,
        .label = record.label,
        .color = record.color,
        .icon = record.icon,
        .sortOrder = record.sortOrder,
        .isCompleted = record.isCompleted,
        .workspaceId = workspaceId,
        .updatedAt = stamp,
    }));
}

void NativeRegistryService::applyDocumentView(const RegistryDocumentView &record, ModelContext &context)
{
    const std::optional<QUuid> id = parsedId(record.documentId);
    if (!id)
        return;
    Document *document = firstRow<Document>(context, *id);
    if (!document)
        return;
    // A flag toggled here and not yet sent keeps its value.
    if (pendingLocalChange(RegistryOutbox::Kind::documentView, *id) == Pending::none) {
        writeChanged(document, &Document::isFavorite, &Document::setIsFavorite, record.isFavorite);
        writeChanged(document, &Document::isPinned, &Document::setIsPinned, record.isPinned);
    }
    // Tags lie outside the pending test, which covers the two flags only: they are taken from the
    // record even while a flag waits to be sent.
    writeChanged(document, &Document::tags, &Document::setTags, record.myTags);
}

void NativeRegistryService::applyWorkspaceView(const RegistryWorkspaceView &record, ModelContext &context)
{
    const std::optional<QUuid> id = parsedId(record.workspaceId);
    // An unsent view change keeps both values, open state and order, as they are here. It is a
    // separate kind from a change to the workspace itself, so a pending rename doesn't hold the
    // view back.
    if (!id || pendingLocalChange(RegistryOutbox::Kind::workspaceView, *id) != Pending::none)
        return;
    Workspace *workspace = firstRow<Workspace>(context, *id);
    if (!workspace)
        return;
    writeChanged(workspace, &Workspace::isExpanded, &Workspace::setIsExpanded, record.isExpanded);
    // This is the user's own order, written to the same field that storeWorkspace fills from the
    // record when no view came along. The view therefore has to be applied after the workspace.
    writeChanged(workspace, &Workspace::sortOrder, &Workspace::setSortOrder, record.mySortOrder);
}

} // namespace tolvu::sync
