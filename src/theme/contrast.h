// Contrast between colours as the eye reads it (WCAG 2 relative luminance), and the colours that keep
// a text or a mark readable on what it is drawn on while staying as close as they can to the colour asked
// for.
#pragma once

#include <QColor>
#include <functional>
#include <initializer_list>
#include <optional>

namespace tolvu::theme {

// What readable means here: text 4.5:1, large text, the edges of controls and their states 3:1.
inline constexpr double kTextContrast = 4.5;
inline constexpr double kLargeTextContrast = 3.0;
inline constexpr double kControlContrast = 3.0;

double relativeLuminance(const QColor &color);
// From 1 (the same) to 21 (black on white); translucent colours count as laid over the other one.
double contrastRatio(const QColor &a, const QColor &b);

// The colour, opaque, laid over the background; then, when it does not stand `ratio`:1 against it,
// made darker (on a light background) or lighter (on a dark one) with its hue and saturation kept,
// just as far as it has to. When even black or white cannot reach the ratio, the one that comes
// closest is returned.
QColor readableOn(const QColor &color, const QColor &background, double ratio = kTextContrast);
// The same against several backgrounds of one appearance at once (a label that sits on the window
// and on a card).
QColor readableOn(const QColor &color, std::initializer_list<QColor> backgrounds,
                  double ratio = kTextContrast);

// The ink for text and symbols on a fill: white when white is readable on it, else black.
QColor inkOn(const QColor &fill);

// How well an ink reads on a background, from 1 to 21: contrastRatio, or a measure of what is drawn.
using ContrastMeasure = std::function<double(const QColor &ink, const QColor &background)>;
// readableOn with a measure of its own.
QColor readableOn(const QColor &color, const QColor &background, double ratio, const ContrastMeasure &measure);

// The colour with its alpha dropped.
QColor opaque(const QColor &color);
// The colour as it shows laid over the (opaque) background.
QColor laidOver(const QColor &foreground, const QColor &background);
// The colour with its HSL lightness set, hue and saturation kept (none for a grey).
QColor withLightness(const QColor &color, double lightness);
// The shade of the colour nearest its own, towards black (darker) or white, that `reaches`; none when
// even black or white does not.
std::optional<QColor> nearestShade(const QColor &color, bool darker, const std::function<bool(const QColor &)> &reaches);

} // namespace tolvu::theme
