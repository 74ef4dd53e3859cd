// The platform's standard and semantic colours as fixed sRGB values, one table for the program.
#pragma once

#include <QColor>
#include <QString>
#include <optional>

namespace tolvu::core {

enum class ColorScheme { Light, Dark };

enum class SystemColor {
    // Standard colours.
    Blue,
    Purple,
    Green,
    Orange,
    Red,
    Pink,
    Teal,
    Indigo,
    Yellow,
    Brown,
    Mint,
    Cyan,
    Gray,
    White,
    Black,
    // Semantic colours.
    Label,
    SecondaryLabel,
    TertiaryLabel,
    QuaternaryLabel,
    PlaceholderText,
    Text,
    TextBackground,
    ControlBackground,
    UnderPageBackground,
    WindowBackground,
    SelectedContentBackground,
    SelectedTextBackground,
    Separator,
    Grid,
    Control,
    ControlText,
    Link,
    ControlAccent,
};

class PlatformColors final
{
public:
    static QColor color(SystemColor color, ColorScheme scheme);
    // The colour's platform name ("systemBlue", "labelColor", ...).
    static QString name(SystemColor color);
    static std::optional<SystemColor> fromName(const QString &name);
    // The platform accent colour: what "System" accent means.
    static QColor accent(ColorScheme scheme) { return color(SystemColor::ControlAccent, scheme); }
};

} // namespace tolvu::core
