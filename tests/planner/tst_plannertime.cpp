/*
 * Checks the planner's date and grid arithmetic against fixed tables, chiefly on days when clocks
 * change, and the equality of its drag-mode values. Most tests are pairs: a slot ending in _data
 * fills the rows, and Qt Test then runs the slot of the same name once per row. In the zone tests,
 * times travel as ISO text, moment() parses them, the planner function works in the named zone,
 * and iso() turns results back into text carrying the offset. Comparing that text catches both a
 * wrong wall time and a right one with the wrong offset.
 */
#include <planner/calendardragmode.h>
#include <planner/plannertime.h>

#include <QTest>

using namespace Qt::StringLiterals;

using namespace tolvu::planner;

namespace {

// Looking up an unknown zone ID yields an invalid zone rather than an error, so
// zonesAreAvailable() tests both constants explicitly.
const QTimeZone kBerlin("Europe/Berlin");
const QTimeZone kSantiago("America/Santiago");

// Rows carry zone names as QString, while QTimeZone takes its ID as a QByteArray, hence the
// conversion.
QTimeZone zoneNamed(const QString &name)
{
    return QTimeZone(name.toUtf8());
}

// Converts to the zone first, so the printed offset is the one in force there at that moment. This
// is what separates the two 02:30s of 2024-10-27: +02:00 for the first, +01:00 for the second.
// Qt::ISODate prints whole seconds, so milliseconds never take part in a comparison.
QString iso(const QDateTime &moment, const QTimeZone &zone)
{
    return moment.toTimeZone(zone).toString(Qt::ISODate);
}

// A moment given as local wall time with its offset, e.g. "2024-10-27T02:30:00+01:00".
QDateTime moment(const QString &text)
{
    // The result knows its offset but not its zone, so it can't tell where the clocks change. That
    // is why the planner functions also receive a zone.
    return QDateTime::fromString(text, Qt::ISODate);
}

} // namespace

class PlannerTimeTest : public QObject
{
    Q_OBJECT

private slots:
    void zonesAreAvailable();
    void weekdayNumbering();
    void startOfWeek_data();
    void startOfWeek();
    void weekDays_data();
    void weekDays();
    void fractionalHour_data();
    void fractionalHour();
    void atTime_data();
    void atTime();
    void addWeeks_data();
    void addWeeks();
    void slotArithmetic();
    void slotForHour_roundsDown_data();
    void slotForHour_roundsDown();
    void slotCountForDuration_data();
    void slotCountForDuration();
    void dragModeEquality();
};

void PlannerTimeTest::zonesAreAvailable()
{
    // These two checks come first because an invalid zone also makes invalid date-times, and the
    // negated checks below would then pass for the wrong reason.
    QVERIFY(kBerlin.isValid());
    QVERIFY(kSantiago.isValid());
    // The days the tables rely on: Berlin springs forward and falls back, Santiago skips midnight.
    QVERIFY(!QDateTime(QDate(2024, 3, 31), QTime(2, 30), kBerlin).isValid());
    // In Santiago, 2024-09-08 begins at 01:00-03:00, directly after 23:59:59-04:00 on the 7th.
    QVERIFY(!QDateTime(QDate(2024, 9, 8), QTime(0, 0), kSantiago).isValid());
}

void PlannerTimeTest::weekdayNumbering()
{
    // The numbering runs from 1 for Sunday to 7 for Saturday, unlike QDate::dayOfWeek(), where
    // Monday is 1 and Sunday is 7. The weekStartsOn column of startOfWeek_data() uses the same
    // numbers.
    QCOMPARE(weekdayNumber(QDate(2024, 3, 31)), 1); // Sunday
    QCOMPARE(weekdayNumber(QDate(2024, 4, 1)), 2);  // Monday
    QCOMPARE(weekdayNumber(QDate(2024, 3, 30)), 7); // Saturday
}

void PlannerTimeTest::startOfWeek_data()
{
    QTest::addColumn<QString>("zone");
    QTest::addColumn<QString>("date");
    QTest::addColumn<int>("weekStartsOn");
    QTest::addColumn<QString>("expected");

    const QString berlin = u"Europe/Berlin"_s;
    const QString santiago = u"America/Santiago"_s;
    // Sunday is the last day of a Monday week, so the result lies six days back. Its offset is
    // +01:00 because the clocks change later, on the 31st itself.
    QTest::newRow("Monday week of a Sunday afternoon") << berlin << u"2024-03-31T15:00:00+02:00"_s << 2
                                                       << u"2024-03-25T00:00:00+01:00"_s;
    // The 31st has 23 hours. Going back 24 hours from Monday's midnight would land on 23:00 of the
    // 30th, so the step has to be made in calendar days.
    QTest::newRow("Sunday week of a Monday") << berlin << u"2024-04-01T10:00:00+02:00"_s << 1
                                             << u"2024-03-31T00:00:00+01:00"_s;
    QTest::newRow("Saturday week of a Friday") << berlin << u"2024-03-29T09:00:00+01:00"_s << 7
                                               << u"2024-03-23T00:00:00+01:00"_s;
    QTest::newRow("Saturday week of a Saturday afternoon") << berlin << u"2024-03-30T15:00:00+01:00"_s << 7
                                                           << u"2024-03-30T00:00:00+01:00"_s;
    QTest::newRow("start of the week is unchanged") << berlin << u"2024-03-25T00:00:00+01:00"_s << 2
                                                    << u"2024-03-25T00:00:00+01:00"_s;
    // One minute before Monday still belongs to the old week, which began six days earlier, on the
    // 18th.
    QTest::newRow("just before the week starts") << berlin << u"2024-03-24T23:59:00+01:00"_s << 2
                                                 << u"2024-03-18T00:00:00+01:00"_s;
    QTest::newRow("spring-forward day, after the gap") << berlin << u"2024-03-31T03:30:00+02:00"_s << 1
                                                       << u"2024-03-31T00:00:00+01:00"_s;
    // The expected midnight is three and a half hours before this moment, since the hour from
    // 02:00 has already run once at +02:00.
    QTest::newRow("fall-back day, second 02:30") << berlin << u"2024-10-27T02:30:00+01:00"_s << 1
                                                 << u"2024-10-27T00:00:00+02:00"_s;
    QTest::newRow("fall-back day, first 02:30") << berlin << u"2024-10-27T02:30:00+02:00"_s << 2
                                                << u"2024-10-21T00:00:00+02:00"_s;
    // With no 00:00 on this date, the week starts at the first moment the day has.
    QTest::newRow("skipped midnight starts the day at 01:00") << santiago << u"2024-09-08T12:00:00-03:00"_s << 1
                                                              << u"2024-09-08T01:00:00-03:00"_s;
    QTest::newRow("week after a skipped midnight") << santiago << u"2024-09-10T08:00:00-03:00"_s << 1
                                                   << u"2024-09-08T01:00:00-03:00"_s;
    // The skipped midnight lies inside this week but isn't its start, so the result is an ordinary
    // midnight at the earlier offset, -04:00.
    QTest::newRow("Monday week over a skipped midnight") << santiago << u"2024-09-08T09:00:00-03:00"_s << 2
                                                         << u"2024-09-02T00:00:00-04:00"_s;
    // At the end of this Saturday the clocks go back from 24:00 to 23:00. Read with the earlier
    // offset, -03:00, the moment would be 00:30 on Sunday and fall into the next week.
    QTest::newRow("repeated hour before midnight") << santiago << u"2024-04-06T23:30:00-04:00"_s << 1
                                                   << u"2024-03-31T00:00:00-03:00"_s;
    QTest::newRow("week start outside 1-7 counts as Monday") << berlin << u"2024-03-31T15:00:00+02:00"_s << 9
                                                             << u"2024-03-25T00:00:00+01:00"_s;
    // This row pins down the fallback better than the one with 9, which wrapping by seven would
    // also turn into 2, Monday. Wrapping 0 would give 7, Saturday, and so 2024-03-30.
    QTest::newRow("week start 0 counts as Monday") << berlin << u"2024-04-03T15:00:00+02:00"_s << 0
                                                   << u"2024-04-01T00:00:00+02:00"_s;
}

void PlannerTimeTest::startOfWeek()
{
    QFETCH(QString, zone);
    QFETCH(QString, date);
    QFETCH(int, weekStartsOn);
    QFETCH(QString, expected);
    const QTimeZone z = zoneNamed(zone);
    // The qualified name is needed: inside this member function a plain startOfWeek would find the
    // test slot, which hides the planner function. The other slots that share a name with the
    // function they test do the same.
    QCOMPARE(iso(tolvu::planner::startOfWeek(moment(date), weekStartsOn, z), z), expected);
}

void PlannerTimeTest::weekDays_data()
{
    QTest::addColumn<QString>("zone");
    QTest::addColumn<QString>("weekStart");
    QTest::addColumn<bool>("hideWeekends");
    QTest::addColumn<QStringList>("expected");

    const QString berlin = u"Europe/Berlin"_s;
    QTest::newRow("seven days over the spring change")
        << berlin << u"2024-03-25T00:00:00+01:00"_s << false
        << QStringList{u"2024-03-25T00:00:00+01:00"_s, u"2024-03-26T00:00:00+01:00"_s, u"2024-03-27T00:00:00+01:00"_s,
                       u"2024-03-28T00:00:00+01:00"_s, u"2024-03-29T00:00:00+01:00"_s, u"2024-03-30T00:00:00+01:00"_s,
                       u"2024-03-31T00:00:00+01:00"_s};
    // The first day lasts 25 hours. Steps of 24 hours would put the second entry at 23:00 on the
    // 27th.
    QTest::newRow("seven days from the fall-back day")
        << berlin << u"2024-10-27T00:00:00+02:00"_s << false
        << QStringList{u"2024-10-27T00:00:00+02:00"_s, u"2024-10-28T00:00:00+01:00"_s, u"2024-10-29T00:00:00+01:00"_s,
                       u"2024-10-30T00:00:00+01:00"_s, u"2024-10-31T00:00:00+01:00"_s, u"2024-11-01T00:00:00+01:00"_s,
                       u"2024-11-02T00:00:00+01:00"_s};
    // One expected list serves three week starts, because Saturday and Sunday are dropped wherever
    // they fall: the 23rd and 24th, the 24th and 30th, or the 30th and 31st.
    const QStringList weekdays{u"2024-03-25T00:00:00+01:00"_s, u"2024-03-26T00:00:00+01:00"_s,
                               u"2024-03-27T00:00:00+01:00"_s, u"2024-03-28T00:00:00+01:00"_s,
                               u"2024-03-29T00:00:00+01:00"_s};
    QTest::newRow("weekends hidden, Saturday week") << berlin << u"2024-03-23T00:00:00+01:00"_s << true << weekdays;
    QTest::newRow("weekends hidden, Sunday week") << berlin << u"2024-03-24T00:00:00+01:00"_s << true << weekdays;
    QTest::newRow("weekends hidden, Monday week") << berlin << u"2024-03-25T00:00:00+01:00"_s << true << weekdays;
    QTest::newRow("skipped midnight moves forward by the gap")
        << u"America/Santiago"_s << u"2024-09-02T00:00:00-04:00"_s << false
        << QStringList{u"2024-09-02T00:00:00-04:00"_s, u"2024-09-03T00:00:00-04:00"_s, u"2024-09-04T00:00:00-04:00"_s,
                       u"2024-09-05T00:00:00-04:00"_s, u"2024-09-06T00:00:00-04:00"_s, u"2024-09-07T00:00:00-04:00"_s,
                       u"2024-09-08T01:00:00-03:00"_s};
    // The start is what startOfWeek() gives for this week. Its 01:00 is kept on the later days,
    // although they do have a midnight. Sunday the 8th and Saturday the 14th are dropped.
    QTest::newRow("the week start's time of day carries over")
        << u"America/Santiago"_s << u"2024-09-08T01:00:00-03:00"_s << true
        << QStringList{u"2024-09-09T01:00:00-03:00"_s, u"2024-09-10T01:00:00-03:00"_s, u"2024-09-11T01:00:00-03:00"_s,
                       u"2024-09-12T01:00:00-03:00"_s, u"2024-09-13T01:00:00-03:00"_s};
}

void PlannerTimeTest::weekDays()
{
    QFETCH(QString, zone);
    QFETCH(QString, weekStart);
    QFETCH(bool, hideWeekends);
    QFETCH(QStringList, expected);
    const QTimeZone z = zoneNamed(zone);
    QStringList days;
    for (const QDateTime &day : tolvu::planner::weekDays(moment(weekStart), hideWeekends, z))
        days.append(iso(day, z));
    // Comparing whole lists also checks the number of days and their order.
    QCOMPARE(days, expected);
}

void PlannerTimeTest::fractionalHour_data()
{
    QTest::addColumn<QString>("zone");
    QTest::addColumn<QString>("date");
    QTest::addColumn<double>("expected");

    // 45 of 60 minutes give 0.75; counting the 30 seconds would give about 9.758.
    QTest::newRow("seconds are ignored") << u"Europe/Berlin"_s << u"2024-05-15T09:45:30+02:00"_s << 9.75;
    QTest::newRow("midnight") << u"Europe/Berlin"_s << u"2024-05-15T00:00:00+02:00"_s << 0.0;
    // The value is the clock reading, not the time elapsed since midnight: just 2.25 hours have
    // passed here. On the fall-back day below, 3.5 hours have passed at 2.5.
    QTest::newRow("after the spring gap") << u"Europe/Berlin"_s << u"2024-03-31T03:15:00+02:00"_s << 3.25;
    QTest::newRow("second 02:30 of the fall-back day") << u"Europe/Berlin"_s << u"2024-10-27T02:30:00+01:00"_s << 2.5;
    QTest::newRow("first hour after a skipped midnight") << u"America/Santiago"_s << u"2024-09-08T01:30:00-03:00"_s
                                                         << 1.5;
    // 02:00 UTC is 22:00 on the previous day in Santiago, at -04:00.
    QTest::newRow("read in the zone, not in UTC") << u"America/Santiago"_s << u"2024-05-15T02:00:00Z"_s << 22.0;
}

void PlannerTimeTest::fractionalHour()
{
    QFETCH(QString, zone);
    QFETCH(QString, date);
    QFETCH(double, expected);
    // QCOMPARE allows doubles a small relative error, which shrinks to nothing when the expected
    // value is 0.0, so midnight must come out as exactly zero.
    QCOMPARE(tolvu::planner::fractionalHour(moment(date), zoneNamed(zone)), expected);
}

void PlannerTimeTest::atTime_data()
{
    QTest::addColumn<QString>("zone");
    QTest::addColumn<QString>("date");
    QTest::addColumn<int>("hour");
    QTest::addColumn<int>("minute");
    QTest::addColumn<QString>("expected");

    // The input supplies just the day; its own hour, minute and seconds are discarded.
    QTest::newRow("any moment of the day") << u"Europe/Berlin"_s << u"2024-05-15T17:21:44+02:00"_s << 10 << 45
                                           << u"2024-05-15T10:45:00+02:00"_s;
    // 02:30 is pushed on by the length of the gap, one hour, to 03:30, not to the gap's end at
    // 03:00.
    QTest::newRow("a wall time the day lacks moves forward") << u"Europe/Berlin"_s << u"2024-03-31T12:00:00+02:00"_s
                                                             << 2 << 30 << u"2024-03-31T03:30:00+02:00"_s;
    QTest::newRow("just after the gap") << u"Europe/Berlin"_s << u"2024-03-31T12:00:00+02:00"_s << 3 << 0
                                        << u"2024-03-31T03:00:00+02:00"_s;
    // 02:30 occurs at +02:00 and again at +01:00; the second is expected.
    QTest::newRow("a repeated wall time takes the later moment")
        << u"Europe/Berlin"_s << u"2024-10-27T12:00:00+01:00"_s << 2 << 30 << u"2024-10-27T02:30:00+01:00"_s;
    QTest::newRow("skipped midnight") << u"America/Santiago"_s << u"2024-09-08T12:00:00-03:00"_s << 0 << 0
                                      << u"2024-09-08T01:00:00-03:00"_s;
    QTest::newRow("inside the skipped hour") << u"America/Santiago"_s << u"2024-09-08T12:00:00-03:00"_s << 0 << 30
                                             << u"2024-09-08T01:30:00-03:00"_s;
    // Hour 24 is accepted as the end of the day, so a range ending at midnight needs no special
    // case.
    QTest::newRow("hour 24 is the next midnight") << u"Europe/Berlin"_s << u"2024-05-15T10:00:00+02:00"_s << 24 << 0
                                                  << u"2024-05-16T00:00:00+02:00"_s;
}

void PlannerTimeTest::atTime()
{
    QFETCH(QString, zone);
    QFETCH(QString, date);
    QFETCH(int, hour);
    QFETCH(int, minute);
    QFETCH(QString, expected);
    const QTimeZone z = zoneNamed(zone);
    QCOMPARE(iso(tolvu::planner::atTime(moment(date), hour, minute, z), z), expected);
}

void PlannerTimeTest::addWeeks_data()
{
    QTest::addColumn<QString>("zone");
    QTest::addColumn<QString>("weekStart");
    QTest::addColumn<int>("weeks");
    QTest::addColumn<QString>("expected");

    // A week here is seven calendar days. Adding 168 hours would give 01:00 on 1 April, as the
    // week is an hour short.
    QTest::newRow("next week over the spring change") << u"Europe/Berlin"_s << u"2024-03-25T00:00:00+01:00"_s << 1
                                                      << u"2024-04-01T00:00:00+02:00"_s;
    // Negative counts go back. Subtracting 168 hours would give 01:00 on the 21st, since this week
    // has an extra hour.
    QTest::newRow("previous week over the fall change") << u"Europe/Berlin"_s << u"2024-10-28T00:00:00+01:00"_s << -1
                                                        << u"2024-10-21T00:00:00+02:00"_s;
    QTest::newRow("onto a skipped midnight") << u"America/Santiago"_s << u"2024-09-01T00:00:00-04:00"_s << 1
                                             << u"2024-09-08T01:00:00-03:00"_s;
    QTest::newRow("across a year") << u"Europe/Berlin"_s << u"2024-12-30T00:00:00+01:00"_s << 1
                                   << u"2025-01-06T00:00:00+01:00"_s;
}

void PlannerTimeTest::addWeeks()
{
    QFETCH(QString, zone);
    QFETCH(QString, weekStart);
    QFETCH(int, weeks);
    QFETCH(QString, expected);
    const QTimeZone z = zoneNamed(zone);
    QCOMPARE(iso(tolvu::planner::addWeeks(moment(weekStart), weeks, z), z), expected);
}

void PlannerTimeTest::slotArithmetic()
{
    const QDateTime day = moment(u"2024-05-15T13:00:00+02:00"_s);
    // Slots are 15 minutes long and count from the start hour: 8:00 plus 5 × 15 minutes is 9:15.
    // The 13:00 in the input doesn't matter.
    QCOMPARE(iso(slotTime(day, 5, 8, kBerlin), kBerlin), u"2024-05-15T09:15:00+02:00"_s);
    QCOMPARE(iso(slotTime(day, 0, 8, kBerlin), kBerlin), u"2024-05-15T08:00:00+02:00"_s);
    QCOMPARE(iso(slotTime(day, 95, 0, kBerlin), kBerlin), u"2024-05-15T23:45:00+02:00"_s);
    // Slot 8 of the spring-forward day is 02:00, which the day lacks.
    QCOMPARE(iso(slotTime(moment(u"2024-03-31T12:00:00+02:00"_s), 8, 0, kBerlin), kBerlin),
             u"2024-03-31T03:00:00+02:00"_s);

    QCOMPARE(gridSlotCount(0, 24), 96);
    QCOMPARE(gridSlotCount(0, 24) * 16.0, 1536.0);
    QCOMPARE(gridSlotCount(8, 18), 40);
    // A reversed range gives no slots rather than -40.
    QCOMPARE(gridSlotCount(18, 8), 0);
    QCOMPARE(slotY(5, 16), 80.0);
    // An hour takes four slots of height 16, so 64. The position isn't snapped to a slot: 10:07
    // gives about 647.5, while its slot starts at 640.
    QCOMPARE(timeY(10 + 7 / 60.0, 0, 16), (10 + 7 / 60.0) * 64);
    // Times before the start hour give negative positions, (6 - 8) × 64, and aren't clamped to
    // zero.
    QCOMPARE(timeY(6, 8, 16), -128.0);
}

void PlannerTimeTest::slotForHour_roundsDown_data()
{
    QTest::addColumn<double>("hours");
    QTest::addColumn<int>("startHour");
    QTest::addColumn<int>("slot");

    QTest::newRow("10:07 lies in the 10:00 slot") << 10 + 7 / 60.0 << 0 << 40;
    QTest::newRow("a quarter hour is its own slot") << 9.25 << 8 << 5;
    QTest::newRow("start hour") << 8.0 << 8 << 0;
    // (7.833 - 8) × 4 is about -0.67, which must round down to -1. Truncating toward zero would
    // give 0 and place 07:50 in the 08:00 slot.
    QTest::newRow("07:50 lies above the grid") << 7 + 50 / 60.0 << 8 << -1;
    QTest::newRow("06:00 with start hour 8") << 6.0 << 8 << -8;
    // 10.983 × 4 is about 43.9; rounding to nearest would give 44, the 11:00 slot.
    QTest::newRow("10:59 of the last hour") << 10 + 59 / 60.0 << 0 << 43;
    QTest::newRow("minutes summed from sixtieths") << 13 + 45 / 60.0 << 0 << 55;
}

void PlannerTimeTest::slotForHour_roundsDown()
{
    QFETCH(double, hours);
    QFETCH(int, startHour);
    QFETCH(int, slot);
    QCOMPARE(slotForHour(hours, startHour), slot);
}

void PlannerTimeTest::slotCountForDuration_data()
{
    QTest::addColumn<double>("seconds");
    QTest::addColumn<int>("count");

    QTest::newRow("0 s") << 0.0 << 1;
    // Less than one full slot still counts as one, and so do zero and negative durations.
    QTest::newRow("600 s") << 600.0 << 1;
    QTest::newRow("900 s") << 900.0 << 1;
    // Partial slots are dropped: 1799 / 900 is just under 2 and gives 1.
    QTest::newRow("1799 s") << 1799.0 << 1;
    QTest::newRow("2700 s") << 2700.0 << 3;
    QTest::newRow("negative") << -3600.0 << 1;
    // Converting NaN to an integer is undefined in C++, so this input has to end at the minimum
    // without reaching such a conversion.
    QTest::newRow("not a number") << qQNaN() << 1;
}

void PlannerTimeTest::slotCountForDuration()
{
    QFETCH(double, seconds);
    QFETCH(int, count);
    QCOMPARE(tolvu::planner::slotCountForDuration(seconds), count);
}

void PlannerTimeTest::dragModeEquality()
{
    // Two separate random IDs make sure that mixing up schedule and task would show in the
    // scheduleId() check.
    const QUuid schedule = QUuid::createUuid();
    const QUuid task = QUuid::createUuid();
    const CalendarDragMode moving = CalendarDragMode::Moving{schedule, task, 4, 1, 2, 120.0};
    const CalendarDragMode resizing = CalendarDragMode::Resizing{schedule, 4, 4};
    QVERIFY(moving != resizing);
    // Equality goes by value: a separately built mode with the same fields is equal, and the next
    // checks change just the last field to make it unequal.
    QVERIFY(moving == CalendarDragMode(CalendarDragMode::Moving{schedule, task, 4, 1, 2, 120.0}));
    QVERIFY(moving != CalendarDragMode(CalendarDragMode::Moving{schedule, task, 4, 1, 2, 120.5}));
    QVERIFY(resizing != CalendarDragMode(CalendarDragMode::Resizing{schedule, 4, 5}));
    QCOMPARE(moving.scheduleId(), schedule);
    QCOMPARE(resizing.scheduleId(), schedule);
    QVERIFY(moving.isMoving() && !moving.isResizing());
    // The result of resizing() is dereferenced without a test, which relies on this mode having
    // been built from Resizing.
    QCOMPARE(resizing.resizing()->currentSlots, 4);

    const ExternalEventDragMode eventMoving = ExternalEventDragMode::Moving{u"e1"_s, 2, 0, 0, 10.0};
    // Both values share the event ID and the 2 after it, so the kind of drag must count in the
    // comparison too.
    QVERIFY(eventMoving != ExternalEventDragMode(ExternalEventDragMode::Resizing{u"e1"_s, 2, 2}));
    QCOMPARE(eventMoving.eventId(), u"e1"_s);
}

// Supplies a main() with a QCoreApplication and no GUI, so the test runs without a display. The
// .moc include below is needed because a Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(PlannerTimeTest)
#include "tst_plannertime.moc"
