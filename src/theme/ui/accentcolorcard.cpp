/*
 * Paints a selectable card with a round colour swatch over a name and reports clicks through a
 * callback. Scheme, swatch colour and border are worked out from the palette and the option at
 * each call, so a repaint is enough to follow a new palette. sizeHint() and paintEvent() build the
 * same stack of swatch, gap and label from shared constants and labelFont(), and have to change
 * together. A click does not select the card; the owner does that through setSelected().
 */
#include "accentcolorcard.h"

#include "symbolicon.h"

#include <theme/designtokens.h>

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>
#include <QSvgRenderer>

namespace tolvu::theme::ui {

namespace {

constexpr int kSwatch = 32;
constexpr int kSpacing = 8;
constexpr int kMinWidth = 52;
constexpr int kMaxWidth = 70;
constexpr int kPadV = 8;
constexpr int kPadH = 4;
constexpr qreal kCorner = 12;
constexpr qreal kStroke = 2;
constexpr int kCheck = 12;

} // namespace

AccentColorCard::AccentColorCard(AccentColorOption option, bool isSelected, std::function<void()> onTap,
                                 QWidget *parent)
    : QAbstractButton(parent), m_option(option), m_isSelected(isSelected), m_onTap(std::move(onTap))
{
    setText(rawValue(option));
    setToolTip(rawValue(option));
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // The card is also the connection's context object, so the lambda that captures it is
    // disconnected when the card is destroyed.
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (m_onTap)
            m_onTap();
    });
}

void AccentColorCard::setSelected(bool selected)
{
    if (m_isSelected == selected)
        return;
    m_isSelected = selected;
    update();
}

ColorScheme AccentColorCard::scheme() const
{
    // Judges the scheme by the window colour's lightness on a scale of 0 to 255: below 128 counts
    // as dark.
    return palette().color(QPalette::Window).lightness() < 128 ? ColorScheme::Dark : ColorScheme::Light;
}

QColor AccentColorCard::swatchColor() const
{
    // An option without a colour of its own gives an empty optional and falls back to the platform
    // accent for the current scheme.
    return theme::color(m_option).value_or(PlatformColors::accent(scheme()));
}

QColor AccentColorCard::borderColor() const
{
    return m_isSelected ? swatchColor() : QColor(Qt::transparent);
}

QFont AccentColorCard::labelFont() const
{
    // Caption 2 at medium weight.
    QFont f = font();
    f.setPixelSize(int(TypographyTokens::standard().caption2.size));
    f.setWeight(QFont::Medium);
    return f;
}

QSize AccentColorCard::sizeHint() const
{
    const QFontMetrics metrics(labelFont());
    // The wider of swatch and name, held between 52 and 70: a name 40 wide gives 52 and a card 60
    // wide, while a name 90 wide gives 70 and is elided when painted.
    const int stackWidth =
        std::clamp(std::max(kSwatch, metrics.horizontalAdvance(text())), kMinWidth, kMaxWidth);
    const int stackHeight = kSwatch + kSpacing + metrics.height();
    return {stackWidth + 2 * kPadH, stackHeight + 2 * kPadV};
}

void AccentColorCard::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool dark = scheme() == ColorScheme::Dark;
    // A pen is centred on its path, so the outline is pulled in by half the stroke; without this
    // the outer half would be clipped at the widget's edge.
    const QRectF bounds = QRectF(rect()).adjusted(kStroke / 2, kStroke / 2, -kStroke / 2, -kStroke / 2);

    // A thin translucent material over whatever lies behind the card.
    QPainterPath shape;
    shape.addRoundedRect(bounds, kCorner, kCorner);
    painter.fillPath(shape, dark ? QColor(255, 255, 255, 20) : QColor(255, 255, 255, 150));
    if (isDown())
        painter.fillPath(shape, dark ? QColor(255, 255, 255, 20) : QColor(0, 0, 0, 15));
    painter.setPen(QPen(borderColor(), kStroke));
    painter.drawPath(shape);

    const QFontMetrics metrics(labelFont());
    const int stackHeight = kSwatch + kSpacing + metrics.height();
    const int top = (height() - stackHeight) / 2;
    const QRectF swatch((width() - kSwatch) / 2.0, top, kSwatch, kSwatch);
    painter.setPen(Qt::NoPen);
    painter.setBrush(swatchColor());
    painter.drawEllipse(swatch);

    if (m_isSelected) {
        // A bold white checkmark centred on the swatch.
        QByteArray svg = SymbolIcon::svg(QStringLiteral("checkmark"), Qt::white);
        // This matches the attribute text exactly. If the symbol's markup writes the width in
        // another way, nothing is replaced and the checkmark keeps its thinner stroke.
        svg.replace("stroke-width=\"2\"", "stroke-width=\"3.5\"");
        QSvgRenderer renderer(svg);
        const QRectF check(swatch.center().x() - kCheck / 2.0, swatch.center().y() - kCheck / 2.0, kCheck,
                           kCheck);
        renderer.render(&painter, check);
    }

    painter.setFont(labelFont());
    // The Active group is named outright so that the label does not change colour when the window
    // loses focus.
    painter.setPen(
        palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
    const int labelWidth = std::min(width() - 2 * kPadH, kMaxWidth);
    const QString label = metrics.elidedText(text(), Qt::ElideRight, labelWidth);
    const QRectF labelRect((width() - labelWidth) / 2.0, swatch.bottom() + kSpacing, labelWidth,
                           metrics.height());
    painter.drawText(labelRect, Qt::AlignHCenter | Qt::AlignVCenter | Qt::TextSingleLine, label);
}

} // namespace tolvu::theme::ui
