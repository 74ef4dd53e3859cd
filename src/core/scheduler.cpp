/*
 * Runs delayed and repeated calls either on real QTimers or on a hand-advanced timeline, behind
 * one replaceable current scheduler. Timer wraps a single pending call: it picks the scheduler at
 * start, remembers it for the cancel, and uses id 0 to mean idle, which works because both
 * schedulers count ids from 1.
 */
#include "scheduler.h"

#include "clock.h"

#include <QTimer>
#include <vector>

namespace tolvu::core {

namespace {
QtScheduler g_qtScheduler;
Scheduler *g_currentScheduler = &g_qtScheduler;
} // namespace

Scheduler *Scheduler::current()
{
    return g_currentScheduler;
}

void Scheduler::setCurrent(Scheduler *scheduler)
{
    g_currentScheduler = scheduler ? scheduler : &g_qtScheduler;
}

Scheduler::Id QtScheduler::schedule(qint64 ms, bool repeating, QObject *context, std::function<void()> fn)
{
    const Id id = m_next++;
    auto *timer = new QTimer(context);
    timer->setSingleShot(!repeating);
    timer->setInterval(std::chrono::milliseconds(ms));
    QObject::connect(timer, &QTimer::timeout, timer, [this, id, timer, repeating, fn = std::move(fn)] {
        if (!repeating) {
            // The entry goes before fn runs, so cancelling this id from fn does nothing.
            // deleteLater keeps the timer, and this closure with it, alive until fn has returned.
            m_timers.remove(id);
            timer->deleteLater();
        }
        fn();
    });
    m_timers.insert(id, timer);
    timer->start();
    return id;
}

void QtScheduler::cancel(Id id)
{
    // The pointer is null when the context has already deleted its child timer, leaving nothing to
    // stop.
    if (QPointer<QObject> timer = m_timers.take(id)) {
        static_cast<QTimer *>(timer.data())->stop();
        timer->deleteLater();
    }
}

Scheduler::Id ManualScheduler::schedule(qint64 ms, bool repeating, QObject *context, std::function<void()> fn)
{
    const Id id = m_next++;
    m_entries.emplace(id, Entry{m_now + std::max<qint64>(ms, 0), ms, repeating, context != nullptr, context,
                              std::move(fn)});
    return id;
}

void ManualScheduler::cancel(Id id) { m_entries.erase(id); }

void ManualScheduler::advance(qint64 ms)
{
    const qint64 target = m_now + ms;
    std::erase_if(m_entries, [](const auto &item) { return item.second.owned && !item.second.context; });
    for (;;) {
        // Earliest due entry first; equal times fire in scheduling order.
        auto next = m_entries.end();
        for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
            if (it->second.due <= target && (next == m_entries.end() || it->second.due < next->second.due))
                next = it;
        }
        if (next == m_entries.end())
            break;
        if (m_clock)
            m_clock->advance(next->second.due - m_now);
        m_now = next->second.due;
        // Copied because a single-shot entry is erased before its call, and fn may cancel a
        // repeating one.
        Entry entry = next->second;
        if (entry.owned && !entry.context) {
            m_entries.erase(next); // the owner is gone: drop the call, never run it
            continue;
        }
        // With a repeating 100 ms entry, advance(250) from 0 fires at 100 and 200 and leaves it
        // due at 300. A zero interval would stay due forever, so such an entry runs once.
        if (entry.repeating && entry.interval > 0)
            next->second.due += entry.interval;
        else
            m_entries.erase(next);
        entry.fn();
    }
    if (m_clock)
        m_clock->advance(target - m_now);
    m_now = target;
}

void Timer::start(qint64 ms, std::function<void()> fn)
{
    stop();
    m_usedScheduler = scheduler();
    Scheduler::Id *idRef = &m_id;
    // The closure clears the id before calling fn, so fn sees an inactive timer and can start it
    // again without the new id being overwritten.
    const Scheduler::Id id = m_usedScheduler->schedule(ms, false, m_owner, [idRef, fn = std::move(fn)] {
        *idRef = 0;
        fn();
    });
    m_id = id;
}

void Timer::startRepeating(qint64 ms, std::function<void()> fn)
{
    stop();
    m_usedScheduler = scheduler();
    m_id = m_usedScheduler->schedule(ms, true, m_owner, std::move(fn));
}

void Timer::stop()
{
    if (m_id && m_usedScheduler)
        m_usedScheduler->cancel(m_id);
    m_id = 0;
}

} // namespace tolvu::core
