// One HTTP call from its start to its single answer: one or more exchanges (a retry sends again), each
// with a time-out and a cap on the reply's size. The call is a child of its owner and goes with it; a
// call given a context stops (nothing more sent, nothing answered) once that context is destroyed.
#pragma once

#include <core/scheduler.h>

#include <QByteArray>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QObject>
#include <QPointer>
#include <functional>
#include <optional>

class QNetworkAccessManager;

namespace tolvu::net {

// The outcome of one exchange.
struct HttpReply
{
    // None when no HTTP status arrived.
    std::optional<int> status;
    QByteArray body;
    // The transport's error (Qt also reports HTTP statuses of 400 and up here); TimeoutError once timed out.
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    // The error's text; "The request timed out." once timed out.
    QString errorText;
    bool timedOut = false;
    // The reply went beyond the cap and was dropped; the body is empty.
    bool tooLarge = false;

    // The exchange failed below HTTP, even when a status line had arrived before the connection broke.
    bool transportFailed() const { return error != QNetworkReply::NoError && int(error) < 200; }
};

class HttpCall final : public QObject
{
public:
    struct Limits
    {
        qint64 timeoutMs = 60'000;
        // 0: no cap.
        qint64 maxReplyBytes = 0;
    };

    // Without a scheduler the process-wide one runs the time-outs and waits.
    HttpCall(QObject *owner, QObject *context, Limits limits, core::Scheduler *scheduler = nullptr);
    ~HttpCall() override;

    // One exchange; onReply hears its outcome once, later, unless the call has finished or stopped.
    void send(QNetworkAccessManager *session, const QNetworkRequest &request, const QByteArray &method,
              const QByteArray &body, std::function<void(const HttpReply &)> onReply);
    // Runs then after the wait unless the call has finished or stopped (a retry's delay).
    void wait(qint64 ms, std::function<void()> then);
    // The call's one answer: runs on a later turn, unless the context given is gone; the call then goes.
    // Later calls of finish are ignored.
    void finish(std::function<void()> answer);
    // Ends the call without an answer: the exchange is aborted and the call goes.
    void stop();
    bool finished() const { return m_finished; }

private:
    void checkSize(qint64 received);
    void replyFinished();
    void abortReply();

    QPointer<QObject> m_context;
    bool m_hasContext;
    Limits m_limits;
    bool m_finished = false;
    bool m_timedOut = false;
    bool m_tooLarge = false;
    QPointer<QNetworkReply> m_reply;
    std::function<void(const HttpReply &)> m_onReply;
    core::Timer m_timer;
};

} // namespace tolvu::net
