// Draws the tasks view with the detail sheet open on a task with tags, a due date and a source
// document: detailsheetshot <output folder> [dark] [--stay]. Not a test; run it under a display to look.
#include <core/clock.h>
#include <core/settings.h>
#include <lifecycle/taskreconciler.h>
#include <model/document.h>
#include <model/documentstore.h>
#include <model/modelcontext.h>
#include <model/statusdefinition.h>
#include <model/taskstore.h>
#include <model/tolvutask.h>
#include <tasks/taskdetailsheet.h>
#include <tasks/tasksview.h>
#include <theme/thememanager.h>
#include <theme/ui/themeapplier.h>

#include <QApplication>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTimer>

using namespace tolvu;

namespace {

// Handling one event can post others, such as a layout request that leads to a repaint, so one
// pass may leave the sheet half laid out. The fixed count of five keeps the wait bounded even when
// something keeps posting events.
void settleSheet()
{
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

} // namespace

// Returns 1 when the store can't be opened or saved, or when no sheet is there to draw. The locals
// are declared in order of dependence: each is destroyed before the ones it was given, so the view
// goes before the stores and the stores before the context.
int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    // The folder has to be the first argument, while the two options are looked for anywhere in
    // the list. With no argument the pictures go to the current folder.
    const QString out = app.arguments().value(1, QStringLiteral("."));
    const bool dark = app.arguments().contains(QStringLiteral("dark"));
    QTemporaryDir dir;
    // Settings and store both live in the temporary folder, which is removed at the end, so a run
    // leaves only the pictures behind.
    core::Settings settings(dir.filePath(QStringLiteral("settings.ini")));
    core::Settings::setInstance(&settings);
    theme::ThemeManager themeManager(&settings);
    theme::ui::ThemeApplier applier(
        &themeManager, [dark] { return dark ? theme::ColorScheme::Dark : theme::ColorScheme::Light; });

    model::ModelContext context;
    if (!context.open(dir.filePath(QStringLiteral("store.sqlite"))))
        return 1;
    model::DocumentStore documents;
    documents.setModelContext(&context);
    model::TaskStore tasks;
    tasks.setModelContext(&context);
    tasks.ensureDefaultStatuses();
    lifecycle::TaskReconciler reconciler;
    reconciler.setTaskStore(&tasks);
    reconciler.setModelContext(&context);

    // A fifth status, as a user adds one.
    context.insert(new model::StatusDefinition({.id = QUuid::createUuid(),
                                                .label = QStringLiteral("Review"),
                                                .color = QStringLiteral("purple"),
                                                .sortOrder = 4,
                                                .isCompleted = false}));
    auto *launch = new model::Document(QStringLiteral("Launch plan"), QString(), std::nullopt,
                                       QStringLiteral("Launch plan"), nullptr);
    context.insert(launch);
    const QDateTime now = core::Clock::currentTime();
    model::TolvuTask::Values values;
    values.id = QUuid::createUuid();
    values.title = QStringLiteral("Write the announcement");
    values.body =
        QStringLiteral("Short, with one screenshot and a link to the notes.\nAsk Dana to read it first.");
    values.status = QStringLiteral("In Progress");
    values.duration = 5400;
    values.dueDate = now.addDays(2);
    values.tags = {QStringLiteral("launch"), QStringLiteral("writing"), QStringLiteral("team")};
    // The task refers to its document by id, so the document has to be created first.
    values.sourceDocumentId = launch->id();
    values.createdAt = now;
    values.updatedAt = now;
    auto *task = new model::TolvuTask(values);
    context.insert(task);
    if (!context.save())
        return 1;
    // The stores are refreshed after the save and before the view is built on them.
    documents.refresh();
    tasks.refresh();

    tasks::TasksView view(&tasks, &documents, &reconciler, &themeManager, nullptr);
    view.resize(1000, 700);
    view.show();
    // Selecting the task is what brings up the sheet, and the events have to run before the view
    // is asked for it.
    view.setSelectedTask(task);
    settleSheet();
    tasks::TaskDetailSheet *sheet = view.detailSheet();
    if (!sheet)
        return 1;
    // With dark the names become detail-sheet-dark.png and detail-sheet-end-dark.png, so a light
    // and a dark run can share a folder.
    const QString suffix = dark ? QStringLiteral("-dark") : QString();
    sheet->grab().save(out + QStringLiteral("/detail-sheet%1.png").arg(suffix));
    // Scrolled to its end: tags, due date and source.
    if (auto *scroll = sheet->findChild<QScrollArea *>())
        scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
    // The scroll has to be laid out and painted before the second picture is taken.
    settleSheet();
    sheet->grab().save(out + QStringLiteral("/detail-sheet-end%1.png").arg(suffix));

    // The quit goes through a timer because calling quit() before exec() has no effect. With 0 ms
    // the loop ends almost at once; --stay leaves the window up for four seconds.
    QTimer::singleShot(app.arguments().contains(QStringLiteral("--stay")) ? 4000 : 0, &app,
                       &QApplication::quit);
    return app.exec();
}
