/*
 * Drives sign-in and sign-up by e-mail code, Google or Apple through an IdentityClient and keeps
 * the state of the attempt in members whose setters name a change signal. The e-mail path runs
 * sendCode, then verifyCode, then submitName if the sign-up lacks only the person's names;
 * m_isNewUser, set once a code is sent, decides which attempt verifyCode checks first. Both
 * provider paths meet in handleOAuthResult and handleOAuthError and can lead to submitName too.
 * Completion callbacks are queued and tell whether the person is signed in, while the Finished
 * callback of sendCode is called directly.
 */
#include "authflowmanager.h"

#include "friendlyerrormessage.h"

#include <core/log.h>
#include <core/observable.h>
#include <core/text.h>

#include <QMetaObject>
#include <QStringDecoder>

namespace tolvu::account {

namespace {

const QString flowLogPrefix = QStringLiteral("🔐 [AuthFlowManager] ");

void flowLog(const QString &line)
{
    core::Log::write(line);
}

QString boolText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

QString optionalText(const std::optional<QString> &value)
{
    return value ? *value : QStringLiteral("nil");
}

// ["first_name", "last_name"]
QString quotedList(const QStringList &names)
{
    QStringList quoted;
    for (const QString &name : names)
        quoted.append(QLatin1Char('"') + name + QLatin1Char('"'));
    return QLatin1Char('[') + quoted.join(QStringLiteral(", ")) + QLatin1Char(']');
}

// The sign-up misses nothing but the person's names (each possibly more than once).
bool missesOnlyNames(const QStringList &missingFields)
{
    // Without this check an empty list would pass the loop below, and the flow would ask for names
    // that nobody requires.
    if (missingFields.isEmpty())
        return false;
    // ["first_name", "first_name"] passes, while ["first_name", "phone_number"] does not, because
    // a name form could not supply the second field.
    for (const QString &field : missingFields) {
        if (field != QLatin1String("first_name") && field != QLatin1String("last_name"))
            return false;
    }
    return true;
}

const QString noSignUpMessage = QStringLiteral("No sign-up in progress. Please start again.");
const QString incompleteVerificationMessage = QStringLiteral("Verification incomplete. Please try again.");

} // namespace

// identityClient is called without a null check, so it must be valid whenever a flow runs. The
// scheduler may be null; afterWait then falls back to the current one.
AuthFlowManager::AuthFlowManager(IdentityClient *identityClient, core::Scheduler *scheduler, QObject *parent)
    : QObject(parent), m_identityClient(identityClient), m_scheduler(scheduler)
{
}

AuthFlowManager::~AuthFlowManager() = default;

// Only the description reaches the free function, so the wording cannot depend on error.code. The
// account:: qualifier is needed because this member hides the free function of the same name.
QString AuthFlowManager::friendlyErrorMessage(const IdentityError &error)
{
    return account::friendlyErrorMessage(error.description());
}

// Like the setters below, this hands over the field together with its change signal. Writing
// m_email directly elsewhere would change the value without telling the listeners.
void AuthFlowManager::setEmail(const QString &email)
{
    core::assignIfChanged(this, m_email, email, &AuthFlowManager::emailChanged);
}

void AuthFlowManager::setCode(const QString &code)
{
    core::assignIfChanged(this, m_code, code, &AuthFlowManager::codeChanged);
}

void AuthFlowManager::setFirstName(const QString &firstName)
{
    core::assignIfChanged(this, m_firstName, firstName, &AuthFlowManager::firstNameChanged);
}

void AuthFlowManager::setLastName(const QString &lastName)
{
    core::assignIfChanged(this, m_lastName, lastName, &AuthFlowManager::lastNameChanged);
}

void AuthFlowManager::setIsLoading(bool value)
{
    core::assignIfChanged(this, m_isLoading, value, &AuthFlowManager::isLoadingChanged);
}

void AuthFlowManager::setError(const std::optional<QString> &value)
{
    core::assignIfChanged(this, m_error, value, &AuthFlowManager::errorChanged);
}

void AuthFlowManager::setIsVerifying(bool value)
{
    core::assignIfChanged(this, m_isVerifying, value, &AuthFlowManager::isVerifyingChanged);
}

void AuthFlowManager::setIsNewUser(bool value)
{
    core::assignIfChanged(this, m_isNewUser, value, &AuthFlowManager::isNewUserChanged);
}

void AuthFlowManager::setIsCollectingName(bool value)
{
    core::assignIfChanged(this, m_isCollectingName, value, &AuthFlowManager::isCollectingNameChanged);
}

void AuthFlowManager::setIsOAuthInProgress(bool value)
{
    core::assignIfChanged(this, m_isOAuthInProgress, value, &AuthFlowManager::isOAuthInProgressChanged);
}

void AuthFlowManager::setOAuthProvider(const std::optional<SocialProvider> &value)
{
    core::assignIfChanged(this, m_oauthProvider, value, &AuthFlowManager::oauthProviderChanged);
}

void AuthFlowManager::setPendingSignUp(const std::optional<SignUpAttempt> &value)
{
    core::assignIfChanged(this, m_pendingSignUp, value, &AuthFlowManager::pendingSignUpChanged);
}

// Queues the answer on this object's event loop, so done runs after the current call has returned
// and sees the state as the flow left it. If this object is destroyed first, Qt drops the queued
// call and done is not called.
void AuthFlowManager::answerLater(Completion done, bool signedIn)
{
    // Callers may pass no callback; invoking an empty std::function would throw.
    if (!done)
        return;
    QMetaObject::invokeMethod(this, [done = std::move(done), signedIn] { done(signedIn); }, Qt::QueuedConnection);
}

// Gives a user record time to appear: each caller looks at currentUser() inside fn before it
// declares the attempt incomplete. The fallback scheduler is looked up at each call, not kept.
void AuthFlowManager::afterWait(std::function<void()> fn)
{
    core::Scheduler *scheduler = m_scheduler ? m_scheduler : core::Scheduler::current();
    scheduler->schedule(500, false, this, std::move(fn));
}

// E-mail code ---------------------------------------------------------------------------------------

void AuthFlowManager::sendCode(Finished done)
{
    // Sign-in is tried first because the flow does not know whether the address has an account. It
    // takes two requests, creating the attempt and then having the code sent, and a failure of
    // either one, whatever its cause, moves on to signUpForCode with that error.
    setIsLoading(true);
    setError(std::nullopt);
    flowLog(flowLogPrefix + QStringLiteral("Attempting sign-in for: ") + m_email);
    m_identityClient->createSignIn(m_email, this, [this, done](const IdentityResult<SignInAttempt> &created) {
        if (const auto *error = std::get_if<IdentityError>(&created)) {
            flowLog(flowLogPrefix + QStringLiteral("Sign-in failed, trying sign-up: ") + error->description());
            signUpForCode(*error, done);
            return;
        }
        const QString signInId = std::get<SignInAttempt>(created).id;
        m_identityClient->prepareFirstFactor(signInId, this, [this, done](const IdentityResult<SignInAttempt> &prepared) {
            if (const auto *error = std::get_if<IdentityError>(&prepared)) {
                flowLog(flowLogPrefix + QStringLiteral("Sign-in failed, trying sign-up: ") + error->description());
                signUpForCode(*error, done);
                return;
            }
            flowLog(QStringLiteral("✅ [AuthFlowManager] Sign-in code sent (existing user)"));
            // Only now is it known that the code belongs to a sign-in, which verifyCode relies on.
            // The kind is set before isVerifying, so that whoever reacts to the latter already
            // reads the right one.
            setIsNewUser(false);
            setIsVerifying(true);
            setIsLoading(false);
            if (done)
                done();
        });
    });
}

// The second half of sendCode, with the same two steps for a new account. It takes over done and
// calls it once, on success or through failed.
void AuthFlowManager::signUpForCode(const IdentityError &signInError, Finished done)
{
    flowLog(flowLogPrefix + QStringLiteral("Attempting sign-up for: ") + m_email);
    // The sign-in's refusal is the reason shown, unless it only said that there is no such account: then
    // the sign-up was the real attempt (a refused sign-up of a known address would hide a rate limit).
    const bool noSuchAccount = signInError.code == QLatin1String("form_identifier_not_found");
    // Either request below can fail, so both callbacks hold a copy of this lambda. It captures
    // signInError by value because the reference belongs to the sign-in reply, which is gone when
    // the sign-up answers.
    auto failed = [this, done, signInError, noSuchAccount](const IdentityError &error) {
        flowLog(QStringLiteral("❌ [AuthFlowManager] Sign-up also failed: ") + error.description());
        // If the sign-in found no account and the sign-up then fails, the sign-up's error is
        // shown. If the sign-in was refused for any other reason, that first error is shown and
        // the sign-up's is only logged.
        setError(friendlyErrorMessage(noSuchAccount ? error : signInError));
        setIsLoading(false);
        if (done)
            done();
    };
    m_identityClient->createSignUp(m_email, this, [this, done, failed](const IdentityResult<SignUpAttempt> &created) {
        if (const auto *error = std::get_if<IdentityError>(&created)) {
            failed(*error);
            return;
        }
        const QString signUpId = std::get<SignUpAttempt>(created).id;
        m_identityClient->prepareVerification(signUpId, this, [this, done, failed](const IdentityResult<SignUpAttempt> &prepared) {
            if (const auto *error = std::get_if<IdentityError>(&prepared)) {
                failed(*error);
                return;
            }
            flowLog(QStringLiteral("✅ [AuthFlowManager] Sign-up code sent (new user)"));
            setIsNewUser(true);
            setIsVerifying(true);
            setIsLoading(false);
            if (done)
                done();
        });
    });
}

// Returns to the state before a code was sent and starts over with the same e-mail address.
// isVerifying stays false until a new code has gone out, so after a failed resend the flow is no
// longer at the code step.
void AuthFlowManager::resendCode(Finished done)
{
    setCode(QString());
    setError(std::nullopt);
    setIsVerifying(false);
    setIsCollectingName(false);
    // sendCode creates a new attempt, so the id of an earlier sign-up must not remain for
    // submitName to use.
    setPendingSignUp(std::nullopt);
    sendCode(std::move(done));
}

// Checks m_code against the attempt that sendCode started. sendCode keeps no attempt id, so the
// ids come from the client's own state, and the attempt must still be present there.
void AuthFlowManager::verifyCode(Completion done)
{
    setIsLoading(true);
    setError(std::nullopt);
    // The log gets the length of the code and not the code itself.
    flowLog(flowLogPrefix + QStringLiteral("verifyCode — isNewUser: ") + boolText(m_isNewUser)
            + QStringLiteral(", code length: ") + QString::number(core::characterCount(m_code)));
    // No client state counts as neither attempt being present. A new user then ends with the
    // missing sign-up message and an existing one with the missing sign-in message, both without a
    // request.
    const std::optional<IdentityClientState> state = m_identityClient->clientState();
    const std::optional<SignInAttempt> signIn = state ? state->signIn : std::nullopt;
    const std::optional<SignUpAttempt> signUp = state ? state->signUp : std::nullopt;
    flowLog(flowLogPrefix + QStringLiteral("client state — signUp: ")
            + (signUp ? QStringLiteral("exists") : QStringLiteral("nil")) + QStringLiteral(", signIn: ")
            + (signIn ? QStringLiteral("exists") : QStringLiteral("nil")));

    if (m_isNewUser) {
        if (signUp) {
            m_identityClient->attemptVerification(signUp->id, m_code, this, [this, done](const IdentityResult<SignUpAttempt> &result) {
                // The flag is read when the reply arrives, and verificationFailed uses it only for
                // its log line.
                if (const auto *error = std::get_if<IdentityError>(&result))
                    verificationFailed(*error, m_isNewUser, done);
                else
                    afterSignUpVerification(std::get<SignUpAttempt>(result), done);
            });
            return;
        }
        flowLog(QStringLiteral("❌ [AuthFlowManager] signUp is nil for new user — trying signIn fallback"));
        // For a new user whose sign-up is gone, the same code is tried on a sign-in if the client
        // holds one. With neither attempt there is nothing to check the code against.
        if (!signIn) {
            failVerification(noSignUpMessage, done);
            return;
        }
        m_identityClient->attemptFirstFactor(signIn->id, m_code, this, [this, done](const IdentityResult<SignInAttempt> &result) {
            if (const auto *error = std::get_if<IdentityError>(&result)) {
                verificationFailed(*error, m_isNewUser, done);
            } else if (std::get<SignInAttempt>(result).status == SignInStatus::complete) {
                flowLog(QStringLiteral("✅ [AuthFlowManager] Sign-in fallback succeeded for new user"));
                answerLater(done, true);
            } else {
                // The request itself succeeded but the sign-in is not complete. The person was
                // signing up, so the message speaks of the missing sign-up.
                failVerification(noSignUpMessage, done);
            }
        });
        return;
    }

    // There is no fallback in this direction: an existing user's code is not tried on a sign-up,
    // even if the client holds one.
    if (!signIn) {
        flowLog(QStringLiteral("❌ [AuthFlowManager] signIn is nil!"));
        failVerification(QStringLiteral("No sign-in in progress. Please start again."), done);
        return;
    }
    m_identityClient->attemptFirstFactor(signIn->id, m_code, this, [this, done](const IdentityResult<SignInAttempt> &result) {
        if (const auto *error = std::get_if<IdentityError>(&result)) {
            verificationFailed(*error, m_isNewUser, done);
            return;
        }
        const SignInStatus status = std::get<SignInAttempt>(result).status;
        flowLog(flowLogPrefix + QStringLiteral("Sign-in verification status: ") + signInStatusText(status));
        // A reply without an error is not enough; a status other than complete also ends the
        // attempt as failed.
        if (status == SignInStatus::complete)
            answerLater(done, true);
        else
            failVerification(incompleteVerificationMessage, done);
    });
}

// Decides what an accepted sign-up code leads to: signed in, on to the name step, a second look
// after a wait, or failure. An accepted code alone does not prove that the account is finished.
void AuthFlowManager::afterSignUpVerification(const SignUpAttempt &signUp, Completion done)
{
    flowLog(flowLogPrefix + QStringLiteral("Sign-up verification status: ") + signUpStatusText(signUp.status));
    flowLog(flowLogPrefix + QStringLiteral("missingFields: ") + quotedList(signUp.missingFields)
            + QStringLiteral(", unverifiedFields: ") + quotedList(signUp.unverifiedFields));
    flowLog(flowLogPrefix + QStringLiteral("createdSessionId: ") + optionalText(signUp.createdSessionId)
            + QStringLiteral(", createdUserId: ") + optionalText(signUp.createdUserId));

    switch (signUp.status) {
    case SignUpStatus::complete:
        answerLater(done, true);
        return;
    case SignUpStatus::missingRequirements:
        // This comes before the look at the missing fields. With the order reversed, someone who
        // already has a session but no last name would be sent to the name step instead of being
        // signed in.
        if (signUp.createdSessionId || m_identityClient->currentUser()) {
            flowLog(QStringLiteral("✅ [AuthFlowManager] Sign-up has missingRequirements but session/user exists — treating as success"));
            answerLater(done, true);
            return;
        }
        if (missesOnlyNames(signUp.missingFields)) {
            flowLog(flowLogPrefix + QStringLiteral("Name fields required — showing name collection"));
            // submitName needs the id of this sign-up, so it is stored before isCollectingName
            // announces the name step.
            setPendingSignUp(signUp);
            setIsCollectingName(true);
            setIsLoading(false);
            // False means "not signed in yet" here, not a failure. verifyCode cleared the error
            // and none is set, so isCollectingName tells the two cases apart.
            answerLater(done, false);
            return;
        }
        // Reached with an empty list or with a field other than the names, for example
        // ["phone_number"]. The list is copied because signUp belongs to the reply and does not
        // last through the wait.
        afterWait([this, done, missing = signUp.missingFields] {
            if (m_identityClient->currentUser()) {
                flowLog(QStringLiteral("✅ [AuthFlowManager] Sign-up completed after delay — user exists"));
                answerLater(done, true);
                return;
            }
            flowLog(QStringLiteral("⚠️ [AuthFlowManager] Sign-up still incomplete. Missing fields: ") + quotedList(missing));
            // After the wait an empty list gives the general "Verification incomplete" text, while
            // ["phone_number"] gives the one about additional information.
            failVerification(missing.isEmpty() ? incompleteVerificationMessage
                                               : QStringLiteral("Additional information required. Please try again."),
                             done);
        });
        return;
    // These states fail at once, without the wait that missingRequirements gets.
    case SignUpStatus::abandoned:
    case SignUpStatus::unknown:
        failVerification(incompleteVerificationMessage, done);
        return;
    }
}

// The common end for a code check that the client answered with an error: logs the raw description
// and shows the friendly text.
void AuthFlowManager::verificationFailed(const IdentityError &error, bool isNewUser, Completion done)
{
    flowLog(QStringLiteral("❌ [AuthFlowManager] Verification error (isNewUser: ") + boolText(isNewUser)
            + QStringLiteral("): ") + error.description());
    flowLog(QStringLiteral("❌ [AuthFlowManager] Error details: ") + error.description());
    failVerification(friendlyErrorMessage(error), std::move(done));
}

// Error and loading state are set before the answer is queued, so done finds both up to date when
// it receives false.
void AuthFlowManager::failVerification(const QString &message, Completion done)
{
    setError(message);
    setIsLoading(false);
    answerLater(std::move(done), false);
}

// Continues a sign-up that lacked only names, from either the e-mail or a provider path; both
// store it in m_pendingSignUp. A failed request leaves it stored, so the names can be submitted
// again for the same id.
void AuthFlowManager::submitName(Completion done)
{
    setIsLoading(true);
    setError(std::nullopt);
    if (!m_pendingSignUp) {
        failVerification(noSignUpMessage, std::move(done));
        return;
    }
    flowLog(flowLogPrefix + QStringLiteral("Submitting name: ") + m_firstName + QLatin1Char(' ') + m_lastName);
    // The trimmed names go only into the request; m_firstName and m_lastName keep what was
    // entered.
    m_identityClient->updateSignUp(
        m_pendingSignUp->id, core::trimSpaces(m_firstName), core::trimSpaces(m_lastName), this,
        [this, done](const IdentityResult<SignUpAttempt> &result) {
            if (const auto *error = std::get_if<IdentityError>(&result)) {
                flowLog(QStringLiteral("❌ [AuthFlowManager] Name submission error: ") + error->description());
                failVerification(friendlyErrorMessage(*error), done);
                return;
            }
            const SignUpAttempt &signUp = std::get<SignUpAttempt>(result);
            flowLog(flowLogPrefix + QStringLiteral("After name update — status: ") + signUpStatusText(signUp.status)
                    + QStringLiteral(", createdSessionId: ") + optionalText(signUp.createdSessionId));
            // A session id is enough even if the status still says missingRequirements. The
            // pending sign-up is then used up and dropped, so a further submitName would report
            // that no sign-up is in progress.
            if (signUp.status == SignUpStatus::complete || signUp.createdSessionId) {
                setPendingSignUp(std::nullopt);
                setIsLoading(false);
                answerLater(done, true);
                return;
            }
            // Neither complete nor a session: the user may still appear shortly, so the decision
            // waits for one more look.
            afterWait([this, done] {
                if (m_identityClient->currentUser()) {
                    flowLog(QStringLiteral("✅ [AuthFlowManager] Sign-up completed after name submission — user exists"));
                    setPendingSignUp(std::nullopt);
                    setIsLoading(false);
                    answerLater(done, true);
                    return;
                }
                failVerification(QStringLiteral("Could not complete sign-up. Please try again."), done);
            });
        });
}

// Clears the inputs and step flags of an attempt. m_email, m_isNewUser and m_isLoading keep their
// values; the next successful sendCode sets m_isNewUser anew.
void AuthFlowManager::reset()
{
    setCode(QString());
    setFirstName(QString());
    setLastName(QString());
    setError(std::nullopt);
    setIsVerifying(false);
    setIsCollectingName(false);
    setIsOAuthInProgress(false);
    setOAuthProvider(std::nullopt);
    setPendingSignUp(std::nullopt);
}

// Google and Apple ----------------------------------------------------------------------------------

void AuthFlowManager::signInWithGoogle(Completion done)
{
    // Provider sign-ins report progress through isOAuthInProgress and leave isLoading alone. Both
    // handlers clear the flag on each of their paths, while the provider stays set until reset().
    setIsOAuthInProgress(true);
    setOAuthProvider(SocialProvider::google);
    setError(std::nullopt);
    flowLog(flowLogPrefix + QStringLiteral("Starting Google OAuth..."));
    m_identityClient->signInWithOAuth(QStringLiteral("google"), this, [this, done](const IdentityResult<TransferResult> &result) {
        // The provider name given to the handlers appears only in log lines; it does not steer
        // what they do.
        if (const auto *error = std::get_if<IdentityError>(&result))
            handleOAuthError(*error, QStringLiteral("Google"), done);
        else
            handleOAuthResult(std::get<TransferResult>(result), QStringLiteral("Google"), done);
    });
}

void AuthFlowManager::signInWithApple(Completion done)
{
    // Works in two steps: the client first obtains an Apple credential, then its identity token is
    // exchanged for a sign-in or sign-up. An error in either step goes to handleOAuthError.
    setIsOAuthInProgress(true);
    setOAuthProvider(SocialProvider::apple);
    setError(std::nullopt);
    flowLog(flowLogPrefix + QStringLiteral("Starting Apple Sign-In..."));
    m_identityClient->requestAppleIdCredential(this, [this, done](const IdentityResult<AppleIdCredential> &result) {
        if (const auto *error = std::get_if<IdentityError>(&result)) {
            handleOAuthError(*error, QStringLiteral("Apple"), done);
            return;
        }
        const AppleIdCredential &credential = std::get<AppleIdCredential>(result);
        std::optional<QString> token;
        if (credential.identityToken) {
            // Stateless makes a sequence cut off at the end an error instead of holding it back
            // for a next call. A token ending in a lone byte 0xC3 is therefore refused.
            QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
            // decode() returns a lazy result, and the conversion to QString does the work.
            // hasError() must come after it; with auto in place of QString the check would run
            // before any byte was decoded.
            QString text = decoder.decode(*credential.identityToken);
            if (!decoder.hasError())
                token = std::move(text);
        }
        // Covers both a credential without a token and one whose bytes are not valid UTF-8. No
        // second request is sent in either case.
        if (!token) {
            setError(QStringLiteral("Could not retrieve Apple ID token."));
            setIsOAuthInProgress(false);
            answerLater(done, false);
            return;
        }
        m_identityClient->authenticateWithIdToken(
            QStringLiteral("apple"), *token, credential.givenName, credential.familyName, this,
            [this, done](const IdentityResult<TransferResult> &signedIn) {
                if (const auto *error = std::get_if<IdentityError>(&signedIn))
                    handleOAuthError(*error, QStringLiteral("Apple"), done);
                else
                    handleOAuthResult(std::get<TransferResult>(signedIn), QStringLiteral("Apple"), done);
            });
    });
}

// A provider login can end as a sign-in or as a sign-up, so the result holds either. The branches
// settle the clear cases, and whatever is left with signedIn false gets a second look after a
// wait.
void AuthFlowManager::handleOAuthResult(const TransferResult &result, const QString &providerName, Completion done)
{
    bool signedIn = false;
    if (const auto *signIn = std::get_if<SignInAttempt>(&result)) {
        flowLog(QStringLiteral("✅ [AuthFlowManager] ") + providerName + QStringLiteral(" sign-in — status: ")
                + signInStatusText(signIn->status));
        signedIn = signIn->status == SignInStatus::complete;
    } else {
        const SignUpAttempt &signUp = std::get<SignUpAttempt>(result);
        flowLog(QStringLiteral("✅ [AuthFlowManager] ") + providerName + QStringLiteral(" sign-up — status: ")
                + signUpStatusText(signUp.status));
        if (signUp.status == SignUpStatus::complete) {
            signedIn = true;
        } else if (signUp.status == SignUpStatus::missingRequirements) {
            // Applies the same order as afterSignUpVerification: an existing session or user wins
            // over missing names.
            if (signUp.createdSessionId || m_identityClient->currentUser()) {
                signedIn = true;
            } else if (missesOnlyNames(signUp.missingFields)) {
                flowLog(flowLogPrefix + providerName + QStringLiteral(" sign-up needs name collection"));
                setPendingSignUp(signUp);
                setIsCollectingName(true);
                // The provider's part ends here although the sign-up goes on; submitName reports
                // its own progress through isLoading.
                setIsOAuthInProgress(false);
                answerLater(done, false);
                return;
            }
        }
    }
    if (signedIn) {
        setIsOAuthInProgress(false);
        answerLater(done, true);
        return;
    }
    // Takes in an incomplete sign-in, an abandoned or unknown sign-up, and one that lacks more
    // than names. Unlike after an e-mail code, these do not fail at once: a user present after the
    // wait still counts as signed in.
    afterWait([this, done] {
        const bool present = m_identityClient->currentUser().has_value();
        if (!present)
            setError(QStringLiteral("Sign-in incomplete. Please try again."));
        setIsOAuthInProgress(false);
        answerLater(done, present);
    });
}

// Cancelling is the person's own choice, so it sets no error text. The start of the flow cleared
// m_error, so done receives false with no error to show.
void AuthFlowManager::handleOAuthError(const IdentityError &error, const QString &providerName, Completion done)
{
    if (error.code == browserSignInCancelledCode) {
        flowLog(flowLogPrefix + providerName + QStringLiteral(" OAuth cancelled by user"));
    } else if (error.code == appleSignInCancelledCode) {
        flowLog(flowLogPrefix + QStringLiteral("Apple Sign-In cancelled by user"));
    } else {
        flowLog(QStringLiteral("❌ [AuthFlowManager] ") + providerName + QStringLiteral(" OAuth error: ")
                + error.description());
        setError(friendlyErrorMessage(error));
    }
    setIsOAuthInProgress(false);
    answerLater(std::move(done), false);
}

} // namespace tolvu::account
