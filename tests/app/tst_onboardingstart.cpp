// The launch task opens onboarding 0.3 s after it ran, only while onboarding was never completed, nobody
// is signed in and an identity service is configured; signing in there scopes the stores.
#include "shellfixture.h"

#include <account/ui/onboardingoverlayview.h>
#include <account/ui/onboardingwindowcontroller.h>
#include <app/tolvuapp.h>

#include <core/clock.h>
#include <core/log.h>
#include <core/scheduler.h>
#include <model/documentstore.h>
#include <model/taskstore.h>

#include <QTest>

using namespace tolvu;
using namespace Qt::StringLiterals;
using account::ui::OnboardingWindowController;

namespace {

// Sets the identity host variable for one scope. The destructor unsets it rather than putting an
// earlier value back, so a value from the outer environment is gone after the first use.
class ScopedIdentityHost final
{
public:
    explicit ScopedIdentityHost(const QByteArray &host)
    {
        // Null and empty differ here: the default QByteArray() of the "no identity host" row is
        // null and removes the variable, while an empty but non-null array would set it to an
        // empty value.
        if (host.isNull())
            qunsetenv("TOLVU_IDENTITY_HOST");
        else
            qputenv("TOLVU_IDENTITY_HOST", host);
    }
    ~ScopedIdentityHost() { qunsetenv("TOLVU_IDENTITY_HOST"); }
    ScopedIdentityHost(const ScopedIdentityHost &) = delete;
    ScopedIdentityHost &operator=(const ScopedIdentityHost &) = delete;
};

} // namespace

class OnboardingStartTest final : public QObject
{
    Q_OBJECT

private slots:
    void launchTask_opensOnboarding_data();
    void launchTask_opensOnboarding();
    void signInThroughOnboarding_storesTheFlagAndScopesTheStores();

private:
    // The whole program's home: made first, removed last.
    shelltest::ProgramHome m_programHome;
};

void OnboardingStartTest::launchTask_opensOnboarding_data()
{
    QTest::addColumn<QByteArray>("host");
    QTest::addColumn<bool>("completedBefore");
    QTest::addColumn<bool>("signedIn");
    QTest::addColumn<bool>("opens");
    // The only row that expects a window. Each row below changes just one of its three conditions,
    // so a failure points at the condition that was ignored.
    QTest::newRow("host, first launch, nobody signed in") << "127.0.0.1:9"_ba << false << false << true;
    QTest::newRow("no identity host") << QByteArray() << false << false << false;
    QTest::newRow("completed before") << "127.0.0.1:9"_ba << true << false << false;
    QTest::newRow("signed in at launch") << "127.0.0.1:9"_ba << false << true << false;
}

void OnboardingStartTest::launchTask_opensOnboarding()
{
    QFETCH(QByteArray, host);
    QFETCH(bool, completedBefore);
    QFETCH(bool, signedIn);
    QFETCH(bool, opens);
    // Locals are destroyed in reverse order, so the host, home, clock, scheduler and auth declared
    // before the app all outlive it.
    const ScopedIdentityHost identityHost(host);
    shelltest::PrivateHome home;
    core::ManualClock clock;
    core::ScopedClock scopedClock(&clock);
    core::ManualScheduler scheduler(&clock);
    core::ScopedScheduler scopedScheduler(&scheduler);
    core::LogCapture quiet;
    shelltest::FakeAuth auth;
    if (signedIn)
        auth.userId = u"user-1"_s;
    // Stored before the app is built, as an earlier run would have left it.
    if (completedBefore)
        home.settings()->setValue(OnboardingWindowController::completedKey(), true);
    app::TolvuApp app;
    app.setAuthManager(&auth);
    app.onboardingController()->setReduceMotion(true);
    QVERIFY(app.makeModelContainer(home.storePath()));
    app.wireServicesOnAppear();
    app.bootstrapAuth();

    // The two steps pin the delay from both sides: no window at 299 ms, and at 299 + 1 = 300 ms
    // the row's expected result.
    scheduler.advance(299);
    QVERIFY(!app.onboardingController()->window());
    scheduler.advance(1);
    QCOMPARE(bool(app.onboardingController()->window()), opens);
    // The "signed in at launch" row expects false || true = true: a launch with a signed-in user
    // stores the flag too, though no window opened.
    QCOMPARE(home.settings()->boolean(OnboardingWindowController::completedKey(), false),
             completedBefore || signedIn);
}

void OnboardingStartTest::signInThroughOnboarding_storesTheFlagAndScopesTheStores()
{
    const ScopedIdentityHost identityHost("127.0.0.1:9"_ba);
    shelltest::PrivateHome home;
    core::ManualClock clock;
    core::ScopedClock scopedClock(&clock);
    core::ManualScheduler scheduler(&clock);
    core::ScopedScheduler scopedScheduler(&scheduler);
    core::LogCapture quiet;
    shelltest::FakeAuth auth;
    app::TolvuApp app;
    app.setAuthManager(&auth);
    app.onboardingController()->setReduceMotion(true);
    QVERIFY(app.makeModelContainer(home.storePath()));
    app.wireServicesOnAppear();
    app.bootstrapAuth();
    scheduler.advance(300);
    QVERIFY(app.onboardingController()->overlay());

    // The fake gets its user first, because signInCompleted() carries none and the stores are
    // expected to hold this id right after the call.
    auth.userId = u"user-4"_s;
    app.onboardingController()->overlay()->signInCompleted();
    // The clock does not move before these three checks, so the flag and both user ids must be in
    // place when the signal returns.
    QVERIFY(home.settings()->boolean(OnboardingWindowController::completedKey(), false));
    QCOMPARE(app.documentStore()->currentUserId(), std::optional<QString>(u"user-4"_s));
    QCOMPARE(app.taskStore()->currentUserId(), std::optional<QString>(u"user-4"_s));
    // Closing may need both the clock and the event loop: the scheduler is advanced by hand, then
    // QTRY_VERIFY runs events until the window is gone.
    scheduler.advance(400);
    QTRY_VERIFY(!app.onboardingController()->window());
}

QTEST_MAIN(OnboardingStartTest)
#include "tst_onboardingstart.moc"
