/*
 * Exercises AuthManager against an in-memory FakeIdentityClient, together with the value types it
 * uses: status texts, subscription tiers, user JSON and AuthState equality. A typical test loads
 * the fake with a user and prepared answers, builds the manager on it, then makes one call and
 * spins the event loop until the callback has run. Answers arrive through the event loop, so
 * several tests first check that nothing has been answered when the call returns. The tests that
 * use a manager create their own fake and manager as locals, with the fake declared first so that
 * it outlives the manager holding its pointer.
 */
#include "../support/fakeidentityclient.h"

#include <account/authmanager.h>
#include <account/identityclient.h>
#include <account/tolvuuser.h>
#include <core/log.h>

#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace tolvu;
using account::AuthError;
using account::AuthManager;
using account::AuthState;
using account::IdentityError;
using account::IdentityUser;
using account::TokenResult;
using tolvu::testsupport::FakeIdentityClient;

namespace {

// Base user for most tests. It leaves username unset, and its creation time is a whole number of
// milliseconds in UTC, so it can survive the JSON round trip in userCoding unchanged.
IdentityUser ada()
{
    IdentityUser user;
    user.id = u"user_ada"_s;
    user.primaryEmailAddress = u"ada@example.com"_s;
    user.firstName = u"Ada"_s;
    user.lastName = u"Lovelace"_s;
    user.imageUrl = u"https://img.example.com/ada.png"_s;
    user.createdAt = QDateTime::fromMSecsSinceEpoch(1'600'000'000'000, Qt::UTC);
    return user;
}

// Shared failure answer. Expected messages are built from its description(), so the tests check
// which prefixes the manager adds rather than repeating the full text.
const IdentityError serviceDown{u"network_error"_s, u"Could not reach the identity service"_s,
                                u"Connection refused"_s, 0};

// Waits for an AuthManager callback that answers with an optional error.
struct AuthAnswer
{
    // Kept apart from error because an empty error means success; without this flag, success would
    // look the same as no answer yet.
    bool answered = false;
    std::optional<AuthError> error;
    // The returned function writes through this, so the AuthAnswer must stay at the same address
    // and live until the answer has arrived or can no longer come.
    AuthManager::AuthCallback callback()
    {
        return [this](const std::optional<AuthError> &e) {
            answered = true;
            error = e;
        };
    }
};

} // namespace

// Qt Test runs the private slots one by one and pairs a slot with the one of the same name ending
// in _data, whose rows it runs through. The object also serves as the context for manager calls,
// so those answers are not dropped while a test waits.
class TestAuthManager : public QObject
{
    Q_OBJECT

private slots:
    void statusTexts_data();
    void statusTexts();
    void errorDescriptionIsOneLabelledLine();
    void fakeAnswersLaterAndNotAfterContextDies();

    void mapping_data();
    void mapping();
    void subscriptionTierCoding();
    void userCoding();
    void authStateEquality();

    void startsLoadingAndNotifiesNoOne();
    void updateFromSession_sameUserRenamed_notifiesUserOnly();
    void updateFromSession_withoutUser_isUnauthenticated();
    void configure_loaded_isReadyAndReadsSession();
    void configure_failed_isErrorAndNotReady();

    void getToken_data();
    void getToken();
    void getToken_neverAnswersInsideTheCall();

    void signOut_succeeds();
    void signOut_fails_keepsUserAndThrowsServerError();
    void deleteAccount_data();
    void deleteAccount();
};

void TestAuthManager::statusTexts_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("signIn");
    QTest::newRow("complete") << u"complete"_s << int(account::SignInStatus::complete);
    QTest::newRow("needs_first_factor") << u"needs_first_factor"_s << int(account::SignInStatus::needsFirstFactor);
    QTest::newRow("needs_second_factor") << u"needs_second_factor"_s << int(account::SignInStatus::needsSecondFactor);
    QTest::newRow("needs_client_trust") << u"needs_client_trust"_s << int(account::SignInStatus::needsClientTrust);
    // Stands for text outside the known set, which must become unknown rather than fail.
    QTest::newRow("other text") << u"pending"_s << int(account::SignInStatus::unknown);
}

void TestAuthManager::statusTexts()
{
    QFETCH(QString, text);
    QFETCH(int, signIn);
    const auto status = account::signInStatusFromText(text);
    QCOMPARE(int(status), signIn);
    // The reverse check is skipped for unknown because many texts lead there: "pending" becomes
    // unknown, and nothing in that value could bring "pending" back.
    if (status != account::SignInStatus::unknown)
        QCOMPARE(account::signInStatusText(status), text);
    QCOMPARE(account::signUpStatusFromText(u"missing_requirements"_s), account::SignUpStatus::missingRequirements);
    QCOMPARE(account::signUpStatusText(account::SignUpStatus::abandoned), u"abandoned"_s);
    QCOMPARE(account::signUpStatusFromText(u"nonsense"_s), account::SignUpStatus::unknown);
}

void TestAuthManager::errorDescriptionIsOneLabelledLine()
{
    // The last value, 422, does not appear in the expected line; only the code and the two
    // messages do.
    const IdentityError error{u"form_code_incorrect"_s, u"Incorrect code"_s, u"The code is wrong."_s, 422};
    QCOMPARE(error.description(),
             u"code: form_code_incorrect, message: Incorrect code, long message: The code is wrong."_s);
}

void TestAuthManager::fakeAnswersLaterAndNotAfterContextDies()
{
    FakeIdentityClient fake;
    QObject context;
    int answers = 0;
    fake.createSignIn(u"a@b.c"_s, &context, [&](const account::IdentityResult<account::SignInAttempt> &r) {
        // A failed QVERIFY returns from this lambda only, before the counter moves, so a wrong
        // result type also makes the wait for one answer fail.
        QVERIFY(std::holds_alternative<account::SignInAttempt>(r));
        ++answers;
    });
    // No events have been processed since the call, so an answer counted here would mean the fake
    // had called back directly.
    QCOMPARE(answers, 0);
    QTRY_COMPARE(answers, 1);
    // A context of its own, so it can be destroyed between the call and the delivery of the
    // answer.
    auto *gone = new QObject;
    fake.signOut(gone, [&](const auto &) { ++answers; });
    delete gone;
    // Gives the pending sign-out answer its chance to run. The count staying at 1 shows that
    // deleting the context cancelled it.
    QCoreApplication::processEvents();
    QCOMPARE(answers, 1);
    // Calls are recorded when they are made, in order, so signOut is listed even though its answer
    // was never delivered.
    QCOMPARE(fake.callNames(), (QStringList{u"createSignIn"_s, u"signOut"_s}));
}

void TestAuthManager::mapping_data()
{
    QTest::addColumn<std::optional<QString>>("email");
    QTest::addColumn<std::optional<QString>>("firstName");
    QTest::addColumn<std::optional<QString>>("username");
    QTest::addColumn<QString>("imageUrl");
    QTest::addColumn<QString>("expectedEmail");
    QTest::addColumn<std::optional<QString>>("expectedName");
    QTest::addColumn<std::optional<QUrl>>("expectedPhoto");

    // Row values must have exactly the column's type, so a bare std::nullopt would not do; these
    // typed empty values fill the optional columns instead.
    const std::optional<QString> none;
    const std::optional<QUrl> noPhoto;
    const QString image = u"https://img.example.com/a.png"_s;
    QTest::newRow("first name wins") << std::optional(u"a@x.io"_s) << std::optional(u"Ada"_s)
                                     << std::optional(u"ada99"_s) << image << u"a@x.io"_s
                                     << std::optional(u"Ada"_s) << std::optional(QUrl(image));
    // A first name that is present but empty still wins: the expected name is the empty string,
    // not "ada99". Only a missing first name falls through to the user name.
    QTest::newRow("empty first name beats user name")
        << std::optional(u"a@x.io"_s) << std::optional(QString(u""_s)) << std::optional(u"ada99"_s) << image
        << u"a@x.io"_s << std::optional(QString(u""_s)) << std::optional(QUrl(image));
    QTest::newRow("user name") << std::optional(u"a@x.io"_s) << none << std::optional(u"ada99"_s) << image
                               << u"a@x.io"_s << std::optional(u"ada99"_s) << std::optional(QUrl(image));
    QTest::newRow("no names") << std::optional(u"a@x.io"_s) << none << none << image << u"a@x.io"_s << none
                              << std::optional(QUrl(image));
    QTest::newRow("empty image") << std::optional(u"a@x.io"_s) << none << none << QString() << u"a@x.io"_s << none
                                 << noPhoto;
    // The space in the host makes this an invalid URL, and the mapping must then give no photo at
    // all rather than an invalid QUrl.
    QTest::newRow("invalid image") << std::optional(u"a@x.io"_s) << none << none << u"http://exa mple.com/%zz"_s
                                   << u"a@x.io"_s << none << noPhoto;
    // The mapped email is a plain string, not an optional, so a missing address shows up as an
    // empty one.
    QTest::newRow("no primary address") << none << none << none << QString() << QString() << none << noPhoto;
}

void TestAuthManager::mapping()
{
    QFETCH(std::optional<QString>, email);
    QFETCH(std::optional<QString>, firstName);
    QFETCH(std::optional<QString>, username);
    QFETCH(QString, imageUrl);
    QFETCH(QString, expectedEmail);
    QFETCH(std::optional<QString>, expectedName);
    QFETCH(std::optional<QUrl>, expectedPhoto);

    // Starts from ada() so that id and createdAt are filled; the four fields the row varies are
    // then overwritten, with empty optionals replacing the defaults too.
    IdentityUser user = ada();
    user.primaryEmailAddress = email;
    user.firstName = firstName;
    user.username = username;
    user.imageUrl = imageUrl;
    const account::TolvuUser mapped = AuthManager::mapUser(user);
    QCOMPARE(mapped.id, user.id);
    QCOMPARE(mapped.email, expectedEmail);
    QCOMPARE(mapped.displayName, expectedName);
    QCOMPARE(mapped.photoURL, expectedPhoto);
    QCOMPARE(mapped.createdAt, user.createdAt);
    // The same for all rows: a mapped user starts on the free tier whatever its names, address or
    // image.
    QCOMPARE(mapped.subscription, account::SubscriptionTier::free);
}

void TestAuthManager::subscriptionTierCoding()
{
    // Text to tier and back must give the same text. The optional is dereferenced directly, so
    // this list may hold only texts the parser knows.
    for (const QString &text : QStringList{u"free"_s, u"pro"_s, u"team"_s, u"enterprise"_s})
        QCOMPARE(account::subscriptionTierText(*account::subscriptionTierFromText(text)), text);
    // Unknown texts give no tier instead of falling back to free, and matching is case-sensitive,
    // so "Free" is refused as well.
    QCOMPARE(account::subscriptionTierFromText(u"gold"_s), std::nullopt);
    QCOMPARE(account::subscriptionTierFromText(u"Free"_s), std::nullopt);
}

void TestAuthManager::userCoding()
{
    account::TolvuUser user = AuthManager::mapUser(ada());
    QJsonObject json = user.toJson();
    // QJsonObject returns its keys sorted, so the expected list is alphabetical and does not
    // follow the order in which toJson inserts them.
    QCOMPARE(json.keys(), (QStringList{u"createdAt"_s, u"displayName"_s, u"email"_s, u"id"_s, u"photoURL"_s,
                                       u"subscription"_s}));
    QCOMPARE(json.value(u"subscription"_s).toString(), u"free"_s);
    // The time is stored as a number of milliseconds since the epoch. 1,600,000,000,000 is far
    // below 2^53, so a JSON double holds it exactly.
    QCOMPARE(json.value(u"createdAt"_s).toDouble(), 1'600'000'000'000.0);
    const auto back = account::TolvuUser::fromJson(json);
    QVERIFY(back);
    QCOMPARE(back->displayName, user.displayName);
    QCOMPARE(back->photoURL, user.photoURL);
    QCOMPARE(back->createdAt, user.createdAt);

    // Unset optional fields are left out of the object rather than written as null, and fromJson
    // has to accept their absence.
    user.displayName.reset();
    user.photoURL.reset();
    json = user.toJson();
    QVERIFY(!json.contains(u"displayName"_s));
    QVERIFY(!json.contains(u"photoURL"_s));
    QVERIFY(account::TolvuUser::fromJson(json));
    // insert replaces the existing tier. The object was accepted just before, so this one value is
    // what makes fromJson reject the whole user.
    json.insert(u"subscription"_s, u"gold"_s);
    QCOMPARE(account::TolvuUser::fromJson(json).has_value(), false);
}

void TestAuthManager::authStateEquality()
{
    account::TolvuUser one = AuthManager::mapUser(ada());
    account::TolvuUser renamed = one;
    renamed.displayName = u"Augusta"_s;
    account::TolvuUser other = one;
    other.id = u"user_other"_s;
    // Two authenticated states are equal when the user ids match, even if the display names
    // differ. The session tests below rely on this: a rename must not count as a change of state.
    QVERIFY(AuthState::authenticated(one) == AuthState::authenticated(renamed));
    QVERIFY(!(AuthState::authenticated(one) == AuthState::authenticated(other)));
    QVERIFY(AuthState::error(u"a"_s) == AuthState::error(u"a"_s));
    QVERIFY(!(AuthState::error(u"a"_s) == AuthState::error(u"b"_s)));
    QVERIFY(AuthState::loading() == AuthState::loading());
    QVERIFY(AuthState::unauthenticated() == AuthState::unauthenticated());
    QVERIFY(!(AuthState::loading() == AuthState::unauthenticated()));
    // The kind is compared as well as the message, so an error with an empty message still differs
    // from loading.
    QVERIFY(!(AuthState::error(QString()) == AuthState::loading()));
}

void TestAuthManager::startsLoadingAndNotifiesNoOne()
{
    FakeIdentityClient fake;
    AuthManager auth(&fake);
    // Building the manager leaves it loading, with no user and not ready; it takes
    // updateFromSession or configure to move it on.
    QCOMPARE(auth.state().kind(), model::AuthState::loading);
    QCOMPARE(auth.authState(), model::AuthState::loading);
    QCOMPARE(auth.currentUser().has_value(), false);
    QCOMPARE(auth.isIdentityClientReady(), false);
    QCOMPARE(auth.identityClient(), &fake);
}

void TestAuthManager::updateFromSession_sameUserRenamed_notifiesUserOnly()
{
    FakeIdentityClient fake;
    fake.setCurrentUser(ada());
    AuthManager auth(&fake);
    auth.updateFromSession();
    QCOMPARE(auth.authState(), model::AuthState::authenticated);

    // The spies are attached after the first update, so their counts leave out the step from
    // loading to authenticated.
    QSignalSpy userSpy(&auth, &AuthManager::currentUserChanged);
    QSignalSpy stateSpy(&auth, &AuthManager::authStateChanged);
    IdentityUser renamed = ada();
    renamed.firstName = u"Augusta"_s;
    fake.setCurrentUser(renamed);
    auth.updateFromSession();
    // A rename emits currentUserChanged but not authStateChanged, because the old and new states
    // compare equal. The state must still be replaced, or state().user() would go on showing
    // "Ada".
    QCOMPARE(userSpy.count(), 1);
    QCOMPARE(stateSpy.count(), 0);
    QCOMPARE(auth.state().user()->displayName, std::optional(u"Augusta"_s));
    QCOMPARE(auth.currentUserDisplayName(), std::optional(u"Augusta"_s));
    QCOMPARE(auth.currentUserId(), std::optional(u"user_ada"_s));

    // A new id makes the states unequal, so authStateChanged fires although the kind stays
    // authenticated. The counts are running totals: 2 user signals, 1 state signal.
    IdentityUser other = ada();
    other.id = u"user_other"_s;
    fake.setCurrentUser(other);
    auth.updateFromSession();
    QCOMPARE(userSpy.count(), 2);
    QCOMPARE(stateSpy.count(), 1);
}

void TestAuthManager::updateFromSession_withoutUser_isUnauthenticated()
{
    FakeIdentityClient fake;
    AuthManager auth(&fake);
    QSignalSpy userSpy(&auth, &AuthManager::currentUserChanged);
    QSignalSpy stateSpy(&auth, &AuthManager::authStateChanged);
    auth.updateFromSession();
    QCOMPARE(auth.authState(), model::AuthState::unauthenticated);
    QCOMPARE(auth.currentUserId(), std::nullopt);
    // currentUserChanged fires on each update, even when there was no user before or after.
    // authStateChanged fires only on the move from loading to unauthenticated, so the second
    // update adds nothing to its count.
    QCOMPARE(userSpy.count(), 1);
    QCOMPARE(stateSpy.count(), 1);
    auth.updateFromSession();
    QCOMPARE(userSpy.count(), 2);
    QCOMPARE(stateSpy.count(), 1);
}

void TestAuthManager::configure_loaded_isReadyAndReadsSession()
{
    FakeIdentityClient fake;
    fake.setCurrentUser(ada());
    AuthManager auth(&fake);
    QSignalSpy readySpy(&auth, &AuthManager::identityClientReadyChanged);
    core::LogCapture log;
    bool done = false;
    auth.configure(u"pk_test"_s, this, [&] { done = true; });
    // The key has reached the client by the time configure returns, but the completion callback
    // waits for the event loop.
    QCOMPARE(done, false);
    QCOMPARE(fake.publishableKey, u"pk_test"_s);
    QTRY_VERIFY(done);
    QVERIFY(auth.isIdentityClientReady());
    QCOMPARE(readySpy.count(), 1);
    QCOMPARE(auth.authState(), model::AuthState::authenticated);
    QCOMPARE(auth.currentUser()->email, u"ada@example.com"_s);
    // Success writes exactly one log line; the capture was created before configure so that it
    // would catch it.
    QCOMPARE(log.lines().size(), 1);
    QVERIFY(log.lines().constFirst().startsWith(u"✅"_s));

    // Configuring a manager that is already ready still runs the callback, but does not announce
    // readiness again.
    done = false;
    auth.configure(u"pk_test"_s, this, [&] { done = true; });
    QTRY_VERIFY(done);
    QCOMPARE(readySpy.count(), 1);
}

void TestAuthManager::configure_failed_isErrorAndNotReady()
{
    FakeIdentityClient fake;
    fake.loadAnswer = serviceDown;
    AuthManager auth(&fake);
    core::LogCapture log;
    bool done = false;
    // The callback takes no argument and runs on failure too, so a caller has to look at the ready
    // flag or the state to learn the outcome.
    auth.configure(u"pk_test"_s, this, [&] { done = true; });
    QTRY_VERIFY(done);
    QCOMPARE(auth.isIdentityClientReady(), false);
    QCOMPARE(auth.currentUser().has_value(), false);
    QCOMPARE(auth.authState(), model::AuthState::error);
    // The state carries a fixed general message, while the details of the failure go to the end of
    // the log line.
    QCOMPARE(auth.state().errorMessage(), u"Failed to initialize authentication"_s);
    QCOMPARE(log.lines().size(), 1);
    QVERIFY(log.lines().constFirst().startsWith(u"❌"_s));
    QVERIFY(log.lines().constFirst().endsWith(serviceDown.description()));

    // The error state does not stick: the next updateFromSession replaces it with whatever the
    // client's session says, with or without a user.
    fake.setCurrentUser(ada());
    auth.updateFromSession();
    QCOMPARE(auth.authState(), model::AuthState::authenticated);
    fake.setCurrentUser(std::nullopt);
    auth.updateFromSession();
    QCOMPARE(auth.authState(), model::AuthState::unauthenticated);
}

void TestAuthManager::getToken_data()
{
    QTest::addColumn<bool>("signedIn");
    QTest::addColumn<account::IdentityResult<std::optional<QString>>>("answer");
    QTest::addColumn<QString>("token");
    QTest::addColumn<QString>("error");

    using Answer = account::IdentityResult<std::optional<QString>>;
    QTest::newRow("token") << true << Answer(std::optional(u"jwt_1"_s)) << u"jwt_1"_s << QString();
    // The fake has a token ready here, yet the manager must refuse by itself; getToken checks that
    // no request was made.
    QTest::newRow("nobody signed in") << false << Answer(std::optional(u"jwt_1"_s)) << QString()
                                      << u"You must be signed in to perform this action"_s;
    // A successful answer without a token counts as a failure. The text is nested: "Server error:
    // ", then "Failed to get auth token: ", then the usual not-signed-in message. An empty token,
    // in the next row, is treated the same way.
    QTest::newRow("no token") << true << Answer(std::optional<QString>()) << QString()
                              << u"Server error: Failed to get auth token: You must be signed in to perform this action"_s;
    QTest::newRow("empty token") << true << Answer(std::optional(QString())) << QString()
                                 << u"Server error: Failed to get auth token: You must be signed in to perform this action"_s;
    QTest::newRow("request failed") << true << Answer(serviceDown) << QString()
                                    << u"Server error: Failed to get auth token: "_s + serviceDown.description();
}

void TestAuthManager::getToken()
{
    QFETCH(bool, signedIn);
    QFETCH(account::IdentityResult<std::optional<QString>>, answer);
    QFETCH(QString, token);
    QFETCH(QString, error);

    FakeIdentityClient fake;
    if (signedIn)
        fake.setCurrentUser(ada());
    fake.tokenAnswer = answer;
    // updateFromSession is not called first, so getToken must recognise the signed-in user without
    // it.
    AuthManager auth(&fake);
    core::LogCapture log;
    std::optional<TokenResult> result;
    auth.getToken(this, [&](const TokenResult &r) { result = r; });
    QTRY_VERIFY(result);
    // An empty expected token marks the rows that should fail; the error column is compared only
    // for those.
    if (token.isEmpty()) {
        QVERIFY(std::holds_alternative<AuthError>(*result));
        QCOMPARE(std::get<AuthError>(*result).description(), error);
    } else {
        QCOMPARE(std::get<QString>(*result), token);
    }
    // Signed-in rows make one token request, failing ones included, so a failure is not retried.
    // Signed-out rows make none.
    QCOMPARE(fake.callNames(), signedIn ? QStringList{u"requestSessionToken"_s} : QStringList{});
    if (signedIn)
        QCOMPARE(fake.calls().constFirst().arguments, (QStringList{u"10"_s, u"cached"_s}));
    // Failures reach the caller through the result alone; getToken writes nothing to the log in
    // any row.
    QVERIFY(log.lines().isEmpty());
}

void TestAuthManager::getToken_neverAnswersInsideTheCall()
{
    FakeIdentityClient fake;
    // Nobody is signed in, so the refusal is known without asking the client. That is the path
    // where answering at once would be easiest, and it must still be deferred.
    AuthManager auth(&fake);
    bool answered = false;
    auth.getToken(this, [&](const TokenResult &) { answered = true; });
    QCOMPARE(answered, false);
    QTRY_VERIFY(answered);

    answered = false;
    auto *gone = new QObject;
    auth.getToken(gone, [&](const TokenResult &) { answered = true; });
    delete gone;
    // Pending events are processed twice before the check, so an answer that outlived its context
    // would have shown up.
    QTest::qWait(0);
    QCoreApplication::processEvents();
    QCOMPARE(answered, false);
}

void TestAuthManager::signOut_succeeds()
{
    FakeIdentityClient fake;
    fake.setCurrentUser(ada());
    AuthManager auth(&fake);
    // Brings the manager to authenticated first, so the list below starts with the change to
    // loading made by signOut.
    auth.updateFromSession();
    QList<model::AuthState> seen;
    // Reads the state from inside the signal handler, which shows that the new value is already in
    // place when the signal is emitted.
    connect(&auth, &AuthManager::authStateChanged, this, [&] { seen.append(auth.authState()); });
    AuthAnswer answer;
    auth.signOut(this, answer.callback());
    // The change to loading happens inside the call, before the client has answered.
    QCOMPARE(auth.authState(), model::AuthState::loading);
    QTRY_VERIFY(answer.answered);
    QCOMPARE(answer.error.has_value(), false);
    QCOMPARE(auth.currentUser().has_value(), false);
    QCOMPARE(seen, (QList<model::AuthState>{model::AuthState::loading, model::AuthState::unauthenticated}));
}

void TestAuthManager::signOut_fails_keepsUserAndThrowsServerError()
{
    FakeIdentityClient fake;
    fake.setCurrentUser(ada());
    fake.signOutAnswer = serviceDown;
    AuthManager auth(&fake);
    auth.updateFromSession();
    AuthAnswer answer;
    auth.signOut(this, answer.callback());
    QTRY_VERIFY(answer.answered);
    QVERIFY(answer.error);
    QCOMPARE(answer.error->kind, AuthError::Kind::serverError);
    // The callback's error adds "Server error: " in front of the client's description, while the
    // state's message keeps the description without a prefix.
    QCOMPARE(answer.error->description(), u"Server error: "_s + serviceDown.description());
    QCOMPARE(auth.authState(), model::AuthState::error);
    QCOMPARE(auth.state().errorMessage(), serviceDown.description());
    // A failed sign-out puts the manager in the error state but keeps the user, so currentUserId
    // must not depend on the state being authenticated.
    QCOMPARE(auth.currentUserId(), std::optional(u"user_ada"_s));
}

void TestAuthManager::deleteAccount_data()
{
    QTest::addColumn<bool>("signedIn");
    QTest::addColumn<bool>("deleteFails");
    QTest::addColumn<bool>("signOutFails");
    QTest::addColumn<QStringList>("calls");
    QTest::addColumn<QString>("error");
    QTest::addColumn<int>("state");

    QTest::newRow("deleted and signed out") << true << false << false
                                            << QStringList{u"deleteUser"_s, u"signOut"_s} << QString()
                                            << int(model::AuthState::unauthenticated);
    QTest::newRow("nobody signed in") << false << false << false << QStringList{}
                                      << u"You must be signed in to perform this action"_s
                                      << int(model::AuthState::unauthenticated);
    // When deletion fails, sign-out is not attempted, and the manager stays authenticated with its
    // user.
    QTest::newRow("deletion fails") << true << true << false << QStringList{u"deleteUser"_s}
                                    << u"Server error: "_s + serviceDown.description()
                                    << int(model::AuthState::authenticated);
    // The prefix appears twice because the failure is wrapped twice: signOut turns it into "Server
    // error: ..." and deleteAccount wraps that description again. The error state is the one a
    // failed sign-out leaves behind.
    QTest::newRow("sign-out fails") << true << false << true << QStringList{u"deleteUser"_s, u"signOut"_s}
                                    << u"Server error: Server error: "_s + serviceDown.description()
                                    << int(model::AuthState::error);
}

void TestAuthManager::deleteAccount()
{
    QFETCH(bool, signedIn);
    QFETCH(bool, deleteFails);
    QFETCH(bool, signOutFails);
    QFETCH(QStringList, calls);
    QFETCH(QString, error);
    QFETCH(int, state);

    FakeIdentityClient fake;
    if (signedIn)
        fake.setCurrentUser(ada());
    if (deleteFails)
        fake.deleteUserAnswer = serviceDown;
    if (signOutFails)
        fake.signOutAnswer = serviceDown;
    AuthManager auth(&fake);
    // Settles the state as authenticated or unauthenticated before the deletion. The calls are
    // then cleared and the spy attached, so both record only what deleteAccount causes.
    auth.updateFromSession();
    const std::optional<QString> userBefore = auth.currentUserId();
    fake.clearCalls();
    QSignalSpy stateSpy(&auth, &AuthManager::authStateChanged);

    AuthAnswer answer;
    auth.deleteAccount(this, answer.callback());
    // Holds for the signed-out row too: the refusal also waits for the event loop.
    QCOMPARE(answer.answered, false);
    QTRY_VERIFY(answer.answered);
    QCOMPARE(fake.callNames(), calls);
    // An empty expected text stands for success, where the callback gets no error.
    QCOMPARE(answer.error ? answer.error->description() : QString(), error);
    QCOMPARE(int(auth.authState()), state);
    // In these rows sign-out never starts, so there is no passing change to loading and the user
    // is untouched; with nobody signed in, both ids are empty. The other two rows do reach
    // sign-out, which changes the state.
    if (!signedIn || deleteFails) {
        QCOMPARE(stateSpy.count(), 0);
        QCOMPARE(auth.currentUserId(), userBefore);
    }
}

// Runs the tests under a QCoreApplication, which provides the event loop the delayed answers need
// without a display. The moc include after it is required because a class with Q_OBJECT is defined
// in this source file.
QTEST_GUILESS_MAIN(TestAuthManager)
#include "tst_authmanager.moc"
