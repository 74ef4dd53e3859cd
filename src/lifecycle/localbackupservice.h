// Hourly local backups of every document and workspace; listing, pruning, restoring and deleting them.
#pragma once

#include <core/executor.h>
#include <core/result.h>
#include <core/scheduler.h>
#include <lifecycle/backupfile.h>
#include <model/modelcontext.h>

#include <QDateTime>
#include <QHash>
#include <QFileInfo>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tolvu::model {
class SyncCoordinatorInterface;
}

namespace tolvu::lifecycle {

class TaskReconciler;

// What restoring one backup file brings back, found by reading and checking the whole file first.
struct RestoreSummary final
{
    int documents = 0;
    int workspaces = 0;
    // None when the file holds no such array (it was written before backups held tasks).
    std::optional<int> tasks;
    std::optional<int> statuses;
    std::optional<int> schedules;
    // One line per record left out or placed elsewhere than the file says, naming it and why.
    QStringList notes;
};

// The service's own failures; everything else reaches the caller as the underlying error text.
class BackupError final
{
public:
    enum class Kind { RestoreFailed, NotConfigured, BackupNotFound };

    static BackupError restoreFailed(const QString &message) { return BackupError(Kind::RestoreFailed, message); }
    static BackupError notConfigured() { return BackupError(Kind::NotConfigured, {}); }
    static BackupError backupNotFound() { return BackupError(Kind::BackupNotFound, {}); }

    Kind kind() const { return m_kind; }
    QString errorDescription() const;

private:
    BackupError(Kind kind, QString message) : m_kind(kind), m_message(std::move(message)) {}
    Kind m_kind;
    QString m_message;
};

class LocalBackupService final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(LocalBackupService)
    Q_PROPERTY(QDateTime lastBackupDate READ lastBackupDateValue NOTIFY lastBackupDateChanged)
    Q_PROPERTY(bool isBackingUp READ isBackingUp NOTIFY isBackingUpChanged)
    Q_PROPERTY(QString backupError READ backupErrorValue NOTIFY backupErrorChanged)

public:
    enum class Activity { Backup, Restore };
    Q_ENUM(Activity)

    static constexpr int maxBackups = 24;
    static constexpr double backupIntervalHours = 1.0;
    static constexpr qint64 checkIntervalMs = 900'000;
    // How long one slice of an automatic backup may hold the event loop.
    static constexpr qint64 defaultSliceBudgetMs = 8;
    // From this many documents on, an automatic backup reads its records on a worker.
    static constexpr qsizetype defaultWorkerDocuments = 1'000;

    // The creation date of a file on disk, or none when it cannot be read.
    using FileDateReader = std::function<std::optional<QDateTime>(const QFileInfo &)>;

    // Backups go to "Backups" in the application's folder.
    explicit LocalBackupService(QObject *parent = nullptr);
    // Backups go to the given folder.
    explicit LocalBackupService(const QString &backupsDirectory, QObject *parent = nullptr);
    ~LocalBackupService() override;

    QString backupsDirectory() const { return m_backupsDirectory; }

    std::optional<QDateTime> lastBackupDate() const { return m_lastBackupDate; }
    QDateTime lastBackupDateValue() const { return m_lastBackupDate.value_or(QDateTime()); }
    bool isBackingUp() const { return m_isBackingUp; }
    std::optional<QString> backupError() const { return m_backupError; }
    QString backupErrorValue() const { return m_backupError.value_or(QString()); }

    model::ModelContext *modelContext() const { return m_modelContext; }
    // The backups folder is made (with its parents) once the service has a store: a store that could
    // not be opened leaves none behind.
    void setModelContext(model::ModelContext *context);
    // Receives what a restore wrote, to send it as the user's changes; none sends nothing.
    void setSyncCoordinator(model::SyncCoordinatorInterface *coordinator) { m_syncCoordinator = coordinator; }
    // Brings the restored documents' task records in step with their cards; none leaves them.
    void setTaskReconciler(TaskReconciler *reconciler) { m_taskReconciler = reconciler; }

    // Birth time where the file system knows it, else the modification time; tests may replace it.
    static std::optional<QDateTime> fileCreationDate(const QFileInfo &file);
    void setFileDateReader(FileDateReader reader);

    // Replaces the 900 s check timer and checks at once.
    void startAutomaticBackups();
    // Queues a backup when none was made yet or an hour has passed (or the last one lies in the future).
    // That backup is written in slices across event-loop turns, so the window answers meanwhile.
    void backupIfNeeded();
    // Writes a backup in one go. One run at a time: a call during a run (also a queued one) logs and
    // returns success without writing; a queued run that only waits for the disk ends first.
    core::Status createBackup();
    using BackupEnded = std::function<void(const core::Status &)>;
    // Starts a backup as the automatic one runs (in slices, or on the worker from setWorkerDocuments on)
    // and calls done with its result on this thread once it has ended. When none starts (no store, a
    // failed start, or a run under way, which logs and counts as success), done is called before this
    // returns. done is dropped once receiver is destroyed, and with the service.
    void startBackup(QObject *receiver, BackupEnded done);
    // Time a slice of a queued backup may take; 0 writes one small group of records per slice, a
    // negative time every record in one slice.
    void setSliceBudget(qint64 ms) { m_sliceBudgetMs = ms; }
    // Time a slice of a started restore's records may take, when it is not the slice budget's; a negative
    // time writes and commits them all in one turn (for comparison in benches).
    void setRestoreWriteBudget(qint64 ms) { m_restoreWriteBudgetMs = ms; }
    // Whether a started restore's commit in slices waits for the disk in its own turn, rather than a
    // worker syncing the store's log after it (for comparison in benches).
    void setRestoreCommitSyncs(bool syncs) { m_restoreCommitSyncs = syncs; }
    // An automatic backup of a library of at least this many documents reads its records on a worker (a
    // thread of its own, or the installed core::Executor) through a read-only connection of its own: the
    // store as it stood when the run began, with the rows not saved by then as the library held them.
    // Smaller libraries, and a store that cannot be opened again (in memory), go in slices on this thread.
    void setWorkerDocuments(qsizetype documents) { m_workerDocuments = documents; }
    // Whether a queued backup waits for its file to reach the disk on another thread (the default)
    // before it commits it; without, the commit waits on this thread, and the backup ends within the
    // event-loop turn of its last slice.
    void setSyncsInBackground(bool syncs) { m_syncsInBackground = syncs; }
    // Whether a listing reads each file's document and workspace counts (decoding files it has not read).
    enum class CountReading { Read, Skip };
    // Newest first by the files' creation dates; never fails.
    QList<BackupInfo> listBackups(CountReading counts = CountReading::Read);
    // Keeps the newest maxBackups files.
    void pruneBackups();
    // Reads and checks the whole file named by the entry without writing anything: what a restore of
    // it would bring back, or why it cannot be restored.
    core::Result<RestoreSummary> inspectBackup(const BackupInfo &backup);
    using InspectEnded = std::function<void(const core::Result<RestoreSummary> &)>;
    // inspectBackup without holding the event loop: the file is read and decoded on the worker, and its
    // records are checked against the library here. done as startRestore's, before this returns when
    // there is no store or no such file. The file's records are kept for a startRestore of the same
    // file that follows, while the file stays as it was read, until releaseInspected() or another
    // inspect or restore.
    void startInspect(const BackupInfo &backup, QObject *receiver, InspectEnded done);
    // Lets go of the records kept by the last startInspect (on the worker).
    void releaseInspected();
    bool holdsInspected() const { return m_inspected.has_value(); }
    // Adds and updates documents and workspaces, and tasks, statuses and planner placements when the
    // file holds them, from the file named by the entry; removes nothing. The task records of the
    // restored documents then follow their cards, with or without tasks in the file (the reconciler's
    // soft delete included). A task whose document, or a placement whose task, is neither in the file
    // nor in the store is skipped and noted. replacedContent, when given,
    // receives the documents already stored whose content or plain text the restore changed; summary
    // what was restored.
    // A restore is one transaction: when its save fails, what it wrote is taken back, in the store and
    // in memory, and the error says that nothing was changed.
    core::Status restoreBackup(const BackupInfo &backup, QList<QUuid> *replacedContent = nullptr,
                               RestoreSummary *summary = nullptr);
    struct RestoreResult
    {
        RestoreSummary summary;
        QList<QUuid> replacedContent;
    };
    using RestoreEnded = std::function<void(const core::Status &, const RestoreResult &)>;
    // Restores as restoreBackup does without holding the event loop: the file is read and decoded on a
    // worker (a thread of its own, or the installed core::Executor); its records are made here and
    // written into one open transaction of the store a slice at a time, each slice in a turn of its
    // own, and committed after the last (all or nothing: a failed slice or commit, or a service gone
    // before the end, takes them back). Every other save meanwhile is held (it fails with
    // ModelContext::heldSaveText and its changes stay pending) and is stored with the restore, or on
    // its own once the restore has failed. The restored documents' task records then follow their
    // cards a slice at a time. Progress is reported as it goes (busy, total 0, while the file is read).
    // A file read by the startInspect before, and unchanged since, is not read again.
    // done is called on this thread once the restore has ended, or before this returns when it cannot
    // start (no store, no such file, a restore under way); it is dropped once receiver is destroyed,
    // and with the service.
    void startRestore(const BackupInfo &backup, QObject *receiver, RestoreEnded done);
    bool isRestoring() const { return m_restore != nullptr; }
    core::Status deleteBackup(const BackupInfo &backup);

signals:
    void lastBackupDateChanged();
    void isBackingUpChanged();
    void backupErrorChanged();
    // Steps of a running backup or restore; completed == total at the end of a successful run.
    void progress(tolvu::lifecycle::LocalBackupService::Activity activity, int completed, int total);

private:
    class Run;
    class StoredRun;
    // Starts a run: none when it began, else the result createBackup gives at once. A queued run of a
    // large library may go to the worker (m_storedRun) instead of slices (m_run).
    std::optional<core::Status> beginRun(bool queued = false);
    // Hands the run to the worker; false when the store cannot be read there.
    bool startStoredRun();
    // Commits the run's file, or drops it when the run failed.
    core::Status endRun();
    // Every run ends here: isBackingUp goes false and those waiting for the run hear how it ended.
    void runEnded(const core::Status &status);
    // What follows a backup file committed: the date, the log line and the pruning.
    void backupWritten(const QString &fileName, int documents, int workspaces, int total);
    void runSlice();
    // On this thread, once the worker's run has ended (or failed); progress while it goes.
    void endStoredRun(quint64 serial);
    void storedRunProgress(quint64 serial, int completed, int total);

    class Restore;
    // What the worker's jobs share with the service: whether it is still there to hear from them.
    struct WorkerLink;
    // A file as the worker read it: its records, and their plan as far as the file alone settles it.
    struct DecodedFile;
    // Reads and decodes the file, and plans its records, on the worker; decoded is then called on this
    // thread (unless the service has gone), and the data is let go on the worker afterwards.
    using Decoded = std::shared_ptr<const DecodedFile>;
    void decodeOnWorker(const QString &fileName, std::function<void(const Decoded &)> decoded);
    // On this thread, once the worker has read the file of the restore with that serial.
    void restoreDecoded(quint64 serial, const Decoded &decoded);
    // What identifies a file's bytes as read: a file written anew (or in place) differs.
    struct FileStamp
    {
        qint64 size = -1;
        qint64 inode = -1;
        qint64 modifiedNs = -1;
        friend bool operator==(const FileStamp &, const FileStamp &) = default;
    };
    static std::optional<FileStamp> stampOf(const QString &path);
    // The records the last inspect read, with the file they came from.
    struct Inspected
    {
        QString fileName;
        FileStamp stamp;
        Decoded data;
    };
    void runRestoreSlice();
    void endRestore(const core::Status &status);

    std::optional<BackupInfo> readBackupInfo(const QFileInfo &file, CountReading counts);
    core::Result<BackupData> readForRestore(const BackupInfo &backup);
    QString uniqueFileName(const QDateTime &time) const;
    void setIsBackingUp(bool value);
    void setBackupError(const std::optional<QString> &value);
    void setLastBackupDate(const QDateTime &value);

    QString m_backupsDirectory;
    std::optional<QDateTime> m_lastBackupDate;
    bool m_isBackingUp = false;
    std::optional<QString> m_backupError;
    QPointer<model::ModelContext> m_modelContext;
    model::SyncCoordinatorInterface *m_syncCoordinator = nullptr;
    TaskReconciler *m_taskReconciler = nullptr;
    core::Timer m_backupTimer{this};
    core::Timer m_queuedRun{this};
    core::Timer m_nextSlice{this};
    qint64 m_sliceBudgetMs = defaultSliceBudgetMs;
    std::optional<qint64> m_restoreWriteBudgetMs;
    bool m_restoreCommitSyncs = false;
    bool m_syncsInBackground = true;
    // The backup being written; its file is committed only at the end.
    std::unique_ptr<Run> m_run;
    // The backup being read and written on the worker; shared with its jobs.
    std::shared_ptr<StoredRun> m_storedRun;
    qsizetype m_workerDocuments = defaultWorkerDocuments;
    core::WorkerExecutor m_worker;
    quint64 m_runSerial = 0;
    // Waiting for the run under way to end.
    struct Waiter
    {
        QPointer<QObject> receiver;
        BackupEnded done;
    };
    std::vector<Waiter> m_waiters;
    std::unique_ptr<Restore> m_restore;
    std::optional<Inspected> m_inspected;
    quint64 m_inspectSerial = 0;
    quint64 m_restoreSerial = 0;
    core::WorkerExecutor m_restoreWorker;
    core::Timer m_restoreSlice{this};
    std::shared_ptr<WorkerLink> m_workerLink;
    FileDateReader m_fileDateReader;
    // Counts read from backup files, so listing does not decode an unchanged file again.
    struct Counts
    {
        qint64 size = 0;
        QDateTime modified;
        int documents = 0;
        int workspaces = 0;
    };
    QHash<QString, Counts> m_counts;
    void rememberCounts(const QFileInfo &file, int documents, int workspaces);
};

} // namespace tolvu::lifecycle
