// The access room's wire format: the records the room sends, their strict decoding, the client's own
// requests and the room's address.
#pragma once

#include <QByteArrayView>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QUrl>
#include <QUuid>
#include <optional>

namespace tolvu::sharing {

// One grant of a role on a document or workspace; texts as received, times in milliseconds.
struct ServerAccessGrant
{
    QString id;
    QString resourceId;
    QString resourceType;
    QString grantedToId;
    QString grantedToType;
    QString role;
    QString grantedBy;
    double grantedAt = 0;
    std::optional<QString> inheritedFromWorkspaceId;
};

// One invitation of an e-mail address to a document or workspace.
struct ServerInvitation
{
    QString id;
    QString resourceId;
    QString resourceType;
    QString invitedEmail;
    QString role;
    QString invitedBy;
    double invitedAt = 0;
    QString status;
};

// One document inside a shared workspace.
struct ServerChildDoc
{
    QString id;
    QString title;
};

// One message of the room. The object-valued lists keep the members' values; their names are not read.
struct AccessServerMessage
{
    QString type;
    std::optional<QString> ownerId;
    std::optional<QString> ownerType;
    std::optional<QList<ServerAccessGrant>> grants;
    std::optional<QList<ServerInvitation>> invitations;
    std::optional<ServerAccessGrant> grant;
    std::optional<ServerInvitation> invitation;
    std::optional<QString> grantId;
    std::optional<QString> invitationId;
    std::optional<QString> message;
    std::optional<QList<ServerChildDoc>> children;
    std::optional<QList<ServerAccessGrant>> childGrants;
    std::optional<ServerChildDoc> child;
    std::optional<QString> childId;
    std::optional<QList<ServerAccessGrant>> inheritedGrants;
};

// Strict: not a JSON object, a missing required member or a member of the wrong JSON type anywhere
// (also one no handler reads) gives none. Absent and null optional members both mean no value.
std::optional<AccessServerMessage> decodeAccessServerMessage(QByteArrayView utf8);

QJsonObject initializeOwnershipMessage(const QString &ownerId, const QString &resourceType);
QJsonObject getAccessListMessage();
QJsonObject accessPingMessage();

// "ws(s)://<host>/parties/access/access-<ID>?token=<token>", the id in upper case and the token
// percent-encoded. None when the host is not a bare host name.
std::optional<QUrl> accessRoomUrl(const QString &host, const QUuid &resourceId, const QString &token);

} // namespace tolvu::sharing
