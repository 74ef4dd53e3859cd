// Where a card dropped on the kanban board lands: the drop places of a column and the lists that a
// drop renumbers. Pure functions of their arguments.
#pragma once

#include <QList>
#include <QString>

namespace tolvu::model {
class TolvuTask;
}

namespace tolvu::tasks {

// A place in a column: before the card at `index` of the column's cards; the number of cards means
// after the last one.
struct KanbanDropTarget
{
    QString statusLabel;
    int index = 0;

    friend bool operator==(const KanbanDropTarget &, const KanbanDropTarget &) = default;
};

// The tasks of `allTasks` whose status is exactly `label`, without `moved`, by sortOrder (stable).
QList<model::TolvuTask *> kanbanColumnOthers(const QString &label, const QList<model::TolvuTask *> &allTasks,
                                             const model::TolvuTask *moved);

// The position in kanbanColumnOthers(label, ...) at which `moved` is inserted when dropped before card
// `index` of `shownCards` (the column's cards as laid out): the cards before `index` that carry the
// label, the moved one aside.
int kanbanInsertPosition(const QList<model::TolvuTask *> &shownCards, int index, const QString &label,
                         const model::TolvuTask *moved);

} // namespace tolvu::tasks
