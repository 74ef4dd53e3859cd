// The planner's writes of schedules, each in the order host copy, task store, registry, calendar;
// no step waits for another. Shared by the week grid and the planner task list.
#pragma once

#include <planner/plannerservices.h>

#include <QDateTime>
#include <QPointer>
#include <QString>
#include <QTimeZone>
#include <QUuid>
#include <optional>

namespace tolvu::model {
class NativeRegistryServiceInterface;
class TaskSchedule;
class TolvuTask;
} // namespace tolvu::model

namespace tolvu::planner {

class PlannerState;

// The coordinator's registry client at the moment of the call; none while either is absent.
model::NativeRegistryServiceInterface *plannerRegistry(const PlannerServices &services);

// Deletes the stored row, tells the registry and deletes the linked event (with a connected calendar).
void removeStoredSchedule(const PlannerServices &services, const QUuid &scheduleId,
                          const std::optional<QString> &calendarEventId);

class ScheduleEdits final
{
public:
    ScheduleEdits(PlannerState *state, const PlannerServices &services, int startHour, const QTimeZone &zone);

    // A new schedule of the task on the day at the slot: host copy, store, "createTaskSchedule", then,
    // with a connected calendar, the event; its id links the schedule once it arrives.
    model::TaskSchedule *scheduleTaskAtSlot(model::TolvuTask *task, const QDateTime &day, int slot);
    // The schedule's start moved to the slot of the day.
    void moveSchedule(const QUuid &scheduleId, const QDateTime &day, int slot);
    void changeDuration(const QUuid &scheduleId, double seconds);
    void removeFromCalendar(const QUuid &scheduleId);

    // The created event's id for a schedule: stored and sent when the schedule is still in the host's
    // copy (the event follows a move or resize made meanwhile); the event is deleted when it is gone.
    // `created` holds the start and length the event was made with.
    static void linkCalendarEvent(PlannerState *state, const PlannerServices &services, const QUuid &scheduleId,
                                  const QString &eventId, const QDateTime &createdStart, double createdDuration);

private:
    model::TaskSchedule *find(const QUuid &scheduleId) const;
    // Store, registry and, for a linked schedule with a connected calendar and a known task, the event.
    static void storeChange(PlannerState *state, const PlannerServices &services, model::TaskSchedule *schedule);

    PlannerState *m_state = nullptr;
    PlannerServices m_services;
    int m_startHour = 0;
    QTimeZone m_zone;
};

} // namespace tolvu::planner
