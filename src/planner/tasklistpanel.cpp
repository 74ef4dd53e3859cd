/*
 * Shows the planner's tasks as cards under a filter bar, with completed tasks below a header that
 * opens a date menu. Changes in the state, the store or the clock set flags and lead to rebuild,
 * which feeds the keeper; publish then carries the keeper's steps into the row model and the list
 * view, which measures the rows in view. Long task lists are read in slices on timer turns. A
 * hidden panel marks itself stale and catches up in showEvent. Actions that move rows capture
 * their positions before they write, so that the motion can start from the old places.
 */
#include "tasklistpanel.h"

#include "plannerstate.h"
#include "scheduleedits.h"
#include "tasklistpanelmodel.h"

#include <core/clock.h>
#include <core/minuteticker.h>
#include <lifecycle/taskreconciler.h>
#include <model/modelcontext.h>
#include <model/statusdefinition.h>
#include <model/taskschedule.h>
#include <model/taskstore.h>
#include <model/tolvutask.h>
#include <tasks/listmotion.h>
#include <tasks/taskcard.h>
#include <tasks/taskcardpainter.h>
#include <tasks/tasklistview.h>
#include <theme/ui/textcontrast.h>
#include <theme/contrast.h>
#include <theme/designtokens.h>
#include <theme/thememanager.h>
#include <theme/ui/motion.h>
#include <theme/ui/symbolicon.h>
#include <theme/ui/viewstyle.h>

#include <QAbstractButton>
#include <QActionGroup>
#include <QApplication>
#include <QContextMenuEvent>
#include <QHoverEvent>
#include <QDrag>
#include <QEvent>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPersistentModelIndex>
#include <QScrollBar>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QTimeZone>
#include <QVBoxLayout>
#include <cmath>
#include <limits>
#include <utility>

namespace tolvu::planner {

using model::TolvuTask;
using theme::ui::resolvedColor;

namespace {

constexpr int panelListInsetX = 12;
constexpr int panelListInsetY = 8;
constexpr int panelRowSpacing = 12;
constexpr int panelHeaderTop = 8;
constexpr int panelHeaderInsetX = 4;
constexpr int panelHeaderSpacing = 4;
constexpr int panelSegmentInsetX = 10;
constexpr int panelSegmentInsetY = 4;
// Tasks read for the first screen, then on each later turn until all are read.
constexpr qsizetype panelFirstSlice = 8192;
// With 50,000 tasks the first turn reads 8,192, the next two 16,384 each, and a third later turn
// the remaining 9,040.
constexpr qsizetype panelSlice = 16384;
// Past this many tasks written at once, every task is read again.
constexpr qsizetype panelMaxWritten = 256;

const theme::DesignTokens &panelTokens(const theme::ThemeManager *theme)
{
    return theme ? theme->tokens() : theme::DesignTokens::standard();
}

// One segment of the filter bar: its text on a capsule that the selected segment fills.
class TaskListFilterSegment final : public QAbstractButton
{
public:
    TaskListFilterSegment(const QString &text, QWidget *parent) : QAbstractButton(parent)
    {
        setText(text);
        setCheckable(true);
        setCursor(Qt::PointingHandCursor);
        // The segment can be reached with the Tab key, but a click on it does not take the focus
        // from where it was, such as a search field.
        setFocusPolicy(Qt::TabFocus);
    }

    void setColors(const QColor &selectedText, const QColor &text, const QColor &accent)
    {
        m_selectedText = selectedText;
        m_text = text;
        m_accent = accent;
        update();
    }

    QFont labelFont() const { return tasks::taskViewFont(11, isChecked() ? QFont::DemiBold : QFont::Normal); }

    QSize sizeHint() const override
    {
        // As wide as the semibold text, so that selecting does not move its neighbours.
        const QFontMetrics metrics(tasks::taskViewFont(11, QFont::DemiBold));
        return {metrics.horizontalAdvance(text()) + 2 * panelSegmentInsetX, metrics.height() + 2 * panelSegmentInsetY};
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The one-pixel outline is centred on its path, so the path is drawn in by half a pixel;
        // otherwise half of the line would fall outside the widget and be cut off.
        const QRectF area = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        const double fill = m_fill >= 0 ? m_fill : (isChecked() ? 1.0 : 0.0);
        if (fill > 0) {
            // The faint fill alone barely shows which segment is chosen: an edge in the accent,
            // readable on the panel, marks it.
            const QColor edge =
                theme::readableOn(m_accent, palette().color(QPalette::Window), theme::kControlContrast);
            painter.setPen(QPen(tasks::withAlpha(edge, fill), 1));
            // Edge and fill fade together: at a fill of 0.5 the edge gets alpha 0.5 and the
            // capsule 0.06, half of its final 0.12.
            painter.setBrush(tasks::withAlpha(m_accent, 0.12 * fill));
            painter.drawRoundedRect(area, area.height() / 2, area.height() / 2);
        }
        // Font and text colour follow the checked state and not the fill, so the label changes at
        // once while the capsule behind it is still fading.
        painter.setFont(labelFont());
        painter.setPen(isChecked() ? m_selectedText : m_text);
        painter.drawText(rect(), Qt::AlignCenter, text());
    }

public:
    // How much of the capsule's fill shows while the selection moves; below 0: as the state says.
    void setFill(double fill)
    {
        m_fill = fill;
        update();
    }
    double fill() const { return m_fill >= 0 ? m_fill : (isChecked() ? 1.0 : 0.0); }

private:
    QColor m_selectedText;
    QColor m_text;
    QColor m_accent;
    double m_fill = -1;
};

} // namespace

// The "Completed" header in the list's motion (tasks are keyed by their addresses).
constexpr quintptr completedHeaderMotionKey = 3;

// ---- The list view: rows laid out by kept heights, drags from cards, the context menu, and the
// header's date menu.

class TaskListPanel::CardList final : public QAbstractItemView
{
public:
    explicit CardList(TaskListPanel *panel) : QAbstractItemView(panel), m_panel(panel)
    {
        // Makes Qt send hover events to the viewport; viewportEvent turns them into the hovered
        // row.
        viewport()->setAttribute(Qt::WA_Hover);
    }
    using QAbstractItemView::setViewportMargins;

    // The heights in m_offsets must match the model row for row, so each signal that changes the
    // row structure has a handler that makes the same change to them. The final reset covers rows
    // the model already held before it was connected.
    void setPanelModel(TaskListPanelModel *model)
    {
        setModel(model);
        m_model = model;
        connect(model, &QAbstractItemModel::modelReset, this, &CardList::resetHeights);
        connect(model, &QAbstractItemModel::layoutChanged, this, &CardList::resetHeights);
        connect(model, &QAbstractItemModel::rowsInserted, this, &CardList::rowsCame);
        connect(model, &QAbstractItemModel::rowsRemoved, this, &CardList::rowsWent);
        connect(model, &QAbstractItemModel::rowsMoved, this, &CardList::rowsMovedTo);
        resetHeights();
    }

    // Laid out and painted now.
    void layOutNow()
    {
        // Qt may have put a layout off to a later turn. Running it first lets the scroll range
        // below be worked out from the settled rows.
        executeDelayedItemsLayout();
        updateScrollRange();
        viewport()->update();
    }

    QRect visualRect(const QModelIndex &index) const override
    {
        // A row can exist in the model before its height has been entered here, for instance while
        // an insertion is being announced; it has no rectangle until then.
        if (!index.isValid() || index.row() >= m_offsets.size())
            return {};
        return rowRect(index.row());
    }

    QModelIndex indexAt(const QPoint &point) const override
    {
        if (!m_model)
            return {};
        // Turns the viewport position into a content position: y 30 with the list scrolled by 500
        // looks up 530. Points below the last row yield an invalid index.
        const qint64 y = qint64(point.y()) + verticalScrollBar()->value();
        if (y < 0)
            return {};
        const int row = m_offsets.rowAt(y);
        return row < m_offsets.size() ? m_model->index(row) : QModelIndex();
    }

    void scrollTo(const QModelIndex &index, ScrollHint hint = EnsureVisible) override
    {
        if (!index.isValid() || index.row() >= m_offsets.size())
            return;
        // EnsureVisible scrolls by the least that shows the row. With value 100 and a page of 400,
        // a row at 480 that is 60 high ends at 540, past 500, so the value becomes 140. A row
        // already in view leaves the value alone.
        const qint64 top = m_offsets.offsetOf(index.row());
        const int height = m_offsets.height(index.row());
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

    // Every row is measured again as it comes into view (a card's height or every card's look changed).
    void doItemsLayout() override
    {
        m_offsets.clearMeasured();
        QAbstractItemView::doItemsLayout();
        updateScrollRange();
        viewport()->update();
    }

protected:
    int horizontalOffset() const override { return 0; }
    int verticalOffset() const override { return verticalScrollBar()->value(); }
    bool isIndexHidden(const QModelIndex &) const override { return false; }
    // The list has neither selection nor keyboard focus, so the cursor stays where it is, and the
    // selection overrides around this one, which the base class requires, do nothing.
    QModelIndex moveCursor(CursorAction, Qt::KeyboardModifiers) override { return currentIndex(); }
    void setSelection(const QRect &, QItemSelectionModel::SelectionFlags) override {}
    QRegion visualRegionForSelection(const QItemSelection &) const override { return {}; }

    void updateGeometries() override
    {
        updateScrollRange();
        QAbstractItemView::updateGeometries();
    }
    void resizeEvent(QResizeEvent *event) override
    {
        QAbstractItemView::resizeEvent(event);
        updateScrollRange();
    }
    // Nothing is shifted on screen: paintEvent places the rows from the scroll bar's value, so a
    // full repaint is all that scrolling needs.
    void scrollContentsBy(int, int) override { viewport()->update(); }

    bool viewportEvent(QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::HoverEnter:
        case QEvent::HoverMove: setHover(indexAt(static_cast<QHoverEvent *>(event)->position().toPoint())); break;
        case QEvent::HoverLeave:
        case QEvent::Leave: setHover({}); break;
        default: break;
        }
        return QAbstractItemView::viewportEvent(event);
    }

    void paintEvent(QPaintEvent *) override
    {
        if (!m_model)
            return;
        // The rows in view are measured; the others keep the heights they were laid out with.
        measureVisible();
        QPainter painter(viewport());
        // What left fades under the cards that stay.
        if (m_panel->m_motion && m_panel->m_motion->leavingCount() > 0)
            m_panel->m_motion->paintLeaving(&painter);
        // Read after measureVisible, because rows that prove taller or shorter than estimated
        // change which ones fit in the viewport.
        const auto [first, last] = rowsInView();
        for (int row = first; row <= last; ++row) {
            QStyleOptionViewItem option;
            initViewItemOption(&option);
            option.rect = rowRect(row);
            option.state |= QStyle::State_Enabled;
            const QModelIndex index = m_model->index(row);
            if (index == m_hover)
                option.state |= QStyle::State_MouseOver;
            itemDelegate()->paint(&painter, option, index);
        }
    }

    void mousePressEvent(QMouseEvent *event) override
    {
        // Forgets the candidate of an earlier press, so that a press on the header or on empty
        // space cannot lead to a drag of the card pressed before.
        m_dragIndex = QPersistentModelIndex();
        QAbstractItemView::mousePressEvent(event);
        if (event->button() != Qt::LeftButton)
            return;
        const QModelIndex index = indexAt(event->position().toPoint());
        if (!index.isValid() || m_panel->m_model->kindAt(index.row()) != TaskListPanelModel::RowKind::Task)
            return;
        // Kept as a persistent index, which follows its task when rows come or go between the
        // press and the first move; a plain row number could end up at another card.
        m_dragIndex = index;
        m_pressPos = event->position().toPoint();
    }
    void mouseMoveEvent(QMouseEvent *event) override
    {
        if (m_dragIndex.isValid() && event->buttons().testFlag(Qt::LeftButton)
            && (event->position().toPoint() - m_pressPos).manhattanLength() >= QApplication::startDragDistance()) {
            // The candidate is cleared before startDrag, which runs its own event loop until the
            // drop. Left set, it could start a second drag when the mouse moves again.
            const QPersistentModelIndex index = std::exchange(m_dragIndex, QPersistentModelIndex());
            if (TolvuTask *task = m_panel->m_model->taskAt(index.row()))
                m_panel->startDrag(task);
            return;
        }
        QAbstractItemView::mouseMoveEvent(event);
    }
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        m_dragIndex = QPersistentModelIndex();
        QAbstractItemView::mouseReleaseEvent(event);
    }
    void contextMenuEvent(QContextMenuEvent *event) override
    {
        // The header row has no task, so a right click on it opens no menu, just like one on empty
        // space.
        const QModelIndex index = indexAt(event->pos());
        if (TolvuTask *task = index.isValid() ? m_panel->m_model->taskAt(index.row()) : nullptr)
            m_panel->showContextMenu(task, event->globalPos());
    }

private:
    QRect rowRect(int row) const
    {
        // The subtraction is done in 64 bits and narrowed afterwards: the offset of a far row may
        // exceed int, while its distance from the scroll position is small for rows near the view.
        // Offset 1000 with value 940 gives a top of 60.
        return QRect(0, int(m_offsets.offsetOf(row) - verticalScrollBar()->value()), viewport()->width(),
                     m_offsets.height(row));
    }

    std::pair<int, int> rowsInView() const
    {
        // An empty range with last below first, so loops that run from first to last do nothing.
        if (m_offsets.size() == 0)
            return {0, -1};
        const int value = verticalScrollBar()->value();
        // The scroll value can lie past the last row, for instance when rows have just been
        // removed; the last row is then taken as the first in view.
        const int first = std::min(m_offsets.rowAt(value), m_offsets.size() - 1);
        int last = first;
        qint64 bottom = m_offsets.offsetOf(first) + m_offsets.height(first);
        // Adds rows until their bottom reaches the lower edge of the viewport: with value 100 and
        // a page of 400, until the bottom is at 500 or more. The cost depends on the rows shown
        // and not on the length of the list.
        while (last + 1 < m_offsets.size() && bottom < value + viewport()->height())
            bottom += m_offsets.height(++last);
        return {first, last};
    }

    // A row's height before it is measured: the header's, a card's kept height, or a one-line card's.
    int estimatedHeight(int row, bool readTask) const;

    // readTasks chooses between the two kinds of estimate. A reset passes false, so that the cost
    // per row stays small; inserted rows, usually few, pass true and start out with the height
    // kept for their task.
    std::vector<int> estimatedHeights(int first, int count, bool readTasks) const
    {
        std::vector<int> heights(size_t(std::max(count, 0)));
        for (int i = 0; i < count; ++i)
            heights[size_t(i)] = estimatedHeight(first + i, readTasks);
        return heights;
    }

    void resetHeights()
    {
        // A new list of a million rows reads none of its tasks: the rows in view are measured when drawn.
        m_offsets.reset(m_model ? estimatedHeights(0, m_model->rowCount(), false) : std::vector<int>());
        m_measuredWidth = viewport()->width();
        m_hover = QPersistentModelIndex();
        updateScrollRange();
        viewport()->update();
    }
    void rowsCame(const QModelIndex &parent, int first, int last)
    {
        // The list is flat, so rows reported under a valid parent are none of its own.
        if (parent.isValid())
            return;
        // Only the new rows are estimated; the others keep their heights and measures.
        m_offsets.insert(first, estimatedHeights(first, last - first + 1, true));
        updateScrollRange();
        viewport()->update();
    }
    void rowsWent(const QModelIndex &parent, int first, int last)
    {
        if (parent.isValid())
            return;
        m_offsets.remove(first, last - first + 1);
        updateScrollRange();
        viewport()->update();
    }
    void rowsMovedTo(const QModelIndex &, int first, int last, const QModelIndex &, int destination)
    {
        const int count = last - first + 1;
        std::vector<int> heights;
        for (int row = first; row <= last; ++row)
            heights.push_back(m_offsets.height(row));
        m_offsets.remove(first, count);
        // Qt gives the destination in the numbering from before the move. Moving rows 2 and 3 to 6
        // first takes two heights out, so they go back in at 4; a move upwards needs no
        // correction.
        m_offsets.insert(destination > first ? destination - count : destination, heights);
        updateScrollRange();
        viewport()->update();
    }

    void updateScrollRange()
    {
        const qint64 content = m_offsets.total();
        const int page = viewport()->height();
        verticalScrollBar()->setPageStep(page);
        verticalScrollBar()->setSingleStep(24);
        // Content of 5000 over a page of 600 scrolls from 0 to 4400, and content shorter than the
        // page gives 0. The upper clamp is there because a scroll bar counts in int, while the
        // total height is 64 bits wide.
        verticalScrollBar()->setRange(0, int(std::clamp<qint64>(content - page, 0, std::numeric_limits<int>::max())));
    }

    void measureVisible()
    {
        // Changing the scroll range or value below can call back into the view. The flag keeps
        // such a call from starting a second measurement inside the first.
        if (m_measuring)
            return;
        m_measuring = true;
        if (m_measuredWidth != viewport()->width()) {
            // Every height depends on the width: the rows are measured again as they come into view.
            m_offsets.clearMeasured();
            m_measuredWidth = viewport()->width();
        }
        // The first row in view keeps its top; the rows under it follow their measured heights.
        for (int pass = 0; pass < 4; ++pass) {
            // Measuring can bring more rows into view: if cards estimated at 80 turn out to be 60
            // high, others move up into the space and need measuring too. The loop ends as soon as
            // a pass changes no height, and after four passes at the latest.
            const int value = verticalScrollBar()->value();
            m_panel->m_cards->measureRowsInView(this);
            bool changed = false;
            const auto [first, last] = rowsInView();
            for (int row = first; row <= last; ++row) {
                if (m_offsets.isMeasured(row))
                    continue;
                const int height = estimatedHeight(row, true);
                // Just a height that differs from the one laid out calls for another pass; a row
                // whose estimate was right is marked as measured and costs nothing more.
                changed = changed || height != m_offsets.height(row);
                m_offsets.setHeight(row, height);
                m_offsets.setMeasured(row, true);
            }
            if (!changed)
                break;
            updateScrollRange();
            verticalScrollBar()->setValue(value);
        }
        m_measuring = false;
    }

    void setHover(const QModelIndex &index)
    {
        if (index == m_hover)
            return;
        // The row left behind is repainted before m_hover is replaced, since its rectangle can no
        // longer be found from the new index. Nothing but these two rows is repainted.
        if (m_hover.isValid())
            viewport()->update(visualRect(m_hover));
        m_hover = index;
        if (index.isValid())
            viewport()->update(visualRect(index));
    }

    TaskListPanel *m_panel;
    TaskListPanelModel *m_model = nullptr;
    tasks::RowOffsets m_offsets;
    int m_measuredWidth = -1;
    bool m_measuring = false;
    QPersistentModelIndex m_hover;
    QPersistentModelIndex m_dragIndex;
    QPoint m_pressPos;
};

// ---- Rows: task rows are the task cards; the header row is drawn here.

class TaskListRowDelegate final : public QStyledItemDelegate
{
public:
    TaskListRowDelegate(TaskListPanel *panel, tasks::TaskCardDelegate *cards)
        : QStyledItemDelegate(panel), m_panel(panel), m_cards(cards)
    {
    }

    static bool isHeader(const QModelIndex &index)
    {
        return index.data(TaskListPanelModel::RowKindRole).toInt() == int(TaskListPanelModel::RowKind::CompletedHeader);
    }

    static QFont titleFont() { return tasks::taskViewFont(11, QFont::DemiBold); }
    static QFont menuFont() { return tasks::taskViewFont(11, QFont::Normal); }

    int headerHeight() const
    {
        return panelRowSpacing / 2 + panelHeaderTop + QFontMetrics(titleFont()).height() + panelRowSpacing / 2;
    }

    // The header's text line inside its row.
    QRect lineRect(const QRect &row) const
    {
        // lineRect is the common base of painting and hit testing. It lies 12 + 4 = 16 in from
        // both sides, so a row 300 wide leaves a line of 268.
        const int top = row.top() + panelRowSpacing / 2 + panelHeaderTop;
        return QRect(row.left() + panelListInsetX + panelHeaderInsetX, top,
                     row.width() - 2 * (panelListInsetX + panelHeaderInsetX), QFontMetrics(titleFont()).height());
    }

    QRect menuRect(const QRect &row) const
    {
        // Follows the same steps as paintHeader: title, gap, dot, gap, then the name of the chosen
        // date filter. Both must change together, because editorEvent and completedMenuRect use
        // this rectangle to find the text that paintHeader draws. Its width changes with the
        // chosen filter.
        const QRect line = lineRect(row);
        const QString title = QStringLiteral("Completed");
        const QString dot = QStringLiteral("·");
        int x = line.left() + QFontMetrics(titleFont()).horizontalAdvance(title) + panelHeaderSpacing;
        x += QFontMetrics(m_panel->font()).horizontalAdvance(dot) + panelHeaderSpacing;
        const int width = QFontMetrics(menuFont()).horizontalAdvance(rawValue(m_panel->completedDateFilter()));
        return QRect(x, line.top(), width, line.height());
    }

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        if (isHeader(index))
            return {m_panel->m_list->viewport()->width(), headerHeight()};
        return m_cards->sizeHint(option, index);
    }

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        if (!isHeader(index)) {
            m_cards->paint(painter, option, index);
            return;
        }
        // Drawn through the list's motion under the header's own key, so the header glides along
        // with the cards when rows above it come or go.
        if (m_panel->m_motion)
            m_panel->m_motion->paintItem(painter, completedHeaderMotionKey, [&] { paintHeader(painter, option, index); });
        else
            paintHeader(painter, option, index);
    }

    void paintHeader(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
    {
        // Colours are resolved at each painting and not kept, so a new theme or palette needs just
        // a repaint of the viewport, which applyColors asks for.
        const theme::DesignTokens &tokens = panelTokens(m_panel->m_services.themeManager);
        const QColor background = resolvedColor(tokens.colors.backgroundPrimary, option.palette);
        const QColor tertiary =
            theme::ui::readableText(resolvedColor(tokens.colors.textTertiary, option.palette), background, titleFont());
        const QColor accent =
            theme::ui::readableText(resolvedColor(tokens.colors.accentPrimary, option.palette),
                                    {background, option.palette.color(QPalette::Active, QPalette::Base)}, menuFont());
        const QRect line = lineRect(option.rect);
        painter->save();
        painter->setPen(tertiary);
        painter->setFont(titleFont());
        const QString title = QStringLiteral("Completed");
        painter->drawText(line, Qt::AlignLeft | Qt::AlignVCenter, title);
        int x = line.left() + QFontMetrics(titleFont()).horizontalAdvance(title) + panelHeaderSpacing;
        painter->setFont(m_panel->font());
        painter->drawText(QRect(x, line.top(), line.width(), line.height()), Qt::AlignLeft | Qt::AlignVCenter,
                          QStringLiteral("·"));
        const QRect menu = menuRect(option.rect);
        painter->setFont(menuFont());
        painter->setPen(accent);
        painter->drawText(menu, Qt::AlignLeft | Qt::AlignVCenter, rawValue(m_panel->completedDateFilter()));
        painter->setPen(tertiary);
        painter->drawText(line, Qt::AlignRight | Qt::AlignVCenter,
                          QString::number(index.data(TaskListPanelModel::CompletedCountRole).toLongLong()));
        painter->restore();
    }

protected:
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override
    {
        // QStyledItemDelegate declares editorEvent protected, while it is public in
        // QAbstractItemDelegate. Calling through that base gets past the access rule and, as the
        // method is virtual, still reaches the card delegate's own version.
        if (!isHeader(index))
            return static_cast<QAbstractItemDelegate *>(m_cards)->editorEvent(event, model, option, index);
        if (event->type() != QEvent::MouseButtonRelease)
            return false;
        const auto *mouse = static_cast<QMouseEvent *>(event);
        // The menu opens when the left button is released on the filter's name. A release on the
        // title or the count returns false, which leaves the event unhandled.
        if (mouse->button() != Qt::LeftButton || !menuRect(option.rect).contains(mouse->position().toPoint()))
            return false;
        const QRect menu = menuRect(option.rect);
        m_panel->showCompletedDateMenu(m_panel->m_list->viewport()->mapToGlobal(menu.bottomLeft()));
        return true;
    }

private:
    TaskListPanel *m_panel;
    tasks::TaskCardDelegate *m_cards;
};

// A row without a task is the header. For a task row, readTask false asks for an estimate that is
// not given the task at all, which is what lets a reset of a very long list stay cheap. Defined
// down here because it calls m_rows, whose class is declared after the list.
int TaskListPanel::CardList::estimatedHeight(int row, bool readTask) const
{
    const TolvuTask *task = m_model->taskAt(row);
    if (!task)
        return m_panel->m_rows->headerHeight();
    const int width = viewport()->width();
    return readTask ? m_panel->m_cards->keptRowHeight(*task, width, palette())
                    : m_panel->m_cards->estimatedRowHeight(width, palette());
}

// ---- TaskListPanel

TaskListPanel::TaskListPanel(PlannerState *state, const PlannerServices &services, QWidget *parent)
    : QWidget(parent), m_state(state), m_services(services)
{
    setObjectName(QStringLiteral("TaskListPanel"));
    setAutoFillBackground(true);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    buildFilterBar();
    layout->addWidget(m_filterBar);
    layout->addSpacing(4);
    m_divider = new QWidget(this);
    m_divider->setObjectName(QStringLiteral("taskListDivider"));
    m_divider->setFixedHeight(1);
    m_divider->setAutoFillBackground(true);
    layout->addWidget(m_divider);

    m_stack = new QStackedWidget(this);
    layout->addWidget(m_stack, 1);

    auto *list = new CardList(this);
    m_list = list;
    m_list->setObjectName(QStringLiteral("taskList"));
    m_model = new TaskListPanelModel(this);
    m_cards = new tasks::TaskCardDelegate(m_services.themeManager, m_services.documentStore, m_list);
    // Asks the state each time, so the cards need no new list when the statuses change; the
    // repaint connected further down is enough.
    m_cards->setStatuses([this] { return m_state ? m_state->statuses() : QList<model::StatusDefinition *>(); });
    // Cards stand panelRowSpacing apart and panelListInsetX from the edges; the card's shadow room
    // lies inside those gaps.
    const int shadow = tasks::TaskCardPainter::shadowMargin(m_cards->colors(palette()));
    // With a shadow margin of 4 this gives 2 above and 2 below the card, and two neighbours stand
    // 2 + 4 + 4 + 2 = 12 apart. A shadow of 6 or more leaves no margin instead of a negative one.
    const int vertical = std::max(0, (panelRowSpacing - 2 * shadow) / 2);
    m_cards->setMargins(QMargins(panelListInsetX - shadow, vertical, panelListInsetX - shadow,
                                 std::max(0, panelRowSpacing - 2 * shadow - vertical)));
    m_rows = new TaskListRowDelegate(this, m_cards);
    m_list->setItemDelegate(m_rows);
    // Comes after m_cards and m_rows are set, because the model's signals make the list estimate
    // row heights through both of them.
    list->setPanelModel(m_model);
    // The motion knows rows by key and not by position, since positions change under it. The first
    // function gives a row's key and rectangle, the second finds the row that a key has now.
    m_motion = new tasks::ListMotion(
        m_list, QStringLiteral("plannerTaskRows"),
        [this](const QModelIndex &index, const QRect &rowRect, QList<tasks::ListMotion::Item> &items) {
            const TolvuTask *task = m_model->taskAt(index.row());
            items.append({task ? tasks::ListMotion::keyOf(task) : completedHeaderMotionKey, rowRect});
        },
        [this](quintptr key) {
            const int row = key == completedHeaderMotionKey ? m_model->headerRow()
                                                            : m_model->rowOf(reinterpret_cast<const TolvuTask *>(key));
            // A task that has left the list has no row; the invalid index tells the motion so.
            return row >= 0 ? m_model->index(row) : QModelIndex();
        });
    m_cards->setMotion(m_motion);
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setFocusPolicy(Qt::NoFocus);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Rows are laid out by kept or estimated heights in blocks, which read no text layout: a change
    // costs its rows, and only the rows in view are measured and painted.
    list->setViewportMargins(0, std::max(0, panelListInsetY - vertical - shadow), 0,
                             std::max(0, panelListInsetY - vertical - shadow));
    m_list->viewport()->setAutoFillBackground(false);
    m_stack->addWidget(m_list);

    buildEmptyState();
    m_stack->addWidget(m_emptyState);

    connect(m_cards, &tasks::TaskCardDelegate::toggleRequested, this, &TaskListPanel::toggleTask);
    connect(m_cards, &tasks::TaskCardDelegate::cardTapped, this, &TaskListPanel::taskTapped);

    m_slices = new QTimer(this);
    // A single shot of zero milliseconds fires once the event loop gets back to it, so input and
    // painting get their turn between slices. readNextSlice starts it again while tasks are left.
    m_slices->setSingleShot(true);
    m_slices->setInterval(0);
    connect(m_slices, &QTimer::timeout, this, &TaskListPanel::readNextSlice);
    if (m_services.taskStore) {
        // The keeper looks tasks up by id through this function. The store is held by a QPointer,
        // so the lookup gives an empty list once the store or its context is gone.
        m_keeper.setTasksWithId([store = QPointer<model::TaskStore>(m_services.taskStore)](const QUuid &id) {
            model::ModelContext *context = store ? store->modelContext() : nullptr;
            return context ? context->withId<TolvuTask>(id) : QList<TolvuTask *>();
        });
    }
    if (m_state) {
        // A new task list also puts the search index out of date, as the index was built by
        // walking the old one.
        connect(m_state, &PlannerState::tasksChanged, this, [this] {
            m_searchIndexStale = true;
            scheduleRebuild();
        });
        connect(m_state, &PlannerState::schedulesChanged, this, &TaskListPanel::scheduleRebuild);
        // Has a flag of its own and does not mark the keeper stale: rebuild first tries to narrow
        // the rows already found and reads everything again just when that fails.
        connect(m_state, &PlannerState::searchTextChanged, this, [this] {
            m_searchChanged = true;
            scheduleRebuild();
        });
        connect(m_state, &PlannerState::statusesChanged, m_list->viewport(), qOverload<>(&QWidget::update));
    }
    if (m_services.taskStore)
        connect(m_services.taskStore, &model::StoreScope::changed, this, &TaskListPanel::storeChanged);
    if (m_services.themeManager)
        connect(m_services.themeManager, &theme::ThemeManager::tokensChanged, this, &TaskListPanel::applyColors);
    // The completed section's cut-off and the cards' overdue dates follow the clock.
    auto *ticker = new core::MinuteTicker(this);
    // The keeper is given the current time when it is reset and not afterwards, so a change of
    // date has to restart it.
    connect(ticker, &core::MinuteTicker::datesChanged, this, [this] {
        m_keeperStale = true;
        scheduleRebuild();
    });
    // Needs the segments, the divider, the list and the labels of the empty state, so it runs
    // after all of them are built.
    applyColors();
    // The panel is not visible yet, so the call just marks it stale; the first show event does the
    // reading.
    rebuild();
}

TaskListPanel::~TaskListPanel() = default;

void TaskListPanel::buildFilterBar()
{
    m_filterBar = new QWidget(this);
    m_filterBar->setObjectName(QStringLiteral("taskListFilterBar"));
    auto *row = new QHBoxLayout(m_filterBar);
    row->setContentsMargins(16, 4, 16, 4);
    row->setSpacing(6);
    // Segments are appended in the order of allTaskListFilters and later looked up by int(filter).
    // The two agree as long as that list runs in the order of the enum's values, starting from 0.
    for (const TaskListFilter filter : allTaskListFilters()) {
        auto *segment = new TaskListFilterSegment(rawValue(filter), m_filterBar);
        segment->setObjectName(QStringLiteral("filterSegment-") + rawValue(filter));
        segment->setChecked(filter == m_filter);
        // A second press on the selected segment keeps it selected: setFilter sets every segment.
        connect(segment, &QAbstractButton::clicked, this, [this, filter] { setFilter(filter); });
        row->addWidget(segment, 0, Qt::AlignVCenter);
        m_segments.append(segment);
    }
    row->addStretch(1);
    m_segmentMotion = new theme::ui::Motion(m_filterBar, QStringLiteral("plannerFilterSegment"));
}

void TaskListPanel::buildEmptyState()
{
    m_emptyState = new QWidget(this);
    m_emptyState->setObjectName(QStringLiteral("taskListEmptyState"));
    auto *column = new QVBoxLayout(m_emptyState);
    column->setSpacing(8);
    column->addStretch(1);
    // The position of a label is its role: 0 is the symbol, 1 the title and 2 the hint.
    // applyColors relies on the same positions, giving 0 a pixmap and the other two a text colour.
    for (int i = 0; i < 3; ++i) {
        auto *label = new QLabel(m_emptyState);
        label->setAlignment(Qt::AlignHCenter);
        column->addWidget(label, 0, Qt::AlignHCenter);
        m_emptyTexts.append(label);
    }
    static_cast<QLabel *>(m_emptyTexts.at(0))->setObjectName(QStringLiteral("emptyStateSymbol"));
    static_cast<QLabel *>(m_emptyTexts.at(1))->setText(QStringLiteral("No tasks"));
    static_cast<QLabel *>(m_emptyTexts.at(1))->setFont(tasks::taskViewFont(14, QFont::Medium));
    static_cast<QLabel *>(m_emptyTexts.at(2))->setText(QStringLiteral("Tasks you add will appear here."));
    static_cast<QLabel *>(m_emptyTexts.at(2))->setFont(tasks::taskViewFont(12, QFont::Normal));
    column->addStretch(1);
}

void TaskListPanel::applyColors()
{
    // setPalette below sends a palette change to this widget, and changeEvent answers by calling
    // applyColors. The flag ends that circle at the first nested call.
    if (m_applyingColors)
        return;
    m_applyingColors = true;
    const theme::DesignTokens &tokens = panelTokens(m_services.themeManager);
    // The scheme comes from what the panel inherits: its own window colour is the one set here.
    const QPalette base = theme::ui::inheritedPalette(this);
    const QColor background = resolvedColor(tokens.colors.backgroundPrimary, base);
    const QColor primary = resolvedColor(tokens.colors.textPrimary, base);
    const QColor secondary = resolvedColor(tokens.colors.textSecondary, base);
    const QColor tertiary = resolvedColor(tokens.colors.textTertiary, base);
    const QColor accent = resolvedColor(tokens.colors.accentPrimary, base);

    QPalette own = palette();
    own.setColor(QPalette::Window, background);
    own.setColor(QPalette::Base, background);
    setPalette(own);
    QPalette divider = m_divider->palette();
    divider.setColor(QPalette::Window, resolvedColor(tokens.colors.borderLight, base));
    m_divider->setPalette(divider);
    for (QAbstractButton *segment : std::as_const(m_segments))
        static_cast<TaskListFilterSegment *>(segment)->setColors(primary, secondary, accent);
    auto *symbol = static_cast<QLabel *>(m_emptyTexts.at(0));
    symbol->setPixmap(theme::ui::SymbolIcon::pixmap(QStringLiteral("checkmark.square"), QSize(32, 32), tertiary,
                                                    devicePixelRatioF()));
    const QList<std::pair<int, QColor>> textColors = {{1, secondary}, {2, tertiary}};
    for (const auto &[i, color] : textColors) {
        QPalette text = m_emptyTexts.at(i)->palette();
        text.setColor(QPalette::WindowText, color);
        m_emptyTexts.at(i)->setPalette(text);
    }
    m_list->viewport()->update();
    m_applyingColors = false;
}

void TaskListPanel::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange)
        applyColors();
}

void TaskListPanel::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The panel already counts as visible when the show event arrives, so rebuild no longer turns
    // back and reads what was missed while hidden.
    if (m_stale)
        rebuild();
}

void TaskListPanel::storeChanged(const model::StoreChange &change)
{
    // One task can be reported several times in a row, once for each column. Remembering the last
    // one drops these repeats cheaply; those further apart are dropped in rebuild.
    TolvuTask *last = nullptr;
    change.forEachWritten<TolvuTask>([this, &last](TolvuTask *task, int column) {
        // A changed title or body can change the height of a card, so the rows are laid out again
        // on the next publish.
        if (column == TolvuTask::TitleColumn || column == TolvuTask::BodyColumn)
            m_remeasure = true;
        if (column == TolvuTask::TitleColumn || column == TolvuTask::TagsColumn)
            m_searchIndexStale = true;
        // The comparison lets the list grow to 257, one above the limit. That is what rebuild
        // looks for to read every task again, so writes beyond it need not be recorded.
        if (task != last && m_writtenTasks.size() <= panelMaxWritten)
            m_writtenTasks.append(task);
        last = task;
        m_rebuildAsked = true;
    });
    change.forEachWritten<model::TaskSchedule>([this](model::TaskSchedule *schedule, int column) {
        // The list depends just on which tasks have a schedule, so a schedule that was merely
        // moved or resized causes no work here.
        if (column == model::TaskSchedule::TaskIdColumn) {
            m_writtenSchedules.append(schedule);
            m_rebuildAsked = true;
        }
    });
    // The list is current on the store's turn, with the planner's copies it filled from the store.
    if (m_rebuildAsked)
        rebuild();
}

void TaskListPanel::setFilter(TaskListFilter filter)
{
    for (const TaskListFilter each : allTaskListFilters())
        m_segments.at(int(each))->setChecked(each == filter);
    if (filter == m_filter)
        return;
    // The capsule's fill passes from the old segment to the new one.
    auto *from = static_cast<TaskListFilterSegment *>(m_segments.at(int(m_filter)));
    auto *to = static_cast<TaskListFilterSegment *>(m_segments.at(int(filter)));
    // At progress 0.25 the old segment shows 0.75 of its fill and the new one 0.25. When the
    // motion ends, -1 hands the fill of every segment back to its checked state, so none is left
    // partly filled.
    m_segmentMotion->start(
        theme::ui::AnimationCurve::easeInOut(0.15),
        [from, to](double progress) {
            from->setFill(1 - progress);
            to->setFill(progress);
        },
        [segments = m_segments] {
            for (QAbstractButton *segment : segments)
                static_cast<TaskListFilterSegment *>(segment)->setFill(-1);
        });
    // Set after the old segment was looked up through m_filter. Another filter may admit tasks
    // that the keeper passed over, so the keeper must start again. The signal goes out before the
    // rebuild: its receivers see the new filter, but still the old rows.
    m_filter = filter;
    m_keeperStale = true;
    emit filterChanged();
    // The list follows the segment at once; its rows move, come and go over 0.15 s.
    if (isVisible() && m_motion->capture())
        m_motion->startLater(theme::ui::AnimationCurve::easeInOut(0.15));
    rebuild();
}

void TaskListPanel::setCompletedDateFilter(PlannerCompletedDateFilter filter)
{
    if (filter == m_completedDateFilter)
        return;
    m_completedDateFilter = filter;
    m_keeperStale = true;
    emit completedDateFilterChanged();
    rebuild();
}

QSet<QUuid> TaskListPanel::scheduledTaskIds() const
{
    return m_state ? planner::scheduledTaskIds(m_state->schedules()) : QSet<QUuid>();
}

// Filters the whole task list afresh on each call, with the same settings the keeper gets. The
// result is therefore complete even while the slices are still being read, at the price of a full
// pass over the tasks.
QList<TolvuTask *> TaskListPanel::filteredTasks() const
{
    if (!m_state)
        return {};
    TaskListQuery query;
    query.filter = m_filter;
    query.searchText = m_state->searchText();
    query.completedDateFilter = m_completedDateFilter;
    return filteredPanelTasks(m_state->tasks(), scheduledTaskIds(), query, core::Clock::currentTime(),
                              QTimeZone::systemTimeZone());
}

QList<TolvuTask *> TaskListPanel::incompleteTasks() const
{
    return taskListSections(filteredTasks()).incomplete;
}

QList<TolvuTask *> TaskListPanel::completedTasks() const
{
    return taskListSections(filteredTasks()).completed;
}

// Brings the list fully up to date before returning, without waiting for the timer. The loop reads
// until no tasks are left, and the rows are then published once. A hidden panel stays stale and is
// left as it is.
void TaskListPanel::applyPendingChanges()
{
    rebuild();
    if (m_stale || m_keeper.isComplete())
        return;
    m_slices->stop();
    while (m_keeper.readMore(std::numeric_limits<int>::max())) {
    }
    publish();
}

void TaskListPanel::restartKeeper()
{
    // The full read that follows sees the current tasks and schedules, so the writes noted one by
    // one are already covered and are dropped.
    m_keeperStale = false;
    m_writtenTasks.clear();
    m_writtenSchedules.clear();
    TaskListQuery query;
    query.filter = m_filter;
    query.searchText = m_state ? m_state->searchText() : QString();
    query.completedDateFilter = m_completedDateFilter;
    // The search's index is made in slices, each ahead of the tasks read with it.
    if (m_state && !query.searchText.isEmpty() && m_searchIndexStale) {
        m_searchIndex = TaskSearchIndex();
        m_searchIndexStale = false;
    }
    // The index is extended before the keeper reads its first slice, because the keeper looks the
    // tasks of that slice up in it.
    if (m_state && !query.searchText.isEmpty())
        m_searchIndex.extend(m_state->tasks(), panelFirstSlice - m_searchIndex.size());
    // The keeper gets a pointer to the index, so what readNextSlice adds later is there for it
    // too. A stale index can remain here just when there is no search text or no state, and null
    // is passed then.
    m_keeper.reset(m_state ? m_state->tasks() : QList<TolvuTask *>(),
                   m_state ? m_state->schedules() : QList<model::TaskSchedule *>(), query,
                   core::Clock::currentTime(), QTimeZone::systemTimeZone(),
                   m_searchIndexStale ? nullptr : &m_searchIndex);
    // Read at once and not on the timer, so the first rows can be published in the same turn.
    m_keeper.readMore(panelFirstSlice);
}

// Chooses the cheapest way to bring the keeper up to date: nothing while hidden, a narrowed
// search, the written tasks alone, or a full restart. Whatever the keeper has ready is then
// published, and the timer fetches the rest.
void TaskListPanel::rebuild()
{
    m_rebuildAsked = false;
    if (!isVisible()) {
        m_stale = true;
        m_slices->stop();
        return;
    }
    // Coming out of a stale state means changes were passed over or a slice was cut short, so
    // reading single writes would not be enough.
    if (std::exchange(m_stale, false))
        m_keeperStale = true;
    // A longer search over a short list reads the rows listed; any other reads every task again.
    if (std::exchange(m_searchChanged, false) && !m_keeperStale
        && !(m_state && m_keeper.narrowSearch(m_state->searchText(), panelSlice)))
        m_keeperStale = true;
    if (m_keeperStale || m_writtenTasks.size() > panelMaxWritten) {
        restartKeeper();
    } else if (m_state) {
        // What changed since the last turn, and only that, is read again.
        m_keeper.setTasks(m_state->tasks());
        // Lists and written schedules go in before the written tasks, so that each task is judged
        // against the current set of scheduled tasks.
        m_keeper.setSchedules(m_state->schedules());
        for (model::TaskSchedule *schedule : std::exchange(m_writtenSchedules, {}))
            m_keeper.scheduleWritten(schedule);
        // A task written, then another, then the first again is noted twice; the set has it read
        // once.
        QSet<TolvuTask *> seen;
        for (TolvuTask *task : std::exchange(m_writtenTasks, {})) {
            if (seen.contains(task))
                continue;
            seen.insert(task);
            m_keeper.taskWritten(task);
        }
    }
    if (!m_keeper.isComplete())
        m_slices->start();
    publish();
}

void TaskListPanel::readNextSlice()
{
    // The panel was hidden between two slices. Reading stops with the timer unarmed, and the next
    // show starts over from the first slice.
    if (!isVisible()) {
        m_stale = true;
        return;
    }
    // Keeps the index ahead of the keeper: with 8,192 tasks read and as many indexed, it asks for
    // 8,192 + 16,384 - 8,192 = 16,384 more. Both must walk the same list, so nothing is added
    // while the keeper still holds an older one.
    if (m_state && !m_searchIndexStale && !m_state->searchText().isEmpty() && m_keeper.tasks() == m_state->tasks())
        m_searchIndex.extend(m_state->tasks(), m_keeper.readCount() + panelSlice - m_searchIndex.size());
    if (m_keeper.readMore(panelSlice))
        m_slices->start();
    // Each slice's rows go below those shown: the list costs what the slice found.
    publish();
}

void TaskListPanel::publish()
{
    const bool complete = m_keeper.isComplete();
    // Takes the steps gathered since the last publish; they have to reach the model now, or its
    // rows would no longer match the keeper's sections.
    TaskListKeeper::Steps steps = m_keeper.takeSteps();
    auto *cards = static_cast<CardList *>(m_list);
    const auto isScheduled = [this](const QUuid &id) { return m_keeper.isScheduled(id); };
    if (steps.restarted) {
        // The sections started over: the rows follow them whole (step by step when they are few).
        const int before = m_model->rowCount();
        m_model->setSections(m_keeper.incomplete(), m_keeper.completed(), isScheduled, complete);
        // Goes back to the top when the rows were replaced whole and their number changed, or when
        // none are left. A stepwise change, or a replacement of the same length, keeps the
        // reader's place.
        if (!m_model->lastChangeWasStepwise() && (m_model->rowCount() != before || !m_model->rowCount()))
            m_list->scrollToTop();
    } else {
        // What changed, and only that, reaches the rows.
        for (const TaskListKeeper::Step &step : steps.steps) {
            // Steps are applied one after another in the order given, since each shifts the
            // positions that the next one meets.
            if (step.insert)
                m_model->insertIntoSection(step.completed, int(step.at), step.tasks);
            else
                m_model->removeFromSection(step.completed, int(step.at), int(step.count));
        }
        // The completed section once every task was read.
        if (complete && !m_model->showsCompleted())
            m_model->showCompleted(m_keeper.completed());
    }
    // Comes after the row changes, so that new and old rows alike are measured again with the
    // changed title or body.
    if (std::exchange(m_remeasure, false))
        m_list->doItemsLayout();
    // Laid out and painted now.
    cards->layOutNow();
    // The empty state waits until every task has been read. Otherwise "No tasks" would flash up
    // whenever the first slice held no match but a later one did.
    const bool empty = complete && m_model->rowCount() == 0;
    m_stack->setCurrentWidget(empty ? m_emptyState : static_cast<QWidget *>(m_list));
    // A capture taken before the change moves the rows now that they follow it.
    if (m_motion->isPending())
        m_motion->start(theme::ui::defaultAnimationCurve());
}

bool TaskListPanel::showsEmptyState() const
{
    return m_stack->currentWidget() == m_emptyState;
}

double TaskListPanel::segmentFill(TaskListFilter filter) const
{
    return static_cast<const TaskListFilterSegment *>(m_segments.at(int(filter)))->fill();
}

QAbstractButton *TaskListPanel::filterSegment(TaskListFilter filter) const
{
    return m_segments.value(int(filter));
}

QRect TaskListPanel::cardRect(const TolvuTask *task) const
{
    // The result is in the coordinates of the list's viewport and so moves with scrolling; a task
    // that is not listed gives an empty rectangle.
    const int row = m_model->rowOf(task);
    if (row < 0)
        return {};
    return m_cards->cardRect(m_list->visualRect(m_model->index(row)));
}

QRect TaskListPanel::completedMenuRect() const
{
    const int row = m_model->headerRow();
    if (row < 0)
        return {};
    return m_rows->menuRect(m_list->visualRect(m_model->index(row)));
}

// ---- Actions

void TaskListPanel::toggleTask(TolvuTask *task)
{
    if (!task || !m_services.taskReconciler)
        return;
    // The store is written at once; the card moves between the sections over 0.2 s as the list follows.
    if (m_motion->capture())
        m_motion->setSymbolSwap(tasks::ListMotion::keyOf(task));
    // Runs after the capture, because the write can change the rows and the motion needs their
    // places from before it.
    m_services.taskReconciler->toggleTask(task, !task->checked(), lifecycle::StoreRefresh::Skip);
    m_motion->startLater(theme::ui::AnimationCurve::easeInOut(0.2));
}

void TaskListPanel::removeSchedulesOf(TolvuTask *task, bool alsoTask)
{
    if (!task || !m_state)
        return;
    // Ids are copied out before anything is removed: setting the lists or deleting the stored rows
    // may destroy the schedules, after which neither their ids nor their event ids could be read.
    const QUuid taskId = task->id();
    struct Removed
    {
        QUuid id;
        std::optional<QString> calendarEventId;
    };
    QList<Removed> removed;
    for (const model::TaskSchedule *schedule : schedulesOfTask(m_state->schedules(), taskId))
        removed.append({schedule->id(), schedule->calendarEventId()});

    // The copies first, so that both columns drop them at once whatever the store does; the list
    // follows with the desktop's default motion.
    m_motion->capture();
    QList<model::TaskSchedule *> schedules = m_state->schedules();
    schedules.removeIf([&](const model::TaskSchedule *schedule) { return schedule->taskId() == taskId; });
    m_state->setSchedules(schedules);
    // Both lists of the state are cleaned before the store is touched, so for a moment the store
    // still has rows the state no longer shows. deleteTask relies on this pass to drop the task
    // from the state.
    if (alsoTask) {
        QList<TolvuTask *> tasks = m_state->tasks();
        tasks.removeIf([&](const TolvuTask *each) { return each->id() == taskId; });
        m_state->setTasks(tasks);
    }

    // The linked event goes with its schedule, as the grid's "Remove from Calendar" does.
    for (const Removed &schedule : std::as_const(removed))
        removeStoredSchedule(m_services, schedule.id, schedule.calendarEventId);
    m_motion->startLater(theme::ui::defaultAnimationCurve());
}

void TaskListPanel::removeAllFromCalendar(TolvuTask *task)
{
    removeSchedulesOf(task, false);
}

void TaskListPanel::setDuration(TolvuTask *task, int minutes)
{
    if (!task)
        return;
    // The menu counts in minutes and the task in seconds: 90 minutes are stored as 5400.
    task->setDuration(double(minutes) * 60.0);
    task->setUpdatedAt(core::Clock::currentTime());
    if (m_services.taskReconciler)
        m_services.taskReconciler->updateTaskStatus(task, lifecycle::StoreRefresh::Refresh);
}

void TaskListPanel::deleteTask(TolvuTask *task)
{
    if (!task)
        return;
    // Dropping the schedules and the state's copy sets off other code that may destroy the task.
    // The guard is checked before the reconciler gets it, and the schedules go first so that their
    // linked events are found while still listed.
    tolvu::model::ModelPointer<TolvuTask> guard(task);
    removeSchedulesOf(task, true);
    if (guard && m_services.taskReconciler)
        m_services.taskReconciler->deleteTask(guard);
}

QMenu *TaskListPanel::makeContextMenu(TolvuTask *task, QWidget *parent)
{
    auto *menu = new QMenu(parent);
    if (!task)
        return menu;
    // The menu can stay open while the task is deleted elsewhere. Each action checks both guarded
    // pointers when it is triggered and does nothing if the task or the panel has gone.
    tolvu::model::ModelPointer<TolvuTask> guard(task);
    QPointer<TaskListPanel> self(this);
    // Looked up once, when the menu is built: a task without a schedule has nothing to remove and
    // gets no such entry.
    if (scheduledTaskIds().contains(task->id())) {
        menu->addAction(QStringLiteral("Remove All from Calendar"), this, [self, guard] {
            if (self && guard)
                self->removeAllFromCalendar(guard);
        });
    }
    QMenu *duration = menu->addMenu(QStringLiteral("Set Duration"));
    for (const DurationChoice &choice : durationChoices()) {
        const int minutes = choice.minutes;
        duration->addAction(choice.label, this, [self, guard, minutes] {
            if (self && guard)
                self->setDuration(guard, minutes);
        });
    }
    menu->addSeparator();
    QAction *remove = menu->addAction(QStringLiteral("Delete"), this, [self, guard] {
        if (self && guard)
            self->deleteTask(guard);
    });
    remove->setObjectName(QStringLiteral("destructive"));
    return menu;
}

void TaskListPanel::showContextMenu(TolvuTask *task, const QPoint &globalPos)
{
    QMenu *menu = makeContextMenu(task, this);
    // popup returns at once, so there is no point after it at which the menu could be deleted by
    // hand; it deletes itself when it closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(globalPos);
}

QMenu *TaskListPanel::makeCompletedDateMenu(QWidget *parent)
{
    auto *menu = new QMenu(parent);
    menu->addSection(QStringLiteral("Show Completed From"));
    // The group allows one checked entry at a time. It belongs to the menu and is destroyed with
    // it.
    auto *group = new QActionGroup(menu);
    group->setExclusive(true);
    QPointer<TaskListPanel> self(this);
    for (const PlannerCompletedDateFilter filter : allCompletedDateFilters()) {
        QAction *action = menu->addAction(rawValue(filter));
        action->setCheckable(true);
        action->setChecked(filter == m_completedDateFilter);
        group->addAction(action);
        connect(action, &QAction::triggered, this, [self, filter] {
            if (self)
                self->setCompletedDateFilter(filter);
        });
    }
    return menu;
}

void TaskListPanel::showCompletedDateMenu(const QPoint &globalPos)
{
    QMenu *menu = makeCompletedDateMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(globalPos);
}

QMimeData *TaskListPanel::makeDragData(TolvuTask *task)
{
    if (!task)
        return nullptr;
    // A side effect that callers must expect: making the data also tells the state which task is
    // being dragged. The data itself carries just the task's id, and the caller owns it.
    if (m_state)
        m_state->setDraggingTask(task);
    auto *data = new QMimeData;
    data->setData(model::TolvuTaskDragItem::mimeType(), model::TolvuTaskDragItem{task->id()}.encode());
    return data;
}

QPixmap TaskListPanel::dragImage(TolvuTask *task) const
{
    tasks::TolvuTaskDragPreview preview(task, m_state ? m_state->statuses() : QList<model::StatusDefinition *>(),
                                        dragPreviewSlotHeight);
    preview.setPalette(palette());
    return preview.render(devicePixelRatioF());
}

void TaskListPanel::startDrag(TolvuTask *task)
{
    if (!task)
        return;
    const QPixmap image = dragImage(task);
    auto *drag = new QDrag(this);
    drag->setMimeData(makeDragData(task));
    drag->setPixmap(image);
    // The pixmap's width is in device pixels and the hot spot in logical ones: 400 pixels at a
    // ratio of 2 are 200 logical, so the pointer holds the card at 100, 8 below its top edge.
    drag->setHotSpot(QPoint(int(image.width() / image.devicePixelRatio() / 2), 8));
    // Returns when the drag ends. The target may ask for a copy or a move, with copy as the
    // default, and the result is not used: nothing leaves this list because of a drop.
    drag->exec(Qt::CopyAction | Qt::MoveAction, Qt::CopyAction);
}

} // namespace tolvu::planner
