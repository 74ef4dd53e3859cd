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
#include <QWebSocket>
#include <algorithm>
#include <cmath>

namespace tolvu::sharing {

namespace {

void sharingLog(const QString &line)
{
    core::Log::write(line);
}

QString sharingRole(const QString &received)
{
    return model::accessRoleFromRaw(received) ? received : QStringLiteral("viewer");
}

QString sharingResourceType(const QString &received)
{
    return received == u"workspace" ? received : QStringLiteral("document");
}

// Milliseconds since 1970 as a date; values beyond any real date are held at the limit.
QDateTime sharingDate(double milliseconds)
{
    constexpr double limit = 8.64e15;
    return QDateTime::fromMSecsSinceEpoch(qint64(std::llround(std::clamp(milliseconds, -limit, limit))),
                                          Qt::UTC);
}

template <typename Row, typename Value, typename Setter>
void sharingWrite(Row *row, const Value &current, const Value &value, Setter setter)
{
    if (!(current == value))
        (row->*setter)(value);
}

// Inserts the built row, or copies it onto the stored row of that id and resource and drops it. Without a
// store the built row is kept by the owner.
template <typename Row, typename CopyFields>
Row *sharingUpsert(QObject *owner, Row *built, model::ModelContext *context, CopyFields copyFields)
{
    if (!context) {
        built->setParent(owner);
        return built;
    }
    for (Row *stored : context->withId<Row>(built->id())) {
        if (stored->resourceId() == built->resourceId()) {
            copyFields(stored, built);
            stored->setLastSyncedAt(built->lastSyncedAt());
            delete built;
            return stored;
        }
    }
    context->insert(built);
    return built;
}

template <typename T>
QList<T *> sharingLive(const QList<QPointer<T>> &list)
{
    QList<T *> result;
    result.reserve(list.size());
    for (const QPointer<T> &p : list) {
        if (p)
            result.append(p.data());
    }
    return result;
}

} // namespace

SharingService::SharingService(model::AuthManagerInterface *authManager, account::TokenSource *tokenSource,
                               QObject *parent)
    : QObject(parent), m_authManager(authManager), m_tokenSource(tokenSource),
      m_partykitHost(core::collabHost()), m_session(new QNetworkAccessManager(this)),
      m_baseUrl(account::apiBaseUrl())
{
}

SharingService::~SharingService()
{
    ++m_generation;
    closeSocket();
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

void SharingService::setMaxIncomingMessageSize(qint64 bytes)
{
    m_maxIncomingMessageSize = bytes;
    if (m_webSocket)
        m_webSocket->setMaxAllowedIncomingMessageSize(quint64(bytes) * 2);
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

void SharingService::setReconnectAttempts(int attempts)
{
    if (m_reconnectAttempts == attempts)
        return;
    m_reconnectAttempts = attempts;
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
    if (currentGrants() == grants && m_currentGrants.size() == grants.size())
        return;
    m_currentGrants.clear();
    for (model::AccessGrant *grant : grants)
        m_currentGrants.append(grant);
    emit currentGrantsChanged();
}

void SharingService::setCurrentInvitations(const QList<model::Invitation *> &invitations)
{
    if (currentInvitations() == invitations && m_currentInvitations.size() == invitations.size())
        return;
    m_currentInvitations.clear();
    for (model::Invitation *invitation : invitations)
        m_currentInvitations.append(invitation);
    emit currentInvitationsChanged();
}

// ---- The room ---------------------------------------------------------------------------------

void SharingService::join(const QUuid &resourceId, bool reconnection)
{
    const QString roomId = core::uuidText(resourceId);
    if (m_currentResourceId == resourceId && m_connectionStatus == AccessConnectionStatus::connected()) {
        sharingLog(u"🔗 [Sharing] Already connected to access-" + roomId);
        return;
    }
    m_reconnectTimer.stop();
    if (m_currentResourceId)
        disconnect();
    setCurrentResourceId(resourceId);
    setConnectionStatus(AccessConnectionStatus::connecting());
    if (!reconnection)
        setReconnectAttempts(0);
    sharingLog(u"🔗 [Sharing] Connecting to access-" + roomId + u"...");

    const quint64 generation = ++m_generation;
    if (!m_authManager || !m_tokenSource) {
        setConnectionStatus(AccessConnectionStatus::error(QStringLiteral("Failed to get auth token")));
        return;
    }
    m_tokenSource->getToken(this, [this, generation, resourceId](const account::TokenResult &result) {
        // A join left or replaced while it waited for its token ends here, quietly.
        if (generation != m_generation)
            return;
        if (const auto *failure = std::get_if<account::AuthError>(&result)) {
            sharingLog(u"❌ [Sharing] Connection failed: " + withoutSecrets(failure->description()));
            setConnectionStatus(AccessConnectionStatus::error(withoutSecrets(failure->description())));
            return;
        }
        tokenArrived(generation, resourceId, std::get<QString>(result));
    });
}

void SharingService::tokenArrived(quint64 generation, const QUuid &resourceId, const QString &token)
{
    m_lastToken = token;
    const std::optional<QUrl> url = accessRoomUrl(m_partykitHost, resourceId, token);
    if (!url) {
        setConnectionStatus(AccessConnectionStatus::error(QStringLiteral("Invalid URL")));
        return;
    }
    closeSocket();
    auto *socket = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this);
    // Frames between the two limits are dropped by handleMessage; larger ones close the socket.
    socket->setMaxAllowedIncomingMessageSize(quint64(m_maxIncomingMessageSize) * 2);
    m_webSocket = socket;
    QObject::connect(socket, &QWebSocket::connected, this, [this, socket] { handleHandshake(socket); });
    QObject::connect(socket, &QWebSocket::disconnected, this, [this, socket] { handleClose(socket); });
    QObject::connect(socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this,
                     [this, socket](QAbstractSocket::SocketError) { handleReceiveError(socket); });
    QObject::connect(socket, &QWebSocket::textMessageReceived, this,
                     [this, socket](const QString &text) { handleFrame(socket, text); });
    QObject::connect(socket, &QWebSocket::binaryMessageReceived, this, [this, socket](const QByteArray &bytes) {
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString text = decoder(bytes);
        if (!decoder.hasError())
            handleFrame(socket, text);
    });
    m_pendingWait = generation;
    m_handshakeTimer.start(handshakeTimeoutMs, [this, generation] {
        if (m_pendingWait != generation)
            return;
        sharingLog(QStringLiteral("⚠️ [Sharing] WebSocket handshake timed out, proceeding..."));
        finishJoin(generation, false);
    });
    socket->open(*url);
}

void SharingService::handleHandshake(QWebSocket *socket)
{
    if (!m_webSocket || socket != m_webSocket)
        return;
    sharingLog(QStringLiteral("🔗 [Sharing] WebSocket handshake completed"));
    if (m_pendingWait)
        finishJoin(*m_pendingWait, true);
}

void SharingService::handleClose(QWebSocket *socket)
{
    if (!m_webSocket || socket != m_webSocket)
        return;
    const QString reason = socket->closeReason().isEmpty() ? QStringLiteral("unknown") : socket->closeReason();
    sharingLog(u"🔗 [Sharing] WebSocket closed: code=" + QString::number(int(socket->closeCode())) + u", reason="
               + withoutSecrets(reason));
    if (socket->closeCode() == QWebSocketProtocol::CloseCodeTooMuchData)
        sharingLog(QStringLiteral("❌ [Sharing] Message over the size limit refused"));
    const std::optional<quint64> pending = m_pendingWait;
    handleError();
    if (pending)
        finishJoin(*pending, false);
}

void SharingService::handleReceiveError(QWebSocket *socket)
{
    if (!m_webSocket || socket != m_webSocket)
        return;
    sharingLog(u"❌ [Sharing] Receive error: " + withoutSecrets(socket->errorString()));
    handleError();
}

void SharingService::handleError()
{
    switch (m_connectionStatus.kind()) {
    case AccessConnectionStatus::Kind::connected:
        setConnectionStatus(AccessConnectionStatus::disconnected());
        scheduleReconnect();
        break;
    case AccessConnectionStatus::Kind::connecting:
        setConnectionStatus(AccessConnectionStatus::disconnected());
        break;
    case AccessConnectionStatus::Kind::disconnected:
    case AccessConnectionStatus::Kind::error:
        break;
    }
}

void SharingService::finishJoin(quint64 generation, bool opened)
{
    if (m_pendingWait != generation)
        return;
    m_pendingWait.reset();
    m_handshakeTimer.stop();
    if (!opened) {
        sharingLog(QStringLiteral("❌ [Sharing] WebSocket failed to connect"));
        setConnectionStatus(AccessConnectionStatus::error(QStringLiteral("WebSocket connection failed")));
        scheduleReconnect();
        return;
    }
    setConnectionStatus(AccessConnectionStatus::connected());
    setReconnectAttempts(0);
    startPing();
    if (!m_currentResourceId)
        return;
    const QUuid resourceId = *m_currentResourceId;
    sharingLog(u"🔗 [Sharing] Connected to access-" + core::uuidText(resourceId));
    initializeOwnership(resourceId);
    send(getAccessListMessage());
}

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

void SharingService::scheduleReconnect()
{
    if (m_reconnectAttempts >= maxReconnectAttempts || !m_currentResourceId) {
        sharingLog(QStringLiteral("❌ [Sharing] Max reconnect attempts reached or no resource ID"));
        setConnectionStatus(AccessConnectionStatus::error(QStringLiteral("Connection failed")));
        return;
    }
    const QUuid resourceId = *m_currentResourceId;
    setReconnectAttempts(m_reconnectAttempts + 1);
    const double delay = reconnectDelay * m_reconnectAttempts;
    sharingLog(u"🔗 [Sharing] Reconnecting in " + QString::number(delay, 'f', 1) + u"s (attempt "
               + QString::number(m_reconnectAttempts) + u'/' + QString::number(maxReconnectAttempts) + u")...");
    m_reconnectTimer.start(qint64(std::llround(delay * 1000)), [this, resourceId] { join(resourceId, true); });
}

void SharingService::startPing()
{
    m_pingTimer.startRepeating(pingIntervalMs, [this] { send(accessPingMessage()); });
}

void SharingService::disconnect()
{
    sharingLog(QStringLiteral("🔗 [Sharing] Disconnecting from access room..."));
    ++m_generation;
    m_pingTimer.stop();
    m_reconnectTimer.stop();
    m_handshakeTimer.stop();
    m_pendingWait.reset();
    closeSocket();
    setConnectionStatus(AccessConnectionStatus::disconnected());
    setCurrentResourceId(std::nullopt);
    setCurrentGrants({});
    setCurrentInvitations({});
    releaseUnstored();
}

void SharingService::closeSocket()
{
    QWebSocket *socket = m_webSocket;
    m_webSocket = nullptr;
    if (!socket)
        return;
    // Its later events are no longer ours; it closes with 1001 and goes once it has.
    QObject::disconnect(socket, nullptr, this, nullptr);
    if (socket->state() == QAbstractSocket::ConnectedState) {
        QObject::connect(socket, &QWebSocket::disconnected, socket, &QObject::deleteLater);
        socket->close(QWebSocketProtocol::CloseCodeGoingAway);
        core::Scheduler::current()->schedule(5'000, false, socket, [socket] {
            socket->abort();
            socket->deleteLater();
        });
    } else {
        socket->abort();
        socket->deleteLater();
    }
}

void SharingService::send(const QJsonObject &message)
{
    if (!m_webSocket) {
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
    if (m_webSocket->sendTextMessage(text) <= 0) {
        sharingLog(u"❌ [Sharing] Send '" + kind + u"' error: " + withoutSecrets(m_webSocket->errorString()));
        QMetaObject::invokeMethod(this, &SharingService::handleError, Qt::QueuedConnection);
    }
}

void SharingService::handleFrame(QWebSocket *socket, const QString &text)
{
    if (socket != m_webSocket)
        return;
    handleMessage(text);
}

QString SharingService::withoutSecrets(QString text) const
{
    if (!m_lastToken.isEmpty()) {
        text.replace(m_lastToken, QStringLiteral("<token>"));
        text.replace(QString::fromLatin1(QUrl::toPercentEncoding(m_lastToken)), QStringLiteral("<token>"));
    }
    return text;
}

// ---- Incoming messages ------------------------------------------------------------------------

void SharingService::handleMessage(const QString &text)
{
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
    if (type == u"pong") {
    } else if (type == u"accessList") {
        applyAccessList(*message);
    } else if (type == u"invitationCreated") {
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
    auto *invitation = new model::Invitation(core::parseUuid(record.resourceId).value_or(core::newUuid()),
                                             sharingResourceType(record.resourceType), record.invitedEmail,
                                             sharingRole(record.role), record.invitedBy);
    if (const std::optional<QUuid> id = core::parseUuid(record.id))
        invitation->setId(*id);
    invitation->setInvitedAt(sharingDate(record.invitedAt));
    invitation->setStatus(record.status);
    invitation->setOrganizationId(std::nullopt);
    invitation->setRespondedAt(std::nullopt);
    invitation->setRespondedBy(std::nullopt);
    invitation->setLastSyncedAt(core::Clock::currentTime());
    return invitation;
}

// ---- Applying messages ------------------------------------------------------------------------

model::ModelContext *SharingService::storeContext() const
{
    return m_documentManager ? m_documentManager->modelContext() : nullptr;
}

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
        grant->setParent(this);
        return grant;
    }
    return storeAccessGrant(record, *context);
}

model::Invitation *SharingService::upsertInvitation(const ServerInvitation &record, model::ModelContext *context)
{
    using I = model::Invitation;
    return sharingUpsert(this, makeInvitation(record), context, [](I *row, const I *built) {
        sharingWrite(row, row->resourceType(), built->resourceType(), &I::setResourceType);
        sharingWrite(row, row->invitedEmail(), built->invitedEmail(), &I::setInvitedEmail);
        sharingWrite(row, row->role(), built->role(), &I::setRole);
        sharingWrite(row, row->invitedBy(), built->invitedBy(), &I::setInvitedBy);
        sharingWrite(row, row->invitedAt(), built->invitedAt(), &I::setInvitedAt);
        sharingWrite(row, row->status(), built->status(), &I::setStatus);
    });
}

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
        if (from && granteesByWorkspace.value(*from).contains(grant->grantedToId()) && !doomed.contains(grant))
            doomed.append(grant);
    }
    for (model::AccessGrant *grant : doomed) {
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

void SharingService::releaseUnstored()
{
    const QList<model::AccessGrant *> grants = currentGrants();
    for (model::AccessGrant *grant : findChildren<model::AccessGrant *>(Qt::FindDirectChildrenOnly)) {
        if (!grants.contains(grant))
            delete grant;
    }
    const QList<model::Invitation *> invitations = currentInvitations();
    for (model::Invitation *invitation : findChildren<model::Invitation *>(Qt::FindDirectChildrenOnly)) {
        if (!invitations.contains(invitation))
            delete invitation;
    }
}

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
    QMetaObject::invokeMethod(
        this, [service = QPointer<SharingService>(this), record] {
            if (service)
                service->recordInvitation(record);
        },
        Qt::QueuedConnection);
}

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

void SharingService::applyInvitationDeclined(const QString &invitationId)
{
    const std::optional<QUuid> id = core::parseUuid(invitationId);
    if (id && m_currentResourceId) {
        if (model::ModelContext *context = storeContext()) {
            bool changed = false;
            for (model::Invitation *invitation : context->withId<model::Invitation>(*id)) {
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
