/*
 * Speaks JSON over HTTP with the identity service and holds what the device knows of its sign-in:
 * the credential, the pending attempts, the session with its user, and a cached session token.
 * Requests go through send, which turns a reply into either a JSON object or one IdentityError.
 * Sign-in and sign-up steps first make sure of a device credential, and once a step has made a
 * session, the client state is read again before the caller is answered. load must succeed before
 * clientState gives anything. Callers pass a context object, and their answer is dropped once that
 * object is gone.
 */
#include "httpidentityclient.h"

#include <core/clock.h>
#include <core/log.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QMetaObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

using namespace Qt::StringLiterals;

namespace tolvu::account {

namespace {

const QByteArray publishableKeyHeader = "X-Tolvu-Publishable-Key";
const QByteArray clientCredentialHeader = "X-Tolvu-Client";
constexpr int identityTransferTimeoutMs = 30'000;

// The one message fills both the short and the long text. Status 0 stands for a failure without an
// HTTP answer.
IdentityError localIdentityError(const QString &code, const QString &message, int httpStatus = 0)
{
    return IdentityError{code, message, message, httpStatus};
}

// The argument finishes the sentence: "lacks the device credential." becomes "The identity
// service's reply lacks the device credential." Passing the HTTP status on matters, because
// serviceUnreachable judges by it.
IdentityError malformedReply(const QString &what, int httpStatus = 0)
{
    return localIdentityError(u"invalid_response"_s, u"The identity service's reply "_s + what, httpStatus);
}

// "/a/b" from segments, each percent-encoded.
QString identityPath(const QStringList &segments)
{
    // Encoding by segment keeps an id from changing the shape of the path: the segment "a/b"
    // becomes "/a%2Fb", one level and not two.
    QString path;
    for (const QString &segment : segments)
        path += u'/' + QString::fromLatin1(QUrl::toPercentEncoding(segment));
    return path;
}

// The text of a key that must be a string; nullopt when it is not.
std::optional<QString> requiredText(const QJsonObject &json, const QString &key)
{
    const QJsonValue value = json.value(key);
    return value.isString() ? std::optional(value.toString()) : std::nullopt;
}

// For keys that may be null: the outer optional is empty when the key is missing or of another type.
std::optional<std::optional<QString>> nullableText(const QJsonObject &json, const QString &key)
{
    // A missing key yields an undefined value, which is not null, so it falls through to the last
    // return. The two returns of an optional QString fill the outer optional, even when the inner
    // one is empty.
    const QJsonValue value = json.value(key);
    if (value.isNull())
        return std::optional<QString>();
    if (value.isString())
        return std::optional<QString>(value.toString());
    return std::nullopt;
}

// One item that is not a string rejects the whole list. An empty array is a valid, empty list.
std::optional<QStringList> textList(const QJsonObject &json, const QString &key)
{
    const QJsonValue value = json.value(key);
    if (!value.isArray())
        return std::nullopt;
    QStringList list;
    for (const QJsonValue &item : value.toArray()) {
        if (!item.isString())
            return std::nullopt;
        list.append(item.toString());
    }
    return list;
}

// A null identifier is accepted and becomes an empty string, while a missing one rejects the
// record.
std::optional<SignInAttempt> parseSignIn(const QJsonObject &json)
{
    const auto id = requiredText(json, u"id"_s);
    const auto status = requiredText(json, u"status"_s);
    const auto identifier = nullableText(json, u"identifier"_s);
    if (!id || !status || !identifier)
        return std::nullopt;
    return SignInAttempt{*id, signInStatusFromText(*status), identifier->value_or(QString())};
}

// All seven keys must be present, though four of them may be null. A null email is flattened to an
// empty string, but the created ids stay optional because madeSession asks whether a session id is
// there at all.
std::optional<SignUpAttempt> parseSignUp(const QJsonObject &json)
{
    const auto id = requiredText(json, u"id"_s);
    const auto status = requiredText(json, u"status"_s);
    const auto email = nullableText(json, u"emailAddress"_s);
    const auto missing = textList(json, u"missingFields"_s);
    const auto unverified = textList(json, u"unverifiedFields"_s);
    const auto sessionId = nullableText(json, u"createdSessionId"_s);
    const auto userId = nullableText(json, u"createdUserId"_s);
    if (!id || !status || !email || !missing || !unverified || !sessionId || !userId)
        return std::nullopt;
    SignUpAttempt attempt;
    attempt.id = *id;
    attempt.status = signUpStatusFromText(*status);
    attempt.emailAddress = email->value_or(QString());
    attempt.missingFields = *missing;
    attempt.unverifiedFields = *unverified;
    attempt.createdSessionId = *sessionId;
    attempt.createdUserId = *userId;
    return attempt;
}

// The names and the email may be null but not missing, so keptSignInText has to write each of
// these keys for its text to be read back here.
std::optional<IdentityUser> parseIdentityUser(const QJsonObject &json)
{
    const auto id = requiredText(json, u"id"_s);
    const auto email = nullableText(json, u"primaryEmailAddress"_s);
    const auto firstName = nullableText(json, u"firstName"_s);
    const auto lastName = nullableText(json, u"lastName"_s);
    const auto username = nullableText(json, u"username"_s);
    const auto imageUrl = nullableText(json, u"imageUrl"_s);
    const QJsonValue createdAt = json.value(u"createdAt"_s);
    if (!id || !email || !firstName || !lastName || !username || !imageUrl || !createdAt.isDouble())
        return std::nullopt;
    IdentityUser user;
    user.id = *id;
    user.primaryEmailAddress = *email;
    user.firstName = *firstName;
    user.lastName = *lastName;
    user.username = *username;
    user.imageUrl = imageUrl->value_or(QString());
    // The service counts in milliseconds since 1970. The number is bounded before the cast because
    // converting a double that does not fit into qint64 is undefined behaviour.
    user.createdAt = QDateTime::fromMSecsSinceEpoch(qint64(core::boundedMilliseconds(createdAt.toDouble())), Qt::UTC);
    return user;
}

// The status stays plain text here, unlike that of an attempt, and no value of it is refused.
std::optional<IdentitySession> parseSession(const QJsonObject &json)
{
    const auto id = requiredText(json, u"id"_s);
    const auto userId = requiredText(json, u"userId"_s);
    const auto status = requiredText(json, u"status"_s);
    if (!id || !userId || !status)
        return std::nullopt;
    return IdentitySession{*id, *userId, *status};
}

// The kept sign-in, in the form the service sends the session and the user.
QString keptSignInText(const IdentitySession &session, const IdentityUser &user)
{
    // Absent text is written as an explicit null. Leaving the key out would make parseIdentityUser
    // refuse the text at the next start.
    const auto nullable = [](const std::optional<QString> &text) {
        return text ? QJsonValue(*text) : QJsonValue(QJsonValue::Null);
    };
    const QJsonObject userJson{{u"id"_s, user.id},
                               {u"primaryEmailAddress"_s, nullable(user.primaryEmailAddress)},
                               {u"firstName"_s, nullable(user.firstName)},
                               {u"lastName"_s, nullable(user.lastName)},
                               {u"username"_s, nullable(user.username)},
                               {u"imageUrl"_s, user.imageUrl},
                               {u"createdAt"_s, double(user.createdAt.toMSecsSinceEpoch())}};
    const QJsonObject sessionJson{{u"id"_s, session.id}, {u"userId"_s, session.userId}, {u"status"_s, session.status}};
    // QJsonObject keeps its keys sorted, so the same session and user give the same text.
    // keepSignIn relies on this when it compares texts to see whether anything changed.
    return QString::fromUtf8(
        QJsonDocument(QJsonObject{{u"session"_s, sessionJson}, {u"user"_s, userJson}}).toJson(QJsonDocument::Compact));
}

// Text that is not JSON yields an empty object, which parseSession refuses, so damaged text counts
// as no kept sign-in and raises no error. A session that belongs to another user than the one
// beside it is refused too.
std::optional<std::pair<IdentitySession, IdentityUser>> parseKeptSignIn(const std::optional<QString> &text)
{
    if (!text)
        return std::nullopt;
    const QJsonObject json = QJsonDocument::fromJson(text->toUtf8()).object();
    const std::optional<IdentitySession> session = parseSession(json.value(u"session"_s).toObject());
    const std::optional<IdentityUser> user = parseIdentityUser(json.value(u"user"_s).toObject());
    if (!session || !user || session->userId != user->id)
        return std::nullopt;
    return std::pair{*session, *user};
}

// No answer from the service, or one from a server that could not serve it: not a verdict on the session.
bool serviceUnreachable(const IdentityError &error)
{
    // For example, status 503 counts as unreachable even when its body was unreadable, since
    // malformedReply carries the status. A 401, or a 200 with a malformed body, does not.
    return error.code == u"network_error"_s || error.httpStatus >= 500;
}

// A transfer result: {"signIn": attempt} or {"signUp": attempt}.
std::optional<TransferResult> parseTransfer(const QJsonObject &json)
{
    // signIn is looked at first and settles the matter: if it is an object that cannot be parsed,
    // the result is none, without trying signUp.
    if (const QJsonValue signIn = json.value(u"signIn"_s); signIn.isObject()) {
        if (auto attempt = parseSignIn(signIn.toObject()))
            return TransferResult{*attempt};
        return std::nullopt;
    }
    if (const QJsonValue signUp = json.value(u"signUp"_s); signUp.isObject()) {
        if (auto attempt = parseSignUp(signUp.toObject()))
            return TransferResult{*attempt};
    }
    return std::nullopt;
}

// Whether the attempt made a session current on the device.
bool madeSession(const SignInAttempt &attempt) { return attempt.status == SignInStatus::complete; }
// A sign-up counts as soon as it names a created session, even if its status is not complete.
bool madeSession(const SignUpAttempt &attempt)
{
    return attempt.status == SignUpStatus::complete || attempt.createdSessionId;
}
// The visitor picks the overload for whichever attempt the result holds.
bool madeSession(const TransferResult &result)
{
    return std::visit([](const auto &attempt) { return madeSession(attempt); }, result);
}

// Declared without a body, so that signInCall with a type that has no specialization fails to
// build.
template <typename T>
std::optional<T> parseIdentityRecord(const QJsonObject &json);
template <>
std::optional<SignInAttempt> parseIdentityRecord<SignInAttempt>(const QJsonObject &json)
{
    return parseSignIn(json);
}
template <>
std::optional<SignUpAttempt> parseIdentityRecord<SignUpAttempt>(const QJsonObject &json)
{
    return parseSignUp(json);
}
template <>
std::optional<TransferResult> parseIdentityRecord<TransferResult>(const QJsonObject &json)
{
    return parseTransfer(json);
}

// The service's error from an error reply, or a malformed-reply error.
IdentityError serviceError(const QJsonObject &json, int httpStatus)
{
    // Only the first entry of the list is used, and it needs both a code and a message. The long
    // message falls back to the short one when it is missing or not text.
    const QJsonValue errors = json.value(u"errors"_s);
    if (errors.isArray() && !errors.toArray().isEmpty() && errors.toArray().first().isObject()) {
        const QJsonObject first = errors.toArray().first().toObject();
        const auto code = requiredText(first, u"code"_s);
        const auto message = requiredText(first, u"message"_s);
        if (code && message)
            return IdentityError{*code, *message, first.value(u"longMessage"_s).toString(*message), httpStatus};
    }
    // The status is kept, so a 502 whose body is an empty object still counts as unreachable in
    // load.
    return malformedReply(u"to a failed request (HTTP %1) carries no error"_s.arg(httpStatus), httpStatus);
}

// The QPointer turns null when the caller is destroyed, which drops the answer. A null context
// therefore never gets one, and an empty callback is allowed.
template <typename T>
void deliverIfAlive(const QPointer<QObject> &caller, const IdentityCallback<T> &done, const IdentityResult<T> &result)
{
    if (caller && done)
        done(result);
}

} // namespace

// The store and the network manager are used without a null check and are not made children here,
// so both must be given and must outlive the client's work. A missing base URL is allowed and
// makes send answer "not_configured".
HttpIdentityClient::HttpIdentityClient(std::optional<QUrl> baseUrl, CredentialStore *credentials,
                                       QNetworkAccessManager *network, QObject *parent)
    : IdentityClient(parent), m_baseUrl(std::move(baseUrl)), m_credentials(credentials), m_network(network)
{
}

// send reads the key for each request, so a change affects later requests and not those under way.
void HttpIdentityClient::configure(const QString &publishableKey) { m_publishableKey = publishableKey; }

// None until load has succeeded, either with the service's answer or with the kept session. After
// a sign-out it is a state with two empty attempts, not none, because m_loaded stays set.
std::optional<IdentityClientState> HttpIdentityClient::clientState() const
{
    if (!m_loaded)
        return std::nullopt;
    return IdentityClientState{m_signIn, m_signUp};
}

// Gives done the object of a 2xx reply, and an IdentityError for every other outcome. clientCall
// adds the device credential if there is one; makeClient passes false because it is asking for
// one.
void HttpIdentityClient::send(const QByteArray &method, const QString &path, const std::optional<QJsonObject> &body,
                              bool clientCall, JsonCallback done)
{
    if (!m_baseUrl) {
        // Queued so that done runs after send has returned, just as it does with a network reply.
        // Callers can rely on one order of events.
        QMetaObject::invokeMethod(this, [done = std::move(done)] {
            done(localIdentityError(u"not_configured"_s, u"No identity host is configured."_s));
        }, Qt::QueuedConnection);
        return;
    }
    QUrl url = *m_baseUrl;
    // The path arrives percent-encoded. TolerantMode leaves "%2F" as it is, where the default
    // DecodedMode would encode the percent sign again and send "%252F".
    url.setPath(u"/identity/v1"_s + path, QUrl::TolerantMode);
    QNetworkRequest request(url);
    // This limits the time without any data moving, not the whole transfer, so a slow but steady
    // reply goes on.
    request.setTransferTimeout(identityTransferTimeoutMs);
    request.setRawHeader(publishableKeyHeader, m_publishableKey.toUtf8());
    if (clientCall && m_credential)
        request.setRawHeader(clientCredentialHeader, m_credential->toUtf8());
    QByteArray payload;
    if (body) {
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
        payload = QJsonDocument(*body).toJson(QJsonDocument::Compact);
    }
    QNetworkReply *reply = m_network->sendCustomRequest(request, method, payload);
    // As children of the client, replies still running are destroyed with it instead of lingering
    // under the network manager.
    reply->setParent(this);
    // Shared because the lambda below is copied into two connections and the finished handler
    // reads the flag as well. A plain captured bool would be a separate copy in each.
    auto tooLarge = std::make_shared<bool>(false);
    auto refuseIfLarge = [reply, tooLarge](qint64 bytes) {
        if (bytes > maxReplyBytes && !*tooLarge) {
            *tooLarge = true;
            // abort() emits finished before it returns, so the flag has to be set first. Otherwise
            // the handler would take the refusal for a connection failure and report the reply as
            // cut short.
            reply->abort();
        }
    };
    // The announced length allows a refusal before the body arrives. Without the header the length
    // reads as 0 and passes, which leaves the check to the bytes counted below.
    connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, refuseIfLarge] {
        refuseIfLarge(reply->header(QNetworkRequest::ContentLengthHeader).toLongLong());
    });
    // Counts what has really arrived, for replies that announce no length or too small a one.
    connect(reply, &QNetworkReply::downloadProgress, reply, [refuseIfLarge](qint64 received, qint64) {
        refuseIfLarge(received);
    });
    // The order of the checks matters. Size comes first because a refused reply also carries an
    // error and perhaps a status. A missing status comes next, and only a whole body is parsed.
    // The HTTP status is judged last, since error replies carry a JSON object too.
    connect(reply, &QNetworkReply::finished, this, [reply, tooLarge, done = std::move(done)] {
        reply->deleteLater();
        const QVariant statusAttribute = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        const int status = statusAttribute.isValid() ? statusAttribute.toInt() : 0;
        if (*tooLarge) {
            done(malformedReply(u"is larger than 1 MB."_s, status));
            return;
        }
        if (status == 0) {
            done(localIdentityError(u"network_error"_s,
                                    u"Could not reach the identity service: "_s + reply->errorString()));
            return;
        }
        // HTTP errors have numbers above this limit, for example 203 for a 404 reply. They pass
        // on, so that the service's own error can be read from the body.
        const QNetworkReply::NetworkError error = reply->error();
        // Below 100: the connection failed after the status line, so the body is cut short.
        if (error != QNetworkReply::NoError && int(error) < 100) {
            done(malformedReply(u"was cut short."_s, status));
            return;
        }
        QJsonParseError parseError;
        const QJsonDocument document = QJsonDocument::fromJson(reply->readAll(), &parseError);
        // An empty body is refused as well, so even a call whose answer is not used, such as the
        // sign-out, needs an object like {} in its reply to succeed.
        if (parseError.error != QJsonParseError::NoError || !document.isObject()) {
            done(malformedReply(u"is not a JSON object (HTTP %1)."_s.arg(status), status));
            return;
        }
        if (status < 200 || status > 299) {
            done(serviceError(document.object(), status));
            return;
        }
        done(document.object());
    });
}

// Registers the device and keeps the credential it is given. A missing or empty credential is an
// error and leaves m_credential untouched.
void HttpIdentityClient::makeClient(std::function<void(const std::optional<IdentityError> &)> then)
{
    send("POST", u"/clients"_s, std::nullopt, false, [this, then = std::move(then)](const JsonResult &result) {
        if (const auto *error = std::get_if<IdentityError>(&result)) {
            then(*error);
            return;
        }
        const auto credential = requiredText(std::get<QJsonObject>(result), u"credential"_s);
        if (!credential || credential->isEmpty()) {
            then(malformedReply(u"lacks the device credential."_s, 200));
            return;
        }
        // Set in memory before the store is asked to write, so requests can carry it at once. then
        // waits for the store to answer.
        m_credential = *credential;
        m_credentials->write(*credential, this, [then] { then(std::nullopt); });
    });
}

// Calls then with no error once a credential is at hand. Both branches answer later, so callers
// need not care whether a request was made.
void HttpIdentityClient::withClient(std::function<void(const std::optional<IdentityError> &)> then)
{
    if (m_credential) {
        QMetaObject::invokeMethod(this, [then = std::move(then)] { then(std::nullopt); }, Qt::QueuedConnection);
        return;
    }
    makeClient(std::move(then));
}

// Reads the client state from the service and applies it; then gets the error, or none once the
// new state is in place.
void HttpIdentityClient::refreshClient(std::function<void(const std::optional<IdentityError> &)> then)
{
    send("GET", u"/client"_s, std::nullopt, true, [this, then = std::move(then)](const JsonResult &result) {
        if (const auto *error = std::get_if<IdentityError>(&result)) {
            // The service no longer knows this device: start afresh as a signed-out device.
            if (error->code == u"client_credential_unknown"_s && m_credential) {
                // Dropped before a new one is requested, so that it is not used again if
                // makeClient fails. The test of m_credential above means that with no credential
                // left the error goes to the caller instead. The kept sign-in is not touched here;
                // the refresh after makeClient brings it up to date through keepSignIn.
                m_credential.reset();
                setSessionAndUser(std::nullopt, std::nullopt);
                makeClient([this, then](const std::optional<IdentityError> &made) {
                    if (made)
                        then(made);
                    else
                        refreshClient(then);
                });
                return;
            }
            then(*error);
            return;
        }
        then(applyClientState(std::get<QJsonObject>(result)));
    });
}

// Takes over the whole state or nothing: everything is parsed into locals first, so a malformed
// reply leaves the present attempts, session and user as they were. Returns none on success.
std::optional<IdentityError> HttpIdentityClient::applyClientState(const QJsonObject &json)
{
    const QJsonValue signIn = json.value(u"signIn"_s);
    const QJsonValue signUp = json.value(u"signUp"_s);
    const QJsonValue session = json.value(u"session"_s);
    const QJsonValue user = json.value(u"user"_s);
    // Null means there is none, which is a valid state. A missing key is undefined, neither object
    // nor null, and makes the reply malformed.
    const auto objectOrNull = [](const QJsonValue &value) { return value.isObject() || value.isNull(); };
    if (!requiredText(json, u"id"_s) || !objectOrNull(signIn) || !objectOrNull(signUp) || !objectOrNull(session)
        || !objectOrNull(user))
        return malformedReply(u"lacks a field of the client state."_s, 200);
    std::optional<SignInAttempt> pendingSignIn;
    std::optional<SignUpAttempt> pendingSignUp;
    std::optional<IdentitySession> currentSession;
    std::optional<IdentityUser> currentUser;
    // The assignment inside the condition is intended. It runs only for an object, so a null
    // leaves the local empty without an error, and the next three checks work the same way.
    if (signIn.isObject() && !(pendingSignIn = parseSignIn(signIn.toObject())))
        return malformedReply(u"lacks a field of the sign-in attempt."_s, 200);
    if (signUp.isObject() && !(pendingSignUp = parseSignUp(signUp.toObject())))
        return malformedReply(u"lacks a field of the sign-up attempt."_s, 200);
    if (session.isObject() && !(currentSession = parseSession(session.toObject())))
        return malformedReply(u"lacks a field of the session."_s, 200);
    if (user.isObject() && !(currentUser = parseIdentityUser(user.toObject())))
        return malformedReply(u"lacks a field of the user."_s, 200);
    m_signIn = pendingSignIn;
    m_signUp = pendingSignUp;
    // A session is current only together with its user.
    if (!currentSession || !currentUser) {
        currentSession.reset();
        currentUser.reset();
    }
    setSessionAndUser(currentSession, currentUser);
    // From here on requestSessionToken may ask for tokens without another refresh. This also
    // confirms a session that load took from the store.
    m_sessionConfirmed = true;
    // Must follow setSessionAndUser, because it builds its text from the new session and user.
    keepSignIn();
    return std::nullopt;
}

// Brings the stored sign-in in line with the session and user, and clears it when either is
// missing. The comparison spares the store a write on each refresh that changes nothing. No one
// waits for the write, hence the empty callback.
void HttpIdentityClient::keepSignIn()
{
    const std::optional<QString> text =
        m_session && m_user ? std::optional(keptSignInText(*m_session, *m_user)) : std::nullopt;
    if (text == m_keptSignIn)
        return;
    m_keptSignIn = text;
    m_credentials->writeSignIn(text, this, {});
}

// The cached token belongs to one session, so it is dropped when the session differs. The signal
// comes last, when both members are set, so that its receivers see a matching pair. A change of
// the session alone emits nothing.
void HttpIdentityClient::setSessionAndUser(std::optional<IdentitySession> session, std::optional<IdentityUser> user)
{
    if (session != m_session) {
        m_token.reset();
        m_tokenExpiry = {};
    }
    m_session = std::move(session);
    const bool userChanged = user != m_user;
    m_user = std::move(user);
    if (userChanged)
        emit currentUserChanged();
}

// Memory is cleared before the store is asked to remove the credential. Receivers of
// currentUserChanged thus already find a client without a credential, and then runs once the store
// has answered.
void HttpIdentityClient::forgetLocally(std::function<void()> then)
{
    m_credential.reset();
    m_keptSignIn.reset();
    m_signIn.reset();
    m_signUp.reset();
    setSessionAndUser(std::nullopt, std::nullopt);
    m_credentials->remove(this, std::move(then));
}

// Works in a chain: read the credential, read the kept sign-in, make a client if there is no
// credential, then refresh from the service. The order matters, since a kept sign-in is worth
// nothing without the credential that obtains its tokens.
void HttpIdentityClient::load(QObject *context, IdentityCallback<Done> done)
{
    QPointer<QObject> caller(context);
    if (!m_baseUrl) {
        // Without a host send answers with an error, so std::get for the error cannot throw here.
        // The store is not read in this case.
        send("GET", u"/client"_s, std::nullopt, true, [caller, done = std::move(done)](const JsonResult &result) {
            deliverIfAlive<Done>(caller, done, std::get<IdentityError>(result));
        });
        return;
    }
    m_credentials->read(this, [this, caller, done = std::move(done)](const std::optional<QString> &stored) {
        m_credential = stored;
        m_credentials->readSignIn(this, [this, caller, done](const std::optional<QString> &keptText) {
            const auto kept = m_credential ? parseKeptSignIn(keptText) : std::nullopt;
            // Holds the stored text exactly as read, so that a refresh which confirms the same
            // sign-in writes nothing.
            m_keptSignIn = kept ? keptText : std::nullopt;
            withClient([this, caller, done, kept](const std::optional<IdentityError> &made) {
                if (made) {
                    deliverIfAlive<Done>(caller, done, *made);
                    return;
                }
                refreshClient([this, caller, done, kept](const std::optional<IdentityError> &refreshed) {
                    // m_credential is tested again because the refresh may have dropped it: if the
                    // service did not know the device and makeClient then found no connection, the
                    // error looks like an unreachable service, yet the kept session is no longer
                    // valid.
                    if (refreshed && kept && m_credential && serviceUnreachable(*refreshed)) {
                        // Signed in as last confirmed; the service is asked again before the next token.
                        core::Log::write(u"⚠️ The identity service did not answer; signed in with the kept session "
                                         u"until it does"_s);
                        // Set before the session is, because a receiver of currentUserChanged may
                        // ask for a token at once and must find the session unconfirmed.
                        m_sessionConfirmed = false;
                        setSessionAndUser(kept->first, kept->second);
                    } else if (refreshed) {
                        // Any other failure ends the load with the error and does not set
                        // m_loaded. A refusal by the service is thus not hidden behind the kept
                        // session.
                        deliverIfAlive<Done>(caller, done, *refreshed);
                        return;
                    }
                    m_loaded = true;
                    deliverIfAlive<Done>(caller, done, Done{});
                });
            });
        });
    });
}

// The common course of the sign-in and sign-up steps: ensure a credential, send, parse the reply
// as T, remember the attempt, and refresh the client state if a session was made. The caller gets
// one answer, at the end.
template <typename T>
void HttpIdentityClient::signInCall(const QByteArray &method, const QString &path, std::optional<QJsonObject> body,
                                    QObject *context, IdentityCallback<T> done)
{
    QPointer<QObject> caller(context);
    withClient([=, this](const std::optional<IdentityError> &made) {
        if (made) {
            deliverIfAlive<T>(caller, done, *made);
            return;
        }
        send(method, path, body, true, [this, caller, done](const JsonResult &result) {
            if (const auto *error = std::get_if<IdentityError>(&result)) {
                deliverIfAlive<T>(caller, done, *error);
                return;
            }
            // The type T alone decides which parser runs and so which fields are required.
            const std::optional<T> record = parseIdentityRecord<T>(std::get<QJsonObject>(result));
            if (!record) {
                deliverIfAlive<T>(caller, done, malformedReply(u"lacks a field of the attempt."_s, 200));
                return;
            }
            // Stores the attempt where clientState shows it, before the caller is answered. For a
            // transfer result the visit below calls this with the attempt it holds, so the type
            // decides between the two members.
            const auto remember = [this](const auto &attempt) {
                using Attempt = std::decay_t<decltype(attempt)>;
                if constexpr (std::is_same_v<Attempt, SignInAttempt>)
                    m_signIn = attempt;
                else
                    m_signUp = attempt;
            };
            if constexpr (std::is_same_v<T, TransferResult>)
                std::visit(remember, *record);
            else
                remember(*record);
            // An attempt with steps still to go changes neither session nor user, so it is
            // answered without a second request.
            if (!madeSession(*record)) {
                deliverIfAlive<T>(caller, done, *record);
                return;
            }
            // The attempt made a session current: read it and its user before answering.
            refreshClient([caller, done, record](const std::optional<IdentityError> &) {
                // An error of the refresh is not passed on, since the attempt itself has
                // succeeded. The caller may then get a complete attempt while the session and user
                // are still the former ones.
                deliverIfAlive<T>(caller, done, *record);
            });
        });
    });
}

// Starts an attempt. Its id in the answer is what prepareFirstFactor and attemptFirstFactor need.
void HttpIdentityClient::createSignIn(const QString &identifier, QObject *context, IdentityCallback<SignInAttempt> done)
{
    signInCall<SignInAttempt>("POST", u"/client/sign_ins"_s, QJsonObject{{u"identifier"_s, identifier}}, context,
                              std::move(done));
}

void HttpIdentityClient::prepareFirstFactor(const QString &signInId, QObject *context,
                                            IdentityCallback<SignInAttempt> done)
{
    // With the id "abc" the path is "/client/sign_ins/abc/prepare_first_factor".
    signInCall<SignInAttempt>("POST", identityPath({u"client"_s, u"sign_ins"_s, signInId, u"prepare_first_factor"_s}),
                              QJsonObject{{u"strategy"_s, u"email_code"_s}}, context, std::move(done));
}

// Uses the same strategy as prepareFirstFactor. When the attempt comes back complete, signInCall
// has tried to read the session and user before done runs.
void HttpIdentityClient::attemptFirstFactor(const QString &signInId, const QString &code, QObject *context,
                                            IdentityCallback<SignInAttempt> done)
{
    signInCall<SignInAttempt>("POST", identityPath({u"client"_s, u"sign_ins"_s, signInId, u"attempt_first_factor"_s}),
                              QJsonObject{{u"strategy"_s, u"email_code"_s}, {u"code"_s, code}}, context,
                              std::move(done));
}

// The answer is kept in m_signUp, so a pending sign-in attempt in m_signIn stays beside it.
void HttpIdentityClient::createSignUp(const QString &emailAddress, QObject *context,
                                      IdentityCallback<SignUpAttempt> done)
{
    signInCall<SignUpAttempt>("POST", u"/client/sign_ups"_s, QJsonObject{{u"emailAddress"_s, emailAddress}},
                              context, std::move(done));
}

void HttpIdentityClient::prepareVerification(const QString &signUpId, QObject *context,
                                             IdentityCallback<SignUpAttempt> done)
{
    signInCall<SignUpAttempt>("POST", identityPath({u"client"_s, u"sign_ups"_s, signUpId, u"prepare_verification"_s}),
                              QJsonObject{{u"strategy"_s, u"email_code"_s}}, context, std::move(done));
}

// The answer may name a created session while its status is not yet complete. madeSession counts
// that too, so the session is read before the caller hears of it.
void HttpIdentityClient::attemptVerification(const QString &signUpId, const QString &code, QObject *context,
                                             IdentityCallback<SignUpAttempt> done)
{
    signInCall<SignUpAttempt>("POST", identityPath({u"client"_s, u"sign_ups"_s, signUpId, u"attempt_verification"_s}),
                              QJsonObject{{u"strategy"_s, u"email_code"_s}, {u"code"_s, code}}, context,
                              std::move(done));
}

// Both names are sent on each call, so an empty one goes out as an empty string and is not left
// out.
void HttpIdentityClient::updateSignUp(const QString &signUpId, const QString &firstName, const QString &lastName,
                                      QObject *context, IdentityCallback<SignUpAttempt> done)
{
    signInCall<SignUpAttempt>("PATCH", identityPath({u"client"_s, u"sign_ups"_s, signUpId}),
                              QJsonObject{{u"firstName"_s, firstName}, {u"lastName"_s, lastName}}, context,
                              std::move(done));
}

void HttpIdentityClient::authenticateWithIdToken(const QString &provider, const QString &token,
                                                 const std::optional<QString> &firstName,
                                                 const std::optional<QString> &lastName, QObject *context,
                                                 IdentityCallback<TransferResult> done)
{
    QJsonObject body{{u"provider"_s, provider}, {u"token"_s, token}};
    // An absent name leaves its key out of the body instead of sending null or an empty string.
    if (firstName)
        body.insert(u"firstName"_s, *firstName);
    if (lastName)
        body.insert(u"lastName"_s, *lastName);
    // The service decides whether the token leads to a sign-in or a sign-up, so the answer is a
    // TransferResult that can hold either attempt.
    signInCall<TransferResult>("POST", u"/client/id_token"_s, body, context, std::move(done));
}

void HttpIdentityClient::signOut(QObject *context, IdentityCallback<Done> done)
{
    QPointer<QObject> caller(context);
    // Without a credential there is no device to sign out at the service, so only the local state
    // is cleared and the result is a success.
    if (!m_credential) {
        forgetLocally([caller, done = std::move(done)] { deliverIfAlive<Done>(caller, done, Done{}); });
        return;
    }
    send("POST", u"/client/sign_out"_s, std::nullopt, true,
         [this, caller, done = std::move(done)](const JsonResult &result) {
             // Forgotten on this device even when the service could not be told.
             IdentityResult<Done> outcome = Done{};
             if (const auto *error = std::get_if<IdentityError>(&result))
                 outcome = *error;
             // done waits until the store has answered the removal. The outcome still carries the
             // service's error, so an error here does not mean that the device is still signed in.
             forgetLocally([caller, done, outcome] { deliverIfAlive<Done>(caller, done, outcome); });
         });
}

// Changes nothing held here: after a success the credential, session and user remain until signOut
// or a refresh replaces them, and this call emits no currentUserChanged.
void HttpIdentityClient::deleteUser(QObject *context, IdentityCallback<Done> done)
{
    QPointer<QObject> caller(context);
    send("DELETE", u"/client/user"_s, std::nullopt, true, [caller, done = std::move(done)](const JsonResult &result) {
        if (const auto *error = std::get_if<IdentityError>(&result)) {
            deliverIfAlive<Done>(caller, done, *error);
            return;
        }
        deliverIfAlive<Done>(caller, done, Done{});
    });
}

// Answers with the cached token, a new one from the service, or none when there is no session,
// which is not an error. Both immediate answers are queued, so done runs after this method has
// returned.
void HttpIdentityClient::requestSessionToken(QObject *context, IdentityCallback<std::optional<QString>> done,
                                             int expiryBufferSeconds, bool allowCached)
{
    using TokenAnswer = std::optional<QString>;
    QPointer<QObject> caller(context);
    if (m_session && !m_sessionConfirmed) {
        // A session kept from an earlier run: the service confirms it (or ends it) before it gives a token.
        refreshClient([this, caller, done = std::move(done), expiryBufferSeconds,
                       allowCached](const std::optional<IdentityError> &refreshed) {
            if (refreshed) {
                deliverIfAlive<TokenAnswer>(caller, done, *refreshed);
                return;
            }
            // The second call cannot come back to this branch, because a successful refresh has
            // either confirmed the session or removed it. With the caller gone, no token is
            // requested at all.
            if (caller)
                requestSessionToken(caller, done, expiryBufferSeconds, allowCached);
        });
        return;
    }
    const QDateTime now = core::Clock::currentTime();
    // With a buffer of 10 seconds and an expiry at 12:01:00, a token is reused at 12:00:45, since
    // 12:00:55 is earlier. At 12:00:50 the two times are equal and a new token is requested.
    if (!m_session || (allowCached && m_token && now.addSecs(expiryBufferSeconds) < m_tokenExpiry)) {
        const TokenAnswer answer = m_session ? m_token : std::nullopt;
        QMetaObject::invokeMethod(this, [caller, done = std::move(done), answer] {
            deliverIfAlive<TokenAnswer>(caller, done, answer);
        }, Qt::QueuedConnection);
        return;
    }
    // Copied because the session may change or end while the request is under way; the reply is
    // compared with this id.
    const QString sessionId = m_session->id;
    send("POST", identityPath({u"client"_s, u"sessions"_s, sessionId, u"tokens"_s}), std::nullopt, true,
         [this, caller, done = std::move(done), sessionId](const JsonResult &result) {
             if (const auto *error = std::get_if<IdentityError>(&result)) {
                 deliverIfAlive<TokenAnswer>(caller, done, *error);
                 return;
             }
             const QJsonObject &json = std::get<QJsonObject>(result);
             const auto token = requiredText(json, u"jwt"_s);
             const QJsonValue expiresAt = json.value(u"expiresAt"_s);
             // The expiry is required as well as the token, since without it the cache could not
             // tell how long the token may be reused.
             if (!token || !expiresAt.isDouble()) {
                 deliverIfAlive<TokenAnswer>(caller, done, malformedReply(u"lacks a field of the token."_s, 200));
                 return;
             }
             // Kept only while the session it belongs to is still current.
             if (m_session && m_session->id == sessionId) {
                 m_token = *token;
                 m_tokenExpiry = QDateTime::fromMSecsSinceEpoch(qint64(core::boundedMilliseconds(expiresAt.toDouble())), Qt::UTC);
             }
             // The caller gets the token even when the session has changed meanwhile and the token
             // was not cached.
             deliverIfAlive<TokenAnswer>(caller, done, TokenAnswer(*token));
         });
}

// The browser sign-in (httpidentityclientbrowser.cpp) exchanges Google's code for a transfer result.
template void HttpIdentityClient::signInCall<TransferResult>(const QByteArray &, const QString &,
                                                             std::optional<QJsonObject>, QObject *,
                                                             IdentityCallback<TransferResult>);

} // namespace tolvu::account
