// A TCP proxy on loopback in front of a server, for one device of a test: cut() drops every connection
// through it at once and refuses new ones (the device is offline) until restore().
#pragma once

#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

namespace tolvu::testsupport {

class TcpProxy final : public QObject
{
public:
    explicit TcpProxy(quint16 targetPort, QObject *parent = nullptr) : QObject(parent), m_targetPort(targetPort)
    {
        connect(&m_server, &QTcpServer::newConnection, this, &TcpProxy::accept);
    }

    bool start() { return m_server.listen(QHostAddress::LocalHost, 0); }
    // "127.0.0.1:<port>", as a host setting names it.
    QString host() const { return QStringLiteral("127.0.0.1:%1").arg(m_server.serverPort()); }

    void cut()
    {
        m_cut = true;
        const QList<QPointer<QTcpSocket>> open = m_sockets;
        for (const QPointer<QTcpSocket> &socket : open) {
            if (socket)
                socket->abort();
        }
        m_sockets.clear();
    }
    void restore() { m_cut = false; }
    bool isCut() const { return m_cut; }

private:
    void accept()
    {
        while (QTcpSocket *client = m_server.nextPendingConnection()) {
            if (m_cut) {
                client->abort();
                client->deleteLater();
                continue;
            }
            auto *upstream = new QTcpSocket(client);
            m_sockets << client << upstream;
            // Bytes from the device wait until the server's side is open.
            connect(client, &QTcpSocket::readyRead, upstream, [client, upstream] {
                if (upstream->state() == QAbstractSocket::ConnectedState)
                    upstream->write(client->readAll());
            });
            connect(upstream, &QTcpSocket::connected, client, [client, upstream] { upstream->write(client->readAll()); });
            connect(upstream, &QTcpSocket::readyRead, client, [client, upstream] { client->write(upstream->readAll()); });
            const auto close = [client, upstream] {
                client->disconnectFromHost();
                upstream->disconnectFromHost();
            };
            connect(client, &QTcpSocket::disconnected, upstream, close);
            connect(upstream, &QTcpSocket::disconnected, client, close);
            connect(upstream, &QTcpSocket::errorOccurred, client, [client] { client->abort(); });
            connect(client, &QTcpSocket::disconnected, client, &QObject::deleteLater);
            upstream->connectToHost(QHostAddress::LocalHost, m_targetPort);
        }
    }

    QTcpServer m_server;
    quint16 m_targetPort;
    bool m_cut = false;
    QList<QPointer<QTcpSocket>> m_sockets;
};

} // namespace tolvu::testsupport
