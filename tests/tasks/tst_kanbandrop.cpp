/*
 * Drives drag and drop, ticking and card motion on the kanban board against a temporary store,
 * with a hand-advanced clock and scheduler in place of real time. A test describes its tasks in a
 * short string, has them saved and loaded into the task store, and then shows either a bare board
 * or a whole tasks view. A drag begins when a column makes the drag's mime data, which marks the
 * task as dragged on the board, and ends in a drop, an exit or a delayed cancel. Results are read
 * from the tasks' status, sort order and time stamps, from the column models' signals, and from
 * the recorded animations. The tasks have to be built before a board is shown, since the board is
 * filled from the store's list at that moment.
 */
#include "../support/storefixture.h"

#include <core/clock.h>
#include <core/scheduler.h>
#include <lifecycle/taskextractor.h>
#include <lifecycle/taskreconciler.h>
#include <model/document.h>
#include <model/statusdefinition.h>
#include <model/taskstore.h>
#include <model/tolvutask.h>
#include <tasks/kanbandrop.h>
#include <tasks/listmotion.h>
#include <tasks/taskkanbanview.h>
#include <tasks/taskrules.h>
#include <tasks/tasksview.h>
#include <theme/ui/motion.h>
#include <theme/ui/reducedmotion.h>

#include <QApplication>
#include <QDragEnterEvent>
#include <QListView>
#include <QMimeData>
#include <QSignalSpy>
#include <QTest>
#include <QVariantAnimation>
#include <memory>

using namespace Qt::StringLiterals;

using namespace tolvu;
using namespace tolvu::tasks;
using model::StatusDefinition;
using model::TolvuTask;

namespace {

// "title:status:sortOrder" entries, "!" after the order for a checked task.
struct TaskSpec
{
    // Titles serve as the tests' keys for finding tasks, so each one within a build string has to
    // be different.
    QString title;
    QString status;
    // The position within the status; it may go below zero after a drop onto the top of a column.
    int sortOrder = 0;
    bool checked = false;
};

// Entries are split at spaces, so a status with a space in it is written with an underscore:
// "X:To_Do:0" gives the status "To Do". Titles are not converted. "T:Done:0!" loses its mark and
// becomes order 0 with checked set. An order that is absent or not a number becomes 0.
QList<TaskSpec> specs(const QString &text)
{
    QList<TaskSpec> out;
    for (const QString &entry : text.split(u' ', Qt::SkipEmptyParts)) {
        const QStringList parts = entry.split(u':');
        QString order = parts.value(2);
        // The mark has to come off before the conversion below, because toInt gives 0 for text
        // such as "3!", which would lose the order.
        const bool checked = order.endsWith(u'!');
        if (checked)
            order.chop(1);
        out.append({parts.value(0), QString(parts.value(1)).replace(u'_', u' '), order.toInt(), checked});
    }
    return out;
}

} // namespace

// Qt Test runs init and cleanup around each data row, so a row starts with a new clock, store and
// task list and sees nothing of the rows before it.
class KanbanDropTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void insertPosition_data();
    void insertPosition();
    void filteredBoardRenumbersShownTasksOnly();
    void completionAfterDrop_data();
    void completionAfterDrop();
    void syntheticDragMovesTheCard();
    void foreignDragsAreRefused();
    void dropExitClearsAfterDelay();
    void dragEndClearsAfterDelay();
    void goneTaskIsNotDropped();
    void dropIntoAndOutOfDone_writesTheClosedDocumentsCard();
    void boardActions_animate_data();
    void boardActions_animate();
    void dropInTheTasksView_movesEveryCardOverFrames_data();
    void dropInTheTasksView_movesEveryCardOverFrames();
    void dropInTheTasksView_movesTheCardAlone_data();
    void dropInTheTasksView_movesTheCardAlone();
    void tickInTheTasksView_movesTheCardAlone_data();
    void tickInTheTasksView_movesTheCardAlone();

private:
    // A tasks view on the board under the manual order (and the filter), shown.
    std::unique_ptr<TasksView> showTasksView(TaskFilterOption filter);
    // Each column of the view's board holds what a build of every task gives, and no column model was
    // reset since the spies were made.
    void compareWithFullBuild(TasksView &view);
    // One column's model signals, recorded from the moment the spies are made. The spies sit
    // behind shared pointers because a QSignalSpy cannot be copied, while the values of a QHash
    // have to be.
    struct ColumnSpies
    {
        std::shared_ptr<QSignalSpy> resets, inserted, removed, moved;
    };
    QHash<QString, ColumnSpies> spyOnColumns(TaskKanbanView *board);

    TolvuTask *task(const QString &title) const;
    void build(const QString &tasks, bool storeStatuses);
    void showBoard(const QList<TolvuTask *> &shown = {});
    KanbanColumn *column(const QString &label) const;
    QStringList columnOrder(const QString &status) const;
    void sendDrag(KanbanColumn *column, QEvent::Type type, const QPoint &pos, QMimeData *data);
    QPoint slotPoint(KanbanColumn *column, int row) const;
    void finishMotions();

    // These members are declared in the order they depend on each other: the scheduler is built on
    // the clock, the task store on the temporary store's context, the reconciler on the task
    // store, and the board on both of the latter.
    std::unique_ptr<core::ManualClock> m_clock;
    std::unique_ptr<core::ScopedClock> m_scopedClock;
    std::unique_ptr<core::ManualScheduler> m_scheduler;
    std::unique_ptr<core::ScopedScheduler> m_scopedScheduler;
    std::unique_ptr<testsupport::TemporaryStore> m_store;
    std::unique_ptr<model::TaskStore> m_tasks;
    std::unique_ptr<lifecycle::TaskReconciler> m_reconciler;
    std::unique_ptr<TaskKanbanView> m_board;
    // Every task of the current build in the order it was written, including those a filter hides
    // from the board. These are plain pointers that are not deleted through this list.
    QList<TolvuTask *> m_all;
};

void KanbanDropTest::init()
{
    // A fixed noon in UTC makes each time stamp repeatable, so the tests can compare stamps for
    // equality instead of within a tolerance.
    m_clock = std::make_unique<core::ManualClock>(QDateTime(QDate(2024, 5, 15), QTime(12, 0), Qt::UTC));
    m_scopedClock = std::make_unique<core::ScopedClock>(m_clock.get());
    // The scheduler shares the manual clock, so delayed steps such as the 50 and 150 ms clears run
    // only when a test advances it, and the tests can stand exactly 1 ms before a deadline.
    m_scheduler = std::make_unique<core::ManualScheduler>(m_clock.get());
    m_scopedScheduler = std::make_unique<core::ScopedScheduler>(m_scheduler.get());
    m_store = std::make_unique<testsupport::TemporaryStore>();
    m_tasks = std::make_unique<model::TaskStore>();
    m_tasks->setModelContext(&m_store->context);
    m_reconciler = std::make_unique<lifecycle::TaskReconciler>(m_tasks.get());
    m_reconciler->setModelContext(&m_store->context);
}

void KanbanDropTest::cleanup()
{
    // The board goes first because it was given pointers to the reconciler and the task store; the
    // rest follows in the reverse of the order in init. The scoped clock and scheduler go before
    // the objects they were given, so neither is left pointing at something destroyed.
    m_board.reset();
    m_reconciler.reset();
    m_tasks.reset();
    m_store.reset();
    // The pointers are dropped without being followed, as the store that held the tasks is already
    // gone here.
    m_all.clear();
    m_scopedScheduler.reset();
    m_scheduler.reset();
    m_scopedClock.reset();
    m_clock.reset();
}

// Gives the first task with that title, or null when there is none. Callers use the result
// unchecked, so a title passed here has to occur in the string given to build.
TolvuTask *KanbanDropTest::task(const QString &title) const
{
    for (TolvuTask *t : m_all) {
        if (t->title() == title)
            return t;
    }
    return nullptr;
}

// Statuses of the store: "To Do", "Doing", "Done" (completed), "Shipped" (completed); else none.
void KanbanDropTest::build(const QString &tasks, bool storeStatuses)
{
    // Without these statuses the board falls back on its default columns, which the completion
    // test uses through its "Done" and "Blocked" targets.
    if (storeStatuses) {
        m_tasks->addStatus(u"To Do"_s, u"gray"_s, std::nullopt, model::StatusCompletion::Open);
        m_tasks->addStatus(u"Doing"_s, u"blue"_s, std::nullopt, model::StatusCompletion::Open);
        m_tasks->addStatus(u"Done"_s, u"green"_s, std::nullopt, model::StatusCompletion::Completed);
        m_tasks->addStatus(u"Shipped"_s, u"purple"_s, std::nullopt, model::StatusCompletion::Completed);
    }
    // Two days back, so that a completion date that was kept cannot be mistaken for one written at
    // the drop.
    const QDateTime earlier = m_clock->now().addDays(-2);
    for (const TaskSpec &spec : specs(tasks)) {
        // Each task is made one second after the one before it, which gives distinct creation
        // times and so a definite order when sorting by newest.
        m_clock->advance(1000);
        auto *t = new TolvuTask({.id = QUuid::createUuid(), .title = spec.title, .checked = spec.checked,
                                 .status = spec.status, .sortOrder = spec.sortOrder, .createdAt = m_clock->now(),
                                 .updatedAt = m_clock->now()});
        if (spec.checked)
            t->setCompletedAt(earlier);
        m_store->context.insert(t);
        m_all.append(t);
    }
    // Saving here leaves the context without changes, so a later check of hasChanges speaks only
    // of what the drop did. The refresh after it is what makes the tasks appear in the store's
    // list.
    QVERIFY(m_store->context.save());
    m_tasks->refresh();
    // Moves the time a minute past the last creation. From here on, a task whose updatedAt equals
    // the current time was written by the action under test and not by this setup.
    m_clock->advance(60000);
}

// An empty list stands for all the store's tasks, so this helper cannot show a board without cards
// while the store has some. A list with tasks plays the part of a host that filters.
void KanbanDropTest::showBoard(const QList<TolvuTask *> &shown)
{
    m_board = std::make_unique<TaskKanbanView>(m_tasks.get(), m_reconciler.get(), nullptr, nullptr);
    // The list is taken once. This bare board gets no host, so a test that wants it to follow the
    // store's announcements has to connect that itself, as the hosted drop does.
    m_board->setTasks(shown.isEmpty() ? m_tasks->tasks() : shown);
    m_board->resize(1400, 700);
    m_board->show();
    // The tests read row rectangles and send events at points in the window, so they need a window
    // that has been laid out and exposed.
    QVERIFY(QTest::qWaitForWindowExposed(m_board.get()));
}

// Searches the bare board only; tests on a whole tasks view look through that view's own columns.
// Gives null when no header has this label.
KanbanColumn *KanbanDropTest::column(const QString &label) const
{
    for (KanbanColumn *c : m_board->columns()) {
        if (c->headerLabel() == label)
            return c;
    }
    return nullptr;
}

// The titles of the tasks with that status by sortOrder.
QStringList KanbanDropTest::columnOrder(const QString &status) const
{
    // Works on the full task list and not on the board, so hidden tasks turn up in the result as
    // well. The null argument names no dragged task, so every task of that status is listed.
    QList<TolvuTask *> tasks = kanbanColumnOthers(status, m_all, nullptr);
    QStringList out;
    for (const TolvuTask *t : tasks)
        out << t->title() + u':' + QString::number(t->sortOrder());
    return out;
}

// The centre of a row in the column's own coordinates, which is what the drag events expect. The
// rectangle is read at the time of the call, so the point must be worked out anew after a
// placeholder has shifted the rows. The row has to exist in the model.
QPoint KanbanDropTest::slotPoint(KanbanColumn *c, int row) const
{
    QAbstractItemView *list = c->listView();
    return list->viewport()->mapTo(c, list->visualRect(c->model()->index(row)).center());
}

// Sends one drag event straight to the column, without a real drag by the platform. The order of
// Qt's drags has to be kept: an enter that the column accepts comes first, then moves, then a drop
// or a leave. The mime data has to outlive the call, and it is the object made by the column that
// counts, not just its content.
void KanbanDropTest::sendDrag(KanbanColumn *c, QEvent::Type type, const QPoint &pos, QMimeData *data)
{
    if (type == QEvent::DragEnter) {
        QDragEnterEvent event(pos, Qt::MoveAction, data, Qt::LeftButton, {});
        QApplication::sendEvent(c, &event);
    } else if (type == QEvent::DragMove) {
        QDragMoveEvent event(pos, Qt::MoveAction, data, Qt::LeftButton, {});
        QApplication::sendEvent(c, &event);
    } else if (type == QEvent::Drop) {
        QDropEvent event(pos, Qt::MoveAction, data, Qt::LeftButton, {});
        QApplication::sendEvent(c, &event);
    } else {
        // A leave carries neither a position nor data, so both arguments are ignored for this
        // type.
        QDragLeaveEvent event;
        QApplication::sendEvent(c, &event);
    }
}

// A drop writes the moved task alone when its new neighbours leave room between their orders, and
// renumbers the target column from 0 only when they do not; the column it left keeps its gap. Every
// drop is one save.
void KanbanDropTest::insertPosition_data()
{
    QTest::addColumn<QString>("tasks");
    QTest::addColumn<QString>("dragged");
    QTest::addColumn<QString>("target");
    // The slot in the column ordered by sortOrder, with the dragged card still counted. For A B C
    // D, index 2 means before C, also when A is the card being dragged, and index 4 is the zone
    // below the last card.
    QTest::addColumn<int>("index");
    QTest::addColumn<QStringList>("expected"); // the target column by sortOrder
    QTest::addColumn<QStringList>("expectedOld"); // the dragged task's old column
    // Only tasks whose stored values really change are listed, sorted by title; a card that a
    // renumbering gives the order it already had is left out.
    QTest::addColumn<QStringList>("written"); // the tasks stored anew, by title

    const QString abcd = u"A:Doing:0 B:Doing:1 C:Doing:2 D:Doing:3"_s;
    // D would have to fit between A at 0 and B at 1, and no whole number lies between them.
    // Numbering from 0 gives A 0, D 1, B 2, C 3; A keeps its 0 and is therefore not written.
    QTest::newRow("D onto B, no room: renumbered")
        << abcd << "D" << "Doing" << 1 << QStringList{u"A:0"_s, u"D:1"_s, u"B:2"_s, u"C:3"_s} << QStringList()
        << QStringList{u"B"_s, u"C"_s, u"D"_s};
    // With A taken out, the neighbours are B at 1 and C at 2, again without room. B becomes 0 and
    // A becomes 1, while C and D already hold 2 and 3 and stay unwritten.
    QTest::newRow("A onto C, no room: renumbered")
        << abcd << "A" << "Doing" << 2 << QStringList{u"B:0"_s, u"A:1"_s, u"C:2"_s, u"D:3"_s} << QStringList()
        << QStringList{u"A"_s, u"B"_s};
    // Above the first card there is always one more number to take: 0 - 1 gives -1, and no other
    // card has to change. The end zone in the next row mirrors it with 3 + 1 = 4.
    QTest::newRow("D onto the top") << abcd << "D" << "Doing" << 0
                                    << QStringList{u"D:-1"_s, u"A:0"_s, u"B:1"_s, u"C:2"_s} << QStringList()
                                    << QStringList{u"D"_s};
    QTest::newRow("A onto the end zone") << abcd << "A" << "Doing" << 4
                                         << QStringList{u"B:1"_s, u"C:2"_s, u"D:3"_s, u"A:4"_s} << QStringList()
                                         << QStringList{u"A"_s};
    // The new order lies halfway between the neighbours: (0 + 10) / 2 = 5.
    QTest::newRow("into a gap") << u"A:Doing:0 B:Doing:10 C:Doing:20 D:Doing:30"_s << "D" << "Doing" << 1
                                << QStringList{u"A:0"_s, u"D:5"_s, u"B:10"_s, u"C:20"_s} << QStringList()
                                << QStringList{u"D"_s};
    // D at 7 already stands after C at 5, so its order fits the slot and the status stays the
    // same. The drop still succeeds and still ends the drag, but it neither stamps a task nor
    // saves.
    QTest::newRow("last card on its own end zone: nothing written")
        << u"A:Doing:0 B:Doing:3 C:Doing:5 D:Doing:7"_s << "D" << "Doing" << 4
        << QStringList{u"A:0"_s, u"B:3"_s, u"C:5"_s, u"D:7"_s} << QStringList() << QStringList();
    // U has a status without a column and is shown in the first one, so the slots there are U, T1,
    // T2 and index 2 means before T2. Only tasks that truly have the target status count as
    // neighbours: T1 at 1 and T2 at 2 leave no room, so these are numbered from 0 and U is not
    // touched.
    QTest::newRow("first column after an unmatched task")
        << u"U:Someday:0 T1:To_Do:1 T2:To_Do:2 X:Doing:0 Y:Doing:1"_s << "X" << "To Do" << 2
        << QStringList{u"T1:0"_s, u"X:1"_s, u"T2:2"_s} << QStringList{u"Y:1"_s}
        << QStringList{u"T1"_s, u"X"_s};
    // Index 3 is the end of a column that shows three cards. V is shown there too, yet its order 5
    // does not count, since its status is another one: U gets 2 from T1's 1, not 6.
    QTest::newRow("unmatched task into the first column")
        << u"U:Someday:0 V:Someday:5 T1:To_Do:1"_s << "U" << "To Do" << 3
        << QStringList{u"T1:1"_s, u"U:2"_s} << QStringList{u"V:5"_s} << QStringList{u"U"_s};
    // X at 3 already sorts before A at 4, so it keeps its order and only its status is written.
    QTest::newRow("other column, onto the first card, its order already fits")
        << u"A:Doing:4 B:Doing:9 X:To_Do:3"_s << "X" << "Doing" << 0
        << QStringList{u"X:3"_s, u"A:4"_s, u"B:9"_s} << QStringList() << QStringList{u"X"_s};
}

void KanbanDropTest::insertPosition()
{
    QFETCH(QString, tasks);
    QFETCH(QString, dragged);
    QFETCH(QString, target);
    QFETCH(int, index);
    QFETCH(QStringList, expected);
    QFETCH(QStringList, expectedOld);
    QFETCH(QStringList, written);
    build(tasks, true);
    showBoard();
    TolvuTask *moved = task(dragged);
    const QString oldStatus = moved->status();
    // Sets an order other than manual on purpose, so that the check after the drop shows that the
    // drop itself switched the board to the manual order.
    m_board->setSortOption(TaskSortOption::newest);
    QSignalSpy saves(&m_store->context, &model::ModelContext::saved);

    // The target column makes the drag data here, not the card's own column: which card is dragged
    // is state of the whole board. That state also outlives the mime data, which is why the data
    // can be deleted at once and handleDrop still finds the task.
    delete column(target)->makeDragProvider(moved);
    QCOMPARE(m_board->draggingTaskID(), std::optional<QUuid>(moved->id()));
    QVERIFY(column(target)->handleDrop(index));

    QCOMPARE(moved->status(), target);
    QCOMPARE(columnOrder(target), expected);
    if (oldStatus != target)
        QCOMPARE(columnOrder(oldStatus), expectedOld);
    QStringList stamped;
    // Goes through all tasks and not just the two columns, so a write to a task of any other
    // status would show up as well.
    for (const TolvuTask *t : std::as_const(m_all)) {
        if (t->updatedAt() == m_clock->now())
            stamped << t->title();
    }
    stamped.sort();
    QCOMPARE(stamped, written);
    // A renumbering that touches several tasks still has to come out as one save, and a drop that
    // changes nothing as none.
    QCOMPARE(saves.count(), written.isEmpty() ? 0 : 1);
    QCOMPARE(m_board->sortOption(), TaskSortOption::manual);
    QCOMPARE(m_board->draggingTaskID(), std::nullopt);
    QCOMPARE(m_board->activeDropTarget(), std::nullopt);
    QVERIFY(!m_store->context.hasChanges()); // saved
}

void KanbanDropTest::filteredBoardRenumbersShownTasksOnly()
{
    build(u"A:Doing:0 H:Doing:1 B:Doing:2 C:Doing:3 X:To_Do:0 G:To_Do:1 Y:To_Do:2"_s, true);
    // The host hides H and G.
    QList<TolvuTask *> shown = m_tasks->tasks();
    shown.removeOne(task(u"H"_s));
    shown.removeOne(task(u"G"_s));
    showBoard(shown);
    delete column(u"Doing"_s)->makeDragProvider(task(u"X"_s));
    // Index 1 counts the shown cards A, B, C. The neighbours are then A at 0 and B at 2, and X
    // gets 1. The hidden H also holds 1 and is not consulted, so two tasks may share an order
    // after a drop on a filtered board.
    QVERIFY(column(u"Doing"_s)->handleDrop(1)); // before B (A, B, C shown)
    QCOMPARE(columnOrder(u"Doing"_s), (QStringList{u"A:0"_s, u"H:1"_s, u"X:1"_s, u"B:2"_s, u"C:3"_s}));
    // The hidden tasks keep their orders; the column X left keeps its gap.
    QCOMPARE(columnOrder(u"To Do"_s), (QStringList{u"G:1"_s, u"Y:2"_s}));
}

void KanbanDropTest::completionAfterDrop_data()
{
    QTest::addColumn<bool>("storeStatuses");
    QTest::addColumn<QString>("tasks");
    QTest::addColumn<QString>("target");
    QTest::addColumn<bool>("checked");
    QTest::addColumn<QString>("completed"); // "now", "kept" or "none"

    QTest::newRow("open into completed") << true << u"T:To_Do:0"_s << "Done" << true << "now";
    QTest::newRow("checked into open") << true << u"T:Done:0!"_s << "Doing" << false << "none";
    // Moving from one completed status to another is not a new completion, so the date from two
    // days ago has to stay, although the status and updatedAt change.
    QTest::newRow("between two completed keeps completedAt") << true << u"T:Done:0!"_s << "Shipped" << true << "kept";
    QTest::newRow("open into open") << true << u"T:To_Do:0"_s << "Doing" << false << "none";
    QTest::newRow("default columns: into Done") << false << u"T:To_Do:0"_s << "Done" << true << "now";
    QTest::newRow("default columns: out of Done") << false << u"T:Done:0!"_s << "Blocked" << false << "none";
}

void KanbanDropTest::completionAfterDrop()
{
    QFETCH(bool, storeStatuses);
    QFETCH(QString, tasks);
    QFETCH(QString, target);
    QFETCH(bool, checked);
    QFETCH(QString, completed);
    build(tasks, storeStatuses);
    showBoard();
    TolvuTask *moved = task(u"T"_s);
    // Has to be read before the drop; the "kept" row compares the date afterwards with this value.
    const std::optional<QDateTime> before = moved->completedAt();

    delete column(target)->makeDragProvider(moved);
    QVERIFY(column(target)->handleDrop(0));

    QCOMPARE(moved->status(), target);
    QCOMPARE(moved->checked(), checked);
    // The three outcomes follow the change in completion: a task that becomes completed gets the
    // current time, one that stays completed keeps its date, and one that is open after the drop
    // has none.
    if (completed == u"now")
        QCOMPARE(moved->completedAt(), std::optional<QDateTime>(m_clock->now()));
    else if (completed == u"kept")
        QCOMPARE(moved->completedAt(), before);
    else
        QCOMPARE(moved->completedAt(), std::nullopt);
    QCOMPARE(moved->updatedAt(), m_clock->now());
    QVERIFY(!m_store->context.hasChanges());
}

void KanbanDropTest::syntheticDragMovesTheCard()
{
    build(u"A:Doing:0 B:Doing:1 C:Doing:2 X:To_Do:0"_s, true);
    showBoard();
    KanbanColumn *doing = column(u"Doing"_s);
    KanbanColumn *todo = column(u"To Do"_s);
    TolvuTask *x = task(u"X"_s);
    QMimeData *data = todo->makeDragProvider(x);
    QCOMPARE(model::TolvuTaskDragItem::decode(data->data(model::TolvuTaskDragItem::mimeType()))->taskID, x->id());

    // Over B, then over C: the placeholder follows without a gap.
    sendDrag(doing, QEvent::DragEnter, slotPoint(doing, 1), data);
    QCOMPARE(m_board->activeDropTarget(), (std::optional<KanbanDropTarget>(KanbanDropTarget{u"Doing"_s, 1})));
    sendDrag(doing, QEvent::DragMove, slotPoint(doing, 2), data);
    QCOMPARE(m_board->activeDropTarget(), (std::optional<KanbanDropTarget>(KanbanDropTarget{u"Doing"_s, 2})));
    // Leaving B's slot for C's may have set off a delayed clear. Once its 50 ms have passed, the
    // newer target must still stand, or the placeholder would flicker while the pointer travels
    // down the column.
    m_scheduler->advance(50);
    QCOMPARE(m_board->activeDropTarget(), (std::optional<KanbanDropTarget>(KanbanDropTarget{u"Doing"_s, 2})));
    // Under the last card: the end zone.
    const QPoint end(doing->width() / 2, doing->height() - 10);
    sendDrag(doing, QEvent::DragMove, end, data);
    QCOMPARE(m_board->activeDropTarget(), (std::optional<KanbanDropTarget>(KanbanDropTarget{u"Doing"_s, 3})));
    // The dragged card's row keeps its place but shows no card.
    const QModelIndex hidden = todo->model()->index(0);
    QCOMPARE(todo->listView()->visualRect(hidden).height(), 0);

    // The last move puts the target back on slot 1 before the drop. A at 0 and B at 1 leave no
    // room, so the column is numbered anew: A 0, X 1, B 2, C 3.
    sendDrag(doing, QEvent::DragMove, slotPoint(doing, 1), data);
    sendDrag(doing, QEvent::Drop, slotPoint(doing, 1), data);
    QCOMPARE(columnOrder(u"Doing"_s), (QStringList{u"A:0"_s, u"X:1"_s, u"B:2"_s, u"C:3"_s}));
    QCOMPARE(m_board->draggingTaskID(), std::nullopt);
    delete data;
}

void KanbanDropTest::foreignDragsAreRefused()
{
    build(u"A:Doing:0 X:To_Do:0"_s, true);
    showBoard();
    KanbanColumn *doing = column(u"Doing"_s);
    const QPoint point = slotPoint(doing, 0);

    // A drag from elsewhere with the same payload.
    QMimeData foreign;
    // The payload names a real task of this store and could be decoded without trouble. What the
    // column goes by is whether its own board started the drag, and here it did not.
    foreign.setData(model::TolvuTaskDragItem::mimeType(), model::TolvuTaskDragItem{task(u"X"_s)->id()}.encode());
    QDragEnterEvent enter(point, Qt::MoveAction, &foreign, Qt::LeftButton, {});
    QApplication::sendEvent(doing, &enter);
    QVERIFY(!enter.isAccepted());
    QDropEvent drop(point, Qt::MoveAction, &foreign, Qt::LeftButton, {});
    QApplication::sendEvent(doing, &drop);
    QVERIFY(!drop.isAccepted());
    // The direct call has to refuse as well: without a dragged task on the board there is nothing
    // to move, and it returns false instead of guessing from the slot.
    QVERIFY(!doing->handleDrop(0));
    QCOMPARE(task(u"X"_s)->status(), u"To Do"_s);

    // A drag started on a second board.
    TaskKanbanView other(m_tasks.get(), m_reconciler.get(), nullptr, nullptr);
    other.setTasks(m_tasks->tasks());
    std::unique_ptr<QMimeData> data(other.columns().first()->makeDragProvider(task(u"X"_s)));
    QVERIFY(other.draggingTaskID().has_value());
    QDragEnterEvent enterOther(point, Qt::MoveAction, data.get(), Qt::LeftButton, {});
    QApplication::sendEvent(doing, &enterOther);
    QVERIFY(!enterOther.isAccepted());
    QCOMPARE(m_board->activeDropTarget(), std::nullopt);
    QDropEvent dropOther(point, Qt::MoveAction, data.get(), Qt::LeftButton, {});
    QApplication::sendEvent(doing, &dropOther);
    QVERIFY(!dropOther.isAccepted());
    QCOMPARE(task(u"X"_s)->status(), u"To Do"_s);
    // A's order is checked too, because a refused drop must not renumber the column it was aimed
    // at.
    QCOMPARE(task(u"A"_s)->sortOrder(), 0);
}

void KanbanDropTest::dropExitClearsAfterDelay()
{
    build(u"A:Doing:0 B:Doing:1 X:To_Do:0"_s, true);
    showBoard();
    KanbanColumn *doing = column(u"Doing"_s);
    std::unique_ptr<QMimeData> data(doing->makeDragProvider(task(u"X"_s)));
    const KanbanDropTarget first{u"Doing"_s, 0};
    const KanbanDropTarget second{u"Doing"_s, 1};

    // The order enter, exit, enter is what a pointer produces on its way from one slot to the
    // next. The clear set off by leaving the first slot must apply to that slot only, so after its
    // 50 ms the second one is still the target.
    doing->dropEntered(first);
    doing->dropExited(first);
    doing->dropEntered(second);
    m_scheduler->advance(50);
    QCOMPARE(m_board->activeDropTarget(), std::optional<KanbanDropTarget>(second));

    doing->dropExited(second);
    // 49 ms after the exit the placeholder is still there, and 1 ms later it is gone, which pins
    // the delay to exactly 50 ms.
    m_scheduler->advance(49);
    QCOMPARE(m_board->activeDropTarget(), std::optional<KanbanDropTarget>(second));
    m_scheduler->advance(1);
    QCOMPARE(m_board->activeDropTarget(), std::nullopt);

    // Leaving the column through a synthetic leave.
    sendDrag(doing, QEvent::DragEnter, slotPoint(doing, 0), data.get());
    QCOMPARE(m_board->activeDropTarget(), std::optional<KanbanDropTarget>(first));
    sendDrag(doing, QEvent::DragLeave, {}, data.get());
    m_scheduler->advance(50);
    QCOMPARE(m_board->activeDropTarget(), std::nullopt);
    // Leaving a column clears the drop target but does not end the drag; the card may still be
    // dropped elsewhere.
    QVERIFY(m_board->draggingTaskID().has_value());
}

void KanbanDropTest::dragEndClearsAfterDelay()
{
    build(u"A:Doing:0 B:Doing:1"_s, true);
    showBoard();
    KanbanColumn *doing = column(u"Doing"_s);
    TolvuTask *a = task(u"A"_s);
    TolvuTask *b = task(u"B"_s);
    delete doing->makeDragProvider(a);
    // The card is hidden as soon as its drag data is made, even though that data has already been
    // deleted here.
    QCOMPARE(doing->listView()->visualRect(doing->model()->index(0)).height(), 0);
    // The end of a drag takes effect only after 150 ms: at 149 the card still counts as dragged,
    // at 150 it does not. The delay leaves time for a drop to be handled first.
    doing->finishDrag(a->id());
    m_scheduler->advance(149);
    QCOMPARE(m_board->draggingTaskID(), std::optional<QUuid>(a->id()));
    m_scheduler->advance(1);
    QCOMPARE(m_board->draggingTaskID(), std::nullopt);
    // Polls with the event loop running, because the row may get its height back only when the
    // list is laid out again.
    QTRY_VERIFY(doing->listView()->visualRect(doing->model()->index(0)).height() > 0);

    // An earlier drag's end leaves a later drag of another card alone.
    delete doing->makeDragProvider(a);
    doing->finishDrag(a->id());
    delete doing->makeDragProvider(b);
    m_scheduler->advance(150);
    QCOMPARE(m_board->draggingTaskID(), std::optional<QUuid>(b->id()));

    // After a drop the delayed step finds nothing to do.
    QVERIFY(doing->handleDrop(0));
    doing->finishDrag(b->id());
    m_scheduler->advance(150);
    QCOMPARE(m_board->draggingTaskID(), std::nullopt);
    QCOMPARE(columnOrder(u"Doing"_s), (QStringList{u"B:-1"_s, u"A:0"_s}));
}

// Brings running animations to their end, so that what a test records afterwards comes from its
// own action and not from showing the board or starting the drag.
void KanbanDropTest::finishMotions()
{
    for (KanbanColumn *c : m_board->columns())
        c->motion()->finish();
}

void KanbanDropTest::boardActions_animate_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<bool>("reduced");
    QTest::addColumn<int>("durationMs");
    QTest::newRow("drag start: the card leaves its column over 0.2 s") << u"dragStart"_s << false << 200;
    QTest::newRow("drop entered: the placeholder comes in over 0.15 s") << u"dropEntered"_s << false << 150;
    QTest::newRow("drop exited: 0.05 s later it goes over 0.15 s") << u"dropExited"_s << false << 150;
    QTest::newRow("drop: the card settles over 0.25 s") << u"drop"_s << false << 250;
    // As in the tasks view: the host gives the board the store's tasks again once the store announces
    // the drop, after the board followed it itself.
    QTest::newRow("drop, the host following the store: it still settles over 0.25 s") << u"hostedDrop"_s << false
                                                                                       << 250;
    QTest::newRow("cancelled drag: the card slides back over 0.2 s") << u"cancel"_s << false << 200;
    QTest::newRow("toggle: the card changes column over 0.2 s") << u"toggle"_s << false << 200;
    QTest::newRow("the host's list changes: the card leaves over 0.2 s") << u"hostList"_s << false << 200;
    QTest::newRow("reduced motion: drag start at once") << u"dragStart"_s << true << 0;
    QTest::newRow("reduced motion: placeholder at once") << u"dropEntered"_s << true << 0;
    QTest::newRow("reduced motion: drop at once") << u"drop"_s << true << 0;
    QTest::newRow("reduced motion: cancel at once") << u"cancel"_s << true << 0;
    QTest::newRow("reduced motion: toggle at once") << u"toggle"_s << true << 0;
    QTest::newRow("reduced motion: the host's list at once") << u"hostList"_s << true << 0;
}

void KanbanDropTest::boardActions_animate()
{
    QFETCH(QString, action);
    QFETCH(bool, reduced);
    QFETCH(int, durationMs);
    // Held for the whole test, since the setting has to be in force both when a motion would start
    // and when the results are checked.
    const theme::ui::ReducedMotionOverride reducedMotion(reduced);
    build(u"A:Doing:0 B:Doing:1 X:To_Do:0 Y:To_Do:1"_s, true);
    showBoard();
    KanbanColumn *doing = column(u"Doing"_s);
    KanbanColumn *todo = column(u"To Do"_s);
    KanbanColumn *done = column(u"Done"_s);
    TolvuTask *x = task(u"X"_s);
    const KanbanDropTarget overB{u"Doing"_s, 1};
    const bool drop = action == u"drop" || action == u"hostedDrop";
    // The board serves as the context of the connection, so it ends with the board and the store
    // cannot call into a destroyed one.
    if (action == u"hostedDrop")
        connect(m_tasks.get(), &model::StoreScope::changed, m_board.get(), [this] { m_board->setTasks(m_tasks->tasks()); });
    std::unique_ptr<QMimeData> data;
    // The actions left out here either make the drag data themselves, as their measured step, or
    // involve no drag at all.
    if (action != u"dragStart" && action != u"toggle" && action != u"hostList")
        data.reset(todo->makeDragProvider(x));
    // An exit and a drop both need a placeholder to be in place already; entering here and
    // finishing the motions puts it there at rest.
    if (action == u"dropExited" || drop)
        doing->dropEntered(overB);
    finishMotions();

    // Created after the motions have been finished, so its list holds only what the action below
    // starts. Moving it up would mix in the durations of the preparation.
    const theme::ui::MotionProbe probe;
    // The data changes at once, whatever is painted.
    if (action == u"dragStart") {
        data.reset(todo->makeDragProvider(x));
        QCOMPARE(m_board->draggingTaskID(), std::optional<QUuid>(x->id()));
        QCOMPARE(todo->listView()->visualRect(todo->model()->index(0)).height(), 0);
    } else if (action == u"dropEntered") {
        doing->dropEntered(overB);
        QCOMPARE(m_board->activeDropTarget(), std::optional<KanbanDropTarget>(overB));
    } else if (action == u"dropExited") {
        doing->dropExited(overB);
        // The placeholder starts to go only once the 50 ms exit delay has run, so the scheduler
        // has to be advanced before a motion can be recorded.
        m_scheduler->advance(50);
        QCOMPARE(m_board->activeDropTarget(), std::nullopt);
    } else if (drop) {
        QVERIFY(doing->handleDrop(1));
        QCOMPARE(x->status(), u"Doing"_s);
        QCOMPARE(columnOrder(u"Doing"_s), (QStringList{u"A:0"_s, u"X:1"_s, u"B:2"_s}));
        QCOMPARE(m_board->draggingTaskID(), std::nullopt);
        // Lets queued store announcements arrive. In the hosted case this is where the board is
        // handed the store's tasks a second time, and the card still has to be in row 1
        // afterwards.
        QCoreApplication::processEvents();
        QCOMPARE(doing->model()->rowOf(x), 1);
    } else if (action == u"cancel") {
        doing->finishDrag(x->id());
        m_scheduler->advance(150);
        QCOMPARE(m_board->draggingTaskID(), std::nullopt);
        QVERIFY(todo->listView()->visualRect(todo->model()->index(0)).height() > 0);
    } else if (action == u"toggle") {
        // Emits the column's request directly, as if the card had been ticked. The board then
        // gives X the status Done, the first completed one, and not Shipped.
        emit todo->toggleRequested(x);
        QVERIFY(x->checked());
        QCOMPARE(x->status(), u"Done"_s);
        QCoreApplication::processEvents();
        QCOMPARE(done->model()->rowOf(x), 0);
        QCOMPARE(todo->model()->rowOf(x), -1);
    } else if (action == u"hostList") {
        QList<TolvuTask *> shown = m_tasks->tasks();
        shown.removeOne(x);
        m_board->setTasks(shown);
        QCOMPARE(todo->model()->rowOf(x), -1);
    }
    // With reduced motion not even a motion of zero length may start. The checks above have
    // already shown that the data changed all the same.
    if (reduced) {
        QVERIFY(probe.started().isEmpty());
        QVERIFY(!m_board->isAnimating());
        return;
    }
    QVERIFY(!probe.started().isEmpty());
    for (const theme::ui::MotionProbe::Started &started : probe.started()) {
        QCOMPARE(started.name, u"kanbanColumn"_s);
        QCOMPARE(started.durationMs, durationMs);
        QCOMPARE(started.curve.kind, theme::ui::AnimationCurve::Kind::easeOut);
    }
    // A column counts as moving when its own motion object is among those recorded, which also
    // tells which of the columns was animated.
    const auto moving = [&](KanbanColumn *c) {
        return probe.last(u"kanbanColumn"_s) && std::any_of(probe.started().cbegin(), probe.started().cend(),
                                                             [&](const auto &s) { return s.motion == c->motion()->motion(); });
    };
    // Sets the animations to their midpoint by hand, for example 125 of 250 ms, so the looks below
    // do not depend on how fast the machine runs.
    for (const auto &started : probe.started())
        started.motion->animation()->setCurrentTime(durationMs / 2);
    QVERIFY(m_board->isAnimating());
    const quintptr key = ListMotion::keyOf(x);
    if (action == u"dragStart") {
        QVERIFY(moving(todo));
        QCOMPARE(todo->motion()->leavingCount(), 1);
    } else if (action == u"dropEntered" || action == u"dropExited") {
        QVERIFY(moving(doing));
        // The placeholder has no task, so it is looked up by a fixed key of its own instead of one
        // derived from a task.
        const ListMotion::Look placeholder = doing->motion()->lookOf(KanbanColumn::placeholderMotionKey);
        const ListMotion::Look b = doing->motion()->lookOf(ListMotion::keyOf(task(u"B"_s)));
        if (action == u"dropEntered") {
            QVERIFY(placeholder.opacity > 0 && placeholder.opacity < 1);
            // Offsets are measured from the place in the finished layout. A negative y means the
            // item is drawn above its final place and still on its way down; a positive one means
            // it is moving up.
            QVERIFY(placeholder.offset.y() < 0);
            QVERIFY(b.offset.y() < 0); // B makes room from where it stood
        } else {
            QCOMPARE(doing->motion()->leavingCount(), 1);
            QVERIFY(b.offset.y() > 0); // B moves up into the placeholder's room
        }
    } else if (drop) {
        QVERIFY(moving(doing));
        const double opacity = doing->motion()->lookOf(key).opacity;
        QVERIFY(opacity > 0 && opacity < 1);
        // The card left its column as the drag began: the card under it stays as it is.
        const ListMotion::Look y = todo->motion()->lookOf(ListMotion::keyOf(task(u"Y"_s)));
        QCOMPARE(y.opacity, 1.0);
        QCOMPARE(y.offset, QPointF());
    } else if (action == u"cancel") {
        QVERIFY(moving(todo));
        const double opacity = todo->motion()->lookOf(key).opacity;
        QVERIFY(opacity > 0 && opacity < 1);
    } else if (action == u"hostList") {
        QVERIFY(moving(todo));
        // X is already out of the model, yet it is still painted while it fades, and the leaving
        // count keeps track of such cards.
        QCOMPARE(todo->motion()->leavingCount(), 1);
        QVERIFY(todo->motion()->lookOf(ListMotion::keyOf(task(u"Y"_s))).offset.y() > 0);
    } else if (action == u"toggle") {
        QVERIFY(moving(todo) && moving(done));
        QCOMPARE(todo->motion()->leavingCount(), 1);
        const double opacity = done->motion()->lookOf(key).opacity;
        QVERIFY(opacity > 0 && opacity < 1);
    }
    // At the full duration everything has to be at rest: nothing animates, no card is still
    // leaving, and X is fully opaque. The loop asks every column, so one without X has to answer
    // with opacity 1 too.
    for (const auto &started : probe.started())
        started.motion->animation()->setCurrentTime(durationMs);
    QVERIFY(!m_board->isAnimating());
    for (KanbanColumn *c : m_board->columns()) {
        QCOMPARE(c->motion()->lookOf(key).opacity, 1.0);
        QCOMPARE(c->motion()->leavingCount(), 0);
    }

    // A change that comes while the cards move shows at once.
    if (action == u"dropEntered") {
        // Slot 0 starts a new motion, and slot 2 comes while that one is running. The second
        // change starts none and stops the first, so the cards jump to their places instead of
        // setting off from halfway positions.
        doing->dropEntered({u"Doing"_s, 0});
        const qsizetype count = probe.started().size();
        doing->dropEntered({u"Doing"_s, 2});
        QCOMPARE(probe.started().size(), count);
        QCOMPARE(m_board->activeDropTarget(), (std::optional<KanbanDropTarget>(KanbanDropTarget{u"Doing"_s, 2})));
        QVERIFY(!doing->motion()->isRunning());
    }
}

// A drop in the tasks view, as a person makes it: the board's host follows the store and, on the
// first drop, the sort order it switches to. Frame by frame on the motion's clock, every card of the
// column dropped on sets off from where it was drawn and moves at most a few pixels a frame, and the
// dropped card comes in where the placeholder stood.
void KanbanDropTest::dropInTheTasksView_movesEveryCardOverFrames_data()
{
    QTest::addColumn<QString>("dragged");
    QTest::addColumn<QString>("column");
    QTest::addColumn<int>("index");
    QTest::addColumn<bool>("manualBefore");
    // Tells whether the placeholder had come to rest before the drop; if not, the cards set off
    // from places between two rows.
    QTest::addColumn<bool>("placeholderSettled");
    QTest::addColumn<bool>("reduced");
    QTest::newRow("onto a card in another column") << u"X"_s << u"Doing"_s << 1 << true << true << false;
    QTest::newRow("the first drop: the sort order turns manual") << u"X"_s << u"Doing"_s << 1 << false << true << false;
    QTest::newRow("while the placeholder still comes in") << u"X"_s << u"Doing"_s << 1 << true << false << false;
    QTest::newRow("the first drop, the placeholder still coming in")
        << u"X"_s << u"Doing"_s << 1 << false << false << false;
    QTest::newRow("onto the first card of another column") << u"Y"_s << u"Doing"_s << 0 << true << true << false;
    QTest::newRow("onto another column's end") << u"X"_s << u"Doing"_s << 3 << true << true << false;
    QTest::newRow("within the column") << u"A"_s << u"Doing"_s << 2 << true << true << false;
    QTest::newRow("the first drop within the column") << u"A"_s << u"Doing"_s << 2 << false << true << false;
    QTest::newRow("reduced motion: at once") << u"X"_s << u"Doing"_s << 1 << false << true << true;
}

void KanbanDropTest::dropInTheTasksView_movesEveryCardOverFrames()
{
    QFETCH(QString, dragged);
    QFETCH(QString, column);
    QFETCH(int, index);
    QFETCH(bool, manualBefore);
    QFETCH(bool, placeholderSettled);
    QFETCH(bool, reduced);
    const theme::ui::ReducedMotionOverride reducedMotion(reduced);
    build(u"A:Doing:0 B:Doing:1 C:Doing:2 X:To_Do:0 Y:To_Do:1"_s, true);
    TasksView view(m_tasks.get(), nullptr, m_reconciler.get(), nullptr, nullptr);
    view.resize(1400, 700);
    view.setViewMode(TaskViewMode::kanban);
    if (manualBefore)
        view.setSortOption(TaskSortOption::manual);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QCoreApplication::processEvents();
    TaskKanbanView *board = view.kanbanView();
    QVERIFY(board);
    KanbanColumn *target = nullptr;
    KanbanColumn *source = nullptr;
    for (KanbanColumn *c : board->columns()) {
        if (c->headerLabel() == column)
            target = c;
        // The source is found through the model and not by the task's status, so it is the column
        // that really shows the card.
        if (c->model()->rowOf(task(dragged)) >= 0)
            source = c;
    }
    QVERIFY(target && source);
    const auto settle = [&] {
        for (KanbanColumn *c : board->columns())
            c->motion()->finish();
    };
    // Where each card of a column is drawn now: its place and its motion's offset; none while hidden.
    const auto drawn = [&](KanbanColumn *c, TolvuTask *t) -> std::optional<QPointF> {
        const std::optional<QRect> rect = c->cardRect(t);
        if (!rect)
            return std::nullopt;
        return QPointF(rect->topLeft()) + c->motion()->lookOf(ListMotion::keyOf(t)).offset;
    };

    TolvuTask *moved = task(dragged);
    std::unique_ptr<QMimeData> data(source->makeDragProvider(moved));
    // Ends the motion that hiding the dragged card set off, so the recording begins with the
    // placeholder's arrival.
    settle();
    // Aims at the centre of the row when the slot has a card. For the slot after the last one,
    // such as index 3 in a column of three, it takes a point just inside the viewport's lower left
    // corner instead.
    const QPoint at = index < target->count() ? slotPoint(target, index)
                                              : target->listView()->viewport()->mapTo(
                                                    target, target->listView()->viewport()->rect().bottomLeft() +
                                                                QPoint(20, -4));
    const theme::ui::MotionProbe probe;
    sendDrag(target, QEvent::DragEnter, at, data.get());
    QCOMPARE(board->activeDropTarget(), (std::optional<KanbanDropTarget>(KanbanDropTarget{column, index})));
    if (placeholderSettled) {
        settle();
    } else if (!reduced) {
        // A few frames into the placeholder's arrival.
        QVERIFY(!probe.started().isEmpty());
        // 40 ms is inside the placeholder's 150 ms arrival, so the drop catches the cards part of
        // the way.
        for (const auto &started : probe.started())
            started.motion->animation()->setCurrentTime(40);
    }
    // The positions on screen right before the drop. The dropped card is left out because it is
    // hidden or in another column, and it is checked on its own through cameIn.
    QHash<TolvuTask *, QPointF> before;
    for (TolvuTask *t : target->columnTasks()) {
        if (t != moved && drawn(target, t))
            before.insert(t, *drawn(target, t));
    }
    QVERIFY(!before.isEmpty());
    // Splits the recording: entries from this index on belong to the drop, those before it to the
    // placeholder.
    const qsizetype startedBefore = probe.started().size();

    sendDrag(target, QEvent::Drop, at, data.get());
    QCOMPARE(moved->status(), column);
    QCOMPARE(board->draggingTaskID(), std::nullopt);
    // The store announces the drop, the host follows it, the motion starts.
    for (int i = 0; i < 4; ++i)
        QCoreApplication::processEvents();
    QCOMPARE(view.sortOption(), TaskSortOption::manual);
    QVERIFY(target->model()->rowOf(moved) >= 0);

    if (reduced) {
        QVERIFY(probe.started().isEmpty());
        QVERIFY(!board->isAnimating());
        return;
    }
    QList<QPointer<theme::ui::Motion>> motions;
    // Only the drop's motions are collected and moved on by hand. The guarded pointers turn null
    // should a motion be deleted meanwhile.
    for (qsizetype i = startedBefore; i < probe.started().size(); ++i)
        motions.append(probe.started().at(i).motion);
    QVERIFY2(std::any_of(motions.cbegin(), motions.cend(),
                         [&](const auto &m) { return m == target->motion()->motion(); }),
             "the column dropped on moves");
    QVERIFY(target->motion()->isRunning());
    // The host's update arrives after the board's own reaction to the drop. It must not replace
    // the settling motion of 250 ms with the 200 ms one of an ordinary list change.
    QCOMPARE(target->motion()->motion()->animation()->duration(), 250);

    QHash<TolvuTask *, QPointF> last = before;
    bool cameIn = false;
    // Walks through the motion in steps of 10 ms. The last step, 260, is cut to the animation's
    // duration, so the end state is reached whatever the step size.
    for (int ms = 0; ms <= 260; ms += 10) {
        for (const QPointer<theme::ui::Motion> &m : std::as_const(motions)) {
            if (m && m->isRunning())
                m->animation()->setCurrentTime(std::min(ms, m->animation()->duration()));
        }
        for (auto it = last.begin(); it != last.end(); ++it) {
            const std::optional<QPointF> now = drawn(target, it.key());
            QVERIFY(now);
            const double step = std::abs(now->y() - it.value().y());
            // At 0 ms a card may differ by at most 1 pixel from where it stood before the drop,
            // which shows that it sets off from there. After that 16 pixels per step is the limit,
            // so a card that leaps to its new place fails the test.
            QVERIFY2(step <= (ms == 0 ? 1.0 : 16.0),
                     qPrintable(u"%1 moved %2 px at %3 ms"_s.arg(it.key()->title()).arg(step).arg(ms)));
            it.value() = *now;
        }
        const ListMotion::Look look = target->motion()->lookOf(ListMotion::keyOf(moved));
        // Only the first frame counts: there the dropped card has to be mostly transparent or away
        // from its final place. A card that simply appeared would have neither.
        if (ms == 0)
            cameIn = look.opacity < 0.5 || !look.offset.isNull();
    }
    QVERIFY2(cameIn, "the dropped card comes in over the motion");
    QVERIFY(!board->isAnimating());
    // The last drawn position has to equal the laid-out place, so no offset is left over once the
    // motion is done.
    for (auto it = last.cbegin(); it != last.cend(); ++it)
        QCOMPARE(it.value(), QPointF(target->cardRect(it.key())->topLeft()));
}

// Gives null when the window is not exposed. The check macros of Qt Test return without a value
// and cannot be used in a function that returns one, so the callers verify the result.
std::unique_ptr<TasksView> KanbanDropTest::showTasksView(TaskFilterOption filter)
{
    auto view = std::make_unique<TasksView>(m_tasks.get(), nullptr, m_reconciler.get(), nullptr, nullptr);
    view->resize(1400, 700);
    view->setViewMode(TaskViewMode::kanban);
    view->setSortOption(TaskSortOption::manual);
    view->setFilterOption(filter);
    // The checked tasks of a build were completed two days earlier; with all times allowed, only
    // the filter passed in decides whether they are shown.
    view->setCompletedDateFilter(CompletedDateFilter::allTime);
    view->show();
    if (!QTest::qWaitForWindowExposed(view.get()))
        return nullptr;
    QCoreApplication::processEvents();
    return view;
}

// Works out the board from scratch by filtering, sorting and splitting all tasks, and compares
// that with what the view reached through its single updates. It is called before an action, to
// show that the starting point agrees, and after it. The resets are counted by the callers through
// their spies.
void KanbanDropTest::compareWithFullBuild(TasksView &view)
{
    TaskKanbanView *board = view.kanbanView();
    QVERIFY(board);
    TaskListOptions options;
    // The options are read from the view and not passed in, because a drop can change the sort
    // order.
    options.sortOption = view.sortOption();
    options.filterOption = view.filterOption();
    options.completedDateFilter = view.completedDateFilter();
    const QList<TolvuTask *> sorted =
        sortedTasks(filteredTasks(m_tasks->tasks(), options, m_clock->now()), options.sortOption);
    const QList<QList<TolvuTask *>> columns = boardColumnTasks(sorted, board->columnStatuses());
    QCOMPARE(board->columns().size(), columns.size());
    for (int i = 0; i < int(columns.size()); ++i) {
        QStringList shown, built;
        for (const TolvuTask *t : board->columns().at(i)->columnTasks())
            shown << t->title();
        for (const TolvuTask *t : columns.at(i))
            built << t->title();
        QCOMPARE(shown, built);
        // Each card is found at its row.
        for (int row = 0; row < int(columns.at(i).size()); ++row)
            QCOMPARE(board->columns().at(i)->model()->rowOf(columns.at(i).at(row)), row);
    }
    QCOMPARE(board->tasks(), sorted);
}

// The header label is the key, so labels have to be distinct within a board. The spies have to be
// made after the view is shown, otherwise the filling of the columns would be counted too.
QHash<QString, KanbanDropTest::ColumnSpies> KanbanDropTest::spyOnColumns(TaskKanbanView *board)
{
    QHash<QString, ColumnSpies> spies;
    for (KanbanColumn *c : board->columns()) {
        KanbanColumnModel *m = c->model();
        spies.insert(c->headerLabel(), {std::make_shared<QSignalSpy>(m, &QAbstractItemModel::modelReset),
                                        std::make_shared<QSignalSpy>(m, &QAbstractItemModel::rowsInserted),
                                        std::make_shared<QSignalSpy>(m, &QAbstractItemModel::rowsRemoved),
                                        std::make_shared<QSignalSpy>(m, &QAbstractItemModel::rowsMoved)});
    }
    return spies;
}

// A drop writes the card's status and order: the store moves that task alone in its list, and the
// board moves that card alone (rows out, in or moved, no column reset) to where a build of every
// task would put it, the tasks the filter hides left where they are.
void KanbanDropTest::dropInTheTasksView_movesTheCardAlone_data()
{
    QTest::addColumn<QString>("tasks");
    QTest::addColumn<bool>("incompleteOnly");
    QTest::addColumn<QString>("dragged");
    QTest::addColumn<QString>("target");
    QTest::addColumn<int>("index");
    QTest::addColumn<QStringList>("expected"); // the target column's cards after the drop

    // The orders lie well apart, so each drop finds room and writes the dragged task alone. With
    // neighbours such as 0 and 1 the column would be renumbered, and more than one task would move
    // in the store.
    const QString board = u"A:Doing:0 B:Doing:10 C:Doing:20 X:To_Do:0 Y:To_Do:5"_s;
    QTest::newRow("first of another column") << board << false << "Y" << "Doing" << 0
                                             << QStringList{u"Y"_s, u"A"_s, u"B"_s, u"C"_s};
    QTest::newRow("middle of another column") << board << false << "X" << "Doing" << 2
                                              << QStringList{u"A"_s, u"B"_s, u"X"_s, u"C"_s};
    QTest::newRow("last of another column") << board << false << "X" << "Doing" << 3
                                            << QStringList{u"A"_s, u"B"_s, u"C"_s, u"X"_s};
    QTest::newRow("first of its own column") << board << false << "C" << "Doing" << 0
                                             << QStringList{u"C"_s, u"A"_s, u"B"_s};
    QTest::newRow("middle of its own column") << board << false << "A" << "Doing" << 2
                                              << QStringList{u"B"_s, u"A"_s, u"C"_s};
    QTest::newRow("last of its own column") << board << false << "A" << "Doing" << 3
                                            << QStringList{u"B"_s, u"C"_s, u"A"_s};
    // H is hidden (done, under "Incomplete"): the drop goes between the shown cards around it.
    QTest::newRow("beside a card the filter hides")
        << u"A:Doing:0 H:Doing:5! B:Doing:10 C:Doing:20 X:To_Do:0"_s << true << "X" << "Doing" << 1
        << QStringList{u"A"_s, u"X"_s, u"B"_s, u"C"_s};
    // U's status has no column: it shows in the first, and leaves it for its new one.
    QTest::newRow("from the first column, its status without one")
        << u"U:Someday:12 T:To_Do:1 A:Doing:0 B:Doing:10"_s << false << "U" << "Doing" << 1
        << QStringList{u"A"_s, u"U"_s, u"B"_s};
}

void KanbanDropTest::dropInTheTasksView_movesTheCardAlone()
{
    QFETCH(QString, tasks);
    QFETCH(bool, incompleteOnly);
    QFETCH(QString, dragged);
    QFETCH(QString, target);
    QFETCH(int, index);
    QFETCH(QStringList, expected);
    build(tasks, true);
    const std::unique_ptr<TasksView> view = showTasksView(incompleteOnly ? TaskFilterOption::incomplete
                                                                         : TaskFilterOption::all);
    QVERIFY(view);
    TaskKanbanView *board = view->kanbanView();
    QVERIFY(board);
    compareWithFullBuild(*view);
    TolvuTask *moved = task(dragged);
    // The source column is noted before the drop, by where the card is shown. For U, whose status
    // has no column, this is "To Do" and not "Someday".
    QString from;
    for (KanbanColumn *c : board->columns()) {
        if (c->model()->rowOf(moved) >= 0)
            from = c->headerLabel();
    }
    const QHash<QString, ColumnSpies> spies = spyOnColumns(board);
    QSignalSpy listed(m_tasks.get(), &model::TaskStore::tasksChanged);
    int storeMoves = 0;
    connect(m_tasks.get(), &model::TaskStore::tasksMoved, this, [&storeMoves] { ++storeMoves; });

    KanbanColumn *to = nullptr;
    for (KanbanColumn *c : board->columns()) {
        if (c->headerLabel() == target)
            to = c;
    }
    QVERIFY(to);
    delete to->makeDragProvider(moved);
    QVERIFY(to->handleDrop(index));
    // The store announces its changes later and not within the call, so the counts below mean
    // something only once nothing is pending and the view has handled its events.
    QTRY_VERIFY(!m_tasks->isAnnouncePending());
    QCoreApplication::processEvents();

    QCOMPARE(moved->status(), target);
    QStringList shown;
    for (const TolvuTask *t : to->columnTasks())
        shown << t->title();
    QCOMPARE(shown, expected);
    compareWithFullBuild(*view);
    // The store must report the drop through tasksMoved, exactly once, and not through
    // tasksChanged.
    QCOMPARE(listed.count(), 0);
    QCOMPARE(storeMoves, 1);
    for (auto it = spies.cbegin(); it != spies.cend(); ++it) {
        QCOMPARE(it->resets->count(), 0);
        // Within one column the card has to come as a single row move. Between two columns it is
        // one removal in the source and one insertion in the target, and the remaining columns
        // emit nothing.
        const bool source = it.key() == from, dest = it.key() == target;
        QCOMPARE(it->moved->count(), source && dest ? 1 : 0);
        QCOMPARE(it->removed->count(), source && !dest ? 1 : 0);
        QCOMPARE(it->inserted->count(), dest && !source ? 1 : 0);
    }
}

// A tick writes the check and the status: the card moves alone to its new column, at its place
// there, or leaves the board when the filter hides it now, or comes when it shows it now.
void KanbanDropTest::tickInTheTasksView_movesTheCardAlone_data()
{
    QTest::addColumn<QString>("tasks");
    QTest::addColumn<int>("filter"); // TaskFilterOption
    QTest::addColumn<QString>("ticked");
    QTest::addColumn<QString>("from"); // the columns it leaves and enters; empty for none
    QTest::addColumn<QString>("to");

    // Both columns have several cards, so a ticked one has to find its place among others. The
    // table names only the columns; the place within them is checked by comparing with a full
    // build.
    const QString board = u"A:To_Do:0 B:To_Do:1 C:To_Do:2 D:Done:0! E:Done:1! F:Done:3!"_s;
    QTest::newRow("first, to the first of Done") << board << int(TaskFilterOption::all) << "A" << "To Do" << "Done";
    QTest::newRow("middle, to the middle of Done") << board << int(TaskFilterOption::all) << "B" << "To Do" << "Done";
    QTest::newRow("last, to the middle of Done") << board << int(TaskFilterOption::all) << "C" << "To Do" << "Done";
    QTest::newRow("back to To Do, its middle") << board << int(TaskFilterOption::all) << "E" << "Done" << "To Do";
    // Under this filter a ticked card leaves "To Do" and enters no column, since it is completed
    // and therefore hidden. The next row is the reverse: E was hidden, is unticked and appears.
    QTest::newRow("hidden by the filter now") << board << int(TaskFilterOption::incomplete) << "B" << "To Do" << "";
    QTest::newRow("shown by the filter now") << board << int(TaskFilterOption::incomplete) << "E" << "" << "To Do";
    QTest::newRow("out of the first column, its status without one")
        << u"U:Someday:1 A:To_Do:0 C:To_Do:2 D:Done:0! F:Done:3!"_s << int(TaskFilterOption::all) << "U" << "To Do"
        << "Done";
}

void KanbanDropTest::tickInTheTasksView_movesTheCardAlone()
{
    QFETCH(QString, tasks);
    QFETCH(int, filter);
    QFETCH(QString, ticked);
    QFETCH(QString, from);
    QFETCH(QString, to);
    build(tasks, true);
    const std::unique_ptr<TasksView> view = showTasksView(TaskFilterOption(filter));
    QVERIFY(view);
    TaskKanbanView *board = view->kanbanView();
    QVERIFY(board);
    compareWithFullBuild(*view);
    const QHash<QString, ColumnSpies> spies = spyOnColumns(board);
    TolvuTask *t = task(ticked);

    view->toggleTask(t);
    QTRY_VERIFY(!m_tasks->isAnnouncePending());
    QCoreApplication::processEvents();

    // The task ends up checked when it goes to Done, or when it leaves "To Do" without entering a
    // column because the filter hides it. In the remaining rows it was checked before and is open
    // now.
    QCOMPARE(t->checked(), to == u"Done" || (to.isEmpty() && from == u"To Do"));
    compareWithFullBuild(*view);
    for (auto it = spies.cbegin(); it != spies.cend(); ++it) {
        QCOMPARE(it->resets->count(), 0);
        // A tick changes the status, so the card goes from one column to another or in or out of
        // view, but is never moved inside a column. An empty from or to matches no header, so no
        // removal or insertion is expected for it.
        QCOMPARE(it->moved->count(), 0);
        QCOMPARE(it->removed->count(), it.key() == from ? 1 : 0);
        QCOMPARE(it->inserted->count(), it.key() == to ? 1 : 0);
    }
}

void KanbanDropTest::goneTaskIsNotDropped()
{
    build(u"A:Doing:0 X:To_Do:0"_s, true);
    showBoard();
    TolvuTask *x = task(u"X"_s);
    delete column(u"Doing"_s)->makeDragProvider(x);
    // The task is deleted between the start of the drag and the drop, while the board still has
    // its id as the dragged one.
    m_reconciler->deleteTask(x);
    QVERIFY(!column(u"Doing"_s)->handleDrop(0));
    QCOMPARE(x->status(), u"To Do"_s);
    // The refusal comes before any side effect: the status stays, and the board does not switch to
    // the manual order as it does for a drop that succeeds.
    QCOMPARE(m_board->sortOption(), TaskSortOption::newest);
}

// Provides the main function, which sets up a QApplication and runs the private slots. It needs
// only the class declaration, so a test may be defined after it.
QTEST_MAIN(KanbanDropTest)

void KanbanDropTest::dropIntoAndOutOfDone_writesTheClosedDocumentsCard()
{
    build(u"T:To_Do:0"_s, true);
    TolvuTask *moved = task(u"T"_s);
    // The task card in the document refers to its task by this text form of the id, in upper case
    // and without braces.
    const QString id = moved->id().toString(QUuid::WithoutBraces).toUpper();
    auto *document = new model::Document(
        u"Notes"_s, QString(),
        (u"{\"type\":\"doc\",\"content\":[{\"type\":\"taskCard\",\"attrs\":{\"checked\":false,\"taskId\":\""_s + id +
         u"\"},\"content\":[{\"type\":\"taskCardTitle\",\"content\":[{\"type\":\"text\",\"text\":\"T\"}]},"
         u"{\"type\":\"taskCardDescription\"}]}]}"_s)
            .toUtf8(),
        u"Notes"_s, nullptr);
    m_store->context.insert(document);
    // The link from the task to its document is what lets a drop find the card to update. Both are
    // saved before the board is shown, so the checks for unsaved changes start from a clean
    // context.
    moved->setSourceDocumentId(document->id());
    QVERIFY(m_store->context.save());
    showBoard();
    // Reads the cards from the document afresh at each call, and is true only when there is
    // exactly one and it is completed.
    const auto cardChecked = [&] {
        const QList<lifecycle::ExtractedTask> cards = lifecycle::TaskExtractor::extractTasks(document);
        return cards.size() == 1 && cards.constFirst().isCompleted;
    };

    delete column(u"Done"_s)->makeDragProvider(moved);
    QVERIFY(column(u"Done"_s)->handleDrop(0));
    QVERIFY(cardChecked());
    QVERIFY(!m_store->context.hasChanges()); // with the task's save

    // The way back has to clear the card's check again, although Doing differs from the status the
    // task had at first: what counts is that it is an open one.
    delete column(u"Doing"_s)->makeDragProvider(moved);
    QVERIFY(column(u"Doing"_s)->handleDrop(0));
    QCOMPARE(moved->checked(), false);
    QVERIFY(!cardChecked());
    QVERIFY(!m_store->context.hasChanges());
}

#include "tst_kanbandrop.moc"
