// Windows: one window per document id and per single-window id, brought forward when asked again;
// main windows wire on first show, and closing one writes pending autosaves.
#include "shellfixture.h"
#include "../support/fakecalendar.h"

#include <app/mainwindow.h>
#include <app/refusedchangebanner.h>
#include <app/saveerrorbanner.h>
#include <app/tolvuapp.h>
#include <app/windowactivation.h>
#include <app/windowmanager.h>

#include <core/log.h>
#include <core/settings.h>
#include <editor/spellchecker.h>
#include <theme/designtokens.h>
#include <theme/ui/viewstyle.h>
#include <core/scheduler.h>
#include <lifecycle/autosavemanager.h>
#include <lifecycle/documentmanager.h>
#include <model/document.h>
#include <model/documentstore.h>
#include <model/modelcontext.h>
#include <model/synccoordinatorinterface.h>
#include <model/taskschedule.h>
#include <model/taskstore.h>
#include <model/tolvutask.h>
#include <planner/plannerstate.h>
#include <planner/tasklistpanel.h>
#include <planner/tasklistpanelmodel.h>
#include <core/clock.h>
#include <documentlist/documentlistview.h>
#include <tasks/tasklistmodel.h>
#include <tasks/tasksview.h>
#include <settings/generalsettingsview.h>
#include <settings/settingsview.h>
#include <planner/standaloneplannerwindowview.h>
#include <sidebar/sidebarview.h>
#include <tasks/standalonetaskswindowview.h>
#include <tasks/taskdocumentfilterpanel.h>

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

using namespace tolvu;
using app::Services;
using app::TolvuApp;
using app::WindowManager;
using shelltest::PrivateHome;

namespace {

// Stands in for the main window in tests that need no more than its menus. The application can't
// name this type, so a menu command can reach the slots below only through the meta-object, by
// slot name: renaming a slot or dropping Q_OBJECT would leave the menu items with nothing to call.
class FakeMainWindow final : public QMainWindow
{
    Q_OBJECT

public:
    explicit FakeMainWindow(const Services &services) : m_services(services) {}
    // The services the factory was given, kept so that a test can check what a main window
    // receives.
    Services m_services;
    int newDocuments = 0;
    // Holds the calls in the order they arrived, under the menu items' own texts, so that a test
    // can compare it with the order in which it triggered them.
    QStringList calls;

public slots:
    void handleCreateNewDocument()
    {
        ++newDocuments;
        calls.append(QStringLiteral("New Document"));
    }
    void handleCreateNewWorkspace() { calls.append(QStringLiteral("New Workspace")); }
    void handleOpenInNewWindow() { calls.append(QStringLiteral("Open in New Window")); }
};

// A window whose native window can be destroyed and made again, as Qt does when an editor page comes in.
class RemakableWindow final : public QWidget
{
public:
    // QWidget keeps destroy() and create() protected, which is why a subclass is needed. The
    // QWidget object stays the same through both calls and only its native window is replaced, so
    // pointers to the widget hold before and after.
    void remake()
    {
        destroy();
        create();
    }
};

// Looks one level deep: first the menu whose title matches, then its direct items, without going
// into submenus. Both texts are compared exactly, so a mnemonic "&" in either would prevent a
// match. Gives nullptr when nothing matches; callers that can't rule this out check before
// triggering.
QAction *findAction(QMenuBar *bar, const QString &menuTitle, const QString &text)
{
    for (QAction *menuAction : bar->actions()) {
        if (menuAction->text() != menuTitle || !menuAction->menu())
            continue;
        for (QAction *action : menuAction->menu()->actions()) {
            if (action->text() == text)
                return action;
        }
    }
    return nullptr;
}

// Handlers may post further events, so one pass isn't enough to settle a window. The fixed number
// of passes lets a chain of a few turns finish, yet can't hang on something that keeps posting.
// Time on the tests' manual scheduler is moved separately, with advance().
void drainEvents()
{
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}

} // namespace

// QTest runs each private slot as a test, with init() and cleanup() around each one and around
// each data row; a slot ending in _data supplies the rows for the test of the same name. The
// application, its home and the window manager are new each time, while m_programHome and
// m_scheduler are shared by the whole run.
class ShellWindowsTest final : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void documentWindow_oneWindowPerDocumentId();
    void singleWindow_askedAgain_bringsTheOpenOneForward();
    void singleWindow_withoutContent_cannotBeOpened();
    void singleWindow_receivesItsOwnServices();
    void calendarService_reachesTheMainSettingsAndPlannerWindows();
    void tasksWindow_fromTheWindowMenu_opensOnceAndIsRaisedWhenChosenAgain();
    void settingsWindow_fromTheMenuTwice_isOneWindowOnGeneral();
    void settingsWindow_fromTheSidebarFooter_isTheSameWindow();
    void plannerWindow_fromTheMenuOrTheSidebar_opensOnce();
    void mainWindow_wiresOnFirstShowAndThenRunsTheLaunchTask();
    void mainWindow_closing_writesPendingAutosave();
    void readOnlyStore_windowsShowTheErrorAndQuittingAsks();
    void saveErrorBanner_inADarkWindow_takesTheDarkColourOnce();
    void refusedChangeBanner_showsTheRefusalUntilClosed();
    void menuCommand_actsOnItsOwnMainWindowOnly();
    void toggleSpellCheck_fromTheMenuWithNoDocumentOpen_flipsTheSetting();
    void changeInOneWindow_reachesEveryOtherOnTheNextTurn();
    void otherWindows_haveTheApplicationsMenus_data();
    void otherWindows_haveTheApplicationsMenus();
    void windowActivation_remadeAsItLostTheKeyboard_isActivatedAgain_data();
    void windowActivation_remadeAsItLostTheKeyboard_isActivatedAgain();

private:
    // The whole program's home: made first, removed last.
    shelltest::ProgramHome m_programHome;
    // Outlives the application: its objects' timers are made on it.
    core::ManualScheduler m_scheduler;
    // Made first in init() and reset last in cleanup(), so it is in place while the application
    // and its windows are built and while they are torn down.
    std::unique_ptr<core::ScopedScheduler> m_scopedScheduler;
    // Must outlast m_app, whose store lies at this home's storePath().
    std::unique_ptr<PrivateHome> m_home;
    std::unique_ptr<TolvuApp> m_app;
    // Built on a plain pointer to m_app, so it has to be gone before m_app is.
    std::unique_ptr<WindowManager> m_windows;
    // Times the application would have left its event loop.
    int m_exits = 0;
};

// The order follows the dependencies: scheduler, home, application, store, window manager. If the
// store can't be made, QVERIFY leaves init() at once and QTest doesn't run the test; m_windows is
// then still null, which cleanup() copes with because resetting an empty pointer does nothing.
void ShellWindowsTest::init()
{
    m_scopedScheduler = std::make_unique<core::ScopedScheduler>(&m_scheduler);
    m_home = std::make_unique<PrivateHome>();
    m_app = std::make_unique<TolvuApp>();
    QVERIFY(m_app->makeModelContainer(m_home->storePath()));
    m_windows = std::make_unique<WindowManager>(m_app.get());
    m_exits = 0;
    // Counts instead of leaving the event loop, so a test may close its last window and go on
    // working with the same application. The exit code is ignored. The counter is zeroed above
    // because the test object lives through all tests.
    m_windows->setExit([this](int) { ++m_exits; });
}

// Takes things down in the reverse of init(). The events are drained between the windows and the
// application so that whatever the closing windows left queued runs while m_app still exists.
void ShellWindowsTest::cleanup()
{
    m_windows.reset();
    drainEvents();
    m_app.reset();
    m_home.reset();
    m_scopedScheduler.reset();
}

// The ids are random and no document with them is stored: a window is opened and tracked by its id
// alone, under the plain title "Document".
void ShellWindowsTest::documentWindow_oneWindowPerDocumentId()
{
    const QUuid first = QUuid::createUuid();
    const QUuid second = QUuid::createUuid();
    m_windows->openDocumentWindow(first);
    QWidget *window = m_windows->documentWindow(first);
    QVERIFY(window);
    QCOMPARE(window->windowTitle(), QStringLiteral("Document"));
    QCOMPARE(window->size(), QSize(900, 700));
    QVERIFY(window->isVisible());

    m_windows->openDocumentWindow(first);
    // The same pointer shows that no new window took the id's place, and the count of 1 that no
    // second one was opened beside it.
    QCOMPARE(m_windows->documentWindow(first), window);
    QCOMPARE(m_windows->openWindows().size(), 1);

    m_windows->openDocumentWindow(second);
    QVERIFY(m_windows->documentWindow(second));
    QVERIFY(m_windows->documentWindow(second) != window);
    QCOMPARE(m_windows->openWindows().size(), 2);

    // A closed window's id opens a new window.
    window->close();
    // The lookup comes after the pending events, so the test leaves room for a manager that lets
    // go of a closed window on a later turn.
    drainEvents();
    QCOMPARE(m_windows->documentWindow(first), nullptr);
    m_windows->openDocumentWindow(first);
    QVERIFY(m_windows->documentWindow(first));
}

void ShellWindowsTest::singleWindow_askedAgain_bringsTheOpenOneForward()
{
    QVERIFY(m_windows->canOpenWindow(QStringLiteral("community")));
    m_windows->openWindow(QStringLiteral("community"));
    QWidget *community = m_windows->singleWindow(QStringLiteral("community"));
    QVERIFY(community);
    QCOMPARE(community->windowTitle(), QStringLiteral("Community"));
    QCOMPARE(community->size(), QSize(1100, 700));

    m_windows->openWindow(QStringLiteral("community"));
    QCOMPARE(m_windows->singleWindow(QStringLiteral("community")), community);
    QCOMPARE(m_windows->openWindows().size(), 1);
}

// An id with no content is refused twice over: canOpenWindow() says no, and openWindow() called
// regardless does nothing, leaving neither an empty window nor an entry in the list.
void ShellWindowsTest::singleWindow_withoutContent_cannotBeOpened()
{
    for (const QString &id : {QStringLiteral("unknown")}) {
        QVERIFY(!m_windows->canOpenWindow(id));
        m_windows->openWindow(id);
        QCOMPARE(m_windows->singleWindow(id), nullptr);
    }
    QVERIFY(m_windows->openWindows().isEmpty());
}

void ShellWindowsTest::singleWindow_receivesItsOwnServices()
{
    // Stays empty until the factory runs, so checking it below proves that the factory was called
    // before its contents are read.
    std::optional<Services> given;
    // Takes the place of the real settings window. The plain QWidget sets no title or size of its
    // own, so the "Settings" and 700 by 550 checked below must come from the window manager,
    // whatever widget the factory returns.
    m_windows->setSingleWindowFactory(QStringLiteral("settings"), [&given](const Services &services) {
        given = services;
        return new QWidget;
    });
    QVERIFY(m_windows->canOpenWindow(QStringLiteral("settings")));
    m_windows->openWindow(QStringLiteral("settings"));
    QWidget *settings = m_windows->singleWindow(QStringLiteral("settings"));
    QVERIFY(settings);
    QCOMPARE(settings->windowTitle(), QStringLiteral("Settings"));
    QCOMPARE(settings->size(), QSize(700, 550));
    QVERIFY(given);
    QCOMPARE(given->taskStore, m_app->taskStore());
    // Services are cut down per kind of window: settings gets the task store but null for the
    // document store and the model context. Code in a settings window therefore can't count on
    // those two.
    QCOMPARE(given->documentStore, nullptr);
    QCOMPARE(given->modelContext, nullptr);
    QCOMPARE(given->windowOpener, m_windows.get());
}

void ShellWindowsTest::calendarService_reachesTheMainSettingsAndPlannerWindows()
{
    using app::WindowKind;
    // Both loops below go through this list, so a new kind of window has to be added here to be
    // checked at all, and to the lambda below if it should receive the calendar.
    const QList<WindowKind> all = {WindowKind::Main,     WindowKind::Document, WindowKind::Community,
                                   WindowKind::Settings, WindowKind::Tasks,    WindowKind::Planner};
    const auto receives = [](WindowKind kind) {
        return kind == WindowKind::Main || kind == WindowKind::Settings || kind == WindowKind::Planner;
    };
    // The application's own service is there before the first window, signed in or not.
    calendar::GoogleCalendarServiceInterface *own = m_app->calendarService();
    QVERIFY(own);
    QVERIFY(!own->isSignedIn());
    for (const WindowKind kind : all)
        QCOMPARE(m_app->services(kind).calendarService, receives(kind) ? own : nullptr);
    testsupport::FakeCalendar calendar;
    // Set up before the change, since a spy records only what is emitted after it was made.
    QSignalSpy changed(m_app.get(), &TolvuApp::calendarServiceChanged);
    // Replaces the application's own service. From here on "own" is not used again; services()
    // hands out the new pointer to the three receiving kinds, and null still goes to the others.
    m_app->setCalendarService(&calendar);
    QCOMPARE(changed.count(), 1);
    for (const WindowKind kind : all)
        QCOMPARE(m_app->services(kind).calendarService, receives(kind) ? &calendar : nullptr);
    // The fake calendar is a local that dies when this test returns, while m_app lives until
    // cleanup(), so the pointer has to be taken back first. Null means no service at all: the
    // application does not fall back to its own.
    m_app->setCalendarService(nullptr);
    QCOMPARE(m_app->calendarService(), nullptr);
}

void ShellWindowsTest::tasksWindow_fromTheWindowMenu_opensOnceAndIsRaisedWhenChosenAgain()
{
    // The factory has to be set before openMainWindow(), which uses it. The fake is enough here
    // because the test needs just the menu bar that the window manager gives a main window.
    m_windows->setMainWindowFactory([](const Services &services) { return new FakeMainWindow(services); });
    QMainWindow *main = m_windows->openMainWindow();
    QAction *tasksItem = findAction(main->menuBar(), QStringLiteral("Window"), QStringLiteral("Tasks"));
    QVERIFY(tasksItem);
    QVERIFY(tasksItem->isEnabled());

    tasksItem->trigger();
    // The cast checks the type as well: it gives null if the id opened some other kind of window.
    auto *window = qobject_cast<tasks::StandaloneTasksWindowView *>(m_windows->singleWindow(QStringLiteral("tasks")));
    QVERIFY(window);
    QCOMPARE(window->windowTitle(), QStringLiteral("Tasks"));
    QCOMPARE(window->size(), QSize(1000, 700));
    QVERIFY(window->isVisible());
    QCOMPARE(window->filterDocumentId(), std::nullopt);
    QVERIFY(window->selectedDocumentIDs().isEmpty());
    // The window's panel reads the application's stores.
    QCOMPARE(window->filterPanel()->filterModel()->rows().constFirst().title, QStringLiteral("All Tasks"));

    // Chosen again while the main window is in front: the same window comes forward.
    main->activateWindow();
    // Coming forward can be seen only if the window was behind before. Activation is handled by
    // the window system and arrives later, hence the wait instead of an immediate check.
    QVERIFY(QTest::qWaitForWindowActive(main));
    QVERIFY(!window->isActiveWindow());
    tasksItem->trigger();
    QCOMPARE(m_windows->singleWindow(QStringLiteral("tasks")), window);
    QVERIFY(QTest::qWaitForWindowActive(window));
    // Two windows: the main window and the one Tasks window.
    QCOMPARE(m_windows->openWindows().size(), 2);

    // Closed, it opens anew without a filter.
    window->setFilterDocumentId(QUuid::createUuid());
    // The filter set just before this marks the old window. If its state were carried over, the
    // reopened one would show that id and not an empty filter.
    window->close();
    drainEvents();
    QCOMPARE(m_windows->singleWindow(QStringLiteral("tasks")), nullptr);
    // The item belongs to the main window's menu bar, so it is still valid after the Tasks window
    // has gone.
    tasksItem->trigger();
    auto *reopened = qobject_cast<tasks::StandaloneTasksWindowView *>(m_windows->singleWindow(QStringLiteral("tasks")));
    QVERIFY(reopened);
    QCOMPARE(reopened->filterDocumentId(), std::nullopt);
}

void ShellWindowsTest::settingsWindow_fromTheMenuTwice_isOneWindowOnGeneral()
{
    m_windows->setMainWindowFactory([](const Services &services) { return new FakeMainWindow(services); });
    QMainWindow *main = m_windows->openMainWindow();
    QAction *settingsItem = findAction(main->menuBar(), QStringLiteral("Edit"), QStringLiteral("Settings..."));
    QVERIFY(settingsItem);
    QVERIFY(settingsItem->isEnabled());
    QCOMPARE(settingsItem->shortcut(), QKeySequence(QStringLiteral("Ctrl+,")));

    settingsItem->trigger();
    auto *window = qobject_cast<settings::SettingsView *>(m_windows->singleWindow(QStringLiteral("settings")));
    QVERIFY(window);
    QCOMPARE(window->windowTitle(), QStringLiteral("Settings"));
    QCOMPARE(window->size(), QSize(700, 550));
    QVERIFY(window->isVisible());
    QCOMPARE(window->selectedSection(), settings::SettingsSection::General);
    QVERIFY(qobject_cast<settings::GeneralSettingsView *>(window->currentPage()));

    // Moves the window off its starting section as a marker: had the second trigger built a new
    // window or reset the old one, the section would be General again and not Toolbar.
    window->setSelectedSection(settings::SettingsSection::Toolbar);
    settingsItem->trigger();
    QCOMPARE(m_windows->singleWindow(QStringLiteral("settings")), window);
    QCOMPARE(window->selectedSection(), settings::SettingsSection::Toolbar);
    QCOMPARE(m_windows->openWindows().size(), 2);

    // Closed and opened again, it starts on General.
    window->close();
    // The closed window must be out of the manager's books before the item is triggered again, or
    // the request could reach the old window, still on Toolbar.
    drainEvents();
    settingsItem->trigger();
    auto *reopened = qobject_cast<settings::SettingsView *>(m_windows->singleWindow(QStringLiteral("settings")));
    QVERIFY(reopened);
    QCOMPARE(reopened->selectedSection(), settings::SettingsSection::General);
}

void ShellWindowsTest::settingsWindow_fromTheSidebarFooter_isTheSameWindow()
{
    // No factory is set here, so this is the real main window; the fake has no sidebar to click
    // in.
    auto *main = qobject_cast<app::MainWindow *>(m_windows->openMainWindow());
    QVERIFY(main);
    drainEvents();
    auto *button = main->sidebarView()->findChild<QToolButton *>(QStringLiteral("settingsButton"));
    QVERIFY(button);
    QVERIFY(button->isEnabled());
    button->click();
    QWidget *window = m_windows->singleWindow(QStringLiteral("settings"));
    QVERIFY(qobject_cast<settings::SettingsView *>(window));
    // With the click above, this makes three requests from two places: the footer twice, then the
    // menu. The count of 2 below is the main window plus one settings window.
    button->click();
    findAction(main->menuBar(), QStringLiteral("Edit"), QStringLiteral("Settings..."))->trigger();
    QCOMPARE(m_windows->singleWindow(QStringLiteral("settings")), window);
    QCOMPARE(m_windows->openWindows().size(), 2);
}

void ShellWindowsTest::plannerWindow_fromTheMenuOrTheSidebar_opensOnce()
{
    // Takes in the log lines for the length of the test; nothing here reads them.
    core::LogCapture quiet;
    auto *main = qobject_cast<app::MainWindow *>(m_windows->openMainWindow());
    QVERIFY(main);
    drainEvents();
    QVERIFY(m_windows->canOpenWindow(QStringLiteral("planner")));
    QAction *plannerItem = findAction(main->menuBar(), QStringLiteral("Window"), QStringLiteral("Planner"));
    QVERIFY(plannerItem);
    QVERIFY(plannerItem->isEnabled());
    plannerItem->trigger();
    auto *window =
        qobject_cast<planner::StandalonePlannerWindowView *>(m_windows->singleWindow(QStringLiteral("planner")));
    QVERIFY(window);
    QCOMPARE(window->windowTitle(), QStringLiteral("Planner"));
    QCOMPARE(window->size(), QSize(1200, 800));
    QVERIFY(window->isVisible());

    // A double click on the sidebar's "Planner" brings the same window forward.
    auto *list = main->sidebarView()->findChild<QAbstractItemView *>();
    QVERIFY(list);
    // The entries sit under their section rows.
    QModelIndex planner;
    // A plain match() looks only at the siblings of the starting index, which are the section rows
    // here, so MatchRecursive is needed to reach the entries beneath them. The search stops at the
    // first hit.
    const QModelIndexList found = list->model()->match(list->model()->index(0, 0), Qt::DisplayRole,
                                                       QStringLiteral("Planner"), 1,
                                                       Qt::MatchExactly | Qt::MatchRecursive);
    // constFirst() must not be called on an empty list. Without a hit the index stays invalid, and
    // the check below fails the test cleanly.
    if (!found.isEmpty())
        planner = found.constFirst();
    QVERIFY(planner.isValid());
    // Item views take mouse events on their viewport, and visualRect() is given in viewport
    // coordinates, so the entry must be laid out there for the click to land on it.
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(planner).center());
    drainEvents();
    QCOMPARE(m_windows->singleWindow(QStringLiteral("planner")), window);
    QCOMPARE(m_windows->openWindows().size(), 2);
}

void ShellWindowsTest::mainWindow_wiresOnFirstShowAndThenRunsTheLaunchTask()
{
    // Made before the window is opened, because the signal comes while openMainWindow() runs: the
    // count is already 1 before any events are processed.
    QSignalSpy appeared(m_windows.get(), &WindowManager::mainWindowAppeared);
    core::LogCapture log;
    QMainWindow *window = m_windows->openMainWindow();
    QCOMPARE(window->size(), QSize(1200, 800));
    QVERIFY(!window->windowTitle().isEmpty());
    QVERIFY(window->menuBar()->actions().size() > 0);
    QCOMPARE(appeared.size(), 1);
    QCOMPARE(log.count(QStringLiteral("✅ DocumentManager configured with model context")), 1);
    // Compared with the logged text as a whole, so a change to the wording of the message has to
    // be made here too.
    const QString offline =
        QStringLiteral("🖥️ [macOS App] No user after identity client loaded, marking auth resolved for offline mode");
    // Absent now and present once after the events have run: wiring is done by the time
    // openMainWindow() returns, while the launch task waits for a later turn.
    QVERIFY(!log.contains(offline));
    drainEvents();
    QCOMPARE(log.count(offline), 1);

    // Showing it again does not wire again; another main window does.
    window->hide();
    // Brings a second show event to the same window. The count of wiring lines stays at 1, so
    // wiring is tied to the first showing.
    window->show();
    QCOMPARE(log.count(QStringLiteral("✅ DocumentManager configured with model context")), 1);
    QMainWindow *second = m_windows->openMainWindow();
    QVERIFY(second != window);
    // The capture has run since the start of the test: one line from the first window plus one
    // from the second makes 2.
    QCOMPARE(log.count(QStringLiteral("✅ DocumentManager configured with model context")), 2);
    QCOMPARE(m_windows->mainWindows().size(), 2);
    QCOMPARE(appeared.size(), 2);
}

void ShellWindowsTest::mainWindow_closing_writesPendingAutosave()
{
    QMainWindow *window = m_windows->openMainWindow();
    drainEvents();

    auto *document = new model::Document(QStringLiteral("Draft"), {}, std::nullopt, QString(), nullptr);
    m_app->modelContext()->insert(document);
    QVERIFY(m_app->modelContext()->save());
    lifecycle::AutosaveManager *autosave = m_app->autosaveManager();
    // Edits are reported to the autosave manager for a document it has been told is being edited,
    // so this comes before contentDidChange().
    autosave->startEditing(document);
    autosave->contentDidChange(document->id(), QByteArray("{\"a\":1}"), QStringLiteral("first"), 1);
    autosave->contentDidChange(document->id(), QByteArray("{\"a\":2}"), QStringLiteral("second words"), 2);
    // The scheduler's clock has not been advanced, so the autosave delay can't have run out. A
    // save seen further down must therefore come from closing the window.
    QVERIFY(autosave->hasPendingSave(document->id()));

    // Started after the edits, so the "Saved document" line can't be one logged earlier.
    core::LogCapture log;
    window->close();
    // Checked straight after close() with no events processed in between: the pending save is
    // written during the close itself, not on a later turn.
    QVERIFY(!autosave->hasPendingSave(document->id()));
    QVERIFY(log.containsPrefix(QStringLiteral("✅ Saved document: ")));
}

void ShellWindowsTest::readOnlyStore_windowsShowTheErrorAndQuittingAsks()
{
    QStringList asked;
    bool answer = false;
    // Answers in place of a dialog. Both variables are captured by reference, so the test can
    // change the reply later by assigning to "answer": false keeps the window, true lets the
    // application quit.
    m_windows->setUnsavedChangesQuestion([&asked, &answer](QWidget *, const QString &error) {
        asked.append(error);
        return answer;
    });
    QMainWindow *window = m_windows->openMainWindow();
    drainEvents();
    auto *banner = window->findChild<app::SaveErrorBanner *>(QStringLiteral("saveErrorBanner"));
    QVERIFY(banner);
    QVERIFY(!banner->isVisible());

    model::ModelContext *context = m_app->modelContext();
    auto *document = new model::Document(QStringLiteral("Draft"), {}, std::nullopt, QString(), nullptr);
    context->insert(document);
    QVERIFY(context->save());
    m_windows->openDocumentWindow(document->id());
    auto *documentBanner = m_windows->documentWindow(document->id())->findChild<app::SaveErrorBanner *>();
    QVERIFY(documentBanner);
    QVERIFY(!documentBanner->isVisible());
    // Closed again so that the main window is the last one, as the quitting steps below need.
    m_windows->documentWindow(document->id())->close();
    drainEvents();

    // Set only after the document has been stored, so what fails below is the later edit and not
    // the insert.
    QVERIFY(context->setRefusesWrites(true));
    lifecycle::AutosaveManager *autosave = m_app->autosaveManager();
    autosave->startEditing(document);
    autosave->contentDidChange(document->id(), QByteArray("{\"a\":1}"), QStringLiteral("Draft"), 1);
    autosave->contentDidChange(document->id(), QByteArray("{\"a\":2}"), QStringLiteral("Draft for Monday"), 3);
    // Lets the autosave delay run out on the manual clock. The save is tried, the store refuses
    // it, and the banner appears during this call without any events being drained.
    m_scheduler.advance(lifecycle::AutosaveManager::debounceDelayMs);

    QVERIFY(banner->isVisible());
    QCOMPARE(banner->text(), QStringLiteral("Changes can't be saved: attempt to write a readonly database"));

    // Closing the last window would lose the change: once the editor pages have handed over, the
    // user is asked, and keeps the window.
    QVERIFY(!window->close());
    // close() has already returned false, but the quitting it started goes on over several turns.
    // Waiting for isQuitting() to turn false means waiting for the answer; the 20000 ms is a
    // limit, not a fixed pause.
    QVERIFY(QTest::qWaitFor([&] { return !m_windows->isQuitting(); }, 20000));
    QCOMPARE(asked, QStringList{QStringLiteral("attempt to write a readonly database")});
    QVERIFY(window->isVisible());
    // The refused change is still held in the context. If a failed save dropped it, the retry
    // below would have nothing to store.
    QVERIFY(context->hasChanges());
    QCOMPARE(m_exits, 0);

    // Once the store takes writes again the retry stores the change and the bar goes away.
    QVERIFY(context->setRefusesWrites(false));
    // Moves the clock by the retry delay. No further edit is made, so it is the retry that stores
    // the change and hides the banner.
    m_scheduler.advance(lifecycle::DocumentManager::saveRetryDelayMs);
    QVERIFY(!banner->isVisible());
    QVERIFY(!context->hasChanges());
    autosave->stopEditing(document->id());
    // The window may be deleted once it closes, which would leave "window" dangling. The QPointer
    // turns null in that case, so gone and hidden both count as closed.
    QPointer<QMainWindow> closing(window);
    window->close();
    QVERIFY(QTest::qWaitFor([&] { return m_exits == 1; }, 20000));
    QVERIFY(!closing || !closing->isVisible());
    // Still the one question from before: with all changes stored, quitting asks nothing.
    QCOMPARE(asked.size(), 1);

    // Asked again with the store refusing, a "quit" answer lets the window go.
    window = m_windows->openMainWindow();
    drainEvents();
    QVERIFY(context->setRefusesWrites(true));
    // Changes the document directly, without the autosave manager, so the question must also come
    // for changes that simply sit unsaved in the context.
    document->setTitle(QStringLiteral("Unsaved"));
    answer = true;
    closing = window;
    window->close();
    // The counter runs on through the test, so the second quit makes it 2. The manager could open
    // another main window after the first because leaving the loop is only counted here.
    QVERIFY(QTest::qWaitFor([&] { return m_exits == 2; }, 20000));
    QVERIFY(!closing || !closing->isVisible());
    QCOMPARE(asked.size(), 2);
}

void ShellWindowsTest::saveErrorBanner_inADarkWindow_takesTheDarkColourOnce()
{
    // The banner's own style sheet changes its palette: the appearance is the window's, not the banner's.
    QWidget window;
    // Starts from the window's own palette and darkens just the background and the text, the two
    // roles that tell a dark window from a light one.
    QPalette dark = window.palette();
    dark.setColor(QPalette::Window, QColor(0x1E, 0x1E, 0x1E));
    dark.setColor(QPalette::WindowText, Qt::white);
    window.setPalette(dark);
    auto *banner = new app::SaveErrorBanner(nullptr, &window);
    window.show();
    drainEvents();
    const QColor darkRed = theme::ColorTokens::standard().error.resolve(theme::ColorScheme::Dark, QColor());
    QVERIFY2(banner->styleSheet().contains(theme::ui::cssRgba(darkRed)), qPrintable(banner->styleSheet()));
    const QString sheet = banner->styleSheet();
    // Sets the same palette once more. The sheet must stay identical, text for text, which it
    // would not if the banner took its own changed colours for the window's.
    window.setPalette(dark);
    drainEvents();
    QCOMPARE(banner->styleSheet(), sheet);
}

namespace {

// Only announces; every change handed to it goes nowhere.
class AnnouncingCoordinator final : public model::SyncCoordinatorInterface
{
public:
    // Mutable because coordinatorSignals() is const yet has to hand out a pointer through which
    // signals can be emitted and connected.
    mutable model::SyncCoordinatorSignals announcer;

    model::NativeRegistryServiceInterface *nativeRegistryService() const override { return nullptr; }
    void documentCreated(model::Document *) override {}
    void documentUpdated(model::Document *) override {}
    void documentDeletedPermanently(const QUuid &) override {}
    void workspaceCreated(model::Workspace *) override {}
    void workspaceUpdated(model::Workspace *) override {}
    void workspaceDeleted(const QUuid &) override {}
    model::SyncCoordinatorSignals *coordinatorSignals() const override { return &announcer; }
};

} // namespace

void ShellWindowsTest::refusedChangeBanner_showsTheRefusalUntilClosed()
{
    // Declared before the window, so it is destroyed after it: the banners are the window's
    // children and go first, while the coordinator they listen to still exists.
    AnnouncingCoordinator coordinator;
    QWidget window;
    auto *banner = new app::RefusedChangeBanner(&coordinator, &window);
    // Without a coordinator there is nothing to listen to: this banner can be created all the same
    // and stays hidden when the other one shows a refusal.
    auto *absent = new app::RefusedChangeBanner(nullptr, &window);
    window.show();
    drainEvents();
    QVERIFY(!banner->isVisible());

    emit coordinator.announcer.changeRefused(QStringLiteral("Your change to \u201CPlans\u201D was not saved."));
    // No events are drained after the emit, so the banner has to react to the signal directly.
    QVERIFY(banner->isVisible());
    QCOMPARE(banner->text(), QStringLiteral("Your change to \u201CPlans\u201D was not saved."));
    QVERIFY(!absent->isVisible());

    auto *close = banner->findChild<QToolButton *>(QStringLiteral("refusedChangeClose"));
    QVERIFY(close);
    close->click();
    QVERIFY(!banner->isVisible());
    // The next refusal shows it again with its own text.
    emit coordinator.announcer.changeRefused(QStringLiteral("A change was not saved."));
    QVERIFY(banner->isVisible());
    QCOMPARE(banner->text(), QStringLiteral("A change was not saved."));

    // The main window carries one too.
    QMainWindow *main = m_windows->openMainWindow();
    drainEvents();
    QVERIFY(main->findChild<app::RefusedChangeBanner *>(QStringLiteral("refusedChangeBanner")));
}

void ShellWindowsTest::toggleSpellCheck_fromTheMenuWithNoDocumentOpen_flipsTheSetting()
{
    m_windows->setMainWindowFactory([](const Services &services) { return new FakeMainWindow(services); });
    QMainWindow *main = m_windows->openMainWindow();
    QAction *toggle = findAction(main->menuBar(), QStringLiteral("Edit"), QStringLiteral("Toggle Spell Check"));
    QVERIFY(toggle);
    core::Settings *settings = core::Settings::instance();
    // The starting value is read, not assumed, because the settings object is shared by the whole
    // process. Triggering twice shows that the item flips in both directions and leaves the
    // setting as it was found.
    const bool before = editor::storedSpellCheckEnabled(settings);
    toggle->trigger();
    QCOMPARE(editor::storedSpellCheckEnabled(settings), !before);
    toggle->trigger();
    QCOMPARE(editor::storedSpellCheckEnabled(settings), before);
}

void ShellWindowsTest::menuCommand_actsOnItsOwnMainWindowOnly()
{
    m_windows->setMainWindowFactory([](const Services &services) { return new FakeMainWindow(services); });
    // The static cast is sound because the factory above makes nothing but FakeMainWindow.
    auto *first = static_cast<FakeMainWindow *>(m_windows->openMainWindow());
    auto *second = static_cast<FakeMainWindow *>(m_windows->openMainWindow());
    QCOMPARE(first->m_services.windowOpener, m_windows.get());
    QCOMPARE(first->m_services.documentManager, m_app->documentManager());

    QAction *newDocument = findAction(first->menuBar(), QStringLiteral("File"), QStringLiteral("New Document"));
    QVERIFY(newDocument);
    // Taken from the first window's menu bar although the second was opened later, so a command
    // sent to the newest window would show up in the wrong counter.
    newDocument->trigger();
    QCOMPARE(first->newDocuments, 1);
    QCOMPARE(second->newDocuments, 0);

    // The window list names every open window.
    QAction *windowMenu = nullptr;
    for (QAction *action : second->menuBar()->actions()) {
        if (action->text() == QStringLiteral("Window"))
            windowMenu = action;
    }
    QVERIFY(windowMenu);
    m_windows->openDocumentWindow(QUuid::createUuid());
    // The window list is brought up to date when the menu is about to open. The test never opens
    // it, so it emits the signal itself; without this the document window just opened could be
    // missing.
    emit windowMenu->menu()->aboutToShow();
    QStringList listed;
    // The window list follows the first separator, so the fixed items before it are left out. Any
    // later separator just sets the flag again and is not listed. The two main windows come first,
    // then the document window: the order in which they were opened.
    bool pastSeparator = false;
    for (QAction *action : windowMenu->menu()->actions()) {
        if (action->isSeparator())
            pastSeparator = true;
        else if (pastSeparator)
            listed.append(action->text());
    }
    QCOMPARE(listed, QStringList({QStringLiteral("Tolvu"), QStringLiteral("Tolvu"), QStringLiteral("Document")}));
}

// What one window changes, written through the store as every window writes, is shown by the main
// window, the Tasks window and the Planner window on the next turn, without a refresh by anyone.
void ShellWindowsTest::changeInOneWindow_reachesEveryOtherOnTheNextTurn()
{
    core::LogCapture quiet;
    model::ModelContext *context = m_app->modelContext();
    auto *document = new model::Document(QStringLiteral("Launch"), {}, std::nullopt, QString(), nullptr);
    context->insert(document);
    model::TolvuTask::Values values;
    values.id = QUuid::createUuid();
    values.title = QStringLiteral("Write");
    values.status = QStringLiteral("To Do");
    // Ties the task to the document, which is what puts it under that document's group in the
    // Tasks window.
    values.sourceDocumentId = document->id();
    values.createdAt = QDateTime::currentDateTimeUtc();
    values.updatedAt = values.createdAt;
    auto *task = new model::TolvuTask(values);
    context->insert(task);
    // Stored before any window opens, so the document and the task are there when the launch steps
    // read the store.
    QVERIFY(context->save());

    auto *main = qobject_cast<app::MainWindow *>(m_windows->openMainWindow());
    QVERIFY(main);
    drainEvents();
    // The steps after the first frame, the tasks' read among them.
    for (int step = 0; step < 3; ++step) {
        // The launch steps are spaced out on the manual clock. Each round moves it by one gap,
        // then lets the events that step posted run before the next.
        m_scheduler.advance(TolvuApp::launchStepGapMs);
        drainEvents();
    }
    findAction(main->menuBar(), QStringLiteral("Window"), QStringLiteral("Tasks"))->trigger();
    findAction(main->menuBar(), QStringLiteral("Window"), QStringLiteral("Planner"))->trigger();
    auto *tasksWindow =
        qobject_cast<tasks::StandaloneTasksWindowView *>(m_windows->singleWindow(QStringLiteral("tasks")));
    auto *plannerWindow =
        qobject_cast<planner::StandalonePlannerWindowView *>(m_windows->singleWindow(QStringLiteral("planner")));
    QVERIFY(tasksWindow);
    QVERIFY(plannerWindow);
    // The checks below read rows from the list model, so the window is put into list mode first.
    tasksWindow->tasksView()->setViewMode(tasks::TaskViewMode::list);
    drainEvents();
    tasks::TaskListModel *taskList = tasksWindow->tasksView()->listModel();
    QVERIFY(taskList->rowOf(task) >= 0);
    QCOMPARE(plannerWindow->taskListPanel()->listModel()->rowCount(), 1);
    // The model's group key is the id without braces and in capitals, while toString() gives
    // lower-case letters. A key in the wrong form would not find the header row.
    const QString group = document->id().toString(QUuid::WithoutBraces).toUpper();
    // Looks up the header's row on each call, since a change may rebuild or reorder the rows and
    // an index kept from earlier might no longer be valid.
    const auto headerTitle = [&] {
        const QModelIndex header = taskList->index(taskList->headerRowOfGroup(group), 0);
        return taskList->data(header, tasks::TaskListModel::HeaderTitleRole).toString();
    };
    const auto panelTitles = [](tasks::TaskDocumentFilterPanel *panel) {
        QStringList titles;
        for (const auto &row : panel->filterModel()->rows())
            titles.append(row.title);
        return titles;
    };
    QCOMPARE(headerTitle(), QStringLiteral("Launch"));

    // A rename: the Tasks window's group header and filter panel, the main window's document list.
    document->setTitle(QStringLiteral("Lift-off"));
    // A single pass on purpose, not drainEvents(): the test holds that the change arrives on the
    // next turn, and five passes would hide a slower delivery. The test does not call save()
    // either, so the windows must follow the change itself.
    QCoreApplication::processEvents();
    QCOMPARE(headerTitle(), QStringLiteral("Lift-off"));
    QVERIFY(panelTitles(tasksWindow->filterPanel()).contains(QStringLiteral("Lift-off")));
    auto *documentRows = main->documentListView()->findChild<QAbstractItemView *>();
    QVERIFY(documentRows);
    // match() is limited to one hit, so the size is 1 when the new title is in the document list
    // and 0 when it isn't.
    QCOMPARE(documentRows->model()
                 ->match(documentRows->model()->index(0, 0), Qt::DisplayRole, QStringLiteral("Lift-off"), 1,
                         Qt::MatchExactly)
                 .size(),
             1);

    // A tick: into the Tasks window's "Completed" list and the Planner list's completed count.
    tasksWindow->tasksView()->setFilterOption(tasks::TaskFilterOption::completed);
    drainEvents();
    // The task is not done yet, so the completed filter leaves it out and rowOf() gives -1. This
    // makes its later appearance a result of the tick.
    QCOMPARE(taskList->rowOf(task), -1);
    QCOMPARE(plannerWindow->taskListPanel()->listModel()->completedCount(), 0);
    task->setChecked(true);
    // Set together with the checked flag, using the application's clock, before the one turn in
    // which both views have to catch up.
    task->setCompletedAt(core::Clock::currentTime());
    QCoreApplication::processEvents();
    QVERIFY(taskList->rowOf(task) >= 0);
    QCOMPARE(plannerWindow->taskListPanel()->listModel()->completedCount(), 1);

    // A block scheduled: in the Planner's week and off its "Unscheduled" list.
    auto *block = new model::TaskSchedule(QUuid::createUuid(), task->id(), model::TaskSchedule::signedOutUserId(),
                                          QDateTime::currentDateTimeUtc(), 1800, std::nullopt);
    context->insert(block);
    QCoreApplication::processEvents();
    QVERIFY(plannerWindow->state()->schedules().contains(block));
    // The panel had one row for this task at the start; with a block scheduled, the task is no
    // longer unscheduled and the list is empty.
    QCOMPARE(plannerWindow->taskListPanel()->listModel()->rowCount(), 0);
    // The windows followed the changes without a save() by the test; this checks that the store
    // takes them as well.
    QVERIFY(context->save());
}

void ShellWindowsTest::otherWindows_haveTheApplicationsMenus_data()
{
    // The column names must match those that QFETCH uses in the test.
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("mainWindowOpen");
    // Five kinds, each with and without a main window, make ten rows. "document" is not an id for
    // openWindow(), so the test opens that kind by another route.
    for (const char *kind : {"document", "tasks", "planner", "settings", "community"}) {
        QTest::addRow("%s, main window open", kind) << QString::fromLatin1(kind) << true;
        QTest::addRow("%s, no main window", kind) << QString::fromLatin1(kind) << false;
    }
}

void ShellWindowsTest::otherWindows_haveTheApplicationsMenus()
{
    QFETCH(QString, kind);
    QFETCH(bool, mainWindowOpen);
    m_windows->setMainWindowFactory([](const Services &services) { return new FakeMainWindow(services); });
    // Null in the rows without a main window, which the checks further down allow for.
    QMainWindow *main = mainWindowOpen ? m_windows->openMainWindow() : nullptr;
    if (kind == QStringLiteral("document"))
        m_windows->openDocumentWindow(QUuid::createUuid());
    else
        m_windows->openWindow(kind);
    // The newest window stands last in the list. If nothing had opened while a main window exists,
    // the last entry would be that main window, which the next check rules out.
    QWidget *window = m_windows->openWindows().constLast();
    QVERIFY(window && window != main);
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window));

    // Searched for as a child because the window is held as a plain QWidget, which has no
    // menuBar() to ask.
    QMenuBar *bar = window->findChild<QMenuBar *>();
    QVERIFY(bar);
    QStringList titles;
    for (QAction *action : bar->actions())
        titles.append(action->text());
    QCOMPARE(titles, QStringList({QStringLiteral("File"), QStringLiteral("Edit"), QStringLiteral("View"),
                                  QStringLiteral("Format"), QStringLiteral("Insert"), QStringLiteral("Window"),
                                  QStringLiteral("Help")}));

    // The document and workspace items act on a main window, brought to the front or opened.
    for (const QString &item :
         {QStringLiteral("New Document"), QStringLiteral("New Workspace"), QStringLiteral("Open in New Window")}) {
        QAction *action = findAction(bar, QStringLiteral("File"), item);
        QVERIFY2(action && action->isEnabled(), qPrintable(item));
        action->trigger();
    }
    // The same count in both kinds of row. With a main window open, all three items use it; with
    // none, the first item opens one and the other two must find it again instead of opening more.
    QCOMPARE(m_windows->mainWindows().size(), 1);
    auto *target = static_cast<FakeMainWindow *>(m_windows->mainWindows().constFirst());
    if (main)
        QCOMPARE(target, main);
    // Shows that each item reached its own slot once and in the order triggered, also for the
    // window that the first item had to open.
    QCOMPARE(target->calls, QStringList({QStringLiteral("New Document"), QStringLiteral("New Workspace"),
                                         QStringLiteral("Open in New Window")}));
    QVERIFY(target->isVisible());
    // The window under test was active before, so the main window can have the keyboard now only
    // because the commands brought it forward.
    QVERIFY(QTest::qWaitForWindowActive(target));

    // The single windows open from here.
    const QList<std::pair<QString, QString>> windowItems = {{QStringLiteral("Edit"), QStringLiteral("Settings...")},
                                                            {QStringLiteral("View"), QStringLiteral("Open Community")},
                                                            {QStringLiteral("Window"), QStringLiteral("Tasks")},
                                                            {QStringLiteral("Window"), QStringLiteral("Planner")}};
    // For the settings, community, tasks and planner rows, one of these items names the very
    // window whose menu is used; it must work there too and leave that window open.
    for (const auto &[menu, item] : windowItems) {
        QAction *action = findAction(bar, menu, item);
        QVERIFY2(action && action->isEnabled(), qPrintable(item));
        action->trigger();
    }
    for (const QString &id : {QStringLiteral("settings"), QStringLiteral("community"), QStringLiteral("tasks"),
                              QStringLiteral("planner")})
        QVERIFY2(m_windows->singleWindow(id), qPrintable(id));

    // Ctrl+W closes the window it is pressed in.
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window));
    QPointer<QWidget> closing(window);
    // Sent to the window's QWindow, so the key takes the same path as one typed by the user, with
    // shortcuts resolved for the active window.
    QTest::keyClick(window->windowHandle(), Qt::Key_W, Qt::ControlModifier);
    QVERIFY(!closing || !closing->isVisible());
    // Ordinary event processing outside a running event loop can leave deferred deletions waiting,
    // so they are sent by name. The QPointer then proves that the closed window was deleted and
    // not merely hidden.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!closing);
    // Ctrl+W must close the one window, not the application or the main window beside it.
    QVERIFY(target->isVisible());
}

// "active" says whether the remade window had the keyboard beforehand, "activations" how often it
// should be given it back.
void ShellWindowsTest::windowActivation_remadeAsItLostTheKeyboard_isActivatedAgain_data()
{
    QTest::addColumn<bool>("active");
    QTest::addColumn<int>("activations");
    // Qt deactivates the window and destroys its native window in one turn when an editor page
    // comes in; the window made anew gets the keyboard back.
    QTest::newRow("the active window") << true << 1;
    // Giving this window the keyboard would take it away from the one the user had moved to.
    QTest::newRow("a window the user left for another") << false << 0;
}

void ShellWindowsTest::windowActivation_remadeAsItLostTheKeyboard_isActivatedAgain()
{
    QFETCH(bool, active);
    QFETCH(int, activations);

    QList<QWidget *> activated;
    // The callback records the window instead of activating it, so the test can count requests
    // without the keyboard really moving.
    app::WindowActivation activation(nullptr, [&activated](QWidget *window) { activated.append(window); });
    RemakableWindow window;
    QWidget other;
    window.show();
    other.show();
    QWidget *focused = active ? static_cast<QWidget *>(&window) : &other;
    focused->activateWindow();
    // Waits until the chosen window really has the keyboard, since that state decides between the
    // two rows.
    QVERIFY(QTest::qWaitForWindowActive(focused));
    drainEvents();
    // Watching begins after the windows have been shown and the events drained, so the activity of
    // setting them up is not counted.
    activation.watch(&window);

    window.remake();
    // On a later turn, once the new native window is shown.
    QVERIFY(activated.isEmpty());
    drainEvents();
    QCOMPARE(activated.size(), activations);
    // constFirst() needs a filled list, so the window is compared only in the row that expects an
    // activation.
    if (activations)
        QCOMPARE(activated.constFirst(), &window);

    // Once: made anew later while another window has the keyboard, it is left alone.
    other.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&other));
    drainEvents();
    // Drops the activation from the first part, so that the empty list at the end speaks for the
    // second remake alone.
    activated.clear();
    // In the first row this window was given the keyboard back once already. That must not stick:
    // what counts is who had the keyboard just before this remake, and that was the other window.
    window.remake();
    drainEvents();
    QVERIFY(activated.isEmpty());
}

// Supplies main() with the application object that widgets need, then runs the tests. The moc
// include after it is required because classes with Q_OBJECT are defined in this source file and
// not in a header.
QTEST_MAIN(ShellWindowsTest)
#include "tst_shellwindows.moc"
