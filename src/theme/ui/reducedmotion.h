// Whether the desktop asks for fewer animations, with an override for tests.
#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace tolvu::theme::ui {

// Where the running desktop keeps its animation switch.
struct DesktopMotionSources
{
    // XDG_CURRENT_DESKTOP: names separated by colons, such as "ubuntu:GNOME" or "KDE".
    QString currentDesktop;
    // The configuration folders, the user's first (XDG_CONFIG_HOME, then XDG_CONFIG_DIRS).
    QStringList configDirs;
    // GNOME's "enable-animations" as gsettings prints it ("true", "false"); none when unreadable.
    std::function<std::optional<QString>()> gnomeEnableAnimations;

    // This process's environment, folders and gsettings.
    static DesktopMotionSources system();
};

// GNOME's setting under GNOME, KDE's animation speed (and the GTK settings file that Plasma keeps in
// step) under KDE, the GTK settings file elsewhere; true when one that is read asks for less motion.
bool desktopReducesMotion(const DesktopMotionSources &sources);

// The desktop's answer for this process, read once.
bool desktopReducesMotion();

// What every view asks before it animates: the override while one is in place, else the desktop.
bool reducesMotion();

// Sets what reducesMotion() answers for its lifetime; the previous answer returns at its end.
class ReducedMotionOverride final
{
public:
    explicit ReducedMotionOverride(bool reduces);
    ~ReducedMotionOverride();
    ReducedMotionOverride(const ReducedMotionOverride &) = delete;
    ReducedMotionOverride &operator=(const ReducedMotionOverride &) = delete;

private:
    std::optional<bool> m_previous;
};

} // namespace tolvu::theme::ui
