// The registry room's wire format: golden JSON of every outgoing form, and the strict incoming decoder.
#include <sync/registrymessages.h>
#include <sync/registryrecords.h>

#include <core/uuid.h>
#include <model/document.h>
#include <model/statusdefinition.h>
#include <model/taskschedule.h>
#include <model/tolvutask.h>
#include <model/workspace.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <memory>

using namespace Qt::StringLiterals;
using namespace tolvu;
using namespace tolvu::sync;

namespace {

// The ids are spelled in lower case without braces, while the golden texts carry upper case, so
// the comparisons also fix how outgoing ids are written: 0f8e2c1a-... must leave as 0F8E2C1A-....
const QUuid docId = QUuid::fromString(u"0f8e2c1a-3b4d-4e5f-8a6b-7c8d9e0f1a2b"_s);
const QUuid workspaceId = QUuid::fromString(u"1a2b3c4d-5e6f-4a8b-9c0d-1e2f3a4b5c6d"_s);
const QUuid parentId = QUuid::fromString(u"3c4d5e6f-7a8b-4c9d-8e1f-2a3b4c5d6e7f"_s);
const QUuid taskId = QUuid::fromString(u"2b3c4d5e-6f7a-4b9c-8d1e-2f3a4b5c6d7e"_s);
const QUuid scheduleId = QUuid::fromString(u"4d5e6f7a-8b9c-4dae-9f1a-2b3c4d5e6f7a"_s);
const QUuid statusId = QUuid::fromString(u"5e6f7a8b-9cad-4ebf-8a1b-2c3d4e5f6a7b"_s);

// Counts from the Unix epoch, so at(1000) is one second past midnight UTC on 1 January 1970,
// whatever zone the machine runs in.
QDateTime at(qint64 ms)
{
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC);
}

// Key order carries no meaning: both sides are compared as QJsonObject's sorted compact text.
QString compact(const QJsonObject &object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// Parsing and writing the literal again removes its line breaks and indentation and settles number
// spelling, so 1000.0 and 1000 compare equal. A literal that does not parse turns into {}, and the
// typo then shows up as a failed comparison.
QString golden(const char *json)
{
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray(json));
    return compact(document.object());
}

// Invalid JSON gives an empty object with no warning. A broken literal in validRecord() would
// therefore surface in the decoder rows, as a record whose fields are absent.
QJsonObject parsed(const QByteArray &json)
{
    return QJsonDocument::fromJson(json).object();
}

QByteArray text(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// A valid incoming record of each kind, with every optional key absent.
QJsonObject validRecord(const QString &kind)
{
    // The kind serves as both the lookup key and the envelope key under which single() places the
    // record. Callers get their own copy and may alter it without touching the table; an unknown
    // kind yields an empty object. Ids are upper case here, as on the outgoing side.
    static const QHash<QString, QJsonObject> records{
        {u"document"_s, parsed(R"({"id":"0F8E2C1A-3B4D-4E5F-8A6B-7C8D9E0F1A2B","title":"Plan","ownerId":"user_1",
            "ownerType":"user","createdAt":1700000000000,"updatedAt":1700000000001,"isTrashed":false})")},
        {u"workspace"_s, parsed(R"({"id":"1A2B3C4D-5E6F-4A8B-9C0D-1E2F3A4B5C6D","name":"Home","icon":"folder",
            "color":"blue","ownerId":"user_1","ownerType":"user","sortOrder":2,"createdAt":1,"updatedAt":2})")},
        {u"view"_s, parsed(R"({"documentId":"0F8E2C1A-3B4D-4E5F-8A6B-7C8D9E0F1A2B","isFavorite":true,
            "isPinned":false,"myTags":["a"],"sortOrder":0,"lastViewedAt":5})")},
        {u"workspaceView"_s, parsed(R"({"workspaceId":"1A2B3C4D-5E6F-4A8B-9C0D-1E2F3A4B5C6D","mySortOrder":3,
            "isExpanded":true})")},
        {u"task"_s, parsed(R"({"id":"2B3C4D5E-6F7A-4B9C-8D1E-2F3A4B5C6D7E","title":"Call","checked":false,
            "status":"To Do","createdBy":"user_1","tags":[],"sortOrder":0,"createdAt":1,"updatedAt":2})")},
        {u"taskSchedule"_s, parsed(R"({"id":"4D5E6F7A-8B9C-4DAE-9F1A-2B3C4D5E6F7A","taskId":
            "2B3C4D5E-6F7A-4B9C-8D1E-2F3A4B5C6D7E","userId":"user_1","scheduledDate":10,"duration":1800})")},
        {u"statusDefinition"_s, parsed(R"({"id":"5E6F7A8B-9CAD-4EBF-8A1B-2C3D4E5F6A7B","label":"Done",
            "color":"green","sortOrder":3,"isCompleted":true})")},
    };
    return records.value(kind);
}

// The optional keys of each record, with a value of the wrong type for each.
const QHash<QString, QStringList> &optionalKeys()
{
    // The keys of this table drive the generated rows in decode_data(), so a new record kind needs
    // an entry here and one in validRecord(). A kind listed here alone would be tested with an
    // empty record.
    static const QHash<QString, QStringList> keys{
        {u"document"_s, {u"description"_s, u"workspaceId"_s, u"trashedAt"_s, u"isDeleted"_s, u"deletedAt"_s}},
        {u"workspace"_s, {u"parentId"_s, u"isDeleted"_s, u"deletedAt"_s}},
        {u"view"_s, {u"myWorkspaceId"_s}},
        {u"workspaceView"_s, {u"myParentId"_s}},
        {u"task"_s, {u"body"_s, u"duration"_s, u"dueDate"_s, u"sourceDocumentId"_s, u"sourceWorkspaceId"_s,
                     u"ownerId"_s, u"assigneeId"_s, u"recurrence"_s, u"completedAt"_s, u"isDeleted"_s,
                     u"deletedAt"_s}},
        {u"taskSchedule"_s, {u"calendarEventId"_s}},
        {u"statusDefinition"_s, {u"icon"_s, u"workspaceId"_s, u"updatedAt"_s}},
    };
    return keys;
}

// A value of another JSON type than the one the key holds (or would hold).
QJsonValue mistyped(const QJsonValue &value)
{
    // A string becomes the number 7 and any other value becomes the string "x": "Plan" turns into
    // 7, while 2, true and [] turn into "x".
    return value.isString() ? QJsonValue(7) : QJsonValue(u"x"_s);
}

// The type is a made-up name, so the rows built on this rely on the decoder finding the record by
// its envelope key and not by the message type. For "task" the result is
// {"type":"someChange","task":{...}}.
QJsonObject single(const QString &kind, const QJsonObject &record)
{
    return QJsonObject{{u"type"_s, u"someChange"_s}, {kind, record}};
}

} // namespace

// Qt Test calls the private slots itself and runs a test once for each row of the slot with the
// same name plus _data. The column names there must match the QFETCH names and types, and a row's
// values must be streamed in the order of the addColumn calls. A failed check leaves the current
// row and the next row still runs.
class RegistryMessagesTest final : public QObject
{
    Q_OBJECT

private slots:
    // Pairs create with update for the same two document states. Create carries createdAt and
    // updatedAt, update leaves both out. A workspace or trash time that is not set goes out as an
    // explicit null and not as an absent key.
    void documentForms_data()
    {
        QTest::addColumn<bool>("inWorkspace");
        QTest::addColumn<bool>("owned");
        QTest::addColumn<bool>("trashed");
        QTest::addColumn<bool>("create");
        QTest::addColumn<QString>("expected");
        // The document has no owner, so ownerId is taken from the user id passed to
        // createDocumentMessage(), here "me". The test sets no owner type either, and the message
        // still says "user".
        QTest::newRow("create, loose, no owner") << false << false << false << true << golden(R"({"type":"createDocument",
            "document":{"id":"0F8E2C1A-3B4D-4E5F-8A6B-7C8D9E0F1A2B","title":"Plan","description":"Summary",
            "workspaceId":null,"ownerId":"me","ownerType":"user","createdAt":1700000000123,
            "updatedAt":1700000000456,"isTrashed":false,"trashedAt":null}})");
        // Update has no user id to fall back on, so the absent owner is sent as null.
        QTest::newRow("update, loose, no owner") << false << false << false << false << golden(R"({"type":"updateDocument",
            "document":{"id":"0F8E2C1A-3B4D-4E5F-8A6B-7C8D9E0F1A2B","title":"Plan","description":"Summary",
            "workspaceId":null,"ownerId":null,"ownerType":"user","isTrashed":false,"trashedAt":null}})");
        // An owner set on the document wins over the passed user id: "org-1" is expected although
        // the test passes "me".
        QTest::newRow("create, in workspace, owned, trashed") << true << true << true << true << golden(R"({"type":
            "createDocument","document":{"id":"0F8E2C1A-3B4D-4E5F-8A6B-7C8D9E0F1A2B","title":"Plan",
            "description":"Summary","workspaceId":"1A2B3C4D-5E6F-4A8B-9C0D-1E2F3A4B5C6D","ownerId":"org-1",
            "ownerType":"organization","createdAt":1700000000123,"updatedAt":1700000000456,"isTrashed":true,
            "trashedAt":1700000000789}})");
        QTest::newRow("update, in workspace, owned, trashed") << true << true << true << false << golden(R"({"type":
            "updateDocument","document":{"id":"0F8E2C1A-3B4D-4E5F-8A6B-7C8D9E0F1A2B","title":"Plan",
            "description":"Summary","workspaceId":"1A2B3C4D-5E6F-4A8B-9C0D-1E2F3A4B5C6D","ownerId":"org-1",
            "ownerType":"organization","isTrashed":true,"trashedAt":1700000000789}})");
    }

    void documentForms()
    {
        QFETCH(bool, inWorkspace);
        QFETCH(bool, owned);
        QFETCH(bool, trashed);
        QFETCH(bool, create);
        QFETCH(QString, expected);
        model::Workspace workspace(u"Home"_s, u"folder"_s, u"blue"_s, nullptr);
        workspace.setId(workspaceId);
        // The document holds a pointer to the workspace, which is declared first and so is
        // destroyed after it.
        model::Document document(u"Plan"_s, u"Summary"_s, std::nullopt, QString(), inWorkspace ? &workspace : nullptr);
        document.setId(docId);
        document.setCreatedAt(at(1700000000123));
        document.setUpdatedAt(at(1700000000456));
        if (owned) {
            document.setOwnerId(u"org-1"_s);
            document.setOwnerType(u"organization"_s);
        }
        if (trashed) {
            document.setIsTrashed(true);
            document.setTrashedAt(at(1700000000789));
        }
        const QJsonObject message = create ? createDocumentMessage(document, u"me"_s) : updateDocumentMessage(document);
        QCOMPARE(compact(message), expected);
        // Counts keys apart from the golden text: ten for create, and eight for update because the
        // two timestamps are gone.
        QCOMPARE(message.value(u"document"_s).toObject().size(), create ? 10 : 8);
        // In the owned rows this holds whatever the id is. It has force in the ownerless rows,
        // where the id must still be unset after "me" went into the message.
        QVERIFY(!document.ownerId() || owned); // the owner fallback is not written back
        // Breaks the link while both objects are still alive, before the locals go out of scope.
        document.setWorkspace(nullptr);
    }

    // Same split as for documents: create sends the two times and fills in the owner, update does
    // neither. A root workspace sends parentId as null, a child sends its parent's id in upper
    // case.
    void workspaceForms_data()
    {
        QTest::addColumn<bool>("child");
        QTest::addColumn<bool>("create");
        QTest::addColumn<QString>("expected");
        // createdAt is written as 1000.0 here on purpose of no difference: golden() reduces it to
        // 1000, the form the message is compared in.
        QTest::newRow("create, root, no owner") << false << true << golden(R"({"type":"createWorkspace","workspace":{
            "id":"1A2B3C4D-5E6F-4A8B-9C0D-1E2F3A4B5C6D","name":"Home","icon":"folder","color":"blue",
            "parentId":null,"ownerId":"me","ownerType":"user","sortOrder":4,"createdAt":1000.0,"updatedAt":2000}})");
        QTest::newRow("update, root, no owner") << false << false << golden(R"({"type":"updateWorkspace","workspace":{
            "id":"1A2B3C4D-5E6F-4A8B-9C0D-1E2F3A4B5C6D","name":"Home","icon":"folder","color":"blue",
            "parentId":null,"ownerId":null,"ownerType":"user","sortOrder":4}})");
        QTest::newRow("update, child") << true << false << golden(R"({"type":"updateWorkspace","workspace":{
            "id":"1A2B3C4D-5E6F-4A8B-9C0D-1E2F3A4B5C6D","name":"Home","icon":"folder","color":"blue",
            "parentId":"3C4D5E6F-7A8B-4C9D-8E1F-2A3B4C5D6E7F","ownerId":null,"ownerType":"user","sortOrder":4}})");
    }

    void workspaceForms()
    {
        QFETCH(bool, child);
        QFETCH(bool, create);
        QFETCH(QString, expected);
        model::Workspace parent(u"Parent"_s, u"folder"_s, u"red"_s, nullptr);
        parent.setId(parentId);
        // The parent is declared before the child, so it outlives it. For root rows it is created
        // as well but stays unconnected.
        model::Workspace workspace(u"Home"_s, u"folder"_s, u"blue"_s, child ? &parent : nullptr);
        workspace.setId(workspaceId);
        workspace.setSortOrder(4);
        workspace.setCreatedAt(at(1000));
        workspace.setUpdatedAt(at(2000));
        const QJsonObject message = create ? createWorkspaceMessage(workspace, u"me"_s) : updateWorkspaceMessage(workspace);
        QCOMPARE(compact(message), expected);
        // Unlinks the child from its parent while both still exist; for root rows this changes
        // nothing.
        workspace.setParentWorkspace(nullptr);
    }

    // Tasks treat unset optional fields differently from documents and workspaces: the key is left
    // out instead of being sent as null.
    void taskPayload_data()
    {
        QTest::addColumn<bool>("full");
        QTest::addColumn<QString>("expected");
        // checked, tags and isDeleted are expected although the test does not set them for this
        // row, so their defaults of false, an empty list and false are part of the payload.
        QTest::newRow("only required") << false << golden(R"({"id":"2B3C4D5E-6F7A-4B9C-8D1E-2F3A4B5C6D7E",
            "title":"Call","checked":false,"status":"To Do","createdBy":"user_1","tags":[],"sortOrder":1,
            "createdAt":1000,"updatedAt":2000,"isDeleted":false})");
        // The half second in duration must survive, so the field cannot be narrowed to an integer
        // on its way out.
        QTest::newRow("everything set") << true << golden(R"({"id":"2B3C4D5E-6F7A-4B9C-8D1E-2F3A4B5C6D7E",
            "title":"Call","checked":true,"status":"Done","createdBy":"user_1","tags":["a","b"],"sortOrder":1,
            "createdAt":1000,"updatedAt":2000,"isDeleted":true,"body":"Notes","duration":1800.5,"dueDate":3000,
            "sourceDocumentId":"0F8E2C1A-3B4D-4E5F-8A6B-7C8D9E0F1A2B","sourceWorkspaceId":
            "1A2B3C4D-5E6F-4A8B-9C0D-1E2F3A4B5C6D","ownerId":"user_2","assigneeId":"user_3","recurrence":"weekly",
            "completedAt":4000,"deletedAt":5000})");
    }

    void taskPayload()
    {
        QFETCH(bool, full);
        QFETCH(QString, expected);
        model::TolvuTask::Values v;
        v.id = taskId;
        v.title = u"Call"_s;
        v.status = u"To Do"_s;
        v.createdBy = u"user_1"_s;
        v.sortOrder = 1;
        v.createdAt = at(1000);
        v.updatedAt = at(2000);
        // The block overwrites the "To Do" status and sets the ten optional fields along with
        // checked, tags and isDeleted. Outside it those stay at the defaults of Values.
        if (full) {
            v.checked = true;
            v.status = u"Done"_s;
            v.tags = QStringList{u"a"_s, u"b"_s};
            v.isDeleted = true;
            v.body = u"Notes"_s;
            v.duration = 1800.5;
            v.dueDate = at(3000);
            v.sourceDocumentId = docId;
            v.sourceWorkspaceId = workspaceId;
            v.ownerId = u"user_2"_s;
            v.assigneeId = u"user_3"_s;
            v.recurrence = u"weekly"_s;
            v.completedAt = at(4000);
            v.deletedAt = at(5000);
        }
        const model::TolvuTask task(v);
        // The sync:: prefix is required: inside this class the plain name taskPayload finds the
        // test slot first, and that takes no argument.
        QCOMPARE(compact(sync::taskPayload(task)), expected);
        // Ten keys are sent in both rows, and the full row adds ten optional ones, from body to
        // deletedAt, which makes twenty.
        QCOMPARE(sync::taskPayload(task).size(), full ? 20 : 10);
        // The payload was checked against the golden text above, so it can serve as the expected
        // value here. Create and update wrap the same payload, which means an update repeats
        // createdAt too, unlike the document and workspace forms.
        QCOMPARE(compact(createTaskMessage(task)),
                 compact(QJsonObject{{u"type"_s, u"createTask"_s}, {u"task"_s, sync::taskPayload(task)}}));
        QCOMPARE(compact(updateTaskMessage(task)),
                 compact(QJsonObject{{u"type"_s, u"updateTask"_s}, {u"task"_s, sync::taskPayload(task)}}));
    }

    // calendarEventId follows the task rule: the key is absent when there is no event, not null.
    void schedulePayload_data()
    {
        QTest::addColumn<bool>("linked");
        QTest::addColumn<QString>("expected");
        QTest::newRow("no calendar event") << false << golden(R"({"type":"createTaskSchedule","taskSchedule":{
            "id":"4D5E6F7A-8B9C-4DAE-9F1A-2B3C4D5E6F7A","taskId":"2B3C4D5E-6F7A-4B9C-8D1E-2F3A4B5C6D7E",
            "userId":"user_1","scheduledDate":1700000000000,"duration":900}})");
        QTest::newRow("linked event") << true << golden(R"({"type":"createTaskSchedule","taskSchedule":{
            "id":"4D5E6F7A-8B9C-4DAE-9F1A-2B3C4D5E6F7A","taskId":"2B3C4D5E-6F7A-4B9C-8D1E-2F3A4B5C6D7E",
            "userId":"user_1","scheduledDate":1700000000000,"duration":900,"calendarEventId":"evt_1"}})");
    }

    void schedulePayload()
    {
        QFETCH(bool, linked);
        QFETCH(QString, expected);
        const model::TaskSchedule schedule(scheduleId, taskId, u"user_1"_s, at(1700000000000), 900,
                                           linked ? std::optional<QString>(u"evt_1"_s) : std::nullopt);
        QCOMPARE(compact(createTaskScheduleMessage(schedule)), expected);
        QCOMPARE(updateTaskScheduleMessage(schedule).value(u"type"_s).toString(), u"updateTaskSchedule"_s);
        // Only the type differs between the two messages, so the golden text of the create form
        // covers the update's record as well.
        QCOMPARE(updateTaskScheduleMessage(schedule).value(u"taskSchedule"_s), createTaskScheduleMessage(schedule).value(u"taskSchedule"_s));
    }

    void statusPayload_data()
    {
        QTest::addColumn<bool>("stamped");
        QTest::addColumn<QString>("expected");
        // A status that was never stamped still sends updatedAt, as the fixed value
        // -62135769600000. The unset icon and workspaceId are left out instead, so updatedAt must
        // not be handled like those two.
        QTest::newRow("never stamped") << false << golden(R"({"type":"createStatusDefinition","statusDefinition":{
            "id":"5E6F7A8B-9CAD-4EBF-8A1B-2C3D4E5F6A7B","label":"Done","color":"green","sortOrder":3,
            "isCompleted":true,"updatedAt":-62135769600000}})");
        QTest::newRow("stamped, icon, workspace") << true << golden(R"({"type":"createStatusDefinition",
            "statusDefinition":{"id":"5E6F7A8B-9CAD-4EBF-8A1B-2C3D4E5F6A7B","label":"Done","color":"green",
            "sortOrder":3,"isCompleted":true,"updatedAt":1700000000000,"icon":"checkmark",
            "workspaceId":"1A2B3C4D-5E6F-4A8B-9C0D-1E2F3A4B5C6D"}})");
    }

    void statusPayload()
    {
        QFETCH(bool, stamped);
        QFETCH(QString, expected);
        model::StatusDefinition::Values v;
        v.id = statusId;
        v.label = u"Done"_s;
        v.color = u"green"_s;
        v.sortOrder = 3;
        v.isCompleted = true;
        // When this is skipped, updatedAt keeps the default of Values, which is the case the first
        // row pins down.
        if (stamped) {
            v.icon = u"checkmark"_s;
            v.workspaceId = workspaceId;
            v.updatedAt = at(1700000000000);
        }
        const model::StatusDefinition status(v);
        QCOMPARE(compact(createStatusDefinitionMessage(status)), expected);
        // As with schedules, the update form must carry the same record as the create form.
        QCOMPARE(updateStatusDefinitionMessage(status).value(u"statusDefinition"_s),
                 createStatusDefinitionMessage(status).value(u"statusDefinition"_s));
    }

    // The messages are built while the table is filled, so the test slot has nothing left to do
    // but compare. The delete forms hold just the id, under a key named after the kind, such as
    // taskScheduleId.
    void smallMessages_data()
    {
        QTest::addColumn<QJsonObject>("message");
        QTest::addColumn<QString>("expected");
        QTest::newRow("ping") << pingMessage() << golden(R"({"type":"ping"})");
        QTest::newRow("getFullState") << getFullStateMessage() << golden(R"({"type":"getFullState"})");
        QTest::newRow("deleteWorkspace") << deleteWorkspaceMessage(workspaceId)
            << golden(R"({"type":"deleteWorkspace","workspaceId":"1A2B3C4D-5E6F-4A8B-9C0D-1E2F3A4B5C6D"})");
        QTest::newRow("deleteDocument") << deleteDocumentMessage(docId)
            << golden(R"({"type":"deleteDocument","documentId":"0F8E2C1A-3B4D-4E5F-8A6B-7C8D9E0F1A2B"})");
        QTest::newRow("deleteTaskSchedule") << deleteTaskScheduleMessage(scheduleId)
            << golden(R"({"type":"deleteTaskSchedule","taskScheduleId":"4D5E6F7A-8B9C-4DAE-9F1A-2B3C4D5E6F7A"})");
        QTest::newRow("deleteStatusDefinition") << deleteStatusDefinitionMessage(statusId)
            << golden(R"({"type":"deleteStatusDefinition","statusDefinitionId":"5E6F7A8B-9CAD-4EBF-8A1B-2C3D4E5F6A7B"})");
        // A view update names the document and the one flag being changed. Setting isFavorite must
        // not send isPinned, as the receiver would otherwise be given a value for a flag that was
        // not touched.
        QTest::newRow("favourite") << updateDocumentViewMessage(docId, DocumentViewFlag::isFavorite, true)
            << golden(R"({"type":"updateDocumentView","view":{"documentId":"0F8E2C1A-3B4D-4E5F-8A6B-7C8D9E0F1A2B","isFavorite":true}})");
        // Clearing a flag sends it as false; leaving the key out would not express the change.
        QTest::newRow("unpinned") << updateDocumentViewMessage(docId, DocumentViewFlag::isPinned, false)
            << golden(R"({"type":"updateDocumentView","view":{"documentId":"0F8E2C1A-3B4D-4E5F-8A6B-7C8D9E0F1A2B","isPinned":false}})");
    }

    void smallMessages()
    {
        QFETCH(QJsonObject, message);
        QFETCH(QString, expected);
        QCOMPARE(compact(message), expected);
    }

    void timesKeepTheirFraction()
    {
        // A time is a plain JSON number of milliseconds; a fraction survives serialisation.
        QCOMPARE(registryTime(at(-1)), -1.0);
        // Uses text() to compare the written bytes directly. 1700000000000 takes 41 of a double's
        // 53 significant bits, which leaves 12 for the fraction, so .25 is held exactly.
        QCOMPARE(text(QJsonObject{{u"t"_s, 1700000000000.25}}), QByteArray(R"({"t":1700000000000.25})"));
    }

    // The error column is a prefix, because decode() compares with startsWith. A row may therefore
    // stop at "is not" and leave the rest of the sentence open.
    void decode_data()
    {
        QTest::addColumn<QByteArray>("frame");
        QTest::addColumn<QString>("error"); // empty: decodes

        QTest::newRow("not JSON") << QByteArray("hello") << u"not JSON"_s;
        QTest::newRow("truncated") << QByteArray(R"({"type":"pong")") << u"not JSON"_s;
        QTest::newRow("empty") << QByteArray() << u"not JSON"_s;
        // An array is well-formed JSON, so it passes the parser and is refused for its shape, with
        // a different error from the rows above.
        QTest::newRow("root an array") << QByteArray(R"([{"type":"pong"}])") << u"the message is not a JSON object"_s;
        // QJsonDocument takes only an object or an array at the root, so a bare string already
        // fails in the parser and is reported as "not JSON".
        QTest::newRow("root a string") << QByteArray(R"("pong")") << u"not JSON"_s;
        QTest::newRow("type missing") << QByteArray(R"({"document":null})") << u"\"type\" is missing"_s;
        QTest::newRow("type a number") << QByteArray(R"({"type":5})") << u"\"type\" is not a string"_s;
        // A null type is reported as a wrong type, whereas a null required field inside a record
        // has its own "is null" error.
        QTest::newRow("type null") << QByteArray(R"({"type":null})") << u"\"type\" is not a string"_s;
        QTest::newRow("pong") << QByteArray(R"({"type":"pong"})") << QString();
        // The decoder accepts type names it has no special meaning for and matches them by exact
        // case, so this is not an error.
        QTest::newRow("Pong is just another type") << QByteArray(R"({"type":"Pong"})") << QString();
        QTest::newRow("unknown envelope keys") << QByteArray(R"({"type":"x","extra":{"a":[1]}})") << QString();
        // The brackets balance, but QJsonDocument stops at 1024 levels. The frame fails although
        // "extra" is a key the decoder would otherwise ignore.
        QTest::newRow("nested 2000 deep") << (QByteArray(R"({"type":"x","extra":)") + QByteArray(2000, '[')
                                              + QByteArray(2000, ']') + QByteArray("}"))
                                          << u"not JSON"_s;
        // Errors on envelope keys name the key alone; errors inside a record are prefixed with its
        // kind, as in task: "title".
        QTest::newRow("id key mistyped") << QByteArray(R"({"type":"taskDeleted","taskId":5})")
                                         << u"\"taskId\" is not a string"_s;
        QTest::newRow("record not an object") << QByteArray(R"({"type":"taskCreated","task":[]})")
                                              << u"\"task\" is not an object"_s;
        QTest::newRow("list not an array") << QByteArray(R"({"type":"fullState","tasks":{}})")
                                           << u"\"tasks\" is not an array"_s;
        // Outside a full state one bad element fails the whole message. The index counts from
        // zero: element 0 is valid, the empty object at 1 is reported.
        // decode_fullStateSkipsBadElements() covers the opposite rule.
        QTest::newRow("bad list element outside a full state")
            << text(QJsonObject{{u"type"_s, u"documentCreated"_s},
                                {u"documents"_s, QJsonArray{validRecord(u"document"_s), QJsonObject()}}})
            << u"documents[1]: \"id\" is missing"_s;

        // Every required field missing, null or of another type; every optional one of another type.
        for (auto it = optionalKeys().cbegin(); it != optionalKeys().cend(); ++it) {
            const QString kind = it.key();
            // Seven required and five optional fields make 2 + 3 * 7 + 2 * 5 = 33 rows for
            // "document".
            const QJsonObject record = validRecord(kind);
            QTest::addRow("%s valid", qPrintable(kind)) << text(single(kind, record)) << QString();
            QJsonObject extra = record;
            extra.insert(u"somethingNew"_s, QJsonArray{1, 2});
            QTest::addRow("%s extra keys", qPrintable(kind)) << text(single(kind, extra)) << QString();
            for (auto field = record.constBegin(); field != record.constEnd(); ++field) {
                QJsonObject missing = record;
                missing.remove(field.key());
                QJsonObject null = record;
                null.insert(field.key(), QJsonValue::Null);
                QJsonObject wrong = record;
                wrong.insert(field.key(), mistyped(field.value()));
                // For kind "task" and field "title" this gives task: "title", to which the rows
                // add the ending they expect.
                const QString where = kind + u": \"" + field.key() + u'"';
                QTest::addRow("%s.%s missing", qPrintable(kind), qPrintable(field.key()))
                    << text(single(kind, missing)) << QString(where + u" is missing");
                QTest::addRow("%s.%s null", qPrintable(kind), qPrintable(field.key()))
                    << text(single(kind, null)) << QString(where + u" is null");
                // The ending depends on the field's type, for instance "is not a string", so the
                // expected text stops before it.
                QTest::addRow("%s.%s mistyped", qPrintable(kind), qPrintable(field.key()))
                    << text(single(kind, wrong)) << QString(where + u" is not");
            }
            for (const QString &key : it.value()) {
                QJsonObject null = record;
                // For an optional key null means the same as absent, so this row must decode,
                // unlike the null row of a required field.
                null.insert(key, QJsonValue::Null);
                QJsonObject wrong = record;
                // The record has no value under this key for mistyped() to work from. An array
                // serves instead, since none of the optional fields holds one.
                wrong.insert(key, QJsonArray{});
                QTest::addRow("%s.%s optional null", qPrintable(kind), qPrintable(key))
                    << text(single(kind, null)) << QString();
                QTest::addRow("%s.%s optional mistyped", qPrintable(kind), qPrintable(key))
                    << text(single(kind, wrong)) << QString(kind + u": \"" + key + u"\" is not");
            }
        }

        const QJsonObject workspace = validRecord(u"workspace"_s);
        auto withSortOrder = [&](const QJsonValue &value) {
            QJsonObject changed = workspace;
            changed.insert(u"sortOrder"_s, value);
            return text(single(u"workspace"_s, changed));
        };
        // A whole number is required, so 1.5 is refused and not rounded.
        QTest::newRow("sortOrder 1.5") << withSortOrder(1.5) << u"workspace: \"sortOrder\" is not an integer in range"_s;
        // 1099511627776 is whole but lies above 2147483647, the largest 32-bit signed integer.
        QTest::newRow("sortOrder 2^40") << withSortOrder(1099511627776.0)
                                        << u"workspace: \"sortOrder\" is not an integer in range"_s;
        // The lowest 32-bit signed value is still in range, so the lower bound is inclusive.
        QTest::newRow("sortOrder -2^31") << withSortOrder(-2147483648.0) << QString();
        // The text is edited after serialising because the writer would turn 2.0 back into 2. The
        // replacement depends on validRecord() giving the workspace a sortOrder of 2; with another
        // value it would match nothing.
        QTest::newRow("sortOrder 2.0") << QByteArray(text(single(u"workspace"_s, workspace)).replace("\"sortOrder\":2", "\"sortOrder\":2.0"))
                                       << QString();
        // 1e300 is a valid JSON number and a finite double, so it passes the parser and the type
        // check and is stopped by the range check on times. The edit relies on the record's
        // createdAt being 1.
        QTest::newRow("time out of range")
            << QByteArray(text(single(u"workspace"_s, workspace)).replace("\"createdAt\":1", "\"createdAt\":1e300"))
            << u"workspace: \"createdAt\" is not a time in range"_s;
    }

    void decode()
    {
        QFETCH(QByteArray, frame);
        QFETCH(QString, error);
        const core::Result<ServerMessage> message = decodeServerMessage(frame);
        if (error.isEmpty()) {
            // Passes the decoder's own error as the failure text, so an unexpected refusal
            // explains itself in the log.
            QVERIFY2(message.ok(), qPrintable(message.error()));
        } else {
            QVERIFY(!message.ok());
            QVERIFY2(message.error().startsWith(error), qPrintable(message.error()));
        }
    }

    void decode_keepsValues()
    {
        // The ids "S", "A" and "B" are not UUIDs and still decode, because the decoder checks only
        // that an id is a string.
        const core::Result<ServerMessage> message = decodeServerMessage(R"({"type":"fullState",
            "documents":[{"id":"0f8e2c1a-3b4d-4e5f-8a6b-7c8d9e0f1a2b","title":"Plan","ownerId":"u","ownerType":"user",
            "createdAt":1700000000000.75,"updatedAt":1700000000001,"isTrashed":true,"trashedAt":12.5,
            "workspaceId":null,"extra":1}],
            "statusDefinitions":[{"id":"S","label":"L","color":"c","sortOrder":0,"isCompleted":false,"updatedAt":null}],
            "taskSchedules":[{"id":"A","taskId":"B","userId":"u","scheduledDate":5,"duration":0.5}]})");
        QVERIFY2(message.ok(), qPrintable(message.error()));
        QCOMPARE(message->type, u"fullState"_s);
        // Must come before constFirst(), which needs a non-empty list.
        QCOMPARE(message->documents.size(), 1);
        const RegistryDocument &document = message->documents.constFirst();
        QCOMPARE(document.id, u"0f8e2c1a-3b4d-4e5f-8a6b-7c8d9e0f1a2b"_s); // texts as sent; the appliers parse them
        QCOMPARE(document.createdAt, 1700000000000.75);
        QCOMPARE(document.trashedAt, std::optional<double>(12.5));
        // workspaceId was sent as null and description was not sent at all; both end up as an
        // empty optional.
        QCOMPARE(document.workspaceId, std::nullopt);
        QCOMPARE(document.description, std::nullopt);
        QCOMPARE(message->statusDefinitions.constFirst().updatedAt, std::nullopt);
        QCOMPARE(message->taskSchedules.constFirst().duration, 0.5);
        QVERIFY(message->tasks.isEmpty());
        // A full state drops bad elements without failing, so ok() alone would not show that each
        // record was accepted. The zero does.
        QCOMPARE(message->skippedRecords, 0);
        // Conversion to a date cuts the fraction off and does not round: 1700000000000.75 becomes
        // 1700000000000, not 1700000000001.
        QCOMPARE(registryDate(document.createdAt), at(1700000000000));
    }

    // A full state keeps the good records when others are bad, and reports the number dropped in
    // skippedRecords.
    void decode_fullStateSkipsBadElements()
    {
        QJsonObject badTask = validRecord(u"task"_s);
        badTask.remove(u"createdBy"_s);
        const QJsonObject frame{
            {u"type"_s, u"fullState"_s},
            {u"documents"_s, QJsonArray{validRecord(u"document"_s)}},
            {u"workspaces"_s, QJsonArray{validRecord(u"workspace"_s), 5}},
            {u"tasks"_s, QJsonArray{badTask, validRecord(u"task"_s)}},
        };
        const core::Result<ServerMessage> message = decodeServerMessage(text(frame));
        QVERIFY2(message.ok(), qPrintable(message.error()));
        // One for the number 5 among the workspaces and one for the task without createdBy. The
        // count covers the whole message, not a single list.
        QCOMPARE(message->skippedRecords, 2);
        QCOMPARE(message->documents.size(), 1);
        QCOMPARE(message->workspaces.size(), 1);
        // The bad task comes first in its list, so this also shows that reading goes on after a
        // skipped element.
        QCOMPARE(message->tasks.size(), 1);
    }

    void decode_errorNeverQuotesTheFrame()
    {
        QJsonObject record = validRecord(u"document"_s);
        // ownerId is a valid string and causes no error itself; createdAt is the field that fails.
        // The error may name the key, but neither the offending value nor its neighbour may appear
        // in it.
        record.insert(u"ownerId"_s, u"secret-value-123"_s);
        record.insert(u"createdAt"_s, u"secret-value-456"_s);
        const core::Result<ServerMessage> message = decodeServerMessage(text(single(u"document"_s, record)));
        QVERIFY(!message.ok());
        QVERIFY(!message.error().contains(u"secret"_s));
        // The string and the object are left open, so this fails in the JSON parser and checks the
        // other source of error text.
        const core::Result<ServerMessage> broken = decodeServerMessage("{\"type\":\"secret-value-789");
        QVERIFY(!broken.ok());
        QVERIFY(!broken.error().contains(u"secret"_s));
    }
};

// Runs the tests under a QCoreApplication, with no display needed. The .moc include below is
// required because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(RegistryMessagesTest)
#include "tst_registrymessages.moc"
