// The current time, injectable so tests drive time instead of waiting.
#pragma once

#include <QDateTime>

namespace tolvu::core {

class Clock
{
public:
    virtual ~Clock() = default;
    virtual QDateTime now() const = 0;

    // The process-wide clock (the system clock unless a test installs another).
    static Clock *current();
    static void setCurrent(Clock *clock);
    static QDateTime currentTime() { return current()->now(); }
};

class SystemClock final : public Clock
{
public:
    QDateTime now() const override;
};

class ManualClock final : public Clock
{
public:
    explicit ManualClock(QDateTime start = QDateTime::fromMSecsSinceEpoch(1'700'000'000'000, Qt::UTC));
    QDateTime now() const override { return m_now; }
    void set(const QDateTime &time) { m_now = time; }
    void advance(qint64 ms) { m_now = m_now.addMSecs(ms); }

private:
    QDateTime m_now;
};

// Milliseconds since 1970 held within a JavaScript date's range (±8.64e15 ms), so that a number read
// from outside converts to a date without overflow; NaN counts as 0.
double boundedMilliseconds(double milliseconds);

// Installs a clock for the lifetime of the guard.
class ScopedClock final
{
public:
    explicit ScopedClock(Clock *clock) : m_previous(Clock::current()) { Clock::setCurrent(clock); }
    ~ScopedClock() { Clock::setCurrent(m_previous); }
    ScopedClock(const ScopedClock &) = delete;
    ScopedClock &operator=(const ScopedClock &) = delete;

private:
    Clock *m_previous;
};

} // namespace tolvu::core
