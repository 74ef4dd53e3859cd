// A short connection of its own to one access room: waits for the handshake, sends one message and
// closes. Child notices use it so that they never displace the room a share sheet has joined.
#pragma once

#include <core/scheduler.h>

#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QUuid>
#include <functional>

class QWebSocket;

namespace tolvu::account {
class TokenSource;
}

namespace tolvu::sharing {

class AccessNotice final : public QObject
{
public:
    // done(true) once the frame went out; done(false) when no token, no socket or no handshake came in
    // time. Answers once, on the main thread; not at all once owner is destroyed.
    static void send(account::TokenSource *tokens, const QString &host, const QUuid &roomId,
                     const QJsonObject &message, qint64 handshakeTimeoutMs, QObject *owner,
                     std::function<void(bool)> done);

private:
    AccessNotice(QObject *owner, std::function<void(bool)> done);
    void open(const QString &host, const QUuid &roomId, const QString &token);
    void finish(bool sent);

    QJsonObject m_message;
    std::function<void(bool)> m_done;
    QPointer<QWebSocket> m_socket;
    bool m_finished = false;
    core::Timer m_timer{this};
};

} // namespace tolvu::sharing
