// Draws the tasks view with sample tasks and saves PNG files: tasksviewshots <output folder> [dark].
// The list (also scrolled, under its pinned header), the board and the two empty states. Not a test; run it under a display to look at them.
#include <core/clock.h>
#include <core/settings.h>
#include <lifecycle/taskreconciler.h>
#include <model/document.h>
#include <model/documentstore.h>
#include <model/modelcontext.h>
#include <model/taskstore.h>
#include <model/tolvutask.h>
#include <tasks/tasklistmodel.h>
#include <tasks/tasklistview.h>
#include <tasks/tasksview.h>
#include <theme/thememanager.h>
#include <theme/ui/motion.h>
#include <theme/ui/themeapplier.h>

#include <QApplication>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTimer>
#include <QVariantAnimation>

using namespace tolvu;

namespace {

// The new document goes straight into the context, past the document store, so main has to refresh
// the stores before the view can show it. The returned pointer is kept to link tasks to it and,
// for one of them, to trash it later.
model::Document *document(model::ModelContext &context, const QString &title)
{
    auto *document = new model::Document(title, QString(), std::nullopt, title, nullptr);
    context.insert(document);
    return document;
}

// Inserts one sample task. Checked and status are set separately, so the caller has to pass a pair
// that agrees, such as true with "Done". A null document makes a task that belongs to none.
void task(model::ModelContext &context, const QString &title, model::Document *document, bool checked,
          const QString &status, int minutesAgo, const std::optional<QString> &body = std::nullopt,
          const QStringList &tags = {}, std::optional<double> duration = std::nullopt,
          std::optional<QDateTime> due = std::nullopt)
{
    const QDateTime now = core::Clock::currentTime();
    model::TolvuTask::Values values;
    values.id = QUuid::createUuid();
    values.title = title;
    values.body = body;
    values.checked = checked;
    values.status = status;
    values.duration = duration;
    values.dueDate = due;
    values.tags = tags;
    values.sourceDocumentId = document ? std::optional<QUuid>(document->id()) : std::nullopt;
    // A checked task was completed one minute ago. That is after its creation only if minutesAgo
    // is above 1; the one checked sample uses 5.
    values.completedAt = checked ? std::optional<QDateTime>(now.addSecs(-60)) : std::nullopt;
    // Minutes become seconds before now: 5 gives -300. The samples use 1 to 9, so the later a task
    // is inserted, the older it is.
    values.createdAt = now.addSecs(-60 * qint64(minutesAgo));
    values.updatedAt = values.createdAt;
    context.insert(new model::TolvuTask(values));
}

// Handling one event can post others, for example for a layout, so the queue is emptied several
// times before the final repaint.
void settle(QWidget *widget)
{
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
    widget->repaint();
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const QString out = app.arguments().value(1, QStringLiteral("."));
    // Only the second argument counts as "dark" here, so "--stay" has to come after it.
    const bool dark = app.arguments().value(2) == QLatin1String("dark");
    QTemporaryDir dir;
    core::Settings settings(dir.filePath(QStringLiteral("settings.ini")));
    core::Settings::setInstance(&settings);
    theme::ThemeManager themeManager(&settings);
    theme::ui::ThemeApplier applier(&themeManager, [dark] {
        return dark ? theme::ColorScheme::Dark : theme::ColorScheme::Light;
    });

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

    tasks::TasksView view(&tasks, &documents, &reconciler, &themeManager, nullptr);
    view.resize(900, 640);
    view.show();
    settle(&view);
    // Saved before anything is inserted: this is the empty state of a store without tasks.
    view.grab().save(out + QStringLiteral("/tasks-empty.png"));

    // Base for the due dates below, one two days ahead and one a day past, so that both kinds of
    // date are drawn.
    const QDateTime now = core::Clock::currentTime();
    model::Document *launch = document(context, QStringLiteral("Launch plan"));
    model::Document *notes = document(context, QStringLiteral("Meeting notes"));
    model::Document *reading = document(context, QStringLiteral("Reading list"));
    task(context, QStringLiteral("Call the printer about the proofs"), nullptr, false, QStringLiteral("To Do"), 1);
    task(context, QStringLiteral("Renew the domain"), nullptr, false, QStringLiteral("In Progress"), 2,
         QStringLiteral("Before the end of the month"), {}, 1800);
    task(context, QStringLiteral("Write the announcement"), launch, false, QStringLiteral("In Progress"), 3,
         QStringLiteral("Short, with one screenshot and a link to the notes"), {QStringLiteral("launch"),
         QStringLiteral("writing"), QStringLiteral("extra")}, 5400, now.addDays(2));
    task(context, QStringLiteral("Book the venue"), launch, false, QStringLiteral("Blocked"), 4, std::nullopt, {},
         std::nullopt, now.addDays(-1));
    task(context, QStringLiteral("Send the invitations"), launch, true, QStringLiteral("Done"), 5);
    task(context, QStringLiteral("Share the minutes with the team"), notes, false, QStringLiteral("To Do"), 6);
    task(context, QStringLiteral("Follow up with Dana about the budget, the dates and the room for the workshop"),
         notes, false, QStringLiteral("To Do"), 7, QStringLiteral("She asked for the numbers from the last quarter"));
    task(context, QStringLiteral("Finish chapter three"), reading, false, QStringLiteral("To Do"), 8);
    task(context, QStringLiteral("Return the library books"), reading, false, QStringLiteral("To Do"), 9);
    // The samples are saved in one go, and only then do both stores refresh. Without the refreshes
    // the view would still have the stores' earlier, empty contents.
    if (!context.save())
        return 1;
    documents.refresh();
    tasks.refresh();
    settle(&view);
    // No view mode has been chosen yet, and the settings file is new, so this is the mode the view
    // starts in.
    view.grab().save(out + QStringLiteral("/tasks-board.png"));

    view.setViewMode(tasks::TaskViewMode::list);
    settle(&view);
    view.grab().save(out + QStringLiteral("/tasks-list.png"));
    // Scrolled into the second section: its header is pinned at the top.
    view.listView()->verticalScrollBar()->setValue(290);
    settle(&view);
    view.grab().save(out + QStringLiteral("/tasks-list-scrolled.png"));
    // Back to the top, so that the scroll position does not carry over into the next images.
    view.listView()->verticalScrollBar()->setValue(0);

    // A fresh id belongs to no document, so the filter leaves nothing although tasks exist. That
    // is the other empty state, unlike the first image, where there were no tasks at all.
    view.setFilterDocumentId(QUuid::createUuid());
    settle(&view);
    view.grab().save(out + QStringLiteral("/tasks-nomatching.png"));
    view.setFilterDocumentId(std::nullopt);
    settle(&view);

    // A row checked under "Incomplete Only" on its way out of the list, and the rows under it moving up.
    view.setFilterOption(tasks::TaskFilterOption::incomplete);
    settle(&view);
    // More than two rows means that rows 1 and 2 both exist. Where row 1 carries no task, taskAt()
    // gives null and row 2 is taken.
    if (tasks::TaskListModel *rows = view.listModel(); rows->rowCount() > 2) {
        model::TolvuTask *leaving = rows->taskAt(1) ? rows->taskAt(1) : rows->taskAt(2);
        // Has to exist before the toggle, because the motions the toggle starts are read from it
        // afterwards.
        const theme::ui::MotionProbe probe;
        view.toggleTask(leaving);
        settle(&view);
        // The motions are set to a point in time instead of being waited for, so the images do not
        // depend on the speed of the machine. A motion of 200 ms is put at 60 ms and then at 120
        // ms. Multiplying before dividing keeps the whole-number result exact enough: 150 ms at 30
        // percent gives 45, not 30.
        for (const int percent : {30, 60}) {
            for (const theme::ui::MotionProbe::Started &started : probe.started()) {
                if (started.motion)
                    started.motion->animation()->setCurrentTime(started.durationMs * percent / 100);
            }
            view.grab().save(out + QStringLiteral("/tasks-list-leaving-%1.png").arg(percent));
        }
        // Ends what is still held in the middle, so that this image and the ones after it show the
        // list at rest. A motion may be gone by now, hence the null check.
        for (const theme::ui::MotionProbe::Started &started : probe.started()) {
            if (started.motion)
                started.motion->finish();
        }
        view.grab().save(out + QStringLiteral("/tasks-list-left.png"));
    }

    // A document in the trash: its group is headed as its cards name it.
    view.setFilterOption(tasks::TaskFilterOption::all);
    // The change is made on the document itself, so it takes another save and a refresh of both
    // stores to bring it to the view.
    reading->setIsTrashed(true);
    if (!context.save())
        return 1;
    documents.refresh();
    tasks.refresh();
    settle(&view);
    // The last row is brought into view, so the image shows the end of the list.
    view.listView()->scrollTo(view.listModel()->index(view.listModel()->rowCount() - 1));
    settle(&view);
    view.grab().save(out + QStringLiteral("/tasks-list-trashed.png"));

    // Left on screen for a look under the display.
    QTimer::singleShot(app.arguments().contains(QStringLiteral("--stay")) ? 4000 : 0, &app, &QApplication::quit);
    // Without "--stay" the timer has a delay of 0 and ends the loop as soon as it starts; with it
    // the window stays for four seconds.
    return app.exec();
}
