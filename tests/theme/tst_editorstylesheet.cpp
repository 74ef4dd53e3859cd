// The editor page's stylesheet: golden texts for light and dark, and the value rules.
#include <theme/editorstylesheet.h>
#include <theme/thememanager.h>

#include <core/settings.h>

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace tolvu;
using namespace tolvu::theme;
using namespace Qt::StringLiterals;

namespace {

// Returns the file's text with its line breaks untouched, as it is opened without the Text flag. A
// file that cannot be opened gives an empty string, which then fails the length check or the
// compare with generated CSS.
QString golden(const QString &name)
{
    QFile file(QStringLiteral(TOLVU_THEME_TEST_DATA "/") + name);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

// The apple preset's values with the given accent.
EditorStylesheetInputs appleInputs(ColorScheme scheme, const QColor &accent = QColor(0, 122, 255))
{
    const bool dark = scheme == ColorScheme::Dark;
    // Sizes, paddings and spacings not set below keep the struct's defaults, so the golden texts
    // depend on those defaults too.
    EditorStylesheetInputs in;
    in.colors = DesignTokens::standard().colors;
    in.typography = DesignTokens::standard().typography;
    in.typography.editorBody.lineHeight = 1.4; // rebuilt from the editor line height
    in.accent = accent;
    // This exact name stands for the system font and becomes the -apple-system list instead of a
    // quoted family.
    in.editorFontFamily = u".AppleSystemUIFont"_s;
    in.background = *Color::fromHex(dark ? u"#1e1e1e"_s : u"#ffffff"_s);
    in.titleText = *Color::fromHex(dark ? u"#ffffff"_s : u"#000000"_s);
    in.headingText = *Color::fromHex(dark ? u"#f0f0f0"_s : u"#1a1a1a"_s);
    in.bodyText = *Color::fromHex(dark ? u"#e6e6e6"_s : u"#1a1a1a"_s);
    return in;
}

// First line that differs, for a readable failure.
QString firstDifference(const QString &a, const QString &b)
{
    const QStringList la = a.split(u'\n');
    const QStringList lb = b.split(u'\n');
    for (qsizetype i = 0; i < qMax(la.size(), lb.size()); ++i) {
        const QString x = la.value(i, u"<none>"_s);
        const QString y = lb.value(i, u"<none>"_s);
        // Both lines go into one arg() call, because CSS may hold percent signs and a second call
        // could replace a marker inside the first line.
        if (x != y)
            return u"line %1: got [%2] expected [%3]"_s.arg(i + 1).arg(x, y);
    }
    return {};
}

} // namespace

// Two golden files fix the whole output for one set of inputs. The other tests start from the same
// appleInputs, change a few fields and look for single pieces of CSS, so that a rule can be tested
// without another golden file. The small helpers that write colours, weights and numbers are
// tested last, by themselves.
class EditorStylesheetTest final : public QObject
{
    Q_OBJECT

private slots:
    void golden_matchesByteForByte_data()
    {
        QTest::addColumn<int>("scheme");
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("length");
        QTest::addColumn<int>("lines");
        // The scheme is stored as an int and cast back in the test, so the enum needs no meta-type
        // here. Length counts UTF-16 units, not bytes.
        QTest::newRow("light") << int(ColorScheme::Light) << u"editor-light.css"_s << 6016 << 292;
        QTest::newRow("dark") << int(ColorScheme::Dark) << u"editor-dark.css"_s << 7781 << 337;
    }
    void golden_matchesByteForByte()
    {
        QFETCH(int, scheme);
        QFETCH(QString, file);
        QFETCH(int, length);
        QFETCH(int, lines);
        const QString expected = golden(file);
        // Checks the golden file itself before it is used as the measure. A checkout that turned
        // line breaks into CRLF would add 291 to the light length and fail here, not in the long
        // compare.
        QCOMPARE(expected.size(), length);
        const QString css = EditorStylesheet::generate(appleInputs(ColorScheme(scheme)), ColorScheme(scheme));
        QVERIFY2(css == expected, qPrintable(firstDifference(css, expected)));
        // The text ends without a line break, so the number of lines is one more than the number
        // of breaks.
        QCOMPARE(css.count(u'\n') + 1, lines);
        // The page's controls take the scheme's look.
        QVERIFY(css.endsWith(scheme == int(ColorScheme::Dark) ? u"color-scheme: dark;\n}"_s
                                                              : u"color-scheme: light;\n}"_s));
        QVERIFY(!css.contains(u'\r') && !css.contains(u'\t'));
    }

    void manager_generatesTheGoldenWithTheSystemAccent()
    {
        QTemporaryDir dir;
        // Settings live in a temporary file, so the user's own are neither read nor changed. The
        // directory, the settings and the manager are destroyed in reverse order, so the manager
        // goes before the settings it points to.
        core::Settings settings(dir.filePath(u"s.ini"_s));
        ThemeManager m(&settings);
        // For the light scheme this gives 0, 122, 255, the default accent of appleInputs, so the
        // light golden text fits unchanged.
        m.selectAccentOption(AccentColorOption::System);
        QCOMPARE(m.generateEditorCSS(ColorScheme::Light), golden(u"editor-light.css"_s));
        // The dark text carries the dark platform accent.
        QString dark = golden(u"editor-dark.css"_s);
        // The dark golden was made with the light accent, so only this line is swapped. If its
        // wording in the generator changes, the replacement has to follow, or it finds nothing.
        dark.replace(u"--tolvu-accent: rgb(0, 122, 255);"_s, u"--tolvu-accent: rgb(10, 132, 255);"_s);
        QCOMPARE(m.generateEditorCSS(ColorScheme::Dark), dark);
        m.selectAccentOption(AccentColorOption::Orange);
        QVERIFY(m.generateEditorCSS(ColorScheme::Light).contains(u"--tolvu-accent: rgb(255, 149, 0);"_s));
    }

    void values_followTheSettings_data()
    {
        QTest::addColumn<double>("size");
        QTest::addColumn<double>("lineHeight");
        QTest::addColumn<double>("paragraphAfter");
        QTest::addColumn<QStringList>("contains");
        // Pixel sizes in the rules are whole numbers; 34 is twice 17.
        QTest::newRow("size 17") << 17.0 << 1.4 << 0.3
                                 << QStringList{u"font-size: 34px;"_s, u"font-size: 25px;"_s,
                                                u"font-size: 21px;"_s, u"font-size: 15px;"_s};
        // The rule cuts 16.5 to 16 while the variable keeps the fraction.
        QTest::newRow("size 16.5") << 16.5 << 1.4 << 0.3
                                   << QStringList{u"    font-size: 16px;\n    line-height: 1.4;"_s,
                                                  u"--tolvu-font-size-body: 16.5px;"_s};
        // This is the next double above 1.2. Writing fewer digits would turn it into 1.2.
        QTest::newRow("long line height")
            << 16.0 << 1.2000000000000002 << 0.3 << QStringList{u"line-height: 1.2000000000000002;"_s};
        // -0.3 * 16 is -4.8 and becomes -4, so the cut goes toward zero; rounding would give -5.
        QTest::newRow("negative spacing") << 16.0 << 1.4 << -0.3 << QStringList{u"margin: 0px 0 -4px 0;"_s};
        QTest::newRow("zero spacing")
            << 16.0 << 1.4 << 0.0 << QStringList{u"margin: 0px 0 0px 0;"_s, u"margin-bottom: 0px;"_s};
    }
    void values_followTheSettings()
    {
        QFETCH(double, size);
        QFETCH(double, lineHeight);
        QFETCH(double, paragraphAfter);
        QFETCH(QStringList, contains);
        EditorStylesheetInputs in = appleInputs(ColorScheme::Light);
        in.editorFontSize = size;
        in.editorLineHeight = lineHeight;
        in.paragraphSpacingAfter = paragraphAfter;
        // The size lives in two inputs: editorFontSize feeds the rules and the typography token
        // feeds the --tolvu-font-size-body variable. Setting one alone would leave them apart.
        in.typography.editorBody.size = size;
        const QString css = EditorStylesheet::generate(in, ColorScheme::Light);
        for (const QString &piece : contains)
            QVERIFY2(css.contains(piece), qPrintable(piece));
    }

    void applePreset_lightRulesHaveTheDocumentedValues()
    {
        const QString css = EditorStylesheet::generate(appleInputs(ColorScheme::Light), ColorScheme::Light);
        // These pieces repeat parts of the light golden by value, so replacing the golden file
        // alone cannot hide a change in them. The search does not tell which selector a piece
        // belongs to.
        const QStringList pieces{
            u"padding: 32px;"_s,
            u"padding-top: 84px;"_s,
            u"max-width: 720px;"_s,
            u"font-family: -apple-system, BlinkMacSystemFont, 'SF Pro Text', sans-serif;"_s,
            u"margin: 0px 0 4px 0;"_s,
            u"font-size: 32px;"_s,
            u"margin: 24px 0 0px 0;"_s,
            u"margin: 19px 0 0px 0;"_s,
            u"margin: 16px 0 0px 0;"_s,
            u"font-size: 14px;"_s,
            u"margin: 4px 0;"_s,
            u"margin-bottom: 1px;"_s,
            u"margin: 9px 0;"_s,
            u"--tolvu-title-text: #000000;"_s,
            u"--tolvu-body-text: #1A1A1A;"_s,
            u"background-color: #FFFFFF;"_s};
        for (const QString &piece : pieces)
            QVERIFY2(css.contains(piece), qPrintable(piece));
    }

    void fontFamily_namedFamiliesAreQuoted_data()
    {
        QTest::addColumn<QString>("family");
        QTest::addColumn<QString>("rule");
        QTest::addColumn<QString>("variable");
        QTest::newRow("avenir")
            << u"Avenir"_s << u"font-family: 'Avenir', -apple-system, sans-serif;"_s
            << u"--tolvu-font-family: 'Avenir', -apple-system, BlinkMacSystemFont, sans-serif;"_s;
        // The system font name is matched by exact case; any other spelling is quoted like an
        // ordinary family.
        QTest::newRow("lower-case system name is a name")
            << u".applesystemuifont"_s << u"font-family: '.applesystemuifont', -apple-system, sans-serif;"_s
            << u"--tolvu-font-family: '.applesystemuifont', "_s;
        // In the C++ text \\' stands for a backslash and a quote, the CSS way to put a quote
        // inside a quoted name.
        QTest::newRow("quote escaped") << u"Bob's Font"_s << u"font-family: 'Bob\\'s Font', -apple-system"_s
                                       << u"--tolvu-font-family: 'Bob\\'s Font', "_s;
        QTest::newRow("backslash escaped")
            << u"A\\B"_s << u"font-family: 'A\\\\B', "_s << u"--tolvu-font-family: 'A\\\\B', "_s;
        // A raw line break would end the quoted name and let the rest be read as rules. It becomes
        // \a, and the space after it closes the escape so that a following hex digit is not drawn
        // in.
        QTest::newRow("newline escaped")
            << u"A\n} body { color: red"_s << u"font-family: 'A\\a } body { color: red', "_s
            << u"--tolvu-font-family: 'A\\a } body { color: red', "_s;
    }
    void fontFamily_namedFamiliesAreQuoted()
    {
        QFETCH(QString, family);
        QFETCH(QString, rule);
        QFETCH(QString, variable);
        EditorStylesheetInputs in = appleInputs(ColorScheme::Light);
        in.editorFontFamily = family;
        // The rule reads editorFontFamily and the variable reads the typography token, so both
        // must carry the name.
        in.typography.editorFamily = family;
        const QString css = EditorStylesheet::generate(in, ColorScheme::Light);
        QVERIFY2(css.contains(rule), qPrintable(css.left(1200)));
        QVERIFY(css.contains(variable));
        QCOMPARE(css.count(u'\n'), 291); // nothing the family holds adds a line
    }

    void colors_withoutSrgbFallBackToLowerCaseDefaults()
    {
        EditorStylesheetInputs in = appleInputs(ColorScheme::Dark, QColor());
        in.bodyText = QColor();
        in.background = QColor();
        const QString css = EditorStylesheet::generate(in, ColorScheme::Dark);
        // The case of the letters shows where the value came from: a valid colour is written as
        // #E6E6E6, while the built-in default is lower case.
        QVERIFY(css.contains(u"--tolvu-body-text: #e6e6e6;"_s));
        QVERIFY(css.contains(u"background-color: #1e1e1e;"_s));
        // The accent has no default of its own here; an invalid colour is written as black.
        QVERIFY(css.contains(u"--tolvu-accent: rgb(0, 0, 0);"_s));
    }

    void extremes_stayWithinRange()
    {
        EditorStylesheetInputs in = appleInputs(ColorScheme::Light);
        // Converting a double outside the integer range is undefined in C++, so the generator has
        // to limit the value first. Infinity and huge numbers end at the largest or smallest
        // 64-bit integer.
        in.editorFontSize = 1e300;
        in.editorPadding = std::numeric_limits<double>::infinity();
        in.editorLineHeight = std::numeric_limits<double>::quiet_NaN();
        in.h1SpacingBefore = -1e300;
        const QString css = EditorStylesheet::generate(in, ColorScheme::Light);
        QVERIFY(css.contains(u"padding: 9223372036854775807px;"_s));
        // The top padding is larger than the plain one, 84 against 32 by default, and must stop at
        // the same limit instead of wrapping to a negative number.
        QVERIFY(css.contains(u"padding-top: 9223372036854775807px;"_s));
        // NaN has no CSS form, so it is written as zero.
        QVERIFY(css.contains(u"line-height: 0.0;"_s));
        QVERIFY(css.contains(u"margin: -9223372036854775808px 0"_s));
    }

    void cssHelpers_data()
    {
        QTest::addColumn<QColor>("color");
        QTest::addColumn<QString>("text");
        // 0.5 * 255 is 127.5 and is cut to 127, the same way hexString cuts. An opaque colour uses
        // the short rgb() form, a translucent one adds alpha with two decimals.
        QTest::newRow("opaque") << QColor::fromRgbF(0, 0.5f, 1) << u"rgb(0, 127, 255)"_s;
        QTest::newRow("translucent") << QColor::fromRgbF(0, 0.5f, 1, 0.3f) << u"rgba(0, 127, 255, 0.30)"_s;
        QTest::newRow("invalid") << QColor() << u"rgb(0, 0, 0)"_s;
    }
    void cssHelpers()
    {
        QFETCH(QColor, color);
        QFETCH(QString, text);
        QCOMPARE(cssColorString(color), text);
    }

    void cssFontWeight_mapsEveryWeight()
    {
        // UltraLight lies below Thin in this enum, while the common CSS weight names put thin at
        // 100. The first two rows are not to be swapped to match those names.
        const QList<std::pair<FontWeight, int>> rows{
            {FontWeight::UltraLight, 100}, {FontWeight::Thin, 200},   {FontWeight::Light, 300},
            {FontWeight::Regular, 400},    {FontWeight::Medium, 500}, {FontWeight::Semibold, 600},
            {FontWeight::Bold, 700},       {FontWeight::Heavy, 800},  {FontWeight::Black, 900}};
        for (const auto &[weight, css] : rows)
            QCOMPARE(cssFontWeight(weight), css);
    }

    void cssDecimal_isShortestWithAPoint()
    {
        QCOMPARE(cssDecimal(16), u"16.0"_s);
        QCOMPARE(cssDecimal(1.35), u"1.35"_s);
        // The sum is not exactly 0.3 and needs 17 digits to read back as the same double. Whole
        // numbers get .0, so the text always has a point.
        QCOMPARE(cssDecimal(0.1 + 0.2), u"0.30000000000000004"_s);
        QCOMPARE(cssDecimal(-4), u"-4.0"_s);
    }
};

QTEST_GUILESS_MAIN(EditorStylesheetTest)
#include "tst_editorstylesheet.moc"
