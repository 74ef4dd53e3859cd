/*
 * Draws the task list and handles the mouse for it, with row heights that are first estimated and
 * then measured as rows come into view. A block structure keeps the heights with running sums, so
 * that turning a row into a pixel offset, or back, stays cheap in a long list. Model signals
 * reset, insert or remove heights there, and painting first measures the rows in view, then draws
 * leaving items, rows and the pinned header in that order. Kept heights include the spacing below
 * a row, which the rectangles for drawing and hit tests take off.
 */
#include "tasklistview.h"

#include "listmotion.h"

#include "tasklistdelegate.h"
#include "tasklistmodel.h"

#include <model/tolvutask.h>

#include <QApplication>
#include <QDrag>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <algorithm>

namespace tolvu::tasks {

// ---- RowOffsets --------------------------------------------------------------------------------

namespace {

// Rows of a block as the list is made; a block is split past twice this and merged below a quarter.
constexpr size_t kBlockRows = 512;

} // namespace

// Cuts the heights into blocks of 512 rows, the last one possibly shorter, with each row marked
// unmeasured: 1300 rows give 512, 512 and 276. An empty list leaves no blocks.
void RowOffsets::reset(std::vector<int> heights)
{
    const size_t n = heights.size();
    m_blocks.clear();
    m_blocks.reserve(n / kBlockRows + 1);
    for (size_t first = 0; first < n; first += kBlockRows) {
        const size_t end = std::min(n, first + kBlockRows);
        Block block;
        block.heights.assign(heights.begin() + qsizetype(first), heights.begin() + qsizetype(end));
        block.measured.assign(end - first, false);
        for (const int height : block.heights)
            block.sum += height;
        m_blocks.push_back(std::move(block));
    }
    m_size = int(n);
    reindex();
}

// Rebuilds the first row of each block and the tree of block sums. It has to run whenever blocks
// come, go or change their row count, since both tables are addressed by block number; a change of
// height alone goes through addToBlockSum.
void RowOffsets::reindex()
{
    const size_t count = m_blocks.size();
    m_starts.resize(count);
    int start = 0;
    for (size_t k = 0; k < count; ++k) {
        m_starts[k] = start;
        start += int(m_blocks[k].heights.size());
    }
    m_size = start;
    m_tree.assign(count + 1, 0);
    // This is a Fenwick tree counted from 1: entry i sums as many blocks as the value of its
    // lowest set bit, which i & (~i + 1) isolates. Entry 6 has lowest bit 2, so it covers the
    // fifth and sixth blocks and passes its sum on to entry 8.
    for (size_t i = 1; i <= count; ++i) {
        m_tree[i] += m_blocks[i - 1].sum;
        const size_t parent = i + (i & (~i + 1));
        if (parent <= count)
            m_tree[parent] += m_tree[i];
    }
}

// Gives the block and the place within it. A row equal to m_size falls in the last block, one past
// its final row, which insert uses to append; readers of a height must stay below m_size. Without
// blocks it returns {0, 0}, and no block may then be accessed.
std::pair<size_t, int> RowOffsets::locate(int row) const
{
    if (m_starts.empty())
        return {0, 0};
    const auto after = std::upper_bound(m_starts.begin(), m_starts.end(), row);
    const size_t block = after == m_starts.begin() ? 0 : size_t(after - m_starts.begin() - 1);
    return {block, row - m_starts[block]};
}

// Sums the blocks before the given one, clearing the lowest bit of the entry number each time: for
// block 6 it adds entry 6, which covers blocks 4 and 5, then entry 4, which covers blocks 0 to 3.
qint64 RowOffsets::blocksBefore(size_t block) const
{
    qint64 sum = 0;
    for (size_t i = block; i > 0; i -= i & (~i + 1))
        sum += m_tree[i];
    return sum;
}

void RowOffsets::addToBlockSum(size_t block, qint64 delta)
{
    m_blocks[block].sum += delta;
    for (size_t i = block + 1; i < m_tree.size(); i += i & (~i + 1))
        m_tree[i] += delta;
}

int RowOffsets::height(int row) const
{
    const auto [block, at] = locate(row);
    return m_blocks[block].heights[size_t(at)];
}

void RowOffsets::setHeight(int row, int height)
{
    const auto [block, at] = locate(row);
    int &kept = m_blocks[block].heights[size_t(at)];
    const qint64 delta = qint64(height) - kept;
    if (delta == 0)
        return;
    kept = height;
    addToBlockSum(block, delta);
}

bool RowOffsets::isMeasured(int row) const
{
    const auto [block, at] = locate(row);
    return m_blocks[block].measured[size_t(at)];
}

void RowOffsets::setMeasured(int row, bool measured)
{
    const auto [block, at] = locate(row);
    m_blocks[block].measured[size_t(at)] = measured;
}

void RowOffsets::clearMeasured()
{
    for (Block &block : m_blocks)
        block.measured.assign(block.measured.size(), false);
}

// New rows start unmeasured. The block sum is changed directly and not through addToBlockSum,
// because rebalance ends with reindex, which builds the tree anew from the sums. An empty list has
// no block to insert into and goes through reset.
void RowOffsets::insert(int row, const std::vector<int> &heights)
{
    if (heights.empty())
        return;
    if (m_blocks.empty()) {
        reset(heights);
        return;
    }
    const auto [block, at] = locate(std::clamp(row, 0, m_size));
    Block &into = m_blocks[block];
    into.heights.insert(into.heights.begin() + at, heights.begin(), heights.end());
    into.measured.insert(into.measured.begin() + at, heights.size(), false);
    for (const int height : heights)
        into.sum += height;
    rebalance(block, block);
}

void RowOffsets::remove(int row, int count)
{
    row = std::clamp(row, 0, m_size);
    count = std::min(count, m_size - row);
    if (count <= 0)
        return;
    auto [block, at] = locate(row);
    const size_t first = block;
    // The first block is cut from the row's place on and each later one from its start. With two
    // blocks of 512, removing 30 rows from row 500 takes 12 from the first and 18 from the second.
    for (; count > 0 && block < m_blocks.size(); ++block, at = 0) {
        Block &from = m_blocks[block];
        const int taken = std::min(count, int(from.heights.size()) - at);
        const auto begin = from.heights.begin() + at;
        for (auto it = begin; it != begin + taken; ++it)
            from.sum -= *it;
        from.heights.erase(begin, begin + taken);
        from.measured.erase(from.measured.begin() + at, from.measured.begin() + at + taken);
        count -= taken;
    }
    rebalance(first, block);
}

// Restores the block sizes between from and to after a change; to may lie one past the last block,
// hence the second bound in the loop. An erase or split shifts the blocks behind it, so to is
// moved along with them. An empty block must not remain, since locate finds a row by the blocks'
// first rows.
void RowOffsets::rebalance(size_t from, size_t to)
{
    const auto sumOf = [](const std::vector<int> &heights) {
        qint64 sum = 0;
        for (const int height : heights)
            sum += height;
        return sum;
    };
    size_t k = from;
    while (k <= to && k < m_blocks.size()) {
        Block &block = m_blocks[k];
        const size_t rows = block.heights.size();
        if (rows == 0) {
            m_blocks.erase(m_blocks.begin() + qsizetype(k));
            if (to > 0)
                --to;
            if (k > to)
                break;
            continue;
        }
        // A block of exactly 1024 rows stays whole; one of 1025 is cut into 512, 512 and 1. The
        // measured flags are carried over with the heights.
        if (rows > 2 * kBlockRows) {
            std::vector<Block> pieces;
            for (size_t first = 0; first < rows; first += kBlockRows) {
                const size_t end = std::min(rows, first + kBlockRows);
                Block piece;
                piece.heights.assign(block.heights.begin() + qsizetype(first), block.heights.begin() + qsizetype(end));
                piece.measured.assign(block.measured.begin() + qsizetype(first),
                                      block.measured.begin() + qsizetype(end));
                piece.sum = sumOf(piece.heights);
                pieces.push_back(std::move(piece));
            }
            const size_t added = pieces.size() - 1;
            m_blocks.erase(m_blocks.begin() + qsizetype(k));
            m_blocks.insert(m_blocks.begin() + qsizetype(k), std::make_move_iterator(pieces.begin()),
                            std::make_move_iterator(pieces.end()));
            k += added + 1;
            to += added;
            continue;
        }
        // Below 128 rows a block takes in its successor, unless the two together would pass 1024
        // rows, the size at which the split above sets in.
        if (rows < kBlockRows / 4 && k + 1 < m_blocks.size()
            && rows + m_blocks[k + 1].heights.size() <= 2 * kBlockRows) {
            Block &next = m_blocks[k + 1];
            block.heights.insert(block.heights.end(), next.heights.begin(), next.heights.end());
            block.measured.insert(block.measured.end(), next.measured.begin(), next.measured.end());
            block.sum += next.sum;
            m_blocks.erase(m_blocks.begin() + qsizetype(k + 1));
            if (to > k)
                --to;
            ++k;
            continue;
        }
        ++k;
    }
    reindex();
}

// Adds the whole blocks from the tree and then the rows before this one in its own block, so the
// cost does not grow with the rows above. A row at or past the end gives the total height, a row
// at or below 0 gives 0.
qint64 RowOffsets::offsetOf(int row) const
{
    if (row >= m_size)
        return blocksBefore(m_blocks.size());
    if (row <= 0)
        return 0;
    const auto [block, at] = locate(row);
    qint64 sum = blocksBefore(block);
    const std::vector<int> &heights = m_blocks[block].heights;
    for (int i = 0; i < at; ++i)
        sum += heights[size_t(i)];
    return sum;
}

// Returns the row that covers the offset, where a row's lower edge already belongs to the next
// row. Heights of 40, 60 and 50 put offset 39 in row 0 and offset 40 in row 1, while offset 150
// returns 3, the row count. Callers must therefore be ready for a result one past the last row.
int RowOffsets::rowAt(qint64 offset) const
{
    if (offset < 0)
        return 0;
    // The most blocks whose sum stays at or below the offset, then the rows of the next one.
    const size_t count = m_blocks.size();
    size_t pos = 0;
    size_t step = 1;
    while (step * 2 <= count)
        step *= 2;
    qint64 left = offset;
    // Descends the tree from the largest power of two that fits: with six blocks it tries entry 4,
    // then entry 6 if 4 was taken or entry 2 if not, then a single step. What remains in left is
    // the offset within the block that is reached.
    for (; step > 0 && count > 0; step /= 2) {
        if (pos + step <= count && m_tree[pos + step] <= left) {
            pos += step;
            left -= m_tree[pos];
        }
    }
    if (pos >= count)
        return m_size;
    const std::vector<int> &heights = m_blocks[pos].heights;
    size_t at = 0;
    while (at < heights.size() && heights[at] <= left) {
        left -= heights[at];
        ++at;
    }
    return m_starts[pos] + int(at);
}

// ---- TaskListView ------------------------------------------------------------------------------

TaskListView::TaskListView(QWidget *parent) : QAbstractItemView(parent)
{
    setObjectName(QStringLiteral("taskList"));
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollMode(ScrollPerPixel);
    setSelectionMode(SingleSelection);
    setDragEnabled(true);
    setDragDropMode(DragOnly);
    setMouseTracking(true);
    setFrameShape(QFrame::NoFrame);
    setEditTriggers(NoEditTriggers);
    viewport()->setAttribute(Qt::WA_Hover);
    viewport()->setAutoFillBackground(false);
    m_motion = new ListMotion(
        this, QStringLiteral("taskListRows"),
        [this](const QModelIndex &index, const QRect &rowRect, QList<ListMotion::Item> &items) {
            items.append({motionKeyOf(index), rowRect});
        },
        [this](quintptr key) {
            // Headers are not looked up: one that left fades where it was.
            if (!m_model || (key & 1))
                return QModelIndex();
            const int row = m_model->rowOf(reinterpret_cast<const model::TolvuTask *>(key));
            return row >= 0 ? m_model->index(row) : QModelIndex();
        });
}

// Task keys are pointer values, which are even because of alignment. Header keys come from the
// hash of the group id, shifted left with the lowest bit set, so they cannot equal a task's key,
// and they stay the same when the header's row number changes.
quintptr TaskListView::motionKeyOf(const QModelIndex &index) const
{
    if (!m_model)
        return 0;
    if (model::TolvuTask *task = m_model->taskAt(index.row()))
        return ListMotion::keyOf(task);
    return (quintptr(qHash(index.data(TaskListModel::GroupIdRole).toString())) << 1) | 1;
}

TaskListView::~TaskListView() = default;

void TaskListView::setModel(QAbstractItemModel *model)
{
    if (m_model)
        disconnect(m_model, nullptr, this, nullptr);
    QAbstractItemView::setModel(model);
    m_model = qobject_cast<TaskListModel *>(model);
    // Slots run in the order they were connected, so the base class handles a signal before these
    // do. A model of another type leaves m_model null, and the view then lists no rows.
    if (m_model) {
        connect(m_model, &QAbstractItemModel::modelReset, this, &TaskListView::resetHeights);
        connect(m_model, &QAbstractItemModel::layoutChanged, this, &TaskListView::resetHeights);
        connect(m_model, &QAbstractItemModel::rowsInserted, this, &TaskListView::onRowsInserted);
        connect(m_model, &QAbstractItemModel::rowsRemoved, this, &TaskListView::onRowsRemoved);
        connect(m_model, &QAbstractItemModel::dataChanged, this, &TaskListView::onDataChanged);
    }
    resetHeights();
}

std::vector<int> TaskListView::estimatedHeights(int first, int count) const
{
    std::vector<int> heights(static_cast<size_t>(count));
    auto *delegate = qobject_cast<TaskListDelegate *>(itemDelegate());
    if (!delegate) {
        std::fill(heights.begin(), heights.end(), 40 + kSpacing);
        return heights;
    }
    const int header = delegate->headerHeight(font()) + kSpacing;
    m_estimatedTasks += count;
    constexpr int ahead = 16;
    for (int i = 0; i < count; ++i) {
        // The tasks lie scattered in memory: each is asked for while the next ones come.
        if (i + ahead < count) {
            if (const model::TolvuTask *next = m_model->taskAt(first + i + ahead))
                __builtin_prefetch(next);
        }
        const model::TolvuTask *task = m_model->taskAt(first + i);
        heights[size_t(i)] = task ? delegate->estimatedTaskHeight(task) + kSpacing : header;
    }
    return heights;
}

// Gives the tasks one common height, obtained with a null task, so that no task is read when the
// whole list is made; the headers are then written over it. Rows get their real heights in
// measureVisible as they are shown.
std::vector<int> TaskListView::heightsByKind() const
{
    const int count = m_model->rowCount();
    std::vector<int> heights(static_cast<size_t>(count));
    auto *delegate = qobject_cast<TaskListDelegate *>(itemDelegate());
    if (!delegate) {
        std::fill(heights.begin(), heights.end(), 40 + kSpacing);
        return heights;
    }
    const int header = delegate->headerHeight(font()) + kSpacing;
    const int task = delegate->estimatedTaskHeight(nullptr) + kSpacing;
    std::fill(heights.begin(), heights.end(), task);
    for (const int row : m_model->headerRows())
        heights[size_t(row)] = header;
    return heights;
}

int TaskListView::measuredHeight(int row) const
{
    const QModelIndex index = m_model->index(row);
    QStyleOptionViewItem option = optionFor(row, QRect(0, 0, viewport()->width(), 0));
    return itemDelegate()->sizeHint(option, index).height();
}

int TaskListView::rowHeightOnly(int row) const
{
    return m_offsets.height(row) - kSpacing;
}

void TaskListView::resetHeights()
{
    m_offsets.reset(m_model ? heightsByKind() : std::vector<int>());
    m_measuredCount = 0;
    m_measuredWidth = viewport()->width();
    m_hoverRow = -1;
    m_checkboxHoverRow = -1;
    m_pressRow = -1;
    updateScrollRange();
    viewport()->update();
}

void TaskListView::onRowsInserted(const QModelIndex &parent, int first, int last)
{
    if (parent.isValid())
        return;
    // Only the new rows are estimated; the others keep their heights and measures.
    m_offsets.insert(first, estimatedHeights(first, last - first + 1));
    // The kept row numbers may now point at other rows, so hover and press are dropped; a press
    // pending during the insertion then yields no click.
    m_hoverRow = m_checkboxHoverRow = -1;
    m_pressRow = -1;
    updateScrollRange();
    viewport()->update();
}

void TaskListView::onRowsRemoved(const QModelIndex &parent, int first, int last)
{
    if (parent.isValid())
        return;
    // Counted before the removal, as the flags vanish together with the rows.
    for (int r = first; r <= last && r < m_offsets.size(); ++r)
        m_measuredCount -= m_offsets.isMeasured(r) ? 1 : 0;
    m_offsets.remove(first, last - first + 1);
    m_hoverRow = m_checkboxHoverRow = -1;
    m_pressRow = -1;
    updateScrollRange();
    viewport()->update();
}

void TaskListView::onDataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight)
{
    // A changed row is measured again when it is next drawn.
    for (int r = topLeft.row(); r <= bottomRight.row() && r < m_offsets.size(); ++r) {
        if (m_offsets.isMeasured(r)) {
            m_offsets.setMeasured(r, false);
            --m_measuredCount;
        }
    }
    viewport()->update();
}

int TaskListView::measuredRowCount() const
{
    return m_measuredCount;
}

void TaskListView::updateScrollRange()
{
    // The last row's spacing is taken off and an inset is added above and below. A content of 1000
    // pixels in a page of 300 gives a range of 0 to 700; content shorter than the page gives 0 to
    // 0.
    const qint64 content = m_offsets.size() > 0 ? m_offsets.total() - kSpacing + 2 * kInset : 0;
    const int page = viewport()->height();
    verticalScrollBar()->setPageStep(page);
    verticalScrollBar()->setSingleStep(24);
    verticalScrollBar()->setRange(0, int(std::max<qint64>(0, content - page)));
}

void TaskListView::measureVisible()
{
    if (!m_model || m_measuring)
        return;
    m_measuring = true;
    if (m_measuredWidth != viewport()->width()) {
        // Every height depends on the width: measure again from the row at the top.
        const int top = m_offsets.rowAt(verticalScrollBar()->value() - kInset);
        m_offsets.clearMeasured();
        m_measuredCount = 0;
        m_measuredWidth = viewport()->width();
        if (top < m_offsets.size())
            verticalScrollBar()->setValue(int(rowTop(top)));
    }
    // The first row in view keeps its top; the rows under it follow the measured heights.
    for (int pass = 0; pass < 4; ++pass) {
        const int value = verticalScrollBar()->value();
        const int first = m_offsets.rowAt(value - kInset);
        bool changed = false;
        // rowTop is read again after each setHeight, so a row that turns out shorter than its
        // estimate lets further rows into the same pass. Another pass matters when the new range
        // has pulled the scroll value back and other rows are now in view; four passes are the
        // limit.
        for (int r = first; r < m_offsets.size() && rowTop(r) < value + viewport()->height(); ++r) {
            if (m_offsets.isMeasured(r))
                continue;
            const int height = measuredHeight(r) + kSpacing;
            changed = changed || height != m_offsets.height(r);
            m_offsets.setHeight(r, height);
            m_offsets.setMeasured(r, true);
            ++m_measuredCount;
        }
        if (!changed)
            break;
        updateScrollRange();
        verticalScrollBar()->setValue(value);
    }
    m_measuring = false;
}

std::pair<int, int> TaskListView::visibleRows() const
{
    if (!m_model || m_offsets.size() == 0)
        return {0, -1};
    const int value = verticalScrollBar()->value();
    const int first = std::min(m_offsets.rowAt(value - kInset), m_offsets.size() - 1);
    int last = first;
    while (last + 1 < m_offsets.size() && rowTop(last + 1) < value + viewport()->height())
        ++last;
    return {first, last};
}

QRect TaskListView::rowRect(int row) const
{
    const int y = int(rowTop(row) - verticalScrollBar()->value());
    return QRect(0, y, viewport()->width(), rowHeightOnly(row));
}

QRect TaskListView::visualRect(const QModelIndex &index) const
{
    if (!index.isValid() || index.row() >= m_offsets.size())
        return {};
    return rowRect(index.row());
}

// Offsets that run over rows not yet measured rest on estimates. EnsureVisible moves only as far
// as needed: a row at 500 with height 60, seen from value 100 with a page of 300, ends at 560,
// past 400, so the value becomes 260.
void TaskListView::scrollTo(const QModelIndex &index, ScrollHint hint)
{
    if (!index.isValid() || index.row() >= m_offsets.size())
        return;
    const qint64 top = rowTop(index.row());
    const int height = rowHeightOnly(index.row());
    const int value = verticalScrollBar()->value();
    const int page = viewport()->height();
    if (hint == PositionAtTop || (hint == EnsureVisible && top < value))
        verticalScrollBar()->setValue(int(top));
    else if (hint == PositionAtBottom || (hint == EnsureVisible && top + height > value + page))
        verticalScrollBar()->setValue(int(top + height - page));
    else if (hint == PositionAtCenter)
        verticalScrollBar()->setValue(int(top + height / 2 - page / 2));
    viewport()->update();
}

// Finds the header of the section at the top of the view and pins it only once its own top has
// gone above the view. A header exactly at the top is drawn in its usual place, so the answer is
// -1.
int TaskListView::pinnedHeaderRow() const
{
    if (!m_model || m_offsets.size() == 0)
        return -1;
    const int value = verticalScrollBar()->value();
    const int first = std::min(m_offsets.rowAt(value - kInset), m_offsets.size() - 1);
    const int header = m_model->headerRowOf(first);
    if (header < 0 || rowTop(header) >= value)
        return -1;
    return header;
}

QRect TaskListView::pinnedHeaderRect() const
{
    const int header = pinnedHeaderRow();
    if (header < 0)
        return {};
    const int height = rowHeightOnly(header);
    int y = 0;
    // The next section's header pushes the pinned one up as it arrives.
    const int value = verticalScrollBar()->value();
    const int first = m_offsets.rowAt(value - kInset);
    for (int r = first + 1; r < m_offsets.size() && rowTop(r) - value < height; ++r) {
        if (m_model->kindAt(r) == TaskListModel::RowKind::Header) {
            // With a pinned header 30 pixels high and the next header 20 pixels below the top of
            // the view, y becomes -10 and the two touch without overlapping.
            y = std::min(0, int(rowTop(r) - value) - height);
            break;
        }
    }
    return QRect(0, y, viewport()->width(), height);
}

int TaskListView::rowAtPoint(const QPoint &point) const
{
    if (!m_model || !viewport()->rect().contains(point))
        return -1;
    const QRect pinned = pinnedHeaderRect();
    // The pinned header is tested first because it is drawn over the rows under it; a click there
    // means the header, not the hidden row.
    if (pinned.contains(point))
        return pinnedHeaderRow();
    const qint64 y = qint64(point.y()) + verticalScrollBar()->value() - kInset;
    const int row = m_offsets.rowAt(y);
    if (row >= m_offsets.size())
        return -1;
    // The spacing under a row belongs to no row.
    if (y - m_offsets.offsetOf(row) >= rowHeightOnly(row))
        return -1;
    return row;
}

QModelIndex TaskListView::indexAt(const QPoint &point) const
{
    const int row = rowAtPoint(point);
    return row < 0 ? QModelIndex() : m_model->index(row);
}

// With nothing current the row starts at -1, so a move down goes to row 0, finds the first header
// and goes on to the first task. Home and End step forward when they meet a header. Actions
// without a case keep the row, and leaving the list at either end returns the current index.
QModelIndex TaskListView::moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers)
{
    Q_UNUSED(modifiers)
    if (!m_model || m_model->rowCount() == 0)
        return {};
    int row = currentIndex().isValid() ? currentIndex().row() : -1;
    const int step = (cursorAction == MoveUp || cursorAction == MovePrevious) ? -1 : 1;
    switch (cursorAction) {
    case MoveHome: row = 0; break;
    case MoveEnd: row = m_model->rowCount() - 1; break;
    case MoveUp:
    case MoveDown:
    case MovePrevious:
    case MoveNext: row += step; break;
    default: break;
    }
    // Headers cannot be current: step over them.
    while (row >= 0 && row < m_model->rowCount() && m_model->kindAt(row) == TaskListModel::RowKind::Header)
        row += step;
    if (row < 0 || row >= m_model->rowCount())
        return currentIndex();
    return m_model->index(row);
}

int TaskListView::verticalOffset() const
{
    return verticalScrollBar()->value();
}

// Only the row under the rectangle's top left corner is selected, which fits the single selection
// mode; headers lack ItemIsSelectable and are passed over.
void TaskListView::setSelection(const QRect &rect, QItemSelectionModel::SelectionFlags command)
{
    const QModelIndex index = indexAt(rect.topLeft());
    if (index.isValid() && (index.flags() & Qt::ItemIsSelectable))
        selectionModel()->select(index, command);
}

QRegion TaskListView::visualRegionForSelection(const QItemSelection &selection) const
{
    QRegion region;
    for (const QModelIndex &index : selection.indexes())
        region += visualRect(index);
    return region;
}

void TaskListView::updateGeometries()
{
    updateScrollRange();
    QAbstractItemView::updateGeometries();
}

void TaskListView::resizeEvent(QResizeEvent *event)
{
    QAbstractItemView::resizeEvent(event);
    updateScrollRange();
}

// Asks for a full repaint and does not shift the pixels already drawn, because the pinned header
// has to stay put while the rows move.
void TaskListView::scrollContentsBy(int dx, int dy)
{
    Q_UNUSED(dx)
    Q_UNUSED(dy)
    viewport()->update();
}

bool TaskListView::paintCard(QPainter *painter, const QRect &rowRect, const model::TolvuTask &task) const
{
    const auto *delegate = qobject_cast<const TaskListDelegate *>(itemDelegate());
    if (!delegate)
        return false;
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    option.rect = rowRect;
    option.state |= QStyle::State_Enabled;
    delegate->paintCard(painter, option, task);
    return true;
}

QStyleOptionViewItem TaskListView::optionFor(int row, const QRect &rect) const
{
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    option.rect = rect;
    option.state |= QStyle::State_Enabled;
    if (row == m_hoverRow)
        option.state |= QStyle::State_MouseOver;
    return option;
}

void TaskListView::paintEvent(QPaintEvent *event)
{
    Q_UNUSED(event)
    if (!m_model)
        return;
    // Measuring comes first, as it can change the heights, the scroll range and the value that
    // visibleRows and rowRect read.
    measureVisible();
    QPainter painter(viewport());
    const auto [first, last] = visibleRows();
    auto *delegate = qobject_cast<TaskListDelegate *>(itemDelegate());
    // What left fades under the rows that stay.
    m_motion->paintLeaving(&painter);
    for (int r = first; r <= last; ++r) {
        const QRect rect = rowRect(r);
        QStyleOptionViewItem option = optionFor(r, rect);
        itemDelegate()->paint(&painter, option, m_model->index(r));
    }
    const int pinned = pinnedHeaderRow();
    if (pinned >= 0 && delegate) {
        QStyleOptionViewItem option = optionFor(pinned, pinnedHeaderRect());
        // The rows scrolled under the pinned header do not show through it.
        painter.fillRect(option.rect, palette().color(QPalette::Window));
        delegate->paintHeader(&painter, option, m_model->index(pinned));
    }
}

bool TaskListView::viewportEvent(QEvent *event)
{
    if (event->type() == QEvent::HoverLeave)
        setHover(-1, {});
    return QAbstractItemView::viewportEvent(event);
}

void TaskListView::setHover(int row, const QPoint &point)
{
    // Only cards take the hover; the header pinned over a row hides it.
    if (row >= 0 && (m_model->kindAt(row) != TaskListModel::RowKind::Task || pinnedHeaderRect().contains(point)))
        row = -1;
    int checkboxRow = -1;
    auto *delegate = qobject_cast<TaskListDelegate *>(itemDelegate());
    if (row >= 0 && delegate) {
        const QModelIndex index = m_model->index(row);
        if (delegate->checkboxRect(optionFor(row, rowRect(row)), index).contains(point))
            checkboxRow = row;
    }
    if (row == m_hoverRow && checkboxRow == m_checkboxHoverRow)
        return;
    if (m_hoverRow >= 0 && m_hoverRow < m_offsets.size())
        viewport()->update(rowRect(m_hoverRow));
    m_hoverRow = row;
    m_checkboxHoverRow = checkboxRow;
    if (row >= 0)
        viewport()->update(rowRect(row));
}

void TaskListView::mouseMoveEvent(QMouseEvent *event)
{
    const int row = rowAtPoint(event->position().toPoint());
    setHover(row, event->position().toPoint());
    if ((event->buttons() & Qt::LeftButton) && m_pressRow >= 0 &&
        m_model->kindAt(m_pressRow) == TaskListModel::RowKind::Task &&
        (event->position().toPoint() - m_pressPoint).manhattanLength() >= QApplication::startDragDistance()) {
        const int pressed = m_pressRow;
        // The press is used up before the drag starts, so a release after it is not taken for a
        // click and further moves start no second drag.
        m_pressRow = -1;
        setCurrentIndex(m_model->index(pressed));
        startDrag(Qt::CopyAction | Qt::MoveAction);
        return;
    }
}

void TaskListView::leaveEvent(QEvent *event)
{
    setHover(-1, {});
    QAbstractItemView::leaveEvent(event);
}

void TaskListView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QAbstractItemView::mousePressEvent(event);
        return;
    }
    // A left press is not passed to the base class, so it selects nothing by itself; it only notes
    // the row, and the release or a long enough move decides what happens.
    m_pressPoint = event->position().toPoint();
    m_pressRow = rowAtPoint(m_pressPoint);
    setFocus(Qt::MouseFocusReason);
}

void TaskListView::mouseReleaseEvent(QMouseEvent *event)
{
    const int row = m_pressRow;
    m_pressRow = -1;
    if (event->button() != Qt::LeftButton || row < 0 || !m_model)
        return;
    const QPoint point = event->position().toPoint();
    if (rowAtPoint(point) != row)
        return;
    auto *delegate = qobject_cast<TaskListDelegate *>(itemDelegate());
    if (!delegate)
        return;
    const QModelIndex index = m_model->index(row);
    // A pinned header is drawn away from its place in the list, so the hit test must use the
    // rectangle in which it is shown.
    const QRect rect = row == pinnedHeaderRow() && pinnedHeaderRect().contains(point) ? pinnedHeaderRect()
                                                                                     : rowRect(row);
    const QStyleOptionViewItem option = optionFor(row, rect);
    if (m_model->kindAt(row) == TaskListModel::RowKind::Header) {
        if (index.data(TaskListModel::HeaderIsButtonRole).toBool() &&
            delegate->headerLabelRect(option, index).contains(point))
            emit documentHeaderClicked(index.data(TaskListModel::DocumentIdRole).toUuid());
        return;
    }
    model::TolvuTask *task = m_model->taskAt(row);
    // The checkbox is tested before the text column; a click elsewhere on the card emits nothing.
    if (delegate->checkboxRect(option, index).contains(point))
        emit toggleRequested(task);
    else if (delegate->textColumnRect(option, index).contains(point))
        emit taskClicked(task);
}

void TaskListView::startDrag(Qt::DropActions supportedActions)
{
    const QModelIndex index = currentIndex();
    if (!index.isValid() || !m_model)
        return;
    QMimeData *mime = m_model->mimeData({index});
    if (!mime)
        return;
    auto *drag = new QDrag(this);
    drag->setMimeData(mime);
    // The preview is the row itself.
    const QRect rect = rowRect(index.row());
    // The pixmap is made in device pixels and told its ratio, so painting goes on in logical
    // units: a row of 200 by 50 at ratio 2 gives 400 by 100 pixels.
    QPixmap pixmap(rect.size() * devicePixelRatioF());
    pixmap.setDevicePixelRatio(devicePixelRatioF());
    pixmap.fill(Qt::transparent);
    {
        QPainter painter(&pixmap);
        QStyleOptionViewItem option = optionFor(-1, QRect(QPoint(0, 0), rect.size()));
        itemDelegate()->paint(&painter, option, index);
    }
    drag->setPixmap(pixmap);
    // This is the offset of the press within the row, so the pointer holds the preview at the spot
    // where it took hold of the card.
    drag->setHotSpot(m_pressPoint - rect.topLeft());
    drag->exec(supportedActions, Qt::CopyAction);
}

} // namespace tolvu::tasks
