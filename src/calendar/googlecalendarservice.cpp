/*
 * Holds the events of a connected calendar account for the planner, and passes the person's
 * changes on to the backend. A status check after sign-in, or a browser consent followed by a code
 * exchange, marks the account connected; loadWeek then fetches a window around the wanted week,
 * and the decoded reply replaces the held list. Two counters mark what a reply belongs to:
 * m_generation moves at sign-out, m_windowGeneration at sign-out and disconnect, and a reply
 * compares the value it captured with the current one. Edits of held events show at once and wait
 * as pending changes until the backend answers, so that a refused one can be undone field by
 * field.
 */
#include "googlecalendarservice.h"

#include "calendarmessages.h"
#include "webauthentication.h"

#include <account/apiclient.h>
#include <core/clock.h>
#include <core/log.h>
#include <model/taskschedule.h>
#include <model/tolvutask.h>

#include <QUrlQuery>

#include <algorithm>
#include <cmath>

namespace tolvu::calendar {

namespace {

// The first value of the first item with the name, when it has a non-empty one.
std::optional<QString> calendarCallbackItem(const QUrlQuery &query, const QString &name)
{
    // Values come back with their percent escapes resolved, so "code=4%2Fab" yields "4/ab".
    const QList<std::pair<QString, QString>> items = query.queryItems(QUrl::FullyDecoded);
    for (const auto &[key, value] : items) {
        // The first match decides even when it is empty: "code=&code=x" gives none, not "x".
        if (key == name)
            return value.isEmpty() ? std::nullopt : std::optional<QString>(value);
    }
    return std::nullopt;
}

// The consent page is a web page: http or https with a host.
bool isCalendarConsentUrl(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    // Validity alone is not enough, since a "mailto:" or "file:" address is a valid URL too; the
    // scheme and host tests keep those from reaching the browser.
    return url.isValid() && (scheme == QLatin1String("https") || scheme == QLatin1String("http"))
        && !url.host().isEmpty();
}

// The fields of an event that the person can change, as bits.
constexpr unsigned TitleField = 1;
constexpr unsigned DescriptionField = 2;
constexpr unsigned LocationField = 4;
constexpr unsigned StartField = 8;
// putBackChange walks from TitleField to this bit by doubling. A further field needs the next bit,
// 32, a case in both switches below, and to become the new end of that loop.
constexpr unsigned EndField = 16;

// Takes one bit at a time: a combined mask such as StartField | EndField (24) matches no case and
// copies nothing.
void copyEventField(unsigned field, const GoogleCalendarEvent &from, GoogleCalendarEvent &to)
{
    switch (field) {
    case TitleField: to.title = from.title; break;
    case DescriptionField: to.description = from.description; break;
    case LocationField: to.location = from.location; break;
    case StartField: to.startDate = from.startDate; break;
    case EndField: to.endDate = from.endDate; break;
    default: break;
    }
}

// Texts compare exactly here, not by canonical equivalence as in sameCalendarText; dates compare
// as instants. A bit that names no field counts as equal, so it never asks for a restore.
bool sameEventField(unsigned field, const GoogleCalendarEvent &a, const GoogleCalendarEvent &b)
{
    switch (field) {
    case TitleField: return a.title == b.title;
    case DescriptionField: return a.description == b.description;
    case LocationField: return a.location == b.location;
    case StartField: return a.startDate == b.startDate;
    case EndField: return a.endDate == b.endDate;
    default: return true;
    }
}

// Trimming only decides whether the title is blank. A title with outer spaces is quoted as it
// stands, while a missing or all-space one reads “Untitled”.
QString quotedTitle(const std::optional<QString> &title)
{
    const QString shown = title && !title->trimmed().isEmpty() ? *title : QStringLiteral("Untitled");
    return u"“" + shown + u"”";
}

// The start of the week holding now, Monday first, in the local time zone.
QDateTime calendarMondayWeekStart(const QDateTime &now)
{
    // dayOfWeek runs from 1 for Monday to 7 for Sunday, so a Wednesday goes back 1 - 3 = -2 days
    // and a Sunday 1 - 7 = -6. startOfDay gives the first moment that exists on that date, which
    // matters where a clock change skips midnight.
    const QDate day = now.toLocalTime().date();
    return day.addDays(1 - day.dayOfWeek()).startOfDay();
}

} // namespace

// The client and the browser session may be null, and the entry points test for that before using
// them. A null scheduler or clock is replaced by the current one.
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
    // While a retry waits, this member still holds the delay it was scheduled with, because the
    // doubling happens only when the timer fires.
    return m_nextStatusRetryMs;
}

void GoogleCalendarService::setConnected(bool connected)
{
    if (connected == m_isConnected)
        return;
    // The value is stored before the signal goes out, so a slot that reads it back sees the new
    // state. The other setters keep the same order.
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
    // A poll that brings back an equal list ends here without a signal. Edits made in place do not
    // pass through this setter, so changeHeldEvent and putBackChange emit eventsChanged
    // themselves.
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
    // Must come before the status check: scheduleStatusRetry gives up while the account counts as
    // signed out.
    setSignedIn(true);
    m_nextStatusRetryMs = statusRetryFirstMs;
    checkStatus();
}

void GoogleCalendarService::signedOut()
{
    // Both counters move before anything is cancelled or cleared, so a late reply, or a callback
    // set off by cancelling the browser session below, finds its generation outdated and stops.
    ++m_generation;
    ++m_windowGeneration;
    cancelStatusRetry();
    m_nextStatusRetryMs = statusRetryFirstMs;
    if (m_webAuthentication)
        m_webAuthentication->cancel();
    // The reply of a fetch still on its way returns early and will not clear these flags. Left
    // set, they would make loadWeek refuse every later fetch.
    setFetching(false, true);
    m_loadedRange.reset();
    // With the list empty, a change that fails after sign-out finds nothing to put back.
    m_pendingChanges.clear();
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
    // Carried through all three steps, address, browser and exchange, so that a sign-out at any
    // point ends the chain at the next callback.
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
            // Strict mode turns malformed text into an invalid URL instead of repairing it, so the
            // check below refuses it.
            const QUrl consent(reply.url, QUrl::StrictMode);
            if (!isCalendarConsentUrl(consent)) {
                setError(QStringLiteral("Invalid authorization URL"));
                return;
            }
            if (!m_webAuthentication) {
                connectionFailed(account::APIError::serverError(QStringLiteral("No callback URL received")).description());
                return;
            }
            // The redirect address from the backend's reply travels along to exchange, because
            // OAuth expects the code to be redeemed with the same one the consent page was given.
            m_webAuthentication->start(
                consent, QStringLiteral("tolvu"), this,
                [this, generation, redirectUri = reply.redirectUri](const WebAuthenticationResult &ended) {
                    if (generation != m_generation)
                        return;
                    if (const auto *failure = std::get_if<WebAuthenticationError>(&ended)) {
                        // Closing the browser is the person's own choice, so it leaves the shown
                        // error as it was; other failures are shown and logged.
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
    // A refusal wins over a code: a callback with "error=access_denied&code=x" fails with
    // "access_denied" and sends nothing to the backend.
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
            // Has to precede loadWeek, which fetches nothing while the account counts as
            // disconnected.
            setConnected(true);
            setError(std::nullopt);
            // A grid on screen shows its week at once, not at the next week change.
            if (isPolling() && m_currentWeekStart)
                loadWeek(*m_currentWeekStart);
        });
}

// Local state changes only once the backend confirms. On failure the connection and the held
// events stay as they are, and just the error is shown.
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
            // Drops a fetch still on its way, whose events belong to the account being left.
            // m_generation stays, since the person is still signed in.
            ++m_windowGeneration;
            setFetching(false, true);
            setConnected(false);
            m_pendingChanges.clear();
            setEvents({});
            // Otherwise a new connection would find the week already covered and loadWeek would
            // not fetch it.
            m_loadedRange.reset();
            setError(std::nullopt);
        });
}

void GoogleCalendarService::checkStatus()
{
    // A check made now replaces the waiting one, so at most one retry is ever scheduled.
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
                // An unanswered check counts as disconnected until a retry succeeds, but the
                // events already held are kept.
                setConnected(false);
                scheduleStatusRetry();
                return;
            }
            // Any real answer resets the delay, including "not connected", after which no retry is
            // scheduled.
            m_nextStatusRetryMs = statusRetryFirstMs;
            const bool connected = std::get<StatusResponse>(result).connected;
            setConnected(connected);
            // Outside polling the current week is loaded. That also sets m_currentWeekStart, which
            // later refreshes need.
            if (connected)
                loadWeek(isPolling() && m_currentWeekStart ? *m_currentWeekStart
                                                           : calendarMondayWeekStart(m_clock->now()));
        });
}

void GoogleCalendarService::scheduleStatusRetry()
{
    cancelStatusRetry();
    if (!m_isSignedIn)
        return;
    // With a first delay of d, repeated failures wait d, 2d, 4d and so on, up to statusRetryMaxMs.
    // A successful check or a new sign-in starts again from d.
    const qint64 delay = m_nextStatusRetryMs;
    m_statusRetry = m_scheduler->schedule(delay, false, this, [this] {
        // The timer has fired, so its id is dropped first; checkStatus would otherwise try to
        // cancel a spent one.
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

// clearLoading is false for a fetch that never turned the loading state on, which leaves that
// state alone. Only a change of loading is signalled; m_isFetching is internal and guards against
// overlapping fetches.
void GoogleCalendarService::setFetching(bool fetching, bool clearLoading)
{
    const bool wasLoading = m_isLoading;
    m_isFetching = fetching;
    if (clearLoading)
        m_isLoading = false;
    if (wasLoading != m_isLoading)
        emit loadingChanged();
}

void GoogleCalendarService::loadWeek(const QDateTime &weekStart)
{
    // Counts calendar days, so a week across a clock change still ends at the same local time,
    // although it lasts 167 or 169 hours.
    const QDateTime weekEnd = weekStart.addDays(7);
    if (!weekStart.isValid() || !weekEnd.isValid())
        return;
    // Remembered even when nothing can be fetched now. A later connection, poll or finished fetch
    // takes the week from here.
    m_currentWeekStart = weekStart;
    // Covered weeks need no request. refreshCurrentWeek clears the range first to get past this
    // test.
    if (m_loadedRange && m_loadedRange->first <= weekStart && m_loadedRange->second >= weekEnd)
        return;
    // One fetch at a time. A week asked for meanwhile is only remembered, and the running fetch
    // loads it on completion if its own window does not cover it.
    if (!m_isConnected || m_isFetching || !m_client)
        return;
    // The window spans 49 days: two weeks before the shown one, the week itself and four after.
    // For Monday 15 June it runs from 1 June to 20 July, so the weeks starting from 1 June to 13
    // July then open without another request.
    const QDateTime start = weekStart.addDays(-14);
    const QDateTime end = weekStart.addDays(35);
    if (!start.isValid() || !end.isValid())
        return;
    // Loading shows only when there is nothing to display; a refresh over held events stays quiet.
    const bool setLoading = m_events.isEmpty();
    if (setLoading) {
        m_isLoading = true;
        emit loadingChanged();
    }
    // Set before the request goes out, so that the reply is what clears it, however soon it comes.
    m_isFetching = true;
    fetchWindow(start, end, setLoading);
}

void GoogleCalendarService::fetchWindow(const QDateTime &start, const QDateTime &end, bool setLoading)
{
    const quint64 generation = m_windowGeneration;
    const account::QueryItems query{{QStringLiteral("start"), formatEventDate(start)},
                                    {QStringLiteral("end"), formatEventDate(end)}};
    m_client->requestData(
        QStringLiteral("/calendar/events"), account::HTTPMethod::GET, query, std::nullopt, this,
        [this, generation, start, end, setLoading](const account::APIClient::DataResult &result) {
            // A disconnect or sign-out since the fetch began: its events belong to no shown account.
            if (generation != m_windowGeneration)
                return;
            const auto *failure = std::get_if<account::APIError>(&result);
            // The loaded range is not set on failure, so a refresh that cleared it leaves the next
            // loadWeek free to try again.
            if (failure)
                eventsFetchFailed(failure->description());
            const bool applied = !failure && applyEventsReply(std::get<QByteArray>(result), start, end);
            // The flag must fall before the loadWeek below, which returns at once while a fetch is
            // marked as running. That follow-up happens only after an applied reply, so a failing
            // backend is not asked again in a tight loop.
            setFetching(false, setLoading);
            // The week shown moved out of this window while it was on its way: fetch that one now.
            if (applied && m_currentWeekStart
                && !(start <= *m_currentWeekStart && end >= m_currentWeekStart->addDays(7)))
                loadWeek(*m_currentWeekStart);
        });
}

void GoogleCalendarService::eventsFetchFailed(const QString &description)
{
    setError(description);
    core::Log::write(QStringLiteral("❌ [GoogleCalendar] Fetch events failed: ") + description);
}

// Returns whether the body could be decoded. If not, the events and the loaded range stay
// untouched and the error is shown.
bool GoogleCalendarService::applyEventsReply(const QByteArray &body, const QDateTime &start, const QDateTime &end)
{
    const core::Result<EventsResponse> reply = account::JsonDecoder().decode<EventsResponse>(body);
    if (!reply) {
        eventsFetchFailed(account::APIError::decodingError(reply.error()).description());
        return false;
    }
    QList<GoogleCalendarEvent> converted = convertEvents(reply->events);
    // A reply whose events were all unreadable says nothing about the account: the held ones stay.
    // An empty reply means the account has none left.
    const bool allUnreadable = converted.isEmpty() && reply->receivedCount > 0;
    // With 10 events held, a reply of 3 that all fail to convert changes nothing, one where 2 of 3
    // convert leaves those 2, and one that received 0 clears the list.
    if (!(allUnreadable && !m_events.isEmpty()))
        setEvents(std::move(converted));
    // Marked as loaded even when the held events were kept, so moving between weeks does not
    // repeat the request; the next refresh does.
    m_loadedRange = std::make_pair(start, end);
    setError(std::nullopt);
    return true;
}

void GoogleCalendarService::refreshCurrentWeek()
{
    if (!m_currentWeekStart)
        return;
    // Clearing the range is what forces a fetch, since loadWeek would otherwise find the week
    // covered.
    m_loadedRange.reset();
    loadWeek(*m_currentWeekStart);
}

void GoogleCalendarService::startPollTimer()
{
    m_pollTimer = m_scheduler->schedule(pollIntervalMs, true, this, [this] { refreshCurrentWeek(); });
}

void GoogleCalendarService::startPolling(const QDateTime &weekStart)
{
    // Read before the old timer is cancelled. A restart for another week then gives a fresh
    // interval without signalling a change of polling.
    const bool was = isPolling();
    if (m_pollTimer)
        m_scheduler->cancel(std::exchange(m_pollTimer, 0));
    loadWeek(weekStart);
    startPollTimer();
    if (!was)
        emit pollingChanged();
}

// Ends only the repeated refreshes. The held events and the remembered week stay, and a refresh
// after a change can still fetch.
void GoogleCalendarService::stopPolling()
{
    if (!m_pollTimer)
        return;
    m_scheduler->cancel(std::exchange(m_pollTimer, 0));
    emit pollingChanged();
}

void GoogleCalendarService::refreshAfterChange()
{
    // Every accepted change schedules its own single refresh, whether polling is on or not.
    m_scheduler->schedule(refreshDelayMs, false, this, [this] {
        refreshCurrentWeek();
        if (m_pollTimer && m_loadedRange) {
            m_scheduler->cancel(std::exchange(m_pollTimer, 0));
            startPollTimer();
        }
    });
}

QString GoogleCalendarService::eventPath(const QString &eventId)
{
    // Escaping keeps the id inside one path segment: "a/b" becomes "a%2Fb" instead of adding a
    // level. The result is plain ASCII, so Latin-1 loses nothing.
    return QStringLiteral("/calendar/events/") + QString::fromLatin1(QUrl::toPercentEncoding(eventId));
}

// Applies the change to the held event before the backend is asked, and records how the event
// looked before and after. The mask must name every field the callback writes, because
// putBackChange restores no others. Returns the serial of the record, or 0 when no held event has
// the id; the request is still sent in that case.
quint64 GoogleCalendarService::changeHeldEvent(const QString &eventId, unsigned fields,
                                               const std::function<void(GoogleCalendarEvent &)> &change)
{
    // The first event with the id; another with the same id is left as the backend sent it.
    const auto held = std::find_if(m_events.begin(), m_events.end(),
                                   [&](const GoogleCalendarEvent &event) { return event.id == eventId; });
    if (held == m_events.end())
        return 0;
    PendingChange pending;
    // Serials rise with each change, which lets putBackChange tell which of two edits to the same
    // event came later.
    pending.serial = ++m_lastChange;
    pending.eventId = eventId;
    pending.fields = fields;
    pending.before = *held;
    change(*held);
    pending.after = *held;
    m_pendingChanges.append(pending);
    if (fields)
        emit eventsChanged();
    return pending.serial;
}

void GoogleCalendarService::sendHeldEventChange(const QString &eventId, const account::AnyEncodable &body,
                                                quint64 change, const QString &what)
{
    // The event is told of by the title it had before the change.
    std::optional<QString> title;
    // The held event already shows the new title, so the old one comes from the pending record.
    // With no record the title stays empty and the message says “Untitled”.
    for (const PendingChange &pending : std::as_const(m_pendingChanges)) {
        if (pending.serial == change)
            title = pending.before.title;
    }
    const quint64 generation = m_generation;
    m_client->request<UpdateEventResponse>(
        eventPath(eventId), account::HTTPMethod::PUT, std::nullopt, body, this,
        [this, change, generation, title, what](const account::APIResult<UpdateEventResponse> &result) {
            // No generation test here: the pending record has to be settled in any case, and
            // changeFailed decides whether the person is told.
            if (const auto *failure = std::get_if<account::APIError>(&result)) {
                core::Log::write(QStringLiteral("❌ [GoogleCalendar] ") + what + QStringLiteral(" failed: ")
                                 + failure->description());
                // Done before the message goes out, so a listener already sees the restored event,
                // and the text claims a return only when the old values are really shown.
                const bool putBack = putBackChange(change);
                changeFailed(generation, QStringLiteral("Your change to ") + quotedTitle(title)
                                             + QStringLiteral(" was not saved in Google Calendar: ")
                                             + failure->description()
                                             + (putBack ? QStringLiteral(". It has been put back.") : QStringLiteral(".")));
                refreshCurrentWeek();
                return;
            }
            changeTaken(change);
            refreshAfterChange();
        });
}

// Once accepted, the old values are no longer needed. A serial already dropped by sign-out or
// disconnect removes nothing.
void GoogleCalendarService::changeTaken(quint64 serial)
{
    m_pendingChanges.removeIf([serial](const PendingChange &change) { return change.serial == serial; });
}

// Undoes one refused change without disturbing later ones. Say a title goes from A to B (serial
// 1), then to C (serial 2). If 1 fails first, C stays shown and the record of 2 now holds A as its
// old value, so a failure of 2 leads back to A. If 2 fails first, the title returns to B, and a
// failure of 1 then takes it to A. Returns whether every changed field now shows its earlier
// value.
bool GoogleCalendarService::putBackChange(quint64 serial)
{
    const auto found = std::find_if(m_pendingChanges.cbegin(), m_pendingChanges.cend(),
                                    [serial](const PendingChange &change) { return change.serial == serial; });
    if (found == m_pendingChanges.cend())
        return false;
    // Copied because the erase below invalidates the iterator.
    const PendingChange change = *found;
    m_pendingChanges.erase(found);
    bool restored = false;
    bool shownAsBefore = true;
    for (unsigned field = TitleField; field <= EndField; field <<= 1) {
        if (!(change.fields & field))
            continue;
        // A later change of the field is still on its way: should it fail too, it puts back what the
        // backend holds, not this change's value.
        const auto later = std::find_if(m_pendingChanges.begin(), m_pendingChanges.end(), [&](const PendingChange &each) {
            return each.serial > change.serial && each.eventId == change.eventId && (each.fields & field);
        });
        if (later != m_pendingChanges.end()) {
            copyEventField(field, change.before, later->before);
            // The later change's value is still on screen, so this field cannot be reported as put
            // back.
            shownAsBefore = false;
            continue;
        }
        const auto held = std::find_if(m_events.begin(), m_events.end(),
                                       [&](const GoogleCalendarEvent &event) { return event.id == change.eventId; });
        // A fetch or a deletion may have removed the event since the change was made.
        if (held == m_events.end()) {
            shownAsBefore = false;
            continue;
        }
        // Only a field that still holds this change's value: a fetch may have brought the backend's since.
        if (sameEventField(field, *held, change.after) && !sameEventField(field, *held, change.before)) {
            copyEventField(field, change.before, *held);
            restored = true;
        }
        // Judged by what is shown, not by whether this call restored it: a field for which a fetch
        // already brought the old value back counts too.
        shownAsBefore = shownAsBefore && sameEventField(field, *held, change.before);
    }
    if (restored)
        emit eventsChanged();
    return shownAsBefore;
}

// A failure that arrives after sign-out is not announced, since it concerns an account no longer
// shown.
void GoogleCalendarService::changeFailed(quint64 generation, const QString &text)
{
    if (generation == m_generation)
        emit eventChangeFailed(text);
}

std::optional<QString> GoogleCalendarService::heldTitle(const QString &eventId) const
{
    for (const GoogleCalendarEvent &event : m_events) {
        if (event.id == eventId)
            return event.title;
    }
    return std::nullopt;
}

void GoogleCalendarService::createEvent(const model::TaskSchedule &schedule, const model::TolvuTask &task,
                                        CreateCompletion done)
{
    if (!m_isConnected || !m_client) {
        // Queued, so that done does not run inside the caller's own call, just as it would not
        // with a reply still to come.
        if (done)
            QMetaObject::invokeMethod(this, [done] { done(std::nullopt); }, Qt::QueuedConnection);
        return;
    }
    const QDateTime start = schedule.scheduledDate();
    // The duration is in seconds: 5400 becomes 5,400,000 ms, an end 90 minutes after the start.
    // Rounding keeps a fraction from being cut to the millisecond below.
    const QDateTime end = start.addMSecs(qint64(std::llround(schedule.duration() * 1000.0)));
    const CreateEventRequest body{task.title(), task.body(), formatEventDate(start), formatEventDate(end)};
    const quint64 generation = m_generation;
    // The title is captured by value because the task is only a reference and may be gone when the
    // reply arrives.
    m_client->request<CreateEventResponse>(
        QStringLiteral("/calendar/events"), account::HTTPMethod::POST, std::nullopt, account::AnyEncodable(body), this,
        [this, done, generation, title = task.title()](const account::APIResult<CreateEventResponse> &result) {
            if (const auto *failure = std::get_if<account::APIError>(&result)) {
                core::Log::write(QStringLiteral("❌ [GoogleCalendar] Create event failed: ") + failure->description());
                changeFailed(generation, quotedTitle(title) + QStringLiteral(" was not added to Google Calendar: ")
                                             + failure->description() + QStringLiteral(". It stays in your planner."));
                if (done)
                    done(std::nullopt);
                return;
            }
            // The new event is not added to the held list here; it appears there through this
            // refresh.
            refreshAfterChange();
            if (done)
                done(std::get<CreateEventResponse>(result).eventId);
        });
}

// Sends the title and times of a planner task. Unlike the two methods that follow, it leaves the
// held events alone, so a failure has nothing to put back and the planner keeps its own version.
void GoogleCalendarService::updateEvent(const QString &eventId, const model::TaskSchedule &schedule,
                                        const model::TolvuTask &task)
{
    if (!m_isConnected || !m_client)
        return;
    const QDateTime start = schedule.scheduledDate();
    const QDateTime end = start.addMSecs(qint64(std::llround(schedule.duration() * 1000.0)));
    const UpdateEventRequest body{task.title(), formatEventDate(start), formatEventDate(end)};
    const quint64 generation = m_generation;
    m_client->request<UpdateEventResponse>(
        eventPath(eventId), account::HTTPMethod::PUT, std::nullopt, account::AnyEncodable(body), this,
        [this, generation, title = task.title()](const account::APIResult<UpdateEventResponse> &result) {
            if (const auto *failure = std::get_if<account::APIError>(&result)) {
                core::Log::write(QStringLiteral("❌ [GoogleCalendar] Update event failed: ") + failure->description());
                changeFailed(generation, QStringLiteral("Your change to ") + quotedTitle(title)
                                             + QStringLiteral(" was not saved in Google Calendar: ")
                                             + failure->description() + QStringLiteral(". It stays in your planner."));
                return;
            }
            refreshAfterChange();
        });
}

void GoogleCalendarService::updateExternalEvent(const QString &eventId, const QDateTime &start, const QDateTime &end)
{
    if (!m_isConnected || !m_client)
        return;
    const quint64 change = changeHeldEvent(eventId, StartField | EndField, [&](GoogleCalendarEvent &event) {
        event.startDate = start;
        event.endDate = end;
    });
    // The title is left unset, as a move or resize concerns the times alone.
    const UpdateEventRequest body{std::nullopt, formatEventDate(start), formatEventDate(end)};
    sendHeldEventChange(eventId, account::AnyEncodable(body), change, QStringLiteral("Update external event"));
}

// An absent argument leaves its field alone, while an empty text clears it. An empty description,
// for instance, makes the held one absent and goes to the backend as an empty text; an empty title
// is held as it is.
void GoogleCalendarService::updateEventDetails(const QString &eventId, const std::optional<QString> &title,
                                               const std::optional<QString> &description,
                                               const std::optional<QString> &location,
                                               const std::optional<QDateTime> &start,
                                               const std::optional<QDateTime> &end)
{
    if (!m_isConnected || !m_client)
        return;
    const auto presentText = [](const QString &text) {
        return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
    };
    // Built from the arguments present, matching the writes in the callback below: a new title and
    // end give 1 | 16 = 17.
    const unsigned fields = (title ? TitleField : 0u) | (description ? DescriptionField : 0u)
        | (location ? LocationField : 0u) | (start ? StartField : 0u) | (end ? EndField : 0u);
    const quint64 change = changeHeldEvent(eventId, fields, [&](GoogleCalendarEvent &event) {
        if (title)
            event.title = *title;
        if (description)
            event.description = presentText(*description);
        if (location)
            event.location = presentText(*location);
        if (start)
            event.startDate = *start;
        if (end)
            event.endDate = *end;
    });
    UpdateEventDetailsRequest body{title, description, location, std::nullopt, std::nullopt};
    if (start)
        body.startDateTime = formatEventDate(*start);
    if (end)
        body.endDateTime = formatEventDate(*end);
    sendHeldEventChange(eventId, account::AnyEncodable(body), change, QStringLiteral("Update event details"));
}

// The event stays visible until the backend confirms, so a failure needs no undo. done carries no
// outcome: it runs after success and failure alike, and also when there is no connection.
void GoogleCalendarService::deleteEvent(const QString &eventId, DeleteCompletion done)
{
    if (!m_isConnected || !m_client) {
        if (done)
            QMetaObject::invokeMethod(this, [done] { done(); }, Qt::QueuedConnection);
        return;
    }
    const quint64 generation = m_generation;
    m_client->request<account::EmptyResponse>(
        eventPath(eventId), account::HTTPMethod::DELETE, std::nullopt, std::nullopt, this,
        [this, eventId, done, generation](const account::APIResult<account::EmptyResponse> &result) {
            if (const auto *failure = std::get_if<account::APIError>(&result)) {
                core::Log::write(QStringLiteral("❌ [GoogleCalendar] Delete event failed: ") + failure->description());
                // Looked up only now; a fetch may have dropped the event in the meantime, and the
                // message then says "An event".
                const std::optional<QString> title = heldTitle(eventId);
                changeFailed(generation, (title ? quotedTitle(title) : QStringLiteral("An event"))
                                             + QStringLiteral(" was not removed from Google Calendar: ")
                                             + failure->description() + u'.');
            } else {
                // Works on a copy so that setEvents can compare it with the held list and signal
                // only if something went. All events with the id are removed, whereas
                // changeHeldEvent touches just the first.
                QList<GoogleCalendarEvent> kept = m_events;
                kept.removeIf([&](const GoogleCalendarEvent &event) { return event.id == eventId; });
                setEvents(std::move(kept));
                refreshAfterChange();
            }
            if (done)
                done();
        });
}

} // namespace tolvu::calendar
