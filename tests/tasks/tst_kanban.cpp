/*
 * Drives the kanban board as a user or its host would and checks which cards land in which column
 * and how little is redone for it. A board test first inserts its tasks and then calls
 * showBoard(), which saves them, refreshes the task store and builds the view; the helpers that
 * find columns and click cards need that board. Clock and scheduler are manual, so creation times
 * and timed scrolling move only when a test advances them. Signal spies on the column models tell
 * the move of one card from a reset of the whole column.
 */
#include "../support/storefixture.h"

#include <core/clock.h>
#include <core/scheduler.h>
#include <lifecycle/taskreconciler.h>
#include <model/statusdefinition.h>
#include <model/taskstore.h>
#include <model/tolvutask.h>
#include <tasks/taskcard.h>
#include <tasks/taskkanbanview.h>

#include <QApplication>
#include <QListView>
#include <QMimeData>
#include <QScrollBar>
#include <QWheelEvent>
#include <QScrollArea>
#include <QSignalSpy>
#include <QTest>
#include <ctime>
#include <memory>

using namespace Qt::StringLiterals;

using namespace tolvu;
using namespace tolvu::tasks;
using model::StatusDefinition;
using model::TolvuTask;

namespace {

// Titles make a failed comparison readable, where task pointers would show only addresses.
QStringList titlesOf(const QList<TolvuTask *> &tasks)
{
    QStringList out;
    for (const TolvuTask *task : tasks)
        out.append(task->title());
    return out;
}

} // namespace

// QTest runs init() and cleanup() around each test function and around each of its data rows, so
// the tests share no store, task or board. Q_OBJECT in a source file is why the moc output is
// included at the end.
class KanbanTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void defaultColumns();
    void storeStatusesMakeTheColumns();
    void unmatchedTasksInTheFirstColumnOnly();
    void emptyColumnCountsZero();
    void columnWidth_data();
    void columnWidth();
    void hostOrderDecidesEqualSortOrders();
    void toggleMovesTheCard_data();
    void toggleMovesTheCard();
    void tickMovesOneCardToItsPlace_data();
    void tickMovesOneCardToItsPlace();
    void columnModel_rowsFollowCardsInAndOut_data();
    void columnModel_rowsFollowCardsInAndOut();
    void clickSelectsTheTask();
    void fieldChangesRedrawOnlyTheirRow();
    void overflowingBoard_showsItsScrollBar();
    void wheel_movesTheBoardSideways_data();
    void wheel_movesTheBoardSideways();
    void dragAtAnEdge_scrollsTheBoardUntilItLeaves();
    void longColumn_aChangeSizesWhatMoved_data();
    void longColumn_aChangeSizesWhatMoved();

private:
    TolvuTask *addTask(const QString &title, const QString &status, int sortOrder = 0);
    void showBoard(int width = 1400);
    KanbanColumn *column(const QString &label) const;
    void clickCard(KanbanColumn *column, int row, bool checkbox);

    // Members are destroyed in reverse order of declaration, the board first and the clock last,
    // which is also the order in cleanup(). Keep both in step when adding one.
    std::unique_ptr<core::ManualClock> m_clock;
    std::unique_ptr<core::ScopedClock> m_scopedClock;
    // A plain member, not made anew by init(): the same scheduler serves all the tests, and only
    // its scoped installation is renewed.
    core::ManualScheduler m_scheduler;
    std::unique_ptr<core::ScopedScheduler> m_scopedScheduler;
    std::unique_ptr<testsupport::TemporaryStore> m_store;
    std::unique_ptr<model::TaskStore> m_tasks;
    std::unique_ptr<lifecycle::TaskReconciler> m_reconciler;
    std::unique_ptr<TaskKanbanView> m_board;
};

// Clock and scheduler are installed before the store and the services, so that these already start
// under manual time. No status is added: over a store without statuses the board shows its four
// default columns, which most of the tests rely on.
void KanbanTest::init()
{
    m_clock = std::make_unique<core::ManualClock>(QDateTime(QDate(2024, 5, 15), QTime(12, 0), Qt::UTC));
    m_scopedClock = std::make_unique<core::ScopedClock>(m_clock.get());
    m_scopedScheduler = std::make_unique<core::ScopedScheduler>(&m_scheduler);
    m_store = std::make_unique<testsupport::TemporaryStore>();
    m_tasks = std::make_unique<model::TaskStore>();
    m_tasks->setModelContext(&m_store->context);
    m_reconciler = std::make_unique<lifecycle::TaskReconciler>(m_tasks.get());
    m_reconciler->setModelContext(&m_store->context);
}

// Takes things down from the user to the used. The board was given the task store and the
// reconciler, both of those the context, and the scoped clock a plain pointer to the manual one,
// so none of these may go before the object that points to it.
void KanbanTest::cleanup()
{
    m_board.reset();
    m_reconciler.reset();
    m_tasks.reset();
    m_store.reset();
    m_scopedScheduler.reset();
    m_scopedClock.reset();
    m_clock.reset();
}

// Advances the clock first, so each task has a later createdAt than the one before it;
// tickMovesOneCardToItsPlace() sorts by that. Checked follows from the status, but only the exact
// label "Done" counts. The task is inserted without a save, so call this before showBoard(), which
// saves and refreshes.
TolvuTask *KanbanTest::addTask(const QString &title, const QString &status, int sortOrder)
{
    m_clock->advance(1000);
    auto *task = new TolvuTask({.id = QUuid::createUuid(), .title = title, .checked = status == u"Done",
                                .status = status, .sortOrder = sortOrder, .createdAt = m_clock->now(),
                                .updatedAt = m_clock->now()});
    m_store->context.insert(task);
    return task;
}

// The default width has room for all four default columns; at 1000 they overflow and the board
// scrolls.
void KanbanTest::showBoard(int width)
{
    // The save comes before the refresh so that the store reads the tasks just inserted, and both
    // before the board is handed its list.
    QVERIFY(m_store->context.save());
    m_tasks->refresh();
    m_board = std::make_unique<TaskKanbanView>(m_tasks.get(), m_reconciler.get(), nullptr, nullptr);
    // The list comes from the host, here the test, and its order matters: it decides between cards
    // of equal sortOrder.
    m_board->setTasks(m_tasks->tasks());
    m_board->resize(width, 600);
    m_board->show();
    // Clicks and card rectangles need the geometry of a window that is really shown.
    QVERIFY(QTest::qWaitForWindowExposed(m_board.get()));
}

// Gives null if no column has this label. Most callers use the result at once, so the label has to
// be one of the board's columns.
KanbanColumn *KanbanTest::column(const QString &label) const
{
    for (KanbanColumn *c : m_board->columns()) {
        if (c->headerLabel() == label)
            return c;
    }
    return nullptr;
}

// The cards are painted by a delegate and are no widgets, so the point to click is worked out with
// the same rectangles the painter uses. The row must be in view, since visualRect() is in the
// coordinates of the viewport that gets the click.
void KanbanTest::clickCard(KanbanColumn *c, int row, bool checkbox)
{
    QAbstractItemView *list = c->listView();
    const QModelIndex index = c->model()->index(row);
    TolvuTask *task = TaskCardDelegate::taskAt(index);
    const QRect card = c->delegate()->cardRect(list->visualRect(index));
    const TaskCardContent content = c->delegate()->contentOf(*task);
    const TaskCardColors colors = c->delegate()->colors(list->palette());
    // Either the middle of the checkbox, which toggles the task, or a point 4 pixels inside the
    // text, which selects it.
    const QPoint point = checkbox ? TaskCardPainter::checkboxRect(content, card, colors).center()
                                  : TaskCardPainter::textRect(content, card, colors).topLeft() + QPoint(4, 4);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, point);
}

void KanbanTest::defaultColumns()
{
    showBoard();
    QStringList labels, colors;
    for (const KanbanColumn *c : m_board->columns()) {
        labels << c->headerLabel();
        colors << c->status()->color();
    }
    // The extra parentheses keep the macro from taking the commas inside the braces as its own
    // argument separators.
    QCOMPARE(labels, (QStringList{QStringLiteral("To Do"), QStringLiteral("In Progress"), QStringLiteral("Blocked"),
                                  QStringLiteral("Done")}));
    QCOMPARE(colors, (QStringList{QStringLiteral("gray"), QStringLiteral("blue"), QStringLiteral("orange"),
                                  QStringLiteral("green")}));
    // The first column also takes in the tasks whose status matches no column; the last one does
    // not.
    QVERIFY(m_board->columns().first()->includeUnmatched());
    QVERIFY(!m_board->columns().last()->includeUnmatched());
}

// The statuses are added while the board is on screen. The first stored ones replace all four
// defaults, and the columns have to be right at once, as nothing here waits for events.
void KanbanTest::storeStatusesMakeTheColumns()
{
    showBoard();
    m_tasks->addStatus(QStringLiteral("Inbox"), QStringLiteral("purple"), std::nullopt, model::StatusCompletion::Open);
    m_tasks->addStatus(QStringLiteral("Shipped"), QStringLiteral("green"), std::nullopt, model::StatusCompletion::Completed);
    QStringList labels;
    for (const KanbanColumn *c : m_board->columns())
        labels << c->headerLabel();
    QCOMPARE(labels, (QStringList{QStringLiteral("Inbox"), QStringLiteral("Shipped")}));
}

// "Someday" is the label of no column, so that task joins "To Do", the first one, next to the task
// that belongs there: two cards.
void KanbanTest::unmatchedTasksInTheFirstColumnOnly()
{
    addTask(QStringLiteral("odd"), QStringLiteral("Someday"));
    addTask(QStringLiteral("todo"), QStringLiteral("To Do"));
    addTask(QStringLiteral("blocked"), QStringLiteral("Blocked"));
    showBoard();
    QCOMPARE(titlesOf(column(QStringLiteral("To Do"))->columnTasks()).size(), 2);
    QVERIFY(titlesOf(column(QStringLiteral("To Do"))->columnTasks()).contains(QStringLiteral("odd")));
    // Counted over all the columns, so a second copy of the card anywhere would give 2 and fail.
    int shown = 0;
    for (const KanbanColumn *c : m_board->columns())
        shown += int(titlesOf(c->columnTasks()).count(QStringLiteral("odd")));
    QCOMPARE(shown, 1);
    QCOMPARE(titlesOf(column(QStringLiteral("Blocked"))->columnTasks()), QStringList{QStringLiteral("blocked")});
}

// An empty column shows the text "0" and not an empty count.
void KanbanTest::emptyColumnCountsZero()
{
    addTask(QStringLiteral("todo"), QStringLiteral("To Do"));
    showBoard();
    QCOMPARE(column(QStringLiteral("Blocked"))->count(), 0);
    QCOMPARE(column(QStringLiteral("Blocked"))->countText(), QStringLiteral("0"));
    QCOMPARE(column(QStringLiteral("To Do"))->countText(), QStringLiteral("1"));
}

// Four columns at the minimum of 260 take 1040 pixels, more than 1000, so the board scrolls. At
// 1400 they share the room: 4 times 336 is 1344, which leaves 56 for what is not column.
void KanbanTest::columnWidth_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("expected");
    QTest::addColumn<bool>("scrolls");
    QTest::newRow("1000: the minimum, scrolls") << 1000 << 260 << true;
    QTest::newRow("1400: shared") << 1400 << 336 << false;
}

void KanbanTest::columnWidth()
{
    QFETCH(int, width);
    QFETCH(int, expected);
    QFETCH(bool, scrolls);
    showBoard(width);
    // columnWidth() is a double, and QCOMPARE wants both sides of the same type.
    QCOMPARE(m_board->columnWidth(), double(expected));
    for (const KanbanColumn *c : m_board->columns())
        QCOMPARE(c->width(), expected);
    // Retried, because the scroll area may get its final layout only after the window is shown.
    QTRY_COMPARE(m_board->scrollArea()->widget()->width() > m_board->scrollArea()->viewport()->width(), scrolls);
}

// sortOrder comes first, then the place in the list given to setTasks(). "first" stands last in
// both lists and still leads with its order 0, while a and b, both 1, swap as the list does.
void KanbanTest::hostOrderDecidesEqualSortOrders()
{
    TolvuTask *a = addTask(QStringLiteral("a"), QStringLiteral("To Do"), 1);
    TolvuTask *b = addTask(QStringLiteral("b"), QStringLiteral("To Do"), 1);
    TolvuTask *first = addTask(QStringLiteral("first"), QStringLiteral("To Do"), 0);
    showBoard();
    m_board->setTasks({a, b, first});
    QCOMPARE(titlesOf(column(QStringLiteral("To Do"))->columnTasks()), (QStringList{u"first"_s, u"a"_s, u"b"_s}));
    m_board->setTasks({b, a, first});
    QCOMPARE(titlesOf(column(QStringLiteral("To Do"))->columnTasks()), (QStringList{u"first"_s, u"b"_s, u"a"_s}));
}

// An unticked task goes to "To Do" if there is such a column, and otherwise to the first column of
// the board.
void KanbanTest::toggleMovesTheCard_data()
{
    QTest::addColumn<QString>("from");
    QTest::addColumn<bool>("withToDo");
    QTest::addColumn<QString>("to");
    QTest::newRow("Blocked to Done") << "Blocked" << true << "Done";
    QTest::newRow("Done to To Do") << "Done" << true << "To Do";
    QTest::newRow("Done to the first column without To Do") << "Done" << false << "Inbox";
}

void KanbanTest::toggleMovesTheCard()
{
    QFETCH(QString, from);
    QFETCH(bool, withToDo);
    QFETCH(QString, to);
    // Stored statuses take the place of the default columns, which gives a board without "To Do"
    // whose first column is "Inbox".
    if (!withToDo) {
        m_tasks->addStatus(QStringLiteral("Inbox"), QStringLiteral("gray"), std::nullopt, model::StatusCompletion::Open);
        m_tasks->addStatus(QStringLiteral("Blocked"), QStringLiteral("orange"), std::nullopt, model::StatusCompletion::Open);
        m_tasks->addStatus(QStringLiteral("Done"), QStringLiteral("green"), std::nullopt, model::StatusCompletion::Completed);
    }
    TolvuTask *task = addTask(QStringLiteral("moving"), from);
    addTask(QStringLiteral("stays"), QStringLiteral("Blocked"));
    showBoard();
    // Read after showBoard(), whose own refresh would otherwise count as a change.
    const int refreshes = m_tasks->refreshId();
    // "Blocked" holds the card that stays. When the moving card starts there too, the column is
    // the source and not a bystander, so the last check leaves that case out.
    QSignalSpy untouchedResets(column(QStringLiteral("Blocked"))->model(), &QAbstractItemModel::modelReset);
    KanbanColumn *source = column(from);
    // The row is looked up, because "Blocked" can hold two cards and their order is not the point
    // here.
    clickCard(source, int(source->columnTasks().indexOf(task)), true);
    // The card changes columns by way of the event loop, so the check is retried and does not
    // expect it right after the click.
    QTRY_VERIFY(column(to)->columnTasks().contains(task));
    QVERIFY(!source->columnTasks().contains(task));
    QCOMPARE(m_tasks->refreshId(), refreshes); // the store's refresh is skipped
    if (from != u"Blocked")
        QCOMPARE(untouchedResets.size(), 0);
}

// Each row names the order of the moving card, whether it is ticked or unticked, and the titles
// its new column must then show from top to bottom.
void KanbanTest::tickMovesOneCardToItsPlace_data()
{
    QTest::addColumn<int>("sortOrder");
    QTest::addColumn<bool>("check");
    QTest::addColumn<QStringList>("target");
    // The host's order is the reverse of the store's: among equal sortOrders it decides.
    QTest::newRow("among equals, by the host's order") << 1 << true
                                                       << QStringList{u"d0"_s, u"d1b"_s, u"moving"_s, u"d1a"_s, u"d2"_s};
    // -1 is below the 0 of d0, and the 7 of the next row is above the 2 of d2, so in both the list
    // order has no say.
    QTest::newRow("before all") << -1 << true << QStringList{u"moving"_s, u"d0"_s, u"d1b"_s, u"d1a"_s, u"d2"_s};
    QTest::newRow("after all") << 7 << true << QStringList{u"d0"_s, u"d1b"_s, u"d1a"_s, u"d2"_s, u"moving"_s};
    QTest::newRow("back to To Do") << 1 << false << QStringList{u"t0"_s, u"moving"_s, u"t1"_s};
}

// The tasks are created as d1a, d2, t1, moving, d1b, d0, t0, p, and the host's list runs from
// newest to oldest. Among the tasks of order 1 in "Done" that gives d1b, moving, d1a, with d0
// before and d2 after them. Placing the card by the order of creation would give d1a, moving, d1b
// and fail.
void KanbanTest::tickMovesOneCardToItsPlace()
{
    QFETCH(int, sortOrder);
    QFETCH(bool, check);
    QFETCH(QStringList, target);
    addTask(QStringLiteral("d1a"), QStringLiteral("Done"), 1);
    addTask(QStringLiteral("d2"), QStringLiteral("Done"), 2);
    addTask(QStringLiteral("t1"), QStringLiteral("To Do"), 1);
    TolvuTask *task = addTask(QStringLiteral("moving"), check ? QStringLiteral("To Do") : QStringLiteral("Done"),
                              sortOrder);
    addTask(QStringLiteral("d1b"), QStringLiteral("Done"), 1);
    addTask(QStringLiteral("d0"), QStringLiteral("Done"), 0);
    addTask(QStringLiteral("t0"), QStringLiteral("To Do"), 0);
    addTask(QStringLiteral("p"), QStringLiteral("In Progress"), 1);
    showBoard();
    // A copy is sorted, so the store's own list stays as it is. addTask() gives no two tasks the
    // same createdAt, so the order is definite.
    QList<TolvuTask *> hostOrder = m_tasks->tasks();
    std::sort(hostOrder.begin(), hostOrder.end(),
              [](const TolvuTask *a, const TolvuTask *b) { return a->createdAt() > b->createdAt(); });
    m_board->setTasks(hostOrder);
    const QString from = check ? QStringLiteral("To Do") : QStringLiteral("Done");
    const QString to = check ? QStringLiteral("Done") : QStringLiteral("To Do");
    // Set up after setTasks(), which resets the models itself. A spy cannot be copied, so the list
    // holds shared pointers to them.
    QList<std::shared_ptr<QSignalSpy>> resets;
    for (KanbanColumn *c : m_board->columns())
        resets.append(std::make_shared<QSignalSpy>(c->model(), &QAbstractItemModel::modelReset));
    QSignalSpy removed(column(from)->model(), &QAbstractItemModel::rowsRemoved);
    QSignalSpy inserted(column(to)->model(), &QAbstractItemModel::rowsInserted);
    const QList<TolvuTask *> others = column(QStringLiteral("In Progress"))->columnTasks();

    // The store's refresh is skipped, so the board has to notice the change of the task itself and
    // can't rely on being handed a new list.
    m_reconciler->toggleTask(task, check, lifecycle::StoreRefresh::Skip);
    QTRY_COMPARE(inserted.size(), 1);
    QCOMPARE(task->status(), to);
    QCOMPARE(titlesOf(column(to)->columnTasks()), target);
    // The arguments of rowsInserted are the parent, the first row and the last row, so at(1) is
    // the row where the card went in.
    QCOMPARE(inserted.first().at(1).toInt(), int(target.indexOf(u"moving"_s)));
    QCOMPARE(removed.size(), 1);
    QVERIFY(!column(from)->columnTasks().contains(task));
    // No column was dealt anew: each holds what a full distribution gives, the others untouched.
    for (const std::shared_ptr<QSignalSpy> &spy : std::as_const(resets))
        QCOMPARE(spy->size(), 0);
    QCOMPARE(column(QStringLiteral("In Progress"))->columnTasks(), others);
    // The same host order is dealt out from nothing and compared column by column: moving one card
    // must end in the same state as a full distribution.
    const QList<QList<TolvuTask *>> dealt = boardColumnTasks(hostOrder, m_board->columnStatuses());
    for (int i = 0; i < int(dealt.size()); ++i)
        QCOMPARE(titlesOf(m_board->columns().at(i)->columnTasks()), titlesOf(dealt.at(i)));
    QCOMPARE(column(to)->model()->rowOf(task), int(target.indexOf(u"moving"_s)));
    // rowOf() gives -1 for a task the model does not hold.
    QCOMPARE(column(from)->model()->rowOf(task), -1);
}

// The same steps run once without extra lookups and once with 40 after each change. Over six cards
// that asks for each one six or seven times, so both ways of finding a row go through an insertion
// and a removal.
void KanbanTest::columnModel_rowsFollowCardsInAndOut_data()
{
    QTest::addColumn<int>("lookups");
    QTest::newRow("rows walked") << 0;
    QTest::newRow("rows in their table") << 40;
}

// A card in or out moves the rows after it, whether the rows are looked up in the list or in a table.
void KanbanTest::columnModel_rowsFollowCardsInAndOut()
{
    QFETCH(int, lookups);
    QList<TolvuTask *> cards;
    for (int i = 0; i < 6; ++i)
        cards.append(addTask(QStringLiteral("card %1").arg(i), QStringLiteral("To Do"), i));
    // In the context but not yet in the model. Its order 0 has no effect here: used without a
    // board, the model puts a card at the row it is told.
    TolvuTask *coming = addTask(QStringLiteral("coming"), QStringLiteral("To Do"));
    KanbanColumnModel model;
    const auto lookUp = [&] {
        for (int i = 0; i < lookups; ++i)
            (void)model.rowOf(cards.at(i % cards.size()));
    };
    // Each row's task must lead back to that row, which would show any row number left over from
    // before the change.
    const auto rowsRight = [&] {
        for (int row = 0; row < int(model.tasks().size()); ++row)
            QCOMPARE(model.rowOf(model.tasks().at(row)), row);
    };
    model.setTasks(cards);
    lookUp();
    rowsRight();

    // The rows are now card 0, card 1, coming, card 2 and so on, so card 2 has gone from row 2 to
    // row 3.
    model.insertTask(coming, 2);
    lookUp();
    QCOMPARE(model.rowOf(coming), 2);
    QCOMPARE(model.rowOf(cards.at(2)), 3);
    rowsRight();

    // With card 0 gone the rows move up, and coming goes from row 2 to row 1.
    QVERIFY(model.removeTask(cards.at(0)));
    lookUp();
    QCOMPARE(model.rowOf(cards.at(0)), -1);
    QCOMPARE(model.rowOf(coming), 1);
    rowsRight();
    // Removing a card that is already out returns false and changes nothing: six cards, one in and
    // one out, leave six.
    QVERIFY(!model.removeTask(cards.at(0)));
    QCOMPARE(model.rowCount(), 6);
}

// A click on the text selects the task, once, and must not tick it, though text and checkbox are
// parts of the same card.
void KanbanTest::clickSelectsTheTask()
{
    TolvuTask *task = addTask(QStringLiteral("open me"), QStringLiteral("In Progress"));
    showBoard();
    QSignalSpy selected(m_board.get(), &TaskKanbanView::selectedTaskChanged);
    clickCard(column(QStringLiteral("In Progress")), 0, false);
    QCOMPARE(selected.size(), 1);
    QCOMPARE(m_board->selectedTask(), task);
    QVERIFY(!task->checked());
}

void KanbanTest::fieldChangesRedrawOnlyTheirRow()
{
    addTask(QStringLiteral("one"), QStringLiteral("To Do"), 0);
    TolvuTask *two = addTask(QStringLiteral("two"), QStringLiteral("To Do"), 1);
    addTask(QStringLiteral("three"), QStringLiteral("To Do"), 2);
    showBoard();
    KanbanColumnModel *model = column(QStringLiteral("To Do"))->model();
    // The spies start after showBoard(), so what the board does while filling its columns is not
    // counted.
    QSignalSpy changed(model, &QAbstractItemModel::dataChanged);
    QSignalSpy resets(model, &QAbstractItemModel::modelReset);
    // Both writes happen before events are processed, so they can be gathered into one dataChanged
    // for row 1.
    two->setDueDate(m_clock->now());
    two->setTags({QStringLiteral("x")});
    QTRY_COMPARE(changed.size(), 1); // two writes, one redraw
    QCOMPARE(changed.first().first().toModelIndex().row(), 1);
    QCOMPARE(resets.size(), 0);
    // A new order moves the card alone.
    QSignalSpy moved(model, &QAbstractItemModel::rowsMoved);
    // 5 is above the 2 of "three", so the card goes from row 1 to the end, as a move of that row
    // and without a reset.
    two->setSortOrder(5);
    QTRY_COMPARE(moved.size(), 1);
    QCOMPARE(resets.size(), 0);
    QCOMPARE(titlesOf(model->tasks()), (QStringList{u"one"_s, u"three"_s, u"two"_s}));
    QCOMPARE(model->rowOf(two), 2);
}

void KanbanTest::overflowingBoard_showsItsScrollBar()
{
    // The tasks window's default width: four columns of 260 do not fit.
    showBoard(1000);
    QScrollBar *bar = m_board->scrollArea()->horizontalScrollBar();
    // The range is set once the layout has run, so it is waited for before anything scrolls.
    QTRY_VERIFY(bar->maximum() > 0);
    QVERIFY(bar->isVisible());
    // The last column can be brought fully into view.
    bar->setValue(bar->maximum());
    KanbanColumn *done = column(QStringLiteral("Done"));
    QVERIFY(done);
    const QWidget *viewport = m_board->scrollArea()->viewport();
    // In the viewport's coordinates, where the column's position already includes the scrolling.
    // QRect::right() is the last pixel inside, so it has to be less than the width.
    const QRect shown(done->mapTo(viewport, QPoint(0, 0)), done->size());
    QVERIFY2(shown.left() >= 0 && shown.right() < viewport->width(),
             qPrintable(QStringLiteral("Done at %1..%2, viewport %3").arg(shown.left()).arg(shown.right()).arg(viewport->width())));
}

// A plain vertical wheel moves the board only over a header; over the cards it is left to the card
// list. With Shift, or with a sideways wheel, the board moves there too. A negative angle means
// down or right, and 120 is one notch of an ordinary mouse wheel.
void KanbanTest::wheel_movesTheBoardSideways_data()
{
    QTest::addColumn<bool>("overHeader");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::addColumn<QPoint>("angle");
    QTest::addColumn<int>("direction"); // +1 right, -1 left, 0 the board stays

    QTest::newRow("wheel down over a header") << true << Qt::KeyboardModifiers() << QPoint(0, -120) << 1;
    QTest::newRow("wheel up over a header") << true << Qt::KeyboardModifiers() << QPoint(0, 120) << -1;
    QTest::newRow("shift and wheel over the cards")
        << false << Qt::KeyboardModifiers(Qt::ShiftModifier) << QPoint(0, -120) << 1;
    QTest::newRow("shift and wheel up over a header")
        << true << Qt::KeyboardModifiers(Qt::ShiftModifier) << QPoint(0, 120) << -1;
    QTest::newRow("sideways wheel over the cards") << false << Qt::KeyboardModifiers() << QPoint(-120, 0) << 1;
    QTest::newRow("wheel over the cards stays with them")
        << false << Qt::KeyboardModifiers() << QPoint(0, -120) << 0;
}

void KanbanTest::wheel_movesTheBoardSideways()
{
    QFETCH(bool, overHeader);
    QFETCH(Qt::KeyboardModifiers, modifiers);
    QFETCH(QPoint, angle);
    QFETCH(int, direction);
    addTask(QStringLiteral("a card"), QStringLiteral("In Progress"));
    showBoard(1000);
    QScrollBar *bar = m_board->scrollArea()->horizontalScrollBar();
    QTRY_VERIFY(bar->maximum() > 0);
    // Starts in the middle, so there is room both ways. At either end a wheel towards it would
    // change nothing and look like a board that stays.
    bar->setValue(bar->maximum() / 2);
    const int before = bar->value();

    KanbanColumn *target = column(QStringLiteral("In Progress"));
    // Four pixels below the top of the column lies its header. The event goes to the child widget
    // found there, as a real one would, and has to reach the board from it.
    QWidget *widget = overHeader ? target->childAt(target->width() / 2, 4) : target->listView()->viewport();
    QVERIFY(widget);
    const QPointF local(widget->width() / 2.0, overHeader ? 4.0 : widget->height() / 2.0);
    QWheelEvent wheel(local, widget->mapToGlobal(local), QPoint(), angle, Qt::NoButton, modifiers, Qt::NoScrollPhase,
                      false);
    QApplication::sendEvent(widget, &wheel);
    // The two checks together cover all three directions: for 0 both must be false, so the value
    // is unchanged.
    QCOMPARE(bar->value() > before, direction > 0);
    QCOMPARE(bar->value() < before, direction < 0);
}

void KanbanTest::dragAtAnEdge_scrollsTheBoardUntilItLeaves()
{
    TolvuTask *dragged = addTask(QStringLiteral("dragged"), QStringLiteral("To Do"));
    showBoard(1000);
    // No QDrag runs in this test. The id is set by hand and the enter, move and drop events are
    // built and sent directly.
    m_board->setDraggingTaskID(dragged->id());
    QScrollBar *bar = m_board->scrollArea()->horizontalScrollBar();
    QTRY_VERIFY(bar->maximum() > 0);
    QCOMPARE(bar->value(), 0);
    QWidget *viewport = m_board->scrollArea()->viewport();
    // The column under the right edge of the view: the drag stays over it while the board moves.
    KanbanColumn *under = nullptr;
    // Looks for the column 10 pixels inside the right edge while the board is still scrolled fully
    // left.
    for (KanbanColumn *c : m_board->columns()) {
        if (QRect(c->mapTo(viewport, QPoint(0, 0)), c->size()).contains(viewport->width() - 10, 100))
            under = c;
    }
    QVERIFY(under);
    QMimeData mime;
    mime.setData(model::TolvuTaskDragItem::mimeType(), QByteArray("task"));
    // Takes a point in the viewport and maps it anew on each call: the column moves with the
    // board, so a pointer held still is over another point of the column after every scroll step.
    const auto dragTo = [&](const QPoint &inViewport) {
        const QPoint local = under->mapFrom(viewport, inViewport);
        QDragMoveEvent move(local, Qt::MoveAction, &mime, Qt::LeftButton, {});
        QApplication::sendEvent(under, &move);
    };

    // The card comes over a column in the middle: nothing moves.
    QDragEnterEvent enter(under->mapFrom(viewport, QPoint(viewport->width() / 2, 100)), Qt::MoveAction, &mime,
                          Qt::LeftButton, {});
    QApplication::sendEvent(under, &enter);
    QCOMPARE(bar->value(), 0);
    // At the right edge the board moves right at once and again at every step while held there.
    dragTo(QPoint(viewport->width() - 10, 100));
    // Read before the scheduler is advanced, so this first step can't have come from a timer.
    const int first = bar->value();
    QVERIFY(first > 0);
    // Time for three more steps without any further drag event: holding the pointer still must be
    // enough to go on.
    m_scheduler.advance(kKanbanEdgeScrollIntervalMs * 3);
    const int held = bar->value();
    QVERIFY(held > first);
    // Away from the edge it stops.
    dragTo(QPoint(viewport->width() / 2, 100));
    // The same three intervals again, now with no step due, as the move to the middle ended the
    // scrolling.
    m_scheduler.advance(kKanbanEdgeScrollIntervalMs * 3);
    QCOMPARE(bar->value(), held);
    // At the left edge it goes back, and a drop ends it.
    dragTo(QPoint(10, 100));
    QVERIFY(bar->value() < held);
    QDropEvent drop(QPointF(under->mapFrom(viewport, QPoint(10, 100))), Qt::MoveAction, &mime, Qt::LeftButton, {});
    QApplication::sendEvent(under, &drop);
    // Read after the drop, so only a step still scheduled after it could change the value.
    const int dropped = bar->value();
    m_scheduler.advance(kKanbanEdgeScrollIntervalMs * 3);
    QCOMPARE(bar->value(), dropped);
}

void KanbanTest::longColumn_aChangeSizesWhatMoved_data()
{
    QTest::addColumn<QString>("action");
    // In view: the card leaves its place and the cards under it close up; above the view: the cards in
    // view stay where they are drawn.
    QTest::newRow("tick of a card in view") << u"tick in view"_s;
    QTest::newRow("tick of a card above the view") << u"tick above"_s;
    QTest::newRow("a card back from Done above the view") << u"untick above"_s;
    QTest::newRow("a card moved from above the view to the end") << u"move to end"_s;
    QTest::newRow("a drop from another column into view") << u"drop in view"_s;
    QTest::newRow("a drag held over a card in view") << u"drag over"_s;
    QTest::newRow("the column dealt anew") << u"dealt anew"_s;
}

void KanbanTest::longColumn_aChangeSizesWhatMoved()
{
    QFETCH(QString, action);
    // Enough cards that laying out the whole column would show clearly in the count of sized rows.
    // Their orders run 0, 10, 20 up to 29990, which leaves gaps to place a card between two
    // others.
    constexpr int cards = 3000;
    QList<TolvuTask *> todo;
    for (int i = 0; i < cards; ++i)
        todo.append(addTask(u"card %1"_s.arg(i), u"To Do"_s, i * 10));
    TolvuTask *done = addTask(u"done card"_s, u"Done"_s, 15);
    TolvuTask *doing = addTask(u"doing card"_s, u"In Progress"_s, 0);
    showBoard();
    // With the manual option sortOrder decides the rows, and the expected places below are worked
    // out from it.
    m_board->setSortOption(TaskSortOption::manual);
    KanbanColumn *c = column(u"To Do"_s);
    QAbstractItemView *list = c->listView();
    QCOMPARE(c->count(), cards);
    // Into the middle of the column, as a person scrolls there.
    list->verticalScrollBar()->setValue(list->verticalScrollBar()->maximum() / 2);
    list->viewport()->repaint();
    // The card one pixel below the top of the view and where its upper edge is drawn, which is
    // above the view if the card is partly scrolled out. Both must be the same after the action.
    const auto topCard = [&] {
        const QModelIndex index = list->indexAt(QPoint(list->viewport()->width() / 2, 1));
        return std::pair{TaskCardDelegate::taskAt(index), list->visualRect(index).top()};
    };
    const auto [top, topY] = topCard();
    QVERIFY(top);
    const int topRow = c->model()->rowOf(top);
    // Makes sure that the view really is deep in the column, past row 750, so that rows such as 3
    // or 5 are far above it.
    QVERIFY(topRow > cards / 4);
    const int scroll = list->verticalScrollBar()->value();
    // Taken after the first repaint, so sizing the rows for the first display is not counted. The
    // action may add fewer than 200 to it, against some 3000 for a full layout.
    const qint64 sizedBefore = c->sizedRowCount();

    TolvuTask *moved = nullptr;
    int place = -1;
    if (action == u"tick in view") {
        // Two rows below the top card: it is in view, and its going must not shift the card at the
        // top.
        moved = c->model()->tasks().at(topRow + 2);
        m_reconciler->toggleTask(moved, true, lifecycle::StoreRefresh::Skip);
        QTRY_COMPARE(c->count(), cards - 1);
        QVERIFY(column(u"Done"_s)->model()->rowOf(moved) >= 0);
    } else if (action == u"tick above") {
        // Far above the view. The column gets shorter there, so the scroll value has to give way
        // for the cards in view to stay where they are.
        moved = todo.at(5);
        m_reconciler->toggleTask(moved, true, lifecycle::StoreRefresh::Skip);
        QTRY_COMPARE(c->count(), cards - 1);
    } else if (action == u"untick above") {
        moved = done;
        m_reconciler->toggleTask(done, false, lifecycle::StoreRefresh::Skip);
        QTRY_COMPARE(c->count(), cards + 1);
        place = 2; // its order 15 between 10 and 20
    } else if (action == u"move to end") {
        moved = todo.at(3);
        // 30000 is above the highest order, 29990, so the card goes from row 3 to the last row,
        // 2999.
        moved->setSortOrder(cards * 10);
        QTRY_COMPARE(c->model()->rowOf(moved), cards - 1);
        place = cards - 1;
    } else if (action == u"drop in view") {
        moved = doing;
        m_board->setDraggingTaskID(doing->id());
        // The drop lands just below the top card. The id and the target are set first, as they
        // would be during a drag, and then the column is asked to take the drop.
        m_board->setActiveDropTarget(KanbanDropTarget{u"To Do"_s, topRow + 1});
        QVERIFY(c->handleDrop(topRow + 1));
        QTRY_COMPARE(c->count(), cards + 1);
        place = topRow + 1;
        QCOMPARE(doing->status(), u"To Do"_s);
    } else if (action == u"dealt anew") {
        // The host's list without a card above the view: every column is set again.
        QList<TolvuTask *> host = m_board->tasks();
        // Card 1 is above the view. setTasks() resets the model, and the view must come back to
        // the same top card in spite of that.
        host.removeOne(todo.at(1));
        QSignalSpy resets(c->model(), &QAbstractItemModel::modelReset);
        m_board->setTasks(host);
        QCOMPARE(resets.size(), 1);
        QCOMPARE(c->count(), cards - 1);
    } else {
        moved = doing;
        // The row at the drop target grows by 62 pixels while the placeholder is shown and has to
        // return to this height once target and drag are cleared.
        const int before = list->visualRect(c->model()->index(topRow + 1)).height();
        m_board->setDraggingTaskID(doing->id());
        m_board->setActiveDropTarget(KanbanDropTarget{u"To Do"_s, topRow + 1});
        list->viewport()->repaint();
        QCOMPARE(list->visualRect(c->model()->index(topRow + 1)).height(), before + 62);
        // The rows under the placeholder make room for it, the ones far below are where they were.
        QCOMPARE(list->visualRect(c->model()->index(topRow + 2)).top(),
                 list->visualRect(c->model()->index(topRow + 1)).bottom() + 1);
        m_board->setActiveDropTarget(std::nullopt);
        m_board->setDraggingTaskID(std::nullopt);
        list->viewport()->repaint();
        QCOMPARE(list->visualRect(c->model()->index(topRow + 1)).height(), before);
    }
    // place stays -1 for the actions that have no row to check in this column; for the column
    // dealt anew, moved is null as well.
    if (place >= 0)
        QCOMPARE(c->model()->rowOf(moved), place);
    // Lets work that was put off run first, so a late layout or scroll correction would show in
    // the checks below.
    m_scheduler.advance(1000);
    list->viewport()->repaint();
    // Nothing in view moved but what changed: the scroll position and the card at the top are kept.
    const auto [topAfter, topYAfter] = topCard();
    QCOMPARE(topAfter, top);
    QCOMPARE(topYAfter, topY);
    // Compared only where the change is below the top card. When rows above the view come or go,
    // the scroll value has to change by their height so that the top card keeps its place.
    if (action == u"tick in view" || action == u"drop in view" || action == u"drag over")
        QCOMPARE(list->verticalScrollBar()->value(), scroll);
    // Only the rows that changed and those in view were sized: no layout of the whole column.
    QVERIFY2(c->sizedRowCount() - sizedBefore < 200,
             qPrintable(u"%1 rows sized"_s.arg(c->sizedRowCount() - sizedBefore)));
}

// Written out because zone and locale have to be set before the application and the tests start.
int main(int argc, char **argv)
{
    // tzset() makes the C library take up the new TZ value. With a fixed zone, local times do not
    // depend on the machine that runs the tests.
    qputenv("TZ", "Europe/Berlin");
    tzset();
    // Fixes how dates and numbers are written, whatever the locale of the system.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    QApplication app(argc, argv);
    KanbanTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_kanban.moc"
