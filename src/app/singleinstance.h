// One running application per user and store: a second start hands its URLs to the running one.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

class QLocalServer;

namespace tolvu::app {

class SingleInstance final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SingleInstance)

public:
    // TOLVU_INSTANCE_SOCKET, else a name made of the user's id and the store's folder.
    static QString defaultServerName(const QString &storeFolder);

    explicit SingleInstance(const QString &serverName, QObject *parent = nullptr);
    ~SingleInstance() override;

    // True when a running instance took the URLs (none: it only comes to the front); this
    // process should then end.
    bool handOver(const QStringList &urls);
    // Starts answering later starts; a socket left behind by a crashed instance is replaced.
    // False when another instance answers on the name (it started in the meantime).
    bool listen();

    const QString &serverName() const { return m_serverName; }

signals:
    // Another start handed these over; empty when it had none.
    void received(const QStringList &urls);

private:
    void acceptConnections();

    QString m_serverName;
    QLocalServer *m_server = nullptr;
};

} // namespace tolvu::app
