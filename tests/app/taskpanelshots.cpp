// Shows the main window on Tasks or the "Tasks" window over sample documents and tasks, for a
// screenshot: taskpanelshots <light|dark> <main|window> [seconds]. Not a test.
#include <app/mainwindow.h>
#include <app/mainwindowstate.h>
#include <core/settings.h>
#include <lifecycle/documentmanager.h>
#include <lifecycle/taskreconciler.h>
#include <model/document.h>
#include <model/documentstore.h>
#include <model/modelcontext.h>
#include <model/taskstore.h>
#include <model/tolvutask.h>
#include <model/workspace.h>
#include <sidebar/sidebaritem.h>
#include <tasks/standalonetaskswindowview.h>
#include <tasks/taskdocumentfilterpanel.h>
#include <theme/thememanager.h>
#include <theme/ui/themeapplier.h>

#include <QApplication>
#include <QTemporaryDir>
#include <QTimer>

using namespace tolvu;

// Fills a store in a temporary directory with sample rows, connects the managers and stores to one
// model context by hand and shows one window until a timer ends the program. The order counts:
// rows are inserted and saved through the context, then the stores are refreshed, and only then is
// a window built on them. The window holds pointers to objects on this function's stack, so it is
// destroyed before they are.
int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    // value() gives an empty string for a missing argument, so a call without arguments shows the
    // light main window.
    const bool dark = arguments.value(1) == QLatin1String("dark");
    const bool mainWindow = arguments.value(2) != QLatin1String("window");
    // Text that is not a number becomes 0, which makes the program quit as soon as its event loop
    // runs.
    const int seconds = arguments.size() > 3 ? arguments.at(3).toInt() : 4;
    // Declared before the settings and the context, so it is destroyed after them and the files
    // are removed once both are done with them.
    QTemporaryDir dir;
    core::Settings settings(dir.filePath(QStringLiteral("settings.ini")));
    // The global instance points to a local object and has to be cleared before that object goes,
    // as is done at the end.
    core::Settings::setInstance(&settings);
    theme::ThemeManager themeManager(&settings);
    theme::ui::ThemeApplier applier(&themeManager,
                                    [dark] { return dark ? theme::ColorScheme::Dark : theme::ColorScheme::Light; });

    model::ModelContext context;
    if (!context.open(dir.filePath(QStringLiteral("store.sqlite"))))
        return 1;
    lifecycle::DocumentManager manager;
    manager.setModelContext(&context);
    model::DocumentStore documentStore;
    documentStore.setModelContext(&context);
    model::TaskStore taskStore;
    taskStore.setModelContext(&context);
    lifecycle::TaskReconciler reconciler;
    reconciler.setTaskStore(&taskStore);
    reconciler.setModelContext(&context);

    auto *work = new model::Workspace(QStringLiteral("Work"), QStringLiteral("folder"), QStringLiteral("systemBlue"), nullptr);
    auto *home = new model::Workspace(QStringLiteral("Home"), QStringLiteral("house"), QStringLiteral("systemGreen"), nullptr);
    context.insert(work);
    context.insert(home);
    // A null workspace leaves the document outside any workspace; "open" and "done" are numbers of
    // tasks.
    const struct
    {
        QString title;
        model::Workspace *workspace;
        int open;
        int done;
    } documents[] = {
        {QStringLiteral("Roadmap 2027"), work, 5, 2},
        {QStringLiteral("Weekly review"), nullptr, 3, 4},
        {QStringLiteral("Meeting with the design team about the new sidebar spacing and icons"), work, 2, 0},
        {QStringLiteral("apartment move"), home, 6, 1},
        {QStringLiteral("Reading notes"), nullptr, 1, 0},
    };
    // Keeps the order of the table, so made.at(0) further down is "Roadmap 2027".
    QList<model::Document *> made;
    for (const auto &spec : documents) {
        auto *document = new model::Document(spec.title, QString(), std::nullopt, spec.title, spec.workspace);
        context.insert(document);
        made.append(document);
        for (int i = 0; i < spec.open + spec.done; ++i) {
            model::TolvuTask::Values values;
            values.id = QUuid::createUuid();
            values.title = QStringLiteral("Task %1").arg(i + 1);
            // The open tasks come first. "Roadmap 2027" has 5 open and 2 done, so i runs from 0 to
            // 6: tasks 1 to 5 are unchecked, 6 and 7 checked.
            values.checked = i >= spec.open;
            // The status text is set along with the checked flag, so that the two agree.
            values.status = values.checked ? QStringLiteral("Done") : QStringLiteral("To Do");
            values.sourceDocumentId = document->id();
            values.createdAt = QDateTime::currentDateTimeUtc();
            values.updatedAt = values.createdAt;
            context.insert(new model::TolvuTask(values));
        }
    }
    // These tasks get no source document, which sets them apart from the ones made above.
    for (int i = 0; i < 3; ++i) {
        model::TolvuTask::Values values;
        values.id = QUuid::createUuid();
        values.title = QStringLiteral("Loose task %1").arg(i + 1);
        values.status = QStringLiteral("To Do");
        values.createdAt = QDateTime::currentDateTimeUtc();
        values.updatedAt = values.createdAt;
        context.insert(new model::TolvuTask(values));
    }
    if (!context.save())
        return 1;
    // The rows went in through the context and not through the stores, so the stores are told to
    // read again before a window shows them.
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
        main->state()->setSidebarSelection(sidebar::SidebarItemType::tasks());
        // Narrows the list to the first document, which has both open and done tasks.
        main->state()->setTasksFilterDocumentId(made.at(0)->id());
        window.reset(main);
    } else {
        auto *tasksWindow = new tasks::StandaloneTasksWindowView(&taskStore, &documentStore, &reconciler, &themeManager,
                                                                 nullptr);
        tasksWindow->setWindowTitle(QStringLiteral("Tasks"));
        tasksWindow->resize(1000, 700);
        // This window starts on the filter for standalone tasks instead of on one document.
        tasksWindow->setFilterDocumentId(tasks::TaskDocumentFilterPanel::standaloneFilterId());
        window.reset(tasksWindow);
    }
    window->move(0, 0);
    window->show();
    QTimer::singleShot(seconds * 1000, &app, &QApplication::quit);
    const int code = app.exec();
    // Must come before the return: the locals are destroyed only after it, and the window still
    // points to the stores, the reconciler and the theme manager.
    window.reset();
    core::Settings::setInstance(nullptr);
    return code;
}
