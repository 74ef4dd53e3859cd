/*
 * Animates a list change in three steps. A capture stores the item rectangles and a picture of the
 * viewport; after the model has changed and is laid out, start() compares them with the new
 * rectangles and sorts the keys into moving, entering and leaving ones. While the motion runs,
 * each repaint asks lookOf() and paintLeaving() for the state at the current progress. m_pending
 * ties the steps together: start() does nothing without it, and a second capture before the start
 * keeps the first one's places.
 */
#include "listmotion.h"

#include <theme/ui/motion.h>

#include <QAbstractItemView>
#include <QPainter>
#include <QScrollBar>

namespace tolvu::tasks {

// The object is a child of the view, which therefore deletes it.
ListMotion::ListMotion(QAbstractItemView *view, const QString &name, ItemsOfRow itemsOfRow, RowOfKey rowOfKey)
    : QObject(view), m_view(view), m_itemsOfRow(std::move(itemsOfRow)), m_rowOfKey(std::move(rowOfKey)),
      m_motion(new theme::ui::Motion(view->viewport(), name))
{
    // The items' places are kept in the viewport: a scroll ends the motion where it stands.
    connect(view->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] {
        if (isRunning())
            finish();
    });
}

ListMotion::~ListMotion() = default;

bool ListMotion::isRunning() const
{
    return m_motion->isRunning();
}

std::pair<int, int> ListMotion::rowsInView(const QAbstractItemView *view)
{
    return rowsNearView(view, 0);
}

std::pair<int, int> ListMotion::rowsNearView(const QAbstractItemView *view, int margin)
{
    const QAbstractItemModel *model = view ? view->model() : nullptr;
    const int rows = model ? model->rowCount() : 0;
    // The pair (0, -1) makes a loop from first to last run zero times.
    if (rows == 0)
        return {0, -1};
    const int top = -margin;
    const int bottom = view->viewport()->height() + margin;
    // The first row that reaches into the band; rows not laid out yet (no rectangle) count as
    // below it. A row may be laid out without height (a dragged card's).
    const auto reaches = [&](int row) {
        // QRect's bottom is top + height - 1, so a row without height at the band's upper edge has
        // its bottom one pixel above it. The test on the top still accepts such a row.
        const QRect rect = view->visualRect(model->index(row, 0));
        return rect.isNull() || rect.top() >= top || rect.bottom() >= top;
    };
    // Binary search, which needs the rows to be laid out from top to bottom in model order. A list
    // of 1000 rows takes about ten rectangle lookups instead of a walk from the start.
    int low = 0;
    int high = rows;
    while (low < high) {
        const int mid = low + (high - low) / 2;
        if (reaches(mid))
            high = mid;
        else
            low = mid + 1;
    }
    // Stays one below the first row when no row fits, which gives an empty range.
    int last = low - 1;
    for (int row = low; row < rows; ++row) {
        const QRect rect = view->visualRect(model->index(row, 0));
        if (rect.isNull() || rect.top() >= bottom)
            break;
        last = row;
    }
    return {low, last};
}

QList<ListMotion::Item> ListMotion::itemsInView(int margin) const
{
    QList<Item> items;
    if (!m_view || !m_view->model())
        return items;
    const auto [first, last] = rowsNearView(m_view, margin);
    for (int row = first; row <= last; ++row) {
        const QModelIndex index = m_view->model()->index(row, 0);
        m_itemsOfRow(index, m_view->visualRect(index), items);
    }
    // Extra items come without a row, so they are added whatever the margin is.
    if (m_extraItems)
        items.append(m_extraItems());
    return items;
}

bool ListMotion::capture()
{
    return takeCapture(false);
}

bool ListMotion::captureAsDrawn()
{
    return takeCapture(true);
}

// On true a capture is pending and the caller goes on to start(), startLater() or cancel(). On
// false a running motion has been ended and the change shows directly.
bool ListMotion::takeCapture(bool asDrawn)
{
    // A change that follows a capture still waiting joins its motion.
    if (m_pending)
        return true;
    // Entry points, offsets and the symbol swap belong to one capture. They have to be set between
    // the capture and the start, since values set earlier are dropped here.
    m_enteringFrom.clear();
    m_transitionOffset.clear();
    m_symbolSwap.reset();
    m_laterCurve.reset();
    QHash<quintptr, QRect> drawn;
    QPixmap picture;
    if (asDrawn && m_view && isRunning()) {
        // Where the running motion has the items now, and what it shows: the next one goes on from there.
        for (const Item &item : itemsInView(m_view->viewport()->height()))
            drawn.insert(item.key, item.rect.translated(lookOf(item.key).offset.toPoint()));
        const double progress = m_motion->progress();
        for (const Leaving &leaving : std::as_const(m_leaving)) {
            // A key that is already placed as a row item keeps that place; the leaving entry only
            // fills in keys without one.
            if (!drawn.contains(leaving.key))
                drawn.insert(leaving.key,
                             leaving.source.translated((QPointF(leaving.travel) * progress).toPoint()));
        }
        // The grab must come before finish(): afterwards the items would be painted at their final
        // places and the picture would not match the stored rectangles.
        picture = m_view->viewport()->grab();
        m_motion->finish();
    }
    if (!m_view || !m_motion->willAnimate()) {
        m_motion->finish();
        return false;
    }
    // Rows a screen above and below the view too: a row that comes into view slides in with its
    // neighbours instead of fading in where it lands.
    m_before.clear();
    // A picture exists here only when a running motion was cut, and then the drawn places go with
    // it. Otherwise the laid-out places are taken.
    if (!picture.isNull()) {
        m_before = std::move(drawn);
        m_picture = picture;
    } else {
        for (const Item &item : itemsInView(m_view->viewport()->height()))
            m_before.insert(item.key, item.rect);
        m_picture = m_view->viewport()->grab();
    }
    m_pending = true;
    // The number lets a queued start recognise the capture it was made for.
    ++m_captures;
    return true;
}

void ListMotion::cancel()
{
    m_pending = false;
    m_laterCurve.reset();
    m_before.clear();
    // A running motion still paints its leaving items from the picture, so it is released only
    // when nothing runs.
    if (!isRunning())
        m_picture = QPixmap();
}

void ListMotion::startLater(const theme::ui::AnimationCurve &curve)
{
    if (!m_pending)
        return;
    m_laterCurve = curve;
    const int capture = m_captures;
    QMetaObject::invokeMethod(
        this,
        [this, capture] {
            // If capture 4 is cancelled and capture 5 taken before the event loop turns, the call
            // queued for 4 finds the number changed and leaves 5 alone. A start() in between
            // clears m_pending, with the same effect.
            if (m_pending && m_captures == capture && m_laterCurve)
                start(*m_laterCurve);
        },
        Qt::QueuedConnection);
}

void ListMotion::start(const theme::ui::AnimationCurve &requested)
{
    if (!m_pending || !m_view)
        return;
    // The motion asked for at the capture wins over the list's own.
    const theme::ui::AnimationCurve curve = m_laterCurve.value_or(requested);
    m_pending = false;
    m_laterCurve.reset();
    m_moving.clear();
    m_leaving.clear();

    QHash<quintptr, QRect> after;
    // Margin 0 here, against a whole screen at the capture: only items that end up in view need a
    // look, but they may come from outside it.
    for (const Item &item : itemsInView(0)) {
        after.insert(item.key, item.rect);
        const auto before = m_before.constFind(item.key);
        if (before != m_before.cend()) {
            // The offset points back to the old place: a card that went from y = 100 to y = 40
            // gets (0, 60). Items that did not move get no entry and are painted plainly.
            const QPoint from = before->topLeft() - item.rect.topLeft();
            if (!from.isNull())
                m_moving.insert(item.key, {QPointF(from), false});
        } else if (const auto origin = m_enteringFrom.constFind(item.key); origin != m_enteringFrom.cend()) {
            m_moving.insert(item.key, {QPointF(origin->topLeft() - item.rect.topLeft()), true});
        } else {
            // Without a transition offset the value is (0, 0), so the item fades in where it
            // lands.
            m_moving.insert(item.key, {QPointF(m_transitionOffset.value(item.key)), true});
        }
    }
    const QRect viewport = m_view->viewport()->rect();
    for (auto it = m_before.cbegin(); it != m_before.cend(); ++it) {
        // The capture also holds items beyond the viewport. Those have no pixels in the picture,
        // so only ones that were at least partly visible can leave.
        if (after.contains(it.key()) || !it.value().intersects(viewport))
            continue;
        Leaving leaving{it.key(), it.value(), m_transitionOffset.value(it.key()), true};
        // Still listed but out of view: it travels there instead of fading.
        const QModelIndex row = m_rowOfKey ? m_rowOfKey(it.key()) : QModelIndex();
        if (row.isValid()) {
            QList<Item> items;
            m_itemsOfRow(row, m_view->visualRect(row), items);
            for (const Item &item : std::as_const(items)) {
                if (item.key == it.key()) {
                    leaving.travel = item.rect.topLeft() - it.value().topLeft();
                    leaving.fades = false;
                }
            }
        }
        m_leaving.append(leaving);
    }
    m_before.clear();
    // Copied, because the next capture resets m_symbolSwap while this motion may still be running.
    m_swapping = m_symbolSwap;
    // A symbol swap alone is enough to run the motion, even if no item changes place.
    if (m_moving.isEmpty() && m_leaving.isEmpty() && !m_swapping) {
        m_picture = QPixmap();
        return;
    }
    m_motion->start(
        curve, [this](double) { update(); },
        [this] {
            m_moving.clear();
            m_leaving.clear();
            m_swapping.reset();
            m_picture = QPixmap();
            update();
        });
}

void ListMotion::finish()
{
    m_motion->finish();
}

void ListMotion::update()
{
    if (m_view)
        m_view->viewport()->update();
}

ListMotion::Look ListMotion::lookOf(quintptr key) const
{
    if (!isRunning())
        return {};
    const auto it = m_moving.constFind(key);
    if (it == m_moving.cend())
        return {};
    const double progress = m_motion->progress();
    // An offset of (0, 60) at progress 0.25 gives (0, 45); an entering item then has opacity 0.25,
    // a moving one stays at 1.
    return {it->from * (1 - progress), it->entering ? progress : 1.0};
}

double ListMotion::symbolProgress(quintptr key) const
{
    // An empty m_swapping compares unequal to every key.
    return isRunning() && m_swapping == key ? m_motion->progress() : 1.0;
}

void ListMotion::paintItem(QPainter *painter, quintptr key, const std::function<void()> &paint) const
{
    const Look look = lookOf(key);
    if (look.offset.isNull() && look.opacity >= 1) {
        paint();
        return;
    }
    painter->save();
    painter->translate(look.offset);
    // Multiplied with the painter's own opacity, so a caller's dimming is kept. The clamp holds
    // the factor within 0 to 1 whatever the progress; the offset is not limited.
    painter->setOpacity(painter->opacity() * std::clamp(look.opacity, 0.0, 1.0));
    paint();
    painter->restore();
}

void ListMotion::paintLeaving(QPainter *painter) const
{
    if (!isRunning() || m_leaving.isEmpty() || m_picture.isNull())
        return;
    const double progress = m_motion->progress();
    const qreal ratio = m_picture.devicePixelRatio();
    painter->save();
    for (const Leaving &leaving : m_leaving) {
        painter->setOpacity(leaving.fades ? std::clamp(1 - progress, 0.0, 1.0) : 1.0);
        const QRectF target = QRectF(leaving.source).translated(QPointF(leaving.travel) * progress);
        // When the painter callback returns false, the item falls through to the picture and still
        // gets drawn.
        if (m_swapping == leaving.key && m_paintLeavingItem &&
            m_paintLeavingItem(painter, leaving.key, target.toAlignedRect()))
            continue;
        // Source rectangles are in device pixels: at ratio 2, a card at (10, 20) sized 100 x 30 is
        // read from (20, 40) sized 200 x 60.
        const QRectF source(QPointF(leaving.source.topLeft()) * ratio, QSizeF(leaving.source.size()) * ratio);
        painter->drawPixmap(target, m_picture, source);
    }
    painter->restore();
}

} // namespace tolvu::tasks
