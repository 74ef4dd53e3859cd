/*
 * Converts the role, resource and invitation enums to their raw texts and back, and the two role
 * enums to JSON strings as well. Each enum has one list of texts that serves both directions, with
 * the position in the list as the enum value. JSON decoding first extracts the string and then
 * uses the same strict lookup, so a failure in either step gives no value.
 */
#include "roles.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace tolvu::model {

namespace {

// Declared without a body, so raw() or fromRaw() for an enum without its own list does not
// compile.
template <typename E>
struct Names;
template <>
struct Names<AccessRole>
{
    // The texts must keep the enumerator order of roles.h, since only the position links them:
    // "editor" is at 2, as AccessRole::editor is 2. Swapping two would silently exchange the
    // roles.
    static QStringList list() { return {QStringLiteral("viewer"), QStringLiteral("commenter"), QStringLiteral("editor"), QStringLiteral("admin")}; }
};
template <>
struct Names<ResourceType>
{
    static QStringList list() { return {QStringLiteral("document"), QStringLiteral("workspace")}; }
};
template <>
struct Names<InvitationStatus>
{
    static QStringList list() { return {QStringLiteral("pending"), QStringLiteral("accepted"), QStringLiteral("declined"), QStringLiteral("expired")}; }
};
template <>
struct Names<TeamRole>
{
    static QStringList list() { return {QStringLiteral("owner"), QStringLiteral("admin"), QStringLiteral("member"), QStringLiteral("guest")}; }
};

template <typename E>
QString raw(E value)
{
    return Names<E>::list().at(int(value));
}

template <typename E>
std::optional<E> fromRaw(const QString &text)
{
    // indexOf() compares whole texts with case, so "Editor" gives -1 and no value.
    const qsizetype i = Names<E>::list().indexOf(text);
    return i < 0 ? std::nullopt : std::optional<E>(E(i));
}

std::optional<QString> decodeJsonString(const QByteArray &json)
{
    // A bare JSON string is wrapped so the document parser accepts it.
    const QJsonDocument doc = QJsonDocument::fromJson("[" + json + "]");
    const QJsonArray array = doc.array();
    // Malformed or empty input leaves an empty array, and two strings separated by a comma make
    // two elements; both are refused, as is a lone number.
    if (array.size() != 1 || !array.at(0).isString())
        return std::nullopt;
    return array.at(0).toString();
}

QString encodeJsonString(const QString &text)
{
    // The array form lets the JSON writer do the quoting; the outer brackets are then cut off, so
    // ["admin"] becomes "admin" with its quotes kept.
    const QByteArray wrapped = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(wrapped.mid(1, wrapped.size() - 2));
}

} // namespace

QString rawValue(AccessRole role) { return raw(role); }
QString rawValue(ResourceType type) { return raw(type); }
QString rawValue(InvitationStatus status) { return raw(status); }
QString rawValue(TeamRole role) { return raw(role); }

std::optional<AccessRole> accessRoleFromRaw(const QString &text) { return fromRaw<AccessRole>(text); }
std::optional<ResourceType> resourceTypeFromRaw(const QString &text) { return fromRaw<ResourceType>(text); }
std::optional<InvitationStatus> invitationStatusFromRaw(const QString &text)
{
    return fromRaw<InvitationStatus>(text);
}
std::optional<TeamRole> teamRoleFromRaw(const QString &text) { return fromRaw<TeamRole>(text); }

QString encodeJson(AccessRole role) { return encodeJsonString(rawValue(role)); }
QString encodeJson(TeamRole role) { return encodeJsonString(rawValue(role)); }

std::optional<AccessRole> decodeAccessRoleJson(const QByteArray &json)
{
    const auto text = decodeJsonString(json);
    return text ? accessRoleFromRaw(*text) : std::nullopt;
}

std::optional<TeamRole> decodeTeamRoleJson(const QByteArray &json)
{
    const auto text = decodeJsonString(json);
    return text ? teamRoleFromRaw(*text) : std::nullopt;
}

const QList<AccessRole> &allAccessRoles()
{
    // Built on the first call and kept, so the returned reference stays valid after it. A new
    // enumerator has to be added here as well as in Names.
    static const QList<AccessRole> roles{AccessRole::viewer, AccessRole::commenter, AccessRole::editor,
                                         AccessRole::admin};
    return roles;
}

const QList<TeamRole> &allTeamRoles()
{
    static const QList<TeamRole> roles{TeamRole::owner, TeamRole::admin, TeamRole::member, TeamRole::guest};
    return roles;
}

} // namespace tolvu::model
