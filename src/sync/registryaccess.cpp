// Access that ends: rows held from others (another person's, a team's) that the signed-in person may no
// longer see leave the store with the tasks others wrote into them and their pending changes, and
// accessEnded tells the pages (which leave their rooms) and the window before they go.
#include "nativeregistryservice.h"

#include <core/log.h>
#include <core/uuid.h>
#include <model/accessgrant.h>
#include <model/document.h>
#include <model/ownertype.h>
#include <model/tolvutask.h>
#include <model/workspace.h>

namespace tolvu::sync {

using model::AccessGrant;
using model::Document;
using model::ModelContext;
using model::TolvuTask;
using model::Workspace;

namespace {

void accessLog(const QString &line)
{
    core::Log::write(line);
}

// Another person's row, or a team's: the user sees it only through a grant or a membership.
template <typename Item>
bool heldFromOthers(const Item *item, const QString &userId)
{
    // A row without an owner counts as not held from others, so it never leaves through this path.
    // For a team's row the type alone decides, before the owner id is compared with the user's.
    const std::optional<QString> &owner = item->ownerId();
    return owner && (item->ownerType() == model::organizationOwnerType || *owner != userId);
}

QString quoted(const QString &name)
{
    return u"“" + name + u"”";
}

// Of the items, those held from others that the store does not let the user see (each once).
template <typename Item>
QList<Item *> unseenAmong(const QList<Item *> &items, const QString &userId, const model::DocumentStore &store,
                          ModelContext &context)
{
    // Null entries, removed rows and repeats are dropped first, so the store judges a clean list
    // in one call. Callers may therefore pass a list that names the same row twice.
    QList<Item *> held;
    for (Item *item : items) {
        if (item && !item->isRemoved() && heldFromOthers(item, userId) && !held.contains(item))
            held.append(item);
    }
    const QSet<QUuid> visible = store.visibleIds(held, &context);
    // What remains is held from others and not visible; a row that the store still shows through
    // another route stays out of the result.
    held.removeIf([&visible](const Item *item) { return visible.contains(item->id()); });
    return held;
}

} // namespace

QString NativeRegistryService::accessNotice(const QList<Document *> &documents, const QList<Workspace *> &workspaces)
{
    // Documents take precedence over workspaces in the text. With two documents, one of them
    // trashed, and one workspace, the notice names the single document that is left and does not
    // mention the workspace.
    QList<const Document *> shown;
    for (const Document *document : documents) {
        if (!document->isTrashed())
            shown.append(document);
    }
    if (shown.size() == 1)
        return quoted(shown.first()->displayTitle())
            + u" was closed: this document may have been deleted or is no longer available.";
    if (shown.size() > 1)
        return QString::number(shown.size())
            + u" documents were closed: they may have been deleted or are no longer available.";
    if (workspaces.size() == 1)
        return u"The workspace " + quoted(workspaces.first()->name()) + u" is no longer available.";
    if (workspaces.size() > 1)
        return QString::number(workspaces.size()) + u" workspaces are no longer available.";
    // Reached when both lists are empty or hold nothing but trashed documents. endAccess() then
    // still announces the documents' ids, with an empty notice.
    return {};
}

// While this is false the unseen lists come back empty and no access is reconciled, so rows stay
// when visibility cannot be judged for this user. The order matters: the store pointer is tested
// before it is used.
bool NativeRegistryService::judgesAccess() const
{
    return m_userId && m_documentStore && m_documentStore->isAuthResolved()
        && m_documentStore->currentUserId() == m_userId;
}

bool NativeRegistryService::isHeldFromOthers(const Document *document) const
{
    return m_userId && heldFromOthers(document, *m_userId);
}

bool NativeRegistryService::isHeldFromOthers(const Workspace *workspace) const
{
    return m_userId && heldFromOthers(workspace, *m_userId);
}

QList<Document *> NativeRegistryService::unseenDocuments(const QList<Document *> &documents,
                                                         ModelContext &context) const
{
    // The dereferences rely on judgesAccess() having found both the user id and the store set.
    return judgesAccess() ? unseenAmong(documents, *m_userId, *m_documentStore, context) : QList<Document *>();
}

QList<Workspace *> NativeRegistryService::unseenWorkspaces(const QList<Workspace *> &workspaces,
                                                           ModelContext &context) const
{
    return judgesAccess() ? unseenAmong(workspaces, *m_userId, *m_documentStore, context) : QList<Workspace *>();
}

// Runs in a fixed order: announce, move the children that stay, drop pending changes, remove tasks
// and documents, remove workspaces, then save. The lists must hold no null pointers; rows already
// removed are passed over when it comes to changing them.
void NativeRegistryService::endAccess(const QList<Document *> &documents, const QList<Workspace *> &workspaces,
                                      const QString &notice, bool save)
{
    ModelContext *context = m_modelContext;
    if (!context)
        return;
    if (documents.isEmpty() && workspaces.isEmpty()) {
        // The rows went already (one deletion each, or never seen here): the window still says why.
        if (!notice.isEmpty())
            emit accessEnded({}, notice);
        return;
    }
    const QString user = m_userId.value_or(QString());
    // Trashed documents are included here although accessNotice() does not count them, since a
    // page may have one open.
    QList<QUuid> documentIds;
    for (const Document *document : documents)
        documentIds.append(document->id());
    accessLog(u"📝 [NativeRegistry] Access ended: " + QString::number(documents.size()) + u" documents, "
              + QString::number(workspaces.size()) + u" workspaces");
    // The pages leave their rooms before anything else happens to the rows.
    emit accessEnded(documentIds, notice);

    // Lives until the function returns, so it spans the removals and the save below. With save
    // false it ends before the caller's own save, which needs its own guard.
    const RegistryOutbox::ApplyingRecords applying(m_outbox);
    bool tasksRemoved = false;
    const QSet<Workspace *> leaving(workspaces.cbegin(), workspaces.cend());
    for (Workspace *workspace : workspaces) {
        if (workspace->isRemoved())
            continue;
        // A child that stays (the user's own) moves up to the nearest ancestor that stays.
        const QList<Workspace *> children = workspace->children();
        // Walks a copy of the child list, because relinking a child changes its parent's children.
        for (Workspace *child : children) {
            if (leaving.contains(child))
                continue;
            // Climbs past the workspaces that leave too. With A staying, B and C leaving and D
            // staying, nested in that order, D starts at C's parent B, skips it and lands under A.
            // If no ancestor stays, the target is null and the child has no parent.
            Workspace *target = workspace->parentWorkspace();
            while (target && leaving.contains(target))
                target = target->parentWorkspace();
            // Linking a workspace below itself or its own descendant would close a loop in the
            // tree, so such a child gets no parent instead.
            if (target && (target == child || target->isDescendantOf(child)))
                target = nullptr;
            child->setParentWorkspace(target);
        }
        // A pending change is sent again until the registry has it, so it must go along with the
        // row it describes.
        m_outbox->discard(RegistryOutbox::Kind::workspace, workspace->id());
        m_outbox->discard(RegistryOutbox::Kind::workspaceView, workspace->id());
    }
    for (Document *document : documents) {
        if (document->isRemoved())
            continue;
        // What others wrote into it goes with it; the user's own tasks are the user's rows.
        if (heldFromOthers(document, user)) {
            // Found through the source document's id. For the user's own document, deleted on
            // another device for instance, this block is skipped and its tasks stay.
            const QList<TolvuTask *> tasks = context->indexed<TolvuTask>(TolvuTask::SourceDocumentIdColumn, document->id());
            for (TolvuTask *task : tasks) {
                // Having created the task or owning it is enough for the user to keep it, even
                // though the document it came from goes.
                if (task->isRemoved() || task->createdBy() == user || task->ownerId() == user)
                    continue;
                m_outbox->discard(RegistryOutbox::Kind::task, task->id());
                context->remove(task);
                tasksRemoved = true;
            }
        }
        m_outbox->discard(RegistryOutbox::Kind::document, document->id());
        m_outbox->discard(RegistryOutbox::Kind::documentView, document->id());
        context->remove(document);
    }
    // A separate pass, after the first loop has relinked the children. Removing a workspace in
    // that loop could break the parent chain that a later child climbs, or make the loop skip the
    // workspace's own children.
    for (Workspace *workspace : workspaces) {
        if (!workspace->isRemoved())
            context->remove(workspace);
    }
    if (!save)
        return;
    // After a failed save neither store is refreshed.
    if (const core::Status saved = context->save(); !saved) {
        accessLog(u"❌ [NativeRegistry] Failed to save context: " + saved.error());
        return;
    }
    if (m_documentStore)
        m_documentStore->refresh();
    if (tasksRemoved && m_taskStore)
        m_taskStore->refresh();
}

void NativeRegistryService::reconcileAccess(const ServerMessage &message, ModelContext &context)
{
    if (!judgesAccess())
        return;
    // A list with a record left out does not tell what the user may see.
    if (message.skippedRecords > 0) {
        accessLog(QStringLiteral("⚠️ [NativeRegistry] Full state with skipped records: access left as it was"));
        return;
    }
    const QString user = *m_userId;
    // Ids are compared as parsed UUIDs, so a difference in letter case between a record and the
    // stored row does not make the row look unlisted.
    QSet<QUuid> listedDocuments;
    QSet<QUuid> listedWorkspaces;
    QSet<QUuid> listedGrants;
    for (const RegistryDocument &record : message.documents) {
        if (const std::optional<QUuid> id = core::parseUuid(record.id))
            listedDocuments.insert(*id);
    }
    for (const RegistryWorkspace &record : message.workspaces) {
        if (const std::optional<QUuid> id = core::parseUuid(record.id))
            listedWorkspaces.insert(*id);
    }
    for (const RegistryAccessGrant &record : message.grants) {
        if (const std::optional<QUuid> id = core::parseUuid(record.id))
            listedGrants.insert(*id);
    }
    // Rows held from others that the full state leaves out, which the user saw until now. A row with a
    // change still to send goes when the server refuses that change.
    const auto documents = context.fetch<Document>([&](const Document *d) {
        return heldFromOthers(d, user) && !listedDocuments.contains(d->id())
            && pendingLocalChange(RegistryOutbox::Kind::document, d->id()) == Pending::none;
    });
    const auto workspaces = context.fetch<Workspace>([&](const Workspace *w) {
        return heldFromOthers(w, user) && !listedWorkspaces.contains(w->id())
            && pendingLocalChange(RegistryOutbox::Kind::workspace, w->id()) == Pending::none;
    });
    const auto grants = context.fetch<AccessGrant>([&](const AccessGrant *g) {
        return g->grantedToType() == QLatin1String("user") && g->grantedToId() == user && !listedGrants.contains(g->id());
    });
    // If one of the three queries failed, nothing is removed: access is reconciled as a whole or
    // left alone.
    if (!documents || !workspaces || !grants)
        return;
    // Visibility has to be read before the grants below are removed. Afterwards a document seen
    // through such a grant would look as if the user had never seen it, and it would stay in the
    // store without a notice.
    const QSet<QUuid> seenDocuments = m_documentStore->visibleIds(*documents, &context);
    const QSet<QUuid> seenWorkspaces = m_documentStore->visibleIds(*workspaces, &context);
    for (AccessGrant *grant : *grants)
        context.remove(grant);
    if (!grants->isEmpty())
        accessLog(u"📝 [NativeRegistry] Grants no longer listed: " + QString::number(grants->size()));
    // Of three unlisted documents of which the user could see two, those two end and the third
    // stays stored.
    QList<Document *> endedDocuments;
    for (Document *document : *documents) {
        if (seenDocuments.contains(document->id()))
            endedDocuments.append(document);
    }
    QList<Workspace *> endedWorkspaces;
    for (Workspace *workspace : *workspaces) {
        if (seenWorkspaces.contains(workspace->id()))
            endedWorkspaces.append(workspace);
    }
    // When nothing ended, both lists and the notice are empty and endAccess() returns without a
    // signal. The removals, grants included, wait for the caller's save.
    endAccess(endedDocuments, endedWorkspaces, accessNotice(endedDocuments, endedWorkspaces), false);
}

QList<Document *> NativeRegistryService::dropWorkspaceGrants(const QUuid &workspaceId, ModelContext &context)
{
    if (!judgesAccess())
        return {};
    const QString user = *m_userId;
    const auto grants = context.fetch<AccessGrant>([&](const AccessGrant *g) {
        if (g->grantedToType() != QLatin1String("user") || g->grantedToId() != user)
            return false;
        // A grant on the workspace itself must match in kind as well as id; an inherited one is
        // recognised by the workspace it came from.
        return (g->resourceId() == workspaceId && g->resourceKind() == model::ResourceType::workspace)
            || g->inheritedFromWorkspaceId() == workspaceId;
    });
    QList<Document *> covered;
    if (!grants)
        return covered;
    for (AccessGrant *grant : *grants) {
        // The direct grant adds no document to the answer. An inherited grant whose document is
        // not in the store is still removed, and a document under two inherited grants is listed
        // twice, which unseenDocuments() evens out.
        if (grant->inheritedFromWorkspaceId() == workspaceId) {
            if (Document *document = context.firstWithId<Document>(grant->resourceId()))
                covered.append(document);
        }
        context.remove(grant);
    }
    return covered;
}

void NativeRegistryService::teamAccessEnded(const QUuid &teamId, const QString &teamName)
{
    ModelContext *context = m_modelContext;
    if (!context)
        return;
    // Owner ids are compared as text, so this relies on a team's rows storing the id in lower
    // case.
    const QString team = core::uuidTextLower(teamId);
    const auto teams = [&team](const auto *row) {
        return row->ownerType() == model::organizationOwnerType && row->ownerId() == team;
    };
    const auto documents = context->fetch<Document>(teams);
    const auto workspaces = context->fetch<Workspace>(teams);
    // A failed query counts as no rows. The filter keeps a team document that the user may still
    // see, so visibility must already reflect the lost membership when this runs.
    const QList<Document *> ended = documents ? unseenDocuments(*documents, *context) : QList<Document *>();
    const QList<Workspace *> endedWorkspaces = workspaces ? unseenWorkspaces(*workspaces, *context) : QList<Workspace *>();
    // Never empty, so endAccess() announces it even when no row is left to remove. Without a name
    // it reads: You are no longer a member of “the team”.
    const QString notice = u"You are no longer a member of " + quoted(teamName.isEmpty() ? QStringLiteral("the team") : teamName)
        + u'.';
    endAccess(ended, endedWorkspaces, notice, true);
}

void NativeRegistryService::resolveHeldRefusal(const ServerMessage &next)
{
    if (!m_heldRefusal)
        return;
    // Emptied before anything is emitted, so one refusal is told at most once, even if a slot
    // leads back here.
    const HeldRefusal held = *std::exchange(m_heldRefusal, std::nullopt);
    std::optional<QString> named;
    if (next.type == u"documentDeleted")
        named = next.documentId;
    else if (next.type == u"workspaceDeleted")
        named = next.workspaceId;
    else if (next.type == u"taskDeleted")
        named = next.taskId;
    // Both the type and the id must match. A refusal waiting for documentDeleted is told to the
    // user if a taskDeleted comes next, or a documentDeleted for a different document.
    if (next.type == held.deletionType && named && core::parseUuid(*named) == core::parseUuid(held.id)) {
        accessLog(QStringLiteral("📝 [NativeRegistry] The refused change was to a row no longer shared: access ended"));
        return;
    }
    emit changeRefused(held.text);
}

// Tells the waiting refusal without a following message to weigh it against. With none waiting it
// does nothing, so calling it again is harmless.
void NativeRegistryService::releaseHeldRefusal()
{
    if (const std::optional<HeldRefusal> held = std::exchange(m_heldRefusal, std::nullopt))
        emit changeRefused(held->text);
}

} // namespace tolvu::sync
