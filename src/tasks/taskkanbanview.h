// The kanban board: one column per status, side by side in a horizontally scrolling area, each
// column a list of task cards (model/view: only the cards in view are drawn).
#pragma once

#include "kanbancolumn.h"
#include "kanbandrop.h"
#include "taskrules.h"

#include <core/scheduler.h>
#include <theme/ui/animatedvalue.h>
#include <model/storechange.h>
#include <model/tolvutask.h>

#include <QCollator>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QUuid>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

class QHBoxLayout;
class QScrollArea;
class QWheelEvent;

namespace tolvu::model {
class DocumentStore;
class StatusDefinition;
class TaskStore;
} // namespace tolvu::model

namespace tolvu::lifecycle {
class TaskReconciler;
}

namespace tolvu::theme {
class ThemeManager;
}

namespace tolvu::tasks {

class KanbanColumn;

// Sideways scrolling: pixels per wheel line, and the edge band where a dragged card moves the board
// by a step at every interval.
inline constexpr int kKanbanWheelLinePixels = 20;
inline constexpr int kKanbanEdgeScrollZone = 40;
inline constexpr int kKanbanEdgeScrollStep = 24;
inline constexpr int kKanbanEdgeScrollIntervalMs = 30;

class TaskKanbanView final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TaskKanbanView)

public:
    // Any service may be null: without a reconciler the checkbox does nothing, without a task store
    // the board shows the default statuses and follows no field changes.
    TaskKanbanView(model::TaskStore *taskStore, lifecycle::TaskReconciler *reconciler, theme::ThemeManager *theme,
                   model::DocumentStore *documents, QWidget *parent = nullptr);
    ~TaskKanbanView() override;

    // The tasks to show, in the host's order (filtered and sorted by the host).
    void setTasks(const QList<model::TolvuTask *> &tasks);
    // The same, with the cards already put into columns (boardColumnTasks) for these statuses; made
    // again when the board's columns have other statuses.
    void setTasks(const QList<model::TolvuTask *> &tasks, const QList<QList<model::TolvuTask *>> &columns,
                  const QList<model::StatusDefinition *> &statuses);
    // The statuses of the columns, in order.
    const QList<model::StatusDefinition *> &columnStatuses() const { return m_columnStatuses; }
    // A board set aside by its host keeps its cards but follows no change of the stores: the host hands
    // it its tasks again before showing it, and only the columns that differ then change.
    void setFollowsStores(bool follows) { m_followsStores = follows; }
    const QList<model::TolvuTask *> &tasks() const { return m_tasks; }

    model::TolvuTask *selectedTask() const;
    void setSelectedTask(model::TolvuTask *task);
    const QSet<QUuid> &selectedDocumentIDs() const { return m_selectedDocumentIDs; }
    void setSelectedDocumentIDs(const QSet<QUuid> &ids) { m_selectedDocumentIDs = ids; }
    TaskSortOption sortOption() const { return m_sortOption; }
    void setSortOption(TaskSortOption option);

    // The statuses of the columns: the store's, else the defaults.
    QList<model::StatusDefinition *> boardStatuses() const;
    const QList<KanbanColumn *> &columns() const { return m_columns; }
    double columnWidth() const { return m_columnWidth; }
    QScrollArea *scrollArea() const { return m_scroll; }

    // A drag in progress: the dragged task and the place where the placeholder is shown.
    const std::optional<QUuid> &draggingTaskID() const { return m_draggingTaskID; }
    void setDraggingTaskID(const std::optional<QUuid> &id);
    const std::optional<KanbanDropTarget> &activeDropTarget() const { return m_activeDropTarget; }
    void setActiveDropTarget(const std::optional<KanbanDropTarget> &target);
    // Clears the drag when it is still the task's own.
    void clearDragIfCurrent(const QUuid &taskId);
    // Whether a column shows the task's card.
    bool holdsCard(const model::TolvuTask *task) const;
    // The dragged task, when it is on the board.
    model::TolvuTask *draggingTask() const;
    // Tasks that came into the host's list or left it (a filter they pass now, or no longer): their
    // cards come or go alone. False when they are too many; the host then hands the board its list.
    bool followShownTasks(const QList<model::TolvuTask *> &arriving, const QList<model::TolvuTask *> &leaving);
    // The order of the host's list under the sort option (ties in the store's order), and of a
    // column's cards: by sortOrder, ties in the host's order.
    bool hostPrecedes(const model::TolvuTask *a, const model::TolvuTask *b) const;
    bool cardPrecedes(const model::TolvuTask *a, const model::TolvuTask *b) const;
    // Whether a column's cards are moving now.
    bool isAnimating() const;

signals:
    // A click on a card chose a task.
    void selectedTaskChanged(model::TolvuTask *task);
    void sortOptionChanged(tolvu::tasks::TaskSortOption option);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    friend class KanbanColumn;

    // The sideways distance a wheel event moves the board: a sideways wheel anywhere, Shift and the
    // wheel anywhere, the plain wheel only where it reached the board itself; 0 for none.
    static int sidewaysWheelDelta(const QWheelEvent *wheel, bool overBoard);
    static int wheelPixels(int angle);
    void scrollSideways(int delta);
    // A drag at a point of the board's viewport: near an edge the board scrolls that way.
    void followDragAt(const QPoint &point);
    void stopEdgeScroll();

    // The drop's motion: kept before the drop writes the task, started as the columns follow it.
    void prepareDropMotion(KanbanColumn *column, model::TolvuTask *task);
    void startDropMotion();
    // Runs a change of the drag state with the motion of the columns it concerns; `beforeStart` sees
    // the columns laid out anew.
    void animateColumns(const QList<KanbanColumn *> &columns, const theme::ui::AnimationCurve &curve,
                        const std::function<void()> &change,
                        const std::function<void(KanbanColumn *)> &beforeStart = {});

    void rebuildColumnsIfNeeded();
    void distributeTasks();
    // The same, with the columns' cards moving to their new places.
    void distributeWithMotion();
    void setColumnCards(const QList<QList<model::TolvuTask *>> &cards);
    void layoutColumns();
    void applyColors();
    void taskStoreChanged(const model::StoreChange &change);
    void documentStoreChanged(const model::StoreChange &change);
    void taskWritten(model::TolvuTask *task, int column);
    void statusWritten(model::StatusDefinition *status, int column);
    void applyPendingChanges();
    // Moves a task whose status or order was written from the columns that hold it to those whose
    // label it names now, at its place there (found by a binary search); `reordered`: its place in
    // the host's list moves too. False when the board has no columns to place it in.
    bool moveCard(model::TolvuTask *task, bool reordered);
    // Where the task goes in a column's cards, the card at `skip` (its own) aside.
    int cardPlace(const QList<model::TolvuTask *> &cards, const model::TolvuTask *task, int skip = -1) const;
    // The task out of the host's list and, when `shown`, into it at its place.
    void placeInTasks(model::TolvuTask *task, bool shown);
    void toggle(model::TolvuTask *task);
    void cardTapped(model::TolvuTask *task);

    QPointer<model::TaskStore> m_taskStore;
    QPointer<lifecycle::TaskReconciler> m_reconciler;
    QPointer<theme::ThemeManager> m_theme;
    QPointer<model::DocumentStore> m_documents;

    QList<model::TolvuTask *> m_tasks;
    // The next distribution, made by the caller of setTasks.
    std::optional<QList<QList<model::TolvuTask *>>> m_givenColumns;
    tolvu::model::ModelPointer<model::TolvuTask> m_selectedTask;
    QSet<QUuid> m_selectedDocumentIDs;
    TaskSortOption m_sortOption = TaskSortOption::newest;

    QScrollArea *m_scroll;
    QWidget *m_strip;
    QHBoxLayout *m_stripLayout;
    QList<KanbanColumn *> m_columns;
    QList<model::StatusDefinition *> m_columnStatuses;
    double m_columnWidth = kKanbanMinColumnWidth;
    std::optional<QUuid> m_draggingTaskID;
    std::optional<KanbanDropTarget> m_activeDropTarget;
    // Between a drop's capture and its start.
    bool m_dropping = false;
    core::Timer m_edgeTimer;
    int m_edgeDirection = 0;

    bool m_followsStores = true;
    // Changes of one store turn, applied together.
    bool m_membershipDirty = false;
    bool m_repaintAll = false;
    QSet<const model::TolvuTask *> m_changedTasks;
    // Tasks whose status or order moved them: their cards change column or place, the others stay;
    // those of them whose place in the host's order moved.
    QSet<model::TolvuTask *> m_statusTasks;
    QSet<model::TolvuTask *> m_reorderedTasks;
    // Whether the written tasks of the change are on the board.
    QHash<const model::TolvuTask *, bool> m_shownTasks;
    // Titles under the alphabetical order, compared as the host's sort does.
    mutable std::unique_ptr<QCollator> m_collator;
    QSet<const model::TolvuTask *> m_remeasureTasks;
};

} // namespace tolvu::tasks
