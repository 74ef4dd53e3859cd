// Fusion with readable controls: the edges of fields, buttons, check boxes, radio buttons and sliders
// stand 3:1 against what they sit on, and a checked box, radio button or segment is filled with the accent,
// deepened or lightened until it stands apart from an unchecked one, with ink that reads on it.
#pragma once

#include <QColor>
#include <QProxyStyle>

class QStyleOptionSlider;

namespace tolvu::theme::ui {

class ControlStyle final : public QProxyStyle
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ControlStyle)

public:
    ControlStyle();

    // The edge of a control drawn with the palette.
    static QColor edgeColor(const QPalette &palette);
    // The fill of a checked control: the accent (the palette's highlight) where it stands 3:1 against
    // the window, the base and the button colour, else moved until it does.
    static QColor checkedFill(const QPalette &palette);

    void drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                       const QWidget *widget = nullptr) const override;
    void drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                     const QWidget *widget = nullptr) const override;
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex *option, QPainter *painter,
                            const QWidget *widget = nullptr) const override;

private:
    void drawCheckBox(const QStyleOption *option, QPainter *painter) const;
    void drawRadioButton(const QStyleOption *option, QPainter *painter) const;
    void drawFieldFrame(const QStyleOption *option, QPainter *painter) const;
    void drawButtonPanel(const QStyleOption *option, QPainter *painter) const;
    void drawSlider(const QStyleOptionSlider *option, QPainter *painter, const QWidget *widget) const;
};

} // namespace tolvu::theme::ui
