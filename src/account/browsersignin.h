// One browser sign-in round trip: the system browser opens the identity service's authorize page, which
// sends the person back to a one-shot listener on 127.0.0.1 with the provider's code.
#pragma once

#include <core/scheduler.h>

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <functional>
#include <variant>

class QTcpServer;
class QTcpSocket;

namespace tolvu::account {

// What a valid callback carried, with what its exchange at the identity service needs.
struct BrowserCallback
{
    QString code;
    QString codeVerifier;
    QString redirectUri;
};

struct BrowserSignInError
{
    enum class Kind {
        cancelled, // cancelled in the application, or the time-out passed
        provider,  // the callback carried an error (the person refused consent)
        failed,    // no listener, no browser, or a callback without a code
    };
    Kind kind = Kind::failed;
    QString code;
    QString message;
};

using BrowserSignInResult = std::variant<BrowserCallback, BrowserSignInError>;

class BrowserSignIn final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(BrowserSignIn)

public:
    using Opener = std::function<bool(const QUrl &url)>;
    using Callback = std::function<void(const BrowserSignInResult &result)>;

    static constexpr qint64 timeoutMs = 5 * 60 * 1000;
    static constexpr qint64 maxHeadBytes = 8 * 1024;
    static inline const QString callbackPath = QStringLiteral("/callback");

    // Without an opener the system browser opens the page; without a scheduler the process-wide one
    // times the flow out.
    explicit BrowserSignIn(Opener opener = {}, core::Scheduler *scheduler = nullptr, QObject *parent = nullptr);
    ~BrowserSignIn() override;

    // Listens on a free port, adds redirect_uri, state and the S256 challenge to the authorize URL and
    // opens it. Answers once, later, on the main thread, and not at all once context is gone; the object
    // deletes itself after answering. Call once.
    void start(const QUrl &authorizeUrl, QObject *context, Callback done);
    // Ends a running flow as cancelled.
    void cancel();
    bool isRunning() const { return m_running; }

    // The PKCE challenge of a verifier (base64url of its SHA-256, no padding).
    static QString codeChallenge(const QString &verifier);

    // What a request head on the listener carries: refused unless it is "GET /callback?… HTTP/x" with
    // exactly the flow's state; else the provider's error, no code, or the code.
    struct CallbackRequest
    {
        enum class Kind { refused, providerError, noCode, code };
        Kind kind = Kind::refused;
        QString code;
        QString error;
        QString errorDescription;
    };
    static CallbackRequest readCallbackHead(const QByteArray &head, const QString &state);

private:
    void onConnection();
    void onReadyRead(QTcpSocket *socket);
    void answer(QTcpSocket *socket, int status, const QByteArray &html);
    void finish(const BrowserSignInResult &result);

    Opener m_opener;
    core::Timer m_timeout;
    QTcpServer *m_server = nullptr;
    struct PendingHead
    {
        QByteArray bytes;
        qint64 dropped = 0; // bytes of a head too long to keep
    };
    QHash<QTcpSocket *, PendingHead> m_heads;
    QPointer<QObject> m_context;
    bool m_hasContext = false;
    Callback m_done;
    QString m_state;
    QString m_verifier;
    QString m_redirectUri;
    bool m_running = false;
};

} // namespace tolvu::account
