// One HTTP request as the test backend parsed it, and the answer a route gives.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrlQuery>

namespace tolvu::testsupport {

enum class TokenStatus { Missing, Unknown, Expired, SignedOut, Valid };

struct BackendRequest
{
    QByteArray method;              // as sent, e.g. "GET"
    QByteArray rawPath;             // the request target exactly as sent, query included
    QString path;                   // percent-decoded path without the query
    QUrlQuery query;                // the raw path's query
    QHash<QByteArray, QByteArray> headers; // names lower-cased; a repeated header keeps its last value
    QByteArray body;
    QString token;                  // from "Authorization: Bearer …", else the "token" query item
    TokenStatus tokenStatus = TokenStatus::Missing;
    QString userId;                 // the token's user when tokenStatus is Valid, else empty

    QByteArray header(const QByteArray &lowerCaseName) const { return headers.value(lowerCaseName); }
    bool hasUser() const { return tokenStatus == TokenStatus::Valid; }
    // The body as a JSON object; ok is false when it is not one.
    QJsonObject jsonObject(bool *ok = nullptr) const;
};

struct BackendResponse
{
    int status = 200;
    QList<QPair<QByteArray, QByteArray>> headers; // Content-Length and Connection are added by the server
    QByteArray body;

    static BackendResponse json(int status, const QJsonObject &object);
    static BackendResponse json(int status, const QJsonDocument &document);
    static BackendResponse text(int status, const QByteArray &body, const QByteArray &contentType = "text/plain; charset=utf-8");
    // {"error": message}
    static BackendResponse error(int status, const QString &message);
    static BackendResponse redirect(const QByteArray &location, int status = 302);
    static BackendResponse empty(int status) { return BackendResponse{status, {}, {}}; }
    void setHeader(const QByteArray &name, const QByteArray &value);
};

// A scripted answer that takes the place of a route's handler for one request.
struct ScriptedReply
{
    enum class Kind {
        Reply,      // status, headers and body as given
        Silence,    // read the request and never answer
        Truncated,  // announce the whole body's length, send half of it, then close the connection
        PassThrough // the route's own handler answers (after delayMs)
    };
    Kind kind = Kind::Reply;
    int status = 200;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    qint64 delayMs = 0; // on the backend's scheduler, before answering

    static ScriptedReply reply(int status, const QByteArray &body = {}, const QByteArray &contentType = "application/json");
    static ScriptedReply jsonError(int status, const QString &message);
    static ScriptedReply html(int status, const QByteArray &body);
    static ScriptedReply silence() { ScriptedReply r; r.kind = Kind::Silence; return r; }
    static ScriptedReply truncated(int status, const QByteArray &body);
    static ScriptedReply delayed(qint64 ms) { ScriptedReply r; r.kind = Kind::PassThrough; r.delayMs = ms; return r; }
};

} // namespace tolvu::testsupport
