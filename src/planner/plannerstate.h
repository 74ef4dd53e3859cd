// What a planner host shares between its task list and its grid: the week shown, working copies of
// the tasks and schedules, the task being dragged, the task opened in the sheet and the search text.
// The list and the grid edit the copies directly, so both see additions and removals at once.
#pragma once

#include <model/taskschedule.h>
#include <model/tolvutask.h>

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

namespace tolvu::model {
class StatusDefinition;
class TaskSchedule;
class TaskStore;
} // namespace tolvu::model

namespace tolvu::planner {

class PlannerState final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PlannerState)

public:
    explicit PlannerState(QObject *parent = nullptr);

    // 00:00 of the first day of the displayed week.
    QDateTime weekStart() const { return m_weekStart; }
    void setWeekStart(const QDateTime &weekStart);

    const QList<model::TolvuTask *> &tasks() const { return m_tasks; }
    void setTasks(const QList<model::TolvuTask *> &tasks);
    const QList<model::TaskSchedule *> &schedules() const { return m_schedules; }
    void setSchedules(const QList<model::TaskSchedule *> &schedules);
    // Holds a schedule made here until the store takes it in.
    void keepUnstored(model::TaskSchedule *schedule) { m_unstored.adopt(schedule); }
    // The store's statuses, or the default ones while it has none.
    const QList<model::StatusDefinition *> &statuses() const { return m_statuses; }
    void setStatuses(const QList<model::StatusDefinition *> &statuses);

    // Set when a drag preview comes on screen; never reset.
    model::TolvuTask *draggingTask() const { return m_draggingTask; }
    void setDraggingTask(model::TolvuTask *task);
    // The task shown in the detail sheet; none closes it.
    model::TolvuTask *selectedTask() const { return m_selectedTask; }
    void setSelectedTask(model::TolvuTask *task);

    QString searchText() const { return m_searchText; }
    void setSearchText(const QString &text);

    // Tasks, then schedules, from the store (and its statuses); the week is not touched.
    void fillFrom(model::TaskStore *store);

signals:
    void weekStartChanged();
    void tasksChanged();
    void schedulesChanged();
    void statusesChanged();
    void draggingTaskChanged();
    void selectedTaskChanged();
    void searchTextChanged();

private:
    QDateTime m_weekStart;
    QList<model::TolvuTask *> m_tasks;
    QList<model::TaskSchedule *> m_schedules;
    model::ModelObjectOwner m_unstored;
    QList<model::StatusDefinition *> m_statuses;
    tolvu::model::ModelPointer<model::TolvuTask> m_draggingTask;
    tolvu::model::ModelPointer<model::TolvuTask> m_selectedTask;
    QString m_searchText;
};

} // namespace tolvu::planner
