/*
 * Translates sign-in and sign-up statuses to the service's texts and back, and renders an error as
 * one line. Two constant tables pair the enumerators with their texts, and two templates search
 * them in either direction, so one row serves both conversions. A status added to an enum needs a
 * row here; without one it is written as "unknown" and its text is read as the fallback.
 */
#include "identityclient.h"

#include <array>
#include <utility>

using namespace Qt::StringLiterals;

namespace tolvu::account {

namespace {

// The array size must equal the number of rows. A spare element would be zero-initialised to
// SignInStatus::complete with an empty text, and an empty status would then read as complete.
const std::array<std::pair<SignInStatus, QLatin1StringView>, 7> signInStatusTexts{{
    {SignInStatus::complete, "complete"_L1},
    {SignInStatus::needsIdentifier, "needs_identifier"_L1},
    {SignInStatus::needsFirstFactor, "needs_first_factor"_L1},
    {SignInStatus::needsSecondFactor, "needs_second_factor"_L1},
    {SignInStatus::needsNewPassword, "needs_new_password"_L1},
    {SignInStatus::needsClientTrust, "needs_client_trust"_L1},
    {SignInStatus::unknown, "unknown"_L1},
}};

const std::array<std::pair<SignUpStatus, QLatin1StringView>, 4> signUpStatusTexts{{
    {SignUpStatus::abandoned, "abandoned"_L1},
    {SignUpStatus::missingRequirements, "missing_requirements"_L1},
    {SignUpStatus::complete, "complete"_L1},
    {SignUpStatus::unknown, "unknown"_L1},
}};

template <typename E, std::size_t N>
QString statusText(const std::array<std::pair<E, QLatin1StringView>, N> &table, E status)
{
    for (const auto &[value, text] : table) {
        if (value == status)
            return QString(text);
    }
    return u"unknown"_s;
}

// The comparison is exact and case-sensitive, so "Complete" yields the fallback.
template <typename E, std::size_t N>
E statusFromText(const std::array<std::pair<E, QLatin1StringView>, N> &table, const QString &text, E fallback)
{
    for (const auto &[value, name] : table) {
        if (text == name)
            return value;
    }
    return fallback;
}

} // namespace

QString IdentityError::description() const
{
    // One arg call with three values fills the places in a single pass, so a "%2" inside the code
    // or message stays as it is.
    return u"code: %1, message: %2, long message: %3"_s.arg(code, message, longMessage);
}

QString signInStatusText(SignInStatus status) { return statusText(signInStatusTexts, status); }
QString signUpStatusText(SignUpStatus status) { return statusText(signUpStatusTexts, status); }

SignInStatus signInStatusFromText(const QString &text)
{
    return statusFromText(signInStatusTexts, text, SignInStatus::unknown);
}

SignUpStatus signUpStatusFromText(const QString &text)
{
    return statusFromText(signUpStatusTexts, text, SignUpStatus::unknown);
}

} // namespace tolvu::account
