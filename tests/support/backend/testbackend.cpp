/*
 * Runs the HTTP and WebSocket server that the rooms and endpoints plug into. onReadyRead() parses
 * requests from a TCP connection: plain ones go through handleRequest() to a script or the route
 * with the longest prefix, upgrades through handleUpgrade() and acceptUpgrade() to the WebSocket
 * server and then, in onWebSocket(), to a room. When a commit hook is set, frames sent while a
 * handler runs are held, committed together and sent by flushHeld(); responses are written after a
 * commit of their own. Scripts can replace, delay, cut short or withhold answers and upgrades.
 */
#include "testbackend.h"

#include "collabroom.h"

#include <core/scheduler.h>

#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>
#include <QWebSocket>
#include <QWebSocketServer>

namespace tolvu::testsupport {

namespace {

// Set on a TCP socket while a request on it waits for its answer. onReadyRead() stops parsing
// meanwhile, so pipelined requests are answered in the order they came.
const char busyProperty[] = "tolvuBackendBusy";

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 101: return "Switching Protocols";
    case 200: return "OK";
    case 201: return "Created";
    case 204: return "No Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 413: return "Payload Too Large";
    case 422: return "Unprocessable Entity";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    default: return "Status";
    }
}

bool prefixMatches(const QString &path, const QString &prefix)
{
    // Plain text comparison that ignores path segments: "/api" also matches "/apix". An empty
    // prefix matches every path.
    return prefix.isEmpty() || path.startsWith(prefix);
}

} // namespace

// --- BackendSocket ---

BackendSocket::BackendSocket(TestBackend *backend, QWebSocket *socket, const BackendRequest &request)
    : QObject(backend), m_backend(backend), m_socket(socket), m_path(request.path), m_rawPath(request.rawPath),
      m_userId(request.userId)
{
}

bool BackendSocket::isOpen() const
{
    return m_socket && m_socket->state() == QAbstractSocket::ConnectedState;
}

void BackendSocket::send(const QByteArray &text)
{
    // A true result from holdFrame() means the frame was queued and flushHeld() will pass it to
    // transmit() later. Checking isOpen() first keeps frames for a closed socket from causing a
    // commit.
    if (!isOpen() || m_backend->holdFrame(this, text, false))
        return;
    transmit(text, false);
}

void BackendSocket::transmit(const QByteArray &bytes, bool binary)
{
    // Checked again because a held frame may get here after its socket has closed. Logging follows
    // the check, so the log shows frames in the order they were handed to the socket, without
    // those dropped here.
    if (!isOpen())
        return;
    m_backend->appendLog({TestBackend::LogEntry::Kind::FrameOut, {}, m_rawPath, 0, bytes, m_userId});
    if (binary)
        m_socket->sendBinaryMessage(bytes);
    else
        m_socket->sendTextMessage(QString::fromUtf8(bytes));
}

void BackendSocket::sendJson(const QJsonObject &message)
{
    send(QJsonDocument(message).toJson(QJsonDocument::Compact));
}

void BackendSocket::sendBinary(const QByteArray &bytes)
{
    if (!isOpen() || m_backend->holdFrame(this, bytes, true))
        return;
    transmit(bytes, true);
}

void BackendSocket::close(int code, const QString &reason)
{
    if (m_socket)
        m_socket->close(QWebSocketProtocol::CloseCode(code), reason);
}

void BackendSocket::drop()
{
    // Unlike close(), this skips the closing handshake and discards data not yet written.
    if (m_socket)
        m_socket->abort();
}

// --- TestBackend ---

class TestBackend::Holding final
{
public:
    // Marks the span in which a handler runs. The count allows spans to nest, and since copying is
    // disabled each increment is matched by one release().
    explicit Holding(TestBackend *backend) : m_backend(backend) { ++m_backend->m_holding; }
    ~Holding() { m_backend->release(); }
    Q_DISABLE_COPY_MOVE(Holding)

private:
    TestBackend *m_backend;
};

// Decides whether a frame may leave now. True means it was queued and the caller must not send it;
// false means the caller sends it itself, after any commit it needed.
bool TestBackend::holdFrame(BackendSocket *socket, const QByteArray &bytes, bool binary)
{
    // Relayed rooms (the only ones taking binary frames) hold no state of this backend.
    if (!m_commit || socket->m_binary)
        return false;
    // A non-empty queue also holds the frame, even outside a handler; otherwise it would overtake
    // frames sent before it.
    if (m_holding > 0 || !m_held.isEmpty()) {
        m_held.append({socket, bytes, binary});
        scheduleFlush();
        return true;
    }
    // No handler is running and nothing is waiting, so the state is committed on the spot and the
    // frame can go straight out.
    m_commit();
    return false;
}

void TestBackend::release()
{
    // A flush that ran while a handler was still holding did nothing and cleared its flag, so the
    // outermost release asks for another.
    if (--m_holding == 0 && m_commit && !m_held.isEmpty())
        scheduleFlush();
}

// Everything handled in one turn of the event loop is committed together, then its frames leave.
void TestBackend::scheduleFlush()
{
    if (m_flushScheduled)
        return;
    m_flushScheduled = true;
    // The queued call runs once control is back in the event loop, so further frames sent in this
    // turn join the same commit. With the backend as context object, the call is dropped if the
    // backend is destroyed first.
    QMetaObject::invokeMethod(this, [this] { flushHeld(); }, Qt::QueuedConnection);
}

void TestBackend::flushHeld()
{
    // Cleared before the early return, so that release() or a later frame can schedule the next
    // flush.
    m_flushScheduled = false;
    if (m_holding > 0 || m_held.isEmpty())
        return;
    // The commit comes before the first frame leaves. The hook may have been removed since the
    // frames were queued; they are then sent without one.
    if (m_commit)
        m_commit();
    // The queue is emptied before sending, so the loop runs over a list that nothing called from
    // transmit() can change.
    const QList<HeldFrame> held = std::exchange(m_held, {});
    for (const HeldFrame &frame : held) {
        if (frame.socket)
            frame.socket->transmit(frame.bytes, frame.binary);
    }
}

TestBackend::TestBackend(BackendState *state, core::Scheduler *scheduler, QObject *parent)
    : QObject(parent), m_ownState(state ? nullptr : std::make_unique<BackendState>()),
      m_state(state ? state : m_ownState.get()), m_scheduler(scheduler), m_server(new QTcpServer(this)),
      m_wsServer(new QWebSocketServer(QStringLiteral("tolvu-test-backend"), QWebSocketServer::NonSecureMode, this))
{
    connect(m_server, &QTcpServer::newConnection, this, &TestBackend::onNewConnection);
    // The WebSocket server does not listen on a port; it gets its connections from
    // acceptUpgrade().
    connect(m_wsServer, &QWebSocketServer::newConnection, this, &TestBackend::onWebSocket);
    installRooms(*this);
    installHttpEndpoints(*this);
}

TestBackend::~TestBackend()
{
    // The child sockets would otherwise be deleted by the QObject destructor, after the lists
    // their handlers use are gone.
    closeAll();
}

bool TestBackend::start(quint16 port)
{
    // The socket with which stop() occupied the port has to go before the server can listen there
    // again.
    delete m_portHold;
    m_portHold = nullptr;
    if (!m_server->listen(QHostAddress::LocalHost, port))
        return false;
    // With port 0 the system picks one; storing the actual number lets restart() and the URLs use
    // it.
    m_port = m_server->serverPort();
    return true;
}

void TestBackend::stop()
{
    closeAll();
    // A socket that is bound but not listening keeps the port occupied while connection attempts
    // are refused, so clients see a backend that is down and start() can take the same port again.
    // A port of 0 means the server was not started yet.
    if (m_port != 0 && !m_portHold) {
        m_portHold = new QTcpSocket(this);
        if (!m_portHold->bind(QHostAddress::LocalHost, m_port, QAbstractSocket::ShareAddress))
            qWarning("TestBackend: port %u could not be held while stopped: %s", unsigned(m_port),
                     qPrintable(m_portHold->errorString()));
    }
}

void TestBackend::closeAll()
{
    m_server->close();
    // Dropping a socket can lead to socketGone(), which removes it from m_sockets, so the loop
    // needs its own copy. The connections below are copied for the same reason.
    const QList<BackendSocket *> open = m_sockets;
    for (BackendSocket *socket : open)
        socket->drop();
    const QList<QPointer<QTcpSocket>> connections = m_connections;
    for (const QPointer<QTcpSocket> &connection : connections) {
        if (connection)
            connection->abort();
    }
    m_connections.clear();
    m_pendingUpgrades.clear();
}

bool TestBackend::restart()
{
    closeAll();
    return start(m_port);
}

bool TestBackend::isListening() const
{
    return m_server->isListening();
}

QString TestBackend::host() const
{
    return QStringLiteral("127.0.0.1:%1").arg(m_port);
}

QUrl TestBackend::httpUrl(const QString &path) const
{
    QUrl url;
    url.setScheme(QStringLiteral("http"));
    url.setHost(QStringLiteral("127.0.0.1"));
    url.setPort(m_port);
    url.setPath(path);
    return url;
}

QUrl TestBackend::wsUrl(const QString &path, const QString &token) const
{
    QUrl url = httpUrl(path);
    url.setScheme(QStringLiteral("ws"));
    // A null token leaves the query out, while an empty one that is not null still gives "token=",
    // so both cases can be tested.
    if (!token.isNull()) {
        QUrlQuery query;
        // Encoded beforehand so that separators inside the token survive: "a+b&c" becomes
        // "a%2Bb%26c", which resolveToken() decodes back.
        query.addQueryItem(QStringLiteral("token"), QString::fromLatin1(QUrl::toPercentEncoding(token)));
        url.setQuery(query);
    }
    return url;
}

core::Scheduler *TestBackend::scheduler() const
{
    return m_scheduler ? m_scheduler : core::Scheduler::current();
}

void TestBackend::addRoute(const QByteArray &method, const QString &pathPrefix, Handler handler)
{
    // Exactly one of the two handler fields is filled; handleRequest() tells synchronous from
    // asynchronous routes by that.
    m_routes.append({method, pathPrefix, std::move(handler), {}});
}

void TestBackend::addAsyncRoute(const QByteArray &method, const QString &pathPrefix, AsyncHandler handler)
{
    m_routes.append({method, pathPrefix, {}, std::move(handler)});
}

void TestBackend::addRoom(const QString &pathPrefix, UpgradeCheck check, RoomHandler handler, bool binary)
{
    m_rooms.append({pathPrefix, std::move(check), std::move(handler), binary});
}

void TestBackend::relayRooms(const QString &pathPrefix, quint16 port)
{
    // The gate decides on upgrades under this prefix and on each binary frame from a client; what
    // passes goes to the server on the given local port.
    auto *gate = new CollabRoomGate(this, pathPrefix);
    const auto relay = [port, gate](BackendSocket *socket, const BackendRequest &request) {
        // Each client socket gets an upstream connection of its own, as its child, so the two are
        // destroyed together.
        auto *upstream = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, socket);
        // Frames that arrive before the upstream socket is open wait in order.
        auto waiting = std::make_shared<QList<std::pair<bool, QByteArray>>>();
        const auto forward = [upstream, waiting](bool binary, const QByteArray &bytes) {
            if (upstream->state() != QAbstractSocket::ConnectedState) {
                waiting->append({binary, bytes});
            } else if (binary) {
                upstream->sendBinaryMessage(bytes);
            } else {
                upstream->sendTextMessage(QString::fromUtf8(bytes));
            }
        };
        connect(socket, &BackendSocket::textReceived, upstream, [forward](const QByteArray &text) { forward(false, text); });
        // A binary frame the gate does not admit is dropped here, before it could join the waiting
        // ones.
        connect(socket, &BackendSocket::binaryReceived, upstream, [forward, gate, socket](const QByteArray &bytes) {
            if (gate->admits(socket, bytes))
                forward(true, bytes);
        });
        // From here on forward() sends directly, so the frames collected so far go out first and
        // the list is emptied.
        connect(upstream, &QWebSocket::connected, upstream, [upstream, waiting] {
            for (const auto &[binary, bytes] : std::as_const(*waiting)) {
                if (binary)
                    upstream->sendBinaryMessage(bytes);
                else
                    upstream->sendTextMessage(QString::fromUtf8(bytes));
            }
            waiting->clear();
        });
        connect(upstream, &QWebSocket::textMessageReceived, socket, [socket](const QString &text) { socket->send(text.toUtf8()); });
        connect(upstream, &QWebSocket::binaryMessageReceived, socket, [socket](const QByteArray &bytes) { socket->sendBinary(bytes); });
        // The upstream's close code and reason are passed on, so the client sees the closure as
        // the server meant it. The connection below carries a close the other way.
        connect(upstream, &QWebSocket::disconnected, socket, [socket, upstream] {
            socket->close(upstream->closeCode(), upstream->closeReason());
        });
        connect(socket, &BackendSocket::closed, upstream, [upstream] { upstream->close(); });
        // The session token stays here: the collaboration server behind the relay checks nothing.
        QUrlQuery query = request.query;
        query.removeAllQueryItems(QStringLiteral("token"));
        QUrl target(QStringLiteral("ws://127.0.0.1"));
        target.setPort(port);
        target.setPath(request.path);
        target.setQuery(query);
        upstream->open(target);
    };
    // The last argument marks the room as binary: onWebSocket() then emits raw frames as
    // binaryReceived, and holdFrame() lets this room's frames through without a commit.
    addRoom(pathPrefix, [gate](const BackendRequest &request) { return gate->checkUpgrade(request); }, relay, true);

    // Plain HTTP requests of any method under the same prefix are forwarded too. The route is
    // asynchronous because the answer arrives through the event loop.
    addAsyncRoute("*", pathPrefix, [this, port](const BackendRequest &request, Reply reply) {
        if (!m_network)
            m_network = new QNetworkAccessManager(this);
        QUrl target(QStringLiteral("http://127.0.0.1"));
        target.setPort(port);
        // The raw path is used, so the client's own percent-encoding reaches the server instead of
        // a decoded and re-encoded form.
        QNetworkRequest forwarded(QUrl(target.toString() + QString::fromUtf8(request.rawPath), QUrl::StrictMode));
        if (!request.header("content-type").isEmpty())
            forwarded.setRawHeader("Content-Type", request.header("content-type"));
        QNetworkReply *answer = m_network->sendCustomRequest(forwarded, request.method, request.body);
        connect(answer, &QNetworkReply::finished, this, [answer, reply] {
            answer->deleteLater();
            // The attribute is missing when no HTTP response came at all, which toInt() turns into
            // 0; the client then gets a 502. An error status from the server is passed on as it
            // is.
            const int status = answer->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            if (status == 0) {
                reply(BackendResponse::error(502, QStringLiteral("Collaboration server unreachable")));
                return;
            }
            BackendResponse response{status, {}, answer->readAll()};
            const QByteArray type = answer->rawHeader("Content-Type");
            if (!type.isEmpty())
                response.setHeader("Content-Type", type);
            reply(response);
        });
    });
}

QList<TestBackend::LogEntry> TestBackend::log(LogEntry::Kind kind) const
{
    QList<LogEntry> result;
    for (const LogEntry &entry : m_log) {
        if (entry.kind == kind)
            result.append(entry);
    }
    return result;
}

void TestBackend::appendLog(const LogEntry &entry)
{
    m_log.append(entry);
}

void TestBackend::addViolation(const QString &text)
{
    m_violations.append(text);
    emit violationAdded(text);
}

void TestBackend::scriptRoute(const QByteArray &method, const QString &pathPrefix, const QList<ScriptedReply> &replies)
{
    m_routeScripts.append({method, pathPrefix, replies});
}

void TestBackend::refuseUpgrades(const QString &pathPrefix, int status, int count)
{
    // The value after the prefix depends on the kind: a status here, milliseconds in
    // delayUpgrades(), a frame count in dropUpgradesAfterFrames(), and unused in hangUpgrades().
    m_upgradeScripts.append({UpgradeScript::Kind::Refuse, pathPrefix, status, count});
}

void TestBackend::hangUpgrades(const QString &pathPrefix, int count)
{
    m_upgradeScripts.append({UpgradeScript::Kind::Hang, pathPrefix, 0, count});
}

void TestBackend::delayUpgrades(const QString &pathPrefix, qint64 ms, int count)
{
    m_upgradeScripts.append({UpgradeScript::Kind::Delay, pathPrefix, int(ms), count});
}

void TestBackend::dropUpgradesAfterFrames(const QString &pathPrefix, int frames, int count)
{
    m_upgradeScripts.append({UpgradeScript::Kind::DropAfter, pathPrefix, frames, count});
}

void TestBackend::clearScripts()
{
    // Scripts already taken keep their effect: a delayed answer or upgrade still comes, and an
    // open socket keeps its drop count.
    m_routeScripts.clear();
    m_upgradeScripts.clear();
}

QList<BackendSocket *> TestBackend::sockets(const QString &pathPrefix) const
{
    QList<BackendSocket *> result;
    for (BackendSocket *socket : m_sockets) {
        if (prefixMatches(socket->path(), pathPrefix) && socket->isOpen())
            result.append(socket);
    }
    return result;
}

void TestBackend::onNewConnection()
{
    while (QTcpSocket *socket = m_server->nextPendingConnection()) {
        m_connections.append(socket);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QObject::destroyed, this, [this, socket] {
            // The QPointer may already read null when destroyed is emitted, so null entries are
            // removed along with the matching one.
            m_connections.removeIf([socket](const QPointer<QTcpSocket> &p) { return !p || p == socket; });
        });
    }
}

// The head is peeked, not read, so that an upgrade reaches the WebSocket server untouched.
void TestBackend::onReadyRead(QTcpSocket *socket)
{
    // Loops because one read may bring several requests. A busy connection is left alone until its
    // answer is written, when handleRequest() calls back here.
    while (socket->state() == QAbstractSocket::ConnectedState && !socket->property(busyProperty).toBool()) {
        // The extra 4 bytes leave room for the blank line that ends a head of exactly
        // maxHeaderBytes.
        const QByteArray available = socket->peek(qMin<qint64>(socket->bytesAvailable(), maxHeaderBytes + 4));
        const qsizetype headEnd = available.indexOf("\r\n\r\n");
        // An incomplete head stays in the buffer and is peeked again from its start when more data
        // arrives, unless it is already over the limit.
        if (headEnd < 0) {
            if (available.size() > maxHeaderBytes)
                writeError(socket, 400, "request head too large");
            return;
        }
        const QList<QByteArray> lines = available.left(headEnd).split('\n');
        const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
        if (requestLine.size() != 3 || !requestLine.at(2).startsWith("HTTP/1.") || !requestLine.at(1).startsWith('/')) {
            writeError(socket, 400, "malformed request line");
            return;
        }
        BackendRequest request;
        request.method = requestLine.at(0);
        request.rawPath = requestLine.at(1);
        const qsizetype queryStart = request.rawPath.indexOf('?');
        // For "/a%20b?x=1" the path becomes "/a b" and the query x=1, while rawPath keeps the text
        // as sent for the log and the relay.
        const QByteArray rawPathOnly = queryStart < 0 ? request.rawPath : request.rawPath.left(queryStart);
        request.path = QUrl::fromPercentEncoding(rawPathOnly);
        if (queryStart >= 0)
            request.query = QUrlQuery(QString::fromUtf8(request.rawPath.mid(queryStart + 1)));
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines.at(i).trimmed();
            if (line.isEmpty())
                continue;
            const qsizetype colon = line.indexOf(':');
            if (colon <= 0) {
                writeError(socket, 400, "malformed header");
                return;
            }
            // Names are stored in lower case, which is why lookups elsewhere use lower-case names.
            request.headers.insert(line.left(colon).trimmed().toLower(), line.mid(colon + 1).trimmed());
        }
        // Done before the upgrade branch, because rooms check the user as well as routes do.
        resolveToken(request);

        if (request.header("upgrade").compare("websocket", Qt::CaseInsensitive) == 0) {
            handleUpgrade(socket, request);
            return;
        }
        if (!request.header("transfer-encoding").isEmpty()) {
            writeError(socket, 400, "chunked bodies are not accepted");
            return;
        }
        qint64 length = 0;
        // Without this header the request has no body and length stays 0.
        if (request.headers.contains("content-length")) {
            bool ok = false;
            length = request.header("content-length").toLongLong(&ok);
            if (!ok || length < 0) {
                writeError(socket, 400, "malformed Content-Length");
                return;
            }
        }
        // Refused on the announced length, without waiting for the body. Unlike the 400 answers
        // above, this one is logged as a request.
        if (length > maxBodyBytes) {
            appendLog({LogEntry::Kind::Request, request.method, request.rawPath, 413, {}, request.userId});
            writeError(socket, 413, "request body too large");
            return;
        }
        // A head of 100 bytes with a Content-Length of 20 needs 100 + 4 + 20 = 124 bytes. Nothing
        // is consumed until they are all there, so the next readyRead simply parses the head
        // again.
        const qint64 total = headEnd + 4 + length;
        if (socket->bytesAvailable() < total)
            return; // the rest of the body is still coming
        socket->read(headEnd + 4);
        request.body = socket->read(length);
        handleRequest(socket, request);
    }
}

void TestBackend::resolveToken(BackendRequest &request) const
{
    // The Authorization header takes precedence; the query parameter serves clients such as
    // WebSocket ones that pass the token in the URL, as wsUrl() does.
    const QByteArray authorization = request.header("authorization");
    if (authorization.startsWith("Bearer "))
        request.token = QString::fromUtf8(authorization.mid(7).trimmed());
    else if (request.query.hasQueryItem(QStringLiteral("token")))
        request.token = request.query.queryItemValue(QStringLiteral("token"), QUrl::FullyDecoded);
    request.tokenStatus = request.token.isEmpty() ? TokenStatus::Missing : m_state->checkToken(request.token, &request.userId);
    // Drops whatever checkToken() may have filled in, so handlers and the log see a user ID just
    // for a valid token.
    if (request.tokenStatus != TokenStatus::Valid)
        request.userId.clear();
}

const TestBackend::Route *TestBackend::findRoute(const BackendRequest &request) const
{
    const Route *best = nullptr;
    for (const Route &route : m_routes) {
        if (route.method != "*" && route.method != request.method)
            continue;
        if (!prefixMatches(request.path, route.prefix))
            continue;
        // The longest prefix wins: "/api/teams/7" goes to "/api/teams/" rather than "/api/". The
        // strict comparison leaves a tie to the route added first.
        if (!best || route.prefix.size() > best->prefix.size())
            best = &route;
    }
    return best;
}

const TestBackend::Room *TestBackend::findRoom(const QString &path) const
{
    const Room *best = nullptr;
    for (const Room &room : m_rooms) {
        // Same rule as in findRoute(): longest prefix, then the earliest added.
        if (prefixMatches(path, room.prefix) && (!best || room.prefix.size() > best->prefix.size()))
            best = &room;
    }
    return best;
}

std::optional<ScriptedReply> TestBackend::takeScript(const BackendRequest &request)
{
    // Scripts are tried in the order they were added and each reply is used once. A script with no
    // replies left is passed over, so a later one for the same path takes its turn.
    for (RouteScript &script : m_routeScripts) {
        if ((script.method == "*" || script.method == request.method) && prefixMatches(request.path, script.prefix)
            && !script.replies.isEmpty()) {
            return script.replies.takeFirst();
        }
    }
    return std::nullopt;
}

void TestBackend::handleRequest(QTcpSocket *socket, BackendRequest request)
{
    // Taken when the request arrives, not when a delay has passed, so replies are matched to
    // requests in order of arrival.
    const std::optional<ScriptedReply> script = takeScript(request);
    const auto answer = [this, socket, request, script] {
        if (socket->state() != QAbstractSocket::ConnectedState)
            return;
        // With a commit hook set, frames the handler sends to sockets wait until it is done and go
        // out in a later turn of the event loop.
        const Holding holding(this);
        socket->setProperty(busyProperty, false);
        if (script && script->kind == ScriptedReply::Kind::Silence) {
            appendLog({LogEntry::Kind::Request, request.method, request.rawPath, 0, request.body, request.userId});
            socket->setProperty(busyProperty, true); // never answers; later requests on it wait too
            return;
        }
        const bool truncate = script && script->kind == ScriptedReply::Kind::Truncated;
        // An asynchronous route may answer after the client has gone and the socket was deleted;
        // the guarded pointer lets finish() notice that.
        const QPointer<QTcpSocket> guarded(socket);
        const auto finish = [this, guarded, request, truncate](const BackendResponse &response) {
            if (!guarded || guarded->state() != QAbstractSocket::ConnectedState)
                return;
            guarded->setProperty(busyProperty, false);
            appendLog({LogEntry::Kind::Request, request.method, request.rawPath, response.status, request.body, request.userId});
            // The change must be stored before the client can read the answer that confirms it.
            if (m_commit)
                m_commit();
            writeResponse(guarded, request, response, truncate);
            emit requestHandled(request, response.status);
            // Requests that arrived meanwhile are already buffered and may bring no further
            // readyRead, so parsing is resumed by hand.
            onReadyRead(guarded);
        };
        const Route *route = findRoute(request);
        // A PassThrough script contributes its delay alone and the real route answers; the other
        // kinds replace the route.
        if (script && script->kind != ScriptedReply::Kind::PassThrough) {
            finish(BackendResponse{script->status, script->headers, script->body});
        } else if (route && route->asyncHandler) {
            // Set before the call because the handler may answer at once: finish() clears the
            // flag, and setting it afterwards would block the connection for good.
            socket->setProperty(busyProperty, true); // later requests on this connection wait for the answer
            route->asyncHandler(request, finish);
        } else if (route) {
            finish(route->handler(request));
        } else {
            finish(BackendResponse::error(404, QStringLiteral("Not found")));
        }
    };
    if (script && script->delayMs > 0) {
        // The connection counts as busy during the delay, so a later request cannot be answered
        // before this one.
        socket->setProperty(busyProperty, true);
        scheduler()->schedule(script->delayMs, false, socket, answer);
        return;
    }
    answer();
}

void TestBackend::writeResponse(QTcpSocket *socket, const BackendRequest &request, const BackendResponse &response,
                                bool truncate)
{
    QByteArray out = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + reasonPhrase(response.status) + "\r\n";
    for (const auto &header : response.headers)
        out += header.first + ": " + header.second + "\r\n";
    out += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
    const bool close = truncate || request.header("connection").compare("close", Qt::CaseInsensitive) == 0;
    out += close ? "Connection: close\r\n\r\n" : "Connection: keep-alive\r\n\r\n";
    // Content-Length above still gives the full size: a body of 9 bytes is announced as 9, but 4
    // are sent before the connection closes, so the client sees a broken transfer.
    out += truncate ? response.body.left(response.body.size() / 2) : response.body;
    socket->write(out);
    // Closes after the pending bytes are written, whereas abort() would discard them.
    if (close)
        socket->disconnectFromHost();
}

void TestBackend::writeError(QTcpSocket *socket, int status, const QByteArray &message)
{
    BackendRequest request;
    // A made-up request asking for "close" makes writeResponse() end the connection, since after a
    // malformed request the start of the next one is unknown.
    request.headers.insert("connection", "close");
    const BackendResponse response = BackendResponse::error(status, QString::fromUtf8(message));
    socket->readAll();
    writeResponse(socket, request, response);
}

TestBackend::UpgradeScript *TestBackend::takeUpgradeScript(const QString &path, UpgradeScript::Kind kind)
{
    for (UpgradeScript &script : m_upgradeScripts) {
        // A count of 2 serves two upgrades and then stays at 0, which is passed over. A negative
        // count is not decremented and so has no limit.
        if (script.kind == kind && script.remaining != 0 && prefixMatches(path, script.prefix)) {
            if (script.remaining > 0)
                --script.remaining;
            // Points into m_upgradeScripts, so callers must read what they need before that list
            // changes.
            return &script;
        }
    }
    return nullptr;
}

void TestBackend::handleUpgrade(QTcpSocket *socket, const BackendRequest &request)
{
    // From now on the connection's bytes must not be parsed as HTTP requests here.
    disconnect(socket, &QTcpSocket::readyRead, this, nullptr);
    const auto refuse = [this, socket, &request](int status) {
        appendLog({LogEntry::Kind::Upgrade, request.method, request.rawPath, status, {}, request.userId});
        writeError(socket, status, status == 401 ? "unauthorized" : status == 403 ? "forbidden" : "refused");
    };
    // Scripted refusals come before the room lookup, so they work for paths without a room and
    // spare the room's own check.
    if (const UpgradeScript *script = takeUpgradeScript(request.path, UpgradeScript::Kind::Refuse)) {
        refuse(script->value);
        return;
    }
    if (takeUpgradeScript(request.path, UpgradeScript::Kind::Hang)) {
        appendLog({LogEntry::Kind::Upgrade, request.method, request.rawPath, 0, {}, request.userId});
        return; // the handshake never completes
    }
    const Room *room = findRoom(request.path);
    if (!room) {
        refuse(404);
        return;
    }
    // A check returns 0 to accept or the status to refuse with; a room without a check accepts
    // everyone.
    if (const int status = room->check ? room->check(request) : 0) {
        refuse(status);
        return;
    }
    // Taken after the room has agreed, so refused upgrades do not use up the count. The value -1
    // stands for a socket that is not to be dropped.
    const UpgradeScript *dropScript = takeUpgradeScript(request.path, UpgradeScript::Kind::DropAfter);
    const int dropAfter = dropScript ? dropScript->value : -1;
    if (const UpgradeScript *delay = takeUpgradeScript(request.path, UpgradeScript::Kind::Delay)) {
        QPointer<QTcpSocket> guarded(socket);
        // The request is copied into the callback, since the caller's object is gone when the
        // delay ends, and the client may have left by then too.
        scheduler()->schedule(delay->value, false, socket, [this, guarded, request, dropAfter] {
            if (guarded && guarded->state() == QAbstractSocket::ConnectedState)
                acceptUpgrade(guarded, request, dropAfter);
        });
        return;
    }
    acceptUpgrade(socket, request, dropAfter);
}

void TestBackend::acceptUpgrade(QTcpSocket *socket, const BackendRequest &request, int dropAfter)
{
    appendLog({LogEntry::Kind::Upgrade, request.method, request.rawPath, 101, {}, request.userId});
    BackendRequest pending = request;
    // The drop count travels to onWebSocket() as an extra header on the stored request.
    pending.headers.insert("x-tolvu-drop-after", QByteArray::number(dropAfter));
    // The WebSocket server hands out a new object, so the request is found again by the peer's
    // port. That identifies the connection because the server listens on the loopback address
    // alone.
    m_pendingUpgrades.insert(socket->peerPort(), pending);
    m_connections.removeAll(socket);
    // The WebSocket server reads the handshake from the socket's buffer itself.
    disconnect(socket, nullptr, this, nullptr);
    m_wsServer->handleConnection(socket);
    // The handshake is already buffered and may cause no further readyRead, so the signal is
    // raised by hand to make the WebSocket server read it.
    if (socket->bytesAvailable() > 0)
        QMetaObject::invokeMethod(socket, "readyRead", Qt::QueuedConnection);
}

void TestBackend::onWebSocket()
{
    while (QWebSocket *webSocket = m_wsServer->nextPendingConnection()) {
        const auto pending = m_pendingUpgrades.constFind(webSocket->peerPort());
        // No stored request, for instance because closeAll() cleared them during the handshake,
        // means the socket cannot be tied to a room or user.
        if (pending == m_pendingUpgrades.constEnd()) {
            webSocket->abort();
            webSocket->deleteLater();
            continue;
        }
        const BackendRequest request = pending.value();
        m_pendingUpgrades.erase(pending);
        webSocket->setParent(this);
        webSocket->setMaxAllowedIncomingMessageSize(maxFrameBytes);
        webSocket->setMaxAllowedIncomingFrameSize(maxFrameBytes);
        auto *socket = new BackendSocket(this, webSocket, request);
        socket->m_dropAfter = request.header("x-tolvu-drop-after").toInt();
        const Room *room = findRoom(request.path);
        socket->m_binary = room && room->binary;
        m_sockets.append(socket);
        const auto received = [this, socket](const QByteArray &text) {
            appendLog({LogEntry::Kind::FrameIn, {}, socket->m_rawPath, 0, text, socket->m_userId});
            {
                // The inner block ends the holding before the drop check below; flushHeld() would
                // return without sending anything while it lasts.
                const Holding holding(this);
                emit socket->textReceived(text);
            }
            // With a count of 2 the first frame leaves 1 and the second reaches 0 and drops the
            // socket. The initial -1 fails the first test and is not counted.
            if (socket->m_dropAfter > 0 && --socket->m_dropAfter == 0 && socket->m_socket) {
                // Called directly because the scheduled flush would run after the drop, when the
                // socket is closed.
                flushHeld();
                socket->m_socket->flush(); // the answers to the counted frames still go out
                socket->drop();
            }
        };
        connect(webSocket, &QWebSocket::textMessageReceived, socket,
                [received](const QString &text) { received(text.toUtf8()); });
        connect(webSocket, &QWebSocket::binaryMessageReceived, socket, [this, socket, received](const QByteArray &bytes) {
            // Frames of binary rooms are passed on raw and do not count towards the scripted drop.
            if (socket->m_binary) {
                appendLog({LogEntry::Kind::FrameIn, {}, socket->m_rawPath, 0, bytes, socket->m_userId});
                emit socket->binaryReceived(bytes);
                return;
            }
            const QString text = QString::fromUtf8(bytes);
            // Decoding replaces invalid bytes, so the round trip differs for them: a lone 0xFF
            // comes back as the three bytes EF BF BD. Valid text in a binary frame is handled like
            // a text frame.
            if (text.toUtf8() != bytes) {
                appendLog({LogEntry::Kind::FrameIn, {}, socket->m_rawPath, 0, bytes, socket->m_userId});
                addViolation(QStringLiteral("%1: binary frame that is not UTF-8 text").arg(socket->path()));
                return;
            }
            received(bytes);
        });
        connect(webSocket, &QWebSocket::disconnected, socket, [this, socket, webSocket] {
            appendLog({LogEntry::Kind::Closed, {}, socket->m_rawPath, int(webSocket->closeCode()), {}, socket->m_userId});
            socketGone(socket);
        });
        emit socketOpened(socket);
        if (room && room->handler) {
            // What the room sends on joining is held and committed together, like the answers to a
            // frame.
            const Holding holding(this);
            room->handler(socket, request);
        }
        // A scripted count of 0 drops the socket right after it opened, before it has delivered a
        // frame.
        if (socket->m_dropAfter == 0)
            socket->drop();
    }
}

void TestBackend::socketGone(BackendSocket *socket)
{
    // Taking the socket off the list first keeps a second call from doing anything, and keeps
    // sockets() from returning it to handlers of closed.
    if (!m_sockets.removeOne(socket))
        return;
    const QString path = socket->path();
    {
        const Holding holding(this);
        emit socket->closed();
    }
    // This runs inside a signal of the WebSocket itself, so both objects are deleted later from
    // the event loop and not here.
    if (socket->m_socket)
        socket->m_socket->deleteLater();
    socket->deleteLater();
    emit socketClosed(path);
}

} // namespace tolvu::testsupport
