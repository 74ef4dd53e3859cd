// The test backend's server: HTTP parsing and limits, routes, tokens, scripted replies and restarts.
#include "backendfixture.h"
#include "wsclient.h"

#include <backend/testbackend.h>

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QJsonArray>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace tolvu::testsupport;

namespace {

// Sends raw bytes and returns what the server writes until it closes or has answered one response.
QByteArray rawExchange(quint16 port, const QByteArray &bytes)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    if (!QTest::qWaitFor([&] { return socket.state() == QAbstractSocket::ConnectedState; }, 5000))
        return {};
    socket.write(bytes);
    QByteArray answer;
    // The answer counts as complete once the socket has closed, or once the head and as many body
    // bytes as Content-Length announces are in. A response without that header thus needs the
    // server to close the connection, or the wait times out.
    const bool answered = QTest::qWaitFor(
        [&] {
            // Read before the state check, so bytes that came in just before the close are kept.
            answer += socket.readAll();
            if (socket.state() != QAbstractSocket::ConnectedState)
                return true;
            const qsizetype head = answer.indexOf("\r\n\r\n");
            const qsizetype lengthAt = answer.toLower().indexOf("content-length: ");
            if (head < 0 || lengthAt < 0 || lengthAt > head)
                return false;
            const qsizetype end = answer.indexOf("\r\n", lengthAt);
            // The header name with colon and space is 16 bytes long. For "Content-Length: 12" the
            // line end lies 18 bytes after lengthAt, so 2 digits are read as 12, and the whole
            // answer must reach head + 4 + 12 bytes, the 4 being the separator after the head.
            return answer.size() >= head + 4 + answer.mid(lengthAt + 16, end - lengthAt - 16).toInt();
        },
        5000);
    return answered ? answer : QByteArray();
}

int statusOf(const QByteArray &answer)
{
    // "HTTP/1.1 " takes 9 bytes, so in "HTTP/1.1 404 Not Found" the three from position 9 are 404.
    // The empty answer of a timeout gives 0, which matches no expected status.
    return answer.mid(9, 3).toInt();
}

} // namespace

// Each test starts its own backend with a /probe route that echoes the request, then reaches it
// through QNetworkAccessManager, a WsClient or raw bytes. Scripted delays and token lifetimes run
// on the fixture's m_scheduler and m_clock, so a test advances these instead of waiting, and for a
// delay must first see that the request has arrived.
class BackendCoreTest final : public BackendFixture
{
    Q_OBJECT

private:
    QNetworkAccessManager m_network;

    // An empty token sends no Authorization header, which is how the missing-token case arises.
    // The caller releases the reply with deleteLater; after a failed check it stays a child of
    // m_network.
    QNetworkReply *get(const QString &path, const QByteArray &token = {})
    {
        QNetworkRequest request(m_backend->httpUrl(path));
        if (!token.isEmpty())
            request.setRawHeader("Authorization", "Bearer " + token);
        return m_network.get(request);
    }

    static bool finish(QNetworkReply *reply)
    {
        // The finished signal is emitted once, so waiting for it after the reply is done would run
        // into the timeout. True means that the reply has ended, with or without an error, which
        // is why callers check the status or error themselves.
        if (!reply->isFinished()) {
            QSignalSpy finished(reply, &QNetworkReply::finished);
            if (!finished.wait(5000))
                return false;
        }
        return true;
    }

private slots:
    void init()
    {
        QVERIFY(startBackend());
        m_backend->addRoute("GET", u"/probe"_s, [](const BackendRequest &request) {
            return BackendResponse::json(200, QJsonObject{{u"path"_s, request.path},
                                                          {u"raw"_s, QString::fromUtf8(request.rawPath)},
                                                          {u"user"_s, request.userId}});
        });
    }

    void cleanup()
    {
        stopBackend();
    }

    void route_answersWithRawPath()
    {
        QNetworkReply *reply = get(u"/probe/a b"_s);
        QVERIFY(finish(reply));
        QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
        const QJsonObject body = QJsonDocument::fromJson(reply->readAll()).object();
        QCOMPARE(body.value(u"path"_s).toString(), u"/probe/a b"_s);
        QCOMPARE(body.value(u"raw"_s).toString(), u"/probe/a%20b"_s);
        QCOMPARE(m_backend->log(TestBackend::LogEntry::Kind::Request).size(), 1);
        QCOMPARE(m_backend->log().constFirst().rawPath, QByteArray("/probe/a%20b"));
        reply->deleteLater();
    }

    void scriptedReplies_comeInOrder_thenTheRoute()
    {
        m_backend->scriptRoute("GET", u"/probe"_s,
                               {ScriptedReply::jsonError(429, u"slow down"_s), ScriptedReply::reply(502),
                                ScriptedReply::html(500, "<html>oops</html>"), ScriptedReply::reply(200, "\xff\xfe{"),
                                ScriptedReply::reply(204, {}, {})});
        const QList<int> statuses{429, 502, 500, 200, 204, 200};
        // The last entry just keeps the lists the same length: five requests use up the scripted
        // replies, and the sixth body comes from the route and is searched for its path instead.
        // The bytes ff fe are not valid UTF-8 and have to arrive unchanged.
        const QList<QByteArray> bodies{"{\"error\":\"slow down\"}", "", "<html>oops</html>", "\xff\xfe{", "", {}};
        for (qsizetype i = 0; i < statuses.size(); ++i) {
            QNetworkReply *reply = get(u"/probe"_s);
            QVERIFY(finish(reply));
            QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), statuses.at(i));
            const QByteArray body = reply->readAll();
            if (i < bodies.size() - 1)
                QCOMPARE(body, bodies.at(i));
            else
                QVERIFY(body.contains("\"path\":\"/probe\""));
            reply->deleteLater();
        }
    }

    void delayedReply_waitsForTheScheduler()
    {
        m_backend->scriptRoute("GET", u"/probe"_s, {ScriptedReply::delayed(30000)});
        QNetworkReply *reply = get(u"/probe"_s);
        // Waits until the request has arrived and its reply is held in the scheduler; advancing
        // earlier would leave nothing to release.
        QTRY_COMPARE(m_scheduler.pendingCount(), 1);
        QVERIFY(!reply->isFinished());
        m_scheduler.advance(30000);
        QVERIFY(finish(reply));
        QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
        reply->deleteLater();
    }

    void silence_andTruncation()
    {
        m_backend->scriptRoute("GET", u"/probe"_s, {ScriptedReply::silence(), ScriptedReply::truncated(200, "{\"a\":12345}")});
        QNetworkReply *silent = get(u"/probe"_s);
        // The two scripted replies are handed out in order of arrival. Waiting for the first
        // request in the log keeps the second, which may use another connection, from overtaking
        // it and taking the silence.
        QTRY_COMPARE(m_backend->log(TestBackend::LogEntry::Kind::Request).size(), 1);
        QNetworkReply *truncated = get(u"/probe"_s);
        QVERIFY(finish(truncated));
        QVERIFY(truncated->error() != QNetworkReply::NoError);
        QVERIFY(!silent->isFinished());
        m_backend->stop();
        QVERIFY(finish(silent));
        QVERIFY(silent->error() != QNetworkReply::NoError);
        silent->deleteLater();
        truncated->deleteLater();
    }

    void tokens_resolveToTheirUser_data()
    {
        // The token column holds labels: valid, expired and signedout stand for tokens the test
        // issues itself, while nope is sent as it is and the null string sends no token.
        QTest::addColumn<QString>("token");
        QTest::addColumn<int>("status");
        QTest::newRow("valid") << u"valid"_s << int(TokenStatus::Valid);
        QTest::newRow("missing") << QString() << int(TokenStatus::Missing);
        QTest::newRow("unknown") << u"nope"_s << int(TokenStatus::Unknown);
        QTest::newRow("expired") << u"expired"_s << int(TokenStatus::Expired);
        QTest::newRow("signed out") << u"signedout"_s << int(TokenStatus::SignedOut);
    }

    void tokens_resolveToTheirUser()
    {
        QFETCH(QString, token);
        QFETCH(int, status);
        const QString user = m_state->addUser(u"a@example.com"_s);
        QString sent = token;
        if (token == u"valid"_s || token == u"expired"_s || token == u"signedout"_s)
            sent = m_state->issueToken(user, 60000);
        // The clock moves by exactly the 60000 lifetime, so this also fixes the boundary: a token
        // whose lifetime has just run out is already expired.
        if (token == u"expired"_s)
            m_clock.advance(60000);
        if (token == u"signedout"_s)
            m_state->signOutUser(user);
        // The route holds a reference to this local, so /who must not be requested after the test
        // has returned. The handler runs even with a bad token: the backend reports the token's
        // status and leaves userId empty instead of refusing by itself.
        BackendRequest seen;
        m_backend->addRoute("GET", u"/who"_s, [&seen](const BackendRequest &request) {
            seen = request;
            return BackendResponse::empty(204);
        });
        QNetworkReply *reply = get(u"/who"_s, sent.toUtf8());
        QVERIFY(finish(reply));
        QCOMPARE(int(seen.tokenStatus), status);
        QCOMPARE(seen.userId, status == int(TokenStatus::Valid) ? user : QString());
        reply->deleteLater();
    }

    void upgradeHooks_refuseHangAndDelay()
    {
        const QString user = m_state->addUser(u"a@example.com"_s);
        const QString token = m_state->issueToken(user);
        const QString room = u"/parties/registry/registry-"_s + user;
        // Each hook applies to one upgrade, given by the final 1, and they are used up in the
        // order of registration: the first client is refused, the second hangs, the third is
        // delayed and the fourth connects normally.
        m_backend->refuseUpgrades(room, 503, 1);
        m_backend->hangUpgrades(room, 1);
        m_backend->delayUpgrades(room, 2000, 1);
        WsClient refused, hanging, delayed, plain;
        QVERIFY(!refused.open(m_backend->wsUrl(room, token)));
        QCOMPARE(m_backend->log(TestBackend::LogEntry::Kind::Upgrade).constLast().status, 503);
        hanging.socket.open(m_backend->wsUrl(room, token));
        // The hanging client must reach the backend before the delayed one opens, or they could
        // swap hooks.
        QTRY_COMPARE(m_backend->log(TestBackend::LogEntry::Kind::Upgrade).size(), 2);
        QCOMPARE(m_backend->log(TestBackend::LogEntry::Kind::Upgrade).constLast().status, 0);
        delayed.socket.open(m_backend->wsUrl(room, token));
        QTRY_COMPARE(m_scheduler.pendingCount(), 1);
        QVERIFY(delayed.socket.state() != QAbstractSocket::ConnectedState);
        m_scheduler.advance(2000);
        QTRY_COMPARE(delayed.socket.state(), QAbstractSocket::ConnectedState);
        QVERIFY(hanging.socket.state() != QAbstractSocket::ConnectedState);
        QVERIFY(plain.open(m_backend->wsUrl(room, token)));
        // Counts the delayed and the plain client; the refused and hanging ones did not become
        // sockets.
        QCOMPARE(m_backend->sockets(room).size(), 2);
    }

    void socketHooks_data()
    {
        QTest::addColumn<QString>("hook");
        QTest::newRow("close with code and reason") << u"close"_s;
        QTest::newRow("drop") << u"drop"_s;
        QTest::newRow("drop after frames") << u"dropAfter"_s;
        QTest::newRow("mute") << u"mute"_s;
        QTest::newRow("inject") << u"inject"_s;
    }

    void socketHooks()
    {
        QFETCH(QString, hook);
        const QString user = m_state->addUser(u"a@example.com"_s);
        const QString room = u"/parties/registry/registry-"_s + user;
        // This hook acts on upgrades and so must be set before the client opens; the others work
        // on the socket that is already open.
        if (hook == u"dropAfter"_s)
            m_backend->dropUpgradesAfterFrames(room, 2, 1);
        WsClient client;
        QVERIFY(client.open(m_backend->wsUrl(room, m_state->issueToken(user))));
        BackendSocket *socket = m_backend->sockets(room).value(0);
        QVERIFY(socket);
        const QJsonObject ping{{u"type"_s, u"ping"_s}};
        const QJsonObject fullState{{u"type"_s, u"getFullState"_s}};
        if (hook == u"close"_s) {
            socket->close(4001, u"going"_s);
            QVERIFY(client.waitClosed());
            QCOMPARE(int(client.socket.closeCode()), 4001);
            QCOMPARE(client.socket.closeReason(), u"going"_s);
        } else if (hook == u"drop"_s) {
            socket->drop();
            QVERIFY(client.waitClosed());
            QCOMPARE(m_backend->log(TestBackend::LogEntry::Kind::Closed).size(), 1);
        } else if (hook == u"dropAfter"_s) {
            client.send(ping);
            client.send(ping);
            client.send(ping);
            QVERIFY(client.waitClosed());
            QCOMPARE(client.types(), (QStringList{u"pong"_s, u"pong"_s}));
        } else if (hook == u"mute"_s) {
            // Muting suppresses the pong but not the full state. The ping goes out first, so
            // fullState arriving as the only frame shows that the ping was passed over and is not
            // just late.
            socket->setMuted(true);
            client.send(ping);
            client.send(fullState);
            QVERIFY(client.waitFor(1));
            QCOMPARE(client.types(), QStringList{u"fullState"_s});
        } else if (hook == u"inject"_s) {
            socket->send(R"({"type":"documentDeleted","documentId":"X"})");
            QVERIFY(client.waitFor(1));
            QCOMPARE(client.types(), QStringList{u"documentDeleted"_s});
            QCOMPARE(m_backend->log(TestBackend::LogEntry::Kind::FrameOut).size(), 1);
        }
    }

    void restart_keepsPortAndData()
    {
        const QString user = m_state->addUser(u"a@example.com"_s);
        const QString token = m_state->issueToken(user);
        const QString room = u"/parties/registry/registry-"_s + user;
        m_state->putRow(user, u"statusDefinitions"_s, QJsonObject{{u"id"_s, u"S"_s}});
        WsClient before;
        QVERIFY(before.open(m_backend->wsUrl(room, token)));
        const quint16 port = m_backend->port();
        // Stopping closes the open sockets and makes new upgrades fail but leaves m_state alone,
        // so the token issued earlier and the row stored in statusDefinitions are still good after
        // the restart.
        m_backend->stop();
        QVERIFY(before.waitClosed());
        WsClient refused;
        QVERIFY(!refused.open(m_backend->wsUrl(room, token)));
        QVERIFY(m_backend->restart());
        QCOMPARE(m_backend->port(), port);
        WsClient after;
        QVERIFY(after.open(m_backend->wsUrl(room, token)));
        after.send(QJsonObject{{u"type"_s, u"getFullState"_s}});
        QVERIFY(after.waitFor(1));
        QCOMPARE(after.received.constFirst().value(u"statusDefinitions"_s).toArray().size(), 1);
    }

    void limits_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("status");
        QTest::newRow("garbage") << QByteArray("hello there\r\n\r\n") << 400;
        QTest::newRow("no path") << QByteArray("GET probe HTTP/1.1\r\n\r\n") << 400;
        QTest::newRow("bad header") << QByteArray("GET /probe HTTP/1.1\r\nnocolon\r\n\r\n") << 400;
        QTest::newRow("bad length") << QByteArray("POST /probe HTTP/1.1\r\nContent-Length: x\r\n\r\n") << 400;
        QTest::newRow("chunked") << QByteArray("POST /probe HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n") << 400;
        // 4194305 is 4 * 1024 * 1024 + 1. No body follows, so the 413 has to come from the
        // announced length.
        QTest::newRow("huge body") << QByteArray("POST /probe HTTP/1.1\r\nContent-Length: 4194305\r\n\r\n") << 413;
        // This sends 71680 bytes of header value with no blank line after them, so the server has
        // to refuse while the head is still incomplete.
        QTest::newRow("huge head") << (QByteArray("GET /probe HTTP/1.1\r\nX-Big: ") + QByteArray(70 * 1024, 'a')) << 400;
        QTest::newRow("no route") << QByteArray("GET /nothing HTTP/1.1\r\n\r\n") << 404;
        QTest::newRow("ok") << QByteArray("GET /probe HTTP/1.1\r\n\r\n") << 200;
    }

    void limits()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, status);
        QCOMPARE(statusOf(rawExchange(m_backend->port(), bytes)), status);
        // The server still answers afterwards.
        QCOMPARE(statusOf(rawExchange(m_backend->port(), "GET /probe HTTP/1.1\r\n\r\n")), 200);
    }
};

QTEST_GUILESS_MAIN(BackendCoreTest)
#include "tst_backendcore.moc"
