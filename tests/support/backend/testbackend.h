// A local backend on 127.0.0.1 for tests: HTTP/1.1 routes and WebSocket rooms on one port, with a
// request and frame log, a violation list and hooks that script failures.
#pragma once

#include "backendhttp.h"
#include "backendstate.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

class QNetworkAccessManager;
class QTcpServer;
class QTcpSocket;
class QWebSocket;
class QWebSocketServer;

namespace tolvu::core {
class Scheduler;
}

namespace tolvu::testsupport {

class TestBackend;

// One accepted WebSocket of a room.
class BackendSocket final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(BackendSocket)

public:
    QString path() const { return m_path; }      // decoded path without the query
    QByteArray rawPath() const { return m_rawPath; }
    QString userId() const { return m_userId; }  // empty for a relayed socket
    bool isOpen() const;

    // Sends a text frame (logged as sent).
    void send(const QByteArray &text);
    void sendJson(const QJsonObject &message);
    void sendBinary(const QByteArray &bytes);
    // Received "ping" frames get no "pong" while muted.
    void setMuted(bool muted) { m_muted = muted; }
    bool isMuted() const { return m_muted; }
    void close(int code, const QString &reason = {});
    void drop(); // aborts the TCP connection without a close frame
    // Drops the connection once k more frames have been received.
    void dropAfterFrames(int k) { m_dropAfter = k; }

signals:
    void textReceived(const QByteArray &text);
    void binaryReceived(const QByteArray &bytes); // only in rooms that take binary frames
    void closed();

private:
    friend class TestBackend;
    BackendSocket(TestBackend *backend, QWebSocket *socket, const BackendRequest &request);
    void transmit(const QByteArray &bytes, bool binary);
    TestBackend *m_backend;
    QPointer<QWebSocket> m_socket;
    QString m_path;
    QByteArray m_rawPath;
    QString m_userId;
    bool m_muted = false;
    bool m_binary = false;
    int m_dropAfter = -1;
};

class TestBackend final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TestBackend)

public:
    static constexpr qint64 maxBodyBytes = 4 * 1024 * 1024;   // larger bodies get 413
    static constexpr qint64 maxHeaderBytes = 64 * 1024;       // larger heads get 400
    static constexpr qint64 maxFrameBytes = 4 * 1024 * 1024;  // larger messages close 1009

    // Without a state the backend makes its own; the scheduler (for scripted delays) defaults to the
    // process-wide one. Every HTTP endpoint and room is installed.
    explicit TestBackend(BackendState *state = nullptr, core::Scheduler *scheduler = nullptr,
                         QObject *parent = nullptr);
    ~TestBackend() override;

    bool start(quint16 port = 0);
    // Closes the listener and every connection; the state is kept. The port stays bound (refusing
    // connections) until restart(): neither a listener on port 0 nor a client's ephemeral port, which
    // could connect to itself, is given a bound port, so nothing else answers in the backend's place.
    void stop();
    // Listens again on the same port.
    bool restart();
    bool isListening() const;
    quint16 port() const { return m_port; }
    QString host() const; // "127.0.0.1:<port>"
    QUrl httpUrl(const QString &path) const;
    QUrl wsUrl(const QString &path, const QString &token = {}) const; // token as the "token" query item

    BackendState &state() { return *m_state; }
    core::Scheduler *scheduler() const;

    // HTTP routes: the longest matching path prefix of the request's method wins ("*" matches any method).
    using Handler = std::function<BackendResponse(const BackendRequest &)>;
    void addRoute(const QByteArray &method, const QString &pathPrefix, Handler handler);
    // A route that answers later, by calling reply once (a reply after the connection closed is dropped).
    using Reply = std::function<void(const BackendResponse &response)>;
    using AsyncHandler = std::function<void(const BackendRequest &request, Reply reply)>;
    void addAsyncRoute(const QByteArray &method, const QString &pathPrefix, AsyncHandler handler);

    // WebSocket rooms: called with every accepted socket whose path starts with the prefix. The
    // prefix's token check happens before: see addRoom's requireToken.
    using RoomHandler = std::function<void(BackendSocket *socket, const BackendRequest &request)>;
    // Upgrades under the prefix pass check first; a non-zero status refuses them with that status.
    using UpgradeCheck = std::function<int(const BackendRequest &request)>;
    // A room that takes binary frames gets them through binaryReceived; other rooms take text only.
    void addRoom(const QString &pathPrefix, UpgradeCheck check, RoomHandler handler, bool binary = false);
    // Relays every socket under the prefix, frame by frame, and every HTTP request under it to the same
    // path on a server on 127.0.0.1:port (the collaboration server), without a token check.
    void relayRooms(const QString &pathPrefix, quint16 port);

    // The log of requests, upgrades and frames, in order, with raw paths.
    struct LogEntry
    {
        enum class Kind { Request, Upgrade, FrameIn, FrameOut, Closed };
        Kind kind = Kind::Request;
        QByteArray method;
        QByteArray rawPath;
        int status = 0;      // HTTP status of a request or upgrade; close code of Closed
        QByteArray data;     // request body or frame text
        QString userId;
    };
    QList<LogEntry> log() const { return m_log; }
    QList<LogEntry> log(LogEntry::Kind kind) const;
    void clearLog() { m_log.clear(); }
    void appendLog(const LogEntry &entry);

    // Messages or requests that break the forms a client must keep. Tests assert this list empty.
    QStringList violations() const { return m_violations; }
    void addViolation(const QString &text);
    void clearViolations() { m_violations.clear(); }

    // Scripting, HTTP: each request matching method and prefix takes the next reply, then the route answers.
    void scriptRoute(const QByteArray &method, const QString &pathPrefix, const QList<ScriptedReply> &replies);
    // Scripting, upgrades under a prefix (count: how many upgrades; -1 for all until cleared).
    void refuseUpgrades(const QString &pathPrefix, int status, int count = -1);
    void hangUpgrades(const QString &pathPrefix, int count = -1);
    void delayUpgrades(const QString &pathPrefix, qint64 ms, int count = -1);
    // The next sockets under the prefix drop their TCP connection after k received frames.
    void dropUpgradesAfterFrames(const QString &pathPrefix, int frames, int count = -1);
    void clearScripts();

    // Switches of the rooms, false unless set: "registry/echoToSender" (a change also goes back to the
    // socket that sent it), "registry/omitEmptyLists" (a full state leaves empty lists out),
    // "registry/refuseRepeatedCreates" (a create of an id already stored is a violation, not stored).
    void setSwitch(const QString &name, bool on) { m_switches.insert(name, on); }
    bool isSwitchOn(const QString &name) const { return m_switches.value(name, false); }

    // Open sockets whose path starts with the prefix, oldest first.
    QList<BackendSocket *> sockets(const QString &pathPrefix = {}) const;

    // Runs before anything that may tell of a change leaves: an HTTP reply, a frame of the registry or
    // access rooms (a state file commits there). While one is set, the frames that handling requests
    // and received frames sends wait for the end of the event loop's turn, when one commit for all of
    // them has run.
    void setCommit(std::function<void()> commit) { m_commit = std::move(commit); }

signals:
    void requestHandled(const tolvu::testsupport::BackendRequest &request, int status);
    void socketOpened(tolvu::testsupport::BackendSocket *socket);
    void socketClosed(const QString &path);
    void violationAdded(const QString &text);

private:
    friend class BackendSocket;
    struct Connection;
    struct Route
    {
        QByteArray method;
        QString prefix;
        Handler handler;
        AsyncHandler asyncHandler;
    };
    struct Room
    {
        QString prefix;
        UpgradeCheck check;
        RoomHandler handler;
        bool binary = false;
    };
    struct RouteScript
    {
        QByteArray method;
        QString prefix;
        QList<ScriptedReply> replies;
    };
    struct UpgradeScript
    {
        enum class Kind { Refuse, Hang, Delay, DropAfter };
        Kind kind;
        QString prefix;
        int value = 0;     // status, ms or frames
        int remaining = -1;
    };

    void onNewConnection();
    void onReadyRead(QTcpSocket *socket);
    void handleRequest(QTcpSocket *socket, BackendRequest request);
    void handleUpgrade(QTcpSocket *socket, const BackendRequest &request);
    void acceptUpgrade(QTcpSocket *socket, const BackendRequest &request, int dropAfter);
    void onWebSocket();
    void writeResponse(QTcpSocket *socket, const BackendRequest &request, const BackendResponse &response,
                       bool truncate = false);
    void writeError(QTcpSocket *socket, int status, const QByteArray &message);
    void resolveToken(BackendRequest &request) const;
    const Route *findRoute(const BackendRequest &request) const;
    const Room *findRoom(const QString &path) const;
    std::optional<ScriptedReply> takeScript(const BackendRequest &request);
    UpgradeScript *takeUpgradeScript(const QString &path, UpgradeScript::Kind kind);
    void socketGone(BackendSocket *socket);
    void closeAll();
    // Frames sent while a request or frame is handled wait for the end of the handling.
    class Holding;
    bool holdFrame(BackendSocket *socket, const QByteArray &bytes, bool binary);
    void release();
    void scheduleFlush();
    void flushHeld();

    std::unique_ptr<BackendState> m_ownState;
    BackendState *m_state;
    core::Scheduler *m_scheduler;
    QTcpServer *m_server;
    QTcpSocket *m_portHold = nullptr; // bound, never listening, while stopped
    QWebSocketServer *m_wsServer;
    QNetworkAccessManager *m_network = nullptr; // made for the first relayed request
    quint16 m_port = 0;
    QList<Route> m_routes;
    QList<Room> m_rooms;
    QList<RouteScript> m_routeScripts;
    QList<UpgradeScript> m_upgradeScripts;
    QHash<quint16, BackendRequest> m_pendingUpgrades; // by peer port: handed to the WebSocket server, not yet open
    QList<QPointer<QTcpSocket>> m_connections;
    QList<BackendSocket *> m_sockets;
    QList<LogEntry> m_log;
    QStringList m_violations;
    QHash<QString, bool> m_switches;
    std::function<void()> m_commit;
    struct HeldFrame
    {
        QPointer<BackendSocket> socket;
        QByteArray bytes;
        bool binary = false;
    };
    int m_holding = 0;
    bool m_flushScheduled = false;
    QList<HeldFrame> m_held;
};

// Installs the HTTP endpoints (identity and "/api") on a backend; TestBackend's constructor calls it.
void installHttpEndpoints(TestBackend &backend);
// Installs the registry and access rooms; TestBackend's constructor calls it.
void installRooms(TestBackend &backend);

} // namespace tolvu::testsupport
