// The symbol catalogue and colour options of workspace icons, and the picker's filters over the
// symbol and emoji catalogues.
#pragma once

#include <iconpicker/emojidata.h>

#include <QList>
#include <QString>
#include <QStringList>

namespace tolvu::iconpicker {

// Identified by its name.
struct SymbolCategory
{
    QString name;
    QString icon; // symbol name shown on the category's tab
    QStringList symbols;
};

struct IconColorOption
{
    QString id;
    QString name;  // display name (not shown)
    QString value; // the colour name written into a workspace
};

class IconCatalogue final
{
public:
    IconCatalogue() = delete;

    static const QList<SymbolCategory> &symbolCategories();
    static const QList<IconColorOption> &colorOptions();
    static int symbolCount();

    // Categories with just their emojis that the search finds, in catalogue order; an emoji listed
    // in two categories shows in both. All of them for an empty text.
    static QList<EmojiCategory> filteredEmojiCategories(const QString &searchText);
    static QList<EmojiCategory> filteredEmojiCategories(const QString &searchText, const EmojiKeywords &keywords);
    // Per category: its symbols whose names contain the text (ignoring case); else all of them when
    // its name contains the text; else left out. All of them for an empty text.
    static QList<SymbolCategory> filteredSymbolCategories(const QString &searchText);
};

} // namespace tolvu::iconpicker
