// What the registry client sends for the stores and managers; implemented by the sync module.
#pragma once

#include <QJsonObject>
#include <QUuid>

namespace tolvu::model {

class Document;
class Workspace;
class TolvuTask;
class StatusDefinition;
class TaskSchedule;

// The flags of a person's own view of a document that the registry keeps.
enum class DocumentViewFlag { isFavorite, isPinned };

// The registry client's senders; each sends only while connected and reports nothing back.
class NativeRegistryServiceInterface
{
public:
    virtual ~NativeRegistryServiceInterface() = default;
    virtual void createDocument(Document *document) = 0;
    virtual void updateDocument(Document *document) = 0;
    // "deleteDocument" with the id of a document deleted for good.
    virtual void deleteDocument(const QUuid &documentId) = 0;
    virtual void createWorkspace(Workspace *workspace) = 0;
    virtual void updateWorkspace(Workspace *workspace) = 0;
    virtual void deleteWorkspace(const QUuid &workspaceId) = 0;
    virtual void createTask(TolvuTask *task) = 0;
    virtual void updateTask(TolvuTask *task) = 0;
    virtual void createStatusDefinition(StatusDefinition *status) = 0;
    virtual void updateStatusDefinition(StatusDefinition *status) = 0;
    virtual void deleteStatusDefinition(const QUuid &statusId) = 0;
    // "createTaskSchedule" / "updateTaskSchedule" with the schedule; "deleteTaskSchedule" with its id.
    virtual void createTaskSchedule(TaskSchedule *schedule) = 0;
    virtual void updateTaskSchedule(TaskSchedule *schedule) = 0;
    virtual void deleteTaskSchedule(const QUuid &scheduleId) = 0;
    // "updateDocumentView" with the document id and the one flag's new value.
    virtual void updateDocumentView(const QUuid &documentId, DocumentViewFlag flag, bool value) = 0;
    // The create of a new workspace whose name is still being typed waits until it is released, and
    // then goes once, with the name and order the workspace has then.
    virtual void holdWorkspaceCreate(const QUuid &workspaceId) { Q_UNUSED(workspaceId) }
    virtual void releaseWorkspaceCreate(const QUuid &workspaceId) { Q_UNUSED(workspaceId) }
    // One message as a JSON object, sent as one text frame; dropped while not connected.
    virtual void send(const QJsonObject &message) { Q_UNUSED(message) }
};

} // namespace tolvu::model
