// The sidebar's sections and rows as an item model: Library, Workspaces (a tree), Invitations,
// Shared with Me and Teams. It owns no data: it reads the stores and services. A change of what its
// rows are made of rebuilds it once per event-loop turn; a change of one row's data updates that row.
#pragma once

#include <core/onceperturn.h>
#include <model/authmanagerinterface.h>
#include <model/documentstore.h>
#include <model/modelobject.h>
#include <model/organizationserviceinterface.h>
#include <model/roles.h>
#include <model/sharingserviceinterface.h>
#include <sidebar/sidebaritem.h>
#include <sidebar/workspacerow.h>

#include <QAbstractItemModel>
#include <QHash>
#include <QList>
#include <QMetaObject>
#include <QPointer>
#include <QSet>
#include <QUuid>
#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tolvu::model {
class AccessGrant;
class Document;
class DocumentStore;
class ModelContext;
class ModelObject;
class Organization;
class Workspace;
} // namespace tolvu::model
namespace tolvu::lifecycle {
class DocumentManager;
class OpenTaskCounts;
} // namespace tolvu::lifecycle

namespace tolvu::sidebar {

class SidebarPreferences;

class SidebarModel final : public QAbstractItemModel
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SidebarModel)

public:
    enum class Section { Library, Workspaces, Invitations, SharedWithMe, Teams };
    enum class RowKind { Section, LibraryEntry, Workspace, NewWorkspaceButton, Invitation, SharedWorkspace,
                         SharedDocument, Team };
    Q_ENUM(RowKind)

    enum Role {
        RowKindRole = Qt::UserRole + 1,
        SectionRole,
        // QVariant of SidebarItemType; invalid for rows that select nothing.
        SelectionRole,
        // Stable identity of the row within its parent.
        IdentityRole,
        // Symbol name or emoji text of the row's icon.
        IconRole,
        // Colour name of a workspace icon ("systemBlue", hex...).
        IconColorNameRole,
        // Resolved QColor of a library or shared-document symbol.
        TintRole,
        // Library count badge (int); invalid when none.
        BadgeRole,
        // Access role text of a shared row; invalid when no grant is found.
        RoleBadgeRole,
        DocumentCountRole,
        IsExpandedRole,
        WorkspaceIdRole,
        DocumentIdRole,
        OrganizationIdRole,
        // Team rows: whether the user's role lets them create a workspace in the team.
        CanCreateInTeamRole,
    };

    // documentManager and preferences are required; without a store the model lists no documents and no
    // workspaces.
    SidebarModel(lifecycle::DocumentManager *documentManager, model::DocumentStore *documentStore,
                 SidebarPreferences *preferences, QObject *parent = nullptr);
    ~SidebarModel() override;

    // Neighbours set by the owner, who guarantees their lifetime. Each setter rebuilds; their lists have
    // no change signal, so the owner calls reload() when the sign-in state, the pending invitations or
    // the teams change.
    void setAuthManager(model::AuthManagerInterface *authManager);
    void setSharingService(model::SharingServiceInterface *sharingService);
    void setOrganizationService(model::OrganizationServiceInterface *orgService);
    model::AuthManagerInterface *authManager() const { return m_authManager; }
    model::SharingServiceInterface *sharingService() const { return m_sharingService; }
    model::OrganizationServiceInterface *organizationService() const { return m_orgService; }
    // Where the Tasks badge reads each document's open cards (the task reconciler's, which its index
    // pass fills; while that pass is awaited, the documents it will count are not parsed here); null:
    // counts of the model's own, parsed once per content write.
    void setOpenTaskCounts(lifecycle::OpenTaskCounts *counts);
    // Documents a turn of counting looks at, known counts included (8,192).
    void setCountPart(qsizetype documents) { m_countPart = std::max<qsizetype>(documents, 1); }
    lifecycle::DocumentManager *documentManager() const { return m_documentManager; }
    model::DocumentStore *documentStore() const { return m_documentStore; }
    SidebarPreferences *preferences() const { return m_preferences; }

    bool isAuthenticated() const;

    // Shown sections, top to bottom.
    QList<Section> visibleSections() const;
    static QString sectionTitle(Section section);
    // The Library entries shown now, in order (Tasks carries its badge).
    QList<SidebarItem> libraryItems() const;
    // Unchecked task cards over the store's documents, counted now where the count is not complete
    // yet. The Tasks badge shows the kept total: it is counted when the store's documents change,
    // from the counts kept (a few documents parsed per turn of the event loop while some are not
    // known, unless an index pass that counts them is awaited), and a content write counts its
    // document again on the store's turn.
    int openTaskCount();

    // Role text of the strongest grant on the resource of that kind: "Viewer" ... "Admin"; none without grant.
    static std::optional<QString> roleBadgeText(const QList<model::AccessGrant *> &grants, const QUuid &resourceId,
                                                model::ResourceType kind);

    // How far the signed-in user may change a workspace: by its owner, else by the strongest of the
    // user's grants (to the user or a team of the user's) on it or a workspace above it.
    WorkspaceRow::Access workspaceAccess(const model::Workspace *workspace) const;
    // The top-level workspaces of the Workspaces section: the store's, less those shared with the user,
    // which the Shared with Me section lists.
    QList<model::Workspace *> ownRootWorkspaces() const;

    // The workspace whose name is to be edited as soon as its row is shown. A workspace stops being
    // the newly created one when its name is committed or cancelled, another takes its place or the
    // model goes: its name is then settled (DocumentManager::workspaceNamed).
    std::optional<QUuid> newlyCreatedWorkspaceId() const { return m_newlyCreatedWorkspaceId; }
    void setNewlyCreatedWorkspaceId(const std::optional<QUuid> &id);

    // A top-level workspace after the existing ones; null when the manager made none. Not selected.
    model::Workspace *createWorkspace();
    // Reorders DocumentStore::rootWorkspaces with the list-move rule and renumbers them all from 0.
    void moveRootWorkspaces(const QList<int> &sources, int destination);

    // Rename of a workspace row; each clears the newly-created marker when it names this workspace.
    void commitRename(const QModelIndex &index, const QString &newName);
    void cancelRename(const QModelIndex &index);
    // Opening or closing a workspace group (saved and announced).
    void setExpanded(const QModelIndex &index, bool expanded);

    RowKind rowKind(const QModelIndex &index) const;
    std::optional<SidebarItemType> selectionAt(const QModelIndex &index) const;
    model::Workspace *workspaceAt(const QModelIndex &index) const;
    model::Document *documentAt(const QModelIndex &index) const;
    model::Organization *organizationAt(const QModelIndex &index) const;
    std::optional<model::PendingInvitation> invitationAt(const QModelIndex &index) const;
    QModelIndex indexForSelection(const SidebarItemType &selection) const;
    QModelIndex indexForWorkspace(const QUuid &workspaceId) const;
    QModelIndex sectionIndex(Section section) const;

    // Rebuilds now: rows that kept their place only change data; any other change resets the model.
    // Changes of the stores rebuild on their own, once per event-loop turn.
    void reload();

    // QAbstractItemModel
    QModelIndex index(int row, int column, const QModelIndex &parent = {}) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    QStringList mimeTypes() const override;
    QMimeData *mimeData(const QModelIndexList &indexes) const override;
    Qt::DropActions supportedDragActions() const override;
    Qt::DropActions supportedDropActions() const override;

signals:
    void newlyCreatedWorkspaceIdChanged(const std::optional<QUuid> &id);
    // After every rebuild, whether it reset the model or not.
    void reloaded();

private:
    struct Node;

    std::unique_ptr<Node> buildTree() const;
    void addWorkspaceNode(Node *parent, model::Workspace *workspace, QList<const model::Workspace *> &path) const;
    Node *nodeAt(const QModelIndex &index) const;
    QModelIndex indexOf(const Node *node) const;
    QModelIndex findIndex(const std::function<bool(const Node &)> &match) const;
    void scheduleReload();
    void reloadIfPending();
    void followModelContext();
    // The store's lists and context; empty and none without a store.
    QList<model::Document *> storeDocuments() const;
    model::ModelContext *storeContext() const;
    void documentsChanged();
    void listDocuments();
    void indexNodes();
    void updateRow(const Node *node);
    void storeChanged(const model::StoreChange &change);
    void documentWritten(model::Document *document, int column);
    // Takes the document's open cards again into the total, when it was counted.
    void recountDocument(const model::Document *document);
    // Starts counting the open tasks of every listed document afresh.
    void recountOpenTasks();
    // The counts follow the documents that left the store's list and those that came into it.
    void followListChange(const model::DocumentStore::ListChange &change);
    // Counts the documents not counted yet: known counts at once, at most `parses` documents
    // parsed (all when negative); the rest on the next turn. The Tasks row follows a new total.
    void continueCounting(int parses);
    void setOpenTaskTotal(std::optional<int> total);
    void workspaceWritten(model::Workspace *workspace, int column);

    // Clears the marker when it names the workspace; whether it did. Its name is not settled here.
    bool takeMarker(const QUuid &workspaceId);

    lifecycle::DocumentManager *m_documentManager;
    QPointer<QObject> m_documentManagerAlive; // the same object, for the destructor
    QPointer<model::DocumentStore> m_documentStore;
    SidebarPreferences *m_preferences;
    model::AuthManagerInterface *m_authManager = nullptr;
    model::SharingServiceInterface *m_sharingService = nullptr;
    model::OrganizationServiceInterface *m_orgService = nullptr;
    lifecycle::OpenTaskCounts *m_ownTaskCounts;
    lifecycle::OpenTaskCounts *m_taskCounts;
    QMetaObject::Connection m_countsRecorded;
    QMetaObject::Connection m_countRecorded;
    std::optional<QUuid> m_newlyCreatedWorkspaceId;
    std::unique_ptr<Node> m_root;
    bool m_reloading = false;
    bool m_reloadAgain = false;
    bool m_reloadPending = false;
    core::OncePerTurn m_reload{this, [this] { reloadIfPending(); }};

    // The store's documents with the id of their workspace (null for none), and how many of them each
    // workspace id holds; valid while m_documentsListed.
    bool m_documentsListed = false;
    QHash<const model::Document *, QUuid> m_listedDocuments;
    QHash<QUuid, int> m_documentCounts;
    // The Tasks badge: the total shown (none until every listed document is counted), each counted
    // document's part of it, and the listed documents not counted yet.
    std::optional<int> m_openTaskTotal;
    bool m_recountPending = false;
    int m_countedTotal = 0;
    QHash<const model::Document *, int> m_openTasks;
    QList<tolvu::model::ModelPointer<model::Document>> m_uncounted;
    qsizetype m_uncountedNext = 0; // the first of m_uncounted not looked at yet
    core::OncePerTurn m_countStep{this, [this] { continueCounting(kParsesPerTurn); }};
    static constexpr int kParsesPerTurn = 64;
    qsizetype m_countPart = 8192;

    // Rows by what they show, rebuilt with the tree.
    QHash<const model::Workspace *, QList<Node *>> m_workspaceNodes;
    QHash<QUuid, QList<Node *>> m_workspaceNodesById;
    QHash<const model::Document *, Node *> m_documentNodes;
    Node *m_tasksNode = nullptr;
};

} // namespace tolvu::sidebar
