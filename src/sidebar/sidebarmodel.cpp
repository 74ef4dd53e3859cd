/*
 * Presents the sidebar as a one-column Qt item model: a tree of section rows with library entries,
 * workspaces, invitations, shared items and teams beneath them. Larger changes go through
 * reload(), which builds a new tree from the store, services and preferences, then either copies
 * its data into the present rows or resets the model. Smaller store writes change the affected
 * rows in place, found through lookup tables that indexNodes() refills after a rebuild. Document
 * counts per workspace and the open task total are kept incrementally beside the tree, and
 * uncounted documents are read over several turns.
 */
#include "sidebarmodel.h"

#include <core/uuid.h>
#include <lifecycle/documentmanager.h>
#include <lifecycle/opentaskcounts.h>
#include <model/accessgrant.h>
#include <model/document.h>
#include <model/documentstore.h>
#include <model/modelcontext.h>
#include <model/organization.h>
#include <model/teammember.h>
#include <model/workspace.h>
#include <sidebar/sidebardragpayload.h>
#include <sidebar/ownershiprules.h>
#include <sidebar/sidebarpreferences.h>
#include <sidebar/teamsidebarrow.h>
#include <sidebar/workspacerow.h>

#include <QGuiApplication>
#include <QMimeData>
#include <QPalette>
#include <algorithm>
#include <utility>

namespace tolvu::sidebar {

using namespace Qt::StringLiterals;
using model::Document;
using model::Workspace;

// One row of the tree. A parent owns its children, while an index carries a bare Node pointer, so
// replacing the tree has to happen inside a model reset.
struct SidebarModel::Node
{
    RowKind kind = RowKind::Section;
    Section section = Section::Library;
    // Identity of the row across rebuilds, such as "team-" followed by the UUID text. sameShape()
    // compares it to decide whether an existing row can stay.
    QString key;
    Node *parent = nullptr;
    // Position under the parent, set by add(). Children are appended and not moved afterwards, so
    // indexOf() can use this number without searching.
    int row = 0;
    std::vector<std::unique_ptr<Node>> children;

    QString title;
    QString icon;
    QString colorName;
    std::optional<theme::DynamicColor> tint;
    std::optional<int> badge;
    std::optional<QString> roleBadge;
    int documentCount = 0;
    bool expanded = false;
    bool canCreate = false;
    // Empty for rows that cannot be selected: section headers, invitations and the New Workspace
    // button. flags() and indexForSelection() both depend on that.
    std::optional<SidebarItemType> selection;
    tolvu::model::ModelPointer<Workspace> workspace;
    tolvu::model::ModelPointer<Document> document;
    tolvu::model::ModelPointer<model::Organization> organization;
    std::optional<model::PendingInvitation> invitation;

    // Takes ownership and returns a plain pointer to the stored child. That pointer survives later
    // additions, because growing the vector moves the unique_ptrs and not the nodes they hold.
    Node *add(std::unique_ptr<Node> child)
    {
        child->parent = this;
        child->row = static_cast<int>(children.size());
        children.push_back(std::move(child));
        return children.back().get();
    }

    // True when both trees have the same kinds and keys in the same order at each level. A renamed
    // workspace keeps its shape; one that was added, removed, reordered or given another parent
    // does not.
    bool sameShape(const Node &other) const
    {
        if (kind != other.kind || key != other.key || children.size() != other.children.size())
            return false;
        for (size_t i = 0; i < children.size(); ++i) {
            if (!children[i]->sameShape(*other.children[i]))
                return false;
        }
        return true;
    }

    // Decides whether a row needs a dataChanged signal. The tint is not compared, though
    // takeData() copies it: buildTree() fixes it by the kind of row or library entry, so it does
    // not vary for a given key.
    bool sameData(const Node &other) const
    {
        return title == other.title && icon == other.icon && colorName == other.colorName
               && badge == other.badge && roleBadge == other.roleBadge && documentCount == other.documentCount
               && canCreate == other.canCreate && expanded == other.expanded && selection == other.selection
               && workspace == other.workspace && document == other.document
               && organization == other.organization && invitation.has_value() == other.invitation.has_value()
               && (!invitation || invitation->id == other.invitation->id);
    }

    // Copies the row data of a node of the same shape, keeping this tree's nodes (and indexes);
    // collects the nodes whose data differed.
    void takeData(Node &other, QList<const Node *> &changed)
    {
        // The comparison has to come before the copying below, which would make both nodes equal.
        // The children are then walked by this node's count, so the caller must have checked
        // sameShape() first.
        if (!sameData(other))
            changed.append(this);
        title = other.title;
        icon = other.icon;
        colorName = other.colorName;
        tint = other.tint;
        badge = other.badge;
        roleBadge = other.roleBadge;
        documentCount = other.documentCount;
        canCreate = other.canCreate;
        expanded = other.expanded;
        selection = other.selection;
        workspace = other.workspace;
        document = other.document;
        organization = other.organization;
        invitation = other.invitation;
        for (size_t i = 0; i < children.size(); ++i)
            children[i]->takeData(*other.children[i], changed);
    }
};

namespace {

QString accessRoleTitle(model::AccessRole role)
{
    switch (role) {
    case model::AccessRole::viewer:
        return u"Viewer"_s;
    case model::AccessRole::commenter:
        return u"Commenter"_s;
    case model::AccessRole::editor:
        return u"Editor"_s;
    case model::AccessRole::admin:
        return u"Admin"_s;
    }
    // Reached only by a value outside the enumerators; it is labelled with the lowest role named
    // here.
    return u"Viewer"_s;
}

} // namespace

SidebarModel::SidebarModel(lifecycle::DocumentManager *documentManager, model::DocumentStore *documentStore,
                           SidebarPreferences *preferences, QObject *parent)
    : QAbstractItemModel(parent), m_documentManager(documentManager), m_documentManagerAlive(documentManager),
      m_documentStore(documentStore),
      m_preferences(preferences), m_ownTaskCounts(new lifecycle::OpenTaskCounts(this)),
      m_taskCounts(m_ownTaskCounts), m_root(std::make_unique<Node>())
{
    // Without a store the model still works: the document list is empty, and the Workspaces
    // section shows just its New Workspace button. The preferences, in contrast, are used without
    // a check and must not be null.
    if (auto *store = m_documentStore.data()) {
        connect(store, &model::DocumentStore::documentsChanged, this, &SidebarModel::documentsChanged);
        connect(store, &model::DocumentStore::workspacesChanged, this, &SidebarModel::scheduleReload);
        connect(store, &model::DocumentStore::currentUserIdChanged, this, &SidebarModel::scheduleReload);
        connect(store, &model::DocumentStore::sharedDocumentIdsChanged, this, &SidebarModel::scheduleReload);
        connect(store, &model::DocumentStore::sharedWorkspaceIdsChanged, this, &SidebarModel::scheduleReload);
        // The counts object has to be given the new context before documentsChanged() asks for a
        // recount; otherwise the recount would consult counts belonging to the previous context.
        connect(store, &model::DocumentStore::modelContextChanged, this, [this] {
            followModelContext();
            documentsChanged();
        });
        connect(store, &model::StoreScope::changed, this, &SidebarModel::storeChanged);
    }
    // A preference is one switch at a time: the Library follows at once.
    connect(m_preferences, &SidebarPreferences::changed, this, &SidebarModel::reload);
    followModelContext();
    recountOpenTasks();
    reload();
}

SidebarModel::~SidebarModel()
{
    // A name still being typed is settled as it stands.
    if (m_newlyCreatedWorkspaceId && m_documentManagerAlive)
        m_documentManager->workspaceNamed(*m_newlyCreatedWorkspaceId);
}

// Null goes back to the model's own counts. The two old connections are dropped first, so that
// signals from the replaced object no longer alter the total. Everything is then recounted, since
// the new object may know other documents than the old one did.
void SidebarModel::setOpenTaskCounts(lifecycle::OpenTaskCounts *counts)
{
    m_taskCounts = counts ? counts : m_ownTaskCounts;
    disconnect(m_countsRecorded);
    disconnect(m_countRecorded);
    m_countsRecorded = connect(m_taskCounts, &lifecycle::OpenTaskCounts::countsRecorded, this,
                               [this] { m_countStep.schedule(); });
    m_countRecorded = connect(m_taskCounts, &lifecycle::OpenTaskCounts::countRecorded, this,
                              &SidebarModel::recountDocument);
    recountOpenTasks();
    reload();
}

void SidebarModel::setAuthManager(model::AuthManagerInterface *authManager)
{
    m_authManager = authManager;
    reload();
}

void SidebarModel::setSharingService(model::SharingServiceInterface *sharingService)
{
    m_sharingService = sharingService;
    reload();
}

void SidebarModel::setOrganizationService(model::OrganizationServiceInterface *orgService)
{
    m_orgService = orgService;
    reload();
}

bool SidebarModel::isAuthenticated() const
{
    return m_authManager && m_authManager->authState() == model::AuthState::authenticated;
}

// The order of this list is the order of the section rows. An optional section is listed only when
// its service or store exists and has something to show, and buildTree() relies on this when it
// uses the sharing service, the organization service and the shared lists without checking for
// null.
QList<SidebarModel::Section> SidebarModel::visibleSections() const
{
    QList<Section> sections{Section::Library, Section::Workspaces};
    if (!isAuthenticated())
        return sections;
    if (m_sharingService && !m_sharingService->pendingInvitations().isEmpty())
        sections.append(Section::Invitations);
    if (m_documentStore
        && (!m_documentStore->sharedDocuments().isEmpty() || !m_documentStore->sharedWorkspaces().isEmpty()))
        sections.append(Section::SharedWithMe);
    if (m_orgService && !m_orgService->organizations().isEmpty())
        sections.append(Section::Teams);
    return sections;
}

QString SidebarModel::sectionTitle(Section section)
{
    switch (section) {
    case Section::Library:
        return u"Library"_s;
    case Section::Workspaces:
        return u"Workspaces"_s;
    case Section::Invitations:
        return u"Invitations"_s;
    case Section::SharedWithMe:
        return u"Shared with Me"_s;
    case Section::Teams:
        return u"Teams"_s;
    }
    return QString();
}

// All Documents comes first and has no switch; the other entries each follow their own preference.
// The item ids become the row keys, so switching an entry on or off changes the shape of the tree
// and leads to a model reset.
QList<SidebarItem> SidebarModel::libraryItems() const
{
    QList<SidebarItem> items{SidebarItem::allDocumentsItem()};
    if (m_preferences->showTasks()) {
        // The badge is the kept total, read with the row (BadgeRole).
        items.append(SidebarItem(u"tasks"_s, SidebarItemType::tasks(), u"Tasks"_s, u"checkmark.circle"_s,
                                 theme::DynamicColor::system(theme::SystemColor::Blue)));
    }
    if (m_preferences->showPlanner())
        items.append(SidebarItem::plannerItem());
    if (m_preferences->showFavourites())
        items.append(SidebarItem::favoritesItem());
    if (m_preferences->showRecents())
        items.append(SidebarItem::recentItem());
    if (m_preferences->showTrash()) {
        // No colour of its own: drawn in the secondary colour, as rows without one are.
        items.append(SidebarItem(u"trash"_s, SidebarItemType::trash(), u"Trash"_s, u"trash"_s));
    }
    return items;
}

// Finishes the count before answering: -1 lifts the limits on both parses and visits, so this call
// may read many documents at once. Afterwards the total is set, and the badge agrees with the
// returned number.
int SidebarModel::openTaskCount()
{
    continueCounting(-1);
    return m_openTaskTotal.value_or(0);
}

void SidebarModel::recountOpenTasks()
{
    // Cleared before anything else, because continueCounting() at the end of this method would
    // otherwise see the flag and start the recount again.
    m_recountPending = false;
    m_openTasks.clear();
    m_countedTotal = 0;
    m_uncounted.clear();
    m_uncountedNext = 0;
    // Kept counts at once; the others are parsed a few at a time.
    for (Document *document : storeDocuments()) {
        // Known counts go straight into the total and the rest wait in m_uncounted. With 500
        // documents of which 490 are known, the total starts with those 490 and ten are left for
        // continueCounting().
        if (!m_taskCounts->isKnown(document)) {
            m_uncounted.append(document);
            continue;
        }
        const int open = m_taskCounts->count(document);
        m_openTasks.insert(document, open);
        m_countedTotal += open;
    }
    continueCounting(kParsesPerTurn);
}

// Works through m_uncounted from m_uncountedNext. A positive argument is the number of documents
// that may be parsed in this turn; a negative one means no limit. The total is published only when
// the list has been passed completely, so the badge keeps its former number in the meantime
// instead of climbing step by step.
void SidebarModel::continueCounting(int parses)
{
    // recountOpenTasks() already spends one turn's parses, so an ordinary turn ends here. A call
    // without a limit goes on below to finish what that turn left over.
    if (m_recountPending) {
        recountOpenTasks();
        if (parses == kParsesPerTurn)
            return;
    }
    if (m_uncounted.isEmpty()) {
        setOpenTaskTotal(m_countedTotal);
        return;
    }
    const model::ModelContext::ReadBatch reads(storeContext());
    // Each document is read once for its count: its texts are not kept for views that may never show it.
    const model::ModelContext::UnkeptReads unkept(storeContext());
    // From where the last turn stopped: a turn costs its parses and a part of the list at most, not
    // the length of the list (a library's counts recorded at once are taken over a few turns).
    bool awaitsPass = false;
    // Skipped entries use up visits as well, so a long run of them cannot make a turn long.
    // Starting from -1, visits moves away from zero and the loop ends with the list.
    for (qsizetype visits = parses < 0 ? -1 : m_countPart; m_uncountedNext < m_uncounted.size() && visits != 0;
         ++m_uncountedNext, --visits) {
        Document *document = m_uncounted.at(m_uncountedNext);
        // An entry may have become stale since it was queued: its document gone, removed, or no
        // longer listed. The check against m_openTasks keeps a document that was queued twice from
        // being added to the total twice.
        if (document && !document->isRemoved() && !m_openTasks.contains(document)
            && (!m_documentsListed || m_listedDocuments.contains(document))) { // not left the list meanwhile
            if (!m_taskCounts->isKnown(document)) {
                // The pass on its way reads it anyway: its counts come with countsRecorded.
                awaitsPass = parses > 0 && m_taskCounts->awaitsPass();
                // Leaving here skips both the step forward and the clearing of the entry, so the
                // next turn begins with this same document. With two parses left and documents
                // unknown, unknown, known, unknown, the first three are counted and the fourth
                // stops the turn, provided the visits last.
                if (parses == 0 || awaitsPass)
                    break;
                if (parses > 0)
                    --parses;
            }
            const int open = m_taskCounts->count(document);
            m_openTasks.insert(document, open);
            m_countedTotal += open;
        }
        // Let go of as it is passed, rather than all of them at the end.
        m_uncounted[m_uncountedNext].clear();
    }
    // Work remains. Another turn is scheduled unless a pass is awaited, in which case
    // countsRecorded schedules it; asking again before then would find the same document still
    // unknown.
    if (m_uncountedNext < m_uncounted.size()) {
        if (!awaitsPass)
            m_countStep.schedule();
        return;
    }
    m_uncounted.clear();
    m_uncountedNext = 0;
    setOpenTaskTotal(m_countedTotal);
}

// Stores the total and redraws the Tasks row only if a badge was visible before or is visible now.
// Going from no total to 0 changes nothing on screen, while 3 to 0 removes the badge and 0 to 5
// brings one up. The node is null while the Tasks entry is hidden.
void SidebarModel::setOpenTaskTotal(std::optional<int> total)
{
    if (m_openTaskTotal == total)
        return;
    const bool shownBefore = m_openTaskTotal.value_or(0) >= 1;
    m_openTaskTotal = total;
    if ((shownBefore || total.value_or(0) >= 1) && m_tasksNode)
        updateRow(m_tasksNode);
}

// Relies on AccessRole being declared from weakest to strongest, since roles are compared with <.
// A viewer and an editor grant on the same resource give "Editor"; with no matching grant there is
// no badge.
std::optional<QString> SidebarModel::roleBadgeText(const QList<model::AccessGrant *> &grants, const QUuid &resourceId,
                                                   model::ResourceType kind)
{
    // A document can be held twice (its own grant and its workspace's): the badge names the stronger role.
    std::optional<model::AccessRole> best;
    for (const model::AccessGrant *grant : grants) {
        if (grant->resourceId() == resourceId && grant->resourceKind() == kind
            && (!best || *best < grant->accessRole()))
            best = grant->accessRole();
    }
    if (!best)
        return std::nullopt;
    return accessRoleTitle(*best);
}

// Finds what the current user may do with a workspace from the strongest grant on it or on a
// workspace above it. A viewer grant on the workspace and an editor grant on its parent give edit.
// Commenter, viewer and no grant at all come out as view.
WorkspaceRow::Access SidebarModel::workspaceAccess(const Workspace *workspace) const
{
    using Access = WorkspaceRow::Access;
    const OwnershipRules rules(storeContext(), m_authManager);
    const ItemOwner owner = ItemOwner::of(workspace);
    const std::optional<QString> &user = rules.currentUserId();
    // Team rights are the team's rows' own; without a user there is nobody to hold a grant.
    if (!user || owner.isTeam() || rules.isOwnedByCurrentUser(owner))
        return Access::owner;
    // Collects the workspace and its ancestors. The set also ends the walk if the parent links
    // form a loop, because an id already seen stops it.
    QSet<QUuid> ids;
    for (const Workspace *w = workspace; w && !ids.contains(w->id()); w = w->parentWorkspace())
        ids.insert(w->id());
    std::optional<model::AccessRole> best;
    if (model::ModelContext *context = storeContext()) {
        for (const model::AccessGrant *grant : context->all<model::AccessGrant>()) {
            if (!ids.contains(grant->resourceId()))
                continue;
            bool mine = grant->grantedToId() == *user;
            // A grant to an organization counts if the user has a role in that team. The id is
            // stored as text; text that is not a UUID parses to a null one and matches nobody.
            if (grant->grantedToType() == u"organization") {
                const QUuid teamId(grant->grantedToId());
                mine = !teamId.isNull() && rules.teamRole(teamId).has_value();
            }
            if (mine && (!best || *best < grant->accessRole()))
                best = grant->accessRole();
        }
    }
    if (best == model::AccessRole::admin)
        return Access::admin;
    if (best == model::AccessRole::editor)
        return Access::edit;
    return Access::view;
}

// Workspaces shared with the user are taken out because they have rows of their own under Shared
// with Me. Creating and reordering use this same list, so sort orders are counted over exactly the
// roots shown in the Workspaces section.
QList<Workspace *> SidebarModel::ownRootWorkspaces() const
{
    if (!m_documentStore)
        return {};
    QList<Workspace *> roots = m_documentStore->rootWorkspaces();
    const QList<Workspace *> shared = m_documentStore->sharedWorkspaces();
    roots.removeIf([&shared](Workspace *workspace) { return shared.contains(workspace); });
    return roots;
}

// Marks the workspace whose name is still being typed. Replacing the marker settles the earlier
// workspace: with A marked, setting B announces B and then reports A as named. The member is
// exchanged before the signal, so a slot that reads it sees the new value.
void SidebarModel::setNewlyCreatedWorkspaceId(const std::optional<QUuid> &id)
{
    if (m_newlyCreatedWorkspaceId == id)
        return;
    const std::optional<QUuid> previous = std::exchange(m_newlyCreatedWorkspaceId, id);
    emit newlyCreatedWorkspaceIdChanged(id);
    if (previous)
        m_documentManager->workspaceNamed(*previous);
}

// Clears the marker without calling workspaceNamed(), unlike setNewlyCreatedWorkspaceId(). The
// caller does that itself once its own change has been made. It returns false when another
// workspace or none is marked, so an ordinary rename settles nothing.
bool SidebarModel::takeMarker(const QUuid &workspaceId)
{
    if (m_newlyCreatedWorkspaceId != workspaceId)
        return false;
    m_newlyCreatedWorkspaceId.reset();
    emit newlyCreatedWorkspaceIdChanged(std::nullopt);
    return true;
}

Workspace *SidebarModel::createWorkspace()
{
    // Taken before the workspace exists, so the new one lands at the end: with three roots
    // numbered 0 to 2 it gets 3.
    const int count = static_cast<int>(ownRootWorkspaces().size());
    Workspace *created = m_documentManager->createWorkspace(QString(), u"folder"_s, u"systemBlue"_s, nullptr,
                                                            std::nullopt, lifecycle::WorkspaceNaming::follows);
    if (!created)
        return nullptr;
    created->setSortOrder(count);
    // Saved, so that the create the registry gets once the name is settled carries the order.
    m_documentManager->saveWorkspace(created);
    if (m_documentStore)
        m_documentStore->refresh();
    // A rebuild made pending by the refresh runs now rather than in a later turn, so that
    // listeners to the marker signal below can look up the new row and open its name for editing.
    reloadIfPending();
    setNewlyCreatedWorkspaceId(created->id());
    return created;
}

void SidebarModel::moveRootWorkspaces(const QList<int> &sources, int destination)
{
    if (!m_documentStore)
        return;
    // The whole list is renumbered from 0, not just the workspaces that moved. This closes gaps
    // and removes duplicate sort orders left from before, at the price of saving each root.
    const QList<Workspace *> roots = movedList(ownRootWorkspaces(), sources, destination);
    for (int i = 0; i < roots.size(); ++i) {
        roots.at(i)->setSortOrder(i);
        m_documentManager->saveWorkspace(roots.at(i));
    }
    m_documentStore->refresh();
    reloadIfPending();
}

void SidebarModel::commitRename(const QModelIndex &index, const QString &newName)
{
    Workspace *workspace = workspaceAt(index);
    if (!workspace)
        return;
    // The marker goes first: the save rebuilds the rows, which would otherwise reopen the name. The
    // name is settled once it is saved.
    const QUuid id = workspace->id();
    const bool wasNew = takeMarker(id);
    WorkspaceRow(workspace, m_documentManager, m_documentStore).commitRename(newName);
    if (wasNew)
        m_documentManager->workspaceNamed(id);
}

// Cancelling the text does not discard the workspace. A new one is still reported as named
// afterwards, or it would stay unsettled with its marker already gone.
void SidebarModel::cancelRename(const QModelIndex &index)
{
    Workspace *workspace = workspaceAt(index);
    if (!workspace)
        return;
    const QUuid id = workspace->id();
    const bool wasNew = takeMarker(id);
    WorkspaceRow(workspace, m_documentManager, m_documentStore).cancelRename();
    if (wasNew)
        m_documentManager->workspaceNamed(id);
}

// Changes the workspace and not the node. The row takes the new state from the workspace at the
// next rebuild, which workspaceWritten() schedules when the expanded column is written. The early
// return avoids a write when a view merely repeats the present state.
void SidebarModel::setExpanded(const QModelIndex &index, bool expanded)
{
    Workspace *workspace = workspaceAt(index);
    if (!workspace || workspace->isExpanded() == expanded)
        return;
    WorkspaceRow(workspace, m_documentManager, m_documentStore).setExpanded(expanded);
}

// Does not return null: an invalid index, or one from another model, stands for the root. The root
// has no selection, workspace or document, so the accessors below give an empty result for a
// foreign index.
SidebarModel::Node *SidebarModel::nodeAt(const QModelIndex &index) const
{
    if (!index.isValid() || index.model() != this)
        return m_root.get();
    return static_cast<Node *>(index.internalPointer());
}

SidebarModel::RowKind SidebarModel::rowKind(const QModelIndex &index) const
{
    return nodeAt(index)->kind;
}

std::optional<SidebarItemType> SidebarModel::selectionAt(const QModelIndex &index) const
{
    return index.isValid() ? nodeAt(index)->selection : std::nullopt;
}

Workspace *SidebarModel::workspaceAt(const QModelIndex &index) const
{
    return index.isValid() ? nodeAt(index)->workspace.data() : nullptr;
}

Document *SidebarModel::documentAt(const QModelIndex &index) const
{
    return index.isValid() ? nodeAt(index)->document.data() : nullptr;
}

model::Organization *SidebarModel::organizationAt(const QModelIndex &index) const
{
    return index.isValid() ? nodeAt(index)->organization.data() : nullptr;
}

std::optional<model::PendingInvitation> SidebarModel::invitationAt(const QModelIndex &index) const
{
    return index.isValid() ? nodeAt(index)->invitation : std::nullopt;
}

// The root is not a row of its own, so it maps to the invalid index, which is how Qt names the top
// level.
QModelIndex SidebarModel::indexOf(const Node *node) const
{
    if (!node || node == m_root.get())
        return QModelIndex();
    return createIndex(node->row, 0, const_cast<Node *>(node));
}

// Searches level by level, so a match nearer the top wins over a deeper one, even if the deeper
// one lies in an earlier section.
QModelIndex SidebarModel::findIndex(const std::function<bool(const Node &)> &match) const
{
    QList<const Node *> pending{m_root.get()};
    while (!pending.isEmpty()) {
        const Node *node = pending.takeFirst();
        if (node != m_root.get() && match(*node))
            return indexOf(node);
        for (const auto &child : node->children)
            pending.append(child.get());
    }
    return QModelIndex();
}

QModelIndex SidebarModel::indexForSelection(const SidebarItemType &selection) const
{
    return findIndex([&selection](const Node &node) { return node.selection && *node.selection == selection; });
}

// Finds rows in the Workspaces section and under teams. Rows under Shared with Me have another
// kind and are passed over; they are found through their selection value instead.
QModelIndex SidebarModel::indexForWorkspace(const QUuid &workspaceId) const
{
    return findIndex([&workspaceId](const Node &node) {
        return node.kind == RowKind::Workspace && node.workspace && node.workspace->id() == workspaceId;
    });
}

QModelIndex SidebarModel::sectionIndex(Section section) const
{
    return findIndex([section](const Node &node) { return node.kind == RowKind::Section && node.section == section; });
}

// Adds a workspace and its descendants below the given row. The path holds the workspaces between
// the top of this branch and the current one, and a workspace already on it is skipped: if A
// contains B and B contains A, the result is A with B beneath it and nothing further.
void SidebarModel::addWorkspaceNode(Node *parent, Workspace *workspace, QList<const Workspace *> &path) const
{
    if (path.contains(workspace))
        return;
    auto node = std::make_unique<Node>();
    node->kind = RowKind::Workspace;
    node->section = parent->section;
    node->key = u"workspace-"_s + core::uuidText(workspace->id());
    node->title = WorkspaceRow::displayName(workspace);
    node->icon = workspace->icon();
    node->colorName = workspace->color();
    // Counts the documents lying directly in this workspace, not those in its children. The counts
    // must be current before the tree is built, which reload() sees to.
    node->documentCount = m_documentCounts.value(workspace->id());
    node->expanded = workspace->isExpanded();
    node->selection = SidebarItemType::workspace(workspace->id());
    node->workspace = workspace;
    Node *added = parent->add(std::move(node));
    path.append(workspace);
    for (Workspace *child : workspace->sortedChildren())
        addWorkspaceNode(added, child, path);
    // Taken off again once its children are done, so that the path holds ancestors and not
    // finished siblings.
    path.removeLast();
}

// Builds a complete tree apart from the one in use and changes no member. reload() can therefore
// compare the two before deciding what the views have to be told.
std::unique_ptr<SidebarModel::Node> SidebarModel::buildTree() const
{
    auto root = std::make_unique<Node>();
    const QList<Document *> documents = storeDocuments();
    QList<model::AccessGrant *> grants;
    if (model::ModelContext *context = storeContext())
        grants = context->all<model::AccessGrant>();

    for (Section section : visibleSections()) {
        auto header = std::make_unique<Node>();
        header->kind = RowKind::Section;
        header->section = section;
        // The key uses the enum's number, so it stays the same when an optional section before it
        // appears or goes away.
        header->key = u"section-"_s + QString::number(static_cast<int>(section));
        header->title = sectionTitle(section);
        header->expanded = true;
        Node *sectionNode = root->add(std::move(header));

        auto addChild = [sectionNode](RowKind kind, const QString &key) {
            auto node = std::make_unique<Node>();
            node->kind = kind;
            node->section = sectionNode->section;
            node->key = key;
            return sectionNode->add(std::move(node));
        };

        switch (section) {
        case Section::Library:
            for (const SidebarItem &item : libraryItems()) {
                Node *node = addChild(RowKind::LibraryEntry, item.id());
                node->title = item.title().isEmpty() ? u"Untitled"_s : item.title();
                node->icon = item.icon();
                node->tint = item.iconColor();
                node->badge = item.badge();
                node->selection = item.type();
            }
            break;
        case Section::Workspaces: {
            const QList<Workspace *> roots = ownRootWorkspaces();
            // The button stands in for an empty list. The first workspace created replaces it,
            // which alters the shape and so resets the model.
            if (roots.isEmpty()) {
                Node *button = addChild(RowKind::NewWorkspaceButton, u"new-workspace"_s);
                button->title = u"New Workspace..."_s;
                button->icon = u"plus.circle"_s;
                break;
            }
            for (Workspace *workspace : roots) {
                QList<const Workspace *> path;
                addWorkspaceNode(sectionNode, workspace, path);
            }
            break;
        }
        case Section::Invitations:
            for (const model::PendingInvitation &invitation : m_sharingService->pendingInvitations()) {
                Node *node = addChild(RowKind::Invitation, u"invitation-"_s + invitation.id);
                node->title = invitation.resourceTitle.value_or(QString());
                node->invitation = invitation;
            }
            break;
        case Section::SharedWithMe:
            for (Workspace *workspace : m_documentStore->sharedWorkspaces()) {
                Node *node = addChild(RowKind::SharedWorkspace, u"shared-ws-"_s + core::uuidText(workspace->id()));
                node->title = WorkspaceRow::displayName(workspace);
                node->icon = workspace->icon();
                node->colorName = workspace->color();
                node->roleBadge = roleBadgeText(grants, workspace->id(), model::ResourceType::workspace);
                node->selection = SidebarItemType::sharedWorkspace(workspace->id());
                node->workspace = workspace;
            }
            for (Document *document : m_documentStore->sharedDocuments()) {
                Node *node = addChild(RowKind::SharedDocument, u"shared-doc-"_s + core::uuidText(document->id()));
                node->title = document->title().isEmpty() ? u"Untitled"_s : document->title();
                node->icon = u"doc.text"_s;
                node->tint = theme::DynamicColor::system(theme::SystemColor::Purple);
                node->roleBadge = roleBadgeText(grants, document->id(), model::ResourceType::document);
                node->selection = SidebarItemType::sharedDocument(document->id());
                node->document = document;
            }
            break;
        case Section::Teams:
            for (model::Organization *organization : m_orgService->organizations()) {
                const TeamSidebarRow team(organization);
                const OwnershipRules rules(storeContext(), m_authManager);
                Node *node = addChild(RowKind::Team, u"team-"_s + core::uuidText(organization->id()));
                node->title = organization->name();
                node->icon = QString::fromLatin1(TeamSidebarRow::iconSymbol);
                node->tint = theme::DynamicColor::system(theme::SystemColor::Blue);
                node->documentCount = team.teamDocumentCount(documents);
                node->canCreate = TeamSidebarRow::canCreateWorkspace(team.currentRole(rules));
                node->expanded = true;
                node->selection = SidebarItemType::team(organization->id());
                node->organization = organization;
                // Workspace rows below a team carry the Teams section, which addWorkspaceNode()
                // copies from the parent row. A path is started afresh for each root.
                const QList<Workspace *> roots = m_documentStore
                    ? m_documentStore->organizationRootWorkspaces(organization->id()) : QList<Workspace *>();
                for (Workspace *workspace : roots) {
                    QList<const Workspace *> path;
                    addWorkspaceNode(node, workspace, path);
                }
            }
            break;
        }
    }
    return root;
}

// Asks for a rebuild in a later turn, so several changes close together can share one. The flag
// lets code that needs correct rows sooner bring it forward with reloadIfPending().
void SidebarModel::scheduleReload()
{
    m_reloadPending = true;
    m_reload.schedule();
}

void SidebarModel::reloadIfPending()
{
    if (m_reloadPending)
        reload();
}

void SidebarModel::reload()
{
    // Lowered before the work starts, so that a request arriving during the rebuild raises it
    // again and is not lost.
    m_reloadPending = false;
    // A slot reacting to the signals below may ask for another reload. Running it inside this one
    // could replace the tree while its nodes are still being walked, so it is noted and the loop
    // makes another round.
    if (m_reloading) {
        m_reloadAgain = true;
        return;
    }
    m_reloading = true;
    do {
        m_reloadAgain = false;
        if (!m_documentsListed)
            listDocuments();
        std::unique_ptr<Node> fresh = buildTree();
        // With the same shape the nodes stay, and with them the indexes, selection and scroll
        // position of the views. Otherwise the model is reset. The first load is a reset, since
        // the initial root has no children and a built tree has at least two sections.
        if (fresh->sameShape(*m_root)) {
            QList<const Node *> changed;
            m_root->takeData(*fresh, changed);
            // Needed even though the nodes are the same: a key holds an id, and the object behind
            // that id may have been replaced. It comes before the signals so that slots reading
            // the model already meet current tables.
            indexNodes();
            for (const Node *node : std::as_const(changed))
                updateRow(node);
        } else {
            beginResetModel();
            m_root = std::move(fresh);
            // Has to happen between the swap and endResetModel(). The old nodes are gone by now,
            // and views read data() on the reset, where the Tasks badge is recognised by comparing
            // with m_tasksNode.
            indexNodes();
            endResetModel();
        }
    } while (m_reloadAgain);
    // Lowered before the signal, so that a slot connected to reloaded() can start a full reload of
    // its own.
    m_reloading = false;
    emit reloaded();
}

void SidebarModel::followModelContext()
{
    m_ownTaskCounts->setModelContext(storeContext());
}

void SidebarModel::storeChanged(const model::StoreChange &change)
{
    // A pending recount means that the kept counts may describe an older list. It is carried out
    // first so that the writes below are applied to current counts.
    if (m_recountPending)
        recountOpenTasks();
    change.forEachWritten<Document>([this](Document *document, int column) { documentWritten(document, column); });
    change.forEachWritten<Workspace>([this](Workspace *workspace, int column) { workspaceWritten(workspace, column); });
    // Grants and team memberships decide the signed-in sections.
    if (isAuthenticated() && (change.touches<model::AccessGrant>() || change.touches<model::TeamMember>()))
        scheduleReload();
    // The store's turn is the sidebar's turn.
    reloadIfPending();
}

QList<Document *> SidebarModel::storeDocuments() const
{
    return m_documentStore ? m_documentStore->documents() : QList<Document *>();
}

model::ModelContext *SidebarModel::storeContext() const
{
    return m_documentStore ? m_documentStore->modelContext() : nullptr;
}

// Takes the short way when the store says what came and left, and this model has a complete list
// to apply it to. With either missing, or a recount already pending, the differences would have
// nothing reliable to start from, so everything is listed and counted again.
void SidebarModel::documentsChanged()
{
    // The store listed what changed: the counts follow those documents alone.
    if (m_documentStore && m_documentStore->lastListChange() && m_documentsListed && !m_recountPending) {
        followListChange(*m_documentStore->lastListChange());
        return;
    }
    m_documentsListed = false;
    // Counted once for any number of refreshes in one turn.
    m_recountPending = true;
    m_countStep.schedule();
    scheduleReload();
}

// Applies a list change to the counts without reading the whole list. If a workspace holds three
// documents and two leave while one comes, its count goes 3, 2, 1, 2, and its rows are updated
// once at the end because the touched ids are gathered in a set.
void SidebarModel::followListChange(const model::DocumentStore::ListChange &change)
{
    QSet<QUuid> counted;
    for (const Document *document : change.left) { // not read: it may be gone
        // The pointer serves only as a key here. The workspace comes from what was recorded at
        // listing, so the count lowered is the one that had been raised, and the document itself
        // is not needed.
        const auto listed = m_listedDocuments.constFind(document);
        if (listed == m_listedDocuments.cend())
            continue;
        if (const QUuid workspaceId = *listed; !workspaceId.isNull()) {
            if (--m_documentCounts[workspaceId] <= 0)
                m_documentCounts.remove(workspaceId);
            counted.insert(workspaceId);
        }
        m_listedDocuments.erase(listed);
        // A document still waiting in m_uncounted has no entry here and has added nothing to the
        // total. continueCounting() passes over it later because it is no longer listed.
        if (const auto open = m_openTasks.constFind(document); open != m_openTasks.cend()) {
            m_countedTotal -= *open;
            m_openTasks.erase(open);
        }
    }
    for (Document *document : change.came) {
        const QUuid workspaceId = document->workspace() ? document->workspace()->id() : QUuid();
        m_listedDocuments.insert(document, workspaceId);
        if (!workspaceId.isNull()) {
            ++m_documentCounts[workspaceId];
            counted.insert(workspaceId);
        }
        if (!m_taskCounts->isKnown(document)) {
            m_uncounted.append(document);
            continue;
        }
        const int open = m_taskCounts->count(document);
        m_openTasks.insert(document, open);
        m_countedTotal += open;
    }
    for (const QUuid &workspaceId : std::as_const(counted)) {
        for (Node *node : m_workspaceNodesById.value(workspaceId)) {
            node->documentCount = m_documentCounts.value(workspaceId);
            updateRow(node);
        }
    }
    // The total is published at once only if no document is waiting to be counted; otherwise the
    // badge would briefly show a partial sum.
    if (m_uncountedNext < m_uncounted.size()) {
        m_countStep.schedule();
    } else {
        m_uncounted.clear();
        m_uncountedNext = 0;
        setOpenTaskTotal(m_countedTotal);
    }
    // Shared documents and team rows read the whole list.
    if (isAuthenticated())
        scheduleReload();
}

// Records each document with the workspace it lies in at this moment, or a null id if it has none.
// The two tables belong together: a workspace's count is the number of documents recorded with its
// id. Code that changes one has to change the other, as followListChange() and documentWritten()
// do.
void SidebarModel::listDocuments()
{
    m_listedDocuments.clear();
    m_documentCounts.clear();
    const QList<Document *> documents = storeDocuments();
    m_listedDocuments.reserve(documents.size());
    for (const Document *document : documents) {
        const QUuid workspaceId = document->workspace() ? document->workspace()->id() : QUuid();
        m_listedDocuments.insert(document, workspaceId);
        if (!workspaceId.isNull())
            ++m_documentCounts[workspaceId];
    }
    m_documentsListed = true;
}

// Refills the lookup tables with bare pointers into the current tree. They dangle as soon as that
// tree is replaced, so this must follow each swap. The order of the walk matters little, since the
// tables serve to find rows and not to arrange them.
void SidebarModel::indexNodes()
{
    m_workspaceNodes.clear();
    m_workspaceNodesById.clear();
    m_documentNodes.clear();
    m_tasksNode = nullptr;
    QList<Node *> pending{m_root.get()};
    while (!pending.isEmpty()) {
        Node *node = pending.takeLast();
        for (const auto &child : node->children)
            pending.append(child.get());
        if (node->workspace) {
            // A workspace can have several rows, and a new name, icon or colour has to reach them
            // all, shared ones included. The table by id holds just the rows of kind Workspace, as
            // it is used for document counts, which shared rows are not given.
            m_workspaceNodes[node->workspace.data()].append(node);
            if (node->kind == RowKind::Workspace)
                m_workspaceNodesById[node->workspace->id()].append(node);
        }
        if (node->document)
            m_documentNodes.insert(node->document.data(), node);
        if (node->kind == RowKind::LibraryEntry && node->selection
            && node->selection->kind() == SidebarItemType::Kind::Tasks)
            m_tasksNode = node;
    }
}

void SidebarModel::updateRow(const Node *node)
{
    const QModelIndex index = indexOf(node);
    if (index.isValid())
        emit dataChanged(index, index);
}

// Adjusts the total by the difference: with 12 open tasks in all and this document going from 3 to
// 5, it becomes 14. A document without an entry is left to continueCounting(), which will add its
// full count. The new total is published only when no others are waiting.
void SidebarModel::recountDocument(const Document *document)
{
    const auto it = m_openTasks.find(document);
    if (it == m_openTasks.end())
        return;
    const int open = m_taskCounts->count(document);
    m_countedTotal += open - *it;
    *it = open;
    if (m_uncounted.isEmpty())
        setOpenTaskTotal(m_countedTotal);
}

// Handles a single written column. A title or a move to another workspace is applied to the rows
// directly; changes of identity, ownership or sharing matter to the signed-in sections and lead to
// a rebuild.
void SidebarModel::documentWritten(Document *document, int column)
{
    switch (column) {
    case Document::ContentColumn: {
        // A document not counted yet is counted with the others.
        // A reconcile on its way reads the content anyway: its count comes with countRecorded.
        if (!m_taskCounts->isKnown(document) && m_taskCounts->isExpected(document))
            return;
        recountDocument(document);
        return;
    }
    case Document::TitleColumn:
        // Only shared documents have rows of their own, so for other documents the lookup gives
        // null and nothing is redrawn.
        if (Node *node = m_documentNodes.value(document)) {
            node->title = document->title().isEmpty() ? u"Untitled"_s : document->title();
            updateRow(node);
        }
        return;
    case Document::WorkspaceColumn: {
        if (isAuthenticated())
            scheduleReload(); // shared documents and team rows read where documents lie
        if (!m_documentsListed)
            return;
        // A document not listed has not been counted, and a write that leaves the recorded
        // workspace unchanged must not count it twice.
        const auto it = m_listedDocuments.find(document);
        const QUuid to = document->workspace() ? document->workspace()->id() : QUuid();
        if (it == m_listedDocuments.end() || *it == to)
            return;
        // Records the new workspace and yields the old one. Moving a document from a workspace
        // with 4 to one with 1 then gives 3 and 2. A null id on either side means outside the
        // workspaces, and that side is skipped.
        const QUuid from = std::exchange(*it, to);
        for (const QUuid &id : {from, to}) {
            if (id.isNull())
                continue;
            int &count = m_documentCounts[id];
            count += id == to ? 1 : -1;
            for (Node *node : m_workspaceNodesById.value(id)) {
                node->documentCount = count;
                updateRow(node);
            }
        }
        return;
    }
    case Document::IdColumn:
    case Document::OwnerIdColumn:
    case Document::OwnerTypeColumn:
    case Document::IsSharedColumn:
        if (isAuthenticated())
            scheduleReload();
        return;
    default:
        return;
    }
}

// Name, icon and colour do not affect the shape of the tree and are written into the existing
// rows. Order, parent, children, expansion and owner can move rows or change what is shown, so
// they go through a rebuild.
void SidebarModel::workspaceWritten(Workspace *workspace, int column)
{
    const QList<Node *> nodes = m_workspaceNodes.value(workspace);
    switch (column) {
    case Workspace::NameColumn:
        for (Node *node : nodes) {
            node->title = WorkspaceRow::displayName(workspace);
            updateRow(node);
        }
        return;
    case Workspace::IconColumn:
        for (Node *node : nodes) {
            node->icon = workspace->icon();
            updateRow(node);
        }
        return;
    case Workspace::ColorColumn:
        for (Node *node : nodes) {
            node->colorName = workspace->color();
            updateRow(node);
        }
        return;
    case Workspace::IdColumn:
        // The document counts are kept by workspace id, so a new id makes them unusable. The
        // documents have to be listed again before the tree is built.
        m_documentsListed = false;
        scheduleReload();
        return;
    case Workspace::SortOrderColumn:
    case Workspace::ParentColumn:
    case Workspace::ChildrenColumn:
    case Workspace::IsExpandedColumn:
    case Workspace::OwnerIdColumn:
    case Workspace::OwnerTypeColumn:
        scheduleReload();
        return;
    default:
        return;
    }
}

QModelIndex SidebarModel::index(int row, int column, const QModelIndex &parent) const
{
    if (column != 0 || row < 0)
        return QModelIndex();
    const Node *parentNode = nodeAt(parent);
    if (row >= static_cast<int>(parentNode->children.size()))
        return QModelIndex();
    return createIndex(row, 0, parentNode->children[static_cast<size_t>(row)].get());
}

// For a section row the parent is the root, which indexOf() turns into the invalid index that Qt
// expects for a top-level row.
QModelIndex SidebarModel::parent(const QModelIndex &child) const
{
    if (!child.isValid())
        return QModelIndex();
    return indexOf(nodeAt(child)->parent);
}

int SidebarModel::rowCount(const QModelIndex &parent) const
{
    // Qt's convention for tree models: only indexes in the first column have children.
    if (parent.isValid() && parent.column() != 0)
        return 0;
    return static_cast<int>(nodeAt(parent)->children.size());
}

int SidebarModel::columnCount(const QModelIndex &) const
{
    return 1;
}

QVariant SidebarModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid())
        return QVariant();
    const Node *node = nodeAt(index);
    switch (role) {
    case Qt::DisplayRole:
        return node->title;
    case Qt::EditRole:
        // An editor starts from the stored name, while the display role shows the text made by
        // WorkspaceRow::displayName(). The two can differ.
        return node->workspace ? node->workspace->name() : node->title;
    case Qt::ToolTipRole:
        return QVariant();
    case RowKindRole:
        return QVariant::fromValue(node->kind);
    case SectionRole:
        return static_cast<int>(node->section);
    case SelectionRole:
        return node->selection ? QVariant::fromValue(*node->selection) : QVariant();
    case IdentityRole:
        return node->key;
    case IconRole:
        return node->icon;
    case IconColorNameRole:
        return node->colorName;
    case TintRole: {
        // The colour is resolved at each read against the application's current palette, so no
        // resolved colour is kept in the node. Rows without a tint use the placeholder text
        // colour.
        const QPalette palette = QGuiApplication::palette();
        if (!node->tint)
            return palette.color(QPalette::PlaceholderText);
        return node->tint->resolve(colorSchemeOf(palette), palette.color(QPalette::Highlight));
    }
    case BadgeRole:
        // The Tasks row does not use its own badge field. It reads the kept total, which lets the
        // number change without a rebuild; zero or a total not yet known shows no badge.
        if (node == m_tasksNode)
            return m_openTaskTotal.value_or(0) >= 1 ? QVariant(*m_openTaskTotal) : QVariant();
        return node->badge ? QVariant(*node->badge) : QVariant();
    case RoleBadgeRole:
        return node->roleBadge ? QVariant(*node->roleBadge) : QVariant();
    case DocumentCountRole:
        return node->documentCount;
    case IsExpandedRole:
        return node->expanded;
    case WorkspaceIdRole:
        return node->workspace ? QVariant(node->workspace->id()) : QVariant();
    case DocumentIdRole:
        return node->document ? QVariant(node->document->id()) : QVariant();
    case OrganizationIdRole:
        return node->organization ? QVariant(node->organization->id()) : QVariant();
    case CanCreateInTeamRole:
        return node->canCreate;
    default:
        return QVariant();
    }
}

Qt::ItemFlags SidebarModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    const Node *node = nodeAt(index);
    Qt::ItemFlags result = Qt::ItemIsEnabled;
    // Whether a row can be selected follows from its having a selection value, so a new kind of
    // row becomes selectable once buildTree() gives it one.
    if (node->selection)
        result |= Qt::ItemIsSelectable;
    switch (node->kind) {
    case RowKind::Workspace:
        result |= Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled | Qt::ItemIsEditable;
        break;
    case RowKind::SharedDocument:
        result |= Qt::ItemIsDragEnabled;
        break;
    case RowKind::Team:
        result |= Qt::ItemIsDropEnabled;
        break;
    case RowKind::LibraryEntry:
        if (node->selection && node->selection->kind() == SidebarItemType::Kind::AllDocuments)
            result |= Qt::ItemIsDropEnabled;
        break;
    case RowKind::Section:
        // Root workspaces are reordered by dropping between them.
        if (node->section == Section::Workspaces)
            result |= Qt::ItemIsDropEnabled;
        break;
    default:
        break;
    }
    return result;
}

QStringList SidebarModel::mimeTypes() const
{
    return {u"text/plain"_s};
}

// Rows that are neither a workspace nor a shared document are left out of the drag. If nothing
// remains the result is null, and Qt's views then start no drag. A single item is packed by itself
// and several as a list; the caller owns the returned object.
QMimeData *SidebarModel::mimeData(const QModelIndexList &indexes) const
{
    SidebarDragItems items;
    for (const QModelIndex &index : indexes) {
        const Node *node = nodeAt(index);
        if (node->kind == RowKind::Workspace && node->workspace)
            items.append(SidebarDragItem(SidebarDragItem::ItemType::Workspace, node->workspace->id()));
        else if (node->kind == RowKind::SharedDocument && node->document)
            items.append(SidebarDragItem(SidebarDragItem::ItemType::Document, node->document->id()));
    }
    if (items.isEmpty())
        return nullptr;
    return items.size() == 1 ? createDragMimeData(items.first()) : createDragMimeData(items);
}

Qt::DropActions SidebarModel::supportedDragActions() const
{
    return Qt::MoveAction | Qt::CopyAction;
}

Qt::DropActions SidebarModel::supportedDropActions() const
{
    return Qt::MoveAction | Qt::CopyAction;
}

} // namespace tolvu::sidebar
