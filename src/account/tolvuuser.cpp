/*
 * Converts the account record to and from JSON, and builds and compares sign-in states. One table
 * serves both directions of the tier text. Reading returns no user at all when one field is bad,
 * rather than a partly filled one. The state's factory functions tie each payload to its kind, and
 * the comparison relies on that.
 */
#include "tolvuuser.h"

#include <core/clock.h>

#include <array>
#include <utility>

using namespace Qt::StringLiterals;

namespace tolvu::account {

namespace {

const std::array<std::pair<SubscriptionTier, QLatin1StringView>, 4> tierTexts{{
    {SubscriptionTier::free, "free"_L1},
    {SubscriptionTier::pro, "pro"_L1},
    {SubscriptionTier::team, "team"_L1},
    {SubscriptionTier::enterprise, "enterprise"_L1},
}};

} // namespace

QString subscriptionTierText(SubscriptionTier tier)
{
    for (const auto &[value, text] : tierTexts) {
        if (value == tier)
            return QString(text);
    }
    // A value outside the table is written as the lowest tier, whereas reading an unknown text
    // gives none.
    return u"free"_s;
}

std::optional<SubscriptionTier> subscriptionTierFromText(const QString &text)
{
    for (const auto &[value, name] : tierTexts) {
        if (text == name)
            return value;
    }
    return std::nullopt;
}

QJsonObject TolvuUser::toJson() const
{
    QJsonObject json{{u"id"_s, id},
                     {u"email"_s, email},
                     {u"createdAt"_s, double(createdAt.toMSecsSinceEpoch())},
                     {u"subscription"_s, subscriptionTierText(subscription)}};
    if (displayName)
        json.insert(u"displayName"_s, *displayName);
    if (photoURL)
        json.insert(u"photoURL"_s, photoURL->toString());
    return json;
}

std::optional<TolvuUser> TolvuUser::fromJson(const QJsonObject &json)
{
    const QJsonValue id = json.value(u"id"_s);
    const QJsonValue email = json.value(u"email"_s);
    const QJsonValue createdAt = json.value(u"createdAt"_s);
    const QJsonValue tier = json.value(u"subscription"_s);
    if (!id.isString() || !email.isString() || !createdAt.isDouble() || !tier.isString())
        return std::nullopt;
    const std::optional<SubscriptionTier> subscription = subscriptionTierFromText(tier.toString());
    if (!subscription)
        return std::nullopt;
    TolvuUser user;
    user.id = id.toString();
    user.email = email.toString();
    // The number is bounded before the cast, since converting a double beyond the range of qint64
    // is undefined.
    user.createdAt = QDateTime::fromMSecsSinceEpoch(qint64(core::boundedMilliseconds(createdAt.toDouble())), Qt::UTC);
    user.subscription = *subscription;
    // A string is taken and an absent or null name means none; any other type rejects the whole
    // user. The photo below follows the same rule.
    if (const QJsonValue name = json.value(u"displayName"_s); name.isString())
        user.displayName = name.toString();
    else if (!name.isUndefined() && !name.isNull())
        return std::nullopt;
    if (const QJsonValue photo = json.value(u"photoURL"_s); photo.isString()) {
        // Strict mode refuses malformed addresses instead of repairing them. An empty string is
        // not a valid QUrl either, so it rejects the user, while null does not.
        const QUrl url(photo.toString(), QUrl::StrictMode);
        if (!url.isValid())
            return std::nullopt;
        user.photoURL = url;
    } else if (!photo.isUndefined() && !photo.isNull()) {
        return std::nullopt;
    }
    return user;
}

AuthState AuthState::authenticated(TolvuUser user)
{
    AuthState state(Kind::authenticated);
    state.m_user = std::move(user);
    return state;
}

AuthState AuthState::error(QString message)
{
    AuthState state(Kind::error);
    state.m_error = std::move(message);
    return state;
}

bool AuthState::operator==(const AuthState &other) const
{
    if (m_kind != other.m_kind)
        return false;
    switch (m_kind) {
    case Kind::authenticated:
        // Only authenticated() makes this kind, and it fills m_user, so the dereference has a
        // value. A user whose name or tier changed still compares equal, so this comparison cannot
        // reveal a profile change.
        return m_user->id == other.m_user->id;
    case Kind::error:
        return m_error == other.m_error;
    case Kind::loading:
    case Kind::unauthenticated:
        return true;
    }
    return false;
}

} // namespace tolvu::account
