/*
 * Runs the account page against a real AuthManager fed by a fake identity client, so signed-in,
 * signed-out and failing states can be set up at will. init() makes a fresh client, manager and
 * log capture for every test run; a test then puts a user or an answer into the client, lets the
 * manager take it in, and builds the page with makePage(). Sign-out and deletion may finish
 * through posted events, so drain() comes before their results are checked. The page gets raw
 * pointers to manager and client, which is why it is a local of the test and gone before cleanup()
 * frees them.
 */
#include <settings/accountsettingsview.h>

#include <account/authmanager.h>
#include <account/ui/authcontainerview.h>
#include <core/log.h>

#include "../support/fakeidentityclient.h"

#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

using namespace tolvu;
using namespace tolvu::settings;
using namespace Qt::StringLiterals;
using testsupport::FakeIdentityClient;

// QTest keeps table values in QVariant, so the enum has to be a known metatype before plan_data()
// can use it as a column and plan() can fetch it.
Q_DECLARE_METATYPE(tolvu::account::SubscriptionTier)

class AccountSettingsViewTest final : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void state_data();
    void state();
    void plan_data();
    void plan();
    void picture_data();
    void picture();
    void memberSince_followsTheLocale();
    void signOut_disablesAtOnceAndShowsNotSignedIn();
    void signOut_failureIsLogged();
    void withoutIdentityService_saysWhatSigningInNeeds();
    void signIn_opensTheSheet();
    void deleteAlert_cancelDeletesNothing();
    void deleteAlert_deleteDeletes();

private:
    account::IdentityUser signedInUser() const;
    void signIn();
    // Delivers events queued for this thread without starting an event loop, so no time is waited
    // for. The number of rounds is fixed: a result that still has not arrived shows up as a failed
    // check, not as a hang.
    static void drain()
    {
        for (int i = 0; i < 20; ++i)
            QCoreApplication::sendPostedEvents();
    }
    std::unique_ptr<AccountSettingsView> makePage();

    // The manager holds a raw pointer to the client, so the client is declared first and is
    // destroyed last, the same order cleanup() uses.
    std::unique_ptr<FakeIdentityClient> m_identity;
    std::unique_ptr<account::AuthManager> m_auth;
    std::unique_ptr<core::LogCapture> m_log;
};

void AccountSettingsViewTest::init()
{
    // An identity service is configured unless a test says otherwise.
    qputenv("TOLVU_IDENTITY_HOST", "127.0.0.1:9");
    m_identity = std::make_unique<FakeIdentityClient>();
    m_auth = std::make_unique<account::AuthManager>(m_identity.get());
    m_log = std::make_unique<core::LogCapture>();
}

void AccountSettingsViewTest::cleanup()
{
    // Cleared after every test so the host does not leak into the next one. Clearing it a second
    // time, after the test that runs without a service, does no harm.
    qunsetenv("TOLVU_IDENTITY_HOST");
    m_log.reset();
    m_auth.reset();
    m_identity.reset();
}

account::IdentityUser AccountSettingsViewTest::signedInUser() const
{
    account::IdentityUser user;
    user.id = u"user_1"_s;
    user.primaryEmailAddress = u"ada@example.com"_s;
    user.firstName = u"Ada"_s;
    user.lastName = u"Lovelace"_s;
    // Noon UTC keeps the calendar day at 5 March in time zones from UTC-12 to just below UTC+12.
    user.createdAt = QDateTime(QDate(2025, 3, 5), QTime(12, 0), Qt::UTC);
    return user;
}

// A failed QCOMPARE here returns from this helper and not from the test that called it, so the
// test is marked as failed but carries on.
void AccountSettingsViewTest::signIn()
{
    m_identity->setCurrentUser(signedInUser());
    m_auth->updateFromSession();
    QCOMPARE(m_auth->authState(), model::AuthState::authenticated);
}

std::unique_ptr<AccountSettingsView> AccountSettingsViewTest::makePage()
{
    auto page = std::make_unique<AccountSettingsView>(m_auth.get(), m_identity.get());
    page->resize(520, 550);
    // The page has to be on screen for the simulated mouse clicks and for the visibility check on
    // the sheet.
    page->show();
    return page;
}

void AccountSettingsViewTest::state_data()
{
    QTest::addColumn<QString>("state");
    QTest::addColumn<bool>("signedIn");
    // This name matches no branch in state(), so the page is built over a manager that has not
    // read a session yet.
    QTest::newRow("loading") << u"loading"_s << false;
    QTest::newRow("unauthenticated") << u"unauthenticated"_s << false;
    QTest::newRow("error after a failed sign-out") << u"error"_s << false;
    QTest::newRow("authenticated") << u"authenticated"_s << true;
}

void AccountSettingsViewTest::state()
{
    QFETCH(QString, state);
    if (state == u"unauthenticated") {
        m_auth->updateFromSession();
    } else if (state == u"authenticated") {
        signIn();
    } else if (state == u"error") {
        // The error state is reached by signing in first and then having the client refuse the
        // sign-out; the manager is checked after drain(), when the refusal has come through.
        signIn();
        m_identity->signOutAnswer = account::IdentityError{u"network_error"_s, u"offline"_s, u"offline"_s, 0};
        m_auth->signOut(m_auth.get(), [](const std::optional<account::AuthError> &) {});
        drain();
        QCOMPARE(m_auth->authState(), model::AuthState::error);
    }
    const auto page = makePage();
    QTEST(page->isSignedIn(), "signedIn");
    QFETCH(bool, signedIn);
    // The accessor for the section not on show returns null, so one of the two buttons exists and
    // the other does not. This holds while an identity host is configured; without one the sign-in
    // button is missing as well.
    QCOMPARE(page->signInButton() != nullptr, !signedIn);
    QCOMPARE(page->signOutButton() != nullptr, signedIn);
    QStringList texts;
    for (QLabel *label : page->findChildren<QLabel *>())
        texts << label->text();
    if (signedIn) {
        QCOMPARE(page->nameLabel()->text(), m_auth->currentUser()->displayName.value_or(u"User"_s));
        QCOMPARE(page->emailLabel()->text(), u"ada@example.com"_s);
        // Either spelling passes, so the check does not depend on whether the heading is stored in
        // capitals.
        QVERIFY(texts.contains(u"Profile"_s) || texts.contains(u"PROFILE"_s));
        QCOMPARE(page->deleteButton()->text(), u"Delete Account"_s);
    } else {
        QVERIFY(texts.contains(u"Not signed in"_s));
        QVERIFY(texts.contains(u"Sign in to sync your documents across devices and access community content."_s));
        QCOMPARE(page->signInButton()->text(), u"Sign In"_s);
    }
}

void AccountSettingsViewTest::plan_data()
{
    QTest::addColumn<account::SubscriptionTier>("tier");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<bool>("upgrade");
    QTest::newRow("free") << account::SubscriptionTier::free << u"Free"_s << true;
    QTest::newRow("pro") << account::SubscriptionTier::pro << u"Pro"_s << false;
    QTest::newRow("team") << account::SubscriptionTier::team << u"Team"_s << false;
    QTest::newRow("enterprise") << account::SubscriptionTier::enterprise << u"Enterprise"_s << false;
}

void AccountSettingsViewTest::plan()
{
    QFETCH(account::SubscriptionTier, tier);
    QTEST(AccountSettingsView::planName(tier), "shown");
    if (tier != account::SubscriptionTier::free)
        return; // the identity service's users are all on the free plan; the name table covers the rest
    signIn();
    const auto page = makePage();
    QTEST(page->planLabel()->text(), "shown");
    QTEST(page->upgradeButton() != nullptr, "upgrade");
    QCOMPARE(page->upgradeButton()->text(), u"Upgrade to Pro"_s);
    // It does nothing.
    QTest::mouseClick(page->upgradeButton(), Qt::LeftButton);
    QVERIFY(page->isSignedIn());
    QVERIFY(!page->showingAuthSheet());
}

void AccountSettingsViewTest::picture_data()
{
    QTest::addColumn<QString>("imageUrl");
    QTest::addColumn<QSize>("size");
    QTest::newRow("no picture: the 48-point symbol") << QString() << QSize(48, 48);
    QTest::newRow("a picture: a 64-point circle") << u"https://127.0.0.1:1/me.png"_s << QSize(64, 64);
}

void AccountSettingsViewTest::picture()
{
    QFETCH(QString, imageUrl);
    account::IdentityUser user = signedInUser();
    user.imageUrl = imageUrl;
    m_identity->setCurrentUser(user);
    m_auth->updateFromSession();
    const auto page = makePage();
    // Checked straight after construction, with no events run in between: the size follows from
    // whether a picture address is set, not from a finished download.
    QTEST(page->pictureWidget()->size(), "size");
}

void AccountSettingsViewTest::memberSince_followsTheLocale()
{
    const QDate date(2025, 3, 5);
    QCOMPARE(AccountSettingsView::memberSinceText(date, QLocale(QLocale::English, QLocale::UnitedStates)),
             u"Mar 5, 2025"_s);
    const QString german = AccountSettingsView::memberSinceText(date, QLocale(QLocale::German, QLocale::Germany));
    // The exact German wording comes from Qt's locale data, so parts are checked. That day was a
    // Wednesday: "Mittwoch" would mean the long date format, and a colon below would mean a time
    // had slipped in.
    QVERIFY2(german.contains(u"2025"_s) && german.contains(u"5"_s) && !german.contains(u"Mittwoch"_s),
             qPrintable(german));
    QVERIFY(!german.contains(u':'));
}

void AccountSettingsViewTest::signOut_disablesAtOnceAndShowsNotSignedIn()
{
    signIn();
    const auto page = makePage();
    // Holding the answer keeps the sign-out open after the click, so the state in between can be
    // looked at; releaseAnswers() and drain() then let it finish.
    m_identity->holdAnswers = true;
    QTest::mouseClick(page->signOutButton(), Qt::LeftButton);
    QVERIFY(page->isSigningOut());
    // The manager went to loading at once: the not-signed-in section shows before the service answers.
    QVERIFY(!page->isSignedIn());
    QVERIFY(page->signInButton());
    m_identity->holdAnswers = false;
    m_identity->releaseAnswers();
    drain();
    QVERIFY(!page->isSigningOut());
    QCOMPARE(m_auth->authState(), model::AuthState::unauthenticated);
    QVERIFY(m_log->lines().filter(u"Sign out error"_s).isEmpty());
}

void AccountSettingsViewTest::signOut_failureIsLogged()
{
    signIn();
    m_identity->signOutAnswer = account::IdentityError{u"network_error"_s, u"offline"_s, u"offline"_s, 0};
    const auto page = makePage();
    QTest::mouseClick(page->signOutButton(), Qt::LeftButton);
    drain();
    QCOMPARE(m_log->lines().filter(u"Sign out error: "_s).size(), 1);
    QVERIFY(!page->isSigningOut());
    // A refused sign-out leaves the manager in its error state, which the page shows as not signed
    // in.
    QVERIFY(!page->isSignedIn());
}

void AccountSettingsViewTest::withoutIdentityService_saysWhatSigningInNeeds()
{
    // The client and manager were made while the host was still set; clearing it before the page
    // is built is enough to swap the button for the explanation.
    qunsetenv("TOLVU_IDENTITY_HOST");
    m_auth->updateFromSession();
    const auto page = makePage();
    QVERIFY(!page->signInButton());
    auto *text = page->findChild<QLabel *>(u"signedOutText"_s);
    QVERIFY(text);
    QCOMPARE(text->text(), AccountSettingsView::noIdentityServiceText());
    QVERIFY(text->text().contains(u"TOLVU_IDENTITY_HOST"_s));
}

void AccountSettingsViewTest::signIn_opensTheSheet()
{
    m_auth->updateFromSession();
    const auto page = makePage();
    QTest::mouseClick(page->signInButton(), Qt::LeftButton);
    QVERIFY(page->showingAuthSheet());
    QCOMPARE(page->authSheet()->size(), QSize(400, 560));
    QCOMPARE(page->authSheet()->view()->mode(), account::ui::AuthViewMode::sheet);
    // Signing in closes the sheet and the signed-in sections appear.
    m_identity->setCurrentUser(signedInUser());
    // Setting the user on the client is enough here, with no updateFromSession() or drain(). The
    // sheet may be deleted or merely hidden by now, and both count as closed.
    QVERIFY(!page->authSheet() || !page->authSheet()->isVisible());
    QVERIFY(page->isSignedIn());
    QVERIFY(page->signOutButton());
}

void AccountSettingsViewTest::deleteAlert_cancelDeletesNothing()
{
    signIn();
    const auto page = makePage();
    QTest::mouseClick(page->deleteButton(), Qt::LeftButton);
    QVERIFY(page->showingDeleteConfirm());
    QMessageBox *alert = page->deleteConfirmation();
    QCOMPARE(alert->windowTitle(), u"Delete Account"_s);
    QCOMPARE(alert->text(), u"Are you sure you want to delete your account? This action cannot be undone and all "
                            "your data will be permanently removed."_s);
    const QList<QAbstractButton *> buttons = alert->buttons();
    QCOMPARE(buttons.size(), 2);
    QAbstractButton *cancel = nullptr;
    // Found by text, because the position of a message box button depends on the platform's button
    // layout.
    for (QAbstractButton *button : buttons)
        if (button->text() == u"Cancel"_s)
            cancel = button;
    QVERIFY(cancel);
    cancel->click();
    drain();
    QVERIFY(!page->showingDeleteConfirm());
    QVERIFY(!m_identity->callNames().contains(u"deleteUser"_s));
    QVERIFY(page->isSignedIn());
}

void AccountSettingsViewTest::deleteAlert_deleteDeletes()
{
    signIn();
    const auto page = makePage();
    QTest::mouseClick(page->deleteButton(), Qt::LeftButton);
    QAbstractButton *remove = nullptr;
    for (QAbstractButton *button : page->deleteConfirmation()->buttons())
        if (button->text() == u"Delete"_s)
            remove = button;
    QVERIFY(remove);
    remove->click();
    drain();
    // Both ends are checked: the request reached the client, and the page left the signed-in state
    // without the test refreshing the session.
    QVERIFY(m_identity->callNames().contains(u"deleteUser"_s));
    QVERIFY(!page->isSignedIn());
    QVERIFY(m_log->lines().filter(u"Delete account error"_s).isEmpty());
}

QTEST_MAIN(AccountSettingsViewTest)
#include "tst_accountsettingsview.moc"
