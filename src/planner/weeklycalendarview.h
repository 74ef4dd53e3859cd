// The planner's week grid: header with the month and week navigation, day headers, and a scrolling
// grid of 15-minute slots with the scheduled task blocks and the calendar account's events.
#pragma once

#include <planner/plannerservices.h>

#include <QWidget>

namespace tolvu::planner {

class PlannerState;

class WeeklyCalendarView final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(WeeklyCalendarView)

public:
    // The host owns `state` and keeps its week at 00:00 of a week start.
    WeeklyCalendarView(PlannerState *state, const PlannerServices &services, QWidget *parent = nullptr);
    ~WeeklyCalendarView() override;

    PlannerState *state() const { return m_state; }

private:
    PlannerState *m_state = nullptr;
    PlannerServices m_services;
};

} // namespace tolvu::planner
