/*
 * Runs the wait between showing a consent page and getting its callback. start stores one waiting
 * record and calls open; a matching callback, a cancel, the time-out and a failed open all end in
 * finish, which empties the record before it queues the answer, so a session is answered at most
 * once.
 */
#include "webauthentication.h"

#include <core/log.h>

#include <QDesktopServices>
#include <QUrlQuery>

namespace tolvu::calendar {

namespace {

// The route the backend's consent page redirects to: "tolvu://calendar/callback", or written without
// the two slashes, "tolvu:calendar/callback".
bool isCalendarCallbackRoute(const QUrl &url)
{
    const QString host = url.host(QUrl::FullyEncoded);
    const QString path = url.path(QUrl::FullyEncoded);
    // With the two slashes "calendar" parses as the host and "/callback" as the path; without them
    // there is no host and the path has no leading slash, so "tolvu:/calendar/callback" is
    // refused.
    if (!host.isEmpty())
        return host == QLatin1String("calendar") && path == QLatin1String("/callback");
    return path == QLatin1String("calendar/callback");
}

} // namespace

WebAuthenticationSession::~WebAuthenticationSession() = default;

CallbackWebAuthentication::CallbackWebAuthentication(core::Scheduler *scheduler, QObject *parent)
    : WebAuthenticationSession(parent), m_scheduler(scheduler ? scheduler : core::Scheduler::current())
{
}

CallbackWebAuthentication::~CallbackWebAuthentication()
{
    if (m_waiting && m_waiting->timeout)
        m_scheduler->cancel(m_waiting->timeout);
}

void CallbackWebAuthentication::start(const QUrl &url, const QString &callbackScheme, QObject *context,
                                      Completion done)
{
    // The earlier session must end first: once its record was overwritten, its timer could no
    // longer be stopped and would end the new session early.
    cancel();
    m_scheme = callbackScheme;
    Waiting waiting;
    waiting.context = context;
    waiting.done = std::move(done);
    const QUrlQuery query(url);
    if (query.hasQueryItem(QStringLiteral("state")))
        waiting.state = query.queryItemValue(QStringLiteral("state"), QUrl::FullyDecoded);
    waiting.timeout = m_scheduler->schedule(timeoutMs, false, this, [this] {
        // The timer has already fired, so its id is zeroed and finish does not cancel it.
        if (m_waiting)
            m_waiting->timeout = 0;
        finish(WebAuthenticationError::cancelled());
    });
    // Stored before open runs, because a failed open calls finish at once and finish needs the
    // record to answer.
    m_waiting = std::move(waiting);
    open(url);
}

void CallbackWebAuthentication::cancel()
{
    finish(WebAuthenticationError::cancelled());
}

void CallbackWebAuthentication::finish(const WebAuthenticationResult &result)
{
    if (!m_waiting)
        return;
    Waiting waiting = std::move(*m_waiting);
    m_waiting.reset();
    if (waiting.timeout)
        m_scheduler->cancel(waiting.timeout);
    if (!waiting.context || !waiting.done)
        return;
    // Answered on a later turn, like every other completion.
    QMetaObject::invokeMethod(
        waiting.context, [done = std::move(waiting.done), result] { done(result); }, Qt::QueuedConnection);
}

bool CallbackWebAuthentication::takeCallback(const QString &text)
{
    const QUrl url(text);
    // The scheme is kept after a session ends, so a late callback is still recognised.
    if (!url.isValid() || url.scheme().compare(m_scheme, Qt::CaseInsensitive) != 0 || !isCalendarCallbackRoute(url))
        return false;
    const QUrlQuery query(url);
    if (!query.hasQueryItem(QStringLiteral("code")) && !query.hasQueryItem(QStringLiteral("error")))
        return false;
    // A consent URL with state "a1" accepts only a callback with "a1"; one without a state accepts
    // any.
    const bool stateMatches = m_waiting
        && (!m_waiting->state
            || (query.hasQueryItem(QStringLiteral("state"))
                && query.queryItemValue(QStringLiteral("state"), QUrl::FullyDecoded) == *m_waiting->state));
    if (!stateMatches) {
        core::Log::write(QStringLiteral("⚠️ [GoogleCalendar] Ignored a calendar callback nobody waits for: ")
                         + url.toString(QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo));
        // True means recognised, not taken: a session that waits for another state goes on
        // waiting.
        return true;
    }
    finish(url);
    return true;
}

DesktopWebAuthentication::~DesktopWebAuthentication() = default;

void DesktopWebAuthentication::open(const QUrl &url)
{
    if (!QDesktopServices::openUrl(url))
        finish(WebAuthenticationError{2, QStringLiteral("Could not open the web browser.")});
}

} // namespace tolvu::calendar
