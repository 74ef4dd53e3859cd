// Makes synchronisation follow the sign-in state and the application's activity: scopes the stores,
// connects and disconnects the registry, forwards the document manager's changes, claims unowned data.
#pragma once

#include "nativeregistryservice.h"

#include <account/tokensource.h>
#include <core/scheduler.h>
#include <lifecycle/synccoordinatorsetup.h>
#include <model/authmanagerinterface.h>
#include <model/synccoordinatorinterface.h>

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QUuid>
#include <QString>
#include <concepts>
#include <optional>

namespace tolvu::sharing {
class SharingService;
}

namespace tolvu::model {
class DocumentStore;
class ModelContext;
class TaskStore;
} // namespace tolvu::model
namespace tolvu::sharing {
class OrganizationService;
}

namespace tolvu::sync {

class SyncCoordinator final : public QObject,
                              public model::SyncCoordinatorInterface,
                              public lifecycle::SyncCoordinatorSetup
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SyncCoordinator)

public:
    static constexpr qint64 authCheckIntervalMs = 1'000;
    // Away longer than this (strictly) reconnects on return.
    static constexpr qint64 quickSwitchMs = 5'000;
    static constexpr qint64 reconnectDelayMs = 500;

    // The manager and the token source (connect asks it for the registry's token; none: no token) must
    // outlive the coordinator. The sign-in check starts at once on the current scheduler.
    SyncCoordinator(model::AuthManagerInterface *authManager, account::TokenSource *tokenSource,
                    QObject *parent = nullptr);
    // For a manager that is its own token source.
    template <typename Manager>
        requires std::derived_from<Manager, model::AuthManagerInterface>
                 && std::derived_from<Manager, account::TokenSource>
    explicit SyncCoordinator(Manager *authManager, QObject *parent = nullptr)
        : SyncCoordinator(authManager, authManager, parent)
    {
    }
    ~SyncCoordinator() override;

    NativeRegistryService *registry() const { return m_registry; }
    sharing::SharingService *sharing() const { return m_sharing; }
    // The team service: configured with the store's context, fetched after every full state.
    sharing::OrganizationService *teamService() const { return m_organizationService; }

    // model::SyncCoordinatorInterface
    model::NativeRegistryServiceInterface *nativeRegistryService() const override { return m_registry; }
    model::SharingServiceInterface *sharingService() const override;
    model::OrganizationServiceInterface *organizationService() const override;
    void documentCreated(model::Document *document) override;
    void documentUpdated(model::Document *document) override;
    void documentDeletedPermanently(const QUuid &documentId) override;
    void workspaceCreated(model::Workspace *workspace) override;
    void workspaceUpdated(model::Workspace *workspace) override;
    void workspaceDeleted(const QUuid &workspaceId) override;
    void sendRestoredRows(const model::RestoredRows &rows) override;
    // Scopes the stores to the signed-in person, gives the registry the user id and a fresh token and
    // asks it to connect. A token that arrives when that person is no longer signed in is dropped; a
    // failed token request is retried with the registry's back-off.
    void connect() override;
    std::optional<model::RegistrySyncStatus> registrySyncStatus() const override;
    model::SyncCoordinatorSignals *coordinatorSignals() const override { return m_signals; }

    // lifecycle::SyncCoordinatorSetup
    void configure(lifecycle::DocumentManager *documentManager, model::ModelContext *context,
                   model::DocumentStore *documentStore, model::TaskStore *taskStore) override;

    // Run after every full state the registry applied and saved; does nothing while nobody is signed in.
    // When the full state held no status (a fresh account), this device's statuses, the defaults made
    // before sign-in among them, are sent as new records.
    void claimUnownedData();

    // The sign-in check of every tick: a sign-out, a sign-in, or a change of user (sign-out steps, then
    // sign-in steps).
    void handleAuthChange();
    // The application resigned active, or is becoming active again.
    void handleAppBackground();
    void handleForeground();
    // Follows the application's state: leaving active resigns, entering it becomes active.
    void applicationStateDidChange(Qt::ApplicationState state);

    bool lastKnownAuthState() const { return m_lastKnownAuthState; }
    std::optional<QDateTime> backgroundEnteredAt() const { return m_backgroundEnteredAt; }
    model::ModelContext *modelContext() const { return m_modelContext; }

private:
    void requestToken(const QString &userId);
    // Whether a connection for the person is opening or open: a token asked for, or the registry
    // connecting or connected for them.
    bool connectionUnderWay(const std::optional<QString> &userId) const;
    void tokenRequestFailed(const QString &userId);
    void scopeStoresTo(const std::optional<QString> &userId);
    // Starts, without waiting, the fetches of the user's teams and pending invitations.
    void refreshTeamsAndInvitations();
    // Asks the registry for the full state, which holds the rows of every team the user is in.
    void fetchWhatTeamsHold();
    // A fetched team list that names a team the last one since the full state did not: it was joined.
    void followTeamList();
    // Sends as creates the statuses the registry does not hold, when it holds none.
    void claimStatuses();
    // Tells the listeners once per change of the person synchronised for.
    void announceUser(const std::optional<QString> &userId);

    model::AuthManagerInterface *m_authManager;
    account::TokenSource *m_tokenSource = nullptr;
    NativeRegistryService *m_registry = nullptr;
    sharing::SharingService *m_sharing = nullptr;
    sharing::OrganizationService *m_organizationService = nullptr;
    model::SyncCoordinatorSignals *m_signals = nullptr;
    QPointer<model::DocumentStore> m_documentStore;
    QPointer<model::TaskStore> m_taskStore;
    QPointer<model::ModelContext> m_modelContext;
    bool m_lastKnownAuthState = false;
    std::optional<QString> m_lastKnownUserId;
    std::optional<QDateTime> m_backgroundEnteredAt;
    Qt::ApplicationState m_applicationState = Qt::ApplicationInactive;
    std::optional<std::optional<QString>> m_announcedUser;
    // The teams of the last fetched list since the last full state; none before that list came.
    std::optional<QSet<QUuid>> m_teamsSinceFullState;
    int m_tokenFailures = 0;
    // The person a token was asked for and has not come yet.
    std::optional<QString> m_tokenPendingFor;
    core::Timer m_authCheck{this};
    core::Timer m_delayedConnect{this};
    core::Timer m_tokenRetry{this};
};

} // namespace tolvu::sync
