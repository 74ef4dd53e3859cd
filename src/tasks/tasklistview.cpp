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

void RowOffsets::reset(std::vector<int> heights)
{
    m_heights = std::move(heights);
    const size_t n = m_heights.size();
    m_tree.assign(n + 1, 0);
    for (size_t i = 1; i <= n; ++i) {
        m_tree[i] += m_heights[i - 1];
        const size_t parent = i + (i & (~i + 1));
        if (parent <= n)
            m_tree[parent] += m_tree[i];
    }
}

void RowOffsets::setHeight(int row, int height)
{
    const qint64 delta = height - m_heights[size_t(row)];
    if (delta == 0)
        return;
    m_heights[size_t(row)] = height;
    for (size_t i = size_t(row) + 1; i < m_tree.size(); i += i & (~i + 1))
        m_tree[i] += delta;
}

qint64 RowOffsets::offsetOf(int row) const
{
    qint64 sum = 0;
    for (size_t i = size_t(std::clamp(row, 0, size())); i > 0; i -= i & (~i + 1))
        sum += m_tree[i];
    return sum;
}

int RowOffsets::rowAt(qint64 offset) const
{
    if (offset < 0)
        return 0;
    // The largest prefix whose sum stays at or below the offset.
    size_t pos = 0;
    size_t step = 1;
    while (step * 2 <= m_heights.size())
        step *= 2;
    qint64 left = offset;
    for (; step > 0; step /= 2) {
        if (pos + step <= m_heights.size() && m_tree[pos + step] <= left) {
            pos += step;
            left -= m_tree[pos];
        }
    }
    return int(pos);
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
    const int n = m_model ? m_model->rowCount() : 0;
    m_offsets.reset(m_model ? heightsByKind() : std::vector<int>());
    m_measured.assign(size_t(n), false);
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
    std::vector<int> heights(static_cast<size_t>(m_offsets.size()));
    for (int r = 0; r < m_offsets.size(); ++r)
        heights[size_t(r)] = m_offsets.height(r);
    const int count = last - first + 1;
    const std::vector<int> added = estimatedHeights(first, count);
    heights.insert(heights.begin() + first, added.begin(), added.end());
    m_measured.insert(m_measured.begin() + first, size_t(count), false);
    m_offsets.reset(std::move(heights));
    m_hoverRow = m_checkboxHoverRow = -1;
    m_pressRow = -1;
    updateScrollRange();
    viewport()->update();
}

void TaskListView::onRowsRemoved(const QModelIndex &parent, int first, int last)
{
    if (parent.isValid())
        return;
    std::vector<int> heights(static_cast<size_t>(m_offsets.size()));
    for (int r = 0; r < m_offsets.size(); ++r)
        heights[size_t(r)] = m_offsets.height(r);
    for (int r = first; r <= last; ++r)
        m_measuredCount -= m_measured[size_t(r)] ? 1 : 0;
    heights.erase(heights.begin() + first, heights.begin() + last + 1);
    m_measured.erase(m_measured.begin() + first, m_measured.begin() + last + 1);
    m_offsets.reset(std::move(heights));
    m_hoverRow = m_checkboxHoverRow = -1;
    m_pressRow = -1;
    updateScrollRange();
    viewport()->update();
}

void TaskListView::onDataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight)
{
    // A changed row is measured again when it is next drawn.
    for (int r = topLeft.row(); r <= bottomRight.row() && r < int(m_measured.size()); ++r) {
        if (m_measured[size_t(r)]) {
            m_measured[size_t(r)] = false;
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
        m_measured.assign(m_measured.size(), false);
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
        for (int r = first; r < m_offsets.size() && rowTop(r) < value + viewport()->height(); ++r) {
            if (m_measured[size_t(r)])
                continue;
            const int height = measuredHeight(r) + kSpacing;
            changed = changed || height != m_offsets.height(r);
            m_offsets.setHeight(r, height);
            m_measured[size_t(r)] = true;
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
    QPixmap pixmap(rect.size() * devicePixelRatioF());
    pixmap.setDevicePixelRatio(devicePixelRatioF());
    pixmap.fill(Qt::transparent);
    {
        QPainter painter(&pixmap);
        QStyleOptionViewItem option = optionFor(-1, QRect(QPoint(0, 0), rect.size()));
        itemDelegate()->paint(&painter, option, index);
    }
    drag->setPixmap(pixmap);
    drag->setHotSpot(m_pressPoint - rect.topLeft());
    drag->exec(supportedActions, Qt::CopyAction);
}

} // namespace tolvu::tasks
