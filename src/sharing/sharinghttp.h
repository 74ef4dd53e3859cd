// One backend request of the sharing service: no retry, a 60 s time-out, a cap on the reply's size.
#pragma once

#include <QByteArray>
#include <QNetworkRequest>
#include <QObject>
#include <functional>
#include <optional>

class QNetworkAccessManager;

namespace tolvu::sharing {

struct SharingReply
{
    // 0 when the reply was not an HTTP response.
    int status = 0;
    QByteArray body;
    // The transport failure's text; the body and status are then empty.
    std::optional<QString> transportError;
    // The body went beyond the cap and was dropped.
    bool tooLarge = false;
};

struct SharingHttp
{
    static constexpr qint64 timeoutMs = 60'000;
    static constexpr qint64 maxReplyBytes = 8 * 1024 * 1024;

    using Callback = std::function<void(const SharingReply &)>;

    // "Bearer <token>" goes into the request here. Answers once, later, on the main thread; not at all
    // once owner is destroyed.
    static void send(QNetworkAccessManager *session, QNetworkRequest request, const QByteArray &method,
                     const QString &token, const QByteArray &body, QObject *owner, Callback done);
};

} // namespace tolvu::sharing
