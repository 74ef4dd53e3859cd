/*
 * Drives WorkspaceIconPicker through its real widgets: the tests type into the search field, click
 * tabs, cells and swatches, and compare the picker's properties with what its children show. Parts
 * are found by object name and their state is read from the dynamic property selected, so renaming
 * either in the picker breaks these tests. Most checks follow directly on an action, so the picker
 * has to update its children at once; settle() comes in where tab positions in the category bar
 * matter. Symbol images and WorkspaceIconView are also tested without a picker.
 */
#include <iconpicker/iconcatalogue.h>
#include <iconpicker/workspaceiconpicker.h>
#include <iconpicker/workspaceiconview.h>
#include <theme/ui/reducedmotion.h>
#include <theme/ui/symbolicon.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPropertyAnimation>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>
#include <memory>

using namespace tolvu::iconpicker;
using namespace Qt::StringLiterals;

namespace {

// Searches the whole tree below root. Hits come in child-list order, on which the tests that pick
// a tab or swatch by index depend.
QList<QAbstractButton *> buttonsNamed(const QWidget *root, const QString &name)
{
    return root->findChildren<QAbstractButton *>(name);
}

QList<QAbstractButton *> cellsWithText(const QWidget *root, const QString &name, const QString &text)
{
    QList<QAbstractButton *> found;
    for (QAbstractButton *button : buttonsNamed(root, name)) {
        if (button->text() == text)
            found.append(button);
    }
    return found;
}

// Returns the first tab marked selected, or -1 if there is none. A tab that lacks the property
// reads as false, since an invalid QVariant converts to false.
int highlightedIndex(const QWidget *picker)
{
    const QList<QAbstractButton *> tabs = buttonsNamed(picker, u"categoryTab"_s);
    for (qsizetype i = 0; i < tabs.size(); ++i) {
        if (tabs.at(i)->property("selected").toBool())
            return int(i);
    }
    return -1;
}

QStringList sectionNames(const QWidget *picker)
{
    QStringList names;
    for (const QLabel *header : picker->findChildren<QLabel *>(u"sectionHeader"_s))
        names.append(header->text());
    return names;
}

// The share of pixels whose coverage differs clearly between two renderings of one size.
double differingShare(const QImage &a, const QImage &b)
{
    int differing = 0;
    for (int y = 0; y < a.height(); ++y) {
        // Alpha runs from 0 to 255 and differences up to 96 are ignored, so slight changes in edge
        // smoothing do not count. b is read at a's coordinates, so both images need the same size.
        for (int x = 0; x < a.width(); ++x)
            differing += qAbs(qAlpha(a.pixel(x, y)) - qAlpha(b.pixel(x, y))) > 96;
    }
    return double(differing) / (a.width() * a.height());
}

// Shows new children and lays the picker out now, as the next turns of the event loop would.
void settle(QWidget *widget)
{
    // One round may not be enough: laying out the outer widget can post events for nested ones,
    // which the next round delivers. The widget must have a layout.
    for (int turn = 0; turn < 3; ++turn) {
        QCoreApplication::processEvents();
        widget->layout()->activate();
    }
}

// Owns a shown picker of 340 by 480; the category bar tests depend on that width being too narrow
// for the tabs. search points into the picker and is valid as long as the fixture lives. child()
// gives null for an unknown name, whereas previewDetail() needs its label to exist.
struct Fixture
{
    std::unique_ptr<WorkspaceIconPicker> picker;
    QLineEdit *search = nullptr;

    explicit Fixture(const QString &icon = u"folder"_s, const QString &color = u"systemBlue"_s)
        : picker(std::make_unique<WorkspaceIconPicker>(icon, color))
    {
        picker->resize(340, 480);
        picker->show();
        search = picker->findChild<QLineEdit *>(u"searchField"_s);
    }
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
        // The cells for the whole symbol catalogue exist right after opening, including those
        // scrolled out of view.
        QCOMPARE(buttonsNamed(f.picker.get(), u"symbolCell"_s).size(), 154);
        QCOMPARE(qobject_cast<QAbstractButton *>(f.child(u"symbolsTab"_s))->text(), u"Symbols"_s);
        QCOMPARE(qobject_cast<QAbstractButton *>(f.child(u"emojiTab"_s))->text(), u"Emoji"_s);
    }

    // A category other than 0 and a search text are set first, so that the resets show against a
    // changed state.
    void switchingToEmoji_emptiesSearchAndResetsCategory()
    {
        Fixture f;
        f.picker->setSelectedCategoryIndex(3);
        QTest::keyClicks(f.search, u"star"_s);
        QTest::mouseClick(qobject_cast<QAbstractButton *>(f.child(u"emojiTab"_s)), Qt::LeftButton);
        QCOMPARE(f.picker->selectedTab(), WorkspaceIconPicker::IconTab::Emoji);
        QCOMPARE(f.picker->searchText(), QString());
        QCOMPARE(f.search->text(), QString());
        QCOMPARE(f.search->placeholderText(), u"Search emojis"_s);
        QCOMPARE(f.picker->selectedCategoryIndex(), 0);
        // Eight and not 9 + 8: the symbol tabs must be out of the tree by now, as findChildren
        // would still find widgets waiting for deleteLater().
        QCOMPARE(buttonsNamed(f.picker.get(), u"categoryTab"_s).size(), 8);
        QCOMPARE(highlightedIndex(f.picker.get()), 0);
        QCOMPARE(buttonsNamed(f.picker.get(), u"emojiCell"_s).size(), 912);
    }

    void typing_hidesCategoryBarAndNoMatchLeavesGridEmpty()
    {
        Fixture f;
        f.picker->setSelectedCategoryIndex(2);
        QTest::keyClicks(f.search, u"xyz"_s);
        QCOMPARE(f.picker->searchText(), u"xyz"_s);
        // isHidden() reports the widget's own state, whereas isVisible() also depends on its
        // ancestors.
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
        QTest::mouseClick(qobject_cast<QAbstractButton *>(clear), Qt::LeftButton);
        QCOMPARE(f.picker->searchText(), QString());
        QCOMPARE(f.search->text(), QString());
        QVERIFY(clear->isHidden());
        QCOMPARE(sectionNames(f.picker.get()).size(), 9);
    }

    // Switching to the Emoji tab leaves the icon alone, so the colour row stays until an emoji is
    // chosen. The spy is set up before the switch, and its single signal shows that the switch
    // emitted none.
    void choosingEmoji_setsIconAndHidesColorRow()
    {
        Fixture f;
        QSignalSpy iconSpy(f.picker.get(), &WorkspaceIconPicker::selectedIconChanged);
        f.picker->setSelectedTab(WorkspaceIconPicker::IconTab::Emoji);
        QVERIFY(!f.child(u"colorRow"_s)->isHidden());
        QAbstractButton *grinning = cellsWithText(f.picker.get(), u"emojiCell"_s, u"😀"_s).value(0);
        QVERIFY(grinning);
        QTest::mouseClick(grinning, Qt::LeftButton);
        QCOMPARE(f.picker->selectedIcon(), u"😀"_s);
        QCOMPARE(iconSpy.size(), 1);
        QCOMPARE(iconSpy.first().first().toString(), u"😀"_s);
        QCOMPARE(f.previewDetail(), u"Emoji"_s);
        QVERIFY(f.child(u"colorRow"_s)->isHidden());
        // The pointer was taken before the click, so choosing an icon must update the cell in
        // place and not rebuild the grid.
        QVERIFY(grinning->property("selected").toBool());
    }

    // Starts with an emoji and red: the colour is kept while its row is hidden, and the preview
    // has it once a symbol is chosen.
    void choosingSymbol_showsColorRowAndHighlightsCell()
    {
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
        QCOMPARE(f.picker->findChild<WorkspaceIconView *>(u"previewIcon"_s)->color(), u"systemRed"_s);
    }

    void emptyIcon_countsAsSymbol()
    {
        // Braces are needed here: Fixture f(QString()) would declare a function.
        Fixture f{QString()};
        QVERIFY(!f.child(u"colorRow"_s)->isHidden());
        QCOMPARE(f.previewDetail(), QString());
    }

    // The heart is listed under both Smileys & Emotion and Symbols, so the selected mark has to
    // follow the icon's text and not the clicked cell.
    void sharedEmoji_selectedInBothSections()
    {
        Fixture f;
        f.picker->setSelectedTab(WorkspaceIconPicker::IconTab::Emoji);
        const QList<QAbstractButton *> hearts = cellsWithText(f.picker.get(), u"emojiCell"_s, u"❤️"_s);
        QCOMPARE(hearts.size(), 2);
        QTest::mouseClick(hearts.first(), Qt::LeftButton);
        QVERIFY(hearts.at(0)->property("selected").toBool());
        QVERIFY(hearts.at(1)->property("selected").toBool());
    }

    // Swatches follow the order of IconCatalogue::colorOptions(): index 0 is blue, the fixture's
    // default, and counting blue, purple, red, orange, yellow makes index 4 yellow.
    void choosingColor_setsColorAndRingsSwatch()
    {
        Fixture f;
        QSignalSpy colorSpy(f.picker.get(), &WorkspaceIconPicker::selectedColorChanged);
        const QList<QAbstractButton *> swatches = buttonsNamed(f.picker.get(), u"colorSwatch"_s);
        QCOMPARE(swatches.size(), 9);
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

    void tappingFourthTab_scrollsItsHeaderToTheTop_data()
    {
        QTest::addColumn<bool>("reduced");
        QTest::newRow("the grid scrolls there") << false;
        QTest::newRow("reduced motion: the grid is there at once") << true;
    }

    void tappingFourthTab_scrollsItsHeaderToTheTop()
    {
        QFETCH(bool, reduced);
        // Declared before the fixture, so it exists while the picker is built and outlives it.
        const tolvu::theme::ui::ReducedMotionOverride motion(reduced);
        Fixture f;
        QAbstractButton *fourth = buttonsNamed(f.picker.get(), u"categoryTab"_s).at(3);
        QTest::mouseClick(fourth, Qt::LeftButton);
        QCOMPARE(f.picker->selectedCategoryIndex(), 3);
        QCOMPARE(highlightedIndex(f.picker.get()), 3);
        auto *animation = f.picker->findChild<QPropertyAnimation *>(u"scrollAnimation"_s);
        QCOMPARE(animation != nullptr, !reduced);
        // Jumps to the end of the animation, which applies the final scroll value without waiting
        // for the clock. With reduced motion there is no animation object, and the grid must
        // already be in place.
        if (animation)
            animation->setCurrentTime(animation->duration());
        QLabel *nature = nullptr;
        for (QLabel *header : f.picker->findChildren<QLabel *>(u"sectionHeader"_s)) {
            if (header->property("scrollIdentity").toString() == u"symbol-Nature"_s)
                nature = header;
        }
        QVERIFY(nature);
        // y() is relative to the header's parent, so it can equal the scroll value only if that
        // parent's origin is the top of the scrolled content.
        QCOMPARE(f.picker->findChild<QScrollArea *>(u"iconGrid"_s)->verticalScrollBar()->value(), nature->y());
    }

    // Derives the pairs from the catalogue, so new symbols get their rows without a change here.
    // doc.text.fill loses its last 5 characters and is paired with doc.text; a name x.circle.fill
    // is paired with x.fill if that is listed. One name can yield both kinds of row, told apart by
    // the label.
    void symbolPairs_filledAndOutlineFormsDiffer_data()
    {
        QTest::addColumn<QString>("outline");
        QTest::addColumn<QString>("filled");
        QStringList all;
        for (const SymbolCategory &category : IconCatalogue::symbolCategories())
            all += category.symbols;
        for (const QString &name : std::as_const(all)) {
            // "x.fill" beside "x", and "x.circle" beside "x": each pair is listed twice, so it must not look alike.
            if (name.endsWith(u".fill"_s) && all.contains(name.chopped(5)))
                QTest::newRow(qPrintable(name)) << name.chopped(5) << name;
            if (name.contains(u".circle"_s) && all.contains(QString(name).remove(u".circle"_s)))
                QTest::newRow(qPrintable(name + u" beside its plain form"_s)) << QString(name).remove(u".circle"_s) << name;
        }
    }

    void symbolPairs_filledAndOutlineFormsDiffer()
    {
        QFETCH(QString, outline);
        QFETCH(QString, filled);
        for (const int side : {20, 40}) {
            const QImage a = tolvu::theme::ui::SymbolIcon::pixmap(outline, QSize(side, side), Qt::black).toImage();
            const QImage b = tolvu::theme::ui::SymbolIcon::pixmap(filled, QSize(side, side), Qt::black).toImage();
            // An image of 20 by 20 has 400 pixels, so more than 16 must differ; at 40 by 40 it is
            // more than 64 of 1600.
            QVERIFY2(differingShare(a, b) > 0.04, qPrintable(u"%1 px: %2"_s.arg(side).arg(differingShare(a, b))));
        }
    }

    void categoryBar_showsThatItScrolls_data()
    {
        QTest::addColumn<int>("tab");
        QTest::newRow("nine symbol categories") << int(WorkspaceIconPicker::IconTab::Symbols);
        QTest::newRow("eight emoji categories") << int(WorkspaceIconPicker::IconTab::Emoji);
    }

    void categoryBar_showsThatItScrolls()
    {
        QFETCH(int, tab);
        Fixture f;
        f.picker->setSelectedTab(WorkspaceIconPicker::IconTab(tab));
        settle(f.picker.get());
        auto *bar = f.picker->findChild<QScrollArea *>(u"categoryScroll"_s);
        QScrollBar *position = bar->horizontalScrollBar();
        QWidget *back = f.child(u"categoryScrollBack"_s);
        QWidget *forward = f.child(u"categoryScrollForward"_s);
        const QList<QAbstractButton *> tabs = buttonsNamed(f.picker.get(), u"categoryTab"_s);
        // True when the whole tab lies inside the viewport; a tab cut off at the edge does not
        // count.
        const auto inSight = [bar](QWidget *tab) {
            const QRect place(tab->mapTo(bar->viewport(), QPoint(0, 0)), tab->size());
            return bar->viewport()->rect().contains(place);
        };

        // The tabs are wider than the popover: an arrow at the far end says so.
        QVERIFY(position->maximum() > 0);
        QVERIFY(!inSight(tabs.last()));
        QVERIFY(!back->isVisible());
        QVERIFY(forward->isVisible());
        QCOMPARE(forward->geometry().right(), bar->viewport()->geometry().right());

        int clicks = 0;
        // The limit of 10 ends the loop if the arrow does not go away. The check on clicks further
        // down is stricter: at the fixture's width two clicks have to reach the far end.
        while (forward->isVisible() && clicks < 10) {
            QTest::mouseClick(forward, Qt::LeftButton);
            ++clicks;
            QVERIFY(back->isVisible());
        }
        QCOMPARE(position->value(), position->maximum());
        QVERIFY(inSight(tabs.last()));
        QVERIFY(clicks <= 2);

        // clicks carries on from the first loop, so with at most 2 used there, 18 or more remain
        // for the way back.
        while (back->isVisible() && clicks < 20) {
            QTest::mouseClick(back, Qt::LeftButton);
            ++clicks;
        }
        QCOMPARE(position->value(), 0);
        QVERIFY(forward->isVisible());

        // An upright wheel moves the bar sideways.
        QWheelEvent wheel(QPointF(20, 20), bar->viewport()->mapToGlobal(QPointF(20, 20)), QPoint(), QPoint(0, -120),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        // The event holds one notch down, an angle delta of -120 on y and nothing on x. The bar
        // stands at 0 from the check above, so a larger value means that the vertical turn moved
        // it towards the end.
        QApplication::sendEvent(bar->viewport(), &wheel);
        QVERIFY(position->value() > 0);
    }

    // Index 8 is the last of nine tabs. It is set in code, without a click, so the setter itself
    // has to scroll the bar; the hidden forward arrow shows that nothing is left beyond it.
    void categoryBar_choosingTabBringsItIntoSight()
    {
        Fixture f;
        settle(f.picker.get());
        auto *bar = f.picker->findChild<QScrollArea *>(u"categoryScroll"_s);
        QAbstractButton *last = buttonsNamed(f.picker.get(), u"categoryTab"_s).last();
        f.picker->setSelectedCategoryIndex(8);
        const QRect place(last->mapTo(bar->viewport(), QPoint(0, 0)), last->size());
        QVERIFY(bar->viewport()->rect().contains(place));
        QVERIFY(!f.child(u"categoryScrollForward"_s)->isVisible());
    }

    // The flag is two regional indicators, so looking for a single code point would miss it. Empty
    // text counts as a symbol, as in emptyIcon_countsAsSymbol.
    void iconView_drawsEmojiAsTextAndOtherTextAsSymbol_data()
    {
        QTest::addColumn<QString>("icon");
        QTest::addColumn<bool>("emoji");
        QTest::newRow("grinning face") << u"😀"_s << true;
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
        // The view has no parent and is not shown; grab() renders it all the same, so its drawing
        // code runs for each row.
        QVERIFY(!view.grab().isNull());
    }
};

// Creates the QApplication that the widgets need.
QTEST_MAIN(TestWorkspaceIconPicker)
#include "tst_workspaceiconpicker.moc"
