/*
 * Splits a drop into two steps: one function builds the column's list without the moved card, the
 * other turns a place among the laid-out cards into an index in that list. Both apply the same
 * membership test, so the index fits the list.
 */
#include "kanbandrop.h"

#include <model/tolvutask.h>

#include <algorithm>

namespace tolvu::tasks {

using model::TolvuTask;

QList<TolvuTask *> kanbanColumnOthers(const QString &label, const QList<TolvuTask *> &allTasks, const TolvuTask *moved)
{
    QList<TolvuTask *> result;
    for (TolvuTask *task : allTasks) {
        if (task != moved && task->status() == label && (!moved || task->id() != moved->id()))
            result.append(task);
    }
    std::stable_sort(result.begin(), result.end(),
                     [](const TolvuTask *a, const TolvuTask *b) { return a->sortOrder() < b->sortOrder(); });
    return result;
}

int kanbanInsertPosition(const QList<TolvuTask *> &shownCards, int index, const QString &label, const TolvuTask *moved)
{
    // With three cards, an index of 9 counts as 3 and a negative one as 0.
    const int end = std::clamp(index, 0, int(shownCards.size()));
    int position = 0;
    for (int i = 0; i < end; ++i) {
        const TolvuTask *task = shownCards.at(i);
        // For cards A, moved, B and index 2 only A counts, so the position is 1.
        if (task != moved && task->status() == label && (!moved || task->id() != moved->id()))
            ++position;
    }
    return position;
}

} // namespace tolvu::tasks
