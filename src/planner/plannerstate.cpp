/*
 * Holds the planner's shared values and announces real changes. Each setter returns early on an
 * equal value and otherwise stores before it emits, so a handler reads the new value, and one that
 * sets the same value again ends the chain. fillFrom goes through these setters too, which keeps a
 * refill with unchanged lists silent.
 */
#include "plannerstate.h"

#include <model/statusdefinition.h>
#include <model/taskschedule.h>
#include <model/taskstore.h>
#include <model/tolvutask.h>

namespace tolvu::planner {

PlannerState::PlannerState(QObject *parent) : QObject(parent), m_statuses(model::StatusDefinition::defaultStatuses())
{
}

void PlannerState::setWeekStart(const QDateTime &weekStart)
{
    if (weekStart == m_weekStart)
        return;
    m_weekStart = weekStart;
    emit weekStartChanged();
}

void PlannerState::setTasks(const QList<model::TolvuTask *> &tasks)
{
    // Lists compare by pointer and order: a task edited in place emits nothing here, while the
    // same tasks in another order do.
    if (tasks == m_tasks)
        return;
    m_tasks = tasks;
    emit tasksChanged();
}

void PlannerState::setSchedules(const QList<model::TaskSchedule *> &schedules)
{
    if (schedules == m_schedules)
        return;
    m_schedules = schedules;
    emit schedulesChanged();
}

void PlannerState::setStatuses(const QList<model::StatusDefinition *> &statuses)
{
    if (statuses == m_statuses)
        return;
    m_statuses = statuses;
    emit statusesChanged();
}

void PlannerState::setDraggingTask(model::TolvuTask *task)
{
    if (task == m_draggingTask)
        return;
    m_draggingTask = task;
    emit draggingTaskChanged();
}

void PlannerState::setSelectedTask(model::TolvuTask *task)
{
    if (task == m_selectedTask)
        return;
    m_selectedTask = task;
    emit selectedTaskChanged();
}

void PlannerState::setSearchText(const QString &text)
{
    if (text == m_searchText)
        return;
    m_searchText = text;
    emit searchTextChanged();
}

void PlannerState::fillFrom(model::TaskStore *store)
{
    if (!store)
        return;
    // Statuses go first, so a tasksChanged handler already sees the new ones, though still the old
    // schedules.
    setStatuses(store->statuses().isEmpty() ? model::StatusDefinition::defaultStatuses() : store->statuses());
    setTasks(store->tasks());
    setSchedules(store->schedules());
}

} // namespace tolvu::planner
