// English relative date-time texts ("5 min. ago", "in 2 days").
#pragma once

#include <QDateTime>
#include <QString>

namespace tolvu::core {

enum class RelativeStyle { Abbreviated, Full };

QString relativeDateText(const QDateTime &date, const QDateTime &now, RelativeStyle style);

} // namespace tolvu::core
