// The state and logic of the sign-in form: e-mail code sign-in with sign-up as fallback, the name step,
// and Google and Apple through the browser.
#pragma once

#include "identityclient.h"
#include "socialprovider.h"

#include <core/scheduler.h>

#include <QObject>
#include <QString>
#include <functional>
#include <optional>

namespace tolvu::account {

class AuthFlowManager final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AuthFlowManager)

public:
    // Operations answer later on the main thread and never while the manager is gone; true means signed in.
    using Completion = std::function<void(bool signedIn)>;
    using Finished = std::function<void()>;

    // Without a scheduler the process-wide one times the waits.
    explicit AuthFlowManager(IdentityClient *identityClient, core::Scheduler *scheduler = nullptr,
                             QObject *parent = nullptr);
    ~AuthFlowManager() override;

    const QString &email() const { return m_email; }
    const QString &code() const { return m_code; }
    const QString &firstName() const { return m_firstName; }
    const QString &lastName() const { return m_lastName; }
    bool isLoading() const { return m_isLoading; }
    const std::optional<QString> &error() const { return m_error; }
    bool isVerifying() const { return m_isVerifying; }
    bool isNewUser() const { return m_isNewUser; }
    bool isCollectingName() const { return m_isCollectingName; }
    bool isOAuthInProgress() const { return m_isOAuthInProgress; }
    const std::optional<SocialProvider> &oauthProvider() const { return m_oauthProvider; }
    const std::optional<SignUpAttempt> &pendingSignUp() const { return m_pendingSignUp; }

    // The form's text fields.
    void setEmail(const QString &email);
    void setCode(const QString &code);
    void setFirstName(const QString &firstName);
    void setLastName(const QString &lastName);

    // Has a code mailed to `email`: sign-in first, sign-up when that fails.
    void sendCode(Finished done = {});
    // Leaves the code step and decides afresh between sign-in and sign-up.
    void resendCode(Finished done = {});
    void verifyCode(Completion done = {});
    void submitName(Completion done = {});
    // Back to the e-mail step; keeps `email`, `isNewUser` and `isLoading` and stops nothing that runs.
    void reset();

    void signInWithGoogle(Completion done = {});
    void signInWithApple(Completion done = {});
    // The common ends of both social sign-ins.
    void handleOAuthResult(const TransferResult &result, const QString &providerName, Completion done);
    void handleOAuthError(const IdentityError &error, const QString &providerName, Completion done);

    // The message the form shows for a failure of the identity service.
    static QString friendlyErrorMessage(const IdentityError &error);

signals:
    void emailChanged();
    void codeChanged();
    void firstNameChanged();
    void lastNameChanged();
    void isLoadingChanged();
    void errorChanged();
    void isVerifyingChanged();
    void isNewUserChanged();
    void isCollectingNameChanged();
    void isOAuthInProgressChanged();
    void oauthProviderChanged();
    void pendingSignUpChanged();

private:
    void signUpForCode(const IdentityError &signInError, Finished done);
    void afterSignUpVerification(const SignUpAttempt &signUp, Completion done);
    void verificationFailed(const IdentityError &error, bool isNewUser, Completion done);
    void failVerification(const QString &message, Completion done);
    // Runs fn after the half-second wait that gives a completed sign-up time to become current.
    void afterWait(std::function<void()> fn);
    // Calls done on a later turn (never inside the operation's own call).
    void answerLater(Completion done, bool signedIn);

    void setIsLoading(bool value);
    void setError(const std::optional<QString> &value);
    void setIsVerifying(bool value);
    void setIsNewUser(bool value);
    void setIsCollectingName(bool value);
    void setIsOAuthInProgress(bool value);
    void setOAuthProvider(const std::optional<SocialProvider> &value);
    void setPendingSignUp(const std::optional<SignUpAttempt> &value);

    IdentityClient *m_identityClient;
    core::Scheduler *m_scheduler;
    QString m_email;
    QString m_code;
    QString m_firstName;
    QString m_lastName;
    bool m_isLoading = false;
    std::optional<QString> m_error;
    bool m_isVerifying = false;
    bool m_isNewUser = false;
    bool m_isCollectingName = false;
    bool m_isOAuthInProgress = false;
    std::optional<SocialProvider> m_oauthProvider;
    std::optional<SignUpAttempt> m_pendingSignUp;
};

} // namespace tolvu::account
