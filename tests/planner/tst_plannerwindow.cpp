// The "Planner" window's content: the week by the stored first weekday once on screen, the copies
// after each refresh of the store, "New Task", the detail sheet, and the default statuses.
#include "plannerpanelfixture.h"

#include <model/statusdefinition.h>
#include <planner/plannerhost.h>
#include <planner/plannersettings.h>
#include <planner/plannerstate.h>
#include <planner/plannertaskcolumn.h>
#include <planner/plannertime.h>
#include <planner/scheduleedits.h>
#include <planner/standaloneplannerwindowview.h>
#include <planner/tasklistpanel.h>
#include <planner/tasklistpanelmodel.h>
#include <planner/weeklycalendarview.h>
#include <tasks/taskdetailsheet.h>

#include <QAbstractButton>
#include <QLineEdit>
#include <QSplitter>
#include <QTest>
#include <QTimeZone>
#include <QToolButton>
#include <memory>

using namespace tolvu;
using namespace Qt::StringLiterals;
using model::TolvuTask;
using planner::PlannerSettings;
using planner::StandalonePlannerWindowView;
using plannertest::drainEvents;
using plannertest::local;

namespace {

// Keeps the list's order, so a comparison with expected titles checks the order of the tasks as
// well as which ones are there.
QStringList titlesOf(const QList<TolvuTask *> &tasks)
{
    QStringList out;
    for (const TolvuTask *task : tasks)
        out.append(task->title());
    return out;
}

QStringList labelsOf(const QList<model::StatusDefinition *> &statuses)
{
    QStringList out;
    for (const model::StatusDefinition *status : statuses)
        out.append(status->label());
    return out;
}

} // namespace

// Every test builds its own fixture first and its windows after it. Locals are destroyed in
// reverse order, so the windows go before the services they were given; keep that order when
// adding a test.
class PlannerWindowTest final : public QObject
{
    Q_OBJECT

private slots:
    void weekStartOf_isTheLatestFirstWeekday_data();
    void weekStartOf_isTheLatestFirstWeekday();
    void storedWeekStart_appliesOnceOnScreen_data();
    void storedWeekStart_appliesOnceOnScreen();
    void storeRefreshes_replaceTheCopies();
    void scheduleChanges_reachEveryPlannerAtOnce();
    void changesNobodyRefreshedFor_reachEveryPlannerOnTheNextTurn();
    void newTask_addsATaskWithoutOpeningIt();
    void tap_opensTheSheet_andClosingClearsTheSelection();
    void noStoredStatuses_givesTheDefaults();
    void window_hasItsSizeLimitsAndColumns();
};

// Weekdays count from 1 for Sunday to 7 for Saturday. Sunday 15 March 2026 with weeks from Monday
// (2) goes back six days to the 9th, while Saturday the 21st with weeks from Saturday (7) stays
// where it is.
void PlannerWindowTest::weekStartOf_isTheLatestFirstWeekday_data()
{
    QTest::addColumn<QDateTime>("now");
    QTest::addColumn<int>("weekStartsOn");
    QTest::addColumn<QDate>("expected");
    const QTimeZone berlin("Europe/Berlin");
    const auto at = [&](int y, int m, int d, int h) { return QDateTime(QDate(y, m, d), QTime(h, 0), berlin); };
    QTest::newRow("Sunday, weeks from Monday") << at(2026, 3, 15, 15) << 2 << QDate(2026, 3, 9);
    QTest::newRow("Monday, weeks from Sunday") << at(2026, 3, 16, 15) << 1 << QDate(2026, 3, 15);
    QTest::newRow("Friday, weeks from Saturday") << at(2026, 3, 20, 15) << 7 << QDate(2026, 3, 14);
    QTest::newRow("Saturday, weeks from Saturday") << at(2026, 3, 21, 15) << 7 << QDate(2026, 3, 21);
    QTest::newRow("outside 1-7 counts as Monday") << at(2026, 3, 15, 15) << 9 << QDate(2026, 3, 9);
    // In Berlin the clocks jump from 02:00 to 03:00 on this day, so 03:00 is just two hours after
    // midnight. Subtracting three hours would land on the 28th at 23:00; the expected start is
    // still midnight of the 29th.
    QTest::newRow("the clock-change Sunday") << at(2026, 3, 29, 3) << 1 << QDate(2026, 3, 29);
}

void PlannerWindowTest::weekStartOf_isTheLatestFirstWeekday()
{
    QFETCH(QDateTime, now);
    QFETCH(int, weekStartsOn);
    QFETCH(QDate, expected);
    const QTimeZone berlin("Europe/Berlin");
    // The moment goes in as UTC, so the weekday has to come from the zone argument and not from
    // the zone the QDateTime carries.
    const QDateTime start = planner::startOfWeek(now.toUTC(), weekStartsOn, berlin);
    QCOMPARE(start.toTimeZone(berlin).date(), expected);
    QCOMPARE(start.toTimeZone(berlin).time(), QTime(0, 0));
    // A week start is its own week start.
    QCOMPARE(planner::startOfWeek(start, weekStartsOn, berlin), start);
}

void PlannerWindowTest::storedWeekStart_appliesOnceOnScreen_data()
{
    QTest::addColumn<int>("stored");
    QTest::addColumn<QDate>("shown");
    // Sunday 2026-03-15: the week from Monday began on the 9th.
    QTest::newRow("Sunday") << 1 << QDate(2026, 3, 15);
    QTest::newRow("Monday") << 2 << QDate(2026, 3, 9);
    QTest::newRow("Saturday") << 7 << QDate(2026, 3, 14);
}

void PlannerWindowTest::storedWeekStart_appliesOnceOnScreen()
{
    QFETCH(int, stored);
    QFETCH(QDate, shown);
    plannertest::PlannerFixture fixture;
    // The setting is written before the window is built, so the constructor could already have
    // read it. The check ahead of show() proves that it has no effect until then.
    PlannerSettings(&fixture.settings).setWeekStartsOn(stored);
    StandalonePlannerWindowView window(fixture.services());
    // Before it is on screen: the week from Monday, whatever is stored.
    QCOMPARE(window.state()->weekStart(), local(2026, 3, 9, 0, 0));
    // No events are processed between show() and the next check, so the stored weekday must be
    // applied within show() itself. In the "Monday" row both checks expect the 9th; the other two
    // rows are the ones that see the week change.
    window.show();
    QCOMPARE(window.state()->weekStart(), QDateTime(shown, QTime(0, 0), Qt::LocalTime));
}

void PlannerWindowTest::storeRefreshes_replaceTheCopies()
{
    plannertest::PlannerFixture fixture;
    // This task is made with 2 as its last argument and the later one with 1, and the later one is
    // expected ahead of it. The list therefore does not simply follow the order in which tasks
    // were made.
    fixture.task(u"first"_s, false, std::nullopt, 2);
    fixture.saveAndRefresh();
    StandalonePlannerWindowView window(fixture.services());
    // The store already holds a task here, but the state stays empty until the window is shown.
    QVERIFY(window.state()->tasks().isEmpty());
    window.resize(1200, 800);
    window.show();
    QCOMPARE(titlesOf(window.state()->tasks()), QStringList{u"first"_s});
    // Moves to a week other than the one shown at first, so that a refresh which reset the week
    // would be noticed below.
    window.state()->setWeekStart(local(2026, 3, 2, 0, 0));

    // A task made elsewhere shows once the store refreshes; the week stays.
    TolvuTask *made = fixture.task(u"made elsewhere"_s, false, std::nullopt, 1);
    // The 16th lies outside the shown week of 2 March, yet the state is expected to hold this
    // schedule: its copies are not limited to the days on screen.
    fixture.schedule(made, local(2026, 3, 16, 9, 0));
    fixture.saveAndRefresh();
    drainEvents();
    QCOMPARE(titlesOf(window.state()->tasks()), (QStringList{u"made elsewhere"_s, u"first"_s}));
    QCOMPARE(window.state()->schedules().size(), 1);
    QCOMPARE(window.state()->weekStart(), local(2026, 3, 2, 0, 0));

    // A task deleted elsewhere goes.
    fixture.reconciler.deleteTask(made);
    // The deletion is not followed by saveAndRefresh(); handling the pending events must be enough
    // to drop the task. The pointer to it is not used again after this.
    drainEvents();
    QCOMPARE(titlesOf(window.state()->tasks()), QStringList{u"first"_s});
    // Brings the list up to date explicitly before its rows are counted, so the count does not
    // depend on when the panel would do it by itself.
    window.taskListPanel()->applyPendingChanges();
    QCOMPARE(window.taskListPanel()->listModel()->rowCount(), 1);
}

// Two planners on one store (the main window's and the planner window): a block made, moved or
// removed in one shows in the other without a restart.
void PlannerWindowTest::scheduleChanges_reachEveryPlannerAtOnce()
{
    plannertest::PlannerFixture fixture;
    TolvuTask *task = fixture.task(u"Write"_s);
    fixture.saveAndRefresh();
    // Each window has a state of its own; what they share is the fixture's services. A change can
    // therefore reach the other window only by way of the store.
    StandalonePlannerWindowView here(fixture.services());
    StandalonePlannerWindowView there(fixture.services());
    here.show();
    there.show();
    QVERIFY(there.state()->schedules().isEmpty());
    const QTimeZone zone = QTimeZone::systemTimeZone();

    // The 8 is the hour at which slot 0 begins, and slots are quarter hours. Slot 4 is 08:00 plus
    // 4 x 15 minutes, which gives the 09:00 expected below.
    planner::ScheduleEdits hereEdits(here.state(), fixture.services(), 8, zone);
    model::TaskSchedule *made = hereEdits.scheduleTaskAtSlot(task, local(2026, 3, 10, 0, 0), 4);
    QVERIFY(made);
    drainEvents();
    // Compares pointers: the other planner must list the very schedule object that was made here,
    // not an equal one.
    QCOMPARE(there.state()->schedules(), QList<model::TaskSchedule *>{made});
    QCOMPARE(made->scheduledDate(), local(2026, 3, 10, 9, 0));
    // No longer listed under "Unscheduled" there.
    there.taskListPanel()->applyPendingChanges();
    QCOMPARE(there.taskListPanel()->listModel()->rowCount(), 0);

    // The next edits start from the other window, so the updates are checked in both directions.
    planner::ScheduleEdits thereEdits(there.state(), fixture.services(), 8, zone);
    // Slot 8 is 08:00 plus two hours, so 10:00 on the 11th. The same object is expected in the
    // list afterwards with its new date: a move changes the schedule in place and does not replace
    // it.
    thereEdits.moveSchedule(made->id(), local(2026, 3, 11, 0, 0), 8);
    drainEvents();
    QCOMPARE(here.state()->schedules(), QList<model::TaskSchedule *>{made});
    QCOMPARE(made->scheduledDate(), local(2026, 3, 11, 10, 0));

    // Takes away the schedule but not its task, which is why the task has a row under
    // "Unscheduled" again at the end. The schedule pointer is not read after this call.
    thereEdits.removeFromCalendar(made->id());
    drainEvents();
    QVERIFY(here.state()->schedules().isEmpty());
    QVERIFY(there.state()->schedules().isEmpty());
    here.taskListPanel()->applyPendingChanges();
    QCOMPARE(here.taskListPanel()->listModel()->rowCount(), 1);
}

// Rows written straight into the context (as the registry does), with no refresh from anyone: both
// planners, their grids' copies and their task lists, are current after one turn.
void PlannerWindowTest::changesNobodyRefreshedFor_reachEveryPlannerOnTheNextTurn()
{
    plannertest::PlannerFixture fixture;
    TolvuTask *task = fixture.task(u"Write"_s);
    fixture.saveAndRefresh();
    StandalonePlannerWindowView here(fixture.services());
    StandalonePlannerWindowView there(fixture.services());
    here.show();
    there.show();
    // Lets everything started by showing the windows settle, so that the single turns below have
    // just the new change to deliver.
    drainEvents();
    const QList<StandalonePlannerWindowView *> windows{&here, &there};
    for (StandalonePlannerWindowView *window : windows)
        QCOMPARE(window->taskListPanel()->listModel()->rowCount(), 1);

    // A block scheduled: in both grids' copies, and off both "Unscheduled" lists.
    model::TaskSchedule *block = fixture.schedule(task, local(2026, 3, 10, 9, 0));
    // One plain turn of the event loop, with no drainEvents() and no applyPendingChanges(). Using
    // either here would hide an update that arrives too late.
    QCoreApplication::processEvents();
    for (StandalonePlannerWindowView *window : windows) {
        QCOMPARE(window->state()->schedules(), QList<model::TaskSchedule *>{block});
        QCOMPARE(window->taskListPanel()->listModel()->rowCount(), 0);
    }

    // A task made, then ticked and renamed in the same turn.
    TolvuTask *made = fixture.task(u"Call"_s);
    QCoreApplication::processEvents();
    for (StandalonePlannerWindowView *window : windows) {
        QCOMPARE(titlesOf(window->state()->tasks()), (QStringList{u"Write"_s, u"Call"_s}));
        // Of the two tasks "Write" now has a block, so "Call" is the one row left.
        QCOMPARE(window->taskListPanel()->listModel()->rowCount(), 1);
        QCOMPARE(window->taskListPanel()->listModel()->completedCount(), 0);
    }
    // Three separate changes to one task before the loop runs again: a single turn has to bring
    // over the tick and the new title together.
    made->setChecked(true);
    made->setCompletedAt(core::Clock::currentTime());
    made->setTitle(u"Called"_s);
    QCoreApplication::processEvents();
    for (StandalonePlannerWindowView *window : windows) {
        QCOMPARE(window->taskListPanel()->listModel()->completedCount(), 1);
        QCOMPARE(titlesOf(window->state()->tasks()), (QStringList{u"Write"_s, u"Called"_s}));
    }
}

void PlannerWindowTest::newTask_addsATaskWithoutOpeningIt()
{
    plannertest::PlannerFixture fixture;
    // The user is set before the window is built and the button clicked, since the new tasks are
    // expected to carry this id as their owner.
    fixture.auth.userId = u"user-1"_s;
    StandalonePlannerWindowView window(fixture.services());
    window.show();
    QToolButton *button = window.sidebarColumn()->newTaskButton();
    QCOMPARE(button->toolTip(), u"New Task"_s);
    QTest::mouseClick(button, Qt::LeftButton);
    // A second click must add another task even though the title is the same; titles are not
    // treated as unique.
    QTest::mouseClick(button, Qt::LeftButton);
    drainEvents();
    QCOMPARE(titlesOf(window.state()->tasks()), (QStringList{u"New task"_s, u"New task"_s}));
    for (const TolvuTask *task : window.state()->tasks()) {
        QCOMPARE(task->status(), u"To Do"_s);
        QCOMPARE(task->ownerId(), std::optional(u"user-1"_s));
        QCOMPARE(task->sourceDocumentId(), std::nullopt);
    }
    // Adding a task must not select it, because a selection is what opens the detail sheet.
    QCOMPARE(window.state()->selectedTask(), nullptr);
    QCOMPARE(window.sheetPresenter()->sheet(), nullptr);
    // Without a schedule they are listed under "Unscheduled".
    window.taskListPanel()->applyPendingChanges();
    QCOMPARE(window.taskListPanel()->listModel()->rowCount(), 2);
}

void PlannerWindowTest::tap_opensTheSheet_andClosingClearsTheSelection()
{
    plannertest::PlannerFixture fixture;
    TolvuTask *task = fixture.task(u"Open me"_s);
    fixture.saveAndRefresh();
    StandalonePlannerWindowView window(fixture.services());
    window.resize(1200, 800);
    window.show();
    // Waits until the window system has put the window on screen, so the sheet opens over a window
    // that is really there. If that takes too long, the test stops here.
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // Emits the panel's signal directly in place of a click on a row, so the test does not depend
    // on where the row lies. The selection is checked at once, without a turn of the loop.
    emit window.taskListPanel()->taskTapped(task);
    QCOMPARE(window.state()->selectedTask(), task);
    tasks::TaskDetailSheet *sheet = window.sheetPresenter()->sheet();
    QVERIFY(sheet);
    QCOMPARE(sheet->task(), task);
    QVERIFY(sheet->isVisible());
    sheet->close();
    // The sheet may be gone once these events are handled, so the test asks the presenter again
    // and leaves the old pointer alone.
    drainEvents();
    QCOMPARE(window.state()->selectedTask(), nullptr);
    QCOMPARE(window.sheetPresenter()->sheet(), nullptr);
    // A tap on a block of the grid sets the same selection.
    window.state()->setSelectedTask(task);
    // The same task can be opened a second time because closing the sheet cleared the selection in
    // between.
    QVERIFY(window.sheetPresenter()->sheet());
}

void PlannerWindowTest::noStoredStatuses_givesTheDefaults()
{
    // With false the fixture starts without statuses, which the next line confirms; otherwise the
    // labels below could come from the store.
    plannertest::PlannerFixture fixture(false);
    QVERIFY(fixture.tasks.statuses().isEmpty());
    StandalonePlannerWindowView window(fixture.services());
    window.show();
    QCOMPARE(labelsOf(window.state()->statuses()),
             (QStringList{u"To Do"_s, u"In Progress"_s, u"Blocked"_s, u"Done"_s}));
}

// The window is not shown here, so its limits, its columns and the link from the search field must
// be in place once the constructor returns.
void PlannerWindowTest::window_hasItsSizeLimitsAndColumns()
{
    plannertest::PlannerFixture fixture;
    StandalonePlannerWindowView window(fixture.services());
    QCOMPARE(window.minimumSize(), QSize(900, 600));
    QCOMPARE(window.sidebarColumn()->minimumWidth(), 220);
    QCOMPARE(window.sidebarColumn()->maximumWidth(), 400);
    QCOMPARE(window.splitView()->widget(0), window.sidebarColumn());
    QCOMPARE(window.splitView()->widget(1), window.calendarView());
    // Calendar and window must share one state object. With two, a selection or a change of week
    // in one would not reach the other.
    QCOMPARE(window.calendarView()->state(), window.state());
    QCOMPARE(window.sidebarColumn()->searchField()->placeholderText(), u"Search tasks"_s);
    // The search field is the state's search text.
    window.sidebarColumn()->searchField()->setText(u"abc"_s);
    QCOMPARE(window.state()->searchText(), u"abc"_s);
}

// Real widgets need a QApplication, which this macro creates before it runs the tests.
QTEST_MAIN(PlannerWindowTest)
#include "tst_plannerwindow.moc"
