// One event of the connected calendar account, as the planner reads it, and the records it carries.
#pragma once

#include <core/result.h>

#include <QColor>
#include <QDateTime>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <optional>

namespace tolvu::calendar {

// Texts compare by canonical equivalence (NFC).
bool sameCalendarText(const QString &a, const QString &b);
bool sameCalendarText(const std::optional<QString> &a, const std::optional<QString> &b);

// The organiser. Read from JSON: "isSelf" is required.
struct EventPerson
{
    std::optional<QString> email;
    std::optional<QString> displayName;
    bool isSelf = false;

    static core::Result<EventPerson> fromJson(const QJsonValue &value);
    friend bool operator==(const EventPerson &a, const EventPerson &b);
};

struct EventConferencing
{
    std::optional<QString> videoUri;
    std::optional<QString> videoLabel;
    std::optional<QString> phoneUri;
    std::optional<QString> phoneLabel;
    std::optional<QString> solutionName;
    std::optional<QString> solutionIcon;
    std::optional<QString> notes;

    static core::Result<EventConferencing> fromJson(const QJsonValue &value);
    friend bool operator==(const EventConferencing &a, const EventConferencing &b);
};

// Read from JSON: "isOrganizer", "isSelf" and "isOptional" are required.
struct EventAttendee
{
    std::optional<QString> email;
    std::optional<QString> displayName;
    std::optional<QString> responseStatus;
    bool isOrganizer = false;
    bool isSelf = false;
    bool isOptional = false;

    // The email, else the display name, else a fresh upper-case UUID on every call.
    QString id() const;
    static core::Result<EventAttendee> fromJson(const QJsonValue &value);
    friend bool operator==(const EventAttendee &a, const EventAttendee &b);
};

struct EventRoom
{
    std::optional<QString> email;
    std::optional<QString> displayName;
    std::optional<QString> responseStatus;

    // The email, else the display name, else a fresh upper-case UUID on every call.
    QString id() const;
    static core::Result<EventRoom> fromJson(const QJsonValue &value);
    friend bool operator==(const EventRoom &a, const EventRoom &b);
};

struct EventAttachment
{
    std::optional<QString> title;
    std::optional<QString> fileUrl;
    std::optional<QString> mimeType;
    std::optional<QString> iconLink;

    // The file URL, else the title, else a fresh upper-case UUID on every call.
    QString id() const;
    static core::Result<EventAttachment> fromJson(const QJsonValue &value);
    friend bool operator==(const EventAttachment &a, const EventAttachment &b);
};

// An RGB colour from text: trimmed, every "#" removed, then the leading hexadecimal digits read as a
// number whose low 24 bits are red, green and blue; "FFF" is not expanded. None when absent or when
// no hexadecimal digit leads.
std::optional<QColor> eventColor(const std::optional<QString> &colorHex);

// Held in memory only. title, description, location, startDate and endDate change in place when the
// user moves, resizes or edits the event; the other fields are fixed.
struct GoogleCalendarEvent
{
    QString id;
    QString title;
    std::optional<QString> description;
    std::optional<QString> location;
    QDateTime startDate;
    QDateTime endDate;
    std::optional<QString> timeZone;
    bool isAllDay = false;
    // RGB in hexadecimal, with or without "#".
    std::optional<QString> colorHex;
    std::optional<QString> calendarName;
    std::optional<QString> htmlLink;
    std::optional<EventPerson> organizer;
    std::optional<EventConferencing> conferencing;
    QList<EventAttendee> attendees;
    QList<EventRoom> rooms;
    bool isRecurring = false;
    QString eventType = QStringLiteral("default");
    QString visibility = QStringLiteral("default");
    bool isBusy = true;
    QList<EventAttachment> attachments;

    // colorHex by eventColor.
    std::optional<QColor> color() const;

    // Every field in order; dates as instants.
    friend bool operator==(const GoogleCalendarEvent &a, const GoogleCalendarEvent &b);
};

} // namespace tolvu::calendar
