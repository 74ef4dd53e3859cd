// The planner's time vocabulary: weeks that start on a chosen weekday, the displayed days, 15-minute
// slots and their positions. Pure functions; each takes the time zone it counts days and hours in.
#pragma once

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QTime>
#include <QTimeZone>

namespace tolvu::planner {

inline constexpr int kSlotsPerHour = 4;
inline constexpr int kSlotSeconds = 900;

// 1 = Sunday, 2 = Monday, ..., 7 = Saturday (not Qt's numbering).
int weekdayNumber(const QDate &date);

// The moment a wall time of a day has in the zone. A wall time the day lacks moves forward by the
// gap; a repeated one takes the later (standard time) moment.
QDateTime wallTime(const QDate &date, const QTime &time, const QTimeZone &zone);

// The start of the latest day on or before `date` whose weekday is `weekStartsOn` (outside 1-7
// counts as 2, Monday). A day starts at QDate::startOfDay (01:00 where midnight is skipped).
QDateTime startOfWeek(const QDateTime &date, int weekStartsOn, const QTimeZone &zone);

// The time of day in hours (hour + minute / 60); seconds are ignored.
double fractionalHour(const QDateTime &date, const QTimeZone &zone);

// The same calendar day at hour:minute:00; an hour of 24 or more runs into the following days.
QDateTime atTime(const QDateTime &date, int hour, int minute, const QTimeZone &zone);

// Whether two moments lie on the same calendar day of the zone.
bool isSameDay(const QDateTime &a, const QDateTime &b, const QTimeZone &zone);

// The days shown for a week: weekStart plus 0-6 days at its time of day, without Saturday and
// Sunday when weekends are hidden.
QList<QDateTime> weekDays(const QDateTime &weekStart, bool hideWeekends, const QTimeZone &zone);

// weekStart moved by whole weeks, at the same wall time.
QDateTime addWeeks(const QDateTime &weekStart, int weeks, const QTimeZone &zone);

// Slots of a grid from startHour to endHour; never negative.
int gridSlotCount(int startHour, int endHour);
// The start of slot `slot` on the day: startHour + slot / 4 hours, (slot mod 4) x 15 minutes.
QDateTime slotTime(const QDateTime &day, int slot, int startHour, const QTimeZone &zone);
// The top edge of a slot below the top of the grid.
double slotY(int slot, double slotHeight);
// The exact vertical position of a time of day (hours).
double timeY(double hours, int startHour, double slotHeight);
// The slot a time of day (hours) falls in, rounded down: 07:50 with startHour 8 gives -1.
int slotForHour(double hours, int startHour);
// A duration's length in slots: duration / 900 truncated, at least 1.
int slotCountForDuration(double seconds);

} // namespace tolvu::planner
