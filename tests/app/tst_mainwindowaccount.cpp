/*
 * Drives a main window against a fake identity client and checks that the sign-in banner and the
 * person button take turns as the account state changes. One test walks the states in order:
 * client not loaded, ready but signed out, signed in, then signed out again from the popover. Time
 * stands on a manual clock and posted events are delivered by hand, so a change of state shows
 * only after a drain, with the scheduler advanced where delayed work has to run.
 */
#include <app/mainwindow.h>

#include <account/authmanager.h>
#include <account/ui/authbannerview.h>
#include <core/clock.h>
#include <core/scheduler.h>

#include "../support/fakeidentityclient.h"

#include <QLayout>
#include <QPushButton>
#include <QSplitter>
#include <QToolBar>
#include <QToolButton>
#include <QTest>

using namespace tolvu;
using namespace Qt::StringLiterals;
using testsupport::FakeIdentityClient;

class MainWindowAccountTest final : public QObject
{
    Q_OBJECT

private slots:
    void bannerAndPersonButton_followTheSignIn();

private:
    static void drain()
    {
        for (int i = 0; i < 20; ++i)
            QCoreApplication::sendPostedEvents();
    }
};

void MainWindowAccountTest::bannerAndPersonButton_followTheSignIn()
{
    // Declaration order is lifetime order: the window is destroyed first, then the auth manager
    // and the identity client it was given, and the clock and scheduler last.
    core::ManualClock clock;
    core::ManualScheduler scheduler(&clock);
    core::ScopedClock scopedClock(&clock);
    core::ScopedScheduler scopedScheduler(&scheduler);
    FakeIdentityClient identity;
    account::AuthManager auth(&identity);
    app::Services services;
    services.authManager = &auth;
    services.accountAuthManager = &auth;
    services.identityClient = &identity;
    app::MainWindow window(services);
    // isVisible() is true only when the parents are shown too, so without this every "not visible"
    // check below would pass for the wrong reason.
    window.show();
    auto *banner = qobject_cast<account::ui::AuthBannerView *>(window.signInBanner());
    QVERIFY(banner);
    QVERIFY(window.profileButton());
    // The identity client has not loaded: no banner, no person button.
    QVERIFY(!banner->isVisible());
    QVERIFY(!window.profileButton()->isVisible());

    auth.configure(u"pk_test"_s, &auth);
    drain();
    QVERIFY(auth.isIdentityClientReady());
    QVERIFY(banner->isVisible());
    QVERIFY(banner->cardRect().width() <= 500);
    // The banner has a row of its own: the columns (the list header's buttons among them) start below it.
    {
        auto *columns = window.findChild<QSplitter *>();
        QVERIFY(columns);
        QCoreApplication::sendPostedEvents();
        window.centralWidget()->layout()->activate();
        // QRect::bottom() is top + height - 1: a banner 60 high at 0 has its bottom at 59, and
        // columns directly below start at 60. The gap limit of 8 further down thus leaves room for
        // 7 pixels of spacing.
        QVERIFY2(banner->geometry().bottom() < columns->geometry().top(),
                 qPrintable(u"banner %1, columns from %2"_s.arg(banner->geometry().bottom()).arg(columns->geometry().top())));
        QVERIFY(!banner->geometry().intersects(columns->geometry()));
        // The row is as tall as the banner: the columns keep the rest of the window.
        QVERIFY2(columns->geometry().top() - banner->geometry().bottom() <= 8,
                 qPrintable(u"banner %1 high, columns from %2"_s.arg(banner->height()).arg(columns->geometry().top())));
    }

    identity.setCurrentUser(account::IdentityUser{u"user_1"_s, u"ada@example.com"_s, u"Ada"_s, {}, {}, {}, {}});
    auth.updateFromSession();
    scheduler.advance(2000);
    drain();
    QVERIFY(!banner->isVisible());
    QVERIFY(window.profileButton()->isVisible());

    // Sign-out from the popover brings the banner back.
    window.openProfilePopover();
    QVERIFY(window.profilePopover() && window.profilePopover()->isVisible());
    auto *signOut = window.profilePopover()->findChild<QPushButton *>();
    QVERIFY(signOut);
    signOut->click();
    drain();
    scheduler.advance(2000);
    drain();
    QCOMPARE(auth.authState(), model::AuthState::unauthenticated);
    QVERIFY(banner->isVisible());
    QVERIFY(!window.profileButton()->isVisible());
}

QTEST_MAIN(MainWindowAccountTest)
#include "tst_mainwindowaccount.moc"
