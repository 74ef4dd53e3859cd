// The emoji catalogue of workspace icons: eight fixed categories and a keyword table, and the
// search over both.
#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>

namespace tolvu::iconpicker {

struct EmojiCategory
{
    QUuid id; // fresh for each process, stable within it
    QString name;
    QString icon; // symbol name shown on the category's tab
    QStringList emojis;
};

using EmojiKeywords = QHash<QString, QStringList>;

// Main thread only. Both tables are built once on first use and never change afterwards.
class EmojiData final
{
public:
    EmojiData() = delete;

    static const QList<EmojiCategory> &categories();
    // The keyword resource ":/tolvu/sidebar/Emoji en US.json"; empty when it cannot be read.
    static const EmojiKeywords &keywords();

    // Every catalogue emoji (duplicates included, catalogue order) whose category name or one of
    // whose keywords contains the lower-cased query; every emoji for an empty query.
    static QStringList search(const QString &query);
    // The same against a given keyword table.
    static QStringList search(const QString &query, const EmojiKeywords &keywords);

    // A keyword table from a JSON file of one object mapping emoji to arrays of strings; empty
    // when the file is missing, unreadable or of any other shape.
    static EmojiKeywords readKeywords(const QString &path);
    static QString keywordResourcePath();
};

} // namespace tolvu::iconpicker
