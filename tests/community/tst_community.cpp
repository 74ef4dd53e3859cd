// The community window: categories, the samples, the list filter and what the window shows.
#include <community/communitycontent.h>
#include <community/communitywindow.h>

#include <QAction>
#include <QApplication>
#include <QImage>
#include <QLineEdit>
#include <QPalette>
#include <QScopeGuard>
#include <QSet>
#include <QToolButton>
#include <QTest>
#include <algorithm>

using namespace Qt::StringLiterals;
using namespace tolvu::community;

// Checks the community code at two levels: plain values first (categories, samples, equality, the
// filter function), then live widgets. Qt Test runs each private slot as a test, and the window
// tests build their own window or view, so none depends on what another left behind. The built-in
// samples are the shared fixture: expected titles, counts and row numbers all rest on their
// content and order. Widget tests drive the sidebar, list, search field or setters and read the
// result back through the view.
class CommunityTest final : public QObject
{
    Q_OBJECT

private slots:
    void categories_haveTitlesSymbolsInOrder();
    // Qt Test pairs a slot ending in _data with the slot of the same name: the first fills a
    // table, the second runs once per row and reads its columns with QFETCH.
    void category_fromRawValue_data();
    void category_fromRawValue();
    void samples_areBuiltOnceWithTheirValues();
    void content_equalityCoversEveryField();
    void filter_data();
    void filter();
    void window_opensOnAllContentWithNothingChosen();
    void window_changingCategoryKeepsChosenEntry();
    void window_collectionsChangeNothing();
    void window_searchFieldFiltersTheList();
    void window_detailButtonsShowOnlyWithDetail();
    void window_addToLibraryFollowsAThemeSwitch();
    void window_choosingAnEntryKeepsTheColumnsInPlace_data();
    void window_choosingAnEntryKeepsTheColumnsInPlace();
};

void CommunityTest::categories_haveTitlesSymbolsInOrder()
{
    QStringList titles;
    QStringList icons;
    // Titles and icons are gathered in the same pass and compared as whole lists, so a category
    // that is added, dropped or moved fails here as well as one with a changed text.
    for (const CommunityCategory category : CommunityCategory::allCases()) {
        titles << category.title();
        icons << category.icon();
        QCOMPARE(category.id(), category.rawValue());
    }
    QCOMPARE(titles, (QStringList{u"All Content"_s, u"Product"_s, u"Design"_s, u"Engineering"_s,
                                  u"Strategy"_s, u"Templates"_s, u"Frameworks"_s}));
    QCOMPARE(icons, (QStringList{u"square.grid.2x2"_s, u"cube"_s, u"paintbrush"_s, u"gearshape.2"_s,
                                 u"chart.line.uptrend.xyaxis"_s, u"doc.text"_s, u"rectangle.3.group"_s}));
}

void CommunityTest::category_fromRawValue_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    // Raw values are the displayed titles, matched exactly. "All Content" is accepted while the
    // enumerator-like "all" is not, and neither a lower-case "product" nor "Design " with a
    // trailing space is forgiven.
    QTest::newRow("all") << "All Content" << true;
    QTest::newRow("frameworks") << "Frameworks" << true;
    QTest::newRow("lower case") << "product" << false;
    QTest::newRow("case name") << "all" << false;
    QTest::newRow("trailing space") << "Design " << false;
    QTest::newRow("empty") << "" << false;
}

void CommunityTest::category_fromRawValue()
{
    QFETCH(QString, text);
    QFETCH(bool, valid);
    const auto category = CommunityCategory::fromRawValue(text);
    QCOMPARE(category.has_value(), valid);
    // A rejected text gives an empty optional, which must not be dereferenced, so the round trip
    // is checked for valid rows only.
    if (valid)
        QCOMPARE(category->rawValue(), text);
}

void CommunityTest::samples_areBuiltOnceWithTheirValues()
{
    const QList<CommunityContent> &samples = CommunityContent::samples();
    // Compares addresses, not contents: both calls must return a reference to the same list.
    QCOMPARE(&samples, &CommunityContent::samples());
    QCOMPARE(samples.size(), 3);
    QCOMPARE(samples.at(0).title, QStringLiteral("Career Ladder Framework"));
    QCOMPARE(samples.at(1).title, QStringLiteral("Product Strategy Template"));
    QCOMPARE(samples.at(2).title, QStringLiteral("Design System Documentation"));
    QVERIFY(samples.at(0).category == CommunityCategory::Engineering);
    QVERIFY(samples.at(1).category == CommunityCategory::Product);
    QVERIFY(samples.at(2).category == CommunityCategory::Design);
    QCOMPARE(samples.at(0).ratingText(), QStringLiteral("4.8"));
    QCOMPARE(samples.at(1).ratingText(), QStringLiteral("4.6"));
    QCOMPARE(samples.at(2).ratingText(), QStringLiteral("4.9"));
    QCOMPARE(samples.at(0).downloadCountText(), QStringLiteral("2340"));
    QCOMPARE(samples.at(1).downloadCountText(), QStringLiteral("1856"));
    QCOMPARE(samples.at(2).downloadCountText(), QStringLiteral("3210"));
    QCOMPARE(samples.at(1).tags, (QStringList{u"strategy"_s, u"planning"_s, u"okr"_s}));
    // daysTo is signed, so this also fixes the order: the third sample was created 23 days after
    // the first.
    QCOMPARE(samples.at(0).createdAt.daysTo(samples.at(2).createdAt), 23);
    QSet<QUuid> ids;
    for (const CommunityContent &sample : samples) {
        QCOMPARE(sample.authorAvatar, std::optional<QString>(QString()));
        QVERIFY(!sample.author.isEmpty());
        ids.insert(sample.id);
    }
    // A set drops duplicates, so three entries left after three inserts means that the ids differ.
    QCOMPARE(ids.size(), 3);
}

void CommunityTest::content_equalityCoversEveryField()
{
    const CommunityContent first = CommunityContent::samples().first();
    CommunityContent copy = first;
    QVERIFY(copy == first);
    // Equal values must hash alike, or hashed containers would fail to find an entry by an equal
    // copy.
    QCOMPARE(qHash(copy), qHash(first));
    copy.rating = 4.7;
    QVERIFY(!(copy == first));
    // Undoes the rating change first. Otherwise the copy would still differ by its rating, and the
    // next check would pass even if tags were ignored.
    copy = first;
    copy.tags.append(QStringLiteral("more"));
    QVERIFY(!(copy == first));
}

void CommunityTest::filter_data()
{
    QTest::addColumn<QString>("category");
    QTest::addColumn<QString>("search");
    QTest::addColumn<QStringList>("titles");
    const QString career = QStringLiteral("Career Ladder Framework");
    const QString product = QStringLiteral("Product Strategy Template");
    const QString design = QStringLiteral("Design System Documentation");
    QTest::newRow("all, no search") << "All Content" << "" << QStringList{career, product, design};
    QTest::newRow("engineering") << "Engineering" << "" << QStringList{career};
    QTest::newRow("templates holds nothing") << "Templates" << "" << QStringList{};
    QTest::newRow("frameworks holds nothing") << "Frameworks" << "" << QStringList{};
    QTest::newRow("strategy holds nothing") << "Strategy" << "" << QStringList{};
    // The product sample matches by its title. The design sample's title lacks the word, so it can
    // only be found through its summary.
    QTest::newRow("template in title or summary") << "All Content" << "template" << QStringList{product, design};
    QTest::newRow("case-insensitive") << "All Content" << "CAREER" << QStringList{career};
    // "okr" is a tag of the product sample, so an empty result shows that tags stay out of the
    // search.
    QTest::newRow("tags are not searched") << "All Content" << "okr" << QStringList{};
    QTest::newRow("author is not searched") << "All Content" << CommunityContent::samples().first().author
                                            << QStringList{};
    // All three titles contain a space, so a literal match on one space keeps the full list.
    QTest::newRow("single space finds all") << "All Content" << " " << QStringList{career, product, design};
    QTest::newRow("untrimmed text as typed") << "All Content" << "guidelines." << QStringList{design};
    // The same word without the trailing space finds the design sample in the row above; the added
    // space alone makes the match fail.
    QTest::newRow("search is not trimmed") << "All Content" << "guidelines. " << QStringList{};
    // Both conditions must hold: "template" alone finds two samples, and the Design category
    // leaves one of them.
    QTest::newRow("category and search") << "Design" << "template" << QStringList{design};
}

void CommunityTest::filter()
{
    QFETCH(QString, category);
    QFETCH(QString, search);
    QFETCH(QStringList, titles);
    QStringList found;
    // The optional is dereferenced unchecked, so the category column of every row must hold an
    // exact raw value.
    for (const CommunityContent &content :
         filteredCommunityContent(CommunityContent::samples(), *CommunityCategory::fromRawValue(category), search))
        found << content.title;
    // List comparison covers order too: results must come in the order of the samples.
    QCOMPARE(found, titles);
}

void CommunityTest::window_opensOnAllContentWithNothingChosen()
{
    CommunityWindow window;
    QCOMPARE(window.windowTitle(), QStringLiteral("Community"));
    QCOMPARE(window.size(), QSize(1100, 700));
    CommunityWindowView *view = window.view();
    QVERIFY(view->selectedCategory() == CommunityCategory::All);
    QVERIFY(view->searchText().isEmpty());
    QVERIFY(!view->selectedContent());
    QVERIFY(view->showsEmptyView());
    QCOMPARE(view->contentList()->title(), QStringLiteral("All Content"));
    QCOMPARE(view->contentList()->list()->count(), 3);
    QCOMPARE(view->sidebar()->selectedItems().size(), 1);
    QCOMPARE(window.searchField()->placeholderText(), QStringLiteral("Search community content"));
}

void CommunityTest::window_changingCategoryKeepsChosenEntry()
{
    CommunityWindowView view;
    view.contentList()->list()->item(0)->setSelected(true);
    QVERIFY(view.selectedContent());
    QCOMPARE(view.selectedContent()->title, QStringLiteral("Career Ladder Framework"));
    QVERIFY(view.detailView());

    // The chosen entry belongs to Engineering, so switching to Design removes its row from the
    // list. The choice and the detail view must outlast that row.
    view.sidebar()->itemForCategory(CommunityCategory::Design)->setSelected(true);
    QVERIFY(view.selectedCategory() == CommunityCategory::Design);
    QCOMPARE(view.contentList()->title(), QStringLiteral("Design"));
    QCOMPARE(view.contentList()->list()->count(), 1);
    QCOMPARE(view.selectedContent()->title, QStringLiteral("Career Ladder Framework"));
    QCOMPARE(view.detailView()->content().title, QStringLiteral("Career Ladder Framework"));

    // The search applies on top of the Design category and empties the list, yet the choice still
    // stands.
    view.setSearchText(QStringLiteral("nothing matches this"));
    QCOMPARE(view.contentList()->list()->count(), 0);
    QVERIFY(view.selectedContent());
}

void CommunityTest::window_collectionsChangeNothing()
{
    CommunityWindowView view;
    // Starts from Product, not All, so a collection click that reset the category would show up as
    // three rows instead of one.
    view.setSelectedCategory(CommunityCategory::Product);
    for (const QString &title : {QStringLiteral("Featured"), QStringLiteral("Popular"), QStringLiteral("New")}) {
        QListWidgetItem *collection = view.sidebar()->itemForCollection(title);
        QVERIFY(collection);
        QVERIFY(!(collection->flags() & Qt::ItemIsSelectable));
        // visualItemRect gives viewport coordinates, which is why the click is sent to the
        // viewport and not to the sidebar itself.
        const QRect rect = view.sidebar()->visualItemRect(collection);
        QTest::mouseClick(view.sidebar()->viewport(), Qt::LeftButton, {}, rect.center());
        QVERIFY(view.selectedCategory() == CommunityCategory::Product);
        QCOMPARE(view.contentList()->list()->count(), 1);
        QCOMPARE(view.sidebar()->selectedItems().size(), 1);
    }
}

void CommunityTest::window_searchFieldFiltersTheList()
{
    CommunityWindow window;
    // Setting the text must reach the view and its list without a further step. The two rows left
    // are the product and design samples.
    window.searchField()->setText(QStringLiteral("template"));
    QCOMPARE(window.view()->searchText(), QStringLiteral("template"));
    QCOMPARE(window.view()->contentList()->list()->count(), 2);
}

void CommunityTest::window_detailButtonsShowOnlyWithDetail()
{
    CommunityWindow window;
    QVERIFY(!window.addToLibraryAction()->isVisible());
    window.view()->setSelectedContent(CommunityContent::samples().at(2));
    QVERIFY(window.addToLibraryAction()->isVisible());
    QVERIFY(window.downloadAction()->isVisible());
    // Nothing imports or downloads: both are shown disabled.
    QVERIFY(!window.addToLibraryAction()->isEnabled());
    QVERIFY(!window.downloadAction()->isEnabled());
    // Triggering the disabled actions from code must leave both the choice and the list as they
    // were.
    window.addToLibraryAction()->trigger();
    window.downloadAction()->trigger();
    QCOMPARE(window.view()->selectedContent()->title, QStringLiteral("Design System Documentation"));
    QCOMPARE(window.view()->contentList()->list()->count(), 3);
}

// The accent button sets its own palette; a theme switch gives it the new accent, and its "+" is drawn in
// the label's ink, which reads on it.
void CommunityTest::window_addToLibraryFollowsAThemeSwitch()
{
    const QPalette before = QApplication::palette();
    // The palette belongs to the whole application, and a failing QVERIFY or QCOMPARE returns
    // early. The guard restores it on every way out, after the window declared below it is
    // destroyed.
    const auto restore = qScopeGuard([&] { QApplication::setPalette(before); });
    // The window exists before the palette changes, so the checks cover updating a live button,
    // not just its first setup.
    CommunityWindow window;
    window.view()->setSelectedContent(CommunityContent::samples().at(2));
    auto *button = window.findChild<QToolButton *>(QStringLiteral("addToLibraryButton"));
    QVERIFY(button);

    QPalette dark = before;
    dark.setColor(QPalette::Highlight, QColor(0x0a, 0x84, 0xff));
    dark.setColor(QPalette::HighlightedText, QColor(Qt::black));
    QApplication::setPalette(dark);
    // Delivers events still queued by the palette change, so the button is read after it has
    // reacted.
    QCoreApplication::sendPostedEvents();
    QCOMPARE(button->palette().color(QPalette::Button), QColor(0x0a, 0x84, 0xff));
    QCOMPARE(button->palette().color(QPalette::ButtonText), QColor(Qt::black));
    // The symbol's darkest pixel is the ink's, not white.
    const QImage plus = window.addToLibraryAction()->icon().pixmap(32, 32).toImage();
    // Starts at the lightest grey, so an image without opaque pixels leaves 255 and fails. Nearly
    // transparent pixels are skipped because their colour is often stored as black and would give
    // 0 whatever the ink. A black plus gives 0, a white one 255.
    int darkest = 255;
    for (int y = 0; y < plus.height(); ++y) {
        for (int x = 0; x < plus.width(); ++x) {
            const QColor pixel = plus.pixelColor(x, y);
            if (pixel.alpha() > 200)
                darkest = std::min(darkest, qGray(pixel.rgb()));
        }
    }
    QCOMPARE(darkest, 0);
}

void CommunityTest::window_choosingAnEntryKeepsTheColumnsInPlace_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("row");
    // Width 1100 is the one the window opens with; the height is 600 in every row. The second
    // column is the list row to click.
    QTest::newRow("default size, first entry") << 1100 << 0;
    QTest::newRow("default size, last entry") << 1100 << 2;
    QTest::newRow("narrow window") << 760 << 1;
}

void CommunityTest::window_choosingAnEntryKeepsTheColumnsInPlace()
{
    QFETCH(int, width);
    QFETCH(int, row);
    CommunityWindow window;
    window.resize(width, 600);
    window.show();
    // Positions mean something only once the window is on screen and laid out, so the test waits
    // before measuring.
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    CommunityWindowView *view = window.view();
    QListWidget *list = view->contentList()->list();
    // Maps to window coordinates, so a shift of any parent between the widget and the window shows
    // up as well.
    const auto placeOf = [&window](const QWidget *widget) {
        return QRect(widget->mapTo(&window, QPoint(0, 0)), widget->size());
    };
    const QList<QRect> before{placeOf(view), placeOf(view->sidebar()), placeOf(list)};

    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(row)).center());
    // The detail appearing can queue layout work. Running it before measuring keeps a late shift
    // of the columns from going unnoticed.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();

    // Nothing is filtered here, so a list row number is also the index into the samples.
    QCOMPARE(view->selectedContent()->title, CommunityContent::samples().at(row).title);
    QVERIFY(window.addToLibraryAction()->isVisible());
    QCOMPARE((QList<QRect>{placeOf(view), placeOf(view->sidebar()), placeOf(list)}), before);
}

QTEST_MAIN(CommunityTest)
#include "tst_community.moc"
