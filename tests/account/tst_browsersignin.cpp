/*
 * Runs BrowserSignIn end to end against the fixture's backend, with a QNetworkAccessManager
 * playing the browser. startFlow hands the flow an opener that records the authorize URL and,
 * while m_followPage is set, requests it; the redirect then carries the code to the flow's local
 * listener, and the answer lands in m_result. waitForAnswer turns the event loop until that
 * happens, because flow and tests share a thread, and exchange redeems the code at the identity
 * endpoint. Tests that speak to the listener themselves clear m_followPage before startFlow and
 * send raw requests. One table test feeds request heads straight to the parser.
 */
#include <account/browsersignin.h>

#include "../backend/backendfixture.h"
#include "../backend/httpclient.h"

#include <backend/identityservice.h>
#include <core/log.h>

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTest>
#include <QUrlQuery>
#include <optional>

using namespace Qt::StringLiterals;
using namespace tolvu;
using namespace tolvu::account;
using namespace tolvu::testsupport;
using Identity = IdentityService::ProviderIdentity;

namespace {

// The status of the answer to one raw request to the listener (0 when there was none). The event loop
// runs meanwhile, so the listener in this thread can answer.
int rawStatus(quint16 port, const QByteArray &request)
{
    QTcpSocket socket;
    // Both outcomes end the wait below: a refused connection falls back to UnconnectedState, so a
    // closed port is reported without using up the five seconds.
    socket.connectToHost(QHostAddress::LocalHost, port);
    (void)QTest::qWaitFor([&socket] { return socket.state() == QAbstractSocket::ConnectedState
                                       || socket.state() == QAbstractSocket::UnconnectedState; }, 5000);
    if (socket.state() != QAbstractSocket::ConnectedState)
        return 0;
    socket.write(request);
    QByteArray reply;
    (void)QTest::qWaitFor([&] {
        // The reply counts as complete when the listener closes the connection; no length header
        // is parsed. If it stays open, the wait runs out and the bytes received so far are still
        // judged.
        reply += socket.readAll();
        return socket.state() == QAbstractSocket::UnconnectedState;
    }, 5000);
    reply += socket.readAll();
    // "HTTP/1.1 " is nine characters long, so for "HTTP/1.1 400 Bad Request" mid(9, 3) is "400".
    // Any other beginning gives 0, the same as no connection.
    return reply.startsWith("HTTP/1.1 ") ? reply.mid(9, 3).toInt() : 0;
}

} // namespace

// QTest runs init and cleanup around each test function and each data row, so every row gets a
// backend of its own. m_backend and m_scheduler come from the fixture.
class TestBrowserSignIn final : public BackendFixture
{
    Q_OBJECT

private:
    IdentityService *m_identity = nullptr;
    std::unique_ptr<HttpClient> m_http;
    QNetworkAccessManager m_browser;
    // URLs passed to the opener from browser(), in order. It stays empty when a test supplies its
    // own opener.
    QList<QUrl> m_opened;
    // Replies started by follow. They are owned here until cleanup deletes them.
    QList<QNetworkReply *> m_pages;
    // Empty until an answer arrives. A test that starts a second flow must reset it first, or
    // waitForAnswer returns at once with the old answer.
    std::optional<BrowserSignInResult> m_result;
    // Counts the answers, because a second one would overwrite m_result unnoticed.
    int m_answers = 0;
    // A flow deletes itself after it has answered, so these are QPointers: cleanup then deletes
    // just the ones still alive.
    QList<QPointer<BrowserSignIn>> m_flows;
    // Read at the moment the opener runs, which is inside start(), so it must be set before
    // startFlow.
    bool m_followPage = true;

    QUrl authorizeUrl(const QString &provider) const
    {
        QUrl url = m_backend->httpUrl(u"/identity/v1/oauth/"_s + provider + u"/authorize"_s);
        // Only the key is set here. The flow adds state, redirect_uri and the code challenge to
        // this query.
        url.setQuery(QUrlQuery{{u"key"_s, m_identity->publishableKey()}});
        return url;
    }

    // A browser that follows the authorize page's redirect to the listener.
    BrowserSignIn::Opener browser()
    {
        // Returning true tells the flow that the browser opened; browserThatDoesNotOpen_fails
        // covers false.
        return [this](const QUrl &url) {
            m_opened.append(url);
            if (m_followPage)
                follow(url);
            return true;
        };
    }

    void follow(const QUrl &url)
    {
        QNetworkRequest request(url);
        // The redirect has to be followed for the code to reach the listener. This policy follows
        // redirects except those from https down to http.
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
        m_pages.append(m_browser.get(request));
    }

    static QString queryValue(const QUrl &url, const QString &key)
    {
        // Full decoding turns an escaped redirect_uri back into a URL that can be parsed. A
        // missing key gives an empty string.
        return QUrlQuery(url).queryItemValue(key, QUrl::FullyDecoded);
    }

    static quint16 listenerPort(const QUrl &url)
    {
        return quint16(QUrl(queryValue(url, u"redirect_uri"_s)).port());
    }

    // An empty opener selects browser(). The opener has run by the time this returns, so m_opened
    // can be read straight away, but the answer comes later from the event loop. The returned
    // pointer dangles once the flow has answered and deleted itself; use a QPointer to look at it
    // after that.
    BrowserSignIn *startFlow(const QString &provider, BrowserSignIn::Opener opener = {})
    {
        // With the fixture's scheduler a test reaches the time-out through advance() instead of
        // waiting for it.
        auto *flow = new BrowserSignIn(opener ? opener : browser(), &m_scheduler);
        flow->start(authorizeUrl(provider), this, [this](const BrowserSignInResult &result) {
            m_result = result;
            ++m_answers;
        });
        m_flows.append(flow);
        return flow;
    }

    bool waitForAnswer()
    {
        return QTest::qWaitFor([this] { return m_result.has_value(); }, 10000);
    }

    // Exchanges the callback's code at the identity endpoint, as the identity client does.
    HttpResult exchange(const QString &provider, const BrowserCallback &callback)
    {
        const QList<QPair<QByteArray, QByteArray>> keyed{{IdentityService::keyHeader, m_identity->publishableKey().toUtf8()},
                                                         {"Content-Type", "application/json"}};
        // Each call first creates a new client. The credential from that reply goes with the token
        // request as the client header.
        const QString credential = m_http->send("POST", "/identity/v1/clients", {}, keyed).object().value(u"credential"_s).toString();
        QList<QPair<QByteArray, QByteArray>> headers = keyed;
        headers.append({IdentityService::clientHeader, credential.toUtf8()});
        // The verifier and redirect URI must be those of the same flow: the endpoint can match
        // them with the challenge and redirect_uri sent to the authorize page.
        const QJsonObject body{{u"provider"_s, provider},
                               {u"code"_s, callback.code},
                               {u"codeVerifier"_s, callback.codeVerifier},
                               {u"redirectUri"_s, callback.redirectUri}};
        return m_http->send("POST", "/identity/v1/client/oauth/token", QJsonDocument(body).toJson(QJsonDocument::Compact), headers);
    }

private slots:
    void init()
    {
        QVERIFY(startBackend());
        // The identity service and the HTTP client both come from m_backend, so the backend has to
        // be started first.
        m_identity = identityService(*m_backend);
        m_http = std::make_unique<HttpClient>(*m_backend);
        m_opened.clear();
        m_pages.clear();
        m_result.reset();
        m_answers = 0;
        m_followPage = true;
    }

    void cleanup()
    {
        // For a flow that is already gone data() is null, and deleting null does nothing.
        for (const QPointer<BrowserSignIn> &flow : std::as_const(m_flows))
            delete flow.data();
        m_flows.clear();
        // m_browser lives on through all tests, so the replies are freed here rather than piling
        // up as its children.
        qDeleteAll(m_pages);
        m_pages.clear();
        // A violation the backend recorded fails the test that has just run, with the entries
        // listed one to a line.
        QVERIFY2(m_backend->violations().isEmpty(), qPrintable(m_backend->violations().join(u'\n')));
        // The client was built on the backend, so it goes before the backend stops.
        m_http.reset();
        stopBackend();
    }

    void roundTrip_bringsBackACodeThatExchanges_data()
    {
        QTest::addColumn<QString>("provider");
        QTest::newRow("google") << u"google"_s;
        QTest::newRow("apple") << u"apple"_s;
    }

    void roundTrip_bringsBackACodeThatExchanges()
    {
        QFETCH(QString, provider);
        // Queued before startFlow, because the authorize page is requested from within it.
        m_identity->queueIdentity(provider, {Identity::Kind::New, u"new@example.com"_s, u"New"_s, u"Person"_s, true, false});
        // Captures from before the flow starts until after the exchange, so the final check shows
        // that nothing was logged on the whole way.
        core::LogCapture log;
        QPointer<BrowserSignIn> flow = startFlow(provider);
        QVERIFY(flow->isRunning());
        QVERIFY(waitForAnswer());
        QCOMPARE(m_opened.size(), 1);

        const QUrl opened = m_opened.first();
        // The queries are left out of the comparison because the flow has added its own
        // parameters.
        QCOMPARE(opened.adjusted(QUrl::RemoveQuery), authorizeUrl(provider).adjusted(QUrl::RemoveQuery));
        QCOMPARE(queryValue(opened, u"key"_s), m_identity->publishableKey());
        QCOMPARE(queryValue(opened, u"code_challenge_method"_s), u"S256"_s);
        QVERIFY(queryValue(opened, u"state"_s).size() >= 22);
        const QUrl redirect(queryValue(opened, u"redirect_uri"_s));
        QCOMPARE(redirect.scheme(), u"http"_s);
        QCOMPARE(redirect.host(), u"127.0.0.1"_s);
        QCOMPARE(redirect.path(), u"/callback"_s);
        QVERIFY(redirect.port() > 0);

        // Points into m_result, so it is valid only until m_result is reset or assigned again.
        const auto *callback = std::get_if<BrowserCallback>(&*m_result);
        QVERIFY(callback);
        QVERIFY(!callback->code.isEmpty());
        QCOMPARE(callback->redirectUri, redirect.toString());
        // 43 characters is the shortest verifier that PKCE permits.
        QCOMPARE(callback->codeVerifier.size(), 43);
        // Recomputing the challenge proves that the verifier handed back belongs to the one sent
        // to the authorize page.
        QCOMPARE(BrowserSignIn::codeChallenge(callback->codeVerifier), queryValue(opened, u"code_challenge"_s));

        // The browser shows the page that sends the person back, and the listener is gone.
        QNetworkReply *page = m_pages.first();
        // The answer can arrive before the browser has finished reading the page, hence a separate
        // wait.
        QVERIFY(QTest::qWaitFor([page] { return page->isFinished(); }, 10000));
        QCOMPARE(page->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
        QVERIFY(page->readAll().contains("return to Tolvu"));
        // 0 here means that nothing accepts connections on the port any more.
        QCOMPARE(rawStatus(quint16(redirect.port()), "GET /callback HTTP/1.1\r\n\r\n"), 0);
        // The flow deletes itself through the event loop, so this is polled rather than checked
        // once.
        QTRY_VERIFY(flow.isNull());

        const HttpResult exchanged = exchange(provider, *callback);
        QCOMPARE(exchanged.status, 200);
        QCOMPARE(m_answers, 1);
        QVERIFY(log.lines().isEmpty());
    }

    void eachFlow_hasItsOwnStateVerifierAndPort()
    {
        for (int i = 0; i < 2; ++i)
            m_identity->queueIdentity(u"google"_s, {Identity::Kind::New, u"n@example.com"_s, {}, {}, true, false});
        startFlow(u"google"_s);
        QVERIFY(waitForAnswer());
        // Copied out, since the reset below destroys the original.
        const BrowserCallback first = std::get<BrowserCallback>(*m_result);
        m_result.reset();
        startFlow(u"google"_s);
        QVERIFY(waitForAnswer());
        const BrowserCallback second = std::get<BrowserCallback>(*m_result);
        QCOMPARE(m_opened.size(), 2);
        QVERIFY(queryValue(m_opened[0], u"state"_s) != queryValue(m_opened[1], u"state"_s));
        QVERIFY(first.codeVerifier != second.codeVerifier);
        QVERIFY(first.code != second.code);
    }

    // The head as it arrives, read without a socket: what is refused and what each answer carries.
    void readCallbackHead_table_data()
    {
        QTest::addColumn<QByteArray>("head");
        // The enum travels as an int, which QFETCH can read without registering a type. The value
        // column holds the code or the error, depending on the kind, and is empty for the other
        // kinds.
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("value");
        using Kind = BrowserSignIn::CallbackRequest::Kind;
        QTest::newRow("code") << QByteArray("GET /callback?code=c%2B1&state=S HTTP/1.1\r\nHost: x\r\n\r\n")
                              << int(Kind::code) << u"c+1"_s;
        QTest::newRow("provider error") << QByteArray("GET /callback?error=access_denied&error_description=No&state=S HTTP/1.1\r\n\r\n")
                                        << int(Kind::providerError) << u"access_denied"_s;
        // The state matches, so the request belongs to the flow and is told apart from a refused
        // one.
        QTest::newRow("no code") << QByteArray("GET /callback?state=S HTTP/1.1\r\n\r\n") << int(Kind::noCode) << QString();
        QTest::newRow("other state") << QByteArray("GET /callback?code=c&state=T HTTP/1.1\r\n\r\n") << int(Kind::refused) << QString();
        // A repeated state is refused even when both copies are right.
        QTest::newRow("state twice") << QByteArray("GET /callback?code=c&state=S&state=S HTTP/1.1\r\n\r\n")
                                     << int(Kind::refused) << QString();
        QTest::newRow("other path") << QByteArray("GET /callbackx?code=c&state=S HTTP/1.1\r\n\r\n") << int(Kind::refused) << QString();
        QTest::newRow("POST") << QByteArray("POST /callback?code=c&state=S HTTP/1.1\r\n\r\n") << int(Kind::refused) << QString();
        QTest::newRow("no version") << QByteArray("GET /callback?code=c&state=S\r\n\r\n") << int(Kind::refused) << QString();
        QTest::newRow("empty") << QByteArray() << int(Kind::refused) << QString();
        // %FF is not valid UTF-8 and becomes U+FFFD, while %00 is kept as a NUL character, so the
        // expected code is two characters long.
        QTest::newRow("invalid UTF-8 and NUL") << QByteArray("GET /callback?code=%FF%00&state=S HTTP/1.1\r\n\r\n")
                                               << int(Kind::code) << u"\uFFFD"_s + QChar(0);
    }

    void readCallbackHead_table()
    {
        QFETCH(QByteArray, head);
        QFETCH(int, kind);
        QFETCH(QString, value);
        const BrowserSignIn::CallbackRequest request = BrowserSignIn::readCallbackHead(head, u"S"_s);
        QCOMPARE(int(request.kind), kind);
        if (request.kind == BrowserSignIn::CallbackRequest::Kind::code)
            QCOMPARE(request.code, value);
        if (request.kind == BrowserSignIn::CallbackRequest::Kind::providerError) {
            QCOMPARE(request.error, value);
            // Compared with a fixed text, so any further provider error row needs
            // error_description=No as well.
            QCOMPARE(request.errorDescription, u"No"_s);
        }
    }

    void strayRequests_areRefusedAndTheFlowCompletes_data()
    {
        // %1 stands for the flow's real state, which is known only once the flow has started. Rows
        // that carry it must be refused for some other reason than a wrong state.
        QTest::addColumn<QByteArray>("request");
        QTest::newRow("other path") << QByteArray("GET /other?state=%1&code=x HTTP/1.1\r\n\r\n");
        QTest::newRow("callback prefix") << QByteArray("GET /callbackx?state=%1&code=x HTTP/1.1\r\n\r\n");
        QTest::newRow("wrong state") << QByteArray("GET /callback?state=wrong&code=x HTTP/1.1\r\n\r\n");
        QTest::newRow("no state") << QByteArray("GET /callback?code=x HTTP/1.1\r\n\r\n");
        QTest::newRow("state twice") << QByteArray("GET /callback?state=%1&state=%1&code=x HTTP/1.1\r\n\r\n");
        QTest::newRow("post") << QByteArray("POST /callback?state=%1&code=x HTTP/1.1\r\nContent-Length: 0\r\n\r\n");
        QTest::newRow("not http") << QByteArray("hello\r\n\r\n");
        // State and path are right here, so the 9000 filler bytes are what gets the request
        // refused.
        QTest::newRow("head over 8 KB")
            << QByteArray("GET /callback?state=%1&code=x HTTP/1.1\r\nX-Filler: " + QByteArray(9000, 'a') + "\r\n\r\n");
    }

    void strayRequests_areRefusedAndTheFlowCompletes()
    {
        QFETCH(QByteArray, request);
        m_identity->queueIdentity(u"google"_s, {Identity::Kind::Existing, u"ada@example.com"_s, {}, {}, true, false});
        m_identity->addUser(u"ada@example.com"_s, u"Ada"_s, u"Lovelace"_s, {u"google"_s});
        // Keeps the browser back, so that the stray request reaches the listener first.
        m_followPage = false;
        BrowserSignIn *flow = startFlow(u"google"_s);
        const QUrl opened = m_opened.value(0);
        // Replaces each %1, so the "state twice" row gets the real state in both places. Rows
        // without %1 stay as they are.
        request.replace("%1", queryValue(opened, u"state"_s).toLatin1());
        QCOMPARE(rawStatus(listenerPort(opened), request), 400);
        QVERIFY(flow->isRunning());
        QVERIFY(!m_result);
        // The same URL is now followed in earnest, which shows that the refusal left the listener
        // and its state usable.
        follow(opened);
        QVERIFY(waitForAnswer());
        const auto *callback = std::get_if<BrowserCallback>(&*m_result);
        QVERIFY(callback);
        // "x" is the code the stray requests carry; it must not be the one delivered.
        QVERIFY(callback->code != u"x"_s);
        QCOMPARE(exchange(u"google"_s, *callback).status, 200);
    }

    void refusalAtTheProvider_isAProviderError()
    {
        m_identity->queueIdentity(u"google"_s, {Identity::Kind::Denied, u"x@example.com"_s, {}, {}, false, false});
        startFlow(u"google"_s);
        QVERIFY(waitForAnswer());
        const auto *error = std::get_if<BrowserSignInError>(&*m_result);
        QVERIFY(error);
        QCOMPARE(error->kind, BrowserSignInError::Kind::provider);
        // The error and its description from the provider's redirect arrive as code and message.
        QCOMPARE(error->code, u"oauth_cancelled"_s);
        QCOMPARE(error->message, u"The person cancelled at the provider."_s);
    }

    void callbackWithoutCode_fails()
    {
        m_followPage = false;
        startFlow(u"google"_s);
        const QUrl opened = m_opened.value(0);
        // With the right state the request is accepted and answered with 200, unlike a stray one
        // with 400, yet the flow ends as failed because there is no code to hand over.
        QCOMPARE(rawStatus(listenerPort(opened), "GET /callback?state=" + queryValue(opened, u"state"_s).toLatin1()
                                                     + " HTTP/1.1\r\n\r\n"),
                 200);
        QVERIFY(waitForAnswer());
        const auto *error = std::get_if<BrowserSignInError>(&*m_result);
        QVERIFY(error);
        QCOMPARE(error->kind, BrowserSignInError::Kind::failed);
    }

    void cancelAndTimeOut_endAsCancelled_data()
    {
        QTest::addColumn<bool>("timeOut");
        QTest::newRow("cancel") << false;
        QTest::newRow("time-out") << true;
    }

    void cancelAndTimeOut_endAsCancelled()
    {
        QFETCH(bool, timeOut);
        m_followPage = false;
        BrowserSignIn *flow = startFlow(u"google"_s);
        QCOMPARE(m_opened.size(), 1);
        const quint16 port = listenerPort(m_opened.first());
        // Stops one millisecond short of the limit, where the flow must still run. In the time-out
        // row the next advance(1) brings the total to exactly timeoutMs.
        m_scheduler.advance(BrowserSignIn::timeoutMs - 1);
        QVERIFY(flow->isRunning());
        if (timeOut)
            m_scheduler.advance(1);
        else
            flow->cancel();
        QVERIFY(!m_result); // answered later, never inside the call
        QVERIFY(waitForAnswer());
        const auto *error = std::get_if<BrowserSignInError>(&*m_result);
        QVERIFY(error);
        QCOMPARE(error->kind, BrowserSignInError::Kind::cancelled);
        QCOMPARE(rawStatus(port, "GET /callback HTTP/1.1\r\n\r\n"), 0);
        // Lets another full period pass and then turns the event loop, so a timer still armed
        // after the end would show up as a second answer.
        m_scheduler.advance(BrowserSignIn::timeoutMs);
        QTest::qWait(0);
        QCOMPARE(m_answers, 1);
    }

    void browserThatDoesNotOpen_fails()
    {
        // This opener replaces browser(), so no page is requested. The failure is still reported
        // after start() has returned, as the next check shows.
        startFlow(u"google"_s, [](const QUrl &) { return false; });
        QVERIFY(!m_result);
        QVERIFY(waitForAnswer());
        const auto *error = std::get_if<BrowserSignInError>(&*m_result);
        QVERIFY(error);
        QCOMPARE(error->kind, BrowserSignInError::Kind::failed);
        QCOMPARE(error->code, u"oauth_browser_failed"_s);
    }

    void goneContext_getsNoAnswer()
    {
        m_followPage = false;
        auto *context = new QObject;
        // Built directly because startFlow always passes the test object as context, and this test
        // has to delete the context.
        QPointer<BrowserSignIn> flow = new BrowserSignIn(browser(), &m_scheduler);
        bool answered = false;
        flow->start(authorizeUrl(u"google"_s), context, [&answered](const BrowserSignInResult &) { answered = true; });
        delete context;
        // cancel() would normally lead to an answer; with the context gone the flow must drop it
        // and still delete itself.
        flow->cancel();
        // Waiting for the flow to disappear gives a late answer its chance to arrive before
        // answered is checked.
        QTRY_VERIFY(flow.isNull());
        QVERIFY(!answered);
    }
};

QTEST_GUILESS_MAIN(TestBrowserSignIn)
#include "tst_browsersignin.moc"
