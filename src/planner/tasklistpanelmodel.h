// The rows of the planner's task list: the open tasks, then, when there are checked ones, the
// "Completed" header and the checked tasks.
#pragma once

#include <QAbstractListModel>
#include <QList>
#include <QSet>
#include <QUuid>
#include <functional>

namespace tolvu::model {
class TolvuTask;
}

namespace tolvu::planner {

// Rows hold the tasks without a reference: the panel lists only the tasks its host's list holds.
class TaskListPanelModel final : public QAbstractListModel
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TaskListPanelModel)

public:
    enum class RowKind { Task, CompletedHeader };
    enum Role {
        RowKindRole = Qt::UserRole + 1, // int of RowKind
        IsScheduledRole,                // bool, task rows
        CompletedCountRole,             // int, the header row
    };
    Q_ENUM(Role)

    explicit TaskListPanelModel(QObject *parent = nullptr);
    ~TaskListPanelModel() override;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    // Moves, removes and inserts rows to reach the new lists; a change too large resets instead.
    void setSections(const QList<model::TolvuTask *> &incomplete, const QList<model::TolvuTask *> &completed,
                     const QSet<QUuid> &scheduledIds);
    // As above, with the scheduled state asked of `isScheduled` when a row is read. Without
    // `showCompleted` the completed section waits (showCompleted() brings it later).
    void setSections(const QList<model::TolvuTask *> &incomplete, const QList<model::TolvuTask *> &completed,
                     std::function<bool(const QUuid &)> isScheduled, bool showCompleted = true);
    // One step of a section: tasks inserted at a place in it, or `count` rows removed from it. The
    // completed section's steps are dropped while it is not shown; its header comes and goes with its
    // rows.
    void insertIntoSection(bool completed, int at, const QList<model::TolvuTask *> &tasks);
    void removeFromSection(bool completed, int at, int count);
    // Shows the completed section (its header and rows) after the open tasks.
    void showCompleted(const QList<model::TolvuTask *> &completed);
    bool showsCompleted() const { return m_showsCompleted; }
    int incompleteCount() const { return m_incompleteCount; }

    RowKind kindAt(int row) const;
    model::TolvuTask *taskAt(int row) const;
    int rowOf(const model::TolvuTask *task) const;
    // -1 when there is no header.
    int headerRow() const;
    int completedCount() const { return m_completedCount; }
    // Whether the last change was made row by row (a view keeps its place then), not a reset.
    bool lastChangeWasStepwise() const { return m_stepwise; }

private:
    void applyRows(const QList<model::TolvuTask *> &rows);

    void setCompletedCount(int count);

    // Null stands for the header.
    QList<model::TolvuTask *> m_rows;
    std::function<bool(const QUuid &)> m_isScheduled;
    int m_incompleteCount = 0;
    int m_completedCount = 0;
    bool m_showsCompleted = true;
    bool m_stepwise = false;
};

} // namespace tolvu::planner
