// The planner window over a large library (ten tasks per document, a schedule for one task in five):
// the window filled and its first list screen, and a keystroke in its search field.
//   tolvu_bench_plannerpanel [--sizes 1000,10000] [--runs N]
#include "benchtable.h"
#include "tasklibrary.h"
#include "widgetbench.h"

#include <core/log.h>
#include <planner/plannerservices.h>
#include <planner/plannerstate.h>
#include <planner/plannertaskcolumn.h>
#include <planner/standaloneplannerwindowview.h>
#include <planner/tasklistpanel.h>
#include <planner/tasklistpanelmodel.h>
#include <tasks/taskcard.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QListView>
#include <QStandardPaths>
#include <memory>

using namespace tolvu;

namespace {

// Runs the event loop until the condition holds (ten minutes at most).
void waitFor(const std::function<bool()> &condition)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition() && timer.elapsed() < 600'000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

int paintedCards(planner::StandalonePlannerWindowView &window)
{
    return window.taskListPanel()->cardDelegate()->paintCount();
}

// Until the task list has painted cards since `before`.
void waitForCards(planner::StandalonePlannerWindowView &window, int before)
{
    waitFor([&] { return paintedCards(window) > before; });
}

planner::PlannerServices plannerServices(bench::TaskLibrary &library)
{
    planner::PlannerServices services;
    services.taskStore = &library.tasks;
    services.documentStore = &library.documents;
    services.taskReconciler = &library.reconciler;
    services.themeManager = library.theme.get();
    services.settings = library.settings.get();
    return services;
}

std::unique_ptr<planner::StandalonePlannerWindowView> showWindow(bench::TaskLibrary &library)
{
    auto window = std::make_unique<planner::StandalonePlannerWindowView>(plannerServices(library));
    window->resize(1200, 800);
    window->show();
    waitForCards(*window, 0);
    return window;
}

void benchmarkPlanner(int documentCount, int runs)
{
    core::LogCapture quiet;
    bench::TaskLibrary library(documentCount);

    std::unique_ptr<planner::StandalonePlannerWindowView> window;
    bench::report({QStringLiteral("Planner window with cards"), documentCount,
                   bench::measure(runs, [&] { window = showWindow(library); }, [&] { window.reset(); }), 150});
    window.reset();

    // Typing a word and taking it back, one keystroke at a time, with every task listed.
    window = showWindow(library);
    const int shown = paintedCards(*window);
    window->taskListPanel()->setFilter(planner::TaskListFilter::all);
    waitForCards(*window, shown);
    QLineEdit *search = window->sidebarColumn()->searchField();
    const QString word = QStringLiteral("launch");
    QStringList texts;
    for (int i = 1; i <= word.size(); ++i)
        texts.append(word.left(i));
    for (int i = word.size() - 1; i >= 0; --i)
        texts.append(word.left(i));
    int next = 0;
    const QList<double> samples = bench::measure(std::max(runs, int(texts.size())), [&] {
        const int before = paintedCards(*window);
        search->setText(texts.at(next++ % texts.size()));
        // A keystroke that leaves the rows as they were paints them too.
        window->taskListPanel()->listView()->viewport()->update();
        waitForCards(*window, before);
    });
    bench::report({QStringLiteral("planner search keystroke, all tasks"), documentCount, samples, 30});
    if (window->taskListPanel()->listModel()->rowCount() == 0 && library.taskCount > 0)
        qFatal("nothing listed");
}

} // namespace

int main(int argc, char **argv)
{
    return bench::runWidgetBenchmark(argc, argv, {1000, 10000}, 5,
                                     [](int size, int runs, QTemporaryDir &) { benchmarkPlanner(size, runs); });
}
