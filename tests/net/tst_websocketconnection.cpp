// The shared WebSocket connection against a local server on 127.0.0.1, its timers in manual time:
// back-off steps, a token per attempt, the handshake time-out, the ping and the silence after it.
#include <net/websocketconnection.h>

#include <core/scheduler.h>

#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QUrlQuery>
#include <QWebSocket>
#include <QWebSocketServer>
#include <memory>

using namespace Qt::StringLiterals;
using namespace tolvu;
using net::WebSocketConnection;

// Drives WebSocketConnection against a local QWebSocketServer, with sockets in real time and the
// connection's own timers on a hand-moved clock. init installs the manual scheduler and starts the
// server, which records each peer and the token in its URL. makeConnection supplies a connection
// whose address is built from the token, and signal spies record what it reports. Tests wait for a
// socket event first and only then advance the clock, so a timer is checked against a known state.
class WebSocketConnectionTest final : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<core::ManualScheduler> m_scheduler;
    std::unique_ptr<core::ScopedScheduler> m_scope;
    std::unique_ptr<QWebSocketServer> m_server;
    // In order of arrival; tests speak and close from the server's side through the first one.
    QList<QWebSocket *> m_peers;
    QStringList m_tokensSeen;

    // The back-off allows 3 attempts, starting at 2,000 ms and doubling: 2,000, 4,000, 8,000. The
    // ping interval is 25,000 ms, and only the silence limit varies between tests.
    static net::ConnectionPolicy policy(qint64 silenceMs = 0)
    {
        return net::ConnectionPolicy{5'000, 25'000, silenceMs, 1024 * 1024, net::Backoff{3, 2'000, true}};
    }

    std::unique_ptr<WebSocketConnection> makeConnection(qint64 silenceMs = 0)
    {
        auto connection = std::make_unique<WebSocketConnection>(policy(silenceMs));
        const quint16 port = m_server->serverPort();
        // The port is captured by value, so the function doesn't reach back into the server when
        // it is called later.
        connection->setUrlForToken([port](const QString &token) -> std::optional<QUrl> {
            // An empty token stands for a room without an address: open then returns false, and
            // the path through the token fetch reports invalidUrl.
            if (token.isEmpty())
                return std::nullopt;
            QUrl url(u"ws://127.0.0.1:"_s + QString::number(port) + u"/room"_s);
            url.setQuery(u"token="_s + token);
            return url;
        });
        return connection;
    }

private slots:
    void init()
    {
        m_scheduler = std::make_unique<core::ManualScheduler>();
        m_scope = std::make_unique<core::ScopedScheduler>(m_scheduler.get());
        m_server = std::make_unique<QWebSocketServer>(u"room"_s, QWebSocketServer::NonSecureMode);
        QVERIFY(m_server->listen(QHostAddress::LocalHost));
        m_peers.clear();
        m_tokensSeen.clear();
        connect(m_server.get(), &QWebSocketServer::newConnection, this, [this] {
            // Takes every connection that is waiting, since one signal may find more than one in
            // the queue.
            while (QWebSocket *peer = m_server->nextPendingConnection()) {
                m_tokensSeen.append(QUrlQuery(peer->requestUrl()).queryItemValue(u"token"_s));
                m_peers.append(peer);
            }
        });
    }

    void cleanup()
    {
        m_server.reset();
        // The scope goes before the scheduler it points to.
        m_scope.reset();
        m_scheduler.reset();
    }

    // The two rules agree on the first two delays and part at the third: doubling gives 2,000 x 4
    // = 8,000, while multiplying by the attempt gives 2,000 x 3 = 6,000.
    void backoffSteps_data()
    {
        QTest::addColumn<bool>("doubling");
        QTest::addColumn<QList<qint64>>("delays");
        QTest::newRow("doubling") << true << QList<qint64>{2'000, 4'000, 8'000, 16'000, 32'000};
        QTest::newRow("times the attempt") << false << QList<qint64>{2'000, 4'000, 6'000, 8'000, 10'000};
    }

    // Uses only the retry timer, so the connection needs neither an address nor a server. The
    // attempt limit equals the number of listed delays, which makes the call after the loop the
    // first one to be refused.
    void backoffSteps()
    {
        QFETCH(bool, doubling);
        QFETCH(QList<qint64>, delays);
        WebSocketConnection connection(
            net::ConnectionPolicy{5'000, 25'000, 0, 1024, net::Backoff{int(delays.size()), 2'000, doubling}});
        int retries = 0;
        for (qsizetype i = 0; i < delays.size(); ++i) {
            const std::optional<qint64> delay = connection.scheduleRetry([&retries] { ++retries; });
            QCOMPARE(delay, std::optional<qint64>(delays.at(i)));
            // The attempt counts as soon as it is scheduled, before the retry has run.
            QCOMPARE(connection.attempts(), int(i + 1));
            // Stops one millisecond short. For the second doubling delay, 3,999 ms leave one retry
            // done, and the last millisecond brings the second.
            m_scheduler->advance(delays.at(i) - 1);
            QCOMPARE(retries, int(i));
            m_scheduler->advance(1);
            QCOMPARE(retries, int(i + 1));
        }
        // The attempts are used up: nothing more is scheduled until the count starts again.
        QVERIFY(!connection.scheduleRetry([&retries] { ++retries; }));
        QVERIFY(!connection.retryPending());
        connection.resetAttempts();
        // After the reset the delay is the first step again, not a continuation of the series.
        QCOMPARE(connection.scheduleRetry([] {}), std::optional<qint64>(2'000));
        connection.cancelRetry();
        QVERIFY(!connection.retryPending());
    }

    void fetchesATokenForEveryAttempt()
    {
        std::unique_ptr<WebSocketConnection> connection = makeConnection();
        int fetches = 0;
        connection->setTokenFetch([&fetches](QObject *context, WebSocketConnection::TokenCallback done) {
            const QString token = u"token-"_s + QString::number(++fetches);
            // Answers on a later turn, so isFetchingToken can be seen as true right after the
            // call. Using the context as receiver drops the queued answer if that object is
            // destroyed first.
            QMetaObject::invokeMethod(context, [done, token] { done(token, QString()); }, Qt::QueuedConnection);
        });
        QSignalSpy opened(connection.get(), &WebSocketConnection::opened);
        connection->openWithFreshToken();
        QVERIFY(connection->isFetchingToken());
        QVERIFY(opened.wait(5000));
        // Opens again while the first connection is still up; the second attempt must ask for its
        // own token and not reuse token-1.
        connection->openWithFreshToken();
        QVERIFY(QTest::qWaitFor([&] { return opened.size() == 2; }, 5000));
        QCOMPARE(fetches, 2);
        // The server's list is filled by its own signal, so it gets a separate wait.
        QVERIFY(QTest::qWaitFor([&] { return m_tokensSeen.size() == 2; }, 5000));
        QCOMPARE(m_tokensSeen, (QStringList{u"token-1"_s, u"token-2"_s}));
    }

    void aTokenAnsweredAfterCloseOpensNothing()
    {
        std::unique_ptr<WebSocketConnection> connection = makeConnection();
        WebSocketConnection::TokenCallback pending;
        // Keeps the callback instead of calling it, so the test can answer after the attempt has
        // been closed.
        connection->setTokenFetch([&pending](QObject *, WebSocketConnection::TokenCallback done) { pending = done; });
        QSignalSpy failed(connection.get(), &WebSocketConnection::tokenFailed);
        connection->openWithFreshToken();
        connection->close();
        QVERIFY(!connection->isFetchingToken());
        // close ended the fetch, so this answer is stale: it must neither open a socket nor count
        // as a failure.
        pending(u"late"_s, QString());
        QVERIFY(!connection->hasSocket());
        QCOMPARE(failed.size(), 0);
    }

    void aFailedTokenIsReportedWithoutTheToken()
    {
        std::unique_ptr<WebSocketConnection> connection = makeConnection();
        // Makes the connection know the token that the later error text quotes; that is what
        // allows it to be replaced.
        QVERIFY(connection->open(u"s3cret"_s));
        connection->setTokenFetch([](QObject *, WebSocketConnection::TokenCallback done) {
            // Answers inside the fetch call itself, so the failure is already recorded when
            // openWithFreshToken returns.
            done(std::nullopt, u"expired: s3cret"_s);
        });
        QSignalSpy failed(connection.get(), &WebSocketConnection::tokenFailed);
        connection->openWithFreshToken();
        QCOMPARE(failed.size(), 1);
        // Only the token is replaced; the rest of the message still tells the reason.
        QCOMPARE(failed.at(0).at(0).toString(), u"expired: <token>"_s);
        QVERIFY(!connection->hasSocket());
    }

    void aRoomWithoutAnAddressOpensNoSocket()
    {
        std::unique_ptr<WebSocketConnection> connection = makeConnection();
        QVERIFY(!connection->open(QString()));
        QVERIFY(!connection->hasSocket());
        // This token is empty but present, unlike the std::nullopt of a failed fetch, so the
        // attempt gets as far as the address and fails there.
        connection->setTokenFetch([](QObject *, WebSocketConnection::TokenCallback done) { done(QString(), QString()); });
        QSignalSpy invalid(connection.get(), &WebSocketConnection::invalidUrl);
        connection->openWithFreshToken();
        QCOMPARE(invalid.size(), 1);
    }

    void handshakeTimeOut()
    {
        // A server that takes the connection and never answers the upgrade.
        QTcpServer silent;
        QVERIFY(silent.listen(QHostAddress::LocalHost));
        WebSocketConnection connection(policy());
        // Captures the server by reference, which holds because it is declared before the
        // connection and so destroyed after it.
        connection.setUrlForToken([&silent](const QString &) -> std::optional<QUrl> {
            return QUrl(u"ws://127.0.0.1:"_s + QString::number(silent.serverPort()) + u"/room"_s);
        });
        QSignalSpy timedOut(&connection, &WebSocketConnection::handshakeTimedOut);
        QVERIFY(connection.open(u"t"_s));
        // The TCP connection has reached the server before time moves, so what runs out is the
        // wait for the upgrade.
        QVERIFY(silent.waitForNewConnection(5000));
        m_scheduler->advance(policy().handshakeTimeoutMs - 1);
        QCOMPARE(timedOut.size(), 0);
        m_scheduler->advance(1);
        // The signal comes from within advance, so no turn of the event loop is needed before the
        // count.
        QCOMPARE(timedOut.size(), 1);
        QVERIFY(!connection.isOpen());
    }

    // The counterpart of handshakeTimeOut: once opened has fired, the full handshake time may pass
    // without a report or a closed connection.
    void handshakeTimerStopsOnOpen()
    {
        std::unique_ptr<WebSocketConnection> connection = makeConnection();
        QSignalSpy opened(connection.get(), &WebSocketConnection::opened);
        QSignalSpy timedOut(connection.get(), &WebSocketConnection::handshakeTimedOut);
        QVERIFY(connection->open(u"t"_s));
        QVERIFY(opened.wait(5000));
        m_scheduler->advance(policy().handshakeTimeoutMs);
        QCOMPARE(timedOut.size(), 0);
        QVERIFY(connection->isOpen());
    }

    void pingAndSilence()
    {
        std::unique_ptr<WebSocketConnection> connection = makeConnection(60'000);
        QSignalSpy opened(connection.get(), &WebSocketConnection::opened);
        QSignalSpy pings(connection.get(), &WebSocketConnection::pingDue);
        QSignalSpy silence(connection.get(), &WebSocketConnection::silenceTimedOut);
        QSignalSpy received(connection.get(), &WebSocketConnection::textReceived);
        QVERIFY(connection->open(u"t"_s));
        QVERIFY(opened.wait(5000));
        // The client can report opened before the test's list holds the peer, and first() needs a
        // list that isn't empty.
        QVERIFY(QTest::qWaitFor([&] { return !m_peers.isEmpty(); }, 5000));
        connection->startPing();
        m_scheduler->advance(25'000);
        QCOMPARE(pings.size(), 1);
        // A frame ends the wait for an answer.
        m_peers.first()->sendTextMessage(u"pong"_s);
        QVERIFY(received.wait(5000));
        QCOMPARE(received.at(0).at(0).toString(), u"pong"_s);
        // Manual time is now 50,000 ms. The frame after the first ping has ended that wait, and
        // the ping keeps its 25,000 ms rhythm.
        m_scheduler->advance(25'000);
        QCOMPARE(pings.size(), 2);
        QCOMPARE(silence.size(), 0);
        // Nothing after the second ping: the silence ends the connection's usefulness.
        m_scheduler->advance(60'000);
        // Counted from the second ping at 50,000 ms, the limit of 60,000 ends at 110,000. A ping
        // falling due in between must not push it back.
        QCOMPARE(silence.size(), 1);
    }

    void aClosedSocketReportsOnceAndStopsThePing()
    {
        std::unique_ptr<WebSocketConnection> connection = makeConnection();
        QSignalSpy opened(connection.get(), &WebSocketConnection::opened);
        QSignalSpy closed(connection.get(), &WebSocketConnection::closed);
        QSignalSpy pings(connection.get(), &WebSocketConnection::pingDue);
        QVERIFY(connection->open(u"t"_s));
        QVERIFY(opened.wait(5000));
        QVERIFY(QTest::qWaitFor([&] { return !m_peers.isEmpty(); }, 5000));
        connection->startPing();
        // Closes from the server's side with a particular code, so the check below can tell that
        // the peer's code is passed on with the signal.
        m_peers.first()->close(QWebSocketProtocol::CloseCodeTooMuchData, u"too big"_s);
        QVERIFY(closed.wait(5000));
        QCOMPARE(closed.at(0).at(0).toInt(), int(QWebSocketProtocol::CloseCodeTooMuchData));
        // A whole ping interval passes after the close; a timer still running would emit pingDue
        // here.
        m_scheduler->advance(25'000);
        QCOMPARE(pings.size(), 0);
        QVERIFY(!connection->isOpen());
        // Sending without an open connection is refused through the return value.
        QVERIFY(!connection->sendText(u"x"_s));
    }
};

QTEST_GUILESS_MAIN(WebSocketConnectionTest)
#include "tst_websocketconnection.moc"
