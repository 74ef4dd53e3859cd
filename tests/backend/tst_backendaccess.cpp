// The access room: room names and tokens, message forms, permissions and the change broadcast.
#include "backendfixture.h"
#include "wsclient.h"

#include <backend/testbackend.h>

using namespace Qt::StringLiterals;
using namespace tolvu::testsupport;

namespace {

// The ids are upper-case and contain letters, so toLower() in the data tables really yields a
// different id, which the backend must refuse.
const QString resourceId = u"6F7A8B9C-0D1E-4F3A-8B4C-6D7E8F9A0B1C"_s;
const QString invitationId = u"7A8B9C0D-1E2F-4A4B-9C5D-7E8F9A0B1C2D"_s;
const QString childId = u"8B9C0D1E-2F3A-4B5C-8D6E-8F9A0B1C2D3E"_s;

// An empty key leaves the second field out altogether: accessMessage("ping") is just {"type":
// "ping"}, with no null beside it.
QJsonObject accessMessage(const QString &type, const QString &key = {}, const QJsonValue &value = {})
{
    QJsonObject object{{u"type"_s, type}};
    if (!key.isEmpty())
        object.insert(key, value);
    return object;
}

// The role is a parameter so that forms_data can build a message that is wrong in its role alone.
QJsonObject invitationMessage(const QString &role = u"editor"_s)
{
    return accessMessage(u"createInvitation"_s, u"invitation"_s,
                         QJsonObject{{u"id"_s, invitationId}, {u"invitedEmail"_s, u"bob@example.com"_s},
                                     {u"role"_s, role}, {u"resourceType"_s, u"document"_s}});
}

} // namespace

// Each test gets two users: Alice, who takes ownership of the resource, and Bob, who starts
// without access to it. Permissions are changed either through a socket or directly on m_state,
// and the sockets are then checked for what they were told.
class BackendAccessTest final : public BackendFixture
{
    Q_OBJECT

private:
    QString m_alice, m_bob, m_aliceToken, m_bobToken;

    QUrl roomUrl(const QString &id, const QString &token) const
    {
        // An empty token stands for a client that presents none, as the "no token" row needs.
        return m_backend->wsUrl(u"/parties/access/access-"_s + id, token);
    }

    // Joins as the owner: announces ownership and reads the access list.
    bool joinAsOwner(WsClient &client)
    {
        if (!client.open(roomUrl(resourceId, m_aliceToken)))
            return false;
        // Ownership is announced first so that the list already names the owner. The announcement
        // gets no reply of its own, so the first message received is the access list, and later
        // calls count on from it: waitFor(2) awaits the next message.
        client.send(QJsonObject{{u"type"_s, u"initializeOwnership"_s}, {u"ownerId"_s, m_alice},
                                {u"ownerType"_s, u"user"_s}, {u"resourceType"_s, u"document"_s}});
        client.send(accessMessage(u"getAccessList"_s));
        return client.waitFor(1);
    }

private slots:
    void init()
    {
        QVERIFY(startBackend());
        // Users and tokens live in m_state, which startBackend() has just replaced, so they must
        // be made again for each test.
        m_alice = m_state->addUser(u"alice@example.com"_s);
        m_bob = m_state->addUser(u"bob@example.com"_s);
        m_aliceToken = m_state->issueToken(m_alice);
        m_bobToken = m_state->issueToken(m_bob);
    }

    void cleanup()
    {
        stopBackend();
    }

    void upgrade_refusals_data()
    {
        // Status 101 stands for an accepted upgrade. The two 404 rows carry a valid token and the
        // 401 row a valid id, so each refusal has one cause.
        QTest::addColumn<QString>("room");
        QTest::addColumn<bool>("withToken");
        QTest::addColumn<int>("status");
        QTest::newRow("lower-case id") << resourceId.toLower() << true << 404;
        QTest::newRow("not a UUID") << u"doc1"_s << true << 404;
        QTest::newRow("no token") << resourceId << false << 401;
        QTest::newRow("upper-case id") << resourceId << true << 101;
    }

    void upgrade_refusals()
    {
        QFETCH(QString, room);
        QFETCH(bool, withToken);
        QFETCH(int, status);
        WsClient client;
        QCOMPARE(client.open(roomUrl(room, withToken ? m_aliceToken : QString())), status == 101);
        // The test makes a single upgrade attempt, so the first entry of this kind is the one
        // under test.
        QCOMPARE(m_backend->log(TestBackend::LogEntry::Kind::Upgrade).constFirst().status, status);
    }

    // The owner's messages are checked by position: 0 access list, 1 invitationCreated, 2
    // invitationAccepted, 3 second access list, 4 accessRevoked. A message added to or dropped
    // from the flow shifts all later positions and wait counts.
    void ownerFlow_listsAndBroadcasts()
    {
        WsClient owner, bystander;
        QVERIFY(joinAsOwner(owner));
        QCOMPARE(owner.received.constFirst().value(u"type"_s).toString(), u"accessList"_s);
        QCOMPARE(owner.received.constFirst().value(u"ownerId"_s).toString(), m_alice);
        QVERIFY(owner.received.constFirst().value(u"grants"_s).toObject().isEmpty());
        // A valid token is enough to join the room; access decides what the socket is then told.
        QVERIFY(bystander.open(roomUrl(resourceId, m_bobToken)));

        owner.send(invitationMessage());
        QVERIFY(owner.waitFor(2));
        QCOMPARE(owner.received.at(1).value(u"type"_s).toString(), u"invitationCreated"_s);
        const QJsonObject invitation = owner.received.at(1).value(u"invitation"_s).toObject();
        QCOMPARE(invitation.value(u"id"_s).toString(), invitationId);
        QCOMPARE(invitation.value(u"status"_s).toString(), u"pending"_s);
        QCOMPARE(invitation.value(u"invitedBy"_s).toString(), m_alice);
        QVERIFY(invitation.value(u"invitedAt"_s).isDouble());

        // Without access the list is empty and no change reaches the socket.
        bystander.send(accessMessage(u"getAccessList"_s));
        QVERIFY(bystander.waitFor(1));
        QVERIFY(bystander.received.constFirst().value(u"invitations"_s).toObject().isEmpty());
        // The pong comes after anything sent earlier on this socket, so finding only the list and
        // the pong proves that invitationCreated was held back, without waiting for a timeout.
        QVERIFY(bystander.roundTrip());
        QCOMPARE(bystander.types(), (QStringList{u"accessList"_s, u"pong"_s}));

        // The invitation is accepted on the state, not through a socket, yet both sockets must
        // hear of it: broadcasts follow changes of state, whoever makes them.
        const auto grant = m_state->acceptInvitation(invitationId, m_bob);
        QVERIFY(grant.has_value());
        QVERIFY(owner.waitFor(3));
        QCOMPARE(owner.received.at(2).value(u"type"_s).toString(), u"invitationAccepted"_s);
        QVERIFY(bystander.waitFor(3)); // now with access
        owner.send(accessMessage(u"getAccessList"_s));
        QVERIFY(owner.waitFor(4));
        // Grants are keyed by their own id, not by the user's.
        QVERIFY(owner.received.at(3).value(u"grants"_s).toObject().contains(grant->id));

        owner.send(accessMessage(u"revokeAccess"_s, u"grantId"_s, grant->id));
        QVERIFY(owner.waitFor(5));
        // The socket that asked for the revocation gets the broadcast as well; it serves as the
        // confirmation.
        QCOMPARE(owner.received.at(4).value(u"type"_s).toString(), u"accessRevoked"_s);
        QCOMPARE(owner.received.at(4).value(u"grantId"_s).toString(), grant->id);
        QVERIFY(m_backend->violations().isEmpty());
    }

    void changesByOthers_getError_data()
    {
        // These messages are all well formed, so an error can only come from the sender's role or
        // from the id named. The revoke and decline rows borrow invitationId, which this test
        // never creates as a grant or an invitation.
        QTest::addColumn<QJsonObject>("sent");
        QTest::newRow("createInvitation") << invitationMessage();
        QTest::newRow("revokeAccess") << accessMessage(u"revokeAccess"_s, u"grantId"_s, invitationId);
        QTest::newRow("declineInvitation") << accessMessage(u"declineInvitation"_s, u"invitationId"_s, invitationId);
        QTest::newRow("setChildren") << accessMessage(u"setChildren"_s, u"children"_s, QJsonObject());
        QTest::newRow("addChild") << accessMessage(u"addChild"_s, u"child"_s, QJsonObject{{u"id"_s, childId}, {u"title"_s, u"C"_s}});
        QTest::newRow("removeChild") << accessMessage(u"removeChild"_s, u"childId"_s, childId);
    }

    void changesByOthers_getError()
    {
        QFETCH(QJsonObject, sent);
        WsClient owner, editor;
        QVERIFY(joinAsOwner(owner));
        // An editor has access to the resource but may not change who else has it.
        m_state->grantAccess(resourceId, m_bob, u"user"_s, u"editor"_s, m_alice);
        QVERIFY(editor.open(roomUrl(resourceId, m_bobToken)));
        editor.send(sent);
        QVERIFY(editor.waitFor(1));
        QCOMPARE(editor.received.constFirst().value(u"type"_s).toString(), u"error"_s);
        QVERIFY(editor.received.constFirst().value(u"message"_s).isString());
        // An admin may.
        m_state->grantAccess(resourceId, m_bob, u"user"_s, u"admin"_s, m_alice);
        // Bob's socket stays open across the change of role, so the role has to be looked up for
        // each message and not remembered from the upgrade.
        m_state->createInvitation(resourceId, u"9C0D1E2F-3A4B-4C6D-9E7F-9A0B1C2D3E4F"_s, u"c@example.com"_s,
                                  u"viewer"_s, m_alice);
        // Drops the earlier error, which would otherwise be found again by the check below.
        editor.received.clear();
        editor.send(sent);
        QVERIFY(editor.roundTrip());
        // Only the createInvitation row has to pass without an error here; for the other rows the
        // second half is already true.
        QVERIFY(!editor.types().contains(u"error"_s) || sent.value(u"type"_s) != u"createInvitation"_s);
        // A refusal for lack of rights is not a violation; those are kept for messages of the
        // wrong form.
        QVERIFY(m_backend->violations().isEmpty());
    }

    void forms_data()
    {
        // The owner sends every row, so rights play no part and the violation column depends on
        // the form alone. Extra keys, missing keys, wrong value types and ids in the wrong case
        // each count.
        QTest::addColumn<QJsonObject>("sent");
        QTest::addColumn<bool>("violation");
        QTest::newRow("ping") << accessMessage(u"ping"_s) << false;
        QTest::newRow("getAccessList") << accessMessage(u"getAccessList"_s) << false;
        QTest::newRow("getAccessList with an id") << accessMessage(u"getAccessList"_s, u"resourceId"_s, resourceId) << true;
        QTest::newRow("createInvitation") << invitationMessage() << false;
        QTest::newRow("createInvitation, bad role") << invitationMessage(u"owner"_s) << true;
        QTest::newRow("createInvitation, lower-case id")
            << accessMessage(u"createInvitation"_s, u"invitation"_s,
                             QJsonObject{{u"id"_s, invitationId.toLower()}, {u"invitedEmail"_s, u"b@x"_s},
                                         {u"role"_s, u"viewer"_s}, {u"resourceType"_s, u"document"_s}})
            << true;
        QTest::newRow("setChildren") << accessMessage(u"setChildren"_s, u"children"_s, QJsonObject{{childId, QJsonObject{{u"id"_s, childId}, {u"title"_s, u"C"_s}}}}) << false;
        // Each key in children must equal the id of the record under it; here the key is "x".
        QTest::newRow("setChildren, key differs from id") << accessMessage(u"setChildren"_s, u"children"_s, QJsonObject{{u"x"_s, QJsonObject{{u"id"_s, childId}, {u"title"_s, u"C"_s}}}}) << true;
        QTest::newRow("addChild") << accessMessage(u"addChild"_s, u"child"_s, QJsonObject{{u"id"_s, childId}, {u"title"_s, u"C"_s}}) << false;
        QTest::newRow("addChild, no title") << accessMessage(u"addChild"_s, u"child"_s, QJsonObject{{u"id"_s, childId}}) << true;
        QTest::newRow("removeChild") << accessMessage(u"removeChild"_s, u"childId"_s, childId) << false;
        QTest::newRow("revokeAccess, number") << accessMessage(u"revokeAccess"_s, u"grantId"_s, 5) << true;
        QTest::newRow("declineInvitation, missing id") << accessMessage(u"declineInvitation"_s) << true;
        QTest::newRow("initializeOwnership, other owner")
            << QJsonObject{{u"type"_s, u"initializeOwnership"_s}, {u"ownerId"_s, u"someone"_s}, {u"ownerType"_s, u"user"_s}, {u"resourceType"_s, u"document"_s}}
            << true;
        // Differs from getAccessList only in the case of one letter: types are matched exactly.
        QTest::newRow("unknown type") << accessMessage(u"getAccesslist"_s) << true;
    }

    void forms()
    {
        QFETCH(QJsonObject, sent);
        QFETCH(bool, violation);
        WsClient owner;
        QVERIFY(joinAsOwner(owner));
        owner.send(sent);
        // The count is read only after the pong, when the message sent before it has been handled.
        QVERIFY(owner.roundTrip());
        // One bad message must be recorded exactly once.
        QCOMPARE(m_backend->violations().size(), violation ? 1 : 0);
    }

    void workspaceChildren_inheritAccess()
    {
        WsClient owner;
        QVERIFY(owner.open(roomUrl(resourceId, m_aliceToken)));
        owner.send(QJsonObject{{u"type"_s, u"initializeOwnership"_s}, {u"ownerId"_s, m_alice},
                               {u"ownerType"_s, u"user"_s}, {u"resourceType"_s, u"workspace"_s}});
        // No access list is requested here, so childAdded is the first message to arrive.
        owner.send(accessMessage(u"addChild"_s, u"child"_s, QJsonObject{{u"id"_s, childId}, {u"title"_s, u"C"_s}}));
        QVERIFY(owner.waitFor(1));
        QCOMPARE(owner.types(), QStringList{u"childAdded"_s});
        QVERIFY(!m_state->hasAccess(childId, m_bob));
        // The grant names the workspace alone and comes after the child was added, yet Bob must
        // end up with the same role, viewer, on the child.
        m_state->grantAccess(resourceId, m_bob, u"user"_s, u"viewer"_s, m_alice);
        QCOMPARE(m_state->roleOf(childId, m_bob), u"viewer"_s);
    }
};

QTEST_GUILESS_MAIN(BackendAccessTest)
#include "tst_backendaccess.moc"
