// Benchmarks of the task list rules and the kanban board over a generated library; prints one table
// row per measurement.
//   tolvu_bench_tasks [--sizes 10000] [--runs N]
#include "benchtable.h"
#include "librarygenerator.h"
#include "widgetbench.h"

#include <core/log.h>
#include <lifecycle/taskreconciler.h>
#include <model/document.h>
#include <model/documentstore.h>
#include <model/modelcontext.h>
#include <model/taskstore.h>
#include <model/tolvutask.h>
#include <tasks/taskkanbanview.h>
#include <tasks/taskrules.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QMimeData>
#include <QListView>
#include <QTemporaryDir>

using namespace tolvu;
using bench::measure;
using bench::print;
using bench::report;

namespace {

const QString kOwner = QStringLiteral("bench-user");

// Measures the plain list functions first, then the kanban board over the same tasks. The board
// measurements build on each other: the toggles and drops change the store for good, and each
// later step works with the cards as they then lie.
void benchmarkLibrary(int documentCount, int runs, QTemporaryDir &folder)
{
    core::LogCapture quiet;
    const QString storePath = folder.filePath(QStringLiteral("tasks-%1.store").arg(documentCount));
    model::ModelContext context;
    if (!context.open(storePath))
        return;
    const int taskCount = bench::generateLibrary(context, {documentCount, 10, 60, 20});
    model::DocumentStore documents;
    documents.setModelContext(&context);
    documents.setCurrentUserId(kOwner);
    documents.setIsAuthResolved(true);
    documents.refresh();
    model::TaskStore taskStore;
    taskStore.setModelContext(&context);
    taskStore.setCurrentUserId(kOwner);
    taskStore.setIsAuthResolved(true);
    taskStore.refresh();
    lifecycle::TaskReconciler reconciler(&taskStore);
    reconciler.setModelContext(&context);
    quiet.clear();
    print(QStringLiteral("library of %1 documents, %2 tasks (%3 listed)")
              .arg(documentCount)
              .arg(taskCount)
              .arg(taskStore.tasks().size()));

    // Taken once, so every run filters against the same moment.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // A reference to the store's own list, not a copy.
    const QList<model::TolvuTask *> &all = taskStore.tasks();
    report({QStringLiteral("filteredTasks, defaults"), documentCount, measure(runs, [&] {
                (void)tasks::filteredTasks(all, tasks::TaskListOptions{}, now);
            }), 50});
    const QList<model::TolvuTask *> shown =
        tasks::filteredTasks(all, std::nullopt, tasks::TaskFilterOption::all, tasks::CompletedDateFilter::allTime, now);
    for (const tasks::TaskSortOption option : tasks::allCases<tasks::TaskSortOption>()) {
        // The alphabetical order is allowed 200, the other orders 50.
        const double target = option == tasks::TaskSortOption::alphabetical ? 200 : 50;
        report({QStringLiteral("filter + sort, all time: ") + tasks::rawValue(option), documentCount,
                measure(runs, [&] {
                    (void)tasks::sortedTasks(tasks::filteredTasks(all, std::nullopt, tasks::TaskFilterOption::all,
                                                                  tasks::CompletedDateFilter::allTime, now),
                                             option);
                }), target});
    }
    // Sorted once outside the timed parts, so grouping and filling the board are measured without
    // the sort.
    const QList<model::TolvuTask *> sorted = tasks::sortedTasks(shown, tasks::TaskSortOption::newest);
    report({QStringLiteral("groupedTasks"), documentCount,
            measure(runs, [&] { (void)tasks::groupedTasks(sorted, documents.documents()); }), 50});
    report({QStringLiteral("OpenTaskCounts (every header)"), documentCount,
            measure(runs, [&] { (void)tasks::OpenTaskCounts(all); }), 50});

    // The board over every task: distributing the tasks into the columns, and a toggle's redraw.
    tasks::TaskKanbanView board(&taskStore, &reconciler, nullptr, &documents);
    board.resize(1400, 800);
    board.show();
    QApplication::processEvents();
    // The board is emptied before each run, so every sample distributes all the cards. repaint()
    // draws at once, where update() would only queue the drawing and leave it out of the sample.
    report({QStringLiteral("kanban: setTasks, shown"), documentCount, measure(runs, [&] {
                board.setTasks(sorted);
                for (tasks::KanbanColumn *column : board.columns())
                    column->listView()->viewport()->repaint();
            }, [&] { board.setTasks({}); }), 100});
    // The untimed step above empties the board, so it is filled again and its events handled
    // before a card is picked.
    board.setTasks(sorted);
    QApplication::processEvents();
    model::TolvuTask *first = board.columns().first()->columnTasks().value(0);
    if (first) {
        report({QStringLiteral("kanban: toggle one card, redrawn"), documentCount, measure(runs, [&] {
                    // Reads the current state each time, so successive runs tick and untick the
                    // same card.
                    reconciler.toggleTask(first, !first->checked(), lifecycle::StoreRefresh::Skip);
                    QApplication::processEvents();
                    for (tasks::KanbanColumn *column : board.columns())
                        column->listView()->viewport()->repaint();
                }), 100});
    }

    // A drop of a column's last card at the top of the largest column: the card takes an order below
    // the first card's and is saved alone, then the board redistributes its cards.
    tasks::KanbanColumn *largest = nullptr;
    // The comparison is strict, so the first of equally large columns wins: counts of 4, 9 and 9
    // choose the second.
    for (tasks::KanbanColumn *column : board.columns()) {
        if (!largest || column->count() > largest->count())
            largest = column;
    }
    // With fewer than two cards the last card would also be the first, and the drop would move
    // nothing.
    if (largest && largest->count() > 1) {
        report({QStringLiteral("kanban: drop at the top of the largest column, saved"), documentCount,
                measure(runs, [&] {
                    // Read anew in each run, because the drop moves the last card to the top: A B
                    // C becomes C A B, and the next run takes B.
                    model::TolvuTask *last = largest->columnTasks().constLast();
                    // Called for its effect of starting the drag, since handleDrop receives only a
                    // position. The returned object belongs to the caller and is deleted at once.
                    delete largest->makeDragProvider(last);
                    largest->handleDrop(0);
                    QApplication::processEvents();
                    largest->listView()->viewport()->repaint();
                }), 300});
        // The same drop counted until the card has settled in its place (a 0.25 s motion).
        report({QStringLiteral("kanban: drop at the top of the largest column, settled"), documentCount,
                measure(
                    runs,
                    [&] {
                        // The drag was started in the untimed step, so the sample runs from the
                        // drop to the end of the motion. The target of 550 leaves 300 beside the
                        // 250 ms motion, as much as the row above allows.
                        largest->handleDrop(0);
                        // The columns follow the store's change, then the card settles.
                        QApplication::processEvents();
                        QElapsedTimer waited;
                        waited.start();
                        // Waiting for events lets the thread sleep between animation steps instead
                        // of spinning. The loop also ends once 60 seconds have passed.
                        while (board.isAnimating() && waited.elapsed() < 60'000)
                            QApplication::processEvents(QEventLoop::WaitForMoreEvents);
                    },
                    [&] {
                        // The drag begins and its card has left the column.
                        delete largest->makeDragProvider(largest->columnTasks().constLast());
                        // Lets the motion of the leaving card finish first, so that it does not
                        // run into the timed drop.
                        while (board.isAnimating())
                            QApplication::processEvents(QEventLoop::WaitForMoreEvents);
                    }),
                550});
    }
    quiet.clear();
}

} // namespace

int main(int argc, char **argv)
{
    // The defaults are one library of 10,000 documents and 7 runs.
    return bench::runWidgetBenchmark(argc, argv, {10000}, 7, benchmarkLibrary);
}
