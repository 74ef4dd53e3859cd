/*
 * Keeps one WebSocket open to the registry room of the current user and carries changes to
 * workspaces, documents, statuses, tasks and schedules over it as JSON. A local change runs
 * through sendChange, which records it in the outbox first and then writes it if the socket is
 * open, so a change made offline waits as a pending row. Incoming text passes from handleFrame
 * through decoding to the messageReceived signal and then to dispatchMessage. A lost connection
 * ends in handleClose, which tears the socket down and schedules a retry; once the attempts are
 * spent, an error status stays up while later tries go on. A user id and a token must both be set
 * before connect() can open anything.
 */
#include "nativeregistryservice.h"

#include "registrymessages.h"

#include <account/tokensource.h>
#include <core/hosts.h>
#include <core/log.h>
#include <core/uuid.h>
#include <model/document.h>
#include <model/statusdefinition.h>
#include <model/taskschedule.h>
#include <model/tolvutask.h>
#include <model/workspace.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkInformation>
#include <QStringDecoder>
#include <QUrlQuery>
#include <QWebSocketProtocol>
#include <algorithm>
#include <cmath>

namespace tolvu::sync {

namespace {

// Stays visible as the error status while the tries after giving up are running, because
// attemptReconnect(true) does not switch the status to connecting.
const QString kGiveUpText = u"Connection failed after " + QString::number(NativeRegistryService::maxReconnectAttempts)
                            + u" attempts";

void registryLog(const QString &line)
{
    core::Log::write(line);
}

// Walks arrays and objects recursively and stops at the first NaN or infinity. Strings, booleans
// and null pass, and so does an empty container, because all_of is true for an empty range.
bool allNumbersFinite(const QJsonValue &value)
{
    if (value.isDouble())
        return std::isfinite(value.toDouble());
    if (value.isArray()) {
        // begin() and end() have to come from the same array, so the returned copy is kept in a
        // local instead of calling toArray() twice.
        const QJsonArray array = value.toArray();
        return std::all_of(array.begin(), array.end(), [](const QJsonValue &v) { return allNumbersFinite(v); });
    }
    if (value.isObject()) {
        const QJsonObject object = value.toObject();
        return std::all_of(object.begin(), object.end(), [](const QJsonValue &v) { return allNumbersFinite(v); });
    }
    return true;
}

} // namespace

// Builds the room address with the token in its query, or returns nothing when the host gives no
// base URL or the finished URL is not valid. For example, the user id "a/b" ends the path in
// registry-a%2Fb, and the token "a+b" becomes token=a%2Bb.
std::optional<QUrl> registryRoomUrl(const QString &host, const QString &userId, const QString &token)
{
    std::optional<QUrl> url = core::hostBaseUrl(host, true);
    if (!url)
        return std::nullopt;
    // Percent-encoded by hand so that "/", "?", "+" or "&" in either text stays inside its part.
    url->setPath(u"/parties/registry/registry-" + QString::fromLatin1(QUrl::toPercentEncoding(userId)),
                 QUrl::StrictMode);
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("token"), QString::fromLatin1(QUrl::toPercentEncoding(token)));
    url->setQuery(query);
    // The setters above return no result, so a part that QUrl rejected only shows here.
    if (!url->isValid())
        return std::nullopt;
    return url;
}

NativeRegistryService::NativeRegistryService(account::TokenSource *tokenSource, QObject *parent)
    : QObject(parent), m_partykitHost(core::collabHost()), m_tokenSource(tokenSource),
      m_outbox(new RegistryOutbox(this)),
      m_connection(new net::WebSocketConnection(
          net::ConnectionPolicy{handshakeTimeoutMs, pingIntervalMs, silenceTimeoutMs, maxIncomingMessageBytes,
                                net::Backoff{maxReconnectAttempts, qint64(baseReconnectDelay * 1000), true}},
          this))
{
    // The outbox writes through the same checks as the service itself, and the returned bool tells
    // it whether the row really went to the socket.
    m_outbox->transmit = [this](const QJsonObject &message) { return transmit(message); };
    // The pong reaches the outbox through the service's own signal, which handleMessage emits
    // before dispatchMessage runs. It is the counterpart of pingSent() in the pingDue handler.
    QObject::connect(this, &NativeRegistryService::messageReceived, this, [this](const ServerMessage &message) {
        if (message.type == u"pong")
            m_outbox->pongReceived();
    });
    wireConnection();
    // Without a platform backend for reachability, instance() would be null, so the signal is only
    // connected when loading succeeds. Otherwise reconnecting rests on the timers alone.
    if (QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability)) {
        QObject::connect(QNetworkInformation::instance(), &QNetworkInformation::reachabilityChanged, this,
                         [this](QNetworkInformation::Reachability reachability) {
                             if (reachability == QNetworkInformation::Reachability::Online)
                                 networkBecameReachable();
                         });
    }
}

// Goes through the same teardown as any other close, so the outbox still learns that writes on an
// open socket are unconfirmed.
NativeRegistryService::~NativeRegistryService()
{
    tearDownSocket();
}

// Turns each connection event into a service action. Close, socket error, handshake timeout,
// silence and token failure all lead to handleClose and so to a retry, while an undecodable frame
// is only logged and leaves the connection up.
void NativeRegistryService::wireConnection()
{
    net::WebSocketConnection *connection = m_connection;
    // Each retry asks for a fresh token; the one it got is the service's from then on.
    connection->setTokenFetch([this](QObject *context, net::WebSocketConnection::TokenCallback done) {
        m_tokenSource->getToken(context, [this, done](const account::TokenResult &result) {
            // The result holds either the token or an AuthError. The token is stored before it is
            // handed on, so that withoutSecrets can already mask it in errors from the attempt
            // that uses it.
            if (const auto *token = std::get_if<QString>(&result)) {
                m_authToken = *token;
                done(*token, QString());
            } else {
                done(std::nullopt, std::get<account::AuthError>(result).description());
            }
        });
    });
    // The user id is read when the URL is built, not when the callback is set, so a retry uses
    // whichever user is current by then.
    connection->setUrlForToken(
        [this](const QString &token) { return registryRoomUrl(m_partykitHost, m_userId.value_or(QString()), token); });
    QObject::connect(connection, &net::WebSocketConnection::opened, this, &NativeRegistryService::handleOpen);
    QObject::connect(connection, &net::WebSocketConnection::closed, this, [this](int code, const QString &) {
        registryLog(u"📝 [NativeRegistry] WebSocket closed with code: " + QString::number(code));
        if (code == QWebSocketProtocol::CloseCodeTooMuchData)
            registryLog(QStringLiteral("❌ [NativeRegistry] Message over the size limit refused"));
        handleClose();
    });
    QObject::connect(connection, &net::WebSocketConnection::socketError, this, [this](const QString &text) {
        // The error text could quote the request URL, whose query holds the token, so it is masked
        // before it is logged.
        registryLog((m_connection->isSending() ? u"❌ [NativeRegistry] Send error: "
                                               : u"❌ [NativeRegistry] Receive error: ")
                    + withoutSecrets(text));
        handleClose();
    });
    QObject::connect(connection, &net::WebSocketConnection::textReceived, this,
                     [this](const QString &text) { handleFrame(text.toUtf8()); });
    QObject::connect(connection, &net::WebSocketConnection::undecodableFrame, this, [] {
        registryLog(QStringLiteral("⚠️ [NativeRegistry] Dropped a binary message that is not UTF-8 text"));
    });
    QObject::connect(connection, &net::WebSocketConnection::handshakeTimedOut, this, [this] {
        registryLog(QStringLiteral("❌ [NativeRegistry] Connection timed out"));
        handleClose();
    });
    // The outbox is told of a ping only if it was written; otherwise it would wait for the answer
    // to a ping that never left.
    QObject::connect(connection, &net::WebSocketConnection::pingDue, this, [this] {
        if (transmit(pingMessage()))
            m_outbox->pingSent();
    });
    QObject::connect(connection, &net::WebSocketConnection::silenceTimedOut, this, [this] {
        registryLog(QStringLiteral("❌ [NativeRegistry] No answer from the server; connection lost"));
        handleClose();
    });
    // A failed token fetch is treated like a lost connection, so handleClose schedules the next
    // try.
    QObject::connect(connection, &net::WebSocketConnection::tokenFailed, this, [this](const QString &text) {
        registryLog(u"❌ [NativeRegistry] Could not get a session token: " + text);
        handleClose();
    });
    // This does not go through handleClose, so no retry is scheduled from here. Clearing m_gaveUp
    // also keeps a returning network from starting another attempt.
    QObject::connect(connection, &net::WebSocketConnection::invalidUrl, this, [this] {
        m_gaveUp = false;
        setConnectionStatus(NativeRegistryConnectionStatus::error(QStringLiteral("Invalid URL")));
    });
}

int NativeRegistryService::reconnectAttempts() const
{
    return m_connection->attempts();
}

void NativeRegistryService::setMaxIncomingMessageSize(qint64 bytes)
{
    m_connection->setMaxIncomingMessageSize(bytes);
}

// A repeated status emits nothing, so listeners hear only real changes. The field is set before
// the signal, so a slot that reads it back sees the new value.
void NativeRegistryService::setConnectionStatus(const NativeRegistryConnectionStatus &status)
{
    if (m_connectionStatus == status)
        return;
    m_connectionStatus = status;
    emit connectionStatusChanged();
}

void NativeRegistryService::setModelContext(model::ModelContext *context)
{
    m_modelContext = context;
    updateOutboxUser();
    m_outbox->setModelContext(context);
}

void NativeRegistryService::setDocumentStore(model::DocumentStore *store)
{
    m_documentStore = store;
    updateOutboxUser();
}

// Picks the user the outbox rows belong to: the id given to setUserId first, then the store's
// current user. An empty id counts as no user, and since it is still a set value, an empty
// m_userId also keeps the store from being asked. sendChange and updateDocumentView call this
// again before recording, so a change of the store's user is picked up there.
void NativeRegistryService::updateOutboxUser()
{
    std::optional<QString> user = m_userId;
    if (!user && m_documentStore)
        user = m_documentStore->currentUserId();
    if (user && user->isEmpty())
        user.reset();
    m_outbox->setUserId(user);
}

void NativeRegistryService::setLastSyncDate(const QDateTime &date)
{
    if (m_lastSyncDate == date)
        return;
    m_lastSyncDate = date;
    emit lastSyncDateChanged();
}

// Covers work that the status does not show: a waiting retry, for instance, runs while the status
// reads disconnected or, after giving up, error.
bool NativeRegistryService::attemptInProgress() const
{
    return m_connection->hasSocket() || m_connection->isFetchingToken() || m_connection->retryPending();
}

// A changed id ends any connection or attempt, because the room belongs to the previous user. It
// does not open the new one; the caller has to call connect(). Setting the same id again leaves
// the connection alone.
void NativeRegistryService::setUserId(const std::optional<QString> &userId)
{
    const bool changed = userId != m_userId;
    m_userId = userId;
    updateOutboxUser();
    registryLog(u"📝 [NativeRegistry] User ID updated: userId=" + userId.value_or(QStringLiteral("nil")));
    const auto kind = m_connectionStatus.kind();
    if (changed
        && (kind == NativeRegistryConnectionStatus::Kind::connected
            || kind == NativeRegistryConnectionStatus::Kind::connecting || attemptInProgress()))
        disconnect();
}

// Opens the socket with the token already held, without fetching a new one. Calling it while
// connected only asks for the full state again, and calling it while connecting does nothing. A
// status of connected with a socket that is no longer open falls through to a new attempt.
void NativeRegistryService::connect()
{
    if (!m_userId || !m_authToken) {
        registryLog(QStringLiteral("⚠️ [NativeRegistry] Cannot connect: missing credentials"));
        setConnectionStatus(NativeRegistryConnectionStatus::error(QStringLiteral("Missing credentials")));
        return;
    }
    if (m_connectionStatus.kind() == NativeRegistryConnectionStatus::Kind::connecting) {
        registryLog(QStringLiteral("⚠️ [NativeRegistry] Already connecting"));
        return;
    }
    if (m_connectionStatus.kind() == NativeRegistryConnectionStatus::Kind::connected && m_connection->isOpen()) {
        requestFullState();
        return;
    }
    m_gaveUp = false;
    // A waiting retry must go first, or its timer could start a second attempt beside this one.
    // The attempt count is left as it is until handleOpen resets it.
    m_connection->cancelRetry();
    setConnectionStatus(NativeRegistryConnectionStatus::connecting());
    registryLog(u"📝 [NativeRegistry] Connecting to registry-" + *m_userId + u"...");
    tearDownSocket();
    // A false result means that no usable URL could be made, so the connecting status set above
    // has to be replaced.
    if (!m_connection->open(*m_authToken)) {
        m_gaveUp = false;
        setConnectionStatus(NativeRegistryConnectionStatus::error(QStringLiteral("Invalid URL")));
    }
}

// Retries with a fresh token. Without a token source or a user it falls back to connect(), which
// uses the stored token or reports the missing credentials.
void NativeRegistryService::attemptReconnect(bool afterGivingUp)
{
    if (!m_tokenSource || !m_userId) {
        connect();
        return;
    }
    // After giving up, the error stays on show while the attempt runs, and m_gaveUp stays set so
    // that another failure does not replace it with disconnected.
    if (!afterGivingUp)
        setConnectionStatus(NativeRegistryConnectionStatus::connecting());
    registryLog(u"📝 [NativeRegistry] Connecting to registry-" + *m_userId + u"...");
    tearDownSocket();
    m_connection->openWithFreshToken();
}

// Runs for first connections and reconnections alike. The attempts start from zero again, so the
// next loss gets the full number of retries, and the full state is requested each time because
// changes made elsewhere during the gap were not received.
void NativeRegistryService::handleOpen()
{
    m_gaveUp = false;
    m_connection->resetAttempts();
    setConnectionStatus(NativeRegistryConnectionStatus::connected());
    registryLog(QStringLiteral("✅ [NativeRegistry] Connected"));
    requestFullState();
    m_connection->startPing();
}

// Shared end of every failed or lost connection. Once given up, the error status is kept instead
// of flickering to disconnected on each further failure.
void NativeRegistryService::handleClose()
{
    tearDownSocket();
    if (!m_gaveUp)
        setConnectionStatus(NativeRegistryConnectionStatus::disconnected());
    scheduleReconnect();
}

void NativeRegistryService::scheduleReconnect()
{
    // An empty delay means that the attempts are used up. The count is not reset at that point, so
    // a later failure comes back here and, while no delay is given, waits giveUpRetryMs again.
    const std::optional<qint64> delay = m_connection->scheduleRetry([this] { attemptReconnect(false); });
    if (!delay) {
        registryLog(u"❌ [NativeRegistry] Max reconnect attempts reached (" + QString::number(maxReconnectAttempts)
                    + u")");
        // Set before the status signal and before the wait starts; it is what lets
        // networkBecameReachable cut that wait short.
        m_gaveUp = true;
        setConnectionStatus(NativeRegistryConnectionStatus::error(kGiveUpText));
        m_connection->retryAfter(giveUpRetryMs, [this] { attemptReconnect(true); });
        return;
    }
    // The delay is in milliseconds and shown in seconds with one decimal: 1500 is logged as 1.5s.
    registryLog(u"📝 [NativeRegistry] Reconnecting in " + QString::number(double(*delay) / 1000.0, 'f', 1)
                + u"s (attempt " + QString::number(m_connection->attempts()) + u'/'
                + QString::number(maxReconnectAttempts) + u")...");
}

// Acts only after giving up, since before that a retry is already on its way. An attempt with a
// socket or a token fetch under way is left to finish.
void NativeRegistryService::networkBecameReachable()
{
    if (!m_gaveUp || m_connection->hasSocket() || m_connection->isFetchingToken())
        return;
    // Stops the give-up timer, which would otherwise start a second attempt later.
    m_connection->cancelRetry();
    attemptReconnect(true);
}

// The guard lasts until handleMessage returns, so it covers saves made directly by dispatchMessage
// or by slots of messageReceived. A save put off to a later turn of the event loop would fall
// outside it and be recorded as a local change.
void NativeRegistryService::handleFrame(const QByteArray &utf8)
{
    // What a message makes the store save came from the registry: it is no change to send back.
    const RegistryOutbox::ApplyingRecords applying(m_outbox);
    handleMessage(utf8);
}

// A message that does not decode is logged and dropped without closing the connection. Malformed
// records inside a full state are only counted, and the rest of the message still goes on.
void NativeRegistryService::handleMessage(const QByteArray &utf8)
{
    const core::Result<ServerMessage> message = decodeServerMessage(utf8);
    if (!message) {
        registryLog(u"❌ [NativeRegistry] JSON decode error: " + message.error());
        return;
    }
    if (message->skippedRecords > 0)
        registryLog(u"⚠️ [NativeRegistry] Skipped " + QString::number(message->skippedRecords)
                    + u" malformed record(s) in full state");
    // Listeners get the message before dispatchMessage acts on it.
    emit messageReceived(*message);
    dispatchMessage(*message);
}

void NativeRegistryService::requestFullState()
{
    registryLog(QStringLiteral("📝 [NativeRegistry] Requesting full state..."));
    send(getFullStateMessage());
}

// For messages without an outbox row, where a failed write needs no follow-up: a lost full state
// request, for example, is made again by the next handleOpen.
void NativeRegistryService::send(const QJsonObject &message)
{
    (void)transmit(message);
}

// True means that the text was handed to the socket, not that the server has it. Callers use the
// result to decide whether a row may be marked as sent.
bool NativeRegistryService::transmit(const QJsonObject &message)
{
    if (!canTransmit())
        return false;
    // JSON has no NaN or infinity, and Qt would write them as null, so the whole message is
    // refused rather than sent with a value silently changed.
    if (!allNumbersFinite(message)) {
        registryLog(QStringLiteral("❌ [NativeRegistry] JSON encoding error: a number is not finite"));
        return false;
    }
    const QString text = QString::fromUtf8(QJsonDocument(message).toJson(QJsonDocument::Compact));
    return m_connection->sendText(text);
}

bool NativeRegistryService::canTransmit() const
{
    // Qt drops frames written before the opening handshake ends, so only an open socket takes them.
    if (!m_connection->isOpen()) {
        registryLog(QStringLiteral("⚠️ [NativeRegistry] Cannot send: not connected"));
        return false;
    }
    return true;
}

// Offline, the outbox row stands for the message: it is built only for an open socket.
bool NativeRegistryService::transmitBuilt(const std::function<QJsonObject()> &message)
{
    return canTransmit() && transmit(message());
}

// Common path of the create, update and delete methods. A held row is only recorded, or discarded
// on deletion. Otherwise the row is recorded and then written if possible. Take a document created
// offline and edited once connected: the pending change is create and the new one is update, so
// they differ and sendPending chooses the form. An edit with no earlier pending change is sent by
// the given builder instead.
void NativeRegistryService::sendChange(RegistryOutbox::Kind kind, const QUuid &id,
                                       RegistryOutbox::Change change,
                                       const std::function<QJsonObject()> &message, const QString &logLine)
{
    updateOutboxUser();
    if (m_outbox->isHeld(kind, id)) {
        // Never sent: a deletion leaves the server nothing to delete.
        if (change == RegistryOutbox::Change::remove)
            m_outbox->discard(kind, id);
        else
            m_outbox->record(kind, id, change);
        registryLog(logLine + core::uuidText(id));
        return;
    }
    // Recorded before the write, so that the change survives a closed socket or a failed send. If
    // no row is pending afterwards, an open socket still carries the message, but there is nothing
    // to mark as sent.
    m_outbox->record(kind, id, change);
    const std::optional<RegistryOutbox::Change> pending = m_outbox->pendingChange(kind, id);
    // An update of a row whose create was never written goes as the create; once the create is on the
    // open socket, which keeps order, the update goes in its own form.
    if (pending && m_connection->isOpen() && (*pending != change || m_outbox->createWritten(kind, id)))
        (void)m_outbox->sendPending(kind, id);
    else if (transmitBuilt(message) && pending)
        m_outbox->markSent(kind, id);
    registryLog(logLine + core::uuidText(id));
}

// Sends rows brought back by a restore: those listed in rows.inserted as creates, the others as
// updates. Without a user, createWorkspace and createDocument would return early and drop the row,
// which is why new rows then take the update path.
void NativeRegistryService::sendRestoredRows(const model::RestoredRows &rows)
{
    // One outbox write for the whole restore rather than one per row.
    const RegistryOutbox::Batch batch(m_outbox);
    // The create forms need the user; without one a new row goes as an update.
    const bool canCreate = m_userId.has_value();
    // Inside this function the lambda hides the member function send.
    const auto send = [&rows, canCreate](const auto &list, auto create, auto update) {
        for (auto *row : list) {
            if (canCreate && rows.inserted.contains(row->id()))
                create(row);
            else
                update(row);
        }
    };
    // Workspaces go before documents, because a document belongs to a workspace that the server
    // should know by then.
    send(rows.workspaces, [this](model::Workspace *w) { createWorkspace(w); },
         [this](model::Workspace *w) { updateWorkspace(w); });
    send(rows.documents, [this](model::Document *d) { createDocument(d); },
         [this](model::Document *d) { updateDocument(d); });
    send(rows.statuses, [this](model::StatusDefinition *s) { createStatusDefinition(s); },
         [this](model::StatusDefinition *s) { updateStatusDefinition(s); });
    send(rows.tasks, [this](model::TolvuTask *t) { createTask(t); }, [this](model::TolvuTask *t) { updateTask(t); });
    send(rows.schedules, [this](model::TaskSchedule *s) { createTaskSchedule(s); },
         [this](model::TaskSchedule *s) { updateTaskSchedule(s); });
}

// Must be called before createWorkspace for the same id. From then on sendChange only records
// changes to that workspace, until it is released or deleted.
void NativeRegistryService::holdWorkspaceCreate(const QUuid &workspaceId)
{
    m_outbox->hold(RegistryOutbox::Kind::workspace, workspaceId);
}

// Does nothing for a workspace that is not held. Offline, the row simply stays pending in the
// outbox; with an open socket it goes out at once.
void NativeRegistryService::releaseWorkspaceCreate(const QUuid &workspaceId)
{
    if (!m_outbox->release(RegistryOutbox::Kind::workspace, workspaceId))
        return;
    if (m_outbox->pendingChange(RegistryOutbox::Kind::workspace, workspaceId) && m_connection->isOpen())
        (void)m_outbox->sendPending(RegistryOutbox::Kind::workspace, workspaceId);
}

// Called before a document or workspace is sent, because its message would otherwise refer to a
// workspace whose create is still held back. A null workspace gives an empty chain and releases
// nothing.
void NativeRegistryService::releaseHeldAncestors(const model::Workspace *workspace)
{
    if (!m_outbox->holdsAny())
        return;
    // Root first, so that no workspace goes before its parent.
    QList<const model::Workspace *> chain;
    // Climbing from C through its parent B to the root A yields A, B, C, since each step is put in
    // front. The contains check ends the walk if the parents form a loop, which would otherwise
    // never finish.
    for (const model::Workspace *w = workspace; w; w = w->parentWorkspace()) {
        if (chain.contains(w))
            break;
        chain.prepend(w);
    }
    for (const model::Workspace *w : std::as_const(chain)) {
        if (m_outbox->isHeld(RegistryOutbox::Kind::workspace, w->id()))
            releaseWorkspaceCreate(w->id());
    }
}

// Without a user id nothing is sent or recorded, since the create message needs it. The builder
// may capture by reference because sendChange calls it, if at all, before returning.
void NativeRegistryService::createDocument(model::Document *document)
{
    if (!document || !m_userId)
        return;
    releaseHeldAncestors(document->workspace());
    sendChange(
        RegistryOutbox::Kind::document, document->id(), RegistryOutbox::Change::create,
        [&] { return createDocumentMessage(*document, *m_userId); },
        QStringLiteral("📝 [NativeRegistry] Created document: "));
}

// Needs no user id, unlike the create. Ancestors are released here too, since an edited document
// can sit in a held workspace, for example after a move.
void NativeRegistryService::updateDocument(model::Document *document)
{
    if (!document)
        return;
    releaseHeldAncestors(document->workspace());
    sendChange(
        RegistryOutbox::Kind::document, document->id(), RegistryOutbox::Change::update,
        [&] { return updateDocumentMessage(*document); },
        QStringLiteral("📝 [NativeRegistry] Updated document: "));
}

// Takes only the id, so it still works once the document object is gone.
void NativeRegistryService::deleteDocument(const QUuid &documentId)
{
    sendChange(
        RegistryOutbox::Kind::document, documentId, RegistryOutbox::Change::remove,
        [&] { return deleteDocumentMessage(documentId); },
        QStringLiteral("📝 [NativeRegistry] Deleted document: "));
}

void NativeRegistryService::createWorkspace(model::Workspace *workspace)
{
    if (!workspace || !m_userId)
        return;
    // Starts at the parent and not at the workspace itself, so that a hold on this workspace stays
    // in force while those above it are released.
    releaseHeldAncestors(workspace->parentWorkspace());
    sendChange(
        RegistryOutbox::Kind::workspace, workspace->id(), RegistryOutbox::Change::create,
        [&] { return createWorkspaceMessage(*workspace, *m_userId); },
        QStringLiteral("📝 [NativeRegistry] Created workspace: "));
}

// If the workspace itself is held, its parents are still released, but the edit is only recorded
// and goes out when the hold ends.
void NativeRegistryService::updateWorkspace(model::Workspace *workspace)
{
    if (!workspace)
        return;
    releaseHeldAncestors(workspace->parentWorkspace());
    sendChange(
        RegistryOutbox::Kind::workspace, workspace->id(), RegistryOutbox::Change::update,
        [&] { return updateWorkspaceMessage(*workspace); },
        QStringLiteral("📝 [NativeRegistry] Updated workspace: "));
}

void NativeRegistryService::deleteWorkspace(const QUuid &workspaceId)
{
    sendChange(
        RegistryOutbox::Kind::workspace, workspaceId, RegistryOutbox::Change::remove,
        [&] { return deleteWorkspaceMessage(workspaceId); },
        QStringLiteral("📝 [NativeRegistry] Deleted workspace: "));
}

// Works without a user id, because the message is built from the task alone.
void NativeRegistryService::createTask(model::TolvuTask *task)
{
    if (!task)
        return;
    sendChange(
        RegistryOutbox::Kind::task, task->id(), RegistryOutbox::Change::create,
        [&] { return createTaskMessage(*task); }, QStringLiteral("📝 [NativeRegistry] Created task: "));
}

void NativeRegistryService::updateTask(model::TolvuTask *task)
{
    if (!task)
        return;
    sendChange(
        RegistryOutbox::Kind::task, task->id(), RegistryOutbox::Change::update,
        [&] { return updateTaskMessage(*task); }, QStringLiteral("📝 [NativeRegistry] Updated task: "));
}

void NativeRegistryService::createStatusDefinition(model::StatusDefinition *status)
{
    if (!status)
        return;
    sendChange(
        RegistryOutbox::Kind::status, status->id(), RegistryOutbox::Change::create,
        [&] { return createStatusDefinitionMessage(*status); },
        QStringLiteral("📝 [NativeRegistry] Created status definition: "));
}

void NativeRegistryService::updateStatusDefinition(model::StatusDefinition *status)
{
    if (!status)
        return;
    sendChange(
        RegistryOutbox::Kind::status, status->id(), RegistryOutbox::Change::update,
        [&] { return updateStatusDefinitionMessage(*status); },
        QStringLiteral("📝 [NativeRegistry] Updated status definition: "));
}

void NativeRegistryService::deleteStatusDefinition(const QUuid &statusId)
{
    sendChange(
        RegistryOutbox::Kind::status, statusId, RegistryOutbox::Change::remove,
        [&] { return deleteStatusDefinitionMessage(statusId); },
        QStringLiteral("📝 [NativeRegistry] Deleted status definition: "));
}

void NativeRegistryService::createTaskSchedule(model::TaskSchedule *schedule)
{
    if (!schedule)
        return;
    sendChange(
        RegistryOutbox::Kind::schedule, schedule->id(), RegistryOutbox::Change::create,
        [&] { return createTaskScheduleMessage(*schedule); },
        QStringLiteral("📝 [NativeRegistry] Created task schedule: "));
}

// An edit to a schedule whose create still waits in the outbox is not sent in the update form
// built here; sendChange leaves the form to sendPending.
void NativeRegistryService::updateTaskSchedule(model::TaskSchedule *schedule)
{
    if (!schedule)
        return;
    sendChange(
        RegistryOutbox::Kind::schedule, schedule->id(), RegistryOutbox::Change::update,
        [&] { return updateTaskScheduleMessage(*schedule); },
        QStringLiteral("📝 [NativeRegistry] Updated task schedule: "));
}

void NativeRegistryService::deleteTaskSchedule(const QUuid &scheduleId)
{
    sendChange(
        RegistryOutbox::Kind::schedule, scheduleId, RegistryOutbox::Change::remove,
        [&] { return deleteTaskScheduleMessage(scheduleId); },
        QStringLiteral("📝 [NativeRegistry] Deleted task schedule: "));
}

// Does not use sendChange, because its message carries a single flag and could leave out an
// earlier unsent toggle. If one flag was toggled offline and the other is toggled once connected,
// sendPending sends both. The document must therefore already hold the new value when this is
// called.
void NativeRegistryService::updateDocumentView(const QUuid &documentId, model::DocumentViewFlag flag, bool value)
{
    updateOutboxUser();
    // The message holds one flag; after a toggle this socket has not carried, both flags go, from the
    // document. One it carried needs no second frame.
    const bool earlierPending =
        m_outbox->pendingChange(RegistryOutbox::Kind::documentView, documentId).has_value()
        && !(m_connection->isOpen() && m_outbox->sentOnOpenSocket(RegistryOutbox::Kind::documentView, documentId));
    // earlierPending has to be worked out before this line, because recording can itself make the
    // row pending. If sendPending then fails, the single-flag message below is tried.
    m_outbox->record(RegistryOutbox::Kind::documentView, documentId, RegistryOutbox::Change::update);
    if (earlierPending && m_connection->isOpen() && m_outbox->sendPending(RegistryOutbox::Kind::documentView, documentId))
        return;
    if (transmit(updateDocumentViewMessage(documentId, flag, value)))
        m_outbox->markSent(RegistryOutbox::Kind::documentView, documentId);
}

// A deliberate end: it calls tearDownSocket rather than handleClose, so no retry is scheduled, and
// clearing m_gaveUp keeps a returning network from reconnecting.
void NativeRegistryService::disconnect()
{
    registryLog(QStringLiteral("📝 [NativeRegistry] Disconnecting..."));
    m_gaveUp = false;
    m_connection->cancelRetry();
    tearDownSocket();
    m_connection->resetAttempts();
    setConnectionStatus(NativeRegistryConnectionStatus::disconnected());
}

// Shared by new attempts, closes and the destructor, and may run without a socket, in which case
// the outbox is not told of a loss. The outbox has to be told before close(), while hasSocket()
// can still report the socket.
void NativeRegistryService::tearDownSocket()
{
    // Also a socket the server closed, which is no longer open by now: what was written on it is
    // unconfirmed however it ended.
    if (m_connection->hasSocket())
        m_outbox->connectionLost();
    m_connection->close();
    // A refusal whose row the socket did not get to confirm as gone is told as a refusal.
    releaseHeldRefusal();
}

QString NativeRegistryService::withoutSecrets(QString text) const
{
    // Replacing an empty string would insert the marker throughout the text, so an empty token is
    // skipped.
    if (m_authToken && !m_authToken->isEmpty()) {
        text.replace(*m_authToken, QStringLiteral("<token>"));
        // The URL holds the token percent-encoded, so both forms are masked: for "a+b", the text
        // "a%2Bb" is replaced as well.
        text.replace(QString::fromLatin1(QUrl::toPercentEncoding(*m_authToken)), QStringLiteral("<token>"));
    }
    return text;
}

} // namespace tolvu::sync
