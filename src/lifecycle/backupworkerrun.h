// The backup of a large library read from the store and written on a worker.
#pragma once

#include <lifecycle/backupwriterthread.h>
#include <lifecycle/localbackupservice.h>
#include <model/database.h>
#include <model/fields.h>
#include <model/workspace.h>

#include <QDateTime>
#include <QHash>
#include <QString>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace tolvu::lifecycle {

// A queued backup of a large library, read and written off the service's thread through a read-only
// connection of its own. Its read transaction begins on the service's thread when the run starts, and
// the records of the rows the library had not saved by then are made there too: the file holds the
// library as it stood at that moment, whatever is written meanwhile. Each job reads a part of one
// model's rows and hands their records to the writing thread; the last one ends the file and commits it.
// A run cancelled or failed drops its file uncommitted.
class LocalBackupService::StoredRun final
{
public:
    // By row key, the records of the rows not saved when the run began; none for a row removed since.
    template <typename Record>
    using Unsaved = std::map<qint64, std::optional<Record>>;

    StoredRun(LocalBackupService *service, quint64 serial) : serial(serial), m_service(service) {}
    ~StoredRun() = default; // the writing thread stops with m_records, before the file and its writer go
    Q_DISABLE_COPY_MOVE(StoredRun)

    // On the service's thread: takes the snapshot; false when the store cannot be read so.
    bool begin(model::ModelContext &context, const QString &filePath);
    // On the worker: one part of the run; false once it has ended (the service has been told) or was
    // cancelled.
    bool step();
    // On the service's thread: the jobs left stop, and nothing more reaches the service.
    void cancel()
    {
        m_cancelled = true;
        const std::lock_guard lock(m_mutex);
        m_service = nullptr;
    }
    bool isCancelled() const { return m_cancelled.load(); }
    // Runs the run's parts one job each on the executor, until it ends.
    static void postStep(const std::shared_ptr<StoredRun> &run, core::Executor *executor)
    {
        executor->post([run, executor] {
            if (run->step() && !run->isCancelled())
                postStep(run, executor);
        });
    }

    const quint64 serial;
    // Read on the service's thread once the run has ended.
    std::optional<QString> error;
    QString fileName;
    int documents = 0;
    int workspaces = 0;
    int total = 0;

private:
    enum class Stage { Start, Documents, Statuses, Schedules, Tasks, End };
    static constexpr qint64 kRowsPerPart = 2'048;
    static constexpr qsizetype kBatch = 256;
    static constexpr qsizetype kMostWaiting = 20'000 / kBatch;
    static constexpr int kRecordsPerProgress = 4'096;

    template <typename T, typename Record>
    static int takeUnsaved(const model::ModelContext &context, Unsaved<Record> &into);
    // Reads the next part of the model's rows and hands their records on, with the unsaved ones in key
    // order among them; false when the model's rows are all handed on (or the read failed: error).
    template <typename T, typename Record, typename Complete>
    bool readPart(Unsaved<Record> &unsaved, const QString &moreColumns, const Complete &complete,
                  int *written = nullptr);
    template <typename Record>
    void hand(Record record, int *written);
    void post(BackupRecordWriterThread::Job job)
    {
        m_batch.push_back(std::move(job));
        if (qsizetype(m_batch.size()) >= kBatch)
            sendBatch();
    }
    void sendBatch();
    bool start();
    bool end();
    // The stored workspace a relationship names, none for a key no stored workspace has.
    void link(model::RowReader &reader) const;
    void tellService(std::function<void(LocalBackupService *)> call);
    void fail(const QString &message)
    {
        if (!error)
            error = message;
    }
    QString writeFailed() const
    {
        return QStringLiteral("Could not write backup file ") + fileName + QStringLiteral(": ")
            + (m_file ? m_file->errorString() : QString());
    }

    std::atomic<bool> m_cancelled = false;
    std::mutex m_mutex; // guards m_service
    LocalBackupService *m_service;
    std::unique_ptr<model::Database> m_db;
    QString m_filePath;
    QDateTime m_createdAt;
    Unsaved<BackupDocument> m_unsavedDocuments;
    Unsaved<BackupWorkspace> m_unsavedWorkspaces;
    Unsaved<BackupStatus> m_unsavedStatuses;
    Unsaved<BackupSchedule> m_unsavedSchedules;
    Unsaved<BackupTask> m_unsavedTasks;
    int m_unsavedBalance = 0; // rows inserted less rows removed since the last save
    Stage m_stage = Stage::Start;
    qint64 m_afterKey = 0;
    int m_completed = 0;
    model::TextPool m_texts;
    // The stored workspaces, read at the start: the documents' and workspaces' relationships name them.
    std::vector<std::pair<qint64, std::unique_ptr<model::Workspace>>> m_storedWorkspaces;
    QHash<qint64, model::Workspace *> m_workspaceOfKey;
    std::unique_ptr<QSaveFile> m_file;
    std::unique_ptr<BackupFileWriter> m_writer;
    std::optional<bool> m_ended; // written by the writing thread, read once it is drained
    std::unique_ptr<BackupRecordWriterThread> m_records;
    std::vector<BackupRecordWriterThread::Job> m_batch;
};

} // namespace tolvu::lifecycle
