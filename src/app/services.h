// The long-lived objects one window's views receive; the application object fills one per window.
#pragma once

#include <model/windowopener.h>

#include <QString>
#include <QUuid>
#include <QtGlobal>

namespace tolvu::core {
class Commands;
}
namespace tolvu::model {
class ModelContext;
class DocumentStore;
class TaskStore;
class AuthManagerInterface;
class SyncCoordinatorInterface;
class SharingServiceInterface;
} // namespace tolvu::model
namespace tolvu::sharing {
class OrganizationService;
class SharingService;
} // namespace tolvu::sharing
namespace tolvu::account {
class AuthManager;
class IdentityClient;
class TokenSource;
} // namespace tolvu::account
namespace tolvu::lifecycle {
class DocumentManager;
class AutosaveManager;
class TaskReconciler;
class LocalBackupService;
} // namespace tolvu::lifecycle
namespace tolvu::theme {
class ThemeManager;
} // namespace tolvu::theme
namespace tolvu::calendar {
class GoogleCalendarServiceInterface;
}
namespace tolvu::editor::webengine {
class EditorWebViewCache;
} // namespace tolvu::editor::webengine

namespace tolvu::editor {
class ToolbarConfiguration;
class SpellChecker;
class CustomDictionaryManager;
class LocalRoomRelay;
class ServerRoomResets;
class EndedAccess;
} // namespace tolvu::editor

namespace tolvu::app {

class DeepLinkHandler;

using WindowOpener = model::WindowOpener;

// Which window a Services value is made for.
enum class WindowKind { Main, Document, Community, Settings, Tasks, Planner };

// Null means the window does not receive the object or the object does not exist yet (the
// coordinator, its sharing service, the calendar service); views then show the feature as absent.
// The application object owns everything here and outlives every window.
struct Services
{
    theme::ThemeManager *themeManager = nullptr;
    editor::ToolbarConfiguration *toolbarConfiguration = nullptr;
    // The editors' spell checker, over the custom dictionary.
    editor::SpellChecker *spellChecker = nullptr;
    editor::CustomDictionaryManager *customDictionary = nullptr;
    model::AuthManagerInterface *authManager = nullptr;
    // The application's own authentication manager and identity client; null while a test's manager is installed.
    account::AuthManager *accountAuthManager = nullptr;
    account::IdentityClient *identityClient = nullptr;
    model::SyncCoordinatorInterface *syncCoordinator = nullptr;
    model::SharingServiceInterface *sharingService = nullptr;
    // The access room's client the share sheet works with; the main and document windows get it.
    sharing::SharingService *shareSheetService = nullptr;
    // The coordinator's team service; the main, document and settings windows get it once it exists.
    sharing::OrganizationService *organizationService = nullptr;
    // The calendar account's service; the main, settings and planner windows get it once it exists.
    calendar::GoogleCalendarServiceInterface *calendarService = nullptr;
    lifecycle::DocumentManager *documentManager = nullptr;
    lifecycle::AutosaveManager *autosaveManager = nullptr;
    model::DocumentStore *documentStore = nullptr;
    model::TaskStore *taskStore = nullptr;
    lifecycle::TaskReconciler *taskReconciler = nullptr;
    lifecycle::LocalBackupService *backupService = nullptr;
    editor::webengine::EditorWebViewCache *editorWebViewCache = nullptr;
    // Shares a document between the editors of all windows when there is no collaboration host.
    editor::LocalRoomRelay *localRoomRelay = nullptr;
    editor::ServerRoomResets *serverRoomResets = nullptr;
    // The documents whose access ended in this run; the main and document windows' editors follow it.
    editor::EndedAccess *endedAccess = nullptr;
    // Gives the session token, also to the editors' collaboration rooms; null when there is none.
    account::TokenSource *tokenSource = nullptr;
    // The persistent container's main context, for windows whose scene carries it.
    model::ModelContext *modelContext = nullptr;
    // Opens document windows and single windows; every window gets it.
    WindowOpener *windowOpener = nullptr;
    // The menu commands; every window gets them.
    core::Commands *commands = nullptr;
    // Announces the documents that links of the application's scheme open; every window gets it.
    DeepLinkHandler *deepLinkHandler = nullptr;
};

} // namespace tolvu::app
