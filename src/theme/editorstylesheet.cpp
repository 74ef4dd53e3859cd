/*
 * Builds the CSS text of the editor page from the theme inputs and one colour scheme. generate
 * first settles the scheme-dependent values, then appends one block after another to a single
 * string. Lengths go through whole, which turns a double into a whole pixel count, while line
 * heights keep their decimals. The rules refer to colours by CSS variable where one exists, and
 * write the remaining ones in directly. No state is kept between calls, so the result depends on
 * the arguments alone.
 */
#include "editorstylesheet.h"

#include <cmath>
#include <limits>

namespace tolvu::theme {

using namespace Qt::StringLiterals;

namespace {

// Plain digits with no group separators in any locale, since a separator would make a CSS length
// unreadable.
QString num(qint64 value)
{
    return QString::number(value);
}

// Falls back when the colour yields no hex text, so a declaration never ends up with an empty
// value.
QString hexOr(const QColor &color, const QString &fallback)
{
    return Color::hexString(color).value_or(fallback);
}

// Returns the rules for highlighted text, without a trailing line feed because the next block
// brings its own separator. The two schemes differ in strength: the light rule can be overridden
// by an inline colour, the dark rules cannot.
QString highlightRules(bool dark)
{
    // Without "!important" this is only a default: a mark that carries its own inline background
    // keeps it.
    if (!dark) {
        return u"/* Light mode highlights - standard opacity */\n.tiptap mark {\n"
               u"    background-color: rgba(254, 240, 138, 0.8);\n}"_s;
    }
    // One highlight colour. The red, green and blue numbers repeat the hex text, so the two must
    // be changed together: #fef08a is 254, 240, 138.
    struct Row
    {
        // Both spellings are needed because the attribute selectors compare letter case, and the
        // document may hold either form.
        const char *lower;
        const char *upper;
        int red, green, blue;
    };
    static constexpr Row rows[] = {
        {"#fef08a", "#FEF08A", 254, 240, 138}, {"#86efac", "#86EFAC", 134, 239, 172},
        {"#93c5fd", "#93C5FD", 147, 197, 253}, {"#f9a8d4", "#F9A8D4", 249, 168, 212},
        {"#fdba74", "#FDBA74", 253, 186, 116}, {"#c4b5fd", "#C4B5FD", 196, 181, 253},
    };
    QString text = u"/* Dark mode highlights - balanced opacity (0.4) with white text for readability */\n"
                   u"/* TipTap applies colors as inline styles, so we override for better visibility */\n"_s;
    // Each colour is matched both as a part of the inline style and as the exact data-color value.
    // "!important" is what lets a stylesheet rule beat an inline style.
    for (const Row &r : rows) {
        const QString lower = QLatin1StringView(r.lower);
        const QString upper = QLatin1StringView(r.upper);
        text += u".tiptap mark[style*=\""_s + lower + u"\"],\n.tiptap mark[style*=\""_s + upper +
                u"\"],\n.tiptap mark[data-color=\""_s + lower + u"\"],\n.tiptap mark[data-color=\""_s +
                upper + u"\"] {\n    background-color: "_s +
                QString::asprintf("rgba(%d, %d, %d, 0.4)", r.red, r.green, r.blue) +
                u" !important;\n    color: var(--tolvu-text-primary) !important;\n}\n"_s;
    }
    // Although this rule comes last and is also "!important", it does not replace the ones above:
    // their attribute selectors are more specific. It catches marks whose colour is not in the
    // table.
    text += u"/* Default for any other highlight color in dark mode */\n.tiptap mark {\n"
            u"    background-color: rgba(254, 240, 138, 0.4) !important;\n"
            u"    color: var(--tolvu-text-primary) !important;\n}"_s;
    return text;
}

} // namespace

qint64 EditorStylesheet::whole(double value)
{
    // NaN fails every comparison, so it would slip through both range checks below into a
    // conversion with no defined result.
    if (std::isnan(value))
        return 0;
    // 2^63 is the first double beyond the range; everything below it converts exactly after trunc.
    constexpr double limit = 9223372036854775808.0;
    if (value >= limit)
        return std::numeric_limits<qint64>::max();
    // Strictly less, because -2^63 itself still fits. Both clamps must precede the cast, which is
    // undefined for values out of range.
    if (value < -limit)
        return std::numeric_limits<qint64>::min();
    // Cuts the fraction rather than rounding: 4.8 gives 4 and -4.8 gives -4.
    return qint64(std::trunc(value));
}

QString EditorStylesheet::generate(const EditorStylesheetInputs &in, ColorScheme scheme)
{
    const bool dark = scheme == ColorScheme::Dark;
    // Kept as a double so that fractions survive until the products are formed. A size of 15.5
    // prints as 15px, but the h1 size is 31px, not twice 15.
    const double size = in.editorFontSize;
    // Multiply first and pass the finished product: 16 * 1.2 is 19.2 and comes out as 19.
    auto w = [](double value) { return num(whole(value)); };

    // The four fallbacks follow the scheme, so a missing colour still gives light text on dark or
    // dark text on light.
    const QString bodyColor = hexOr(in.bodyText, dark ? u"#e6e6e6"_s : u"#1a1a1a"_s);
    const QString titleColor = hexOr(in.titleText, dark ? u"#ffffff"_s : u"#000000"_s);
    const QString headingColor = hexOr(in.headingText, dark ? u"#f0f0f0"_s : u"#1a1a1a"_s);
    const QString background = hexOr(in.background, dark ? u"#1e1e1e"_s : u"#ffffff"_s);
    const qint64 padding = whole(in.editorPadding);
    // Saturating, so an extreme padding cannot wrap around.
    const qint64 paddingTop =
        padding > std::numeric_limits<qint64>::max() - 52 ? std::numeric_limits<qint64>::max() : padding + 52;
    // The system font's internal name is replaced by the CSS keywords for it, left unquoted
    // because a quoted keyword would be taken as a family name. Other names are quoted, so Georgia
    // becomes 'Georgia', -apple-system, sans-serif.
    const QString fontFamily = in.editorFontFamily == u".AppleSystemUIFont"_s
                                   ? u"-apple-system, BlinkMacSystemFont, 'SF Pro Text', sans-serif"_s
                                   : cssQuotedString(in.editorFontFamily) + u", -apple-system, sans-serif"_s;
    const QString lineHeight = cssDecimal(in.editorLineHeight);
    // The unrounded paragraph gap, from which other gaps are derived. With size 16 and factor 0.3
    // it is 4.8, so blockGap reads 4.
    const double afterProduct = size * in.paragraphSpacingAfter;
    const QString blockGap = w(afterProduct);
    // These four are translucent tints, white on dark and black on light, so they adapt to
    // whatever background the theme has.
    const QString codeBackground = dark ? u"rgba(255,255,255,0.1)"_s : u"rgba(0,0,0,0.05)"_s;
    const QString preBackground = dark ? u"rgba(255,255,255,0.08)"_s : u"rgba(0,0,0,0.04)"_s;
    const QString ruleColor = dark ? u"rgba(255,255,255,0.15)"_s : u"rgba(0,0,0,0.1)"_s;
    const QString headerBackground = dark ? u"rgba(255,255,255,0.05)"_s : u"rgba(0,0,0,0.03)"_s;

    // From here on each block opens with its own blank line and ends with a brace and no line
    // feed. A new block has to follow the same pattern to keep the spacing and the ending of the
    // text.
    QString css = in.colors.cssVariables(scheme, in.accent);
    css += u'\n';
    css += in.typography.cssVariables();

    // The body colour is published under two names, and the container rule below reads the
    // editor-text one.
    css += u"\n\n/* Per-style Text Color Variables */\n:root {\n    --tolvu-editor-text: "_s + bodyColor +
           u";\n    --tolvu-title-text: "_s + titleColor + u";\n    --tolvu-heading-text: "_s + headingColor +
           u";\n    --tolvu-body-text: "_s + bodyColor + u";\n}"_s;

    // padding-top has to come after the padding shorthand, which would otherwise reset it. A
    // padding of 32 gives 84px at the top.
    css += u"\n\n/* Editor Container */\n#editor {\n    padding: "_s + num(padding) +
           u"px;\n    padding-top: "_s + num(paddingTop) +
           u"px; /* Extra space for formatting toolbar */\n    background-color: "_s + background + u";\n}"_s;

    css += u"\n\n/* Base Typography */\n.tiptap {\n    max-width: "_s + w(in.editorContentWidth) +
           u"px;\n    margin: 0 auto;\n    font-family: "_s + fontFamily + u";\n    font-size: "_s + w(size) +
           u"px;\n    line-height: "_s + lineHeight +
           u";\n    color: var(--tolvu-editor-text);\n    outline: none;\n    min-height: 300px;\n"
           u"    background-color: transparent;\n}"_s;

    // The first and last paragraph drop their outer margin, so the text adds no gap at the edges
    // of its container. Those selectors are more specific than the plain paragraph rule.
    css += u"\n\n/* Paragraphs */\n.tiptap p {\n    margin: "_s + w(size * in.paragraphSpacingBefore) +
           u"px 0 "_s + w(afterProduct) + u"px 0;\n    line-height: "_s + lineHeight +
           u";\n}\n\n.tiptap p:first-child {\n    margin-top: 0;\n}\n\n.tiptap p:last-child {\n"
           u"    margin-bottom: 0;\n}"_s;

    css += u"\n\n/* Ensure consistent line-height for all inline content */\n.tiptap p *, .tiptap li * {\n"
           u"    line-height: inherit;\n}"_s;

    // Sizes are 2, 1.5 and 1.25 times the base, so 16 gives 32, 24 and 20px. The spacing factors
    // also multiply the base size, not the heading's own: an h1 factor of 1.5 gives 24px above it.
    css +=
        u"\n\n/* Headings */\n.tiptap h1 {\n    font-size: "_s + w(size * 2) +
        u"px;\n    font-weight: 700;\n    line-height: 1.2;\n    margin: "_s + w(size * in.h1SpacingBefore) +
        u"px 0 "_s + w(size * in.h1SpacingAfter) +
        u"px 0;\n    color: var(--tolvu-title-text);\n}\n\n.tiptap h1:first-child {\n    margin-top: 0;\n}"
        u"\n\n.tiptap h2 {\n    font-size: "_s +
        w(size * 1.5) + u"px;\n    font-weight: 600;\n    line-height: 1.3;\n    margin: "_s +
        w(size * in.h2SpacingBefore) + u"px 0 "_s + w(size * in.h2SpacingAfter) +
        u"px 0;\n    color: var(--tolvu-heading-text);\n}\n\n.tiptap h2:first-child {\n    margin-top: 0;\n}"
        u"\n\n.tiptap h3 {\n    font-size: "_s +
        w(size * 1.25) + u"px;\n    font-weight: 600;\n    line-height: 1.35;\n    margin: "_s +
        w(size * in.h3SpacingBefore) + u"px 0 "_s + w(size * in.h3SpacingAfter) +
        u"px 0;\n    color: var(--tolvu-heading-text);\n}\n\n.tiptap h3:first-child {\n    margin-top: 0;\n}"_s;

    css += u"\n\n/* Text Formatting */\n.tiptap strong { font-weight: 600; }\n"
           u".tiptap em { font-style: italic; }\n.tiptap u { text-decoration: underline; }\n"
           u".tiptap s { text-decoration: line-through; color: var(--tolvu-text-secondary); }\n"
           u"/* Highlight colors - brighter in dark mode for readability */\n.tiptap mark { \n"
           u"    padding: 0.1em 0.2em;\n    border-radius: 2px;\n}\n\n"_s +
           highlightRules(dark);

    css += u"\n\n/* Inline Code */\n.tiptap code {\n    font-family: 'SF Mono', ui-monospace, monospace;\n"
           u"    font-size: 0.9em;\n    background: "_s +
           codeBackground + u";\n    padding: 0.15em 0.4em;\n    border-radius: 4px;\n}"_s;

    // The nested code rule undoes the inline code style, otherwise its tint would be laid over the
    // block's and its 0.9em would shrink the text again.
    css += u"\n\n/* Code Blocks */\n.tiptap pre {\n    font-family: 'SF Mono', ui-monospace, monospace;\n"
           u"    font-size: "_s +
           w(size - 2) + u"px;\n    line-height: 1.5;\n    background: "_s + preBackground +
           u";\n    border-radius: 8px;\n    padding: 16px;\n    margin: "_s + blockGap +
           u"px 0;\n    overflow-x: auto;\n}\n\n.tiptap pre code {\n    background: none;\n    padding: 0;\n"
           u"    font-size: inherit;\n}"_s;

    // The item gap is 0.3 of the unrounded paragraph gap: 4.8 gives 1.44, hence 1px. Paragraphs
    // inside items lose their margins so that this gap alone separates items.
    css += u"\n\n/* Lists */\n.tiptap ul, .tiptap ol {\n    padding-left: 24px;\n    margin: "_s + blockGap +
           u"px 0;\n}\n\n.tiptap li {\n    margin-bottom: "_s + w(0.3 * afterProduct) +
           u"px;\n    line-height: "_s + lineHeight + u";\n}\n\n.tiptap li p {\n    margin: 0;\n}"_s;

    // The attribute selector outranks the general list rule above and so removes its 24px indent,
    // leaving the check box in place of a bullet.
    css += u"\n\n/* Task Lists */\n.tiptap ul[data-type=\"taskList\"] {\n    list-style: none;\n"
           u"    padding-left: 0;\n}\n\n.tiptap ul[data-type=\"taskList\"] li {\n    display: flex;\n"
           u"    align-items: flex-start;\n    gap: 8px;\n}\n\n"
           u".tiptap ul[data-type=\"taskList\"] input[type=\"checkbox\"] {\n    margin-top: 4px;\n"
           u"    cursor: pointer;\n    accent-color: var(--tolvu-accent);\n}\n\n"
           u".tiptap ul[data-type=\"taskList\"] li[data-checked=\"true\"] > div {\n"
           u"    text-decoration: line-through;\n    color: var(--tolvu-text-tertiary);\n}"_s;

    css += u"\n\n/* Blockquotes */\n.tiptap blockquote {\n    border-left: 3px solid var(--tolvu-accent);\n"
           u"    padding-left: 16px;\n    margin: "_s +
           blockGap +
           u"px 0;\n    color: var(--tolvu-text-secondary);\n    font-style: italic;\n}\n\n"
           u".tiptap blockquote p {\n    margin: 0;\n}"_s;

    css += u"\n\n/* Links */\n.tiptap a {\n    color: var(--tolvu-accent);\n    text-decoration: none;\n"
           u"    cursor: pointer;\n}\n\n.tiptap a:hover {\n    text-decoration: underline;\n}"_s;

    // The selection mark is an outline rather than a border because an outline takes no room, so
    // selecting an image does not shift the text around it.
    css +=
        u"\n\n/* Images */\n.tiptap img {\n    max-width: 100%;\n    height: auto;\n    border-radius: 8px;\n"
        u"    margin: "_s +
        blockGap +
        u"px 0;\n    display: block;\n}\n\n.tiptap img.ProseMirror-selectednode {\n"
        u"    outline: 2px solid var(--tolvu-accent);\n    outline-offset: 2px;\n}"_s;

    // Doubled before truncation: 4.8 gives 9.6 and so 9px, where doubling blockGap would give 8.
    css += u"\n\n/* Horizontal Rule */\n.tiptap hr {\n    border: none;\n    border-top: 1px solid "_s +
           ruleColor + u";\n    margin: "_s + w(2 * afterProduct) + u"px 0;\n}"_s;

    css += u"\n\n/* Tables */\n.tiptap table {\n    border-collapse: collapse;\n    table-layout: fixed;\n"
           u"    width: 100%;\n    margin: "_s +
           blockGap + u"px 0;\n}\n\n.tiptap td, .tiptap th {\n    border: 1px solid "_s + ruleColor +
           u";\n    padding: 8px 12px;\n    vertical-align: top;\n}\n\n.tiptap th {\n    font-weight: 600;\n"
           u"    background: "_s +
           headerBackground + u";\n}"_s;

    css += u"\n\n/* Selection */\n.tiptap ::selection {\n    background: var(--tolvu-editor-selection);\n}"_s;

    // The hint is generated content, not document text. Floating it with zero height keeps it from
    // pushing the caret or the line, and ignoring the pointer lets clicks reach the paragraph.
    css += u"\n\n/* Placeholder */\n.tiptap p.is-editor-empty:first-child::before {\n"
           u"    content: attr(data-placeholder);\n    float: left;\n    color: var(--tolvu-text-tertiary);\n"
           u"    pointer-events: none;\n    height: 0;\n}"_s;

    css += u"\n\n/* Text Alignment */\n.tiptap .text-left { text-align: left; }\n"
           u".tiptap .text-center { text-align: center; }\n.tiptap .text-right { text-align: right; }\n"
           u".tiptap .text-justify { text-align: justify; }"_s;

    css += u"\n\n/* Sub/Superscript */\n.tiptap sub { vertical-align: sub; font-size: 0.8em; }\n"
           u".tiptap sup { vertical-align: super; font-size: 0.8em; }"_s;

    // The page's own controls (the task cards' check boxes, the scroll bars) in the scheme's look:
    // without it they keep the light one, a white box on a dark page.
    css += u"\n\n/* Form Controls */\n:root {\n    color-scheme: "_s + (dark ? u"dark"_s : u"light"_s) +
           u";\n}"_s;
    return css;
}

} // namespace tolvu::theme
