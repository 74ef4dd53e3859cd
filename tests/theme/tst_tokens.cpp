// Design tokens, appearance choices, palettes, the desktop scheme decision and the theme record.
#include <theme/appearance.h>
#include <theme/contrast.h>
#include <theme/designtokens.h>
#include <theme/editortheme.h>
#include <theme/systemcolorscheme.h>
#include <theme/themepalette.h>

#include <QJsonDocument>
#include <QTest>

using namespace tolvu::theme;
using namespace Qt::StringLiterals;

// Checks the theme library's values and decisions through its public functions, with no window
// shown. Qt Test runs the private slots in turn, and a slot whose name ends in _data fills a table
// first, so that its partner runs once per row. The slots share no state: fixed tokens come from
// the standard() accessors, and the theme record tests start from a fresh sampleTheme(). A failed
// QCOMPARE or QVERIFY leaves the slot at once, so later lines may rely on earlier ones.
class TokensTest final : public QObject
{
    Q_OBJECT

private:
    // A complete record except for accentColorHex and author, which stay unset so that the round
    // trip tests can cover both the absent and the present case.
    static EditorTheme sampleTheme()
    {
        EditorTheme t;
        t.id = u"T1"_s;
        t.name = u"Paper"_s;
        t.description = u"Quiet"_s;
        t.category = ThemeCategory::Modern;
        t.fontFamily = u"Avenir"_s;
        t.fontSize = 15.5;
        t.lineHeight = 1.5;
        t.paragraphSpacingAfter = 0.3;
        t.contentWidth = 700;
        t.padding = 30;
        t.version = 3;
        // The odd 123 ms matters: a writer that kept only whole seconds would read back a
        // different time and fail the equality check.
        t.createdAt = QDateTime::fromMSecsSinceEpoch(1'700'000'000'123, Qt::UTC);
        t.updatedAt = QDateTime::fromMSecsSinceEpoch(1'700'000'100'000, Qt::UTC);
        return t;
    }

private slots:
    void standardTypography_hasTheDocumentedStyles()
    {
        const TypographyTokens &t = TypographyTokens::standard();
        QCOMPARE(t.primaryFamily, u".AppleSystemUIFont"_s);
        QCOMPARE(t.monoFamily, u"SF Mono"_s);
        QCOMPARE(t.editorBody.size, 16.0);
        QCOMPARE(t.editorBody.lineHeight, 1.6);
        // The body style names no family, while the code style below carries its own.
        QVERIFY(!t.editorBody.family);
        QCOMPARE(t.editorCode.family, u"SF Mono"_s);
        QCOMPARE(t.headline.letterSpacing, -0.41);
        QCOMPARE(t.editorHeading3.weight, FontWeight::Semibold);
        QCOMPARE(t.caption2.size, 11.0);
    }

    void standardScales_areFixed()
    {
        const DesignTokens &d = DesignTokens::standard();
        QCOMPARE(d.spacing.xxxl, 48.0);
        QCOMPARE(d.radius.full, 9999.0);
        QCOMPARE(d.card.cornerRadius, 16.0);
        QCOMPARE(d.shadows.lg.y, 4.0);
        QCOMPARE(d.shadows.card.y, 0.0);
        QCOMPARE(d.card.shadowDark.x, 0.0);
        const QColor shadow = d.card.shadowDark.color.resolve(ColorScheme::Dark, {});
        // rgb() leaves out the alpha, so this compares the colour channels only; the opacity is
        // checked on the next line.
        QCOMPARE(shadow.rgb(), QColor(Qt::white).rgb());
        // QColor keeps alpha as an integer, so 0.04 comes back slightly off. QCOMPARE's tolerance
        // for doubles is far too tight for that, hence the explicit 0.001.
        QVERIFY(qAbs(shadow.alphaF() - 0.04) < 0.001);
    }

    void colorTokens_resolvePerScheme()
    {
        const ColorTokens &c = ColorTokens::standard();
        QCOMPARE(c.backgroundPrimary.resolve(ColorScheme::Light, {}), QColor(247, 247, 248));
        QCOMPARE(c.surfacePrimary.resolve(ColorScheme::Dark, {}), QColor(0x21, 0x21, 0x26));
        const QColor accent(10, 20, 30);
        // The second argument is the accent. This token hands it back unchanged, while the editor
        // selection keeps its colour source but lowers the alpha to 0.3.
        QCOMPARE(c.accentPrimary.resolve(ColorScheme::Dark, accent), accent);
        QVERIFY(qAbs(c.editorSelection.resolve(ColorScheme::Light, accent).alphaF() - 0.3) < 0.001);
        // Borders are held to an order, light below medium below strong, not to exact alphas, so
        // they can be tuned as long as the order stays.
        const double medium = c.borderMedium.resolve(ColorScheme::Light, {}).alphaF();
        QVERIFY(c.borderStrong.resolve(ColorScheme::Light, {}).alphaF() > medium);
        QVERIFY(c.borderLight.resolve(ColorScheme::Light, {}).alphaF() < medium);
        QCOMPARE(c.textInverse.resolve(ColorScheme::Dark, {}), QColor(Qt::white));
    }

    void colorVariables_blockHasItsEnds()
    {
        // Only the two ends are compared, which pins the indent, the first variables, the
        // selection as the last one and a closing brace with no newline after it.
        const QString light = ColorTokens::standard().cssVariables(ColorScheme::Light, QColor(0, 122, 255));
        QVERIFY(light.startsWith(
            u":root {\n    --tolvu-bg-primary: rgb(247, 247, 248);\n    --tolvu-bg-secondary: "_s));
        QVERIFY(light.endsWith(u";\n    --tolvu-editor-selection: rgba(0, 122, 255, 0.3);\n}"_s));
    }

    // Matching is case-sensitive and each enum has its own vocabulary. "System" is both a mode and
    // an accent, "Custom" both a preset and an accent, and "dark" is nothing at all.
    void appearance_rawTextsAreExact_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("mode");
        QTest::addColumn<bool>("preset");
        QTest::addColumn<bool>("accent");
        QTest::newRow("System") << u"System"_s << true << false << true;
        QTest::newRow("dark lower") << u"dark"_s << false << false << false;
        QTest::newRow("Warm & Cosy") << u"Warm & Cosy"_s << false << true << false;
        QTest::newRow("apple native lower") << u"apple native"_s << false << false << false;
        QTest::newRow("Custom") << u"Custom"_s << false << true << true;
        QTest::newRow("Indigo") << u"Indigo"_s << false << false << true;
    }
    void appearance_rawTextsAreExact()
    {
        QFETCH(QString, text);
        QFETCH(bool, mode);
        QFETCH(bool, preset);
        QFETCH(bool, accent);
        // has_value() tells whether the text is recognised, not which case it became.
        QCOMPARE(themeModeFromRaw(text).has_value(), mode);
        QCOMPARE(themePresetFromRaw(text).has_value(), preset);
        QCOMPARE(accentColorOptionFromRaw(text).has_value(), accent);
    }

    void appearance_casesAndColours()
    {
        // The ten include System and Custom. A new accent needs this count raised; the loop below
        // then demands a colour for it.
        QCOMPARE(allAccentColorOptions().size(), 10);
        QCOMPARE(allThemePresets().size(), 4);
        // System yields no scheme of its own, so a caller has to get one elsewhere, as
        // SystemColorScheme::decide does from the desktop.
        QCOMPARE(colorScheme(ThemeMode::System), std::nullopt);
        QCOMPARE(colorScheme(ThemeMode::Dark), ColorScheme::Dark);
        QCOMPARE(color(AccentColorOption::System), std::nullopt);
        QCOMPARE(color(AccentColorOption::Custom), std::nullopt);
        for (AccentColorOption o : allAccentColorOptions()) {
            if (o != AccentColorOption::System && o != AccentColorOption::Custom)
                QVERIFY(color(o).has_value());
        }
        QCOMPARE(Color::hexString(*color(AccentColorOption::Orange)), u"#FF9500"_s);
    }

    void palettes_areLightAndDark()
    {
        const QColor accent(0, 122, 255);
        const QPalette light = ThemePalette::build(ColorTokens::standard(), ColorScheme::Light, accent);
        const QPalette dark = ThemePalette::build(ColorTokens::standard(), ColorScheme::Dark, accent);
        // lightness() runs from 0 to 255. Wide limits separate a light palette from a dark one
        // without tying the test to exact token values.
        QVERIFY(light.color(QPalette::Window).lightness() > 200);
        QVERIFY(light.color(QPalette::WindowText).lightness() < 60);
        QVERIFY(dark.color(QPalette::Window).lightness() < 70);
        QVERIFY(dark.color(QPalette::WindowText).lightness() > 190);
        QVERIFY(dark.color(QPalette::Base).lightness() < 50);
        QCOMPARE(light.color(QPalette::Highlight), accent);
        // The accent as text: itself where it reads, else a shade of it that does.
        for (const QPalette &p : {light, dark}) {
            // The hue, about 211 degrees for this blue, must survive in both schemes; only the
            // shade may move to gain contrast.
            QCOMPARE(p.color(QPalette::Link).toHsl().hslHue(), accent.toHsl().hslHue());
            QVERIFY(contrastRatio(p.color(QPalette::Link), p.color(QPalette::Window)) >= kTextContrast);
            QVERIFY(contrastRatio(p.color(QPalette::Link), p.color(QPalette::Base)) >= kTextContrast);
        }
        const QColor deep(0x00, 0x40, 0xDD);
        // This blue is already dark enough for light backgrounds, so it must come through
        // untouched, not darkened further.
        QCOMPARE(ThemePalette::build(ColorTokens::standard(), ColorScheme::Light, deep).color(QPalette::Link),
                 deep);
        for (const QPalette &p : {light, dark}) {
            // Text must be fully opaque. lightness() ignores alpha, so the checks above would not
            // notice a translucent colour.
            QCOMPARE(p.color(QPalette::WindowText).alpha(), 255);
            QCOMPARE(p.color(QPalette::Text).alpha(), 255);
            // Disabled text stands apart from the active one.
            QVERIFY(p.color(QPalette::Disabled, QPalette::WindowText) !=
                    p.color(QPalette::Active, QPalette::WindowText));
        }
    }

    // The rows fix the precedence: an explicit GNOME preference first, then signs of a dark GTK
    // theme, then the platform palette, and light when nothing speaks.
    void systemScheme_readsTheDesktop_data()
    {
        QTest::addColumn<QString>("gnome");
        QTest::addColumn<QString>("gtkTheme");
        QTest::addColumn<QString>("gtkSettings");
        QTest::addColumn<int>("paletteScheme"); // -1 none
        QTest::addColumn<int>("expected");
        // Schemes travel through the table as plain ints, which leaves -1 free for "no palette";
        // the test casts them back.
        const int light = int(ColorScheme::Light);
        const int dark = int(ColorScheme::Dark);
        QTest::newRow("nothing") << QString() << QString() << QString() << -1 << light;
        // The quotes and the newline belong to the input, as gsettings prints it, and must not
        // prevent a match.
        QTest::newRow("gnome prefers dark") << u"'prefer-dark'\n"_s << QString() << QString() << -1 << dark;
        // Both the theme name and the palette say dark here, yet the stated preference wins.
        QTest::newRow("gnome prefers light over a dark theme")
            << u"'prefer-light'"_s << u"Adwaita:dark"_s << QString() << dark << light;
        // "default" expresses no preference, so the decision moves on to the theme name.
        QTest::newRow("gnome default, dark GTK_THEME")
            << u"'default'"_s << u"Adwaita:dark"_s << QString() << -1 << dark;
        QTest::newRow("dark theme name") << QString() << u"Adwaita-dark"_s << QString() << -1 << dark;
        QTest::newRow("settings prefer dark")
            << QString() << QString() << u"[Settings]\ngtk-application-prefer-dark-theme=1\n"_s << -1 << dark;
        QTest::newRow("settings dark theme")
            << QString() << QString() << u"[Settings]\ngtk-theme-name=Arc-Dark\n"_s << -1 << dark;
        // A theme name without "dark" does not settle on light. The decision falls through to the
        // palette, which is dark.
        QTest::newRow("settings light theme")
            << QString() << QString() << u"gtk-theme-name=Adwaita\n"_s << dark << dark;
        QTest::newRow("dark platform palette") << QString() << QString() << QString() << dark << dark;
        QTest::newRow("light platform palette") << QString() << QString() << QString() << light << light;
    }
    void systemScheme_readsTheDesktop()
    {
        QFETCH(QString, gnome);
        QFETCH(QString, gtkTheme);
        QFETCH(QString, gtkSettings);
        QFETCH(int, paletteScheme);
        QFETCH(int, expected);
        // The three texts go in by position and share one type, so swapping them would still build
        // but test the wrong source.
        SystemColorScheme::Sources sources{gnome, gtkTheme, gtkSettings, std::nullopt};
        if (paletteScheme >= 0) {
            // The palette carries colours and no scheme flag, so decide() has to infer the scheme
            // from them.
            sources.platformPalette =
                ThemePalette::build(ColorTokens::standard(), ColorScheme(paletteScheme), QColor(Qt::blue));
        }
        QCOMPARE(SystemColorScheme::decide(sources), ColorScheme(expected));
    }

    void editorTheme_roundTripsWithoutOptionals()
    {
        const EditorTheme t = sampleTheme();
        const QJsonObject json = t.toJson();
        // Unset optionals are left out of the object, not written as null: 21 keys here, 23 once
        // both are set.
        QVERIFY(!json.contains(u"accentColorHex"_s));
        QVERIFY(!json.contains(u"author"_s));
        QCOMPARE(json.size(), 21);
        // Going through real JSON text shows that numbers and dates survive serialising, not just
        // the in-memory object.
        const QJsonObject reread = QJsonDocument::fromJson(QJsonDocument(json).toJson()).object();
        const std::optional<EditorTheme> back = EditorTheme::fromJson(reread);
        QVERIFY(back);
        QVERIFY(*back == t);
    }

    void editorTheme_roundTripsWithOptionals()
    {
        EditorTheme t = sampleTheme();
        t.accentColorHex = u"#FF9500"_s;
        t.author = u"Ann"_s;
        const QJsonObject json = t.toJson();
        QCOMPARE(json.size(), 23);
        QCOMPARE(json.value(u"category"_s).toString(), u"Modern"_s);
        QVERIFY(*EditorTheme::fromJson(json) == t);
    }

    // Each row alters one key of a valid record. One bad known key rejects the whole record, with
    // no default put in its place.
    void editorTheme_failsAsAWhole_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QJsonValue>("value"); // undefined removes the key
        QTest::addColumn<bool>("reads");
        QTest::newRow("no version") << u"version"_s << QJsonValue(QJsonValue::Undefined) << false;
        // JSON numbers are doubles, and QJsonValue::toInt() would quietly return its default for
        // 1.5, so a whole number has to be checked for.
        QTest::newRow("fractional version") << u"version"_s << QJsonValue(1.5) << false;
        QTest::newRow("category lower case") << u"category"_s << QJsonValue(u"minimal"_s) << false;
        QTest::newRow("category other") << u"category"_s << QJsonValue(u"Retro"_s) << false;
        QTest::newRow("category Custom") << u"category"_s << QJsonValue(u"Custom"_s) << true;
        QTest::newRow("size as text") << u"fontSize"_s << QJsonValue(u"16"_s) << false;
        QTest::newRow("flag as number") << u"isBuiltIn"_s << QJsonValue(1) << false;
        // An optional key may be missing, but if present it must have the right type.
        QTest::newRow("author as number") << u"author"_s << QJsonValue(3) << false;
        QTest::newRow("unknown key ignored") << u"colour"_s << QJsonValue(u"x"_s) << true;
        QTest::newRow("bad date") << u"createdAt"_s << QJsonValue(u"yesterday"_s) << false;
        QTest::newRow("no padding") << u"padding"_s << QJsonValue(QJsonValue::Undefined) << false;
    }
    void editorTheme_failsAsAWhole()
    {
        QFETCH(QString, key);
        QFETCH(QJsonValue, value);
        QFETCH(bool, reads);
        QJsonObject json = sampleTheme().toJson();
        if (value.isUndefined())
            json.remove(key);
        else
            json.insert(key, value);
        QString error;
        QCOMPARE(EditorTheme::fromJson(json, &error).has_value(), reads);
        // The error text is filled exactly when reading fails. For "no padding", reads is false,
        // so the text must not be empty.
        QCOMPARE(error.isEmpty(), reads);
    }

    void editorTheme_equalityIsFieldByField()
    {
        EditorTheme a = sampleTheme();
        EditorTheme b = a;
        QVERIFY(a == b);
        // One millisecond is enough to make two records differ.
        b.updatedAt = b.updatedAt.addMSecs(1);
        QVERIFY(!(a == b));
        // NaN never equals itself, so a record holding one is unequal even to itself. This comes
        // after the other comparisons because it spoils a.
        a.fontSize = std::numeric_limits<double>::quiet_NaN();
        QVERIFY(!(a == a));
        QCOMPARE(themeCategoryFromRaw(u"Modern"_s), ThemeCategory::Modern);
        QCOMPARE(allThemeCategories().size(), 5);
    }
};

// Runs on QCoreApplication, so no display is needed; colours and palettes are used as plain
// values. A test that opens a window would need another main macro. The moc include below is
// required because the Q_OBJECT class lives in a .cpp.
QTEST_GUILESS_MAIN(TokensTest)
#include "tst_tokens.moc"
