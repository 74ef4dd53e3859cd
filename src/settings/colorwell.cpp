/*
 * Draws a button with a colour swatch and lets the user change the colour in a dialog. A click
 * goes to openDialog, the accepted colour goes to choose, and choose stores it through setColor
 * before it emits colorPicked. Since setColor emits nothing, an owner can push a colour in without
 * getting it back as a user's choice.
 */
#include "colorwell.h"

#include <theme/ui/viewstyle.h>

#include <QColorDialog>
#include <QPainter>
#include <QPainterPath>

namespace tolvu::settings {

ColorWell::ColorWell(const QSize &size, QWidget *parent) : QAbstractButton(parent), m_size(size)
{
    setFixedSize(size);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    connect(this, &QAbstractButton::clicked, this, &ColorWell::openDialog);
}

void ColorWell::setColor(const QColor &color)
{
    if (m_color == color)
        return;
    m_color = color;
    update();
}

void ColorWell::choose(const QColor &color)
{
    if (!color.isValid())
        return;
    QColor opaque = color;
    opaque.setAlpha(255);
    setColor(opaque);
    emit colorPicked(opaque);
}

void ColorWell::openDialog()
{
    if (m_dialog) {
        m_dialog->raise();
        m_dialog->activateWindow();
        return;
    }
    m_dialog = new QColorDialog(m_color.isValid() ? m_color : QColor(Qt::white), this);
    // The dialog deletes itself on closing and the QPointer then turns null, so the next click
    // builds a new one.
    m_dialog->setAttribute(Qt::WA_DeleteOnClose);
    m_dialog->setOption(QColorDialog::ShowAlphaChannel, false);
    connect(m_dialog, &QColorDialog::colorSelected, this, &ColorWell::choose);
    m_dialog->open();
}

void ColorWell::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset centres the 1-pixel pen on whole pixels. A 44 by 24 well gives a 43 by
    // 23 frame and a radius of 23 / 4 = 5.75.
    const QRectF outer = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const qreal radius = std::min(outer.width(), outer.height()) / 4;
    QPainterPath frame;
    frame.addRoundedRect(outer, radius, radius);
    painter.fillPath(frame, palette().color(QPalette::Button));
    painter.setPen(QPen(theme::ui::tertiaryColor(palette()), 1));
    painter.drawPath(frame);
    const QRectF inner = outer.adjusted(3, 3, -3, -3);
    QPainterPath swatch;
    swatch.addRoundedRect(inner, radius - 2, radius - 2);
    painter.fillPath(swatch, m_color.isValid() ? m_color : QColor(Qt::transparent));
    if (hasFocus()) {
        painter.setPen(QPen(palette().color(QPalette::Highlight), 1.5));
        painter.drawPath(frame);
    }
}

} // namespace tolvu::settings
