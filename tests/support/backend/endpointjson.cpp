/*
 * Builds and reads the JSON that the endpoints exchange, and converts key names. The functions
 * keep no state apart from compiled patterns, and report unusable input as an empty optional
 * rather than an error text.
 */
#include "endpointjson.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTimeZone>

namespace tolvu::testsupport {

// A value that is neither array nor object is sent as "{}", since toObject() gives an empty object
// for it.
BackendResponse jsonReply(int status, const QJsonValue &value)
{
    BackendResponse reply;
    reply.status = status;
    if (value.isArray())
        reply.body = QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact);
    else
        reply.body = QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
    reply.headers.append({QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/json")});
    return reply;
}

std::optional<QJsonObject> jsonObjectBody(const QByteArray &body)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return document.object();
}

bool isLowerUuid(const QString &text)
{
    static const QRegularExpression form(
        QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$"));
    return form.match(text).hasMatch();
}

std::optional<QDateTime> parseStrictUtc(const QString &text)
{
    static const QRegularExpression form(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2}Z$"));
    if (!form.match(text).hasMatch())
        return std::nullopt;
    // The pattern checks digits alone, so month 13 gets this far and is refused by the parse.
    // left(19) cuts off the "Z".
    QDateTime time = QDateTime::fromString(text.left(19), QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
    if (!time.isValid())
        return std::nullopt;
    // Sets the zone without shifting the clock fields: 12:00 in the text stays 12:00, now in UTC.
    time.setTimeZone(QTimeZone::utc());
    return time;
}

QString snakeCase(const QString &key)
{
    QString out;
    for (qsizetype i = 0; i < key.size(); ++i) {
        const QChar c = key.at(i);
        if (c.isUpper()) {
            const bool afterLower = i > 0 && key.at(i - 1).isLower();
            // Splits a run of capitals before its last letter when a new word starts there:
            // "HTTPServer" becomes "http_server", while "userID" becomes "user_id" through
            // afterLower alone.
            const bool runEnds = i > 0 && key.at(i - 1).isUpper() && i + 1 < key.size() && key.at(i + 1).isLower();
            if (afterLower || runEnds)
                out += QLatin1Char('_');
            out += c.toLower();
        } else {
            out += c;
        }
    }
    return out;
}

// Recurses through arrays and objects; other values come back unchanged, so text that happens to
// be camelCase is kept.
QJsonValue snakeCased(const QJsonValue &value)
{
    if (value.isArray()) {
        QJsonArray out;
        for (const QJsonValue &item : value.toArray())
            out.append(snakeCased(item));
        return out;
    }
    if (value.isObject()) {
        QJsonObject out;
        const QJsonObject object = value.toObject();
        for (auto it = object.begin(); it != object.end(); ++it)
            out.insert(snakeCase(it.key()), snakeCased(it.value()));
        return out;
    }
    return value;
}

} // namespace tolvu::testsupport
