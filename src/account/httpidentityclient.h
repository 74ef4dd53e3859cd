// The identity client over the identity service's HTTP protocol.
#pragma once

#include "browsersignin.h"
#include "credentialstore.h"
#include "identityclient.h"

#include <QDateTime>
#include <QJsonObject>
#include <QPointer>
#include <QUrl>
#include <optional>

class QNetworkAccessManager;

namespace tolvu::account {

class HttpIdentityClient final : public IdentityClient
{
    Q_OBJECT
public:
    // Replies larger than this are refused.
    static constexpr qint64 maxReplyBytes = 1024 * 1024;

    // `baseUrl` is the identity host's base URL, none when no host is configured (every operation then
    // fails with "not_configured"). The store and the network manager must outlive the client.
    HttpIdentityClient(std::optional<QUrl> baseUrl, CredentialStore *credentials, QNetworkAccessManager *network,
                       QObject *parent = nullptr);

    void configure(const QString &publishableKey) override;
    void load(QObject *context, IdentityCallback<Done> done) override;
    bool isLoaded() const override { return m_loaded; }

    std::optional<IdentityUser> currentUser() const override { return m_user; }
    std::optional<IdentitySession> currentSession() const override { return m_session; }
    std::optional<IdentityClientState> clientState() const override;

    void createSignIn(const QString &identifier, QObject *context, IdentityCallback<SignInAttempt> done) override;
    void prepareFirstFactor(const QString &signInId, QObject *context, IdentityCallback<SignInAttempt> done) override;
    void attemptFirstFactor(const QString &signInId, const QString &code, QObject *context,
                            IdentityCallback<SignInAttempt> done) override;
    void createSignUp(const QString &emailAddress, QObject *context, IdentityCallback<SignUpAttempt> done) override;
    void prepareVerification(const QString &signUpId, QObject *context, IdentityCallback<SignUpAttempt> done) override;
    void attemptVerification(const QString &signUpId, const QString &code, QObject *context,
                             IdentityCallback<SignUpAttempt> done) override;
    void updateSignUp(const QString &signUpId, const QString &firstName, const QString &lastName, QObject *context,
                      IdentityCallback<SignUpAttempt> done) override;
    void authenticateWithIdToken(const QString &provider, const QString &token, const std::optional<QString> &firstName,
                                 const std::optional<QString> &lastName, QObject *context,
                                 IdentityCallback<TransferResult> done) override;
    void signOut(QObject *context, IdentityCallback<Done> done) override;
    void deleteUser(QObject *context, IdentityCallback<Done> done) override;
    void requestSessionToken(QObject *context, IdentityCallback<std::optional<QString>> done,
                             int expiryBufferSeconds = 10, bool allowCached = true) override;

    // Browser sign-in through the loopback round trip.
    void signInWithOAuth(const QString &provider, QObject *context, IdentityCallback<TransferResult> done) override;
    void requestAppleIdCredential(QObject *context, IdentityCallback<AppleIdCredential> done) override;
    void cancelBrowserSignIn() override;
    // Opens the authorize page; the system browser unless set.
    void setBrowserOpener(BrowserSignIn::Opener opener) { m_browserOpener = std::move(opener); }

    // The reply's JSON object, or the error it stands for (service errors, and replies that are not a
    // JSON object, are truncated or too large).
    using JsonResult = IdentityResult<QJsonObject>;
    using JsonCallback = std::function<void(const JsonResult &)>;

    // Applies a client-state reply; an error when a field is missing or of the wrong type.
    std::optional<IdentityError> applyClientState(const QJsonObject &json);

private:
    // Sends one request under "/identity/v1"; `clientCall` adds the device credential.
    void send(const QByteArray &method, const QString &path, const std::optional<QJsonObject> &body, bool clientCall,
              JsonCallback done);
    // Runs `then` once the device has a credential, making a client when it has none.
    void withClient(std::function<void(const std::optional<IdentityError> &)> then);
    void makeClient(std::function<void(const std::optional<IdentityError> &)> then);
    // Reads the client state (pending attempts, session, user) from the service.
    void refreshClient(std::function<void(const std::optional<IdentityError> &)> then);
    void setSessionAndUser(std::optional<IdentitySession> session, std::optional<IdentityUser> user);
    // Forgets the session, the tokens and the device credential.
    void forgetLocally(std::function<void()> then);
    // Keeps the current session and user beside the credential (or clears the kept ones).
    void keepSignIn();

    template <typename T>
    void signInCall(const QByteArray &method, const QString &path, std::optional<QJsonObject> body, QObject *context,
                    IdentityCallback<T> done);

    // Runs the provider's browser round trip; Cancel and the time-out answer cancelledCode.
    void runBrowserSignIn(const QString &provider, const QString &cancelledCode,
                          std::function<void(const IdentityResult<BrowserCallback> &)> then);
    // Exchanges the callback's code at the service.
    QJsonObject exchangeBody(const QString &provider, const BrowserCallback &callback) const;

    BrowserSignIn::Opener m_browserOpener;
    QList<QPointer<BrowserSignIn>> m_browserFlows;
    std::optional<QUrl> m_baseUrl;
    CredentialStore *m_credentials;
    QNetworkAccessManager *m_network;
    QString m_publishableKey;
    bool m_loaded = false;
    std::optional<QString> m_credential;
    std::optional<SignInAttempt> m_signIn;
    std::optional<SignUpAttempt> m_signUp;
    std::optional<IdentitySession> m_session;
    std::optional<IdentityUser> m_user;
    std::optional<QString> m_token;
    // False while the session is the kept one of an earlier run that the service has not yet confirmed.
    bool m_sessionConfirmed = true;
    std::optional<QString> m_keptSignIn;
    QDateTime m_tokenExpiry;
};

} // namespace tolvu::account
