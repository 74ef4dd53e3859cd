// The drag of a block in the week grid while the pointer is down: a scheduled task block or a
// calendar event block, moved or resized at its bottom edge. Values with equality.
#pragma once

#include <QString>
#include <QUuid>
#include <variant>

namespace tolvu::planner {

class CalendarDragMode final
{
public:
    struct Moving
    {
        QUuid scheduleId;
        QUuid taskId;
        int slotCount = 1;
        int originalDayIndex = 0;
        // Limited to the displayed days by whoever writes it.
        int currentDayIndex = 0;
        // Top edge of the moving block in the grid (0 at the top of slot 0).
        double currentY = 0;
        friend bool operator==(const Moving &, const Moving &) = default;
    };
    struct Resizing
    {
        QUuid scheduleId;
        int baseSlots = 1;
        int currentSlots = 1;
        friend bool operator==(const Resizing &, const Resizing &) = default;
    };

    CalendarDragMode(Moving moving) : m_value(moving) {}
    CalendarDragMode(Resizing resizing) : m_value(resizing) {}

    bool isMoving() const { return std::holds_alternative<Moving>(m_value); }
    bool isResizing() const { return std::holds_alternative<Resizing>(m_value); }
    const Moving *moving() const { return std::get_if<Moving>(&m_value); }
    const Resizing *resizing() const { return std::get_if<Resizing>(&m_value); }
    QUuid scheduleId() const
    {
        return std::visit([](const auto &value) { return value.scheduleId; }, m_value);
    }

    friend bool operator==(const CalendarDragMode &, const CalendarDragMode &) = default;

private:
    std::variant<Moving, Resizing> m_value;
};

class ExternalEventDragMode final
{
public:
    struct Moving
    {
        QString eventId;
        int slotCount = 1;
        int originalDayIndex = 0;
        int currentDayIndex = 0;
        double currentY = 0;
        friend bool operator==(const Moving &, const Moving &) = default;
    };
    struct Resizing
    {
        QString eventId;
        int baseSlots = 1;
        int currentSlots = 1;
        friend bool operator==(const Resizing &, const Resizing &) = default;
    };

    ExternalEventDragMode(Moving moving) : m_value(moving) {}
    ExternalEventDragMode(Resizing resizing) : m_value(resizing) {}

    bool isMoving() const { return std::holds_alternative<Moving>(m_value); }
    bool isResizing() const { return std::holds_alternative<Resizing>(m_value); }
    const Moving *moving() const { return std::get_if<Moving>(&m_value); }
    const Resizing *resizing() const { return std::get_if<Resizing>(&m_value); }
    QString eventId() const
    {
        return std::visit([](const auto &value) { return value.eventId; }, m_value);
    }

    friend bool operator==(const ExternalEventDragMode &, const ExternalEventDragMode &) = default;

private:
    std::variant<Moving, Resizing> m_value;
};

} // namespace tolvu::planner
