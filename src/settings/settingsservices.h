// The objects the settings pages edit, handed over by the application; null means absent.
#pragma once

namespace tolvu::core {
class Settings;
}
namespace tolvu::model {
class TaskStore;
class AuthManagerInterface;
class SyncCoordinatorInterface;
} // namespace tolvu::model
namespace tolvu::account {
class AuthManager;
class IdentityClient;
} // namespace tolvu::account
namespace tolvu::lifecycle {
class DocumentManager;
class TaskReconciler;
class LocalBackupService;
} // namespace tolvu::lifecycle
namespace tolvu::theme {
class ThemeManager;
}
namespace tolvu::editor {
class ToolbarConfiguration;
class CustomDictionaryManager;
} // namespace tolvu::editor
namespace tolvu::sharing {
class OrganizationService;
}
namespace tolvu::calendar {
class GoogleCalendarServiceInterface;
}

namespace tolvu::settings {

struct SettingsServices
{
    theme::ThemeManager *themeManager = nullptr;
    editor::ToolbarConfiguration *toolbarConfiguration = nullptr;
    editor::CustomDictionaryManager *customDictionary = nullptr;
    // The user's settings the sidebar, spelling and planner keys live in; null means the process-wide ones.
    core::Settings *settings = nullptr;
    model::TaskStore *taskStore = nullptr;
    model::AuthManagerInterface *authManager = nullptr;
    // The account page's manager and the sign-in sheet's identity client.
    account::AuthManager *accountAuthManager = nullptr;
    account::IdentityClient *identityClient = nullptr;
    model::SyncCoordinatorInterface *syncCoordinator = nullptr;
    lifecycle::DocumentManager *documentManager = nullptr;
    lifecycle::TaskReconciler *taskReconciler = nullptr;
    lifecycle::LocalBackupService *backupService = nullptr;
    calendar::GoogleCalendarServiceInterface *calendarService = nullptr;
    sharing::OrganizationService *organizationService = nullptr;
};

} // namespace tolvu::settings
