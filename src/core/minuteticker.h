// A "dates changed" tick at every whole minute of the clock, for texts relative to now.
#pragma once

#include <core/scheduler.h>

#include <QObject>

namespace tolvu::core {

// Fires when the clock passes a whole minute. Every ticker fires at the same clock minute, so
// views that each keep one show the same relative texts ("5 min. ago") after a tick.
class MinuteTicker final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MinuteTicker)

public:
    // Runs on the given scheduler, or on the current one when none is given.
    explicit MinuteTicker(QObject *parent = nullptr, Scheduler *scheduler = nullptr);

    // Milliseconds from a time to the next whole minute (a full minute when it is on one).
    static qint64 msecsToNextMinute(const QDateTime &time);

signals:
    void datesChanged();

private:
    void scheduleNext();

    Timer m_timer;
};

} // namespace tolvu::core
