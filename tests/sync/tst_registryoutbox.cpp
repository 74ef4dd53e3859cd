// Outgoing changes over loopback against the test backend, in scaled time: each sender's message, the
// outbox kept in the store file with the save that made the change, and that nothing made offline or
// sent into a dropping socket is lost.
#include <sync/nativeregistryservice.h>
#include <sync/registrymessages.h>
#include <sync/registryoutbox.h>

#include "registryfixture.h"

#include <account/tokensource.h>
#include <backend/testbackend.h>
#include <core/clock.h>
#include <core/log.h>
#include <core/scheduler.h>
#include <core/settings.h>
#include <core/uuid.h>
#include <lifecycle/documentmanager.h>
#include <lifecycle/localbackupservice.h>
#include <model/database.h>
#include <model/document.h>
#include <model/modelcontext.h>
#include <model/statusdefinition.h>
#include <model/synccoordinatorinterface.h>
#include <model/taskschedule.h>
#include <model/tolvutask.h>
#include <model/workspace.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>
#include <QWebSocketProtocol>
#include <memory>

using namespace Qt::StringLiterals;
using namespace tolvu;
using namespace tolvu::sync;
using tolvu::testsupport::TestBackend;
using ConnectionKind = NativeRegistryConnectionStatus::Kind;
using OutboxKind = RegistryOutbox::Kind;
using OutboxChange = RegistryOutbox::Change;
using OutboxEntry = RegistryOutbox::Entry;


namespace {

// Base instant in milliseconds since the Unix epoch. The golden messages contain it written out as
// 1700000000000, and at(1000) as 1700000001000, so a new value here has to be carried into those
// texts by hand.
const qint64 kBaseMs = 1'700'000'000'000;

// Builds a stable id by padding the number with zeros to the twelve digits of the last group:
// fixedId(5) ends in 000000000005. The golden messages spell these ids out, so rows and expected
// texts meet only through the same small numbers.
QUuid fixedId(int n)
{
    return QUuid::fromString(u"00000000-0000-4000-8000-"_s + QString::number(n).rightJustified(12, u'0'));
}

// Gives a UTC time relative to kBaseMs. The offset is in milliseconds and may be negative:
// at(-86'400'000) is exactly one day before the base, at(3'600'000) one hour after it.
QDateTime at(qint64 offsetMs)
{
    return QDateTime::fromMSecsSinceEpoch(kBaseMs + offsetMs, QTimeZone::utc());
}

// The golden form of a message; "USER" stands for the signed-in person's id.
QJsonObject golden(const char *text, const QString &user)
{
    QString json = QString::fromUtf8(text);
    // The replacement runs on the raw text and is case-sensitive, so the lowercase "user" of
    // ownerType stays as it is while each capital USER becomes the id. It has to come before
    // parsing, because the parsed object is what gets compared.
    json.replace(u"USER"_s, user);
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json.toUtf8(), &error);
    // A golden text that does not parse ends the whole run at once. Otherwise it would give an
    // empty object and show up as a puzzling mismatch in the frame.
    if (error.error != QJsonParseError::NoError)
        qFatal("golden: %s", qPrintable(error.errorString()));
    // Comparing objects instead of text makes the order of keys and the line breaks in the golden
    // strings irrelevant. A missing key, an extra key or a null in place of an absent key still
    // counts as a difference.
    return document.object();
}

// Names one sender call of the registry service per value. A new value needs a case in goldenFor
// and in callSender, and a row in sender_sendsItsGoldenMessage_data; without that row it is never
// run.
enum class Sender {
    createDocument, updateDocument, createWorkspace, updateWorkspace, deleteWorkspace, createTask, updateTask,
    createStatus, updateStatus, deleteStatus, createSchedule, updateSchedule, deleteSchedule, documentView
};

// Returns the expected message for the rows that insertGoldenRows makes, with USER still in it for
// golden() to fill in. The two belong together: a sort order or duration changed there must be
// changed here as well.
const char *goldenFor(Sender sender)
{
    switch (sender) {
    case Sender::createDocument:
        return R"({"type":"createDocument","document":{"id":"00000000-0000-4000-8000-000000000002","title":"Plan",
            "description":"Q3","workspaceId":"00000000-0000-4000-8000-000000000001","ownerId":"USER",
            "ownerType":"user","createdAt":1700000000000,"updatedAt":1700000001000,"isTrashed":false,
            "trashedAt":null}})";
    // The update form differs from the create form: ownerId is null and both times are left out. A
    // row that reached the server only as an update would thus lack its own creation time, which
    // socketEndsBetweenCreateAndPong_createGoesAgain relies on.
    case Sender::updateDocument:
        return R"({"type":"updateDocument","document":{"id":"00000000-0000-4000-8000-000000000002","title":"Plan",
            "description":"Q3","workspaceId":"00000000-0000-4000-8000-000000000001","ownerId":null,
            "ownerType":"user","isTrashed":false,"trashedAt":null}})";
    case Sender::createWorkspace:
        return R"({"type":"createWorkspace","workspace":{"id":"00000000-0000-4000-8000-000000000001","name":"Home",
            "icon":"folder","color":"blue","parentId":null,"ownerId":"USER","ownerType":"user","sortOrder":2,
            "createdAt":1700000000000,"updatedAt":1700000001000}})";
    // As with documents, the update carries no owner id and no times, while name, icon, color and
    // sort order are repeated in full, not just the field that changed.
    case Sender::updateWorkspace:
        return R"({"type":"updateWorkspace","workspace":{"id":"00000000-0000-4000-8000-000000000001","name":"Home",
            "icon":"folder","color":"blue","parentId":null,"ownerId":null,"ownerType":"user","sortOrder":2}})";
    case Sender::deleteWorkspace:
        return R"({"type":"deleteWorkspace","workspaceId":"00000000-0000-4000-8000-000000000001"})";
    case Sender::createTask:
        return R"({"type":"createTask","task":{"id":"00000000-0000-4000-8000-000000000003","title":"Call",
            "checked":false,"status":"To Do","createdBy":"USER","tags":["work"],"sortOrder":1,
            "createdAt":1700000000000,"updatedAt":1700000001000,"isDeleted":false,"duration":1800,
            "sourceDocumentId":"00000000-0000-4000-8000-000000000002"}})";
    // For tasks the two forms have the same body, with creator and both times in each. Only the
    // type tells a create from an update.
    case Sender::updateTask:
        return R"({"type":"updateTask","task":{"id":"00000000-0000-4000-8000-000000000003","title":"Call",
            "checked":false,"status":"To Do","createdBy":"USER","tags":["work"],"sortOrder":1,
            "createdAt":1700000000000,"updatedAt":1700000001000,"isDeleted":false,"duration":1800,
            "sourceDocumentId":"00000000-0000-4000-8000-000000000002"}})";
    // insertGoldenRows gives the status no updatedAt, so the large negative number is what the
    // sender writes for a status whose time was left at its default. Setting a time there would
    // change both status messages.
    case Sender::createStatus:
        return R"({"type":"createStatusDefinition","statusDefinition":{"id":"00000000-0000-4000-8000-000000000005",
            "label":"Blocked","color":"red","sortOrder":3,"isCompleted":false,"updatedAt":-62135769600000}})";
    case Sender::updateStatus:
        return R"({"type":"updateStatusDefinition","statusDefinition":{"id":"00000000-0000-4000-8000-000000000005",
            "label":"Blocked","color":"red","sortOrder":3,"isCompleted":false,"updatedAt":-62135769600000}})";
    case Sender::deleteStatus:
        return R"({"type":"deleteStatusDefinition","statusDefinitionId":"00000000-0000-4000-8000-000000000005"})";
    // The scheduled date is at(3'600'000), that is 1700000000000 + 3600000 = 1700003600000. The
    // last constructor argument of the schedule is empty, and the message has no key for it.
    case Sender::createSchedule:
        return R"({"type":"createTaskSchedule","taskSchedule":{"id":"00000000-0000-4000-8000-000000000004",
            "taskId":"00000000-0000-4000-8000-000000000003","userId":"USER","scheduledDate":1700003600000,
            "duration":900}})";
    case Sender::updateSchedule:
        return R"({"type":"updateTaskSchedule","taskSchedule":{"id":"00000000-0000-4000-8000-000000000004",
            "taskId":"00000000-0000-4000-8000-000000000003","userId":"USER","scheduledDate":1700003600000,
            "duration":900}})";
    case Sender::deleteSchedule:
        return R"({"type":"deleteTaskSchedule","taskScheduleId":"00000000-0000-4000-8000-000000000004"})";
    // Only the flag that was passed to the sender is in the message. A resend after a reconnect is
    // different: it sends one frame per flag, as resendAll_order counts.
    case Sender::documentView:
        return R"({"type":"updateDocumentView","view":{"documentId":"00000000-0000-4000-8000-000000000002",
            "isFavorite":true}})";
    }
    // Reached only for a value outside the enum. It parses to an empty object, which no real
    // change frame equals, so the comparison fails instead of passing by accident.
    return "{}";
}

// The outbox rows of a store file, read through a connection of their own: "kind id change".
QStringList outboxRowsInFile(const QString &path, const QString &user)
{
    // A second connection sees only what has been committed. That is what lets the tests tell an
    // entry held in the client's memory, or in an unsaved context, from one that would survive the
    // process ending.
    model::Database db;
    // Failure comes back as a row of its own, not as an empty list. Many tests expect the list to
    // be empty, and they would pass on a file that could not be opened.
    if (!db.open(path))
        return {u"<cannot open>"_s};
    QStringList rows;
    // Rows of other users are left out, so an empty result says nothing about them. The sequence
    // column gives the order of recording, which need not be the order in which entries are sent
    // again.
    const core::Status read = db.forEachRow(
        u"SELECT \"kind\", \"id\", \"change\" FROM \"RegistryOutbox\" WHERE \"userId\" = ? ORDER BY \"sequence\""_s,
        [&](const model::RowCursor &row) {
            rows.append(row.text(0) + u' ' + row.text(1) + u' ' + row.text(2));
        },
        {user});
    if (!read)
        rows.append(u"<error> "_s + read.error());
    return rows;
}

// Writes an expected row in the form outboxRowsInFile returns, for instance "task", the id and
// "create" with single spaces between. The change is passed as text because the file says "delete"
// where the enum says remove.
QString outboxRow(OutboxKind kind, const QUuid &id, const QString &change)
{
    // Indexed by the numeric value of the kind, so the order must follow the declaration of
    // RegistryOutbox::Kind. A kind inserted in the middle of that enum would shift each later name
    // here.
    static const QStringList kinds{u"workspace"_s, u"document"_s, u"documentView"_s, u"workspaceView"_s,
                                   u"status"_s,    u"task"_s,     u"schedule"_s};
    return kinds.at(int(kind)) + u' ' + core::uuidText(id) + u' ' + change;
}

// Hands the document manager's announcements to the registry service, as the coordinator does.
class ForwardingCoordinator final : public model::SyncCoordinatorInterface
{
public:
    // Keeps only a plain pointer, so the service has to outlive the coordinator, and the
    // coordinator the manager that calls it. Tests that tear things down by hand reset manager,
    // coordinator and client in that order.
    explicit ForwardingCoordinator(NativeRegistryService *registry) : m_registry(registry) {}
    model::NativeRegistryServiceInterface *nativeRegistryService() const override { return m_registry; }
    void documentCreated(model::Document *document) override { m_registry->createDocument(document); }
    void documentUpdated(model::Document *document) override { m_registry->updateDocument(document); }
    void documentDeletedPermanently(const QUuid &documentId) override { m_registry->deleteDocument(documentId); }
    void workspaceCreated(model::Workspace *workspace) override { m_registry->createWorkspace(workspace); }
    void workspaceUpdated(model::Workspace *workspace) override { m_registry->updateWorkspace(workspace); }
    void workspaceDeleted(const QUuid &workspaceId) override { m_registry->deleteWorkspace(workspaceId); }
    // Used by the restore of a backup, which hands over all its restored rows in one call instead
    // of announcing them one at a time.
    void sendRestoredRows(const model::RestoredRows &rows) override { m_registry->sendRestoredRows(rows); }

private:
    NativeRegistryService *m_registry;
};

} // namespace

// Lets QFETCH and addColumn carry these types in a QVariant. The macro specialises a template at
// global scope, so it has to stand after the unnamed namespace is closed.
Q_DECLARE_METATYPE(OutboxEntry)
Q_DECLARE_METATYPE(Sender)

// One client: a store file and the registry service over it.
struct OutboxClient
{
    // The service works on this context through a plain pointer given in makeClient, so the
    // context must be there first and go last.
    std::unique_ptr<model::ModelContext> context;
    std::unique_ptr<NativeRegistryService> service;
    // Counts the pongs the client has handled, not those the server sent. It is never reset: a
    // waiting helper takes the present count and waits for a higher one, so several waits in one
    // test don't disturb each other.
    int pongs = 0;
    int fullStates = 0;

    // The service goes first because it still points to the context. The declaration order of the
    // members would give the same result; both have to be kept if the members are ever rearranged.
    ~OutboxClient()
    {
        service.reset();
        context.reset();
    }

    // Looks the row up anew on each call and gives null when the store has none with that id.
    // After a simulated restart this is the way to get at the rows, since pointers from the
    // earlier context are no longer valid.
    template <typename T>
    T *row(const QUuid &id) const
    {
        return context->firstWithId<T>(id);
    }
};

// Each test follows a change along one path: the row is saved, a sender records an entry and
// writes a frame, the next pong confirms it, and the entry leaves memory and file. The tests
// differ in where they cut that path. init and cleanup give each test a new backend and directory,
// so nothing carries over.
class RegistryOutboxTest final : public QObject
{
    Q_OBJECT

private:
    // Holds what the clients and the server side share: the signed-in user and token, the backend
    // and its stored rows, the log, the clock and the scheduler. Tests make timers due by
    // advancing that scheduler, not by sleeping.
    testsupport::RegistryRig m_rig;
    // Made anew in init and removed in cleanup. The clients are locals of the test functions, so
    // their store files are closed before the directory goes.
    std::unique_ptr<QTemporaryDir> m_dir;

    // The same name gives the same file for the whole test, which is how a restart is played: drop
    // the client, then make another on the same path. A different name makes a second, independent
    // device.
    QString storePath(const QString &name = u"store"_s) const { return m_dir->filePath(name + u".sqlite"_s); }

    // Opens the store, then builds the service on it with user and token, but does not connect.
    // Tests about offline changes need that gap, and a new client on a used path can have its
    // loaded outbox examined before anything is sent.
    std::unique_ptr<OutboxClient> makeClient(const QString &path)
    {
        auto client = std::make_unique<OutboxClient>();
        client->context = std::make_unique<model::ModelContext>();
        // qFatal and not QVERIFY, because QVERIFY leaves the function with a plain return, which
        // is not possible in one that returns a client.
        if (const core::Status opened = client->context->open(path); !opened)
            qFatal("store: %s", qPrintable(opened.error()));
        client->service = std::make_unique<NativeRegistryService>(&m_rig.tokens);
        client->service->setModelContext(client->context.get());
        client->service->setUserId(m_rig.user);
        client->service->setAuthToken(m_rig.tokens.token);
        // The full-state handler sends what is pending again before this callback.
        NativeRegistryService *service = client->service.get();
        // The callbacks keep the address of the heap object, not of the unique_ptr, so it stays
        // right when the pointer is moved out to the caller. They belong to the service, which the
        // client owns and destroys first.
        OutboxClient *raw = client.get();
        service->onFullStateSynced = [raw] { ++raw->fullStates; };
        connect(service, &NativeRegistryService::messageReceived, service, [raw](const ServerMessage &message) {
            if (message.type == u"pong")
                ++raw->pongs;
        });
        return client;
    }

    int framesIn(const QString &type) const { return m_rig.framesIn(type); }

    // Returns the change frames in order of arrival, across all sockets and clients since the log
    // was last cleared. A test that counts them must therefore know what was sent before, or clear
    // the log first.
    QList<QJsonObject> changeFramesIn() const
    {
        QList<QJsonObject> frames;
        for (const TestBackend::LogEntry &entry : m_rig.backend->log(TestBackend::LogEntry::Kind::FrameIn)) {
            const QJsonObject frame = QJsonDocument::fromJson(entry.data).object();
            const QString type = frame.value(u"type"_s).toString();
            // Pings and full-state requests depend on timing and reconnects, so they would upset
            // counts and orders. Another frame type that carries no change would have to be left
            // out here too.
            if (type != u"ping" && type != u"getFullState")
                frames.append(frame);
        }
        return frames;
    }

    // Keeps the event loop running while it waits, for up to five seconds of real time, and
    // returns false if the condition still doesn't hold. Without the loop no socket traffic would
    // be handled at all.
    bool waitFor(const std::function<bool()> &condition) { return QTest::qWaitFor(condition, 5000); }

    // Connects and waits until the full state has come and what was pending has gone out again.
    bool connectAndSync(OutboxClient &client)
    {
        // The count is taken before connecting, so a full state from an earlier connection is not
        // mistaken for the new one: with one already counted, the wait ends only at two.
        const int fullStates = client.fullStates;
        client.service->connect();
        return waitFor([&] { return client.fullStates > fullStates; });
    }

    // Waits for the reconnect after a lost socket, and for its full state.
    bool reconnectAndSync(OutboxClient &client)
    {
        // The loss of the socket has to be noticed before time is advanced, or the reconnect would
        // not yet be scheduled and the advance would be wasted. If the client is already
        // disconnected, this passes at once.
        if (!waitFor([&] { return client.service->connectionStatus().kind() != ConnectionKind::connected; }))
            return false;
        const int fullStates = client.fullStates;
        // Has to be long enough for the client's first reconnect to fall due. Only the scheduler
        // moves; the connection itself then comes up in real time during the wait.
        m_rig.scheduler.advance(2000);
        return waitFor([&] { return client.fullStates > fullStates; });
    }

    // One ping and, handled by the client, its pong.
    bool pingAndPong(OutboxClient &client)
    {
        // Taken before time moves, so that only the answer to this ping, or a later one, ends the
        // wait.
        const int pongs = client.pongs;
        // Moving on by a whole interval makes the next ping due. Since the socket keeps order, its
        // pong says that everything written before the ping has arrived. Callers still wait for
        // the outbox afterwards and don't assume it is empty the moment the pong is counted.
        m_rig.scheduler.advance(NativeRegistryService::pingIntervalMs);
        return waitFor([&] { return client.pongs > pongs; });
    }

    // Waits until the server holds the row in the table, as the condition wants it.
    bool waitServerRow(const QString &table, const QUuid &id, const std::function<bool(const QJsonObject &)> &wanted)
    {
        return waitFor([&] {
            // Reads what the backend has stored for the rig's user. A row that isn't there yet
            // just means waiting longer, so this can't be used to wait for a row to disappear;
            // tests of deletes poll the state themselves.
            const std::optional<QJsonObject> row = m_rig.state->row(m_rig.user, table, core::uuidText(id));
            return row && wanted(*row);
        });
    }

    // Inserts the task but does not save it. Callers rely on that to put a sender, a failing save
    // or several inserts between the two steps.
    model::TolvuTask *insertTask(model::ModelContext &context, const QUuid &id, const QString &title)
    {
        model::TolvuTask::Values values;
        values.id = id;
        values.title = title;
        values.status = u"To Do"_s;
        values.createdBy = m_rig.user;
        values.createdAt = at(0);
        values.updatedAt = at(1000);
        auto *task = new model::TolvuTask(values);
        context.insert(task);
        return task;
    }

    // The rows of the golden messages: a workspace, a document in it, a task of the document, its
    // schedule and a status, inserted and saved.
    void insertGoldenRows(model::ModelContext &context)
    {
        // Ids, sort orders, durations and times here are the ones written out in goldenFor. The
        // relations count as well: the document gets its workspace through the constructor, and
        // the task names the document by id, which is where workspaceId and sourceDocumentId in
        // the messages come from.
        auto *workspace = new model::Workspace(u"Home"_s, u"folder"_s, u"blue"_s, nullptr);
        workspace->setId(fixedId(1));
        workspace->setSortOrder(2);
        workspace->setCreatedAt(at(0));
        workspace->setUpdatedAt(at(1000));
        context.insert(workspace);
        auto *document = new model::Document(u"Plan"_s, u"Q3"_s, std::nullopt, QString(), workspace);
        document->setId(fixedId(2));
        document->setCreatedAt(at(0));
        document->setUpdatedAt(at(1000));
        // The flag is set on the row and passed again as true by callSender, so the stored row and
        // the documentView message agree.
        document->setIsFavorite(true);
        context.insert(document);
        model::TolvuTask *task = insertTask(context, fixedId(3), u"Call"_s);
        task->setTags({u"work"_s});
        task->setSortOrder(1);
        task->setDuration(1800);
        task->setSourceDocumentId(fixedId(2));
        // Arguments are the schedule's own id, then the task's. Mixing up the two would still
        // compile, and only the golden message would show it.
        context.insert(new model::TaskSchedule(fixedId(4), fixedId(3), m_rig.user, at(3'600'000), 900, std::nullopt));
        model::StatusDefinition::Values status;
        status.id = fixedId(5);
        status.label = u"Blocked"_s;
        status.color = u"red"_s;
        status.sortOrder = 3;
        context.insert(new model::StatusDefinition(status));
        QVERIFY(context.save());
    }

    // Looks up the rows by id, so insertGoldenRows must have run on this client. The deletes take
    // only an id and are called while the row is still in the store, which shows that a delete
    // message needs nothing from the row.
    void callSender(OutboxClient &client, Sender sender)
    {
        NativeRegistryService &service = *client.service;
        switch (sender) {
        case Sender::createDocument: service.createDocument(client.row<model::Document>(fixedId(2))); break;
        case Sender::updateDocument: service.updateDocument(client.row<model::Document>(fixedId(2))); break;
        case Sender::createWorkspace: service.createWorkspace(client.row<model::Workspace>(fixedId(1))); break;
        case Sender::updateWorkspace: service.updateWorkspace(client.row<model::Workspace>(fixedId(1))); break;
        case Sender::deleteWorkspace: service.deleteWorkspace(fixedId(1)); break;
        case Sender::createTask: service.createTask(client.row<model::TolvuTask>(fixedId(3))); break;
        case Sender::updateTask: service.updateTask(client.row<model::TolvuTask>(fixedId(3))); break;
        case Sender::createStatus: service.createStatusDefinition(client.row<model::StatusDefinition>(fixedId(5))); break;
        case Sender::updateStatus: service.updateStatusDefinition(client.row<model::StatusDefinition>(fixedId(5))); break;
        case Sender::deleteStatus: service.deleteStatusDefinition(fixedId(5)); break;
        case Sender::createSchedule: service.createTaskSchedule(client.row<model::TaskSchedule>(fixedId(4))); break;
        case Sender::updateSchedule: service.updateTaskSchedule(client.row<model::TaskSchedule>(fixedId(4))); break;
        case Sender::deleteSchedule: service.deleteTaskSchedule(fixedId(4)); break;
        case Sender::documentView: service.updateDocumentView(fixedId(2), model::DocumentViewFlag::isFavorite, true); break;
        }
    }

private slots:
    void init()
    {
        // Must come first: the switches below belong to the running backend. If the start fails,
        // init returns and the test function is not run.
        QVERIFY(m_rig.start());
        // Strict about creates: a second create of a row the room holds is a fault of the client.
        m_rig.backend->setSwitch(u"registry/refuseRepeatedCreates"_s, true);
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
    }

    void cleanup()
    {
        // Stops the rig and collects its complaints, but the check comes last, so that the
        // directory is removed even when there are some.
        const QString problems = m_rig.stop();
        m_dir.reset();
        QVERIFY2(problems.isEmpty(), qPrintable(problems));
    }

    void sender_sendsItsGoldenMessage_data()
    {
        QTest::addColumn<Sender>("sender");
        QTest::addColumn<QString>("logLine");
        QTest::addColumn<OutboxEntry>("entry");
        // Shortens a table row to its varying parts. The number becomes the id of the expected
        // outbox entry, matching the golden rows: 1 workspace, 2 document, 3 task, 4 schedule, 5
        // status.
        const auto row = [](const char *name, Sender sender, const QString &line, OutboxKind kind, int id,
                            OutboxChange change) {
            QTest::newRow(name) << sender << line << OutboxEntry{kind, fixedId(id), change};
        };
        row("createDocument", Sender::createDocument, u"📝 [NativeRegistry] Created document: "_s, OutboxKind::document, 2, OutboxChange::create);
        row("updateDocument", Sender::updateDocument, u"📝 [NativeRegistry] Updated document: "_s, OutboxKind::document, 2, OutboxChange::update);
        row("createWorkspace", Sender::createWorkspace, u"📝 [NativeRegistry] Created workspace: "_s, OutboxKind::workspace, 1, OutboxChange::create);
        row("updateWorkspace", Sender::updateWorkspace, u"📝 [NativeRegistry] Updated workspace: "_s, OutboxKind::workspace, 1, OutboxChange::update);
        row("deleteWorkspace", Sender::deleteWorkspace, u"📝 [NativeRegistry] Deleted workspace: "_s, OutboxKind::workspace, 1, OutboxChange::remove);
        row("createTask", Sender::createTask, u"📝 [NativeRegistry] Created task: "_s, OutboxKind::task, 3, OutboxChange::create);
        row("updateTask", Sender::updateTask, u"📝 [NativeRegistry] Updated task: "_s, OutboxKind::task, 3, OutboxChange::update);
        row("createStatusDefinition", Sender::createStatus, u"📝 [NativeRegistry] Created status definition: "_s, OutboxKind::status, 5, OutboxChange::create);
        row("updateStatusDefinition", Sender::updateStatus, u"📝 [NativeRegistry] Updated status definition: "_s, OutboxKind::status, 5, OutboxChange::update);
        row("deleteStatusDefinition", Sender::deleteStatus, u"📝 [NativeRegistry] Deleted status definition: "_s, OutboxKind::status, 5, OutboxChange::remove);
        row("createTaskSchedule", Sender::createSchedule, u"📝 [NativeRegistry] Created task schedule: "_s, OutboxKind::schedule, 4, OutboxChange::create);
        row("updateTaskSchedule", Sender::updateSchedule, u"📝 [NativeRegistry] Updated task schedule: "_s, OutboxKind::schedule, 4, OutboxChange::update);
        row("deleteTaskSchedule", Sender::deleteSchedule, u"📝 [NativeRegistry] Deleted task schedule: "_s, OutboxKind::schedule, 4, OutboxChange::remove);
        // An empty line means that no log text is checked for this sender. The entry bears the
        // document's id, not one of its own, because a view is identified by its document.
        row("updateDocumentView", Sender::documentView, QString(), OutboxKind::documentView, 2, OutboxChange::update);
    }

    void sender_sendsItsGoldenMessage()
    {
        QFETCH(Sender, sender);
        QFETCH(QString, logLine);
        QFETCH(OutboxEntry, entry);
        auto client = makeClient(storePath());
        insertGoldenRows(*client->context);
        // A save puts an entry for each new row in the outbox straight away, in case the process
        // ends before the sender runs. One pass of the event loop without a sender shows that none
        // is coming, and the entries are dropped again. Without this line the check below would
        // find them.
        QCoreApplication::processEvents(); // the rows saved without a sender are no changes to send
        QVERIFY(client->service->outbox()->pendingEntries().isEmpty());
        QVERIFY(connectAndSync(*client));

        callSender(*client, sender);
        // Waits for exactly one frame. If a sender wrote two, the count would either pass one or
        // be seen at two and time out, and the counts in the later tests would catch the rest.
        QVERIFY(waitFor([&] { return changeFramesIn().size() == 1; }));
        QCOMPARE(changeFramesIn().constFirst(), golden(goldenFor(sender), m_rig.user));
        if (!logLine.isEmpty())
            QVERIFY(m_rig.log->contains(logLine + core::uuidText(entry.id)));
        // Sending is not enough to clear the entry: it is still pending now, because no pong has
        // confirmed that the registry got it.
        QCOMPARE(client->service->outbox()->pendingEntries(), (QList<OutboxEntry>{entry}));
        // The test has not saved since the sender ran, yet the entry is in the file, so the sender
        // sees to that itself when no row is waiting to be saved. The list is indexed by the
        // change's number, so its order is that of the enum: create, update, remove, the last
        // stored as "delete".
        QCOMPARE(outboxRowsInFile(storePath(), m_rig.user),
                 QStringList{outboxRow(entry.kind, entry.id,
                                       QStringList{u"create"_s, u"update"_s, u"delete"_s}.at(int(entry.change)))});

        // The registry has it once the pong to the next ping is in.
        QVERIFY(pingAndPong(*client));
        // Memory and file are checked one after the other, each with its own wait, because an
        // entry gone from the list but left in the file would be sent again after the next start.
        QVERIFY(waitFor([&] { return client->service->outbox()->pendingEntries().isEmpty(); }));
        QVERIFY(waitFor([&] { return outboxRowsInFile(storePath(), m_rig.user).isEmpty(); }));
        QCOMPARE(m_rig.backend->violations(), QStringList());
    }

    void sender_offline_logsBothLinesAndKeepsTheChange()
    {
        auto client = makeClient(storePath());
        insertGoldenRows(*client->context);
        QCoreApplication::processEvents();
        client->service->updateTask(client->row<model::TolvuTask>(fixedId(3)));
        const QStringList lines = m_rig.log->lines();
        const qsizetype cannot = lines.indexOf(u"⚠️ [NativeRegistry] Cannot send: not connected"_s);
        QVERIFY(cannot >= 0);
        // The failed send logs first and the sender's own line follows directly, with nothing
        // between. The exact neighbour is compared, so a new log line between the two would break
        // this.
        QCOMPARE(lines.indexOf(u"📝 [NativeRegistry] Updated task: "_s + core::uuidText(fixedId(3))), cannot + 1);
        QCOMPARE(client->service->outbox()->pendingChange(OutboxKind::task, fixedId(3)), OutboxChange::update);
    }

    void createDocument_withoutUser_sendsAndKeepsNothing()
    {
        auto client = makeClient(storePath());
        insertGoldenRows(*client->context);
        // Done after the rows are saved, so that they were made for a signed-in user and only the
        // sender calls meet the missing one. Their create messages carry an owner id, and there is
        // none to give.
        client->service->setUserId(std::nullopt);
        // Clears away what opening and saving logged, so that an empty log below means the two
        // senders wrote nothing.
        m_rig.log->clear();
        client->service->createDocument(client->row<model::Document>(fixedId(2)));
        client->service->createWorkspace(client->row<model::Workspace>(fixedId(1)));
        QVERIFY(m_rig.log->lines().isEmpty());
        QVERIFY(client->service->outbox()->pendingEntries().isEmpty());
    }

    void entry_isCommittedWithTheSaveThatFollows()
    {
        auto client = makeClient(storePath());
        model::TolvuTask *task = insertTask(*client->context, fixedId(3), u"Call"_s);
        // The sender before the save, as a reconciliation does it: a failed save stores neither.
        client->service->createTask(task);
        // The task itself is not saved yet, and the entry must not get ahead of it: after a crash
        // here, the file would otherwise announce a row that does not exist.
        QVERIFY(outboxRowsInFile(storePath(), m_rig.user).isEmpty());
        // The failing save has to leave both out of the file, yet keep the entry in memory, since
        // the next save, made without calling the sender again, is expected to store it.
        client->context->failNextSave();
        QVERIFY(!client->context->save());
        QVERIFY(outboxRowsInFile(storePath(), m_rig.user).isEmpty());
        QVERIFY(client->context->save());
        QCOMPARE(outboxRowsInFile(storePath(), m_rig.user), QStringList{outboxRow(OutboxKind::task, fixedId(3), u"create"_s)});
    }

    void entry_ofASaveWhoseSendNeverCame_survivesACrash()
    {
        auto client = makeClient(storePath());
        insertTask(*client->context, fixedId(3), u"Call"_s);
        QVERIFY(client->context->save());
        // Gone before the sender that follows the save could run.
        client.reset();
        // No event loop pass took place between the save and the reset, so the entry was still
        // there, and the file shows that the save wrote it. It is a create, since the row was new.
        QCOMPARE(outboxRowsInFile(storePath(), m_rig.user), QStringList{outboxRow(OutboxKind::task, fixedId(3), u"create"_s)});
        // The new client reads the outbox back from the file. It has made no change itself, so
        // whatever is pending can only have come from there.
        client = makeClient(storePath());
        QCOMPARE(client->service->outbox()->pendingEntries(),
                 (QList<OutboxEntry>{OutboxEntry{OutboxKind::task, fixedId(3), OutboxChange::create}}));
    }

    void rowsSavedWithoutASender_orFromTheRegistry_areNoChanges()
    {
        auto client = makeClient(storePath());
        insertTask(*client->context, fixedId(3), u"Call"_s);
        QVERIFY(client->context->save());
        QCoreApplication::processEvents();
        QVERIFY(client->service->outbox()->pendingEntries().isEmpty());
        QVERIFY(outboxRowsInFile(storePath(), m_rig.user).isEmpty());
        {
            // While this object lives, saves count as the registry's own records and make no
            // entries. The braces limit it to the one save. The file is checked without an event
            // loop pass, so an entry made and dropped later would be noticed.
            const RegistryOutbox::ApplyingRecords applying(client->service->outbox());
            insertTask(*client->context, fixedId(6), u"From elsewhere"_s);
            QVERIFY(client->context->save());
            QVERIFY(outboxRowsInFile(storePath(), m_rig.user).isEmpty());
        }
    }

    void entriesOfAnotherUser_stayInTheFile()
    {
        auto client = makeClient(storePath());
        model::TolvuTask *task = insertTask(*client->context, fixedId(3), u"Call"_s);
        QVERIFY(client->context->save());
        client->service->createTask(task);
        // Switching the user changes which entries are in view, and deletes none. Switching back
        // brings the one entry out again, so changes made under one account are neither lost nor
        // sent under another.
        client->service->setUserId(u"someone_else"_s);
        QVERIFY(client->service->outbox()->pendingEntries().isEmpty());
        client->service->setUserId(m_rig.user);
        QCOMPARE(client->service->outbox()->pendingEntries().size(), 1);
    }

    void resendAll_order_data()
    {
        // The same list is checked twice, once as the order of pendingEntries and once, through
        // the frame types, as the order on the socket. Workspaces 11, 12 and 13 are grandparent,
        // parent and child.
        QTest::addColumn<QList<OutboxEntry>>("expected");
        QTest::newRow("parents first, then kinds, deletes last")
            << QList<OutboxEntry>{{OutboxKind::workspace, fixedId(11), OutboxChange::create},
                                  {OutboxKind::workspace, fixedId(12), OutboxChange::create},
                                  {OutboxKind::workspace, fixedId(13), OutboxChange::create},
                                  {OutboxKind::document, fixedId(2), OutboxChange::update},
                                  {OutboxKind::documentView, fixedId(2), OutboxChange::update},
                                  {OutboxKind::status, fixedId(5), OutboxChange::update},
                                  {OutboxKind::task, fixedId(3), OutboxChange::update},
                                  {OutboxKind::schedule, fixedId(4), OutboxChange::update},
                                  {OutboxKind::workspace, fixedId(1), OutboxChange::remove},
                                  {OutboxKind::schedule, fixedId(7), OutboxChange::remove}};
    }

    void resendAll_order()
    {
        QFETCH(QList<OutboxEntry>, expected);
        auto client = makeClient(storePath());
        insertGoldenRows(*client->context);
        QCoreApplication::processEvents();
        model::ModelContext &context = *client->context;
        // A grandchild recorded before its parent, and the parent before the grandparent.
        auto *grandparent = new model::Workspace(u"A"_s, u"folder"_s, u"blue"_s, nullptr);
        grandparent->setId(fixedId(11));
        context.insert(grandparent);
        auto *parent = new model::Workspace(u"B"_s, u"folder"_s, u"blue"_s, grandparent);
        parent->setId(fixedId(12));
        context.insert(parent);
        auto *child = new model::Workspace(u"C"_s, u"folder"_s, u"blue"_s, parent);
        child->setId(fixedId(13));
        context.insert(child);
        QVERIFY(context.save());
        // Lets the entries made by the saves be dropped, so that only the sender calls below
        // decide what is pending.
        QCoreApplication::processEvents();
        NativeRegistryService &service = *client->service;
        // The calls run nearly backwards to the expected order, deletes first and parents last, so
        // an outbox that simply kept the order of calls would fail. Sent that way, a child would
        // reach the server before the parent it names.
        service.deleteWorkspace(fixedId(1));
        // No schedule 7 was ever stored. A delete is recorded by id alone and needs no row.
        service.deleteTaskSchedule(fixedId(7));
        service.updateTaskSchedule(client->row<model::TaskSchedule>(fixedId(4)));
        service.updateTask(client->row<model::TolvuTask>(fixedId(3)));
        service.updateStatusDefinition(client->row<model::StatusDefinition>(fixedId(5)));
        service.updateDocumentView(fixedId(2), model::DocumentViewFlag::isFavorite, true);
        service.updateDocument(client->row<model::Document>(fixedId(2)));
        service.createWorkspace(child);
        service.createWorkspace(parent);
        service.createWorkspace(grandparent);
        // Checked while still offline, so the order comes from the outbox itself and not from
        // anything the connection did.
        QCOMPARE(service.outbox()->pendingEntries(), expected);

        m_rig.backend->clearLog();
        QVERIFY(connectAndSync(*client));
        // Eleven frames: the view goes as both its flags.
        QVERIFY(waitFor([&] { return changeFramesIn().size() == 11; }));
        QStringList types;
        for (const QJsonObject &frame : changeFramesIn())
            types.append(frame.value(u"type"_s).toString());
        QCOMPARE(types, (QStringList{u"createWorkspace"_s, u"createWorkspace"_s, u"createWorkspace"_s,
                                     u"updateDocument"_s, u"updateDocumentView"_s, u"updateDocumentView"_s,
                                     u"updateStatusDefinition"_s, u"updateTask"_s, u"updateTaskSchedule"_s,
                                     u"deleteWorkspace"_s, u"deleteTaskSchedule"_s}));
        // The types alone can't tell the three workspace creates apart, so the first and last are
        // identified: 11 has no parent, and 13 needs 12, which in turn needs 11.
        QCOMPARE(changeFramesIn().at(0).value(u"workspace"_s).toObject().value(u"id"_s), core::uuidText(fixedId(11)));
        QCOMPARE(changeFramesIn().at(2).value(u"workspace"_s).toObject().value(u"id"_s), core::uuidText(fixedId(13)));
    }

    void resendAll_dropsAnEntryWhoseRowIsGone()
    {
        auto client = makeClient(storePath());
        model::TolvuTask *task = insertTask(*client->context, fixedId(3), u"Call"_s);
        QVERIFY(client->context->save());
        // Recorded offline, so the create stays pending and no frame has been written for it.
        client->service->createTask(task);
        {
            // Removed by the registry's own delete, not by a change here.
            const RegistryOutbox::ApplyingRecords applying(client->service->outbox());
            // Inside the guard the removal makes no delete entry and leaves the create where it
            // was. That gives the state under test: an entry that points to a row the store no
            // longer has.
            client->context->remove(task);
            QVERIFY(client->context->save());
        }
        QVERIFY(connectAndSync(*client));
        QVERIFY(waitFor([&] { return client->service->outbox()->pendingEntries().isEmpty(); }));
        // Checked after the entry has gone, when the resend has already dealt with it. Nothing
        // could be built for a missing row, so the entry is dropped without a frame.
        QCOMPARE(framesIn(u"createTask"_s), 0);
        QVERIFY(waitFor([&] { return outboxRowsInFile(storePath(), m_rig.user).isEmpty(); }));
    }

    void entry_changedAfterItWasSent_staysUntilSentAgain()
    {
        auto client = makeClient(storePath());
        model::TolvuTask *task = insertTask(*client->context, fixedId(3), u"Call"_s);
        QVERIFY(client->context->save());
        QVERIFY(connectAndSync(*client));
        // Writes the create with the title "Call". The rename that follows is saved only in the
        // store, so the server's copy is behind from then on.
        client->service->createTask(task);
        task->setTitle(u"Call back"_s);
        QVERIFY(client->context->save()); // its sender has not run yet
        // This pong confirms the create that was written, not the title saved after it.
        QVERIFY(pingAndPong(*client));
        // The entry has to outlast the pong, because dropping it would lose the rename if the
        // process ended before the next sender ran. It is still a create, the change it was
        // recorded as.
        QCOMPARE(client->service->outbox()->pendingChange(OutboxKind::task, fixedId(3)), OutboxChange::create);
        client->service->updateTask(task);
        // The create is on this socket, which keeps order: the change goes in the update form.
        QVERIFY(waitFor([&] { return framesIn(u"updateTask"_s) == 1; }));
        // A second create on the same socket would be refused by the backend as set up in init, so
        // the count has to stay at one even though the entry still said create.
        QCOMPARE(framesIn(u"createTask"_s), 1);
        QVERIFY(pingAndPong(*client));
        QVERIFY(waitFor([&] { return !client->service->outbox()->pendingChange(OutboxKind::task, fixedId(3)); }));
        QVERIFY(waitServerRow(u"tasks"_s, fixedId(3), [](const QJsonObject &row) {
            return row.value(u"title"_s) == u"Call back"_s;
        }));
    }

    // A save after the send that wrote only what stays on this device (a workspace's expansion, its
    // documents' side of a move, a document's last opening) is no change to send: the pong confirms the
    // entry, whether the server's echo of the change comes before it or not, and no reconnect sends it
    // again.
    void entry_leavesWithItsPong_whenLaterSavesWroteOnlyLocalColumns_data()
    {
        QTest::addColumn<bool>("workspace");
        QTest::addColumn<bool>("echo");
        QTest::newRow("workspace") << true << false;
        QTest::newRow("workspace, echo before the pong") << true << true;
        QTest::newRow("document") << false << false;
        QTest::newRow("document, echo before the pong") << false << true;
    }

    void entry_leavesWithItsPong_whenLaterSavesWroteOnlyLocalColumns()
    {
        QFETCH(bool, workspace);
        QFETCH(bool, echo);
        // Set before the client connects, so it applies to the whole connection. With the echo on,
        // the client gets its own change back and must not take it for a new one.
        m_rig.backend->setSwitch(u"registry/echoToSender"_s, echo);
        auto client = makeClient(storePath());
        insertGoldenRows(*client->context);
        model::Workspace *home = client->row<model::Workspace>(fixedId(1));
        model::Document *plan = client->row<model::Document>(fixedId(2));
        QVERIFY(connectAndSync(*client));
        const QString type = workspace ? u"updateWorkspace"_s : u"updateDocument"_s;
        const OutboxKind kind = workspace ? OutboxKind::workspace : OutboxKind::document;
        const QUuid id = workspace ? fixedId(1) : fixedId(2);
        // The frames are counted from here, so the later checks hold whatever the connection
        // itself may have sent.
        const int sent = framesIn(type);
        if (workspace) {
            home->setName(u"Home and away"_s);
            QVERIFY(client->context->save());
            client->service->updateWorkspace(home);
        } else {
            plan->setTitle(u"Plan B"_s);
            QVERIFY(client->context->save());
            client->service->updateDocument(plan);
        }
        QVERIFY(waitFor([&] { return framesIn(type) == sent + 1; }));
        if (workspace) {
            home->setIsExpanded(!home->isExpanded());
            // A document moved out of it writes its side of the relationship.
            plan->setWorkspace(nullptr);
            // This save lies between moving the document out and moving it back so that both moves
            // are written. Without it the second would simply undo the first before anything was
            // saved.
            QVERIFY(client->context->save());
            plan->setWorkspace(home);
        } else {
            // Neither the time of last opening nor the dirty mark is among the fields of the
            // document messages, so saving them gives the server nothing new.
            plan->setLastOpenedAt(at(5000));
            plan->setIsDirty(true);
        }
        QVERIFY(client->context->save());
        QVERIFY(pingAndPong(*client));
        // Asks only about the one entry, not whether the whole outbox is empty, because in the
        // workspace case the moves saved the document's row as well.
        QVERIFY(waitFor([&] { return !client->service->outbox()->pendingChange(kind, id); }));
        QVERIFY(waitFor([&] { return !outboxRowsInFile(storePath(), m_rig.user).contains(outboxRow(kind, id, u"update"_s)); }));

        // The socket goes; the next one sends nothing of it again.
        m_rig.serverSocket()->close(1001, u"going away"_s);
        QVERIFY(reconnectAndSync(*client));
        // The pong makes the count below meaningful. Frames keep their order, so a change sent
        // again after the reconnect would have arrived before the ping and would be in the log by
        // now.
        QVERIFY(pingAndPong(*client));
        QCOMPARE(framesIn(type), sent + 1);
    }

    void createThenRename_oneCreatePerRow_data()
    {
        QTest::addColumn<bool>("workspace");
        QTest::addColumn<QString>("when"); // "online", "offline", "afterPong"
        QTest::addColumn<int>("updates");
        // Runs the same three cases for both kinds. The last column is the number of update frames
        // expected; the number of creates is one in each case.
        for (const bool workspace : {false, true}) {
            const char *kind = workspace ? "workspace" : "document";
            // Renamed 4 s after the create, before the next pong: the create is on the socket.
            QTest::addRow("%s: online, renamed before the pong", kind) << workspace << u"online"_s << 1;
            // Never written: the rename goes into the create.
            QTest::addRow("%s: offline", kind) << workspace << u"offline"_s << 0;
            // The confirmed entry is gone by then, so the rename starts a new one, which is an
            // update from the outset.
            QTest::addRow("%s: renamed after the pong", kind) << workspace << u"afterPong"_s << 1;
        }
    }

    void createThenRename_oneCreatePerRow()
    {
        QFETCH(bool, workspace);
        QFETCH(QString, when);
        QFETCH(int, updates);
        auto client = makeClient(storePath());
        model::ModelContext &context = *client->context;
        NativeRegistryService &service = *client->service;
        if (when != u"offline")
            QVERIFY(connectAndSync(*client));

        // A new row, saved and then announced, as the document manager does it.
        model::Workspace *newWorkspace = nullptr;
        model::Document *newDocument = nullptr;
        if (workspace) {
            newWorkspace = new model::Workspace(u"Home"_s, u"folder"_s, u"blue"_s, nullptr);
            newWorkspace->setId(fixedId(1));
            context.insert(newWorkspace);
        } else {
            newDocument = new model::Document(u"Plan"_s, QString(), std::nullopt, QString(), nullptr);
            newDocument->setId(fixedId(2));
            context.insert(newDocument);
        }
        QVERIFY(context.save());
        // The row is saved first and announced second. The save has already recorded the new row,
        // and the sender has to join that entry instead of adding another.
        workspace ? service.createWorkspace(newWorkspace) : service.createDocument(newDocument);
        if (when == u"afterPong") {
            QVERIFY(pingAndPong(*client));
            QVERIFY(waitFor([&] { return service.outbox()->pendingEntries().isEmpty(); }));
        } else {
            // In the online case this leaves the create written but unconfirmed when the rename
            // comes. In the offline case nothing has been written, and the passing time must not
            // change that.
            m_rig.scheduler.advance(4'000);
        }

        const QString renamed = u"Renamed"_s;
        if (workspace) {
            newWorkspace->setName(renamed);
            QVERIFY(context.save());
            service.updateWorkspace(newWorkspace);
        } else {
            newDocument->setTitle(renamed);
            QVERIFY(context.save());
            service.updateDocument(newDocument);
        }
        // Connecting only after the rename means the single frame is built from the row as it now
        // stands, with the new name in the create.
        if (when == u"offline")
            QVERIFY(connectAndSync(*client));
        QVERIFY(pingAndPong(*client));
        QVERIFY(waitFor([&] { return service.outbox()->pendingEntries().isEmpty(); }));

        const QString type = workspace ? u"Workspace"_s : u"Document"_s;
        const QString id = core::uuidText(workspace ? fixedId(1) : fixedId(2));
        // Counted for this id over the whole test, with any reconnect included. The backend also
        // refuses repeated creates, so a second one would be reported there too.
        QCOMPARE(m_rig.framesFor(u"create"_s + type, id), 1);
        QCOMPARE(m_rig.framesFor(u"update"_s + type, id), updates);
        QVERIFY(waitServerRow(workspace ? u"workspaces"_s : u"documents"_s, workspace ? fixedId(1) : fixedId(2),
                              [&](const QJsonObject &row) {
                                  return row.value(workspace ? u"name"_s : u"title"_s) == renamed;
                              }));
    }

    // A workspace whose name is typed after it was made: its create waits and goes once, with the name and
    // order the workspace then has, however the naming ends.
    void heldCreate_goesOnceAsTheWorkspaceThenIs_data()
    {
        QTest::addColumn<QString>("ending");
        QTest::addColumn<QStringList>("frames"); // the change frames, in order
        QTest::addColumn<QString>("name");       // as the server then holds it
        QTest::newRow("named") << u"named"_s << QStringList{u"createWorkspace"_s} << u"Plans"_s;
        QTest::newRow("named offline, then connected")
            << u"named offline"_s << QStringList{u"createWorkspace"_s} << u"Plans"_s;
        QTest::newRow("a full state while naming") << u"full state"_s << QStringList{u"createWorkspace"_s} << u"Plans"_s;
        // The document needs its workspace on the server first.
        QTest::newRow("a document made inside it")
            << u"document inside"_s << QStringList{u"createWorkspace"_s, u"createDocument"_s} << QString();
        QTest::newRow("deleted before it was named") << u"deleted"_s << QStringList{} << QString();
        // Kept in the store's outbox, it goes after the next start's full state.
        QTest::newRow("quit while naming") << u"quit"_s << QStringList{u"createWorkspace"_s} << u"Plans"_s;
        QTest::newRow("another user, then back, while naming")
            << u"user switched"_s << QStringList{u"createWorkspace"_s} << u"Plans"_s;
    }

    void heldCreate_goesOnceAsTheWorkspaceThenIs()
    {
        QFETCH(QString, ending);
        QFETCH(QStringList, frames);
        QFETCH(QString, name);
        auto client = makeClient(storePath());
        auto coordinator = std::make_unique<ForwardingCoordinator>(client->service.get());
        auto manager = std::make_unique<lifecycle::DocumentManager>();
        manager->setModelContext(client->context.get());
        manager->setSyncCoordinator(coordinator.get());
        // These two endings make the workspace without a connection, so its create is pending when
        // the client first connects further down. The other endings start connected, where the
        // create would go out at once if it were not held.
        const bool offline = ending == u"named offline" || ending == u"quit";
        if (!offline)
            QVERIFY(connectAndSync(*client));

        // As the sidebar makes it: empty-named, its order saved, its name typed afterwards.
        model::Workspace *made = manager->createWorkspace(QString(), u"folder"_s, u"systemBlue"_s, nullptr,
                                                          std::nullopt, lifecycle::WorkspaceNaming::follows);
        // The workspace was made with a name still to follow, which keeps its create back. Each
        // ending below is a different way for that wait to finish.
        QVERIFY(made);
        // Copied now because two endings leave the pointer unusable: one deletes the workspace,
        // the other destroys the whole client.
        const QUuid id = made->id();
        // Saved while the create is held, so it must not cause a frame of its own. The 3 has to
        // turn up in the one create and is checked on the server's row at the end.
        made->setSortOrder(3);
        manager->saveWorkspace(made);
        // Types the name and saves it, but does not end the wait; that is what workspaceNamed
        // does. The endings use the two separately, since some of them never get as far as the
        // second.
        const auto nameIt = [&] {
            made->setName(u"Plans"_s);
            manager->saveWorkspace(made);
        };
        if (ending == u"named" || ending == u"named offline") {
            nameIt();
            manager->workspaceNamed(id);
        } else if (ending == u"full state") {
            // A full state makes the client send its pending entries again. The held create is
            // pending too, and has to be passed over then.
            const int fullStates = client->fullStates;
            client->service->requestFullState();
            QVERIFY(waitFor([&] { return client->fullStates > fullStates; }));
            QVERIFY(pingAndPong(*client));
            // The pong has come back, so a create sent by the full state or by the ping would
            // already be counted here.
            QCOMPARE(m_rig.framesFor(u"createWorkspace"_s, core::uuidText(id)), 0);
            nameIt();
            manager->workspaceNamed(id);
        } else if (ending == u"document inside") {
            // The document can't wait for the name, and the server must know its workspace first,
            // so making it sends the held create ahead. The later workspaceNamed must not send it
            // a second time. The workspace is never given a name, hence the empty one expected.
            QVERIFY(manager->createDocument(u"Notes"_s, made));
            manager->workspaceNamed(id);
        } else if (ending == u"deleted") {
            // The server has never heard of this workspace, so create and delete cancel out: no
            // frame at all is expected, not even a delete.
            manager->deleteWorkspace(made);
            manager->workspaceNamed(id);
        } else if (ending == u"quit") {
            // The name is saved, but workspaceNamed is never called. The objects go in the order
            // of their dependence, manager, coordinator, client, and the new client knows of the
            // workspace only from the store file.
            nameIt();
            manager.reset();
            coordinator.reset();
            client.reset();
            client = makeClient(storePath());
        } else if (ending == u"user switched") {
            // Going to another user and back ends the wait without losing the entry. It is pending
            // again for the first user and goes out with the next connection made below.
            nameIt();
            client->service->setUserId(u"someone_else"_s);
            client->service->setUserId(m_rig.user);
            manager->workspaceNamed(id); // no longer held: nothing more
        }
        if (offline || ending == u"user switched")
            QVERIFY(connectAndSync(*client));
        QVERIFY(pingAndPong(*client));
        QVERIFY(waitFor([&] { return client->service->outbox()->pendingEntries().isEmpty(); }));
        QVERIFY(waitFor([&] { return outboxRowsInFile(storePath(), m_rig.user).isEmpty(); }));

        QStringList types;
        for (const QJsonObject &frame : changeFramesIn())
            types.append(frame.value(u"type"_s).toString());
        QCOMPARE(types, frames);
        const std::optional<QJsonObject> row = m_rig.state->row(m_rig.user, u"workspaces"_s, core::uuidText(id));
        // The server has a row exactly when some frame was expected. For the deleted workspace
        // both sides are false, and the values below are skipped.
        QCOMPARE(row.has_value(), !frames.isEmpty());
        if (row) {
            QCOMPARE(row->value(u"name"_s).toString(), name);
            QCOMPARE(row->value(u"sortOrder"_s).toInt(), 3);
        }
    }

    void permanentDelete_reachesTheRegistry_andStaysDeleted_data()
    {
        // The names are compared as text in the test, where any value other than "delete" and
        // "emptyTrash" runs the purge.
        QTest::addColumn<QString>("operation"); // "delete", "emptyTrash", "purge"
        QTest::addColumn<bool>("offline");
        QTest::newRow("delete permanently") << u"delete"_s << false;
        QTest::newRow("delete permanently, offline") << u"delete"_s << true;
        QTest::newRow("empty the trash") << u"emptyTrash"_s << false;
        QTest::newRow("30-day purge, offline") << u"purge"_s << true;
    }

    void permanentDelete_reachesTheRegistry_andStaysDeleted()
    {
        QFETCH(QString, operation);
        QFETCH(bool, offline);
        auto client = makeClient(storePath());
        model::ModelContext &context = *client->context;
        NativeRegistryService &service = *client->service;
        // Coordinator and manager are declared after the client, so they are destroyed before it
        // on each way out of the test, including a failed check.
        ForwardingCoordinator coordinator(&service);
        lifecycle::DocumentManager manager;
        manager.setModelContext(&context);
        manager.setSyncCoordinator(&coordinator);
        QVERIFY(connectAndSync(*client));

        model::Document *gone = manager.createDocument(u"Old notes"_s);
        model::Document *kept = manager.createDocument(u"Kept"_s);
        QVERIFY(gone && kept);
        // Taken before the delete, after which the document itself can't be asked.
        const QUuid goneId = gone->id();
        const QUuid keptId = kept->id();
        manager.moveToTrash(gone);
        if (operation == u"purge") {
            // 31 days before the rig's present time, one day past the limit of 30. The document is
            // saved again with notice, so the server has the same date before the purge runs.
            gone->setTrashedAt(m_rig.clock.now().addDays(-31));
            QVERIFY(manager.saveDocument(gone, lifecycle::SaveOption::Notify));
        }
        // Clears the outbox of the creates and the move to the trash. What is pending after the
        // delete can then only have come from the delete.
        QVERIFY(pingAndPong(*client));
        QVERIFY(waitFor([&] { return service.outbox()->pendingEntries().isEmpty(); }));
        // The trash is only a state of the document: the server still has the row. Without this
        // check the later wait for it to vanish would prove nothing.
        QVERIFY(m_rig.state->row(m_rig.user, u"documents"_s, core::uuidText(goneId)));

        if (offline)
            service.disconnect();
        if (operation == u"delete")
            manager.permanentlyDelete(gone);
        else if (operation == u"emptyTrash")
            manager.emptyTrash();
        else
            manager.cleanupExpiredTrash();
        QVERIFY(!context.firstWithId<model::Document>(goneId));
        // Checked right after the call, before the event loop has run, so the entry is found
        // pending in the connected case as well.
        QCOMPARE(service.outbox()->pendingChange(OutboxKind::document, goneId), OutboxChange::remove);
        // The file holds this one row and nothing for the document that was kept. After a quit at
        // this point the delete would still be sent.
        QCOMPARE(outboxRowsInFile(storePath(), m_rig.user),
                 QStringList{outboxRow(OutboxKind::document, goneId, u"delete"_s)});
        if (offline) {
            // The full state on the way back still holds it; the pending delete keeps it out.
            QVERIFY(connectAndSync(*client));
            QVERIFY(!context.firstWithId<model::Document>(goneId));
        }
        QVERIFY(waitFor([&] { return !m_rig.state->row(m_rig.user, u"documents"_s, core::uuidText(goneId)); }));
        QVERIFY(pingAndPong(*client));
        QVERIFY(waitFor([&] { return service.outbox()->pendingEntries().isEmpty(); }));
        // One delete in the offline cases too: the reconnect sends the pending one, and nothing
        // repeats it once it is confirmed.
        QCOMPARE(framesIn(u"deleteDocument"_s), 1);

        // Reconnect: the full state agrees with what the user did.
        ServerMessage fullState;
        // Keeps the last full state as it came from the server. The list below is then the
        // server's own and not the client's store, which might have hidden a returned document.
        connect(&service, &NativeRegistryService::messageReceived, this, [&](const ServerMessage &message) {
            if (message.type == u"fullState")
                fullState = message;
        });
        // Ends the present connection so that the next connect brings a fresh full state, this
        // time with an empty outbox. Only now does the server's list alone decide what the client
        // holds.
        service.disconnect();
        QVERIFY(connectAndSync(*client));
        QStringList ids;
        for (const RegistryDocument &document : std::as_const(fullState.documents))
            ids.append(document.id);
        QCOMPARE(ids, QStringList{core::uuidText(keptId)});
        QVERIFY(!context.firstWithId<model::Document>(goneId));
        QVERIFY(context.firstWithId<model::Document>(keptId));
    }

    void changesMadeOffline_surviveAQuit_andReachASecondClient()
    {
        auto client = makeClient(storePath());
        insertGoldenRows(*client->context);
        QVERIFY(connectAndSync(*client));
        // Parents come before the rows that name them: workspace, document, task, schedule, and
        // the status at the end.
        for (Sender sender : {Sender::createWorkspace, Sender::createDocument, Sender::createTask,
                              Sender::createSchedule, Sender::createStatus})
            callSender(*client, sender);
        // The status was sent last and the socket keeps order, so once its row is there, the four
        // before it have been handled as well.
        QVERIFY(waitServerRow(u"statusDefinitions"_s, fixedId(5), [](const QJsonObject &) { return true; }));
        QVERIFY(pingAndPong(*client));
        QVERIFY(waitFor([&] { return client->service->outbox()->pendingEntries().isEmpty(); }));

        m_rig.backend->stop();
        QVERIFY(waitFor([&] { return client->service->connectionStatus().kind() != ConnectionKind::connected; }));
        model::ModelContext &context = *client->context;
        NativeRegistryService &service = *client->service;
        auto *document = client->row<model::Document>(fixedId(2));
        document->setTitle(u"Plan, final"_s);
        // Each change below is saved before its sender runs, the way the app's own changes come.
        // The rows are changed while the server is down, so the outbox is the only place that
        // knows of them.
        QVERIFY(context.save());
        service.updateDocument(document);
        model::TolvuTask *added = insertTask(context, fixedId(8), u"New offline"_s);
        QVERIFY(context.save());
        service.createTask(added);
        auto *schedule = client->row<model::TaskSchedule>(fixedId(4));
        schedule->setScheduledDate(at(7'200'000));
        QVERIFY(context.save());
        service.updateTaskSchedule(schedule);
        document->setIsFavorite(false);
        QVERIFY(context.save());
        service.updateDocumentView(fixedId(2), model::DocumentViewFlag::isFavorite, false);
        // The row is removed and saved before the sender runs, so the delete goes by id. On the
        // server the status remains until the client comes back.
        context.remove(client->row<model::StatusDefinition>(fixedId(5)));
        QVERIFY(context.save());
        service.deleteStatusDefinition(fixedId(5));

        // Quit, and start again on the same store file.
        client.reset();
        // The backend is up again before the new client exists, but that client is not connected
        // yet. The next check therefore sees what was read from the file, before anything is sent.
        QVERIFY(m_rig.backend->restart());
        client = makeClient(storePath());
        // Five changes give five entries in sending order, not in the order they were made: the
        // view moves up behind its document, and the delete stays at the end. Task 8 is a create
        // because the server has never had it; the others are updates of confirmed rows.
        QCOMPARE(client->service->outbox()->pendingEntries(),
                 (QList<OutboxEntry>{{OutboxKind::document, fixedId(2), OutboxChange::update},
                                     {OutboxKind::documentView, fixedId(2), OutboxChange::update},
                                     {OutboxKind::task, fixedId(8), OutboxChange::create},
                                     {OutboxKind::schedule, fixedId(4), OutboxChange::update},
                                     {OutboxKind::status, fixedId(5), OutboxChange::remove}}));
        QVERIFY(connectAndSync(*client));
        QVERIFY(waitFor([&] { return !m_rig.state->row(m_rig.user, u"statusDefinitions"_s, core::uuidText(fixedId(5))); }));
        QVERIFY(pingAndPong(*client));
        QVERIFY(waitFor([&] { return client->service->outbox()->pendingEntries().isEmpty(); }));

        // A second client of the same person gets them, nothing undone.
        auto second = makeClient(storePath(u"second"_s));
        ServerMessage fullState;
        // Connected to the signal before the client goes online, so its first full state is not
        // missed.
        connect(second->service.get(), &NativeRegistryService::messageReceived, this,
                [&](const ServerMessage &message) {
                    if (message.type == u"fullState")
                        fullState = message;
                });
        QVERIFY(connectAndSync(*second));
        // The service's own count of full states and this handler are separate signals, so the
        // message is waited for explicitly before its lists are read.
        QVERIFY(waitFor([&] { return fullState.type == u"fullState"; }));
        const QString documentId = core::uuidText(fixedId(2));
        const auto document2 = std::find_if(fullState.documents.cbegin(), fullState.documents.cend(),
                                            [&](const RegistryDocument &d) { return d.id == documentId; });
        QVERIFY(document2 != fullState.documents.cend());
        QCOMPARE(document2->title, u"Plan, final"_s);
        const auto view = std::find_if(fullState.documentViews.cbegin(), fullState.documentViews.cend(),
                                       [&](const RegistryDocumentView &v) { return v.documentId == documentId; });
        QVERIFY(view != fullState.documentViews.cend());
        QCOMPARE(view->isFavorite, false);
        QStringList taskIds;
        for (const RegistryTask &task : fullState.tasks)
            taskIds.append(task.id);
        // Sorted because the order of tasks in a full state is not what is tested. The ids differ
        // only in their last digit, so 3 comes before 8.
        taskIds.sort();
        QCOMPARE(taskIds, (QStringList{core::uuidText(fixedId(3)), core::uuidText(fixedId(8))}));
        QCOMPARE(fullState.taskSchedules.size(), 1);
        // The moved date is 1700000000000 + 7200000 = 1700007200000. Had the offline change been
        // lost, the original 1700003600000 would still be here.
        QCOMPARE(fullState.taskSchedules.constFirst().scheduledDate, double(kBaseMs + 7'200'000));
        QVERIFY(fullState.statusDefinitions.isEmpty());
        // And the second client's store holds them.
        QVERIFY(second->row<model::Document>(fixedId(2)));
        QCOMPARE(second->row<model::Document>(fixedId(2))->title(), u"Plan, final"_s);
        QVERIFY(second->row<model::TolvuTask>(fixedId(3)));
        // The second store started empty, so exactly one schedule and no status show that the full
        // state was applied without duplicates and that the deleted status did not come back.
        QCOMPARE(second->context->all<model::TaskSchedule>().size(), 1);
        QCOMPARE(second->context->all<model::StatusDefinition>().size(), 0);
    }

    void restoredBackup_isSentAndSticksAcrossAReconnect()
    {
        core::Settings settings(m_dir->filePath(u"settings.ini"_s));
        // The instance is global and points to a local object. The guard on the next line is
        // declared later and so runs first on leaving, which takes the pointer back before the
        // object is gone, even after a failed check.
        core::Settings::setInstance(&settings);
        const auto unsetSettings = qScopeGuard([] { core::Settings::setInstance(nullptr); });
        auto client = makeClient(storePath());
        insertGoldenRows(*client->context);
        QVERIFY(connectAndSync(*client));
        for (Sender sender : {Sender::createWorkspace, Sender::createDocument, Sender::createTask,
                              Sender::createSchedule, Sender::createStatus})
            callSender(*client, sender);
        QVERIFY(pingAndPong(*client));
        QVERIFY(waitFor([&] { return client->service->outbox()->pendingEntries().isEmpty(); }));

        // A backup of that state; then the person changes the document and the task on this device.
        lifecycle::LocalBackupService backups(m_dir->filePath(u"Backups"_s));
        backups.setModelContext(client->context.get());
        QVERIFY(backups.createBackup().ok());
        // Only one backup has been made in this new directory, so the first in the list is the one
        // just written.
        const lifecycle::BackupInfo backup = backups.listBackups().constFirst();
        auto *document = client->row<model::Document>(fixedId(2));
        document->setTitle(u"Plan, rewritten"_s);
        auto *task = client->row<model::TolvuTask>(fixedId(3));
        task->setTitle(u"Call, later"_s);
        // Later than the at(1000) in the backup. After the restore the server's task thus has the
        // newer time, and the restored one must win because it is pending, not because it is
        // newer.
        task->setUpdatedAt(at(5000));
        QVERIFY(client->context->save());
        client->service->updateDocument(document);
        client->service->updateTask(task);
        QVERIFY(waitServerRow(u"documents"_s, fixedId(2),
                              [](const QJsonObject &row) { return row.value(u"title"_s) == u"Plan, rewritten"_s; }));
        QVERIFY(pingAndPong(*client));
        QVERIFY(waitFor([&] { return client->service->outbox()->pendingEntries().isEmpty(); }));

        // Offline, the backup is restored: each restored row waits in the outbox.
        m_rig.backend->stop();
        QVERIFY(waitFor([&] { return client->service->connectionStatus().kind() != ConnectionKind::connected; }));
        ForwardingCoordinator coordinator(client->service.get());
        // Given only now, just before the restore, which passes its rows through it to the
        // registry service.
        backups.setSyncCoordinator(&coordinator);
        QVERIFY(backups.restoreBackup(backup).ok());
        // The pointers from before the restore are still used: the restore writes the old values
        // into the existing rows instead of replacing the objects.
        QCOMPARE(document->title(), u"Plan"_s);
        QCOMPARE(task->title(), u"Call"_s);
        // Looks for the five golden rows among the entries and allows others beside them. Each is
        // an update, because the server already has these rows from the start of the test.
        const QList<OutboxEntry> pending = client->service->outbox()->pendingEntries();
        for (const OutboxEntry &entry : {OutboxEntry{OutboxKind::workspace, fixedId(1), OutboxChange::update},
                                         OutboxEntry{OutboxKind::document, fixedId(2), OutboxChange::update},
                                         OutboxEntry{OutboxKind::task, fixedId(3), OutboxChange::update},
                                         OutboxEntry{OutboxKind::schedule, fixedId(4), OutboxChange::update},
                                         OutboxEntry{OutboxKind::status, fixedId(5), OutboxChange::update}})
            QVERIFY2(pending.contains(entry), qPrintable(core::uuidText(entry.id)));
        // Kept in the store file with the restore, not one write per row.
        QVERIFY(outboxRowsInFile(storePath(), m_rig.user).contains(outboxRow(OutboxKind::document, fixedId(2), u"update"_s)));

        // Back online: the full state does not put the server's rows over the restore, and the server
        // ends up holding what the person restored.
        QVERIFY(m_rig.backend->restart());
        QVERIFY(reconnectAndSync(*client));
        // The full state from the server still had the rewritten title when it arrived, and it has
        // been handled by now. That the restored title stands shows that pending entries keep the
        // server's values out.
        QCOMPARE(document->title(), u"Plan"_s);
        QCOMPARE(task->title(), u"Call"_s);
        QVERIFY(waitServerRow(u"documents"_s, fixedId(2),
                              [](const QJsonObject &row) { return row.value(u"title"_s) == u"Plan"_s; }));
        QVERIFY(waitServerRow(u"tasks"_s, fixedId(3),
                              [](const QJsonObject &row) { return row.value(u"title"_s) == u"Call"_s; }));
        QVERIFY(pingAndPong(*client));
        QVERIFY(waitFor([&] { return client->service->outbox()->pendingEntries().isEmpty(); }));

        // A later full state agrees with what the person did.
        client->service->disconnect();
        client->service->connect();
        // Taken after connect, which is still early enough: no message is handled until the wait
        // below lets the event loop run.
        const int fullStates = client->fullStates;
        QVERIFY(waitFor([&] { return client->fullStates > fullStates; }));
        QCOMPARE(document->title(), u"Plan"_s);
        QCOMPARE(task->title(), u"Call"_s);
    }

    // The socket ends after a create was written on it and before the pong that would confirm it. The
    // room never stored it: the create goes again on the next socket, never its update form.
    void socketEndsBetweenCreateAndPong_createGoesAgain_data()
    {
        // The three endings differ in how the client learns of the loss: an ordinary close, a
        // close with an error code, and a connection that simply breaks off.
        QTest::addColumn<QString>("end"); // "close", "1011", "drop"
        QTest::newRow("close frame") << u"close"_s;
        QTest::newRow("1011 after the upgrade") << u"1011"_s;
        QTest::newRow("TCP drop") << u"drop"_s;
    }

    void socketEndsBetweenCreateAndPong_createGoesAgain()
    {
        QFETCH(QString, end);
        auto client = makeClient(storePath());
        model::ModelContext &context = *client->context;
        NativeRegistryService &service = *client->service;
        // Here the client is used as soon as the socket is open, without waiting for a full state,
        // because the socket is meant to end before the room has acted on anything.
        if (end == u"1011") {
            // A proxy takes the upgrade; it closes before anything written on the socket reached the room.
            service.connect();
            // Both ends are needed: the client must consider itself connected to write the create,
            // and the server's socket must exist for the test to close it.
            QVERIFY(waitFor([&] {
                return service.connectionStatus().kind() == ConnectionKind::connected && m_rig.serverSocket();
            }));
        } else {
            QVERIFY(connectAndSync(*client));
        }
        testsupport::BackendSocket *socket = m_rig.serverSocket();
        QVERIFY(socket);
        // What crosses the server's close (or arrives after the proxy's) is acted on by nobody.
        QObject::disconnect(socket, &testsupport::BackendSocket::textReceived, nullptr, nullptr);

        // Lines up with what happens on a real loss: the client writes the create on a socket that
        // looks healthy, while on the server nobody handles it any more.
        auto *document = new model::Document(u"Plan"_s, QString(), std::nullopt, QString(), nullptr);
        document->setId(fixedId(2));
        // A full day before the base, so the time is unlike any the server could give a row on its
        // own. If it is found there in the end, it came from the create message.
        document->setCreatedAt(at(-86'400'000));
        document->setUpdatedAt(at(-86'400'000));
        context.insert(document);
        QVERIFY(context.save());
        service.createDocument(document);
        // The outbox notes that the create was written on this socket, which makes later changes
        // go as updates. That note must not outlive the socket: the room has no such document, and
        // an update would be the wrong form.
        QVERIFY(service.outbox()->createWritten(OutboxKind::document, fixedId(2)));
        // The last branch is the 1011 case, which is the number of CloseCodeBadOperation;
        // CloseCodeGoingAway is 1001.
        if (end == u"drop")
            socket->drop();
        else if (end == u"close")
            socket->close(QWebSocketProtocol::CloseCodeGoingAway);
        else
            socket->close(QWebSocketProtocol::CloseCodeBadOperation);

        QVERIFY(reconnectAndSync(*client));
        QVERIFY(pingAndPong(*client));
        QVERIFY(waitFor([&] { return service.outbox()->pendingEntries().isEmpty(); }));
        const QString id = core::uuidText(fixedId(2));
        // Only a create carries the document's own creation time.
        QCOMPARE(m_rig.framesFor(u"updateDocument"_s, id), 0);
        // The expected time is 1700000000000 - 86400000 = 1699913600000, the one the document was
        // made with.
        QVERIFY(waitServerRow(u"documents"_s, fixedId(2), [](const QJsonObject &row) {
            return row.value(u"createdAt"_s).toDouble() == double(kBaseMs - 86'400'000);
        }));
    }

    void dropAfterKOfN_stillEndsWithAllN_data()
    {
        // Counts all frames into the socket, the request for the full state included, so k is one
        // more than the number of changes that get through: 2 lets one task arrive, 4 three, and 7
        // all six.
        QTest::addColumn<int>("k");
        QTest::addColumn<int>("n");
        QTest::newRow("drop after the first change") << 2 << 6;
        QTest::newRow("drop in the middle") << 4 << 6;
        QTest::newRow("drop after the last") << 7 << 6;
    }

    void dropAfterKOfN_stillEndsWithAllN()
    {
        QFETCH(int, k);
        QFETCH(int, n);
        auto client = makeClient(storePath());
        QList<model::TolvuTask *> tasks;
        for (int i = 0; i < n; ++i)
            tasks.append(insertTask(*client->context, fixedId(100 + i), u"Task "_s + QString::number(i)));
        QVERIFY(client->context->save());
        // The socket drops its TCP connection after k frames in, the first being "getFullState".
        m_rig.backend->dropUpgradesAfterFrames(testsupport::RegistryRig::roomPrefix, k, 1);
        // The request for the full state is the first frame, and the smallest k is 2, so the
        // connection always lasts long enough for this to succeed.
        QVERIFY(connectAndSync(*client));
        for (model::TolvuTask *task : tasks)
            client->service->createTask(task);
        // k is at most n + 1, so the socket always drops; the client reconnects and sends them again.
        QVERIFY(waitFor([&] { return client->service->connectionStatus().kind() != ConnectionKind::connected; }));
        // What arrived before the drop: min(k - 1, n), which is 1, 3 and 6 for the three rows. It
        // also proves that the drop happened where intended, since the end result alone would be
        // the same without one.
        QCOMPARE(m_rig.state->rows(m_rig.user, u"tasks"_s).size(), qsizetype(std::min(k - 1, n)));
        QVERIFY(reconnectAndSync(*client));
        // The client can't know which creates arrived, and the backend refuses repeated ones. The
        // full state tells it, so tasks already there go as updates and only the rest as creates.
        QVERIFY(waitFor([&] { return m_rig.state->rows(m_rig.user, u"tasks"_s).size() == n; }));
        QVERIFY(pingAndPong(*client));
        QVERIFY(waitFor([&] { return client->service->outbox()->pendingEntries().isEmpty(); }));
        // Checked again after the last pong, when any repeated frame has been handled, so a task
        // stored twice would show up as a count above n.
        QCOMPARE(m_rig.state->rows(m_rig.user, u"tasks"_s).size(), n);
    }

    void withheldPong_keepsEverything_untilALaterPongComes()
    {
        const int n = 4;
        auto client = makeClient(storePath());
        QList<model::TolvuTask *> tasks;
        for (int i = 0; i < n; ++i)
            tasks.append(insertTask(*client->context, fixedId(200 + i), u"Task "_s + QString::number(i)));
        QVERIFY(client->context->save());
        QVERIFY(connectAndSync(*client));
        QVERIFY(waitFor([&] { return !m_rig.backend->sockets(testsupport::RegistryRig::roomPrefix).isEmpty(); }));
        // The muted socket still takes in what the client sends, as the rows below show, but no
        // answer reaches the client.
        m_rig.backend->sockets(testsupport::RegistryRig::roomPrefix).constLast()->setMuted(true);
        for (model::TolvuTask *task : tasks)
            client->service->createTask(task);
        // The ping is counted on the server's side because pingAndPong can't be used here: no pong
        // is going to come.
        const int pings = framesIn(u"ping"_s);
        m_rig.scheduler.advance(NativeRegistryService::pingIntervalMs);
        QVERIFY(waitFor([&] { return framesIn(u"ping"_s) > pings; }));
        QVERIFY(waitFor([&] { return m_rig.state->rows(m_rig.user, u"tasks"_s).size() == n; }));
        // The server has all four tasks, but the client has no word of it, so all four must stay
        // pending. Dropping them once they were written would lose them whenever the socket had in
        // fact failed.
        QCOMPARE(client->service->outbox()->pendingEntries().size(), n);

        // Silence closes the socket; the next one is answered, and what was pending goes again.
        m_rig.scheduler.advance(NativeRegistryService::silenceTimeoutMs);
        QVERIFY(waitFor([&] { return client->service->connectionStatus().kind() != ConnectionKind::connected; }));
        // Losing the socket neither confirms nor removes an entry, so the count is unchanged
        // before the reconnect.
        QCOMPARE(client->service->outbox()->pendingEntries().size(), n);
        QVERIFY(reconnectAndSync(*client));
        // The full state holds them: they go again as updates, not as second creates.
        QVERIFY(waitFor([&] { return framesIn(u"updateTask"_s) == n; }));
        // Still the four creates of the first socket. A fifth would mean that the client had
        // ignored the rows in the full state.
        QCOMPARE(framesIn(u"createTask"_s), n);
        QVERIFY(pingAndPong(*client));
        QVERIFY(waitFor([&] { return client->service->outbox()->pendingEntries().isEmpty(); }));
        QCOMPARE(m_rig.state->rows(m_rig.user, u"tasks"_s).size(), n);
        QVERIFY(waitFor([&] { return outboxRowsInFile(storePath(), m_rig.user).isEmpty(); }));
    }
};

// Runs the tests with a QCoreApplication, so there is an event loop for sockets but no display is
// needed. The included moc file is required because the class with Q_OBJECT is defined in this
// source file and not in a header.
QTEST_GUILESS_MAIN(RegistryOutboxTest)
#include "tst_registryoutbox.moc"
