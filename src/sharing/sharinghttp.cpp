#include "sharinghttp.h"

#include <net/httpcall.h>

namespace tolvu::sharing {

namespace {

SharingReply sharingReplyOf(const net::HttpReply &reply)
{
    SharingReply result;
    if (reply.tooLarge) {
        result.status = reply.status.value_or(0);
        result.tooLarge = true;
    } else if (reply.timedOut || !reply.status) {
        result.transportError = reply.errorText;
    } else {
        result.status = *reply.status;
        result.body = reply.body;
    }
    return result;
}

} // namespace

void SharingHttp::send(QNetworkAccessManager *session, QNetworkRequest request, const QByteArray &method,
                       const QString &token, const QByteArray &body, QObject *owner, Callback done)
{
    auto *call = new net::HttpCall(owner, nullptr, net::HttpCall::Limits{timeoutMs, maxReplyBytes});
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
    call->send(session, request, method, body, [call, done = std::move(done)](const net::HttpReply &reply) {
        const SharingReply result = sharingReplyOf(reply);
        call->finish([done, result] { done(result); });
    });
}

} // namespace tolvu::sharing
