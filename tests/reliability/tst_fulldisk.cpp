// A full disk for real: the store, its backups and settings on a small tmpfs that fills up while the user
// types and while a backup runs. The window says so, nothing saved is lost or damaged, no cut backup is
// left as a backup, and saving goes on once there is room again. Needs to mount a tmpfs (root).
#include <app/saveerrorbanner.h>
#include <app/tolvuapp.h>
#include <app/windowmanager.h>
#include <core/clock.h>
#include <core/executor.h>
#include <core/scheduler.h>
#include <core/uuid.h>
#include <core/settings.h>
#include <lifecycle/autosavemanager.h>
#include <lifecycle/backupfile.h>
#include <lifecycle/localbackupservice.h>
#include <model/database.h>
#include <model/document.h>
#include <model/documentstore.h>
#include <model/taskstore.h>
#include <model/tolvutask.h>
#include <model/modelcontext.h>

#include <QDir>
#include <QFile>
#include <QMainWindow>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <cstring>
#include <sys/mount.h>

using namespace tolvu;
using namespace Qt::StringLiterals;

namespace {

void drainEvents()
{
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}

// Editor JSON of one paragraph.
QByteArray paragraph(const QString &text)
{
    return u"{\"type\":\"doc\",\"content\":[{\"type\":\"paragraph\",\"content\":[{\"type\":\"text\",\"text\":\"%1\"}]}]}"_s
        .arg(text)
        .toUtf8();
}

// What another connection reads from the store file: the integrity check and the document's text.
struct StoreOnDisk
{
    QStringList integrity;
    QString text;
};

StoreOnDisk readStore(const QString &path, const QUuid &document)
{
    StoreOnDisk out;
    model::Database db;
    if (!db.open(path))
        return out;
    (void)db.forEachRow(u"PRAGMA integrity_check"_s,
                        [&out](const model::RowCursor &row) { out.integrity.append(row.text(0)); });
    model::ModelContext context;
    if (context.open(path)) {
        if (const auto found = context.fetchWithId<model::Document>(document); found && !found->isEmpty())
            out.text = found->first()->plainText();
    }
    return out;
}

// Backups that decode, and whether anything named as a backup does not.
QStringList decodingBackups(const QString &folder, bool *cut)
{
    QStringList names;
    const QDir dir(folder);
    for (const QString &name : dir.entryList({u"backup-*"_s}, QDir::Files)) {
        QFile file(dir.filePath(name));
        if (file.open(QIODevice::ReadOnly) && name.endsWith(u".json"_s)
            && lifecycle::BackupData::decode(lifecycle::readBackupBytes(file)))
            names.append(name);
        else
            *cut = true;
    }
    return names;
}

// Titles of the documents a store lists, and the number of its tasks.
QString listed(const model::DocumentStore &documents, const model::TaskStore &tasks)
{
    QStringList titles;
    for (const model::Document *document : documents.documents())
        titles.append(document->title());
    titles.sort();
    return titles.join(u", "_s) + u" / %1 tasks"_s.arg(tasks.tasks().size());
}

// Titles of the documents another connection reads from the store file, and its integrity check.
QString storedTitles(const QString &path)
{
    model::Database db;
    if (!db.open(path))
        return {};
    QStringList integrity;
    (void)db.forEachRow(u"PRAGMA integrity_check"_s, [&](const model::RowCursor &row) { integrity.append(row.text(0)); });
    QStringList titles;
    (void)db.forEachRow(u"SELECT \"title\" FROM \"Document\""_s,
                        [&](const model::RowCursor &row) { titles.append(row.text(0)); });
    titles.sort();
    return integrity.join(u","_s) + u": "_s + titles.join(u", "_s);
}

} // namespace

class FullDiskTest final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void fullDisk_whileTypingAndBackingUp_keepsWhatWasSavedAndResumes();
    void fullDisk_atStartUp_saysTheDiskIsFullAndMakesNoFolder_data();
    void fullDisk_atStartUp_saysTheDiskIsFullAndMakesNoFolder();
    void fullDisk_restore_changesNothingAndSaysSo_data();
    void fullDisk_restore_changesNothingAndSaysSo();

private:
    // Fills the disk but for about `left` bytes.
    void fill(qint64 left);

    QTemporaryDir m_folder;
    QString m_mount;
    bool m_mounted = false;
};

void FullDiskTest::initTestCase()
{
    QVERIFY(m_folder.isValid());
    m_mount = m_folder.filePath(u"disk"_s);
    QVERIFY(QDir().mkpath(m_mount));
    if (::mount("tolvu-full-disk", QFile::encodeName(m_mount).constData(), "tmpfs", MS_NOSUID | MS_NODEV,
                "size=4m,mode=0700")
        != 0) {
        QSKIP(qPrintable(u"cannot mount a small tmpfs here (%1; it needs root): the full-disk test does not run"_s.arg(
            QString::fromLocal8Bit(std::strerror(errno)))));
    }
    m_mounted = true;
}

void FullDiskTest::cleanupTestCase()
{
    if (m_mounted)
        ::umount2(QFile::encodeName(m_mount).constData(), MNT_DETACH);
}

void FullDiskTest::fill(qint64 left)
{
    QFile filler(QDir(m_mount).filePath(u"filler"_s));
    QVERIFY(filler.open(QIODevice::WriteOnly | QIODevice::Append));
    const QByteArray block(4096, 'f');
    while (filler.write(block) == block.size() && filler.flush())
        ;
    filler.close();
    // Room again for `left` bytes, in whole blocks.
    QVERIFY(filler.resize(std::max<qint64>(0, filler.size() - left)));
}

void FullDiskTest::fullDisk_whileTypingAndBackingUp_keepsWhatWasSavedAndResumes()
{
    // Everything the application writes goes to the small disk.
    const QString home = QDir(m_mount).filePath(u"home"_s);
    QVERIFY(QDir().mkpath(home));
    qputenv("HOME", home.toUtf8());
    qputenv("XDG_DATA_HOME", (home + u"/data"_s).toUtf8());
    qputenv("XDG_CONFIG_HOME", (home + u"/config"_s).toUtf8());
    core::Settings settings(home + u"/settings.ini"_s);
    core::Settings::setInstance(&settings);
    const auto unsetSettings = qScopeGuard([] { core::Settings::setInstance(nullptr); });
    core::ManualClock clock;
    core::ScopedClock scopedClock(&clock);
    core::ManualScheduler scheduler(&clock);
    core::ScopedScheduler scopedScheduler(&scheduler);
    const QString storePath = home + u"/Tolvu.store"_s;
    {
        app::TolvuApp application;
        QVERIFY(application.makeModelContainer(storePath));
        app::WindowManager windows(&application);
        QMainWindow *window = windows.openMainWindow();
        drainEvents();
        auto *banner = window->findChild<app::SaveErrorBanner *>(u"saveErrorBanner"_s);
        QVERIFY(banner);
        lifecycle::LocalBackupService *backups = application.backupService();
        QVERIFY(backups->backupsDirectory().startsWith(m_mount));

        model::ModelContext *context = application.modelContext();
        auto *document = new model::Document(u"Notes"_s, {}, std::nullopt, QString(), nullptr);
        context->insert(document);
        QVERIFY(context->save());
        const QUuid id = document->id();
        lifecycle::AutosaveManager *autosave = application.autosaveManager();
        autosave->startEditing(document);
        int strokes = 0;
        QString typed;
        const auto type = [&](qsizetype characters) {
            typed += QString(characters, QChar(char16_t(u'a' + strokes % 26)));
            ++strokes;
            autosave->contentDidChange(id, paragraph(typed), typed, strokes);
            scheduler.advance(lifecycle::AutosaveManager::debounceDelayMs);
            // The store's writer may hold the save: the window's next turn collects it.
            (void)context->finishWriterSave();
        };
        type(2000);
        QVERIFY(!banner->isVisible());
        QVERIFY(backups->createBackup());
        bool cut = false;
        const QStringList firstBackups = decodingBackups(backups->backupsDirectory(), &cut);
        QVERIFY(!firstBackups.isEmpty() && !cut);
        const QString saved = typed;

        // The disk fills while the user types: the window says the changes can't be saved.
        fill(0);
        type(300'000);
        QVERIFY(banner->isVisible());
        QVERIFY2(banner->text().startsWith(u"Changes can't be saved: "_s), qPrintable(banner->text()));
        QVERIFY2(banner->text().contains(u"full"_s), qPrintable(banner->text()));
        // Another process reads the store as it was last saved.
        StoreOnDisk onDisk = readStore(storePath, id);
        QCOMPARE(onDisk.integrity, QStringList{u"ok"_s});
        QCOMPARE(onDisk.text, saved);

        // A backup that runs out of room part of the way is not left as a backup; the first one stays whole.
        clock.advance(60'000); // backups are named by the time
        QVERIFY(QFile::remove(QDir(m_mount).filePath(u"filler"_s)));
        fill(16 * 1024);
        QVERIFY(!backups->createBackup());
        cut = false;
        QCOMPARE(decodingBackups(backups->backupsDirectory(), &cut), firstBackups);
        QVERIFY(!cut);

        // Room again: the next save works, with everything typed, and the bar goes.
        QVERIFY(QFile::remove(QDir(m_mount).filePath(u"filler"_s)));
        type(10);
        QVERIFY(!banner->isVisible());
        onDisk = readStore(storePath, id);
        QCOMPARE(onDisk.integrity, QStringList{u"ok"_s});
        QCOMPARE(onDisk.text, typed);
        QVERIFY(backups->createBackup());
        cut = false;
        QCOMPARE(decodingBackups(backups->backupsDirectory(), &cut).size(), firstBackups.size() + 1);
        QVERIFY(!cut);
        autosave->stopEditing(id);
    }
    drainEvents();
}

void FullDiskTest::fullDisk_atStartUp_saysTheDiskIsFullAndMakesNoFolder_data()
{
    QTest::addColumn<qint64>("left");
    // Room for nothing, for the store file but not its log, for the log but not the index beside it.
    for (qint64 left : {0, 8192, 65536})
        QTest::addRow("%lld bytes left", left) << left;
}

void FullDiskTest::fullDisk_atStartUp_saysTheDiskIsFullAndMakesNoFolder()
{
    QFETCH(qint64, left);
    const QString home = QDir(m_mount).filePath(u"home-start"_s);
    const QString folder = home + u"/data/Tolvu"_s;
    QVERIFY(QDir().mkpath(folder));
    qputenv("HOME", home.toUtf8());
    qputenv("XDG_DATA_HOME", (home + u"/data"_s).toUtf8());
    qputenv("XDG_CONFIG_HOME", (home + u"/config"_s).toUtf8());
    core::Settings settings(home + u"/settings.ini"_s);
    core::Settings::setInstance(&settings);
    const auto cleanUp = qScopeGuard([this, home] {
        core::Settings::setInstance(nullptr);
        QFile::remove(QDir(m_mount).filePath(u"filler"_s));
        QDir(home).removeRecursively();
    });
    fill(left);

    app::TolvuApp application;
    const core::Status opened = application.makeModelContainer(folder + u"/Tolvu.store"_s);
    QVERIFY(!opened);
    // SQLite says "disk I/O error" where the system said the disk is full.
    QVERIFY2(opened.error().contains(u"disk is full"_s) || opened.error().contains(u"(No space left on device)"_s),
             qPrintable(opened.error()));
    const QString backups = application.backupService()->backupsDirectory();
    QVERIFY(backups.startsWith(folder));
    QVERIFY2(!QFileInfo::exists(backups), qPrintable(backups));
    drainEvents();
}

void FullDiskTest::fullDisk_restore_changesNothingAndSaysSo_data()
{
    QTest::addColumn<bool>("library");
    QTest::newRow("into an empty store") << false;
    QTest::newRow("over a library") << true;
}

// A backup larger than the room left is restored as the backup page restores it (the file read on the
// worker, the records written and saved in one turn): the save fails, and the store, the lists and what
// the next save would write are as they were. With room again the same restore works.
void FullDiskTest::fullDisk_restore_changesNothingAndSaysSo()
{
    QFETCH(bool, library);
    const QString home = QDir(m_mount).filePath(u"home-restore"_s);
    QVERIFY(QDir().mkpath(home));
    qputenv("HOME", home.toUtf8());
    qputenv("XDG_DATA_HOME", (home + u"/data"_s).toUtf8());
    qputenv("XDG_CONFIG_HOME", (home + u"/config"_s).toUtf8());
    core::Settings settings(home + u"/settings.ini"_s);
    core::Settings::setInstance(&settings);
    const auto cleanUp = qScopeGuard([this, home] {
        core::Settings::setInstance(nullptr);
        QFile::remove(QDir(m_mount).filePath(u"filler"_s));
        QDir(home).removeRecursively();
    });
    core::ManualClock clock;
    core::ScopedClock scopedClock(&clock);
    core::ManualScheduler scheduler(&clock);
    core::ScopedScheduler scopedScheduler(&scheduler);
    core::ManualExecutor worker;
    const core::ScopedExecutor onTheWorker(&worker);
    const QString storePath = home + u"/Tolvu.store"_s;
    {
        app::TolvuApp application;
        QVERIFY(application.makeModelContainer(storePath));
        app::WindowManager windows(&application);
        windows.openMainWindow();
        drainEvents();
        model::ModelContext *context = application.modelContext();
        lifecycle::LocalBackupService *backups = application.backupService();

        // The backup: two documents the library may hold too, under other titles, and eight more of
        // about 40 kB each; written by hand, so the store never held them.
        lifecycle::BackupData data;
        data.createdAt = clock.now();
        const QList<QUuid> ids{QUuid::createUuid(), QUuid::createUuid()};
        for (int i = 0; i < 10; ++i) {
            lifecycle::BackupDocument record;
            record.id = core::uuidText(i < 2 ? ids.at(i) : QUuid::createUuid());
            record.title = u"Restored %1"_s.arg(i);
            record.plainText = record.title;
            record.content = paragraph(QString(40'000, QChar(u'a' + i)));
            record.createdAt = record.updatedAt = clock.now();
            record.ownerType = u"user"_s;
            data.documents.append(record);
        }
        data.tasks.emplace();
        data.statusDefinitions.emplace();
        data.taskSchedules.emplace();
        const QString name = u"backup-2024-01-01-00-00-00.json"_s;
        {
            QFile file(QDir(backups->backupsDirectory()).filePath(name));
            QVERIFY(file.open(QIODevice::WriteOnly));
            QVERIFY(file.write(data.encode()) > 400'000);
        }
        if (library) {
            for (int i = 0; i < 2; ++i) {
                auto *document = new model::Document(u"Kept %1"_s.arg(i), {}, paragraph(u"kept"_s), u"kept"_s, nullptr);
                document->setId(ids.at(i));
                context->insert(document);
            }
            QVERIFY(context->save());
        }
        model::DocumentStore *documents = application.documentStore();
        model::TaskStore *tasks = application.taskStore();
        documents->refresh();
        tasks->refresh();
        drainEvents();
        const QString listedBefore = listed(*documents, *tasks);
        const QString storedBefore = storedTitles(storePath);
        QVERIFY2(storedBefore.startsWith(u"ok: "_s), qPrintable(storedBefore));

        const auto restore = [&] {
            std::optional<core::Status> ended;
            backups->startRestore(lifecycle::BackupInfo{name, {}, 0, 0, 0}, backups,
                                  [&](const core::Status &status, const auto &) { ended = status; });
            for (int turn = 0; turn < 1000 && backups->isRestoring(); ++turn) {
                worker.runAll();
                QCoreApplication::sendPostedEvents();
                scheduler.advance(0);
            }
            drainEvents();
            return ended.value_or(core::Status::failure(u"did not end"_s));
        };
        fill(16 * 1024);
        const core::Status failed = restore();
        QVERIFY(!failed);
        QVERIFY2(failed.error().endsWith(u" (nothing was changed)"_s), qPrintable(failed.error()));
        QVERIFY2(failed.error().contains(u"full"_s) || failed.error().contains(u"No space left"_s),
                 qPrintable(failed.error()));
        QCOMPARE(listed(*documents, *tasks), listedBefore);
        QVERIFY(!context->hasChanges());
        QCOMPARE(storedTitles(storePath), storedBefore);

        // Room again: the next save stores nothing of the failed restore, and the restore itself works.
        QVERIFY(QFile::remove(QDir(m_mount).filePath(u"filler"_s)));
        QVERIFY(context->save());
        QCOMPARE(storedTitles(storePath), storedBefore);
        const core::Status restored = restore();
        QVERIFY2(restored, qPrintable(restored.error()));
        QVERIFY(listed(*documents, *tasks).startsWith(u"Restored 0, Restored 1, Restored 2"_s));
        QVERIFY(storedTitles(storePath).startsWith(u"ok: Restored 0, Restored 1, Restored 2"_s));
    }
    drainEvents();
}

QTEST_MAIN(FullDiskTest)
#include "tst_fulldisk.moc"
