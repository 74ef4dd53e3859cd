// The closed sets of appearance choices and their raw texts (the stored values).
#pragma once

#include <theme/platformcolors.h>

#include <QColor>
#include <QList>
#include <QString>
#include <optional>

namespace tolvu::theme {

enum class ThemeMode { System, Light, Dark };
enum class ThemePreset { Apple, WarmCosy, Soft, Custom };
enum class AccentColorOption { System, Blue, Purple, Green, Orange, Red, Pink, Teal, Indigo, Custom };

// Raw texts; a value is made from a text only by an exact, case-sensitive match.
QString rawValue(ThemeMode mode);
QString rawValue(ThemePreset preset);
QString rawValue(AccentColorOption option);
std::optional<ThemeMode> themeModeFromRaw(const QString &text);
std::optional<ThemePreset> themePresetFromRaw(const QString &text);
std::optional<AccentColorOption> accentColorOptionFromRaw(const QString &text);

// All cases in declaration order (the order the settings window lists them).
QList<ThemeMode> allThemeModes();
QList<ThemePreset> allThemePresets();
QList<AccentColorOption> allAccentColorOptions();

// The preferred colour scheme of a mode; absent for System (the desktop's preference applies).
std::optional<ColorScheme> colorScheme(ThemeMode mode);

// The fixed colour a named option stands for; absent for System and Custom.
std::optional<QColor> color(AccentColorOption option);

} // namespace tolvu::theme
