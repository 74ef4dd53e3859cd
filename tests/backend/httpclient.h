// A blocking HTTP client for the backend's endpoint tests: each call waits for its reply's signal.
#pragma once

#include <backend/testbackend.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSignalSpy>
#include <QTest>

namespace tolvu::testsupport {

// A status of 0 means no HTTP status arrived, as after a refused connection or when the wait in
// HttpClient::send ran out.
struct HttpResult
{
    int status = 0;
    QByteArray body;
    QHash<QByteArray, QByteArray> headers; // lower-cased names

    // A body that is not a JSON object gives an empty object, so error() then returns an empty
    // string instead of failing.
    QJsonObject object() const { return QJsonDocument::fromJson(body).object(); }
    QJsonArray array() const { return QJsonDocument::fromJson(body).array(); }
    QString error() const { return object().value(QStringLiteral("error")).toString(); }
    QByteArray header(const QByteArray &name) const { return headers.value(name); }
};

class HttpClient final
{
public:
    explicit HttpClient(TestBackend &backend) : m_backend(backend)
    {
        // Redirects are handed back, not followed, so a test can read a 302 and its Location
        // header itself.
        m_manager.setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    }

    // The path is sent as written (query included).
    HttpResult send(const QByteArray &method, const QByteArray &rawPath, const QByteArray &body = {},
                    const QList<QPair<QByteArray, QByteArray>> &headers = {})
    {
        // fromEncoded keeps percent escapes as they stand, so a %2B in the path goes out as %2B.
        const QUrl url = QUrl::fromEncoded("http://" + m_backend.host().toLatin1() + rawPath);
        QNetworkRequest request(url);
        for (const auto &[name, value] : headers)
            request.setRawHeader(name, value);
        QNetworkReply *reply = m_manager.sendCustomRequest(request, method, body);
        QSignalSpy finished(reply, &QNetworkReply::finished);
        // A reply that has already finished will not emit the signal again, and waiting for it
        // would cost the full ten seconds.
        if (!reply->isFinished())
            finished.wait(10000);
        HttpResult result;
        result.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        result.body = reply->readAll();
        for (const auto &[name, value] : reply->rawHeaderPairs())
            result.headers.insert(name.toLower(), value);
        reply->deleteLater();
        return result;
    }

    // With "Authorization: Bearer <token>" and JSON content headers, as the application's calls send them.
    HttpResult api(const QByteArray &method, const QByteArray &rawPath, const QString &token,
                   const QJsonValue &body = QJsonValue::Undefined)
    {
        QList<QPair<QByteArray, QByteArray>> headers = {{"Content-Type", "application/json"}, {"Accept", "application/json"}};
        if (!token.isEmpty())
            headers.append({"Authorization", "Bearer " + token.toUtf8()});
        QByteArray bytes;
        // Only an object becomes a body: the Undefined default, and an array too, sends no bytes
        // though Content-Type is still set.
        if (body.isObject())
            bytes = QJsonDocument(body.toObject()).toJson(QJsonDocument::Compact);
        return send(method, rawPath, bytes, headers);
    }

private:
    // Held by reference, so the backend must outlive the client.
    TestBackend &m_backend;
    QNetworkAccessManager m_manager;
};

} // namespace tolvu::testsupport
