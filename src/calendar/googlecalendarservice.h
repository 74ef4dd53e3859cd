// The calendar account service: the connection of the signed-in person's calendar account through the
// backend, and the events the planner shows. One per process, made at the first sign-in; a sign-out
// clears it and the next sign-in checks the account again. The week last asked for is kept across
// sign-outs and disconnects, so that a grid on screen is loaded as soon as an account is connected.
#pragma once

#include "googlecalendarserviceinterface.h"

#include <account/apierror.h>
#include <core/scheduler.h>

#include <QDateTime>
#include <QPointer>
#include <functional>
#include <optional>
#include <utility>

namespace tolvu::core {
class Clock;
}
namespace tolvu::account {
class AnyEncodable;
class APIClient;
}

namespace tolvu::calendar {

class WebAuthenticationSession;

class GoogleCalendarService final : public GoogleCalendarServiceInterface
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(GoogleCalendarService)

public:
    static constexpr qint64 statusRetryFirstMs = 30'000;
    static constexpr qint64 statusRetryMaxMs = 10 * 60 * 1000;
    static constexpr qint64 pollIntervalMs = 15'000;
    static constexpr qint64 refreshDelayMs = 500;

    // Contacts nothing until it is told of a sign-in. Without a scheduler or clock the process-wide
    // ones are used.
    GoogleCalendarService(account::APIClient *client, WebAuthenticationSession *webAuthentication,
                          QObject *parent = nullptr, core::Scheduler *scheduler = nullptr,
                          core::Clock *clock = nullptr);
    ~GoogleCalendarService() override;

    QList<GoogleCalendarEvent> events() const override { return m_events; }
    bool isConnected() const override { return m_isConnected; }
    bool isPolling() const override { return m_pollTimer != 0; }
    std::optional<QString> error() const override { return m_error; }
    bool isSignedIn() const override { return m_isSignedIn; }
    bool isLoading() const { return m_isLoading; }
    bool isFetching() const { return m_isFetching; }
    std::optional<std::pair<QDateTime, QDateTime>> loadedRange() const { return m_loadedRange; }
    std::optional<QDateTime> currentWeekStart() const { return m_currentWeekStart; }
    // The wait before the next status check after a failure; none while no retry is due.
    std::optional<qint64> statusRetryDelayMs() const;

    void connectAccount() override;
    void disconnectAccount() override;
    // Asks the backend whether the account is connected; when it is, loads the window around the
    // current Monday-based week, or the week a grid on screen shows. A failure counts as not connected
    // and is asked again later.
    void checkStatus();

    // Someone signed in: the account is checked for them.
    void signedIn();
    // The person signed out: not connected, no events, no loaded window, no error; a waiting connection
    // is cancelled and replies still on their way are dropped.
    void signedOut();

    void startPolling(const QDateTime &weekStart) override;
    void stopPolling() override;
    void loadWeek(const QDateTime &weekStart) override;
    void createEvent(const model::TaskSchedule &schedule, const model::TolvuTask &task,
                     CreateCompletion done) override;
    void updateEvent(const QString &eventId, const model::TaskSchedule &schedule,
                     const model::TolvuTask &task) override;
    void updateExternalEvent(const QString &eventId, const QDateTime &start, const QDateTime &end) override;
    void updateEventDetails(const QString &eventId, const std::optional<QString> &title,
                            const std::optional<QString> &description, const std::optional<QString> &location,
                            const std::optional<QDateTime> &start = std::nullopt,
                            const std::optional<QDateTime> &end = std::nullopt) override;
    void deleteEvent(const QString &eventId, DeleteCompletion done = {}) override;

    // Forgets the loaded window and loads the current week again.
    void refreshCurrentWeek();

    // Takes the body of an events reply for the window from start to end, as a fetch does: a body that
    // does not decode is the fetch's error and changes nothing else (false); otherwise the readable
    // events are held, the window counts as loaded and the error clears (true).
    bool applyEventsReply(const QByteArray &body, const QDateTime &start, const QDateTime &end);

    // The path of one event: the id percent-encoded as a single segment.
    static QString eventPath(const QString &eventId);

signals:
    void loadingChanged();

private:
    // A local change of an event, kept until its request answers so that a refused change can be put back.
    struct PendingChange
    {
        quint64 serial = 0;
        QString eventId;
        // The fields changed, as bits.
        unsigned fields = 0;
        GoogleCalendarEvent before;
        GoogleCalendarEvent after;
    };

    // Changes the held event at once, keeping what it showed for a refusal; 0 when no event has the id.
    quint64 changeHeldEvent(const QString &eventId, unsigned fields,
                            const std::function<void(GoogleCalendarEvent &)> &change);
    // Sends a change of a held event: taken, it is kept; refused, it is put back and the person told.
    // `what` names the request in the log.
    void sendHeldEventChange(const QString &eventId, const account::AnyEncodable &body, quint64 change,
                             const QString &what);
    void changeTaken(quint64 serial);
    // Puts back what the change set, where nothing newer has replaced it; true when the event shows
    // again what it showed before the change.
    bool putBackChange(quint64 serial);
    // The person is told of a change the backend did not take.
    void changeFailed(quint64 generation, const QString &text);
    std::optional<QString> heldTitle(const QString &eventId) const;
    void fetchWindow(const QDateTime &start, const QDateTime &end, bool setLoading);
    void eventsFetchFailed(const QString &description);
    void setFetching(bool fetching, bool clearLoading);
    void refreshAfterChange();
    void startPollTimer();
    void setConnected(bool connected);
    void setError(std::optional<QString> error);
    void setEvents(QList<GoogleCalendarEvent> events);
    void setSignedIn(bool signedIn);
    void connectionFailed(const QString &description);
    void exchange(const QUrl &callback, const QString &redirectUri, quint64 generation);
    void scheduleStatusRetry();
    void cancelStatusRetry();

    QPointer<account::APIClient> m_client;
    WebAuthenticationSession *m_webAuthentication;
    core::Scheduler *m_scheduler;
    core::Clock *m_clock;

    bool m_isConnected = false;
    bool m_isLoading = false;
    QList<GoogleCalendarEvent> m_events;
    std::optional<QString> m_error;
    std::optional<std::pair<QDateTime, QDateTime>> m_loadedRange;
    std::optional<QDateTime> m_currentWeekStart;
    bool m_isFetching = false;
    bool m_isSignedIn = false;
    core::Scheduler::Id m_pollTimer = 0;
    // Raised by every sign-out and disconnect: a window fetched before is dropped.
    quint64 m_windowGeneration = 0;

    // Raised by every sign-out: a reply for an earlier generation is dropped.
    quint64 m_generation = 0;
    // Local changes of events whose request has not answered yet, oldest first.
    QList<PendingChange> m_pendingChanges;
    quint64 m_lastChange = 0;
    qint64 m_nextStatusRetryMs = statusRetryFirstMs;
    core::Scheduler::Id m_statusRetry = 0;
};

} // namespace tolvu::calendar
