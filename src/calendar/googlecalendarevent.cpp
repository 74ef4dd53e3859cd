/*
 * Reads the parts of a calendar event from JSON, compares events and their parts, and derives ids
 * and colours. Every text comparison goes through sameCalendarText, and the event's operator
 * builds on those of its parts, so one notion of equal text holds throughout. Attendees, rooms and
 * attachments take their ids from calendarEventIdentity. Ids and colours are worked out on each
 * call and not stored.
 */
#include "googlecalendarevent.h"

#include "calendarjson.h"

#include <core/uuid.h>

#include <limits>

namespace tolvu::calendar {

namespace {

// Only absence moves on to the next choice, so an empty first text is still the id. With neither
// given, newUuid() is called anew each time; a caller that needs a lasting id must take it once
// and keep it.
QString calendarEventIdentity(const std::optional<QString> &first, const std::optional<QString> &second)
{
    if (first)
        return *first;
    if (second)
        return *second;
    return core::uuidText(core::newUuid());
}

} // namespace

bool sameCalendarText(const QString &a, const QString &b)
{
    // Plain equality is tried first to spare the normalizing. Form C makes an accented letter
    // equal to the same letter followed by a combining accent; upper and lower case still differ.
    return a == b || a.normalized(QString::NormalizationForm_C) == b.normalized(QString::NormalizationForm_C);
}

bool sameCalendarText(const std::optional<QString> &a, const std::optional<QString> &b)
{
    // None equals only none, not an empty text. Past this check both sides have a value or both
    // lack one, so testing a alone is enough to read both.
    if (a.has_value() != b.has_value())
        return false;
    return !a || sameCalendarText(*a, *b);
}

core::Result<EventPerson> EventPerson::fromJson(const QJsonValue &value)
{
    CalendarJsonReader read(value);
    EventPerson person;
    person.email = read.optionalText(QStringLiteral("email"));
    person.displayName = read.optionalText(QStringLiteral("displayName"));
    // The one required key of a person; without it the reading fails, and so does the event
    // holding it.
    person.isSelf = read.boolean(QStringLiteral("isSelf"));
    return read.result(std::move(person));
}

bool operator==(const EventPerson &a, const EventPerson &b)
{
    return sameCalendarText(a.email, b.email) && sameCalendarText(a.displayName, b.displayName)
        && a.isSelf == b.isSelf;
}

core::Result<EventConferencing> EventConferencing::fromJson(const QJsonValue &value)
{
    CalendarJsonReader read(value);
    EventConferencing conferencing;
    // Every field is optional, so an empty object reads as conferencing with nothing set, which
    // differs from an absent key.
    conferencing.videoUri = read.optionalText(QStringLiteral("videoUri"));
    conferencing.videoLabel = read.optionalText(QStringLiteral("videoLabel"));
    conferencing.phoneUri = read.optionalText(QStringLiteral("phoneUri"));
    conferencing.phoneLabel = read.optionalText(QStringLiteral("phoneLabel"));
    conferencing.solutionName = read.optionalText(QStringLiteral("solutionName"));
    conferencing.solutionIcon = read.optionalText(QStringLiteral("solutionIcon"));
    conferencing.notes = read.optionalText(QStringLiteral("notes"));
    return read.result(std::move(conferencing));
}

bool operator==(const EventConferencing &a, const EventConferencing &b)
{
    return sameCalendarText(a.videoUri, b.videoUri) && sameCalendarText(a.videoLabel, b.videoLabel)
        && sameCalendarText(a.phoneUri, b.phoneUri) && sameCalendarText(a.phoneLabel, b.phoneLabel)
        && sameCalendarText(a.solutionName, b.solutionName) && sameCalendarText(a.solutionIcon, b.solutionIcon)
        && sameCalendarText(a.notes, b.notes);
}

QString EventAttendee::id() const
{
    // Entries with the same email share an id, even under different display names.
    return calendarEventIdentity(email, displayName);
}

core::Result<EventAttendee> EventAttendee::fromJson(const QJsonValue &value)
{
    CalendarJsonReader read(value);
    EventAttendee attendee;
    attendee.email = read.optionalText(QStringLiteral("email"));
    attendee.displayName = read.optionalText(QStringLiteral("displayName"));
    attendee.responseStatus = read.optionalText(QStringLiteral("responseStatus"));
    // The three flags are required, while a missing email or name is accepted.
    attendee.isOrganizer = read.boolean(QStringLiteral("isOrganizer"));
    attendee.isSelf = read.boolean(QStringLiteral("isSelf"));
    attendee.isOptional = read.boolean(QStringLiteral("isOptional"));
    return read.result(std::move(attendee));
}

bool operator==(const EventAttendee &a, const EventAttendee &b)
{
    return sameCalendarText(a.email, b.email) && sameCalendarText(a.displayName, b.displayName)
        && sameCalendarText(a.responseStatus, b.responseStatus) && a.isOrganizer == b.isOrganizer
        && a.isSelf == b.isSelf && a.isOptional == b.isOptional;
}

QString EventRoom::id() const
{
    return calendarEventIdentity(email, displayName);
}

core::Result<EventRoom> EventRoom::fromJson(const QJsonValue &value)
{
    CalendarJsonReader read(value);
    EventRoom room;
    room.email = read.optionalText(QStringLiteral("email"));
    room.displayName = read.optionalText(QStringLiteral("displayName"));
    room.responseStatus = read.optionalText(QStringLiteral("responseStatus"));
    return read.result(std::move(room));
}

bool operator==(const EventRoom &a, const EventRoom &b)
{
    return sameCalendarText(a.email, b.email) && sameCalendarText(a.displayName, b.displayName)
        && sameCalendarText(a.responseStatus, b.responseStatus);
}

QString EventAttachment::id() const
{
    // The URL goes before the title, so two files with the same title keep separate ids as long as
    // both have URLs.
    return calendarEventIdentity(fileUrl, title);
}

core::Result<EventAttachment> EventAttachment::fromJson(const QJsonValue &value)
{
    CalendarJsonReader read(value);
    EventAttachment attachment;
    attachment.title = read.optionalText(QStringLiteral("title"));
    attachment.fileUrl = read.optionalText(QStringLiteral("fileUrl"));
    attachment.mimeType = read.optionalText(QStringLiteral("mimeType"));
    attachment.iconLink = read.optionalText(QStringLiteral("iconLink"));
    return read.result(std::move(attachment));
}

bool operator==(const EventAttachment &a, const EventAttachment &b)
{
    return sameCalendarText(a.title, b.title) && sameCalendarText(a.fileUrl, b.fileUrl)
        && sameCalendarText(a.mimeType, b.mimeType) && sameCalendarText(a.iconLink, b.iconLink);
}

std::optional<QColor> eventColor(const std::optional<QString> &colorHex)
{
    if (!colorHex)
        return std::nullopt;
    QString hex = colorHex->trimmed();
    // Removes every "#", not just a leading one: "#4285f4" becomes "4285f4".
    hex.remove(QLatin1Char('#'));
    // As a hexadecimal scanner reads: an optional "0x", then the leading hex digits; what follows is
    // ignored. Too many digits read as the largest number.
    const auto digitAt = [&hex](qsizetype i) {
        const char16_t c = hex.at(i).unicode();
        if (c >= u'0' && c <= u'9')
            return int(c - u'0');
        if (c >= u'a' && c <= u'f')
            return int(c - u'a' + 10);
        if (c >= u'A' && c <= u'F')
            return int(c - u'A' + 10);
        return -1;
    };
    qsizetype at = 0;
    // The prefix is skipped only when a hex digit follows. Without the skip "0xff0000" would stop
    // at the "x" and read as 0. A bare "0x" does read that way, and gives black.
    if (hex.size() > 2 && hex.at(0) == QLatin1Char('0') && hex.at(1).toLower() == QLatin1Char('x') && digitAt(2) >= 0)
        at = 2;
    quint64 value = 0;
    bool any = false;
    bool overflow = false;
    for (; at < hex.size(); ++at) {
        const int digit = digitAt(at);
        if (digit < 0)
            break;
        any = true;
        // Above this limit the top four bits are in use and the shift would push them out. Sixteen
        // "f" digits still fit; a seventeenth sets the flag. Leading zeros do no harm.
        if (value > (std::numeric_limits<quint64>::max() >> 4))
            overflow = true;
        value = (value << 4) | quint64(digit);
    }
    // "red" has no leading hex digit and gives none, whereas "blue" reads its "b" and gives a
    // value of 11.
    if (!any)
        return std::nullopt;
    if (overflow)
        value = std::numeric_limits<quint64>::max();
    // Uses the lowest 24 bits: "4285f4" gives 66, 133, 244. Shorter texts are not expanded, so
    // "abc" is 0, 10, 188; in eight digits the first two are ignored. An overflow comes out white.
    return QColor::fromRgb(int((value >> 16) & 0xff), int((value >> 8) & 0xff), int(value & 0xff));
}

std::optional<QColor> GoogleCalendarEvent::color() const
{
    return eventColor(colorHex);
}

bool operator==(const GoogleCalendarEvent &a, const GoogleCalendarEvent &b)
{
    // A new field has to be added here, or events differing only in it compare equal. Dates
    // compare as instants, whatever their zone. Lists compare in order, so the same attendees in
    // another order make a difference, and colours compare as text, so "#FFF000" and "#fff000"
    // differ.
    return sameCalendarText(a.id, b.id) && sameCalendarText(a.title, b.title)
        && sameCalendarText(a.description, b.description) && sameCalendarText(a.location, b.location)
        && a.startDate == b.startDate && a.endDate == b.endDate && sameCalendarText(a.timeZone, b.timeZone)
        && a.isAllDay == b.isAllDay && sameCalendarText(a.colorHex, b.colorHex)
        && sameCalendarText(a.calendarName, b.calendarName) && sameCalendarText(a.htmlLink, b.htmlLink)
        && a.organizer == b.organizer && a.conferencing == b.conferencing && a.attendees == b.attendees
        && a.rooms == b.rooms && a.isRecurring == b.isRecurring && sameCalendarText(a.eventType, b.eventType)
        && sameCalendarText(a.visibility, b.visibility) && a.isBusy == b.isBusy && a.attachments == b.attachments;
}

} // namespace tolvu::calendar
