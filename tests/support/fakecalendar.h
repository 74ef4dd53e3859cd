// A calendar service for tests: events and the connection are set by the test, every call is
// recorded, and creations and deletions answer at once unless `holdAnswers` keeps them for complete().
#pragma once

#include "fakes.h"

#include <calendar/googlecalendarserviceinterface.h>
#include <model/taskschedule.h>
#include <model/tolvutask.h>

#include <QDateTime>
#include <QList>
#include <QString>

namespace tolvu::testsupport {

// Keeps the event list and the status flags in memory, where the test's setters and some of the
// service calls change them and emit the matching signal. A service call is recorded first, so an
// onCall hook sees the state as it was before the call takes effect. Creations and deletions then
// pass their reply through answer(), which runs it at once or puts it in waiting, from where
// complete() runs one reply at a time. The getters and the test's setters leave no record.
class FakeCalendar final : public calendar::GoogleCalendarServiceInterface, public Recorder
{
public:
    // The id the next created event gets; none makes the creation fail.
    std::optional<QString> nextEventId = QStringLiteral("event-1");
    // Read at each creation or deletion. Clearing it does not release replies already in waiting,
    // so a later call can then be answered before them.
    bool holdAnswers = false;
    // Answers held, oldest first.
    QList<std::function<void()>> waiting;
    // Weeks that startPolling and loadWeek were given, in order.
    QList<QDateTime> loadedWeeks;

    QList<calendar::GoogleCalendarEvent> events() const override { return m_events; }
    bool isConnected() const override { return m_connected; }
    bool isPolling() const override { return m_polling; }
    std::optional<QString> error() const override { return m_error; }
    bool isSignedIn() const override { return m_signedIn; }
    void connectAccount() override { record("connectAccount"); }
    void disconnectAccount() override { record("disconnectAccount"); }

    void setError(const std::optional<QString> &error)
    {
        m_error = error;
        emit errorChanged();
    }
    void setSignedIn(bool signedIn)
    {
        m_signedIn = signedIn;
        emit isSignedInChanged();
    }

    void setEvents(const QList<calendar::GoogleCalendarEvent> &events)
    {
        m_events = events;
        emit eventsChanged();
    }
    // Emits even when the value is unchanged. A new fake is signed in but not connected, and
    // neither flag follows the other.
    void setConnected(bool connected)
    {
        m_connected = connected;
        emit isConnectedChanged();
    }

    void startPolling(const QDateTime &weekStart) override
    {
        record("startPolling", {weekStart});
        loadedWeeks.append(weekStart);
        m_polling = true;
        emit pollingChanged();
    }
    void stopPolling() override
    {
        record("stopPolling");
        m_polling = false;
        emit pollingChanged();
    }
    // Leaves the events and the polling flag as they are and emits nothing; a test supplies the
    // week's events through setEvents.
    void loadWeek(const QDateTime &weekStart) override
    {
        record("loadWeek", {weekStart});
        loadedWeeks.append(weekStart);
    }
    void createEvent(const model::TaskSchedule &schedule, const model::TolvuTask &task,
                     CreateCompletion done) override
    {
        record("createEvent", {schedule.id(), task.id(), schedule.scheduledDate(), schedule.duration()});
        // Fixed at the call, so changing the connection or nextEventId while the answer is held
        // does not alter it. With the defaults the answer is none; after setConnected(true) it is
        // "event-1", and again "event-1" for the next creation unless the test changes it. The
        // event list is not touched.
        const std::optional<QString> id = m_connected ? nextEventId : std::nullopt;
        answer([done, id] {
            if (done)
                done(id);
        });
    }
    void updateEvent(const QString &eventId, const model::TaskSchedule &schedule,
                     const model::TolvuTask &task) override
    {
        record("updateEvent", {eventId, schedule.scheduledDate(), schedule.duration(), task.title()});
    }
    void updateExternalEvent(const QString &eventId, const QDateTime &start, const QDateTime &end) override
    {
        record("updateExternalEvent", {eventId, start, end});
        // An unknown id changes no event, yet eventsChanged is still emitted below.
        for (calendar::GoogleCalendarEvent &event : m_events) {
            if (event.id == eventId) {
                event.startDate = start;
                event.endDate = end;
            }
        }
        emit eventsChanged();
    }
    void updateEventDetails(const QString &eventId, const std::optional<QString> &title,
                            const std::optional<QString> &description, const std::optional<QString> &location,
                            const std::optional<QDateTime> &start, const std::optional<QDateTime> &end) override
    {
        // An absent value becomes an invalid QVariant, which keeps it apart from an empty string
        // and keeps the argument positions fixed: title is at index 1, start at index 4.
        const auto text = [](const std::optional<QString> &value) {
            return value ? QVariant(*value) : QVariant();
        };
        const auto date = [](const std::optional<QDateTime> &value) {
            return value ? QVariant(*value) : QVariant();
        };
        record("updateEventDetails", {eventId, text(title), text(description), text(location), date(start), date(end)});
    }
    void deleteEvent(const QString &eventId, DeleteCompletion done = {}) override
    {
        record("deleteEvent", {eventId});
        // The removal is part of the reply, so a held deletion leaves the event listed until
        // complete(). The list changes before done runs, so done finds the event gone.
        answer([this, eventId, done] {
            m_events.removeIf([&](const calendar::GoogleCalendarEvent &event) { return event.id == eventId; });
            emit eventsChanged();
            if (done)
                done();
        });
    }

    // Runs the oldest held answer; false when none is held.
    bool complete()
    {
        if (waiting.isEmpty())
            return false;
        // Taken off the list before it runs, because a reply may call the fake again and append to
        // waiting.
        const auto next = waiting.takeFirst();
        next();
        return true;
    }

private:
    void answer(std::function<void()> reply)
    {
        if (holdAnswers)
            waiting.append(std::move(reply));
        else
            reply();
    }

    QList<calendar::GoogleCalendarEvent> m_events;
    bool m_connected = false;
    bool m_polling = false;
    std::optional<QString> m_error;
    bool m_signedIn = true;
};

} // namespace tolvu::testsupport
