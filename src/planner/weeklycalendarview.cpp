#include "weeklycalendarview.h"

#include "plannerstate.h"

namespace tolvu::planner {

WeeklyCalendarView::WeeklyCalendarView(PlannerState *state, const PlannerServices &services, QWidget *parent)
    : QWidget(parent), m_state(state), m_services(services)
{
    setObjectName(QStringLiteral("WeeklyCalendarView"));
}

WeeklyCalendarView::~WeeklyCalendarView() = default;

} // namespace tolvu::planner
