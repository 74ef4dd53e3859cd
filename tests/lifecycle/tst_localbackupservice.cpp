/*
 * Drives a LocalBackupService over a real store and a backup folder in a temporary directory, then
 * checks the files, the store, the settings and the log it leaves. Env supplies a clock and
 * scheduler moved by hand, and WorkerEnv adds an executor whose jobs run when the test says so,
 * which lets a test stop a backup or restore between two slices or two worker jobs and change
 * something there. Results of worker jobs reach the service as posted events, so those tests run
 * the jobs, deliver the events and advance the scheduler in turn. The synchronous calls serve as
 * the measure for the started ones: both have to give the same files, rows, counts and errors.
 */
#include "backupfixture.h"

#include <core/clock.h>
#include <core/executor.h>
#include <core/log.h>
#include <core/scheduler.h>
#include <core/settings.h>
#include <core/uuid.h>
#include <lifecycle/autosavemanager.h>
#include <lifecycle/localbackupservice.h>
#include <lifecycle/taskextractor.h>
#include <lifecycle/taskreconciler.h>
#include <model/database.h>
#include <model/document.h>
#include <model/documentstore.h>
#include <model/modelcontext.h>
#include <model/statusdefinition.h>
#include <model/synccoordinatorinterface.h>
#include <model/taskschedule.h>
#include <model/taskstore.h>
#include <model/tolvutask.h>
#include <model/workspace.h>

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <ctime>
#include <map>
#include <memory>

using namespace tolvu;
using namespace tolvu::lifecycle;
using backupfixture::utc;
using namespace Qt::StringLiterals;

namespace {

// A store, settings, clock and scheduler of its own, and a service over a temporary folder.
struct Env
{
    // Declared first and so destroyed last: the store, the settings file and the service are gone
    // before the folder under them is removed.
    QTemporaryDir dir;
    // Starts at backupfixture::backupTime(), 2024-03-05T10:20:30.750Z, so file names and stored
    // dates are known in advance. The 750 ms matter, since some of the checks rest on the fraction
    // being dropped.
    core::ManualClock clock{backupfixture::backupTime()};
    core::ScopedClock scopedClock{&clock};
    core::ManualScheduler scheduler{&clock};
    // In place before the constructor body makes the service, and still there when the service is
    // destroyed. Tests that need a real event loop put another ScopedScheduler over this one after
    // the Env is made.
    core::ScopedScheduler scopedScheduler{&scheduler};
    core::Settings settings{dir.filePath(QStringLiteral("settings.ini"))};
    model::ModelContext context;
    // Held by pointer so that a test can reset it in the middle of a run, as a quit would. Code
    // that runs after such a step has to check it for null.
    std::unique_ptr<LocalBackupService> service;
    // Declared after the service, yet it already exists when the constructor body creates the
    // service, because members are initialised before the body runs.
    core::LogCapture log;

    // An empty date leaves the setting unwritten, which is the state of a first start. A given
    // text is stored as it stands, so a test can also pass one that is not a date.
    explicit Env(const QString &storedLastBackupDate = {})
    {
        // Set before the service is made, so that what the service reads from the settings at
        // construction comes from this folder's file and not from an earlier instance.
        core::Settings::setInstance(&settings);
        if (!storedLastBackupDate.isEmpty())
            settings.setValue(QStringLiteral("lastBackupDate"), storedLastBackupDate);
        // The store is opened outside Q_ASSERT because the macro drops its argument in a build
        // without assertions, and the store would then stay closed. Q_UNUSED keeps such a build
        // from warning about the variable.
        const bool opened = context.open(storePath()).ok();
        Q_ASSERT(opened);
        Q_UNUSED(opened);
        service = std::make_unique<LocalBackupService>(backupsDir());
        // Giving the service a store also makes the Backups folder, which write() below depends
        // on.
        service->setModelContext(&context);
        // A queued backup ends within the scheduler's turns, without waiting for another thread.
        service->setSyncsInBackground(false);
    }
    // The instance is a global pointer to a member of this object, so it is cleared before that
    // member goes. The destructor body runs ahead of the members' own destruction.
    ~Env() { core::Settings::setInstance(nullptr); }

    QString storePath() const { return dir.filePath(QStringLiteral("store.sqlite")); }
    QString backupsDir() const { return dir.filePath(QStringLiteral("Backups")); }
    QString backupPath(const QString &name) const { return QDir(backupsDir()).filePath(name); }
    // Lists plain files by name and leaves hidden ones out. A check that a broken-off run left
    // nothing behind therefore lists the folder itself, with QDir::Hidden added. A folder that
    // does not exist gives an empty list.
    QStringList files() const { return QDir(backupsDir()).entryList(QDir::Files, QDir::Name); }
    // A file that cannot be opened gives empty bytes, so a comparison with the expected content
    // fails instead of the test stopping here.
    QByteArray read(const QString &name) const
    {
        QFile file(backupPath(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // Replaces a file of the same name. The Backups folder has to exist, since opening a QFile
    // does not make folders; a short write trips the assertion.
    void write(const QString &name, const QByteArray &bytes) const
    {
        QFile file(backupPath(name));
        const bool ok = file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
        Q_ASSERT(ok);
        Q_UNUSED(ok);
    }
    // Backup file dates by name; other files keep the file system's date.
    void useFileDates(const std::map<QString, QDateTime> &dates, const QStringList &unreadable = {})
    {
        // The reader stays with the service after this call returns, so the dates and names are
        // captured as copies and not as references to the caller's temporaries.
        service->setFileDateReader([dates, unreadable](const QFileInfo &file) -> std::optional<QDateTime> {
            // Checked before the dates, so a name given in both arguments counts as unreadable.
            if (unreadable.contains(file.fileName()))
                return std::nullopt;
            if (const auto it = dates.find(file.fileName()); it != dates.end())
                return it->second;
            // The file a test's own createBackup writes has no entry in the map. It gets its real
            // creation date, years after the 2020 dates used for pruning, and so counts as the
            // newest.
            return LocalBackupService::fileCreationDate(file);
        });
    }
    // What the store holds now, in the backup's own terms.
    BackupData snapshot() { return backupfixture::snapshot(context); }
};

// Fills in the name and leaves the other fields empty. That is enough for restoring, checking and
// deleting, which find the file by its name.
BackupInfo entry(const QString &name) { return BackupInfo{name, {}, 0, 0, 0}; }

// Without a parent, parentId stays unset, and a restore then leaves the workspace under the parent
// the store has for it. That differs from a parent id that the file does not hold, which puts the
// workspace at the top level.
BackupWorkspace workspaceRecord(const QUuid &id, const QString &name, std::optional<QUuid> parent = {})
{
    BackupWorkspace w;
    w.id = core::uuidText(id);
    w.name = name;
    w.icon = QStringLiteral("folder");
    w.color = QStringLiteral("blue");
    w.createdAt = utc("2024-01-01T00:00:00Z");
    w.updatedAt = utc("2024-01-01T00:00:00Z");
    w.ownerType = QStringLiteral("user");
    if (parent)
        w.parentId = core::uuidText(*parent);
    return w;
}

// The ids are taken as text and not as QUuid, so that a test can write a record whose id or
// workspace id is not a UUID.
BackupDocument documentRecord(const QString &id, const QString &title, std::optional<QString> workspaceId = {})
{
    BackupDocument d;
    d.id = id;
    d.title = title;
    d.createdAt = utc("2024-01-01T00:00:00Z");
    d.updatedAt = utc("2024-01-01T00:00:00Z");
    d.ownerType = QStringLiteral("user");
    d.workspaceId = std::move(workspaceId);
    return d;
}

// Leaves the task, status and placement arrays unset, so the result stands for a file written
// before backups held tasks. For such a file a summary reports no counts for them, which is not
// the same as zero.
QByteArray fileOf(const QList<BackupWorkspace> &workspaces, const QList<BackupDocument> &documents = {})
{
    BackupData data;
    data.createdAt = utc("2024-01-01T00:00:00Z");
    data.workspaces = workspaces;
    data.documents = documents;
    return data.encode();
}

// Inserts the row without saving. A test decides whether the workspace belongs to the stored
// library or stands for a change that is still unsaved.
model::Workspace *addWorkspace(model::ModelContext &context, const QUuid &id, const QString &name,
                               model::Workspace *parent = nullptr)
{
    auto *w = new model::Workspace(name, QStringLiteral("folder"), QStringLiteral("blue"), parent);
    w->setId(id);
    context.insert(w);
    return w;
}

// Keeps what a restore hands over to be sent, and whether the store was saved by then.
class RestoredRowsRecorder final : public model::SyncCoordinatorInterface
{
public:
    // Has to be set by the test. While it is null, savedBeforeSending turns false at the first
    // call.
    model::ModelContext *context = nullptr;
    // Holds pointers to the context's own objects, so a test can compare them by identity with
    // what it looks up itself.
    QList<model::RestoredRows> sent;
    // Starts true and is only ever combined with a further condition, so one early call keeps it
    // false for good. It says nothing when no call came, which is why a test checks the size of
    // sent as well.
    bool savedBeforeSending = true;

    // Nothing of a registry or of single changes is needed here; the members below up to
    // sendRestoredRows are empty because a restore is expected to hand its rows over in one call.
    model::NativeRegistryServiceInterface *nativeRegistryService() const override { return nullptr; }
    void documentCreated(model::Document *) override {}
    void documentUpdated(model::Document *) override {}
    void workspaceCreated(model::Workspace *) override {}
    void workspaceUpdated(model::Workspace *) override {}
    void workspaceDeleted(const QUuid &) override {}
    void documentDeletedPermanently(const QUuid &) override {}
    void sendRestoredRows(const model::RestoredRows &rows) override
    {
        // hasChanges() is false once the save has gone through, so this notes whether the rows
        // were handed over after the save and not while they were still unsaved.
        savedBeforeSending = savedBeforeSending && context && !context->hasChanges();
        sent.append(rows);
    }
};

// Builds a document with one unchecked card. The title goes into the JSON without escaping, so it
// must hold no quotes or backslashes. Both values go through one arg() call, so a %1 inside a
// title would not be replaced in turn.
QByteArray taskCardContent(const QUuid &taskId, const QString &title)
{
    return QStringLiteral(R"({"type":"doc","content":[{"type":"taskCard","attrs":{"checked":false,"taskId":"%1"},)"
                          R"("content":[{"type":"taskCardTitle","content":[{"type":"text","text":"%2"}]}]}]})")
        .arg(core::uuidText(taskId), title)
        .toUtf8();
}

// The document id is stored as given and nothing checks that the document exists, which lets a
// test make a task whose document the store lacks. The dates lie before the clock's start, so a
// date stamped by a restore stands out.
model::TolvuTask *addTask(model::ModelContext &context, const QUuid &id, const QString &title,
                          std::optional<QUuid> documentId = {})
{
    auto *task = new model::TolvuTask({.id = id, .title = title, .status = QStringLiteral("To Do"),
                                       .sourceDocumentId = documentId,
                                       .createdAt = utc("2024-01-01T00:00:00Z"),
                                       .updatedAt = utc("2024-01-01T00:00:00Z")});
    context.insert(task);
    return task;
}

// Forty documents with two tasks each, a status and a planner placement beside the fixture's rows:
// many slices of eight records. Dates fall in the clock's second, as a restore stamps its new rows.
QList<QUuid> fillMany(model::ModelContext &context)
{
    const QDateTime now = backupfixture::backupTime();
    QList<QUuid> documents;
    auto *status = new model::StatusDefinition({.id = QUuid(u"5000000A-0000-4000-8000-000000000000"_s),
                                                .label = u"Review"_s, .color = u"purple"_s, .sortOrder = 4,
                                                .updatedAt = now});
    context.insert(status);
    for (int i = 0; i < 40; ++i) {
        // This id goes into the document's card and is also the first task's id. The second task
        // below gets an id that no card holds, so a reconciler keeps the first and marks the
        // second deleted.
        const QUuid first = QUuid::createUuid();
        auto *document = new model::Document(u"Document %1"_s.arg(i), QString(), taskCardContent(first, u"Card"_s),
                                             u"Document %1\nCard"_s.arg(i), nullptr);
        document->setCreatedAt(now);
        document->setUpdatedAt(now);
        context.insert(document);
        documents.append(document->id());
        // addTask gives its own fixed dates, so updatedAt is moved to the clock's time here.
        for (const QUuid &taskId : {first, QUuid::createUuid()})
            addTask(context, taskId, u"Task of %1"_s.arg(i), document->id())->setUpdatedAt(now);
        // True for i = 0, 10, 20 and 30, which makes four placements. With the fixture's two
        // documents and two workspaces the library then holds 42 documents, 2 workspaces, 80
        // tasks, 1 status and 4 placements: 129 records.
        if (i % 10 == 0) {
            context.insert(new model::TaskSchedule(QUuid::createUuid(), first, u"user-1"_s, now.addDays(1), 1800,
                                                   std::nullopt));
        }
    }
    // The ids are in the order of creation, so documents.at(7) is the one titled "Document 7". The
    // tests use that to name the rows they change.
    return documents;
}

// The fixture's library and forty documents more, saved, whose automatic backup goes to a worker run here
// by hand.
struct WorkerEnv
{
    // The executor and its scope stand before env, so the service, which may still have jobs
    // waiting here, is destroyed while both exist.
    core::ManualExecutor worker;
    const core::ScopedExecutor onTheWorker{&worker};
    Env env;
    QList<QUuid> documents;

    // Leaves the rows unsaved. A test saves them itself, either directly or through saveAndRunOn,
    // and can first add changes that should still be unsaved when the run begins.
    WorkerEnv()
    {
        backupfixture::fill(env.context);
        documents = fillMany(env.context);
        // The library holds 42 documents, which reaches a threshold of 40, so an automatic backup
        // goes to the worker.
        env.service->setWorkerDocuments(40);
    }
    // Saved, and backed up in slices of a few records each, or on the worker.
    void saveAndRunOn(bool onTheWorker)
    {
        const bool saved = env.context.save().ok();
        Q_ASSERT(saved);
        Q_UNUSED(saved);
        // With a budget of 0 a slice ends after its first small group of records, so a run takes
        // many turns and a test has many places to step in. A budget of -1 puts the records in one
        // turn instead.
        env.service->setSliceBudget(0);
        // Puts the default threshold back, which lies above this library's 42 documents, so the
        // run stays on this thread in slices.
        if (!onTheWorker)
            env.service->setWorkerDocuments(LocalBackupService::defaultWorkerDocuments);
    }
    // Turns of this thread and parts on the worker until no backup runs (at least one turn).
    void runToTheEnd()
    {
        // The service is looked at anew each turn because a step inside the run may have reset it.
        // The limit of 100 turns makes a run that never ends show up as a failed check and not as
        // a hang.
        for (int turn = 0; turn == 0 || (turn < 100 && env.service && env.service->isBackingUp()); ++turn) {
            // The order follows a run's path: a scheduler turn writes a slice or hands the worker
            // a job, the worker does it, and the posted events bring its answer back to this
            // thread.
            env.scheduler.advance(0);
            worker.runAll();
            QCoreApplication::sendPostedEvents();
        }
    }
};

// Runs fn once between two slices of the backup being written: after the slice that reports
// progress first, before the next one.
void betweenSlices(QObject *receiver, LocalBackupService *service, core::ManualScheduler &scheduler,
                   std::function<void()> fn)
{
    // Shared between the copies of the lambda that the connection may keep. Going through a
    // pointer also lets the lambda, whose own captures are const, empty the function after its
    // first use.
    auto once = std::make_shared<std::function<void()>>(std::move(fn));
    QObject::connect(service, &LocalBackupService::progress, receiver,
                     [receiver, &scheduler, once](LocalBackupService::Activity, int, int) {
                         // The function is queued and not called here, because the signal is sent
                         // from inside a slice and fn may destroy the service. std::exchange
                         // leaves an empty function behind, so later progress signals queue
                         // nothing.
                         if (*once)
                             scheduler.schedule(0, false, receiver, std::exchange(*once, {}));
                     });
}

// What the library holds in memory, what the stores list and what the next save would write.
struct LibraryState
{
    // Taken from the context in memory, so edits that were not saved are part of the comparison.
    QByteArray rows; // every row in the backup's own terms
    // In the order the stores list them. A list with the same rows in another order counts as a
    // difference.
    QList<QUuid> documents, workspaces, tasks, statuses, schedules;
    // Shows rows that a failed restore left waiting to be inserted, which neither the lists nor a
    // comparison of existing rows would tell apart from rows already stored.
    QList<QList<qint64>> inserted; // by model, the keys a save would insert
    model::ModelContext::WrittenMarks written;

    // Deliver posted events before calling this: a refresh still queued in a store would make two
    // states differ for no reason of the restore.
    static LibraryState of(model::ModelContext &context, const model::DocumentStore &documentStore,
                           const model::TaskStore &taskStore)
    {
        // One generic lambda serves the five lists, since it needs nothing of the objects but
        // id().
        const auto ids = [](const auto &objects) {
            QList<QUuid> result;
            for (const auto *object : objects)
                result.append(object->id());
            return result;
        };
        LibraryState state;
        state.rows = backupfixture::snapshot(context).encode();
        state.documents = ids(documentStore.documents());
        state.workspaces = ids(documentStore.workspaces());
        state.tasks = ids(taskStore.tasks());
        state.statuses = ids(taskStore.statuses());
        state.schedules = ids(taskStore.schedules());
        // Goes through the models in the order of storeSchema(), so entry n of inserted belongs to
        // the same model in both states compared.
        for (const model::ModelSchema *schema : model::storeSchema()) {
            QList<qint64> keys;
            for (const model::ModelObject *object : context.unsavedRowsOf(*schema).inserted)
                keys.append(object->rowKey());
            state.inserted.append(keys);
        }
        state.written = context.writtenMarks();
        return state;
    }
    // Of the written marks the comparison takes the changed part. The test of a failed save uses
    // this operator to show that nothing of the restore stayed behind in memory.
    friend bool operator==(const LibraryState &a, const LibraryState &b)
    {
        return a.rows == b.rows && a.documents == b.documents && a.workspaces == b.workspaces && a.tasks == b.tasks
            && a.statuses == b.statuses && a.schedules == b.schedules && a.inserted == b.inserted
            && a.written.changed == b.written.changed;
    }
};

// The sorted titles of the documents the store file holds as committed, read through a connection of its own.
QStringList committedTitles(const QString &path)
{
    // A second connection sees what has been committed and nothing of a transaction still open on
    // the context's own connection. That lets a test look at the store in the middle of a restore.
    model::Database db;
    // A failure comes back as a one-entry list that holds its text, so it appears in a failed
    // comparison and cannot pass for an empty store.
    if (!db.open(path))
        return {u"(the store cannot be opened)"_s};
    const model::ModelSchema &schema = model::Document::staticSchema();
    QStringList titles;
    // The column and table names come from the model's schema and are quoted, so the query follows
    // a rename of either.
    const core::Status read = db.forEachRow(
        u"SELECT "_s + model::Database::quotedName(schema.columns[model::Document::TitleColumn].name) + u" FROM "_s
            + model::Database::quotedName(schema.entity),
        [&titles](const model::RowCursor &row) { titles.append(row.text(0)); });
    if (!read)
        return {read.error()};
    // A SELECT without ORDER BY promises no order, and the lists are compared as a whole.
    titles.sort();
    return titles;
}

// Runs a restore started with startRestore to its end: the worker's job, then turns of this thread.
void runRestore(LocalBackupService &service, core::ManualExecutor &worker, core::ManualScheduler &scheduler)
{
    // Returns at once when no restore is running and gives up after 1000 turns without reporting
    // it. The caller therefore checks its own answer or isRestoring() afterwards.
    for (int turn = 0; turn < 1000 && service.isRestoring(); ++turn) {
        // The worker's job comes first, since a restore begins with reading the file there. The
        // posted events bring the result back, and the scheduler then runs the slices that are
        // due.
        worker.runAll();
        QCoreApplication::sendPostedEvents();
        scheduler.advance(0);
    }
}

// The same id may stand for a workspace, a document and a task in one test. Rows are looked up by
// model and id together, so they do not get in each other's way.
const QUuid kA{QStringLiteral("0000000A-0000-4000-8000-000000000000")};
const QUuid kB{QStringLiteral("0000000B-0000-4000-8000-000000000000")};
const QUuid kC{QStringLiteral("0000000C-0000-4000-8000-000000000000")};
const QUuid kD{QStringLiteral("0000000D-0000-4000-8000-000000000000")};

} // namespace

// The tests build their own Env, so no store, folder, clock or setting passes from one to the
// next. A slot whose name ends in _data gives the rows of the test named before the suffix.
class TestLocalBackupService final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Turns the standard locations to Qt's test folders, so the test of the default folder
        // makes its directory there and not among the user's own backups.
        QStandardPaths::setTestModeEnabled(true);
        // A zone with daylight saving, so the repeated hour in autumn can be driven.
        qputenv("TZ", "America/New_York");
        // Makes the C library take up the new TZ. The names of backup files are in local time, so
        // the expected names depend on this zone: 15:20:30Z in March is 10:20:30 in a file name.
        tzset();
    }

    // Compares the file byte for byte with the golden one, so a change in field order, date format
    // or spacing fails here, not just lost data.
    void createBackup_fixtureStore_writesGoldenFile()
    {
        Env env;
        backupfixture::fill(env.context);
        QVERIFY(env.context.save().ok());
        // Both start at -1, so a run that reports no progress cannot pass the two checks at the
        // end.
        int lastCompleted = -1, lastTotal = -1;
        connect(env.service.get(), &LocalBackupService::progress, this,
                [&](LocalBackupService::Activity activity, int completed, int total) {
                    QCOMPARE(activity, LocalBackupService::Activity::Backup);
                    lastCompleted = completed;
                    lastTotal = total;
                });

        const core::Status status = env.service->createBackup();
        QVERIFY2(status.ok(), qPrintable(status.error()));

        const QString name = backupFileName(backupfixture::backupTime());
        QCOMPARE(env.files(), QStringList{name});
        QCOMPARE(env.read(name), backupfixture::golden());
        // The service gives back the clock's time with its milliseconds, while the text stored in
        // the settings on the next line is cut to whole seconds.
        QCOMPARE(env.service->lastBackupDate(), std::optional<QDateTime>(backupfixture::backupTime()));
        QCOMPARE(env.settings.string(u"lastBackupDate"_s), QStringLiteral("2024-03-05T10:20:30Z"));
        QVERIFY(!env.service->isBackingUp());
        QCOMPARE(lastCompleted, lastTotal);
        // Two documents and two workspaces are four steps, and the end of the run is a fifth.
        QCOMPARE(lastTotal, 5);
        QVERIFY(env.log.contains(u"📦 [Backup] Starting backup..."_s));
        QVERIFY(env.log.contains(u"✅ [Backup] Created backup: "_s + name + u" (2 docs, 2 workspaces)"_s));
    }

    // Goes the full round: the golden file into an empty store, then a backup of that store, which
    // has to give the same bytes. A field lost or changed on either way would break the match.
    void restore_goldenIntoEmptyStore_thenBackupGivesSameFile()
    {
        Env env;
        // The name lies in the year 2000 so that it cannot clash with the name the later
        // createBackup takes from the clock. A clash would give that file a suffix, and the read
        // by name below would find this one.
        env.write(u"backup-2000-01-01-00-00-00.json"_s, backupfixture::golden());
        const core::Status restored = env.service->restoreBackup(entry(u"backup-2000-01-01-00-00-00.json"_s));
        QVERIFY2(restored.ok(), qPrintable(restored.error()));
        QVERIFY(env.log.contains(u"📦 [Backup] Restoring from: backup-2000-01-01-00-00-00.json"_s));
        QVERIFY(env.log.contains(u"✅ [Backup] Restored 2 documents, 2 workspaces"_s));

        QVERIFY(env.service->createBackup().ok());
        QCOMPARE(env.read(backupFileName(backupfixture::backupTime())), backupfixture::golden());

        // The restore was saved: a fresh context over the same file holds the same tree.
        model::ModelContext reopened;
        QVERIFY(reopened.open(env.storePath()).ok());
        model::Workspace *archive = reopened.firstWithId<model::Workspace>(backupfixture::kArchive);
        QVERIFY(archive);
        // The parent and the document's workspace are compared as pointers within the reopened
        // context, which shows that the links were restored and not just the ids.
        QCOMPARE(archive->parentWorkspace(), reopened.firstWithId<model::Workspace>(backupfixture::kProjects));
        QCOMPARE(reopened.firstWithId<model::Document>(backupfixture::kPlan)->workspace(), archive);
    }

    // Backs up documents whose content the context has not yet loaded, then restores the file
    // twice. The bytes have to pass through both ways without being taken for text or JSON.
    void backupAndRestore_contentNeverRead_isByteForByteTheSame()
    {
        QByteArray binary;
        // Holds the 256 byte values in order, so it contains zero bytes and sequences that are not
        // valid UTF-8. A step that turned content into a string on the way would damage it.
        for (int i = 0; i < 256; ++i)
            binary += char(i);
        // Five kinds of content: JSON with characters outside ASCII, arbitrary bytes, an empty
        // value, no value at all, and 300,000 bytes. The empty one and the absent one have to stay
        // distinct.
        const QList<std::optional<QByteArray>> contents{
            QByteArray(R"({"type":"doc","content":[{"type":"paragraph","content":[{"type":"text","text":"Grüße 😀"}]}]})"),
            binary, QByteArray(""), std::nullopt, QByteArray(300'000, 'z')};
        QList<QUuid> ids;
        Env env;
        for (const auto &content : contents) {
            auto *document = new model::Document(QStringLiteral("D"), QString(), content, QStringLiteral("p"), nullptr);
            env.context.insert(document);
            ids.append(document->id());
        }
        QVERIFY(env.context.save().ok());

        // A fresh context over the same store: no document's content has been asked for.
        model::ModelContext untouched;
        QVERIFY(untouched.open(env.storePath()).ok());
        // A second service on the same folder, tied to the untouched context. Using env.service
        // would read the documents from the context that made them, where their content is already
        // in memory.
        LocalBackupService service(env.backupsDir());
        service.setModelContext(&untouched);
        QVERIFY(service.createBackup().ok());
        const QString name = backupFileName(env.clock.now());

        // Restored onto the store it came from, and into an empty one.
        QVERIFY(service.restoreBackup(entry(name)).ok());
        QTemporaryDir other;
        model::ModelContext empty;
        QVERIFY(empty.open(other.filePath(QStringLiteral("store.sqlite"))).ok());
        // The same service is moved to another store. The file stays in the first folder, so the
        // restore below reads the backup just made and writes into the empty store.
        service.setModelContext(&empty);
        QVERIFY(service.restoreBackup(entry(name)).ok());

        // Both results are read through fresh contexts, so what is compared is what reached the
        // disk.
        for (const QString &path : {env.storePath(), other.filePath(QStringLiteral("store.sqlite"))}) {
            model::ModelContext reopened;
            QVERIFY(reopened.open(path).ok());
            for (qsizetype i = 0; i < ids.size(); ++i) {
                const model::Document *document = reopened.firstWithId<model::Document>(ids[i]);
                QVERIFY(document);
                const std::optional<QByteArray> content = document->content();
                // Tells an absent content from an empty one before the bytes are compared. Reading
                // *content without a value would be undefined.
                QCOMPARE(content.has_value(), contents[i].has_value());
                if (content)
                    QVERIFY(*content == *contents[i]);
            }
        }
    }

    // A restore sets a field where the file's value differs from the row's, so restoring an
    // unchanged library leaves nearly everything alone. Rows written without need would be sent
    // and stored again.
    void restore_ontoTheLibraryItCameFrom_writesOnlyWhatDiffers()
    {
        Env env;
        backupfixture::fill(env.context);
        QVERIFY(env.context.save().ok());
        QVERIFY(env.service->createBackup().ok());
        int writes = 0;
        // Connected after the fill, the save and the backup, so the count holds the restore's
        // writes and nothing earlier.
        connect(&env.context, &model::ModelContext::objectWritten, this, [&] { ++writes; });

        QVERIFY(env.service->restoreBackup(entry(backupFileName(env.clock.now()))).ok());
        // Two stored dates have milliseconds, which the backup drops: only those two are set.
        QCOMPARE(writes, 2);
        QVERIFY(env.log.contains(u"✅ [Backup] Restored 2 documents, 2 workspaces"_s));
        // Dropping the milliseconds of those two dates does not show in a backup, which holds
        // whole seconds, so the library still encodes to the golden bytes.
        QCOMPARE(env.snapshot().encode(), backupfixture::golden());
    }

    // The second restore has to find the rows of the first by id. Were they inserted again, the
    // counts below would be 4 and 4 and not 2 and 2.
    void restore_twice_isIdempotent()
    {
        Env env;
        env.write(u"backup-a.json"_s, backupfixture::golden());
        QVERIFY(env.service->restoreBackup(entry(u"backup-a.json"_s)).ok());
        const BackupData first = env.snapshot();
        QVERIFY(env.service->restoreBackup(entry(u"backup-a.json"_s)).ok());
        QVERIFY(env.snapshot() == first);
        QCOMPARE(env.context.all<model::Document>().size(), 2);
        QCOMPARE(env.context.all<model::Workspace>().size(), 2);
    }

    // The store starts with a document that has the id of the golden file's Plan but another
    // title, content and workspace, and with a document and a workspace the file knows nothing of.
    void restore_updatesExistingIdsAndLeavesOthers()
    {
        Env env;
        model::Workspace *other = addWorkspace(env.context, kA, u"Other"_s);
        auto *plan = new model::Document(u"Old title"_s, u""_s, std::nullopt, u"old"_s, other);
        plan->setId(backupfixture::kPlan);
        // The dirty mark and the server version belong to the sync of this store, so they are set
        // to values that a restore could lose if it replaced the row.
        plan->setIsDirty(true);
        plan->setServerVersion(7);
        env.context.insert(plan);
        auto *keep = new model::Document(u"Keep"_s, u""_s, std::nullopt, u""_s, other);
        env.context.insert(keep);
        QVERIFY(env.context.save().ok());
        env.write(u"backup-a.json"_s, backupfixture::golden());

        QVERIFY(env.service->restoreBackup(entry(u"backup-a.json"_s)).ok());

        // One row with this id means the existing one was updated in place. The pointer plan
        // therefore stays valid, and the checks below read the restored values through it.
        QCOMPARE(env.context.withId<model::Document>(backupfixture::kPlan).size(), 1);
        QCOMPARE(plan->title(), QStringLiteral("Plan"));
        QCOMPARE(plan->content(), std::optional<QByteArray>(R"({"type":"doc","text":"Grüße"})"));
        QCOMPARE(plan->workspace(), env.context.firstWithId<model::Workspace>(backupfixture::kArchive));
        QVERIFY(plan->isDirty());          // not part of a backup
        QCOMPARE(plan->serverVersion(), 7); // not part of a backup
        QCOMPARE(keep->title(), QStringLiteral("Keep"));
        QCOMPARE(keep->workspace(), other);
        // Three documents: Plan, which was updated, the second one of the file, which is new, and
        // Keep. The workspaces are likewise Other and the file's two.
        QCOMPARE(env.context.all<model::Document>().size(), 3);
        QCOMPARE(env.context.all<model::Workspace>().size(), 3);
        QVERIFY(!env.context.hasChanges());
    }

    // Covers the linking of records in one file: a child listed before its parent, a stored parent
    // kept, a parent nobody has, and records with ids that cannot be read.
    void restore_linksParentsBeforeChildrenWhateverTheFileOrder()
    {
        Env env;
        model::Workspace *storeParent = addWorkspace(env.context, kD, u"Kept parent"_s);
        // Stored under kD, while the file's record of kC names no parent. It shows that a record
        // silent about its parent does not move the workspace.
        model::Workspace *kept = addWorkspace(env.context, kC, u"Kept"_s, storeParent);
        auto *moved = new model::Document(u"Moved"_s, u""_s, std::nullopt, u""_s, kept);
        moved->setId(backupfixture::kLoose);
        env.context.insert(moved);
        QVERIFY(env.context.save().ok());

        const QUuid missing = QUuid::createUuid();
        BackupWorkspace skipped = workspaceRecord(kD, u"Skipped"_s);
        // The record is made with kD and its id is then replaced by text. kD itself is the stored
        // parent and has to stay as it is, although the text's record is skipped.
        skipped.id = u"not-a-uuid"_s;
        // kB comes before kA, the parent it names, so a restore that linked records as it met them
        // would find no parent for it yet.
        env.write(u"backup-a.json"_s,
                  fileOf({workspaceRecord(kB, u"Child"_s, kA), workspaceRecord(kA, u"Parent"_s),
                          workspaceRecord(kC, u"Kept renamed"_s), workspaceRecord(QUuid::createUuid(), u"Orphan"_s, missing),
                          skipped},
                         {documentRecord(core::uuidText(backupfixture::kPlan), u"In child"_s, core::uuidText(kB)),
                          documentRecord(core::uuidText(backupfixture::kLoose), u"Moved"_s, u"not-a-uuid"_s),
                          documentRecord(u"{not a uuid}"_s, u"Skipped"_s)}));

        QVERIFY(env.service->restoreBackup(entry(u"backup-a.json"_s)).ok());
        // Only records that were restored are counted; the skipped one and the ones placed elsewhere are named.
        QVERIFY(env.log.contains(u"✅ [Backup] Restored 2 documents, 4 workspaces"_s));
        QVERIFY(env.log.contains(u"⚠️ [Backup] Skipped workspace \"Skipped\" (not-a-uuid): invalid id"_s));
        QVERIFY(env.log.contains(u"⚠️ [Backup] Skipped document \"Skipped\" ({not a uuid}): invalid id"_s));
        // The document is restored although its workspace id names the skipped record. It is still
        // counted, unlike a document whose own id cannot be read.
        QVERIFY(env.log.contains(u"⚠️ [Backup] Document \"Moved\" (BBBBBBBB-BBBB-4BBB-8BBB-BBBBBBBBBBBB): its "
                                 u"workspace is not in the backup, restored outside any workspace"_s));

        model::ModelContext reopened;
        QVERIFY(reopened.open(env.storePath()).ok());
        auto *parent = reopened.firstWithId<model::Workspace>(kA);
        auto *child = reopened.firstWithId<model::Workspace>(kB);
        QVERIFY(parent && child);
        QCOMPARE(child->parentWorkspace(), parent);
        QCOMPARE(reopened.firstWithId<model::Document>(backupfixture::kPlan)->workspace(), child);
        // A record without a parent keeps the stored one; a parent missing from the file leaves it at the top.
        auto *keptAgain = reopened.firstWithId<model::Workspace>(kC);
        QCOMPARE(keptAgain->name(), QStringLiteral("Kept renamed"));
        QCOMPARE(keptAgain->parentWorkspace(), reopened.firstWithId<model::Workspace>(kD));
        // The orphan has a random id, so it is looked up by its name.
        const auto orphans = reopened.fetch<model::Workspace>(
            [](const model::Workspace *w) { return w->name() == u"Orphan"; });
        QCOMPARE(orphans->size(), 1);
        QVERIFY(!orphans->first()->parentWorkspace());
        // A document whose workspace record was skipped ends up without a workspace.
        QCOMPARE(reopened.firstWithId<model::Document>(backupfixture::kLoose)->workspace(), nullptr);
        QCOMPARE(reopened.all<model::Document>().size(), 2);
        // Two workspaces were stored before, kD and kC. The file adds kA, kB and the orphan,
        // updates kC and has one record skipped, which makes five.
        QCOMPARE(reopened.all<model::Workspace>().size(), 5);
    }

    // Each row gives a set of parents that would make a loop. Walking up from such a workspace
    // would never reach the top level.
    void restore_parentCycle_isRefusedAndChangesNothing_data()
    {
        QTest::addColumn<bool>("storeHoldsAUnderB");
        QTest::addColumn<QByteArray>("file");
        QTest::newRow("own parent") << false << fileOf({workspaceRecord(kA, u"A"_s, kA)});
        QTest::newRow("two in the file") << false
                                         << fileOf({workspaceRecord(kA, u"A"_s, kB), workspaceRecord(kB, u"B"_s, kA)});
        QTest::newRow("three in the file")
            << false << fileOf({workspaceRecord(kA, u"A"_s, kB), workspaceRecord(kB, u"B"_s, kC), workspaceRecord(kC, u"C"_s, kA)});
        // The file alone looks sound here. The store has A under B, the file's A names no parent
        // and so keeps B, and the file puts B under A. The loop A, B, A shows only when the
        // store's links are taken with the file's.
        QTest::newRow("through a parent the store keeps")
            << true << fileOf({workspaceRecord(kA, u"A"_s), workspaceRecord(kB, u"B"_s, kA)});
    }

    // The loop has to be found before the first row is written: the context holds no unsaved
    // change afterwards, and its snapshot equals the one taken before.
    void restore_parentCycle_isRefusedAndChangesNothing()
    {
        QFETCH(bool, storeHoldsAUnderB);
        QFETCH(QByteArray, file);
        Env env;
        if (storeHoldsAUnderB) {
            model::Workspace *b = addWorkspace(env.context, kB, u"B"_s);
            addWorkspace(env.context, kA, u"A"_s, b);
        }
        QVERIFY(env.context.save().ok());
        // Taken after the save, so the comparison at the end covers the workspaces the store
        // already held in the fourth row.
        const BackupData before = env.snapshot();
        env.write(u"backup-a.json"_s, file);

        const core::Status status = env.service->restoreBackup(entry(u"backup-a.json"_s));
        QCOMPARE(status.error(), QStringLiteral("Restore failed: the workspace parents in this backup form a cycle"));
        QVERIFY(!env.context.hasChanges());
        QVERIFY(env.snapshot() == before);
    }

    // A file that cannot be decoded stays in the list, so that it can still be seen and deleted,
    // but it is refused when it is checked or restored.
    void damagedFile_isListedWithZeroCountsAndRefusedOnRestore()
    {
        Env env;
        backupfixture::fill(env.context);
        QVERIFY(env.context.save().ok());
        const BackupData before = env.snapshot();
        env.write(u"backup-damaged.json"_s, "not json");

        const QList<BackupInfo> list = env.service->listBackups();
        QCOMPARE(list.size(), 1);
        QCOMPARE(list[0].filename, QStringLiteral("backup-damaged.json"));
        QCOMPARE(list[0].documentCount, 0);
        QCOMPARE(list[0].workspaceCount, 0);
        // "not json" is eight bytes long. The size and the date come from the file system and are
        // there even though the content cannot be decoded.
        QCOMPARE(list[0].fileSize, qint64(8));
        QVERIFY(list[0].createdAt.isValid());
        QVERIFY(env.log.contains(u"⚠️ [Backup] Could not decode backup data for: backup-damaged.json"_s));

        // Nothing is asked about a file that cannot be read: the check fails before any question.
        const auto inspected = env.service->inspectBackup(list[0]);
        QVERIFY(!inspected.ok());
        // Compares the start of the text, since the parser's own account of the error follows it.
        QVERIFY(inspected.error().startsWith(u"The backup file is damaged: not valid JSON"_s));
        const core::Status status = env.service->restoreBackup(list[0]);
        QVERIFY(status.error().startsWith(u"The backup file is damaged: not valid JSON"_s));
        QVERIFY(!env.context.hasChanges());
        QVERIFY(env.snapshot() == before);
    }

    // The rows give the counts and the notes together. A record that was left out must not be
    // counted, and it has to be named so that the user learns of it.
    void restore_damagedRecords_areCountedTrulyAndNamed_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<int>("documents");
        QTest::addColumn<int>("workspaces");
        QTest::addColumn<QStringList>("notes");
        const QString a = core::uuidText(kA);
        QTest::newRow("document id not a UUID")
            << fileOf({}, {documentRecord(a, u"Kept"_s), documentRecord(u"nope"_s, u"Lost"_s)}) << 1 << 0
            << QStringList{u"Skipped document \"Lost\" (nope): invalid id"_s};
        // The second id is the first one in lower case. Both texts are the same UUID, so the
        // records clash although their texts differ. The note repeats the id as the file spells
        // it.
        QTest::newRow("duplicate document id")
            << fileOf({}, {documentRecord(a, u"First"_s), documentRecord(a.toLower(), u"Second"_s)}) << 1 << 0
            << QStringList{u"Skipped document \"Second\" ("_s + a.toLower()
                           + u"): duplicate id, the first record with it is restored"_s};
        QTest::newRow("duplicate workspace id")
            << fileOf({workspaceRecord(kA, u"One"_s), workspaceRecord(kA, u"Two"_s)}) << 0 << 1
            << QStringList{u"Skipped workspace \"Two\" ("_s + a + u"): duplicate id, the first record with it is restored"_s};
        // The file names kC as the parent but does not hold it. The workspace itself is restored
        // and counted; it just loses its place.
        QTest::newRow("parent missing from the file")
            << fileOf({workspaceRecord(kB, u"Child"_s, kC)}) << 0 << 1
            << QStringList{u"Workspace \"Child\" ("_s + core::uuidText(kB)
                           + u"): its parent is not in the backup, put at the top level"_s};
        // The workspace and the document share the id kA. Ids have to be unique among the records
        // of one kind, so this is no duplicate.
        QTest::newRow("whole file sound") << fileOf({workspaceRecord(kA, u"A"_s)}, {documentRecord(a, u"Doc"_s, a)})
                                          << 1 << 1 << QStringList();
    }

    // Asks the check and the restore about the same file and expects the same counts and notes
    // from both, so that what the user agreed to is what happens.
    void restore_damagedRecords_areCountedTrulyAndNamed()
    {
        QFETCH(QByteArray, file);
        QFETCH(int, documents);
        QFETCH(int, workspaces);
        QFETCH(QStringList, notes);
        Env env;
        // A workspace the store keeps under another: a missing parent in the file moves it to the top.
        model::Workspace *storeParent = addWorkspace(env.context, kD, u"Store parent"_s);
        addWorkspace(env.context, kB, u"Child"_s, storeParent);
        QVERIFY(env.context.save().ok());
        env.write(u"backup-a.json"_s, file);

        const auto inspected = env.service->inspectBackup(entry(u"backup-a.json"_s));
        QVERIFY2(inspected.ok(), qPrintable(inspected.error()));
        QCOMPARE(inspected->documents, documents);
        QCOMPARE(inspected->workspaces, workspaces);
        QCOMPARE(inspected->notes, notes);
        // Files made by fileOf have no task arrays. The counts are then unset, which tells the
        // reader that the file says nothing of tasks, where 0 would say that it holds none.
        QVERIFY(!inspected->tasks && !inspected->statuses && !inspected->schedules);
        QVERIFY(!env.context.hasChanges());

        RestoreSummary summary;
        QVERIFY(env.service->restoreBackup(entry(u"backup-a.json"_s), nullptr, &summary).ok());
        QCOMPARE(summary.documents, documents);
        QCOMPARE(summary.workspaces, workspaces);
        QCOMPARE(summary.notes, notes);
        QVERIFY(env.log.contains(u"✅ [Backup] Restored "_s + QString::number(documents) + u" documents, "_s
                                 + QString::number(workspaces) + u" workspaces"_s));
        for (const QString &note : notes)
            QVERIFY2(env.log.contains(u"⚠️ [Backup] "_s + note), qPrintable(note));
        // The first record of an id is the one restored.
        if (model::Document *document = env.context.firstWithId<model::Document>(kA))
            QVERIFY(document->title() != u"Second");
        if (model::Workspace *workspace = env.context.firstWithId<model::Workspace>(kA))
            QVERIFY(workspace->name() != u"Two");
        // This row alone has kB in its file. In the other rows the workspace keeps the stored
        // parent, so the check would fail there.
        if (QTest::currentDataTag() == QByteArray("parent missing from the file"))
            QVERIFY(!env.context.firstWithId<model::Workspace>(kB)->parentWorkspace());
    }

    // A task may point at a document and a placement at a task. The target can be in the file, in
    // the store, in both or in neither, and a record without a target is left out.
    void restore_tasksAndPlacementsPointingNowhere_areSkippedAndNamed_data()
    {
        QTest::addColumn<QString>("taskDocument"); // the second task's document: "-" none, empty no second task
        QTest::addColumn<QString>("placementTask"); // the placement's task, empty for no placement
        QTest::addColumn<int>("tasks");
        QTest::addColumn<int>("schedules");
        QTest::addColumn<QStringList>("notes");
        // An id that no record and no stored row of this test uses.
        const QString nowhere = u"0000000E-0000-4000-8000-000000000000"_s;
        const QString second = u"Skipped task \"Second\" ("_s + core::uuidText(kB) + u"): "_s;
        const QString placement = u"Skipped planner placement ("_s + core::uuidText(kC) + u"): "_s;
        // The count stays at 1 in the rows that skip the second task, because the first task
        // belongs to a document in the file and is restored in each of them.
        QTest::newRow("a task of a document in neither the file nor the store")
            << nowhere << QString() << 1 << 0 << QStringList{second + u"its document is in neither the backup nor the store"_s};
        QTest::newRow("a task whose document id is not a UUID")
            << u"nope"_s << QString() << 1 << 0 << QStringList{second + u"invalid document id"_s};
        QTest::newRow("a task of a document only in the store") << core::uuidText(kD) << QString() << 2 << 0 << QStringList();
        QTest::newRow("a task of no document") << u"-"_s << QString() << 2 << 0 << QStringList();
        QTest::newRow("a placement of a task in neither the file nor the store")
            << QString() << nowhere << 1 << 0 << QStringList{placement + u"its task is in neither the backup nor the store"_s};
        // kD is a task of the store that the file does not mention. The placement is restored,
        // since its target exists once the restore is done.
        QTest::newRow("a placement of a task only in the store") << QString() << core::uuidText(kD) << 1 << 1 << QStringList();
        QTest::newRow("a placement of a task in the file") << QString() << core::uuidText(kA) << 1 << 1 << QStringList();
        // One skipped record leads to the next: the second task goes because of its document, and
        // the placement goes because that task will not be there. Notes come in that order.
        QTest::newRow("a placement of a task skipped for its document")
            << nowhere << core::uuidText(kB) << 1 << 0
            << QStringList{second + u"its document is in neither the backup nor the store"_s,
                           placement + u"its task is in neither the backup nor the store"_s};
    }

    void restore_tasksAndPlacementsPointingNowhere_areSkippedAndNamed()
    {
        QFETCH(QString, taskDocument);
        QFETCH(QString, placementTask);
        QFETCH(int, tasks);
        QFETCH(int, schedules);
        QFETCH(QStringList, notes);
        Env env;
        // The store holds a document and a task of its own.
        auto *kept = new model::Document(u"Kept"_s, QString(), std::nullopt, QString(), nullptr);
        // The document and the task added below share the id kD, so one id serves the rows that
        // point at a stored document and those that point at a stored task.
        kept->setId(kD);
        env.context.insert(kept);
        addTask(env.context, kD, u"Stored"_s);
        QVERIFY(env.context.save().ok());

        BackupData data;
        data.createdAt = utc("2024-01-01T00:00:00Z");
        data.documents = {documentRecord(core::uuidText(backupfixture::kPlan), u"Plan"_s)};
        const auto taskRecord = [](const QUuid &id, const QString &title, const std::optional<QString> &document) {
            BackupTask task;
            task.id = core::uuidText(id);
            task.title = title;
            task.status = u"To Do"_s;
            task.sourceDocumentId = document;
            task.createdAt = utc("2024-01-01T00:00:00Z");
            task.updatedAt = utc("2024-01-01T00:00:00Z");
            return task;
        };
        data.tasks = QList<BackupTask>{taskRecord(kA, u"First"_s, core::uuidText(backupfixture::kPlan))};
        if (!taskDocument.isEmpty())
            data.tasks->append(taskRecord(kB, u"Second"_s, taskDocument == u"-" ? std::nullopt : std::optional(taskDocument)));
        // Makes the array present but empty, so the count of placements is 0 and not unset in the
        // rows without one.
        data.taskSchedules.emplace();
        if (!placementTask.isEmpty()) {
            BackupSchedule schedule;
            schedule.id = core::uuidText(kC);
            schedule.taskId = placementTask;
            schedule.userId = u"user-1"_s;
            schedule.scheduledDate = utc("2024-01-02T09:00:00Z");
            schedule.duration = 1800;
            data.taskSchedules->append(schedule);
        }
        env.write(u"backup-a.json"_s, data.encode());

        const auto inspected = env.service->inspectBackup(entry(u"backup-a.json"_s));
        QVERIFY2(inspected.ok(), qPrintable(inspected.error()));
        // The check looks at the store as well as at the file, so it already knows which targets
        // exist and gives the counts the restore will reach.
        QCOMPARE(inspected->tasks, std::optional<int>(tasks));
        QCOMPARE(inspected->schedules, std::optional<int>(schedules));
        QCOMPARE(inspected->notes, notes);

        RestoreSummary summary;
        QVERIFY(env.service->restoreBackup(entry(u"backup-a.json"_s), nullptr, &summary).ok());
        QCOMPARE(summary.tasks, std::optional<int>(tasks));
        QCOMPARE(summary.schedules, std::optional<int>(schedules));
        QCOMPARE(summary.notes, notes);
        for (const QString &note : notes)
            QVERIFY2(env.log.contains(u"⚠️ [Backup] "_s + note), qPrintable(note));
        // What was skipped is not in the store; the store's own task is there as before.
        QCOMPARE(env.context.firstWithId<model::TolvuTask>(kB) != nullptr, tasks == 2);
        QCOMPARE(env.context.firstWithId<model::TaskSchedule>(kC) != nullptr, schedules == 1);
        QCOMPARE(env.context.firstWithId<model::TolvuTask>(kD)->title(), u"Stored"_s);
    }

    // The two rows are mirror images: what the check found in the store is gone when the restore
    // begins, or the other way round.
    void startRestore_afterStartInspect_asksTheStoreAgain_data()
    {
        QTest::addColumn<bool>("storedAtCheck"); // the document of the file's second task is in the store at the check
        QTest::newRow("the task's document removed after the check") << true;
        QTest::newRow("the task's document made after the check") << false;
    }

    // What the file alone settles is planned once, on the worker, with the check; what it leaves to the
    // store (a task of a document only in the store, a placement of that task) is asked again when the
    // restore begins.
    void startRestore_afterStartInspect_asksTheStoreAgain()
    {
        QFETCH(bool, storedAtCheck);
        core::ManualExecutor worker;
        // Jobs for the worker wait here until the test runs them, so the moments before and after
        // the file is read can be looked at separately.
        const core::ScopedExecutor onTheWorker(&worker);
        Env env;
        // Stores a document with the id kD, which is the one the file's second task names. It is
        // called before the check in one row and after it in the other.
        const auto storeDocument = [&] {
            auto *kept = new model::Document(u"Kept"_s, QString(), std::nullopt, QString(), nullptr);
            kept->setId(kD);
            env.context.insert(kept);
            return env.context.save().ok();
        };
        if (storedAtCheck)
            QVERIFY(storeDocument());

        BackupData data;
        data.createdAt = utc("2024-01-01T00:00:00Z");
        data.documents = {documentRecord(core::uuidText(backupfixture::kPlan), u"Plan"_s)};
        const auto taskRecord = [](const QUuid &id, const QString &title, const QUuid &document) {
            BackupTask task;
            task.id = core::uuidText(id);
            task.title = title;
            task.status = u"To Do"_s;
            task.sourceDocumentId = core::uuidText(document);
            task.createdAt = utc("2024-01-01T00:00:00Z");
            task.updatedAt = utc("2024-01-01T00:00:00Z");
            return task;
        };
        // The first task's document is in the file, so its fate is settled by the file alone. The
        // second task's document kD can be found in the store and nowhere else.
        data.tasks = QList<BackupTask>{taskRecord(kA, u"First"_s, backupfixture::kPlan), taskRecord(kB, u"Second"_s, kD)};
        BackupSchedule schedule;
        schedule.id = core::uuidText(kC);
        // The placement hangs on the second task, so its fate turns with that task's: both are
        // restored or both are left out.
        schedule.taskId = core::uuidText(kB);
        schedule.userId = u"user-1"_s;
        schedule.scheduledDate = utc("2024-01-02T09:00:00Z");
        schedule.duration = 1800;
        data.taskSchedules = QList<BackupSchedule>{schedule};
        env.write(u"backup-a.json"_s, data.encode());
        const QStringList skipped{
            u"Skipped task \"Second\" ("_s + core::uuidText(kB) + u"): its document is in neither the backup nor the store"_s,
            u"Skipped planner placement ("_s + core::uuidText(kC) + u"): its task is in neither the backup nor the store"_s};

        std::optional<core::Result<RestoreSummary>> checked;
        env.service->startInspect(entry(u"backup-a.json"_s), this,
                                  [&](const core::Result<RestoreSummary> &summary) { checked = summary; });
        // The worker reads and plans the file, and the posted events then bring the summary to
        // this thread, where the answer is given.
        worker.runAll();
        QCoreApplication::sendPostedEvents();
        worker.runAll(); // the read's own hold on the records is let go there
        QVERIFY(checked && checked->ok());
        // With the document stored, the file's two tasks and the placement count. Without it one
        // task and no placement remain, and the two notes say why.
        QCOMPARE(checked->value().tasks, std::optional<int>(storedAtCheck ? 2 : 1));
        QCOMPARE(checked->value().schedules, std::optional<int>(storedAtCheck ? 1 : 0));
        QCOMPARE(checked->value().notes, storedAtCheck ? QStringList() : skipped);
        // The records read for the check stay with the service, so that a restore of the same file
        // can take them up.
        QVERIFY(env.service->holdsInspected());

        // Turns the store around: the document that was there is removed, the one that was not is
        // made. An answer kept from the check would now be wrong either way.
        if (storedAtCheck) {
            env.context.remove(env.context.firstWithId<model::Document>(kD));
            QVERIFY(env.context.save().ok());
        } else {
            QVERIFY(storeDocument());
        }
        std::optional<core::Status> ended;
        LocalBackupService::RestoreResult result;
        env.service->startRestore(entry(u"backup-a.json"_s), this,
                                  [&](const core::Status &status, const LocalBackupService::RestoreResult &restored) {
                                      ended = status;
                                      result = restored;
                                  });
        // The file is not read again.
        QCOMPARE(worker.pendingCount(), 0);
        runRestore(*env.service, worker, env.scheduler);
        QVERIFY(ended && ended->ok());
        // The numbers are those of the check exchanged between the two rows, which shows that the
        // store was asked again.
        QCOMPARE(result.summary.tasks, std::optional<int>(storedAtCheck ? 1 : 2));
        QCOMPARE(result.summary.schedules, std::optional<int>(storedAtCheck ? 0 : 1));
        QCOMPARE(result.summary.notes, storedAtCheck ? skipped : QStringList());
        QVERIFY(env.context.firstWithId<model::TolvuTask>(kA));
        QCOMPARE(env.context.firstWithId<model::TolvuTask>(kB) != nullptr, !storedAtCheck);
        QCOMPARE(env.context.firstWithId<model::TaskSchedule>(kC) != nullptr, !storedAtCheck);
        // Runs what the restore still left for the worker before the executor is destroyed.
        worker.runAll();
    }

    // Follows a task, a status and a planner placement through loss and back, and checks what is
    // handed to the sync afterwards.
    void backupAndRestore_bringsBackTasksStatusesAndSchedules()
    {
        Env env;
        backupfixture::fill(env.context);
        auto *review = new model::StatusDefinition({.id = kA, .label = u"Review"_s, .color = u"purple"_s,
                                                    .sortOrder = 4, .updatedAt = utc("2024-01-01T00:00:00Z")});
        env.context.insert(review);
        model::TolvuTask *task = addTask(env.context, kB, u"Call the printer"_s);
        // The task uses the label of the status made above, so the status has to come back along
        // with it for the label to mean something.
        task->setStatus(u"Review"_s);
        task->setDuration(5400);
        task->setDueDate(utc("2024-04-01T09:00:00Z"));
        task->setBody(u"Ask about paper"_s);
        env.context.insert(new model::TaskSchedule(kC, kB, u"user-1"_s, utc("2024-03-06T09:00:00Z"), 1800, u"evt-1"_s));
        QVERIFY(env.context.save().ok());
        QVERIFY(env.service->createBackup().ok());
        const QString name = backupFileName(backupfixture::backupTime());
        const BackupData before = env.snapshot();

        // Everything the backup holds of tasks is then lost or changed.
        task->setStatus(u"To Do"_s);
        task->setDuration(std::nullopt);
        task->setDueDate(std::nullopt);
        // The task is marked deleted and stays in the store as a row, while the status and the
        // placement are removed outright. The restore therefore updates the first and inserts the
        // other two.
        task->setIsDeleted(true);
        env.context.remove(review);
        env.context.remove(env.context.firstWithId<model::TaskSchedule>(kC));
        QVERIFY(env.context.save().ok());

        RestoredRowsRecorder coordinator;
        coordinator.context = &env.context;
        env.service->setSyncCoordinator(&coordinator);
        // A minute passes, so the time a restore stamps on the changed task can be told from the
        // dates in the file and from the time of the backup.
        env.clock.advance(60'000);
        RestoreSummary summary;
        QVERIFY(env.service->restoreBackup(entry(name), nullptr, &summary).ok());
        QCOMPARE(summary.tasks, std::optional<int>(1));
        QCOMPARE(summary.statuses, std::optional<int>(1));
        QCOMPARE(summary.schedules, std::optional<int>(1));
        QVERIFY(env.log.contains(u"✅ [Backup] Restored 1 tasks, 1 statuses, 1 planner placements"_s));

        model::TolvuTask *restored = env.context.firstWithId<model::TolvuTask>(kB);
        QCOMPARE(restored->status(), u"Review"_s);
        QCOMPARE(restored->duration(), std::optional<double>(5400));
        QCOMPARE(restored->dueDate(), std::optional<QDateTime>(utc("2024-04-01T09:00:00Z")));
        QCOMPARE(restored->body(), std::optional<QString>(u"Ask about paper"_s));
        QVERIFY(!restored->isDeleted());
        // A changed task wins over older copies elsewhere.
        QCOMPARE(restored->updatedAt(), env.clock.now());
        model::StatusDefinition *status = env.context.firstWithId<model::StatusDefinition>(kA);
        QVERIFY(status);
        QCOMPARE(status->label(), u"Review"_s);
        QCOMPARE(status->color(), u"purple"_s);
        model::TaskSchedule *schedule = env.context.firstWithId<model::TaskSchedule>(kC);
        QVERIFY(schedule);
        QCOMPARE(schedule->calendarEventId(), std::optional<QString>(u"evt-1"_s));
        QCOMPARE(schedule->duration(), 1800.0);
        QVERIFY(!env.context.hasChanges());

        // Everything restored is handed on to be sent, after the save, parents before children.
        QCOMPARE(coordinator.sent.size(), 1);
        QVERIFY(coordinator.savedBeforeSending);
        const model::RestoredRows &rows = coordinator.sent.first();
        QCOMPARE(rows.workspaces.size(), 2);
        // Projects is the parent of Archive. The receiver can create them in this order without
        // meeting a child whose parent it does not know.
        QCOMPARE(rows.workspaces.at(0)->id(), backupfixture::kProjects);
        QCOMPARE(rows.workspaces.at(1)->id(), backupfixture::kArchive);
        QCOMPARE(rows.documents.size(), 2);
        QCOMPARE(rows.tasks, QList<model::TolvuTask *>{restored});
        QCOMPARE(rows.statuses, QList<model::StatusDefinition *>{status});
        QCOMPARE(rows.schedules, QList<model::TaskSchedule *>{schedule});
        // The status kA and the placement kC had been removed and are new rows. The task kB and
        // the fixture's documents and workspaces were still in the store and are not in this set.
        QCOMPARE(rows.inserted, (QSet<QUuid>{kA, kC}));

        // Restoring again changes nothing further.
        const BackupData once = env.snapshot();
        // Another minute passes before the second restore. Were the task stamped again although
        // nothing differs, its updatedAt would move and the snapshots would not be equal.
        env.clock.advance(60'000);
        QVERIFY(env.service->restoreBackup(entry(name)).ok());
        QVERIFY(env.snapshot() == once);
        QCOMPARE(before.tasks->size(), once.tasks->size());
    }

    // Statuses are matched by label as well as by id, because tasks refer to a status by its
    // label. Two statuses with one label would leave it open which of them a task means.
    void restore_statusOfTheSameLabel_isUpdatedNotDoubled()
    {
        Env env;
        env.context.insert(new model::StatusDefinition({.id = kA, .label = u"Done"_s, .color = u"green"_s,
                                                        .sortOrder = 3, .isCompleted = true}));
        QVERIFY(env.context.save().ok());
        BackupData data;
        data.createdAt = utc("2024-01-01T00:00:00Z");
        BackupStatus done;
        done.id = core::uuidText(kB);
        done.label = u"Done"_s;
        done.color = u"blue"_s;
        done.sortOrder = 5;
        done.isCompleted = true;
        // A copy that differs in its id alone, so the file itself holds the label twice.
        BackupStatus again = done;
        again.id = core::uuidText(kC);
        data.statusDefinitions = QList<BackupStatus>{done, again};
        env.write(u"backup-a.json"_s, data.encode());

        RestoreSummary summary;
        QVERIFY(env.service->restoreBackup(entry(u"backup-a.json"_s), nullptr, &summary).ok());
        // One status counts: the first record updates the stored row, the second is left out and
        // named.
        QCOMPARE(summary.statuses, std::optional<int>(1));
        QCOMPARE(summary.notes, QStringList{u"Skipped status \"Done\" ("_s + core::uuidText(kC)
                                            + u"): duplicate label, the first status with it is restored"_s});
        const QList<model::StatusDefinition *> statuses = env.context.all<model::StatusDefinition>();
        QCOMPARE(statuses.size(), 1);
        // The stored row keeps its own id kA and takes the color and the order of the file's first
        // record.
        QCOMPARE(statuses.first()->id(), kA);
        QCOMPARE(statuses.first()->color(), u"blue"_s);
        QCOMPARE(statuses.first()->sortOrder(), 5);
    }

    // Covers files that say nothing of tasks and files whose task arrays are there but empty. The
    // cards in the document decide in both cases.
    void restore_tasksMatchTheRestoredCards_data()
    {
        QTest::addColumn<bool>("taskArrays");
        QTest::addColumn<bool>("recordBefore"); // the store holds a record of a card the file's document lacks
        // Every file written before backups held tasks has no task arrays.
        QTest::newRow("no task arrays, into an empty store") << false << false;
        QTest::newRow("no task arrays, over a record of a card that is gone") << false << true;
        QTest::newRow("task arrays without the card's task") << true << false;
    }

    void restore_tasksMatchTheRestoredCards()
    {
        QFETCH(bool, taskArrays);
        QFETCH(bool, recordBefore);
        Env env;
        // The task names a document the store does not hold yet. The file brings that document,
        // without a card for this task.
        model::TolvuTask *gone = recordBefore ? addTask(env.context, kB, u"Gone"_s, backupfixture::kPlan) : nullptr;
        QVERIFY(env.context.save().ok());
        BackupData data;
        data.createdAt = utc("2024-01-01T00:00:00Z");
        data.documents = {documentRecord(core::uuidText(backupfixture::kPlan), u"Plan"_s)};
        // The document holds a card for the task kA, while none of the rows puts a record of that
        // task into the file.
        data.documents[0].content = taskCardContent(kA, u"Write"_s);
        if (taskArrays) {
            data.tasks.emplace();
            data.statusDefinitions.emplace();
            data.taskSchedules.emplace();
        }
        env.write(u"backup-a.json"_s, data.encode());
        model::TaskStore store;
        store.setModelContext(&env.context);
        TaskReconciler reconciler;
        reconciler.setTaskStore(&store);
        reconciler.setModelContext(&env.context);
        // With a reconciler set, the restore goes over the documents it brought back and makes
        // their tasks agree with their cards. Here it has to make the task for the card.
        env.service->setTaskReconciler(&reconciler);

        QVERIFY(env.service->restoreBackup(entry(u"backup-a.json"_s)).ok());
        // The tasks listed are the open cards counted: the card's task, and nothing of a card that is gone.
        model::TolvuTask *task = env.context.firstWithId<model::TolvuTask>(kA);
        QVERIFY(task);
        QCOMPARE(task->title(), u"Write"_s);
        QCOMPARE(task->sourceDocumentId(), std::optional<QUuid>(backupfixture::kPlan));
        // The list leaves out tasks marked deleted, so the record of the card that is gone is not
        // in it although its row still exists.
        QCOMPARE(store.tasks(), QList<model::TolvuTask *>{task});
        int openCards = 0;
        // The count of open cards comes from the documents and the list from the tasks. The two
        // are worked out separately and have to agree.
        for (const model::Document *document : env.context.all<model::Document>())
            openCards += TaskExtractor::openTaskCount(document);
        QCOMPARE(openCards, 1);
        if (gone)
            QVERIFY(gone->isDeleted());
        QVERIFY(!env.context.hasChanges());
    }

    // Here the backup has the task's own record. The restore has to bring back both the card and
    // what only the record knows, such as the status.
    void restore_tasksFollowTheCardsOfTheRestoredDocuments()
    {
        Env env;
        auto *document = new model::Document(u"Plan"_s, QString(), taskCardContent(kA, u"Write"_s), u"Write"_s, nullptr);
        document->setId(backupfixture::kPlan);
        env.context.insert(document);
        model::TolvuTask *kept = addTask(env.context, kA, u"Write"_s, backupfixture::kPlan);
        // A status the card's content says nothing of, so it can come from the file's task record
        // alone.
        kept->setStatus(u"Blocked"_s);
        QVERIFY(env.context.save().ok());
        QVERIFY(env.service->createBackup().ok());
        const QString name = backupFileName(backupfixture::backupTime());

        // Later the card is replaced by another one, with its own task.
        document->setContent(taskCardContent(kB, u"Later"_s));
        model::TolvuTask *later = addTask(env.context, kB, u"Later"_s, backupfixture::kPlan);
        kept->setIsDeleted(true);
        QVERIFY(env.context.save().ok());

        model::TaskStore store;
        store.setModelContext(&env.context);
        TaskReconciler reconciler;
        reconciler.setTaskStore(&store);
        reconciler.setModelContext(&env.context);
        env.service->setTaskReconciler(&reconciler);
        QVERIFY(env.service->restoreBackup(entry(name)).ok());

        QCOMPARE(document->content(), std::optional<QByteArray>(taskCardContent(kA, u"Write"_s)));
        QVERIFY(!kept->isDeleted());
        // Had the task been made anew from its card, this status would be lost.
        QCOMPARE(kept->status(), u"Blocked"_s);
        // The task whose card the restored document no longer holds is marked deleted.
        QVERIFY(later->isDeleted());
        QVERIFY(!env.context.hasChanges());
    }

    // The limit counts the new file. With 23 files before, the run ends at 24 and nothing goes;
    // with 24 before, it reaches 25 and one file has to go.
    void createBackup_prunesToNewest24_data()
    {
        QTest::addColumn<int>("existing");
        QTest::addColumn<QStringList>("pruned");
        QTest::newRow("24 after the new one: nothing pruned") << 23 << QStringList();
        QTest::newRow("25 after the new one: the oldest pruned") << 24
                                                                  << QStringList{u"backup-2020-01-01-00-00-00.json"_s};
    }

    void createBackup_prunesToNewest24()
    {
        QFETCH(int, existing);
        QFETCH(QStringList, pruned);
        Env env;
        std::map<QString, QDateTime> dates;
        for (int i = 0; i < existing; ++i) {
            // Names run against the dates, so only the dates can decide.
            const QString name = QStringLiteral("backup-2020-01-01-00-00-%1.json").arg(i, 2, 10, QLatin1Char('0'));
            // Not decodable: pruning goes by date and reads no file.
            env.write(name, "not read");
            // File 0 gets midnight. The others get 3600 - i seconds after it: file 1 gets 00:59:59
            // and file 23 gets 00:59:37. File 0 is therefore the oldest by nearly an hour.
            dates[name] = utc("2020-01-01T00:00:00Z").addSecs(i == 0 ? 0 : 3600 - i);
        }
        // Without dates of its own making the test could not order the files, which were all
        // created within the same moment.
        env.useFileDates(dates);
        QVERIFY(env.service->createBackup().ok());

        QCOMPARE(env.files().size(), 24);
        for (const QString &name : pruned) {
            QVERIFY(!env.files().contains(name));
            QVERIFY(env.log.contains(u"🗑️ [Backup] Pruned old backup: "_s + name));
        }
        QVERIFY(env.files().contains(backupFileName(env.clock.now())));
        // Counts the log lines too, so that a pruned file the test did not expect is noticed and
        // not just the expected one.
        QCOMPARE(env.log.lines().filter(u"Pruned old backup"_s).size(), pruned.size());
        QVERIFY(env.log.lines().filter(u"Could not decode"_s).isEmpty());
    }

    // Follows the list through its three stages: the files in the folder, those whose name belongs
    // to the backup set, and those whose date can be read.
    void listBackups_ordersByCreationDateAndKeepsOnlyTheBackupSet()
    {
        Env env;
        // The set takes names that start with "backup-" and end in ".json", letter case included,
        // so the last three are left out. Two of the names differ in case alone, so the count of
        // eight needs a file system that tells them apart.
        const QStringList names{u"backup-2018.json"_s, u"backup-2019.json"_s, u"backup-2020.json"_s, u"backup-2021.json"_s,
                                u"backup-unreadable.json"_s, u"Backup-2022.json"_s, u"backup-2022.JSON"_s, u"notes.txt"_s};
        for (const QString &name : names)
            env.write(name, backupfixture::golden());
        // The years in the names disagree with the dates given here. backup-2020 has the latest
        // date and comes first, ahead of backup-2021.
        env.useFileDates({{u"backup-2018.json"_s, utc("2020-06-01T00:00:00Z")},
                          {u"backup-2019.json"_s, utc("2020-06-01T00:00:00Z")},
                          {u"backup-2020.json"_s, utc("2022-01-01T00:00:00Z")},
                          {u"backup-2021.json"_s, utc("2021-01-01T00:00:00Z")}},
                         {u"backup-unreadable.json"_s});

        const QList<BackupInfo> list = env.service->listBackups();
        QStringList listed;
        for (const BackupInfo &info : list)
            listed.append(info.filename);
        // Equal creation dates fall back to the newer name first.
        QCOMPARE(listed, (QStringList{u"backup-2020.json"_s, u"backup-2021.json"_s, u"backup-2019.json"_s, u"backup-2018.json"_s}));
        QCOMPARE(list[0].createdAt, utc("2022-01-01T00:00:00Z"));
        QCOMPARE(list[0].documentCount, 2);
        QCOMPARE(list[0].workspaceCount, 2);
        QCOMPARE(list[0].fileSize, backupfixture::golden().size());
        QVERIFY(env.log.contains(u"📂 [Backup] Listing from: "_s + env.backupsDir()));
        // Eight files are written, five belong to the set, and the one without a readable date is
        // dropped, which leaves the four returned.
        QVERIFY(env.log.contains(u"📂 [Backup] Found 8 total files"_s));
        QVERIFY(env.log.contains(u"📂 [Backup] Found 5 backup files"_s));
        QVERIFY(env.log.contains(u"⚠️ [Backup] Could not read attributes for: backup-unreadable.json"_s));
        QVERIFY(env.log.contains(u"📂 [Backup] Returning 4 backups"_s));
    }

    // A folder that is gone gives an empty list and a line in the log. The caller gets no error to
    // handle.
    void listBackups_missingFolder_isEmpty()
    {
        Env env;
        QVERIFY(QDir(env.backupsDir()).removeRecursively());
        QVERIFY(env.service->listBackups().isEmpty());
        QVERIFY(env.log.contains(u"❌ [Backup] Failed to read directory"_s));
    }

    // Checks the reader the other tests replace. An absent file has to give nullopt and not an
    // invalid date, since that is how the list knows to leave an entry out.
    void fileCreationDate_realFile_hasADate()
    {
        Env env;
        env.write(u"backup-x.json"_s, "{}");
        QVERIFY(LocalBackupService::fileCreationDate(QFileInfo(env.backupPath(u"backup-x.json"_s))).has_value());
        QVERIFY(!LocalBackupService::fileCreationDate(QFileInfo(env.backupPath(u"absent.json"_s))).has_value());
    }

    void createBackup_neverReplacesAnEarlierFile_data()
    {
        QTest::addColumn<QDateTime>("first");
        QTest::addColumn<qint64>("stepMs");
        QTest::addColumn<QStringList>("expected");
        // The steps of 400 ms give .100, .500 and .900 within the same second. The names hold
        // whole seconds, so the second and third file take the suffixes _2 and _3.
        QTest::newRow("three in one second") << utc("2024-03-05T15:20:30.100Z") << qint64(400)
                                             << QStringList{u"backup-2024-03-05-10-20-30.json"_s,
                                                            u"backup-2024-03-05-10-20-30_2.json"_s,
                                                            u"backup-2024-03-05-10-20-30_3.json"_s};
        // 05:30Z is 01:30 in summer time. Clocks go back at 06:00Z, so an hour later, at 06:30Z,
        // it is 01:30 again, now in standard time, and the name would repeat.
        QTest::newRow("hour repeated when daylight saving ends")
            << utc("2024-11-03T05:30:00Z") << qint64(3'600'000)
            << QStringList{u"backup-2024-11-03-01-30-00.json"_s, u"backup-2024-11-03-01-30-00_2.json"_s};
    }

    void createBackup_neverReplacesAnEarlierFile()
    {
        QFETCH(QDateTime, first);
        QFETCH(qint64, stepMs);
        QFETCH(QStringList, expected);
        Env env;
        env.clock.set(first);
        for (qsizetype i = 0; i < expected.size(); ++i) {
            // Called once more for each file, so the library grows by two documents a time.
            backupfixture::fill(env.context); // each backup holds more, so no file equals another
            QVERIFY(env.service->createBackup().ok());
            env.clock.advance(stepMs);
        }
        QCOMPARE(env.files(), expected);
        for (const QString &name : expected) {
            const auto data = BackupData::decode(env.read(name));
            QVERIFY(data.ok());
            // The first file has to hold 2 documents, the second 4 and the third 6. An earlier
            // file overwritten by a later one would show a higher number.
            QCOMPARE(data->documents.size(), 2 * (expected.indexOf(name) + 1));
        }
        const QList<BackupInfo> listed = env.service->listBackups();
        // Names with a suffix belong to the backup set as well and are listed.
        QCOMPARE(listed.size(), expected.size());
    }

    // Asks for a backup from inside the progress signal of a running one. The second call has to
    // return at once, without an error and without a file.
    void createBackup_duringARun_skipsWithoutError()
    {
        Env env;
        backupfixture::fill(env.context);
        QVERIFY(env.context.save().ok());
        std::optional<core::Status> nested;
        connect(env.service.get(), &LocalBackupService::progress, this, [&](LocalBackupService::Activity, int, int) {
            // Set by the first signal, so the nested call is made once even though more signals
            // follow.
            if (!nested) {
                // Five seconds on, a second run would get a name of its own. The single file at
                // the end then shows that none took place.
                env.clock.advance(5000);
                nested = env.service->createBackup();
            }
        });

        QVERIFY(env.service->createBackup().ok());
        QVERIFY(nested && nested->ok());
        QCOMPARE(env.log.count(u"⚠️ [Backup] Already backing up, skipping"_s), 1);
        QCOMPARE(env.log.lines().filter(u"Created backup"_s).size(), 1);
        QCOMPARE(env.files().size(), 1);
        QVERIFY(!env.service->isBackingUp());
    }

    // Compares three files: one written in slices, one written in a single call, and one made from
    // a store restored from the first. They have to be the same bytes.
    void automaticBackup_inSlices_writesWhatCreateBackupWrites()
    {
        Env env;
        backupfixture::fill(env.context);
        fillMany(env.context);
        QVERIFY(env.context.save().ok());
        env.service->setSliceBudget(0);
        // Work queued during a slice runs before the next one.
        int turnsDuringTheRun = 0;
        bool queued = false;
        connect(env.service.get(), &LocalBackupService::progress, this, [&](LocalBackupService::Activity, int, int) {
            // Keeps one job waiting at a time. Signals that arrive before it has run add nothing,
            // so the count below is of turns and not of signals.
            if (std::exchange(queued, true))
                return;
            env.scheduler.schedule(0, false, this, [&] {
                queued = false;
                // The job that was queued in the last slice runs when the backup has ended and is
                // not counted.
                if (env.service->isBackingUp())
                    ++turnsDuringTheRun;
            });
        });

        env.service->startAutomaticBackups();
        // The start queues the first run and does not do it inside the call.
        QCOMPARE(env.files().size(), 0);
        // Advancing by zero runs what is due now, including the slices that the run queues for the
        // same moment, so the backup ends within this call.
        env.scheduler.advance(0);
        QCOMPARE(env.files().size(), 1);
        // The library has 129 records and a slice takes a few of them, so other work must get its
        // turn many times before the end.
        QVERIFY2(turnsDuringTheRun >= 10, qPrintable(QString::number(turnsDuringTheRun)));
        QVERIFY(!env.service->isBackingUp());
        QVERIFY(env.log.contains(u"✅ [Backup] Created backup: "_s + env.files().first() + u" (42 docs, 2 workspaces)"_s));
        const QByteArray sliced = env.read(env.files().first());

        QVERIFY(env.service->createBackup().ok());
        QCOMPARE(env.files().size(), 2);
        // The clock has not moved between the two, so the second file gets the suffix _2, which
        // sorts last, and the creation date in both is the same.
        QCOMPARE(env.read(env.files().last()), sliced);
        const auto decoded = BackupData::decode(sliced);
        QVERIFY(decoded.ok());
        QCOMPARE(decoded->encode(), env.snapshot().encode());

        // Restored into an empty store, the backup of that store is the same file again.
        QTemporaryDir other;
        model::ModelContext empty;
        QVERIFY(empty.open(other.filePath(u"store.sqlite"_s)).ok());
        LocalBackupService restoring(other.filePath(u"Backups"_s));
        restoring.setModelContext(&empty);
        // The folder exists by now because the service was given its store on the line before the
        // copy; QFile::copy would not make it.
        QVERIFY(QFile::copy(env.backupPath(env.files().first()), other.filePath(u"Backups/backup-a.json"_s)));
        RestoreSummary summary;
        QVERIFY(restoring.restoreBackup(entry(u"backup-a.json"_s), nullptr, &summary).ok());
        QVERIFY(summary.notes.isEmpty());
        QVERIFY(restoring.createBackup().ok());
        // The copied file and the one just written. More would mean that the restore left
        // something in the folder.
        QCOMPARE(QDir(other.filePath(u"Backups"_s)).entryList(QDir::Files).size(), 2);
        QFile again(QDir(other.filePath(u"Backups"_s)).filePath(backupFileName(env.clock.now())));
        QVERIFY(again.open(QIODevice::ReadOnly));
        QCOMPARE(again.readAll(), sliced);
    }

    // Changes the library after a run has taken its list of rows. Rows removed meanwhile are left
    // out, edited ones are written as they stand when their turn comes, and added ones wait for
    // the next backup.
    void automaticBackup_rowsChangedBetweenSlices_fileFollowsThem()
    {
        Env env;
        backupfixture::fill(env.context);
        const QList<QUuid> documents = fillMany(env.context);
        QVERIFY(env.context.save().ok());
        env.service->setSliceBudget(0);
        // Document 30 is one of the four whose first task has a placement, so removing it leaves
        // two tasks and one placement pointing at nothing. Document 31 is the one edited.
        const QUuid goneId = documents.at(30), editedId = documents.at(31);
        QUuid goneTaskId, addedId;
        std::optional<core::Status> asked;
        betweenSlices(this, env.service.get(), env.scheduler, [&] {
            QVERIFY(env.service->isBackingUp());
            env.context.remove(env.context.firstWithId<model::Document>(goneId));
            // The last task in the list, so it has not been written when the first slice is over.
            model::TolvuTask *task = env.context.all<model::TolvuTask>().constLast();
            goneTaskId = task->id();
            env.context.remove(task);
            QVERIFY(env.context.save().ok());
            // Edited and not saved yet: the backup takes what the library holds.
            model::Document *edited = env.context.firstWithId<model::Document>(editedId);
            edited->setTitle(u"Edited"_s);
            edited->setContent(taskCardContent(QUuid::createUuid(), u"New card"_s));
            edited->setPlainText(u"Edited\nNew card"_s);
            auto *added = new model::Document(u"Added"_s, QString(), std::nullopt, u"Added"_s, nullptr);
            env.context.insert(added);
            addedId = added->id();
            // Asked while the run is under way, so it is skipped and counts as done.
            asked = env.service->createBackup();
        });

        env.service->startAutomaticBackups();
        env.scheduler.advance(0);
        QVERIFY(asked && asked->ok());
        QCOMPARE(env.log.count(u"⚠️ [Backup] Already backing up, skipping"_s), 1);
        QCOMPARE(env.files().size(), 1);
        const QString name = env.files().first();
        QVERIFY(env.log.contains(u"✅ [Backup] Created backup: "_s + name + u" (41 docs, 2 workspaces)"_s));
        const auto data = BackupData::decode(env.read(name));
        QVERIFY2(data.ok(), qPrintable(data.error()));
        // 42 documents at the start less the one removed. The one added is not among them.
        QCOMPARE(data->documents.size(), 41);
        const auto recordOf = [&](const QUuid &id) -> const BackupDocument * {
            for (const BackupDocument &record : data->documents) {
                if (record.id == core::uuidText(id))
                    return &record;
            }
            return nullptr;
        };
        // Both lookups give null: the removed document was still unwritten when its turn came, and
        // the added one is not on the run's list.
        QVERIFY(!recordOf(goneId));
        QVERIFY(!recordOf(addedId));
        const model::Document *edited = env.context.firstWithId<model::Document>(editedId);
        QVERIFY(recordOf(editedId));
        QCOMPARE(recordOf(editedId)->title, u"Edited"_s);
        QCOMPARE(recordOf(editedId)->plainText, edited->plainText());
        QVERIFY(recordOf(editedId)->content == edited->content());
        // 80 tasks less the one removed. The two tasks of the removed document are still rows of
        // the library and are written.
        QCOMPARE(data->tasks->size(), 79);
        QVERIFY(std::none_of(data->tasks->cbegin(), data->tasks->cend(),
                             [&](const BackupTask &task) { return task.id == core::uuidText(goneTaskId); }));
        const QList<BackupInfo> listed = env.service->listBackups();
        QCOMPARE(listed.size(), 1);
        QCOMPARE(listed.first().documentCount, 41);

        // The file restores. The two tasks of the document removed meanwhile point at a document
        // neither the file nor the new store holds, and one of them has a placement: those are named
        // and left out, nothing else.
        QTemporaryDir other;
        model::ModelContext empty;
        QVERIFY(empty.open(other.filePath(u"store.sqlite"_s)).ok());
        env.service->setModelContext(&empty);
        const auto inspected = env.service->inspectBackup(entry(name));
        QVERIFY2(inspected.ok(), qPrintable(inspected.error()));
        QStringList reasons;
        // Keeps the part after the last ": ", which is the reason. The names and ids before it are
        // random here and cannot be compared.
        for (const QString &note : inspected->notes)
            reasons << note.section(u": "_s, -1);
        QCOMPARE(reasons, (QStringList{u"its document is in neither the backup nor the store"_s,
                                       u"its document is in neither the backup nor the store"_s,
                                       u"its task is in neither the backup nor the store"_s}));
        // 79 tasks in the file less the two whose document is gone.
        QCOMPARE(inspected->tasks, std::optional<int>(77));
        QVERIFY(env.service->restoreBackup(entry(name)).ok());
        QCOMPARE(empty.all<model::Document>().size(), 41);
        QCOMPARE(empty.firstWithId<model::Document>(editedId)->title(), u"Edited"_s);
        QVERIFY(!empty.firstWithId<model::Document>(goneId));
    }

    // A run cut off by the service's end must leave neither a finished file nor a temporary one,
    // and must not count as a backup.
    void automaticBackup_serviceDestroyedMidRun_leavesNoFile()
    {
        Env env;
        backupfixture::fill(env.context);
        fillMany(env.context);
        QVERIFY(env.context.save().ok());
        env.service->setSliceBudget(0);
        // Hidden entries are listed as well, since a file still being written may be kept under a
        // hidden name.
        const auto entries = [&] {
            return QDir(env.backupsDir()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        };
        bool destroyed = false;
        betweenSlices(this, env.service.get(), env.scheduler, [&] {
            QVERIFY(env.service->isBackingUp());
            // The destruction happens between two slices, from a job of the scheduler and not from
            // inside one of the service's own signals.
            env.service.reset();
            destroyed = true;
        });

        env.service->startAutomaticBackups();
        env.scheduler.advance(0);
        QVERIFY(destroyed);
        // An hour on, neither the rest of the run nor the next automatic check may still fire for
        // the service that is gone.
        env.scheduler.advance(3'600'000);
        QCOMPARE(entries(), QStringList());
        QVERIFY(env.settings.string(u"lastBackupDate"_s).isEmpty());
        QVERIFY(!env.log.contains(u"Created backup"_s));
    }

    // An editor that opens a document mid-run gets the turns until its page has reported what it
    // loaded; the run then goes on.
    void automaticBackup_waitsWhileAnEditorOpens()
    {
        Env env;
        backupfixture::fill(env.context);
        fillMany(env.context);
        QVERIFY(env.context.save().ok());
        env.service->setSliceBudget(0);
        TaskReconciler reconciler;
        AutosaveManager autosave(nullptr, &reconciler);
        env.service->setTaskReconciler(&reconciler);
        model::Document *opened = env.context.all<model::Document>().first();
        // Starts the editor after the first slice. The reconciler is shared by the service and the
        // autosave manager, which is how the run learns that an editor is opening.
        betweenSlices(this, env.service.get(), env.scheduler, [&] { autosave.startEditing(opened); });

        env.service->startAutomaticBackups();
        // Half of the longest wait, so the run must still be holding back and not yet have given
        // up waiting.
        env.scheduler.advance(TaskReconciler::openWaitMs / 2);
        QVERIFY(autosave.isOpeningEditor());
        QVERIFY(env.service->isBackingUp());
        QVERIFY(!env.log.contains(u"Created backup"_s));

        // The page's first report ends the opening. The run looks again at intervals of
        // openPollMs, so one such interval is enough for it to go on and end.
        autosave.contentDidChange(opened->id(), QByteArray("{\"type\":\"doc\"}"), QString(), 0);
        env.scheduler.advance(TaskReconciler::openPollMs);
        QVERIFY(!env.service->isBackingUp());
        QCOMPARE(env.files().size(), 1);
        QVERIFY(BackupData::decode(env.read(env.files().first())).ok());
    }

    void automaticBackup_eventLoopTurnsDuringTheRun()
    {
        // A scheduler on the real event loop in place of the one moved by hand, with the file
        // synced on another thread. This is close to how the service runs in the program.
        core::QtScheduler loop;
        Env env;
        // Declared after env, so it takes the place of the scheduler Env has set, and gives it
        // back before env is destroyed.
        const core::ScopedScheduler onTheLoop(&loop);
        backupfixture::fill(env.context);
        fillMany(env.context);
        QVERIFY(env.context.save().ok());
        env.service->setSliceBudget(0);
        env.service->setSyncsInBackground(true);
        std::optional<bool> ranDuringTheRun;
        bool posted = false;
        connect(env.service.get(), &LocalBackupService::progress, this, [&](LocalBackupService::Activity, int, int) {
            if (std::exchange(posted, true))
                return;
            // A queued call needs a turn of the event loop. That it finds the backup still running
            // shows that the loop turned between two slices. If it never ran, the optional would
            // stay empty and the check would fail.
            QMetaObject::invokeMethod(
                this, [&] { ranDuringTheRun = env.service->isBackingUp(); }, Qt::QueuedConnection);
        });

        env.service->startAutomaticBackups();
        // Returns to the event loop until the condition holds or the time is up, which a plain
        // comparison would not do.
        QTRY_COMPARE(env.files().size(), 1);
        QTRY_VERIFY(!env.service->isBackingUp());
        QCOMPARE(ranDuringTheRun, std::optional<bool>(true));
        QVERIFY(BackupData::decode(env.read(env.files().first())).ok());
    }

    // Destroys the service in the short time between the last record and the word that the file is
    // on the disk.
    void automaticBackup_serviceDestroyedWhileItsFileSyncs_leavesNoFile()
    {
        core::QtScheduler loop;
        Env env;
        const core::ScopedScheduler onTheLoop(&loop);
        backupfixture::fill(env.context);
        fillMany(env.context);
        QVERIFY(env.context.save().ok());
        env.service->setSliceBudget(0);
        env.service->setSyncsInBackground(true);
        bool destroyed = false;
        // Queued with the last record, so it runs before the service hears that the file is on the disk.
        connect(env.service.get(), &LocalBackupService::progress, this,
                [&](LocalBackupService::Activity, int completed, int total) {
                    // total counts the end of the run as a step of its own, so total - 1 means
                    // that the records are written and the file has yet to be finished.
                    if (completed != total - 1)
                        return;
                    QMetaObject::invokeMethod(
                        this,
                        [&] {
                            QVERIFY(env.service->isBackingUp());
                            env.service.reset();
                            destroyed = true;
                        },
                        Qt::QueuedConnection);
                });

        env.service->startAutomaticBackups();
        QTRY_VERIFY(destroyed);
        // The service waited for the thread as it went; what the thread's end queued is delivered now.
        QCoreApplication::sendPostedEvents();
        // Looks at hidden entries too: the file's temporary form would have to be gone as well.
        QCOMPARE(QDir(env.backupsDir()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList());
        QVERIFY(!env.log.contains(u"Created backup"_s));
    }

    // Asks for a backup while the queued one has written its records and waits for the disk. The
    // call finishes that one before it answers, so the caller has a whole file when it returns.
    void createBackup_whileTheQueuedBackupWaitsForTheDisk_endsThatOneAndSkips()
    {
        core::QtScheduler loop;
        Env env;
        const core::ScopedScheduler onTheLoop(&loop);
        backupfixture::fill(env.context);
        fillMany(env.context);
        QVERIFY(env.context.save().ok());
        env.service->setSliceBudget(-1); // every record in one turn, then the wait for the disk
        env.service->setSyncsInBackground(true);
        std::optional<core::Status> asked;
        QStringList filesWhenAnswered;
        connect(env.service.get(), &LocalBackupService::progress, this,
                [&](LocalBackupService::Activity, int completed, int total) {
                    if (completed != total - 1)
                        return;
                    QMetaObject::invokeMethod(
                        this,
                        [&] {
                            QVERIFY(env.service->isBackingUp());
                            asked = env.service->createBackup();
                            // Taken inside the same call, right after the answer. It shows that
                            // the file was in place by then and did not arrive in a later turn.
                            filesWhenAnswered = env.files();
                        },
                        Qt::QueuedConnection);
                });

        env.service->startAutomaticBackups();
        QTRY_VERIFY(asked.has_value());
        QVERIFY(asked->ok());
        QCOMPARE(filesWhenAnswered.size(), 1);
        QVERIFY(!env.service->isBackingUp());
        QCOMPARE(env.log.count(u"⚠️ [Backup] Already backing up, skipping"_s), 1);
        QCOMPARE(env.log.lines().filter(u"Created backup"_s).size(), 1);
        // The thread ended before createBackup returned; its end, delivered now, changes nothing.
        QCoreApplication::sendPostedEvents();
        // The late word from the thread must not finish the run a second time, so neither the
        // files nor the log may change.
        QCOMPARE(env.files(), filesWhenAnswered);
        QCOMPARE(env.log.lines().filter(u"Created backup"_s).size(), 1);
        QVERIFY(BackupData::decode(env.read(env.files().first())).ok());
    }

    // From the worker's threshold on, the window's thread takes no records: it begins the run, and the
    // worker reads them from the store and writes the file, the same file as one written from the library.
    void automaticBackup_largeLibrary_readsItsRecordsOnTheWorker()
    {
        WorkerEnv run;
        Env &env = run.env;
        core::ManualExecutor &worker = run.worker;
        QVERIFY(env.context.save().ok());
        // Taking the records on this thread would fail the backup.
        for (const model::ModelSchema *schema :
             {&model::Document::staticSchema(), &model::Workspace::staticSchema(), &model::TolvuTask::staticSchema(),
              &model::StatusDefinition::staticSchema(), &model::TaskSchedule::staticSchema()})
            env.context.failFetch(schema->index, 1, u"read on the window's thread"_s);
        QList<std::pair<int, int>> shown;
        connect(env.service.get(), &LocalBackupService::progress, this,
                [&](LocalBackupService::Activity, int completed, int total) { shown.append({completed, total}); });
        const QByteArray library = env.snapshot().encode();

        env.service->startAutomaticBackups();
        env.scheduler.advance(0);
        QVERIFY(env.service->isBackingUp());
        // One job waits and neither progress nor a file can be seen, so the turn on this thread
        // did no more than begin the run.
        QCOMPARE(worker.pendingCount(), 1);
        QCOMPARE(shown, (QList<std::pair<int, int>>()));
        QCOMPARE(env.files(), QStringList());

        worker.runAll();
        QCoreApplication::sendPostedEvents();
        QVERIFY(!env.service->isBackingUp());
        QCOMPARE(env.files().size(), 1);
        const QString name = env.files().first();
        // The worker reads the rows from the store and not from the library's objects, yet its
        // file has to be the same as the library encoded on this thread.
        QCOMPARE(env.read(name), library);
        QVERIFY(env.log.contains(u"✅ [Backup] Created backup: "_s + name + u" (42 docs, 2 workspaces)"_s));
        QCOMPARE(env.settings.string(u"lastBackupDate"_s), formatBackupDate(backupfixture::backupTime()));
        const int records = 42 + 2 + 80 + 1 + 4; // documents, workspaces, tasks, statuses, placements
        // 129 records and the end of the run make 130 steps. The progress is reported on this
        // thread once the worker's events are delivered, from 0 to 130.
        QCOMPARE(shown.first(), std::make_pair(0, records + 1));
        QCOMPARE(shown.last(), std::make_pair(records + 1, records + 1));
    }

    // A backup on the worker holds the library as it stood when the run began: the rows not saved by
    // then as the library held them, and none of what is written, saved or removed while the worker
    // reads the store.
    void automaticBackup_onTheWorker_documentsWrittenMeanwhileLeaveTheFileAsAtTheStart()
    {
        WorkerEnv run;
        Env &env = run.env;
        core::ManualExecutor &worker = run.worker;
        const QList<QUuid> &documents = run.documents;
        QVERIFY(env.context.save().ok());
        // Changes the three fields a backup takes from an edited document, so a mix of old and new
        // values in one record would show in the comparison.
        const auto write = [&](const QUuid &id, const QString &title) {
            model::Document *document = env.context.firstWithId<model::Document>(id);
            document->setTitle(title);
            document->setContent(taskCardContent(QUuid::createUuid(), title));
            document->setPlainText(title + u"\nCard"_s);
        };
        const auto add = [&](const QString &title) {
            auto *document = new model::Document(title, QString(), std::nullopt, title, nullptr);
            env.context.insert(document);
            addTask(env.context, QUuid::createUuid(), title, document->id());
        };
        // Not saved when the run begins: an edit, a new document with a task, a removal of each kind.
        write(documents.at(3), u"Edited, not saved"_s);
        add(u"New, not saved"_s);
        env.context.remove(env.context.firstWithId<model::Document>(documents.at(5)));
        env.context.remove(env.context.all<model::TolvuTask>().at(7));
        env.context.remove(env.context.all<model::TaskSchedule>().first());
        // The measure for the file: the library with its unsaved edit, addition and removals. It
        // still counts 42 documents, since one was added and one removed.
        const QByteArray atTheStart = env.snapshot().encode();

        env.service->startAutomaticBackups();
        env.scheduler.advance(0);
        QCOMPARE(worker.pendingCount(), 1);
        // Between the worker's parts, this thread writes, adds and removes documents and tasks and saves.
        for (int part = 1; worker.pendingCount() > 0; ++part) {
            worker.run(0);
            // The same document that had an unsaved edit when the run began is changed again, so
            // the file has to hold the first edit and not the later one.
            write(documents.at(3), u"Edited again in part %1"_s.arg(part));
            write(documents.at(10 + part), u"Written in part %1"_s.arg(part));
            add(u"Added in part %1"_s.arg(part));
            env.context.remove(env.context.firstWithId<model::Document>(documents.at(20 + part)));
            env.context.all<model::TolvuTask>().first()->setTitle(u"Task written in part %1"_s.arg(part));
            env.context.remove(env.context.all<model::TolvuTask>().last());
            // Each save commits the changes to the same store the worker is reading, so the file
            // stays as at the start only if the worker keeps to one state of it.
            QVERIFY(env.context.save().ok());
        }
        QCoreApplication::sendPostedEvents();

        QVERIFY(!env.service->isBackingUp());
        QCOMPARE(env.files().size(), 1);
        const QString name = env.files().first();
        QVERIFY(BackupData::decode(env.read(name)).ok());
        // Byte for byte the library at the start: nothing written, added or removed between the
        // parts has reached the file.
        QCOMPARE(env.read(name), atTheStart);
        QVERIFY(env.log.contains(u"✅ [Backup] Created backup: "_s + name + u" (42 docs, 2 workspaces)"_s));
    }

    // An edit whose save the store's writer holds when a backup on the worker begins is in the file: the
    // run stores it first.
    void automaticBackup_onTheWorker_holdsAnEditTheStoresWriterHolds()
    {
        WorkerEnv run;
        Env &env = run.env;
        QVERIFY(env.context.save().ok());
        model::Document *document = env.context.firstWithId<model::Document>(run.documents.at(3));
        document->setTitle(u"Edited, with the writer"_s);
        document->setContent(taskCardContent(QUuid::createUuid(), u"Edited, with the writer"_s));
        document->setPlainText(u"Edited, with the writer\nCard"_s);
        // Hands the save to the store's writer. The context then has no changes of its own,
        // although the edit need not be in the store yet, so hasChanges() alone would not tell the
        // run that something is on its way.
        QVERIFY(env.context.saveOnWriter().ok());
        QVERIFY(env.context.writerHolds());
        QVERIFY(!env.context.hasChanges());
        const QByteArray edited = env.snapshot().encode();

        env.service->startAutomaticBackups();
        env.scheduler.advance(0);
        // Beginning the run has brought the writer's work to its end, so the worker finds the edit
        // when it reads the store.
        QVERIFY(!env.context.writerHolds());
        run.runToTheEnd();
        QCOMPARE(env.files().size(), 1);
        QCOMPARE(env.read(env.files().first()), edited);
        // Read through a separate connection, so the edit was committed and is not just held in
        // memory.
        QVERIFY(committedTitles(env.context.path()).contains(u"Edited, with the writer"_s));
    }

    // Quitting while the worker writes the file leaves nothing behind: not the file, nor its part.
    void automaticBackup_onTheWorker_serviceDestroyedMidRun_leavesNoFile()
    {
        WorkerEnv run;
        Env &env = run.env;
        core::ManualExecutor &worker = run.worker;
        QVERIFY(env.context.save().ok());
        const auto entries = [&] {
            return QDir(env.backupsDir()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        };

        env.service->startAutomaticBackups();
        env.scheduler.advance(0);
        worker.run(0);
        worker.run(0); // the file is open, its documents handed to the writing thread
        // One part of the run is still to come when the service goes. That job runs below without
        // a service to report to and has to clear up after itself.
        QCOMPARE(worker.pendingCount(), 1);
        QVERIFY(env.service->isBackingUp());
        env.service.reset();
        worker.runAll();
        QCoreApplication::sendPostedEvents();
        QCOMPARE(entries(), QStringList());
        QVERIFY(env.settings.string(u"lastBackupDate"_s).isEmpty());
        QVERIFY(!env.log.contains(u"Created backup"_s));
    }

    // Two ways of running, in slices and on the worker, each with an end that succeeds and one
    // that fails.
    void startBackup_tellsTheRunsEnd_data()
    {
        QTest::addColumn<bool>("onTheWorker");
        QTest::addColumn<bool>("folderGone");
        QTest::newRow("in slices") << false << false;
        QTest::newRow("on the worker") << true << false;
        QTest::newRow("in slices, folder gone meanwhile") << false << true;
        QTest::newRow("on the worker, folder gone meanwhile") << true << true;
    }

    // The backup goes as the automatic one does; the caller hears once, when it has ended, how it ended.
    void startBackup_tellsTheRunsEnd()
    {
        QFETCH(bool, onTheWorker);
        QFETCH(bool, folderGone);
        WorkerEnv run;
        Env &env = run.env;
        run.saveAndRunOn(onTheWorker);
        // On the worker, taking the records on this thread would fail the backup.
        if (onTheWorker)
            env.context.failFetch(model::Document::staticSchema().index, 1, u"read on the window's thread"_s);
        int progressShown = 0;
        // What the caller can see at the moment it is told. The run has to be over by then, with
        // its file in place and its date set, so that the caller may act on it at once.
        struct Ended
        {
            core::Status status;
            bool backingUp;
            QStringList files;
            std::optional<QDateTime> lastBackupDate;
        };
        QList<Ended> ended;
        QObject receiver;
        env.service->startBackup(&receiver, [&](const core::Status &status) {
            ended.append({status, env.service->isBackingUp(), env.files(), env.service->lastBackupDate()});
        });
        // The call returns before the run has ended. On the worker a job is waiting; in slices the
        // first one is still to come.
        QVERIFY(ended.isEmpty());
        QVERIFY(env.service->isBackingUp());
        QCOMPARE(env.files(), QStringList());
        QCOMPARE(run.worker.pendingCount(), onTheWorker ? 1 : 0);
        if (folderGone)
            QVERIFY(QDir(env.backupsDir()).removeRecursively());

        // Nothing is heard before the run's end, whenever the caller looks.
        const QMetaObject::Connection watching =
            connect(env.service.get(), &LocalBackupService::progress, this, [&] {
                ++progressShown;
                QVERIFY(ended.isEmpty());
            });
        run.runToTheEnd();
        // The backup taken at the end of this test reports progress too, and by then ended is no
        // longer empty.
        disconnect(watching);
        QVERIFY(!env.service->isBackingUp());
        QCOMPARE(ended.size(), 1);
        QVERIFY(!ended.first().backingUp);
        if (!onTheWorker)
            QVERIFY2(progressShown > 10, qPrintable(QString::number(progressShown)));
        if (folderGone) {
            QVERIFY(!ended.first().status.ok());
            // The file's name follows in the message, so the start of the text is compared.
            QVERIFY2(ended.first().status.error().startsWith(u"Could not write backup file backup-"_s),
                     qPrintable(ended.first().status.error()));
            // A failed run leaves the date of the last backup as it was. Here there was none, so
            // the next check will try again.
            QCOMPARE(ended.first().lastBackupDate, std::optional<QDateTime>());
            QVERIFY(env.settings.string(u"lastBackupDate"_s).isEmpty());
            QVERIFY(!env.log.containsPrefix(u"✅ [Backup] Created backup: "_s));
        } else {
            QVERIFY2(ended.first().status.ok(), qPrintable(ended.first().status.error()));
            QCOMPARE(ended.first().files.size(), 1);
            QVERIFY(env.log.contains(u"✅ [Backup] Created backup: "_s + ended.first().files.first()
                                     + u" (42 docs, 2 workspaces)"_s));
            QCOMPARE(ended.first().lastBackupDate, std::optional<QDateTime>(env.clock.now()));
            QCOMPARE(env.read(ended.first().files.first()), env.snapshot().encode());
        }
        // Another backup ends without telling this caller again (on the worker rows, the first fetch on
        // this thread fails it: none came before).
        QVERIFY(QDir().mkpath(env.backupsDir()));
        // A second later, so the next file gets a name of its own.
        env.clock.advance(1000);
        const core::Status again = env.service->createBackup();
        if (onTheWorker)
            QCOMPARE(again.error(), u"read on the window's thread"_s);
        else
            QVERIFY(again.ok());
        // The callback belonged to the run it was given for and is not kept for later ones.
        QCOMPARE(ended.size(), 1);
    }

    void startBackup_refused_answersBeforeReturning_data()
    {
        // Each row names a state in which startBackup cannot begin a run of its own.
        QTest::addColumn<QString>("situation");
        QTest::newRow("no store") << u"no store"_s;
        QTest::newRow("during a backup in slices") << u"slices"_s;
        QTest::newRow("during a backup on the worker") << u"worker"_s;
        QTest::newRow("during another startBackup") << u"started"_s;
    }

    // Without a store it fails; during a run it is skipped as createBackup skips, and counts as done.
    void startBackup_refused_answersBeforeReturning()
    {
        QFETCH(QString, situation);
        WorkerEnv run;
        Env &env = run.env;
        // All situations but the one in slices keep the worker's threshold, so their runs stand
        // still until the test runs the worker.
        run.saveAndRunOn(situation != u"slices");
        QList<core::Status> ended;
        // The answer has to have come by the time startBackup returns. A caller refused this way
        // would otherwise wait for an end that is not coming.
        const auto ask = [&] {
            const qsizetype before = ended.size();
            env.service->startBackup(this, [&](const core::Status &status) { ended.append(status); });
            QCOMPARE(ended.size(), before + 1);
        };
        if (situation == u"no store") {
            env.service->setModelContext(nullptr);
            ask();
            QCOMPARE(ended.first().error(), u"Backup service not configured"_s);
            QVERIFY(!env.service->isBackingUp());
            return;
        }
        if (situation == u"started") {
            QObject first;
            // Its receiver lives in this block alone and is gone when the run ends, so the first
            // caller's answer plays no part in the counts below.
            env.service->startBackup(&first, [](const core::Status &) {});
            ask();
        } else if (situation == u"slices") {
            // The question is put from between two slices, when a run in slices is truly half
            // done.
            betweenSlices(this, env.service.get(), env.scheduler, ask);
            env.service->startAutomaticBackups();
        } else {
            env.service->startAutomaticBackups();
            env.scheduler.advance(0);
            QCOMPARE(run.worker.pendingCount(), 1);
            ask();
        }
        run.runToTheEnd();
        // One answer from the refused call and none from the end of the run, which belongs to
        // somebody else.
        QCOMPARE(ended.size(), 1);
        QVERIFY(ended.first().ok());
        QCOMPARE(env.log.count(u"⚠️ [Backup] Already backing up, skipping"_s), 1);
        QCOMPARE(env.log.lines().filter(u"Created backup"_s).size(), 1);
        // The run that was under way is not disturbed by the refused call and still gives its
        // file.
        QCOMPARE(env.files().size(), 1);
    }

    void startBackup_callerOrServiceGone_data()
    {
        QTest::addColumn<bool>("onTheWorker");
        QTest::addColumn<bool>("serviceGone");
        QTest::newRow("caller gone, in slices") << false << false;
        QTest::newRow("caller gone, on the worker") << true << false;
        QTest::newRow("service gone, in slices") << false << true;
        QTest::newRow("service gone, on the worker") << true << true;
    }

    // A caller that goes away mid-run is not called, and the backup ends without it; a service that goes
    // away drops its run, leaving no file, and calls nobody.
    void startBackup_callerOrServiceGone()
    {
        QFETCH(bool, onTheWorker);
        QFETCH(bool, serviceGone);
        WorkerEnv run;
        Env &env = run.env;
        run.saveAndRunOn(onTheWorker);
        // Held by pointer so that it can be destroyed while the run goes on.
        auto receiver = std::make_unique<QObject>();
        bool called = false;
        env.service->startBackup(receiver.get(), [&](const core::Status &) { called = true; });
        // Checks that the run is still going before taking one side away; otherwise the test would
        // show nothing about a run cut short.
        const auto goAway = [&] {
            QVERIFY(env.service->isBackingUp());
            if (serviceGone)
                env.service.reset();
            else
                receiver.reset();
        };
        if (onTheWorker) {
            run.worker.run(0); // the file is open
            goAway();
        } else {
            betweenSlices(this, env.service.get(), env.scheduler, goAway);
        }
        run.runToTheEnd();
        // Holds for both sides: with the caller gone its callback would touch an object that no
        // longer exists, and with the service gone there is no run left to tell of.
        QVERIFY(!called);
        if (serviceGone) {
            QCOMPARE(QDir(env.backupsDir()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                     QStringList());
            QVERIFY(!env.log.containsPrefix(u"✅ [Backup] Created backup: "_s));
        } else {
            // Shows that goAway did run. In slices it is called from a queued job, and a run
            // without progress would never have reached it.
            QVERIFY(!receiver);
            QVERIFY(!env.service->isBackingUp());
            QCOMPARE(env.files().size(), 1);
            QVERIFY(env.log.containsPrefix(u"✅ [Backup] Created backup: "_s));
        }
    }

    // Fails a backup at its beginning, when the records are fetched, and at its end, when the file
    // is written.
    void createBackup_failure_keepsLastDateAndEndsTheRun_data()
    {
        QTest::addColumn<bool>("failFetch");
        QTest::newRow("fetch fails") << true;
        QTest::newRow("write fails") << false;
    }

    void createBackup_failure_keepsLastDateAndEndsTheRun()
    {
        QFETCH(bool, failFetch);
        Env env(u"2024-03-05T08:00:00Z"_s);
        if (failFetch) {
            env.context.failFetch(model::Workspace::staticSchema().index, 1, u"disk on fire"_s);
        } else {
            QVERIFY(QDir(env.backupsDir()).removeRecursively());
            // A plain file now has the name of the folder, so making the folder anew fails as well
            // and the backup has nowhere to write.
            QFile blocker(env.backupsDir());
            QVERIFY(blocker.open(QIODevice::WriteOnly));
        }
        const core::Status status = env.service->createBackup();
        QVERIFY(!status.ok());
        if (failFetch)
            QCOMPARE(status.error(), QStringLiteral("disk on fire"));
        else
            QVERIFY(status.error().startsWith(u"Could not write backup file backup-"_s));
        QVERIFY(!env.service->isBackingUp());
        // The date of the earlier backup stays, both in the service and in the settings. With a
        // new date the next automatic backup would wait for an hour although no file was made.
        QCOMPARE(env.service->lastBackupDate(), std::optional<QDateTime>(utc("2024-03-05T08:00:00Z")));
        // The text has to be the one stored at the start, unchanged by the failed run.
        QCOMPARE(env.settings.string(u"lastBackupDate"_s), QStringLiteral("2024-03-05T08:00:00Z"));
    }

    void hourlyCheck_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<qint64>("advanceSeconds");
        QTest::addColumn<int>("backups");
        // The clock starts at 2024-03-05T10:20:30.750Z.
        QTest::newRow("first start: at once") << "" << qint64(0) << 1;
        QTest::newRow("30 min ago: not at once") << "2024-03-05T09:50:30Z" << qint64(0) << 0;
        // After 900 seconds the last backup is 45 minutes old, which is too young. After 1800
        // seconds, the next row, the clock stands at 10:50:30.750 and the hour since 09:50:30 is
        // over.
        QTest::newRow("30 min ago: not at the first check") << "2024-03-05T09:50:30Z" << qint64(900) << 0;
        QTest::newRow("30 min ago: at the second check") << "2024-03-05T09:50:30Z" << qint64(1800) << 1;
        QTest::newRow("two hours ago: at once") << "2024-03-05T08:20:30Z" << qint64(0) << 1;
        QTest::newRow("not a date: at once") << "yesterday" << qint64(0) << 1;
        // Read as a date this would be 20 minutes old and no backup would follow. The backup at
        // once shows that a text with a fraction is not accepted.
        QTest::newRow("fraction is not a stored date: at once") << "2024-03-05T10:00:00.5Z" << qint64(0) << 1;
        // A date ahead of the clock, as after the clock was set back, would otherwise hold off
        // backups until that time is reached.
        QTest::newRow("in the future: at once") << "2024-03-05T15:00:00Z" << qint64(0) << 1;
        // The first backup is made at once, the second when the clock has moved on by 3600
        // seconds.
        QTest::newRow("after a backup: the next an hour later") << "" << qint64(3600) << 2;
    }

    void hourlyCheck()
    {
        QFETCH(QString, stored);
        QFETCH(qint64, advanceSeconds);
        QFETCH(int, backups);
        Env env(stored);
        env.service->startAutomaticBackups();
        env.service->startAutomaticBackups(); // a second call replaces the timer
        QCOMPARE(env.files().size(), 0);      // the run is queued, not done inside the call
        env.scheduler.advance(0);
        // Moves in steps of 15 minutes, the interval of the checks, so the clock shows each check
        // its own time.
        for (qint64 s = 0; s < advanceSeconds; s += 900)
            env.scheduler.advance(900'000);
        QCOMPARE(env.files().size(), backups);
        // One waiting entry is the timer of the next check. Two would mean that the second start
        // left the first timer in place.
        QCOMPARE(env.scheduler.pendingCount(), 1);
    }

    // The service's end has to take its timer along, together with the first run that
    // startAutomaticBackups has queued but not yet begun.
    void hourlyCheck_stopsWithTheService()
    {
        auto env = std::make_unique<Env>();
        env->service->startAutomaticBackups();
        env->service.reset();
        env->scheduler.advance(3'600'000);
        QCOMPARE(env->files().size(), 0);
    }

    void withoutContext_backupAndRestoreAreNotConfigured()
    {
        Env env;
        env.service->setModelContext(nullptr);
        env.write(u"backup-a.json"_s, backupfixture::golden());
        QCOMPARE(env.service->createBackup().error(), QStringLiteral("Backup service not configured"));
        QCOMPARE(env.service->restoreBackup(entry(u"backup-a.json"_s)).error(),
                 QStringLiteral("Backup service not configured"));
        // Listing and deleting work on the folder alone, so they go on without a store. Backup and
        // restore need its rows and are refused.
        QCOMPARE(env.service->listBackups().size(), 1);
        QVERIFY(env.service->deleteBackup(entry(u"backup-a.json"_s)).ok());
    }

    void restore_missingFile_isNotFound_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("gone") << "backup-gone.json";
        // This file does exist, next to the Backups folder. It is refused because the name leads
        // out of the folder, not because nothing is there.
        QTest::newRow("outside the folder") << "../store.sqlite";
        // An empty name joined to the folder's path would give the folder itself.
        QTest::newRow("empty") << "";
    }

    void restore_missingFile_isNotFound()
    {
        QFETCH(QString, name);
        Env env;
        QCOMPARE(env.service->restoreBackup(entry(name)).error(), QStringLiteral("Backup file not found"));
    }

    void deleteBackup_removesTheFileOrReportsWhy()
    {
        Env env;
        env.write(u"backup-a.json"_s, "{}");
        QVERIFY(env.service->deleteBackup(entry(u"backup-a.json"_s)).ok());
        QVERIFY(env.files().isEmpty());
        QVERIFY(env.log.contains(u"🗑️ [Backup] Deleted backup: backup-a.json"_s));
        // The file is gone after the first call, so a second one has to report an error and not
        // pass as done. The system's reason follows the colon.
        QVERIFY(env.service->deleteBackup(entry(u"backup-a.json"_s)).error().startsWith(
            u"Could not delete backup file backup-a.json: "_s));
        QVERIFY(!env.service->deleteBackup(entry(u"../store.sqlite"_s)).ok());
        // The store lies at the path that the refused name leads to, so it has to be there still.
        QVERIFY(QFile::exists(env.storePath()));
    }

    void restore_saveFails_leavesTheLibraryAndItsListsAsBefore_data()
    {
        QTest::addColumn<bool>("started");  // startRestore, else restoreBackup
        QTest::addColumn<bool>("library"); // over the library the backup came from, changed since
        QTest::addColumn<bool>("checked");  // the file read by startInspect first, as the page asks
        QTest::newRow("restoreBackup, into an empty store") << false << false << false;
        QTest::newRow("restoreBackup, over a changed library with an edit not saved") << false << true << false;
        QTest::newRow("startRestore, into an empty store") << true << false << false;
        QTest::newRow("startRestore, over a changed library with an edit not saved") << true << true << false;
        QTest::newRow("startRestore of a checked file, into an empty store") << true << false << true;
        QTest::newRow("startRestore of a checked file, over a changed library") << true << true << true;
    }

    // A restore whose save is refused must leave no trace in memory. Otherwise the next save would
    // write part of it, and the lists would show rows the store does not hold.
    void restore_saveFails_leavesTheLibraryAndItsListsAsBefore()
    {
        QFETCH(bool, started);
        QFETCH(bool, library);
        QFETCH(bool, checked);
        core::ManualExecutor worker;
        const core::ScopedExecutor onTheWorker(&worker);
        Env env;
        QString name = u"backup-a.json"_s;
        if (library) {
            backupfixture::fill(env.context);
            const QList<QUuid> documents = fillMany(env.context);
            QVERIFY(env.context.save().ok());
            QVERIFY(env.service->createBackup().ok());
            // In these rows the backup is of the same library, so the restore has rows to update,
            // to insert and to bring back. An empty store would exercise insertion alone.
            name = backupFileName(env.clock.now());
            // Since the backup: a workspace renamed and moved, a document's cards and tasks changed, a
            // document and a task gone, a document made; saved. Then an edit and a workspace not saved.
            model::Workspace *archive = env.context.firstWithId<model::Workspace>(backupfixture::kArchive);
            archive->setName(u"Old things"_s);
            archive->setParentWorkspace(nullptr);
            model::Document *changed = env.context.firstWithId<model::Document>(documents.at(3));
            changed->setContent(taskCardContent(kA, u"Replaced"_s));
            addTask(env.context, kA, u"Replaced"_s, changed->id());
            // Marks the tasks the document had before deleted and spares the one whose card now
            // stands in it, so that cards and tasks agree before the restore.
            for (model::TolvuTask *task : env.context.indexed<model::TolvuTask>(model::TolvuTask::SourceDocumentIdColumn,
                                                                                 changed->id())) {
                if (task->id() != kA)
                    task->markDeleted(env.clock.now());
            }
            env.context.remove(env.context.firstWithId<model::Document>(documents.at(5)));
            env.context.remove(env.context.all<model::TolvuTask>().first());
            env.context.insert(new model::Document(u"Since"_s, QString(), std::nullopt, QString(), nullptr));
            QVERIFY(env.context.save().ok());
            env.context.firstWithId<model::Document>(documents.at(7))->setTitle(u"Typed, not saved"_s);
            addWorkspace(env.context, kD, u"Not saved"_s);
        } else {
            env.write(name, backupfixture::golden());
        }
        model::DocumentStore documentStore;
        documentStore.setModelContext(&env.context);
        // Fills the lists before the state is taken. A store that had not been refreshed would
        // change its lists later for reasons of its own.
        documentStore.refresh();
        model::TaskStore taskStore;
        taskStore.setModelContext(&env.context);
        taskStore.refresh();
        TaskReconciler reconciler;
        reconciler.setTaskStore(&taskStore);
        reconciler.setModelContext(&env.context);
        env.service->setTaskReconciler(&reconciler);
        RestoredRowsRecorder recorder;
        recorder.context = &env.context;
        env.service->setSyncCoordinator(&recorder);
        // Goes the page's way: the file is checked first and its records are kept, so the restore
        // below starts from those and not from the file.
        if (checked) {
            bool answered = false;
            env.service->startInspect(entry(name), this, [&](const auto &summary) { answered = summary.ok(); });
            worker.runAll();
            QCoreApplication::sendPostedEvents();
            QVERIFY(answered);
            QVERIFY(env.service->holdsInspected());
        }
        // Refreshes of the stores queued by the edits above are delivered now, so that they are
        // part of the state before and not taken for an effect of the restore.
        QCoreApplication::sendPostedEvents();
        const LibraryState before = LibraryState::of(env.context, documentStore, taskStore);

        // Set after the last save of the preparation, so it is the restore's own save that fails.
        env.context.failNextSave(u"database or disk is full"_s);
        std::optional<core::Status> ended;
        if (started) {
            env.service->startRestore(entry(name), this, [&](const core::Status &status, const auto &) { ended = status; });
            runRestore(*env.service, worker, env.scheduler);
        } else {
            ended = env.service->restoreBackup(entry(name));
        }
        QVERIFY(ended);
        QVERIFY(!ended->ok());
        QCOMPARE(ended->error(), u"database or disk is full (nothing was changed)"_s);
        QVERIFY(!env.service->isRestoring());
        // Nothing of it is listed, held for the next save, sent or reconciled.
        QCoreApplication::sendPostedEvents();
        // Compares rows, lists, waiting inserts and written marks at once, which is everything a
        // restore could have left behind in this state.
        QVERIFY(LibraryState::of(env.context, documentStore, taskStore) == before);
        // The rows are handed on after the save, and the cards are gone over after it too. Without
        // a save neither may happen.
        QVERIFY(recorder.sent.isEmpty());
        QVERIFY(!env.log.contains(u"[TaskReconciler]"_s));
        QVERIFY(!env.log.contains(u"✅ [Backup] Restored"_s));
        QVERIFY(env.log.contains(u"❌ [Backup] Restore failed, nothing was changed: database or disk is full"_s));

        // Once saving works again the store holds the library as it was, the edit not saved included.
        QVERIFY(env.context.save().ok());
        model::ModelContext reopened;
        QVERIFY(reopened.open(env.storePath()).ok());
        // Compares the store's rows on the disk with the library in memory as it was before the
        // restore.
        QCOMPARE(backupfixture::snapshot(reopened).encode(), before.rows);
    }

    void startRestore_endsAsRestoreBackupDoes_data()
    {
        QTest::addColumn<bool>("tasksInFile");
        QTest::newRow("a file with tasks") << true;
        QTest::newRow("a file written before backups held tasks") << false;
    }

    void startRestore_endsAsRestoreBackupDoes()
    {
        QFETCH(bool, tasksInFile);
        core::ManualExecutor worker;
        const core::ScopedExecutor onTheWorker(&worker);
        // The same library restored both ways into empty stores.
        QByteArray file;
        {
            // In a block of its own, so that the source library and its settings are gone before
            // the first store to restore into is made.
            Env source;
            backupfixture::fill(source.context);
            fillMany(source.context);
            QVERIFY(source.context.save().ok());
            BackupData data = source.snapshot();
            if (!tasksInFile) {
                // Without the three arrays the file is like one from before backups held tasks,
                // and the tasks have to come from the cards.
                data.tasks.reset();
                data.statusDefinitions.reset();
                data.taskSchedules.reset();
            }
            file = data.encode();
        }
        std::optional<QByteArray> restoredRows;
        // The synchronous way runs first and leaves its rows as the measure for the started one.
        // Both begin at the same clock time, so stamped dates agree as well.
        for (const bool started : {false, true}) {
            Env env;
            env.write(u"backup-a.json"_s, file);
            model::TaskStore taskStore;
            taskStore.setModelContext(&env.context);
            TaskReconciler reconciler;
            reconciler.setTaskStore(&taskStore);
            reconciler.setModelContext(&env.context);
            env.service->setTaskReconciler(&reconciler);
            env.service->setSliceBudget(0);
            QList<std::pair<int, int>> steps;
            connect(env.service.get(), &LocalBackupService::progress, this,
                    [&](LocalBackupService::Activity activity, int completed, int total) {
                        QCOMPARE(activity, LocalBackupService::Activity::Restore);
                        steps.append({completed, total});
                    });
            LocalBackupService::RestoreResult result;
            if (started) {
                std::optional<core::Status> ended;
                env.service->startRestore(entry(u"backup-a.json"_s), this,
                                          [&](const core::Status &status, const LocalBackupService::RestoreResult &r) {
                                              ended = status;
                                              result = r;
                                          });
                QVERIFY(env.service->isRestoring());
                // Busy while the worker reads the file; nothing is written before it has.
                QCOMPARE(steps, (QList<std::pair<int, int>>{{0, 0}}));
                QVERIFY(env.context.all<model::Document>().isEmpty());
                worker.runAll();
                QCoreApplication::sendPostedEvents();
                // Planned in that turn; then written a slice at a time and saved, then the documents'
                // records follow their cards a few at a time, each slice in a turn of its own.
                QVERIFY(!env.context.hasChanges());
                QVERIFY(env.service->isRestoring());
                // The steps counted so far belong to reading and planning. Those reported after
                // this point show that the writing was cut into slices.
                const qsizetype applied = steps.size();
                runRestore(*env.service, worker, env.scheduler);
                QVERIFY(ended && ended->ok());
                // A slice reports each step.
                QVERIFY2(steps.size() - applied > 5, qPrintable(QString::number(steps.size() - applied)));
            } else {
                QVERIFY(env.service->restoreBackup(entry(u"backup-a.json"_s), &result.replacedContent, &result.summary).ok());
            }
            QCOMPARE(result.summary.documents, 42);
            QCOMPARE(result.summary.tasks.has_value(), tasksInFile);
            // Progress only goes forward and ends complete.
            QVERIFY(!steps.isEmpty());
            // Reading, writing and following the cards report through the same signal, and the
            // change from one to the next must not let the count fall back.
            for (qsizetype i = 1; i < steps.size(); ++i)
                QVERIFY(steps.at(i).first >= steps.at(i - 1).first);
            // The last report has completed equal to total, so a display tied to it ends full.
            QCOMPARE(steps.last().first, steps.last().second);
            QVERIFY(!env.context.hasChanges());
            // One card per document: its task is listed, the document's other task is soft-deleted.
            QCOMPARE(taskStore.tasks().size(), 40);
            const QByteArray rows = env.snapshot().encode();
            // Nothing to compare with in the first round; the second has to give the same bytes.
            if (restoredRows)
                QCOMPARE(rows, *restoredRows);
            restoredRows = rows;
        }
    }

    // Each row steps in at another time: before the file is read, while it is read, or after the
    // records have been saved.
    void startRestore_meetsWhatHappensMeanwhile_data()
    {
        QTest::addColumn<QString>("meanwhile");
        QTest::newRow("another restore asked for") << u"restore again"_s;
        QTest::newRow("the caller gone while the file is read") << u"caller gone"_s;
        QTest::newRow("the service gone while the file is read") << u"service gone"_s;
        QTest::newRow("the file gone and the store saved while it is read") << u"saved meanwhile"_s;
        QTest::newRow("a document edited while its records follow their cards") << u"edited"_s;
    }

    void startRestore_meetsWhatHappensMeanwhile()
    {
        QFETCH(QString, meanwhile);
        core::ManualExecutor worker;
        const core::ScopedExecutor onTheWorker(&worker);
        Env env;
        {
            Env source;
            backupfixture::fill(source.context);
            fillMany(source.context);
            QVERIFY(source.context.save().ok());
            env.write(u"backup-a.json"_s, source.snapshot().encode());
        }
        model::TaskStore taskStore;
        taskStore.setModelContext(&env.context);
        TaskReconciler reconciler;
        reconciler.setTaskStore(&taskStore);
        reconciler.setModelContext(&env.context);
        env.service->setTaskReconciler(&reconciler);
        // Makes the writing and the following of the cards take many turns, which the last row
        // needs in order to step in between two of them.
        env.service->setSliceBudget(0);
        auto caller = std::make_unique<QObject>();
        // Counts the calls, because an answer given twice would leave ended looking just the same.
        int calls = 0;
        std::optional<core::Status> ended;
        env.service->startRestore(entry(u"backup-a.json"_s), caller.get(), [&](const core::Status &status, const auto &) {
            ++calls;
            ended = status;
        });

        if (meanwhile == u"restore again") {
            std::optional<core::Status> second;
            env.service->startRestore(entry(u"backup-a.json"_s), this, [&](const core::Status &status, const auto &) { second = status; });
            // The second restore is refused inside the call. It must not disturb the first one,
            // which goes on below and ends well.
            QVERIFY(second && !second->ok());
            QCOMPARE(second->error(), u"Restore failed: another restore is under way"_s);
            runRestore(*env.service, worker, env.scheduler);
            QCOMPARE(calls, 1);
            QVERIFY(ended && ended->ok());
        } else if (meanwhile == u"caller gone") {
            caller.reset();
            runRestore(*env.service, worker, env.scheduler);
            // The restore ends all the same; only its answer is dropped.
            QCOMPARE(calls, 0);
            // The restored library is complete and saved, although nobody was left to hear of it.
            QCOMPARE(env.context.all<model::Document>().size(), 42);
            QVERIFY(!env.context.hasChanges());
        } else if (meanwhile == u"service gone") {
            // The worker still has the job of reading the file. It runs on without the service,
            // and its result has to be dropped and not written.
            env.service.reset();
            worker.runAll();
            QCoreApplication::sendPostedEvents();
            env.scheduler.advance(0);
            QCOMPARE(calls, 0);
            QVERIFY(env.context.all<model::Document>().isEmpty());
        } else if (meanwhile == u"saved meanwhile") {
            // The file was read whole before it went; the store saved a document of its own meanwhile.
            auto *own = new model::Document(u"Own"_s, QString(), std::nullopt, QString(), nullptr);
            // Runs the read but delivers no events, so the file has been read while this thread
            // does not know it yet. The file can be removed now without harm to the restore.
            worker.runAll();
            QVERIFY(QFile::remove(env.backupPath(u"backup-a.json"_s)));
            env.context.insert(own);
            QVERIFY(env.context.save().ok());
            runRestore(*env.service, worker, env.scheduler);
            QVERIFY(ended && ended->ok());
            // The file's 42 documents and the one saved meanwhile, which the restore leaves alone
            // because the file has no record of it.
            QCOMPARE(env.context.all<model::Document>().size(), 43);
        } else {
            worker.runAll();
            QCoreApplication::sendPostedEvents();
            // Once the records are saved, between two slices, the last document to reconcile gets a
            // card of another task.
            model::Document *edited = nullptr;
            connect(env.service.get(), &LocalBackupService::progress, this, [&] {
                // While saves are held the records are still being written. Once they are not, and
                // the restore is still running, it is going over the documents' cards; that is the
                // time wanted here. The first test makes the edit happen once.
                if (edited || env.context.savesHeld() || !env.service->isRestoring())
                    return;
                edited = env.context.all<model::Document>().constLast();
                edited->setContent(taskCardContent(kB, u"Typed meanwhile"_s));
            });
            runRestore(*env.service, worker, env.scheduler);
            QVERIFY(edited);
            QVERIFY(ended && ended->ok());
            model::TolvuTask *typed = env.context.firstWithId<model::TolvuTask>(kB);
            // The task was made from the card typed meanwhile, so the documents are read when
            // their turn comes and not from what the file held.
            QVERIFY(typed);
            QCOMPARE(typed->title(), u"Typed meanwhile"_s);
            QCOMPARE(typed->sourceDocumentId(), std::optional<QUuid>(edited->id()));
            QVERIFY(!env.context.hasChanges());
        }
        QVERIFY(!env.service || !env.service->isRestoring());
    }

    // The number of jobs shows whether the file is read again: 0 when the kept records serve, 1
    // for a read alone, 2 for a read and the letting go of records that do not fit.
    void startRestore_afterStartInspect_readsTheFileAgainOnlyWhenNeeded_data()
    {
        QTest::addColumn<QString>("meanwhile");
        // Jobs the worker gets from the restore: the file's read, and the letting go of what the check
        // kept when the restore cannot use it.
        QTest::addColumn<int>("jobs");
        QTest::newRow("the file as it was inspected") << u"nothing"_s << 0;
        QTest::newRow("the file written again since") << u"written"_s << 2;
        // The kept records were let go with the answer and their job has already been run by the
        // test, so only the read remains.
        QTest::newRow("the question declined, then asked again without a check") << u"released"_s << 1;
        QTest::newRow("another file restored") << u"other"_s << 2;
        // The check answers while a restore is running and keeps nothing, so the later restore has
        // nothing to let go and just reads.
        QTest::newRow("a restore begun while the check reads") << u"restore first"_s << 1;
    }

    // The page checks a file before it asks, then restores it: what the check read is restored without
    // reading the file again, unless the file may have changed or the answer let it go.
    void startRestore_afterStartInspect_readsTheFileAgainOnlyWhenNeeded()
    {
        QFETCH(QString, meanwhile);
        QFETCH(int, jobs);
        core::ManualExecutor worker;
        const core::ScopedExecutor onTheWorker(&worker);
        Env env;
        QByteArray many;
        {
            Env source;
            backupfixture::fill(source.context);
            fillMany(source.context);
            QVERIFY(source.context.save().ok());
            many = source.snapshot().encode();
        }
        env.write(u"backup-a.json"_s, many);
        env.write(u"backup-b.json"_s, backupfixture::golden());
        // Runs jobs and delivers events until none is waiting, since a result delivered here may
        // give the worker a further job. Ten rounds are the limit, so a job that kept renewing
        // itself would not hang the test.
        const auto drain = [&] {
            for (int turn = 0; turn < 10 && worker.pendingCount() > 0; ++turn) {
                worker.runAll();
                QCoreApplication::sendPostedEvents();
            }
        };

        std::optional<core::Result<RestoreSummary>> checked;
        env.service->startInspect(entry(u"backup-a.json"_s), this,
                                  [&](const core::Result<RestoreSummary> &summary) { checked = summary; });
        std::optional<core::Status> first;
        // The restore starts before the check has been read, so both are under way when the
        // worker's jobs run.
        if (meanwhile == u"restore first") {
            // The check's answer comes while a restore of the file runs: it keeps nothing.
            env.service->startRestore(entry(u"backup-a.json"_s), this,
                                      [&](const core::Status &status, const auto &) { first = status; });
        }
        drain();
        QVERIFY(checked && checked->ok());
        if (meanwhile == u"restore first") {
            runRestore(*env.service, worker, env.scheduler);
            QVERIFY(first && first->ok());
            drain();
        }
        // The records are kept in each case but the one where a restore was already running when
        // the answer came.
        QCOMPARE(env.service->holdsInspected(), meanwhile != u"restore first");
        QString restored = u"backup-a.json"_s;
        if (meanwhile == u"written") {
            // The new content is the small golden file. Records kept from the check would bring 42
            // documents where the file now holds 2, which the last comparison would show.
            env.write(u"backup-a.json"_s, backupfixture::golden());
        } else if (meanwhile == u"released") {
            env.service->releaseInspected();
            QVERIFY(!env.service->holdsInspected());
            drain();
        } else if (meanwhile == u"other") {
            restored = u"backup-b.json"_s;
        }
        // The synchronous check gives the counts to expect from whichever file is restored in this
        // row.
        const core::Result<RestoreSummary> expected = env.service->inspectBackup(entry(restored));
        QVERIFY(expected.ok());

        std::optional<core::Status> ended;
        QList<std::pair<int, int>> steps;
        connect(env.service.get(), &LocalBackupService::progress, this,
                [&](LocalBackupService::Activity, int completed, int total) { steps.append({completed, total}); });
        env.service->startRestore(entry(restored), this, [&](const core::Status &status, const auto &) { ended = status; });
        // Nothing is written before this returns; the restore goes on in a turn of its own either way.
        QCOMPARE(worker.pendingCount(), jobs);
        // The restore has either taken the records over or let them go, so the service no longer
        // holds them for another call.
        QVERIFY(!env.service->holdsInspected());
        QVERIFY(!ended);
        // The same first report as when the file has to be read, so the caller sees no difference
        // between the two ways.
        QCOMPARE(steps, (QList<std::pair<int, int>>{{0, 0}}));
        runRestore(*env.service, worker, env.scheduler);
        QVERIFY(ended && ended->ok());
        drain();
        QCOMPARE(worker.pendingCount(), 0);
        QVERIFY(!env.context.hasChanges());
        QCOMPARE(env.context.all<model::Document>().size(), qsizetype(expected.value().documents));
        QVERIFY(!env.service->holdsInspected());
    }

    // Each row gives another end to a restore that the user's work has met halfway.
    void startRestore_meetsWhatTheUserDoesBetweenTwoSlices_data()
    {
        QTest::addColumn<QString>("end");
        QTest::newRow("the restore is stored") << u"stored"_s;
        QTest::newRow("the backup page closed, the restore stored") << u"page closed"_s;
        QTest::newRow("the store refuses the next slice") << u"slice fails"_s;
        QTest::newRow("the service goes (a quit)") << u"quit"_s;
        QTest::newRow("an automatic backup falls due, the restore stored") << u"backup due"_s;
    }

    // The records are written into one open transaction a slice at a time; what the user does between two
    // slices (an edit, a document made, a task ticked, a document removed as a change from the server
    // would, a save, a second restore) is held: never lost, never said to be saved before it is, and
    // stored with the restore or, when the restore fails or is cut off, on its own.
    void startRestore_meetsWhatTheUserDoesBetweenTwoSlices()
    {
        QFETCH(QString, end);
        core::ManualExecutor worker;
        const core::ScopedExecutor onTheWorker(&worker);
        Env env;
        backupfixture::fill(env.context);
        const QList<QUuid> documents = fillMany(env.context);
        QVERIFY(env.context.save().ok());
        QVERIFY(env.service->createBackup().ok());
        const QString name = backupFileName(env.clock.now());
        // Since the backup, saved: a document renamed (the restore names it back), one removed (the
        // restore brings it back), one made and a task of it (neither in the file).
        env.context.firstWithId<model::Document>(documents.at(1))->setTitle(u"Renamed since"_s);
        env.context.remove(env.context.firstWithId<model::Document>(documents.at(2)));
        auto *since = new model::Document(u"Made since"_s, QString(), std::nullopt, QString(), nullptr);
        env.context.insert(since);
        const QUuid sinceId = since->id();
        addTask(env.context, kC, u"Since"_s, documents.at(4));
        QVERIFY(env.context.save().ok());
        // What a separate connection sees before the restore. It is compared again in the middle,
        // when nothing may have changed yet.
        const QStringList committedBefore = committedTitles(env.storePath());
        QVERIFY(committedBefore.contains(u"Renamed since"_s));
        // 42 documents: the 42 of the backup, less the one removed, plus the one made since.
        const qsizetype storedDocuments = env.context.all<model::Document>().size();
        env.service->setSliceBudget(0);
        auto page = std::make_unique<QObject>();
        std::optional<core::Status> ended;
        env.service->startRestore(entry(name), page.get(), [&](const core::Status &status, const auto &) { ended = status; });
        worker.runAll();
        QCoreApplication::sendPostedEvents(); // the plan; the first slice of records is due
        // Due at the same time, so it runs after that slice (every document) and before the next.
        bool met = false;
        QUuid madeId;
        // Queued from outside the service for the same moment as the next slice, and placed after
        // the one already waiting, so it runs between the two.
        core::Scheduler::current()->schedule(0, false, this, [&] {
            met = true;
            QVERIFY(env.service->isRestoring());
            QVERIFY(env.context.savesHeld());
            // The first slice has already put the old title back and brought the removed document
            // back, in memory and inside the open transaction.
            QCOMPARE(env.context.firstWithId<model::Document>(documents.at(1))->title(), u"Document 1"_s);
            QVERIFY(env.context.firstWithId<model::Document>(documents.at(2)));
            // Changes a field the restore has just written. The user's text is the later one, so
            // it has to win.
            env.context.firstWithId<model::Document>(documents.at(1))->setTitle(u"Typed over the restore"_s);
            env.context.firstWithId<model::Document>(documents.at(3))->setTitle(u"Typed meanwhile"_s);
            auto *made = new model::Document(u"Made meanwhile"_s, QString(), std::nullopt, QString(), nullptr);
            env.context.insert(made);
            madeId = made->id();
            env.context.firstWithId<model::TolvuTask>(kC)->setChecked(true);
            // This document is not in the file, so the restore has no record that could bring it
            // back afterwards.
            env.context.remove(env.context.firstWithId<model::Document>(sinceId));
            // The edit's save is held: it says so, and nothing is stored yet, neither the edit nor any
            // part of the restore.
            const core::Status saved = env.context.save();
            QVERIFY(!saved.ok());
            QCOMPARE(saved.error(), model::ModelContext::heldSaveText);
            QCOMPARE(env.context.saveError(), std::optional<QString>(model::ModelContext::heldSaveText));
            QVERIFY(env.context.hasChanges());
            // The separate connection still sees the old titles, so neither the slice written so
            // far nor the edit has been committed.
            QCOMPARE(committedTitles(env.storePath()), committedBefore);
            std::optional<core::Status> second;
            env.service->startRestore(entry(name), this, [&](const core::Status &status, const auto &) { second = status; });
            QVERIFY(second && !second->ok());
            // The next write of the restore fails. The records written so far have to be taken
            // back, and the user's own changes stored without them.
            if (end == u"slice fails")
                env.context.failNextSave(u"database or disk is full"_s);
            if (end == u"page closed")
                page.reset();
            if (end == u"quit")
                env.service.reset();
            if (end == u"backup due") {
                // Two hours on, more than an hour has passed since the last backup, so an
                // automatic one is due while the restore still runs.
                env.clock.advance(2 * 3'600'000);
                env.service->startAutomaticBackups();
            }
        });
        // No service is left to ask in this row, so one turn of the scheduler replaces runRestore,
        // which calls the service.
        if (end == u"quit")
            env.scheduler.advance(0);
        else
            runRestore(*env.service, worker, env.scheduler);
        QVERIFY(met);
        QVERIFY(!env.service || !env.service->isRestoring());
        QVERIFY(!env.context.savesHeld());
        if (end == u"stored" || end == u"slice fails" || end == u"backup due") {
            QVERIFY(ended);
            QCOMPARE(ended->ok(), end != u"slice fails");
            if (end == u"slice fails")
                QCOMPARE(ended->error(), u"database or disk is full (nothing was changed)"_s);
        } else {
            // The page or the service is gone, so there is nobody to give the answer to, whether
            // the restore was stored or not.
            QVERIFY(!ended);
        }
        // Whatever the end, what the user did is stored and no save error stands; the restore is stored
        // whole or not at all.
        QVERIFY(!env.context.hasChanges());
        QCOMPARE(env.context.saveError(), std::nullopt);
        const bool restored = end == u"stored" || end == u"page closed" || end == u"backup due";
        // No backup is taken of a library half restored.
        if (end == u"backup due")
            QCOMPARE(env.files(), QStringList{name});
        model::ModelContext stored;
        QVERIFY(stored.open(env.storePath()).ok());
        // The same checks on the library in memory and on the store read anew, so the two cannot
        // drift apart.
        for (model::ModelContext *context : {&env.context, &stored}) {
            QCOMPARE(context->firstWithId<model::Document>(documents.at(1))->title(), u"Typed over the restore"_s);
            QCOMPARE(context->firstWithId<model::Document>(documents.at(3))->title(), u"Typed meanwhile"_s);
            QVERIFY(context->firstWithId<model::Document>(madeId));
            QVERIFY(!context->firstWithId<model::Document>(sinceId));
            QVERIFY(context->firstWithId<model::TolvuTask>(kC)->checked());
            QCOMPARE(context->firstWithId<model::Document>(documents.at(2)) != nullptr, restored);
            // One document made and one removed by the user cancel out. A stored restore brings
            // document 2 back, which gives 43; otherwise the count stays at 42.
            QCOMPARE(context->all<model::Document>().size(), storedDocuments + (restored ? 1 : 0));
        }
        worker.runAll();
    }

    // The three ends of the last stage, in which the restore is committed but its log has yet to
    // reach the disk.
    void startRestore_meetsWhatTheUserDoesWhileItsLogIsSynced_data()
    {
        QTest::addColumn<QString>("end");
        QTest::newRow("the log synced, the restore stored") << u"stored"_s;
        QTest::newRow("the log's sync fails") << u"sync fails"_s;
        QTest::newRow("the service goes (a quit)") << u"quit"_s;
    }

    // After the commit, while a worker syncs the store's log: the restore is in the store (what a kill
    // leaves holds it), but it is not said to be stored and every other save is held until the sync
    // ends; then the edit made meanwhile is stored.
    void startRestore_meetsWhatTheUserDoesWhileItsLogIsSynced()
    {
        QFETCH(QString, end);
        core::ManualExecutor worker;
        const core::ScopedExecutor onTheWorker(&worker);
        Env env;
        backupfixture::fill(env.context);
        const QList<QUuid> documents = fillMany(env.context);
        QVERIFY(env.context.save().ok());
        QVERIFY(env.service->createBackup().ok());
        const QString name = backupFileName(env.clock.now());
        // Removed and saved after the backup, so its return shows that the restore has been
        // committed.
        env.context.remove(env.context.firstWithId<model::Document>(documents.at(2)));
        QVERIFY(env.context.save().ok());
        env.service->setSliceBudget(0);
        if (end == u"sync fails")
            env.context.failNextLogSync(u"Input/output error"_s);
        std::optional<core::Status> ended;
        env.service->startRestore(entry(name), this, [&](const core::Status &status, const auto &) { ended = status; });
        // Goes on turn by turn until the log is being synced. The loop stops after the scheduler's
        // turn, so the sync's job is still waiting for the worker and the test can act in between.
        for (int turn = 0; turn < 1000 && env.service->isRestoring() && !env.context.heldSaveSyncing(); ++turn) {
            worker.runAll();
            QCoreApplication::sendPostedEvents();
            env.scheduler.advance(0);
        }
        QVERIFY(env.context.heldSaveSyncing());
        QVERIFY(env.service->isRestoring());
        QVERIFY(!ended);
        // The separate connection already sees the document that the restore brought back,
        // although the caller has not been told of an end.
        QVERIFY(committedTitles(env.storePath()).contains(u"Document 2"_s));
        env.context.firstWithId<model::Document>(documents.at(3))->setTitle(u"Typed meanwhile"_s);
        const core::Status held = env.context.save();
        QCOMPARE(held.error(), model::ModelContext::heldSaveText);
        // The edit is in memory alone for now. Its save said so, and the store confirms it.
        QVERIFY(!committedTitles(env.storePath()).contains(u"Typed meanwhile"_s));
        // A turn on this thread without the worker must not end the restore, since the end depends
        // on the sync.
        env.scheduler.advance(0);
        QVERIFY(!ended);
        // The service goes while the sync is outstanding. What was committed stays, and the held
        // edit has to be stored without waiting for the service.
        if (end == u"quit")
            env.service.reset();
        else
            runRestore(*env.service, worker, env.scheduler);
        QVERIFY(!env.context.savesHeld());
        if (end == u"quit") {
            QVERIFY(!ended);
        } else {
            QVERIFY(ended);
            QCOMPARE(ended->ok(), end == u"stored");
            // The text says that the changes may not be on the disk. It does not say that nothing
            // was changed, since the commit had already taken place.
            if (end == u"sync fails")
                QCOMPARE(ended->error(), u"the changes could not be written to the disk: Input/output error"_s);
        }
        QVERIFY(!env.context.hasChanges());
        QCOMPARE(env.context.saveError(), std::nullopt);
        model::ModelContext stored;
        QVERIFY(stored.open(env.storePath()).ok());
        for (model::ModelContext *context : {&env.context, &stored}) {
            // Holds in the three rows, the failed sync included: the restored document is in the
            // store because it was committed before the sync began.
            QVERIFY(context->firstWithId<model::Document>(documents.at(2)));
            QCOMPARE(context->firstWithId<model::Document>(documents.at(3))->title(), u"Typed meanwhile"_s);
        }
        worker.runAll();
        QCoreApplication::sendPostedEvents();
    }

    // The cases in which a check can end: with a summary, with an error found in the file, with no
    // file, and with nobody left to answer.
    void startInspect_answersAsInspectBackup_data()
    {
        QTest::addColumn<QByteArray>("file"); // none: no such file
        QTest::addColumn<bool>("callerGone");
        QTest::newRow("a sound file") << backupfixture::golden() << false;
        QTest::newRow("a damaged file") << QByteArray("{ not json") << false;
        QTest::newRow("no such file") << QByteArray() << false;
        QTest::newRow("parents in a cycle")
            << fileOf({workspaceRecord(kA, u"A"_s, kB), workspaceRecord(kB, u"B"_s, kA)}) << false;
        QTest::newRow("the caller gone while it is read") << backupfixture::golden() << true;
    }

    void startInspect_answersAsInspectBackup()
    {
        QFETCH(QByteArray, file);
        QFETCH(bool, callerGone);
        core::ManualExecutor worker;
        const core::ScopedExecutor onTheWorker(&worker);
        Env env;
        if (!file.isEmpty())
            env.write(u"backup-a.json"_s, file);
        // The synchronous check is run first on the same file and gives the answer that the
        // started one has to match.
        const core::Result<RestoreSummary> expected = env.service->inspectBackup(entry(u"backup-a.json"_s));
        auto caller = std::make_unique<QObject>();
        std::optional<core::Result<RestoreSummary>> answer;
        env.service->startInspect(entry(u"backup-a.json"_s), caller.get(),
                                  [&](const core::Result<RestoreSummary> &checked) { answer = checked; });
        // Only a missing file is answered before the worker has read it.
        QCOMPARE(answer.has_value(), file.isEmpty());
        if (callerGone)
            caller.reset();
        worker.runAll();
        QCoreApplication::sendPostedEvents();
        if (callerGone) {
            // The file was read all the same, but the answer is dropped with the object it was
            // meant for.
            QVERIFY(!answer);
            return;
        }
        QVERIFY(answer);
        QCOMPARE(answer->ok(), expected.ok());
        if (expected.ok()) {
            QCOMPARE(answer->value().documents, expected.value().documents);
            QCOMPARE(answer->value().workspaces, expected.value().workspaces);
            QCOMPARE(answer->value().notes, expected.value().notes);
        } else {
            // The texts are compared too, so a damaged file and a loop of parents are reported in
            // the same words both ways.
            QCOMPARE(answer->error(), expected.error());
        }
        // A check reads and plans but writes nothing into the library.
        QVERIFY(env.context.all<model::Document>().isEmpty());
        worker.runAll(); // the records are let go there
    }

    // The golden file has two documents and two workspaces. With the end of the restore as a step
    // of its own, the total is 5.
    void restore_reportsProgressToTheEnd()
    {
        Env env;
        env.write(u"backup-a.json"_s, backupfixture::golden());
        QList<int> steps;
        connect(env.service.get(), &LocalBackupService::progress, this,
                [&](LocalBackupService::Activity activity, int completed, int total) {
                    QCOMPARE(activity, LocalBackupService::Activity::Restore);
                    QCOMPARE(total, 5);
                    steps.append(completed);
                });
        QVERIFY(env.service->restoreBackup(entry(u"backup-a.json"_s)).ok());
        // Records are counted a group at a time, then the end.
        QCOMPARE(steps.first(), 0);
        QCOMPARE(steps.last(), 5);
        // The steps may repeat or skip a number but not go back.
        QVERIFY(std::is_sorted(steps.cbegin(), steps.cend()));
    }

    // The texts are shown to the user and compared by other tests in this class, so their wording
    // is held here in one place.
    void errorTexts_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("text");
        QTest::newRow("restore failed") << 0 << "Restore failed: disk full";
        QTest::newRow("not configured") << 1 << "Backup service not configured";
        QTest::newRow("not found") << 2 << "Backup file not found";
    }

    void errorTexts()
    {
        QFETCH(int, kind);
        QFETCH(QString, text);
        // Maps 0, 1 and 2 to the three kinds. A number goes through the data table in place of the
        // error itself, which would need to be a type the table can hold.
        const BackupError error = kind == 0   ? BackupError::restoreFailed(u"disk full"_s)
                                  : kind == 1 ? BackupError::notConfigured()
                                              : BackupError::backupNotFound();
        QCOMPARE(error.errorDescription(), text);
    }

    void defaultFolder_isBackupsInTheApplicationFolder()
    {
        const QTemporaryDir dir;
        core::Settings settings(dir.filePath(u"settings.ini"_s));
        // The settings are the instance while the service is made, and the instance is cleared
        // before they go out of scope.
        core::Settings::setInstance(&settings);
        LocalBackupService service;
        core::Settings::setInstance(nullptr);
        // No folder is passed, so the service picks its own. In test mode this location is one of
        // Qt's test folders.
        QCOMPARE(service.backupsDirectory(),
                 QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + u"/Tolvu/Backups"_s);
        model::ModelContext context;
        // Giving the service a store makes the folder, together with the folders above it that do
        // not exist yet.
        service.setModelContext(&context);
        QVERIFY(QFileInfo(service.backupsDirectory()).isDir());
    }

    // A service that is merely constructed, or told that it has no store, must not leave an empty
    // folder on the disk.
    void folder_isMadeOnceTheServiceHasAStore()
    {
        const QTemporaryDir dir;
        core::Settings settings(dir.filePath(u"settings.ini"_s));
        core::Settings::setInstance(&settings);
        const QString folder = dir.filePath(u"Tolvu/Backups"_s);
        LocalBackupService service(folder);
        core::Settings::setInstance(nullptr);
        QVERIFY(!QFileInfo::exists(folder));
        service.setModelContext(nullptr);
        QVERIFY(!QFileInfo::exists(folder));
        model::ModelContext context;
        service.setModelContext(&context);
        // The parent folder Tolvu did not exist either, so the whole path is made.
        QVERIFY(QFileInfo(folder).isDir());
    }
};

// Provides a QCoreApplication without a GUI. The tests need one for queued calls, posted events
// and the event loop, and no display has to be present.
QTEST_GUILESS_MAIN(TestLocalBackupService)
#include "tst_localbackupservice.moc"
