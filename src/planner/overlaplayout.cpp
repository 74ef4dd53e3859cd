/*
 * Sweeps the day's blocks once in start order, keeping the ends of those still running, so that a
 * block's indent is the count of ends left when its turn comes.
 */
#include "overlaplayout.h"

#include <algorithm>
#include <vector>

namespace tolvu::planner {

QHash<QString, OverlapLayout> computeOverlapLayout(const QList<TimeBlock> &blocks)
{
    QHash<QString, OverlapLayout> layout;
    if (blocks.isEmpty())
        return layout;
    std::vector<const TimeBlock *> sorted;
    sorted.reserve(size_t(blocks.size()));
    for (const TimeBlock &block : blocks)
        sorted.push_back(&block);
    std::stable_sort(sorted.begin(), sorted.end(), [](const TimeBlock *a, const TimeBlock *b) {
        return a->startFraction < b->startFraction;
    });
    // Ends of the blocks still running, in start order.
    std::vector<double> running;
    layout.reserve(blocks.size());
    for (size_t position = 0; position < sorted.size(); ++position) {
        const TimeBlock &block = *sorted[position];
        // Must come before the count: with running ends 10 and 11, a block starting at 10 drops
        // the first and gets depth 1, where counting first would give 2.
        std::erase_if(running, [&](double end) { return end <= block.startFraction; });
        const int depth = std::min(int(running.size()), kMaxOverlapDepth);
        layout.insert(block.id, OverlapLayout{depth, double(position)});
        running.push_back(block.endFraction);
    }
    return layout;
}

} // namespace tolvu::planner
