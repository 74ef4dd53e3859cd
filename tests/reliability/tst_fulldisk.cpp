// A full disk for real: the store, its backups and settings on a small tmpfs that fills up while the user
// types and while a backup runs. The window says so, nothing saved is lost or damaged, no cut backup is
// left as a backup, and saving goes on once there is room again. Needs to mount a tmpfs (root).
#include <app/saveerrorbanner.h>
#include <app/tolvuapp.h>
#include <app/windowmanager.h>
#include <core/clock.h>
#include <core/scheduler.h>
#include <core/settings.h>
#include <lifecycle/autosavemanager.h>
#include <lifecycle/backupfile.h>
#include <lifecycle/localbackupservice.h>
#include <model/database.h>
#include <model/document.h>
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

QTEST_MAIN(FullDiskTest)
#include "tst_fulldisk.moc"
