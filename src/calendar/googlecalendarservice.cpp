#include "googlecalendarservice.h"

#include "calendarmessages.h"
#include "webauthentication.h"

#include <account/apiclient.h>
#include <core/clock.h>
#include <core/log.h>

#include <QUrlQuery>

namespace tolvu::calendar {

namespace {

// The first value of the first item with the name, when it has a non-empty one.
std::optional<QString> calendarCallbackItem(const QUrlQuery &query, const QString &name)
{
    const QList<std::pair<QString, QString>> items = query.queryItems(QUrl::FullyDecoded);
    for (const auto &[key, value] : items) {
        if (key == name)
            return value.isEmpty() ? std::nullopt : std::optional<QString>(value);
    }
    return std::nullopt;
}

// The consent page is a web page: http or https with a host.
bool isCalendarConsentUrl(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("https") || scheme == QLatin1String("http"))
        && !url.host().isEmpty();
}

// The start of the week holding now, Monday first, in the local time zone.
QDateTime calendarMondayWeekStart(const QDateTime &now)
{
    const QDate day = now.toLocalTime().date();
    return day.addDays(1 - day.dayOfWeek()).startOfDay();
}

} // namespace

GoogleCalendarService::GoogleCalendarService(account::APIClient *client, WebAuthenticationSession *webAuthentication,
                                             QObject *parent, core::Scheduler *scheduler, core::Clock *clock)
    : GoogleCalendarServiceInterface(parent), m_client(client), m_webAuthentication(webAuthentication),
      m_scheduler(scheduler ? scheduler : core::Scheduler::current()), m_clock(clock ? clock : core::Clock::current())
{
}

GoogleCalendarService::~GoogleCalendarService()
{
    cancelStatusRetry();
}

std::optional<qint64> GoogleCalendarService::statusRetryDelayMs() const
{
    if (!m_statusRetry)
        return std::nullopt;
    return m_nextStatusRetryMs;
}

void GoogleCalendarService::setConnected(bool connected)
{
    if (connected == m_isConnected)
        return;
    m_isConnected = connected;
    emit isConnectedChanged();
}

void GoogleCalendarService::setError(std::optional<QString> error)
{
    if (error == m_error)
        return;
    m_error = std::move(error);
    emit errorChanged();
}

void GoogleCalendarService::setEvents(QList<GoogleCalendarEvent> events)
{
    if (events == m_events)
        return;
    m_events = std::move(events);
    emit eventsChanged();
}

void GoogleCalendarService::setSignedIn(bool signedIn)
{
    if (signedIn == m_isSignedIn)
        return;
    m_isSignedIn = signedIn;
    emit isSignedInChanged();
}

void GoogleCalendarService::signedIn()
{
    setSignedIn(true);
    m_nextStatusRetryMs = statusRetryFirstMs;
    checkStatus();
}

void GoogleCalendarService::signedOut()
{
    ++m_generation;
    cancelStatusRetry();
    m_nextStatusRetryMs = statusRetryFirstMs;
    if (m_webAuthentication)
        m_webAuthentication->cancel();
    m_isFetching = false;
    m_isLoading = false;
    m_loadedRange.reset();
    m_currentWeekStart.reset();
    setConnected(false);
    setEvents({});
    setError(std::nullopt);
    setSignedIn(false);
}

void GoogleCalendarService::connectionFailed(const QString &description)
{
    setError(description);
    core::Log::write(QStringLiteral("❌ [GoogleCalendar] Connection failed: ") + description);
}

void GoogleCalendarService::connectAccount()
{
    if (!m_client)
        return;
    // A connection still waiting for its browser ends here, silently.
    if (m_webAuthentication)
        m_webAuthentication->cancel();
    const quint64 generation = m_generation;
    m_client->request<AuthURLResponse>(
        QStringLiteral("/calendar/auth/url"), account::HTTPMethod::GET, std::nullopt, std::nullopt, this,
        [this, generation](const account::APIResult<AuthURLResponse> &result) {
            if (generation != m_generation)
                return;
            if (const auto *failure = std::get_if<account::APIError>(&result)) {
                connectionFailed(failure->description());
                return;
            }
            const AuthURLResponse &reply = std::get<AuthURLResponse>(result);
            const QUrl consent(reply.url, QUrl::StrictMode);
            if (!isCalendarConsentUrl(consent)) {
                setError(QStringLiteral("Invalid authorization URL"));
                return;
            }
            if (!m_webAuthentication) {
                connectionFailed(account::APIError::serverError(QStringLiteral("No callback URL received")).description());
                return;
            }
            m_webAuthentication->start(
                consent, QStringLiteral("tolvu"), this,
                [this, generation, redirectUri = reply.redirectUri](const WebAuthenticationResult &ended) {
                    if (generation != m_generation)
                        return;
                    if (const auto *failure = std::get_if<WebAuthenticationError>(&ended)) {
                        if (!failure->isCancelled())
                            connectionFailed(failure->description);
                        return;
                    }
                    exchange(std::get<QUrl>(ended), redirectUri, generation);
                });
        });
}

void GoogleCalendarService::exchange(const QUrl &callback, const QString &redirectUri, quint64 generation)
{
    using account::APIError;
    if (callback.isEmpty() || !callback.isValid()) {
        connectionFailed(APIError::serverError(QStringLiteral("No callback URL received")).description());
        return;
    }
    const QUrlQuery query(callback);
    if (const std::optional<QString> refused = calendarCallbackItem(query, QStringLiteral("error"))) {
        connectionFailed(APIError::serverError(QStringLiteral("Google authorization failed: ") + *refused).description());
        return;
    }
    const std::optional<QString> code = calendarCallbackItem(query, QStringLiteral("code"));
    if (!code) {
        connectionFailed(APIError::serverError(QStringLiteral("No authorization code received")).description());
        return;
    }
    if (!m_client)
        return;
    m_client->request<ExchangeResponse>(
        QStringLiteral("/calendar/auth/exchange"), account::HTTPMethod::POST, std::nullopt,
        account::AnyEncodable(ExchangeRequest{*code, redirectUri}), this,
        [this, generation](const account::APIResult<ExchangeResponse> &result) {
            if (generation != m_generation)
                return;
            if (const auto *failure = std::get_if<APIError>(&result)) {
                connectionFailed(failure->description());
                return;
            }
            setConnected(true);
            setError(std::nullopt);
        });
}

void GoogleCalendarService::disconnectAccount()
{
    if (!m_client)
        return;
    const quint64 generation = m_generation;
    m_client->request<DisconnectResponse>(
        QStringLiteral("/calendar/auth/disconnect"), account::HTTPMethod::POST, std::nullopt, std::nullopt, this,
        [this, generation](const account::APIResult<DisconnectResponse> &result) {
            if (generation != m_generation)
                return;
            if (const auto *failure = std::get_if<account::APIError>(&result)) {
                setError(failure->description());
                core::Log::write(QStringLiteral("❌ [GoogleCalendar] Disconnect failed: ") + failure->description());
                return;
            }
            setConnected(false);
            setEvents({});
            m_loadedRange.reset();
            m_currentWeekStart.reset();
            setError(std::nullopt);
        });
}

void GoogleCalendarService::checkStatus()
{
    cancelStatusRetry();
    if (!m_client)
        return;
    const quint64 generation = m_generation;
    m_client->request<StatusResponse>(
        QStringLiteral("/calendar/auth/status"), account::HTTPMethod::GET, std::nullopt, std::nullopt, this,
        [this, generation](const account::APIResult<StatusResponse> &result) {
            if (generation != m_generation)
                return;
            if (std::holds_alternative<account::APIError>(result)) {
                setConnected(false);
                scheduleStatusRetry();
                return;
            }
            m_nextStatusRetryMs = statusRetryFirstMs;
            const bool connected = std::get<StatusResponse>(result).connected;
            setConnected(connected);
            if (connected)
                loadWeek(calendarMondayWeekStart(m_clock->now()));
        });
}

void GoogleCalendarService::scheduleStatusRetry()
{
    cancelStatusRetry();
    if (!m_isSignedIn)
        return;
    const qint64 delay = m_nextStatusRetryMs;
    m_statusRetry = m_scheduler->schedule(delay, false, this, [this] {
        m_statusRetry = 0;
        m_nextStatusRetryMs = std::min(m_nextStatusRetryMs * 2, statusRetryMaxMs);
        checkStatus();
    });
}

void GoogleCalendarService::cancelStatusRetry()
{
    if (m_statusRetry)
        m_scheduler->cancel(std::exchange(m_statusRetry, 0));
}

// The event window and the event changes come next; until then the week is only remembered.
void GoogleCalendarService::startPolling(const QDateTime &weekStart)
{
    loadWeek(weekStart);
}

void GoogleCalendarService::stopPolling() {}

void GoogleCalendarService::loadWeek(const QDateTime &weekStart)
{
    m_currentWeekStart = weekStart;
}

void GoogleCalendarService::createEvent(const model::TaskSchedule &, const model::TolvuTask &, CreateCompletion done)
{
    if (done)
        QMetaObject::invokeMethod(this, [done] { done(std::nullopt); }, Qt::QueuedConnection);
}

void GoogleCalendarService::updateEvent(const QString &, const model::TaskSchedule &, const model::TolvuTask &) {}

void GoogleCalendarService::updateExternalEvent(const QString &, const QDateTime &, const QDateTime &) {}

void GoogleCalendarService::deleteEvent(const QString &, DeleteCompletion done)
{
    if (done)
        QMetaObject::invokeMethod(this, [done] { done(); }, Qt::QueuedConnection);
}

} // namespace tolvu::calendar
