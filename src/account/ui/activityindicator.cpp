/*
 * Draws a faint ring with a brighter arc on it, and turns the arc with a repeating timer that runs
 * only between the show and hide events.
 */
#include "activityindicator.h"

#include <QPainter>

namespace tolvu::account::ui {

ActivityIndicator::ActivityIndicator(int size, QWidget *parent) : QWidget(parent), m_size(size)
{
    setFixedSize(size, size);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void ActivityIndicator::setColor(const QColor &color)
{
    m_color = color;
    update();
}

void ActivityIndicator::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Twelve steps of 30 degrees every 80 ms make one turn in 960 ms.
    m_turn.startRepeating(80, [this] {
        m_angle = (m_angle + 30) % 360;
        update();
    });
}

void ActivityIndicator::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    m_turn.stop();
}

void ActivityIndicator::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor color = m_color.isValid() ? m_color : palette().color(foregroundRole());
    // Size 14 gives a pen of 1.75, size 8 the minimum of 1.5. Half the stroke falls outside the
    // ring, so the inset keeps it within the widget.
    const qreal pen = std::max(1.5, m_size / 8.0);
    const QRectF ring = QRectF(rect()).adjusted(pen, pen, -pen, -pen);
    QColor track = color;
    track.setAlphaF(0.2f);
    painter.setPen(QPen(track, pen));
    painter.drawEllipse(ring);
    painter.setPen(QPen(color, pen, Qt::SolidLine, Qt::RoundCap));
    // Qt counts sixteenths of a degree, anticlockwise.
    painter.drawArc(ring, -m_angle * 16, 100 * 16);
}

} // namespace tolvu::account::ui
