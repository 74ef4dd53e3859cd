/*
 * Lets a second start of the application pass its URLs to the first over a local socket. A
 * starting process tries handOver first and, when nobody answers, listen to become the server. The
 * sender writes one frame and closes; the receiver collects bytes per connection, decodes them at
 * the disconnect and then emits received.
 */
#include "singleinstance.h"

#include <core/handoverframe.h>

#include <QCryptographicHash>
#include <QLocalServer>
#include <QLocalSocket>
#include <unistd.h>

namespace tolvu::app {

namespace {

constexpr int kConnectTimeoutMs = 1000;
constexpr int kWriteTimeoutMs = 3000;
// A hand-over is a few URLs; anything larger is not ours.
constexpr qint64 kMaxMessageBytes = 1 << 20;

} // namespace

QString SingleInstance::defaultServerName(const QString &storeFolder)
{
    const QByteArray fromEnvironment = qgetenv("TOLVU_INSTANCE_SOCKET");
    if (!fromEnvironment.isEmpty())
        return QString::fromLocal8Bit(fromEnvironment);
    // Twelve hex digits keep the name short and of fixed length however long the folder path is;
    // user id 1000 gives tolvu-1000- and the digits.
    const QByteArray folderHash =
        QCryptographicHash::hash(storeFolder.toUtf8(), QCryptographicHash::Sha256).toHex().left(12);
    return QStringLiteral("tolvu-") + QString::number(::getuid()) + u'-' + QString::fromLatin1(folderHash);
}

SingleInstance::SingleInstance(const QString &serverName, QObject *parent)
    : QObject(parent), m_serverName(serverName)
{
}

SingleInstance::~SingleInstance() = default;

bool SingleInstance::handOver(const QStringList &urls)
{
    QLocalSocket socket;
    socket.connectToServer(m_serverName);
    if (!socket.waitForConnected(kConnectTimeoutMs))
        return false;
    socket.write(core::handOverFrame(urls));
    // The timeout applies to each wait, not to the whole frame, so a slow but steady receiver does
    // not fail.
    while (socket.bytesToWrite() > 0) {
        if (!socket.waitForBytesWritten(kWriteTimeoutMs))
            return false;
    }
    // Closing marks the end of the message, as the receiver decodes only then.
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState)
        socket.waitForDisconnected(kWriteTimeoutMs);
    return true;
}

bool SingleInstance::listen()
{
    // Listening replaces whatever socket has the name, so ask first whether someone answers on it
    // (another instance started since handOver); a socket nobody answers is stale.
    {
        QLocalSocket probe;
        probe.connectToServer(m_serverName);
        if (probe.waitForConnected(kConnectTimeoutMs))
            return false;
    }
    QLocalServer::removeServer(m_serverName);
    m_server = new QLocalServer(this);
    // Limits the socket to the current user; it has to be set before listen to take effect.
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(m_serverName))
        return false;
    connect(m_server, &QLocalServer::newConnection, this, &SingleInstance::acceptConnections);
    return true;
}

void SingleInstance::acceptConnections()
{
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        // Shared by both handlers of this connection and freed in the disconnected one.
        auto *buffer = new QByteArray;
        auto readAll = [this, socket, buffer] {
            buffer->append(socket->readAll());
            if (buffer->size() > kMaxMessageBytes) {
                // Emptied first because abort emits disconnected at once, and that handler decodes
                // and frees the buffer.
                buffer->clear();
                socket->abort();
            }
        };
        connect(socket, &QLocalSocket::readyRead, this, readAll);
        connect(socket, &QLocalSocket::disconnected, this, [this, socket, buffer, readAll] {
            readAll();
            const std::optional<QStringList> urls = core::readHandOverFrame(*buffer);
            delete buffer;
            // The buffer is gone, so no later readyRead may reach its handler.
            socket->disconnect(this);
            if (urls)
                emit received(*urls);
        });
    }
}

} // namespace tolvu::app
