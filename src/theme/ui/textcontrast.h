// Text that reads as drawn. A small antialiased glyph's strokes are thinner than a pixel: they never
// reach the text's colour, so a colour that stands exactly 4.5:1 against its background reads at less
// once drawn. These give text the margin its font needs, measured on this machine's rasteriser.
#pragma once

#include <theme/contrast.h>

#include <QColor>
#include <QFont>
#include <initializer_list>

namespace tolvu::theme::ui {

// How far towards the text's colour the strongest tenth of a font's inked pixels come, from 0 to 1:
// 1 for text large or bold enough that its strokes cover whole pixels. Measured once per font, dark
// text on a light background or light on dark.
double glyphCoreCoverage(const QFont &font, bool lightOnDark);

// The colour the glyphs' cores show: the text colour that far over the background.
QColor drawnInk(const QColor &color, const QColor &background, const QFont &font);

// The colour, as readableOn gives it, but for what the font's glyphs show of it: the nearest shade of
// the colour whose drawn glyphs stand `ratio`:1 against the background. Large text asks for 3:1.
QColor readableText(const QColor &color, const QColor &background, const QFont &font,
                    double ratio = kTextContrast);
QColor readableText(const QColor &color, std::initializer_list<QColor> backgrounds, const QFont &font,
                    double ratio = kTextContrast);

// A fill for `ink` to stand on: the fill, or the nearest shade of it (away from the ink) on which the
// font's glyphs drawn in `ink` stand `ratio`:1. For selections whose ink is already black or white.
QColor readableFill(const QColor &fill, const QColor &ink, const QFont &font, double ratio = kTextContrast);

} // namespace tolvu::theme::ui
