// The one place where documents and workspaces are created, saved, trashed and deleted:
// every change saves the context, emits its signal and is announced to synchronisation.
#pragma once

#include <core/result.h>
#include <core/scheduler.h>
#include <model/modelcontext.h>
#include <model/modelobject.h>

#include <QFlags>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUuid>
#include <functional>
#include <optional>

namespace tolvu::model {
class AccessGrant;
class AuthManagerInterface;
class Document;
class Invitation;
class SharingServiceInterface;
class SyncCoordinatorInterface;
class Workspace;
} // namespace tolvu::model

namespace tolvu::lifecycle {

// What a document save does besides storing the context.
enum class SaveOption {
    StoreOnly = 0x0,
    MarkDirty = 0x1,           // stamps updatedAt and sets isDirty; never clears isDirty
    Notify = 0x2,              // announces the saved document to its observers and to synchronisation
    Edit = MarkDirty | Notify, // a change made by the user
    OnWriter = 0x4,            // the context may hand the rows to its writer (ModelContext::saveOnWriter)
};
Q_DECLARE_FLAGS(SaveOptions, SaveOption)
Q_DECLARE_OPERATORS_FOR_FLAGS(SaveOptions)

// Whether a new workspace's name is given with it, or typed by the user right after: then the registry
// hears of the workspace once, when workspaceNamed says the name is settled.
enum class WorkspaceNaming { given, follows };

// Who made a change. A change from the server is one the registry already holds: nothing is marked
// dirty, sent back, logged or signalled, and the caller reports the save's outcome.
enum class ChangeOrigin { local, server };

class DocumentManager final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DocumentManager)

public:
    // While the context's last save failed, the context is saved again after this delay until it works.
    static constexpr qint64 saveRetryDelayMs = 5000;

    explicit DocumentManager(QObject *parent = nullptr);
    ~DocumentManager() override;

    // The shared context; a write signals only when the context changes.
    model::ModelContext *modelContext() const { return m_modelContext; }
    void setModelContext(model::ModelContext *context);

    // Neighbours set by the shell, which guarantees their lifetime; unset means nothing is announced.
    model::SyncCoordinatorInterface *syncCoordinator() const { return m_syncCoordinator; }
    void setSyncCoordinator(model::SyncCoordinatorInterface *coordinator);
    model::SharingServiceInterface *sharingService() const { return m_sharingService; }
    void setSharingService(model::SharingServiceInterface *service) { m_sharingService = service; }
    model::AuthManagerInterface *authManager() const { return m_authManager; }
    void setAuthManager(model::AuthManagerInterface *authManager);

    // Kept for observers; no operation of the manager changes it.
    qint64 refreshTrigger() const { return m_refreshTrigger; }

    // Documents. organizationId: the team that is to own the new document; without one, a document made
    // in a team's workspace is that team's.
    model::Document *createDocument(const QString &title, model::Workspace *workspace = nullptr,
                                    const std::optional<QUuid> &organizationId = std::nullopt);
    // A notifying save that fails is announced once a later save of the context has stored it.
    core::Status saveDocument(model::Document *document, SaveOptions options);
    void save();
    // Waits until the store holds what a save handed to the context's writer; its failure is logged
    // and stands as the save error.
    void finishHandedSave();

    // Trash. Each operation that changed the trash in memory emits documentManagerDidRefresh.
    void moveToTrash(model::Document *document);
    // The documents go to the trash together: one save, then each is announced as one trashed alone.
    // When the save fails, every document is put back as it was.
    void moveToTrash(const QList<model::Document *> &documents);
    void restoreFromTrash(model::Document *document);
    void permanentlyDelete(model::Document *document);
    core::Status permanentlyDelete(model::Document *document, ChangeOrigin origin);
    // The documents are deleted together, with one save.
    void permanentlyDelete(const QList<model::Document *> &documents);
    void emptyTrash();
    // Deletes documents trashed more than 30 calendar days ago; given `deletable`, only those it accepts.
    void cleanupExpiredTrash(const std::function<bool(const model::Document *)> &deletable = {});
    // Documents or workspaces changed in the context outside the manager (a restored backup):
    // emits documentManagerDidRefresh so that the lists follow. replacedContent: the documents whose
    // stored content changed; documentContentReplaced announces them first, so that their open
    // editors show the new content before they save again.
    void announceRefresh(const QList<QUuid> &replacedContent = {});

    model::Document *documentWithId(const QString &id) const;

    // Workspaces.
    model::Workspace *createWorkspace(const QString &name, const QString &icon, const QString &color,
                                      model::Workspace *parent = nullptr,
                                      const std::optional<QUuid> &organizationId = std::nullopt,
                                      WorkspaceNaming naming = WorkspaceNaming::given);
    // The name of a workspace made with WorkspaceNaming::follows is settled (typed, or given up): the
    // registry gets the workspace as it now is.
    void workspaceNamed(const QUuid &workspaceId);
    void saveWorkspace(model::Workspace *workspace);
    // Direct children move up to the deleted workspace's parent; its documents leave every workspace.
    void deleteWorkspace(model::Workspace *workspace);
    core::Status deleteWorkspace(model::Workspace *workspace, ChangeOrigin origin);
    model::Workspace *workspaceWithId(const QString &id) const;

    // workspace none takes the document out of every workspace. Shared workspaces hear the
    // removal before the addition, whatever the save did.
    void moveDocument(model::Document *document, model::Workspace *workspace);

    QList<model::AccessGrant *> accessGrantsForResource(const QUuid &resourceId) const;
    void removeAccessGrant(const QUuid &id);
    model::Invitation *invitationWithId(const QUuid &id) const;

signals:
    void modelContextChanged();
    void syncCoordinatorChanged();
    void authManagerChanged();
    // A notifying save, or a move to the trash, stored the document.
    void documentDidSave();
    // saveWorkspace stored the workspace; creating one does not emit.
    void workspaceDidChange();
    // The trash changed in memory, whether or not the save that followed worked.
    void documentManagerDidRefresh();
    // The stored content of these documents changed outside their editors.
    void documentContentReplaced(const QList<QUuid> &documentIds);

private:
    void followSaveError();
    void retryFailedSave();
    void announceSaved(model::Document *document);
    void announceStoredDocuments();
    // Tells the registry, through the coordinator, of documents deleted for good.
    void announceDeletions(const QList<QUuid> &documentIds);

    QPointer<model::ModelContext> m_modelContext;
    model::SyncCoordinatorInterface *m_syncCoordinator = nullptr;
    model::SharingServiceInterface *m_sharingService = nullptr;
    model::AuthManagerInterface *m_authManager = nullptr;
    qint64 m_refreshTrigger = 0;
    core::Timer m_saveRetry{this};
    // Documents whose notifying save failed: announced once they are stored.
    QList<tolvu::model::ModelPointer<model::Document>> m_unannounced;
    // Documents deleted for good whose save failed: announced once a later save has stored it.
    QList<QUuid> m_unannouncedDeletions;
};

} // namespace tolvu::lifecycle
