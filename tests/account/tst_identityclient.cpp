/*
 * Drives HttpIdentityClient over HTTP against the fixture's test backend, and AuthManager on top
 * of it. A test fills the memory store or leaves it empty, builds a client with makeClient, loads
 * it, then makes calls whose replies land in Answer objects while the event loop runs. Results are
 * checked from three sides: the client's own state, what the store keeps, and the requests and
 * violations the backend recorded. The store outlives a client within a test, so a second client
 * on it plays the next start of the program. init() and cleanup() build and drop everything around
 * each test.
 */
#include "../backend/backendfixture.h"

#include <account/authmanager.h>
#include <account/credentialstore.h>
#include <account/httpidentityclient.h>
#include <backend/identityservice.h>
#include <core/hosts.h>
#include <core/log.h>

#include <QNetworkAccessManager>
#include <QSignalSpy>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace tolvu;
using namespace tolvu::testsupport;
using account::HttpIdentityClient;
using account::IdentityError;
using account::IdentityResult;

namespace {

// Collects one answer of the client.
template <typename T>
struct Answer
{
    std::optional<IdentityResult<T> > result;
    account::IdentityCallback<T> callback()
    {
        // The callback holds a pointer to this object, so the Answer has to stay in place until
        // the reply has come.
        return [this](const IdentityResult<T> &r) { result = r; };
    }
    // False both before an answer and after an error, so a wait on ok() works, but a failed call
    // then runs into the timeout.
    bool ok() const { return result && std::holds_alternative<T>(*result); }
    // Call this only after ok(), and error() only after a failure: the optional is not checked
    // here, and std::get throws on the wrong alternative.
    const T &value() const { return std::get<T>(*result); }
    IdentityError error() const { return std::get<IdentityError>(*result); }
};

} // namespace

class TestIdentityClient final : public BackendFixture
{
    Q_OBJECT

private:
    IdentityService *m_identity = nullptr;
    std::unique_ptr<QNetworkAccessManager> m_network;
    // The client holds a plain pointer to this and to m_network, so both must outlive it.
    std::unique_ptr<account::MemoryCredentialStore> m_store;
    std::unique_ptr<HttpIdentityClient> m_client;
    std::unique_ptr<core::ScopedClock> m_scopedClock;
    std::unique_ptr<core::LogCapture> m_log;

    // Reads the port at each call. The test that stops and restarts the backend counts on the port
    // staying the same, since its client keeps the URL it was built with.
    QUrl baseUrl() const { return *core::hostBaseUrl(u"127.0.0.1:%1"_s.arg(m_backend->port())); }

    // Replaces any earlier client but leaves the store alone. An empty url stands for a host that
    // is not configured. An AuthManager takes a plain pointer to the client, so make the manager
    // after this call.
    void makeClient(std::optional<QUrl> url, const QString &key)
    {
        m_client = std::make_unique<HttpIdentityClient>(url, m_store.get(), m_network.get());
        m_client->configure(key);
    }

    Answer<account::Done> load()
    {
        Answer<account::Done> answer;
        m_client->load(this, answer.callback());
        // QTRY_VERIFY runs the event loop, which lets the reply arrive. On a timeout it returns
        // without a value, which only compiles in a void function, hence the lambda; the caller
        // then gets an Answer whose ok() is false.
        [&] { QTRY_VERIFY(answer.result); }();
        return answer;
    }

    // Matches by the start of the path: "/identity/v1/client" would also count
    // "/identity/v1/clients" and "/identity/v1/client/user", so callers pass the longest part that
    // is fixed.
    int requests(const QByteArray &method, const QByteArray &path) const
    {
        int count = 0;
        for (const auto &entry : m_backend->log(TestBackend::LogEntry::Kind::Request))
            count += entry.method == method && entry.rawPath.startsWith(path);
        return count;
    }

    // No captured line holds any of the secrets.
    void verifyNoSecretLogged(const QStringList &secrets)
    {
        for (const QString &line : m_log->lines()) {
            // An empty secret is passed over because contains() is true for it on every line. A
            // failed check returns from this helper only; the test is marked as failed but the
            // caller carries on.
            for (const QString &secret : secrets)
                QVERIFY2(secret.isEmpty() || !line.contains(secret), qPrintable(line));
        }
    }

private slots:
    void init()
    {
        // The clock and the log capture come first, so that they are in place before the backend
        // or a client can use them.
        m_scopedClock = std::make_unique<core::ScopedClock>(&m_clock);
        m_log = std::make_unique<core::LogCapture>();
        QVERIFY(startBackend());
        m_identity = identityService(*m_backend);
        m_network = std::make_unique<QNetworkAccessManager>();
        m_store = std::make_unique<account::MemoryCredentialStore>();
    }

    void cleanup()
    {
        // The client goes before the store and the network manager it points to, and the backend
        // stops while the clock and the log capture still stand. Qt Test also runs this after a
        // failed test.
        m_client.reset();
        m_store.reset();
        m_network.reset();
        stopBackend();
        m_log.reset();
        m_scopedClock.reset();
    }

    void load_withoutCredential_makesAClientAndIsSignedOut()
    {
        makeClient(baseUrl(), m_identity->publishableKey());
        QCOMPARE(m_client->clientState().has_value(), false);
        const auto answer = load();
        QVERIFY(answer.ok());
        QVERIFY(m_client->isLoaded());
        QVERIFY(m_store->credential);
        QCOMPARE(m_client->currentUser().has_value(), false);
        QCOMPARE(m_client->currentSession().has_value(), false);
        QVERIFY(m_client->clientState());
        QCOMPARE(requests("POST", "/identity/v1/clients"), 1);
        QVERIFY(m_backend->violations().isEmpty());
    }

    void load_withStoredSession_readsTheUser()
    {
        const QString userId = m_identity->addUser(u"ada@example.com"_s, u"Ada"_s, u"Lovelace"_s);
        m_store->credential = m_identity->signedInClient(userId);
        makeClient(baseUrl(), m_identity->publishableKey());
        QVERIFY(load().ok());
        QVERIFY(m_client->currentUser());
        QCOMPARE(m_client->currentUser()->id, userId);
        QCOMPARE(m_client->currentUser()->primaryEmailAddress, std::optional(u"ada@example.com"_s));
        QCOMPARE(m_client->currentUser()->firstName, std::optional(u"Ada"_s));
        QCOMPARE(m_client->currentSession()->userId, userId);
        QCOMPARE(requests("POST", "/identity/v1/clients"), 0);
        QVERIFY(m_backend->violations().isEmpty());
    }

    void load_wrongKey_failsAndKeepsTheCredential()
    {
        m_store->credential = u"kept-credential"_s;
        makeClient(baseUrl(), u"pk_wrong"_s);
        const auto answer = load();
        QVERIFY(!answer.ok());
        QCOMPARE(answer.error().code, u"publishable_key_invalid"_s);
        QCOMPARE(answer.error().httpStatus, 401);
        // A 401 about the key says nothing of the credential, so the kept one stays. A credential
        // the service does not know is replaced instead, as load_unknownCredential_startsAfresh
        // shows.
        QCOMPARE(m_store->credential, std::optional(u"kept-credential"_s));
        QCOMPARE(m_client->isLoaded(), false);

        // The authentication manager turns it into its error state.
        account::AuthManager auth(m_client.get());
        bool done = false;
        // The callback takes no argument: it says only that configuring is over, and state() tells
        // how it went.
        auth.configure(u"pk_wrong"_s, this, [&] { done = true; });
        QTRY_VERIFY(done);
        QCOMPARE(auth.state().errorMessage(), u"Failed to initialize authentication"_s);
        m_backend->clearViolations();
    }

    void load_noHost_failsWithoutARequest()
    {
        makeClient(std::nullopt, m_identity->publishableKey());
        const auto answer = load();
        QVERIFY(!answer.ok());
        QCOMPARE(answer.error().code, u"not_configured"_s);
        QVERIFY(m_backend->log().isEmpty());
        QCOMPARE(m_store->credential.has_value(), false);

        Answer<account::SignInAttempt> signIn;
        m_client->createSignIn(u"ada@example.com"_s, this, signIn.callback());
        QTRY_VERIFY(signIn.result);
        QCOMPARE(signIn.error().code, u"not_configured"_s);
    }

    void load_unknownCredential_startsAfresh()
    {
        m_store->credential = u"forgotten-by-the-service"_s;
        makeClient(baseUrl(), m_identity->publishableKey());
        QVERIFY(load().ok());
        QVERIFY(m_store->credential);
        QVERIFY(*m_store->credential != u"forgotten-by-the-service"_s);
        QCOMPARE(m_client->currentUser().has_value(), false);
    }

    void brokenReply_isAnErrorAndLeavesTheCredential_data()
    {
        QTest::addColumn<ScriptedReply>("reply");
        ScriptedReply notJson = ScriptedReply::reply(200, "<html>hello</html>", "text/html");
        // This body would be accepted as it stands; the kind set below is what breaks the reply.
        ScriptedReply truncated = ScriptedReply::reply(200, "{\"id\":\"client_1\",\"signIn\":null,\"signUp\":null,\"session\":null,\"user\":null}");
        truncated.kind = ScriptedReply::Kind::Truncated;
        // "session" is left out here, where the row above has it as null: null means nobody is
        // signed in, a missing field means a broken reply.
        ScriptedReply shortOfField = ScriptedReply::reply(200, "{\"id\":\"client_1\",\"signIn\":null,\"signUp\":null,\"user\":null}");
        ScriptedReply userShortOfField = ScriptedReply::reply(
            200, "{\"id\":\"c\",\"signIn\":null,\"signUp\":null,\"session\":{\"id\":\"s\",\"userId\":\"u\",\"status\":\"active\"},\"user\":{\"id\":\"u\"}}");
        // Valid JSON with all the needed fields, so only its size can fail it: maxReplyBytes of
        // padding plus the text around it must exceed the limit.
        QByteArray big = "{\"id\":\"client_1\",\"signIn\":null,\"signUp\":null,\"session\":null,\"user\":null,\"pad\":\"";
        big += QByteArray(HttpIdentityClient::maxReplyBytes, 'x');
        big += "\"}";
        ScriptedReply tooLarge = ScriptedReply::reply(200, big);
        // An error status whose body has no errors list gives invalid_response; with a proper list
        // the service's own code comes through, as the sign-out test shows.
        ScriptedReply errorWithoutErrors = ScriptedReply::reply(500, "{\"oops\":true}");
        QTest::newRow("not JSON") << notJson;
        QTest::newRow("truncated") << truncated;
        QTest::newRow("short of a field") << shortOfField;
        QTest::newRow("user short of a field") << userShortOfField;
        QTest::newRow("over 1 MB") << tooLarge;
        QTest::newRow("failure without errors") << errorWithoutErrors;
    }

    void brokenReply_isAnErrorAndLeavesTheCredential()
    {
        QFETCH(ScriptedReply, reply);
        const QString userId = m_identity->addUser(u"ada@example.com"_s, u"Ada"_s, {});
        const QString credential = m_identity->signedInClient(userId);
        m_store->credential = credential;
        // Scripts one reply for this route, so the second load below gets the service's ordinary
        // answer.
        m_backend->scriptRoute("GET", u"/identity/v1/client"_s, {reply});
        makeClient(baseUrl(), m_identity->publishableKey());
        const auto answer = load();
        QVERIFY(!answer.ok());
        QCOMPARE(answer.error().code, u"invalid_response"_s);
        QVERIFY(answer.error().description().startsWith(u"code: invalid_response, message: The identity service's reply "_s));
        QCOMPARE(m_store->credential, std::optional(credential));
        QCOMPARE(m_client->currentUser().has_value(), false);
        verifyNoSecretLogged({credential});

        // The next load, with a sound reply, finds the kept session.
        QVERIFY(load().ok());
        QCOMPARE(m_client->currentUser()->id, userId);
    }

    void emailCodeSignIn_makesTheSessionCurrent()
    {
        const QString userId = m_identity->addUser(u"ada@example.com"_s, u"Ada"_s, u"Lovelace"_s);
        makeClient(baseUrl(), m_identity->publishableKey());
        QVERIFY(load().ok());
        // Made after the load, so it counts only what the sign-in does.
        QSignalSpy changed(m_client.get(), &account::IdentityClient::currentUserChanged);

        Answer<account::SignInAttempt> created;
        m_client->createSignIn(u"ada@example.com"_s, this, created.callback());
        // The callback must not run inside the call itself; the answer comes once the event loop
        // runs.
        QCOMPARE(created.result.has_value(), false);
        QTRY_VERIFY(created.result);
        QVERIFY(created.ok());
        QCOMPARE(created.value().status, account::SignInStatus::needsFirstFactor);

        Answer<account::SignInAttempt> prepared;
        m_client->prepareFirstFactor(created.value().id, this, prepared.callback());
        QTRY_VERIFY(prepared.result);
        QVERIFY(prepared.ok());
        const QString code = m_identity->lastCode(u"ada@example.com"_s);
        QCOMPARE(code.size(), 6);

        Answer<account::SignInAttempt> wrong;
        // Picks a code sure to be wrong: if the real code is 482913 it sends 000000, and if the
        // real code is 000000 it sends 111111.
        m_client->attemptFirstFactor(created.value().id, code == u"000000"_s ? u"111111"_s : u"000000"_s, this,
                                     wrong.callback());
        QTRY_VERIFY(wrong.result);
        QCOMPARE(wrong.error().code, u"form_code_incorrect"_s);
        QCOMPARE(wrong.error().httpStatus, 422);

        Answer<account::SignInAttempt> attempted;
        // One wrong code does not use up the attempt; the same id is tried again with the real
        // one.
        m_client->attemptFirstFactor(created.value().id, code, this, attempted.callback());
        QTRY_VERIFY(attempted.result);
        QVERIFY(attempted.ok());
        QCOMPARE(attempted.value().status, account::SignInStatus::complete);
        QCOMPARE(m_client->currentUser()->id, userId);
        QCOMPARE(changed.count(), 1);
        // The completed attempt is no longer pending.
        QCOMPARE(m_client->clientState()->signIn.has_value(), false);
        QVERIFY(m_backend->violations().isEmpty());
        verifyNoSecretLogged({code, *m_store->credential});
    }

    void signUp_withNames_completes()
    {
        makeClient(baseUrl(), m_identity->publishableKey());
        QVERIFY(load().ok());
        Answer<account::SignUpAttempt> created;
        m_client->createSignUp(u"new@example.com"_s, this, created.callback());
        QTRY_VERIFY(created.result);
        QVERIFY(created.ok());
        QCOMPARE(created.value().status, account::SignUpStatus::missingRequirements);
        // Requirements fall away in steps: first the address is unverified, then the names are
        // missing, and only updateSignUp completes the attempt.
        QCOMPARE(created.value().unverifiedFields, QStringList{u"email_address"_s});
        Answer<account::SignUpAttempt> prepared;
        m_client->prepareVerification(created.value().id, this, prepared.callback());
        QTRY_VERIFY(prepared.result);
        Answer<account::SignUpAttempt> verified;
        m_client->attemptVerification(created.value().id, m_identity->lastCode(u"new@example.com"_s), this,
                                      verified.callback());
        QTRY_VERIFY(verified.result);
        QVERIFY(verified.ok());
        // The extra parentheses keep the preprocessor from splitting the list at its comma.
        QCOMPARE(verified.value().missingFields, (QStringList{u"first_name"_s, u"last_name"_s}));
        QCOMPARE(m_client->clientState()->signUp, verified.value());
        Answer<account::SignUpAttempt> named;
        m_client->updateSignUp(created.value().id, u"New"_s, u"Person"_s, this, named.callback());
        QTRY_VERIFY(named.result);
        QVERIFY(named.ok());
        QCOMPARE(named.value().status, account::SignUpStatus::complete);
        QVERIFY(m_client->currentUser());
        QCOMPARE(m_client->currentUser()->firstName, std::optional(u"New"_s));
        QVERIFY(m_backend->violations().isEmpty());
    }

    void token_isCachedAndRenewedAfterThePeersClockPassesExpiry()
    {
        const QString userId = m_identity->addUser(u"ada@example.com"_s, u"Ada"_s, {});
        m_store->credential = m_identity->signedInClient(userId);
        makeClient(baseUrl(), m_identity->publishableKey());
        QVERIFY(load().ok());
        account::AuthManager auth(m_client.get());
        // Takes over the session the client has already loaded, without a configure() of the
        // manager.
        auth.updateFromSession();

        // Asks for a token and waits for it. An error answer makes std::get throw, and a timeout
        // gives an empty string.
        const auto token = [&] {
            std::optional<account::TokenResult> result;
            auth.getToken(this, [&](const account::TokenResult &r) { result = r; });
            [&] { QTRY_VERIFY(result); }();
            return result ? std::get<QString>(*result) : QString();
        };
        const QString first = token();
        QVERIFY(!first.isEmpty());
        QCOMPARE(token(), first);
        // Two calls, one request: the second was answered from the cache. The path stops before
        // the session id, so a request for any session counts.
        QCOMPARE(requests("POST", "/identity/v1/client/sessions/"), 1);
        // Within the 10 s buffer before expiry a fresh one is asked for.
        m_clock.advance(IdentityService::tokenLifetimeMs - 9'000);
        const QString second = token();
        QVERIFY(second != first);
        // The step above left the first token about 9 s, inside the 10 s buffer. This step counts
        // from the second token, made at that moment, and lands 1 ms after its lifetime, so
        // renewal is seen both shortly before and after expiry. The total of 3 requests then means
        // one for each token.
        m_clock.advance(IdentityService::tokenLifetimeMs + 1);
        const QString third = token();
        QVERIFY(third != second);
        QCOMPARE(requests("POST", "/identity/v1/client/sessions/"), 3);
        QVERIFY(m_backend->violations().isEmpty());
        verifyNoSecretLogged({first, second, third, *m_store->credential});
    }

    void signOut_forgetsLocallyEvenWhenTheServiceFails()
    {
        const QString userId = m_identity->addUser(u"ada@example.com"_s, u"Ada"_s, {});
        m_store->credential = m_identity->signedInClient(userId);
        makeClient(baseUrl(), m_identity->publishableKey());
        QVERIFY(load().ok());
        QVERIFY(m_client->currentUser());
        m_backend->scriptRoute("POST", u"/identity/v1/client/sign_out"_s,
                               {ScriptedReply::reply(500, "{\"errors\":[{\"code\":\"internal\",\"message\":\"Down\",\"longMessage\":\"Down.\"}]}")});
        QSignalSpy changed(m_client.get(), &account::IdentityClient::currentUserChanged);
        Answer<account::Done> signedOut;
        m_client->signOut(this, signedOut.callback());
        QTRY_VERIFY(signedOut.result);
        QCOMPARE(signedOut.error().description(), u"code: internal, message: Down, long message: Down."_s);
        // The caller is told of the failure, yet user, session and credential are gone on this
        // side; otherwise a failing service could keep someone signed in here.
        QCOMPARE(m_client->currentUser().has_value(), false);
        QCOMPARE(m_client->currentSession().has_value(), false);
        QCOMPARE(m_store->credential.has_value(), false);
        QCOMPARE(changed.count(), 1);

        // Signing in again makes a new device client.
        Answer<account::SignInAttempt> created;
        m_client->createSignIn(u"ada@example.com"_s, this, created.callback());
        QTRY_VERIFY(created.result);
        QVERIFY(created.ok());
        QVERIFY(m_store->credential);
    }

    // Signed in on an earlier run, started while the service is down: still signed in as the service last
    // said; the next token asks the service first, and only its answer can end the session.
    void load_serviceDown_keepsTheConfirmedSignInUntilTheServiceAnswers_data()
    {
        QTest::addColumn<bool>("endedMeanwhile");
        QTest::newRow("the service still knows the session") << false;
        QTest::newRow("the session was ended meanwhile") << true;
    }

    void load_serviceDown_keepsTheConfirmedSignInUntilTheServiceAnswers()
    {
        QFETCH(bool, endedMeanwhile);
        const QString userId = m_identity->addUser(u"bob@example.com"_s, u"Bob"_s, u"Builder"_s);
        const QString credential = m_identity->signedInClient(userId);
        m_store->credential = credential;
        makeClient(baseUrl(), m_identity->publishableKey());
        QVERIFY(load().ok());
        // The kept sign-in may be written after the load has answered, and the start without the
        // service depends on it, so wait for it.
        QTRY_VERIFY(m_store->signIn);

        // The next start, with the service unreachable.
        m_backend->stop();
        // A new client on the same store stands for the next run; the credential and the kept
        // sign-in are all it has to go on.
        makeClient(baseUrl(), m_identity->publishableKey());
        account::AuthManager auth(m_client.get());
        bool configured = false;
        auth.configure(m_identity->publishableKey(), this, [&] { configured = true; });
        QTRY_VERIFY(configured);
        QCOMPARE(auth.authState(), model::AuthState::authenticated);
        QCOMPARE(auth.currentUserId(), std::optional(userId));
        QCOMPARE(auth.currentUserEmail(), std::optional(u"bob@example.com"_s));
        QCOMPARE(auth.currentUserDisplayName(), std::optional(u"Bob"_s));
        QVERIFY(auth.isIdentityClientReady());
        QVERIFY(m_log->contains(u"⚠️ The identity service did not answer; signed in with the kept session until it does"_s));

        std::optional<account::TokenResult> token;
        auth.getToken(this, [&](const account::TokenResult &result) { token = result; });
        QTRY_VERIFY(token);
        // A new token needs the service, so this fails, but a network failure must not end the
        // session or drop the credential.
        QVERIFY(std::holds_alternative<account::AuthError>(*token));
        QCOMPARE(auth.authState(), model::AuthState::authenticated);
        QCOMPARE(m_store->credential, std::optional(credential));
        QVERIFY(m_store->signIn);

        QVERIFY(m_backend->restart());
        if (endedMeanwhile) {
            // Signed out through another run of the same device's client.
            account::MemoryCredentialStore otherStore;
            // A store of its own keeps this sign-out from touching m_store, while the shared
            // credential makes the service end the same session. The manager under test can then
            // learn of it only from the service's answer.
            otherStore.credential = credential;
            HttpIdentityClient other(baseUrl(), &otherStore, m_network.get());
            other.configure(m_identity->publishableKey());
            Answer<account::Done> loaded, signedOut;
            other.load(this, loaded.callback());
            QTRY_VERIFY(loaded.ok());
            other.signOut(this, signedOut.callback());
            QTRY_VERIFY(signedOut.ok());
        }
        // Without this the wait below would pass at once on the earlier answer.
        token.reset();
        auth.getToken(this, [&](const account::TokenResult &result) { token = result; });
        QTRY_VERIFY(token);
        if (endedMeanwhile) {
            QVERIFY(std::holds_alternative<account::AuthError>(*token));
            QCOMPARE(auth.authState(), model::AuthState::unauthenticated);
            QCOMPARE(auth.currentUserId(), std::nullopt);
            QTRY_COMPARE(m_store->signIn, std::nullopt);
        } else {
            QVERIFY(std::holds_alternative<QString>(*token));
            QVERIFY(!std::get<QString>(*token).isEmpty());
            QCOMPARE(auth.authState(), model::AuthState::authenticated);
            QCOMPARE(auth.currentUserId(), std::optional(userId));
            verifyNoSecretLogged({std::get<QString>(*token), credential});
        }
        QVERIFY(m_backend->violations().isEmpty());
    }

    // Without a kept sign-in, an unreachable service is still a failed start.
    void load_serviceDown_withoutKeptSignIn_fails()
    {
        // A credential but no kept sign-in: nothing in the store says who was signed in, so the
        // client has nobody to show.
        m_store->credential = u"kept-credential"_s;
        m_backend->stop();
        makeClient(baseUrl(), m_identity->publishableKey());
        const auto answer = load();
        QVERIFY(!answer.ok());
        QCOMPARE(answer.error().code, u"network_error"_s);
        QCOMPARE(m_client->currentUser().has_value(), false);
        QCOMPARE(m_client->isLoaded(), false);
    }

    void deleteAccount_throughTheManager()
    {
        const QString userId = m_identity->addUser(u"gone@example.com"_s, u"Gone"_s, {});
        m_store->credential = m_identity->signedInClient(userId);
        makeClient(baseUrl(), m_identity->publishableKey());
        QVERIFY(load().ok());
        account::AuthManager auth(m_client.get());
        auth.updateFromSession();
        bool answered = false;
        std::optional<account::AuthError> failure;
        // An empty optional means success, so it cannot also stand for "no answer yet"; the
        // answered flag does that.
        auth.deleteAccount(this, [&](const std::optional<account::AuthError> &e) {
            answered = true;
            failure = e;
        });
        QTRY_VERIFY(answered);
        QCOMPARE(failure.has_value(), false);
        QCOMPARE(auth.authState(), model::AuthState::unauthenticated);
        // Deleting through the manager also signs out, so the backend sees one request of each
        // kind.
        QCOMPARE(requests("DELETE", "/identity/v1/client/user"), 1);
        QCOMPARE(requests("POST", "/identity/v1/client/sign_out"), 1);
        QVERIFY(m_backend->violations().isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestIdentityClient)
#include "tst_identityclient.moc"
