/*
 * Turns the calendar replies into records, the requests into JSON bodies, and date texts into
 * instants. Each fromJson fills a record through a CalendarJsonReader, whose error decides whether
 * the caller gets the record or a failure. An event passes two stages: APICalendarEvent keeps its
 * dates as text, and convertEvent parses them and fills in defaults. An event can therefore drop
 * out twice, as unreadable JSON in EventsResponse or for its dates in convertEvents, without
 * costing the others.
 */
#include "calendarmessages.h"

#include "calendarjson.h"

#include <core/log.h>

#include <QRegularExpression>
#include <QTimeZone>

namespace tolvu::calendar {

namespace {

// Leaves the key out when there is no value, so a field not given is never sent as null. An empty
// string is a value and is written.
void putCalendarOptional(QJsonObject &object, const QString &key, const std::optional<QString> &value)
{
    if (value)
        object.insert(key, *value);
}

// Date, "T", time, an optional fraction, then "Z" or an hours-and-minutes offset.
const QRegularExpression &calendarDateTimePattern()
{
    // Built on first use and then shared. parseEventDate relies on the group numbers: 1 to 3 date,
    // 4 to 6 time, 7 fraction digits, 8 the "Z", 9 the offset's sign, 10 and 11 its hours and
    // minutes. A new capturing group would shift them.
    static const QRegularExpression pattern(QStringLiteral(
        R"(^(\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2}):(\d{2})(?:\.(\d+))?(?:(Z)|([+-])(\d{2}):(\d{2}))$)"));
    return pattern;
}

const QRegularExpression &calendarBareDatePattern()
{
    // Must match the whole text, so a date-time without a zone fits neither pattern and is refused
    // rather than cut to its date.
    static const QRegularExpression pattern(QStringLiteral(R"(^(\d{4})-(\d{2})-(\d{2})$)"));
    return pattern;
}

} // namespace

QString formatEventDate(const QDateTime &date)
{
    // The quoted 'Z' is plain text, so the conversion to UTC has to come first or local time would
    // be labelled as UTC. 14:30 at +02:00 becomes 12:30:00Z, and milliseconds are cut off.
    return date.toUTC().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss'Z'"));
}

std::optional<QDateTime> parseEventDate(const QString &text)
{
    const QRegularExpressionMatch timed = calendarDateTimePattern().match(text);
    if (timed.hasMatch()) {
        const QDate date(timed.captured(1).toInt(), timed.captured(2).toInt(), timed.captured(3).toInt());
        const QString fraction = timed.captured(7);
        // Digits after the point are padded or cut to three: ".5" becomes "500", so 500 ms and not
        // 5, and ".123456" becomes 123 ms without rounding.
        const int ms = fraction.isEmpty() ? 0 : fraction.left(3).leftJustified(3, QLatin1Char('0')).toInt();
        const QTime time(timed.captured(4).toInt(), timed.captured(5).toInt(), timed.captured(6).toInt(), ms);
        // The pattern checks only the number of digits, so month 13, February 30 or second 60 is
        // refused here.
        if (!date.isValid() || !time.isValid())
            return std::nullopt;
        int offsetSeconds = 0;
        // Without a "Z" the pattern guarantees a signed offset. "-05:30" gives (5 * 60 + 30) * 60
        // * -1 = -19800 seconds; with "Z" the offset stays 0.
        if (timed.captured(8).isEmpty()) {
            const int hours = timed.captured(10).toInt();
            const int minutes = timed.captured(11).toInt();
            if (hours > 23 || minutes > 59)
                return std::nullopt;
            offsetSeconds = (hours * 60 + minutes) * 60 * (timed.captured(9) == QLatin1String("-") ? -1 : 1);
        }
        const QDateTime instant(date, time, QTimeZone(offsetSeconds));
        // QTimeZone takes a narrower range than the check above: +23:00 gets this far but yields
        // an invalid instant, so none.
        if (!instant.isValid())
            return std::nullopt;
        // The sender's offset is not kept: 10:00+02:00 comes back as 08:00 UTC.
        return instant.toUTC();
    }
    // Unlike the timed form, the result stays in local time, so the same text is a different
    // instant on a machine in another zone.
    const QRegularExpressionMatch bare = calendarBareDatePattern().match(text);
    if (bare.hasMatch()) {
        const QDate date(bare.captured(1).toInt(), bare.captured(2).toInt(), bare.captured(3).toInt());
        if (!date.isValid())
            return std::nullopt;
        // On a day that starts later than midnight (a clock change), its first moment.
        return date.startOfDay();
    }
    return std::nullopt;
}

core::Result<AuthURLResponse> AuthURLResponse::fromJson(const QJsonValue &value)
{
    CalendarJsonReader read(value);
    AuthURLResponse reply;
    // Both keys are required; a reply with only "url" fails with "redirectUri" is missing.
    reply.url = read.text(QStringLiteral("url"));
    reply.redirectUri = read.text(QStringLiteral("redirectUri"));
    return read.result(std::move(reply));
}

QJsonObject ExchangeRequest::toJson() const
{
    return {{QStringLiteral("code"), code}, {QStringLiteral("redirectUri"), redirectUri}};
}

core::Result<ExchangeResponse> ExchangeResponse::fromJson(const QJsonValue &value)
{
    CalendarJsonReader read(value);
    ExchangeResponse reply;
    // A false "success" still reads as a valid record, so the caller has to test the field as well
    // as the result.
    reply.success = read.boolean(QStringLiteral("success"));
    // Absent stays none, which is not the same as a false sent by the backend.
    reply.connected = read.optionalBoolean(QStringLiteral("connected"));
    return read.result(std::move(reply));
}

core::Result<DisconnectResponse> DisconnectResponse::fromJson(const QJsonValue &value)
{
    CalendarJsonReader read(value);
    DisconnectResponse reply;
    reply.success = read.boolean(QStringLiteral("success"));
    return read.result(std::move(reply));
}

core::Result<StatusResponse> StatusResponse::fromJson(const QJsonValue &value)
{
    CalendarJsonReader read(value);
    StatusResponse reply;
    reply.connected = read.boolean(QStringLiteral("connected"));
    reply.calendarId = read.optionalText(QStringLiteral("calendarId"));
    // Kept as the bare number received, with no conversion to a date.
    reply.connectedAt = read.optionalNumber(QStringLiteral("connectedAt"));
    return read.result(std::move(reply));
}

core::Result<APICalendarEvent> APICalendarEvent::fromJson(const QJsonValue &value)
{
    CalendarJsonReader read(value);
    APICalendarEvent event;
    event.id = read.text(QStringLiteral("id"));
    event.title = read.text(QStringLiteral("title"));
    event.description = read.optionalText(QStringLiteral("description"));
    event.location = read.optionalText(QStringLiteral("location"));
    // Both dates need only be text here; whether they can be parsed shows in convertEvent.
    event.startDate = read.text(QStringLiteral("startDate"));
    event.endDate = read.text(QStringLiteral("endDate"));
    event.timeZone = read.optionalText(QStringLiteral("timeZone"));
    event.isAllDay = read.boolean(QStringLiteral("isAllDay"));
    event.colorHex = read.optionalText(QStringLiteral("colorHex"));
    event.calendarName = read.optionalText(QStringLiteral("calendarName"));
    event.htmlLink = read.optionalText(QStringLiteral("htmlLink"));
    // Nested parts are as strict as the event's own fields: an organizer without isSelf, or one
    // bad attendee, fails the whole event.
    event.organizer = read.optionalRecord<EventPerson>(QStringLiteral("organizer"));
    event.conferencing = read.optionalRecord<EventConferencing>(QStringLiteral("conferencing"));
    event.attendees = read.optionalList<EventAttendee>(QStringLiteral("attendees"));
    event.rooms = read.optionalList<EventRoom>(QStringLiteral("rooms"));
    event.isRecurring = read.optionalBoolean(QStringLiteral("isRecurring"));
    event.eventType = read.optionalText(QStringLiteral("eventType"));
    event.visibility = read.optionalText(QStringLiteral("visibility"));
    event.isBusy = read.optionalBoolean(QStringLiteral("isBusy"));
    event.attachments = read.optionalList<EventAttachment>(QStringLiteral("attachments"));
    return read.result(std::move(event));
}

core::Result<EventsResponse> EventsResponse::fromJson(const QJsonValue &value)
{
    CalendarJsonReader read(value);
    // Taken unread so that each element can fail alone; optionalList would lose the whole reply to
    // one bad event.
    const QJsonArray events = read.array(QStringLiteral("events"));
    // Checked before the loop because a failed read also gives an empty array, which would pass
    // for a calendar without events.
    if (!read.ok())
        return core::Result<EventsResponse>::failure(read.error());
    EventsResponse reply;
    // Counted before anything is skipped: ten elements with two unreadable give 10 here and 8 in
    // events.
    reply.receivedCount = int(events.size());
    reply.events.reserve(events.size());
    for (const QJsonValue &element : events) {
        core::Result<APICalendarEvent> event = APICalendarEvent::fromJson(element);
        if (event)
            reply.events.append(std::move(event.value()));
        else
            core::Log::write(QStringLiteral("⚠️ [GoogleCalendar] Skipped unreadable event: ") + event.error());
    }
    return reply;
}

QJsonObject CreateEventRequest::toJson() const
{
    // Summary, start and end are written even when empty; only the description can be left out.
    QJsonObject object{{QStringLiteral("summary"), summary}};
    putCalendarOptional(object, QStringLiteral("description"), description);
    object.insert(QStringLiteral("startDateTime"), startDateTime);
    object.insert(QStringLiteral("endDateTime"), endDateTime);
    return object;
}

core::Result<CreateEventResponse> CreateEventResponse::fromJson(const QJsonValue &value)
{
    CalendarJsonReader read(value);
    CreateEventResponse reply;
    reply.success = read.boolean(QStringLiteral("success"));
    // Required whatever "success" says: a reply with success false and no eventId gives a failure,
    // not a record.
    reply.eventId = read.text(QStringLiteral("eventId"));
    reply.htmlLink = read.optionalText(QStringLiteral("htmlLink"));
    return read.result(std::move(reply));
}

QJsonObject UpdateEventRequest::toJson() const
{
    // With no field given the body is an empty object.
    QJsonObject object;
    putCalendarOptional(object, QStringLiteral("summary"), summary);
    putCalendarOptional(object, QStringLiteral("startDateTime"), startDateTime);
    putCalendarOptional(object, QStringLiteral("endDateTime"), endDateTime);
    return object;
}

QJsonObject UpdateEventDetailsRequest::toJson() const
{
    QJsonObject object;
    putCalendarOptional(object, QStringLiteral("summary"), summary);
    // An empty text is written and so differs from a field not given, which lets a description or
    // location be sent as blank.
    putCalendarOptional(object, QStringLiteral("description"), description);
    putCalendarOptional(object, QStringLiteral("location"), location);
    putCalendarOptional(object, QStringLiteral("startDateTime"), startDateTime);
    putCalendarOptional(object, QStringLiteral("endDateTime"), endDateTime);
    return object;
}

core::Result<UpdateEventResponse> UpdateEventResponse::fromJson(const QJsonValue &value)
{
    CalendarJsonReader read(value);
    UpdateEventResponse reply;
    reply.success = read.boolean(QStringLiteral("success"));
    return read.result(std::move(reply));
}

std::optional<GoogleCalendarEvent> convertEvent(const APICalendarEvent &event)
{
    // Both dates must parse, otherwise the event is given up before anything is copied.
    const std::optional<QDateTime> start = parseEventDate(event.startDate);
    if (!start)
        return std::nullopt;
    const std::optional<QDateTime> end = parseEventDate(event.endDate);
    if (!end)
        return std::nullopt;
    GoogleCalendarEvent converted;
    converted.id = event.id;
    converted.title = event.title;
    converted.description = event.description;
    converted.location = event.location;
    converted.startDate = *start;
    converted.endDate = *end;
    converted.timeZone = event.timeZone;
    // Copied as sent, not derived from whether the dates were bare ones.
    converted.isAllDay = event.isAllDay;
    converted.colorHex = event.colorHex;
    converted.calendarName = event.calendarName;
    converted.htmlLink = event.htmlLink;
    converted.organizer = event.organizer;
    converted.conferencing = event.conferencing;
    // From here on an absent list and an empty one look the same.
    converted.attendees = event.attendees.value_or(QList<EventAttendee>());
    converted.rooms = event.rooms.value_or(QList<EventRoom>());
    converted.isRecurring = event.isRecurring.value_or(false);
    // The optional fields below get fixed values when absent. Note that isBusy falls back to true
    // while isRecurring falls back to false, so an event that says nothing counts as busy and
    // single.
    converted.eventType = event.eventType.value_or(QStringLiteral("default"));
    converted.visibility = event.visibility.value_or(QStringLiteral("default"));
    converted.isBusy = event.isBusy.value_or(true);
    converted.attachments = event.attachments.value_or(QList<EventAttachment>());
    return converted;
}

QList<GoogleCalendarEvent> convertEvents(const QList<APICalendarEvent> &events)
{
    QList<GoogleCalendarEvent> converted;
    converted.reserve(events.size());
    for (const APICalendarEvent &event : events) {
        // An event dropped here is not logged, unlike in EventsResponse; the result is just
        // shorter than the input.
        if (std::optional<GoogleCalendarEvent> one = convertEvent(event))
            converted.append(std::move(*one));
    }
    return converted;
}

} // namespace tolvu::calendar
