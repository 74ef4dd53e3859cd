// The Editor page: the font entries, slider steps and texts, the preset picker, colour wells and
// resets, the spelling keys and the custom words; each control writes once, showing writes nothing.
#include <core/log.h>
#include <core/settings.h>
#include <editor/customdictionarymanager.h>
#include <settings/colorwell.h>
#include <settings/editorsettingsview.h>
#include <settings/sliderrow.h>
#include <theme/thememanager.h>

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QSignalSpy>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <memory>

using namespace Qt::StringLiterals;
using namespace tolvu;
using settings::EditorSettingsView;
using settings::FontEntry;
using theme::ThemeManager;
using theme::ThemePreset;

namespace {

// Keeps the order of the entries, so comparing the result checks their order as well as their
// texts.
QStringList labelsOf(const QList<FontEntry> &entries)
{
    QStringList out;
    for (const FontEntry &entry : entries)
        out.append(entry.label);
    return out;
}

// The number is padded to two digits, so 7 gives "Family 07" and string order equals number order
// up to a count of 100. Without the padding "Family 10" would sort before "Family 2", and the
// first and last names expected in the font test would be wrong.
QStringList numberedFamilies(int count)
{
    QStringList out;
    for (int i = 0; i < count; ++i)
        out.append(u"Family %1"_s.arg(i, 2, 10, QLatin1Char('0')));
    return out;
}

// Pointer to a const ThemeManager getter that takes nothing and returns T by value; the name
// tables below can hold only getters of exactly this shape.
template <typename T>
using ThemeGetter = T (ThemeManager::*)() const;

// A property of the theme manager by the name its control carries; an unknown name stops the test run.
template <typename T>
T themeProperty(const ThemeManager &theme, const QHash<QString, ThemeGetter<T>> &getters, const QString &name)
{
    // QHash::value returns a default-made value for a missing key, which for a member pointer is
    // null. That makes a mistyped name detectable, where a call through the null pointer would be
    // undefined.
    const ThemeGetter<T> getter = getters.value(name);
    if (!getter)
        qFatal("no theme property %s", qPrintable(name));
    return (theme.*getter)();
}

// The keys serve twice: the tests use the same string here and as the object name when they look
// up a ColorWell on the page. Renaming a well therefore means changing its key here and the data
// rows too. The table is built once, on the first call.
QColor colorProperty(const ThemeManager &theme, const QString &name)
{
    static const QHash<QString, ThemeGetter<QColor>> getters = {
        {u"editorBackgroundColorLight"_s, &ThemeManager::editorBackgroundColorLight},
        {u"editorBackgroundColorDark"_s, &ThemeManager::editorBackgroundColorDark},
        {u"titleTextColorLight"_s, &ThemeManager::titleTextColorLight},
        {u"titleTextColorDark"_s, &ThemeManager::titleTextColorDark},
        {u"headingTextColorLight"_s, &ThemeManager::headingTextColorLight},
        {u"headingTextColorDark"_s, &ThemeManager::headingTextColorDark},
        {u"bodyTextColorLight"_s, &ThemeManager::bodyTextColorLight},
        {u"bodyTextColorDark"_s, &ThemeManager::bodyTextColorDark},
    };
    return themeProperty(theme, getters, name);
}

// Same scheme for the numeric properties, whose keys are also the object names of the SliderRow
// controls. A new slider needs an entry here before a data row can name it.
double numberProperty(const ThemeManager &theme, const QString &name)
{
    static const QHash<QString, ThemeGetter<double>> getters = {
        {u"editorFontSize"_s, &ThemeManager::editorFontSize},
        {u"editorLineHeight"_s, &ThemeManager::editorLineHeight},
        {u"h1SpacingBefore"_s, &ThemeManager::h1SpacingBefore},
        {u"h1SpacingAfter"_s, &ThemeManager::h1SpacingAfter},
        {u"h2SpacingBefore"_s, &ThemeManager::h2SpacingBefore},
        {u"h2SpacingAfter"_s, &ThemeManager::h2SpacingAfter},
        {u"paragraphSpacingBefore"_s, &ThemeManager::paragraphSpacingBefore},
        {u"paragraphSpacingAfter"_s, &ThemeManager::paragraphSpacingAfter},
        {u"editorContentWidth"_s, &ThemeManager::editorContentWidth},
    };
    return themeProperty(theme, getters, name);
}

} // namespace

// Qt Test runs init and cleanup around each test function and each data row, so no setting, word
// or log line passes from one case to the next. The page is not part of that shared state: a test
// that needs one builds it with makePage, after storing any values the page should find at its
// start.
class EditorSettingsTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void builtInFonts_onlyWhenInstalled_data();
    void builtInFonts_onlyWhenInstalled();
    void otherFonts_sortedCaseSensitively_builtInsOnce_atMost50();
    void automaticVariant_byRegion_data();
    void automaticVariant_byRegion();
    void fontPicker_systemFirst_unknownFamilyShowsNoSelection();
    void fontPicker_choice_writesTheFamilyOnce();
    void slider_rangeStepAndTexts_data();
    void slider_rangeStepAndTexts();
    void presetPicker_choosingTheShownPresetAppliesItAgain();
    void presetPicker_custom_changesNothing();
    void colorWell_writesItsPropertyOpaque_data();
    void colorWell_writesItsPropertyOpaque();
    void reset_setsThePresetsValues_customLeavesThem_data();
    void reset_setsThePresetsValues_customLeavesThem();
    void preview_followsFontSizeAndLineHeight_notColours();
    void spelling_freshInstall_autoAndOn();
    void spelling_toggleOff_disablesLanguageAndWords_notSystemRow();
    void spelling_languageChoice_writesOnce_unknownStoredShowsNone();
    void words_emptyThenOne_countsAndText();
    void words_sortedByCodePoint_removeTakesEveryCopy();
    void showingThePage_writesNothing();

private:
    // The installed families are passed in, so a test knows exactly which entries the font picker
    // should hold.
    std::unique_ptr<EditorSettingsView> makePage(const QStringList &families = {u"Arial"_s, u"DejaVu Sans"_s});

    // Declared in order of dependence: later members are built on the directory or the settings
    // above them. Members are destroyed in reverse order, so even without cleanup the directory
    // would go last.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<core::Settings> m_settings;
    std::unique_ptr<core::LogCapture> m_log;
    std::unique_ptr<ThemeManager> m_theme;
    std::unique_ptr<editor::CustomDictionaryManager> m_dictionary;
};

// Builds the fixture from the bottom up: the directory first, then the settings file inside it,
// then the objects that take the settings or a path in that directory.
void EditorSettingsTest::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    m_settings = std::make_unique<core::Settings>(m_dir->filePath(u"settings.ini"_s));
    // Only a plain pointer is handed over; m_settings remains the owner, which is why cleanup has
    // to clear the instance before it destroys the object. The theme below gets the same object,
    // so a spy on m_settings watches the settings both use.
    core::Settings::setInstance(m_settings.get());
    // In place before the dictionary manager and the page exist, so that
    // words_sortedByCodePoint_removeTakesEveryCopy can find the removal message in it.
    m_log = std::make_unique<core::LogCapture>();
    m_theme = std::make_unique<ThemeManager>(m_settings.get());
    // The first path is the app's own word file, the list holds the files behind the system
    // dictionary row. Neither file is created here; a test that needs words writes the file before
    // it builds the page.
    m_dictionary = std::make_unique<editor::CustomDictionaryManager>(m_dir->filePath(u"custom-dictionary.txt"_s),
                                                                      QStringList{m_dir->filePath(u"learned"_s)});
}

// Takes the fixture down in the reverse order of init. The instance pointer is cleared while the
// settings still live, so it never points at a destroyed object, and the directory goes last
// because its destruction deletes the files in it.
void EditorSettingsTest::cleanup()
{
    m_dictionary.reset();
    m_theme.reset();
    m_log.reset();
    core::Settings::setInstance(nullptr);
    m_settings.reset();
    m_dir.reset();
}

// Needs the objects made by init, which it passes as raw pointers. The caller owns the page and
// must let it go before cleanup runs; a local variable in the test function does that.
std::unique_ptr<EditorSettingsView> EditorSettingsTest::makePage(const QStringList &families)
{
    auto page = std::make_unique<EditorSettingsView>(m_theme.get(), m_dictionary.get(), m_settings.get(), families);
    page->resize(520, 900);
    // isVisible is true only when the widget and its parents are shown, so the checks on the
    // dictionary rows would fail on a hidden page. Showing also runs the layout, so widths can be
    // read afterwards.
    page->show();
    return page;
}

void EditorSettingsTest::builtInFonts_onlyWhenInstalled_data()
{
    QTest::addColumn<QStringList>("installed");
    QTest::addColumn<QStringList>("labels");
    // The system entry is there even when no family is installed.
    QTest::newRow("none installed") << QStringList() << QStringList{u"System (SF Pro)"_s};
    // Arial is given before Georgia but comes out after it: the order is that of the built-in
    // table, not of the installed list.
    QTest::newRow("table order") << QStringList{u"Arial"_s, u"Georgia"_s, u"Courier"_s}
                                 << QStringList{u"System (SF Pro)"_s, u"Georgia (Serif)"_s, u"Arial (Sans)"_s,
                                                u"Courier (Monospace)"_s};
    // Lower-case "arial" does not count as Arial, and "Times New Roman" yields no entry, so only
    // SF Mono joins the system entry.
    QTest::newRow("exact names only") << QStringList{u"arial"_s, u"Times New Roman"_s, u"SF Mono"_s}
                                      << QStringList{u"System (SF Pro)"_s, u"SF Mono (Monospace)"_s};
    // Finding the system family among the installed ones must not add a second entry for it.
    QTest::newRow("system family installed") << QStringList{u".AppleSystemUIFont"_s}
                                             << QStringList{u"System (SF Pro)"_s};
}

void EditorSettingsTest::builtInFonts_onlyWhenInstalled()
{
    QFETCH(QStringList, installed);
    QFETCH(QStringList, labels);
    QCOMPARE(labelsOf(settings::builtInFontOptions(installed)), labels);
}

void EditorSettingsTest::otherFonts_sortedCaseSensitively_builtInsOnce_atMost50()
{
    // Capitals sort before small letters, so "Zeta" precedes "alpha"; a sort that ignores case
    // would put "alpha" first.
    QCOMPARE(settings::sortedFontFamilies({u"alpha"_s, u"Zeta"_s, u"Beta"_s}),
             (QStringList{u"Beta"_s, u"Zeta"_s, u"alpha"_s}));
    // With Arial added there are 61 families. Arial is taken out as a built-in and the first 50 of
    // the other 60 remain, "Family 00" to "Family 49". Cutting to 50 before taking Arial out would
    // leave 49, since Arial sorts ahead of every "Family" name.
    QStringList families = numberedFamilies(60);
    families.append(u"Arial"_s);
    const QStringList sorted = settings::sortedFontFamilies(families);
    const QList<FontEntry> builtIns = settings::builtInFontOptions(sorted);
    const QStringList others = settings::otherFontFamilies(sorted, builtIns);
    QCOMPARE(others.size(), 50);
    QVERIFY(!others.contains(u"Arial"_s));
    QCOMPARE(others.constFirst(), u"Family 00"_s);
    QCOMPARE(others.constLast(), u"Family 49"_s);
}

void EditorSettingsTest::automaticVariant_byRegion_data()
{
    QTest::addColumn<QString>("region");
    QTest::addColumn<QString>("variant");
    QTest::newRow("AU") << u"AU"_s << u"AU"_s;
    // These ten regions share the UK variant; both "GB" and "UK" are accepted as codes for the
    // same country.
    for (const char *region : {"GB", "UK", "IE", "NZ", "ZA", "IN", "SG", "HK", "MY", "PK"})
        QTest::newRow(region) << QString::fromLatin1(region) << u"UK"_s;
    QTest::newRow("US") << u"US"_s << u"US"_s;
    // A region outside the lists falls back to US, and so does a null string in the next row.
    QTest::newRow("DE") << u"DE"_s << u"US"_s;
    QTest::newRow("no region") << QString() << u"US"_s;
}

void EditorSettingsTest::automaticVariant_byRegion()
{
    QFETCH(QString, region);
    QFETCH(QString, variant);
    QCOMPARE(settings::automaticSpellingVariant(region), variant);
}

void EditorSettingsTest::fontPicker_systemFirst_unknownFamilyShowsNoSelection()
{
    auto page = makePage({u"Zapfino"_s, u"Arial"_s, u"abc"_s});
    QComboBox *picker = page->fontPicker();
    // Three families make five items: the system entry at 0, Arial at 1, the divider at 2, then
    // Zapfino and abc. Zapfino comes first because capitals sort before small letters.
    QCOMPARE(picker->itemText(0), u"System (SF Pro)"_s);
    QCOMPARE(picker->itemText(1), u"Arial (Sans)"_s);
    // The divider, then the others in sorted order without the built-in one.
    QVERIFY(picker->itemText(2).isEmpty());
    QCOMPARE(picker->itemText(3), u"Zapfino"_s);
    QCOMPARE(picker->itemText(4), u"abc"_s);
    QCOMPARE(picker->count(), 5);
    QCOMPARE(picker->currentIndex(), 0);

    const qint64 saves = m_theme->editorSettingsVersion();
    // A stored family that the picker cannot show clears the selection but stays stored. The
    // version rises by one for this call alone, so the page must not write anything back while it
    // updates the picker.
    m_theme->setEditorFontFamily(u"Not Installed"_s);
    QCOMPARE(picker->currentIndex(), -1);
    QCOMPARE(m_theme->editorFontFamily(), u"Not Installed"_s);
    QCOMPARE(m_theme->editorSettingsVersion(), saves + 1);
}

void EditorSettingsTest::fontPicker_choice_writesTheFamilyOnce()
{
    auto page = makePage({u"Zapfino"_s, u"Arial"_s});
    const qint64 saves = m_theme->editorSettingsVersion();
    const int index = page->fontPicker()->findText(u"Zapfino"_s);
    // Qt emits activated only for a choice made by the user, not for setCurrentIndex, so the test
    // emits it by hand. The two calls together stand for one choice and may raise the version only
    // once.
    page->fontPicker()->setCurrentIndex(index);
    emit page->fontPicker()->activated(index);
    QCOMPARE(m_theme->editorFontFamily(), u"Zapfino"_s);
    QCOMPARE(m_theme->editorSettingsVersion(), saves + 1);
    // The page's own refresh after the write must leave the chosen entry selected.
    QCOMPARE(page->fontPicker()->currentIndex(), index);
}

void EditorSettingsTest::slider_rangeStepAndTexts_data()
{
    QTest::addColumn<QString>("property");
    QTest::addColumn<QString>("label");
    // The number of slider positions above the first, which is the range divided by the step: (24
    // - 12) / 1 = 12 for the font size, (900 - 500) / 20 = 20 for the content width.
    QTest::addColumn<int>("steps");
    QTest::addColumn<double>("minimum");
    QTest::addColumn<double>("maximum");
    // The value one step above the minimum, which pins the step size: 520 for a content width that
    // starts at 500.
    QTest::addColumn<double>("second");
    QTest::addColumn<QString>("minimumText");
    QTest::addColumn<QString>("maximumText");
    QTest::addColumn<int>("textWidth");
    QTest::newRow("font size") << u"editorFontSize"_s << u"Font Size"_s << 12 << 12.0 << 24.0 << 13.0 << u"12pt"_s
                               << u"24pt"_s << 40;
    QTest::newRow("line height") << u"editorLineHeight"_s << u"Line Height"_s << 10 << 1.0 << 2.0 << 1.1 << u"1.0"_s
                                 << u"2.0"_s << 40;
    QTest::newRow("content width") << u"editorContentWidth"_s << u"Content Width"_s << 20 << 500.0 << 900.0 << 520.0
                                   << u"500px"_s << u"900px"_s << 50;
    // The labels repeat across the h1, h2 and paragraph groups, so the property name, not the
    // label, has to identify the row and its test case.
    const QList<std::pair<QString, QString>> spacings = {
        {u"h1SpacingBefore"_s, u"Space Before"_s},        {u"h1SpacingAfter"_s, u"Space After"_s},
        {u"h2SpacingBefore"_s, u"Space Before"_s},        {u"h2SpacingAfter"_s, u"Space After"_s},
        {u"paragraphSpacingBefore"_s, u"Space Before"_s}, {u"paragraphSpacingAfter"_s, u"Space After"_s},
    };
    for (const auto &[property, label] : spacings) {
        QTest::newRow(qPrintable(property)) << property << label << 20 << 0.0 << 2.0 << 0.1 << u"0.0"_s << u"2.0"_s
                                            << 40;
    }
}

void EditorSettingsTest::slider_rangeStepAndTexts()
{
    QFETCH(QString, property);
    QFETCH(QString, label);
    QFETCH(int, steps);
    QFETCH(double, minimum);
    QFETCH(double, maximum);
    QFETCH(double, second);
    QFETCH(QString, minimumText);
    QFETCH(QString, maximumText);
    QFETCH(int, textWidth);
    auto page = makePage();
    auto *row = page->findChild<settings::SliderRow *>(property);
    // QVERIFY leaves the function when it fails, so the null pointer of a row that was not found
    // is never used below.
    QVERIFY(row);
    QCOMPARE(row->label(), label);
    QCOMPARE(row->slider()->maximum() - row->slider()->minimum(), steps);
    QCOMPARE(row->slider()->width(), 150);
    QCOMPARE(row->valueText()->width(), textWidth);

    QSignalSpy restyles(m_theme.get(), &ThemeManager::editorSettingsVersionChanged);
    // A slider emits valueChanged only when its value really changes. Going to the maximum, then
    // the minimum, then one above it makes the second and third calls certain changes, which the
    // count of 3 at the end relies on.
    row->slider()->setValue(row->slider()->maximum());
    QCOMPARE(numberProperty(*m_theme, property), maximum);
    QCOMPARE(row->valueText()->text(), maximumText);
    row->slider()->setValue(row->slider()->minimum());
    QCOMPARE(numberProperty(*m_theme, property), minimum);
    QCOMPARE(row->valueText()->text(), minimumText);
    // One step from the minimum is exactly the next value.
    row->slider()->setValue(row->slider()->minimum() + 1);
    QCOMPARE(numberProperty(*m_theme, property), second);
    // Each step is one save and one restyle of the open editors.
    QCOMPARE(restyles.size(), 3);
}

void EditorSettingsTest::presetPicker_choosingTheShownPresetAppliesItAgain()
{
    auto page = makePage();
    QComboBox *picker = page->presetPicker();
    QCOMPARE(picker->count(), 4);
    QCOMPARE(picker->itemText(1), u"Warm & Cosy"_s);
    const int warm = 1;
    picker->setCurrentIndex(warm);
    emit picker->activated(warm);
    QCOMPARE(m_theme->preset(), ThemePreset::WarmCosy);
    // The expected values are read from the theme just after the preset is applied, so the test
    // does not repeat the preset's numbers.
    const double presetSize = m_theme->editorFontSize();
    const QColor presetTitle = m_theme->titleTextColorLight();

    // Editing single values by hand does not switch the preset: the picker still shows the warm
    // one, although the size and the title colour now differ from it.
    m_theme->setEditorFontSize(presetSize + 3);
    m_theme->setTitleTextColorLight(QColor(1, 2, 3));
    QCOMPARE(picker->currentIndex(), warm);
    // The index does not change here, so currentIndexChanged would stay silent. Only activated
    // reports that the user picked the entry already shown, and the page has to react to that
    // signal to restore the preset.
    emit picker->activated(warm);
    QCOMPARE(m_theme->editorFontSize(), presetSize);
    QCOMPARE(m_theme->titleTextColorLight(), presetTitle);
}

void EditorSettingsTest::presetPicker_custom_changesNothing()
{
    auto page = makePage();
    // 21 is set before Custom is chosen and must still stand afterwards, as Custom has no values
    // of its own to apply.
    m_theme->setEditorFontSize(21);
    const int custom = page->presetPicker()->findText(u"Custom"_s);
    QCOMPARE(custom, 3);
    emit page->presetPicker()->activated(custom);
    QCOMPARE(m_theme->preset(), ThemePreset::Custom);
    QCOMPARE(m_theme->editorFontSize(), 21.0);
    QCOMPARE(page->presetPicker()->currentIndex(), custom);
}

void EditorSettingsTest::colorWell_writesItsPropertyOpaque_data()
{
    QTest::addColumn<QString>("property");
    // Each name is used both to find the well on the page and to read the colour from the theme
    // through colorProperty.
    for (const char *name : {"editorBackgroundColorLight", "editorBackgroundColorDark", "titleTextColorLight",
                             "titleTextColorDark", "headingTextColorLight", "headingTextColorDark",
                             "bodyTextColorLight", "bodyTextColorDark"})
        QTest::newRow(name) << QString::fromLatin1(name);
}

void EditorSettingsTest::colorWell_writesItsPropertyOpaque()
{
    QFETCH(QString, property);
    auto page = makePage();
    auto *well = page->findChild<settings::ColorWell *>(property);
    QVERIFY(well);
    QCOMPARE(well->color(), colorProperty(*m_theme, property));
    const QFont before = page->preview()->sampleFont();
    QSignalSpy restyles(m_theme.get(), &ThemeManager::editorSettingsVersionChanged);
    // The alpha of 80 must be dropped: the expected QColor(12, 34, 56) has alpha 255, and QColor's
    // comparison includes alpha. The choice counts as one restyle, and the sample font stays the
    // same.
    well->choose(QColor(12, 34, 56, 80));
    QCOMPARE(colorProperty(*m_theme, property), QColor(12, 34, 56));
    QCOMPARE(restyles.size(), 1);
    QCOMPARE(page->preview()->sampleFont(), before);
    // A change elsewhere shows in the well.
    m_theme->resetTitleStyle();
    m_theme->resetHeadingStyle();
    m_theme->resetBodyStyle();
    m_theme->applyPreset();
    // Resets and preset run for each row, whichever colour it tests, so the well is compared with
    // whatever the theme holds by then.
    QCOMPARE(well->color(), colorProperty(*m_theme, property));
}

void EditorSettingsTest::reset_setsThePresetsValues_customLeavesThem_data()
{
    // Each row names a reset button with one colour and one spacing from its own group; the last
    // column selects the Custom preset, under which a reset leaves both as they are.
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("color");
    QTest::addColumn<QString>("spacing");
    QTest::addColumn<bool>("custom");
    QTest::newRow("title") << u"resetTitleStyle"_s << u"titleTextColorLight"_s << u"h1SpacingBefore"_s << false;
    QTest::newRow("heading") << u"resetHeadingStyle"_s << u"headingTextColorDark"_s << u"h2SpacingAfter"_s << false;
    QTest::newRow("body") << u"resetBodyStyle"_s << u"bodyTextColorLight"_s << u"paragraphSpacingAfter"_s << false;
    QTest::newRow("title, custom") << u"resetTitleStyle"_s << u"titleTextColorLight"_s << u"h1SpacingBefore"_s << true;
    QTest::newRow("body, custom") << u"resetBodyStyle"_s << u"bodyTextColorLight"_s << u"paragraphSpacingAfter"_s
                                  << true;
}

void EditorSettingsTest::reset_setsThePresetsValues_customLeavesThem()
{
    QFETCH(QString, button);
    QFETCH(QString, color);
    QFETCH(QString, spacing);
    QFETCH(bool, custom);
    auto page = makePage();
    m_theme->setPreset(ThemePreset::Soft);
    // Read while Soft is active and before any switch to Custom, because these are the values a
    // reset has to bring back in the rows that are not custom.
    const QColor presetColor = colorProperty(*m_theme, color);
    const double presetSpacing = numberProperty(*m_theme, spacing);
    if (custom)
        m_theme->setPreset(ThemePreset::Custom);
    // The edits come after the last preset change, so only the click below can undo them. Slider
    // position 17 stands for 1.7 at 0.1 a step, which is what the custom rows expect to keep.
    page->findChild<settings::ColorWell *>(color)->choose(QColor(9, 9, 9));
    page->findChild<settings::SliderRow *>(spacing)->slider()->setValue(17);

    auto *reset = page->findChild<QToolButton *>(button);
    QVERIFY(reset);
    QVERIFY(reset->toolTip().isEmpty());
    reset->click();
    QCOMPARE(colorProperty(*m_theme, color), custom ? QColor(9, 9, 9) : presetColor);
    QCOMPARE(numberProperty(*m_theme, spacing), custom ? 1.7 : presetSpacing);
    // The text beside the slider has to follow the reset too, not just the stored value.
    QCOMPARE(page->findChild<settings::SliderRow *>(spacing)->valueText()->text(),
             settings::oneDecimalText(numberProperty(*m_theme, spacing)));
}

void EditorSettingsTest::preview_followsFontSizeAndLineHeight_notColours()
{
    auto page = makePage({u"DejaVu Serif"_s});
    settings::EditorSamplePreview *preview = page->preview();
    m_theme->setEditorFontFamily(u"DejaVu Serif"_s);
    m_theme->setEditorFontSize(20);
    m_theme->setEditorLineHeight(1.5);
    QCOMPARE(preview->sampleFont().family(), u"DejaVu Serif"_s);
    // The font size is used as a pixel size, one to one. At size 20 and line height 1.5 the gap
    // between lines is 10, the half line beyond the text itself: 20 x (1.5 - 1).
    QCOMPARE(preview->sampleFont().pixelSize(), 20);
    QCOMPARE(preview->lineGap(), 10.0);
    // A colour and a paragraph spacing are changed through the theme as well, and neither may
    // alter the sample's font size or line gap.
    m_theme->setBodyTextColorLight(QColor(255, 0, 0));
    m_theme->setParagraphSpacingAfter(1.2);
    QCOMPARE(preview->sampleFont().pixelSize(), 20);
    QCOMPARE(preview->lineGap(), 10.0);
}

void EditorSettingsTest::spelling_freshInstall_autoAndOn()
{
    auto page = makePage();
    QVERIFY(page->spellCheckToggle()->isChecked());
    QCOMPARE(page->spellCheckToggle()->text(), u"Enable spell checking"_s);
    QCOMPARE(page->languagePicker()->currentIndex(), 0);
    // Only the fixed start is compared; the text inside the parentheses is left open.
    QVERIFY(page->languagePicker()->currentText().startsWith(u"Automatic ("_s));
    QCOMPARE(page->languagePicker()->itemText(2), u"English (US)"_s);
    QCOMPARE(page->languagePicker()->itemText(3), u"English (UK)"_s);
    QCOMPARE(page->languagePicker()->itemText(4), u"English (AU)"_s);
    QVERIFY(page->languagePicker()->isEnabled());
    // The list of custom words starts closed, until the disclosure is clicked.
    QVERIFY(!page->dictionaryContent()->isVisible());
}

void EditorSettingsTest::spelling_toggleOff_disablesLanguageAndWords_notSystemRow()
{
    // This is the path init gave the dictionary manager for learned words. The file is written
    // before the page is built, so the system row has one word to count and is shown.
    QFile learned(m_dir->filePath(u"learned"_s));
    QVERIFY(learned.open(QIODevice::WriteOnly));
    learned.write("colour\n");
    learned.close();
    auto page = makePage();
    QVERIFY(page->systemDictionaryRow()->isVisible());
    // The count text has no singular form, so one word reads "1 words".
    QCOMPARE(page->systemDictionaryCount()->text(), u"1 words"_s);

    // Connected after the page is built, so it counts just the writes that follow.
    QSignalSpy writes(m_settings.get(), &core::Settings::valueChanged);
    page->spellCheckToggle()->click();
    QCOMPARE(writes.size(), 1);
    QCOMPARE(m_settings->value(u"spellCheckEnabled"_s).toBool(), false);
    QVERIFY(!page->languagePicker()->isEnabled());
    QVERIFY(!page->dictionaryDisclosure()->isEnabled());
    QVERIFY(page->spellCheckToggle()->isEnabled());
    QVERIFY(page->systemDictionaryRow()->isEnabled());

    // A change made elsewhere (the editor's shortcut) shows at once.
    m_settings->setValue(u"spellCheckEnabled"_s, true);
    QVERIFY(page->spellCheckToggle()->isChecked());
    QVERIFY(page->languagePicker()->isEnabled());
    // One write came from the click and one from the setValue above. A third would mean that the
    // page stored the value again while it updated its own check box.
    QCOMPARE(writes.size(), 2);
}

void EditorSettingsTest::spelling_languageChoice_writesOnce_unknownStoredShowsNone()
{
    // Stored before the page exists. A language missing from the picker shows as no selection, and
    // the stored "de_DE" must survive the page being built.
    m_settings->setValue(u"spellCheckLanguage"_s, u"de_DE"_s);
    auto page = makePage();
    QCOMPARE(page->languagePicker()->currentIndex(), -1);
    QCOMPARE(m_settings->value(u"spellCheckLanguage"_s).toString(), u"de_DE"_s);

    QSignalSpy writes(m_settings.get(), &core::Settings::valueChanged);
    const int uk = page->languagePicker()->findText(u"English (UK)"_s);
    // Only the signal is sent and the picker's index is not set, so the selection checked below
    // has to come from the page following the stored value.
    emit page->languagePicker()->activated(uk);
    QCOMPARE(writes.size(), 1);
    QCOMPARE(m_settings->value(u"spellCheckLanguage"_s).toString(), u"en_GB"_s);
    QCOMPARE(page->languagePicker()->currentIndex(), uk);
    emit page->languagePicker()->activated(0);
    QCOMPARE(m_settings->value(u"spellCheckLanguage"_s).toString(), u"auto"_s);
}

void EditorSettingsTest::words_emptyThenOne_countsAndText()
{
    auto page = makePage();
    QCOMPARE(page->dictionaryCount()->text(), u"0 words"_s);
    QCOMPARE(page->dictionaryDisclosure()->text(), u"Custom Dictionary"_s);
    page->dictionaryDisclosure()->click();
    QVERIFY(page->dictionaryContent()->isVisible());
    // The search goes through all levels, so a single label means the empty notice stands alone,
    // with no word rows beside it.
    const QList<QLabel *> texts = page->dictionaryContent()->findChildren<QLabel *>();
    QCOMPARE(texts.size(), 1);
    QCOMPARE(texts.constFirst()->text(), u"No custom words added yet"_s);
    // No learned file exists in this test, so the system row has nothing to count and stays
    // hidden.
    QVERIFY(!page->systemDictionaryRow()->isVisible());

    // The word is added through the manager, not the page, so both the count and the list have to
    // follow the manager's change.
    m_dictionary->addWord(u"Tolvu"_s);
    QCOMPARE(page->dictionaryCount()->text(), u"1 words"_s);
    QCOMPARE(page->listedWords(), QStringList{u"Tolvu"_s});
}

void EditorSettingsTest::words_sortedByCodePoint_removeTakesEveryCopy()
{
    // The manager was built in init, before this file existed, so the page must show words that
    // were written after that. The file holds "alpha" twice on purpose.
    QFile file(m_dictionary->dictionaryPath());
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("alpha\nZeta\nbeta\nalpha\n");
    file.close();
    auto page = makePage();
    // The count includes both copies of "alpha" and gives 4, while the list shows each word once
    // and has 3 rows. "Zeta" leads because capitals have lower code points.
    QCOMPARE(page->dictionaryCount()->text(), u"4 words"_s);
    QCOMPARE(page->listedWords(), (QStringList{u"Zeta"_s, u"alpha"_s, u"beta"_s}));

    page->dictionaryDisclosure()->click();
    QWidget *alphaRow = nullptr;
    // Every word row has the object name "word"; the word itself is in a dynamic property of the
    // same name, which tells the rows apart.
    for (QWidget *row : page->dictionaryContent()->findChildren<QWidget *>(u"word"_s)) {
        if (row->property("word").toString() == u"alpha"_s)
            alphaRow = row;
    }
    QVERIFY(alphaRow);
    auto *remove = alphaRow->findChild<QToolButton *>(u"removeWord"_s);
    QCOMPARE(remove->toolTip(), u"Remove from dictionary"_s);
    // One click removes both copies, so 4 words become 2. The logged count is the one after the
    // removal.
    remove->click();
    QCOMPARE(m_dictionary->appWords(), (QStringList{u"Zeta"_s, u"beta"_s}));
    QCOMPARE(page->dictionaryCount()->text(), u"2 words"_s);
    QCOMPARE(page->listedWords(), (QStringList{u"Zeta"_s, u"beta"_s}));
    QVERIFY(m_log->contains(u"📖 Removed 'alpha' from custom dictionary (2 words)"_s));
    // Carries out pending deleteLater calls here, while the page is still alive. Do not use
    // alphaRow or remove after this point.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void EditorSettingsTest::showingThePage_writesNothing()
{
    // 40, 1234 and 0.5 lie outside the slider ranges of 12 to 24, 500 to 900 and 1.0 to 2.0. They
    // are set before the spy and the version are taken, so only writes made by the page would be
    // noticed.
    m_theme->setEditorFontSize(40);
    m_theme->setEditorContentWidth(1234);
    m_theme->setEditorLineHeight(0.5);
    m_settings->setValue(u"spellCheckLanguage"_s, u"xx"_s);
    QSignalSpy writes(m_settings.get(), &core::Settings::valueChanged);
    const qint64 saves = m_theme->editorSettingsVersion();
    auto page = makePage();
    // Runs the events queued while the page was shown, so a write that the page had put off would
    // still be counted.
    QCoreApplication::processEvents();
    QCOMPARE(writes.size(), 0);
    QCOMPARE(m_theme->editorSettingsVersion(), saves);
    // Values outside the ranges show as they are; the sliders stand at their ends.
    auto *size = page->findChild<settings::SliderRow *>(u"editorFontSize"_s);
    QCOMPARE(size->valueText()->text(), u"40pt"_s);
    // The slider cannot stand at 40 and stops at its maximum, which means 24. That position must
    // not be written back, so the theme is checked for 40 at the end.
    QCOMPARE(size->slider()->value(), size->slider()->maximum());
    QCOMPARE(page->findChild<settings::SliderRow *>(u"editorContentWidth"_s)->valueText()->text(), u"1234px"_s);
    QCOMPARE(page->findChild<settings::SliderRow *>(u"editorLineHeight"_s)->slider()->value(), 0);
    QCOMPARE(m_theme->editorFontSize(), 40.0);
}

// Creates the application object that widgets need and runs the test slots. The include below is
// required because the Q_OBJECT class is defined in this .cpp, so its moc output has to be
// compiled along with it.
QTEST_MAIN(EditorSettingsTest)
#include "tst_editorsettings.moc"
