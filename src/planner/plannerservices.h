// The long-lived objects a planner host hands its views; null means the feature is absent.
#pragma once

#include <QUrl>
#include <functional>

namespace tolvu::core {
class Settings;
}
namespace tolvu::model {
class AuthManagerInterface;
class DocumentStore;
class SyncCoordinatorInterface;
class TaskStore;
class WindowOpener;
} // namespace tolvu::model
namespace tolvu::lifecycle {
class TaskReconciler;
}
namespace tolvu::theme {
class ThemeManager;
}
namespace tolvu::calendar {
class GoogleCalendarServiceInterface;
}

namespace tolvu::planner {

struct PlannerServices
{
    model::TaskStore *taskStore = nullptr;
    model::DocumentStore *documentStore = nullptr;
    lifecycle::TaskReconciler *taskReconciler = nullptr;
    theme::ThemeManager *themeManager = nullptr;
    model::AuthManagerInterface *authManager = nullptr;
    // Schedule messages go to its registry service when both are present.
    model::SyncCoordinatorInterface *syncCoordinator = nullptr;
    // Absent until a signed-in launch creates it: the grid then shows tasks only and makes no calls.
    calendar::GoogleCalendarServiceInterface *calendarService = nullptr;
    // The user's settings the planner settings live in (null: the process-wide settings).
    core::Settings *settings = nullptr;
    // Opens the detail sheet's source document.
    model::WindowOpener *windowOpener = nullptr;
    // Opens a calendar event's web link; null: the desktop's default handler.
    std::function<void(const QUrl &)> openUrl;
};

} // namespace tolvu::planner
