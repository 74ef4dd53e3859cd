/*
 * Turns JSON reply bodies about teams into typed records, or into a failure that carries a text. A
 * body is parsed into a JSON value first, then a fromJson function checks it field by field
 * through the small readers below. Those return false and set the error text, and the first
 * failure ends the decoding, so a caller gets a complete record or none. Keys that are not read
 * are ignored.
 */
#include "teamrecords.h"

#include <core/clock.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <cmath>

namespace tolvu::sharing {

namespace {

// T appears only in the return type, so each call has to name it.
template <typename T> core::Result<T> teamRecordFailure(const QString &text)
{
    return core::Result<T>::failure(text);
}

// On failure out keeps its old value and error names the key. An empty string is still text and
// passes.
bool teamRecordText(const QJsonObject &object, const char *key, QString *out, QString *error)
{
    const QJsonValue value = object.value(QLatin1String(key));
    if (!value.isString()) {
        *error = QStringLiteral("Missing or invalid \"%1\"").arg(QLatin1String(key));
        return false;
    }
    *out = value.toString();
    return true;
}

bool teamRecordNumber(const QJsonObject &object, const char *key, double *out, QString *error)
{
    const QJsonValue value = object.value(QLatin1String(key));
    // Only JSON numbers count: a quoted "5" is refused, not converted.
    if (!value.isDouble() || !std::isfinite(value.toDouble())) {
        *error = QStringLiteral("Missing or invalid \"%1\"").arg(QLatin1String(key));
        return false;
    }
    *out = value.toDouble();
    return true;
}

// Missing or null gives none; any other non-text fails.
bool teamRecordOptionalText(const QJsonObject &object, const char *key, std::optional<QString> *out, QString *error)
{
    const QJsonValue value = object.value(QLatin1String(key));
    // Undefined is what a lookup of a missing key returns.
    if (value.isUndefined() || value.isNull()) {
        out->reset();
        return true;
    }
    if (!value.isString()) {
        *error = QStringLiteral("Invalid \"%1\"").arg(QLatin1String(key));
        return false;
    }
    *out = value.toString();
    return true;
}

// A missing key arrives here as undefined, which is not an array, so it fails. Entries read before
// a bad one stay in out; callers drop their half-filled record in that case.
bool teamRecordMembers(const QJsonValue &value, QList<APIMember> *out, QString *error)
{
    if (!value.isArray()) {
        *error = QStringLiteral("Invalid \"members\"");
        return false;
    }
    for (const QJsonValue &entry : value.toArray()) {
        core::Result<APIMember> member = APIMember::fromJson(entry);
        if (!member) {
            *error = member.error();
            return false;
        }
        out->append(member.value());
    }
    return true;
}

// The four fields both team records share.
bool teamRecordHead(const QJsonObject &object, QString *id, QString *name, QString *ownerId, double *createdAt,
                    QString *error)
{
    // The && chain stops at the first bad field, so error describes that one: with both name and
    // createdAt missing, it names "name".
    return teamRecordText(object, "id", id, error) && teamRecordText(object, "name", name, error) &&
           teamRecordText(object, "ownerId", ownerId, error) &&
           teamRecordNumber(object, "createdAt", createdAt, error);
}

core::Result<QJsonValue> teamRecordParse(const QByteArray &body)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(body, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        return core::Result<QJsonValue>::failure(u"The data couldn’t be read because it isn’t in the correct format: " +
                                                 parseError.errorString());
    // A parsed document holds either an array or an object, so what is not an array can be
    // returned as an object.
    if (document.isArray())
        return QJsonValue(document.array());
    return QJsonValue(document.object());
}

} // namespace

core::Result<APIMember> APIMember::fromJson(const QJsonValue &value)
{
    if (!value.isObject())
        return teamRecordFailure<APIMember>(QStringLiteral("A member is not an object"));
    const QJsonObject object = value.toObject();
    APIMember member;
    QString error;
    // Only displayName may be missing. The role stays plain text here, so an unfamiliar one does
    // not fail the member.
    if (!teamRecordText(object, "id", &member.id, &error) || !teamRecordText(object, "userId", &member.userId, &error) ||
        !teamRecordText(object, "email", &member.email, &error) ||
        !teamRecordOptionalText(object, "displayName", &member.displayName, &error) ||
        !teamRecordText(object, "role", &member.role, &error) ||
        !teamRecordNumber(object, "joinedAt", &member.joinedAt, &error))
        return teamRecordFailure<APIMember>(error);
    return member;
}

core::Result<APIOrganization> APIOrganization::fromJson(const QJsonValue &value)
{
    if (!value.isObject())
        return teamRecordFailure<APIOrganization>(QStringLiteral("A team is not an object"));
    const QJsonObject object = value.toObject();
    APIOrganization org;
    QString error;
    if (!teamRecordHead(object, &org.id, &org.name, &org.ownerId, &org.createdAt, &error) ||
        !teamRecordOptionalText(object, "myRole", &org.myRole, &error))
        return teamRecordFailure<APIOrganization>(error);
    const QJsonValue members = object.value(QLatin1String("members"));
    // Members are optional in this record, and teamRecordMembers refuses undefined and null, so
    // both are filtered out first. An empty array is still read and assigned.
    if (!members.isUndefined() && !members.isNull()) {
        QList<APIMember> list;
        if (!teamRecordMembers(members, &list, &error))
            return teamRecordFailure<APIOrganization>(error);
        org.members = list;
    }
    return org;
}

core::Result<OrgDetail> OrgDetail::fromJson(const QJsonValue &value)
{
    if (!value.isObject())
        return teamRecordFailure<OrgDetail>(QStringLiteral("A team is not an object"));
    const QJsonObject object = value.toObject();
    OrgDetail detail;
    QString error;
    // Stricter than APIOrganization: myRole and members must both be present, though members may
    // be an empty array.
    if (!teamRecordHead(object, &detail.id, &detail.name, &detail.ownerId, &detail.createdAt, &error) ||
        !teamRecordText(object, "myRole", &detail.myRole, &error) ||
        !teamRecordMembers(object.value(QLatin1String("members")), &detail.members, &error))
        return teamRecordFailure<OrgDetail>(error);
    return detail;
}

core::Result<APIOrganization> decodeOrganization(const QByteArray &body)
{
    core::Result<QJsonValue> json = teamRecordParse(body);
    if (!json)
        return teamRecordFailure<APIOrganization>(json.error());
    // An array body parses without error and is refused here, as it is not an object.
    return APIOrganization::fromJson(*json);
}

core::Result<QList<APIOrganization>> decodeOrganizationList(const QByteArray &body)
{
    core::Result<QJsonValue> json = teamRecordParse(body);
    if (!json)
        return teamRecordFailure<QList<APIOrganization>>(json.error());
    if (!json->isArray())
        return teamRecordFailure<QList<APIOrganization>>(QStringLiteral("The team list is not an array"));
    QList<APIOrganization> list;
    // One bad entry fails the whole list, so a caller never sees a shortened one; an empty array
    // succeeds with an empty list.
    for (const QJsonValue &entry : json->toArray()) {
        core::Result<APIOrganization> org = APIOrganization::fromJson(entry);
        if (!org)
            return teamRecordFailure<QList<APIOrganization>>(org.error());
        list.append(org.value());
    }
    return list;
}

core::Result<OrgDetail> decodeOrgDetail(const QByteArray &body)
{
    core::Result<QJsonValue> json = teamRecordParse(body);
    if (!json)
        return teamRecordFailure<OrgDetail>(json.error());
    return OrgDetail::fromJson(*json);
}

QDateTime dateFromMilliseconds(double ms)
{
    // The value is bounded before rounding because llround has no defined result for numbers
    // outside its range. Fractions go to the nearest millisecond, so llround makes 1500.6 into
    // 1501, where a plain cast would give 1500.
    return QDateTime::fromMSecsSinceEpoch(qint64(std::llround(core::boundedMilliseconds(ms))), Qt::UTC);
}

} // namespace tolvu::sharing
