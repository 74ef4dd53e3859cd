// Icons for platform symbol names, drawn from the bundled SVG set and tinted at paint time.
#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QString>

namespace tolvu::theme::ui {

class SymbolIcon final
{
public:
    // An icon for a symbol name (the fallback icon for an unknown one). Without a tint it takes the
    // text colour of the application palette at paint time, so it follows light and dark.
    static QIcon icon(const QString &symbol, const QColor &tint = {});
    // One rendering at a logical size and device pixel ratio.
    static QPixmap pixmap(const QString &symbol, const QSize &size, const QColor &tint,
                          qreal devicePixelRatio = 1.0);
    // The SVG text of a symbol with its colour set; empty when the resource is missing.
    static QByteArray svg(const QString &symbol, const QColor &tint);
};

// Shorthand every view uses.
inline QIcon iconForSymbol(const QString &symbol, const QColor &tint = {})
{
    return SymbolIcon::icon(symbol, tint);
}

} // namespace tolvu::theme::ui
