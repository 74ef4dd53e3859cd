/*
 * Drives the sign-in form with clicks and key strokes, on its own in a plain window or inside
 * AuthSheet, against a fake identity client. Tests set the client's answers, bring the view to the
 * step they need, often through toCodeStep or toNameStep, and then check widgets, the client's
 * recorded calls and the two action counters. Answers arrive as queued events and waits run on
 * manual time, so a test decides when each moves on, with drain, settle or pass. holdAnswers keeps
 * a request open, which lets a test look at the busy state in between.
 */
#include <account/ui/authcontainerview.h>
#include <account/ui/otppininputview.h>

#include <account/authflowmanager.h>
#include <account/authmanager.h>
#include <account/resendcooldowntimer.h>
#include <core/clock.h>
#include <core/log.h>
#include <core/scheduler.h>

#include "../support/fakeidentityclient.h"

#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>

using namespace tolvu;
using namespace tolvu::account;
using namespace tolvu::account::ui;
using namespace Qt::StringLiterals;
using testsupport::FakeIdentityClient;

namespace {

IdentityError containerError(const QString &code, const QString &message)
{
    return IdentityError{code, message, message, 422};
}

IdentityUser containerUser()
{
    IdentityUser user;
    user.id = u"user_1"_s;
    user.primaryEmailAddress = u"ada@example.com"_s;
    user.firstName = u"Ada"_s;
    return user;
}

} // namespace

class AuthContainerViewTest final : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void modes_sheetHasTitleBarHeaderAndSize();
    void step_growingAfterShow_staysWhole_data();
    void step_growingAfterShow_staysWhole();
    void controls_data();
    void controls();
    void returnInEmailField_sendsWithoutChecks();
    void successfulSend_countsDownToTheResendButton();
    void sixthDigit_verifiesAtOnce();
    void subtitle_followsTheStep_data();
    void subtitle_followsTheStep();
    void differentEmail_keepsTheAddressAndStopsTheCountdown();
    void resend_slidesBackAndForward();
    void nameStep_continueAndReturn();
    void social_runsTheHandOverFirst_data();
    void social_runsTheHandOverFirst();
    void browserCancel_cancelsTheBrowserSignIn();
    void completion_bothTriggersRunTwice_data();
    void completion_bothTriggersRunTwice();
    void sheet_cancelAndCompletionCloseIt();
    void sheet_returnInEmailFieldContinuesToTheCode();

private:
    AuthContainerView *makeView(AuthViewMode mode, AuthContainerView::Actions actions = {});
    // Delivers posted events without moving manual time. It runs 20 times so that a chain of
    // answers, where one leads to the next request, comes to its end.
    void drain()
    {
        for (int i = 0; i < 20; ++i)
            QCoreApplication::sendPostedEvents();
    }
    // Answers, the flow's half-second waits and the 0.3 s change of step.
    void settle()
    {
        // The first drain delivers answers that start a wait or a slide, the advance lets it pass,
        // and the second drain delivers what came of it. The 500 ms also count towards a running
        // countdown.
        drain();
        m_scheduler->advance(500);
        drain();
    }
    // The countdown's ticks are queued: each second is delivered before the next.
    void pass(qint64 ms)
    {
        // Whole seconds go one at a time and the rest in one piece: 500 skips the loop, while
        // 58'000 takes 58 rounds and ends with an advance of 0.
        for (; ms >= 1000; ms -= 1000) {
            m_scheduler->advance(1000);
            drain();
        }
        m_scheduler->advance(ms);
        drain();
    }
    void toCodeStep(AuthContainerView *view);
    void toNameStep(AuthContainerView *view);

    // Lives as long as the test object, so manual time carries over from one test to the next,
    // while init makes a new scheduler each time. Tests can rely on elapsed time but not on a
    // start at zero.
    core::ManualClock m_clock;
    std::unique_ptr<core::ManualScheduler> m_scheduler;
    std::unique_ptr<core::ScopedClock> m_scopedClock;
    std::unique_ptr<core::ScopedScheduler> m_scopedScheduler;
    std::unique_ptr<FakeIdentityClient> m_identity;
    std::unique_ptr<AuthManager> m_auth;
    std::unique_ptr<core::LogCapture> m_log;
    std::unique_ptr<QWidget> m_window;
    int m_completed = 0;
    int m_awaiting = 0;
};

void AuthContainerViewTest::init()
{
    // Built from the bottom up: the scheduler needs the clock, AuthManager needs the client, and
    // makeView later hands raw pointers to them to the view.
    m_scheduler = std::make_unique<core::ManualScheduler>(&m_clock);
    m_scopedClock = std::make_unique<core::ScopedClock>(&m_clock);
    m_scopedScheduler = std::make_unique<core::ScopedScheduler>(m_scheduler.get());
    m_identity = std::make_unique<FakeIdentityClient>();
    m_auth = std::make_unique<AuthManager>(m_identity.get());
    // The pending attempts the flow reads back from the client.
    m_identity->state->signIn = SignInAttempt{u"sia_1"_s, SignInStatus::needsFirstFactor, {}};
    // With a sign-in and a sign-up both pending, a code can be verified for an existing account as
    // well as for a new one.
    m_identity->state->signUp = FakeIdentityClient::pendingSignUp();
    m_log = std::make_unique<core::LogCapture>();
    m_completed = 0;
    m_awaiting = 0;
}

void AuthContainerViewTest::cleanup()
{
    // No one-time code reaches a log line.
    for (const QString &line : m_log->lines())
        QVERIFY2(!line.contains(u"123456"_s), qPrintable(line));
    // The window goes first, as its view was given raw pointers to the manager, the client and the
    // scheduler; those then go in the reverse order of init.
    m_window.reset();
    m_log.reset();
    m_auth.reset();
    m_identity.reset();
    m_scopedScheduler.reset();
    m_scopedClock.reset();
    m_scheduler.reset();
}

// Replaces m_window, which deletes the window of an earlier call together with its view. Pointers
// from that call must not be used afterwards.
AuthContainerView *AuthContainerViewTest::makeView(AuthViewMode mode, AuthContainerView::Actions actions)
{
    m_window = std::make_unique<QWidget>();
    m_window->resize(480, 700);
    auto *view = new AuthContainerView(m_identity.get(), m_auth.get(), mode, std::move(actions), m_scheduler.get(),
                                       m_window.get());
    // Onboarding takes its size from its host, while the sheet mode fixes its own at 400 by 560.
    if (mode == AuthViewMode::onboarding)
        view->resize(440, 600);
    m_window->show();
    return view;
}

// Takes the path of a person who types an address and clicks Continue. The outcome depends on
// createSignInAnswer as the caller left it: by default the address has an account, and with an
// error the flow goes on to sign-up. The settle at the end leaves 500 ms of the first countdown
// second used.
void AuthContainerViewTest::toCodeStep(AuthContainerView *view)
{
    view->emailField()->setText(QString());
    QTest::keyClicks(view->emailField(), u"ada@example.com"_s);
    QTest::mouseClick(view->continueButton(), Qt::LeftButton);
    settle();
    QCOMPARE(view->step(), AuthContainerView::Step::code);
}

// Reaches the name step as a new account: the refused sign-in sends the flow to sign-up, and the
// answer to the code then says that first and last name are missing. The answers have to be in
// place before toCodeStep, which already uses the first of them.
void AuthContainerViewTest::toNameStep(AuthContainerView *view)
{
    m_identity->createSignInAnswer = containerError(u"form_identifier_not_found"_s, u"Couldn't find your account."_s);
    SignUpAttempt missingNames = FakeIdentityClient::pendingSignUp();
    // Nothing is left to verify and the names alone are missing, which is what makes the flow ask
    // for them instead of failing.
    missingNames.unverifiedFields = {};
    missingNames.missingFields = QStringList{u"first_name"_s, u"last_name"_s};
    m_identity->attemptVerificationAnswer = missingNames;
    toCodeStep(view);
    QTest::keyClicks(view->codeInput()->input(), u"123456"_s);
    settle();
    QCOMPARE(view->step(), AuthContainerView::Step::name);
}

void AuthContainerViewTest::step_growingAfterShow_staysWhole_data()
{
    QTest::addColumn<AuthViewMode>("mode");
    QTest::newRow("onboarding") << AuthViewMode::onboarding;
    QTest::newRow("sheet") << AuthViewMode::sheet;
}

// A step whose labels grow once it is shown (fonts arriving late) still shows its last line.
void AuthContainerViewTest::step_growingAfterShow_staysWhole()
{
    QFETCH(AuthViewMode, mode);
    AuthContainerView *view = makeView(mode);
    settle();
    QWidget *step = view->stepWidget(AuthContainerView::Step::email);
    QLabel *note = nullptr;
    // The label is found by its text, and the QVERIFY below catches a changed wording before note
    // is used.
    for (QLabel *label : step->findChildren<QLabel *>())
        if (label->text() == u"We'll send you a one-time code"_s)
            note = label;
    QVERIFY(note);
    QFont larger = note->font();
    // Makes the label taller after the step was first laid out; settle then delivers the layout
    // requests this posts.
    larger.setPixelSize(40);
    note->setFont(larger);
    settle();
    QWidget *stage = step->parentWidget();
    // The label may sit in nested widgets, so its rectangle is brought into the stage's
    // coordinates before the two are compared. A stage that kept its old height would cut off the
    // bottom.
    const QRect noteInStage(note->mapTo(stage, QPoint(0, 0)), note->size());
    QVERIFY2(stage->rect().contains(noteInStage), qPrintable(u"%1 in %2"_s.arg(noteInStage.bottom()).arg(stage->height())));
    QVERIFY(step->geometry().bottom() <= stage->rect().bottom());
}

void AuthContainerViewTest::modes_sheetHasTitleBarHeaderAndSize()
{
    AuthContainerView *sheet = makeView(AuthViewMode::sheet);
    QCOMPARE(sheet->size(), QSize(400, 560));
    QCOMPARE(sheet->minimumSize(), sheet->maximumSize());
    QVERIFY(sheet->titleBar() && sheet->titleBar()->isVisible());
    QCOMPARE(sheet->cancelButton()->text(), u"Cancel"_s);
    QVERIFY(sheet->titleBar()->findChildren<QLabel *>().constFirst()->text() == u"Sign In"_s);
    QCOMPARE(sheet->productLabel()->text(), u"Tolvu"_s);
    QCOMPARE(sheet->subtitleLabel()->text(), u"Sign in to continue"_s);
    QCOMPARE(sheet->googleButton()->textLabel()->text(), u"Continue with Google"_s);
    QCOMPARE(sheet->appleButton()->textLabel()->text(), u"Continue with Apple"_s);

    // This call deletes the sheet above with its window, so the sheet's checks have to come before
    // it.
    AuthContainerView *embedded = makeView(AuthViewMode::onboarding);
    // Embedded, these parts are not there at all: the accessors give null, not hidden widgets.
    QVERIFY(!embedded->titleBar());
    QVERIFY(!embedded->productLabel());
    QVERIFY(!embedded->subtitleLabel());
    QVERIFY(embedded->minimumSize() != embedded->maximumSize());
    QCOMPARE(embedded->size(), QSize(440, 600));
}

void AuthContainerViewTest::controls_data()
{
    // setup names the button pressed before the checks, and idle presses none. The columns after
    // email give the expected state of the controls.
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QString>("email");
    QTest::addColumn<bool>("continueEnabled");
    QTest::addColumn<bool>("socialEnabled");
    QTest::addColumn<bool>("fieldEnabled");
    QTest::addColumn<bool>("continueBusy");
    QTest::addColumn<bool>("googleBusy");
    QTest::addColumn<bool>("appleBusy");
    QTest::addColumn<bool>("browserCancel");

    QTest::newRow("empty address") << u"idle"_s << QString() << false << true << true << false << false << false << false;
    QTest::newRow("no at sign") << u"idle"_s << u"ada.example.com"_s << false << true << true << false << false << false
                                << false;
    QTest::newRow("an address") << u"idle"_s << u"ada@example.com"_s << true << true << true << false << false << false
                                << false;
    // While a code is being sent the address field stays usable and the three buttons do not; a
    // social sign-in locks the field too and offers the browser's Cancel.
    QTest::newRow("sending a code") << u"sending"_s << u"ada@example.com"_s << false << false << true << true << false
                                    << false << false;
    QTest::newRow("google running") << u"google"_s << u"ada@example.com"_s << false << false << false << false << true
                                    << false << true;
    QTest::newRow("apple running") << u"apple"_s << u"ada@example.com"_s << false << false << false << false << false
                                   << true << true;
}

void AuthContainerViewTest::controls()
{
    QFETCH(QString, setup);
    QFETCH(QString, email);
    AuthContainerView *view = makeView(AuthViewMode::sheet);
    QTest::keyClicks(view->emailField(), email);
    QCOMPARE(view->flowManager()->email(), email);
    // Set before the click, so that the request stays unanswered and the view remains busy while
    // it is checked.
    m_identity->holdAnswers = true;
    if (setup == u"sending")
        QTest::mouseClick(view->continueButton(), Qt::LeftButton);
    else if (setup == u"google")
        QTest::mouseClick(view->googleButton(), Qt::LeftButton);
    else if (setup == u"apple")
        QTest::mouseClick(view->appleButton(), Qt::LeftButton);
    drain();

    QCOMPARE(view->step(), AuthContainerView::Step::email);
    QTEST(view->continueButton()->isEnabled(), "continueEnabled");
    QTEST(view->googleButton()->isEnabled(), "socialEnabled");
    QTEST(view->appleButton()->isEnabled(), "socialEnabled");
    QTEST(view->emailField()->isEnabled(), "fieldEnabled");
    QTEST(view->continueButton()->isBusy(), "continueBusy");
    QTEST(view->googleButton()->isBusy(), "googleBusy");
    QTEST(view->appleButton()->isBusy(), "appleBusy");
    QTEST(view->browserCancelButton()->isVisible(), "browserCancel");
    m_identity->holdAnswers = false;
}

void AuthContainerViewTest::returnInEmailField_sendsWithoutChecks()
{
    // Both sign-in and sign-up are refused; with one of them accepted the view would leave the
    // e-mail step.
    m_identity->createSignInAnswer = containerError(u"form_identifier_not_found"_s, u"Couldn't find your account."_s);
    m_identity->createSignUpAnswer =
        containerError(u"form_param_format_invalid"_s, u"email_address must be a valid email address."_s);
    // The second action is the hand-over, counted in m_awaiting; the first stays empty. The count
    // must still be 0 at the end, as no code was sent.
    AuthContainerView *view = makeView(AuthViewMode::onboarding, {{}, [this] { ++m_awaiting; }});
    QTest::keyClicks(view->emailField(), u"not an address"_s);
    // The button refuses text without an at sign, yet Return still sends it and leaves the
    // judgement to the service.
    QVERIFY(!view->continueButton()->isEnabled());
    QTest::keyClick(view->emailField(), Qt::Key_Return);
    settle();
    QVERIFY(m_identity->callNames().contains(u"createSignIn"_s));
    QCOMPARE(view->step(), AuthContainerView::Step::email);
    QVERIFY(!view->errorText().isEmpty());
    QVERIFY(view->errorRow(AuthContainerView::Step::email)->isVisible());
    QCOMPARE(view->errorRow(AuthContainerView::Step::email)->findChildren<QLabel *>().constLast()->text(),
             view->errorText());
    QCOMPARE(m_awaiting, 0);
}

void AuthContainerViewTest::successfulSend_countsDownToTheResendButton()
{
    AuthContainerView *view = makeView(AuthViewMode::onboarding, {{}, [this] { ++m_awaiting; }});
    QSignalSpy started(view->cooldownTimer(), &ResendCooldownTimer::secondsRemainingChanged);
    toCodeStep(view);
    // The hand-over ran once, after the countdown had started.
    QCOMPARE(m_awaiting, 1);
    QCOMPARE(view->codeSentLabel()->text(), u"We sent a code to ada@example.com"_s);
    QVERIFY(view->countdownLabel()->isVisible());
    QVERIFY(!view->resendButton()->isVisible());
    // 0.5 s of the 60 have passed in settle().
    QCOMPARE(view->countdownLabel()->text(), u"Resend code (60s)"_s);
    QVERIFY(!view->verifyButton()->isEnabled());
    // The 500 ms from settle and these 500 complete the first second, so the label drops from 60
    // to 59. After 58 more it reads 1, and the last second swaps it for the button.
    pass(500);
    QCOMPARE(view->countdownLabel()->text(), u"Resend code (59s)"_s);
    pass(58'000);
    QCOMPARE(view->countdownLabel()->text(), u"Resend code (1s)"_s);
    pass(1000);
    QVERIFY(!view->countdownLabel()->isVisible());
    QVERIFY(view->resendButton()->isVisible());
    QVERIFY(view->differentEmailButton()->isVisible());
    QCOMPARE(m_awaiting, 1);
}

void AuthContainerViewTest::sixthDigit_verifiesAtOnce()
{
    AuthContainerView *view = makeView(AuthViewMode::sheet);
    toCodeStep(view);
    // Held from here on, so that sending the code went through but its verification stays open.
    m_identity->holdAnswers = true;
    QTest::keyClicks(view->codeInput()->input(), u"12345"_s);
    QVERIFY(!m_identity->callNames().contains(u"attemptFirstFactor"_s));
    QVERIFY(!view->verifyButton()->isEnabled());
    QTest::keyClicks(view->codeInput()->input(), u"6"_s);
    // No drain comes before this check: the request is made while the sixth key press is handled.
    QVERIFY(m_identity->callNames().contains(u"attemptFirstFactor"_s));
    QVERIFY(view->verifyButton()->isBusy());
    QVERIFY(!view->verifyButton()->isEnabled());
    m_identity->holdAnswers = false;
    m_identity->releaseAnswers();
    settle();
}

void AuthContainerViewTest::subtitle_followsTheStep_data()
{
    // account picks the path: existing keeps the client's default answers, new has the sign-in
    // refused, and names goes on through the code to the name step.
    QTest::addColumn<QString>("account");
    QTest::addColumn<QString>("subtitle");
    QTest::newRow("existing account") << u"existing"_s << u"Welcome back"_s;
    QTest::newRow("new account") << u"new"_s << u"Create your account"_s;
    QTest::newRow("name step") << u"names"_s << u"One last thing"_s;
}

void AuthContainerViewTest::subtitle_followsTheStep()
{
    QFETCH(QString, account);
    AuthContainerView *view = makeView(AuthViewMode::sheet);
    if (account == u"names") {
        toNameStep(view);
    } else {
        if (account == u"new")
            m_identity->createSignInAnswer =
                containerError(u"form_identifier_not_found"_s, u"Couldn't find your account."_s);
        toCodeStep(view);
    }
    QTEST(view->subtitleLabel()->text(), "subtitle");
}

void AuthContainerViewTest::differentEmail_keepsTheAddressAndStopsTheCountdown()
{
    AuthContainerView *view = makeView(AuthViewMode::sheet);
    toCodeStep(view);
    QTest::mouseClick(view->differentEmailButton(), Qt::LeftButton);
    // step() already names the e-mail step while the code step is still on its way out as
    // leavingStep().
    QCOMPARE(view->step(), AuthContainerView::Step::email);
    // The code step slides out over 0.3 s.
    QCOMPARE(view->leavingStep(), view->stepWidget(AuthContainerView::Step::code));
    m_scheduler->advance(350);
    QVERIFY(!view->leavingStep());
    QVERIFY(!view->stepWidget(AuthContainerView::Step::code)->isVisible());
    QCOMPARE(view->emailField()->text(), u"ada@example.com"_s);
    QVERIFY(!view->cooldownTimer()->isTimerRunning());
    // A later send starts again at 60.
    QTest::mouseClick(view->continueButton(), Qt::LeftButton);
    // The address was kept, so Continue works without typing, and the 500 ms in settle are too few
    // for a first tick.
    settle();
    QCOMPARE(view->countdownLabel()->text(), u"Resend code (60s)"_s);
}

void AuthContainerViewTest::resend_slidesBackAndForward()
{
    AuthContainerView *view = makeView(AuthViewMode::onboarding, {{}, [this] { ++m_awaiting; }});
    toCodeStep(view);
    pass(60'000);
    QVERIFY(view->resendButton()->isVisible());
    // With the answers held the view stays on the e-mail step, where the resend shows as a busy
    // Continue button.
    m_identity->holdAnswers = true;
    QTest::mouseClick(view->resendButton(), Qt::LeftButton);
    drain();
    QCOMPARE(view->step(), AuthContainerView::Step::email);
    QVERIFY(view->continueButton()->isBusy());
    m_identity->holdAnswers = false;
    // A send takes more than one request, so each round releases and delivers what is waiting and
    // lets the next request follow. Manual time stands still, so the new countdown reads the full
    // 60.
    for (int i = 0; i < 5; ++i) {
        m_identity->releaseAnswers();
        drain();
    }
    QCOMPARE(view->step(), AuthContainerView::Step::code);
    QCOMPARE(view->countdownLabel()->text(), u"Resend code (60s)"_s);
    // A resend is no hand-over.
    QCOMPARE(m_awaiting, 1);
}

void AuthContainerViewTest::nameStep_continueAndReturn()
{
    AuthContainerView *view = makeView(AuthViewMode::sheet);
    toNameStep(view);
    QVERIFY(!view->nameContinueButton()->isEnabled());
    QTest::keyClicks(view->firstNameField(), u" \t"_s);
    QVERIFY(!view->nameContinueButton()->isEnabled());
    view->firstNameField()->clear();
    QTest::keyClicks(view->firstNameField(), u"Ada"_s);
    QVERIFY(view->nameContinueButton()->isEnabled());
    // Return in the first name does not submit; the same key in the last name does.
    QTest::keyClick(view->firstNameField(), Qt::Key_Return);
    QVERIFY(!m_identity->callNames().contains(u"updateSignUp"_s));

    // Return in the last name submits even with the first name emptied.
    QTest::keyClick(view->firstNameField(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(view->firstNameField(), Qt::Key_Delete);
    QCOMPARE(view->flowManager()->firstName(), QString());
    QTest::keyClick(view->lastNameField(), Qt::Key_Return);
    QVERIFY(m_identity->callNames().contains(u"updateSignUp"_s));
}

void AuthContainerViewTest::social_runsTheHandOverFirst_data()
{
    QTest::addColumn<bool>("google");
    QTest::addColumn<QString>("firstCall");
    QTest::newRow("google") << true << u"signInWithOAuth"_s;
    QTest::newRow("apple") << false << u"requestAppleIdCredential"_s;
}

void AuthContainerViewTest::social_runsTheHandOverFirst()
{
    QFETCH(bool, google);
    QFETCH(QString, firstCall);
    // Cancelled at the provider: no error, back to the e-mail step's controls.
    if (google)
        m_identity->oauthAnswer = containerError(u"oauth_cancelled"_s, u"The person cancelled at the provider."_s);
    else
        m_identity->appleCredentialAnswer = containerError(u"oauth_cancelled"_s, u"cancelled"_s);
    // -1 stands for a hand-over that did not run. Afterwards 0 shows that it ran before the client
    // got any request.
    int callsAtHandOver = -1;
    AuthContainerView *view = makeView(AuthViewMode::onboarding, {{}, [&] {
                                                                      ++m_awaiting;
                                                                      callsAtHandOver = int(m_identity->calls().size());
                                                                  }});
    QTest::mouseClick(google ? view->googleButton() : view->appleButton(), Qt::LeftButton);
    // Checked before any drain, so the hand-over and the first request both belong to the click
    // itself.
    QCOMPARE(m_awaiting, 1);
    QCOMPARE(callsAtHandOver, 0);
    QCOMPARE(m_identity->callNames().value(0), firstCall);
    settle();
    QCOMPARE(view->step(), AuthContainerView::Step::email);
    QVERIFY(view->googleButton()->isEnabled());
    QVERIFY(view->appleButton()->isEnabled());
    QVERIFY(view->emailField()->isEnabled());
    QVERIFY(!view->browserCancelButton()->isVisible());
    QCOMPARE(m_completed, 0);
}

void AuthContainerViewTest::browserCancel_cancelsTheBrowserSignIn()
{
    AuthContainerView *view = makeView(AuthViewMode::sheet);
    // An open request keeps the browser sign-in running, without which there is no Cancel button
    // to click.
    m_identity->holdAnswers = true;
    QTest::mouseClick(view->googleButton(), Qt::LeftButton);
    QVERIFY(view->browserCancelButton()->isVisible());
    QCOMPARE(view->browserCancelButton()->text(), u"Cancel"_s);
    QTest::mouseClick(view->browserCancelButton(), Qt::LeftButton);
    QCOMPARE(m_identity->callNames().constLast(), u"cancelBrowserSignIn"_s);
    m_identity->holdAnswers = false;
    m_identity->releaseAnswers();
    settle();
}

void AuthContainerViewTest::completion_bothTriggersRunTwice_data()
{
    QTest::addColumn<bool>("withOnComplete");
    QTest::newRow("onboarding with onComplete") << true;
    QTest::newRow("sheet without onComplete") << false;
}

void AuthContainerViewTest::completion_bothTriggersRunTwice()
{
    QFETCH(bool, withOnComplete);
    AuthContainerView::Actions actions;
    if (withOnComplete)
        actions.onComplete = [this] { ++m_completed; };
    AuthContainerView *view = makeView(withOnComplete ? AuthViewMode::onboarding : AuthViewMode::sheet, actions);
    QSignalSpy dismissed(view, &AuthContainerView::dismissRequested);
    QSignalSpy refreshed(m_auth.get(), &AuthManager::currentUserChanged);
    toCodeStep(view);
    // The verification signs in and makes the user current while the view is shown.
    m_identity->beforeAnswer = [this](const QString &name) {
        // The hook makes the user current just before the answer is given, so AuthManager sees a
        // new user while the verification is still under way. That is one trigger; the
        // verification's own success is the other.
        if (name == u"attemptFirstFactor")
            m_identity->setCurrentUser(containerUser());
    };
    QTest::keyClicks(view->codeInput()->input(), u"123456"_s);
    settle();
    QCOMPARE(refreshed.size(), 2);
    QCOMPARE(m_auth->currentUser()->id, u"user_1"_s);
    // Two triggers, two runs: with onComplete m_completed is 2 and no dismissal is asked for,
    // without it the numbers are 0 and 2.
    QCOMPARE(m_completed, withOnComplete ? 2 : 0);
    QCOMPARE(dismissed.size(), withOnComplete ? 0 : 2);
    QVERIFY(!view->cooldownTimer()->isTimerRunning());
    // A change to no user does nothing.
    m_identity->setCurrentUser(std::nullopt);
    QCOMPARE(refreshed.size(), 2);
}

void AuthContainerViewTest::sheet_cancelAndCompletionCloseIt()
{
    m_window = std::make_unique<QWidget>();
    auto *sheet = new AuthSheet(m_identity.get(), m_auth.get(), m_window.get());
    QCOMPARE(sheet->size(), QSize(400, 560));
    sheet->open();
    QVERIFY(sheet->isVisible());
    // Cancel closes the dialog as Rejected, and the same sheet can then be opened again.
    QTest::mouseClick(sheet->view()->cancelButton(), Qt::LeftButton);
    QVERIFY(!sheet->isVisible());
    QCOMPARE(sheet->result(), int(QDialog::Rejected));

    // A user made current elsewhere completes the sign-in and closes the sheet.
    sheet->open();
    // No drain follows: the change of user reaches the manager and the sheet within this call.
    m_identity->setCurrentUser(containerUser());
    QVERIFY(!sheet->isVisible());
    QCOMPARE(m_auth->authState(), model::AuthState::authenticated);
}

void AuthContainerViewTest::sheet_returnInEmailFieldContinuesToTheCode()
{
    m_window = std::make_unique<QWidget>();
    auto *sheet = new AuthSheet(m_identity.get(), m_auth.get(), m_window.get());
    sheet->open();
    AuthContainerView *view = sheet->view();
    QTest::keyClicks(view->emailField(), u"ada@example.com"_s);
    // In a QDialog Return can also press a default button. The sheet still being open shows that
    // it did not cancel, and the single createSignIn that the address was not sent twice.
    QTest::keyClick(view->emailField(), Qt::Key_Return);
    settle();
    QVERIFY(sheet->isVisible());
    QCOMPARE(view->step(), AuthContainerView::Step::code);
    QCOMPARE(m_identity->callNames().count(u"createSignIn"_s), 1);
}

QTEST_MAIN(AuthContainerViewTest)
#include "tst_authcontainerview.moc"
