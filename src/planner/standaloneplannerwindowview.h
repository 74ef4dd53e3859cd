// The content of the single window "Planner": the task column and the week grid side by side over a
// planner state of its own, filled from the task store when the window comes on screen and after
// every refresh of the store.
#pragma once

#include <planner/plannerservices.h>

#include <QWidget>

class QSplitter;

namespace tolvu::planner {

class PlannerSheetPresenter;
class PlannerState;
class PlannerTaskColumn;
class TaskListPanel;
class WeeklyCalendarView;

class StandalonePlannerWindowView final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(StandalonePlannerWindowView)

public:
    explicit StandalonePlannerWindowView(const PlannerServices &services, QWidget *parent = nullptr);
    ~StandalonePlannerWindowView() override;

    PlannerState *state() const { return m_state; }
    QSplitter *splitView() const { return m_split; }
    PlannerTaskColumn *sidebarColumn() const { return m_sidebar; }
    TaskListPanel *taskListPanel() const;
    WeeklyCalendarView *calendarView() const { return m_calendar; }
    PlannerSheetPresenter *sheetPresenter() const { return m_sheets; }

    void createNewTask();

protected:
    void showEvent(QShowEvent *event) override;

private:
    PlannerServices m_services;
    PlannerState *m_state = nullptr;
    QSplitter *m_split = nullptr;
    PlannerTaskColumn *m_sidebar = nullptr;
    WeeklyCalendarView *m_calendar = nullptr;
    PlannerSheetPresenter *m_sheets = nullptr;
    bool m_loaded = false;
};

} // namespace tolvu::planner
