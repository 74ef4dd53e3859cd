/*
 * Tests how the calendar service loads, polls and changes events, against a local backend that
 * records its requests. One fetch covers a window around the current week; moving within it costs
 * no request, and moving outside it starts a new fetch. A change is shown locally first and then
 * sent: success plans a refresh, while a refusal puts the event back and reloads the window. Most
 * tests begin with connectAndLoad(), which uses up the first event request, so their counts go on
 * from there. Polling, refreshes, retries and delayed replies wait on the fixture's scheduler and
 * happen only when a test advances it.
 */
#include "../backend/backendfixture.h"
#include "../support/queuedtokens.h"

#include <account/apiclient.h>
#include <account/tokensource.h>
#include <backend/apiendpoints.h>
#include <backend/testbackend.h>
#include <calendar/calendarmessages.h>
#include <calendar/googlecalendarservice.h>
#include <core/log.h>
#include <model/taskschedule.h>
#include <model/tolvutask.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>
#include <QTimeZone>
#include <QUrlQuery>

using namespace tolvu;
using namespace tolvu::calendar;
using namespace tolvu::testsupport;
using namespace Qt::StringLiterals;

namespace {

using Replies = QList<ScriptedReply>;
using Entry = TestBackend::LogEntry;

// Builds an event in the form the test backend stores. The end is the start plus the minutes
// turned into seconds, so 20 minutes add 1200.
QJsonObject backendEvent(const QString &id, const QString &title, const QDateTime &start, int minutes)
{
    return {{u"id"_s, id},
            {u"title"_s, title},
            {u"startDate"_s, formatEventDate(start)},
            {u"endDate"_s, formatEventDate(start.addSecs(minutes * 60))},
            {u"isAllDay"_s, false}};
}

// Gives the exact set of keys a request sent, so that an extra key fails a comparison just as a
// missing one does. A body that is not a JSON object gives an empty list.
QStringList sortedKeys(const QByteArray &body)
{
    QStringList keys = QJsonDocument::fromJson(body).object().keys();
    keys.sort();
    return keys;
}

} // namespace

// The members are built by init() for each test and released by cleanup(). Requests are counted
// from the start of the test, so an added request shifts the numbers expected after it.
class TestCalendarEvents final : public BackendFixture
{
    Q_OBJECT

private:
    std::unique_ptr<core::LogCapture> m_log;
    std::unique_ptr<account::APIClient> m_client;
    std::unique_ptr<GoogleCalendarService> m_service;
    QueuedTokens m_tokens;
    QString m_user;
    // The Monday of the clock's week: the week the service loads when it finds the account connected.
    const QDateTime m_week = QDate(2024, 4, 29).startOfDay();

    ApiEndpoints *api() { return apiEndpoints(*m_backend); }

    // Matching the start of the path takes in both the window fetches, which carry a query, and
    // the changes, which carry an event id. The list keeps the order of the backend's log.
    QList<Entry> eventRequests() const
    {
        QList<Entry> found;
        for (const Entry &entry : m_backend->log(Entry::Kind::Request)) {
            if (entry.rawPath.startsWith("/api/calendar/events"))
                found.append(entry);
        }
        return found;
    }

    int windowFetches() const
    {
        int count = 0;
        for (const Entry &entry : eventRequests())
            count += entry.method == "GET" ? 1 : 0;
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

    // Gives sockets and queued calls about 100 ms of real time. The test's scheduler stands still
    // meanwhile.
    void settle()
    {
        for (int i = 0; i < 20; ++i) {
            QCoreApplication::processEvents();
            QTest::qWait(5);
        }
    }

    bool waitForEventRequests(int n)
    {
        // Waiting for the fetch to end as well means that its reply has been dealt with when the
        // caller looks at the events. The count is then compared exactly after settling; a call
        // with the number already reached therefore checks that nothing more is sent.
        if (!QTest::qWaitFor([&] { return eventRequests().size() >= n && !m_service->isFetching(); }, 10000))
            return false;
        settle();
        return eventRequests().size() == n;
    }

    QByteArray windowQuery(const QDateTime &week) const
    {
        QUrlQuery query;
        // The window runs from two weeks before the week's Monday to five weeks after it, 49 days
        // in all: for 29 April that is 15 April to 3 June. The result is compared with the raw
        // path, so the order of the two items and their encoding matter too.
        query.addQueryItem(u"start"_s, formatEventDate(week.addDays(-14)));
        query.addQueryItem(u"end"_s, formatEventDate(week.addDays(35)));
        return "/api/calendar/events?" + query.toString(QUrl::FullyEncoded).toUtf8();
    }

    // Signed in, connected and the clock's week loaded.
    void connectAndLoad()
    {
        // The connection state must be in place before the sign-in, whose status check finds it
        // and leads to the first fetch without a call to loadWeek().
        api()->setCalendarConnected(m_user, true);
        m_service->signedIn();
        QVERIFY(QTest::qWaitFor([&] { return m_service->isConnected(); }, 10000));
        QVERIFY(waitForEventRequests(1));
        QVERIFY(m_service->loadedRange().has_value());
    }

    // Counts the lines the client writes when it plans another try. They tell runOutRetries() that
    // a wait has begun.
    int retryLines() const
    {
        int count = 0;
        for (const QString &line : m_log->lines())
            count += line.startsWith(u"⏳ Network error, retrying in"_s) ? 1 : 0;
        return count;
    }

    // Runs out the client's two waits before a request that cannot reach the backend fails.
    bool runOutRetries()
    {
        // Counted from the present number, since a test may run out one request's retries and then
        // those of the next.
        const int before = retryLines();
        for (int wait = 1; wait <= 2; ++wait) {
            // The line has to be there before the scheduler moves. Advancing earlier would find no
            // wait to end, and the one planned afterwards would stay open.
            if (!QTest::qWaitFor([&] { return retryLines() >= before + wait; }, 10000))
                return false;
            // Moves on by 1300 ms after the first line and 2600 ms after the second, as the second
            // wait is the longer one.
            m_scheduler.advance(wait * 1300);
        }
        return true;
    }

    QList<QString> titles() const
    {
        QList<QString> list;
        for (const GoogleCalendarEvent &event : m_service->events())
            list.append(event.title);
        return list;
    }

private slots:
    // Sets up the same surroundings for each test: a started backend, one person with a valid
    // token, and a service that is not signed in yet. The backend has to run before its host can
    // be put into the environment.
    void init()
    {
        m_clock.set(QDateTime(QDate(2024, 5, 2), QTime(12, 0), QTimeZone::utc()));
        QVERIFY(startBackend());
        qputenv("TOLVU_API_HOST", m_backend->host().toUtf8());
        m_log = std::make_unique<core::LogCapture>();
        m_user = m_state->addUser(u"ada@example.com"_s);
        // The LL suffix keeps the product in 64 bits; a year in milliseconds does not fit into 32.
        m_tokens.token = m_state->issueToken(m_user, 365LL * 24 * 3600 * 1000);
        m_client = std::make_unique<account::APIClient>(nullptr, &m_scheduler, [] { return 0.0; });
        m_client->setAuthManager(&m_tokens);
        // No browser is passed, because these tests connect the account directly in the backend.
        m_service = std::make_unique<GoogleCalendarService>(m_client.get(), nullptr, nullptr, &m_scheduler, &m_clock);
    }

    void cleanup()
    {
        QVERIFY2(m_backend->violations().isEmpty(), qPrintable(m_backend->violations().join(u'\n')));
        for (const QString &line : m_log->lines())
            QVERIFY2(!line.contains(m_tokens.token), qPrintable(line));
        // The service points to the client, so it is released first.
        m_service.reset();
        m_client.reset();
        m_log.reset();
        stopBackend();
        qunsetenv("TOLVU_API_HOST");
    }

    // The window reaches from day -14 to day 35. Four weeks ahead covers days 28 to 35 and just
    // fits, five weeks ahead starts where the window ends. Two weeks back begins exactly at its
    // start, three weeks back lies before it.
    void window_coverage_data()
    {
        QTest::addColumn<int>("weeks");
        QTest::addColumn<bool>("fetches");
        QTest::newRow("same week") << 0 << false;
        QTest::newRow("two weeks back") << -2 << false;
        QTest::newRow("four weeks ahead") << 4 << false;
        QTest::newRow("five weeks ahead") << 5 << true;
        QTest::newRow("three weeks back") << -3 << true;
    }

    void window_coverage()
    {
        QFETCH(int, weeks);
        QFETCH(bool, fetches);
        api()->addCalendarEvent(m_user, backendEvent(u"e1"_s, u"Standup"_s, m_week.addDays(1).addSecs(9 * 3600), 20));
        connectAndLoad();
        QCOMPARE(eventRequests().constFirst().rawPath, windowQuery(m_week));
        QCOMPARE(titles(), QList<QString>{u"Standup"_s});
        QVERIFY(!m_service->isLoading());
        const QDateTime other = m_week.addDays(7 * weeks);
        m_service->loadWeek(other);
        // The current week changes at once, whether or not a fetch is needed for it.
        QCOMPARE(m_service->currentWeekStart(), std::optional<QDateTime>(other));
        QVERIFY(waitForEventRequests(fetches ? 2 : 1));
        if (fetches)
            QCOMPARE(eventRequests().constLast().rawPath, windowQuery(other));
    }

    // Lets the very first fetch fail. No range may count as loaded afterwards, since a later load
    // would otherwise take the week as covered and send nothing.
    void window_firstLoadSetsLoadingAndAFailureKeepsEverything()
    {
        api()->setCalendarConnected(m_user, true);
        m_backend->scriptRoute("GET", u"/api/calendar/events"_s, Replies{ScriptedReply::jsonError(400, u"nope"_s)});
        QSignalSpy loading(m_service.get(), &GoogleCalendarService::loadingChanged);
        m_service->signedIn();
        QVERIFY(QTest::qWaitFor([&] { return m_service->isFetching(); }, 10000));
        QVERIFY(m_service->isLoading());
        QVERIFY(waitForEventRequests(1));
        QVERIFY(!m_service->isLoading());
        // One change when loading begins and one when it ends, although the fetch failed.
        QCOMPARE(loading.count(), 2);
        QCOMPARE(m_service->loadedRange(), std::nullopt);
        QCOMPARE(m_service->error(), std::optional<QString>(u"HTTP error 400: nope"_s));
        QCOMPARE(calendarLines(), QStringList{u"❌ [GoogleCalendar] Fetch events failed: HTTP error 400: nope"_s});
    }

    // While one fetch is running, a change of week sends no second request beside it. The new week
    // is remembered and fetched when the first reply is in.
    void window_weekChangeDuringFetchIsFetchedWhenItEnds()
    {
        api()->setCalendarConnected(m_user, true);
        m_backend->scriptRoute("GET", u"/api/calendar/events"_s, Replies{ScriptedReply::delayed(1000)});
        m_service->signedIn();
        QVERIFY(QTest::qWaitFor([&] { return eventRequests().size() == 1 || m_service->isFetching(); }, 10000));
        settle();
        // Ten weeks ahead lies well outside the first window, so the reply on its way cannot cover
        // it.
        const QDateTime later = m_week.addDays(7 * 10);
        m_service->loadWeek(later);
        settle();
        QCOMPARE(m_service->currentWeekStart(), std::optional<QDateTime>(later));
        QCOMPARE(eventRequests().size(), 0); // the first reply is still held
        m_scheduler.advance(1000);
        QVERIFY(waitForEventRequests(2));
        // The first request still has the old week's window and the second the new one; the range
        // held at the end is the second's.
        QCOMPARE(eventRequests().at(0).rawPath, windowQuery(m_week));
        QCOMPARE(eventRequests().at(1).rawPath, windowQuery(later));
        QCOMPARE(m_service->loadedRange()->first, later.addDays(-14));
    }

    void polling_showsABackendChangeAfterOneTick()
    {
        connectAndLoad();
        m_service->startPolling(m_week);
        QVERIFY(m_service->isPolling());
        QVERIFY(waitForEventRequests(1)); // covered: no fetch
        api()->addCalendarEvent(m_user, backendEvent(u"e9"_s, u"Review"_s, m_week.addSecs(10 * 3600), 45));
        // One millisecond before the tick nothing has been sent. The next millisecond brings the
        // fetch that shows the new event.
        m_scheduler.advance(GoogleCalendarService::pollIntervalMs - 1);
        QVERIFY(waitForEventRequests(1));
        m_scheduler.advance(1);
        QVERIFY(waitForEventRequests(2));
        QCOMPARE(titles(), QList<QString>{u"Review"_s});
        m_service->stopPolling();
        // Three intervals would bring three more fetches if the timer were still running.
        m_scheduler.advance(3 * GoogleCalendarService::pollIntervalMs);
        QVERIFY(waitForEventRequests(2));
    }

    // Polling may start before there is a connection. The service then notes the week, and its
    // ticks send nothing until the account is connected.
    void polling_whileNotConnectedSendsNothingUntilConnected()
    {
        m_service->startPolling(m_week);
        QCOMPARE(m_service->currentWeekStart(), std::optional<QDateTime>(m_week));
        m_scheduler.advance(2 * GoogleCalendarService::pollIntervalMs);
        settle();
        QCOMPARE(eventRequests().size(), 0);
        // Connected with no events loaded yet: the next tick loads the window.
        api()->setCalendarConnected(m_user, true);
        // Makes the first load fail, so that the service is connected without a loaded range. The
        // tick has to recover from that by itself.
        m_backend->scriptRoute("GET", u"/api/calendar/events"_s, Replies{ScriptedReply::jsonError(400, u"later"_s)});
        m_service->signedIn();
        QVERIFY(waitForEventRequests(1));
        m_scheduler.advance(GoogleCalendarService::pollIntervalMs);
        QVERIFY(waitForEventRequests(2));
        QVERIFY(m_service->loadedRange().has_value());
    }

    // Follows the requests of each kind of change and compares their keys and paths. The scheduler
    // is not advanced here, so the refresh planned after a change stays out of the counts: fetch
    // 1, create 2, update 3, move 4, details 5, delete 6.
    void changes_sendExactlyTheirKeys()
    {
        api()->addCalendarEvent(m_user, backendEvent(u"ext1"_s, u"Lunch"_s, m_week.addDays(2).addSecs(12 * 3600), 60));
        connectAndLoad();
        const QDateTime start = m_week.addDays(1).addSecs(9 * 3600);
        // A half-hour slot of 1800 seconds, which has no calendar event linked to it yet.
        model::TaskSchedule schedule(QUuid::createUuid(), QUuid::createUuid(), m_user, start, 1800, std::nullopt);
        model::TolvuTask task({.id = QUuid::createUuid(), .title = u"Write report"_s, .body = u"Draft first"_s});
        std::optional<QString> created;
        bool answered = false;
        // The callback receives the new event's id, or nothing if the event was not created. The
        // separate flag tells "not answered yet" from "answered without an id".
        m_service->createEvent(schedule, task, [&](std::optional<QString> id) {
            created = id;
            answered = true;
        });
        QVERIFY(QTest::qWaitFor([&] { return answered; }, 10000));
        QVERIFY(created.has_value());
        Entry post = eventRequests().constLast();
        QCOMPARE(post.method, QByteArray("POST"));
        QCOMPARE(post.rawPath, QByteArray("/api/calendar/events"));
        // Creating sends the task's text as a description. The update below leaves that key out,
        // so a description changed in the calendar is not overwritten.
        QCOMPARE(sortedKeys(post.data), (QStringList{u"description"_s, u"end_date_time"_s, u"start_date_time"_s, u"summary"_s}));
        const QJsonObject postBody = QJsonDocument::fromJson(post.data).object();
        QCOMPARE(postBody.value(u"start_date_time"_s).toString(), formatEventDate(start));
        QCOMPARE(postBody.value(u"end_date_time"_s).toString(), formatEventDate(start.addSecs(1800)));

        m_service->updateEvent(*created, schedule, task);
        QVERIFY(waitForEventRequests(3));
        QCOMPARE(eventRequests().constLast().method, QByteArray("PUT"));
        QCOMPARE(eventRequests().constLast().rawPath, "/api/calendar/events/" + created->toUtf8());
        QCOMPARE(sortedKeys(eventRequests().constLast().data),
                 (QStringList{u"end_date_time"_s, u"start_date_time"_s, u"summary"_s}));

        const QDateTime moved = m_week.addDays(3).addSecs(14 * 3600);
        m_service->updateExternalEvent(u"ext1"_s, moved, moved.addSecs(900));
        QCOMPARE(m_service->events().constFirst().startDate, moved); // local at once
        QVERIFY(waitForEventRequests(4));
        QCOMPARE(eventRequests().constLast().rawPath, QByteArray("/api/calendar/events/ext1"));
        QCOMPARE(sortedKeys(eventRequests().constLast().data), (QStringList{u"end_date_time"_s, u"start_date_time"_s}));

        // The three values are title, description and location. A missing value means "leave as it
        // is" and sends no key, while an empty string means "clear it": here the title is not
        // sent, the description is emptied and the location is set.
        m_service->updateEventDetails(u"ext1"_s, std::nullopt, QString(), u"Room 4"_s);
        QCOMPARE(m_service->events().constFirst().description, std::nullopt);
        QCOMPARE(m_service->events().constFirst().location, std::optional<QString>(u"Room 4"_s));
        QVERIFY(waitForEventRequests(5));
        const QJsonObject details = QJsonDocument::fromJson(eventRequests().constLast().data).object();
        QCOMPARE(sortedKeys(eventRequests().constLast().data), (QStringList{u"description"_s, u"location"_s}));
        // The default text tells a missing key from an empty one, as both would otherwise read as
        // an empty string.
        QCOMPARE(details.value(u"description"_s).toString(u"absent"_s), QString());

        m_service->deleteEvent(*created);
        QVERIFY(waitForEventRequests(6));
        QCOMPARE(eventRequests().constLast().method, QByteArray("DELETE"));
        QVERIFY(eventRequests().constLast().data.isEmpty());
        // What is left is the event that was there from the start; the created one is gone from
        // the backend.
        QCOMPARE(api()->calendarEvents(m_user).size(), 1);
        QVERIFY(calendarLines().isEmpty());
    }

    void changes_refreshHalfASecondLater()
    {
        connectAndLoad();
        // An id unknown to the service as well as to the backend: nothing changes locally, but the
        // request is sent and refused.
        m_service->updateExternalEvent(u"nobody"_s, m_week, m_week.addSecs(900));
        QVERIFY(QTest::qWaitFor([&] { return eventRequests().size() == 2; }, 10000));
        settle();
        // The backend does not know the id: nothing to refresh after a failure other than the window.
        QCOMPARE(calendarLines(), QStringList{u"❌ [GoogleCalendar] Update external event failed: Resource not found"_s});
        // The third request is the reload after the refusal. It comes without the scheduler being
        // advanced, unlike the refresh after a success.
        QVERIFY(waitForEventRequests(3));
        api()->addCalendarEvent(m_user, backendEvent(u"known"_s, u"Known"_s, m_week.addSecs(8 * 3600), 30));
        m_scheduler.advance(GoogleCalendarService::pollIntervalMs);
        QVERIFY(waitForEventRequests(3)); // not polling
        // This event was added after the last fetch, so the service does not hold it yet. It gets
        // into the list through the refresh, already at its new time.
        m_service->updateExternalEvent(u"known"_s, m_week.addSecs(9 * 3600), m_week.addSecs(10 * 3600));
        QVERIFY(waitForEventRequests(4));
        // Both sides of the refresh delay are checked: nothing one millisecond before it, one
        // fetch when it is reached.
        m_scheduler.advance(GoogleCalendarService::refreshDelayMs - 1);
        QVERIFY(waitForEventRequests(4));
        m_scheduler.advance(1);
        QVERIFY(waitForEventRequests(5));
        QCOMPARE(eventRequests().constLast().method, QByteArray("GET"));
        QCOMPARE(m_service->events().constFirst().startDate, m_week.addSecs(9 * 3600));
    }

    void changes_refusedBringsBackTheBackendState_data()
    {
        QTest::addColumn<bool>("details");
        QTest::newRow("move") << false;
        QTest::newRow("details") << true;
    }

    void changes_refusedBringsBackTheBackendState()
    {
        QFETCH(bool, details);
        const QDateTime start = m_week.addDays(1).addSecs(9 * 3600);
        api()->addCalendarEvent(m_user, backendEvent(u"e1"_s, u"Standup"_s, start, 30));
        connectAndLoad();
        // The path ends with a slash, so it matches changes to single events and leaves the fetch
        // that follows to the backend.
        m_backend->scriptRoute("PUT", u"/api/calendar/events/"_s, Replies{ScriptedReply::jsonError(400, u"refused"_s)});
        if (details)
            m_service->updateEventDetails(u"e1"_s, u"Renamed"_s, std::nullopt, std::nullopt);
        else
            m_service->updateExternalEvent(u"e1"_s, start.addDays(1), start.addDays(1).addSecs(900));
        // Checked before the event loop runs again, so it shows that the change is visible without
        // waiting for the backend.
        if (details)
            QCOMPARE(m_service->events().constFirst().title, u"Renamed"_s);
        else
            QCOMPARE(m_service->events().constFirst().startDate, start.addDays(1));
        // Three requests: the first load, the refused change and the reload that follows it.
        QVERIFY(waitForEventRequests(3));
        QCOMPARE(eventRequests().constLast().method, QByteArray("GET"));
        QCOMPARE(m_service->events().constFirst().title, u"Standup"_s);
        QCOMPARE(m_service->events().constFirst().startDate, start);
        const QString what = details ? u"Update event details"_s : u"Update external event"_s;
        QCOMPARE(calendarLines(), QStringList{u"❌ [GoogleCalendar] "_s + what + u" failed: HTTP error 400: refused"_s});
        // The refusal is logged, but the reload after it succeeds and no error stays on the
        // service.
        QCOMPARE(m_service->error(), std::nullopt);
    }

    void changes_notTakenArePutBackAtOnce_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("offline");
        // Gives six rows, each of the three changes once refused and once offline, named for
        // example "move, refused".
        for (const bool offline : {false, true}) {
            const char *how = offline ? "offline" : "refused";
            for (const char *change : {"move", "resize", "rename"})
                QTest::addRow("%s, %s", change, how) << QString::fromLatin1(change) << offline;
        }
    }

    // The backend keeps the event where it was; so does the service, at once, whatever the reload does.
    void changes_notTakenArePutBackAtOnce()
    {
        QFETCH(QString, change);
        QFETCH(bool, offline);
        const QDateTime start = m_week.addDays(1).addSecs(9 * 3600);
        api()->addCalendarEvent(m_user, backendEvent(u"e1"_s, u"Standup"_s, start, 30));
        connectAndLoad();
        // A full copy, so the comparison below covers the whole event and not just the field that
        // was changed.
        const GoogleCalendarEvent before = m_service->events().constFirst();
        QSignalSpy told(m_service.get(), &GoogleCalendarServiceInterface::eventChangeFailed);
        // Both ways also make the reload fail: either the backend is gone, or it answers that no
        // calendar is connected. The old event can then only come from what the service kept
        // itself.
        if (offline)
            m_backend->stop();
        else
            api()->setCalendarConnected(m_user, false);
        if (change == u"move")
            m_service->updateExternalEvent(u"e1"_s, start.addDays(1), start.addDays(1).addSecs(1800));
        else if (change == u"resize")
            m_service->updateExternalEvent(u"e1"_s, start, start.addSecs(3600));
        else
            m_service->updateEventDetails(u"e1"_s, u"Renamed"_s, std::nullopt, std::nullopt);
        QVERIFY(m_service->events().constFirst() != before);
        // Without a backend the client tries again twice before it gives up, and the service hears
        // of the failure only after that.
        if (offline)
            QVERIFY(runOutRetries());
        QVERIFY(QTest::qWaitFor([&] { return told.count() == 1; }, 10000));
        QVERIFY(m_service->events() == QList<GoogleCalendarEvent>{before});
        // The first argument of the first signal, which is the text shown to the person.
        const QString text = told.constFirst().constFirst().toString();
        QVERIFY2(text.startsWith(u"Your change to “Standup” was not saved in Google Calendar: "_s), qPrintable(text));
        QVERIFY2(text.endsWith(u". It has been put back."_s), qPrintable(text));
        QVERIFY2(offline ? text.contains(u"Network error: "_s) : text.contains(u"HTTP error 400: Calendar not connected"_s),
                 qPrintable(text));
        // The reload that follows fails as well and changes nothing.
        if (offline)
            QVERIFY(runOutRetries());
        QVERIFY(QTest::qWaitFor([&] { return !m_service->isFetching(); }, 10000));
        settle();
        QVERIFY(m_service->events() == QList<GoogleCalendarEvent>{before});
        // This error is left by the failed reload. The person is still told just once, about the
        // change.
        QVERIFY(m_service->error().has_value());
        QCOMPARE(told.count(), 1);
    }

    // Two moves on their way: the first refused leaves the second on screen; the second refused
    // brings back the place the backend holds, not the first move's.
    void changes_twoRefusedMovesEndWhereTheBackendIs()
    {
        const QDateTime start = m_week.addDays(1).addSecs(9 * 3600);
        api()->addCalendarEvent(m_user, backendEvent(u"e1"_s, u"Standup"_s, start, 30));
        connectAndLoad();
        // Keeps the reload from succeeding, so the final position must come from the service's own
        // memory.
        api()->setCalendarConnected(m_user, false);
        ScriptedReply first = ScriptedReply::jsonError(400, u"refused"_s);
        // The two refusals come at different times, 100 ms and 200 ms on the scheduler, which
        // leaves a moment to look at the state between them.
        first.delayMs = 100;
        ScriptedReply second = ScriptedReply::jsonError(400, u"refused"_s);
        second.delayMs = 200;
        m_backend->scriptRoute("PUT", u"/api/calendar/events/"_s, Replies{first, second});
        QSignalSpy told(m_service.get(), &GoogleCalendarServiceInterface::eventChangeFailed);
        // Each request waits on the test's timers twice: its time-out, and the backend's delay once it arrived.
        const int timers = m_scheduler.pendingCount();
        m_service->updateExternalEvent(u"e1"_s, start.addSecs(3600), start.addSecs(5400));
        // Two more waits mean that the first request has arrived and taken the first scripted
        // reply. Sending the second move earlier could swap the replies.
        QVERIFY(QTest::qWaitFor([&] { return m_scheduler.pendingCount() == timers + 2; }, 10000));
        m_service->updateExternalEvent(u"e1"_s, start.addSecs(7200), start.addSecs(9000));
        QVERIFY(QTest::qWaitFor([&] { return m_scheduler.pendingCount() == timers + 4; }, 10000));
        m_scheduler.advance(100);
        QVERIFY(QTest::qWaitFor([&] { return told.count() == 1; }, 10000));
        QCOMPARE(m_service->events().constFirst().startDate, start.addSecs(7200));
        // The message ends with the reason and does not say that the event was put back, because
        // the second move is still on screen.
        QVERIFY(told.constLast().constFirst().toString().endsWith(u"HTTP error 400: refused."_s));
        m_scheduler.advance(100);
        QVERIFY(QTest::qWaitFor([&] { return told.count() == 2; }, 10000));
        // Back at the original start and half-hour length. Restoring what was there before the
        // second move would have given one hour later, a place the backend did not accept.
        QCOMPARE(m_service->events().constFirst().startDate, start);
        QCOMPARE(m_service->events().constFirst().endDate, start.addSecs(1800));
        QVERIFY(told.constLast().constFirst().toString().endsWith(u". It has been put back."_s));
    }

    void changes_linkedEventsNotTaken_areTold_data()
    {
        QTest::addColumn<QString>("change");
        QTest::newRow("create") << u"create"_s;
        QTest::newRow("update") << u"update"_s;
        QTest::newRow("delete") << u"delete"_s;
    }

    // These events belong to a planned task. The text depends on what failed: after a create or an
    // update it adds that the entry stays in the planner, after a delete it does not.
    void changes_linkedEventsNotTaken_areTold()
    {
        QFETCH(QString, change);
        api()->addCalendarEvent(m_user, backendEvent(u"e1"_s, u"Write report"_s, m_week, 30));
        connectAndLoad();
        // Done after the load, so the service still believes it is connected and sends the change,
        // which the backend then refuses.
        api()->setCalendarConnected(m_user, false);
        QSignalSpy told(m_service.get(), &GoogleCalendarServiceInterface::eventChangeFailed);
        model::TaskSchedule schedule(QUuid::createUuid(), QUuid::createUuid(), m_user, m_week, 900, u"e1"_s);
        model::TolvuTask task({.id = QUuid::createUuid(), .title = u"Write report"_s});
        if (change == u"create")
            m_service->createEvent(schedule, task, {});
        else if (change == u"update")
            m_service->updateEvent(u"e1"_s, schedule, task);
        else
            m_service->deleteEvent(u"e1"_s);
        QVERIFY(QTest::qWaitFor([&] { return told.count() == 1; }, 10000));
        const QString expected = change == u"create"
            ? u"“Write report” was not added to Google Calendar: HTTP error 400: Calendar not connected. It stays in your planner."_s
            : change == u"update"
            ? u"Your change to “Write report” was not saved in Google Calendar: HTTP error 400: Calendar not connected. It stays in your planner."_s
            : u"“Write report” was not removed from Google Calendar: HTTP error 400: Calendar not connected."_s;
        QCOMPARE(told.constFirst().constFirst().toString(), expected);
        // The event is still listed in each of the three cases, also after the refused delete.
        QCOMPARE(m_service->events().size(), 1);
    }

    void changes_nothingWhileNotConnected()
    {
        api()->addCalendarEvent(m_user, backendEvent(u"e1"_s, u"Standup"_s, m_week, 30));
        model::TaskSchedule schedule(QUuid::createUuid(), QUuid::createUuid(), m_user, m_week, 900, std::nullopt);
        model::TolvuTask task({.id = QUuid::createUuid(), .title = u"T"_s});
        bool answered = false;
        // Starts with a value, so finding it empty later proves that the callback ran and passed
        // no id.
        std::optional<QString> created = u"x"_s;
        m_service->createEvent(schedule, task, [&](std::optional<QString> id) {
            answered = true;
            created = id;
        });
        m_service->updateEvent(u"e1"_s, schedule, task);
        m_service->updateExternalEvent(u"e1"_s, m_week, m_week.addSecs(900));
        m_service->updateEventDetails(u"e1"_s, u"x"_s, u"y"_s, u"z"_s);
        m_service->deleteEvent(u"e1"_s);
        m_service->loadWeek(m_week);
        // createEvent() answers its callback even though no request is made, so a caller waiting
        // for an id is not left hanging.
        QVERIFY(QTest::qWaitFor([&] { return answered; }, 10000));
        settle();
        QCOMPARE(created, std::nullopt);
        QCOMPARE(eventRequests().size(), 0);
        QVERIFY(calendarLines().isEmpty());
    }

    void changes_duplicateIds_moveTheFirstDeleteAll()
    {
        api()->addCalendarEvent(m_user, backendEvent(u"dup"_s, u"One"_s, m_week.addSecs(8 * 3600), 30));
        api()->addCalendarEvent(m_user, backendEvent(u"dup"_s, u"Two"_s, m_week.addSecs(9 * 3600), 30));
        connectAndLoad();
        // With two events of the same id, the move changes the first in the list and leaves the
        // second at nine o'clock.
        m_service->updateExternalEvent(u"dup"_s, m_week.addSecs(11 * 3600), m_week.addSecs(12 * 3600));
        QCOMPARE(m_service->events().at(0).startDate, m_week.addSecs(11 * 3600));
        QCOMPARE(m_service->events().at(1).startDate, m_week.addSecs(9 * 3600));
        QVERIFY(waitForEventRequests(2));
        // The scripted 204 answers in place of the backend, so the emptied list comes from the
        // service removing both entries itself.
        m_backend->scriptRoute("DELETE", u"/api/calendar/events/"_s, Replies{ScriptedReply::reply(204)});
        m_service->deleteEvent(u"dup"_s);
        QVERIFY(waitForEventRequests(3));
        QVERIFY(m_service->events().isEmpty());
    }

    void mend_eventIdsAreOnePathSegment_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QByteArray>("segment");
        // Sent as it is, this id would lead out of the events path to the disconnect route. With
        // its slashes encoded it stays one segment, and the last check of the test confirms that
        // the account is still connected.
        QTest::newRow("slash and dots") << u"../auth/disconnect"_s << QByteArray("..%2Fauth%2Fdisconnect");
        QTest::newRow("query") << u"a?start=1"_s << QByteArray("a%3Fstart%3D1");
        // The percent sign itself has to become %25, or the backend would decode the id to
        // something else.
        QTest::newRow("percent and blank") << u"50% off"_s << QByteArray("50%25%20off");
    }

    void mend_eventIdsAreOnePathSegment()
    {
        QFETCH(QString, id);
        QFETCH(QByteArray, segment);
        api()->addCalendarEvent(m_user, backendEvent(id, u"Odd"_s, m_week.addSecs(8 * 3600), 30));
        connectAndLoad();
        m_service->updateExternalEvent(id, m_week.addSecs(9 * 3600), m_week.addSecs(10 * 3600));
        QVERIFY(waitForEventRequests(2));
        QCOMPARE(eventRequests().constLast().rawPath, "/api/calendar/events/" + segment);
        // A 200 shows that the backend decoded the segment back to the id it holds.
        QCOMPARE(eventRequests().constLast().status, 200);
        m_service->deleteEvent(id);
        QVERIFY(waitForEventRequests(3));
        QCOMPARE(eventRequests().constLast().rawPath, "/api/calendar/events/" + segment);
        QVERIFY(api()->calendarEvents(m_user).isEmpty());
        QVERIFY(api()->isCalendarConnected(m_user));
    }

    // An empty list is a valid answer and clears the week. A list whose entries are all unreadable
    // says nothing about the week, so the events already shown stay.
    void mend_emptyReplyReplacesUnreadableReplyKeeps_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<bool>("kept");
        QTest::newRow("no events") << QByteArray("{\"events\":[]}") << false;
        QTest::newRow("all dates unreadable")
            << QByteArray("{\"events\":[{\"id\":\"z\",\"title\":\"Z\",\"start_date\":\"soon\",\"end_date\":\"later\",\"is_all_day\":false}]}")
            << true;
        QTest::newRow("all elements unreadable") << QByteArray("{\"events\":[{\"id\":1}]}") << true;
    }

    void mend_emptyReplyReplacesUnreadableReplyKeeps()
    {
        QFETCH(QByteArray, reply);
        QFETCH(bool, kept);
        api()->addCalendarEvent(m_user, backendEvent(u"e1"_s, u"Standup"_s, m_week, 30));
        connectAndLoad();
        m_backend->scriptRoute("GET", u"/api/calendar/events"_s, Replies{ScriptedReply::reply(200, reply)});
        m_service->refreshCurrentWeek();
        QVERIFY(waitForEventRequests(2));
        QCOMPARE(titles(), kept ? QList<QString>{u"Standup"_s} : QList<QString>{});
        QVERIFY(m_service->loadedRange().has_value());
    }

    void mend_fetchEndingAfterDisconnectIsDropped_data()
    {
        QTest::addColumn<bool>("signOut");
        QTest::newRow("disconnect") << false;
        QTest::newRow("sign-out") << true;
    }

    void mend_fetchEndingAfterDisconnectIsDropped()
    {
        QFETCH(bool, signOut);
        api()->addCalendarEvent(m_user, backendEvent(u"e1"_s, u"Standup"_s, m_week, 30));
        api()->setCalendarConnected(m_user, true);
        // The late reply holds an event, so wrongly applying it would show in the list. An empty
        // one would let the test pass either way.
        ScriptedReply late = ScriptedReply::reply(
            200, QJsonDocument(QJsonObject{{u"events"_s, QJsonArray{backendEvent(u"e1"_s, u"Standup"_s, m_week, 30)}}})
                     .toJson(QJsonDocument::Compact));
        late.delayMs = 1000;
        m_backend->scriptRoute("GET", u"/api/calendar/events"_s, Replies{late});
        m_service->signedIn();
        QVERIFY(QTest::qWaitFor([&] { return m_service->isFetching(); }, 10000));
        settle();
        if (signOut) {
            m_service->signedOut();
        } else {
            m_service->disconnectAccount();
            QVERIFY(QTest::qWaitFor([&] { return !m_service->isConnected(); }, 10000));
        }
        m_scheduler.advance(1000);
        QVERIFY(QTest::qWaitFor([&] { return eventRequests().size() == 1; }, 10000));
        settle();
        QVERIFY(m_service->events().isEmpty());
        QCOMPARE(m_service->loadedRange(), std::nullopt);
        // Dropping the reply must still end the fetch; otherwise a later connection would wait for
        // one that is already over.
        QVERIFY(!m_service->isFetching());
        QVERIFY(!m_service->isLoading());
        QCOMPARE(m_service->error(), std::nullopt);
    }

    // The applied column is about the body as a whole: one whose entries are all unreadable still
    // counts as applied, though the old events stay. Broken JSON and invalid UTF-8 are refused
    // outright.
    void applyEventsReply_takesTheBodyAsAFetchDoes_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("applied");
        QTest::addColumn<QList<QString>>("titles");
        const QByteArray one =
            QJsonDocument(QJsonObject{{u"events"_s, QJsonArray{backendEvent(u"e2"_s, u"Review"_s, m_week, 60)}}})
                .toJson(QJsonDocument::Compact);
        QTest::newRow("events") << one << true << QList<QString>{u"Review"_s};
        QTest::newRow("no events") << QByteArray("{\"events\":[]}") << true << QList<QString>{};
        QTest::newRow("all unreadable") << QByteArray("{\"events\":[{\"id\":1}]}") << true << QList<QString>{u"Standup"_s};
        QTest::newRow("not JSON") << QByteArray("{\"events\":[") << false << QList<QString>{u"Standup"_s};
        // The byte 0xff does not occur in valid UTF-8, so the text cannot be decoded although its
        // JSON structure is complete.
        QTest::newRow("invalid UTF-8") << QByteArray("{\"events\":[{\"id\":\"\xff\"}]}") << false << QList<QString>{u"Standup"_s};
        QTest::newRow("deep nesting") << QByteArray(1000, '[') + QByteArray(1000, ']') << false << QList<QString>{u"Standup"_s};
    }

    void applyEventsReply_takesTheBodyAsAFetchDoes()
    {
        QFETCH(QByteArray, body);
        QFETCH(bool, applied);
        QFETCH(QList<QString>, titles);
        // A service without a client cannot send anything, so the result depends on the body
        // alone.
        GoogleCalendarService service(nullptr, nullptr, nullptr, &m_scheduler, &m_clock);
        const QDateTime start = m_week.addDays(-14);
        const QByteArray held =
            QJsonDocument(QJsonObject{{u"events"_s, QJsonArray{backendEvent(u"e1"_s, u"Standup"_s, m_week, 30)}}})
                .toJson(QJsonDocument::Compact);
        // First fills the service with one event and a range that ends where the next one begins.
        // A refused body must leave both untouched, and the differing ranges show which reply was
        // taken last.
        QVERIFY(service.applyEventsReply(held, start.addDays(-7), start));
        QSignalSpy errors(&service, &GoogleCalendarService::errorChanged);
        // The range is the full window of 49 days, two weeks before the week's Monday to five
        // weeks after it.
        QCOMPARE(service.applyEventsReply(body, start, start.addDays(49)), applied);
        QList<QString> shown;
        for (const GoogleCalendarEvent &event : service.events())
            shown.append(event.title);
        QCOMPARE(shown, titles);
        QCOMPARE(service.loadedRange(), applied ? std::optional(std::make_pair(start, start.addDays(49)))
                                                : std::optional(std::make_pair(start.addDays(-7), start)));
        QCOMPARE(service.error().has_value(), !applied);
        // Counted from after the first reply, so one signal belongs to the refused body and an
        // applied one sends none.
        QCOMPARE(errors.count(), applied ? 0 : 1);
        if (!applied)
            QVERIFY2(calendarLines().constLast().startsWith(u"❌ [GoogleCalendar] Fetch events failed: "_s),
                     qPrintable(calendarLines().join(u'\n')));
    }

    void eventPath_percentEncodesTheWholeId()
    {
        // Letters, digits and the underscore stay as they are, while a slash and a number sign are
        // encoded. The path has no /api in front; the requests seen by the backend do.
        QCOMPARE(GoogleCalendarService::eventPath(u"abc_123"_s), u"/calendar/events/abc_123"_s);
        QCOMPARE(GoogleCalendarService::eventPath(u"a/b#c"_s), u"/calendar/events/a%2Fb%23c"_s);
    }
};

QTEST_GUILESS_MAIN(TestCalendarEvents)
#include "tst_calendarevents.moc"
