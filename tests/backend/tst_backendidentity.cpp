/*
 * Drives the test backend's identity endpoints over HTTP and checks replies, mailed codes, tokens
 * and recorded violations. A test first obtains a client credential, whose header ties its
 * attempt, session and user together on the server. The email path creates an attempt, has a code
 * mailed, reads that code back from the service and submits it; the provider path queues an
 * identity, takes the code from the authorize redirect and exchanges it. Outcomes are scripted on
 * the service before the request that meets them. Expected refusals are plain error replies, while
 * a malformed request also counts as a violation.
 */
#include "backendfixture.h"
#include "httpclient.h"

#include <backend/identityservice.h>
#include <backend/testbackend.h>

#include <QCryptographicHash>
#include <QTest>
#include <QUrlQuery>

using namespace tolvu::testsupport;
using namespace Qt::StringLiterals;
using Identity = IdentityService::ProviderIdentity;

namespace {

// The message a sign-in form shows for an identity error, by the keyword rows it must reach.
int messageRow(const QJsonObject &reply)
{
    // Absent keys read as empty values here, so a reply without an errors array gives blank text
    // and ends at row 0 instead of failing.
    const QJsonObject error = reply.value("errors"_L1).toArray().first().toObject();
    // The three fields are joined because a keyword may sit in any of them, and a row that needs
    // two words may find one in the code and the other in a message. The spaces keep words from
    // running together across fields.
    const QString text = (error.value("code"_L1).toString() + u' ' + error.value("message"_L1).toString() + u' '
                          + error.value("longMessage"_L1).toString())
                             .toLower();
    // The first match wins, so the order of the rows is part of the rule. A text such as "code is
    // incorrect or invalid" holds both words of row 3 but returns 2, because "incorrect" is tested
    // earlier. The words must be lower case, as the text has been lowered.
    const auto has = [&](const char *word) { return text.contains(QLatin1String(word)); };
    if (has("email") && has("invalid")) return 1;
    if (has("incorrect")) return 2;
    if (has("code") && (has("invalid") || has("wrong"))) return 3;
    if (has("expired")) return 4;
    if (has("rate") || has("limit")) return 5;
    if (has("verification") && has("failed")) return 6;
    if (has("already") && has("signed")) return 7;
    if (has("not_found") || has("notfound")) return 8;
    if (has("oauth") && has("cancel")) return 9;
    if (has("oauth") && has("failed")) return 10;
    if (has("account_transfer")) return 11;
    return 0;
}

// Gives the form a PKCE challenge needs: the URL alphabet and no padding. A SHA-256 digest of 32
// bytes becomes 43 characters, where plain Base64 would give 44 with a closing "=".
QString base64Url(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

} // namespace

// The helpers keep no progress between calls: the credential, attempt id and code are passed along
// by the test. Only the backend, the HTTP client and the service pointer are shared, and init()
// sets them up anew for each test function and each data row.
class TestBackendIdentity final : public BackendFixture
{
    Q_OBJECT

private:
    std::unique_ptr<HttpClient> m_http;
    // Not owned here. It comes from the running backend, so it must not be used after
    // stopBackend(); the next init() replaces it.
    IdentityService *m_identity = nullptr;
    // Both halves of the PKCE check start from this text: providerRedirect() sends its hash and
    // exchange() sends the text itself. It has 50 characters, within the 43 to 128 that PKCE
    // allows.
    const QString m_verifier = u"a-verifier-of-enough-length-0123456789-abcdefghijk"_s;

    // Sends one identity request with the headers a client app would carry. The publishable key is
    // added in every case; tests of a missing key or of raw body bytes have to go through m_http
    // directly.
    HttpResult call(const QString &credential, const QByteArray &method, const QByteArray &path,
                    const QJsonObject &body = {})
    {
        QList<QPair<QByteArray, QByteArray>> headers = {{"Content-Type", "application/json"},
                                                        {IdentityService::keyHeader, m_identity->publishableKey().toUtf8()}};
        // An empty credential leaves the client header out altogether. That is how newClient()
        // asks for its first credential.
        if (!credential.isEmpty())
            headers.append({IdentityService::clientHeader, credential.toUtf8()});
        // For GET and DELETE the body argument is ignored and nothing is sent. Other methods send
        // at least "{}", since an empty object still serialises to two characters.
        const QByteArray bytes = method == "GET" || method == "DELETE" ? QByteArray()
                                                                      : QJsonDocument(body).toJson(QJsonDocument::Compact);
        return m_http->send(method, "/identity/v1" + path, bytes, headers);
    }

    // Status is not checked, so a failed request shows up as an empty credential. Calling this
    // twice gives two separate clients, which the single-use tests rely on.
    QString newClient()
    {
        const HttpResult reply = call({}, "POST", "/clients");
        return reply.object().value("credential"_L1).toString();
    }

    // Creates the attempt, has the code mailed and returns the attempt's id.
    QString startEmailCode(const QString &credential, const QString &email, bool signUp)
    {
        // Sign-up and sign-in name the address differently, emailAddress against identifier, and
        // use different paths for the later steps. The same flag must therefore be given to
        // attempt() for the id returned here.
        const HttpResult created = signUp ? call(credential, "POST", "/client/sign_ups", {{u"emailAddress"_s, email}})
                                          : call(credential, "POST", "/client/sign_ins", {{u"identifier"_s, email}});
        const QString id = created.object().value("id"_L1).toString();
        const QByteArray prepare = signUp ? "/prepare_verification" : "/prepare_first_factor";
        call(credential, "POST", (signUp ? "/client/sign_ups/" : "/client/sign_ins/") + id.toUtf8() + prepare,
             {{u"strategy"_s, u"email_code"_s}});
        // The replies are not checked. If creation was refused the id is empty, and the failure
        // appears in the caller's next assertion.
        return id;
    }

    // Submits a code for an attempt begun by startEmailCode(). The credential must be the one that
    // began it, and the whole reply is returned because callers look at refusals as well as
    // successes.
    HttpResult attempt(const QString &credential, const QString &id, bool signUp, const QString &code)
    {
        const QByteArray path = signUp ? "/client/sign_ups/" + id.toUtf8() + "/attempt_verification"
                                       : "/client/sign_ins/" + id.toUtf8() + "/attempt_first_factor";
        return call(credential, "POST", path, {{u"strategy"_s, u"email_code"_s}, {u"code"_s, code}});
    }

    // Takes two requests: the client state names the current session, then that session issues a
    // token. Without a session the id is empty and no usable token can be expected, so call it
    // only after a completed sign-in.
    QString sessionToken(const QString &credential)
    {
        const QString session = call(credential, "GET", "/client").object().value("session"_L1).toObject().value("id"_L1).toString();
        return call(credential, "POST", "/client/sessions/" + session.toUtf8() + "/tokens").object().value("jwt"_L1).toString();
    }

    // Runs the provider page for the queued identity; returns the redirect's query.
    QUrlQuery providerRedirect(const QString &provider, const QString &state = u"st-1"_s)
    {
        // This request goes out without the identity headers, as a browser would open the page, so
        // the publishable key travels in the query instead.
        QUrlQuery query;
        query.addQueryItem(u"key"_s, m_identity->publishableKey());
        query.addQueryItem(u"redirect_uri"_s, u"http://127.0.0.1:45123/callback"_s);
        query.addQueryItem(u"state"_s, state);
        // Only the hash goes out here. The verifier itself is first shown in exchange(), which
        // lets the server check that both requests come from the same party.
        query.addQueryItem(u"code_challenge"_s, base64Url(QCryptographicHash::hash(m_verifier.toUtf8(), QCryptographicHash::Sha256)));
        query.addQueryItem(u"code_challenge_method"_s, u"S256"_s);
        const HttpResult page = m_http->send("GET", "/identity/v1/oauth/" + provider.toUtf8() + "/authorize?"
                                                        + query.toString(QUrl::FullyEncoded).toUtf8());
        // Any answer but a redirect gives an empty query. Callers then read an empty code or error
        // value and fail at their own assertion.
        if (page.status != 302)
            return {};
        // The Location header is still percent-encoded, so it is parsed as an encoded URL before
        // its query is taken out.
        return QUrlQuery(QUrl::fromEncoded(page.header("location")));
    }

    // Trades a redirect's code for the provider's result. An empty verifier means the matching
    // one; passing another text makes the PKCE check fail. The redirect address must be the same
    // text as in providerRedirect().
    HttpResult exchange(const QString &credential, const QString &provider, const QString &code,
                        const QString &verifier = {})
    {
        return call(credential, "POST", "/client/oauth/token",
                    {{u"provider"_s, provider},
                     {u"code"_s, code},
                     {u"codeVerifier"_s, verifier.isEmpty() ? m_verifier : verifier},
                     {u"redirectUri"_s, u"http://127.0.0.1:45123/callback"_s}});
    }

private slots:
    // The order matters: the HTTP client and the service pointer are both taken from the backend
    // that startBackend() has just created.
    void init()
    {
        QVERIFY(startBackend());
        m_http = std::make_unique<HttpClient>(*m_backend);
        m_identity = identityService(*m_backend);
        QVERIFY(m_identity);
    }

    // The HTTP client was built on a reference to the backend, so it goes first; stopping the
    // backend before it would leave that reference dangling.
    void cleanup()
    {
        m_http.reset();
        stopBackend();
    }

    void emailCode_signsInAndTokensFollowTheSession()
    {
        const QString userId = m_identity->addUser(u"ada@example.com"_s, u"Ada"_s, u"Lovelace"_s);
        const QString credential = newClient();
        QVERIFY(!credential.isEmpty());
        const QString id = startEmailCode(credential, u"ada@example.com"_s, false);
        // Creating the attempt and preparing it must send one mail between them, not one for each
        // step.
        QCOMPARE(m_state->outbox().size(), 1);
        QCOMPARE(m_state->outbox().constFirst().to, u"ada@example.com"_s);
        const QString code = m_identity->lastCode(u"ada@example.com"_s);
        QCOMPARE(code.size(), 6);

        const HttpResult done = attempt(credential, id, false, code);
        QCOMPARE(done.status, 200);
        QCOMPARE(done.object().value("status"_L1).toString(), u"complete"_s);

        const QJsonObject state = call(credential, "GET", "/client").object();
        QCOMPARE(state.value("user"_L1).toObject().value("id"_L1).toString(), userId);
        QCOMPARE(state.value("user"_L1).toObject().value("firstName"_L1).toString(), u"Ada"_s);
        QCOMPARE(state.value("user"_L1).toObject().value("primaryEmailAddress"_L1).toString(), u"ada@example.com"_s);

        const QString token = sessionToken(credential);
        QVERIFY(!token.isEmpty());
        QCOMPARE(m_http->api("GET", "/api/organizations", token).status, 200);

        // One millisecond past the lifetime ends the token but not the session, so the same
        // credential can fetch a new token without signing in again.
        m_clock.advance(IdentityService::tokenLifetimeMs + 1);
        QCOMPARE(m_http->api("GET", "/api/organizations", token).status, 401);
        const QString fresh = sessionToken(credential);
        QCOMPARE(m_http->api("GET", "/api/organizations", fresh).status, 200);

        // The fresh token has not aged at all when the sign-out happens. The 401 that follows
        // shows that a token depends on its session as well as on its expiry time.
        QCOMPARE(call(credential, "POST", "/client/sign_out").status, 200);
        const HttpResult after = m_http->api("GET", "/api/organizations", fresh);
        QCOMPARE(after.status, 401);
        QVERIFY(!after.error().isEmpty());
        // The key has to be present with a JSON null. A missing key reads as undefined in Qt, and
        // isNull() would be false for it.
        QVERIFY(call(credential, "GET", "/client").object().value("session"_L1).isNull());
        QVERIFY(m_backend->violations().isEmpty());
    }

    // The second to last column says whether a session and user exist right after the code is
    // accepted. The last one is read only by rows that miss requirements and have no session yet.
    void signUp_statusAsScripted_data()
    {
        QTest::addColumn<QString>("status");
        QTest::addColumn<QStringList>("missing");
        QTest::addColumn<bool>("createSession");
        QTest::addColumn<bool>("sessionAfterVerify");
        QTest::addColumn<QString>("statusAfterNames");

        QTest::newRow("names missing") << u"missing_requirements"_s << QStringList{u"first_name"_s, u"last_name"_s}
                                       << false << false << u"complete"_s;
        // createSession is false here, yet a session is expected: a complete sign-up brings one by
        // itself. The flag matters in the next row, where it forces a session although a field is
        // still missing.
        QTest::newRow("complete at once") << u"complete"_s << QStringList{} << false << true << u"complete"_s;
        QTest::newRow("missing with a session") << u"missing_requirements"_s << QStringList{u"first_name"_s} << true
                                                << true << u"complete"_s;
        // Giving the names settles only first_name. The phone number stays open, so the status
        // after the names is still missing_requirements and no session appears.
        QTest::newRow("another field missing") << u"missing_requirements"_s
                                               << QStringList{u"first_name"_s, u"phone_number"_s} << false << false
                                               << u"missing_requirements"_s;
        QTest::newRow("abandoned") << u"abandoned"_s << QStringList{} << false << false << u"complete"_s;
    }

    void signUp_statusAsScripted()
    {
        QFETCH(QString, status);
        QFETCH(QStringList, missing);
        QFETCH(bool, createSession);
        QFETCH(bool, sessionAfterVerify);
        QFETCH(QString, statusAfterNames);

        // The outcome is tied to the address and is set before the sign-up starts, so the
        // verification below meets it.
        m_identity->setSignUpOutcome(u"new@example.com"_s, {status, missing, createSession});
        const QString credential = newClient();
        const QString id = startEmailCode(credential, u"new@example.com"_s, true);
        const QJsonObject verified = attempt(credential, id, true, m_identity->lastCode(u"new@example.com"_s)).object();
        QCOMPARE(verified.value("status"_L1).toString(), status);
        QCOMPARE(verified.value("missingFields"_L1).toVariant().toStringList(), missing);
        // The address was verified by the code, so even a sign-up that still misses fields has
        // nothing left to verify.
        QCOMPARE(verified.value("unverifiedFields"_L1).toArray().size(), 0);
        QCOMPARE(verified.value("createdSessionId"_L1).isString(), sessionAfterVerify);
        QCOMPARE(verified.value("createdUserId"_L1).isString(), sessionAfterVerify);

        const QJsonObject state = call(credential, "GET", "/client").object();
        QCOMPARE(state.value("signUp"_L1).toObject().value("id"_L1).toString(), id);
        QCOMPARE(state.value("user"_L1).isObject(), sessionAfterVerify);

        // Only an unfinished sign-up without a session is continued. Rows that are complete,
        // abandoned or already signed in stop before the PATCH.
        if (status == "missing_requirements"_L1 && !sessionAfterVerify) {
            const QJsonObject named = call(credential, "PATCH", "/client/sign_ups/" + id.toUtf8(),
                                           {{u"firstName"_s, u"Grace"_s}, {u"lastName"_s, u"Hopper"_s}})
                                          .object();
            QCOMPARE(named.value("status"_L1).toString(), statusAfterNames);
            const bool signedIn = statusAfterNames == "complete"_L1;
            QCOMPARE(named.value("createdSessionId"_L1).isString(), signedIn);
            const QJsonObject user = call(credential, "GET", "/client").object().value("user"_L1).toObject();
            // Without a session there is no user object; the lookup then gives an empty string,
            // which is what the comparison expects in that case.
            QCOMPARE(user.value("firstName"_L1).toString(), signedIn ? u"Grace"_s : QString());
        }
        QVERIFY(m_backend->violations().isEmpty());
    }

    // The code itself is right, so the first factor passes, but the scripted status keeps the
    // sign-in open. No session may exist until it is complete.
    void signIn_statusAsScripted()
    {
        m_identity->addUser(u"two@example.com"_s, u"Two"_s, u"Factor"_s);
        m_identity->setSignInOutcome(u"two@example.com"_s, u"needs_second_factor"_s);
        const QString credential = newClient();
        const QString id = startEmailCode(credential, u"two@example.com"_s, false);
        const HttpResult done = attempt(credential, id, false, m_identity->lastCode(u"two@example.com"_s));
        QCOMPARE(done.object().value("status"_L1).toString(), u"needs_second_factor"_s);
        QVERIFY(call(credential, "GET", "/client").object().value("session"_L1).isNull());
    }

    void errors_reachEveryMessage_data()
    {
        QTest::addColumn<int>("scenario");
        QTest::addColumn<int>("row");
        // For 0 to 11 the scenario number is also the expected row. Scenario 12 is the exception:
        // it produces row 4 in a second way.
        for (int row = 0; row <= 11; ++row)
            QTest::addRow("row %d", row) << row << row;
        // The code is spent after the third wrong try: the right one is refused too, as expired.
        QTest::newRow("third wrong code") << 12 << 4;
    }

    // Provokes a real refusal for each scenario and classifies its text with messageRow(). A
    // changed server wording that loses its keywords, or picks up those of an earlier row, fails
    // here.
    void errors_reachEveryMessage()
    {
        QFETCH(int, scenario);
        QFETCH(int, row);
        m_identity->addUser(u"known@example.com"_s, u"Known"_s, u"Person"_s);
        const QString credential = newClient();
        HttpResult reply;
        switch (scenario) {
        case 0: // an address that is taken
            reply = call(credential, "POST", "/client/sign_ups", {{u"emailAddress"_s, u"known@example.com"_s}});
            break;
        case 1:
            reply = call(credential, "POST", "/client/sign_ups", {{u"emailAddress"_s, u"not an address"_s}});
            break;
        case 2: {
            const QString id = startEmailCode(credential, u"known@example.com"_s, false);
            const QString code = m_identity->lastCode(u"known@example.com"_s);
            // The guess must be well formed and certainly wrong. If the mailed code happens to be
            // 000000, 111111 is sent instead.
            reply = attempt(credential, id, false, code == "000000"_L1 ? u"111111"_s : u"000000"_s);
            break;
        }
        case 3:
            // Unlike the wrong guess above, this text does not have the form of a code at all, and
            // it must reach a different message.
            reply = attempt(credential, startEmailCode(credential, u"known@example.com"_s, false), false, u"12ab"_s);
            break;
        case 4: {
            const QString id = startEmailCode(credential, u"known@example.com"_s, false);
            // The code is read only after the clock has moved, but it is still the mailed one;
            // what makes it fail is its age, one millisecond beyond the lifetime.
            m_clock.advance(IdentityService::codeLifetimeMs + 1);
            reply = attempt(credential, id, false, m_identity->lastCode(u"known@example.com"_s));
            break;
        }
        case 5:
            // The loop runs codesPerWindow + 1 times, so the last request is the first one over
            // the limit. Each pass opens a new attempt for the same address, which shows that a
            // new attempt does not reset the count.
            for (int i = 0; i <= IdentityService::codesPerWindow; ++i) {
                const QString id = call(credential, "POST", "/client/sign_ins", {{u"identifier"_s, u"known@example.com"_s}})
                                       .object().value("id"_L1).toString();
                reply = call(credential, "POST", "/client/sign_ins/" + id.toUtf8() + "/prepare_first_factor",
                             {{u"strategy"_s, u"email_code"_s}});
            }
            break;
        case 6: { // a code once the attempt's code was used
            const QString id = startEmailCode(credential, u"known@example.com"_s, false);
            const QString code = m_identity->lastCode(u"known@example.com"_s);
            attempt(credential, id, false, code);
            reply = attempt(credential, id, false, code);
            break;
        }
        case 12: {
            const QString id = startEmailCode(credential, u"known@example.com"_s, false);
            const QString code = m_identity->lastCode(u"known@example.com"_s);
            const QString wrong = code == "000000"_L1 ? u"111111"_s : u"000000"_s;
            // The last wrong try is the one that spends the code, so its reply already has to read
            // as expired. Sending the right code afterwards must give the identical body.
            for (int i = 0; i < IdentityService::wrongCodesAllowed; ++i)
                reply = attempt(credential, id, false, wrong);
            QCOMPARE(attempt(credential, id, false, code).body, reply.body);
            break;
        }
        case 7: {
            const QString id = startEmailCode(credential, u"known@example.com"_s, false);
            // The first sign-in completes and leaves the client with a session. Starting another
            // one with the same credential is what gets refused.
            attempt(credential, id, false, m_identity->lastCode(u"known@example.com"_s));
            reply = call(credential, "POST", "/client/sign_ins", {{u"identifier"_s, u"known@example.com"_s}});
            break;
        }
        case 8:
            reply = attempt(credential, u"sia_unknown"_s, false, u"123456"_s);
            break;
        case 9: {
            m_identity->queueIdentity(u"google"_s, {Identity::Kind::Denied, u"x@example.com"_s, {}, {}, false, false});
            const QUrlQuery back = providerRedirect(u"google"_s);
            // The refusal comes back through the redirect, as the provider sends it.
            reply.body = QJsonDocument(QJsonObject{{u"errors"_s, QJsonArray{QJsonObject{
                                                        {u"code"_s, back.queryItemValue(u"error"_s)},
                                                        {u"message"_s, back.queryItemValue(u"error_description"_s, QUrl::FullyDecoded)}}}}})
                             .toJson();
            // A code in the redirect would mean that the provider had agreed. Mapping that to 200
            // makes the status check at the end fail.
            reply.status = back.hasQueryItem(u"code"_s) ? 200 : 400;
            break;
        }
        case 10: {
            m_identity->queueIdentity(u"google"_s, {Identity::Kind::Existing, u"known@example.com"_s, {}, {}, true, false});
            const QString code = providerRedirect(u"google"_s).queryItemValue(u"code"_s);
            // The code is valid and unused, so the verifier, which does not hash to the challenge
            // sent before, is the sole reason for the refusal.
            reply = exchange(credential, u"google"_s, code, u"another-verifier-that-does-not-match-the-challenge"_s);
            break;
        }
        case 11: {
            // The provider reports a new identity whose address already belongs to a user with no
            // linked provider. The exchange must report account_transfer instead of making a
            // second account.
            m_identity->queueIdentity(u"google"_s, {Identity::Kind::New, u"known@example.com"_s, u"K"_s, u"P"_s, true, false});
            reply = exchange(credential, u"google"_s, providerRedirect(u"google"_s).queryItemValue(u"code"_s));
            break;
        }
        }
        // The body is printed on failure, since a scenario that unexpectedly succeeds is easiest
        // to understand from its reply.
        QVERIFY2(reply.status >= 400, reply.body.constData());
        QCOMPARE(messageRow(reply.object()), row);
        // These are well-formed requests with an unhappy result, so none of them may be recorded
        // as a violation.
        QVERIFY(m_backend->violations().isEmpty());
    }

    // The kind column is an int so that the enum needs no registration as a Qt metatype; the test
    // casts it back.
    void google_transferResultPerIdentity_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("withNames");
        QTest::addColumn<QString>("attempt");
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("signedIn");

        QTest::newRow("existing") << int(Identity::Kind::Existing) << true << u"signIn"_s << u"complete"_s << true;
        QTest::newRow("new with names") << int(Identity::Kind::New) << true << u"signUp"_s << u"complete"_s << true;
        QTest::newRow("new without names") << int(Identity::Kind::New) << false << u"signUp"_s
                                           << u"missing_requirements"_s << false;
        QTest::newRow("second factor") << int(Identity::Kind::SecondFactor) << true << u"signIn"_s
                                       << u"needs_second_factor"_s << false;
    }

    void google_transferResultPerIdentity()
    {
        QFETCH(int, kind);
        QFETCH(bool, withNames);
        QFETCH(QString, attempt);
        QFETCH(QString, status);
        QFETCH(bool, signedIn);

        // A user linked to the provider is needed for identities that should sign in. For a new
        // identity the address must stay free, otherwise the exchange would end as an account
        // transfer.
        if (kind != int(Identity::Kind::New))
            m_identity->addUser(u"g@example.com"_s, u"Gee"_s, u"Mail"_s, {u"google"_s});
        m_identity->queueIdentity(u"google"_s, {Identity::Kind(kind), u"g@example.com"_s, u"Gee"_s, u"Mail"_s, withNames, false});
        const QString credential = newClient();
        const QUrlQuery back = providerRedirect(u"google"_s, u"state-42"_s);
        // A state other than the helper's default is used, to prove that the value is carried back
        // and not made up by the page.
        QCOMPARE(back.queryItemValue(u"state"_s), u"state-42"_s);
        const QString code = back.queryItemValue(u"code"_s);
        QVERIFY(!code.isEmpty());

        const HttpResult result = exchange(credential, u"google"_s, code);
        QCOMPARE(result.status, 200);
        const QJsonObject transfer = result.object();
        // The reply must hold exactly one of signIn and signUp, so the whole key list is compared
        // and not just the presence of the expected key.
        QCOMPARE(transfer.keys(), QStringList{attempt});
        QCOMPARE(transfer.value(attempt).toObject().value("status"_L1).toString(), status);
        if (!withNames)
            QCOMPARE(transfer.value(attempt).toObject().value("missingFields"_L1).toVariant().toStringList(),
                     (QStringList{u"first_name"_s, u"last_name"_s}));
        QCOMPARE(call(credential, "GET", "/client").object().value("user"_L1).isObject(), signedIn);

        // The code is single-use.
        QCOMPARE(exchange(newClient(), u"google"_s, code).status, 400);
        QVERIFY(m_backend->violations().isEmpty());
    }

    // Here the exchange does not sign the client in by itself. It returns an ID token and the
    // names, and the caller posts them to a second endpoint, which creates the account.
    void apple_idTokenAndNames()
    {
        m_identity->queueIdentity(u"apple"_s, {Identity::Kind::New, u"a@example.com"_s, u"Ann"_s, u"Apple"_s, true, false});
        const QString credential = newClient();
        const QJsonObject credentialReply = exchange(credential, u"apple"_s, providerRedirect(u"apple"_s).queryItemValue(u"code"_s)).object();
        const QString idToken = credentialReply.value("idToken"_L1).toString();
        // Two dots separate the three parts of a signed JWT: header, payload and signature.
        QCOMPARE(idToken.count(u'.'), 2);
        QCOMPARE(credentialReply.value("firstName"_L1).toString(), u"Ann"_s);

        const HttpResult signedIn = call(credential, "POST", "/client/id_token",
                                         {{u"provider"_s, u"apple"_s}, {u"token"_s, idToken}, {u"firstName"_s, u"Ann"_s}, {u"lastName"_s, u"Apple"_s}});
        QCOMPARE(signedIn.status, 200);
        QCOMPARE(signedIn.object().value("signUp"_L1).toObject().value("status"_L1).toString(), u"complete"_s);
        QCOMPARE(call(credential, "GET", "/client").object().value("user"_L1).toObject().value("lastName"_L1).toString(), u"Apple"_s);

        // An ID token is single-use.
        const HttpResult again = call(newClient(), "POST", "/client/id_token", {{u"provider"_s, u"apple"_s}, {u"token"_s, idToken}});
        QCOMPARE(again.status, 422);
        QCOMPARE(messageRow(again.object()), 10);

        // A test can drop the token; names without a token give nothing to sign in with.
        m_identity->queueIdentity(u"apple"_s, {Identity::Kind::New, u"b@example.com"_s, {}, {}, false, true});
        const QJsonObject dropped = exchange(newClient(), u"apple"_s, providerRedirect(u"apple"_s).queryItemValue(u"code"_s)).object();
        QVERIFY(!dropped.contains("idToken"_L1));
        QVERIFY(m_backend->violations().isEmpty());
    }

    void providerPage_refusesUnsafeRequests_data()
    {
        QTest::addColumn<QString>("redirect");
        QTest::addColumn<QString>("method");
        QTest::addColumn<QString>("state");

        QTest::newRow("remote redirect") << u"http://example.com:8080/cb"_s << u"S256"_s << u"s"_s;
        QTest::newRow("no port") << u"http://127.0.0.1/cb"_s << u"S256"_s << u"s"_s;
        QTest::newRow("plain challenge") << u"http://127.0.0.1:5000/cb"_s << u"plain"_s << u"s"_s;
        QTest::newRow("no state") << u"http://127.0.0.1:5000/cb"_s << u"S256"_s << QString();
    }

    // Each row breaks one rule and keeps the rest right, so a 400 points at that rule. The request
    // is built by hand because providerRedirect() always sends acceptable values.
    void providerPage_refusesUnsafeRequests()
    {
        QFETCH(QString, redirect);
        QFETCH(QString, method);
        QFETCH(QString, state);
        // With an identity waiting, the refusal cannot be blamed on the page having nobody to sign
        // in.
        m_identity->queueIdentity(u"google"_s, {Identity::Kind::New, u"x@example.com"_s, {}, {}, true, false});
        QUrlQuery query;
        query.addQueryItem(u"key"_s, m_identity->publishableKey());
        query.addQueryItem(u"redirect_uri"_s, redirect);
        // An empty state means that the parameter is left out, not sent empty.
        if (!state.isEmpty())
            query.addQueryItem(u"state"_s, state);
        query.addQueryItem(u"code_challenge"_s, base64Url(QCryptographicHash::hash("v", QCryptographicHash::Sha256)));
        query.addQueryItem(u"code_challenge_method"_s, method);
        const HttpResult page = m_http->send("GET", "/identity/v1/oauth/google/authorize?" + query.toString(QUrl::FullyEncoded).toUtf8());
        QCOMPARE(page.status, 400);
        QCOMPARE(m_backend->violations().size(), 1);
    }

    void deletion_removesTheAccount()
    {
        const QString userId = m_identity->addUser(u"gone@example.com"_s, u"Gone"_s, {});
        // Goes straight to a signed-in client through the service, as the email steps are not what
        // is tested here.
        const QString credential = m_identity->signedInClient(userId);
        const QString token = m_identity->tokenFor(credential);
        QCOMPARE(m_http->api("GET", "/api/organizations", token).status, 200);

        QCOMPARE(call(credential, "DELETE", "/client/user").status, 200);
        QVERIFY(!m_state->user(userId));
        QCOMPARE(m_http->api("GET", "/api/organizations", token).status, 401);
        const HttpResult again = call(newClient(), "POST", "/client/sign_ins", {{u"identifier"_s, u"gone@example.com"_s}});
        QCOMPARE(again.status, 422);
        // The credential outlives the account, but with no signed-in user left a second delete is
        // answered 401.
        QCOMPARE(call(credential, "DELETE", "/client/user").status, 401);
    }

    void wrongShapedRequests_areViolations_data()
    {
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<QByteArray>("body");

        QTest::newRow("sign-in without identifier") << QByteArray("/client/sign_ins") << QByteArray(R"({"email":"a@b.c"})");
        QTest::newRow("sign-up with a number") << QByteArray("/client/sign_ups") << QByteArray(R"({"emailAddress":5})");
        // The attempt id does not exist, yet a violation is expected and not the not-found reply a
        // well-formed request would get. The shape therefore has to be judged before the id is
        // looked up.
        QTest::newRow("prepare without strategy") << QByteArray("/client/sign_ins/sia_x/prepare_first_factor") << QByteArray("{}");
        QTest::newRow("attempt with null code") << QByteArray("/client/sign_ins/sia_x/attempt_first_factor")
                                               << QByteArray(R"({"strategy":"email_code","code":null})");
        QTest::newRow("exchange without verifier") << QByteArray("/client/oauth/token")
                                                  << QByteArray(R"({"provider":"google","code":"c","redirectUri":"r"})");
        QTest::newRow("id token with extra key") << QByteArray("/client/id_token")
                                                << QByteArray(R"({"provider":"apple","token":"t","nonce":"n"})");
        QTest::newRow("not JSON") << QByteArray("/client/sign_ins") << QByteArray("identifier=a");
    }

    void wrongShapedRequests_areViolations()
    {
        QFETCH(QByteArray, path);
        QFETCH(QByteArray, body);
        const QString credential = newClient();
        // Sent as raw bytes because call() can only send a JSON object, and one row is not JSON.
        // Key and credential are valid, so the body is the only thing wrong.
        const HttpResult reply = m_http->send("POST", "/identity/v1" + path, body,
                                              {{"Content-Type", "application/json"},
                                               {IdentityService::keyHeader, m_identity->publishableKey().toUtf8()},
                                               {IdentityService::clientHeader, credential.toUtf8()}});
        QCOMPARE(reply.status, 400);
        QCOMPARE(m_backend->violations().size(), 1);
    }

    void credentials_areRequired()
    {
        const HttpResult noKey = m_http->send("POST", "/identity/v1/clients");
        QCOMPARE(noKey.status, 401);
        QCOMPARE(m_backend->violations().size(), 1);
        // Clearing here makes the last check speak for the second request alone: a missing key is
        // a violation, while an unknown credential is just a 401.
        m_backend->clearViolations();
        const HttpResult noClient = call(u"not-a-credential"_s, "GET", "/client");
        QCOMPARE(noClient.status, 401);
        QCOMPARE(messageRow(noClient.object()), 0);
        QVERIFY(m_backend->violations().isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestBackendIdentity)
#include "tst_backendidentity.moc"
