/*
 * Converts between the JSON of the access room and typed records. Incoming text is parsed, then
 * its members are read through an AccessFieldReader, which remembers whether any read failed; the
 * decoders check that once at the end and return a whole result or none. Nested records get a
 * reader of their own, and their failure passes up to the outer one. Outgoing messages are built
 * as plain objects with a "type" member, and accessRoomUrl makes the address of the room.
 */
#include "accessmessages.h"

#include <core/hosts.h>
#include <core/uuid.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QUrlQuery>
#include <cmath>

namespace tolvu::sharing {

namespace {

// Reads members of one JSON object; the first wrong member marks the whole reader failed.
class AccessFieldReader final
{
public:
    // Keeps a reference to the object, so a temporary must not be passed in.
    explicit AccessFieldReader(const QJsonObject &object) : m_object(object) {}

    bool ok() const { return m_ok; }

    // On failure the result is an empty text, which a valid member may also hold. Only ok() tells
    // the two apart.
    QString text(const char *name)
    {
        const QJsonValue value = m_object.value(QLatin1String(name));
        if (!value.isString()) {
            m_ok = false;
            return {};
        }
        return value.toString();
    }

    double number(const char *name)
    {
        const QJsonValue value = m_object.value(QLatin1String(name));
        // The 0 returned on failure is a filler and can also be a real value, so here too ok()
        // decides.
        if (!value.isDouble() || !std::isfinite(value.toDouble())) {
            m_ok = false;
            return 0;
        }
        return value.toDouble();
    }

    // No value has two meanings: an absent or null member, which is fine, and a member of the
    // wrong type, which also marks the reader failed.
    std::optional<QString> optionalText(const char *name)
    {
        const QJsonValue value = m_object.value(QLatin1String(name));
        if (value.isUndefined() || value.isNull())
            return std::nullopt;
        if (!value.isString()) {
            m_ok = false;
            return std::nullopt;
        }
        return value.toString();
    }

    // An optional member holding one record.
    template <typename T, typename Decode>
    std::optional<T> optionalRecord(const char *name, Decode decode)
    {
        const QJsonValue value = m_object.value(QLatin1String(name));
        if (value.isUndefined() || value.isNull())
            return std::nullopt;
        // A value that is not an object and an object its decoder refuses end alike: no record,
        // and the enclosing message fails.
        std::optional<T> record = value.isObject() ? decode(value.toObject()) : std::nullopt;
        if (!record)
            m_ok = false;
        return record;
    }

    // An optional member holding an object of records (member names not read) or an array of them.
    template <typename T, typename Decode>
    std::optional<QList<T>> optionalRecords(const char *name, bool asObject, Decode decode)
    {
        const QJsonValue value = m_object.value(QLatin1String(name));
        if (value.isUndefined() || value.isNull())
            return std::nullopt;
        // The shape must be the one the caller asked for. An array where an object is expected
        // fails, even if its records are good.
        if (asObject ? !value.isObject() : !value.isArray()) {
            m_ok = false;
            return std::nullopt;
        }
        QList<QJsonValue> values;
        if (asObject) {
            const QJsonObject object = value.toObject();
            values.reserve(object.size());
            // Records taken from an object come in sorted order of their member names, not in the
            // order they were sent; those from an array keep their order.
            for (auto it = object.begin(); it != object.end(); ++it)
                values.append(it.value());
        } else {
            const QJsonArray array = value.toArray();
            values.reserve(array.size());
            for (const QJsonValue &v : array)
                values.append(v);
        }
        QList<T> records;
        records.reserve(values.size());
        for (const QJsonValue &v : values) {
            // One bad record gives up the whole list, so no shortened list can pass for a complete
            // one. A null element fails too, unlike a null in place of the list itself.
            std::optional<T> record = v.isObject() ? decode(v.toObject()) : std::nullopt;
            if (!record) {
                m_ok = false;
                return std::nullopt;
            }
            records.append(std::move(*record));
        }
        return records;
    }

private:
    const QJsonObject &m_object;
    // Goes from true to false and never back, which lets a decoder read all its members in a row
    // and check just once.
    bool m_ok = true;
};

// Texts are taken as received, without a check against known values. An unknown role passes here
// and becomes "viewer" only when the grant is turned into a row.
std::optional<ServerAccessGrant> decodeAccessGrantRecord(const QJsonObject &object)
{
    AccessFieldReader r(object);
    ServerAccessGrant grant;
    grant.id = r.text("id");
    grant.resourceId = r.text("resourceId");
    grant.resourceType = r.text("resourceType");
    grant.grantedToId = r.text("grantedToId");
    grant.grantedToType = r.text("grantedToType");
    grant.role = r.text("role");
    grant.grantedBy = r.text("grantedBy");
    grant.grantedAt = r.number("grantedAt");
    grant.inheritedFromWorkspaceId = r.optionalText("inheritedFromWorkspaceId");
    return r.ok() ? std::optional(grant) : std::nullopt;
}

// All eight members are required. A missing status or a date sent as text refuses the invitation.
std::optional<ServerInvitation> decodeAccessInvitationRecord(const QJsonObject &object)
{
    AccessFieldReader r(object);
    ServerInvitation invitation;
    invitation.id = r.text("id");
    invitation.resourceId = r.text("resourceId");
    invitation.resourceType = r.text("resourceType");
    invitation.invitedEmail = r.text("invitedEmail");
    invitation.role = r.text("role");
    invitation.invitedBy = r.text("invitedBy");
    invitation.invitedAt = r.number("invitedAt");
    invitation.status = r.text("status");
    return r.ok() ? std::optional(invitation) : std::nullopt;
}

// An empty title is accepted, but a missing one refuses the child and with it the list it came in.
std::optional<ServerChildDoc> decodeAccessChildRecord(const QJsonObject &object)
{
    AccessFieldReader r(object);
    ServerChildDoc child;
    child.id = r.text("id");
    child.title = r.text("title");
    return r.ok() ? std::optional(child) : std::nullopt;
}

// Reads the member names of the invitation index, "email" and "createdAt", where the access room's
// own invitations have "invitedEmail" and "invitedAt". The names of the inviter, the resource and
// the organization may be absent.
std::optional<model::PendingInvitation> decodePendingInvitationRecord(const QJsonObject &object)
{
    AccessFieldReader r(object);
    model::PendingInvitation invitation;
    invitation.id = r.text("id");
    invitation.email = r.text("email");
    invitation.resourceId = r.text("resourceId");
    invitation.resourceType = r.text("resourceType");
    invitation.role = r.text("role");
    invitation.invitedBy = r.text("invitedBy");
    invitation.invitedByName = r.optionalText("invitedByName");
    invitation.resourceTitle = r.optionalText("resourceTitle");
    invitation.status = r.text("status");
    invitation.createdAt = r.number("createdAt");
    invitation.organizationId = r.optionalText("organizationId");
    invitation.organizationName = r.optionalText("organizationName");
    return r.ok() ? std::optional(invitation) : std::nullopt;
}

} // namespace

// Only "success" is required. A response with success false still decodes, so the caller must look
// at that member as well as at whether there is a result.
std::optional<AcceptResponse> decodeAcceptResponse(QByteArrayView utf8)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(utf8.toByteArray(), &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    const QJsonValue success = object.value(QStringLiteral("success"));
    // Checked by hand because the reader has no method for Booleans. A missing member is Undefined
    // and fails here as well.
    if (!success.isBool())
        return std::nullopt;
    AccessFieldReader r(object);
    AcceptResponse response;
    response.success = success.toBool();
    response.grant = r.optionalRecord<ServerAccessGrant>("grant", decodeAccessGrantRecord);
    response.resourceType = r.optionalText("resourceType");
    // The two lists differ in shape: children arrive as an object of records, childGrants as an
    // array.
    response.children = r.optionalRecords<ServerChildDoc>("children", true, decodeAccessChildRecord);
    response.childGrants = r.optionalRecords<ServerAccessGrant>("childGrants", false, decodeAccessGrantRecord);
    if (!r.ok())
        return std::nullopt;
    return response;
}

// Returns all entries or an error, never the readable part of the list. An empty array is a
// success with an empty list.
core::Result<QList<model::PendingInvitation>> decodePendingInvitations(QByteArrayView utf8)
{
    using Failure = core::Result<QList<model::PendingInvitation>>;
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(utf8.toByteArray(), &parseError);
    if (parseError.error != QJsonParseError::NoError)
        return Failure::failure(QStringLiteral("The data couldn't be read because it isn't in the correct format."));
    // A parsed document is either an array or an object, so whatever is not an array here is the
    // dictionary the text speaks of.
    if (!document.isArray())
        return Failure::failure(QStringLiteral("Expected to decode Array but found a dictionary instead."));
    QList<model::PendingInvitation> list;
    const QJsonArray array = document.array();
    list.reserve(array.size());
    for (qsizetype i = 0; i < array.size(); ++i) {
        const QJsonValue value = array.at(i);
        std::optional<model::PendingInvitation> entry =
            value.isObject() ? decodePendingInvitationRecord(value.toObject()) : std::nullopt;
        // The index counts from zero: a bad third entry is reported as "(index 2)".
        if (!entry) {
            return Failure::failure(u"The data couldn't be read because it is missing or has the wrong type (index "
                                    + QString::number(i) + u").");
        }
        list.append(std::move(*entry));
    }
    return list;
}

// Renames as it copies: invitedEmail becomes "email" and invitedAt becomes "createdAt", the names
// decodePendingInvitationRecord reads. The inviter's name and the resource title come from the
// caller, since the invitation itself does not hold them.
QJsonObject invitationIndexRecord(const ServerInvitation &invitation, const QString &invitedByName,
                                  const QString &resourceTitle)
{
    return {{QStringLiteral("id"), invitation.id},
            {QStringLiteral("email"), invitation.invitedEmail},
            {QStringLiteral("resourceId"), invitation.resourceId},
            {QStringLiteral("resourceType"), invitation.resourceType},
            {QStringLiteral("role"), invitation.role},
            {QStringLiteral("invitedBy"), invitation.invitedBy},
            {QStringLiteral("invitedByName"), invitedByName},
            {QStringLiteral("resourceTitle"), resourceTitle},
            {QStringLiteral("createdAt"), invitation.invitedAt}};
}

// The id is chosen by the caller and sent along, so the caller knows it before any answer arrives.
QJsonObject createInvitationMessage(const QUuid &invitationId, const QString &email, const QString &role,
                                    const QString &resourceType)
{
    const QJsonObject invitation{{QStringLiteral("id"), core::uuidText(invitationId)},
                                 {QStringLiteral("invitedEmail"), email},
                                 {QStringLiteral("role"), role},
                                 {QStringLiteral("resourceType"), resourceType}};
    return {{QStringLiteral("type"), QStringLiteral("createInvitation")}, {QStringLiteral("invitation"), invitation}};
}

QJsonObject setChildrenMessage(const QList<ServerChildDoc> &children)
{
    QJsonObject members;
    // Members are keyed by child id, so of two children with the same id the later one replaces
    // the earlier. An empty list still sends an empty "children" object.
    for (const ServerChildDoc &child : children)
        members.insert(child.id, QJsonObject{{QStringLiteral("id"), child.id}, {QStringLiteral("title"), child.title}});
    return {{QStringLiteral("type"), QStringLiteral("setChildren")}, {QStringLiteral("children"), members}};
}

// Here the id is written by core::uuidText, while setChildrenMessage sends the id text it is
// given. removeChildMessage uses the same form as this one.
QJsonObject addChildMessage(const QUuid &documentId, const QString &title)
{
    const QJsonObject child{{QStringLiteral("id"), core::uuidText(documentId)}, {QStringLiteral("title"), title}};
    return {{QStringLiteral("type"), QStringLiteral("addChild")}, {QStringLiteral("child"), child}};
}

QJsonObject removeChildMessage(const QUuid &documentId)
{
    return {{QStringLiteral("type"), QStringLiteral("removeChild")},
            {QStringLiteral("childId"), core::uuidText(documentId)}};
}

QJsonObject revokeAccessMessage(const QUuid &grantId)
{
    return {{QStringLiteral("type"), QStringLiteral("revokeAccess")}, {QStringLiteral("grantId"), core::uuidText(grantId)}};
}

QJsonObject declineInvitationMessage(const QUuid &invitationId)
{
    return {{QStringLiteral("type"), QStringLiteral("declineInvitation")},
            {QStringLiteral("invitationId"), core::uuidText(invitationId)}};
}

// One structure serves every message type. Only "type" is required, so {"type":"x"} decodes with
// all other members unset. Whether the members fit the type is not checked, so the receiver must
// test each optional before using it. Members not named here are ignored.
std::optional<AccessServerMessage> decodeAccessServerMessage(QByteArrayView utf8)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(utf8.toByteArray(), &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    AccessFieldReader r(object);
    AccessServerMessage message;
    message.type = r.text("type");
    message.ownerId = r.optionalText("ownerId");
    message.ownerType = r.optionalText("ownerType");
    // Grants, invitations and children come as objects keyed by name; childGrants and
    // inheritedGrants further down come as arrays. Mixing up the flag would refuse the whole
    // message.
    message.grants = r.optionalRecords<ServerAccessGrant>("grants", true, decodeAccessGrantRecord);
    message.invitations = r.optionalRecords<ServerInvitation>("invitations", true, decodeAccessInvitationRecord);
    message.grant = r.optionalRecord<ServerAccessGrant>("grant", decodeAccessGrantRecord);
    message.invitation = r.optionalRecord<ServerInvitation>("invitation", decodeAccessInvitationRecord);
    message.grantId = r.optionalText("grantId");
    message.invitationId = r.optionalText("invitationId");
    message.message = r.optionalText("message");
    message.children = r.optionalRecords<ServerChildDoc>("children", true, decodeAccessChildRecord);
    message.childGrants = r.optionalRecords<ServerAccessGrant>("childGrants", false, decodeAccessGrantRecord);
    message.child = r.optionalRecord<ServerChildDoc>("child", decodeAccessChildRecord);
    message.childId = r.optionalText("childId");
    message.inheritedGrants = r.optionalRecords<ServerAccessGrant>("inheritedGrants", false, decodeAccessGrantRecord);
    // A malformed member refuses the message even if its type has no use for that member.
    if (!r.ok())
        return std::nullopt;
    return message;
}

// The owner is sent as a "user" in every case; only the resource type varies.
QJsonObject initializeOwnershipMessage(const QString &ownerId, const QString &resourceType)
{
    return {{QStringLiteral("type"), QStringLiteral("initializeOwnership")},
            {QStringLiteral("ownerId"), ownerId},
            {QStringLiteral("ownerType"), QStringLiteral("user")},
            {QStringLiteral("resourceType"), resourceType}};
}

QJsonObject getAccessListMessage()
{
    return {{QStringLiteral("type"), QStringLiteral("getAccessList")}};
}

QJsonObject accessPingMessage()
{
    return {{QStringLiteral("type"), QStringLiteral("ping")}};
}

// Gives no address when the host yields no base address or the finished one is not valid.
std::optional<QUrl> accessRoomUrl(const QString &host, const QUuid &resourceId, const QString &token)
{
    std::optional<QUrl> url = core::hostBaseUrl(host, true);
    if (!url)
        return std::nullopt;
    // Replaces any path the base address had. Strict mode takes the path as it stands without
    // repairing it, and the validity check at the end catches one that is malformed.
    url->setPath(u"/parties/access/access-" + core::uuidText(resourceId), QUrl::StrictMode);
    // Encoded by hand so that "+", "&", "=" or "#" in the token stay inside its value.
    QUrlQuery query;
    // The token "a+b&c" becomes "a%2Bb%26c". Percent-encoded text is plain ASCII, so the Latin-1
    // conversion loses nothing.
    query.addQueryItem(QStringLiteral("token"), QString::fromLatin1(QUrl::toPercentEncoding(token)));
    url->setQuery(query);
    if (!url->isValid())
        return std::nullopt;
    return url;
}

} // namespace tolvu::sharing
