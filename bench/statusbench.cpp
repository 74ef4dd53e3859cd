// Benchmark of the status settings over a generated library: renaming a status that 25,000 tasks use,
// through the store and through the page's edit sheet (each with its save and refresh).
//   tolvu_bench_status [--sizes 10000] [--runs N]
#include "benchtable.h"
#include "librarygenerator.h"
#include "widgetbench.h"

#include <core/log.h>
#include <model/modelcontext.h>
#include <model/statusdefinition.h>
#include <model/taskstore.h>
#include <model/tolvutask.h>
#include <tasks/statusrow.h>
#include <tasks/statussheets.h>
#include <tasks/taskssettingsview.h>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QToolButton>

using namespace tolvu;
using bench::measure;
using bench::print;
using bench::report;

namespace {

// An upper limit: of 30,000 tasks 25,000 get the status, of 8,000 all of them.
constexpr int kRenamedTasks = 25000;

// Gives many tasks one status and renames it back and forth, first through the store, then as
// separate save and refresh steps, and last through the settings page. All the parts work on the
// same context and status, so each starts from the state the one before it left.
void benchmarkStatusRename(int documentCount, int runs, QTemporaryDir &folder)
{
    core::LogCapture quiet;
    const QString storePath = folder.filePath(QStringLiteral("status-%1.store").arg(documentCount));
    model::ModelContext context;
    if (!context.open(storePath))
        return;
    const int taskCount = bench::generateLibrary(context, {documentCount, 10, 60, 20});
    model::TaskStore taskStore;
    taskStore.setModelContext(&context);
    taskStore.setCurrentUserId(QStringLiteral("bench-user"));
    taskStore.setIsAuthResolved(true);
    taskStore.refresh();
    taskStore.addStatus(QStringLiteral("Review"), QStringLiteral("purple"), std::nullopt,
                        model::StatusCompletion::Open);
    // The new definition is found again by its label, and stays null if the store did not list it.
    model::StatusDefinition *review = nullptr;
    for (model::StatusDefinition *status : taskStore.statuses()) {
        if (status->label() == QLatin1String("Review"))
            review = status;
    }
    // A copy of the list, so the refreshes below cannot change which tasks the later writes go to.
    const QList<model::TolvuTask *> all = taskStore.tasks();
    const int renamed = int(qMin<qsizetype>(kRenamedTasks, all.size()));
    // A task holds its status as label text, not as a pointer to the definition, which is why a
    // rename has to write to every task that uses it.
    for (int i = 0; i < renamed; ++i)
        all.at(i)->setStatus(QStringLiteral("Review"));
    if (!review || !context.save())
        return;
    taskStore.refresh();
    quiet.clear();
    print(QStringLiteral("library of %1 documents, %2 tasks; %3 tasks with the renamed status")
              .arg(documentCount)
              .arg(taskCount)
              .arg(renamed));

    // Shared by all the rename measurements. The calls give Reviewed, Review, Reviewed and so on,
    // so each label differs from the one before and no run writes an unchanged value.
    bool flip = false;
    auto nextLabel = [&flip] {
        flip = !flip;
        return flip ? QStringLiteral("Reviewed") : QStringLiteral("Review");
    };
    report({QStringLiteral("updateStatus: rename, saved and refreshed"), documentCount, measure(runs, [&] {
                // Colour and icon are passed back as they are, so only the label changes.
                taskStore.updateStatus(review, nextLabel(), review->color(), review->icon(),
                                       model::StatusCompletion::Open);
            }), 500});

    // Where the time goes: the same task writes saved by themselves, and the store's refresh alone.
    report({QStringLiteral("  of which: 25,000 task writes saved"), documentCount, measure(runs, [&] {
                if (!context.save())
                    print(QStringLiteral("save failed"));
            }, [&] {
                // The labels and times are written in the untimed step, which leaves the save
                // alone in the sample.
                const QString label = nextLabel();
                for (int i = 0; i < renamed; ++i) {
                    all.at(i)->setStatus(label);
                    all.at(i)->setUpdatedAt(QDateTime::currentDateTimeUtc());
                }
            }), 0});
    report({QStringLiteral("  of which: TaskStore refresh"), documentCount,
            measure(runs, [&] { taskStore.refresh(); }), 0});
    // The writes above changed tasks but not the definition, so its label is set again from the
    // status text of the first listed task. With no task listed, value(0) is null and the label
    // stays.
    review->setLabel(taskStore.tasks().value(0) ? taskStore.tasks().value(0)->status() : review->label());
    if (!context.save())
        return;

    // The same through the page: the edit sheet's Save, then the rows rebuilt from the refreshed list.
    tasks::TasksSettingsView page(&taskStore);
    page.resize(560, 600);
    page.show();
    QApplication::processEvents();
    // Looks the row up anew for each run, because the page rebuilds its rows after a rename and a
    // kept pointer could dangle.
    auto reviewRow = [&page, review] {
        for (tasks::StatusRow *row : page.rows()) {
            if (row->status() == review)
                return row;
        }
        // The cast gives both returns the same type; a bare nullptr would break the lambda's
        // return type deduction.
        return static_cast<tasks::StatusRow *>(nullptr);
    };
    report({QStringLiteral("edit sheet: rename, saved, page redrawn"), documentCount, measure(runs, [&] {
                tasks::StatusRow *row = reviewRow();
                if (!row)
                    return;
                row->editButton()->click();
                // Asked for after the click, which is what opens the sheet.
                tasks::StatusEditSheet *sheet = page.editSheet();
                sheet->labelField()->setText(nextLabel());
                sheet->confirmButton()->click();
                // Handles the pending events inside the timed part, so the page's redraw counts.
                QApplication::processEvents();
            }), 500});
    quiet.clear();
}

} // namespace

int main(int argc, char **argv)
{
    return bench::runWidgetBenchmark(argc, argv, {10000}, 7, benchmarkStatusRename);
}
