/*
 * Runs HTTP exchanges one at a time and passes each outcome to the callback given with it. A reply
 * that ends, times out or outgrows the cap comes through the same finished handler, which reads
 * flags set before the abort. The callback may send again, wait, or finish the call with its
 * answer. Finishing or stopping sets m_finished, which turns later sends and waits into no-ops and
 * ends with the object deleting itself.
 */
#include "httpcall.h"

#include <QNetworkAccessManager>

namespace tolvu::net {

// m_hasContext remembers whether a context was given, because the QPointer alone is null both for
// no context and for a destroyed one.
HttpCall::HttpCall(QObject *owner, QObject *context, Limits limits, core::Scheduler *scheduler)
    : QObject(owner), m_context(context), m_hasContext(context), m_limits(limits), m_timer(this, scheduler)
{
    if (context)
        connect(context, &QObject::destroyed, this, [this] { stop(); });
}

HttpCall::~HttpCall()
{
    m_timer.stop();
    abortReply();
}

void HttpCall::send(QNetworkAccessManager *session, const QNetworkRequest &request, const QByteArray &method,
                    const QByteArray &body, std::function<void(const HttpReply &)> onReply)
{
    if (m_finished || !session)
        return;
    // An exchange still running is dropped without an outcome; its callback is replaced below.
    abortReply();
    m_timedOut = false;
    m_tooLarge = false;
    m_onReply = std::move(onReply);
    // The reply stays the session's child: a session destroyed before the call (siblings under one
    // owner go in order) deletes it while the session still exists, and the call's pointer is cleared.
    QNetworkReply *reply = session->sendCustomRequest(request, method, body);
    m_reply = reply;
    if (m_limits.maxReplyBytes > 0) {
        // Headers may announce the size before any body arrives; -1 keeps the received count out
        // of that check.
        connect(reply, &QNetworkReply::metaDataChanged, this, [this] { checkSize(-1); });
        connect(reply, &QNetworkReply::downloadProgress, this, [this](qint64 received, qint64) { checkSize(received); });
    }
    connect(reply, &QNetworkReply::finished, this, &HttpCall::replyFinished);
    m_timer.start(m_limits.timeoutMs, [this] {
        if (!m_reply)
            return;
        // Set before the abort, which can emit finished before it returns: replyFinished reads the
        // flag to report a time-out instead of a cancelled operation.
        m_timedOut = true;
        m_reply->abort();
    });
}

void HttpCall::checkSize(qint64 received)
{
    if (!m_reply || m_tooLarge)
        return;
    const QVariant length = m_reply->header(QNetworkRequest::ContentLengthHeader);
    if ((length.isValid() && length.toLongLong() > m_limits.maxReplyBytes) || received > m_limits.maxReplyBytes) {
        m_tooLarge = true;
        m_reply->abort();
    }
}

void HttpCall::replyFinished()
{
    m_timer.stop();
    QNetworkReply *reply = m_reply;
    // Cleared before the callback runs, so that a send made from it does not find this reply and
    // abort it.
    m_reply = nullptr;
    if (!reply)
        return;
    reply->deleteLater();
    if (m_finished)
        return;
    HttpReply result;
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (status.isValid())
        result.status = status.toInt();
    result.timedOut = m_timedOut;
    result.error = m_timedOut ? QNetworkReply::TimeoutError : reply->error();
    result.errorText = m_timedOut ? QStringLiteral("The request timed out.") : reply->errorString();
    result.tooLarge = m_tooLarge;
    if (!m_tooLarge) {
        result.body = reply->readAll();
        // The body itself is measured too, since a reply need not announce its length.
        if (m_limits.maxReplyBytes > 0 && result.body.size() > m_limits.maxReplyBytes) {
            result.body.clear();
            result.tooLarge = true;
        }
    }
    // Moved out first because the callback may call send, which stores a new callback in m_onReply
    // while this one is still running.
    const std::function<void(const HttpReply &)> onReply = std::move(m_onReply);
    m_onReply = nullptr;
    if (onReply)
        onReply(result);
}

void HttpCall::wait(qint64 ms, std::function<void()> then)
{
    if (m_finished)
        return;
    m_timer.start(ms, [this, then = std::move(then)] {
        if (!m_finished)
            then();
    });
}

void HttpCall::finish(std::function<void()> answer)
{
    if (m_finished)
        return;
    m_finished = true;
    m_timer.stop();
    abortReply();
    // Queued so that the answer runs after the caller's stack has unwound; if the call is
    // destroyed first, Qt drops the queued function with it.
    QMetaObject::invokeMethod(
        this,
        [this, answer = std::move(answer)] {
            if (answer && (!m_hasContext || m_context))
                answer();
            deleteLater();
        },
        Qt::QueuedConnection);
}

void HttpCall::stop()
{
    m_finished = true;
    m_timer.stop();
    abortReply();
    deleteLater();
}

void HttpCall::abortReply()
{
    if (!m_reply)
        return;
    QNetworkReply *reply = m_reply;
    m_reply = nullptr;
    // Disconnected before the abort, whose finished signal would otherwise reach replyFinished and
    // report an outcome.
    reply->disconnect(this);
    reply->abort();
    reply->deleteLater();
}

} // namespace tolvu::net
