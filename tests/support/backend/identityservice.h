// The identity endpoint of the test backend: device clients, e-mail codes with an outbox, social
// sign-in through a fake provider page, ID tokens, short-lived session tokens, sign-out and deletion.
#pragma once

#include "backendhttp.h"
#include "backendstate.h"

#include <QDateTime>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>

namespace tolvu::testsupport {

class TestBackend;

class IdentityService final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(IdentityService)

public:
    // What a sign-up turns into once its e-mail address is verified.
    struct SignUpOutcome
    {
        QString status = QStringLiteral("missing_requirements");
        QStringList missingFields = {QStringLiteral("first_name"), QStringLiteral("last_name")};
        // A user and a session are made although the status stays "missing_requirements".
        bool createSession = false;
    };

    // The person a test queues behind the fake provider page.
    struct ProviderIdentity
    {
        enum class Kind { Existing, New, SecondFactor, Denied };
        Kind kind = Kind::New;
        QString email;
        QString firstName;
        QString lastName;
        bool withNames = true;
        // Apple only: the exchange answers without an ID token.
        bool dropIdToken = false;
    };

    static constexpr qint64 tokenLifetimeMs = 60'000;
    static constexpr qint64 codeLifetimeMs = 10 * 60'000;
    static constexpr int codesPerWindow = 5;
    static constexpr int wrongCodesAllowed = 3;
    static const QByteArray keyHeader;    // the publishable key, on every call but the provider page
    static const QByteArray clientHeader; // the device client's credential

    explicit IdentityService(TestBackend *backend);
    ~IdentityService() override;

    QString publishableKey() const { return m_publishableKey; }
    void setPublishableKey(const QString &key) { m_publishableKey = key; }

    // Seeding: an account that signs in by e-mail code (and, with providers, by those).
    QString addUser(const QString &email, const QString &firstName = {}, const QString &lastName = {},
                    const QStringList &providers = {});
    // A device client with a session of the user, as after a sign-in; returns its credential.
    QString signedInClient(const QString &userId);
    // A fresh session token for the client's current session (what the client asks before each call).
    QString tokenFor(const QString &credential);

    void setSignInOutcome(const QString &email, const QString &status) { m_signInOutcomes.insert(email, status); }
    void setSignUpOutcome(const QString &email, const SignUpOutcome &outcome) { m_signUpOutcomes.insert(email, outcome); }
    void queueIdentity(const QString &provider, const ProviderIdentity &identity);

    // The last code mailed to the address (the mail itself is in the state's outbox).
    QString lastCode(const QString &email) const;

    BackendResponse handle(const BackendRequest &call);

    // Device clients, sessions and profiles as state-file records, and back (replacing what is held).
    void saveRecords(StateRecords &records) const;
    void loadRecords(const StateRecords &records);

private:
    struct Client;
    struct SignIn;
    struct SignUp;
    struct Session;
    struct Profile;
    struct Grant;
    struct IdToken;

    BackendResponse createClient(const BackendRequest &call);
    BackendResponse clientState(const Client &client) const;
    BackendResponse createSignIn(Client &client, const BackendRequest &call);
    BackendResponse prepareCode(Client &client, const QString &kind, const QString &id, const BackendRequest &call);
    BackendResponse attemptCode(Client &client, const QString &kind, const QString &id, const BackendRequest &call);
    BackendResponse createSignUp(Client &client, const BackendRequest &call);
    BackendResponse updateSignUp(Client &client, const QString &id, const BackendRequest &call);
    BackendResponse providerPage(const BackendRequest &call);
    BackendResponse exchangeCode(Client &client, const BackendRequest &call);
    BackendResponse idTokenSignIn(Client &client, const BackendRequest &call);
    BackendResponse sessionToken(Client &client, const QString &sessionId);
    BackendResponse signOut(Client &client);
    BackendResponse deleteUser(Client &client);

    BackendResponse transferResult(Client &client, const QString &provider, const ProviderIdentity &identity);
    QString startSession(Client &client, const QString &userId);
    void endSession(const QString &sessionId);
    QString mailCode(const QString &email);
    bool rateLimited(const QString &email) const;
    QJsonObject signInJson(const SignIn &signIn) const;
    QJsonObject signUpJson(const SignUp &signUp) const;
    QJsonObject userJson(const QString &userId) const;
    Profile *profile(const QString &userId);
    QString makeUser(const QString &email, const QString &firstName, const QString &lastName, bool withNames);
    QString newId(const char *prefix);
    QDateTime now() const;

    TestBackend *m_backend;
    BackendState *m_state;
    QString m_publishableKey = QStringLiteral("pk_test_tolvu_local");
    QByteArray m_secret;
    QHash<QString, Client *> m_clients; // by the credential's secretDigest
    QHash<QString, SignIn *> m_signIns;
    QHash<QString, SignUp *> m_signUps;
    QHash<QString, Session *> m_sessions;
    QHash<QString, Profile *> m_profiles; // by user id: what only the identity endpoint keeps
    QHash<QString, Grant *> m_grants; // one-time provider codes
    QHash<QString, IdToken *> m_idTokens;
    QHash<QString, QString> m_signInOutcomes;
    QHash<QString, SignUpOutcome> m_signUpOutcomes;
    QHash<QString, QList<ProviderIdentity>> m_queued;
    QHash<QString, QList<QDateTime>> m_mailTimes; // by lower-cased address
    quint64 m_counter = 0;
};

} // namespace tolvu::testsupport

namespace tolvu::testsupport {
// The identity endpoint installed on the backend.
IdentityService *identityService(TestBackend &backend);
}
