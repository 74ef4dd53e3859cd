// Counts down the seconds until another e-mail code may be asked for.
#pragma once

#include <core/scheduler.h>

#include <QObject>

namespace tolvu::account {

class ResendCooldownTimer final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ResendCooldownTimer)

public:
    // Without a scheduler the process-wide one is used.
    explicit ResendCooldownTimer(core::Scheduler *scheduler = nullptr, QObject *parent = nullptr);
    ~ResendCooldownTimer() override;

    bool canResend() const { return m_canResend; }
    qint64 secondsRemaining() const { return m_secondsRemaining; }
    // A countdown's one-second timer is running.
    bool isTimerRunning() const { return m_timer != 0; }

    // A new countdown of that many seconds, replacing a running one.
    void start(qint64 seconds);
    // Ends the running countdown without enabling resend.
    void stop();

signals:
    void canResendChanged();
    void secondsRemainingChanged();
    void timerChanged();

private:
    void tick();
    void setCanResend(bool value);
    void setSecondsRemaining(qint64 value);
    void setTimer(core::Scheduler::Id id);
    void invalidateTimer();

    core::Scheduler *m_scheduler = nullptr;
    core::Scheduler *m_timerScheduler = nullptr;
    bool m_canResend = false;
    qint64 m_secondsRemaining = 0;
    core::Scheduler::Id m_timer = 0;
};

} // namespace tolvu::account
