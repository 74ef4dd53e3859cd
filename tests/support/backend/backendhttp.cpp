/*
 * Builds the answers that routes and tests give, and reads request bodies as JSON objects. The
 * JSON and error responses end in the QJsonDocument overload, so they share one compact format and
 * Content-Type. The scripted error, HTML and truncated replies start from ScriptedReply::reply,
 * and truncated() then changes only the kind.
 */
#include "backendhttp.h"

namespace tolvu::testsupport {

QJsonObject BackendRequest::jsonObject(bool *ok) const
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    // A body of [1] parses without error but is an array, so ok becomes false; {} gives true with
    // an empty object, and only ok tells it from a failure.
    const bool isObject = error.error == QJsonParseError::NoError && document.isObject();
    if (ok)
        *ok = isObject;
    return isObject ? document.object() : QJsonObject();
}

BackendResponse BackendResponse::json(int status, const QJsonObject &object)
{
    return json(status, QJsonDocument(object));
}

BackendResponse BackendResponse::json(int status, const QJsonDocument &document)
{
    return BackendResponse{status, {{"Content-Type", "application/json"}}, document.toJson(QJsonDocument::Compact)};
}

BackendResponse BackendResponse::text(int status, const QByteArray &body, const QByteArray &contentType)
{
    return BackendResponse{status, {{"Content-Type", contentType}}, body};
}

BackendResponse BackendResponse::error(int status, const QString &message)
{
    return json(status, QJsonObject{{QStringLiteral("error"), message}});
}

BackendResponse BackendResponse::redirect(const QByteArray &location, int status)
{
    return BackendResponse{status, {{"Location", location}}, {}};
}

void BackendResponse::setHeader(const QByteArray &name, const QByteArray &value)
{
    // Names match in any letter case, and a match keeps its place and spelling: setting
    // content-type over Content-Type changes only the value.
    for (auto &header : headers) {
        if (header.first.compare(name, Qt::CaseInsensitive) == 0) {
            header.second = value;
            return;
        }
    }
    headers.append({name, value});
}

ScriptedReply ScriptedReply::reply(int status, const QByteArray &body, const QByteArray &contentType)
{
    ScriptedReply r;
    r.status = status;
    r.body = body;
    // An empty content type leaves the header out altogether.
    if (!contentType.isEmpty())
        r.headers.append({"Content-Type", contentType});
    return r;
}

ScriptedReply ScriptedReply::jsonError(int status, const QString &message)
{
    return reply(status, QJsonDocument(QJsonObject{{QStringLiteral("error"), message}}).toJson(QJsonDocument::Compact));
}

ScriptedReply ScriptedReply::html(int status, const QByteArray &body)
{
    return reply(status, body, "text/html; charset=utf-8");
}

ScriptedReply ScriptedReply::truncated(int status, const QByteArray &body)
{
    ScriptedReply r = reply(status, body);
    r.kind = Kind::Truncated;
    return r;
}

} // namespace tolvu::testsupport
