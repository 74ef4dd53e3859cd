/*
 * Checks the data behind the icon picker without a window: the emoji and symbol catalogues, the
 * search over both, the reader of the keyword table, and the colour options with their name
 * lookup. Expected names, order and counts are written out here, so a change to the catalogues has
 * to be matched in these tables. Several tests take EmojiData::search with an empty query as the
 * full emoji list in catalogue order, repeats included. QtTest runs a slot once per row of the
 * slot named like it plus _data, and QFETCH reads the columns by name.
 */
#include <core/text.h>
#include <iconpicker/emojidata.h>
#include <iconpicker/iconcatalogue.h>
#include <iconpicker/workspacecolor.h>
#include <theme/symbols.h>

#include <QFile>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

using namespace tolvu;
using namespace tolvu::iconpicker;
using namespace Qt::StringLiterals;

namespace {

// Spells a string as code points, which keeps invisible parts such as the joiner U+200D readable
// in the source. A point above U+FFFF becomes two QChar units: {0x2764, 0xFE0F, 0x200D, 0x1F525}
// gives 3 + 2 = 5 units.
QString fromCodePoints(std::initializer_list<char32_t> points)
{
    QString text;
    for (char32_t point : points)
        text.append(QString::fromUcs4(&point, 1));
    return text;
}

// Matches the exact, case-sensitive name. An unknown name gives an empty list, on which the
// contains() check of zwjSequences_carryTheirJoiners fails.
QStringList emojisOf(const QString &categoryName)
{
    for (const EmojiCategory &category : EmojiData::categories()) {
        if (category.name == categoryName)
            return category.emojis;
    }
    return {};
}

QStringList namesOf(const QList<EmojiCategory> &categories)
{
    QStringList names;
    for (const EmojiCategory &category : categories)
        names.append(category.name);
    return names;
}

// Every symbol name the picker draws: the catalogue, its tabs and the picker's own controls.
QStringList pickerSymbols()
{
    // These two controls are written out by hand; the names below are read from the catalogues, so
    // new entries there are covered without a change here.
    QStringList names{u"magnifyingglass"_s, u"xmark.circle.fill"_s};
    for (const SymbolCategory &category : IconCatalogue::symbolCategories())
        names << category.icon << category.symbols;
    for (const EmojiCategory &category : EmojiData::categories())
        names << category.icon;
    return names;
}

} // namespace

class TestIconCatalogue final : public QObject
{
    Q_OBJECT

private slots:
    // A grapheme can span several code points, so QString::size() would not do: 🇺🇸 is two regional
    // indicators in four QChar units, yet has to count as one character.
    void emojiCatalogue_everyEntryIsOneGraphemeEmojiIcon()
    {
        for (const EmojiCategory &category : EmojiData::categories()) {
            for (const QString &emoji : category.emojis) {
                QVERIFY2(core::characterCount(emoji) == 1, qPrintable(category.name + u": "_s + emoji));
                QVERIFY2(theme::isEmojiIcon(emoji), qPrintable(category.name + u": "_s + emoji));
            }
        }
    }

    // The index ties a row to a position, so moving a category fails even if its content is
    // unchanged. The counts add up to the total that the next test expects: 156 + 71 + 191 + 118 +
    // 102 + 114 + 114 + 46 = 912.
    void emojiCatalogue_categoriesInOrder_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("icon");
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("last");
        QTest::newRow("smileys") << 0 << u"Smileys & Emotion"_s << u"face.smiling"_s << 156 << u"😀"_s << u"💤"_s;
        QTest::newRow("people") << 1 << u"People & Body"_s << u"hand.raised.fill"_s << 71 << u"👋"_s << u"👵"_s;
        QTest::newRow("animals") << 2 << u"Animals & Nature"_s << u"pawprint.fill"_s << 191 << u"🐶"_s << u"🌫"_s;
        QTest::newRow("food") << 3 << u"Food & Drink"_s << u"fork.knife"_s << 118 << u"🍏"_s << u"🧊"_s;
        QTest::newRow("travel") << 4 << u"Travel & Places"_s << u"airplane"_s << 102 << u"🚗"_s << u"🌁"_s;
        QTest::newRow("objects") << 5 << u"Objects"_s << u"lightbulb.fill"_s << 114 << u"⌚️"_s << u"🔓"_s;
        QTest::newRow("symbols") << 6 << u"Symbols"_s << u"heart.fill"_s << 114 << u"❤️"_s << u"☑️"_s;
        QTest::newRow("flags") << 7 << u"Flags"_s << u"flag.fill"_s << 46 << u"🏁"_s << u"🇺🇸"_s;
    }

    void emojiCatalogue_categoriesInOrder()
    {
        QFETCH(int, index);
        QFETCH(QString, name);
        QFETCH(QString, icon);
        QFETCH(int, count);
        QFETCH(QString, first);
        QFETCH(QString, last);
        const QList<EmojiCategory> &categories = EmojiData::categories();
        QCOMPARE(categories.size(), 8);
        const EmojiCategory &category = categories.at(index);
        QCOMPARE(category.name, name);
        QCOMPARE(category.icon, icon);
        QCOMPARE(category.emojis.size(), count);
        QCOMPARE(category.emojis.first(), first);
        QCOMPARE(category.emojis.last(), last);
        QVERIFY(!category.id.isNull());
    }

    // Walks the full list and notes an emoji when it is met again. 912 entries with 897 distinct
    // ones leave 912 - 897 = 15 repeats.
    void emojiCatalogue_holds912WithFifteenListedTwice()
    {
        const QStringList all = EmojiData::search(QString());
        QCOMPARE(all.size(), 912);
        QSet<QString> seen;
        QStringList twice;
        for (const QString &emoji : all) {
            // The lookup has to come before the insert; the other way round an entry would count
            // as a repeat of itself.
            if (seen.contains(emoji))
                twice.append(emoji);
            seen.insert(emoji);
        }
        QCOMPARE(seen.size(), 897);
        const QStringList expected = {u"❤️"_s, u"🧡"_s, u"💛"_s, u"💚"_s, u"💙"_s, u"💜"_s, u"🖤"_s, u"🤍"_s,
                                      u"🤎"_s, u"💯"_s, u"💥"_s, u"💫"_s, u"💦"_s, u"💨"_s, u"💌"_s};
        // Comparing as sets ignores order but also folds duplicates within twice. The size check
        // after it covers that: an emoji listed three times would be appended twice.
        QCOMPARE(QSet<QString>(twice.cbegin(), twice.cend()), QSet<QString>(expected.cbegin(), expected.cend()));
        QCOMPARE(twice.size(), 15);
    }

    // Asks for the same category twice, so ids made anew on each call would differ here.
    // filteredEmojiCategories_sharedEmojiShowsInBoth relies on stable ids when it compares its
    // sections with the catalogue.
    void emojiCatalogue_idsStayWithinARun()
    {
        QCOMPARE(EmojiData::categories().first().id, EmojiData::categories().first().id);
        QVERIFY(EmojiData::categories().at(0).id != EmojiData::categories().at(1).id);
    }

    void zwjSequences_carryTheirJoiners_data()
    {
        QTest::addColumn<QString>("category");
        QTest::addColumn<QString>("sequence");
        QTest::newRow("heart on fire") << u"Smileys & Emotion"_s << fromCodePoints({0x2764, 0xFE0F, 0x200D, 0x1F525});
        QTest::newRow("mending heart") << u"Smileys & Emotion"_s << fromCodePoints({0x2764, 0xFE0F, 0x200D, 0x1FA79});
        QTest::newRow("eye in speech bubble")
            << u"Smileys & Emotion"_s << fromCodePoints({0x1F441, 0xFE0F, 0x200D, 0x1F5E8, 0xFE0F});
        QTest::newRow("polar bear") << u"Animals & Nature"_s << fromCodePoints({0x1F43B, 0x200D, 0x2744, 0xFE0F});
        QTest::newRow("black cat") << u"Animals & Nature"_s << fromCodePoints({0x1F408, 0x200D, 0x2B1B});
        QTest::newRow("rainbow flag") << u"Flags"_s << fromCodePoints({0x1F3F3, 0xFE0F, 0x200D, 0x1F308});
        QTest::newRow("transgender flag") << u"Flags"_s << fromCodePoints({0x1F3F3, 0xFE0F, 0x200D, 0x26A7, 0xFE0F});
        QTest::newRow("pirate flag") << u"Flags"_s << fromCodePoints({0x1F3F4, 0x200D, 0x2620, 0xFE0F});
    }

    void zwjSequences_carryTheirJoiners()
    {
        QFETCH(QString, category);
        QFETCH(QString, sequence);
        QVERIFY(emojisOf(category).contains(sequence));
        // Counts joined entries over the full list. The total equals the number of rows, so
        // together the rows name every joined sequence in the catalogue; adding one there needs a
        // new row and a new total.
        int joined = 0;
        for (const QString &emoji : EmojiData::search(QString()))
            joined += emoji.contains(QChar(0x200D)) ? 1 : 0;
        QCOMPARE(joined, 8);
    }

    // Equal bounds demand an exact count. The range 1 to 5 for rocket leaves room for other emojis
    // that share the keyword, and 912 as upper bound is the whole catalogue, so it limits nothing.
    void emojiSearch_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<bool>("withKeywords");
        QTest::addColumn<int>("atLeast");
        QTest::addColumn<int>("atMost");
        QTest::addColumn<QStringList>("mustContain");
        // Food & Drink by its name after lower-casing, plus keyword hits.
        QTest::newRow("FOOD without keywords") << u"FOOD"_s << false << 118 << 118 << emojisOf(u"Food & Drink"_s);
        QTest::newRow("FOOD with keywords") << u"FOOD"_s << true << 118 << 912 << emojisOf(u"Food & Drink"_s);
        // Every category whose name holds a space: all but Objects, Symbols and Flags (638 entries),
        // plus the eleven of them that Symbols and Objects list again.
        QTest::newRow("one space") << u" "_s << false << 649 << 649 << QStringList{u"😀"_s, u"🚗"_s};
        QTest::newRow("no keywords, no category") << u"rocket"_s << false << 0 << 0 << QStringList{};
        QTest::newRow("keyword") << u"rocket"_s << true << 1 << 5 << QStringList{u"🚀"_s};
        QTest::newRow("keyword in any case") << u"ROCKET"_s << true << 1 << 5 << QStringList{u"🚀"_s};
        QTest::newRow("emoji is no keyword") << u"😀"_s << false << 0 << 0 << QStringList{};
        QTest::newRow("nothing") << u"qqqzzz"_s << true << 0 << 0 << QStringList{};
    }

    void emojiSearch()
    {
        QFETCH(QString, query);
        QFETCH(bool, withKeywords);
        QFETCH(int, atLeast);
        QFETCH(int, atMost);
        QFETCH(QStringList, mustContain);
        // Passing {} replaces the keyword table by an empty one, so rows without keywords depend
        // on category names alone.
        const QStringList result = withKeywords ? EmojiData::search(query) : EmojiData::search(query, {});
        QVERIFY2(result.size() >= atLeast && result.size() <= atMost, qPrintable(QString::number(result.size())));
        for (const QString &emoji : mustContain)
            QVERIFY2(result.contains(emoji), qPrintable(emoji));
        // Catalogue order is kept.
        const QStringList all = EmojiData::search(QString());
        qsizetype position = -1;
        for (const QString &emoji : result) {
            // Searches behind the last match, so an emoji listed twice is matched to its second
            // place the second time. A missing or out-of-order entry gives -1, which is not
            // greater than position, not even than its start value.
            const qsizetype next = all.indexOf(emoji, position + 1);
            QVERIFY(next > position);
            position = next;
        }
    }

    // Both keywords of the rocket contain launch, yet it may appear once. The other key has a
    // matching keyword but no catalogue entry, so it must add nothing.
    void emojiSearch_firstMatchingKeywordAddsOnce()
    {
        const EmojiKeywords keywords{{u"🚀"_s, {u"launch"_s, u"launch pad"_s}}, {u"not in catalogue"_s, {u"launch"_s}}};
        QCOMPARE(EmojiData::search(u"launch"_s, keywords), QStringList{u"🚀"_s});
    }

    // No category name contains love, so the heart is the one match and each section shrinks to
    // it. The sections keep the ids of the categories they come from, at index 0 and 6.
    void filteredEmojiCategories_sharedEmojiShowsInBoth()
    {
        const EmojiKeywords keywords{{u"❤️"_s, {u"love"_s}}};
        const QList<EmojiCategory> sections = IconCatalogue::filteredEmojiCategories(u"love"_s, keywords);
        QCOMPARE(namesOf(sections), (QStringList{u"Smileys & Emotion"_s, u"Symbols"_s}));
        for (const EmojiCategory &section : sections) {
            QCOMPARE(section.emojis, QStringList{u"❤️"_s});
            QCOMPARE(section.id, EmojiData::categories().at(section.name == u"Symbols"_s ? 6 : 0).id);
        }
    }

    void filteredEmojiCategories_emptyTextShowsAll()
    {
        const QList<EmojiCategory> sections = IconCatalogue::filteredEmojiCategories(QString());
        QCOMPARE(sections.size(), 8);
        QCOMPARE(sections.at(3).emojis.size(), 118);
        // A section without a match is dropped, not returned empty.
        QVERIFY(IconCatalogue::filteredEmojiCategories(u"xyzxyz"_s, {}).isEmpty());
    }

    // The set folds the fifteen repeats, leaving 897. Equal sizes plus each key being in the
    // catalogue mean that no emoji lacks an entry, so checking one direction is enough.
    void keywordResource_coversTheCatalogueExactly()
    {
        const EmojiKeywords &keywords = EmojiData::keywords();
        const QStringList all = EmojiData::search(QString());
        const QSet<QString> catalogue(all.cbegin(), all.cend());
        QCOMPARE(keywords.size(), catalogue.size());
        for (auto it = keywords.constBegin(); it != keywords.constEnd(); ++it) {
            QVERIFY2(catalogue.contains(it.key()), qPrintable(it.key()));
            QVERIFY(!it.value().isEmpty());
        }
    }

    // The rows break the shape, an object whose members are arrays of strings, at different
    // depths: syntax, root, member value, keyword. In the last row the first member is valid, and
    // the result must still be empty.
    void readKeywords_badResourceGivesEmptyTable_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("not json") << QByteArray("{\"😀\": [");
        QTest::newRow("array") << QByteArray("[\"smile\"]");
        QTest::newRow("value not an array") << QByteArray("{\"😀\": \"smile\"}");
        QTest::newRow("keyword not a string") << QByteArray("{\"😀\": [\"smile\", 3]}");
        QTest::newRow("one bad member spoils all") << QByteArray("{\"😀\": [\"smile\"], \"😃\": {}}");
    }

    void readKeywords_badResourceGivesEmptyTable()
    {
        QFETCH(QByteArray, content);
        QTemporaryDir dir;
        QFile file(dir.filePath(u"Emoji en US.json"_s));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
        // Closing writes out QFile's buffer; readKeywords opens the file by name and could
        // otherwise find it incomplete.
        file.close();
        QVERIFY(EmojiData::readKeywords(file.fileName()).isEmpty());
        QVERIFY(EmojiData::readKeywords(dir.filePath(u"missing.json"_s)).isEmpty());
    }

    void readKeywords_readsTheShape()
    {
        QTemporaryDir dir;
        QFile file(dir.filePath(u"k.json"_s));
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The bytes are UTF-8: the first key is U+263A followed by U+FE0F, the second U+1F680 with
        // no keywords. The expected size of 2 shows that an empty array is valid and keeps its
        // key.
        file.write("{\"\xE2\x98\xBA\xEF\xB8\x8F\": [\"relaxed\", \"smile\"], \"\xF0\x9F\x9A\x80\": []}");
        file.close();
        const EmojiKeywords keywords = EmojiData::readKeywords(file.fileName());
        QCOMPARE(keywords.size(), 2);
        QCOMPARE(keywords.value(u"☺️"_s), (QStringList{u"relaxed"_s, u"smile"_s}));
    }

    void symbolCatalogue_categoriesInOrder_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("icon");
        QTest::addColumn<int>("count");
        QTest::newRow("folders") << 0 << u"Folders"_s << u"folder"_s << 11;
        QTest::newRow("documents") << 1 << u"Documents"_s << u"doc"_s << 13;
        QTest::newRow("objects") << 2 << u"Objects"_s << u"briefcase"_s << 21;
        QTest::newRow("nature") << 3 << u"Nature"_s << u"leaf"_s << 23;
        QTest::newRow("shapes") << 4 << u"Shapes"_s << u"circle"_s << 22;
        QTest::newRow("people") << 5 << u"People"_s << u"person"_s << 17;
        QTest::newRow("communication") << 6 << u"Communication"_s << u"bubble.left"_s << 17;
        QTest::newRow("media") << 7 << u"Media"_s << u"play.circle"_s << 15;
        QTest::newRow("development") << 8 << u"Development"_s << u"terminal"_s << 15;
    }

    void symbolCatalogue_categoriesInOrder()
    {
        QFETCH(int, index);
        QFETCH(QString, name);
        QFETCH(QString, icon);
        QFETCH(int, count);
        QCOMPARE(IconCatalogue::symbolCategories().size(), 9);
        const SymbolCategory &category = IconCatalogue::symbolCategories().at(index);
        QCOMPARE(category.name, name);
        QCOMPARE(category.icon, icon);
        QCOMPARE(category.symbols.size(), count);
        QCOMPARE(IconCatalogue::symbolCount(), 154);
    }

    // Asking hasIcon first keeps a name without an icon of its own from passing on whatever file
    // resolve() returns for it.
    void symbolCatalogue_everyNameHasItsOwnIcon()
    {
        for (const QString &name : pickerSymbols()) {
            QVERIFY2(theme::Symbols::hasIcon(name), qPrintable(name));
            const QString file = theme::Symbols::resourcePath(theme::Symbols::resolve(name).file);
            QVERIFY2(QFile::exists(file), qPrintable(name + u" -> "_s + file));
        }
    }

    // The two lists run in parallel, one count per section, and sections without a hit are left
    // out. For circle the hits are 2 + 8 + 2 + 3 = 15, the number of cells the picker test expects
    // for that query.
    void symbolSearch_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QStringList>("sections");
        QTest::addColumn<QList<int>>("counts");
        QTest::newRow("empty") << QString()
                               << QStringList{u"Folders"_s, u"Documents"_s, u"Objects"_s, u"Nature"_s, u"Shapes"_s,
                                              u"People"_s, u"Communication"_s, u"Media"_s, u"Development"_s}
                               << QList<int>{11, 13, 21, 23, 22, 17, 17, 15, 15};
        QTest::newRow("circle") << u"circle"_s
                                << QStringList{u"Objects"_s, u"Shapes"_s, u"People"_s, u"Media"_s}
                                << QList<int>{2, 8, 2, 3};
        QTest::newRow("CIRCLE") << u"CIRCLE"_s
                                << QStringList{u"Objects"_s, u"Shapes"_s, u"People"_s, u"Media"_s}
                                << QList<int>{2, 8, 2, 3};
        QTest::newRow("nature by category name") << u"nature"_s << QStringList{u"Nature"_s} << QList<int>{23};
        // The name Documents also contains doc, yet 4 of its 13 symbols are expected: for this
        // query the category name must not bring in the rest.
        QTest::newRow("doc by symbol names") << u"doc"_s << QStringList{u"Documents"_s} << QList<int>{4};
        QTest::newRow("nothing") << u"xyz"_s << QStringList{} << QList<int>{};
    }

    void symbolSearch()
    {
        QFETCH(QString, query);
        QFETCH(QStringList, sections);
        QFETCH(QList<int>, counts);
        const QList<SymbolCategory> result = IconCatalogue::filteredSymbolCategories(query);
        QStringList names;
        QList<int> sizes;
        for (const SymbolCategory &category : result) {
            names.append(category.name);
            sizes.append(category.symbols.size());
        }
        QCOMPARE(names, sections);
        QCOMPARE(sizes, counts);
    }

    void symbolSearch_docKeepsOnlyMatchingNames()
    {
        const QList<SymbolCategory> result = IconCatalogue::filteredSymbolCategories(u"doc"_s);
        QCOMPARE(result.size(), 1);
        QCOMPARE(result.first().symbols,
                 (QStringList{u"doc"_s, u"doc.fill"_s, u"doc.text"_s, u"doc.text.fill"_s}));
    }

    // Name and value derive from the id: indigo becomes Indigo, then systemIndigo. The value is
    // the form that the picker holds as its selected colour.
    void colorOptions_inDisplayOrder()
    {
        const QStringList ids{u"blue"_s, u"purple"_s, u"red"_s, u"orange"_s, u"yellow"_s,
                              u"green"_s, u"teal"_s, u"pink"_s, u"indigo"_s};
        const QList<IconColorOption> &options = IconCatalogue::colorOptions();
        QCOMPARE(options.size(), ids.size());
        for (qsizetype i = 0; i < options.size(); ++i) {
            QCOMPARE(options.at(i).id, ids.at(i));
            QCOMPARE(options.at(i).name, ids.at(i).left(1).toUpper() + ids.at(i).mid(1));
            QCOMPARE(options.at(i).value, u"system"_s + options.at(i).name);
        }
    }

    // Covers system names in different case, hex with and without #, and the fallback. 80FF0000
    // puts alpha first: 0x80 is 128, then red 255. The bare id blue, empty text and five hex
    // digits give opaque black.
    void colorForName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QColor>("expected");
        const QColor blue = theme::PlatformColors::color(theme::SystemColor::Blue, theme::ColorScheme::Light);
        QTest::newRow("systemBlue") << u"systemBlue"_s << blue;
        QTest::newRow("SYSTEMBLUE") << u"SYSTEMBLUE"_s << blue;
        QTest::newRow("short hex") << u"#FFF"_s << QColor(255, 255, 255);
        QTest::newRow("hex") << u"#ff0000"_s << QColor(255, 0, 0);
        QTest::newRow("argb") << u"80FF0000"_s << QColor(255, 0, 0, 128);
        QTest::newRow("word") << u"blue"_s << QColor(0, 0, 0);
        QTest::newRow("empty") << QString() << QColor(0, 0, 0);
        QTest::newRow("five digits") << u"#12345"_s << QColor(0, 0, 0);
    }

    void colorForName()
    {
        QFETCH(QString, name);
        QFETCH(QColor, expected);
        // No fallback row expects Qt::blue, so a lookup that returned this argument in place of
        // black would fail.
        const QColor color = iconpicker::colorForName(name).resolve(theme::ColorScheme::Light, Qt::blue);
        QCOMPARE(color.rgba(), expected.rgba());
    }
};

// Sets up a QCoreApplication without a GUI, so nothing here may create widgets or pixmaps. The
// .moc include has to stay below the class, because a Q_OBJECT class is defined in this .cpp.
QTEST_GUILESS_MAIN(TestIconCatalogue)
#include "tst_iconcatalogue.moc"
