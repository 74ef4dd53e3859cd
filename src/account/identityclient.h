// The client of the identity service: the device's session, its current user, sign-in and sign-up
// attempts by e-mail code, ID-token sign-in, sign-out, account deletion and session tokens.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <variant>

namespace tolvu::account {

// A failure of the identity service or of reaching it. `description()` is one line of labelled
// fields: "code: …, message: …, long message: …".
struct IdentityError
{
    QString code;
    QString message;
    QString longMessage;
    // The HTTP status of the reply; 0 when no reply came.
    int httpStatus = 0;

    QString description() const;
    bool operator==(const IdentityError &) const = default;
};

// The current user as the identity service keeps it.
struct IdentityUser
{
    QString id;
    // The primary e-mail address's text; none when the user has no primary address.
    std::optional<QString> primaryEmailAddress;
    std::optional<QString> firstName;
    std::optional<QString> lastName;
    std::optional<QString> username;
    // Possibly empty.
    QString imageUrl;
    QDateTime createdAt;

    bool operator==(const IdentityUser &) const = default;
};

struct IdentitySession
{
    QString id;
    QString userId;
    QString status;

    bool operator==(const IdentitySession &) const = default;
};

enum class SignInStatus {
    complete,
    needsIdentifier,
    needsFirstFactor,
    needsSecondFactor,
    needsNewPassword,
    needsClientTrust,
    unknown,
};

enum class SignUpStatus { abandoned, missingRequirements, complete, unknown };

// The service's status texts ("needs_first_factor", "missing_requirements", …); an unknown text reads as unknown.
QString signInStatusText(SignInStatus status);
QString signUpStatusText(SignUpStatus status);
SignInStatus signInStatusFromText(const QString &text);
SignUpStatus signUpStatusFromText(const QString &text);

struct SignInAttempt
{
    QString id;
    SignInStatus status = SignInStatus::unknown;
    QString identifier;

    bool operator==(const SignInAttempt &) const = default;
};

struct SignUpAttempt
{
    QString id;
    SignUpStatus status = SignUpStatus::unknown;
    QString emailAddress;
    // Field names such as "first_name", "last_name", "email_address".
    QStringList missingFields;
    QStringList unverifiedFields;
    std::optional<QString> createdSessionId;
    std::optional<QString> createdUserId;

    bool operator==(const SignUpAttempt &) const = default;
};

// The pending attempts made last on this device; either may be absent.
struct IdentityClientState
{
    std::optional<SignInAttempt> signIn;
    std::optional<SignUpAttempt> signUp;
};

// The result of a social sign-in: the sign-in of an existing account or the sign-up of a new one.
using TransferResult = std::variant<SignInAttempt, SignUpAttempt>;

// Success carries nothing.
struct Done
{
    bool operator==(const Done &) const = default;
};

// What Apple's sign-in yields: its ID token (bytes of UTF-8 text) and the names the person gave.
struct AppleIdCredential
{
    std::optional<QByteArray> identityToken;
    std::optional<QString> givenName;
    std::optional<QString> familyName;

    bool operator==(const AppleIdCredential &) const = default;
};

// The codes of a browser sign-in ended in the application (Cancel or the time-out): the browser
// session's for Google, Apple's sign-in's for Apple.
inline const QString browserSignInCancelledCode = QStringLiteral("web_authentication_cancelled");
inline const QString appleSignInCancelledCode = QStringLiteral("authorization_cancelled");

template <typename T>
using IdentityResult = std::variant<T, IdentityError>;

template <typename T>
using IdentityCallback = std::function<void(const IdentityResult<T> &)>;

// Every asynchronous operation answers later on the main thread, never inside the call, and not
// at all once the context object is destroyed.
class IdentityClient : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    ~IdentityClient() override = default;

    // Sets the publishable key every request carries; cannot fail.
    virtual void configure(const QString &publishableKey) = 0;
    // Loads the device's client: afterwards the current user and session reflect a kept sign-in.
    virtual void load(QObject *context, IdentityCallback<Done> done) = 0;
    virtual bool isLoaded() const = 0;

    virtual std::optional<IdentityUser> currentUser() const = 0;
    virtual std::optional<IdentitySession> currentSession() const = 0;
    // None before the client is loaded.
    virtual std::optional<IdentityClientState> clientState() const = 0;

    // Sign-in by e-mail code.
    virtual void createSignIn(const QString &identifier, QObject *context, IdentityCallback<SignInAttempt> done) = 0;
    virtual void prepareFirstFactor(const QString &signInId, QObject *context,
                                    IdentityCallback<SignInAttempt> done) = 0;
    // "complete" makes the session current (and the user, with currentUserChanged).
    virtual void attemptFirstFactor(const QString &signInId, const QString &code, QObject *context,
                                    IdentityCallback<SignInAttempt> done) = 0;

    // Sign-up with e-mail code verification.
    virtual void createSignUp(const QString &emailAddress, QObject *context, IdentityCallback<SignUpAttempt> done) = 0;
    virtual void prepareVerification(const QString &signUpId, QObject *context,
                                     IdentityCallback<SignUpAttempt> done) = 0;
    virtual void attemptVerification(const QString &signUpId, const QString &code, QObject *context,
                                     IdentityCallback<SignUpAttempt> done) = 0;
    virtual void updateSignUp(const QString &signUpId, const QString &firstName, const QString &lastName,
                              QObject *context, IdentityCallback<SignUpAttempt> done) = 0;

    // Sign-in with a provider's ID token ("apple"); the names are passed only when present.
    virtual void authenticateWithIdToken(const QString &provider, const QString &token,
                                         const std::optional<QString> &firstName,
                                         const std::optional<QString> &lastName, QObject *context,
                                         IdentityCallback<TransferResult> done) = 0;

    // Ends the device's session; afterwards there is no current user or session, even when the
    // service could not be told (the failure is still reported).
    virtual void signOut(QObject *context, IdentityCallback<Done> done) = 0;
    // Deletes the current user's account at the service.
    virtual void deleteUser(QObject *context, IdentityCallback<Done> done) = 0;

    // A bearer token of the current session, fresh for at least expiryBufferSeconds; a cached one
    // when allowed. None when there is no current session.
    virtual void requestSessionToken(QObject *context, IdentityCallback<std::optional<QString>> done,
                                     int expiryBufferSeconds = 10, bool allowCached = true) = 0;

    // Browser sign-in: the system browser opens the service's authorize page for the provider and the
    // answer comes back to a loopback listener. Google: the provider's code exchanged for a transfer
    // result. Apple: the Apple ID credential. Cancel and the time-out answer the provider's cancelled
    // code; a refusal at the provider is an ordinary error.
    virtual void signInWithOAuth(const QString &provider, QObject *context, IdentityCallback<TransferResult> done) = 0;
    virtual void requestAppleIdCredential(QObject *context, IdentityCallback<AppleIdCredential> done) = 0;
    // Ends a running browser sign-in as cancelled.
    virtual void cancelBrowserSignIn() {}

signals:
    // The current user appeared, went or changed.
    void currentUserChanged();
};

} // namespace tolvu::account
