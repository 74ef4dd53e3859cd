/*
 * Fills a planner state from the task store and keeps the detail sheet in step with the selected
 * task. Setting or loading the week picks its first day, while a store refresh goes through
 * reloadPlannerData and replaces only the copies. Selection and sheet drive each other: a new
 * selection opens, swaps or closes the sheet, and a sheet that finishes clears the selection.
 */
#include "plannerhost.h"

#include "plannersettings.h"
#include "plannerstate.h"
#include "plannertime.h"

#include <core/clock.h>
#include <lifecycle/taskreconciler.h>
#include <model/authmanagerinterface.h>
#include <model/taskstore.h>
#include <model/tolvutask.h>
#include <tasks/taskdetailsheet.h>

#include <QWidget>

namespace tolvu::planner {

void setInitialPlannerWeek(PlannerState *state)
{
    if (state)
        state->setWeekStart(startOfWeek(core::Clock::currentTime(), 2, QTimeZone::systemTimeZone()));
}

void loadPlannerData(PlannerState *state, const PlannerServices &services)
{
    if (!state)
        return;
    const PlannerSettings settings(services.settings);
    state->setWeekStart(
        startOfWeek(core::Clock::currentTime(), settings.weekStartsOn(), QTimeZone::systemTimeZone()));
    reloadPlannerData(state, services);
}

void reloadPlannerData(PlannerState *state, const PlannerServices &services)
{
    if (state)
        state->fillFrom(services.taskStore);
}

void followTaskStoreRefreshes(QObject *owner, PlannerState *state, const PlannerServices &services)
{
    if (!services.taskStore || !state)
        return;
    // The connections last as long as owner, which may outlive the state, so the handler holds a
    // guarded pointer and does nothing once the state is gone.
    QPointer<PlannerState> target(state);
    const auto reload = [target, services] {
        if (target)
            reloadPlannerData(target, services);
    };
    QObject::connect(services.taskStore, &model::TaskStore::tasksChanged, owner, reload);
    QObject::connect(services.taskStore, &model::TaskStore::tasksMoved, owner, reload);
    QObject::connect(services.taskStore, &model::TaskStore::schedulesChanged, owner, reload);
    QObject::connect(services.taskStore, &model::TaskStore::statusesChanged, owner, reload);
}

void createPlannerTask(const PlannerServices &services)
{
    if (!services.taskReconciler)
        return;
    // Without an auth manager the task is created with no owner.
    const std::optional<QString> owner = services.authManager ? services.authManager->currentUserId() : std::nullopt;
    services.taskReconciler->createStandaloneTask(QStringLiteral("New task"), std::nullopt, QStringLiteral("To Do"),
                                                  owner);
}

PlannerSheetPresenter::PlannerSheetPresenter(PlannerState *state, const PlannerServices &services, QWidget *host)
    : QObject(host), m_state(state), m_services(services), m_host(host)
{
    if (m_state)
        connect(m_state, &PlannerState::selectedTaskChanged, this, &PlannerSheetPresenter::present);
}

PlannerSheetPresenter::~PlannerSheetPresenter()
{
    // The sheet saves waiting text as it closes, while the stores are still there.
    delete m_sheet.data();
}

void PlannerSheetPresenter::present()
{
    model::TolvuTask *task = m_state ? m_state->selectedTask() : nullptr;
    if (m_sheet && m_sheet->task() == task)
        return;
    if (tasks::TaskDetailSheet *previous = m_sheet.data()) {
        // Emptied before close(), because closing emits finished: its handler would otherwise take
        // the old sheet for the current one and clear the selection that has just been made.
        m_sheet = nullptr;
        previous->close();
    }
    if (!task)
        return;
    auto *sheet = new tasks::TaskDetailSheet(task, m_services.taskStore, m_services.documentStore,
                                             m_services.taskReconciler, m_services.themeManager,
                                             m_services.windowOpener, m_host);
    m_sheet = sheet;
    connect(sheet, &QDialog::finished, this, [this, sheet] {
        // Deletion waits for the event loop, since the sheet is still emitting its own signal
        // here.
        sheet->deleteLater();
        if (m_sheet != sheet)
            return;
        // Cleared before the selection, so that the present() which setSelectedTask triggers finds
        // neither sheet nor task and stops.
        m_sheet = nullptr;
        if (m_state)
            m_state->setSelectedTask(nullptr);
    });
    sheet->open();
}

} // namespace tolvu::planner
