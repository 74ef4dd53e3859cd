/*
 * Drives the backup page together with a real backup service, document manager and document store
 * on a temporary folder, while the clock, the scheduler and the worker are stepped by hand.
 * BackupPageEnv builds the library and owns the page; a test presses the page's buttons, then
 * calls runToTheEnd() or finishRestore() to turn scheduler, worker and event queue until the run
 * is over. Work handed to these moves on when a test turns them, so the state between a press and
 * its end can be checked at leisure. Tests that need the worker install it before creating the
 * environment, so it outlives the service and the page.
 */
#include <core/clock.h>
#include <core/executor.h>
#include <core/log.h>
#include <core/scheduler.h>
#include <core/settings.h>
#include <lifecycle/documentmanager.h>
#include <lifecycle/localbackupservice.h>
#include <model/document.h>
#include <model/documentstore.h>
#include <model/modelcontext.h>
#include <model/workspace.h>
#include <settings/backupsettingsview.h>

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <memory>

using namespace tolvu;
using namespace tolvu::settings;
using namespace Qt::StringLiterals;

namespace {

// The Z at the end of the text is what makes the result UTC; without an offset Qt::ISODate yields
// local time. Text that cannot be parsed gives an invalid QDateTime and no error.
QDateTime backupPageUtc(const char *text)
{
    return QDateTime::fromString(QString::fromLatin1(text), Qt::ISODate);
}

// A store with two workspaces and two documents, its settings, a fixed clock, a backup service on a
// temporary folder and the document manager the lists follow.
struct BackupPageEnv
{
    // The order of the members matters, since they are destroyed in reverse. The folder comes
    // first so that it is removed after everything with files in it; the clock precedes the
    // scheduler that points to it; the context precedes the manager, store and service that are
    // given its address; the page comes last because it points to the service and the manager.
    QTemporaryDir dir;
    core::ManualClock clock{backupPageUtc("2024-03-05T10:20:30Z")};
    core::ScopedClock scopedClock{&clock};
    core::ManualScheduler scheduler{&clock};
    core::ScopedScheduler scopedScheduler{&scheduler};
    core::Settings settings{dir.filePath(u"settings.ini"_s)};
    core::LogCapture log;
    model::ModelContext context;
    lifecycle::DocumentManager documents;
    model::DocumentStore store;
    std::unique_ptr<lifecycle::LocalBackupService> service;
    std::unique_ptr<BackupSettingsView> page;

    explicit BackupPageEnv(bool configured = true)
    {
        // From here until the destructor the shared settings are the file in the temporary folder.
        // This comes before the service is made.
        core::Settings::setInstance(&settings);
        // The call is kept outside Q_ASSERT, which is compiled out in release builds and would
        // take the opening of the store with it.
        const bool opened = context.open(dir.filePath(u"store.sqlite"_s)).ok();
        Q_ASSERT(opened);
        Q_UNUSED(opened);
        // Tests count on this library: two documents and two workspaces give the row text "2 docs,
        // 2 workspaces" and the steps of the progress bar, and the titles Plan and Notes are
        // looked up by name. Archive lies inside Projects and Notes belongs to no workspace, so
        // nested and loose records are both covered.
        auto *projects = new model::Workspace(u"Projects"_s, u"folder"_s, u"blue"_s, nullptr);
        context.insert(projects);
        context.insert(new model::Workspace(u"Archive"_s, u"archivebox"_s, u"gray"_s, projects));
        context.insert(new model::Document(u"Plan"_s, u"First steps"_s, std::nullopt, u"Plan"_s, projects));
        context.insert(new model::Document(u"Notes"_s, QString(), std::nullopt, u"Notes"_s, nullptr));
        const bool saved = context.save().ok();
        Q_ASSERT(saved);
        Q_UNUSED(saved);
        documents.setModelContext(&context);
        store.setModelContext(&context);
        // The store does not follow edits made directly in the context: a test that changes
        // documents has to refresh it by hand, while a restore reaches it through the connection
        // below.
        store.refresh();
        // As the application does: lists refresh on the manager's announcement.
        QObject::connect(&documents, &lifecycle::DocumentManager::documentManagerDidRefresh, &store,
                         [this] { store.refresh(); });
        service = std::make_unique<lifecycle::LocalBackupService>(backupsDir());
        // Left out, the service has no store to back up and answers a press with "Backup service
        // not configured".
        if (configured)
            service->setModelContext(&context);
    }
    ~BackupPageEnv()
    {
        // The page goes while the service and the manager it points to still exist. The shared
        // settings pointer is cleared in the body because the settings member itself is destroyed
        // right after it.
        page.reset();
        core::Settings::setInstance(nullptr);
    }

    BackupSettingsView *open()
    {
        // The environment keeps ownership, so the returned pointer is good until page.reset() or
        // the next open(). The page reads the list of backups when it is built; files written
        // later are not in its rows until it reads the folder again.
        page = std::make_unique<BackupSettingsView>(service.get(), &documents);
        return page.get();
    }
    // A backup from the page goes in slices of a few records each, or to the worker (the installed
    // executor) for this library of two documents; either ends within runToTheEnd, on this thread.
    void runOn(bool worker)
    {
        // A budget of zero keeps a sliced run from finishing in one go, which leaves room between
        // two slices for a test to step in.
        service->setSliceBudget(0);
        service->setSyncsInBackground(false);
        // The library's two documents reach this limit, so the run goes to the worker. Without the
        // call the service's own limit stays in force and the run is sliced.
        if (worker)
            service->setWorkerDocuments(2);
    }
    void runToTheEnd(core::ManualExecutor &worker)
    {
        // The first turn is taken unconditionally, because an automatic backup may still be
        // waiting in the scheduler while isBackingUp() is false. The cap of 100 turns makes a
        // stuck run end in a failed check instead of a hang.
        for (int turn = 0; turn == 0 || (turn < 100 && (service->isBackingUp() || worker.pendingCount() > 0));
             ++turn) {
            // Advancing by 0 runs what is already due without moving the clock. The worker's jobs
            // follow, then the events they posted back to this thread.
            scheduler.advance(0);
            worker.runAll();
            QCoreApplication::sendPostedEvents();
        }
    }
    // A restore from the page, or the check before it: the file read by the worker (the installed
    // executor), then this thread's turns.
    void finishRestore(core::ManualExecutor &worker)
    {
        // There is no forced first turn here: if neither a restore nor a check is under way the
        // loop does nothing, so the press must have started one already. Both pointers are tested
        // because the page may have been closed while the restore goes on.
        for (int turn = 0; turn < 100 && ((service && service->isRestoring()) || (page && page->isCheckingBackup()));
             ++turn) {
            // The worker goes first, since the file has to be read before its result can be
            // delivered as an event and the remaining work scheduled on this thread.
            worker.runAll();
            QCoreApplication::sendPostedEvents();
            scheduler.advance(0);
        }
    }
    QString backupsDir() const { return dir.filePath(u"Backups"_s); }
    QStringList files() const { return QDir(backupsDir()).entryList(QDir::Files, QDir::Name); }
    // The backup folder has to exist already, as QFile does not create directories. An existing
    // file of the same name is overwritten.
    void write(const QString &name, const QByteArray &bytes) const
    {
        QFile file(QDir(backupsDir()).filePath(name));
        const bool ok = file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
        Q_ASSERT(ok);
        Q_UNUSED(ok);
    }
    // Searches the context and not the store's list, so it sees changes before a refresh. Null
    // means no document has the title, which is how a test shows that a record was skipped.
    model::Document *document(const QString &title) const
    {
        for (model::Document *d : context.all<model::Document>()) {
            if (d->title() == title)
                return d;
        }
        return nullptr;
    }
};

// The whole text has to match; the result is null if no button has it or the match is not a
// QPushButton.
QPushButton *buttonNamed(QMessageBox *box, const QString &text)
{
    for (QAbstractButton *button : box->buttons()) {
        if (button->text() == text)
            return qobject_cast<QPushButton *>(button);
    }
    return nullptr;
}

QStringList storeTitles(const model::DocumentStore &store)
{
    QStringList titles;
    for (const model::Document *d : store.documents())
        titles.append(d->title());
    // Sorted so that comparisons do not depend on the order of the store's list; expected lists
    // have to be written in sorted order too, such as Notes before Plan.
    titles.sort();
    return titles;
}

// Both ways a backup goes: in slices on the page's thread, or on the worker for a large library.
void addRunWays()
{
    QTest::addColumn<bool>("onTheWorker");
    QTest::newRow("in slices") << false;
    QTest::newRow("on the worker") << true;
}

} // namespace

class TestBackupSettingsView : public QObject
{
    Q_OBJECT

private slots:
    // Pins the default locale, so text formatted with it does not change with the machine the test
    // runs on.
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }

    void locationText_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("home");
        QTest::addColumn<QString>("text");
        QTest::newRow("under home") << u"/home/ann/.local/share/Tolvu/Backups"_s << u"/home/ann"_s
                                    << u"~/.local/share/Tolvu/Backups/"_s;
        // A slash at the end of either path makes no difference, and the result ends in exactly
        // one.
        QTest::newRow("trailing slash") << u"/home/ann/Backups/"_s << u"/home/ann/"_s << u"~/Backups/"_s;
        QTest::newRow("home itself") << u"/home/ann"_s << u"/home/ann"_s << u"~/"_s;
        // "/home/anna" starts with the characters of "/home/ann" without lying inside it, so a
        // plain prefix comparison would wrongly give "~a/Backups/".
        QTest::newRow("sibling of home")
            << u"/home/anna/Backups"_s << u"/home/ann"_s << u"/home/anna/Backups/"_s;
        QTest::newRow("elsewhere") << u"/srv/tolvu/Backups"_s << u"/home/ann"_s << u"/srv/tolvu/Backups/"_s;
        // Every absolute path starts with "/", yet with the root as home the path is expected
        // unshortened.
        QTest::newRow("root home") << u"/data/Backups"_s << u"/"_s << u"/data/Backups/"_s;
    }

    void locationText()
    {
        QFETCH(QString, folder);
        QFETCH(QString, home);
        QFETCH(QString, text);
        QCOMPARE(BackupSettingsView::locationText(folder, home), text);
    }

    void noBackups_saySo()
    {
        BackupPageEnv env;
        BackupSettingsView *page = env.open();
        QCOMPARE(page->statusLabel()->text(), u"No backups yet"_s);
        // The page is not shown in these tests, so isVisible() would be false for all its widgets.
        // isHidden() tells whether the widget itself was hidden, whatever the state of its parent.
        QVERIFY(!page->emptyLabel()->isHidden());
        QCOMPARE(page->emptyLabel()->text(), u"No backups available"_s);
        QVERIFY(page->rows().isEmpty());
        QVERIFY(page->errorSection()->isHidden());
        QVERIFY(page->progressBar()->isHidden());
        QCOMPARE(page->locationLabel()->text(),
                 BackupSettingsView::locationText(env.backupsDir(), QDir::homePath()));
        QVERIFY(page->locationLabel()->text().endsWith(u"/Backups/"_s));
        QVERIFY(env.files().isEmpty());
    }

    void create_runsWhileThePageAnswers_data()
    {
        QTest::addColumn<bool>("onTheWorker");
        // Two documents, two workspaces and the finished file; the worker tells its start and its end.
        QTest::addColumn<QList<int>>("progress");
        // Five parts make 100 / 5 = 20 for each step after the initial 0.
        QTest::newRow("in slices") << false << QList<int>{0, 20, 40, 60, 80, 100};
        QTest::newRow("on the worker") << true << QList<int>{0, 100};
    }

    // The press starts the backup and returns; the button stays off and the indicator shows until the
    // run ends, then the list is read again.
    void create_runsWhileThePageAnswers()
    {
        QFETCH(bool, onTheWorker);
        QFETCH(QList<int>, progress);
        // Declared before the environment and therefore destroyed after it, so the worker is still
        // installed while the page and the service go away.
        core::ManualExecutor worker;
        const core::ScopedExecutor onTheExecutor(&worker);
        BackupPageEnv env;
        env.runOn(onTheWorker);
        BackupSettingsView *page = env.open();
        struct Seen
        {
            bool buttonEnabled;
            bool progressShown;
            bool creating;
        };
        QList<Seen> seen;
        // Records what the page shows at each progress signal and leaves the checks for later,
        // because a failed QVERIFY inside the lambda would leave just the lambda and not the test.
        connect(env.service.get(), &lifecycle::LocalBackupService::progress, this, [&] {
            seen.append({page->createButton()->isEnabled(), !page->progressBar()->isHidden(),
                         page->isCreatingBackup()});
        });
        page->createButton()->click();

        QVERIFY(page->isCreatingBackup());
        QVERIFY(!page->createButton()->isEnabled());
        QVERIFY(!page->progressBar()->isHidden());
        // No turn has been run since the press, so there is neither a file nor a new row yet.
        QVERIFY(env.files().isEmpty());
        QVERIFY(page->rows().isEmpty());
        // Pressed again meanwhile (as by the keyboard): nothing more starts.
        page->createBackup();
        // One start and no "skipping" line together show that the page itself held back the second
        // press; it did not reach the service, which logs a line when it turns a backup away.
        QCOMPARE(env.log.count(u"📦 [Backup] Starting backup..."_s), 1);
        QCOMPARE(env.log.count(u"⚠️ [Backup] Already backing up, skipping"_s), 0);

        env.runToTheEnd(worker);
        // Without this check a run that sent no progress signal would pass the loop below
        // untested.
        QVERIFY(!seen.isEmpty());
        for (const Seen &step : std::as_const(seen)) {
            QVERIFY(!step.buttonEnabled);
            QVERIFY(step.progressShown);
            QVERIFY(step.creating);
        }
        QCOMPARE(page->shownProgress(), progress);
        QVERIFY(!page->isCreatingBackup());
        QVERIFY(page->createButton()->isEnabled());
        QVERIFY(page->progressBar()->isHidden());
        QCOMPARE(env.files().size(), 1);
        QCOMPARE(page->rows().size(), 1);
        QCOMPARE(page->backups().at(0).filename, env.files().at(0));
        QVERIFY(page->emptyLabel()->isHidden());
        QVERIFY(page->rows().at(0).detail->text().startsWith(u"2 docs, 2 workspaces • "_s));
        QVERIFY(page->statusLabel()->text().startsWith(u"Last backup: "_s));
        QVERIFY(!page->errorMessage().has_value());
    }

    void create_failingRun_showsTheError_data() { addRunWays(); }

    // The run fails after the press has returned: its folder is gone when the file is made or committed.
    void create_failingRun_showsTheError()
    {
        QFETCH(bool, onTheWorker);
        core::ManualExecutor worker;
        const core::ScopedExecutor onTheExecutor(&worker);
        BackupPageEnv env;
        env.runOn(onTheWorker);
        // Gives the list a row to lose. The folder is removed further down, so reading the list
        // again would leave no rows, and the single row at the end shows that it was not read.
        env.write(u"backup-2024-01-01-00-00-00.json"_s, "{}");
        BackupSettingsView *page = env.open();
        QCOMPARE(page->rows().size(), 1);
        page->createButton()->click();
        QVERIFY(page->isCreatingBackup());
        QVERIFY(!page->errorMessage().has_value());
        // Removed after the press has returned and before any turn is run, so the error cannot
        // come from the press itself and has to arrive with the end of the run.
        QVERIFY(QDir(env.backupsDir()).removeRecursively());

        env.runToTheEnd(worker);
        QVERIFY(!env.service->isBackingUp());
        QVERIFY2(page->errorMessage().value_or(QString()).startsWith(
                     u"Failed to create backup: Could not write backup file backup-"_s),
                 qPrintable(page->errorMessage().value_or(u"none"_s)));
        QCOMPARE(page->errorLabel()->text(), page->errorMessage().value_or(QString()));
        QVERIFY(!page->errorSection()->isHidden());
        QVERIFY(!page->isCreatingBackup());
        QVERIFY(page->createButton()->isEnabled());
        QVERIFY(page->progressBar()->isHidden());
        // The list stays as it was.
        QCOMPARE(page->rows().size(), 1);
        // A file put into the folder by hand makes a row but does not count as a backup made, so
        // the status stays like this although the list is not empty.
        QCOMPARE(page->statusLabel()->text(), u"No backups yet"_s);
        QVERIFY(!env.log.containsPrefix(u"✅ [Backup] Created backup: "_s));
    }

    void create_duringAnAutomaticBackup_returnsAtOnce_data() { addRunWays(); }

    // The service skips the press without an error: the list is read again and the indicator goes; the
    // automatic backup goes on and the list does not follow it.
    void create_duringAnAutomaticBackup_returnsAtOnce()
    {
        QFETCH(bool, onTheWorker);
        core::ManualExecutor worker;
        const core::ScopedExecutor onTheExecutor(&worker);
        BackupPageEnv env;
        env.runOn(onTheWorker);
        BackupSettingsView *page = env.open();
        // Written after the page read the list: it shows once the press reads it again.
        env.write(u"backup-2024-01-01-00-00-00.json"_s, "{}");
        // Empty until the press has happened: comparing with an optional that holds false also
        // fails if the press was not made at all.
        std::optional<bool> creatingAfterThePress;
        const auto press = [&] {
            QVERIFY(env.service->isBackingUp());
            page->createButton()->click();
            creatingAfterThePress = page->isCreatingBackup();
            QCOMPARE(page->rows().size(), 1);
            QVERIFY(page->createButton()->isEnabled());
            QVERIFY(page->progressBar()->isHidden());
        };
        if (!onTheWorker) {
            // Between two slices of the automatic run.
            auto once = std::make_shared<bool>(true);
            // Pressing inside the signal handler would land in the middle of a slice, so the press
            // is scheduled with no delay and runs in a later step. The flag is swapped to false at
            // the first signal, because progress is reported several times in one run. It is
            // shared with the lambda, which outlives this block.
            connect(env.service.get(), &lifecycle::LocalBackupService::progress, this, [&, once] {
                if (std::exchange(*once, false))
                    env.scheduler.schedule(0, false, this, press);
            });
        }

        env.service->startAutomaticBackups();
        if (onTheWorker) {
            // One step of the scheduler starts the automatic run and leaves its single job waiting
            // at the worker, so the press below falls while the service is busy.
            env.scheduler.advance(0);
            QCOMPARE(worker.pendingCount(), 1);
            press();
        }
        env.runToTheEnd(worker);

        QCOMPARE(creatingAfterThePress, std::optional<bool>(false));
        // The page was not creating a backup of its own, so this press went through to the
        // service, which turned it away and logged it once.
        QCOMPARE(env.log.count(u"⚠️ [Backup] Already backing up, skipping"_s), 1);
        QVERIFY(!page->errorMessage().has_value());
        QVERIFY(!page->isCreatingBackup());
        // The folder holds the file written by hand and the automatic backup. The page last read
        // it during the press, before the second file was finished, hence its single row.
        QCOMPARE(env.files().size(), 2);
        QCOMPARE(page->rows().size(), 1);
        QVERIFY(page->statusLabel()->text().startsWith(u"Last backup: "_s));
    }

    void create_pageClosedDuringTheRun_backupStillEnds_data() { addRunWays(); }

    void create_pageClosedDuringTheRun_backupStillEnds()
    {
        QFETCH(bool, onTheWorker);
        core::ManualExecutor worker;
        const core::ScopedExecutor onTheExecutor(&worker);
        BackupPageEnv env;
        env.runOn(onTheWorker);
        env.open()->createButton()->click();
        QVERIFY(env.service->isBackingUp());
        // Destroyed before any turn is run: the backup belongs to the service, and its end must
        // not touch the closed page.
        env.page.reset();

        env.runToTheEnd(worker);
        QVERIFY(!env.service->isBackingUp());
        QCOMPARE(env.files().size(), 1);
        QVERIFY(env.log.containsPrefix(u"✅ [Backup] Created backup: "_s + env.files().at(0)));
        // A page opened again lists it.
        QCOMPARE(env.open()->rows().size(), 1);
    }

    void create_withoutStore_fails()
    {
        BackupPageEnv env(false);
        BackupSettingsView *page = env.open();
        // No turns are run after this press, so the refusal has to be on the page as soon as the
        // click returns, with the button already enabled again.
        page->createButton()->click();
        QCOMPARE(page->errorMessage().value_or(QString()),
                 u"Failed to create backup: Backup service not configured"_s);
        QCOMPARE(page->errorLabel()->text(), page->errorMessage().value_or(QString()));
        QVERIFY(!page->errorSection()->isHidden());
        QVERIFY(!page->isCreatingBackup());
        QVERIFY(page->createButton()->isEnabled());
        QVERIFY(page->rows().isEmpty());
    }

    void damagedFile_listedWithNoCounts()
    {
        BackupPageEnv env;
        // A backup that cannot be parsed still gets its row, with both counts at zero, whereas the
        // text file written next is left out of the list.
        env.write(u"backup-2024-01-01-000000.json"_s, "{ not json");
        env.write(u"notes.txt"_s, "not a backup");
        BackupSettingsView *page = env.open();
        QCOMPARE(page->rows().size(), 1);
        QVERIFY(page->rows().at(0).detail->text().startsWith(u"0 docs, 0 workspaces • "_s));
        QCOMPARE(page->backups().at(0).filename, u"backup-2024-01-01-000000.json"_s);
    }

    void restore_bringsBackWhatTheListsShow()
    {
        core::ManualExecutor worker;
        const core::ScopedExecutor onTheExecutor(&worker);
        BackupPageEnv env;
        // Called directly, the service finishes the backup before it returns, so no turns are
        // needed before the page is opened.
        QVERIFY(env.service->createBackup().ok());
        BackupSettingsView *page = env.open();
        QCOMPARE(page->rows().size(), 1);

        // Changes after the backup: a renamed and rewritten document and a removed one.
        model::Document *plan = env.document(u"Plan"_s);
        // Kept now because the title is about to change, and the signal checked at the end names
        // documents by id.
        const QUuid planId = plan->id();
        plan->setTitle(u"Plan v2"_s);
        plan->setPlainText(u"Plan, rewritten"_s);
        env.context.remove(env.document(u"Notes"_s));
        QVERIFY(env.context.save().ok());
        // The edits went straight to the context, which the store does not follow, so the list is
        // brought up to date by hand before it is compared.
        env.store.refresh();
        QCOMPARE(storeTitles(env.store), QStringList{u"Plan v2"_s});

        QSignalSpy refreshed(&env.documents, &lifecycle::DocumentManager::documentManagerDidRefresh);
        QSignalSpy replaced(&env.documents, &lifecycle::DocumentManager::documentContentReplaced);
        QSignalSpy restored(page, &BackupSettingsView::restored);
        // The press starts a check of the file, not the restore. The question appears once
        // finishRestore() has let that check end.
        page->rows().at(0).restore->click();
        env.finishRestore(worker);
        QVERIFY(page->showRestoreConfirmation());
        QMessageBox *confirm = page->restoreConfirmation();
        QVERIFY(confirm);
        QCOMPARE(confirm->windowTitle(), u"Restore Backup?"_s);
        QCOMPARE(confirm->text(), u"Restore Backup?"_s);
        QVERIFY(buttonNamed(confirm, u"Cancel"_s));
        // What the check read is restored: the file is not read again.
        const int pending = worker.pendingCount();
        buttonNamed(confirm, u"Restore"_s)->click();
        QVERIFY(page->isRestoring());
        QCOMPARE(worker.pendingCount(), pending);
        env.finishRestore(worker);

        QVERIFY(!page->showRestoreConfirmation());
        QVERIFY(!page->isRestoring());
        QCOMPARE(refreshed.count(), 1);
        // Open editors of the rewritten document hear of it; the removed one came back new.
        QCOMPARE(replaced.count(), 1);
        QCOMPARE(replaced.first().first().value<QList<QUuid>>(), QList<QUuid>{planId});
        QCOMPARE(restored.count(), 1);
        QCOMPARE(storeTitles(env.store), (QStringList{u"Notes"_s, u"Plan"_s}));
        QVERIFY(!page->errorMessage().has_value());
        QCOMPARE(page->rows().size(), 1);
        QVERIFY(page->rows().at(0).restore->isEnabled());
    }

    void restore_showsItsProgressInItsRow_data()
    {
        QTest::addColumn<QString>("ending");
        QTest::newRow("restored") << u"restored"_s;
        QTest::newRow("the save fails") << u"save fails"_s;
        QTest::newRow("the page closed meanwhile") << u"page closed"_s;
    }

    // The confirmed restore runs while the page answers: its row shows how far it has got, every Restore
    // button is off until it ends. A failed save changes nothing and says so; a page closed meanwhile
    // leaves the restore to end, and the lists still follow it.
    void restore_showsItsProgressInItsRow()
    {
        QFETCH(QString, ending);
        core::ManualExecutor worker;
        const core::ScopedExecutor onTheExecutor(&worker);
        BackupPageEnv env;
        QVERIFY(env.service->createBackup().ok());
        // The clock stands still on its own; moving it gives the second backup a later time than
        // the first, so the two are kept apart as two rows.
        env.clock.advance(2000);
        QVERIFY(env.service->createBackup().ok());
        model::Document *plan = env.document(u"Plan"_s);
        plan->setTitle(u"Plan v2"_s);
        env.context.remove(env.document(u"Notes"_s));
        QVERIFY(env.context.save().ok());
        env.store.refresh();
        BackupSettingsView *page = env.open();
        QCOMPARE(page->rows().size(), 2);
        QSignalSpy refreshed(&env.documents, &lifecycle::DocumentManager::documentManagerDidRefresh);
        page->rows().at(1).restore->click();
        // The file is read and checked on the worker before anything is asked; the row is busy meanwhile.
        QVERIFY(page->isCheckingBackup());
        QVERIFY(!page->showRestoreConfirmation());
        QVERIFY(!page->rows().at(1).progress->isHidden());
        QVERIFY(page->rows().at(0).progress->isHidden());
        for (const BackupSettingsView::Row &row : page->rows())
            QVERIFY(!row.restore->isEnabled());
        env.finishRestore(worker);
        QVERIFY(!page->isCheckingBackup());
        QVERIFY(page->rows().at(1).progress->isHidden());
        QVERIFY(page->showRestoreConfirmation());
        buttonNamed(page->restoreConfirmation(), u"Restore"_s)->click();

        // Busy while the file is read, in the restored backup's row only.
        QVERIFY(page->isRestoring());
        QVERIFY(!page->rows().at(1).progress->isHidden());
        // A QProgressBar whose minimum and maximum are both 0 shows a busy animation, which fits a
        // stage whose length is not yet known.
        QCOMPARE(page->rows().at(1).progress->maximum(), 0);
        QVERIFY(page->rows().at(0).progress->isHidden());
        for (const BackupSettingsView::Row &row : page->rows())
            QVERIFY(!row.restore->isEnabled());
        // Confirming alone changes nothing in the lists; they still show the edited library until
        // the turns below are run.
        QCOMPARE(storeTitles(env.store), QStringList{u"Plan v2"_s});
        // Armed after the backups and the test's own save are done, so the save that fails is the
        // one made by the restore.
        if (ending == u"save fails")
            env.context.failNextSave(u"database or disk is full"_s);
        // From here on the local page pointer is dangling for this row of the table, so each later
        // use of it sits behind a check of the ending.
        if (ending == u"page closed")
            env.page.reset();
        worker.runAll();
        QCoreApplication::sendPostedEvents();
        env.finishRestore(worker);
        QVERIFY(!env.service->isRestoring());
        // One more round after the service has finished, for events that its end may have posted.
        QCoreApplication::sendPostedEvents();

        if (ending == u"save fails") {
            QCOMPARE(page->errorMessage().value_or(QString()),
                     u"Failed to restore: database or disk is full (nothing was changed)"_s);
            QVERIFY(!page->resultMessage());
            QCOMPARE(refreshed.count(), 0);
            QCOMPARE(storeTitles(env.store), QStringList{u"Plan v2"_s});
            // The records already changed in memory were taken back as well. Had they stayed
            // pending, the next successful save would have written the restore that was reported
            // as failed.
            QVERIFY(!env.context.hasChanges());
        } else {
            // Holds for the closed page too: the announcement that refreshes the lists does not
            // depend on the page being there.
            QCOMPARE(refreshed.count(), 1);
            QCOMPARE(storeTitles(env.store), (QStringList{u"Notes"_s, u"Plan"_s}));
        }
        if (ending != u"page closed") {
            QVERIFY(!page->isRestoring());
            for (const BackupSettingsView::Row &row : page->rows()) {
                QVERIFY(row.progress->isHidden());
                QVERIFY(row.restore->isEnabled());
            }
        }
    }

    void restoreConfirmation_namesTheBackup()
    {
        core::ManualExecutor worker;
        const core::ScopedExecutor onTheExecutor(&worker);
        BackupPageEnv env;
        QVERIFY(env.service->createBackup().ok());
        BackupSettingsView *page = env.open();
        page->rows().at(0).restore->click();
        env.finishRestore(worker);
        const lifecycle::BackupInfo backup = page->backups().at(0);
        QCOMPARE(page->selectedBackup()->filename, backup.filename);
        // The counts are those of the library built by the environment, and the tasks, statuses
        // and placements are zero because it creates none.
        const QString expected = u"This will restore 2 documents and 2 workspaces from "_s +
                                 BackupSettingsView::dateText(backup.createdAt) +
                                 u". Existing items with the same ID will be updated."_s +
                                 u" It also restores 0 tasks, 0 statuses and 0 planner placements."_s;
        QCOMPARE(page->restoreConfirmation()->informativeText(), expected);
        // Cancel restores nothing and keeps the selection.
        QSignalSpy refreshed(&env.documents, &lifecycle::DocumentManager::documentManagerDidRefresh);
        // The service keeps the checked records while the question is open, so that a "Restore"
        // can use them without another read of the file.
        QVERIFY(env.service->holdsInspected());
        buttonNamed(page->restoreConfirmation(), u"Cancel"_s)->click();
        QVERIFY(!page->showRestoreConfirmation());
        QCOMPARE(refreshed.count(), 0);
        // The records read for the question are let go once it is answered.
        QCoreApplication::sendPostedEvents();
        QVERIFY(!env.service->holdsInspected());
        QCOMPARE(page->selectedBackup()->filename, backup.filename);
        // So are they when the page closes with the question open.
        page->rows().at(0).restore->click();
        env.finishRestore(worker);
        QVERIFY(page->showRestoreConfirmation());
        QVERIFY(env.service->holdsInspected());
        // No events are run between closing the page and the next check, so the records have to be
        // released by the page's destruction itself.
        env.page.reset();
        QVERIFY(!env.service->holdsInspected());
        // Runs any job still queued while the service is alive, before the environment is torn
        // down.
        worker.runAll();
    }

    void restore_damagedFile_saysWhyWithoutAsking()
    {
        core::ManualExecutor worker;
        const core::ScopedExecutor onTheExecutor(&worker);
        BackupPageEnv env;
        env.write(u"backup-damaged.json"_s, "not json");
        BackupSettingsView *page = env.open();
        // The first 22 characters end with the bullet; what follows it is not compared.
        QCOMPARE(page->rows().at(0).detail->text().left(22), u"0 docs, 0 workspaces •"_s);
        QSignalSpy refreshed(&env.documents, &lifecycle::DocumentManager::documentManagerDidRefresh);
        page->rows().at(0).restore->click();
        env.finishRestore(worker);
        QVERIFY(!page->showRestoreConfirmation());
        // The box is not merely hidden: none exists, because the check failed before there was
        // anything to ask.
        QVERIFY(!page->restoreConfirmation());
        QVERIFY(page->errorMessage().value_or(QString()).startsWith(
            u"Failed to restore: The backup file is damaged: not valid JSON"_s));
        QCOMPARE(refreshed.count(), 0);
    }

    void restore_skippedRecords_areNamedInTheQuestionAndTheResult()
    {
        core::ManualExecutor worker;
        const core::ScopedExecutor onTheExecutor(&worker);
        BackupPageEnv env;
        const QString id = u"AAAAAAAA-AAAA-4AAA-8AAA-AAAAAAAAAAAA"_s;
        // ID and TITLE are placeholders that doc() fills in. The replacement is case-sensitive, so
        // the lower-case keys "id" and "title" stay as they are.
        const QByteArray record = R"({"id":"ID","title":"TITLE","summary":"","plainText":"","wordCount":0,"tags":[],
            "isFavorite":false,"isPinned":false,"isTrashed":false,"createdAt":"2024-01-01T00:00:00Z",
            "updatedAt":"2024-01-01T00:00:00Z","ownerType":"user"})";
        const auto doc = [&](const QString &docId, const QString &title) {
            return QByteArray(record).replace("ID", docId.toUtf8()).replace("TITLE", title.toUtf8());
        };
        // Of the three records the first is good, the second repeats its id and the third has an
        // id that is not a UUID. One document is therefore restored and two notes are expected, in
        // the order of the file.
        env.write(u"backup-2024-01-01-00-00-00.json"_s,
                  R"({"version":1,"createdAt":"2024-01-01T00:00:00Z","workspaces":[],"documents":[)" + doc(id, u"First"_s)
                      + "," + doc(id, u"Second"_s) + "," + doc(u"bad"_s, u"Bad"_s) + "]}");
        BackupSettingsView *page = env.open();
        const lifecycle::BackupInfo backup = page->backups().at(0);
        page->rows().at(0).restore->click();
        env.finishRestore(worker);
        // The same text is expected twice: in the question before the restore and in the result
        // after it.
        const QString notes = u"\n\nNot everything in this backup is restored as it was saved:"_s
            + u"\n• Skipped document \"Second\" ("_s + id + u"): duplicate id, the first record with it is restored"_s
            + u"\n• Skipped document \"Bad\" (bad): invalid id"_s;
        // This file has no lists of tasks, statuses or placements, and the question omits the
        // sentence about them that appears for a backup made by the service.
        QCOMPARE(page->restoreConfirmation()->informativeText(),
                 u"This will restore 1 documents and 0 workspaces from "_s + BackupSettingsView::dateText(backup.createdAt)
                     + u". Existing items with the same ID will be updated."_s + notes);
        buttonNamed(page->restoreConfirmation(), u"Restore"_s)->click();
        env.finishRestore(worker);
        QVERIFY(!page->errorMessage().has_value());
        QCOMPARE(page->resultMessage().value_or(QString()), u"Restored 1 documents and 0 workspaces."_s + notes);
        QVERIFY(!page->resultSection()->isHidden());
        // Of two records with one id the earlier wins, so "First" is in the store and "Second" is
        // not.
        QVERIFY(env.document(u"First"_s));
        QVERIFY(!env.document(u"Second"_s));
    }

    void restore_missingFile_showsTheError()
    {
        core::ManualExecutor worker;
        const core::ScopedExecutor onTheExecutor(&worker);
        BackupPageEnv env;
        QVERIFY(env.service->createBackup().ok());
        BackupSettingsView *page = env.open();
        // Removed after the page has read the list, so the row is still there to be pressed.
        QVERIFY(QFile::remove(QDir(env.backupsDir()).filePath(page->backups().at(0).filename)));
        QSignalSpy refreshed(&env.documents, &lifecycle::DocumentManager::documentManagerDidRefresh);
        // The file is checked before anything is asked.
        page->rows().at(0).restore->click();
        env.finishRestore(worker);
        QVERIFY(!page->showRestoreConfirmation());
        QCOMPARE(page->errorMessage().value_or(QString()), u"Failed to restore: Backup file not found"_s);
        QCOMPARE(page->errorLabel()->text(), u"Failed to restore: Backup file not found"_s);
        QVERIFY(!page->errorSection()->isHidden());
        QCOMPARE(refreshed.count(), 0);
        // A failed check does not read the list again: the row stays although its file is gone.
        QCOMPARE(page->rows().size(), 1);
        QVERIFY(!page->isRestoring());

        // The next action clears the line.
        page->createButton()->click();
        // Checked without running any turns, so the old message has to go with the press and not
        // with the end of the new backup.
        QVERIFY(!page->errorMessage().has_value());
        QVERIFY(page->errorSection()->isHidden());
    }

    void delete_removesTheOnlyBackup()
    {
        BackupPageEnv env;
        QVERIFY(env.service->createBackup().ok());
        BackupSettingsView *page = env.open();
        // Kept for comparison at the end: the status tells when a backup was last made, not which
        // files remain, so deleting the only one leaves it unchanged.
        const QString status = page->statusLabel()->text();
        QVERIFY(status.startsWith(u"Last backup: "_s));
        page->rows().at(0).remove->click();
        QVERIFY(page->showDeleteConfirmation());
        QMessageBox *confirm = page->deleteConfirmation();
        QCOMPARE(confirm->text(), u"Delete Backup?"_s);
        QCOMPARE(confirm->informativeText(), u"This backup will be permanently deleted."_s);
        buttonNamed(confirm, u"Delete"_s)->click();
        QVERIFY(!page->showDeleteConfirmation());
        QVERIFY(env.files().isEmpty());
        QVERIFY(page->rows().isEmpty());
        QVERIFY(!page->emptyLabel()->isHidden());
        QCOMPARE(page->statusLabel()->text(), status);
        QVERIFY(!page->errorMessage().has_value());
    }

    void delete_failure_keepsTheList()
    {
        BackupPageEnv env;
        QVERIFY(env.service->createBackup().ok());
        BackupSettingsView *page = env.open();
        // A copy, so it stays valid even if the page replaces its list during the call below.
        const lifecycle::BackupInfo gone = page->backups().at(0);
        QVERIFY(QFile::remove(QDir(env.backupsDir()).filePath(gone.filename)));
        // Called directly, which passes over the question. The file is already gone, so the
        // deletion fails, and the row that remains shows that the list was not read again.
        page->deleteSelected(gone);
        QVERIFY(page->errorMessage().value_or(QString()).startsWith(u"Failed to delete: "_s));
        QCOMPARE(page->rows().size(), 1);
    }

    void status_followsBackupsMadeElsewhere()
    {
        BackupPageEnv env;
        BackupSettingsView *page = env.open();
        QCOMPARE(page->statusLabel()->text(), u"No backups yet"_s);
        QVERIFY(env.service->createBackup().ok());
        // The new status is there as soon as the backup returns, without any events being run.
        QVERIFY(page->statusLabel()->text().startsWith(u"Last backup: "_s));
        // The list is read only when the page is shown or after its own actions.
        QVERIFY(page->rows().isEmpty());
    }
};

QTEST_MAIN(TestBackupSettingsView)
#include "tst_backupsettingsview.moc"
