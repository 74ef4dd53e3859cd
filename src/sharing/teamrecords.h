// The backend's team records, decoded strictly with the key names as they travel (camelCase).
#pragma once

#include <core/result.h>

#include <QByteArray>
#include <QDateTime>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <optional>

namespace tolvu::sharing {

struct APIMember
{
    QString id;
    QString userId;
    QString email;
    std::optional<QString> displayName;
    QString role;
    double joinedAt = 0; // milliseconds since 1970

    static core::Result<APIMember> fromJson(const QJsonValue &value);
};

struct APIOrganization
{
    QString id;
    QString name;
    QString ownerId;
    double createdAt = 0; // milliseconds since 1970, fraction kept
    std::optional<QString> myRole;
    std::optional<QList<APIMember>> members;

    static core::Result<APIOrganization> fromJson(const QJsonValue &value);
};

// The detail reply: "myRole" and "members" are required.
struct OrgDetail
{
    QString id;
    QString name;
    QString ownerId;
    double createdAt = 0;
    QString myRole;
    QList<APIMember> members;

    static core::Result<OrgDetail> fromJson(const QJsonValue &value);
};

// Parse the body as JSON and decode it; a body that is not JSON fails.
core::Result<APIOrganization> decodeOrganization(const QByteArray &body);
core::Result<QList<APIOrganization>> decodeOrganizationList(const QByteArray &body);
core::Result<OrgDetail> decodeOrgDetail(const QByteArray &body);

// Milliseconds since 1970 as a date; the fraction is kept to the millisecond.
QDateTime dateFromMilliseconds(double ms);

} // namespace tolvu::sharing
