// Selection values, their ids, equality and hashing, smart filters, library items and colour names.
#include <sidebar/sidebaritem.h>

#include <QSet>
#include <QTest>

using namespace tolvu;
using namespace tolvu::sidebar;
using namespace Qt::StringLiterals;

// Pins down the value types behind the sidebar: the id strings, equality and hashing of selection
// values, the text form of smart filters, the built-in library items, and the parsing of colour
// names. Qt Test runs the private slots in turn. A slot ending in _data fills a table first, and
// the slot of the same name without that suffix then runs once per row, fetching its columns by
// name. No state passes between tests, so rows and tests can be added or reordered freely.
class TestSidebarItem final : public QObject
{
    Q_OBJECT

private slots:
    void idsFollowTheTable_data();
    void idsFollowTheTable();
    void equalityComparesCaseAndPayload();
    void smartFilterReadsOnlyExactRawValues_data();
    void smartFilterReadsOnlyExactRawValues();
    void libraryItemsAreEqualByIdAlone();
    void colorForNameGivesTheDisplayColour_data();
    void colorForNameGivesTheDisplayColour();
};

void TestSidebarItem::idsFollowTheTable_data()
{
    QTest::addColumn<SidebarItemType>("type");
    QTest::addColumn<QString>("id");
    // Parsed from lower case while the expected ids use upper case. QUuid prints lower case by
    // default, so these rows hold only if id() converts the letters.
    const QUuid lower = QUuid::fromString(u"3f2504e0-4f89-41d3-9a0c-0305e82c3301"_s);
    const QString upper = u"3F2504E0-4F89-41D3-9A0C-0305E82C3301"_s;
    QTest::newRow("all") << SidebarItemType::allDocuments() << u"all"_s;
    QTest::newRow("tasks") << SidebarItemType::tasks() << u"tasks"_s;
    QTest::newRow("planner") << SidebarItemType::planner() << u"planner"_s;
    QTest::newRow("favorites") << SidebarItemType::favorites() << u"favorites"_s;
    QTest::newRow("recent") << SidebarItemType::recent() << u"recent"_s;
    QTest::newRow("trash") << SidebarItemType::trash() << u"trash"_s;
    QTest::newRow("shared with me") << SidebarItemType::sharedWithMe() << u"shared"_s;
    QTest::newRow("shared document") << SidebarItemType::sharedDocument(lower) << u"shared-doc-"_s + upper;
    QTest::newRow("shared workspace") << SidebarItemType::sharedWorkspace(lower) << u"shared-ws-"_s + upper;
    QTest::newRow("workspace, upper case") << SidebarItemType::workspace(lower) << u"workspace-"_s + upper;
    QTest::newRow("team") << SidebarItemType::team(lower) << u"team-"_s + upper;
    // An empty tag still yields an id, the bare prefix. The next row shows that tag text keeps its
    // capitals and its space.
    QTest::newRow("empty tag") << SidebarItemType::tag(QString()) << u"tag-"_s;
    QTest::newRow("tag unchanged") << SidebarItemType::tag(u"Mixed Case"_s) << u"tag-Mixed Case"_s;
    // The id is built from the raw value "With Images", not from the enumerator HasImages, and the
    // space stays in it.
    QTest::newRow("smart filter with space") << SidebarItemType::smartFilter(SmartFilterType::HasImages)
                                             << u"smart-With Images"_s;
    QTest::newRow("community") << SidebarItemType::openCommunity() << u"community"_s;
}

void TestSidebarItem::idsFollowTheTable()
{
    // The name and type given to QFETCH must match a column declared in the _data slot, or the
    // test aborts at run time.
    QFETCH(SidebarItemType, type);
    QFETCH(QString, id);
    QCOMPARE(type.id(), id);
}

void TestSidebarItem::equalityComparesCaseAndPayload()
{
    const QUuid a = QUuid::createUuid();
    const QUuid b = QUuid::createUuid();
    QVERIFY(SidebarItemType::workspace(a) == SidebarItemType::workspace(a));
    QVERIFY(SidebarItemType::workspace(a) != SidebarItemType::workspace(b));
    // The same UUID under two cases must stay distinct, otherwise selecting a workspace would also
    // match the shared one.
    QVERIFY(SidebarItemType::workspace(a) != SidebarItemType::sharedWorkspace(a));
    QVERIFY(SidebarItemType::tag(u"x"_s) == SidebarItemType::tag(u"x"_s));
    QVERIFY(SidebarItemType::smartFilter(SmartFilterType::LongDocuments)
            != SidebarItemType::smartFilter(SmartFilterType::HasImages));
    // Five entries collapse to three: one workspace, one team and one tasks. The team shares its
    // UUID with the workspace yet counts separately.
    QSet<SidebarItemType> set{SidebarItemType::workspace(a), SidebarItemType::workspace(a), SidebarItemType::team(a),
                              SidebarItemType::tasks(), SidebarItemType::tasks()};
    QCOMPARE(set.size(), 3);
    QCOMPARE(qHash(SidebarItemType::tag(u"t"_s)), qHash(SidebarItemType::tag(u"t"_s)));
}

void TestSidebarItem::smartFilterReadsOnlyExactRawValues_data()
{
    QTest::addColumn<QString>("text");
    // Stored as int so that -1 can stand for "no filter read".
    QTest::addColumn<int>("filter");
    QTest::newRow("recently edited") << u"Recently Edited"_s << int(SmartFilterType::RecentlyEdited);
    QTest::newRow("recently created") << u"Recently Created"_s << int(SmartFilterType::RecentlyCreated);
    QTest::newRow("long documents") << u"Long Documents"_s << int(SmartFilterType::LongDocuments);
    QTest::newRow("with images") << u"With Images"_s << int(SmartFilterType::HasImages);
    QTest::newRow("other case") << u"with images"_s << -1;
    QTest::newRow("case name") << u"hasImages"_s << -1;
}

void TestSidebarItem::smartFilterReadsOnlyExactRawValues()
{
    QFETCH(QString, text);
    QFETCH(int, filter);
    const auto read = smartFilterFromRawValue(text);
    // The optional is dereferenced only when it holds a value. For "with images" it is empty, so
    // -1 is compared with -1.
    QCOMPARE(read ? int(*read) : -1, filter);
    if (read)
        QCOMPARE(smartFilterRawValue(*read), text);
    // Matches the four accepted rows above; a new filter needs a row there and a new count here.
    QCOMPARE(allSmartFilters().size(), 4);
}

void TestSidebarItem::libraryItemsAreEqualByIdAlone()
{
    const SidebarItem renamed(u"all"_s, SidebarItemType::allDocuments(), u"Everything"_s, u"tray"_s);
    QVERIFY(renamed == SidebarItem::allDocumentsItem());
    // Items that compare equal must hash equally, so the title and icon must not enter the hash
    // either.
    QCOMPARE(qHash(renamed), qHash(SidebarItem::allDocumentsItem()));
    QCOMPARE(SidebarItem::plannerItem().title(), u"Planner"_s);
    QCOMPARE(SidebarItem::plannerItem().icon(), u"calendar"_s);
    QVERIFY(SidebarItem::plannerItem().iconColor().has_value());
    QCOMPARE(SidebarItem::favoritesItem().icon(), u"star"_s);
    QCOMPARE(SidebarItem::recentItem().icon(), u"clock"_s);
    QVERIFY(!SidebarItem::recentItem().iconColor().has_value());
    QVERIFY(!SidebarItem::allDocumentsItem().badge().has_value());
}

void TestSidebarItem::colorForNameGivesTheDisplayColour_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QColor>("expected");
    // Taken from the theme instead of written as numbers, so the row follows a palette change. The
    // scheme must be the one used when resolving the result.
    const QColor blue = theme::DynamicColor::system(theme::SystemColor::Blue).resolve(theme::ColorScheme::Light, {});
    QTest::newRow("system name, any case") << u"systemBlue"_s << blue;
    // Each short digit is doubled: F becomes FF, which is 255.
    QTest::newRow("short hex") << u"#FFF"_s << QColor(255, 255, 255);
    QTest::newRow("six digits") << u"#ff0000"_s << QColor(255, 0, 0);
    // With eight digits the first pair is alpha: 80 hex is 128, then FF, 00, 00. QColor takes
    // alpha last.
    QTest::newRow("alpha first") << u"80FF0000"_s << QColor(255, 0, 0, 128);
    // Unreadable names give opaque black, not an error. QColor's own parser would accept "blue",
    // so this row also rules out falling back to it.
    QTest::newRow("colour word") << u"blue"_s << QColor(0, 0, 0);
    QTest::newRow("empty") << QString() << QColor(0, 0, 0);
    QTest::newRow("nothing scanned") << u"zzzzzz"_s << QColor(0, 0, 0);
    QTest::newRow("five digits") << u"#12345"_s << QColor(0, 0, 0);
}

void TestSidebarItem::colorForNameGivesTheDisplayColour()
{
    QFETCH(QString, name);
    QFETCH(QColor, expected);
    // Comparing rgba() checks eight bits per channel, alpha included, and ignores how each QColor
    // stores its components.
    QCOMPARE(colorForName(name).resolve(theme::ColorScheme::Light, {}).rgba(), expected.rgba());
}

// Runs under QCoreApplication, so no display is needed. The moc include below is required because
// the Q_OBJECT class is declared in a .cpp file.
QTEST_GUILESS_MAIN(TestSidebarItem)
#include "tst_sidebaritem.moc"
