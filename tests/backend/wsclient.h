// A plain WebSocket client for the backend's tests: records what it receives and how it closed.
#pragma once

#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QTest>
#include <QWebSocket>

namespace tolvu::testsupport {

class WsClient final : public QObject
{
    Q_OBJECT

public:
    WsClient()
    {
        connect(&socket, &QWebSocket::textMessageReceived, this, [this](const QString &text) {
            received.append(QJsonDocument::fromJson(text.toUtf8()).object());
        });
        connect(&socket, &QWebSocket::disconnected, this, [this] { closed = true; });
    }

    // Opens the socket; false when the upgrade failed or did not complete in time.
    bool open(const QUrl &url)
    {
        socket.open(url);
        return QTest::qWaitFor([this] { return socket.state() == QAbstractSocket::ConnectedState || closed; }, 5000)
            && socket.state() == QAbstractSocket::ConnectedState;
    }

    void send(const QJsonObject &message) { socket.sendTextMessage(QString::fromUtf8(QJsonDocument(message).toJson(QJsonDocument::Compact))); }

    // Waits until `count` messages have arrived in total.
    bool waitFor(qsizetype count) { return QTest::qWaitFor([&] { return received.size() >= count; }, 5000); }
    bool waitClosed() { return QTest::qWaitFor([this] { return closed; }, 5000); }
    // Sends a ping and waits for its pong, so every frame sent before it has been answered.
    bool roundTrip()
    {
        const qsizetype before = received.size();
        send(QJsonObject{{QStringLiteral("type"), QStringLiteral("ping")}});
        return QTest::qWaitFor([&] { return types().mid(before).contains(QStringLiteral("pong")); }, 5000);
    }

    QStringList types() const
    {
        QStringList result;
        for (const QJsonObject &message : received)
            result.append(message.value(QStringLiteral("type")).toString());
        return result;
    }

    QWebSocket socket;
    QList<QJsonObject> received;
    bool closed = false;
};

} // namespace tolvu::testsupport
