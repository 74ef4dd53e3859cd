// What both planner hosts (the main window and the planner window) do with their planner state:
// the week and the copies when they come on screen, the copies after every store refresh, "New
// Task", and the detail sheet of the selected task.
#pragma once

#include <planner/plannerservices.h>
#include <tasks/taskdetailsheet.h>

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QTimeZone>

class QWidget;

namespace tolvu::planner {

class PlannerState;

// The week before a host comes on screen: the current one, starting on Monday.
void setInitialPlannerWeek(PlannerState *state);
// When a host comes on screen: the current week by the stored first weekday, then the copies.
void loadPlannerData(PlannerState *state, const PlannerServices &services);
// After a store refresh: the copies; the week stays.
void reloadPlannerData(PlannerState *state, const PlannerServices &services);
// Reloads the copies whenever the task store's lists change (on the store's turn, so every window's
// planner shows a change together), for as long as `owner` lives.
void followTaskStoreRefreshes(QObject *owner, PlannerState *state, const PlannerServices &services);
// "New Task": a standalone "New task" in "To Do", owned by the signed-in user; it reaches the lists
// through the store's refresh.
void createPlannerTask(const PlannerServices &services);

// Shows the detail sheet while the state has a selected task; closing the sheet clears it.
class PlannerSheetPresenter final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PlannerSheetPresenter)

public:
    // The sheet opens over `host`, which owns the presenter.
    PlannerSheetPresenter(PlannerState *state, const PlannerServices &services, QWidget *host);
    ~PlannerSheetPresenter() override;

    tasks::TaskDetailSheet *sheet() const { return m_sheet.data(); }

private:
    void present();

    PlannerState *m_state = nullptr;
    PlannerServices m_services;
    QWidget *m_host = nullptr;
    QPointer<tasks::TaskDetailSheet> m_sheet;
};

} // namespace tolvu::planner
