// JSON helpers of the HTTP endpoints: replies, bodies, strict times and ids, key case.
#pragma once

#include "backendhttp.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace tolvu::testsupport {

// An object or an array as the whole body.
BackendResponse jsonReply(int status, const QJsonValue &value);

// The body as one JSON object, or none when it is not one.
std::optional<QJsonObject> jsonObjectBody(const QByteArray &body);

bool isLowerUuid(const QString &text);
// "yyyy-MM-ddTHH:mm:ssZ" and nothing else (no fraction, no offset).
std::optional<QDateTime> parseStrictUtc(const QString &text);
// camelCase keys to snake_case, at every depth.
QJsonValue snakeCased(const QJsonValue &value);
QString snakeCase(const QString &key);

} // namespace tolvu::testsupport
