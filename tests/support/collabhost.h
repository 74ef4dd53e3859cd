// The collaboration host a test's pages reach, set through the environment, and a port to point it
// at where nothing answers.
#pragma once

#include <editor/collabserverapi.h>

#include <QHostAddress>
#include <QString>
#include <QTcpServer>
#include <QtGlobal>

namespace tolvu::testsupport {

// Sets the collaboration host while it lives.
class ScopedCollabHost final
{
public:
    explicit ScopedCollabHost(const QString &host)
    {
        qputenv(editor::CollabServerAPI::hostEnvironmentVariable, host.toUtf8());
    }
    ~ScopedCollabHost() { qunsetenv(editor::CollabServerAPI::hostEnvironmentVariable); }
    Q_DISABLE_COPY_MOVE(ScopedCollabHost)
};

// A loopback port on which nothing listens (until a test starts a server on it).
inline int unusedPort()
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return 0;
    return probe.serverPort();
}

} // namespace tolvu::testsupport
