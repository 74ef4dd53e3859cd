/*
 * Delivers a single JSON message to an access room over a web socket opened for it and reports
 * once whether it went out. A notice parented to owner goes from send to the token, to open and to
 * the connected handler; a failure at a step, or the timer, leads straight to finish. The first
 * outcome wins there through m_finished, and finish disposes of both the socket and the notice.
 */
#include "accessnotice.h"

#include "accessmessages.h"

#include <account/tokensource.h>

#include <QJsonDocument>
#include <QWebSocket>

namespace tolvu::sharing {

AccessNotice::AccessNotice(QObject *owner, std::function<void(bool)> done) : QObject(owner), m_done(std::move(done)) {}

void AccessNotice::send(account::TokenSource *tokens, const QString &host, const QUuid &roomId,
                        const QJsonObject &message, qint64 handshakeTimeoutMs, QObject *owner,
                        std::function<void(bool)> done)
{
    auto *notice = new AccessNotice(owner, std::move(done));
    notice->m_message = message;
    // Started before the token is requested, so one limit covers the token, the connection and the
    // handshake together.
    notice->m_timer.start(handshakeTimeoutMs, [notice] { notice->finish(false); });
    if (!tokens) {
        // Queued, so that done does not run while the caller is still inside send.
        QMetaObject::invokeMethod(notice, [notice] { notice->finish(false); }, Qt::QueuedConnection);
        return;
    }
    tokens->getToken(notice, [notice, host, roomId](const account::TokenResult &result) {
        if (!std::holds_alternative<QString>(result)) {
            notice->finish(false);
            return;
        }
        notice->open(host, roomId, std::get<QString>(result));
    });
}

void AccessNotice::open(const QString &host, const QUuid &roomId, const QString &token)
{
    // The token can arrive after the timer has finished the notice; no socket is opened then.
    if (m_finished)
        return;
    const std::optional<QUrl> url = accessRoomUrl(host, roomId, token);
    if (!url) {
        finish(false);
        return;
    }
    auto *socket = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this);
    m_socket = socket;
    connect(socket, &QWebSocket::connected, this, [this, socket] {
        const QByteArray text = QJsonDocument(m_message).toJson(QJsonDocument::Compact);
        finish(socket->sendTextMessage(QString::fromUtf8(text)) > 0);
    });
    connect(socket, &QWebSocket::disconnected, this, [this] { finish(false); });
    socket->open(*url);
}

void AccessNotice::finish(bool sent)
{
    if (m_finished)
        return;
    m_finished = true;
    m_timer.stop();
    if (QWebSocket *socket = m_socket) {
        // Cut before the close or abort below, whose disconnected signal would otherwise call
        // finish again. Without a parent the socket outlives the notice and can complete its
        // close.
        QObject::disconnect(socket, nullptr, this, nullptr);
        socket->setParent(nullptr);
        if (socket->state() == QAbstractSocket::ConnectedState) {
            // The frame is written before the close frame; the socket goes once closed.
            connect(socket, &QWebSocket::disconnected, socket, &QObject::deleteLater);
            socket->close(QWebSocketProtocol::CloseCodeNormal);
            // A peer that leaves the close frame unanswered would keep the socket alive, so it is
            // aborted after 5 seconds.
            core::Scheduler::current()->schedule(5'000, false, socket, [socket] {
                socket->abort();
                socket->deleteLater();
            });
        } else {
            socket->abort();
            socket->deleteLater();
        }
    }
    const std::function<void(bool)> done = std::move(m_done);
    deleteLater();
    if (done)
        done(sent);
}

} // namespace tolvu::sharing
