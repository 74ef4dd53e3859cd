/*
 * Plays the sign-in service over HTTP: handle takes a request apart, finds the calling client by
 * its credential and passes it to one handler. A client makes a sign-in or sign-up attempt, proves
 * it with a mailed code or a provider's one-time code, and gets a session from startSession;
 * sessionToken then issues tokens for that session. Users and tokens live in BackendState, while
 * clients, attempts, sessions and profiles live in maps here that own their objects and refer to
 * each other by id. Tests script the outcomes and queue the provider identities beforehand.
 * saveRecords and loadRecords carry clients, sessions and profiles over a restart.
 */
#include "identityservice.h"

#include "endpointjson.h"
#include "formcheck.h"
#include "testbackend.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMessageAuthenticationCode>
#include <QRandomGenerator>
#include <QRegularExpression>

namespace tolvu::testsupport {

// What this service keeps about a user besides the BackendState record, by user id. With hasNames
// false, userJson sends both names as null, even though the state holds strings.
struct IdentityService::Profile
{
    QDateTime createdAt;
    bool hasNames = false;
    QStringList providers;
};

// One device. m_clients keys it by the digest of its credential, not by this id. The other three
// ids point into the maps of attempts and sessions, and an empty one means there is none.
// loadRecords fills this struct by position, so the order of the fields matters.
struct IdentityService::Client
{
    QString id;
    QString signInId;
    QString signUpId;
    QString sessionId;
};

// A sign-in attempt, usable just by the client whose id it carries. The code is empty until
// prepareCode mails one, and empty again once attemptCode has accepted it.
struct IdentityService::SignIn
{
    QString id;
    QString clientId;
    QString email;
    QString userId;
    QString status = QStringLiteral("needs_first_factor");
    QString code;
    QDateTime codeSentAt;
    int wrongCodes = 0;
};

// A sign-up attempt. updateSignUp completes it once missingFields and unverifiedFields are both
// empty. createdUserId stays empty until an account is made, and that is how updateSignUp tells
// creating a user from renaming one.
struct IdentityService::SignUp
{
    QString id;
    QString clientId;
    QString email;
    QString status = QStringLiteral("missing_requirements");
    QStringList missingFields;
    QStringList unverifiedFields = {QStringLiteral("email_address")};
    QString createdSessionId;
    QString createdUserId;
    QString firstName;
    QString lastName;
    bool hasNames = false;
    QString provider;
    QString code;
    QDateTime codeSentAt;
    int wrongCodes = 0;
};

// The tokens are listed so that endSession can sign out each one the session was given.
// loadRecords fills this struct by position too.
struct IdentityService::Session
{
    QString id;
    QString clientId;
    QString userId;
    QStringList tokens; // their digests
};

// What a one-time provider code stands for. exchangeCode compares provider, redirectUri and
// challenge with what the client sends, so a code works just for the request that obtained it.
struct IdentityService::Grant
{
    QString provider;
    ProviderIdentity identity;
    QString redirectUri;
    QString challenge;
    QDateTime expiry;
};

// The identity behind an issued ID token; the token text is its key in m_idTokens.
struct IdentityService::IdToken
{
    ProviderIdentity identity;
    QDateTime expiry;
};

namespace {

// Shared by the two refusals in attemptCode, so the try that spends the code and the tries after
// it read the same.
QString codeSpentMessage()
{
    return QStringLiteral("Too many failed tries: this code has expired. Request a new one.");
}

// Wraps a single error in the "errors" array and uses one text for both the short and the long
// message.
BackendResponse identityError(int status, const QString &code, const QString &message)
{
    const QJsonObject error{{QStringLiteral("code"), code},
                            {QStringLiteral("message"), message},
                            {QStringLiteral("longMessage"), message}};
    return jsonReply(status, QJsonObject{{QStringLiteral("errors"), QJsonArray{error}}});
}

// The body's problems against the form; a body that is no JSON object is one problem.
QStringList bodyProblems(const std::optional<QJsonObject> &body, const QList<FieldRule> &form)
{
    // A missing body yields a problem of its own, so a handler may dereference its body once this
    // list is empty.
    return body ? checkForm(*body, form) : QStringList{QStringLiteral("not a JSON object")};
}

// Besides answering 400, this records a violation on the backend with the method, path and
// problems. Refusals that a correct client can also meet, such as a wrong code, go through
// identityError alone and leave no violation.
BackendResponse formError(TestBackend *backend, const BackendRequest &call, const QStringList &problems)
{
    backend->addViolation(QStringLiteral("%1 %2: %3")
                             .arg(QString::fromLatin1(call.method), call.path, problems.join(QStringLiteral(", "))));
    return identityError(400, QStringLiteral("form_param_malformed"), QStringLiteral("The request body does not fit its form."));
}

bool isEmailAddress(const QString &text)
{
    static const QRegularExpression form(QStringLiteral("^[^@\\s]+@[^@\\s]+\\.[^@\\s]+$"));
    return form.match(text).hasMatch();
}

// Without padding, the 32 bytes of a SHA-256 digest become 43 characters, the length providerPage
// expects of a code challenge.
QString base64Url(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// Sends an id that is not set yet as null instead of as an empty string.
QJsonValue optionalText(const QString &text)
{
    return text.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(text);
}

// Returns the name itself when it is known and an empty string otherwise, which providerPage
// reports as a problem.
QString providerName(const QString &provider)
{
    return provider == QLatin1String("google") || provider == QLatin1String("apple") ? provider : QString();
}

} // namespace

const QByteArray IdentityService::keyHeader = QByteArrayLiteral("x-tolvu-publishable-key");
const QByteArray IdentityService::clientHeader = QByteArrayLiteral("x-tolvu-client");

// Finds the service as a direct child of the backend, which works because the constructor passes
// the backend as parent. The result is null until installHttpEndpoints has run.
IdentityService *identityService(TestBackend &backend)
{
    return backend.findChild<IdentityService *>(QString(), Qt::FindDirectChildrenOnly);
}

IdentityService::IdentityService(TestBackend *backend)
    : QObject(backend), m_backend(backend), m_state(&backend->state())
{
    m_secret.resize(32);
    // Fills the 32 bytes as eight 32-bit words, so the array must have its size before this call;
    // the two numbers have to change together.
    QRandomGenerator::global()->fillRange(reinterpret_cast<quint32 *>(m_secret.data()), 8);
}

// The maps hold raw pointers and own what they point to, so a new map of this kind needs its line
// here.
IdentityService::~IdentityService()
{
    qDeleteAll(m_clients);
    qDeleteAll(m_signIns);
    qDeleteAll(m_signUps);
    qDeleteAll(m_sessions);
    qDeleteAll(m_profiles);
    qDeleteAll(m_grants);
    qDeleteAll(m_idTokens);
}

QDateTime IdentityService::now() const
{
    return m_state->now();
}

// A counter value of 7 gives "sess_7" followed by 16 hex digits. Because the random part has a
// fixed width, two counter values cannot give the same id, and saving the counter keeps this true
// after a restart.
QString IdentityService::newId(const char *prefix)
{
    return QStringLiteral("%1_%2%3")
        .arg(QLatin1String(prefix))
        .arg(++m_counter)
        .arg(QRandomGenerator::global()->generate64(), 16, 16, QLatin1Char('0'));
}

QString IdentityService::addUser(const QString &email, const QString &firstName, const QString &lastName,
                                 const QStringList &providers)
{
    // One non-empty name is enough to count as having names; with both empty, the user's names are
    // reported as null.
    const QString id = makeUser(email, firstName, lastName, !firstName.isEmpty() || !lastName.isEmpty());
    // makeUser has just stored a profile under this id, so the lookup cannot give null.
    m_profiles.value(id)->providers = providers;
    return id;
}

QString IdentityService::makeUser(const QString &email, const QString &firstName, const QString &lastName,
                                  bool withNames)
{
    const QString id = m_state->addUser(email, firstName, lastName);
    // Frees a profile already held under the id, since insert would overwrite the pointer and leak
    // it. Deleting the null of a new id does nothing.
    delete m_profiles.value(id);
    m_profiles.insert(id, new Profile{now(), withNames, {}});
    return id;
}

// Gives null for an empty or unknown user id. A user who is in the state but has no profile here
// gets one on first use, with names shown and no providers.
IdentityService::Profile *IdentityService::profile(const QString &userId)
{
    if (userId.isEmpty() || !m_state->user(userId))
        return nullptr;
    // A reference into the map, so the assignment below stores the new profile there as well.
    Profile *&profile = m_profiles[userId];
    if (!profile)
        profile = new Profile{now(), true, {}};
    return profile;
}

// Makes a client that is signed in at once, without attempts or codes. The caller gets the raw
// credential, and the map keeps its digest as the key, so the credential cannot be read back
// later.
QString IdentityService::signedInClient(const QString &userId)
{
    auto *client = new Client;
    client->id = newId("client");
    const QString credential = base64Url(QCryptographicHash::hash(newId("credential").toUtf8(), QCryptographicHash::Sha256));
    m_clients.insert(BackendState::secretDigest(credential), client);
    startSession(*client, userId);
    return credential;
}

// Goes through sessionToken instead of asking the state directly, so the token is listed in the
// session and ends with it. The result is empty when the credential is unknown or its client has
// no session.
QString IdentityService::tokenFor(const QString &credential)
{
    Client *client = m_clients.value(BackendState::secretDigest(credential));
    if (!client || client->sessionId.isEmpty())
        return {};
    const BackendResponse reply = sessionToken(*client, client->sessionId);
    return jsonObjectBody(reply.body).value_or(QJsonObject()).value(QStringLiteral("jwt")).toString();
}

void IdentityService::queueIdentity(const QString &provider, const ProviderIdentity &identity)
{
    // Identities wait in order per provider; providerPage takes the first one for each redirect it
    // answers.
    m_queued[provider].append(identity);
}

QString IdentityService::lastCode(const QString &email) const
{
    const auto mail = m_state->lastMailTo(email);
    return mail ? mail->code : QString();
}

// Counts the codes mailed to the address within the last codeLifetimeMs, a window that moves with
// the clock. A mail exactly that old no longer counts, because the comparison is strict. The
// address is lower-cased here and in mailCode, so changing its case does not start a new count.
bool IdentityService::rateLimited(const QString &email) const
{
    const QDateTime since = now().addMSecs(-codeLifetimeMs);
    const QList<QDateTime> times = m_mailTimes.value(email.toLower());
    return std::count_if(times.begin(), times.end(), [&](const QDateTime &at) { return at > since; }) >= codesPerWindow;
}

QString IdentityService::mailCode(const QString &email)
{
    // Pads to six digits, so 42 becomes "000042" and fits the pattern attemptCode demands.
    const QString code = QStringLiteral("%1").arg(QRandomGenerator::global()->bounded(1'000'000), 6, 10, QLatin1Char('0'));
    // This entry is what rateLimited counts. It is made here, after the check in prepareCode, so a
    // refused request does not lengthen the wait.
    m_mailTimes[email.toLower()].append(now());
    m_state->sendMail({email, code, QStringLiteral("Your Tolvu code is %1").arg(code)});
    return code;
}

// Gives the client a new session and returns its id. It also clears the client's current attempts,
// so a caller that wants its sign-up to stay visible in clientState must set signUpId again
// afterwards.
QString IdentityService::startSession(Client &client, const QString &userId)
{
    // A client holds one session at a time; ending the old one also signs out its tokens.
    if (!client.sessionId.isEmpty())
        endSession(client.sessionId);
    auto *session = new Session;
    session->id = newId("sess");
    session->clientId = client.id;
    session->userId = userId;
    m_sessions.insert(session->id, session);
    client.sessionId = session->id;
    client.signInId.clear();
    client.signUpId.clear();
    return session->id;
}

// Signs out the session's tokens in the state, detaches the session from its client and frees it.
// An id that is empty or already ended finds nothing and returns early.
void IdentityService::endSession(const QString &sessionId)
{
    Session *session = m_sessions.take(sessionId);
    if (!session)
        return;
    for (const QString &digest : std::as_const(session->tokens))
        m_state->signOutDigest(digest);
    // Callers may pass client.sessionId itself by reference, and this loop empties it. The session
    // was therefore taken from the map first, and nothing after the loop may read sessionId.
    for (Client *client : std::as_const(m_clients)) {
        if (client->sessionId == sessionId)
            client->sessionId.clear();
    }
    delete session;
}

// The user must exist, as the pointer is used unchecked; clientState tests that before calling.
QJsonObject IdentityService::userJson(const QString &userId) const
{
    const BackendUser *user = m_state->user(userId);
    const Profile *extra = m_profiles.value(userId);
    // Being const, this cannot create a missing profile as profile() does, so it applies the same
    // default: names are shown, and the creation time falls back to now.
    const bool hasNames = !extra || extra->hasNames;
    return {{QStringLiteral("id"), user->id},
            {QStringLiteral("primaryEmailAddress"), user->email},
            {QStringLiteral("firstName"), hasNames ? QJsonValue(user->firstName) : QJsonValue()},
            {QStringLiteral("lastName"), hasNames ? QJsonValue(user->lastName) : QJsonValue()},
            {QStringLiteral("username"), QJsonValue()},
            {QStringLiteral("imageUrl"), QString()},
            {QStringLiteral("createdAt"), double((extra ? extra->createdAt : now()).toMSecsSinceEpoch())}};
}

QJsonObject IdentityService::signInJson(const SignIn &signIn) const
{
    return {{QStringLiteral("id"), signIn.id},
            {QStringLiteral("status"), signIn.status},
            {QStringLiteral("identifier"), signIn.email}};
}

QJsonObject IdentityService::signUpJson(const SignUp &signUp) const
{
    return {{QStringLiteral("id"), signUp.id},
            {QStringLiteral("status"), signUp.status},
            {QStringLiteral("emailAddress"), signUp.email},
            {QStringLiteral("missingFields"), QJsonArray::fromStringList(signUp.missingFields)},
            {QStringLiteral("unverifiedFields"), QJsonArray::fromStringList(signUp.unverifiedFields)},
            {QStringLiteral("createdSessionId"), optionalText(signUp.createdSessionId)},
            {QStringLiteral("createdUserId"), optionalText(signUp.createdUserId)}};
}

BackendResponse IdentityService::handle(const BackendRequest &call)
{
    // Empty parts are skipped, so "/identity/v1/client/sign_ins" gives four parts. Two are cut off
    // below and "client" later, which leaves "sign_ins" for the handlers' tests.
    QStringList parts = call.path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    // At least three parts are needed so that one is left at index 0 after the cut.
    if (parts.size() < 3 || parts.at(0) != QLatin1String("identity") || parts.at(1) != QLatin1String("v1"))
        return identityError(404, QStringLiteral("resource_not_found"), QStringLiteral("No such route."));
    parts = parts.mid(2);

    // Comes before the header checks because a browser opens this page and sends neither the key
    // nor the client header. providerPage checks the key in the query instead.
    if (call.method == "GET" && parts.size() == 3 && parts.at(0) == QLatin1String("oauth")
        && parts.at(2) == QLatin1String("authorize"))
        return providerPage(call);

    // A wrong key counts as a violation, unlike an unknown credential below.
    if (QString::fromUtf8(call.headers.value(keyHeader)) != m_publishableKey) {
        m_backend->addViolation(QStringLiteral("%1 %2 without the publishable key").arg(QString::fromLatin1(call.method), call.path));
        return identityError(401, QStringLiteral("publishable_key_invalid"), QStringLiteral("The publishable key is missing or unknown."));
    }
    // Must precede the credential lookup: a device that asks for its first credential has none to
    // send.
    if (call.method == "POST" && parts == QStringList{QStringLiteral("clients")})
        return createClient(call);

    if (parts.at(0) != QLatin1String("client"))
        return identityError(404, QStringLiteral("resource_not_found"), QStringLiteral("No such route."));
    // The map is keyed by digest, so the header value is hashed before the lookup.
    Client *client = m_clients.value(BackendState::secretDigest(QString::fromUtf8(call.headers.value(clientHeader))));
    if (!client)
        return identityError(401, QStringLiteral("client_credential_unknown"), QStringLiteral("The device credential is missing or unknown."));
    parts = parts.mid(1);
    // value(0) gives an empty string when nothing follows "client", where at(0) would be out of
    // range.
    const QString first = parts.value(0);
    const QByteArray &method = call.method;

    if (parts.isEmpty() && method == "GET")
        return clientState(*client);
    if (first == QLatin1String("sign_ins") && parts.size() == 1 && method == "POST")
        return createSignIn(*client, call);
    if (first == QLatin1String("sign_ins") && parts.size() == 3 && method == "POST"
        && parts.at(2) == QLatin1String("prepare_first_factor"))
        return prepareCode(*client, first, parts.at(1), call);
    if (first == QLatin1String("sign_ins") && parts.size() == 3 && method == "POST"
        && parts.at(2) == QLatin1String("attempt_first_factor"))
        return attemptCode(*client, first, parts.at(1), call);
    if (first == QLatin1String("sign_ups") && parts.size() == 1 && method == "POST")
        return createSignUp(*client, call);
    if (first == QLatin1String("sign_ups") && parts.size() == 2 && method == "PATCH")
        return updateSignUp(*client, parts.at(1), call);
    if (first == QLatin1String("sign_ups") && parts.size() == 3 && method == "POST"
        && parts.at(2) == QLatin1String("prepare_verification"))
        return prepareCode(*client, first, parts.at(1), call);
    if (first == QLatin1String("sign_ups") && parts.size() == 3 && method == "POST"
        && parts.at(2) == QLatin1String("attempt_verification"))
        return attemptCode(*client, first, parts.at(1), call);
    if (parts == QStringList{QStringLiteral("oauth"), QStringLiteral("token")} && method == "POST")
        return exchangeCode(*client, call);
    if (parts == QStringList{QStringLiteral("id_token")} && method == "POST")
        return idTokenSignIn(*client, call);
    if (first == QLatin1String("sessions") && parts.size() == 3 && parts.at(2) == QLatin1String("tokens")
        && method == "POST")
        return sessionToken(*client, parts.at(1));
    if (parts == QStringList{QStringLiteral("sign_out")} && method == "POST")
        return signOut(*client);
    if (parts == QStringList{QStringLiteral("user")} && method == "DELETE")
        return deleteUser(*client);
    return identityError(404, QStringLiteral("resource_not_found"), QStringLiteral("No such route."));
}

BackendResponse IdentityService::createClient(const BackendRequest &call)
{
    // A client may send no body or exactly "{}"; other bytes, even "{ }", are a form violation.
    if (!call.body.isEmpty() && call.body != "{}")
        return formError(m_backend, call, {QStringLiteral("a body where none belongs")});
    auto *client = new Client;
    client->id = newId("client");
    // The credential is a hash over a fresh id and the service's random secret. This reply is the
    // one place where it is given out; afterwards just its digest is held.
    const QString credential =
        base64Url(QCryptographicHash::hash(QByteArray(newId("credential").toUtf8() + m_secret), QCryptographicHash::Sha256));
    m_clients.insert(BackendState::secretDigest(credential), client);
    return jsonReply(200, QJsonObject{{QStringLiteral("client"), QJsonObject{{QStringLiteral("id"), client->id}}},
                                      {QStringLiteral("credential"), credential}});
}

// Describes the client as it stands now. An id that is empty or no longer in its map gives a null
// pointer and so a JSON null, which means a stale id reads as no attempt or no session.
BackendResponse IdentityService::clientState(const Client &client) const
{
    QJsonObject state{{QStringLiteral("id"), client.id}};
    const SignIn *signIn = m_signIns.value(client.signInId);
    const SignUp *signUp = m_signUps.value(client.signUpId);
    const Session *session = m_sessions.value(client.sessionId);
    // The user can be gone from the state while the session is still held here; the session is
    // then reported with a null user.
    const bool hasUser = session && m_state->user(session->userId);
    state.insert(QStringLiteral("signIn"), signIn ? QJsonValue(signInJson(*signIn)) : QJsonValue());
    state.insert(QStringLiteral("signUp"), signUp ? QJsonValue(signUpJson(*signUp)) : QJsonValue());
    state.insert(QStringLiteral("session"),
                 session ? QJsonValue(QJsonObject{{QStringLiteral("id"), session->id},
                                                  {QStringLiteral("userId"), session->userId},
                                                  {QStringLiteral("status"), QStringLiteral("active")}})
                         : QJsonValue());
    state.insert(QStringLiteral("user"), hasUser ? QJsonValue(userJson(session->userId)) : QJsonValue());
    return jsonReply(200, state);
}

BackendResponse IdentityService::createSignIn(Client &client, const BackendRequest &call)
{
    const auto body = jsonObjectBody(call.body);
    // Problems of form come first, since the lines below dereference the body.
    if (const QStringList problems = bodyProblems(body, {{"identifier", FieldType::String}}); !problems.isEmpty())
        return formError(m_backend, call, problems);
    if (!client.sessionId.isEmpty())
        return identityError(422, QStringLiteral("identifier_already_signed_in"), QStringLiteral("You're already signed in."));
    const QString email = body->value(QStringLiteral("identifier")).toString();
    const BackendUser *user = m_state->user(m_state->userIdByEmail(email));
    if (!user)
        return identityError(422, QStringLiteral("form_identifier_not_found"), QStringLiteral("Couldn't find your account."));
    auto *signIn = new SignIn;
    signIn->id = newId("sia");
    signIn->clientId = client.id;
    // Keeps the address as the account spells it, not as it was typed. Mails and the lookup in
    // m_signInOutcomes use this spelling.
    signIn->email = user->email;
    signIn->userId = user->id;
    m_signIns.insert(signIn->id, signIn);
    // A second attempt replaces the first as the client's current one, but the first stays in
    // m_signIns and can still be used by its id.
    client.signInId = signIn->id;
    return jsonReply(200, signInJson(*signIn));
}

BackendResponse IdentityService::createSignUp(Client &client, const BackendRequest &call)
{
    const auto body = jsonObjectBody(call.body);
    if (const QStringList problems = bodyProblems(body, {{"emailAddress", FieldType::String}}); !problems.isEmpty())
        return formError(m_backend, call, problems);
    if (!client.sessionId.isEmpty())
        return identityError(422, QStringLiteral("identifier_already_signed_in"), QStringLiteral("You're already signed in."));
    const QString email = body->value(QStringLiteral("emailAddress")).toString();
    if (!isEmailAddress(email))
        return identityError(422, QStringLiteral("form_param_format_invalid"),
                             QStringLiteral("email_address must be a valid email address."));
    if (!m_state->userIdByEmail(email).isEmpty())
        return identityError(422, QStringLiteral("form_identifier_exists"), QStringLiteral("That address is taken."));
    auto *signUp = new SignUp;
    signUp->id = newId("sua");
    signUp->clientId = client.id;
    signUp->email = email;
    // A test can script which fields are still wanted. Without a script, value() returns a default
    // outcome.
    signUp->missingFields = m_signUpOutcomes.value(email).missingFields;
    m_signUps.insert(signUp->id, signUp);
    client.signUpId = signUp->id;
    return jsonReply(200, signUpJson(*signUp));
}

// Serves sign-ins and sign-ups alike, with kind taken from the path. One of the two pointers stays
// null, and isSignIn tells which one may be used.
BackendResponse IdentityService::prepareCode(Client &client, const QString &kind, const QString &id, const BackendRequest &call)
{
    const auto body = jsonObjectBody(call.body);
    if (const QStringList problems = bodyProblems(body, {{"strategy", FieldType::String}}); !problems.isEmpty())
        return formError(m_backend, call, problems);
    if (body->value(QStringLiteral("strategy")).toString() != QLatin1String("email_code"))
        return formError(m_backend, call, {QStringLiteral("strategy other than \"email_code\"")});
    const bool isSignIn = kind == QLatin1String("sign_ins");
    SignIn *signIn = isSignIn ? m_signIns.value(id) : nullptr;
    SignUp *signUp = isSignIn ? nullptr : m_signUps.value(id);
    // An attempt of another client gets the same answer as an unknown id.
    if ((isSignIn && (!signIn || signIn->clientId != client.id)) || (!isSignIn && (!signUp || signUp->clientId != client.id)))
        return identityError(404, QStringLiteral("resource_not_found"), QStringLiteral("No such sign-in or sign-up."));
    const QString email = isSignIn ? signIn->email : signUp->email;
    // Checked before mailing, so a refused request leaves the earlier code, its time and its wrong
    // tries as they were.
    if (rateLimited(email))
        return identityError(429, QStringLiteral("too_many_requests"), QStringLiteral("Rate limit exceeded. Try again later."));
    const QString code = mailCode(email);
    if (isSignIn) {
        signIn->code = code;
        signIn->codeSentAt = now();
        // A new code starts with a clean count, which is how an attempt gets going again after its
        // code was spent. The previous code is overwritten and stops working.
        signIn->wrongCodes = 0;
        return jsonReply(200, signInJson(*signIn));
    }
    signUp->code = code;
    signUp->codeSentAt = now();
    signUp->wrongCodes = 0;
    return jsonReply(200, signUpJson(*signUp));
}

// Checks a code and, on success, moves the attempt on. The refusals go in order: malformed, spent,
// none waiting, expired, incorrect. Just the last one adds to the count of wrong tries, so five
// digits or letters cost nothing.
BackendResponse IdentityService::attemptCode(Client &client, const QString &kind, const QString &id, const BackendRequest &call)
{
    const auto body = jsonObjectBody(call.body);
    if (const QStringList problems = bodyProblems(body, {{"strategy", FieldType::String}, {"code", FieldType::String}});
        !problems.isEmpty())
        return formError(m_backend, call, problems);
    const bool isSignIn = kind == QLatin1String("sign_ins");
    SignIn *signIn = isSignIn ? m_signIns.value(id) : nullptr;
    SignUp *signUp = isSignIn ? nullptr : m_signUps.value(id);
    if ((isSignIn && (!signIn || signIn->clientId != client.id)) || (!isSignIn && (!signUp || signUp->clientId != client.id)))
        return identityError(404, QStringLiteral("resource_not_found"), QStringLiteral("No such sign-in or sign-up."));
    // References into the attempt, so that clearing the code and counting a wrong try below change
    // the stored values.
    QString &expected = isSignIn ? signIn->code : signUp->code;
    int &wrong = isSignIn ? signIn->wrongCodes : signUp->wrongCodes;
    const QDateTime sentAt = isSignIn ? signIn->codeSentAt : signUp->codeSentAt;
    const QString code = body->value(QStringLiteral("code")).toString();

    static const QRegularExpression sixDigits(QStringLiteral("^\\d{6}$"));
    if (!sixDigits.match(code).hasMatch())
        return identityError(422, QStringLiteral("form_code_invalid"), QStringLiteral("The code must be 6 digits."));
    // After too many wrong tries the code is spent: the refusal says so, and a new code is the way on.
    if (wrong >= wrongCodesAllowed)
        return identityError(422, QStringLiteral("verification_failed"), codeSpentMessage());
    if (expected.isEmpty())
        return identityError(422, QStringLiteral("verification_failed"), QStringLiteral("No code is waiting for this attempt."));
    // A code is still accepted when it is exactly codeLifetimeMs old.
    if (sentAt.msecsTo(now()) > codeLifetimeMs)
        return identityError(422, QStringLiteral("verification_expired"), QStringLiteral("This verification has expired."));
    if (code != expected) {
        ++wrong;
        // Tested again after counting, so the try that reaches the limit is already answered as
        // spent rather than as merely incorrect.
        if (wrong >= wrongCodesAllowed)
            return identityError(422, QStringLiteral("verification_failed"), codeSpentMessage());
        return identityError(422, QStringLiteral("form_code_incorrect"), QStringLiteral("Incorrect code"));
    }
    // Makes the code work once; sending it again is answered with "No code is waiting for this
    // attempt."
    expected.clear();

    if (isSignIn) {
        // Completes unless a test scripted another status for this address. With another status no
        // session starts, and the client has to go by the status in the reply.
        signIn->status = m_signInOutcomes.value(signIn->email, QStringLiteral("complete"));
        const QJsonObject reply = signInJson(*signIn);
        if (signIn->status == QLatin1String("complete"))
            startSession(client, signIn->userId);
        return jsonReply(200, reply);
    }

    const SignUpOutcome outcome = m_signUpOutcomes.value(signUp->email);
    signUp->unverifiedFields.clear();
    signUp->status = outcome.status;
    signUp->missingFields = outcome.missingFields;
    // createSession lets a script make the user and session while the status is not yet complete.
    // The user then has no names, and updateSignUp fills them in later.
    if (outcome.status == QLatin1String("complete") || outcome.createSession) {
        signUp->createdUserId = makeUser(signUp->email, {}, {}, false);
        signUp->createdSessionId = startSession(client, signUp->createdUserId);
        // startSession has just cleared this id; setting it again keeps the sign-up in the answer
        // of clientState.
        client.signUpId = signUp->id;
    }
    return jsonReply(200, signUpJson(*signUp));
}

// Stores the names and completes the sign-up if nothing else is open. While the address is
// unverified, the names are kept on the attempt and the status does not change.
BackendResponse IdentityService::updateSignUp(Client &client, const QString &id, const BackendRequest &call)
{
    const auto body = jsonObjectBody(call.body);
    if (const QStringList problems = bodyProblems(body, {{"firstName", FieldType::String}, {"lastName", FieldType::String}});
        !problems.isEmpty())
        return formError(m_backend, call, problems);
    SignUp *signUp = m_signUps.value(id);
    if (!signUp || signUp->clientId != client.id)
        return identityError(404, QStringLiteral("resource_not_found"), QStringLiteral("No such sign-in or sign-up."));
    signUp->firstName = body->value(QStringLiteral("firstName")).toString();
    signUp->lastName = body->value(QStringLiteral("lastName")).toString();
    signUp->hasNames = true;
    signUp->missingFields.removeAll(QStringLiteral("first_name"));
    signUp->missingFields.removeAll(QStringLiteral("last_name"));
    if (signUp->missingFields.isEmpty() && signUp->unverifiedFields.isEmpty()) {
        signUp->status = QStringLiteral("complete");
        // Without an account yet, as after a provider sign-up that brought no names, the user and
        // session are made here. Otherwise attemptCode made them already, and just the names are
        // written.
        if (signUp->createdUserId.isEmpty()) {
            signUp->createdUserId = makeUser(signUp->email, signUp->firstName, signUp->lastName, true);
            // The provider is linked so that transferResult later recognises this address as
            // belonging to it.
            if (!signUp->provider.isEmpty())
                profile(signUp->createdUserId)->providers.append(signUp->provider);
            signUp->createdSessionId = startSession(client, signUp->createdUserId);
            client.signUpId = signUp->id;
        } else if (BackendUser *user = m_state->user(signUp->createdUserId)) {
            user->firstName = signUp->firstName;
            user->lastName = signUp->lastName;
            profile(user->id)->hasNames = true;
        }
    }
    return jsonReply(200, signUpJson(*signUp));
}

// The fake provider page: answers at once with a redirect that carries a one-time code for the identity
// the test queued (or the refusal), as a provider does after the person has agreed.
BackendResponse IdentityService::providerPage(const BackendRequest &call)
{
    const QStringList parts = call.path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    const QString provider = providerName(parts.value(3));
    const QUrlQuery &query = call.query;
    const QUrl redirect(query.queryItemValue(QStringLiteral("redirect_uri"), QUrl::FullyDecoded));
    const QString state = query.queryItemValue(QStringLiteral("state"), QUrl::FullyDecoded);
    const QString challenge = query.queryItemValue(QStringLiteral("code_challenge"), QUrl::FullyDecoded);
    // The problems are collected, not returned one by one, so a single violation names them all.
    QStringList problems;
    if (provider.isEmpty())
        problems.append(QStringLiteral("unknown provider"));
    if (query.queryItemValue(QStringLiteral("key")) != m_publishableKey)
        problems.append(QStringLiteral("publishable key"));
    const QString host = redirect.host();
    if (redirect.scheme() != QLatin1String("http") || (host != QLatin1String("127.0.0.1") && host != QLatin1String("localhost"))
        || redirect.port() <= 0)
        problems.append(QStringLiteral("redirect_uri not a loopback address with a port"));
    if (state.isEmpty())
        problems.append(QStringLiteral("state missing"));
    if (query.queryItemValue(QStringLiteral("code_challenge_method")) != QLatin1String("S256") || challenge.size() != 43)
        problems.append(QStringLiteral("code_challenge not S256"));
    // Tested before takeFirst below, which needs a non-empty list. As the other checks also come
    // first, a bad request uses up no identity.
    if (m_queued.value(provider).isEmpty())
        problems.append(QStringLiteral("no identity queued"));
    if (!problems.isEmpty()) {
        m_backend->addViolation(QStringLiteral("GET %1: %2").arg(call.path, problems.join(QStringLiteral(", "))));
        BackendResponse reply;
        reply.status = 400;
        reply.body = QByteArrayLiteral("<html><body>Bad sign-in request</body></html>");
        reply.headers.append({QByteArrayLiteral("Content-Type"), QByteArrayLiteral("text/html; charset=utf-8")});
        return reply;
    }
    const ProviderIdentity identity = m_queued[provider].takeFirst();
    QUrl target = redirect;
    // Starts from the redirect's own query, so items the client put there survive next to the ones
    // added here.
    QUrlQuery back(redirect);
    if (identity.kind == ProviderIdentity::Kind::Denied) {
        back.addQueryItem(QStringLiteral("error"), QStringLiteral("oauth_cancelled"));
        back.addQueryItem(QStringLiteral("error_description"), QStringLiteral("The person cancelled at the provider."));
    } else {
        const QString code = base64Url(QCryptographicHash::hash(QByteArray(newId("grant").toUtf8() + m_secret), QCryptographicHash::Sha256));
        // The code is good for 300 seconds. The redirect is stored as text, and exchangeCode
        // compares it as text, so the client has to send the same spelling again.
        m_grants.insert(code, new Grant{provider, identity, redirect.toString(), challenge, now().addSecs(300)});
        back.addQueryItem(QStringLiteral("code"), code);
    }
    // Returned on success and on refusal alike, so the client can match the answer to its request.
    back.addQueryItem(QStringLiteral("state"), state);
    target.setQuery(back);
    BackendResponse reply;
    reply.status = 302;
    reply.headers.append({QByteArrayLiteral("Location"), target.toEncoded()});
    return reply;
}

BackendResponse IdentityService::exchangeCode(Client &client, const BackendRequest &call)
{
    const auto body = jsonObjectBody(call.body);
    const QStringList problems = bodyProblems(body, {{"provider", FieldType::String},
                                                        {"code", FieldType::String},
                                                        {"codeVerifier", FieldType::String},
                                                        {"redirectUri", FieldType::String}});
    if (!problems.isEmpty())
        return formError(m_backend, call, problems);
    // take removes the code whatever the checks below say, so a failed exchange spends it as well.
    // The unique_ptr frees the grant on every way out.
    Grant *grant = m_grants.take(body->value(QStringLiteral("code")).toString());
    const std::unique_ptr<Grant> owned(grant);
    const QByteArray verifier = body->value(QStringLiteral("codeVerifier")).toString().toUtf8();
    // The null test must stay first, as the rest reads the grant. The last comparison is the S256
    // proof: the hash of the verifier must equal the challenge given to providerPage.
    const bool fits = grant && grant->expiry > now()
        && grant->provider == body->value(QStringLiteral("provider")).toString()
        && grant->redirectUri == body->value(QStringLiteral("redirectUri")).toString()
        && base64Url(QCryptographicHash::hash(verifier, QCryptographicHash::Sha256)) == grant->challenge;
    if (!fits)
        return identityError(400, QStringLiteral("oauth_token_exchange_failed"), QStringLiteral("The provider exchange did not succeed."));
    // For "apple" the exchange signs no one in. It returns an ID token, which the client then
    // sends to idTokenSignIn; "google" goes straight on to transferResult.
    if (grant->provider == QLatin1String("apple")) {
        QJsonObject reply;
        // Lets a test see how a client copes with a reply that has no token.
        if (!grant->identity.dropIdToken) {
            const QJsonObject claims{{QStringLiteral("iss"), QStringLiteral("tolvu-test-provider")},
                                     {QStringLiteral("aud"), QStringLiteral("apple")},
                                     {QStringLiteral("email"), grant->identity.email},
                                     {QStringLiteral("exp"), double(now().addSecs(600).toSecsSinceEpoch())}};
            // Has the three parts of a JWT, but the last is a MAC over a fresh id, not over the
            // first two. That makes each token different, and idTokenSignIn recognises a token by
            // finding the whole text in m_idTokens, not by checking a signature.
            const QString token = QStringLiteral("%1.%2.%3")
                                      .arg(base64Url(R"({"alg":"HS256","typ":"JWT"})"),
                                           base64Url(QJsonDocument(claims).toJson(QJsonDocument::Compact)),
                                           base64Url(QMessageAuthenticationCode::hash(newId("idt").toUtf8(), m_secret, QCryptographicHash::Sha256)));
            m_idTokens.insert(token, new IdToken{grant->identity, now().addSecs(600)});
            reply.insert(QStringLiteral("idToken"), token);
        }
        if (grant->identity.withNames) {
            reply.insert(QStringLiteral("firstName"), grant->identity.firstName);
            reply.insert(QStringLiteral("lastName"), grant->identity.lastName);
        }
        return jsonReply(200, reply);
    }
    return transferResult(client, grant->provider, grant->identity);
}

BackendResponse IdentityService::idTokenSignIn(Client &client, const BackendRequest &call)
{
    const auto body = jsonObjectBody(call.body);
    const QStringList problems = bodyProblems(body, {{"provider", FieldType::String},
                                                        {"token", FieldType::String},
                                                        {"firstName", FieldType::String, false},
                                                        {"lastName", FieldType::String, false}});
    if (!problems.isEmpty())
        return formError(m_backend, call, problems);
    // The token is removed by the lookup and freed at the end, so it serves one try, even a
    // refused one.
    const std::unique_ptr<IdToken> token(m_idTokens.take(body->value(QStringLiteral("token")).toString()));
    if (!token || token->expiry <= now() || body->value(QStringLiteral("provider")).toString() != QLatin1String("apple"))
        return identityError(422, QStringLiteral("oauth_id_token_failed"), QStringLiteral("The ID token check did not pass."));
    ProviderIdentity identity = token->identity;
    // The names come from this request and replace those of the queued identity. With just
    // firstName in the body, withNames is true and the last name is empty.
    identity.withNames = body->contains(QStringLiteral("firstName")) || body->contains(QStringLiteral("lastName"));
    identity.firstName = body->value(QStringLiteral("firstName")).toString();
    identity.lastName = body->value(QStringLiteral("lastName")).toString();
    return transferResult(client, QStringLiteral("apple"), identity);
}

// Turns a provider identity into a sign-in or a sign-up for the client, depending on its kind.
// Both ways of arriving here, exchangeCode and idTokenSignIn, have used up their one-time code or
// token by then, so a refusal means starting over at the provider.
BackendResponse IdentityService::transferResult(Client &client, const QString &provider, const ProviderIdentity &identity)
{
    if (!client.sessionId.isEmpty())
        return identityError(422, QStringLiteral("identifier_already_signed_in"), QStringLiteral("You're already signed in."));
    QString userId = m_state->userIdByEmail(identity.email);
    if (identity.kind == ProviderIdentity::Kind::Existing || identity.kind == ProviderIdentity::Kind::SecondFactor) {
        // A test may queue an existing person without adding the account first; it is made here.
        if (userId.isEmpty())
            userId = makeUser(identity.email, identity.firstName, identity.lastName, identity.withNames);
        if (!profile(userId)->providers.contains(provider))
            profile(userId)->providers.append(provider);
        const BackendUser *user = m_state->user(userId);
        auto *signIn = new SignIn;
        signIn->id = newId("sia");
        signIn->clientId = client.id;
        signIn->email = user->email;
        signIn->userId = user->id;
        m_signIns.insert(signIn->id, signIn);
        client.signInId = signIn->id;
        // Stops before startSession, so the client has an attempt but no session.
        if (identity.kind == ProviderIdentity::Kind::SecondFactor) {
            signIn->status = QStringLiteral("needs_second_factor");
            return jsonReply(200, QJsonObject{{QStringLiteral("signIn"), signInJson(*signIn)}});
        }
        signIn->status = QStringLiteral("complete");
        const QJsonObject attempt = signInJson(*signIn);
        startSession(client, user->id);
        return jsonReply(200, QJsonObject{{QStringLiteral("signIn"), attempt}});
    }
    // A known address that was not linked to this provider is refused instead of being joined to
    // it.
    if (!userId.isEmpty() && !profile(userId)->providers.contains(provider))
        return identityError(422, QStringLiteral("account_transfer_required"),
                             QStringLiteral("This address belongs to an account made another way."));
    auto *signUp = new SignUp;
    signUp->id = newId("sua");
    signUp->clientId = client.id;
    signUp->email = identity.email;
    signUp->provider = provider;
    // No mailed code is wanted for a provider's address, so names are all that can still be
    // missing.
    signUp->unverifiedFields.clear();
    m_signUps.insert(signUp->id, signUp);
    client.signUpId = signUp->id;
    if (identity.withNames) {
        signUp->status = QStringLiteral("complete");
        signUp->createdUserId = makeUser(identity.email, identity.firstName, identity.lastName, true);
        profile(signUp->createdUserId)->providers.append(provider);
        signUp->createdSessionId = startSession(client, signUp->createdUserId);
        client.signUpId = signUp->id;
    } else {
        // The status stays "missing_requirements", and no user exists until updateSignUp brings
        // the names.
        signUp->missingFields = {QStringLiteral("first_name"), QStringLiteral("last_name")};
    }
    return jsonReply(200, QJsonObject{{QStringLiteral("signUp"), signUpJson(*signUp)}});
}

BackendResponse IdentityService::sessionToken(Client &client, const QString &sessionId)
{
    Session *session = m_sessions.value(sessionId);
    // The session must exist, belong to this client and be its current one; each failure gets the
    // same 404.
    if (!session || session->clientId != client.id || client.sessionId != sessionId)
        return identityError(404, QStringLiteral("session_not_found"), QStringLiteral("No such session."));
    const QDateTime expiry = now().addMSecs(tokenLifetimeMs);
    const QString token = m_state->issueToken(session->userId, tokenLifetimeMs);
    // Without this entry endSession would not know the token, and it would outlive the session.
    session->tokens.append(BackendState::secretDigest(token));
    return jsonReply(200, QJsonObject{{QStringLiteral("jwt"), token},
                                      {QStringLiteral("expiresAt"), double(expiry.toMSecsSinceEpoch())}});
}

// Succeeds even when no one is signed in. The client itself stays, so its credential can be used
// for the next sign-in.
BackendResponse IdentityService::signOut(Client &client)
{
    if (!client.sessionId.isEmpty())
        endSession(client.sessionId);
    client.signInId.clear();
    client.signUpId.clear();
    return jsonReply(200, QJsonObject{{QStringLiteral("signedOut"), true}});
}

BackendResponse IdentityService::deleteUser(Client &client)
{
    const Session *session = m_sessions.value(client.sessionId);
    if (!session)
        return identityError(401, QStringLiteral("session_not_found"), QStringLiteral("No one is signed in on this client."));
    // A copy, because endSession deletes the session it comes from.
    const QString userId = session->userId;
    // The ids are gathered first, since endSession removes entries from m_sessions and must not do
    // so during a loop over it. The user's sessions on other clients are included.
    const QStringList sessions = [&] {
        QStringList ids;
        for (const Session *each : std::as_const(m_sessions)) {
            if (each->userId == userId)
                ids.append(each->id);
        }
        return ids;
    }();
    for (const QString &id : sessions)
        endSession(id);
    delete m_profiles.take(userId);
    m_state->removeUser(userId);
    return jsonReply(200, QJsonObject{{QStringLiteral("id"), userId}, {QStringLiteral("deleted"), true}});
}

// Adds this service's records under kinds that start with "identity.", which is how loadRecords
// finds them again. The client records use the credential's digest as key, so the credential
// itself is not written.
void IdentityService::saveRecords(StateRecords &records) const
{
    const auto json = [](const QJsonObject &object) { return QJsonDocument(object).toJson(QJsonDocument::Compact); };
    // Pending sign-in and sign-up attempts, codes and provider grants are not kept.
    for (auto it = m_clients.cbegin(); it != m_clients.cend(); ++it) {
        records.insert({QStringLiteral("identity.client"), it.key()},
                       json({{QStringLiteral("id"), it.value()->id}, {QStringLiteral("sessionId"), it.value()->sessionId}}));
    }
    for (const Session *session : m_sessions) {
        records.insert({QStringLiteral("identity.session"), session->id},
                       json({{QStringLiteral("clientId"), session->clientId},
                             {QStringLiteral("userId"), session->userId},
                             {QStringLiteral("tokens"), QJsonArray::fromStringList(session->tokens)}}));
    }
    for (auto it = m_profiles.cbegin(); it != m_profiles.cend(); ++it) {
        records.insert({QStringLiteral("identity.profile"), it.key()},
                       json({{QStringLiteral("createdAt"), double(it.value()->createdAt.toMSecsSinceEpoch())},
                             {QStringLiteral("hasNames"), it.value()->hasNames},
                             {QStringLiteral("providers"), QJsonArray::fromStringList(it.value()->providers)}}));
    }
    // There is one counter, so its key within the kind is empty. The value is plain digits, not a
    // JSON object.
    records.insert({QStringLiteral("identity.counter"), QString()}, QByteArray::number(m_counter));
}

// Replaces clients, sessions and profiles with those in the records. The old objects are deleted
// before their maps are cleared, because the maps hold raw pointers.
void IdentityService::loadRecords(const StateRecords &records)
{
    qDeleteAll(m_clients);
    m_clients.clear();
    qDeleteAll(m_sessions);
    m_sessions.clear();
    qDeleteAll(m_profiles);
    m_profiles.clear();
    const auto texts = [](const QJsonValue &value) {
        QStringList out;
        for (const QJsonValue &each : value.toArray())
            out.append(each.toString());
        return out;
    };
    // Records of other kinds are passed over, so the same set can also hold those of BackendState.
    // Clients and sessions refer to each other by id, so the order in which they are read does not
    // matter.
    for (auto it = records.cbegin(); it != records.cend(); ++it) {
        const QString &kind = it.key().first;
        const QJsonObject object = QJsonDocument::fromJson(it.value()).object();
        if (kind == QLatin1String("identity.client")) {
            // The two empty values are the sign-in and sign-up ids, as attempts are not among the
            // records.
            m_clients.insert(it.key().second, new Client{object.value(QStringLiteral("id")).toString(), {}, {},
                                                         object.value(QStringLiteral("sessionId")).toString()});
        } else if (kind == QLatin1String("identity.session")) {
            m_sessions.insert(it.key().second, new Session{it.key().second, object.value(QStringLiteral("clientId")).toString(),
                                                           object.value(QStringLiteral("userId")).toString(),
                                                           texts(object.value(QStringLiteral("tokens")))});
        } else if (kind == QLatin1String("identity.profile")) {
            m_profiles.insert(it.key().second,
                              new Profile{QDateTime::fromMSecsSinceEpoch(qint64(object.value(QStringLiteral("createdAt")).toDouble()),
                                                                         Qt::UTC),
                                          object.value(QStringLiteral("hasNames")).toBool(),
                                          texts(object.value(QStringLiteral("providers")))});
        } else if (kind == QLatin1String("identity.counter")) {
            // Carries on from the saved number, so new ids do not repeat those just loaded.
            m_counter = it.value().toULongLong();
        }
    }
}

} // namespace tolvu::testsupport
