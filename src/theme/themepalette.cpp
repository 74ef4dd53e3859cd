/*
 * Turns the design tokens into a full QPalette for one scheme and one accent. build() resolves the
 * tokens, lays text, separator and accent colours over the background they are shown on with
 * over(), fills the Active, Inactive and Disabled groups in one loop, and then replaces the
 * Inactive highlight. Nothing is kept between calls, so a change of scheme or accent needs a new
 * build().
 */
#include "themepalette.h"

#include "contrast.h"

namespace tolvu::theme {

QColor ThemePalette::over(const QColor &foreground, const QColor &background)
{
    const double a = foreground.alphaF();
    // Weights each channel by the foreground's alpha: white at alpha 0.25 over black gives 0.25.
    // The background's own alpha is not read and the result is opaque, so the background has to be
    // opaque already.
    auto mix = [a](double f, double b) { return f * a + b * (1.0 - a); };
    return QColor::fromRgbF(float(mix(foreground.redF(), background.redF())),
                            float(mix(foreground.greenF(), background.greenF())),
                            float(mix(foreground.blueF(), background.blueF())));
}

QPalette ThemePalette::build(const ColorTokens &c, ColorScheme scheme, const QColor &accent)
{
    const bool dark = scheme == ColorScheme::Dark;
    auto r = [&](const DynamicColor &d) { return d.resolve(scheme, accent); };

    const QColor window = r(c.backgroundElevated);
    const QColor base = r(c.editorBackground);
    const QColor surface = r(c.surfacePrimary);
    const QColor text = over(r(c.textPrimary), window);
    // The same token is flattened a second time because the result depends on what lies behind it;
    // the window's version would carry the wrong tint in a text field.
    const QColor baseText = over(r(c.textPrimary), base);
    const QColor secondary = over(r(c.textSecondary), window);
    // Disabled text: clearly weaker than the tertiary label; disabled controls need not be read.
    const QColor disabledText = over(r(c.textPrimary.withOpacity(0.45)), window);
    const QColor separator = over(r(c.borderStrong), window);
    const QColor accentColor = over(r(c.accentPrimary), window);
    // Text in the accent colour (links, accent buttons): the accent made readable on the window,
    // the text background and the surfaces.
    const QColor accentText = readableOn(accentColor, {window, base, surface, r(c.backgroundPrimary)});
    const QColor inactiveAccent = over(r(c.accentSecondary), window);
    // White at 30 of 255 lifts the window by about 12 percent of the way to white: a channel of 40
    // becomes about 65.
    const QColor button = dark ? over(QColor(255, 255, 255, 30), window) : surface;

    QPalette p;
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        const bool disabled = group == QPalette::Disabled;
        p.setColor(group, QPalette::Window, window);
        p.setColor(group, QPalette::WindowText, disabled ? disabledText : text);
        p.setColor(group, QPalette::Base, base);
        p.setColor(group, QPalette::AlternateBase, over(r(c.surfaceSecondary), r(c.backgroundPrimary)));
        p.setColor(group, QPalette::Text,
                   disabled ? over(r(c.textPrimary.withOpacity(0.45)), base) : baseText);
        p.setColor(group, QPalette::PlaceholderText, over(r(c.textTertiary), base));
        p.setColor(group, QPalette::Button, button);
        p.setColor(group, QPalette::ButtonText, disabled ? disabledText : text);
        p.setColor(group, QPalette::BrightText, r(c.error));
        p.setColor(group, QPalette::ToolTipBase, surface);
        p.setColor(group, QPalette::ToolTipText, over(r(c.textPrimary), surface));
        // A disabled selection is filled with the secondary label colour, not the accent. The ink
        // below is chosen from the same expression, so change both together.
        p.setColor(group, QPalette::Highlight, disabled ? secondary : accentColor);
        // What is drawn on the accent: white where white reads on it, else black.
        p.setColor(group, QPalette::HighlightedText, inkOn(disabled ? secondary : accentColor));
        p.setColor(group, QPalette::Link, accentText);
        p.setColor(group, QPalette::LinkVisited, accentText);
        // Fusion draws frames and bevels from these.
        p.setColor(group, QPalette::Light, dark ? window.lighter(160) : QColor(Qt::white));
        p.setColor(group, QPalette::Midlight, dark ? window.lighter(130) : window.lighter(105));
        p.setColor(group, QPalette::Mid, separator);
        p.setColor(group, QPalette::Dark, dark ? window.darker(160) : window.darker(140));
        p.setColor(group, QPalette::Shadow, dark ? QColor(0, 0, 0) : QColor(0, 0, 0, 90));
    }
    // These two must follow the loop, which has already given the Inactive group the Active
    // highlight and its ink.
    p.setColor(QPalette::Inactive, QPalette::Highlight, inactiveAccent);
    p.setColor(QPalette::Inactive, QPalette::HighlightedText, inkOn(inactiveAccent));
    return p;
}

} // namespace tolvu::theme
