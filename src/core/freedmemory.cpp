/*
 * Adds up the processor time a thread spends and posts one release to a worker when enough work is
 * followed by a quiet period. A wake-up of the event dispatcher schedules a look; each look
 * measures the time since the previous one and either looks again, waits for the next wake-up or
 * releases. At most one look is pending at a time, tracked by m_look.
 */
#include "freedmemory.h"

#include <QAbstractEventDispatcher>

#include <ctime>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace tolvu::core {

namespace {

// Time spent asleep is not counted, and the result belongs to whichever thread calls, so the looks
// must run on the watched thread.
qint64 callingThreadTime()
{
    timespec time{};
    if (clock_gettime(CLOCK_THREAD_CPUTIME_ID, &time) != 0)
        return 0;
    return qint64(time.tv_sec) * 1000 + time.tv_nsec / 1'000'000;
}

} // namespace

FreedMemoryRelease::FreedMemoryRelease(Release release, ThreadTime threadTime, QObject *parent)
    : QObject(parent), m_release(release ? std::move(release) : Release(&FreedMemoryRelease::trimHeap)),
      m_threadTime(threadTime ? std::move(threadTime) : ThreadTime(&callingThreadTime)), m_lookedAt(m_threadTime())
{
}

FreedMemoryRelease::~FreedMemoryRelease()
{
    if (m_look)
        Scheduler::current()->cancel(m_look);
    m_worker.stop();
}

void FreedMemoryRelease::watch(QAbstractEventDispatcher *dispatcher)
{
    if (dispatcher)
        connect(dispatcher, &QAbstractEventDispatcher::awake, this, &FreedMemoryRelease::threadWoke);
}

void FreedMemoryRelease::threadWoke()
{
    // A look's own turn costs next to nothing, so an idle thread is not looked at again.
    if (m_look || m_threadTime() - m_lookedAt < 1)
        return;
    m_look = Scheduler::current()->schedule(restMs, false, this, [this] { look(); });
}

void FreedMemoryRelease::look()
{
    m_look = 0;
    const qint64 now = m_threadTime();
    const qint64 spent = now - m_lookedAt;
    m_lookedAt = now;
    m_work += spent;
    // With restMs at 1000 the limit is 100 ms: looks finding 150 and then 60 ms go on after the
    // first and release at the second, as 210 reaches workMs. A smaller sum is kept for a later
    // rest.
    if (spent > restMs / 10) {
        m_look = Scheduler::current()->schedule(restMs, false, this, [this] { look(); });
        return;
    }
    if (m_work < workMs)
        return;
    m_work = 0;
    m_worker.get()->post(m_release);
}

void FreedMemoryRelease::trimHeap()
{
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

} // namespace tolvu::core
