/*
 * Holds the fixed symbol categories and colour choices, and narrows symbols and emojis to a search
 * text. The tables are function-local statics handed out by reference, while the filters return
 * new lists and leave the tables as they are. Emoji filtering takes its matches from
 * EmojiData::search and regroups them by category; symbol filtering compares names itself. In
 * both, categories left without a match are dropped, so positions in a filtered list can differ
 * from those in the full one.
 */
#include "iconcatalogue.h"

#include <QSet>

namespace tolvu::iconpicker {

using namespace Qt::StringLiterals;

const QList<SymbolCategory> &IconCatalogue::symbolCategories()
{
    // The order here is the order of the picker's tabs and sections, and a tab's index is used
    // directly as an index into this list. The picker also builds its scroll identity from the
    // name, so two categories must not share one.
    static const QList<SymbolCategory> categories = {
        {u"Folders"_s, u"folder"_s,
         {
          u"folder"_s, u"folder.fill"_s, u"folder.badge.plus"_s, u"folder.badge.gear"_s,
          u"archivebox"_s, u"archivebox.fill"_s, u"tray"_s, u"tray.fill"_s, u"tray.2"_s,
          u"externaldrive"_s, u"externaldrive.fill"_s}},
        {u"Documents"_s, u"doc"_s,
         {
          u"doc"_s, u"doc.fill"_s, u"doc.text"_s, u"doc.text.fill"_s, u"book"_s, u"book.fill"_s,
          u"book.closed"_s, u"book.closed.fill"_s, u"bookmark"_s, u"bookmark.fill"_s,
          u"text.book.closed"_s, u"magazine"_s, u"newspaper"_s}},
        {u"Objects"_s, u"briefcase"_s,
         {
          u"pencil"_s, u"pencil.circle"_s, u"pencil.circle.fill"_s, u"paintbrush"_s,
          u"paintbrush.fill"_s, u"paintbrush.pointed"_s, u"hammer"_s, u"hammer.fill"_s, u"wrench"_s,
          u"wrench.fill"_s, u"gearshape"_s, u"gearshape.fill"_s, u"gearshape.2"_s, u"briefcase"_s,
          u"briefcase.fill"_s, u"camera"_s, u"camera.fill"_s, u"cube"_s, u"cube.fill"_s,
          u"shippingbox"_s, u"shippingbox.fill"_s}},
        {u"Nature"_s, u"leaf"_s,
         {
          u"leaf"_s, u"leaf.fill"_s, u"tree"_s, u"tree.fill"_s, u"globe"_s, u"globe.americas"_s,
          u"globe.europe.africa"_s, u"globe.asia.australia"_s, u"sun.max"_s, u"sun.max.fill"_s,
          u"moon"_s, u"moon.fill"_s, u"star"_s, u"star.fill"_s, u"sparkles"_s, u"flame"_s,
          u"flame.fill"_s, u"drop"_s, u"drop.fill"_s, u"cloud"_s, u"cloud.fill"_s, u"snowflake"_s,
          u"wind"_s}},
        {u"Shapes"_s, u"circle"_s,
         {
          u"circle"_s, u"circle.fill"_s, u"square"_s, u"square.fill"_s, u"triangle"_s,
          u"triangle.fill"_s, u"diamond"_s, u"diamond.fill"_s, u"heart"_s, u"heart.fill"_s,
          u"heart.circle"_s, u"heart.circle.fill"_s, u"bolt"_s, u"bolt.fill"_s, u"bolt.circle"_s,
          u"bolt.circle.fill"_s, u"shield"_s, u"shield.fill"_s, u"flag"_s, u"flag.fill"_s,
          u"flag.circle"_s, u"flag.circle.fill"_s}},
        {u"People"_s, u"person"_s,
         {
          u"person"_s, u"person.fill"_s, u"person.2"_s, u"person.2.fill"_s, u"person.3"_s,
          u"person.3.fill"_s, u"person.crop.circle"_s, u"person.crop.circle.fill"_s, u"figure.stand"_s,
          u"figure.walk"_s, u"figure.run"_s, u"hand.raised"_s, u"hand.raised.fill"_s, u"brain"_s,
          u"brain.head.profile"_s, u"lightbulb"_s, u"lightbulb.fill"_s}},
        {u"Communication"_s, u"bubble.left"_s,
         {
          u"envelope"_s, u"envelope.fill"_s, u"envelope.open"_s, u"envelope.open.fill"_s, u"phone"_s,
          u"phone.fill"_s, u"bubble.left"_s, u"bubble.left.fill"_s, u"bubble.right"_s,
          u"bubble.right.fill"_s, u"bell"_s, u"bell.fill"_s, u"bell.badge"_s, u"bell.badge.fill"_s,
          u"megaphone"_s, u"megaphone.fill"_s, u"antenna.radiowaves.left.and.right"_s}},
        {u"Media"_s, u"play.circle"_s,
         {
          u"music.note"_s, u"music.note.list"_s, u"film"_s, u"video"_s, u"video.fill"_s,
          u"headphones"_s, u"headphones.circle"_s, u"mic"_s, u"mic.fill"_s, u"play.circle"_s,
          u"play.circle.fill"_s, u"photo"_s, u"photo.fill"_s, u"paintpalette"_s, u"paintpalette.fill"_s}},
        {u"Development"_s, u"terminal"_s,
         {
          u"terminal"_s, u"terminal.fill"_s, u"chevron.left.forwardslash.chevron.right"_s, u"cpu"_s,
          u"cpu.fill"_s, u"memorychip"_s, u"network"_s, u"server.rack"_s, u"curlybraces"_s, u"number"_s,
          u"chart.bar"_s, u"chart.bar.fill"_s, u"chart.line.uptrend.xyaxis"_s, u"gauge"_s,
          u"speedometer"_s}},
    };
    return categories;
}

const QList<IconColorOption> &IconCatalogue::colorOptions()
{
    // Once lower-cased, each value must equal an entry of the table in colorForName(); one that
    // does not would be read there as hex. The picker also compares a swatch's value with the
    // selected colour, letter case included.
    static const QList<IconColorOption> options = {
        {u"blue"_s, u"Blue"_s, u"systemBlue"_s},
        {u"purple"_s, u"Purple"_s, u"systemPurple"_s},
        {u"red"_s, u"Red"_s, u"systemRed"_s},
        {u"orange"_s, u"Orange"_s, u"systemOrange"_s},
        {u"yellow"_s, u"Yellow"_s, u"systemYellow"_s},
        {u"green"_s, u"Green"_s, u"systemGreen"_s},
        {u"teal"_s, u"Teal"_s, u"systemTeal"_s},
        {u"pink"_s, u"Pink"_s, u"systemPink"_s},
        {u"indigo"_s, u"Indigo"_s, u"systemIndigo"_s},
    };
    return options;
}

int IconCatalogue::symbolCount()
{
    // Adds up list lengths, so a symbol listed in two categories would count twice.
    int count = 0;
    for (const SymbolCategory &category : symbolCategories())
        count += category.symbols.size();
    return count;
}

QList<EmojiCategory> IconCatalogue::filteredEmojiCategories(const QString &searchText)
{
    // Returns before keywords() is called, so opening the picker without a search does not load
    // the keyword table.
    if (searchText.isEmpty())
        return EmojiData::categories();
    return filteredEmojiCategories(searchText, EmojiData::keywords());
}

QList<EmojiCategory> IconCatalogue::filteredEmojiCategories(const QString &searchText, const EmojiKeywords &keywords)
{
    if (searchText.isEmpty())
        return EmojiData::categories();
    const QStringList found = EmojiData::search(searchText, keywords);
    // The search returns a flat list without its categories, so it serves here as a membership
    // test while the loop below restores the grouping.
    const QSet<QString> matches(found.cbegin(), found.cend());
    QList<EmojiCategory> result;
    for (const EmojiCategory &category : EmojiData::categories()) {
        // Copying the category keeps its id, so a filtered section has the same scroll identity as
        // the full one.
        EmojiCategory section = category;
        section.emojis.clear();
        for (const QString &emoji : category.emojis) {
            if (matches.contains(emoji))
                section.emojis.append(emoji);
        }
        // A category without matches would otherwise show as a bare header.
        if (!section.emojis.isEmpty())
            result.append(section);
    }
    return result;
}

QList<SymbolCategory> IconCatalogue::filteredSymbolCategories(const QString &searchText)
{
    if (searchText.isEmpty())
        return symbolCategories();
    const QString q = searchText.toLower();
    QList<SymbolCategory> result;
    for (const SymbolCategory &category : symbolCategories()) {
        // Collected first because it decides between the two cases below. In "Folders", the text
        // "fold" matches the four names that begin with "folder", so just those four are returned.
        // The text "folders" matches none of the names but does match the category's name, so all
        // eleven symbols are returned.
        QStringList matching;
        for (const QString &symbol : category.symbols) {
            if (symbol.contains(q, Qt::CaseInsensitive))
                matching.append(symbol);
        }
        // Matching names win even where the category's name matches too.
        if (!matching.isEmpty())
            result.append({category.name, category.icon, matching});
        else if (category.name.toLower().contains(q))
            result.append(category);
    }
    return result;
}

} // namespace tolvu::iconpicker
