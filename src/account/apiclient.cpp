/*
 * Sends JSON requests to the server's API and answers the caller with data or an APIError.
 * requestData() builds the URL, asks the token source, if there is one, for a token, encodes the
 * body and starts the first send. handleReply() sorts each reply: it either answers or lets
 * retry() wait and send again with the attempt number raised by one. A shared Exchange keeps the
 * request, body and callback alive across these turns, while the HttpCall does the sending,
 * waiting and finishing.
 */
#include "apiclient.h"

#include "tokensource.h"

#include <core/hosts.h>
#include <core/log.h>
#include <net/httpcall.h>

#include <QNetworkAccessManager>
#include <QRandomGenerator>
#include <QStringDecoder>
#include <QUrl>
#include <QUrlQuery>
#include <algorithm>
#include <cmath>

namespace tolvu::account {

QByteArray methodName(HTTPMethod method)
{
    switch (method) {
    case HTTPMethod::GET:
        return "GET";
    case HTTPMethod::POST:
        return "POST";
    case HTTPMethod::PUT:
        return "PUT";
    case HTTPMethod::PATCH:
        return "PATCH";
    case HTTPMethod::DELETE:
        return "DELETE";
    }
    // Reached only by a value outside the enumerators. The switch has no default, so a compiler
    // can warn when a new method is not handled.
    return "GET";
}

// Without a usable host this is empty, which requestUrl() refuses, so requests then end in
// invalidURL.
QString apiBaseUrl()
{
    const std::optional<QUrl> host = core::hostBaseUrl(core::apiHost());
    return host ? host->toString() + QStringLiteral("/api") : QString();
}

// What a request sends again on a retry, and whom it answers.
struct APIClient::Exchange
{
    // Holds the Authorization header too once the token has come, so a retry goes out with the
    // same token.
    QNetworkRequest request;
    QByteArray method;
    QByteArray body;
    DataCallback done;
};

APIClient::APIClient(QObject *parent, core::Scheduler *scheduler, JitterSource jitter)
    : QObject(parent), m_scheduler(scheduler), m_jitter(std::move(jitter)), m_session(new QNetworkAccessManager(this)),
      m_baseUrl(apiBaseUrl())
{
    // generateDouble() lies in [0, 1), so the default jitter lies in [-0.25, 0.25): up to a
    // quarter of the delay either way.
    if (!m_jitter)
        m_jitter = [] { return QRandomGenerator::global()->generateDouble() * 0.5 - 0.25; };
}

APIClient::~APIClient() = default;

// Null is a valid value: requests then go out without an Authorization header.
void APIClient::setAuthManager(TokenSource *authManager)
{
    if (authManager == m_authManager)
        return;
    m_authManager = authManager;
    emit authManagerChanged();
}

// Tells which transport failures are worth another send. Those not listed, a cancelled operation
// among them, are answered at once.
bool APIClient::isConnectivityError(QNetworkReply::NetworkError error)
{
    switch (error) {
    case QNetworkReply::TimeoutError:
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::SslHandshakeFailedError:
        return true;
    default:
        return false;
    }
}

namespace {

// Failures after which the request cannot have reached the server, so even a POST may go again.
bool failedBeforeSending(QNetworkReply::NetworkError error)
{
    switch (error) {
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::SslHandshakeFailedError:
        return true;
    // A timeout, a closed connection and a temporary failure end up here although
    // isConnectivityError() accepts them: the server may already have acted on the request, so a
    // POST must not be repeated.
    default:
        return false;
    }
}

// Base URL + path parsed strictly; a path may not bring its own query or fragment.
std::optional<QUrl> requestUrl(const QString &baseUrl, const QString &path, const std::optional<QueryItems> &queryItems)
{
    if (baseUrl.isEmpty())
        return std::nullopt;
    // The two strings are simply joined, so the path has to start with a slash: a base ending in
    // /api and the path "tasks" would give /apitasks. Strict mode refuses a badly encoded path
    // instead of repairing it.
    QUrl url(baseUrl + path, QUrl::StrictMode);
    if (!url.isValid() || url.isRelative() || url.host().isEmpty() || url.hasQuery() || url.hasFragment())
        return std::nullopt;
    if (queryItems) {
        QUrlQuery query;
        // QUrlQuery expects encoded text, so a literal percent sign is escaped as well. It has to
        // go first: "1+1" becomes "1%2B1", but with the plus replaced first the new percent sign
        // would be escaped again, giving "1%252B1".
        for (const auto &[name, value] : *queryItems) {
            // A plus sign means itself, not a space.
            QString encodedName = QString(name).replace(u'%', QStringLiteral("%25")).replace(u'+', QStringLiteral("%2B"));
            QString encodedValue = QString(value).replace(u'%', QStringLiteral("%25")).replace(u'+', QStringLiteral("%2B"));
            query.addQueryItem(encodedName, encodedValue);
        }
        url.setQuery(query);
    }
    if (!url.isValid())
        return std::nullopt;
    return url;
}

// Gives nothing when the body is not an ErrorResponse, such as a gateway's HTML page; the server
// error branches then put a fixed text in its place.
std::optional<QString> errorResponseText(const JsonDecoder &decoder, const QByteArray &body)
{
    core::Result<ErrorResponse> response = decoder.decode<ErrorResponse>(body);
    if (!response)
        return std::nullopt;
    return response->error;
}

} // namespace

void APIClient::answer(net::HttpCall *call, const std::shared_ptr<Exchange> &exchange, const DataResult &result)
{
    // The callback and the result are copied into the closure, so it needs neither the exchange
    // nor the caller's result to live on.
    call->finish([done = exchange->done, result] { done(result); });
}

void APIClient::requestData(const QString &path, HTTPMethod method, const std::optional<QueryItems> &queryItems,
                            const std::optional<AnyEncodable> &body, QObject *context, DataCallback done)
{
    // Once the caller is gone nothing more is sent and nothing is answered.
    auto *call = new net::HttpCall(this, context, net::HttpCall::Limits{timeoutMs, 0}, m_scheduler);
    auto exchange = std::make_shared<Exchange>();
    exchange->done = std::move(done);
    const std::optional<QUrl> url = requestUrl(m_baseUrl, path, queryItems);
    if (!url) {
        answer(call, exchange, APIError::invalidURL());
        return;
    }
    exchange->request = QNetworkRequest(*url);
    // Redirects are not followed, so the token is not carried to another address. A 3xx status
    // reaches the last branch of handleReply() and becomes an httpError.
    exchange->request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    exchange->request.setRawHeader("Content-Type", "application/json");
    exchange->request.setRawHeader("Accept", "application/json");
    exchange->method = methodName(method);

    // The body is captured by value because this may run after requestData() has returned and its
    // reference parameters are gone. An encoding failure is answered without sending anything.
    auto encodeAndSend = [this, call, exchange, body] {
        if (body) {
            core::Result<QByteArray> encoded = m_encoder.encode(*body);
            if (!encoded) {
                answer(call, exchange, APIError::encodingError(encoded.error()));
                return;
            }
            exchange->body = encoded.value();
        }
        send(call, exchange, 1);
    };

    if (!m_authManager) {
        // Sent on a later turn, like every answer.
        QMetaObject::invokeMethod(call, encodeAndSend, Qt::QueuedConnection);
        return;
    }
    m_authManager->getToken(call, [this, call, exchange, encodeAndSend](const TokenResult &token) {
        const QString *text = std::get_if<QString>(&token);
        // A failed or empty token gives the same error as a 401 reply, but no request is sent.
        if (!text || text->isEmpty()) {
            answer(call, exchange, APIError::unauthorized());
            return;
        }
        exchange->request.setRawHeader("Authorization", "Bearer " + text->toUtf8());
        encodeAndSend();
    });
}

// The attempt number counts from 1 and travels through the closures, not in the exchange.
void APIClient::send(net::HttpCall *call, const std::shared_ptr<Exchange> &exchange, int attempt)
{
    call->send(m_session, exchange->request, exchange->method, exchange->body,
               [this, call, exchange, attempt](const net::HttpReply &reply) {
                   handleReply(call, exchange, attempt, reply);
               });
}

void APIClient::handleReply(net::HttpCall *call, const std::shared_ptr<Exchange> &exchange, int attempt,
                            const net::HttpReply &reply)
{
    const bool isPost = exchange->method == "POST";
    const QNetworkReply::NetworkError error = reply.error;
    // Qt also reports HTTP statuses as errors (200 and up); below that the transport failed, even when
    // a status line had arrived before the connection broke.
    if (reply.transportFailed() || (!reply.status && error != QNetworkReply::NoError)) {
        // The limit counts sends, the first included. After a timeout a GET goes again but a POST
        // does not; after a refused connection both do.
        if (isConnectivityError(error) && attempt < maxSends && (!isPost || failedBeforeSending(error))) {
            retry(call, exchange, attempt, RetryRule::connectivity, int(error));
            return;
        }
        answer(call, exchange, APIError::networkError(error, reply.errorText));
        return;
    }
    // Only a reply with neither a status nor an error gets this far.
    if (!reply.status) {
        answer(call, exchange, APIError::noData());
        return;
    }

    const int status = *reply.status;
    const QByteArray &body = reply.body;
    if (status >= 200 && status <= 299) {
        answer(call, exchange, body);
    } else if (status == 429) {
        // Rate limits, gateway errors and connection failures share one attempt count, so a mix of
        // them cannot exceed maxSends. A 429 is repeated for a POST too.
        if (attempt < maxSends)
            retry(call, exchange, attempt, RetryRule::rateLimit, status);
        else
            answer(call, exchange, APIError::httpError(429, QStringLiteral("Rate limited")));
    } else if (status == 404) {
        answer(call, exchange, APIError::notFound());
    } else if (status == 401) {
        answer(call, exchange, APIError::unauthorized());
    } else if (status >= 400 && status <= 499) {
        // 429, 404 and 401 are taken by the branches above, which therefore have to stay ahead of
        // this range.
        answer(call, exchange, APIError::httpError(status, errorResponseText(m_decoder, body)));
    } else if (status == 502 || status == 503 || status == 504) {
        // A POST that reached a gateway may have been done; only 503 says it was not.
        if (attempt < maxSends && (!isPost || status == 503))
            retry(call, exchange, attempt, RetryRule::gateway, status);
        else
            answer(call, exchange, APIError::serverError(
                errorResponseText(m_decoder, body).value_or(QStringLiteral("Server temporarily unavailable"))));
    } else if (status >= 500 && status <= 599) {
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        // The decoder does its work on the conversion to QString, so hasError() means something
        // only after this line. A body that is not valid UTF-8 is left out of the log but still
        // answered.
        const QString text = utf8(body);
        if (!utf8.hasError())
            core::Log::write(QStringLiteral("❌ Server error response: ") + text);
        answer(call, exchange,
               APIError::serverError(errorResponseText(m_decoder, body).value_or(QStringLiteral("Internal server error"))));
    } else {
        // What is left is a status below 200, a redirect or anything above 599.
        answer(call, exchange, APIError::httpError(status));
    }
}

void APIClient::retry(net::HttpCall *call, const std::shared_ptr<Exchange> &exchange, int attempt, RetryRule rule,
                      int code)
{
    // The delay doubles with each attempt: 1, 2, 4 seconds, or 5, 10, 20 after a 429, before
    // jitter and cap.
    const double base = (rule == RetryRule::rateLimit ? 5.0 : 1.0) * std::pow(2.0, attempt - 1);
    const double jitter = std::clamp(m_jitter(), -0.25, 0.25);
    // The cap comes after the jitter, so the jitter cannot lift a delay above it. A base of 2
    // seconds with jitter 0.25 waits 2.5 seconds, with -0.25 it waits 1.5.
    const double delay = std::min(base + base * jitter, maxRetryDelaySeconds);
    const QString shown = QString::asprintf("%.1f", delay);
    switch (rule) {
    case RetryRule::rateLimit:
        core::Log::write(QStringLiteral("⏳ Rate limited (429), retrying in %1s...").arg(shown));
        break;
    case RetryRule::gateway:
        core::Log::write(QStringLiteral("⏳ Server unavailable (%1), retrying in %2s...").arg(code).arg(shown));
        break;
    case RetryRule::connectivity:
        core::Log::write(QStringLiteral("⏳ Network error, retrying in %1s... (%2)").arg(shown).arg(code));
        break;
    }
    // The wait is in whole milliseconds, with any fraction cut off: 1.25 seconds gives 1250.
    call->wait(qint64(delay * 1000.0), [this, call, exchange, attempt] { send(call, exchange, attempt + 1); });
}

} // namespace tolvu::account
