/*
 * Measures how far antialiased glyphs fall short of their text colour and picks colours that make
 * up for it. A sample line is rasterised for a font, and the coverage read from it is kept in a
 * static table. Text colours are judged by the ink mixed into the background at that coverage,
 * while fills are held to a raised contrast target instead. The table has no lock, so these
 * functions belong on the GUI thread.
 */
#include "textcontrast.h"

#include <QGuiApplication>
#include <QHash>
#include <QImage>
#include <QPainter>
#include <QScreen>
#include <algorithm>
#include <optional>

namespace tolvu::theme::ui {

namespace {

// Top mixed into bottom by its share, as a glyph's coverage mixes its ink into what lies under it.
QColor mixed(const QColor &top, const QColor &bottom, double share)
{
    // Three channels are mixed and alpha is left out, so the result is opaque: white over black at
    // a share of 0.8 gives a grey of 0.8.
    const QColor t = top.toRgb();
    const QColor b = bottom.toRgb();
    const auto mix = [share](float x, float y) { return float(x * share + y * (1.0 - share)); };
    return QColor::fromRgbF(mix(t.redF(), b.redF()), mix(t.greenF(), b.greenF()), mix(t.blueF(), b.blueF()));
}

double logicalDpi()
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    return screen ? screen->logicalDotsPerInch() : 96.0;
}

// A sample of every letter and digit, written as the views write their small texts.
double measureCoverage(const QFont &font, bool lightOnDark)
{
    QFont sized = font;
    // A font sized in points reports no pixel size and is converted: 9 points at 96 dpi make 12
    // pixels.
    const double pixels = font.pixelSize() > 0 ? font.pixelSize() : font.pointSizeF() * logicalDpi() / 72.0;
    if (pixels <= 0)
        return 1.0;
    sized.setPixelSize(std::max(1, int(std::lround(pixels))));
    const QString sample = QStringLiteral("Handgloves 0123456789 abcdefghijklmnopqrstuvwxyz ABCDEFGHIJKLMNOPQRSTUVWXYZ");
    const QFontMetrics metrics(sized);
    QImage image(metrics.horizontalAdvance(sample) + 8, metrics.height() + 8, QImage::Format_ARGB32_Premultiplied);
    const QColor background = lightOnDark ? Qt::black : Qt::white;
    image.fill(background);
    {
        // The inner block ends the painter before the pixels are read.
        QPainter painter(&image);
        painter.setFont(sized);
        painter.setPen(lightOnDark ? Qt::white : Qt::black);
        painter.drawText(QPointF(4.3, 4 + metrics.ascent()), sample);
    }
    QList<double> inked;
    for (int y = 0; y < image.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            // Black and white text has equal channels, so one is enough: a green of 51 under black
            // text means a share of 204/255, or 0.8.
            const int value = qGreen(line[x]);
            const double share = (lightOnDark ? value : 255 - value) / 255.0;
            // The faint fringe of the glyphs is left out, as it would pull the ranking below down.
            if (share >= 0.1)
                inked.append(share);
        }
    }
    if (inked.isEmpty())
        return 1.0;
    // Strongest first: of 1000 inked pixels the one at index 200 is taken.
    std::sort(inked.begin(), inked.end(), std::greater<double>());
    // A short word reaches less than the whole alphabet does: the strongest fifth, not tenth.
    return std::clamp(inked.at(inked.size() / 5), 0.2, 1.0);
}

bool isLighter(const QColor &a, const QColor &b)
{
    return relativeLuminance(a) > relativeLuminance(b);
}

double drawnRatio(const QColor &ink, const QColor &background, const QFont &font)
{
    return contrastRatio(drawnInk(ink, background, font), background);
}

} // namespace

// The screen's density is part of the key because a size in points covers other pixels at another
// density.
double glyphCoreCoverage(const QFont &font, bool lightOnDark)
{
    static QHash<QString, double> measured;
    const QString key = font.key() + (lightOnDark ? QStringLiteral("|light") : QStringLiteral("|dark")) +
                        QString::number(logicalDpi());
    const auto found = measured.constFind(key);
    if (found != measured.cend())
        return *found;
    const double coverage = measureCoverage(font, lightOnDark);
    measured.insert(key, coverage);
    return coverage;
}

QColor drawnInk(const QColor &color, const QColor &background, const QFont &font)
{
    // A translucent background is made solid first, since the mixing and the choice of direction
    // need one definite colour under the ink.
    const QColor bottom = theme::opaque(background);
    const QColor ink = laidOver(color, bottom);
    return mixed(ink, bottom, glyphCoreCoverage(font, isLighter(ink, bottom)));
}

QColor readableText(const QColor &color, const QColor &background, const QFont &font, double ratio)
{
    return readableOn(color, background, ratio,
                      [&font](const QColor &ink, const QColor &bottom) { return drawnRatio(ink, bottom, font); });
}

QColor readableText(const QColor &color, std::initializer_list<QColor> backgrounds, const QFont &font, double ratio)
{
    QColor c = color;
    // A shade moved for one background may no longer suit an earlier one, so the list is gone
    // through twice; its last background has the final say.
    for (int pass = 0; pass < 2; ++pass) {
        for (const QColor &background : backgrounds)
            c = readableText(c, background, font, ratio);
    }
    return c;
}

QColor readableFill(const QColor &fill, const QColor &ink, const QFont &font, double ratio)
{
    const QColor bottom = theme::opaque(fill);
    const QColor top = theme::opaque(ink);
    // On a saturated fill the strokes of small text come only about four fifths of the way to their
    // ink: the fill stands that much further from the ink than the ratio asks.
    const double aim = ratio * (glyphCoreCoverage(font, isLighter(top, bottom)) < 1.0 ? 1.3 : 1.05);
    // For a ratio of 4.5, thin strokes ask for 5.85 and fully covering ones for 4.725.
    if (contrastRatio(top, bottom) >= aim)
        return bottom;
    const bool darker = isLighter(top, bottom);
    // Light ink darkens the fill, other ink lightens it. If no shade reaches the aim, the fill
    // goes to the end of the lightness range.
    return nearestShade(bottom, darker, [&](const QColor &shade) { return contrastRatio(top, shade) >= aim; })
        .value_or(withLightness(bottom, darker ? 0.0 : 1.0));
}

} // namespace tolvu::theme::ui
