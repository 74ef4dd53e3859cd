// Platform symbol names mapped to the bundled SVG icons (one table: symbols.table), and the
// emoji test that tells an emoji icon from a symbol name.
#pragma once

#include <QList>
#include <QString>
#include <optional>

namespace tolvu::theme {

struct SymbolEntry
{
    QString symbol;
    QString file; // icon file name without ".svg"
    bool filled = false;   // the solid form: outer shapes filled, inner details cut out
    bool enclosed = false; // drawn small inside a circle (a ring, or a disc when filled)
};

class Symbols final
{
public:
    static QList<SymbolEntry> table();
    // The entry of a name; absent when the name has none (the fallback icon is used then).
    static std::optional<SymbolEntry> lookup(const QString &symbol);
    // Whether the name maps to an icon of its own rather than the fallback.
    static bool hasIcon(const QString &symbol);
    // The entry to draw for a name: its own, or the fallback.
    static SymbolEntry resolve(const QString &symbol);
    static QString fallbackFile();
    // The resource path of an icon file (":/tolvu/icons/<file>.svg").
    static QString resourcePath(const QString &file);
};

// True for a non-empty text of at most two user-perceived characters that is not plain ASCII.
bool isEmojiIcon(const QString &text);

} // namespace tolvu::theme
