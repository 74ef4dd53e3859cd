// Blocks of one day that overlap in time: each is indented by the number of earlier blocks still
// running when it starts, and stacked above the blocks that started before it.
#pragma once

#include <QHash>
#include <QList>
#include <QString>

namespace tolvu::planner {

// A block's span in hours after 00:00 of its day (9.5 = 09:30).
struct TimeBlock
{
    // "task-" and the schedule's id in upper case, or "event-" and the event's id.
    QString id;
    double startFraction = 0;
    double endFraction = 0;
};

struct OverlapLayout
{
    // Earlier-starting blocks still running at this block's start, at most 3.
    int depth = 0;
    // Position in the day's start order.
    double zIndex = 0;
    friend bool operator==(const OverlapLayout &, const OverlapLayout &) = default;
};

inline constexpr int kMaxOverlapDepth = 3;

// The layout of a day's blocks by id. Stable by start: at equal starts the input order holds. A block
// ending exactly when another starts does not overlap it; a later block with the same id replaces the
// earlier entry.
QHash<QString, OverlapLayout> computeOverlapLayout(const QList<TimeBlock> &blocks);

} // namespace tolvu::planner
