// Tasks, schedules, statuses and events for the week grid's tests, made without a store and owned by
// the fixture; moments are wall times of a zone.
#pragma once

#include <calendar/googlecalendarevent.h>
#include <core/uuid.h>
#include <model/statusdefinition.h>
#include <model/taskschedule.h>
#include <model/tolvutask.h>

#include <QDateTime>
#include <QTimeZone>
#include <QUuid>
#include <memory>
#include <optional>
#include <vector>

namespace tolvu::testsupport {

// Builds model objects for tests of the week grid and keeps them alive for as long as the fixture
// lives. Tasks, schedules and statuses are stored in vectors of owning pointers, and callers get
// raw pointers that they must not delete or use after the fixture is gone. Events are plain values
// returned to the caller and are not kept. Wall times made in the fixture's zone are passed back
// in as starts and ends, which are stored in UTC.
class WeekGridFixture
{
public:
    // The default zone is a fixed one, so results don't depend on the machine's zone: 9:00 on a
    // January day is 08:00 UTC.
    explicit WeekGridFixture(QTimeZone zone = QTimeZone("Europe/Berlin")) : m_zone(std::move(zone)) {}

    const QTimeZone &zone() const { return m_zone; }

    // A wall time of the zone; it must exist.
    QDateTime at(int y, int mo, int d, int h = 0, int mi = 0) const
    {
        return QDateTime(QDate(y, mo, d), QTime(h, mi), m_zone);
    }

    model::TolvuTask *task(const QString &title, const QString &status = QStringLiteral("To Do"),
                           std::optional<double> duration = std::nullopt)
    {
        model::TolvuTask::Values values;
        values.id = QUuid::createUuid();
        values.title = title;
        values.status = status;
        values.duration = duration;
        values.createdAt = QDateTime::fromMSecsSinceEpoch(0, Qt::UTC);
        values.updatedAt = values.createdAt;
        // Each object has its own allocation, so pointers handed out earlier stay valid when the
        // vector grows.
        m_tasks.push_back(std::make_unique<model::TolvuTask>(values));
        return m_tasks.back().get();
    }

    model::TaskSchedule *schedule(const model::TolvuTask *task, const QDateTime &start, double duration = 3600,
                                  std::optional<QString> calendarEventId = std::nullopt)
    {
        // A null task gives a random task id, which makes a schedule whose task can't be found.
        // The duration is in seconds, so the default is one hour.
        return scheduleFor(task ? task->id() : QUuid::createUuid(), start, duration, std::move(calendarEventId));
    }

    model::TaskSchedule *scheduleFor(const QUuid &taskId, const QDateTime &start, double duration = 3600,
                                     std::optional<QString> calendarEventId = std::nullopt)
    {
        m_schedules.push_back(std::make_unique<model::TaskSchedule>(QUuid::createUuid(), taskId,
                                                                    QStringLiteral("user-1"), start.toUTC(), duration,
                                                                    calendarEventId));
        return m_schedules.back().get();
    }

    model::StatusDefinition *status(const QString &label, const QString &color)
    {
        model::StatusDefinition::Values values;
        values.id = QUuid::createUuid();
        values.label = label;
        values.color = color;
        m_statuses.push_back(std::make_unique<model::StatusDefinition>(values));
        return m_statuses.back().get();
    }

    static calendar::GoogleCalendarEvent event(const QString &id, const QString &title, const QDateTime &start,
                                               const QDateTime &end, bool allDay = false,
                                               std::optional<QString> colorHex = std::nullopt)
    {
        calendar::GoogleCalendarEvent event;
        event.id = id;
        event.title = title;
        // The conversion keeps the instant and changes only how it is expressed.
        event.startDate = start.toUTC();
        event.endDate = end.toUTC();
        event.isAllDay = allDay;
        event.colorHex = std::move(colorHex);
        return event;
    }

    static QString key(const model::TaskSchedule *schedule)
    {
        // The key under which the grid's layout finds a schedule's block; it uses the schedule's
        // id, not the task's.
        return QStringLiteral("task-") + core::uuidText(schedule->id());
    }

private:
    QTimeZone m_zone;
    std::vector<std::unique_ptr<model::TolvuTask>> m_tasks;
    std::vector<std::unique_ptr<model::TaskSchedule>> m_schedules;
    std::vector<std::unique_ptr<model::StatusDefinition>> m_statuses;
};

} // namespace tolvu::testsupport
