#include "minuteticker.h"

#include "clock.h"

namespace tolvu::core {

namespace {
constexpr qint64 kMinute = 60'000;
}

MinuteTicker::MinuteTicker(QObject *parent, Scheduler *scheduler) : QObject(parent), m_timer(this, scheduler)
{
    scheduleNext();
}

qint64 MinuteTicker::msecsToNextMinute(const QDateTime &time)
{
    const qint64 intoMinute = ((time.toMSecsSinceEpoch() % kMinute) + kMinute) % kMinute;
    return kMinute - intoMinute;
}

void MinuteTicker::scheduleNext()
{
    // Single shots, each aimed at the next minute afresh, so a late or early timer never drifts.
    m_timer.start(msecsToNextMinute(Clock::currentTime()), [this] {
        scheduleNext();
        emit datesChanged();
    });
}

} // namespace tolvu::core
