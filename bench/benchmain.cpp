// Benchmarks of the store and the document lifecycle; prints one table row per measurement.
// `tolvu_bench --help` lists the options.
#include "acceptbench.h"
#include "benchtable.h"
#include "claimbench.h"
#include "librarygenerator.h"
#include "machinelimits.h"
#include "registrybench.h"
#include "sharingbench.h"

#include <core/log.h>
#include <core/settings.h>
#include <documentlist/documentlistquery.h>
#include <lifecycle/autosavemanager.h>
#include <lifecycle/documentmanager.h>
#include <lifecycle/localbackupservice.h>
#include <lifecycle/taskreconciler.h>
#include <model/document.h>
#include <model/database.h>
#include <model/documentstore.h>
#include <model/modelcontext.h>
#include <model/taskschedule.h>
#include <model/taskstore.h>
#include <model/tolvutask.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QHash>
#include <QTimer>
#include <algorithm>
#include <array>
#include <cstdio>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>

using namespace tolvu;

namespace {

// Current user of the stores set up here and owner of the documents the benchmarks add, so those
// documents belong to the user the stores list for.
const QString kOwner = QStringLiteral("bench-user");

using bench::measure;
using bench::print;
using bench::report;

// Returns -1 where /proc cannot be read or has no such line.
double peakMemoryMegabytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        // VmHWM is the highest resident size so far, in kB. From "VmHWM:   153600 kB" the cut at 6
        // leaves the number and its unit, the first word is 153600, and divided by 1024 that gives
        // 150.0.
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    }
    return -1;
}

// A process that opens the library and refreshes both stores, then reports its peak resident size.
int memoryMode(const QString &storePath)
{
    core::LogCapture quiet;
    model::ModelContext context;
    if (!context.open(storePath))
        return 1;
    model::DocumentStore documents;
    documents.setModelContext(&context);
    documents.setCurrentUserId(kOwner);
    documents.setIsAuthResolved(true);
    documents.refresh();
    model::TaskStore tasks;
    tasks.setModelContext(&context);
    tasks.setCurrentUserId(kOwner);
    tasks.setIsAuthResolved(true);
    tasks.refresh();
    quiet.clear();
    // The mark covers the whole life of a process, so it is taken in a child that did nothing but
    // load the library. benchmarkLibrary parses the entire output as one number, so nothing else
    // may go to stdout in this mode.
    std::printf("%.1f\n", peakMemoryMegabytes());
    return 0;
}

// A typed change's save (a document of some kilobytes, its content and text written and committed) with
// the log synced at each commit, as the application saves, and with it synced at checkpoints only.
void benchmarkSaveSync(const QString &storePath, int documentCount, int runs)
{
    core::LogCapture quiet;
    // At least 200 saves whatever the number of runs: 7 runs still give 200 samples, 300 runs give
    // 300.
    const int saves = std::max(runs, 200);
    QList<QByteArray> contents;
    QStringList texts;
    for (int i = 0; i < saves; ++i) {
        QString plain;
        // Contents are made ahead, one for each save, so that the timed part holds the two setters
        // and the save but not the making of the JSON.
        contents << bench::documentJson(6'000'000 + i, 3, 4000, &plain);
        texts << plain;
    }
    // The mode is a static setting of Database, not one of the context, so it is set before the
    // context opens its store and outlasts this loop.
    for (const auto mode : {model::Database::Synchronous::full, model::Database::Synchronous::normal}) {
        model::Database::setSynchronous(mode);
        model::ModelContext context;
        // Goes on rather than returning, so that the line after the loop still puts the mode back.
        if (!context.open(storePath))
            continue;
        const auto documents = context.fetch<model::Document>();
        if (!documents || documents->isEmpty())
            continue;
        // One document from the middle of the list takes all the saves of a mode: with 1,000
        // fetched it is the one at index 500.
        model::Document *document = documents->at(documents->size() / 2);
        int next = 0;
        // measure calls this once per sample, so next runs from 0 to saves - 1 and stays within
        // the two lists. It starts again at 0 for the second mode.
        const QList<double> samples = measure(saves, [&] {
            document->setContent(contents.at(next));
            document->setPlainText(texts.at(next));
            ++next;
            (void)context.save();
        });
        report({mode == model::Database::Synchronous::full ? QStringLiteral("save a typed change, log synced (FULL)")
                                                           : QStringLiteral("save a typed change, log not synced (NORMAL)"),
                documentCount, samples, 16});
    }
    // The later measurements run in this process too and are meant to sync as the application
    // does.
    model::Database::setSynchronous(model::Database::Synchronous::full);
    quiet.clear();
}

// A copy of the library without task records or schedules: documents whose tasks were never indexed,
// as documents from elsewhere or a restore into a new store bring them. The library must be closed.
QString libraryWithoutTasks(const QString &storePath)
{
    const QString path = storePath + QStringLiteral(".no-tasks");
    // QFile::copy does not overwrite, so a copy left by an earlier run would make it fail.
    QFile::remove(path);
    // Copies the main file alone. Commits still in the write-ahead log of an open store would be
    // missing from the copy, hence the rule that the library be closed. Each failure here returns
    // an empty path, which the callers test for.
    if (!QFile::copy(storePath, path))
        return {};
    model::Database database;
    if (!database.open(path))
        return {};
    // The rows are deleted by SQL on the tables the schemas name, without loading a single object.
    // The documents and their contents stay as they are.
    for (const model::ModelSchema *schema : {&model::TolvuTask::staticSchema(), &model::TaskSchedule::staticSchema()}) {
        if (!database.exec(QStringLiteral("DELETE FROM \"%1\"").arg(schema->entity)))
            return {};
    }
    return path;
}

// A task store of the benchmark's owner on a context, and a reconciler writing into it.
struct OwnedTaskIndex
{
    // The context is not owned and must outlive this object. The store gets its context, user and
    // auth state first and is then refreshed, so the reconciler is handed a store that is ready.
    explicit OwnedTaskIndex(model::ModelContext *context)
    {
        taskStore.setModelContext(context);
        taskStore.setCurrentUserId(kOwner);
        taskStore.setIsAuthResolved(true);
        taskStore.refresh();
        reconciler.setModelContext(context);
        reconciler.setTaskStore(&taskStore);
    }
    // Declared before the reconciler, which holds a pointer to it: members are destroyed in
    // reverse order, so the store outlives its user.
    model::TaskStore taskStore;
    lifecycle::TaskReconciler reconciler;
};

// SQLite keeps its write-ahead log and shared memory beside the store. A log left from an earlier
// store of the same name would be read together with the new file, so the three go together. The
// empty suffix is the store itself, and files that do not exist are passed over.
void removeStoreFiles(const QString &path)
{
    for (const QString &suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")})
        QFile::remove(path + suffix);
}

// The index pass over a library whose documents have no task records yet, each run on a fresh copy.
// The CPU time of the calling thread so far, in milliseconds.
double cpuMilliseconds(clockid_t clock)
{
    // The clock passed in decides whose time is counted, the calling thread's or that of all
    // threads of the process. A reading of 2 s and 500,000,000 ns gives 2500; callers subtract two
    // readings.
    timespec now{};
    clock_gettime(clock, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// Both readings of a pair must be taken on the thread that does the work, or their difference
// means nothing.
double threadCpuMilliseconds() { return cpuMilliseconds(CLOCK_THREAD_CPUTIME_ID); }

// The load average over the last minute, as /proc gives it.
QString lastMinuteLoad()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("?");
    // The file starts with the averages over 1, 5 and 15 minutes: "0.52 0.58 0.59 ..." gives
    // "0.52".
    return QString::fromLatin1(file.readAll()).section(QLatin1Char(' '), 0, 0);
}

// Per run: the CPU time of the pass's thread and of the whole process (its other threads included), and the
// load average at its end.
struct PassCpu
{
    QList<double> thread;
    QList<double> process;
    QStringList load;
};

// bareLibrary comes from libraryWithoutTasks and is not changed here: a pass writes task records,
// so a second one on the same file would compare instead of create. cpu may be null, and then no
// CPU times are kept. A failed copy or open ends the function without a row.
void benchmarkIndexFromScratch(const QString &bareLibrary, int documentCount, int runs,
                               const QList<double> &limit, PassCpu *cpu = nullptr)
{
    core::LogCapture quiet;
    const QString runPath = bareLibrary + QStringLiteral(".run");
    QList<double> samples;
    qsizetype listed = 0;
    for (int run = 0; run < runs; ++run) {
        removeStoreFiles(runPath);
        if (!QFile::copy(bareLibrary, runPath))
            return;
        // Lives inside the loop, so the store is closed before the next run removes and replaces
        // its files.
        model::ModelContext context;
        if (!context.open(runPath))
            return;
        // Built before the clock starts, which leaves the first refresh of the task store out of
        // the sample.
        OwnedTaskIndex index(&context);
        QElapsedTimer timer;
        // The CPU clocks are read before the wall clock starts and again after the sample is
        // taken, so reading them does not count in the wall time.
        const double cpuBefore = threadCpuMilliseconds();
        const double processBefore = cpuMilliseconds(CLOCK_PROCESS_CPUTIME_ID);
        timer.start();
        index.reconciler.indexAllDocuments();
        samples << double(timer.nsecsElapsed()) / 1e6;
        if (cpu) {
            cpu->thread << threadCpuMilliseconds() - cpuBefore;
            cpu->process << cpuMilliseconds(CLOCK_PROCESS_CPUTIME_ID) - processBefore;
            cpu->load << lastMinuteLoad();
        }
        // Overwritten by each run; the check after the loop sees the count of the last one.
        listed = index.taskStore.tasks().size();
        quiet.clear();
    }
    removeStoreFiles(runPath);
    report({QStringLiteral("indexAllDocuments, no task records yet"), documentCount, samples, documentCount / 10.0,
            QStringLiteral("ms"), limit});
    // Generated libraries are asked for 10 cards a document, so 1,000 documents should list 10,000
    // tasks. The count is widened before the multiplication, which keeps large libraries from
    // overflowing an int.
    if (listed != qsizetype(documentCount) * 10)
        print(QStringLiteral("  (the pass listed %1 tasks, not %2)").arg(listed).arg(qsizetype(documentCount) * 10));
}

// A backup restored into a new, empty store, timed until the task store lists its tasks (the views'
// turn included, as the window would see them): restoreBackup in one call; and startRestore once
// startInspect has read the file, as the backup page asks before it restores, timed from the Restore
// button (the inspect's own time beside it), with its records written and committed in one turn (as
// before) and in slices that give way, the runs of the ways taken in turn. Beside each started restore,
// the longest wait of its event loop for a turn (a timer on that thread noting its gaps).
void benchmarkRestoreIntoEmptyStore(const QString &backupsFolder, const lifecycle::BackupInfo &backup,
                                    qsizetype tasks, int documentCount, int runs, QTemporaryDir &folder,
                                    const QList<double> &limit)
{
    core::LogCapture quiet;
    // Called is the blocking restoreBackup. The other three use startRestore: OneTurn with a write
    // budget of -1, SlicesSyncedCommit with the commit's sync switched on, and Slices with the
    // service's own settings.
    enum class Way { Called, OneTurn, Slices, SlicesSyncedCommit };
    // Each run goes through all four ways before the next run begins, so a change in the machine's
    // load falls on all of them rather than on one.
    const QList<Way> ways{Way::Called, Way::OneTurn, Way::SlicesSyncedCommit, Way::Slices};
    // The results of one way, one entry per run in each list, so equal positions belong to the
    // same run. inspected stays empty for Called.
    struct Samples
    {
        QList<double> listed;
        QStringList ended;
        QStringList stalls;
        QStringList inspected;
        // Turns false once a run ends with fewer tasks than the backup holds, and stays so.
        bool complete = true;
    };
    QHash<int, Samples> samples;
    QStringList loads;
    const auto loadAverage = [] {
        QFile file(QStringLiteral("/proc/loadavg"));
        return file.open(QIODevice::ReadOnly) ? QString::fromLatin1(file.readLine()).section(u' ', 0, 0) : QStringLiteral("?");
    };
    for (int run = 0; run < runs; ++run) {
        loads << loadAverage();
        for (const Way way : ways) {
            // Creates the entry on first use. The reference is taken anew for each way, because
            // inserting another key may move the values of a QHash.
            Samples &into = samples[int(way)];
            const bool started = way != Way::Called;
            // The size, run and way in the name give each restore a store of its own: run 0 of
            // Slices over 1,000 documents is restored-1000-0-2.store. Reusing one would no longer
            // restore into an empty store.
            const QString path = folder.filePath(
                QStringLiteral("restored-%1-%2-%3.store").arg(documentCount).arg(run).arg(int(way)));
            {
                model::ModelContext context;
                if (!context.open(path))
                    return;
                // Declared after the context and before the service, so that on leaving the block
                // the service goes first, then the reconciler it points to, then the context.
                OwnedTaskIndex index(&context);
                lifecycle::LocalBackupService service(backupsFolder);
                service.setModelContext(&context);
                service.setTaskReconciler(&index.reconciler);
                if (way == Way::OneTurn)
                    service.setRestoreWriteBudget(-1);
                if (way == Way::SlicesSyncedCommit)
                    service.setRestoreCommitSyncs(true);
                if (started) {
                    QElapsedTimer inspect;
                    inspect.start();
                    bool answered = false;
                    service.startInspect(backup, &service, [&](const auto &) { answered = true; });
                    // Turns the event loop until the callback has answered, for ten minutes at
                    // most, so that an answer that does not come cannot hold up the benchmark.
                    while (!answered && inspect.elapsed() < 600'000)
                        QCoreApplication::processEvents();
                    into.inspected << QString::number(double(inspect.nsecsElapsed()) / 1e6, 'f', 0);
                }
                QElapsedTimer timer;
                // Zero is the moment the timer starts, so the first wait also holds the call of
                // startRestore itself.
                qint64 lastTurn = 0;
                std::array<qint64, 3> longest{}; // the three longest waits, longest first
                QTimer probe;
                // With an interval of 0 the timer fires whenever the event loop gets a turn, so
                // the time between two firings is the time something else held the thread.
                probe.setInterval(0);
                QObject::connect(&probe, &QTimer::timeout, &probe, [&] {
                    const qint64 now = timer.nsecsElapsed();
                    qint64 wait = now - lastTurn;
                    // Inserts the wait into the ordered three and carries the displaced value on.
                    // With 50, 30, 10 and a new wait of 40, the 40 takes the place of 30, the 30
                    // takes the place of 10, and 10 falls out: 50, 40, 30.
                    for (qint64 &kept : longest) {
                        if (wait > kept)
                            std::swap(wait, kept);
                    }
                    lastTurn = now;
                });
                // Starts after the inspect has ended, so both of the times below leave the inspect
                // out.
                timer.start();
                if (started) {
                    probe.start();
                    service.startRestore(backup, &service, [](const core::Status &, const auto &) {});
                } else {
                    (void)service.restoreBackup(backup);
                }
                // Needed for restoreBackup too: the task store may list the records only in later
                // turns of the event loop. The count wanted is the one the backed-up library had,
                // and ten minutes is the limit.
                while (index.taskStore.tasks().size() < tasks && timer.elapsed() < 600'000)
                    QCoreApplication::processEvents();
                into.listed << double(timer.nsecsElapsed()) / 1e6;
                // The tasks can be listed before the restore has ended. Waiting here keeps the
                // store open until it has, and gives the second time, counted from the same start.
                while (service.isRestoring() && timer.elapsed() < 600'000)
                    QCoreApplication::processEvents();
                into.ended << QString::number(double(timer.nsecsElapsed()) / 1e6, 'f', 0);
                probe.stop();
                // Whole milliseconds, longest first, as in 42/17/9.
                into.stalls << QStringLiteral("%1/%2/%3")
                                   .arg(double(longest[0]) / 1e6, 0, 'f', 0)
                                   .arg(double(longest[1]) / 1e6, 0, 'f', 0)
                                   .arg(double(longest[2]) / 1e6, 0, 'f', 0);
                into.complete = into.complete && index.taskStore.tasks().size() >= tasks;
            }
            // After the block, when the context has closed its store.
            QFile::remove(path);
            QFile::remove(path + QStringLiteral("-wal"));
            QFile::remove(path + QStringLiteral("-shm"));
            quiet.clear();
        }
    }
    for (const Way way : ways) {
        const Samples &from = samples[int(way)];
        const QString name =
            way == Way::Called    ? QStringLiteral("restoreBackup into an empty store, until its tasks are listed")
            : way == Way::OneTurn ? QStringLiteral("startRestore after startInspect, records in one turn (as before), until listed")
            : way == Way::SlicesSyncedCommit
                ? QStringLiteral("startRestore after startInspect, records in slices, the commit synced in its turn (as before), until listed")
                : QStringLiteral("startRestore after startInspect, records in slices, the log synced after the commit, until listed");
        report({name, documentCount, from.listed, 2000, QStringLiteral("ms"), limit});
        // The blocking call has no inspect before it and its probe is not started, so it has
        // nothing to show here.
        if (way != Way::Called) {
            print(QStringLiteral("  (startInspect before it, until the question: %1 ms; ended, the cards' records followed, "
                                 "after %2 ms; the three longest waits of the event loop for a turn, by run, %3 ms)")
                      .arg(from.inspected.join(QStringLiteral(", ")), from.ended.join(QStringLiteral(", ")),
                           from.stalls.join(QStringLiteral(", "))));
        }
        if (!from.complete)
            print(QStringLiteral("  (the restored store did not list all %1 tasks)").arg(tasks));
    }
    // One more reading than there are runs: 3 runs print 4 values, the last taken after the rows.
    loads << loadAverage();
    print(QStringLiteral("  (load average at the start of each run and at the end: %1)").arg(loads.join(QStringLiteral(", "))));
}

// All rows of one library size, in an order that matters: the store is generated and closed,
// copied without its tasks, used for the save rows, and then opened once for the rest. The
// thousand-card and one-megabyte documents stay in the library, so the backup and memory rows
// include them; the fifteen-megabyte one is taken out again.
void benchmarkLibrary(int documentCount, int runs, QTemporaryDir &folder)
{
    core::LogCapture quiet;
    const QString storePath = folder.filePath(QStringLiteral("library-%1.store").arg(documentCount));
    {
        // The block closes the store, which libraryWithoutTasks needs before it can copy the file.
        model::ModelContext context;
        if (!context.open(storePath)) {
            print(QStringLiteral("cannot create %1").arg(storePath));
            return;
        }
        QElapsedTimer timer;
        timer.start();
        const int tasks = bench::generateLibrary(context, {documentCount, 10, 60, 20});
        // Elapsed milliseconds become seconds and bytes become decimal megabytes: 25,000,000 bytes
        // print as 25.0. The size is that of the main file alone, read while the store is still
        // open.
        print(QStringLiteral("library of %1 documents, %2 tasks written in %3 s (%4 MB)")
                  .arg(documentCount)
                  .arg(tasks)
                  .arg(double(timer.elapsed()) / 1000, 0, 'f', 1)
                  .arg(double(QFileInfo(storePath).size()) / 1e6, 0, 'f', 1));
    }
    // Copied before benchmarkSaveSync overwrites the content of one document, so each document in
    // the copy still has its 10 generated cards, as the check in benchmarkIndexFromScratch
    // expects. An empty path leaves that row out.
    const QString bareLibrary = libraryWithoutTasks(storePath);
    quiet.clear();
    benchmarkSaveSync(storePath, documentCount, runs);

    // A new context for each run, destroyed at the end of the lambda, so the sample covers closing
    // the store as well as opening it. The last list is the limit to compare with: a plain scan of
    // the rows of the same file.
    report({QStringLiteral("open the store"), documentCount, measure(runs, [&] {
                model::ModelContext context;
                (void)context.open(storePath);
            }), 150, QStringLiteral("ms"), measure(runs, [&] { (void)bench::scanStoreRows(storePath); })});

    // Stays open to the end of the function; the rows below share it and the two stores on it.
    model::ModelContext context;
    (void)context.open(storePath);
    model::DocumentStore documentStore;
    documentStore.setModelContext(&context);
    documentStore.setCurrentUserId(kOwner);
    documentStore.setIsAuthResolved(true);
    model::TaskStore taskStore;
    taskStore.setModelContext(&context);
    taskStore.setCurrentUserId(kOwner);
    taskStore.setIsAuthResolved(true);

    report({QStringLiteral("DocumentStore.refresh"), documentCount,
            measure(runs, [&] { documentStore.refresh(); quiet.clear(); }), 30});
    report({QStringLiteral("TaskStore.refresh"), documentCount,
            measure(runs, [&] { taskStore.refresh(); quiet.clear(); }), 30});

    // Each smart filter over the listed documents; "With Images" reads every document's content.
    bench::JsonWalker walker;
    // Reads the contents now and returns a lambda that merely walks them, so the limit times the
    // JSON walk without the reading. The lambda keeps its own list but refers to the walker, which
    // must outlive it. Documents without content are left out.
    const auto walkContents = [&walker](const QList<model::Document *> &documents) {
        QList<QByteArray> contents;
        for (const model::Document *document : documents) {
            if (const std::optional<QByteArray> content = document->content())
                contents << *content;
        }
        return [&walker, contents] {
            for (const QByteArray &content : contents)
                (void)walker.walk(content);
        };
    };
    for (const sidebar::SmartFilterType filter : sidebar::allSmartFilters()) {
        const QList<model::Document *> listed = documentStore.documents();
        // For the filter that reads contents, the limit is a walk of the same contents. The other
        // filters get an empty list, which stands for no limit.
        const QList<double> limit =
            filter == sidebar::SmartFilterType::HasImages ? measure(runs, walkContents(listed)) : QList<double>();
        report(
            {QStringLiteral("smart filter \"%1\"").arg(sidebar::smartFilterRawValue(filter)), documentCount,
             measure(runs, [&] { (void)documentlist::DocumentListQuery::applySmartFilter(filter, listed); }),
             30, QStringLiteral("ms"), limit});
    }

    lifecycle::DocumentManager documentManager;
    documentManager.setModelContext(&context);
    lifecycle::AutosaveManager autosave;

    // A document with 1,000 cards: the first reconcile makes the records, later ones compare.
    QString plain;
    auto *big = new model::Document(QStringLiteral("A thousand cards"), QString(),
                                    bench::documentJson(9'999'999, 1000, 0, &plain), plain, nullptr);
    // Without this owner the document would not belong to the user the two stores are set to.
    big->setOwnerId(kOwner);
    context.insert(big);
    (void)context.save();
    {
        lifecycle::TaskReconciler reconciler;
        reconciler.setModelContext(&context);
        reconciler.setTaskStore(&taskStore);
        const QList<double> limit = measure(runs, walkContents({big}));
        // Measured once whatever the number of runs: after the first reconcile the records exist,
        // and a second would take the path that the next row times.
        report({QStringLiteral("reconcileTasks, 1,000 new cards"), documentCount,
                measure(1, [&] { reconciler.reconcileTasks(big); quiet.clear(); }), 10, QStringLiteral("ms"), limit});
        report({QStringLiteral("reconcileTasks, 1,000 unchanged cards"), documentCount,
                measure(runs, [&] { reconciler.reconcileTasks(big); quiet.clear(); }), 3, QStringLiteral("ms"),
                limit});
    }

    {
        // Fetched again, so the thousand-card document is in the limit as it is in the pass. A
        // failed fetch gives an empty list to walk.
        const auto all = context.fetch<model::Document>();
        const QList<double> limit = measure(qMin(runs, 3), walkContents(all ? *all : QList<model::Document *>()));
        // At most 3 runs, so the default of 7 becomes 3 and a given 2 stays 2. Each run has its
        // own reconciler, so nothing one keeps can shorten the next pass; the task store is
        // shared.
        report({QStringLiteral("indexAllDocuments"), documentCount, measure(qMin(runs, 3), [&] {
                    lifecycle::TaskReconciler reconciler;
                    reconciler.setModelContext(&context);
                    reconciler.setTaskStore(&taskStore);
                    reconciler.indexAllDocuments();
                    quiet.clear();
                }), 300, QStringLiteral("ms"), limit});
        if (!bareLibrary.isEmpty())
            benchmarkIndexFromScratch(bareLibrary, documentCount, qMin(runs, 3), limit);
    }

    // A long document: about 15 MB of paragraphs around 220 cards, reconciled again without a change.
    {
        QString hugePlain;
        auto *huge = new model::Document(QStringLiteral("Fifteen megabytes"), QString(),
                                         bench::documentJson(7'777'777, 220, 15'000'000, &hugePlain), hugePlain,
                                         nullptr);
        huge->setOwnerId(kOwner);
        context.insert(huge);
        (void)context.save();
        lifecycle::TaskReconciler reconciler;
        reconciler.setModelContext(&context);
        reconciler.setTaskStore(&taskStore);
        // Not timed: it makes the records of the 220 cards, so the runs below find them present
        // and unchanged.
        reconciler.reconcileTasks(huge);
        quiet.clear();
        report({QStringLiteral("reconcileTasks, 15 MB, 220 unchanged cards"), documentCount,
                measure(runs, [&] { reconciler.reconcileTasks(huge); quiet.clear(); }), 50, QStringLiteral("ms"),
                measure(runs, walkContents({huge}))});
        // Out of the library again, so the backups below copy what they copied before.
        const QUuid hugeId = huge->id();
        // Finds the records through the id of the document they came from and removes them before
        // the document itself, so that no record is left pointing to a document that is gone.
        if (const auto cards = context.fetch<model::TolvuTask>(
                [hugeId](const model::TolvuTask *task) { return task->sourceDocumentId() == hugeId; })) {
            for (model::TolvuTask *task : *cards)
                context.remove(task);
        }
        context.remove(huge);
        (void)context.save();
        // Drops the removed tasks from the store's list, whose size is later the number a restored
        // store has to reach.
        taskStore.refresh();
        quiet.clear();
    }

    {
        lifecycle::TaskReconciler reconciler;
        reconciler.setModelContext(&context);
        reconciler.setTaskStore(&taskStore);
        // autosave was made outside this block and the reconciler inside it, so the editing has to
        // start and stop within the block.
        autosave.configure(&documentManager, &reconciler);
        QString megabytePlain;
        // 1 << 20 is 1,048,576 bytes, with 10 cards in them.
        const QByteArray megabyte = bench::documentJson(8'888'888, 10, 1 << 20, &megabytePlain);
        auto *large = new model::Document(QStringLiteral("One megabyte"), QString(), megabyte, megabytePlain, nullptr);
        large->setOwnerId(kOwner);
        context.insert(large);
        (void)context.save();
        autosave.startEditing(large);
        autosave.contentDidChange(large->id(), megabyte, megabytePlain, 1); // what the page loaded
        QList<QByteArray> edits;
        for (int i = 0; i < runs; ++i) {
            QByteArray edit = megabyte;
            // Each edit is the loaded content with the run's number put in before its last 3
            // bytes: run 12 is 2 bytes longer than the original. The edits differ from it and from
            // each other just near the end, so comparing from the front has to read nearly all of
            // the megabyte.
            edit.insert(edit.size() - 3, QByteArray::number(i));
            edits << edit;
        }
        int next = 0;
        report({QStringLiteral("contentDidChange, 1 MB document"), documentCount, measure(runs, [&] {
                    // The last argument continues from the 1 passed for the loaded content: 2 for
                    // the first edit, then 3, 4 and so on. edits has one entry for each run, so
                    // next stays in range.
                    autosave.contentDidChange(large->id(), edits.at(next), megabytePlain, 2 + next);
                    ++next;
                }), 5});
        // Ends the editing while the reconciler given to autosave still exists.
        autosave.stopEditing(large->id());
        quiet.clear();
    }

    const QString backupsFolder = folder.filePath(QStringLiteral("Backups-%1").arg(documentCount));
    lifecycle::LocalBackupService backups(backupsFolder);
    backups.setModelContext(&context);
    // The pause of 1.1 s is the preparing step of a run and not part of its time. It sets the
    // starts of two backups more than a second apart.
    const QList<double> created =
        measure(qMin(runs, 3), [&] { (void)backups.createBackup(); quiet.clear(); }, [] { QThread::msleep(1100); });
    const QList<lifecycle::BackupInfo> made = backups.listBackups();
    const QString madePath = made.isEmpty() ? QString() : QDir(backupsFolder).filePath(made.first().filename);
    // The limit writes this many bytes into the same folder, so it stands for the cost of the disk
    // without the making of the backup.
    const qint64 madeBytes = QFileInfo(madePath).size();
    report({QStringLiteral("createBackup"), documentCount, created, 400, QStringLiteral("ms"),
            measure(qMin(runs, 3), [&] { (void)bench::writeBytes(backupsFolder, madeBytes); })});
    if (!made.isEmpty()) {
        // Restores into the library the backup was made from, which still holds its records; the
        // rows after it restore into empty stores.
        const QList<double> restored =
            measure(qMin(runs, 3), [&] { (void)backups.restoreBackup(made.first()); quiet.clear(); });
        const QList<double> walked = measure(qMin(runs, 3), [&] { (void)walker.walkBackupFile(madePath); });
        report({QStringLiteral("restoreBackup"), documentCount, restored, 400, QStringLiteral("ms"), walked});
        // The number of tasks comes from the shared task store and is the mark each restore must
        // reach. The walk of the backup file serves as the limit here too.
        benchmarkRestoreIntoEmptyStore(backupsFolder, made.first(), taskStore.tasks().size(), documentCount,
                                       qMin(runs, 3), folder, walked);
    }

    QProcess child;
    // Starts this same program again in its memory mode, because the peak of this process already
    // contains everything measured above.
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--memory"), storePath});
    child.waitForFinished(600'000);
    // A child that cannot open the store prints nothing, and the row then shows 0.
    const double megabytes = child.readAllStandardOutput().trimmed().toDouble();
    report({QStringLiteral("peak memory holding the library"), documentCount, {megabytes}, 150,
            QStringLiteral("MB")});
}

// The pass as the window's launch runs it, a slice at a time, on a copy of the library: how long the
// event loop waited at most for a turn (a timer of 0 ms stands for the window's paints and keys).
void probeSlicedPass(const QString &library, const QString &what)
{
    core::LogCapture quiet;
    // Works on a copy because the pass may write records; the library passed in is used again by
    // the caller.
    const QString runPath = library + QStringLiteral(".sliced");
    removeStoreFiles(runPath);
    if (!QFile::copy(library, runPath))
        return;
    {
        model::ModelContext context;
        if (!context.open(runPath))
            return;
        OwnedTaskIndex index(&context);
        QEventLoop loop;
        QElapsedTimer total;
        QElapsedTimer sinceTurn;
        qint64 longest = 0;
        int turns = 0;
        QTimer turn;
        // Each firing closes one wait and starts the next, so longest covers the waits that ended
        // in a turn. The wait still open when the pass ends is taken separately below.
        QObject::connect(&turn, &QTimer::timeout, &loop, [&] {
            longest = std::max(longest, sinceTurn.nsecsElapsed());
            sinceTurn.restart();
            ++turns;
        });
        total.start();
        sinceTurn.start();
        turn.start(0);
        // The callback may come before startIndexingAllDocuments returns. A quit before exec has
        // no effect and exec would then wait for good, so the flag decides whether to enter the
        // loop at all.
        bool done = false;
        index.reconciler.startIndexingAllDocuments([&] {
            done = true;
            loop.quit();
        });
        if (!done)
            loop.exec();
        // The last wait holds the pass's one save and store refresh.
        const qint64 last = sinceTurn.nsecsElapsed();
        print(QStringLiteral("  (sliced pass %1: %2 ms in all, %3 turns of the event loop; the longest wait for one "
                             "%4 ms, the last one (with the save and the refresh) %5 ms)")
                  .arg(what)
                  .arg(double(total.nsecsElapsed()) / 1e6, 0, 'f', 0)
                  .arg(turns)
                  .arg(double(longest) / 1e6, 0, 'f', 1)
                  .arg(double(last) / 1e6, 0, 'f', 1));
    }
    // After the block, which has closed the store by now.
    removeStoreFiles(runPath);
}

// The store and the number of runs of a mode that reads an existing store (`mode store [runs]`, three runs
// unless told); none, the usage said, when either is wrong.
struct StoreRuns
{
    QString source;
    int runs = 3;
};
std::optional<StoreRuns> storeAndRuns(const QStringList &arguments, const char *mode)
{
    // True from the start, because toInt sets it just when a number of runs was given.
    bool valid = true;
    // The entries are program, mode, store and, when there are four, the runs: "--restore
    // lib.store 5" gives 5, without the 5 it is 3.
    StoreRuns given{arguments.at(2), arguments.size() == 4 ? arguments.at(3).toInt(&valid) : 3};
    // A text that is no number, a count below 1 and a store that does not exist are all refused
    // with the same message, and the modes then return 2.
    if (!valid || given.runs < 1 || !QFileInfo::exists(given.source)) {
        std::fprintf(stderr, "%s needs an existing store and a number of runs\n", mode);
        return std::nullopt;
    }
    return given;
}

// The index pass from scratch on a library made by --generate; the library itself is left as it is.
int indexPassMode(QStringList arguments)
{
    // Without the sliced passes after the timed ones: a profile then shows the timed pass alone.
    const bool probes = !arguments.removeOne(QStringLiteral("--no-probes"));
    // storeAndRuns takes a count from a list of exactly four, so it is shown no more than the
    // first four; the size test below refuses what is left over.
    const std::optional<StoreRuns> given = storeAndRuns(arguments.mid(0, 4), "--index-pass");
    if (!given || arguments.size() > 4)
        return 2;
    const QString source = given->source;
    const int runs = given->runs;
    const QString bare = libraryWithoutTasks(source);
    // Run on the spot, so the database is closed again before the benchmark copies the file. An
    // empty path and a failed open both become a failed result, which the check below handles
    // along with a failed query.
    const core::Result<qint64> documents = [&bare] {
        model::Database database;
        if (bare.isEmpty() || !database.open(bare))
            return core::Result<qint64>::failure(QStringLiteral("no copy"));
        return database.integer(
            QStringLiteral("SELECT count(*) FROM \"%1\"").arg(model::Document::staticSchema().entity));
    }();
    if (!documents) {
        std::fprintf(stderr, "cannot copy %s\n", qPrintable(source));
        return 1;
    }
    bench::printHeader();
    PassCpu cpu;
    // No limit is passed, so the row has an empty list there. The document count comes from the
    // copy itself, since the store may be of any size.
    benchmarkIndexFromScratch(bare, int(*documents), runs, {}, &cpu);
    // Beside the wall-clock times, which a loaded machine stretches: the CPU time the pass's thread had,
    // and the whole process's (the log's checkpoints and the search index's fill included).
    const auto joined = [](const QList<double> &milliseconds) {
        QStringList times;
        for (const double each : milliseconds)
            times << QString::number(each, 'f', 0);
        return times.join(QStringLiteral(", "));
    };
    print(QStringLiteral("  (CPU time of the pass's thread, each run: %1 ms)").arg(joined(cpu.thread)));
    print(QStringLiteral("  (CPU time of the process, each run: %1 ms; load average at each run's end: %2)")
              .arg(joined(cpu.process), cpu.load.join(QStringLiteral(", "))));
    if (probes) {
        // bare still has no task records, because the timed runs worked on copies of it. This
        // probe therefore creates them, while the next one compares with those the library has.
        probeSlicedPass(bare, QStringLiteral("without task records"));
        probeSlicedPass(source, QStringLiteral("over the library's records"));
    }
    removeStoreFiles(bare);
    return 0;
}

// The backup that the check queues and the one "Create Backup Now" starts, each written on an event
// loop, beside the one createBackup writes in one go: how long each takes, and the longest the loop
// waited between two turns meanwhile.
int automaticBackupMode(const QStringList &arguments)
{
    const std::optional<StoreRuns> given = storeAndRuns(arguments, "--automatic-backup");
    if (!given)
        return 2;
    const QString source = given->source;
    const int runs = given->runs;
    core::LogCapture quiet;
    model::ModelContext context;
    // Opens the given store itself, not a copy; the backups go into the temporary folder.
    if (const core::Status opened = context.open(source); !opened) {
        std::fprintf(stderr, "cannot open %s: %s\n", qPrintable(source), qPrintable(opened.error()));
        return 1;
    }
    QTemporaryDir folder;
    core::Settings settings(folder.filePath(QStringLiteral("settings.ini")));
    // The services read the shared settings instance, so a temporary file takes its place before
    // any service exists, and lastBackupDate can be removed without touching the user's own
    // settings.
    core::Settings::setInstance(&settings);
    const int documents = int(context.all<model::Document>().size());
    // Runs one backup on an event loop until the service has ended it; start says whether one is to come.
    const auto onTheLoop = [](lifecycle::LocalBackupService &backups, const std::function<bool()> &start) {
        QEventLoop loop;
        QElapsedTimer clock;
        qint64 lastTurn = 0, longestGap = 0, gapEnd = 0, turns = 0, longGaps = 0;
        // Keeps the figures of the gaps between turns; 16,000,000 ns are 16 ms. Turns at 5, 9 and
        // 40 ms make gaps of 5, 4 and 31 ms: the longest is 31, ending at 40, and one gap is over
        // the mark.
        const auto noteTurn = [&] {
            const qint64 now = clock.nsecsElapsed();
            if (now - lastTurn > 16'000'000)
                ++longGaps;
            if (now - lastTurn > longestGap) {
                longestGap = now - lastTurn;
                gapEnd = now;
            }
            lastTurn = now;
            ++turns;
        };
        QTimer probe;
        probe.setInterval(0);
        QObject::connect(&probe, &QTimer::timeout, &probe, noteTurn);
        const QMetaObject::Connection ended =
            QObject::connect(&backups, &lifecycle::LocalBackupService::isBackingUpChanged, &loop, [&] {
                // The signal also comes when the backup begins; that one is passed over and the
                // end is waited for.
                if (backups.isBackingUp())
                    return;
                noteTurn(); // the gap up to the end of the run counts too
                loop.quit();
            });
        // Runs before start is called, so the work done inside that call counts as part of the
        // first gap.
        clock.start();
        probe.start();
        if (start())
            loop.exec();
        const double elapsed = double(clock.nsecsElapsed()) / 1e6;
        probe.stop();
        // The same service is used for a second call of this lambda, and the handler refers to
        // variables of this one.
        QObject::disconnect(ended);
        return QStringLiteral("%1 ms, %2 event-loop turns, %3 gaps over 16 ms, longest gap %4 ms (ending %5 ms "
                              "after the start)")
            .arg(elapsed, 0, 'f', 1)
            .arg(turns)
            .arg(longGaps)
            .arg(double(longestGap) / 1e6, 0, 'f', 2)
            .arg(double(gapEnd) / 1e6, 0, 'f', 1);
    };
    for (int run = 0; run < runs; ++run) {
        // No backup made yet: the check queues one at once.
        settings.remove(QStringLiteral("lastBackupDate"));
        // A folder for each run, so a service does not find the backups of the run before.
        const QString backupsFolder = folder.filePath(QStringLiteral("Backups-%1").arg(run));
        lifecycle::LocalBackupService backups(backupsFolder);
        backups.setModelContext(&context);
        // Returns true without a test, since the removed date makes the check queue a backup, and
        // the loop must run for it to be written.
        const QString automatic = onTheLoop(backups, [&] {
            backups.startAutomaticBackups();
            return true;
        });
        bool pressed = false;
        const QString startedFromThePage = onTheLoop(backups, [&] {
            backups.startBackup(&backups, [&](const core::Status &) { pressed = true; });
            // If the callback came within startBackup, the backup has ended already and there is
            // nothing to wait for. The flag is read again for the printed line.
            return !pressed;
        });
        QElapsedTimer clock;
        clock.start();
        // createBackup blocks without an event loop, so wall time and CPU time are taken around
        // the call. The CPU time is that of this thread.
        const double cpuBefore = threadCpuMilliseconds();
        (void)backups.createBackup();
        const double synchronous = double(clock.nsecsElapsed()) / 1e6;
        const double synchronousCpu = threadCpuMilliseconds() - cpuBefore;
        quiet.clear();
        print(QStringLiteral("%1 documents: automatic backup %2; startBackup %3%4; createBackup %5 ms (CPU time %6 ms)")
                  .arg(documents)
                  .arg(automatic, startedFromThePage, pressed ? QString() : QStringLiteral(" (never ended)"))
                  .arg(synchronous, 0, 'f', 1)
                  .arg(synchronousCpu, 0, 'f', 1));
    }
    // The instance is a pointer to the local object, so it is cleared before that object goes.
    core::Settings::setInstance(nullptr);
    return 0;
}

// A backup of the library restored into new, empty stores until the task store lists its tasks, beside
// the machine's limit for the same bytes (the file parsed and every document's content walked).
int restoreMode(const QStringList &arguments)
{
    const std::optional<StoreRuns> given = storeAndRuns(arguments, "--restore");
    if (!given)
        return 2;
    const QString source = given->source;
    const int runs = given->runs;
    core::LogCapture quiet;
    QTemporaryDir folder;
    core::Settings settings(folder.filePath(QStringLiteral("settings.ini")));
    core::Settings::setInstance(&settings);
    const QString backupsFolder = folder.filePath(QStringLiteral("Backups"));
    lifecycle::BackupInfo made;
    qsizetype tasks = 0;
    int documents = 0;
    {
        // The block closes the source store before the restores are timed; the backup's
        // description and the two counts are carried out of it.
        model::ModelContext context;
        if (const core::Status opened = context.open(source); !opened) {
            std::fprintf(stderr, "cannot open %s: %s\n", qPrintable(source), qPrintable(opened.error()));
            return 1;
        }
        model::TaskStore taskStore;
        taskStore.setModelContext(&context);
        taskStore.setCurrentUserId(kOwner);
        taskStore.setIsAuthResolved(true);
        taskStore.refresh();
        // The restores wait until their own task store lists this many, so it is counted for the
        // same user as theirs.
        tasks = taskStore.tasks().size();
        documents = int(context.all<model::Document>().size());
        lifecycle::LocalBackupService backups(backupsFolder);
        backups.setModelContext(&context);
        if (const core::Status written = backups.createBackup(); !written) {
            std::fprintf(stderr, "cannot write the backup: %s\n", qPrintable(written.error()));
            return 1;
        }
        const QList<lifecycle::BackupInfo> listed = backups.listBackups();
        if (listed.isEmpty())
            return 1;
        // The folder is new, so the backup just written is the one to find.
        made = listed.first();
    }
    quiet.clear();
    bench::printHeader();
    bench::JsonWalker walker;
    const QString madePath = QDir(backupsFolder).filePath(made.filename);
    // Walked before the restores and passed to them as the limit, so each of the four rows is set
    // against the same figures.
    const QList<double> walked = measure(runs, [&] { (void)walker.walkBackupFile(madePath); });
    benchmarkRestoreIntoEmptyStore(backupsFolder, made, tasks, documents, runs, folder, walked);
    core::Settings::setInstance(nullptr);
    return 0;
}

// One launch's reading of the tasks and the task store's set-up, as the window runs them after its first
// frame, in a process of its own (a second run in the same process would find its memory made).
int taskSetUpOnce(const QString &store)
{
    core::LogCapture quiet;
    model::ModelContext context;
    // Must come before open: the two entities are then left out of it and read in parts below,
    // where their time can be noted separately.
    context.deferLoading({&model::TolvuTask::staticSchema(), &model::TaskSchedule::staticSchema()});
    if (const core::Status opened = context.open(store); !opened) {
        std::fprintf(stderr, "cannot open %s: %s\n", qPrintable(store), qPrintable(opened.error()));
        return 1;
    }
    QStringList steps;
    QElapsedTimer clock;
    double cpu = threadCpuMilliseconds();
    // Notes the wall and CPU time since the last note. Both clocks are read anew after the text is
    // made, so the formatting does not count in the next step.
    const auto note = [&](const QString &step) {
        const double now = threadCpuMilliseconds();
        steps << QStringLiteral("%1 %2 ms (CPU %3)")
                     .arg(step)
                     .arg(double(clock.nsecsElapsed()) / 1e6, 0, 'f', 0)
                     .arg(now - cpu, 0, 'f', 0);
        cpu = threadCpuMilliseconds();
        clock.restart();
    };
    clock.start();
    // As the launch reads: on a worker, this thread taking the parts it has read (its CPU is this thread's).
    const bool onWorker = context.readDeferredOnWorker(250);
    QEventLoop waiting;
    // Lets the loop below sleep until the worker has a part ready instead of asking again and
    // again.
    QObject::connect(&context, &model::ModelContext::deferredPartRead, &waiting, &QEventLoop::quit);
    // Holds either an error or whether more is to be read. It starts as true to enter the loop,
    // and both false and an error end it.
    core::Result<bool> more = true;
    while (more && *more) {
        if (context.waitsForDeferredPart())
            waiting.exec();
        else
            more = context.loadDeferredPart(250);
    }
    note(onWorker ? QStringLiteral("read ahead on a worker") : QStringLiteral("read ahead"));
    model::TaskStore tasks;
    tasks.setModelContext(&context);
    // From here each step works on what the one before it left, so the order decides what each is
    // timed on: statuses are made, migrated and cleared of duplicates before the tasks are, and
    // the refresh comes after all of them.
    tasks.ensureDefaultStatuses();
    note(QStringLiteral("ensureDefaultStatuses"));
    tasks.migrateLegacyStatuses();
    note(QStringLiteral("migrateLegacyStatuses"));
    tasks.deduplicateStatuses();
    note(QStringLiteral("deduplicateStatuses"));
    tasks.deduplicateTasks();
    note(QStringLiteral("deduplicateTasks"));
    tasks.refresh();
    note(QStringLiteral("refresh"));
    (void)tasks.documentTally();
    note(QStringLiteral("documentTally"));
    std::printf("%lld tasks: %s\n", qint64(tasks.tasks().size()), qPrintable(steps.join(QStringLiteral(", "))));
    return 0;
}

int taskSetUpMode(const QStringList &arguments)
{
    const std::optional<StoreRuns> given = storeAndRuns(arguments, "--task-setup");
    if (!given)
        return 2;
    const QString source = given->source;
    const int runs = given->runs;
    const QString copy = source + QStringLiteral(".setup");
    // A copy left by an earlier run would make QFile::copy fail, and its log would be read with
    // the new file.
    removeStoreFiles(copy);
    if (!QFile::copy(source, copy)) {
        std::fprintf(stderr, "cannot copy %s\n", qPrintable(source));
        return 1;
    }
    int result = 0;
    // The runs share one copy, so whatever one of them saves there the next one finds. The first
    // that fails ends the loop, and its code becomes the result.
    for (int run = 0; run < runs && result == 0; ++run) {
        QProcess child;
        // The child's line goes straight to this program's output, so it needs no reading here.
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--task-setup-once"), copy});
        child.waitForFinished(600'000);
        // A child that crashed has no exit code of use and counts as 1.
        result = child.exitStatus() == QProcess::NormalExit ? child.exitCode() : 1;
    }
    removeStoreFiles(copy);
    return result;
}

// Printed to stdout when asked for and to stderr after wrong arguments. The defaults named in it
// are set elsewhere, in main and in StoreRuns, and have to be changed together with the text.
const char kUsage[] = R"(Usage:
  tolvu_bench [--sizes N,N,...] [--runs N]
      Runs the store and lifecycle benchmarks on generated libraries of N documents each (default
      1000,10000; 7 runs) and prints one table row per measurement.
  tolvu_bench --generate <store> <documents> [--signed-out] [--large-document MB]
      Writes a library of that many documents (10 task cards each, 60 workspaces, the default
      statuses, a task record per card, schedules for a fifth of the tasks) into a new store file.
      The documents belong to the user "bench-user"; with --signed-out they have no owner, as
      documents made without an account, so the window shows them to the signed-out user. Open it in
      the window by naming the file Tolvu.store in the application's folder, for example:
        tolvu_bench --generate /tmp/lib/Tolvu/Tolvu.store 10000 --signed-out
        XDG_DATA_HOME=/tmp/lib tolvu
      --large-document MB makes the most recently modified document (the first row of the list)
      MB megabytes of editor JSON (MiB) with 117 task cards a megabyte, each with its task record.
  tolvu_bench --index-pass <store> [runs] [--no-probes]
      Times the index pass over copies of the library without its task records (3 runs unless
      given), as the row "indexAllDocuments, no task records yet" does; for profiling one size.
      Then runs the pass a slice at a time, as the window's launch does, without the records and
      over them, and prints the longest wait of the event loop for a turn (not with --no-probes).
  tolvu_bench --automatic-backup <store> [runs]
      Writes the backup that the hourly check queues and the one "Create Backup Now" starts
      (startBackup), each on an event loop, and then one with createBackup, over the library (3 runs
      unless given); prints the time of each, the longest gap between two turns of the event loop
      during the first two, and the CPU time of createBackup.
  tolvu_bench --restore <store> [runs]
      Writes a backup of the library and restores it into new, empty stores (3 runs unless given),
      each timed until the task store lists the backup's tasks, as the row "restoreBackup into an
      empty store, until its tasks are listed" does, beside the machine's limit for the same file.
  tolvu_bench --task-setup <store> [runs]
      Reads the tasks and schedules of a copy of the library a part at a time and runs the task
      store's set-up steps, as the window does after its first frame, each run in a process of its
      own (3 unless given); prints the time and CPU time of each step.
  tolvu_bench --task-setup-once <store>
      Internal: one run of --task-setup, on the store itself.
  tolvu_bench --memory <store>
      Internal: opens the library, lists both stores and prints the peak resident memory in MB.
  tolvu_bench --help
      Prints this text.
)";

// The store for --generate must be new: a library written over another one would mix the two.
int generateMode(const QStringList &arguments)
{
    const QString path = arguments.at(2);
    bool valid = false;
    const int documents = arguments.at(3).toInt(&valid);
    bool signedOut = false;
    int largeMegabytes = 0;
    // Stops at the first argument it cannot use. --large-document takes the next argument as its
    // value and steps over it; as the last argument it has no value and counts as wrong.
    for (qsizetype i = 4; valid && i < arguments.size(); ++i) {
        if (arguments.at(i) == QLatin1String("--signed-out"))
            signedOut = true;
        else if (arguments.at(i) == QLatin1String("--large-document") && i + 1 < arguments.size())
            largeMegabytes = arguments.at(++i).toInt(&valid);
        else
            valid = false;
    }
    // At the limit of 1024 the document has 1,073,741,824 bytes and 119,808 cards. A large
    // document needs at least one document to enlarge, so it is refused with a count of 0.
    if (!valid || documents < 0 || largeMegabytes < 0 || largeMegabytes > 1024 || (largeMegabytes > 0 && documents == 0)) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    if (QFileInfo::exists(path)) {
        std::fprintf(stderr, "%s exists already; --generate writes a new store\n", qPrintable(path));
        return 1;
    }
    // Makes the missing parent folders as well, and succeeds when the folder is there already.
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) {
        std::fprintf(stderr, "cannot create the folder of %s\n", qPrintable(path));
        return 1;
    }
    core::LogCapture quiet;
    model::ModelContext context;
    if (const core::Status opened = context.open(path); !opened) {
        std::fprintf(stderr, "cannot open %s: %s\n", qPrintable(path), qPrintable(opened.error()));
        return 1;
    }
    bench::LibraryShape shape{documents, 10, 60, 20};
    // The shape starts out with an owner; clearing it makes documents that belong to no account.
    if (signedOut)
        shape.owner.clear();
    // As many cards a megabyte as a 5 MB document of 585 cards.
    shape.largeDocumentBytes = qsizetype(largeMegabytes) << 20;
    // For 5 MB that is 5 * 117 = 585 cards in 5,242,880 bytes. With 0 MB both values are 0.
    shape.largeDocumentCards = largeMegabytes * 117;
    const int tasks = bench::generateLibrary(context, shape);
    std::printf("%s: %d documents, %d tasks%s", qPrintable(path), documents, tasks,
                signedOut ? ", without owner" : ", owned by bench-user");
    if (largeMegabytes > 0)
        std::printf("; the first listed, \"Document %d\", of %d MB and %d cards", documents, largeMegabytes,
                    shape.largeDocumentCards);
    std::printf("\n");
    return 0;
}

} // namespace

// Picks a mode by its first argument and the number of arguments. One that matches no mode goes on
// to the option parser, and with valid options the table of benchmarks runs. Wrong usage returns
// 2; the modes return 1 when a store cannot be used.
int main(int argc, char **argv)
{
    // Needed before anything else: the event loops and timers depend on it, and the child
    // processes are started from its file path.
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    // Looked for in any position and before the modes, so asking for help does not start a
    // benchmark.
    if (arguments.contains(QLatin1String("--help")) || arguments.contains(QLatin1String("-h"))) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (arguments.size() == 3 && arguments.at(1) == QLatin1String("--memory"))
        return memoryMode(arguments.at(2));
    // One argument more than the other store modes allow, because --no-probes may come beside the
    // runs.
    if (arguments.size() >= 3 && arguments.size() <= 5 && arguments.at(1) == QLatin1String("--index-pass"))
        return indexPassMode(arguments);
    if ((arguments.size() == 3 || arguments.size() == 4) && arguments.at(1) == QLatin1String("--task-setup"))
        return taskSetUpMode(arguments);
    if (arguments.size() == 3 && arguments.at(1) == QLatin1String("--task-setup-once"))
        return taskSetUpOnce(arguments.at(2));
    if ((arguments.size() == 3 || arguments.size() == 4) && arguments.at(1) == QLatin1String("--automatic-backup"))
        return automaticBackupMode(arguments);
    if ((arguments.size() == 3 || arguments.size() == 4) && arguments.at(1) == QLatin1String("--restore"))
        return restoreMode(arguments);
    if (arguments.size() >= 2 && arguments.at(1) == QLatin1String("--generate")) {
        // Checked here because generateMode reads the store and the document count without testing
        // that they are there.
        if (arguments.size() < 4) {
            std::fputs(kUsage, stderr);
            return 2;
        }
        return generateMode(arguments);
    }

    // The sizes and the 7 runs are the defaults when the options do not name others.
    const std::optional<bench::Options> options = bench::parseOnlyOptions(arguments, {1000, 10000}, 7);
    if (!options) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    const QList<int> &sizes = options->sizes;
    const int runs = options->runs;

    // Holds the stores and backups of all benchmarks below and is removed with its contents when
    // main returns.
    QTemporaryDir folder;
    bench::printHeader();
    // Each benchmark goes through all sizes before the next begins, so its rows for 1,000 and
    // 10,000 documents stand together in the table.
    for (const int size : sizes)
        benchmarkLibrary(size, runs, folder);
    for (const int size : sizes)
        bench::benchmarkRegistryFullState(size, runs, folder);
    for (const int size : sizes)
        bench::benchmarkAccessList(size, 1000, runs, folder);
    for (const int size : sizes)
        bench::benchmarkAcceptWorkspace(size, 1000, runs, folder);
    for (const int size : sizes)
        bench::benchmarkFirstClaim(size, runs, folder);
    return 0;
}
