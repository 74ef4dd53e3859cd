/*
 * Computes the colours, fonts and height of a filter card and paints it, both for a widget and for
 * callers that bring their own painter. Colours go through two steps: a look is chosen from
 * tokens, scheme, accent and state, then its texts and symbol are adjusted for contrast. The
 * painter routine takes that finished look and holds no state. The widget keeps only content,
 * hover and press state and derives its look again at each paint, so a state change needs just a
 * repaint. Height and painting share the same fonts and insets, so a change to one must be matched
 * in the other.
 */
#include "filtercard.h"

#include "taskcardpainter.h"

#include <theme/ui/textcontrast.h>
#include <theme/contrast.h>
#include <theme/designtokens.h>
#include <theme/thememanager.h>
#include <theme/themepalette.h>
#include <theme/ui/symbolicon.h>
#include <theme/ui/viewstyle.h>

#include <QEnterEvent>
#include <QFontMetricsF>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QtMath>
#include <algorithm>

namespace tolvu::tasks {

namespace {

// The frame is wider than the symbol, leaving 3 units on each side; the text starts after the
// frame, not after the symbol.
constexpr qreal kIconFrameWidth = 20;
constexpr qreal kIconSize = 14;
constexpr qreal kTextSpacing = 2;
constexpr qreal kCapsuleHorizontalInset = 6;
constexpr qreal kCapsuleVerticalInset = 2;

// Sizes are in pixels, not points, so the text metrics do not change with the screen's logical
// DPI.
QFont fontOf(int pixels, QFont::Weight weight)
{
    QFont font;
    font.setPixelSize(pixels);
    font.setWeight(weight);
    return font;
}

} // namespace

FilterCardLook filterCardLook(const theme::DesignTokens &tokens, theme::ColorScheme scheme, const QColor &accent,
                              bool isSelected, bool isHovering)
{
    // The accent is passed along because a dynamic colour is resolved against both scheme and
    // accent.
    const auto resolve = [&](const theme::DynamicColor &color) { return color.resolve(scheme, accent); };
    const bool dark = scheme == theme::ColorScheme::Dark;
    FilterCardLook look;
    look.icon = isSelected ? accent : resolve(tokens.colors.textSecondary);
    look.title = resolve(tokens.colors.textPrimary);
    look.subtitle = resolve(tokens.colors.textTertiary);
    look.count = isSelected ? accent : resolve(tokens.colors.textTertiary);
    look.capsule = isSelected ? withAlpha(accent, 0.12) : resolve(tokens.colors.surfaceSecondary);
    // Selection wins over hovering: a selected card looks the same with or without the pointer on
    // it.
    if (isSelected) {
        look.background = withAlpha(accent, dark ? 0.12 : 0.06);
        look.borderStart = withAlpha(accent, 0.3);
        // Equal ends turn the gradient into one flat colour.
        look.borderEnd = look.borderStart;
    } else {
        look.background = resolve(isHovering ? tokens.colors.surfaceHover : tokens.colors.surfacePrimary);
        // The unselected border is a faint overlay that contrasts with the scheme: white on dark,
        // black on light.
        const QColor base = dark ? QColor(Qt::white) : QColor(Qt::black);
        look.borderStart = withAlpha(base, isHovering ? 0.1 : 0.08);
        look.borderEnd = withAlpha(base, 0.02);
    }
    // The colours stay; the texts and the symbol take the shade of theirs that reads on the card,
    // which lies on the primary background.
    const QColor card = theme::ThemePalette::over(look.background, resolve(tokens.colors.backgroundPrimary));
    // These adjustments come last because they need the final background, flattened to an opaque
    // colour. The symbol is held to the control contrast instead of the default used for texts.
    look.icon = theme::readableOn(look.icon, card, theme::kControlContrast);
    look.title = theme::readableOn(look.title, card);
    look.subtitle = theme::readableOn(look.subtitle, card);
    // The count sits on the capsule, which is translucent when selected, so the capsule is first
    // laid over the card to get the colour really behind the digits.
    look.count = theme::ui::readableText(look.count, theme::ThemePalette::over(look.capsule, card), filterCardCountFont());
    return look;
}

namespace {

// Mixes each channel linearly, alpha included: alpha 0.08 towards 0.1 at progress 0.5 gives 0.09.
// Both colours are converted to RGB first so that their channels are comparable.
QColor blendColor(const QColor &from, const QColor &to, double progress)
{
    const auto mix = [progress](float a, float b) { return a + (b - a) * float(progress); };
    const QColor a = from.toRgb();
    const QColor b = to.toRgb();
    return QColor::fromRgbF(mix(a.redF(), b.redF()), mix(a.greenF(), b.greenF()), mix(a.blueF(), b.blueF()),
                            mix(a.alphaF(), b.alphaF()));
}

} // namespace

// Progress outside 0 to 1 is clamped by returning an end look unchanged, so an overshooting
// animation cannot push channels out of range. The contrast adjustment is not repeated for the
// colours in between.
FilterCardLook blendFilterCardLooks(const FilterCardLook &from, const FilterCardLook &to, double progress)
{
    if (progress <= 0)
        return from;
    if (progress >= 1)
        return to;
    FilterCardLook look;
    look.icon = blendColor(from.icon, to.icon, progress);
    look.title = blendColor(from.title, to.title, progress);
    look.subtitle = blendColor(from.subtitle, to.subtitle, progress);
    look.count = blendColor(from.count, to.count, progress);
    look.capsule = blendColor(from.capsule, to.capsule, progress);
    look.background = blendColor(from.background, to.background, progress);
    look.borderStart = blendColor(from.borderStart, to.borderStart, progress);
    look.borderEnd = blendColor(from.borderEnd, to.borderEnd, progress);
    return look;
}

QColor accentColorFor(const theme::ThemeManager *themeManager, theme::ColorScheme scheme, const QColor &fallback)
{
    return themeManager ? themeManager->accentColor(scheme) : fallback;
}

QFont filterCardTitleFont(bool isSelected)
{
    return fontOf(13, isSelected ? QFont::DemiBold : QFont::Normal);
}

QFont filterCardSubtitleFont()
{
    return fontOf(11, QFont::Normal);
}

QFont filterCardCountFont()
{
    return fontOf(10, QFont::Medium);
}

// Takes the tallest of texts, symbol and capsule plus `sm` above and below, rounded up so no
// fraction is cut. For example, a title of 16 and a subtitle of 14 give 16 + 2 + 14 = 32; with
// `sm` at 8 the card is 48 high.
int filterCardHeight(const theme::DesignTokens &tokens, bool hasSubtitle)
{
    // The semibold and regular title take the same line height.
    qreal texts = QFontMetricsF(filterCardTitleFont(true)).height();
    if (hasSubtitle)
        texts += kTextSpacing + QFontMetricsF(filterCardSubtitleFont()).height();
    const qreal capsule = QFontMetricsF(filterCardCountFont()).height() + 2 * kCapsuleVerticalInset;
    return qCeil(std::max({texts, kIconSize, capsule}) + 2 * tokens.spacing.sm);
}

// Places the symbol at the left and the capsule at the right, then gives the text what remains
// between them; the capsule must be measured before the text. The painter's state is restored at
// the end, so callers can go on using it.
void paintFilterCard(QPainter *painter, const QRectF &rect, const FilterCardContent &content,
                     const FilterCardLook &look, const theme::DesignTokens &tokens, qreal devicePixelRatio)
{
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);

    // Background and border share one rounded shape; the border lies inside it.
    const qreal radius = std::min<qreal>(tokens.card.cornerRadius, rect.height() / 2);
    QPainterPath shape;
    shape.addRoundedRect(rect, radius, radius);
    painter->fillPath(shape, look.background);
    // A pen 1 wide is centred on its path, so half a unit of inset keeps the whole stroke inside
    // the card; the corner radius shrinks by the same half to stay concentric.
    const QRectF borderRect = rect.adjusted(0.5, 0.5, -0.5, -0.5);
    QLinearGradient gradient(borderRect.topLeft(), borderRect.bottomRight());
    gradient.setColorAt(0, look.borderStart);
    gradient.setColorAt(1, look.borderEnd);
    painter->setPen(QPen(QBrush(gradient), 1));
    painter->setBrush(Qt::NoBrush);
    painter->drawRoundedRect(borderRect, std::max<qreal>(0, radius - 0.5), std::max<qreal>(0, radius - 0.5));

    const qreal spacing = tokens.spacing.sm;
    const QRectF inner = rect.adjusted(tokens.spacing.md, spacing, -tokens.spacing.md, -spacing);

    // Symbol, centred in its frame.
    const QRectF iconFrame(inner.left(), inner.top(), kIconFrameWidth, inner.height());
    const QPixmap icon = theme::ui::SymbolIcon::pixmap(content.icon, QSize(int(kIconSize), int(kIconSize)), look.icon,
                                                       devicePixelRatio);
    // The source rectangle is the pixmap's full size in device pixels, scaled into a 14 by 14
    // logical target, so a high-density pixmap stays sharp and does not grow.
    painter->drawPixmap(QRectF(iconFrame.center().x() - kIconSize / 2, iconFrame.center().y() - kIconSize / 2,
                               kIconSize, kIconSize),
                        icon, QRectF(QPointF(), QSizeF(icon.size())));

    // Count capsule at the trailing edge.
    const QFont countFont = filterCardCountFont();
    const QFontMetricsF countMetrics(countFont);
    const QString countText = QString::number(content.count);
    // The capsule widens with the digits of the count, at the expense of the text.
    const QSizeF capsuleSize(countMetrics.horizontalAdvance(countText) + 2 * kCapsuleHorizontalInset,
                             countMetrics.height() + 2 * kCapsuleVerticalInset);
    const QRectF capsule(inner.right() - capsuleSize.width(), inner.center().y() - capsuleSize.height() / 2,
                         capsuleSize.width(), capsuleSize.height());
    painter->setPen(Qt::NoPen);
    painter->setBrush(look.capsule);
    painter->drawRoundedRect(capsule, capsule.height() / 2, capsule.height() / 2);
    painter->setFont(countFont);
    painter->setPen(look.count);
    painter->drawText(capsule, Qt::AlignCenter, countText);

    // Title and subtitle, one line each, elided so that the card never widens.
    const qreal textLeft = iconFrame.right() + spacing;
    // On a very narrow card the difference can be negative; zero keeps the text rectangles valid.
    const qreal textWidth = std::max<qreal>(0, capsule.left() - spacing - textLeft);
    const QFont titleFont = filterCardTitleFont(content.isSelected);
    const QFontMetricsF titleMetrics(titleFont);
    qreal textHeight = titleMetrics.height();
    const QFont subtitleFont = filterCardSubtitleFont();
    const QFontMetricsF subtitleMetrics(subtitleFont);
    if (content.subtitle)
        textHeight += kTextSpacing + subtitleMetrics.height();
    // Title and subtitle are centred as one block. An empty but present subtitle still takes up
    // its line.
    qreal y = inner.center().y() - textHeight / 2;
    painter->setFont(titleFont);
    painter->setPen(look.title);
    painter->drawText(QRectF(textLeft, y, textWidth, titleMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                      titleMetrics.elidedText(content.title, Qt::ElideRight, textWidth));
    if (content.subtitle) {
        y += titleMetrics.height() + kTextSpacing;
        painter->setFont(subtitleFont);
        painter->setPen(look.subtitle);
        painter->drawText(QRectF(textLeft, y, textWidth, subtitleMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                          subtitleMetrics.elidedText(*content.subtitle, Qt::ElideRight, textWidth));
    }
    painter->restore();
}

// The theme manager is not owned and may be null; a non-null one is read at each paint, so it must
// outlive the card's use of it. Having the card as context ends the connections when it is
// destroyed.
FilterCard::FilterCard(const QString &title, const std::optional<QString> &subtitle, const QString &icon, int count,
                       bool isSelected, std::function<void()> onTap, theme::ThemeManager *themeManager,
                       QWidget *parent)
    : QWidget(parent), m_content{title, subtitle, icon, count, isSelected}, m_onTap(std::move(onTap)),
      m_themeManager(themeManager)
{
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    if (m_themeManager) {
        const auto repaint = [this] { update(); };
        connect(m_themeManager, &theme::ThemeManager::tokensChanged, this, repaint);
        connect(m_themeManager, &theme::ThemeManager::useSystemAccentChanged, this, repaint);
        connect(m_themeManager, &theme::ThemeManager::customAccentColorChanged, this, repaint);
    }
}

void FilterCard::setContent(const FilterCardContent &content)
{
    // Compared before the content is overwritten. Only the presence of a subtitle affects the
    // height, so other changes skip the layout pass.
    const bool heightChanged = content.subtitle.has_value() != m_content.subtitle.has_value();
    m_content = content;
    if (heightChanged)
        updateGeometry();
    update();
}

// Without a theme manager, the standard tokens and the palette's highlight stand in.
FilterCardLook FilterCard::look() const
{
    const theme::ColorScheme scheme = theme::ui::schemeOf(palette());
    const theme::DesignTokens &tokens = m_themeManager ? m_themeManager->tokens() : theme::DesignTokens::standard();
    return filterCardLook(tokens, scheme, accentColorFor(m_themeManager, scheme, palette().color(QPalette::Highlight)),
                          m_content.isSelected, m_isHovering);
}

// The width is only a preference, as the size policy lets it expand; the height is fixed to this
// value.
QSize FilterCard::sizeHint() const
{
    const theme::DesignTokens &tokens = m_themeManager ? m_themeManager->tokens() : theme::DesignTokens::standard();
    return {200, filterCardHeight(tokens, m_content.subtitle.has_value())};
}

QSize FilterCard::minimumSizeHint() const
{
    return {80, sizeHint().height()};
}

void FilterCard::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const theme::DesignTokens &tokens = m_themeManager ? m_themeManager->tokens() : theme::DesignTokens::standard();
    paintFilterCard(&painter, QRectF(rect()), m_content, look(), tokens, devicePixelRatioF());
}

void FilterCard::enterEvent(QEnterEvent *event)
{
    QWidget::enterEvent(event);
    m_isHovering = true;
    update();
}

void FilterCard::leaveEvent(QEvent *event)
{
    QWidget::leaveEvent(event);
    m_isHovering = false;
    update();
}

// Pressing another button while the left one is held replaces the mark, which cancels the pending
// tap.
void FilterCard::mousePressEvent(QMouseEvent *event)
{
    m_pressed = event->button() == Qt::LeftButton;
    event->accept();
}

void FilterCard::mouseReleaseEvent(QMouseEvent *event)
{
    // A tap needs both press and release of the left button, with the release still inside the
    // card; dragging off it cancels.
    const bool tapped = m_pressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    m_pressed = false;
    event->accept();
    // The callback runs last, once the press mark is cleared, so events it triggers find no tap
    // pending.
    if (tapped && m_onTap)
        m_onTap();
}

} // namespace tolvu::tasks
