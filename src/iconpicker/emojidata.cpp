/*
 * Loads the emoji catalogue and a keyword table from JSON resources and searches both. Each shared
 * table is read on first request and held in a function-local static, so later calls return the
 * same object. A search gathers matches from category names and from keywords into one set, then
 * walks the catalogue again to put them in its order.
 */
#include "emojidata.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

namespace tolvu::iconpicker {

using namespace Qt::StringLiterals;

namespace {

// The catalogue ships as a resource of this library: a JSON array of {name, icon, emojis}, the
// emojis separated by single spaces (joiners and variation selectors written as escapes).
QList<EmojiCategory> readCatalogue()
{
    QFile file(u":/tolvu/sidebar/emojicatalogue.json"_s);
    // A resource that cannot be opened gives an empty catalogue, which categories() then keeps for
    // the rest of the process.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QList<EmojiCategory> categories;
    const QJsonArray entries = QJsonDocument::fromJson(file.readAll()).array();
    for (const QJsonValue &entry : entries) {
        const QJsonObject object = entry.toObject();
        // The id is made here, not read from the JSON, so it differs from run to run and must not
        // be stored.
        categories.append({QUuid::createUuid(), object.value("name"_L1).toString(),
                           object.value("icon"_L1).toString(),
                           object.value("emojis"_L1).toString().split(u' ', Qt::SkipEmptyParts)});
    }
    return categories;
}

} // namespace

const QList<EmojiCategory> &EmojiData::categories()
{
    static const QList<EmojiCategory> categories = readCatalogue();
    return categories;
}

const EmojiKeywords &EmojiData::keywords()
{
    static const EmojiKeywords keywords = readKeywords(keywordResourcePath());
    return keywords;
}

QString EmojiData::keywordResourcePath() { return u":/tolvu/sidebar/Emoji en US.json"_s; }

EmojiKeywords EmojiData::readKeywords(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
    // Text that fails to parse and a valid document with another root, such as an array, end the
    // same way: an empty table.
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return {};
    EmojiKeywords table;
    const QJsonObject object = document.object();
    for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
        // One entry of the wrong type discards the whole table, including the entries already
        // read; no partial table is returned.
        if (!it.value().isArray())
            return {};
        QStringList words;
        for (const QJsonValue &word : it.value().toArray()) {
            if (!word.isString())
                return {};
            words.append(word.toString());
        }
        table.insert(it.key(), words);
    }
    return table;
}

QStringList EmojiData::search(const QString &query)
{
    // An empty query matches without keywords, so the keyword resource is not loaded for it.
    if (query.isEmpty())
        return search(query, {});
    return search(query, keywords());
}

QStringList EmojiData::search(const QString &query, const EmojiKeywords &keywords)
{
    QStringList result;
    if (query.isEmpty()) {
        for (const EmojiCategory &category : categories())
            result.append(category.emojis);
        return result;
    }
    // Not trimmed: spaces in the query count.
    const QString q = query.toLower();
    // Holds each match once, however many categories or words led to it. A keyword match missing
    // from the catalogue can get in here, but the last loop drops it because it walks the
    // catalogue alone.
    QSet<QString> found;
    for (const EmojiCategory &category : categories()) {
        if (category.name.toLower().contains(q))
            found.unite(QSet<QString>(category.emojis.cbegin(), category.emojis.cend()));
    }
    for (auto it = keywords.constBegin(); it != keywords.constEnd(); ++it) {
        for (const QString &word : it.value()) {
            if (word.toLower().contains(q)) {
                found.insert(it.key());
                // One matching word is enough; the rest of this emoji's words cannot change the
                // result.
                break;
            }
        }
    }
    for (const EmojiCategory &category : categories()) {
        for (const QString &emoji : category.emojis) {
            if (found.contains(emoji))
                result.append(emoji);
        }
    }
    return result;
}

} // namespace tolvu::iconpicker
