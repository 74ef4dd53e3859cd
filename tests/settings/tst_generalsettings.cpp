// The General page: each control writes its owner once, showing the page writes nothing, and the
// sidebar and the application's palette follow.
#include "../sidebar/sidebarfixture.h"

#include <settings/colorwell.h>
#include <settings/generalsettingsview.h>
#include <sidebar/sidebarmodel.h>
#include <sidebar/sidebarview.h>
#include <theme/thememanager.h>
#include <theme/ui/accentcolorcard.h>
#include <theme/ui/themeapplier.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QSignalSpy>
#include <QTest>
#include <memory>

using namespace Qt::StringLiterals;
using namespace tolvu;
using settings::GeneralSettingsView;
using sidebar::SidebarItemType;
using sidebar::SidebarPreferences;
using Entry = sidebar::SidebarPreferences::Entry;
using theme::AccentColorOption;
using theme::ThemeMode;

// QTest keeps the values of a data column by meta type, so the enums used in addColumn and QFETCH
// below are declared here. The macro has to stand at global scope, hence the full names.
Q_DECLARE_METATYPE(tolvu::sidebar::SidebarPreferences::Entry)
Q_DECLARE_METATYPE(tolvu::theme::ThemeMode)
Q_DECLARE_METATYPE(tolvu::theme::AccentColorOption)

class GeneralSettingsTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void noKeysStored_togglesShowTheSidebarDefaults();
    void toggle_writesItsKeyOnce_andTheSidebarFollows_data();
    void toggle_writesItsKeyOnce_andTheSidebarFollows();
    void toggle_followsAWriteElsewhere();
    void modeSegment_setsTheModeOnce_andWindowsFollow_data();
    void modeSegment_setsTheModeOnce_andWindowsFollow();
    void namedCard_selectsItsOption_andTheWellShowsItsColour_data();
    void namedCard_selectsItsOption_andTheWellShowsItsColour();
    void customWell_whileBlueIsSelected_selectsCustomInAnOpaqueColour();
    void systemCard_keepsTheWellsColour();
    void showingThePage_writesNothing();
    void accentGrid_columnsFollowTheWidth_data();
    void accentGrid_columnsFollowTheWidth();

private:
    // The members are declared in the order they depend on each other: the theme is given the
    // fixture's settings, the applier the theme, and the page both. All of these are plain
    // pointers, so an owner has to outlive what was built on it.
    std::unique_ptr<sidebar::testing::SidebarFixture> m_fixture;
    std::unique_ptr<theme::ThemeManager> m_theme;
    std::unique_ptr<theme::ui::ThemeApplier> m_applier;
    std::unique_ptr<GeneralSettingsView> m_page;
};

// QTest calls this before every test function and again before every data row, so a value stored
// by one row is gone when the next one starts.
void GeneralSettingsTest::init()
{
    m_fixture = std::make_unique<sidebar::testing::SidebarFixture>();
    m_theme = std::make_unique<theme::ThemeManager>(m_fixture->settings.get());
    // The function stands in for the desktop's own preference and answers light on any machine.
    // The "system" row of the mode test depends on that fixed answer.
    m_applier = std::make_unique<theme::ui::ThemeApplier>(m_theme.get(), [] { return theme::ColorScheme::Light; });
    m_page = std::make_unique<GeneralSettingsView>(m_theme.get(), m_fixture->settings.get());
    m_page->resize(520, 600);
    m_page->show();
}

void GeneralSettingsTest::cleanup()
{
    // The reverse of the order in init(), so that the page and the applier are gone before the
    // theme and the settings they point to.
    m_page.reset();
    m_applier.reset();
    m_theme.reset();
    m_fixture.reset();
}

void GeneralSettingsTest::noKeysStored_togglesShowTheSidebarDefaults()
{
    // The order of this list matters as well as its values: the labels are gathered while walking
    // it and then compared with the expected texts in the same order.
    const QList<std::pair<Entry, bool>> expected = {
        {Entry::Tasks, true}, {Entry::Planner, true}, {Entry::Favourites, false}, {Entry::Recents, false},
        {Entry::Trash, true}};
    QStringList labels;
    for (const auto &[entry, on] : expected) {
        QCheckBox *toggle = m_page->sidebarToggle(entry);
        QVERIFY(toggle);
        QCOMPARE(toggle->isChecked(), on);
        labels.append(toggle->text());
    }
    QCOMPARE(labels, (QStringList{u"Tasks"_s, u"Planner"_s, u"Favourites"_s, u"Recents"_s, u"Trash"_s}));

    // A second preferences object and a model are built over the same empty settings. The page and
    // the sidebar have to agree on what a missing key means, for example Recents unchecked on the
    // page and no recents row in the model.
    sidebar::SidebarPreferences preferences(m_fixture->settings.get());
    sidebar::SidebarModel model(&m_fixture->manager, &m_fixture->store, &preferences);
    QVERIFY(model.indexForSelection(SidebarItemType::tasks()).isValid());
    QVERIFY(model.indexForSelection(SidebarItemType::planner()).isValid());
    QVERIFY(!model.indexForSelection(SidebarItemType::favorites()).isValid());
    QVERIFY(!model.indexForSelection(SidebarItemType::recent()).isValid());
    QVERIFY(model.indexForSelection(SidebarItemType::trash()).isValid());
}

// Each row joins three names for one thing: the entry the page knows, the key in the settings and
// the row in the sidebar. A new entry needs a row here to be covered.
void GeneralSettingsTest::toggle_writesItsKeyOnce_andTheSidebarFollows_data()
{
    QTest::addColumn<Entry>("entry");
    QTest::addColumn<QString>("key");
    QTest::addColumn<SidebarItemType>("row");
    QTest::newRow("tasks") << Entry::Tasks << u"sidebarShowTasks"_s << SidebarItemType::tasks();
    QTest::newRow("planner") << Entry::Planner << u"sidebarShowPlanner"_s << SidebarItemType::planner();
    QTest::newRow("favourites") << Entry::Favourites << u"sidebarShowFavourites"_s << SidebarItemType::favorites();
    QTest::newRow("recents") << Entry::Recents << u"sidebarShowRecents"_s << SidebarItemType::recent();
    QTest::newRow("trash") << Entry::Trash << u"sidebarShowTrash"_s << SidebarItemType::trash();
}

void GeneralSettingsTest::toggle_writesItsKeyOnce_andTheSidebarFollows()
{
    QFETCH(Entry, entry);
    QFETCH(QString, key);
    QFETCH(SidebarItemType, row);
    // The main window's sidebar, reading the same settings through its own preferences object.
    sidebar::SidebarPreferences preferences(m_fixture->settings.get());
    sidebar::SidebarView sidebarView(&m_fixture->manager, &m_fixture->store, &preferences);
    // The expected start comes from the default and not from a data column, so the same steps
    // serve entries that start on and off. Tasks goes true, false, true; Recents goes false, true,
    // false.
    const bool before = SidebarPreferences::defaultValue(entry);
    QCOMPARE(sidebarView.model()->indexForSelection(row).isValid(), before);

    // The spy is made after the page and the sidebar were built, so the counts below hold what the
    // clicks wrote and nothing from the setup.
    QSignalSpy writes(m_fixture->settings.get(), &core::Settings::valueChanged);
    QCheckBox *toggle = m_page->sidebarToggle(entry);
    toggle->click();
    QCOMPARE(writes.size(), 1);
    // The first argument of valueChanged is the key that was written, so this also shows that the
    // click touched no other entry's key.
    QCOMPARE(writes.constFirst().constFirst().toString(), key);
    QCOMPARE(m_fixture->settings->value(key).toBool(), !before);
    QCOMPARE(sidebarView.model()->indexForSelection(row).isValid(), !before);

    // Going back to the default is a write like any other. The count reaches 2, and the sidebar
    // must follow this way too and not just away from the default.
    toggle->click();
    QCOMPARE(writes.size(), 2);
    QCOMPARE(sidebarView.model()->indexForSelection(row).isValid(), before);
}

void GeneralSettingsTest::toggle_followsAWriteElsewhere()
{
    // The spy has to exist before the write, because that write is the one signal the count at the
    // end expects. A toggle that stored the value again with a signal of its own would make it
    // two.
    QSignalSpy writes(m_fixture->settings.get(), &core::Settings::valueChanged);
    m_fixture->settings->setValue(u"sidebarShowRecents"_s, true);
    QVERIFY(m_page->sidebarToggle(Entry::Recents)->isChecked());
    // Showing the new value wrote nothing back.
    QCOMPARE(writes.size(), 1);
}

void GeneralSettingsTest::modeSegment_setsTheModeOnce_andWindowsFollow_data()
{
    QTest::addColumn<ThemeMode>("mode");
    QTest::addColumn<QString>("text");
    QTest::addColumn<theme::ColorScheme>("scheme");
    QTest::newRow("dark") << ThemeMode::Dark << u"Dark"_s << theme::ColorScheme::Dark;
    QTest::newRow("light") << ThemeMode::Light << u"Light"_s << theme::ColorScheme::Light;
    // The desktop's preference is light here.
    QTest::newRow("system") << ThemeMode::System << u"System"_s << theme::ColorScheme::Light;
}

void GeneralSettingsTest::modeSegment_setsTheModeOnce_andWindowsFollow()
{
    QFETCH(ThemeMode, mode);
    QFETCH(QString, text);
    QFETCH(theme::ColorScheme, scheme);
    // The light and system rows first move to Dark, so that the click below is a real change of
    // mode. The dark row starts from the mode a fresh manager has.
    if (mode != ThemeMode::Dark) {
        m_theme->setMode(ThemeMode::Dark);
        QVERIFY(m_page->modeButton(ThemeMode::Dark)->isChecked());
    }
    // The version number serves as a counter of saves. It is read after the move to Dark above, so
    // that saves + 1 stands for the click alone.
    const qint64 saves = m_theme->editorSettingsVersion();
    QAbstractButton *segment = m_page->modeButton(mode);
    QCOMPARE(segment->text(), text);
    segment->click();
    QCOMPARE(m_theme->mode(), mode);
    QCOMPARE(m_theme->editorSettingsVersion(), saves + 1);
    // The applier works out the scheme from the mode. Dark and Light map to themselves, while
    // System takes the answer of the function passed in init(), which is Light.
    QCOMPARE(m_applier->currentScheme(), scheme);
    // The segments exclude each other, so every mode is looked at: the chosen one has to be
    // checked and the others must have been released.
    for (ThemeMode other : theme::allThemeModes())
        QCOMPARE(m_page->modeButton(other)->isChecked(), other == mode);
}

void GeneralSettingsTest::namedCard_selectsItsOption_andTheWellShowsItsColour_data()
{
    QTest::addColumn<AccentColorOption>("option");
    // System and Custom are left out because the test compares with a fixed colour of the option,
    // and it expects Custom to have no card at all. Both have tests of their own below.
    for (AccentColorOption option : theme::allAccentColorOptions()) {
        if (option != AccentColorOption::System && option != AccentColorOption::Custom)
            QTest::newRow(qPrintable(theme::rawValue(option))) << option;
    }
}

void GeneralSettingsTest::namedCard_selectsItsOption_andTheWellShowsItsColour()
{
    QFETCH(AccentColorOption, option);
    // Custom is represented by the cell with the colour well and not by a card. For this reason
    // the loop below tests the pointer before it asks whether a card is selected.
    QCOMPARE(m_page->accentCard(AccentColorOption::Custom), nullptr);
    m_page->accentCard(option)->click();
    QCOMPARE(m_theme->selectedAccentOption(), option);
    for (AccentColorOption other : theme::allAccentColorOptions()) {
        if (auto *card = m_page->accentCard(other))
            QCOMPARE(card->isSelected(), other == option);
    }
    // The result is dereferenced without a check, which holds because the data function leaves out
    // the two options without a named colour.
    const QColor named = *theme::color(option);
    // Choosing a named card also copies its colour into the custom colour, so the well starts from
    // it if the user opens it next. The cell itself stays unselected, and an alpha of 0 means that
    // its ring isn't drawn.
    QCOMPARE(m_theme->customAccentColor(), named);
    QCOMPARE(m_page->customCell()->well()->color(), named);
    QVERIFY(!m_page->customCell()->isSelected());
    QCOMPARE(m_page->customCell()->ringColor().alpha(), 0);
    // The highlight is read from the application's palette and not from the page, so this covers
    // the whole way from the card through the theme to what other windows see.
    QCOMPARE(QApplication::palette().color(QPalette::Highlight), named);
}

void GeneralSettingsTest::customWell_whileBlueIsSelected_selectsCustomInAnOpaqueColour()
{
    // Blue is selected first, so that the pick has two things to do: store a colour and take the
    // selection away from a named card.
    m_page->accentCard(AccentColorOption::Blue)->click();
    QVERIFY(m_page->accentCard(AccentColorOption::Blue)->isSelected());
    // Both the spy and the version are taken after the click on Blue, so that its own saves are
    // not counted with those of the pick.
    QSignalSpy writes(m_fixture->settings.get(), &core::Settings::valueChanged);
    const qint64 saves = m_theme->editorSettingsVersion();

    // A translucent pick is taken opaque: the theme keeps red, green and blue only.
    m_page->customCell()->well()->choose(QColor(20, 160, 90, 100));
    // This colour has the full alpha of 255, and comparing two colours includes alpha. The checks
    // below would fail if the 100 of the pick had been kept anywhere.
    const QColor picked(20, 160, 90);
    QCOMPARE(m_theme->customAccentColor(), picked);
    QCOMPARE(m_theme->selectedAccentOption(), AccentColorOption::Custom);
    QVERIFY(!m_theme->useSystemAccent());
    QVERIFY(!m_page->accentCard(AccentColorOption::Blue)->isSelected());
    QVERIFY(m_page->customCell()->isSelected());
    QCOMPARE(m_page->customCell()->ringColor(), picked);
    QCOMPARE(m_page->customCell()->well()->color(), picked);
    QCOMPARE(QApplication::palette().color(QPalette::Highlight), picked);
    // The colour first, then the option with its system-accent flag: one save each.
    QCOMPARE(m_theme->editorSettingsVersion(), saves + 3);
    // The exact count is left to the version above. Here it is enough that the pick reached the
    // settings, as one save may touch more than one key.
    QVERIFY(!writes.isEmpty());
}

void GeneralSettingsTest::systemCard_keepsTheWellsColour()
{
    const QColor picked(200, 40, 120);
    // The well gets a colour that no earlier step had set. A named card would replace it with its
    // own, whereas the System card has to leave it for a later return to Custom.
    m_page->customCell()->well()->choose(picked);
    m_page->accentCard(AccentColorOption::System)->click();
    QVERIFY(m_theme->useSystemAccent());
    QCOMPARE(m_theme->selectedAccentOption(), AccentColorOption::System);
    QVERIFY(m_page->accentCard(AccentColorOption::System)->isSelected());
    QCOMPARE(m_page->customCell()->well()->color(), picked);
    // The cell still shows the picked colour but no longer counts as selected: its colour and its
    // selection are separate states.
    QVERIFY(!m_page->customCell()->isSelected());
}

void GeneralSettingsTest::showingThePage_writesNothing()
{
    // The values are set to something other than the defaults, so that a new page has to move its
    // controls while loading. That is the moment when a control could take its own update for a
    // user's change and write it back.
    m_fixture->settings->setValue(u"sidebarShowFavourites"_s, true);
    m_theme->setMode(ThemeMode::Dark);
    m_theme->selectAccentOption(AccentColorOption::Teal);
    QSignalSpy writes(m_fixture->settings.get(), &core::Settings::valueChanged);
    const qint64 saves = m_theme->editorSettingsVersion();
    // This is a second page beside the one from init(), built after the spy so that its
    // constructor is watched too.
    GeneralSettingsView page(m_theme.get(), m_fixture->settings.get());
    page.show();
    // Lets events posted while the page was being shown run, so a delayed write would also be
    // counted.
    QCoreApplication::processEvents();
    QCOMPARE(writes.size(), 0);
    QCOMPARE(m_theme->editorSettingsVersion(), saves);
    // Without these checks a page that ignored the stored values would pass as well, since it
    // would have nothing to write back.
    QVERIFY(page.modeButton(ThemeMode::Dark)->isChecked());
    QVERIFY(page.accentCard(AccentColorOption::Teal)->isSelected());
    QVERIFY(page.sidebarToggle(Entry::Favourites)->isChecked());
}

void GeneralSettingsTest::accentGrid_columnsFollowTheWidth_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("columns");
    // The widths fit columns of 52 with gaps of 8, so n columns need 60n - 8. That gives 52 for
    // one, 112 for two and 592 for ten, while 111 is one short and stays at one. Below 52 the
    // count doesn't fall to zero: 40 still gives one column.
    QTest::newRow("narrow") << 40 << 1;
    QTest::newRow("one column") << 52 << 1;
    QTest::newRow("two columns") << 112 << 2;
    QTest::newRow("just short of two") << 111 << 1;
    QTest::newRow("ten") << 592 << 10;
}

void GeneralSettingsTest::accentGrid_columnsFollowTheWidth()
{
    QFETCH(int, width);
    QFETCH(int, columns);
    // The count is a static function of the width alone, so the boundaries can be tested to the
    // unit without laying out a window.
    QCOMPARE(settings::AccentGrid::columnCount(width), columns);
}

// This supplies main() with the application object the widgets need. The moc file is included
// after it because the class with Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(GeneralSettingsTest)
#include "tst_generalsettings.moc"
