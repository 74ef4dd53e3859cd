/*
 * Maps each SystemColor to a fixed light and dark value and to a text name, all held in one
 * compile-time table. Lookups by colour go through entry(), which color() and name() share, while
 * fromName() searches the same rows by text, so it turns what name() returns back into the same
 * colour. Nothing here is mutable, so calls need no set-up or order. A new enumerator needs its
 * own row, since entry() has no fallback.
 */
#include "platformcolors.h"

#include <array>

namespace tolvu::core {

namespace {

// One row of the table. The name must be Latin-1 text, because name() and fromName() read it that
// way, and the QRgb values carry alpha in their top byte.
struct Entry
{
    SystemColor color;
    const char *name;
    QRgb light;
    QRgb dark;
};

// Packs a grey with straight, not premultiplied, alpha. The integer division rounds down: grey(0,
// 85) gets alpha 85 * 255 / 100 = 216, and 10 percent gives 25. Keep alphaPercent within 0 to 100,
// as qRgba keeps only the low eight bits of each part.
constexpr QRgb grey(int value, int alphaPercent)
{
    return qRgba(value, value, value, alphaPercent * 255 / 100);
}

// Chosen once; every view and the stylesheet resolve platform colours through this table. The label
// colours keep their order (primary, secondary, tertiary, each lighter than the one before) while each
// still reads at 4.5:1 on the window, the text background and the surfaces of its appearance.
constexpr std::array kTable{
    Entry{SystemColor::Blue, "systemBlue", qRgb(0x00, 0x7A, 0xFF), qRgb(0x0A, 0x84, 0xFF)},
    Entry{SystemColor::Purple, "systemPurple", qRgb(0xAF, 0x52, 0xDE), qRgb(0xBF, 0x5A, 0xF2)},
    Entry{SystemColor::Green, "systemGreen", qRgb(0x34, 0xC7, 0x59), qRgb(0x30, 0xD1, 0x58)},
    Entry{SystemColor::Orange, "systemOrange", qRgb(0xFF, 0x95, 0x00), qRgb(0xFF, 0x9F, 0x0A)},
    Entry{SystemColor::Red, "systemRed", qRgb(0xFF, 0x3B, 0x30), qRgb(0xFF, 0x45, 0x3A)},
    Entry{SystemColor::Pink, "systemPink", qRgb(0xFF, 0x2D, 0x55), qRgb(0xFF, 0x37, 0x5F)},
    Entry{SystemColor::Teal, "systemTeal", qRgb(0x30, 0xB0, 0xC7), qRgb(0x40, 0xC8, 0xE0)},
    Entry{SystemColor::Indigo, "systemIndigo", qRgb(0x58, 0x56, 0xD6), qRgb(0x5E, 0x5C, 0xE6)},
    Entry{SystemColor::Yellow, "systemYellow", qRgb(0xFF, 0xCC, 0x00), qRgb(0xFF, 0xD6, 0x0A)},
    Entry{SystemColor::Brown, "systemBrown", qRgb(0xA2, 0x84, 0x5E), qRgb(0xAC, 0x8E, 0x68)},
    Entry{SystemColor::Mint, "systemMint", qRgb(0x00, 0xC7, 0xBE), qRgb(0x63, 0xE6, 0xE2)},
    Entry{SystemColor::Cyan, "systemCyan", qRgb(0x32, 0xAD, 0xE6), qRgb(0x64, 0xD2, 0xFF)},
    Entry{SystemColor::Gray, "systemGray", qRgb(0x8E, 0x8E, 0x93), qRgb(0x8E, 0x8E, 0x93)},
    Entry{SystemColor::White, "white", qRgb(0xFF, 0xFF, 0xFF), qRgb(0xFF, 0xFF, 0xFF)},
    Entry{SystemColor::Black, "black", qRgb(0x00, 0x00, 0x00), qRgb(0x00, 0x00, 0x00)},
    Entry{SystemColor::Label, "labelColor", grey(0, 85), grey(255, 85)},
    Entry{SystemColor::SecondaryLabel, "secondaryLabelColor", grey(0, 70), grey(255, 70)},
    Entry{SystemColor::TertiaryLabel, "tertiaryLabelColor", grey(0, 60), grey(255, 58)},
    Entry{SystemColor::QuaternaryLabel, "quaternaryLabelColor", grey(0, 10), grey(255, 10)},
    Entry{SystemColor::PlaceholderText, "placeholderTextColor", grey(0, 58), grey(255, 56)},
    Entry{SystemColor::Text, "textColor", qRgb(0x00, 0x00, 0x00), qRgb(0xFF, 0xFF, 0xFF)},
    Entry{SystemColor::TextBackground, "textBackgroundColor", qRgb(0xFF, 0xFF, 0xFF), qRgb(0x1E, 0x1E, 0x1E)},
    Entry{SystemColor::ControlBackground, "controlBackgroundColor", qRgb(0xFF, 0xFF, 0xFF),
          qRgb(0x1E, 0x1E, 0x1E)},
    Entry{SystemColor::UnderPageBackground, "underPageBackgroundColor", qRgb(0xE3, 0xE3, 0xE3),
          qRgb(0x28, 0x28, 0x28)},
    Entry{SystemColor::WindowBackground, "windowBackgroundColor", qRgb(0xEC, 0xEC, 0xEC),
          qRgb(0x32, 0x32, 0x32)},
    Entry{SystemColor::SelectedContentBackground, "selectedContentBackgroundColor", qRgb(0x00, 0x63, 0xE1),
          qRgb(0x00, 0x58, 0xD0)},
    Entry{SystemColor::SelectedTextBackground, "selectedTextBackgroundColor", qRgb(0xB3, 0xD7, 0xFF),
          qRgb(0x3F, 0x63, 0x8B)},
    Entry{SystemColor::Separator, "separatorColor", grey(0, 10), grey(255, 10)},
    Entry{SystemColor::Grid, "gridColor", qRgb(0xE6, 0xE6, 0xE6), qRgb(0x1A, 0x1A, 0x1A)},
    Entry{SystemColor::Control, "controlColor", qRgb(0xFF, 0xFF, 0xFF), grey(255, 25)},
    Entry{SystemColor::ControlText, "controlTextColor", grey(0, 85), grey(255, 85)},
    Entry{SystemColor::Link, "linkColor", qRgb(0x00, 0x68, 0xDA), qRgb(0x41, 0x9C, 0xFF)},
    Entry{SystemColor::ControlAccent, "controlAccentColor", qRgb(0x00, 0x7A, 0xFF), qRgb(0x0A, 0x84, 0xFF)},
};

// Searches the rows in turn by colour, so they need not follow the order of the enum.
const Entry &entry(SystemColor color)
{
    for (const Entry &e : kTable) {
        if (e.color == color)
            return e;
    }
    // Reaching this point is undefined behaviour, so a colour passed in must have a row.
    Q_UNREACHABLE();
}

} // namespace

QColor PlatformColors::color(SystemColor color, ColorScheme scheme)
{
    const Entry &e = entry(color);
    // fromRgba keeps the alpha byte; the QColor constructor taking a QRgb ignores it and would
    // turn translucent colours such as Label opaque.
    return QColor::fromRgba(scheme == ColorScheme::Dark ? e.dark : e.light);
}

QString PlatformColors::name(SystemColor color)
{
    return QString::fromLatin1(entry(color).name);
}

// Matches the whole name including case, so "labelColor" gives Label, while "LabelColor" or
// "label" gives nullopt.
std::optional<SystemColor> PlatformColors::fromName(const QString &name)
{
    for (const Entry &e : kTable) {
        if (name == QLatin1StringView(e.name))
            return e.color;
    }
    return std::nullopt;
}

} // namespace tolvu::core
