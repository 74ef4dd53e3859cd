// The collaboration server's document action: request, outcomes and log lines, against the local
// collaboration server and a scripted HTTP stub.
#include "../support/collabserverprocess.h"

#include <core/log.h>
#include <core/settings.h>
#include <core/uuid.h>
#include <editor/collabserverapi.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace tolvu;
using namespace tolvu::editor;

namespace {

// Answers every request with one scripted raw HTTP answer and keeps what it received.
class HttpStub final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HttpStub)

public:
    explicit HttpStub(QObject *parent = nullptr) : QObject(parent)
    {
        connect(&m_server, &QTcpServer::newConnection, this, &HttpStub::accept);
        // Port 0 lets the system choose a free port, which host() reads back. Tests therefore need
        // no fixed port, and only this machine can connect.
        m_server.listen(QHostAddress::LocalHost, 0);
    }

    QString host() const { return QStringLiteral("127.0.0.1:%1").arg(m_server.serverPort()); }

    // Has to be called before the request arrives, as accept() sends whatever is stored at that
    // moment. For 200 and "{}" the headers include Content-Length: 2. With withLength false the
    // header is left out, and the end of the body is marked by the closing connection.
    void answer(int status, const QByteArray &body, bool withLength = true)
    {
        m_answer = "HTTP/1.1 " + QByteArray::number(status) + " Status\r\nConnection: close\r\n";
        if (withLength)
            m_answer += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
        m_answer += "\r\n" + body;
    }

    // Head and body of the latest complete request; the head excludes the blank line that ends it.
    // The counter lets a test show that exactly one request was sent.
    QByteArray requestHead;
    QByteArray requestBody;
    int requests = 0;

private:
    void accept()
    {
        // One newConnection signal can stand for several waiting connections, so the loop runs
        // until none is left.
        while (QTcpSocket *socket = m_server.nextPendingConnection()) {
            // A request may arrive in pieces, so the bytes have to survive between readyRead
            // calls. The lambda shares ownership of the buffer, which goes away with the
            // connection when the socket is deleted.
            auto buffer = std::make_shared<QByteArray>();
            connect(socket, &QTcpSocket::readyRead, this, [this, socket, buffer] {
                buffer->append(socket->readAll());
                const qsizetype end = buffer->indexOf("\r\n\r\n");
                // The head is still incomplete; the next readyRead tries again with more bytes.
                if (end < 0)
                    return;
                const QByteArray head = buffer->left(end);
                // Header names ignore case, and the multi-line option lets the caret match at the
                // start of each header line. A request without the header is taken to have no
                // body.
                const QRegularExpression length(QStringLiteral("(?im)^content-length:\\s*(\\d+)"));
                const QRegularExpressionMatch match = length.match(QString::fromLatin1(head));
                const qsizetype expected = match.hasMatch() ? match.captured(1).toLongLong() : 0;
                // The 4 is the blank line's "\r\n\r\n". With a head of 200 bytes and the 18-byte
                // body {"action":"reset"}, nothing is answered until 222 bytes are in the buffer.
                if (buffer->size() - end - 4 < expected)
                    return;
                requestHead = head;
                requestBody = buffer->mid(end + 4, expected);
                ++requests;
                socket->write(m_answer);
                // Closes only after the pending answer has been written out.
                socket->disconnectFromHost();
            });
            // The server object would otherwise keep each finished socket until it is destroyed
            // itself.
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        }
    }

    QTcpServer m_server;
    QByteArray m_answer;
};

// Both fields are needed: an empty error means success only once done is true, and before that it
// means no answer yet.
struct Outcome
{
    bool done = false;
    std::optional<CollabServerError> error;
};

// The completion writes through a reference, so the outcome has to stay alive until the request
// has finished.
CollabServerAPI::Completion recordInto(Outcome &outcome)
{
    return [&outcome](const std::optional<CollabServerError> &error) {
        outcome.done = true;
        outcome.error = error;
    };
}

// The same id twice: lower case as the input, upper case with the doc- prefix as the room name
// expected from it.
const QUuid documentId(QStringLiteral("3f2504e0-4f89-41d3-9a0c-0305e82c3301"));
const QString room = QStringLiteral("doc-3F2504E0-4F89-41D3-9A0C-0305E82C3301");

} // namespace

// Tests CollabServerAPI at three levels: pure functions such as actionUrl(), requests against
// HttpStub where the exact answer matters, and requests against a real collaboration server
// process. Settings and server are shared by all tests. A test that stores a host removes it at
// its end, so that the next one starts without it.
class CollabServerApiTest final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void roomId_isDocPrefixedUpperCaseId();
    void actionUrl_data();
    void actionUrl();
    void host_comesFromEnvironmentThenSettingThenDefault();
    void canResetDocument_needsEditRightAndHost_data();
    void canResetDocument_needsEditRightAndHost();
    void invalidUrl_completesBeforeReturningAndSendsNothing();
    void request_isOnePostWithTheActionOnly();
    void stubOutcomes_data();
    void stubOutcomes();
    void collaborationServer_resetsTheRoom_data();
    void collaborationServer_resetsTheRoom();
    void transportError_isHandedOnAsItCame();
    void noHttpResponse_isInvalidResponse();

private:
    // Declared before the settings, so the folder is removed only after the settings object kept
    // in it is destroyed.
    QTemporaryDir m_dir;
    std::unique_ptr<core::Settings> m_settings;
    testsupport::CollabServerProcess m_server;
};

void CollabServerApiTest::initTestCase()
{
    // A variable inherited from the shell would outrank the hosts the tests store in the settings.
    qunsetenv(CollabServerAPI::hostEnvironmentVariable);
    m_settings = std::make_unique<core::Settings>(m_dir.filePath(QStringLiteral("settings.ini")));
    core::Settings::setInstance(m_settings.get());
    m_server.start();
    // A failure in initTestCase keeps Qt Test from running the test functions, so none of them
    // runs against a server that did not start.
    QVERIFY(m_server.port() > 0);
}

void CollabServerApiTest::cleanupTestCase()
{
    // The settings object dies with the test object, so the global pointer is cleared first.
    core::Settings::setInstance(nullptr);
    m_server.stop();
}

void CollabServerApiTest::roomId_isDocPrefixedUpperCaseId()
{
    QCOMPARE(CollabServerAPI::roomId(documentId), room);
}

void CollabServerApiTest::actionUrl_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("roomId");
    QTest::addColumn<QString>("url");
    // The scheme depends on the host: https for a remote one, http for localhost and 127.0.0.1. A
    // port is kept as given.
    QTest::newRow("remote host") << QStringLiteral("collab.example.org") << room
                                 << QStringLiteral("https://collab.example.org/parties/main/") + room;
    QTest::newRow("remote host with port")
        << QStringLiteral("collab.example.org:8443") << room
        << QStringLiteral("https://collab.example.org:8443/parties/main/") + room;
    QTest::newRow("localhost") << QStringLiteral("localhost:1999") << room
                               << QStringLiteral("http://localhost:1999/parties/main/") + room;
    QTest::newRow("loopback address")
        << QStringLiteral("127.0.0.1") << room << QStringLiteral("http://127.0.0.1/parties/main/") + room;
    // The room id is percent-encoded, so its slashes, question mark and hash cannot change the
    // path or begin a query or fragment. "doc-a/../b?c#d" becomes "doc-a%2F..%2Fb%3Fc%23d".
    QTest::newRow("room id stays one path segment")
        << QStringLiteral("collab.example.org") << QStringLiteral("doc-a/../b?c#d")
        << QStringLiteral("https://collab.example.org/parties/main/doc-a%2F..%2Fb%3Fc%23d");
    // From here on no URL may be made. A host is a name with an optional port and nothing else,
    // and 70000 is above the highest port, 65535.
    QTest::newRow("empty host") << QString() << room << QString();
    QTest::newRow("host with scheme") << QStringLiteral("https://collab.example.org") << room << QString();
    QTest::newRow("host with path") << QStringLiteral("collab.example.org/x") << room << QString();
    QTest::newRow("host with user") << QStringLiteral("me@collab.example.org") << room << QString();
    QTest::newRow("port out of range") << QStringLiteral("collab.example.org:70000") << room << QString();
}

void CollabServerApiTest::actionUrl()
{
    QFETCH(QString, host);
    QFETCH(QString, roomId);
    QFETCH(QString, url);
    const std::optional<QUrl> made = CollabServerAPI::actionUrl(host, roomId);
    // A missing URL is compared as an empty string, which lets one column describe both results.
    // FullyEncoded keeps %2F and the like visible in the comparison.
    QCOMPARE(made ? made->toString(QUrl::FullyEncoded) : QString(), url);
}

// Adds one source at a time without removing the one before, so each step shows which source wins:
// the setting over the built-in default, then the environment over both.
void CollabServerApiTest::host_comesFromEnvironmentThenSettingThenDefault()
{
    QCOMPARE(CollabServerAPI::host(), QStringLiteral(TOLVU_COLLAB_HOST));
    m_settings->setValue(CollabServerAPI::hostSettingKey, QStringLiteral("collab.example.org"));
    QCOMPARE(CollabServerAPI::host(), QStringLiteral("collab.example.org"));
    qputenv(CollabServerAPI::hostEnvironmentVariable, "127.0.0.1:1999");
    QCOMPARE(CollabServerAPI::host(), QStringLiteral("127.0.0.1:1999"));
    qunsetenv(CollabServerAPI::hostEnvironmentVariable);
    m_settings->remove(CollabServerAPI::hostSettingKey);
}

void CollabServerApiTest::canResetDocument_needsEditRightAndHost_data()
{
    QTest::addColumn<bool>("canEdit");
    QTest::addColumn<QString>("host");
    QTest::addColumn<bool>("offered");
    QTest::newRow("editor with a host") << true << QStringLiteral("collab.example.org") << true;
    QTest::newRow("viewer with a host") << false << QStringLiteral("collab.example.org") << false;
    // The right to edit is not enough by itself; without a host there is no room to reset.
    QTest::newRow("editor without a host (local-only)") << true << QString() << false;
    QTest::newRow("viewer without a host") << false << QString() << false;
}

void CollabServerApiTest::canResetDocument_needsEditRightAndHost()
{
    QFETCH(bool, canEdit);
    QFETCH(QString, host);
    QFETCH(bool, offered);
    m_settings->setValue(CollabServerAPI::hostSettingKey, host);
    QCOMPARE(CollabServerAPI::canResetDocument(canEdit), offered);
    m_settings->remove(CollabServerAPI::hostSettingKey);
}

void CollabServerApiTest::invalidUrl_completesBeforeReturningAndSendsNothing()
{
    core::LogCapture log;
    m_settings->setValue(CollabServerAPI::hostSettingKey, QString());
    Outcome outcome;
    CollabServerAPI::post(room, QStringLiteral("reset"), recordInto(outcome));
    // Checked without running the event loop, which proves that the completion was called inside
    // post().
    QVERIFY(outcome.done);
    QVERIFY(outcome.error);
    QCOMPARE(outcome.error->domain, QStringLiteral("PartyKitAPI"));
    QCOMPARE(outcome.error->code, -1);
    QCOMPARE(outcome.error->description, QStringLiteral("Invalid URL"));
    // The request line is logged only once there is a URL to send to, so this failure leaves no
    // log line.
    QVERIFY(log.lines().isEmpty());
    m_settings->remove(CollabServerAPI::hostSettingKey);
}

void CollabServerApiTest::request_isOnePostWithTheActionOnly()
{
    HttpStub stub;
    stub.answer(200, "{}");
    Outcome outcome;
    core::LogCapture log;
    CollabServerAPI::post(stub.host(), room, QStringLiteral("reset"), recordInto(outcome));
    QTRY_VERIFY_WITH_TIMEOUT(outcome.done, 10000);
    QCOMPARE(stub.requests, 1);
    QVERIFY2(
        stub.requestHead.startsWith(QByteArray("POST /parties/main/" + room.toLatin1() + " HTTP/1.1\r\n")),
        stub.requestHead.constData());
    // Lower-cased because the case of header names carries no meaning. The searches below include
    // the preceding line break, so they match only at the start of a header line.
    const QString head = QString::fromLatin1(stub.requestHead).toLower();
    QVERIFY(head.contains(u"\r\ncontent-type: application/json"));
    QVERIFY(!head.contains(u"\r\nauthorization:"));
    QVERIFY(!head.contains(u"\r\ncookie:"));
    // Compares the exact bytes first, then the parsed object, which shows that the action is the
    // only field.
    QCOMPARE(stub.requestBody, QByteArrayLiteral(R"({"action":"reset"})"));
    QCOMPARE(QJsonDocument::fromJson(stub.requestBody).object(), (QJsonObject{{u"action"_s, u"reset"_s}}));
    // Only the first line is compared, since the outcome may be logged after it.
    QCOMPARE(log.lines().first(),
             QStringLiteral("🌐 PartyKit API: reset -> http://%1/parties/main/%2").arg(stub.host(), room));
}

// The rows fix these rules: status 200 alone is a success, whatever the body holds; for other
// statuses the body text becomes the description. An empty body gives an empty description, while
// bytes that are not UTF-8 give "Unknown error".
void CollabServerApiTest::stubOutcomes_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("success");
    QTest::addColumn<QString>("description");
    QTest::addColumn<QString>("logLine"); // the line after the request line; empty: none
    // The logged object is the parsed one written out again, so the blanks are gone and the keys
    // are sorted: room comes before success although it was sent second.
    QTest::newRow("200 with a JSON object")
        << 200 << QByteArray(R"({"success": true, "room": "x"})") << true << QString()
        << QStringLiteral(R"(✅ PartyKit API success: {"room":"x","success":true})");
    QTest::newRow("200 with a body that is not JSON")
        << 200 << QByteArray("okay") << true << QString() << QString();
    // Valid JSON, but not an object, so it counts as success without a second log line.
    QTest::newRow("200 with a JSON list") << 200 << QByteArray("[1]") << true << QString() << QString();
    QTest::newRow("200 without a body") << 200 << QByteArray() << true << QString() << QString();
    QTest::newRow("201 is an error") << 201 << QByteArray("created") << false << QStringLiteral("created")
                                     << QStringLiteral("❌ PartyKit API error (201): created");
    QTest::newRow("500 with an empty body")
        << 500 << QByteArray() << false << QString() << QStringLiteral("❌ PartyKit API error (500): ");
    QTest::newRow("500 with a body that is not UTF-8")
        << 500 << QByteArray("\xff\xfe\xfa oops") << false << QStringLiteral("Unknown error")
        << QStringLiteral("❌ PartyKit API error (500): Unknown error");
    QTest::newRow("404 with text") << 404 << QByteArray("Not here: é") << false
                                   << QStringLiteral("Not here: é")
                                   << QStringLiteral("❌ PartyKit API error (404): Not here: é");
}

void CollabServerApiTest::stubOutcomes()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(bool, success);
    QFETCH(QString, description);
    QFETCH(QString, logLine);
    HttpStub stub;
    stub.answer(status, body);
    Outcome outcome;
    core::LogCapture log;
    CollabServerAPI::post(stub.host(), room, QStringLiteral("reset"), recordInto(outcome));
    QVERIFY(!outcome.done); // answered later, on the event loop
    // Client and stub share this thread, and the wait runs the event loop that both of them need.
    QTRY_VERIFY_WITH_TIMEOUT(outcome.done, 10000);
    QCOMPARE(!outcome.error, success);
    if (!success) {
        QCOMPARE(outcome.error->domain, QStringLiteral("PartyKitAPI"));
        QCOMPARE(outcome.error->code, status);
        QCOMPARE(outcome.error->description, description);
    }
    QStringList expected{
        QStringLiteral("🌐 PartyKit API: reset -> http://%1/parties/main/%2").arg(stub.host(), room)};
    if (!logLine.isEmpty())
        expected << logLine;
    // Compares the whole log, so an extra line fails the test just as a missing one does.
    QCOMPARE(log.lines(), expected);
}

void CollabServerApiTest::collaborationServer_resetsTheRoom_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<bool>("success");
    QTest::addColumn<QString>("logLine");
    // The server's answer is logged with sorted keys. The row expects existed to be false, that
    // is, a room the server did not have before the reset.
    QTest::newRow("reset")
        << QStringLiteral("reset") << true
        << QStringLiteral(
               R"(✅ PartyKit API success: {"action":"reset","existed":false,"room":"%1","success":true})")
               .arg(room);
    QTest::newRow("unknown action") << QStringLiteral("wipe") << false
                                    << QStringLiteral(
                                           R"(❌ PartyKit API error (400): {"error":"Unknown action"})");
}

void CollabServerApiTest::collaborationServer_resetsTheRoom()
{
    QFETCH(QString, action);
    QFETCH(bool, success);
    QFETCH(QString, logLine);
    const QString host = m_server.host();
    // Uses the post() overload that looks the host up, whereas the stub tests pass theirs
    // directly.
    m_settings->setValue(CollabServerAPI::hostSettingKey, host);
    Outcome outcome;
    core::LogCapture log;
    CollabServerAPI::post(room, action, recordInto(outcome));
    QTRY_VERIFY_WITH_TIMEOUT(outcome.done, 10000);
    // Done before the comparisons because a failing QCOMPARE leaves the function at once, and the
    // host would then stay set for the tests that follow.
    m_settings->remove(CollabServerAPI::hostSettingKey);
    QCOMPARE(!outcome.error, success);
    if (!success) {
        QCOMPARE(outcome.error->code, 400);
        // The server's JSON error text is handed on unparsed as the description.
        QCOMPARE(outcome.error->description, QStringLiteral(R"({"error":"Unknown action"})"));
    }
    QCOMPARE(log.lines(),
             (QStringList{
                 QStringLiteral("🌐 PartyKit API: %1 -> http://%2/parties/main/%3").arg(action, host, room),
                 logLine}));
}

void CollabServerApiTest::transportError_isHandedOnAsItCame()
{
    quint16 closedPort = 0;
    {
        // The probe obtains a free port from the system and gives it up at the end of this block.
        // Nothing should be listening there afterwards, so the connection is refused.
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
        closedPort = probe.serverPort();
    }
    Outcome outcome;
    core::LogCapture log;
    CollabServerAPI::post(QStringLiteral("127.0.0.1:%1").arg(closedPort), room, QStringLiteral("reset"),
                          recordInto(outcome));
    QTRY_VERIFY_WITH_TIMEOUT(outcome.done, 10000);
    QVERIFY(outcome.error);
    // A transport failure keeps its own domain and Qt's error number, unlike answers with an HTTP
    // status, which use the PartyKitAPI domain and the status as code.
    QCOMPARE(outcome.error->domain, CollabServerAPI::networkErrorDomain);
    QCOMPARE(outcome.error->code, int(QNetworkReply::ConnectionRefusedError));
    QCOMPARE(log.lines().size(), 2);
    // No status was received, so this line lacks the number in brackets that the HTTP error lines
    // have.
    QCOMPARE(log.lines().last(), QStringLiteral("❌ PartyKit API error: ") + outcome.error->description);
}

void CollabServerApiTest::noHttpResponse_isInvalidResponse()
{
    Outcome outcome;
    core::LogCapture log;
    // Calls the response step directly with both optionals empty, a combination the stub cannot
    // produce. It completes at once and logs nothing.
    CollabServerAPI::handleResponse(QByteArray("x"), std::nullopt, std::nullopt, recordInto(outcome));
    QVERIFY(outcome.done);
    QCOMPARE(outcome.error->domain, QStringLiteral("PartyKitAPI"));
    QCOMPARE(outcome.error->code, -1);
    QCOMPARE(outcome.error->description, QStringLiteral("Invalid response"));
    QVERIFY(log.lines().isEmpty());
}

// Needs an event loop for the network but no display, so a core application is enough.
QTEST_GUILESS_MAIN(CollabServerApiTest)
#include "tst_collabserverapi.moc"
