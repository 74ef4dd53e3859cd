/*
 * Drives a workspace icon picker through clicks, key presses and setters, then reads the outcome
 * from its getters and from child widgets found by object name. Helpers collect buttons, section
 * names and the highlighted tab, relying on the "selected" dynamic property. Object names, that
 * property and the creation order of tabs and swatches are therefore a contract the picker must
 * keep. The expected cell and tab counts are fixed numbers that have to change along with the
 * symbol and emoji lists. The final test needs no picker and checks how the icon view tells emoji
 * from symbol names.
 */
#include <sidebar/workspaceiconpicker.h>
#include <sidebar/workspaceiconview.h>

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QPropertyAnimation>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <memory>

using namespace tolvu::sidebar;
using namespace Qt::StringLiterals;

namespace {

// The search goes through the whole widget tree and includes hidden widgets. Siblings come back in
// creation order, which is what lets the tests pick a tab or swatch by index.
QList<QAbstractButton *> buttonsNamed(const QWidget *root, const QString &name)
{
    return root->findChildren<QAbstractButton *>(name);
}

// Returns a list because one emoji can sit in more than one section. The comparison is exact, so
// an emoji has to be written with the same code points as in the picker.
QList<QAbstractButton *> cellsWithText(const QWidget *root, const QString &name, const QString &text)
{
    QList<QAbstractButton *> found;
    for (QAbstractButton *button : buttonsNamed(root, name)) {
        if (button->text() == text)
            found.append(button);
    }
    return found;
}

// Gives the first tab marked as selected, or -1 when there is none. A tab without the property
// counts as not selected, because an invalid QVariant converts to false.
int highlightedIndex(const QWidget *picker)
{
    const QList<QAbstractButton *> tabs = buttonsNamed(picker, u"categoryTab"_s);
    for (qsizetype i = 0; i < tabs.size(); ++i) {
        if (tabs.at(i)->property("selected").toBool())
            return int(i);
    }
    return -1;
}

// Hidden headers would be listed too, so an empty result means the headers are gone and not merely
// out of sight.
QStringList sectionNames(const QWidget *picker)
{
    QStringList names;
    for (const QLabel *header : picker->findChildren<QLabel *>(u"sectionHeader"_s))
        names.append(header->text());
    return names;
}

struct Fixture
{
    std::unique_ptr<WorkspaceIconPicker> picker;
    QLineEdit *search = nullptr;

    // The default icon is a symbol name, so a test starts with the colour row shown unless it
    // passes an emoji.
    explicit Fixture(const QString &icon = u"folder"_s, const QString &color = u"systemBlue"_s)
        : picker(std::make_unique<WorkspaceIconPicker>(icon, color))
    {
        // A fixed size and a real show() give the picker a layout, which the header position and
        // scroll range in the scrolling test depend on.
        picker->resize(340, 480);
        picker->show();
        search = picker->findChild<QLineEdit *>(u"searchField"_s);
    }
    // Null when no child has that name; callers use the result directly, so renaming a child in
    // the picker crashes a test instead of failing a check.
    QWidget *child(const QString &name) const { return picker->findChild<QWidget *>(name); }
    QString previewDetail() const { return picker->findChild<QLabel *>(u"previewDetail"_s)->text(); }
};

} // namespace

class TestWorkspaceIconPicker final : public QObject
{
    Q_OBJECT

private slots:
    void opening_showsSymbolsWithNineTabsFirstHighlighted()
    {
        Fixture f;
        QCOMPARE(f.picker->selectedTab(), WorkspaceIconPicker::IconTab::Symbols);
        QCOMPARE(f.search->placeholderText(), u"Search symbols"_s);
        QCOMPARE(buttonsNamed(f.picker.get(), u"categoryTab"_s).size(), 9);
        QCOMPARE(highlightedIndex(f.picker.get()), 0);
        QCOMPARE(sectionNames(f.picker.get()).size(), 9);
        QCOMPARE(buttonsNamed(f.picker.get(), u"symbolCell"_s).size(), 154);
        QCOMPARE(qobject_cast<QAbstractButton *>(f.child(u"symbolsTab"_s))->text(), u"Symbols"_s);
        QCOMPARE(qobject_cast<QAbstractButton *>(f.child(u"emojiTab"_s))->text(), u"Emoji"_s);
    }

    void switchingToEmoji_emptiesSearchAndResetsCategory()
    {
        Fixture f;
        // Moves off the default index and types some text first, so that both resets can be told
        // from values that never changed.
        f.picker->setSelectedCategoryIndex(3);
        QTest::keyClicks(f.search, u"star"_s);
        QTest::mouseClick(qobject_cast<QAbstractButton *>(f.child(u"emojiTab"_s)), Qt::LeftButton);
        QCOMPARE(f.picker->selectedTab(), WorkspaceIconPicker::IconTab::Emoji);
        // The picker's own search text and the line edit are checked separately because either
        // could be left behind when the tab changes.
        QCOMPARE(f.picker->searchText(), QString());
        QCOMPARE(f.search->text(), QString());
        QCOMPARE(f.search->placeholderText(), u"Search emojis"_s);
        QCOMPARE(f.picker->selectedCategoryIndex(), 0);
        QCOMPARE(buttonsNamed(f.picker.get(), u"categoryTab"_s).size(), 8);
        QCOMPARE(highlightedIndex(f.picker.get()), 0);
        // Counts cells and not distinct emoji: one listed in two sections adds two.
        QCOMPARE(buttonsNamed(f.picker.get(), u"emojiCell"_s).size(), 912);
    }

    void typing_hidesCategoryBarAndNoMatchLeavesGridEmpty()
    {
        Fixture f;
        // A non-zero index, so keeping the selection through the search can be told from falling
        // back to the first tab.
        f.picker->setSelectedCategoryIndex(2);
        QTest::keyClicks(f.search, u"xyz"_s);
        QCOMPARE(f.picker->searchText(), u"xyz"_s);
        QVERIFY(f.child(u"categoryBar"_s)->isHidden());
        QVERIFY(sectionNames(f.picker.get()).isEmpty());
        QVERIFY(buttonsNamed(f.picker.get(), u"symbolCell"_s).isEmpty());
        // The highlighted tab stays through a search.
        f.search->clear();
        QVERIFY(!f.child(u"categoryBar"_s)->isHidden());
        QCOMPARE(f.picker->selectedCategoryIndex(), 2);
    }

    void search_showsTheFilteredSections()
    {
        Fixture f;
        QTest::keyClicks(f.search, u"circle"_s);
        // Sections without a match lose their header as well; those left are compared in display
        // order.
        QCOMPARE(sectionNames(f.picker.get()), (QStringList{u"Objects"_s, u"Shapes"_s, u"People"_s, u"Media"_s}));
        QCOMPARE(buttonsNamed(f.picker.get(), u"symbolCell"_s).size(), 15);
    }

    void clearButton_shownOnlyWithTextAndClears()
    {
        Fixture f;
        QWidget *clear = f.child(u"clearSearch"_s);
        QVERIFY(clear->isHidden());
        QTest::keyClicks(f.search, u"doc"_s);
        QVERIFY(!clear->isHidden());
        // Clears through the button and not through the line edit, so the field, the picker's text
        // and the full grid all have to follow.
        QTest::mouseClick(qobject_cast<QAbstractButton *>(clear), Qt::LeftButton);
        QCOMPARE(f.picker->searchText(), QString());
        QCOMPARE(f.search->text(), QString());
        QVERIFY(clear->isHidden());
        QCOMPARE(sectionNames(f.picker.get()).size(), 9);
    }

    void choosingEmoji_setsIconAndHidesColorRow()
    {
        Fixture f;
        QSignalSpy iconSpy(f.picker.get(), &WorkspaceIconPicker::selectedIconChanged);
        f.picker->setSelectedTab(WorkspaceIconPicker::IconTab::Emoji);
        // Only the tab has changed and the icon is still "folder", so the colour row stays. It
        // follows the chosen icon, not the tab in view.
        QVERIFY(!f.child(u"colorRow"_s)->isHidden());
        // value(0) gives null for an empty list, so a missing cell fails the check below instead
        // of hitting an out-of-range index.
        QAbstractButton *grinning = cellsWithText(f.picker.get(), u"emojiCell"_s, u"😀"_s).value(0);
        QVERIFY(grinning);
        QTest::mouseClick(grinning, Qt::LeftButton);
        QCOMPARE(f.picker->selectedIcon(), u"😀"_s);
        QCOMPARE(iconSpy.size(), 1);
        QCOMPARE(iconSpy.first().first().toString(), u"😀"_s);
        QCOMPARE(f.previewDetail(), u"Emoji"_s);
        QVERIFY(f.child(u"colorRow"_s)->isHidden());
        // Reads the same button after the click, so choosing an icon has to restyle the existing
        // cells; rebuilding the grid would leave this pointer dangling.
        QVERIFY(grinning->property("selected").toBool());
    }

    void choosingSymbol_showsColorRowAndHighlightsCell()
    {
        // Starts from an emoji, yet the symbol cells are found without switching tabs: the picker
        // opens on Symbols whatever the icon is.
        Fixture f(u"😀"_s, u"systemRed"_s);
        QVERIFY(f.child(u"colorRow"_s)->isHidden());
        QAbstractButton *folder = cellsWithText(f.picker.get(), u"symbolCell"_s, u"folder"_s).value(0);
        QVERIFY(folder);
        QVERIFY(!folder->property("selected").toBool());
        QTest::mouseClick(folder, Qt::LeftButton);
        QCOMPARE(f.picker->selectedIcon(), u"folder"_s);
        QVERIFY(!f.child(u"colorRow"_s)->isHidden());
        QVERIFY(folder->property("selected").toBool());
        QCOMPARE(f.previewDetail(), u"folder"_s);
        // The colour passed in survives while an emoji hides the colour row, and applies again
        // once a symbol is chosen.
        QCOMPARE(f.picker->findChild<WorkspaceIconView *>(u"previewIcon"_s)->color(), u"systemRed"_s);
    }

    void emptyIcon_countsAsSymbol()
    {
        // Braces are needed: with parentheses this line would declare a function named f.
        Fixture f{QString()};
        QVERIFY(!f.child(u"colorRow"_s)->isHidden());
        QCOMPARE(f.previewDetail(), QString());
    }

    void sharedEmoji_selectedInBothSections()
    {
        Fixture f;
        f.picker->setSelectedTab(WorkspaceIconPicker::IconTab::Emoji);
        const QList<QAbstractButton *> hearts = cellsWithText(f.picker.get(), u"emojiCell"_s, u"❤️"_s);
        QCOMPARE(hearts.size(), 2);
        // Selection goes by the icon's text and not by the clicked cell, so one click marks both
        // hearts.
        QTest::mouseClick(hearts.first(), Qt::LeftButton);
        QVERIFY(hearts.at(0)->property("selected").toBool());
        QVERIFY(hearts.at(1)->property("selected").toBool());
    }

    void choosingColor_setsColorAndRingsSwatch()
    {
        Fixture f;
        QSignalSpy colorSpy(f.picker.get(), &WorkspaceIconPicker::selectedColorChanged);
        const QList<QAbstractButton *> swatches = buttonsNamed(f.picker.get(), u"colorSwatch"_s);
        QCOMPARE(swatches.size(), 9);
        // The swatch at index 0 is the fixture's default, systemBlue, so it begins ringed and has
        // to lose the ring below.
        QVERIFY(swatches.at(0)->property("selected").toBool());
        QTest::mouseClick(swatches.at(4), Qt::LeftButton);
        QCOMPARE(f.picker->selectedColor(), u"systemYellow"_s);
        QCOMPARE(colorSpy.size(), 1);
        QVERIFY(!swatches.at(0)->property("selected").toBool());
        QVERIFY(swatches.at(4)->property("selected").toBool());
        // Choosing the same colour again changes nothing.
        QTest::mouseClick(swatches.at(4), Qt::LeftButton);
        QCOMPARE(colorSpy.size(), 1);
    }

    void tappingFourthTab_scrollsItsHeaderToTheTop()
    {
        Fixture f;
        QAbstractButton *fourth = buttonsNamed(f.picker.get(), u"categoryTab"_s).at(3);
        QTest::mouseClick(fourth, Qt::LeftButton);
        QCOMPARE(f.picker->selectedCategoryIndex(), 3);
        QCOMPARE(highlightedIndex(f.picker.get()), 3);
        auto *animation = f.picker->findChild<QPropertyAnimation *>(u"scrollAnimation"_s);
        QVERIFY(animation);
        // Jumps the animation to its end, so the final scroll position can be read without waiting
        // for it to play.
        animation->setCurrentTime(animation->duration());
        QLabel *nature = nullptr;
        for (QLabel *header : f.picker->findChildren<QLabel *>(u"sectionHeader"_s)) {
            if (header->property("scrollIdentity").toString() == u"symbol-Nature"_s)
                nature = header;
        }
        QVERIFY(nature);
        // The scroll value equals the header's y only while the header sits directly in the
        // scrolled content and enough content follows it; near the end the bar would stop at its
        // maximum first.
        QCOMPARE(f.picker->findChild<QScrollArea *>(u"iconGrid"_s)->verticalScrollBar()->value(), nature->y());
    }

    void iconView_drawsEmojiAsTextAndOtherTextAsSymbol_data()
    {
        QTest::addColumn<QString>("icon");
        QTest::addColumn<bool>("emoji");
        QTest::newRow("grinning face") << u"😀"_s << true;
        // A flag is two regional indicator code points, four UTF-16 units, so a test for a single
        // character would miss it.
        QTest::newRow("flag") << u"🇮🇸"_s << true;
        QTest::newRow("symbol name") << u"folder"_s << false;
        QTest::newRow("empty") << QString() << false;
    }

    void iconView_drawsEmojiAsTextAndOtherTextAsSymbol()
    {
        QFETCH(QString, icon);
        QFETCH(bool, emoji);
        WorkspaceIconView view(icon, u"systemBlue"_s, QFont());
        QCOMPARE(view.showsEmoji(), emoji);
        // grab() runs the paint code, here also for an empty icon. A non-null pixmap shows that
        // something was rendered, not that it looks right.
        QVERIFY(!view.grab().isNull());
    }
};

QTEST_MAIN(TestWorkspaceIconPicker)
#include "tst_workspaceiconpicker.moc"
