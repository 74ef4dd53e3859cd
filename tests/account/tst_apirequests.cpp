/*
 * Drives APIClient against a scripted local backend and checks URLs, headers, JSON coding, error
 * texts and retries. A test scripts the replies for a route, starts a request, moves the scheduler
 * by hand through retry waits and time-outs, and then compares the stored answer with what the
 * backend and the log recorded. Network traffic runs on the real event loop, while waits belong to
 * the scheduler, so a test must let a request arrive before it advances the clock. init() and
 * cleanup() set up and take down the shared client, context, log capture and backend around each
 * test.
 */
#include "../backend/backendfixture.h"

#include <account/apiclient.h>
#include <account/tokensource.h>
#include <backend/apiendpoints.h>
#include <backend/testbackend.h>
#include <core/log.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>
#include <limits>

using namespace tolvu::account;
using namespace tolvu::testsupport;
using namespace Qt::StringLiterals;

namespace {

// Stands in for the sign-in code: it hands out whatever `next` holds and counts the requests, so
// tests can prove that a token was fetched once or not at all.
class FakeTokenSource final : public QObject, public TokenSource
{
public:
    TokenResult next = u"tok-1"_s;
    int calls = 0;

    void getToken(QObject *context, TokenCallback done) override
    {
        ++calls;
        // The callback is queued, so it never runs inside getToken(), and Qt drops it if the
        // context dies first. `next` is copied here, so changing it later does not alter an answer
        // already on its way.
        QMetaObject::invokeMethod(context, [done, result = next] { done(result); }, Qt::QueuedConnection);
    }
};

// Request body for the calendar test. The keys stay in camelCase here;
// post_isResentOnlyWhenNotDone() expects the client to turn a key such as summaryText into
// summary_text when it sends.
struct CreateEventBody
{
    QString summary;
    QString startDateTime;
    QString endDateTime;

    QJsonObject toJson() const
    {
        return {{u"summary"_s, summary}, {u"startDateTime"_s, startDateTime}, {u"endDateTime"_s, endDateTime}};
    }
};

struct CreatedEvent
{
    bool success = false;
    QString eventId;
    QString htmlLink;

    // Decodes a reply whose keys are in camelCase. A value that is not an object becomes an empty
    // object and so fails the check below. A missing htmlLink is accepted and leaves the field
    // empty.
    static tolvu::core::Result<CreatedEvent> fromJson(const QJsonValue &value)
    {
        const QJsonObject object = value.toObject();
        // Only the types are checked: a reply with success set to false still decodes, and the
        // flag is passed on as it is.
        if (!object.value(u"success").isBool() || !object.value(u"eventId").isString())
            return tolvu::core::Result<CreatedEvent>::failure(u"The reply lacks success or eventId."_s);
        return CreatedEvent{object.value(u"success").toBool(), object.value(u"eventId").toString(),
                            object.value(u"htmlLink").toString()};
    }
};

struct EventWindow
{
    QStringList titles;

    // An empty events array is a valid window without titles; a missing or differently typed one
    // is a failure. An event without a title adds an empty string, so the list keeps one entry per
    // event.
    static tolvu::core::Result<EventWindow> fromJson(const QJsonValue &value)
    {
        const QJsonValue events = value.toObject().value(u"events");
        if (!events.isArray())
            return tolvu::core::Result<EventWindow>::failure(u"No events."_s);
        EventWindow window;
        for (const QJsonValue &event : events.toArray())
            window.titles.append(event.toObject().value(u"title").toString());
        return window;
    }
};

using Replies = QList<ScriptedReply>;

// Gives an empty string when the result holds data. The data tables rely on this: an empty
// expected description stands for a successful call.
QString descriptionOf(const APIClient::DataResult &result)
{
    const auto *error = std::get_if<APIError>(&result);
    return error ? error->description() : QString();
}

} // namespace

// The helpers hold one request at a time: start() clears m_result, the callback fills it, and
// passRetryWait() and waitForResult() watch it.
class TestApiRequests final : public BackendFixture
{
    Q_OBJECT

private:
    std::unique_ptr<APIClient> m_client;
    std::unique_ptr<QObject> m_context;
    std::unique_ptr<tolvu::core::LogCapture> m_log;
    FakeTokenSource m_tokens;
    QList<BackendRequest> m_answered;
    // Empty until the callback has run, which is how the helpers tell a pending request from an
    // answered one.
    std::optional<APIClient::DataResult> m_result;
    // Fraction added to each retry wait: 0.1 turns 1000 ms into 1100 ms, and -0.25 turns it into
    // 750 ms.
    double m_jitter = 0.1;

    void makeClient()
    {
        // The lambda reads m_jitter at each call, so a test can change it after the client exists.
        // A client built here has no token source until setAuthManager() is called on it.
        m_client = std::make_unique<APIClient>(nullptr, &m_scheduler, [this] { return m_jitter; });
    }

    void start(const QString &path, HTTPMethod method = HTTPMethod::GET, std::optional<AnyEncodable> body = {},
               std::optional<QueryItems> query = {})
    {
        // Clearing the old answer keeps waitForResult() from returning at once with the previous
        // one. Let one request finish before starting the next, since both callbacks would write
        // to m_result.
        m_result.reset();
        // requestData() takes the query before the body, the reverse of the order in start().
        m_client->requestData(path, method, query, body, m_context.get(),
                              [this](const APIClient::DataResult &result) { m_result = result; });
    }

    // Counts requests recorded by the backend whose raw path begins with the prefix. The default
    // covers the scripted /api/test routes but not the /api/calendar paths.
    int sends(const QByteArray &pathPrefix = "/api/test") const
    {
        int count = 0;
        for (const TestBackend::LogEntry &entry : m_backend->log(TestBackend::LogEntry::Kind::Request))
            count += entry.rawPath.startsWith(pathPrefix) ? 1 : 0;
        return count;
    }

    // Picks the retry announcements out of the captured log by their first character. Their number
    // tells passRetryWait() which retry the client has reached.
    QStringList waitLines() const
    {
        QStringList lines;
        for (const QString &line : m_log->lines()) {
            if (line.startsWith(u"⏳"_s))
                lines.append(line);
        }
        return lines;
    }

    // Waits for the retry line with this number, then moves the scheduler over exactly its wait.
    bool passRetryWait(int retryNumber, qint64 waitMs)
    {
        // Also stops on an answer, so a client that gives up too early fails at once instead of
        // after ten real seconds.
        if (!QTest::qWaitFor([&] { return waitLines().size() >= retryNumber || m_result; }, 10000))
            return reportRetryWait("no retry line");
        // The count must match exactly: a surplus line means that the client has already gone past
        // this retry.
        if (m_result || waitLines().size() != retryNumber)
            return reportRetryWait("an answer or another number of retry lines");
        const int before = sends();
        // Stops one millisecond short to pin the length of the wait. For 5500 ms the clock moves
        // 5499, nothing may be sent, and the last millisecond below releases the retry.
        m_scheduler.advance(waitMs - 1);
        // Lets work queued by the advance run, so that a retry fired too early has a chance to
        // show up in the checks.
        QCoreApplication::processEvents();
        if (sends() != before || m_result)
            return reportRetryWait("sent or answered before the wait was over");
        // The retry is released but may not have arrived yet. A caller that needs it at the
        // backend has to wait for it, as gateway_timeout_gateway() does.
        m_scheduler.advance(1);
        return true;
    }

    // What a failed retry wait saw, for the test log.
    bool reportRetryWait(const char *what) const
    {
        qWarning("%s; retry lines: %s; result: %s", what, qPrintable(waitLines().join(u" | "_s)),
                 m_result ? qPrintable(descriptionOf(*m_result)) : "none");
        // Returning false lets passRetryWait() report and fail in one statement. The test slot
        // then wraps the call in QVERIFY, because a QVERIFY inside a helper would leave only the
        // helper and not the test.
        return false;
    }

    // Runs the event loop for up to ten real seconds without moving the scheduler, so a pending
    // retry wait has to be passed first.
    bool waitForResult() { return QTest::qWaitFor([this] { return m_result.has_value(); }, 10000); }

private slots:
    void init()
    {
        QVERIFY(startBackend());
        // Set before makeClient() so that the client built there points at this test's backend.
        qputenv("TOLVU_API_HOST", m_backend->host().toUtf8());
        makeClient();
        m_client->setAuthManager(&m_tokens);
        m_tokens.next = u"tok-1"_s;
        m_tokens.calls = 0;
        m_context = std::make_unique<QObject>();
        m_log = std::make_unique<tolvu::core::LogCapture>();
        m_answered.clear();
        m_jitter = 0.1;
        connect(m_backend.get(), &TestBackend::requestHandled, this,
                [this](const BackendRequest &request, int) { m_answered.append(request); });
    }

    void cleanup()
    {
        if (m_backend)
            QVERIFY2(m_backend->violations().isEmpty(), qPrintable(m_backend->violations().join(u'\n')));
        // Applies to every test: the default token must not appear in any captured log line,
        // whatever the outcome of the request.
        for (const QString &line : m_log->lines())
            QVERIFY2(!line.contains(u"tok-1"_s), qPrintable(line));
        m_client.reset();
        m_context.reset();
        m_log.reset();
        stopBackend();
        qunsetenv("TOLVU_API_HOST");
    }

    // The test backend is reached over plain http, while a named host gets https. The client is
    // rebuilt after the variable changes.
    void baseUrl_followsTheApiHost()
    {
        QCOMPARE(m_client->baseUrl(), u"http://%1/api"_s.arg(m_backend->host()));
        qputenv("TOLVU_API_HOST", "api.example.com");
        makeClient();
        QCOMPARE(m_client->baseUrl(), u"https://api.example.com/api"_s);
    }

    void headers_data()
    {
        QTest::addColumn<bool>("withAuthManager");
        QTest::newRow("token source set") << true;
        QTest::newRow("no token source") << false;
    }

    void headers()
    {
        QFETCH(bool, withAuthManager);
        if (!withAuthManager)
            m_client->setAuthManager(nullptr);
        m_backend->scriptRoute("GET", u"/api/test"_s, Replies{ScriptedReply::reply(200, "{\"ok\":true}")});
        start(u"/test/thing"_s);
        QVERIFY(waitForResult());
        QCOMPARE(std::get<QByteArray>(*m_result), QByteArray("{\"ok\":true}"));
        QCOMPARE(m_answered.size(), 1);
        const BackendRequest &sent = m_answered.first();
        QCOMPARE(sent.method, QByteArray("GET"));
        QCOMPARE(sent.rawPath, QByteArray("/api/test/thing"));
        QCOMPARE(sent.header("content-type"), QByteArray("application/json"));
        QCOMPARE(sent.header("accept"), QByteArray("application/json"));
        // A null and an empty QByteArray compare equal, so without a token source the header may
        // be absent but must not carry a value.
        QCOMPARE(sent.header("authorization"), withAuthManager ? QByteArray("Bearer tok-1") : QByteArray());
        QVERIFY(sent.body.isEmpty());
    }

    // An empty token is treated like a missing sign-in: both rows expect the same error, and no
    // request goes out.
    void tokenFailure_sendsNothing_data()
    {
        QTest::addColumn<bool>("empty");
        QTest::newRow("nobody signed in") << false;
        QTest::newRow("empty token") << true;
    }

    void tokenFailure_sendsNothing()
    {
        QFETCH(bool, empty);
        m_tokens.next = empty ? TokenResult(QString()) : TokenResult(AuthError::notAuthenticated());
        start(u"/test/thing"_s);
        QVERIFY(waitForResult());
        QCOMPARE(descriptionOf(*m_result), u"Authentication required"_s);
        QCOMPARE(sends(), 0);
    }

    // Each path would otherwise reach a different resource or none: "ab?x=1" would ask for "ab"
    // with a query, "ab#x" would lose "#x" because fragments are not sent, and "%zz" is not a
    // hexadecimal escape. An empty host keeps the client made by init().
    void invalidUrl_sendsNothing_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("path");
        QTest::newRow("space in an id") << QString() << u"/test/events/ab c"_s;
        QTest::newRow("query inside the path") << QString() << u"/test/events/ab?x=1"_s;
        QTest::newRow("fragment inside the path") << QString() << u"/test/events/ab#x"_s;
        QTest::newRow("bad percent escape") << QString() << u"/test/events/%zz"_s;
        QTest::newRow("no usable host") << u"not a host"_s << u"/test/thing"_s;
    }

    void invalidUrl_sendsNothing()
    {
        QFETCH(QString, host);
        QFETCH(QString, path);
        if (!host.isEmpty()) {
            qputenv("TOLVU_API_HOST", host.toUtf8());
            makeClient();
            QVERIFY(m_client->baseUrl().isEmpty());
        }
        bool answeredInsideTheCall = false;
        m_result.reset();
        m_client->requestData(path, HTTPMethod::GET, {}, {}, m_context.get(), [&](const APIClient::DataResult &r) {
            m_result = r;
        });
        // The bad URL is known before any network work, yet the callback must still come later
        // through the event loop, so callers can rely on one order of events.
        answeredInsideTheCall = m_result.has_value();
        QVERIFY(!answeredInsideTheCall);
        QVERIFY(waitForResult());
        QCOMPARE(descriptionOf(*m_result), u"Invalid URL"_s);
        // The URL is checked before a token is requested, so a bad path does not even reach the
        // token source.
        QCOMPARE(m_tokens.calls, 0);
        QCOMPARE(sends(), 0);
    }

    void queryItems_areEscaped()
    {
        m_backend->scriptRoute("GET", u"/api/test"_s, Replies{ScriptedReply::reply(200, "{}")});
        start(u"/test/events"_s, HTTPMethod::GET, {},
              QueryItems{{u"start"_s, u"2026-03-02T00:00:00Z"_s}, {u"q"_s, u"a+b & c=d"_s}});
        QVERIFY(waitForResult());
        QCOMPARE(m_answered.size(), 1);
        const QUrlQuery query = m_answered.first().query;
        QCOMPARE(query.queryItemValue(u"start"_s, QUrl::FullyDecoded), u"2026-03-02T00:00:00Z"_s);
        QCOMPARE(query.queryItemValue(u"q"_s, QUrl::FullyDecoded), u"a+b & c=d"_s);
        // Looks at the raw text because QUrlQuery leaves a plus sign as it is: the decoded
        // comparison above would also pass with an unescaped "+", which many servers read as a
        // space.
        QVERIFY(m_answered.first().rawPath.contains("a%2Bb"));
    }

    // JSON has no NaN, and Qt's writer would silently put null in its place. The client has to
    // report the value as an error instead of sending altered data.
    void encodingFailure_sendsNothing()
    {
        const QJsonObject body{{u"amount"_s, std::numeric_limits<double>::quiet_NaN()}};
        start(u"/test/thing"_s, HTTPMethod::POST, AnyEncodable(body));
        QVERIFY(waitForResult());
        QVERIFY2(descriptionOf(*m_result).startsWith(u"Failed to encode request: "_s), qPrintable(descriptionOf(*m_result)));
        QCOMPARE(sends(), 0);
    }

    // An empty description marks a success, and an empty logLine means that no ❌ line may appear.
    // None of these statuses is retried, not even 500 and 501. The 302 row shows that a redirect
    // is reported, not followed.
    void statuses_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("html");
        QTest::addColumn<QString>("description");
        QTest::addColumn<QString>("logLine");
        QTest::newRow("200") << 200 << QByteArray("{\"a\":1}") << false << QString() << QString();
        QTest::newRow("204 no body") << 204 << QByteArray() << false << QString() << QString();
        QTest::newRow("401") << 401 << QByteArray("{\"error\":\"Unknown session token\"}") << false
                             << u"Authentication required"_s << QString();
        QTest::newRow("404") << 404 << QByteArray("{\"error\":\"Nope\"}") << false << u"Resource not found"_s << QString();
        QTest::newRow("302") << 302 << QByteArray() << false << u"HTTP error 302: Unknown error"_s << QString();
        QTest::newRow("400 JSON") << 400 << QByteArray("{\"error\":\"Bad window\"}") << false
                                  << u"HTTP error 400: Bad window"_s << QString();
        QTest::newRow("400 not JSON") << 400 << QByteArray("Bad Request") << true << u"HTTP error 400: Unknown error"_s
                                      << QString();
        QTest::newRow("422 JSON without error") << 422 << QByteArray("{\"message\":\"x\"}") << false
                                                << u"HTTP error 422: Unknown error"_s << QString();
        // The user sees just the error text, while the log keeps the whole body, including the
        // stack.
        QTest::newRow("500 JSON") << 500 << QByteArray("{\"error\":\"Boom\",\"stack\":\"at x\"}") << false
                                  << u"Server error: Boom"_s
                                  << u"❌ Server error response: {\"error\":\"Boom\",\"stack\":\"at x\"}"_s;
        QTest::newRow("500 HTML") << 500 << QByteArray("<h1>Oops</h1>") << true
                                  << u"Server error: Internal server error"_s
                                  << u"❌ Server error response: <h1>Oops</h1>"_s;
        QTest::newRow("501") << 501 << QByteArray("{\"error\":\"Later\"}") << false << u"Server error: Later"_s
                             << u"❌ Server error response: {\"error\":\"Later\"}"_s;
    }

    void statuses()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, html);
        QFETCH(QString, description);
        QFETCH(QString, logLine);
        m_backend->scriptRoute("GET", u"/api/test"_s,
                               Replies{html ? ScriptedReply::html(status, body) : ScriptedReply::reply(status, body)});
        start(u"/test/thing"_s);
        QVERIFY(waitForResult());
        QCOMPARE(descriptionOf(*m_result), description);
        if (description.isEmpty())
            QCOMPARE(std::get<QByteArray>(*m_result), body);
        // One send and no retry line: the answer must come from the first reply.
        QCOMPARE(sends(), 1);
        QVERIFY(waitLines().isEmpty());
        if (logLine.isEmpty())
            QVERIFY2(!m_log->containsPrefix(u"❌"_s), qPrintable(m_log->lines().join(u'\n')));
        else
            QCOMPARE(m_log->lines(), QStringList{logLine});
    }

    // Both key styles must decode although fromJson() looks up camelCase alone, so event_id has to
    // be converted before it gets there. An empty body is a decoding error here even with status
    // 200, because a CreatedEvent was asked for.
    void replyRecords_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("decodes");
        QTest::newRow("snake_case reply") << 200 << QByteArray("{\"success\":true,\"event_id\":\"E1\",\"html_link\":\"h\"}")
                                          << true;
        QTest::newRow("camelCase reply") << 200 << QByteArray("{\"success\":true,\"eventId\":\"E1\",\"htmlLink\":\"h\"}")
                                         << true;
        QTest::newRow("empty 2xx body") << 200 << QByteArray() << false;
        QTest::newRow("field missing") << 201 << QByteArray("{\"success\":true}") << false;
        QTest::newRow("not JSON") << 200 << QByteArray("ok") << false;
    }

    void replyRecords()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, decodes);
        m_backend->scriptRoute("POST", u"/api/test"_s, Replies{ScriptedReply::reply(status, body)});
        std::optional<APIResult<CreatedEvent>> result;
        m_client->request<CreatedEvent>(u"/test/events"_s, HTTPMethod::POST, {}, {}, m_context.get(),
                                        [&](const APIResult<CreatedEvent> &r) { result = r; });
        QVERIFY(QTest::qWaitFor([&] { return result.has_value(); }, 10000));
        if (decodes) {
            QVERIFY(std::holds_alternative<CreatedEvent>(*result));
            QCOMPARE(std::get<CreatedEvent>(*result).eventId, u"E1"_s);
            QCOMPARE(std::get<CreatedEvent>(*result).htmlLink, u"h"_s);
        } else {
            QVERIFY(std::holds_alternative<APIError>(*result));
            const APIError error = std::get<APIError>(*result);
            QCOMPARE(error.kind, APIError::Kind::decodingError);
            QVERIFY(error.description().startsWith(u"Failed to decode response: "_s));
            // Requires some reason after the fixed prefix, without tying the test to its wording.
            QVERIFY(error.description().size() > QStringLiteral("Failed to decode response: ").size());
        }
    }

    // With EmptyResponse as the result type the body is not parsed: "not json at all" succeeds
    // here, while replyRecords() expects "ok" to fail for a CreatedEvent.
    void emptyResponse_ignoresTheBody_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("204 without body") << 204 << QByteArray();
        QTest::newRow("200 with any body") << 200 << QByteArray("not json at all");
    }

    void emptyResponse_ignoresTheBody()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        m_backend->scriptRoute("DELETE", u"/api/test"_s, Replies{ScriptedReply::reply(status, body)});
        std::optional<APIResult<EmptyResponse>> result;
        m_client->request<EmptyResponse>(u"/test/events/E1"_s, HTTPMethod::DELETE, {}, {}, m_context.get(),
                                         [&](const APIResult<EmptyResponse> &r) { result = r; });
        QVERIFY(QTest::qWaitFor([&] { return result.has_value(); }, 10000));
        QVERIFY(std::holds_alternative<EmptyResponse>(*result));
    }

    // The waits start at 5000 ms and double, each with a jitter of 0.1: 5000 * 1.1 = 5500 and
    // 10000 * 1.1 = 11000. The third 429 ends the call, so three sends have two waits between
    // them.
    void rateLimited_threeTimes()
    {
        m_backend->scriptRoute("GET", u"/api/test"_s,
                               Replies{ScriptedReply::reply(429), ScriptedReply::reply(429), ScriptedReply::reply(429)});
        start(u"/test/thing"_s);
        QVERIFY(passRetryWait(1, 5500));
        QVERIFY(passRetryWait(2, 11000));
        QVERIFY(waitForResult());
        QCOMPARE(descriptionOf(*m_result), u"HTTP error 429: Rate limited"_s);
        QCOMPARE(sends(), 3);
        QCOMPARE(waitLines(), (QStringList{u"⏳ Rate limited (429), retrying in 5.5s..."_s,
                                           u"⏳ Rate limited (429), retrying in 11.0s..."_s}));
        // One token serves the whole call, retries included.
        QCOMPARE(m_tokens.calls, 1);
    }

    void gateway_thenSuccess()
    {
        m_backend->scriptRoute("GET", u"/api/test"_s,
                               Replies{ScriptedReply::reply(503), ScriptedReply::reply(200, "{\"ok\":1}")});
        start(u"/test/thing"_s);
        // Gateway errors start from a shorter wait than 429: 1000 ms * 1.1 = 1100 ms.
        QVERIFY(passRetryWait(1, 1100));
        QVERIFY(waitForResult());
        QCOMPARE(std::get<QByteArray>(*m_result), QByteArray("{\"ok\":1}"));
        QCOMPARE(sends(), 2);
        QCOMPARE(waitLines(), QStringList{u"⏳ Server unavailable (503), retrying in 1.1s..."_s});
        // Both sends carry the one token fetched for the call.
        QCOMPARE(m_tokens.calls, 1);
        QCOMPARE(m_answered.size(), 2);
        QCOMPARE(m_answered.at(1).header("authorization"), QByteArray("Bearer tok-1"));
    }

    // The last reply decides the error text: its JSON error is shown if there is one, otherwise a
    // general sentence.
    void gateway_spent_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("lastBody");
        QTest::addColumn<QString>("description");
        QTest::newRow("502 HTML") << 502 << QByteArray("<h1>Bad gateway</h1>")
                                  << u"Server error: Server temporarily unavailable"_s;
        QTest::newRow("504 JSON") << 504 << QByteArray("{\"error\":\"Upstream slow\"}") << u"Server error: Upstream slow"_s;
    }

    void gateway_spent()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, lastBody);
        QFETCH(QString, description);
        // Shortens the waits by a quarter: 1000 * 0.75 = 750 ms and 2000 * 0.75 = 1500 ms. The log
        // rounds 0.75 s to 0.8s.
        m_jitter = -0.25;
        m_backend->scriptRoute("GET", u"/api/test"_s,
                               Replies{ScriptedReply::reply(status), ScriptedReply::reply(status),
                                       ScriptedReply::reply(status, lastBody)});
        start(u"/test/thing"_s);
        QVERIFY(passRetryWait(1, 750));
        QVERIFY(passRetryWait(2, 1500));
        QVERIFY(waitForResult());
        QCOMPARE(descriptionOf(*m_result), description);
        QCOMPARE(sends(), 3);
        QCOMPARE(waitLines().size(), 2);
        QVERIFY(waitLines().first().startsWith(u"⏳ Server unavailable (%1), retrying in 0.8s"_s.arg(status)));
    }

    void gateway_timeout_gateway()
    {
        m_backend->scriptRoute("GET", u"/api/test"_s,
                               Replies{ScriptedReply::reply(503), ScriptedReply::silence(), ScriptedReply::reply(503)});
        start(u"/test/thing"_s);
        QVERIFY(passRetryWait(1, 1100));
        // The second request has to be at the backend before the clock moves, so that the advance
        // below runs out its time-out.
        QTRY_COMPARE(sends(), 2);
        m_scheduler.advance(APIClient::timeoutMs);
        // The wait keeps doubling although the kind of failure changed: the 503 cost 1100 ms, and
        // the time-out, as the second failure, costs 2000 * 1.1 = 2200 ms.
        QVERIFY(passRetryWait(2, 2200));
        QVERIFY(waitForResult());
        // The attempts count across the rules: the third send is the last.
        QCOMPARE(descriptionOf(*m_result), u"Server error: Server temporarily unavailable"_s);
        QCOMPARE(sends(), 3);
        // The number in brackets is the QNetworkReply error code; 4 is TimeoutError.
        QCOMPARE(waitLines(), (QStringList{u"⏳ Server unavailable (503), retrying in 1.1s..."_s,
                                           u"⏳ Network error, retrying in 2.2s... (4)"_s}));
    }

    void refused_threeTimes()
    {
        // With the listener gone each attempt is refused, so the backend records no request and
        // sends() stays at 0. The retry lines are what shows the progress here.
        m_backend->stop();
        start(u"/test/thing"_s);
        QVERIFY(passRetryWait(1, 1100));
        QVERIFY(passRetryWait(2, 2200));
        QVERIFY(waitForResult());
        const auto *error = std::get_if<APIError>(&*m_result);
        QVERIFY(error);
        QCOMPARE(error->kind, APIError::Kind::networkError);
        QCOMPARE(error->networkCode, QNetworkReply::ConnectionRefusedError);
        QVERIFY(error->description().startsWith(u"Network error: "_s));
        QCOMPARE(waitLines(), (QStringList{u"⏳ Network error, retrying in 1.1s... (1)"_s,
                                           u"⏳ Network error, retrying in 2.2s... (1)"_s}));
    }

    // A POST is repeated only when the server has most likely not acted on it, as with 503 and
    // 429. After 502, 504 or a time-out it may have been carried out, and a repeat could create a
    // second event. PUT can be repeated without a further effect, so it is resent in those cases
    // too.
    void post_isResentOnlyWhenNotDone_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<int>("firstStatus"); // 0: no answer until the time-out
        QTest::addColumn<int>("expectedSends");
        QTest::addColumn<QString>("description");
        QTest::newRow("POST after a time-out") << QByteArray("POST") << 0 << 1 << u"Network error: The request timed out."_s;
        QTest::newRow("POST after 502") << QByteArray("POST") << 502 << 1
                                        << u"Server error: Server temporarily unavailable"_s;
        QTest::newRow("POST after 504") << QByteArray("POST") << 504 << 1
                                        << u"Server error: Server temporarily unavailable"_s;
        QTest::newRow("POST after 503") << QByteArray("POST") << 503 << 2 << QString();
        QTest::newRow("POST after 429") << QByteArray("POST") << 429 << 2 << QString();
        QTest::newRow("PUT after 502") << QByteArray("PUT") << 502 << 2 << QString();
        QTest::newRow("PUT after a time-out") << QByteArray("PUT") << 0 << 2 << QString();
    }

    void post_isResentOnlyWhenNotDone()
    {
        QFETCH(QByteArray, method);
        QFETCH(int, firstStatus);
        QFETCH(int, expectedSends);
        QFETCH(QString, description);
        const ScriptedReply first = firstStatus ? ScriptedReply::reply(firstStatus) : ScriptedReply::silence();
        m_backend->scriptRoute(method, u"/api/test"_s, Replies{first, ScriptedReply::reply(200, "{\"done\":1}")});
        const QJsonObject body{{u"summaryText"_s, u"Lunch"_s}};
        start(u"/test/events"_s, method == "POST" ? HTTPMethod::POST : HTTPMethod::PUT, AnyEncodable(body));
        // Makes sure that the request is out before the time-out is played; otherwise the advance
        // could pass before there is anything to time out.
        QTRY_COMPARE(sends(), 1);
        if (!firstStatus)
            m_scheduler.advance(APIClient::timeoutMs);
        // 429 waits 5000 * 1.1 ms, and the other causes 1000 * 1.1 ms.
        if (expectedSends == 2)
            QVERIFY(passRetryWait(1, firstStatus == 429 ? 5500 : 1100));
        QVERIFY(waitForResult());
        QCOMPARE(descriptionOf(*m_result), description);
        QCOMPARE(sends(), expectedSends);
        QCOMPARE(waitLines().size(), expectedSends - 1);
        // Every send must carry the same body, with the key summaryText converted to summary_text.
        // A resend with an empty or unconverted body would fail here.
        for (const TestBackend::LogEntry &entry : m_backend->log(TestBackend::LogEntry::Kind::Request))
            QCOMPARE(entry.data, QByteArray("{\"summary_text\":\"Lunch\"}"));
    }

    // A refused connection never delivered the request, so repeating the POST cannot do the work
    // twice. It gets the same two waits as a GET.
    void post_isResentAfterRefusal()
    {
        m_backend->stop();
        start(u"/test/events"_s, HTTPMethod::POST, AnyEncodable(QJsonObject{{u"a"_s, 1}}));
        QVERIFY(passRetryWait(1, 1100));
        QVERIFY(passRetryWait(2, 2200));
        QVERIFY(waitForResult());
        QCOMPARE(std::get<APIError>(*m_result).networkCode, QNetworkReply::ConnectionRefusedError);
    }

    void goneCaller_stopsTheRetries()
    {
        m_backend->scriptRoute("GET", u"/api/test"_s, Replies{ScriptedReply::reply(503), ScriptedReply::reply(200)});
        bool answered = false;
        m_client->requestData(u"/test/thing"_s, HTTPMethod::GET, {}, {}, m_context.get(),
                              [&](const APIClient::DataResult &) { answered = true; });
        // The retry line shows that the client is now waiting, so the context is destroyed in the
        // middle of a wait.
        QTRY_COMPARE(waitLines().size(), 1);
        m_context.reset();
        // Goes well past the 1100 ms wait. A retry that was still alive would be sent and would
        // find the scripted 200.
        m_scheduler.advance(5000);
        QCoreApplication::processEvents();
        QCOMPARE(sends(), 1);
        QVERIFY(!answered);
        m_context = std::make_unique<QObject>();
    }

    // Runs create, list and delete against the backend's own calendar endpoints instead of
    // scripted replies, so both sides must agree on paths, keys and dates.
    void calendarCalls_againstThePeer()
    {
        ApiEndpoints *api = apiEndpoints(*m_backend);
        const QString user = m_state->addUser(u"cal@example.com"_s, u"Cal"_s, {});
        // Replaces the default token with one that the backend issued for this user; the calls
        // below are made in that user's name.
        m_tokens.next = m_state->issueToken(user);
        api->setCalendarConnected(user, true);

        std::optional<APIResult<CreatedEvent>> created;
        m_client->request<CreatedEvent>(
            u"/calendar/events"_s, HTTPMethod::POST, {},
            AnyEncodable(CreateEventBody{u"Lunch"_s, u"2026-03-03T11:00:00Z"_s, u"2026-03-03T12:00:00Z"_s}),
            m_context.get(), [&](const APIResult<CreatedEvent> &r) { created = r; });
        QVERIFY(QTest::qWaitFor([&] { return created.has_value(); }, 10000));
        // Fails with the client's own error text, which says more than a failed type check would.
        if (const auto *error = std::get_if<APIError>(&*created))
            QFAIL(qPrintable(error->description()));
        const QString eventId = std::get<CreatedEvent>(*created).eventId;
        QVERIFY(!eventId.isEmpty());

        std::optional<APIResult<EventWindow>> window;
        // The window from 2 to 9 March contains the event created for 3 March, so exactly one
        // title is expected.
        m_client->request<EventWindow>(u"/calendar/events"_s, HTTPMethod::GET,
                                       QueryItems{{u"start"_s, u"2026-03-02T00:00:00Z"_s},
                                                  {u"end"_s, u"2026-03-09T00:00:00Z"_s}},
                                       {}, m_context.get(), [&](const APIResult<EventWindow> &r) { window = r; });
        QVERIFY(QTest::qWaitFor([&] { return window.has_value(); }, 10000));
        QVERIFY(std::holds_alternative<EventWindow>(*window));
        QCOMPARE(std::get<EventWindow>(*window).titles, QStringList{u"Lunch"_s});

        std::optional<APIResult<EmptyResponse>> deleted;
        // Uses the id returned by the create call, so this step depends on the first one having
        // succeeded.
        m_client->request<EmptyResponse>(u"/calendar/events/"_s + eventId, HTTPMethod::DELETE, {}, {},
                                         m_context.get(), [&](const APIResult<EmptyResponse> &r) { deleted = r; });
        QVERIFY(QTest::qWaitFor([&] { return deleted.has_value(); }, 10000));
        QVERIFY(std::holds_alternative<EmptyResponse>(*deleted));

        // An expired token is the server's 401.
        m_tokens.next = u"not-a-token"_s;
        start(u"/calendar/auth/status"_s);
        QVERIFY(waitForResult());
        QCOMPARE(descriptionOf(*m_result), u"Authentication required"_s);
    }
};

// Creates a QCoreApplication, whose event loop the network replies and queued callbacks need,
// without requiring a display. The moc include has to follow because the Q_OBJECT class is defined
// in a .cpp file.
QTEST_GUILESS_MAIN(TestApiRequests)
#include "tst_apirequests.moc"
