// The drop surface of one day column: which slot a task dragged from the task list hovers over, the
// span its preview shows and the slot its drop starts at. The grid paints the cells and the preview.
#pragma once

#include <model/tolvutask.h>

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QPointer>
#include <QRectF>
#include <QUuid>
#include <functional>
#include <optional>

class QMimeData;

namespace tolvu::planner {

// Payloads larger than this are refused without being decoded.
inline constexpr qsizetype kMaxTaskPayloadBytes = 4096;

// The task payload of a drag: only the task format's data, decoded strictly; none for anything else.
std::optional<model::TolvuTaskDragItem> taskPayloadOf(const QMimeData *data);
std::optional<model::TolvuTaskDragItem> taskPayloadOf(const QByteArray &bytes);

class DayColumnSlots final
{
public:
    QDateTime day;
    int slotCount = 0;
    double slotHeight = 16;
    bool isToday = false;
    // The task of the latest drag from the task list, if any.
    tolvu::model::ModelPointer<model::TolvuTask> draggingTask;
    // Called once for every accepted drop with the task id and the start slot.
    std::function<void(const QUuid &taskId, int startSlot)> onExternalDrop;

    std::optional<int> externalTargetedSlot() const { return m_targeted; }
    // The drag entered (true) or left (false) cell `slot`; the late leave of a cell other than the
    // targeted one keeps the highlight.
    void targeted(int slot, bool entering);
    void clearTargeted() { m_targeted.reset(); }

    // 1 without a dragged task, else its duration (1800 s without one) in slots, at least 1.
    int previewSlotCount() const;
    // The preview span when the payload is the dragged task; 1 otherwise.
    int dropSlotCount(const QUuid &taskId) const;
    // slot - span / 2 (toward zero), at least 0; no bound at the bottom.
    static int startSlot(int slot, int span);

    // The preview's rectangle in a column starting at x and `width` wide; none while nothing is targeted.
    std::optional<QRectF> previewRect(double x, double width) const;

    // The drop of the payload's items on cell `slot`: false (refused) when there is none; otherwise the
    // first item is dropped, the highlight cleared and true returned.
    bool handleDrop(const QList<model::TolvuTaskDragItem> &items, int slot);

private:
    std::optional<int> m_targeted;
};

} // namespace tolvu::planner
