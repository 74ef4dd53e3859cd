// Single-shot and repeating timers behind one interface, so tests advance time by hand.
#pragma once

#include <QHash>
#include <QObject>
#include <QPointer>
#include <functional>
#include <map>

namespace tolvu::core {

class ManualClock;

class Scheduler
{
public:
    using Id = quint64;
    virtual ~Scheduler() = default;

    // Calls fn after ms (again every ms when repeating) while context lives.
    virtual Id schedule(qint64 ms, bool repeating, QObject *context, std::function<void()> fn) = 0;
    virtual void cancel(Id id) = 0;

    static Scheduler *current();
    static void setCurrent(Scheduler *scheduler);
};

class QtScheduler final : public Scheduler
{
public:
    Id schedule(qint64 ms, bool repeating, QObject *context, std::function<void()> fn) override;
    void cancel(Id id) override;

private:
    Id m_next = 1;
    QHash<Id, QPointer<QObject>> m_timers;
};

// Fires timers only when advanced; advancing also moves the given clock.
class ManualScheduler final : public Scheduler
{
public:
    explicit ManualScheduler(ManualClock *clock = nullptr) : m_clock(clock) {}
    Id schedule(qint64 ms, bool repeating, QObject *context, std::function<void()> fn) override;
    void cancel(Id id) override;

    void advance(qint64 ms);
    int pendingCount() const { return int(m_entries.size()); }
    qint64 elapsed() const { return m_now; }

private:
    struct Entry
    {
        qint64 due = 0;
        qint64 interval = 0;
        bool repeating = false;
        bool owned = false; // a call with an owner runs only while the owner lives
        QPointer<QObject> context;
        std::function<void()> fn;
    };
    ManualClock *m_clock = nullptr;
    qint64 m_now = 0;
    Id m_next = 1;
    std::map<Id, Entry> m_entries;
};

class ScopedScheduler final
{
public:
    explicit ScopedScheduler(Scheduler *s) : m_previous(Scheduler::current()) { Scheduler::setCurrent(s); }
    ~ScopedScheduler() { Scheduler::setCurrent(m_previous); }
    ScopedScheduler(const ScopedScheduler &) = delete;
    ScopedScheduler &operator=(const ScopedScheduler &) = delete;

private:
    Scheduler *m_previous;
};

// One restartable timer owned by an object; stopping or destroying it cancels the pending call.
class Timer final
{
public:
    explicit Timer(QObject *owner, Scheduler *scheduler = nullptr) : m_owner(owner), m_scheduler(scheduler) {}
    ~Timer() { stop(); }
    Timer(const Timer &) = delete;
    Timer &operator=(const Timer &) = delete;

    void start(qint64 ms, std::function<void()> fn);
    void startRepeating(qint64 ms, std::function<void()> fn);
    void stop();
    bool isActive() const { return m_id != 0; }

private:
    Scheduler *scheduler() const { return m_scheduler ? m_scheduler : Scheduler::current(); }
    QObject *m_owner;
    Scheduler *m_scheduler;
    Scheduler *m_usedScheduler = nullptr;
    Scheduler::Id m_id = 0;
};

} // namespace tolvu::core
