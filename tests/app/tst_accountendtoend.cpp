// tolvu end to end against the test backend, in a fresh home with the keychain in a private session bus:
// sign-up by e-mail code in onboarding, a restart, a start while the backend is down, sign-out from the
// profile popover and Google from the banner's sheet with a scripted browser.
#include "../backend/backendfixture.h"
#include "privatehome.h"

#include <backend/identityservice.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace tolvu;
using namespace tolvu::testsupport;

namespace {

constexpr int kRunLimitMs = 240'000;

// One sign-up in onboarding, a restart of the program itself until its launch line, a start with the
// backend down (the test stops it, then writes "backend-down") until the backend is back, then sign-out
// and Google. Each part ends with a line "== PART exit CODE"; the settings after the sign-up are kept.
const QString accountScript = uR"(printf 'tolvu-test' | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1
ACCOUNT_DRIVE=signup "$DRIVER" 2>&1
echo "== signup exit $?"
cp "$XDG_CONFIG_HOME/Tolvu/Tolvu.conf" after-signup.conf
"$TOLVU" > restart.out 2>&1 &
pid=$!
i=0
while [ $i -lt 1200 ] && ! grep -q "User authenticated" restart.out; do sleep 0.1; i=$((i+1)); done
kill $pid; wait $pid
cat restart.out
echo "== restart exit 0"
i=0
while [ $i -lt 1200 ] && [ ! -e backend-down ]; do sleep 0.1; i=$((i+1)); done
"$TOLVU" > offline.out 2>&1 &
pid=$!
i=0
while [ $i -lt 1200 ] && ! grep -q "User authenticated" offline.out; do sleep 0.1; i=$((i+1)); done
sleep 1
echo "== offline start"
i=0
while [ $i -lt 1800 ] && ! grep -q "Full state applied and saved" offline.out; do sleep 0.1; i=$((i+1)); done
kill $pid; wait $pid
cat offline.out
echo "== offline exit 0"
ACCOUNT_DRIVE=signout-google "$DRIVER" 2>&1 </dev/null
echo "== signout-google exit $?")"_s;

} // namespace

class TestAccountEndToEnd final : public BackendFixture
{
    Q_OBJECT

private:
    std::unique_ptr<PrivateHome> m_home;
    IdentityService *m_identity = nullptr;
    // What the programs printed; written out whole when a check fails (a check's message is cut short).
    QString m_output;

    QProcessEnvironment environment() const;
    // The output between the end of the part before and the part's own end line.
    static QString part(const QString &output, const QString &name);

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void signUpRestartSignOutAndGoogle();
};

void TestAccountEndToEnd::initTestCase()
{
    if (!PrivateHome::sessionToolsInstalled())
        QSKIP("dbus-run-session and gnome-keyring-daemon are needed (scripts/setup.sh installs them)");
}

void TestAccountEndToEnd::init()
{
    m_home = std::make_unique<PrivateHome>();
    QVERIFY(m_home->prepare());
    QVERIFY(startBackend());
    m_identity = identityService(*m_backend);
}

void TestAccountEndToEnd::cleanup()
{
    if (QTest::currentTestFailed())
        qWarning().noquote() << "The programs printed:\n" << m_output;
    m_output.clear();
    stopBackend();
    m_home.reset();
}

QProcessEnvironment TestAccountEndToEnd::environment() const
{
    QProcessEnvironment env = m_home->environment(u"127.0.0.1:%1"_s.arg(m_backend->port()),
                                                  m_identity->publishableKey(), u"tolvu-account-test-"_s);
    env.insert(u"DRIVER"_s, QStringLiteral(ACCOUNT_DRIVER));
    env.insert(u"TOLVU"_s, QStringLiteral(TOLVU_BINARY));
    return env;
}

QString TestAccountEndToEnd::part(const QString &output, const QString &name)
{
    const qsizetype end = output.indexOf(u"== "_s + name + u" exit"_s);
    if (end < 0)
        return {};
    const qsizetype before = end > 1 ? output.lastIndexOf(u"\n== "_s, end - 2) : -1;
    const qsizetype start = before < 0 ? 0 : before;
    return output.mid(start, end - start);
}

void TestAccountEndToEnd::signUpRestartSignOutAndGoogle()
{
    const QString email = u"ada@example.com"_s;
    m_identity->queueIdentity(u"google"_s, {IdentityService::ProviderIdentity::Kind::Existing, email, u"Ada"_s,
                                            u"Lovelace"_s, true, false});

    QProcess process;
    process.setProcessEnvironment([&] {
        QProcessEnvironment env = environment();
        env.insert(u"ACCOUNT_DRIVE_EMAIL"_s, email);
        return env;
    }());
    process.setWorkingDirectory(m_home->path());
    QString &output = m_output;
    connect(&process, &QProcess::readyReadStandardOutput, this,
            [&] { output += QString::fromUtf8(process.readAllStandardOutput()); });
    process.start(u"dbus-run-session"_s, {u"--"_s, u"sh"_s, u"-c"_s, accountScript});
    QVERIFY(process.waitForStarted());

    // The code goes from the backend's outbox to the program once it waits for it.
    QTRY_VERIFY2_WITH_TIMEOUT(output.contains(u"drive: code sent"_s) || output.contains(u"== signup exit"_s),
                              qPrintable(output), kRunLimitMs);
    const QString code = m_identity->lastCode(email);
    QVERIFY2(!code.isEmpty(), qPrintable(output));
    process.write((code + u'\n').toUtf8());
    process.closeWriteChannel();

    // After the restart the program starts once more while the backend is down, which comes back later.
    QTRY_VERIFY2_WITH_TIMEOUT(output.contains(u"== restart exit 0"_s) || process.state() == QProcess::NotRunning,
                              qPrintable(output), kRunLimitMs);
    m_backend->stop();
    QFile down(m_home->path() + u"/backend-down"_s);
    QVERIFY(down.open(QIODevice::WriteOnly));
    down.close();
    QTRY_VERIFY2_WITH_TIMEOUT(output.contains(u"== offline start"_s) || process.state() == QProcess::NotRunning,
                              qPrintable(output), kRunLimitMs);
    QVERIFY(m_backend->restart());
    QTRY_VERIFY_WITH_TIMEOUT(process.state() == QProcess::NotRunning, kRunLimitMs);
    output += QString::fromUtf8(process.readAllStandardOutput());

    // Onboarding opened; the sign-up with the name step ended it, stored the flag and scoped the stores.
    const QString signUp = part(output, u"signup"_s);
    QVERIFY2(output.contains(u"== signup exit 0"_s), qPrintable(output));
    QVERIFY2(signUp.contains(u"drive: onboarding open"_s), qPrintable(signUp));
    QVERIFY(signUp.contains(u"drive: name asked"_s));
    const QRegularExpressionMatch signedUp = QRegularExpression(u"drive: signed up as (\\S+)"_s).match(signUp);
    QVERIFY2(signedUp.hasMatch(), qPrintable(signUp));
    const QString userId = signedUp.captured(1);
    QVERIFY(userId.startsWith(u"user_"_s));
    QVERIFY2(signUp.contains(u"[DocumentStore] Loaded "_s) && signUp.contains(u" documents (user: "_s + userId + u","_s),
             qPrintable(signUp));
    const QSettings afterSignUp(m_home->path() + u"/after-signup.conf"_s, QSettings::IniFormat);
    QCOMPARE(afterSignUp.value(u"com.tolvu.onboardingCompleted"_s).toBool(), true);

    // The program itself, started again, is still signed in.
    const QString restart = part(output, u"restart"_s);
    QVERIFY2(restart.contains(u"🖥️ [macOS App] User authenticated after identity client loaded"_s), qPrintable(restart));

    // Started while the backend was down: signed in with the library, no sign-out, synchronised once it
    // was back.
    const QString offline = part(output, u"offline"_s);
    QVERIFY2(offline.contains(u"User authenticated after identity client loaded"_s), qPrintable(offline));
    QVERIFY2(offline.contains(u" documents (user: "_s + userId + u","_s), qPrintable(offline));
    QVERIFY(!offline.contains(u"Failed to initialize authentication"_s));
    QVERIFY(!offline.contains(u"User logged out"_s));
    QVERIFY2(offline.contains(u"✅ [NativeRegistry] Full state applied and saved"_s), qPrintable(offline));

    // Signed in at launch; signing out from the popover brings the banner back; Google from its sheet.
    const QString google = part(output, u"signout-google"_s);
    QVERIFY2(output.contains(u"== signout-google exit 0"_s), qPrintable(google));
    QVERIFY(google.contains(u"drive: signed in as "_s + userId + u'\n'));
    QVERIFY(google.contains(u"drive: signed out, banner shown"_s));
    QVERIFY(google.contains(u"drive: signed in with Google as "_s + userId + u'\n'));

    // No line holds the mailed code.
    QVERIFY(!output.contains(QRegularExpression(u"(?<![0-9A-Za-z])"_s + code + u"(?![0-9A-Za-z])"_s)));
    QVERIFY(m_backend->violations().isEmpty());
}

QTEST_GUILESS_MAIN(TestAccountEndToEnd)
#include "tst_accountendtoend.moc"
