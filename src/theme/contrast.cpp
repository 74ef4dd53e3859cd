/*
 * Measures the contrast between two colours and shifts a colour's lightness until it reads well on
 * its background. readableOn first flattens both colours to opaque ones, then asks nearestShade
 * for the smallest change that meets the ratio, trying the more promising direction first. The
 * ratio test is passed in as a function, so the search does not depend on how contrast is
 * measured.
 */
#include "contrast.h"

#include <algorithm>
#include <cmath>

namespace tolvu::theme {

namespace {

// Undoes the sRGB gamma curve, because luminance weights apply to linear light; near black the
// curve is a straight line.
double linear(double value)
{
    return value <= 0.03928 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
}

} // namespace

double relativeLuminance(const QColor &color)
{
    const QColor c = color.toRgb();
    // The weights add up to 1, so black gives 0 and white gives 1.
    return 0.2126 * linear(c.redF()) + 0.7152 * linear(c.greenF()) + 0.0722 * linear(c.blueF());
}

double contrastRatio(const QColor &a, const QColor &b)
{
    const QColor bottom = opaque(b);
    const double la = relativeLuminance(laidOver(a, bottom));
    const double lb = relativeLuminance(bottom);
    // The 0.05 keeps the divisor above zero and sets the upper limit: 1.05 / 0.05 = 21.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor readableOn(const QColor &color, const QColor &background, double ratio)
{
    return readableOn(color, background, ratio, contrastRatio);
}

QColor readableOn(const QColor &color, const QColor &background, double ratio, const ContrastMeasure &measure)
{
    const QColor bottom = opaque(background);
    const QColor c = laidOver(color, bottom);
    if (measure(c, bottom) >= ratio)
        return c;
    // A shade found is aimed a little over the ratio, so that it still reaches it once the colour
    // and what lies under it are rounded to eight bits a channel on screen.
    ratio *= 1.02;
    const auto reaches = [&](const QColor &shade) { return measure(shade, bottom) >= ratio; };
    // The direction is chosen with contrastRatio even when the caller brings another measure.
    const bool darkerFirst = contrastRatio(Qt::black, bottom) >= contrastRatio(Qt::white, bottom);
    if (const std::optional<QColor> found = nearestShade(c, darkerFirst, reaches))
        return *found;
    if (const std::optional<QColor> found = nearestShade(c, !darkerFirst, reaches))
        return *found;
    return darkerFirst ? withLightness(c, 0.0) : withLightness(c, 1.0);
}

QColor readableOn(const QColor &color, std::initializer_list<QColor> backgrounds, double ratio)
{
    QColor c = color;
    // Each pass can only move further the same way on backgrounds of one appearance; two settle it.
    for (int pass = 0; pass < 2; ++pass) {
        // The result of one background is the input for the next, so the adjustments add up.
        for (const QColor &background : backgrounds)
            c = readableOn(c, background, ratio);
    }
    return c;
}

QColor inkOn(const QColor &fill)
{
    return contrastRatio(Qt::white, fill) >= kTextContrast ? QColor(Qt::white) : QColor(Qt::black);
}

QColor opaque(const QColor &color)
{
    QColor c = color.toRgb();
    c.setAlphaF(1.0f);
    return c;
}

QColor laidOver(const QColor &foreground, const QColor &background)
{
    const QColor f = foreground.toRgb();
    const QColor b = opaque(background);
    const double a = f.alphaF();
    auto mix = [a](double top, double bottom) { return float(top * a + bottom * (1.0 - a)); };
    return QColor::fromRgbF(mix(f.redF(), b.redF()), mix(f.greenF(), b.greenF()), mix(f.blueF(), b.blueF()));
}

QColor withLightness(const QColor &color, double lightness)
{
    const QColor hsl = color.toHsl();
    // Qt reports a negative hue for a grey. Zero hue and zero saturation keep it grey at the new
    // lightness.
    const float hue = hsl.hslHueF() < 0 ? 0.0f : hsl.hslHueF();
    const float saturation = hsl.hslHueF() < 0 ? 0.0f : hsl.hslSaturationF();
    return QColor::fromHslF(hue, saturation, float(std::clamp(lightness, 0.0, 1.0))).toRgb();
}

// Bisects the lightness between the end, which is tested first, and the colour's own. This relies
// on the test changing its answer just once along the way.
std::optional<QColor> nearestShade(const QColor &color, bool darker, const std::function<bool(const QColor &)> &reaches)
{
    const double end = darker ? 0.0 : 1.0;
    if (!reaches(withLightness(color, end)))
        return std::nullopt;
    double reached = end;
    // Taken as failing without a test; readableOn calls this only after the colour has missed the
    // ratio.
    double fails = color.toHsl().lightnessF();
    for (int i = 0; i < 24; ++i) {
        // Going darker from 0.6, the first try is 0.3; if that passes, the next is 0.45. Only
        // lightnesses that passed end up in reached, so the returned shade passes too.
        const double middle = (reached + fails) / 2.0;
        if (reaches(withLightness(color, middle)))
            reached = middle;
        else
            fails = middle;
    }
    return withLightness(color, reached);
}

} // namespace tolvu::theme
