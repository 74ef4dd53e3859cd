// One WebSocket to a room of the collaboration server: a token fetched for each attempt, the opening
// handshake's time-out, the ping, the silence after a ping, and the back-off between attempts. The
// owner decides what an event means (status, log lines, whether to try again); events of a socket
// that is no longer the current one are never reported.
#pragma once

#include <core/scheduler.h>

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <functional>
#include <optional>

#include <QWebSocket>

namespace tolvu::net {

// The wait before each try again; attempts count from 1.
struct Backoff
{
    int maxAttempts = 0;
    qint64 baseDelayMs = 0;
    // Doubling: base, 2 base, 4 base, ...; otherwise base times the attempt.
    bool doubling = false;

    qint64 delayMs(int attempt) const;
};

struct ConnectionPolicy
{
    qint64 handshakeTimeoutMs = 0;
    qint64 pingIntervalMs = 0;
    // After a ping with nothing received; 0 waits for ever.
    qint64 silenceTimeoutMs = 0;
    qint64 maxIncomingMessageBytes = 0;
    Backoff backoff;
};

class WebSocketConnection final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(WebSocketConnection)

public:
    // The token of one attempt, or the failure's text. Answered later, not at all once context is gone.
    using TokenCallback = std::function<void(const std::optional<QString> &token, const QString &failure)>;
    using TokenFetch = std::function<void(QObject *context, TokenCallback done)>;
    // The room's address for a token; none when it cannot be built.
    using UrlForToken = std::function<std::optional<QUrl>(const QString &token)>;

    explicit WebSocketConnection(ConnectionPolicy policy, QObject *parent = nullptr);
    ~WebSocketConnection() override;

    const ConnectionPolicy &policy() const { return m_policy; }
    void setTokenFetch(TokenFetch fetch) { m_tokenFetch = std::move(fetch); }
    bool hasTokenFetch() const { return bool(m_tokenFetch); }
    void setUrlForToken(UrlForToken url) { m_urlForToken = std::move(url); }
    // Messages above this size make the socket close with 1009 (applies to the next socket too).
    void setMaxIncomingMessageSize(qint64 bytes);

    // Asks for a token, then opens with it; tokenFailed or invalidUrl when that fails. Ends any
    // earlier attempt first.
    void openWithFreshToken();
    // Opens a new socket with the token, ending any earlier one; false (and no socket) without an address.
    bool open(const QString &token);
    // Closes the socket with 1001 and forgets it; a pending token answer is dropped. The back-off
    // count and a scheduled retry stay.
    void close();

    bool hasSocket() const { return m_socket; }
    bool isOpen() const { return m_socket && m_open; }
    bool isFetchingToken() const { return m_fetchingToken; }
    // True while a frame is being written (errors raised now are send errors).
    bool isSending() const { return m_sending; }
    // One text frame on the current socket; true when the socket took it and is still open.
    bool sendText(const QString &text);
    QString errorString() const;

    // The ping: pingDue every interval until close; with a silence limit, silenceTimedOut when nothing
    // arrives that long after a ping.
    void startPing();

    // The back-off. Schedules retry after the next attempt's delay and returns that delay, or none (and
    // nothing scheduled) when the attempts are used up.
    std::optional<qint64> scheduleRetry(std::function<void()> retry);
    // Schedules retry after a fixed wait, outside the count (a later try after giving up).
    void retryAfter(qint64 ms, std::function<void()> retry);
    void cancelRetry();
    bool retryPending() const { return m_retryTimer.isActive(); }
    int attempts() const { return m_attempts; }
    void resetAttempts() { m_attempts = 0; }

    // The text with the last token (plain and percent-encoded) replaced by "<token>".
    QString withoutToken(QString text) const;

signals:
    void opened();
    void textReceived(const QString &text);
    // A binary frame that is not UTF-8 text; dropped.
    void undecodableFrame();
    void closed(int closeCode, const QString &reason);
    void socketError(const QString &text);
    void handshakeTimedOut();
    void pingDue();
    void silenceTimedOut();
    void tokenFailed(const QString &text);
    void invalidUrl();

private:
    void frameArrived(QWebSocket *socket, const QString &text);
    void stopTimers();

    ConnectionPolicy m_policy;
    TokenFetch m_tokenFetch;
    UrlForToken m_urlForToken;
    QPointer<QWebSocket> m_socket;
    QString m_token;
    bool m_open = false;
    bool m_sending = false;
    bool m_fetchingToken = false;
    quint64 m_generation = 0; // each open and close; older token answers are stale
    int m_attempts = 0;
    qint64 m_maxIncomingMessageSize;
    core::Timer m_handshakeTimer{this};
    core::Timer m_pingTimer{this};
    core::Timer m_silenceTimer{this};
    core::Timer m_retryTimer{this};
};

} // namespace tolvu::net
