// Benchmarks of the tasks view over a generated library; prints one table row per measurement.
//   tolvu_bench_tasksview [--documents 10000] [--runs N] [--only <part of a name>]
// The library holds ten task cards per document: 10,000 documents make 100,000 tasks.
#include "benchtable.h"
#include "tasklibrary.h"

#include <core/log.h>
#include <lifecycle/taskreconciler.h>
#include <model/document.h>
#include <model/documentstore.h>
#include <model/statusdefinition.h>
#include <model/taskstore.h>
#include <model/tolvutask.h>
#include <tasks/kanbancolumn.h>
#include <tasks/taskcard.h>
#include <tasks/taskkanbanview.h>
#include <tasks/tasklistdelegate.h>
#include <tasks/tasklistmodel.h>
#include <tasks/tasklistview.h>
#include <tasks/listmotion.h>
#include <tasks/tasksview.h>
#include <theme/thememanager.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QListView>
#include <QStandardPaths>
#include <algorithm>
#include <memory>

using namespace tolvu;

namespace {

using bench::measure;
using bench::report;

using Library = bench::TaskLibrary;

// The longest the window's thread went without turning its event loop since start(): the call that
// starts an action up to the first turn, then each turn.
struct LongestTurn
{
    QElapsedTimer since;
    double longestMs = 0;
    void start()
    {
        longestMs = 0;
        since.start();
    }
    void mark()
    {
        if (!since.isValid())
            return;
        longestMs = std::max(longestMs, double(since.nsecsElapsed()) / 1e6);
        since.start();
    }
};
LongestTurn longestTurn;

// Runs the event loop until the condition holds (ten minutes at most).
void waitFor(const std::function<bool()> &condition)
{
    QElapsedTimer timer;
    timer.start();
    longestTurn.mark();
    while (!condition() && timer.elapsed() < 600'000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        longestTurn.mark();
    }
}

// The load average now, for beside the figures.
QString loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("?");
    return QString::fromLatin1(file.readLine()).section(QLatin1Char(' '), 0, 2);
}

// Cards painted so far by the view's content: the list's rows, or the board's columns.
int paintedCards(const tasks::TasksView &view)
{
    if (view.viewMode() == tasks::TaskViewMode::list)
        return view.listDelegate() ? view.listDelegate()->paintCount() : 0;
    int painted = 0;
    if (const tasks::TaskKanbanView *board = view.kanbanView()) {
        for (const tasks::KanbanColumn *column : board->columns())
            painted += column->delegate()->paintCount();
    }
    return painted;
}

// The content's first rows are on screen: every column in view that has cards has painted some
// since `before` (the list: some rows since then).
bool firstRowsPainted(const tasks::TasksView &view, const QList<int> &before = {})
{
    if (view.viewMode() == tasks::TaskViewMode::list)
        return paintedCards(view) > before.value(0);
    const tasks::TaskKanbanView *board = view.kanbanView();
    if (!board)
        return false;
    for (int i = 0; i < board->columns().size(); ++i) {
        const tasks::KanbanColumn *column = board->columns().at(i);
        if (column->count() > 0 && !column->listView()->viewport()->visibleRegion().isEmpty()
            && column->delegate()->paintCount() <= before.value(i))
            return false;
    }
    return true;
}

QList<int> paintCounts(const tasks::TasksView &view)
{
    if (view.viewMode() == tasks::TaskViewMode::list)
        return {paintedCards(view)};
    QList<int> counts;
    if (const tasks::TaskKanbanView *board = view.kanbanView()) {
        for (const tasks::KanbanColumn *column : board->columns())
            counts << column->delegate()->paintCount();
    }
    return counts;
}

// The change is followed and the view has painted its rows again.
void settle(tasks::TasksView &view)
{
    const QList<int> before = paintCounts(view);
    view.applyPendingChanges();
    // A change that leaves a column as it was paints it too.
    if (view.viewMode() == tasks::TaskViewMode::list) {
        view.listView()->viewport()->update();
    } else if (view.kanbanView()) {
        for (tasks::KanbanColumn *column : view.kanbanView()->columns())
            column->listView()->viewport()->update();
    }
    waitFor([&] { return firstRowsPainted(view, before); });
}

std::unique_ptr<tasks::TasksView> showView(Library &library, tasks::TaskViewMode mode)
{
    auto view = std::make_unique<tasks::TasksView>(&library.tasks, &library.documents, &library.reconciler,
                                                   library.theme.get(), nullptr);
    view->setViewMode(mode);
    view->resize(1000, 700);
    view->show();
    waitFor([&] { return firstRowsPainted(*view); });
    return view;
}

// An open task shown at the top of the list (or the board's first).
model::TolvuTask *firstShownTask(tasks::TasksView &view)
{
    if (view.viewMode() == tasks::TaskViewMode::list) {
        for (int r = 0; r < view.listModel()->rowCount(); ++r) {
            if (model::TolvuTask *task = view.listModel()->taskAt(r))
                return task;
        }
        return nullptr;
    }
    for (model::TolvuTask *task : view.kanbanView() ? view.kanbanView()->tasks() : QList<model::TolvuTask *>())
        return task;
    return nullptr;
}

// Benchmarks whose name holds this text; all when it is empty.
QString onlyNamed;

void benchmarkShown(Library &library, int runs, tasks::TaskViewMode mode, const QString &name)
{
    if (!name.contains(onlyNamed))
        return;
    std::unique_ptr<tasks::TasksView> view;
    QList<double> turns;
    report({name, library.documentCount,
            measure(
                runs,
                [&] {
                    longestTurn.start();
                    view = showView(library, mode);
                    turns << longestTurn.longestMs;
                },
                [&] { view.reset(); }),
            mode == tasks::TaskViewMode::kanban ? 150.0 : 300.0});
    report({name + QStringLiteral(", longest turn"), library.documentCount, turns, 100});
}

// The list shown, then the board chosen: until the board's first cards are painted.
void benchmarkListToBoard(Library &library, int runs, const QString &name)
{
    if (!name.contains(onlyNamed))
        return;
    auto view = showView(library, tasks::TaskViewMode::list);
    QList<double> turns;
    QList<double> back;
    QList<double> backTurns;
    QElapsedTimer backTimer;
    const QList<double> samples = measure(
        runs,
        [&] {
            longestTurn.start();
            view->setViewMode(tasks::TaskViewMode::kanban);
            waitFor([&] { return firstRowsPainted(*view); });
            turns << longestTurn.longestMs;
        },
        [&] {
            // Back to the list (after the first run): until its rows are painted again.
            if (view->viewMode() != tasks::TaskViewMode::kanban)
                return;
            const int listPainted = view->listDelegate() ? view->listDelegate()->paintCount() : 0;
            backTimer.start();
            longestTurn.start();
            view->setViewMode(tasks::TaskViewMode::list);
            waitFor([&] { return firstRowsPainted(*view, {listPainted}); });
            back << double(backTimer.nsecsElapsed()) / 1e6;
            backTurns << longestTurn.longestMs;
        });
    report({name, library.documentCount, samples, 150});
    report({name + QStringLiteral(", longest turn"), library.documentCount, turns, 100});
    report({QStringLiteral("Tasks board → list"), library.documentCount, back, 300});
    report({QStringLiteral("Tasks board → list, longest turn"), library.documentCount, backTurns, 100});
}

// The window's own steps on a view that starts on the board, each until its first rows are painted,
// with the longest turn of each: the list chosen for the first time, a document's filter chosen, "All
// Tasks" chosen again, and the view hidden and shown again (Tasks clicked).
void benchmarkWindowSteps(Library &library, int runs)
{
    const QStringList names = {QStringLiteral("board → first list"), QStringLiteral("board: a document's filter"),
                               QStringLiteral("board: all tasks again"), QStringLiteral("board: view shown again"),
                               QStringLiteral("list: a document's filter"), QStringLiteral("list: all tasks again")};
    if (std::none_of(names.cbegin(), names.cend(), [](const QString &name) { return name.contains(onlyNamed); }))
        return;
    QList<QList<double>> times(names.size());
    QList<QList<double>> turns(names.size());
    const QList<model::Document *> documents = library.documents.documents();
    const QUuid documentId = documents.isEmpty() ? QUuid() : documents.at(documents.size() / 2)->id();
    for (int run = 0; run < runs; ++run) {
        auto view = showView(library, tasks::TaskViewMode::kanban);
        const auto step = [&](int index, const std::function<void()> &act) {
            // The paints so far of the content the step ends on (the list after the switch to it).
            const QList<int> before = index == 0 ? QList<int>{view->listDelegate()->paintCount()} : paintCounts(*view);
            QElapsedTimer timer;
            timer.start();
            longestTurn.start();
            act();
            waitFor([&] { return !view->isBuilding() && firstRowsPainted(*view, before); });
            times[index] << double(timer.nsecsElapsed()) / 1e6;
            turns[index] << longestTurn.longestMs;
        };
        step(1, [&] { view->setFilterDocumentId(documentId); });
        step(2, [&] { view->setFilterDocumentId(std::nullopt); });
        step(3, [&] {
            view->hide();
            view->show();
        });
        step(0, [&] { view->setViewMode(tasks::TaskViewMode::list); });
        step(4, [&] { view->setFilterDocumentId(documentId); });
        step(5, [&] { view->setFilterDocumentId(std::nullopt); });
    }
    for (int i = 0; i < names.size(); ++i) {
        report({names.at(i), library.documentCount, times.at(i), 300});
        report({names.at(i) + QStringLiteral(", longest turn"), library.documentCount, turns.at(i), 100});
    }
}

// A narrower filter chosen on the board (all tasks → incomplete only), until the columns' first cards
// are painted again.
void benchmarkNarrowerFilter(Library &library, int runs, const QString &name)
{
    if (!name.contains(onlyNamed))
        return;
    auto view = showView(library, tasks::TaskViewMode::kanban);
    view->setFilterOption(tasks::TaskFilterOption::all);
    settle(*view);
    const QList<double> samples = measure(
        runs,
        [&] {
            const QList<int> before = paintCounts(*view);
            view->setFilterOption(tasks::TaskFilterOption::incomplete);
            waitFor([&] { return firstRowsPainted(*view, before); });
        },
        [&] {
            view->setFilterOption(tasks::TaskFilterOption::all);
            settle(*view);
        });
    report({name, library.documentCount, samples, 150});
}

// Whether the view's rows or cards are still moving after a change.
bool moving(const tasks::TasksView &view)
{
    if (view.viewMode() == tasks::TaskViewMode::list) {
        const tasks::ListMotion *motion = view.listView()->motion();
        return motion->isRunning() || motion->isPending();
    }
    return view.kanbanView() && view.kanbanView()->isAnimating();
}

// A toggle counted until its motion has ended: what the user waits for when the row leaves.
void benchmarkToggleMotion(Library &library, int runs, tasks::TaskViewMode mode, const QString &name)
{
    if (!name.contains(onlyNamed))
        return;
    auto view = showView(library, mode);
    view->setFilterOption(tasks::TaskFilterOption::incomplete);
    settle(*view);
    waitFor([&] { return !moving(*view); });
    const QList<double> samples = measure(runs, [&] {
        model::TolvuTask *task = firstShownTask(*view);
        if (!task)
            qFatal("nothing shown");
        view->toggleTask(task);
        settle(*view);
        waitFor([&] { return !moving(*view); });
    });
    // The motion lasts 0.2 s; the change behind it is held to the toggle's own 100 ms.
    report({name, library.documentCount, samples, 300});
}

void benchmarkToggle(Library &library, int runs, tasks::TaskViewMode mode, tasks::TaskFilterOption filter,
                     const QString &name)
{
    if (!name.contains(onlyNamed))
        return;
    auto view = showView(library, mode);
    view->setFilterOption(filter);
    settle(*view);
    model::TolvuTask *first = firstShownTask(*view);
    QList<double> turns;
    const QList<double> samples = measure(runs, [&] {
        model::TolvuTask *task = firstShownTask(*view);
        if (!task)
            qFatal("nothing shown");
        longestTurn.start();
        view->toggleTask(task);
        settle(*view);
        turns << longestTurn.longestMs;
    });
    // The limit: the same toggles through the reconciler (its save included) with no view following.
    view.reset();
    const QList<double> limit = measure(runs, [&] {
        library.reconciler.toggleTask(first, !first->checked(), lifecycle::StoreRefresh::Skip);
        QCoreApplication::sendPostedEvents();
    });
    report({name, library.documentCount, samples, 100, QStringLiteral("ms"), limit});
    report({name + QStringLiteral(", longest turn"), library.documentCount, turns, 100});
}

// A card dragged from the middle of one column and dropped at the top of another, or at the end of its
// own (places whose neighbours leave room for its order: the bench's tasks share a few orders, and a drop
// between equal orders renumbers the column), under the manual order: until the columns' cards are
// painted again.
void benchmarkDrop(Library &library, int runs, bool sameColumn, const QString &name)
{
    if (!name.contains(onlyNamed))
        return;
    auto view = showView(library, tasks::TaskViewMode::kanban);
    view->setSortOption(tasks::TaskSortOption::manual);
    settle(*view);
    tasks::TaskKanbanView *board = view->kanbanView();
    if (!board || board->columns().size() < 2)
        qFatal("no board");
    QList<double> turns;
    int run = 0;
    const auto drop = [&] {
        // Back and forth between the first two columns.
        tasks::KanbanColumn *from = board->columns().at(run % 2);
        tasks::KanbanColumn *to = sameColumn ? from : board->columns().at((run + 1) % 2);
        ++run;
        if (from->count() == 0)
            qFatal("empty column");
        model::TolvuTask *task = from->columnTasks().at(from->count() / 2);
        const int index = sameColumn ? to->count() : 0;
        board->setDraggingTaskID(task->id());
        board->setActiveDropTarget(tasks::KanbanDropTarget{to->headerLabel(), index});
        settle(*view);
        longestTurn.start();
        if (!to->handleDrop(index))
            qFatal("drop refused");
        settle(*view);
        turns << longestTurn.longestMs;
    };
    // The last drop's motion ends before the next.
    const QList<double> samples = measure(runs, drop, [&] { waitFor([&] { return !moving(*view); }); });
    // The limit: the same writes through the reconciler (its save and the store's refresh included)
    // with no view following; the columns' lists are kept beside it.
    const QList<model::StatusDefinition *> statuses = board->columnStatuses();
    view.reset();
    QList<QList<model::TolvuTask *>> columns = tasks::boardColumnTasks(library.tasks.tasks(), statuses);
    int limitRun = 0;
    const QList<double> limit = measure(runs, [&] {
        const int from = limitRun % 2;
        const int to = sameColumn ? from : (limitRun + 1) % 2;
        ++limitRun;
        model::TolvuTask *task = columns[from].takeAt(columns[from].size() / 2);
        const int index = sameColumn ? int(columns[to].size()) : 0;
        if (!sameColumn)
            task->setStatus(statuses.at(to)->label());
        library.reconciler.placeTask(task, columns[to], index, !sameColumn, lifecycle::StoreRefresh::Skip);
        columns[to].insert(index, task);
        QCoreApplication::sendPostedEvents();
    });
    report({name, library.documentCount, samples, 100, QStringLiteral("ms"), limit});
    report({name + QStringLiteral(", longest turn"), library.documentCount, turns, 100});
}

} // namespace

// The list view's row heights as a row comes and goes in the middle of a list as long as the
// library's (a row per task and a header per document), beside what a row cost before: every height
// copied into a new list and its sums made again.
void benchmarkRowHeights(const Library &library, int runs, const QString &name)
{
    if (!name.contains(onlyNamed))
        return;
    const int rows = int(library.taskCount) + library.documentCount;
    std::vector<int> heights(static_cast<size_t>(rows));
    for (int r = 0; r < rows; ++r)
        heights[size_t(r)] = 40 + r % 7;
    tasks::RowOffsets offsets;
    offsets.reset(heights);
    const int middle = rows / 2;
    const QList<double> samples = bench::measure(std::max(runs, 20), [&] {
        offsets.insert(middle, {52});
        offsets.remove(middle + 1, 1);
    });
    tasks::RowOffsets copied;
    copied.reset(heights);
    const QList<double> limit = bench::measure(std::max(runs, 20), [&] {
        for (const int step : {1, -1}) {
            std::vector<int> all(size_t(copied.size()));
            for (int r = 0; r < copied.size(); ++r)
                all[size_t(r)] = copied.height(r);
            if (step > 0)
                all.insert(all.begin() + middle, 52);
            else
                all.erase(all.begin() + middle + 1);
            copied.reset(std::move(all));
        }
    });
    report({name, library.documentCount, samples, 1, QStringLiteral("ms"), limit});
}

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    QStandardPaths::setTestModeEnabled(true);
    int runs = 5;
    int documents = 10000;
    QString only;
    const QStringList arguments = app.arguments();
    for (int i = 1; i + 1 < arguments.size(); i += 2) {
        if (arguments.at(i) == QLatin1String("--runs"))
            runs = qMax(1, arguments.at(i + 1).toInt());
        else if (arguments.at(i) == QLatin1String("--documents"))
            documents = qMax(1, arguments.at(i + 1).toInt());
        else if (arguments.at(i) == QLatin1String("--only"))
            only = arguments.at(i + 1);
    }
    onlyNamed = only;
    core::LogCapture quiet;
    Library library(documents);
    bench::printHeader();
    bench::print(QStringLiteral("load average before: %1").arg(loadAverage()));
    using tasks::TaskFilterOption;
    using tasks::TaskViewMode;
    benchmarkRowHeights(library, runs, QStringLiteral("list heights: a row in and out (limit: copied as before)"));
    benchmarkShown(library, runs, TaskViewMode::list, QStringLiteral("Tasks list shown with cards"));
    benchmarkShown(library, runs, TaskViewMode::kanban, QStringLiteral("Tasks board shown with cards"));
    benchmarkListToBoard(library, runs, QStringLiteral("Tasks list → board"));
    benchmarkWindowSteps(library, runs);
    benchmarkNarrowerFilter(library, runs, QStringLiteral("board: all tasks → incomplete only"));
    benchmarkToggle(library, runs, TaskViewMode::list, TaskFilterOption::all,
                    QStringLiteral("list after a toggle, all tasks"));
    benchmarkToggle(library, runs, TaskViewMode::list, TaskFilterOption::incomplete,
                    QStringLiteral("list after a toggle, row leaves"));
    benchmarkToggle(library, runs, TaskViewMode::kanban, TaskFilterOption::all,
                    QStringLiteral("board after a toggle, all tasks"));
    benchmarkToggle(library, runs, TaskViewMode::kanban, TaskFilterOption::incomplete,
                    QStringLiteral("board after a toggle, card leaves"));
    benchmarkToggleMotion(library, runs, TaskViewMode::list, QStringLiteral("list toggle, row left, motion ended"));
    benchmarkToggleMotion(library, runs, TaskViewMode::kanban,
                          QStringLiteral("board toggle, card moved, motion ended"));
    benchmarkDrop(library, runs, false, QStringLiteral("board after a drop, another column"));
    benchmarkDrop(library, runs, true, QStringLiteral("board after a drop, same column"));
    bench::print(QStringLiteral("load average after: %1").arg(loadAverage()));
    return 0;
}
