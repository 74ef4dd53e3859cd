// One running instance per user and store: a second start hands its URLs over and ends.
#include "shellfixture.h"

#include <app/singleinstance.h>

#include <core/uuid.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <unistd.h>

using namespace tolvu;
using app::SingleInstance;
using shelltest::PrivateHome;

namespace {

// A fresh UUID goes into each name, so no test meets a socket left by another test or held by an
// instance the user has running.
QString uniqueName() { return QStringLiteral("tolvu-test-") + core::uuidText(core::newUuid()); }

} // namespace

class SingleInstanceTest final : public QObject
{
    Q_OBJECT

private slots:
    void handOver_withoutRunningInstance_fails();
    void handOver_deliversTheUrlsInOrder();
    void handOver_withoutUrls_asksForTheWindow();
    void listen_replacesAStaleSocket();
    void listen_whileAnotherAnswers_leavesItsSocket();
    void serverName_isPerUserAndStore();
    void secondProcess_handsItsUrlToTheRunningOne();

private:
    // The whole program's home: made first, removed last.
    shelltest::ProgramHome m_programHome;
};

// Nothing listens under the fresh name, so handOver() has to report false. A starting program can
// tell from this that it is the first one.
void SingleInstanceTest::handOver_withoutRunningInstance_fails()
{
    SingleInstance instance(uniqueName());
    QVERIFY(!instance.handOver({QStringLiteral("tolvu://open")}));
}

void SingleInstanceTest::handOver_deliversTheUrlsInOrder()
{
    const QString name = uniqueName();
    SingleInstance running(name);
    QVERIFY(running.listen());
    // The spy has to be attached before the hand-over. wait() counts only emissions made while it
    // runs, so the test also relies on the signal not having fired before handOver() returns.
    QSignalSpy received(&running, &SingleInstance::received);

    // The third entry holds a line break on purpose: if the list travelled as plain lines, it
    // would arrive as four entries and the comparison below would fail.
    const QStringList urls = {QStringLiteral("tolvu://open?document=6F1C2D3E-4A5B-4C6D-8E9F-0A1B2C3D4E5F"),
                              QStringLiteral("tolvu://invite-accepted"), QStringLiteral("line\nbreak")};
    SingleInstance second(name);
    QVERIFY(second.handOver(urls));
    QVERIFY(received.wait(10000));
    // The whole list comes in one emission, not one per URL; at(0).at(0) is the first argument of
    // that emission.
    QCOMPARE(received.size(), 1);
    QCOMPARE(received.at(0).at(0).toStringList(), urls);
}

void SingleInstanceTest::handOver_withoutUrls_asksForTheWindow()
{
    const QString name = uniqueName();
    SingleInstance running(name);
    QVERIFY(running.listen());
    QSignalSpy received(&running, &SingleInstance::received);
    // An empty list still counts as a hand-over: the call succeeds and the signal carries an empty
    // list. The sender is a temporary that is gone before wait() starts, so delivery may not
    // depend on it staying alive.
    QVERIFY(SingleInstance(name).handOver({}));
    QVERIFY(received.wait(10000));
    QCOMPARE(received.at(0).at(0).toStringList(), QStringList());
}

void SingleInstanceTest::listen_replacesAStaleSocket()
{
    const QString name = uniqueName();
    // A plain file stands in for the socket of a dead process: the path is taken, but nobody
    // answers there. The path has to be the one listen() uses for a bare name, otherwise nothing
    // would be in the way.
    QFile stale(QDir::tempPath() + u'/' + name);
    QVERIFY(stale.open(QIODevice::WriteOnly));
    stale.close();

    SingleInstance running(name);
    QVERIFY(running.listen());
    QSignalSpy received(&running, &SingleInstance::received);
    QVERIFY(SingleInstance(name).handOver({QStringLiteral("tolvu://open")}));
    QVERIFY(received.wait(10000));
}

void SingleInstanceTest::listen_whileAnotherAnswers_leavesItsSocket()
{
    const QString name = uniqueName();
    SingleInstance running(name);
    QVERIFY(running.listen());
    QSignalSpy received(&running, &SingleInstance::received);

    // The refused listen() is only half of the check. A third instance then hands over a URL,
    // which shows that the first one's socket is still in place and answering.
    SingleInstance late(name);
    QVERIFY(!late.listen());
    QVERIFY(SingleInstance(name).handOver({QStringLiteral("tolvu://open")}));
    QVERIFY(received.wait(10000));
    // The late start's probe carried nothing and was not taken for a hand-over.
    QCOMPARE(received.size(), 1);
    QCOMPARE(received.at(0).at(0).toStringList(), QStringList{QStringLiteral("tolvu://open")});
}

void SingleInstanceTest::serverName_isPerUserAndStore()
{
    // The variable overrides the computed name, so it must be unset before the names that depend
    // on the store path are compared.
    qunsetenv("TOLVU_INSTANCE_SOCKET");
    const QString first = SingleInstance::defaultServerName(QStringLiteral("/home/a/.local/share/Tolvu"));
    const QString second = SingleInstance::defaultServerName(QStringLiteral("/tmp/other/Tolvu"));
    QVERIFY(first.startsWith(QStringLiteral("tolvu-") + QString::number(::getuid()) + u'-'));
    QVERIFY(first != second);
    // The same path has to give the same name every time, or a second start would look for the
    // running instance under another name.
    QCOMPARE(SingleInstance::defaultServerName(QStringLiteral("/home/a/.local/share/Tolvu")), first);
    qputenv("TOLVU_INSTANCE_SOCKET", "tolvu-chosen");
    QCOMPARE(SingleInstance::defaultServerName(QStringLiteral("/tmp/other/Tolvu")), QStringLiteral("tolvu-chosen"));
    // The environment belongs to the whole process, so the override is taken back before later
    // tests run.
    qunsetenv("TOLVU_INSTANCE_SOCKET");
}

void SingleInstanceTest::secondProcess_handsItsUrlToTheRunningOne()
{
    // Declared before the processes, so it is destroyed after them, even when a failed check
    // returns early.
    PrivateHome home;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // A path in the home: the first process is killed, and its socket goes with the home.
    environment.insert(QStringLiteral("TOLVU_INSTANCE_SOCKET"), home.path() + QStringLiteral("/instance"));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));

    QProcess first;
    first.setProcessEnvironment(environment);
    first.setProcessChannelMode(QProcess::SeparateChannels);
    first.start(QStringLiteral(TOLVU_BINARY), {});
    QVERIFY(first.waitForStarted(30000));
    QByteArray output;
    const QByteArray launched = QStringLiteral("🖥️ [macOS App] No user").toUtf8();
    // The second process may start only once the first has printed this line; started too soon, it
    // could find nobody to hand its URL to. Output is gathered in one buffer because a single read
    // can end in the middle of the marker.
    while (!output.contains(launched)) {
        QVERIFY2(first.waitForReadyRead(60000), output.constData());
        output += first.readAllStandardOutput();
    }

    const QString url = QStringLiteral("tolvu://open?document=6F1C2D3E-4A5B-4C6D-8E9F-0A1B2C3D4E5F");
    QProcess second;
    second.setProcessEnvironment(environment);
    second.start(QStringLiteral(TOLVU_BINARY), {url});
    QVERIFY(second.waitForFinished(60000));
    QCOMPARE(second.exitCode(), 0);
    QVERIFY(!second.readAllStandardOutput().contains("DocumentManager configured"));

    const QByteArray expected = (QStringLiteral("🔗 Deep link received: ") + url).toUtf8();
    // The buffer keeps what was read during start-up, so the count further down covers the first
    // process's output from its beginning.
    while (!output.contains(expected)) {
        QVERIFY2(first.waitForReadyRead(60000), output.constData());
        output += first.readAllStandardOutput();
    }
    // Only this store's one process ran the start-up.
    QCOMPARE(output.count("✅ DocumentManager configured with model context"), 1);
    // A kill only requests the end; waiting for it makes sure the process is gone before its home
    // is removed.
    first.kill();
    first.waitForFinished(30000);
}

QTEST_MAIN(SingleInstanceTest)
#include "tst_singleinstance.moc"
