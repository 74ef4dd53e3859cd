#pragma once

#include "blockdrag.h"
#include "calendartaskblock.h"
#include "weekgridlayout.h"

#include <QPixmap>
#include <QPointF>
#include <QString>
#include <QWidget>
#include <optional>

namespace tolvu::planner {

class WeeklyCalendarView;

// The grid itself: gutter, slot lines, marker, blocks and previews, painted back to front, with the
// pointer handling of taps, hover, the resize cursor and the block menu.
class WeekGridCanvas final : public QWidget
{
public:
    explicit WeekGridCanvas(WeeklyCalendarView *view);

    QString hoveredKey() const { return m_hovered; }
    // The block pressed with the left button, until the release or a cancel.
    QString pressedKey() const { return m_press ? m_press->key : QString(); }
    void cancelPress() { m_press.reset(); }
    // The part of the grid the scroll area shows, in grid coordinates.
    QRect visibleArea() const;
    // The picture on screen of that area; null when it is not complete.
    QPixmap shownFrame(const QRect &area) const;
    // A task block alone on a clear image, as painted at its place.
    QPixmap renderBlock(const WeekGridItem &item) const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    bool event(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    struct GridPress
    {
        QString key;
        WeekGridItem::Kind kind = WeekGridItem::Kind::TaskBlock;
        QPointF start;
        bool dragging = false;
        TaskBlockGrab task;
        EventBlockGrab event;
    };

    void setHovered(const QString &key);
    void paintSlots(QPainter &painter, const WeekGridLayout &layout, const PlannerGridColors &colors,
                    const QRect &dirty) const;
    void paintDropPreviews(QPainter &painter, const WeekGridLayout &layout, const PlannerGridColors &colors) const;
    void paintTaskBlock(QPainter &painter, const WeekGridItem &item, const PlannerGridColors &colors) const;
    void paintMotion(QPainter &painter) const;
    void paintContent(QPainter &painter, const QRect &dirtyRect) const;

    WeeklyCalendarView *m_view;
    QString m_hovered;
    std::optional<GridPress> m_press;
    bool m_resizeCursor = false;
    // The new week's picture while the week change runs; dropped when the grid changes.
    QPixmap m_weekFrame;
    QPoint m_weekFrameAt;
    QPixmap m_frame;
    QPoint m_frameAt;
    bool m_frameValid = false;

    friend class WeeklyCalendarView;
};

} // namespace tolvu::planner
