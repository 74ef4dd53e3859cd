// The seventeen messages the application sends to the registry room, built as JSON objects.
#pragma once

#include <model/nativeregistryserviceinterface.h>

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QUuid>

namespace tolvu::model {
class Document;
class Workspace;
class TolvuTask;
class TaskSchedule;
class StatusDefinition;
} // namespace tolvu::model

namespace tolvu::sync {

// What a status never stamped sends as "updatedAt": two days before 1 January of year 1, in ms.
inline constexpr double kNeverStampedMilliseconds = -62135769600000.0;

// Milliseconds since 1970 as a JSON number, fraction kept.
double registryTime(const QDateTime &time);

QJsonObject pingMessage();
QJsonObject getFullStateMessage();

// The document and workspace objects carry every key of their form, a missing value as null. The create
// forms put currentUserId in place of a missing owner; the update forms send null.
QJsonObject documentCreateForm(const model::Document &document, const QString &currentUserId);
QJsonObject documentUpdateForm(const model::Document &document);
QJsonObject workspaceCreateForm(const model::Workspace &workspace, const QString &currentUserId);
QJsonObject workspaceUpdateForm(const model::Workspace &workspace);

// The task, schedule and status objects leave out the keys of values that do not exist.
QJsonObject taskPayload(const model::TolvuTask &task);
QJsonObject taskSchedulePayload(const model::TaskSchedule &schedule);
QJsonObject statusDefinitionPayload(const model::StatusDefinition &status);

QJsonObject createDocumentMessage(const model::Document &document, const QString &currentUserId);
QJsonObject updateDocumentMessage(const model::Document &document);
// A document deleted for good: its id only.
QJsonObject deleteDocumentMessage(const QUuid &documentId);
QJsonObject createWorkspaceMessage(const model::Workspace &workspace, const QString &currentUserId);
QJsonObject updateWorkspaceMessage(const model::Workspace &workspace);
QJsonObject deleteWorkspaceMessage(const QUuid &workspaceId);
QJsonObject createTaskMessage(const model::TolvuTask &task);
QJsonObject updateTaskMessage(const model::TolvuTask &task);
QJsonObject createTaskScheduleMessage(const model::TaskSchedule &schedule);
QJsonObject updateTaskScheduleMessage(const model::TaskSchedule &schedule);
QJsonObject deleteTaskScheduleMessage(const QUuid &scheduleId);
QJsonObject createStatusDefinitionMessage(const model::StatusDefinition &status);
QJsonObject updateStatusDefinitionMessage(const model::StatusDefinition &status);
QJsonObject deleteStatusDefinitionMessage(const QUuid &statusId);

// "updateDocumentView": the document id and exactly one flag with its new value.
using DocumentViewFlag = model::DocumentViewFlag;
QJsonObject updateDocumentViewMessage(const QUuid &documentId, DocumentViewFlag flag, bool value);

} // namespace tolvu::sync
