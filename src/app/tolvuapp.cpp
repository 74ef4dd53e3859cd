#include "tolvuapp.h"

#include "deeplinks.h"

#include <account/apiclient.h>
#include <account/authmanager.h>
#include <account/credentialstore.h>
#include <account/httpidentityclient.h>
#include <account/onboardingstate.h>
#include <account/tokensource.h>
#include <account/ui/authcontainerview.h>
#include <account/ui/onboardingoverlayview.h>
#include <account/ui/onboardingwindowcontroller.h>
#include <calendar/googlecalendarservice.h>
#include <calendar/webauthentication.h>
#include <core/commands.h>
#include <core/hosts.h>
#include <core/log.h>
#include <editor/customdictionarymanager.h>
#include <editor/localroomrelay.h>
#include <editor/endedaccess.h>
#include <editor/serverroomresets.h>
#include <editor/spellchecker.h>
#include <editor/toolbarconfiguration.h>
#include <editor/webengine/editorpagesource.h>
#include <editor/webengine/editorwebviewcache.h>
#include <lifecycle/autosavemanager.h>
#include <lifecycle/documentmanager.h>
#include <lifecycle/localbackupservice.h>
#include <lifecycle/synccoordinatorsetup.h>
#include <sharing/organizationservice.h>
#include <lifecycle/taskreconciler.h>
#include <model/authmanagerinterface.h>
#include <model/document.h>
#include <model/documentstore.h>
#include <model/modelcontext.h>
#include <model/synccoordinatorinterface.h>
#include <model/taskschedule.h>
#include <model/taskstore.h>
#include <model/tolvutask.h>
#include <theme/thememanager.h>

#include <QElapsedTimer>
#include <QEvent>
#include <QNetworkAccessManager>
#include <QPointer>
#include <QScopeGuard>
#include <QWidget>
#include <QWindow>

namespace tolvu::app {

namespace {

// No identity service is configured in this build; a deployment sets the key through the environment.
const QString kCompiledInPublishableKey;
constexpr qint64 kOnboardingDelayMs = 300;

// Calls back once: with true when its window is first exposed, with false when the window goes first.
// The filter sees the expose before the window paints it, so the callback may only queue work.
class FirstExposeWatcher final : public QObject
{
public:
    FirstExposeWatcher(QWindow *window, std::function<void(bool)> exposed)
        : QObject(window), m_window(window), m_exposed(std::move(exposed))
    {
        window->installEventFilter(this);
    }
    ~FirstExposeWatcher() override
    {
        if (m_exposed)
            m_exposed(false);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_window && event->type() == QEvent::Expose && m_window->isExposed() && m_exposed) {
            std::exchange(m_exposed, {})(true);
            deleteLater();
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QWindow *m_window;
    std::function<void(bool)> m_exposed;
};

} // namespace

QString identityPublishableKey()
{
    const QByteArray fromEnvironment = qgetenv("TOLVU_IDENTITY_PUBLISHABLE_KEY");
    return fromEnvironment.isEmpty() ? kCompiledInPublishableKey : QString::fromUtf8(fromEnvironment);
}

TolvuApp::TolvuApp(QObject *parent) : QObject(parent)
{
    // Creation order matters: the toolbar layout and the pre-warmed editor page are loaded at once.
    m_themeManager = new theme::ThemeManager(nullptr, this);
    m_toolbarConfiguration = new editor::ToolbarConfiguration(nullptr, this);
    m_documentManager = new lifecycle::DocumentManager(this);
    m_documentStore = new model::DocumentStore(this);
    m_taskStore = new model::TaskStore(this);
    m_taskReconciler = new lifecycle::TaskReconciler(m_taskStore, this);
    m_autosaveManager = new lifecycle::AutosaveManager(m_documentManager, m_taskReconciler, this);
    m_backupService = new lifecycle::LocalBackupService(this);
    m_editorWebViewCache = new editor::webengine::EditorWebViewCache(
        editor::webengine::EditorPageSource(), this,
        editor::webengine::EditorWebViewCache::PreWarmStart::OnRequest);
    m_localRoomRelay = new editor::LocalRoomRelay(this);
    m_serverRoomResets = new editor::ServerRoomResets(this);
    m_endedAccess = new editor::EndedAccess(this);
    m_editorWebViewCache->setEndedAccess(m_endedAccess);
    m_commands = new core::Commands(this);
    m_apiClient = new account::APIClient(this);
    m_deepLinkHandler = new DeepLinkHandler([this] { return m_syncCoordinator.get(); }, m_documentStore, this);
    m_onboardingController = new account::ui::OnboardingWindowController(this);
    // Made after the editor pages so that it goes after them. The dictionary file is read when a
    // word is first looked up, not here.
    const QString spellLanguage = editor::resolvedSpellCheckLanguage();
    m_customDictionary = new editor::CustomDictionaryManager(
        editor::CustomDictionaryManager::defaultPath(), editor::CustomDictionaryManager::systemCandidates(spellLanguage),
        this);
    m_spellChecker = new editor::SpellChecker(m_customDictionary, spellLanguage,
                                              {QStringLiteral("/usr/share/hunspell")}, this);
    // Toggle Spell Check works whether or not a document is open.
    editor::followSpellCheckToggle(m_commands);
    m_identityPublishableKey = identityPublishableKey();
    // Who is signed in: made before the first window; the launch task loads it.
    const QString identityHost = core::identityHost();
    m_identityNetwork = new QNetworkAccessManager(this);
    m_credentialStore = new account::KeychainCredentialStore(identityHost, this);
    m_identityClient = new account::HttpIdentityClient(core::hostBaseUrl(identityHost), m_credentialStore,
                                                       m_identityNetwork, this);
    m_accountAuthManager = new account::AuthManager(m_identityClient, this);
    setAuthManager(m_accountAuthManager, m_accountAuthManager);
    m_calendarBrowser = new calendar::DesktopWebAuthentication(nullptr, this);
    // Made before the first window so that every planner has it; it serves whoever signs in.
    m_ownCalendarService = new calendar::GoogleCalendarService(m_apiClient, m_calendarBrowser, this);
    m_calendarService = m_ownCalendarService;
    connect(m_accountAuthManager, &account::AuthManager::currentUserChanged, this, [this] {
        if (m_authManager == m_accountAuthManager)
            followCalendarUser();
    });
    // Onboarding's sign-in form reports to its overlay.
    m_onboardingController->setSignInFormFactory([this](account::ui::OnboardingOverlayView *overlay) -> QWidget * {
        QPointer<account::ui::OnboardingOverlayView> target(overlay);
        account::ui::AuthContainerView::Actions actions;
        actions.onComplete = [target] {
            if (target)
                target->signInCompleted();
        };
        actions.onAwaitingExternalAuth = [target] {
            if (target)
                target->awaitingExternalAuth();
        };
        return new account::ui::AuthContainerView(m_identityClient, m_accountAuthManager,
                                                  account::ui::AuthViewMode::onboarding, std::move(actions));
    });

    // Trash operations and workspace edits change what the lists show: every view reads the stores.
    // Both stores refresh once on the next turn, however many refreshes came before it (the
    // document store lists the trashed rows again on its own turn as well).
    connect(m_documentManager, &lifecycle::DocumentManager::documentManagerDidRefresh, this, [this] {
        if (!m_modelContext)
            return;
        m_documentStoreRefresh.schedule();
        m_taskStoreRefresh.schedule();
    });
    // The parked page still holds what a restored document's content replaced.
    connect(m_documentManager, &lifecycle::DocumentManager::documentContentReplaced, this,
            [this](const QList<QUuid> &documentIds) {
                if (const std::optional<QUuid> parked = m_editorWebViewCache->parkedDocumentId();
                    parked && documentIds.contains(*parked))
                    m_editorWebViewCache->dropParked();
                m_serverRoomResets->contentReplaced(documentIds);
            });
    connect(m_documentManager, &lifecycle::DocumentManager::workspaceDidChange, this, [this] {
        if (m_modelContext)
            m_documentStore->refresh();
    });
    // A sign-in, at launch or later: on the next turn, when the registry has been given the user.
    connect(m_documentStore, &model::DocumentStore::currentUserIdChanged, this, &TolvuApp::cleanupExpiredTrash,
            Qt::QueuedConnection);
}

TolvuApp::~TolvuApp() = default;

void TolvuApp::setAuthManager(model::AuthManagerInterface *authManager, account::TokenSource *tokenSource)
{
    m_authManager = authManager;
    m_tokenSource = tokenSource;
    m_documentManager->setAuthManager(authManager);
}

void TolvuApp::refreshDocumentStore()
{
    // The store has seen the trash's writes: it lists what they changed.
    if (m_modelContext)
        m_documentStore->refreshByChange();
}

void TolvuApp::refreshTaskStore()
{
    // A set-up still to come ends in a refresh.
    if (!m_taskStoreSetUpPending)
        m_taskStore->refresh();
}

void TolvuApp::readTasksAhead()
{
    m_readsTasksAhead = m_modelContext && m_taskStoreSetUpPending;
    if (!m_readsTasksAhead) {
        queueIndexAndBackups();
        return;
    }
    m_waitsForTasksRead = false; // this call goes on with the read
    // The rows are read on a worker when the store can be opened again, also while an editor opens;
    // this thread takes the parts it has read. A store that cannot be is read here.
    if (m_modelContext->readDeferredOnWorker(m_readAhead.rows))
        connect(m_modelContext, &model::ModelContext::deferredPartRead, this, &TolvuApp::tasksReadOnWorker,
                Qt::UniqueConnection);
    if (m_taskReconciler->yieldsToOpeningEditor()) {
        core::Scheduler::current()->schedule(lifecycle::TaskReconciler::openPollMs, false, this,
                                             [this] { readTasksAhead(); });
        return;
    }
    // At least one part a turn, more while the turn is short; a part that cannot be read is left to the
    // task store's own read.
    QElapsedTimer turn;
    turn.start();
    core::Result<bool> more = true;
    do
        more = m_modelContext->loadDeferredPart(m_readAhead.rows);
    while (more && *more && !m_modelContext->waitsForDeferredPart() && turn.elapsed() < m_readAhead.milliseconds);
    if (more && *more) {
        if (m_modelContext->waitsForDeferredPart())
            m_waitsForTasksRead = true;
        else
            QMetaObject::invokeMethod(this, &TolvuApp::readTasksAhead, Qt::QueuedConnection);
        return;
    }
    setUpTaskStoreAhead();
}

void TolvuApp::tasksReadOnWorker()
{
    if (std::exchange(m_waitsForTasksRead, false))
        readTasksAhead();
}

void TolvuApp::setUpTaskStoreAhead()
{
    if (m_readsTasksAhead && m_taskReconciler->yieldsToOpeningEditor()) {
        core::Scheduler::current()->schedule(lifecycle::TaskReconciler::openPollMs, false, this,
                                             [this] { setUpTaskStoreAhead(); });
        return;
    }
    // Each step goes over every task at most once; with a million of them one is a turn's work.
    if (m_readsTasksAhead && setUpTaskStoreStep(m_readAhead.milliseconds)) {
        QMetaObject::invokeMethod(this, &TolvuApp::setUpTaskStoreAhead, Qt::QueuedConnection);
        return;
    }
    m_readsTasksAhead = false;
    queueIndexAndBackups();
}

bool TolvuApp::setUpTaskStoreStep(qint64 budgetMs)
{
    if (!m_taskStoreSetUpPending)
        return false;
    switch (m_taskStoreSetUpStep++) {
    case 0:
        m_taskStore->ensureDefaultStatuses();
        break;
    case 1:
        m_taskStore->migrateLegacyStatuses();
        break;
    case 2:
        m_taskStore->deduplicateStatuses();
        break;
    case 3:
        m_taskStore->deduplicateTasks();
        break;
    case 4:
        if (budgetMs < 0)
            m_taskStore->refresh();
        else if (m_taskStore->refreshPart(budgetMs))
            --m_taskStoreSetUpStep; // this step again on the next turn
        break;
    default:
        // The Tasks filter panel's count per document, ready before the panel is first shown.
        (void)m_taskStore->documentTally();
        m_taskStoreSetUpPending = false;
        m_taskStoreSetUpStep = 0;
        return false;
    }
    return true;
}

void TolvuApp::setUpTaskStore()
{
    while (setUpTaskStoreStep()) {
    }
}

QList<const model::ModelSchema *> TolvuApp::launchDeferredModels()
{
    // The tasks and their schedules are read when first used: the first frame needs none of them.
    return {&model::TolvuTask::staticSchema(), &model::TaskSchedule::staticSchema()};
}

core::Status TolvuApp::makeModelContainer(const QString &storePath,
                                          std::shared_ptr<model::ModelContext::LaunchRead> launchRead)
{
    auto *context = new model::ModelContext(this);
    context->deferLoading(launchDeferredModels());
    context->setLaunchRead(std::move(launchRead));
    // A store older than its search index fills it on a thread of its own: after the first frame (the
    // window's first writes would wait for its steps).
    context->holdSearchIndexFill();
    if (core::Status opened = context->open(storePath); !opened) {
        delete context;
        return opened;
    }
    m_modelContext = context;
    // Nothing backs up before the wiring starts the automatic backups.
    m_backupService->setModelContext(context);
    return {};
}

void TolvuApp::wireServicesOnAppear(QWidget *window)
{
    if (window)
        m_mainWindow = window;
    model::ModelContext *context = m_modelContext;
    m_documentManager->setModelContext(context);
    core::Log::write(QStringLiteral("✅ DocumentManager configured with model context"));
    // Requests made before this go out without a bearer token.
    if (m_tokenSource)
        m_apiClient->setAuthManager(m_tokenSource);
    m_documentStore->setModelContext(context);
    m_documentStore->refresh();
    m_taskStore->setModelContext(context);
    // The task store's set-up reads every task: a window on its way is painted first.
    QWindow *handle = window ? window->windowHandle() : nullptr;
    const bool waitsForFirstFrame = handle && !handle->isExposed();
    m_taskStoreSetUpPending = true;
    m_taskStoreSetUpStep = 0;
    if (!waitsForFirstFrame)
        setUpTaskStore();

    makeSyncCoordinator();
    model::SyncCoordinatorInterface *coordinator = m_syncCoordinator.get();
    if (m_syncSetup)
        m_syncSetup->configure(m_documentManager, context, m_documentStore, m_taskStore);
    m_taskStore->setSyncCoordinator(coordinator);
    m_taskReconciler->setSyncCoordinator(coordinator);
    m_taskReconciler->setModelContext(context);
    // Queued below: the sidebar's counts wait for it rather than read every document beside it.
    m_taskReconciler->expectIndexPass();
    m_documentManager->setSyncCoordinator(coordinator);
    m_backupService->setSyncCoordinator(coordinator);
    m_backupService->setTaskReconciler(m_taskReconciler);
    m_documentManager->setSharingService(coordinator ? coordinator->sharingService() : nullptr);
    if (const std::optional<QString> userId = currentUserId())
        scopeStoresAndConnect(*userId);

    cleanupExpiredTrash();

    // Setting up the web engine for the pre-warmed editor, reading every document and writing a backup
    // would keep the window from its first frame; they wait for it, and for the launch task, whose store refreshes go first as they did before.
    m_afterFirstFrame.stop();
    m_waitsForFirstFrame = waitsForFirstFrame;
    m_waitsForLaunchTask = m_waitsForFirstFrame;
    if (context && !m_waitsForFirstFrame)
        context->startSearchIndexFill();
    if (m_waitsForFirstFrame) {
        new FirstExposeWatcher(handle, [app = QPointer<TolvuApp>(this)](bool shown) {
            if (!app)
                return;
            // After the event that paints the frame.
            // The editor's page (which sets up the web engine) follows the frame, before the tasks are
            // read: a document opened while they are read, indexed and backed up waits for none of it.
            // Each a moment after the one before (the first after the frame's paint), in a turn of its
            // own: the window answers what came while the frame was painted or the engine started,
            // rather than after all of them.
            QMetaObject::invokeMethod(app, [app] {
                core::Scheduler::current()->schedule(launchStepGapMs, false, app, [app] {
                    app->m_editorWebViewCache->startPreWarm();
                    core::Scheduler::current()->schedule(launchStepGapMs, false, app, [app] {
                        if (model::ModelContext *context = app->m_modelContext)
                            context->startSearchIndexFill();
                        app->readTasksAhead();
                    });
                });
            }, Qt::QueuedConnection);
            app->m_readsTasksAhead = true;
            app->m_waitsForFirstFrame = false;
            app->m_waitsForLaunchTask = app->m_waitsForLaunchTask && shown;
            app->queueIndexAndBackups();
        });
    }
    queueIndexAndBackups();
}

void TolvuApp::makeSyncCoordinator()
{
    if (m_syncCoordinator || !m_syncCoordinatorFactory)
        return;
    const SyncCoordinatorParts parts = m_syncCoordinatorFactory(m_authManager);
    m_syncCoordinator.reset(parts.coordinator);
    m_syncSetup = parts.coordinator ? parts.setup : nullptr;
    m_sharingService = parts.coordinator ? parts.sharingService : nullptr;
    m_organizationService = parts.coordinator ? parts.organizationService : nullptr;
    if (!m_syncCoordinator)
        return;
    // A page parked for one person is never shown to the next.
    if (model::SyncCoordinatorSignals *announcer = m_syncCoordinator->coordinatorSignals()) {
        connect(announcer, &model::SyncCoordinatorSignals::userDidChange, m_editorWebViewCache,
                &editor::webengine::EditorWebViewCache::userDidChange);
        // Every page of a document the user may no longer see leaves its room before the rows go.
        connect(announcer, &model::SyncCoordinatorSignals::accessEnded, m_endedAccess,
                [ended = m_endedAccess](const QList<QUuid> &documentIds) { ended->end(documentIds); });
    }
    emit syncCoordinatorChanged();
}

void TolvuApp::queueIndexAndBackups()
{
    if (m_waitsForFirstFrame || m_waitsForLaunchTask || m_readsTasksAhead)
        return;
    m_afterFirstFrame.start(0, [this] {
        setUpTaskStore();
        m_editorWebViewCache->startPreWarm();
        // The pass goes a slice at a time so the window keeps painting and taking keys; the
        // backups wait for it.
        m_taskReconciler->startIndexingAllDocuments([app = QPointer<TolvuApp>(this)] {
            if (app)
                app->m_backupService->startAutomaticBackups();
        });
    });
}

void TolvuApp::bootstrapAuth()
{
    // An installed manager (a test's) is already settled.
    if (m_authManager != m_accountAuthManager) {
        finishLaunch();
        return;
    }
    m_accountAuthManager->configure(m_identityPublishableKey, this, [this] { finishLaunch(); });
}

void TolvuApp::finishLaunch()
{
    const auto launched = qScopeGuard([this] {
        if (std::exchange(m_waitsForLaunchTask, false))
            queueIndexAndBackups();
        emit launchTaskFinished();
    });
    const std::optional<QString> userId = currentUserId();
    m_launched = true;
    followCalendarUser();
    if (!userId) {
        core::Log::write(QStringLiteral(
            "🖥️ [macOS App] No user after identity client loaded, marking auth resolved for offline mode"));
        m_documentStore->setIsAuthResolved(true);
        m_documentStore->refresh();
        m_taskStore->setIsAuthResolved(true);
        refreshTaskStore();
    } else {
        core::Log::write(QStringLiteral(
            "🖥️ [macOS App] User authenticated after identity client loaded, scoping documents and tasks and "
            "connecting registry"));
        scopeStoresAndConnect(*userId);
    }

    if (account::isOnboardingCompleted())
        return;
    if (userId) {
        account::markOnboardingCompleted();
        return;
    }
    // Without an identity service the sign-in form could not work: no onboarding.
    if (core::identityHost().isEmpty())
        return;
    core::Scheduler::current()->schedule(kOnboardingDelayMs, false, this, [this] {
        m_onboardingController->show(m_mainWindow, [this] { scopeStoresToCurrentUser(); });
    });
}

void TolvuApp::scopeStoresToCurrentUser()
{
    if (const std::optional<QString> userId = currentUserId())
        scopeStoresAndConnect(*userId);
    followCalendarUser();
}

void TolvuApp::followCalendarUser()
{
    if (!m_launched)
        return;
    const std::optional<QString> userId = currentUserId();
    if (userId == m_calendarUserId)
        return;
    const bool someoneWasSignedIn = m_calendarUserId.has_value();
    m_calendarUserId = userId;
    if (m_ownCalendarService && someoneWasSignedIn)
        m_ownCalendarService->signedOut();
    if (userId && m_ownCalendarService)
        m_ownCalendarService->signedIn();
}

bool TolvuApp::takeCalendarCallback(const QString &url)
{
    return m_calendarBrowser->takeCallback(url);
}

void TolvuApp::scopeStoresAndConnect(const QString &userId)
{
    m_documentStore->setCurrentUserId(userId);
    m_documentStore->setIsAuthResolved(true);
    m_documentStore->refresh();
    m_taskStore->setCurrentUserId(userId);
    m_taskStore->setIsAuthResolved(true);
    refreshTaskStore();
    if (m_syncCoordinator)
        m_syncCoordinator->connect();
}

void TolvuApp::cleanupExpiredTrash()
{
    if (!m_modelContext)
        return;
    // Deleted before the registry knows whose they are, they would come back with the next full state.
    const model::DocumentStore *store = m_documentStore;
    const bool signedIn = store->isAuthResolved() && store->currentUserId().has_value();
    m_documentManager->cleanupExpiredTrash([store, signedIn](const model::Document *document) {
        return !document->ownerId() || (signedIn && store->isVisibleToCurrentUser(document));
    });
}

void TolvuApp::setCalendarService(calendar::GoogleCalendarServiceInterface *service)
{
    if (service == m_calendarService)
        return;
    m_calendarService = service;
    emit calendarServiceChanged();
}

std::optional<QString> TolvuApp::currentUserId() const
{
    return m_authManager ? m_authManager->currentUserId() : std::nullopt;
}

Services TolvuApp::services(WindowKind kind, WindowOpener *opener)
{
    const bool main = kind == WindowKind::Main;
    const bool document = kind == WindowKind::Document;
    const bool community = kind == WindowKind::Community;
    const bool settings = kind == WindowKind::Settings;
    const bool taskViews = kind == WindowKind::Tasks || kind == WindowKind::Planner;
    model::SyncCoordinatorInterface *coordinator = m_syncCoordinator.get();

    Services services;
    services.themeManager = m_themeManager;
    services.toolbarConfiguration = m_toolbarConfiguration;
    services.spellChecker = main || document ? m_spellChecker : nullptr;
    services.customDictionary = main || document || settings ? m_customDictionary : nullptr;
    services.authManager = m_authManager;
    const bool ownAuth = m_authManager == m_accountAuthManager;
    services.accountAuthManager = ownAuth ? m_accountAuthManager : nullptr;
    services.identityClient = ownAuth ? m_identityClient : nullptr;
    services.syncCoordinator = community ? nullptr : coordinator;
    services.sharingService = (main || document) && coordinator ? coordinator->sharingService() : nullptr;
    services.shareSheetService = main || document ? m_sharingService : nullptr;
    services.organizationService = main || document || settings ? m_organizationService : nullptr;
    services.calendarService = main || settings || kind == WindowKind::Planner ? m_calendarService : nullptr;
    services.documentManager = community ? nullptr : m_documentManager;
    services.autosaveManager = main || document ? m_autosaveManager : nullptr;
    services.documentStore = main || document || taskViews ? m_documentStore : nullptr;
    services.taskStore = community ? nullptr : m_taskStore;
    services.taskReconciler = community ? nullptr : m_taskReconciler;
    services.backupService = main || document || settings ? m_backupService : nullptr;
    services.editorWebViewCache = main ? m_editorWebViewCache : nullptr;
    services.localRoomRelay = main || document ? m_localRoomRelay : nullptr;
    services.serverRoomResets = main || document ? m_serverRoomResets : nullptr;
    services.endedAccess = main || document ? m_endedAccess : nullptr;
    services.tokenSource = main || document ? m_tokenSource : nullptr;
    services.modelContext = main || document || taskViews ? m_modelContext : nullptr;
    services.windowOpener = opener;
    services.commands = m_commands;
    services.deepLinkHandler = m_deepLinkHandler;
    return services;
}

} // namespace tolvu::app
