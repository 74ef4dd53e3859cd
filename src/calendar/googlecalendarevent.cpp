#include "googlecalendarevent.h"

namespace tolvu::calendar {

std::optional<QColor> GoogleCalendarEvent::color() const
{
    if (!colorHex)
        return std::nullopt;
    QString hex = colorHex->trimmed();
    hex.remove(QLatin1Char('#'));
    bool ok = false;
    const qulonglong value = hex.toULongLong(&ok, 16);
    if (!ok || hex.isEmpty())
        return std::nullopt;
    return QColor(int((value >> 16) & 0xff), int((value >> 8) & 0xff), int(value & 0xff));
}

} // namespace tolvu::calendar
