/*
 * Maps symbol names to bundled icon files and tells emoji icons from symbol names. The lookups
 * share one hash built from the static table on first use, so their cost does not grow with the
 * table.
 */
#include "symbols.h"

#include <QHash>
#include <QTextBoundaryFinder>

namespace tolvu::theme {

namespace {

#include "symboltable.inc"

const QHash<QString, SymbolEntry> &index()
{
    static const QHash<QString, SymbolEntry> map = [] {
        QHash<QString, SymbolEntry> m;
        // Inserting an existing key replaces its value, so a symbol listed twice resolves to its
        // later row.
        for (const SymbolEntry &e : kSymbolTable)
            m.insert(e.symbol, e);
        return m;
    }();
    return map;
}

} // namespace

QList<SymbolEntry> Symbols::table()
{
    return {std::begin(kSymbolTable), std::end(kSymbolTable)};
}

std::optional<SymbolEntry> Symbols::lookup(const QString &symbol)
{
    const auto it = index().constFind(symbol);
    if (it == index().constEnd())
        return std::nullopt;
    return *it;
}

bool Symbols::hasIcon(const QString &symbol)
{
    return index().contains(symbol);
}

SymbolEntry Symbols::resolve(const QString &symbol)
{
    // The fallback entry keeps the requested name, so the caller can still tell which symbol had
    // no icon.
    return lookup(symbol).value_or(SymbolEntry{symbol, kFallbackFile, false});
}

QString Symbols::fallbackFile()
{
    return kFallbackFile;
}

QString Symbols::resourcePath(const QString &file)
{
    return QStringLiteral(":/tolvu/icons/") + file + QStringLiteral(".svg");
}

bool isEmojiIcon(const QString &text)
{
    if (text.isEmpty())
        return false;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    // Counts graphemes, not QChars: a flag emoji is four UTF-16 units but one grapheme.
    while (finder.toNextBoundary() != -1) {
        if (++count > 2)
            return false;
    }
    for (const QChar c : text) {
        if (c.unicode() > 127)
            return true;
    }
    return false;
}

} // namespace tolvu::theme
