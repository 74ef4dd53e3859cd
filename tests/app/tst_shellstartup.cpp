// Start-up: the wiring and launch task in order, the objects each window receives, and a store that
// cannot be opened ending the start before any window.
#include "shellfixture.h"
#include "../editor/fakeeditorpage.h"

#include <account/apiclient.h>
#include <account/tokensource.h>
#include <app/application.h>
#include <app/tolvuapp.h>
#include <app/windowcontent.h>

#include <core/clock.h>
#include <core/executor.h>
#include <core/log.h>
#include <core/paths.h>
#include <editor/customdictionarymanager.h>
#include <editor/ui/editorhostview.h>
#include <editor/spellchecker.h>
#include <editor/webengine/editorwebviewcache.h>
#include <core/scheduler.h>
#include <core/uuid.h>
#include <lifecycle/autosavemanager.h>
#include <lifecycle/documentmanager.h>
#include <lifecycle/localbackupservice.h>
#include <lifecycle/taskreconciler.h>
#include <model/database.h>
#include <model/document.h>
#include <model/documentstore.h>
#include <model/modelcontext.h>
#include <model/taskstore.h>
#include <model/tolvutask.h>
#include <model/workspace.h>

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QMainWindow>
#include <QMessageBox>
#include <QPushButton>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>

using namespace tolvu;
using app::Services;
using app::TolvuApp;
using app::WindowKind;
using shelltest::FakeAuth;
using shelltest::FakeCoordinator;
using shelltest::FakeSharing;
using shelltest::PrivateHome;

namespace {

// A store holding one document trashed 40 days ago and one with a task card in its content.
void writeStore(const QString &path)
{
    // The context is local, so it is gone before a test opens the same path itself. QVERIFY
    // returns without a value when it fails, which is why this helper is void, while writeTasks()
    // returns a bool for its caller to check.
    model::ModelContext context;
    QVERIFY(context.open(path));
    auto *expired = new model::Document(QStringLiteral("Old"), {}, std::nullopt, QStringLiteral("Old"), nullptr);
    expired->setIsTrashed(true);
    // The wiring removes a document trashed 40 days ago, and the second-wiring test shows that 31
    // days is enough too. The other document is not trashed, so a purge over this store removes
    // exactly one.
    expired->setTrashedAt(core::Clock::currentTime().addDays(-40));
    context.insert(expired);
    auto *kept = new model::Document(QStringLiteral("Kept"), {}, std::nullopt, QStringLiteral("Kept"), nullptr);
    context.insert(kept);
    QVERIFY(context.save());
}

// Writes "[test] painted" to the log when the widget is first painted.
class FirstPaintLogger final : public QObject
{
public:
    // The widget is the parent and deletes the logger, so callers create one with new and keep no
    // pointer to it.
    explicit FirstPaintLogger(QWidget *widget) : QObject(widget) { widget->installEventFilter(this); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // The type is tested first, so other events leave the flag alone. std::exchange sets the
        // flag and hands back its old value: false on the first paint, which logs, and true on
        // later ones, which do not.
        if (event->type() == QEvent::Paint && !std::exchange(m_painted, true))
            core::Log::write(QStringLiteral("[test] painted"));
        // Passing the event to the base class lets it go on to the widget. Returning true here
        // would swallow the paint.
        return QObject::eventFilter(watched, event);
    }

private:
    bool m_painted = false;
};

// A store holding one "To Do" task per id, in that order.
bool writeTasks(const QString &path, const QList<QUuid> &ids)
{
    model::ModelContext context;
    if (!context.open(path))
        return false;
    // The ids are not checked for repeats: an id given twice makes two tasks. The duplicate tests
    // rely on this, since the clean-up at launch needs something to remove.
    for (const QUuid &id : ids) {
        context.insert(new model::TolvuTask({.id = id,
                                             .title = QStringLiteral("Task"),
                                             .status = QStringLiteral("To Do"),
                                             .createdAt = core::Clock::currentTime()}));
    }
    // The Status becomes a plain bool, so a test can wrap the whole set-up in one QVERIFY. A store
    // that does not open has already returned false above.
    return context.save().ok();
}

// Seven tasks, the first id held twice for the set-up's last step to remove.
bool writeSevenTasksOneTwice(const QString &path)
{
    QList<QUuid> ids;
    for (int i = 0; i < 7; ++i)
        ids.append(core::newUuid());
    // Seven different ids plus the first again make eight rows. Read two rows a part, that is 8 /
    // 2 = 4 parts, and after the duplicate is removed 8 - 1 = 7 tasks are left. The tests count on
    // all three numbers.
    return writeTasks(path, ids + QList<QUuid>{ids.first()});
}

// The store opened with the tasks read two rows a part, a window not on screen yet wired, and the launch
// task run; the first frame is the test's to show.
bool launchBeforeTheFirstFrame(TolvuApp &app, const QString &storePath, QMainWindow &window,
                               core::ManualScheduler &scheduler)
{
    app.setReadAhead({.rows = 2, .milliseconds = 0});
    if (!app.makeModelContainer(storePath))
        return false;
    window.resize(400, 300);
    // Asking for the window id makes Qt create the native window without showing it, so the wiring
    // is given a real window that has had no frame.
    window.winId();
    new FirstPaintLogger(&window);
    // A window is passed here, so the work that waits for its first frame stays pending until the
    // test calls show().
    app.wireServicesOnAppear(&window);
    app.bootstrapAuth();
    // With nobody signed in, the launch task finishes later from the event loop, so this waits for
    // the document store to be resolved instead of checking it straight after the call. False here
    // means the wait ran out.
    if (!QTest::qWaitFor([&] { return app.documentStore()->isAuthResolved(); }))
        return false;
    // Work on the manual scheduler runs when the test advances it. This lets through what is
    // already due, so that whatever is still missing afterwards is really waiting for the first
    // frame.
    scheduler.advance(0);
    return true;
}

// Position of the first line starting with the prefix; -1 when there is none.
int lineIndex(const QStringList &lines, const QString &prefix)
{
    // Lines are matched by prefix because some end in text that varies, such as counts. The first
    // match wins. With -1 for a missing line, a check of the form "a < b" fails when b is missing
    // but passes when a is, so callers test a >= 0 separately.
    for (int i = 0; i < lines.size(); ++i) {
        if (lines.at(i).startsWith(prefix))
            return i;
    }
    return -1;
}

// An application with a fake authentication manager (nobody signed in until the test says so)
// and a fake coordinator, in a private home.
struct FakedApp final
{
    // Members are destroyed in reverse order, so app goes first while the manager, the sharing
    // service and the home it was given still exist. Keep app last.
    PrivateHome home;
    FakeAuth auth;
    FakeSharing sharing;
    TolvuApp app;

    FakedApp()
    {
        app.setAuthManager(&auth);
        // The factory is stored here and called during the wiring, so there is no coordinator to
        // look at until wire() has run. The lambda holds this, so the object must stay where it
        // was built.
        app.setSyncCoordinatorFactory(
            [this](model::AuthManagerInterface *) { return shelltest::newLoggingCoordinator(&sharing); });
    }
    // Opens the store and runs the wiring; false when the store did not open.
    bool wire()
    {
        if (!app.makeModelContainer(home.storePath()))
            return false;
        // No window is passed, so nothing waits for a first frame: what the wiring queues needs no
        // more than a turn of the scheduler.
        app.wireServicesOnAppear();
        return true;
    }
    // The cast holds because the factory set in the constructor makes FakeCoordinator objects and
    // nothing else. Call it after wire().
    FakeCoordinator *coordinator() const { return static_cast<FakeCoordinator *>(app.syncCoordinator()); }
};

// A signed-in manager that also hands out bearer tokens.
class TokenAuth final : public model::AuthManagerInterface, public account::TokenSource
{
public:
    std::optional<QString> currentUserId() const override { return QStringLiteral("user-1"); }
    void getToken(QObject *context, TokenCallback done) override
    {
        // The answer is queued on the context object, so the callback never runs inside
        // getToken(), and Qt drops it if the context is destroyed first. A caller therefore sees
        // the same order of events as with a real, slow answer.
        QMetaObject::invokeMethod(context, [done] { done(QStringLiteral("token")); }, Qt::QueuedConnection);
    }
};

} // namespace

// Tests read the order of the start from captured log lines and move time by hand through a
// ManualScheduler, so a change to a logged text in the application breaks them as surely as a
// change of order. A slot whose name ends in _data supplies the rows for the slot of the same name
// without that ending.
class ShellStartupTest final : public QObject
{
    Q_OBJECT

private slots:
    void wiring_runsItsStepsInOrder();
    void wiring_again_keepsTheCoordinatorAndRunsTheRest();
    void wiring_givesTheRestClientTheTokenSource();
    void wiring_withWindow_preWarmsAfterItsFirstFrame_indexesAndBacksUpAfterTheLaunchTask();
    void wiring_withWindow_setsUpTheTaskStoreAfterItsFirstFrame();
    void wiring_withWindow_fillsAnOlderStoresSearchIndexAfterItsFirstFrame();
    void wiring_withWindow_readsTheTasksAPartATurn();
    void wiring_withWindow_setsUpTheTaskStoreAfterTheWorkersRead_data();
    void wiring_withWindow_setsUpTheTaskStoreAfterTheWorkersRead();
    void wiring_withoutCoordinator_stillPurgesIndexesAndBacksUp();
    void launchTask_withoutUser_resolvesBothStoresOffline();
    void trashAndWorkspaceChanges_refreshTheDocumentStore();
    void replacedContent_dropsTheParkedPageOfThatDocumentOnly();
    void launchTask_withUser_scopesConnectsAndMarksOnboardingDone();
    void onboardingCompletion_scopesOnlyWithUser();
    void services_data();
    void services();
    void publishableKey_comesFromTheEnvironmentOrTheCompiledInDefault();
    void unreadableStore_endsTheStartBeforeAnyWindow();
    void unreadableStore_processExitsWithTheMessage();
    void unreadableStore_boxNamesReasonStoreAndBackups_data();
    void unreadableStore_boxNamesReasonStoreAndBackups();
    void refusedStore_createsNoBackupsFolder_data();
    void refusedStore_createsNoBackupsFolder();

private:
    // The whole program's home: made first, removed last.
    shelltest::ProgramHome m_programHome;
};

void ShellStartupTest::wiring_runsItsStepsInOrder()
{
    PrivateHome home;
    writeStore(home.storePath());
    // The scheduler and the fakes are declared before the application, so they outlive it and its
    // destructor can still reach them.
    core::ManualScheduler scheduler;
    core::ScopedScheduler scopedScheduler(&scheduler);
    FakeAuth auth;
    auth.userId = QStringLiteral("user-1");
    FakeSharing sharing;
    // The factory writes the coordinator it makes into this pointer. It is still null if the
    // wiring never calls the factory, which the check further down catches.
    FakeCoordinator *made = nullptr;
    TolvuApp app;
    app.setAuthManager(&auth);
    app.setSyncCoordinatorFactory([&made, &sharing](model::AuthManagerInterface *authManager) {
        core::Log::write(QStringLiteral("[fake] coordinator created"));
        Q_UNUSED(authManager)
        made = shelltest::newLoggingCoordinator(&sharing);
        return made;
    });
    QVERIFY(app.makeModelContainer(home.storePath()));

    // The capture starts after the store is open, so the lines searched below come from the wiring
    // and from the work it queues.
    core::LogCapture log;
    app.wireServicesOnAppear();
    // The index pass and the backup are queued behind the wiring.
    scheduler.advance(0);

    // Each text is a prefix that must be found further down the log than the one before it. The
    // default statuses are inserted because writeStore() puts no statuses in the store, and one
    // document is cleaned up because it trashed one.
    const QStringList expectedOrder = {
        QStringLiteral("✅ DocumentManager configured with model context"),
        QStringLiteral("📦 [TaskStore] No statuses found — inserting defaults"),
        QStringLiteral("[fake] coordinator created"),
        QStringLiteral("[fake] coordinator configured"),
        QStringLiteral("[fake] coordinator connect"),
        QStringLiteral("🧹 Cleaned up 1 expired documents from trash"),
        QStringLiteral("✅ [TaskReconciler] Indexed "),
        QStringLiteral("📦 [Backup] Starting backup..."),
    };
    // Starting from -1 makes a missing line fail as well: lineIndex() gives -1 for it, and -1 > -1
    // is false. Two lines cannot share a place either, since the comparison is strict.
    int previous = -1;
    for (const QString &prefix : expectedOrder) {
        const int at = lineIndex(log.lines(), prefix);
        QVERIFY2(at > previous, qPrintable(prefix + QStringLiteral(" out of order in:\n") + log.lines().join(u'\n')));
        previous = at;
    }
    // The stores were scoped before the coordinator connected.
    const int scoped = lineIndex(log.lines(), QStringLiteral("🔄 [DocumentStore] Loaded 1 documents (user: user-1"));
    // Two documents were written and one of them is in the trash, so the store loads one. The
    // index is checked here because a missing line would be -1 and would pass the comparison that
    // follows.
    QVERIFY(scoped >= 0);
    QVERIFY(scoped < lineIndex(log.lines(), QStringLiteral("[fake] coordinator connect")));

    QVERIFY(made);
    // From here on the checks are by pointer: the services must share the application's own
    // objects. A second context or manager with equal contents would fail them.
    QCOMPARE(made->configuredDocumentManager, app.documentManager());
    QCOMPARE(made->configuredContext, app.modelContext());
    QCOMPARE(made->configuredDocumentStore, app.documentStore());
    QCOMPARE(made->configuredTaskStore, app.taskStore());
    QCOMPARE(app.documentManager()->modelContext(), app.modelContext());
    QCOMPARE(app.documentManager()->authManager(), &auth);
    QCOMPARE(app.documentManager()->syncCoordinator(), made);
    // The sharing service was never handed to the application. The document manager must have got
    // it from the coordinator, so it has to be the same object that the coordinator holds.
    QCOMPARE(app.documentManager()->sharingService(), made->sharing);
    QCOMPARE(app.autosaveManager()->documentManager(), app.documentManager());
    QCOMPARE(app.autosaveManager()->taskReconciler(), app.taskReconciler());
    QCOMPARE(app.documentStore()->modelContext(), app.modelContext());
    QCOMPARE(app.taskStore()->modelContext(), app.modelContext());
    QCOMPARE(app.taskStore()->syncCoordinator(), made);
    QCOMPARE(app.taskReconciler()->syncCoordinator(), made);
    QCOMPARE(app.taskReconciler()->modelContext(), app.modelContext());
    QCOMPARE(app.backupService()->modelContext(), app.modelContext());
    QCOMPARE(app.documentStore()->currentUserId(), std::optional<QString>(QStringLiteral("user-1")));
    QCOMPARE(app.taskStore()->currentUserId(), std::optional<QString>(QStringLiteral("user-1")));
}

void ShellStartupTest::wiring_givesTheRestClientTheTokenSource()
{
    PrivateHome home;
    TokenAuth auth;
    TolvuApp app;
    app.setAuthManager(&auth);
    // The client exists before the store is opened and before the wiring, so code that runs early
    // can already ask for it.
    QVERIFY(app.apiClient());
    // Until the wiring runs, requests go out without a bearer token.
    QCOMPARE(app.apiClient()->authManager(), nullptr);
    QVERIFY(app.makeModelContainer(home.storePath()));
    app.wireServicesOnAppear();
    // TokenAuth has two bases, and the part that is a TokenSource may sit at another address than
    // the object itself. The cast picks that part, so the pointers compared are of the same kind.
    QCOMPARE(app.apiClient()->authManager(), static_cast<account::TokenSource *>(&auth));
}

void ShellStartupTest::wiring_again_keepsTheCoordinatorAndRunsTheRest()
{
    PrivateHome home;
    core::ManualScheduler scheduler;
    core::ScopedScheduler scopedScheduler(&scheduler);
    // Counts the factory's calls over both runs of the wiring. It must end at 1, as a second
    // coordinator would leave the services holding the first.
    int created = 0;
    FakeSharing sharing;
    TolvuApp app;
    app.setSyncCoordinatorFactory([&created, &sharing](model::AuthManagerInterface *) {
        ++created;
        return shelltest::newLoggingCoordinator(&sharing);
    });
    QVERIFY(app.makeModelContainer(home.storePath()));
    app.wireServicesOnAppear();
    // This lets the index pass of the first wiring run to its end. Without it the second wiring
    // would have no finished pass to skip, and the "already ran this session" line could not be
    // expected.
    scheduler.advance(0);
    model::SyncCoordinatorInterface *first = app.syncCoordinator();
    // A newly expired document gives the second purge something to find: the store started empty,
    // so the first wiring had nothing to clean up.
    auto *expired = new model::Document(QStringLiteral("Old"), {}, std::nullopt, QString(), nullptr);
    expired->setIsTrashed(true);
    expired->setTrashedAt(core::Clock::currentTime().addDays(-31));
    app.modelContext()->insert(expired);

    // Capturing from here keeps the first run's lines out, so each line found below proves that
    // the second run did that step again.
    core::LogCapture log;
    app.wireServicesOnAppear();
    scheduler.advance(0);

    QCOMPARE(created, 1);
    QCOMPARE(app.syncCoordinator(), first);
    QVERIFY(log.contains(QStringLiteral("✅ DocumentManager configured with model context")));
    QVERIFY(log.contains(QStringLiteral("🧹 Cleaned up 1 expired documents from trash")));
    QVERIFY(log.contains(QStringLiteral("📋 [TaskReconciler] indexAllDocuments() already ran this session — skipping")));
    // Nobody is signed in: the coordinator is configured but not asked to connect.
    QVERIFY(log.contains(QStringLiteral("[fake] coordinator configured")));
    QVERIFY(!log.contains(QStringLiteral("[fake] coordinator connect")));
}

void ShellStartupTest::wiring_withWindow_preWarmsAfterItsFirstFrame_indexesAndBacksUpAfterTheLaunchTask()
{
    PrivateHome home;
    writeStore(home.storePath());
    core::ManualScheduler scheduler;
    core::ScopedScheduler scopedScheduler(&scheduler);
    TolvuApp app;
    QVERIFY(app.makeModelContainer(home.storePath()));
    QMainWindow window;
    window.resize(400, 300);
    window.winId(); // the window exists but is not on screen yet
    core::LogCapture log;
    app.wireServicesOnAppear(&window);
    scheduler.advance(0);

    // The purge does not wait for the window. The index pass, the backup and the pre-warm do, as
    // the checks below show while the window is still off screen.
    QVERIFY(log.contains(QStringLiteral("🧹 Cleaned up 1 expired documents from trash")));
    QVERIFY(!log.containsPrefix(QStringLiteral("✅ [TaskReconciler] Indexed ")));
    QVERIFY(!log.contains(QStringLiteral("📦 [Backup] Starting backup...")));
    // Either message counts: which one is logged depends on whether the editor's HTML is found
    // where the test runs, and the test is about when the step happens, not whether it succeeds.
    const auto preWarmed = [&log] {
        return log.containsPrefix(QStringLiteral("🔥 Pre-warming editor WebView from"))
               || log.contains(QStringLiteral("⚠️ Cannot pre-warm editor: HTML not found in bundle"));
    };
    QVERIFY(!preWarmed());

    // After the window is exposed the index pass must still hold back. The first frame alone does
    // not release it; the launch task has to end as well.
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    scheduler.advance(0);
    // The launch task goes first.
    QVERIFY(!log.containsPrefix(QStringLiteral("✅ [TaskReconciler] Indexed ")));
    app.bootstrapAuth();
    QVERIFY(!log.containsPrefix(QStringLiteral("✅ [TaskReconciler] Indexed ")));
    // The launch task ends once the identity client has answered.
    QTRY_VERIFY(app.documentStore()->isAuthResolved());
    QVERIFY(!log.containsPrefix(QStringLiteral("✅ [TaskReconciler] Indexed ")));
    // The task store is set up a step per turn first.
    QTRY_VERIFY((scheduler.advance(TolvuApp::launchStepGapMs),
                 log.containsPrefix(QStringLiteral("✅ [TaskReconciler] Indexed "))));
    // Checked once the index line has appeared, so the backup must have started by the time the
    // index pass is reported.
    QVERIFY(log.contains(QStringLiteral("📦 [Backup] Starting backup...")));
    QVERIFY(preWarmed());
    QVERIFY(lineIndex(log.lines(), QStringLiteral("🖥️ [macOS App] No user after identity client loaded"))
            < lineIndex(log.lines(), QStringLiteral("✅ [TaskReconciler] Indexed ")));
    // The editor's page is on its way before the tasks are read: a document opened meanwhile does not
    // wait for them.
    const auto firstLineOf = [&log](const QString &prefix) {
        for (qsizetype i = 0; i < log.lines().size(); ++i) {
            if (log.lines().at(i).startsWith(prefix))
                return i;
        }
        return qsizetype(-1);
    };
    // One of the two messages is in the log and the other gives -1, so the larger index is that of
    // the message present: max(-1, 12) is 12. If both are missing the result is -1 and the next
    // check fails.
    const qsizetype preWarm = std::max(firstLineOf(QStringLiteral("🔥 Pre-warming editor WebView from")),
                                       firstLineOf(QStringLiteral("⚠️ Cannot pre-warm editor")));
    QVERIFY(preWarm >= 0);
    // The prefix takes any line of the task store, so the pre-warm must come before the first
    // thing the store reports, not just before its last step. A log without such a line gives -1
    // and fails.
    QVERIFY(preWarm < firstLineOf(QStringLiteral("📦 [TaskStore]")));
}

void ShellStartupTest::wiring_withWindow_fillsAnOlderStoresSearchIndexAfterItsFirstFrame()
{
    PrivateHome home;
    writeStore(home.storePath());
    // Reads the fill's progress through a separate connection to the file, so it sees what has
    // been saved and not what the application holds in memory. The two start values differ, so a
    // store that does not open, a missing table or a table without a row all count as not filled.
    const auto filled = [&home] {
        model::Database db;
        qint64 through = -1;
        qint64 target = -2;
        if (db.open(home.storePath()))
            (void)db.forEachRow(QStringLiteral("SELECT \"through\", \"target\" FROM \"DocumentSearchFill\""),
                                [&](const model::RowCursor &row) {
                                    through = row.int64(0);
                                    target = row.int64(1);
                                });
        return through == target;
    };
    {
        // Written before the store had its search index.
        model::Database db;
        // Dropping both tables leaves the documents but no index and no record of its progress.
        // The block closes this connection before the application opens the store.
        QVERIFY(db.open(home.storePath()));
        QVERIFY(db.exec(QStringLiteral("DROP TABLE \"DocumentSearch\"")));
        QVERIFY(db.exec(QStringLiteral("DROP TABLE \"DocumentSearchFill\"")));
    }
    core::ManualScheduler scheduler;
    core::ScopedScheduler scopedScheduler(&scheduler);
    TolvuApp app;
    QVERIFY(app.makeModelContainer(home.storePath()));
    QMainWindow window;
    window.resize(400, 300);
    window.winId(); // the window exists but is not on screen yet
    app.wireServicesOnAppear(&window);
    // Both the scheduler and Qt's own queue get a turn, so if the fill has not started afterwards
    // it is because it waits for the frame, not because nothing was given a chance to run.
    scheduler.advance(0);
    QCoreApplication::processEvents();
    // Its steps would hold the lock the window's first writes wait for.
    QVERIFY(!app.modelContext()->searchIndexFillStarted());
    QVERIFY(!filled());

    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // The comma expression advances the manual scheduler on each try and then tests the condition.
    // QTRY_VERIFY also runs the event loop between tries, which delivers the paint; neither queue
    // alone would get the launch to this step.
    QTRY_VERIFY((scheduler.advance(TolvuApp::launchStepGapMs), app.modelContext()->searchIndexFillStarted()));
    // The remaining steps are done at once here, so the test does not depend on how many steps the
    // fill takes.
    app.modelContext()->finishSearchIndexFill();
    QVERIFY(filled());
}

void ShellStartupTest::wiring_withWindow_setsUpTheTaskStoreAfterItsFirstFrame()
{
    PrivateHome home;
    const QUuid twice = core::newUuid();
    // Three rows over two ids: the set-up must remove one and leave 3 - 1 = 2 tasks, which is the
    // size checked at the end.
    QVERIFY(writeTasks(home.storePath(), {twice, twice, core::newUuid()}));
    core::ManualScheduler scheduler;
    core::ScopedScheduler scopedScheduler(&scheduler);
    TolvuApp app;
    QVERIFY(app.makeModelContainer(home.storePath()));
    QMainWindow window;
    window.resize(400, 300);
    window.winId(); // the window exists but is not on screen yet
    new FirstPaintLogger(&window);
    core::LogCapture log;
    app.wireServicesOnAppear(&window);
    scheduler.advance(0);
    // The launch task before the first frame resolves the task store without reading its tasks.
    app.bootstrapAuth();
    QTRY_VERIFY(app.documentStore()->isAuthResolved());
    scheduler.advance(0);
    QVERIFY(app.taskStore()->isAuthResolved());
    // The store counts as resolved, yet it has never refreshed and its lists are empty. This tells
    // "nobody is signed in, go on offline" apart from "the tasks have been read".
    QCOMPARE(app.taskStore()->refreshId(), 0);
    QVERIFY(app.taskStore()->tasks().isEmpty());
    QVERIFY(app.taskStore()->statuses().isEmpty());
    const QString defaults = QStringLiteral("📦 [TaskStore] No statuses found — inserting defaults");
    const QString duplicates = QStringLiteral("🧹 [TaskStore] Removed 1 duplicate task(s) at startup");
    QVERIFY(!log.contains(defaults));

    window.show();
    // The set-up's steps come a turn each and the index pass after them, on the test's scheduler: wait
    // for its end rather than for a turn count.
    const QString indexed = QStringLiteral("✅ [TaskReconciler] Indexed ");
    // Each call moves the scheduler one launch step on and then looks for the index line, which
    // comes last, so the lines of the earlier steps can be compared once it is true.
    const auto indexPassEnded = [&] {
        scheduler.advance(TolvuApp::launchStepGapMs);
        return log.containsPrefix(indexed);
    };
    QTRY_VERIFY(indexPassEnded());
    QVERIFY(log.contains(duplicates));
    const int painted = lineIndex(log.lines(), QStringLiteral("[test] painted"));
    // Without this check a window that was never painted would give -1, which is smaller than any
    // index, and the comparison below would pass.
    QVERIFY(painted >= 0);
    QVERIFY(painted < lineIndex(log.lines(), defaults));
    QVERIFY(lineIndex(log.lines(), defaults) < lineIndex(log.lines(), duplicates));
    QCOMPARE(app.taskStore()->tasks().size(), 2);
    QVERIFY(!app.taskStore()->statuses().isEmpty());
    // The index pass follows the set-up.
    QVERIFY(lineIndex(log.lines(), duplicates) < lineIndex(log.lines(), indexed));
}

// Between the parts of the tasks' read the window's events are handled; the set-up follows the last part.
void ShellStartupTest::wiring_withWindow_readsTheTasksAPartATurn()
{
    PrivateHome home;
    QVERIFY(writeSevenTasksOneTwice(home.storePath()));
    core::ManualScheduler scheduler;
    core::ScopedScheduler scopedScheduler(&scheduler);
    TolvuApp app;
    QMainWindow window;
    core::LogCapture log;
    QVERIFY(launchBeforeTheFirstFrame(app, home.storePath(), window, scheduler));

    // A turn of the event loop logs itself until the set-up is done.
    const QString setUp = QStringLiteral("📦 [TaskStore] No statuses found — inserting defaults");
    const QString listed = QStringLiteral("[test] tasks listed");
    // The list reaches seven once the duplicate among the eight rows is gone, so this line marks
    // the end of the set-up. The second condition keeps it to one line if the signal comes again.
    connect(app.taskStore(), &model::TaskStore::tasksChanged, &window, [&] {
        if (app.taskStore()->tasks().size() == 7 && !log.contains(listed))
            core::Log::write(listed);
    });
    // The function queues itself again each time it runs, so every line it logs shows that the
    // event loop got a turn. It stops once the tasks are listed, or it would keep the loop busy
    // for good.
    std::function<void()> turn = [&] {
        core::Log::write(QStringLiteral("[test] turn"));
        if (!log.contains(listed))
            QMetaObject::invokeMethod(&window, turn, Qt::QueuedConnection);
    };
    QMetaObject::invokeMethod(&window, turn, Qt::QueuedConnection);
    window.show();
    QTRY_VERIFY((scheduler.advance(TolvuApp::launchStepGapMs), log.contains(listed)));
    // Four parts of two rows, each on a turn of its own: the window's turns come between them; then
    // between the set-up's steps (default statuses, legacy statuses, duplicate statuses, duplicate tasks).
    const QStringList lines = log.lines();
    const qsizetype painted = lineIndex(lines, QStringLiteral("[test] painted"));
    QVERIFY(painted >= 0);
    const qsizetype setUpAt = lineIndex(lines, setUp);
    // The lines from the first paint up to the first step of the set-up cover the reading of the
    // tasks. Four parts have three gaps between them, hence at least 3 turns; a read done in one
    // go would leave fewer.
    const QStringList during = lines.mid(painted, setUpAt - painted);
    QVERIFY2(during.count(QStringLiteral("[test] turn")) >= 3, qPrintable(lines.join(u'\n')));
    const qsizetype deduplicated =
        lineIndex(lines, QStringLiteral("🧹 [TaskStore] Removed 1 duplicate task(s) at startup"));
    QVERIFY(deduplicated > setUpAt);
    // The same count for the set-up itself: its four steps have three gaps, and the last step is
    // the one that reports the removed duplicate.
    const QStringList settingUp = lines.mid(setUpAt, deduplicated - setUpAt);
    QVERIFY2(settingUp.count(QStringLiteral("[test] turn")) >= 3, qPrintable(lines.join(u'\n')));
    // The wait above ends when the tasks are listed, and the index pass comes after that, so it
    // needs one more turn to be seen.
    scheduler.advance(0);
    QVERIFY(log.containsPrefix(QStringLiteral("✅ [TaskReconciler] Indexed ")));
}

void ShellStartupTest::wiring_withWindow_setsUpTheTaskStoreAfterTheWorkersRead_data()
{
    QTest::addColumn<bool>("neededMeanwhile");
    // In the first row the worker's jobs do all the reading. In the second the test asks for the
    // tasks while those jobs are still waiting, so the rest has to be read on the spot.
    QTest::newRow("the worker reads every part") << false;
    QTest::newRow("the tasks needed before the worker has read them") << true;
}

// The tasks are read on a worker: turns go by while it has read nothing, and the set-up and the index
// pass follow its last part, or the read here of what it had not read when the tasks were needed.
void ShellStartupTest::wiring_withWindow_setsUpTheTaskStoreAfterTheWorkersRead()
{
    QFETCH(bool, neededMeanwhile);
    PrivateHome home;
    QVERIFY(writeSevenTasksOneTwice(home.storePath()));
    // The manual executor keeps the worker's jobs until runAll() is called. That holds the launch
    // at a point where the read has been asked for and nothing has been read, which a real thread
    // would pass at a moment of its own.
    core::ManualExecutor executor;
    core::ScopedExecutor scopedExecutor(&executor);
    core::ManualScheduler scheduler;
    core::ScopedScheduler scopedScheduler(&scheduler);
    TolvuApp app;
    QMainWindow window;
    core::LogCapture log;
    QVERIFY(launchBeforeTheFirstFrame(app, home.storePath(), window, scheduler));

    window.show();
    // Waits until the model context says it is waiting for a part from the worker. From here on,
    // time and events alone must not carry the launch further.
    QTRY_VERIFY((scheduler.advance(TolvuApp::launchStepGapMs), app.modelContext()->waitsForDeferredPart()));
    const QString setUp = QStringLiteral("📦 [TaskStore] No statuses found — inserting defaults");
    // Ten turns of both queues without running the executor. The set-up must not begin and the
    // task list must stay empty, while the job is still pending.
    for (int turn = 0; turn < 10; ++turn) {
        scheduler.advance(0);
        QCoreApplication::processEvents();
    }
    QVERIFY(!log.contains(setUp));
    QVERIFY(app.taskStore()->tasks().isEmpty());
    QVERIFY(executor.pendingCount() > 0);
    // The fetch returns all eight rows, the seven and the duplicate, although no worker job has
    // run. So a caller that needs the tasks early gets a complete list, before the set-up has
    // removed anything.
    if (neededMeanwhile)
        QCOMPARE(app.modelContext()->fetch<model::TolvuTask>()->size(), 8);

    const QString indexed = QStringLiteral("✅ [TaskReconciler] Indexed ");
    // Each try runs the worker's jobs first and the scheduler after them, so a part that has just
    // been read can be taken up in the same try. In the second row the jobs are left over from a
    // read that the fetch has already finished.
    const auto indexPassEnded = [&] {
        executor.runAll(); // a job of the stopped read reads nothing
        scheduler.advance(0);
        return log.containsPrefix(indexed);
    };
    QTRY_VERIFY(indexPassEnded());
    const QStringList lines = log.lines();
    const qsizetype painted = lineIndex(lines, QStringLiteral("[test] painted"));
    const qsizetype setUpAt = lineIndex(lines, setUp);
    const qsizetype deduplicated =
        lineIndex(lines, QStringLiteral("🧹 [TaskStore] Removed 1 duplicate task(s) at startup"));
    QVERIFY(painted >= 0);
    QVERIFY(painted < setUpAt);
    QVERIFY(setUpAt < deduplicated);
    QVERIFY(deduplicated < lineIndex(lines, indexed));
    // Seven in both rows: rows read by the fetch must not be added a second time by the late jobs,
    // and the duplicate must be gone.
    QCOMPARE(app.taskStore()->tasks().size(), 7);
    QVERIFY(!app.modelContext()->waitsForDeferredPart());
}

void ShellStartupTest::wiring_withoutCoordinator_stillPurgesIndexesAndBacksUp()
{
    PrivateHome home;
    writeStore(home.storePath());
    core::ManualScheduler scheduler;
    core::ScopedScheduler scopedScheduler(&scheduler);
    TolvuApp app;
    QVERIFY(app.makeModelContainer(home.storePath()));
    core::LogCapture log;
    // There is no factory, no authentication manager and no window here, so the steps below depend
    // on none of them, and one turn of the scheduler is enough for the index pass and the backup.
    app.wireServicesOnAppear();
    scheduler.advance(0);

    QCOMPARE(app.syncCoordinator(), nullptr);
    QCOMPARE(app.documentManager()->syncCoordinator(), nullptr);
    QVERIFY(log.contains(QStringLiteral("🧹 Cleaned up 1 expired documents from trash")));
    QVERIFY(log.containsPrefix(QStringLiteral("✅ [TaskReconciler] Indexed ")));
    QVERIFY(log.contains(QStringLiteral("📦 [Backup] Starting backup...")));
    // The wiring alone does not resolve the stores. That is left to the launch task, which this
    // test does not run.
    QCOMPARE(app.documentStore()->isAuthResolved(), false);
}

void ShellStartupTest::launchTask_withoutUser_resolvesBothStoresOffline()
{
    PrivateHome home;
    TolvuApp app;
    QVERIFY(app.makeModelContainer(home.storePath()));
    app.wireServicesOnAppear();
    // Starts after the wiring, so the first two captured lines belong to the launch task and can
    // be checked by position.
    core::LogCapture log;
    // The spy is connected before the launch task starts, so the signal is counted even if it were
    // sent before bootstrapAuth() returns.
    QSignalSpy launched(&app, &TolvuApp::launchTaskFinished);
    app.bootstrapAuth();
    // Without an identity host the client cannot load: the failure's line, then the offline line.
    QTRY_COMPARE(launched.count(), 1);

    // Guards the two reads by position below, since at(1) on a shorter list would stop the whole
    // test program.
    QVERIFY(log.lines().size() >= 2);
    QVERIFY(log.lines().constFirst().startsWith(QStringLiteral("❌ ")));
    QCOMPARE(log.lines().at(1),
             QStringLiteral("🖥️ [macOS App] No user after identity client loaded, marking auth resolved for offline mode"));
    QVERIFY(app.documentStore()->isAuthResolved());
    QVERIFY(app.taskStore()->isAuthResolved());
    QCOMPARE(app.documentStore()->currentUserId(), std::nullopt);
    QCOMPARE(app.taskStore()->currentUserId(), std::nullopt);
    // Going on offline must leave the key out altogether, not write it as false. The launch with a
    // user sets it to true.
    QVERIFY(!home.settings()->contains(QStringLiteral("com.tolvu.onboardingCompleted")));
}

void ShellStartupTest::trashAndWorkspaceChanges_refreshTheDocumentStore()
{
    PrivateHome home;
    TolvuApp app;
    QVERIFY(app.makeModelContainer(home.storePath()));
    app.wireServicesOnAppear();
    app.bootstrapAuth();
    core::LogCapture quiet;
    lifecycle::DocumentManager *manager = app.documentManager();
    model::DocumentStore *store = app.documentStore();
    model::Workspace *workspace = manager->createWorkspace(QStringLiteral("Notes"), QStringLiteral("folder"), QStringLiteral("blue"));
    model::Document *document = manager->createDocument(QStringLiteral("Plan"), workspace);
    // An explicit refresh gives a known starting point. After it the test does not refresh the
    // store again, so later changes to the list come from the manager's notifications.
    store->refresh();
    QVERIFY(store->documents().contains(document));

    // Nobody but the manager refreshes here: the lists follow its notifications on the next turn.
    manager->moveToTrash(document);
    // Delivers the queued notification without running a full event loop, so the check below does
    // not depend on a wait.
    QCoreApplication::sendPostedEvents();
    QVERIFY(!store->documents().contains(document));
    manager->restoreFromTrash(document);
    QCoreApplication::sendPostedEvents();
    QVERIFY(store->documents().contains(document));

    // A new workspace name does not change which documents are listed, so the test compares the
    // store's refresh counter instead of its contents.
    const qint64 before = store->refreshId();
    workspace->setName(QStringLiteral("Field notes"));
    manager->saveWorkspace(workspace);
    // Checked without delivering posted events first, so saving a workspace must refresh the store
    // before the call returns, unlike the trash changes above.
    QVERIFY(store->refreshId() > before);
}

void ShellStartupTest::replacedContent_dropsTheParkedPageOfThatDocumentOnly()
{
    PrivateHome home;
    TolvuApp app;
    core::LogCapture quiet;
    // No store is opened and no wiring is run in this test, so the link between the document
    // manager and the page cache must exist as soon as the application is built.
    editor::webengine::EditorWebViewCache *cache = app.editorWebViewCache();
    const QUuid parked = core::newUuid();
    // The page is moved into the cache, which owns it from here on; the id tells the cache whose
    // page it is.
    cache->park(std::make_unique<editor::test::FakeEditorPage>(), parked);
    // The parked page still shows what a restored backup replaced; another document's stays.
    app.documentManager()->announceRefresh({core::newUuid()});
    QCOMPARE(cache->parkedDocumentId(), std::optional<QUuid>(parked));
    app.documentManager()->announceRefresh({parked});
    // The page and its id must go together. An id left behind would claim a parked page that no
    // longer exists.
    QVERIFY(!cache->parkedWebView());
    QVERIFY(!cache->parkedDocumentId());
}

void ShellStartupTest::launchTask_withUser_scopesConnectsAndMarksOnboardingDone()
{
    FakedApp faked;
    QVERIFY(faked.wire());
    TolvuApp &app = faked.app;
    FakeCoordinator *made = faked.coordinator();
    // The wiring ran with nobody signed in, so the coordinator was configured but not connected.
    // This makes the count of 1 below the launch task's own doing.
    QCOMPARE(made->count(QStringLiteral("connect")), 0);

    faked.auth.userId = QStringLiteral("user-2");
    core::LogCapture log;
    // With a user already known the launch task does its work before the call returns, so the
    // checks follow without a wait. The launch without a user has to wait for the identity client.
    app.bootstrapAuth();

    QVERIFY(log.lines().constFirst().startsWith(QStringLiteral("🖥️ [macOS App] User authenticated")));
    QCOMPARE(made->count(QStringLiteral("connect")), 1);
    QCOMPARE(app.documentStore()->currentUserId(), std::optional<QString>(QStringLiteral("user-2")));
    QCOMPARE(app.taskStore()->currentUserId(), std::optional<QString>(QStringLiteral("user-2")));
    QVERIFY(app.documentStore()->isAuthResolved());
    QVERIFY(app.taskStore()->isAuthResolved());
    QCOMPARE(faked.home.settings()->boolean(QStringLiteral("com.tolvu.onboardingCompleted"), false), true);
}

void ShellStartupTest::onboardingCompletion_scopesOnlyWithUser()
{
    FakedApp faked;
    QVERIFY(faked.wire());
    TolvuApp &app = faked.app;
    FakeCoordinator *made = faked.coordinator();

    // With nobody signed in the call must do nothing: no connection, and no user set on the
    // document store. The same call after the sign-in below then gives exactly one connection.
    app.scopeStoresToCurrentUser();
    QCOMPARE(made->count(QStringLiteral("connect")), 0);
    QCOMPARE(app.documentStore()->currentUserId(), std::nullopt);

    faked.auth.userId = QStringLiteral("user-3");
    app.scopeStoresToCurrentUser();
    QCOMPARE(made->count(QStringLiteral("connect")), 1);
    QCOMPARE(app.documentStore()->currentUserId(), std::optional<QString>(QStringLiteral("user-3")));
    QCOMPARE(app.taskStore()->currentUserId(), std::optional<QString>(QStringLiteral("user-3")));
}

// Each row: what a window sees for one object: "app" (the application's own), "other" (anything
// else) or "none".
void ShellStartupTest::services_data()
{
    QTest::addColumn<WindowKind>("kind");
    QTest::addColumn<QStringList>("expected");
    // theme, toolbar, spell checker, dictionary, auth, coordinator, sharing, documentManager, autosave,
    // documentStore, taskStore, reconciler, backup, context
    const auto row = [](const char *name, WindowKind kind, const QString &line) {
        // The line is split into fourteen words, matched by position with the fourteen judge()
        // calls in services(). A new service needs a word in every row and a call at the same
        // place there.
        QTest::newRow(name) << kind << line.split(u' ');
    };
    row("main", WindowKind::Main, QStringLiteral("app app app app app app app app app app app app app app"));
    row("document", WindowKind::Document, QStringLiteral("app app app app app app app app app app app app app app"));
    row("community", WindowKind::Community,
        QStringLiteral("app app none none app none none none none none none none none none"));
    // Settings gets the dictionary without the spell checker (third word "none", fourth "app") and
    // the backup service without the model context (the last two words).
    row("settings", WindowKind::Settings,
        QStringLiteral("app app none app app app none app none none app app app none"));
    row("tasks", WindowKind::Tasks, QStringLiteral("app app none none app app none app none app app app none app"));
    row("planner", WindowKind::Planner, QStringLiteral("app app none none app app none app none app app app none app"));
}

void ShellStartupTest::services()
{
    QFETCH(WindowKind, kind);
    QFETCH(QStringList, expected);
    FakedApp faked;
    QVERIFY(faked.wire());
    TolvuApp &app = faked.app;
    FakeCoordinator *coordinator = faked.coordinator();

    const Services services = app.services(kind);
    // Compares plain addresses, equality first: the application's own object gives "app", another
    // non-null pointer "other" and null "none". Two nulls would also read as "app", so the test
    // uses FakedApp, which has a manager and a coordinator to compare with.
    const auto judge = [](const void *given, const void *own) {
        return given == own ? QStringLiteral("app") : given ? QStringLiteral("other") : QStringLiteral("none");
    };
    const QStringList actual = {
        judge(services.themeManager, app.themeManager()),
        judge(services.toolbarConfiguration, app.toolbarConfiguration()),
        judge(services.spellChecker, app.spellChecker()),
        judge(services.customDictionary, app.customDictionary()),
        judge(services.authManager, &faked.auth),
        judge(services.syncCoordinator, coordinator),
        judge(services.sharingService, coordinator->sharing),
        judge(services.documentManager, app.documentManager()),
        judge(services.autosaveManager, app.autosaveManager()),
        judge(services.documentStore, app.documentStore()),
        judge(services.taskStore, app.taskStore()),
        judge(services.taskReconciler, app.taskReconciler()),
        judge(services.backupService, app.backupService()),
        judge(services.modelContext, app.modelContext()),
    };
    QCOMPARE(actual, expected);

    // A window's editors check spelling with the application's one checker, over its one dictionary.
    const editor::ui::EditorEnvironment environment = app::editorEnvironment(services);
    // This holds for the window kinds without a spell checker too: both pointers are null there,
    // and the environment must not bring in a checker from elsewhere.
    QCOMPARE(environment.spellChecker, services.spellChecker);
    QCOMPARE(app.spellChecker()->customDictionary(), app.customDictionary());
    QCOMPARE(app.customDictionary()->dictionaryPath(),
             QDir(core::applicationFolder()).filePath(QStringLiteral("custom-dictionary.txt")));
}

void ShellStartupTest::publishableKey_comesFromTheEnvironmentOrTheCompiledInDefault()
{
    // The variable is cleared first, so a value set where the tests run is not mistaken for the
    // compiled-in default.
    qunsetenv("TOLVU_IDENTITY_PUBLISHABLE_KEY");
    const QString compiledIn = app::identityPublishableKey();
    qputenv("TOLVU_IDENTITY_PUBLISHABLE_KEY", "pk_test_shell");
    QCOMPARE(app::identityPublishableKey(), QStringLiteral("pk_test_shell"));
    {
        // The application is built while the variable is set, and must report that key and not the
        // default.
        TolvuApp application;
        QCOMPARE(application.publishableKey(), QStringLiteral("pk_test_shell"));
    }
    qunsetenv("TOLVU_IDENTITY_PUBLISHABLE_KEY");
    // The default is back as soon as the variable is gone, so the function reads the environment
    // on each call and keeps no earlier answer.
    QCOMPARE(app::identityPublishableKey(), compiledIn);
}

void ShellStartupTest::unreadableStore_endsTheStartBeforeAnyWindow()
{
    PrivateHome home;
    QFile garbage(home.storePath());
    QVERIFY(garbage.open(QIODevice::WriteOnly));
    // 4096 bytes of the letter x are not a database, so opening the store fails although the file
    // exists and can be read.
    garbage.write(QByteArray(4096, 'x'));
    garbage.close();

    core::LogCapture log;
    app::Shell shell;
    // A link to open is passed along as well, so the test also covers a start that was asked for a
    // document: it must end without a window all the same.
    const core::Status started = shell.start(home.storePath(), {QStringLiteral("tolvu://open?document=x")});
    QVERIFY(!started);
    QVERIFY(!started.error().isEmpty());
    // The pre-warmed editor page's view is hidden; no window was shown.
    for (const QWidget *widget : QApplication::topLevelWidgets())
        QVERIFY2(!widget->isVisible(), widget->metaObject()->className());
    // No window manager object was made either, and the log check below shows that the wiring did
    // not begin.
    QCOMPARE(shell.windows(), nullptr);
    QVERIFY(!log.contains(QStringLiteral("✅ DocumentManager configured with model context")));
}

void ShellStartupTest::unreadableStore_processExitsWithTheMessage()
{
    PrivateHome home;
    // The child process works out the path of its store by itself, so the unreadable file is put
    // where it will look inside the private home.
    const QString folder = home.path() + QStringLiteral("/data/Tolvu");
    QVERIFY(QDir().mkpath(folder));
    QFile garbage(folder + QStringLiteral("/Tolvu.store"));
    QVERIFY(garbage.open(QIODevice::WriteOnly));
    garbage.write(QByteArray(4096, 'x'));
    garbage.close();

    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // A fresh name for each run, so the child does not share a socket name with another running
    // instance.
    environment.insert(QStringLiteral("TOLVU_INSTANCE_SOCKET"), QStringLiteral("tolvu-test-") + core::uuidText(core::newUuid()));
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(TOLVU_BINARY), {});
    QVERIFY(process.waitForFinished(60000));
    // An exit code means something only after a normal exit, so a crash is ruled out before the
    // code is compared with 1.
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 1);
    QVERIFY(QString::fromUtf8(process.readAllStandardError()).contains(QStringLiteral("Could not create ModelContainer: ")));
    // The error has to be on standard error, and the wiring's line must not be on standard output,
    // so the process ended before any service was set up.
    QVERIFY(!QString::fromUtf8(process.readAllStandardOutput()).contains(QStringLiteral("DocumentManager configured")));
}

void ShellStartupTest::unreadableStore_boxNamesReasonStoreAndBackups_data()
{
    QTest::addColumn<bool>("truncated");
    QTest::addColumn<int>("backups");
    // -1 stands for no backups folder at all and 0 for a folder without backups. The box must look
    // the same for both, although the folder exists in only one of them.
    QTest::newRow("garbage, no backups folder") << false << -1;
    QTest::newRow("garbage, an empty backups folder") << false << 0;
    QTest::newRow("truncated store, one backup") << true << 1;
    QTest::newRow("garbage, three backups") << false << 3;
}

// The box names the reason and the store, and the backups only when there are some.
void ShellStartupTest::unreadableStore_boxNamesReasonStoreAndBackups()
{
    QFETCH(bool, truncated);
    QFETCH(int, backups);
    PrivateHome home;
    QByteArray bytes(4096, 'x');
    if (truncated) {
        // The first bytes of a real store.
        writeStore(home.storePath());
        QFile store(home.storePath());
        QVERIFY(store.open(QIODevice::ReadOnly));
        // The first 100 bytes start like a real store, but the file ends there. This gives a
        // second way to fail, beside a file that was never a store.
        bytes = store.read(100);
        store.close();
        // The empty suffix stands for the store itself; the others are the files SQLite may keep
        // beside it. All of them go, so that nothing from the real store accompanies the short
        // file written next.
        for (const QString &suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")})
            QFile::remove(home.storePath() + suffix);
    }
    QFile file(home.storePath());
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    file.close();

    app::Shell shell;
    const core::Status started = shell.start(home.storePath());
    QVERIFY(!started);
    // The shell still has its application after a failed start, and the box needs it: the backup
    // service tells where the backups are.
    lifecycle::LocalBackupService *service = shell.application()->backupService();
    const QString backupsFolder = service->backupsDirectory();
    QVERIFY(backupsFolder.startsWith(home.path()));
    // A fixed date, so the text expected below can be worked out and does not depend on when the
    // backup files were really written.
    const QDateTime newest(QDate(2025, 3, 4), QTime(10, 30));
    if (backups >= 0)
        QVERIFY(QDir().mkpath(backupsFolder));
    for (int i = 0; i < backups; ++i) {
        QFile backup(backupsFolder + QStringLiteral("/backup-%1.json").arg(i));
        QVERIFY(backup.open(QIODevice::WriteOnly));
    }
    // Something else in the folder is no backup.
    if (backups >= 0)
        QVERIFY(QFile(backupsFolder + QStringLiteral("/notes.txt")).open(QIODevice::WriteOnly));
    // Takes the date from the file name instead of the disk: "backup-0" gives 4 March 2025 and
    // "backup-2" two days earlier, 2 March. With three backups the newest is therefore number 0.
    service->setFileDateReader([&](const QFileInfo &info) -> std::optional<QDateTime> {
        return newest.addDays(-info.baseName().section(u'-', 1).toInt());
    });
    const app::StoredBackups stored = app::storedBackups(service);
    // The row without a folder has -1, and max(-1, 0) gives the 0 that is expected. The notes file
    // must not be counted, so one backup stays one.
    QCOMPARE(stored.count, qsizetype(std::max(backups, 0)));
    const std::unique_ptr<QMessageBox> box =
        app::makeStoreFailureBox(started.error(), home.storePath(), backupsFolder, stored);

    QCOMPARE(box->icon(), QMessageBox::Critical);
    QCOMPARE(box->text(), QStringLiteral("Tolvu can't open its document store."));
    const QString details = box->informativeText();
    QVERIFY2(details.startsWith(QStringLiteral("Reason: ") + started.error() + u'\n'), qPrintable(details));
    QVERIFY2(details.contains(QStringLiteral("Store: ") + home.storePath() + u'\n'), qPrintable(details));
    QVERIFY2(details.contains(QStringLiteral("Tolvu will quit now. The store file is left as it is.")),
             qPrintable(details));
    if (backups <= 0) {
        // Leaving out the first letter matches both "Backups" and "backups". In the same way "cop"
        // in the next check matches both "copy" and "copies".
        QVERIFY2(!details.contains(QStringLiteral("ackups")), qPrintable(details));
        QVERIFY2(!details.contains(QStringLiteral("cop")), qPrintable(details));
    } else {
        QVERIFY2(details.contains(QStringLiteral("Backups: ") + backupsFolder + u'\n'), qPrintable(details));
        // The sentence has two forms: one backup is "a copy ... from" its date, and three are "3
        // copies ..., the newest from" the date of the newest.
        const QString held = backups == 1 ? QStringLiteral("The backups folder holds a copy of your documents from ")
                                          : QStringLiteral("The backups folder holds %1 copies of your documents, "
                                                           "the newest from ").arg(backups);
        // The date is formatted with the same locale and format that the box is expected to use,
        // so the test passes whatever the language settings.
        QVERIFY2(details.contains(held + QLocale().toString(newest, QLocale::ShortFormat) + u'.'), qPrintable(details));
    }
    // Quit is the one button and also the default, so the box offers no way to go on without a
    // store.
    QCOMPARE(box->buttons().size(), 1);
    QCOMPARE(box->defaultButton()->text(), QStringLiteral("Quit"));
    // A reason or a path is never read as markup.
    auto *informative = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_informativelabel"));
    QVERIFY(informative);
    QCOMPARE(informative->textFormat(), Qt::PlainText);
    // Making the box does not show it; that is left to the caller, and it lets the test read the
    // texts without blocking on a dialog.
    QVERIFY(!box->isVisible());
}

void ShellStartupTest::refusedStore_createsNoBackupsFolder_data()
{
    QTest::addColumn<QString>("store");
    QTest::newRow("garbage") << QStringLiteral("garbage");
    QTest::newRow("another program's database") << QStringLiteral("foreign");
    QTest::newRow("a folder at the store's path") << QStringLiteral("folder");
}

void ShellStartupTest::refusedStore_createsNoBackupsFolder()
{
    QFETCH(QString, store);
    PrivateHome home;
    if (store == u"folder") {
        // A folder at the path cannot be opened as a database file, so this case fails for another
        // reason than unreadable contents.
        QVERIFY(QDir().mkpath(home.storePath()));
    } else if (store == u"foreign") {
        model::Database db;
        QVERIFY(db.open(home.storePath()));
        // This is a valid database that opens without an error at this level, but its one table is
        // not the application's. The store must be refused for what it holds, not for being
        // damaged.
        QVERIFY(db.exec(QStringLiteral("CREATE TABLE notes (body TEXT)")));
    } else {
        QFile garbage(home.storePath());
        QVERIFY(garbage.open(QIODevice::WriteOnly));
        garbage.write(QByteArray(4096, 'x'));
    }

    app::Shell shell;
    const core::Status started = shell.start(home.storePath());
    QVERIFY(!started);
    QVERIFY(!started.error().isEmpty());
    // Asking for the folder gives its path and must not create it, since the last check comes
    // after this call.
    const QString backups = shell.application()->backupService()->backupsDirectory();
    // Makes sure the path lies inside the private home, so the last check cannot be decided by a
    // folder that exists elsewhere on the machine.
    QVERIFY(backups.startsWith(home.path()));
    QVERIFY2(!QFileInfo::exists(backups), qPrintable(backups));
}

// The macro supplies main() with the application object that the windows and message boxes need.
// The .moc file is included after it because a class with Q_OBJECT is defined in this source file.
QTEST_MAIN(ShellStartupTest)
#include "tst_shellstartup.moc"
