#include "sharinghttp.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>

namespace tolvu::sharing {

SharingHttp::SharingHttp(QObject *owner, Callback done) : QObject(owner), m_done(std::move(done)) {}

void SharingHttp::send(QNetworkAccessManager *session, QNetworkRequest request, const QByteArray &method,
                       const QString &token, const QByteArray &body, QObject *owner, Callback done)
{
    auto *call = new SharingHttp(owner, std::move(done));
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
    QNetworkReply *reply = session->sendCustomRequest(request, method, body);
    reply->setParent(call);
    call->m_reply = reply;
    connect(reply, &QNetworkReply::metaDataChanged, call, [call] { call->checkSize(-1); });
    connect(reply, &QNetworkReply::downloadProgress, call, [call](qint64 received, qint64) { call->checkSize(received); });
    connect(reply, &QNetworkReply::finished, call, [call] { call->handleReply(); });
    call->m_timer.start(timeoutMs, [call] {
        call->m_timedOut = true;
        if (call->m_reply)
            call->m_reply->abort();
    });
}

void SharingHttp::checkSize(qint64 received)
{
    if (!m_reply || m_tooLarge)
        return;
    const QVariant length = m_reply->header(QNetworkRequest::ContentLengthHeader);
    if ((length.isValid() && length.toLongLong() > maxReplyBytes) || received > maxReplyBytes) {
        m_tooLarge = true;
        m_reply->abort();
    }
}

void SharingHttp::handleReply()
{
    m_timer.stop();
    QNetworkReply *reply = m_reply;
    m_reply = nullptr;
    if (!reply)
        return;
    SharingReply result;
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (m_tooLarge) {
        result.status = status.isValid() ? status.toInt() : 0;
        result.tooLarge = true;
    } else if (m_timedOut) {
        result.transportError = QStringLiteral("The request timed out.");
    } else if (!status.isValid()) {
        result.transportError = reply->errorString();
    } else {
        result.status = status.toInt();
        result.body = reply->readAll();
        if (result.body.size() > maxReplyBytes) {
            result.body.clear();
            result.tooLarge = true;
        }
    }
    reply->deleteLater();
    const Callback done = std::move(m_done);
    deleteLater();
    done(result);
}

} // namespace tolvu::sharing
