// What the registry room's messages do to the store: the full state of every kind and each change
// message against the test backend, one save and the right refresh each, the record rules as tables,
// unsent local changes kept, and nothing sent back.
#include <sync/nativeregistryservice.h>
#include <sync/registrymessages.h>

#include "registryfixture.h"

#include <account/tokensource.h>
#include <backend/testbackend.h>
#include <core/clock.h>
#include <core/log.h>
#include <core/scheduler.h>
#include <core/uuid.h>
#include <model/accessgrant.h>
#include <model/database.h>
#include <model/document.h>
#include <model/documentstore.h>
#include <model/statusdefinition.h>
#include <model/teammember.h>
#include <model/taskschedule.h>
#include <model/taskstore.h>
#include <model/tolvutask.h>
#include <model/workspace.h>
#include <fakes.h>
#include <lifecycle/documentmanager.h>
#include <storefixture.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTest>
#include <QWebSocket>
#include <functional>
#include <memory>

using namespace Qt::StringLiterals;
using namespace tolvu;
using namespace tolvu::sync;
using tolvu::model::Document;
using tolvu::model::StatusDefinition;
using tolvu::model::TaskSchedule;
using tolvu::model::TolvuTask;
using tolvu::model::Workspace;
using tolvu::testsupport::TestBackend;
using Kind = NativeRegistryConnectionStatus::Kind;
using OutboxKind = RegistryOutbox::Kind;
using OutboxChange = RegistryOutbox::Change;

namespace {

// Ids chosen so that the backend, which lists rows by id, sends the child before its parent.
const QString childWorkspaceId = u"10000000-0000-4000-8000-000000000001"_s;
const QString parentWorkspaceId = u"20000000-0000-4000-8000-000000000002"_s;
const QString documentAId = u"30000000-0000-4000-8000-000000000003"_s;
const QString documentBId = u"30000000-0000-4000-8000-000000000004"_s;
const QString taskAId = u"40000000-0000-4000-8000-000000000005"_s;
const QString scheduleAId = u"50000000-0000-4000-8000-000000000006"_s;
const QString statusAId = u"60000000-0000-4000-8000-000000000007"_s;
// Kept as a double because JSON numbers are doubles. At about 1.69e12 it lies far below 2^53, so
// whole milliseconds stay exact: baseMs + 1 is a different time from baseMs, and the cases about
// equal and newer records depend on that one millisecond.
constexpr double baseMs = 1'690'000'000'000.0;

// Takes the object by value, so the caller's record stays as it was. Inserting an existing key
// replaces its value: with(documentRecord(...), {ownerId: user_b}) changes the owner, while
// sourceDocumentId, which taskRecord leaves out, is added to a task.
QJsonObject with(QJsonObject object, const QJsonObject &changes)
{
    for (auto it = changes.begin(); it != changes.end(); ++it)
        object.insert(it.key(), it.value());
    return object;
}

// Drops the key altogether, which is a different input from a null value: without(record, "title")
// makes a document record malformed, while a null workspaceId is a normal value that says the
// document lies in no workspace.
QJsonObject without(QJsonObject object, const QString &key)
{
    object.remove(key);
    return object;
}

// The parent defaults to an explicit JSON null, so a record built without one moves a stored
// workspace to the root. The sort order of 1 matters where a workspaceViewRecord with another
// order is applied too, because the test then shows which of the two the row ends up with.
QJsonObject workspaceRecord(const QString &id, const QString &name, const QJsonValue &parentId = QJsonValue::Null)
{
    return {{u"id"_s, id},          {u"name"_s, name},         {u"icon"_s, u"folder"_s},
            {u"color"_s, u"blue"_s}, {u"parentId"_s, parentId}, {u"ownerId"_s, u"user_a"_s},
            {u"ownerType"_s, u"user"_s}, {u"sortOrder"_s, 1},   {u"createdAt"_s, baseMs},
            {u"updatedAt"_s, baseMs}};
}

// The description is derived from the title ("Plan" gives "About Plan"), and updatedAt lies one
// second after createdAt, so a test can tell that each landed in its own field. Favourite, pin and
// tags are absent: they belong to the user's view of a document and travel in documentViewRecord.
QJsonObject documentRecord(const QString &id, const QString &title, const QJsonValue &workspaceId = QJsonValue::Null)
{
    return {{u"id"_s, id},
            {u"title"_s, title},
            {u"description"_s, QString(u"About "_s + title)},
            {u"workspaceId"_s, workspaceId},
            {u"ownerId"_s, u"user_a"_s},
            {u"ownerType"_s, u"user"_s},
            {u"createdAt"_s, baseMs},
            {u"updatedAt"_s, baseMs + 1000},
            {u"isTrashed"_s, false},
            {u"trashedAt"_s, QJsonValue::Null}};
}

// updatedAt is a parameter because it decides whether the record replaces a stored task: the cases
// pass baseMs - 1, baseMs and baseMs + 1 against a row stamped baseMs. The source document and the
// deleted flag are left out, and cases that need them add them through with().
QJsonObject taskRecord(const QString &id, const QString &title, double updatedAt = baseMs)
{
    return {{u"id"_s, id},         {u"title"_s, title},     {u"checked"_s, false},
            {u"status"_s, u"To Do"_s}, {u"createdBy"_s, u"user_a"_s}, {u"tags"_s, QJsonArray{u"x"_s}},
            {u"sortOrder"_s, 2},   {u"createdAt"_s, baseMs}, {u"updatedAt"_s, updatedAt}};
}

// The values differ on purpose from those of the schedules the tests store themselves: 1800
// against 600 for the duration, and evt-1 against evt-0 or no event. A probe that prints the event
// therefore shows whether the record or the stored row won.
QJsonObject scheduleRecord(const QString &id, const QJsonValue &taskId, double scheduledDate = baseMs)
{
    return {{u"id"_s, id},
            {u"taskId"_s, taskId},
            {u"userId"_s, u"user_a"_s},
            {u"scheduledDate"_s, scheduledDate},
            {u"duration"_s, 1800},
            {u"calendarEventId"_s, u"evt-1"_s}};
}

// Purple and 7 stand against the gray and 0 that addStatus stores, so the text "To
// Do:purple:7:..." means the record was applied and "To Do:gray:0:..." means the stored row was
// kept, even though the label is the same in both.
QJsonObject statusRecord(const QString &id, const QString &label, const QJsonValue &updatedAt = baseMs)
{
    QJsonObject record{{u"id"_s, id},       {u"label"_s, label},          {u"color"_s, u"purple"_s},
                       {u"sortOrder"_s, 7}, {u"isCompleted"_s, false}};
    // Passing QJsonValue::Undefined yields a record without the updatedAt key, which the rules
    // treat differently from a record that carries a time. The default argument gives baseMs, so a
    // caller has to ask for the missing time explicitly.
    if (!updatedAt.isUndefined())
        record.insert(u"updatedAt"_s, updatedAt);
    return record;
}

// The tag "mine" is the counterpart of the tag "local" that addDocument sets. After a view
// message, "tags=mine" shows that the record's tags replaced the stored ones, and "tags=local"
// that they were left alone.
QJsonObject documentViewRecord(const QString &documentId, bool favorite, bool pinned)
{
    return {{u"documentId"_s, documentId}, {u"isFavorite"_s, favorite}, {u"isPinned"_s, pinned},
            {u"myTags"_s, QJsonArray{u"mine"_s}}, {u"sortOrder"_s, 0}, {u"lastViewedAt"_s, baseMs}};
}

QJsonObject workspaceViewRecord(const QString &workspaceId, int sortOrder, bool expanded)
{
    return {{u"workspaceId"_s, workspaceId}, {u"mySortOrder"_s, sortOrder}, {u"isExpanded"_s, expanded}};
}

// The parse result is dereferenced unchecked, so the text must be a valid UUID. Cases about bad
// ids such as "not-a-uuid" put the text straight into a record or message and look at the result
// through counts or through another, valid id.
QUuid uuid(const QString &text)
{
    return *core::parseUuid(text);
}

// Milliseconds since the epoch do not depend on the time zone or locale of the machine, so
// expectations can be built from baseMs by plain arithmetic. An absent date reads "none", which
// keeps it apart from a date of zero.
QString dateText(const std::optional<QDateTime> &date)
{
    return date ? QString::number(date->toMSecsSinceEpoch()) : u"none"_s;
}

// What a row of the store reads as, for the tables' expectations.
using Probe = std::function<QString(model::ModelContext &)>;
// Local rows a case starts from.
using Setup = std::function<void(model::ModelContext &, RegistryOutbox &)>;

// Finds rows that were inserted but not yet saved as well as stored ones: setups look up a parent
// they have just inserted, and the failed-save test finds its pending document this way. A null
// result means that the context holds no such row.
Document *documentOf(model::ModelContext &context, const QString &id)
{
    return context.firstWithId<Document>(uuid(id));
}
Workspace *workspaceOf(model::ModelContext &context, const QString &id)
{
    return context.firstWithId<Workspace>(uuid(id));
}
TolvuTask *taskOf(model::ModelContext &context, const QString &id)
{
    return context.firstWithId<TolvuTask>(uuid(id));
}
TaskSchedule *scheduleOf(model::ModelContext &context, const QString &id)
{
    return context.firstWithId<TaskSchedule>(uuid(id));
}

// Prints the parent's name rather than its id so that expectations stay readable, for example
// "Child parent=Parent". "parent=-" is a workspace at the root, while a bare "none" means the
// workspace itself does not exist.
QString describeWorkspace(model::ModelContext &context, const QString &id)
{
    const Workspace *w = workspaceOf(context, id);
    if (!w)
        return u"none"_s;
    return w->name() + u" parent="_s + (w->parentWorkspace() ? w->parentWorkspace()->name() : u"-"_s);
}

// Flags print as 0 or 1 and tags are joined by commas, so a document without tags ends in a bare
// "tags=". The workspace is given by name, with "-" for none. Title, flags and tags come from
// different messages, and one string shows how they combined.
QString describeDocument(model::ModelContext &context, const QString &id)
{
    const Document *d = documentOf(context, id);
    if (!d)
        return u"none"_s;
    return d->title() + u" ws="_s + (d->workspace() ? d->workspace()->name() : u"-"_s) + u" fav="_s
        + QString::number(d->isFavorite()) + u" pin="_s + QString::number(d->isPinned()) + u" tags="_s
        + d->tags().join(u',');
}

// A deletion of a task keeps its row, so the flag is part of the text: "deleted=1" is a task
// marked deleted, while "none" is a task that was never stored or is gone.
QString describeTask(model::ModelContext &context, const QString &id)
{
    const TolvuTask *t = taskOf(context, id);
    if (!t)
        return u"none"_s;
    return t->title() + u" deleted="_s + QString::number(t->isDeleted()) + u" source="_s
        + (t->sourceDocumentId() ? core::uuidText(*t->sourceDocumentId()) : u"-"_s);
}

// Starts with the task id as the schedule itself stores it. No task row is looked up, so a
// schedule can be described in a store that holds no tasks, as several cases have it.
QString describeSchedule(model::ModelContext &context, const QString &id)
{
    const TaskSchedule *s = scheduleOf(context, id);
    if (!s)
        return u"none"_s;
    return core::uuidText(s->taskId()) + u" at="_s + dateText(s->scheduledDate()) + u" event="_s
        + s->calendarEventId().value_or(u"-"_s);
}

// Lists the whole kind instead of looking up one id, because a status can also be matched by its
// label. If such a record were stored as a second row, the text would hold two entries and the
// comparison would fail. The expectations name one row at most, so they do not depend on the order
// of the rows.
QString describeStatuses(model::ModelContext &context)
{
    QStringList out;
    for (const StatusDefinition *s : context.all<StatusDefinition>()) {
        out.append(s->label() + u':' + s->color() + u':' + QString::number(s->sortOrder()) + u':'
                   + dateText(s->updatedAtValue()));
    }
    return out.join(u' ');
}

// Inserts without saving, so the caller decides when the store is written. No owner is set, and a
// workspace without an owner outlasts a full state that does not list it, which tests that store
// rows before opening the room rely on.
void addWorkspace(model::ModelContext &context, const QString &id, const QString &name, Workspace *parent = nullptr)
{
    auto *w = new Workspace(name, u"folder"_s, u"blue"_s, parent);
    w->setId(uuid(id));
    context.insert(w);
}

// The tag "local" shows later whether a server record touched the user's tags. Like addWorkspace,
// this sets no owner and does not save. The document starts outside any workspace, and a test that
// needs it in one sets that afterwards.
void addDocument(model::ModelContext &context, const QString &id, const QString &title)
{
    auto *d = new Document(title, QString(), QByteArray("{\"type\":\"doc\"}"), u"kept text"_s, nullptr);
    d->setId(uuid(id));
    d->setTags({u"local"_s});
    context.insert(d);
}

// Takes the time as registry milliseconds and converts it with registryDate, the same function the
// expectations use, so a stored row and a record built from one number compare as equal in time.
void addTask(model::ModelContext &context, const QString &id, const QString &title, double updatedAt)
{
    context.insert(new TolvuTask({.id = uuid(id),
                                  .title = title,
                                  .status = u"To Do"_s,
                                  .createdBy = u"user_a"_s,
                                  .createdAt = registryDate(baseMs),
                                  .updatedAt = registryDate(updatedAt)}));
}

// The optional time allows a row that was never stamped. Such rows follow rules of their own: a
// record without a time may replace them, while a stamped row keeps its values against the same
// record.
void addStatus(model::ModelContext &context, const QString &id, const QString &label,
               const std::optional<QDateTime> &updatedAt)
{
    context.insert(new StatusDefinition(
        {.id = uuid(id), .label = label, .color = u"gray"_s, .sortOrder = 0, .updatedAt = updatedAt}));
}

// The outbox rows of the user in the store file, read over a connection of their own.
QStringList outboxRowsInFile(const QString &path, const QString &user)
{
    // A separate connection sees what was committed to the file, not what the context still holds
    // in memory. Opening and query errors are returned as rows, so a test that expects an empty
    // list fails on them instead of passing because nothing could be read.
    model::Database db;
    if (!db.open(path))
        return {u"<cannot open>"_s};
    QStringList rows;
    const core::Status read = db.forEachRow(
        u"SELECT \"kind\", \"id\", \"change\" FROM \"RegistryOutbox\" WHERE \"userId\" = ?"_s,
        [&](const model::RowCursor &row) { rows.append(row.text(0) + u' ' + row.text(1) + u' ' + row.text(2)); },
        {user});
    if (!read)
        rows.append(u"<error> "_s + read.error());
    return rows;
}

// An empty key gives a message with nothing but its type, so frame("pong", {}, {}) is
// {"type":"pong"}. The same form makes a change message whose record is absent, a full state
// without lists, and the markers of deliver().
QByteArray frame(const QString &type, const QString &key, const QJsonValue &value)
{
    QJsonObject message{{u"type"_s, type}};
    if (!key.isEmpty())
        message.insert(key, value);
    return QJsonDocument(message).toJson(QJsonDocument::Compact);
}


// Rows held from another person ("user_b") or a team, seen through a grant or a membership: the cases of
// access that ends.
const QString userB = u"user_b"_s;
const QString teamId = u"7a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d"_s;
const QString documentCId = u"30000000-0000-4000-8000-00000000000C"_s;
// Letter case matters in this id: the test of what a full state takes away compares it as text
// with the output of core::uuidText, where the comparison of parsed UUIDs elsewhere would ignore
// the case.
const QString documentDId = u"30000000-0000-4000-8000-00000000000D"_s;
const QString documentEId = u"30000000-0000-4000-8000-00000000000E"_s;
const QString documentFId = u"30000000-0000-4000-8000-00000000000F"_s;
const QString documentLId = u"30000000-0000-4000-8000-000000000010"_s;
const QString documentTId = u"30000000-0000-4000-8000-000000000011"_s;
// The stored grant and the grant in the full state have to carry this same id. The full state
// takes away grants it does not name, and this one is meant to be recognised as named and to stay.
const QString grantLId = u"80000000-0000-4000-8000-000000000010"_s;

// An empty owner leaves the owner unset, which makes a row nobody owns; that is a case of its own,
// apart from a row of the user and a row of another person. A team's document passes the team's id
// as owner together with the type "organization". The row is returned unsaved.
Document *heldDocument(model::ModelContext &context, const QString &id, const QString &title, const QString &owner,
                       Workspace *workspace = nullptr, const QString &ownerType = u"user"_s)
{
    auto *d = new Document(title, QString(), std::nullopt, QString(), workspace);
    d->setId(uuid(id));
    if (!owner.isEmpty())
        d->setOwnerId(owner);
    d->setOwnerType(ownerType);
    context.insert(d);
    return d;
}

// Builds an editor's grant given by user_b. With inheritedFrom it stands for access that comes
// through a workspace and ends with it; without it the resource was shared on its own. An empty id
// keeps the one the new grant already has, which suffices where no message has to name the grant.
model::AccessGrant *grantTo(model::ModelContext &context, const QString &user, const QString &resourceId,
                            const QString &type, const std::optional<QString> &inheritedFrom = std::nullopt,
                            const QString &id = {})
{
    auto *g = new model::AccessGrant(uuid(resourceId), type, user, u"user"_s, u"editor"_s, userB);
    if (!id.isEmpty())
        g->setId(uuid(id));
    if (inheritedFrom)
        g->setInheritedFromWorkspaceId(uuid(*inheritedFrom));
    context.insert(g);
    return g;
}

// Sorted, so that expectations do not depend on the order in which the context returns rows. It
// reads the context and not the document store, so it also names rows that are stored but that the
// user is not shown.
QStringList documentTitles(model::ModelContext &context)
{
    QStringList titles;
    for (const Document *d : context.all<Document>())
        titles.append(d->title());
    titles.sort();
    return titles;
}
} // namespace

// Lets QTest::addColumn and QFETCH carry these std::function types as test data. The aliases are
// distinct types because their signatures differ, so a table that mixes up its setup and probe
// columns is caught by the type check.
Q_DECLARE_METATYPE(Probe)
Q_DECLARE_METATYPE(Setup)

class RegistryInboundTest final : public QObject
{
    Q_OBJECT

private:
    // Declared first so that it is destroyed last: the service is built on a pointer to the rig's
    // token source, and the tests read the rig's log and clock through the whole run. For the same
    // reason the store stands before the objects that work on its context.
    testsupport::RegistryRig m_rig;
    std::unique_ptr<testsupport::TemporaryStore> m_store;
    std::unique_ptr<model::DocumentStore> m_documents;
    std::unique_ptr<model::TaskStore> m_tasks;
    std::unique_ptr<NativeRegistryService> m_service;
    // Deletions from the server go through the document manager; what it would announce is recorded.
    std::unique_ptr<lifecycle::DocumentManager> m_manager;
    // One object serves the whole run, while the manager that points to it is made anew for each
    // test. The recorded calls therefore have to be cleared in init, or a test would see what an
    // earlier one caused.
    testsupport::FakeCoordinator m_coordinator;
    // The outbox rows in the file right after each save of the context.
    QStringList m_outboxAtSaves;
    // Counts calls of onFullStateSynced. Tests that ask for a second full state wait until it
    // reads 2, because the log line that openRoom waits for is already there from the first one.
    int m_syncedCallbacks = 0;
    // Not reset between tests, so a marker's text is not used twice in a run and a wait cannot be
    // satisfied by the marker of an earlier message.
    int m_sentinels = 0;

    model::ModelContext &context() { return m_store->context; }

    void openRoom()
    {
        // User and token have to be in place before connect. The wait ends at the line logged once
        // the full state is saved, so a test that counts the effects of a later message takes its
        // starting values after this call, and one that checks the full state itself takes them
        // before.
        m_service->setUserId(m_rig.user);
        m_service->setAuthToken(m_rig.tokens.token);
        m_service->connect();
        QVERIFY(QTest::qWaitFor([&] { return m_rig.log->contains(u"✅ [NativeRegistry] Full state applied and saved"_s); }, 5000));
    }

    testsupport::BackendSocket *serverSocket() const { return m_rig.serverSocket(); }

    // Sends the frame from the backend, then a marker, and waits until the client has handled both.
    void deliver(const QByteArray &text)
    {
        // Goes through the real socket, unlike dispatch(), so it needs an open room. It suits
        // tests that check the whole way from backend to store and that the client sent nothing
        // back.
        testsupport::BackendSocket *socket = serverSocket();
        QVERIFY(socket);
        socket->send(text);
        // Messages on one socket arrive in order, and the client logs the name of a type it does
        // not know. Once the marker's name is in the log, the frame before it has been handled,
        // even if that frame changed nothing and logged nothing, so a test can check that nothing
        // happened without a fixed delay.
        const QString marker = u"marker-"_s + QString::number(++m_sentinels);
        socket->send(frame(marker, {}, {}));
        QVERIFY(QTest::qWaitFor(
            [&] { return m_rig.log->contains(u"📝 [NativeRegistry] Unknown message type: "_s + marker); }, 5000));
    }

    // Decodes the text and hands it to the service in the same call, without a socket. The effects
    // can be checked on the next statement, and a test can run without a room. Decoding is checked
    // first, so a message that does not parse fails the test with the decoder's own error.
    void dispatch(const QByteArray &text)
    {
        const core::Result<ServerMessage> message = decodeServerMessage(text);
        QVERIFY2(message, qPrintable(message ? QString() : message.error()));
        m_service->dispatchMessage(*message);
    }

    // Incoming is meant from the backend's side: these are the frames the client sent, reduced to
    // their type. A test that expects a single getFullState proves with it that an applied server
    // change was not sent back.
    QStringList clientFrameTypes() const
    {
        QStringList types;
        for (const TestBackend::LogEntry &entry : m_rig.backend->log(TestBackend::LogEntry::Kind::FrameIn))
            types.append(QJsonDocument::fromJson(entry.data).object().value(u"type"_s).toString());
        return types;
    }

private slots:
    // Each test gets its own store file, stores, manager and service. The service is given the
    // context, both stores and the manager before it sees a message, because a message reaches
    // rows through the context, refreshes through the stores and deletions through the manager.
    void init()
    {
        QVERIFY(m_rig.start());
        m_store = std::make_unique<testsupport::TemporaryStore>();
        m_documents = std::make_unique<model::DocumentStore>();
        m_tasks = std::make_unique<model::TaskStore>();
        m_documents->setModelContext(&context());
        m_tasks->setModelContext(&context());
        m_service = std::make_unique<NativeRegistryService>(&m_rig.tokens);
        m_service->setModelContext(&context());
        m_service->setDocumentStore(m_documents.get());
        m_service->setTaskStore(m_tasks.get());
        m_manager = std::make_unique<lifecycle::DocumentManager>();
        m_manager->setModelContext(&context());
        m_manager->setSyncCoordinator(&m_coordinator);
        m_coordinator.clearCalls();
        m_service->setDocumentManager(m_manager.get());
        m_outboxAtSaves.clear();
        // Reading the file at each save catches an outbox entry even if it is removed again before
        // the test ends. A save without entries appends nothing, so an empty list means that no
        // save left one. With the service as the receiver, the connection ends when cleanup
        // destroys it.
        QObject::connect(&context(), &model::ModelContext::saved, m_service.get(), [this] {
            m_outboxAtSaves += outboxRowsInFile(m_store->storePath(), m_rig.user);
        });
        // Reset next to the callback that counts it. The callback captures this object and belongs
        // to the service, so it goes when cleanup resets the service.
        m_syncedCallbacks = 0;
        m_service->onFullStateSynced = [this] { ++m_syncedCallbacks; };
    }

    // Takes things down in the reverse order of use: the service first, since it holds pointers to
    // the manager, the stores and the rig's tokens, then the manager, and the context last. The
    // rig's problems are checked at the very end because a failed QVERIFY2 returns at once and
    // would skip the remaining resets.
    void cleanup()
    {
        m_service.reset();
        m_manager.reset();
        const QString problems = m_rig.stop();
        m_tasks.reset();
        m_documents.reset();
        m_store.reset();
        QVERIFY2(problems.isEmpty(), qPrintable(problems));
    }

    void fullState_ofEveryKind_oneSaveBothRefreshesAndNoEcho()
    {
        // The child names a parent that comes after it in the list, so the link can be set only
        // when both rows exist. The document "Plan" lies in that child, which adds a second
        // reference that depends on the workspaces.
        m_rig.state->seedRows(m_rig.user, u"workspaces"_s,
                          {workspaceRecord(childWorkspaceId, u"Child"_s, parentWorkspaceId),
                           workspaceRecord(parentWorkspaceId, u"Parent"_s)});
        m_rig.state->seedRows(m_rig.user, u"documents"_s,
                          {documentRecord(documentAId, u"Plan"_s, childWorkspaceId), documentRecord(documentBId, u"Notes"_s)});
        // Only the first document gets a view. "Plan" must end up with both flags set and the tag
        // "mine", and "Notes" with neither flag and no tags, which shows that a view is applied to
        // the document it names.
        m_rig.state->seedRows(m_rig.user, u"documentViews"_s, {documentViewRecord(documentAId, true, true)});
        m_rig.state->seedRows(m_rig.user, u"workspaceViews"_s, {workspaceViewRecord(parentWorkspaceId, 9, false)});
        m_rig.state->seedRows(m_rig.user, u"tasks"_s,
                          {with(taskRecord(taskAId, u"Call"_s), {{u"sourceDocumentId"_s, documentAId}})});
        m_rig.state->seedRows(m_rig.user, u"taskSchedules"_s, {scheduleRecord(scheduleAId, taskAId)});
        m_rig.state->seedRows(m_rig.user, u"statusDefinitions"_s, {statusRecord(statusAId, u"Waiting"_s)});

        // The spy and the two refresh numbers are taken before the room opens, because the full
        // state that arrives on connecting is what they measure.
        QSignalSpy saves(&context(), &model::ModelContext::saved);
        const qint64 documentRefreshes = m_documents->refreshId();
        const qint64 taskRefreshes = m_tasks->refreshId();
        openRoom();

        // Seven lists arrive in one message and cause one save, and each store refreshes once. A
        // save or refresh per list or per row would show here as a higher number.
        QCOMPARE(saves.count(), 1);
        QCOMPARE(m_documents->refreshId(), documentRefreshes + 1);
        QCOMPARE(m_tasks->refreshId(), taskRefreshes + 1);
        QCOMPARE(m_syncedCallbacks, 1);
        // The rig's clock stands still unless a test advances it, so the sync date can be compared
        // exactly rather than within a tolerance.
        QCOMPARE(m_service->lastSyncDate(), std::optional<QDateTime>(m_rig.clock.now()));
        QVERIFY(m_rig.log->contains(u"📝 [NativeRegistry] Received full state: 2 docs, 2 workspaces"_s));
        QVERIFY(!m_service->isReceivingFullState());

        QCOMPARE(describeWorkspace(context(), childWorkspaceId), u"Child parent=Parent"_s);
        const Workspace *parent = workspaceOf(context(), parentWorkspaceId);
        // The workspace record says 1 and the user's view of it says 9; the view's value must be
        // the one left on the row. The row is also clean although it was just written, since a
        // dirty row would count as a change of the user's own.
        QCOMPARE(parent->sortOrder(), 9);
        QCOMPARE(parent->isExpanded(), false);
        QCOMPARE(parent->isDirty(), false);
        QCOMPARE(parent->lastSyncedAt(), std::optional<QDateTime>(m_rig.clock.now()));
        QCOMPARE(describeDocument(context(), documentAId), u"Plan ws=Child fav=1 pin=1 tags=mine"_s);
        QCOMPARE(documentOf(context(), documentAId)->summary(), u"About Plan"_s);
        // The record's updatedAt is kept, one second after baseMs, and is not replaced by the time
        // of arrival.
        QCOMPARE(documentOf(context(), documentAId)->updatedAt(), registryDate(baseMs + 1000));
        QCOMPARE(describeDocument(context(), documentBId), u"Notes ws=- fav=0 pin=0 tags="_s);
        QCOMPARE(describeTask(context(), taskAId), u"Call deleted=0 source="_s + documentAId);
        QCOMPARE(describeSchedule(context(), scheduleAId), taskAId + u" at="_s + QString::number(qint64(baseMs)) + u" event=evt-1"_s);
        QCOMPARE(describeStatuses(context()), u"Waiting:purple:7:"_s + QString::number(qint64(baseMs)));
        QCOMPARE(m_tasks->tasks().size(), 1);
        QCOMPARE(m_documents->documents().size(), 2);

        // Stored on disk, not only in memory.
        model::ModelContext reopened;
        // A second context on the same file reads what was committed. The links are checked again
        // because the parent of a workspace and the task of a schedule have to survive being
        // written and read, not just the plain values.
        QVERIFY(reopened.open(m_store->storePath()));
        QCOMPARE(describeWorkspace(reopened, childWorkspaceId), u"Child parent=Parent"_s);
        QCOMPARE(describeSchedule(reopened, scheduleAId), describeSchedule(context(), scheduleAId));

        // A second full state of the same rows writes only the sync stamps.
        m_rig.clock.advance(60'000);
        // The clock has moved a minute, so the new sync stamps differ from the old ones. The spy
        // notes the object and the column of each write, which shows more than a count of saves
        // would: values equal to those stored must not be written again.
        QSignalSpy writes(&context(), &model::ModelContext::objectWritten);
        m_service->requestFullState();
        QVERIFY(QTest::qWaitFor([&] { return m_syncedCallbacks == 2; }, 5000));
        QStringList written;
        // Reduces each write to entity and column number. Two documents and two workspaces are
        // stamped, so the same text comes up more than once and is made unique and sorted before
        // the comparison. Tasks, schedules and statuses must not appear at all.
        for (const QList<QVariant> &write : writes) {
            auto *object = write.at(0).value<model::ModelObject *>();
            written.append(object->schema().entity + u'.' + QString::number(write.at(1).toInt()));
        }
        written.removeDuplicates();
        written.sort();
        QCOMPARE(written, QStringList({u"Document."_s + QString::number(Document::LastSyncedAtColumn),
                                       u"Workspace."_s + QString::number(Workspace::LastSyncedAtColumn)}));

        // The first request is the one the client sends on connecting, the second is the explicit
        // requestFullState. Nothing else may have been sent, although rows of each kind were
        // written in between.
        QCOMPARE(clientFrameTypes(), QStringList({u"getFullState"_s, u"getFullState"_s}));
    }

    void fullState_allListsAbsent_stillSavesStampsRefreshesAndCallsBack()
    {
        // The backend now leaves out lists that are empty instead of sending them as []. An absent
        // list has to be read as an empty one: the full state still counts as complete, stamps the
        // date and refreshes both stores, whose refresh number goes from 0 to 1.
        m_rig.backend->setSwitch(u"registry/omitEmptyLists"_s, true);
        openRoom();
        QVERIFY(m_rig.log->contains(u"📝 [NativeRegistry] Received full state: 0 docs, 0 workspaces"_s));
        QCOMPARE(m_documents->refreshId(), 1);
        QCOMPARE(m_tasks->refreshId(), 1);
        QCOMPARE(m_syncedCallbacks, 1);
        QVERIFY(m_service->lastSyncDate());
    }

    void fullState_saveFails_noDateNoRefreshNoCallback()
    {
        // The first of two ways to fail: without a context there is nothing to write to, and the
        // message ends with a warning. The context is put back before the second way is tried.
        m_service->setModelContext(nullptr);
        dispatch(frame(u"fullState"_s, {}, {}));
        QVERIFY(m_rig.log->contains(u"⚠️ [NativeRegistry] No model context for full state"_s));
        m_service->setModelContext(&context());

        // Makes the next save fail with this text, which must reappear in the log. After it
        // neither the sync date nor a refresh nor the callback may come, since each of them would
        // claim that the state was stored. The receiving flag must be cleared on this path too.
        context().failNextSave(u"disk full"_s);
        dispatch(frame(u"fullState"_s, u"documents"_s, QJsonArray{documentRecord(documentAId, u"Plan"_s)}));
        QVERIFY(m_rig.log->contains(u"❌ [NativeRegistry] Failed to save full state: disk full"_s));
        QVERIFY(!m_service->lastSyncDate());
        QCOMPARE(m_documents->refreshId(), 0);
        QCOMPARE(m_syncedCallbacks, 0);
        QVERIFY(!m_service->isReceivingFullState());
        QVERIFY(documentOf(context(), documentAId)); // pending in the context for the next save
    }

    // Each change message from the backend: what it does, one save (or none) and the right store.
    void message_fromTheBackend_data()
    {
        // A row of the table is a prepared store, one message, the text a probe must return
        // afterwards, the number of saves, the refreshes of each store and a log line. An empty
        // log line means that none is checked.
        QTest::addColumn<Setup>("setup");
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<Probe>("probe");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<int>("saves");
        QTest::addColumn<int>("documentRefreshes");
        QTest::addColumn<int>("taskRefreshes");
        QTest::addColumn<QString>("logLine");

        const Setup nothing = [](model::ModelContext &, RegistryOutbox &) {};
        // One row of each kind, linked as in use: a workspace in another, a task and its schedule.
        // The times are all baseMs, so a record needs a later time to replace the task or the
        // status. The parent goes in first because the child looks it up in the context.
        const Setup stored = [](model::ModelContext &c, RegistryOutbox &) {
            addWorkspace(c, parentWorkspaceId, u"Parent"_s);
            addWorkspace(c, childWorkspaceId, u"Child"_s, workspaceOf(c, parentWorkspaceId));
            addDocument(c, documentAId, u"Old"_s);
            addTask(c, taskAId, u"Old task"_s, baseMs);
            c.insert(new TaskSchedule(uuid(scheduleAId), uuid(taskAId), u"user_a"_s, registryDate(baseMs), 600, std::nullopt));
            addStatus(c, statusAId, u"Waiting"_s, registryDate(baseMs));
        };
        // These helpers bind an id to one of the describe functions, so a table row names what it
        // looks at in a single word. The explicit QString return type makes the lambdas fit the
        // Probe signature.
        const auto document = [](const QString &id) { return Probe([id](model::ModelContext &c) -> QString { return describeDocument(c, id); }); };
        const auto workspace = [](const QString &id) { return Probe([id](model::ModelContext &c) -> QString { return describeWorkspace(c, id); }); };
        const auto task = [](const QString &id) { return Probe([id](model::ModelContext &c) -> QString { return describeTask(c, id); }); };
        const auto schedule = [](const QString &id) { return Probe([id](model::ModelContext &c) -> QString { return describeSchedule(c, id); }); };
        const Probe statuses = [](model::ModelContext &c) -> QString { return describeStatuses(c); };

        QTest::newRow("documentCreated") << nothing << frame(u"documentCreated"_s, u"document"_s, documentRecord(documentAId, u"New"_s))
                                         << document(documentAId) << u"New ws=- fav=0 pin=0 tags="_s << 1 << 1 << 0 << QString();
        // A document record carries no flags or tags, so the stored tag "local" must outlast the
        // new title and workspace. Taking the absent fields for empty ones would wipe what the
        // user had set.
        QTest::newRow("documentUpdated keeps flags and tags")
            << stored << frame(u"documentUpdated"_s, u"document"_s, documentRecord(documentAId, u"Renamed"_s, childWorkspaceId))
            << document(documentAId) << u"Renamed ws=Child fav=0 pin=0 tags=local"_s << 1 << 1 << 0 << QString();
        QTest::newRow("documentRestored")
            << stored << frame(u"documentRestored"_s, u"document"_s, documentRecord(documentAId, u"Back"_s))
            << document(documentAId) << u"Back ws=- fav=0 pin=0 tags=local"_s << 1 << 1 << 0 << QString();
        QTest::newRow("documentDeleted") << stored << frame(u"documentDeleted"_s, u"documentId"_s, documentAId)
                                         << document(documentAId) << u"none"_s << 1 << 1 << 0
                                         << u"📝 [NativeRegistry] Deleted local document: "_s + documentAId;
        QTest::newRow("workspaceCreated") << nothing << frame(u"workspaceCreated"_s, u"workspace"_s, workspaceRecord(parentWorkspaceId, u"Home"_s))
                                          << workspace(parentWorkspaceId) << u"Home parent=-"_s << 1 << 1 << 0 << QString();
        // The parent is an explicit null, which is an instruction and not a gap: the child leaves
        // "Parent" for the root. Compare the restored workspace in the next case, whose record
        // names the parent and keeps the link.
        QTest::newRow("workspaceUpdated without parent moves to the root")
            << stored << frame(u"workspaceUpdated"_s, u"workspace"_s, workspaceRecord(childWorkspaceId, u"Moved"_s))
            << workspace(childWorkspaceId) << u"Moved parent=-"_s << 1 << 1 << 0 << QString();
        QTest::newRow("workspaceRestored")
            << stored << frame(u"workspaceRestored"_s, u"workspace"_s, workspaceRecord(childWorkspaceId, u"Again"_s, parentWorkspaceId))
            << workspace(childWorkspaceId) << u"Again parent=Parent"_s << 1 << 1 << 0 << QString();
        // The probe looks at the child, not at the deleted row: the deletion must not take the
        // child along. Its parent was itself at the root, so moving up one level leaves it without
        // a parent.
        QTest::newRow("workspaceDeleted moves children up")
            << stored << frame(u"workspaceDeleted"_s, u"workspaceId"_s, parentWorkspaceId)
            << workspace(childWorkspaceId) << u"Child parent=-"_s << 1 << 1 << 0
            << u"📝 [NativeRegistry] Deleted local workspace: "_s + parentWorkspaceId;
        QTest::newRow("documentViewUpdated")
            << stored << frame(u"documentViewUpdated"_s, u"view"_s, documentViewRecord(documentAId, true, false))
            << document(documentAId) << u"Old ws=- fav=1 pin=0 tags=mine"_s << 1 << 1 << 0 << QString();
        // Uses a probe of its own because describeWorkspace prints neither of the two values a
        // view carries. "4 0" is sort order 4 and not expanded. Workspaces belong to the document
        // store, so that is the one to refresh.
        QTest::newRow("workspaceViewUpdated")
            << stored << frame(u"workspaceViewUpdated"_s, u"workspaceView"_s, workspaceViewRecord(childWorkspaceId, 4, false))
            << Probe([](model::ModelContext &c) -> QString {
                   const Workspace *w = workspaceOf(c, childWorkspaceId);
                   return QString::number(w->sortOrder()) + u' ' + QString::number(w->isExpanded());
               })
            << u"4 0"_s << 1 << 1 << 0 << QString();
        QTest::newRow("taskCreated") << nothing << frame(u"taskCreated"_s, u"task"_s, taskRecord(taskAId, u"New task"_s))
                                     << task(taskAId) << u"New task deleted=0 source=-"_s << 1 << 0 << 1
                                     << u"📝 [NativeRegistry] Applied task created: "_s + taskAId;
        // The stored task is stamped baseMs, and a record one millisecond later is enough to
        // replace it. Tasks, schedules and statuses refresh the task store and leave the document
        // store alone, hence the swapped numbers from here on.
        QTest::newRow("taskUpdated newer") << stored << frame(u"taskUpdated"_s, u"task"_s, taskRecord(taskAId, u"Newer"_s, baseMs + 1))
                                           << task(taskAId) << u"Newer deleted=0 source=-"_s << 1 << 0 << 1
                                           << u"📝 [NativeRegistry] Applied task updated: "_s + taskAId;
        // The row stays and is marked deleted, with its title intact. Schedules and statuses
        // differ: their delete messages remove the row, and the probes then read "none" or an
        // empty text.
        QTest::newRow("taskDeleted keeps the row") << stored << frame(u"taskDeleted"_s, u"taskId"_s, taskAId)
                                                   << task(taskAId) << u"Old task deleted=1 source=-"_s << 1 << 0 << 1
                                                   << u"📝 [NativeRegistry] Applied task deleted: "_s + taskAId;
        QTest::newRow("taskScheduleCreated") << nothing << frame(u"taskScheduleCreated"_s, u"taskSchedule"_s, scheduleRecord(scheduleAId, taskAId))
                                             << schedule(scheduleAId) << taskAId + u" at="_s + QString::number(qint64(baseMs)) + u" event=evt-1"_s
                                             << 1 << 0 << 1 << QString();
        // The time moves by one hour, 3'600'000 ms, and the stored schedule, which had no calendar
        // event, takes over the record's evt-1.
        QTest::newRow("taskScheduleUpdated") << stored << frame(u"taskScheduleUpdated"_s, u"taskSchedule"_s, scheduleRecord(scheduleAId, taskAId, baseMs + 3'600'000))
                                             << schedule(scheduleAId) << taskAId + u" at="_s + QString::number(qint64(baseMs + 3'600'000)) + u" event=evt-1"_s
                                             << 1 << 0 << 1 << QString();
        QTest::newRow("taskScheduleDeleted") << stored << frame(u"taskScheduleDeleted"_s, u"taskScheduleId"_s, scheduleAId)
                                             << schedule(scheduleAId) << u"none"_s << 1 << 0 << 1 << QString();
        QTest::newRow("statusDefinitionCreated") << nothing << frame(u"statusDefinitionCreated"_s, u"statusDefinition"_s, statusRecord(statusAId, u"Review"_s))
                                                 << statuses << u"Review:purple:7:"_s + QString::number(qint64(baseMs)) << 1 << 0 << 1 << QString();
        QTest::newRow("statusDefinitionUpdated") << stored << frame(u"statusDefinitionUpdated"_s, u"statusDefinition"_s, statusRecord(statusAId, u"Blocked"_s, baseMs + 5))
                                                 << statuses << u"Blocked:purple:7:"_s + QString::number(qint64(baseMs + 5)) << 1 << 0 << 1 << QString();
        QTest::newRow("statusDefinitionDeleted") << stored << frame(u"statusDefinitionDeleted"_s, u"statusDefinitionId"_s, statusAId)
                                                 << statuses << QString() << 1 << 0 << 1 << QString();
        // A pong changes nothing: no save, no refresh, and the stored status reads as before. The
        // next case differs by one capital letter, which makes "Pong" an unknown type that is
        // logged and otherwise ignored.
        QTest::newRow("pong") << stored << frame(u"pong"_s, {}, {}) << statuses << u"Waiting:gray:0:"_s + QString::number(qint64(baseMs))
                              << 0 << 0 << 0 << QString();
        QTest::newRow("unknown type") << stored << frame(u"Pong"_s, {}, {}) << statuses << u"Waiting:gray:0:"_s + QString::number(qint64(baseMs))
                                      << 0 << 0 << 0 << u"📝 [NativeRegistry] Unknown message type: Pong"_s;
    }

    void message_fromTheBackend()
    {
        QFETCH(Setup, setup);
        QFETCH(QByteArray, message);
        QFETCH(Probe, probe);
        QFETCH(QString, expected);
        QFETCH(int, saves);
        QFETCH(int, documentRefreshes);
        QFETCH(int, taskRefreshes);
        QFETCH(QString, logLine);

        // The rows are saved before the room opens, and the backend has none of its own, so the
        // full state that follows lists nothing. The stored rows outlast it; the workspaces and
        // documents among them have no owner and are not taken for shared rows the user has lost.
        setup(context(), *m_service->outbox());
        QVERIFY(context().save());
        openRoom();
        // Taken after the room is open, so that the save, the refreshes and the log lines of the
        // first full state are not counted as effects of the message under test.
        const qint64 documentsBefore = m_documents->refreshId();
        const qint64 tasksBefore = m_tasks->refreshId();
        const qsizetype linesBefore = m_rig.log->lines().size();
        QSignalSpy saved(&context(), &model::ModelContext::saved);

        deliver(message);

        QCOMPARE(probe(context()), expected);
        QCOMPARE(saved.count(), saves);
        QCOMPARE(m_documents->refreshId() - documentsBefore, documentRefreshes);
        QCOMPARE(m_tasks->refreshId() - tasksBefore, taskRefreshes);
        // Looks only at lines written since the message was sent. The marker's own line is among
        // them, so the test asks whether the expected line is contained and not whether it is the
        // last.
        const QStringList lines = m_rig.log->lines().mid(linesBefore);
        if (!logLine.isEmpty())
            QVERIFY2(lines.contains(logLine), qPrintable(lines.join(u'\n')));
        // The one call comes from the full state on connecting. A single change message is no full
        // state and must not report one.
        QCOMPARE(m_syncedCallbacks, 1);
        // Nothing goes back: the client sent only its request for the full state, the outbox noted
        // nothing at any save, and the document manager announced nothing.
        QCOMPARE(clientFrameTypes(), QStringList{u"getFullState"_s});
        QCOMPARE(m_outboxAtSaves, QStringList());
        QCOMPARE(m_coordinator.names(), QStringList());
    }

    // A workspace deleted elsewhere goes through the document manager's deletion: its child moves up
    // to its parent and its document leaves it, as a local deletion does, but nothing is marked dirty,
    // announced, signalled or noted in the outbox, and one save refreshes the document store once.
    void deletionFromTheServer_throughTheDocumentManager_withoutEcho()
    {
        // A third level makes the rule visible: the child has to move to "Home", the parent of the
        // deleted workspace. With two levels, moving up one step and moving to the root would look
        // the same.
        const QString grandparentId = u"70000000-0000-4000-8000-000000000008"_s;
        addWorkspace(context(), grandparentId, u"Home"_s);
        addWorkspace(context(), parentWorkspaceId, u"Parent"_s, workspaceOf(context(), grandparentId));
        addWorkspace(context(), childWorkspaceId, u"Child"_s, workspaceOf(context(), parentWorkspaceId));
        addDocument(context(), documentAId, u"Inside"_s);
        addDocument(context(), documentBId, u"Doomed"_s);
        documentOf(context(), documentAId)->setWorkspace(workspaceOf(context(), parentWorkspaceId));
        QVERIFY(context().save());
        openRoom();
        // The saves of the setup and of the first full state are behind us; from here on the list
        // shows what the deletions leave in the outbox.
        m_outboxAtSaves.clear();
        QSignalSpy saved(&context(), &model::ModelContext::saved);
        // The store signals workspaces and documents separately, so the test can see which refresh
        // a deletion causes. The manager's own refresh signal is watched because a deletion from
        // the server must not raise it; the service refreshes the store itself.
        QSignalSpy documentsChanged(m_documents.get(), &model::DocumentStore::documentsChanged);
        QSignalSpy workspacesChanged(m_documents.get(), &model::DocumentStore::workspacesChanged);
        QSignalSpy managerRefreshed(m_manager.get(), &lifecycle::DocumentManager::documentManagerDidRefresh);

        deliver(frame(u"workspaceDeleted"_s, u"workspaceId"_s, parentWorkspaceId));

        QVERIFY(!workspaceOf(context(), parentWorkspaceId));
        QCOMPARE(describeWorkspace(context(), childWorkspaceId), u"Child parent=Home"_s);
        QCOMPARE(describeDocument(context(), documentAId), u"Inside ws=- fav=0 pin=0 tags=local"_s);
        // Moving the child and taking the document out of the workspace are writes, yet the rows
        // must stay clean. A dirty mark would make a change of the server look like one the user
        // made here.
        QVERIFY(!workspaceOf(context(), childWorkspaceId)->isDirty());
        QVERIFY(!documentOf(context(), documentAId)->isDirty());
        // One save covers the removed workspace, the moved child and the released document. The
        // document changed as well, but this counts as a change of workspaces, so documentsChanged
        // stays at zero.
        QCOMPARE(saved.count(), 1);
        QCOMPARE(workspacesChanged.count(), 1);
        QCOMPARE(documentsChanged.count(), 0);

        deliver(frame(u"documentDeleted"_s, u"documentId"_s, documentBId));

        QVERIFY(!documentOf(context(), documentBId));
        // The spies keep counting across both deliveries, so these numbers are totals: the second
        // save belongs to the deleted document, and the workspace signal still stands at the one
        // from before.
        QCOMPARE(saved.count(), 2);
        QCOMPARE(documentsChanged.count(), 1);
        QCOMPARE(workspacesChanged.count(), 1);
        QCOMPARE(managerRefreshed.count(), 0);
        QCOMPARE(m_coordinator.names(), QStringList());
        QCOMPARE(m_outboxAtSaves, QStringList());
        QVERIFY(m_service->outbox()->pendingEntries().isEmpty());
        QCOMPARE(clientFrameTypes(), QStringList{u"getFullState"_s});
    }

    // Without the document manager a deletion from the server is not applied.
    void deletionFromTheServer_withoutTheDocumentManager_changesNothing()
    {
        addWorkspace(context(), parentWorkspaceId, u"Parent"_s);
        addDocument(context(), documentAId, u"Kept"_s);
        QVERIFY(context().save());
        // Taken away before the room opens, so the service has no manager from the first message
        // on. Both deletions must then leave the rows in place and cause no save, rather than
        // remove the rows in some other way.
        m_service->setDocumentManager(nullptr);
        openRoom();
        QSignalSpy saved(&context(), &model::ModelContext::saved);

        deliver(frame(u"workspaceDeleted"_s, u"workspaceId"_s, parentWorkspaceId));
        deliver(frame(u"documentDeleted"_s, u"documentId"_s, documentAId));

        QVERIFY(workspaceOf(context(), parentWorkspaceId));
        QVERIFY(documentOf(context(), documentAId));
        QCOMPARE(saved.count(), 0);
    }

    // A change made by the same user on another device reaches this one through the backend.
    void changeFromAnotherDevice_isApplied()
    {
        openRoom();
        // A bare socket plays the second device: it joins the same user's room with a token of its
        // own and sends the createTask message by hand. The service under test learns of the task
        // from the backend alone.
        QWebSocket other;
        other.open(m_rig.backend->wsUrl(u"/parties/registry/registry-"_s + m_rig.user, m_rig.state->issueToken(m_rig.user)));
        QVERIFY(QTest::qWaitFor([&] { return other.state() == QAbstractSocket::ConnectedState; }, 5000));
        // The isDeleted field is added here because taskRecord leaves it out; this record travels
        // from a client to the backend, not from the backend to a client.
        QJsonObject task = taskRecord(taskAId, u"From the laptop"_s);
        task.insert(u"isDeleted"_s, false);
        other.sendTextMessage(QString::fromUtf8(QJsonDocument(QJsonObject{{u"type"_s, u"createTask"_s}, {u"task"_s, task}}).toJson(QJsonDocument::Compact)));
        // Waits for the row itself, not for a marker, since this test does not control when the
        // backend passes the change on.
        QVERIFY(QTest::qWaitFor([&] { return taskOf(context(), taskAId) != nullptr; }, 5000));
        QCOMPARE(describeTask(context(), taskAId), u"From the laptop deleted=0 source=-"_s);
        QCOMPARE(m_tasks->tasks().size(), 1);
        other.close();
    }

    // The record rules, one message applied to a prepared store.
    void recordRules_data()
    {
        QTest::addColumn<Setup>("setup");
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<Probe>("probe");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<QString>("logLine");

        const Setup nothing = [](model::ModelContext &, RegistryOutbox &) {};
        const auto document = [](const QString &id) { return Probe([id](model::ModelContext &c) -> QString { return describeDocument(c, id); }); };
        const auto workspace = [](const QString &id) { return Probe([id](model::ModelContext &c) -> QString { return describeWorkspace(c, id); }); };
        const auto task = [](const QString &id) { return Probe([id](model::ModelContext &c) -> QString { return describeTask(c, id); }); };
        const auto schedule = [](const QString &id) { return Probe([id](model::ModelContext &c) -> QString { return describeSchedule(c, id); }); };
        const Probe statuses = [](model::ModelContext &c) -> QString { return describeStatuses(c); };
        // Prints the numbers of documents, workspaces, tasks, schedules and statuses, in that
        // order. "0 0 0 0 0" shows that a rejected message stored nothing of another kind either,
        // which a probe for one id could not tell.
        const Probe counts = [](model::ModelContext &c) -> QString {
            return QString::number(c.all<Document>().size()) + u' ' + QString::number(c.all<Workspace>().size()) + u' '
                + QString::number(c.all<TolvuTask>().size()) + u' ' + QString::number(c.all<TaskSchedule>().size()) + u' '
                + QString::number(c.all<StatusDefinition>().size());
        };
        const Setup withTask = [](model::ModelContext &c, RegistryOutbox &) { addTask(c, taskAId, u"Local"_s, baseMs); };
        const Setup withSchedule = [](model::ModelContext &c, RegistryOutbox &) {
            c.insert(new TaskSchedule(uuid(scheduleAId), uuid(taskAId), u"user_a"_s, registryDate(baseMs), 600, u"evt-0"_s));
        };
        // Differs from the id of the stored status, so a record that carries it can match that row
        // by the label alone.
        const QString otherStatusId = u"60000000-0000-4000-8000-0000000000ff"_s;
        const Setup withToDo = [](model::ModelContext &c, RegistryOutbox &) { addStatus(c, statusAId, u"To Do"_s, registryDate(baseMs)); };
        const Setup unstampedToDo = [](model::ModelContext &c, RegistryOutbox &) { addStatus(c, statusAId, u"To Do"_s, std::nullopt); };
        const Setup tree = [](model::ModelContext &c, RegistryOutbox &) {
            addWorkspace(c, parentWorkspaceId, u"Parent"_s);
            addWorkspace(c, childWorkspaceId, u"Child"_s, workspaceOf(c, parentWorkspaceId));
        };

        QTest::newRow("id not a UUID") << nothing << frame(u"taskCreated"_s, u"task"_s, taskRecord(u"not-a-uuid"_s, u"T"_s))
                                       << counts << u"0 0 0 0 0"_s << QString();
        // Equal times keep the stored row: a record must be strictly later to replace it. Here
        // both sides are stamped baseMs and the title stays "Local"; the next case adds one
        // millisecond and the title becomes "Server".
        QTest::newRow("task equal time keeps the row")
            << withTask << frame(u"taskUpdated"_s, u"task"_s, taskRecord(taskAId, u"Server"_s, baseMs)) << task(taskAId)
            << u"Local deleted=0 source=-"_s << QString();
        QTest::newRow("task one millisecond later replaces it")
            << withTask << frame(u"taskUpdated"_s, u"task"_s, taskRecord(taskAId, u"Server"_s, baseMs + 1)) << task(taskAId)
            << u"Server deleted=0 source=-"_s << QString();
        // A task that arrives already deleted is stored with its mark and not skipped, in line
        // with taskDeleted, which keeps the row as well.
        QTest::newRow("new soft-deleted task")
            << nothing << frame(u"taskCreated"_s, u"task"_s, with(taskRecord(taskAId, u"Gone"_s), {{u"isDeleted"_s, true}}))
            << task(taskAId) << u"Gone deleted=1 source=-"_s << QString();
        // An unreadable source document costs the task its link, not its existence. A task id that
        // is no UUID, as in the first case of this table, drops the whole record, since there is
        // nothing to store it under.
        QTest::newRow("task source not a UUID")
            << nothing << frame(u"taskCreated"_s, u"task"_s, with(taskRecord(taskAId, u"T"_s), {{u"sourceDocumentId"_s, u"doc-1"_s}}))
            << task(taskAId) << u"T deleted=0 source=-"_s << QString();
        // A new schedule cannot exist without its task, so the record is dropped. The next case
        // sends the same bad task id for a schedule already stored: that one keeps the task it has
        // and still takes the new time, 60'000 ms later.
        QTest::newRow("new schedule with a task id that is not a UUID is ignored")
            << nothing << frame(u"taskScheduleCreated"_s, u"taskSchedule"_s, scheduleRecord(scheduleAId, u"task-1"_s))
            << schedule(scheduleAId) << u"none"_s << QString();
        QTest::newRow("stored schedule keeps its task id")
            << withSchedule << frame(u"taskScheduleUpdated"_s, u"taskSchedule"_s, scheduleRecord(scheduleAId, u"task-1"_s, baseMs + 60'000))
            << schedule(scheduleAId) << taskAId + u" at="_s + QString::number(qint64(baseMs + 60'000)) + u" event=evt-1"_s << QString();
        // For the calendar event an absent key means none, so the stored evt-0 is cleared. The bad
        // task id of the case before is handled the other way round, by keeping what is stored.
        QTest::newRow("schedule without event clears the link")
            << withSchedule << frame(u"taskScheduleUpdated"_s, u"taskSchedule"_s, without(scheduleRecord(scheduleAId, taskAId), u"calendarEventId"_s))
            << schedule(scheduleAId) << taskAId + u" at="_s + QString::number(qint64(baseMs)) + u" event=-"_s << QString();
        // The ids differ and the labels are equal, so the record updates the stored row instead of
        // adding a second "To Do". The rule about time still applies: ten milliseconds later
        // replaces the values, while the next case, ten milliseconds earlier, leaves them.
        QTest::newRow("status matched by label, newer")
            << withToDo << frame(u"statusDefinitionCreated"_s, u"statusDefinition"_s, statusRecord(otherStatusId, u"To Do"_s, baseMs + 10))
            << statuses << u"To Do:purple:7:"_s + QString::number(qint64(baseMs + 10)) << QString();
        QTest::newRow("status matched by label, older")
            << withToDo << frame(u"statusDefinitionCreated"_s, u"statusDefinition"_s, statusRecord(otherStatusId, u"To Do"_s, baseMs - 10))
            << statuses << u"To Do:gray:0:"_s + QString::number(qint64(baseMs)) << QString();
        // With no time on either side the record is applied, and the row stays unstamped. The next
        // case has the same record meet a row stamped baseMs and lose, because a record without a
        // time cannot prove that it is newer.
        QTest::newRow("status without time, row unstamped")
            << unstampedToDo << frame(u"statusDefinitionUpdated"_s, u"statusDefinition"_s, statusRecord(statusAId, u"To Do"_s, QJsonValue::Undefined))
            << statuses << u"To Do:purple:7:none"_s << QString();
        QTest::newRow("status without time, row stamped")
            << withToDo << frame(u"statusDefinitionUpdated"_s, u"statusDefinition"_s, statusRecord(statusAId, u"To Do"_s, QJsonValue::Undefined))
            << statuses << u"To Do:gray:0:"_s + QString::number(qint64(baseMs)) << QString();
        // NOW is a placeholder that recordRules replaces with the rig's clock. A new row takes the
        // current time when the record has none; compare the case before the last one, where an
        // existing unstamped row stays unstamped.
        QTest::newRow("new status without time is stamped now")
            << nothing << frame(u"statusDefinitionCreated"_s, u"statusDefinition"_s, statusRecord(statusAId, u"Later"_s, QJsonValue::Undefined))
            << statuses << u"Later:purple:7:NOW"_s << QString();
        // kNeverStampedMilliseconds is a value that means no time. It counts as equal to an
        // unstamped row, and equal keeps the row, so gray and 0 remain. A record with no updatedAt
        // at all would have replaced the same row, as shown above.
        QTest::newRow("never-stamped status equals an unstamped row")
            << unstampedToDo << frame(u"statusDefinitionUpdated"_s, u"statusDefinition"_s, statusRecord(statusAId, u"To Do"_s, kNeverStampedMilliseconds))
            << statuses << u"To Do:gray:0:none"_s << QString();
        // The special value is not stored as a date: the new row reads "none", where a record
        // without the key would have been stamped with the current time.
        QTest::newRow("new never-stamped status stays unstamped")
            << nothing << frame(u"statusDefinitionCreated"_s, u"statusDefinition"_s, statusRecord(statusAId, u"Old"_s, kNeverStampedMilliseconds))
            << statuses << u"Old:purple:7:none"_s << QString();
        // The child already lies in the parent, so putting the parent into the child would close a
        // ring. The link is refused and the parent stays at the root. In the next case a workspace
        // names itself, and it keeps the parent it had rather than losing it.
        QTest::newRow("workspace parent closing a cycle is refused")
            << tree << frame(u"workspaceUpdated"_s, u"workspace"_s, workspaceRecord(parentWorkspaceId, u"Parent"_s, childWorkspaceId))
            << workspace(parentWorkspaceId) << u"Parent parent=-"_s << QString();
        QTest::newRow("workspace as its own parent is refused")
            << tree << frame(u"workspaceUpdated"_s, u"workspace"_s, workspaceRecord(childWorkspaceId, u"Child"_s, childWorkspaceId))
            << workspace(childWorkspaceId) << u"Child parent=Parent"_s << QString();
        // The document is stored without a workspace instead of being dropped, so a reference that
        // cannot be resolved does not cost the user the document.
        QTest::newRow("document in an unknown workspace has none")
            << nothing << frame(u"documentCreated"_s, u"document"_s, documentRecord(documentAId, u"D"_s, u"70000000-0000-4000-8000-000000000000"_s))
            << document(documentAId) << u"D ws=- fav=0 pin=0 tags="_s << QString();
        QTest::newRow("document marked deleted is stored")
            << nothing << frame(u"documentCreated"_s, u"document"_s, with(documentRecord(documentAId, u"D"_s), {{u"isDeleted"_s, true}}))
            << document(documentAId) << u"D ws=- fav=0 pin=0 tags="_s << QString();
        // Covers two gaps at once: trashed with a null date leaves the flag set and the date
        // empty, and a record without a description gives an empty summary. The expected text "1
        // [] none" shows flag, summary and date in turn.
        QTest::newRow("trashed without date")
            << nothing << frame(u"documentCreated"_s, u"document"_s, with(without(documentRecord(documentAId, u"D"_s), u"description"_s), {{u"isTrashed"_s, true}}))
            << Probe([](model::ModelContext &c) -> QString {
                   const Document *d = documentOf(c, documentAId);
                   return QString::number(d->isTrashed()) + u" ["_s + d->summary() + u"] "_s + dateText(d->trashedAt());
               })
            << u"1 [] none"_s << QString();
        // A view describes a document that must already be there. No placeholder document is made
        // for it.
        QTest::newRow("view of an unknown document") << nothing << frame(u"documentViewUpdated"_s, u"view"_s, documentViewRecord(documentAId, true, true))
                                                      << counts << u"0 0 0 0 0"_s << QString();
        QTest::newRow("documentCreated without document") << nothing << frame(u"documentCreated"_s, {}, {}) << counts << u"0 0 0 0 0"_s << QString();
        QTest::newRow("documentDeleted not a UUID") << nothing << frame(u"documentDeleted"_s, u"documentId"_s, u"x"_s) << counts << u"0 0 0 0 0"_s << QString();
        // The line is logged although no task was found. A documentDeleted for an unknown id
        // behaves differently and stays silent, which a test of its own checks further down.
        QTest::newRow("taskDeleted of an unknown id still logs")
            << nothing << frame(u"taskDeleted"_s, u"taskId"_s, taskAId) << counts << u"0 0 0 0 0"_s
            << u"📝 [NativeRegistry] Applied task deleted: "_s + taskAId;

        // Unsent local changes.
        const auto pending = [](OutboxKind kind, const QString &id, OutboxChange change, const Setup &rows) {
            // Combines a setup that stores rows with an entry in the outbox that names one of
            // them. With the empty setup it makes a pending deletion whose row is already gone.
            // Everything is captured by value because the table outlives this function.
            return Setup([=](model::ModelContext &c, RegistryOutbox &outbox) {
                rows(c, outbox);
                outbox.record(kind, uuid(id), change);
            });
        };
        const Setup withDocument = [](model::ModelContext &c, RegistryOutbox &) { addDocument(c, documentAId, u"Local title"_s); };
        // Documents go by the pending change and not by the time: the record is stamped a second
        // after baseMs and still must not overwrite the title. Tasks and statuses, further down,
        // are decided by the time.
        QTest::newRow("pending document keeps its values")
            << pending(OutboxKind::document, documentAId, OutboxChange::update, withDocument)
            << frame(u"documentUpdated"_s, u"document"_s, documentRecord(documentAId, u"Server title"_s))
            << document(documentAId) << u"Local title ws=- fav=0 pin=0 tags=local"_s << QString();
        QTest::newRow("pending workspace keeps its parent")
            << pending(OutboxKind::workspace, childWorkspaceId, OutboxChange::update, tree)
            << frame(u"workspaceUpdated"_s, u"workspace"_s, workspaceRecord(childWorkspaceId, u"Server"_s))
            << workspace(childWorkspaceId) << u"Child parent=Parent"_s << QString();
        // Pending view changes protect the two flags and not the tags: favourite and pin stay 0
        // although the record sets both, while the tag "local" gives way to "mine".
        QTest::newRow("pending view flag keeps its value")
            << pending(OutboxKind::documentView, documentAId, OutboxChange::update, withDocument)
            << frame(u"documentViewUpdated"_s, u"view"_s, documentViewRecord(documentAId, true, true))
            << document(documentAId) << u"Local title ws=- fav=0 pin=0 tags=mine"_s << QString();
        QTest::newRow("pending schedule keeps its place")
            << pending(OutboxKind::schedule, scheduleAId, OutboxChange::update, withSchedule)
            << frame(u"taskScheduleUpdated"_s, u"taskSchedule"_s, scheduleRecord(scheduleAId, taskAId, baseMs + 60'000))
            << schedule(scheduleAId) << taskAId + u" at="_s + QString::number(qint64(baseMs)) + u" event=evt-0"_s << QString();
        // One millisecond older than the stored task, so the local row stays and no warning is
        // expected. The pending entry makes no difference here, because an older record would lose
        // without it too.
        QTest::newRow("pending task, older record")
            << pending(OutboxKind::task, taskAId, OutboxChange::update, withTask)
            << frame(u"taskUpdated"_s, u"task"_s, taskRecord(taskAId, u"Server"_s, baseMs - 1))
            << task(taskAId) << u"Local deleted=0 source=-"_s << QString();
        // The later time wins even over an unsent change, and since the user's edit is lost, the
        // service logs a warning that names the kind and the id. The status case after it follows
        // the same rule.
        QTest::newRow("pending task, newer record wins and says so")
            << pending(OutboxKind::task, taskAId, OutboxChange::update, withTask)
            << frame(u"taskUpdated"_s, u"task"_s, taskRecord(taskAId, u"Server"_s, baseMs + 1))
            << task(taskAId) << u"Server deleted=0 source=-"_s
            << u"⚠️ [NativeRegistry] Server change replaces unsent local change: task "_s + taskAId;
        QTest::newRow("pending status, newer record wins and says so")
            << pending(OutboxKind::status, statusAId, OutboxChange::update, withToDo)
            << frame(u"statusDefinitionUpdated"_s, u"statusDefinition"_s, statusRecord(statusAId, u"To Do"_s, baseMs + 1))
            << statuses << u"To Do:purple:7:"_s + QString::number(qint64(baseMs + 1))
            << u"⚠️ [NativeRegistry] Server change replaces unsent local change: status "_s + statusAId;
        // The row is gone and only the pending deletion remembers it. Without that check the
        // record would look like a new status and bring back what the user has just deleted,
        // although its time is later than baseMs. The schedule after it is treated the same way.
        QTest::newRow("pending status delete is not undone")
            << pending(OutboxKind::status, statusAId, OutboxChange::remove, nothing)
            << frame(u"statusDefinitionCreated"_s, u"statusDefinition"_s, statusRecord(statusAId, u"Gone"_s, baseMs + 1))
            << statuses << QString() << QString();
        QTest::newRow("pending schedule delete is not undone")
            << pending(OutboxKind::schedule, scheduleAId, OutboxChange::remove, nothing)
            << frame(u"taskScheduleCreated"_s, u"taskSchedule"_s, scheduleRecord(scheduleAId, taskAId))
            << schedule(scheduleAId) << u"none"_s << QString();
    }

    void recordRules()
    {
        QFETCH(Setup, setup);
        QFETCH(QByteArray, message);
        QFETCH(Probe, probe);
        QFETCH(QString, expected);
        QFETCH(QString, logLine);

        // Set before the setup runs, because the pending cases record changes in the outbox and
        // its rows belong to a user. The entry must be in place by the time the message is
        // dispatched, since it decides the outcome.
        m_service->setUserId(m_rig.user);
        setup(context(), *m_service->outbox());
        QVERIFY(context().save());
        dispatch(message);
        // Fills in the placeholder with the rig's clock, which does not move during the test, so
        // the expected stamp is exact.
        QCOMPARE(probe(context()), QString(expected).replace(u"NOW"_s, QString::number(m_rig.clock.now().toMSecsSinceEpoch())));
        // A case without a log line still checks something: no warning about a replaced local
        // change may appear. This keeps the warning to cases that really lose an edit.
        if (!logLine.isEmpty())
            QVERIFY2(m_rig.log->contains(logLine), qPrintable(m_rig.log->lines().join(u'\n')));
        else
            QVERIFY(!m_rig.log->containsPrefix(u"⚠️ [NativeRegistry] Server change replaces"_s));
    }

    void newerRecord_dropsThePendingEntry()
    {
        m_service->setUserId(m_rig.user);
        addTask(context(), taskAId, u"Local"_s, baseMs);
        QVERIFY(context().save());
        // Recorded after the save, as a change that still waits to be sent. When the newer record
        // replaces the row, the entry has to go as well, since the values it stood for no longer
        // exist in the store.
        m_service->outbox()->record(OutboxKind::task, uuid(taskAId), OutboxChange::update);
        dispatch(frame(u"taskUpdated"_s, u"task"_s, taskRecord(taskAId, u"Server"_s, baseMs + 1)));
        QCOMPARE(m_service->outbox()->pendingChange(OutboxKind::task, uuid(taskAId)), std::nullopt);
    }

    // A refused change: the row named goes back to the stored record at once, its pending change is
    // dropped, and the user is told.
    void changeRefused_putsTheRowBackAndSaysSo_data()
    {
        // The key chooses which record the refusal carries. "deletedWorkspace" is not a field of
        // the message: it makes the test delete the workspace first and then sends the same
        // workspace record as the plain case.
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("expected");
        QTest::newRow("workspace") << u"workspace"_s << u"Apollo"_s;
        QTest::newRow("document") << u"document"_s << u"Apollo plan"_s;
        QTest::newRow("deleted workspace comes back") << u"deletedWorkspace"_s << u"Apollo"_s;
        QTest::newRow("no record") << QString() << QString();
    }

    void changeRefused_putsTheRowBackAndSaysSo()
    {
        QFETCH(QString, key);
        QFETCH(QString, expected);
        m_service->setUserId(m_rig.user);
        // Both rows hold local text and both have a pending change in each case. That way the test
        // can check that a refusal which names one row leaves the other row's change waiting.
        addWorkspace(context(), childWorkspaceId, u"Renamed by viewer Bob"_s);
        addDocument(context(), documentAId, u"Typed by viewer Bob"_s);
        QVERIFY(context().save());
        m_service->outbox()->record(OutboxKind::workspace, uuid(childWorkspaceId), OutboxChange::update);
        m_service->outbox()->record(OutboxKind::document, uuid(documentAId), OutboxChange::update);
        // Makes the refused change a deletion: the row is really gone and the outbox holds a
        // removal. The record in the refusal then has to create the row again, not just correct
        // its name.
        if (key == u"deletedWorkspace") {
            context().remove(workspaceOf(context(), childWorkspaceId));
            QVERIFY(context().save());
            m_service->outbox()->record(OutboxKind::workspace, uuid(childWorkspaceId), OutboxChange::remove);
        }
        QSignalSpy told(m_service.get(), &NativeRegistryService::changeRefused);
        QJsonObject message{{u"type"_s, u"changeRefused"_s}, {u"message"_s, u"not allowed"_s}};
        // The document case sends the record under "document" and both workspace cases under
        // "workspace". With an empty key the message names nothing, and the service can only pass
        // on that a change was refused.
        if (key == u"document")
            message.insert(key, documentRecord(documentAId, u"Apollo plan"_s));
        else if (!key.isEmpty())
            message.insert(u"workspace"_s, workspaceRecord(childWorkspaceId, u"Apollo"_s));
        dispatch(QJsonDocument(message).toJson(QJsonDocument::Compact));

        QCOMPARE(told.size(), 1);
        // The text for the user says that the change was not saved and names the row by the title
        // the server holds, "Apollo plan", not by the refused local one. The server's own wording,
        // "not allowed", goes to the log.
        const QString text = told.constFirst().constFirst().toString();
        QVERIFY2(text.contains(u"not saved"_s), qPrintable(text));
        QVERIFY(m_rig.log->contains(u"⚠️ [NativeRegistry] Change refused: not allowed"_s));
        if (key == u"document") {
            QVERIFY(text.contains(u"“Apollo plan”"_s));
            QCOMPARE(documentOf(context(), documentAId)->title(), expected);
            QCOMPARE(m_service->outbox()->pendingChange(OutboxKind::document, uuid(documentAId)), std::nullopt);
            // The other row's change was not refused and stays pending.
            QVERIFY(m_service->outbox()->pendingChange(OutboxKind::workspace, uuid(childWorkspaceId)));
        } else if (!key.isEmpty()) {
            QVERIFY(text.contains(u"“Apollo”"_s));
            QVERIFY(workspaceOf(context(), childWorkspaceId));
            QCOMPARE(workspaceOf(context(), childWorkspaceId)->name(), expected);
            QCOMPARE(m_service->outbox()->pendingChange(OutboxKind::workspace, uuid(childWorkspaceId)), std::nullopt);
            QVERIFY(m_service->outbox()->pendingChange(OutboxKind::document, uuid(documentAId)));
        } else {
            // With no row named there is nothing to put back: the typed title and the pending
            // change both stay, although the user is still told.
            QCOMPARE(documentOf(context(), documentAId)->title(), u"Typed by viewer Bob"_s);
            QVERIFY(m_service->outbox()->pendingChange(OutboxKind::document, uuid(documentAId)));
        }
    }

    // A refused change gives up its pending entry, so the server's row that follows replaces it; a
    // refusal or a notice that names a team tells that the user is out of it.
    void refusedChange_takesTheServersRowBack_data()
    {
        QTest::addColumn<QJsonObject>("message");
        QTest::addColumn<bool>("refusal");
        const QString team = u"7a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d"_s;
        // This refusal carries a document id but no record, so the stored row cannot be restored
        // from it. The title changes once the server's row arrives in a later message, which the
        // test sends next.
        QTest::newRow("refused") << QJsonObject{{u"type"_s, u"changeRefused"_s},
                                                {u"message"_s, u"Not a member of this team"_s},
                                                {u"organizationId"_s, team},
                                                {u"documentId"_s, documentAId}}
                                 << true;
        // A notice that the team is gone refuses no change, so the pending edit must survive it.
        // Both messages name the team and must therefore raise teamMembershipEnded.
        QTest::newRow("team removed") << QJsonObject{{u"type"_s, u"organizationRemoved"_s}, {u"organizationId"_s, team}}
                                      << false;
    }

    void refusedChange_takesTheServersRowBack()
    {
        QFETCH(QJsonObject, message);
        QFETCH(bool, refusal);
        m_service->setUserId(m_rig.user);
        addDocument(context(), documentAId, u"Mine"_s);
        QVERIFY(context().save());
        m_service->outbox()->record(OutboxKind::document, uuid(documentAId), OutboxChange::update);
        QSignalSpy refused(m_service.get(), &NativeRegistryService::changeRefused);
        QSignalSpy ended(m_service.get(), &NativeRegistryService::teamMembershipEnded);
        dispatch(QJsonDocument(message).toJson(QJsonDocument::Compact));
        QCOMPARE(ended.size(), 1);
        QCOMPARE(ended.first().first().value<QUuid>(), uuid(message.value(u"organizationId"_s).toString()));
        // The same server row is sent in both cases, and the pending entry decides what becomes of
        // it: after the refusal the entry is gone and the title turns into "Plan"; after the plain
        // notice it still stands and the title stays "Mine".
        dispatch(frame(u"documentUpdated"_s, u"document"_s, documentRecord(documentAId, u"Plan"_s)));
        Document *document = context().fetchWithId<Document>(uuid(documentAId))->first();
        if (!refusal) {
            QCOMPARE(refused.size(), 0);
            QVERIFY(m_service->outbox()->pendingChange(OutboxKind::document, uuid(documentAId)).has_value());
            QCOMPARE(document->title(), u"Mine"_s);
            return;
        }
        QCOMPARE(refused.size(), 1);
        // The text speaks of the team because the refusal names one. The general refusal about a
        // missing permission has another wording, checked in the test of refused shared rows.
        QCOMPARE(refused.first().first().toString(),
                 u"A change was not saved: you are no longer a member of this team."_s);
        QVERIFY(m_rig.log->contains(u"⚠️ [NativeRegistry] Change refused: Not a member of this team"_s));
        QCOMPARE(m_service->outbox()->pendingChange(OutboxKind::document, uuid(documentAId)), std::nullopt);
        QCOMPARE(document->title(), u"Plan"_s);
    }

    // The order of a full state's workspaces does not matter, a cycle is refused, and a parent that was
    // left out as malformed leaves the current link.
    void fullState_workspaceLinks_data()
    {
        QTest::addColumn<QJsonArray>("workspaces");
        QTest::addColumn<QStringList>("expected"); // child, parent
        const QString grandId = u"00000000-0000-4000-8000-0000000000aa"_s;
        // Without ownerId the record does not pass as a workspace and is skipped. The child that
        // names it then points to a parent known to be left out, which must not be taken for a
        // move to the root.
        QJsonObject malformedParent = workspaceRecord(grandId, u"Broken"_s);
        malformedParent.remove(u"ownerId"_s);

        QTest::newRow("child before parent") << QJsonArray{workspaceRecord(childWorkspaceId, u"Child"_s, parentWorkspaceId),
                                                           workspaceRecord(parentWorkspaceId, u"Parent"_s)}
                                             << QStringList{u"Child parent=Parent"_s, u"Parent parent=-"_s};
        // Following the links from the child gives the parent and then the child again. The
        // child's link to the parent holds, the link that would close the ring is refused, and the
        // parent stays at the root.
        QTest::newRow("two-workspace cycle") << QJsonArray{workspaceRecord(childWorkspaceId, u"Child"_s, parentWorkspaceId),
                                                           workspaceRecord(parentWorkspaceId, u"Parent"_s, childWorkspaceId)}
                                             << QStringList{u"Child parent=Parent"_s, u"Parent parent=-"_s};
        QTest::newRow("parent skipped as malformed")
            << QJsonArray{workspaceRecord(childWorkspaceId, u"Child"_s, grandId), workspaceRecord(parentWorkspaceId, u"Parent"_s), malformedParent}
            << QStringList{u"Child parent=Parent"_s, u"Parent parent=-"_s};
    }

    void fullState_workspaceLinks()
    {
        // The expected texts give the child first and the parent second, whatever the order of the
        // records in the message.
        QFETCH(QJsonArray, workspaces);
        QFETCH(QStringList, expected);
        // The child starts under the parent, so a skipped reference has a link to keep.
        addWorkspace(context(), parentWorkspaceId, u"Parent"_s);
        addWorkspace(context(), childWorkspaceId, u"Child"_s, workspaceOf(context(), parentWorkspaceId));
        QVERIFY(context().save());
        // Stored in a fresh store too when no row exists yet.
        dispatch(frame(u"fullState"_s, u"workspaces"_s, workspaces));
        QCOMPARE(QStringList({describeWorkspace(context(), childWorkspaceId), describeWorkspace(context(), parentWorkspaceId)}),
                 expected);
    }

    void fullState_childBeforeParent_inAnEmptyStore()
    {
        // Nothing is stored here beforehand, so when the child's record is read its parent exists
        // neither in the store nor among the rows made so far. The link can be right only if it is
        // set after the workspaces have been created.
        dispatch(frame(u"fullState"_s, u"workspaces"_s,
                       QJsonArray{workspaceRecord(childWorkspaceId, u"Child"_s, parentWorkspaceId),
                                  workspaceRecord(parentWorkspaceId, u"Parent"_s)}));
        QCOMPARE(describeWorkspace(context(), childWorkspaceId), u"Child parent=Parent"_s);
    }

    void singleChange_withoutContext_isLost()
    {
        // A single change without a context ends silently, while a full state in the same position
        // logs a warning. Neither the new task nor the deletion is kept for later: the context
        // reads empty, no refresh comes and the log has no line.
        m_service->setModelContext(nullptr);
        dispatch(frame(u"taskCreated"_s, u"task"_s, taskRecord(taskAId, u"T"_s)));
        dispatch(frame(u"documentDeleted"_s, u"documentId"_s, documentAId));
        QCOMPARE(context().all<TolvuTask>().size(), 0);
        QCOMPARE(m_tasks->refreshId(), 0);
        QVERIFY(m_rig.log->lines().isEmpty());
    }

    void documentDeleted_unknownId_noSaveNoLog()
    {
        QSignalSpy saves(&context(), &model::ModelContext::saved);
        // Nothing was removed, so there is nothing to save, and the log must not claim a deletion
        // that did not take place.
        dispatch(frame(u"documentDeleted"_s, u"documentId"_s, documentAId));
        QCOMPARE(saves.count(), 0);
        QVERIFY(m_rig.log->lines().isEmpty());
    }

    // A device that never saw the invitations: what another person shares with the user comes with the
    // user's grants, and the store shows it as shared.
    void fullState_sharedByAnother_bringsTheGrantsAndShowsTheRows()
    {
        const QString owner = m_rig.state->addUser(u"bob@example.com"_s, u"Bob"_s);
        // Belongs to the other person and gets no grant. It does not reach the user's store, so it
        // must be absent from the documents shown at the end.
        const QString hiddenId = u"30000000-0000-4000-8000-000000000009"_s;
        const auto ownedBy = [&](const QJsonObject &record) { return with(record, {{u"ownerId"_s, owner}}); };
        m_rig.state->seedRows(owner, u"workspaces"_s, {ownedBy(workspaceRecord(parentWorkspaceId, u"Team"_s))});
        m_rig.state->seedRows(owner, u"documents"_s,
                              {ownedBy(documentRecord(documentAId, u"In the workspace"_s, parentWorkspaceId)),
                               ownedBy(documentRecord(documentBId, u"On its own"_s)),
                               ownedBy(documentRecord(hiddenId, u"Not shared"_s))});
        // The user's own document has no grant and is not counted as shared, yet it is shown next
        // to the shared ones. It borrows the id of the status, which serves here as just another
        // valid UUID.
        m_rig.state->seedRows(m_rig.user, u"documents"_s, {with(documentRecord(statusAId, u"Mine"_s), {{u"ownerId"_s, m_rig.user}})});
        m_rig.state->setOwner(parentWorkspaceId, u"workspace"_s, owner);
        m_rig.state->setOwner(documentBId, u"document"_s, owner);
        // One grant covers the workspace, the other a single document outside it. The document
        // inside the workspace gets no grant here; the test expects the backend to send a derived
        // one for it.
        const testsupport::AccessGrant workspaceGrant =
            m_rig.state->grantAccess(parentWorkspaceId, m_rig.user, u"user"_s, u"editor"_s, owner);
        const testsupport::AccessGrant documentGrant =
            m_rig.state->grantAccess(documentBId, m_rig.user, u"user"_s, u"viewer"_s, owner);
        for (model::StoreScope *store : {static_cast<model::StoreScope *>(m_documents.get()),
                                         static_cast<model::StoreScope *>(m_tasks.get())}) {
            // With a user set and sign-in settled, the stores show what this user owns or has been
            // given. This happens before the room opens, so the refresh after the full state
            // already applies it.
            store->setCurrentUserId(m_rig.user);
            store->setIsAuthResolved(true);
        }

        openRoom();

        const auto grants = [&] {
            QStringList out;
            for (const model::AccessGrant *g : context().all<model::AccessGrant>()) {
                out.append(core::uuidText(g->resourceId()) + u' ' + g->resourceType() + u' ' + g->role() + u' '
                           + g->grantedToId() + u" from="_s
                           + (g->inheritedFromWorkspaceId() ? core::uuidText(*g->inheritedFromWorkspaceId()) : u"-"_s));
            }
            out.sort();
            return out;
        };
        // Two grants were made and three are expected: the document in the workspace has its own,
        // with the workspace's role of editor and the workspace noted as its origin. The document
        // shared alone keeps the role of viewer and has no origin.
        QStringList expected{parentWorkspaceId + u" workspace editor "_s + m_rig.user + u" from=-"_s,
                             documentAId + u" document editor "_s + m_rig.user + u" from="_s + parentWorkspaceId,
                             documentBId + u" document viewer "_s + m_rig.user + u" from=-"_s};
        expected.sort();
        QCOMPARE(grants(), expected);
        QCOMPARE(context().firstWithId<model::AccessGrant>(uuid(workspaceGrant.id))->grantedBy(), owner);
        QVERIFY(context().firstWithId<model::AccessGrant>(uuid(documentGrant.id)));

        QStringList shown;
        for (const Document *d : m_documents->documents())
            shown.append(d->title());
        shown.sort();
        QCOMPARE(shown, QStringList({u"In the workspace"_s, u"Mine"_s, u"On its own"_s}));
        QCOMPARE(m_documents->workspaces().size(), 1);
        QCOMPARE(m_documents->sharedDocumentIds(), QSet<QUuid>({uuid(documentAId), uuid(documentBId)}));
        QCOMPARE(m_documents->sharedWorkspaceIds(), QSet<QUuid>({uuid(parentWorkspaceId)}));

        // Every later full state names the same grants: no second row of any.
        m_rig.clock.advance(60'000);
        m_service->requestFullState();
        QVERIFY(QTest::qWaitFor([&] { return m_syncedCallbacks == 2; }, 5000));
        QCOMPARE(grants(), expected);
    }

    // A device that is online while something is shared with the user (an invitation accepted elsewhere):
    // the records arrive with the user's grants and show as shared at once.
    void sharedWhileOnline_recordsComeWithTheirGrants()
    {
        const QString owner = m_rig.state->addUser(u"bob@example.com"_s, u"Bob"_s);
        const auto ownedBy = [&](const QJsonObject &record) { return with(record, {{u"ownerId"_s, owner}}); };
        m_rig.state->seedRows(owner, u"workspaces"_s, {ownedBy(workspaceRecord(parentWorkspaceId, u"Team"_s))});
        m_rig.state->seedRows(owner, u"documents"_s,
                              {ownedBy(documentRecord(documentAId, u"In the workspace"_s, parentWorkspaceId)),
                               ownedBy(documentRecord(documentBId, u"On its own"_s))});
        m_rig.state->setOwner(parentWorkspaceId, u"workspace"_s, owner);
        m_rig.state->setOwner(documentBId, u"document"_s, owner);
        m_documents->setCurrentUserId(m_rig.user);
        m_documents->setIsAuthResolved(true);
        openRoom();
        // The starting point has to be empty for the rest to mean something: what is shown later
        // came in after the room was open, through the grants made next.
        QVERIFY(m_documents->documents().isEmpty());

        m_rig.state->grantAccess(documentBId, m_rig.user, u"user"_s, u"viewer"_s, owner);
        m_rig.state->grantAccess(parentWorkspaceId, m_rig.user, u"user"_s, u"editor"_s, owner);
        // Two grants are given and three are awaited, since the one inherited by the document in
        // the workspace comes along. The store is then refreshed by hand, so that its sets of
        // shared ids reflect the rows as they are now.
        QVERIFY(QTest::qWaitFor([&] { return context().all<model::AccessGrant>().size() == 3; }, 5000));
        m_documents->refresh();
        QCOMPARE(m_documents->sharedDocumentIds(), QSet<QUuid>({uuid(documentAId), uuid(documentBId)}));
        QCOMPARE(m_documents->sharedWorkspaceIds(), QSet<QUuid>({uuid(parentWorkspaceId)}));
        const model::AccessGrant *inherited = nullptr;
        for (const model::AccessGrant *g : context().all<model::AccessGrant>()) {
            if (g->resourceId() == uuid(documentAId))
                inherited = g;
        }
        QVERIFY(inherited);
        QCOMPARE(inherited->inheritedFromWorkspaceId(), std::optional<QUuid>(uuid(parentWorkspaceId)));
        QCOMPARE(inherited->role(), u"editor"_s);
    }

    void fullState_grantRecords_data()
    {
        QTest::addColumn<QJsonObject>("grant");
        QTest::addColumn<QString>("stored");
        // A complete grant record that the cases alter field by field. It borrows the id of the
        // schedule as a valid UUID, and the test checks that the stored grant keeps exactly that
        // id.
        const QJsonObject base{{u"id"_s, scheduleAId},         {u"resourceId"_s, documentAId},
                               {u"resourceType"_s, u"document"_s}, {u"grantedToId"_s, u"user_b"_s},
                               {u"grantedToType"_s, u"user"_s},    {u"role"_s, u"commenter"_s},
                               {u"grantedBy"_s, u"user_a"_s},       {u"grantedAt"_s, baseMs}};
        QTest::newRow("as sent") << base << u"document user commenter"_s;
        // Words the service does not know fall back to document, user and viewer rather than
        // dropping the grant. A role of "boss" therefore gives the right to read and no more.
        QTest::newRow("unknown texts read as the access room's")
            << with(base, {{u"resourceType"_s, u"folder"_s}, {u"grantedToType"_s, u"robot"_s}, {u"role"_s, u"boss"_s}})
            << u"document user viewer"_s;
        QTest::newRow("a team's grant on a workspace")
            << with(base, {{u"resourceType"_s, u"workspace"_s}, {u"grantedToType"_s, u"organization"_s}})
            << u"workspace organization commenter"_s;
        // An id that cannot be read drops the grant, and so does an unreadable resource or a
        // missing role in the cases below. An unknown word in a present field is replaced instead.
        QTest::newRow("id not a UUID") << with(base, {{u"id"_s, u"grant-1"_s}}) << u"none"_s;
        QTest::newRow("resource not a UUID") << with(base, {{u"resourceId"_s, u"doc"_s}}) << u"none"_s;
        QTest::newRow("a field missing is skipped") << without(base, u"role"_s) << u"none"_s;
    }

    void fullState_grantRecords()
    {
        QFETCH(QJsonObject, grant);
        QFETCH(QString, stored);
        dispatch(frame(u"fullState"_s, u"grants"_s, QJsonArray{grant}));
        const QList<model::AccessGrant *> rows = context().all<model::AccessGrant>();
        // "none" stands for a grant that was not stored. The return that follows is needed because
        // the remaining checks read the first row.
        QCOMPARE(rows.size(), stored == u"none" ? 0 : 1);
        if (rows.isEmpty())
            return;
        const model::AccessGrant *g = rows.first();
        QCOMPARE(g->resourceType() + u' ' + g->grantedToType() + u' ' + g->role(), stored);
        QCOMPARE(g->id(), uuid(scheduleAId));
        QCOMPARE(g->grantedAt(), registryDate(baseMs));
        QCOMPARE(g->grantedBy(), u"user_a"_s);
        QVERIFY(m_rig.log->contains(u"✅ [NativeRegistry] Full state applied and saved"_s));
    }

private:
    // Saves rows as the registry's: no change of the user's to send.
    bool saveAsReceived()
    {
        // The guard is alive until the function returns, so the save runs under it and the outbox
        // does not note the rows as the user's changes. Without it the shared rows would count as
        // changes still to send, and such rows are kept when access ends.
        const RegistryOutbox::ApplyingRecords applying(m_service->outbox());
        return bool(context().save());
    }

    // Scopes the stores and the registry to the rig's user, as a signed-in application does.
    void signInHere()
    {
        // Does not connect: it sets the user for the registry and for both stores. Tests that use
        // dispatch() need no more than this to have rows judged as the user's own or another's.
        m_service->setUserId(m_rig.user);
        for (model::StoreScope *store : {static_cast<model::StoreScope *>(m_documents.get()),
                                         static_cast<model::StoreScope *>(m_tasks.get())}) {
            store->setCurrentUserId(m_rig.user);
            store->setIsAuthResolved(true);
        }
    }

private slots:
    // A full state is the truth about access: what it leaves out of what others share, and the user's
    // grants it does not name, go; the user's own rows, rows nobody owns, another person's rows the user
    // never saw and a row with a change still to send stay. A list with a record it could not read
    // changes nothing.
    void fullState_isTheTruthAboutAccess_data()
    {
        QTest::addColumn<bool>("malformed");
        QTest::newRow("as listed") << false;
        QTest::newRow("a record left out as malformed") << true;
    }

    void fullState_isTheTruthAboutAccess()
    {
        QFETCH(bool, malformed);
        signInHere();
        const QString user = m_rig.user;
        // Built by hand because addWorkspace sets no owner. It belongs to user_b and the user sees
        // it through a grant, as they do the document in it, whose grant is inherited from the
        // workspace.
        auto *plans = new Workspace(u"Plans"_s, u"folder"_s, u"blue"_s, nullptr);
        plans->setId(uuid(parentWorkspaceId));
        plans->setOwnerId(userB);
        context().insert(plans);
        grantTo(context(), user, parentWorkspaceId, u"workspace"_s);
        heldDocument(context(), documentAId, u"In Plans"_s, userB, plans);
        grantTo(context(), user, documentAId, u"document"_s, parentWorkspaceId);
        heldDocument(context(), documentBId, u"Minutes"_s, userB);
        grantTo(context(), user, documentBId, u"document"_s);
        heldDocument(context(), documentCId, u"Draft"_s, userB);
        grantTo(context(), user, documentCId, u"document"_s);
        // This document has no grant. The user sees it through membership in the team that owns
        // it, so the row for the member is needed as well; the full state leaves out the document,
        // and it has to go like the others.
        heldDocument(context(), documentTId, u"Countdown"_s, teamId, nullptr, u"organization"_s);
        context().insert(new model::TeamMember(uuid(teamId), user, u"alice@example.com"_s, std::nullopt,
                                               model::TeamRole::member));
        heldDocument(context(), documentDId, u"Mine"_s, user);
        heldDocument(context(), documentEId, u"Local"_s, QString());
        heldDocument(context(), documentFId, u"Carol's"_s, u"user_c"_s);
        heldDocument(context(), documentLId, u"Listed"_s, userB);
        grantTo(context(), user, documentLId, u"document"_s, std::nullopt, grantLId);
        // A grant the user gave on their own document is not the user's to lose.
        grantTo(context(), u"user_z"_s, documentDId, u"document"_s);
        // Two tasks come from the same shared document, one written by its owner and one by the
        // user. When the document goes, the owner's card goes with it and the user's own stays.
        for (const auto &[title, creator] : {std::pair{u"Bob's card"_s, userB}, std::pair{u"My card"_s, user}}) {
            auto *task = new TolvuTask({.id = core::newUuid(), .title = title, .status = u"To Do"_s,
                                        .sourceDocumentId = uuid(documentBId), .createdBy = creator,
                                        .createdAt = registryDate(baseMs), .updatedAt = registryDate(baseMs)});
            context().insert(task);
        }
        QVERIFY(saveAsReceived());
        // Both documents are left out of the full state, but their pending changes weigh
        // differently: an unsent edit of the document itself keeps "Draft", while an unsent change
        // of the user's view of "Minutes" does not keep that one.
        m_service->outbox()->record(OutboxKind::document, uuid(documentCId), OutboxChange::update);
        m_service->outbox()->record(OutboxKind::documentView, uuid(documentBId), OutboxChange::update);
        m_documents->refresh();
        QCOMPARE(m_documents->documents().size(), 7); // not Carol's

        QSignalSpy refused(m_service.get(), &NativeRegistryService::changeRefused);
        QList<QUuid> ended;
        QString notice;
        // Checked inside the handler, while the signal is being delivered. It turns false if a
        // document is already gone at that moment, which would leave a page without the row it is
        // showing.
        bool rowsThereWhenTold = true;
        QObject::connect(m_service.get(), &NativeRegistryService::accessEnded, m_service.get(),
                         [&](const QList<QUuid> &ids, const QString &text) {
                             ended += ids;
                             notice = text;
                             for (const QUuid &id : ids)
                                 rowsThereWhenTold = rowsThereWhenTold && documentOf(context(), core::uuidText(id));
                         });
        QJsonArray documents{with(documentRecord(documentLId, u"Listed"_s), {{u"ownerId"_s, userB}})};
        // The added record lacks its title and cannot be read. The list then no longer proves what
        // the user has lost, so the service must leave access as it was instead of removing "In
        // Plans" and the rest.
        if (malformed)
            documents.append(without(documentRecord(documentAId, u"In Plans"_s), u"title"_s));
        const QJsonObject grant{{u"id"_s, grantLId},         {u"resourceId"_s, documentLId},
                                {u"resourceType"_s, u"document"_s}, {u"grantedToId"_s, user},
                                {u"grantedToType"_s, u"user"_s},    {u"role"_s, u"editor"_s},
                                {u"grantedBy"_s, userB},             {u"grantedAt"_s, baseMs}};
        dispatch(QJsonDocument(QJsonObject{{u"type"_s, u"fullState"_s},
                                           {u"documents"_s, documents},
                                           {u"grants"_s, QJsonArray{grant}}})
                     .toJson(QJsonDocument::Compact));

        // Losing access is not a refusal of something the user did, so no message about an unsaved
        // change may appear in either case.
        QCOMPARE(refused.size(), 0);
        if (malformed) {
            // Eight documents and six grants is what the setup stored: the grants on the
            // workspace, on four documents of user_b, and the one the user gave to user_z.
            QCOMPARE(documentTitles(context()).size(), 8);
            QCOMPARE(context().all<model::AccessGrant>().size(), 6);
            QVERIFY(ended.isEmpty());
            QVERIFY(m_rig.log->contains(u"⚠️ [NativeRegistry] Full state with skipped records: access left as it was"_s));
            return;
        }
        // Of the eight, "In Plans", "Minutes" and "Countdown" are gone. "Draft" stays for its
        // pending edit and "Listed" because the message names it; "Local" has no owner, "Mine" is
        // the user's, and "Carol's" was never visible to the user.
        QCOMPARE(documentTitles(context()),
                 QStringList({u"Carol's"_s, u"Draft"_s, u"Listed"_s, u"Local"_s, u"Mine"_s}));
        QVERIFY(!workspaceOf(context(), parentWorkspaceId));
        QStringList cards;
        for (const TolvuTask *task : context().all<TolvuTask>())
            cards.append(task->title());
        QCOMPARE(cards, QStringList{u"My card"_s});
        QStringList grants;
        for (const model::AccessGrant *g : context().all<model::AccessGrant>())
            grants.append(g->grantedToId() + u' ' + core::uuidText(g->resourceId()));
        grants.sort();
        // The grant on "Draft" is gone although the document is still stored: a pending edit holds
        // the row but not the access.
        QCOMPARE(grants, QStringList({user + u' ' + documentLId, u"user_z "_s + documentDId}));
        // The pages were told before the rows went, with what the window says.
        QCOMPARE(QSet<QUuid>(ended.cbegin(), ended.cend()),
                 QSet<QUuid>({uuid(documentAId), uuid(documentBId), uuid(documentTId)}));
        QVERIFY(rowsThereWhenTold);
        // Three is the number of documents that went, counting the team's. The workspace that went
        // with them is not part of the number.
        QCOMPARE(notice, u"3 documents were closed: they may have been deleted or are no longer available."_s);
        // Their unsent changes went with them; the row still to send keeps its change for the server to refuse.
        QCOMPARE(m_service->outbox()->pendingChange(OutboxKind::documentView, uuid(documentBId)), std::nullopt);
        // "Draft" keeps its entry so that the change is still sent and answered. Until then it is
        // stored but not shown, which is why the list below has three titles and the context five.
        QVERIFY(m_service->outbox()->pendingChange(OutboxKind::document, uuid(documentCId)));
        QStringList shown;
        for (const Document *d : m_documents->documents())
            shown.append(d->title());
        shown.sort();
        QCOMPARE(shown, QStringList({u"Listed"_s, u"Local"_s, u"Mine"_s}));
        // The next full state changes nothing more.
        ended.clear();
        // The same message again finds nothing left to take away. "Draft" is still not listed and
        // still held by its pending edit, so the count of five must not fall.
        dispatch(QJsonDocument(QJsonObject{{u"type"_s, u"fullState"_s},
                                           {u"documents"_s, documents},
                                           {u"grants"_s, QJsonArray{grant}}})
                     .toJson(QJsonDocument::Compact));
        QVERIFY(ended.isEmpty());
        QCOMPARE(documentTitles(context()).size(), 5);
    }

    // A refused change of a row someone else shares: when its deletion follows, access ended (no refusal
    // to tell, the pages told, the row gone); when the row follows, or the socket ends first (the user's
    // disconnect, the server's close, the connection lost), the user is told of the refusal. A refused
    // create is the user's own new row: told at once.
    void refusal_ofARowNoLongerShared_isAccessEnded_data()
    {
        // next says what follows the refusal, create whether the refused change was a new row, and
        // told whether the user has been told of the refusal by the end. For an update the answer
        // depends on what comes next; for a create it does not.
        QTest::addColumn<QString>("next");
        QTest::addColumn<bool>("create");
        QTest::addColumn<bool>("told");
        QTest::newRow("its deletion follows") << u"deleted"_s << false << false;
        QTest::newRow("the row follows") << u"row"_s << false << true;
        QTest::newRow("the socket ends first") << u"closed"_s << false << true;
        QTest::newRow("the server closes the socket first") << u"server closed"_s << false << true;
        QTest::newRow("the connection drops first") << u"dropped"_s << false << true;
        QTest::newRow("another message follows") << u"pong"_s << false << true;
        QTest::newRow("a refused create") << u"deleted"_s << true << true;
    }

    void refusal_ofARowNoLongerShared_isAccessEnded()
    {
        QFETCH(QString, next);
        QFETCH(bool, create);
        QFETCH(bool, told);
        signInHere();
        // The refusal and the socket's end come over a real socket, one after the other.
        const bool overSocket = next == u"server closed" || next == u"dropped";
        // The room is opened before the shared document is stored. The backend has no rows, so its
        // full state would list nothing, and a shared row stored earlier would be taken as one the
        // user has lost.
        if (overSocket)
            openRoom();
        heldDocument(context(), documentBId, u"Minutes"_s, userB);
        grantTo(context(), m_rig.user, documentBId, u"document"_s);
        QVERIFY(saveAsReceived());
        m_service->outbox()->record(OutboxKind::document, uuid(documentBId),
                                    create ? OutboxChange::create : OutboxChange::update);
        QSignalSpy refused(m_service.get(), &NativeRegistryService::changeRefused);
        QSignalSpy ended(m_service.get(), &NativeRegistryService::accessEnded);
        const QByteArray refusal = QJsonDocument(QJsonObject{{u"type"_s, u"changeRefused"_s},
                                                             {u"message"_s, u"updateDocument, which the user may not change"_s},
                                                             {u"documentId"_s, documentBId}})
                                       .toJson(QJsonDocument::Compact);
        if (overSocket) {
            // No signal reports the refusal yet, since the service holds it back, so the test
            // waits for the pending entry to disappear. That shows the refusal has been handled
            // before the socket is ended.
            serverSocket()->send(refusal);
            QVERIFY(QTest::qWaitFor(
                [&] { return !m_service->outbox()->pendingChange(OutboxKind::document, uuid(documentBId)); }, 5000));
        } else {
            dispatch(refusal);
        }
        // For an update the refusal is held back at this point: it is not clear yet whether the
        // user lost the permission or the whole document. The pending entry is dropped at once in
        // either case.
        QCOMPARE(refused.size(), create ? 1 : 0);
        QCOMPARE(m_service->outbox()->pendingChange(OutboxKind::document, uuid(documentBId)), std::nullopt);
        if (next == u"deleted")
            dispatch(frame(u"documentDeleted"_s, u"documentId"_s, documentBId));
        else if (next == u"row")
            dispatch(frame(u"documentUpdated"_s, u"document"_s,
                           with(documentRecord(documentBId, u"Minutes"_s), {{u"ownerId"_s, userB}})));
        else if (next == u"closed")
            m_service->disconnect();
        else if (overSocket) {
            // One ending closes the socket properly with code 1000, the normal closure, and the
            // other just drops the connection. Both must release the refusal that was held back,
            // so the test waits until the status is no longer connected.
            if (next == u"dropped")
                serverSocket()->drop();
            else
                serverSocket()->close(1000);
            QVERIFY(QTest::qWaitFor(
                [&] { return m_service->connectionStatus().kind() != NativeRegistryConnectionStatus::Kind::connected; },
                5000));
        } else
            dispatch(frame(u"pong"_s, {}, {}));
        // A total over the whole test: for the refused create it is still the one from before, so
        // the user is not told twice. For the deletion of a shared row it stays at zero, because
        // the news that the document was closed takes its place.
        QCOMPARE(refused.size(), told ? 1 : 0);
        if (told)
            QCOMPARE(refused.first().first().toString(), u"A change was not saved: you don't have permission to make it."_s);
        // Of the cases, only those that send the deletion lose the row. When the socket ends first
        // the document stays, since a lost connection says nothing about access.
        QCOMPARE(bool(documentOf(context(), documentBId)), next != u"deleted");
        if (next == u"deleted") {
            QCOMPARE(ended.size(), 1);
            QCOMPARE(ended.first().at(0).value<QList<QUuid>>(), QList<QUuid>{uuid(documentBId)});
            // With one document the notice names it by its title, while several are given as a
            // number. The title has to be read before the row is removed.
            QCOMPARE(ended.first().at(1).toString(),
                     u"“Minutes” was closed: this document may have been deleted or is no longer available."_s);
        }
    }

    // A workspace the user no longer sees takes what the user saw only through it: the documents and
    // workspaces of another person in it, and the grants inherited from it; the user's own rows and a
    // document shared on its own stay, out of it.
    void workspaceDeleted_takesWhatWasSeenThroughIt()
    {
        signInHere();
        const QString user = m_rig.user;
        // The deleted workspace holds one of each kind that matters: a workspace and documents of
        // user_b, a workspace and a document of the user, and a document that was shared both
        // through it and on its own.
        auto *plans = new Workspace(u"Plans"_s, u"folder"_s, u"blue"_s, nullptr);
        plans->setId(uuid(parentWorkspaceId));
        plans->setOwnerId(userB);
        context().insert(plans);
        auto *below = new Workspace(u"Below"_s, u"folder"_s, u"blue"_s, plans);
        below->setId(uuid(childWorkspaceId));
        below->setOwnerId(userB);
        context().insert(below);
        auto *mine = new Workspace(u"My corner"_s, u"folder"_s, u"blue"_s, plans);
        mine->setOwnerId(user);
        context().insert(mine);
        grantTo(context(), user, parentWorkspaceId, u"workspace"_s);
        heldDocument(context(), documentAId, u"In Plans"_s, userB, plans);
        grantTo(context(), user, documentAId, u"document"_s, parentWorkspaceId);
        // Its grant names no workspace of origin, so access to this document does not end with the
        // workspace although it lies in it. "In Plans" just above differs in that one point and
        // goes.
        heldDocument(context(), documentBId, u"Shared alone"_s, userB, plans);
        grantTo(context(), user, documentBId, u"document"_s);
        // Lies one level down, in "Below", yet its grant is inherited from "Plans" at the top.
        // Removing only what lies directly in the deleted workspace would miss it.
        heldDocument(context(), documentCId, u"Below it"_s, userB, below);
        grantTo(context(), user, documentCId, u"document"_s, parentWorkspaceId);
        heldDocument(context(), documentDId, u"Mine"_s, user, plans);
        QVERIFY(saveAsReceived());
        QSignalSpy ended(m_service.get(), &NativeRegistryService::accessEnded);

        dispatch(frame(u"workspaceDeleted"_s, u"workspaceId"_s, parentWorkspaceId));

        QVERIFY(!workspaceOf(context(), parentWorkspaceId));
        QVERIFY(!workspaceOf(context(), childWorkspaceId));
        QCOMPARE(documentTitles(context()), QStringList({u"Mine"_s, u"Shared alone"_s}));
        // What stays must not point to a workspace that is gone: the two documents end up in no
        // workspace, and the user's own workspace at the root.
        QCOMPARE(documentOf(context(), documentBId)->workspace(), nullptr);
        QCOMPARE(documentOf(context(), documentDId)->workspace(), nullptr);
        QVERIFY(!mine->isRemoved());
        QCOMPARE(mine->parentWorkspace(), nullptr);
        // The one grant left is that of "Shared alone". Those on the workspace and on the two
        // documents inherited from it have gone with what they gave access to.
        QCOMPARE(context().all<model::AccessGrant>().size(), 1);
        // One signal carries both documents, so the user gets a single notice with a number and
        // not one for each. The ids are compared as sets because their order is not part of the
        // rule.
        QCOMPARE(ended.size(), 1);
        QCOMPARE(QSet<QUuid>(ended.first().at(0).value<QList<QUuid>>().cbegin(), ended.first().at(0).value<QList<QUuid>>().cend()),
                 QSet<QUuid>({uuid(documentAId), uuid(documentCId)}));
        QCOMPARE(ended.first().at(1).toString(),
                 u"2 documents were closed: they may have been deleted or are no longer available."_s);
    }

    // A document deleted by the server: its pages are told either way; only another person's tells the
    // window, and only then do the tasks others wrote into it go.
    void documentDeleted_tellsThePages_data()
    {
        // The owner is the one thing that differs between the two cases. It decides over the text
        // of the notice and over the task that someone else wrote into the document.
        QTest::addColumn<bool>("own");
        QTest::newRow("the user's own") << true;
        QTest::newRow("shared with the user") << false;
    }

    void documentDeleted_tellsThePages()
    {
        QFETCH(bool, own);
        signInHere();
        heldDocument(context(), documentBId, u"Minutes"_s, own ? m_rig.user : userB);
        if (!own)
            grantTo(context(), m_rig.user, documentBId, u"document"_s);
        // Created by user_b in both cases. In the user's own document the card outlasts the
        // document; in a document of user_b it goes along, as something the user saw only through
        // the share.
        context().insert(new TolvuTask({.id = uuid(taskAId), .title = u"Bob's card"_s, .status = u"To Do"_s,
                                        .sourceDocumentId = uuid(documentBId), .createdBy = userB,
                                        .createdAt = registryDate(baseMs), .updatedAt = registryDate(baseMs)}));
        QVERIFY(saveAsReceived());
        QSignalSpy ended(m_service.get(), &NativeRegistryService::accessEnded);
        dispatch(frame(u"documentDeleted"_s, u"documentId"_s, documentBId));
        QVERIFY(!documentOf(context(), documentBId));
        QCOMPARE(ended.size(), 1);
        QCOMPARE(ended.first().at(0).value<QList<QUuid>>(), QList<QUuid>{uuid(documentBId)});
        // The signal comes in both cases so that open pages can close, but its text is empty when
        // the document was the user's own, and an empty text leaves the window nothing to say.
        QCOMPARE(ended.first().at(1).toString().isEmpty(), own);
        QCOMPARE(bool(taskOf(context(), taskAId)), own);
        QVERIFY(m_rig.log->contains(u"📝 [NativeRegistry] Deleted local document: "_s + documentBId));
    }

    void fullState_legacyTodo_isMigratedAfterTheSave()
    {
        dispatch(frame(u"fullState"_s, u"tasks"_s, QJsonArray{with(taskRecord(taskAId, u"Old"_s), {{u"status"_s, u"todo"_s}})}));
        QCOMPARE(taskOf(context(), taskAId)->status(), u"To Do"_s);
        const QStringList lines = m_rig.log->lines();
        QVERIFY(lines.indexOf(u"🔄 [TaskStore] Migrating 1 task(s) with old todo status → 'To Do'"_s)
                < lines.indexOf(u"✅ [NativeRegistry] Full state applied and saved"_s));
    }
};

QTEST_MAIN(RegistryInboundTest)
#include "tst_registryinbound.moc"
