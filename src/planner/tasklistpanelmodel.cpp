/*
 * Turns two task lists into one flat list of rows in which a null pointer marks the header between
 * them. Whole lists enter through setSections, and applyRows compares them with the rows on hand
 * and either edits those or resets the model. Single edits go through insertIntoSection and
 * removeFromSection, whose positions count within a section and are translated to rows here. Both
 * routes must keep the rows and the two section counts in step, because the header's row is
 * computed from the counts rather than searched for.
 */
#include "tasklistpanelmodel.h"

#include <model/keyedsort.h>
#include <model/tolvutask.h>
#include <tasks/taskcard.h>

#include <algorithm>

namespace tolvu::planner {

namespace {

// Beyond this many single steps a change resets the rows instead.
constexpr int panelMaxRowSteps = 64;
// Lists longer than this are reset rather than compared: their changes come as the keeper's steps.
constexpr qsizetype panelMaxStepwiseRows = 4096;

} // namespace

TaskListPanelModel::TaskListPanelModel(QObject *parent) : QAbstractListModel(parent) {}

TaskListPanelModel::~TaskListPanelModel() = default;

int TaskListPanelModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant TaskListPanelModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    model::TolvuTask *task = m_rows.at(index.row());
    switch (role) {
    case RowKindRole: return int(task ? RowKind::Task : RowKind::CompletedHeader);
    case tasks::TaskCardDelegate::TaskRole:
        return task ? QVariant::fromValue<tolvu::model::ModelObject *>(task) : QVariant();
    // Asked at each read, so no row stores the state; without a function every task reads as not
    // scheduled.
    case IsScheduledRole: return task ? QVariant(m_isScheduled && m_isScheduled(task->id())) : QVariant();
    case CompletedCountRole: return task ? QVariant() : QVariant(m_completedCount);
    case Qt::DisplayRole: return task ? task->title() : QStringLiteral("Completed");
    default: return {};
    }
}

Qt::ItemFlags TaskListPanelModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    return kindAt(index.row()) == RowKind::Task ? Qt::ItemIsEnabled | Qt::ItemIsDragEnabled : Qt::ItemIsEnabled;
}

void TaskListPanelModel::setSections(const QList<model::TolvuTask *> &incomplete,
                                     const QList<model::TolvuTask *> &completed, const QSet<QUuid> &scheduledIds)
{
    // The set is captured by value, so the stored function does not depend on the caller's set
    // staying alive.
    setSections(incomplete, completed, [scheduledIds](const QUuid &id) { return scheduledIds.contains(id); });
}

void TaskListPanelModel::setSections(const QList<model::TolvuTask *> &incomplete,
                                     const QList<model::TolvuTask *> &completed,
                                     std::function<bool(const QUuid &)> isScheduled, bool showCompleted)
{
    QList<model::TolvuTask *> rows;
    rows.reserve(incomplete.size() + completed.size() + 1);
    rows.append(incomplete);
    if (showCompleted && !completed.isEmpty()) {
        rows.append(nullptr);
        rows.append(completed);
    }
    // The function and the counts are replaced before applyRows, because views may read rows while
    // its signals run.
    m_isScheduled = std::move(isScheduled);
    m_showsCompleted = showCompleted;
    m_incompleteCount = int(incomplete.size());
    const int count = showCompleted ? int(completed.size()) : 0;
    const bool countChanged = count != m_completedCount;
    m_completedCount = count;
    applyRows(rows);
    // A header row that stays in place gets no row signal, so its new count has to be announced
    // separately.
    if (countChanged && headerRow() >= 0)
        emit dataChanged(index(headerRow()), index(headerRow()), {CompletedCountRole});
}

void TaskListPanelModel::setCompletedCount(int count)
{
    if (count == m_completedCount)
        return;
    m_completedCount = count;
    if (headerRow() >= 0)
        emit dataChanged(index(headerRow()), index(headerRow()), {CompletedCountRole});
}

void TaskListPanelModel::insertIntoSection(bool completed, int at, const QList<model::TolvuTask *> &tasks)
{
    if (tasks.isEmpty() || (completed && !m_showsCompleted))
        return;
    m_stepwise = true;
    if (!completed) {
        at = std::clamp(at, 0, m_incompleteCount);
        beginInsertRows({}, at, at + int(tasks.size()) - 1);
        // Null places are opened in one go and then filled, so a batch costs one shift of the rows
        // after it. Views see the result only at endInsertRows.
        m_rows.insert(at, tasks.size(), nullptr);
        std::copy(tasks.cbegin(), tasks.cend(), m_rows.begin() + at);
        m_incompleteCount += int(tasks.size());
        endInsertRows();
        return;
    }
    at = std::clamp(at, 0, m_completedCount);
    // The header comes with the first checked task.
    const bool header = m_completedCount == 0;
    // The 1 skips the header, unless it is being inserted too. With 3 open and 2 checked tasks,
    // place 1 is row 3 + 1 + 1 = 5. With none checked, the first insertion starts at row 3: the
    // header lands there and its tasks from row 4.
    const int first = m_incompleteCount + 1 + at - (header ? 1 : 0);
    const int added = int(tasks.size()) + (header ? 1 : 0);
    beginInsertRows({}, first, first + added - 1);
    m_rows.insert(first, added, nullptr);
    std::copy(tasks.cbegin(), tasks.cend(), m_rows.begin() + first + (header ? 1 : 0));
    const int count = m_completedCount + int(tasks.size());
    // A new header needs its count before endInsertRows, so that headerRow() already finds it when
    // views react. The later setCompletedCount then sees no difference and emits nothing.
    if (header)
        m_completedCount = count;
    endInsertRows();
    setCompletedCount(count);
}

void TaskListPanelModel::removeFromSection(bool completed, int at, int count)
{
    if (count <= 0 || (completed && !m_showsCompleted))
        return;
    m_stepwise = true;
    if (!completed) {
        at = std::clamp(at, 0, m_incompleteCount);
        count = std::min(count, m_incompleteCount - at);
        if (count <= 0)
            return;
        beginRemoveRows({}, at, at + count - 1);
        m_rows.remove(at, count);
        m_incompleteCount -= count;
        endRemoveRows();
        return;
    }
    at = std::clamp(at, 0, m_completedCount);
    count = std::min(count, m_completedCount - at);
    if (count <= 0)
        return;
    // The header goes with the last checked task.
    const bool header = count == m_completedCount;
    const int first = m_incompleteCount + 1 + at - (header ? 1 : 0);
    const int removed = count + (header ? 1 : 0);
    beginRemoveRows({}, first, first + removed - 1);
    m_rows.remove(first, removed);
    if (header)
        m_completedCount = 0;
    endRemoveRows();
    setCompletedCount(m_completedCount - (header ? 0 : count));
}

void TaskListPanelModel::showCompleted(const QList<model::TolvuTask *> &completed)
{
    if (m_showsCompleted)
        return;
    m_showsCompleted = true;
    // The section starts from zero so that insertIntoSection brings the header along; the flag
    // above must be set first or it would drop the tasks.
    m_completedCount = 0;
    insertIntoSection(true, 0, completed);
}

void TaskListPanelModel::applyRows(const QList<model::TolvuTask *> &rows)
{
    // Stays false for equal lists and for resets; only a completed row-by-row change sets it at
    // the end.
    m_stepwise = false;
    if (rows == m_rows)
        return;
    // Few steps (a ticked task moving between sections, one removed or added) keep the view's place;
    // anything larger is a reset.
    if (m_rows.isEmpty() || rows.isEmpty() || qAbs(rows.size() - m_rows.size()) > panelMaxRowSteps
        || m_rows.size() > panelMaxStepwiseRows || rows.size() > panelMaxStepwiseRows) {
        beginResetModel();
        m_rows = rows;
        endResetModel();
        return;
    }
    // The rows that leave and those that come, from the two lists sorted by address: a million rows
    // cost two sorts of numbers, not a hash set of each.
    const auto sortedAddresses = [](const QList<model::TolvuTask *> &list) {
        std::vector<std::pair<quintptr, int>> addresses;
        addresses.reserve(size_t(list.size()));
        for (model::TolvuTask *task : list)
            addresses.emplace_back(quintptr(task), 0);
        model::stableSortPairsByIntegralKey(addresses);
        return addresses;
    };
    const std::vector<std::pair<quintptr, int>> before = sortedAddresses(m_rows);
    const std::vector<std::pair<quintptr, int>> after = sortedAddresses(rows);
    QSet<model::TolvuTask *> leaving;
    QSet<model::TolvuTask *> coming;
    // Walks both sorted lists together: an address found only in the old one leaves, one found
    // only in the new one comes. From 10, 20, 30 to 20, 30, 40, 10 leaves and 40 comes. The header
    // takes part as the null address. Each walk stops once its limit is passed, as a reset is then
    // certain.
    for (size_t a = 0, b = 0; a < before.size() || b < after.size();) {
        if (b == after.size() || (a < before.size() && before[a].first < after[b].first)) {
            leaving.insert(reinterpret_cast<model::TolvuTask *>(before[a++].first));
            if (leaving.size() > panelMaxRowSteps)
                break;
        } else if (a == before.size() || after[b].first < before[a].first) {
            coming.insert(reinterpret_cast<model::TolvuTask *>(after[b++].first));
            if (coming.size() > 2 * panelMaxRowSteps)
                break;
        } else {
            ++a;
            ++b;
        }
    }
    int steps = int(leaving.size());
    if (steps > panelMaxRowSteps || coming.size() > 2 * panelMaxRowSteps) {
        beginResetModel();
        m_rows = rows;
        endResetModel();
        return;
    }
    // Removals, bottom up.
    for (int r = int(m_rows.size()) - 1; r >= 0 && !leaving.isEmpty(); --r) {
        if (!leaving.contains(m_rows.at(r)))
            continue;
        int first = r;
        while (first > 0 && leaving.contains(m_rows.at(first - 1)))
            --first;
        for (int k = first; k <= r; ++k)
            leaving.remove(m_rows.at(k));
        beginRemoveRows({}, first, r);
        m_rows.remove(first, r - first + 1);
        endRemoveRows();
        r = first;
    }
    // Moves and insertions, top down. A row that left its place (a task ticked into the completed
    // section) moves down by itself rather than every row after it moving up. A row is present when it
    // was there before or has come since.
    int i = 0;
    // Rows before i already match the target. A step leaves i where it is, so the next pass checks
    // its result before moving on.
    while (i < rows.size()) {
        model::TolvuTask *want = rows.at(i);
        if (i < m_rows.size() && m_rows.at(i) == want) {
            ++i;
            continue;
        }
        if (++steps > 2 * panelMaxRowSteps) {
            beginResetModel();
            m_rows = rows;
            endResetModel();
            return;
        }
        if (coming.contains(want)) {
            beginInsertRows({}, i, i);
            m_rows.insert(i, want);
            coming.remove(want);
            endInsertRows();
            continue;
        }
        // A wanted row that is not coming is already present at or after i, so row i exists. This
        // relies on a task standing only once in each list.
        model::TolvuTask *current = m_rows.at(i);
        const int target = int(rows.indexOf(current, i));
        if (target > i && i + 1 < m_rows.size() && m_rows.at(i + 1) == want) {
            // The target can lie past the present end while insertions are still due, hence the
            // limit. Going from A, B, header, C to B, header, A, C, row 0 moves to 2 in one step.
            const int to = std::min(target, int(m_rows.size()) - 1);
            // Qt counts the destination before the row is taken out, so a move down names the row
            // after its final place, while QList::move takes the final index.
            beginMoveRows({}, i, i, {}, to + 1);
            m_rows.move(i, to);
            endMoveRows();
            continue;
        }
        // Otherwise the wanted row is fetched up from further down.
        const int from = int(m_rows.indexOf(want, i));
        beginMoveRows({}, from, from, {}, i);
        m_rows.move(from, i);
        endMoveRows();
    }
    m_stepwise = true;
}

TaskListPanelModel::RowKind TaskListPanelModel::kindAt(int row) const
{
    // Rows out of range count as Task, so this does not prove that a task is there.
    return row >= 0 && row < m_rows.size() && !m_rows.at(row) ? RowKind::CompletedHeader : RowKind::Task;
}

model::TolvuTask *TaskListPanelModel::taskAt(int row) const
{
    // Null means either the header or a row out of range; kindAt tells them apart.
    return row >= 0 && row < m_rows.size() ? m_rows.at(row) : nullptr;
}

int TaskListPanelModel::rowOf(const model::TolvuTask *task) const
{
    // A null task must be turned away here, as the search would otherwise find the header. The
    // search is a linear scan.
    return task ? int(m_rows.indexOf(const_cast<model::TolvuTask *>(task))) : -1;
}

int TaskListPanelModel::headerRow() const
{
    return m_showsCompleted && m_completedCount > 0 ? m_incompleteCount : -1;
}

} // namespace tolvu::planner
