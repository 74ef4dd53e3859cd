#include "apiclient.h"

#include "tokensource.h"

#include <core/hosts.h>
#include <core/log.h>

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
    return "GET";
}

QString apiBaseUrl()
{
    const std::optional<QUrl> host = core::hostBaseUrl(core::apiHost());
    return host ? host->toString() + QStringLiteral("/api") : QString();
}

// One request from its building to its answer; lives as a child of the client.
class APIClient::Call final : public QObject
{
    QPointer<QObject> m_context;
    DataCallback m_done;
    bool m_finished = false;

public:
    Call(APIClient *client, QObject *context, DataCallback done, core::Scheduler *scheduler)
        : QObject(client), m_context(context), m_done(std::move(done)), m_timer(this, scheduler)
    {
        // Once the caller is gone nothing more is sent and nothing is answered.
        if (context)
            connect(context, &QObject::destroyed, this, [this] { stop(); });
    }

    ~Call() override
    {
        m_timer.stop();
        abortReply();
    }

    // Answers on a later turn at the earliest, once.
    void finish(const DataResult &result)
    {
        if (m_finished)
            return;
        m_finished = true;
        m_timer.stop();
        QMetaObject::invokeMethod(
            this,
            [this, result] {
                if (m_context)
                    m_done(result);
                deleteLater();
            },
            Qt::QueuedConnection);
    }

    void stop()
    {
        m_finished = true;
        m_timer.stop();
        abortReply();
        deleteLater();
    }

    void abortReply()
    {
        if (!m_reply)
            return;
        m_reply->disconnect(this);
        m_reply->abort();
        m_reply->deleteLater();
        m_reply = nullptr;
    }

    bool finished() const { return m_finished; }

    QNetworkRequest request;
    QByteArray method;
    QByteArray body;
    QPointer<QNetworkReply> m_reply;
    bool m_timedOut = false;
    core::Timer m_timer;
};

APIClient::APIClient(QObject *parent, core::Scheduler *scheduler, JitterSource jitter)
    : QObject(parent), m_scheduler(scheduler), m_jitter(std::move(jitter)), m_session(new QNetworkAccessManager(this)),
      m_baseUrl(apiBaseUrl())
{
    if (!m_jitter)
        m_jitter = [] { return QRandomGenerator::global()->generateDouble() * 0.5 - 0.25; };
}

APIClient::~APIClient() = default;

void APIClient::setAuthManager(TokenSource *authManager)
{
    if (authManager == m_authManager)
        return;
    m_authManager = authManager;
    emit authManagerChanged();
}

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
    default:
        return false;
    }
}

// Base URL + path parsed strictly; a path may not bring its own query or fragment.
std::optional<QUrl> requestUrl(const QString &baseUrl, const QString &path, const std::optional<QueryItems> &queryItems)
{
    if (baseUrl.isEmpty())
        return std::nullopt;
    QUrl url(baseUrl + path, QUrl::StrictMode);
    if (!url.isValid() || url.isRelative() || url.host().isEmpty() || url.hasQuery() || url.hasFragment())
        return std::nullopt;
    if (queryItems) {
        QUrlQuery query;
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

std::optional<QString> errorResponseText(const JsonDecoder &decoder, const QByteArray &body)
{
    core::Result<ErrorResponse> response = decoder.decode<ErrorResponse>(body);
    if (!response)
        return std::nullopt;
    return response->error;
}

} // namespace

void APIClient::requestData(const QString &path, HTTPMethod method, const std::optional<QueryItems> &queryItems,
                            const std::optional<AnyEncodable> &body, QObject *context, DataCallback done)
{
    auto *call = new Call(this, context, std::move(done), m_scheduler);
    const std::optional<QUrl> url = requestUrl(m_baseUrl, path, queryItems);
    if (!url) {
        call->finish(APIError::invalidURL());
        return;
    }
    call->request = QNetworkRequest(*url);
    call->request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    call->request.setRawHeader("Content-Type", "application/json");
    call->request.setRawHeader("Accept", "application/json");
    call->method = methodName(method);

    auto encodeAndSend = [this, call, body] {
        if (body) {
            core::Result<QByteArray> encoded = m_encoder.encode(*body);
            if (!encoded) {
                call->finish(APIError::encodingError(encoded.error()));
                return;
            }
            call->body = encoded.value();
        }
        send(call, 1);
    };

    if (!m_authManager) {
        // Sent on a later turn, like every answer.
        QMetaObject::invokeMethod(call, encodeAndSend, Qt::QueuedConnection);
        return;
    }
    m_authManager->getToken(call, [call, encodeAndSend](const TokenResult &token) {
        const QString *text = std::get_if<QString>(&token);
        if (!text || text->isEmpty()) {
            call->finish(APIError::unauthorized());
            return;
        }
        call->request.setRawHeader("Authorization", "Bearer " + text->toUtf8());
        encodeAndSend();
    });
}

void APIClient::send(Call *call, int attempt)
{
    if (call->finished())
        return;
    call->m_timedOut = false;
    QNetworkReply *reply = m_session->sendCustomRequest(call->request, call->method, call->body);
    reply->setParent(call);
    call->m_reply = reply;
    connect(reply, &QNetworkReply::finished, call, [this, call, attempt] { handleReply(call, attempt); });
    call->m_timer.start(timeoutMs, [call] {
        if (!call->m_reply)
            return;
        call->m_timedOut = true;
        call->m_reply->abort();
    });
}

void APIClient::handleReply(Call *call, int attempt)
{
    call->m_timer.stop();
    QNetworkReply *reply = call->m_reply;
    call->m_reply = nullptr;
    if (!reply || call->finished())
        return;
    reply->deleteLater();

    const bool isPost = call->method == "POST";
    const QNetworkReply::NetworkError error = call->m_timedOut ? QNetworkReply::TimeoutError : reply->error();
    const QVariant statusAttribute = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // Qt also reports HTTP statuses as errors (200 and up); below that the transport failed, even when
    // a status line had arrived before the connection broke.
    const bool transportFailed = error != QNetworkReply::NoError && int(error) < 200;
    if (transportFailed || (!statusAttribute.isValid() && error != QNetworkReply::NoError)) {
        if (isConnectivityError(error) && attempt < maxSends && (!isPost || failedBeforeSending(error))) {
            retry(call, attempt, RetryRule::connectivity, int(error));
            return;
        }
        const QString text = call->m_timedOut ? QStringLiteral("The request timed out.") : reply->errorString();
        call->finish(APIError::networkError(error, text));
        return;
    }
    if (!statusAttribute.isValid()) {
        call->finish(APIError::noData());
        return;
    }

    const int status = statusAttribute.toInt();
    const QByteArray body = reply->readAll();
    if (status >= 200 && status <= 299) {
        call->finish(body);
    } else if (status == 429) {
        if (attempt < maxSends)
            retry(call, attempt, RetryRule::rateLimit, status);
        else
            call->finish(APIError::httpError(429, QStringLiteral("Rate limited")));
    } else if (status == 404) {
        call->finish(APIError::notFound());
    } else if (status == 401) {
        call->finish(APIError::unauthorized());
    } else if (status >= 400 && status <= 499) {
        call->finish(APIError::httpError(status, errorResponseText(m_decoder, body)));
    } else if (status == 502 || status == 503 || status == 504) {
        // A POST that reached a gateway may have been done; only 503 says it was not.
        if (attempt < maxSends && (!isPost || status == 503))
            retry(call, attempt, RetryRule::gateway, status);
        else
            call->finish(APIError::serverError(
                errorResponseText(m_decoder, body).value_or(QStringLiteral("Server temporarily unavailable"))));
    } else if (status >= 500 && status <= 599) {
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString text = utf8(body);
        if (!utf8.hasError())
            core::Log::write(QStringLiteral("❌ Server error response: ") + text);
        call->finish(
            APIError::serverError(errorResponseText(m_decoder, body).value_or(QStringLiteral("Internal server error"))));
    } else {
        call->finish(APIError::httpError(status));
    }
}

void APIClient::retry(Call *call, int attempt, RetryRule rule, int code)
{
    const double base = (rule == RetryRule::rateLimit ? 5.0 : 1.0) * std::pow(2.0, attempt - 1);
    const double jitter = std::clamp(m_jitter(), -0.25, 0.25);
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
    call->m_timer.start(qint64(delay * 1000.0), [this, call, attempt] { send(call, attempt + 1); });
}

} // namespace tolvu::account
