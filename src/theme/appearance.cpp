/*
 * Maps the appearance choices to their raw texts and back, and to the colour scheme or fixed
 * accent colour behind them. The texts are spelled only in the rawValue switches; reading one back
 * runs the cases of a table through rawValue and compares, so both directions use the same
 * spelling. The same tables feed the lists of all cases. A new enumerator therefore needs a switch
 * branch as well as a table entry.
 */
#include "appearance.h"

namespace tolvu::theme {

namespace {

// Linear search in which the array's element type picks the rawValue overload. That is why
// "System" and "Custom" may occur in more than one set, while within a set the texts must differ,
// since the first match wins. "light" finds nothing, because the text is "Light".
template <typename T, std::size_t N> std::optional<T> fromRaw(const QString &text, const T (&cases)[N])
{
    for (T value : cases) {
        if (rawValue(value) == text)
            return value;
    }
    return std::nullopt;
}

// These tables must keep the declaration order of the enums. A case left out here would still be
// written by rawValue but could no longer be read back or listed.
constexpr ThemeMode kModes[] = {ThemeMode::System, ThemeMode::Light, ThemeMode::Dark};
constexpr ThemePreset kPresets[] = {ThemePreset::Apple, ThemePreset::WarmCosy, ThemePreset::Soft,
                                    ThemePreset::Custom};
constexpr AccentColorOption kAccents[] = {
    AccentColorOption::System, AccentColorOption::Blue,   AccentColorOption::Purple, AccentColorOption::Green,
    AccentColorOption::Orange, AccentColorOption::Red,    AccentColorOption::Pink,   AccentColorOption::Teal,
    AccentColorOption::Indigo, AccentColorOption::Custom,
};

} // namespace

QString rawValue(ThemeMode mode)
{
    switch (mode) {
    case ThemeMode::System:
        return QStringLiteral("System");
    case ThemeMode::Light:
        return QStringLiteral("Light");
    case ThemeMode::Dark:
        return QStringLiteral("Dark");
    }
    // Reached only by a value outside the enumerators, such as one cast from an integer; the
    // result is a null text.
    return {};
}

QString rawValue(ThemePreset preset)
{
    switch (preset) {
    case ThemePreset::Apple:
        // This text differs from the enumerator's name. Changing it would make values stored
        // earlier unreadable for themePresetFromRaw.
        return QStringLiteral("Apple Native");
    case ThemePreset::WarmCosy:
        return QStringLiteral("Warm & Cosy");
    case ThemePreset::Soft:
        return QStringLiteral("Soft");
    case ThemePreset::Custom:
        return QStringLiteral("Custom");
    }
    return {};
}

QString rawValue(AccentColorOption option)
{
    switch (option) {
    case AccentColorOption::System:
        return QStringLiteral("System");
    case AccentColorOption::Blue:
        return QStringLiteral("Blue");
    case AccentColorOption::Purple:
        return QStringLiteral("Purple");
    case AccentColorOption::Green:
        return QStringLiteral("Green");
    case AccentColorOption::Orange:
        return QStringLiteral("Orange");
    case AccentColorOption::Red:
        return QStringLiteral("Red");
    case AccentColorOption::Pink:
        return QStringLiteral("Pink");
    case AccentColorOption::Teal:
        return QStringLiteral("Teal");
    case AccentColorOption::Indigo:
        return QStringLiteral("Indigo");
    case AccentColorOption::Custom:
        return QStringLiteral("Custom");
    }
    return {};
}

std::optional<ThemeMode> themeModeFromRaw(const QString &text)
{
    return fromRaw(text, kModes);
}
std::optional<ThemePreset> themePresetFromRaw(const QString &text)
{
    return fromRaw(text, kPresets);
}
std::optional<AccentColorOption> accentColorOptionFromRaw(const QString &text)
{
    return fromRaw(text, kAccents);
}

QList<ThemeMode> allThemeModes()
{
    // The two pointers select the range constructor, so each call builds a new list from the
    // table.
    return {std::begin(kModes), std::end(kModes)};
}
QList<ThemePreset> allThemePresets()
{
    return {std::begin(kPresets), std::end(kPresets)};
}
QList<AccentColorOption> allAccentColorOptions()
{
    return {std::begin(kAccents), std::end(kAccents)};
}

std::optional<ColorScheme> colorScheme(ThemeMode mode)
{
    switch (mode) {
    case ThemeMode::System:
        return std::nullopt;
    case ThemeMode::Light:
        return ColorScheme::Light;
    case ThemeMode::Dark:
        return ColorScheme::Dark;
    }
    return std::nullopt;
}

std::optional<QColor> color(AccentColorOption option)
{
    // A named accent is one fixed sRGB colour: the light value of the standard colour.
    auto standard = [](SystemColor c) { return PlatformColors::color(c, ColorScheme::Light); };
    switch (option) {
    case AccentColorOption::Blue:
        return standard(SystemColor::Blue);
    case AccentColorOption::Purple:
        return standard(SystemColor::Purple);
    case AccentColorOption::Green:
        return standard(SystemColor::Green);
    case AccentColorOption::Orange:
        return standard(SystemColor::Orange);
    case AccentColorOption::Red:
        return standard(SystemColor::Red);
    case AccentColorOption::Pink:
        return standard(SystemColor::Pink);
    case AccentColorOption::Teal:
        return standard(SystemColor::Teal);
    case AccentColorOption::Indigo:
        return standard(SystemColor::Indigo);
    // Both are named instead of using a default label, so a compiler that checks switches over
    // enums can still point out a new enumerator that has no branch.
    case AccentColorOption::System:
    case AccentColorOption::Custom:
        return std::nullopt;
    }
    return std::nullopt;
}

} // namespace tolvu::theme
