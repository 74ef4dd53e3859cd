#include "../support/storefixture.h"

#include <core/clock.h>
#include <lifecycle/taskreconciler.h>
#include <model/statusdefinition.h>
#include <model/taskstore.h>
#include <model/tolvutask.h>
#include <tasks/taskcard.h>
#include <tasks/taskkanbanview.h>

#include <QApplication>
#include <QListView>
#include <QScrollArea>
#include <QSignalSpy>
#include <QTest>
#include <ctime>
#include <memory>

using namespace tolvu;
using namespace tolvu::tasks;
using model::StatusDefinition;
using model::TolvuTask;

namespace {

QStringList titlesOf(const QList<TolvuTask *> &tasks)
{
    QStringList out;
    for (const TolvuTask *task : tasks)
        out.append(task->title());
    return out;
}

} // namespace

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
    void clickSelectsTheTask();
    void fieldChangesRedrawOnlyTheirRow();

private:
    TolvuTask *addTask(const QString &title, const QString &status, int sortOrder = 0);
    void showBoard(int width = 1400);
    KanbanColumn *column(const QString &label) const;
    void clickCard(KanbanColumn *column, int row, bool checkbox);

    std::unique_ptr<core::ManualClock> m_clock;
    std::unique_ptr<core::ScopedClock> m_scopedClock;
    std::unique_ptr<testsupport::TemporaryStore> m_store;
    std::unique_ptr<model::TaskStore> m_tasks;
    std::unique_ptr<lifecycle::TaskReconciler> m_reconciler;
    std::unique_ptr<TaskKanbanView> m_board;
};

void KanbanTest::init()
{
    m_clock = std::make_unique<core::ManualClock>(QDateTime(QDate(2024, 5, 15), QTime(12, 0), Qt::UTC));
    m_scopedClock = std::make_unique<core::ScopedClock>(m_clock.get());
    m_store = std::make_unique<testsupport::TemporaryStore>();
    m_tasks = std::make_unique<model::TaskStore>();
    m_tasks->setModelContext(&m_store->context);
    m_reconciler = std::make_unique<lifecycle::TaskReconciler>(m_tasks.get());
    m_reconciler->setModelContext(&m_store->context);
}

void KanbanTest::cleanup()
{
    m_board.reset();
    m_reconciler.reset();
    m_tasks.reset();
    m_store.reset();
    m_scopedClock.reset();
    m_clock.reset();
}

TolvuTask *KanbanTest::addTask(const QString &title, const QString &status, int sortOrder)
{
    m_clock->advance(1000);
    auto *task = new TolvuTask({.id = QUuid::createUuid(), .title = title, .checked = status == u"Done",
                                .status = status, .sortOrder = sortOrder, .createdAt = m_clock->now(),
                                .updatedAt = m_clock->now()});
    m_store->context.insert(task);
    return task;
}

void KanbanTest::showBoard(int width)
{
    QVERIFY(m_store->context.save());
    m_tasks->refresh();
    m_board = std::make_unique<TaskKanbanView>(m_tasks.get(), m_reconciler.get(), nullptr, nullptr);
    m_board->setTasks(m_tasks->tasks());
    m_board->resize(width, 600);
    m_board->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_board.get()));
}

KanbanColumn *KanbanTest::column(const QString &label) const
{
    for (KanbanColumn *c : m_board->columns()) {
        if (c->headerLabel() == label)
            return c;
    }
    return nullptr;
}

void KanbanTest::clickCard(KanbanColumn *c, int row, bool checkbox)
{
    QListView *list = c->listView();
    const QModelIndex index = c->model()->index(row);
    TolvuTask *task = TaskCardDelegate::taskAt(index);
    const QRect card = c->delegate()->cardRect(list->visualRect(index));
    const TaskCardContent content = c->delegate()->contentOf(*task);
    const TaskCardColors colors = c->delegate()->colors(list->palette());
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
    QCOMPARE(labels, (QStringList{QStringLiteral("To Do"), QStringLiteral("In Progress"), QStringLiteral("Blocked"),
                                  QStringLiteral("Done")}));
    QCOMPARE(colors, (QStringList{QStringLiteral("gray"), QStringLiteral("blue"), QStringLiteral("orange"),
                                  QStringLiteral("green")}));
    QVERIFY(m_board->columns().first()->includeUnmatched());
    QVERIFY(!m_board->columns().last()->includeUnmatched());
}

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

void KanbanTest::unmatchedTasksInTheFirstColumnOnly()
{
    addTask(QStringLiteral("odd"), QStringLiteral("Someday"));
    addTask(QStringLiteral("todo"), QStringLiteral("To Do"));
    addTask(QStringLiteral("blocked"), QStringLiteral("Blocked"));
    showBoard();
    QCOMPARE(titlesOf(column(QStringLiteral("To Do"))->columnTasks()).size(), 2);
    QVERIFY(titlesOf(column(QStringLiteral("To Do"))->columnTasks()).contains(QStringLiteral("odd")));
    int shown = 0;
    for (const KanbanColumn *c : m_board->columns())
        shown += int(titlesOf(c->columnTasks()).count(QStringLiteral("odd")));
    QCOMPARE(shown, 1);
    QCOMPARE(titlesOf(column(QStringLiteral("Blocked"))->columnTasks()), QStringList{QStringLiteral("blocked")});
}

void KanbanTest::emptyColumnCountsZero()
{
    addTask(QStringLiteral("todo"), QStringLiteral("To Do"));
    showBoard();
    QCOMPARE(column(QStringLiteral("Blocked"))->count(), 0);
    QCOMPARE(column(QStringLiteral("Blocked"))->countText(), QStringLiteral("0"));
    QCOMPARE(column(QStringLiteral("To Do"))->countText(), QStringLiteral("1"));
}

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
    QCOMPARE(m_board->columnWidth(), double(expected));
    for (const KanbanColumn *c : m_board->columns())
        QCOMPARE(c->width(), expected);
    QTRY_COMPARE(m_board->scrollArea()->widget()->width() > m_board->scrollArea()->viewport()->width(), scrolls);
}

void KanbanTest::hostOrderDecidesEqualSortOrders()
{
    TolvuTask *a = addTask(QStringLiteral("a"), QStringLiteral("To Do"), 1);
    TolvuTask *b = addTask(QStringLiteral("b"), QStringLiteral("To Do"), 1);
    TolvuTask *first = addTask(QStringLiteral("first"), QStringLiteral("To Do"), 0);
    showBoard();
    m_board->setTasks({a, b, first});
    QCOMPARE(titlesOf(column(QStringLiteral("To Do"))->columnTasks()), (QStringList{"first", "a", "b"}));
    m_board->setTasks({b, a, first});
    QCOMPARE(titlesOf(column(QStringLiteral("To Do"))->columnTasks()), (QStringList{"first", "b", "a"}));
}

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
    if (!withToDo) {
        m_tasks->addStatus(QStringLiteral("Inbox"), QStringLiteral("gray"), std::nullopt, model::StatusCompletion::Open);
        m_tasks->addStatus(QStringLiteral("Blocked"), QStringLiteral("orange"), std::nullopt, model::StatusCompletion::Open);
        m_tasks->addStatus(QStringLiteral("Done"), QStringLiteral("green"), std::nullopt, model::StatusCompletion::Completed);
    }
    TolvuTask *task = addTask(QStringLiteral("moving"), from);
    addTask(QStringLiteral("stays"), QStringLiteral("Blocked"));
    showBoard();
    const int refreshes = m_tasks->refreshId();
    QSignalSpy untouchedResets(column(QStringLiteral("Blocked"))->model(), &QAbstractItemModel::modelReset);
    KanbanColumn *source = column(from);
    clickCard(source, int(source->columnTasks().indexOf(task)), true);
    QTRY_VERIFY(column(to)->columnTasks().contains(task));
    QVERIFY(!source->columnTasks().contains(task));
    QCOMPARE(m_tasks->refreshId(), refreshes); // the store's refresh is skipped
    if (from != u"Blocked")
        QCOMPARE(untouchedResets.size(), 0);
}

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
    QSignalSpy changed(model, &QAbstractItemModel::dataChanged);
    QSignalSpy resets(model, &QAbstractItemModel::modelReset);
    two->setDueDate(m_clock->now());
    two->setTags({QStringLiteral("x")});
    QTRY_COMPARE(changed.size(), 1); // two writes, one redraw
    QCOMPARE(changed.first().first().toModelIndex().row(), 1);
    QCOMPARE(resets.size(), 0);
    two->setSortOrder(5);
    QTRY_COMPARE(resets.size(), 1);
    QCOMPARE(titlesOf(model->tasks()), (QStringList{"one", "three", "two"}));
}

int main(int argc, char **argv)
{
    qputenv("TZ", "Europe/Berlin");
    tzset();
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    QApplication app(argc, argv);
    KanbanTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_kanban.moc"
