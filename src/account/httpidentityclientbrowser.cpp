// The identity client's browser sign-in: the loopback round trip and the exchange of its code.
#include "httpidentityclient.h"

#include <QJsonValue>
#include <QMetaObject>
#include <QUrlQuery>

using namespace Qt::StringLiterals;

namespace tolvu::account {

namespace {

// Only the cancelled kind takes the caller's code, since Google and Apple sign-in report a
// cancellation under different codes. The status is 0 because no service reply stands behind these
// failures.
IdentityError browserError(const BrowserSignInError &error, const QString &cancelledCode)
{
    const QString code = error.kind == BrowserSignInError::Kind::cancelled ? cancelledCode : error.code;
    return IdentityError{code, error.message, error.message, 0};
}

// A key that may be missing or null, else must be text; the outer optional is empty for another type.
std::optional<std::optional<QString>> optionalTextOf(const QJsonObject &json, const QString &key)
{
    const QJsonValue value = json.value(key);
    // Written as an empty std::optional<QString> because std::nullopt would empty the outer
    // optional, which stands for a wrong type. A missing key thus gives a filled outer with
    // nothing inside, while the number 5 gives std::nullopt.
    if (value.isUndefined() || value.isNull())
        return std::optional<QString>();
    if (value.isString())
        return std::optional<QString>(value.toString());
    return std::nullopt;
}

} // namespace

// Watches no context object: `then` runs whatever became of the caller, so signInWithOAuth and
// requestAppleIdCredential check their own QPointer before answering.
void HttpIdentityClient::runBrowserSignIn(const QString &provider, const QString &cancelledCode,
                                          std::function<void(const IdentityResult<BrowserCallback> &)> then)
{
    if (!m_baseUrl) {
        // Queued so that the failure arrives after this call has returned, as IdentityClient
        // promises; with `this` as the receiver, Qt drops it if the client is destroyed first.
        QMetaObject::invokeMethod(this, [then = std::move(then)] {
            then(IdentityError{u"not_configured"_s, u"No identity host is configured."_s,
                               u"No identity host is configured."_s, 0});
        }, Qt::QueuedConnection);
        return;
    }
    QUrl authorize = *m_baseUrl;
    // setPath replaces the whole path, so a path already in the base URL does not survive.
    authorize.setPath(u"/identity/v1/oauth/"_s + provider + u"/authorize"_s);
    authorize.setQuery(QUrlQuery{{u"key"_s, m_publishableKey}});

    auto *flow = new BrowserSignIn(m_browserOpener, nullptr, this);
    // A QPointer turns null once its flow is destroyed; dropping those entries keeps the list from
    // growing with every sign-in.
    m_browserFlows.removeAll(nullptr);
    m_browserFlows.append(flow);
    flow->start(authorize, this, [cancelledCode, then = std::move(then)](const BrowserSignInResult &result) {
        if (const auto *error = std::get_if<BrowserSignInError>(&result))
            then(browserError(*error, cancelledCode));
        else
            then(std::get<BrowserCallback>(result));
    });
}

QJsonObject HttpIdentityClient::exchangeBody(const QString &provider, const BrowserCallback &callback) const
{
    return QJsonObject{{u"provider"_s, provider},
                       {u"code"_s, callback.code},
                       {u"codeVerifier"_s, callback.codeVerifier},
                       {u"redirectUri"_s, callback.redirectUri}};
}

void HttpIdentityClient::signInWithOAuth(const QString &provider, QObject *context,
                                         IdentityCallback<TransferResult> done)
{
    // The person may stay in the browser after the calling object has gone, so it is held weakly
    // and checked before its pointer goes on to signInCall.
    QPointer<QObject> caller(context);
    runBrowserSignIn(provider, browserSignInCancelledCode,
                     [this, provider, caller, done](const IdentityResult<BrowserCallback> &result) {
                         if (!caller)
                             return;
                         if (const auto *error = std::get_if<IdentityError>(&result)) {
                             done(*error);
                             return;
                         }
                         signInCall<TransferResult>("POST", u"/client/oauth/token"_s,
                                                    exchangeBody(provider, std::get<BrowserCallback>(result)),
                                                    caller.data(), done);
                     });
}

void HttpIdentityClient::requestAppleIdCredential(QObject *context, IdentityCallback<AppleIdCredential> done)
{
    QPointer<QObject> caller(context);
    // The browser, withClient and send answer one after another and the context may vanish between
    // them, so every answer passes through this one check.
    const auto answer = [caller, done](const IdentityResult<AppleIdCredential> &result) {
        if (caller && done)
            done(result);
    };
    runBrowserSignIn(u"apple"_s, appleSignInCancelledCode, [this, answer](const IdentityResult<BrowserCallback> &result) {
        if (const auto *error = std::get_if<IdentityError>(&result)) {
            answer(*error);
            return;
        }
        // Built now and captured by value, because `result` is a reference that need not outlive
        // this callback, while withClient may answer later.
        const QJsonObject body = exchangeBody(u"apple"_s, std::get<BrowserCallback>(result));
        // The exchange is a client call that carries the device credential, so withClient comes
        // first to make one when the device has none.
        withClient([this, answer, body](const std::optional<IdentityError> &made) {
            if (made) {
                answer(*made);
                return;
            }
            send("POST", u"/client/oauth/token"_s, body, true, [answer](const JsonResult &reply) {
                if (const auto *error = std::get_if<IdentityError>(&reply)) {
                    answer(*error);
                    return;
                }
                const QJsonObject &json = std::get<QJsonObject>(reply);
                const auto token = optionalTextOf(json, u"idToken"_s);
                const auto firstName = optionalTextOf(json, u"firstName"_s);
                const auto lastName = optionalTextOf(json, u"lastName"_s);
                // Only the outer optionals are tested: a missing or null field is accepted,
                // whereas one of another type, such as a number, rejects the whole reply. The
                // error carries 200 because a reply did arrive.
                if (!token || !firstName || !lastName) {
                    const QString message = u"The identity service's reply lacks a field of the Apple credential."_s;
                    answer(IdentityError{u"invalid_response"_s, message, message, 200});
                    return;
                }
                AppleIdCredential credential;
                if (*token)
                    credential.identityToken = (*token)->toUtf8();
                credential.givenName = *firstName;
                credential.familyName = *lastName;
                answer(credential);
            });
        });
    });
}

void HttpIdentityClient::cancelBrowserSignIn()
{
    for (const QPointer<BrowserSignIn> &flow : std::as_const(m_browserFlows)) {
        if (flow)
            flow->cancel();
    }
    m_browserFlows.removeAll(nullptr);
}

} // namespace tolvu::account
