// The motion of a model/view list of cards: where each item in view stood before a change is kept
// with a picture of the view, and while the motion runs the delegate paints every item on its way
// from there to the place the change gave it (fading in when it is new), and items that left are
// painted from the picture, fading out. The model is never held back: it has its final rows at once.
#pragma once

#include <theme/ui/animatedvalue.h>

#include <QHash>
#include <QList>
#include <QModelIndex>
#include <QObject>
#include <QPixmap>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <functional>
#include <optional>

class QAbstractItemView;
class QPainter;

namespace tolvu::theme::ui {
class Motion;
}

namespace tolvu::tasks {

class ListMotion final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ListMotion)

public:
    // One thing drawn in a row: a card, a header or a placeholder. Keys of tasks are their
    // addresses; other keys are odd numbers.
    struct Item
    {
        quintptr key = 0;
        QRect rect; // in the viewport
    };
    // The items of a row laid out in the rectangle.
    using ItemsOfRow = std::function<void(const QModelIndex &index, const QRect &rowRect, QList<Item> &items)>;
    // The row that holds a key now; invalid when none does.
    using RowOfKey = std::function<QModelIndex(quintptr key)>;
    // Paints an item that left as it is now, in `rect`; false when it cannot be painted any more.
    using PaintLeavingItem = std::function<bool(QPainter *painter, quintptr key, const QRect &rect)>;

    static quintptr keyOf(const void *object) { return quintptr(object); }

    ListMotion(QAbstractItemView *view, const QString &name, ItemsOfRow itemsOfRow, RowOfKey rowOfKey);
    ~ListMotion() override;

    theme::ui::Motion *motion() const { return m_motion; }
    bool isRunning() const;
    // Captured, waiting for its start.
    bool isPending() const { return m_pending; }
    // Items drawn outside the rows (an empty column's placeholder).
    void setExtraItems(std::function<QList<Item>()> extra) { m_extraItems = std::move(extra); }
    // How the item whose checkbox changes (setSymbolSwap) is painted when it leaves: as it is after
    // the change, not as the picture caught it before.
    void setLeavingItemPainter(PaintLeavingItem paint) { m_paintLeavingItem = std::move(paint); }

    // Before a change: keeps where the items in view are and a picture of them. False when the
    // change is to show at once (motion reduced, the view hidden, or a motion running, which jumps
    // to its end); nothing is kept then.
    bool capture();
    // The same for a change that must not jump: a motion running is cut where it stands, and the
    // items set off from where they are drawn. False only when motion is reduced or the view hidden.
    bool captureAsDrawn();
    // After the change is laid out: moves the items from where they were. Without a capture the
    // change simply shows.
    void start(const theme::ui::AnimationCurve &curve);
    // The same on the next turn of the event loop, once the stores' queued changes reached the list;
    // a start() before then (the list following those changes) runs with this curve.
    void startLater(const theme::ui::AnimationCurve &curve);
    // Drops a capture that will not be started.
    void cancel();
    // Jumps to the end of a running motion.
    void finish();

    // Where the capture found the item; none when it was not in view.
    std::optional<QRect> capturedRect(quintptr key) const
    {
        const auto it = m_before.constFind(key);
        return it == m_before.cend() ? std::nullopt : std::optional<QRect>(*it);
    }
    // Where an item that was not in view comes from (instead of fading in where it lands), and an
    // offset an item enters from and leaves towards.
    void setEnteringFrom(quintptr key, const QRect &rect) { m_enteringFrom.insert(key, rect); }
    void setTransitionOffset(quintptr key, const QPoint &offset) { m_transitionOffset.insert(key, offset); }
    // The item whose checkbox changes symbol during this motion.
    void setSymbolSwap(quintptr key) { m_symbolSwap = key; }

    // How the delegate draws an item now.
    struct Look
    {
        QPointF offset;
        double opacity = 1;
    };
    Look lookOf(quintptr key) const;
    // The progress of the checkbox's symbol change of the item; 1 when it does not change.
    double symbolProgress(quintptr key) const;
    // How many items left the view and are painted from the picture while the motion runs.
    int leavingCount() const { return isRunning() ? int(m_leaving.size()) : 0; }
    // Paints the items that left; the view calls it before painting its rows, so they pass over them.
    void paintLeaving(QPainter *painter) const;
    // Runs `paint` with the item's look applied to the painter.
    void paintItem(QPainter *painter, quintptr key, const std::function<void()> &paint) const;

    // The first and last rows in the viewport; (0, -1) when none.
    static std::pair<int, int> rowsInView(const QAbstractItemView *view);
    // The same for a band reaching `margin` pixels above and below the viewport.
    static std::pair<int, int> rowsNearView(const QAbstractItemView *view, int margin);

private:
    QList<Item> itemsInView(int margin) const;
    bool takeCapture(bool asDrawn);
    void update();

    QPointer<QAbstractItemView> m_view;
    ItemsOfRow m_itemsOfRow;
    RowOfKey m_rowOfKey;
    std::function<QList<Item>()> m_extraItems;
    PaintLeavingItem m_paintLeavingItem;
    theme::ui::Motion *m_motion;
    bool m_pending = false;
    int m_captures = 0;
    std::optional<theme::ui::AnimationCurve> m_laterCurve;

    // The capture.
    QHash<quintptr, QRect> m_before;
    QPixmap m_picture;
    QHash<quintptr, QRect> m_enteringFrom;
    QHash<quintptr, QPoint> m_transitionOffset;
    std::optional<quintptr> m_symbolSwap;

    // The running motion.
    struct Moving
    {
        QPointF from; // offset at the start
        bool entering = false;
    };
    struct Leaving
    {
        quintptr key = 0;
        QRect source; // in the picture, which has the viewport's size
        QPoint travel; // where it goes by the end
        bool fades = true;
    };
    QHash<quintptr, Moving> m_moving;
    QList<Leaving> m_leaving;
    std::optional<quintptr> m_swapping;
};

} // namespace tolvu::tasks
