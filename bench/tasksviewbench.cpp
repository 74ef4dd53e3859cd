// Benchmarks of the tasks view over a generated library; prints one table row per measurement.
//   tolvu_bench_tasksview [--documents 10000] [--runs N] [--only <part of a name>]
// The library holds ten task cards per document: 10,000 documents make 100,000 tasks.
#include "benchtable.h"
#include "tasklibrary.h"

#include <core/log.h>
#include <lifecycle/taskreconciler.h>
#include <model/documentstore.h>
#include <model/taskstore.h>
#include <model/tolvutask.h>
#include <tasks/taskkanbanview.h>
#include <tasks/tasklistmodel.h>
#include <tasks/tasklistview.h>
#include <tasks/tasksview.h>
#include <theme/thememanager.h>

#include <QApplication>
#include <QStandardPaths>
#include <memory>

using namespace tolvu;

namespace {

using bench::measure;
using bench::report;

using Library = bench::TaskLibrary;

// Everything queued is done and the window painted.
void settle(QWidget *window)
{
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    window->repaint();
}

std::unique_ptr<tasks::TasksView> showView(Library &library, tasks::TaskViewMode mode)
{
    auto view = std::make_unique<tasks::TasksView>(&library.tasks, &library.documents, &library.reconciler,
                                                   library.theme.get(), nullptr);
    view->setViewMode(mode);
    view->resize(1000, 700);
    view->show();
    settle(view.get());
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
    report({name, library.taskCount,
            measure(runs, [&] { view = showView(library, mode); }, [&] { view.reset(); }), 300});
}

void benchmarkToggle(Library &library, int runs, tasks::TaskViewMode mode, tasks::TaskFilterOption filter,
                     const QString &name)
{
    if (!name.contains(onlyNamed))
        return;
    auto view = showView(library, mode);
    view->setFilterOption(filter);
    settle(view.get());
    model::TolvuTask *first = firstShownTask(*view);
    const QList<double> samples = measure(runs, [&] {
        model::TolvuTask *task = firstShownTask(*view);
        if (!task)
            qFatal("nothing shown");
        view->toggleTask(task);
        view->applyPendingChanges();
        settle(view.get());
    });
    // The limit: the same toggles through the reconciler (its save included) with no view following.
    view.reset();
    const QList<double> limit = measure(runs, [&] {
        library.reconciler.toggleTask(first, !first->checked(), lifecycle::StoreRefresh::Skip);
        QCoreApplication::sendPostedEvents();
    });
    report({name, library.taskCount, samples, 100, QStringLiteral("ms"), limit});
}

} // namespace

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
    using tasks::TaskFilterOption;
    using tasks::TaskViewMode;
    benchmarkShown(library, runs, TaskViewMode::list, QStringLiteral("tasks view shown, list"));
    benchmarkShown(library, runs, TaskViewMode::kanban, QStringLiteral("tasks view shown, board"));
    benchmarkToggle(library, runs, TaskViewMode::list, TaskFilterOption::all,
                    QStringLiteral("list after a toggle, all tasks"));
    benchmarkToggle(library, runs, TaskViewMode::list, TaskFilterOption::incomplete,
                    QStringLiteral("list after a toggle, row leaves"));
    benchmarkToggle(library, runs, TaskViewMode::kanban, TaskFilterOption::all,
                    QStringLiteral("board after a toggle, all tasks"));
    benchmarkToggle(library, runs, TaskViewMode::kanban, TaskFilterOption::incomplete,
                    QStringLiteral("board after a toggle, card leaves"));
    return 0;
}
