// The tasks view's list: rows of a TaskListModel in a vertical scroll area, measured only when they
// come into view, with the header of the section at the top pinned over the rows.
#pragma once

#include <QAbstractItemView>
#include <QPersistentModelIndex>
#include <QUuid>
#include <vector>

namespace tolvu::model {
class TolvuTask;
}

namespace tolvu::tasks {

class ListMotion;
class TaskListModel;

// Prefix sums of row heights, for the offset of a row and the row at an offset, and whether each row
// was measured. The rows are kept in blocks of a few hundred, so that rows come and go at the cost of
// their block and of the blocks' sums, not of the whole list.
class RowOffsets
{
public:
    void reset(std::vector<int> heights);
    int size() const { return m_size; }
    int height(int row) const;
    void setHeight(int row, int height);
    // Rows inserted before `row` (not measured), or removed from it on.
    void insert(int row, const std::vector<int> &heights);
    void remove(int row, int count);
    bool isMeasured(int row) const;
    void setMeasured(int row, bool measured);
    void clearMeasured();
    // The sum of the heights of the rows before `row`.
    qint64 offsetOf(int row) const;
    qint64 total() const { return offsetOf(size()); }
    // The row that covers the offset; size() past the end.
    int rowAt(qint64 offset) const;

private:
    struct Block
    {
        std::vector<int> heights;
        std::vector<bool> measured;
        qint64 sum = 0;
    };
    // The block that holds a row (the last one for size()), and the row's place in it.
    std::pair<size_t, int> locate(int row) const;
    qint64 blocksBefore(size_t block) const;
    void addToBlockSum(size_t block, qint64 delta);
    // Blocks split or merged to their size, then the starts and the tree of sums made again.
    void rebalance(size_t from, size_t to);
    void reindex();

    std::vector<Block> m_blocks;
    std::vector<int> m_starts;  // the first row of each block
    std::vector<qint64> m_tree; // Fenwick tree of the blocks' sums, 1-based
    int m_size = 0;
};

class TaskListView final : public QAbstractItemView
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TaskListView)

public:
    static constexpr int kSpacing = 4;
    static constexpr int kInset = 8;

    explicit TaskListView(QWidget *parent = nullptr);
    ~TaskListView() override;

    void setModel(QAbstractItemModel *model) override;
    TaskListModel *taskModel() const { return m_model; }

    QRect visualRect(const QModelIndex &index) const override;
    void scrollTo(const QModelIndex &index, ScrollHint hint = EnsureVisible) override;
    QModelIndex indexAt(const QPoint &point) const override;

    // The header row drawn pinned at the top, -1 when none is; and its rectangle in the viewport.
    int pinnedHeaderRow() const;
    QRect pinnedHeaderRect() const;
    // How many rows have been measured: the rows seen so far, not the whole list.
    int measuredRowCount() const;
    // How many task rows had their height estimated from their task (rows that came one by one).
    qint64 estimatedTaskCount() const { return m_estimatedTasks; }
    // The rows in the viewport now, first to last.
    std::pair<int, int> visibleRows() const;
    // The row whose card is under the pointer, and the row whose checkbox is; -1 for none.
    int hoverRow() const { return m_hoverRow; }
    // Rows moving, arriving and leaving after a change; the delegate draws through it.
    ListMotion *motion() const { return m_motion; }
    // Paints the task's card as it is now in a row's rectangle; false without the list's delegate.
    bool paintCard(QPainter *painter, const QRect &rowRect, const model::TolvuTask &task) const;
    // The motion's key of a row.
    quintptr motionKeyOf(const QModelIndex &index) const;
    int checkboxHoverRow() const { return m_checkboxHoverRow; }

signals:
    // A click on the checkbox of a task row.
    void toggleRequested(tolvu::model::TolvuTask *task);
    // A click on the text of a task row.
    void taskClicked(tolvu::model::TolvuTask *task);
    // A click on the label of a header that has a document.
    void documentHeaderClicked(const QUuid &documentId);

protected:
    QModelIndex moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers) override;
    int horizontalOffset() const override { return 0; }
    int verticalOffset() const override;
    bool isIndexHidden(const QModelIndex &) const override { return false; }
    void setSelection(const QRect &rect, QItemSelectionModel::SelectionFlags command) override;
    QRegion visualRegionForSelection(const QItemSelection &selection) const override;
    void updateGeometries() override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void startDrag(Qt::DropActions supportedActions) override;
    bool viewportEvent(QEvent *event) override;

private:
    // The content's y of a row's top.
    qint64 rowTop(int row) const { return kInset + m_offsets.offsetOf(row); }
    int rowHeightOnly(int row) const;
    // Estimated heights with the spacing of `count` rows from `first`.
    std::vector<int> estimatedHeights(int first, int count) const;
    // The same for every row from its kind alone, a task row as one without a description: a new list
    // of a million rows reads none of its tasks, and the rows in view are measured when drawn.
    std::vector<int> heightsByKind() const;
    int measuredHeight(int row) const;
    void resetHeights();
    // Measures the rows in view (and keeps the rows that were in view in place).
    void measureVisible();
    void updateScrollRange();
    QStyleOptionViewItem optionFor(int row, const QRect &rect) const;
    // The row under a viewport point, the pinned header first; -1 for none.
    int rowAtPoint(const QPoint &point) const;
    QRect rowRect(int row) const;
    void onRowsInserted(const QModelIndex &parent, int first, int last);
    void onRowsRemoved(const QModelIndex &parent, int first, int last);
    void onDataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight);
    void setHover(int row, const QPoint &point);

    TaskListModel *m_model = nullptr;
    RowOffsets m_offsets;
    int m_measuredCount = 0;
    int m_measuredWidth = -1;
    int m_hoverRow = -1;
    int m_checkboxHoverRow = -1;
    int m_pressRow = -1;
    QPoint m_pressPoint;
    bool m_measuring = false;
    mutable qint64 m_estimatedTasks = 0;
    ListMotion *m_motion = nullptr;
};

} // namespace tolvu::tasks
