// A colour well: a swatch that opens the colour dialog. Colours are opaque: the theme keeps red,
// green and blue only, so a translucent choice would show one colour and apply another.
#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QColorDialog>
#include <QPointer>

namespace tolvu::settings {

class ColorWell final : public QAbstractButton
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ColorWell)

public:
    explicit ColorWell(const QSize &size, QWidget *parent = nullptr);

    QColor color() const { return m_color; }
    // Shows a colour without reporting it.
    void setColor(const QColor &color);
    // What the user's choice in the dialog does: shows the colour, opaque, and reports it.
    void choose(const QColor &color);

    // The open dialog, if any.
    QColorDialog *dialog() const { return m_dialog; }

    QSize sizeHint() const override { return m_size; }

signals:
    void colorPicked(const QColor &color);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void openDialog();

    QSize m_size;
    QColor m_color;
    QPointer<QColorDialog> m_dialog;
};

} // namespace tolvu::settings
