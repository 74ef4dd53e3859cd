// What the stores and managers use of accounts, synchronisation and sharing; implemented by those modules.
#pragma once

#include <core/result.h>

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>
#include <QUuid>
#include <functional>
#include <optional>

namespace tolvu::lifecycle {
class DocumentManager;
} // namespace tolvu::lifecycle

namespace tolvu::model {

class Document;
class ModelContext;
class DocumentStore;
class TaskStore;
class SharingServiceInterface;
class Workspace;
class TolvuTask;
class StatusDefinition;
class Organization;

// The sign-in state as views read it.
enum class AuthState { loading, unauthenticated, authenticated, error };

// The signed-in user as the managers read it.
class AuthManagerInterface
{
public:
    virtual ~AuthManagerInterface() = default;
    // The identity service's id of the signed-in user; none when nobody is signed in.
    virtual std::optional<QString> currentUserId() const = 0;
    // The signed-in user's display name; none when there is none or nobody is signed in.
    virtual std::optional<QString> currentUserDisplayName() const { return std::nullopt; }
    // Unless the manager knows better: signed in exactly while there is a user id.
    virtual AuthState authState() const
    {
        return currentUserId() ? AuthState::authenticated : AuthState::unauthenticated;
    }
};

// The registry client's senders; each sends only while connected and reports nothing back.
class NativeRegistryServiceInterface
{
public:
    virtual ~NativeRegistryServiceInterface() = default;
    virtual void createDocument(Document *document) = 0;
    virtual void updateDocument(Document *document) = 0;
    virtual void createWorkspace(Workspace *workspace) = 0;
    virtual void updateWorkspace(Workspace *workspace) = 0;
    virtual void deleteWorkspace(const QUuid &workspaceId) = 0;
    virtual void createTask(TolvuTask *task) = 0;
    virtual void updateTask(TolvuTask *task) = 0;
    virtual void createStatusDefinition(StatusDefinition *status) = 0;
    virtual void updateStatusDefinition(StatusDefinition *status) = 0;
    virtual void deleteStatusDefinition(const QUuid &statusId) = 0;
    // One message as a JSON object, sent as one text frame; dropped while not connected.
    virtual void send(const QJsonObject &message) { Q_UNUSED(message) }
};

class SyncCoordinatorInterface
{
public:
    virtual ~SyncCoordinatorInterface() = default;
    // Absent until the coordinator has created its client; read afresh for every push.
    virtual NativeRegistryServiceInterface *nativeRegistryService() const = 0;
    virtual void documentCreated(Document *document) = 0;
    virtual void documentUpdated(Document *document) = 0;
    virtual void workspaceCreated(Workspace *workspace) = 0;
    virtual void workspaceUpdated(Workspace *workspace) = 0;
    virtual void workspaceDeleted(const QUuid &workspaceId) = 0;
    // Hands the coordinator what it keeps (the stores weakly) and passes on to its services.
    virtual void configure(lifecycle::DocumentManager *documentManager, ModelContext *context,
                           DocumentStore *documentStore, TaskStore *taskStore)
    {
        Q_UNUSED(documentManager) Q_UNUSED(context) Q_UNUSED(documentStore) Q_UNUSED(taskStore)
    }
    // Does nothing while nobody is signed in.
    virtual void connect() {}
    // The coordinator's own sharing service; none until it has made one.
    virtual SharingServiceInterface *sharingService() const { return nullptr; }
};

// An invitation addressed to the signed-in user that is still pending; all text as the server sends it.
struct PendingInvitation
{
    QString id;
    QString email;
    QString resourceId;
    QString resourceType;
    QString role;
    QString invitedBy;
    std::optional<QString> invitedByName;
    std::optional<QString> resourceTitle;
    QString status;
    double createdAt = 0;
    std::optional<QString> organizationId;
    std::optional<QString> organizationName;
};

// Completion of an answer to the server, called once on the main thread.
using ServiceCompletion = std::function<void(const core::Status &)>;

class SharingServiceInterface
{
public:
    virtual ~SharingServiceInterface() = default;
    // In the service's order; a successful answer removes the invitation before completing.
    virtual QList<PendingInvitation> pendingInvitations() const { return {}; }
    virtual void acceptInvitation(const PendingInvitation &, ServiceCompletion done) { done(core::Status()); }
    virtual void declineInvitation(const PendingInvitation &, ServiceCompletion done) { done(core::Status()); }
    virtual void notifyChildAdded(const QUuid &documentId, const QString &title, const QUuid &workspaceId) = 0;
    virtual void notifyChildRemoved(const QUuid &documentId, const QUuid &workspaceId) = 0;
};

// The teams of the signed-in user.
class OrganizationServiceInterface
{
public:
    virtual ~OrganizationServiceInterface() = default;
    // In the order the service holds them.
    virtual QList<Organization *> organizations() const { return {}; }
    // Reloads the teams from the server; failures are the service's to log. Never fails.
    virtual void fetchOrganizations(std::function<void()> done) { done(); }
};

} // namespace tolvu::model
