// The application palettes for light and dark, built from the design tokens.
#pragma once

#include <theme/designtokens.h>

#include <QPalette>

namespace tolvu::theme {

class ThemePalette final
{
public:
    static QPalette build(const ColorTokens &colors, ColorScheme scheme, const QColor &accent);
    // A translucent colour laid over an opaque background, as it shows on screen.
    static QColor over(const QColor &foreground, const QColor &background);
};

} // namespace tolvu::theme
