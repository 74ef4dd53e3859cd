// The local collaboration server (collab-server.cjs under node) on a free loopback port, for the tests
// of one executable. The test target defines TOLVU_NODE_EXECUTABLE and TOLVU_COLLAB_SERVER.
#pragma once

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTest>

#if !defined(TOLVU_NODE_EXECUTABLE) || !defined(TOLVU_COLLAB_SERVER)
#error "collabserverprocess.h needs TOLVU_NODE_EXECUTABLE and TOLVU_COLLAB_SERVER"
#endif

namespace tolvu::testsupport {

class CollabServerProcess final
{
    Q_DISABLE_COPY_MOVE(CollabServerProcess)

public:
    CollabServerProcess() = default;
    ~CollabServerProcess() { stop(); }

    // Starts the server (on a free port, or on the given one) and waits for its "listening on" line;
    // a failure fails the running test (check with QTest::currentTestFailed() or port()).
    void start(int port = 0)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOST"), QStringLiteral("127.0.0.1"));
        env.insert(QStringLiteral("PORT"), QString::number(port));
        m_process.setProcessEnvironment(env);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QStringLiteral(TOLVU_NODE_EXECUTABLE), {QStringLiteral(TOLVU_COLLAB_SERVER)});
        QVERIFY2(m_process.waitForStarted(10000), "node did not start");
        QByteArray out;
        const QRegularExpression listening(QStringLiteral("listening on 127\\.0\\.0\\.1:(\\d+)"));
        QTRY_VERIFY_WITH_TIMEOUT(
            (out += m_process.readAllStandardOutput(), listening.match(QString::fromUtf8(out)).hasMatch()),
            15000);
        m_port = listening.match(QString::fromUtf8(out)).captured(1).toInt();
    }

    void stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.terminate();
        if (!m_process.waitForFinished(5000))
            m_process.kill();
        m_process.waitForFinished(2000);
    }

    // 0 until the server listens.
    int port() const { return m_port; }
    // "127.0.0.1:<port>", as the collaboration host setting names it.
    QString host() const { return QStringLiteral("127.0.0.1:%1").arg(m_port); }

private:
    QProcess m_process;
    int m_port = 0;
};

} // namespace tolvu::testsupport
