/*
 * Turns a task dragged over a day column into a start slot. targeted follows the cell under the
 * pointer, previewRect gives the span shown there, and handleDrop reports the start slot through
 * onExternalDrop. Preview and drop both go through startSlot, so the dragged task lands where its
 * preview stood.
 */
#include "daycolumnslots.h"

#include "plannertime.h"

#include <QMimeData>
#include <algorithm>

namespace tolvu::planner {

namespace {
constexpr double kDropPreviewInset = 2;
constexpr double kDropDefaultSeconds = 1800;
} // namespace

std::optional<model::TolvuTaskDragItem> taskPayloadOf(const QByteArray &bytes)
{
    if (bytes.size() > kMaxTaskPayloadBytes)
        return std::nullopt;
    return model::TolvuTaskDragItem::decode(bytes);
}

std::optional<model::TolvuTaskDragItem> taskPayloadOf(const QMimeData *data)
{
    const QString format = model::TolvuTaskDragItem::mimeType();
    if (!data || !data->hasFormat(format))
        return std::nullopt;
    return taskPayloadOf(data->data(format));
}

void DayColumnSlots::targeted(int slot, bool entering)
{
    if (entering)
        m_targeted = slot;
    else if (m_targeted == slot)
        m_targeted.reset();
}

int DayColumnSlots::previewSlotCount() const
{
    if (!draggingTask)
        return 1;
    return slotCountForDuration(draggingTask->duration().value_or(kDropDefaultSeconds));
}

int DayColumnSlots::dropSlotCount(const QUuid &taskId) const
{
    // The length of another task is not known here, so it drops as one slot on the cell itself.
    if (!draggingTask || draggingTask->id() != taskId)
        return 1;
    return previewSlotCount();
}

int DayColumnSlots::startSlot(int slot, int span)
{
    // Centres the span on the cell: slot 10 with span 4 starts at 8, slot 1 with span 4 at 0.
    return std::max(0, slot - span / 2);
}

std::optional<QRectF> DayColumnSlots::previewRect(double x, double width) const
{
    if (!m_targeted)
        return std::nullopt;
    const int span = previewSlotCount();
    const int start = startSlot(*m_targeted, span);
    return QRectF(x + kDropPreviewInset, start * slotHeight, std::max(0.0, width - 2 * kDropPreviewInset),
                  span * slotHeight);
}

bool DayColumnSlots::handleDrop(const QList<model::TolvuTaskDragItem> &items, int slot)
{
    if (items.isEmpty())
        return false;
    const model::TolvuTaskDragItem &item = items.first();
    const int start = startSlot(slot, dropSlotCount(item.taskID));
    // Cleared before the callback runs, so the callback finds no preview left.
    m_targeted.reset();
    if (onExternalDrop)
        onExternalDrop(item.taskID, start);
    return true;
}

} // namespace tolvu::planner
