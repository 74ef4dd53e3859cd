// Reads the desktop's light/dark preference for the "System" mode.
#pragma once

#include <theme/platformcolors.h>

#include <QPalette>
#include <QString>
#include <optional>

namespace tolvu::theme {

class SystemColorScheme final
{
public:
    // What the desktop says, gathered so the decision can be made (and tested) without it.
    struct Sources
    {
        QString gnomeColorScheme; // output of the GNOME "color-scheme" setting, e.g. "'prefer-dark'"
        QString gtkThemeVariable; // GTK_THEME, e.g. "Adwaita:dark"
        QString gtkSettings;      // text of the GTK settings.ini files
        std::optional<QPalette> platformPalette;
    };

    // Dark or light where a source tells; light when none does.
    static ColorScheme decide(const Sources &sources);
    // Reads the sources of this desktop (may run "gsettings" briefly).
    static Sources gather(const std::optional<QPalette> &platformPalette);
};

} // namespace tolvu::theme
