// The tasks' document filter panel over a large library: counting and listing, the first paint,
// and following one task that moves to another document. Prints one table row per measurement.
//   tolvu_bench_filterpanel [--sizes 1000,10000] [--runs N]
#include "benchtable.h"
#include "librarygenerator.h"
#include "widgetbench.h"

#include <core/log.h>
#include <core/settings.h>
#include <model/document.h>
#include <model/documentstore.h>
#include <model/modelcontext.h>
#include <model/taskstore.h>
#include <model/tolvutask.h>
#include <tasks/taskdocumentfilterpanel.h>
#include <theme/thememanager.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QListView>
#include <QStandardPaths>
#include <QTemporaryDir>

using namespace tolvu;

namespace {

const QString kOwner = QStringLiteral("bench-user");

// Runs the queued work of a change (the stores' announcement, the panel's refresh), waits for a refresh
// in slices and for the titles' order from the worker when the panel asked it for one, then paints the
// rows listed.
void settle(tasks::TaskDocumentFilterPanel *panel)
{
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
    QElapsedTimer timer;
    timer.start();
    while ((panel->isRanking() || panel->isRefreshing()) && timer.elapsed() < 600'000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    panel->repaint();
}

void benchmarkPanel(int documentCount, int runs, QTemporaryDir &folder)
{
    core::LogCapture quiet;
    const QString storePath = folder.filePath(QStringLiteral("panel-%1.store").arg(documentCount));
    int taskCount = 0;
    {
        model::ModelContext context;
        if (!context.open(storePath)) {
            bench::print(QStringLiteral("cannot create %1").arg(storePath));
            return;
        }
        taskCount = bench::generateLibrary(context, {documentCount, 10, 60, 20});
    }
    core::Settings settings(folder.filePath(QStringLiteral("panel-settings.ini")));
    core::Settings::setInstance(&settings);
    model::ModelContext context;
    (void)context.open(storePath);
    model::DocumentStore documentStore;
    documentStore.setModelContext(&context);
    documentStore.setCurrentUserId(kOwner);
    documentStore.setIsAuthResolved(true);
    documentStore.refresh();
    model::TaskStore taskStore;
    taskStore.setModelContext(&context);
    taskStore.setCurrentUserId(kOwner);
    taskStore.setIsAuthResolved(true);
    taskStore.refresh();
    theme::ThemeManager theme(&settings);
    bench::print(QStringLiteral("library: %1 documents, %2 tasks").arg(documentStore.documents().size()).arg(taskCount));

    const QString size = QStringLiteral(" (%1 tasks)").arg(taskStore.tasks().size());
    bench::report({QStringLiteral("filter panel: shown and painted") + size, documentCount, bench::measure(runs, [&] {
                       tasks::TaskDocumentFilterPanel panel(&taskStore, &documentStore, &theme);
                       panel.resize(340, 800);
                       panel.show();
                       settle(&panel);
                   }),
                   50});

    tasks::TaskDocumentFilterPanel panel(&taskStore, &documentStore, &theme);
    panel.resize(340, 800);
    panel.show();
    settle(&panel);
    bench::report({QStringLiteral("filter panel: count and list again") + size, documentCount,
                   bench::measure(runs, [&] { panel.refresh(); }), 50});

    // A task moves between two documents and back: counts change in place, the list is not reset.
    model::TolvuTask *moving = taskStore.tasks().first();
    const std::optional<QUuid> home = moving->sourceDocumentId();
    const QUuid away = documentStore.documents().last()->id();
    int moves = 0;
    bench::report({QStringLiteral("filter panel: a task moved, settled") + size, documentCount,
                   bench::measure(runs, [&] {
                       moving->setSourceDocumentId(++moves % 2 ? std::optional(away) : home);
                       settle(&panel);
                   }),
                   50});

    // A toggle does not concern the panel.
    bench::report({QStringLiteral("filter panel: a task toggled, settled") + size, documentCount,
                   bench::measure(runs, [&] {
                       moving->setChecked(!moving->checked());
                       settle(&panel);
                   }),
                   16});
    core::Settings::setInstance(nullptr);
}

} // namespace

int main(int argc, char **argv)
{
    return bench::runWidgetBenchmark(argc, argv, {1000, 10000}, 5, benchmarkPanel);
}
