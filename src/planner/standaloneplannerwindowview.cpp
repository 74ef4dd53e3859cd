/*
 * Builds the planner window's content around one PlannerState that the task column, the week grid
 * and the sheet presenter share. The state gets its initial week before these are built. Tasks are
 * loaded on the first show, and the constructor ends by hooking the state up to the store's
 * refreshes.
 */
#include "standaloneplannerwindowview.h"

#include "plannerhost.h"
#include "plannerstate.h"
#include "plannertaskcolumn.h"
#include "weeklycalendarview.h"

#include <QSplitter>
#include <QVBoxLayout>

namespace tolvu::planner {

StandalonePlannerWindowView::StandalonePlannerWindowView(const PlannerServices &services, QWidget *parent)
    : QWidget(parent), m_services(services), m_state(new PlannerState(this))
{
    setObjectName(QStringLiteral("StandalonePlannerWindowView"));
    setMinimumSize(900, 600);
    setInitialPlannerWeek(m_state);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_split = new QSplitter(Qt::Horizontal, this);
    m_split->setChildrenCollapsible(false);
    layout->addWidget(m_split);

    m_sidebar = new PlannerTaskColumn(m_state, m_services, m_split);
    m_sidebar->setMinimumWidth(220);
    m_sidebar->setMaximumWidth(400);
    m_split->addWidget(m_sidebar);
    connect(m_sidebar, &PlannerTaskColumn::newTaskRequested, this, &StandalonePlannerWindowView::createNewTask);

    m_calendar = new WeeklyCalendarView(m_state, m_services, m_split);
    m_split->addWidget(m_calendar);
    m_split->setStretchFactor(0, 0);
    // Just the grid stretches, so a wider window gives its extra width to the calendar while the
    // sidebar keeps its own, within 220 to 400.
    m_split->setStretchFactor(1, 1);
    m_split->setSizes({280, 920});

    m_sheets = new PlannerSheetPresenter(m_state, m_services, this);
    followTaskStoreRefreshes(this, m_state, m_services);
}

StandalonePlannerWindowView::~StandalonePlannerWindowView()
{
    // The sheet closes while the columns it may write through are whole.
    delete m_sheets;
}

TaskListPanel *StandalonePlannerWindowView::taskListPanel() const
{
    return m_sidebar->panel();
}

void StandalonePlannerWindowView::createNewTask()
{
    createPlannerTask(m_services);
}

void StandalonePlannerWindowView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // A show event comes again when the window reappears after being hidden; the flag keeps the
    // load to the first one.
    if (m_loaded)
        return;
    m_loaded = true;
    loadPlannerData(m_state, m_services);
}

} // namespace tolvu::planner
