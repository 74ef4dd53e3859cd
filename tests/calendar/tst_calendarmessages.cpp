/*
 * Checks how calendar replies are read from JSON, turned into events and compared, and how
 * requests are written back out as JSON. Incoming bytes go through one decode helper into a reply
 * type, and event replies then pass through convertEvent or convertEvents, where dates are parsed
 * and defaults filled in. Outgoing requests go through one encode helper and are compared byte for
 * byte. Most tests are pairs, a _data slot that lists rows and a slot of the same name that Qt
 * Test runs once per row. The process's time zone is shared state: the bare-date test changes it,
 * and the clean-up slot removes the setting after the last test.
 */
#include <account/apiclient.h>
#include <account/jsoncoding.h>
#include <calendar/calendarmessages.h>
#include <core/log.h>

#include <QJsonDocument>
#include <QTest>
#include <QTimeZone>
#include <ctime>

using namespace tolvu;
using namespace tolvu::calendar;
using namespace Qt::StringLiterals;

namespace {

// T has to be named at the call, since it appears only in the return type. The result is handed
// back unopened, so a test can assert on failure as well as on the value.
template <typename T>
core::Result<T> decodeCalendar(const QByteArray &json)
{
    return account::JsonDecoder().decode<T>(json);
}

// A failed encode comes back as the text <failed>, which is not valid JSON and so cannot match an
// expected body. The caller's comparison then fails and shows that text, with no separate error
// check needed.
QByteArray encodeCalendar(const account::AnyEncodable &value)
{
    core::Result<QByteArray> bytes = account::JsonEncoder().encode(value);
    return bytes ? *bytes : QByteArray("<failed>");
}

// Other tests edit this text, so its shape matters: eventDefaults inserts extra keys just before
// the final brace, and eventsReply_data swaps the quoted id "e1" for "e2". Both dates end in Z,
// which keeps the result independent of the local time zone.
const QByteArray kMinimalEvent = "{\"id\":\"e1\",\"title\":\"T\",\"start_date\":\"2024-05-01T10:00:00Z\",\"end_date\":\"2024-05-01T11:00:00Z\",\"is_all_day\":false}";

// Sets the process's time zone for the C library and Qt's local time.
void useCalendarZone(const QByteArray &zone)
{
    // The variable has to be set first, because tzset reads TZ at the moment it is called. Without
    // that call the C library could go on using the zone it had loaded before.
    qputenv("TZ", zone);
    tzset();
}

} // namespace

// Qt Test finds the tests through the private slots and runs them in the order declared here. The
// slots that follow bareDates therefore run with the last zone it set, and they stay independent
// of it by naming their zones explicitly.
class TestCalendarMessages final : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this slot once, after all the others. It drops the TZ value left by bareDates
    // and makes the C library read the environment again.
    void cleanupTestCase()
    {
        qunsetenv("TZ");
        tzset();
    }

    void nestedRecords_data()
    {
        QTest::addColumn<QString>("record");
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("reads");
        QTest::newRow("person camelCase") << u"person"_s << QByteArray("{\"email\":\"a@b\",\"displayName\":\"A\",\"isSelf\":true}") << true;
        QTest::newRow("person snake_case") << u"person"_s << QByteArray("{\"email\":\"a@b\",\"display_name\":\"A\",\"is_self\":true}") << true;
        // isSelf is required and strictly typed: leaving it out, giving null and giving the text
        // "true" each make the whole person unreadable, with no fallback to false.
        QTest::newRow("person without isSelf") << u"person"_s << QByteArray("{\"email\":\"a@b\"}") << false;
        QTest::newRow("person isSelf null") << u"person"_s << QByteArray("{\"isSelf\":null}") << false;
        QTest::newRow("person isSelf text") << u"person"_s << QByteArray("{\"isSelf\":\"true\"}") << false;
        // An optional field is lenient about absence but not about type. A number for email fails
        // the record, while null in the next row reads as no email.
        QTest::newRow("person email number") << u"person"_s << QByteArray("{\"isSelf\":false,\"email\":4}") << false;
        QTest::newRow("person email null") << u"person"_s << QByteArray("{\"isSelf\":false,\"email\":null}") << true;
        QTest::newRow("person not an object") << u"person"_s << QByteArray("[1]") << false;
        QTest::newRow("attendee snake_case") << u"attendee"_s
            << QByteArray("{\"response_status\":\"accepted\",\"is_organizer\":false,\"is_self\":true,\"is_optional\":false}") << true;
        QTest::newRow("attendee camelCase") << u"attendee"_s
            << QByteArray("{\"responseStatus\":\"accepted\",\"isOrganizer\":false,\"isSelf\":true,\"isOptional\":false}") << true;
        QTest::newRow("attendee without isOptional") << u"attendee"_s
            << QByteArray("{\"isOrganizer\":false,\"isSelf\":true}") << false;
        QTest::newRow("attendee isOrganizer number") << u"attendee"_s
            << QByteArray("{\"isOrganizer\":0,\"isSelf\":true,\"isOptional\":false}") << false;
        // A room has no required field, so an empty object is a valid room. The same holds for
        // conferencing below, yet a value of the wrong type still fails either of them.
        QTest::newRow("room empty") << u"room"_s << QByteArray("{}") << true;
        QTest::newRow("room display_name") << u"room"_s << QByteArray("{\"display_name\":\"Blue\"}") << true;
        QTest::newRow("room email bool") << u"room"_s << QByteArray("{\"email\":true}") << false;
        QTest::newRow("conferencing empty") << u"conferencing"_s << QByteArray("{}") << true;
        QTest::newRow("conferencing snake_case") << u"conferencing"_s << QByteArray("{\"video_uri\":\"https://v\",\"solution_name\":\"Meet\"}") << true;
        QTest::newRow("conferencing notes list") << u"conferencing"_s << QByteArray("{\"notes\":[]}") << false;
        QTest::newRow("attachment snake_case") << u"attachment"_s << QByteArray("{\"file_url\":\"https://f\",\"mime_type\":\"a/b\",\"icon_link\":\"i\"}") << true;
        QTest::newRow("attachment title object") << u"attachment"_s << QByteArray("{\"title\":{}}") << false;
    }

    // Each branch decodes into a different type, so the result lives inside the branch and only
    // its success is carried out in ok. Field checks run only after a successful decode.
    void nestedRecords()
    {
        QFETCH(QString, record);
        QFETCH(QByteArray, json);
        QFETCH(bool, reads);
        bool ok = false;
        if (record == u"person") {
            const auto read = decodeCalendar<EventPerson>(json);
            ok = read.ok();
            // This is a case-sensitive search of the raw bytes, used to pick the rows that give a
            // display name. The "person email null" row reads too but holds no capital A, so it
            // skips the check. A new person row with a capital A anywhere would have to use "A" as
            // its name.
            if (ok && json.contains("A"))
                QCOMPARE(read->displayName, std::optional<QString>(u"A"_s));
        } else if (record == u"attendee") {
            const auto read = decodeCalendar<EventAttendee>(json);
            ok = read.ok();
            if (ok) {
                QCOMPARE(read->responseStatus, std::optional<QString>(u"accepted"_s));
                QVERIFY(read->isSelf);
            }
        } else if (record == u"room") {
            const auto read = decodeCalendar<EventRoom>(json);
            ok = read.ok();
            // An empty object must give exactly what default construction gives, so no field may
            // pick up some other value on the way through the decoder.
            if (ok && json == "{}")
                QVERIFY(*read == EventRoom{});
        } else if (record == u"conferencing") {
            const auto read = decodeCalendar<EventConferencing>(json);
            ok = read.ok();
            if (ok && json == "{}")
                QVERIFY(*read == EventConferencing{});
            if (ok && json.contains("video_uri")) {
                QCOMPARE(read->videoUri, std::optional<QString>(u"https://v"_s));
                QCOMPARE(read->solutionName, std::optional<QString>(u"Meet"_s));
            }
        } else {
            // Any record name not matched above is decoded as an attachment, so a new record type
            // needs its own branch before this one.
            const auto read = decodeCalendar<EventAttachment>(json);
            ok = read.ok();
            if (ok) {
                QCOMPARE(read->fileUrl, std::optional<QString>(u"https://f"_s));
                QCOMPARE(read->iconLink, std::optional<QString>(u"i"_s));
            }
        }
        // Compared last so that it covers both directions: a bad record that was accepted, and a
        // good record that was refused and so skipped the field checks above.
        QCOMPARE(ok, reads);
    }

    // Covers which field id() is taken from and what it falls back to when that field is absent.
    void identities()
    {
        // The two attendees differ only in their name, and their ids still match because the email
        // decides.
        EventAttendee a{u"x@y"_s, u"X"_s, {}, false, false, false};
        EventAttendee b{u"x@y"_s, u"Other"_s, {}, false, false, false};
        QCOMPARE(a.id(), b.id());
        EventAttendee empty{u""_s, u"X"_s, {}, false, false, false};
        QCOMPARE(empty.id(), QString());
        const EventAttendee nobody{};
        // With nothing to derive an id from, id() makes up a new one on each call, so two calls on
        // the same object differ. Code that needs a stable key for such an attendee has to store
        // the result.
        QVERIFY(nobody.id() != nobody.id());
        // One generated id is kept so that the length and the case are checked on the same string.
        // A length of 36 fits a UUID written without braces: 32 hex digits and 4 hyphens, here in
        // upper case.
        const QString fresh = nobody.id();
        QCOMPARE(fresh.size(), 36);
        QCOMPARE(fresh, fresh.toUpper());
        // Without its first field a room takes its id from the name. Attachments work alike: the
        // file URL wins when both are present, and the title serves when there is no URL.
        const EventRoom room{{}, u"Blue"_s, {}};
        QCOMPARE(room.id(), u"Blue"_s);
        const EventAttachment both{u"Title"_s, u"https://f"_s, {}, {}};
        QCOMPARE(both.id(), u"https://f"_s);
        const EventAttachment titled{u"Title"_s, {}, {}, {}};
        QCOMPARE(titled.id(), u"Title"_s);
    }

    // Starts from one event and changes a single aspect per copy, so that a failed check points at
    // the field responsible. The first copy must stay equal despite its changes, and the others
    // must not.
    void equality()
    {
        GoogleCalendarEvent one;
        one.id = u"e"_s;
        one.title = u"Caf\u00e9"_s;
        one.startDate = QDateTime(QDate(2024, 5, 1), QTime(10, 0), QTimeZone::utc());
        one.endDate = one.startDate.addSecs(3600);
        one.attendees = {EventAttendee{u"a"_s, {}, {}, false, false, false}, EventAttendee{u"b"_s, {}, {}, false, false, false}};
        GoogleCalendarEvent two = one;
        // Canonically equivalent titles and the same instant in another zone.
        two.title = u"Cafe\u0301"_s;
        // 10:00 UTC is 06:00 in Santiago on this date. The clock reading differs but the instant
        // does not, and the instant is what counts.
        two.startDate = one.startDate.toTimeZone(QTimeZone("America/Santiago"));
        QVERIFY(one == two);
        GoogleCalendarEvent reordered = one;
        // The attendee list is compared in order, so the same two people the other way round make
        // a different event.
        std::swap(reordered.attendees[0], reordered.attendees[1]);
        QVERIFY(!(one == reordered));
        GoogleCalendarEvent organised = one;
        // An organizer that is present but holds only default values is not the same as no
        // organizer. The description below follows the same rule: an optional holding a null
        // string differs from an empty optional.
        organised.organizer = EventPerson{};
        QVERIFY(!(one == organised));
        GoogleCalendarEvent described = one;
        described.description = QString();
        QVERIFY(!(one == described));
    }

    // Each value is spliced into the minimal event before its closing brace, so one that isn't
    // empty must begin with a comma to keep the JSON valid.
    void eventDefaults_data()
    {
        QTest::addColumn<QByteArray>("extra");
        QTest::newRow("nothing optional") << QByteArray();
        // An explicit null has to lead to the same defaults as a missing key, which is why both
        // rows share one set of checks.
        QTest::newRow("optionals null") << QByteArray(",\"attendees\":null,\"rooms\":null,\"attachments\":null,\"is_busy\":null,\"is_recurring\":null,\"event_type\":null,\"visibility\":null,\"organizer\":null");
    }

    void eventDefaults()
    {
        QFETCH(QByteArray, extra);
        QByteArray event = kMinimalEvent;
        // size() - 1 is the position of the final brace, so the extra keys land inside the object,
        // after is_all_day.
        event.insert(event.size() - 1, extra);
        const auto reply = decodeCalendar<EventsResponse>("{\"events\":[" + event + "]}");
        QVERIFY2(reply.ok(), qPrintable(reply.error()));
        const QList<GoogleCalendarEvent> events = convertEvents(reply->events);
        QCOMPARE(events.size(), 1);
        const GoogleCalendarEvent &converted = events.first();
        // Busy defaults to true while recurring defaults to false, so a reply that says nothing
        // about either yields a busy, single event.
        QVERIFY(converted.isBusy);
        QVERIFY(!converted.isRecurring);
        QCOMPARE(converted.eventType, u"default"_s);
        QCOMPARE(converted.visibility, u"default"_s);
        QVERIFY(converted.attendees.isEmpty());
        QVERIFY(converted.rooms.isEmpty());
        QVERIFY(converted.attachments.isEmpty());
        QVERIFY(!converted.organizer);
        QCOMPARE(converted.startDate, QDateTime(QDate(2024, 5, 1), QTime(10, 0), QTimeZone::utc()));
    }

    // Both rows carry the same values and differ only in how the keys are spelled, nested objects
    // included. A field added to one must be added to the other, since a single set of checks
    // serves both.
    void fullEvent_bothSpellings_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::newRow("snake_case") << QByteArray("{\"id\":\"e\",\"title\":\"T\",\"description\":\"D\",\"location\":\"L\",\"start_date\":\"2024-05-01T10:00:00.250+02:00\",\"end_date\":\"2024-05-01\",\"time_zone\":\"Europe/Oslo\",\"is_all_day\":true,\"color_hex\":\"#ff0000\",\"calendar_name\":\"Work\",\"html_link\":\"https://h\",\"organizer\":{\"email\":\"o@x\",\"is_self\":true},\"conferencing\":{\"phone_uri\":\"tel:1\"},\"attendees\":[{\"email\":\"a@x\",\"is_organizer\":true,\"is_self\":false,\"is_optional\":true}],\"rooms\":[{\"email\":\"r@x\"}],\"is_recurring\":true,\"event_type\":\"focusTime\",\"visibility\":\"private\",\"is_busy\":false,\"attachments\":[{\"title\":\"F\"}]}");
        QTest::newRow("camelCase") << QByteArray("{\"id\":\"e\",\"title\":\"T\",\"description\":\"D\",\"location\":\"L\",\"startDate\":\"2024-05-01T10:00:00.250+02:00\",\"endDate\":\"2024-05-01\",\"timeZone\":\"Europe/Oslo\",\"isAllDay\":true,\"colorHex\":\"#ff0000\",\"calendarName\":\"Work\",\"htmlLink\":\"https://h\",\"organizer\":{\"email\":\"o@x\",\"isSelf\":true},\"conferencing\":{\"phoneUri\":\"tel:1\"},\"attendees\":[{\"email\":\"a@x\",\"isOrganizer\":true,\"isSelf\":false,\"isOptional\":true}],\"rooms\":[{\"email\":\"r@x\"}],\"isRecurring\":true,\"eventType\":\"focusTime\",\"visibility\":\"private\",\"isBusy\":false,\"attachments\":[{\"title\":\"F\"}]}");
    }

    void fullEvent_bothSpellings()
    {
        QFETCH(QByteArray, json);
        const auto read = decodeCalendar<APICalendarEvent>(json);
        QVERIFY2(read.ok(), qPrintable(read.error()));
        // Conversion can come back empty even though decoding succeeded, for instance when a date
        // cannot be parsed, so the event is checked before it is used.
        const std::optional<GoogleCalendarEvent> event = convertEvent(*read);
        QVERIFY(event);
        QCOMPARE(event->description, std::optional<QString>(u"D"_s));
        QCOMPARE(event->location, std::optional<QString>(u"L"_s));
        // 10:00:00.250 at +02:00 is 08:00:00.250 UTC. The milliseconds have to survive the
        // conversion.
        QCOMPARE(event->startDate, QDateTime(QDate(2024, 5, 1), QTime(8, 0, 0, 250), QTimeZone::utc()));
        // The end is a bare date, which means the start of that day in local time. The expected
        // value is computed in the same local zone, so the check holds wherever the test runs.
        QCOMPARE(event->endDate, QDate(2024, 5, 1).startOfDay());
        QCOMPARE(event->timeZone, std::optional<QString>(u"Europe/Oslo"_s));
        QVERIFY(event->isAllDay);
        QCOMPARE(event->color(), std::optional<QColor>(QColor(255, 0, 0)));
        QCOMPARE(event->calendarName, std::optional<QString>(u"Work"_s));
        QCOMPARE(event->htmlLink, std::optional<QString>(u"https://h"_s));
        QVERIFY(event->organizer && event->organizer->isSelf);
        QCOMPARE(event->conferencing->phoneUri, std::optional<QString>(u"tel:1"_s));
        QCOMPARE(event->attendees.size(), 1);
        QVERIFY(event->attendees.first().isOptional);
        QCOMPARE(event->rooms.first().id(), u"r@x"_s);
        QVERIFY(event->isRecurring);
        QCOMPARE(event->eventType, u"focusTime"_s);
        QCOMPARE(event->visibility, u"private"_s);
        QVERIFY(!event->isBusy);
        QCOMPARE(event->attachments.first().title, std::optional<QString>(u"F"_s));
    }

    // An event can disappear in two ways, and the last column tells them apart. One that fails to
    // decode is skipped with a log line and counts 1, while one that decodes but has an unusable
    // date is dropped during conversion without that line and counts 0.
    void eventsReply_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("reads");
        QTest::addColumn<QStringList>("ids");
        QTest::addColumn<int>("skippedLines");
        const QByteArray good = kMinimalEvent;
        QByteArray second = kMinimalEvent;
        // The quotes are part of the search text, so only the complete id value is replaced.
        second.replace("\"e1\"", "\"e2\"");
        QTest::newRow("empty list") << QByteArray("{\"events\":[]}") << true << QStringList() << 0;
        // The list itself is required: a missing key, null or an object in its place fails the
        // whole reply. Tolerance starts only with the elements inside a list.
        QTest::newRow("no events key") << QByteArray("{\"items\":[]}") << false << QStringList() << 0;
        QTest::newRow("events null") << QByteArray("{\"events\":null}") << false << QStringList() << 0;
        QTest::newRow("events an object") << QByteArray("{\"events\":{}}") << false << QStringList() << 0;
        QTest::newRow("not an object") << QByteArray("[1,2]") << false << QStringList() << 0;
        QTest::newRow("event without is_all_day skipped")
            << QByteArray("{\"events\":[{\"id\":\"bad\",\"title\":\"T\",\"start_date\":\"2024-05-01\",\"end_date\":\"2024-05-02\"}," + second + "]}")
            << true << QStringList{u"e2"_s} << 1;
        // One unreadable attendee costs the entire event, not just that attendee, but its
        // neighbour e1 still comes through.
        QTest::newRow("attendee without is_self skipped")
            << QByteArray("{\"events\":[" + good + ",{\"id\":\"bad\",\"title\":\"T\",\"start_date\":\"2024-05-01\",\"end_date\":\"2024-05-02\",\"is_all_day\":true,\"attendees\":[{\"is_organizer\":false,\"is_optional\":false}]}]}")
            << true << QStringList{u"e1"_s} << 1;
        QTest::newRow("element not an object skipped") << QByteArray("{\"events\":[3," + good + "]}") << true << QStringList{u"e1"_s} << 1;
        // Dates are still plain text while decoding, so this event reads without complaint. It is
        // convertEvents that rejects the start for lacking a zone, hence the count of 0.
        QTest::newRow("date without zone dropped silently")
            << QByteArray("{\"events\":[{\"id\":\"nozone\",\"title\":\"T\",\"start_date\":\"2024-05-01T10:00:00\",\"end_date\":\"2024-05-01T11:00:00Z\",\"is_all_day\":false}," + second + "]}")
            << true << QStringList{u"e2"_s} << 0;
        QTest::newRow("end unreadable dropped")
            << QByteArray("{\"events\":[{\"id\":\"noend\",\"title\":\"T\",\"start_date\":\"2024-05-01T10:00:00Z\",\"end_date\":\"soon\",\"is_all_day\":false}," + second + "]}")
            << true << QStringList{u"e2"_s} << 0;
        // Events are not merged by id; the list keeps both copies in order.
        QTest::newRow("duplicates stay") << QByteArray("{\"events\":[" + good + "," + good + "]}") << true << QStringList{u"e1"_s, u"e1"_s} << 0;
    }

    void eventsReply()
    {
        QFETCH(QByteArray, json);
        QFETCH(bool, reads);
        QFETCH(QStringList, ids);
        QFETCH(int, skippedLines);
        // Created before the decode so that lines logged while reading are captured.
        core::LogCapture log;
        const auto reply = decodeCalendar<EventsResponse>(json);
        QCOMPARE(reply.ok(), reads);
        // A failed reply holds no events to look at, so the test ends before reply is
        // dereferenced.
        if (!reads)
            return;
        QStringList converted;
        for (const GoogleCalendarEvent &event : convertEvents(reply->events))
            converted.append(event.id);
        QCOMPARE(converted, ids);
        int skipped = 0;
        // Only the start of the line is matched, which leaves the details after the colon free to
        // vary. Counting happens after both decoding and conversion, so a count of 0 covers both
        // steps.
        for (const QString &line : log.lines())
            skipped += line.startsWith(u"⚠️ [GoogleCalendar] Skipped unreadable event: "_s) ? 1 : 0;
        QCOMPARE(skipped, skippedLines);
    }

    // Here reads is about the shape of the reply, not its outcome: an exchange reporting success
    // false is still perfectly readable. Every url, status and created row that reads must use the
    // values that replies compares against.
    void replies_data()
    {
        QTest::addColumn<QString>("record");
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("reads");
        QTest::newRow("auth url snake") << u"url"_s << QByteArray("{\"url\":\"https://c\",\"redirect_uri\":\"tolvu://x\"}") << true;
        QTest::newRow("auth url camel") << u"url"_s << QByteArray("{\"url\":\"https://c\",\"redirectUri\":\"tolvu://x\"}") << true;
        QTest::newRow("auth url without redirect") << u"url"_s << QByteArray("{\"url\":\"https://c\"}") << false;
        QTest::newRow("auth url null") << u"url"_s << QByteArray("{\"url\":null,\"redirect_uri\":\"tolvu://x\"}") << false;
        QTest::newRow("exchange") << u"exchange"_s << QByteArray("{\"success\":false,\"connected\":false}") << true;
        QTest::newRow("exchange connected text") << u"exchange"_s << QByteArray("{\"success\":true,\"connected\":\"yes\"}") << false;
        QTest::newRow("exchange without success") << u"exchange"_s << QByteArray("{\"connected\":true}") << false;
        QTest::newRow("disconnect") << u"disconnect"_s << QByteArray("{\"success\":true}") << true;
        QTest::newRow("disconnect success null") << u"disconnect"_s << QByteArray("{\"success\":null}") << false;
        QTest::newRow("status snake") << u"status"_s << QByteArray("{\"connected\":true,\"calendar_id\":\"primary\",\"connected_at\":17.5}") << true;
        QTest::newRow("status camel") << u"status"_s << QByteArray("{\"connected\":true,\"calendarId\":\"primary\",\"connectedAt\":17.5}") << true;
        // Numbers and booleans are not coerced: the text "17" is no number here, and in the next
        // row 1 is no boolean. Either one fails the reply, even though connectedAt is optional.
        QTest::newRow("status connectedAt text") << u"status"_s << QByteArray("{\"connected\":true,\"connectedAt\":\"17\"}") << false;
        QTest::newRow("status connected number") << u"status"_s << QByteArray("{\"connected\":1}") << false;
        QTest::newRow("created snake") << u"created"_s << QByteArray("{\"success\":true,\"event_id\":\"n1\",\"html_link\":\"https://h\"}") << true;
        QTest::newRow("created without id") << u"created"_s << QByteArray("{\"success\":true}") << false;
        QTest::newRow("updated") << u"updated"_s << QByteArray("{\"success\":true}") << true;
        QTest::newRow("updated empty") << u"updated"_s << QByteArray("{}") << false;
    }

    // Works like nestedRecords. Types with nothing to check beyond readability only report whether
    // they decoded, and any record name not listed falls through to the update reply.
    void replies()
    {
        QFETCH(QString, record);
        QFETCH(QByteArray, json);
        QFETCH(bool, reads);
        bool ok = false;
        if (record == u"url") {
            const auto r = decodeCalendar<AuthURLResponse>(json);
            ok = r.ok();
            if (ok)
                QCOMPARE(r->redirectUri, u"tolvu://x"_s);
        } else if (record == u"exchange") {
            ok = decodeCalendar<ExchangeResponse>(json).ok();
        } else if (record == u"disconnect") {
            ok = decodeCalendar<DisconnectResponse>(json).ok();
        } else if (record == u"status") {
            const auto r = decodeCalendar<StatusResponse>(json);
            ok = r.ok();
            if (ok) {
                QCOMPARE(r->calendarId, std::optional<QString>(u"primary"_s));
                QCOMPARE(r->connectedAt, std::optional<double>(17.5));
            }
        } else if (record == u"created") {
            const auto r = decodeCalendar<CreateEventResponse>(json);
            ok = r.ok();
            if (ok)
                QCOMPARE(r->eventId, u"n1"_s);
        } else {
            ok = decodeCalendar<UpdateEventResponse>(json).ok();
        }
        QCOMPARE(ok, reads);
    }

    // An invalid QDateTime in the expected column means the text must be refused. Valid ones are
    // given in UTC, so rows with different offsets can be compared directly.
    void parseEventDate_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QDateTime>("expected");
        const auto utc = [](int y, int mo, int d, int h, int mi, int s, int ms = 0) {
            return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms), QTimeZone::utc());
        };
        QTest::newRow("Z") << u"2024-05-01T10:00:00Z"_s << utc(2024, 5, 1, 10, 0, 0);
        QTest::newRow("offset") << u"2024-05-01T10:00:00+02:00"_s << utc(2024, 5, 1, 8, 0, 0);
        // Going from -03:30 to UTC adds three and a half hours: 22:30 becomes 02:00 on the
        // following day, so the date has to move as well.
        QTest::newRow("negative offset") << u"2024-05-01T22:30:00-03:30"_s << utc(2024, 5, 2, 2, 0, 0);
        QTest::newRow("fraction and offset") << u"2024-05-01T10:00:00.123+02:00"_s << utc(2024, 5, 1, 8, 0, 0, 123);
        // Six fraction digits are accepted, but the result keeps milliseconds only: .123456
        // becomes 123 ms.
        QTest::newRow("long fraction") << u"2024-05-01T10:00:00.123456Z"_s << utc(2024, 5, 1, 10, 0, 0, 123);
        // A time without a zone does not name one instant and is refused, not taken as local time.
        // A date with no time at all is treated differently, as bareDates shows.
        QTest::newRow("no zone") << u"2024-05-01T10:00:00"_s << QDateTime();
        QTest::newRow("no zone with fraction") << u"2024-05-01T10:00:00.5"_s << QDateTime();
        // The accepted form is narrow: seconds, the letter T and the colon in the offset are all
        // required.
        QTest::newRow("minutes only") << u"2024-05-01T10:00Z"_s << QDateTime();
        QTest::newRow("space for T") << u"2024-05-01 10:00:00Z"_s << QDateTime();
        QTest::newRow("compact offset") << u"2024-05-01T10:00:00+0200"_s << QDateTime();
        QTest::newRow("no month") << u"2024-13-01"_s << QDateTime();
        QTest::newRow("no 30 February") << u"2024-02-30T10:00:00Z"_s << QDateTime();
        // Hour 24 is refused and not rolled over to midnight of 2 May.
        QTest::newRow("hour 24") << u"2024-05-01T24:00:00Z"_s << QDateTime();
        QTest::newRow("trailing text") << u"2024-05-01T10:00:00Zx"_s << QDateTime();
        QTest::newRow("leading space") << u" 2024-05-01"_s << QDateTime();
        QTest::newRow("short date") << u"2024-5-1"_s << QDateTime();
        QTest::newRow("empty") << QString() << QDateTime();
    }

    void parseEventDate()
    {
        QFETCH(QString, text);
        QFETCH(QDateTime, expected);
        // The calendar:: prefix is needed because this slot has the same name and would otherwise
        // hide the function under test.
        const std::optional<QDateTime> parsed = calendar::parseEventDate(text);
        QCOMPARE(parsed.has_value(), expected.isValid());
        if (parsed)
            QCOMPARE(parsed->toUTC(), expected);
    }

    // A bare date stands for the start of that day in the process's zone, written here as the UTC
    // instant. The rows change zone within one process, so parsing has to follow the current zone
    // and not one remembered from an earlier call.
    void bareDates_data()
    {
        QTest::addColumn<QByteArray>("zone");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QDateTime>("expected");
        const auto utc = [](int y, int mo, int d, int h) { return QDateTime(QDate(y, mo, d), QTime(h, 0), QTimeZone::utc()); };
        // Oslo is two hours ahead of UTC in summer, so midnight on 15 June is 22:00 UTC on the
        // 14th. In winter it is one hour ahead, which gives 23:00.
        QTest::newRow("Oslo summer") << QByteArray("Europe/Oslo") << u"2024-06-15"_s << utc(2024, 6, 14, 22);
        QTest::newRow("Oslo winter") << QByteArray("Europe/Oslo") << u"2024-01-15"_s << utc(2024, 1, 14, 23);
        // Santiago is behind UTC, so the instant falls on the same UTC date: 04:00 at -04 in
        // winter, and 03:00 at -03 in the summer row below.
        QTest::newRow("Santiago winter") << QByteArray("America/Santiago") << u"2024-06-15"_s << utc(2024, 6, 15, 4);
        // Clocks go from 00:00 to 01:00: the day starts at 01:00 (-03).
        QTest::newRow("Santiago day without midnight") << QByteArray("America/Santiago") << u"2024-09-08"_s << utc(2024, 9, 8, 4);
        QTest::newRow("Santiago summer") << QByteArray("America/Santiago") << u"2024-12-01"_s << utc(2024, 12, 1, 3);
    }

    void bareDates()
    {
        QFETCH(QByteArray, zone);
        QFETCH(QString, text);
        QFETCH(QDateTime, expected);
        // The zone must be in place before the parse, as local midnight depends on it. The next
        // line first confirms that a local time and the system zone report the same zone id.
        useCalendarZone(zone);
        QCOMPARE(QDateTime(QDate(2024, 6, 15), QTime(12, 0)).timeZone().id(), QTimeZone::systemTimeZoneId());
        const std::optional<QDateTime> parsed = calendar::parseEventDate(text);
        QVERIFY(parsed);
        QCOMPARE(parsed->toUTC(), expected);
    }

    // The first column selects a case of the switch in goldenBodies, so the numbers must be kept
    // in step with it. The expected bytes fix the snake_case names, the alphabetical key order and
    // the absence of spaces.
    void goldenBodies_data()
    {
        QTest::addColumn<int>("which");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("exchange") << 0 << QByteArray("{\"code\":\"c-1\",\"redirect_uri\":\"tolvu://calendar/callback\"}");
        QTest::newRow("create without description") << 1
            << QByteArray("{\"end_date_time\":\"2024-05-01T11:00:00Z\",\"start_date_time\":\"2024-05-01T10:00:00Z\",\"summary\":\"Write\"}");
        // A description that is present but has no text is still written, whereas an absent one
        // leaves the key out altogether. The two bodies therefore tell the server different
        // things.
        QTest::newRow("create with description") << 2
            << QByteArray("{\"description\":\"\",\"end_date_time\":\"2024-05-01T11:00:00Z\",\"start_date_time\":\"2024-05-01T10:00:00Z\",\"summary\":\"Write\"}");
        QTest::newRow("update times only") << 3
            << QByteArray("{\"end_date_time\":\"2024-05-01T11:00:00Z\",\"start_date_time\":\"2024-05-01T10:00:00Z\"}");
        QTest::newRow("details location only") << 4 << QByteArray("{\"location\":\"Room 1\"}");
        // With no field set the body is an empty object, not null and not an empty text.
        QTest::newRow("details nothing") << 5 << QByteArray("{}");
    }

    void goldenBodies()
    {
        QFETCH(int, which);
        QFETCH(QByteArray, expected);
        // An instant given in another zone goes out in UTC; the fraction is dropped.
        const QDateTime start = QDateTime(QDate(2024, 5, 1), QTime(12, 0, 0, 999), QTimeZone(7200));
        // 7200 seconds is two hours east, so 12:00:00.999 there becomes 10:00:00Z. The 999 ms are
        // cut off, not rounded up to 10:00:01.
        const QString startText = formatEventDate(start);
        const QString endText = formatEventDate(QDateTime(QDate(2024, 5, 1), QTime(11, 0), QTimeZone::utc()));
        QCOMPARE(startText, u"2024-05-01T10:00:00Z"_s);
        QByteArray body;
        switch (which) {
        case 0: body = encodeCalendar(account::AnyEncodable(ExchangeRequest{u"c-1"_s, u"tolvu://calendar/callback"_s})); break;
        case 1: body = encodeCalendar(account::AnyEncodable(CreateEventRequest{u"Write"_s, std::nullopt, startText, endText})); break;
        case 2: body = encodeCalendar(account::AnyEncodable(CreateEventRequest{u"Write"_s, QString(), startText, endText})); break;
        case 3: body = encodeCalendar(account::AnyEncodable(UpdateEventRequest{std::nullopt, startText, endText})); break;
        // The values are given by position, so the room text must stay in the third place to be
        // sent as the location.
        case 4: body = encodeCalendar(account::AnyEncodable(UpdateEventDetailsRequest{{}, {}, u"Room 1"_s, {}, {}})); break;
        default: body = encodeCalendar(account::AnyEncodable(UpdateEventDetailsRequest{})); break;
        }
        QCOMPARE(body, expected);
    }
};

// The guiless main starts a core application only, so no display is needed. The moc file is
// included because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestCalendarMessages)
#include "tst_calendarmessages.moc"
