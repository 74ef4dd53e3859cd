#include "themepalette.h"

namespace tolvu::theme {

QColor ThemePalette::over(const QColor &foreground, const QColor &background)
{
    const double a = foreground.alphaF();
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
    const QColor baseText = over(r(c.textPrimary), base);
    const QColor secondary = over(r(c.textSecondary), window);
    // Disabled text: a little stronger than the tertiary label so it stays legible on buttons.
    const QColor tertiary = over(r(c.textTertiary.withOpacity(1.6)), window);
    const QColor separator = over(r(c.borderStrong), window);
    const QColor accentColor = over(r(c.accentPrimary), window);
    const QColor button = dark ? over(QColor(255, 255, 255, 30), window) : surface;

    QPalette p;
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        const bool disabled = group == QPalette::Disabled;
        p.setColor(group, QPalette::Window, window);
        p.setColor(group, QPalette::WindowText, disabled ? tertiary : text);
        p.setColor(group, QPalette::Base, base);
        p.setColor(group, QPalette::AlternateBase, over(r(c.surfaceSecondary), r(c.backgroundPrimary)));
        p.setColor(group, QPalette::Text, disabled ? over(r(c.textTertiary), base) : baseText);
        p.setColor(group, QPalette::PlaceholderText, over(r(c.textTertiary), base));
        p.setColor(group, QPalette::Button, button);
        p.setColor(group, QPalette::ButtonText, disabled ? tertiary : text);
        p.setColor(group, QPalette::BrightText, r(c.error));
        p.setColor(group, QPalette::ToolTipBase, surface);
        p.setColor(group, QPalette::ToolTipText, over(r(c.textPrimary), surface));
        p.setColor(group, QPalette::Highlight, disabled ? secondary : accentColor);
        p.setColor(group, QPalette::HighlightedText, r(c.textInverse));
        p.setColor(group, QPalette::Link, accentColor);
        p.setColor(group, QPalette::LinkVisited, accentColor.darker(120));
        // Fusion draws frames and bevels from these.
        p.setColor(group, QPalette::Light, dark ? window.lighter(160) : QColor(Qt::white));
        p.setColor(group, QPalette::Midlight, dark ? window.lighter(130) : window.lighter(105));
        p.setColor(group, QPalette::Mid, separator);
        p.setColor(group, QPalette::Dark, dark ? window.darker(160) : window.darker(140));
        p.setColor(group, QPalette::Shadow, dark ? QColor(0, 0, 0) : QColor(0, 0, 0, 90));
    }
    p.setColor(QPalette::Inactive, QPalette::Highlight, over(r(c.accentSecondary), window));
    return p;
}

} // namespace tolvu::theme
