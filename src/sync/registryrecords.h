// What the registry room sends: the envelope ServerMessage and its records, decoded strictly.
#pragma once

#include <core/result.h>
#include <sharing/accessmessages.h>

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <optional>

namespace tolvu::sync {

// Times are milliseconds since 1970, fraction kept; durations are seconds. Ids are the texts as sent.
struct RegistryDocument
{
    QString id;
    QString title;
    std::optional<QString> description;
    std::optional<QString> workspaceId;
    QString ownerId;
    QString ownerType;
    double createdAt = 0;
    double updatedAt = 0;
    bool isTrashed = false;
    std::optional<double> trashedAt;
    std::optional<bool> isDeleted;
    std::optional<double> deletedAt;
};

struct RegistryWorkspace
{
    QString id;
    QString name;
    QString icon;
    QString color;
    std::optional<QString> parentId;
    QString ownerId;
    QString ownerType;
    int sortOrder = 0;
    double createdAt = 0;
    double updatedAt = 0;
    std::optional<bool> isDeleted;
    std::optional<double> deletedAt;
};

struct RegistryDocumentView
{
    QString documentId;
    std::optional<QString> myWorkspaceId;
    bool isFavorite = false;
    bool isPinned = false;
    QStringList myTags;
    int sortOrder = 0;
    double lastViewedAt = 0;
};

struct RegistryWorkspaceView
{
    QString workspaceId;
    std::optional<QString> myParentId;
    int mySortOrder = 0;
    bool isExpanded = false;
};

// A grant of a role to the signed-in person on a document or workspace that another owner shares: the
// access room's record.
using RegistryAccessGrant = sharing::ServerAccessGrant;

struct RegistryTask
{
    QString id;
    QString title;
    std::optional<QString> body;
    bool checked = false;
    QString status;
    std::optional<double> duration;
    std::optional<double> dueDate;
    std::optional<QString> sourceDocumentId;
    std::optional<QString> sourceWorkspaceId;
    std::optional<QString> ownerId;
    QString createdBy;
    std::optional<QString> assigneeId;
    QStringList tags;
    int sortOrder = 0;
    std::optional<QString> recurrence;
    std::optional<double> completedAt;
    double createdAt = 0;
    double updatedAt = 0;
    std::optional<bool> isDeleted;
    std::optional<double> deletedAt;
};

struct RegistryTaskSchedule
{
    QString id;
    QString taskId;
    QString userId;
    double scheduledDate = 0;
    double duration = 0;
    std::optional<QString> calendarEventId;
};

struct RegistryStatusDefinition
{
    QString id;
    QString label;
    QString color;
    std::optional<QString> icon;
    int sortOrder = 0;
    bool isCompleted = false;
    std::optional<QString> workspaceId;
    std::optional<double> updatedAt;
};

// One incoming frame. A list that was absent or null is empty.
struct ServerMessage
{
    QString type;
    std::optional<RegistryDocument> document;
    std::optional<RegistryWorkspace> workspace;
    std::optional<RegistryDocumentView> view;
    std::optional<RegistryWorkspaceView> workspaceView;
    std::optional<QString> documentId;
    std::optional<QString> workspaceId;
    QList<RegistryDocument> documents;
    QList<RegistryWorkspace> workspaces;
    QList<RegistryDocumentView> documentViews;
    QList<RegistryWorkspaceView> workspaceViews;
    std::optional<RegistryTask> task;
    std::optional<RegistryTaskSchedule> taskSchedule;
    std::optional<RegistryStatusDefinition> statusDefinition;
    std::optional<QString> taskId;
    std::optional<QString> taskScheduleId;
    std::optional<QString> statusDefinitionId;
    // The team a refused change ("changeRefused") concerned; a team the user is no longer in
    // ("organizationRemoved") names its id the same way.
    std::optional<QString> organizationId;
    QList<RegistryTask> tasks;
    QList<RegistryTaskSchedule> taskSchedules;
    QList<RegistryStatusDefinition> statusDefinitions;
    // The server's reason, with "changeRefused".
    std::optional<QString> message;
    // The person's grants on the shared rows of a "fullState".
    QList<RegistryAccessGrant> grants;

    // Elements of the lists of a "fullState" that did not decode and were left out.
    int skippedRecords = 0;
    // The id texts of those skipped records that had one, by list name ("workspaces", ...); a view's id is
    // its "documentId" or "workspaceId".
    QHash<QString, QSet<QString>> skippedIds;
};

// Decodes one frame's UTF-8 text. Every record is decoded whole or not at all; one bad field rejects the
// message, except in a "fullState", whose bad list elements are skipped and counted. The error text names
// the key that failed and never quotes the frame.
core::Result<ServerMessage> decodeServerMessage(const QByteArray &utf8);

// A decoded time as a date (times are bounded on decoding, so every one converts).
QDateTime registryDate(double milliseconds);

// Times outside ±8.64e15 ms (the range of a JavaScript date) are refused on decoding.
inline constexpr double kMaxRegistryTimeMilliseconds = 8.64e15;

} // namespace tolvu::sync
