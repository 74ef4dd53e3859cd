// Where the application keeps its files.
#pragma once

#include <QString>

namespace tolvu::core {

// GenericDataLocation/Tolvu (normally ~/.local/share/Tolvu), created when missing.
QString applicationFolder();

} // namespace tolvu::core
