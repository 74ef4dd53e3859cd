// One event of the connected calendar account, as the planner reads it.
#pragma once

#include <QColor>
#include <QDateTime>
#include <QString>
#include <optional>

namespace tolvu::calendar {

struct GoogleCalendarEvent
{
    QString id;
    QString title;
    QDateTime startDate;
    QDateTime endDate;
    bool isAllDay = false;
    // RGB in hexadecimal, with or without "#".
    std::optional<QString> colorHex;

    // colorHex read as RGB (trimmed, every "#" removed); none when absent or unreadable.
    std::optional<QColor> color() const;

    friend bool operator==(const GoogleCalendarEvent &, const GoogleCalendarEvent &) = default;
};

} // namespace tolvu::calendar
