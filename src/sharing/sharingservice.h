// The client of one document's or workspace's access room at a time, and the sharing state the share
// sheet and the sidebar read: the grants and invitations of the joined resource.
#pragma once

#include "accessconnectionstatus.h"
#include "accessmessages.h"
#include "sharingerror.h"

#include <core/scheduler.h>
#include <lifecycle/documentmanager.h>
#include <model/documentstore.h>
#include <model/modelobject.h>
#include <model/roles.h>
#include <model/sharingserviceinterface.h>
#include <net/websocketconnection.h>

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QUuid>
#include <optional>

class QNetworkAccessManager;
class QNetworkRequest;

namespace tolvu::account {
class TokenSource;
}

namespace tolvu::model {
class AccessGrant;
class AuthManagerInterface;
class Invitation;
class ModelContext;
} // namespace tolvu::model

namespace tolvu::sharing {

class SharingService final : public QObject, public model::SharingServiceInterface
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SharingService)

public:
    static constexpr int maxReconnectAttempts = 3;
    static constexpr double reconnectDelay = 2.0; // seconds, times the attempt
    static constexpr qint64 pingIntervalMs = 25'000;
    static constexpr qint64 handshakeTimeoutMs = 5'000;
    static constexpr qint64 maxIncomingMessageBytes = qint64(16) * 1024 * 1024;

    // The manager gives the signed-in user; the token source (usually the same object) a fresh token
    // for every join. Both must outlive the service. The host is the configured collaboration host.
    SharingService(model::AuthManagerInterface *authManager, account::TokenSource *tokenSource,
                   QObject *parent = nullptr);
    ~SharingService() override;

    AccessConnectionStatus connectionStatus() const { return m_connectionStatus; }
    // The joined resource's rows; rows the store let go of are left out.
    QList<model::AccessGrant *> currentGrants() const;
    QList<model::Invitation *> currentInvitations() const;
    bool isLoading() const { return m_isLoading; }
    std::optional<QString> error() const { return m_error; }
    std::optional<QUuid> currentResourceId() const { return m_currentResourceId; }
    int reconnectAttempts() const;
    QString partykitHost() const { return m_partykitHost; }

    lifecycle::DocumentManager *documentManager() const { return m_documentManager; }
    void setDocumentManager(lifecycle::DocumentManager *manager);
    model::DocumentStore *documentStore() const { return m_documentStore; }
    void setDocumentStore(model::DocumentStore *store);

    // Joins the resource's room, leaving the current one first; returns before the join completes and
    // shows its outcome in connectionStatus. A join of the current connected room only logs.
    void connectToAccessRoom(const QUuid &resourceId) { join(resourceId, false); }
    // Leaves the room: closes the socket with 1001, empties the lists, cancels a scheduled reconnection.
    void disconnect();
    // One text frame, only while connected; otherwise logged and dropped.
    void send(const QJsonObject &message);

    // One received frame: strict decoding, then the handler of its kind.
    void handleMessage(const QString &text);
    // Frames above this size are dropped (tests lower it).
    void setMaxIncomingMessageSize(qint64 bytes);

    // The handlers. Each applies only records of the joined resource, upserts rows by id, and saves and
    // refreshes the document store once when it changed rows.
    void applyAccessList(const AccessServerMessage &message);
    void applyInvitationCreated(const ServerInvitation &record);
    void applyAccessGranted(const ServerAccessGrant &record);
    void applyAccessRevoked(const QString &grantId);
    void applyInvitationAccepted(const ServerAccessGrant &record);
    void applyInvitationDeclined(const QString &invitationId);

    // New rows from wire records, inserted nowhere. An id that is not UUID text gets a random one; an
    // unknown role becomes "viewer".
    static model::AccessGrant *makeAccessGrant(const ServerAccessGrant &record);
    static model::Invitation *makeInvitation(const ServerInvitation &record);

    // Records a confirmed invitation in the invitation index; done once the answer is logged.
    void recordInvitation(const ServerInvitation &record, std::function<void()> done = {});

    // The backend's "/api" address; read from the configured API host when the service is made.
    const QString &baseUrl() const { return m_baseUrl; }
    void setBaseUrl(const QString &baseUrl) { m_baseUrl = baseUrl; }

    // Whether the signed-in user may change the resource's sharing: its owner (or an owner or admin of
    // the team that owns it), or the holder of an admin grant on it.
    bool canShare(const QUuid &resourceId) const;
    // Whether someone is signed in: without a session no access room can be joined.
    bool isSignedIn() const;

    // Operations on a resource's room. Each callback answers once, later, on the main thread; not at
    // all once context is destroyed.
    // Joins the resource's room when it is not the current connected one and waits for its handshake.
    void createInvitation(const QUuid &resourceId, model::ResourceType type, const QString &email,
                          model::AccessRole role, QObject *context, SharingCallback done);
    // "setChildren" with every document of the workspace, into the current room.
    void sendChildren(const QUuid &workspaceId);
    void revokeAccess(const QUuid &grantId, QObject *context, SharingCallback done);
    // Withdraws an invitation of the current room, there and in the invitation index.
    void cancelInvitation(const QUuid &invitationId);

    // The invitations addressed to the signed-in user; empty for anyone but the user they were fetched for.
    QList<model::PendingInvitation> pendingInvitations() const override;
    void fetchPendingInvitations(std::function<void()> done = {});
    void acceptInvitation(const model::PendingInvitation &invitation, QObject *context, SharingCallback done);
    void declineInvitation(const model::PendingInvitation &invitation, QObject *context, SharingCallback done);
    // Forgets the fetched invitations (sign-out).
    void clearPendingInvitations();

    // model::SharingServiceInterface
    void acceptInvitation(const model::PendingInvitation &invitation, model::ServiceCompletion done) override;
    void declineInvitation(const model::PendingInvitation &invitation, model::ServiceCompletion done) override;
    void notifyChildAdded(const QUuid &documentId, const QString &title, const QUuid &workspaceId) override;
    void notifyChildRemoved(const QUuid &documentId, const QUuid &workspaceId) override;

signals:
    void connectionStatusChanged();
    void currentGrantsChanged();
    void currentInvitationsChanged();
    void pendingInvitationsChanged();
    void isLoadingChanged();
    void errorChanged();
    void currentResourceIdChanged();
    void reconnectAttemptsChanged();
    void documentManagerChanged();
    void documentStoreChanged();
    // The signed-in user accepted an invitation to the team and is a member now.
    void teamJoined(const QUuid &teamId);

private:
    // done(true) once the resource's room is current and connected, at once when it already is;
    // done(false) when another join replaced it, it failed, or no handshake came within its time.
    void whenRoomReady(const QUuid &resourceId, QObject *context, std::function<void(bool)> done);
    // The room message of a child notice: into the workspace's room when it is current and connected,
    // else over a short connection of its own.
    void sendChildNotice(const QUuid &workspaceId, const QJsonObject &message, const QString &line);
    void setPendingInvitations(const QList<model::PendingInvitation> &list);
    void removePendingInvitation(const QString &id);
    model::AccessGrant *storeAcceptedGrant(const QUuid &resourceId, const QString &resourceType,
                                           const QString &userId, const QString &role, const QString &grantedBy,
                                           const std::optional<QUuid> &inheritedFrom,
                                           const QList<ServerAccessGrant> &replyGrants);
    void finishAccept(const model::PendingInvitation &invitation, const QString &userId,
                      const std::optional<AcceptResponse> &reply);
    QNetworkRequest backendRequest(const QString &path) const;
    void wireConnection();
    void join(const QUuid &resourceId, bool reconnection);
    void handleHandshake();
    void handleClose(int closeCode, const QString &closeReason);
    void handleError();
    // Ends the pending handshake wait of the current join, if it is still pending.
    void finishJoin(bool opened);
    void scheduleReconnect();
    void initializeOwnership(const QUuid &resourceId);

    void setConnectionStatus(const AccessConnectionStatus &status);
    void setCurrentResourceId(const std::optional<QUuid> &id);
    void resetReconnectAttempts();
    void setError(const std::optional<QString> &error);
    void setCurrentGrants(const QList<model::AccessGrant *> &grants);
    void setCurrentInvitations(const QList<model::Invitation *> &invitations);

    // The model context when the document manager has one.
    model::ModelContext *storeContext() const;
    // Whether a record of that resource belongs to the joined room; logs a record whose ids are not
    // UUID text.
    bool acceptsRecord(const QString &kind, const QString &id, const QString &resourceId) const;
    // Inserts the row, or writes its values into the stored row with that id. Returns the stored row.
    model::AccessGrant *upsertGrant(const ServerAccessGrant &record, model::ModelContext *context);
    model::Invitation *upsertInvitation(const ServerInvitation &record, model::ModelContext *context);
    // Stores the grant and puts it in currentGrants; false when the record was not for this room.
    bool storeGrant(const ServerAccessGrant &record);
    // Removes the grants, and the grants they pass on to a workspace's documents; returns the ids gone.
    QList<QUuid> removeGrants(const QList<model::AccessGrant *> &grants, model::ModelContext *context);
    void saveAndRefresh();
    // Rows built without a store are owned by the service until the lists let go of them.
    void releaseUnstored();
    QString withoutSecrets(QString text) const;

    model::AuthManagerInterface *m_authManager;
    account::TokenSource *m_tokenSource;
    QPointer<lifecycle::DocumentManager> m_documentManager;
    QPointer<model::DocumentStore> m_documentStore;
    QString m_partykitHost;

    AccessConnectionStatus m_connectionStatus = AccessConnectionStatus::disconnected();
    QList<tolvu::model::ModelPointer<model::AccessGrant>> m_currentGrants;
    QList<tolvu::model::ModelPointer<model::Invitation>> m_currentInvitations;
    model::ModelObjectOwner m_detachedRows; // rows made without a store
    bool m_isLoading = false;
    std::optional<QString> m_error;
    std::optional<QUuid> m_currentResourceId;

    net::WebSocketConnection *m_connection;
    bool m_pendingWait = false; // the current join's handshake is awaited
    qint64 m_maxIncomingMessageSize = maxIncomingMessageBytes;
    QNetworkAccessManager *m_session;
    QString m_baseUrl;
    QList<model::PendingInvitation> m_pendingInvitations;
    std::optional<QString> m_pendingUserId; // whom m_pendingInvitations belong to
    QSet<QString> m_sentInvitationIds;      // upper-case ids of invitations this client sent
};

} // namespace tolvu::sharing
