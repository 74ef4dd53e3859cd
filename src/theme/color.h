// Colour conversions shared by the program: three hex readers, one writer, and colours that differ
// between light and dark appearance.
#pragma once

#include <theme/platformcolors.h>

#include <QColor>
#include <QString>
#include <optional>

namespace tolvu::theme {

// A colour that resolves per appearance where it is drawn.
class DynamicColor final
{
public:
    DynamicColor() = default;
    static DynamicColor fixed(const QColor &color);
    // Keeps both texts; each resolution converts the text of its appearance anew.
    static DynamicColor adaptive(const QString &lightHex, const QString &darkHex);
    static DynamicColor system(SystemColor color);
    // The application's accent colour, supplied by whoever draws.
    static DynamicColor accent();

    // Multiplies the colour's own alpha (clamped to 0...1 on resolution).
    DynamicColor withOpacity(double factor) const;

    QColor resolve(ColorScheme scheme, const QColor &accent) const;
    double opacity() const { return m_opacity; }

private:
    enum class Kind { Fixed, Adaptive, System, Accent };
    Kind m_kind = Kind::Fixed;
    QColor m_color;
    QString m_light;
    QString m_dark;
    SystemColor m_system = SystemColor::Black;
    double m_opacity = 1.0;
};

class Color final
{
public:
    // Trims white space, drops every "#", reads a hex number: red bits 16-23, green 8-15, blue 0-7.
    // Absent when no hex digit can be read.
    static std::optional<QColor> fromHex(const QString &text);
    // Trims non-alphanumerics at the ends and picks channels by the trimmed length (8 ARGB, 6 RGB,
    // 3 short RGB); always a colour, opaque black for anything else.
    static QColor fromHexLenient(const QString &text);
    static DynamicColor adaptive(const QString &lightHex, const QString &darkHex);
    // "#%02X%02X%02X" of the truncated sRGB components; absent for a colour without an sRGB form.
    static std::optional<QString> hexString(const QColor &color);
};

// The reader of AppKit-level code and adaptive colours: like fromHexLenient's trimming, no
// digit-count test, black when nothing can be read.
class NSColor final
{
public:
    static QColor fromHex(const QString &text);
};

// Result of reading a hex number the way a scanner reads one from the start of a text.
std::optional<quint64> scanHexNumber(const QString &text);

// Truncated 0...255 components of a colour in sRGB; absent without an sRGB form.
struct Rgb8
{
    int red = 0;
    int green = 0;
    int blue = 0;
    double alpha = 1.0;
};
std::optional<Rgb8> srgbComponents(const QColor &color);

} // namespace tolvu::theme
