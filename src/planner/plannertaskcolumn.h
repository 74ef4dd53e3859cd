// A planner host's task column: the title "Planner" with the "New Task" button, the search field
// bound to the state's search text, and the task list.
#pragma once

#include <planner/plannerservices.h>

#include <QWidget>

class QLineEdit;
class QToolButton;

namespace tolvu::planner {

class PlannerState;
class TaskListPanel;

class PlannerTaskColumn final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PlannerTaskColumn)

public:
    PlannerTaskColumn(PlannerState *state, const PlannerServices &services, QWidget *parent = nullptr);
    ~PlannerTaskColumn() override;

    TaskListPanel *panel() const { return m_panel; }
    QLineEdit *searchField() const { return m_search; }
    QToolButton *newTaskButton() const { return m_newTask; }

signals:
    // The "New Task" button was pressed; the host creates the task.
    void newTaskRequested();

protected:
    void changeEvent(QEvent *event) override;

private:
    void applyAccent();

    PlannerState *m_state = nullptr;
    PlannerServices m_services;
    QLineEdit *m_search = nullptr;
    QToolButton *m_newTask = nullptr;
    TaskListPanel *m_panel = nullptr;
};

} // namespace tolvu::planner
