// A round colour button: the toolbar's highlight colours and the icon picker's workspace colours.
#pragma once

#include <QAbstractButton>
#include <QColor>
#include <functional>

namespace tolvu::theme::ui {

class ColorSwatch final : public QAbstractButton
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ColorSwatch)

public:
    // How the selection shows.
    // Accent: the circle is inset 1 point; a 2-point accent ring inside it while selected, and a faint
    // white rim always.
    // White: the circle is inset 2 points; a 2-point white ring on it while selected, with a faint halo
    // of the colour just outside.
    enum class Ring { Accent, White };

    ColorSwatch(Ring ring, int side, QWidget *parent = nullptr);

    // A fixed colour, or one worked out from the palette at each paint.
    void setColor(const QColor &color);
    void setColorSource(std::function<QColor(const QPalette &)> source);
    // The colour for the current palette.
    QColor color() const;

    bool isSelected() const { return m_selected; }
    // Also kept as the "selected" property. The accent colours the Accent ring only.
    void setSelected(bool selected, const QColor &accent = {});

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Ring m_ring;
    QColor m_color;
    std::function<QColor(const QPalette &)> m_source;
    QColor m_accent;
    bool m_selected = false;
};

} // namespace tolvu::theme::ui
