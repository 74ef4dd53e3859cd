#include "clock.h"

#include <algorithm>
#include <cmath>

namespace tolvu::core {

namespace {
SystemClock g_systemClock;
Clock *g_currentClock = &g_systemClock;
} // namespace

Clock *Clock::current()
{
    return g_currentClock;
}

void Clock::setCurrent(Clock *clock)
{
    g_currentClock = clock ? clock : &g_systemClock;
}

// UTC, so comparisons never go through the time-zone database; displays convert to local time.
QDateTime SystemClock::now() const { return QDateTime::currentDateTimeUtc(); }

ManualClock::ManualClock(QDateTime start) : m_now(std::move(start)) {}

double boundedMilliseconds(double milliseconds)
{
    constexpr double limit = 8.64e15;
    if (std::isnan(milliseconds))
        return 0;
    return std::clamp(milliseconds, -limit, limit);
}

} // namespace tolvu::core
