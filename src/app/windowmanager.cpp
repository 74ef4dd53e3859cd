/*
 * Opens the application's windows, keeps track of them and ends the application without losing
 * edits. Each window opened here passes through track, which puts this object's event filter on
 * it; the filter wires services when a main window first appears and turns the last window's
 * closing into a quit. Quitting runs over several event loop turns: held keys go to their pages,
 * pages hand over their changes, pending changes are written, windows close, pages hand over once
 * more, and only then does the application exit. The optional m_quit carries the state between
 * these steps, and each later step stops if it has been reset.
 */
#include "windowmanager.h"

#include <community/communitywindow.h>
#include "menucommands.h"
#include "saveerrorbanner.h"
#include "tolvuapp.h"
#include "windowactivation.h"
#include "windowcontent.h"

#include <core/commands.h>
#include <core/log.h>
#include <core/scheduler.h>
#include <editor/editorwebpage.h>
#include <editor/ui/documentdetailview.h>
#include <lifecycle/autosavemanager.h>
#include <lifecycle/documentmanager.h>
#include <model/modelcontext.h>
#include <settings/plannersettingsview.h>
#include <settings/settingspages.h>
#include <settings/settingsservices.h>
#include <settings/settingsview.h>
#include <planner/standaloneplannerwindowview.h>
#include <tasks/standalonetaskswindowview.h>
#include <theme/ui/screenfit.h>

#include <QApplication>
#include <QEvent>
#include <QEventLoop>
#include <algorithm>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>
#include <memory>
#include <utility>

namespace tolvu::app {

namespace {

// One row of the table of windows that exist at most once, found by id; kind selects the services
// the window receives.
struct SingleWindowScene
{
    QString id;
    WindowKind kind;
    QString title;
    QSize size;
};

const QList<SingleWindowScene> &singleWindowScenes()
{
    static const QList<SingleWindowScene> scenes = {
        {QStringLiteral("community"), WindowKind::Community, QStringLiteral("Community"), QSize(1100, 700)},
        {QStringLiteral("settings"), WindowKind::Settings, QStringLiteral("Settings"), QSize(700, 550)},
        {QStringLiteral("tasks"), WindowKind::Tasks, QStringLiteral("Tasks"), QSize(1000, 700)},
        {QStringLiteral("planner"), WindowKind::Planner, QStringLiteral("Planner"), QSize(1200, 800)},
    };
    return scenes;
}

// The pointer leads into the static table, so it stays valid for the rest of the run; an unknown
// id gives null.
const SingleWindowScene *sceneFor(const QString &windowId)
{
    for (const SingleWindowScene &scene : singleWindowScenes()) {
        if (scene.id == windowId)
            return &scene;
    }
    return nullptr;
}

// Uses the window's present size, so it must run after resize. The free area leaves out panels and
// docks: with 1920x1080 free at the origin, a 1100x700 window lands at (410, 190).
void centre(QWidget *window)
{
    const QScreen *screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    QRect frame(QPoint(), window->size());
    frame.moveCenter(screen->availableGeometry().center());
    window->move(frame.topLeft());
}

// The windows of the list that are still open.
template <typename Window>
QList<Window *> stillOpen(const QList<QPointer<Window>> &windows)
{
    // A QPointer turns null when its window is destroyed, so closed windows drop out here while
    // the order of opening is kept.
    QList<Window *> open;
    for (const QPointer<Window> &window : windows) {
        if (window)
            open.append(window);
    }
    return open;
}

// Whether the application ends once this window has closed: no other window that keeps it running is shown.
bool closingEndsApplication(const QWidget *closing)
{
    // While a quit closes the windows this setting is off, so none of those closings counts as the
    // last one.
    if (!QGuiApplication::quitOnLastWindowClosed())
        return false;
    const QList<QWidget *> windows = QApplication::topLevelWidgets();
    for (const QWidget *window : windows) {
        // Hidden windows, windows with a parent, such as dialogs, and those without WA_QuitOnClose
        // don't keep the application running.
        if (window == closing || !window->isVisible() || window->parentWidget()
            || !window->testAttribute(Qt::WA_QuitOnClose))
            continue;
        // Popups, tooltips and the like are passed over, and the continue goes on with the loop
        // over the windows. One ordinary window is enough to answer no.
        switch (window->windowType()) {
        case Qt::Popup:
        case Qt::ToolTip:
        case Qt::SplashScreen:
        case Qt::Desktop:
            continue;
        default:
            return false;
        }
    }
    return true;
}

bool askToQuitWithUnsavedChanges(QWidget *window, const QString &error)
{
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Quit Tolvu?"), QStringLiteral("Changes can't be saved: ") + error,
                    QMessageBox::NoButton, window);
    // The error text comes from outside this function, so anything in it that looks like markup is
    // shown as it is.
    box.setTextFormat(Qt::PlainText);
    box.setInformativeText(
        QStringLiteral("If you quit now, the changes made since the last successful save are lost."));
    QPushButton *quit = box.addButton(QStringLiteral("Quit Anyway"), QMessageBox::DestructiveRole);
    QPushButton *cancel = box.addButton(QMessageBox::Cancel);
    // Return and Escape both keep the application running.
    box.setDefaultButton(cancel);
    box.setEscapeButton(cancel);
    box.exec();
    // Only a click on Quit Anyway gives true; any other way out of the box counts as staying.
    return box.clickedButton() == quit;
}

settings::SettingsServices settingsPageServices(const Services &services)
{
    settings::SettingsServices pages;
    pages.themeManager = services.themeManager;
    pages.toolbarConfiguration = services.toolbarConfiguration;
    pages.customDictionary = services.customDictionary;
    pages.taskStore = services.taskStore;
    pages.authManager = services.authManager;
    pages.accountAuthManager = services.accountAuthManager;
    pages.identityClient = services.identityClient;
    pages.syncCoordinator = services.syncCoordinator;
    pages.documentManager = services.documentManager;
    pages.taskReconciler = services.taskReconciler;
    pages.backupService = services.backupService;
    pages.calendarService = services.calendarService;
    pages.organizationService = services.organizationService;
    return pages;
}

} // namespace

// The app must not be null, as it is used at once. The main window, document content, question and
// exit steps are held as callables, and the single windows get their factories by id below; each
// id needs a row in singleWindowScenes too, or openWindow does nothing with it.
WindowManager::WindowManager(TolvuApp *app, QObject *parent)
    : QObject(parent), m_app(app), m_mainWindowFactory(makeMainWindow), m_documentContentFactory(makeDocumentContent),
      m_unsavedChangesQuestion(askToQuitWithUnsavedChanges), m_exit([](int code) { QCoreApplication::exit(code); }),
      m_activation(new WindowActivation(this))
{
    // Quit in any window's menu.
    if (core::Commands *commands = m_app->commands())
        connect(commands, &core::Commands::quit, this, [this] { quit(QuitReason::Command, activeMainWindow()); });
    // Every window and sheet fits the screen's free area, however small the screen.
    theme::ui::ScreenFit::installForApplication();
    setSingleWindowFactory(QStringLiteral("community"), [](const Services &) { return new community::CommunityWindow; });
    setSingleWindowFactory(QStringLiteral("tasks"), [](const Services &services) {
        auto *view = new tasks::StandaloneTasksWindowView(services.taskStore, services.documentStore,
                                                          services.taskReconciler, services.themeManager,
                                                          services.authManager);
        view->setWindowOpener(services.windowOpener);
        return view;
    });
    setSingleWindowFactory(QStringLiteral("settings"), [](const Services &services) {
        auto *view = new settings::SettingsView;
        settings::registerSettingsPages(view, settingsPageServices(services));
        return view;
    });
    // A calendar service made after the settings window (at the first sign-in) reaches its pages.
    connect(m_app, &TolvuApp::calendarServiceChanged, this, [this] {
        // With no settings window open there is nothing to update: the next one asks for its
        // services when it is made.
        auto *view = qobject_cast<settings::SettingsView *>(singleWindow(QStringLiteral("settings")));
        if (!view)
            return;
        const Services services = m_app->services(WindowKind::Settings, this);
        settings::registerSettingsPages(view, settingsPageServices(services));
        // Registering again supplies the fresh services, while planner pages that already exist
        // still hold the earlier calendar service and are handed the new one directly.
        for (settings::PlannerSettingsView *page : view->findChildren<settings::PlannerSettingsView *>())
            page->setCalendarService(services.calendarService);
    });
    setSingleWindowFactory(QStringLiteral("planner"), [](const Services &services) {
        return new planner::StandalonePlannerWindowView(plannerServices(services));
    });
}

// Windows still open are deleted here, before the base class deletes this object's children such
// as m_activation. Windows already gone are null pointers, for which delete does nothing.
WindowManager::~WindowManager()
{
    for (const QPointer<QWidget> &window : std::as_const(m_openOrder))
        delete window.data();
}

// A second factory for the same id replaces the first, and affects only windows made afterwards.
void WindowManager::setSingleWindowFactory(const QString &windowId, SingleWindowFactory factory)
{
    m_singleWindowFactories.insert(windowId, std::move(factory));
}

QMainWindow *WindowManager::openMainWindow()
{
    // Runs before the services are collected, so that the coordinator it makes can be among those
    // the window receives.
    m_app->makeSyncCoordinator();
    QMainWindow *window = m_mainWindowFactory(m_app->services(WindowKind::Main, this));
    window->setAttribute(Qt::WA_DeleteOnClose);
    if (window->windowTitle().isEmpty())
        window->setWindowTitle(QStringLiteral("Tolvu"));
    window->resize(1200, 800);
    new MenuCommands(window, this, m_app->commands(), [this] { return openWindows(); });
    // The window must be listed and tracked before show(): the event filter wires the services on
    // the first Show event, and only for windows in m_mainWindows. Shown first, the window would
    // miss that step.
    m_mainWindows.append(window);
    track(window);
    window->show();
    return window;
}

void WindowManager::openWindow(const QString &windowId)
{
    // A window that is already open is raised, so there is never a second one beside it under the
    // same id.
    if (QWidget *open = singleWindow(windowId)) {
        bringToFront(open);
        return;
    }
    const SingleWindowScene *scene = sceneFor(windowId);
    const auto factory = m_singleWindowFactories.constFind(windowId);
    // Both the table row and the factory are needed, the same test as in canOpenWindow; if either
    // is absent the request is dropped silently.
    if (!scene || factory == m_singleWindowFactories.constEnd())
        return;
    QWidget *window = (*factory)(m_app->services(scene->kind, this));
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setWindowTitle(scene->title);
    window->resize(scene->size);
    // Comes after resize, because centre works from the window's size.
    centre(window);
    m_singleWindows.insert(windowId, window);
    attachMenus(window);
    track(window);
    window->show();
}

void WindowManager::openDocumentWindow(const QUuid &documentId)
{
    // Documents are keyed by id: asking again for one that is open raises its window and builds no
    // second editor for it.
    if (QWidget *open = documentWindow(documentId)) {
        bringToFront(open);
        return;
    }
    auto *window = new QWidget;
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setWindowTitle(QStringLiteral("Document"));
    auto *layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    const Services services = m_app->services(WindowKind::Document, this);
    // Added before the content, so the banner sits above the editor in the vertical layout.
    layout->addWidget(new SaveErrorBanner(services.modelContext, window));
    QWidget *content = m_documentContentFactory(documentId, services);
    // Makes the window the owner of the content, so both go together when it closes, and lets the
    // content find it through window(), which the title update in makeDocumentContent depends on.
    content->setParent(window);
    layout->addWidget(content);
    window->resize(900, 700);
    m_documentWindows.insert(documentId, window);
    attachMenus(window);
    track(window);
    window->show();
}

bool WindowManager::canOpenWindow(const QString &windowId) const
{
    return sceneFor(windowId) && m_singleWindowFactories.contains(windowId);
}

QList<QMainWindow *> WindowManager::mainWindows() const { return stillOpen(m_mainWindows); }

// Tries the main window that has the focus, then the one last activated, then the oldest still
// open. The second step matters when a document or settings window is in front. Null means that no
// main window is open.
QMainWindow *WindowManager::activeMainWindow() const
{
    const QList<QMainWindow *> windows = mainWindows();
    for (QMainWindow *window : windows) {
        if (window->isActiveWindow())
            return window;
    }
    if (m_lastActiveMainWindow)
        return m_lastActiveMainWindow;
    return windows.isEmpty() ? nullptr : windows.constFirst();
}

QWidget *WindowManager::documentWindow(const QUuid &documentId) const
{
    return m_documentWindows.value(documentId);
}

QWidget *WindowManager::singleWindow(const QString &windowId) const
{
    return m_singleWindows.value(windowId);
}

QList<QWidget *> WindowManager::openWindows() const { return stillOpen(m_openOrder); }

bool WindowManager::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Close) {
        // The last window closing ends the application through its quit path, which closes it
        // once the pages have handed over and everything is written.
        auto *closing = qobject_cast<QWidget *>(watched);
        // Closings made by the quit itself must pass, or the windows could never close:
        // closingWindows is set just before they start. Before that point, closing the last window
        // again is still held back, and quit() merely notes that a request is already running.
        if (closing && m_openOrder.contains(closing) && !(m_quit && m_quit->closingWindows) &&
            closingEndsApplication(closing)) {
            // What autosave holds is written at once, as when any main window closes.
            m_app->autosaveManager()->flushAllPendingSaves();
            // Both steps are needed: ignore() tells the closing widget to stay open, and returning
            // true keeps the event from reaching its own handler. The window remains usable while
            // its page hands over, and stays if the user cancels.
            event->ignore();
            quit(QuitReason::LastWindowClosed, closing);
            return true;
        }
    }
    auto *window = qobject_cast<QMainWindow *>(watched);
    // From here on only main windows matter; events of the other tracked windows pass through
    // untouched.
    if (!window || !m_mainWindows.contains(window))
        return QObject::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::Show:
        // A window gets a Show event each time it comes back from being hidden, but its services
        // are wired and the launch task started only on the first.
        if (!m_appearedMainWindows.contains(window)) {
            m_appearedMainWindows.append(window);
            m_app->wireServicesOnAppear(window);
            // The launch task follows the wiring and ends with the window.
            QTimer::singleShot(0, window, [app = m_app] { app->bootstrapAuth(); });
            emit mainWindowAppeared(window);
        }
        break;
    case QEvent::WindowActivate:
        // Remembered for activeMainWindow, which needs it once another kind of window takes the
        // focus.
        m_lastActiveMainWindow = window;
        break;
    case QEvent::Close:
        // An edit still in the autosave debounce is written before its window goes.
        m_app->autosaveManager()->flushAllPendingSaves();
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

void WindowManager::track(QWidget *window)
{
    // Entries of destroyed windows are dropped on each opening, so the list doesn't grow over a
    // long run.
    m_openOrder.removeAll(nullptr);
    m_openOrder.append(window);
    window->installEventFilter(this);
    m_activation->watch(window);
}

// Returns true when nothing is left unsaved, which includes having no model context at all.
// Autosave is flushed first, because edits it still holds might not yet show up in hasChanges().
bool WindowManager::writePending()
{
    m_app->autosaveManager()->flushAllPendingSaves();
    model::ModelContext *context = m_app->modelContext();
    if (!context || !context->hasChanges())
        return true;
    // The store may have become writable since the last attempt.
    m_app->documentManager()->save();
    // Asks the context again instead of relying on save(), so a failed write shows up as changes
    // that remain.
    return !context->hasChanges();
}

// Starts the quit and returns before it is done. Only the Quit command and the closing of the last
// window may lead to a question; a signal or the session's end goes ahead even if saving fails.
void WindowManager::quit(QuitReason reason, QWidget *asking)
{
    const bool mayAsk = reason == QuitReason::Command || reason == QuitReason::LastWindowClosed;
    if (m_quit) {
        // A second request joins the one under way and can only take the question away. If Quit
        // was chosen and a signal follows before the pages have answered, mayAsk turns false and
        // quitAfterHandOver goes on unasked. A later Quit command doesn't bring the question back.
        if (!mayAsk)
            m_quit->mayAsk = false;
        return;
    }
    m_quit = Quit{reason, mayAsk, asking};
    static const QHash<QuitReason, QString> reasons{{QuitReason::Command, QStringLiteral("Quit")},
                                                    {QuitReason::LastWindowClosed, QStringLiteral("last window closed")},
                                                    {QuitReason::Signal, QStringLiteral("signal")},
                                                    {QuitReason::SessionEnd, QStringLiteral("session end")}};
    core::Log::write(QStringLiteral("👋 Quitting (") + reasons.value(reason) +
                     QStringLiteral("): the editor pages hand over their changes"));
    // Keys typed for a new document are still held until its page takes them: they go in first. The
    // pages may answer after this manager has gone (a shell torn down while it quits).
    afterHeldKeys([self = QPointer<WindowManager>(this)] {
        if (!self)
            return;
        editor::EditorWebPage::handOverAll([self] {
            if (self)
                self->quitAfterHandOver();
        });
    });
}

// Calls next at most once: at once if no view holds keys, otherwise when each holding view has
// released them or gone, or when the time limit runs out. If this manager is destroyed while
// waiting, next is not called.
void WindowManager::afterHeldKeys(std::function<void()> next)
{
    QList<QPointer<editor::ui::DocumentDetailView>> holding;
    const QList<QWidget *> widgets = QApplication::allWidgets();
    for (QWidget *widget : widgets) {
        auto *view = qobject_cast<editor::ui::DocumentDetailView *>(widget);
        if (view && view->isHoldingKeys() && view->heldKeyCount() > 0)
            holding.append(view);
    }
    if (holding.isEmpty()) {
        next();
        return;
    }
    core::Log::write(QStringLiteral("⌨️ Quitting waits for keys typed before a new document's editor took the keyboard"));
    struct Wait
    {
        qsizetype remaining = 0;
        std::function<void()> next;
        bool done = false;
    };
    // Shared by the callbacks below, which run after this function has returned.
    auto wait = std::make_shared<Wait>();
    wait->remaining = holding.size();
    wait->next = std::move(next);
    const auto finish = [wait] {
        // The last release and the time limit can both get here, as guard is deleted only on a
        // later turn; the flag lets just the first one call next.
        if (wait->done)
            return;
        wait->done = true;
        wait->next();
    };
    // The receiver of the connections and the context of the timer: deleting it ends them
    // together. As a child of this manager it also goes when the manager does.
    auto guard = new QObject(this);
    for (const QPointer<editor::ui::DocumentDetailView> &view : std::as_const(holding)) {
        // Whichever comes first: the keys go (to the page, or dropped), or the screen goes.
        auto once = std::make_shared<bool>(false);
        const auto released = [wait, finish, once, guard] {
            // A view may release its keys and then be destroyed, but must count once. With two
            // views holding, remaining is 2: the first one's release makes it 1, its destruction
            // changes nothing, and the second one's release makes it 0 and finishes.
            if (std::exchange(*once, true))
                return;
            if (--wait->remaining == 0) {
                guard->deleteLater();
                finish();
            }
        };
        connect(view, &editor::ui::DocumentDetailView::keysReleased, guard, released);
        connect(view, &QObject::destroyed, guard, released);
    }
    // Keeps a view that never releases its keys from blocking the quit: after the limit the wait
    // ends, however many views remain.
    core::Scheduler::current()->schedule(editor::EditorWebPage::handOverTimeoutMs, false, guard, [guard, finish] {
        guard->deleteLater();
        finish();
    });
}

void WindowManager::quitAfterHandOver()
{
    if (!m_quit)
        return;
    // The write is tried in every case, since it stands first in the condition; only the question
    // depends on mayAsk. Without permission to ask, the quit goes on although changes remain.
    if (!writePending() && m_quit->mayAsk) {
        model::ModelContext *context = m_app->modelContext();
        // The window that asked may have gone while the pages handed over, so a main window takes
        // its place as the question's parent; this may be null.
        QWidget *asking = m_quit->asking ? m_quit->asking.data() : activeMainWindow();
        if (!m_unsavedChangesQuestion(asking, context ? context->saveError().value_or(QString()) : QString())) {
            core::Log::write(QStringLiteral("👋 Quitting cancelled: changes can't be saved"));
            // Clearing the request is what makes a later quit possible, since quit() starts
            // nothing while m_quit is set.
            m_quit.reset();
            return;
        }
    }
    if (!m_quit) // a request that ended while the question was open
        return;
    // The windows close now; the application ends here, not at the last one.
    m_quit->closingWindows = true;
    // Otherwise Qt would end the application by itself as the last window closed, before the pages
    // had handed over for the second time.
    QGuiApplication::setQuitOnLastWindowClosed(false);
    QApplication::closeAllWindows();
    // Once the closed windows' screens are gone, their pages hand over what came since.
    QTimer::singleShot(0, this, [this] { quitAfterWindowsClosed(0); });
}

// Each round starts a hand-over whose answer calls the next round. Round 0 always does so, rounds
// 1 to 3 only while some page is still handing over, and round 4 goes on regardless, so there are
// at most four hand-overs before the final write.
void WindowManager::quitAfterWindowsClosed(int round)
{
    if (!m_quit)
        return;
    // Pages still handing over (a screen that went as its window closed) are waited for, each within
    // its own time limit: a few rounds at most.
    const QList<editor::EditorWebPage *> pages = editor::EditorWebPage::all();
    const bool handing = std::any_of(pages.cbegin(), pages.cend(),
                                     [](const editor::EditorWebPage *page) { return page->isHandingOver(); });
    if (round == 0 || (handing && round < 4)) {
        editor::EditorWebPage::handOverAll([self = QPointer<WindowManager>(this), round] {
            if (self)
                self->quitAfterWindowsClosed(round + 1);
        });
        return;
    }
    // The windows are closed by now, so a failed write is only logged and the exit goes ahead.
    if (!writePending())
        core::Log::write(QStringLiteral("❌ Quitting with changes that could not be saved"));
    core::Log::write(QStringLiteral("👋 Everything is written: the application ends"));
    m_quit.reset();
    // Undoes the change made for closing the windows. It comes before m_exit because
    // QCoreApplication::exit returns to its caller, with the event loop still to unwind.
    QGuiApplication::setQuitOnLastWindowClosed(true);
    m_exit(0);
}

// Writes everything before it returns but closes no window and leaves m_quit alone, so the
// application can carry on if the session doesn't end. A nested event loop turns the pages' later
// answers into a wait.
void WindowManager::commitSessionData()
{
    core::Log::write(QStringLiteral("👋 The desktop session asks for the documents to be stored"));
    QEventLoop loop;
    // The answer may come after this call has given up waiting.
    auto handedOver = std::make_shared<bool>(false);
    // Keys still held for a new document go to its page first.
    afterHeldKeys([handedOver, loop = QPointer<QEventLoop>(&loop)] {
        editor::EditorWebPage::handOverAll([handedOver, loop] {
            *handedOver = true;
            // The loop lives on this function's stack, so the pointer is null once the call has
            // returned; the flag is shared for the same reason.
            if (loop)
                loop->quit();
        });
    });
    // The held keys and then each page are waited for within their time limit (on the application's
    // clock); the session manager waits for this call, so it also ends after that time on the wall clock.
    QTimer::singleShot(2 * editor::EditorWebPage::handOverTimeoutMs + 1000, &loop, &QEventLoop::quit);
    // The answer can come before the loop runs, for example when nothing is held and the pages
    // reply at once. A quit() sent before exec() has no effect, so without this test the call
    // would sit out the whole limit.
    if (!*handedOver)
        loop.exec();
    // Runs after a timeout too, so whatever the pages did hand over in time is still written.
    if (!writePending())
        core::Log::write(QStringLiteral("❌ Changes could not be saved for the session's end"));
}

// For windows that are not main windows: their menus get a function that finds a main window, or
// opens one, for commands that need it.
void WindowManager::attachMenus(QWidget *window)
{
    new MenuCommands(window, MenuCommands::menuBarFor(window), this, m_app->commands(),
                     [this] { return openWindows(); }, [this] { return mainWindowForCommand(); });
}

// Unlike activeMainWindow this never gives up for want of a window: it opens one, which comes
// already shown, or brings the existing one forward.
QMainWindow *WindowManager::mainWindowForCommand()
{
    QMainWindow *window = activeMainWindow();
    if (!window)
        return openMainWindow();
    bringToFront(window);
    return window;
}

void WindowManager::bringToFront(QWidget *window)
{
    // A minimised window would stay minimised with show() alone. After that, raise() puts it above
    // the others and activateWindow() asks for the keyboard, which are separate steps in Qt.
    if (window->isMinimized())
        window->showNormal();
    window->show();
    window->raise();
    window->activateWindow();
}

} // namespace tolvu::app
