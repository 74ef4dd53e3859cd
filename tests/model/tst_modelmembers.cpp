// Computed members of the models: texts, day counts, durations, drag payload, statuses, roles, initialisers.
#include <core/clock.h>
#include <core/platformcolors.h>
#include <core/uuid.h>
#include <model/accessgrant.h>
#include <model/document.h>
#include <model/invitation.h>
#include <model/organization.h>
#include <model/statusdefinition.h>
#include <model/taskschedule.h>
#include <model/teammember.h>
#include <model/tolvutask.h>
#include <model/workspace.h>

#include <QTest>
#include <cmath>
#include <ctime>
#include <limits>
#include <memory>


namespace {
// Light-appearance value of a platform colour named as in the colour table.
QColor platformColor(const QString &name)
{
    // The label colour is the one name that differs between the two tables; others pass through.
    // An unknown name gives an invalid QColor, which callers can test for.
    const QString key = name == QLatin1String("secondaryLabel") ? QStringLiteral("secondaryLabelColor") : name;
    const auto color = tolvu::core::PlatformColors::fromName(key);
    return color ? tolvu::core::PlatformColors::color(*color, tolvu::core::ColorScheme::Light) : QColor();
}
} // namespace

using namespace tolvu;
using namespace tolvu::model;

namespace {

// Local wall-clock time in the test's time zone (Europe/Berlin).
QDateTime local(int y, int mo, int d, int h, int mi, int s = 0)
{
    // Qt::LocalTime follows the process's time zone, which initTestCase sets. Don't call this from
    // a static initialiser, which would run before that.
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s), Qt::LocalTime);
}

std::unique_ptr<Document> document(const QString &title, const QString &summary, const QString &plainText)
{
    // Without content or workspace: the computed texts tested here come from title, summary and
    // plain text.
    return std::make_unique<Document>(title, summary, std::nullopt, plainText, nullptr);
}

std::unique_ptr<TolvuTask> task(std::optional<double> duration)
{
    // A fixed creation time keeps the tasks independent of the running clock; nullopt as duration
    // makes a task without one.
    const QDateTime t = QDateTime::fromMSecsSinceEpoch(0, Qt::UTC);
    return std::make_unique<TolvuTask>(TolvuTask::Values{.id = core::newUuid(),
                                                         .title = QStringLiteral("t"),
                                                         .status = QStringLiteral("To Do"),
                                                         .duration = duration,
                                                         .createdAt = t,
                                                         .updatedAt = t});
}

std::unique_ptr<StatusDefinition> status(const QString &label, const QString &color, int sortOrder,
                                         bool completed)
{
    return std::make_unique<StatusDefinition>(StatusDefinition::Values{.id = core::newUuid(),
                                                                       .label = label,
                                                                       .color = color,
                                                                       .sortOrder = sortOrder,
                                                                       .isCompleted = completed});
}

QString repeated(const QString &unit, int n)
{
    // n counts units, not UTF-16 code units: a unit may itself be several code units long.
    QString s;
    for (int i = 0; i < n; ++i)
        s += unit;
    return s;
}

// Four emoji held together by three zero-width joiners: one grapheme, but 11 UTF-16 code units. A
// cut counted in QChars would split it.
const QString kFamily = QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466");
// A letter and a combining accent: two code units, one grapheme.
const QString kAccented = QStringLiteral("e\u0301");

} // namespace

// QtTest pairs a slot with the _data slot of the same name and runs it once per row. Tests that
// depend on the time install a ManualClock for their own scope, so they give the same results
// whenever they run.
class ModelMembersTest final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void displayTitle_data();
    void displayTitle();
    void previewText_data();
    void previewText();
    void daysUntilPermanentDeletion_data();
    void daysUntilPermanentDeletion();
    void relativeTexts_followClock();
    void durationText_data();
    void durationText();
    void taskDates_keepAbsenceAndTheTimeGiven_data();
    void taskDates_keepAbsenceAndTheTimeGiven();
    void dragItem_encodesUpperCaseJson();
    void dragItem_decode_data();
    void dragItem_decode();
    void statusDefinition_updatedAtFallsBackToDistantPast();
    void statusDefinition_displayColor_data();
    void statusDefinition_displayColor();
    void statusDefinition_lookUpsByLabel();
    void statusDefinition_defaultStatusesBuiltOnce();
    void roles_strictReaders_data();
    void roles_strictReaders();
    void roles_lenientReaders_data();
    void roles_lenientReaders();
    void roles_jsonCodingAndPermissions();
    void invitation_daysUntilExpiry_data();
    void invitation_daysUntilExpiry();
    void organization_idsDifferAndTimesOrdered();
    void initialisers_setDocumentedDefaults();
    void sortedChildren_data();
    void sortedChildren();
};

void ModelMembersTest::initTestCase()
{
    // Calendar-day arithmetic is checked across this zone's daylight-saving changes.
    qputenv("TZ", "Europe/Berlin");
    // The C library reads TZ again here. The two offsets below then prove that the zone and its
    // summer time are in force, without which the day counts further down would test nothing.
    tzset();
    QCOMPARE(local(2024, 3, 20, 12, 0).offsetFromUtc(), 3600);
    QCOMPARE(local(2024, 4, 19, 12, 0).offsetFromUtc(), 7200);
}

// The rule behind the rows: a stored title is shown unchanged unless it is empty or exactly
// "Untitled". Then the first line of the text that isn't blank is used, trimmed and cut to 100
// graphemes, and "Untitled" if there is no such line.
void ModelMembersTest::displayTitle_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("plainText");
    QTest::addColumn<QString>("expected");
    QTest::newRow("stored title") << QStringLiteral("My notes") << QStringLiteral("Other")
                                  << QStringLiteral("My notes");
    QTest::newRow("Untitled uses first text line")
        << QStringLiteral("Untitled") << QStringLiteral("\n\n   Heading   \nSecond line")
        << QStringLiteral("Heading");
    QTest::newRow("empty title and text") << QString() << QString() << QStringLiteral("Untitled");
    // The last line is a single no-break space, which counts as blank too.
    QTest::newRow("only blank lines")
        << QString() << QStringLiteral("  \n\t\n\u00A0") << QStringLiteral("Untitled");
    // The title is not trimmed before it is judged, so three spaces are a title of their own. The
    // next two rows show the same for case and for a trailing space.
    QTest::newRow("title of spaces kept")
        << QStringLiteral("   ") << QStringLiteral("Text") << QStringLiteral("   ");
    QTest::newRow("lower-case untitled kept")
        << QStringLiteral("untitled") << QStringLiteral("Text") << QStringLiteral("untitled");
    QTest::newRow("Untitled with a space kept")
        << QStringLiteral("Untitled ") << QStringLiteral("Text") << QStringLiteral("Untitled ");
    // The limit of 100 is for a line taken from the text and does not shorten a stored title.
    QTest::newRow("long stored title whole")
        << repeated(QStringLiteral("t"), 150) << QString() << repeated(QStringLiteral("t"), 150);
    QTest::newRow("long first line cut to 100")
        << QString() << repeated(QStringLiteral("x"), 150) + u'\n' << repeated(QStringLiteral("x"), 100);
    // The expected text is 1'100 code units long; 100 code units would end inside the tenth
    // family.
    QTest::newRow("cut by grapheme") << QString() << repeated(kFamily, 120) << repeated(kFamily, 100);
    // One grapheme over the limit, so exactly one letter goes, together with its accent.
    QTest::newRow("combining marks cut whole")
        << QStringLiteral("Untitled") << repeated(kAccented, 101) << repeated(kAccented, 100);
    QTest::newRow("Unicode spaces and tabs trimmed")
        << QString() << QStringLiteral("\t\u00A0Heading\u3000\nx") << QStringLiteral("Heading");
    // U+2028, U+2029, vertical tab and U+0085 end a line just as \n does. The first three leave
    // empty lines before "Top", and the last keeps "x" out of the title.
    QTest::newRow("separator lines") << QString() << QStringLiteral("\u2028\u2029\u000BTop\u0085x")
                                     << QStringLiteral("Top");
}

void ModelMembersTest::displayTitle()
{
    QFETCH(QString, title);
    QFETCH(QString, plainText);
    QFETCH(QString, expected);
    QCOMPARE(document(title, QString(), plainText)->displayTitle(), expected);
}

// The rule behind the rows: a summary that isn't empty is given whole. Otherwise the first
// non-blank line is left out as the heading, and the next three are trimmed, joined with single
// spaces and cut to 200 graphemes.
void ModelMembersTest::previewText_data()
{
    QTest::addColumn<QString>("summary");
    QTest::addColumn<QString>("plainText");
    QTest::addColumn<QString>("expected");
    QTest::newRow("heading then second line")
        << QString() << QStringLiteral("\n\n   Heading   \nSecond line") << QStringLiteral("Second line");
    QTest::newRow("empty") << QString() << QString() << QString();
    QTest::newRow("summary whole") << repeated(QStringLiteral("s"), 300) << QStringLiteral("a\nb")
                                   << repeated(QStringLiteral("s"), 300);
    // Even one space counts as a summary; it is not trimmed away in favour of the text.
    QTest::newRow("summary of a space")
        << QStringLiteral(" ") << QStringLiteral("a\nb") << QStringLiteral(" ");
    // The one line there is serves as the heading, so nothing remains for the preview.
    QTest::newRow("single line") << QString() << QStringLiteral("  only  \n\n") << QString();
    QTest::newRow("five lines give two to four")
        << QString() << QStringLiteral("one\ntwo\nthree\nfour\nfive") << QStringLiteral("two three four");
    // After the heading T come "a", a blank line that is dropped, "b" ended by U+2028, and "c",
    // whose \r goes with the trimming.
    QTest::newRow("blank lines dropped, lines trimmed")
        << QString() << QStringLiteral("T\n  a  \n\t\n b\u2028c\r\n") << QStringLiteral("a b c");
    // The joining space counts towards the limit: 150 x, 1 space and 49 y make 200.
    QTest::newRow("joined cut to 200")
        << QString()
        << QStringLiteral("t\n") + repeated(QStringLiteral("x"), 150) + u'\n' +
               repeated(QStringLiteral("y"), 150)
        << repeated(QStringLiteral("x"), 150) + u' ' + repeated(QStringLiteral("y"), 49);
    // The same sum in graphemes: 150 accented letters, a space and 49 families, which is 840 code
    // units.
    QTest::newRow("cut by grapheme") << QString()
                                     << QStringLiteral("t\n") + repeated(kAccented, 150) + u'\n' +
                                            repeated(kFamily, 150)
                                     << repeated(kAccented, 150) + u' ' + repeated(kFamily, 49);
}

void ModelMembersTest::previewText()
{
    QFETCH(QString, summary);
    QFETCH(QString, plainText);
    QFETCH(QString, expected);
    QCOMPARE(document(QStringLiteral("Untitled"), summary, plainText)->previewText(), expected);
}

// The rule behind the rows: deletion falls 30 calendar days after trashing at the same local time.
// The result is the number of whole calendar days left, not below 0, and there is none unless the
// document is both trashed and has a time.
void ModelMembersTest::daysUntilPermanentDeletion_data()
{
    QTest::addColumn<QDateTime>("now");
    QTest::addColumn<bool>("isTrashed");
    QTest::addColumn<QDateTime>("trashedAt"); // invalid: none
    QTest::addColumn<int>("expected");        // -1: none
    // Trashed at noon before the spring change: deletion is noon (summer time) 30 calendar days later,
    // one hour earlier than 30 x 24 h.
    const QDateTime spring = local(2024, 3, 20, 12, 0);
    // 29 days, 23 hours, 59 minutes and 59 seconds are left, and the part of a day is dropped.
    QTest::newRow("a moment ago") << spring.addSecs(1) << true << spring << 29;
    // The clocks go forward on 31 March, so only 479 hours lie between the two times. Divided by
    // 24 that gives 19, while the calendar gives 20.
    QTest::newRow("20 calendar days before deletion") << local(2024, 3, 30, 12, 0) << true << spring << 20;
    // Deletion is on 19 April at 12:00, 23.5 hours away, hence 0. Counting 30 x 24 h would put it
    // at 13:00 and give 1.
    QTest::newRow("half an hour short of a day after the change")
        << local(2024, 4, 18, 12, 30) << true << spring << 0;
    QTest::newRow("a day and a bit after the change") << local(2024, 4, 18, 11, 30) << true << spring << 1;
    QTest::newRow("exactly 30 calendar days") << local(2024, 4, 19, 12, 0) << true << spring << 0;
    // Past the deletion time the count stays at 0 and does not go negative.
    QTest::newRow("31 days ago") << spring.addDays(31) << true << spring << 0;
    QTest::newRow("a year ago") << spring.addDays(365) << true << spring << 0;
    // Trashed before the autumn change: 30 calendar days are one hour longer than 30 x 24 h.
    const QDateTime autumn = local(2024, 10, 10, 12, 0);
    // Deletion is on 9 November at 12:00, 24.5 hours away, hence 1. Counting 30 x 24 h would put
    // it at 11:00 and give 0.
    QTest::newRow("autumn: a day left by the calendar") << local(2024, 11, 8, 11, 30) << true << autumn << 1;
    QTest::newRow("autumn: a moment ago") << autumn.addMSecs(1) << true << autumn << 29;
    QTest::newRow("not trashed") << spring.addSecs(1) << false << spring << -1;
    QTest::newRow("trashed without time") << spring << true << QDateTime() << -1;
}

void ModelMembersTest::daysUntilPermanentDeletion()
{
    QFETCH(QDateTime, now);
    QFETCH(bool, isTrashed);
    QFETCH(QDateTime, trashedAt);
    QFETCH(int, expected);
    // Clock and trashing time are both passed in UTC, so the code under test must itself turn to
    // local time to count calendar days.
    core::ManualClock clock(now.toUTC());
    // Declared after the clock, so it is destroyed first and the installed clock is never a dead
    // one.
    core::ScopedClock guard(&clock);
    auto d = document(QString(), QString(), QString());
    d->setIsTrashed(isTrashed);
    // The column holds a plain QDateTime, so an invalid one stands for "no time" and is turned
    // into nullopt here.
    d->setTrashedAt(trashedAt.isValid() ? std::optional<QDateTime>(trashedAt.toUTC()) : std::nullopt);
    QCOMPARE(d->daysUntilPermanentDeletion(), expected < 0 ? std::nullopt : std::optional<int>(expected));
}

void ModelMembersTest::relativeTexts_followClock()
{
    // The clock must be in place before the document is made, because the document takes its times
    // from it; that is why its age starts at 0 seconds.
    core::ManualClock clock(local(2024, 6, 10, 12, 0));
    core::ScopedClock guard(&clock);
    auto d = document(QString(), QString(), QString());
    QCOMPARE(d->relativeDateText(), QStringLiteral("0 sec. ago"));
    // The step is in milliseconds: 300'000 of them are 5 minutes.
    clock.advance(5 * 60'000);
    QCOMPARE(d->relativeDateText(), QStringLiteral("5 min. ago"));
    QCOMPARE(d->trashedRelativeText(), std::nullopt);
    d->setIsTrashed(true);
    QCOMPARE(d->trashedRelativeText(), std::nullopt); // no trashedAt: none, whatever isTrashed says
    // With the flag off and a time set, the text is still given: it depends on trashedAt alone.
    d->setIsTrashed(false);
    d->setTrashedAt(clock.now().addDays(-3));
    QCOMPARE(d->trashedRelativeText(), std::optional<QString>(QStringLiteral("3 days ago")));
    // The document is now 65 minutes old; the text names the hour and drops the 5 minutes.
    clock.advance(3'600'000);
    QCOMPARE(d->relativeDateText(), QStringLiteral("1 hr. ago"));
}

// The rule behind the rows: seconds are cut to whole minutes towards zero, and from 60 minutes on
// they are written as hours, followed by minutes if any remain. 4500 s are 75 minutes, so "1h
// 15m".
void ModelMembersTest::durationText_data()
{
    QTest::addColumn<bool>("present");
    QTest::addColumn<double>("seconds");
    QTest::addColumn<QString>("expected");
    // A task without a duration is shown as 30 minutes. The 0.0 just fills the column and is not
    // read.
    QTest::newRow("absent") << false << 0.0 << QStringLiteral("30m");
    // Negative minutes are not split into hours, so -7200 gives "-120m". The last row has
    // 16'666'666'666 minutes, more than a 32-bit integer holds.
    const QList<std::pair<double, const char *>> rows{
        {0, "0m"},       {59, "0m"},       {119.9, "1m"},
        {899, "14m"},    {900, "15m"},     {1800, "30m"},
        {2700, "45m"},   {3540, "59m"},    {3600, "1h"},
        {3660, "1h 1m"}, {4500, "1h 15m"}, {5400, "1h 30m"},
        {7200, "2h"},    {86400, "24h"},   {-59, "0m"},
        {-120, "-2m"},   {-7200, "-120m"}, {1e12, "277777777h 46m"},
    };
    for (const auto &[seconds, text] : rows)
        QTest::addRow("%g s", seconds) << true << seconds << QString::fromUtf8(text);
    // Values from outside may be anything: a defined text, never a crash.
    const QString undefined = QStringLiteral("—");
    QTest::newRow("NaN") << true << std::numeric_limits<double>::quiet_NaN() << undefined;
    QTest::newRow("+inf") << true << std::numeric_limits<double>::infinity() << undefined;
    QTest::newRow("-inf") << true << -std::numeric_limits<double>::infinity() << undefined;
    // Even in minutes this is beyond a 64-bit integer, and converting such a double to an integer
    // is undefined in C++. The code has to test the range before it converts.
    QTest::newRow("1e30") << true << 1e30 << undefined;
    QTest::newRow("-1e30") << true << -1e30 << undefined;
    QTest::newRow("max double") << true << std::numeric_limits<double>::max() << undefined;
}

void ModelMembersTest::durationText()
{
    QFETCH(bool, present);
    QFETCH(double, seconds);
    QFETCH(QString, expected);
    QCOMPARE(task(present ? std::optional<double>(seconds) : std::nullopt)->durationText(), expected);
    // A schedule takes its duration as a plain number, so the absent row does not apply. For the
    // rest it must give the same text as the task.
    if (present) {
        TaskSchedule schedule(core::newUuid(), core::newUuid(), QStringLiteral("u"),
                              QDateTime::currentDateTimeUtc(), seconds, std::nullopt);
        QCOMPARE(schedule.durationText(), expected);
    }
}

// The rows differ in time specification, sign and milliseconds, so a store of seconds, of UTC
// alone or of times since 1970 would fail at least one of them.
void ModelMembersTest::taskDates_keepAbsenceAndTheTimeGiven_data()
{
    QTest::addColumn<std::optional<QDateTime>>("date");
    QTest::newRow("absent") << std::optional<QDateTime>();
    QTest::newRow("UTC") << std::optional<QDateTime>(QDateTime::fromMSecsSinceEpoch(1'700'000'000'123, Qt::UTC));
    // This is the day summer time starts in Berlin; 12:30 is after the change, so the offset is
    // 7200 seconds.
    QTest::newRow("local time") << std::optional<QDateTime>(QDateTime(QDate(2026, 3, 29), QTime(12, 30), Qt::LocalTime));
    // Still 1969 by its own offset, but 04:59:59.999 on 1 January 1970 in UTC.
    QTest::newRow("offset") << std::optional<QDateTime>(QDateTime(QDate(1969, 12, 31), QTime(23, 59, 59, 999),
                                                                  Qt::OffsetFromUTC, -5 * 3600));
    QTest::newRow("before 1970") << std::optional<QDateTime>(QDateTime::fromMSecsSinceEpoch(-14'182'939'874, Qt::UTC));
}

void ModelMembersTest::taskDates_keepAbsenceAndTheTimeGiven()
{
    QFETCH(std::optional<QDateTime>, date);
    auto t = task(std::nullopt);
    t->setDueDate(date);
    t->setCompletedAt(date);
    t->setDeletedAt(date);
    for (const std::optional<QDateTime> &held : {t->dueDate(), t->completedAt(), t->deletedAt()}) {
        QCOMPARE(held.has_value(), date.has_value());
        if (date) {
            QCOMPARE(*held, *date);
            // Comparing two QDateTime values compares the instant alone: 12:00 UTC equals 14:00 at
            // +2 hours. Time specification and offset need checks of their own.
            QCOMPARE(held->timeSpec(), date->timeSpec());
            QCOMPARE(held->offsetFromUtc(), date->offsetFromUtc());
        }
    }
    // Written back to absent, each on its own.
    t->setDueDate(std::nullopt);
    QCOMPARE(t->dueDate(), std::nullopt);
    // Clearing one date must not touch the other two.
    QCOMPARE(t->completedAt(), date);
    t->setCompletedAt(std::nullopt);
    t->setDeletedAt(std::nullopt);
    QCOMPARE(t->completedAt(), std::nullopt);
    QCOMPARE(t->deletedAt(), std::nullopt);
}

void ModelMembersTest::dragItem_encodesUpperCaseJson()
{
    // Parsed from lower case on purpose: the upper case in the encoded text must come from
    // encode() and not from the input.
    const QUuid id = *core::parseUuid(QStringLiteral("3f2504e0-4f89-11d3-9a0c-0305e82c3301"));
    const TolvuTaskDragItem item{id};
    QCOMPARE(item.encode(), QByteArray("{\"taskID\":\"3F2504E0-4F89-11D3-9A0C-0305E82C3301\"}"));
    QCOMPARE(TolvuTaskDragItem::decode(item.encode())->taskID, id);
    QCOMPARE(TolvuTaskDragItem::mimeType(), QStringLiteral("application/json"));
}

// The rule behind the rows: the JSON must be an object whose member "taskID", in exactly this
// case, is a string with a plain UUID in either case. Other members do no harm.
void ModelMembersTest::dragItem_decode_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("expected"); // empty: fails
    const QString id = QStringLiteral("3F2504E0-4F89-11D3-9A0C-0305E82C3301");
    // The test writes the decoded id back with uuidText, which gives upper case, so this row and
    // the lower-case one expect the same text.
    QTest::newRow("upper case") << QByteArray("{\"taskID\":\"3F2504E0-4F89-11D3-9A0C-0305E82C3301\"}") << id;
    QTest::newRow("lower case") << QByteArray("{\"taskID\":\"3f2504e0-4f89-11d3-9a0c-0305e82c3301\"}") << id;
    QTest::newRow("other members ignored")
        << QByteArray("{ \"x\": [1], \"taskID\": \"3F2504E0-4F89-11D3-9A0C-0305E82C3301\" }") << id;
    QTest::newRow("missing taskID") << QByteArray("{\"id\":\"3F2504E0-4F89-11D3-9A0C-0305E82C3301\"}")
                                    << QString();
    QTest::newRow("key of another case")
        << QByteArray("{\"taskId\":\"3F2504E0-4F89-11D3-9A0C-0305E82C3301\"}") << QString();
    QTest::newRow("not a UUID") << QByteArray("{\"taskID\":\"not-a-uuid\"}") << QString();
    // QUuid itself reads the form with braces, so refusing it takes a check beyond
    // QUuid::fromString.
    QTest::newRow("braced UUID") << QByteArray("{\"taskID\":\"{3F2504E0-4F89-11D3-9A0C-0305E82C3301}\"}")
                                 << QString();
    QTest::newRow("number") << QByteArray("{\"taskID\":42}") << QString();
    QTest::newRow("null") << QByteArray("{\"taskID\":null}") << QString();
    QTest::newRow("array") << QByteArray("[\"3F2504E0-4F89-11D3-9A0C-0305E82C3301\"]") << QString();
    QTest::newRow("not JSON") << QByteArray("taskID") << QString();
    QTest::newRow("empty") << QByteArray() << QString();
}

void ModelMembersTest::dragItem_decode()
{
    QFETCH(QByteArray, json);
    QFETCH(QString, expected);
    const auto item = TolvuTaskDragItem::decode(json);
    // An empty expected text means that decoding must fail; a failed decode has no id to compare,
    // hence the condition below.
    QCOMPARE(item.has_value(), !expected.isEmpty());
    if (item)
        QCOMPARE(core::uuidText(item->taskID), expected);
}

void ModelMembersTest::statusDefinition_updatedAtFallsBackToDistantPast()
{
    auto s = status(QStringLiteral("S"), QStringLiteral("gray"), 0, false);
    // updatedAtValue() tells whether a time is set, while updatedAt() fills the gap with
    // distantPast(). Code that must know the difference needs the first.
    QCOMPARE(s->updatedAtValue(), std::nullopt);
    QCOMPARE(s->updatedAt(), StatusDefinition::distantPast());
    // The fallback is the start of year 1 in UTC, so an unset time compares as older than the
    // epoch.
    QCOMPARE(s->updatedAt().toUTC(), QDateTime(QDate(1, 1, 1), QTime(0, 0), Qt::UTC));
    QVERIFY(s->updatedAt() < QDateTime::fromMSecsSinceEpoch(0, Qt::UTC));
    const QDateTime t = QDateTime::fromMSecsSinceEpoch(1'700'000'000'123, Qt::UTC);
    s->setUpdatedAt(t);
    QCOMPARE(s->updatedAt(), t);
    // Setting it back to absent brings the fallback back and does not keep the earlier time.
    s->setUpdatedAt(std::nullopt);
    QCOMPARE(s->updatedAt(), StatusDefinition::distantPast());
}

// The rule behind the rows: seven lower-case names have a system colour of their own. Another
// spelling, an unknown name, an empty one or a hex value gets the secondary label colour.
void ModelMembersTest::statusDefinition_displayColor_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("systemName");
    QTest::newRow("gray") << QStringLiteral("gray") << QStringLiteral("systemGray");
    QTest::newRow("blue") << QStringLiteral("blue") << QStringLiteral("systemBlue");
    QTest::newRow("orange") << QStringLiteral("orange") << QStringLiteral("systemOrange");
    QTest::newRow("yellow") << QStringLiteral("yellow") << QStringLiteral("systemYellow");
    QTest::newRow("green") << QStringLiteral("green") << QStringLiteral("systemGreen");
    QTest::newRow("red") << QStringLiteral("red") << QStringLiteral("systemRed");
    QTest::newRow("purple") << QStringLiteral("purple") << QStringLiteral("systemPurple");
    QTest::newRow("Purple") << QStringLiteral("Purple") << QStringLiteral("secondaryLabel");
    QTest::newRow("pink") << QStringLiteral("pink") << QStringLiteral("secondaryLabel");
    QTest::newRow("Blue") << QStringLiteral("Blue") << QStringLiteral("secondaryLabel");
    QTest::newRow("empty") << QString() << QStringLiteral("secondaryLabel");
    QTest::newRow("hex") << QStringLiteral("#FF0000") << QStringLiteral("secondaryLabel");
}

void ModelMembersTest::statusDefinition_displayColor()
{
    QFETCH(QString, name);
    QFETCH(QString, systemName);
    const QColor expected = platformColor(systemName);
    // Two invalid colours are equal, so without this a name unknown to the colour table could pass
    // the comparisons below.
    QVERIFY(expected.isValid());
    QCOMPARE(status(QStringLiteral("S"), name, 0, false)->displayColor(), expected);
    QCOMPARE(StatusDefinition::colorForName(name), expected);
}

void ModelMembersTest::statusDefinition_lookUpsByLabel()
{
    QStringList names;
    for (const auto &option : StatusDefinition::availableColors())
        names.append(option.name);
    // The order is checked too, not just which names are there.
    QCOMPARE(names, (QStringList{QStringLiteral("gray"), QStringLiteral("blue"), QStringLiteral("orange"),
                                 QStringLiteral("yellow"), QStringLiteral("green"), QStringLiteral("red"),
                                 QStringLiteral("purple")}));

    const QColor secondary = platformColor(QStringLiteral("secondaryLabel"));
    // With no definitions to search, the colour falls back to secondary and the label counts as
    // not completed.
    QCOMPARE(StatusDefinition::colorForLabel(QStringLiteral("Done"), {}), secondary);
    QVERIFY(!StatusDefinition::isCompletedLabel(QStringLiteral("Done"), {}));

    auto done = status(QStringLiteral("Done"), QStringLiteral("green"), 1, true);
    // Same label as the one above, but another colour and not completed, so the answer shows which
    // of the two was found.
    auto doneAgain = status(QStringLiteral("Done"), QStringLiteral("red"), 2, false);
    auto open = status(QStringLiteral("Open"), QStringLiteral("blue"), 0, false);
    const QList<StatusDefinition *> list{open.get(), done.get(), doneAgain.get()};
    QVERIFY(StatusDefinition::isCompletedLabel(QStringLiteral("Done"), list));
    QCOMPARE(StatusDefinition::colorForLabel(QStringLiteral("Done"), list),
             platformColor(QStringLiteral("systemGreen")));
    // With the two swapped the other definition answers, although its sortOrder is the higher one:
    // the first match in the list counts.
    QVERIFY(!StatusDefinition::isCompletedLabel(QStringLiteral("Done"), {doneAgain.get(), done.get()}));
    QCOMPARE(StatusDefinition::colorForLabel(QStringLiteral("Open"), list),
             platformColor(QStringLiteral("systemBlue")));
    // Labels are matched with case, so "done" is as unknown as "Missing".
    QVERIFY(!StatusDefinition::isCompletedLabel(QStringLiteral("done"), list));
    QCOMPARE(StatusDefinition::colorForLabel(QStringLiteral("done"), list), secondary);
    QCOMPARE(StatusDefinition::colorForLabel(QStringLiteral("Missing"), list), secondary);
}

void ModelMembersTest::statusDefinition_defaultStatusesBuiltOnce()
{
    // One call is held by reference and the other copied. The lists hold pointers, so their being
    // equal means the same objects came back, not new ones with the same values.
    const QList<StatusDefinition *> &first = StatusDefinition::defaultStatuses();
    const QList<StatusDefinition *> second = StatusDefinition::defaultStatuses();
    QCOMPARE(second, first);
    QCOMPARE(first.size(), 4);
    struct Expected
    {
        const char *label;
        const char *color;
        bool completed;
    };
    const Expected expected[] = {{"To Do", "gray", false},
                                 {"In Progress", "blue", false},
                                 {"Blocked", "orange", false},
                                 {"Done", "green", true}};
    QSet<QUuid> ids;
    for (int i = 0; i < 4; ++i) {
        const StatusDefinition *s = first[i];
        QCOMPARE(s->label(), QString::fromUtf8(expected[i].label));
        QCOMPARE(s->color(), QString::fromUtf8(expected[i].color));
        // The sort orders run from 0 to 3 in list order.
        QCOMPARE(s->sortOrder(), i);
        QCOMPARE(s->isCompleted(), expected[i].completed);
        QCOMPARE(s->icon(), std::nullopt);
        QCOMPARE(s->workspaceId(), std::nullopt);
        // The defaults carry a real time, so updatedAt() does not fall back to distantPast() for
        // them.
        QVERIFY(s->updatedAtValue().has_value());
        QVERIFY(!s->id().isNull());
        // The defaults belong to no ModelContext.
        QCOMPARE(s->context(), nullptr);
        ids.insert(s->id());
        QCOMPARE(second[i]->id(), s->id());
    }
    // A set drops duplicates, so a size of 4 proves that the ids differ.
    QCOMPARE(ids.size(), 4);
    QVERIFY(StatusDefinition::isCompletedLabel(QStringLiteral("Done"), first));
    QVERIFY(!StatusDefinition::isCompletedLabel(QStringLiteral("Blocked"), first));
}

// For each raw word the rows ask for the exact spelling to be read and the capitalised one
// refused. For each kind, an empty text and a word with a trailing blank are refused too.
void ModelMembersTest::roles_strictReaders_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    const QList<std::pair<QString, QStringList>> kinds{
        {QStringLiteral("access"),
         {QStringLiteral("viewer"), QStringLiteral("commenter"), QStringLiteral("editor"),
          QStringLiteral("admin")}},
        {QStringLiteral("resource"), {QStringLiteral("document"), QStringLiteral("workspace")}},
        {QStringLiteral("invitation"),
         {QStringLiteral("pending"), QStringLiteral("accepted"), QStringLiteral("declined"),
          QStringLiteral("expired")}},
        {QStringLiteral("team"),
         {QStringLiteral("owner"), QStringLiteral("admin"), QStringLiteral("member"),
          QStringLiteral("guest")}},
    };
    for (const auto &[kind, raws] : kinds) {
        for (const QString &raw : raws) {
            QTest::addRow("%s %s", qPrintable(kind), qPrintable(raw)) << kind << raw << true;
            QString capital = raw;
            capital[0] = capital[0].toUpper();
            QTest::addRow("%s %s", qPrintable(kind), qPrintable(capital)) << kind << capital << false;
        }
        QTest::addRow("%s empty", qPrintable(kind)) << kind << QString() << false;
        QTest::addRow("%s trailing blank", qPrintable(kind)) << kind << raws[0] + u' ' << false;
    }
    // A word that is valid for one kind must not pass for another: "owner" is a team role but not
    // an access role, and "viewer" the other way round.
    QTest::newRow("access owner") << QStringLiteral("access") << QStringLiteral("owner") << false;
    QTest::newRow("team viewer") << QStringLiteral("team") << QStringLiteral("viewer") << false;
    QTest::newRow("invitation revoked") << QStringLiteral("invitation") << QStringLiteral("revoked") << false;
}

void ModelMembersTest::roles_strictReaders()
{
    QFETCH(QString, kind);
    QFETCH(QString, text);
    QFETCH(bool, valid);
    // The text goes to the enum and back through rawValue, so one comparison below covers both
    // directions. It stays empty when the reader refuses the text.
    std::optional<QString> raw;
    if (kind == u"access") {
        if (auto v = accessRoleFromRaw(text))
            raw = rawValue(*v);
    } else if (kind == u"resource") {
        if (auto v = resourceTypeFromRaw(text))
            raw = rawValue(*v);
    } else if (kind == u"invitation") {
        if (auto v = invitationStatusFromRaw(text))
            raw = rawValue(*v);
    } else {
        if (auto v = teamRoleFromRaw(text))
            raw = rawValue(*v);
    }
    QCOMPARE(raw.has_value(), valid);
    if (valid)
        QCOMPARE(*raw, text);
}

// The rule behind the rows: an unreadable text does not fail but gives a default. Roles of grants
// and invitations become viewer, the resource kind document, the invitation status pending and the
// team role member, so a misspelt "admin" gives no admin rights.
void ModelMembersTest::roles_lenientReaders_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    const auto row = [](const char *name, const char *kind, const QString &text, const char *expected) {
        QTest::newRow(name) << QString::fromLatin1(kind) << text << QString::fromLatin1(expected);
    };
    row("grant owner", "grant", QStringLiteral("owner"), "viewer");
    row("grant Editor", "grant", QStringLiteral("Editor"), "viewer");
    row("grant empty", "grant", QString(), "viewer");
    row("grant admin", "grant", QStringLiteral("admin"), "admin");
    row("grant commenter", "grant", QStringLiteral("commenter"), "commenter");
    row("kind workspace", "kind", QStringLiteral("workspace"), "workspace");
    row("kind document", "kind", QStringLiteral("document"), "document");
    row("kind Workspace", "kind", QStringLiteral("Workspace"), "document");
    row("kind empty", "kind", QString(), "document");
    row("invitation role editor", "invitationRole", QStringLiteral("editor"), "editor");
    row("invitation role other", "invitationRole", QStringLiteral("owner"), "viewer");
    row("status accepted", "status", QStringLiteral("accepted"), "accepted");
    row("status revoked", "status", QStringLiteral("revoked"), "pending");
    row("status Expired", "status", QStringLiteral("Expired"), "pending");
    row("team admin", "team", QStringLiteral("admin"), "admin");
    row("team Admin", "team", QStringLiteral("Admin"), "member");
    row("team editor", "team", QStringLiteral("editor"), "member");
    row("team owner and blank", "team", QStringLiteral("owner "), "member");
    row("team empty", "team", QString(), "member");
    row("team guest", "team", QStringLiteral("guest"), "guest");
}

void ModelMembersTest::roles_lenientReaders()
{
    QFETCH(QString, kind);
    QFETCH(QString, text);
    QFETCH(QString, expected);
    const QUuid resource = core::newUuid();
    // The three objects start with valid values; the row then overwrites a single field through a
    // setter that takes raw text, and the typed getter reads it.
    AccessGrant grant(resource, QStringLiteral("document"), QStringLiteral("u"), QStringLiteral("user"),
                      QStringLiteral("viewer"), QStringLiteral("u"));
    Invitation invitation(resource, QStringLiteral("document"), QStringLiteral("a@b.c"),
                          QStringLiteral("viewer"), QStringLiteral("u"));
    TeamMember member(core::newUuid(), QStringLiteral("u"), QStringLiteral("a@b.c"), std::nullopt,
                      TeamRole::member);
    QString actual;
    if (kind == u"grant") {
        grant.setRole(text);
        actual = rawValue(grant.accessRole());
    } else if (kind == u"kind") {
        grant.setResourceType(text);
        actual = rawValue(grant.resourceKind());
    } else if (kind == u"invitationRole") {
        invitation.setRole(text);
        actual = rawValue(invitation.accessRole());
    } else if (kind == u"status") {
        invitation.setStatus(text);
        actual = rawValue(invitation.invitationStatus());
    } else {
        member.setRole(text);
        actual = rawValue(member.teamRole());
    }
    QCOMPARE(actual, expected);
}

void ModelMembersTest::roles_jsonCodingAndPermissions()
{
    // The encoded form is a JSON string by itself, quotes included, not an object or array.
    QCOMPARE(encodeJson(AccessRole::commenter), QStringLiteral("\"commenter\""));
    QCOMPARE(encodeJson(TeamRole::admin), QStringLiteral("\"admin\""));
    QCOMPARE(decodeAccessRoleJson("\"editor\""), std::optional<AccessRole>(AccessRole::editor));
    QCOMPARE(decodeAccessRoleJson("\"owner\""), std::nullopt);
    QCOMPARE(decodeTeamRoleJson("\"viewer\""), std::nullopt);
    // Whitespace around the JSON string is allowed, unlike blanks inside the quotes.
    QCOMPARE(decodeTeamRoleJson(" \"guest\" "), std::optional<TeamRole>(TeamRole::guest));
    // QJsonDocument reads an array or object, so a lone string may be decoded by putting brackets
    // round it. Then "admin","x" becomes a valid array of two and must still be refused, as must a
    // text that closes the bracket early.
    for (const QByteArray &bad :
         {QByteArray("admin"), QByteArray("[\"admin\"]"), QByteArray("\"admin\",\"x\""),
          QByteArray("\"admin\"],[\"x\""), QByteArray("1"), QByteArray("null"), QByteArray()}) {
        QCOMPARE(decodeAccessRoleJson(bad), std::nullopt);
        QCOMPARE(decodeTeamRoleJson(bad), std::nullopt);
    }
    // Each role that can be listed must also survive being written and read.
    for (AccessRole role : allAccessRoles())
        QCOMPARE(decodeAccessRoleJson(encodeJson(role).toUtf8()), std::optional<AccessRole>(role));
    for (TeamRole role : allTeamRoles())
        QCOMPARE(decodeTeamRoleJson(encodeJson(role).toUtf8()), std::optional<TeamRole>(role));

    // The order of both lists is fixed here along with their contents, so adding or moving a role
    // means changing this test.
    QCOMPARE(allAccessRoles(), (QList<AccessRole>{AccessRole::viewer, AccessRole::commenter,
                                                  AccessRole::editor, AccessRole::admin}));
    QCOMPARE(allTeamRoles(),
             (QList<TeamRole>{TeamRole::owner, TeamRole::admin, TeamRole::member, TeamRole::guest}));
    // In the order viewer, commenter, editor, admin: editing starts with editor. For team roles
    // below, managing is for owner and admin.
    QCOMPARE(QList<bool>({canEdit(AccessRole::viewer), canEdit(AccessRole::commenter),
                          canEdit(AccessRole::editor), canEdit(AccessRole::admin)}),
             (QList<bool>{false, false, true, true}));
    QCOMPARE(QList<bool>({canManage(TeamRole::owner), canManage(TeamRole::admin), canManage(TeamRole::member),
                          canManage(TeamRole::guest)}),
             (QList<bool>{true, true, false, false}));
    QCOMPARE(teamRoleFromRaw(QStringLiteral("Guest")), std::nullopt);
    QVERIFY(!canManage(*teamRoleFromRaw(QStringLiteral("guest"))));
}

// The rule behind the rows: an invitation runs for 7 calendar days, and the result is the whole
// days left, not below 0. Accepted, declined and expired ones have none, while unknown words read
// as pending and do.
void ModelMembersTest::invitation_daysUntilExpiry_data()
{
    QTest::addColumn<qint64>("invitedSecondsAgo");
    QTest::addColumn<QString>("status");
    QTest::addColumn<int>("expected"); // -1: none
    constexpr qint64 hour = 3600, day = 86400;
    QTest::newRow("a moment ago") << qint64(1) << QStringLiteral("pending") << 6;
    // The clock stands at 2 April 09:00, so 73 hours back is 30 March 07:00, before summer time.
    // It expires on 6 April at 07:00, 3 days and 22 hours away, hence 3.
    QTest::newRow("3 days 1 hour ago") << 3 * day + hour << QStringLiteral("pending") << 3;
    // 168 hours back is 26 March 08:00, so this invitation ran out at 08:00, an hour before the
    // clock's time.
    QTest::newRow("exactly 7 days ago") << 7 * day << QStringLiteral("pending") << 0;
    QTest::newRow("8 days ago") << 8 * day << QStringLiteral("pending") << 0;
    QTest::newRow("accepted") << qint64(1) << QStringLiteral("accepted") << -1;
    QTest::newRow("declined") << qint64(1) << QStringLiteral("declined") << -1;
    QTest::newRow("expired") << qint64(1) << QStringLiteral("expired") << -1;
    QTest::newRow("revoked counts as pending") << qint64(1) << QStringLiteral("revoked") << 6;
    QTest::newRow("Pending counts as pending") << 3 * day + hour << QStringLiteral("Pending") << 3;
}

void ModelMembersTest::invitation_daysUntilExpiry()
{
    QFETCH(qint64, invitedSecondsAgo);
    QFETCH(QString, status);
    QFETCH(int, expected);
    // Across the spring change: 7 calendar days are counted on the wall clock.
    core::ManualClock clock(local(2024, 4, 2, 9, 0).toUTC());
    core::ScopedClock guard(&clock);
    Invitation invitation(core::newUuid(), QStringLiteral("document"), QStringLiteral("a@b.c"),
                          QStringLiteral("editor"), QStringLiteral("u"));
    // Set by hand after construction, because the constructor takes the clock's present time.
    invitation.setInvitedAt(clock.now().addSecs(-invitedSecondsAgo));
    invitation.setStatus(status);
    // -1 stands for "no value" in the table and is turned into nullopt.
    QCOMPARE(invitation.daysUntilExpiry(), expected < 0 ? std::nullopt : std::optional<int>(expected));
}

void ModelMembersTest::organization_idsDifferAndTimesOrdered()
{
    Organization a(QStringLiteral("Team"), QStringLiteral("owner-1"));
    Organization b(QStringLiteral("Team"), QStringLiteral("owner-1"));
    // The two were made from the same arguments, so the id must be made anew for each object.
    QVERIFY(a.id() != b.id());
    QVERIFY(!a.id().isNull());
    for (const Organization *o : {&a, &b}) {
        QVERIFY(o->createdAt().isValid());
        // No manual clock is installed here, so the exact times aren't known and just their order
        // can be checked.
        QVERIFY(o->updatedAt() >= o->createdAt());
        QCOMPARE(o->name(), QStringLiteral("Team"));
        QCOMPARE(o->ownerId(), QStringLiteral("owner-1"));
    }
}

void ModelMembersTest::initialisers_setDocumentedDefaults()
{
    // The clock stands still during this test, so the objects' times can be compared for equality.
    // Its 321 milliseconds show that nothing is rounded to seconds.
    core::ManualClock clock(QDateTime::fromMSecsSinceEpoch(1'717'000'000'321, Qt::UTC));
    core::ScopedClock guard(&clock);
    const QDateTime now = clock.now();

    Workspace parent(QStringLiteral("Parent"), QStringLiteral("folder"), QStringLiteral("systemBlue"),
                     nullptr);
    Workspace w(QStringLiteral("Name"), QStringLiteral("📁"), QStringLiteral("#112233"), &parent);
    QVERIFY(!w.id().isNull());
    QVERIFY(w.id() != parent.id());
    QCOMPARE(w.name(), QStringLiteral("Name"));
    QCOMPARE(w.icon(), QStringLiteral("📁"));
    QCOMPARE(w.color(), QStringLiteral("#112233"));
    QCOMPARE(w.sortOrder(), 0);
    QCOMPARE(w.parentWorkspace(), &parent);
    // Passing the parent to the constructor is enough: the child appears in the parent's list
    // without a further call. Documents do the same with their workspace below.
    QCOMPARE(parent.children(), QList<Workspace *>{&w});
    QVERIFY(w.children().isEmpty());
    QVERIFY(w.documents().isEmpty());
    QCOMPARE(w.createdAt(), now);
    QCOMPARE(w.updatedAt(), now);
    QCOMPARE(w.isExpanded(), true);
    QCOMPARE(w.serverVersion(), 0);
    QCOMPARE(w.isDirty(), false);
    QCOMPARE(w.lastSyncedAt(), std::nullopt);
    QCOMPARE(w.serverId(), std::nullopt);
    QCOMPARE(w.ownerId(), std::nullopt);
    QCOMPARE(w.ownerType(), QStringLiteral("user"));
    QCOMPARE(w.context(), nullptr);
    QCOMPARE(parent.parentWorkspace(), nullptr);

    Document d(QStringLiteral("T"), QStringLiteral("S"), QByteArray("{}"), QStringLiteral("P"), &w);
    QVERIFY(!d.id().isNull());
    QCOMPARE(d.content(), std::optional<QByteArray>(QByteArray("{}")));
    // The count is not worked out from the plain text, which holds a word here.
    QCOMPARE(d.wordCount(), 0);
    QCOMPARE(d.workspace(), &w);
    QCOMPARE(w.documents(), QList<Document *>{&d});
    QVERIFY(d.tags().isEmpty());
    QVERIFY(!d.isFavorite() && !d.isPinned() && !d.isTrashed() && !d.isDirty() && !d.isShared());
    QCOMPARE(d.createdAt(), now);
    QCOMPARE(d.updatedAt(), now);
    QCOMPARE(d.lastOpenedAt(), std::nullopt);
    QCOMPARE(d.trashedAt(), std::nullopt);
    QCOMPARE(d.serverVersion(), 0);
    QCOMPARE(d.lastSyncedAt(), std::nullopt);
    QCOMPARE(d.serverId(), std::nullopt);
    QCOMPARE(d.yjsState(), std::nullopt);
    QCOMPARE(d.ownerId(), std::nullopt);
    QCOMPARE(d.ownerType(), QStringLiteral("user"));
    // Takes the document out of the workspace while both still exist; locals are destroyed in
    // reverse order, d before w.
    w.removeDocument(&d);

    const QUuid resource = core::newUuid();
    AccessGrant grant(resource, QStringLiteral("workspace"), QStringLiteral("team"),
                      QStringLiteral("organization"), QStringLiteral("editor"), QStringLiteral("me"));
    QCOMPARE(grant.resourceId(), resource);
    QCOMPARE(grant.grantedAt(), now);
    QCOMPARE(grant.inheritedFromWorkspaceId(), std::nullopt);
    QCOMPARE(grant.lastSyncedAt(), std::nullopt);
    QVERIFY(canEdit(grant.accessRole()));

    Invitation invitation(resource, QStringLiteral("document"), QStringLiteral("a@b.c"),
                          QStringLiteral("viewer"), QStringLiteral("me"));
    QCOMPARE(invitation.status(), QStringLiteral("pending"));
    QCOMPARE(invitation.invitedAt(), now);
    QCOMPARE(invitation.organizationId(), std::nullopt);
    QCOMPARE(invitation.respondedAt(), std::nullopt);
    QCOMPARE(invitation.respondedBy(), std::nullopt);
    // No time has passed since the invitation was made, so all 7 days are left; one second later
    // it would be 6, as in the expiry rows.
    QCOMPARE(invitation.daysUntilExpiry(), std::optional<int>(7));
    QVERIFY(invitation.id() != grant.id());

    TeamMember member(resource, QStringLiteral("u"), QStringLiteral("a@b.c"), QStringLiteral("Name"),
                      TeamRole::admin);
    // The constructor takes the enum, but role() gives its raw text.
    QCOMPARE(member.role(), QStringLiteral("admin"));
    QCOMPARE(member.joinedAt(), now);
    QCOMPARE(member.organizationId(), resource);

    Organization organization(QStringLiteral("Team"), QStringLiteral("me"));
    QCOMPARE(organization.createdAt(), now);
    QCOMPARE(organization.updatedAt(), now);
}

void ModelMembersTest::sortedChildren_data()
{
    QTest::addColumn<QList<int>>("sortOrders"); // in the order the children are added
    QTest::addColumn<QStringList>("expected");  // names are the insertion positions
    QTest::newRow("none") << QList<int>{} << QStringList{};
    // The child at position 1 has order 0, the one at position 2 has order 1 and the one at
    // position 0 has order 2, hence "1", "2", "0".
    QTest::newRow("2, 0, 1") << QList<int>{2, 0, 1}
                             << QStringList{QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("0")};
    // Positions 1 and 3 share order 0, positions 0 and 2 share order 1. Within each pair the one
    // added first stays first, so the sort has to be stable.
    QTest::newRow("equal orders keep children order")
        << QList<int>{1, 0, 1, 0}
        << QStringList{QStringLiteral("1"), QStringLiteral("3"), QStringLiteral("0"), QStringLiteral("2")};
    QTest::newRow("negative first") << QList<int>{0, -5}
                                    << QStringList{QStringLiteral("1"), QStringLiteral("0")};
}

void ModelMembersTest::sortedChildren()
{
    QFETCH(QList<int>, sortOrders);
    QFETCH(QStringList, expected);
    Workspace parent(QStringLiteral("p"), QString(), QString(), nullptr);
    // Declared after the parent, so the children are destroyed before it.
    std::vector<std::unique_ptr<Workspace>> children;
    for (int i = 0; i < sortOrders.size(); ++i) {
        // Being made with the parent adds the child to its list, so the loop's order is the order
        // of insertion.
        children.push_back(std::make_unique<Workspace>(QString::number(i), QString(), QString(), &parent));
        children.back()->setSortOrder(sortOrders[i]);
    }
    // Taken after the sort orders are set and before sorting, to show below that sorting leaves
    // the parent's own list alone.
    const QList<Workspace *> before = parent.children();
    QStringList actual;
    for (const Workspace *w : parent.sortedChildren())
        actual.append(w->name());
    QCOMPARE(actual, expected);
    QCOMPARE(parent.children(), before); // a new list; the relationship is unchanged
}

QTEST_GUILESS_MAIN(ModelMembersTest)
#include "tst_modelmembers.moc"
