// The registry room: upgrade refusals, message forms, stored changes, fan-out and the full state.
#include "backendfixture.h"
#include "wsclient.h"
#include "../support/waitlimits.h"

#include <backend/testbackend.h>

#include <QJsonArray>
#include <QSignalSpy>

using namespace Qt::StringLiterals;
using namespace tolvu::testsupport;

namespace {

// The ids are upper case on purpose, because the registry treats a lower-case UUID as a violation.
// taskId also serves as the id of a schedule, a status and an invitation where a test needs just
// any valid one.
const QString docId = u"0F8E2C1A-3B4D-4E5F-8A6B-7C8D9E0F1A2B"_s;
const QString workspaceId = u"1A2B3C4D-5E6F-4A8B-9C0D-1E2F3A4B5C6D"_s;
const QString taskId = u"2B3C4D5E-6F7A-4B9C-8D1E-2F3A4B5C6D7E"_s;
const QString parentWorkspaceId = u"3C4D5E6F-7A8B-4C0D-9E2F-3A4B5C6D7E8F"_s;

// Holds the full set of keys a create must have; empty fields are sent as explicit nulls, since
// leaving out trashedAt is a violation. The half millisecond in the times shows whether fractions
// survive storage.
QJsonObject documentCreate(const QString &id, const QString &owner)
{
    return {{u"id"_s, id},          {u"title"_s, u"Plan"_s},     {u"description"_s, u""_s},
            {u"workspaceId"_s, QJsonValue::Null}, {u"ownerId"_s, owner}, {u"ownerType"_s, u"user"_s},
            {u"createdAt"_s, 1700000000000.5}, {u"updatedAt"_s, 1700000000000.5}, {u"isTrashed"_s, false},
            {u"trashedAt"_s, QJsonValue::Null}};
}

// The owner may be a user or a team, so ownerType has to match the kind of id passed as owner.
QJsonObject workspaceCreate(const QString &id, const QString &owner, const QString &ownerType)
{
    return {{u"id"_s, id},           {u"name"_s, u"Rocket"_s},        {u"icon"_s, u"folder"_s},
            {u"color"_s, u"blue"_s}, {u"parentId"_s, QJsonValue::Null}, {u"ownerId"_s, owner},
            {u"ownerType"_s, ownerType}, {u"sortOrder"_s, 0},          {u"createdAt"_s, 1700000000000.0},
            {u"updatedAt"_s, 1700000000000.0}};
}

// Works on a copy, so the caller's object keeps its key and calls can be nested. Dropping
// createdAt and updatedAt this way turns a create into a valid update.
QJsonObject without(QJsonObject object, const QString &key)
{
    object.remove(key);
    return object;
}

// Also works on a copy. A key that already exists is replaced, so the same helper can add an extra
// key or spoil the value of a required one.
QJsonObject with(QJsonObject object, const QString &key, const QJsonValue &value)
{
    object.insert(key, value);
    return object;
}

// Without a key the message holds its type alone, as in {"type":"ping"}. With a key but no value,
// a JSON null would be sent.
QJsonObject message(const QString &type, const QString &key = {}, const QJsonValue &value = {})
{
    QJsonObject object{{u"type"_s, type}};
    if (!key.isEmpty())
        object.insert(key, value);
    return object;
}

} // namespace

// Tests open sockets on a user's registry room, send changes and compare three things: what other
// sockets hear, what the sender hears and what m_state holds. Waiting counts run over a socket's
// whole life, because received is not cleared, so waitFor(2) means the second message since
// opening. A round trip adds a "pong", which closes the lists of expected types and shows that the
// frames before it have been dealt with.
class BackendRegistryTest final : public BackendFixture
{
    Q_OBJECT

private:
    // User ids and tokens are issued again by init() before each test, so they must not be read in
    // a _data function, which runs before init() for its rows.
    QString m_alice, m_bob, m_aliceToken, m_bobToken;

    // The user chooses the room and the token says who is asking. They are separate arguments so
    // that a test can knock at another user's door.
    QUrl roomUrl(const QString &user, const QString &token) const
    {
        return m_backend->wsUrl(u"/parties/registry/registry-"_s + user, token);
    }

private slots:
    void init()
    {
        QVERIFY(startBackend());
        m_alice = m_state->addUser(u"alice@example.com"_s, u"Alice"_s, u"A"_s);
        m_bob = m_state->addUser(u"bob@example.com"_s, u"Bob"_s, u"B"_s);
        m_aliceToken = m_state->issueToken(m_alice);
        m_bobToken = m_state->issueToken(m_bob);
    }

    void cleanup()
    {
        stopBackend();
    }

    // The token column holds labels, not tokens, because the real ones do not exist yet when the
    // rows are built. The empty string and "nope" have no branch in the test and are sent as they
    // stand.
    void upgrade_refusals_data()
    {
        QTest::addColumn<QString>("room");
        QTest::addColumn<QString>("token");
        QTest::addColumn<int>("status");
        QTest::newRow("missing token") << u"alice"_s << QString() << 401;
        QTest::newRow("unknown token") << u"alice"_s << u"nope"_s << 401;
        QTest::newRow("expired token") << u"alice"_s << u"expired"_s << 401;
        QTest::newRow("signed out") << u"alice"_s << u"signedout"_s << 401;
        QTest::newRow("another user's room") << u"bob"_s << u"alice"_s << 403;
        QTest::newRow("own room") << u"alice"_s << u"alice"_s << 101;
    }

    void upgrade_refusals()
    {
        QFETCH(QString, room);
        QFETCH(QString, token);
        QFETCH(int, status);
        QString sent = token;
        if (token == u"alice"_s) {
            sent = m_aliceToken;
        } else if (token == u"expired"_s) {
            sent = m_state->issueToken(m_alice, 1000);
            // The clock moves by exactly the token's lifetime of 1000 ms, so the test fixes the
            // boundary: at that moment the token already counts as expired.
            m_clock.advance(1000);
        } else if (token == u"signedout"_s) {
            sent = m_state->issueToken(m_alice);
            // This is a second token for the same user, so signing it out leaves m_aliceToken
            // alone.
            m_state->signOut(sent);
        }
        WsClient client;
        const bool opened = client.open(roomUrl(room == u"alice"_s ? m_alice : m_bob, sent));
        // A status of 101 is the only one that opens a socket; in the other rows open() has to
        // report failure.
        QCOMPARE(opened, status == 101);
        const auto upgrades = m_backend->log(TestBackend::LogEntry::Kind::Upgrade);
        // Exactly one entry shows that a refusal was final and that no second upgrade was tried.
        // The exact status comes from the log.
        QCOMPARE(upgrades.size(), 1);
        QCOMPARE(upgrades.constFirst().status, status);
    }

    // Tokens count at the upgrade only. Neither signing out nor ten hours on the clock may cut a
    // socket that is already open.
    void openSocket_outlivesItsToken()
    {
        WsClient client;
        QVERIFY(client.open(roomUrl(m_alice, m_aliceToken)));
        m_state->signOut(m_aliceToken);
        m_clock.advance(10 * 3600 * 1000);
        QVERIFY(client.roundTrip());
    }

    // Pairs accepted messages with copies that differ in one detail, so each violation row names
    // the rule it breaks. The base objects differ from those of documentCreate() and
    // workspaceCreate() only where a kind has no helper or a value is of no interest.
    void forms_data()
    {
        QTest::addColumn<QJsonObject>("sent");
        QTest::addColumn<bool>("violation");
        const QJsonObject doc = documentCreate(docId, u"x"_s);
        // An update carries the same keys as a create minus the two times, which the server keeps
        // itself.
        QJsonObject update = without(without(doc, u"createdAt"_s), u"updatedAt"_s);
        const QJsonObject workspace{{u"id"_s, workspaceId}, {u"name"_s, u"W"_s}, {u"icon"_s, u"folder"_s},
                                    {u"color"_s, u"blue"_s}, {u"parentId"_s, QJsonValue::Null}, {u"ownerId"_s, u"x"_s},
                                    {u"ownerType"_s, u"user"_s}, {u"sortOrder"_s, 0}, {u"createdAt"_s, 1.0},
                                    {u"updatedAt"_s, 2.0}};
        const QJsonObject task{{u"id"_s, taskId}, {u"title"_s, u"T"_s}, {u"checked"_s, false}, {u"status"_s, u"todo"_s},
                               {u"createdBy"_s, u"x"_s}, {u"tags"_s, QJsonArray{u"a"_s}}, {u"sortOrder"_s, 1},
                               {u"createdAt"_s, 1.5}, {u"updatedAt"_s, 1.5}, {u"isDeleted"_s, false}};
        const QJsonObject schedule{{u"id"_s, taskId}, {u"taskId"_s, taskId}, {u"userId"_s, u"x"_s},
                                   {u"scheduledDate"_s, 5.0}, {u"duration"_s, 1800}};
        // The time is a large negative number and the message is still expected to pass, so times
        // before 1970 must not be rejected.
        const QJsonObject status{{u"id"_s, taskId}, {u"label"_s, u"Done"_s}, {u"color"_s, u"green"_s},
                                 {u"sortOrder"_s, 2}, {u"isCompleted"_s, true}, {u"updatedAt"_s, -62135769600000.0}};
        QTest::newRow("ping") << message(u"ping"_s) << false;
        // Unknown keys are refused even on the simplest message, so a client cannot add a field
        // unnoticed.
        QTest::newRow("ping with a key") << with(message(u"ping"_s), u"x"_s, 1) << true;
        QTest::newRow("getFullState") << message(u"getFullState"_s) << false;
        QTest::newRow("createDocument") << message(u"createDocument"_s, u"document"_s, doc) << false;
        // Compare with the updateDocument row below: a null owner is a violation in a create but
        // is accepted in an update.
        QTest::newRow("createDocument, owner null") << message(u"createDocument"_s, u"document"_s, with(doc, u"ownerId"_s, QJsonValue::Null)) << true;
        QTest::newRow("createDocument, no trashedAt") << message(u"createDocument"_s, u"document"_s, without(doc, u"trashedAt"_s)) << true;
        QTest::newRow("createDocument, lower-case id") << message(u"createDocument"_s, u"document"_s, with(doc, u"id"_s, docId.toLower())) << true;
        QTest::newRow("createDocument, time as text") << message(u"createDocument"_s, u"document"_s, with(doc, u"createdAt"_s, u"1"_s)) << true;
        QTest::newRow("updateDocument") << message(u"updateDocument"_s, u"document"_s, with(update, u"ownerId"_s, QJsonValue::Null)) << false;
        // The complete document, right for a create, is wrong here because the two times may not
        // be sent in an update.
        QTest::newRow("updateDocument with times") << message(u"updateDocument"_s, u"document"_s, doc) << true;
        QTest::newRow("createWorkspace") << message(u"createWorkspace"_s, u"workspace"_s, workspace) << false;
        // sortOrder must be a whole number, while the times may carry fractions.
        QTest::newRow("createWorkspace, fractional order") << message(u"createWorkspace"_s, u"workspace"_s, with(workspace, u"sortOrder"_s, 1.5)) << true;
        QTest::newRow("updateWorkspace") << message(u"updateWorkspace"_s, u"workspace"_s, without(without(workspace, u"createdAt"_s), u"updatedAt"_s)) << false;
        QTest::newRow("updateWorkspace, no parentId") << message(u"updateWorkspace"_s, u"workspace"_s, without(without(without(workspace, u"createdAt"_s), u"updatedAt"_s), u"parentId"_s)) << true;
        QTest::newRow("deleteDocument") << message(u"deleteDocument"_s, u"documentId"_s, docId) << false;
        QTest::newRow("deleteDocument, lower-case id") << message(u"deleteDocument"_s, u"documentId"_s, docId.toLower()) << true;
        QTest::newRow("deleteWorkspace") << message(u"deleteWorkspace"_s, u"workspaceId"_s, workspaceId) << false;
        QTest::newRow("deleteWorkspace, not a UUID") << message(u"deleteWorkspace"_s, u"workspaceId"_s, u"w1"_s) << true;
        QTest::newRow("createTask") << message(u"createTask"_s, u"task"_s, task) << false;
        // Optional keys may be left out, as in the row before, or sent with a value. The next row
        // shows the third case: sent as null they are a violation.
        QTest::newRow("createTask with optional keys") << message(u"createTask"_s, u"task"_s, with(with(task, u"dueDate"_s, 3.25), u"sourceDocumentId"_s, docId)) << false;
        QTest::newRow("createTask, null body") << message(u"createTask"_s, u"task"_s, with(task, u"body"_s, QJsonValue::Null)) << true;
        QTest::newRow("updateTask") << message(u"updateTask"_s, u"task"_s, task) << false;
        QTest::newRow("updateTask, no createdBy") << message(u"updateTask"_s, u"task"_s, without(task, u"createdBy"_s)) << true;
        QTest::newRow("createTaskSchedule") << message(u"createTaskSchedule"_s, u"taskSchedule"_s, schedule) << false;
        QTest::newRow("updateTaskSchedule") << message(u"updateTaskSchedule"_s, u"taskSchedule"_s, with(schedule, u"calendarEventId"_s, u"e1"_s)) << false;
        QTest::newRow("updateTaskSchedule, extra key") << message(u"updateTaskSchedule"_s, u"taskSchedule"_s, with(schedule, u"note"_s, u"x"_s)) << true;
        QTest::newRow("deleteTaskSchedule") << message(u"deleteTaskSchedule"_s, u"taskScheduleId"_s, taskId) << false;
        QTest::newRow("createStatusDefinition") << message(u"createStatusDefinition"_s, u"statusDefinition"_s, status) << false;
        QTest::newRow("updateStatusDefinition") << message(u"updateStatusDefinition"_s, u"statusDefinition"_s, with(status, u"icon"_s, u"check"_s)) << false;
        QTest::newRow("updateStatusDefinition, no updatedAt") << message(u"updateStatusDefinition"_s, u"statusDefinition"_s, without(status, u"updatedAt"_s)) << true;
        QTest::newRow("deleteStatusDefinition") << message(u"deleteStatusDefinition"_s, u"statusDefinitionId"_s, taskId) << false;
        QTest::newRow("updateDocumentView") << message(u"updateDocumentView"_s, u"view"_s, QJsonObject{{u"documentId"_s, docId}, {u"isPinned"_s, true}}) << false;
        // A view message changes one flag at a time; each flag is fine alone, and only the pair is
        // refused.
        QTest::newRow("updateDocumentView, two flags") << message(u"updateDocumentView"_s, u"view"_s, QJsonObject{{u"documentId"_s, docId}, {u"isPinned"_s, true}, {u"isFavorite"_s, true}}) << true;
        // Types are matched with their case, so "Ping" is not "ping".
        QTest::newRow("unknown type") << message(u"Ping"_s) << true;
        QTest::newRow("no type") << QJsonObject{{u"document"_s, doc}} << true;
    }

    // Only the form is judged. Ids and owners such as "x" belong to nobody, and a change refused
    // for that reason would still not count as a violation.
    void forms()
    {
        QFETCH(QJsonObject, sent);
        QFETCH(bool, violation);
        WsClient client;
        QVERIFY(client.open(roomUrl(m_alice, m_aliceToken)));
        client.send(sent);
        // The reply to a later ping arrives after the earlier frame was handled, so the violation
        // count is settled when it is read. It also shows that a malformed message does not cost
        // the client its socket.
        QVERIFY(client.roundTrip());
        QCOMPARE(m_backend->violations().size(), violation ? 1 : 0);
    }

    void malformedFrames_areViolations_andTheSocketStays()
    {
        WsClient client;
        QVERIFY(client.open(roomUrl(m_alice, m_aliceToken)));
        client.socket.sendTextMessage(u"{not json"_s);
        // The two bytes are not valid UTF-8 and come in a binary frame, so this covers a different
        // way to be unreadable than the broken JSON above. Together they make two violations.
        client.socket.sendBinaryMessage(QByteArray("\xff\xfe", 2));
        QVERIFY(client.roundTrip());
        QCOMPARE(m_backend->violations().size(), 2);
    }

    void oversizedFrame_closes1009()
    {
        WsClient client;
        QVERIFY(client.open(roomUrl(m_alice, m_aliceToken)));
        // The letter takes one byte in UTF-8, so the character count is the frame size: one byte
        // more than the limit.
        client.socket.sendTextMessage(QString(int(TestBackend::maxFrameBytes) + 1, u'a'));
        QVERIFY(client.waitClosed());
        // 1009 is the WebSocket close code for a message that is too big. Only this socket may go;
        // the server has to keep listening.
        QCOMPARE(int(client.socket.closeCode()), 1009);
        QVERIFY(m_backend->isListening());
    }

    // Both sockets belong to the same user, like two devices. The sender already knows its own
    // change, so it must hear nothing unless the echo switch is on.
    void changes_reachOtherSockets_notTheSender()
    {
        WsClient first, second;
        QVERIFY(first.open(roomUrl(m_alice, m_aliceToken)));
        QVERIFY(second.open(roomUrl(m_alice, m_aliceToken)));
        first.send(message(u"createDocument"_s, u"document"_s, documentCreate(docId, m_alice)));
        QVERIFY(second.waitFor(1));
        QCOMPARE(second.received.constFirst().value(u"type"_s).toString(), u"documentCreated"_s);
        QCOMPARE(second.received.constFirst().value(u"document"_s).toObject().value(u"title"_s).toString(), u"Plan"_s);
        // A create of a known id updates it.
        first.send(message(u"createDocument"_s, u"document"_s, with(documentCreate(docId, m_alice), u"title"_s, u"Plan 2"_s)));
        QVERIFY(second.waitFor(2));
        QCOMPARE(second.received.at(1).value(u"type"_s).toString(), u"documentUpdated"_s);
        // An echo would have come before the pong, so a list holding just "pong" proves that the
        // sender got neither of its two changes back.
        QVERIFY(first.roundTrip());
        QCOMPARE(first.types(), QStringList{u"pong"_s});
        // One row with the newer title: the second create replaced the stored document and did not
        // add another beside it.
        QCOMPARE(m_state->rows(m_alice, u"documents"_s).size(), 1);
        QCOMPARE(m_state->rows(m_alice, u"documents"_s).first().value(u"title"_s).toString(), u"Plan 2"_s);

        m_backend->setSwitch(u"registry/echoToSender"_s, true);
        // No such workspace was ever stored, yet the deletion is still announced. The pong is the
        // first message on this socket, so the echo is the second.
        first.send(message(u"deleteWorkspace"_s, u"workspaceId"_s, workspaceId));
        QVERIFY(first.waitFor(2));
        QCOMPARE(first.received.at(1).value(u"type"_s).toString(), u"workspaceDeleted"_s);
        QVERIFY(m_backend->violations().isEmpty());
    }

    // Starts from stored rows instead of messages, so the first thing the second socket can hear
    // is the deletion. The view row refers to the document by id and must go with it.
    void deleteDocument_removesItAndItsViews_andReachesOtherSockets()
    {
        m_state->putRow(m_alice, u"documents"_s, documentCreate(docId, m_alice));
        m_state->putRow(m_alice, u"documentViews"_s,
                        QJsonObject{{u"documentId"_s, docId}, {u"isFavorite"_s, true}, {u"isPinned"_s, false},
                                    {u"myTags"_s, QJsonArray()}, {u"sortOrder"_s, 0}, {u"lastViewedAt"_s, 1.0}});
        WsClient first, second;
        QVERIFY(first.open(roomUrl(m_alice, m_aliceToken)));
        QVERIFY(second.open(roomUrl(m_alice, m_aliceToken)));
        first.send(message(u"deleteDocument"_s, u"documentId"_s, docId));
        QVERIFY(second.waitFor(1));
        QCOMPARE(second.received.constFirst(), message(u"documentDeleted"_s, u"documentId"_s, docId));
        QVERIFY(m_state->rows(m_alice, u"documents"_s).isEmpty());
        QVERIFY(m_state->rows(m_alice, u"documentViews"_s).isEmpty());

        // A full state no longer lists it.
        first.send(message(u"getFullState"_s));
        // The sender was not told of its own deletion, so the full state is the first message it
        // receives.
        QVERIFY(first.waitFor(1));
        const QJsonObject fullState = first.received.constFirst();
        QCOMPARE(fullState.value(u"type"_s).toString(), u"fullState"_s);
        QCOMPARE(fullState.value(u"documents"_s).toArray(), QJsonArray());
        QCOMPARE(fullState.value(u"documentViews"_s).toArray(), QJsonArray());
        QVERIFY(m_backend->violations().isEmpty());
    }

    // Without the switch a repeated create acts as an update. With it the repeat is a violation
    // and leaves the stored title as it was.
    void refuseRepeatedCreates_makesASecondCreateAViolation()
    {
        m_backend->setSwitch(u"registry/refuseRepeatedCreates"_s, true);
        WsClient client;
        QVERIFY(client.open(roomUrl(m_alice, m_aliceToken)));
        client.send(message(u"createDocument"_s, u"document"_s, documentCreate(docId, m_alice)));
        QVERIFY(client.roundTrip());
        QVERIFY(m_backend->violations().isEmpty());
        client.send(message(u"createDocument"_s, u"document"_s, with(documentCreate(docId, m_alice), u"title"_s, u"Plan 2"_s)));
        QVERIFY(client.roundTrip());
        QCOMPARE(m_backend->violations().size(), 1);
        QCOMPARE(m_state->rows(m_alice, u"documents"_s).first().value(u"title"_s).toString(), u"Plan"_s);
    }

    // Update messages bring no times, and here no owner either. The server must fill the gaps from
    // the stored row and not save nulls over it.
    void updates_keepStoredTimesAndOwner()
    {
        m_state->putRow(m_alice, u"documents"_s, documentCreate(docId, m_alice));
        WsClient first, second;
        QVERIFY(first.open(roomUrl(m_alice, m_aliceToken)));
        QVERIFY(second.open(roomUrl(m_alice, m_aliceToken)));
        QJsonObject update = without(without(documentCreate(docId, m_alice), u"createdAt"_s), u"updatedAt"_s);
        first.send(message(u"updateDocument"_s, u"document"_s, with(update, u"ownerId"_s, QJsonValue::Null)));
        QVERIFY(second.waitFor(1));
        const QJsonObject stored = second.received.constFirst().value(u"document"_s).toObject();
        QCOMPARE(stored.value(u"ownerId"_s).toString(), m_alice);
        QCOMPARE(stored.value(u"createdAt"_s).toDouble(), 1700000000000.5);
        // updatedAt is the server's own time. The exact comparison holds because the test clock is
        // not advanced between the update and this line.
        QCOMPARE(stored.value(u"updatedAt"_s).toDouble(), double(m_clock.now().toMSecsSinceEpoch()));
    }

    // An edit by a grantee changes the owner's row in place. Bob must not end up with a copy among
    // his own rows, or the two would drift apart.
    void sharedItems_reachTheirViewers()
    {
        m_state->putRow(m_alice, u"documents"_s, documentCreate(docId, m_alice));
        m_state->grantAccess(docId, m_bob, u"user"_s, u"editor"_s, m_alice);
        WsClient alice, bob;
        QVERIFY(alice.open(roomUrl(m_alice, m_aliceToken)));
        QVERIFY(bob.open(roomUrl(m_bob, m_bobToken)));
        // The grantee edits the owner's document; the owner is told.
        QJsonObject update = without(without(documentCreate(docId, m_alice), u"createdAt"_s), u"updatedAt"_s);
        bob.send(message(u"updateDocument"_s, u"document"_s, with(update, u"title"_s, u"Shared"_s)));
        QVERIFY(alice.waitFor(1));
        QCOMPARE(alice.received.constFirst().value(u"type"_s).toString(), u"documentUpdated"_s);
        QCOMPARE(m_state->rows(m_alice, u"documents"_s).first().value(u"title"_s).toString(), u"Shared"_s);
        QVERIFY(m_state->rows(m_bob, u"documents"_s).isEmpty());
    }

    // A refused change sends the stored document back to the sender, so that a client which has
    // already shown the edit can return to the true state. The connection stays open and no
    // violation is recorded, as the message itself was well formed.
    void viewer_mayNotChangeAnothersDocument_andIsTold()
    {
        m_state->putRow(m_alice, u"documents"_s, documentCreate(docId, m_alice));
        m_state->grantAccess(docId, m_bob, u"user"_s, u"viewer"_s, m_alice);
        WsClient alice, bob;
        QVERIFY(alice.open(roomUrl(m_alice, m_aliceToken)));
        QVERIFY(bob.open(roomUrl(m_bob, m_bobToken)));
        QJsonObject update = without(without(documentCreate(docId, m_alice), u"createdAt"_s), u"updatedAt"_s);
        bob.send(message(u"updateDocument"_s, u"document"_s, with(update, u"title"_s, u"Mine"_s)));
        QVERIFY(bob.waitFor(1));
        const QJsonObject refusal = bob.received.constFirst();
        QCOMPARE(refusal.value(u"type"_s).toString(), u"changeRefused"_s);
        QVERIFY(!refusal.value(u"message"_s).toString().isEmpty());
        // The refusal carries the stored title "Plan" and not the "Mine" that was sent.
        QCOMPARE(refusal.value(u"document"_s).toObject().value(u"title"_s).toString(), u"Plan"_s);
        QCOMPARE(m_state->rows(m_alice, u"documents"_s).first().value(u"title"_s).toString(), u"Plan"_s);
        // A delete the viewer may not make is refused the same way.
        bob.send(message(u"deleteDocument"_s, u"documentId"_s, docId));
        QVERIFY(bob.waitFor(2));
        QCOMPARE(bob.received.at(1).value(u"type"_s).toString(), u"changeRefused"_s);
        QCOMPARE(bob.received.at(1).value(u"document"_s).toObject().value(u"id"_s).toString(), docId);
        // The row is still there after the refused delete, as the id in the refusal suggests.
        QCOMPARE(m_state->rows(m_alice, u"documents"_s).size(), 1);
        // The owner hears nothing of either.
        QVERIFY(alice.roundTrip());
        QCOMPARE(alice.types(), QStringList{u"pong"_s});
        QVERIFY(m_backend->violations().isEmpty());
    }

    // A sender who may no longer see the row is told its id, not its record, and then that it is gone.
    void refusal_withoutAccess_namesTheRowThenItsDeletion_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("document update") << u"document"_s;
        QTest::newRow("document delete") << u"deleteDocument"_s;
        QTest::newRow("workspace update") << u"workspace"_s;
    }

    // Bob has no grant at all, unlike the viewer in the test before. Sending him the record would
    // disclose it, so he gets an id and then a deletion that lets his client drop the row.
    void refusal_withoutAccess_namesTheRowThenItsDeletion()
    {
        QFETCH(QString, kind);
        m_state->putRow(m_alice, u"documents"_s, documentCreate(docId, m_alice));
        m_state->putRow(m_alice, u"workspaces"_s, workspaceCreate(workspaceId, m_alice, u"user"_s));
        WsClient bob;
        QVERIFY(bob.open(roomUrl(m_bob, m_bobToken)));
        // The kind "document" has no comparison of its own: it is the last branch, an update of
        // the document.
        const bool workspace = kind == u"workspace";
        const QString id = workspace ? workspaceId : docId;
        if (kind == u"deleteDocument") {
            bob.send(message(u"deleteDocument"_s, u"documentId"_s, docId));
        } else if (workspace) {
            QJsonObject update = without(without(workspaceCreate(workspaceId, m_alice, u"user"_s), u"createdAt"_s),
                                         u"updatedAt"_s);
            bob.send(message(u"updateWorkspace"_s, u"workspace"_s, with(update, u"name"_s, u"Mine"_s)));
        } else {
            QJsonObject update = without(without(documentCreate(docId, m_alice), u"createdAt"_s), u"updatedAt"_s);
            bob.send(message(u"updateDocument"_s, u"document"_s, with(update, u"title"_s, u"Mine"_s)));
        }
        QVERIFY(bob.roundTrip());
        // Keys and types are built from this word. For a workspace it gives "workspaceDeleted" and
        // "workspaceId", for both document cases "documentDeleted" and "documentId".
        const QString name = workspace ? u"workspace"_s : u"document"_s;
        // The order is part of the contract: first the reason, then the removal. The extra
        // parentheses keep the commas in the braces from splitting the macro's arguments.
        QCOMPARE(bob.types(), (QStringList{u"changeRefused"_s, name + u"Deleted"_s, u"pong"_s}));
        const QJsonObject refusal = bob.received.constFirst();
        QVERIFY(!refusal.contains(name));
        QCOMPARE(refusal.value(name + u"Id"_s).toString(), id);
        QCOMPARE(bob.received.at(1).value(name + u"Id"_s).toString(), id);
        QCOMPARE(m_state->rows(m_alice, u"documents"_s).first().value(u"title"_s).toString(), u"Plan"_s);
        QCOMPARE(m_state->rows(m_alice, u"workspaces"_s).first().value(u"name"_s).toString(), u"Rocket"_s);
        QVERIFY(m_backend->violations().isEmpty());
    }

    // A workspace's grant revoked: the grantee loses the workspace and the documents seen through it, not
    // a document shared on its own too.
    void workspaceGrantRevoked_itsDocumentsGoWithIt()
    {
        // Both documents lie in the shared workspace. This one also gets a grant of its own, which
        // is the only difference between the one that stays and the one that goes.
        const QString ownDocumentId = u"4D5E6F7A-8B9C-4DAE-8F1A-4B5C6D7E8F9A"_s;
        m_state->putRow(m_alice, u"workspaces"_s, workspaceCreate(workspaceId, m_alice, u"user"_s));
        m_state->putRow(m_alice, u"documents"_s, with(documentCreate(docId, m_alice), u"workspaceId"_s, workspaceId));
        m_state->putRow(m_alice, u"documents"_s,
                        with(documentCreate(ownDocumentId, m_alice), u"workspaceId"_s, workspaceId));
        m_state->setOwner(workspaceId, u"workspace"_s, m_alice);
        m_state->setOwner(ownDocumentId, u"document"_s, m_alice);
        // The grant is kept because revoking needs its id. Bob's viewer grant on the single
        // document is separate and is not touched.
        const AccessGrant grant = m_state->grantAccess(workspaceId, m_bob, u"user"_s, u"editor"_s, m_alice);
        m_state->grantAccess(ownDocumentId, m_bob, u"user"_s, u"viewer"_s, m_alice);
        WsClient bob;
        // The socket opens after the rows and grants are in place, so the messages it receives
        // come from the revocation alone.
        QVERIFY(bob.open(roomUrl(m_bob, m_bobToken)));
        QVERIFY(m_state->revokeGrant(workspaceId, grant.id));
        QVERIFY(bob.roundTrip());
        // Two deletions only: a third, for the document with its own grant, would take away
        // something Bob may still read.
        QCOMPARE(bob.types(), (QStringList{u"workspaceDeleted"_s, u"documentDeleted"_s, u"pong"_s}));
        QCOMPARE(bob.received.at(0).value(u"workspaceId"_s).toString(), workspaceId);
        QCOMPARE(bob.received.at(1).value(u"documentId"_s).toString(), docId);
    }

    // Where a document or workspace sits is the owner's affair. A collaborator sees no parent of
    // his own for it and sends null, which must not pull the item out of the owner's tree.
    void collaboratorsUpdate_keepsTheOwnersPlacement()
    {
        QJsonObject document = with(documentCreate(docId, m_alice), u"workspaceId"_s, workspaceId);
        m_state->putRow(m_alice, u"documents"_s, document);
        const QJsonObject workspace{{u"id"_s, workspaceId},   {u"name"_s, u"Apollo"_s},  {u"icon"_s, u"folder"_s},
                                    {u"color"_s, u"blue"_s},  {u"parentId"_s, parentWorkspaceId}, {u"ownerId"_s, m_alice},
                                    {u"ownerType"_s, u"user"_s}, {u"sortOrder"_s, 4},    {u"createdAt"_s, 1.0},
                                    {u"updatedAt"_s, 1.0}};
        m_state->putRow(m_alice, u"workspaces"_s, workspace);
        m_state->grantAccess(docId, m_bob, u"user"_s, u"editor"_s, m_alice);
        m_state->grantAccess(workspaceId, m_bob, u"user"_s, u"editor"_s, m_alice);
        WsClient alice, bob;
        QVERIFY(alice.open(roomUrl(m_alice, m_aliceToken)));
        QVERIFY(bob.open(roomUrl(m_bob, m_bobToken)));
        // Bob keeps neither in a workspace of his own.
        QJsonObject update = without(without(document, u"createdAt"_s), u"updatedAt"_s);
        update = with(with(update, u"title"_s, u"Typed by Bob"_s), u"workspaceId"_s, QJsonValue::Null);
        bob.send(message(u"updateDocument"_s, u"document"_s, update));
        QJsonObject renamed = without(without(workspace, u"createdAt"_s), u"updatedAt"_s);
        // Only the name should take effect. The null parent and the order 0 differ from the stored
        // parent and 4, so the checks below would notice if either were written.
        renamed = with(with(with(renamed, u"name"_s, u"Renamed"_s), u"parentId"_s, QJsonValue::Null), u"sortOrder"_s, 0);
        bob.send(message(u"updateWorkspace"_s, u"workspace"_s, renamed));
        // Alice hears one message for each of Bob's two updates. After the second, both rows are
        // stored and can be read from m_state.
        QVERIFY(alice.waitFor(2));
        const QJsonObject storedDocument = m_state->rows(m_alice, u"documents"_s).first();
        QCOMPARE(storedDocument.value(u"title"_s).toString(), u"Typed by Bob"_s);
        QCOMPARE(storedDocument.value(u"workspaceId"_s).toString(), workspaceId);
        // The broadcast must show the kept workspace as well, or Alice's client would move the
        // document although the server had not.
        QCOMPARE(alice.received.constFirst().value(u"document"_s).toObject().value(u"workspaceId"_s).toString(), workspaceId);
        const QJsonObject storedWorkspace = m_state->rows(m_alice, u"workspaces"_s).first();
        QCOMPARE(storedWorkspace.value(u"name"_s).toString(), u"Renamed"_s);
        QCOMPARE(storedWorkspace.value(u"parentId"_s).toString(), parentWorkspaceId);
        QCOMPARE(storedWorkspace.value(u"sortOrder"_s).toInt(), 4);

        // The owner's own update still moves it.
        alice.send(message(u"updateDocument"_s, u"document"_s, with(update, u"workspaceId"_s, QJsonValue::Null)));
        QVERIFY(alice.roundTrip());
        // isNull() is true only for a key that is present and null, so the key may not simply
        // vanish from the stored row.
        QVERIFY(m_state->rows(m_alice, u"documents"_s).first().value(u"workspaceId"_s).isNull());
        QVERIFY(m_backend->violations().isEmpty());
    }

    // Three documents reach Alice by three routes: her own row, a grant from Bob and her team. The
    // fourth is Bob's alone and has to stay out.
    void fullState_holdsOwnSharedAndTeamRows()
    {
        const QString shared = u"3C4D5E6F-7A8B-4C0D-9E1F-3A4B5C6D7E8F"_s;
        const QString team = u"4D5E6F7A-8B9C-4D1E-8F2A-4B5C6D7E8F9A"_s;
        const QString hidden = u"5E6F7A8B-9C0D-4E2F-9A3B-5C6D7E8F9A0B"_s;
        m_state->putRow(m_alice, u"documents"_s, documentCreate(docId, m_alice));
        m_state->putRow(m_bob, u"documents"_s, documentCreate(shared, m_bob));
        m_state->putRow(m_bob, u"documents"_s, documentCreate(hidden, m_bob));
        const BackendTeam &crew = m_state->addTeam(u"Crew"_s, m_alice);
        m_state->team(crew.id)->members.insert(m_bob, u"member"_s);
        // The team's document is stored among Bob's rows but owned by the team. Alice has no grant
        // on it, so her place in the team is what brings it into her state.
        m_state->putRow(m_bob, u"documents"_s,
                        with(with(documentCreate(team, crew.id), u"ownerType"_s, u"organization"_s), u"ownerId"_s, crew.id));
        const AccessGrant grant = m_state->grantAccess(shared, m_alice, u"user"_s, u"viewer"_s, m_bob);
        // Another person's grant and a grant on the user's own row are not the user's to see.
        m_state->grantAccess(hidden, m_bob, u"user"_s, u"editor"_s, m_bob);
        m_state->grantAccess(docId, m_bob, u"user"_s, u"editor"_s, m_alice);
        // Bob's schedule is there to show that it does not leak: Alice's list of schedules must
        // come back empty.
        m_state->putRow(m_bob, u"taskSchedules"_s, QJsonObject{{u"id"_s, taskId}});

        WsClient client;
        QVERIFY(client.open(roomUrl(m_alice, m_aliceToken)));
        client.send(message(u"getFullState"_s));
        QVERIFY(client.waitFor(1));
        const QJsonObject state = client.received.constFirst();
        QCOMPARE(state.value(u"type"_s).toString(), u"fullState"_s);
        QStringList ids;
        for (const QJsonValue &row : state.value(u"documents"_s).toArray())
            ids.append(row.toObject().value(u"id"_s).toString());
        // The rows may come in any order, so both id lists are sorted before they are compared.
        ids.sort();
        QStringList expected{docId, shared, team};
        expected.sort();
        QCOMPARE(ids, expected);
        // By default a table without rows is still sent, as an empty list, so a client can tell an
        // empty table from one that was not reported.
        for (const QString &table : BackendState::registryTables())
            QVERIFY2(state.value(table).isArray(), qPrintable(table));
        QVERIFY(state.value(u"taskSchedules"_s).toArray().isEmpty());
        // The user's grants on what others share come along, so every device of the user shows it.
        QCOMPARE(state.value(u"grants"_s).toArray(), QJsonArray{grant.toJson()});

        // With the switch on, the same request leaves empty tables out, while documents, which has
        // rows, remains.
        m_backend->setSwitch(u"registry/omitEmptyLists"_s, true);
        client.send(message(u"getFullState"_s));
        QVERIFY(client.waitFor(2));
        QVERIFY(!client.received.at(1).contains(u"taskSchedules"_s));
        QVERIFY(client.received.at(1).contains(u"documents"_s));
    }

    // Bob may write to team content if he is a member or holds an editor grant on the team's
    // workspace. The last column follows from the two before it: one of them is enough.
    void teamWrites_needAMember_data()
    {
        QTest::addColumn<QString>("write");
        QTest::addColumn<bool>("member");
        QTest::addColumn<bool>("workspaceEditor");
        QTest::addColumn<bool>("stored");
        QTest::newRow("team-owned create, non-member") << u"teamOwned"_s << false << false << false;
        QTest::newRow("create in the team's workspace, non-member") << u"inWorkspace"_s << false << false << false;
        QTest::newRow("update of a team document, non-member") << u"update"_s << false << false << false;
        QTest::newRow("team-owned create, member") << u"teamOwned"_s << true << false << true;
        QTest::newRow("create in the team's workspace, member") << u"inWorkspace"_s << true << false << true;
        QTest::newRow("create in the team's workspace, editor by grant") << u"inWorkspace"_s << false << true << true;
    }

    // Alice owns the team and its workspace, and Bob writes. The write column picks one of three
    // messages, then a single pair of outcomes is checked: stored and announced, or refused
    // without a trace on Alice's side.
    void teamWrites_needAMember()
    {
        QFETCH(QString, write);
        QFETCH(bool, member);
        QFETCH(bool, workspaceEditor);
        QFETCH(bool, stored);
        const QString teamId = m_state->addTeam(u"Rocket Team"_s, m_alice).id;
        if (member)
            m_state->team(teamId)->members.insert(m_bob, u"member"_s);
        m_state->putRow(m_alice, u"workspaces"_s, workspaceCreate(workspaceId, teamId, u"organization"_s));
        if (workspaceEditor)
            m_state->grantAccess(workspaceId, m_bob, u"user"_s, u"editor"_s, m_alice);
        // This is the team-owned create. It lies in no workspace, so only its owner links it to
        // the team; the other two kinds replace or reshape it below.
        QJsonObject document = with(with(documentCreate(docId, teamId), u"ownerType"_s, u"organization"_s),
                                    u"title"_s, u"Bob's plan"_s);
        QString type = u"createDocument"_s;
        if (write == u"inWorkspace"_s) {
            // Here Bob is the owner, so the document itself names no team. The team comes in only
            // through the workspace it is placed in.
            document = with(with(documentCreate(docId, m_bob), u"workspaceId"_s, workspaceId), u"title"_s, u"Bob's plan"_s);
        } else if (write == u"update"_s) {
            // The stored row keeps the title "Plan" while the message says "Bob's plan", so the
            // title alone tells later whether the update got through. The null owner in the
            // message means that the server must take the team from the stored row.
            m_state->putRow(m_alice, u"documents"_s, with(documentCreate(docId, teamId), u"ownerType"_s, u"organization"_s));
            document = without(without(with(document, u"ownerId"_s, QJsonValue::Null), u"createdAt"_s), u"updatedAt"_s);
            type = u"updateDocument"_s;
        }
        WsClient alice, bob;
        QVERIFY(alice.open(roomUrl(m_alice, m_aliceToken)));
        QVERIFY(bob.open(roomUrl(m_bob, m_bobToken)));
        bob.send(message(type, u"document"_s, document));
        QVERIFY(bob.roundTrip());
        // Bob's round trip comes first, so his change has been handled before Alice's ping is
        // sent. Her list of types is then complete.
        QVERIFY(alice.roundTrip());
        QVERIFY(m_backend->violations().isEmpty());
        // No holder means that the document was not stored. The title is then left empty and the
        // row is not looked up, since there would be nothing to dereference.
        const QString holder = m_state->rowOwner(u"documents"_s, docId);
        const QString title = holder.isEmpty()
            ? QString()
            : m_state->row(holder, u"documents"_s, docId)->value(u"title"_s).toString();
        if (stored) {
            QCOMPARE(title, u"Bob's plan"_s);
            QCOMPARE(bob.types(), QStringList{u"pong"_s});
            QCOMPARE(alice.types(), (QStringList{u"documentCreated"_s, u"pong"_s}));
            return;
        }
        // Refused: nothing stored or sent on; the sender hears why, then the row as the server has it.
        QCOMPARE(title, write == u"update"_s ? u"Plan"_s : QString());
        QCOMPARE(alice.types(), QStringList{u"pong"_s});
        // Bob is told of a deletion even in the update case, where the document still exists,
        // because he has no access to it.
        QCOMPARE(bob.types(), (QStringList{u"changeRefused"_s, u"documentDeleted"_s, u"pong"_s}));
        const QJsonObject refusal = bob.received.constFirst();
        QCOMPARE(refusal.value(u"message"_s).toString(), u"Not a member of this team"_s);
        // The refusal names the team even for the create in the workspace, where the message
        // itself did not mention it.
        QCOMPARE(refusal.value(u"organizationId"_s).toString(), teamId);
        QCOMPARE(refusal.value(u"documentId"_s).toString(), docId);
        QCOMPARE(bob.received.at(1).value(u"documentId"_s).toString(), docId);
    }

    // Leaving a team and the end of the team itself must look the same to the member, so both rows
    // share one set of expectations.
    void endedMembership_tellsTheUser_data()
    {
        QTest::addColumn<bool>("deleteTeam");
        QTest::newRow("removed from the team") << false;
        QTest::newRow("team deleted") << true;
    }

    void endedMembership_tellsTheUser()
    {
        QFETCH(bool, deleteTeam);
        const QString teamId = m_state->addTeam(u"Rocket Team"_s, m_alice).id;
        m_state->team(teamId)->members.insert(m_bob, u"member"_s);
        m_state->putRow(m_alice, u"workspaces"_s, workspaceCreate(workspaceId, teamId, u"organization"_s));
        // The document belongs to Alice, not to the team. Bob sees it only through the team's
        // workspace, so it must disappear for him together with that workspace.
        m_state->putRow(m_alice, u"documents"_s, with(documentCreate(docId, m_alice), u"workspaceId"_s, workspaceId));
        WsClient bob;
        QVERIFY(bob.open(roomUrl(m_bob, m_bobToken)));
        // QVERIFY works as a single statement, so it can stand in an if and else without braces.
        if (deleteTeam)
            QVERIFY(m_state->removeTeam(teamId));
        else
            QVERIFY(m_state->removeMember(teamId, m_bob));
        QVERIFY(bob.roundTrip());
        QStringList types = bob.types();
        // The order of the three notices is left open here, so the types are sorted; "pong" falls
        // between them by the alphabet only.
        types.sort();
        QCOMPARE(types, (QStringList{u"documentDeleted"_s, u"organizationRemoved"_s, u"pong"_s, u"workspaceDeleted"_s}));
        for (const QJsonObject &received : std::as_const(bob.received)) {
            if (received.value(u"type"_s).toString() == u"organizationRemoved"_s)
                QCOMPARE(received.value(u"organizationId"_s).toString(), teamId);
        }
        // Besides telling Bob's client, the server itself must have dropped his access.
        QVERIFY(!m_state->hasAccess(workspaceId, m_bob));
        QVERIFY(m_backend->violations().isEmpty());
    }

    // One acceptance has two audiences. Bob's registry learns of a document that is new to him,
    // and the document's access room, where Alice listens, learns who has joined.
    void acceptedInvitation_tellsRegistryAndRoom()
    {
        m_state->putRow(m_alice, u"documents"_s, documentCreate(docId, m_alice));
        m_state->setOwner(docId, u"document"_s, m_alice);
        // The second argument is the invitation's id, which acceptInvitation() needs below; taskId
        // is borrowed for it. The invitation is addressed to Bob's email and not to his user id.
        m_state->createInvitation(docId, taskId, u"bob@example.com"_s, u"editor"_s, m_alice);
        WsClient bob, room;
        // Both sockets are open before the invitation is accepted, so neither can miss its notice.
        QVERIFY(bob.open(roomUrl(m_bob, m_bobToken)));
        QVERIFY(room.open(m_backend->wsUrl(u"/parties/access/access-"_s + docId, m_aliceToken)));
        QVERIFY(m_state->acceptInvitation(taskId, m_bob).has_value());
        QVERIFY(bob.waitFor(1));
        QCOMPARE(bob.received.constFirst().value(u"type"_s).toString(), u"documentCreated"_s);
        QCOMPARE(bob.received.constFirst().value(u"document"_s).toObject().value(u"id"_s).toString(), docId);
        QVERIFY(room.waitFor(1));
        QCOMPARE(room.received.constFirst().value(u"type"_s).toString(), u"invitationAccepted"_s);
        QCOMPARE(room.received.constFirst().value(u"grant"_s).toObject().value(u"grantedToId"_s).toString(), m_bob);
    }

    void bulkSeeding_reachesTheFullState()
    {
        QList<QJsonObject> rows;
        rows.reserve(100000);
        for (int i = 0; i < 100000; ++i) {
            // The counter fills the last group of the id, padded to 12 digits: row 42 gets
            // 00000000-0000-4000-8000-000000000042. The ids stay unique and keep the form of a
            // UUID.
            rows.append({{u"id"_s, u"00000000-0000-4000-8000-%1"_s.arg(i, 12, 10, QLatin1Char('0'))}, {u"title"_s, u"T"_s},
                         {u"checked"_s, false}, {u"status"_s, u"todo"_s}, {u"createdBy"_s, m_alice},
                         {u"tags"_s, QJsonArray()}, {u"sortOrder"_s, i}, {u"createdAt"_s, 1.0}, {u"updatedAt"_s, 1.0},
                         {u"isDeleted"_s, false}});
        }
        // The rows are handed over in one call and before the socket opens, so the socket gets
        // them through the full state and not as single changes.
        m_state->seedRows(m_alice, u"tasks"_s, rows);
        WsClient client;
        QVERIFY(client.open(roomUrl(m_alice, m_aliceToken)));
        client.send(message(u"getFullState"_s));
        // A reply with 100000 tasks takes longer to build, send and parse than a usual message, so
        // the wait has a limit of its own.
        QVERIFY(QTest::qWaitFor([&] { return !client.received.isEmpty(); }, waitLimit(60000)));
        QCOMPARE(client.received.constFirst().value(u"tasks"_s).toArray().size(), 100000);
    }
};

// Runs the slots with a core application, which supplies the event loop that the sockets need
// without a display. The moc include after it is required because the class with Q_OBJECT is
// defined in a source file.
QTEST_GUILESS_MAIN(BackendRegistryTest)
#include "tst_backendregistry.moc"
