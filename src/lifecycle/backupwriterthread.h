// The thread that makes the text of a backup's records and writes it to the backup file.
#pragma once

#include <lifecycle/backupfile.h>

#include <QSaveFile>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <fcntl.h>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace tolvu::lifecycle {

// Makes the text of a backup's records and writes it to the file on a thread of its own, in the order
// the records are handed in: the records are taken on the service's thread (they read the model) or on
// a worker reading the store, and their text, nearly all of a backup's work, is made here.
class BackupRecordWriterThread final
{
public:
    using Job = std::function<void(BackupFileWriter &, QSaveFile &)>;

    BackupRecordWriterThread(BackupFileWriter *writer, QSaveFile *file)
        : m_writer(writer), m_file(file), m_thread([this] { run(); })
    {
    }
    ~BackupRecordWriterThread()
    {
        {
            const std::lock_guard lock(m_mutex);
            m_stopping = true;
            m_jobs.clear();
        }
        m_ready.notify_one();
        m_thread.join();
    }
    Q_DISABLE_COPY_MOVE(BackupRecordWriterThread)

    void post(Job job)
    {
        {
            const std::lock_guard lock(m_mutex);
            m_jobs.push_back(std::move(job));
        }
        m_ready.notify_one();
    }
    // The jobs in one hand-over: one wake-up of the thread, and one flush of the file there, for many
    // records. Those after a failed write are not run.
    void postAll(std::vector<Job> jobs)
    {
        if (jobs.empty())
            return;
        post([jobs = std::move(jobs)](BackupFileWriter &writer, QSaveFile &file) {
            for (const Job &job : jobs) {
                if (writer.failed())
                    return;
                job(writer, file);
            }
        });
    }
    qsizetype waiting() const
    {
        const std::lock_guard lock(m_mutex);
        return qsizetype(m_jobs.size()) + (m_busy ? 1 : 0);
    }
    // Waits until every record handed in is written.
    void drain()
    {
        std::unique_lock lock(m_mutex);
        m_idle.wait(lock, [this] { return m_jobs.empty() && !m_busy; });
    }
    // Waits until fewer than this many hand-overs wait.
    void waitBelow(qsizetype jobs)
    {
        std::unique_lock lock(m_mutex);
        m_idle.wait(lock, [this, jobs] { return qsizetype(m_jobs.size()) < jobs; });
    }
    // A write to the file failed; what follows is not written.
    bool failed() const { return m_failed.load(); }

private:
    void run()
    {
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_ready.wait(lock, [this] { return m_stopping || !m_jobs.empty(); });
            if (m_stopping)
                return; // a run that stops drops its file: what waits is not worth writing
            Job job = std::move(m_jobs.front());
            m_jobs.pop_front();
            m_busy = true;
            lock.unlock();
            if (!m_failed.load())
                job(*m_writer, *m_file);
            if (m_writer->failed())
                m_failed.store(true);
            lock.lock();
            m_busy = false;
            if (!m_jobs.empty()) {
                m_idle.notify_all(); // one hand-over fewer waits
            } else {
                lock.unlock();
                // What is written so far goes to the disk without waiting for it.
                if (!m_failed.load() && m_file->flush()) {
#if defined(__linux__)
                    (void)::sync_file_range(m_file->handle(), 0, 0, SYNC_FILE_RANGE_WRITE);
#endif
                }
                lock.lock();
                m_idle.notify_all();
            }
        }
    }

    BackupFileWriter *m_writer;
    QSaveFile *m_file;
    mutable std::mutex m_mutex;
    std::condition_variable m_ready;
    std::condition_variable m_idle;
    std::deque<Job> m_jobs;
    bool m_busy = false;
    bool m_stopping = false;
    std::atomic<bool> m_failed{false};
    std::thread m_thread; // last: started once the rest is made
};

} // namespace tolvu::lifecycle
