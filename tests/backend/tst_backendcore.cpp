// The test backend's server: HTTP parsing and limits, routes, tokens, scripted replies and restarts.
#include <backend/testbackend.h>

#include <core/clock.h>
#include <core/scheduler.h>

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QTcpSocket>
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
    const bool answered = QTest::qWaitFor(
        [&] {
            answer += socket.readAll();
            if (socket.state() != QAbstractSocket::ConnectedState)
                return true;
            const qsizetype head = answer.indexOf("\r\n\r\n");
            const qsizetype lengthAt = answer.toLower().indexOf("content-length: ");
            if (head < 0 || lengthAt < 0 || lengthAt > head)
                return false;
            const qsizetype end = answer.indexOf("\r\n", lengthAt);
            return answer.size() >= head + 4 + answer.mid(lengthAt + 16, end - lengthAt - 16).toInt();
        },
        5000);
    return answered ? answer : QByteArray();
}

int statusOf(const QByteArray &answer)
{
    return answer.mid(9, 3).toInt();
}

} // namespace

class BackendCoreTest final : public QObject
{
    Q_OBJECT

private:
    tolvu::core::ManualClock m_clock;
    tolvu::core::ManualScheduler m_scheduler{&m_clock};
    std::unique_ptr<BackendState> m_state;
    std::unique_ptr<TestBackend> m_backend;
    QNetworkAccessManager m_network;

    QNetworkReply *get(const QString &path, const QByteArray &token = {})
    {
        QNetworkRequest request(m_backend->httpUrl(path));
        if (!token.isEmpty())
            request.setRawHeader("Authorization", "Bearer " + token);
        return m_network.get(request);
    }

    static bool finish(QNetworkReply *reply)
    {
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
        m_state = std::make_unique<BackendState>(&m_clock);
        m_backend = std::make_unique<TestBackend>(m_state.get(), &m_scheduler);
        QVERIFY(m_backend->start());
        m_backend->addRoute("GET", u"/probe"_s, [](const BackendRequest &request) {
            return BackendResponse::json(200, QJsonObject{{u"path"_s, request.path},
                                                          {u"raw"_s, QString::fromUtf8(request.rawPath)},
                                                          {u"user"_s, request.userId}});
        });
    }

    void cleanup()
    {
        m_backend.reset();
        m_state.reset();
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

    void limits_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("status");
        QTest::newRow("garbage") << QByteArray("hello there\r\n\r\n") << 400;
        QTest::newRow("no path") << QByteArray("GET probe HTTP/1.1\r\n\r\n") << 400;
        QTest::newRow("bad header") << QByteArray("GET /probe HTTP/1.1\r\nnocolon\r\n\r\n") << 400;
        QTest::newRow("bad length") << QByteArray("POST /probe HTTP/1.1\r\nContent-Length: x\r\n\r\n") << 400;
        QTest::newRow("chunked") << QByteArray("POST /probe HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n") << 400;
        QTest::newRow("huge body") << QByteArray("POST /probe HTTP/1.1\r\nContent-Length: 4194305\r\n\r\n") << 413;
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
