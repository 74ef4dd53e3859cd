/*
 * Paints a round colour button in one of two selection styles. The colour is either fixed or asked
 * from a function of the palette at each paint; color() decides which, and paintEvent() draws the
 * disc first and the rings over it.
 */
#include "colorswatch.h"

#include <QPainter>
#include <QPen>

namespace tolvu::theme::ui {

ColorSwatch::ColorSwatch(Ring ring, int side, QWidget *parent) : QAbstractButton(parent), m_ring(ring)
{
    setFixedSize(side, side);
}

void ColorSwatch::setColor(const QColor &color)
{
    m_color = color;
    // color() prefers a source while one is set, so it has to be cleared for the fixed colour to
    // show.
    m_source = nullptr;
    update();
}

void ColorSwatch::setColorSource(std::function<QColor(const QPalette &)> source)
{
    m_source = std::move(source);
    update();
}

QColor ColorSwatch::color() const
{
    return m_source ? m_source(palette()) : m_color;
}

void ColorSwatch::setSelected(bool selected, const QColor &accent)
{
    if (selected == m_selected && accent == m_accent)
        return;
    m_selected = selected;
    m_accent = accent;
    setProperty("selected", selected);
    update();
}

void ColorSwatch::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor fill = color();
    // The white style needs the wider inset for its halo: at side 24 the circle spans 2 to 22 and
    // the halo's pen reaches 0.5 to 23.5, still inside the widget.
    const qreal inset = m_ring == Ring::Accent ? 1 : 2;
    const QRectF circle = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawEllipse(circle);
    painter.setBrush(Qt::NoBrush);
    if (m_ring == Ring::Accent) {
        if (m_selected) {
            painter.setPen(QPen(m_accent, 2));
            painter.drawEllipse(circle.adjusted(0.5, 0.5, -0.5, -0.5));
        }
        QColor rim(Qt::white);
        rim.setAlphaF(0.3);
        painter.setPen(QPen(rim, 1));
        painter.drawEllipse(circle);
        return;
    }
    if (!m_selected)
        return;
    painter.setPen(QPen(Qt::white, 2));
    painter.drawEllipse(circle);
    QColor halo = fill;
    halo.setAlphaF(halo.alphaF() * 0.5);
    painter.setPen(QPen(halo, 1));
    painter.drawEllipse(circle.adjusted(-1, -1, 1, 1));
}

} // namespace tolvu::theme::ui
