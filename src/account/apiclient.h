// The client of the backend's JSON REST endpoints: one instance, owned by the application object.
#pragma once

#include "apierror.h"
#include "jsoncoding.h"

#include <core/scheduler.h>

#include <QNetworkReply>
#include <QNetworkRequest>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <variant>

class QNetworkAccessManager;

namespace tolvu::net {
class HttpCall;
struct HttpReply;
} // namespace tolvu::net

namespace tolvu::account {

class TokenSource;

enum class HTTPMethod { GET, POST, PUT, PATCH, DELETE };
QByteArray methodName(HTTPMethod method);

// The reply record of a request whose successful reply is not read.
struct EmptyResponse
{
    static core::Result<EmptyResponse> fromJson(const QJsonValue &) { return EmptyResponse{}; }
};

using QueryItems = QList<std::pair<QString, QString>>;

template <typename T>
using APIResult = std::variant<T, APIError>;

// "http(s)://<api host>/api", or empty when no API host is configured.
QString apiBaseUrl();

class APIClient final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(APIClient)

public:
    static constexpr int maxSends = 3;
    static constexpr qint64 timeoutMs = 60'000;
    static constexpr double maxRetryDelaySeconds = 30.0;

    // Draws the jitter of one retry, uniformly from -0.25 to 0.25.
    using JitterSource = std::function<double()>;

    // The base URL is read from the configured API host now. Without a scheduler the process-wide one
    // runs the waits; without a jitter source the system's random generator draws it.
    explicit APIClient(QObject *parent = nullptr, core::Scheduler *scheduler = nullptr, JitterSource jitter = {});
    ~APIClient() override;

    // The bearer token's source; none sends requests without "Authorization".
    void setAuthManager(TokenSource *authManager);
    TokenSource *authManager() const { return m_authManager; }

    // Also carries the sharing and team requests.
    QNetworkAccessManager *session() const { return m_session; }
    const JsonEncoder &encoder() const { return m_encoder; }
    const JsonDecoder &decoder() const { return m_decoder; }
    const QString &baseUrl() const { return m_baseUrl; }

    // Time-out, refused, remote closed, host not found, temporary or no network, TLS handshake.
    static bool isConnectivityError(QNetworkReply::NetworkError error);

    using DataResult = std::variant<QByteArray, APIError>;
    using DataCallback = std::function<void(const DataResult &)>;

    // Sends base URL + path with the query items and the body as JSON, retries rate limits, gateway and
    // connectivity failures (at most three sends; a POST only when it cannot have been done already) and
    // answers the body of a 2xx reply. Answers later on the main thread, never before returning; not at
    // all once context is destroyed (which also stops the request).
    void requestData(const QString &path, HTTPMethod method, const std::optional<QueryItems> &queryItems,
                     const std::optional<AnyEncodable> &body, QObject *context, DataCallback done);

    // As requestData, decoding the reply into Reply (Reply::fromJson); EmptyResponse skips the body.
    template <typename Reply>
    void request(const QString &path, HTTPMethod method, const std::optional<QueryItems> &queryItems,
                 const std::optional<AnyEncodable> &body, QObject *context,
                 std::function<void(const APIResult<Reply> &)> done)
    {
        requestData(path, method, queryItems, body, context,
                    [decoder = m_decoder, done = std::move(done)](const DataResult &result) {
                        if (const auto *error = std::get_if<APIError>(&result)) {
                            done(*error);
                            return;
                        }
                        if constexpr (std::is_same_v<Reply, EmptyResponse>) {
                            Q_UNUSED(decoder);
                            done(EmptyResponse{});
                        } else {
                            core::Result<Reply> decoded = decoder.decode<Reply>(std::get<QByteArray>(result));
                            if (decoded)
                                done(std::move(decoded.value()));
                            else
                                done(APIError::decodingError(decoded.error()));
                        }
                    });
    }

signals:
    void authManagerChanged();

private:
    struct Exchange;
    static void answer(net::HttpCall *call, const std::shared_ptr<Exchange> &exchange, const DataResult &result);
    void send(net::HttpCall *call, const std::shared_ptr<Exchange> &exchange, int attempt);
    void handleReply(net::HttpCall *call, const std::shared_ptr<Exchange> &exchange, int attempt,
                     const net::HttpReply &reply);
    enum class RetryRule { rateLimit, gateway, connectivity };
    void retry(net::HttpCall *call, const std::shared_ptr<Exchange> &exchange, int attempt, RetryRule rule, int code);

    core::Scheduler *m_scheduler;
    JitterSource m_jitter;
    TokenSource *m_authManager = nullptr;
    QNetworkAccessManager *m_session;
    JsonEncoder m_encoder;
    JsonDecoder m_decoder;
    QString m_baseUrl;
};

} // namespace tolvu::account
