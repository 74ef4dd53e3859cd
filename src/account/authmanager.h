// Who is signed in: wraps the identity client, publishes the user and the sign-in state, signs out,
// deletes the account and hands out session tokens.
#pragma once

#include "autherror.h"
#include "identityclient.h"
#include "tokensource.h"
#include "tolvuuser.h"

#include <model/authmanagerinterface.h>

#include <QObject>
#include <QPointer>
#include <functional>
#include <optional>

namespace tolvu::account {

class AuthManager final : public QObject, public model::AuthManagerInterface, public TokenSource
{
    Q_OBJECT
public:
    // None on success.
    using AuthCallback = std::function<void(const std::optional<AuthError> &)>;

    // The client must outlive the manager.
    explicit AuthManager(IdentityClient *identityClient, QObject *parent = nullptr);

    const std::optional<TolvuUser> &currentUser() const { return m_currentUser; }
    const AuthState &state() const { return m_authState; }
    bool isIdentityClientReady() const { return m_identityClientReady; }
    IdentityClient *identityClient() const { return m_identityClient; }

    // Configures and loads the identity client; `done` runs once the state reflects the kept session
    // or the failure. Never fails itself.
    void configure(const QString &publishableKey, QObject *context, std::function<void()> done = {});
    // Reads the identity client's current user into the user and the state.
    void updateFromSession();
    void signOut(QObject *context, AuthCallback done);
    void deleteAccount(QObject *context, AuthCallback done);
    void getToken(QObject *context, TokenCallback done) override;

    // model::AuthManagerInterface
    std::optional<QString> currentUserId() const override;
    std::optional<QString> currentUserDisplayName() const override;
    std::optional<QString> currentUserEmail() const override;
    model::AuthState authState() const override { return m_authState.kind(); }
    model::AuthManagerSignals *authSignals() const override { return m_signals; }

    // The identity client's user as the program sees it.
    static TolvuUser mapUser(const IdentityUser &user);

signals:
    // Every write of the current user.
    void currentUserChanged();
    // Only when the state changes by its equality.
    void authStateChanged();
    void identityClientReadyChanged();

private:
    void setCurrentUser(std::optional<TolvuUser> user);
    void setAuthState(AuthState state);

    IdentityClient *m_identityClient;
    model::AuthManagerSignals *m_signals;
    std::optional<TolvuUser> m_currentUser;
    AuthState m_authState = AuthState::loading();
    bool m_identityClientReady = false;
};

} // namespace tolvu::account
