/*
 * Turns model rows into the JSON objects sent to the registry room: a "type" and, where there is
 * content, one more key with a row object or a bare id. The Form and Payload functions build the
 * row objects, and the row messages wrap them through typed(). Create messages start from the same
 * object as updates, so a key added to an update form or payload reaches both. Nothing is stored
 * or sent here; the outbox hands the results to its transmit callback.
 */
#include "registrymessages.h"

#include <core/uuid.h>
#include <model/document.h>
#include <model/statusdefinition.h>
#include <model/taskschedule.h>
#include <model/tolvutask.h>
#include <model/workspace.h>

#include <QJsonArray>

namespace tolvu::sync {

namespace {

// A null pointer becomes an explicit JSON null, so a document outside any workspace still sends
// "workspaceId": null.
QJsonValue idOrNull(const model::ModelObject *object)
{
    return object ? QJsonValue(core::uuidText(object->id())) : QJsonValue(QJsonValue::Null);
}

// Writes null instead of dropping the key, so a cleared value still shows in the message. A text
// that is set but empty stays "".
QJsonValue textOrNull(const std::optional<QString> &text)
{
    return text ? QJsonValue(*text) : QJsonValue(QJsonValue::Null);
}

QJsonValue timeOrNull(const std::optional<QDateTime> &time)
{
    return time ? QJsonValue(registryTime(*time)) : QJsonValue(QJsonValue::Null);
}

// Leaves the object untouched when the value is empty, so the key is absent rather than null. The
// convert argument picks the JSON form, as QUuid and QDateTime have no direct one: a set dueDate
// goes through plainTime and becomes milliseconds.
template <typename T, typename Convert>
void insertWhenSet(QJsonObject &object, const QString &key, const std::optional<T> &value, Convert convert)
{
    if (value)
        object.insert(key, convert(*value));
}

QJsonValue plainText(const QString &text) { return text; }
QJsonValue plainUuid(const QUuid &id) { return core::uuidText(id); }
QJsonValue plainTime(const QDateTime &time) { return registryTime(time); }
QJsonValue plainNumber(double value) { return value; }

// Type "deleteDocument" with key "documentId" gives {"type": "deleteDocument", "documentId": id}.
// The key must not be "type" itself, as both share one object.
QJsonObject typed(const QString &type, const QString &key, const QJsonValue &value)
{
    return QJsonObject{{QStringLiteral("type"), type}, {key, value}};
}

} // namespace

// A double holds whole milliseconds exactly up to 2^53, far beyond ordinary dates. 1970-01-01
// 00:00:01.500 UTC gives 1500, and earlier years come out negative.
double registryTime(const QDateTime &time)
{
    return double(time.toMSecsSinceEpoch());
}

QJsonObject pingMessage()
{
    return QJsonObject{{QStringLiteral("type"), QStringLiteral("ping")}};
}

QJsonObject getFullStateMessage()
{
    return QJsonObject{{QStringLiteral("type"), QStringLiteral("getFullState")}};
}

// Leaves out createdAt and updatedAt, which the create form adds, and the favourite and pinned
// flags, which travel in updateDocumentViewMessage(). A key added here also needs its column in
// the outbox's registryColumns(), or a save that wrote that column alone is not captured.
QJsonObject documentUpdateForm(const model::Document &document)
{
    return QJsonObject{
        {QStringLiteral("id"), core::uuidText(document.id())},
        {QStringLiteral("title"), document.title()},
        {QStringLiteral("description"), document.summary()},
        {QStringLiteral("workspaceId"), idOrNull(document.workspace())},
        {QStringLiteral("ownerId"), textOrNull(document.ownerId())},
        {QStringLiteral("ownerType"), document.ownerType()},
        {QStringLiteral("isTrashed"), document.isTrashed()},
        {QStringLiteral("trashedAt"), timeOrNull(document.trashedAt())},
    };
}

QJsonObject documentCreateForm(const model::Document &document, const QString &currentUserId)
{
    QJsonObject object = documentUpdateForm(document);
    // insert() replaces what the update form put under this key, so a missing owner becomes the
    // current user instead of null. An owner already set is kept.
    object.insert(QStringLiteral("ownerId"), document.ownerId().value_or(currentUserId));
    object.insert(QStringLiteral("createdAt"), registryTime(document.createdAt()));
    object.insert(QStringLiteral("updatedAt"), registryTime(document.updatedAt()));
    return object;
}

// Sends the listed keys whatever changed, so the message holds a full state and not a difference.
// The workspace columns in registryColumns() have to follow the keys here.
QJsonObject workspaceUpdateForm(const model::Workspace &workspace)
{
    return QJsonObject{
        {QStringLiteral("id"), core::uuidText(workspace.id())},
        {QStringLiteral("name"), workspace.name()},
        {QStringLiteral("icon"), workspace.icon()},
        {QStringLiteral("color"), workspace.color()},
        {QStringLiteral("parentId"), idOrNull(workspace.parentWorkspace())},
        {QStringLiteral("ownerId"), textOrNull(workspace.ownerId())},
        {QStringLiteral("ownerType"), workspace.ownerType()},
        {QStringLiteral("sortOrder"), workspace.sortOrder()},
    };
}

// With no owner stored and currentUserId "u1", ownerId goes out as "u1", while the workspace row
// itself stays as it is.
QJsonObject workspaceCreateForm(const model::Workspace &workspace, const QString &currentUserId)
{
    QJsonObject object = workspaceUpdateForm(workspace);
    object.insert(QStringLiteral("ownerId"), workspace.ownerId().value_or(currentUserId));
    object.insert(QStringLiteral("createdAt"), registryTime(workspace.createdAt()));
    object.insert(QStringLiteral("updatedAt"), registryTime(workspace.updatedAt()));
    return object;
}

// Takes no current user, so a task without an owner is sent without ownerId. Deletion travels here
// too, through isDeleted and deletedAt, as there is no delete message for tasks.
QJsonObject taskPayload(const model::TolvuTask &task)
{
    QJsonObject object{
        {QStringLiteral("id"), core::uuidText(task.id())},
        {QStringLiteral("title"), task.title()},
        {QStringLiteral("checked"), task.checked()},
        {QStringLiteral("status"), task.status()},
        {QStringLiteral("createdBy"), task.createdBy()},
        {QStringLiteral("tags"), QJsonArray::fromStringList(task.tags())},
        {QStringLiteral("sortOrder"), task.sortOrder()},
        {QStringLiteral("createdAt"), registryTime(task.createdAt())},
        {QStringLiteral("updatedAt"), registryTime(task.updatedAt())},
        {QStringLiteral("isDeleted"), task.isDeleted()},
    };
    // The test is on the optional and not on its content: a body that is set but empty is still
    // sent, as "".
    insertWhenSet(object, QStringLiteral("body"), task.body(), plainText);
    insertWhenSet(object, QStringLiteral("duration"), task.duration(), plainNumber);
    insertWhenSet(object, QStringLiteral("dueDate"), task.dueDate(), plainTime);
    insertWhenSet(object, QStringLiteral("sourceDocumentId"), task.sourceDocumentId(), plainUuid);
    insertWhenSet(object, QStringLiteral("sourceWorkspaceId"), task.sourceWorkspaceId(), plainUuid);
    insertWhenSet(object, QStringLiteral("ownerId"), task.ownerId(), plainText);
    insertWhenSet(object, QStringLiteral("assigneeId"), task.assigneeId(), plainText);
    insertWhenSet(object, QStringLiteral("recurrence"), task.recurrence(), plainText);
    insertWhenSet(object, QStringLiteral("completedAt"), task.completedAt(), plainTime);
    insertWhenSet(object, QStringLiteral("deletedAt"), task.deletedAt(), plainTime);
    return object;
}

QJsonObject taskSchedulePayload(const model::TaskSchedule &schedule)
{
    QJsonObject object{
        {QStringLiteral("id"), core::uuidText(schedule.id())},
        {QStringLiteral("taskId"), core::uuidText(schedule.taskId())},
        {QStringLiteral("userId"), schedule.userId()},
        {QStringLiteral("scheduledDate"), registryTime(schedule.scheduledDate())},
        {QStringLiteral("duration"), schedule.duration()},
    };
    insertWhenSet(object, QStringLiteral("calendarEventId"), schedule.calendarEventId(), plainText);
    return object;
}

QJsonObject statusDefinitionPayload(const model::StatusDefinition &status)
{
    // A status without a stamp sends the large negative constant, so updatedAt is present in both
    // cases and ranks below the time of a status stamped in a modern year.
    const std::optional<QDateTime> &stamped = status.updatedAtValue();
    QJsonObject object{
        {QStringLiteral("id"), core::uuidText(status.id())},
        {QStringLiteral("label"), status.label()},
        {QStringLiteral("color"), status.color()},
        {QStringLiteral("sortOrder"), status.sortOrder()},
        {QStringLiteral("isCompleted"), status.isCompleted()},
        {QStringLiteral("updatedAt"), stamped ? registryTime(*stamped) : kNeverStampedMilliseconds},
    };
    insertWhenSet(object, QStringLiteral("icon"), status.icon(), plainText);
    insertWhenSet(object, QStringLiteral("workspaceId"), status.workspaceId(), plainUuid);
    return object;
}

QJsonObject createDocumentMessage(const model::Document &document, const QString &currentUserId)
{
    return typed(QStringLiteral("createDocument"), QStringLiteral("document"),
                 documentCreateForm(document, currentUserId));
}

QJsonObject updateDocumentMessage(const model::Document &document)
{
    return typed(QStringLiteral("updateDocument"), QStringLiteral("document"), documentUpdateForm(document));
}

// Takes the id and not the model object, so the message can still be built once the row is gone.
// The other delete messages work the same way.
QJsonObject deleteDocumentMessage(const QUuid &documentId)
{
    return typed(QStringLiteral("deleteDocument"), QStringLiteral("documentId"), core::uuidText(documentId));
}

QJsonObject createWorkspaceMessage(const model::Workspace &workspace, const QString &currentUserId)
{
    return typed(QStringLiteral("createWorkspace"), QStringLiteral("workspace"),
                 workspaceCreateForm(workspace, currentUserId));
}

QJsonObject updateWorkspaceMessage(const model::Workspace &workspace)
{
    return typed(QStringLiteral("updateWorkspace"), QStringLiteral("workspace"), workspaceUpdateForm(workspace));
}

QJsonObject deleteWorkspaceMessage(const QUuid &workspaceId)
{
    return typed(QStringLiteral("deleteWorkspace"), QStringLiteral("workspaceId"), core::uuidText(workspaceId));
}

QJsonObject createTaskMessage(const model::TolvuTask &task)
{
    return typed(QStringLiteral("createTask"), QStringLiteral("task"), taskPayload(task));
}

QJsonObject updateTaskMessage(const model::TolvuTask &task)
{
    return typed(QStringLiteral("updateTask"), QStringLiteral("task"), taskPayload(task));
}

QJsonObject createTaskScheduleMessage(const model::TaskSchedule &schedule)
{
    return typed(QStringLiteral("createTaskSchedule"), QStringLiteral("taskSchedule"), taskSchedulePayload(schedule));
}

QJsonObject updateTaskScheduleMessage(const model::TaskSchedule &schedule)
{
    return typed(QStringLiteral("updateTaskSchedule"), QStringLiteral("taskSchedule"), taskSchedulePayload(schedule));
}

QJsonObject deleteTaskScheduleMessage(const QUuid &scheduleId)
{
    return typed(QStringLiteral("deleteTaskSchedule"), QStringLiteral("taskScheduleId"), core::uuidText(scheduleId));
}

QJsonObject createStatusDefinitionMessage(const model::StatusDefinition &status)
{
    return typed(QStringLiteral("createStatusDefinition"), QStringLiteral("statusDefinition"),
                 statusDefinitionPayload(status));
}

QJsonObject updateStatusDefinitionMessage(const model::StatusDefinition &status)
{
    return typed(QStringLiteral("updateStatusDefinition"), QStringLiteral("statusDefinition"),
                 statusDefinitionPayload(status));
}

QJsonObject deleteStatusDefinitionMessage(const QUuid &statusId)
{
    return typed(QStringLiteral("deleteStatusDefinition"), QStringLiteral("statusDefinitionId"),
                 core::uuidText(statusId));
}

QJsonObject updateDocumentViewMessage(const QUuid &documentId, DocumentViewFlag flag, bool value)
{
    // A flag other than isFavorite falls to isPinned, so a third flag would need its own branch.
    // Setting the favourite gives a view of {"documentId": id, "isFavorite": true}, which says
    // nothing about the pinned state.
    const QString key = flag == DocumentViewFlag::isFavorite ? QStringLiteral("isFavorite") : QStringLiteral("isPinned");
    return typed(QStringLiteral("updateDocumentView"), QStringLiteral("view"),
                 QJsonObject{{QStringLiteral("documentId"), core::uuidText(documentId)}, {key, value}});
}

} // namespace tolvu::sync
