// The application palettes for light and dark, built from the design tokens.
#pragma once

#include <theme/designtokens.h>

#include <QPalette>

namespace tolvu::theme {

class ThemePalette final
{
public:
    // Highlight is the accent as a fill, HighlightedText the ink on it, Link the accent as text
    // (readable on the window, the text background and the surfaces).
    static QPalette build(const ColorTokens &colors, ColorScheme scheme, const QColor &accent);
    // A translucent colour laid over an opaque background, as it shows on screen.
    static QColor over(const QColor &foreground, const QColor &background);
};

} // namespace tolvu::theme
