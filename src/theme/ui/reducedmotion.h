// Whether the desktop asks for fewer animations, with an override for tests.
#pragma once

#include <optional>

namespace tolvu::theme::ui {

// The desktop's animation switch where it can be read (GNOME's setting, KDE's animation speed,
// GTK's settings file), read once per process; false when none can be read.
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
