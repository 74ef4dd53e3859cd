// The signed-in user as the stores and managers read it; implemented by the account module.
#pragma once

#include <QObject>
#include <QString>
#include <optional>

namespace tolvu::model {

// The sign-in state as views read it.
enum class AuthState { loading, unauthenticated, authenticated, error };

// The manager's announcements; owned by the manager.
class AuthManagerSignals final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AuthManagerSignals)

public:
    using QObject::QObject;

signals:
    // Every write of the current user.
    void currentUserChanged();
    // Only when the state changes.
    void authStateChanged();
};

// The signed-in user as the managers read it.
class AuthManagerInterface
{
public:
    virtual ~AuthManagerInterface() = default;
    // The identity service's id of the signed-in user; none when nobody is signed in.
    virtual std::optional<QString> currentUserId() const = 0;
    // The signed-in user's display name; none when there is none or nobody is signed in.
    virtual std::optional<QString> currentUserDisplayName() const { return std::nullopt; }
    // The signed-in user's e-mail address; none when nobody is signed in.
    virtual std::optional<QString> currentUserEmail() const { return std::nullopt; }
    // Unless the manager knows better: signed in exactly while there is a user id.
    virtual AuthState authState() const
    {
        return currentUserId() ? AuthState::authenticated : AuthState::unauthenticated;
    }
    // None when the manager announces nothing.
    virtual AuthManagerSignals *authSignals() const { return nullptr; }
};

} // namespace tolvu::model
