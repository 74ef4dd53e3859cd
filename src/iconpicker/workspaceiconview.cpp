/*
 * Draws one workspace icon by one of two routes, chosen afresh from the icon text at each size
 * query and each paint. Emoji text goes through emojiFont() for both measuring and drawing, so the
 * size hint fits the glyphs painted; any other text becomes a square tinted pixmap. The setters
 * store their value and schedule the repaint, and those that can alter the size also notify the
 * layout.
 */
#include "workspaceiconview.h"

#include <iconpicker/workspacecolor.h>
#include <theme/symbols.h>
#include <theme/ui/symbolicon.h>

#include <QFontInfo>
#include <QFontMetrics>
#include <QPainter>
#include <algorithm>

namespace tolvu::iconpicker {

namespace {

// A symbol is drawn a little larger than the font's pixel size, as symbol glyphs are.
int symbolSide(const QFont &font)
{
    // QFontInfo gives pixels even for a font set in points, where QFont::pixelSize() is -1. A 16
    // pixel font gives 17.6, rounded to 18.
    return qRound(QFontInfo(font).pixelSize() * 1.1);
}

} // namespace

WorkspaceIconView::WorkspaceIconView(const QString &icon, const QString &color, const QFont &fontSize, QWidget *parent)
    : QWidget(parent), m_icon(icon), m_color(color), m_font(fontSize)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void WorkspaceIconView::setIcon(const QString &icon)
{
    m_icon = icon;
    updateGeometry();
    update();
}

void WorkspaceIconView::setColor(const QString &color)
{
    m_color = color;
    // Colour never affects sizeHint(), so no new layout is needed.
    update();
}

void WorkspaceIconView::setFontSize(const QFont &font)
{
    m_font = font;
    updateGeometry();
    update();
}

QFont WorkspaceIconView::emojiFont(const QFont &font, const QString &text)
{
    QFont alone = font;
    alone.setFamilies({QStringLiteral("Noto Color Emoji")});
    alone.setStyleStrategy(QFont::NoFontMerging);
    const QFontMetrics metrics(alone);
    const QList<uint> scalars = text.toUcs4();
    // Without the family check, a missing font would be silently substituted and the metrics would
    // describe the substitute.
    const bool covered = QFontInfo(alone).family() == QStringLiteral("Noto Color Emoji")
                         && std::all_of(scalars.cbegin(), scalars.cend(),
                                        [&metrics](uint scalar) {
                                            // Joiners, variation selectors and tag characters shape
                                            // without glyphs of their own.
                                            const bool ignorable = scalar == 0x200D || (scalar >= 0xFE00 && scalar <= 0xFE0F)
                                                                   || (scalar >= 0xE0020 && scalar <= 0xE007F);
                                            return ignorable || metrics.inFontUcs4(scalar);
                                        });
    if (covered)
        return alone;
    QFont merged = font;
    merged.setFamilies({QStringLiteral("Noto Color Emoji"), QStringLiteral("Apple Color Emoji"),
                        QStringLiteral("Segoe UI Emoji"), font.family()});
    return merged;
}

bool WorkspaceIconView::showsEmoji() const { return theme::isEmojiIcon(m_icon); }

QSize WorkspaceIconView::sizeHint() const
{
    if (showsEmoji()) {
        const QFontMetrics metrics(emojiFont(m_font, m_icon));
        // At least as wide as high, so a narrow glyph still gets a square.
        return {qMax(metrics.horizontalAdvance(m_icon), metrics.height()), metrics.height()};
    }
    const int side = symbolSide(m_font);
    return {side, side};
}

void WorkspaceIconView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    if (showsEmoji()) {
        painter.setFont(emojiFont(m_font, m_icon));
        painter.setPen(palette().color(QPalette::WindowText));
        painter.drawText(rect(), Qt::AlignCenter, m_icon);
        return;
    }
    // Shrinks to the widget's shorter side but never grows past the font's size: an 18 pixel
    // symbol in a 30 by 14 widget is drawn at 14, starting at x 8.
    const int side = qMin(symbolSide(m_font), qMin(width(), height()));
    const QPixmap pixmap = theme::ui::SymbolIcon::pixmap(m_icon, QSize(side, side),
                                                         resolvedColorForName(m_color, palette()),
                                                         devicePixelRatioF());
    painter.drawPixmap(QRect((width() - side) / 2, (height() - side) / 2, side, side), pixmap);
}

} // namespace tolvu::iconpicker
