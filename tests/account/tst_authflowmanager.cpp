/*
 * Tests the sign-in flow without any widget: sending a code, checking it, collecting a name and
 * signing in through Google or Apple. A typical test gives the fake client its answers, starts a
 * method of AuthFlowManager with the callback from record, and lets settle deliver the queued
 * answers and, where one is expected, the half-second wait. It then compares the callback's
 * result, the flow's error and flags, the recorded calls and the log lines. The fake's state and
 * user stand for what the service knows, so changing them between steps imitates a sign-in that
 * completes late.
 */
#include "../support/fakeidentityclient.h"

#include <account/authflowmanager.h>

#include <core/clock.h>
#include <core/log.h>
#include <core/scheduler.h>

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTest>
#include <memory>

using namespace Qt::StringLiterals;
using namespace tolvu;
using namespace tolvu::account;
using tolvu::testsupport::FakeIdentityClient;
using tolvu::testsupport::IdentityCall;

// Table columns hold their values as QVariants, so the types used in them are declared as
// metatypes.
Q_DECLARE_METATYPE(std::optional<QString>)
Q_DECLARE_METATYPE(tolvu::account::IdentityError)

namespace {

IdentityError serviceError(const QString &code, const QString &message)
{
    return IdentityError{code, message, message, 422};
}

// A session id brings a user id with it; without one both stay unset, which the flow's log shows
// as nil.
SignUpAttempt signUpWith(SignUpStatus status, const QStringList &missing, const std::optional<QString> &session = {})
{
    SignUpAttempt attempt;
    attempt.id = u"sua_1"_s;
    attempt.status = status;
    attempt.missingFields = missing;
    attempt.createdSessionId = session;
    if (session)
        attempt.createdUserId = u"user_1"_s;
    return attempt;
}

// Has the id that signUpWith gives as createdUserId, so both speak of one person.
IdentityUser someUser()
{
    IdentityUser user;
    user.id = u"user_1"_s;
    user.primaryEmailAddress = u"ada@example.com"_s;
    return user;
}

} // namespace

class TestAuthFlowManager final : public QObject
{
    Q_OBJECT

private:
    // Kept for the whole run, unlike the scheduler that init builds anew on it, so time goes on
    // from test to test.
    core::ManualClock m_clock;
    std::unique_ptr<core::ManualScheduler> m_scheduler;
    std::unique_ptr<FakeIdentityClient> m_fake;
    std::unique_ptr<AuthFlowManager> m_flow;
    std::unique_ptr<core::LogCapture> m_log;
    // Empty until the callback runs. That sets a callback that has not come apart from one that
    // came with false.
    std::optional<bool> m_result;

    // Runs every queued answer; the half-second waits still need the scheduler.
    static void drain()
    {
        // Delivers posted answers without an event loop; repeated, as an answer can lead to a
        // further request with an answer of its own.
        for (int i = 0; i < 20; ++i)
            QCoreApplication::sendPostedEvents();
    }

    AuthFlowManager::Completion record()
    {
        // Clears the result before the method under test starts, as the callback is made while its
        // arguments are evaluated. A result left from an earlier step would otherwise pass for the
        // new one.
        m_result.reset();
        return [this](bool signedIn) { m_result = signedIn; };
    }

    // Drains, then lets the half-second wait pass when one is expected.
    void settle(bool waits)
    {
        drain();
        // With waits false no time passes, so a callback that waited by mistake is missing at the
        // end and fails the last check.
        if (waits) {
            QVERIFY(!m_result);
            // 499 and then 1 pin the wait to 500 ms: a callback at 499 is too early, and one still
            // missing at 500 is too late.
            m_scheduler->advance(499);
            drain();
            QVERIFY(!m_result);
            m_scheduler->advance(1);
            drain();
        }
        QVERIFY(m_result.has_value());
    }

    void noSecretsLogged()
    {
        // Covers the code typed in the tests and the Apple token; the failure message prints the
        // line that held one.
        for (const QString &line : m_log->lines()) {
            QVERIFY2(!line.contains(u"123456"_s), qPrintable(line));
            QVERIFY2(!line.contains(u"apple_id_token"_s), qPrintable(line));
        }
    }

private slots:
    void init()
    {
        m_scheduler = std::make_unique<core::ManualScheduler>(&m_clock);
        m_fake = std::make_unique<FakeIdentityClient>();
        // The flow gets raw pointers to the client and the scheduler, so both are made before it.
        m_flow = std::make_unique<AuthFlowManager>(m_fake.get(), m_scheduler.get());
        m_log = std::make_unique<core::LogCapture>();
        m_result.reset();
        // Sets the address the tests expect in calls and log lines; the test where both requests
        // fail replaces it.
        m_flow->setEmail(u"ada@example.com"_s);
    }

    void cleanup()
    {
        // Comes first, while the captured log still exists. The flow then goes before the client
        // it points to; the scheduler stays until the next init replaces it.
        noSecretsLogged();
        m_flow.reset();
        m_fake.reset();
        m_log.reset();
    }

    void initialState()
    {
        // A flow of its own, since init has already given m_flow an address.
        AuthFlowManager flow(m_fake.get());
        QVERIFY(flow.email().isEmpty());
        QVERIFY(!flow.isLoading() && !flow.isVerifying() && !flow.isNewUser() && !flow.isCollectingName());
        QVERIFY(!flow.isOAuthInProgress());
        QVERIFY(!flow.error() && !flow.oauthProvider() && !flow.pendingSignUp());
    }

    void sendCode_existingAccount()
    {
        bool finished = false;
        m_flow->sendCode([&finished] { finished = true; });
        QVERIFY(m_flow->isLoading());
        drain();
        QVERIFY(finished);
        // An existing account takes two requests, in this order; no sign-up is tried.
        QCOMPARE(m_fake->callNames(), (QStringList{u"createSignIn"_s, u"prepareFirstFactor"_s}));
        QCOMPARE(m_fake->calls().first().arguments, QStringList{u"ada@example.com"_s});
        QVERIFY(m_flow->isVerifying());
        QVERIFY(!m_flow->isNewUser());
        QVERIFY(!m_flow->isLoading());
        QCOMPARE(m_log->lines(), (QStringList{u"🔐 [AuthFlowManager] Attempting sign-in for: ada@example.com"_s,
                                              u"✅ [AuthFlowManager] Sign-in code sent (existing user)"_s}));
    }

    void sendCode_anySignInFailureTriesSignUp_data()
    {
        // The sign-in half has two requests, and a refusal of either one leads to sign-up.
        QTest::addColumn<bool>("createFails");
        QTest::newRow("create fails") << true;
        QTest::newRow("prepare fails") << false;
    }

    void sendCode_anySignInFailureTriesSignUp()
    {
        QFETCH(bool, createFails);
        const IdentityError notFound = serviceError(u"form_identifier_not_found"_s, u"Couldn't find your account."_s);
        if (createFails)
            m_fake->createSignInAnswer = notFound;
        else
            m_fake->prepareFirstFactorAnswer = notFound;
        m_flow->sendCode();
        drain();
        // The list ends with the two sign-up requests in both rows. createSignUp stands at 1 after
        // a failed create, and at 2 when createSignIn went through and prepareFirstFactor failed.
        QCOMPARE(m_fake->callNames().mid(m_fake->callNames().size() - 2), (QStringList{u"createSignUp"_s, u"prepareVerification"_s}));
        QCOMPARE(m_fake->calls().value(createFails ? 1 : 2).arguments, QStringList{u"ada@example.com"_s});
        QVERIFY(m_flow->isVerifying());
        QVERIFY(m_flow->isNewUser());
        QVERIFY(!m_flow->isLoading());
        // The refused sign-in is logged but not shown, as the sign-up went through.
        QVERIFY(!m_flow->error());
        QCOMPARE(m_log->lines(),
                 (QStringList{u"🔐 [AuthFlowManager] Attempting sign-in for: ada@example.com"_s,
                              u"🔐 [AuthFlowManager] Sign-in failed, trying sign-up: "_s + notFound.description(),
                              u"🔐 [AuthFlowManager] Attempting sign-up for: ada@example.com"_s,
                              u"✅ [AuthFlowManager] Sign-up code sent (new user)"_s}));
    }

    void sendCode_bothFail_theSignInRefusalIsShownUnlessNoAccount_data()
    {
        QTest::addColumn<IdentityError>("signInError");
        QTest::addColumn<IdentityError>("signUpError");
        QTest::addColumn<QString>("shown");
        const IdentityError notFound = serviceError(u"form_identifier_not_found"_s, u"Couldn't find your account."_s);
        const IdentityError limited = serviceError(u"too_many_requests"_s, u"Rate limit exceeded. Try again later."_s);
        const IdentityError invalid =
            serviceError(u"form_param_format_invalid"_s, u"email_address must be a valid email address."_s);
        const IdentityError taken = serviceError(u"form_identifier_exists"_s, u"That email address is taken."_s);
        // Where the sign-in says there is no account, the sign-up's refusal is the message to
        // show: notFound with invalid gives the text for a bad address. A rate limit on the
        // sign-in wins instead: limited with taken shows the wait message, not that the address is
        // taken.
        QTest::newRow("no account, sign-up refused") << notFound << invalid << u"Please enter a valid email address"_s;
        QTest::newRow("rate limited, address taken")
            << limited << taken << u"Too many attempts. Please wait and try again."_s;
        QTest::newRow("rate limited, sign-up refused too")
            << limited << invalid << u"Too many attempts. Please wait and try again."_s;
    }

    void sendCode_bothFail_theSignInRefusalIsShownUnlessNoAccount()
    {
        QFETCH(IdentityError, signInError);
        QFETCH(IdentityError, signUpError);
        QFETCH(QString, shown);
        m_flow->setEmail(u"not an address"_s);
        m_fake->createSignInAnswer = signInError;
        // createSignUp still succeeds here and the refusal comes with the second sign-up request.
        m_fake->prepareVerificationAnswer = signUpError;
        m_flow->sendCode();
        drain();
        QCOMPARE(m_flow->error(), std::optional<QString>(shown));
        QVERIFY(!m_flow->isVerifying());
        QVERIFY(!m_flow->isNewUser());
        QVERIFY(!m_flow->isLoading());
        // The log gives the sign-up's error even when the shown text comes from the sign-in.
        QCOMPARE(m_log->lines().last(), u"❌ [AuthFlowManager] Sign-up also failed: "_s + signUpError.description());
        QCOMPARE(m_fake->calls().first().arguments, QStringList{u"not an address"_s});
    }

    void resendCode_leavesTheCodeStepAndDecidesAfresh()
    {
        m_flow->sendCode();
        drain();
        QVERIFY(m_flow->isVerifying() && !m_flow->isNewUser());
        m_flow->setCode(u"123456"_s);
        // The first send found an account; this answer makes the second one find none, so
        // isNewUser has to change from false to true.
        m_fake->createSignInAnswer = serviceError(u"form_identifier_not_found"_s, u"Couldn't find your account."_s);
        bool finished = false;
        m_flow->resendCode([&finished] { finished = true; });
        // Leaving the code step and clearing the code happen within the call, before the drain.
        QVERIFY(!m_flow->isVerifying());
        QVERIFY(m_flow->code().isEmpty());
        QVERIFY(m_flow->isLoading());
        drain();
        QVERIFY(finished);
        QVERIFY(m_flow->isVerifying());
        QVERIFY(m_flow->isNewUser());
    }

    void verifyCode_data()
    {
        // newUser selects the branch, and hasSignIn and hasSignUp say which attempts the client
        // still reports. A row's status for the branch it does not use is 0 and plays no part.
        QTest::addColumn<bool>("newUser");
        QTest::addColumn<bool>("hasSignIn");
        QTest::addColumn<bool>("hasSignUp");
        QTest::addColumn<int>("signInStatus");      // -1: the attempt fails
        QTest::addColumn<int>("signUpStatus");      // -1: the attempt fails
        QTest::addColumn<QStringList>("missing");
        QTest::addColumn<bool>("createdSession");
        QTest::addColumn<bool>("userBefore");       // a current user before the check
        QTest::addColumn<bool>("userDuringWait");   // a current user appears during the wait
        QTest::addColumn<bool>("waits");
        QTest::addColumn<bool>("result");
        QTest::addColumn<std::optional<QString>>("error");
        QTest::addColumn<bool>("collectsName");

        const int complete = int(SignInStatus::complete);
        const int second = int(SignInStatus::needsSecondFactor);
        const int upComplete = int(SignUpStatus::complete);
        const int missingReq = int(SignUpStatus::missingRequirements);
        const QStringList none;
        const QStringList names{u"first_name"_s, u"last_name"_s};
        const std::optional<QString> noError;
        // Wraps an expected text in the optional type of the error column, as the type given with
        // << has to match the column's.
        const auto msg = [](const char16_t *text) { return std::optional<QString>(QString::fromUtf16(text)); };

        // For an existing account a complete sign-in is success, and another status, a wrong code
        // or no pending sign-in fails at once without a wait.
        QTest::newRow("sign-in complete") << false << true << false << complete << 0 << none << false << false << false << false << true << noError << false;
        QTest::newRow("sign-in second factor") << false << true << false << second << 0 << none << false << false << false << false << false << msg(u"Verification incomplete. Please try again.") << false;
        QTest::newRow("sign-in wrong code") << false << true << false << -1 << 0 << none << false << false << false << false << false << msg(u"Incorrect code. Please try again.") << false;
        // A pending sign-up does not help here, as the flow was sent down the sign-in branch.
        QTest::newRow("no sign-in") << false << false << true << complete << 0 << none << false << false << false << false << false << msg(u"No sign-in in progress. Please start again.") << false;
        QTest::newRow("sign-up complete") << true << false << true << 0 << upComplete << none << false << false << false << false << true << noError << false;
        // A created session or a current user counts as success even though the status is
        // missing_requirements and a phone number is still listed.
        QTest::newRow("sign-up with a created session") << true << false << true << 0 << missingReq << QStringList{u"phone_number"_s} << true << false << false << false << true << noError << false;
        QTest::newRow("sign-up with a current user") << true << false << true << 0 << missingReq << QStringList{u"phone_number"_s} << false << true << false << false << true << noError << false;
        // A list made up of names alone ends with false and no error but turns on name collection.
        // One name, both, or first_name listed twice are treated alike.
        QTest::newRow("missing first name") << true << false << true << 0 << missingReq << QStringList{u"first_name"_s} << false << false << false << false << false << noError << true;
        QTest::newRow("missing last name") << true << false << true << 0 << missingReq << QStringList{u"last_name"_s} << false << false << false << false << false << noError << true;
        QTest::newRow("missing both names") << true << false << true << 0 << missingReq << names << false << false << false << false << false << noError << true;
        QTest::newRow("first name twice") << true << false << true << 0 << missingReq << QStringList{u"first_name"_s, u"first_name"_s} << false << false << false << false << false << noError << true;
        // username is not a name the flow can collect, so it waits half a second for a current
        // user. If one appears the result is true; if not, the error tells that more is required.
        QTest::newRow("name and more, user appears") << true << false << true << 0 << missingReq << QStringList{u"first_name"_s, u"username"_s} << false << false << true << true << true << noError << false;
        QTest::newRow("name and more, no user") << true << false << true << 0 << missingReq << QStringList{u"first_name"_s, u"username"_s} << false << false << false << true << false << msg(u"Additional information required. Please try again.") << false;
        // With nothing listed as missing the same wait applies, but the error is the plain
        // incomplete one. An abandoned sign-up fails without waiting.
        QTest::newRow("nothing missing, no user") << true << false << true << 0 << missingReq << none << false << false << false << true << false << msg(u"Verification incomplete. Please try again.") << false;
        QTest::newRow("abandoned") << true << false << true << 0 << int(SignUpStatus::abandoned) << none << false << false << false << false << false << msg(u"Verification incomplete. Please try again.") << false;
        QTest::newRow("sign-up expired code") << true << false << true << 0 << -1 << none << false << false << false << false << false << msg(u"Code expired. Please request a new one.") << false;
        // A new user without a pending sign-up falls back to the pending sign-in. If that is not
        // complete the error still speaks of the sign-up.
        QTest::newRow("new user, sign-in fallback completes") << true << true << false << complete << 0 << none << false << false << false << false << true << noError << false;
        QTest::newRow("new user, sign-in fallback incomplete") << true << true << false << second << 0 << none << false << false << false << false << false << msg(u"No sign-up in progress. Please start again.") << false;
        QTest::newRow("new user, nothing pending") << true << false << false << 0 << 0 << none << false << false << false << false << false << msg(u"No sign-up in progress. Please start again.") << false;
    }

    void verifyCode()
    {
        QFETCH(bool, newUser);
        QFETCH(bool, hasSignIn);
        QFETCH(bool, hasSignUp);
        QFETCH(int, signInStatus);
        QFETCH(int, signUpStatus);
        QFETCH(QStringList, missing);
        QFETCH(bool, createdSession);
        QFETCH(bool, userBefore);
        QFETCH(bool, userDuringWait);
        QFETCH(bool, waits);
        QFETCH(bool, result);
        QFETCH(std::optional<QString>, error);
        QFETCH(bool, collectsName);

        // Reach the code step for a new or an existing account.
        if (newUser)
            m_fake->createSignInAnswer = serviceError(u"form_identifier_not_found"_s, u"Couldn't find your account."_s);
        // sendCode settles isNewUser, which verifyCode then goes by; the QCOMPARE makes sure the
        // row starts in its branch.
        m_flow->sendCode();
        drain();
        QCOMPARE(m_flow->isNewUser(), newUser);
        // Leaves just the requests of the verification for the loop at the end.
        m_fake->clearCalls();

        // Replaces both attempts, so one the row does not ask for is absent and not left over from
        // sendCode.
        IdentityClientState state;
        if (hasSignIn)
            state.signIn = SignInAttempt{u"sia_1"_s, SignInStatus::needsFirstFactor, u"ada@example.com"_s};
        if (hasSignUp)
            state.signUp = FakeIdentityClient::pendingSignUp();
        m_fake->state = state;
        if (signInStatus < 0)
            m_fake->attemptFirstFactorAnswer = serviceError(u"form_code_incorrect"_s, u"Incorrect code"_s);
        else
            m_fake->attemptFirstFactorAnswer = SignInAttempt{u"sia_1"_s, SignInStatus(signInStatus), {}};
        if (signUpStatus < 0)
            m_fake->attemptVerificationAnswer = serviceError(u"verification_expired"_s, u"This verification has expired."_s);
        else
            m_fake->attemptVerificationAnswer = signUpWith(SignUpStatus(signUpStatus), missing,
                                                           createdSession ? std::optional<QString>(u"sess_9"_s) : std::nullopt);
        if (userBefore)
            m_fake->user = someUser();

        m_flow->setCode(u"123456"_s);
        // Made after sendCode, so it counts changes made by verifyCode alone.
        QSignalSpy errorChanges(m_flow.get(), &AuthFlowManager::errorChanged);
        m_flow->verifyCode(record());
        QVERIFY(!m_result); // never inside the call
        if (userDuringWait) {
            // The attempt must be answered first, with no user, so that the wait begins; a user
            // set earlier would be the userBefore case.
            drain();
            m_fake->user = someUser();
        }
        settle(waits);
        QCOMPARE(*m_result, result);
        QCOMPARE(m_flow->error(), error);
        // The error is set at most once, with no passing value in between.
        QCOMPARE(errorChanges.count(), error ? 1 : 0);
        QCOMPARE(m_flow->isLoading(), result); // a true result leaves it set
        QCOMPARE(m_flow->isCollectingName(), collectsName);
        // Of these rows, those that go on to name collection keep the sign-up, which submitName
        // then works on.
        QCOMPARE(m_flow->pendingSignUp().has_value(), collectsName);
        // The code stays in place after success as well as failure.
        QCOMPARE(m_flow->code(), u"123456"_s);
        for (const IdentityCall &call : m_fake->calls()) {
            // The code is the second argument of both attempt requests; value(1) gives an empty
            // string, and so a failure, if it is not there.
            if (call.name.startsWith(u"attempt"_s))
                QCOMPARE(call.arguments.value(1), u"123456"_s);
        }
    }

    void verifyCode_logLines()
    {
        m_fake->createSignInAnswer = serviceError(u"form_identifier_not_found"_s, u"Couldn't find your account."_s);
        m_flow->sendCode();
        drain();
        // Just the sign-up is pending, which the log reports as signUp: exists, signIn: nil.
        m_fake->state = IdentityClientState{std::nullopt, FakeIdentityClient::pendingSignUp()};
        m_fake->attemptVerificationAnswer = signUpWith(SignUpStatus::missingRequirements, {u"first_name"_s, u"last_name"_s});
        m_flow->setCode(u"123456"_s);
        // Drops the lines of sendCode, so the full list below belongs to verifyCode.
        m_log->clear();
        m_flow->verifyCode(record());
        settle(false);
        // The code's length is logged, 6 here, and the code itself is not.
        QCOMPARE(m_log->lines(),
                 (QStringList{u"🔐 [AuthFlowManager] verifyCode — isNewUser: true, code length: 6"_s,
                              u"🔐 [AuthFlowManager] client state — signUp: exists, signIn: nil"_s,
                              u"🔐 [AuthFlowManager] Sign-up verification status: missing_requirements"_s,
                              u"🔐 [AuthFlowManager] missingFields: [\"first_name\", \"last_name\"], unverifiedFields: []"_s,
                              u"🔐 [AuthFlowManager] createdSessionId: nil, createdUserId: nil"_s,
                              u"🔐 [AuthFlowManager] Name fields required — showing name collection"_s}));

        // A failed attempt logs the error twice and shows its message.
        m_fake->state = IdentityClientState{SignInAttempt{u"sia_1"_s, SignInStatus::needsFirstFactor, {}}, std::nullopt};
        // isNewUser is still true from the first half, so with no sign-up pending the flow tries
        // the sign-in and gets this error.
        const IdentityError wrong = serviceError(u"form_code_incorrect"_s, u"Incorrect code"_s);
        m_fake->attemptFirstFactorAnswer = wrong;
        m_log->clear();
        m_flow->verifyCode(record());
        settle(false);
        // mid(2) skips the opening lines on the call and the client state.
        QCOMPARE(m_log->lines().mid(2),
                 (QStringList{u"❌ [AuthFlowManager] signUp is nil for new user — trying signIn fallback"_s,
                              u"❌ [AuthFlowManager] Verification error (isNewUser: true): "_s + wrong.description(),
                              u"❌ [AuthFlowManager] Error details: "_s + wrong.description()}));
    }

    void submitName_data()
    {
        // pending says whether the test goes through the name step first, pendingAfter whether the
        // sign-up is still held at the end.
        QTest::addColumn<bool>("pending");
        QTest::addColumn<int>("status"); // -1: the update fails
        QTest::addColumn<bool>("createdSession");
        QTest::addColumn<bool>("userDuringWait");
        QTest::addColumn<bool>("waits");
        QTest::addColumn<bool>("result");
        QTest::addColumn<std::optional<QString>>("error");
        QTest::addColumn<bool>("pendingAfter");

        const int complete = int(SignUpStatus::complete);
        const int missingReq = int(SignUpStatus::missingRequirements);
        const std::optional<QString> noError;
        QTest::newRow("no sign-up") << false << complete << false << false << false << false
                                    << std::optional<QString>(u"No sign-up in progress. Please start again."_s) << false;
        QTest::newRow("complete") << true << complete << false << false << false << true << noError << false;
        // A created session is enough although a field is still missing. Without one the flow
        // waits for a current user.
        QTest::newRow("created session") << true << missingReq << true << false << false << true << noError << false;
        QTest::newRow("user after the wait") << true << missingReq << false << true << true << true << noError << false;
        // A failure keeps the sign-up, whether no user came or the update was refused; success
        // drops it.
        QTest::newRow("no user after the wait") << true << missingReq << false << false << true << false
                                                << std::optional<QString>(u"Could not complete sign-up. Please try again."_s) << true;
        QTest::newRow("update fails") << true << -1 << false << false << false << false
                                      << std::optional<QString>(u"Session expired. Please start again."_s) << true;
    }

    void submitName()
    {
        QFETCH(bool, pending);
        QFETCH(int, status);
        QFETCH(bool, createdSession);
        QFETCH(bool, userDuringWait);
        QFETCH(bool, waits);
        QFETCH(bool, result);
        QFETCH(std::optional<QString>, error);
        QFETCH(bool, pendingAfter);

        if (pending) {
            m_fake->createSignInAnswer = serviceError(u"form_identifier_not_found"_s, u"Couldn't find your account."_s);
            m_flow->sendCode();
            drain();
            m_fake->state = IdentityClientState{std::nullopt, FakeIdentityClient::pendingSignUp()};
            m_fake->attemptVerificationAnswer = signUpWith(SignUpStatus::missingRequirements, {u"first_name"_s, u"last_name"_s});
            // The fake's answer decides the outcome here, not the code, which this test does not
            // set.
            m_flow->verifyCode(record());
            settle(false);
            QVERIFY(m_flow->isCollectingName());
        }
        if (status < 0)
            m_fake->updateSignUpAnswer = serviceError(u"resource_not_found"_s, u"No such sign-in or sign-up."_s);
        else
            m_fake->updateSignUpAnswer = signUpWith(SignUpStatus(status), {u"first_name"_s},
                                                    createdSession ? std::optional<QString>(u"sess_9"_s) : std::nullopt);
        // The request gets trimmed values: the first name goes out as Ada, without its blanks and
        // tab, and the last name, which is all blanks, as an empty string.
        m_flow->setFirstName(u"  Ada\t"_s);
        m_flow->setLastName(u" \t "_s);
        m_log->clear();
        m_flow->submitName(record());
        if (userDuringWait) {
            // As in verifyCode, the update is answered before the user appears, so that the wait
            // is entered.
            drain();
            m_fake->user = someUser();
        }
        settle(waits);
        QCOMPARE(*m_result, result);
        QCOMPARE(m_flow->error(), error);
        // Unlike verifyCode, a true result does not leave loading set.
        QVERIFY(!m_flow->isLoading());
        QCOMPARE(m_flow->pendingSignUp().has_value(), pendingAfter);
        QCOMPARE(m_flow->isCollectingName(), pending); // never cleared here
        if (pending) {
            QCOMPARE(m_fake->calls().last().name, u"updateSignUp"_s);
            QCOMPARE(m_fake->calls().last().arguments, (QStringList{u"sua_1"_s, u"Ada"_s, QString()}));
            // The log keeps the names as typed and joins them with one space, hence the run of
            // blanks and tabs.
            QCOMPARE(m_log->lines().first(), u"🔐 [AuthFlowManager] Submitting name:   Ada\t  \t "_s);
        }
    }

    void reset_keepsEmailNewUserAndLoading()
    {
        m_fake->createSignInAnswer = serviceError(u"form_identifier_not_found"_s, u"Couldn't find your account."_s);
        m_flow->sendCode();
        drain();
        m_fake->state = IdentityClientState{std::nullopt, FakeIdentityClient::pendingSignUp()};
        m_fake->attemptVerificationAnswer = signUpWith(SignUpStatus::missingRequirements, {u"last_name"_s});
        m_flow->setCode(u"123456"_s);
        m_flow->verifyCode(record());
        settle(false);
        m_flow->setFirstName(u"Ada"_s);
        m_flow->signInWithGoogle(); // running: sets the social flags
        m_flow->verifyCode(record()); // running: sets isLoading
        // Neither call above has been drained, so reset meets both while their answers are still
        // queued.
        m_flow->reset();
        QCOMPARE(m_flow->email(), u"ada@example.com"_s);
        QVERIFY(m_flow->isNewUser());
        QVERIFY(m_flow->isLoading());
        QVERIFY(m_flow->code().isEmpty() && m_flow->firstName().isEmpty());
        QVERIFY(!m_flow->isVerifying() && !m_flow->isCollectingName() && !m_flow->isOAuthInProgress());
        QVERIFY(!m_flow->oauthProvider() && !m_flow->pendingSignUp() && !m_flow->error());

        // Unchanged values notify nobody.
        QSignalSpy code(m_flow.get(), &AuthFlowManager::codeChanged);
        QSignalSpy verifying(m_flow.get(), &AuthFlowManager::isVerifyingChanged);
        QSignalSpy provider(m_flow.get(), &AuthFlowManager::oauthProviderChanged);
        QSignalSpy pending(m_flow.get(), &AuthFlowManager::pendingSignUpChanged);
        // Everything checked here is already at its reset value, so a second reset and an empty
        // code must not emit.
        m_flow->reset();
        m_flow->setCode(QString());
        QCOMPARE(code.count() + verifying.count() + provider.count() + pending.count(), 0);
        // Lets the answers of the two running calls arrive while the flow and m_result still
        // exist.
        drain();
    }

    void google_data()
    {
        QTest::addColumn<QString>("answer"); // "in:<status>", "up:<status>:<missing>", "err:<code>"
        QTest::addColumn<bool>("userDuringWait");
        QTest::addColumn<bool>("waits");
        QTest::addColumn<bool>("result");
        QTest::addColumn<std::optional<QString>>("error");
        QTest::addColumn<bool>("collectsName");
        QTest::addColumn<QString>("lastLog");

        const std::optional<QString> noError;
        const std::optional<QString> incomplete(u"Sign-in incomplete. Please try again."_s);
        // A complete sign-in or sign-up succeeds at once; an incomplete one waits for a current
        // user, except a sign-up that misses names alone.
        QTest::newRow("existing account") << u"in:complete"_s << false << false << true << noError << false
                                          << u"✅ [AuthFlowManager] Google sign-in — status: complete"_s;
        QTest::newRow("second factor") << u"in:needs_second_factor"_s << false << true << false << incomplete << false
                                       << u"✅ [AuthFlowManager] Google sign-in — status: needs_second_factor"_s;
        QTest::newRow("second factor, user appears") << u"in:needs_second_factor"_s << true << true << true << noError << false
                                                     << u"✅ [AuthFlowManager] Google sign-in — status: needs_second_factor"_s;
        // The final colon keeps a third part, empty here, so the missing list can be split without
        // a check.
        QTest::newRow("new complete") << u"up:complete:"_s << false << false << true << noError << false
                                      << u"✅ [AuthFlowManager] Google sign-up — status: complete"_s;
        QTest::newRow("new without names") << u"up:missing_requirements:first_name,last_name"_s << false << false << false
                                           << noError << true << u"🔐 [AuthFlowManager] Google sign-up needs name collection"_s;
        // username beside the name rules out name collection, as in verifyCode, but the message
        // after the wait is the general one.
        QTest::newRow("new missing more") << u"up:missing_requirements:first_name,username"_s << false << true << false
                                          << incomplete << false << u"✅ [AuthFlowManager] Google sign-up — status: missing_requirements"_s;
        // An abandoned sign-up does wait here, unlike in verifyCode.
        QTest::newRow("abandoned") << u"up:abandoned:"_s << false << true << false << incomplete << false
                                   << u"✅ [AuthFlowManager] Google sign-up — status: abandoned"_s;
        // Two cancellations are told apart by code: the one in the application ends without an
        // error, while oauth_cancelled from the provider shows a message.
        QTest::newRow("cancelled in the application") << u"err:web_authentication_cancelled"_s << false << false << false << noError
                                                      << false << u"🔐 [AuthFlowManager] Google OAuth cancelled by user"_s;
        QTest::newRow("refused at the provider") << u"err:oauth_cancelled"_s << false << false << false
                                                 << std::optional<QString>(u"Sign-in was cancelled."_s) << false
                                                 << u"❌ [AuthFlowManager] Google OAuth error: code: oauth_cancelled, message: m, long message: m"_s;
        QTest::newRow("account made another way") << u"err:account_transfer_required"_s << false << false << false
                                                  << std::optional<QString>(u"An account with this email already exists. Try a different sign-in method."_s)
                                                  << false << u"❌ [AuthFlowManager] Google OAuth error: code: account_transfer_required, message: m, long message: m"_s;
    }

    void google()
    {
        QFETCH(QString, answer);
        QFETCH(bool, userDuringWait);
        QFETCH(bool, waits);
        QFETCH(bool, result);
        QFETCH(std::optional<QString>, error);
        QFETCH(bool, collectsName);
        QFETCH(QString, lastLog);

        // For an error the second part is the code; its message, m, turns up in the expected log
        // lines.
        const QStringList parts = answer.split(u':');
        if (parts[0] == u"in"_s)
            m_fake->oauthAnswer = TransferResult{SignInAttempt{u"sia_5"_s, signInStatusFromText(parts[1]), {}}};
        else if (parts[0] == u"up"_s)
            m_fake->oauthAnswer = TransferResult{signUpWith(signUpStatusFromText(parts[1]), parts[2].split(u',', Qt::SkipEmptyParts))};
        else
            m_fake->oauthAnswer = IdentityError{parts[1], u"m"_s, u"m"_s, 0};

        m_flow->signInWithGoogle(record());
        QVERIFY(m_flow->isOAuthInProgress());
        QCOMPARE(m_flow->oauthProvider(), std::optional<SocialProvider>(SocialProvider::google));
        if (userDuringWait) {
            drain();
            m_fake->user = someUser();
        }
        settle(waits);
        QCOMPARE(*m_result, result);
        QCOMPARE(m_flow->error(), error);
        QVERIFY(!m_flow->isOAuthInProgress());
        // The provider stays recorded after the sign-in ends; isOAuthInProgress is what goes back.
        QCOMPARE(m_flow->oauthProvider(), std::optional<SocialProvider>(SocialProvider::google));
        QCOMPARE(m_flow->isCollectingName(), collectsName);
        QCOMPARE(m_flow->pendingSignUp().has_value(), collectsName);
        // The social path reports through isOAuthInProgress, so isLoading is off even after a true
        // result.
        QVERIFY(!m_flow->isLoading());
        QCOMPARE(m_fake->calls().first().name, u"signInWithOAuth"_s);
        QCOMPARE(m_fake->calls().first().arguments, QStringList{u"google"_s});
        QCOMPARE(m_log->lines().first(), u"🔐 [AuthFlowManager] Starting Google OAuth..."_s);
        QCOMPARE(m_log->lines().last(), lastLog);
    }

    void apple_data()
    {
        QTest::addColumn<int>("credential"); // 0: token and names, 1: token only, 2: no token, 3: not UTF-8, 4: cancelled
        QTest::addColumn<bool>("result");
        QTest::addColumn<std::optional<QString>>("error");
        QTest::addColumn<QStringList>("idTokenCall"); // empty: none is made
        QTest::addColumn<QString>("lastLog");

        const std::optional<QString> noToken(u"Could not retrieve Apple ID token."_s);
        // The names come with the fake's own default credential and are passed on beside the
        // token; a credential without names gives two empty strings in their place.
        QTest::newRow("names passed on") << 0 << true << std::optional<QString>()
                                         << QStringList{u"apple"_s, u"apple_id_token"_s, u"Ann"_s, u"Apple"_s}
                                         << u"✅ [AuthFlowManager] Apple sign-in — status: complete"_s;
        QTest::newRow("no names") << 1 << true << std::optional<QString>()
                                  << QStringList{u"apple"_s, u"apple_id_token"_s, QString(), QString()}
                                  << u"✅ [AuthFlowManager] Apple sign-in — status: complete"_s;
        // Without a usable token no token request is made and nothing more is logged, so the
        // starting line stays the last one. Bytes that are not valid UTF-8 are treated as no
        // token.
        QTest::newRow("no token") << 2 << false << noToken << QStringList() << u"🔐 [AuthFlowManager] Starting Apple Sign-In..."_s;
        QTest::newRow("token not UTF-8") << 3 << false << noToken << QStringList() << u"🔐 [AuthFlowManager] Starting Apple Sign-In..."_s;
        QTest::newRow("cancelled") << 4 << false << std::optional<QString>() << QStringList()
                                   << u"🔐 [AuthFlowManager] Apple Sign-In cancelled by user"_s;
    }

    void apple()
    {
        QFETCH(int, credential);
        QFETCH(bool, result);
        QFETCH(std::optional<QString>, error);
        QFETCH(QStringList, idTokenCall);
        QFETCH(QString, lastLog);

        switch (credential) {
        case 1:
            m_fake->appleCredentialAnswer = AppleIdCredential{QByteArray("apple_id_token"), std::nullopt, std::nullopt};
            break;
        case 2:
            m_fake->appleCredentialAnswer = AppleIdCredential{std::nullopt, u"Ann"_s, u"Apple"_s};
            break;
        case 3:
            // 0xFF and 0xFE cannot occur in UTF-8, so decoding has to fail.
            m_fake->appleCredentialAnswer = AppleIdCredential{QByteArray("\xff\xfe token"), u"Ann"_s, u"Apple"_s};
            break;
        case 4:
            m_fake->appleCredentialAnswer = IdentityError{appleSignInCancelledCode, u"m"_s, u"m"_s, 0};
            break;
        // Row 0 keeps the credential the fake starts with.
        default:
            break;
        }
        m_flow->signInWithApple(record());
        QCOMPARE(m_flow->oauthProvider(), std::optional<SocialProvider>(SocialProvider::apple));
        settle(false);
        QCOMPARE(*m_result, result);
        QCOMPARE(m_flow->error(), error);
        QVERIFY(!m_flow->isOAuthInProgress());
        QCOMPARE(m_flow->oauthProvider(), std::optional<SocialProvider>(SocialProvider::apple));
        // Stays empty when no authenticateWithIdToken call is found, which matches the empty list
        // of the rows that expect none.
        QStringList made;
        for (const IdentityCall &call : m_fake->calls()) {
            if (call.name == u"authenticateWithIdToken"_s)
                made = call.arguments;
        }
        QCOMPARE(made, idTokenCall);
        QCOMPARE(m_log->lines().last(), lastLog);
    }
};

// No widgets are used, so a QCoreApplication is enough; drain needs it to deliver events.
QTEST_GUILESS_MAIN(TestAuthFlowManager)
#include "tst_authflowmanager.moc"
