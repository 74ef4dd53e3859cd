// The workspace colour-name mapping: the colour a stored name stands for, resolved for a palette.
#pragma once

#include <theme/color.h>

#include <QColor>
#include <QPalette>
#include <QString>

namespace tolvu::iconpicker {

// The colour name stored on a workspace as a display colour.
// "systemBlue" ... "systemIndigo" (any letter case) give the named system colour; any other text
// is read as hex by its trimmed length (3, 6 or 8 characters), else opaque black.
theme::DynamicColor colorForName(const QString &name);

// The scheme a palette is drawn in: dark when its window colour is dark.
theme::ColorScheme colorSchemeOf(const QPalette &palette);

// A name's colour resolved for a palette (its highlight stands for the accent).
QColor resolvedColorForName(const QString &name, const QPalette &palette);

} // namespace tolvu::iconpicker
