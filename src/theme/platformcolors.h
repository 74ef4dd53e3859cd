// The platform colour table lives in core (the models use it too).
#pragma once

#include <core/platformcolors.h>

namespace tolvu::theme {
using core::ColorScheme;
using core::PlatformColors;
using core::SystemColor;
} // namespace tolvu::theme
