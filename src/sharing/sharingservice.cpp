/*
 * Keeps one resource's access room open over a WebSocket and turns the JSON messages it receives
 * into grant and invitation rows. join() sets the resource and asks for a token; the handshake, or
 * its failure, ends in finishJoin(), which on success asks for the access list. handleMessage()
 * then passes each decoded message to an apply method, which updates the model store if there is
 * one, then the current lists. Without a store the rows live in m_detachedRows, and
 * releaseUnstored() deletes those no longer listed, so it must run after the lists are set.
 * m_pendingWait marks a join whose outcome is still open.
 */
#include "sharingservice.h"

#include "accessgrantrecord.h"

#include <account/apiclient.h>
#include <account/tokensource.h>
#include <core/clock.h>
#include <core/hosts.h>
#include <core/log.h>
#include <core/uuid.h>
#include <lifecycle/documentmanager.h>
#include <model/accessgrant.h>
#include <model/authmanagerinterface.h>
#include <model/document.h>
#include <model/documentstore.h>
#include <model/invitation.h>
#include <model/modelcontext.h>
#include <model/roles.h>
#include <model/workspace.h>

#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QSet>
#include <QStringDecoder>
#include <QWebSocketProtocol>
#include <algorithm>
#include <cmath>

namespace tolvu::sharing {

namespace {

void sharingLog(const QString &line)
{
    core::Log::write(line);
}

// Role text that accessRoleFromRaw() does not recognise becomes "viewer"; recognised text passes
// through unchanged.
QString sharingRole(const QString &received)
{
    return model::accessRoleFromRaw(received) ? received : QStringLiteral("viewer");
}

// Only the exact text "workspace" is kept. Anything else, such as "folder" or an empty string,
// becomes "document".
QString sharingResourceType(const QString &received)
{
    return received == u"workspace" ? received : QStringLiteral("document");
}

// Milliseconds since 1970 as a date; values beyond any real date are held at the limit.
QDateTime sharingDate(double milliseconds)
{
    constexpr double limit = 8.64e15;
    // The clamp has to come before the rounding, because llround gives an unspecified result for
    // values outside its integer range. A fractional input such as 1500.4 becomes 1500 ms, and the
    // date is in UTC.
    return QDateTime::fromMSecsSinceEpoch(qint64(std::llround(std::clamp(milliseconds, -limit, limit))),
                                          Qt::UTC);
}

// Calls the setter only when the value differs, so applying an identical record again does not
// touch the field.
template <typename Row, typename Value, typename Setter>
void sharingWrite(Row *row, const Value &current, const Value &value, Setter setter)
{
    if (!(current == value))
        (row->*setter)(value);
}

// Inserts the built row, or copies it onto the stored row of that id and resource and drops it. Without a
// store the built row is kept by the owner.
template <typename Row, typename CopyFields>
Row *sharingUpsert(model::ModelObjectOwner &owner, Row *built, model::ModelContext *context,
                   CopyFields copyFields)
{
    // The caller must go on with the returned pointer and not with the one it passed in, since the
    // built row may be deleted below.
    if (!context) {
        owner.adopt(built);
        return built;
    }
    // An id match alone is not enough: a stored row with the same id but another resource is left
    // alone, and the built row is inserted beside it.
    for (Row *stored : context->withId<Row>(built->id())) {
        if (stored->resourceId() == built->resourceId()) {
            copyFields(stored, built);
            // The sync time is written even when copyFields found nothing to change, so the row
            // shows when it was last confirmed.
            stored->setLastSyncedAt(built->lastSyncedAt());
            delete built;
            return stored;
        }
    }
    context->insert(built);
    return built;
}

// Skips null entries, so the result can be shorter than the stored list. The setters of the
// current lists rely on that difference.
template <typename T> QList<T *> sharingLive(const QList<model::ModelPointer<T>> &list)
{
    QList<T *> result;
    result.reserve(list.size());
    for (const model::ModelPointer<T> &p : list) {
        if (p)
            result.append(p.data());
    }
    return result;
}

} // namespace

// The socket's size limit is twice the message limit, the same ratio that
// setMaxIncomingMessageSize() keeps. The reconnect delay is multiplied by 1000 to turn seconds
// into the milliseconds the backoff takes.
SharingService::SharingService(model::AuthManagerInterface *authManager, account::TokenSource *tokenSource,
                               QObject *parent)
    : QObject(parent), m_authManager(authManager), m_tokenSource(tokenSource),
      m_partykitHost(core::collabHost()),
      m_connection(new net::WebSocketConnection(
          net::ConnectionPolicy{handshakeTimeoutMs, pingIntervalMs, 0, maxIncomingMessageBytes * 2,
                                net::Backoff{maxReconnectAttempts, qint64(reconnectDelay * 1000), false}},
          this)),
      m_session(new QNetworkAccessManager(this)), m_baseUrl(account::apiBaseUrl())
{
    wireConnection();
}

SharingService::~SharingService()
{
    // The connection is created with this object as parent and so outlives this body; closing it
    // here ends the socket while the service's own members still exist.
    m_connection->close();
}

int SharingService::reconnectAttempts() const
{
    return m_connection->attempts();
}

QList<model::AccessGrant *> SharingService::currentGrants() const
{
    return sharingLive(m_currentGrants);
}

QList<model::Invitation *> SharingService::currentInvitations() const
{
    return sharingLive(m_currentInvitations);
}

void SharingService::setDocumentManager(lifecycle::DocumentManager *manager)
{
    m_documentManager = manager;
    emit documentManagerChanged();
}

void SharingService::setDocumentStore(model::DocumentStore *store)
{
    m_documentStore = store;
    emit documentStoreChanged();
}

// With a limit of 1000 bytes, a 1500-byte message still arrives and is dropped while the socket
// stays open, but a 2500-byte one exceeds the connection's limit of 2000.
void SharingService::setMaxIncomingMessageSize(qint64 bytes)
{
    m_maxIncomingMessageSize = bytes;
    // Frames between the two limits are dropped by handleMessage; larger ones close the socket.
    m_connection->setMaxIncomingMessageSize(bytes * 2);
}

// ---- State ------------------------------------------------------------------------------------

void SharingService::setConnectionStatus(const AccessConnectionStatus &status)
{
    if (m_connectionStatus == status)
        return;
    m_connectionStatus = status;
    emit connectionStatusChanged();
}

void SharingService::setCurrentResourceId(const std::optional<QUuid> &id)
{
    if (m_currentResourceId == id)
        return;
    m_currentResourceId = id;
    emit currentResourceIdChanged();
}

// Emits only if there was something to reset, so a first join that starts at zero attempts sends
// no needless signal.
void SharingService::resetReconnectAttempts()
{
    if (m_connection->attempts() == 0)
        return;
    m_connection->resetAttempts();
    emit reconnectAttemptsChanged();
}

void SharingService::setError(const std::optional<QString> &error)
{
    if (m_error == error)
        return;
    m_error = error;
    emit errorChanged();
}

void SharingService::setCurrentGrants(const QList<model::AccessGrant *> &grants)
{
    // Comparing the live rows is not enough. If three entries are held and one has become null,
    // the two live ones may equal the new list, yet the sizes 3 and 2 differ, so the list is
    // rebuilt and the change is announced.
    if (currentGrants() == grants && m_currentGrants.size() == grants.size())
        return;
    m_currentGrants.clear();
    for (model::AccessGrant *grant : grants)
        m_currentGrants.append(grant);
    emit currentGrantsChanged();
}

void SharingService::setCurrentInvitations(const QList<model::Invitation *> &invitations)
{
    // The size check has the same purpose as in setCurrentGrants(): entries that have become null
    // count as a change.
    if (currentInvitations() == invitations && m_currentInvitations.size() == invitations.size())
        return;
    m_currentInvitations.clear();
    for (model::Invitation *invitation : invitations)
        m_currentInvitations.append(invitation);
    emit currentInvitationsChanged();
}

// ---- The room ---------------------------------------------------------------------------------

void SharingService::wireConnection()
{
    net::WebSocketConnection *connection = m_connection;
    // Translates the token source's result, either a token or an error, into the callback's pair
    // of optional token and error text. The token source is used without a null test here, which
    // join() makes possible by checking it before it opens the connection.
    connection->setTokenFetch([this](QObject *context, net::WebSocketConnection::TokenCallback done) {
        m_tokenSource->getToken(context, [done](const account::TokenResult &result) {
            if (const auto *token = std::get_if<QString>(&result))
                done(*token, QString());
            else
                done(std::nullopt, std::get<account::AuthError>(result).description());
        });
    });
    // The resource is read when the URL is built, not when the join began, so a token that arrives
    // late is used for whichever resource is current by then. With no current resource there is no
    // URL.
    connection->setUrlForToken([this](const QString &token) -> std::optional<QUrl> {
        if (!m_currentResourceId)
            return std::nullopt;
        return accessRoomUrl(m_partykitHost, *m_currentResourceId, token);
    });
    QObject::connect(connection, &net::WebSocketConnection::opened, this, &SharingService::handleHandshake);
    QObject::connect(connection, &net::WebSocketConnection::closed, this, &SharingService::handleClose);
    QObject::connect(connection, &net::WebSocketConnection::socketError, this, [this](const QString &text) {
        sharingLog(u"❌ [Sharing] Receive error: " + text);
        handleError();
    });
    QObject::connect(connection, &net::WebSocketConnection::textReceived, this, &SharingService::handleMessage);
    // A timeout counts as a failed join and goes through finishJoin(), which schedules a retry. If
    // the join has already been settled, the signal is ignored.
    QObject::connect(connection, &net::WebSocketConnection::handshakeTimedOut, this, [this] {
        if (!m_pendingWait)
            return;
        sharingLog(QStringLiteral("⚠️ [Sharing] WebSocket handshake timed out, proceeding..."));
        finishJoin(false);
    });
    QObject::connect(connection, &net::WebSocketConnection::pingDue, this, [this] { send(accessPingMessage()); });
    // A failed token ends the join without a retry: the flag is cleared and finishJoin() is not
    // called, so the error stays until join() is called again.
    QObject::connect(connection, &net::WebSocketConnection::tokenFailed, this, [this](const QString &text) {
        m_pendingWait = false;
        sharingLog(u"❌ [Sharing] Connection failed: " + text);
        setConnectionStatus(AccessConnectionStatus::error(text));
    });
    // As with a failed token, no retry is scheduled.
    QObject::connect(connection, &net::WebSocketConnection::invalidUrl, this, [this] {
        m_pendingWait = false;
        setConnectionStatus(AccessConnectionStatus::error(QStringLiteral("Invalid URL")));
    });
}

// Leaves the present room, if any, and starts connecting to the given one. The result arrives
// later through the connection's signals. A reconnection keeps the attempt count, so that repeated
// failures reach the maximum; a join asked for by a caller starts again from zero.
void SharingService::join(const QUuid &resourceId, bool reconnection)
{
    const QString roomId = core::uuidText(resourceId);
    // Only an established connection makes the call a no-op. Joining the same resource while it is
    // still connecting starts over.
    if (m_currentResourceId == resourceId && m_connectionStatus == AccessConnectionStatus::connected()) {
        sharingLog(u"🔗 [Sharing] Already connected to access-" + roomId);
        return;
    }
    // A retry still waiting from an earlier failure would otherwise fire later and pull the
    // service back to the old resource.
    m_connection->cancelRetry();
    if (m_currentResourceId)
        disconnect();
    // This must follow disconnect(), which clears the current resource and sets the status to
    // disconnected.
    setCurrentResourceId(resourceId);
    setConnectionStatus(AccessConnectionStatus::connecting());
    if (!reconnection)
        resetReconnectAttempts();
    sharingLog(u"🔗 [Sharing] Connecting to access-" + roomId + u"...");

    // disconnect() has not run when no resource was current, so the socket is also closed here
    // before a new one is opened.
    m_connection->close();
    if (!m_authManager || !m_tokenSource) {
        setConnectionStatus(AccessConnectionStatus::error(QStringLiteral("Failed to get auth token")));
        return;
    }
    // A join left or replaced while it waits for its token ends there, quietly.
    m_pendingWait = true;
    m_connection->openWithFreshToken();
}

void SharingService::handleHandshake()
{
    // The flag is tested because a handshake can complete after the join was given up, and then it
    // must not mark the service as connected.
    sharingLog(QStringLiteral("🔗 [Sharing] WebSocket handshake completed"));
    if (m_pendingWait)
        finishJoin(true);
}

// Handles both the loss of a working connection and a socket that closes before the join has
// finished. In the first case handleError() schedules the retry, in the second finishJoin(false)
// does, so one close leads to one retry.
void SharingService::handleClose(int closeCode, const QString &closeReason)
{
    const QString reason = closeReason.isEmpty() ? QStringLiteral("unknown") : closeReason;
    sharingLog(u"🔗 [Sharing] WebSocket closed: code=" + QString::number(closeCode) + u", reason=" + reason);
    if (closeCode == QWebSocketProtocol::CloseCodeTooMuchData)
        sharingLog(QStringLiteral("❌ [Sharing] Message over the size limit refused"));
    // The flag is read before handleError() because that call emits status signals. A join started
    // by a slot on such a signal must not be failed by the close of the old socket.
    const bool pending = m_pendingWait;
    handleError();
    if (pending)
        finishJoin(false);
}

// Moves the state on after a failure, and can be called repeatedly for the same one. A socket
// error followed by a close finds the status already disconnected the second time, so the retry is
// scheduled once.
void SharingService::handleError()
{
    switch (m_connectionStatus.kind()) {
    case AccessConnectionStatus::Kind::connected:
        setConnectionStatus(AccessConnectionStatus::disconnected());
        scheduleReconnect();
        break;
    // No retry is scheduled here, because a join that is still pending gets its retry from
    // finishJoin(false).
    case AccessConnectionStatus::Kind::connecting:
        setConnectionStatus(AccessConnectionStatus::disconnected());
        break;
    case AccessConnectionStatus::Kind::disconnected:
    case AccessConnectionStatus::Kind::error:
        break;
    }
}

// Settles a pending join exactly once. The handshake, a timeout and a close can all lead here, and
// whichever comes first clears the flag and turns the later ones into no-ops.
void SharingService::finishJoin(bool opened)
{
    if (!m_pendingWait)
        return;
    m_pendingWait = false;
    if (!opened) {
        sharingLog(QStringLiteral("❌ [Sharing] WebSocket failed to connect"));
        setConnectionStatus(AccessConnectionStatus::error(QStringLiteral("WebSocket connection failed")));
        // The status stays at error while the retry waits. If no attempt is left,
        // scheduleReconnect() replaces the text with its own.
        scheduleReconnect();
        return;
    }
    // The status has to be connected before the two sends below, as send() refuses messages in any
    // other state.
    setConnectionStatus(AccessConnectionStatus::connected());
    resetReconnectAttempts();
    m_connection->startPing();
    // Slots on the signals emitted above may have left the resource, so the id is tested again
    // before it is used.
    if (!m_currentResourceId)
        return;
    const QUuid resourceId = *m_currentResourceId;
    sharingLog(u"🔗 [Sharing] Connected to access-" + core::uuidText(resourceId));
    initializeOwnership(resourceId);
    send(getAccessListMessage());
}

// Tells the server that the signed-in user owns the resource, provided that it is known locally as
// a document or workspace. A resource with no recorded owner is announced too; one with a
// different owner is not. Documents are looked up before workspaces.
void SharingService::initializeOwnership(const QUuid &resourceId)
{
    const std::optional<QString> userId = m_authManager ? m_authManager->currentUserId() : std::nullopt;
    if (!userId || !m_documentManager)
        return;
    const QString idText = core::uuidText(resourceId);
    std::optional<QString> ownerId;
    QString resourceType;
    if (const model::Document *document = m_documentManager->documentWithId(idText)) {
        ownerId = document->ownerId();
        resourceType = QStringLiteral("document");
    } else if (const model::Workspace *workspace = m_documentManager->workspaceWithId(idText)) {
        ownerId = workspace->ownerId();
        resourceType = QStringLiteral("workspace");
    } else {
        return;
    }
    if (ownerId && *ownerId != *userId)
        return;
    send(initializeOwnershipMessage(*userId, resourceType));
    sharingLog(u"🔗 [Sharing] Initialized ownership for " + idText);
}

// Asks the connection for a delayed retry that calls join() for the same resource. An empty delay
// means there is no resource or the connection granted no further attempt, and the status becomes
// an error. A delay of 2500 ms is logged as "2.5s".
void SharingService::scheduleReconnect()
{
    std::optional<qint64> delay;
    if (m_currentResourceId) {
        // The id is captured by value, so the retry does not depend on the member still holding
        // it.
        const QUuid resourceId = *m_currentResourceId;
        delay = m_connection->scheduleRetry([this, resourceId] { join(resourceId, true); });
    }
    if (!delay) {
        sharingLog(QStringLiteral("❌ [Sharing] Max reconnect attempts reached or no resource ID"));
        setConnectionStatus(AccessConnectionStatus::error(QStringLiteral("Connection failed")));
        return;
    }
    emit reconnectAttemptsChanged();
    sharingLog(u"🔗 [Sharing] Reconnecting in " + QString::number(double(*delay) / 1000.0, 'f', 1) + u"s (attempt "
               + QString::number(reconnectAttempts()) + u'/' + QString::number(maxReconnectAttempts) + u")...");
}

// Leaves the room and empties everything tied to it. The pending flag is cleared before the socket
// closes, so that a close signal from it is not taken for a failed join and retried. The lists are
// emptied before releaseUnstored(), which would otherwise keep the rows they still hold.
void SharingService::disconnect()
{
    sharingLog(QStringLiteral("🔗 [Sharing] Disconnecting from access room..."));
    m_connection->cancelRetry();
    m_pendingWait = false;
    m_connection->close();
    setConnectionStatus(AccessConnectionStatus::disconnected());
    setCurrentResourceId(std::nullopt);
    setCurrentGrants({});
    setCurrentInvitations({});
    releaseUnstored();
}

// Sends at once or drops the message with a log line; nothing is queued for later. Callers that
// need the message delivered have to call this after the status has become connected.
void SharingService::send(const QJsonObject &message)
{
    if (!m_connection->hasSocket()) {
        sharingLog(QStringLiteral("⚠️ [Sharing] Cannot send: no WebSocket"));
        return;
    }
    if (m_connectionStatus != AccessConnectionStatus::connected()) {
        sharingLog(u"⚠️ [Sharing] Cannot send: status is " + m_connectionStatus.logText() + u", queuing skipped");
        return;
    }
    const QString text = QString::fromUtf8(QJsonDocument(message).toJson(QJsonDocument::Compact));
    const QJsonValue type = message.value(QStringLiteral("type"));
    const QString kind = type.isString() ? type.toString() : QStringLiteral("unknown");
    if (!m_connection->sendText(text)) {
        sharingLog(u"❌ [Sharing] Send '" + kind + u"' error: " + m_connection->errorString());
        // The failure is handled from the event loop, so the status does not change in the middle
        // of a caller such as finishJoin(), which still has messages to send.
        QMetaObject::invokeMethod(this, &SharingService::handleError, Qt::QueuedConnection);
    }
}

QString SharingService::withoutSecrets(QString text) const
{
    return m_connection->withoutToken(std::move(text));
}

// ---- Incoming messages ------------------------------------------------------------------------

void SharingService::handleMessage(const QString &text)
{
    // The size is measured in UTF-8 bytes, not in QString characters: an "é" counts as two.
    const QByteArray utf8 = text.toUtf8();
    if (utf8.size() > m_maxIncomingMessageSize) {
        sharingLog(u"⚠️ [Sharing] Dropped a message over the size limit (" + QString::number(utf8.size())
                   + u" bytes)");
        return;
    }
    const std::optional<AccessServerMessage> message = decodeAccessServerMessage(utf8);
    if (!message) {
        sharingLog(QStringLiteral("🔗 [Sharing] Non-JSON message received (possibly Yjs binary)"));
        return;
    }
    const QString &type = message->type;
    // A pong needs no action, but has its own branch so that it is not logged as an unknown type.
    if (type == u"pong") {
    } else if (type == u"accessList") {
        applyAccessList(*message);
    } else if (type == u"invitationCreated") {
        // A message whose payload is missing is ignored without a log line. The branches for
        // grants and ids below do the same.
        if (message->invitation)
            applyInvitationCreated(*message->invitation);
    } else if (type == u"accessGranted") {
        if (message->grant)
            applyAccessGranted(*message->grant);
    } else if (type == u"accessRevoked") {
        if (message->grantId)
            applyAccessRevoked(*message->grantId);
    } else if (type == u"invitationAccepted") {
        if (message->grant)
            applyInvitationAccepted(*message->grant);
    } else if (type == u"invitationDeclined") {
        if (message->invitationId)
            applyInvitationDeclined(*message->invitationId);
    } else if (type == u"error") {
        const QString errorText = message->message.value_or(QStringLiteral("Unknown error"));
        sharingLog(u"❌ [Sharing] Server error: " + errorText);
        setError(errorText);
    } else {
        sharingLog(u"🔗 [Sharing] Unknown message type: " + type);
    }
}

// ---- Rows from records ------------------------------------------------------------------------

model::AccessGrant *SharingService::makeAccessGrant(const ServerAccessGrant &record)
{
    return newAccessGrant(record);
}

model::Invitation *SharingService::makeInvitation(const ServerInvitation &record)
{
    // The fallback to a new UUID does not come into play for records that passed acceptsRecord(),
    // since that has already required both ids to parse.
    auto *invitation = new model::Invitation(core::parseUuid(record.resourceId).value_or(core::newUuid()),
                                             sharingResourceType(record.resourceType), record.invitedEmail,
                                             sharingRole(record.role), record.invitedBy);
    if (const std::optional<QUuid> id = core::parseUuid(record.id))
        invitation->setId(*id);
    invitation->setInvitedAt(sharingDate(record.invitedAt));
    invitation->setStatus(record.status);
    // These three fields are not taken from the record. upsertInvitation() leaves them out of its
    // copy, so the values on an already stored row survive.
    invitation->setOrganizationId(std::nullopt);
    invitation->setRespondedAt(std::nullopt);
    invitation->setRespondedBy(std::nullopt);
    invitation->setLastSyncedAt(core::Clock::currentTime());
    return invitation;
}

// ---- Applying messages ------------------------------------------------------------------------

model::ModelContext *SharingService::storeContext() const
{
    // A null result means there is no store, and the upsert methods then hand their rows to
    // m_detachedRows.
    return m_documentManager ? m_documentManager->modelContext() : nullptr;
}

// Guards the apply methods. Malformed ids are logged, while a record for another resource is
// refused silently, as can happen with a message meant for a room that has just been left. With no
// current resource, nothing is accepted.
bool SharingService::acceptsRecord(const QString &kind, const QString &id, const QString &resourceId) const
{
    const std::optional<QUuid> resource = core::parseUuid(resourceId);
    if (!core::parseUuid(id) || !resource) {
        sharingLog(u"⚠️ [Sharing] Dropped a " + kind + u" whose id or resource id is not a UUID");
        return false;
    }
    return m_currentResourceId && *resource == *m_currentResourceId;
}

model::AccessGrant *SharingService::upsertGrant(const ServerAccessGrant &record, model::ModelContext *context)
{
    if (!context) {
        model::AccessGrant *grant = newAccessGrant(record);
        // Each call without a store creates a new row, even for an id already listed. storeGrant()
        // then replaces the older row in the list, and releaseUnstored() deletes it.
        m_detachedRows.adopt(grant);
        return grant;
    }
    return storeAccessGrant(record, *context);
}

model::Invitation *SharingService::upsertInvitation(const ServerInvitation &record, model::ModelContext *context)
{
    using I = model::Invitation;
    return sharingUpsert(m_detachedRows, makeInvitation(record), context, [](I *row, const I *built) {
        sharingWrite(row, row->resourceType(), built->resourceType(), &I::setResourceType);
        sharingWrite(row, row->invitedEmail(), built->invitedEmail(), &I::setInvitedEmail);
        sharingWrite(row, row->role(), built->role(), &I::setRole);
        sharingWrite(row, row->invitedBy(), built->invitedBy(), &I::setInvitedBy);
        sharingWrite(row, row->invitedAt(), built->invitedAt(), &I::setInvitedAt);
        sharingWrite(row, row->status(), built->status(), &I::setStatus);
    });
}

// Removes the given grants and those that documents inherited from them, and returns the ids of
// all removed rows. The context may be null only when the list is empty. If user A's grant on
// workspace W goes, A's grant on a document inherited from W goes too, while user B's stays.
QList<QUuid> SharingService::removeGrants(const QList<model::AccessGrant *> &grants, model::ModelContext *context)
{
    QList<QUuid> removed;
    if (grants.isEmpty())
        return removed;
    // A workspace's grant passes on to its documents as grants to the same grantee.
    QHash<QUuid, QSet<QString>> granteesByWorkspace;
    for (model::AccessGrant *grant : grants)
        granteesByWorkspace[grant->resourceId()].insert(grant->grantedToId());
    const QList<model::AccessGrant *> all = context->all<model::AccessGrant>();
    QList<model::AccessGrant *> doomed = grants;
    for (model::AccessGrant *grant : all) {
        const std::optional<QUuid> &from = grant->inheritedFromWorkspaceId();
        // The last test keeps a grant that is already in the given list from being removed twice.
        if (from && granteesByWorkspace.value(*from).contains(grant->grantedToId()) && !doomed.contains(grant))
            doomed.append(grant);
    }
    for (model::AccessGrant *grant : doomed) {
        // The id is taken before the removal, so the row is not read afterwards.
        removed.append(grant->id());
        context->remove(grant);
    }
    return removed;
}

void SharingService::saveAndRefresh()
{
    if (m_documentManager)
        m_documentManager->save();
    if (m_documentStore)
        m_documentStore->refresh();
}

// Deletes the store-less rows that neither current list refers to any more. A row that has just
// been created but not yet listed would be deleted as well, which is why callers set the lists
// first.
void SharingService::releaseUnstored()
{
    const QList<model::AccessGrant *> grants = currentGrants();
    const QList<model::Invitation *> invitations = currentInvitations();
    m_detachedRows.deleteIf([&](model::ModelObject *row) {
        if (auto *grant = dynamic_cast<model::AccessGrant *>(row))
            return !grants.contains(grant);
        if (auto *invitation = dynamic_cast<model::Invitation *>(row))
            return !invitations.contains(invitation);
        return false;
    });
}

// Replaces the current lists with the server's. Records are written first, then stored rows the
// list does not mention are removed, and only then are the new lists published. A missing list is
// treated as an empty one.
void SharingService::applyAccessList(const AccessServerMessage &message)
{
    if (!m_currentResourceId)
        return;
    const QUuid resourceId = *m_currentResourceId;
    sharingLog(u"🔗 [Sharing] Received access list for " + core::uuidText(resourceId));
    model::ModelContext *context = storeContext();

    QList<model::AccessGrant *> grants;
    for (const ServerAccessGrant &record : message.grants.value_or(QList<ServerAccessGrant>())) {
        if (!acceptsRecord(QStringLiteral("grant"), record.id, record.resourceId))
            continue;
        model::AccessGrant *grant = upsertGrant(record, context);
        // Two records with the same id lead to the same stored row, which must appear only once in
        // the list.
        if (!grants.contains(grant))
            grants.append(grant);
    }
    QList<model::Invitation *> invitations;
    for (const ServerInvitation &record : message.invitations.value_or(QList<ServerInvitation>())) {
        if (!acceptsRecord(QStringLiteral("invitation"), record.id, record.resourceId))
            continue;
        model::Invitation *invitation = upsertInvitation(record, context);
        if (!invitations.contains(invitation))
            invitations.append(invitation);
    }

    if (context) {
        // The list is the whole truth about the resource's direct grants and its invitations: what it no
        // longer holds was revoked or answered while nobody was joined.
        const QSet<model::AccessGrant *> keptGrants(grants.cbegin(), grants.cend());
        QList<model::AccessGrant *> staleGrants;
        for (model::AccessGrant *grant : context->all<model::AccessGrant>()) {
            // Inherited grants are spared here because they follow their workspace's grant;
            // removeGrants() takes them away when that one goes.
            if (grant->resourceId() == resourceId && !grant->inheritedFromWorkspaceId() && !keptGrants.contains(grant))
                staleGrants.append(grant);
        }
        removeGrants(staleGrants, context);
        const QSet<model::Invitation *> keptInvitations(invitations.cbegin(), invitations.cend());
        for (model::Invitation *invitation : context->all<model::Invitation>()) {
            if (invitation->resourceId() == resourceId && !keptInvitations.contains(invitation))
                context->remove(invitation);
        }
        if (context->hasChanges())
            saveAndRefresh();
    }
    setCurrentGrants(grants);
    setCurrentInvitations(invitations);
    releaseUnstored();
    sharingLog(u"🔗 [Sharing] Access list: " + QString::number(grants.size()) + u" grants, "
               + QString::number(invitations.size()) + u" invitations");
}

void SharingService::applyInvitationCreated(const ServerInvitation &record)
{
    if (!acceptsRecord(QStringLiteral("invitation"), record.id, record.resourceId))
        return;
    model::ModelContext *context = storeContext();
    model::Invitation *invitation = upsertInvitation(record, context);
    QList<model::Invitation *> invitations = currentInvitations();
    if (!invitations.contains(invitation)) {
        // Without a store, an updated invitation comes as a new row with the same id, so the old
        // entry is dropped before the new one is added. With a store, the same row normally comes
        // back and the list stays as it is.
        invitations.erase(std::remove_if(invitations.begin(), invitations.end(),
                                         [&](const model::Invitation *i) { return i->id() == invitation->id(); }),
                          invitations.end());
        invitations.append(invitation);
    }
    if (context)
        saveAndRefresh();
    setCurrentInvitations(invitations);
    releaseUnstored();
    sharingLog(u"🔗 [Sharing] Invitation created for " + record.invitedEmail);
    // Only invitations this client sent are recorded in the index, in the user's name.
    if (!m_sentInvitationIds.remove(record.id.toUpper()))
        return;
    // The index is written from the event loop, after this message has been handled. The record is
    // captured by value because the decoded message is gone by then.
    QMetaObject::invokeMethod(
        this, [service = QPointer<SharingService>(this), record] {
            if (service)
                service->recordInvitation(record);
        },
        Qt::QueuedConnection);
}

// Shared by granted and accepted messages, which both carry a grant. Returns false if the record
// was refused, so the callers log only what was applied.
bool SharingService::storeGrant(const ServerAccessGrant &record)
{
    if (!acceptsRecord(QStringLiteral("grant"), record.id, record.resourceId))
        return false;
    model::ModelContext *context = storeContext();
    model::AccessGrant *grant = upsertGrant(record, context);
    QList<model::AccessGrant *> grants = currentGrants();
    if (!grants.contains(grant)) {
        grants.erase(std::remove_if(grants.begin(), grants.end(),
                                    [&](const model::AccessGrant *g) { return g->id() == grant->id(); }),
                     grants.end());
        grants.append(grant);
    }
    // The store is saved before the list changes, so slots on currentGrantsChanged find the saved
    // state.
    if (context)
        saveAndRefresh();
    setCurrentGrants(grants);
    releaseUnstored();
    return true;
}

void SharingService::applyAccessGranted(const ServerAccessGrant &record)
{
    if (storeGrant(record))
        sharingLog(u"🔗 [Sharing] Access granted to " + record.grantedToId + u" as " + record.role);
}

void SharingService::applyInvitationAccepted(const ServerAccessGrant &record)
{
    if (storeGrant(record))
        sharingLog(u"🔗 [Sharing] Invitation accepted, grant created for " + record.grantedToId);
}

void SharingService::applyAccessRevoked(const QString &grantId)
{
    const std::optional<QUuid> id = core::parseUuid(grantId);
    if (id && m_currentResourceId) {
        // Stored rows are matched by id and resource, and removeGrants() extends the removal to
        // grants inherited from them. The current list below is filtered even without a store.
        if (model::ModelContext *context = storeContext()) {
            QList<model::AccessGrant *> rows;
            for (model::AccessGrant *grant : context->withId<model::AccessGrant>(*id)) {
                if (grant->resourceId() == *m_currentResourceId)
                    rows.append(grant);
            }
            const QList<QUuid> removed = removeGrants(rows, context);
            if (!removed.isEmpty())
                saveAndRefresh();
        }
        QList<model::AccessGrant *> grants = currentGrants();
        grants.erase(std::remove_if(grants.begin(), grants.end(),
                                    [&](const model::AccessGrant *g) { return g->id() == *id; }),
                     grants.end());
        setCurrentGrants(grants);
        releaseUnstored();
    }
    sharingLog(u"🔗 [Sharing] Access revoked: " + grantId);
}

// Unlike a revoked grant, a declined invitation stays in the store with the status "expired" and
// only leaves the current list. A later access list that no longer contains it removes the row.
void SharingService::applyInvitationDeclined(const QString &invitationId)
{
    const std::optional<QUuid> id = core::parseUuid(invitationId);
    if (id && m_currentResourceId) {
        if (model::ModelContext *context = storeContext()) {
            bool changed = false;
            for (model::Invitation *invitation : context->withId<model::Invitation>(*id)) {
                // The status test avoids a save and refresh when the same message arrives twice.
                if (invitation->resourceId() == *m_currentResourceId
                    && invitation->status() != u"expired") {
                    invitation->setStatus(QStringLiteral("expired"));
                    changed = true;
                }
            }
            if (changed)
                saveAndRefresh();
        }
        QList<model::Invitation *> invitations = currentInvitations();
        invitations.erase(std::remove_if(invitations.begin(), invitations.end(),
                                         [&](const model::Invitation *i) { return i->id() == *id; }),
                          invitations.end());
        setCurrentInvitations(invitations);
        releaseUnstored();
    }
    sharingLog(u"🔗 [Sharing] Invitation declined: " + invitationId);
}

} // namespace tolvu::sharing
