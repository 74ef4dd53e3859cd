// The shared vocabulary every native view draws with: colours, typography, spacing, radii, shadows, card.
#pragma once

#include <theme/color.h>

#include <QString>
#include <optional>

namespace tolvu::theme {

enum class FontWeight { UltraLight, Thin, Light, Regular, Medium, Semibold, Bold, Heavy, Black };

// The CSS weight number of a weight (400 for anything unknown).
int cssFontWeight(FontWeight weight);
// "rgb(r, g, b)" or "rgba(r, g, b, a.aa)" of the truncated sRGB components; "rgb(0, 0, 0)" without one.
QString cssColorString(const QColor &color);

struct ColorTokens
{
    DynamicColor backgroundPrimary;
    DynamicColor backgroundSecondary;
    DynamicColor backgroundTertiary;
    DynamicColor backgroundElevated;
    DynamicColor surfacePrimary;
    DynamicColor surfaceSecondary;
    DynamicColor surfaceHover;
    DynamicColor surfaceSelected;
    DynamicColor textPrimary;
    DynamicColor textSecondary;
    DynamicColor textTertiary;
    DynamicColor textInverse;
    DynamicColor borderLight;
    DynamicColor borderMedium;
    DynamicColor borderStrong;
    DynamicColor accentPrimary;
    DynamicColor accentSecondary;
    DynamicColor success;
    DynamicColor warning;
    DynamicColor error;
    DynamicColor info;
    DynamicColor sidebarBackground;
    DynamicColor sidebarItemHover;
    DynamicColor sidebarItemSelected;
    DynamicColor sidebarDivider;
    DynamicColor editorBackground;
    DynamicColor editorText;
    DynamicColor editorSelection;
    DynamicColor editorCursor;

    static const ColorTokens &standard();
    // The ":root" block of the editor's colour variables; only the accent depends on the tokens.
    QString cssVariables(ColorScheme scheme, const QColor &accent) const;
};

struct TextStyle
{
    double size = 0;
    FontWeight weight = FontWeight::Regular;
    double lineHeight = 1; // a multiple of the size
    double letterSpacing = 0;
    std::optional<QString> family;
};

struct TypographyTokens
{
    QString primaryFamily;
    QString monoFamily;
    QString editorFamily;
    TextStyle largeTitle;
    TextStyle title1;
    TextStyle title2;
    TextStyle title3;
    TextStyle headline;
    TextStyle body;
    TextStyle callout;
    TextStyle subheadline;
    TextStyle footnote;
    TextStyle caption1;
    TextStyle caption2;
    TextStyle editorBody;
    TextStyle editorHeading1;
    TextStyle editorHeading2;
    TextStyle editorHeading3;
    TextStyle editorCode;
    TextStyle editorBlockquote;

    static const TypographyTokens &standard();
    // The ":root" block of the editor's typography variables.
    QString cssVariables() const;
};

struct SpacingTokens
{
    double xxs = 2;
    double xs = 4;
    double sm = 8;
    double md = 12;
    double lg = 16;
    double xl = 24;
    double xxl = 32;
    double xxxl = 48;
};

struct RadiusTokens
{
    double none = 0;
    double sm = 4;
    double md = 8;
    double lg = 12;
    double xl = 16;
    double full = 9999;
};

struct ShadowStyle
{
    DynamicColor color;
    double radius = 0;
    double x = 0;
    double y = 0; // positive moves the shadow down
};

struct ShadowTokens
{
    ShadowStyle sm;
    ShadowStyle md;
    ShadowStyle lg;
    ShadowStyle card;

    static const ShadowTokens &standard();
};

struct CardTokens
{
    double cornerRadius = 16;
    ShadowStyle shadowLight;
    ShadowStyle shadowDark;

    static const CardTokens &standard();
};

struct DesignTokens
{
    ColorTokens colors;
    TypographyTokens typography;
    SpacingTokens spacing;
    RadiusTokens radius;
    ShadowTokens shadows;
    CardTokens card;

    static const DesignTokens &standard();
};

// A CSS string in single quotes; quotes, backslashes and line breaks are escaped so that no
// text can end the string early. Ordinary names come out as "'" + name + "'".
QString cssQuotedString(const QString &text);

// Text of a number for CSS: shortest round-trip decimal with at least one digit after the point.
QString cssDecimal(double value);

} // namespace tolvu::theme
