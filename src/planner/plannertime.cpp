/*
 * Converts between moments, calendar days and the rows of a quarter-hour grid, in the zone passed
 * in. Days are stepped as QDate values and only then joined to a time of day through wallTime or
 * startOfDay, so a week that crosses a clock change keeps its wall times instead of drifting by an
 * hour. Of the slot functions just slotTime needs a zone; slot 0 begins at startHour.
 */
#include "plannertime.h"

#include <algorithm>
#include <cmath>

namespace tolvu::planner {

// An invalid date has dayOfWeek 0 and so gives 1, the same as Sunday's 7 % 7 + 1.
int weekdayNumber(const QDate &date)
{
    // Qt: 1 = Monday ... 7 = Sunday.
    return date.dayOfWeek() % 7 + 1;
}

QDateTime wallTime(const QDate &date, const QTime &time, const QTimeZone &zone)
{
    const QDateTime direct(date, time, zone);
    if (direct.isValid())
        return direct;
    // In a gap: read the wall time with the offset in force before it, which lands past the gap.
    const QDateTime asUtc(date, time, Qt::UTC);
    const int offsetBefore = zone.offsetFromUtc(asUtc.addDays(-1));
    // With a gap from 02:00 to 03:00 and an offset of +1 h before it, 02:30 becomes 01:30 UTC,
    // which the zone shows as 03:30.
    const QDateTime moved = asUtc.addSecs(-offsetBefore).toTimeZone(zone);
    return moved.isValid() ? moved : date.startOfDay(zone);
}

QDateTime startOfWeek(const QDateTime &date, int weekStartsOn, const QTimeZone &zone)
{
    if (weekStartsOn < 1 || weekStartsOn > 7)
        weekStartsOn = 2;
    const QDate day = date.toTimeZone(zone).date();
    // Adding 7 keeps the remainder non-negative: Sunday (1) in a week starting on Monday (2) gives
    // 6 days back.
    const int back = (weekdayNumber(day) - weekStartsOn + 7) % 7;
    return day.addDays(-back).startOfDay(zone);
}

double fractionalHour(const QDateTime &date, const QTimeZone &zone)
{
    const QTime time = date.toTimeZone(zone).time();
    return time.hour() + time.minute() / 60.0;
}

QDateTime atTime(const QDateTime &date, int hour, int minute, const QTimeZone &zone)
{
    const QDate day = date.toTimeZone(zone).date();
    if (!day.isValid() || hour < 0 || minute < 0 || minute > 59)
        return date;
    return wallTime(day.addDays(hour / 24), QTime(hour % 24, minute), zone);
}

bool isSameDay(const QDateTime &a, const QDateTime &b, const QTimeZone &zone)
{
    return a.toTimeZone(zone).date() == b.toTimeZone(zone).date();
}

QList<QDateTime> weekDays(const QDateTime &weekStart, bool hideWeekends, const QTimeZone &zone)
{
    const QDateTime local = weekStart.toTimeZone(zone);
    QList<QDateTime> days;
    days.reserve(7);
    for (int offset = 0; offset < 7; ++offset) {
        const QDate day = local.date().addDays(offset);
        if (!day.isValid())
            continue;
        const int weekday = weekdayNumber(day);
        if (hideWeekends && (weekday == 1 || weekday == 7))
            continue;
        days.append(wallTime(day, local.time(), zone));
    }
    return days;
}

QDateTime addWeeks(const QDateTime &weekStart, int weeks, const QTimeZone &zone)
{
    const QDateTime local = weekStart.toTimeZone(zone);
    // Widened before multiplying, so a large week count cannot overflow int.
    const QDate day = local.date().addDays(qint64(weeks) * 7);
    return day.isValid() ? wallTime(day, local.time(), zone) : weekStart;
}

int gridSlotCount(int startHour, int endHour)
{
    return std::max(0, (endHour - startHour) * kSlotsPerHour);
}

QDateTime slotTime(const QDateTime &day, int slot, int startHour, const QTimeZone &zone)
{
    return atTime(day, startHour + slot / kSlotsPerHour, (slot % kSlotsPerHour) * 15, zone);
}

double slotY(int slot, double slotHeight)
{
    return slot * slotHeight;
}

double timeY(double hours, int startHour, double slotHeight)
{
    return (hours - startHour) * kSlotsPerHour * slotHeight;
}

int slotForHour(double hours, int startHour)
{
    // The small bias keeps quarter hours, exact in binary, and minutes summed from sixtieths on their slot.
    return int(std::floor((hours - startHour) * kSlotsPerHour + 1e-9));
}

int slotCountForDuration(double seconds)
{
    if (!std::isfinite(seconds))
        return 1;
    // Clamped before the conversion, because a double outside int's range has no defined int
    // value; 2700 s gives 3 and 600 s gives 1.
    return std::max(1, int(std::clamp(seconds / kSlotSeconds, -1e9, 1e9)));
}

} // namespace tolvu::planner
