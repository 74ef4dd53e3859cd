/*
 * Turns the application's shared Services into what its windows are built from. editorEnvironment
 * and plannerServices copy the objects the editor and the planner use, makeMainWindow and
 * makeDocumentContent build the widgets that the window manager shows, and presentShareSheet opens
 * the sharing sheet. Document content starts from editorEnvironment, and the environment's share
 * callback leads back into presentShareSheet.
 */
#include "windowcontent.h"

#include "mainwindow.h"

#include <account/tokensource.h>
#include <editor/ui/standalonedocumentview.h>
#include <sharing/sharingservice.h>
#include <sharing/ui/sharesheet.h>

#include <QTimer>

namespace tolvu::app {

editor::ui::EditorEnvironment editorEnvironment(const Services &services)
{
    editor::ui::EditorEnvironment environment;
    environment.documentManager = services.documentManager;
    environment.autosaveManager = services.autosaveManager;
    environment.themeManager = services.themeManager;
    environment.editorWebViewCache = services.editorWebViewCache;
    environment.localRoomRelay = services.localRoomRelay;
    environment.serverRoomResets = services.serverRoomResets;
    environment.endedAccess = services.endedAccess;
    // Without a token source, roomToken is left as the environment's own default. The callback
    // keeps the raw pointer, so the token source must outlive every environment made from it.
    if (account::TokenSource *tokens = services.tokenSource) {
        environment.roomToken = [tokens](QObject *context, std::function<void(const std::optional<QString> &)> done) {
            tokens->getToken(context, [done = std::move(done)](const account::TokenResult &result) {
                // A result that holds no string reaches the editor as nullopt, so the reason for a
                // failure is dropped here.
                const QString *token = std::get_if<QString>(&result);
                done(token ? std::optional<QString>(*token) : std::nullopt);
            });
        };
    }
    environment.authManager = services.authManager;
    environment.toolbarConfiguration = services.toolbarConfiguration;
    environment.taskReconciler = services.taskReconciler;
    environment.commands = services.commands;
    environment.spellChecker = services.spellChecker;
    if (services.shareSheetService) {
        // Services is captured by value because the callback runs long after this call:
        // openDocumentWindow, for one, passes a local object that is gone by the time the user
        // shares.
        environment.presentShareSheet = [services](QWidget *anchor, const QUuid &documentId, const QString &title) {
            presentShareSheet(services, anchor, documentId, model::ResourceType::document, title);
        };
    }
    return environment;
}

void presentShareSheet(const Services &services, QWidget *anchor, const QUuid &resourceId, model::ResourceType type,
                       const QString &title)
{
    sharing::SharingService *service = services.shareSheetService;
    if (!service)
        return;
    // The sheet belongs to the anchor's top-level window, not to the anchor itself; with a null
    // anchor it has no parent. WA_DeleteOnClose frees it either way, and open() returns at once,
    // so nothing here waits for the user's answer.
    auto *sheet = new sharing::ui::ShareSheet(resourceId, type, title, service, services.documentManager,
                                              anchor ? anchor->window() : nullptr);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->open();
}

planner::PlannerServices plannerServices(const Services &services)
{
    planner::PlannerServices planner;
    planner.taskStore = services.taskStore;
    planner.documentStore = services.documentStore;
    planner.taskReconciler = services.taskReconciler;
    planner.themeManager = services.themeManager;
    planner.authManager = services.authManager;
    planner.syncCoordinator = services.syncCoordinator;
    planner.calendarService = services.calendarService;
    planner.windowOpener = services.windowOpener;
    return planner;
}

QMainWindow *makeMainWindow(const Services &services) { return new MainWindow(services); }

QWidget *makeDocumentContent(const QUuid &documentID, const Services &services)
{
    editor::ui::EditorEnvironment environment = editorEnvironment(services);
    // A stand-alone document window never shares the main window's pre-warmed editors.
    environment.editorWebViewCache = nullptr;
    auto *view = new editor::ui::StandaloneDocumentView(environment, services.documentStore, documentID);
    // The window is titled "Document" until the view names its document.
    const auto applyTitle = [view] {
        // A view that has no parent yet is its own window(), so the title is applied only once the
        // view sits inside another window. An empty title leaves the window's present one alone.
        const QString title = view->titleText();
        if (!title.isEmpty() && view->window() != view)
            view->window()->setWindowTitle(title);
    };
    QObject::connect(view, &editor::ui::StandaloneDocumentView::titleChanged, view, applyTitle);
    // The factory returns before its caller gives the view a parent, so a title known from the
    // start could not be applied now. On the next turn openDocumentWindow has placed the view and
    // set "Document", which this replaces. With the view as context, the call is dropped if the
    // view goes first.
    QTimer::singleShot(0, view, applyTitle);
    return view;
}

} // namespace tolvu::app
