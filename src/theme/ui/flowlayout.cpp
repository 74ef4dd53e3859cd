/*
 * Wraps items as a paragraph wraps words: each goes beside the one before it until the next would
 * pass the right edge, and then a new line begins. arrange() serves both the height query and the
 * placement, so the height reported for a width matches what setGeometry() lays out. Items that
 * report themselves empty, such as hidden widgets, take no room. The layout owns its items until
 * takeAt() hands one back to the caller.
 */
#include "flowlayout.h"

#include <QWidget>

namespace tolvu::theme::ui {

FlowLayout::FlowLayout(QWidget *parent, int horizontalSpacing, int verticalSpacing)
    : QLayout(parent), m_horizontalSpacing(horizontalSpacing), m_verticalSpacing(verticalSpacing)
{
    setContentsMargins(0, 0, 0, 0);
}

FlowLayout::~FlowLayout()
{
    while (QLayoutItem *item = takeAt(0))
        delete item;
}

void FlowLayout::insertWidget(int index, QWidget *widget)
{
    addChildWidget(widget);
    // An index out of range goes to the nearer end: with three items, -1 inserts at 0 and 9 at 3.
    m_items.insert(std::clamp(index, 0, int(m_items.size())), new QWidgetItem(widget));
    invalidate();
}

void FlowLayout::addItem(QLayoutItem *item)
{
    m_items.append(item);
    invalidate();
}

QLayoutItem *FlowLayout::takeAt(int index)
{
    // The null returned for an empty list is what ends the destructor's loop.
    if (index < 0 || index >= m_items.size())
        return nullptr;
    QLayoutItem *item = m_items.takeAt(index);
    invalidate();
    return item;
}

int FlowLayout::heightForWidth(int width) const
{
    return arrange(QRect(0, 0, width, 0), false);
}

QSize FlowLayout::sizeHint() const
{
    int width = 0;
    int height = 0;
    int shown = 0;
    for (const QLayoutItem *item : m_items) {
        if (item->isEmpty())
            continue;
        const QSize hint = item->sizeHint();
        // Spacing goes only between shown items: three of width 40 with a spacing of 8 give 136.
        width += hint.width() + (shown++ > 0 ? m_horizontalSpacing : 0);
        height = std::max(height, hint.height());
    }
    const QMargins margins = contentsMargins();
    return {width + margins.left() + margins.right(), height + margins.top() + margins.bottom()};
}

QSize FlowLayout::minimumSize() const
{
    QSize size;
    for (const QLayoutItem *item : m_items) {
        if (!item->isEmpty())
            size = size.expandedTo(item->minimumSize());
    }
    const QMargins margins = contentsMargins();
    return size.grownBy(margins);
}

void FlowLayout::setGeometry(const QRect &rect)
{
    QLayout::setGeometry(rect);
    arrange(rect, true);
}

int FlowLayout::arrange(const QRect &rect, bool place) const
{
    const QRect area = rect.marginsRemoved(contentsMargins());
    // Lines of items, each with its height, so that an item is centred on its line.
    struct Line
    {
        QList<QLayoutItem *> items;
        int height = 0;
    };
    QList<Line> lines(1);
    int x = 0;
    for (QLayoutItem *item : m_items) {
        if (item->isEmpty())
            continue;
        const QSize hint = item->sizeHint();
        // The first item of a line is taken however wide it is, so no line is left empty by
        // wrapping. With a width of 100, a spacing of 8 and items of 40, 40 and 30, the second
        // ends at 88 and the third would end at 126, so it starts a new line.
        if (!lines.last().items.isEmpty() && x + m_horizontalSpacing + hint.width() > area.width()) {
            lines.append(Line());
            x = 0;
        }
        x += (lines.last().items.isEmpty() ? 0 : m_horizontalSpacing) + hint.width();
        lines.last().items.append(item);
        lines.last().height = std::max(lines.last().height, hint.height());
    }
    int y = area.top();
    for (const Line &line : std::as_const(lines)) {
        if (line.items.isEmpty())
            continue;
        if (place) {
            int left = area.left();
            for (QLayoutItem *item : line.items) {
                const QSize hint = item->sizeHint();
                const int width = std::min(hint.width(), area.width());
                item->setGeometry(QRect(left, y + (line.height - hint.height()) / 2, width, hint.height()));
                left += width + m_horizontalSpacing;
            }
        }
        y += line.height + m_verticalSpacing;
    }
    // The loop adds a spacing after the last line too, which is taken off here: two lines of 20
    // with a spacing of 6 move y by 52 and use 46.
    const int used = lines.first().items.isEmpty() ? 0 : y - m_verticalSpacing - area.top();
    const QMargins margins = contentsMargins();
    return used + margins.top() + margins.bottom();
}

} // namespace tolvu::theme::ui
