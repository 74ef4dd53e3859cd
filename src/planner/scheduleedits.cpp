/*
 * Carries out the planner's schedule edits on the host's PlannerState and passes them on to the
 * store, the registry and the calendar, skipping a service that is absent. The store may take a
 * schedule away while saving it, so a guarded pointer is checked before the later steps. A
 * calendar event is created asynchronously, and its answer goes to the static linkCalendarEvent,
 * which looks the schedule up again by id. Removal works from ids alone, since the schedule object
 * may be gone by then.
 */
#include "scheduleedits.h"

#include "plannerstate.h"
#include "plannertime.h"

#include <calendar/googlecalendarserviceinterface.h>
#include <core/uuid.h>
#include <model/authmanagerinterface.h>
#include <model/nativeregistryserviceinterface.h>
#include <model/synccoordinatorinterface.h>
#include <model/taskschedule.h>
#include <model/taskstore.h>
#include <model/tolvutask.h>

namespace tolvu::planner {

using model::TaskSchedule;
using model::TolvuTask;

namespace {

// In seconds: a task without a duration of its own gets two 15-minute slots.
constexpr double kScheduleDefaultSeconds = 1800;

TaskSchedule *firstScheduleWithId(const QList<TaskSchedule *> &schedules, const QUuid &id)
{
    for (TaskSchedule *schedule : schedules) {
        if (schedule && schedule->id() == id)
            return schedule;
    }
    return nullptr;
}

TolvuTask *firstTaskWithId(const QList<TolvuTask *> &tasks, const QUuid &id)
{
    for (TolvuTask *task : tasks) {
        if (task && task->id() == id)
            return task;
    }
    return nullptr;
}

// A service that exists but is disconnected counts as none, so callers need just one null check.
calendar::GoogleCalendarServiceInterface *connectedCalendar(const PlannerServices &services)
{
    calendar::GoogleCalendarServiceInterface *calendar = services.calendarService;
    return calendar && calendar->isConnected() ? calendar : nullptr;
}

} // namespace

model::NativeRegistryServiceInterface *plannerRegistry(const PlannerServices &services)
{
    return services.syncCoordinator ? services.syncCoordinator->nativeRegistryService() : nullptr;
}

namespace {

// Stores and registers a changed schedule; false when storing it took it away.
bool storeUpdatedSchedule(const PlannerServices &services, TaskSchedule *schedule)
{
    // Saving can destroy the schedule, so the raw pointer must not be read again until the guard
    // has been checked.
    const tolvu::model::ModelPointer<TaskSchedule> guard(schedule);
    if (services.taskStore)
        services.taskStore->upsertSchedule(schedule);
    if (!guard)
        return false;
    if (model::NativeRegistryServiceInterface *registry = plannerRegistry(services))
        registry->updateTaskSchedule(schedule);
    return true;
}

} // namespace

// Takes the event id as a value because the schedule it came from may already be out of the host's
// copy. A missing or empty event id leaves the calendar alone, while the stored row and the
// registry entry are still deleted.
void removeStoredSchedule(const PlannerServices &services, const QUuid &scheduleId,
                          const std::optional<QString> &calendarEventId)
{
    if (services.taskStore)
        services.taskStore->removeSchedule(scheduleId);
    if (model::NativeRegistryServiceInterface *registry = plannerRegistry(services))
        registry->deleteTaskSchedule(scheduleId);
    if (calendar::GoogleCalendarServiceInterface *calendar = connectedCalendar(services);
        calendar && calendarEventId && !calendarEventId->isEmpty())
        calendar->deleteEvent(*calendarEventId);
}

ScheduleEdits::ScheduleEdits(PlannerState *state, const PlannerServices &services, int startHour,
                             const QTimeZone &zone)
    : m_state(state), m_services(services), m_startHour(startHour), m_zone(zone)
{
}

TaskSchedule *ScheduleEdits::find(const QUuid &scheduleId) const
{
    return m_state ? firstScheduleWithId(m_state->schedules(), scheduleId) : nullptr;
}

TaskSchedule *ScheduleEdits::scheduleTaskAtSlot(TolvuTask *task, const QDateTime &day, int slot)
{
    if (!task || !m_state)
        return nullptr;
    const std::optional<QString> user = m_services.authManager ? m_services.authManager->currentUserId()
                                                               : std::nullopt;
    // Owned by the host's state until the store takes it in.
    auto *schedule = new TaskSchedule(core::newUuid(), task->id(), user.value_or(TaskSchedule::signedOutUserId()),
                                      slotTime(day, slot, m_startHour, m_zone),
                                      task->duration().value_or(kScheduleDefaultSeconds), std::nullopt);
    m_state->keepUnstored(schedule);
    // The list is copied, extended and set whole, so the state holds the new schedule before the
    // store is asked to save it.
    QList<TaskSchedule *> schedules = m_state->schedules();
    schedules.append(schedule);
    m_state->setSchedules(schedules);

    const tolvu::model::ModelPointer<TaskSchedule> guard(schedule);
    if (m_services.taskStore)
        m_services.taskStore->upsertSchedule(schedule);
    if (!guard)
        return nullptr;
    if (model::NativeRegistryServiceInterface *registry = plannerRegistry(m_services))
        registry->createTaskSchedule(schedule);
    if (calendar::GoogleCalendarServiceInterface *calendar = connectedCalendar(m_services)) {
        // The answer may arrive after this object is gone, so the callback does not capture it: it
        // holds a QPointer that turns null with the state, copies of the services, and the start
        // and length the event was made with.
        const QPointer<PlannerState> state(m_state);
        const PlannerServices services = m_services;
        const QUuid scheduleId = schedule->id();
        const QDateTime start = schedule->scheduledDate();
        const double duration = schedule->duration();
        calendar->createEvent(*schedule, *task,
                              [state, services, scheduleId, start, duration](std::optional<QString> eventId) {
                                  // Without an id the schedule stays unlinked.
                                  if (eventId)
                                      linkCalendarEvent(state, services, scheduleId, *eventId, start, duration);
                              });
    }
    // Null if the schedule was destroyed during the registry or calendar calls.
    return guard;
}

void ScheduleEdits::linkCalendarEvent(PlannerState *state, const PlannerServices &services, const QUuid &scheduleId,
                                      const QString &eventId, const QDateTime &createdStart, double createdDuration)
{
    TaskSchedule *schedule = state ? firstScheduleWithId(state->schedules(), scheduleId) : nullptr;
    if (!schedule) {
        // Removed while the event was made: the event would stand for nothing.
        if (calendar::GoogleCalendarServiceInterface *calendar = services.calendarService)
            calendar->deleteEvent(eventId);
        return;
    }
    schedule->setCalendarEventId(eventId);
    if (!storeUpdatedSchedule(services, schedule))
        return;
    // A move made while the event was being created found no event id and so sent no update. If
    // the event was made for 10:00 and the schedule now says 11:00, the comparison fails and the
    // update goes out below.
    if (schedule->scheduledDate() == createdStart && schedule->duration() == createdDuration)
        return;
    // Moved or resized meanwhile: the event follows.
    if (calendar::GoogleCalendarServiceInterface *calendar = connectedCalendar(services)) {
        if (TolvuTask *task = firstTaskWithId(state->tasks(), schedule->taskId()))
            calendar->updateEvent(eventId, *schedule, *task);
    }
}

void ScheduleEdits::storeChange(PlannerState *state, const PlannerServices &services, TaskSchedule *schedule)
{
    if (!storeUpdatedSchedule(services, schedule))
        return;
    // An unlinked schedule ends here; if its event is still being made, linkCalendarEvent compares
    // start and length when the id arrives.
    const std::optional<QString> eventId = schedule->calendarEventId();
    if (!eventId || eventId->isEmpty())
        return;
    if (calendar::GoogleCalendarServiceInterface *calendar = connectedCalendar(services)) {
        if (TolvuTask *task = state ? firstTaskWithId(state->tasks(), schedule->taskId()) : nullptr)
            calendar->updateEvent(*eventId, *schedule, *task);
    }
}

void ScheduleEdits::moveSchedule(const QUuid &scheduleId, const QDateTime &day, int slot)
{
    TaskSchedule *schedule = find(scheduleId);
    if (!schedule)
        return;
    // Changes the object the host's list already holds, so the list is not set again; the length
    // stays as it was.
    schedule->setScheduledDate(slotTime(day, slot, m_startHour, m_zone));
    storeChange(m_state, m_services, schedule);
}

void ScheduleEdits::changeDuration(const QUuid &scheduleId, double seconds)
{
    TaskSchedule *schedule = find(scheduleId);
    if (!schedule)
        return;
    schedule->setDuration(seconds);
    storeChange(m_state, m_services, schedule);
}

void ScheduleEdits::removeFromCalendar(const QUuid &scheduleId)
{
    std::optional<QString> eventId;
    // Read before the list changes, because find looks in that same list.
    if (const TaskSchedule *schedule = find(scheduleId))
        eventId = schedule->calendarEventId();
    if (m_state) {
        QList<TaskSchedule *> schedules = m_state->schedules();
        if (schedules.removeIf([&](const TaskSchedule *each) { return each && each->id() == scheduleId; }) > 0)
            m_state->setSchedules(schedules);
    }
    // Runs even when the host's copy lacks the schedule: the stored row and the registry entry
    // still go, without an event id.
    removeStoredSchedule(m_services, scheduleId, eventId);
}

} // namespace tolvu::planner
