/*
 * Provides the fonts, palette-based colours, labels and scroll bar style that views share. Colours
 * are worked out from a palette handed in, whose window brightness tells the scheme and whose
 * highlight is the accent. A label given a secondary, tertiary or quaternary colour is marked with
 * a property, and a child object recolours it when its palette or parent changes; label colours
 * pass a contrast check before they are set. Of the two label classes, one rewrites its text into
 * lines when resized, while the other shortens it just while painting and leaves text() whole.
 */
#include "viewstyle.h"

#include "textcontrast.h"

#include <theme/contrast.h>
#include <theme/ui/symbolicon.h>

#include <QApplication>
#include <QLabel>
#include <QPainter>
#include <QStyle>
#include <QResizeEvent>
#include <QTextLayout>
#include <QWidget>

namespace tolvu::theme::ui {

// A negative weight means the style's own; any other value, 0 included, replaces it. Sizes are in
// pixels, so the desktop's font size does not change them.
QFont textStyleFont(TextStyle style, int weight)
{
    struct Metrics
    {
        int pixels;
        int weight;
    };
    const Metrics metrics = [style]() -> Metrics {
        switch (style) {
        case TextStyle::LargeTitle: return {26, QFont::Normal};
        case TextStyle::Title: return {22, QFont::Normal};
        case TextStyle::Title2: return {17, QFont::Normal};
        case TextStyle::Title3: return {15, QFont::Normal};
        case TextStyle::Headline: return {13, QFont::Bold};
        case TextStyle::Body: return {13, QFont::Normal};
        case TextStyle::Callout: return {12, QFont::Normal};
        case TextStyle::Subheadline: return {11, QFont::Normal};
        case TextStyle::Footnote: return {10, QFont::Normal};
        case TextStyle::Caption: return {10, QFont::Normal};
        case TextStyle::Caption2: return {10, QFont::Normal};
        }
        // The switch has no default, which lets a compiler warn about a style left out; a value
        // outside the enum gets the body metrics.
        return {13, QFont::Normal};
    }();
    QFont font;
    font.setPixelSize(metrics.pixels);
    font.setWeight(static_cast<QFont::Weight>(weight >= 0 ? weight : metrics.weight));
    return font;
}

// The base must be sized in points. A font sized in pixels, as textStyleFont returns, reports a
// point size of -1, which cannot be scaled.
QFont scaledFont(const QFont &base, double factor, QFont::Weight weight)
{
    QFont font = base;
    font.setPointSizeF(base.pointSizeF() * factor);
    font.setWeight(weight);
    return font;
}

// Lightness runs from 0 to 255: a window colour of 127 is dark, 128 is light. Going by the palette
// rather than a global setting gives a widget with its own palette the scheme it is really drawn
// in.
theme::ColorScheme schemeOf(const QPalette &palette)
{
    return palette.color(QPalette::Window).lightness() < 128 ? theme::ColorScheme::Dark : theme::ColorScheme::Light;
}

// The palette that reaches the widget from outside, without the colours set on it. setLabelInk
// needs this: the label's own palette already carries its earlier result. A window takes the
// application's palette even when it has a parent.
QPalette inheritedPalette(const QWidget *widget)
{
    if (!widget)
        return QApplication::palette();
    if (const QWidget *parent = widget->parentWidget(); parent && !widget->isWindow())
        return parent->palette();
    return QApplication::palette(widget);
}

QColor resolvedColor(const theme::DynamicColor &color, const QPalette &palette)
{
    // The accent is the active highlight: a colour kept for later must not be the one of a window behind.
    return color.resolve(schemeOf(palette), palette.color(QPalette::Active, QPalette::Highlight));
}

QColor secondaryColor(const QPalette &palette)
{
    return resolvedColor(theme::DynamicColor::system(theme::SystemColor::SecondaryLabel), palette);
}

// Unlike secondaryColor, this takes the palette's placeholder role as it is, without looking at
// the scheme.
QColor secondaryText(const QPalette &palette)
{
    return palette.color(QPalette::PlaceholderText);
}

QColor tertiaryColor(const QPalette &palette)
{
    return resolvedColor(theme::DynamicColor::system(theme::SystemColor::TertiaryLabel), palette);
}

QColor quaternaryColor(const QPalette &palette)
{
    return resolvedColor(theme::DynamicColor::system(theme::SystemColor::QuaternaryLabel), palette);
}

QColor quaternaryFill(const QPalette &palette)
{
    QColor fill = palette.color(QPalette::Text);
    // The alpha is replaced, not multiplied: black text gives black at about 15 of 255, white text
    // an equally faint white.
    fill.setAlphaF(0.06f);
    return fill;
}

QColor readableInk(const QColor &color, const QPalette &palette)
{
    // The active group is named so that the palette of a window in the background gives the same
    // ink.
    return theme::readableOn(color, {palette.color(QPalette::Active, QPalette::Window),
                                     palette.color(QPalette::Active, QPalette::Base)});
}

QColor destructiveText(const QPalette &palette)
{
    // The scheme's red is a starting point; it is shifted as far as the three surfaces below need.
    const QColor red = theme::PlatformColors::color(theme::SystemColor::Red, schemeOf(palette));
    // As drawn in the buttons' type.
    return readableText(red, {palette.color(QPalette::Active, QPalette::Button),
                              palette.color(QPalette::Active, QPalette::Window),
                              palette.color(QPalette::Active, QPalette::Base)},
                        QApplication::font("QPushButton"));
}

// The symbol is drawn once, with the tint and pixel ratio of this moment, and does not change with
// a later palette as an icon from SymbolIcon::icon does. Without a parent the ratio is 1.
QLabel *symbolLabel(const QString &symbol, int size, const QColor &tint, QWidget *parent)
{
    auto *label = new QLabel(parent);
    const qreal ratio = parent ? parent->devicePixelRatioF() : 1.0;
    label->setPixmap(theme::ui::SymbolIcon::pixmap(symbol, QSize(size, size), tint, ratio));
    label->setFixedSize(size, size);
    return label;
}

namespace {

// Holds the label's SystemColor as an int; a label with a fixed colour has no such property.
constexpr const char *kLabelColorProperty = "tolvuLabelColor";

// The order matters if two of these share a colour: the first match wins.
constexpr theme::SystemColor kLabelColors[] = {theme::SystemColor::SecondaryLabel, theme::SystemColor::TertiaryLabel,
                                               theme::SystemColor::QuaternaryLabel};

// The label colour of either scheme that a colour is, if any.
std::optional<theme::SystemColor> labelColorOf(const QColor &color)
{
    for (const theme::SystemColor candidate : kLabelColors) {
        const theme::DynamicColor dynamic = theme::DynamicColor::system(candidate);
        // Both schemes are tried because the caller may have resolved the colour in either. The
        // match is exact, so a colour already shifted for contrast is not recognised.
        for (const theme::ColorScheme scheme : {theme::ColorScheme::Light, theme::ColorScheme::Dark}) {
            if (dynamic.resolve(scheme, QColor()) == color)
                return candidate;
        }
    }
    return std::nullopt;
}

void setLabelInk(QLabel *label, const QColor &asked)
{
    // As drawn in the label's type, on what labels lie on.
    const QPalette behind = inheritedPalette(label);
    const QColor color = readableText(asked, {behind.color(QPalette::Active, QPalette::Window),
                                              behind.color(QPalette::Active, QPalette::Base)},
                                      label->font());
    QPalette palette = label->palette();
    // This ends a loop: setPalette sends a palette change, which brings the follower back here,
    // and the second time the colours match and nothing is set. Equal colours alone are not
    // enough; the brush must also be marked as set.
    if (palette.color(QPalette::WindowText) == color && palette.color(QPalette::Text) == color
        && palette.isBrushSet(QPalette::Active, QPalette::WindowText))
        return;
    // Without a group, setColor sets active, inactive and disabled alike, so the label keeps its
    // ink when its window goes to the background.
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::Text, color);
    label->setPalette(palette);
}

// Keeps a label drawn in a label colour in that colour of the scheme it is shown in.
class LabelColorFollower final : public QObject
{
public:
    // The label is both parent and watched object, so the follower is deleted along with it.
    explicit LabelColorFollower(QLabel *label) : QObject(label) { label->installEventFilter(this); }

    // The role is read from the label at each call, so applyTextStyle can change or remove it
    // without touching the follower.
    static void follow(QLabel *label)
    {
        const QVariant role = label->property(kLabelColorProperty);
        if (!role.isValid())
            return;
        const auto color = static_cast<theme::SystemColor>(role.toInt());
        setLabelInk(label, resolvedColor(theme::DynamicColor::system(color), inheritedPalette(label)));
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // A new parent may bring another palette, so a change of parent counts as well.
        if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ParentChange)
            follow(static_cast<QLabel *>(watched));
        // The event goes on to the label, which still has to react to it.
        return false;
    }
};

} // namespace

void applyTextStyle(QLabel *label, TextStyle style, const QColor &color, int weight)
{
    // The font is set before any colour, since setLabelInk measures the contrast in the label's
    // font.
    label->setFont(textStyleFont(style, weight));
    // Without a colour just the font changes; the palette and an earlier role stay.
    if (!color.isValid())
        return;
    // A secondary, tertiary or quaternary label colour follows the scheme; any other stays as given.
    const std::optional<theme::SystemColor> role = labelColorOf(color);
    // An invalid QVariant removes the property, so a label that now gets a fixed colour stops
    // following the scheme.
    label->setProperty(kLabelColorProperty, role ? QVariant(int(*role)) : QVariant());
    if (role && !label->findChild<LabelColorFollower *>(QString(), Qt::FindDirectChildrenOnly))
        new LabelColorFollower(label);
    setLabelInk(label, color);
    // The colour given may belong to the other scheme, for instance the light secondary colour on
    // a dark parent; this resolves the role again for the palette around the label.
    if (role)
        LabelColorFollower::follow(label);
}

QLabel *styledLabel(const QString &text, TextStyle style, const QColor &color, QWidget *parent, int weight)
{
    auto *label = new QLabel(text, parent);
    applyTextStyle(label, style, color, weight);
    return label;
}

// A limit below 1 counts as 1, so that linesFor always has a last line at which to stop.
LineLimitedLabel::LineLimitedLabel(const QString &text, int maxLines, QWidget *parent)
    : QLabel(parent), m_text(text), m_maxLines(qMax(1, maxLines))
{
    setWordWrap(false);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // The ignored width lets a layout make the label as narrow or wide as it likes; the height
    // then follows from heightForWidth.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    QSizePolicy policy = sizePolicy();
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setText(text);
}

void LineLimitedLabel::setFullText(const QString &text)
{
    if (text == m_text)
        return;
    m_text = text;
    // The label's own text holds the broken lines, while m_text keeps the source, which is what a
    // new text is compared with. Before the label has a width, the text goes in unbroken.
    setText(width() > 0 ? linesFor(width()).join(QLatin1Char('\n')) : text);
    // The number of lines may have changed, so the layout has to ask for the height again.
    updateGeometry();
}

QStringList LineLimitedLabel::linesFor(int width) const
{
    QStringList lines;
    // No width or no text still gives one entry, so callers have something to show.
    if (width <= 0 || m_text.isEmpty())
        return {m_text};
    QTextLayout layout(m_text, font());
    // A word longer than the line breaks inside it rather than running past the label's edges.
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        // The width must be set before the line's length is read, as it decides where the line
        // ends.
        line.setLineWidth(width);
        // With a limit of 2, the first line is added as broken; at the second, 1 + 1 meets the
        // limit and the rest of the text goes into it.
        if (lines.size() + 1 == m_maxLines) {
            // The last allowed line takes the rest, elided.
            const QString rest = m_text.mid(line.textStart());
            // Line breaks inside the rest become spaces, so it stays on one line.
            lines.append(fontMetrics().elidedText(rest.simplified(), Qt::ElideRight, width));
            break;
        }
        lines.append(m_text.mid(line.textStart(), line.textLength()).trimmed());
    }
    // Both ways out of the loop arrive here, as a begun layout has to be ended.
    layout.endLayout();
    return lines;
}

// Counts lines with the same function that fills the label, so height and text agree: three lines
// with a spacing of 16 need 48.
int LineLimitedLabel::heightForWidth(int width) const
{
    const int count = static_cast<int>(linesFor(width).size());
    return qMax(1, count) * fontMetrics().lineSpacing();
}

QSize LineLimitedLabel::sizeHint() const
{
    // Before it is laid out the label may be very narrow, which would ask for too many lines; at
    // least 200 is assumed.
    const int width = qMax(200, this->width());
    return QSize(fontMetrics().horizontalAdvance(m_text.left(40)), heightForWidth(width));
}

QSize LineLimitedLabel::minimumSizeHint() const
{
    // No width of its own, so a narrow column can squeeze the label; one line is the least height.
    return QSize(0, fontMetrics().lineSpacing());
}

void LineLimitedLabel::resizeEvent(QResizeEvent *event)
{
    // The lines depend on the new width alone, so a change of height that follows leads to the
    // same text.
    setText(linesFor(event->size().width()).join(QLatin1Char('\n')));
    QLabel::resizeEvent(event);
}

ElidedLabel::ElidedLabel(const QString &text, QWidget *parent)
    : QLabel(text, parent)
{
    setWordWrap(false);
}

QSize ElidedLabel::minimumSizeHint() const
{
    QSize size = QLabel::minimumSizeHint();
    const QMargins margins = contentsMargins();
    // Room for one ellipsis and the margins on both sides. QLabel's own minimum would be as wide
    // as the text and keep the layout from shrinking the label.
    size.setWidth(fontMetrics().horizontalAdvance(QChar(0x2026)) + margins.left() + margins.right() + 2 * margin());
    return size;
}

void ElidedLabel::paintEvent(QPaintEvent *event)
{
    const QRect room = contentsRect().marginsRemoved(QMargins(margin(), margin(), margin(), margin()));
    const QFontMetrics metrics = fontMetrics();
    // Text that fits is left to QLabel; since text() is never cut, it comes back in full when the
    // label widens.
    if (metrics.horizontalAdvance(text()) <= room.width()) {
        QLabel::paintEvent(event);
        return;
    }
    QPainter painter(this);
    // visualAlignment swaps left and right in right-to-left layouts, which drawing the text
    // directly would otherwise miss.
    style()->drawItemText(&painter, room, QStyle::visualAlignment(layoutDirection(), alignment()), palette(),
                          isEnabled(), metrics.elidedText(text(), Qt::ElideRight, room.width()), foregroundRole());
}

QString scrollBarStyleSheet(Qt::Orientation orientation, const QColor &thumb, const QColor &pressed)
{
    const bool vertical = orientation == Qt::Vertical;
    const QString axis = vertical ? QStringLiteral("vertical") : QStringLiteral("horizontal");
    // Placeholders 2 and 4 are thickness and length, width and height for a vertical bar and
    // swapped for a horizontal one. The handle keeps 28 pixels however long the content, and the
    // arrow buttons shrink to nothing. One arg call fills in the strings together, so a percent
    // sign in a value is not taken for a placeholder.
    return QStringLiteral("QScrollBar:%1 { background: transparent; border: none; %2: 10px; margin: 2px; }"
                          "QScrollBar::handle:%1 { background: %3; border-radius: 3px; min-%4: 28px; }"
                          "QScrollBar::handle:%1:hover, QScrollBar::handle:%1:pressed { background: %5; }"
                          "QScrollBar::add-line:%1, QScrollBar::sub-line:%1 { border: none; background: none; %4: 0; }"
                          "QScrollBar::add-page:%1, QScrollBar::sub-page:%1 { background: transparent; }")
        .arg(axis, vertical ? QStringLiteral("width") : QStringLiteral("height"), cssRgba(thumb),
             vertical ? QStringLiteral("height") : QStringLiteral("width"), cssRgba(pressed));
}

// Black with alpha 51 becomes "rgba(0, 0, 0, 0.200)". arg() writes a decimal point in any locale,
// which matters in a list separated by commas.
QString cssRgba(const QColor &color)
{
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(color.red())
        .arg(color.green())
        .arg(color.blue())
        .arg(color.alphaF(), 0, 'f', 3);
}

} // namespace tolvu::theme::ui
