// The planner's task column: the filter bar, and the host's tasks as cards (open ones first, then a
// "Completed" section with its date menu and count), or an empty state. The cards can be ticked,
// tapped, dragged onto the week grid and given a context menu. The list edits the host's copies.
#pragma once

#include <planner/plannerservices.h>
#include <planner/tasklistrules.h>

#include <core/onceperturn.h>

#include <QList>
#include <QPointer>
#include <QRect>
#include <model/storechange.h>

#include <QSet>
#include <QUuid>
#include <QWidget>

class QAbstractButton;
class QAbstractItemView;
class QMenu;
class QMimeData;
class QStackedWidget;
class QTimer;

namespace tolvu::model {
class ModelObject;
class TaskSchedule;
class TolvuTask;
} // namespace tolvu::model
namespace tolvu::theme::ui {
class Motion;
}
namespace tolvu::tasks {
class ListMotion;
class TaskCardDelegate;
} // namespace tolvu::tasks

namespace tolvu::planner {

class PlannerState;
class TaskListPanelModel;
class TaskListRowDelegate;

class TaskListPanel final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TaskListPanel)

public:
    // The slot height of the drag preview, whatever the grid uses.
    static constexpr double dragPreviewSlotHeight = 16.0;

    // The host owns `state`: its tasks, schedules, statuses, search text and dragged task.
    TaskListPanel(PlannerState *state, const PlannerServices &services, QWidget *parent = nullptr);
    ~TaskListPanel() override;

    PlannerState *state() const { return m_state; }

    TaskListFilter filter() const { return m_filter; }
    void setFilter(TaskListFilter filter);
    PlannerCompletedDateFilter completedDateFilter() const { return m_completedDateFilter; }
    void setCompletedDateFilter(PlannerCompletedDateFilter filter);

    // Derived afresh from the host's lists, the filters and the clock.
    QSet<QUuid> scheduledTaskIds() const;
    QList<model::TolvuTask *> filteredTasks() const;
    QList<model::TolvuTask *> incompleteTasks() const;
    QList<model::TolvuTask *> completedTasks() const;

    // The card actions.
    void toggleTask(model::TolvuTask *task);
    void removeAllFromCalendar(model::TolvuTask *task);
    void setDuration(model::TolvuTask *task, int minutes);
    void deleteTask(model::TolvuTask *task);

    // The card's context menu as built now; the caller owns it.
    QMenu *makeContextMenu(model::TolvuTask *task, QWidget *parent = nullptr);
    // The completed section's date menu; the caller owns it.
    QMenu *makeCompletedDateMenu(QWidget *parent = nullptr);
    // A drag's payload; the host's dragged task becomes the task, as its preview comes on screen.
    QMimeData *makeDragData(model::TolvuTask *task);
    // The drag's image: the preview at 16-point slots.
    QPixmap dragImage(model::TolvuTask *task) const;

    // What is on screen.
    QWidget *filterBar() const { return m_filterBar; }
    QAbstractButton *filterSegment(TaskListFilter filter) const;
    // How much of a segment's capsule is filled now (1 selected, 0 not, between while it moves).
    double segmentFill(TaskListFilter filter) const;
    QAbstractItemView *listView() const { return m_list; }
    TaskListPanelModel *listModel() const { return m_model; }
    tasks::TaskCardDelegate *cardDelegate() const { return m_cards; }
    // The rows moving, arriving and leaving after a toggle, a filter change or a removal.
    tasks::ListMotion *motion() const { return m_motion; }
    QWidget *emptyState() const { return m_emptyState; }
    bool showsEmptyState() const;
    // The card of a listed task, and the date menu's label, in the list's viewport.
    QRect cardRect(const model::TolvuTask *task) const;
    QRect completedMenuRect() const;
    // Rebuilds now what is waiting for the next turn, the slices not read yet included.
    void applyPendingChanges();
    // How many times a task was read for the sections: a change reads what it touched.
    qint64 taskReads() const { return m_keeper.reads(); }

signals:
    // A card's text was tapped.
    void taskTapped(tolvu::model::TolvuTask *task);
    void filterChanged();
    void completedDateFilterChanged();

protected:
    void changeEvent(QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    friend class TaskListRowDelegate;
    class CardList;

    void buildFilterBar();
    void buildEmptyState();
    void applyColors();
    void rebuild();
    void scheduleRebuild()
    {
        m_rebuildAsked = true;
        m_rebuild.schedule();
    }
    void storeChanged(const model::StoreChange &change);
    // Reads every task again from the top: the first slice now, the rest on later turns.
    void restartKeeper();
    void readNextSlice();
    // The model and the stack follow the keeper's steps; the completed section once every task was read.
    void publish();
    void startDrag(model::TolvuTask *task);
    void showContextMenu(model::TolvuTask *task, const QPoint &globalPos);
    void showCompletedDateMenu(const QPoint &globalPos);
    // Takes the task's schedules out of the host's copy, then out of the store, the registry and
    // the calendar account, schedule by schedule.
    void removeSchedulesOf(model::TolvuTask *task, bool alsoTask);

    PlannerState *m_state = nullptr;
    PlannerServices m_services;
    TaskListFilter m_filter = TaskListFilter::unscheduled;
    PlannerCompletedDateFilter m_completedDateFilter = PlannerCompletedDateFilter::today;

    QWidget *m_filterBar = nullptr;
    QList<QAbstractButton *> m_segments; // by filter, in bar order
    QWidget *m_divider = nullptr;
    QStackedWidget *m_stack = nullptr;
    QAbstractItemView *m_list = nullptr;
    TaskListPanelModel *m_model = nullptr;
    tasks::TaskCardDelegate *m_cards = nullptr;
    TaskListRowDelegate *m_rows = nullptr;
    tasks::ListMotion *m_motion = nullptr;
    theme::ui::Motion *m_segmentMotion = nullptr;
    QWidget *m_emptyState = nullptr;
    QList<QWidget *> m_emptyTexts;
    bool m_rebuildAsked = false;
    core::OncePerTurn m_rebuild{this, [this] {
        if (m_rebuildAsked)
            rebuild();
    }};
    bool m_applyingColors = false;
    // A rebuild waits while the panel is hidden.
    bool m_stale = true;
    // A title or body was written: heights change.
    bool m_remeasure = false;
    // The sections, kept by change; read again from the top when a filter, the search or the date changes.
    TaskListKeeper m_keeper;
    bool m_keeperStale = true;
    // The search text changed since the last rebuild.
    bool m_searchChanged = false;
    QList<model::TolvuTask *> m_writtenTasks;
    QList<model::TaskSchedule *> m_writtenSchedules;
    QTimer *m_slices = nullptr;
    // The search's index of the host's tasks, made at the first search after they change.
    TaskSearchIndex m_searchIndex;
    bool m_searchIndexStale = true;
};

} // namespace tolvu::planner
