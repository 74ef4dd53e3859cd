// Whether the desktop asks for fewer animations.
#pragma once

namespace tolvu::account::ui {

// The desktop's animation switch where it can be read (GNOME's setting, KDE's animation speed,
// GTK's settings file), read once per process; false when none can be read.
bool desktopReducesMotion();

} // namespace tolvu::account::ui
