/*
 * Signs in by emailed code, Google and Apple, and checks the result, error text, session and log
 * output. Two kinds of time are involved: network replies arrive through the real event loop and
 * are awaited with qWaitFor, while the flow's delays and time-outs run on the manual scheduler and
 * need advance(). A typical test prepares the identity service, starts a step with record(), waits
 * for m_result and ends in checkSignedInAndRoomOpens(). Texts collected in m_secrets along the way
 * are searched for in the log by cleanup(), so those checks apply to each test.
 */
#include "../backend/backendfixture.h"
#include "../backend/wsclient.h"

#include <account/authflowmanager.h>
#include <account/authmanager.h>
#include <account/credentialstore.h>
#include <account/httpidentityclient.h>

#include <backend/identityservice.h>
#include <core/hosts.h>
#include <core/log.h>

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTest>
#include <QUrlQuery>
#include <memory>

using namespace Qt::StringLiterals;
using namespace tolvu;
using namespace tolvu::account;
using namespace tolvu::testsupport;
using Identity = IdentityService::ProviderIdentity;

// Lets a data column carry an expected error; an empty optional means that no error may be shown.
Q_DECLARE_METATYPE(std::optional<QString>)

// The sign-in flows end to end: the flow manager over the HTTP identity client against the test backend,
// with a scripted browser following the provider page's redirect to the loopback listener.
class TestSignInPeer final : public BackendFixture
{
    Q_OBJECT

private:
    std::unique_ptr<core::ScopedScheduler> m_scopedScheduler;
    std::unique_ptr<core::LogCapture> m_log;
    // Borrowed from the running backend and fetched again in init(), because the backend is
    // restarted between tests.
    IdentityService *m_identity = nullptr;
    std::unique_ptr<QNetworkAccessManager> m_network;
    // Plays the browser. A manager separate from the client's own keeps its cookies and
    // connections apart.
    std::unique_ptr<QNetworkAccessManager> m_browser;
    std::unique_ptr<MemoryCredentialStore> m_store;
    std::unique_ptr<HttpIdentityClient> m_client;
    std::unique_ptr<AuthManager> m_auth;
    std::unique_ptr<AuthFlowManager> m_flow;
    // Addresses the client asked to open, in order; tests use it to see that a page was requested,
    // and how often.
    QList<QUrl> m_opened;
    // When false, the page is requested but not visited, like a user who leaves the browser alone.
    bool m_followPage = true;
    // Empty until a completion has run, which sets it apart from a sign-in that ended with false.
    std::optional<bool> m_result;
    QStringList m_secrets; // texts no log line may hold

    AuthFlowManager::Completion record()
    {
        // Clears the previous result, so the wait after a second step such as submitName() cannot
        // be satisfied by the first step's outcome.
        m_result.reset();
        return [this](bool signedIn) { m_result = signedIn; };
    }

    bool waitForResult() { return QTest::qWaitFor([this] { return m_result.has_value(); }, 10000); }

    bool sendCode()
    {
        // Reports that sending has ended, not that it worked: codeErrors() gets true here for a
        // malformed address as well.
        bool finished = false;
        m_flow->sendCode([&finished] { finished = true; });
        return QTest::qWaitFor([&finished] { return finished; }, 10000);
    }

    // Lets the half-second wait pass once the flow has logged the line that comes before it.
    bool passWait(const QString &lineBefore)
    {
        // Fails if the line does not appear or if a result is already there, since the flow must
        // still be waiting at this point.
        if (!QTest::qWaitFor([&] { return m_log->containsPrefix(lineBefore); }, 10000) || m_result)
            return false;
        // The flow's delay runs on the manual scheduler and would not end by itself. Advancing
        // before the line is logged would spend the time before the delay begins.
        m_scheduler.advance(500);
        return waitForResult();
    }

    QString typeCode(const QString &email)
    {
        // Reads the code from the service in place of an inbox and records it as a text the log
        // must not hold. It is also returned, so that a test can pick a different one.
        const QString code = m_identity->lastCode(email);
        m_secrets.append(code);
        m_flow->setCode(code);
        return code;
    }

    // After a sign-in: the manager follows the session and its token opens the user's registry room.
    void checkSignedInAndRoomOpens()
    {
        // The flow signs in through the client, and the auth manager takes up the new session on
        // this call. A failed check leaves just this helper, though Qt Test still marks the test
        // as failed.
        m_auth->updateFromSession();
        QVERIFY(m_auth->currentUserId());
        std::optional<TokenResult> token;
        m_auth->getToken(this, [&token](const TokenResult &result) { token = result; });
        QVERIFY(QTest::qWaitFor([&token] { return token.has_value(); }, 10000));
        // The result is a variant whose QString alternative is the token, so this is checked
        // before std::get, which would throw on another alternative.
        QVERIFY(std::holds_alternative<QString>(*token));
        const QString jwt = std::get<QString>(*token);
        m_secrets.append(jwt);
        WsClient room;
        // The room's path is built from the user's id, and the connection carries the token just
        // issued.
        QVERIFY(room.open(m_backend->wsUrl(u"/parties/registry/registry-"_s + *m_auth->currentUserId(), jwt)));
    }

    QList<TestBackend::LogEntry> requestsTo(const QByteArray &path) const
    {
        QList<TestBackend::LogEntry> found;
        for (const TestBackend::LogEntry &entry : m_backend->log(TestBackend::LogEntry::Kind::Request)) {
            // Matches by prefix, so a path followed by a query string is found too.
            if (entry.rawPath.startsWith(path))
                found.append(entry);
        }
        return found;
    }

private slots:
    void init()
    {
        // Must come first, as the identity service, the host address and the publishable key are
        // taken from the running backend.
        QVERIFY(startBackend());
        m_scopedScheduler = std::make_unique<core::ScopedScheduler>(&m_scheduler);
        m_log = std::make_unique<core::LogCapture>();
        m_identity = identityService(*m_backend);
        m_network = std::make_unique<QNetworkAccessManager>();
        m_browser = std::make_unique<QNetworkAccessManager>();
        m_store = std::make_unique<MemoryCredentialStore>();
        // The client is given raw pointers to the store and the network manager, so both exist
        // before it and are destroyed after it.
        m_client = std::make_unique<HttpIdentityClient>(core::hostBaseUrl(m_backend->host()), m_store.get(), m_network.get());
        // The same test object serves all the tests, so state left by the previous one is cleared
        // here.
        m_opened.clear();
        m_followPage = true;
        m_secrets.clear();
        m_client->setBrowserOpener([this](const QUrl &url) {
            m_opened.append(url);
            const QUrlQuery query(url);
            // Recorded in decoded form, so that the search in cleanup() matches the plain text of
            // the value.
            m_secrets.append(query.queryItemValue(u"state"_s, QUrl::FullyDecoded));
            m_secrets.append(query.queryItemValue(u"redirect_uri"_s, QUrl::FullyDecoded));
            if (m_followPage) {
                QNetworkRequest request(url);
                // The provider page answers with a redirect to the loopback listener, and
                // following it is what carries the outcome back to the client. This policy allows
                // http to http but not https to http.
                request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
                QNetworkReply *page = m_browser->get(request);
                // Nobody waits for the page itself, so the reply deletes itself when it is done.
                connect(page, &QNetworkReply::finished, page, &QObject::deleteLater);
            }
            return true;
        });
        m_auth = std::make_unique<AuthManager>(m_client.get());
        bool configured = false;
        m_auth->configure(m_identity->publishableKey(), this, [&configured] { configured = true; });
        // Configuration finishes through the event loop, and the flow manager is built after it
        // has completed.
        QVERIFY(QTest::qWaitFor([&configured] { return configured; }, 10000));
        m_flow = std::make_unique<AuthFlowManager>(m_client.get(), &m_scheduler);
        m_result.reset();
    }

    void cleanup()
    {
        for (const QString &line : m_log->lines()) {
            for (const QString &secret : std::as_const(m_secrets)) {
                // A string contains the empty string, so a value that was not set would make this
                // check fail for each line.
                if (!secret.isEmpty())
                    QVERIFY2(!line.contains(secret), qPrintable(line));
            }
            // These pieces belong to the browser sign-in's addresses (code_challenge is the PKCE
            // parameter), so finding one would mean that an address had been logged.
            QVERIFY2(!line.contains(u"/callback"_s) && !line.contains(u"code_challenge"_s), qPrintable(line));
        }
        QVERIFY2(m_backend->violations().isEmpty(), qPrintable(m_backend->violations().join(u'\n')));
        // Torn down against the order of construction: the managers use the client, the client
        // uses the store and network, and the backend goes last. The checks above need the log and
        // the backend still in place.
        m_flow.reset();
        m_auth.reset();
        m_client.reset();
        m_store.reset();
        m_browser.reset();
        m_network.reset();
        m_log.reset();
        m_scopedScheduler.reset();
        stopBackend();
    }

    void emailCode_data()
    {
        // The columns status, missing and createSession script the service's answer to a sign-up
        // and are not used for an existing account. The column waits marks the row in which the
        // flow pauses half a second before giving its result.
        QTest::addColumn<bool>("existing");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QStringList>("missing");
        QTest::addColumn<bool>("createSession");
        QTest::addColumn<bool>("waits");
        QTest::addColumn<bool>("result");
        QTest::addColumn<bool>("collectsName");
        QTest::addColumn<std::optional<QString>>("error");

        const QStringList names{u"first_name"_s, u"last_name"_s};
        QTest::newRow("existing account") << true << QString() << QStringList() << false << false << true << false << std::optional<QString>();
        // With just the two names missing and no session, the flow reports false without an error
        // and opens the name step.
        QTest::newRow("sign-up with the name step") << false << u"missing_requirements"_s << names << false << false << false << true << std::optional<QString>();
        QTest::newRow("sign-up complete at once") << false << u"complete"_s << QStringList() << false << false << true << false << std::optional<QString>();
        // A session counts as signed in, even though the status still names a missing field.
        QTest::newRow("missing requirements with a session") << false << u"missing_requirements"_s << QStringList{u"username"_s} << true << false << true << false << std::optional<QString>();
        // A username cannot be supplied in the name step, so the flow ends with an error instead
        // of asking for names.
        QTest::newRow("first name and another field") << false << u"missing_requirements"_s << QStringList{u"first_name"_s, u"username"_s} << false << true << false << false
                                                      << std::optional<QString>(u"Additional information required. Please try again."_s);
    }

    void emailCode()
    {
        QFETCH(bool, existing);
        QFETCH(QString, status);
        QFETCH(QStringList, missing);
        QFETCH(bool, createSession);
        QFETCH(bool, waits);
        QFETCH(bool, result);
        QFETCH(bool, collectsName);
        QFETCH(std::optional<QString>, error);

        const QString email = u"ada@example.com"_s;
        // Whether the account exists beforehand decides the branch the flow takes; a new address
        // gets its scripted sign-up outcome instead.
        if (existing)
            m_identity->addUser(email, u"Ada"_s, u"Lovelace"_s);
        else
            m_identity->setSignUpOutcome(email, {status, missing, createSession});
        m_flow->setEmail(email);
        QVERIFY(sendCode());
        QVERIFY(m_flow->isVerifying());
        QCOMPARE(m_flow->isNewUser(), !existing);
        QCOMPARE(m_log->lines().last(), existing ? u"✅ [AuthFlowManager] Sign-in code sent (existing user)"_s
                                                 : u"✅ [AuthFlowManager] Sign-up code sent (new user)"_s);

        typeCode(email);
        m_flow->verifyCode(record());
        // The waiting row has to be released through the scheduler, whereas the others finish on
        // network replies alone.
        QVERIFY(waits ? passWait(u"🔐 [AuthFlowManager] createdSessionId: "_s) : waitForResult());
        QCOMPARE(*m_result, result);
        QCOMPARE(m_flow->error(), error);
        QCOMPARE(m_flow->isCollectingName(), collectsName);
        if (result)
            checkSignedInAndRoomOpens();

        if (collectsName) {
            // The spaces must be gone by the last check, which expects the stored first name to be
            // "Ada".
            m_flow->setFirstName(u" Ada "_s);
            m_flow->setLastName(u"Lovelace"_s);
            m_flow->submitName(record());
            QVERIFY(waitForResult());
            QVERIFY(*m_result);
            // The sign-up kept for the name step has to be dropped once it has been completed.
            QVERIFY(!m_flow->pendingSignUp());
            checkSignedInAndRoomOpens();
            QCOMPARE(m_client->currentUser()->firstName, std::optional<QString>(u"Ada"_s));
        }
    }

    void codeErrors_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("message");
        QTest::newRow("wrong code") << u"wrong"_s << u"Incorrect code. Please try again."_s;
        QTest::newRow("not six digits") << u"short"_s << u"Invalid code. Please check and try again."_s;
        QTest::newRow("expired") << u"expired"_s << u"Code expired. Please request a new one."_s;
        QTest::newRow("rate limited") << u"rate"_s << u"Too many attempts. Please wait and try again."_s;
        QTest::newRow("malformed address") << u"address"_s << u"Please enter a valid email address"_s;
    }

    void codeErrors()
    {
        QFETCH(QString, kind);
        QFETCH(QString, message);
        // A malformed address is refused when the code is requested, so that row uses text that is
        // no address at all.
        const QString email = kind == u"address"_s ? u"not an address"_s : u"new@example.com"_s;
        m_flow->setEmail(email);
        QVERIFY(sendCode());
        if (kind == u"rate"_s) {
            // sendCode() has already used one sending. With codesPerWindow more, the total is one
            // over the limit and the last request is refused.
            for (int i = 0; i < IdentityService::codesPerWindow; ++i) {
                bool finished = false;
                m_flow->resendCode([&finished] { finished = true; });
                QVERIFY(QTest::qWaitFor([&finished] { return finished; }, 10000));
            }
        }
        // These two kinds fail while sending, so the error is checked here and no code is entered.
        if (kind == u"rate"_s || kind == u"address"_s) {
            QCOMPARE(m_flow->error(), std::optional<QString>(message));
            QVERIFY(!m_flow->isLoading());
            return;
        }
        QVERIFY(!m_flow->error());
        const QString code = typeCode(email);
        // Spoils the sign-in in one way per kind. A wrong code is six zeros, or six ones if zeros
        // happen to be the real code; a short one has five digits; an expired one stays correct
        // while the clock moves a second past its lifetime.
        if (kind == u"wrong"_s)
            m_flow->setCode(code == u"000000"_s ? u"111111"_s : u"000000"_s);
        else if (kind == u"short"_s)
            m_flow->setCode(u"12345"_s);
        else
            m_clock.advance(IdentityService::codeLifetimeMs + 1000);
        m_flow->verifyCode(record());
        QVERIFY(waitForResult());
        QVERIFY(!*m_result);
        QCOMPARE(m_flow->error(), std::optional<QString>(message));
        QVERIFY(!m_flow->isLoading());
        QVERIFY(m_log->containsPrefix(u"❌ [AuthFlowManager] Error details: code: "_s));
    }

    void resendCode_decidesAfresh()
    {
        const QString email = u"late@example.com"_s;
        m_flow->setEmail(email);
        QVERIFY(sendCode());
        QVERIFY(m_flow->isNewUser());
        m_identity->addUser(email, u"Late"_s, u"Comer"_s); // the account is made elsewhere meanwhile
        bool finished = false;
        m_flow->resendCode([&finished] { finished = true; });
        // Resending leaves the code step at once and returns to it when the new code has been
        // sent.
        QVERIFY(!m_flow->isVerifying());
        QVERIFY(QTest::qWaitFor([&finished] { return finished; }, 10000));
        QVERIFY(m_flow->isVerifying());
        // The address was new at the first sending, so this shows that the lookup is made again
        // and not remembered.
        QVERIFY(!m_flow->isNewUser());
        // Takes the latest code, the one sent for signing in to the account that now exists.
        typeCode(email);
        m_flow->verifyCode(record());
        QVERIFY(waitForResult());
        QVERIFY(*m_result);
        checkSignedInAndRoomOpens();
    }

    void reset_returnsToTheEmailStep()
    {
        m_flow->setEmail(u"new@example.com"_s);
        QVERIFY(sendCode());
        m_flow->setCode(u"12"_s);
        // Clears the code and the verifying state but keeps the address, so the next sendCode()
        // works without another setEmail().
        m_flow->reset();
        QVERIFY(!m_flow->isVerifying());
        QVERIFY(m_flow->code().isEmpty());
        QCOMPARE(m_flow->email(), u"new@example.com"_s);
        QVERIFY(m_flow->isNewUser());
        QVERIFY(sendCode());
        QVERIFY(m_flow->isVerifying());
    }

    void google_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("withNames");
        QTest::addColumn<bool>("waits");
        QTest::addColumn<bool>("result");
        QTest::addColumn<bool>("collectsName");
        QTest::addColumn<std::optional<QString>>("error");

        // The kind travels as an int, which spares the enum a metatype declaration; google() casts
        // it back.
        QTest::newRow("existing account") << int(Identity::Kind::Existing) << true << false << true << false << std::optional<QString>();
        QTest::newRow("new with names") << int(Identity::Kind::New) << true << false << true << false << std::optional<QString>();
        QTest::newRow("new without names") << int(Identity::Kind::New) << false << false << false << true << std::optional<QString>();
        // The account exists, but the sign-in stops short of a session, so the flow waits half a
        // second and then reports an error.
        QTest::newRow("second factor") << int(Identity::Kind::SecondFactor) << true << true << false << false
                                       << std::optional<QString>(u"Sign-in incomplete. Please try again."_s);
        QTest::newRow("consent denied") << int(Identity::Kind::Denied) << true << false << false << false
                                        << std::optional<QString>(u"Sign-in was cancelled."_s);
    }

    void google()
    {
        QFETCH(int, kind);
        QFETCH(bool, withNames);
        QFETCH(bool, waits);
        QFETCH(bool, result);
        QFETCH(bool, collectsName);
        QFETCH(std::optional<QString>, error);

        const QString email = u"gee@example.com"_s;
        // These two kinds belong to an account that must already be there, while New and Denied
        // start without one.
        if (kind == int(Identity::Kind::Existing) || kind == int(Identity::Kind::SecondFactor))
            m_identity->addUser(email, u"Gee"_s, u"Mail"_s, {u"google"_s});
        // Sets what the provider page will answer on the next visit. The last value drops the ID
        // token, which just the Apple test uses.
        m_identity->queueIdentity(u"google"_s, {Identity::Kind(kind), email, u"Gee"_s, u"Mail"_s, withNames, false});
        m_flow->signInWithGoogle(record());
        // Already set when the call returns, before any network reply has been handled.
        QVERIFY(m_flow->isOAuthInProgress());
        QVERIFY(waits ? passWait(u"✅ [AuthFlowManager] Google sign-in — status: "_s) : waitForResult());
        QCOMPARE(*m_result, result);
        QCOMPARE(m_flow->error(), error);
        QCOMPARE(m_flow->isCollectingName(), collectsName);
        QVERIFY(!m_flow->isOAuthInProgress());
        // The provider stays recorded after the attempt has ended, unlike the progress flag.
        QCOMPARE(m_flow->oauthProvider(), std::optional<SocialProvider>(SocialProvider::google));
        QCOMPARE(m_opened.size(), 1);
        if (result)
            checkSignedInAndRoomOpens();
        if (collectsName) {
            m_flow->setFirstName(u"Gee"_s);
            m_flow->setLastName(u"Mail"_s);
            m_flow->submitName(record());
            QVERIFY(waitForResult());
            QVERIFY(*m_result);
            checkSignedInAndRoomOpens();
        }
        if (kind == int(Identity::Kind::Denied))
            QVERIFY(m_log->containsPrefix(u"❌ [AuthFlowManager] Google OAuth error: code: oauth_cancelled"_s));
    }

    void browserClosed_cancelAndTimeOut_data()
    {
        QTest::addColumn<QString>("provider");
        QTest::addColumn<bool>("timeOut");
        QTest::newRow("google cancel") << u"google"_s << false;
        QTest::newRow("google time-out") << u"google"_s << true;
        QTest::newRow("apple cancel") << u"apple"_s << false;
        QTest::newRow("apple time-out") << u"apple"_s << true;
    }

    void browserClosed_cancelAndTimeOut()
    {
        QFETCH(QString, provider);
        QFETCH(bool, timeOut);
        const bool google = provider == u"google"_s;
        // Without the redirect no answer reaches the listener, so the attempt can end just by
        // cancelling or by the time-out.
        m_followPage = false;
        if (google)
            m_flow->signInWithGoogle(record());
        else
            m_flow->signInWithApple(record());
        QVERIFY(QTest::qWaitFor([this] { return !m_opened.isEmpty(); }, 10000));
        // Stops one millisecond short of the limit, so the next step alone decides how the attempt
        // ends.
        m_scheduler.advance(BrowserSignIn::timeoutMs - 1);
        QVERIFY(m_flow->isOAuthInProgress());
        if (timeOut)
            m_scheduler.advance(1);
        else
            m_client->cancelBrowserSignIn();
        QVERIFY(waitForResult());
        QVERIFY(!*m_result);
        // Cancelling and timing out give false without a message, in contrast to consent denied on
        // the page, which google() expects to show one.
        QVERIFY(!m_flow->error());
        QVERIFY(!m_flow->isOAuthInProgress());
        QCOMPARE(m_flow->oauthProvider(), std::optional<SocialProvider>(google ? SocialProvider::google : SocialProvider::apple));
        QCOMPARE(m_log->lines().last(), google ? u"🔐 [AuthFlowManager] Google OAuth cancelled by user"_s
                                               : u"🔐 [AuthFlowManager] Apple Sign-In cancelled by user"_s);
        // No authorization code came back, so there was nothing to exchange and no token request
        // may have been sent.
        QVERIFY(requestsTo("/identity/v1/client/oauth/token").isEmpty());
    }

    void apple_data()
    {
        QTest::addColumn<bool>("withNames");
        QTest::addColumn<bool>("dropToken");
        QTest::newRow("names passed on") << true << false;
        QTest::newRow("no names") << false << false;
        QTest::newRow("no token") << true << true;
    }

    void apple()
    {
        QFETCH(bool, withNames);
        QFETCH(bool, dropToken);
        // The names are set in both cases, and withNames decides whether the provider passes them
        // on.
        m_identity->queueIdentity(u"apple"_s, {Identity::Kind::New, u"ann@example.com"_s, u"Ann"_s, u"Apple"_s, withNames, dropToken});
        m_flow->signInWithApple(record());
        QVERIFY(waitForResult());
        const QList<TestBackend::LogEntry> idTokenRequests = requestsTo("/identity/v1/client/id_token");
        if (dropToken) {
            QVERIFY(!*m_result);
            QCOMPARE(m_flow->error(), std::optional<QString>(u"Could not retrieve Apple ID token."_s));
            // Without a token from the provider, the client has to stop before it asks the service
            // to sign in.
            QVERIFY(idTokenRequests.isEmpty());
            QVERIFY(!m_flow->isOAuthInProgress());
            QCOMPARE(m_flow->oauthProvider(), std::optional<SocialProvider>(SocialProvider::apple));
            return;
        }
        QCOMPARE(idTokenRequests.size(), 1);
        const QJsonObject body = QJsonDocument::fromJson(idTokenRequests.first().data).object();
        QCOMPARE(body.value(u"provider"_s).toString(), u"apple"_s);
        // Recorded after the sign-in, which is early enough because the log is searched in
        // cleanup().
        m_secrets.append(body.value(u"token"_s).toString());
        // Names that were not given must be absent from the request, not sent as empty strings.
        QCOMPARE(body.contains(u"firstName"_s), withNames);
        if (withNames) {
            QCOMPARE(body.value(u"firstName"_s).toString(), u"Ann"_s);
            QCOMPARE(body.value(u"lastName"_s).toString(), u"Apple"_s);
        }
        // Without names the new account waits for the name step.
        QCOMPARE(*m_result, withNames);
        QCOMPARE(m_flow->isCollectingName(), !withNames);
        QVERIFY(!m_flow->error());
        if (withNames)
            checkSignedInAndRoomOpens();
    }
};

// Needs an event loop for the network but no widgets, so a QCoreApplication is enough.
QTEST_GUILESS_MAIN(TestSignInPeer)
#include "tst_signinpeer.moc"
