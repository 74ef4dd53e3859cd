/*
 * Turns a drop on a sidebar row into changes of parent, workspace and owner. handleDrop() picks a
 * routine by the kind of target; each routine first looks up the dragged items and gathers the
 * owners the user may not change, and one refusal ends the drop before any item is touched. Moves
 * that need consent go into a queue, which showNext() works through with one question open at a
 * time. Their callbacks can run long after the drop, so they hold ids or model pointers and check
 * them again before use. After the changes, refreshStore() reloads the store and tells listeners.
 */
#include "sidebardrophandler.h"

#include <lifecycle/documentmanager.h>
#include <model/accessgrant.h>
#include <model/authmanagerinterface.h>
#include <model/document.h>
#include <model/documentstore.h>
#include <model/modelcontext.h>
#include <model/organization.h>
#include <model/ownertype.h>
#include <model/workspace.h>

#include <QMessageBox>
#include <QPushButton>
#include <QSet>
#include <QWidget>

namespace tolvu::sidebar {

using model::Document;
using model::Workspace;

namespace {

QString plural(qsizetype count)
{
    // A count of 1 gives "document", while 0 or 3 gives "documents".
    return count == 1 ? QString() : QStringLiteral("s");
}

QString quoted(const QString &text)
{
    return u'"' + text + u'"';
}

bool isGone(const model::ModelObject *object)
{
    // Null and removed count alike, so callers can test a model pointer held across a pending
    // question with one call.
    return !object || object->isRemoved();
}

// The owner a document gets when it is moved into `target` by a user with `userId`.
ItemOwner ownerAfterMove(const Document *document, const Workspace *target, const std::optional<QString> &userId)
{
    return model::ownerInWorkspace(ItemOwner::of(document), target, userId);
}

// Owned by a user who is not the signed-in one: a team drop may not take it.
bool isAnotherUsersDocument(const Document *document, const std::optional<QString> &userId)
{
    const std::optional<QString> &owner = document->ownerId();
    // A document without an owner is nobody else's, and neither is one owned by an organization.
    // With no user signed in, `userId` is empty and a document owned by user "u1" counts as
    // another user's.
    return owner && owner != userId && document->ownerType() != model::organizationOwnerType;
}

} // namespace

std::optional<SidebarDropTarget> SidebarDropTarget::forSidebarItem(const SidebarItemType &item)
{
    switch (item.kind()) {
    case SidebarItemType::Kind::AllDocuments:
        return allDocuments();
    case SidebarItemType::Kind::Workspace:
        return workspace(item.uuid());
    case SidebarItemType::Kind::Team:
        return team(item.uuid());
    // Shared workspaces end up here too: they carry an id, but they do not accept drops.
    default:
        return std::nullopt;
    }
}

// ---- Alerts -------------------------------------------------------------------------------------

DropAlert DropAlert::accessWillChange()
{
    return {Kind::AccessWillChange, QStringLiteral("Access will change"),
            QStringLiteral("Moving this document will change who can access it. People with workspace-inherited "
                           "access will lose access. Direct shares are preserved."),
            QStringLiteral("Move Anyway"), QStringLiteral("Cancel")};
}

DropAlert DropAlert::transferOwnership()
{
    return {Kind::TransferOwnership, QStringLiteral("Transfer ownership?"),
            QStringLiteral("This will transfer ownership of the workspace and all its contents. Documents and "
                           "sub-workspaces will be moved to the new owner."),
            QStringLiteral("Move"), QStringLiteral("Cancel")};
}

DropAlert DropAlert::moveDocumentsToTeam(qsizetype count, const QString &teamName)
{
    // The suffix is used twice so that both sentences agree: for 2 and a team named Ops the text
    // reads: Move 2 documents to team "Ops"? The documents will be owned by the team and visible
    // to all members.
    const QString s = plural(count);
    return {Kind::MoveDocumentsToTeam, QStringLiteral("Move to ") + teamName + u'?',
            QStringLiteral("Move ") + QString::number(count) + QStringLiteral(" document") + s
                + QStringLiteral(" to team ") + quoted(teamName) + QStringLiteral("? The document") + s
                + QStringLiteral(" will be owned by the team and visible to all members."),
            QStringLiteral("Move"), QStringLiteral("Cancel")};
}

DropAlert DropAlert::moveWorkspacesToTeam(qsizetype count, const QString &teamName)
{
    return {Kind::MoveWorkspacesToTeam, QStringLiteral("Move workspace to ") + teamName + u'?',
            QStringLiteral("Move ") + QString::number(count) + QStringLiteral(" workspace") + plural(count)
                + QStringLiteral(" and all contents to team ") + quoted(teamName)
                + QStringLiteral("? Everything inside will be owned by the team."),
            QStringLiteral("Move"), QStringLiteral("Cancel")};
}

DropAlert DropAlert::permissionDenied(const std::optional<QString> &teamName)
{
    QString message = QStringLiteral("You don't have permission to perform this action");
    if (teamName)
        message += QStringLiteral(" in ") + quoted(*teamName);
    // The full stop is added last, so that it closes the sentence with or without the team's name.
    // The empty cancel text marks this alert as a notice.
    return {Kind::PermissionDenied, QStringLiteral("Permission Denied"), message + u'.', QStringLiteral("OK"),
            QString()};
}

// ---- Message boxes ------------------------------------------------------------------------------

MessageBoxDropAlertPresenter::MessageBoxDropAlertPresenter(QWidget *window, QObject *parent)
    : QObject(parent), m_window(window)
{
}

void MessageBoxDropAlertPresenter::confirm(const DropAlert &alert, std::function<void(bool)> answer)
{
    // The title serves as window title and as main text; the longer message goes below it as
    // informative text. The box lives on the heap because it must outlast this call, and it
    // deletes itself when closed.
    auto *box = new QMessageBox(QMessageBox::Warning, alert.title, alert.title, QMessageBox::NoButton, m_window);
    box->setInformativeText(alert.message);
    box->setAttribute(Qt::WA_DeleteOnClose);
    // Without a window there is nothing to be modal to, so the box then blocks the whole
    // application instead.
    box->setWindowModality(m_window ? Qt::WindowModal : Qt::ApplicationModal);
    QPushButton *cancel = box->addButton(alert.cancelButton, QMessageBox::RejectRole);
    QPushButton *confirm = box->addButton(alert.confirmButton, QMessageBox::AcceptRole);
    // Return confirms and Escape cancels.
    box->setDefaultButton(confirm);
    box->setEscapeButton(cancel);
    // finished() comes once for every way of closing, Escape and the close box included.
    connect(box, &QMessageBox::finished, box, [box, confirm, answer = std::move(answer)](int) {
        // Only the confirm button counts as yes; every other way of closing the box answers false.
        answer(box->clickedButton() == confirm);
    });
    box->open();
}

void MessageBoxDropAlertPresenter::inform(const DropAlert &alert)
{
    auto *box = new QMessageBox(QMessageBox::Warning, alert.title, alert.title, QMessageBox::NoButton, m_window);
    box->setInformativeText(alert.message);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(m_window ? Qt::WindowModal : Qt::ApplicationModal);
    box->setDefaultButton(box->addButton(alert.confirmButton, QMessageBox::AcceptRole));
    box->open();
}

// ---- Handler ------------------------------------------------------------------------------------

SidebarDropHandler::SidebarDropHandler(lifecycle::DocumentManager *documentManager,
                                       model::DocumentStore *documentStore, model::AuthManagerInterface *authManager,
                                       DropAlertPresenter *presenter, QObject *parent)
    : QObject(parent), m_manager(documentManager), m_store(documentStore), m_auth(authManager),
      m_presenter(presenter)
{
}

SidebarDropHandler::~SidebarDropHandler() = default;

bool SidebarDropHandler::handleDrop(const SidebarDropTarget &target, const SidebarDragItems &items)
{
    // The drop routines below use the manager and the store without testing them again, so both
    // must be checked here.
    if (items.isEmpty() || !m_manager || !m_store)
        return false;
    switch (target.kind) {
    case SidebarDropTarget::Kind::AllDocuments:
        return dropOnAllDocuments(items);
    case SidebarDropTarget::Kind::Workspace:
        return dropOnWorkspace(target.id, items);
    case SidebarDropTarget::Kind::Team:
        return dropOnTeam(target.id, items);
    }
    return false;
}

OwnershipRules SidebarDropHandler::rules() const
{
    // Built anew for each drop, so that the rules work with the user signed in at that moment.
    return OwnershipRules(m_manager ? m_manager->modelContext() : nullptr, currentUserId());
}

std::optional<QString> SidebarDropHandler::currentUserId() const
{
    // Without an auth manager the user is unknown, the same result as an empty user id.
    return m_auth ? m_auth->currentUserId() : std::nullopt;
}

std::optional<QString> SidebarDropHandler::teamName(const QUuid &teamId) const
{
    model::ModelContext *context = m_manager ? m_manager->modelContext() : nullptr;
    if (!context)
        return std::nullopt;
    const model::Organization *org = context->firstWithId<model::Organization>(teamId);
    if (!org)
        return std::nullopt;
    return org->name();
}

void SidebarDropHandler::denyFor(const ItemOwner &owner)
{
    const std::optional<QUuid> team = owner.teamId();
    // The alert names the team only if the refused owner is one and its record can be found;
    // otherwise the text stays general.
    if (m_presenter)
        m_presenter->inform(DropAlert::permissionDenied(team ? teamName(*team) : std::nullopt));
}

void SidebarDropHandler::refreshStore()
{
    if (m_store)
        m_store->refresh();
    // Emitted after the refresh, so listeners read the store in its new state.
    emit itemsMoved();
}

// Only the contents are changed here. The starting workspace gets neither the owner nor a save, so
// callers must do both for it themselves.
void SidebarDropHandler::reassignOwnership(Workspace *workspace, const ItemOwner &owner)
{
    if (!workspace || !m_manager)
        return;
    // The starting workspace counts as visited from the outset, so a loop leading back to it ends
    // there.
    QSet<const Workspace *> visited{workspace};
    // A std::function captured by reference lets the lambda call itself. For a workspace W with
    // children A and B the order is: W's documents, A, A's documents and children, then B.
    std::function<void(Workspace *)> walk = [&](Workspace *w) {
        // Works on a local copy of the list, so that saving a document cannot disturb the
        // iteration. The children below are handled in the same way.
        const QList<Document *> documents = w->documents();
        for (Document *document : documents) {
            applyOwner(document, owner);
            document->setIsDirty(true);
            (void)m_manager->saveDocument(document, lifecycle::SaveOption::Edit);
        }
        const QList<Workspace *> children = w->children();
        for (Workspace *child : children) {
            // Without this check, a loop in the parent links would make the recursion endless.
            if (visited.contains(child))
                continue;
            visited.insert(child);
            applyOwner(child, owner);
            child->setIsDirty(true);
            m_manager->saveWorkspace(child);
            walk(child);
        }
    };
    walk(workspace);
}

// "All Documents": items become top-level; team items become the user's.
bool SidebarDropHandler::dropOnAllDocuments(const SidebarDragItems &items)
{
    const OwnershipRules ownership = rules();
    const std::optional<QString> user = ownership.currentUserId();
    const ItemOwner userOwner = ItemOwner::user(user);

    // Both lists grow by one entry for each accepted item, so an index means the same item in
    // both. Dropping workspace W and then document D gives {W, null} and {null, D}.
    QList<tolvu::model::ModelPointer<Workspace>> workspaces; // in drop order, null for documents
    QList<tolvu::model::ModelPointer<Document>> documents;
    QList<ItemOwner> denied;
    for (const SidebarDragItem &item : items) {
        if (item.isWorkspace()) {
            Workspace *w = m_store->workspaceWithId(item.id());
            if (!w)
                continue;
            // Only a team's workspace changes owner here, so others need no right. The whole tree
            // is checked, because everything inside will change owner along with it.
            if (ItemOwner::of(w).isTeam())
                denied += ownership.deniedOwnersForTree(w, userOwner);
            workspaces.append(w);
            documents.append(nullptr);
        } else {
            Document *d = m_store->documentWithId(item.id());
            if (!d)
                continue;
            if (ItemOwner::of(d).isTeam() && !ownership.mayChangeOwner(d))
                denied.append(ItemOwner::of(d));
            workspaces.append(nullptr);
            documents.append(d);
        }
    }
    // Testing one list is enough, since documents add a null entry here. Empty means that no
    // dragged id was found.
    if (workspaces.isEmpty())
        return false;
    if (!denied.isEmpty()) {
        // Several owners may have been refused, but only the first one is reported.
        denyFor(denied.first());
        return false;
    }

    for (qsizetype i = 0; i < workspaces.size(); ++i) {
        if (Workspace *w = workspaces.at(i)) {
            // Clearing the parent makes the workspace top-level, whoever owns it; the owner
            // changes only if it is a team.
            w->setParentWorkspace(nullptr);
            if (ItemOwner::of(w).isTeam()) {
                applyOwner(w, userOwner);
                reassignOwnership(w, userOwner);
            }
            w->setIsDirty(true);
            // This also saves the new owner, because reassignOwnership() leaves the workspace it
            // starts from unsaved.
            m_manager->saveWorkspace(w);
        } else if (Document *d = documents.at(i)) {
            if (d->ownerType() == model::organizationOwnerType)
                applyOwner(d, userOwner);
            d->setWorkspace(nullptr);
            d->setIsDirty(true);
            (void)m_manager->saveDocument(d, lifecycle::SaveOption::Edit);
        }
    }
    // One refresh after the loop covers the whole drop.
    refreshStore();
    return true;
}

// A workspace row: nest workspaces, move documents, confirm owner and access changes.
bool SidebarDropHandler::dropOnWorkspace(const QUuid &targetId, const SidebarDragItems &items)
{
    Workspace *target = m_store->workspaceWithId(targetId);
    // The store may not list the target, so the model context is asked as well before the drop is
    // given up.
    if (!target && m_manager->modelContext())
        target = m_manager->modelContext()->firstWithId<Workspace>(targetId);
    if (isGone(target))
        return false;

    const OwnershipRules ownership = rules();
    const std::optional<QString> user = ownership.currentUserId();
    const ItemOwner targetOwner = ItemOwner::of(target);

    // What to do with each item. Nest keeps the owner; Transfer changes it and has to be
    // confirmed. DirectMove, Move and ConfirmMove are for documents: the first leaves the owner
    // alone, the second may change it, and the third does the same as the second after a question
    // about access.
    enum class Action { Nest, Transfer, DirectMove, Move, ConfirmMove };
    struct Step
    {
        Action action;
        tolvu::model::ModelPointer<Workspace> workspace;
        tolvu::model::ModelPointer<Document> document;
    };
    // The first loop only plans and collects refusals. Nothing is changed until all items have
    // been judged, so a refusal at the last item still leaves the earlier ones where they were.
    QList<Step> steps;
    QList<ItemOwner> denied;
    for (const SidebarDragItem &item : items) {
        if (item.isWorkspace()) {
            if (item.id() == target->id())
                continue;
            Workspace *dragged = m_store->workspaceWithId(item.id());
            // Nesting a workspace below one of its own descendants would close a loop, so such an
            // item is skipped.
            if (!dragged || isDescendant(target, dragged))
                continue;
            if (ItemOwner::of(dragged) == targetOwner) {
                steps.append({Action::Nest, dragged, nullptr});
            } else {
                // A transfer changes the owner of the whole tree, so a single item inside that the
                // user may not change refuses the drop.
                denied += ownership.deniedOwnersForTree(dragged, targetOwner);
                steps.append({Action::Transfer, dragged, nullptr});
            }
            continue;
        }
        Document *document = m_store->documentWithId(item.id());
        if (!document)
            continue;
        const std::optional<QString> &owner = document->ownerId();
        // False only for a document owned by a user other than the signed-in one. With "u2" signed
        // in, a document of user "u1" gives false, while one owned by "u2", by a team or by nobody
        // gives true.
        const bool checksAccess = owner == user || !owner || document->ownerType() != QStringLiteral("user");
        if (!checksAccess) {
            // Another user's document shared with this one keeps its owner.
            steps.append({Action::DirectMove, nullptr, document});
            continue;
        }
        // The right to change the owner matters only if the move would give the document a
        // different one.
        if (ownerAfterMove(document, target, user) != ItemOwner::of(document) && !ownership.mayChangeOwner(document))
            denied.append(ItemOwner::of(document));
        bool inherited = false;
        for (const model::AccessGrant *grant : m_manager->accessGrantsForResource(document->id())) {
            // One grant inherited from a workspace is enough to require the question, because a
            // move takes that access away.
            if (grant->inheritedFromWorkspaceId()) {
                inherited = true;
                break;
            }
        }
        steps.append({inherited ? Action::ConfirmMove : Action::Move, nullptr, document});
    }
    if (steps.isEmpty())
        return false;
    if (!denied.isEmpty()) {
        denyFor(denied.first());
        return false;
    }

    // The questions are answered later, when the target may have been removed, so the callbacks
    // hold this pointer and test it before each move.
    const tolvu::model::ModelPointer<Workspace> targetRef(target);
    QList<tolvu::model::ModelPointer<Workspace>> transfers;
    QList<tolvu::model::ModelPointer<Document>> confirmedMoves;
    // Kinds of question in the order in which their first item came up, each at most once.
    // Dropping a document with inherited access, a workspace of another owner and another such
    // document raises two questions: access for both documents, then the transfer.
    QList<DropAlert::Kind> order;
    for (const Step &step : std::as_const(steps)) {
        switch (step.action) {
        case Action::Nest:
            // Checked again because earlier steps of this drop have already changed the tree.
            if (Workspace *dragged = step.workspace; !isGone(dragged) && !isDescendant(target, dragged)) {
                dragged->setParentWorkspace(target);
                dragged->setSortOrder(int(target->children().size()));
                target->setIsExpanded(true);
                m_manager->saveWorkspace(dragged);
            }
            break;
        case Action::Transfer:
            transfers.append(step.workspace);
            if (!order.contains(DropAlert::Kind::TransferOwnership))
                order.append(DropAlert::Kind::TransferOwnership);
            break;
        case Action::DirectMove:
            if (Document *document = step.document; !isGone(document)) {
                document->setWorkspace(target);
                document->setIsDirty(true);
                (void)m_manager->saveDocument(document, lifecycle::SaveOption::Edit);
            }
            break;
        case Action::Move:
            if (Document *document = step.document; !isGone(document) && !isGone(targetRef))
                performDocumentMove(document, target);
            break;
        case Action::ConfirmMove:
            confirmedMoves.append(step.document);
            if (!order.contains(DropAlert::Kind::AccessWillChange))
                order.append(DropAlert::Kind::AccessWillChange);
            break;
        }
    }
    // Steps that need no consent are finished and visible before the first question opens.
    refreshStore();

    for (DropAlert::Kind kind : std::as_const(order)) {
        if (kind == DropAlert::Kind::TransferOwnership) {
            // The lists are captured by value, since the locals of this method are gone when a
            // message box is answered. One answer covers all the workspaces in the list.
            enqueue(DropAlert::transferOwnership(), [this, transfers, targetRef] {
                for (const tolvu::model::ModelPointer<Workspace> &dragged : transfers) {
                    if (!isGone(dragged) && !isGone(targetRef))
                        transferOwnership(dragged, targetRef);
                }
            });
        } else {
            enqueue(DropAlert::accessWillChange(), [this, confirmedMoves, targetRef] {
                for (const tolvu::model::ModelPointer<Document> &document : confirmedMoves) {
                    if (!isGone(document) && !isGone(targetRef))
                        performDocumentMove(document, targetRef);
                }
            });
        }
    }
    return true;
}

void SidebarDropHandler::performDocumentMove(Document *document, Workspace *target)
{
    // The owner is worked out when the move happens, not when the item was dropped, so a confirmed
    // move follows the state at the time of the answer.
    const ItemOwner owner = ownerAfterMove(document, target, currentUserId());
    if (owner != ItemOwner::of(document))
        applyOwner(document, owner);
    m_manager->moveDocument(document, target);
    refreshStore();
}

void SidebarDropHandler::transferOwnership(Workspace *dragged, Workspace *target)
{
    // The tree may have changed while the question was open: never close a loop.
    if (dragged->id() == target->id() || isDescendant(target, dragged))
        return;
    dragged->setParentWorkspace(target);
    dragged->setSortOrder(int(target->children().size()));
    target->setIsExpanded(true);
    // The workspace itself is given the owner and saved first; reassignOwnership() then covers
    // only what is inside.
    applyOwner(dragged, ItemOwner::of(target));
    dragged->setIsDirty(true);
    m_manager->saveWorkspace(dragged);
    reassignOwnership(dragged, ItemOwner::of(target));
    refreshStore();
}

// A team row: the role decides, then each change of owner is checked, then the user confirms.
bool SidebarDropHandler::dropOnTeam(const QUuid &teamId, const SidebarDragItems &items)
{
    const OwnershipRules ownership = rules();
    const QString name = teamName(teamId).value_or(QString());
    const std::optional<model::TeamRole> role = ownership.teamRole(teamId);
    // Returns false so that a refusal can be written as a single `return deny()`.
    const auto deny = [this, &name] {
        if (m_presenter)
            m_presenter->inform(DropAlert::permissionDenied(name));
        return false;
    };
    // No role means the user is not known as a member of the team; guests are refused as well.
    if (!role || *role == model::TeamRole::guest)
        return deny();

    QList<SidebarDragItem> documentItems;
    QList<SidebarDragItem> workspaceItems;
    for (const SidebarDragItem &item : items)
        (item.isDocument() ? documentItems : workspaceItems).append(item);
    // Workspaces need a managing role, documents do not. A mixed drop without that role is refused
    // as a whole, its documents included.
    if (!workspaceItems.isEmpty() && !model::canManage(*role))
        return deny();

    // Another user's document is left out of the drop without a word; the rest is asked about.
    // Items of a team whose owner the user may not change refuse the whole drop; the alert names
    // the team where the right is missing.
    const ItemOwner teamOwner = ItemOwner::team(teamId);
    QList<ItemOwner> denied;
    QList<QUuid> pendingDocuments;
    for (const SidebarDragItem &item : std::as_const(documentItems)) {
        const Document *document = m_store->documentWithId(item.id());
        if (!document || isAnotherUsersDocument(document, ownership.currentUserId()))
            continue;
        // A document the team already owns needs no right, since its owner stays the same.
        if (ItemOwner::of(document) != teamOwner && !ownership.mayChangeOwner(document))
            denied.append(ItemOwner::of(document));
        // Ids are kept rather than pointers, because the document is looked up again once the user
        // has answered. If 2 of 5 dropped documents belong to another user, the question is about
        // 3.
        pendingDocuments.append(item.id());
    }
    QList<QUuid> pendingWorkspaces;
    for (const SidebarDragItem &item : std::as_const(workspaceItems)) {
        if (const Workspace *w = m_store->workspaceWithId(item.id()))
            denied += ownership.deniedOwnersForTree(w, teamOwner);
        pendingWorkspaces.append(item.id());
    }
    if (!denied.isEmpty()) {
        denyFor(denied.first());
        return false;
    }

    // Documents and workspaces are asked about separately, documents first, so the user can accept
    // one move and decline the other.
    if (!pendingDocuments.isEmpty()) {
        enqueue(DropAlert::moveDocumentsToTeam(pendingDocuments.size(), name),
                [this, pendingDocuments, teamId] { moveDocumentsToTeam(pendingDocuments, teamId); });
    }
    if (!pendingWorkspaces.isEmpty()) {
        enqueue(DropAlert::moveWorkspacesToTeam(pendingWorkspaces.size(), name),
                [this, pendingWorkspaces, teamId] { moveWorkspacesToTeam(pendingWorkspaces, teamId); });
    }
    // True means that a question was raised, whatever the answer turns out to be.
    return !pendingDocuments.isEmpty() || !pendingWorkspaces.isEmpty();
}

void SidebarDropHandler::moveDocumentsToTeam(const QList<QUuid> &documentIds, const QUuid &teamId)
{
    // This runs after an answer, when either object may already be gone.
    if (!m_manager || !m_store)
        return;
    const ItemOwner owner = ItemOwner::team(teamId);
    for (const QUuid &id : documentIds) {
        Document *document = m_store->documentWithId(id);
        if (!document)
            continue;
        document->setOwnerId(owner.id);
        document->setOwnerType(owner.type);
        // The documents become top-level items of the team, outside any workspace.
        document->setWorkspace(nullptr);
        document->setIsDirty(true);
        (void)m_manager->saveDocument(document, lifecycle::SaveOption::Edit);
    }
    refreshStore();
}

void SidebarDropHandler::moveWorkspacesToTeam(const QList<QUuid> &workspaceIds, const QUuid &teamId)
{
    if (!m_manager || !m_store)
        return;
    const ItemOwner owner = ItemOwner::team(teamId);
    for (const QUuid &id : workspaceIds) {
        Workspace *w = m_store->workspaceWithId(id);
        if (!w)
            continue;
        applyOwner(w, owner);
        w->setParentWorkspace(nullptr);
        w->setIsDirty(true);
        m_manager->saveWorkspace(w);
        // The workspace was saved above with its new owner; this passes the owner on to its
        // contents.
        reassignOwnership(w, owner);
    }
    refreshStore();
}

// ---- Confirmations, one at a time ---------------------------------------------------------------

void SidebarDropHandler::enqueue(const DropAlert &alert, std::function<void()> onConfirm)
{
    // If a question is already open, the new one waits, and the answer to the open one brings it
    // up.
    m_queue.append({alert, std::move(onConfirm)});
    showNext();
}

void SidebarDropHandler::showNext()
{
    if (m_asking || m_queue.isEmpty())
        return;
    if (!m_presenter) {
        // With nobody to ask, the waiting moves are dropped, not carried out.
        m_queue.clear();
        return;
    }
    // Must be set before confirm(), which may answer before it returns. Set afterwards, it would
    // undo the reset made by that answer and block all later questions.
    m_asking = true;
    // The answer may arrive after the handler has been destroyed, so the callback must not rely on
    // `this`.
    const QPointer<SidebarDropHandler> self(this);
    m_presenter->confirm(m_queue.first().alert, [self](bool confirmed) {
        if (!self || self->m_queue.isEmpty())
            return;
        // Taken off the queue before its action runs, so that the front is again the next
        // question, even if the action adds more.
        const Confirmation answered = self->m_queue.takeFirst();
        self->m_asking = false;
        if (confirmed)
            answered.onConfirm();
        // Tested again, since the confirmed action could have led to the handler's destruction.
        if (self)
            self->showNext();
    });
}

} // namespace tolvu::sidebar
