// One kanban column: the header (status colour, label, card count) over the list of its cards, and
// the model of those cards.
#pragma once

#include "kanbandrop.h"

#include <model/tolvutask.h>

#include <QAbstractListModel>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QUuid>
#include <QWidget>
#include <functional>
#include <optional>

class QMimeData;
class QAbstractItemView;

namespace tolvu::model {
class DocumentStore;
class StatusDefinition;
} // namespace tolvu::model

namespace tolvu::theme {
class ThemeManager;
}

namespace tolvu::tasks {

class ListMotion;
class TaskCardDelegate;
class TaskKanbanView;
class KanbanSlotDelegate;

// The cards of one column, one row per task; the task is under TaskCardDelegate::TaskRole.
class KanbanColumnModel final : public QAbstractListModel
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(KanbanColumnModel)

public:
    explicit KanbanColumnModel(QObject *parent = nullptr);

    // Replaces the rows; nothing happens when the list is the same.
    void setTasks(const QList<model::TolvuTask *> &tasks);
    const QList<model::TolvuTask *> &tasks() const { return m_tasks; }
    // The order the rows are in, when they are: a row is then found by a binary search, and a card
    // that comes, goes or moves leaves no index of rows to make again.
    using Order = std::function<bool(const model::TolvuTask *, const model::TolvuTask *)>;
    void setOrder(Order order) { m_order = std::move(order); }
    // The row of a task; -1 when it is not in the column.
    int rowOf(const model::TolvuTask *task) const;
    // Repaints the task's row.
    void taskChanged(const model::TolvuTask *task);
    // One card in, out or to another row, the other rows kept (the index of rows follows).
    void insertTask(model::TolvuTask *task, int row);
    bool removeTask(const model::TolvuTask *task);
    // `row` is counted among the other rows, the task aside.
    bool moveTask(const model::TolvuTask *task, int row);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

private:
    // The index of rows let go after a change of the rows at `row` and after.
    void rowsChangedFrom(int row);

    QList<model::TolvuTask *> m_tasks;
    Order m_order;
    // The row of each task, made at the 16th look-up after the tasks changed: the first ones walk the
    // list, which costs less than a table of a quarter of a million cards made at every change.
    mutable QHash<const model::TolvuTask *, int> m_rows;
    mutable int m_lookups = 0;
};

// One status column: the header (status colour, label, card count) over the list of its cards.
class KanbanColumn final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(KanbanColumn)

public:
    KanbanColumn(TaskKanbanView *board, model::StatusDefinition *status, bool includeUnmatched,
                 theme::ThemeManager *theme, model::DocumentStore *documents, QWidget *parent = nullptr);

    model::StatusDefinition *status() const;
    bool includeUnmatched() const { return m_includeUnmatched; }
    // The board's tasks and statuses; the column keeps its own cards of them.
    void setAllTasks(const QList<model::TolvuTask *> &allTasks, const QList<model::StatusDefinition *> &statuses);
    // The same with the column's cards already picked out of the board's tasks.
    void setColumnTasks(const QList<model::TolvuTask *> &cards, const QList<model::StatusDefinition *> &statuses);
    const QList<model::TolvuTask *> &columnTasks() const { return m_model->tasks(); }
    // One card in at `row`, or out; the other cards stay as they are.
    void insertCard(model::TolvuTask *task, int row);
    void removeCard(const model::TolvuTask *task);
    // The card to `row` of the other cards.
    void moveCard(const model::TolvuTask *task, int row);
    int count() const { return int(m_model->tasks().size()); }
    void setColumnWidth(double width);
    // Repaints a task's card; re-measures the column when the card's height may have changed.
    void taskChanged(const model::TolvuTask *task, bool remeasure);

    KanbanColumnModel *model() const { return m_model; }
    QAbstractItemView *listView() const { return m_list; }
    TaskCardDelegate *delegate() const { return m_delegate; }
    // The cards moving, arriving and leaving after a change of the column or of the drag; the drop
    // placeholder is the item with this key.
    ListMotion *motion() const { return m_motion; }
    // Where the task's card lies in the list's viewport as laid out, without its motion; none while
    // the card is hidden or the task is not in the column.
    std::optional<QRect> cardRect(const model::TolvuTask *task) const;
    static constexpr quintptr placeholderMotionKey = 1;
    // How many times the size of one of the column's rows has been asked.
    qint64 sizedRowCount() const;
    // The header's texts as drawn.
    QString headerLabel() const;
    QString countText() const;
    theme::ThemeManager *theme() const;

    // Dragging. Drag start marks the task as dragged and makes the payload; drag end (after the drag
    // ran, dropped or not) clears the mark 0.15 s later unless a drop cleared it.
    QMimeData *makeDragProvider(model::TolvuTask *task);
    void finishDrag(const QUuid &taskId);
    // Runs a drag of the task's card; returns when the drag is over.
    void startDrag(model::TolvuTask *task);
    // The drop place under a point of the column; none over the header.
    std::optional<KanbanDropTarget> dropTargetAt(const QPoint &pos) const;
    // The drop delegate's steps for one place of this column.
    bool validateDrop() const;
    void dropEntered(const KanbanDropTarget &target);
    void dropExited(const KanbanDropTarget &target);
    bool performDrop(const KanbanDropTarget &target);
    // Moves the dragged task before card `index` of this column; false when nothing is dragged or
    // the task is gone.
    bool handleDrop(int index);
    // The placeholder's geometry changed for the given rows (or the dragged card's visibility); with
    // `relayout` false the rows are known to keep their sizes.
    void dragStateChanged(bool relayout = true);

signals:
    void toggleRequested(model::TolvuTask *task);
    void cardTapped(model::TolvuTask *task);

protected:
    void paintEvent(QPaintEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    class Header;

    // The rows whose size the drag state sets: the placeholder's place and its neighbours, the last
    // row, the dragged card's.
    QList<int> dragRows() const;
    void moveDroppedTask(bool sameColumn, model::TolvuTask *task, int index, const QString &oldStatus);
    // Follows the pointer from one drop place to the next.
    void hoverAt(const QPoint &pos);

    QPointer<TaskKanbanView> m_board;
    tolvu::model::ModelPointer<model::StatusDefinition> m_status;
    bool m_includeUnmatched;
    QPointer<theme::ThemeManager> m_theme;
    QList<model::StatusDefinition *> m_statuses;
    Header *m_header;
    QAbstractItemView *m_list;
    KanbanColumnModel *m_model;
    TaskCardDelegate *m_delegate;
    KanbanSlotDelegate *m_slots;
    ListMotion *m_motion = nullptr;
    // The place of this column under a drag's pointer.
    std::optional<KanbanDropTarget> m_hovered;
};

} // namespace tolvu::tasks
