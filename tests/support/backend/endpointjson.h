// JSON helpers of the HTTP endpoints: replies, and the exact-form checks whose failures are violations.
#pragma once

#include "backendhttp.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace tolvu::testsupport {

enum class JsonKind { String, Number, Bool, Object, Array };

struct JsonField
{
    const char *key;
    JsonKind kind;
    bool required = true;
};

// An object or an array as the whole body.
BackendResponse jsonReply(int status, const QJsonValue &value);

// The body as one JSON object, or none when it is not one.
std::optional<QJsonObject> jsonObjectBody(const QByteArray &body);
// What differs from the form: missing or unknown keys, null, wrong types. Empty when it fits.
QStringList formProblems(const QJsonObject &object, const QList<JsonField> &form);

bool isUpperUuid(const QString &text);
bool isLowerUuid(const QString &text);
// "yyyy-MM-ddTHH:mm:ssZ" and nothing else (no fraction, no offset).
std::optional<QDateTime> parseStrictUtc(const QString &text);
// camelCase keys to snake_case, at every depth.
QJsonValue snakeCased(const QJsonValue &value);
QString snakeCase(const QString &key);

} // namespace tolvu::testsupport
