// The signed-in person as the program sees it, the subscription tier and the sign-in state.
#pragma once

#include <model/authmanagerinterface.h>

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QUrl>
#include <optional>

namespace tolvu::account {

enum class SubscriptionTier { free, pro, team, enterprise };

QString subscriptionTierText(SubscriptionTier tier);
// None for any text but the four raw values.
std::optional<SubscriptionTier> subscriptionTierFromText(const QString &text);

struct TolvuUser
{
    QString id;
    // Empty when there is no primary address.
    QString email;
    std::optional<QString> displayName;
    std::optional<QUrl> photoURL;
    QDateTime createdAt;
    SubscriptionTier subscription = SubscriptionTier::free;

    // Keys "id", "email", "displayName", "photoURL", "createdAt" (ms since 1970), "subscription";
    // the optional ones only when present.
    QJsonObject toJson() const;
    // None when a required key is missing or of the wrong type, or the tier is unknown.
    static std::optional<TolvuUser> fromJson(const QJsonObject &json);
};

// The sign-in state with its payload. Two authenticated states are equal when their users' ids are.
class AuthState
{
public:
    using Kind = model::AuthState;

    static AuthState loading() { return AuthState(Kind::loading); }
    static AuthState unauthenticated() { return AuthState(Kind::unauthenticated); }
    static AuthState authenticated(TolvuUser user);
    static AuthState error(QString message);

    Kind kind() const { return m_kind; }
    // Only for authenticated.
    const std::optional<TolvuUser> &user() const { return m_user; }
    // Only for error.
    const QString &errorMessage() const { return m_error; }

    bool operator==(const AuthState &other) const;

private:
    explicit AuthState(Kind kind) : m_kind(kind) {}
    Kind m_kind;
    std::optional<TolvuUser> m_user;
    QString m_error;
};

} // namespace tolvu::account
