// What the stores, the document manager and the views use of synchronisation; implemented by the sync
// module.
#pragma once

#include <model/nativeregistryserviceinterface.h>
#include <model/sharingserviceinterface.h>

#include <QUuid>

namespace tolvu::model {

class Document;
class Workspace;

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
    // Does nothing while nobody is signed in.
    virtual void connect() {}
    // The coordinator's own sharing service; none until it has made one.
    virtual SharingServiceInterface *sharingService() const { return nullptr; }
};

} // namespace tolvu::model
