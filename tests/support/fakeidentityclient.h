// A recording identity client: every call is recorded with its arguments and answered later (on the
// next turn of the event loop, or when released) with the answer the test set for that operation.
#pragma once

#include <account/identityclient.h>

#include <QList>
#include <QMetaObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <cstddef>
#include <functional>
#include <optional>
#include <type_traits>
#include <utility>

namespace tolvu::testsupport {

// Plays the identity service from a table of preset answers. An operation with a callback is
// recorded, which runs onCall, and then answer() copies the preset result and wraps its delivery
// in a closure that is queued on the event loop or kept in m_held. On delivery the closure runs
// beforeAnswer, then any change to the fake's own state, then the caller's callback, and it drops
// the answer if the caller's context object is gone. An IdentityCall is one entry of the record.
// The getters read plain public fields and are not recorded.
struct IdentityCall
{
    QString name;
    // In parameter order and as text, whatever the parameter's type. The context and the callback
    // are left out.
    QStringList arguments;
};

class FakeIdentityClient final : public account::IdentityClient
{
public:
    using IdentityError = account::IdentityError;
    using IdentityUser = account::IdentityUser;
    using IdentitySession = account::IdentitySession;
    using SignInAttempt = account::SignInAttempt;
    using SignUpAttempt = account::SignUpAttempt;
    using TransferResult = account::TransferResult;
    using Done = account::Done;
    template <typename T>
    using Result = account::IdentityResult<T>;
    template <typename T>
    using Callback = account::IdentityCallback<T>;

    using IdentityClient::IdentityClient;

    // State the getters read; set directly or through setCurrentUser.
    std::optional<IdentityUser> user;
    // Assigning user directly leaves this as it was; setCurrentUser changes the two together.
    std::optional<IdentitySession> session;
    // Starts as a default-built state rather than none. No operation here changes it, so a test
    // that needs another state assigns it.
    std::optional<account::IdentityClientState> state = account::IdentityClientState{};
    bool loaded = false;
    QString publishableKey;

    // The answers, one per operation.
    Result<Done> loadAnswer = Done{};
    // The three sign-in answers share the id "sia_1", so a flow that passes the id from step to
    // step stays on one attempt. The status becomes complete at attemptFirstFactor.
    Result<SignInAttempt> createSignInAnswer = SignInAttempt{QStringLiteral("sia_1"),
                                                             account::SignInStatus::needsFirstFactor, {}};
    Result<SignInAttempt> prepareFirstFactorAnswer = SignInAttempt{QStringLiteral("sia_1"),
                                                                   account::SignInStatus::needsFirstFactor, {}};
    Result<SignInAttempt> attemptFirstFactorAnswer = SignInAttempt{QStringLiteral("sia_1"),
                                                                   account::SignInStatus::complete, {}};
    // The four sign-up answers all start as the same pending attempt, so a sign-up does not
    // complete until the test sets an answer that says so.
    Result<SignUpAttempt> createSignUpAnswer = pendingSignUp();
    Result<SignUpAttempt> prepareVerificationAnswer = pendingSignUp();
    Result<SignUpAttempt> attemptVerificationAnswer = pendingSignUp();
    Result<SignUpAttempt> updateSignUpAnswer = pendingSignUp();
    Result<TransferResult> idTokenAnswer = TransferResult{SignInAttempt{QStringLiteral("sia_2"),
                                                                        account::SignInStatus::complete, {}}};
    Result<Done> signOutAnswer = Done{};
    Result<Done> deleteUserAnswer = Done{};
    // Two layers: the result tells success from error, and a successful result may still hold no
    // token.
    Result<std::optional<QString>> tokenAnswer = std::optional<QString>(QStringLiteral("jwt_fake"));

    // Runs at each call, after it is recorded and before the answer is queued; it may change the answers.
    std::function<void(const IdentityCall &)> onCall;
    // Runs just before an answer is delivered, with the operation's name.
    std::function<void(const QString &)> beforeAnswer;
    // While set, answers wait for releaseAnswers().
    bool holdAnswers = false;

    const QList<IdentityCall> &calls() const { return m_calls; }
    QStringList callNames() const
    {
        QStringList out;
        for (const auto &call : m_calls)
            out << call.name;
        return out;
    }
    // Forgets the record but not the answers: those held or queued are still delivered.
    void clearCalls() { m_calls.clear(); }
    // Counts the answers kept by holdAnswers, including those whose context has since been
    // deleted. Answers already queued on the event loop are not counted.
    int heldAnswers() const { return int(m_held.size()); }
    // Delivers the held answers in call order.
    void releaseAnswers()
    {
        // The list is emptied before the first delivery, since a callback may make a new call.
        // While holdAnswers is still set, that call's answer lands in the fresh list and waits for
        // the next release. The deliveries run directly inside this function, not through the
        // event loop.
        const auto held = std::exchange(m_held, {});
        for (const auto &deliver : held)
            deliver();
    }

    // Sets the current user (and a session for it, or none) and announces the change.
    void setCurrentUser(std::optional<IdentityUser> newUser)
    {
        // Assigned first because the session takes its id from the stored user, newUser having
        // been moved from. Both fields are in place before the signal, so a handler sees a
        // matching pair: user "u1" comes with session "sess_1" for "u1", and no user comes with no
        // session.
        user = std::move(newUser);
        session = user ? std::optional<IdentitySession>(IdentitySession{QStringLiteral("sess_1"), user->id,
                                                                        QStringLiteral("active")})
                       : std::nullopt;
        emit currentUserChanged();
    }

    // Static, so that the default answers above can be built from it before any test code runs.
    static SignUpAttempt pendingSignUp()
    {
        SignUpAttempt attempt;
        attempt.id = QStringLiteral("sua_1");
        attempt.status = account::SignUpStatus::missingRequirements;
        attempt.unverifiedFields = QStringList{QStringLiteral("email_address")};
        return attempt;
    }

    // Has no callback and takes effect at once. An onCall hook still sees the old key, because the
    // record is made before the assignment.
    void configure(const QString &key) override
    {
        record(QStringLiteral("configure"), {key});
        publishableKey = key;
    }
    void load(QObject *context, Callback<Done> done) override
    {
        record(QStringLiteral("load"), {});
        // The effect runs before done, so a callback that asks isLoaded() already gets true. An
        // error answer leaves loaded unchanged.
        answer(QStringLiteral("load"), context, std::move(done), [this] { return loadAnswer; },
               [this](const Result<Done> &r) {
                   if (std::holds_alternative<Done>(r))
                       loaded = true;
               });
    }
    bool isLoaded() const override { return loaded; }
    std::optional<IdentityUser> currentUser() const override { return user; }
    std::optional<IdentitySession> currentSession() const override { return session; }
    std::optional<account::IdentityClientState> clientState() const override { return state; }

    void createSignIn(const QString &identifier, QObject *context, Callback<SignInAttempt> done) override
    {
        record(QStringLiteral("createSignIn"), {identifier});
        answer(QStringLiteral("createSignIn"), context, std::move(done), [this] { return createSignInAnswer; });
    }
    void prepareFirstFactor(const QString &id, QObject *context, Callback<SignInAttempt> done) override
    {
        record(QStringLiteral("prepareFirstFactor"), {id});
        answer(QStringLiteral("prepareFirstFactor"), context, std::move(done),
               [this] { return prepareFirstFactorAnswer; });
    }
    void attemptFirstFactor(const QString &id, const QString &code, QObject *context,
                            Callback<SignInAttempt> done) override
    {
        record(QStringLiteral("attemptFirstFactor"), {id, code});
        answer(QStringLiteral("attemptFirstFactor"), context, std::move(done),
               [this] { return attemptFirstFactorAnswer; });
    }
    void createSignUp(const QString &email, QObject *context, Callback<SignUpAttempt> done) override
    {
        record(QStringLiteral("createSignUp"), {email});
        answer(QStringLiteral("createSignUp"), context, std::move(done), [this] { return createSignUpAnswer; });
    }
    void prepareVerification(const QString &id, QObject *context, Callback<SignUpAttempt> done) override
    {
        record(QStringLiteral("prepareVerification"), {id});
        answer(QStringLiteral("prepareVerification"), context, std::move(done),
               [this] { return prepareVerificationAnswer; });
    }
    // The code is recorded but not checked; the outcome depends on attemptVerificationAnswer
    // alone.
    void attemptVerification(const QString &id, const QString &code, QObject *context,
                             Callback<SignUpAttempt> done) override
    {
        record(QStringLiteral("attemptVerification"), {id, code});
        answer(QStringLiteral("attemptVerification"), context, std::move(done),
               [this] { return attemptVerificationAnswer; });
    }
    void updateSignUp(const QString &id, const QString &firstName, const QString &lastName, QObject *context,
                      Callback<SignUpAttempt> done) override
    {
        record(QStringLiteral("updateSignUp"), {id, firstName, lastName});
        answer(QStringLiteral("updateSignUp"), context, std::move(done), [this] { return updateSignUpAnswer; });
    }
    // A QString made from an absent name compares equal to an empty one, so a test that must tell
    // them apart in the record uses isNull().
    void authenticateWithIdToken(const QString &provider, const QString &token,
                                 const std::optional<QString> &firstName, const std::optional<QString> &lastName,
                                 QObject *context, Callback<TransferResult> done) override
    {
        // Absent names are recorded as null strings.
        record(QStringLiteral("authenticateWithIdToken"),
               {provider, token, firstName.value_or(QString()), lastName.value_or(QString())});
        answer(QStringLiteral("authenticateWithIdToken"), context, std::move(done), [this] { return idTokenAnswer; });
    }
    void signOut(QObject *context, Callback<Done> done) override
    {
        record(QStringLiteral("signOut"), {});
        // A successful answer clears the user and session on delivery, before done, and emits
        // currentUserChanged. With an error, or with no user set, nothing is cleared and no signal
        // is sent.
        answer(QStringLiteral("signOut"), context, std::move(done), [this] { return signOutAnswer; },
               [this](const Result<Done> &r) {
                   if (std::holds_alternative<Done>(r) && user)
                       setCurrentUser(std::nullopt);
               });
    }
    // Changes no state on delivery: user and session stay until the test calls setCurrentUser or
    // assigns them.
    void deleteUser(QObject *context, Callback<Done> done) override
    {
        record(QStringLiteral("deleteUser"), {});
        answer(QStringLiteral("deleteUser"), context, std::move(done), [this] { return deleteUserAnswer; });
    }
    // The two options do not affect the answer; they are recorded as text, so a buffer of 10 with
    // allowCached false gives "10" and "fresh".
    void requestSessionToken(QObject *context, Callback<std::optional<QString>> done, int expiryBufferSeconds,
                             bool allowCached) override
    {
        record(QStringLiteral("requestSessionToken"),
               {QString::number(expiryBufferSeconds), allowCached ? QStringLiteral("cached") : QStringLiteral("fresh")});
        answer(QStringLiteral("requestSessionToken"), context, std::move(done), [this] { return tokenAnswer; });
    }

    // Browser sign-in.
    Result<TransferResult> oauthAnswer = TransferResult{SignInAttempt{QStringLiteral("sia_3"),
                                                                      account::SignInStatus::complete, {}}};
    Result<account::AppleIdCredential> appleCredentialAnswer =
        account::AppleIdCredential{QByteArray("apple_id_token"), QStringLiteral("Ann"), QStringLiteral("Apple")};

    void signInWithOAuth(const QString &provider, QObject *context, Callback<TransferResult> done) override
    {
        record(QStringLiteral("signInWithOAuth"), {provider});
        answer(QStringLiteral("signInWithOAuth"), context, std::move(done), [this] { return oauthAnswer; });
    }
    void requestAppleIdCredential(QObject *context, Callback<account::AppleIdCredential> done) override
    {
        record(QStringLiteral("requestAppleIdCredential"), {});
        answer(QStringLiteral("requestAppleIdCredential"), context, std::move(done),
               [this] { return appleCredentialAnswer; });
    }
    // Leaves an outstanding signInWithOAuth answer in place, so that answer is still delivered
    // when its turn comes.
    void cancelBrowserSignIn() override { record(QStringLiteral("cancelBrowserSignIn"), {}); }

private:
    void record(const QString &name, QStringList arguments)
    {
        m_calls.append({name, std::move(arguments)});
        // Runs before answer() reads the preset result, which is how a hook can choose the answer
        // to the very call it is told about.
        if (onCall)
            onCall(m_calls.last());
    }

    // The answer is read when the call is made; `effect` applies it to the fake's state on delivery.
    template <typename T, typename Read, typename Effect = std::nullptr_t>
    void answer(const QString &name, QObject *context, Callback<T> done, Read read, Effect effect = nullptr)
    {
        // Copied now, so a test may set the next answer while this one is still held or queued
        // without changing it.
        Result<T> result = read();
        // Follows the context's lifetime without owning it. A null context counts as a deleted
        // one: the callback, beforeAnswer and the effect are all skipped, so a signOut whose
        // context has died leaves the user set.
        QPointer<QObject> guard(context);
        auto deliver = [this, name, guard, done = std::move(done), result, effect = std::move(effect)] {
            if (!guard)
                return;
            if (beforeAnswer)
                beforeAnswer(name);
            // Operations without an effect pass nullptr, which cannot be called, so this branch
            // must be dropped at compile time for them.
            if constexpr (!std::is_null_pointer_v<Effect>)
                effect(result);
            // Checked a second time because beforeAnswer, or a handler of a signal the effect
            // emits, may have deleted the context.
            if (guard)
                done(result);
        };
        if (holdAnswers) {
            m_held.append(std::move(deliver));
            return;
        }
        // Queued even when the caller is on the same thread, so a callback does not run inside the
        // call that asked for it. The fake is the receiver, so deliveries still pending when it is
        // destroyed are discarded and the captured this is not used after that.
        QMetaObject::invokeMethod(this, std::move(deliver), Qt::QueuedConnection);
    }

    QList<IdentityCall> m_calls;
    // Closures with their result type hidden, so answers of different operations share one list
    // and keep their call order.
    QList<std::function<void()>> m_held;
};

} // namespace tolvu::testsupport
