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
    // As above, with the scheduled state asked of `isScheduled` when a row is read. With
    // `extending`, rows that lengthen the current ones are added below them in one step.
    void setSections(const QList<model::TolvuTask *> &incomplete, const QList<model::TolvuTask *> &completed,
                     std::function<bool(const QUuid &)> isScheduled, bool extending = false);

    RowKind kindAt(int row) const;
    model::TolvuTask *taskAt(int row) const;
    int rowOf(const model::TolvuTask *task) const;
    // -1 when there is no header.
    int headerRow() const;
    int completedCount() const { return m_completedCount; }
    // Whether the last setSections changed rows one by one (a view keeps its place then).
    bool lastChangeWasStepwise() const { return m_stepwise; }

private:
    void applyRows(const QList<model::TolvuTask *> &rows, bool extending = false);

    // Null stands for the header.
    QList<model::TolvuTask *> m_rows;
    std::function<bool(const QUuid &)> m_isScheduled;
    int m_completedCount = 0;
    bool m_stepwise = false;
};

} // namespace tolvu::planner
