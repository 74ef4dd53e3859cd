// Shows the main window on the planner or the "Planner" window over sample tasks and schedules,
// for a screenshot: plannerwindowshots <light|dark> <main|window> [seconds]. Not a test.
#include <app/mainwindow.h>
#include <app/mainwindowstate.h>
#include <app/windowcontent.h>
#include <core/settings.h>
#include <lifecycle/documentmanager.h>
#include <lifecycle/taskreconciler.h>
#include <model/document.h>
#include <model/documentstore.h>
#include <model/modelcontext.h>
#include <model/taskschedule.h>
#include <model/taskstore.h>
#include <model/tolvutask.h>
#include <model/workspace.h>
#include <planner/plannerhost.h>
#include <planner/plannertime.h>
#include <planner/standaloneplannerwindowview.h>
#include <sidebar/sidebaritem.h>
#include <theme/thememanager.h>
#include <theme/ui/themeapplier.h>

#include <QApplication>
#include <QTemporaryDir>
#include <QTimeZone>
#include <QTimer>

using namespace tolvu;

// Fills a temporary store with sample tasks and schedules and shows one of two windows over it for
// a few seconds. Rows are inserted into the context, saved, and then read by the stores through a
// refresh, so the window opens on data already loaded. The services passed to the window are
// pointers to objects on this function's stack, which therefore have to outlive it. A timer ends
// the event loop, after which the window is taken down first.
int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    // Missing or unknown words fall back to light and to the main window, because value() gives an
    // empty string beyond the end of the list.
    const bool dark = arguments.value(1) == QLatin1String("dark");
    const bool mainWindow = arguments.value(2) != QLatin1String("window");
    // Text that is not a number becomes 0, and the program then quits as soon as the event loop
    // starts.
    const int seconds = arguments.size() > 3 ? arguments.at(3).toInt() : 4;
    QTemporaryDir dir;
    core::Settings settings(dir.filePath(QStringLiteral("settings.ini")));
    core::Settings::setInstance(&settings);
    theme::ThemeManager themeManager(&settings);
    // The choice is captured by value: the scheme stays the same for the whole run.
    theme::ui::ThemeApplier applier(&themeManager,
                                    [dark] { return dark ? theme::ColorScheme::Dark : theme::ColorScheme::Light; });

    model::ModelContext context;
    // Without a store there is nothing to show, so the program ends with code 1 before any window
    // is made.
    if (!context.open(dir.filePath(QStringLiteral("store.sqlite"))))
        return 1;
    lifecycle::DocumentManager manager;
    manager.setModelContext(&context);
    model::DocumentStore documentStore;
    documentStore.setModelContext(&context);
    model::TaskStore taskStore;
    taskStore.setModelContext(&context);
    taskStore.ensureDefaultStatuses();
    lifecycle::TaskReconciler reconciler;
    reconciler.setTaskStore(&taskStore);
    reconciler.setModelContext(&context);

    auto *work = new model::Workspace(QStringLiteral("Work"), QStringLiteral("folder"), QStringLiteral("systemBlue"), nullptr);
    context.insert(work);
    auto *roadmap = new model::Document(QStringLiteral("Roadmap 2027"), QString(), std::nullopt, QString(), work);
    context.insert(roadmap);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // Schedules are placed relative to this week, so they fall into the current week whenever the
    // program is run.
    const QDateTime week = planner::startOfWeek(now, 2, QTimeZone::systemTimeZone());
    // The duration is in minutes here, and 0 means that none is set. The hour counts from the
    // start of the day and is read just for rows with a day of 0 or more.
    const struct
    {
        QString title;
        QString body;
        QString status;
        double minutes;
        QStringList tags;
        bool checked;
        int scheduleDay; // -1: none
        int scheduleHour;
    } specs[] = {
        {QStringLiteral("Draft the quarterly budget"), QStringLiteral("Numbers from finance first"),
         QStringLiteral("In Progress"), 90, {QStringLiteral("finance")}, false, -1, 0},
        {QStringLiteral("Call the printer about the launch flyers"), {}, QStringLiteral("To Do"), 30, {}, false, -1, 0},
        {QStringLiteral("Review the design handoff"), {}, QStringLiteral("Blocked"), 60,
         {QStringLiteral("design"), QStringLiteral("team")}, false, -1, 0},
        {QStringLiteral("Plan the team offsite"), QStringLiteral("Venue, dates and agenda"), QStringLiteral("To Do"), 0,
         {}, false, -1, 0},
        {QStringLiteral("Weekly planning"), {}, QStringLiteral("To Do"), 45, {}, false, 0, 9},
        {QStringLiteral("Customer interview"), {}, QStringLiteral("In Progress"), 60, {}, false, 1, 14},
        {QStringLiteral("Send the release notes"), {}, QStringLiteral("Done"), 30, {}, true, -1, 0},
        {QStringLiteral("Book the meeting room"), {}, QStringLiteral("Done"), 15, {}, true, -1, 0},
    };
    int order = 0;
    for (const auto &spec : specs) {
        model::TolvuTask::Values values;
        values.id = QUuid::createUuid();
        values.title = spec.title;
        if (!spec.body.isEmpty())
            values.body = spec.body;
        values.status = spec.status;
        // Tasks keep seconds, so 90 minutes become 5400. A task without a duration leaves the
        // value unset instead of storing 0.
        if (spec.minutes > 0)
            values.duration = spec.minutes * 60;
        values.tags = spec.tags;
        values.checked = spec.checked;
        // Finished tasks count as completed ten minutes ago, and the others carry no completion
        // time.
        values.completedAt = spec.checked ? std::optional(now.addSecs(-600)) : std::nullopt;
        // The counter still has the index of the current row here, so the third one, the design
        // handoff, is linked to the roadmap document.
        if (order == 2)
            values.sourceDocumentId = roadmap->id();
        // Makes each task a minute older than the one before, which gives them distinct creation
        // times: the first has now, the eighth now less seven minutes. The counter moves on here,
        // after its use above.
        values.createdAt = now.addSecs(-60 * order++);
        values.updatedAt = values.createdAt;
        auto *task = new model::TolvuTask(values);
        context.insert(task);
        // Day 1 with hour 14 lands 14 hours into the second day of the week. The schedule repeats
        // the task's length in seconds, 3600 for 60 minutes.
        if (spec.scheduleDay >= 0)
            context.insert(new model::TaskSchedule(QUuid::createUuid(), values.id, QStringLiteral("user"),
                                                   week.addDays(spec.scheduleDay).addSecs(spec.scheduleHour * 3600),
                                                   spec.minutes * 60, std::nullopt));
    }
    if (!context.save())
        return 1;
    // The stores are refreshed after the save, so they hold the sample rows before a window reads
    // them.
    documentStore.refresh();
    taskStore.refresh();

    app::Services services;
    services.themeManager = &themeManager;
    services.documentManager = &manager;
    services.documentStore = &documentStore;
    services.taskStore = &taskStore;
    services.taskReconciler = &reconciler;
    services.modelContext = &context;

    std::unique_ptr<QWidget> window;
    if (mainWindow) {
        auto *main = new app::MainWindow(services);
        // Selects the planner before the window is shown, so it is the first page to appear.
        main->state()->setSidebarSelection(sidebar::SidebarItemType::planner());
        window.reset(main);
    } else {
        auto *plannerWindow = new planner::StandalonePlannerWindowView(app::plannerServices(services));
        plannerWindow->setWindowTitle(QStringLiteral("Planner"));
        plannerWindow->resize(1200, 800);
        window.reset(plannerWindow);
    }
    window->move(0, 0);
    window->show();
    // The time counts from here, right after the window is shown, and quitting lets exec return
    // normally.
    QTimer::singleShot(seconds * 1000, &app, &QApplication::quit);
    const int code = app.exec();
    // Destroys the window while the stores, the services and the settings instance still exist,
    // since its widgets may use them on the way out.
    window.reset();
    // Clears the global pointer before the settings object goes out of scope, so that it does not
    // dangle.
    core::Settings::setInstance(nullptr);
    return code;
}
