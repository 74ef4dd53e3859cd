#include "kanbancolumn.h"

#include "taskkanbanview.h"

#include "taskcard.h"
#include "listmotion.h"
#include "tasklistview.h"

#include <core/clock.h>
#include <core/scheduler.h>
#include <lifecycle/taskreconciler.h>
#include <model/document.h>
#include <model/documentstore.h>
#include <model/modelcontext.h>
#include <model/statusdefinition.h>
#include <model/taskstore.h>
#include <model/workspace.h>
#include <theme/designtokens.h>
#include <theme/thememanager.h>
#include <theme/ui/viewstyle.h>

#include <QApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QEvent>
#include <QHBoxLayout>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>

namespace tolvu::tasks {

using model::StatusDefinition;
using model::TolvuTask;

namespace {

constexpr int kColumnSpacing = 8;
constexpr int kHeaderInsetX = 14;
constexpr int kHeaderInsetY = 8;
constexpr int kHeaderDot = 8;
constexpr int kColumnHeaderSpacing = 6;
constexpr int kCountInsetX = 6;
constexpr int kCountInsetY = 2;
constexpr int kListInsetX = 10;
constexpr int kListInsetBottom = 8;
// The 2-point spacer above the first card plus the 6-point gap after it.
constexpr int kListTop = 2 + 6;
constexpr int kCardGap = 6;
// The end zone under the last card.
constexpr int kEndZone = 40;
constexpr qreal kColumnRadius = 12;
// The drop placeholder: 56 high with 6 under it.
constexpr int kPlaceholderHeight = 56;
constexpr int kPlaceholderBlock = kPlaceholderHeight + 6;
// The drag preview is this much narrower than its column.
constexpr int kDragPreviewInset = 12;
constexpr qint64 kDropExitDelayMs = 50;
constexpr qint64 kDragEndDelayMs = 150;

void paintDropPlaceholder(QPainter *painter, const QRectF &rect, const theme::DesignTokens &tokens,
                          const QPalette &palette)
{
    const QColor accent = theme::ui::resolvedColor(tokens.colors.accentPrimary, palette);
    QColor fill = accent;
    fill.setAlphaF(0.06f);
    QColor stroke = accent;
    stroke.setAlphaF(0.25f);
    const qreal radius = tokens.card.cornerRadius;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    painter->setBrush(fill);
    painter->drawRoundedRect(rect, radius, radius);
    QPen pen(stroke, 1.5, Qt::CustomDashLine, Qt::FlatCap, Qt::MiterJoin);
    pen.setMiterLimit(10);
    pen.setDashPattern({6 / 1.5, 4 / 1.5}); // in pen widths: 6 drawn, 4 gap
    pen.setDashOffset(0);
    painter->setPen(pen);
    painter->setBrush(Qt::NoBrush);
    painter->drawRoundedRect(rect.adjusted(0.75, 0.75, -0.75, -0.75), radius, radius);
    painter->restore();
}

// The card list of a column: the viewport is inset for the spacer above the cards and the end zone
// under them. A left-button drag on a card (not on its checkbox) starts a card drag.
//
// The rows' offsets are kept by change: a card that comes, goes or moves changes the heights of its
// rows alone (the list of heights is spliced, no row's size asked again), and the rows in view are
// sized as they are painted. A column of a third of a million cards costs what changed and what is on
// screen, not a layout of every row.
class CardList final : public QAbstractItemView
{
public:
    explicit CardList(QWidget *parent) : QAbstractItemView(parent)
    {
        setMouseTracking(true);
        setEditTriggers(NoEditTriggers);
    }
    using QAbstractItemView::setViewportMargins;

    std::function<void(const QModelIndex &)> onDragStart;
    const TaskCardDelegate *cards = nullptr;
    // Paints the end zone's placeholder of an empty column, which has no row to carry it.
    std::function<void(QPainter *)> paintEmptyPlaceholder;
    const ListMotion *motion = nullptr;
    // The height of a row whose card is not measured, and the rows whose height is not that (a drag's).
    std::function<int(const CardList *)> estimatedHeight;
    std::function<QList<int>()> differingRows;
    // The row of a task now; -1 when it is not in the list.
    std::function<int(const TolvuTask *)> rowOfTask;

    void setModel(QAbstractItemModel *model) override
    {
        // Set once: the column's model stays.
        QAbstractItemView::setModel(model);
        if (model) {
            connect(model, &QAbstractItemModel::modelAboutToBeReset, this, [this] {
                // The card at the top stays where it is drawn when the list is dealt anew.
                const QModelIndex top = indexAt(QPoint(viewport()->width() / 2, 0));
                m_anchorTask = top.isValid() ? TaskCardDelegate::taskAt(top) : nullptr;
                m_anchorDelta = top.isValid() ? verticalScrollBar()->value() - int(m_offsets.offsetOf(top.row())) : 0;
            });
            connect(model, &QAbstractItemModel::rowsRemoved, this, [this](const QModelIndex &parent, int first, int last) {
                if (!parent.isValid())
                    rowsLeft(first, last);
            });
            connect(model, &QAbstractItemModel::rowsAboutToBeMoved, this,
                    [this](const QModelIndex &, int first, int last, const QModelIndex &, int) {
                        rowsLeaving(first, last);
                    });
            connect(model, &QAbstractItemModel::rowsMoved, this,
                    [this](const QModelIndex &, int first, int last, const QModelIndex &, int row) {
                        rowsMovedTo(first, last, row);
                    });
        }
        resetHeights();
    }

    // Sizes the rows again (a drag's placeholder or its hidden card came or went there); rows out of
    // range are passed over.
    void resizeRows(const QList<int> &rows)
    {
        bool changed = false;
        for (const int row : rows) {
            if (row < 0 || row >= m_offsets.size())
                continue;
            const int height = sizeOf(row);
            changed = changed || height != m_offsets.height(row);
            m_offsets.setHeight(row, height);
        }
        if (changed)
            updateScrollRange();
        viewport()->update();
    }
    // Lays the rows in view out now (sized as they are painted).
    void layOutFirstRows() { viewport()->update(); }

    QRect visualRect(const QModelIndex &index) const override
    {
        if (!index.isValid() || index.row() >= m_offsets.size())
            return {};
        return rowRect(index.row());
    }

    void scrollTo(const QModelIndex &index, ScrollHint hint = EnsureVisible) override
    {
        if (!index.isValid() || index.row() >= m_offsets.size())
            return;
        const qint64 top = m_offsets.offsetOf(index.row());
        const int height = m_offsets.height(index.row());
        QScrollBar *bar = verticalScrollBar();
        const int page = viewport()->height();
        if (hint == PositionAtTop || (hint == EnsureVisible && top < bar->value()))
            bar->setValue(int(top));
        else if (hint == PositionAtBottom || (hint == EnsureVisible && top + height > bar->value() + page))
            bar->setValue(int(top + height - page));
        else if (hint == PositionAtCenter)
            bar->setValue(int(top + height / 2 - page / 2));
        viewport()->update();
    }

    QModelIndex indexAt(const QPoint &point) const override
    {
        if (!model() || point.y() < 0 || point.x() < 0 || point.x() >= viewport()->width())
            return {};
        const qint64 y = qint64(point.y()) + verticalScrollBar()->value();
        const int row = m_offsets.rowAt(y);
        if (row >= m_offsets.size())
            return {};
        return model()->index(row, 0);
    }

    void doItemsLayout() override
    {
        // The kept heights stay; the rows in view are sized again as they are painted, and the others
        // as they come into view.
        updateScrollRange();
        viewport()->update();
    }

    void reset() override
    {
        QAbstractItemView::reset();
        resetHeights();
    }

protected:
    QModelIndex moveCursor(CursorAction, Qt::KeyboardModifiers) override { return {}; }
    int horizontalOffset() const override { return 0; }
    int verticalOffset() const override { return verticalScrollBar()->value(); }
    bool isIndexHidden(const QModelIndex &) const override { return false; }
    void setSelection(const QRect &, QItemSelectionModel::SelectionFlags) override {}
    QRegion visualRegionForSelection(const QItemSelection &) const override { return {}; }

    void rowsAboutToBeRemoved(const QModelIndex &parent, int first, int last) override
    {
        QAbstractItemView::rowsAboutToBeRemoved(parent, first, last);
        if (!parent.isValid())
            rowsLeaving(first, last);
    }

    void rowsInserted(const QModelIndex &parent, int first, int last) override
    {
        QAbstractItemView::rowsInserted(parent, first, last);
        if (parent.isValid())
            return;
        const int count = last - first + 1;
        std::vector<int> heights = keptHeights();
        std::vector<int> added(size_t(count), 0);
        heights.insert(heights.begin() + first, added.begin(), added.end());
        m_offsets.reset(std::move(heights));
        qint64 height = 0;
        for (int row = first; row <= last; ++row) {
            m_offsets.setHeight(row, sizeOf(row));
            height += m_offsets.height(row);
        }
        // Cards that come above the view push nothing in view down.
        QScrollBar *bar = verticalScrollBar();
        const int value = bar->value();
        updateScrollRange();
        if (value > 0 && m_offsets.offsetOf(first) < value)
            bar->setValue(int(value + height));
        viewport()->update();
    }

    void paintEvent(QPaintEvent *event) override
    {
        Q_UNUSED(event)
        if (!model())
            return;
        sizeRowsInView();
        // What left fades under the cards that stay.
        if (motion && motion->leavingCount() > 0) {
            QPainter under(viewport());
            motion->paintLeaving(&under);
        }
        {
            QPainter painter(viewport());
            const int value = verticalScrollBar()->value();
            const int bottom = value + viewport()->height();
            for (int row = m_offsets.rowAt(value); row < m_offsets.size() && m_offsets.offsetOf(row) < bottom; ++row) {
                if (m_offsets.height(row) == 0)
                    continue;
                QStyleOptionViewItem option;
                initViewItemOption(&option);
                option.rect = rowRect(row);
                option.state |= QStyle::State_Enabled;
                if (row == m_hoverRow)
                    option.state |= QStyle::State_MouseOver;
                itemDelegate()->paint(&painter, option, model()->index(row, 0));
            }
        }
        if (paintEmptyPlaceholder && model()->rowCount() == 0) {
            QPainter painter(viewport());
            paintEmptyPlaceholder(&painter);
        }
    }

    void resizeEvent(QResizeEvent *event) override
    {
        QAbstractItemView::resizeEvent(event);
        updateScrollRange();
    }

    void updateGeometries() override
    {
        updateScrollRange();
        QAbstractItemView::updateGeometries();
    }

    void scrollContentsBy(int, int) override { viewport()->update(); }

    void mousePressEvent(QMouseEvent *event) override
    {
        m_dragIndex = QPersistentModelIndex();
        QAbstractItemView::mousePressEvent(event);
        if (event->button() == Qt::LeftButton && !event->isAccepted())
            return;
        if (event->button() == Qt::LeftButton) {
            m_dragIndex = indexAt(event->position().toPoint());
            m_pressPos = event->position().toPoint();
        }
    }
    void mouseMoveEvent(QMouseEvent *event) override
    {
        setHoverRow(indexAt(event->position().toPoint()).row());
        if (m_dragIndex.isValid() && event->buttons().testFlag(Qt::LeftButton)
            && (event->position().toPoint() - m_pressPos).manhattanLength() >= QApplication::startDragDistance()) {
            const QPersistentModelIndex index = std::exchange(m_dragIndex, QPersistentModelIndex());
            if (onDragStart)
                onDragStart(index);
            return;
        }
        QAbstractItemView::mouseMoveEvent(event);
    }
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        m_dragIndex = QPersistentModelIndex();
        QAbstractItemView::mouseReleaseEvent(event);
    }
    void leaveEvent(QEvent *event) override
    {
        setHoverRow(-1);
        QAbstractItemView::leaveEvent(event);
    }

private:
    QRect rowRect(int row) const
    {
        return QRect(0, int(m_offsets.offsetOf(row) - verticalScrollBar()->value()), viewport()->width(),
                     m_offsets.height(row));
    }
    int sizeOf(int row) const
    {
        QStyleOptionViewItem option;
        initViewItemOption(&option);
        option.rect = QRect(0, 0, viewport()->width(), 0);
        return itemDelegate()->sizeHint(option, model()->index(row, 0)).height();
    }
    std::vector<int> keptHeights() const
    {
        std::vector<int> heights(size_t(m_offsets.size()));
        for (int row = 0; row < m_offsets.size(); ++row)
            heights[size_t(row)] = m_offsets.height(row);
        return heights;
    }
    // Every row at the height of a card not measured yet, the rows a drag changes aside: a new
    // column reads none of its tasks.
    void resetHeights()
    {
        const int count = model() ? model()->rowCount() : 0;
        m_hoverRow = -1;
        if (count == 0 || !itemDelegate()) {
            m_offsets.reset({});
        } else {
            std::vector<int> heights(size_t(count), estimatedHeight ? estimatedHeight(this) : sizeOf(0));
            m_offsets.reset(std::move(heights));
            const QList<int> differing = differingRows ? differingRows() : QList<int>();
            for (const int row : differing) {
                if (row >= 0 && row < count)
                    m_offsets.setHeight(row, sizeOf(row));
            }
        }
        updateScrollRange();
        // Rows above it are laid out by their estimates until they come into view.
        if (const TolvuTask *anchor = std::exchange(m_anchorTask, nullptr); anchor && rowOfTask) {
            const int row = rowOfTask(anchor);
            if (row >= 0) {
                // At its measured height, so that the part of it above the view stays above.
                m_offsets.setHeight(row, sizeOf(row));
                updateScrollRange();
                verticalScrollBar()->setValue(int(m_offsets.offsetOf(row)) + m_anchorDelta);
            }
        }
        viewport()->update();
    }
    void rowsLeaving(int first, int last)
    {
        m_leavingHeight = m_offsets.offsetOf(last + 1) - m_offsets.offsetOf(first);
        m_leavingAbove = verticalScrollBar()->value() > 0 && m_offsets.offsetOf(last + 1) <= verticalScrollBar()->value();
    }
    void rowsLeft(int first, int last)
    {
        std::vector<int> heights = keptHeights();
        if (last < int(heights.size()))
            heights.erase(heights.begin() + first, heights.begin() + last + 1);
        m_offsets.reset(std::move(heights));
        m_hoverRow = -1;
        QScrollBar *bar = verticalScrollBar();
        const int value = bar->value();
        updateScrollRange();
        // Cards that left above the view pull nothing in view up.
        if (m_leavingAbove)
            bar->setValue(int(value - m_leavingHeight));
        viewport()->update();
    }
    void rowsMovedTo(int first, int last, int row)
    {
        std::vector<int> heights = keptHeights();
        if (last >= int(heights.size()))
            return;
        // `row` counts the moved rows in, as the model's signal does.
        if (row > last)
            std::rotate(heights.begin() + first, heights.begin() + last + 1, heights.begin() + row);
        else
            std::rotate(heights.begin() + row, heights.begin() + first, heights.begin() + last + 1);
        m_offsets.reset(std::move(heights));
        const int count = last - first + 1;
        const int to = row > last ? row - count : row;
        qint64 height = 0;
        for (int r = to; r < to + count; ++r) {
            m_offsets.setHeight(r, sizeOf(r));
            height += m_offsets.height(r);
        }
        m_hoverRow = -1;
        // Cards that leave from above the view or come to a place above it move nothing in view.
        QScrollBar *bar = verticalScrollBar();
        qint64 value = bar->value();
        updateScrollRange();
        if (m_leavingAbove)
            value -= m_leavingHeight;
        if (value > 0 && m_offsets.offsetOf(to) < value)
            value += height;
        bar->setValue(int(value));
        viewport()->update();
    }
    // Sizes the rows in view from their cards (measured as they come into view); the first row in
    // view keeps its top, the rows under it follow.
    void sizeRowsInView()
    {
        if (m_sizing || !model() || m_offsets.size() == 0)
            return;
        m_sizing = true;
        if (cards)
            cards->measureRowsInView(this);
        QScrollBar *bar = verticalScrollBar();
        for (int pass = 0; pass < 4; ++pass) {
            const int value = bar->value();
            const int first = m_offsets.rowAt(value);
            const int keep = first < m_offsets.size() ? int(m_offsets.offsetOf(first)) - value : 0;
            bool changed = false;
            for (int row = first; row < m_offsets.size() && m_offsets.offsetOf(row) < value + viewport()->height(); ++row) {
                QStyleOptionViewItem option;
                initViewItemOption(&option);
                option.rect = QRect(0, 0, viewport()->width(), 0);
                const int height = itemDelegate()->sizeHint(option, model()->index(row, 0)).height();
                changed = changed || height != m_offsets.height(row);
                m_offsets.setHeight(row, height);
            }
            if (!changed)
                break;
            updateScrollRange();
            if (first < m_offsets.size())
                bar->setValue(int(m_offsets.offsetOf(first)) - keep);
            if (cards)
                cards->measureRowsInView(this);
        }
        m_sizing = false;
    }
    void updateScrollRange()
    {
        const qint64 content = m_offsets.total();
        const int page = viewport()->height();
        QScrollBar *bar = verticalScrollBar();
        bar->setPageStep(page);
        bar->setSingleStep(24);
        bar->setRange(0, int(std::max<qint64>(0, content - page)));
    }
    void setHoverRow(int row)
    {
        if (row == m_hoverRow)
            return;
        if (m_hoverRow >= 0 && m_hoverRow < m_offsets.size())
            viewport()->update(rowRect(m_hoverRow));
        m_hoverRow = row;
        if (row >= 0 && row < m_offsets.size())
            viewport()->update(rowRect(row));
    }

private:
    RowOffsets m_offsets;
    QPersistentModelIndex m_dragIndex;
    QPoint m_pressPos;
    int m_hoverRow = -1;
    bool m_sizing = false;
    qint64 m_leavingHeight = 0;
    bool m_leavingAbove = false;
    const TolvuTask *m_anchorTask = nullptr;
    int m_anchorDelta = 0;
};

} // namespace

// ---- KanbanSlotDelegate

// Lays a column's rows out as card slots: the drop placeholder above the card of its slot (under the
// last card for the end zone), and no card for the task being dragged.
class KanbanSlotDelegate final : public QStyledItemDelegate
{
public:
    KanbanSlotDelegate(KanbanColumn *column, TaskCardDelegate *cards)
        : QStyledItemDelegate(column), m_column(column), m_cards(cards)
    {
    }

    struct Parts
    {
        bool above = false;
        bool card = true;
        bool below = false;
    };

    // The row's task, read from the column's list: laying out a long column asks this of every row.
    const TolvuTask *taskOf(const QModelIndex &index) const
    {
        const KanbanColumnModel *model = m_column->model();
        if (index.model() == model)
            return index.row() >= 0 && index.row() < model->tasks().size() ? model->tasks().at(index.row()) : nullptr;
        return TaskCardDelegate::taskAt(index);
    }

    Parts partsOf(const QModelIndex &index) const
    {
        Parts parts;
        const TolvuTask *task = taskOf(index);
        // Laying out a long column asks every row: the dragged task is known by its address.
        if (task && m_dragging && (m_draggingTask ? task == m_draggingTask : *m_dragging == task->id()))
            parts.card = false;
        if (m_target) {
            parts.above = m_target->index == index.row();
            parts.below = m_target->index == m_column->count() && index.row() == m_column->count() - 1;
        }
        return parts;
    }

    // The board's drag state as it concerns this column.
    void setState(const std::optional<QUuid> &dragging, const TolvuTask *draggingTask,
                  const std::optional<KanbanDropTarget> &target)
    {
        m_dragging = dragging;
        m_draggingTask = dragging ? draggingTask : nullptr;
        m_target = target;
    }
    const std::optional<KanbanDropTarget> &target() const { return m_target; }
    const TolvuTask *draggingTask() const { return m_draggingTask; }
    qint64 sizedRows() const { return m_sized; }

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        ++m_sized;
        const Parts parts = partsOf(index);
        // A card not measured yet is laid out by its estimate: nothing of the task is read.
        const int width = m_column->listView()->viewport()->width();
        const TolvuTask *task = parts.card ? taskOf(index) : nullptr;
        QSize size = !parts.card ? QSize(width, 0)
                     : task      ? QSize(width, m_cards->keptRowHeight(*task, width, option.palette))
                                 : m_cards->sizeHint(option, index);
        size.rheight() += (int(parts.above) + int(parts.below)) * kPlaceholderBlock;
        return size;
    }

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const Parts parts = partsOf(index);
        QStyleOptionViewItem card(option);
        if (parts.above) {
            paintPlaceholder(painter, option.rect.top(), option);
            card.rect.setTop(card.rect.top() + kPlaceholderBlock);
        }
        if (parts.below) {
            paintPlaceholder(painter, option.rect.bottom() + 1 - kPlaceholderBlock, option);
            card.rect.setBottom(card.rect.bottom() - kPlaceholderBlock);
        }
        if (parts.card)
            m_cards->paint(painter, card, index);
    }

    // What the row shows, for the column's motion: the placeholder and the card.
    void itemsOf(const QModelIndex &index, const QRect &rowRect, QList<ListMotion::Item> &items) const
    {
        const Parts parts = partsOf(index);
        QRect card = rowRect;
        if (parts.above) {
            items.append({KanbanColumn::placeholderMotionKey, rowRect.adjusted(0, 0, 0, kPlaceholderBlock - rowRect.height())});
            card.setTop(card.top() + kPlaceholderBlock);
        }
        if (parts.below) {
            items.append({KanbanColumn::placeholderMotionKey, rowRect.adjusted(0, rowRect.height() - kPlaceholderBlock, 0, 0)});
            card.setBottom(card.bottom() - kPlaceholderBlock);
        }
        if (parts.card) {
            if (const TolvuTask *task = TaskCardDelegate::taskAt(index))
                items.append({ListMotion::keyOf(task), card});
        }
    }

    void paintPlaceholder(QPainter *painter, int top, const QStyleOptionViewItem &option) const
    {
        const QRect row = option.rect;
        paintPlaceholderAt(painter, QRectF(row.left() + kListInsetX, top + kCardGap / 2.0,
                                           row.width() - 2 * kListInsetX, kPlaceholderHeight),
                           option.palette);
    }

    void paintPlaceholderAt(QPainter *painter, const QRectF &rect, const QPalette &palette) const
    {
        const theme::ThemeManager *theme = m_column->theme();
        const auto paint = [&] {
            paintDropPlaceholder(painter, rect, theme ? theme->tokens() : theme::DesignTokens::standard(), palette);
        };
        if (const ListMotion *motion = m_column->motion())
            motion->paintItem(painter, KanbanColumn::placeholderMotionKey, paint);
        else
            paint();
    }

protected:
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override
    {
        const Parts parts = partsOf(index);
        if (!parts.card)
            return false;
        QStyleOptionViewItem card(option);
        if (parts.above)
            card.rect.setTop(card.rect.top() + kPlaceholderBlock);
        if (parts.below)
            card.rect.setBottom(card.rect.bottom() - kPlaceholderBlock);
        return static_cast<QAbstractItemDelegate *>(m_cards)->editorEvent(event, model, card, index);
    }

private:
    KanbanColumn *m_column;
    TaskCardDelegate *m_cards;
    std::optional<QUuid> m_dragging;
    const TolvuTask *m_draggingTask = nullptr;
    std::optional<KanbanDropTarget> m_target;
    mutable qint64 m_sized = 0;
};

// ---- KanbanColumnModel

KanbanColumnModel::KanbanColumnModel(QObject *parent) : QAbstractListModel(parent) {}

void KanbanColumnModel::setTasks(const QList<TolvuTask *> &tasks)
{
    if (tasks == m_tasks)
        return;
    beginResetModel();
    m_tasks = tasks;
    m_rows.clear();
    m_lookups = 0;
    endResetModel();
}

int KanbanColumnModel::rowOf(const TolvuTask *task) const
{
    if (m_order && task) {
        const auto at = std::lower_bound(m_tasks.cbegin(), m_tasks.cend(), task, m_order);
        if (at != m_tasks.cend() && *at == task)
            return int(at - m_tasks.cbegin());
        // A task whose keys were written since it was placed is not where they say: a walk over the
        // addresses, and no index of rows to make for it.
        return int(m_tasks.indexOf(const_cast<TolvuTask *>(task)));
    }
    if (m_rows.isEmpty() && ++m_lookups <= 16)
        return int(m_tasks.indexOf(const_cast<TolvuTask *>(task)));
    if (m_rows.isEmpty() && !m_tasks.isEmpty()) {
        m_rows.reserve(m_tasks.size());
        for (int row = 0; row < int(m_tasks.size()); ++row)
            m_rows.insert(m_tasks[row], row);
    }
    return m_rows.value(task, -1);
}

void KanbanColumnModel::taskChanged(const TolvuTask *task)
{
    const int row = rowOf(task);
    if (row >= 0)
        emit dataChanged(index(row), index(row));
}

void KanbanColumnModel::insertTask(TolvuTask *task, int row)
{
    row = std::clamp(row, 0, int(m_tasks.size()));
    beginInsertRows({}, row, row);
    m_tasks.insert(row, task);
    rowsChangedFrom(row);
    endInsertRows();
}

void KanbanColumnModel::rowsChangedFrom(int row)
{
    if (m_rows.isEmpty())
        return;
    // In order, the binary search finds the rows: the index is let go rather than made again.
    if (m_order) {
        m_rows.clear();
        m_lookups = 0;
        return;
    }
    for (int i = row; i < int(m_tasks.size()); ++i)
        m_rows.insert(m_tasks[i], i);
}

bool KanbanColumnModel::moveTask(const TolvuTask *task, int row)
{
    const int from = rowOf(task);
    if (from < 0)
        return false;
    row = std::clamp(row, 0, int(m_tasks.size()) - 1);
    if (row == from)
        return true;
    // The destination of beginMoveRows counts the moved row in.
    beginMoveRows({}, from, from, {}, row > from ? row + 1 : row);
    m_tasks.move(from, row);
    rowsChangedFrom(std::min(from, row));
    endMoveRows();
    return true;
}

bool KanbanColumnModel::removeTask(const TolvuTask *task)
{
    const int row = rowOf(task);
    if (row < 0)
        return false;
    beginRemoveRows({}, row, row);
    m_tasks.removeAt(row);
    if (!m_rows.isEmpty())
        m_rows.remove(task);
    rowsChangedFrom(row);
    endRemoveRows();
    return true;
}

int KanbanColumnModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_tasks.size());
}

QVariant KanbanColumnModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_tasks.size())
        return {};
    TolvuTask *task = m_tasks[index.row()];
    switch (role) {
    case TaskCardDelegate::TaskRole:
        return QVariant::fromValue<tolvu::model::ModelObject *>(task);
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole: return task->title();
    default: return {};
    }
}

Qt::ItemFlags KanbanColumnModel::flags(const QModelIndex &index) const
{
    return index.isValid() ? Qt::ItemIsEnabled : Qt::NoItemFlags;
}

// ---- KanbanColumn

class KanbanColumn::Header final : public QWidget
{
public:
    explicit Header(KanbanColumn *column) : QWidget(column), m_column(column)
    {
        setFixedHeight(QFontMetrics(taskViewFont(13, QFont::DemiBold)).height() + 2 * kHeaderInsetY);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const StatusDefinition *status = m_column->status();
        const QRect inner = rect().adjusted(kHeaderInsetX, kHeaderInsetY, -kHeaderInsetX, -kHeaderInsetY);
        const int centreY = inner.center().y();

        const QFont countFont = taskViewFont(11);
        const QString count = m_column->countText();
        const QFontMetrics countMetrics(countFont);
        const int countWidth = countMetrics.horizontalAdvance(count) + 2 * kCountInsetX;
        const int countHeight = countMetrics.height() + 2 * kCountInsetY;
        const QRect countRect(inner.right() + 1 - countWidth, centreY - countHeight / 2 + 1, countWidth, countHeight);
        painter.setPen(Qt::NoPen);
        painter.setBrush(theme::ui::quaternaryFill(palette()));
        painter.drawRoundedRect(countRect, countHeight / 2.0, countHeight / 2.0);
        painter.setFont(countFont);
        painter.setPen(theme::ui::tertiaryColor(palette()));
        painter.drawText(countRect, Qt::AlignCenter, count);

        painter.setPen(Qt::NoPen);
        painter.setBrush(status ? status->displayColor() : QColor());
        painter.drawEllipse(QRectF(inner.left(), centreY + 0.5 - kHeaderDot / 2.0, kHeaderDot, kHeaderDot));

        const QFont labelFont = taskViewFont(13, QFont::DemiBold);
        const int labelLeft = inner.left() + kHeaderDot + kColumnHeaderSpacing;
        const QRect labelRect(labelLeft, inner.top(), countRect.left() - kColumnHeaderSpacing - labelLeft, inner.height());
        painter.setFont(labelFont);
        painter.setPen(palette().color(QPalette::WindowText));
        painter.drawText(labelRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                         QFontMetrics(labelFont).elidedText(m_column->headerLabel(), Qt::ElideRight, labelRect.width()));
    }

private:
    KanbanColumn *m_column;
};

KanbanColumn::KanbanColumn(TaskKanbanView *board, StatusDefinition *status, bool includeUnmatched,
                           theme::ThemeManager *theme, model::DocumentStore *documents, QWidget *parent)
    : QWidget(parent), m_board(board), m_status(status), m_includeUnmatched(includeUnmatched), m_theme(theme),
      m_header(new Header(this)), m_list(new CardList(this)), m_model(new KanbanColumnModel(this)),
      m_delegate(new TaskCardDelegate(theme, documents, m_list)), m_slots(new KanbanSlotDelegate(this, m_delegate))
{
    setAcceptDrops(true);
    setObjectName(QStringLiteral("KanbanColumn"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(kColumnSpacing);
    layout->addWidget(m_header);
    layout->addWidget(m_list, 1);

    // The card shadow reaches into the gaps between cards: rows overlap it so that the cards
    // themselves are kCardGap apart and kListInsetX from the column's edges.
    const int shadow = TaskCardPainter::shadowMargin(m_delegate->colors(palette()));
    const int vertical = (kCardGap - 2 * shadow) / 2;
    m_delegate->setMargins(QMargins(kListInsetX - shadow, vertical, kListInsetX - shadow, kCardGap - 2 * shadow - vertical));
    m_delegate->setStatuses([this] { return m_statuses; });
    m_list->setItemDelegate(m_slots);
    auto *cards = static_cast<CardList *>(m_list);
    cards->cards = m_delegate;
    cards->onDragStart = [this](const QModelIndex &index) {
        if (TolvuTask *task = TaskCardDelegate::taskAt(index))
            startDrag(task);
    };
    cards->paintEmptyPlaceholder = [this](QPainter *painter) {
        if (m_board && m_board->activeDropTarget() == KanbanDropTarget{headerLabel(), 0})
            m_slots->paintPlaceholderAt(painter,
                                        QRectF(kListInsetX, kCardGap / 2.0, m_list->viewport()->width() - 2 * kListInsetX,
                                               kPlaceholderHeight),
                                        m_list->palette());
    };
    m_list->setModel(m_model);
    m_motion = new ListMotion(
        m_list, QStringLiteral("kanbanColumn"),
        [this](const QModelIndex &index, const QRect &rowRect, QList<ListMotion::Item> &items) {
            m_slots->itemsOf(index, rowRect, items);
        },
        [this](quintptr key) {
            const int row = key == KanbanColumn::placeholderMotionKey ? -1 : m_model->rowOf(reinterpret_cast<const TolvuTask *>(key));
            return row >= 0 ? m_model->index(row) : QModelIndex();
        });
    m_motion->setExtraItems([this] {
        QList<ListMotion::Item> items;
        if (count() == 0 && m_board && m_board->activeDropTarget() == KanbanDropTarget{headerLabel(), 0})
            items.append({KanbanColumn::placeholderMotionKey, QRect(0, 0, m_list->viewport()->width(), kPlaceholderBlock)});
        return items;
    });
    cards->motion = m_motion;
    cards->estimatedHeight = [this](const CardList *list) {
        return m_delegate->estimatedRowHeight(list->viewport()->width(), list->palette());
    };
    cards->differingRows = [this] { return dragRows(); };
    cards->rowOfTask = [this](const TolvuTask *task) { return m_model->rowOf(task); };
    m_delegate->setMotion(m_motion);
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setFocusPolicy(Qt::NoFocus);
    static_cast<CardList *>(m_list)->setViewportMargins(0, kListTop - shadow, 0, kListInsetBottom + kEndZone);
    // The column's own fill shows through the list; the palette's other roles stay the window's, so
    // the cards resolve their colours for its appearance.
    m_list->viewport()->setAutoFillBackground(false);
    m_list->setAutoFillBackground(false);
    QPalette clear = m_list->palette();
    clear.setColor(QPalette::Base, Qt::transparent);
    m_list->setPalette(clear);

    connect(m_delegate, &TaskCardDelegate::toggleRequested, this, &KanbanColumn::toggleRequested);
    connect(m_delegate, &TaskCardDelegate::cardTapped, this, &KanbanColumn::cardTapped);
    if (status)
        connect(status->notifier(), &model::ModelNotifier::propertyChanged, m_header,
                qOverload<>(&QWidget::update));
}

void KanbanColumn::setAllTasks(const QList<TolvuTask *> &allTasks, const QList<StatusDefinition *> &statuses)
{
    setColumnTasks(tasks::columnTasks(m_status ? m_status->label() : QString(), allTasks, statuses, m_includeUnmatched),
                   statuses);
}

void KanbanColumn::setColumnTasks(const QList<TolvuTask *> &cards, const QList<StatusDefinition *> &statuses)
{
    m_statuses = statuses;
    const int before = count();
    m_model->setTasks(cards);
    if (count() != before)
        m_header->update();
    static_cast<CardList *>(m_list)->layOutFirstRows();
}

void KanbanColumn::insertCard(TolvuTask *task, int row)
{
    m_model->insertTask(task, row);
    m_header->update();
    static_cast<CardList *>(m_list)->layOutFirstRows();
}

void KanbanColumn::removeCard(const TolvuTask *task)
{
    if (!m_model->removeTask(task))
        return;
    m_header->update();
    static_cast<CardList *>(m_list)->layOutFirstRows();
}

void KanbanColumn::moveCard(const TolvuTask *task, int row)
{
    if (m_model->moveTask(task, row))
        static_cast<CardList *>(m_list)->layOutFirstRows();
}

void KanbanColumn::setColumnWidth(double width)
{
    setFixedWidth(int(std::round(width)));
}

void KanbanColumn::taskChanged(const TolvuTask *task, bool remeasure)
{
    if (m_model->rowOf(task) < 0)
        return;
    if (remeasure) {
        m_delegate->forgetHeight(task);
        static_cast<CardList *>(m_list)->resizeRows({m_model->rowOf(task)});
    }
    else
        m_model->taskChanged(task);
}

std::optional<QRect> KanbanColumn::cardRect(const TolvuTask *task) const
{
    const int row = m_model->rowOf(task);
    if (row < 0)
        return std::nullopt;
    const QModelIndex index = m_model->index(row);
    QList<ListMotion::Item> items;
    m_slots->itemsOf(index, m_list->visualRect(index), items);
    for (const ListMotion::Item &item : std::as_const(items)) {
        if (item.key == ListMotion::keyOf(task))
            return item.rect;
    }
    return std::nullopt;
}

StatusDefinition *KanbanColumn::status() const
{
    return m_status;
}

qint64 KanbanColumn::sizedRowCount() const
{
    return m_slots->sizedRows();
}

QString KanbanColumn::headerLabel() const
{
    return m_status ? m_status->label() : QString();
}

QString KanbanColumn::countText() const
{
    return locale().toString(count());
}

void KanbanColumn::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const theme::DesignTokens &tokens = m_theme ? m_theme->tokens() : theme::DesignTokens::standard();
    QColor fill = theme::ui::resolvedColor(tokens.colors.backgroundSecondary, palette());
    fill.setAlphaF(fill.alphaF() * 0.5f);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(QRectF(rect()), kColumnRadius, kColumnRadius);
}

theme::ThemeManager *KanbanColumn::theme() const
{
    return m_theme;
}

QMimeData *KanbanColumn::makeDragProvider(TolvuTask *task)
{
    if (m_board)
        m_board->setDraggingTaskID(task->id());
    auto *data = new QMimeData;
    data->setData(model::TolvuTaskDragItem::mimeType(), model::TolvuTaskDragItem{task->id()}.encode());
    return data;
}

void KanbanColumn::finishDrag(const QUuid &taskId)
{
    if (!m_board)
        return;
    QPointer<TaskKanbanView> board = m_board;
    core::Scheduler::current()->schedule(kDragEndDelayMs, false, board, [board, taskId] {
        if (board)
            board->clearDragIfCurrent(taskId);
    });
}

void KanbanColumn::startDrag(TolvuTask *task)
{
    if (!task || !m_board)
        return;
    const QUuid taskId = task->id();
    // The preview: the same card, a little narrower than the column.
    TolvuTaskCard preview(task, m_statuses, false, {}, m_theme, m_board->m_documents);
    const int width = std::max(1, int(std::round(m_board->columnWidth())) - kDragPreviewInset);
    preview.resize(width, preview.heightForWidth(width));
    const QPixmap image = preview.grab();

    QPointer<KanbanColumn> self(this);
    QPointer<TaskKanbanView> board = m_board;
    // The board owns the drag: a status change while it runs may replace this column.
    auto *drag = new QDrag(board);
    drag->setMimeData(makeDragProvider(task));
    drag->setPixmap(image);
    drag->setHotSpot(QPoint(image.width() / 2, image.height() / 2));
    drag->exec(Qt::MoveAction);
    // The drag is over, dropped or not: its end clears the mark unless a drop did.
    if (self)
        self->finishDrag(taskId);
    else if (board)
        board->clearDragIfCurrent(taskId);
}

std::optional<KanbanDropTarget> KanbanColumn::dropTargetAt(const QPoint &pos) const
{
    const QString label = headerLabel();
    if (pos.y() < m_header->geometry().bottom() + 1 || !rect().contains(pos))
        return std::nullopt;
    const QRect viewport(m_list->viewport()->mapTo(this, QPoint(0, 0)), m_list->viewport()->size());
    if (pos.y() < viewport.top())
        return KanbanDropTarget{label, 0};
    if (pos.y() <= viewport.bottom()) {
        const QModelIndex index = m_list->indexAt(m_list->viewport()->mapFrom(this, pos));
        if (index.isValid())
            return KanbanDropTarget{label, index.row()};
    }
    return KanbanDropTarget{label, count()};
}

bool KanbanColumn::validateDrop() const
{
    return m_board && m_board->draggingTaskID().has_value();
}

void KanbanColumn::dropEntered(const KanbanDropTarget &target)
{
    if (m_board)
        m_board->setActiveDropTarget(target);
}

void KanbanColumn::dropExited(const KanbanDropTarget &target)
{
    if (!m_board)
        return;
    QPointer<TaskKanbanView> board = m_board;
    core::Scheduler::current()->schedule(kDropExitDelayMs, false, board, [board, target] {
        if (board && board->activeDropTarget() == target)
            board->setActiveDropTarget(std::nullopt);
    });
}

bool KanbanColumn::performDrop(const KanbanDropTarget &target)
{
    return handleDrop(target.index);
}

void KanbanColumn::hoverAt(const QPoint &pos)
{
    const std::optional<KanbanDropTarget> target = dropTargetAt(pos);
    if (target == m_hovered)
        return;
    if (m_hovered)
        dropExited(*m_hovered);
    m_hovered = target;
    if (target)
        dropEntered(*target);
}

void KanbanColumn::dragEnterEvent(QDragEnterEvent *event)
{
    // The payload is never read: the board knows which card it is dragging.
    if (!validateDrop() || !event->mimeData()->hasFormat(model::TolvuTaskDragItem::mimeType())) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::MoveAction);
    event->accept();
    hoverAt(event->position().toPoint());
}

void KanbanColumn::dragMoveEvent(QDragMoveEvent *event)
{
    if (!validateDrop()) {
        event->ignore();
        return;
    }
    hoverAt(event->position().toPoint());
    event->setDropAction(Qt::MoveAction);
    if (m_hovered)
        event->accept();
    else
        event->ignore();
}

void KanbanColumn::dragLeaveEvent(QDragLeaveEvent *)
{
    if (const std::optional<KanbanDropTarget> left = std::exchange(m_hovered, std::nullopt))
        dropExited(*left);
}

void KanbanColumn::dropEvent(QDropEvent *event)
{
    const std::optional<KanbanDropTarget> target = dropTargetAt(event->position().toPoint());
    m_hovered.reset();
    if (!validateDrop() || !target || !performDrop(*target)) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::MoveAction);
    event->accept();
}

bool KanbanColumn::handleDrop(int index)
{
    if (!m_board || !m_board->draggingTaskID())
        return false;
    model::TaskStore *store = m_board->m_taskStore;
    if (!store)
        return false;
    TolvuTask *task = m_board->draggingTask();
    for (TolvuTask *candidate : task ? QList<TolvuTask *>() : store->tasks()) {
        if (candidate->id() == *m_board->draggingTaskID()) {
            task = candidate;
            break;
        }
    }
    if (!task)
        return false;
    const QString oldStatus = task->status();
    // The store is written at once; the board settles over 0.25 s as its columns follow.
    m_board->prepareDropMotion(this, task);
    moveDroppedTask(oldStatus == headerLabel(), task, index, oldStatus);
    m_board->startDropMotion();
    return true;
}

void KanbanColumn::moveDroppedTask(bool sameColumn, TolvuTask *task, int index, const QString &oldStatus)
{
    QPointer<TaskKanbanView> board = m_board;
    const QString label = headerLabel();
    // Counted on the cards as laid out when the drop came, before the task changes.
    const int position = kanbanInsertPosition(columnTasks(), index, label, task);
    if (!sameColumn) {
        task->setStatus(label);
        if (m_status && m_status->isCompleted()) {
            if (!task->checked()) {
                task->setChecked(true);
                task->setCompletedAt(core::Clock::currentTime());
            }
        } else if (task->checked()) {
            task->setChecked(false);
            task->setCompletedAt(std::nullopt);
        }
    }
    // Only the moved task takes a new order when its neighbours leave room for it; the column it left
    // keeps its gap, so its old status asks for nothing. One save for the whole drop.
    Q_UNUSED(oldStatus)
    if (lifecycle::TaskReconciler *reconciler = board->m_reconciler) {
        // The column's cards are the label's tasks in their order (the first column's also those of
        // statuses without a column): those of the label, the moved one aside.
        QList<TolvuTask *> others;
        if (!m_includeUnmatched) {
            // Every card here carries the label: the list without the moved card, none of them read.
            others = columnTasks();
            others.removeOne(task);
        } else {
            others.reserve(count());
            for (TolvuTask *card : columnTasks()) {
                if (card != task && card->status() == label && card->id() != task->id())
                    others.append(card);
            }
        }
        reconciler->placeTask(task, others, position, !sameColumn, lifecycle::StoreRefresh::Skip);
    }
    if (!board)
        return;
    board->setSortOption(TaskSortOption::manual);
    board->setActiveDropTarget(std::nullopt);
    board->setDraggingTaskID(std::nullopt);
}

QList<int> KanbanColumn::dragRows() const
{
    QList<int> rows;
    if (const std::optional<KanbanDropTarget> &target = m_slots->target()) {
        // The neighbours too: a card that came in at the place since moved the place's row by one.
        for (int row = target->index - 1; row <= target->index + 1; ++row)
            rows.append(row);
        rows.append(count() - 1);
    }
    if (const TolvuTask *dragged = m_slots->draggingTask())
        rows.append(m_model->rowOf(dragged));
    return rows;
}

void KanbanColumn::dragStateChanged(bool relayout)
{
    QList<int> rows = dragRows();
    const std::optional<KanbanDropTarget> &target = m_board ? m_board->activeDropTarget() : std::nullopt;
    m_slots->setState(m_board ? m_board->draggingTaskID() : std::nullopt, m_board ? m_board->draggingTask() : nullptr,
                      target && target->statusLabel == headerLabel() ? target : std::nullopt);
    if (!relayout)
        return;
    // The rows the drag changed, before and after, are sized again: no other row's size changes.
    rows += dragRows();
    static_cast<CardList *>(m_list)->resizeRows(rows);
}

} // namespace tolvu::tasks
