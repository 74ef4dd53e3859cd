/*
 * Publishes the identity client's user and a sign-in state, and turns the client's results into
 * callbacks. A change to both writes the user first and the state second, so a listener to the
 * state change finds the matching user. The caller's context is kept in a QPointer and checked
 * just before its callback, after the state has been updated; a caller that has gone therefore
 * loses its answer but doesn't hold up the state. configure() comes first, since its load is what
 * moves the state from loading to the kept session or an error.
 */
#include "authmanager.h"

#include <core/log.h>

#include <QMetaObject>

using namespace Qt::StringLiterals;

namespace tolvu::account {

namespace {

// Runs fn on a later turn of the event loop while context lives.
void answerLater(QObject *context, std::function<void()> fn)
{
    QMetaObject::invokeMethod(context, std::move(fn), Qt::QueuedConnection);
}

QString tokenFailure(const QString &description)
{
    return u"Failed to get auth token: "_s + description;
}

} // namespace

AuthManager::AuthManager(IdentityClient *identityClient, QObject *parent)
    : QObject(parent), m_identityClient(identityClient), m_signals(new model::AuthManagerSignals(this))
{
    // Passes the changes on to the signal object of the model interface, so code that knows only
    // that interface can follow them through authSignals().
    connect(this, &AuthManager::currentUserChanged, m_signals, &model::AuthManagerSignals::currentUserChanged);
    connect(this, &AuthManager::authStateChanged, m_signals, &model::AuthManagerSignals::authStateChanged);
    setAuthState(AuthState::loading());
}

void AuthManager::configure(const QString &publishableKey, QObject *context, std::function<void()> done)
{
    QPointer<QObject> caller(context);
    // Copied into the load callback; done may be empty, and the context may be gone by the time
    // loading ends.
    auto finish = [caller, done = std::move(done)] {
        if (caller && done)
            done();
    };
    m_identityClient->configure(publishableKey);
    m_identityClient->load(this, [this, finish](const IdentityResult<Done> &result) {
        if (const auto *error = std::get_if<IdentityError>(&result)) {
            core::Log::write(u"❌ Failed to load identity client: "_s + error->description());
            // A failed load leaves the current user and the ready flag as they were; only the
            // state tells of it.
            setAuthState(AuthState::error(u"Failed to initialize authentication"_s));
        } else {
            // Announced once: a later successful configure() finds the flag set and goes straight
            // to reading the session. The signal goes out before that reading, so its listeners
            // still see the former user and state.
            if (!m_identityClientReady) {
                m_identityClientReady = true;
                emit identityClientReadyChanged();
            }
            updateFromSession();
            core::Log::write(u"✅ Identity client loaded"_s);
        }
        finish();
    });
}

TolvuUser AuthManager::mapUser(const IdentityUser &user)
{
    TolvuUser mapped;
    mapped.id = user.id;
    mapped.email = user.primaryEmailAddress.value_or(QString());
    // The first name goes before the username; with neither, the display name stays unset.
    if (user.firstName)
        mapped.displayName = *user.firstName;
    else if (user.username)
        mapped.displayName = *user.username;
    if (!user.imageUrl.isEmpty()) {
        // Strict parsing rejects a malformed address instead of repairing it, so one with a stray
        // space leaves the photo unset.
        const QUrl url(user.imageUrl, QUrl::StrictMode);
        if (url.isValid())
            mapped.photoURL = url;
    }
    mapped.createdAt = user.createdAt;
    // Nothing in the identity user feeds the tier; everyone mapped here starts as free.
    mapped.subscription = SubscriptionTier::free;
    return mapped;
}

void AuthManager::updateFromSession()
{
    const std::optional<IdentityUser> user = m_identityClient->currentUser();
    if (!user) {
        setCurrentUser(std::nullopt);
        setAuthState(AuthState::unauthenticated());
        return;
    }
    TolvuUser mapped = mapUser(*user);
    // The user gets a copy and the state takes the original by move, so these two lines can't be
    // swapped as they stand.
    setCurrentUser(mapped);
    setAuthState(AuthState::authenticated(std::move(mapped)));
}

void AuthManager::signOut(QObject *context, AuthCallback done)
{
    // The state shows loading until the client answers. On failure it becomes an error while the
    // current user stays set; on success both are cleared before the callback runs.
    setAuthState(AuthState::loading());
    QPointer<QObject> caller(context);
    m_identityClient->signOut(this, [this, caller, done = std::move(done)](const IdentityResult<Done> &result) {
        std::optional<AuthError> failure;
        if (const auto *error = std::get_if<IdentityError>(&result)) {
            setAuthState(AuthState::error(error->description()));
            failure = AuthError::serverError(error->description());
        } else {
            setCurrentUser(std::nullopt);
            setAuthState(AuthState::unauthenticated());
        }
        if (caller && done)
            done(failure);
    });
}

// Deletes the user at the identity service and then signs out, so the user and state are cleared
// by signOut() and not here. A failed deletion stops before the sign-out and leaves both
// untouched.
void AuthManager::deleteAccount(QObject *context, AuthCallback done)
{
    QPointer<QObject> caller(context);
    auto finish = [caller, done = std::move(done)](const std::optional<AuthError> &failure) {
        if (caller && done)
            done(failure);
    };
    if (!m_identityClient->currentUser()) {
        // Queued, so the callback can't run inside the caller's own call, just as with an answer
        // from the service.
        answerLater(this, [finish] { finish(AuthError::notAuthenticated()); });
        return;
    }
    auto thenSignOut = [this, finish] {
        // The manager itself is the context here because finish already checks the real caller. A
        // failure at this point is reported although the account has been deleted.
        signOut(this, [finish](const std::optional<AuthError> &failure) {
            finish(failure ? std::optional(AuthError::serverError(failure->description())) : std::nullopt);
        });
    };
    if (!m_identityClient->currentUser()) {
        answerLater(this, thenSignOut);
        return;
    }
    m_identityClient->deleteUser(this, [finish, thenSignOut](const IdentityResult<Done> &result) {
        if (const auto *error = std::get_if<IdentityError>(&result)) {
            finish(AuthError::serverError(error->description()));
            return;
        }
        thenSignOut();
    });
}

// Answers with a non-empty token or an error. Without a session it answers notAuthenticated and
// sends no request; failures after that come back as server errors whose text starts with the
// tokenFailure() prefix.
void AuthManager::getToken(QObject *context, TokenCallback done)
{
    QPointer<QObject> caller(context);
    auto finish = [caller, done = std::move(done)](const TokenResult &result) {
        if (caller && done)
            done(result);
    };
    if (!m_identityClient->currentSession()) {
        answerLater(this, [finish] { finish(AuthError::notAuthenticated()); });
        return;
    }
    m_identityClient->requestSessionToken(
        this,
        [this, finish](const IdentityResult<std::optional<QString>> &result) {
            // The service may have ended a session kept from an earlier run when it was asked for the token.
            if (m_authState.kind() == AuthState::Kind::authenticated && !m_identityClient->currentUser())
                updateFromSession();
            if (const auto *error = std::get_if<IdentityError>(&result)) {
                finish(AuthError::serverError(tokenFailure(error->description())));
                return;
            }
            const std::optional<QString> &token = std::get<std::optional<QString>>(result);
            // An empty token counts as none.
            if (!token || token->isEmpty()) {
                // A session was there when the request went out, so a missing token is a server
                // error that carries the notAuthenticated text as its reason.
                finish(AuthError::serverError(tokenFailure(AuthError::notAuthenticated().description())));
                return;
            }
            finish(*token);
        },
        10, true);
}

std::optional<QString> AuthManager::currentUserId() const
{
    if (!m_currentUser)
        return std::nullopt;
    return m_currentUser->id;
}

std::optional<QString> AuthManager::currentUserDisplayName() const
{
    // None means either that nobody is signed in or that the user has neither a first name nor a
    // username.
    return m_currentUser ? m_currentUser->displayName : std::nullopt;
}

std::optional<QString> AuthManager::currentUserEmail() const
{
    if (!m_currentUser)
        return std::nullopt;
    // mapUser() stores an empty string for a user without a primary address, so none here means
    // nobody is signed in.
    return m_currentUser->email;
}

void AuthManager::setCurrentUser(std::optional<TolvuUser> user)
{
    m_currentUser = std::move(user);
    emit currentUserChanged();
}

void AuthManager::setAuthState(AuthState state)
{
    // Compared before the move overwrites the old state, and emitted after it, so listeners read
    // the new one.
    const bool changed = !(state == m_authState);
    m_authState = std::move(state);
    if (changed)
        emit authStateChanged();
}

} // namespace tolvu::account
