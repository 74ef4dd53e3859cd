// Drops of documents and workspaces on "All Documents", a workspace row or a team row: owner
// checks, the confirmations and the moves through the document manager.
#pragma once

#include <lifecycle/documentmanager.h>
#include <model/documentstore.h>
#include <sidebar/ownershiprules.h>
#include <sidebar/sidebardragpayload.h>
#include <sidebar/sidebaritem.h>

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUuid>
#include <functional>
#include <optional>

class QWidget;

namespace tolvu::model {
class AuthManagerInterface;
class Document;
class Workspace;
} // namespace tolvu::model

namespace tolvu::sidebar {

// Where a drop landed.
struct SidebarDropTarget
{
    enum class Kind { AllDocuments, Workspace, Team };
    Kind kind = Kind::AllDocuments;
    QUuid id; // the workspace's or the team's id; null for All Documents

    static SidebarDropTarget allDocuments() { return {}; }
    static SidebarDropTarget workspace(const QUuid &workspaceId) { return {Kind::Workspace, workspaceId}; }
    static SidebarDropTarget team(const QUuid &teamId) { return {Kind::Team, teamId}; }
    // The target of a row's selection value: All Documents, a workspace or a team; none for others.
    static std::optional<SidebarDropTarget> forSidebarItem(const SidebarItemType &item);

    friend bool operator==(const SidebarDropTarget &a, const SidebarDropTarget &b)
    {
        return a.kind == b.kind && a.id == b.id;
    }
};

// The texts of one alert. A confirmation has both buttons; a notice has only `confirmButton` ("OK").
struct DropAlert
{
    enum class Kind { AccessWillChange, TransferOwnership, MoveDocumentsToTeam, MoveWorkspacesToTeam,
                      PermissionDenied };
    Kind kind = Kind::PermissionDenied;
    QString title;
    QString message;
    QString confirmButton;
    QString cancelButton; // empty for a notice

    static DropAlert accessWillChange();
    static DropAlert transferOwnership();
    static DropAlert moveDocumentsToTeam(qsizetype count, const QString &teamName);
    static DropAlert moveWorkspacesToTeam(qsizetype count, const QString &teamName);
    // Names the team when known; without one the sentence ends after "action".
    static DropAlert permissionDenied(const std::optional<QString> &teamName);
};

// Shows the alerts. Tests answer at once; the application shows message boxes.
class DropAlertPresenter
{
public:
    virtual ~DropAlertPresenter() = default;
    // Asks; `answer` runs exactly once, true for the confirm button. It may run before this returns.
    virtual void confirm(const DropAlert &alert, std::function<void(bool)> answer) = 0;
    virtual void inform(const DropAlert &alert) = 0;
};

// Window-modal message boxes over `window`; returns at once and answers when a button is pressed.
class MessageBoxDropAlertPresenter final : public QObject, public DropAlertPresenter
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MessageBoxDropAlertPresenter)

public:
    explicit MessageBoxDropAlertPresenter(QWidget *window, QObject *parent = nullptr);
    void confirm(const DropAlert &alert, std::function<void(bool)> answer) override;
    void inform(const DropAlert &alert) override;

private:
    QPointer<QWidget> m_window;
};

// One per main window. The neighbours are owned elsewhere and outlive the handler.
class SidebarDropHandler final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SidebarDropHandler)

public:
    SidebarDropHandler(lifecycle::DocumentManager *documentManager, model::DocumentStore *documentStore,
                       model::AuthManagerInterface *authManager, DropAlertPresenter *presenter,
                       QObject *parent = nullptr);
    ~SidebarDropHandler() override;

    // True when the drop was accepted: something was moved or a confirmation was raised. Items
    // whose ids name nothing shown are skipped; when an item would change owner and the user may
    // not change it, "Permission Denied" is shown and nothing at all is moved.
    bool handleDrop(const SidebarDropTarget &target, const SidebarDragItems &items);

    // Confirmations raised by drops and not answered yet (shown one at a time, in order).
    qsizetype pendingConfirmationCount() const { return m_queue.size(); }

    // Gives the workspace's documents, then each sub-workspace and its contents, depth first, the
    // owner; every item is marked dirty and saved on its own. A repeated workspace is visited once.
    void reassignOwnership(model::Workspace *workspace, const ItemOwner &owner);

signals:
    // After the moves of a drop or of a confirmation ran (the store has been refreshed).
    void itemsMoved();

private:
    struct Confirmation
    {
        DropAlert alert;
        std::function<void()> onConfirm;
    };

    bool dropOnAllDocuments(const SidebarDragItems &items);
    bool dropOnWorkspace(const QUuid &targetId, const SidebarDragItems &items);
    bool dropOnTeam(const QUuid &teamId, const SidebarDragItems &items);

    OwnershipRules rules() const;
    std::optional<QString> currentUserId() const;
    std::optional<QString> teamName(const QUuid &teamId) const;
    void denyFor(const ItemOwner &owner);
    void refreshStore();

    void performDocumentMove(model::Document *document, model::Workspace *target);
    void transferOwnership(model::Workspace *dragged, model::Workspace *target);
    void moveDocumentsToTeam(const QList<QUuid> &documentIds, const QUuid &teamId);
    void moveWorkspacesToTeam(const QList<QUuid> &workspaceIds, const QUuid &teamId);

    void enqueue(const DropAlert &alert, std::function<void()> onConfirm);
    void showNext();

    QPointer<lifecycle::DocumentManager> m_manager;
    QPointer<model::DocumentStore> m_store;
    model::AuthManagerInterface *m_auth = nullptr;
    DropAlertPresenter *m_presenter = nullptr;
    QList<Confirmation> m_queue;
    bool m_asking = false;
};

} // namespace tolvu::sidebar
