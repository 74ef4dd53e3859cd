// Draws the kanban board with sample tasks and saves it as PNG files, light and dark:
// kanbanshots <output folder>. Not a test; run it under a display to look at the board.
#include <core/clock.h>
#include <core/settings.h>
#include <lifecycle/taskreconciler.h>
#include <model/document.h>
#include <model/documentstore.h>
#include <model/modelcontext.h>
#include <model/taskstore.h>
#include <model/tolvutask.h>
#include <model/workspace.h>
#include <tasks/taskcard.h>
#include <tasks/taskkanbanview.h>
#include <tasks/taskrules.h>
#include <theme/thememanager.h>
#include <theme/ui/motion.h>
#include <theme/ui/reducedmotion.h>
#include <theme/ui/themeapplier.h>

#include <QApplication>
#include <QTemporaryDir>
#include <QMimeData>
#include <QTimer>
#include <QVariantAnimation>

using namespace tolvu;

// Everything up to the board is set up before the event loop starts; the pictures are taken inside
// it, by two nested timers. Those timers and the theme callback hold references to locals of this
// function, which stay valid because it remains in exec() until the quit. Returns 1 if the store
// can't be opened or saved.
int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");
    QTemporaryDir dir;
    core::Settings settings(dir.filePath(QStringLiteral("settings.ini")));
    core::Settings::setInstance(&settings);
    theme::ThemeManager themeManager(&settings);
    // The applier's callback reads this variable by reference, so one run can draw both looks.
    // After changing it, call applier.refresh() to have the new value taken up.
    theme::ColorScheme scheme = theme::ColorScheme::Light;
    theme::ui::ThemeApplier applier(&themeManager, [&scheme] { return scheme; });

    model::ModelContext context;
    if (!context.open(dir.filePath(QStringLiteral("store.sqlite"))))
        return 1;
    model::DocumentStore documents;
    documents.setModelContext(&context);
    model::TaskStore taskStore;
    taskStore.setModelContext(&context);
    lifecycle::TaskReconciler reconciler(&taskStore);
    reconciler.setModelContext(&context);

    auto *workspace = new model::Workspace(QStringLiteral("Product"), QString(), QString(), nullptr);
    context.insert(workspace);
    auto *doc = new model::Document(QStringLiteral("Spring release plan"), QString(), std::nullopt, QString(), workspace);
    context.insert(doc);
    const QDateTime now = core::Clock::currentTime();
    // Shared by all calls of add, so the eight tasks get sort orders 0 to 7 in the order they are
    // written below.
    int order = 0;
    // The values are taken by copy and the common fields filled in, so a call names only what is
    // special to its card. The checked flag follows from the status, and only a "Done" task gets a
    // completion time.
    auto add = [&](const QString &title, const QString &status, model::TolvuTask::Values v) {
        v.id = QUuid::createUuid();
        v.title = title;
        v.status = status;
        v.checked = status == u"Done";
        v.sortOrder = order++;
        v.createdAt = now;
        v.updatedAt = now;
        if (v.checked)
            v.completedAt = now;
        context.insert(new model::TolvuTask(v));
    };
    add(QStringLiteral("Write the release notes"), QStringLiteral("To Do"),
        {.duration = 2700.0, .dueDate = now.addDays(2), .sourceDocumentId = doc->id(),
         .sourceWorkspaceId = workspace->id(), .tags = {QStringLiteral("docs"), QStringLiteral("release")}});
    add(QStringLiteral("Book the venue"), QStringLiteral("To Do"),
        {.body = QStringLiteral("Ask for the large room on the second floor, with a projector."),
         .dueDate = now.addDays(-3)});
    add(QStringLiteral("A very long task title that goes on and on well past the width of one card so that it wraps "
                       "and is cut off after the second line"),
        QStringLiteral("Someday"), {.tags = {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}});
    add(QStringLiteral("Fix the sync retry"), QStringLiteral("In Progress"),
        {.duration = 5400.0, .sourceDocumentId = doc->id(), .tags = {QStringLiteral("bug")}});
    add(QStringLiteral("Review pull requests"), QStringLiteral("In Progress"), {.dueDate = now});
    add(QStringLiteral("Waiting on the legal review of the terms"), QStringLiteral("Blocked"), {});
    // Long past its due date but done, to compare with the open task above that is three days
    // late.
    add(QStringLiteral("Send the invoice"), QStringLiteral("Done"), {.dueDate = now.addDays(-10)});
    add(QStringLiteral("Plan the team offsite"), QStringLiteral("Done"), {.duration = 1800.0});
    if (!context.save())
        return 1;
    // The board is given the task store's list below, so the refresh has to come before it.
    documents.refresh();
    taskStore.refresh();

    tasks::TaskKanbanView board(&taskStore, &reconciler, &themeManager, &documents);
    board.setTasks(tasks::sortedTasks(taskStore.tasks(), tasks::TaskSortOption::newest));
    board.resize(1200, 620);
    board.show();

    // A card dragged from the first column over the second card of the second, then dropped there:
    // the board is drawn with the drag in progress and at points of the drop's motion.
    const auto dropFrames = [&](const QString &look) {
        // An index past the last column gives a null pointer here, which the check below turns
        // into an early return without pictures.
        tasks::KanbanColumn *from = board.columns().value(0);
        tasks::KanbanColumn *to = board.columns().value(1);
        if (!from || !to || from->count() == 0)
            return;
        // Position 1 is the place of the second card. The minimum keeps it within the column: an
        // empty one gives 0, and one with a single card gives 1, just after that card.
        const tasks::KanbanDropTarget target{to->headerLabel(), std::min(1, to->count())};
        {
            // The override lasts only for this block. The changes made by the drag are shown at
            // once, while the drop below runs with its motion.
            const theme::ui::ReducedMotionOverride atOnce(true);
            // Called for its effect on the column, as at the start of a real drag. The object it
            // returns is not needed and belongs to the caller, so it is deleted straight away.
            delete from->makeDragProvider(from->columnTasks().first());
            to->dropEntered(target);
        }
        board.grab().save(out + QStringLiteral("/kanban-drag-") + look + QStringLiteral(".png"));
        // The probe has to exist before the drop so that it can record the motions the drop
        // starts.
        const theme::ui::MotionProbe probe;
        to->handleDrop(target.index);
        // Lets work posted by the drop run first, so that motions started there are in the list
        // too.
        QCoreApplication::processEvents();
        for (const int percent : {30, 60}) {
            for (const theme::ui::MotionProbe::Started &started : probe.started()) {
                // A recorded motion may be gone by now, hence the check. Each one is set to the
                // same share of its own duration, whatever the real time passed: one of 200 ms
                // stands at 60 ms for the first picture and at 120 ms for the second.
                if (started.motion)
                    started.motion->animation()->setCurrentTime(started.durationMs * percent / 100);
            }
            board.grab().save(out + QStringLiteral("/kanban-drop-%1-").arg(percent) + look + QStringLiteral(".png"));
        }
        // Brings the remaining motions to their end, so the last picture shows the board at rest
        // and nothing is left running for the next look.
        for (const theme::ui::MotionProbe::Started &started : probe.started()) {
            if (started.motion)
                started.motion->finish();
        }
        board.grab().save(out + QStringLiteral("/kanban-dropped-") + look + QStringLiteral(".png"));
    };

    // The delay gives the window time to be shown and laid out before the first picture.
    QTimer::singleShot(400, &app, [&] {
        board.grab().save(out + QStringLiteral("/kanban-light.png"));
        dropFrames(QStringLiteral("light"));
        // The scheme is changed before the refresh, which reads it through the callback; the
        // second delay lets the new colours reach the widgets. The dark pass goes on with the same
        // board, so it starts from what the light drop left.
        scheme = theme::ColorScheme::Dark;
        applier.refresh();
        QTimer::singleShot(400, &app, [&] {
            board.grab().save(out + QStringLiteral("/kanban-dark.png"));
            dropFrames(QStringLiteral("dark"));
            app.quit();
        });
    });
    return app.exec();
}
