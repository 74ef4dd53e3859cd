/*
 * Runs the calendar service against a local test backend and a scripted browser, and follows the
 * account's connection from sign-in to sign-out. Signing in makes the service ask the backend for
 * the connection status; connecting fetches an authorisation URL, opens it in the browser, takes
 * the callback link and posts its code to the exchange route. The tests steer this by scripting
 * backend replies, changing the callback or holding it back, and then compare the service's state,
 * the backend's state, the request log and the captured log lines. Time-outs, retries and delayed
 * replies wait on the fixture's scheduler, so a test has to advance it, while network traffic
 * needs the real event loop to run.
 */
#include "../backend/backendfixture.h"
#include "../support/queuedtokens.h"
#include "../support/scriptedbrowser.h"

#include <account/apiclient.h>
#include <account/tokensource.h>
#include <backend/apiendpoints.h>
#include <backend/testbackend.h>
#include <calendar/googlecalendarservice.h>
#include <core/log.h>

#include <QSignalSpy>
#include <QTimeZone>
#include <QUrlQuery>
#include <QTest>

using namespace tolvu;
using namespace tolvu::calendar;
using namespace tolvu::testsupport;
using namespace Qt::StringLiterals;

namespace {

using Replies = QList<ScriptedReply>;

// Hands a parsed copy of the query to the callback and puts the result back into a copy of the
// URL. Scheme, host and path stay as they were, so a changed callback link still points at the
// same route.
QUrl withCalendarQuery(const QUrl &url, const std::function<void(QUrlQuery &)> &change)
{
    QUrl changed = url;
    QUrlQuery query(url);
    change(query);
    changed.setQuery(query);
    return changed;
}

} // namespace

// init() builds a new backend, client, browser and service before each test and cleanup() takes
// them down, so requests and log lines counted in one test do not include those of another.
class TestCalendarConnection final : public BackendFixture
{
    Q_OBJECT

private:
    std::unique_ptr<core::LogCapture> m_log;
    std::unique_ptr<account::APIClient> m_client;
    std::unique_ptr<ScriptedBrowser> m_browser;
    std::unique_ptr<GoogleCalendarService> m_service;
    // The client is given a pointer to this object in init(). A test can therefore change the
    // signed-in person by replacing the token in place, without building a new client.
    QueuedTokens m_tokens;
    QString m_user;

    ApiEndpoints *api() { return apiEndpoints(*m_backend); }

    // Counts by the start of the raw path, so a request with a query or a longer path below the
    // given one counts too.
    int requests(const QByteArray &path) const
    {
        int count = 0;
        for (const TestBackend::LogEntry &entry : m_backend->log(TestBackend::LogEntry::Kind::Request))
            count += entry.rawPath.startsWith(path) ? 1 : 0;
        return count;
    }

    QStringList calendarLines() const
    {
        QStringList lines;
        for (const QString &line : m_log->lines()) {
            if (line.contains(u"[GoogleCalendar]"_s))
                lines.append(line);
        }
        return lines;
    }

    // Runs the event loop until the backend has answered n requests under the path, and a little after.
    bool waitForRequests(const QByteArray &path, int n)
    {
        // The wait ends at n or more requests, but the result demands exactly n. With n = 2, a
        // third request that arrives while settle() runs makes the helper return false, so it also
        // catches requests sent twice. When the ten seconds run out, settling is skipped and the
        // counts are printed.
        const bool arrived = QTest::qWaitFor([&] { return requests(path) >= n; }, 10000);
        if (arrived)
            settle();
        if (requests(path) != n)
            qWarning() << path << "requests:" << requests(path) << "wanted:" << n;
        return requests(path) == n;
    }

    // Lets queued answers run.
    void settle()
    {
        // Twenty rounds of 5 ms give about 100 ms of real time to sockets and queued calls. The
        // test's scheduler does not move here, so planned retries and time-outs stay where they
        // are.
        for (int i = 0; i < 20; ++i) {
            QCoreApplication::processEvents();
            QTest::qWait(5);
        }
    }

    // Signs in and waits for one more status request than there was before, which lets a test sign
    // in twice. A failed QVERIFY leaves this helper but not the test that called it; the test goes
    // on to its own checks.
    void signIn()
    {
        const int before = requests("/api/calendar/auth/status");
        m_service->signedIn();
        QVERIFY(waitForRequests("/api/calendar/auth/status", before + 1));
    }

    // Starts a connection and waits until its code has been posted to the exchange route, counted
    // from the requests already made. If that does not happen, the request log, the captured lines
    // and the browser's record are printed first, because QVERIFY returns at once.
    void connectAndWait()
    {
        const int before = requests("/api/calendar/auth/exchange");
        m_service->connectAccount();
        const bool exchanged = waitForRequests("/api/calendar/auth/exchange", before + 1);
        if (!exchanged) {
            for (const TestBackend::LogEntry &entry : m_backend->log(TestBackend::LogEntry::Kind::Request))
                qWarning() << entry.method << entry.rawPath << entry.status;
            qWarning() << m_log->lines() << m_browser->opened << m_browser->handedOver << m_service->error().value_or(QString());
        }
        QVERIFY(exchanged);
    }

private slots:
    void init()
    {
        // Noon on a Thursday. The Monday of its week is 29 April 2024, which is the week the
        // service takes up once it finds the account connected.
        m_clock.set(QDateTime(QDate(2024, 5, 2), QTime(12, 0), QTimeZone::utc()));
        QVERIFY(startBackend());
        // The host is known only once the backend has started, so this has to follow
        // startBackend().
        qputenv("TOLVU_API_HOST", m_backend->host().toUtf8());
        m_log = std::make_unique<core::LogCapture>();
        m_user = m_state->addUser(u"ada@example.com"_s);
        // The LL suffix makes the product 64 bits wide: a year is 31,536,000,000 ms, far above the
        // 2,147,483,647 a 32-bit int can hold.
        m_tokens.token = m_state->issueToken(m_user, 365LL * 24 * 3600 * 1000);
        m_client = std::make_unique<account::APIClient>(nullptr, &m_scheduler, [] { return 0.0; });
        m_client->setAuthManager(&m_tokens);
        m_browser = std::make_unique<ScriptedBrowser>(&m_scheduler);
        m_service = std::make_unique<GoogleCalendarService>(m_client.get(), m_browser.get(), nullptr, &m_scheduler,
                                                            &m_clock);
    }

    void cleanup()
    {
        // Read before stopBackend(), while the backend still holds its list. A test that provokes
        // a violation on purpose has to clear it before it ends.
        QVERIFY2(m_backend->violations().isEmpty(), qPrintable(m_backend->violations().join(u'\n')));
        // No authorisation code and no session token reaches the log.
        for (const QString &line : m_log->lines()) {
            QVERIFY2(!line.contains(u"cal-"_s) && !line.contains(u"code="_s), qPrintable(line));
            QVERIFY2(!line.contains(m_tokens.token), qPrintable(line));
        }
        // The service was given plain pointers to the browser and the client, so it goes first,
        // and the things it points to go after it.
        m_service.reset();
        m_browser.reset();
        m_client.reset();
        m_log.reset();
        stopBackend();
        qunsetenv("TOLVU_API_HOST");
    }

    void connect_connectsAndClearsTheError()
    {
        signIn();
        // The refused disconnect leaves an error on the service. Without it, the check below that
        // connecting clears the error would pass with nothing to clear.
        m_backend->scriptRoute("POST", u"/api/calendar/auth/disconnect"_s, Replies{ScriptedReply::jsonError(400, u"nope"_s)});
        m_service->disconnectAccount();
        QVERIFY(QTest::qWaitFor([&] { return m_service->error().has_value(); }, 10000));
        // Created after the sign-in and the failed disconnect, so the one change it counts belongs
        // to the connection.
        QSignalSpy connected(m_service.get(), &GoogleCalendarServiceInterface::isConnectedChanged);
        connectAndWait();
        QVERIFY(m_service->isConnected());
        QCOMPARE(connected.count(), 1);
        QCOMPARE(m_service->error(), std::nullopt);
        QVERIFY(api()->isCalendarConnected(m_user));
        QCOMPARE(m_browser->opened.size(), 1);
        // One callback was handed over and it was recognised; a second delivery would make the
        // list longer.
        QCOMPARE(m_browser->handedOver, QList<bool>{true});
        QVERIFY(!m_browser->isWaiting());
        // Events come with the next load of the week, not here.
        QVERIFY(m_service->events().isEmpty());
    }

    void connect_cancelled_changesNothingAndLogsNothing()
    {
        signIn();
        m_browser->mode = ScriptedBrowser::Mode::Cancel;
        // Watches the signal as well as the value, so an error that is set and cleared again
        // within the attempt would still be noticed.
        QSignalSpy changedError(m_service.get(), &GoogleCalendarServiceInterface::errorChanged);
        m_service->connectAccount();
        QVERIFY(QTest::qWaitFor([&] { return !m_browser->opened.isEmpty(); }, 10000));
        settle();
        QCOMPARE(changedError.count(), 0);
        QVERIFY(!m_service->isConnected());
        QVERIFY(calendarLines().isEmpty());
        QCOMPARE(requests("/api/calendar/auth/exchange"), 0);
    }

    // The error column holds the start of the expected message, since decoding errors go on with
    // the decoder's own text. The exchanges column tells how far the attempt got: 0 when it ended
    // before a code was posted, 1 when the exchange itself went wrong.
    void connect_failures_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<QString>("error");
        QTest::addColumn<bool>("logged");
        QTest::addColumn<int>("exchanges");
        // This callback carries both an error and a code. The refusal has to win, and the code
        // must not be posted.
        QTest::newRow("refused with a code") << u"deny+code"_s
            << u"Server error: Google authorization failed: access_denied"_s << true << 0;
        QTest::newRow("empty code") << u"emptycode"_s << u"Server error: No authorization code received"_s << true << 0;
        QTest::newRow("no code at all") << u"nocode"_s << u"Server error: No authorization code received"_s << true << 0;
        QTest::newRow("page without callback") << u"nocallback"_s << u"Server error: No callback URL received"_s << true << 0;
        QTest::newRow("browser fails") << u"browserfail"_s << u"The browser could not load the page."_s << true << 0;
        QTest::newRow("exchange fails") << u"exchange500"_s << u"Server error: boom"_s << true << 1;
        QTest::newRow("exchange refuses the code") << u"badcode"_s << u"HTTP error 400: Invalid authorization code"_s << true << 1;
        QTest::newRow("url request fails") << u"url400"_s << u"HTTP error 400: nope"_s << true << 0;
        // This row and the next are reported to the person but leave no log line, unlike the other
        // failures.
        QTest::newRow("url not a web page") << u"fileurl"_s << u"Invalid authorization URL"_s << false << 0;
        QTest::newRow("url not a URL") << u"garbageurl"_s << u"Invalid authorization URL"_s << false << 0;
        QTest::newRow("url reply not JSON") << u"urlhtml"_s << u"Failed to decode response: "_s << true << 0;
        QTest::newRow("exchange reply truncated") << u"exchangetruncated"_s << u"Failed to decode response: "_s << true << 1;
        QTest::newRow("exchange reply deeply nested") << u"exchangenested"_s << u"Failed to decode response: "_s << true << 1;
    }

    // Each script changes one step of the connection before connectAccount() starts it: the URL
    // request, the consent page, the browser, the callback link or the exchange. The checks after
    // the branches are shared, so a new row needs its branch here and its expectations in the
    // table.
    void connect_failures()
    {
        QFETCH(QString, script);
        QFETCH(QString, error);
        QFETCH(bool, logged);
        QFETCH(int, exchanges);
        signIn();
        if (script == u"deny+code") {
            api()->denyNextConsent();
            // The denied consent comes back with an error and no usable code; the rewrite adds one
            // to see which of the two the service obeys.
            m_browser->rewrite = [](const QUrl &url) {
                return withCalendarQuery(url, [](QUrlQuery &q) { q.addQueryItem(u"code"_s, u"x1"_s); });
            };
        } else if (script == u"emptycode") {
            m_browser->rewrite = [](const QUrl &url) {
                return withCalendarQuery(url, [](QUrlQuery &q) {
                    // Removing the item first matters, because addQueryItem() appends: the real
                    // code would otherwise stay in front of the empty one.
                    q.removeAllQueryItems(u"code"_s);
                    q.addQueryItem(u"code"_s, QString());
                });
            };
        } else if (script == u"nocode") {
            m_browser->rewrite = [](const QUrl &url) {
                return withCalendarQuery(url, [](QUrlQuery &q) {
                    // A callback link is recognised by its code or its error. With the code gone,
                    // an error item has to be there for the link to be taken at all; being empty,
                    // it is then treated as no refusal, and the missing code is what gets
                    // reported.
                    q.removeAllQueryItems(u"code"_s);
                    q.addQueryItem(u"error"_s, QString());
                });
            };
        } else if (script == u"nocallback") {
            // A plain page takes the place of the consent page, so the browser finishes without
            // being sent on to a callback link.
            m_backend->scriptRoute("GET", u"/api/calendar/consent"_s, Replies{ScriptedReply::html(200, "<html>Hi</html>")});
        } else if (script == u"browserfail") {
            m_browser->mode = ScriptedBrowser::Mode::Fail;
        } else if (script == u"exchange500") {
            m_backend->scriptRoute("POST", u"/api/calendar/auth/exchange"_s, Replies{ScriptedReply::jsonError(500, u"boom"_s)});
        } else if (script == u"badcode") {
            m_browser->rewrite = [](const QUrl &url) {
                return withCalendarQuery(url, [](QUrlQuery &q) {
                    // The backend did not issue this code. The exchange request is therefore sent
                    // and answered with 400, which is why the row expects one exchange.
                    q.removeAllQueryItems(u"code"_s);
                    q.addQueryItem(u"code"_s, u"x2"_s);
                });
            };
        } else if (script == u"url400") {
            m_backend->scriptRoute("GET", u"/api/calendar/auth/url"_s, Replies{ScriptedReply::jsonError(400, u"nope"_s)});
        } else if (script == u"fileurl") {
            m_backend->scriptRoute("GET", u"/api/calendar/auth/url"_s,
                                   Replies{ScriptedReply::reply(200, "{\"url\":\"file:///etc/passwd\",\"redirect_uri\":\"tolvu://x\"}")});
        } else if (script == u"garbageurl") {
            m_backend->scriptRoute("GET", u"/api/calendar/auth/url"_s,
                                   Replies{ScriptedReply::reply(200, "{\"url\":\"not a url at all\",\"redirect_uri\":\"tolvu://x\"}")});
        } else if (script == u"urlhtml") {
            m_backend->scriptRoute("GET", u"/api/calendar/auth/url"_s, Replies{ScriptedReply::html(200, "<html></html>")});
        } else if (script == u"exchangetruncated") {
            m_backend->scriptRoute("POST", u"/api/calendar/auth/exchange"_s,
                                   Replies{ScriptedReply::reply(200, "{\"success\":true,\"conne")});
        } else if (script == u"exchangenested") {
            // The brackets match, so it is the depth that stands in the way: 5000 arrays inside
            // each other, where Qt's JSON parser gives up beyond 1024 levels.
            m_backend->scriptRoute("POST", u"/api/calendar/auth/exchange"_s,
                                   Replies{ScriptedReply::reply(200, "{\"success\":true,\"x\":" + QByteArray(5000, '[')
                                                                         + QByteArray(5000, ']') + "}")});
        }
        m_service->connectAccount();
        // Waits for the error and not for a request, because the scripts end at different steps
        // and most of them do not reach the exchange.
        QVERIFY(QTest::qWaitFor([&] { return m_service->error().has_value(); }, 10000));
        settle();
        QVERIFY2(m_service->error()->startsWith(error), qPrintable(*m_service->error()));
        QVERIFY(!m_service->isConnected());
        QVERIFY(!api()->isCalendarConnected(m_user));
        QCOMPARE(requests("/api/calendar/auth/exchange"), exchanges);
        // A logged failure leaves exactly one line, with the same text the person sees. Comparing
        // whole lists also rules out further calendar lines.
        const QStringList expectedLines =
            logged ? QStringList{u"❌ [GoogleCalendar] Connection failed: "_s + *m_service->error()} : QStringList();
        QCOMPARE(calendarLines(), expectedLines);
        // The consent was started but not finished, which the backend records as a violation, and
        // cleanup() fails on any that is left.
        if (script == u"nocallback")
            m_backend->clearViolations(); // the consent state was never used
    }

    void callbacks_foreignAndStatelessAreRefused_data()
    {
        QTest::addColumn<QString>("stray");
        QTest::newRow("another state") << u"state"_s;
        QTest::newRow("no state") << u"nostate"_s;
        QTest::newRow("error with another state") << u"error"_s;
    }

    // A link that does not carry the state of the running attempt must neither finish it nor end
    // it. The browser holds back the genuine callback, a changed copy goes in first, and the
    // genuine one has to work afterwards.
    void callbacks_foreignAndStatelessAreRefused()
    {
        QFETCH(QString, stray);
        signIn();
        m_browser->mode = ScriptedBrowser::Mode::Hold;
        m_service->connectAccount();
        QVERIFY(QTest::qWaitFor([&] { return m_browser->held.has_value(); }, 10000));
        const QUrl held = *m_browser->held;
        const QUrl foreign = withCalendarQuery(held, [&](QUrlQuery &q) {
            // The state is removed in each row. The row without a state adds nothing back, the
            // other two add one that does not belong to this attempt.
            q.removeAllQueryItems(u"state"_s);
            if (stray == u"state")
                q.addQueryItem(u"state"_s, u"someone-else"_s);
            if (stray == u"error") {
                q.removeAllQueryItems(u"code"_s);
                q.addQueryItem(u"error"_s, u"access_denied"_s);
                q.addQueryItem(u"state"_s, u"other"_s);
            }
        });
        // True means that the link was recognised as a calendar callback, not that an attempt
        // accepted it. The checks below show that it was refused.
        QVERIFY(m_browser->handOver(foreign));
        settle();
        QVERIFY(m_browser->isWaiting());
        QCOMPARE(requests("/api/calendar/auth/exchange"), 0);
        QCOMPARE(m_service->error(), std::nullopt);
        // The logged address stops before the query, so neither a code nor a state gets into the
        // log.
        QCOMPARE(calendarLines(), QStringList{u"⚠️ [GoogleCalendar] Ignored a calendar callback nobody waits for: tolvu://calendar/callback"_s});
        // The right one still connects.
        QVERIFY(m_browser->handOver(held));
        QVERIFY(waitForRequests("/api/calendar/auth/exchange", 1));
        QVERIFY(m_service->isConnected());
    }

    void callbacks_lateOrSupersededAreRefused_data()
    {
        QTest::addColumn<bool>("timeOut");
        QTest::newRow("after ten minutes") << true;
        QTest::newRow("after a new connect") << false;
    }

    // Keeps the callback of a first attempt, ends that attempt by time-out or by a second
    // connectAccount(), and delivers the old callback afterwards. It has to be turned away without
    // a code being posted.
    void callbacks_lateOrSupersededAreRefused()
    {
        QFETCH(bool, timeOut);
        signIn();
        m_browser->mode = ScriptedBrowser::Mode::Hold;
        m_service->connectAccount();
        QVERIFY(QTest::qWaitFor([&] { return m_browser->held.has_value(); }, 10000));
        const QUrl first = *m_browser->held;
        // Emptied so that the wait in the second case sees the link of the new attempt and does
        // not end at once on the old one.
        m_browser->held.reset();
        if (timeOut) {
            // Checks both sides of the limit: one millisecond before it the browser still waits,
            // and the next millisecond ends the attempt.
            m_scheduler.advance(CallbackWebAuthentication::timeoutMs - 1);
            QVERIFY(m_browser->isWaiting());
            m_scheduler.advance(1);
            QVERIFY(!m_browser->isWaiting());
        } else {
            m_service->connectAccount();
            QVERIFY(QTest::qWaitFor([&] { return m_browser->held.has_value(); }, 10000));
        }
        settle();
        // The ended attempt ends silently.
        QCOMPARE(m_service->error(), std::nullopt);
        QVERIFY(calendarLines().isEmpty());
        QVERIFY(m_browser->handOver(first));
        settle();
        QCOMPARE(requests("/api/calendar/auth/exchange"), 0);
        QVERIFY(!m_service->isConnected());
        // No line had been written before the late callback, so this one line is the warning about
        // it.
        QCOMPARE(calendarLines().size(), 1);
        // Refusing the old link must leave the second attempt alone: its own callback still
        // connects. After a time-out there is no attempt left to finish.
        if (!timeOut) {
            QVERIFY(m_browser->handOver(*m_browser->held));
            QVERIFY(waitForRequests("/api/calendar/auth/exchange", 1));
            QVERIFY(m_service->isConnected());
        }
    }

    // A link counts as a callback when the scheme is tolvu in either case, the route is
    // calendar/callback, and a code or an error is present. Each refused row breaks one of these
    // conditions, so an ordinary app link that happens to carry a code is left for others.
    void callbacks_otherLinksAreNotCallbacks_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("callback");
        QTest::newRow("open link") << u"tolvu://open?id=1"_s << false;
        QTest::newRow("other scheme with code") << u"https://x/cb?code=1"_s << false;
        QTest::newRow("code") << u"tolvu://calendar/callback?code=1"_s << true;
        // Without the slashes, QUrl finds no host and puts calendar/callback into the path, so
        // this form needs its own handling.
        QTest::newRow("without the two slashes") << u"tolvu:calendar/callback?code=1"_s << true;
        QTest::newRow("error, upper-case scheme") << u"TOLVU://calendar/callback?error=x"_s << true;
        QTest::newRow("open link carrying a code") << u"tolvu://open?document=6F1C2D3E-4A5B-4C6D-8E9F-0A1B2C3D4E5F&code=1"_s
                                                   << false;
        QTest::newRow("invite link carrying an error") << u"tolvu://invite-accepted?error=x"_s << false;
        QTest::newRow("other route of the calendar host") << u"tolvu://calendar/other?code=1"_s << false;
        // Three slashes mean an empty host and the path /calendar/callback. It looks much like the
        // row above without slashes, but it is refused.
        QTest::newRow("callback as a path after an empty host") << u"tolvu:///calendar/callback?code=1"_s << false;
        QTest::newRow("callback route without code or error") << u"tolvu://calendar/callback?state=s"_s << false;
    }

    void callbacks_otherLinksAreNotCallbacks()
    {
        QFETCH(QString, url);
        QFETCH(bool, callback);
        QCOMPARE(m_browser->takeCallback(url), callback);
        // No attempt is running here, so a recognised callback leaves one warning, while a link
        // that is not a callback passes without a line.
        QCOMPARE(calendarLines().size(), callback ? 1 : 0);
        for (const QString &line : calendarLines())
            QVERIFY(!line.contains(u'?'));
    }

    void disconnect_successAndFailure_data()
    {
        QTest::addColumn<bool>("fails");
        QTest::newRow("success") << false;
        QTest::newRow("failure") << true;
    }

    // The flag doubles as the expected connection state: a failed disconnect leaves the account
    // connected in the service and in the backend, a successful one ends it in both.
    void disconnect_successAndFailure()
    {
        QFETCH(bool, fails);
        // Set before signing in, since it is the status check at sign-in that tells the service
        // about the connection.
        api()->setCalendarConnected(m_user, true);
        signIn();
        QVERIFY(m_service->isConnected());
        QVERIFY(m_service->currentWeekStart());
        if (fails)
            m_backend->scriptRoute("POST", u"/api/calendar/auth/disconnect"_s, Replies{ScriptedReply::jsonError(500, u"down"_s)});
        m_service->disconnectAccount();
        QVERIFY(waitForRequests("/api/calendar/auth/disconnect", 1));
        QCOMPARE(m_service->isConnected(), fails);
        QCOMPARE(api()->isCalendarConnected(m_user), fails);
        if (fails) {
            QCOMPARE(m_service->error(), std::optional<QString>(u"Server error: down"_s));
            QCOMPARE(calendarLines(), QStringList{u"❌ [GoogleCalendar] Disconnect failed: Server error: down"_s});
            QVERIFY(m_service->currentWeekStart());
        } else {
            QCOMPARE(m_service->error(), std::nullopt);
            // The week stays known, for the next connection to load.
            QVERIFY(m_service->currentWeekStart());
            QVERIFY(!m_service->loadedRange());
            QVERIFY(m_service->events().isEmpty());
            QVERIFY(calendarLines().isEmpty());
        }
    }

    void status_answers_data()
    {
        QTest::addColumn<bool>("connected");
        QTest::addColumn<bool>("camelCase");
        QTest::newRow("connected") << true << false;
        QTest::newRow("connected, camelCase reply") << true << true;
        QTest::newRow("not connected") << false << false;
    }

    void status_answers()
    {
        QFETCH(bool, connected);
        QFETCH(bool, camelCase);
        api()->setCalendarConnected(m_user, connected);
        // The backend can write its keys in either style, and the service has to read both.
        api()->setCalendarSnakeCase(!camelCase);
        // A Thursday: the week loaded starts on its Monday, whatever the planner's first day.
        m_clock.set(QDateTime(QDate(2024, 5, 2), QTime(12, 0)));
        signIn();
        // The backend has the request; its answer may still be on its way.
        QTRY_COMPARE_WITH_TIMEOUT(m_service->isConnected(), connected, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(m_service->currentWeekStart().has_value(), connected, 10000);
        // Three days back from Thursday 2 May is Monday 29 April, taken at local midnight.
        if (connected)
            QCOMPARE(*m_service->currentWeekStart(), QDate(2024, 4, 29).startOfDay());
        // A reply that says "not connected" is still an answer, so no retry is planned in any of
        // the rows.
        QCOMPARE(m_service->statusRetryDelayMs(), std::nullopt);
        QVERIFY(calendarLines().isEmpty());
        QCOMPARE(m_service->error(), std::nullopt);
    }

    void status_failing_isRetriedWithGrowingWaits()
    {
        api()->setCalendarConnected(m_user, true);
        Replies failures;
        // Six scripted failures match the six waits below. Once they are used up, the seventh
        // check gets the backend's real answer.
        for (int i = 0; i < 6; ++i)
            failures.append(ScriptedReply::jsonError(500, u"down"_s));
        m_backend->scriptRoute("GET", u"/api/calendar/auth/status"_s, failures);
        signIn();
        QVERIFY(!m_service->isConnected());
        QCOMPARE(m_service->error(), std::nullopt);
        // The wait doubles from 30 seconds up to 480; the next doubling would give 960 seconds,
        // but the wait stops growing at 600.
        const QList<qint64> waits = {30'000, 60'000, 120'000, 240'000, 480'000, 600'000};
        for (int i = 0; i < waits.size(); ++i) {
            // The retry is planned once the failure's answer has come back.
            QTRY_COMPARE_WITH_TIMEOUT(m_service->statusRetryDelayMs(), std::optional<qint64>(waits[i]), 10000);
            // Stops one millisecond short of the retry. In the first round the count is still 1
            // there, and the last millisecond brings it to 2.
            m_scheduler.advance(waits[i] - 1);
            settle();
            QCOMPARE(requests("/api/calendar/auth/status"), i + 1);
            m_scheduler.advance(1);
            QVERIFY(waitForRequests("/api/calendar/auth/status", i + 2));
        }
        // The seventh check is answered: connected, and no more retries.
        QTRY_VERIFY_WITH_TIMEOUT(m_service->isConnected(), 10000);
        QCOMPARE(m_service->statusRetryDelayMs(), std::nullopt);
        QCOMPARE(m_service->error(), std::nullopt);
    }

    void status_unreadableReplies_applyNothing_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("not JSON") << QByteArray("<html>ok</html>");
        QTest::newRow("truncated") << QByteArray("{\"connected\":tr");
        QTest::newRow("deeply nested") << QByteArray("{\"connected\":true,\"x\":" + QByteArray(5000, '[') + QByteArray(5000, ']') + "}");
        QTest::newRow("connected as text") << QByteArray("{\"connected\":\"true\"}");
    }

    // Starts connected, then answers one status check with a body that cannot be used. The service
    // stops counting as connected, keeps its week and plans a retry, just as after a failed
    // request.
    void status_unreadableReplies_applyNothing()
    {
        QFETCH(QByteArray, body);
        api()->setCalendarConnected(m_user, true);
        signIn();
        QVERIFY(m_service->isConnected());
        const QDateTime week = *m_service->currentWeekStart();
        // Two weeks later the clock lies in another week, so a reply that was applied would show
        // as a changed week start.
        m_clock.set(m_clock.now().addDays(14));
        m_backend->scriptRoute("GET", u"/api/calendar/auth/status"_s, Replies{ScriptedReply::reply(200, body)});
        m_service->checkStatus();
        QVERIFY(waitForRequests("/api/calendar/auth/status", 2));
        QVERIFY(!m_service->isConnected());
        QCOMPARE(*m_service->currentWeekStart(), week);
        QCOMPARE(m_service->statusRetryDelayMs(), std::optional<qint64>(GoogleCalendarService::statusRetryFirstMs));
    }

    // Gathers what a sign-out can leave behind: an error from a refused disconnect, a connection
    // attempt waiting in the browser and a status check on its way. Each is then either cleared at
    // once or allowed to finish late without effect.
    void signOut_clearsEverything()
    {
        api()->setCalendarConnected(m_user, true);
        signIn();
        QVERIFY(m_service->isConnected());
        m_backend->scriptRoute("POST", u"/api/calendar/auth/disconnect"_s, Replies{ScriptedReply::jsonError(400, u"nope"_s)});
        m_service->disconnectAccount();
        QVERIFY(QTest::qWaitFor([&] { return m_service->error().has_value(); }, 10000));
        m_browser->mode = ScriptedBrowser::Mode::Hold;
        m_service->connectAccount();
        QVERIFY(QTest::qWaitFor([&] { return m_browser->held.has_value(); }, 10000));
        // A status check still on its way when the person signs out.
        m_backend->scriptRoute("GET", u"/api/calendar/auth/status"_s, Replies{ScriptedReply::delayed(1000)});
        m_service->checkStatus();
        QVERIFY(QTest::qWaitFor([&] { return requests("/api/calendar/auth/status") == 1 && !m_backend->log().isEmpty(); }, 10000));

        QSignalSpy signedIn(m_service.get(), &GoogleCalendarServiceInterface::isSignedInChanged);
        m_service->signedOut();
        QCOMPARE(signedIn.count(), 1);
        QVERIFY(!m_service->isSignedIn());
        QVERIFY(!m_service->isConnected());
        QCOMPARE(m_service->error(), std::nullopt);
        QVERIFY(!m_service->loadedRange());
        QVERIFY(m_service->events().isEmpty());
        QVERIFY(!m_browser->isWaiting());
        // Releases the delayed status reply. It belongs to the person who has left, so it must not
        // connect the service again or plan a retry.
        m_scheduler.advance(1000);
        // The held callback is still recognised as one, but its attempt ended with the sign-out,
        // so no code is exchanged.
        QVERIFY(m_browser->handOver(*m_browser->held));
        settle();
        QCOMPARE(requests("/api/calendar/auth/exchange"), 0);
        QVERIFY(!m_service->isConnected());
        QCOMPARE(m_service->statusRetryDelayMs(), std::nullopt);
    }

    void signIn_afterSignOut_checksTheNextPerson()
    {
        signIn();
        QVERIFY(!m_service->isConnected());
        m_service->signedOut();
        const QString other = m_state->addUser(u"bo@example.com"_s);
        api()->setCalendarConnected(other, true);
        // The client reads its token from the same object as before, so the next status check is
        // made in the second person's name.
        m_tokens.token = m_state->issueToken(other, 365LL * 24 * 3600 * 1000);
        signIn();
        QVERIFY(m_service->isSignedIn());
        QVERIFY(m_service->isConnected());
    }

    void reconnect_whileAGridIsShown_loadsItsWeekAtOnce_data()
    {
        QTest::addColumn<bool>("signOut");
        QTest::newRow("disconnected, then connected") << false;
        QTest::newRow("signed out, then in") << true;
    }

    // Polling goes on through the disconnect or sign-out, and with it the service's knowledge of
    // the week on screen. Coming back has to load that week, not the one of the clock.
    void reconnect_whileAGridIsShown_loadsItsWeekAtOnce()
    {
        QFETCH(bool, signOut);
        api()->setCalendarConnected(m_user, true);
        signIn();
        QVERIFY(m_service->isConnected());
        QVERIFY(waitForRequests("/api/calendar/events", 1));
        // A grid on screen shows a week far from the current one.
        const QDateTime shown = QDate(2024, 7, 1).startOfDay();
        // The window loaded first ends on 3 June, five weeks after 29 April, so a week in July
        // needs a second fetch.
        m_service->startPolling(shown);
        QVERIFY(waitForRequests("/api/calendar/events", 2));
        if (signOut) {
            m_service->signedOut();
        } else {
            m_service->disconnectAccount();
            QVERIFY(waitForRequests("/api/calendar/auth/disconnect", 1));
        }
        QVERIFY(!m_service->isConnected());
        QVERIFY(m_service->events().isEmpty());
        api()->setCalendarConnected(m_user, true);
        // Added while the service is not connected, so the event can only appear through the third
        // fetch.
        api()->addCalendarEvent(m_user, {{u"id"_s, u"e1"_s},
                                         {u"title"_s, u"Planning"_s},
                                         {u"startDate"_s, u"2024-07-02T09:00:00Z"_s},
                                         {u"endDate"_s, u"2024-07-02T10:00:00Z"_s},
                                         {u"isAllDay"_s, false}});
        if (signOut)
            signIn();
        else
            connectAndWait();
        // No poll tick passes: the connection itself loads the shown week.
        QVERIFY(waitForRequests("/api/calendar/events", 3));
        QVERIFY(m_service->isConnected());
        QCOMPARE(m_service->currentWeekStart(), std::optional<QDateTime>(shown));
        QCOMPARE(m_service->events().size(), 1);
        QCOMPARE(m_service->events().constFirst().title, u"Planning"_s);
        m_service->stopPolling();
    }

    void firstSignIn_canConnect()
    {
        QVERIFY(!m_service->isSignedIn());
        signIn();
        QVERIFY(m_service->isSignedIn());
        connectAndWait();
        QVERIFY(m_service->isConnected());
        QVERIFY(api()->isCalendarConnected(m_user));
    }
};

QTEST_GUILESS_MAIN(TestCalendarConnection)
#include "tst_calendarconnection.moc"
