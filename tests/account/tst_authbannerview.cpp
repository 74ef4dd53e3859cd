/*
 * Checks when the sign-in banner appears, animates and goes away, with time moved by hand. Each
 * test puts a banner in a shown window, changes the fake manager's state and then calls
 * setIdentityClientReady or follow, since the fake announces nothing itself. Manual time then
 * carries the banner's presentation towards 1.0 or 0.0, and the tests look at it partway as well
 * as at rest. The clock and scheduler are built afresh for each test and are put in force before
 * its banner exists.
 */
#include <account/ui/authbannerview.h>

#include <core/clock.h>
#include <core/scheduler.h>
#include <model/authmanagerinterface.h>

#include <QDialog>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

using namespace tolvu;
using namespace tolvu::account::ui;
using namespace Qt::StringLiterals;

using model::AuthState;

namespace {

// State is a plain field that tests write directly; the user id is worked out from it, so an id
// exists just when the state is authenticated.
class FakeAuthManager final : public model::AuthManagerInterface
{
public:
    std::optional<QString> currentUserId() const override
    {
        return state == AuthState::authenticated ? std::optional<QString>(u"user_1"_s) : std::nullopt;
    }
    AuthState authState() const override { return state; }

    AuthState state = AuthState::loading;
};

} // namespace

Q_DECLARE_METATYPE(tolvu::model::AuthState)

class AuthBannerViewTest final : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void visibility_data();
    void visibility();
    void closeButton_hidesForTheBannersLife();
    void signIn_opensTheSheetAgainAfterCancel();
    void signIn_leavesWithTheSpringAndHides();
    void width_isAtMost500AndCentred();

private:
    // A banner in a window, as the main window holds it.
    AuthBannerView *makeBanner(QWidget *window);
    // 2000 ms is enough for the banner's animation to end: visibility expects presentation at 1.0
    // or 0.0 right after it.
    void settle() { m_scheduler->advance(2000); }

    std::unique_ptr<core::ManualClock> m_clock;
    std::unique_ptr<core::ManualScheduler> m_scheduler;
    std::unique_ptr<core::ScopedClock> m_scopedClock;
    std::unique_ptr<core::ScopedScheduler> m_scopedScheduler;
    FakeAuthManager m_auth;
};

void AuthBannerViewTest::init()
{
    // The scheduler takes the clock's raw pointer, and the scoped objects take raw pointers to
    // both, so the order here is fixed and cleanup undoes it in reverse.
    m_clock = std::make_unique<core::ManualClock>();
    m_scheduler = std::make_unique<core::ManualScheduler>(m_clock.get());
    m_scopedClock = std::make_unique<core::ScopedClock>(m_clock.get());
    m_scopedScheduler = std::make_unique<core::ScopedScheduler>(m_scheduler.get());
    m_auth.state = AuthState::loading;
}

void AuthBannerViewTest::cleanup()
{
    m_scopedScheduler.reset();
    m_scopedClock.reset();
    m_scheduler.reset();
    m_clock.reset();
}

// The window owns the banner. Tests keep the window on the stack, so both are gone before cleanup
// takes the clock and scheduler away.
AuthBannerView *AuthBannerViewTest::makeBanner(QWidget *window)
{
    auto *banner = new AuthBannerView(window);
    // 16 + 768 + 16 fills the window's 800, and the height is the one the banner asks for at that
    // width.
    banner->setGeometry(16, 8, 768, banner->heightForWidth(768));
    banner->setAuthManager(&m_auth);
    window->resize(800, 600);
    // isVisible needs a shown parent, so without this the rows that expect a visible banner would
    // fail.
    window->show();
    return banner;
}

void AuthBannerViewTest::visibility_data()
{
    QTest::addColumn<bool>("ready");
    QTest::addColumn<AuthState>("state");
    QTest::addColumn<bool>("shown");
    // An unready client hides the banner whatever the state; once ready, authenticated is the one
    // state that does.
    QTest::newRow("client not loaded, nobody signed in") << false << AuthState::unauthenticated << false;
    QTest::newRow("client not loaded, loading") << false << AuthState::loading << false;
    QTest::newRow("ready, unauthenticated") << true << AuthState::unauthenticated << true;
    QTest::newRow("ready, loading") << true << AuthState::loading << true;
    QTest::newRow("ready, error") << true << AuthState::error << true;
    QTest::newRow("ready, authenticated") << true << AuthState::authenticated << false;
}

void AuthBannerViewTest::visibility()
{
    QFETCH(bool, ready);
    QFETCH(AuthState, state);
    QFETCH(bool, shown);
    QWidget window;
    AuthBannerView *banner = makeBanner(&window);
    QVERIFY(banner->isHidden());
    m_auth.state = state;
    banner->setIdentityClientReady(ready);
    settle();
    QCOMPARE(banner->shouldShow(), shown);
    QCOMPARE(banner->isVisible(), shown);
    QCOMPARE(banner->presentation(), shown ? 1.0 : 0.0);
}

void AuthBannerViewTest::closeButton_hidesForTheBannersLife()
{
    QWidget window;
    AuthBannerView *banner = makeBanner(&window);
    m_auth.state = AuthState::unauthenticated;
    banner->setIdentityClientReady(true);
    settle();
    QVERIFY(banner->isVisible());

    QTest::mouseClick(banner->closeButton(), Qt::LeftButton);
    QVERIFY(banner->isDismissed());
    QVERIFY(!banner->shouldShow());
    // It leaves with its animation, then no longer takes the window's clicks.
    QVERIFY(banner->isVisible());
    // The click flips shouldShow at once, but isHidden holds only after the animation has run.
    settle();
    QVERIFY(banner->isHidden());

    // Signing in and out again would bring back a banner that was not dismissed, as
    // signIn_leavesWithTheSpringAndHides shows.
    m_auth.state = AuthState::authenticated;
    banner->follow();
    m_auth.state = AuthState::unauthenticated;
    banner->follow();
    settle();
    QVERIFY(banner->isHidden());
    QVERIFY(!banner->shouldShow());
}

void AuthBannerViewTest::signIn_opensTheSheetAgainAfterCancel()
{
    QWidget window;
    AuthBannerView *banner = makeBanner(&window);
    m_auth.state = AuthState::unauthenticated;
    banner->setIdentityClientReady(true);
    settle();

    QTest::mouseClick(banner->signInButton(), Qt::LeftButton);
    QVERIFY(banner->showingAuthSheet());
    QPointer<QDialog> sheet = banner->authSheet();
    QVERIFY(sheet);
    QCOMPARE(sheet->size(), QSize(400, 560));
    QPushButton *cancel = nullptr;
    for (QPushButton *button : sheet->findChildren<QPushButton *>())
        if (button->text() == u"Cancel"_s)
            cancel = button;
    QVERIFY(cancel);
    QTest::mouseClick(cancel, Qt::LeftButton);
    QVERIFY(!banner->showingAuthSheet());
    QVERIFY(banner->isVisible());
    // Runs the event loop until the sheet is deleted and the QPointer reads null, as that need not
    // have happened when the click returns.
    QTRY_VERIFY(!sheet);

    QTest::mouseClick(banner->signInButton(), Qt::LeftButton);
    QVERIFY(banner->showingAuthSheet());
    QVERIFY(banner->authSheet());
    banner->authSheet()->reject();
}

void AuthBannerViewTest::signIn_leavesWithTheSpringAndHides()
{
    QWidget window;
    AuthBannerView *banner = makeBanner(&window);
    m_auth.state = AuthState::unauthenticated;
    banner->setIdentityClientReady(true);
    // 100 ms stops the spring partway, strictly between hidden and shown.
    m_scheduler->advance(100);
    QVERIFY(banner->presentation() > 0.0);
    QVERIFY(banner->presentation() < 1.0);
    settle();

    m_auth.state = AuthState::authenticated;
    banner->follow();
    QVERIFY(!banner->shouldShow());
    m_scheduler->advance(100);
    QVERIFY(banner->isVisible());
    QVERIFY(banner->presentation() < 1.0);
    settle();
    QVERIFY(banner->isHidden());

    // Signed out again: it comes back, as it was not dismissed.
    m_auth.state = AuthState::error;
    banner->follow();
    settle();
    QVERIFY(banner->isVisible());
}

void AuthBannerViewTest::width_isAtMost500AndCentred()
{
    QWidget window;
    AuthBannerView *banner = makeBanner(&window);
    m_auth.state = AuthState::unauthenticated;
    banner->setIdentityClientReady(true);
    settle();
    // 500 is centred in 768: (768 - 500) / 2 = 134 on the left. At 300 the card takes the full
    // width.
    QCOMPARE(banner->cardRect(), QRect(134, 0, 500, 60));
    banner->resize(300, banner->height());
    QCOMPARE(banner->cardRect().width(), 300);
    // Only the card takes clicks.
    banner->resize(768, banner->height());
    // The card covers x from 134 to 633, so 10 lies outside the mask and 384 is the banner's
    // middle.
    QVERIFY(!banner->mask().contains(QPoint(10, 20)));
    QVERIFY(banner->mask().contains(QPoint(384, 20)));
}

QTEST_MAIN(AuthBannerViewTest)
#include "tst_authbannerview.moc"
