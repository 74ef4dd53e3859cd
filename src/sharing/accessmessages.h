// The access room's wire format: the records the room sends, their strict decoding, the client's own
// requests and the room's address.
#pragma once

#include <core/result.h>
#include <model/sharingserviceinterface.h>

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

// The body of a successful acceptance of an invitation addressed to the signed-in user.
struct AcceptResponse
{
    bool success = false;
    std::optional<ServerAccessGrant> grant;
    std::optional<QString> resourceType;
    std::optional<QList<ServerChildDoc>> children;
    std::optional<QList<ServerAccessGrant>> childGrants;
};

// Strict: not a JSON object, a missing required member or a member of the wrong JSON type anywhere
// (also one no handler reads) gives none. Absent and null optional members both mean no value.
std::optional<AccessServerMessage> decodeAccessServerMessage(QByteArrayView utf8);

// Strict like the room's messages; anything but an object gives none.
std::optional<AcceptResponse> decodeAcceptResponse(QByteArrayView utf8);
// A JSON array of pending-invitation records, all of them decodable; the error names the first fault.
core::Result<QList<model::PendingInvitation>> decodePendingInvitations(QByteArrayView utf8);

// The invitation index's record of a confirmed invitation.
QJsonObject invitationIndexRecord(const ServerInvitation &invitation, const QString &invitedByName,
                                  const QString &resourceTitle);

// The sharing operations' messages to the room; ids are upper-case UUID text.
QJsonObject createInvitationMessage(const QUuid &invitationId, const QString &email, const QString &role,
                                    const QString &resourceType);
// One member per document: its id, and the id and title.
QJsonObject setChildrenMessage(const QList<ServerChildDoc> &children);
QJsonObject addChildMessage(const QUuid &documentId, const QString &title);
QJsonObject removeChildMessage(const QUuid &documentId);
QJsonObject revokeAccessMessage(const QUuid &grantId);
QJsonObject declineInvitationMessage(const QUuid &invitationId);

QJsonObject initializeOwnershipMessage(const QString &ownerId, const QString &resourceType);
QJsonObject getAccessListMessage();
QJsonObject accessPingMessage();

// "ws(s)://<host>/parties/access/access-<ID>?token=<token>", the id in upper case and the token
// percent-encoded. None when the host is not a bare host name.
std::optional<QUrl> accessRoomUrl(const QString &host, const QUuid &resourceId, const QString &token);

} // namespace tolvu::sharing
