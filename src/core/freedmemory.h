// Gives the heap's freed pages back to the system once the window's thread rests after long work.
#pragma once

#include <core/executor.h>
#include <core/scheduler.h>

#include <QObject>
#include <functional>

class QAbstractEventDispatcher;

namespace tolvu::core {

// The allocator keeps what a launch, a view built over every task or a window's set-up freed; this
// hands it back (malloc_trim) on a worker once the thread has done that much work and then rested.
class FreedMemoryRelease final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FreedMemoryRelease)

public:
    // The thread's processor time, summed, after which a release is worth its walk of the heap.
    static constexpr qint64 workMs = 200;
    // How often the time is looked at while the thread works; a period with more than a tenth of it
    // spent working is no rest.
    static constexpr qint64 restMs = 1'000;

    using Release = std::function<void()>;
    // Milliseconds of processor time the watched thread has used.
    using ThreadTime = std::function<qint64()>;
    // Without a release the C library's heap is trimmed; without a time, that of the thread making this.
    explicit FreedMemoryRelease(Release release = {}, ThreadTime threadTime = {}, QObject *parent = nullptr);
    ~FreedMemoryRelease() override;

    // Looks at the time after the dispatcher's thread has handled events.
    void watch(QAbstractEventDispatcher *dispatcher);
    void threadWoke();

    static void trimHeap();

private:
    void look();

    Release m_release;
    ThreadTime m_threadTime;
    WorkerExecutor m_worker;
    qint64 m_lookedAt = 0; // the thread's time at the last look
    qint64 m_work = 0;     // since the last release
    Scheduler::Id m_look = 0;
};

} // namespace tolvu::core
