// What the stores and managers use of accounts, synchronisation and sharing; implemented by those modules.
#pragma once

#include <QObject>
#include <QString>
#include <QUuid>
#include <optional>

namespace tolvu::model {

class Document;
class Workspace;
class TolvuTask;
class StatusDefinition;

// The signed-in user as the managers read it.
class AuthManagerInterface
{
public:
    virtual ~AuthManagerInterface() = default;
    // The identity service's id of the signed-in user; none when nobody is signed in.
    virtual std::optional<QString> currentUserId() const = 0;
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
};

class SharingServiceInterface
{
public:
    virtual ~SharingServiceInterface() = default;
    virtual void notifyChildAdded(const QUuid &documentId, const QString &title, const QUuid &workspaceId) = 0;
    virtual void notifyChildRemoved(const QUuid &documentId, const QUuid &workspaceId) = 0;
};

} // namespace tolvu::model
