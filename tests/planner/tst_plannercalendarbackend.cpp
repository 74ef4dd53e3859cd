#include "../backend/backendfixture.h"
#include "../support/queuedtokens.h"
#include "weekgridfixture.h"

#include <account/apiclient.h>
#include <account/tokensource.h>
#include <backend/apiendpoints.h>
#include <calendar/calendarmessages.h>
#include <calendar/googlecalendarservice.h>
#include <core/log.h>
#include <core/settings.h>
#include <planner/plannerstate.h>
#include <planner/weeklycalendarview.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QApplication>
#include <QMouseEvent>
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
    std::unique_ptr<calendar::GoogleCalendarService> m_service;
    std::unique_ptr<PlannerState> m_plannerState;
    QueuedTokens m_tokens;
    QString m_user;

    int fetches() const
    {
        int count = 0;
        for (const TestBackend::LogEntry &entry : m_backend->log(TestBackend::LogEntry::Kind::Request))
            count += entry.method == "GET" && entry.rawPath.startsWith("/api/calendar/events") ? 1 : 0;
        return count;
    }

    bool settleAt(const std::function<int()> &count, int n)
    {
        if (!QTest::qWaitFor([&] { return count() >= n && !m_service->isFetching(); }, 10000))
            return false;
        for (int i = 0; i < 10; ++i)
            QTest::qWait(5);
        return count() == n;
    }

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

private slots:
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        m_settings = std::make_unique<core::Settings>(m_dir->filePath(u"settings.ini"_s));
        m_fixture = std::make_unique<WeekGridFixture>();
        m_clock.set(m_fixture->at(2024, 5, 15, 10, 30).toUTC());
        m_scopedClock = std::make_unique<core::ScopedClock>(&m_clock);
        m_scopedScheduler = std::make_unique<core::ScopedScheduler>(&m_scheduler);
        QVERIFY(startBackend());
        qputenv("TOLVU_API_HOST", m_backend->host().toUtf8());
        m_log = std::make_unique<core::LogCapture>();
        m_user = m_state->addUser(u"ada@example.com"_s);
        m_tokens.token = m_state->issueToken(m_user, 365LL * 24 * 3600 * 1000);
        m_client = std::make_unique<account::APIClient>(nullptr, &m_scheduler, [] { return 0.0; });
        m_client->setAuthManager(&m_tokens);
        m_service = std::make_unique<calendar::GoogleCalendarService>(m_client.get(), nullptr, nullptr, &m_scheduler,
                                                                      &m_clock);
        m_plannerState = std::make_unique<PlannerState>();
        m_plannerState->setWeekStart(m_fixture->at(2024, 5, 13));
        apiEndpoints(*m_backend)->setCalendarConnected(m_user, true);
        m_service->signedIn();
        QVERIFY(QTest::qWaitFor([&] { return m_service->isConnected() && !m_service->isFetching(); }, 10000));
    }

    void cleanup()
    {
        QVERIFY2(m_backend->violations().isEmpty(), qPrintable(m_backend->violations().join(u'\n')));
        for (const QString &line : m_log->lines())
            QVERIFY2(!line.contains(m_tokens.token), qPrintable(line));
        m_plannerState.reset();
        m_service.reset();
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

    void hidingOneOfTwoGridsKeepsPolling()
    {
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
        m_service->refreshCurrentWeek();
        QVERIFY(settleAt([&] { return fetches(); }, before + 1));
        const WeekGridItem *block = view->gridLayout().item(u"event-"_s + id);
        QVERIFY(block);
        // Pulled down by two slots at its bottom edge.
        QWidget *canvas = view->gridCanvas();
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
        QCOMPARE(body.keys(), (QStringList{u"end_date_time"_s, u"start_date_time"_s}));
        QCOMPARE(body.value(u"end_date_time"_s).toString(), calendar::formatEventDate(start.addSecs(3600)));
    }
};

QTEST_MAIN(PlannerCalendarBackendTest)
#include "tst_plannercalendarbackend.moc"
