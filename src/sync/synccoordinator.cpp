/*
 * Drives the registry connection from two inputs: a repeating sign-in check and the application's
 * active state. A sign-in scopes both stores, announces the person and asks for a token, and the
 * token's arrival opens the connection. Each applied full state calls back to claim unowned rows
 * and to refresh teams and invitations; a later team list with a new team asks for another full
 * state. Token answers and retries check their person again, because the user may have changed
 * while they waited. Until configure has run, no store is scoped and no claim follows a full
 * state.
 */
#include "synccoordinator.h"

#include "claimunowneddata.h"

#include <account/tokensource.h>
#include <core/clock.h>
#include <core/log.h>
#include <core/uuid.h>
#include <model/document.h>
#include <model/documentstore.h>
#include <model/modelcontext.h>
#include <model/organization.h>
#include <model/statusdefinition.h>
#include <model/taskschedule.h>
#include <model/taskstore.h>
#include <model/tolvutask.h>
#include <model/workspace.h>
#include <sharing/organizationservice.h>
#include <sharing/sharingservice.h>

#include <QGuiApplication>
#include <algorithm>
#include <cmath>

namespace tolvu::sync {

namespace {

void coordinatorLog(const QString &line)
{
    core::Log::write(line);
}

// Works for either store. An empty user id is the signed-out scope and still marks sign-in as
// resolved, since knowing that nobody is signed in is an answer too. The refresh comes last so
// that it runs with both values already set.
template <typename Store> void scopeStore(Store *store, const std::optional<QString> &userId)
{
    if (!store)
        return;
    store->setCurrentUserId(userId);
    store->setIsAuthResolved(true);
    store->refresh();
}

} // namespace

// The registry, both services and the signals object are created with this object as parent, so
// they live as long as it does. Connection status and last sync date feed the same signal because
// registrySyncStatus reports both in one value.
SyncCoordinator::SyncCoordinator(model::AuthManagerInterface *authManager, account::TokenSource *tokenSource,
                                 QObject *parent)
    : QObject(parent), m_authManager(authManager), m_tokenSource(tokenSource),
      m_signals(new model::SyncCoordinatorSignals(this))
{
    m_registry = new NativeRegistryService(m_tokenSource, this);
    m_sharing = new sharing::SharingService(authManager, m_tokenSource, this);
    m_organizationService = new sharing::OrganizationService(authManager, m_tokenSource, this);
    QObject::connect(m_registry, &NativeRegistryService::connectionStatusChanged, m_signals,
                     &model::SyncCoordinatorSignals::syncStatusChanged);
    QObject::connect(m_registry, &NativeRegistryService::lastSyncDateChanged, m_signals,
                     &model::SyncCoordinatorSignals::syncStatusChanged);
    QObject::connect(m_registry, &NativeRegistryService::changeRefused, m_signals,
                     &model::SyncCoordinatorSignals::changeRefused);
    QObject::connect(m_registry, &NativeRegistryService::accessEnded, m_signals,
                     &model::SyncCoordinatorSignals::accessEnded);
    // However the user left a team, what it held and the user no longer sees leaves the store.
    QObject::connect(m_organizationService, &sharing::OrganizationService::teamLeft, m_registry,
                     &NativeRegistryService::teamAccessEnded);
    // Learnt from the registry: the team goes at once, and the list is asked again to confirm the rest.
    QObject::connect(m_registry, &NativeRegistryService::teamMembershipEnded, this, [this](const QUuid &teamId) {
        m_organizationService->forgetTeam(teamId);
        m_organizationService->fetchOrganizations();
    });
    // Joining a team: what the team holds comes as in a full state, so its documents show at once.
    QObject::connect(m_sharing, &sharing::SharingService::teamJoined, this, [this](const QUuid &teamId) {
        // With {A} known and B joined here, the set becomes {A, B}, so the list fetched next shows
        // nothing new and followTeamList does not ask for a second full state. With no list known
        // yet there is nothing to add to: the next list becomes the starting point.
        if (m_teamsSinceFullState)
            m_teamsSinceFullState->insert(teamId); // asked for here; the list need not ask again
        m_organizationService->fetchOrganizations();
        fetchWhatTeamsHold();
    });
    QObject::connect(m_organizationService, &sharing::OrganizationService::organizationsFetched, this,
                     &SyncCoordinator::followTeamList);
    // The manager may be null or have no signals object; then only the registry's own signals
    // report a status change.
    if (model::AuthManagerSignals *announcer = authManager ? authManager->authSignals() : nullptr)
        QObject::connect(announcer, &model::AuthManagerSignals::authStateChanged, m_signals,
                         &model::SyncCoordinatorSignals::syncStatusChanged);

    m_authCheck.startRepeating(authCheckIntervalMs, [this] { handleAuthChange(); });
    // The application's activity where there is a window system; a process with a QCoreApplication (the crash
    // driver, tests) has none to follow.
    if (auto *guiApplication = qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        // Read before following changes, so the first change is compared with the real state and
        // not with the member's inactive default.
        m_applicationState = QGuiApplication::applicationState();
        QObject::connect(guiApplication, &QGuiApplication::applicationStateChanged, this,
                         &SyncCoordinator::applicationStateDidChange);
    }
}

SyncCoordinator::~SyncCoordinator() = default;

// Stores and context are kept as guarded pointers, so one destroyed later reads as null and the
// checks at each use skip it.
void SyncCoordinator::configure(lifecycle::DocumentManager *documentManager, model::ModelContext *context,
                                model::DocumentStore *documentStore, model::TaskStore *taskStore)
{
    if (m_sharing) {
        m_sharing->setDocumentManager(documentManager);
        m_sharing->setDocumentStore(documentStore);
    }
    m_documentStore = documentStore;
    m_taskStore = taskStore;
    m_modelContext = context;
    m_organizationService->setModelContext(context);
    m_organizationService->setDocumentStore(documentStore);
    // Comes after the context and the document store have been handed over, because the local
    // teams are loaded from what was configured.
    m_organizationService->loadLocalOrganizations();
    if (m_registry) {
        m_registry->setModelContext(context);
        m_registry->setDocumentStore(documentStore);
        m_registry->setTaskStore(taskStore);
        m_registry->setDocumentManager(documentManager);
        // The callback holds a guarded pointer, so a full state reported after the coordinator is
        // gone does nothing.
        m_registry->onFullStateSynced = [coordinator = QPointer<SyncCoordinator>(this)] {
            if (coordinator)
                coordinator->claimUnownedData();
        };
    }
}

// May be called by the shell, by the sign-in check or after a long absence. Only the user id is
// required to go on; the authenticated state is just logged here and is checked when the token
// answer arrives.
void SyncCoordinator::connect()
{
    const bool authenticated = m_authManager->authState() == model::AuthState::authenticated;
    const std::optional<QString> userId = m_authManager->currentUserId();
    coordinatorLog(QStringLiteral("🔄 [SyncCoordinator] connect() called"));
    coordinatorLog(u"🔄 [SyncCoordinator] isAuthenticated=" + QLatin1String(authenticated ? "true" : "false") +
                   u", currentUser=" + userId.value_or(QStringLiteral("nil")));
    if (!userId)
        return;
    coordinatorLog(u"🔄 [SyncCoordinator] Connecting native registry for user: " + *userId);
    // A store already scoped to this person is left alone, which spares a second refresh when
    // handleAuthChange has scoped it just before calling here.
    if (m_documentStore && m_documentStore->currentUserId() != userId)
        scopeStore(m_documentStore.data(), userId);
    if (m_taskStore && m_taskStore->currentUserId() != userId)
        scopeStore(m_taskStore.data(), userId);
    announceUser(userId);
    // Must precede the token request: the answer is dropped unless the registry's user is the one
    // it was requested for.
    if (m_registry)
        m_registry->setUserId(userId);
    // A retry left over from an earlier failure would otherwise send a second request beside this
    // one.
    m_tokenRetry.stop();
    requestToken(*userId);
}

void SyncCoordinator::requestToken(const QString &userId)
{
    if (!m_tokenSource) {
        coordinatorLog(QStringLiteral("❌ [SyncCoordinator] Failed to get auth token: no token source"));
        return;
    }
    // Set before asking, so that an answer delivered from inside getToken still clears it. Left
    // set, it would make connectionUnderWay report a connection that nobody is opening.
    m_tokenPendingFor = userId;
    m_tokenSource->getToken(this, [this, userId](const account::TokenResult &result) {
        // An answer for an earlier person must not clear the mark of a newer request.
        if (m_tokenPendingFor == userId)
            m_tokenPendingFor.reset();
        // Only for the person the request was made for, while still signed in.
        const bool stillSignedIn = m_authManager->authState() == model::AuthState::authenticated &&
                                   m_authManager->currentUserId() == userId;
        if (const auto *error = std::get_if<account::AuthError>(&result)) {
            coordinatorLog(u"❌ [SyncCoordinator] Failed to get auth token: " + error->description());
            // A failure for someone who has signed out or been replaced is logged and ends there,
            // with no retry.
            if (stillSignedIn)
                tokenRequestFailed(userId);
            return;
        }
        if (!stillSignedIn || !m_registry || m_registry->userId() != userId)
            return;
        // The next failure starts again from the shortest delay.
        m_tokenFailures = 0;
        // The token has to be in place before the registry is asked to connect.
        m_registry->setAuthToken(std::get<QString>(result));
        coordinatorLog(QStringLiteral("📝 [NativeRegistry] Token received, connecting..."));
        m_registry->connect();
    });
}

bool SyncCoordinator::connectionUnderWay(const std::optional<QString> &userId) const
{
    // A connection that belongs to another person does not count as under way.
    if (!userId || !m_registry || m_registry->userId() != userId)
        return false;
    const auto kind = m_registry->connectionStatus().kind();
    return m_tokenPendingFor == userId || kind == NativeRegistryConnectionStatus::Kind::connecting
        || kind == NativeRegistryConnectionStatus::Kind::connected;
}

// The delay doubles with each failure in a row: the base delay for the first, twice that for the
// second, four times for the third. Once the count exceeds maxReconnectAttempts, each further
// retry waits giveUpRetryMs, so the attempts slow down but do not end while the person stays
// signed in.
void SyncCoordinator::tokenRequestFailed(const QString &userId)
{
    // Counted as a failed attempt of the registry: the same back-off, then its give-up retry.
    ++m_tokenFailures;
    const qint64 delayMs =
        m_tokenFailures <= NativeRegistryService::maxReconnectAttempts
            ? qint64(NativeRegistryService::baseReconnectDelay * std::pow(2.0, m_tokenFailures - 1) * 1000)
            : NativeRegistryService::giveUpRetryMs;
    coordinatorLog(u"⏳ [SyncCoordinator] Retrying the token request in " +
                   QString::number(double(delayMs) / 1000, 'f', 1) + u"s");
    // The person is compared again when the timer fires: sign-in is only polled, so a sign-out may
    // not yet have reached handleAuthChange, which stops this timer.
    m_tokenRetry.start(delayMs, [this, userId] {
        if (m_authManager->authState() == model::AuthState::authenticated &&
            m_authManager->currentUserId() == userId && m_registry && m_registry->userId() == userId)
            requestToken(userId);
    });
}

void SyncCoordinator::scopeStoresTo(const std::optional<QString> &userId)
{
    scopeStore(m_documentStore.data(), userId);
    scopeStore(m_taskStore.data(), userId);
}

// The outer optional tells whether anyone was announced yet, the inner one whether that was a
// person or nobody. So the first announcement of nobody is still sent, and a repeated one is not.
void SyncCoordinator::announceUser(const std::optional<QString> &userId)
{
    if (m_announcedUser && *m_announcedUser == userId)
        return;
    // Stored before the signal, so a listener that leads back here with the same user causes no
    // second announcement.
    m_announcedUser = userId;
    emit m_signals->userDidChange(userId);
}

// Compares the current state with the one kept from the last tick, so each transition is handled
// once. A change from A to B between two ticks runs both blocks: the listeners hear nobody, then
// B, and the stores are emptied of A's scope before they take B's.
void SyncCoordinator::handleAuthChange()
{
    const bool authenticated = m_authManager->authState() == model::AuthState::authenticated;
    // Taken as empty unless authenticated, so an id the manager still reports after sign-out is
    // not treated as a person.
    const std::optional<QString> userId = authenticated ? m_authManager->currentUserId() : std::nullopt;
    const bool userSwitched = authenticated && m_lastKnownAuthState && userId != m_lastKnownUserId;

    if (m_lastKnownAuthState && (!authenticated || userSwitched)) {
        coordinatorLog(
            QStringLiteral("🔐 [SyncCoordinator] User logged out - disconnecting and clearing user scope"));
        // A waiting retry and the failure count belong to the previous person; the next one starts
        // with a fresh back-off.
        m_tokenRetry.stop();
        m_tokenFailures = 0;
        if (m_registry)
            m_registry->disconnect();
        // The access room was joined with the previous person's token.
        if (m_sharing && m_sharing->currentResourceId())
            m_sharing->disconnect();
        if (m_sharing)
            m_sharing->clearPendingInvitations();
        scopeStoresTo(std::nullopt);
        announceUser(std::nullopt);
    }
    if (authenticated && (!m_lastKnownAuthState || userSwitched)) {
        coordinatorLog(u"🔐 [SyncCoordinator] User logged in (" + userId.value_or(QStringLiteral("?")) +
                       u") - scoping documents and connecting");
        scopeStoresTo(userId);
        announceUser(userId);
        // The shell connects as soon as it knows the person: a connection it opened is not asked for
        // again (while connected that would fetch the full state a second time).
        if (connectionUnderWay(userId))
            coordinatorLog(u"🔄 [SyncCoordinator] Already connecting or connected for user: " + *userId);
        else
            connect();
    }
    // Updated only after both blocks, which decide by the old values.
    m_lastKnownAuthState = authenticated;
    m_lastKnownUserId = userId;
}

void SyncCoordinator::handleAppBackground()
{
    m_backgroundEnteredAt = core::Clock::currentTime();
    coordinatorLog(QStringLiteral("🔄 [SyncCoordinator] App entered background"));
}

// An absence of exactly 5000 ms still counts as a quick switch; 5001 ms reconnects, though the log
// shows 5s for both because the division drops the rest.
void SyncCoordinator::handleForeground()
{
    if (m_authManager->authState() != model::AuthState::authenticated) {
        coordinatorLog(
            QStringLiteral("🔄 [SyncCoordinator] Skipping foreground reconnect - not authenticated"));
        return;
    }
    const qint64 awayMs =
        m_backgroundEnteredAt ? m_backgroundEnteredAt->msecsTo(core::Clock::currentTime()) : 0;
    // Cleared so that a later return without a recorded departure counts as zero time away.
    m_backgroundEnteredAt.reset();
    const QString seconds = QString::number(awayMs / 1000);
    if (awayMs > quickSwitchMs) {
        coordinatorLog(u"🔄 [SyncCoordinator] App resumed after " + seconds + u"s - reconnecting");
        if (m_registry)
            m_registry->disconnect();
        // When the delay ends, connect reads the user afresh and returns if there is none. Teams
        // and invitations are not fetched on this path, because the full state after the reconnect
        // leads to claimUnownedData, which fetches them.
        m_delayedConnect.start(reconnectDelayMs, [this] { connect(); });
        return;
    }
    coordinatorLog(u"🔄 [SyncCoordinator] App resumed after " + seconds +
                   u"s - quick switch, not reconnecting");
    // Nothing pushes invitations or team changes to a connected client: look again on each return.
    refreshTeamsAndInvitations();
}

void SyncCoordinator::refreshTeamsAndInvitations()
{
    m_organizationService->fetchOrganizations();
    if (m_sharing)
        m_sharing->fetchPendingInvitations();
}

// Only crossing the border of the active state matters. Active, inactive, hidden, active gives one
// departure, timed at the first step, and one return; the move from inactive to hidden does
// nothing.
void SyncCoordinator::applicationStateDidChange(Qt::ApplicationState state)
{
    const Qt::ApplicationState previous = std::exchange(m_applicationState, state);
    if (previous == Qt::ApplicationActive && state != Qt::ApplicationActive)
        handleAppBackground();
    else if (previous != Qt::ApplicationActive && state == Qt::ApplicationActive)
        handleForeground();
}

model::SharingServiceInterface *SyncCoordinator::sharingService() const
{
    return m_sharing;
}

std::optional<model::RegistrySyncStatus> SyncCoordinator::registrySyncStatus() const
{
    if (!m_registry)
        return std::nullopt;
    // A registry that is still connecting is reported as not connected.
    return model::RegistrySyncStatus{m_registry->connectionStatus().kind() ==
                                         NativeRegistryConnectionStatus::Kind::connected,
                                     m_registry->lastSyncDate()};
}

void SyncCoordinator::fetchWhatTeamsHold()
{
    if (!m_registry || m_registry->connectionStatus().kind() != NativeRegistryConnectionStatus::Kind::connected)
        return; // the next connection asks for the full state anyway
    coordinatorLog(QStringLiteral("🔄 [SyncCoordinator] Joined a team - fetching what it holds"));
    m_registry->requestFullState();
}

// The first list after a full state has nothing to be compared with and only becomes the starting
// point. After {A, B}, a list of {B, C} leaves {C} and asks for a full state, while a list of {A}
// leaves nothing and asks for none.
void SyncCoordinator::followTeamList()
{
    QSet<QUuid> teams;
    for (const model::Organization *team : m_organizationService->organizations())
        teams.insert(team->id());
    // The new list is stored before the comparison, so a team found new now is not found new again
    // by the next list.
    const std::optional<QSet<QUuid>> known = std::exchange(m_teamsSinceFullState, teams);
    // A team listed now and not at the last fetch since the full state was joined meanwhile (on another
    // device, or added again): the full state had none of its rows.
    if (known && !(teams - *known).isEmpty())
        fetchWhatTeamsHold();
}

void SyncCoordinator::claimUnownedData()
{
    // The first team list after a full state is what that full state held.
    m_teamsSinceFullState.reset();
    const std::optional<QString> userId = m_authManager->currentUserId();
    if (!userId)
        return;
    const ClaimTargets targets{m_modelContext.data(), m_registry, m_documentStore.data(), m_taskStore.data()};
    claimUnownedDocuments(*userId, targets);
    claimUnownedTasks(*userId, targets);
    claimStatuses();
    // Not waited for: the team list and the invitations addressed to the user follow on their own.
    refreshTeamsAndInvitations();
}

// Runs only when the last full state held no statuses at all; a single one on the server is enough
// to keep this device's statuses from being sent.
void SyncCoordinator::claimStatuses()
{
    if (!m_registry || !m_modelContext || m_registry->lastFullStateHeldStatuses())
        return;
    QList<model::StatusDefinition *> statuses = m_modelContext->all<model::StatusDefinition>();
    // One already on its way goes with the outbox.
    statuses.removeIf([this](const model::StatusDefinition *status) {
        return m_registry->outbox()->pendingChange(RegistryOutbox::Kind::status, status->id()).has_value();
    });
    if (statuses.isEmpty())
        return;
    // Creates go out in display order, for example 0, 1, 2 from a store that returns 2, 0, 1. The
    // stable sort keeps statuses with equal sort orders in the order the store gave them.
    std::stable_sort(statuses.begin(), statuses.end(), [](const auto *a, const auto *b) {
        return a->sortOrder() < b->sortOrder();
    });
    coordinatorLog(u"🔐 [SyncCoordinator] Sending " + QString::number(statuses.size())
                   + u" status(es) the registry does not hold");
    for (model::StatusDefinition *status : std::as_const(statuses))
        m_registry->createStatusDefinition(status);
}

model::OrganizationServiceInterface *SyncCoordinator::organizationService() const
{
    return m_organizationService;
}

// Like the other change methods below, it hands the change on whatever the connection state is; no
// check for a connection or a signed-in user is made here.
void SyncCoordinator::documentCreated(model::Document *document)
{
    coordinatorLog(QStringLiteral("🔄 [SyncCoordinator] documentCreated called"));
    if (m_registry)
        m_registry->createDocument(document);
}

void SyncCoordinator::documentUpdated(model::Document *document)
{
    coordinatorLog(QStringLiteral("🔄 [SyncCoordinator] documentUpdated called"));
    if (m_registry)
        m_registry->updateDocument(document);
}

void SyncCoordinator::documentDeletedPermanently(const QUuid &documentId)
{
    coordinatorLog(u"🔄 [SyncCoordinator] documentDeletedPermanently called: " + core::uuidText(documentId));
    if (m_registry)
        m_registry->deleteDocument(documentId);
}

// The workspace must not be null, here and in workspaceUpdated: its name is read for the log
// before anything else happens.
void SyncCoordinator::workspaceCreated(model::Workspace *workspace)
{
    coordinatorLog(u"🔄 [SyncCoordinator] workspaceCreated called: " + workspace->name());
    if (m_registry)
        m_registry->createWorkspace(workspace);
}

void SyncCoordinator::workspaceUpdated(model::Workspace *workspace)
{
    coordinatorLog(u"🔄 [SyncCoordinator] workspaceUpdated called: " + workspace->name());
    if (m_registry)
        m_registry->updateWorkspace(workspace);
}

void SyncCoordinator::workspaceDeleted(const QUuid &workspaceId)
{
    coordinatorLog(u"🔄 [SyncCoordinator] workspaceDeleted called: " + core::uuidText(workspaceId));
    if (m_registry)
        m_registry->deleteWorkspace(workspaceId);
}

// The rows go to the registry in a single call instead of through the separate create methods, so
// it receives the restored workspaces, documents, statuses, tasks and schedules together.
void SyncCoordinator::sendRestoredRows(const model::RestoredRows &rows)
{
    coordinatorLog(u"🔄 [SyncCoordinator] Sending restored rows: " + QString::number(rows.workspaces.size())
                   + u" workspaces, " + QString::number(rows.documents.size()) + u" documents, "
                   + QString::number(rows.statuses.size()) + u" statuses, " + QString::number(rows.tasks.size())
                   + u" tasks, " + QString::number(rows.schedules.size()) + u" schedules");
    if (m_registry)
        m_registry->sendRestoredRows(rows);
}

} // namespace tolvu::sync
