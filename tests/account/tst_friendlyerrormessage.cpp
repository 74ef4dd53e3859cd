/*
 * Checks friendlyErrorMessage, which turns an error's text into one of a fixed set of messages for
 * the person, going by words found in that text. The rows table feeds it bare strings to pin down
 * letter case, partial words and which rule wins when several match. The peerErrors table feeds it
 * the one-line text that identityErrorText builds from an error code and a message, so the label
 * words of that line take part in the matching too. Both tables guard the order of the rules:
 * moving one ahead of another changes the outcome for texts that hold words of both.
 */
#include <account/friendlyerrormessage.h>

#include <QTest>

using namespace tolvu::account;
using namespace Qt::StringLiterals;

namespace {

// The identity client's one-line error text, as the test backend's errors fill it.
QString identityErrorText(const QString &code, const QString &message)
{
    // Both places of %2 get the same text. The two-argument arg() fills the places in one pass, so
    // a percent sign inside the code or message is not taken for a place. The label puts the word
    // "code" into every text built here, so a rule that needs "code" is half met before the
    // error's own words count.
    return u"code: %1, message: %2, long message: %2"_s.arg(code, message);
}

// The expected wording is written out here rather than taken from the tested header, so a change
// of wording there fails these tests until both are changed.
const QString kValidEmail = u"Please enter a valid email address"_s;
const QString kIncorrect = u"Incorrect code. Please try again."_s;
const QString kInvalidCode = u"Invalid code. Please check and try again."_s;
const QString kExpired = u"Code expired. Please request a new one."_s;
const QString kRateLimited = u"Too many attempts. Please wait and try again."_s;
const QString kVerificationFailed = u"Verification failed. Please check the code and try again."_s;
const QString kAlreadySignedIn = u"This email is already associated with an account."_s;
const QString kSessionExpired = u"Session expired. Please start again."_s;
const QString kCancelled = u"Sign-in was cancelled."_s;
const QString kSocialFailed = u"Social sign-in failed. Please try again."_s;
const QString kTransfer = u"An account with this email already exists. Try a different sign-in method."_s;
const QString kDefault = u"Something went wrong. Please try again."_s;

} // namespace

class TestFriendlyErrorMessage final : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs this before rows() because of the _data ending, then calls rows() once for each
    // row. Column names and types must match the QFETCH lines there.
    void rows_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("message");
        // This also holds "invalid" and "code", which alone give kInvalidCode, so the email rule
        // has to come first.
        QTest::newRow("email and invalid, even about a code") << u"Invalid EMAIL code"_s << kValidEmail;
        QTest::newRow("incorrect") << u"The code is INCORRECT"_s << kIncorrect;
        QTest::newRow("code and invalid") << u"invalid code"_s << kInvalidCode;
        QTest::newRow("code and wrong") << u"wrong code entered"_s << kInvalidCode;
        QTest::newRow("expired before verification") << u"verification expired"_s << kExpired;
        // "generate" ends in "rate", and a match inside a word is enough.
        QTest::newRow("rate inside a longer word") << u"could not generate"_s << kRateLimited;
        QTest::newRow("limit") << u"limit reached"_s << kRateLimited;
        QTest::newRow("earlier row beats rate") << u"incorrect, generated"_s << kIncorrect;
        QTest::newRow("verification failed") << u"Verification has failed"_s << kVerificationFailed;
        QTest::newRow("already signed in") << u"identifier_already_signed_in"_s << kAlreadySignedIn;
        QTest::newRow("not_found") << u"resource_not_found"_s << kSessionExpired;
        QTest::newRow("notfound") << u"SessionNotFound"_s << kSessionExpired;
        QTest::newRow("oauth cancelled") << u"OAuth flow cancelled by user"_s << kCancelled;
        QTest::newRow("oauth failed") << u"oauth failed"_s << kSocialFailed;
        QTest::newRow("account transfer") << u"account_transfer_required"_s << kTransfer;
        QTest::newRow("nothing matches") << u"Something odd"_s << kDefault;
        QTest::newRow("empty") << QString() << kDefault;
    }

    void rows()
    {
        QFETCH(QString, text);
        QFETCH(QString, message);
        QCOMPARE(friendlyErrorMessage(text), message);
        // The same text always gives the same message.
        QCOMPARE(friendlyErrorMessage(text), message);
    }

    void peerErrors_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("message");
        // The joined text holds "code" from the label, "invalid" from the error code and "email"
        // from the message; the email rule wins, as in rows().
        QTest::newRow("not an address") << u"form_param_format_invalid"_s
                                        << u"email_address must be a valid email address."_s << kValidEmail;
        QTest::newRow("wrong code") << u"form_code_incorrect"_s << u"Incorrect code"_s << kIncorrect;
        QTest::newRow("code not six digits") << u"form_code_invalid"_s << u"The code must be 6 digits."_s << kInvalidCode;
        QTest::newRow("code too old") << u"verification_expired"_s << u"This verification has expired."_s << kExpired;
        QTest::newRow("too many codes") << u"too_many_requests"_s << u"Rate limit exceeded. Try again later."_s
                                        << kRateLimited;
        // The error code alone would give kVerificationFailed, but the message says "expired" and
        // that rule comes earlier. The next row has the same code without that word and does get
        // kVerificationFailed.
        QTest::newRow("third wrong code") << u"verification_failed"_s
                                          << u"Too many failed tries: this code has expired. Request a new one."_s
                                          << kExpired;
        QTest::newRow("used code") << u"verification_failed"_s << u"No code is waiting for this attempt."_s
                                   << kVerificationFailed;
        QTest::newRow("session current") << u"identifier_already_signed_in"_s << u"You're already signed in."_s
                                         << kAlreadySignedIn;
        QTest::newRow("unknown attempt") << u"resource_not_found"_s << u"No such sign-in or sign-up."_s
                                         << kSessionExpired;
        QTest::newRow("cancelled at provider") << u"oauth_cancelled"_s << u"The person cancelled at the provider."_s
                                               << kCancelled;
        QTest::newRow("provider exchange") << u"oauth_token_exchange_failed"_s
                                           << u"The provider exchange did not succeed."_s << kSocialFailed;
        QTest::newRow("ID token") << u"oauth_id_token_failed"_s << u"The ID token check did not pass."_s
                                  << kSocialFailed;
        QTest::newRow("account made another way") << u"account_transfer_required"_s
                                                  << u"This address belongs to an account made another way."_s
                                                  << kTransfer;
        QTest::newRow("unknown address") << u"form_identifier_not_found"_s << u"Couldn't find your account."_s
                                         << kSessionExpired;
        QTest::newRow("address taken") << u"form_identifier_exists"_s << u"That address is taken."_s << kDefault;
        QTest::newRow("malformed form") << u"form_param_malformed"_s << u"The request body does not fit its form."_s
                                        << kDefault;
        // "code" comes from the text's own label.
        QTest::newRow("wrong publishable key") << u"publishable_key_invalid"_s
                                               << u"The publishable key is missing or unknown."_s << kInvalidCode;
        // The label gives "code", but with neither "invalid" nor "wrong" in the text the default
        // remains.
        QTest::newRow("unknown credential") << u"client_credential_unknown"_s
                                            << u"The device credential is missing or unknown."_s << kDefault;
        QTest::newRow("no session") << u"session_not_found"_s << u"No one is signed in on this client."_s
                                    << kSessionExpired;
    }

    void peerErrors()
    {
        QFETCH(QString, code);
        QFETCH(QString, text);
        QFETCH(QString, message);
        QCOMPARE(friendlyErrorMessage(identityErrorText(code, text)), message);
    }
};

// A core application is enough, so no display is needed. The moc file is included below because
// the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestFriendlyErrorMessage)
#include "tst_friendlyerrormessage.moc"
