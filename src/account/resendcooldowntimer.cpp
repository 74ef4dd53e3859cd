/*
 * Runs a countdown on a repeating one-second scheduler job and enables resend when it reaches
 * zero. The job only queues tick() on the event loop, and tick() ends the job itself. The setters
 * go through assignIfChanged with the matching change signal.
 */
#include "resendcooldowntimer.h"

#include <core/observable.h>

#include <QMetaObject>
#include <QPointer>

namespace tolvu::account {

ResendCooldownTimer::ResendCooldownTimer(core::Scheduler *scheduler, QObject *parent)
    : QObject(parent), m_scheduler(scheduler)
{
}

ResendCooldownTimer::~ResendCooldownTimer()
{
    invalidateTimer();
}

void ResendCooldownTimer::start(qint64 seconds)
{
    setCanResend(false);
    setSecondsRemaining(seconds);
    // Cancel before m_timerScheduler is replaced: the old id belongs to the scheduler that issued
    // it.
    invalidateTimer();
    m_timerScheduler = m_scheduler ? m_scheduler : core::Scheduler::current();
    // Each firing queues one tick; neither the timer nor a queued tick outlives the object.
    QPointer<ResendCooldownTimer> self(this);
    setTimer(m_timerScheduler->schedule(1000, true, this, [self] {
        if (self)
            QMetaObject::invokeMethod(self.data(), [self] { if (self) self->tick(); }, Qt::QueuedConnection);
    }));
}

void ResendCooldownTimer::stop()
{
    invalidateTimer();
    setTimer(0);
}

void ResendCooldownTimer::tick()
{
    setSecondsRemaining(m_secondsRemaining - 1);
    // From start(2) the ticks give 1, then 0, and the second one enables resend. A start at 0
    // still waits for one tick, which leaves -1.
    if (m_secondsRemaining <= 0) {
        setCanResend(true);
        invalidateTimer();
        setTimer(0);
    }
}

void ResendCooldownTimer::setCanResend(bool value)
{
    core::assignIfChanged(this, m_canResend, value, &ResendCooldownTimer::canResendChanged);
}

void ResendCooldownTimer::setSecondsRemaining(qint64 value)
{
    core::assignIfChanged(this, m_secondsRemaining, value, &ResendCooldownTimer::secondsRemainingChanged);
}

void ResendCooldownTimer::setTimer(core::Scheduler::Id id)
{
    core::assignIfChanged(this, m_timer, id, &ResendCooldownTimer::timerChanged);
}

// Cancels the running timer; the stored id is left for setTimer.
void ResendCooldownTimer::invalidateTimer()
{
    if (m_timer && m_timerScheduler)
        m_timerScheduler->cancel(m_timer);
}

} // namespace tolvu::account
