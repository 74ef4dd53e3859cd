// The tasks view on a store of its own: empty states, "New Task", view modes, options, the grouped
// list with its headers, toggles followed row by row, and two views over the same stores.
#include "../support/storefixture.h"

#include <tasks/kanbancolumn.h>
#include <tasks/listmotion.h>
#include <tasks/taskcardpainter.h>
#include <tasks/taskkanbanview.h>
#include <tasks/tasklistdelegate.h>
#include <tasks/tasklistmodel.h>
#include <tasks/tasklistview.h>
#include <tasks/tasksview.h>

#include <core/clock.h>
#include <core/uuid.h>
#include <lifecycle/taskreconciler.h>
#include <model/document.h>
#include <model/documentstore.h>
#include <model/statusdefinition.h>
#include <model/taskstore.h>
#include <model/tolvutask.h>
#include <theme/thememanager.h>
#include <theme/ui/motion.h>
#include <theme/ui/reducedmotion.h>

#include <QAbstractItemModelTester>
#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMimeData>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QVariantAnimation>
#include <QToolButton>
#include <ctime>
#include <memory>

using namespace Qt::StringLiterals;

using namespace tolvu;
using model::TolvuTask;
using tasks::CompletedDateFilter;
using tasks::TaskFilterOption;
using tasks::TaskListModel;
using tasks::TaskSortOption;
using tasks::TasksView;
using tasks::TaskViewMode;

namespace {

// Local wall-clock time in the test's time zone (Europe/Berlin).
QDateTime local(int y, int mo, int d, int h, int mi)
{
    // The time is read in the process's zone, so it means Berlin once initTestCase has set TZ.
    // Callers convert to UTC before storing, and a case near midnight changes its date: 00:00 on
    // 15 March here is 23:00 UTC on the 14th.
    return QDateTime(QDate(y, mo, d), QTime(h, mi), Qt::LocalTime);
}

// Sunday 2026-03-15 12:00 in Berlin.
QDateTime now()
{
    // Berlin is one hour ahead of UTC on this date, so the value returned is 11:00 UTC. The tests
    // count completion windows from this instant, and task() counts ages back from it.
    return local(2026, 3, 15, 12, 0).toUTC();
}

// A temporary store with the services a TasksView is built from, and a clock that stands still
// unless a test advances it. Views are handed pointers to these members, so a test declares its
// Fixture before its views, which are then destroyed first.
struct Fixture : testsupport::TemporaryStore
{
    // Declared ahead of scopedClock, which takes its address: members are built in declaration
    // order and destroyed in reverse.
    core::ManualClock clock{now()};
    core::ScopedClock scopedClock{&clock};
    model::DocumentStore documents;
    model::TaskStore tasks;
    lifecycle::TaskReconciler reconciler;
    // Takes the settings of the base class, which is complete before any member here is built.
    theme::ThemeManager theme{&settings};
    testsupport::FakeAuth auth;

    Fixture()
    {
        // Both stores and the reconciler get the same context before the first refresh. The
        // default statuses are ensured before it too, since the tests rely on "To Do" and "Done"
        // being there.
        documents.setModelContext(&context);
        tasks.setModelContext(&context);
        tasks.ensureDefaultStatuses();
        reconciler.setTaskStore(&tasks);
        reconciler.setModelContext(&context);
        documents.refresh();
        tasks.refresh();
    }

    // Gives a view with default options, already shown. Options set afterwards therefore change a
    // live view; a test that needs settings in place before the first build makes its TasksView
    // directly, as the stepwise test does.
    std::unique_ptr<TasksView> view()
    {
        auto view = std::make_unique<TasksView>(&tasks, &documents, &reconciler, &theme, &auth);
        // A fixed size keeps row positions, and the number of rows that fit, the same between
        // runs.
        view->resize(900, 700);
        // A hidden view follows nothing until shown.
        view->show();
        return view;
    }

    // Inserts the document into the context and stops there. Tests call saveAndRefresh()
    // afterwards so that the stores read it. The returned pointer is used later to rename or trash
    // the document.
    model::Document *document(const QString &title)
    {
        auto *document = new model::Document(title, QString(), std::nullopt, QString(), nullptr);
        context.insert(document);
        return document;
    }

    // Builds a task whose fields agree with one another: the status follows checked, and a
    // completion time is kept for a checked task alone. minutesAgo decides the place under the
    // newest-first sort, where a smaller number comes earlier. As with document(), the stores read
    // it at the next saveAndRefresh().
    TolvuTask *task(const QString &title, model::Document *document = nullptr, bool checked = false,
                    std::optional<QDateTime> completedAt = std::nullopt, int minutesAgo = 0)
    {
        TolvuTask::Values values;
        values.id = QUuid::createUuid();
        values.title = title;
        values.checked = checked;
        values.status = checked ? QStringLiteral("Done") : QStringLiteral("To Do");
        values.sourceDocumentId = document ? std::optional<QUuid>(document->id()) : std::nullopt;
        // An unchecked task gets no completion time even if the caller passed one, so no task here
        // is open and completed at once.
        values.completedAt = checked ? completedAt : std::nullopt;
        // With minutesAgo 5 this is 300 seconds before noon, 11:55 in Berlin. Tasks given the same
        // number share their creation time exactly.
        values.createdAt = now().addSecs(-60 * qint64(minutesAgo));
        values.updatedAt = values.createdAt;
        auto *task = new TolvuTask(values);
        context.insert(task);
        return task;
    }
    // A task whose document is known only by id: not among the store's documents.
    TolvuTask *orphanTask(const QString &title, const QUuid &documentId, int minutesAgo = 0)
    {
        // The task starts standalone and then gets the bare id, so no Document object for that id
        // is ever made here.
        TolvuTask *made = task(title, nullptr, false, std::nullopt, minutesAgo);
        made->setSourceDocumentId(documentId);
        return made;
    }

    // Writes what the test inserted or changed and makes both stores read again. Changes made
    // straight on a task or document can reach a view without this; several tests leave it out to
    // check just that.
    void saveAndRefresh()
    {
        // A failed save ends the whole run, because comparisons on a store that was not written
        // would say nothing about the view.
        const core::Status saved = context.save();
        if (!saved)
            qFatal("save: %s", qPrintable(saved.error()));
        documents.refresh();
        tasks.refresh();
    }
};

// What the list shows, one line per row: "# title (count)" for a header, "- title" for a task.
QStringList listRows(const TasksView &view)
{
    // Reads the model, not the painted list, so it also covers rows scrolled out of sight.
    QStringList rows;
    const TaskListModel *model = view.listModel();
    for (int r = 0; r < model->rowCount(); ++r) {
        const QModelIndex index = model->index(r);
        if (model->kindAt(r) == TaskListModel::RowKind::Header) {
            // This is the section's open tasks, not its visible rows. Zero prints no suffix, so a
            // section whose tasks are all done reads "# Quiet", while one with two open tasks
            // reads "# Alpha (2)".
            const int count = index.data(TaskListModel::OpenCountRole).toInt();
            rows << QString(QStringLiteral("# ") + index.data(TaskListModel::HeaderTitleRole).toString() +
                            (count > 0 ? QStringLiteral(" (%1)").arg(count) : QString()));
        } else {
            rows << QString(QStringLiteral("- ") + model->taskAt(r)->title());
        }
    }
    return rows;
}

// Runs what the view queued for this turn of the event loop.
void settle()
{
    // Posted events are delivered first, then processEvents runs what they queued along with other
    // pending events. That is a short round and not a wait: a build spread over many turns needs a
    // loop, as in the stepwise test.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

// Finds a choice by its visible text and gives null when there is none, which the caller checks
// before triggering it.
QAction *menuAction(QMenu *menu, const QString &text)
{
    // Section titles such as "Filter" are separators that carry text, so separators are passed
    // over: triggering one would choose nothing.
    for (QAction *action : menu->actions()) {
        if (action->text() == text && !action->isSeparator())
            return action;
    }
    return nullptr;
}

// The middle of the part of a row that a click hits: the checkbox, the text or a header's label.
QPoint pointIn(const QRect &rect)
{
    return rect.center();
}

} // namespace

// Qt Test runs the private slots in turn, with initTestCase ahead of the others, and a slot ending
// in _data supplies the rows for the slot it is named after. Tests that need a store build a
// Fixture of their own, so stored tasks do not carry over from one test or row to the next.
class TasksViewTest final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void emptyStore_showsNoTasks_data();
    void emptyStore_showsNoTasks();
    void newTask_createsStandaloneTaskAndSelectsIt_data();
    void newTask_createsStandaloneTaskAndSelectsIt();
    void hiddenTasks_showNoMatchingTasks_data();
    void hiddenTasks_showNoMatchingTasks();
    void showAllTasks_widensFilterAndCompletedWindow();
    void defaults_kanbanNewestAllToday();
    void viewMode_pickerSwitchesContent();
    void viewSwitch_showsWhatAFreshBuildShows_data();
    void viewSwitch_showsWhatAFreshBuildShows();
    void stepwiseBuild_showsWhatABuildAtOnceShows_data();
    void stepwiseBuild_showsWhatABuildAtOnceShows();
    void filterSteps_showWhatAFreshBuildShows_data();
    void filterSteps_showWhatAFreshBuildShows();
    void options_menuSectionsAndChoices();
    void options_choicesChangeTheList_data();
    void options_choicesChangeTheList();
    void list_groupsWithHeadersAndCounts();
    void list_unavailableDocumentHeader();
    void list_trashedDocumentHeaderSaysWhatItsCardsSay();
    void headerClick_selectsItsDocumentOnly();
    void documentRenamed_movesItsSection();
    void rowClick_selectsTask();
    void rowDrag_carriesOnlyTheTaskId();
    void toggleUnderIncompleteOnly_rowLeavesWithoutRebuild();
    void listToggle_animatesRows_data();
    void listToggle_animatesRows();
    void documentFilter_keepsOptions();
    void toggleInOneView_showsInTheOther();
    void ticks_findTheirTasksWithoutIndexes_data();
    void ticks_findTheirTasksWithoutIndexes();
    void listModel_passesModelTester();
    void list_measuresOnlyRowsInView();
    void rowOffsets_rowsComeAndGoByBlock_data();
    void rowOffsets_rowsComeAndGoByBlock();
};

// Fixes the zone and the locale for the whole process before a test makes a date or a view, so day
// boundaries and texts do not depend on the machine.
void TasksViewTest::initTestCase()
{
    qputenv("TZ", "Europe/Berlin");
    // Makes the C library read TZ again; setting the variable alone may leave a zone that was
    // already loaded in use.
    tzset();
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    // Confirms that the zone took effect. Summer time begins on 29 March 2026, so the 15th is
    // still one hour, or 3600 seconds, ahead; a process left on UTC would give 0 and fail here,
    // not in some later date test.
    QCOMPARE(local(2026, 3, 15, 12, 0).offsetFromUtc(), 3600);
}

// The rows vary mode, filter and document filter because an empty store must look the same under
// all of them.
void TasksViewTest::emptyStore_showsNoTasks_data()
{
    QTest::addColumn<TaskViewMode>("mode");
    QTest::addColumn<TaskFilterOption>("filter");
    // Cells must have exactly the column's type, which is why the rows below spell out
    // std::optional<QUuid> even for an empty value.
    QTest::addColumn<std::optional<QUuid>>("documentFilter");
    QTest::newRow("kanban, all") << TaskViewMode::kanban << TaskFilterOption::all << std::optional<QUuid>();
    QTest::newRow("list, all") << TaskViewMode::list << TaskFilterOption::all << std::optional<QUuid>();
    QTest::newRow("list, completed only") << TaskViewMode::list << TaskFilterOption::completed
                                          << std::optional<QUuid>();
    QTest::newRow("kanban, standalone filter")
        << TaskViewMode::kanban << TaskFilterOption::incomplete << std::optional<QUuid>(tasks::standaloneFilterId());
}

// An empty store takes precedence over the options: the view says there are no tasks at all, not
// that none match, even with the completed or the standalone filter set.
void TasksViewTest::emptyStore_showsNoTasks()
{
    QFETCH(TaskViewMode, mode);
    QFETCH(TaskFilterOption, filter);
    QFETCH(std::optional<QUuid>, documentFilter);
    Fixture f;
    auto view = f.view();
    view->setViewMode(mode);
    view->setFilterOption(filter);
    view->setFilterDocumentId(documentFilter);
    // Checked without settle(), so the content has to be right as soon as the setters return.
    QCOMPARE(view->content(), TasksView::Content::NoTasks);
    QCOMPARE(view->noTasksView()->title(), QStringLiteral("No Tasks"));
    QCOMPARE(view->noTasksView()->description(),
             QStringLiteral("Tasks from your documents will appear here.\nYou can also create standalone tasks."));
    QCOMPARE(view->noTasksView()->button()->text(), QStringLiteral("New Task"));
}

// Crosses the two places that offer the button with a user signed in or not; the four rows expect
// the same task apart from its owner.
void TasksViewTest::newTask_createsStandaloneTaskAndSelectsIt_data()
{
    QTest::addColumn<std::optional<QString>>("user");
    QTest::addColumn<bool>("fromEmptyState");
    QTest::newRow("signed out, toolbar") << std::optional<QString>() << false;
    QTest::newRow("signed out, empty state") << std::optional<QString>() << true;
    QTest::newRow("signed in, toolbar") << std::optional<QString>(QStringLiteral("user-1")) << false;
    QTest::newRow("signed in, empty state") << std::optional<QString>(QStringLiteral("user-1")) << true;
}

// Clicks one of the two buttons and follows the new task through store, selection and content. The
// task must be standalone and without a body, and its owner is the signed-in user, or empty when
// nobody is signed in.
void TasksViewTest::newTask_createsStandaloneTaskAndSelectsIt()
{
    QFETCH(std::optional<QString>, user);
    QFETCH(bool, fromEmptyState);
    Fixture f;
    // Set before the view exists, so the view finds this user from the start.
    f.auth.userId = user;
    auto view = f.view();
    QSignalSpy selected(view.get(), &TasksView::selectedTaskChanged);
    // The cast gives both branches of the conditional one type, since the two buttons are of
    // different classes.
    QAbstractButton *button = fromEmptyState ? view->noTasksView()->button()
                                             : static_cast<QAbstractButton *>(view->newTaskButton());
    QCOMPARE(view->newTaskButton()->toolTip(), QStringLiteral("New Task"));
    button->click();

    // The task must be in the store and selected when click() returns, with no event loop turn in
    // between.
    QCOMPARE(f.tasks.tasks().size(), 1);
    TolvuTask *task = f.tasks.tasks().constFirst();
    QCOMPARE(task->title(), QStringLiteral("New Task"));
    QCOMPARE(task->status(), QStringLiteral("To Do"));
    QVERIFY(!task->sourceDocumentId());
    QVERIFY(!task->body());
    QCOMPARE(task->ownerId(), user);
    QCOMPARE(view->selectedTask(), task);
    QCOMPARE(selected.size(), 1);
    // The change from the empty state to the board is checked after a turn of the event loop,
    // unlike the task and the selection above.
    settle();
    QCOMPARE(view->content(), TasksView::Content::Kanban);
}

// There are two ways to hide tasks that do exist: the completed window of the default options, and
// a document filter that matches none.
void TasksViewTest::hiddenTasks_showNoMatchingTasks_data()
{
    QTest::addColumn<bool>("filterToEmptyDocument");
    QTest::newRow("completed before today") << false;
    QTest::newRow("document without tasks") << true;
}

// The store holds at least one task in both rows, so the view must say that nothing matches, not
// that there are no tasks.
void TasksViewTest::hiddenTasks_showNoMatchingTasks()
{
    QFETCH(bool, filterToEmptyDocument);
    Fixture f;
    model::Document *empty = f.document(QStringLiteral("Empty"));
    // One minute before local midnight, so it falls just outside the default window of today.
    f.task(QStringLiteral("Done yesterday"), nullptr, true, local(2026, 3, 14, 23, 59).toUTC());
    // In the document row an open task is added that the default options would show. The document
    // filter is then what hides it, not the completed window.
    if (filterToEmptyDocument)
        f.task(QStringLiteral("Open"));
    f.saveAndRefresh();
    auto view = f.view();
    if (filterToEmptyDocument)
        view->setFilterDocumentId(empty->id());
    QCOMPARE(view->content(), TasksView::Content::NoMatchingTasks);
    QCOMPARE(view->noMatchingTasksView()->title(), QStringLiteral("No Matching Tasks"));
    QCOMPARE(view->noMatchingTasksView()->description(), QStringLiteral("No tasks match the current filter."));
    QCOMPARE(view->noMatchingTasksView()->button()->text(), QStringLiteral("Show All Tasks"));
}

// The button of the empty state must clear what hides tasks and leave what merely orders them.
void TasksViewTest::showAllTasks_widensFilterAndCompletedWindow()
{
    Fixture f;
    // Two options hide this task at once: the incomplete filter, and the window of today for a
    // task completed a week ago. Widening just one of them would leave the list empty.
    f.task(QStringLiteral("Done last week"), nullptr, true, local(2026, 3, 8, 9, 0).toUTC());
    f.saveAndRefresh();
    auto view = f.view();
    view->setViewMode(TaskViewMode::list);
    view->setFilterOption(TaskFilterOption::incomplete);
    view->setSortOption(TaskSortOption::alphabetical);
    QCOMPARE(view->content(), TasksView::Content::NoMatchingTasks);

    // The click widens both options without going through their setters here. The header in the
    // expected rows has no count because its one task is done.
    view->noMatchingTasksView()->button()->click();
    QCOMPARE(view->filterOption(), TaskFilterOption::all);
    QCOMPARE(view->completedDateFilter(), CompletedDateFilter::allTime);
    QCOMPARE(view->sortOption(), TaskSortOption::alphabetical);
    QCOMPARE(view->content(), TasksView::Content::List);
    QCOMPARE(listRows(*view), QStringList({u"# Standalone Tasks"_s, u"- Done last week"_s}));
}

// Pins down what a view shows before an option is touched, including which edge of the day counts
// as today.
void TasksViewTest::defaults_kanbanNewestAllToday()
{
    Fixture f;
    f.task(QStringLiteral("Open"), nullptr, false, std::nullopt, 2);
    // Completed at local midnight exactly, which is 23:00 UTC on the 14th. It must still count as
    // today: the day begins at midnight in Berlin and that instant belongs to it. The next task, a
    // minute earlier, must not appear.
    f.task(QStringLiteral("Done today"), nullptr, true, local(2026, 3, 15, 0, 0).toUTC(), 1);
    f.task(QStringLiteral("Done yesterday"), nullptr, true, local(2026, 3, 14, 23, 59).toUTC());
    f.saveAndRefresh();
    auto view = f.view();
    QCOMPARE(view->viewMode(), TaskViewMode::kanban);
    QCOMPARE(view->sortOption(), TaskSortOption::newest);
    QCOMPARE(view->filterOption(), TaskFilterOption::all);
    QCOMPARE(view->completedDateFilter(), CompletedDateFilter::today);
    QCOMPARE(view->content(), TasksView::Content::Kanban);
    QVERIFY(view->kanbanView());
    // Newest first by creation: one minute old before two minutes old. The completion times play
    // no part in the order.
    QCOMPARE(testsupport::titles(view->kanbanView()->tasks()), QStringList({u"Done today"_s, u"Open"_s}));
    QVERIFY(view->viewModeButton(TaskViewMode::kanban)->isChecked());
    QVERIFY(!view->viewModeButton(TaskViewMode::list)->isChecked());
}

// Switches to the list and back through the picker. The board is set aside, not destroyed, and
// comes back as the same object with its cards but without the drag it was left in.
void TasksViewTest::viewMode_pickerSwitchesContent()
{
    Fixture f;
    f.task(QStringLiteral("Open"));
    f.saveAndRefresh();
    auto view = f.view();
    QSignalSpy options(view.get(), &TasksView::optionsChanged);
    // Kept so that the board can be looked at while kanbanView() gives null, and compared by
    // address after the switch back.
    tasks::TaskKanbanView *board = view->kanbanView();
    QVERIFY(board);
    // A drag left over on the board is not there when it comes back.
    board->setDraggingTaskID(QUuid::createUuid());
    view->viewModeButton(TaskViewMode::list)->click();
    QCOMPARE(view->viewMode(), TaskViewMode::list);
    QCOMPARE(view->content(), TasksView::Content::List);
    QVERIFY(!view->kanbanView());
    // Set aside with its cards: it follows nothing meanwhile.
    QCOMPARE(testsupport::titles(board->tasks()), QStringList({u"Open"_s}));
    QCOMPARE(listRows(*view), QStringList({u"# Standalone Tasks (1)"_s, u"- Open"_s}));
    view->viewModeButton(TaskViewMode::kanban)->click();
    QCOMPARE(view->content(), TasksView::Content::Kanban);
    // The same board, its columns and cards kept.
    QCOMPARE(view->kanbanView(), board);
    QCOMPARE(testsupport::titles(board->tasks()), QStringList({u"Open"_s}));
    QCOMPARE(board->draggingTaskID(), std::nullopt);
    // The open task has the status "To Do", whose column comes first.
    QCOMPARE(board->columns().first()->count(), 1);
    // One signal for each of the two clicks; setting and clearing the leftover drag adds none.
    QCOMPARE(options.size(), 2);
    QCOMPARE(view->viewModeButton(TaskViewMode::list)->toolTip(), QStringLiteral("List"));
}

// Fifteen changes, each tried on the way to the board and on the way to the list, give 30 rows.
void TasksViewTest::viewSwitch_showsWhatAFreshBuildShows_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<TaskViewMode>("to");
    // The names are matched as text in the test's chain of branches. A name without a branch there
    // would run as "nothing" and pass quietly, so both places are changed together.
    for (const char *change : {"nothing", "toggle", "status", "newTask", "title", "titleUnderNewest", "body", "dueDate",
                               "sortOrder", "deleted", "documentTitle", "sort", "filter", "nextDay", "shownAgain"}) {
        QTest::addRow("%s, to the board", change) << QString::fromLatin1(change) << TaskViewMode::kanban;
        QTest::addRow("%s, to the list", change) << QString::fromLatin1(change) << TaskViewMode::list;
    }
}

// A switch between list and board takes what the view kept while nothing changed; after a change it
// shows what a view built afresh on the same stores shows.
void TasksViewTest::viewSwitch_showsWhatAFreshBuildShows()
{
    // The content named by "to" is built and set aside, the change is made while the other content
    // shows, and the switch back must not bring up anything outdated.
    QFETCH(QString, change);
    QFETCH(TaskViewMode, to);
    Fixture f;
    model::Document *first = f.document(QStringLiteral("First"));
    model::Document *second = f.document(QStringLiteral("Second"));
    // By age the order is Loose, Done today, Alpha, Done yesterday, Beta. Done yesterday is stored
    // but lies outside the default window, so the views hide it unless the window changes.
    f.task(QStringLiteral("Beta"), first, false, std::nullopt, 5);
    TolvuTask *alpha = f.task(QStringLiteral("Alpha"), first, false, std::nullopt, 3);
    // Completed at 11:00 on the 15th. The default window shows it today, and the "nextDay" change
    // makes it drop out.
    f.task(QStringLiteral("Done today"), second, true, now().addSecs(-3600), 2);
    f.task(QStringLiteral("Done yesterday"), second, true, now().addDays(-1), 4);
    f.task(QStringLiteral("Loose"), nullptr, false, std::nullopt, 1);
    f.saveAndRefresh();
    auto view = f.view();
    const TaskViewMode other = to == TaskViewMode::kanban ? TaskViewMode::list : TaskViewMode::kanban;
    // Both contents built once: what a switch may keep.
    view->setViewMode(to);
    // Ending on the other mode leaves the content under test built but out of sight when the
    // change comes.
    view->setViewMode(other);
    settle();

    if (change == u"toggle") {
        // This goes through the view, unlike the branches that write to the task and leave the
        // view to find out.
        view->toggleTask(alpha);
    } else if (change == u"status") {
        // Changes the task in memory, with neither save nor refresh, so the view has to follow the
        // task itself.
        alpha->setStatus(QStringLiteral("In Progress"));
    } else if (change == u"newTask") {
        f.task(QStringLiteral("Gamma"), second);
        f.saveAndRefresh();
    } else if (change == u"title") {
        // The order must depend on titles before the rename. Alpha then goes from the first place
        // to the last as Zulu, and an order kept from before would show.
        view->setSortOption(TaskSortOption::alphabetical);
        settle();
        alpha->setTitle(QStringLiteral("Zulu"));
    } else if (change == u"titleUnderNewest") {
        // Drawn anew only: what the view kept is taken on the switch.
        alpha->setTitle(QStringLiteral("Zulu"));
    } else if (change == u"body") {
        alpha->setBody(QStringLiteral("More to say"));
    } else if (change == u"dueDate") {
        // Under this sort a due date can move the task; it is the only one here that has one.
        view->setSortOption(TaskSortOption::dueDate);
        settle();
        alpha->setDueDate(now().addDays(1));
    } else if (change == u"sortOrder") {
        alpha->setSortOrder(-1);
        f.saveAndRefresh();
    } else if (change == u"deleted") {
        alpha->setIsDeleted(true);
        f.saveAndRefresh();
    } else if (change == u"documentTitle") {
        // The title moves the section of this document from before Second to after it.
        first->setTitle(QStringLiteral("Zzz"));
        f.saveAndRefresh();
    } else if (change == u"sort") {
        view->setSortOption(TaskSortOption::alphabetical);
    } else if (change == u"filter") {
        view->setFilterOption(TaskFilterOption::incomplete);
    } else if (change == u"nextDay") {
        // Today is the default window already; setting it states what the clock change below
        // depends on.
        view->setCompletedDateFilter(CompletedDateFilter::today);
        settle();
        // 24 hours in milliseconds, which takes the clock to noon on 16 March. No task changes,
        // yet "Done today" now belongs to yesterday, so what the view kept for the 15th is out of
        // date.
        f.clock.advance(24 * 3600 * 1000);
    } else if (change == u"shownAgain") {
        // The task changes while the view is hidden and follows nothing; showing it again has to
        // catch up.
        view->hide();
        alpha->setChecked(true);
        settle();
        view->show();
    }
    settle();
    view->setViewMode(to);
    settle();

    // The reference view shares the stores and the options but has no earlier content to reuse. It
    // takes its options before it is shown, so its first build already uses them.
    TasksView fresh(&f.tasks, &f.documents, &f.reconciler, &f.theme, &f.auth);
    fresh.setSortOption(view->sortOption());
    fresh.setFilterOption(view->filterOption());
    fresh.setCompletedDateFilter(view->completedDateFilter());
    fresh.setViewMode(to);
    fresh.resize(900, 700);
    fresh.show();
    settle();
    QCOMPARE(view->content(), fresh.content());
    if (to == TaskViewMode::list) {
        QCOMPARE(listRows(*view), listRows(fresh));
    } else {
        QVERIFY(view->kanbanView() && fresh.kanbanView());
        // The numbers of columns are compared first, which keeps at(i) below within range for both
        // boards.
        QCOMPARE(view->kanbanView()->columns().size(), fresh.kanbanView()->columns().size());
        for (int i = 0; i < fresh.kanbanView()->columns().size(); ++i)
            QCOMPARE(testsupport::titles(view->kanbanView()->columns().at(i)->columnTasks()),
                     testsupport::titles(fresh.kanbanView()->columns().at(i)->columnTasks()));
    }
}

// Three groups of rows. The first leaves the slice at 0 and makes its change after one turn; the
// second uses slices of two tasks; the third also moves the moment of the change through the
// build.
void TasksViewTest::stepwiseBuild_showsWhatABuildAtOnceShows_data()
{
    QTest::addColumn<TaskViewMode>("mode");
    QTest::addColumn<QString>("during");
    QTest::addColumn<int>("slice");
    QTest::addColumn<int>("turnsBefore");
    for (const char *during : {"nothing", "toggle", "newTask", "filter", "viewMode", "hidden"}) {
        QTest::addRow("board, %s", during) << TaskViewMode::kanban << QString::fromLatin1(during) << 0 << 1;
        QTest::addRow("list, %s", during) << TaskViewMode::list << QString::fromLatin1(during) << 0 << 1;
    }
    // The filter, the sort, the sections and the counts take a slice of the tasks a turn: what the
    // slices give is what one pass gives, whichever slice a change comes between.
    for (const char *during : {"nothing", "toggle", "filter"}) {
        QTest::addRow("board by slices of 2, %s", during)
            << TaskViewMode::kanban << QString::fromLatin1(during) << 2 << 1;
        QTest::addRow("list by slices of 2, %s", during)
            << TaskViewMode::list << QString::fromLatin1(during) << 2 << 1;
    }
    // Six changes at seven moments in two modes give 84 rows. "documentTitleOnly" differs from
    // "documentTitle" in leaving the task store unrefreshed.
    for (const char *during : {"toggle", "newTask", "deleted", "documentTitle", "documentTitleOnly", "newDocumentTask"}) {
        // The turns lie close together at first and further apart later, so that the change comes
        // at different points along the build.
        for (int turns : {2, 3, 4, 6, 8, 11, 15}) {
            QTest::addRow("list by slices of 2, %s after %d turns", during, turns)
                << TaskViewMode::list << QString::fromLatin1(during) << 2 << turns;
            QTest::addRow("board by slices of 2, %s after %d turns", during, turns)
                << TaskViewMode::kanban << QString::fromLatin1(during) << 2 << turns;
        }
    }
}

// A store past the limit is built in steps, a turn of the event loop each: no empty state shows
// meanwhile, a change during the steps starts them over, and the end shows what a build at once shows.
void TasksViewTest::stepwiseBuild_showsWhatABuildAtOnceShows()
{
    // The view is made here and not by Fixture::view(), which shows it at once: the limits on
    // building must be set before the first show starts the build.
    QFETCH(TaskViewMode, mode);
    QFETCH(QString, during);
    QFETCH(int, slice);
    QFETCH(int, turnsBefore);
    Fixture f;
    model::Document *first = f.document(QStringLiteral("First"));
    model::Document *second = f.document(QStringLiteral("Second"));
    // Six tasks over two documents and the standalone section, so that slices of two need several
    // turns and cut across sections.
    TolvuTask *alpha = f.task(QStringLiteral("Alpha"), first, false, std::nullopt, 3);
    f.task(QStringLiteral("Beta"), first, false, std::nullopt, 5);
    f.task(QStringLiteral("Done today"), second, true, now().addSecs(-3600), 2);
    f.task(QStringLiteral("Loose"), nullptr, false, std::nullopt, 1);
    f.task(QStringLiteral("Second's own"), second, false, std::nullopt, 4);
    f.task(QStringLiteral("Loose too"), nullptr, false, std::nullopt, 6);
    f.saveAndRefresh();
    TasksView view(&f.tasks, &f.documents, &f.reconciler, &f.theme, &f.auth);
    // A limit of one puts even this small store past it, so the build goes in steps without
    // thousands of tasks.
    view.setStepwiseBuildFrom(1);
    view.setBuildSlice(slice);
    view.setViewMode(mode);
    view.resize(900, 700);
    view.show();
    // show() has to start the build and return before it is done. Without this check the test
    // could pass with everything built at once.
    QVERIFY(view.isBuilding());
    QVERIFY(!view.noTasksView()->isVisible());
    // Runs the build forward a number of turns so that the change below meets it half done.
    for (int turn = 0; turn < turnsBefore; ++turn)
        QCoreApplication::processEvents();

    if (during == u"toggle") {
        // The change goes through the view while its lists are incomplete, and the final rows must
        // still have the new state.
        view.toggleTask(alpha);
    } else if (during == u"newTask") {
        f.task(QStringLiteral("Gamma"), second);
        f.saveAndRefresh();
    } else if (during == u"deleted") {
        alpha->setIsDeleted(true);
        f.saveAndRefresh();
    } else if (during == u"documentTitle") {
        first->setTitle(QStringLiteral("Zzz"));
        f.saveAndRefresh();
    } else if (during == u"documentTitleOnly") {
        // The documents change, the tasks do not: the sections under way are made again.
        first->setTitle(QStringLiteral("Zzz"));
        QVERIFY(bool(f.context.save()));
        f.documents.refresh();
    } else if (during == u"newDocumentTask") {
        // Aardvark sorts ahead of First and Second, so its section belongs in front of those that
        // may have been built already.
        model::Document *third = f.document(QStringLiteral("Aardvark"));
        f.task(QStringLiteral("Third's"), third);
        f.saveAndRefresh();
    } else if (during == u"filter") {
        view.setFilterOption(TaskFilterOption::incomplete);
    } else if (during == u"viewMode") {
        // The row's own mode is changed as well, so that the fresh view below is built in the mode
        // switched to.
        mode = mode == TaskViewMode::kanban ? TaskViewMode::list : TaskViewMode::kanban;
        view.setViewMode(mode);
    } else if (during == u"hidden") {
        // Hiding must end the build within a turn, and showing must begin one again that reaches
        // the full content.
        view.hide();
        QCoreApplication::processEvents();
        QVERIFY(!view.isBuilding());
        view.show();
    }
    // The bound keeps a build that never finishes from hanging the run; the check for isBuilding()
    // below then fails instead.
    for (int turn = 0; turn < 50 && view.isBuilding(); ++turn)
        QCoreApplication::processEvents();
    settle();
    QVERIFY(!view.isBuilding());
    // The largest slice must be exactly the one asked for. With six tasks and slices of two, a
    // larger value means that a step took too much at once, and a smaller one that the setting was
    // not used.
    if (slice > 0)
        QCOMPARE(view.largestBuildSlice(), qsizetype(slice));

    // This view keeps the default limit, so six tasks are built at once and give the result to
    // compare with.
    TasksView fresh(&f.tasks, &f.documents, &f.reconciler, &f.theme, &f.auth);
    fresh.setFilterOption(view.filterOption());
    fresh.setViewMode(mode);
    fresh.resize(900, 700);
    fresh.show();
    settle();
    QCOMPARE(view.content(), fresh.content());
    if (mode == TaskViewMode::list) {
        QCOMPARE(listRows(view), listRows(fresh));
    } else {
        QVERIFY(view.kanbanView() && fresh.kanbanView());
        for (int i = 0; i < fresh.kanbanView()->columns().size(); ++i)
            QCOMPARE(testsupport::titles(view.kanbanView()->columns().at(i)->columnTasks()),
                     testsupport::titles(fresh.kanbanView()->columns().at(i)->columnTasks()));
    }
}

// Each sequence mixes options that narrow what is shown with options that widen it again, and runs
// on both the board and the list.
void TasksViewTest::filterSteps_showWhatAFreshBuildShows_data()
{
    QTest::addColumn<TaskViewMode>("mode");
    QTest::addColumn<QStringList>("steps");
    // Steps are names that the test turns into setter calls. In "narrower steps with a toggle
    // between", "all" must bring back the toggled task as completed, not as it was when the filter
    // hid it.
    const QList<std::pair<const char *, QStringList>> sequences{
        {"narrower filter, then back", {u"incomplete"_s, u"all"_s}},
        {"completed only, then incomplete", {u"completed"_s, u"incomplete"_s}},
        {"one document, then all of them", {u"document"_s, u"allDocuments"_s}},
        {"standalone, then incomplete", {u"standalone"_s, u"incomplete"_s}},
        {"completed window widened and narrowed", {u"allTime"_s, u"last7"_s, u"today"_s, u"last30"_s}},
        {"narrower steps with a toggle between", {u"allTime"_s, u"incomplete"_s, u"toggle"_s, u"all"_s}},
        {"sort between narrower steps", {u"incomplete"_s, u"alphabetical"_s, u"document"_s, u"all"_s}},
    };
    for (const auto &[name, steps] : sequences) {
        QTest::addRow("board: %s", name) << TaskViewMode::kanban << steps;
        QTest::addRow("list: %s", name) << TaskViewMode::list << steps;
    }
}

// Each change of the options shows what a view built afresh with them shows, whether the tasks were
// taken out of what the view held or filtered and sorted again.
void TasksViewTest::filterSteps_showWhatAFreshBuildShows()
{
    // One view lives through the whole sequence and is compared with a new one after each step, so
    // a failure shows at the step that caused it and not at the end.
    QFETCH(TaskViewMode, mode);
    QFETCH(QStringList, steps);
    Fixture f;
    model::Document *first = f.document(QStringLiteral("First"));
    model::Document *second = f.document(QStringLiteral("Second"));
    TolvuTask *alpha = f.task(QStringLiteral("Alpha"), first, false, std::nullopt, 3);
    f.task(QStringLiteral("Beta"), first, false, std::nullopt, 5);
    f.task(QStringLiteral("Done today"), first, true, now().addSecs(-3600), 2);
    // The completed tasks are spread so that the windows differ. Completed 0, 2, 5 and 40 days
    // ago, they give one for today, three for the last 7 or 30 days and four for all time.
    f.task(QStringLiteral("Done last week"), second, true, now().addDays(-5), 4);
    f.task(QStringLiteral("Done long ago"), second, true, now().addDays(-40), 6);
    f.task(QStringLiteral("Loose"), nullptr, false, std::nullopt, 1);
    f.task(QStringLiteral("Loose and done"), nullptr, true, now().addDays(-2), 7);
    f.saveAndRefresh();
    auto view = f.view();
    view->setViewMode(mode);
    settle();
    for (const QString &step : steps) {
        if (step == u"incomplete")
            view->setFilterOption(TaskFilterOption::incomplete);
        else if (step == u"completed")
            view->setFilterOption(TaskFilterOption::completed);
        else if (step == u"all")
            view->setFilterOption(TaskFilterOption::all);
        else if (step == u"document")
            view->setFilterDocumentId(first->id());
        else if (step == u"standalone")
            view->setFilterDocumentId(tasks::standaloneFilterId());
        else if (step == u"allDocuments")
            view->setFilterDocumentId(std::nullopt);
        else if (step == u"allTime")
            view->setCompletedDateFilter(CompletedDateFilter::allTime);
        else if (step == u"last30")
            view->setCompletedDateFilter(CompletedDateFilter::last30Days);
        else if (step == u"last7")
            view->setCompletedDateFilter(CompletedDateFilter::last7Days);
        else if (step == u"today")
            view->setCompletedDateFilter(CompletedDateFilter::today);
        else if (step == u"alphabetical")
            view->setSortOption(TaskSortOption::alphabetical);
        else if (step == u"toggle")
            view->toggleTask(alpha);
        // The step may take effect on the next turn, so it is let through before the two views are
        // compared.
        settle();

        // Besides the sort, the filter and the window, this reference takes the document filter,
        // which the steps here also change.
        TasksView fresh(&f.tasks, &f.documents, &f.reconciler, &f.theme, &f.auth);
        fresh.setSortOption(view->sortOption());
        fresh.setFilterOption(view->filterOption());
        fresh.setCompletedDateFilter(view->completedDateFilter());
        fresh.setFilterDocumentId(view->filterDocumentId());
        fresh.setViewMode(mode);
        fresh.resize(900, 700);
        fresh.show();
        settle();
        QCOMPARE(view->content(), fresh.content());
        // An empty state has no rows or cards to compare, so for it the equal content checked
        // above is enough.
        if (view->content() == TasksView::Content::List) {
            QCOMPARE(listRows(*view), listRows(fresh));
        } else if (view->content() == TasksView::Content::Kanban) {
            for (int i = 0; i < fresh.kanbanView()->columns().size(); ++i)
                QCOMPARE(testsupport::titles(view->kanbanView()->columns().at(i)->columnTasks()),
                         testsupport::titles(fresh.kanbanView()->columns().at(i)->columnTasks()));
        }
    }
}

// Reads the whole menu as text, so a missing, added or reordered entry fails in one comparison.
void TasksViewTest::options_menuSectionsAndChoices()
{
    Fixture f;
    auto view = f.view();
    QCOMPARE(view->optionsButton()->text(), QStringLiteral("Options"));
    QStringList items;
    // A separator's text is a section title and goes in brackets; a checked choice gets " *". Each
    // of the three sections must have one mark, on the default.
    for (QAction *action : view->optionsMenu()->actions())
        items << (action->isSeparator() ? QString(QStringLiteral("[") + action->text() + QStringLiteral("]"))
                                        : QString(action->text() + (action->isChecked() ? QStringLiteral(" *") : QString())));
    QCOMPARE(items, QStringList({u"[Sort By]"_s, u"Newest First *"_s, u"Alphabetical"_s, u"Manual"_s, u"Due Date"_s,
                                 u"[Filter]"_s, u"All Tasks *"_s, u"Incomplete Only"_s, u"Completed Only"_s,
                                 u"[Show Completed From]"_s, u"Today *"_s, u"Last 7 Days"_s, u"Last 30 Days"_s, u"All Time"_s}));
}

// The expected rows leave out the section header, which the test removes from what it reads.
void TasksViewTest::options_choicesChangeTheList_data()
{
    QTest::addColumn<QStringList>("choices");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("newest first") << QStringList() << QStringList({u"- banana"_s, u"- Apple"_s, u"- done Monday"_s});
    QTest::newRow("alphabetical") << QStringList({u"Alphabetical"_s})
                                  << QStringList({u"- Apple"_s, u"- banana"_s, u"- done Monday"_s});
    QTest::newRow("incomplete only") << QStringList({u"Incomplete Only"_s}) << QStringList({u"- banana"_s, u"- Apple"_s});
    // Ordered by creation, not by completion: the tasks are five and six minutes old.
    QTest::newRow("completed only, last 7 days")
        << QStringList({u"Completed Only"_s, u"Last 7 Days"_s}) << QStringList({u"- done Monday"_s, u"- done the 8th"_s});
    QTest::newRow("completed only, today") << QStringList({u"Completed Only"_s, u"Today"_s}) << QStringList({u"- done Monday"_s});
}

// Drives the options through the menu's actions, not through the view's setters, so the link from
// menu to list is covered too.
void TasksViewTest::options_choicesChangeTheList()
{
    QFETCH(QStringList, choices);
    QFETCH(QStringList, expected);
    Fixture f;
    f.task(QStringLiteral("Apple"), nullptr, false, std::nullopt, 3);
    f.task(QStringLiteral("banana"), nullptr, false, std::nullopt, 2);
    f.task(QStringLiteral("done Monday"), nullptr, true, local(2026, 3, 15, 8, 0).toUTC(), 5);
    // Completed at local midnight on 8 March. "Last 7 Days" must include it, so the window goes by
    // calendar days: seven times 24 hours back from noon on the 15th would reach only noon on the
    // 8th and miss it.
    f.task(QStringLiteral("done the 8th"), nullptr, true, local(2026, 3, 8, 0, 0).toUTC(), 6);
    f.saveAndRefresh();
    auto view = f.view();
    view->setViewMode(TaskViewMode::list);
    for (const QString &choice : choices) {
        // Choices are applied one after the other, as in "Completed Only" followed by "Last 7
        // Days", so the second must keep the first.
        QAction *action = menuAction(view->optionsMenu(), choice);
        QVERIFY2(action, qPrintable(choice));
        action->trigger();
        QVERIFY(action->isChecked());
    }
    QStringList rows = listRows(*view);
    // The tasks are all standalone, so there is one header and it is the first row.
    rows.removeFirst();
    QCOMPARE(rows, expected);
}

// Sections follow the case-sensitive order of their titles after the standalone one: "Quiet" comes
// before "beta", because capitals sort ahead of small letters. Within a section the newest task is
// first.
void TasksViewTest::list_groupsWithHeadersAndCounts()
{
    Fixture f;
    model::Document *beta = f.document(QStringLiteral("beta"));
    model::Document *alpha = f.document(QStringLiteral("Alpha"));
    model::Document *quiet = f.document(QStringLiteral("Quiet"));
    f.task(QStringLiteral("b1"), beta, false, std::nullopt, 1);
    // Completed two weeks ago, so it is out of the default window. It must neither show nor count,
    // which is why beta reads (1).
    f.task(QStringLiteral("b2 hidden"), beta, true, local(2026, 3, 1, 9, 0).toUTC(), 2);
    f.task(QStringLiteral("a1"), alpha, false, std::nullopt, 3);
    f.task(QStringLiteral("a2"), alpha, false, std::nullopt, 4);
    f.task(QStringLiteral("q done"), quiet, true, local(2026, 3, 15, 9, 0).toUTC(), 5);
    f.task(QStringLiteral("s1"), nullptr, false, std::nullopt, 6);
    f.saveAndRefresh();
    auto view = f.view();
    view->setViewMode(TaskViewMode::list);
    QCOMPARE(listRows(*view), QStringList({u"# Standalone Tasks (1)"_s, u"- s1"_s, u"# Alpha (2)"_s, u"- a1"_s, u"- a2"_s,
                                           u"# Quiet"_s, u"- q done"_s, u"# beta (1)"_s, u"- b1"_s}));
    const TaskListModel *model = view->listModel();
    // Row 0 is the standalone header and row 2 that of Alpha. Standalone tasks have no document to
    // open, so their header is not a button.
    QCOMPARE(model->index(0).data(TaskListModel::HeaderSymbolRole).toString(), QStringLiteral("tray"));
    QVERIFY(!model->index(0).data(TaskListModel::HeaderIsButtonRole).toBool());
    QCOMPARE(model->index(2).data(TaskListModel::HeaderSymbolRole).toString(), QStringLiteral("doc.text"));
    QVERIFY(model->index(2).data(TaskListModel::HeaderIsButtonRole).toBool());

    // With the filter "Completed Only" the count still counts open tasks.
    view->setFilterOption(TaskFilterOption::completed);
    // Alpha and the standalone section disappear, having no completed task. The 1 beside beta is
    // b1, which this filter hides.
    view->setCompletedDateFilter(CompletedDateFilter::allTime);
    QCOMPARE(listRows(*view), QStringList({u"# Quiet"_s, u"- q done"_s, u"# beta (1)"_s, u"- b2 hidden"_s}));
}

// Tasks whose document id matches no known document share a section with a title of its own, and
// its header cannot open anything.
void TasksViewTest::list_unavailableDocumentHeader()
{
    Fixture f;
    // Both orphans carry the same id, so they belong to one missing document.
    const QUuid gone = QUuid::createUuid();
    f.orphanTask(QStringLiteral("orphan open"), gone, 3);
    TolvuTask *closed = f.orphanTask(QStringLiteral("orphan done"), gone, 4);
    closed->setChecked(true);
    f.task(QStringLiteral("s1"), nullptr, false, std::nullopt, 1);
    f.task(QStringLiteral("s2"), nullptr, false, std::nullopt, 2);
    // This task is the newest of all, yet its section comes last: sections are not ordered by the
    // age of their tasks.
    f.task(QStringLiteral("d1"), f.document(QStringLiteral("Doc")));
    f.saveAndRefresh();
    auto view = f.view();
    view->setViewMode(TaskViewMode::list);
    // Standalone first, then the group without its document, counting its own open tasks.
    QCOMPARE(listRows(*view), QStringList({u"# Standalone Tasks (2)"_s, u"- s1"_s, u"- s2"_s, u"# Unavailable Document (1)"_s,
                                           u"- orphan open"_s, u"- orphan done"_s, u"# Doc (1)"_s, u"- d1"_s}));
    // Row 3 follows the standalone header and its two tasks.
    const QModelIndex header = view->listModel()->index(3);
    QCOMPARE(header.data(TaskListModel::HeaderSymbolRole).toString(), QStringLiteral("doc.text"));
    QVERIFY(!header.data(TaskListModel::HeaderIsButtonRole).toBool());
}

// A document in the Trash is still known, so its section keeps the title and adds where the
// document is, unlike the section of an unknown id.
void TasksViewTest::list_trashedDocumentHeaderSaysWhatItsCardsSay()
{
    Fixture f;
    model::Document *plan = f.document(QStringLiteral("Launch plan"));
    TolvuTask *t = f.task(QStringLiteral("Book the hall"), plan);
    f.task(QStringLiteral("s1"), nullptr);
    f.saveAndRefresh();
    // The document is saved with its task first and trashed in a second save, so the task already
    // belongs to it when it goes to the Trash.
    plan->setIsTrashed(true);
    f.saveAndRefresh();
    auto view = f.view();
    view->setViewMode(TaskViewMode::list);
    // Two suffixes meet here: "(in Trash)" is part of the header's title, and "(1)" is the open
    // count that listRows() adds.
    QCOMPARE(listRows(*view), QStringList({u"# Standalone Tasks (1)"_s, u"- s1"_s, u"# Launch plan (in Trash) (1)"_s,
                                           u"- Book the hall"_s}));
    const QModelIndex header = view->listModel()->index(2);
    QCOMPARE(header.data(TaskListModel::HeaderSymbolRole).toString(), QStringLiteral("trash"));
    QVERIFY(!header.data(TaskListModel::HeaderIsButtonRole).toBool());
    // The card under it names its document the same way.
    const tasks::TaskCardContent card = tasks::TaskCardContent::of(*t, f.tasks.statuses(), &f.documents, now());
    // The role gives the title without the count, so it can be compared with the card's text
    // directly.
    QCOMPARE(card.documentTitle, std::optional<QString>(header.data(TaskListModel::HeaderTitleRole).toString()));

    // Restored, the group is the document's again.
    plan->setIsTrashed(false);
    f.saveAndRefresh();
    settle();
    // The same view must take up the restored document; it is not built anew for this check.
    QCOMPARE(listRows(*view), QStringList({u"# Standalone Tasks (1)"_s, u"- s1"_s, u"# Launch plan (1)"_s,
                                           u"- Book the hall"_s}));
}

// A change of title moves the section, while typing in the body must not disturb the list.
void TasksViewTest::documentRenamed_movesItsSection()
{
    Fixture f;
    model::Document *alpha = f.document(QStringLiteral("Alpha"));
    f.task(QStringLiteral("a1"), alpha);
    f.task(QStringLiteral("b1"), f.document(QStringLiteral("Beta")));
    f.saveAndRefresh();
    auto view = f.view();
    view->setViewMode(TaskViewMode::list);
    QCOMPARE(listRows(*view), QStringList({u"# Alpha (1)"_s, u"- a1"_s, u"# Beta (1)"_s, u"- b1"_s}));
    QSignalSpy resets(view->listModel(), &QAbstractItemModel::modelReset);

    // Typing in the body leaves the title: nothing is built again.
    alpha->setPlainText(QStringLiteral("Alpha\nmore text"));
    // The first line still reads Alpha, so the title is unchanged. The turn is run so that a
    // queued rebuild would show up in the reset count.
    settle();
    QCOMPARE(resets.size(), 0);

    // Renamed in memory without save or refresh. The section goes from before Beta to after it.
    alpha->setTitle(QStringLiteral("Gamma"));
    settle();
    QCOMPARE(listRows(*view), QStringList({u"# Beta (1)"_s, u"- b1"_s, u"# Gamma (1)"_s, u"- a1"_s}));
}

// Clicks go through the viewport at real positions, to tell the one header that opens a document
// from those that do not, and its label from the space beside it. The rows are 0 standalone, 2
// unavailable and 4 Doc.
void TasksViewTest::headerClick_selectsItsDocumentOnly()
{
    Fixture f;
    model::Document *doc = f.document(QStringLiteral("Doc"));
    f.task(QStringLiteral("s1"));
    f.task(QStringLiteral("d1"), doc);
    f.orphanTask(QStringLiteral("o1"), QUuid::createUuid());
    f.saveAndRefresh();
    auto view = f.view();
    // Two unrelated ids are selected beforehand, so the click must replace the selection and not
    // add to it. This happens before the spy exists, so it is not counted.
    view->setSelectedDocumentIDs({QUuid::createUuid(), QUuid::createUuid()});
    view->setViewMode(TaskViewMode::list);
    view->show();
    // Row rectangles and mouse clicks need a window that is really on screen and laid out.
    QVERIFY(QTest::qWaitForWindowExposed(view.get()));
    QSignalSpy selection(view.get(), &TasksView::selectedDocumentIDsChanged);
    tasks::TaskListView *list = view->listView();
    auto *delegate = qobject_cast<tasks::TaskListDelegate *>(list->itemDelegate());
    QCOMPARE(listRows(*view).at(4), QStringLiteral("# Doc (1)"));

    // The delegate is asked where the label lies, given the row's rectangle as an option, so the
    // test follows changes of the layout.
    const auto clickHeader = [&](int row) {
        QStyleOptionViewItem option;
        option.rect = list->visualRect(list->model()->index(row, 0));
        const QRect label = delegate->headerLabelRect(option, list->model()->index(row, 0));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, pointIn(label));
    };
    clickHeader(0); // standalone: no button
    clickHeader(2); // unavailable document: no button
    // Beside the label (over the count) is not the button.
    const QRect docHeader = list->visualRect(list->model()->index(4, 0));
    // 20 pixels in from the right edge is still on the header row but away from its label.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, QPoint(docHeader.right() - 20, docHeader.center().y()));
    // None of the three clicks so far may have touched the selection.
    QCOMPARE(selection.size(), 0);
    clickHeader(4);
    QCOMPARE(selection.size(), 1);
    QCOMPARE(view->selectedDocumentIDs(), QSet<QUuid>({doc->id()}));
    // The signal must carry the new set, not just announce a change.
    QCOMPARE(selection.constFirst().constFirst().value<QSet<QUuid>>(), QSet<QUuid>({doc->id()}));
}

// A click on the text of a row selects its task and must not check it; the checkbox has an area of
// its own.
void TasksViewTest::rowClick_selectsTask()
{
    Fixture f;
    TolvuTask *task = f.task(QStringLiteral("Open"));
    f.saveAndRefresh();
    auto view = f.view();
    view->setViewMode(TaskViewMode::list);
    view->show();
    QVERIFY(QTest::qWaitForWindowExposed(view.get()));
    tasks::TaskListView *list = view->listView();
    auto *delegate = qobject_cast<tasks::TaskListDelegate *>(list->itemDelegate());
    QStyleOptionViewItem option;
    // Row 0 is the section header, so the one task is in row 1.
    const QModelIndex index = list->model()->index(1, 0);
    option.rect = list->visualRect(index);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, pointIn(delegate->textColumnRect(option, index)));
    QCOMPARE(view->selectedTask(), task);
    QVERIFY(!task->checked());
    // Options stay as they were.
    QCOMPARE(view->viewMode(), TaskViewMode::list);
}

// Tasks can be dragged and headers cannot, and the drag data holds the id alone, without title or
// document.
void TasksViewTest::rowDrag_carriesOnlyTheTaskId()
{
    Fixture f;
    TolvuTask *task = f.task(QStringLiteral("Open"), f.document(QStringLiteral("Doc")));
    f.saveAndRefresh();
    auto view = f.view();
    view->setViewMode(TaskViewMode::list);
    const TaskListModel *model = view->listModel();
    QVERIFY(model->flags(model->index(1)) & Qt::ItemIsDragEnabled);
    QVERIFY(!(model->flags(model->index(0)) & Qt::ItemIsDragEnabled));
    // mimeData() returns a new object that belongs to the caller, hence the unique_ptr.
    std::unique_ptr<QMimeData> mime(model->mimeData({model->index(1)}));
    QVERIFY(mime);
    // An exact list of formats: an added plain-text format, for example, would fail here.
    QCOMPARE(mime->formats(), QStringList({QStringLiteral("application/json")}));
    QCOMPARE(mime->data(QStringLiteral("application/json")), model::TolvuTaskDragItem{task->id()}.encode());
    // Compared with literal bytes as well as with encode(), so a change inside the encoder that
    // both sides shared would still be noticed.
    QCOMPARE(mime->data(QStringLiteral("application/json")),
             QByteArray("{\"taskID\":\"") + core::uuidText(task->id()).toUtf8() + QByteArray("\"}"));
}

// A check in a filtered list must take out one row and leave the others alone, without a model
// reset or another read of the store.
void TasksViewTest::toggleUnderIncompleteOnly_rowLeavesWithoutRebuild()
{
    Fixture f;
    model::Document *doc = f.document(QStringLiteral("Doc"));
    TolvuTask *first = f.task(QStringLiteral("first"), doc, false, std::nullopt, 1);
    f.task(QStringLiteral("second"), doc, false, std::nullopt, 2);
    f.saveAndRefresh();
    auto view = f.view();
    view->setViewMode(TaskViewMode::list);
    view->setFilterOption(TaskFilterOption::incomplete);
    view->show();
    QVERIFY(QTest::qWaitForWindowExposed(view.get()));
    QCOMPARE(listRows(*view), QStringList({u"# Doc (2)"_s, u"- first"_s, u"- second"_s}));
    QSignalSpy resets(view->listModel(), &QAbstractItemModel::modelReset);
    QSignalSpy removed(view->listModel(), &QAbstractItemModel::rowsRemoved);
    // Read before the click; the same value afterwards shows that the task store was not refreshed
    // on the way.
    const qint64 refreshes = f.tasks.refreshId();

    tasks::TaskListView *list = view->listView();
    auto *delegate = qobject_cast<tasks::TaskListDelegate *>(list->itemDelegate());
    const QModelIndex index = list->model()->index(1, 0);
    QStyleOptionViewItem option;
    option.rect = list->visualRect(index);
    // Hits the checkbox, so the task is checked and gets the status "Done" but is not selected.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, pointIn(delegate->checkboxRect(option, index)));
    QVERIFY(first->checked());
    QCOMPARE(first->status(), QStringLiteral("Done"));
    QVERIFY(!view->selectedTask());
    settle();

    QCOMPARE(listRows(*view), QStringList({u"# Doc (1)"_s, u"- second"_s}));
    QCOMPARE(f.tasks.refreshId(), refreshes);
    QCOMPARE(resets.size(), 0);
    // One removal for the task's row. The header stays, its count going from 2 to 1, since second
    // is still open.
    QCOMPARE(removed.size(), 1);

    // Reopened, it comes back in its place.
    view->toggleTask(first);
    // The row must return above second, where its age puts it, and again without a reset.
    settle();
    QCOMPARE(listRows(*view), QStringList({u"# Doc (2)"_s, u"- first"_s, u"- second"_s}));
    QCOMPARE(resets.size(), 0);
}

// Three cases: a row that leaves, a row that stays and changes its symbol, and reduced motion,
// where the result is there at once.
void TasksViewTest::listToggle_animatesRows_data()
{
    QTest::addColumn<bool>("reduced");
    QTest::addColumn<TaskFilterOption>("filter");
    QTest::addColumn<QStringList>("after");
    QTest::newRow("incomplete only: the row leaves over 0.2 s")
        << false << TaskFilterOption::incomplete << QStringList({u"# Doc (1)"_s, u"- second"_s});
    QTest::newRow("all tasks: the row stays and changes its symbol")
        << false << TaskFilterOption::all << QStringList({u"# Doc (1)"_s, u"- first"_s, u"- second"_s});
    QTest::newRow("reduced motion: at once")
        << true << TaskFilterOption::incomplete << QStringList({u"# Doc (1)"_s, u"- second"_s});
}

// Follows a toggle through its animation by setting the animation's time, so nothing depends on
// how fast the machine runs. Pictures of the viewport are compared beside the state of ListMotion,
// which shows that the motion is really painted.
void TasksViewTest::listToggle_animatesRows()
{
    QFETCH(bool, reduced);
    QFETCH(TaskFilterOption, filter);
    QFETCH(QStringList, after);
    // A named object, so that the setting holds to the end of the test; it is made before the view
    // and outlives it.
    const theme::ui::ReducedMotionOverride reducedMotion(reduced);
    Fixture f;
    model::Document *doc = f.document(QStringLiteral("Doc"));
    TolvuTask *first = f.task(QStringLiteral("first"), doc, false, std::nullopt, 1);
    TolvuTask *second = f.task(QStringLiteral("second"), doc, false, std::nullopt, 2);
    f.saveAndRefresh();
    auto view = f.view();
    view->setViewMode(TaskViewMode::list);
    view->setFilterOption(filter);
    QVERIFY(QTest::qWaitForWindowExposed(view.get()));
    tasks::TaskListView *list = view->listView();
    tasks::ListMotion *motion = list->motion();

    // Where the first task's checkbox is drawn before the click: the left end of its row.
    const QRect firstRow = list->visualRect(view->listModel()->index(view->listModel()->rowOf(first)));
    // A strip 64 pixels wide at the left end of the row, where the checkbox is drawn. It is fixed
    // before the toggle and still marks the old place once the row has left the model.
    const QRect checkArea(firstRow.left(), firstRow.top(), 64, firstRow.height());
    // Counts pixels that are clearly green, above red by more than 40 and above blue by more than
    // 20: (50, 180, 90) counts, an even grey does not. Image and viewport coordinates are taken as
    // equal, which holds at a device pixel ratio of 1.
    const auto greenIn = [](const QImage &image, const QRect &area) {
        int green = 0;
        for (int y = area.top(); y <= area.bottom(); ++y) {
            for (int x = area.left(); x <= area.right(); ++x) {
                const QColor c = image.pixelColor(x, y);
                green += c.green() > c.red() + 40 && c.green() > c.blue() + 20 ? 1 : 0;
            }
        }
        return green;
    };
    // No green before the toggle, so what is found in this strip later comes from the check.
    QCOMPARE(greenIn(list->viewport()->grab().toImage(), checkArea), 0);

    // Made just before the toggle, since the checks below expect the list's motion to be the one
    // motion started.
    const theme::ui::MotionProbe probe;
    view->toggleTask(first);
    // The store is written at once and the list has its final rows on the store's turn.
    QVERIFY(first->checked());
    // The model has its final rows from here on. What follows concerns how they are drawn on the
    // way there.
    settle();
    QCOMPARE(listRows(*view), after);
    // With reduced motion nothing is started and the symbol is at its end, so there is no
    // animation to step through.
    if (reduced) {
        QVERIFY(probe.started().isEmpty());
        QVERIFY(!motion->isRunning());
        QCOMPARE(motion->symbolProgress(tasks::ListMotion::keyOf(first)), 1.0);
        return;
    }
    QCOMPARE(probe.names(), QStringList{u"taskListRows"_s});
    QCOMPARE(probe.started().first().durationMs, 200);
    QCOMPARE(probe.started().first().curve.kind, theme::ui::AnimationCurve::Kind::easeInOut);
    QAbstractAnimation *animation = probe.started().first().motion->animation();
    const QImage start = list->viewport()->grab().toImage();
    // Half of the 200 ms, set by hand. The picture must differ from the one at the start.
    animation->setCurrentTime(100);
    QVERIFY(motion->isRunning());
    const QImage middle = list->viewport()->grab().toImage();
    QVERIFY(middle != start);
    const quintptr firstKey = tasks::ListMotion::keyOf(first);
    const quintptr secondKey = tasks::ListMotion::keyOf(second);
    if (filter == TaskFilterOption::incomplete) {
        // The checked row fades out where it was, showing its check; the row under it moves up into
        // its place.
        QCOMPARE(motion->leavingCount(), 1);
        QVERIFY(greenIn(middle, checkArea) > 10);
        // A positive offset draws the row below its final place: it is still on its way up into
        // the gap. Its own symbol does not change, so that progress is already 1.
        QVERIFY(motion->lookOf(secondKey).offset.y() > 0);
        QCOMPARE(motion->symbolProgress(secondKey), 1.0);
    } else {
        QCOMPARE(motion->leavingCount(), 0);
        // The row stays, so the motion is in its symbol, strictly between start and end at half
        // time, and the row below keeps still.
        const double symbol = motion->symbolProgress(firstKey);
        QVERIFY(symbol > 0 && symbol < 1);
        QCOMPARE(motion->lookOf(secondKey).offset, QPointF());
    }
    // The end of the duration: no leaving row, offset or unfinished symbol may remain after it.
    animation->setCurrentTime(200);
    QVERIFY(!motion->isRunning());
    QCOMPARE(motion->leavingCount(), 0);
    QCOMPARE(motion->symbolProgress(firstKey), 1.0);
    QCOMPARE(motion->lookOf(secondKey).offset, QPointF());
    QVERIFY(list->viewport()->grab().toImage() != middle);

    // A toggle while rows move shows its change at once.
    view->toggleTask(second);
    // Starts a new motion for second, which the next toggle then interrupts.
    settle();
    const int started = int(probe.started().size());
    // Comes while that motion runs. No further one may start, and the running one must have ended,
    // so the rows stand in their final places.
    view->toggleTask(second);
    settle();
    QCOMPARE(int(probe.started().size()), started);
    QVERIFY(!motion->isRunning());
}

// The document filter is separate from the other options, and setting, changing or clearing it
// leaves them as they were.
void TasksViewTest::documentFilter_keepsOptions()
{
    Fixture f;
    model::Document *doc = f.document(QStringLiteral("Doc"));
    f.task(QStringLiteral("d1"), doc);
    f.task(QStringLiteral("s1"));
    f.saveAndRefresh();
    auto view = f.view();
    view->setViewMode(TaskViewMode::list);
    view->setSortOption(TaskSortOption::dueDate);
    view->setCompletedDateFilter(CompletedDateFilter::last30Days);
    view->setFilterDocumentId(doc->id());
    QCOMPARE(listRows(*view), QStringList({u"# Doc (1)"_s, u"- d1"_s}));
    // A special id stands for tasks without a document, while nullopt, used below, means no
    // document filter at all.
    view->setFilterDocumentId(tasks::standaloneFilterId());
    QCOMPARE(listRows(*view), QStringList({u"# Standalone Tasks (1)"_s, u"- s1"_s}));
    view->setFilterDocumentId(std::nullopt);
    // Two headers and two tasks are back.
    QCOMPARE(listRows(*view).size(), 4);
    QCOMPARE(view->viewMode(), TaskViewMode::list);
    QCOMPARE(view->sortOption(), TaskSortOption::dueDate);
    QCOMPARE(view->completedDateFilter(), CompletedDateFilter::last30Days);
}

// Two views share the stores but keep their own options, so one toggle has a different effect in
// each.
void TasksViewTest::toggleInOneView_showsInTheOther()
{
    Fixture f;
    TolvuTask *task = f.task(QStringLiteral("shared"), f.document(QStringLiteral("Doc")));
    f.task(QStringLiteral("other"));
    f.saveAndRefresh();
    auto one = f.view();
    auto other = f.view();
    one->setViewMode(TaskViewMode::list);
    other->setViewMode(TaskViewMode::list);
    other->setFilterOption(TaskFilterOption::incomplete);
    // The view under "All" keeps the row and its header loses the count, while the view of open
    // tasks drops the row and with it the whole Doc section.
    one->toggleTask(task);
    settle();
    QCOMPARE(listRows(*one), QStringList({u"# Standalone Tasks (1)"_s, u"- other"_s, u"# Doc"_s, u"- shared"_s}));
    QCOMPARE(listRows(*other), QStringList({u"# Standalone Tasks (1)"_s, u"- other"_s}));
    other->setFilterOption(TaskFilterOption::completed);
    // Reopened from the other view, where it was the one completed task. That view has nothing
    // left to show, but the store still has tasks, so it says that none match.
    other->toggleTask(task);
    settle();
    QCOMPARE(other->content(), TasksView::Content::NoMatchingTasks);
    QCOMPARE(listRows(*one), QStringList({u"# Standalone Tasks (1)"_s, u"- other"_s, u"# Doc (1)"_s, u"- shared"_s}));
}

// The list and the board are both checked, as each has to find the rows or cards of the toggled
// tasks.
void TasksViewTest::ticks_findTheirTasksWithoutIndexes_data()
{
    QTest::addColumn<TaskViewMode>("mode");
    QTest::newRow("list") << TaskViewMode::list;
    QTest::newRow("board") << TaskViewMode::kanban;
}

// A tick or two finds its tasks in the lists themselves (no index of every task is made); many ticks
// at once go through the indexes; either way the view shows what a fresh one shows.
void TasksViewTest::ticks_findTheirTasksWithoutIndexes()
{
    QFETCH(TaskViewMode, mode);
    Fixture f;
    model::Document *doc = f.document(QStringLiteral("Doc"));
    QList<TolvuTask *> made;
    // Every third task is standalone: 8 of the 24, with 16 in Doc. The ages repeat every five
    // tasks, so many creation times are equal, and both views must order such ties alike.
    for (int i = 0; i < 24; ++i)
        made.append(
            f.task(QStringLiteral("task %1").arg(i), i % 3 ? doc : nullptr, false, std::nullopt, i % 5));
    f.saveAndRefresh();
    auto view = f.view();
    view->setViewMode(mode);
    view->setFilterOption(TaskFilterOption::incomplete);
    settle();
    // Builds a second view with the same mode and filter and compares what the two show. The
    // checks return from the lambda alone; a failure is still recorded for the test.
    const auto shownLikeAFreshView = [&] {
        auto fresh = f.view();
        fresh->setViewMode(mode);
        fresh->setFilterOption(TaskFilterOption::incomplete);
        settle();
        QCOMPARE(view->content(), fresh->content());
        if (mode == TaskViewMode::list) {
            QCOMPARE(listRows(*view), listRows(*fresh));
            return;
        }
        QVERIFY(view->kanbanView() && fresh->kanbanView());
        for (int i = 0; i < fresh->kanbanView()->columns().size(); ++i)
            QCOMPARE(testsupport::titles(view->kanbanView()->columns().at(i)->columnTasks()),
                     testsupport::titles(fresh->kanbanView()->columns().at(i)->columnTasks()));
    };

    // A standalone task: its section is small.
    view->toggleTask(made.at(3));
    // The first tick is let through on its own, so the second is again a single change and not
    // part of a pair.
    settle();
    view->toggleTask(made.at(3));
    settle();
    // Zero means that neither tick made the view index its tasks.
    QCOMPARE(view->indexedTaskCount(), 0);
    shownLikeAFreshView();

    view->setFilterOption(TaskFilterOption::all);
    settle();
    // Twenty toggles with no turn of the event loop between them, so the view gets them together.
    // The filter shows all tasks, so their rows stay.
    for (int i = 0; i < 20; ++i)
        view->toggleTask(made.at(i));
    settle();
    // This many changes at once must have gone through an index.
    QVERIFY(view->indexedTaskCount() > 0);
    // Only tasks 20 to 23 are still open, so the narrower filter must leave four after the large
    // change.
    view->setFilterOption(TaskFilterOption::incomplete);
    settle();
    shownLikeAFreshView();
}

// Qt's model tester watches each change the model announces and reports a broken rule as a test
// failure. It is made before the changes below and after the view, so it is destroyed before the
// model it watches.
void TasksViewTest::listModel_passesModelTester()
{
    Fixture f;
    model::Document *doc = f.document(QStringLiteral("Doc"));
    TolvuTask *a = f.task(QStringLiteral("a"), doc, false, std::nullopt, 1);
    f.task(QStringLiteral("b"), doc, false, std::nullopt, 2);
    TolvuTask *s = f.task(QStringLiteral("s"));
    f.saveAndRefresh();
    auto view = f.view();
    QAbstractItemModelTester tester(view->listModel(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    view->setViewMode(TaskViewMode::list);
    view->setFilterOption(TaskFilterOption::incomplete);
    // Two ticks in one turn: a leaves a section that keeps another task, while s was alone, so its
    // header goes with it.
    view->toggleTask(a);
    view->toggleTask(s);
    settle();
    QCOMPARE(listRows(*view), QStringList({u"# Doc (1)"_s, u"- b"_s}));
    // The header and its task must both come back, ahead of Doc.
    view->toggleTask(s);
    settle();
    QCOMPARE(listRows(*view), QStringList({u"# Standalone Tasks (1)"_s, u"- s"_s, u"# Doc (1)"_s, u"- b"_s}));
}

// The cost of a long list must follow what is visible: measuring rows, estimating heights and
// scrolling may not touch all 2000 tasks.
void TasksViewTest::list_measuresOnlyRowsInView()
{
    Fixture f;
    model::Document *doc = f.document(QStringLiteral("Doc"));
    for (int i = 0; i < 2000; ++i)
        f.task(QStringLiteral("Task %1").arg(i), doc, false, std::nullopt, i);
    f.saveAndRefresh();
    auto view = f.view();
    view->setViewMode(TaskViewMode::list);
    view->show();
    QVERIFY(QTest::qWaitForWindowExposed(view.get()));
    tasks::TaskListView *list = view->listView();
    // Paints at once, so the rows in view have been measured by the next line.
    list->viewport()->repaint();
    QVERIFY(list->measuredRowCount() > 0);
    // A loose upper bound: far more than 700 pixels of rows need, far fewer than the 2001 rows
    // there are.
    QVERIFY(list->measuredRowCount() < 100);
    // The new list's heights come from the rows' kinds: none of its tasks is read for them.
    QCOMPARE(list->estimatedTaskCount(), 0);
    // Scrolled down, the section's header is pinned at the top.
    list->verticalScrollBar()->setValue(list->verticalScrollBar()->maximum() / 2);
    // After the jump to the middle, painting measures the rows now in view.
    list->viewport()->repaint();
    // The tasks are all in one section, so the pinned header is row 0 even here.
    QCOMPARE(list->pinnedHeaderRow(), 0);
    QCOMPARE(list->pinnedHeaderRect().top(), 0);
    // A point near the top belongs to the pinned header and not to the task row scrolled beneath
    // it.
    QCOMPARE(list->indexAt(QPoint(40, 2)).row(), 0);
    // The rows jumped over must not have been measured: two screens of rows stay under this bound.
    QVERIFY(list->measuredRowCount() < 200);
}

// Operations on the list's row offsets: "+row:count" inserts rows, "-row:count" removes them,
// "=row:height" sets a height, "m" marks every tenth row measured.
void TasksViewTest::rowOffsets_rowsComeAndGoByBlock_data()
{
    // The starting number of rows; the operations then refer to the rows as the earlier operations
    // left them.
    QTest::addColumn<int>("rows");
    QTest::addColumn<QStringList>("operations");
    QTest::newRow("one row in the middle") << 3000 << QStringList{u"+1500:1"_s, u"-1500:1"_s, u"-0:1"_s};
    // The size goes 1200, 1203, 1205, 1204, 1202. "+1203:2" inserts just past the last row, and
    // "-1204:1" removes the last one.
    QTest::newRow("at the ends") << 1200 << QStringList{u"+0:3"_s, u"+1203:2"_s, u"-1204:1"_s, u"-0:2"_s};
    QTest::newRow("a run that splits its block") << 700 << QStringList{u"m"_s, u"+300:2500"_s, u"=1000:99"_s};
    QTest::newRow("a run over several blocks") << 4000 << QStringList{u"m"_s, u"-100:2900"_s, u"=50:7"_s};
    // Two large removals leave 1058 of the 2048 rows, and two small changes at the front bring
    // that to 1057.
    QTest::newRow("small blocks merge") << 2048 << QStringList{u"-10:500"_s, u"-520:490"_s, u"-0:5"_s, u"+3:4"_s};
    // Removes all 1100 rows, then fills the empty list again to 7 and 607 rows; "+7:600" appends
    // at the end.
    QTest::newRow("every row, then some again") << 1100 << QStringList{u"m"_s, u"-0:1100"_s, u"+0:7"_s, u"+7:600"_s};
    QTest::newRow("into an empty list") << 0 << QStringList{u"+0:1"_s, u"+1:1030"_s, u"-1:1"_s};
}

// Runs the same operations on RowOffsets and on plain vectors and compares them row by row. The
// vectors are slow but simple, so where the two differ, the fault is to be looked for in the
// offsets.
void TasksViewTest::rowOffsets_rowsComeAndGoByBlock()
{
    QFETCH(int, rows);
    QFETCH(QStringList, operations);
    // The plain lists beside them: each row's height (varied) and measure.
    std::vector<int> heights(static_cast<size_t>(rows));
    // Heights run from 20 to 32 and repeat every 13 rows, so rows that end up shifted by one show
    // a wrong height or offset.
    for (int r = 0; r < rows; ++r)
        heights[size_t(r)] = 20 + r % 13;
    std::vector<bool> measured(size_t(rows), false);
    tasks::RowOffsets offsets;
    offsets.reset(heights);
    // Feeds the heights of inserted rows, which range from 10 to 26: 1000 gives 24, then 25, 26,
    // 10. The counter runs on over all insertions, so a later run does not simply repeat the
    // first.
    int next = 1000;
    for (const QString &operation : std::as_const(operations)) {
        // "+1500:1" gives row 1500 and count 1. For "=" the second number is a height, and for
        // "m", which has no numbers, value() and toInt() give 0 instead of reading past the end.
        const QStringList parts = operation.mid(1).split(u':');
        const int row = parts.value(0).toInt();
        const int count = parts.value(1).toInt();
        switch (operation.at(0).unicode()) {
        case u'+': {
            std::vector<int> added(static_cast<size_t>(count));
            for (int &height : added)
                height = 10 + next++ % 17;
            heights.insert(heights.begin() + row, added.begin(), added.end());
            // Inserted rows start as not measured, and the marks of the rows behind them move
            // along.
            measured.insert(measured.begin() + row, size_t(count), false);
            offsets.insert(row, added);
            break;
        }
        case u'-':
            heights.erase(heights.begin() + row, heights.begin() + row + count);
            measured.erase(measured.begin() + row, measured.begin() + row + count);
            offsets.remove(row, count);
            break;
        case u'=':
            heights[size_t(row)] = count;
            // Changes the height alone; whether the row counts as measured must stay as it was.
            offsets.setHeight(row, count);
            break;
        case u'm':
            // Rows 0, 10, 20 and so on, so later insertions and removals have marks to carry to
            // new positions.
            for (size_t r = 0; r < measured.size(); r += 10) {
                measured[r] = true;
                offsets.setMeasured(int(r), true);
            }
            break;
        }
        // Everything is compared after each operation, so an error is caught where it arises and
        // cannot be covered up by a later step.
        QCOMPARE(offsets.size(), int(heights.size()));
        qint64 sum = 0;
        for (int r = 0; r < int(heights.size()); ++r) {
            QCOMPARE(offsets.height(r), heights[size_t(r)]);
            QCOMPARE(offsets.isMeasured(r), bool(measured[size_t(r)]));
            // The running sum is the height of the rows above this one, which is the definition of
            // its offset.
            QCOMPARE(offsets.offsetOf(r), sum);
            // The row's top, a point inside it and its last point all fall in it.
            QCOMPARE(offsets.rowAt(sum), r);
            // Rows are half-open ranges: a row at 100 with height 20 holds 100 to 119, and 120
            // belongs to the next. Heights in this test are at least 7, so the last point lies
            // inside its row.
            QCOMPARE(offsets.rowAt(sum + heights[size_t(r)] - 1), r);
            sum += heights[size_t(r)];
        }
        QCOMPARE(offsets.total(), sum);
        // A position at or past the end gives the number of rows, one past the last index. In an
        // empty list, where the sum is 0, that is row 0.
        QCOMPARE(offsets.rowAt(sum), offsets.size());
        // Positions above the list give row 0, even when the list is empty.
        QCOMPARE(offsets.rowAt(-5), 0);
    }
}

// Provides a main() with the application object that widgets need. The moc file is included after
// it because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TasksViewTest)
#include "tst_tasksview.moc"
