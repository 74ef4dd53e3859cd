/*
 * Runs the week grid over the real calendar service and API client against a test backend, and
 * judges the outcome by the backend's request log, the grid's layout and the change banner. init()
 * builds the chain from the clock and the backend up to a connected, idle service, and cleanup()
 * takes it down again. Requests need the event loop, so the tests wait for them, while polls and
 * retry waits run on a scheduler that the tests advance by hand. Request counts are taken before
 * an action and compared after it.
 */
#include "../backend/backendfixture.h"
#include "../support/queuedtokens.h"
#include "../support/scriptedbrowser.h"
#include "weekgridfixture.h"

#include <account/apiclient.h>
#include <account/tokensource.h>
#include <backend/apiendpoints.h>
#include <calendar/calendarmessages.h>
#include <calendar/googlecalendarservice.h>
#include <core/log.h>
#include <core/uuid.h>
#include <core/settings.h>
#include <planner/calendarchangebanner.h>
#include <planner/googlecalendareventdetailview.h>
#include <planner/plannerstate.h>
#include <planner/weeklycalendarview.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QApplication>
#include <QLineEdit>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QToolButton>
#include <QTemporaryDir>
#include <QTest>

using namespace tolvu;
using namespace tolvu::planner;
using namespace tolvu::testsupport;
using namespace Qt::StringLiterals;

namespace {

} // namespace

// The week grid over the real calendar service and the test backend, read by the backend's log.
class PlannerCalendarBackendTest final : public BackendFixture
{
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<core::Settings> m_settings;
    std::unique_ptr<WeekGridFixture> m_fixture;
    std::unique_ptr<core::ScopedClock> m_scopedClock;
    std::unique_ptr<core::ScopedScheduler> m_scopedScheduler;
    std::unique_ptr<core::LogCapture> m_log;
    std::unique_ptr<account::APIClient> m_client;
    std::unique_ptr<ScriptedBrowser> m_browser;
    std::unique_ptr<calendar::GoogleCalendarService> m_service;
    std::unique_ptr<PlannerState> m_plannerState;
    // The client gets the address of this member, and cleanup() searches the log for the token it
    // holds.
    QueuedTokens m_tokens;
    QString m_user;

    // Matches the path by its prefix, so a query string does not hide a request, and by method, so
    // the PUT of a changed event is left out.
    int fetches() const
    {
        int count = 0;
        for (const TestBackend::LogEntry &entry : m_backend->log(TestBackend::LogEntry::Kind::Request))
            count += entry.method == "GET" && entry.rawPath.startsWith("/api/calendar/events") ? 1 : 0;
        return count;
    }

    // Tells whether the count comes to rest at exactly n. After n is reached and the service is
    // idle, the event loop runs for ten more rounds of 5 ms, so that a surplus request has time to
    // show up; a count above n gives false. With n already reached, this checks that nothing more
    // comes.
    bool settleAt(const std::function<int()> &count, int n)
    {
        if (!QTest::qWaitFor([&] { return count() >= n && !m_service->isFetching(); }, 10000))
            return false;
        for (int i = 0; i < 10; ++i)
            QTest::qWait(5);
        return count() == n;
    }

    // The view gets plain pointers to the state, the settings and the service, so it has to be
    // gone before cleanup() resets them; the tests keep it in a local for that. The zone is the
    // fixture's, so that times made with at() land in the same cells on every machine.
    std::unique_ptr<WeeklyCalendarView> makeView()
    {
        PlannerServices services;
        services.settings = m_settings.get();
        services.calendarService = m_service.get();
        auto view = std::make_unique<WeeklyCalendarView>(m_plannerState.get(), services);
        view->setTimeZone(m_fixture->zone());
        view->resize(836, 700);
        return view;
    }

    // Counts over the whole captured log, so a caller has to compare with an earlier count.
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
        // Taken on entry, so this has to be called before the request logs its first retry line.
        const int before = retryLines();
        // Each advance comes after its own log line, since a wait that begins after the advance
        // would still have its full time ahead. The steps are 1300 and 2600.
        for (int wait = 1; wait <= 2; ++wait) {
            if (!QTest::qWaitFor([&] { return retryLines() >= before + wait; }, 10000))
                return false;
            m_scheduler.advance(wait * 1300);
        }
        return true;
    }

    // Writes straight into the backend, past the service, so the grid learns of the event by a
    // later fetch. The end follows from the length: 30 minutes put it 1800 seconds after the
    // start.
    QString addEvent(const QString &title, const QDateTime &start, int minutes)
    {
        return apiEndpoints(*m_backend)->addCalendarEvent(
            m_user, {{u"title"_s, title},
                     {u"startDate"_s, calendar::formatEventDate(start)},
                     {u"endDate"_s, calendar::formatEventDate(start.addSecs(minutes * 60))},
                     {u"isAllDay"_s, false}});
    }

    // A press at `from` dragged by `by` in the grid's canvas.
    static void dragInCanvas(QWidget *canvas, QPoint from, QPoint by)
    {
        QTest::mousePress(canvas, Qt::LeftButton, {}, from);
        const QPointF to(from + by);
        // Built by hand so that it carries the held left button in its button state; a move has no
        // button of its own, hence Qt::NoButton before it.
        QMouseEvent moved(QEvent::MouseMove, to, canvas->mapToGlobal(to), Qt::NoButton, Qt::LeftButton, {});
        QApplication::sendEvent(canvas, &moved);
        QTest::mouseRelease(canvas, Qt::LeftButton, {}, from + by);
    }

private slots:
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        m_settings = std::make_unique<core::Settings>(m_dir->filePath(u"settings.ini"_s));
        m_fixture = std::make_unique<WeekGridFixture>();
        // Wednesday 15 May 2024, 10:30 in the fixture's zone, which lies in the week from Monday
        // the 13th that the planner state shows.
        m_clock.set(m_fixture->at(2024, 5, 15, 10, 30).toUTC());
        m_scopedClock = std::make_unique<core::ScopedClock>(&m_clock);
        m_scopedScheduler = std::make_unique<core::ScopedScheduler>(&m_scheduler);
        QVERIFY(startBackend());
        // The host is known once the backend has started, and it has to be in the environment
        // before the client is built.
        qputenv("TOLVU_API_HOST", m_backend->host().toUtf8());
        m_log = std::make_unique<core::LogCapture>();
        m_user = m_state->addUser(u"ada@example.com"_s);
        // 365 days are 31,536,000,000 milliseconds, more than a 32-bit int holds, so the product
        // starts with a long long.
        m_tokens.token = m_state->issueToken(m_user, 365LL * 24 * 3600 * 1000);
        m_client = std::make_unique<account::APIClient>(nullptr, &m_scheduler, [] { return 0.0; });
        m_client->setAuthManager(&m_tokens);
        m_browser = std::make_unique<ScriptedBrowser>(&m_scheduler);
        m_service = std::make_unique<calendar::GoogleCalendarService>(m_client.get(), m_browser.get(), nullptr,
                                                                      &m_scheduler, &m_clock);
        m_plannerState = std::make_unique<PlannerState>();
        m_plannerState->setWeekStart(m_fixture->at(2024, 5, 13));
        // Set before signedIn(), so that the service finds the calendar connected. The wait below
        // leaves each test an idle service whose request count stands still.
        apiEndpoints(*m_backend)->setCalendarConnected(m_user, true);
        m_service->signedIn();
        QVERIFY(QTest::qWaitFor([&] { return m_service->isConnected() && !m_service->isFetching(); }, 10000));
    }

    void cleanup()
    {
        // Two checks close each test: the backend noted no violation, and the issued token appears
        // in no captured log line.
        QVERIFY2(m_backend->violations().isEmpty(), qPrintable(m_backend->violations().join(u'\n')));
        for (const QString &line : m_log->lines())
            QVERIFY2(!line.contains(m_tokens.token), qPrintable(line));
        // The service was given pointers to the browser and the client, and these to the
        // scheduler, so each goes before what it points to. The scoped clock and scheduler stay
        // until nothing built on them is left.
        m_plannerState.reset();
        m_service.reset();
        m_browser.reset();
        m_client.reset();
        m_log.reset();
        stopBackend();
        qunsetenv("TOLVU_API_HOST");
        m_scopedScheduler.reset();
        m_scopedClock.reset();
        m_fixture.reset();
        m_settings.reset();
        m_dir.reset();
    }

    // Polling hangs on the shown grids together: it goes on while one of them is visible and stops
    // with the last.
    void hidingOneOfTwoGridsKeepsPolling()
    {
        // Taken before the views exist. The expected before + 1 therefore also says that showing
        // two grids fetches nothing by itself, and that an interval brings one request rather than
        // one per grid.
        const int before = fetches();
        auto first = makeView();
        auto second = makeView();
        first->show();
        second->show();
        QVERIFY(QTest::qWaitForWindowExposed(second.get()));
        QVERIFY(m_service->isPolling());
        first->hide();
        QVERIFY(m_service->isPolling());
        m_scheduler.advance(calendar::GoogleCalendarService::pollIntervalMs);
        QVERIFY(settleAt([&] { return fetches(); }, before + 1));
        second->hide();
        QVERIFY(!m_service->isPolling());
        // Two whole intervals pass with no grid shown, and the count must still be the same.
        m_scheduler.advance(2 * calendar::GoogleCalendarService::pollIntervalMs);
        QVERIFY(settleAt([&] { return fetches(); }, before + 1));
    }

    void eventDraggedInTheGridReachesTheBackend()
    {
        const QDateTime start = m_fixture->at(2024, 5, 14, 9, 0);
        const QString id = apiEndpoints(*m_backend)->addCalendarEvent(
            m_user, {{u"title"_s, u"Review"_s},
                     {u"startDate"_s, calendar::formatEventDate(start)},
                     {u"endDate"_s, calendar::formatEventDate(start.addSecs(1800))},
                     {u"isAllDay"_s, false}});
        auto view = makeView();
        view->show();
        QVERIFY(QTest::qWaitForWindowExposed(view.get()));
        const int before = fetches();
        // The event went into the backend past the service, so there is no block for it before
        // this reload.
        m_service->refreshCurrentWeek();
        QVERIFY(settleAt([&] { return fetches(); }, before + 1));
        const WeekGridItem *block = view->gridLayout().item(u"event-"_s + id);
        QVERIFY(block);
        // Pulled down by two slots at its bottom edge.
        QWidget *canvas = view->gridCanvas();
        // Three pixels above the bottom is within the strip where a press resizes. The point is
        // worked out before the drag, since the item belongs to a layout that the drag changes.
        const QPoint edge(int(block->rect.center().x()), int(block->rect.bottom()) - 3);
        QTest::mousePress(canvas, Qt::LeftButton, {}, edge);
        QMouseEvent moved(QEvent::MouseMove, QPointF(edge + QPoint(0, 32)), canvas->mapToGlobal(QPointF(edge + QPoint(0, 32))),
                          Qt::NoButton, Qt::LeftButton, {});
        QApplication::sendEvent(canvas, &moved);
        QVERIFY(view->activeExternalDrag().has_value());
        QTest::mouseRelease(canvas, Qt::LeftButton, {}, edge + QPoint(0, 32));
        QVERIFY(QTest::qWaitFor([&] {
            const auto log = m_backend->log(TestBackend::LogEntry::Kind::Request);
            return !log.isEmpty() && log.constLast().method == "PUT";
        }, 10000));
        const TestBackend::LogEntry put = m_backend->log(TestBackend::LogEntry::Kind::Request).constLast();
        QCOMPARE(put.rawPath, "/api/calendar/events/" + id.toUtf8());
        const QJsonObject body = QJsonDocument::fromJson(put.data).object();
        // A resize sends both ends and no other field. QJsonObject lists its keys sorted, hence
        // the end before the start.
        QCOMPARE(body.keys(), (QStringList{u"end_date_time"_s, u"start_date_time"_s}));
        // The 30 minutes plus two slots of 15 make 3600 seconds, so the event now ends at 10:00.
        QCOMPARE(body.value(u"end_date_time"_s).toString(), calendar::formatEventDate(start.addSecs(3600)));
    }

    void changeNotTaken_blockIsBackAtOnceAndTheBarSaysWhy_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("offline");
        // Two ways to fail times four changes give eight rows, with names such as "move, refused".
        for (const bool offline : {false, true}) {
            const char *how = offline ? "offline" : "refused";
            for (const char *change : {"move", "resize", "rename in the sheet", "drop a task"})
                QTest::addRow("%s, %s", change, how) << QString::fromLatin1(change) << offline;
        }
    }

    void changeNotTaken_blockIsBackAtOnceAndTheBarSaysWhy()
    {
        QFETCH(QString, change);
        QFETCH(bool, offline);
        const QString id = addEvent(u"Review"_s, m_fixture->at(2024, 5, 14, 9, 0), 30);
        model::TolvuTask *task = m_fixture->task(u"Write report"_s);
        m_plannerState->setTasks({task});
        auto view = makeView();
        view->show();
        QVERIFY(QTest::qWaitForWindowExposed(view.get()));
        const int before = fetches();
        m_service->refreshCurrentWeek();
        QVERIFY(settleAt([&] { return fetches(); }, before + 1));
        const QString key = u"event-"_s + id;
        QVERIFY(view->gridLayout().item(key));
        // A copy, to compare with later: the layout's own rectangle follows the changes.
        const QRectF shown = view->gridLayout().item(key)->rect;
        auto *bar = view->findChild<CalendarChangeBanner *>(u"calendarChangeBanner"_s);
        QVERIFY(bar);
        QVERIFY(!bar->isVisible());
        QSignalSpy told(m_service.get(), &calendar::GoogleCalendarServiceInterface::eventChangeFailed);

        // The backend is cut off only now, with the event already loaded. When refusing it still
        // answers, with status 400; when stopped it cannot be reached at all.
        if (offline)
            m_backend->stop();
        else
            apiEndpoints(*m_backend)->setCalendarConnected(m_user, false);
        QWidget *canvas = view->gridCanvas();
        const QPoint middle = shown.center().toPoint();
        // Each branch checks without waiting that the change already shows in the grid, the
        // service or the planner, so that the return to the old state further down means
        // something. 64 pixels are four slots, which is one hour.
        if (change == u"move") {
            dragInCanvas(canvas, middle, QPoint(0, 64));
            QVERIFY(view->gridLayout().item(key)->rect.top() > shown.top());
        } else if (change == u"resize") {
            dragInCanvas(canvas, QPoint(middle.x(), int(shown.bottom()) - 3), QPoint(0, 32));
            QVERIFY(view->gridLayout().item(key)->rect.height() > shown.height());
        } else if (change == u"rename in the sheet") {
            QTest::mouseClick(canvas, Qt::LeftButton, {}, middle);
            GoogleCalendarEventDetailView *sheet = view->eventSheet();
            QVERIFY(sheet);
            auto *title = sheet->findChild<QLineEdit *>(u"titleField"_s);
            QVERIFY(title);
            title->selectAll();
            QTest::keyClicks(title, u"Renamed"_s);
            QTest::mouseClick(sheet->findChild<QToolButton *>(u"closeButton"_s), Qt::LeftButton);
            QCOMPARE(m_service->events().constFirst().title, u"Renamed"_s);
        } else {
            view->handleExternalDrop(1, task->id(), 20);
            QCOMPARE(m_plannerState->schedules().size(), 1);
        }
        // A refusal comes as an answer and needs no advance, while an unreachable backend is
        // reported only after the client's retries.
        if (offline)
            QVERIFY(runOutRetries());
        QVERIFY(QTest::qWaitFor([&] { return told.count() == 1; }, 10000));

        // Back where the backend keeps it, before any reload answers.
        QCOMPARE(m_service->events().constFirst().title, u"Review"_s);
        QCOMPARE(view->gridLayout().item(key)->rect, shown);
        QVERIFY(bar->isVisible());
        const QString text = bar->text();
        const QString reason = offline ? u"Network error: "_s : u"HTTP error 400: Calendar not connected"_s;
        QVERIFY2(text.contains(reason), qPrintable(text));
        if (change == u"drop a task") {
            // The task stays scheduled in the planner; the calendar has no event for it.
            QVERIFY2(text.startsWith(u"“Write report” was not added to Google Calendar: "_s), qPrintable(text));
            QCOMPARE(m_plannerState->schedules().size(), 1);
            QCOMPARE(m_plannerState->schedules().constFirst()->calendarEventId(), std::nullopt);
            QVERIFY(view->gridLayout().item(u"task-"_s + core::uuidText(m_plannerState->schedules().constFirst()->id())));
        } else {
            QVERIFY2(text.startsWith(u"Your change to “Review” was not saved in Google Calendar: "_s), qPrintable(text));
            QVERIFY2(text.endsWith(u"It has been put back."_s), qPrintable(text));
        }
        // Whatever the reload does, the block stays where the backend keeps it.
        if (offline && change != u"drop a task")
            QVERIFY(runOutRetries());
        QVERIFY(QTest::qWaitFor([&] { return !m_service->isFetching(); }, 10000));
        QCOMPARE(view->gridLayout().item(key)->rect, shown);
        // Asked of the backend's own data, which can be read with its server stopped. One event
        // means that the dropped task left none there.
        QCOMPARE(apiEndpoints(*m_backend)->calendarEvents(m_user).size(), 1);
        QTest::mouseClick(bar->findChild<QToolButton *>(u"calendarChangeClose"_s), Qt::LeftButton);
        QVERIFY(!bar->isVisible());
    }

    void reconnectWhileShown_eventsWithinOnePoll_data()
    {
        QTest::addColumn<bool>("signOut");
        QTest::newRow("disconnected, then connected") << false;
        QTest::newRow("signed out, then in") << true;
    }

    void reconnectWhileShown_eventsWithinOnePoll()
    {
        QFETCH(bool, signOut);
        auto view = makeView();
        view->show();
        QVERIFY(QTest::qWaitForWindowExposed(view.get()));
        // A week the current one's window does not cover.
        view->navigateWeek(8);
        QVERIFY(QTest::qWaitFor([&] { return !m_service->isFetching(); }, 10000));
        if (signOut) {
            m_service->signedOut();
        } else {
            m_service->disconnectAccount();
            QVERIFY(QTest::qWaitFor([&] { return !m_service->isConnected(); }, 10000));
        }
        // Added while the calendar is disconnected, so no earlier fetch can have brought it.
        const QString id = addEvent(u"Offsite"_s, m_fixture->at(2024, 7, 9, 10, 0), 60);
        const int before = fetches();
        if (signOut) {
            m_service->signedIn();
        } else {
            m_service->connectAccount();
        }
        QVERIFY(QTest::qWaitFor([&] { return m_service->isConnected(); }, 10000));
        // The number of fetches that a reconnect makes is left open; one more than before is
        // enough.
        QVERIFY(QTest::qWaitFor([&] { return fetches() > before && !m_service->isFetching(); }, 10000));
        // A single interval is all the grid gets to show the event of the week it is on.
        m_scheduler.advance(calendar::GoogleCalendarService::pollIntervalMs);
        QVERIFY(QTest::qWaitFor([&] { return view->gridLayout().item(u"event-"_s + id) != nullptr; }, 10000));
    }
};

QTEST_MAIN(PlannerCalendarBackendTest)
#include "tst_plannercalendarbackend.moc"
