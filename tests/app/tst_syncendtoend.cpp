// tolvu end to end against the test backend, in a fresh home with the keychain in a private session bus:
// rows made offline are claimed and sent at the first sign-in, a second client of the same person receives
// them, an edit made while the backend is down arrives once it is back, and a sign-out disconnects
// without deleting a local row.
#include "../backend/backendfixture.h"
#include "../sync/registryfixture.h"
#include "privatehome.h"

#include <account/tokensource.h>
#include <backend/identityservice.h>
#include <core/log.h>
#include <model/document.h>
#include <model/documentstore.h>
#include <model/modelcontext.h>
#include <model/taskschedule.h>
#include <model/taskstore.h>
#include <model/tolvutask.h>
#include <model/workspace.h>
#include <sync/nativeregistryservice.h>

#include <QDir>
#include <QSignalSpy>
#include <QFileInfo>
#include <QJsonDocument>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace tolvu;
using namespace tolvu::testsupport;

namespace {

// The longest any one wait may take, three minutes. The QTRY macros return as soon as their
// condition holds, so the full time passes only when a step fails.
constexpr int kSyncStepMs = 180'000;
// The path whose open sockets openRoomSockets() counts on the backend, to tell how many registry
// clients are connected.
const QString kSyncRoom = u"/parties/registry/"_s;

// The keychain, then the driver with the test's standard input.
const QString syncScript = uR"(printf 'tolvu-test' | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1
exec "$DRIVER" 2>&1)"_s;

// A second device of the person: its own store file and registry client.
struct SecondClient
{
    // The order of the members matters on destruction, which runs from the last to the first. The
    // registry service goes before the token source, the stores and the context it was given
    // pointers to, and the context goes last.
    model::ModelContext context;
    model::DocumentStore documents;
    model::TaskStore tasks;
    testsupport::QueuedTokens tokens; // always the token the backend issued for the person
    // Null until open() has opened the store file, because the service is made there and wired
    // before it connects.
    std::unique_ptr<sync::NativeRegistryService> registry;

    // Wires a complete signed-in client by hand and starts its connection. False means the store
    // file could not be opened, and then nothing else was set up. True does not mean that rows
    // have arrived, so callers wait on row() afterwards.
    bool open(const QString &path, const QString &userId, const QString &token)
    {
        if (!context.open(path))
            return false;
        // The casts give the braces one element type. Both stores get the same context and person,
        // so they show the rows the registry service writes for that person.
        for (model::StoreScope *store :
             {static_cast<model::StoreScope *>(&documents), static_cast<model::StoreScope *>(&tasks)}) {
            store->setModelContext(&context);
            store->setCurrentUserId(userId);
            store->setIsAuthResolved(true);
        }
        // The token is stored before the service that will ask for it exists.
        tokens.token = token;
        registry = std::make_unique<sync::NativeRegistryService>(&tokens);
        registry->setModelContext(&context);
        registry->setDocumentStore(&documents);
        registry->setTaskStore(&tasks);
        registry->setUserId(userId);
        registry->setAuthToken(token);
        // Comes last, so that the stores, the person and the token are in place before the first
        // answer from the server has to be applied.
        registry->connect();
        return true;
    }

    // Finds a row by id with a linear search through the context's rows of one type. It returns
    // nullptr while the row is not there, which lets a QTRY macro call it repeatedly until the row
    // has arrived.
    template<typename T>
    T *row(const QUuid &id)
    {
        for (T *item : context.all<T>()) {
            if (item->id() == id)
                return item;
        }
        return nullptr;
    }
};

} // namespace

class TestSyncEndToEnd final : public BackendFixture
{
    Q_OBJECT

private:
    std::unique_ptr<PrivateHome> m_home;
    // Borrowed from the running backend and fetched again in each init(), because every test
    // starts its own backend.
    IdentityService *m_identity = nullptr;
    std::unique_ptr<core::LogCapture> m_log;
    QString m_output; // the driver's output (its error output included), printed when a check fails

    // The environment for the driver's process. The clients inside this process take the backend's
    // host from the variable that init() sets instead.
    QProcessEnvironment environment() const;
    // The records the person's sockets sent, in order, as "type id".
    QStringList sentRecords(const QString &userId) const;
    // Counts the sockets of everyone in the room, without telling people or devices apart: 2 while
    // two clients are connected, 1 once one of them has left.
    int openRoomSockets() const { return int(m_backend->sockets(kSyncRoom).size()); }

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void offlineRowsReachTheServerAndASecondClient();
    void twoPeople_editsKeepTheOwnersPlacement_andRefusalsAreUndone();
};

// A skip here skips the whole test class, the test that starts no driver included.
void TestSyncEndToEnd::initTestCase()
{
    if (!PrivateHome::sessionToolsInstalled())
        QSKIP("dbus-run-session and gnome-keyring-daemon are needed (scripts/setup.sh installs them)");
}

// Runs before each test. The home and the backend come first, because the variable for the clients
// in this process needs the host of a backend that has started.
void TestSyncEndToEnd::init()
{
    m_log = std::make_unique<core::LogCapture>();
    m_home = std::make_unique<PrivateHome>();
    QVERIFY(m_home->prepare());
    QVERIFY(startBackend());
    m_identity = identityService(*m_backend);
    qputenv("TOLVU_COLLAB_HOST", m_backend->host().toUtf8());
    // Onboarding was done before: the window opens signed out, without the sign-in overlay.
    QSettings settings(m_home->path() + u"/config/Tolvu/Tolvu.conf"_s, QSettings::IniFormat);
    // QSettings writes its changes when it is destroyed at the latest, here at the end of init(),
    // so the driver started later finds the value in the file.
    settings.setValue(u"com.tolvu.onboardingCompleted"_s, true);
}

// Undoes init() after each test, also after a failed one. The driver's output is printed before it
// is cleared, and the backend stops before the home is removed.
void TestSyncEndToEnd::cleanup()
{
    if (QTest::currentTestFailed())
        qWarning().noquote() << "The program printed:\n" << m_output;
    m_output.clear();
    stopBackend();
    m_home.reset();
    qunsetenv("TOLVU_COLLAB_HOST");
    m_log.reset();
}

// Takes the home's environment, pointed at this backend and its key, and adds the driver's path.
// syncScript reads that path as $DRIVER, so no path has to be quoted inside the script.
QProcessEnvironment TestSyncEndToEnd::environment() const
{
    QProcessEnvironment env =
        m_home->environment(m_backend->host(), m_identity->publishableKey(), u"tolvu-sync-test-"_s);
    env.insert(u"DRIVER"_s, QStringLiteral(SYNC_DRIVER));
    return env;
}

// Rebuilds the order of sending from the backend's log of incoming frames. A frame
// {"type":"createTask","task":{"id":"X"}} from this person becomes "createTask X".
QStringList TestSyncEndToEnd::sentRecords(const QString &userId) const
{
    QStringList records;
    for (const TestBackend::LogEntry &entry : m_backend->log(TestBackend::LogEntry::Kind::FrameIn)) {
        if (entry.userId != userId)
            continue;
        // Data that is no JSON object gives an empty object here, and like a message with none of
        // the four keys below it adds no record.
        const QJsonObject message = QJsonDocument::fromJson(entry.data).object();
        const QString type = message.value(u"type"_s).toString();
        for (const QString &key : {u"workspace"_s, u"document"_s, u"task"_s, u"taskSchedule"_s}) {
            if (message.contains(key))
                records << type + u' ' + message.value(key).toObject().value(u"id"_s).toString();
        }
    }
    return records;
}

// Drives the program in a process of its own. The test writes commands to its standard input
// ("code", "edit", "signout") and follows it by the lines it prints with "drive: " in front.
// Beside that it looks directly into the backend's state and into a second client living in this
// process.
void TestSyncEndToEnd::offlineRowsReachTheServerAndASecondClient()
{
    const QString email = u"ada@example.com"_s;
    const QString userId = m_identity->addUser(email, u"Ada"_s, u"Lovelace"_s);
    QVERIFY(!userId.isEmpty());

    QProcess process;
    // Only this test's driver needs the address to sign in with, so it is added here and not in
    // environment().
    process.setProcessEnvironment([&] {
        QProcessEnvironment env = environment();
        env.insert(u"SYNC_DRIVE_EMAIL"_s, email);
        return env;
    }());
    process.setWorkingDirectory(m_home->path());
    QString &output = m_output;
    // Fires while the QTRY macros run the event loop. The output is kept whole, so a line printed
    // before its wait begins is still found.
    connect(&process, &QProcess::readyReadStandardOutput, this,
            [&] { output += QString::fromUtf8(process.readAllStandardOutput()); });
    // dbus-run-session gives the shell a bus of its own for the keychain. The script pipes the
    // password into the daemon and then replaces the shell with the driver, so what the test
    // writes to the process reaches the driver's standard input.
    process.start(u"dbus-run-session"_s, {u"--"_s, u"sh"_s, u"-c"_s, syncScript});
    QVERIFY(process.waitForStarted());
    // Shared by the waits, so that a driver that has exited ends them at once instead of after
    // three minutes.
    const auto ended = [&] { return process.state() == QProcess::NotRunning; };
    // True also when the driver has ended, so it does not prove by itself that the line was
    // printed. The checks that follow a wait settle that, such as the match on the ids or
    // !ended().
    const auto said = [&](const QString &line) { return output.contains(u"drive: "_s + line) || ended(); };

    // Rows made offline; the sign-in by code.
    QTRY_VERIFY2_WITH_TIMEOUT(said(u"code sent"_s), qPrintable(output), kSyncStepMs);
    // The driver makes the offline rows itself, so their ids are known only from this line. The
    // five captures are read below in the order in which it prints them.
    const QRegularExpressionMatch made =
        QRegularExpression(u"drive: offline parent=(\\S+) child=(\\S+) document=(\\S+) task=(\\S+) schedule=(\\S+)"_s)
            .match(output);
    QVERIFY2(made.hasMatch(), qPrintable(output));
    const QString parentId = made.captured(1), childId = made.captured(2), documentId = made.captured(3),
                  taskId = made.captured(4), scheduleId = made.captured(5);
    // Read only after the driver has said "code sent", since the identity service has no code for
    // the address before one was asked for.
    const QString code = m_identity->lastCode(email);
    QVERIFY2(!code.isEmpty(), qPrintable(output));
    // The driver takes its commands as lines, so the newline is part of the command.
    process.write((u"code "_s + code + u'\n').toUtf8());
    QTRY_VERIFY2_WITH_TIMEOUT(said(u"signed in as "_s + userId), qPrintable(output), kSyncStepMs);

    // The server holds every row for the person, workspaces sent first and parents before children.
    BackendState &state = m_backend->state();
    // Waits for the schedule alone because it comes last in the claim order checked below. Once it
    // is on the server the other four rows are read without waiting.
    QTRY_VERIFY2_WITH_TIMEOUT(state.row(userId, u"taskSchedules"_s, scheduleId).has_value(),
                              qPrintable(sentRecords(userId).join(u'\n')), kSyncStepMs);
    const std::optional<QJsonObject> parent = state.row(userId, u"workspaces"_s, parentId);
    const std::optional<QJsonObject> child = state.row(userId, u"workspaces"_s, childId);
    const std::optional<QJsonObject> document = state.row(userId, u"documents"_s, documentId);
    const std::optional<QJsonObject> task = state.row(userId, u"tasks"_s, taskId);
    QVERIFY(parent && child && document && task);
    QCOMPARE(parent->value(u"ownerId"_s).toString(), userId);
    QCOMPARE(child->value(u"parentId"_s).toString(), parentId);
    QCOMPARE(document->value(u"workspaceId"_s).toString(), childId);
    QCOMPARE(document->value(u"ownerId"_s).toString(), userId);
    QCOMPARE(task->value(u"ownerId"_s).toString(), userId);
    QCOMPARE(task->value(u"createdBy"_s).toString(), userId);
    QCOMPARE(state.row(userId, u"taskSchedules"_s, scheduleId)->value(u"userId"_s).toString(), userId);
    const QStringList sent = sentRecords(userId);
    // The schedule needs its task, the document its workspace and the child its parent, so each
    // record stands after those it refers to.
    const QStringList claimOrder{u"createWorkspace "_s + parentId, u"createWorkspace "_s + childId,
                                 u"createDocument "_s + documentId, u"createTask "_s + taskId,
                                 u"createTaskSchedule "_s + scheduleId};
    // Starting at -1 lets one comparison check both presence and order. A record that was not sent
    // has index -1, which is never greater than previous, and a record sent too early has a
    // smaller index. Other records may stand between them.
    qsizetype previous = -1;
    for (const QString &record : claimOrder) {
        const qsizetype at = sent.indexOf(record);
        QVERIFY2(at > previous, qPrintable(record + u"\n\n"_s + sent.join(u'\n')));
        previous = at;
    }

    // A second client of the same person receives them.
    SecondClient second;
    QVERIFY(second.open(m_home->filePath(u"second.store"_s), userId, state.issueToken(userId, 24 * 3'600'000)));
    // The schedule is again the row waited for, and the document, child workspace and task are
    // then looked up once.
    QTRY_VERIFY_WITH_TIMEOUT(second.row<model::TaskSchedule>(QUuid::fromString(scheduleId)) != nullptr, kSyncStepMs);
    model::Document *secondDocument = second.row<model::Document>(QUuid::fromString(documentId));
    model::Workspace *secondChild = second.row<model::Workspace>(QUuid::fromString(childId));
    QVERIFY(secondDocument && secondChild && second.row<model::TolvuTask>(QUuid::fromString(taskId)));
    QCOMPARE(secondDocument->title(), u"Offline notes"_s);
    // Checks the link between the two workspace objects, which has to be made on arrival, and not
    // just the presence of both rows.
    QVERIFY(secondChild->parentWorkspace());
    QCOMPARE(secondChild->parentWorkspace()->id(), QUuid::fromString(parentId));
    // Both clients must be connected before the backend stops, or the next part would not show
    // that they connect again.
    QTRY_COMPARE_WITH_TIMEOUT(openRoomSockets(), 2, kSyncStepMs);

    // The backend goes down; an edit made meanwhile arrives once it is back, on both sides.
    m_backend->stop();
    // Sent after the stop, so the driver makes its edit with no server to take it.
    process.write("edit\n");
    QTRY_VERIFY2_WITH_TIMEOUT(said(u"edited while down"_s), qPrintable(output), kSyncStepMs);
    // said() is also satisfied by an exit, so this makes sure the driver is still running with its
    // unsent edit.
    QVERIFY(!ended());
    // The backend's state can be read while its server is down. The old title here proves that the
    // new one below came through after the restart.
    QCOMPARE(state.row(userId, u"documents"_s, documentId)->value(u"title"_s).toString(), u"Offline notes"_s);
    QVERIFY(m_backend->restart());
    QTRY_COMPARE_WITH_TIMEOUT(state.row(userId, u"documents"_s, documentId)->value(u"title"_s).toString(),
                              u"Edited while away"_s, kSyncStepMs);
    // The second client lost its connection too, so it must come back by itself and then receive
    // the change. The same Document object is updated in place.
    QTRY_COMPARE_WITH_TIMEOUT(secondDocument->title(), u"Edited while away"_s, kSyncStepMs);

    // Sign-out: the next check closes the application's socket; every local row stays.
    QTRY_COMPARE_WITH_TIMEOUT(openRoomSockets(), 2, kSyncStepMs);
    // Both sockets were just seen open again, so the later drop to one is the result of this
    // sign-out.
    process.write("signout\n");
    // Ends the driver's input once the command has been written, so it has nothing more to wait
    // for.
    process.closeWriteChannel();
    QTRY_VERIFY_WITH_TIMEOUT(ended(), kSyncStepMs);
    // Picks up what was still in the pipe when the process ended, since the checks below search
    // the complete output.
    output += QString::fromUtf8(process.readAllStandardOutput());
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QVERIFY2(process.exitCode() == 0, qPrintable(output));
    QVERIFY(output.contains(u"🔐 [SyncCoordinator] User logged out - disconnecting and clearing user scope"_s));
    const QRegularExpressionMatch rows =
        QRegularExpression(u"drive: signed out; rows before (\\S+) after (\\S+)"_s).match(output);
    QVERIFY2(rows.hasMatch(), qPrintable(output));
    // The driver prints its rows before and after the sign-out in the same form, so comparing the
    // text is enough.
    QCOMPARE(rows.captured(2), rows.captured(1));
    // The socket that remains belongs to the second client, which the sign-out of the program does
    // not touch.
    QTRY_COMPARE_WITH_TIMEOUT(openRoomSockets(), 1, kSyncStepMs);

    // No line holds the mailed code or a token, and every message kept its form.
    QVERIFY(!output.contains(QRegularExpression(u"(?<![0-9A-Za-z])"_s + code + u"(?![0-9A-Za-z])"_s)));
    QVERIFY(!output.contains(u"token="_s));
    QVERIFY2(m_backend->violations().isEmpty(), qPrintable(m_backend->violations().join(u'\n')));
}

// Alice shares a document (Bob edits) and a workspace (Bob views); each signed in on a client of their own.
void TestSyncEndToEnd::twoPeople_editsKeepTheOwnersPlacement_andRefusalsAreUndone()
{
    // No driver runs in this test. Both people are SecondClient objects in this process, each with
    // a store file and token of their own.
    const QString alice = m_identity->addUser(u"alice@example.com"_s, u"Alice"_s, u"A"_s);
    const QString bob = m_identity->addUser(u"bob@example.com"_s, u"Bob"_s, u"B"_s);
    BackendState &state = m_backend->state();
    const QString apolloId = u"6A1D2C3B-4E5F-4A6B-8C7D-9E0F1A2B3C4D"_s;
    const QString sharedId = u"7B2E3D4C-5F6A-4B7C-9D8E-0F1A2B3C4D5E"_s;
    const QString planId = u"8C3F4E5D-6A7B-4C8D-8E9F-1A2B3C4D5E6F"_s;
    // Builds a top-level workspace of Alice's as the server stores it. The two workspaces differ
    // only in id and name.
    const auto workspace = [&](const QString &id, const QString &name) {
        return QJsonObject{{u"id"_s, id},           {u"name"_s, name},         {u"icon"_s, u"folder"_s},
                           {u"color"_s, u"systemBlue"_s}, {u"parentId"_s, QJsonValue::Null}, {u"ownerId"_s, alice},
                           {u"ownerType"_s, u"user"_s}, {u"sortOrder"_s, 0},  {u"createdAt"_s, 1.7e12},
                           {u"updatedAt"_s, 1.7e12}};
    };
    state.putRow(alice, u"workspaces"_s, workspace(apolloId, u"Project Apollo"_s));
    state.putRow(alice, u"workspaces"_s, workspace(sharedId, u"Shared plans"_s));
    state.putRow(alice, u"documents"_s,
                 QJsonObject{{u"id"_s, planId},          {u"title"_s, u"Apollo plan"_s}, {u"description"_s, u""_s},
                             {u"workspaceId"_s, apolloId}, {u"ownerId"_s, alice},        {u"ownerType"_s, u"user"_s},
                             {u"createdAt"_s, 1.7e12},     {u"updatedAt"_s, 1.7e12},     {u"isTrashed"_s, false},
                             {u"trashedAt"_s, QJsonValue::Null}});
    // Bob gets the document itself but no access to the workspace it lies in, which is why it has
    // no workspace on his side.
    state.grantAccess(planId, bob, u"user"_s, u"editor"_s, alice);
    state.grantAccess(sharedId, bob, u"user"_s, u"viewer"_s, alice);

    SecondClient aliceClient, bobClient;
    QVERIFY(aliceClient.open(m_home->filePath(u"alice.store"_s), alice, state.issueToken(alice, 24 * 3'600'000)));
    QVERIFY(bobClient.open(m_home->filePath(u"bob.store"_s), bob, state.issueToken(bob, 24 * 3'600'000)));
    QTRY_VERIFY_WITH_TIMEOUT(aliceClient.row<model::Document>(QUuid::fromString(planId)), kSyncStepMs);
    QTRY_VERIFY_WITH_TIMEOUT(bobClient.row<model::Document>(QUuid::fromString(planId))
                                 && bobClient.row<model::Workspace>(QUuid::fromString(sharedId)),
                             kSyncStepMs);
    QTRY_COMPARE_WITH_TIMEOUT(openRoomSockets(), 2, kSyncStepMs);
    // Kept for the rest of the test. Changes from the server are applied to this object, so its
    // title can be polled below.
    model::Document *alicePlan = aliceClient.row<model::Document>(QUuid::fromString(planId));
    QVERIFY(alicePlan->workspace());
    QCOMPARE(alicePlan->workspace()->name(), u"Project Apollo"_s);

    // Bob types into the document; he keeps it in no workspace of his.
    model::Document *bobPlan = bobClient.row<model::Document>(QUuid::fromString(planId));
    // Bob's copy has an empty workspace when he sends it, so the update could wipe Alice's
    // placement. The checks after the edit show that it does not.
    QVERIFY(!bobPlan->workspace());
    bobPlan->setTitle(u"Apollo plan, Bob's notes"_s);
    // The change is saved locally before the service is told to send it.
    QVERIFY(bobClient.context.save());
    bobClient.registry->updateDocument(bobPlan);
    QTRY_COMPARE_WITH_TIMEOUT(alicePlan->title(), u"Apollo plan, Bob's notes"_s, kSyncStepMs);
    // The server's row and Alice's local row are checked separately, because either could lose the
    // workspace without the other.
    QCOMPARE(state.row(alice, u"documents"_s, planId)->value(u"workspaceId"_s).toString(), apolloId);
    QVERIFY(alicePlan->workspace());
    QCOMPARE(alicePlan->workspace()->name(), u"Project Apollo"_s);

    // Bob only views the shared workspace: his rename is refused, undone at once, and he is told.
    QSignalSpy refused(bobClient.registry.get(), &sync::NativeRegistryService::changeRefused);
    model::Workspace *bobShared = bobClient.row<model::Workspace>(QUuid::fromString(sharedId));
    bobShared->setName(u"Renamed by viewer Bob"_s);
    QVERIFY(bobClient.context.save());
    bobClient.registry->updateWorkspace(bobShared);
    QTRY_COMPARE_WITH_TIMEOUT(refused.size(), 1, kSyncStepMs);
    // Checked without a wait: by the time the refusal has been signalled, the old name must be
    // back.
    QCOMPARE(bobShared->name(), u"Shared plans"_s);
    QVERIFY(refused.constFirst().constFirst().toString().contains(u"\u201CShared plans\u201D was not saved"_s));
    // Neither the server nor the owner may have seen the refused name.
    QCOMPARE(state.row(alice, u"workspaces"_s, sharedId)->value(u"name"_s).toString(), u"Shared plans"_s);
    QCOMPARE(aliceClient.row<model::Workspace>(QUuid::fromString(sharedId))->name(), u"Shared plans"_s);
    // Nothing of the refused change is left to send again.
    QCOMPARE(bobClient.registry->outbox()->pendingChange(sync::RegistryOutbox::Kind::workspace,
                                                         QUuid::fromString(sharedId)),
             std::nullopt);
    // Every frame of both clients, the refused one included, must have had the form the backend
    // expects.
    QVERIFY2(m_backend->violations().isEmpty(), qPrintable(m_backend->violations().join(u'\n')));
}

// Runs on a QCoreApplication, so this process needs no display of its own.
QTEST_GUILESS_MAIN(TestSyncEndToEnd)
#include "tst_syncendtoend.moc"
