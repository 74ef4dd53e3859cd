// The crash supervisor reports a driver that saves one change in two steps, writes a backup in place, or
// (signed in) loses its registry outbox, so that acknowledged changes never reach the backend; with the
// power cut instead of a kill, one that says a change is saved before its commit or whose commits return
// before they reach the disk; and a backend that comes back from a kill without its state.
#include <QProcess>
#include <QTest>

using namespace Qt::StringLiterals;

class CrashHarnessTest final : public QObject
{
    Q_OBJECT

private slots:
    void faultyDriver_isReported_data();
    void faultyDriver_isReported();
};

void CrashHarnessTest::faultyDriver_isReported_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("report");
    QTest::addColumn<QStringList>("kills");
    const QStringList driverKills{u"--kills"_s, u"3000"_s};
    const QStringList powerCuts{u"--kills"_s, u"3000"_s, u"--power-loss"_s, u"--cuts"_s, u"3000"_s};
    QTest::newRow("one change in two saves") << u"split-save"_s << u"half applied"_s << driverKills;
    QTest::newRow("backup written in place") << u"backup-in-place"_s << u"does not decode"_s << driverKills;
    if (qEnvironmentVariableIntValue("TOLVU_CRASH_SIGNED_IN") == 1) {
        QTest::newRow("outbox lost") << u"lost-outbox"_s << u"on the backend"_s << driverKills;
        QTest::newRow("backend restarted without its state")
            << u"forgetful-backend"_s << u"the outbox was not drained"_s << QStringList{u"--backend-kills"_s, u"3"_s};
    }
    QTest::newRow("power loss, saved said before the commit") << u"early-ack"_s << u"acknowledged"_s << powerCuts;
    QTest::newRow("power loss, commits not synced") << u"sync-normal"_s << u"acknowledged"_s << powerCuts;
}

void CrashHarnessTest::faultyDriver_isReported()
{
    QFETCH(QString, fault);
    QFETCH(QString, report);
    QFETCH(QStringList, kills);
    const QString supervisor = qEnvironmentVariable("TOLVU_CRASH");
    QVERIFY(!supervisor.isEmpty());
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    // Kills go on until the first failure; a sound driver would pass all of them.
    process.start(supervisor, QStringList{u"--fault"_s, fault, u"--seed"_s, u"7"_s} + kills);
    QVERIFY(process.waitForFinished(500'000));
    const QString output = QString::fromUtf8(process.readAll());
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QVERIFY2(process.exitCode() == 1, qPrintable(output));
    QVERIFY2(output.contains(u"FAIL seed 7"_s), qPrintable(output));
    QVERIFY2(output.contains(report), qPrintable(output));
}

QTEST_GUILESS_MAIN(CrashHarnessTest)
#include "tst_crashharness.moc"
