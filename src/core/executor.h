// Work handed off the window's thread: to a thread of its own, or (in tests) held until the test runs it.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace tolvu::core {

class Executor
{
public:
    virtual ~Executor() = default;
    // Runs the job later, on some thread, jobs of one executor one at a time in the order posted.
    virtual void post(std::function<void()> job) = 0;

    // The executor a worker made from now on uses instead of a thread of its own: tests install a
    // ManualExecutor (with ScopedExecutor); none is installed by default.
    static Executor *installed();
    static void install(Executor *executor);
};

// One thread that runs the jobs in order; jobs not started when it is destroyed are dropped.
class WorkerThread final : public Executor
{
public:
    WorkerThread();
    ~WorkerThread() override;
    WorkerThread(const WorkerThread &) = delete;
    WorkerThread &operator=(const WorkerThread &) = delete;

    void post(std::function<void()> job) override;

private:
    void run();

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_jobs;
    bool m_stop = false;
    std::thread m_thread; // last: started once the rest is made
};

// Holds the jobs until the test runs them, on the test's thread, in any order it chooses.
class ManualExecutor final : public Executor
{
public:
    void post(std::function<void()> job) override { m_jobs.push_back(std::move(job)); }

    int pendingCount() const { return int(m_jobs.size()); }
    // Runs the job at that place among the pending ones (0: the oldest) and forgets it.
    void run(int index);
    void runAll();

private:
    std::deque<std::function<void()>> m_jobs;
};

// The executor of one worker: the one installed when it is first asked for, or a thread of its own
// made then.
class WorkerExecutor final
{
public:
    WorkerExecutor() = default;
    WorkerExecutor(const WorkerExecutor &) = delete;
    WorkerExecutor &operator=(const WorkerExecutor &) = delete;

    Executor *get();
    // Ends its own thread, if it made one: a job under way finishes first, the others are dropped.
    void stop();

private:
    std::unique_ptr<WorkerThread> m_ownThread;
    Executor *m_executor = nullptr;
};

class ScopedExecutor final
{
public:
    explicit ScopedExecutor(Executor *executor) : m_previous(Executor::installed()) { Executor::install(executor); }
    ~ScopedExecutor() { Executor::install(m_previous); }
    ScopedExecutor(const ScopedExecutor &) = delete;
    ScopedExecutor &operator=(const ScopedExecutor &) = delete;

private:
    Executor *m_previous;
};

} // namespace tolvu::core
