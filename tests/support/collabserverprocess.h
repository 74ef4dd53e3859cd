// The local collaboration server (collab-server.cjs under node) on a free loopback port, for the tests
// of one executable, and an independent Yjs client of it. The test target defines
// TOLVU_NODE_EXECUTABLE and TOLVU_COLLAB_SERVER.
#pragma once

#include <QByteArray>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>

#include <utility>
#include <QRegularExpression>
#include <QTest>
#include <optional>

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
    // `extraEnv` sets the server's options (e.g. TOLVU_COLLAB_MAX_FRAME).
    void start(int port = 0, const QList<std::pair<QString, QString>> &extraEnv = {})
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const auto &[name, value] : extraEnv)
            env.insert(name, value);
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

// An independent Yjs client of the local collaboration server (yjs-client.cjs beside the server's
// script): joins a document's room, optionally adds a paragraph, and reports the room's text.
class YjsClientProcess final
{
    Q_DISABLE_COPY_MOVE(YjsClientProcess)

public:
    YjsClientProcess() = default;
    ~YjsClientProcess() { stop(); }

    // host is "127.0.0.1:<port>", room "doc-<ID>".
    void start(const QString &host, const QString &room, const QString &paragraph = {})
    {
        const QString script = QFileInfo(QStringLiteral(TOLVU_COLLAB_SERVER)).dir().filePath(QStringLiteral("yjs-client.cjs"));
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QStringList arguments{script, host, room};
        if (!paragraph.isEmpty())
            arguments.append(paragraph);
        m_process.start(QStringLiteral(TOLVU_NODE_EXECUTABLE), arguments);
        QVERIFY2(m_process.waitForStarted(10000), "node did not start");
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

    // The room's text as the client last reported it; none before it has synced.
    std::optional<QString> roomText()
    {
        m_output += m_process.readAllStandardOutput();
        const qsizetype end = m_output.lastIndexOf('\n');
        if (end < 0)
            return std::nullopt;
        const qsizetype start = m_output.lastIndexOf('\n', end - 1) + 1;
        const QJsonObject line = QJsonDocument::fromJson(m_output.mid(start, end - start)).object();
        if (!line.value(QLatin1String("text")).isString())
            return std::nullopt;
        return line.value(QLatin1String("text")).toString();
    }

private:
    QProcess m_process;
    QByteArray m_output;
};

} // namespace tolvu::testsupport
