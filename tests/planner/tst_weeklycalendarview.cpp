/*
 * Drives the week grid widget with a hand-moved clock and scheduler, settings kept in a temporary
 * file and a fake calendar service that records its calls. init() builds these afresh, makeView()
 * lends them to a view, and a test then clicks, writes to the model or advances time and reads
 * back the layout, signals or recorded calls. Positions are in canvas pixels: at the default
 * settings a quarter-hour slot is 16 high, so an hour is 64 and 9:00 lies at 576. The view borrows
 * the state and services, so it has to be gone before cleanup() resets them.
 */
#include "../support/fakecalendar.h"
#include "weekgridfixture.h"

#include <core/clock.h>
#include <core/scheduler.h>
#include <core/settings.h>
#include <planner/plannersettings.h>
#include <planner/plannerstate.h>
#include <planner/weeklycalendarview.h>
#include <theme/ui/motion.h>
#include <theme/ui/reducedmotion.h>

#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QVariantAnimation>
#include <memory>

using namespace Qt::StringLiterals;

using namespace tolvu;
using namespace tolvu::planner;
using testsupport::FakeCalendar;
using testsupport::WeekGridFixture;
using Kind = WeekGridItem::Kind;

// Qt Test runs each private slot as a test, except init(), cleanup() and the _data() functions. A
// _data() function fills the table for the test of the same name, which then runs once per row.
class WeeklyCalendarViewTest : public QObject
{
    Q_OBJECT

private slots:
    // Runs before every test and again before every data row, so rows share no settings, state or
    // recorded calls.
    void init();
    void cleanup();

    void headerShowsMonthAndDays();
    void navigation_data();
    void navigation();
    void weekStartsOnChangeMovesTheWeek();
    void hideWeekendsUsesFiveColumns();
    void scrollsToDefaultViewStartOnce_data();
    void scrollsToDefaultViewStartOnce();
    void tapOnTaskBlockSelectsItsTask();
    void tapOnEventRecordsTheEvent();
    void blockMenuAsksForTheWrites();
    void hoverAndResizeCursorOverTheBottomStrip();
    void eventBlockPointerAndMenu();
    void markerFollowsTheClock();
    void followsWritesToDrawnSchedules();
    void activeDragDrawsThePreview();
    void pollingWhileShown();
    void pollingStopsOnlyWhenNoGridShows();
    void withoutCalendarNoCalls();
    void unsafeStoredSettingsAreReadSafely();
    void motion_data();
    void motion();

private:
    // With no arguments the view uses m_state and has no calendar service. The caller owns the
    // view and keeps it as a local, so it dies before cleanup() runs.
    std::unique_ptr<WeeklyCalendarView> makeView(calendar::GoogleCalendarServiceInterface *calendar = nullptr,
                                                 PlannerState *state = nullptr);
    // Fills m_task and m_schedule with one task block on Tuesday 14 May from 9:00 to 10:00. In the
    // base week that is column 1, from y 576 to 640.
    void seedWeek();

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<core::Settings> m_settings;
    std::unique_ptr<core::ManualClock> m_clock;
    // Puts m_clock in force as the current clock for as long as it lives, so it must be released
    // before the clock it points to.
    std::unique_ptr<core::ScopedClock> m_scopedClock;
    std::unique_ptr<core::ManualScheduler> m_scheduler;
    std::unique_ptr<core::ScopedScheduler> m_scopedScheduler;
    std::unique_ptr<WeekGridFixture> m_fixture;
    std::unique_ptr<PlannerState> m_state;
    std::unique_ptr<FakeCalendar> m_calendar;
    // Borrowed from m_fixture, and null until seedWeek() or the test itself fills it.
    model::TolvuTask *m_task = nullptr;
    model::TaskSchedule *m_schedule = nullptr;
};

void WeeklyCalendarViewTest::init()
{
    // A new directory for each run means that a setting written by one test cannot reach the next
    // one.
    m_dir = std::make_unique<QTemporaryDir>();
    m_settings = std::make_unique<core::Settings>(m_dir->filePath(u"settings.ini"_s));
    m_fixture = std::make_unique<WeekGridFixture>();
    // Wednesday 15 May 2024, 10:30 in Berlin.
    m_clock = std::make_unique<core::ManualClock>(m_fixture->at(2024, 5, 15, 10, 30).toUTC());
    // Installed before the state and the views are made, so that they find the fixed time from the
    // start.
    m_scopedClock = std::make_unique<core::ScopedClock>(m_clock.get());
    // Built on the same clock, so that one advance() moves the time and runs the timers that fall
    // due on the way.
    m_scheduler = std::make_unique<core::ManualScheduler>(m_clock.get());
    m_scopedScheduler = std::make_unique<core::ScopedScheduler>(m_scheduler.get());
    m_state = std::make_unique<PlannerState>();
    // The Monday of the fixed clock's week, which makes Wednesday, today, column 2.
    m_state->setWeekStart(m_fixture->at(2024, 5, 13));
    m_calendar = std::make_unique<FakeCalendar>();
}

void WeeklyCalendarViewTest::cleanup()
{
    // The fixture owns them: none outlives the test that made it.
    m_task = nullptr;
    // Only the pointers are cleared here; the objects go with m_fixture further down.
    m_schedule = nullptr;
    // From here on users go before what they use: the scoped overrides before their scheduler and
    // clock, and the settings before the directory that holds their file.
    m_calendar.reset();
    m_state.reset();
    m_scopedScheduler.reset();
    m_scheduler.reset();
    m_scopedClock.reset();
    m_clock.reset();
    m_fixture.reset();
    m_settings.reset();
    m_dir.reset();
}

std::unique_ptr<WeeklyCalendarView> WeeklyCalendarViewTest::makeView(calendar::GoogleCalendarServiceInterface *calendar,
                                                                     PlannerState *state)
{
    PlannerServices services;
    services.settings = m_settings.get();
    services.calendarService = calendar;
    // A test that needs two independent weeks passes a state of its own, as
    // pollingStopsOnlyWhenNoGridShows() does.
    auto view = std::make_unique<WeeklyCalendarView>(state ? state : m_state.get(), services);
    // Fixes the view to the fixture's zone, so that expected rows and columns do not depend on the
    // zone of the machine that runs the test.
    view->setTimeZone(m_fixture->zone());
    // The size is only a starting point. Tests take the width from gridCanvas(), because the
    // canvas can be narrower than the view that scrolls it.
    view->resize(836, 700);
    return view;
}

void WeeklyCalendarViewTest::seedWeek()
{
    m_task = m_fixture->task(u"Write the report"_s, u"In Progress"_s);
    // The length is in seconds: 3600 is four slots, a block 64 high.
    m_schedule = m_fixture->schedule(m_task, m_fixture->at(2024, 5, 14, 9, 0), 3600);
    m_state->setTasks({m_task});
    // The state needs both lists: the schedule is what gets drawn, and a tap on it must lead back
    // to its task.
    m_state->setSchedules({m_schedule});
}

void WeeklyCalendarViewTest::headerShowsMonthAndDays()
{
    auto view = makeView();
    view->show();
    QVERIFY(QTest::qWaitForWindowExposed(view.get()));
    QCOMPARE(view->findChild<QLabel *>(u"monthLabel"_s)->text(), u"May"_s);
    const QList<QDateTime> days = view->weekDays();
    QCOMPARE(days.size(), 7);
    QCOMPARE(days.first(), m_fixture->at(2024, 5, 13));
    // Columns count from 0, so Monday 13 May is 0 and Wednesday 15 May is 2.
    QCOMPARE(view->gridLayout().todayIndex, 2);
    QCOMPARE(view->findChild<QToolButton *>(u"todayButton"_s)->text(), u"Today"_s);
    // The columns share the grid's width less the gutter and the right margin.
    QCOMPARE(view->dayWidth(), (view->gridCanvas()->width() - 68) / 7.0);
    // 24 hours of 64 pixels, which is 96 slots of 16.
    QCOMPARE(view->gridCanvas()->height(), 1536);

    // The month is the week start's.
    m_state->setWeekStart(m_fixture->at(2024, 5, 27));
    // The week of 27 May runs to 2 June, so it touches both months and still reads May. One week
    // on it starts on 3 June and reads June.
    QCOMPARE(view->findChild<QLabel *>(u"monthLabel"_s)->text(), u"May"_s);
    view->navigateWeek(1);
    QCOMPARE(view->findChild<QLabel *>(u"monthLabel"_s)->text(), u"June"_s);
    // -1 stands for a shown week that does not contain today.
    QCOMPARE(view->gridLayout().todayIndex, -1);
}

void WeeklyCalendarViewTest::navigation_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QDateTime>("from");
    QTest::addColumn<QDateTime>("expected");

    // The data function runs before init(), when m_fixture is still null, so it needs a fixture of
    // its own to make dates.
    const WeekGridFixture f;
    QTest::newRow("next") << u"nextWeekButton"_s << f.at(2024, 5, 13) << f.at(2024, 5, 20);
    QTest::newRow("previous") << u"previousWeekButton"_s << f.at(2024, 5, 13) << f.at(2024, 5, 6);
    // Clocks in Berlin went forward on 31 March 2024, so this week has 167 hours. Adding 7 * 24
    // hours would end at 1:00 on 1 April; the step has to count calendar days to land on midnight.
    QTest::newRow("next over the spring change") << u"nextWeekButton"_s << f.at(2024, 3, 25) << f.at(2024, 4, 1);
    // The result comes from the clock and not from the week shown: the Monday of the week that
    // holds 15 May 2024.
    QTest::newRow("today from far away") << u"todayButton"_s << f.at(2023, 1, 2) << f.at(2024, 5, 13);
}

void WeeklyCalendarViewTest::navigation()
{
    QFETCH(QString, button);
    QFETCH(QDateTime, from);
    QFETCH(QDateTime, expected);
    // Set before the view exists, so that this change of week is not among the calls checked
    // below.
    m_state->setWeekStart(from);
    auto view = makeView(m_calendar.get());
    view->show();
    QVERIFY(QTest::qWaitForWindowExposed(view.get()));
    // Showing the view has already called startPolling. Clearing leaves only what the click
    // causes.
    m_calendar->clearCalls();
    QTest::mouseClick(view->findChild<QToolButton *>(button), Qt::LeftButton);
    QCOMPARE(m_state->weekStart(), expected);
    // The new week is loaded and becomes the one the poll refreshes.
    QCOMPARE(m_calendar->names(), QStringList{u"loadWeek"_s});
    QCOMPARE(m_calendar->argumentsOf<QDateTime>(u"loadWeek"_s), QList<QDateTime>{expected});
}

void WeeklyCalendarViewTest::weekStartsOnChangeMovesTheWeek()
{
    auto view = makeView(m_calendar.get());
    PlannerSettings settings(m_settings.get());
    settings.setWeekStartsOn(1);
    // 1 stands for Sunday: the week that holds Monday 13 May then starts on 12 May. 7 stands for
    // Saturday, which gives 11 May further down.
    QCOMPARE(m_state->weekStart(), m_fixture->at(2024, 5, 12));
    QCOMPARE(view->weekDays().first(), m_fixture->at(2024, 5, 12));
    // The view was never shown, yet the moved week is loaded, and loaded exactly once. Later
    // changes to this path must not add a second call.
    QCOMPARE(m_calendar->argumentsOf<QDateTime>(u"loadWeek"_s), QList<QDateTime>{m_fixture->at(2024, 5, 12)});
    settings.setWeekStartsOn(7);
    QCOMPARE(m_state->weekStart(), m_fixture->at(2024, 5, 11));
}

void WeeklyCalendarViewTest::hideWeekendsUsesFiveColumns()
{
    seedWeek();
    auto view = makeView();
    view->show();
    QVERIFY(QTest::qWaitForWindowExposed(view.get()));
    // Written through a separate PlannerSettings over the same store. The view has to notice the
    // change by itself, with no call made to it.
    PlannerSettings(m_settings.get()).setHideWeekends(true);
    QCOMPARE(view->weekDays().size(), 5);
    const double dayWidth = (view->gridCanvas()->width() - 68) / 5.0;
    QCOMPARE(view->dayWidth(), dayWidth);
    const WeekGridItem *block = view->gridLayout().item(WeekGridFixture::key(m_schedule));
    QVERIFY(block);
    // Tuesday stays column 1 when the weekend goes, but the columns are wider. The block starts 2
    // pixels inside its column, after the 56 of the gutter.
    QCOMPARE(block->rect.left(), 56 + dayWidth + 2);
}

void WeeklyCalendarViewTest::scrollsToDefaultViewStartOnce_data()
{
    QTest::addColumn<int>("startHour");
    QTest::addColumn<int>("viewStart");
    QTest::addColumn<int>("scroll");

    // The offset is (view start - start hour) * 64, here 8 * 64 = 512. The later start hour below
    // gives (9 - 6) * 64 = 192.
    QTest::newRow("defaults: the 8 o'clock row at the top") << 0 << 8 << 512;
    QTest::newRow("view start from a later start hour") << 6 << 9 << 192;
    // The plain formula would give (8 - 10) * 64 = -128, which is above the grid, so the top is
    // expected.
    QTest::newRow("view start before the start hour: the top") << 10 << 8 << 0;
    QTest::newRow("view start at the end hour: the top") << 0 << 24 << 0;
}

void WeeklyCalendarViewTest::scrollsToDefaultViewStartOnce()
{
    QFETCH(int, startHour);
    QFETCH(int, viewStart);
    PlannerSettings settings(m_settings.get());
    // Both hours must be stored before the view is first shown, because the scroll position is
    // taken from them then and not again.
    settings.setStartHour(startHour);
    settings.setDefaultViewStart(viewStart);
    auto view = makeView();
    view->show();
    QVERIFY(QTest::qWaitForWindowExposed(view.get()));
    QScrollBar *bar = view->scrollArea()->verticalScrollBar();
    QTEST(bar->value(), "scroll");

    // Later changes of the setting do not scroll an open grid.
    bar->setValue(100);
    settings.setDefaultViewStart(12);
    view->hide();
    view->show();
    // Hiding and showing again must not count as a first show, or the user would lose their place
    // whenever the grid is reopened.
    QCOMPARE(bar->value(), 100);
}

void WeeklyCalendarViewTest::tapOnTaskBlockSelectsItsTask()
{
    seedWeek();
    auto view = makeView();
    view->show();
    QVERIFY(QTest::qWaitForWindowExposed(view.get()));
    const WeekGridItem *block = view->gridLayout().item(WeekGridFixture::key(m_schedule));
    QVERIFY(block);
    // Made after the setup, so the count of 1 covers the click alone and would show a selection
    // that is set twice.
    QSignalSpy selected(m_state.get(), &PlannerState::selectedTaskChanged);
    QTest::mouseClick(view->gridCanvas(), Qt::LeftButton, {}, block->rect.center().toPoint());
    QCOMPARE(m_state->selectedTask(), m_task);
    QCOMPARE(selected.count(), 1);

    // A click beside the block selects nothing new.
    m_state->setSelectedTask(nullptr);
    // y 100 is well above the block, whose top is at 576, and x is 30 past its right edge, so the
    // click lands on empty grid.
    QTest::mouseClick(view->gridCanvas(), Qt::LeftButton, {}, QPoint(int(block->rect.right()) + 30, 100));
    QCOMPARE(m_state->selectedTask(), nullptr);
}

void WeeklyCalendarViewTest::tapOnEventRecordsTheEvent()
{
    const calendar::GoogleCalendarEvent event = WeekGridFixture::event(
        u"e1"_s, u"Dentist"_s, m_fixture->at(2024, 5, 16, 14, 0), m_fixture->at(2024, 5, 16, 15, 0));
    // The events are in the fake before the view exists, so the first layout already holds the
    // block.
    m_calendar->setEvents({event});
    auto view = makeView(m_calendar.get());
    view->show();
    QVERIFY(QTest::qWaitForWindowExposed(view.get()));
    // The key of an event block is its id with "event-" in front, which keeps it apart from the
    // keys of task blocks.
    const WeekGridItem *block = view->gridLayout().item(u"event-e1"_s);
    QVERIFY(block);
    QSignalSpy spy(view.get(), &WeeklyCalendarView::selectedExternalEventChanged);
    QTest::mouseClick(view->gridCanvas(), Qt::LeftButton, {}, block->rect.center().toPoint());
    QCOMPARE(spy.count(), 1);
    QVERIFY(view->selectedExternalEvent());
    QCOMPARE(view->selectedExternalEvent()->id, u"e1"_s);
    // Events and tasks are selected separately: the event is kept by the view, and the task
    // selection in the state stays empty.
    QCOMPARE(m_state->selectedTask(), nullptr);
    view->clearSelectedExternalEvent();
    // After clearing, the optional is empty again, which is how the view says that no event is
    // selected.
    QVERIFY(!view->selectedExternalEvent());
}

void WeeklyCalendarViewTest::blockMenuAsksForTheWrites()
{
    seedWeek();
    auto view = makeView();
    QSignalSpy removed(view.get(), &WeeklyCalendarView::removeScheduleRequested);
    QSignalSpy durations(view.get(), &WeeklyCalendarView::durationChangeRequested);
    // The caller owns the menu. It is built without being opened, and the view need not be shown
    // for its actions to work.
    std::unique_ptr<QMenu> menu(view->createBlockMenu(WeekGridFixture::key(m_schedule)));
    QVERIFY(menu);
    QCOMPARE(menu->actions().first()->text(), u"Remove from Calendar"_s);
    QMenu *sub = menu->findChild<QMenu *>(u"changeDurationMenu"_s);
    QVERIFY(sub);
    // Entry 3 of the submenu is the 90 minute one: 90 * 60 = 5400 seconds, against the 3600 the
    // schedule starts with.
    sub->actions().at(3)->trigger();
    QCOMPARE(durations.count(), 1);
    QCOMPARE(durations.first().at(0).value<model::TaskSchedule *>(), m_schedule);
    QCOMPARE(durations.first().at(1).toDouble(), 5400.0);
    // The grid runs the write that its menu asks for.
    QCOMPARE(m_schedule->duration(), 5400.0);
    QCOMPARE(m_state->schedules().size(), 1);

    // Comes last because it takes the schedule out of the state, and the duration checks above
    // still need it there.
    menu->actions().first()->trigger();
    QCOMPARE(removed.count(), 1);
    QCOMPARE(removed.first().first().value<model::TaskSchedule *>(), m_schedule);
    QVERIFY(m_state->schedules().isEmpty());

    // A key with no block behind it gives null and not an empty menu, so callers have to check
    // before they use the result.
    QVERIFY(!view->createBlockMenu(u"event-none"_s));
}

void WeeklyCalendarViewTest::hoverAndResizeCursorOverTheBottomStrip()
{
    seedWeek();
    auto view = makeView();
    view->show();
    QVERIFY(QTest::qWaitForWindowExposed(view.get()));
    // A copy of the rectangle, so the positions below hold even if a mouse move makes the view lay
    // out its items anew.
    const QRectF rect = view->gridLayout().item(WeekGridFixture::key(m_schedule))->rect;
    QWidget *canvas = view->gridCanvas();
    // Four pixels above the bottom edge is inside the strip that starts a resize. Ten below the
    // top, further down, is still on the block but outside the strip, so the hover stays and only
    // the cursor changes.
    QTest::mouseMove(canvas, QPoint(int(rect.center().x()), int(rect.bottom()) - 4));
    QCOMPARE(canvas->cursor().shape(), Qt::SizeVerCursor);
    QCOMPARE(view->hoveredBlockKey(), WeekGridFixture::key(m_schedule));
    QTest::mouseMove(canvas, QPoint(int(rect.center().x()), int(rect.top()) + 10));
    QCOMPARE(canvas->cursor().shape(), Qt::ArrowCursor);
    QCOMPARE(view->hoveredBlockKey(), WeekGridFixture::key(m_schedule));
    QTest::mouseMove(canvas, QPoint(int(rect.center().x()), int(rect.bottom()) + 40));
    // An empty key means that no block is under the pointer.
    QCOMPARE(view->hoveredBlockKey(), QString());
}

void WeeklyCalendarViewTest::eventBlockPointerAndMenu()
{
    calendar::GoogleCalendarEvent event = WeekGridFixture::event(
        u"e1"_s, u"<b>Review</b>"_s, m_fixture->at(2024, 5, 14, 9, 0), m_fixture->at(2024, 5, 14, 10, 0));
    event.calendarName = u"Work"_s;
    calendar::GoogleCalendarEvent linked = WeekGridFixture::event(
        u"e2"_s, u"Linked"_s, m_fixture->at(2024, 5, 15, 9, 0), m_fixture->at(2024, 5, 15, 9, 45));
    linked.htmlLink = u"https://calendar.example.com/e2"_s;
    calendar::GoogleCalendarEvent local = linked;
    local.id = u"e3"_s;
    // Moved to Thursday so that it does not share a column and time with the event it was copied
    // from.
    local.startDate = local.startDate.addDays(1);
    local.endDate = local.endDate.addDays(1);
    local.htmlLink = u"file:///etc/passwd"_s;
    m_calendar->setEvents({event, linked, local});
    // A task block away from the events: it has no event menu.
    m_task = m_fixture->task(u"Write the report"_s, u"In Progress"_s);
    m_schedule = m_fixture->schedule(m_task, m_fixture->at(2024, 5, 17, 14, 0), 3600);
    m_state->setTasks({m_task});
    m_state->setSchedules({m_schedule});
    auto view = makeView(m_calendar.get());
    view->show();
    QVERIFY(QTest::qWaitForWindowExposed(view.get()));
    QVERIFY(view->gridLayout().item(WeekGridFixture::key(m_schedule)));
    const QRectF rect = view->gridLayout().item(u"event-e1"_s)->rect;
    QWidget *canvas = view->gridCanvas();
    // The strip is probed at 4, 14 and 2 pixels above the bottom edge: the first and last are
    // inside it, the middle one is not, though it is still on the block.
    QTest::mouseMove(canvas, QPoint(int(rect.center().x()), int(rect.bottom()) - 4));
    QCOMPARE(view->hoveredBlockKey(), u"event-e1"_s);
    QCOMPARE(canvas->cursor().shape(), Qt::SizeVerCursor);
    QTest::mouseMove(canvas, QPoint(int(rect.center().x()), int(rect.bottom()) - 14));
    QCOMPARE(canvas->cursor().shape(), Qt::ArrowCursor);
    QTest::mouseMove(canvas, QPoint(int(rect.center().x()), int(rect.bottom()) - 2));
    QCOMPARE(canvas->cursor().shape(), Qt::SizeVerCursor);
    QTest::mouseMove(canvas, QPoint(int(rect.center().x()), int(rect.bottom()) + 60));
    QCOMPARE(canvas->cursor().shape(), Qt::ArrowCursor);
    QCOMPARE(view->hoveredBlockKey(), QString());

    // Three results are told apart here: an event whose link is absent or is not a web link gives
    // an empty menu, one with a web link gives a single action, and the key of a task block gives
    // null.
    std::unique_ptr<QMenu> menu(view->createEventMenu(u"event-e1"_s));
    QVERIFY(menu);
    QVERIFY(menu->actions().isEmpty());
    menu.reset(view->createEventMenu(u"event-e3"_s));
    QVERIFY(menu->actions().isEmpty());
    menu.reset(view->createEventMenu(u"event-e2"_s));
    QCOMPARE(menu->actions().size(), 1);
    QCOMPARE(menu->actions().constFirst()->text(), u"Open in Google Calendar"_s);
    QVERIFY(!view->createEventMenu(WeekGridFixture::key(m_schedule)));
}

void WeeklyCalendarViewTest::markerFollowsTheClock()
{
    auto view = makeView();
    view->show();
    QVERIFY(QTest::qWaitForWindowExposed(view.get()));
    const WeekGridItem *marker = view->gridLayout().first(Kind::Marker);
    QVERIFY(marker);
    // 10:30 is 10.5 hours from the top of the grid, so the middle of the line is at 672.
    QCOMPARE(marker->rect.center().y(), 10.5 * 64);
    QCOMPARE(marker->dayIndex, 2);

    // The next whole minute repaints with the new time; a day later today's column moves.
    m_scheduler->advance(60'000);
    // One minute is 64 / 60, about 1.07 pixels. The item is looked up again because the layout may
    // have been rebuilt since.
    QCOMPARE(view->gridLayout().first(Kind::Marker)->rect.center().y(), (10.5 + 1 / 60.0) * 64);
    // It is now 10:31 on Thursday, with the same week still shown, so only the column changes,
    // from 2 to 3.
    m_scheduler->advance(24 * 60 * 60'000);
    QCOMPARE(view->gridLayout().todayIndex, 3);
    QCOMPARE(view->gridLayout().first(Kind::Marker)->dayIndex, 3);
}

void WeeklyCalendarViewTest::followsWritesToDrawnSchedules()
{
    seedWeek();
    auto view = makeView();
    view->show();
    QVERIFY(QTest::qWaitForWindowExposed(view.get()));
    QCOMPARE(view->gridLayout().item(WeekGridFixture::key(m_schedule))->rect.y(), 576.0);
    // Written to the schedule itself, without setting the state's list again, so the view must
    // listen to the schedules it draws. The UTC time given is 11:00 in Berlin, and 11 * 64 = 704.
    m_schedule->setScheduledDate(m_fixture->at(2024, 5, 14, 11, 0).toUTC());
    QCOMPARE(view->gridLayout().item(WeekGridFixture::key(m_schedule))->rect.y(), 704.0);
    m_schedule->setDuration(1800);
    QCOMPARE(view->gridLayout().item(WeekGridFixture::key(m_schedule))->rect.height(), 32.0);
}

void WeeklyCalendarViewTest::activeDragDrawsThePreview()
{
    seedWeek();
    auto view = makeView();
    view->show();
    QVERIFY(QTest::qWaitForWindowExposed(view.get()));
    // The values lead far outside the week. The preview is expected to be held inside it, in the
    // last column, 6, and at the top edge, 0.
    view->setActiveDrag(CalendarDragMode::Moving{m_schedule->id(), m_task->id(), 4, 1, 12, -30});
    const WeekGridItem *preview = view->gridLayout().first(Kind::TaskMovePreview);
    QVERIFY(preview);
    QCOMPARE(preview->rect.top(), 0.0);
    QCOMPARE(preview->rect.left(), 56 + 6 * view->dayWidth() + 2);
    QVERIFY(!view->gridCanvas()->grab().isNull());

    // A resize changes the block itself and draws no move preview. Six slots of 16 make it 96
    // high.
    view->setActiveDrag(CalendarDragMode::Resizing{m_schedule->id(), 4, 6});
    QVERIFY(!view->gridLayout().first(Kind::TaskMovePreview));
    QCOMPARE(view->gridLayout().item(WeekGridFixture::key(m_schedule))->rect.height(), 96.0);
    view->setActiveDrag(std::nullopt);
    // Back to four slots: the drag changed only the drawing, and the duration of the schedule was
    // never written.
    QCOMPARE(view->gridLayout().item(WeekGridFixture::key(m_schedule))->rect.height(), 64.0);
}

void WeeklyCalendarViewTest::pollingWhileShown()
{
    auto view = makeView(m_calendar.get());
    // Making a view must not start the poll; only showing it does.
    QCOMPARE(m_calendar->names(), QStringList());
    view->show();
    QVERIFY(QTest::qWaitForWindowExposed(view.get()));
    QCOMPARE(m_calendar->names(), QStringList{u"startPolling"_s});
    // The first show makes one call, startPolling with the shown week, and no separate loadWeek.
    QCOMPARE(m_calendar->argumentsOf<QDateTime>(u"startPolling"_s), QList<QDateTime>{m_fixture->at(2024, 5, 13)});
    QVERIFY(m_calendar->isPolling());

    view->hide();
    QCOMPARE(m_calendar->names(), (QStringList{u"startPolling"_s, u"stopPolling"_s}));
    QVERIFY(!m_calendar->isPolling());

    // New events redraw the grid.
    view->show();
    m_calendar->setEvents({WeekGridFixture::event(u"e2"_s, u"Lunch"_s, m_fixture->at(2024, 5, 13, 12, 0),
                                                  m_fixture->at(2024, 5, 13, 13, 0))});
    QVERIFY(view->gridLayout().item(u"event-e2"_s));
}

void WeeklyCalendarViewTest::pollingStopsOnlyWhenNoGridShows()
{
    // A second state on another week stands for a grid in a window of its own. Both views share
    // one calendar service, so neither may stop the poll while the other is shown.
    PlannerState otherState;
    otherState.setWeekStart(m_fixture->at(2024, 6, 3));
    auto main = makeView(m_calendar.get());
    auto window = makeView(m_calendar.get(), &otherState);
    main->show();
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    // Each grid calls startPolling when it appears, even if a poll is already running, so starts
    // and stops do not come in pairs.
    QCOMPARE(m_calendar->count(u"startPolling"_s), 2);

    window->hide();
    QCOMPARE(m_calendar->count(u"stopPolling"_s), 0);
    QVERIFY(m_calendar->isPolling());
    // Destroyed while hidden: counted once.
    window.reset();
    QCOMPARE(m_calendar->count(u"stopPolling"_s), 0);

    main->hide();
    // Now the last shown grid is gone and the one stop is made.
    QCOMPARE(m_calendar->count(u"stopPolling"_s), 1);
    main->show();
    QCOMPARE(m_calendar->count(u"startPolling"_s), 3);
    // A grid destroyed while shown lets the poll go.
    main.reset();
    QCOMPARE(m_calendar->count(u"stopPolling"_s), 2);
}

void WeeklyCalendarViewTest::withoutCalendarNoCalls()
{
    seedWeek();
    // m_calendar exists but is not handed over. Showing, changing week and hiding must all cope
    // with a null service.
    auto view = makeView(nullptr);
    view->show();
    QVERIFY(QTest::qWaitForWindowExposed(view.get()));
    QTest::mouseClick(view->findChild<QToolButton *>(u"nextWeekButton"_s), Qt::LeftButton);
    view->hide();
    QCOMPARE(m_calendar->calls().size(), 0);
    for (const WeekGridItem &item : view->gridLayout().items)
        QVERIFY(item.kind != Kind::EventBlock);
}

void WeeklyCalendarViewTest::unsafeStoredSettingsAreReadSafely()
{
    seedWeek();
    // Written straight to the store, past the setters of PlannerSettings: an end before the start
    // and a negative height, as a damaged or hand-edited file might hold.
    m_settings->setValue(PlannerSettings::startHourKey(), 20);
    m_settings->setValue(PlannerSettings::endHourKey(), 6);
    m_settings->setValue(PlannerSettings::slotHeightKey(), -3.0);
    auto view = makeView();
    view->show();
    QVERIFY(QTest::qWaitForWindowExposed(view.get()));
    // The layout is that of the defaults: all 24 hours in 96 slots, each 16 high.
    QCOMPARE(view->gridLayout().slotCount, 96);
    QCOMPARE(view->gridLayout().gridHeight, 1536.0);
    QCOMPARE(view->gridCanvas()->height(), 1536);
    // Stored values are not rewritten.
    QCOMPARE(m_settings->integer(PlannerSettings::startHourKey(), 0), 20);
}

void WeeklyCalendarViewTest::motion_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("motion");
    QTest::addColumn<int>("durationMs");
    QTest::addColumn<int>("curve");
    QTest::addColumn<bool>("reduced");

    const int easeInOut = int(theme::ui::AnimationCurve::Kind::easeInOut);
    const int easeOut = int(theme::ui::AnimationCurve::Kind::easeOut);
    // Each action gets two rows, so eight actions make 16. The suffix keeps the row names
    // distinct.
    for (const bool reduced : {false, true}) {
        const char *suffix = reduced ? ", reduced motion" : "";
        QTest::addRow("next week%s", suffix) << u"next"_s << u"weekChange"_s << 200 << easeInOut << reduced;
        QTest::addRow("previous week%s", suffix) << u"previous"_s << u"weekChange"_s << 200 << easeInOut << reduced;
        QTest::addRow("today%s", suffix) << u"today"_s << u"weekChange"_s << 200 << easeInOut << reduced;
        QTest::addRow("week starts on%s", suffix) << u"weekStartsOn"_s << u"weekChange"_s << 200 << easeInOut
                                                  << reduced;
        QTest::addRow("remove from calendar%s", suffix) << u"remove"_s << u"blockRemove"_s << 200 << easeInOut
                                                        << reduced;
        QTest::addRow("drop%s", suffix) << u"drop"_s << u"blockAppear"_s << 200 << easeInOut << reduced;
        QTest::addRow("drag over a slot%s", suffix) << u"dragOver"_s << u"dropPreview"_s << 150 << easeOut
                                                    << reduced;
        QTest::addRow("drag leaves%s", suffix) << u"dragLeave"_s << u"dropPreview"_s << 150 << easeOut << reduced;
    }
}

void WeeklyCalendarViewTest::motion()
{
    QFETCH(QString, action);
    QFETCH(QString, motion);
    QFETCH(int, durationMs);
    QFETCH(int, curve);
    QFETCH(bool, reduced);
    seedWeek();
    model::TolvuTask *loose = m_fixture->task(u"Call the printer"_s, u"To Do"_s, 1800.0);
    m_state->setTasks({m_task, loose});
    // A week earlier than today's, so that the today button has somewhere to go. The actions on
    // blocks move back to 13 May below, because the seeded block and the drop need that week
    // shown.
    m_state->setWeekStart(m_fixture->at(2024, 5, 6));
    if (action == u"remove" || action.startsWith(u"drag") || action == u"drop")
        m_state->setWeekStart(m_fixture->at(2024, 5, 13));
    auto view = makeView();
    view->show();
    QVERIFY(QTest::qWaitForWindowExposed(view.get()));
    // The middle of column 2. y 40 falls in the slot from 32 to 48, which is 0:30.
    const QPointF slotPoint(56 + 2.5 * view->dayWidth(), 40);
    if (action == u"dragLeave") {
        // Shown at once, so that the leaving is not a change during a running motion.
        const theme::ui::ReducedMotionOverride atOnce(true);
        view->dropTargetMoved(slotPoint);
    }

    const theme::ui::ReducedMotionOverride reducedMotion(reduced);
    // Started after the setup, so that it records only the motion of the action under test.
    const theme::ui::MotionProbe probe;
    const QImage before = view->gridCanvas()->grab().toImage();
    const QDateTime weekBefore = m_state->weekStart();
    PlannerSettings settings(m_settings.get());
    if (action == u"next")
        QTest::mouseClick(view->findChild<QToolButton *>(u"nextWeekButton"_s), Qt::LeftButton);
    else if (action == u"previous")
        QTest::mouseClick(view->findChild<QToolButton *>(u"previousWeekButton"_s), Qt::LeftButton);
    else if (action == u"today")
        QTest::mouseClick(view->findChild<QToolButton *>(u"todayButton"_s), Qt::LeftButton);
    else if (action == u"weekStartsOn")
        settings.setWeekStartsOn(1);
    else if (action == u"remove")
        view->removeFromCalendar(m_schedule->id());
    else if (action == u"drop")
        view->handleExternalDrop(3, loose->id(), 8);
    else if (action == u"dragOver")
        view->dropTargetMoved(slotPoint);
    else if (action == u"dragLeave")
        view->dropTargetLeft();

    // The data is final before any frame is painted.
    if (action == u"next" || action == u"previous" || action == u"today" || action == u"weekStartsOn")
        QVERIFY(m_state->weekStart() != weekBefore);
    // Checked while a motion may still be running: an animation must only change the picture and
    // never delay the write.
    if (action == u"remove")
        QVERIFY(m_state->schedules().isEmpty());
    if (action == u"drop")
        QCOMPARE(m_state->schedules().size(), 2);

    if (reduced) {
        // Reduced motion must start nothing at all, not a motion of zero length. The data checks
        // above hold for this case too.
        QVERIFY(probe.started().isEmpty());
        QVERIFY(!view->isAnimating());
        return;
    }
    // Exactly one motion is expected, so an action that also set off a second one would fail here.
    QCOMPARE(probe.names(), QStringList{motion});
    const theme::ui::MotionProbe::Started &started = probe.started().first();
    QCOMPARE(started.durationMs, durationMs);
    QCOMPARE(int(started.curve.kind), curve);
    QVERIFY(view->isAnimating());
    QVERIFY(started.motion);
    // Steps the animation by hand instead of waiting, so the frames do not depend on the speed of
    // the machine. Half of 200 is 100 ms, half of 150 is 75.
    started.motion->animation()->setCurrentTime(durationMs / 2);
    const QImage middle = view->gridCanvas()->grab().toImage();
    // Reaching the full duration ends the animation, which is why the view must report none
    // running right after it.
    started.motion->animation()->setCurrentTime(durationMs);
    QVERIFY(!view->isAnimating());
    const QImage end = view->gridCanvas()->grab().toImage();
    // The halfway frame must differ from the final one and from the first, which shows that
    // something was really drawn in between and not just timed.
    QVERIFY(middle != end);
    QVERIFY(middle != before);
}

// The class is declared in a source file, so the moc output has to be included here, after the
// declaration it refers to.
QTEST_MAIN(WeeklyCalendarViewTest)
#include "tst_weeklycalendarview.moc"
