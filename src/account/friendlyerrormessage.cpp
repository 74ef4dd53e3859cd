/*
 * Turns the description of an identity failure into a sentence fit for the sign-in form. The
 * description is lowered in case and tried against a fixed table of rules, each a set of word
 * groups with its message. The first rule that matches gives the answer, so the order of the table
 * is part of the behaviour, and a general message is given when none does.
 */
#include "friendlyerrormessage.h"

#include <QStringList>
#include <algorithm>
#include <array>

namespace tolvu::account {

namespace {

struct MessageRule
{
    // Every group must match; a group matches when the text contains any of its words.
    QList<QStringList> groups;
    // A string literal, read as UTF-8 when the rule matches.
    const char *message;
};

// Words must be in lower case, as the text is lowered before the search. An email rule stands
// before the code rule so that "invalid email code" asks for an email address.
const std::array<MessageRule, 11> &messageRules()
{
    static const std::array<MessageRule, 11> rules{{
        {{{QStringLiteral("email")}, {QStringLiteral("invalid")}}, "Please enter a valid email address"},
        {{{QStringLiteral("incorrect")}}, "Incorrect code. Please try again."},
        {{{QStringLiteral("code")}, {QStringLiteral("invalid"), QStringLiteral("wrong")}},
         "Invalid code. Please check and try again."},
        {{{QStringLiteral("expired")}}, "Code expired. Please request a new one."},
        {{{QStringLiteral("rate"), QStringLiteral("limit")}}, "Too many attempts. Please wait and try again."},
        {{{QStringLiteral("verification")}, {QStringLiteral("failed")}},
         "Verification failed. Please check the code and try again."},
        {{{QStringLiteral("already")}, {QStringLiteral("signed")}}, "This email is already associated with an account."},
        {{{QStringLiteral("not_found"), QStringLiteral("notfound")}}, "Session expired. Please start again."},
        {{{QStringLiteral("oauth")}, {QStringLiteral("cancel")}}, "Sign-in was cancelled."},
        {{{QStringLiteral("oauth")}, {QStringLiteral("failed")}}, "Social sign-in failed. Please try again."},
        {{{QStringLiteral("account_transfer")}},
         "An account with this email already exists. Try a different sign-in method."},
    }};
    return rules;
}

} // namespace

QString friendlyErrorMessage(const QString &errorDescription)
{
    const QString text = errorDescription.toLower();
    for (const MessageRule &rule : messageRules()) {
        // Words are found inside longer ones too: "oauth" and "cancel" both match
        // "oauth_cancelled".
        const bool matches = std::all_of(rule.groups.begin(), rule.groups.end(), [&](const QStringList &words) {
            return std::any_of(words.begin(), words.end(), [&](const QString &word) { return text.contains(word); });
        });
        if (matches)
            return QString::fromUtf8(rule.message);
    }
    // Empty text ends here as well, since it contains none of the words.
    return QStringLiteral("Something went wrong. Please try again.");
}

} // namespace tolvu::account
