/*
 * Sends an action to a document's room as a JSON POST and turns whatever comes back into a single
 * optional error. The shorter post fills in the configured host and forwards to the longer one,
 * which builds the address with actionUrl, sends through one shared network manager and returns.
 * When the reply finishes, its status, body and error go to handleResponse, which logs the outcome
 * and calls the completion. That last step touches no network object, so it can be driven with
 * plain values.
 */
#include "collabserverapi.h"

#include <core/hosts.h>
#include <core/log.h>
#include <core/uuid.h>

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QStringDecoder>

namespace tolvu::editor {

namespace {

// Qt restarts this timer whenever bytes move, so it limits a minute of silence, not the whole
// transfer.
constexpr int requestTimeoutMs = 60000;

QNetworkAccessManager *sharedNetwork()
{
    // The application object owns the manager; the QPointer turns null when that owner deletes it,
    // so no dangling pointer is handed out.
    static QPointer<QNetworkAccessManager> network;
    if (!network)
        network = new QNetworkAccessManager(QCoreApplication::instance());
    return network;
}

CollabServerError apiError(int code, const QString &description)
{
    return {CollabServerAPI::errorDomain, code, description};
}

} // namespace

QString CollabServerAPI::host()
{
    return core::collabHost();
}

QString CollabServerAPI::roomId(const QUuid &documentId)
{
    return QStringLiteral("doc-") + core::uuidText(documentId);
}

bool CollabServerAPI::canResetDocument(bool canEdit)
{
    return canEdit && hasHost();
}

std::optional<QUrl> CollabServerAPI::actionUrl(const QString &host, const QString &roomId)
{
    // An empty id would leave the path at "/parties/main/", which names no room.
    if (roomId.isEmpty())
        return std::nullopt;
    std::optional<QUrl> url = core::hostBaseUrl(host);
    if (!url)
        return std::nullopt;
    // The room id is one path segment, whatever it holds.
    url->setPath(QStringLiteral("/parties/main/") + QString::fromLatin1(QUrl::toPercentEncoding(roomId)),
                 QUrl::StrictMode);
    if (!url->isValid())
        return std::nullopt;
    return url;
}

void CollabServerAPI::post(const QString &roomId, const QString &action, Completion completion,
                           QObject *context)
{
    post(host(), roomId, action, std::move(completion), context);
}

void CollabServerAPI::post(const QString &host, const QString &roomId, const QString &action,
                           Completion completion, QObject *context)
{
    const std::optional<QUrl> url = actionUrl(host, roomId);
    if (!url) {
        // Calling an empty std::function throws, hence this test before each call. The context is
        // not consulted here, as the caller is still on the stack.
        if (completion)
            completion(apiError(-1, QStringLiteral("Invalid URL")));
        return;
    }
    QNetworkRequest request(*url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    request.setTransferTimeout(requestTimeoutMs);
    // The manager is shared, so without these three settings cookies and cached credentials could
    // carry over from one request to another.
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::AuthenticationReuseAttribute, QNetworkRequest::Manual);
    const QByteArray body =
        QJsonDocument(QJsonObject{{QStringLiteral("action"), action}}).toJson(QJsonDocument::Compact);

    const QString urlText = url->toString();
    core::Log::write(QStringLiteral("🌐 PartyKit API: ") + action + QStringLiteral(" -> ") + urlText);

    QNetworkReply *reply = sharedNetwork()->post(request, body);
    // A null guard alone cannot tell "no context given" from "context destroyed", so the first
    // case is remembered separately.
    const bool hasContext = context != nullptr;
    QPointer<QObject> guard(context);
    // The reply itself is the receiver, so the handler still runs and frees the reply after the
    // context is gone.
    QObject::connect(reply, &QNetworkReply::finished, reply,
                     [reply, hasContext, guard, completion = std::move(completion)] {
                         // Deletion waits for the event loop, so the reply stays readable below,
                         // and the early return is covered too.
                         reply->deleteLater();
                         if (hasContext && !guard)
                             return;
                         const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
                         std::optional<int> httpStatus;
                         if (status.isValid())
                             httpStatus = status.toInt();
                         std::optional<CollabServerError> transportError;
                         // Qt also sets an error for statuses such as 404. With a status present
                         // that error is dropped, and the 404 is reported with the server's body.
                         if (!httpStatus && reply->error() != QNetworkReply::NoError)
                             transportError = CollabServerError{networkErrorDomain, int(reply->error()),
                                                                reply->errorString()};
                         handleResponse(reply->readAll(), httpStatus, transportError, completion);
                     });
}

void CollabServerAPI::handleResponse(const QByteArray &body, std::optional<int> httpStatus,
                                     const std::optional<CollabServerError> &transportError,
                                     const Completion &completion)
{
    if (transportError) {
        core::Log::write(QStringLiteral("❌ PartyKit API error: ") + transportError->description);
        if (completion)
            completion(transportError);
        return;
    }
    // Only 200 is success; a 204 would reach the completion as an error with code 204.
    if (httpStatus && *httpStatus == 200) {
        QJsonParseError parseError;
        const QJsonDocument document = QJsonDocument::fromJson(body, &parseError);
        // The body matters only to the log: an empty or non-JSON answer still completes without
        // error.
        if (!body.isEmpty() && parseError.error == QJsonParseError::NoError && document.isObject())
            core::Log::write(QStringLiteral("✅ PartyKit API success: ") +
                             QString::fromUtf8(document.toJson(QJsonDocument::Compact)));
        if (completion)
            completion(std::nullopt);
        return;
    }
    if (httpStatus) {
        // Stateless makes a UTF-8 sequence cut off at the end an error instead of holding it for a
        // next call. An empty body decodes to empty text, not "Unknown error".
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        QString text = decoder.decode(body);
        if (decoder.hasError())
            text = QStringLiteral("Unknown error");
        core::Log::write(QStringLiteral("❌ PartyKit API error (") + QString::number(*httpStatus) +
                         QStringLiteral("): ") + text);
        if (completion)
            completion(apiError(*httpStatus, text));
        return;
    }
    // Reached with neither a status nor a transport error; -1 is shared with the invalid URL case,
    // so the description tells them apart.
    if (completion)
        completion(apiError(-1, QStringLiteral("Invalid response")));
}

} // namespace tolvu::editor
