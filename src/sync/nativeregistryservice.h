// The client of the signed-in person's registry room: one WebSocket to the collaboration server,
// with ping, reconnect with back-off and the gate through which every outgoing message leaves.
#pragma once

#include "nativeregistryconnectionstatus.h"
#include "registryoutbox.h"
#include "registryrecords.h"

#include <core/result.h>
#include <core/scheduler.h>
#include <lifecycle/documentmanager.h>
#include <net/websocketconnection.h>
#include <model/documentstore.h>
#include <model/modelcontext.h>
#include <model/nativeregistryserviceinterface.h>
#include <model/synccoordinatorinterface.h>
#include <model/taskstore.h>

#include <QDateTime>
#include <QHash>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QUrl>
#include <functional>
#include <optional>

namespace tolvu::model {
class Workspace;
}

namespace tolvu::account {
class TokenSource;
}

namespace tolvu::sync {

// "ws(s)://<host>/parties/registry/registry-<user id>?token=<token>", user id and token percent-encoded.
// None when the host is empty or not a bare host name.
std::optional<QUrl> registryRoomUrl(const QString &host, const QString &userId, const QString &token);

class NativeRegistryService final : public QObject, public model::NativeRegistryServiceInterface
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(NativeRegistryService)

public:
    static constexpr int maxReconnectAttempts = 5;
    static constexpr double baseReconnectDelay = 2.0; // seconds, doubled per attempt
    static constexpr qint64 pingIntervalMs = 25'000;
    static constexpr qint64 handshakeTimeoutMs = 30'000;
    static constexpr qint64 silenceTimeoutMs = 60'000;  // after a ping with nothing received
    static constexpr qint64 giveUpRetryMs = 60'000;     // after the last reconnect failed
    static constexpr qint64 maxIncomingMessageBytes = qint64(256) * 1024 * 1024;

    // The token source (the authentication manager) gives a fresh token for every reconnect; it must
    // outlive the service. The host is the configured collaboration host, read once.
    explicit NativeRegistryService(account::TokenSource *tokenSource, QObject *parent = nullptr);
    ~NativeRegistryService() override;

    NativeRegistryConnectionStatus connectionStatus() const { return m_connectionStatus; }
    std::optional<QDateTime> lastSyncDate() const { return m_lastSyncDate; }
    void setLastSyncDate(const QDateTime &date);
    std::optional<QString> userId() const { return m_userId; }
    std::optional<QString> authToken() const { return m_authToken; }
    void setAuthToken(const std::optional<QString> &token) { m_authToken = token; }
    QString partykitHost() const { return m_partykitHost; }
    int reconnectAttempts() const;
    bool isReceivingFullState() const { return m_isReceivingFullState; }
    // Whether the last full state applied listed any status (none: the account has none yet).
    bool lastFullStateHeldStatuses() const { return m_fullStateHeldStatuses; }
    void setIsReceivingFullState(bool receiving) { m_isReceivingFullState = receiving; }

    model::ModelContext *modelContext() const { return m_modelContext; }
    void setModelContext(model::ModelContext *context);
    model::DocumentStore *documentStore() const { return m_documentStore; }
    void setDocumentStore(model::DocumentStore *store);
    model::TaskStore *taskStore() const { return m_taskStore; }
    void setTaskStore(model::TaskStore *store) { m_taskStore = store; }
    // Deletions from the server go through it, as the server's; without it they are not applied.
    lifecycle::DocumentManager *documentManager() const { return m_documentManager; }
    void setDocumentManager(lifecycle::DocumentManager *manager) { m_documentManager = manager; }
    std::function<void()> onFullStateSynced;
    // The changes not yet confirmed by the registry; owned by the service.
    RegistryOutbox *outbox() const { return m_outbox; }

    // A change of user ends a connection that is open, opening or waiting to reconnect.
    void setUserId(const std::optional<QString> &userId);
    // Opens the room with the stored user id and token; the outcome shows in connectionStatus. While
    // connected it asks for the full state again on the open socket.
    void connect();
    // Closes the socket with 1001 and cancels any pending reconnect; user id and token are kept.
    void disconnect();
    // Writes one message as one text frame, only to an open socket; otherwise logs and drops it.
    void send(const QJsonObject &message) override;

    // The changes of the store the registry learns about. Each is noted in the outbox for the
    // registry's user before it is sent, and sent again until the registry has it.
    // Every row a restore from a backup wrote, workspaces, documents, statuses, tasks, placements in
    // that order, as creates (rows the restore made) or updates; the outbox is written once.
    void sendRestoredRows(const model::RestoredRows &rows);
    void createDocument(model::Document *document) override;
    void updateDocument(model::Document *document) override;
    void deleteDocument(const QUuid &documentId) override;
    void createWorkspace(model::Workspace *workspace) override;
    void updateWorkspace(model::Workspace *workspace) override;
    void deleteWorkspace(const QUuid &workspaceId) override;
    void createTask(model::TolvuTask *task) override;
    void updateTask(model::TolvuTask *task) override;
    void createStatusDefinition(model::StatusDefinition *status) override;
    void updateStatusDefinition(model::StatusDefinition *status) override;
    void deleteStatusDefinition(const QUuid &statusId) override;
    void createTaskSchedule(model::TaskSchedule *schedule) override;
    void updateTaskSchedule(model::TaskSchedule *schedule) override;
    void deleteTaskSchedule(const QUuid &scheduleId) override;
    void updateDocumentView(const QUuid &documentId, model::DocumentViewFlag flag, bool value) override;
    // The workspace's changes are noted but not sent until released; released, its create goes once,
    // as the workspace then is. A deletion before that sends nothing. A document or workspace sent
    // meanwhile inside it releases it first.
    void holdWorkspaceCreate(const QUuid &workspaceId) override;
    void releaseWorkspaceCreate(const QUuid &workspaceId) override;
    // Logs and sends "getFullState".
    void requestFullState();

    // The network is reachable again: after the give-up, tries at once instead of at the next retry.
    void networkBecameReachable();

    // Messages above this size are refused by the socket (tests lower it).
    void setMaxIncomingMessageSize(qint64 bytes);

    // Inbound. Applies one decoded message through the handler of its type: a single change is followed
    // by one save and one refresh of the store it belongs to, a full state by one save and a refresh of
    // both. Nothing applied is sent back.
    void dispatchMessage(const ServerMessage &message);
    // The lists in order (workspaces stored, then linked), one save, then the date, the legacy status
    // migration, both refreshes, the re-send of pending changes and onFullStateSynced.
    void applyFullState(const ServerMessage &message);
    void deleteLocalDocument(const QString &id);
    // The workspace's child workspaces move to its parent; its documents are left without one.
    void deleteLocalWorkspace(const QString &id);
    void applyTaskCreated(const RegistryTask &record);
    void applyTaskUpdated(const RegistryTask &record);
    void applyTaskDeleted(const QString &id);
    void applyTaskScheduleDeleted(const QString &id);
    void applyStatusDefinitionDeleted(const QString &id);
    // The registry refused a change of ours: the row it names goes back to the stored record (the
    // pending change is dropped) and changeRefused tells the user.
    void applyRefusal(const ServerMessage &message);
    // The user is no longer in the team: the team's rows the user may no longer see leave the store,
    // and accessEnded names their documents.
    void teamAccessEnded(const QUuid &teamId, const QString &teamName);
    // Save, and on success refresh the document store or the task store.
    void saveContext(model::ModelContext &context);
    void saveTaskContext(model::ModelContext &context);

    // Merging one record into the context: no save, no refresh, no message. Fields that already hold
    // the record's value are not written. A row with an unsent local change keeps it (tasks and statuses
    // unless the record is newer); a row deleted locally and not yet sent stays deleted.
    void upsertWorkspace(const RegistryWorkspace &record, model::ModelContext &context);
    void upsertDocument(const RegistryDocument &record, model::ModelContext &context);
    // True only when a new task row was inserted.
    bool upsertTask(const RegistryTask &record, model::ModelContext &context);
    void upsertTaskSchedule(const RegistryTaskSchedule &record, model::ModelContext &context);
    void upsertStatusDefinition(const RegistryStatusDefinition &record, model::ModelContext &context);
    void applyDocumentView(const RegistryDocumentView &record, model::ModelContext &context);
    void applyWorkspaceView(const RegistryWorkspaceView &record, model::ModelContext &context);

signals:
    void connectionStatusChanged();
    void lastSyncDateChanged();
    // Every incoming message that decoded, in arrival order.
    void messageReceived(const tolvu::sync::ServerMessage &message);
    // A change of ours was refused and undone; the text is for the user.
    void changeRefused(const QString &text);
    // The signed-in user is no longer a member of the team (removed, left, or the team is gone).
    void teamMembershipEnded(const QUuid &teamId);
    // The signed-in user may no longer see these documents (access ended, or they were deleted): every
    // page of one leaves its room. Sent before their rows leave the store. notice is for the user;
    // empty when there is nothing to tell (the user's own document deleted on another device).
    void accessEnded(const QList<QUuid> &documentIds, const QString &notice);

private:
    void setConnectionStatus(const NativeRegistryConnectionStatus &status);
    void wireConnection();
    void attemptReconnect(bool afterGivingUp);
    void handleOpen();
    // A close, an error, a time-out or a failed token request of the current attempt.
    void handleClose();
    void scheduleReconnect();
    void handleFrame(const QByteArray &utf8);
    void handleMessage(const QByteArray &utf8);
    void tearDownSocket();
    bool attemptInProgress() const;
    // Whether the message was handed to an open socket.
    bool transmit(const QJsonObject &message);
    bool canTransmit() const;
    bool transmitBuilt(const std::function<QJsonObject()> &message);
    // Notes the change in the outbox, sends it and writes the sender's line.
    void sendChange(RegistryOutbox::Kind kind, const QUuid &id, RegistryOutbox::Change change,
                    const std::function<QJsonObject()> &message, const QString &logLine);
    // The registry's user: the connected one, before the first connect the signed-in one.
    void updateOutboxUser();
    // Releases the held workspaces among the workspace and its ancestors, parents first.
    void releaseHeldAncestors(const model::Workspace *workspace);
    QString withoutSecrets(QString text) const;

    // Inbound helpers (nativeregistryinbound.cpp).
    using MessageHandler = void (*)(NativeRegistryService &service, const ServerMessage &message);
    // One handler per message type.
    static const QHash<QString, MessageHandler> &messageHandlers();
    // Saves what the registry sent: the rows it writes are no changes of ours, so the outbox notes none.
    core::Status saveApplied(model::ModelContext &context);
    // Logs a failed save of a document change; refreshes the document store after a successful one.
    void reportDocumentSave(const core::Status &saved);
    // Without sortOrder when a workspace view of the same full state sets it.
    model::Workspace *storeWorkspace(const RegistryWorkspace &record, model::ModelContext &context,
                                     bool sortOrderFromView = false);
    // Links the stored workspace to the record's parent; a link that would close a cycle is refused, and
    // a parent among the skipped ids leaves the current link.
    void linkWorkspace(model::Workspace *workspace, const RegistryWorkspace &record, model::ModelContext &context,
                       const QSet<QString> &skippedWorkspaceIds);
    void upsertDocument(const RegistryDocument &record, model::ModelContext &context,
                        const QSet<QString> &skippedWorkspaceIds);
    // Access (registryaccess.cpp). Removes the rows, the tasks others wrote into those documents and
    // their pending changes, announcing accessEnded first; saves and refreshes unless the caller does.
    // With no rows left to remove, a notice is still announced.
    void endAccess(const QList<model::Document *> &documents, const QList<model::Workspace *> &workspaces,
                   const QString &notice, bool save);
    // Of the documents and workspaces given, those held from others (another user or a team) that the
    // signed-in user may no longer see.
    QList<model::Document *> unseenDocuments(const QList<model::Document *> &documents, model::ModelContext &context) const;
    QList<model::Workspace *> unseenWorkspaces(const QList<model::Workspace *> &workspaces,
                                               model::ModelContext &context) const;
    // A full state is the truth about access: rows held from others and the user's grants it does not
    // list go (not saved here).
    void reconcileAccess(const ServerMessage &message, model::ModelContext &context);
    // Drops the user's grants on the workspace and those inherited from it; answers the documents they
    // covered.
    QList<model::Document *> dropWorkspaceGrants(const QUuid &workspaceId, model::ModelContext &context);
    // Whether the store judges visibility for the registry's user (signed in, resolved, the same person).
    bool judgesAccess() const;
    // Another person's row or a team's, seen by the registry's user through a grant or a membership.
    bool isHeldFromOthers(const model::Document *document) const;
    bool isHeldFromOthers(const model::Workspace *workspace) const;
    // What the window says when rows held from others went (documents in the trash not counted).
    static QString accessNotice(const QList<model::Document *> &documents,
                                const QList<model::Workspace *> &workspaces = {});
    // A refusal that names a row without its record waits for the message after it: that row's
    // deletion means access ended (no refusal to tell of); anything else tells of the refusal.
    struct HeldRefusal
    {
        QString text;
        QString deletionType;
        QString id;
    };
    void resolveHeldRefusal(const ServerMessage &next);
    void releaseHeldRefusal();

    // Whether the row has an unsent local change, and whether that change is a deletion.
    enum class Pending { none, change, deletion };
    Pending pendingLocalChange(RegistryOutbox::Kind kind, const QUuid &id) const;

    NativeRegistryConnectionStatus m_connectionStatus = NativeRegistryConnectionStatus::disconnected();
    std::optional<QDateTime> m_lastSyncDate;
    std::optional<QString> m_userId;
    std::optional<QString> m_authToken;
    QString m_partykitHost;
    QPointer<model::ModelContext> m_modelContext;
    QPointer<model::DocumentStore> m_documentStore;
    QPointer<model::TaskStore> m_taskStore;
    QPointer<lifecycle::DocumentManager> m_documentManager;
    account::TokenSource *m_tokenSource = nullptr;
    RegistryOutbox *m_outbox = nullptr;
    net::WebSocketConnection *m_connection;
    bool m_gaveUp = false;
    bool m_isReceivingFullState = false;
    bool m_fullStateHeldStatuses = false;
    std::optional<HeldRefusal> m_heldRefusal;
};

} // namespace tolvu::sync
