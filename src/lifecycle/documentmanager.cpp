/*
 * Creates, saves, trashes, deletes and moves documents and workspaces in the model context, and
 * passes local changes on to the sync coordinator. The usual order is to change the objects, save
 * the context, then log and announce, so that others hear of what was stored. When the save of a
 * document or of a deletion fails, it can be kept in m_unannounced or m_unannouncedDeletions; a
 * timer repeats the save and announces these once it succeeds. Deletions that came from the server
 * are stored but not announced back. A save covers the whole context, so one call can also store
 * what earlier calls left unsaved.
 */
#include "documentmanager.h"

#include <core/clock.h>
#include <core/log.h>
#include <core/observable.h>
#include <core/uuid.h>
#include <model/accessgrant.h>
#include <model/authmanagerinterface.h>
#include <model/document.h>
#include <model/invitation.h>
#include <model/modelcontext.h>
#include <model/ownershiprules.h>
#include <model/synccoordinatorinterface.h>
#include <model/workspace.h>

#include <QSet>

#include <utility>

namespace tolvu::lifecycle {

using model::AccessGrant;
using model::Document;
using model::Invitation;
using model::Workspace;

namespace {

// Counted in local calendar days by cleanupExpiredTrash.
constexpr int kTrashRetentionDays = 30;

const QString kNoContextForCreate = QStringLiteral("❌ DocumentManager: No model context configured");
const QString kNoContextForSave = QStringLiteral("❌ DocumentManager.save: No model context configured!");

QString boolText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

void logSaved(const Document *document)
{
    core::Log::write(QStringLiteral("✅ Saved document: ") + document->displayTitle() + QStringLiteral(" (isDirty: ")
                     + boolText(document->isDirty()) + QStringLiteral(")"));
}

// Owner of a new item: the team when given, else the team whose workspace it is made in, else the
// signed-in user (or none).
model::ItemOwner newOwner(model::ModelContext *context, const model::AuthManagerInterface *auth,
                          const std::optional<QUuid> &organizationId, const Workspace *placedIn)
{
    // A team given by the caller is taken as it stands: neither the workspace nor the ownership
    // rules are asked.
    if (organizationId)
        return model::ItemOwner::team(*organizationId);
    const model::OwnershipRules rules(context, auth);
    const model::ItemOwner creator = model::ItemOwner::user(rules.currentUserId());
    // Made inside a team's workspace, an item is the team's, as one moved there: the team sees what its
    // folders hold. The check is a drop's: the creator may give away what is theirs.
    const model::ItemOwner placed = model::ownerInWorkspace(creator, placedIn, rules.currentUserId());
    // The workspace's owner is used only when it differs from the creator and the rules let the
    // creator give the item away; in all other cases the item stays with the creator.
    return placed != creator && rules.mayChangeOwner(creator) ? placed : creator;
}

} // namespace

DocumentManager::DocumentManager(QObject *parent) : QObject(parent) {}

DocumentManager::~DocumentManager() = default;

void DocumentManager::setModelContext(model::ModelContext *context)
{
    if (m_modelContext == context)
        return;
    // Without this, save errors of the former context would go on starting retries here.
    if (m_modelContext)
        disconnect(m_modelContext, nullptr, this, nullptr);
    core::assignIfChanged(this, m_modelContext, context, &DocumentManager::modelContextChanged);
    if (context)
        connect(context, &model::ModelContext::saveErrorChanged, this, &DocumentManager::followSaveError);
    // Called directly as well, because the new context may already carry an error whose signal
    // went out before the connection was made.
    followSaveError();
}

void DocumentManager::followSaveError()
{
    // A retry already waiting is left alone, so a run of error signals cannot keep pushing it
    // back.
    if (m_modelContext && m_modelContext->saveError() && !m_saveRetry.isActive())
        m_saveRetry.start(saveRetryDelayMs, [this] { retryFailedSave(); });
}

// Also runs when another save has meanwhile stored everything: that save announced nothing.
void DocumentManager::retryFailedSave()
{
    if (!m_modelContext)
        return;
    // Repeats at the same delay until a save succeeds. Only then are the remembered documents and
    // deletions announced, since until that point the store does not hold them.
    if (const core::Status status = m_modelContext->save(); !status) {
        core::Log::write(QStringLiteral("❌ Failed to save context: ") + status.error());
        m_saveRetry.start(saveRetryDelayMs, [this] { retryFailedSave(); });
        return;
    }
    announceStoredDocuments();
}

void DocumentManager::setSyncCoordinator(model::SyncCoordinatorInterface *coordinator)
{
    // Announced even when the same coordinator is set again, unlike a change of the model context;
    // setAuthManager does the same.
    m_syncCoordinator = coordinator;
    emit syncCoordinatorChanged();
}

void DocumentManager::setAuthManager(model::AuthManagerInterface *authManager)
{
    m_authManager = authManager;
    emit authManagerChanged();
}

// ---- Documents --------------------------------------------------------------------------------

Document *DocumentManager::createDocument(const QString &title, Workspace *workspace,
                                          const std::optional<QUuid> &organizationId)
{
    if (!m_modelContext) {
        core::Log::write(kNoContextForCreate);
        return nullptr;
    }
    auto *document = new Document(title, QString(), std::nullopt, QString(), workspace);
    // The owner is settled before the insert, so the first row stored for the document already
    // carries it.
    model::applyOwner(document, newOwner(m_modelContext, m_authManager, organizationId, workspace));
    m_modelContext->insert(document);

    // On failure the document stays inserted and is stored, unannounced, by the next save.
    if (const core::Status status = m_modelContext->save(); !status) {
        core::Log::write(QStringLiteral("❌ Failed to create document: ") + status.error());
        return nullptr;
    }
    core::Log::write(QStringLiteral("✅ Created document: ") + core::uuidText(document->id()));
    // Reached only after a successful save, so the coordinator is not told of a document the store
    // has refused.
    if (m_syncCoordinator)
        m_syncCoordinator->documentCreated(document);
    return document;
}

// The document given is the one stamped, logged and announced, while the save itself takes in
// everything the context has pending. The options decide separately whether it is marked dirty,
// which way it is saved and whether others hear of it.
core::Status DocumentManager::saveDocument(Document *document, SaveOptions options)
{
    if (!m_modelContext) {
        core::Log::write(kNoContextForSave);
        return core::Status::failure(QStringLiteral("No model context configured"));
    }
    if (!document)
        return core::Status::failure(QStringLiteral("No document"));
    // Done before the save so that the new date and the dirty mark are stored with the change. A
    // failed save does not take them back; they wait in the context with the rest.
    if (options.testFlag(SaveOption::MarkDirty)) {
        document->setUpdatedAt(core::Clock::currentTime());
        document->setIsDirty(true);
    }
    const bool notifying = options.testFlag(SaveOption::Notify);
    // With OnWriter the save is handed to the store's writer, and finishHandedSave is the call
    // that completes it.
    const core::Status status =
        options.testFlag(SaveOption::OnWriter) ? m_modelContext->saveOnWriter() : m_modelContext->save();
    if (!status) {
        core::Log::write(QStringLiteral("❌ Failed to save document: ") + status.error());
        // Listed once however often its save fails, so a later retry announces the document a
        // single time. A save without Notify adds nothing here.
        if (notifying && !m_unannounced.contains(document))
            m_unannounced.append(document);
        return status;
    }
    m_unannounced.removeAll(document);
    logSaved(document);
    if (notifying)
        announceSaved(document);
    return status;
}

void DocumentManager::announceSaved(Document *document)
{
    // Listeners in the application get the signal whether or not there is a coordinator.
    emit documentDidSave();
    if (m_syncCoordinator)
        m_syncCoordinator->documentUpdated(document);
}

void DocumentManager::announceStoredDocuments()
{
    // The list is emptied before the loop: a listener may save again, and if that fails, the
    // document goes into the fresh list instead of the one being walked. An entry can read as null
    // by now, hence the test below.
    const QList<tolvu::model::ModelPointer<Document>> stored = std::exchange(m_unannounced, {});
    for (Document *document : stored) {
        // A document deleted meanwhile goes out as its deletion.
        if (!document || document->isRemoved())
            continue;
        logSaved(document);
        announceSaved(document);
    }
    // Emptied in the same way, so a deletion is announced once even if another one fails in the
    // meantime.
    announceDeletions(std::exchange(m_unannouncedDeletions, {}));
}

void DocumentManager::save()
{
    if (!m_modelContext)
        return;
    // For changes with no document to announce. A failure is only logged here; the context's save
    // error starts the retry through followSaveError.
    if (const core::Status status = m_modelContext->save(); !status)
        core::Log::write(QStringLiteral("❌ Failed to save context: ") + status.error());
}

void DocumentManager::finishHandedSave()
{
    if (!m_modelContext)
        return;
    // Completes a save begun with SaveOption::OnWriter. Its failure shows up here, after
    // saveDocument has returned.
    if (const core::Status status = m_modelContext->finishWriterSave(); !status)
        core::Log::write(QStringLiteral("❌ Failed to save context: ") + status.error());
}

// ---- Trash ------------------------------------------------------------------------------------

void DocumentManager::moveToTrash(Document *document)
{
    moveToTrash(QList<Document *>{document});
}

// Moves the whole list with one save, so it succeeds or is undone as a whole. Null, removed and
// repeated documents are skipped, and if none is left there is neither a save nor a signal.
void DocumentManager::moveToTrash(const QList<Document *> &documents)
{
    if (!m_modelContext)
        return;
    // The values the move overwrites in one document, kept so that a failed save can be undone.
    struct Marks
    {
        tolvu::model::ModelPointer<Document> document;
        bool isTrashed;
        std::optional<QDateTime> trashedAt;
        QDateTime updatedAt;
        bool isDirty;
    };
    QList<Marks> before;
    before.reserve(documents.size());
    // Needed for the undo as well as for speed: a document listed twice would get a second entry
    // that already says trashed, and the undo, which runs from front to back, would end on that
    // one.
    QSet<const Document *> seen;
    // Trashing again renews the trash date.
    const QDateTime now = core::Clock::currentTime();
    for (Document *document : documents) {
        if (!document || document->isRemoved() || seen.contains(document))
            continue;
        seen.insert(document);
        // Must be recorded before the setters below run, or the old values would be lost.
        before.append({document, document->isTrashed(), document->trashedAt(), document->updatedAt(),
                       document->isDirty()});
        document->setIsTrashed(true);
        document->setTrashedAt(now);
        document->setUpdatedAt(now);
        document->setIsDirty(true);
    }
    if (before.isEmpty())
        return;

    if (const core::Status status = m_modelContext->save(); !status) {
        core::Log::write(QStringLiteral("❌ Failed to move to trash: ") + status.error());
        // Nothing of the move stays half done: the documents are as they were before it.
        for (const Marks &marks : std::as_const(before)) {
            // Asked again for each entry, as the document may have gone since it was recorded.
            if (Document *document = marks.document) {
                document->setIsTrashed(marks.isTrashed);
                document->setTrashedAt(marks.trashedAt);
                document->setUpdatedAt(marks.updatedAt);
                document->setIsDirty(marks.isDirty);
            }
        }
    } else {
        // Each document is announced by itself, although one save stored them all.
        for (const Marks &marks : std::as_const(before)) {
            if (Document *document = marks.document) {
                emit documentDidSave();
                if (m_syncCoordinator)
                    m_syncCoordinator->documentUpdated(document);
            }
        }
    }
    // The lists of the context follow the trash, once for the whole move.
    emit documentManagerDidRefresh();
}

void DocumentManager::restoreFromTrash(Document *document)
{
    if (!document)
        return;
    // Unlike moveToTrash, a failed save does not undo these marks: the document stays restored in
    // memory and the change waits for a later save. The refresh signal goes out in both cases.
    document->setIsTrashed(false);
    document->setTrashedAt(std::nullopt);
    document->setIsDirty(true);

    // A restore that was not stored must not read as done.
    if (const core::Status status = saveDocument(document, SaveOption::Edit); !status)
        core::Log::write(QStringLiteral("❌ Failed to restore from trash: ") + status.error());
    else
        core::Log::write(QStringLiteral("♻️ Restored from trash: ") + document->displayTitle());
    emit documentManagerDidRefresh();
}

void DocumentManager::permanentlyDelete(Document *document)
{
    (void)permanentlyDelete(document, ChangeOrigin::local);
}

core::Status DocumentManager::permanentlyDelete(Document *document, ChangeOrigin origin)
{
    if (!m_modelContext || !document)
        return core::Status::failure(QStringLiteral("No model context configured"));
    // Title and id are read before the removal, because the log and the announcement need them
    // when the document may no longer be there to ask.
    const QString title = document->displayTitle();
    const QUuid id = document->id();
    m_modelContext->remove(document);
    const core::Status status = m_modelContext->save();
    // A deletion that came from the server ends here with the bare result: no log, no announcement
    // and no refresh signal.
    if (origin == ChangeOrigin::server)
        return status;
    if (!status) {
        core::Log::write(QStringLiteral("❌ Failed to permanently delete: ") + status.error());
        // The id waits for retryFailedSave, which announces it once a save has stored the removal.
        m_unannouncedDeletions.append(id);
    } else {
        core::Log::write(QStringLiteral("🔥 Permanently deleted: ") + title);
        announceDeletions({id});
    }
    emit documentManagerDidRefresh();
    return status;
}

void DocumentManager::permanentlyDelete(const QList<Document *> &documents)
{
    if (!m_modelContext)
        return;
    // Ids and titles are gathered while the documents can still be read; after the loop only these
    // copies are used. One save then covers all removals.
    QList<QUuid> ids;
    QSet<QUuid> seen;
    QStringList titles;
    for (Document *document : documents) {
        // The removed state is tested before the id is read. Repeats are found by id, so a
        // document named twice is removed and announced once.
        if (!document || document->isRemoved() || seen.contains(document->id()))
            continue;
        seen.insert(document->id());
        ids.append(document->id());
        titles.append(document->displayTitle());
        m_modelContext->remove(document);
    }
    if (ids.isEmpty())
        return;
    if (const core::Status status = m_modelContext->save(); !status) {
        core::Log::write(QStringLiteral("❌ Failed to permanently delete: ") + status.error());
        // The whole list waits together, since a single save stands for all of these removals.
        m_unannouncedDeletions.append(ids);
    } else {
        for (const QString &title : std::as_const(titles))
            core::Log::write(QStringLiteral("🔥 Permanently deleted: ") + title);
        announceDeletions(ids);
    }
    emit documentManagerDidRefresh();
}

void DocumentManager::emptyTrash()
{
    if (!m_modelContext)
        return;
    // No date is looked at, so a document trashed a moment ago goes too, as does one without a
    // trash date, which cleanupExpiredTrash leaves alone.
    const auto trashed = m_modelContext->fetch<Document>([](const Document *d) { return d->isTrashed(); });
    if (!trashed) {
        core::Log::write(QStringLiteral("❌ Failed to empty trash: ") + trashed.error());
        return;
    }
    QList<QUuid> ids;
    for (Document *document : trashed.value()) {
        // Kept for the announcement, which needs the id after the document has been removed.
        ids.append(document->id());
        m_modelContext->remove(document);
    }
    // Saved also when the trash was empty.
    if (const core::Status status = m_modelContext->save(); !status) {
        core::Log::write(QStringLiteral("❌ Failed to empty trash: ") + status.error());
        m_unannouncedDeletions.append(ids);
    } else {
        core::Log::write(QStringLiteral("🔥 Emptied trash: ") + QString::number(trashed->size())
                         + QStringLiteral(" documents permanently deleted"));
        announceDeletions(ids);
    }
    emit documentManagerDidRefresh();
}

// Removes documents whose time in the trash is over. The function passed in can keep back single
// ones by returning false; an empty function keeps none back.
void DocumentManager::cleanupExpiredTrash(const std::function<bool(const Document *)> &deletable)
{
    if (!m_modelContext)
        return;
    // Calendar days in local time, so a daylight-saving change in between shifts the cut-off by an hour.
    const QDateTime now = core::Clock::currentTime();
    // At 15:00 on 31 March the cut-off is 15:00 on 1 March: a document trashed that day at 14:59
    // goes, one trashed at 15:00 has not expired yet.
    QDateTime cutoff = now.toLocalTime().addDays(-kTrashRetentionDays);
    if (!cutoff.isValid())
        cutoff = now;

    // Asking for a trash date here is what makes reading the optional without a check in the loop
    // below correct.
    const auto trashed = m_modelContext->fetch<Document>(
        [](const Document *d) { return d->isTrashed() && d->trashedAt().has_value(); });
    if (!trashed) {
        core::Log::write(QStringLiteral("❌ Failed to cleanup expired trash: ") + trashed.error());
        return;
    }
    QList<QUuid> ids;
    for (Document *document : trashed.value()) {
        // Trashed exactly at the cut-off stays.
        if (*document->trashedAt() < cutoff && (!deletable || deletable(document))) {
            ids.append(document->id());
            m_modelContext->remove(document);
        }
    }
    // With nothing expired the store is not touched and the lists are not told to refresh.
    if (ids.isEmpty())
        return;
    if (const core::Status status = m_modelContext->save(); !status) {
        core::Log::write(QStringLiteral("❌ Failed to cleanup expired trash: ") + status.error());
        m_unannouncedDeletions.append(ids);
    } else {
        core::Log::write(QStringLiteral("🧹 Cleaned up ") + QString::number(ids.size())
                         + QStringLiteral(" expired documents from trash"));
        announceDeletions(ids);
    }
    emit documentManagerDidRefresh();
}

void DocumentManager::announceDeletions(const QList<QUuid> &documentIds)
{
    // The registry keeps a document until told: unannounced, the next full state brings it back.
    if (!m_syncCoordinator)
        return;
    // The methods here call this after a successful save, either at once or from the retry, so the
    // ids stand for removals that are stored.
    for (const QUuid &id : documentIds)
        m_syncCoordinator->documentDeletedPermanently(id);
}

void DocumentManager::announceRefresh(const QList<QUuid> &replacedContent)
{
    // Listeners learn which contents were replaced before the general refresh reaches them; an
    // empty list leaves only the refresh.
    if (!replacedContent.isEmpty())
        emit documentContentReplaced(replacedContent);
    emit documentManagerDidRefresh();
}

Document *DocumentManager::documentWithId(const QString &id) const
{
    if (!m_modelContext)
        return nullptr;
    // Null is the answer to a missing context, a text that is no id, a failed fetch and an id
    // without a match alike; the caller cannot tell them apart. workspaceWithId follows the same
    // rule.
    const std::optional<QUuid> uuid = core::parseUuid(id);
    if (!uuid)
        return nullptr;
    const auto found = m_modelContext->fetchWithId<Document>(*uuid);
    if (!found || found->isEmpty())
        return nullptr;
    return found->first();
}

// ---- Workspaces -------------------------------------------------------------------------------

Workspace *DocumentManager::createWorkspace(const QString &name, const QString &icon, const QString &color,
                                            Workspace *parent, const std::optional<QUuid> &organizationId,
                                            WorkspaceNaming naming)
{
    if (!m_modelContext) {
        core::Log::write(kNoContextForCreate);
        return nullptr;
    }
    auto *workspace = new Workspace(name, icon, color, parent);
    // The parent plays the part the containing workspace plays for a document, so a workspace made
    // inside a team's one can become the team's.
    model::applyOwner(workspace, newOwner(m_modelContext, m_authManager, organizationId, parent));
    // A new workspace is dirty; a new document is not.
    workspace->setIsDirty(true);
    m_modelContext->insert(workspace);

    // After a failure the caller gets null, but the workspace stays inserted in the context and a
    // later save can store it.
    if (const core::Status status = m_modelContext->save(); !status) {
        core::Log::write(QStringLiteral("❌ Failed to create workspace: ") + status.error());
        return nullptr;
    }
    core::Log::write(QStringLiteral("✅ Created workspace: ") + core::uuidText(workspace->id()));
    if (m_syncCoordinator) {
        // When the name is still to follow, the registry is asked to hold the create before the
        // coordinator hears of the workspace; the other way round it could go out ahead of its
        // name. workspaceNamed ends the hold.
        if (model::NativeRegistryServiceInterface *registry = m_syncCoordinator->nativeRegistryService();
            registry && naming == WorkspaceNaming::follows)
            registry->holdWorkspaceCreate(workspace->id());
        m_syncCoordinator->workspaceCreated(workspace);
    }
    return workspace;
}

void DocumentManager::workspaceNamed(const QUuid &workspaceId)
{
    // Counterpart of the hold in createWorkspace, to be called with the same id once the name is
    // settled. Without a coordinator or a registry no hold was placed, so there is nothing to
    // release.
    if (model::NativeRegistryServiceInterface *registry =
            m_syncCoordinator ? m_syncCoordinator->nativeRegistryService() : nullptr)
        registry->releaseWorkspaceCreate(workspaceId);
}

void DocumentManager::saveWorkspace(Workspace *workspace)
{
    if (!m_modelContext) {
        core::Log::write(kNoContextForSave);
        return;
    }
    if (!workspace)
        return;
    // Every call stamps the workspace, with no option to leave that out. A failed save keeps the
    // stamps but returns before the signal and the announcement.
    workspace->setUpdatedAt(core::Clock::currentTime());
    workspace->setIsDirty(true);
    if (const core::Status status = m_modelContext->save(); !status) {
        core::Log::write(QStringLiteral("❌ Failed to save workspace: ") + status.error());
        return;
    }
    core::Log::write(QStringLiteral("✅ Saved workspace: ") + workspace->name());
    emit workspaceDidChange();
    if (m_syncCoordinator)
        m_syncCoordinator->workspaceUpdated(workspace);
}

void DocumentManager::deleteWorkspace(Workspace *workspace)
{
    (void)deleteWorkspace(workspace, ChangeOrigin::local);
}

// Takes the workspace out of the tree without deleting what it holds: its documents end up in no
// workspace, its direct children go to its parent, and one save stores all of it with the removal.
// For a change from the server nothing is marked dirty or announced.
core::Status DocumentManager::deleteWorkspace(Workspace *workspace, ChangeOrigin origin)
{
    if (!m_modelContext || !workspace)
        return core::Status::failure(QStringLiteral("No model context configured"));
    const bool local = origin == ChangeOrigin::local;
    // Name and id are read now, as they are used after the workspace has been removed.
    const QString name = workspace->name();
    const QUuid id = workspace->id();

    // Held as a list of its own, because the loop takes documents out of the workspace and the
    // announcements at the end need the same ones again.
    const QList<Document *> documents = workspace->documents();
    for (Document *document : documents) {
        document->setWorkspace(nullptr);
        if (local)
            document->setIsDirty(true);
    }

    // Only direct children move up. A new parent that is the child itself or lies below it
    // (a cycle through the deleted workspace) would close a loop, so that child becomes a root.
    Workspace *grandparent = workspace->parentWorkspace();
    // A workspace that is its own parent has nowhere to send its children, so they become roots.
    if (grandparent == workspace)
        grandparent = nullptr;
    QList<Workspace *> moved;
    const QList<Workspace *> children = workspace->children();
    for (Workspace *child : children) {
        // In that same case the workspace can be found among its own children; it is about to be
        // removed and must not be moved.
        if (child == workspace)
            continue;
        // Chosen anew for each child. Say B is deleted, B lies in A, A in C and C in B: the child
        // C would go under A, but A lies below C, so C becomes a root and A stays under it.
        Workspace *target = grandparent;
        if (target && (target == child || target->isDescendantOf(child)))
            target = nullptr;
        child->setParentWorkspace(target);
        if (local)
            child->setIsDirty(true);
        moved.append(child);
    }

    m_modelContext->remove(workspace);
    const core::Status status = m_modelContext->save();
    // The server already knows of its own deletion, so only the result goes back.
    if (!local)
        return status;
    if (!status) {
        core::Log::write(QStringLiteral("❌ Failed to delete workspace: ") + status.error());
        return status;
    }
    core::Log::write(QStringLiteral("🗑️ Deleted workspace: ") + name);
    if (!m_syncCoordinator)
        return status;
    // Announced before the deletion so that a peer deleting the subtree keeps what moved out of it.
    for (Workspace *child : std::as_const(moved))
        m_syncCoordinator->workspaceUpdated(child);
    for (Document *document : documents)
        m_syncCoordinator->documentUpdated(document);
    // Uses the id read at the start, since the workspace itself has been removed by now.
    m_syncCoordinator->workspaceDeleted(id);
    return status;
}

Workspace *DocumentManager::workspaceWithId(const QString &id) const
{
    if (!m_modelContext)
        return nullptr;
    const std::optional<QUuid> uuid = core::parseUuid(id);
    if (!uuid)
        return nullptr;
    const auto found = m_modelContext->fetchWithId<Workspace>(*uuid);
    if (!found || found->isEmpty())
        return nullptr;
    return found->first();
}

void DocumentManager::moveDocument(Document *document, Workspace *workspace)
{
    if (!document)
        return;
    // Read before the document is moved, because afterwards it no longer knows where it came from,
    // and the sharing notice below needs that.
    Workspace *source = document->workspace();
    document->setWorkspace(workspace);
    document->setIsDirty(true);
    // Stored by the document's save below; not announced on their own.
    if (source)
        source->setIsDirty(true);
    if (workspace)
        workspace->setIsDirty(true);

    // A failure is logged and shown by the store's save error.
    (void)saveDocument(document, SaveOption::Edit);

    // Only a workspace with at least one access grant gets a notice. Moving from a shared
    // workspace to one without grants reports the removal and no addition. Either side may be
    // null, for a document that came from no workspace or goes to none.
    if (source && m_sharingService && !accessGrantsForResource(source->id()).isEmpty())
        m_sharingService->notifyChildRemoved(document->id(), source->id());
    if (workspace && m_sharingService && !accessGrantsForResource(workspace->id()).isEmpty())
        m_sharingService->notifyChildAdded(document->id(), document->displayTitle(), workspace->id());
}

// ---- Sharing lookups --------------------------------------------------------------------------

QList<AccessGrant *> DocumentManager::accessGrantsForResource(const QUuid &resourceId) const
{
    if (!m_modelContext)
        return {};
    const auto found =
        m_modelContext->fetch<AccessGrant>([&](const AccessGrant *g) { return g->resourceId() == resourceId; });
    // A failed fetch reads as no grants, so moveDocument then sends no notice.
    return found ? found.value() : QList<AccessGrant *>();
}

void DocumentManager::removeAccessGrant(const QUuid &id)
{
    if (!m_modelContext)
        return;
    // An id without a grant is passed over without a save. A failed save is only logged, by
    // save().
    const auto found = m_modelContext->fetchWithId<AccessGrant>(id);
    if (!found || found->isEmpty())
        return;
    m_modelContext->remove(found->first());
    save();
}

Invitation *DocumentManager::invitationWithId(const QUuid &id) const
{
    if (!m_modelContext)
        return nullptr;
    // As in the other lookups, null covers a failed fetch as well as an unknown id.
    const auto found = m_modelContext->fetchWithId<Invitation>(id);
    if (!found || found->isEmpty())
        return nullptr;
    return found->first();
}

} // namespace tolvu::lifecycle
