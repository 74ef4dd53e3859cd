// The relayed collaboration rooms' rules: who may join a document's room, whose frames may change it,
// whose sockets close when access ends, and that the token stays at the gate. A recording WebSocket
// server stands in for the collaboration server behind the relay.
#include "backendfixture.h"

#include <backend/collabroom.h>
#include <backend/testbackend.h>

#include <QHostAddress>
#include <QJsonObject>
#include <QTest>
#include <QWebSocket>
#include <QWebSocketServer>

using namespace Qt::StringLiterals;
using namespace tolvu::testsupport;

namespace {

const QString docId = u"0F8E2C1A-3B4D-4E5F-8A6B-7C8D9E0F1A2B"_s;
const QString workspaceId = u"1A2B3C4D-5E6F-4A8B-9C0D-1E2F3A4B5C6D"_s;
const QString unknownId = u"5E6F7A8B-9C0D-4E1F-8A2B-5C6D7E8F9A0B"_s;
const QString prefix = u"/parties/main/"_s;

// The owner and ownerType arguments have to agree: a user id goes with "user", a team id with
// "organization".
QJsonObject documentRow(const QString &id, const QString &owner, const QString &ownerType = u"user"_s,
                        const QJsonValue &workspace = QJsonValue::Null)
{
    return {{u"id"_s, id},          {u"title"_s, u"Plan"_s},   {u"description"_s, u""_s},
            {u"workspaceId"_s, workspace}, {u"ownerId"_s, owner}, {u"ownerType"_s, ownerType},
            {u"createdAt"_s, 1.7e12}, {u"updatedAt"_s, 1.7e12}, {u"isTrashed"_s, false},
            {u"trashedAt"_s, QJsonValue::Null}};
}

// The collaboration server's stand-in: the path each socket asked for and the frames it got.
class RecordingRoomServer final : public QObject
{
public:
    // One newConnection signal may stand for several queued sockets, so the handler takes pending
    // connections until nextPendingConnection returns null.
    RecordingRoomServer() : m_server(u"rooms"_s, QWebSocketServer::NonSecureMode)
    {
        connect(&m_server, &QWebSocketServer::newConnection, this, [this] {
            while (QWebSocket *socket = m_server.nextPendingConnection()) {
                socket->setParent(this);
                // Dropping scheme and authority leaves path and query. A token parameter that got
                // through would be recorded, as in /parties/main/doc-X?token=T, which lets join
                // notice it.
                paths.append(socket->requestUrl().toString(QUrl::RemoveScheme | QUrl::RemoveAuthority));
                connect(socket, &QWebSocket::binaryMessageReceived, this,
                        [this](const QByteArray &bytes) { frames.append(bytes); });
            }
        });
    }
    // Port 0 lets the system choose a free port, so port() gives a usable number only after this
    // has succeeded.
    bool listen() { return m_server.listen(QHostAddress::LocalHost, 0); }
    quint16 port() const { return m_server.serverPort(); }

    QStringList paths;
    QList<QByteArray> frames;

private:
    QWebSocketServer m_server;
};

// A page's socket to a room through the relay.
struct RoomClient
{
    QWebSocket socket;
    bool closed = false;
    int status = 0; // close code once closed

    RoomClient()
    {
        QObject::connect(&socket, &QWebSocket::disconnected, &socket, [this] {
            closed = true;
            status = int(socket.closeCode());
        });
    }
    bool open(const QUrl &url)
    {
        socket.open(url);
        // The wait also runs the event loop that m_rooms depends on. It ends early when the socket
        // closes, so the state is checked again: a closed socket makes open return false, as does
        // running out of the 5 seconds.
        return QTest::qWaitFor([this] { return socket.state() == QAbstractSocket::ConnectedState || closed; }, 5000)
            && socket.state() == QAbstractSocket::ConnectedState;
    }
};

} // namespace

// Every test gets a newly started backend with the same three users and a team, while m_rooms
// listens once and is shared by the whole run, so init has to empty its records. A test joins
// through roomUrl and RoomClient::open, reads the gate's answer with upgradeStatus, and uses
// relayed to see which frames came out on the far side.
class BackendCollabRoomTest final : public BackendFixture
{
    Q_OBJECT

private:
    RecordingRoomServer m_rooms;
    QString m_alice, m_bob, m_carol, m_aliceToken, m_bobToken, m_carolToken, m_teamId;

    QUrl roomUrl(const QString &documentId, const QString &token) const
    {
        return m_backend->wsUrl(prefix + u"doc-"_s + documentId, token);
    }

    // The status the upgrade to a room got, from the backend's log.
    int upgradeStatus(const QString &documentId) const
    {
        const QList<TestBackend::LogEntry> upgrades = m_backend->log(TestBackend::LogEntry::Kind::Upgrade);
        // Searching from the newest entry gives the latest attempt. In
        // accessEnds_closesTheUsersSockets the same document already has two entries with 101 when
        // the refused join adds its 403.
        for (qsizetype i = upgrades.size() - 1; i >= 0; --i) {
            if (upgrades.at(i).rawPath.contains(documentId.toUtf8()))
                return upgrades.at(i).status;
        }
        return 0;
    }

    // Sends the frames and a marker, and answers the frames (not the marker) that reached the room.
    QList<QByteArray> relayed(RoomClient &client, const QList<QByteArray> &frames)
    {
        const qsizetype before = m_rooms.frames.size();
        for (const QByteArray &frame : frames)
            client.socket.sendBinaryMessage(frame);
        // The marker begins with 0x01 like the awareness frames, so a viewer's marker is relayed
        // too. It is sent last, and a WebSocket keeps its order, so once it arrives, any frame
        // still missing is known to have been blocked. The length 8 is spelled out because the
        // zero byte would otherwise end the string.
        const QByteArray marker("\x01\x00marker", 8);
        client.socket.sendBinaryMessage(marker);
        // If the marker fails to arrive, the answer is a list with a telling text, since an empty
        // one would look as if the frames had been blocked.
        if (!QTest::qWaitFor([&] { return m_rooms.frames.contains(marker); }, 5000))
            return {QByteArray("no marker")};
        QList<QByteArray> got = m_rooms.frames.mid(before);
        got.removeAll(marker);
        // Without this the next call would find the old marker at once and return before its own
        // frames had arrived.
        m_rooms.frames.removeAll(marker);
        return got;
    }

private slots:
    void initTestCase() { QVERIFY(m_rooms.listen()); }

    void init()
    {
        QVERIFY(startBackend());
        m_backend->relayRooms(prefix, m_rooms.port());
        m_alice = m_state->addUser(u"alice@example.com"_s);
        m_bob = m_state->addUser(u"bob@example.com"_s);
        m_carol = m_state->addUser(u"carol@example.com"_s);
        m_aliceToken = m_state->issueToken(m_alice);
        m_bobToken = m_state->issueToken(m_bob);
        m_carolToken = m_state->issueToken(m_carol);
        m_teamId = m_state->addTeam(u"Rocket Team"_s, m_alice).id;
        // Makes carol a member of alice's team but gives her nothing on docId, so the same user
        // serves both the allowed team case and the 403 case of join.
        m_state->team(m_teamId)->members.insert(m_carol, u"member"_s);
        m_state->putRow(m_alice, u"documents"_s, documentRow(docId, m_alice));
        m_state->setOwner(docId, u"document"_s, m_alice);
        m_rooms.paths.clear();
        m_rooms.frames.clear();
    }

    void cleanup()
    {
        // Read before stopBackend, while the backend still runs, and checked after it: QVERIFY2
        // returns on failure, which would otherwise skip the stop.
        const QStringList violations = m_backend->violations();
        stopBackend();
        QVERIFY2(violations.isEmpty(), qPrintable(violations.join(u'\n')));
    }

    void join_data()
    {
        // The status is the HTTP answer to the upgrade, 101 meaning the socket was accepted. The
        // room "team" is a placeholder that join replaces with the id of a team-owned document.
        QTest::addColumn<QString>("room");
        QTest::addColumn<QString>("who");
        QTest::addColumn<int>("status");
        QTest::newRow("the owner") << docId << u"alice"_s << 101;
        QTest::newRow("a viewer") << docId << u"bob viewer"_s << 101;
        QTest::newRow("a member of the owning team") << u"team"_s << u"carol"_s << 101;
        QTest::newRow("someone who may not see it") << docId << u"carol"_s << 403;
        QTest::newRow("no token") << docId << u"nobody"_s << 401;
        QTest::newRow("an expired token") << docId << u"expired"_s << 401;
        QTest::newRow("a signed-out token") << docId << u"signed out"_s << 401;
        // The last three rows fix the rule for a document without an owner: a caller needs no
        // token, but one that is sent must still be good, so an expired token gets 401 instead of
        // being treated as absent.
        QTest::newRow("a document nobody owns yet, no token") << unknownId << u"nobody"_s << 101;
        QTest::newRow("a document nobody owns yet, anyone") << unknownId << u"carol"_s << 101;
        QTest::newRow("a document nobody owns yet, a bad token") << unknownId << u"expired"_s << 401;
    }

    void join()
    {
        QFETCH(QString, room);
        QFETCH(QString, who);
        QFETCH(int, status);
        const QString teamDocument = u"6F7A8B9C-0D1E-4F2A-8B3C-6D7E8F9A0B1C"_s;
        m_state->putRow(m_alice, u"documents"_s, documentRow(teamDocument, m_teamId, u"organization"_s));
        m_state->grantAccess(docId, m_bob, u"user"_s, u"viewer"_s, m_alice);
        // "nobody" matches no branch and leaves the token empty. For "expired" and "signed out"
        // the assignment inside the call issues a fresh token for carol, stores it and invalidates
        // that same one, instead of using m_carolToken.
        QString token;
        if (who == u"alice")
            token = m_aliceToken;
        else if (who == u"bob viewer")
            token = m_bobToken;
        else if (who == u"carol")
            token = m_carolToken;
        else if (who == u"expired")
            m_state->expireToken(token = m_state->issueToken(m_carol));
        else if (who == u"signed out")
            m_state->signOut(token = m_state->issueToken(m_carol));
        const QString documentId = room == u"team" ? teamDocument : room;
        RoomClient client;
        const bool opened = client.open(roomUrl(documentId, token.isEmpty() ? QString() : token));
        QCOMPARE(opened, status == 101);
        QCOMPARE(upgradeStatus(documentId), status);
        if (opened) {
            // The collaboration server is asked for the room without the token.
            QVERIFY(QTest::qWaitFor([&] { return !m_rooms.paths.isEmpty(); }, 5000));
            QVERIFY2(m_rooms.paths.constLast().startsWith(prefix + u"doc-"_s + documentId), qPrintable(m_rooms.paths.constLast()));
            QVERIFY2(!m_rooms.paths.constLast().contains(u"token"_s), qPrintable(m_rooms.paths.constLast()));
        }
    }

    // Someone who may only view changes nothing in the room: state requests and awareness pass, the
    // document's updates do not; an editor's pass.
    void frames_ofViewers_changeNothing_data()
    {
        QTest::addColumn<QString>("role");
        QTest::addColumn<bool>("writes");
        QTest::newRow("viewer") << u"viewer"_s << false;
        QTest::newRow("commenter") << u"commenter"_s << false;
        QTest::newRow("editor") << u"editor"_s << true;
    }

    void frames_ofViewers_changeNothing()
    {
        QFETCH(QString, role);
        QFETCH(bool, writes);
        m_state->grantAccess(docId, m_bob, u"user"_s, role, m_alice);
        RoomClient bob;
        QVERIFY(bob.open(roomUrl(docId, m_bobToken)));
        // The first two bytes set these frames apart: 0 0 for the state request, 0 1 for the
        // reply, 0 2 for the update, and a leading 1 for awareness. Explicit lengths are needed
        // because the first three start with a zero byte and would otherwise become empty arrays.
        const QByteArray stateRequest("\x00\x00\x01\x00", 4);
        const QByteArray reply("\x00\x01\x02\x00\x00", 5);
        const QByteArray update("\x00\x02\x05\x01\x02\x03\x04\x05", 8);
        const QByteArray awareness("\x01\x03\x01\x02\x03", 5);
        const QList<QByteArray> expected = writes ? QList<QByteArray>{stateRequest, reply, update, awareness}
                                                  : QList<QByteArray>{stateRequest, awareness};
        QCOMPARE(relayed(bob, {stateRequest, reply, update, awareness}), expected);
        // Made an editor while in the room, the same socket's updates pass from then on.
        if (!writes) {
            // The role is edited in place, without a new join or a new token, so the update can
            // pass only if the role is looked up again after the upgrade.
            for (AccessGrant &grant : m_state->resource(docId)->grants)
                grant.role = u"editor"_s;
            QCOMPARE(relayed(bob, {update}), QList<QByteArray>{update});
        }
    }

    // When a user's access ends, that user's sockets on the room close with 4403 and a join again is
    // refused; the owner's stay.
    void accessEnds_closesTheUsersSockets_data()
    {
        QTest::addColumn<QString>("route");
        QTest::newRow("share revoked") << u"revoke"_s;
        QTest::newRow("workspace share revoked") << u"revoke workspace"_s;
        QTest::newRow("removed from the team") << u"removed"_s;
        QTest::newRow("team deleted") << u"team deleted"_s;
    }

    void accessEnds_closesTheUsersSockets()
    {
        QFETCH(QString, route);
        QString documentId = docId;
        QString grantId;
        if (route == u"revoke") {
            grantId = m_state->grantAccess(docId, m_bob, u"user"_s, u"editor"_s, m_alice).id;
        } else if (route == u"revoke workspace") {
            m_state->putRow(m_alice, u"workspaces"_s,
                            {{u"id"_s, workspaceId}, {u"name"_s, u"Plans"_s}, {u"icon"_s, u"folder"_s},
                             {u"color"_s, u"blue"_s}, {u"parentId"_s, QJsonValue::Null}, {u"ownerId"_s, m_alice},
                             {u"ownerType"_s, u"user"_s}, {u"sortOrder"_s, 0}, {u"createdAt"_s, 1.7e12},
                             {u"updatedAt"_s, 1.7e12}});
            // Stores the row from init again under the same id, now with a workspaceId, so that
            // bob's editor grant on the workspace reaches the document; he has no grant on docId
            // itself.
            m_state->putRow(m_alice, u"documents"_s, documentRow(docId, m_alice, u"user"_s, workspaceId));
            m_state->setOwner(workspaceId, u"workspace"_s, m_alice);
            grantId = m_state->grantAccess(workspaceId, m_bob, u"user"_s, u"editor"_s, m_alice).id;
        } else {
            documentId = u"6F7A8B9C-0D1E-4F2A-8B3C-6D7E8F9A0B1C"_s;
            m_state->putRow(m_alice, u"documents"_s, documentRow(documentId, m_teamId, u"organization"_s));
            m_state->team(m_teamId)->members.insert(m_bob, u"member"_s);
        }
        RoomClient alice, bob;
        QVERIFY(alice.open(roomUrl(documentId, m_aliceToken)));
        QVERIFY(bob.open(roomUrl(documentId, m_bobToken)));

        if (route == u"revoke")
            QVERIFY(m_state->revokeGrant(docId, grantId));
        else if (route == u"revoke workspace")
            QVERIFY(m_state->revokeGrant(workspaceId, grantId));
        else if (route == u"removed")
            QVERIFY(m_state->removeMember(m_teamId, m_bob));
        else
            QVERIFY(m_state->removeTeam(m_teamId));

        QVERIFY(QTest::qWaitFor([&] { return bob.closed; }, 5000));
        QCOMPARE(bob.status, CollabRoomGate::accessEndedCloseCode);
        // A deleted team takes its owner's access to its rows too; otherwise the owner stays.
        if (route == u"team deleted") {
            QVERIFY(QTest::qWaitFor([&] { return alice.closed; }, 5000));
        } else {
            // A frame that gets through shows that alice's socket still works, and the round trip
            // gives a pending close time to be noticed before closed is checked.
            const QByteArray awareness("\x01\x03\x01\x02\x03", 5);
            QCOMPARE(relayed(alice, {awareness}), QList<QByteArray>{awareness});
            QVERIFY(!alice.closed);
        }
        // Bob's token is still valid, so the refusal is 403 and not 401. On the "team deleted"
        // route it also shows that the document does not count as one nobody owns, which would be
        // admitted with 101.
        RoomClient again;
        QVERIFY(!again.open(roomUrl(documentId, m_bobToken)));
        QCOMPARE(upgradeStatus(documentId), 403);
    }
};

QTEST_GUILESS_MAIN(BackendCollabRoomTest)
#include "tst_backendcollabroom.moc"
