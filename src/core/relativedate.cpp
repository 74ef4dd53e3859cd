#include "relativedate.h"

#include <array>
#include <cstdlib>

namespace tolvu::core {

namespace {

struct Unit
{
    qint64 seconds;
    const char *abbreviatedOne;
    const char *abbreviatedMany;
    const char *fullOne;
    const char *fullMany;
    const char *namedLast; // one unit ago, when it has a name
    const char *namedNext; // in one unit
};

// Largest unit first; the first unit the distance reaches names it.
constexpr std::array<Unit, 7> kUnits{{
    {365 * 86400, "yr.", "yr.", "year", "years", "last year", "next year"},
    {30 * 86400, "mo.", "mo.", "month", "months", "last month", "next month"},
    {7 * 86400, "wk.", "wk.", "week", "weeks", "last week", "next week"},
    {86400, "day", "days", "day", "days", "yesterday", "tomorrow"},
    {3600, "hr.", "hr.", "hour", "hours", nullptr, nullptr},
    {60, "min.", "min.", "minute", "minutes", nullptr, nullptr},
    {1, "sec.", "sec.", "second", "seconds", nullptr, nullptr},
}};

} // namespace

QString relativeDateText(const QDateTime &date, const QDateTime &now, RelativeStyle style)
{
    const qint64 delta = now.secsTo(date); // negative: in the past
    const qint64 distance = std::llabs(delta);
    const Unit *unit = &kUnits.back();
    for (const Unit &u : kUnits) {
        if (distance >= u.seconds) {
            unit = &u;
            break;
        }
    }
    const qint64 count = distance / unit->seconds;
    const bool one = count == 1;
    if (style == RelativeStyle::Named) {
        if (count == 0)
            return QStringLiteral("now");
        if (const char *named = delta < 0 ? unit->namedLast : unit->namedNext; one && named)
            return QLatin1String(named);
    }
    const char *name = style == RelativeStyle::Abbreviated
                           ? (one ? unit->abbreviatedOne : unit->abbreviatedMany)
                           : (one ? unit->fullOne : unit->fullMany);
    const QString amount = QString::number(count) + u' ' + QLatin1String(name);
    // A date in the same second as now (a document saved just now) reads as past, not "in 0 sec.".
    return delta <= 0 ? QString(amount + QLatin1String(" ago")) : QString(QLatin1String("in ") + amount);
}

} // namespace tolvu::core
