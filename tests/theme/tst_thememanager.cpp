// The theme manager's stored settings, load rules, presets and accent selection.
#include <theme/thememanager.h>

#include <core/log.h>
#include <core/settings.h>

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

using namespace tolvu;
using namespace tolvu::theme;
using namespace Qt::StringLiterals;

namespace {
// A colour without a hex form becomes a null string. That equals none of the "#..." literals
// compared here, so the check fails cleanly instead of reading an empty optional.
QString hexOf(const QColor &c)
{
    return Color::hexString(c).value_or(QString());
}
} // namespace

// Each test builds its own settings file and a ThemeManager over it, so no test sees what another
// one stored. The manager works through a bare pointer to the settings, which are therefore
// declared first and destroyed last. editorSettingsVersion serves as a counter of saves: a test
// notes it, acts and compares the difference, which also shows saves that no property signal
// reports.
class ThemeManagerTest final : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    // Names the newest file. settings() raises it and reopen() reads it, so reopen() has to run
    // before settings() is called again, or it would open another file.
    int m_fileCounter = 0;

    // A fresh settings file, optionally pre-filled.
    std::unique_ptr<core::Settings> settings(const QVariantMap &values = {})
    {
        // The counter goes up before use, so the first file is settings-1.ini, and the rows of a
        // data-driven test do not share files.
        auto s = std::make_unique<core::Settings>(m_dir.filePath(u"settings-%1.ini"_s.arg(++m_fileCounter)));
        for (auto it = values.begin(); it != values.end(); ++it)
            s->setValue(it.key(), it.value());
        return s;
    }
    // The same file opened again, as a relaunch would.
    std::unique_ptr<core::Settings> reopen(core::Settings &s)
    {
        // Pending values must be on disk before the second object reads them, since the first one
        // is still alive. The argument serves just for this; the path comes from m_fileCounter.
        s.sync();
        return std::make_unique<core::Settings>(u"%1/settings-%2.ini"_s.arg(m_dir.path()).arg(m_fileCounter));
    }

private slots:
    // A failure here makes Qt Test skip the test functions, which have nowhere to store their
    // settings without the folder.
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    // An empty store holds no text under theme.preset, so construction applies the initial preset
    // itself and saves the result.
    void firstLaunch_writesAllKeysWithInitialValues()
    {
        auto s = settings();
        ThemeManager m(s.get());
        QCOMPARE(m.editorSettingsVersion(), 21); // one application of the apple preset
        QCOMPARE(m.isLoadingSettings(), false);
        const QStringList keys = themeSettingsKeys();
        // The 21 counted saves cannot fill 26 keys, so at least five keys are stored without
        // raising the version.
        QCOMPARE(keys.size(), 26);
        for (const QString &key : keys)
            QVERIFY2(s->contains(key), qPrintable(key));
        QCOMPARE(s->string(u"theme.mode"_s), u"System"_s);
        QCOMPARE(s->string(u"theme.preset"_s), u"Apple Native"_s);
        QCOMPARE(s->string(u"theme.editorFontFamily"_s), u".AppleSystemUIFont"_s);
        // The fallback of 0 differs from the expected size, so a missing key cannot pass for a
        // stored one. The useSystemAccent check below falls back to true against an expected false
        // for the same reason.
        QCOMPARE(s->number(u"theme.editorFontSize"_s, 0), 16.0);
        QCOMPARE(s->number(u"theme.paragraphSpacingAfter"_s, 0), 0.3);
        QCOMPARE(s->string(u"theme.editorBackgroundColorDark"_s), u"#1E1E1E"_s);
        QCOMPARE(s->string(u"theme.headingTextColorLight"_s), u"#1A1A1A"_s);
        QCOMPARE(s->string(u"theme.accentColorOption"_s), u"Orange"_s);
        QCOMPARE(s->string(u"theme.customAccentColorHex"_s), u"#FF9500"_s);
        QCOMPARE(s->boolean(u"theme.useSystemAccent"_s, true), false);
        QCOMPARE(m.mode(), ThemeMode::System);
        QCOMPARE(m.preset(), ThemePreset::Apple);
        QCOMPARE(m.editorLineHeight(), 1.4);
        // The tokens must already match the settings after construction, before any setter has
        // run.
        QCOMPARE(m.tokens().typography.editorBody.lineHeight, 1.4);
    }

    // Loading must take the saved values as they are. Were the stored Soft preset applied again,
    // the font size would return to 16 and the version would rise above 0.
    void relaunch_restoresWithoutApplyingThePreset()
    {
        auto s = settings();
        {
            ThemeManager m(s.get());
            // The preset comes first because it overwrites font size and text colours; called
            // last, it would replace the 18 and the #123456 set below.
            m.setPreset(ThemePreset::Soft);
            m.setEditorFontSize(18);
            m.setMode(ThemeMode::Dark);
            m.setH2SpacingBefore(-0.5);
            m.setTitleTextColorLight(QColor(0x12, 0x34, 0x56));
        }
        auto again = reopen(*s);
        ThemeManager m(again.get());
        QCOMPARE(m.editorSettingsVersion(), 0);
        QCOMPARE(m.preset(), ThemePreset::Soft);
        QCOMPARE(m.editorFontSize(), 18.0);
        // No setter was called with Avenir. It reached the file when setPreset saved the values of
        // Soft, and it is read back from there.
        QCOMPARE(m.editorFontFamily(), u"Avenir"_s);
        QCOMPARE(m.mode(), ThemeMode::Dark);
        QCOMPARE(m.h2SpacingBefore(), -0.5);
        QCOMPARE(hexOf(m.titleTextColorLight()), u"#123456"_s);
        QCOMPARE(hexOf(m.editorBackgroundColorLight()), u"#F9F7FA"_s);
        QCOMPARE(m.tokens().typography.editorBody.size, 18.0);
        QCOMPARE(m.tokens().typography.editorBody.family, u"Avenir"_s);
    }

    // The rows cover one rule per kind of value: mode, preset and accent texts match
    // case-sensitively, sizes must be finite and above zero, spacings also take zero and negative
    // numbers, and colours must parse.
    void load_acceptsOnlyValidValues_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<QString>("property");
        QTest::addColumn<QVariant>("expected");
        const QVariant initial; // an invalid variant: the initial value stays
        QTest::newRow("mode exact") << u"theme.mode"_s << QVariant(u"Dark"_s) << u"mode"_s
                                    << QVariant(u"Dark"_s);
        QTest::newRow("mode wrong case") << u"theme.mode"_s << QVariant(u"dark"_s) << u"mode"_s << initial;
        QTest::newRow("preset exact")
            << u"theme.preset"_s << QVariant(u"Warm & Cosy"_s) << u"preset"_s << QVariant(u"Warm & Cosy"_s);
        // Text is stored, so creation does not apply a preset: the initial preset stays.
        QTest::newRow("preset wrong case")
            << u"theme.preset"_s << QVariant(u"apple native"_s) << u"preset"_s << QVariant(u"Apple Native"_s);
        QTest::newRow("accent exact")
            << u"theme.accentColorOption"_s << QVariant(u"Teal"_s) << u"accent"_s << QVariant(u"Teal"_s);
        QTest::newRow("accent wrong case")
            << u"theme.accentColorOption"_s << QVariant(u"teal"_s) << u"accent"_s << initial;
        // An empty family counts as a stored choice and replaces the initial font name.
        QTest::newRow("family empty")
            << u"theme.editorFontFamily"_s << QVariant(QString()) << u"family"_s << QVariant(QString(u""_s));
        QTest::newRow("size positive")
            << u"theme.editorFontSize"_s << QVariant(15.5) << u"size"_s << QVariant(15.5);
        QTest::newRow("size zero") << u"theme.editorFontSize"_s << QVariant(0) << u"size"_s << initial;
        QTest::newRow("size negative") << u"theme.editorFontSize"_s << QVariant(-3) << u"size"_s << initial;
        QTest::newRow("size text") << u"theme.editorFontSize"_s << QVariant(u"big"_s) << u"size"_s << initial;
        QTest::newRow("size infinite")
            << u"theme.editorFontSize"_s << QVariant(u"inf"_s) << u"size"_s << initial;
        QTest::newRow("size nan") << u"theme.editorFontSize"_s << QVariant(u"nan"_s) << u"size"_s << initial;
        // 1e300 is finite but still refused, while 1e15 in the next row is taken, so the upper
        // limit lies somewhere between them.
        QTest::newRow("size overflowing")
            << u"theme.editorFontSize"_s << QVariant(1e300) << u"size"_s << initial;
        QTest::newRow("size large but safe")
            << u"theme.editorFontSize"_s << QVariant(1e15) << u"size"_s << QVariant(1e15);
        QTest::newRow("line height zero")
            << u"theme.editorLineHeight"_s << QVariant(0) << u"lineHeight"_s << initial;
        QTest::newRow("width negative")
            << u"theme.editorContentWidth"_s << QVariant(-1) << u"width"_s << initial;
        QTest::newRow("width positive")
            << u"theme.editorContentWidth"_s << QVariant(900) << u"width"_s << QVariant(900.0);
        QTest::newRow("padding zero") << u"theme.editorPadding"_s << QVariant(0) << u"padding"_s << initial;
        QTest::newRow("spacing zero taken")
            << u"theme.h1SpacingBefore"_s << QVariant(0) << u"h1Before"_s << QVariant(0.0);
        QTest::newRow("spacing negative taken")
            << u"theme.h1SpacingBefore"_s << QVariant(-0.3) << u"h1Before"_s << QVariant(-0.3);
        // Unreadable text gives 0 here, which is a legal spacing and replaces the initial value.
        // The same kind of text under the font size leaves the initial value in place.
        QTest::newRow("spacing text reads zero")
            << u"theme.h1SpacingBefore"_s << QVariant(u"x"_s) << u"h1Before"_s << QVariant(0.0);
        QTest::newRow("spacing infinite text reads zero")
            << u"theme.h1SpacingBefore"_s << QVariant(u"inf"_s) << u"h1Before"_s << QVariant(0.0);
        // Lower case input matches because hexOf returns upper case digits.
        QTest::newRow("title colour read") << u"theme.titleTextColorLight"_s << QVariant(u"#abcdef"_s)
                                           << u"titleLight"_s << QVariant(u"#ABCDEF"_s);
        QTest::newRow("title colour unreadable")
            << u"theme.titleTextColorLight"_s << QVariant(u"zz"_s) << u"titleLight"_s << initial;
        // The leading # is optional: six bare digits are enough, while a # without digits is
        // refused in the next row.
        QTest::newRow("custom accent read") << u"theme.customAccentColorHex"_s << QVariant(u"112233"_s)
                                            << u"customAccent"_s << QVariant(u"#112233"_s);
        QTest::newRow("custom accent unreadable")
            << u"theme.customAccentColorHex"_s << QVariant(u"#"_s) << u"customAccent"_s << initial;
        QTest::newRow("system accent true")
            << u"theme.useSystemAccent"_s << QVariant(true) << u"useSystemAccent"_s << QVariant(true);
    }
    // Loads one stored value, then compares the property with the row's expectation or, where the
    // row gives none, with a second manager that never saw the value.
    void load_acceptsOnlyValidValues()
    {
        QFETCH(QString, key);
        QFETCH(QVariant, stored);
        QFETCH(QString, property);
        QFETCH(QVariant, expected);
        // A stored preset keeps creation from applying it, so only the value under test differs.
        QVariantMap values{{u"theme.preset"_s, u"Custom"_s}};
        // In the theme.preset rows this replaces Custom, since the map holds one value per key; in
        // the others both entries are stored.
        values.insert(key, stored);
        auto s = settings(values);
        auto freshSettings = settings({{u"theme.preset"_s, u"Custom"_s}});
        ThemeManager fresh(freshSettings.get());
        ThemeManager m(s.get());
        // Maps the row's label to a getter. The labels belong to this test; enums come back as
        // their stored text and colours as hex, so the rows can state them as plain strings.
        auto read = [&](const ThemeManager &t) -> QVariant {
            if (property == u"mode")
                return rawValue(t.mode());
            if (property == u"preset")
                return rawValue(t.preset());
            if (property == u"accent")
                return rawValue(t.selectedAccentOption());
            if (property == u"family")
                return t.editorFontFamily();
            if (property == u"size")
                return t.editorFontSize();
            if (property == u"lineHeight")
                return t.editorLineHeight();
            if (property == u"width")
                return t.editorContentWidth();
            if (property == u"padding")
                return t.editorPadding();
            if (property == u"h1Before")
                return t.h1SpacingBefore();
            if (property == u"titleLight")
                return hexOf(t.titleTextColorLight());
            if (property == u"customAccent")
                return hexOf(t.customAccentColor());
            if (property == u"useSystemAccent")
                return t.useSystemAccent();
            return {};
        };
        const QVariant value = read(m);
        // In the row "size positive" the value has to be 15.5. In "size zero" expected is invalid,
        // so the value has to equal the font size of fresh.
        QCOMPARE(value, expected.isValid() ? expected : read(fresh));
        if (property == u"preset" && expected.isValid())
            QCOMPARE(m.editorFontFamily(), u".AppleSystemUIFont"_s); // not applied while loading
        // The counter stays at 0 whether the value was taken or refused, so replacing a refused
        // value does not count as a save.
        QCOMPARE(m.editorSettingsVersion(), 0);
    }

    // Missing and empty backgrounds fall back silently; text that cannot be parsed falls back with
    // one warning that quotes it.
    void load_backgroundFallsBackWithWarning_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<QString>("line");
        // The invalid variant makes the test leave the key out of the file, unlike the next row,
        // which stores an empty string.
        QTest::newRow("light missing")
            << u"theme.editorBackgroundColorLight"_s << QVariant() << u"#FFFFFF"_s << QString();
        QTest::newRow("light empty") << u"theme.editorBackgroundColorLight"_s << QVariant(u""_s)
                                     << u"#FFFFFF"_s << QString();
        QTest::newRow("light read") << u"theme.editorBackgroundColorLight"_s << QVariant(u"#eeeeee"_s)
                                    << u"#EEEEEE"_s << QString();
        // Three spaces are not empty, so they are reported. They appear unchanged in the message,
        // which is why four spaces stand between its colon and its comma.
        QTest::newRow("light spaces")
            << u"theme.editorBackgroundColorLight"_s << QVariant(u"   "_s) << u"#FFFFFF"_s
            << u"⚠️ Failed to parse light background color:    , using default white"_s;
        QTest::newRow("light letters")
            << u"theme.editorBackgroundColorLight"_s << QVariant(u"xyz"_s) << u"#FFFFFF"_s
            << u"⚠️ Failed to parse light background color: xyz, using default white"_s;
        QTest::newRow("dark letters")
            << u"theme.editorBackgroundColorDark"_s << QVariant(u"nope"_s) << u"#1E1E1E"_s
            << u"⚠️ Failed to parse dark background color: nope, using default dark gray"_s;
        QTest::newRow("dark empty") << u"theme.editorBackgroundColorDark"_s << QVariant(u""_s) << u"#1E1E1E"_s
                                    << QString();
    }
    void load_backgroundFallsBackWithWarning()
    {
        QFETCH(QString, key);
        QFETCH(QVariant, stored);
        QFETCH(QString, expected);
        QFETCH(QString, line);
        QVariantMap values{{u"theme.preset"_s, u"Custom"_s}};
        if (stored.isValid())
            values.insert(key, stored);
        auto s = settings(values);
        // The capture has to exist before the manager, because the warnings are logged during
        // construction.
        core::LogCapture log;
        ThemeManager m(s.get());
        const bool light = key.endsWith(u"Light");
        QCOMPARE(hexOf(light ? m.editorBackgroundColorLight() : m.editorBackgroundColorDark()), expected);
        // An empty line column demands complete silence. Otherwise the log must hold exactly the
        // expected line, so a repeated warning fails too.
        if (line.isEmpty())
            QVERIFY2(log.lines().isEmpty(), qPrintable(log.lines().join(u'|')));
        else
            QCOMPARE(log.lines(), QStringList{line});
    }

    // selectAccentOption(Blue) would clear the system flag and store #007AFF. Loading does not
    // settle the contradiction but takes the three values one by one.
    void load_keepsAccentPropertiesAsStoredEvenWhenTheyDisagree()
    {
        auto s = settings({{u"theme.preset"_s, u"Custom"_s},
                           {u"theme.accentColorOption"_s, u"Blue"_s},
                           {u"theme.useSystemAccent"_s, true},
                           {u"theme.customAccentColorHex"_s, u"#AA0000"_s}});
        ThemeManager m(s.get());
        QCOMPARE(m.selectedAccentOption(), AccentColorOption::Blue);
        QCOMPARE(m.useSystemAccent(), true);
        QCOMPARE(hexOf(m.customAccentColor()), u"#AA0000"_s);
    }

    void assignment_savesAlwaysButNotifiesOnlyOnChange()
    {
        auto s = settings();
        ThemeManager m(s.get());
        // The spies start after construction, so nothing sent during the first launch is counted.
        QSignalSpy sizeSpy(&m, &ThemeManager::editorFontSizeChanged);
        QSignalSpy tokensSpy(&m, &ThemeManager::tokensChanged);
        QSignalSpy versionSpy(&m, &ThemeManager::editorSettingsVersionChanged);
        const qint64 before = m.editorSettingsVersion();
        // 16 is already the size after a first launch, so this assigns an equal value: it is saved
        // and counted, but the property's own signal stays silent.
        m.setEditorFontSize(16);
        QCOMPARE(m.editorSettingsVersion(), before + 1);
        QCOMPARE(sizeSpy.count(), 0);
        QCOMPARE(tokensSpy.count(), 1); // the typography rebuild always replaces the tokens
        QCOMPARE(versionSpy.count(), 1);
        m.setEditorFontSize(20);
        QCOMPARE(sizeSpy.count(), 1);
        QCOMPARE(s->number(u"theme.editorFontSize"_s, 0), 20.0);
        QCOMPARE(m.tokens().typography.editorBody.size, 20.0);
        // The rebuild reaches beyond the body text: with a body size of 20 the first heading
        // becomes 32.
        QCOMPARE(m.tokens().typography.editorHeading1.size, 32.0);
        m.setCustomAccentColor(m.customAccentColor());
        // Three assignments since before was noted, 16, 20 and the unchanged accent colour, count
        // one each.
        QCOMPARE(m.editorSettingsVersion(), before + 3);
    }

    // A listener may read the tokens as soon as it hears of the change, so the rebuild has to be
    // finished before the signal goes out.
    void changeSignal_comesAfterTheFollowUp()
    {
        auto s = settings();
        ThemeManager m(s.get());
        double seenTokenSize = 0;
        // Sender and receiver live in one thread, so the lambda runs inside setEditorFontSize. Had
        // the signal come before the rebuild, it would record the earlier size of 16.
        connect(&m, &ThemeManager::editorFontSizeChanged, this,
                [&] { seenTokenSize = m.tokens().typography.editorBody.size; });
        m.setEditorFontSize(13);
        QCOMPARE(seenTokenSize, 13.0);
    }

    // The system font is recognised by the exact spelling of its name, and the body style then
    // carries no family. Other text, even an empty string, is kept as a family name.
    void typography_systemFontHasNoBodyFamily_data()
    {
        QTest::addColumn<QString>("family");
        QTest::addColumn<bool>("hasBodyFamily");
        QTest::newRow("system font") << u".AppleSystemUIFont"_s << false;
        QTest::newRow("lower case is a name") << u".applesystemuifont"_s << true;
        QTest::newRow("empty is a name") << QString(u""_s) << true;
        QTest::newRow("named") << u"Avenir"_s << true;
    }
    void typography_systemFontHasNoBodyFamily()
    {
        QFETCH(QString, family);
        QFETCH(bool, hasBodyFamily);
        auto s = settings();
        ThemeManager m(s.get());
        m.setEditorFontFamily(family);
        // editorFamily holds the chosen name in every row, including the one where the body style
        // has none.
        QCOMPARE(m.tokens().typography.editorFamily, family);
        QCOMPARE(m.tokens().typography.editorBody.family.has_value(), hasBodyFamily);
        if (hasBodyFamily)
            QCOMPARE(*m.tokens().typography.editorBody.family, family);
    }

    // Choosing a preset saves the choice and then its values, 1 + 21 = 22. Custom brings no
    // values, so the choice is its single save.
    void preset_choosingOneSavesTwentyTwoTimes_data()
    {
        QTest::addColumn<int>("preset");
        QTest::addColumn<int>("advance");
        // Apple is already in force after a first launch and still counts in full.
        QTest::newRow("apple") << int(ThemePreset::Apple) << 22;
        QTest::newRow("warm") << int(ThemePreset::WarmCosy) << 22;
        QTest::newRow("soft") << int(ThemePreset::Soft) << 22;
        QTest::newRow("custom") << int(ThemePreset::Custom) << 1;
    }
    void preset_choosingOneSavesTwentyTwoTimes()
    {
        QFETCH(int, preset);
        QFETCH(int, advance);
        auto s = settings();
        ThemeManager m(s.get());
        const qint64 before = m.editorSettingsVersion();
        m.setPreset(ThemePreset(preset));
        QCOMPARE(m.editorSettingsVersion(), before + advance);
    }

    // String comparison is case-sensitive, so this fails if preset colours ever reach the file
    // with lower case digits.
    void preset_warmCosyIsStoredInUpperCase()
    {
        auto s = settings();
        ThemeManager m(s.get());
        m.setPreset(ThemePreset::WarmCosy);
        QCOMPARE(s->string(u"theme.preset"_s), u"Warm & Cosy"_s);
        QCOMPARE(s->string(u"theme.titleTextColorLight"_s), u"#220000"_s);
        QCOMPARE(s->string(u"theme.titleTextColorDark"_s), u"#F5E6E6"_s);
        QCOMPARE(s->string(u"theme.headingTextColorLight"_s), u"#7F1A03"_s);
        QCOMPARE(s->string(u"theme.editorFontFamily"_s), u"Arial Rounded MT Bold"_s);
        QCOMPARE(s->string(u"theme.editorBackgroundColorLight"_s), u"#F9F7F5"_s);
    }

    // A preset puts back the values it owns, here size to 16 and width to 720, and leaves the mode
    // and the accent choice alone.
    void preset_softRestoresSharedValues()
    {
        auto s = settings();
        ThemeManager m(s.get());
        m.setEditorFontSize(20);
        m.setEditorContentWidth(900);
        m.setMode(ThemeMode::Light);
        m.selectAccentOption(AccentColorOption::Green);
        m.setPreset(ThemePreset::Soft);
        QCOMPARE(m.editorFontSize(), 16.0);
        QCOMPARE(m.editorContentWidth(), 720.0);
        QCOMPARE(m.editorFontFamily(), u"Avenir"_s);
        QCOMPARE(m.mode(), ThemeMode::Light);
        QCOMPARE(m.selectedAccentOption(), AccentColorOption::Green);
        QCOMPARE(hexOf(m.bodyTextColorLight()), u"#2F2F2F"_s);
    }

    // Custom keeps whatever is set at the moment: the size of 21 and the font left by the Apple
    // preset.
    void preset_customChangesNothingElse()
    {
        auto s = settings();
        ThemeManager m(s.get());
        m.setEditorFontSize(21);
        m.setPreset(ThemePreset::Custom);
        QCOMPARE(m.editorFontSize(), 21.0);
        QCOMPARE(m.editorFontFamily(), u".AppleSystemUIFont"_s);
    }

    // Choosing the preset already in force is not skipped as a change to the same value; the
    // padding goes from 50 back to 32.
    void preset_reassigningAppliesAgain()
    {
        auto s = settings();
        ThemeManager m(s.get());
        m.setEditorPadding(50);
        m.setPreset(ThemePreset::Apple);
        QCOMPARE(m.editorPadding(), 32.0);
    }

    // The counts follow from the groups: two colours and two spacings make 4 saves for title or
    // body, two colours and four spacings make 6 for headings. The Custom row saves just as often,
    // yet its values stay as they were.
    void resets_restoreOneGroup_data()
    {
        QTest::addColumn<int>("preset");
        QTest::addColumn<int>("group"); // 0 title, 1 heading, 2 body
        QTest::addColumn<int>("saves");
        QTest::newRow("apple title") << int(ThemePreset::Apple) << 0 << 4;
        QTest::newRow("apple heading") << int(ThemePreset::Apple) << 1 << 6;
        QTest::newRow("warm body") << int(ThemePreset::WarmCosy) << 2 << 4;
        QTest::newRow("custom heading") << int(ThemePreset::Custom) << 1 << 6;
    }
    void resets_restoreOneGroup()
    {
        QFETCH(int, preset);
        QFETCH(int, group);
        QFETCH(int, saves);
        auto s = settings();
        ThemeManager m(s.get());
        // The preset has to be set before the odd values, which it would otherwise overwrite.
        m.setPreset(ThemePreset(preset));
        const QColor odd(1, 2, 3);
        m.setTitleTextColorLight(odd);
        m.setHeadingTextColorDark(odd);
        m.setBodyTextColorLight(odd);
        m.setH1SpacingBefore(9);
        m.setH3SpacingBefore(9);
        m.setParagraphSpacingAfter(9);
        m.setEditorFontSize(19);
        // Noted after the setup, so the difference at the end holds the saves of the reset alone.
        const qint64 before = m.editorSettingsVersion();
        const bool custom = ThemePreset(preset) == ThemePreset::Custom;
        // Besides the values that return to the preset, each branch checks that one value of a
        // neighbouring group kept its odd setting.
        if (group == 0) {
            m.resetTitleStyle();
            QCOMPARE(m.titleTextColorLight() == odd, custom);
            QCOMPARE(m.h1SpacingBefore(), custom ? 9.0 : 1.5);
            QCOMPARE(m.headingTextColorDark(), odd);
        } else if (group == 1) {
            m.resetHeadingStyle();
            QCOMPARE(m.headingTextColorDark() == odd, custom);
            // The literal is the Apple preset's dark heading colour. A Warm & Cosy heading row
            // would need #E8A090 here.
            if (!custom)
                QCOMPARE(hexOf(m.headingTextColorDark()), u"#F0F0F0"_s);
            QCOMPARE(m.h3SpacingBefore(), custom ? 9.0 : 1.0);
            QCOMPARE(m.titleTextColorLight(), odd);
        } else {
            m.resetBodyStyle();
            QCOMPARE(m.bodyTextColorLight() == odd, custom);
            QCOMPARE(m.paragraphSpacingAfter(), custom ? 9.0 : 0.3);
            QCOMPARE(m.h1SpacingBefore(), 9.0);
        }
        // The font size belongs to none of the three groups, so it stays at 19 whichever reset
        // ran.
        QCOMPARE(m.editorFontSize(), 19.0);
        QCOMPARE(m.editorSettingsVersion(), before + saves);
    }

    // Position in the spacing lists carries the meaning: 1.5 is the space before h1, 1.0 before h3
    // and 0.3 after a paragraph, the numbers the reset test reads back through the getters.
    void presetStyles_followThePresetInForce()
    {
        auto s = settings();
        ThemeManager m(s.get());
        m.setPreset(ThemePreset::WarmCosy);
        const PresetStyle heading = m.presetHeadingStyle();
        QCOMPARE(hexOf(heading.colorLight), u"#7F1A03"_s);
        QCOMPARE(hexOf(heading.colorDark), u"#E8A090"_s);
        // The extra parentheses keep the commas of the list from splitting the macro's arguments.
        QCOMPARE(heading.spacings, (QList<double>{1.2, 0, 1.0, 0}));
        QCOMPARE(m.presetBodyStyle().spacings, (QList<double>{0, 0.3}));
        QCOMPARE(m.presetTitleStyle().spacings, (QList<double>{1.5, 0}));
    }

    // Blue and Pink bring a colour, so option, flag and custom colour are written: three saves.
    // System and Custom bring none, so there are two saves and the earlier custom colour survives.
    void selectAccent_setsThreePropertiesInOrder_data()
    {
        QTest::addColumn<int>("option");
        QTest::addColumn<bool>("useSystem");
        QTest::addColumn<QString>("custom");
        QTest::addColumn<int>("saves");
        QTest::newRow("blue") << int(AccentColorOption::Blue) << false << u"#007AFF"_s << 3;
        QTest::newRow("pink") << int(AccentColorOption::Pink) << false << u"#FF2D55"_s << 3;
        QTest::newRow("system keeps custom") << int(AccentColorOption::System) << true << u"#123456"_s << 2;
        QTest::newRow("custom keeps custom") << int(AccentColorOption::Custom) << false << u"#123456"_s << 2;
    }
    void selectAccent_setsThreePropertiesInOrder()
    {
        QFETCH(int, option);
        QFETCH(bool, useSystem);
        QFETCH(QString, custom);
        QFETCH(int, saves);
        auto s = settings();
        ThemeManager m(s.get());
        m.setCustomAccentColor(QColor(0x12, 0x34, 0x56));
        const qint64 before = m.editorSettingsVersion();
        m.selectAccentOption(AccentColorOption(option));
        QCOMPARE(m.selectedAccentOption(), AccentColorOption(option));
        QCOMPARE(m.useSystemAccent(), useSystem);
        QCOMPARE(hexOf(m.customAccentColor()), custom);
        QCOMPARE(m.editorSettingsVersion(), before + saves);
        QCOMPARE(s->string(u"theme.accentColorOption"_s), rawValue(AccentColorOption(option)));
    }

    // Purple stores #AF52DE as the custom colour. System then shows #007AFF without touching it,
    // so switching to Custom finds the purple again, in the dark scheme as well.
    void selectAccent_systemThenCustomBringsBackTheColour()
    {
        auto s = settings();
        ThemeManager m(s.get());
        m.selectAccentOption(AccentColorOption::Purple);
        m.selectAccentOption(AccentColorOption::System);
        QCOMPARE(hexOf(m.accentColor(ColorScheme::Light)), u"#007AFF"_s);
        m.selectAccentOption(AccentColorOption::Custom);
        QCOMPARE(hexOf(m.customAccentColor()), u"#AF52DE"_s);
        QCOMPARE(hexOf(m.accentColor(ColorScheme::Dark)), u"#AF52DE"_s);
    }

    void selectAccent_repeatedNotifiesNothingButSaves()
    {
        auto s = settings();
        ThemeManager m(s.get());
        m.selectAccentOption(AccentColorOption::Red);
        QSignalSpy option(&m, &ThemeManager::selectedAccentOptionChanged);
        QSignalSpy flag(&m, &ThemeManager::useSystemAccentChanged);
        QSignalSpy colour(&m, &ThemeManager::customAccentColorChanged);
        const qint64 before = m.editorSettingsVersion();
        m.selectAccentOption(AccentColorOption::Red);
        // Counts cannot be negative, so a sum of 0 means that none of the three signals was sent.
        QCOMPARE(option.count() + flag.count() + colour.count(), 0);
        QCOMPARE(m.editorSettingsVersion(), before + 3);
    }

    // An invalid QColor has no hex form, so a fixed default is written in its place. The
    // comparison is exact: the first default is stored in lower case, the second in upper case.
    void colors_withoutSrgbFormAreWrittenAsDefaults()
    {
        auto s = settings();
        ThemeManager m(s.get());
        m.setBodyTextColorDark(QColor());
        QCOMPARE(s->string(u"theme.bodyTextColorDark"_s), u"#e6e6e6"_s);
        m.setCustomAccentColor(QColor());
        QCOMPARE(s->string(u"theme.customAccentColorHex"_s), u"#007AFF"_s);
    }

    // A manager built without an argument uses the registered instance for loading and saving, so
    // setInstance has to come before the construction.
    void withoutSettings_readsTheProcessWideSettings()
    {
        auto s = settings({{u"theme.preset"_s, u"Soft"_s}, {u"theme.editorPadding"_s, 44}});
        core::Settings::setInstance(s.get());
        ThemeManager manager;
        ThemeManager *d = &manager;
        QCOMPARE(d->preset(), ThemePreset::Soft);
        QCOMPARE(d->editorPadding(), 44.0);
        d->setEditorPadding(45);
        QCOMPARE(s->number(u"theme.editorPadding"_s, 0), 45.0);
        // The registration is removed while s still exists; s is destroyed at the end of this
        // function and must not stay reachable through the process-wide pointer.
        core::Settings::setInstance(nullptr);
    }
};

// The guiless variant creates a QCoreApplication, which is enough because no widget is shown. The
// moc file is included below because the Q_OBJECT class is defined in this .cpp file.
QTEST_GUILESS_MAIN(ThemeManagerTest)
#include "tst_thememanager.moc"
