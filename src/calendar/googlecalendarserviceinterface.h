// The calendar account service as the planner calls it. It exists only after a signed-in launch;
// every caller skips its calls while it is absent. Everything is called on the main thread; network
// work runs inside the service and its properties change on the main thread.
#pragma once

#include <calendar/googlecalendarevent.h>

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>

namespace tolvu::model {
class TaskSchedule;
class TolvuTask;
} // namespace tolvu::model

namespace tolvu::calendar {

class GoogleCalendarServiceInterface : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(GoogleCalendarServiceInterface)

public:
    using CreateCompletion = std::function<void(std::optional<QString> eventId)>;
    using DeleteCompletion = std::function<void()>;

    explicit GoogleCalendarServiceInterface(QObject *parent = nullptr) : QObject(parent) {}
    ~GoogleCalendarServiceInterface() override;

    // The events of the loaded date range, in the service's order.
    virtual QList<GoogleCalendarEvent> events() const = 0;
    // True while a calendar account is connected.
    virtual bool isConnected() const = 0;
    // True while the 15 s poll runs.
    virtual bool isPolling() const = 0;
    // The last failure of connecting, disconnecting or loading, as shown to the person.
    virtual std::optional<QString> error() const = 0;
    // True while someone is signed in; the account can be connected only then.
    virtual bool isSignedIn() const = 0;

    // Connects the signed-in person's calendar account through the browser. Returns at once; the
    // outcome shows in isConnected and error.
    virtual void connectAccount() = 0;
    // Disconnects the account. Returns at once; the outcome shows in isConnected and error.
    virtual void disconnectAccount() = 0;

    // Stops an earlier poll, loads the week and refreshes the current week every 15 s.
    virtual void startPolling(const QDateTime &weekStart) = 0;
    // Stops the poll; the loaded events stay.
    virtual void stopPolling() = 0;
    // Makes the week the current one and loads it unless the loaded range covers it. Returns at once.
    virtual void loadWeek(const QDateTime &weekStart) = 0;

    // An event for the schedule with the task's title and body; `done` gets its id, or none when not
    // connected or on failure. The service reads the schedule and the task before it returns.
    virtual void createEvent(const model::TaskSchedule &schedule, const model::TolvuTask &task,
                             CreateCompletion done) = 0;
    // Sets the event's title, start and end from the schedule and its task. Returns at once.
    virtual void updateEvent(const QString &eventId, const model::TaskSchedule &schedule,
                             const model::TolvuTask &task) = 0;
    // Moves an event of `events` at once and sends the change. Returns at once.
    virtual void updateExternalEvent(const QString &eventId, const QDateTime &start, const QDateTime &end) = 0;
    // Changes the given texts and dates of an event of `events` at once and sends them; an absent
    // argument stays as it is. An empty description or location clears it. Returns at once.
    virtual void updateEventDetails(const QString &eventId, const std::optional<QString> &title,
                                    const std::optional<QString> &description,
                                    const std::optional<QString> &location,
                                    const std::optional<QDateTime> &start = std::nullopt,
                                    const std::optional<QDateTime> &end = std::nullopt) = 0;
    // Deletes the event from the account and, on success, from `events`; `done` runs either way.
    virtual void deleteEvent(const QString &eventId, DeleteCompletion done = {}) = 0;

signals:
    void eventsChanged();
    void isConnectedChanged();
    void errorChanged();
    void isSignedInChanged();
    void pollingChanged();
    // A change of an event that the backend did not take, told in a sentence for the person; a change
    // of a held event is put back before this is emitted.
    void eventChangeFailed(const QString &text);
};

} // namespace tolvu::calendar
