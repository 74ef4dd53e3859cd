/*
 * Defines the standard design tokens for colours, type, shadows and cards, and writes colours and
 * type out as CSS variables. Each standard() builds its set on the first call and hands out the
 * same constant object afterwards. Colour tokens stay unresolved until scheme and accent are
 * supplied, so one set serves both appearances. The CSS writers build on small formatters that
 * turn colours, numbers and font names into valid CSS text.
 */
#include "designtokens.h"

#include <charconv>
#include <cmath>

namespace tolvu::theme {

using namespace Qt::StringLiterals;

namespace {

// An opacity of 1 leaves the system colour's own alpha as it is; other values multiply it.
DynamicColor sys(SystemColor c, double opacity = 1.0)
{
    return DynamicColor::system(c).withOpacity(opacity);
}

ColorTokens makeColors()
{
    ColorTokens t;
    // The first text is for light appearance, the second for dark; neither is parsed until the
    // token is resolved.
    t.backgroundPrimary = Color::adaptive(QStringLiteral("F7F7F8"), QStringLiteral("131316"));
    t.backgroundSecondary = sys(SystemColor::ControlBackground);
    t.backgroundTertiary = sys(SystemColor::UnderPageBackground);
    t.backgroundElevated = sys(SystemColor::WindowBackground);
    t.surfacePrimary = Color::adaptive(QStringLiteral("FFFFFF"), QStringLiteral("212126"));
    t.surfaceSecondary = sys(SystemColor::ControlBackground, 0.5);
    // Hover and selection share one base colour and differ only in strength, here 0.1 against 0.2,
    // so they stay related when the system colour changes.
    t.surfaceHover = sys(SystemColor::SelectedContentBackground, 0.1);
    t.surfaceSelected = sys(SystemColor::SelectedContentBackground, 0.2);
    t.textPrimary = sys(SystemColor::Label);
    t.textSecondary = sys(SystemColor::SecondaryLabel);
    t.textTertiary = sys(SystemColor::TertiaryLabel);
    t.textInverse = sys(SystemColor::White);
    t.borderLight = sys(SystemColor::Separator, 0.5);
    t.borderMedium = sys(SystemColor::Separator);
    // A factor above 1 makes a translucent separator stronger: an alpha of 0.1 would become 0.15.
    // The clamp in resolve stops it at opaque.
    t.borderStrong = sys(SystemColor::Separator, 1.5);
    t.accentPrimary = DynamicColor::accent();
    // Holds no colour of its own; the accent handed to resolve is used with its alpha multiplied
    // by 0.7.
    t.accentSecondary = DynamicColor::accent().withOpacity(0.7);
    t.success = sys(SystemColor::Green);
    t.warning = sys(SystemColor::Orange);
    t.error = sys(SystemColor::Red);
    t.info = sys(SystemColor::Blue);
    t.sidebarBackground = sys(SystemColor::WindowBackground);
    t.sidebarItemHover = sys(SystemColor::SelectedContentBackground, 0.1);
    t.sidebarItemSelected = sys(SystemColor::SelectedContentBackground, 0.15);
    t.sidebarDivider = sys(SystemColor::Separator);
    t.editorBackground = sys(SystemColor::TextBackground);
    t.editorText = sys(SystemColor::Text);
    t.editorSelection = DynamicColor::accent().withOpacity(0.3);
    t.editorCursor = DynamicColor::accent();
    return t;
}

// Without a family the field stays empty, which tells a style with its own font from one that
// names none.
TextStyle style(double size, FontWeight weight, double lineHeight, double letterSpacing,
                std::optional<QString> family = std::nullopt)
{
    return TextStyle{size, weight, lineHeight, letterSpacing, std::move(family)};
}

TypographyTokens makeTypography()
{
    using W = FontWeight;
    TypographyTokens t;
    t.primaryFamily = QStringLiteral(".AppleSystemUIFont");
    t.monoFamily = QStringLiteral("SF Mono");
    t.editorFamily = QStringLiteral(".AppleSystemUIFont");
    // The arguments are size, weight, line height and letter spacing. The last three are easy to
    // swap unnoticed, as line height and spacing are both plain doubles.
    t.largeTitle = style(34, W::Bold, 1.2, 0.37);
    t.title1 = style(28, W::Bold, 1.2, 0.36);
    t.title2 = style(22, W::Bold, 1.25, 0.35);
    t.title3 = style(20, W::Semibold, 1.25, 0.38);
    t.headline = style(17, W::Semibold, 1.3, -0.41);
    t.body = style(17, W::Regular, 1.4, -0.41);
    t.callout = style(16, W::Regular, 1.35, -0.31);
    t.subheadline = style(15, W::Regular, 1.35, -0.24);
    t.footnote = style(13, W::Regular, 1.35, -0.08);
    t.caption1 = style(12, W::Regular, 1.3, 0);
    t.caption2 = style(11, W::Regular, 1.3, 0.07);
    t.editorBody = style(16, W::Regular, 1.6, 0);
    t.editorHeading1 = style(32, W::Bold, 1.3, -0.5);
    t.editorHeading2 = style(24, W::Bold, 1.35, -0.3);
    t.editorHeading3 = style(20, W::Semibold, 1.4, -0.2);
    // The one style here that names its own family. The text repeats monoFamily, so a change to
    // the mono font has to be made in both places.
    t.editorCode = style(14, W::Regular, 1.5, 0, QStringLiteral("SF Mono"));
    t.editorBlockquote = style(16, W::Regular, 1.6, 0);
    return t;
}

// The opacity goes into the colour itself, so a shadow's strength is settled when its colour is
// resolved.
ShadowStyle shadow(SystemColor color, double opacity, double radius, double x, double y)
{
    return ShadowStyle{sys(color, opacity), radius, x, y};
}

} // namespace

int cssFontWeight(FontWeight weight)
{
    switch (weight) {
    case FontWeight::UltraLight:
        return 100;
    case FontWeight::Thin:
        return 200;
    case FontWeight::Light:
        return 300;
    case FontWeight::Regular:
        return 400;
    case FontWeight::Medium:
        return 500;
    case FontWeight::Semibold:
        return 600;
    case FontWeight::Bold:
        return 700;
    case FontWeight::Heavy:
        return 800;
    case FontWeight::Black:
        return 900;
    }
    // Reached only by a value outside the enumerators; it then counts as regular weight.
    return 400;
}

QString cssColorString(const QColor &color)
{
    const std::optional<Rgb8> c = srgbComponents(color);
    // A colour without an sRGB form is written as opaque black, so the CSS declaration stays
    // valid.
    if (!c)
        return QStringLiteral("rgb(0, 0, 0)");
    // Alpha keeps two decimals: the 0.7 of accentSecondary is written as 0.70. A value just under
    // 1, such as 0.998, still takes this form and reads 1.00.
    if (c->alpha < 1.0)
        return QString::asprintf("rgba(%d, %d, %d, %.2f)", c->red, c->green, c->blue, c->alpha);
    return QString::asprintf("rgb(%d, %d, %d)", c->red, c->green, c->blue);
}

QString cssDecimal(double value)
{
    // Not reachable from loaded settings (they are checked); a CSS-valid stand-in for the rest.
    if (!std::isfinite(value))
        return QStringLiteral("0.0");
    // Fixed notation can get long: the largest double has 309 digits before the point, and the
    // smallest ones need over 320 characters. 400 holds them all, so the result's error code is
    // not consulted.
    char buffer[400];
    const auto result = std::to_chars(std::begin(buffer), std::end(buffer), value, std::chars_format::fixed);
    // to_chars writes no terminating zero, so the length comes from the returned pointer. It
    // writes the shortest digits that read back as the same value, with a point in every locale.
    QString text = QString::fromLatin1(buffer, result.ptr - buffer);
    // Whole numbers get a decimal as well: 16 becomes "16.0", while 1.35 stays "1.35".
    if (!text.contains(u'.'))
        text += QStringLiteral(".0");
    return text;
}

// Wraps the text in single quotes and escapes what would end or break a CSS string: It's becomes
// 'It\'s'.
QString cssQuotedString(const QString &text)
{
    QString out;
    out.reserve(text.size() + 2);
    out += u'\'';
    for (const QChar c : text) {
        switch (c.unicode()) {
        case u'\\':
            out += u"\\\\"_s;
            break;
        case u'\'':
            out += u"\\'"_s;
            break;
        case u'\n':
            // A raw line break would end the CSS string early, so its code is written in hex. The
            // space closes the escape; without it a following "b" would be read as another hex
            // digit.
            out += u"\\a "_s;
            break;
        case u'\r':
            out += u"\\d "_s;
            break;
        case u'\f':
            out += u"\\c "_s;
            break;
        case u'\0':
            // CSS does not allow a zero character, so the replacement character U+FFFD is written
            // instead.
            out += u"\\fffd "_s;
            break;
        default:
            out += c;
        }
    }
    out += u'\'';
    return out;
}

const ColorTokens &ColorTokens::standard()
{
    // A local static is initialised once, even with several threads calling, and the returned
    // reference stays valid while the program runs.
    static const ColorTokens tokens = makeColors();
    return tokens;
}

QString ColorTokens::cssVariables(ColorScheme scheme, const QColor &accent) const
{
    const bool dark = scheme == ColorScheme::Dark;
    // Only the accent row comes from a token. The other rows are literals chosen by the scheme, so
    // editing makeColors does not change them; the primary background, F7F7F8 or 131316, appears
    // here again as decimal numbers.
    const QString accentText = cssColorString(accentPrimary.resolve(scheme, accent));
    const std::pair<const char *, QString> rows[] = {
        {"--tolvu-bg-primary", dark ? u"rgb(19, 19, 22)"_s : u"rgb(247, 247, 248)"_s},
        {"--tolvu-bg-secondary", dark ? u"rgb(44, 44, 46)"_s : u"rgb(242, 242, 247)"_s},
        {"--tolvu-text-primary", dark ? u"rgb(240, 240, 240)"_s : u"rgb(29, 29, 31)"_s},
        {"--tolvu-text-secondary", dark ? u"rgba(255, 255, 255, 0.55)"_s : u"rgba(60, 60, 67, 0.6)"_s},
        {"--tolvu-text-tertiary", dark ? u"rgba(255, 255, 255, 0.25)"_s : u"rgba(60, 60, 67, 0.3)"_s},
        {"--tolvu-accent", accentText},
        {"--tolvu-border", dark ? u"rgba(255, 255, 255, 0.15)"_s : u"rgba(0, 0, 0, 0.1)"_s},
        {"--tolvu-editor-bg", dark ? u"rgb(30, 30, 30)"_s : u"rgb(255, 255, 255)"_s},
        {"--tolvu-editor-text", dark ? u"rgb(240, 240, 240)"_s : u"rgb(0, 0, 0)"_s},
        {"--tolvu-editor-selection", dark ? u"rgba(10, 132, 255, 0.3)"_s : u"rgba(0, 122, 255, 0.3)"_s},
    };
    QString css = QStringLiteral(":root {");
    // Each row opens its own line, so the closing brace below has to bring its own line break.
    for (const auto &[name, value] : rows)
        css += u"\n    "_s + QLatin1StringView(name) + u": "_s + value + u';';
    css += u"\n}"_s;
    return css;
}

const TypographyTokens &TypographyTokens::standard()
{
    static const TypographyTokens tokens = makeTypography();
    return tokens;
}

QString TypographyTokens::cssVariables() const
{
    // Ends a line and adds one holding only spaces, which sets the groups apart. The next piece
    // brings its own indentation.
    const QString sep = QStringLiteral("\n    \n");
    auto size = [](const TextStyle &s) { return cssDecimal(s.size); };
    auto line = [](const TextStyle &s) { return cssDecimal(s.lineHeight); };
    auto weight = [](const TextStyle &s) { return QString::number(cssFontWeight(s.weight)); };
    auto quoted = [](const QString &family) { return cssQuotedString(family); };
    QString css;
    // Only the chosen family is quoted. The names after it are fallbacks, and generic keywords
    // such as sans-serif lose their meaning inside quotes.
    css += u":root {\n    --tolvu-font-family: "_s + quoted(editorFamily) +
           u", -apple-system, BlinkMacSystemFont, sans-serif;\n"_s;
    css += u"    --tolvu-font-mono: "_s + quoted(monoFamily) + u", ui-monospace, monospace;"_s + sep;
    css += u"    --tolvu-font-size-body: "_s + size(editorBody) + u"px;\n"_s;
    // Line heights carry no unit, so CSS takes them as multiples of the font size: 16px at 1.6
    // gives 25.6px.
    css += u"    --tolvu-line-height-body: "_s + line(editorBody) + u';' + sep;
    // Pointers into this object avoid copying the styles; the level text becomes the end of each
    // variable's name, as in --tolvu-font-size-h1.
    const std::pair<const char *, const TextStyle *> headings[] = {
        {"h1", &editorHeading1}, {"h2", &editorHeading2}, {"h3", &editorHeading3}};
    for (const auto &[level, s] : headings) {
        const QString l = QLatin1StringView(level);
        css += u"    --tolvu-font-size-"_s + l + u": "_s + size(*s) + u"px;\n"_s;
        css += u"    --tolvu-font-weight-"_s + l + u": "_s + weight(*s) + u";\n"_s;
        css += u"    --tolvu-line-height-"_s + l + u": "_s + line(*s) + u';' + sep;
    }
    css += u"    --tolvu-font-size-code: "_s + size(editorCode) + u"px;\n"_s;
    // The last group closes the block directly instead of adding the separator.
    css += u"    --tolvu-line-height-code: "_s + line(editorCode) + u";\n}"_s;
    return css;
}

const ShadowTokens &ShadowTokens::standard()
{
    // Filled by position, so the rows must follow the order of the members. In the first three,
    // radius and vertical offset double from row to row; the fourth has no offset and spreads
    // evenly on all sides.
    static const ShadowTokens tokens{
        shadow(SystemColor::Black, 0.05, 2, 0, 1),
        shadow(SystemColor::Black, 0.1, 4, 0, 2),
        shadow(SystemColor::Black, 0.15, 8, 0, 4),
        shadow(SystemColor::Black, 0.08, 8, 0, 0),
    };
    return tokens;
}

const CardTokens &CardTokens::standard()
{
    static const CardTokens tokens{
        16,
        shadow(SystemColor::Black, 0.08, 8, 0, 0),
        shadow(SystemColor::White, 0.04, 8, 0, 0),
    };
    return tokens;
}

const DesignTokens &DesignTokens::standard()
{
    // Calling the other standard() functions here builds those sets first if needed, so the result
    // does not depend on the order in which source files initialise their statics.
    static const DesignTokens tokens{ColorTokens::standard(),  TypographyTokens::standard(),
                                     SpacingTokens{},          RadiusTokens{},
                                     ShadowTokens::standard(), CardTokens::standard()};
    return tokens;
}

} // namespace tolvu::theme
