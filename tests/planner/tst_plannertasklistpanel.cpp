// The planner's task list on a store of its own: empty state, sections and the completed menu,
// ticks, taps, the context menu's actions as store rows and registry and calendar calls in order,
// and drags.
#include "plannerpanelfixture.h"

#include <model/statusdefinition.h>
#include <planner/plannerstate.h>
#include <planner/tasklistpanel.h>
#include <planner/tasklistpanelmodel.h>
#include <planner/tasklistrules.h>
#include <tasks/listmotion.h>
#include <tasks/taskcardpainter.h>
#include <theme/ui/motion.h>
#include <theme/ui/reducedmotion.h>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractItemModelTester>
#include <QAction>
#include <QContextMenuEvent>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QVariantAnimation>
#include <memory>

using namespace tolvu;
using namespace Qt::StringLiterals;
using model::TaskSchedule;
using model::TolvuTask;
using planner::PlannerCompletedDateFilter;
using planner::PlannerState;
using planner::TaskListFilter;
using planner::TaskListPanel;
using planner::TaskListPanelModel;
using plannertest::drainEvents;
using plannertest::local;

// Lets changes_rowsEqualReadingAgain_data() keep a filter in a test table column, from which
// QFETCH reads it back by type. The macro specializes a Qt template, so it has to stand at global
// scope, outside the namespaces.
Q_DECLARE_METATYPE(tolvu::planner::TaskListFilter)

namespace {

// Holds a shown panel together with the state it reads. The member order matters: destruction runs
// in reverse, so the tester goes before the panel whose model it watches, and the panel before the
// state it points to. The fixture is held by reference through its services and must outlive this
// object, so each test declares the fixture first.
struct Panel
{
    PlannerState state;
    std::unique_ptr<TaskListPanel> panel;
    std::unique_ptr<QAbstractItemModelTester> tester;

    // The state takes its tasks from the fixture's store here, at construction. Tests therefore
    // make their tasks and call saveAndRefresh() before they create a Panel; later changes have to
    // arrive through the state, the panel or a save.
    explicit Panel(plannertest::PlannerFixture &fixture, const planner::PlannerServices &services)
    {
        state.fillFrom(&fixture.tasks);
        panel = std::make_unique<TaskListPanel>(&state, services);
        // Checks the model's signals and indexes on each change for as long as the panel lives. In
        // QtTest mode a broken model rule fails the running test, so the incremental row updates
        // are covered even where a test compares titles alone.
        tester = std::make_unique<QAbstractItemModelTester>(panel->listModel(),
                                                            QAbstractItemModelTester::FailureReportingMode::QtTest);
        // A fixed size and a shown window give the list a real layout, which cardRect(),
        // completedMenuRect() and the simulated clicks depend on.
        panel->resize(320, 700);
        panel->show();
        settle();
    }
    explicit Panel(plannertest::PlannerFixture &fixture) : Panel(fixture, fixture.services()) {}

    // Runs the waiting events first and then has the panel apply what is still pending, so that
    // rows() reflects the change. Needed after changes that come through the state, the store or a
    // task action; a new filter or completed window is read without it in several tests.
    void settle()
    {
        drainEvents();
        panel->applyPendingChanges();
    }

    // "title" per task row and "[Completed n]" for the header, in the order shown.
    QStringList rows() const
    {
        QStringList out;
        const TaskListPanelModel *model = panel->listModel();
        for (int r = 0; r < model->rowCount(); ++r) {
            // The header row is told apart first, because taskAt() is dereferenced for the other
            // rows.
            if (model->kindAt(r) == TaskListPanelModel::RowKind::CompletedHeader)
                out.append(u"[Completed %1]"_s.arg(model->index(r).data(TaskListPanelModel::CompletedCountRole).toInt()));
            else
                out.append(model->taskAt(r)->title());
        }
        return out;
    }
};

// Flattens one level of a menu into texts. A separator that carries a text, as QMenu::addSection()
// makes, keeps that text, while a bare one becomes "-". Submenus are not entered; they need a call
// of their own.
QStringList actionTexts(const QMenu *menu)
{
    QStringList out;
    for (const QAction *action : menu->actions())
        out.append(action->isSeparator() && action->text().isEmpty() ? u"-"_s : action->text());
    return out;
}

// Searches depth first and returns the first match. An entry's own text is compared before its
// submenu is entered, so "Set Duration" gives the parent entry and "1.5 hours" is found inside it.
// Returns null when nothing matches, and callers that trigger the result at once rely on the entry
// being there.
QAction *actionNamed(const QMenu *menu, const QString &text)
{
    for (QAction *action : menu->actions()) {
        if (action->text() == text)
            return action;
        if (action->menu()) {
            if (QAction *inner = actionNamed(action->menu(), text))
                return inner;
        }
    }
    return nullptr;
}

QStringList titlesOf(const QList<TolvuTask *> &tasks)
{
    QStringList out;
    for (const TolvuTask *task : tasks)
        out.append(task->title());
    return out;
}

} // namespace

// Qt Test runs the private slots in turn, and a slot ending in _data fills the table for the slot
// of the same name, which then runs once per row. The class has no fields: each test builds its
// own fixture and panel, so no test depends on what another left behind.
class PlannerTaskListPanelTest final : public QObject
{
    Q_OBJECT

private slots:
    void newPanel_startsUnscheduledAndToday();
    void emptyState_whenNothingPasses_data();
    void emptyState_whenNothingPasses();
    void rows_openFirstThenCompletedWithItsCount();
    void completedMenu_widensTheWindow();
    void clicks_openTheDateMenuAndTheContextMenu();
    void filterSegments_and_search_narrowTheRows();
    void tick_movesTheCardBetweenSections();
    void tap_onTheText_reportsTheTask();
    void tick_deepInALongList_keepsTheScrollPlace();
    void changes_readOnlyTheTasksTheyTouch();
    void changes_rowsEqualReadingAgain_data();
    void changes_rowsEqualReadingAgain();
    void contextMenu_entries_data();
    void contextMenu_entries();
    void removeAllFromCalendar_storeThenRegistryThenCalendar_data();
    void removeAllFromCalendar_storeThenRegistryThenCalendar();
    void removeAllFromCalendar_underScheduled_leavesTheList();
    void setDuration_changesTheTaskOnly();
    void deleteTask_removesCardBlocksAndEvents();
    void drag_setsTheDraggedTaskAndCarriesItsId();
    void dragImage_isTheSixteenPointPreview_data();
    void dragImage_isTheSixteenPointPreview();
    void actions_animateTheRows_data();
    void actions_animateTheRows();
};

// Uses an empty store, so what is checked are the panel's own defaults. The segment texts are read
// in the order of allTaskListFilters(), which puts the preselected Unscheduled in the middle.
void PlannerTaskListPanelTest::newPanel_startsUnscheduledAndToday()
{
    plannertest::PlannerFixture fixture;
    Panel panel(fixture);
    QCOMPARE(panel.panel->filter(), TaskListFilter::unscheduled);
    QCOMPARE(panel.panel->completedDateFilter(), PlannerCompletedDateFilter::today);
    QVERIFY(panel.panel->filterSegment(TaskListFilter::unscheduled)->isChecked());
    QVERIFY(!panel.panel->filterSegment(TaskListFilter::all)->isChecked());
    QVERIFY(!panel.panel->filterSegment(TaskListFilter::scheduled)->isChecked());
    QStringList segments;
    for (const TaskListFilter filter : planner::allTaskListFilters())
        segments.append(panel.panel->filterSegment(filter)->text());
    QCOMPARE(segments, (QStringList{u"All"_s, u"Unscheduled"_s, u"Scheduled"_s}));
}

void PlannerTaskListPanelTest::emptyState_whenNothingPasses_data()
{
    QTest::addColumn<QString>("setup");
    // "none" matches no branch of the test, so the store stays empty for this row.
    QTest::newRow("no tasks") << u"none"_s;
    QTest::newRow("the filter leaves none") << u"scheduled only"_s;
    QTest::newRow("the search leaves none") << u"search"_s;
    QTest::newRow("completed before today") << u"completed yesterday"_s;
}

void PlannerTaskListPanelTest::emptyState_whenNothingPasses()
{
    QFETCH(QString, setup);
    plannertest::PlannerFixture fixture;
    // The one task is scheduled, and the panel starts under Unscheduled, so the default filter
    // alone empties the list.
    if (setup == u"scheduled only"_s)
        fixture.schedule(fixture.task(u"busy"_s), local(2026, 3, 16, 9, 0));
    if (setup == u"search"_s)
        fixture.task(u"Write report"_s);
    // 14 March 20:00 lies before the default Today window, which
    // rows_openFirstThenCompletedWithItsCount() shows to begin no later than 15 March 00:00. The
    // task must then leave no header behind either.
    if (setup == u"completed yesterday"_s)
        fixture.task(u"done"_s, true, local(2026, 3, 14, 20, 0).toUTC());
    fixture.saveAndRefresh();
    Panel panel(fixture);
    // The search is set after the panel is shown with one row, so this case also proves that the
    // empty state appears on a change and not just at construction.
    if (setup == u"search"_s) {
        panel.state.setSearchText(u"invoice"_s);
        panel.settle();
    }
    QVERIFY(panel.panel->showsEmptyState());
    QVERIFY(panel.panel->emptyState()->isVisible());
    QCOMPARE(panel.rows(), QStringList());
    QStringList texts;
    // Labels without a text are passed over, which leaves the title and the hint. The same two
    // texts are expected for each reason the list can be empty.
    for (const QLabel *label : panel.panel->emptyState()->findChildren<QLabel *>()) {
        if (!label->text().isEmpty())
            texts.append(label->text());
    }
    QCOMPARE(texts, (QStringList{u"No tasks"_s, u"Tasks you add will appear here."_s}));
}

void PlannerTaskListPanelTest::rows_openFirstThenCompletedWithItsCount()
{
    plannertest::PlannerFixture fixture;
    // The store lists the newest first.
    fixture.task(u"a"_s, false, std::nullopt, 1);
    // Midnight at the start of 15 March is the edge of the Today window and counts as inside it.
    // Times are given as local and stored as UTC, so the window has to be measured in local days.
    fixture.task(u"b done"_s, true, local(2026, 3, 15, 0, 0).toUTC(), 2);
    fixture.task(u"c"_s, false, std::nullopt, 3);
    // A completed task without a completion date is listed under Today as well, since no date can
    // rule it out.
    fixture.task(u"d done, no date"_s, true, std::nullopt, 4);
    // Completed five days earlier, so it is left out of the rows and of the count: three tasks are
    // done, but the header says 2.
    fixture.task(u"e done last week"_s, true, local(2026, 3, 10, 9, 0).toUTC(), 5);
    fixture.saveAndRefresh();
    Panel panel(fixture);
    QVERIFY(!panel.panel->showsEmptyState());
    QCOMPARE(panel.rows(), (QStringList{u"a"_s, u"c"_s, u"[Completed 2]"_s, u"b done"_s, u"d done, no date"_s}));
    QCOMPARE(titlesOf(panel.panel->completedTasks()), (QStringList{u"b done"_s, u"d done, no date"_s}));
    QVERIFY(panel.panel->completedMenuRect().isValid());
}

void PlannerTaskListPanelTest::completedMenu_widensTheWindow()
{
    plannertest::PlannerFixture fixture;
    fixture.task(u"today"_s, true, local(2026, 3, 15, 8, 0).toUTC(), 1);
    fixture.task(u"last week"_s, true, local(2026, 3, 10, 9, 0).toUTC(), 2);
    fixture.saveAndRefresh();
    Panel panel(fixture);
    QCOMPARE(panel.rows(), (QStringList{u"[Completed 1]"_s, u"today"_s}));

    // The caller owns the menu that makeCompletedDateMenu() returns, hence the unique_ptr.
    std::unique_ptr<QMenu> menu(panel.panel->makeCompletedDateMenu());
    QCOMPARE(actionTexts(menu.get()),
             (QStringList{u"Show Completed From"_s, u"Today"_s, u"Last 7 Days"_s, u"Last 30 Days"_s, u"All Time"_s}));
    QVERIFY(actionNamed(menu.get(), u"Today"_s)->isChecked());
    // Triggering the entry changes the window and the rows in the same call, without settle(). 10
    // March is five days before 15 March, so seven days are enough to bring the second task in and
    // raise the count from 1 to 2.
    actionNamed(menu.get(), u"Last 7 Days"_s)->trigger();
    QCOMPARE(panel.panel->completedDateFilter(), PlannerCompletedDateFilter::last7Days);
    QCOMPARE(panel.rows(), (QStringList{u"[Completed 2]"_s, u"today"_s, u"last week"_s}));
    // The first menu was built while Today was in force, so the new check mark is read from a
    // freshly made one.
    std::unique_ptr<QMenu> again(panel.panel->makeCompletedDateMenu());
    QVERIFY(actionNamed(again.get(), u"Last 7 Days"_s)->isChecked());
}

void PlannerTaskListPanelTest::clicks_openTheDateMenuAndTheContextMenu()
{
    plannertest::PlannerFixture fixture;
    TolvuTask *open = fixture.task(u"open"_s, false, std::nullopt, 1);
    fixture.task(u"done"_s, true, local(2026, 3, 15, 8, 0).toUTC(), 2);
    fixture.saveAndRefresh();
    Panel panel(fixture);
    // Finds the open popup among the panel's descendants. Visibility has to be tested, because a
    // closed menu can remain a child until it is deleted. Returns null when no menu is open.
    const auto shownMenu = [&]() -> QMenu * {
        for (QMenu *menu : panel.panel->findChildren<QMenu *>()) {
            if (menu->isVisible())
                return menu;
        }
        return nullptr;
    };
    // The completed header's menu spot is part of a list row and not a widget, so the click goes
    // to the viewport, in whose coordinates completedMenuRect() is given.
    QTest::mouseClick(panel.panel->listView()->viewport(), Qt::LeftButton, {},
                      panel.panel->completedMenuRect().center());
    QMenu *dates = shownMenu();
    QVERIFY(dates);
    QCOMPARE(actionTexts(dates).constFirst(), u"Show Completed From"_s);
    // The first menu must be gone before the next step, or shownMenu() could return it in place of
    // the context menu.
    dates->close();
    drainEvents();

    // The event carries the same point twice, once in viewport coordinates to find the card and
    // once mapped to the screen, where a popup is placed. It is sent directly, because a simulated
    // left click does not ask for a context menu.
    QContextMenuEvent event(QContextMenuEvent::Mouse, panel.panel->cardRect(open).center(),
                            panel.panel->listView()->viewport()->mapToGlobal(panel.panel->cardRect(open).center()));
    QCoreApplication::sendEvent(panel.panel->listView()->viewport(), &event);
    QMenu *context = shownMenu();
    QVERIFY(context);
    QCOMPARE(actionTexts(context), (QStringList{u"Set Duration"_s, u"-"_s, u"Delete"_s}));
    context->close();
}

void PlannerTaskListPanelTest::filterSegments_and_search_narrowTheRows()
{
    plannertest::PlannerFixture fixture;
    fixture.task(u"Write report"_s, false, std::nullopt, 1);
    TolvuTask *planned = fixture.task(u"Plan trip"_s, false, std::nullopt, 2);
    // With one of the two tasks scheduled, each segment has a different result: Unscheduled shows
    // "Write report", Scheduled shows "Plan trip" and All shows both in store order.
    fixture.schedule(planned, local(2026, 3, 16, 9, 0));
    fixture.saveAndRefresh();
    Panel panel(fixture);
    QCOMPARE(panel.rows(), (QStringList{u"Write report"_s}));
    // Counts the signal so that one press on another segment is seen to report exactly one change.
    QSignalSpy changed(panel.panel.get(), &TaskListPanel::filterChanged);
    QTest::mouseClick(panel.panel->filterSegment(TaskListFilter::scheduled), Qt::LeftButton);
    QCOMPARE(changed.count(), 1);
    QVERIFY(panel.panel->filterSegment(TaskListFilter::scheduled)->isChecked());
    QVERIFY(!panel.panel->filterSegment(TaskListFilter::unscheduled)->isChecked());
    QCOMPARE(panel.rows(), (QStringList{u"Plan trip"_s}));
    // Pressing the selected segment again keeps it.
    QTest::mouseClick(panel.panel->filterSegment(TaskListFilter::scheduled), Qt::LeftButton);
    QVERIFY(panel.panel->filterSegment(TaskListFilter::scheduled)->isChecked());
    QTest::mouseClick(panel.panel->filterSegment(TaskListFilter::all), Qt::LeftButton);
    QCOMPARE(panel.rows(), (QStringList{u"Write report"_s, u"Plan trip"_s}));
    // Upper case against "Plan trip" shows that the search ignores case. The text reaches the
    // panel through the state, so unlike a segment press it needs settle() before the rows are
    // read.
    panel.state.setSearchText(u"TRIP"_s);
    panel.settle();
    QCOMPARE(panel.rows(), (QStringList{u"Plan trip"_s}));
}

void PlannerTaskListPanelTest::tick_movesTheCardBetweenSections()
{
    plannertest::PlannerFixture fixture;
    TolvuTask *first = fixture.task(u"first"_s, false, std::nullopt, 1);
    fixture.task(u"second"_s, false, std::nullopt, 2);
    fixture.saveAndRefresh();
    Panel panel(fixture);
    // Kept to prove further down that a tick leaves the store's refresh counter where it was.
    // Setting a duration does raise it, as setDuration_changesTheTaskOnly() expects.
    const qint64 refreshes = fixture.tasks.refreshId();

    // The checkbox of the first card.
    const QRect card = panel.panel->cardRect(first);
    QVERIFY(card.isValid());
    // The checkbox is painted and not a widget, so its place has to be worked out from the same
    // inputs the painter uses: the card's content, its rectangle and the colors. A change to the
    // card layout then moves the click along with it.
    const tasks::TaskCardColors colors = tasks::TaskCardColors::of(&fixture.theme, panel.panel->palette());
    const tasks::TaskCardContent content =
        tasks::TaskCardContent::of(*first, panel.state.statuses(), &fixture.documents, fixture.clock.now());
    const QRect checkbox = tasks::TaskCardPainter::checkboxRect(content, card, colors);
    QTest::mouseClick(panel.panel->listView()->viewport(), Qt::LeftButton, {}, checkbox.center());
    // The task itself is changed by the time the click returns, while its row moves to the
    // completed section when settle() applies the change.
    QVERIFY(first->checked());
    QCOMPARE(first->completedAt(), std::optional(fixture.clock.now()));
    QCOMPARE(fixture.tasks.refreshId(), refreshes); // the store is not refreshed
    QCOMPARE(fixture.registry.names({u"updateTask"_s}), QStringList{u"updateTask"_s});
    panel.settle();
    QCOMPARE(panel.rows(), (QStringList{u"second"_s, u"[Completed 1]"_s, u"first"_s}));

    // Unticking has to undo all of it: the task returns to its old place ahead of "second", and
    // the header goes away with the last completed task.
    panel.panel->toggleTask(first);
    panel.settle();
    QVERIFY(!first->checked());
    QCOMPARE(panel.rows(), (QStringList{u"first"_s, u"second"_s}));
}

void PlannerTaskListPanelTest::tick_deepInALongList_keepsTheScrollPlace()
{
    plannertest::PlannerFixture fixture;
    QList<TolvuTask *> made;
    for (int i = 0; i < 400; ++i)
        made.append(fixture.task(u"Task %1"_s.arg(i), false, std::nullopt, i));
    fixture.saveAndRefresh();
    Panel panel(fixture);
    QScrollBar *bar = panel.panel->listView()->verticalScrollBar();
    // Every row laid out, then a place deep in the list.
    for (int i = 0; i < 50 && bar->maximum() < 20000; ++i)
        drainEvents();
    QVERIFY(bar->maximum() > 20000);
    bar->setValue(20000);
    // The point just inside the top left corner tells which row is first in view. It is probed
    // again at the end, because an unchanged scroll value alone would not show that the same rows
    // are on screen.
    const QModelIndex top = panel.panel->listView()->indexAt(QPoint(20, 20));
    QVERIFY(top.isValid());
    // Takes the row just below the top one. It leaves from inside the visible part and goes to the
    // very end of the list, so nothing above the view changes height and both the scroll value and
    // the top row must stay as they were.
    TolvuTask *ticked = panel.panel->listModel()->taskAt(top.row() + 1);
    panel.panel->toggleTask(ticked);
    panel.settle();
    drainEvents();
    QCOMPARE(panel.rows().constLast(), ticked->title());
    QCOMPARE(bar->value(), 20000);
    QCOMPARE(panel.panel->listView()->indexAt(QPoint(20, 20)).row(), top.row());
}

// Guards the cost of an update: taskReads() counts the tasks the panel looks at, and a change to
// one of 300 tasks may add just one. Each step also compares the rows, so a low count cannot be
// bought with a stale list.
void PlannerTaskListPanelTest::changes_readOnlyTheTasksTheyTouch()
{
    plannertest::PlannerFixture fixture;
    QList<TolvuTask *> made;
    for (int i = 0; i < 300; ++i)
        made.append(fixture.task(u"Task %1"_s.arg(i), false, std::nullopt, i));
    fixture.saveAndRefresh();
    Panel panel(fixture);
    QCOMPARE(panel.panel->listModel()->rowCount(), 300);
    qint64 reads = panel.panel->taskReads();
    // Gives the reads since the last call and makes the present count the new baseline. With a
    // baseline of 300 and a counter at 301 it returns 1, and the next call counts from 301.
    const auto readsSince = [&] { return panel.panel->taskReads() - std::exchange(reads, panel.panel->taskReads()); };
    // Builds the expected rows from the panel's two task lists instead of its model, in the format
    // of rows(), with the header present just when something is completed. It runs after
    // readsSince() in each step, and the next count is still 1, so asking for these lists must not
    // add to the counter.
    const auto listedAsFromScratch = [&] {
        QStringList expected = titlesOf(panel.panel->incompleteTasks());
        const QList<TolvuTask *> completed = panel.panel->completedTasks();
        if (!completed.isEmpty())
            expected << u"[Completed %1]"_s.arg(completed.size()) << titlesOf(completed);
        return expected;
    };

    // A tick.
    TolvuTask *ticked = panel.panel->listModel()->taskAt(150);
    panel.panel->toggleTask(ticked);
    panel.settle();
    QCOMPARE(readsSince(), 1);
    QCOMPARE(panel.rows().constLast(), ticked->title());
    QCOMPARE(panel.rows(), listedAsFromScratch());

    // A drop onto the grid: the schedule reaches the list through the planner's copies.
    TolvuTask *dropped = panel.panel->listModel()->taskAt(20);
    // The state holds a list of its own, so the new schedule is appended to a copy and set back.
    // One read is expected even though the whole list is handed over: the panel has to find the
    // one task whose schedules differ.
    QList<TaskSchedule *> schedules = panel.state.schedules();
    schedules.append(fixture.schedule(dropped, local(2026, 3, 16, 9, 0)));
    panel.state.setSchedules(schedules);
    panel.settle();
    QCOMPARE(readsSince(), 1);
    // The default Unscheduled filter is still in force, so a task that gains a schedule drops out
    // of the list.
    QVERIFY(!panel.rows().contains(dropped->title()));
    QCOMPARE(panel.rows(), listedAsFromScratch());

    // A title written elsewhere.
    TolvuTask *renamed = panel.panel->listModel()->taskAt(7);
    renamed->setTitle(u"Renamed"_s);
    // Nothing is called on the panel or the state here; the save is what has to bring the new
    // title to the list.
    QVERIFY(fixture.context.save());
    panel.settle();
    QCOMPARE(readsSince(), 1);
    QCOMPARE(panel.rows().at(7), u"Renamed"_s);
    QCOMPARE(panel.rows(), listedAsFromScratch());

    // A filter reads every task again.
    panel.panel->setFilter(TaskListFilter::all);
    panel.settle();
    // All 300 are read, including the ticked and the scheduled task, because a new filter can
    // change the answer for any of them.
    QCOMPARE(readsSince(), 300);
    QCOMPARE(panel.rows(), listedAsFromScratch());
}

// Crosses twelve changes with three filters into 36 rows, named like "tick, unscheduled". The same
// change can add a row under one filter, remove it under another and touch nothing under the
// third.
void PlannerTaskListPanelTest::changes_rowsEqualReadingAgain_data()
{
    QTest::addColumn<TaskListFilter>("filter");
    QTest::addColumn<QString>("change");
    const QStringList changes{u"tick"_s,           u"untick"_s,          u"rename"_s,
                              u"delete"_s,         u"schedule added"_s,  u"schedule moved to another task"_s,
                              u"schedules removed"_s, u"filter"_s,       u"search"_s,
                              u"search narrowed"_s, u"search widened"_s, u"completed date"_s};
    const QList<std::pair<const char *, TaskListFilter>> filters{{"unscheduled", TaskListFilter::unscheduled},
                                                                 {"all", TaskListFilter::all},
                                                                 {"scheduled", TaskListFilter::scheduled}};
    for (const QString &change : changes) {
        for (const auto &[name, filter] : filters)
            QTest::addRow("%s, %s", qPrintable(change), name) << filter << change;
    }
}

// Makes one change and checks that the rows updated in place equal the list built from the panel's
// task lists. The fixed task numbers used below are chosen for their state: divisible by 5 means
// checked, by 6 scheduled, by 4 titled "Plan".
void PlannerTaskListPanelTest::changes_rowsEqualReadingAgain()
{
    QFETCH(TaskListFilter, filter);
    QFETCH(QString, change);
    plannertest::PlannerFixture fixture;
    QList<TolvuTask *> made;
    for (int i = 0; i < 120; ++i) {
        const bool checked = i % 5 == 0;
        // Checked today, or (every third one) a week ago.
        const std::optional<QDateTime> completedAt =
            checked ? std::optional(fixture.clock.now().addSecs(i % 3 == 0 ? -8 * 86400 : -60 * i)) : std::nullopt;
        // The strides overlap on purpose for the test: task 60 is a checked, old and scheduled
        // "Plan", while task 7 is an open, unscheduled "Task".
        made.append(fixture.task((i % 4 == 0 ? u"Plan %1"_s : u"Task %1"_s).arg(i), checked, completedAt, i));
    }
    // Twenty tasks get one block each, spread over 16 to 20 March: task 6 lands on the 17th, since
    // 6 % 5 = 1.
    for (int i = 0; i < 120; i += 6)
        fixture.schedule(made.at(i), local(2026, 3, 16 + i % 5, 9, 0));
    fixture.saveAndRefresh();
    Panel panel(fixture);
    panel.panel->setFilter(filter);
    panel.settle();
    const auto listedAsFromScratch = [&] {
        QStringList expected = titlesOf(panel.panel->incompleteTasks());
        const QList<TolvuTask *> completed = panel.panel->completedTasks();
        if (!completed.isEmpty())
            expected << u"[Completed %1]"_s.arg(completed.size()) << titlesOf(completed);
        return expected;
    };
    // The rows have to agree before the change too, so that a mismatch at the end can be put down
    // to the change.
    QCOMPARE(panel.rows(), listedAsFromScratch());

    if (change == u"tick") {
        // Task 7 is open and task 25, used for the untick, is checked. Neither has a schedule, so
        // under Scheduled both changes concern tasks that are not listed.
        panel.panel->toggleTask(made.at(7));
    } else if (change == u"untick") {
        panel.panel->toggleTask(made.at(25));
    } else if (change == u"rename") {
        // Two titles go into one save, so the panel has to take in two changed tasks from a single
        // notification.
        made.at(9)->setTitle(u"Plan renamed"_s);
        made.at(8)->setTitle(u"Renamed"_s);
        QVERIFY(fixture.context.save());
    } else if (change == u"delete") {
        // Task 6 is open and scheduled, so deleting it takes a block away along with the task.
        panel.panel->deleteTask(made.at(6));
    } else if (change == u"schedule added") {
        QList<TaskSchedule *> schedules = panel.state.schedules();
        // Task 9 is open and has no block yet, so it leaves Unscheduled, enters Scheduled and
        // stays put under All.
        schedules.append(fixture.schedule(made.at(9), local(2026, 3, 18, 9, 0)));
        panel.state.setSchedules(schedules);
    } else if (change == u"schedule moved to another task") {
        // Task 18 has a single block and task 19 has none. Handing the block over changes the
        // standing of both tasks although just the schedule row is written, so the panel has to
        // look at the old owner as well as the new one.
        const QList<TaskSchedule *> schedules = planner::schedulesOfTask(panel.state.schedules(), made.at(18)->id());
        QCOMPARE(schedules.size(), 1);
        schedules.constFirst()->setTaskId(made.at(19)->id());
        QVERIFY(fixture.context.save());
    } else if (change == u"schedules removed") {
        panel.panel->removeAllFromCalendar(made.at(12));
    } else if (change == u"filter") {
        // Picks a filter that differs from the current one in each case: All goes to Scheduled,
        // and the other two go to All.
        panel.panel->setFilter(filter == TaskListFilter::all ? TaskListFilter::scheduled : TaskListFilter::all);
    } else if (change == u"search") {
        panel.state.setSearchText(u"plan"_s);
    } else if (change == u"search narrowed" || change == u"search widened") {
        // Both cases start from rows already narrowed by "plan" and check them, then lengthen or
        // shorten the text. An update that starts from the previous result must also hold when the
        // new text is the shorter one.
        panel.state.setSearchText(u"plan"_s);
        panel.settle();
        QCOMPARE(panel.rows(), listedAsFromScratch());
        panel.state.setSearchText(change == u"search narrowed" ? u"plan 1"_s : u"pla"_s);
    } else if (change == u"completed date") {
        // Thirty days take in the tasks completed eight days back, which Today leaves out.
        panel.panel->setCompletedDateFilter(PlannerCompletedDateFilter::last30Days);
    } else {
        // Catches a name added to the data table without a branch here, which would otherwise pass
        // without testing anything.
        QFAIL("unknown change");
    }
    panel.settle();
    QCOMPARE(panel.rows(), listedAsFromScratch());
}

void PlannerTaskListPanelTest::tap_onTheText_reportsTheTask()
{
    plannertest::PlannerFixture fixture;
    TolvuTask *task = fixture.task(u"Open me"_s);
    fixture.saveAndRefresh();
    Panel panel(fixture);
    QSignalSpy tapped(panel.panel.get(), &TaskListPanel::taskTapped);
    const tasks::TaskCardColors colors = tasks::TaskCardColors::of(&fixture.theme, panel.panel->palette());
    const tasks::TaskCardContent content =
        tasks::TaskCardContent::of(*task, panel.state.statuses(), &fixture.documents, fixture.clock.now());
    // The text area is painted like the checkbox, so it is located with the same content and
    // colors. A click there has to report the task through taskTapped and, as the last check
    // shows, leave it unticked.
    const QRect text = tasks::TaskCardPainter::textRect(content, panel.panel->cardRect(task), colors);
    QTest::mouseClick(panel.panel->listView()->viewport(), Qt::LeftButton, {}, text.center());
    QCOMPARE(tapped.count(), 1);
    QCOMPARE(tapped.constFirst().constFirst().value<TolvuTask *>(), task);
    QVERIFY(!task->checked());
}

void PlannerTaskListPanelTest::contextMenu_entries_data()
{
    QTest::addColumn<bool>("scheduled");
    QTest::addColumn<QStringList>("entries");
    QTest::newRow("unscheduled") << false << QStringList{u"Set Duration"_s, u"-"_s, u"Delete"_s};
    QTest::newRow("scheduled")
        << true << QStringList{u"Remove All from Calendar"_s, u"Set Duration"_s, u"-"_s, u"Delete"_s};
}

void PlannerTaskListPanelTest::contextMenu_entries()
{
    QFETCH(bool, scheduled);
    QFETCH(QStringList, entries);
    plannertest::PlannerFixture fixture;
    TolvuTask *task = fixture.task(u"t"_s);
    if (scheduled)
        fixture.schedule(task, local(2026, 3, 16, 9, 0));
    fixture.saveAndRefresh();
    Panel panel(fixture);
    // The menu is asked for by task and not through a click, because under the default Unscheduled
    // filter the scheduled task has no card to click on.
    std::unique_ptr<QMenu> menu(panel.panel->makeContextMenu(task));
    QCOMPARE(actionTexts(menu.get()), entries);
    const QAction *duration = actionNamed(menu.get(), u"Set Duration"_s);
    // actionTexts() lists a single level, so the presence of the submenu and its five entries are
    // checked separately.
    QVERIFY(duration && duration->menu());
    QCOMPARE(actionTexts(duration->menu()),
             (QStringList{u"30 minutes"_s, u"1 hour"_s, u"1.5 hours"_s, u"2 hours"_s, u"3 hours"_s}));
}

// Each row lists the calls expected in order. The work goes schedule by schedule: registry, then
// calendar, then the next schedule. Just the first schedule has an event id, so the second causes
// no calendar call even when connected. "stored 0" means the schedule had already left the store
// when the registry was told.
void PlannerTaskListPanelTest::removeAllFromCalendar_storeThenRegistryThenCalendar_data()
{
    QTest::addColumn<bool>("registryPresent");
    QTest::addColumn<bool>("calendarConnected");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("registry and connected calendar")
        << true << true
        << QStringList{u"registry first, stored 0"_s, u"calendar event-first"_s, u"registry second, stored 0"_s};
    QTest::newRow("calendar not connected")
        << true << false << QStringList{u"registry first, stored 0"_s, u"registry second, stored 0"_s};
    QTest::newRow("no registry") << false << true << QStringList{u"calendar event-first"_s};
}

void PlannerTaskListPanelTest::removeAllFromCalendar_storeThenRegistryThenCalendar()
{
    QFETCH(bool, registryPresent);
    QFETCH(bool, calendarConnected);
    QFETCH(QStringList, expected);
    plannertest::PlannerFixture fixture;
    TolvuTask *task = fixture.task(u"t"_s, false, std::nullopt, 1);
    TolvuTask *other = fixture.task(u"other"_s, false, std::nullopt, 2);
    TaskSchedule *first = fixture.schedule(task, local(2026, 3, 16, 9, 0), 1800, u"event-first"_s);
    TaskSchedule *kept = fixture.schedule(other, local(2026, 3, 16, 11, 0));
    TaskSchedule *second = fixture.schedule(task, local(2026, 5, 1, 9, 0));
    fixture.saveAndRefresh();
    // A null registry must skip the registry calls and still let the calendar call through. Both
    // switches are set before the panel is made.
    fixture.coordinator.registry = registryPresent ? &fixture.registry : nullptr;
    fixture.calendar.setConnected(calendarConnected);
    // Ids differ from run to run, so they are turned into fixed names that the expected log can
    // contain.
    const QHash<QUuid, QString> names{{first->id(), u"first"_s}, {second->id(), u"second"_s}};

    // Each call notes whether the store still holds the schedule it names.
    QStringList log;
    // The callback runs inside the registry call, so its query sees the store as it is at that
    // moment; checking after the action would not show the order. Calls with other names are
    // ignored.
    fixture.registry.onCall = [&](const testsupport::Call &call) {
        if (call.name != u"deleteTaskSchedule"_s)
            return;
        const QUuid id = call.arguments.value(0).toUuid();
        log.append(u"registry %1, stored %2"_s.arg(names.value(id)).arg(fixture.context.withId<TaskSchedule>(id).size()));
    };
    fixture.calendar.onCall = [&](const testsupport::Call &call) {
        if (call.name == u"deleteEvent"_s)
            log.append(u"calendar "_s + call.arguments.value(0).toString());
    };
    Panel panel(fixture);
    panel.panel->setFilter(TaskListFilter::all);
    std::unique_ptr<QMenu> menu(panel.panel->makeContextMenu(task));
    actionNamed(menu.get(), u"Remove All from Calendar"_s)->trigger();

    QCOMPARE(log, expected);
    // Read without settle(): the state must have dropped both blocks of the task by the time the
    // action returns. The other task's block stays, in the state and in the store.
    QCOMPARE(panel.state.schedules(), QList<TaskSchedule *>{kept});
    QCOMPARE(fixture.context.all<TaskSchedule>().size(), 1);
    QCOMPARE(panel.state.tasks().size(), 2);
    // Clearing the calendar takes away the blocks and leaves the task itself in place, now counted
    // as unscheduled.
    QVERIFY(!task->isDeleted());
    QVERIFY(!panel.panel->scheduledTaskIds().contains(task->id()));
}

void PlannerTaskListPanelTest::removeAllFromCalendar_underScheduled_leavesTheList()
{
    plannertest::PlannerFixture fixture;
    TolvuTask *task = fixture.task(u"t"_s);
    fixture.schedule(task, local(2026, 3, 16, 9, 0));
    fixture.saveAndRefresh();
    Panel panel(fixture);
    // Scheduled is the filter under which the loss of the last block removes the row. The final
    // switch to Unscheduled shows that the task has moved between the filters and is not lost.
    panel.panel->setFilter(TaskListFilter::scheduled);
    QCOMPARE(panel.rows(), QStringList{u"t"_s});
    panel.panel->removeAllFromCalendar(task);
    panel.settle();
    QVERIFY(panel.panel->showsEmptyState());
    panel.panel->setFilter(TaskListFilter::unscheduled);
    QCOMPARE(panel.rows(), QStringList{u"t"_s});
}

void PlannerTaskListPanelTest::setDuration_changesTheTaskOnly()
{
    plannertest::PlannerFixture fixture;
    TolvuTask *task = fixture.task(u"t"_s);
    TaskSchedule *schedule = fixture.schedule(task, local(2026, 3, 16, 9, 0), 1800);
    fixture.saveAndRefresh();
    Panel panel(fixture);
    // Moves the clock on, so that updatedAt() can equal the present time just by being written by
    // the action and not from when the task was made.
    fixture.clock.advance(60000);
    const qint64 refreshes = fixture.tasks.refreshId();
    std::unique_ptr<QMenu> menu(panel.panel->makeContextMenu(task));
    actionNamed(menu.get(), u"1.5 hours"_s)->trigger();
    // 1.5 hours are 5400 seconds. The block keeps its 1800, because the entry sets the task's own
    // duration and leaves blocks already on the calendar alone.
    QCOMPARE(task->duration(), std::optional(5400.0));
    QCOMPARE(task->updatedAt(), fixture.clock.now());
    QCOMPARE(schedule->duration(), 1800.0);
    QVERIFY(!fixture.context.hasChanges());
    // The change is saved and the store refreshed exactly once, which differs from a tick.
    QCOMPARE(fixture.tasks.refreshId(), refreshes + 1);
    // Both names are asked for, so a stray updateTaskSchedule would show up in the result. The
    // calendar line below does the same for events.
    QCOMPARE(fixture.registry.names({u"updateTask"_s, u"updateTaskSchedule"_s}), QStringList{u"updateTask"_s});
    QCOMPARE(fixture.calendar.names({u"updateEvent"_s, u"deleteEvent"_s}), QStringList());
}

void PlannerTaskListPanelTest::deleteTask_removesCardBlocksAndEvents()
{
    plannertest::PlannerFixture fixture;
    TolvuTask *task = fixture.task(u"gone"_s, false, std::nullopt, 1);
    TolvuTask *other = fixture.task(u"stays"_s, false, std::nullopt, 2);
    TaskSchedule *linked = fixture.schedule(task, local(2026, 3, 16, 9, 0), 1800, u"event-7"_s);
    TaskSchedule *plain = fixture.schedule(task, local(2026, 3, 17, 9, 0));
    // Copied now, because the schedules are removed by the action and their objects must not be
    // read afterwards.
    const QUuid linkedId = linked->id();
    const QUuid plainId = plain->id();
    fixture.saveAndRefresh();
    fixture.calendar.setConnected(true);
    Panel panel(fixture);
    panel.panel->setFilter(TaskListFilter::all);
    QStringList order;
    fixture.registry.onCall = [&](const testsupport::Call &call) {
        if (call.name == u"deleteTaskSchedule"_s)
            order.append(call.arguments.value(0).toUuid() == linkedId ? u"registry linked"_s : u"registry plain"_s);
        else if (call.name == u"updateTask"_s)
            order.append(u"registry task deleted %1"_s.arg(call.objectAs<TolvuTask>()->isDeleted()));
    };
    fixture.calendar.onCall = [&](const testsupport::Call &call) {
        if (call.name == u"deleteEvent"_s)
            order.append(u"calendar "_s + call.arguments.value(0).toString());
    };
    std::unique_ptr<QMenu> menu(panel.panel->makeContextMenu(task));
    actionNamed(menu.get(), u"Delete"_s)->trigger();

    // The card and the blocks go from the host's copies at once.
    QCOMPARE(panel.state.tasks(), QList<TolvuTask *>{other});
    QVERIFY(panel.state.schedules().isEmpty());
    // The blocks go first, each with its registry call and then its event if it has one, and the
    // task itself comes last. The second block has no event id, hence no calendar call for it.
    QCOMPARE(order, (QStringList{u"registry linked"_s, u"calendar event-7"_s, u"registry plain"_s,
                                 u"registry task deleted 1"_s}));
    QVERIFY(fixture.context.withId<TaskSchedule>(linkedId).isEmpty());
    QVERIFY(fixture.context.withId<TaskSchedule>(plainId).isEmpty());
    // The schedules are gone from the store, while the task is merely marked deleted, so its
    // pointer can still be read here.
    QVERIFY(task->isDeleted());
    QVERIFY(!fixture.context.hasChanges());
    panel.settle();
    QCOMPARE(panel.rows(), QStringList{u"stays"_s});
}

// Each row names the action, the length and curve its motions must have, and the rows that remain.
// In the reduced rows the length and curve are not compared, because the test returns once it has
// seen that no motion started.
void PlannerTaskListPanelTest::actions_animateTheRows_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<bool>("reduced");
    QTest::addColumn<int>("durationMs");
    QTest::addColumn<int>("curve");
    QTest::addColumn<QStringList>("after");
    const int easeInOut = int(theme::ui::AnimationCurve::Kind::easeInOut);
    QTest::newRow("tick: the card moves to the completed section over 0.2 s")
        << u"tick"_s << false << 200 << easeInOut << QStringList{u"second"_s, u"[Completed 1]"_s, u"first"_s};
    QTest::newRow("filter segment: the rows change over 0.15 s")
        << u"filter"_s << false << 150 << easeInOut << QStringList{u"first"_s, u"second"_s, u"planned"_s};
    QTest::newRow("remove from calendar under Scheduled: the row leaves with the default motion")
        << u"unschedule"_s << false << 350 << easeInOut << QStringList{u"second"_s};
    QTest::newRow("delete: the row leaves with the default motion")
        << u"delete"_s << false << 350 << easeInOut << QStringList{u"second"_s};
    QTest::newRow("reduced motion: tick at once")
        << u"tick"_s << true << 0 << easeInOut << QStringList{u"second"_s, u"[Completed 1]"_s, u"first"_s};
    QTest::newRow("reduced motion: filter at once")
        << u"filter"_s << true << 0 << easeInOut << QStringList{u"first"_s, u"second"_s, u"planned"_s};
    QTest::newRow("reduced motion: delete at once") << u"delete"_s << true << 0 << easeInOut << QStringList{u"second"_s};
}

// Starts one action, then sets the animations' time by hand to the middle and to the end, so the
// checks do not depend on how fast the machine runs.
void PlannerTaskListPanelTest::actions_animateTheRows()
{
    QFETCH(QString, action);
    QFETCH(bool, reduced);
    QFETCH(int, durationMs);
    QFETCH(int, curve);
    QFETCH(QStringList, after);
    // In force before the panel is built and for the whole test, so that setup and action run
    // under the same setting.
    const theme::ui::ReducedMotionOverride reducedMotion(reduced);
    plannertest::PlannerFixture fixture;
    TolvuTask *first = fixture.task(u"first"_s, false, std::nullopt, 1);
    TolvuTask *second = fixture.task(u"second"_s, false, std::nullopt, 2);
    TolvuTask *planned = fixture.task(u"planned"_s, false, std::nullopt, 3);
    fixture.schedule(planned, local(2026, 3, 16, 9, 0));
    // Gives the Scheduled list a second row, so that one remains when "planned" is taken off the
    // calendar.
    if (action == u"unschedule")
        fixture.schedule(second, local(2026, 3, 17, 9, 0));
    fixture.saveAndRefresh();
    Panel panel(fixture);
    QVERIFY(QTest::qWaitForWindowExposed(panel.panel.get()));
    tasks::ListMotion *motion = panel.panel->motion();
    if (action == u"unschedule") {
        {
            // Changing the filter would itself start motions. Reducing motion for this scope lets
            // the switch finish at once, and the scope ends before the action so that the action
            // can animate.
            const theme::ui::ReducedMotionOverride atOnce(true);
            panel.panel->setFilter(TaskListFilter::scheduled);
        }
        QCOMPARE(panel.rows(), (QStringList{u"second"_s, u"planned"_s}));
    } else {
        QCOMPARE(panel.rows(), (QStringList{u"first"_s, u"second"_s}));
    }

    // Created after the setup, so that it records just the motions the action starts.
    const theme::ui::MotionProbe probe;
    if (action == u"tick") {
        panel.panel->toggleTask(first);
        QVERIFY(first->checked());
    } else if (action == u"filter") {
        panel.panel->setFilter(TaskListFilter::all);
        QCOMPARE(panel.panel->filter(), TaskListFilter::all);
    } else if (action == u"unschedule") {
        panel.panel->removeAllFromCalendar(planned);
        QCOMPARE(panel.state.schedules().size(), 1);
    } else if (action == u"delete") {
        panel.panel->deleteTask(first);
        QVERIFY(first->isDeleted());
    }
    panel.settle();
    QCOMPARE(panel.rows(), after);
    if (reduced) {
        QVERIFY(probe.started().isEmpty());
        QVERIFY(!motion->isRunning());
        // With no motion the new segment has to be filled completely at once, without stopping at
        // an in-between value.
        QCOMPARE(panel.panel->segmentFill(panel.panel->filter()), 1.0);
        return;
    }
    // The probe finds the row motion by name, and the next check ties it to this panel's own
    // ListMotion.
    theme::ui::Motion *rows = probe.last(u"plannerTaskRows"_s);
    QVERIFY(rows);
    QCOMPARE(rows, motion->motion());
    // Covers each motion started and not just the rows, so parts that move together, such as rows
    // and segments, cannot drift apart in length or curve.
    for (const theme::ui::MotionProbe::Started &started : probe.started()) {
        QCOMPARE(started.durationMs, durationMs);
        QCOMPARE(int(started.curve.kind), curve);
    }
    // Stops each motion halfway, for example at 100 of 200 ms. The ease-in-out curve is symmetric,
    // so its value there is one half, which is what the opacity of 0.5 below relies on.
    for (const auto &started : probe.started())
        started.motion->animation()->setCurrentTime(durationMs / 2);
    QVERIFY(motion->isRunning());
    // An offset is the distance from the row's new place. "first" now belongs below "second" and
    // the header, so it starts above its place with a negative y, while "second" moves up one row
    // and starts below with a positive y.
    if (action == u"tick") {
        const double symbol = motion->symbolProgress(tasks::ListMotion::keyOf(first));
        QVERIFY(symbol > 0 && symbol < 1);
        QVERIFY(motion->lookOf(tasks::ListMotion::keyOf(first)).offset.y() < 0); // from above, down to its section
        QVERIFY(motion->lookOf(tasks::ListMotion::keyOf(second)).offset.y() > 0);
    } else if (action == u"filter") {
        QCOMPARE(probe.names(), (QStringList{u"plannerFilterSegment"_s, u"plannerTaskRows"_s}));
        // The old and the new segment cross-fade: what one gains the other loses, so the two fills
        // add up to 1 at any moment. "planned" is new to the list and is half faded in.
        const double fill = panel.panel->segmentFill(TaskListFilter::all);
        QVERIFY(fill > 0 && fill < 1);
        QCOMPARE(fill + panel.panel->segmentFill(TaskListFilter::unscheduled), 1.0);
        QCOMPARE(motion->lookOf(tasks::ListMotion::keyOf(planned)).opacity, 0.5);
    } else if (action == u"delete") {
        // The removed row has left the model but is still counted as leaving while it fades, and
        // the row below it is on its way up.
        QCOMPARE(motion->leavingCount(), 1);
        QVERIFY(motion->lookOf(tasks::ListMotion::keyOf(second)).offset.y() > 0);
    } else if (action == u"unschedule") {
        QCOMPARE(motion->leavingCount(), 1);
        // "planned" stood below "second", so its removal leaves "second" in place with no offset.
        QCOMPARE(motion->lookOf(tasks::ListMotion::keyOf(second)).offset, QPointF());
    }
    // At full time the motions have to finish by themselves: no row is left leaving, and the
    // symbol and the segments are at their final values. The fill of All ends at 1 just for the
    // filter action, the one that selects it.
    for (const auto &started : probe.started())
        started.motion->animation()->setCurrentTime(durationMs);
    QVERIFY(!motion->isRunning());
    QCOMPARE(motion->leavingCount(), 0);
    QCOMPARE(motion->symbolProgress(tasks::ListMotion::keyOf(first)), 1.0);
    QCOMPARE(panel.panel->segmentFill(panel.panel->filter()), 1.0);
    QCOMPARE(panel.panel->segmentFill(TaskListFilter::all), action == u"filter" ? 1.0 : 0.0);
}

void PlannerTaskListPanelTest::drag_setsTheDraggedTaskAndCarriesItsId()
{
    plannertest::PlannerFixture fixture;
    TolvuTask *first = fixture.task(u"first"_s);
    TolvuTask *second = fixture.task(u"second"_s);
    fixture.saveAndRefresh();
    Panel panel(fixture);
    QCOMPARE(panel.state.draggingTask(), nullptr);
    // makeDragData() does two things: it returns the payload, which the caller owns, and it
    // records the task in the state as the one being dragged.
    std::unique_ptr<QMimeData> data(panel.panel->makeDragData(first));
    QCOMPARE(panel.state.draggingTask(), first);
    const QJsonObject payload = QJsonDocument::fromJson(data->data(u"application/json"_s)).object();
    // The payload has the single key taskID. Its value is the id in upper case without braces, so
    // a reader that compares text has to expect that form.
    QCOMPARE(payload.keys(), QStringList{u"taskID"_s});
    QCOMPARE(payload.value(u"taskID"_s).toString(), first->id().toString(QUuid::WithoutBraces).toUpper());
    // Nothing resets it; the next drag replaces it.
    data.reset(panel.panel->makeDragData(second));
    QCOMPARE(panel.state.draggingTask(), second);
}

// The heights fit 16 points per quarter of an hour: 45 minutes give 3 x 16 = 48. Ten minutes would
// give less than 11 and are raised to 16, and a task without a duration gets 32, the height of
// half an hour. The width is the same in each case.
void PlannerTaskListPanelTest::dragImage_isTheSixteenPointPreview_data()
{
    QTest::addColumn<std::optional<double>>("duration");
    QTest::addColumn<QSize>("size");
    QTest::newRow("no duration") << std::optional<double>() << QSize(140, 32);
    QTest::newRow("ten minutes") << std::optional<double>(600) << QSize(140, 16);
    QTest::newRow("45 minutes") << std::optional<double>(2700) << QSize(140, 48);
}

void PlannerTaskListPanelTest::dragImage_isTheSixteenPointPreview()
{
    QFETCH(std::optional<double>, duration);
    QFETCH(QSize, size);
    plannertest::PlannerFixture fixture;
    TolvuTask *task = fixture.task(u"t"_s);
    task->setDuration(duration);
    fixture.saveAndRefresh();
    Panel panel(fixture);
    const QPixmap image = panel.panel->dragImage(task);
    // Compared in device-independent units, so the result is the same on a screen with a higher
    // pixel ratio, where the pixmap itself may hold more pixels.
    QCOMPARE((image.deviceIndependentSize().toSize()), size);
}

// Supplies main() with an application object, which widgets need. The moc output is included below
// because the class with Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(PlannerTaskListPanelTest)
#include "tst_plannertasklistpanel.moc"
