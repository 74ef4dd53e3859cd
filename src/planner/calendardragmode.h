// The drag of a block in the week grid while the pointer is down: a scheduled task block or a
// calendar event block, moved or resized at its bottom edge. Values with equality.
#pragma once

#include <QString>
#include <QUuid>
#include <variant>

namespace tolvu::planner {

// A block moved or resized: one of two states with equality.
template<typename MovingState, typename ResizingState>
class BlockDragMode
{
public:
    using Moving = MovingState;
    using Resizing = ResizingState;

    BlockDragMode(Moving moving) : m_value(moving) {}
    BlockDragMode(Resizing resizing) : m_value(resizing) {}

    bool isMoving() const { return std::holds_alternative<Moving>(m_value); }
    bool isResizing() const { return std::holds_alternative<Resizing>(m_value); }
    const Moving *moving() const { return std::get_if<Moving>(&m_value); }
    const Resizing *resizing() const { return std::get_if<Resizing>(&m_value); }

    friend bool operator==(const BlockDragMode &, const BlockDragMode &) = default;

protected:
    std::variant<Moving, Resizing> m_value;
};

struct CalendarDragMoving
{
    QUuid scheduleId;
    QUuid taskId;
    int slotCount = 1;
    int originalDayIndex = 0;
    // Limited to the displayed days by whoever writes it.
    int currentDayIndex = 0;
    // Top edge of the moving block in the grid (0 at the top of slot 0).
    double currentY = 0;
    friend bool operator==(const CalendarDragMoving &, const CalendarDragMoving &) = default;
};

struct CalendarDragResizing
{
    QUuid scheduleId;
    int baseSlots = 1;
    int currentSlots = 1;
    friend bool operator==(const CalendarDragResizing &, const CalendarDragResizing &) = default;
};

class CalendarDragMode final : public BlockDragMode<CalendarDragMoving, CalendarDragResizing>
{
public:
    using BlockDragMode::BlockDragMode;

    QUuid scheduleId() const
    {
        return std::visit([](const auto &value) { return value.scheduleId; }, m_value);
    }
};

struct ExternalEventDragMoving
{
    QString eventId;
    int slotCount = 1;
    int originalDayIndex = 0;
    int currentDayIndex = 0;
    double currentY = 0;
    friend bool operator==(const ExternalEventDragMoving &, const ExternalEventDragMoving &) = default;
};

struct ExternalEventDragResizing
{
    QString eventId;
    int baseSlots = 1;
    int currentSlots = 1;
    friend bool operator==(const ExternalEventDragResizing &, const ExternalEventDragResizing &) = default;
};

class ExternalEventDragMode final : public BlockDragMode<ExternalEventDragMoving, ExternalEventDragResizing>
{
public:
    using BlockDragMode::BlockDragMode;

    QString eventId() const
    {
        return std::visit([](const auto &value) { return value.eventId; }, m_value);
    }
};

} // namespace tolvu::planner
