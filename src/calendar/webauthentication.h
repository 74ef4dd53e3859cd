// The browser step of connecting a calendar account: a consent page is opened and the session ends
// with the callback URL of the application's own scheme, or with an error (code 1: cancelled).
#pragma once

#include <core/scheduler.h>

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <functional>
#include <optional>
#include <variant>

namespace tolvu::calendar {

struct WebAuthenticationError
{
    static constexpr int cancelledCode = 1;
    int code = cancelledCode;
    QString description;

    static WebAuthenticationError cancelled()
    {
        return {cancelledCode, QStringLiteral("The sign-in was cancelled.")};
    }
    bool isCancelled() const { return code == cancelledCode; }
};

// The callback URL (empty when the session ended without one), or the error.
using WebAuthenticationResult = std::variant<QUrl, WebAuthenticationError>;

class WebAuthenticationSession : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(WebAuthenticationSession)

public:
    using Completion = std::function<void(const WebAuthenticationResult &)>;

    explicit WebAuthenticationSession(QObject *parent = nullptr) : QObject(parent) {}
    ~WebAuthenticationSession() override;

    // Opens the consent page and answers once, later, when a callback of the scheme arrives, the
    // session fails or it is cancelled; not at all once context is destroyed. Starting while another
    // session waits cancels that one.
    virtual void start(const QUrl &url, const QString &callbackScheme, QObject *context, Completion done) = 0;
    // Ends a waiting session as cancelled; nothing when none waits.
    virtual void cancel() = 0;
    virtual bool isWaiting() const = 0;
};

// A session whose callback comes back as a URL handed to the process (a second start's command line,
// or its own). Only the one waiting session takes a callback, and only with the consent URL's
// "state" when it had one; it is cancelled after ten minutes without one.
class CallbackWebAuthentication : public WebAuthenticationSession
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CallbackWebAuthentication)

public:
    static constexpr qint64 timeoutMs = 10 * 60 * 1000;

    // Without a scheduler the process-wide one runs the time-out.
    explicit CallbackWebAuthentication(core::Scheduler *scheduler = nullptr, QObject *parent = nullptr);
    ~CallbackWebAuthentication() override;

    void start(const QUrl &url, const QString &callbackScheme, QObject *context, Completion done) override;
    void cancel() override;
    bool isWaiting() const override { return m_waiting.has_value(); }

    // True when the URL is a callback of this kind (the callback scheme, the route "calendar/callback"
    // and a "code" or an "error" item), whether or not a session took it; such a URL is never anything
    // else. A callback that no
    // session waits for, or with another state, is dropped and logged without its query.
    bool takeCallback(const QString &url);

protected:
    // Shows the consent page.
    virtual void open(const QUrl &url) = 0;
    // Ends the waiting session with the result (nothing when none waits).
    void finish(const WebAuthenticationResult &result);

private:
    struct Waiting
    {
        QPointer<QObject> context;
        Completion done;
        std::optional<QString> state;
        core::Scheduler::Id timeout = 0;
    };

    core::Scheduler *m_scheduler;
    QString m_scheme = QStringLiteral("tolvu");
    std::optional<Waiting> m_waiting;
};

// Opens the consent page in the default browser.
class DesktopWebAuthentication final : public CallbackWebAuthentication
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DesktopWebAuthentication)

public:
    using CallbackWebAuthentication::CallbackWebAuthentication;
    ~DesktopWebAuthentication() override;

protected:
    void open(const QUrl &url) override;
};

} // namespace tolvu::calendar
