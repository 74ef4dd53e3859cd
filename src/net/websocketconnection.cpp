/*
 * Keeps at most one current WebSocket and turns its events into signals for the owner. An attempt
 * goes from the token fetch through the address to the socket, and both opening paths begin by
 * closing what was there. Late events are recognised in two ways: token answers by a generation
 * number, socket events by comparing the socket with m_socket. Time-outs are only signalled,
 * leaving the owner to close or retry, and the retry timer runs apart from the connection's own
 * timers.
 */
#include "websocketconnection.h"

#include <QStringDecoder>
#include <algorithm>

namespace tolvu::net {

// With a base of 1000 ms, attempts 1, 2 and 3 wait 1000, 2000 and 4000 ms when doubling, and 1000,
// 2000 and 3000 ms otherwise.
qint64 Backoff::delayMs(int attempt) const
{
    if (attempt < 1)
        return 0;
    if (!doubling)
        return baseDelayMs * attempt;
    // Far beyond any real count the wait stays at its largest.
    return baseDelayMs << std::min(attempt - 1, 30);
}

WebSocketConnection::WebSocketConnection(ConnectionPolicy policy, QObject *parent)
    : QObject(parent), m_policy(policy), m_maxIncomingMessageSize(policy.maxIncomingMessageBytes)
{
}

WebSocketConnection::~WebSocketConnection()
{
    close();
}

void WebSocketConnection::setMaxIncomingMessageSize(qint64 bytes)
{
    m_maxIncomingMessageSize = bytes;
    if (m_socket)
        m_socket->setMaxAllowedIncomingMessageSize(quint64(bytes));
}

void WebSocketConnection::openWithFreshToken()
{
    close();
    if (!m_tokenFetch) {
        emit tokenFailed(QStringLiteral("No token source"));
        return;
    }
    // Read after close has raised it, so any later open or close makes the captured number stale.
    const quint64 generation = m_generation;
    m_fetchingToken = true;
    m_tokenFetch(this, [this, generation](const std::optional<QString> &token, const QString &failure) {
        // The flag also rejects a second answer to the same fetch, which would still carry the
        // current generation.
        if (generation != m_generation || !m_fetchingToken)
            return;
        m_fetchingToken = false;
        if (!token) {
            emit tokenFailed(withoutToken(failure));
            return;
        }
        if (!open(*token))
            emit invalidUrl();
    });
}

bool WebSocketConnection::open(const QString &token)
{
    close();
    // Kept even when no address results, because withoutToken needs it to clean the texts reported
    // later.
    m_token = token;
    const std::optional<QUrl> url = m_urlForToken ? m_urlForToken(token) : std::nullopt;
    if (!url)
        return false;
    auto *socket = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this);
    // Set before opening, so the limit already holds for the first message.
    socket->setMaxAllowedIncomingMessageSize(quint64(m_maxIncomingMessageSize));
    m_socket = socket;
    connect(socket, &QWebSocket::connected, this, [this, socket] {
        if (socket != m_socket || m_open)
            return;
        m_handshakeTimer.stop();
        m_open = true;
        emit opened();
    });
    connect(socket, &QWebSocket::disconnected, this, [this, socket] {
        if (socket != m_socket)
            return;
        // The socket stays in m_socket after a disconnect, so errorString can still read it; the
        // next open or close lets it go.
        stopTimers();
        m_open = false;
        emit closed(int(socket->closeCode()), withoutToken(socket->closeReason()));
    });
    connect(socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this,
            [this, socket](QAbstractSocket::SocketError) {
                if (socket == m_socket)
                    emit socketError(withoutToken(socket->errorString()));
            });
    connect(socket, &QWebSocket::textMessageReceived, this,
            [this, socket](const QString &text) { frameArrived(socket, text); });
    connect(socket, &QWebSocket::binaryMessageReceived, this, [this, socket](const QByteArray &bytes) {
        if (socket != m_socket)
            return;
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        // The conversion to QString is what runs the decoder, so it has to come before hasError.
        // Being stateless, the decoder treats a character cut off at the frame's end as an error
        // and does not hold it for the next frame.
        const QString text = decoder(bytes);
        if (decoder.hasError()) {
            emit undecodableFrame();
            return;
        }
        frameArrived(socket, text);
    });
    m_handshakeTimer.start(m_policy.handshakeTimeoutMs, [this, socket] {
        if (socket == m_socket && !m_open)
            emit handshakeTimedOut();
    });
    socket->open(*url);
    return true;
}

void WebSocketConnection::frameArrived(QWebSocket *socket, const QString &text)
{
    if (socket != m_socket)
        return;
    // Any text received proves the peer alive, not just a reply to the ping.
    m_silenceTimer.stop();
    emit textReceived(text);
}

void WebSocketConnection::close()
{
    // Raised even without a socket, since a token fetch may be all there is to cancel.
    ++m_generation;
    m_fetchingToken = false;
    stopTimers();
    m_open = false;
    QWebSocket *socket = m_socket;
    // Forgotten before the socket is shut down, so nothing run by the shutdown can take it for the
    // current one.
    m_socket = nullptr;
    if (!socket)
        return;
    // The socket's later events are no longer ours; it closes with 1001 and goes once it has.
    QObject::disconnect(socket, nullptr, this, nullptr);
    // Without a parent the socket outlives this object, which the destructor relies on to let the
    // closing handshake complete.
    socket->setParent(nullptr);
    if (socket->state() == QAbstractSocket::ConnectedState) {
        QObject::connect(socket, &QWebSocket::disconnected, socket, &QObject::deleteLater);
        socket->close(QWebSocketProtocol::CloseCodeGoingAway);
        // A peer that never completes the closing handshake would keep the socket alive, so it is
        // aborted after five seconds.
        core::Scheduler::current()->schedule(5'000, false, socket, [socket] {
            socket->abort();
            socket->deleteLater();
        });
    } else {
        socket->abort();
        socket->deleteLater();
    }
}

void WebSocketConnection::stopTimers()
{
    m_handshakeTimer.stop();
    m_pingTimer.stop();
    m_silenceTimer.stop();
}

bool WebSocketConnection::sendText(const QString &text)
{
    // Writing can raise an error signal whose handler closes or replaces the socket; the guarded
    // pointer and the comparison below notice both.
    const QPointer<QWebSocket> socket = m_socket;
    if (!socket)
        return false;
    m_sending = true;
    const qint64 written = socket->sendTextMessage(text);
    m_sending = false;
    return written > 0 && socket && socket == m_socket && m_open;
}

QString WebSocketConnection::errorString() const
{
    return m_socket ? withoutToken(m_socket->errorString()) : QString();
}

void WebSocketConnection::startPing()
{
    m_pingTimer.startRepeating(m_policy.pingIntervalMs, [this] {
        emit pingDue();
        // Read after pingDue, as its handler may have closed the connection.
        QWebSocket *socket = m_socket;
        // A silence wait already running is left alone, so later pings do not postpone it. With
        // pings every 30 s and a limit of 45 s, silence after the ping at 30 s is reported at 75
        // s, whatever the ping at 60 s does.
        if (!socket || m_policy.silenceTimeoutMs <= 0 || m_silenceTimer.isActive())
            return;
        m_silenceTimer.start(m_policy.silenceTimeoutMs, [this, socket] {
            if (socket == m_socket)
                emit silenceTimedOut();
        });
    });
}

std::optional<qint64> WebSocketConnection::scheduleRetry(std::function<void()> retry)
{
    if (m_attempts >= m_policy.backoff.maxAttempts)
        return std::nullopt;
    // Counted when scheduled, not when run: with maxAttempts 3 the fourth request gets none until
    // resetAttempts.
    ++m_attempts;
    const qint64 delay = m_policy.backoff.delayMs(m_attempts);
    m_retryTimer.start(delay, std::move(retry));
    return delay;
}

void WebSocketConnection::retryAfter(qint64 ms, std::function<void()> retry)
{
    m_retryTimer.start(ms, std::move(retry));
}

void WebSocketConnection::cancelRetry()
{
    m_retryTimer.stop();
}

QString WebSocketConnection::withoutToken(QString text) const
{
    // An empty search text would match between all characters and fill the text with placeholders.
    if (!m_token.isEmpty()) {
        text.replace(m_token, QStringLiteral("<token>"));
        // Texts that quote the address hold the token in its encoded form, which the plain
        // replacement misses.
        text.replace(QString::fromLatin1(QUrl::toPercentEncoding(m_token)), QStringLiteral("<token>"));
    }
    return text;
}

} // namespace tolvu::net
