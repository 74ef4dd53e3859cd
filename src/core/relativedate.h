// English relative date-time texts ("5 min. ago", "in 2 days"; named: "now", "yesterday").
#pragma once

#include <QDateTime>
#include <QString>

namespace tolvu::core {

// Named: the full units, with the names of the day, week, month and year next to now ("yesterday",
// "next week") and "now" within the same second.
enum class RelativeStyle { Abbreviated, Full, Named };

QString relativeDateText(const QDateTime &date, const QDateTime &now, RelativeStyle style);

} // namespace tolvu::core
