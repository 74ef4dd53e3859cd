/*
 * Draws check boxes, radio buttons, line edit frames, button panels, sliders and the labels of
 * checked buttons in its own way and passes other elements on to Fusion. Qt enters through the
 * three draw overrides, which pick a helper by element. The helpers take their colours from the
 * option's palette, mostly through edgeColor() and checkedFill(), and keep no state. Those two
 * read the Active group, so each helper fades its own colours towards the window when the control
 * is disabled.
 */
#include "controlstyle.h"

#include <theme/contrast.h>
#include <theme/ui/symbolicon.h>

#include <QPainter>
#include <QPainterPath>
#include <QSlider>
#include <QStyleFactory>
#include <QStyleOption>

namespace tolvu::theme::ui {

namespace {

constexpr double kEdgeContrast = kControlContrast + 0.2; // a little over: antialiasing softens a 1-pixel line

bool isDark(const QPalette &palette)
{
    return palette.color(QPalette::Window).lightness() < 128;
}

QColor mixed(const QColor &a, const QColor &b, double share)
{
    // share is the part kept of the first colour: a channel of 200 mixed with 100 at 0.4 gives
    // 140. Alpha is ignored and the result is opaque.
    return QColor::fromRgbF(float(a.redF() * share + b.redF() * (1 - share)),
                            float(a.greenF() * share + b.greenF() * (1 - share)),
                            float(a.blueF() * share + b.blueF() * (1 - share)));
}

// A box or circle inside a rectangle, on whole pixels plus a half so a 1-pixel pen lands on one row.
QRectF indicatorBox(const QRect &rect)
{
    // A 14 by 14 rectangle gives side 13 and a box from 0.5 to 12.5, so a 1-pixel pen covers the
    // pixels from 0 to 13 exactly. In a rectangle 20 wide the integer division puts the box at
    // 3.5.
    const int side = qMin(rect.width(), rect.height()) - 1;
    return QRectF(rect.x() + (rect.width() - side) / 2 + 0.5, rect.y() + (rect.height() - side) / 2 + 0.5,
                  side - 1, side - 1);
}

} // namespace

// The proxy takes ownership of the Fusion style it wraps, so the style is not deleted here.
ControlStyle::ControlStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion")))
{
    setObjectName(QStringLiteral("tolvu"));
}

QColor ControlStyle::edgeColor(const QPalette &palette)
{
    // Naming the Active group keeps edges the same in an inactive window. The contrast is asked
    // for against both Window and Base because the same edge is drawn around controls lying on
    // either.
    QColor start = palette.color(QPalette::Active, QPalette::WindowText);
    start.setAlphaF(0.35f);
    return readableOn(
        start,
        {palette.color(QPalette::Active, QPalette::Window), palette.color(QPalette::Active, QPalette::Base)},
        kEdgeContrast);
}

QColor ControlStyle::checkedFill(const QPalette &palette)
{
    // Starts from the accent as a fill. Button is among the backgrounds because a default or
    // focused button has this colour as the edge around its Button fill. Ink for anything drawn on
    // this fill must be chosen from this result, not from Highlight, since the two can differ.
    const QColor accent = palette.color(QPalette::Active, QPalette::Highlight);
    return readableOn(accent,
                      {palette.color(QPalette::Active, QPalette::Window),
                       palette.color(QPalette::Active, QPalette::Base),
                       palette.color(QPalette::Active, QPalette::Button)},
                      kEdgeContrast);
}

void ControlStyle::drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                                 const QWidget *widget) const
{
    // The four helpers work from the option alone; the widget matters only to Fusion in the
    // default branch.
    switch (element) {
    case PE_IndicatorCheckBox:
        drawCheckBox(option, painter);
        return;
    case PE_IndicatorRadioButton:
        drawRadioButton(option, painter);
        return;
    case PE_FrameLineEdit:
        drawFieldFrame(option, painter);
        return;
    case PE_PanelButtonCommand:
        drawButtonPanel(option, painter);
        return;
    default:
        QProxyStyle::drawPrimitive(element, option, painter, widget);
    }
}

void ControlStyle::drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                               const QWidget *widget) const
{
    // The label of a checked button stands on the checked fill: its text and symbol take the ink.
    if ((element == CE_ToolButtonLabel || element == CE_PushButtonLabel) && (option->state & State_On) &&
        (option->state & State_Enabled)) {
        const QColor ink = inkOn(checkedFill(option->palette));
        // The option is const and shared with the caller, so the changes go into a copy. Taking it
        // by its concrete type matters: a copy made as plain QStyleOption would lose the text and
        // the icon.
        const auto drawInked = [&](auto copy) {
            copy.palette.setColor(QPalette::ButtonText, ink);
            copy.palette.setColor(QPalette::WindowText, ink);
            // The icon is built again by name in the ink colour. An icon without a name cannot be
            // looked up, so it is drawn as it came.
            if (!copy.icon.name().isEmpty())
                copy.icon = SymbolIcon::icon(copy.icon.name(), ink);
            QProxyStyle::drawControl(element, &copy, painter, widget);
        };
        // The cast checks the option's real type. If neither cast matches, the label is drawn
        // below with its palette unchanged.
        if (const auto *tool = qstyleoption_cast<const QStyleOptionToolButton *>(option)) {
            drawInked(*tool);
            return;
        }
        if (const auto *button = qstyleoption_cast<const QStyleOptionButton *>(option)) {
            drawInked(*button);
            return;
        }
    }
    QProxyStyle::drawControl(element, option, painter, widget);
}

void ControlStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex *option, QPainter *painter,
                                      const QWidget *widget) const
{
    if (control == CC_Slider) {
        // An option that is not a slider option goes on to Fusion.
        if (const auto *slider = qstyleoption_cast<const QStyleOptionSlider *>(option)) {
            drawSlider(slider, painter, widget);
            return;
        }
    }
    QProxyStyle::drawComplexControl(control, option, painter, widget);
}

void ControlStyle::drawSlider(const QStyleOptionSlider *option, QPainter *painter, const QWidget *widget) const
{
    const QPalette &palette = option->palette;
    const bool enabled = option->state & State_Enabled;
    const bool horizontal = option->orientation == Qt::Horizontal;
    // Groove and handle come from the style's own geometry, which QSlider also uses to find what
    // the mouse is on, so the drawing stays in line with clicks and drags.
    const QRect groove = subControlRect(CC_Slider, option, SC_SliderGroove, widget);
    const QRect handle = subControlRect(CC_Slider, option, SC_SliderHandle, widget);
    if ((option->subControls & SC_SliderTickmarks) && option->tickPosition != QSlider::NoTicks) {
        // The copy asks for tick marks alone, or Fusion would paint its own groove and handle as
        // well. Calling the base class directly keeps this from coming back into drawSlider().
        QStyleOptionSlider ticks(*option);
        ticks.subControls = SC_SliderTickmarks;
        QProxyStyle::drawComplexControl(CC_Slider, &ticks, painter, widget);
    }
    // The track: the part up to the thumb in the checked fill, the rest in the edge colour, both
    // readable on what the slider lies on.
    QColor filled = checkedFill(palette);
    QColor track = edgeColor(palette);
    QColor edge = edgeColor(palette);
    // The focus colour shows only once focus has been moved by the keyboard, so clicking the
    // slider does not light it up.
    if ((option->state & State_HasFocus) && (option->state & State_KeyboardFocusChange))
        edge = checkedFill(palette);
    QColor thumb = palette.color(QPalette::Button);
    if (option->state & State_Sunken)
        thumb = mixed(thumb, palette.color(QPalette::WindowText), 0.88);
    if (!enabled) {
        // Disabled colours keep 40 percent of themselves and take the rest from the window; the
        // thumb keeps half.
        filled = mixed(filled, palette.color(QPalette::Window), 0.4);
        track = mixed(track, palette.color(QPalette::Window), 0.4);
        edge = mixed(edge, palette.color(QPalette::Window), 0.4);
        thumb = mixed(thumb, palette.color(QPalette::Window), 0.5);
    }
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, true);
    painter->setPen(Qt::NoPen);
    if (option->subControls & SC_SliderGroove) {
        constexpr double thickness = 4;
        const QPointF centre = QRectF(handle).center();
        // The line is centred across the groove and may fall on half pixels: a groove 21 high from
        // y 0 gives 8.5 to 12.5, which the rounding below widens to 8 to 13.
        QRectF line = horizontal ? QRectF(groove.left(), QRectF(groove).center().y() - thickness / 2, groove.width(), thickness)
                                 : QRectF(QRectF(groove).center().x() - thickness / 2, groove.top(), thickness, groove.height());
        // Whole pixels, so the track's colour is reached and not spread over two rows.
        line = QRectF(line.toAlignedRect());
        QRectF before = line;
        QRectF after = line;
        if (horizontal) {
            before.setRight(centre.x());
            after.setLeft(centre.x());
        } else {
            before.setBottom(centre.y());
            after.setTop(centre.y());
        }
        const bool filledBefore = horizontal ? !option->upsideDown : option->upsideDown;
        // The whole track is painted first and the filled part over it, so no gap can open where
        // they meet. That seam lies at the handle's centre and is covered by the thumb, which is
        // painted last.
        painter->setBrush(track);
        painter->drawRoundedRect(line, thickness / 2, thickness / 2);
        painter->setBrush(filled);
        painter->drawRoundedRect(filledBefore ? before : after, thickness / 2, thickness / 2);
    }
    if (option->subControls & SC_SliderHandle) {
        // The thumb is the largest circle that fits the handle, centred in it, so a handle that is
        // not square still gets a round thumb.
        const int side = qMin(handle.width(), handle.height());
        const QRectF disc(QRectF(handle).center().x() - side / 2.0, QRectF(handle).center().y() - side / 2.0, side, side);
        // A ring cut from a disc, as the radio button's: a curved one-pixel line never reaches its colour.
        painter->setBrush(edge);
        painter->drawEllipse(disc);
        painter->setBrush(thumb);
        painter->drawEllipse(disc.adjusted(1.2, 1.2, -1.2, -1.2));
    }
    painter->restore();
}

void ControlStyle::drawCheckBox(const QStyleOption *option, QPainter *painter) const
{
    const QPalette &palette = option->palette;
    const bool enabled = option->state & State_Enabled;
    // A partly checked box counts as on: it gets the same fill and differs only in its mark, a
    // dash in place of a tick.
    const bool on = option->state & (State_On | State_NoChange);
    const QRectF box = indicatorBox(option->rect);
    QColor fill = on ? checkedFill(palette) : palette.color(QPalette::Base);
    // The edge is copied before the pressed state changes the fill, so a checked box keeps its
    // full edge colour while it is held down.
    QColor edge = on ? fill : edgeColor(palette);
    if (option->state & State_Sunken)
        fill = mixed(fill, palette.color(QPalette::WindowText), 0.85);
    if (!enabled) {
        fill = mixed(fill, palette.color(QPalette::Window), 0.4);
        edge = mixed(edge, palette.color(QPalette::Window), 0.4);
    }
    if ((option->state & State_HasFocus) && (option->state & State_KeyboardFocusChange))
        edge = checkedFill(palette);

    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, true);
    painter->setPen(QPen(edge, 1));
    painter->setBrush(fill);
    painter->drawRoundedRect(box, 2.5, 2.5);
    if (on) {
        // The ink is chosen for the unpressed fill, so the mark does not change colour during a
        // press. On a faded, disabled box the mark takes the Base colour.
        const QColor ink = enabled ? inkOn(checkedFill(palette)) : palette.color(QPalette::Base);
        const double side = box.width();
        // The pen grows with the box: a box 12 wide gives 1.68. Below about 10.7 the minimum of
        // 1.5 takes over and keeps the mark visible.
        painter->setPen(QPen(ink, qMax(1.5, side * 0.14), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter->setBrush(Qt::NoBrush);
        if (option->state & State_NoChange) {
            painter->drawLine(QPointF(box.left() + side * 0.25, box.center().y()),
                              QPointF(box.right() - side * 0.25, box.center().y()));
        } else {
            QPainterPath mark;
            // The points are shares of the box, with y growing downwards. For a box 12 wide at 0.5
            // the tick runs from about (3.1, 6.7) down to (5.5, 9.1) and up to (9.9, 4.1).
            mark.moveTo(box.left() + side * 0.22, box.top() + side * 0.52);
            mark.lineTo(box.left() + side * 0.42, box.top() + side * 0.72);
            mark.lineTo(box.left() + side * 0.78, box.top() + side * 0.30);
            painter->drawPath(mark);
        }
    }
    painter->restore();
}

void ControlStyle::drawRadioButton(const QStyleOption *option, QPainter *painter) const
{
    const QPalette &palette = option->palette;
    const bool enabled = option->state & State_Enabled;
    const bool on = option->state & State_On;
    const QRectF box = indicatorBox(option->rect);
    QColor fill = on ? checkedFill(palette) : palette.color(QPalette::Base);
    QColor edge = on ? fill : edgeColor(palette);
    if (option->state & State_Sunken)
        fill = mixed(fill, palette.color(QPalette::WindowText), 0.85);
    if (!enabled) {
        fill = mixed(fill, palette.color(QPalette::Window), 0.4);
        edge = mixed(edge, palette.color(QPalette::Window), 0.4);
    }
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, true);
    // A ring cut from a disc: a curved one-pixel line is all antialiasing and never reaches its colour.
    painter->setPen(Qt::NoPen);
    painter->setBrush(edge);
    // For a box 12 wide the outer disc is 13 across and the inner one 9.8, which leaves a ring 1.6
    // wide. The edge disc has to come first, as the fill covers its middle.
    painter->drawEllipse(box.adjusted(-0.5, -0.5, 0.5, 0.5));
    painter->setBrush(fill);
    painter->drawEllipse(box.adjusted(1.1, 1.1, -1.1, -1.1));
    if (on) {
        painter->setPen(Qt::NoPen);
        painter->setBrush(enabled ? inkOn(checkedFill(palette)) : palette.color(QPalette::Base));
        // The dot is 36 percent of the box, about 4.3 for a box 12 wide. This drawEllipse overload
        // takes radii, hence the halves.
        const double dot = box.width() * 0.36;
        painter->drawEllipse(box.center(), dot / 2, dot / 2);
    }
    painter->restore();
}

void ControlStyle::drawFieldFrame(const QStyleOption *option, QPainter *painter) const
{
    const QPalette &palette = option->palette;
    // A field shows its focus however it got it, by mouse too, unlike the other controls here,
    // which wait for keyboard focus.
    const bool focused = option->state & State_HasFocus;
    QColor edge = focused ? checkedFill(palette) : edgeColor(palette);
    if (!(option->state & State_Enabled))
        edge = mixed(edge, palette.color(QPalette::Window), 0.4);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, true);
    painter->setBrush(Qt::NoBrush);
    painter->setPen(QPen(edge, 1));
    // The half-pixel inset puts the 1-pixel pen on the outermost row of pixels and not across the
    // rectangle's border.
    painter->drawRoundedRect(QRectF(option->rect).adjusted(0.5, 0.5, -0.5, -0.5), 3, 3);
    if (focused) {
        // The halo is the edge colour at 35 percent on the next pixel inwards. Its corner radius
        // is one less than the frame's, so the two curves run parallel.
        QColor halo = edge;
        halo.setAlphaF(0.35f);
        painter->setPen(QPen(halo, 1));
        painter->drawRoundedRect(QRectF(option->rect).adjusted(1.5, 1.5, -1.5, -1.5), 2, 2);
    }
    painter->restore();
}

void ControlStyle::drawButtonPanel(const QStyleOption *option, QPainter *painter) const
{
    const QPalette &palette = option->palette;
    const bool on = option->state & State_On;
    const bool down = option->state & State_Sunken;
    bool flat = false;
    bool isDefault = false;
    // Flat and default exist only in the push button option. For another option type both stay
    // false and the panel is always painted.
    if (const auto *button = qstyleoption_cast<const QStyleOptionButton *>(option)) {
        flat = button->features & QStyleOptionButton::Flat;
        isDefault = (button->features & QStyleOptionButton::DefaultButton) && (option->state & State_Enabled);
    }
    // A flat button has no panel until it is checked or pressed. Returning before painter->save()
    // leaves no state to restore.
    if (flat && !on && !down)
        return;
    const bool enabled = option->state & State_Enabled;
    const bool hovered = enabled && (option->state & State_MouseOver);
    QColor fill = palette.color(QPalette::Button);
    QColor edge = edgeColor(palette);
    // Checked wins over pressed, and pressed over hovered, so a checked button keeps its fill
    // under the mouse and matches the ink drawControl() picks for its label.
    if (on) {
        fill = checkedFill(palette);
        edge = fill;
    } else if (down) {
        fill = mixed(fill, palette.color(QPalette::WindowText), 0.88);
    } else if (hovered) {
        // Hover brightens a dark button by 15 percent but mixes 4 percent of the text colour into
        // a light one, as a near-white fill has little room to get lighter.
        fill = isDark(palette) ? fill.lighter(115) : mixed(fill, palette.color(QPalette::WindowText), 0.96);
    }
    // This follows the fill branches so that a default or keyboard-focused button gets the accent
    // edge in its pressed and hovered states too.
    if (isDefault || ((option->state & State_HasFocus) && (option->state & State_KeyboardFocusChange)))
        edge = checkedFill(palette);
    if (!enabled) {
        fill = mixed(fill, palette.color(QPalette::Window), 0.5);
        edge = mixed(edge, palette.color(QPalette::Window), 0.4);
    }
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, true);
    painter->setPen(QPen(edge, 1));
    painter->setBrush(fill);
    painter->drawRoundedRect(QRectF(option->rect).adjusted(0.5, 0.5, -0.5, -0.5), 3, 3);
    painter->restore();
}

} // namespace tolvu::theme::ui
