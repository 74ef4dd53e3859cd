// The application object: creates every long-lived object once and wires them when a main window appears.
#pragma once

#include "services.h"

#include <account/tokensource.h>
#include <core/onceperturn.h>
#include <core/result.h>
#include <core/scheduler.h>
#include <lifecycle/synccoordinatorsetup.h>
#include <model/modelcontext.h>
#include <model/synccoordinatorinterface.h>

#include <QObject>
#include <QPointer>
#include <QString>
#include <concepts>
#include <functional>
#include <memory>
#include <optional>

class QNetworkAccessManager;
class QWidget;

namespace tolvu::account {
class APIClient;
class AuthManager;
class CredentialStore;
class IdentityClient;
} // namespace tolvu::account
namespace tolvu::sharing {
class OrganizationService;
class SharingService;
} // namespace tolvu::sharing
namespace tolvu::calendar {
class DesktopWebAuthentication;
class GoogleCalendarService;
} // namespace tolvu::calendar
namespace tolvu::account::ui {
class OnboardingWindowController;
}

namespace tolvu::app {

// The identity service's publishable key: TOLVU_IDENTITY_PUBLISHABLE_KEY, else the compiled-in one.
QString identityPublishableKey();

class TolvuApp final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TolvuApp)

public:
    // What the coordinator factory makes: the coordinator, which the application object owns from then
    // on, the setup it takes the stores through, and the concrete services the windows hand to the
    // share sheet and the team pages (none: those views are absent).
    struct SyncCoordinatorParts
    {
        SyncCoordinatorParts() = default;
        template <typename Coordinator>
            requires std::derived_from<Coordinator, model::SyncCoordinatorInterface>
                     && std::derived_from<Coordinator, lifecycle::SyncCoordinatorSetup>
        SyncCoordinatorParts(Coordinator *made) : coordinator(made), setup(made)
        {
        }

        model::SyncCoordinatorInterface *coordinator = nullptr;
        lifecycle::SyncCoordinatorSetup *setup = nullptr;
        sharing::SharingService *sharingService = nullptr;
        sharing::OrganizationService *organizationService = nullptr;
    };
    // Makes the coordinator the first time the wiring runs; the synchronisation module installs it.
    using SyncCoordinatorFactory = std::function<SyncCoordinatorParts(model::AuthManagerInterface *authManager)>;

    explicit TolvuApp(QObject *parent = nullptr);
    ~TolvuApp() override;

    // Opens the persistent store at the path and gives it to the backup service; the error text
    // follows "Could not create ModelContainer: ".
    // A launch read of the store started beforehand (ModelContext::startLaunchRead with
    // launchDeferredModels()) stands for the rows it read.
    core::Status makeModelContainer(const QString &storePath,
                                    std::shared_ptr<model::ModelContext::LaunchRead> launchRead = {});
    // Between the steps that follow the first frame: the editor's page, then the search index's fill
    // and the tasks' read.
    static constexpr qint64 launchStepGapMs = 16;
    // The models whose rows the store's opening leaves for after the first frame.
    static QList<const model::ModelSchema *> launchDeferredModels();
    // How the tasks are read after the first frame: parts of `rows`, as many a turn as fit in
    // `milliseconds` (one at least).
    struct ReadAhead
    {
        qsizetype rows = 250;
        qint64 milliseconds = 8;
    };
    void setReadAhead(ReadAhead readAhead) { m_readAhead = readAhead; }

    // Run whenever a main window's content comes on screen. The task store's set-up waits for the first
    // frame of a window that is not exposed yet; the index pass and the automatic backups follow on a
    // later turn: after that frame and the launch task, when such a window is given; else on the next turn.
    void wireServicesOnAppear(QWidget *window = nullptr);
    // Makes the coordinator through the factory unless there is one; the wiring configures it. The
    // first main window calls it before it takes its services, so that they hold the coordinator.
    void makeSyncCoordinator();
    // The launch task; runs after the wiring has returned. With the application's own authentication
    // manager it first awaits loading the identity client, so it ends on a later turn.
    void bootstrapAuth();
    // The completion action onboarding calls once the user has signed in.
    void scopeStoresToCurrentUser();

    // The objects one window receives; those it does not get are null. The opener is handed on as it is.
    Services services(WindowKind kind, WindowOpener *opener = nullptr);

    // Replaces the application's own authentication manager (tests install fakes here), with the source
    // of the REST client's bearer token (none: requests go without one). Both must outlive this object;
    // the document manager gets the manager at once.
    void setAuthManager(model::AuthManagerInterface *authManager, account::TokenSource *tokenSource = nullptr);
    // For a manager that is its own token source.
    template <typename Manager>
        requires std::derived_from<Manager, model::AuthManagerInterface>
                 && std::derived_from<Manager, account::TokenSource>
    void setAuthManager(Manager *authManager)
    {
        setAuthManager(authManager, authManager);
    }
    account::TokenSource *tokenSource() const { return m_tokenSource; }
    // The application's own authentication manager and its identity client, made at start-up.
    account::AuthManager *accountAuthManager() const { return m_accountAuthManager; }
    account::IdentityClient *identityClient() const { return m_identityClient; }
    void setSyncCoordinatorFactory(SyncCoordinatorFactory factory) { m_syncCoordinatorFactory = std::move(factory); }
    // The calendar module installs its service here; until then there is none and the planner shows
    // tasks only. The service must outlive this object.
    void setCalendarService(calendar::GoogleCalendarServiceInterface *service);
    calendar::GoogleCalendarServiceInterface *calendarService() const { return m_calendarService; }
    // True when the URL is the calendar connection's browser callback; it goes to the waiting
    // connection (or is dropped) and is never handled as a link.
    bool takeCalendarCallback(const QString &url);

    const QString &publishableKey() const { return m_identityPublishableKey; }

    theme::ThemeManager *themeManager() const { return m_themeManager; }
    editor::ToolbarConfiguration *toolbarConfiguration() const { return m_toolbarConfiguration; }
    editor::CustomDictionaryManager *customDictionary() const { return m_customDictionary; }
    editor::SpellChecker *spellChecker() const { return m_spellChecker; }
    editor::webengine::EditorWebViewCache *editorWebViewCache() const { return m_editorWebViewCache; }
    editor::LocalRoomRelay *localRoomRelay() const { return m_localRoomRelay; }
    model::AuthManagerInterface *authManager() const { return m_authManager; }
    // The backend's REST client; its network access also carries the sharing and team requests.
    account::APIClient *apiClient() const { return m_apiClient; }
    model::SyncCoordinatorInterface *syncCoordinator() const { return m_syncCoordinator.get(); }
    lifecycle::DocumentManager *documentManager() const { return m_documentManager; }
    lifecycle::AutosaveManager *autosaveManager() const { return m_autosaveManager; }
    model::DocumentStore *documentStore() const { return m_documentStore; }
    model::TaskStore *taskStore() const { return m_taskStore; }
    lifecycle::TaskReconciler *taskReconciler() const { return m_taskReconciler; }
    lifecycle::LocalBackupService *backupService() const { return m_backupService; }
    model::ModelContext *modelContext() const { return m_modelContext; }
    core::Commands *commands() const { return m_commands; }
    DeepLinkHandler *deepLinkHandler() const { return m_deepLinkHandler; }
    account::ui::OnboardingWindowController *onboardingController() const { return m_onboardingController; }

signals:
    // The coordinator came into being: windows built before rebuild their services.
    void syncCoordinatorChanged();
    // The calendar service was installed or taken away.
    void calendarServiceChanged();
    // The launch task has finished (the stores are scoped or resolved offline).
    void launchTaskFinished();

private:
    // Scopes both stores to the user and connects the coordinator, if there is one.
    void scopeStoresAndConnect(const QString &userId);
    // The 30-day trash clean-up of the documents whose deletion can reach their owner's registry now:
    // ownerless ones at any time, the others once the person who sees them is signed in.
    void cleanupExpiredTrash();
    // The wiring's work that can wait for the first frame: the index pass, then automatic backups.
    void queueIndexAndBackups();
    core::Timer m_afterFirstFrame{this};
    bool m_waitsForFirstFrame = false;
    bool m_waitsForLaunchTask = false;
    std::optional<QString> currentUserId() const;
    // The launch task's steps after the identity client has loaded.
    void finishLaunch();

    theme::ThemeManager *m_themeManager = nullptr;
    editor::ToolbarConfiguration *m_toolbarConfiguration = nullptr;
    editor::CustomDictionaryManager *m_customDictionary = nullptr;
    editor::SpellChecker *m_spellChecker = nullptr;
    model::AuthManagerInterface *m_authManager = nullptr;
    account::APIClient *m_apiClient = nullptr;
    QNetworkAccessManager *m_identityNetwork = nullptr;
    account::CredentialStore *m_credentialStore = nullptr;
    account::IdentityClient *m_identityClient = nullptr;
    account::AuthManager *m_accountAuthManager = nullptr;
    account::TokenSource *m_tokenSource = nullptr;
    std::unique_ptr<model::SyncCoordinatorInterface> m_syncCoordinator;
    lifecycle::SyncCoordinatorSetup *m_syncSetup = nullptr;
    sharing::SharingService *m_sharingService = nullptr;
    sharing::OrganizationService *m_organizationService = nullptr;
    lifecycle::DocumentManager *m_documentManager = nullptr;
    lifecycle::AutosaveManager *m_autosaveManager = nullptr;
    model::DocumentStore *m_documentStore = nullptr;
    model::TaskStore *m_taskStore = nullptr;
    lifecycle::TaskReconciler *m_taskReconciler = nullptr;
    lifecycle::LocalBackupService *m_backupService = nullptr;
    editor::webengine::EditorWebViewCache *m_editorWebViewCache = nullptr;
    editor::LocalRoomRelay *m_localRoomRelay = nullptr;
    editor::ServerRoomResets *m_serverRoomResets = nullptr;
    editor::EndedAccess *m_endedAccess = nullptr;
    core::Commands *m_commands = nullptr;
    DeepLinkHandler *m_deepLinkHandler = nullptr;
    account::ui::OnboardingWindowController *m_onboardingController = nullptr;
    // The main window the wiring last ran for: onboarding opens on its screen.
    QPointer<QWidget> m_mainWindow;
    // The task store refreshes on the next turn of the event loop; not before its set-up, which refreshes.
    void refreshTaskStore();
    // The task store's start-up maintenance (default statuses, legacy statuses, duplicates), first
    // refresh and count of tasks per document, once per wiring: at once, or after the event that paints
    // the first frame of the window given.
    void setUpTaskStore();
    // One step of that set-up; false once none is left. With a budget, the first refresh is a step
    // for each part of it (TaskStore::refreshPart); without (negative), it is one step.
    bool setUpTaskStoreStep(qint64 budgetMs = -1);
    bool m_taskStoreSetUpPending = false;
    int m_taskStoreSetUpStep = 0;
    // After the first frame: the tasks are read a part per turn of the event loop, so the window answers
    // meanwhile, then the task store is set up a step per turn.
    void readTasksAhead();
    void setUpTaskStoreAhead();
    bool m_readsTasksAhead = false;
    // The read waits for the worker's next part, whose arrival calls readTasksAhead().
    void tasksReadOnWorker();
    bool m_waitsForTasksRead = false;
    ReadAhead m_readAhead;
    core::OncePerTurn m_taskStoreRefresh{this, [this] { refreshTaskStore(); }};
    void refreshDocumentStore();
    core::OncePerTurn m_documentStoreRefresh{this, [this] { refreshDocumentStore(); }};
    QString m_identityPublishableKey;
    model::ModelContext *m_modelContext = nullptr;

    // The calendar service follows whoever is signed in: made at the first sign-in after launch, told
    // of every sign-in and sign-out after.
    void followCalendarUser();
    bool m_launched = false;
    std::optional<QString> m_calendarUserId;
    calendar::DesktopWebAuthentication *m_calendarBrowser = nullptr;
    calendar::GoogleCalendarService *m_ownCalendarService = nullptr;

    SyncCoordinatorFactory m_syncCoordinatorFactory;
    calendar::GoogleCalendarServiceInterface *m_calendarService = nullptr;
};

} // namespace tolvu::app
