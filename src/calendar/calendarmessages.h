// The bodies and replies of the backend's calendar endpoints, the text form of their date-times and
// the conversion of a backend event into a GoogleCalendarEvent. Records hold camelCase keys; the REST
// client writes bodies in snake_case and reads replies in either spelling.
#pragma once

#include "googlecalendarevent.h"

#include <core/result.h>

#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace tolvu::calendar {

// "yyyy-MM-ddTHH:mm:ssZ" in UTC, no fraction.
QString formatEventDate(const QDateTime &date);
// RFC 3339 with a fraction and a zone, the same without the fraction, or a bare "yyyy-MM-dd" as the
// start of that day in the current time zone; anything else is none.
std::optional<QDateTime> parseEventDate(const QString &text);

struct AuthURLResponse
{
    QString url;
    QString redirectUri;
    static core::Result<AuthURLResponse> fromJson(const QJsonValue &value);
};

struct ExchangeRequest
{
    QString code;
    QString redirectUri;
    QJsonObject toJson() const;
};

struct ExchangeResponse
{
    bool success = false;
    std::optional<bool> connected;
    static core::Result<ExchangeResponse> fromJson(const QJsonValue &value);
};

struct DisconnectResponse
{
    bool success = false;
    static core::Result<DisconnectResponse> fromJson(const QJsonValue &value);
};

struct StatusResponse
{
    bool connected = false;
    std::optional<QString> calendarId;
    std::optional<double> connectedAt;
    static core::Result<StatusResponse> fromJson(const QJsonValue &value);
};

// One event as the backend sends it.
struct APICalendarEvent
{
    QString id;
    QString title;
    std::optional<QString> description;
    std::optional<QString> location;
    QString startDate;
    QString endDate;
    std::optional<QString> timeZone;
    bool isAllDay = false;
    std::optional<QString> colorHex;
    std::optional<QString> calendarName;
    std::optional<QString> htmlLink;
    std::optional<EventPerson> organizer;
    std::optional<EventConferencing> conferencing;
    std::optional<QList<EventAttendee>> attendees;
    std::optional<QList<EventRoom>> rooms;
    std::optional<bool> isRecurring;
    std::optional<QString> eventType;
    std::optional<QString> visibility;
    std::optional<bool> isBusy;
    std::optional<QList<EventAttachment>> attachments;

    static core::Result<APICalendarEvent> fromJson(const QJsonValue &value);
};

// "events" is required. An element that cannot be read is left out and logged with the reason.
struct EventsResponse
{
    QList<APICalendarEvent> events;
    // Elements in the reply, the unreadable ones included.
    int receivedCount = 0;
    static core::Result<EventsResponse> fromJson(const QJsonValue &value);
};

struct CreateEventRequest
{
    QString summary;
    std::optional<QString> description;
    QString startDateTime;
    QString endDateTime;
    QJsonObject toJson() const;
};

struct CreateEventResponse
{
    bool success = false;
    QString eventId;
    std::optional<QString> htmlLink;
    static core::Result<CreateEventResponse> fromJson(const QJsonValue &value);
};

// Moving and resizing: only the fields given are written.
struct UpdateEventRequest
{
    std::optional<QString> summary;
    std::optional<QString> startDateTime;
    std::optional<QString> endDateTime;
    QJsonObject toJson() const;
};

// The detail sheet's edits: only the fields given are written.
struct UpdateEventDetailsRequest
{
    std::optional<QString> summary;
    std::optional<QString> description;
    std::optional<QString> location;
    std::optional<QString> startDateTime;
    std::optional<QString> endDateTime;
    QJsonObject toJson() const;
};

struct UpdateEventResponse
{
    bool success = false;
    static core::Result<UpdateEventResponse> fromJson(const QJsonValue &value);
};

// None when the start or the end is in none of the received forms.
std::optional<GoogleCalendarEvent> convertEvent(const APICalendarEvent &event);
// Converts in reply order, leaving out the events that give none.
QList<GoogleCalendarEvent> convertEvents(const QList<APICalendarEvent> &events);

} // namespace tolvu::calendar
