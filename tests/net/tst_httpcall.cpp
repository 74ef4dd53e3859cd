// The shared HTTP call against a local server on 127.0.0.1, its time-out in manual time: the time-out,
// the size cap, one answer only, and an owner or context destroyed while the request is under way.
#include <net/httpcall.h>

#include <core/scheduler.h>

#include <QNetworkAccessManager>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <memory>

using namespace Qt::StringLiterals;
using namespace tolvu;
using net::HttpCall;
using net::HttpReply;

// Drives HttpCall over real loopback sockets while its time-out runs on a hand-moved clock. init
// builds a fresh scheduler, server and session before each test function and data row, and cleanup
// takes them down. A test sets m_response, sends a call, and lets the event loop turn with
// qWaitFor until the server's counter or the callback shows progress. Only m_scheduler->advance
// moves the time-out, so the 5000 ms waits are just upper bounds for the network.
class HttpCallTest final : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<core::ManualScheduler> m_scheduler;
    std::unique_ptr<core::ScopedScheduler> m_scope;
    std::unique_ptr<QTcpServer> m_server;
    std::unique_ptr<QNetworkAccessManager> m_session;
    // What the server writes once a request has come in; empty: it never answers.
    QByteArray m_response;
    // Goes up when the blank line ending a request head arrives. Waiting for 1 proves that the
    // request is under way before a test moves time or destroys an object.
    int m_requests = 0;

    QNetworkRequest request() const
    {
        // The port is read on each use because listen is given none and the system picks a free
        // one.
        return QNetworkRequest(QUrl(u"http://127.0.0.1:"_s + QString::number(m_server->serverPort()) + u"/x"_s));
    }

    // Without a declared length only the closing of the connection ends the body, so the client
    // can't know the size before the bytes arrive.
    static QByteArray response(const QByteArray &body, bool declareLength = true)
    {
        QByteArray head = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nConnection: close\r\n";
        if (declareLength)
            head += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
        return head + "\r\n" + body;
    }

private slots:
    void init()
    {
        m_scheduler = std::make_unique<core::ManualScheduler>();
        // The scope holds a raw pointer to the scheduler, so it is made after it and must be
        // released before it, as cleanup does.
        m_scope = std::make_unique<core::ScopedScheduler>(m_scheduler.get());
        m_server = std::make_unique<QTcpServer>();
        QVERIFY(m_server->listen(QHostAddress::LocalHost));
        m_session = std::make_unique<QNetworkAccessManager>();
        m_response.clear();
        m_requests = 0;
        connect(m_server.get(), &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *peer = m_server->nextPendingConnection()) {
                // With the peer as context object the handler goes away together with the socket
                // it captures.
                connect(peer, &QTcpSocket::readyRead, peer, [this, peer] {
                    if (!peer->readAll().contains("\r\n\r\n"))
                        return;
                    ++m_requests;
                    // The socket stays open without an answer, which keeps the call pending until
                    // it times out or is destroyed.
                    if (m_response.isEmpty())
                        return;
                    peer->write(m_response);
                    // Closes only after the queued bytes are written, so the response isn't cut
                    // short.
                    peer->disconnectFromHost();
                });
            }
        });
    }

    void cleanup()
    {
        m_session.reset();
        m_server.reset();
        m_scope.reset();
        m_scheduler.reset();
    }

    void timesOut()
    {
        QObject owner;
        // The limits are the time-out in milliseconds and then the size cap in bytes.
        auto *call = new HttpCall(&owner, nullptr, HttpCall::Limits{60'000, 0});
        std::optional<HttpReply> reply;
        call->send(m_session.get(), request(), "GET", {}, [&reply](const HttpReply &r) { reply = r; });
        QVERIFY(QTest::qWaitFor([&] { return m_requests == 1; }, 5000));
        m_scheduler->advance(59'999);
        // Answers come on a later turn of the event loop, so an early time-out would show only
        // after it has run. At 59,999 ms there must be none; one more millisecond makes the full
        // 60,000.
        QTest::qWait(20);
        QVERIFY(!reply);
        m_scheduler->advance(1);
        QVERIFY(QTest::qWaitFor([&] { return reply.has_value(); }, 5000));
        QVERIFY(reply->timedOut);
        QCOMPARE(reply->error, QNetworkReply::TimeoutError);
        QCOMPARE(reply->errorText, u"The request timed out."_s);
        QVERIFY(reply->transportFailed());
        // No response head was received, so there is no HTTP status to report.
        QVERIFY(!reply->status);
    }

    // The cap is 1024 bytes and inclusive: 1024 passes and 1025 fails. The last row sends 65,536
    // bytes with no declared length, so only counting what arrives can stop it.
    void sizeCap_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("declareLength");
        QTest::addColumn<bool>("tooLarge");
        QTest::newRow("at the cap") << QByteArray(1024, 'a') << true << false;
        QTest::newRow("declared over the cap") << QByteArray(1025, 'a') << true << true;
        QTest::newRow("received over the cap") << QByteArray(64 * 1024, 'a') << false << true;
    }

    void sizeCap()
    {
        QFETCH(QByteArray, body);
        QFETCH(bool, declareLength);
        QFETCH(bool, tooLarge);
        m_response = response(body, declareLength);
        QObject owner;
        auto *call = new HttpCall(&owner, nullptr, HttpCall::Limits{60'000, 1024});
        std::optional<HttpReply> reply;
        call->send(m_session.get(), request(), "GET", {}, [&reply](const HttpReply &r) { reply = r; });
        QVERIFY(QTest::qWaitFor([&] { return reply.has_value(); }, 5000));
        QCOMPARE(reply->tooLarge, tooLarge);
        // A body over the cap is dropped whole, not cut to the first 1024 bytes.
        QCOMPARE(reply->body, tooLarge ? QByteArray() : body);
        if (!tooLarge)
            QCOMPARE(reply->status, std::optional<int>(200));
    }

    // Needs no request: finish alone marks the call finished at once but leaves the callback for a
    // later turn. The first callback wins and the second is discarded.
    void answersOnceOnALaterTurn()
    {
        QObject owner;
        auto *call = new HttpCall(&owner, nullptr, HttpCall::Limits{});
        QPointer<HttpCall> guard(call);
        QStringList answers;
        call->finish([&answers] { answers.append(u"first"_s); });
        call->finish([&answers] { answers.append(u"second"_s); });
        QVERIFY(call->finished());
        QVERIFY(answers.isEmpty());
        // Nothing here deletes the call, so the guard turns null only when the call deletes itself
        // after answering.
        QVERIFY(QTest::qWaitFor([&] { return !guard; }, 5000));
        QCOMPARE(answers, QStringList{u"first"_s});
    }

    void aReplyAfterTheAnswerIsIgnored()
    {
        m_response = response("late");
        QObject owner;
        auto *call = new HttpCall(&owner, nullptr, HttpCall::Limits{});
        int replies = 0;
        int answers = 0;
        call->send(m_session.get(), request(), "GET", {}, [&replies](const HttpReply &) { ++replies; });
        // Runs before the event loop has turned since send, so the response can't have been
        // handled yet.
        call->finish([&answers] { ++answers; });
        QVERIFY(QTest::qWaitFor([&] { return answers == 1; }, 5000));
        QTest::qWait(50);
        QCOMPARE(replies, 0);
        QCOMPARE(answers, 1);
    }

    // An owner whose session is its first child, as the API clients have it: at shutdown the session goes
    // before the calls, with a request still open.
    void sessionGoesBeforeTheCall()
    {
        auto owner = std::make_unique<QObject>();
        auto *session = new QNetworkAccessManager(owner.get());
        auto *call = new HttpCall(owner.get(), nullptr, HttpCall::Limits{60'000, 0});
        int replies = 0;
        call->send(session, request(), "GET", {}, [&replies](const HttpReply &) { ++replies; });
        QVERIFY(QTest::qWaitFor([&] { return m_requests == 1; }, 5000));
        // The open reply is a child of the session and goes with it, so the call is destroyed
        // after its reply.
        owner.reset();
        QTest::qWait(50);
        QCOMPARE(replies, 0);
        // The destroyed call must leave no time-out behind in the scheduler.
        QCOMPARE(m_scheduler->pendingCount(), 0);
    }

    void goneMidRequest_data()
    {
        QTest::addColumn<bool>("ownerGoes");
        QTest::newRow("owner destroyed") << true;
        QTest::newRow("context destroyed") << false;
    }

    // The call must vanish when either its owner or its context goes, even while the other one
    // lives on. The session outlives both, so the request isn't ended by its destruction.
    void goneMidRequest()
    {
        QFETCH(bool, ownerGoes);
        auto owner = std::make_unique<QObject>();
        auto context = std::make_unique<QObject>();
        auto *call = new HttpCall(owner.get(), context.get(), HttpCall::Limits{60'000, 0});
        QPointer<HttpCall> guard(call);
        int replies = 0;
        int answers = 0;
        call->send(m_session.get(), request(), "GET", {}, [&](const HttpReply &) {
            ++replies;
            // A reply would lead on to an answer, so both counters at zero show that neither stage
            // ran.
            call->finish([&answers] { ++answers; });
        });
        QVERIFY(QTest::qWaitFor([&] { return m_requests == 1; }, 5000));
        if (ownerGoes)
            owner.reset();
        else
            context.reset();
        QVERIFY(QTest::qWaitFor([&] { return !guard; }, 5000));
        // Neither the time-out nor a late reply reaches anyone.
        m_scheduler->advance(60'000);
        QTest::qWait(50);
        QCOMPARE(replies, 0);
        QCOMPARE(answers, 0);
        QCOMPARE(m_scheduler->pendingCount(), 0);
    }
};

// Runs the tests under a QCoreApplication, which gives them an event loop without a display. The
// moc file is included because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(HttpCallTest)
#include "tst_httpcall.moc"
