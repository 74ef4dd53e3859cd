/*
 * Runs posted jobs on a thread that sleeps while its queue is empty, or on the caller's thread
 * when it asks for them. WorkerExecutor settles on the installed executor or a thread of its own
 * at the first get() and keeps that choice until stop(), so a later install does not move it.
 */
#include "executor.h"

#include <atomic>

namespace tolvu::core {

namespace {
std::atomic<Executor *> g_installedExecutor = nullptr;
}

Executor *Executor::installed() { return g_installedExecutor.load(); }

void Executor::install(Executor *executor) { g_installedExecutor.store(executor); }

Executor *WorkerExecutor::get()
{
    if (!m_executor) {
        m_executor = Executor::installed();
        if (!m_executor) {
            m_ownThread = std::make_unique<WorkerThread>();
            m_executor = m_ownThread.get();
        }
    }
    return m_executor;
}

void WorkerExecutor::stop()
{
    m_ownThread.reset();
    m_executor = nullptr;
}

WorkerThread::WorkerThread() : m_thread([this] { run(); }) {}

WorkerThread::~WorkerThread()
{
    {
        const std::lock_guard lock(m_mutex);
        m_stop = true;
        m_jobs.clear();
    }
    m_wake.notify_one();
    m_thread.join();
}

void WorkerThread::post(std::function<void()> job)
{
    {
        const std::lock_guard lock(m_mutex);
        m_jobs.push_back(std::move(job));
    }
    m_wake.notify_one();
}

void WorkerThread::run()
{
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stop || !m_jobs.empty(); });
            // Checked before the queue is touched, because the destructor wakes the thread with
            // the queue already emptied.
            if (m_stop)
                return;
            job = std::move(m_jobs.front());
            m_jobs.pop_front();
        }
        // Called with the mutex released, so a job can post further jobs without deadlock.
        job();
    }
}

void ManualExecutor::run(int index)
{
    // Taken out of the queue before it runs, so the job may itself post; at() throws for an index
    // out of range.
    std::function<void()> job = std::move(m_jobs.at(size_t(index)));
    m_jobs.erase(m_jobs.begin() + index);
    job();
}

void ManualExecutor::runAll()
{
    while (!m_jobs.empty())
        run(0);
}

} // namespace tolvu::core
