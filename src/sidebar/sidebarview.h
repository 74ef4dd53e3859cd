// The sidebar column of the main window: Library, Workspaces, Invitations, Shared with Me and Teams
// in one selectable list, with the footer strip below it.
#pragma once

#include <model/authmanagerinterface.h>
#include <model/organizationserviceinterface.h>
#include <model/sharingserviceinterface.h>
#include <sidebar/sidebardragpayload.h>
#include <sidebar/sidebardrophandler.h>
#include <sidebar/sidebaritem.h>

#include <QPersistentModelIndex>
#include <QUuid>
#include <QWidget>
#include <optional>

class QAction;
class QMenu;
class QToolButton;
class QTreeView;

namespace tolvu::model {
class DocumentStore;
class SyncCoordinatorInterface;
class Workspace;
} // namespace tolvu::model
namespace tolvu::lifecycle {
class DocumentManager;
class OpenTaskCounts;
} // namespace tolvu::lifecycle

namespace tolvu::sidebar {

class SidebarModel;
class SidebarPreferences;
class SyncStatusPopover;

namespace detail {
class SidebarTree;
class SidebarRowDelegate;
} // namespace detail

class SidebarView final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SidebarView)

public:
    // preferences null: preferences on the process-wide settings, owned by the view.
    SidebarView(lifecycle::DocumentManager *documentManager, model::DocumentStore *documentStore,
                SidebarPreferences *preferences = nullptr, QWidget *parent = nullptr);
    ~SidebarView() override;

    // Neighbours the owner guarantees alive; null hides what needs them. They announce nothing, so
    // the owner calls reload() when the sign-in state, the invitations or the teams change.
    void setAuthManager(model::AuthManagerInterface *authManager);
    void setSharingService(model::SharingServiceInterface *sharingService);
    void setOrganizationService(model::OrganizationServiceInterface *orgService);
    // What the footer's sync status reads; null shows "Disconnected" while signed in.
    void setSyncCoordinator(model::SyncCoordinatorInterface *coordinator);
    // Opens the sync status under the footer's cloud button (what the button does).
    SyncStatusPopover *showSyncStatus();
    SyncStatusPopover *syncStatusPopover() const { return m_syncStatusPopover; }
    // The counts the Tasks badge reads (SidebarModel::setOpenTaskCounts).
    void setOpenTaskCounts(lifecycle::OpenTaskCounts *counts);
    // Whether the footer's settings button opens anything; it is off while no settings window exists.
    void setSettingsAvailable(bool available);
    bool isSettingsAvailable() const;

    SidebarModel *model() const { return m_model; }
    QTreeView *treeView() const;

    std::optional<SidebarItemType> selection() const { return m_selection; }
    // "plus", "New Workspace": for the window toolbar.
    QAction *newWorkspaceAction() const { return m_newWorkspaceAction; }

    // The row menu of a workspace, as the context menu and the hover button show it (for tests too).
    QMenu *menuForWorkspace(model::Workspace *workspace, QWidget *parent);
    // Whether the row has a menu at all: a viewer or commenter gets none, so no hover button either.
    bool offersMenu(model::Workspace *workspace) const;
    bool isRenaming(const QUuid &workspaceId) const;
    // The rename field of the workspace, while it is open.
    QWidget *renameEditor(const QUuid &workspaceId) const;
    // The workspace's icon picker in a popover beside the row's rectangle (what clicking its icon does).
    void showIconPicker(model::Workspace *workspace, const QRect &anchor);

public slots:
    // Does not emit selectionChanged; hiding an entry never changes the selection.
    void setSelection(const std::optional<tolvu::sidebar::SidebarItemType> &selection);
    // A top-level workspace whose name opens for editing; it is not selected.
    void createWorkspace();
    void startRename(const QUuid &workspaceId);
    // The "plus" of a team row (shown to roles that may create there).
    void createWorkspaceInTeam(const QUuid &teamId, const QString &name);
    void reload();

signals:
    void selectionChanged(const std::optional<tolvu::sidebar::SidebarItemType> &selection);
    // Records dropped on All Documents, a workspace row or a team row: connect to
    // SidebarDropHandler::handleDrop.
    void dropRequested(const tolvu::sidebar::SidebarDropTarget &target, const tolvu::sidebar::SidebarDragItems &items);
    // "tasks", "planner" (double click), "settings", "community" (footer).
    void openWindowRequested(const QString &windowId);
    // "Share..." of a workspace row; the item is disabled while nothing is connected here.
    void shareRequested(const QUuid &workspaceId, const QString &title);

private:
    friend class detail::SidebarTree;
    friend class detail::SidebarRowDelegate;

    void afterReload();
    void restoreExpansion(const QModelIndex &parent);
    void restoreSelection();
    void attachInvitationRows();
    void followMarker();
    void onCurrentChanged(const QModelIndex &current);
    void onClicked(const QModelIndex &index);
    void onDoubleClicked(const QModelIndex &index);
    void showContextMenu(const QPoint &position);
    void finishRename(bool commit);
    QWidget *buildFooter();

    lifecycle::DocumentManager *m_documentManager;
    model::DocumentStore *m_documentStore;
    SidebarPreferences *m_preferences;
    SidebarModel *m_model;
    detail::SidebarTree *m_tree;
    detail::SidebarRowDelegate *m_delegate;
    QAction *m_newWorkspaceAction;
    QToolButton *m_settingsButton = nullptr;
    QToolButton *m_syncStatusButton = nullptr;
    SyncStatusPopover *m_syncStatusPopover = nullptr;
    model::SyncCoordinatorInterface *m_syncCoordinator = nullptr;
    model::AuthManagerInterface *m_authManager = nullptr;
    model::SharingServiceInterface *m_sharingService = nullptr;
    model::OrganizationServiceInterface *m_orgService = nullptr;
    std::optional<SidebarItemType> m_selection;
    std::optional<QUuid> m_renamingId;
    QString m_renameText;
    QPersistentModelIndex m_renameIndex;
    QList<QUuid> m_collapsedTeams;
    bool m_restoring = false;
};

} // namespace tolvu::sidebar
