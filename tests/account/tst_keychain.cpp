/*
 * Checks that a credential kept through the system keyring lasts from one process to the next and
 * does not land readable in a file. Each test gets a temporary home and a fresh backend, and
 * starts child processes, either the helper program or the application itself, with an environment
 * pointed at them. runInSession gives the children a private session bus on which startKeyring can
 * start a keyring; run alone gives them none. The children talk to the backend in this test
 * process, so waiting for them must keep the event loop running.
 */
#include "../backend/backendfixture.h"

#include <backend/identityservice.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace tolvu;
using namespace tolvu::testsupport;

namespace {

// Starts a private gnome-keyring on the session bus with its login keyring made and unlocked.
const QString startKeyring = u"printf 'tolvu-test' | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1; "_s;

} // namespace

class TestKeychain final : public BackendFixture
{
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> m_home;
    IdentityService *m_identity = nullptr;

    QString host() const { return u"127.0.0.1:%1"_s.arg(m_backend->port()); }

    // The home and XDG folders all lie in the temporary home, which keeps the person's own keyring
    // files out of it and lets filesHolding search what the children write there. Taking out the
    // display and the bus address cuts the children off from the desktop the tests run on. Paths,
    // host and key go in as variables so that the shell scripts can simply quote them.
    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        const QString root = m_home->path();
        env.insert(u"HOME"_s, root);
        env.insert(u"XDG_RUNTIME_DIR"_s, root + u"/run"_s);
        env.insert(u"XDG_DATA_HOME"_s, root + u"/data"_s);
        env.insert(u"XDG_CONFIG_HOME"_s, root + u"/config"_s);
        env.insert(u"XDG_CACHE_HOME"_s, root + u"/cache"_s);
        env.remove(u"DISPLAY"_s);
        env.remove(u"DBUS_SESSION_BUS_ADDRESS"_s);
        env.insert(u"HELPER"_s, QStringLiteral(KEYCHAIN_HELPER));
        env.insert(u"TOLVU"_s, QStringLiteral(TOLVU_BINARY));
        env.insert(u"HOST"_s, host());
        env.insert(u"KEY"_s, m_identity->publishableKey());
        return env;
    }

    // Runs the program while this process keeps serving the backend; its standard output.
    QString run(const QString &program, const QStringList &arguments, const QProcessEnvironment &env)
    {
        QProcess process;
        process.setProcessEnvironment(env);
        process.setWorkingDirectory(m_home->path());
        process.start(program, arguments);
        [&] {
            QVERIFY(process.waitForStarted());
            // This wait runs the event loop; a blocking waitForFinished() would keep the backend
            // from answering, and the child would wait in vain.
            QTRY_VERIFY_WITH_TIMEOUT(process.state() == QProcess::NotRunning, 120'000);
        }();
        return QString::fromUtf8(process.readAllStandardOutput());
    }

    QString runInSession(const QString &script, const QProcessEnvironment &env)
    {
        return run(u"dbus-run-session"_s, {u"--"_s, u"sh"_s, u"-c"_s, script}, env);
    }

    // The files under the private home whose bytes hold the text.
    QStringList filesHolding(const QString &text) const
    {
        QStringList found;
        // Hidden and System bring in dot files and special files such as sockets; what cannot be
        // opened is passed over. Only the plain UTF-8 bytes are looked for, so an encrypted copy
        // does not count.
        QDirIterator it(m_home->path(), QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile file(it.next());
            if (file.open(QIODevice::ReadOnly) && file.readAll().contains(text.toUtf8()))
                found.append(file.fileName());
        }
        return found;
    }

private slots:
    void initTestCase()
    {
        if (QStandardPaths::findExecutable(u"dbus-run-session"_s).isEmpty()
            || QStandardPaths::findExecutable(u"gnome-keyring-daemon"_s).isEmpty())
            QSKIP("dbus-run-session and gnome-keyring-daemon are needed (scripts/setup.sh installs them)");
    }

    void init()
    {
        m_home = std::make_unique<QTemporaryDir>();
        QVERIFY(QDir().mkpath(m_home->path() + u"/run"_s));
        // A runtime folder is expected to be open to its owner alone.
        QFile::setPermissions(m_home->path() + u"/run"_s, QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                              | QFileDevice::ExeOwner);
        QVERIFY(startBackend());
        m_identity = identityService(*m_backend);
    }

    void cleanup()
    {
        stopBackend();
        m_home.reset();
    }

    void sessionKeptAcrossTwoRuns()
    {
        const QString userId = m_identity->addUser(u"ada@example.com"_s, u"Ada"_s, {});
        QProcessEnvironment env = environment();
        env.insert(u"CRED"_s, m_identity->signedInClient(userId));
        // Two helper processes share one bus and keyring: the first stores and ends, the second
        // has to find the credential there. The keyring must be started in the same script, as the
        // bus ends with it.
        const QString out = runInSession(startKeyring + uR"("$HELPER" store "$HOST" "$CRED"; "$HELPER" load "$HOST" "$KEY")"_s,
                                         env);
        // Compared whole, so a warning on standard output would fail it too.
        QCOMPARE(out, u"stored\nuser "_s + userId + u'\n');
        QCOMPARE(filesHolding(env.value(u"CRED"_s)), QStringList());
        QVERIFY(m_backend->violations().isEmpty());
    }

    void withoutSessionBus_lastsTheRunAndNoFileHoldsIt()
    {
        QProcessEnvironment env = environment();
        // Names a socket that does not exist, so connecting fails; with the variable unset a
        // library might look for a bus elsewhere.
        env.insert(u"DBUS_SESSION_BUS_ADDRESS"_s, u"unix:path="_s + m_home->path() + u"/no-bus"_s);
        const QString credential = u"credential-of-this-run-only"_s;
        const QString first = run(QStringLiteral(KEYCHAIN_HELPER), {u"twice"_s, host(), credential}, env);
        QStringList lines = first.split(u'\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 2);
        QVERIFY2(lines.at(0).startsWith(u"⚠️ "_s), qPrintable(first));
        QCOMPARE(lines.at(1), u"same"_s);

        // A new process finds nothing. Only the end of the output is compared, as a warning may
        // stand before it.
        const QString second = run(QStringLiteral(KEYCHAIN_HELPER), {u"read"_s, host(), credential}, env);
        QVERIFY2(second.endsWith(u"none\n"_s), qPrintable(second));
        QCOMPARE(filesHolding(credential), QStringList());
    }

    void tolvuWithAStoredSession_logsTheAuthenticatedLaunchLine()
    {
        const QString userId = m_identity->addUser(u"ada@example.com"_s, u"Ada"_s, {});
        QProcessEnvironment env = environment();
        env.insert(u"CRED"_s, m_identity->signedInClient(userId));
        env.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
        env.insert(u"QTWEBENGINE_DISABLE_SANDBOX"_s, u"1"_s);
        env.insert(u"TOLVU_IDENTITY_HOST"_s, host());
        env.insert(u"TOLVU_IDENTITY_PUBLISHABLE_KEY"_s, m_identity->publishableKey());
        // A path, not a name: the socket lives in the home and goes with it when tolvu is killed.
        env.insert(u"TOLVU_INSTANCE_SOCKET"_s, m_home->filePath(u"tolvu-instance"_s));
        // Runs tolvu until it has logged the launch line (or a minute has passed), then ends it.
        const QString script = startKeyring + uR"("$HELPER" store "$HOST" "$CRED" >/dev/null
"$TOLVU" > tolvu.out 2>&1 &
pid=$!
i=0
while [ $i -lt 600 ] && ! grep -q "User authenticated" tolvu.out; do sleep 0.1; i=$((i+1)); done
kill $pid; wait $pid
cat tolvu.out)"_s;
        // 600 turns of 0.1 s make about 60 s of waiting, well under the 120 s that run() allows,
        // so the script can still end the program and print its log.
        const QString out = runInSession(script, env);
        QVERIFY2(out.contains(u"🖥️ [macOS App] User authenticated after identity client loaded"_s), qPrintable(out));
        QVERIFY(!out.contains(env.value(u"CRED"_s)));
        QVERIFY(m_backend->violations().isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestKeychain)
#include "tst_keychain.moc"
