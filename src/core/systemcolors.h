// Fixed sRGB values standing in for the platform's named colours, in one table.
#pragma once

#include <QColor>
#include <QString>

namespace tolvu::core {

enum class Appearance { Light, Dark };

// "systemBlue", "systemGray", ..., "label", "secondaryLabel", "separator", ...; invalid QColor when unknown.
QColor systemColor(const QString &name, Appearance appearance = Appearance::Light);
inline QColor secondaryColor(Appearance appearance = Appearance::Light)
{
    return systemColor(QStringLiteral("secondaryLabel"), appearance);
}

} // namespace tolvu::core
