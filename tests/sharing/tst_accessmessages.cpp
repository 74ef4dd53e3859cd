// What one access-room frame does to the sharing state and the store: strict decoding, the dispatch
// of each kind, the builders, upserts, replacement by the access list and revocation.
#include "sharingfixture.h"

#include <sharing/accessmessages.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace tolvu;
using tolvu::sharing::SharingService;

namespace {

// Upper case matters here: expected log lines are built from this constant, and the service logs
// the resource that way.
const QString accessResource = u"6F9619FF-8B86-D011-B42D-00C04FC964FF"_s;
const QString accessOtherResource = u"0E984725-C51C-4BF4-9960-E1C80E27ABA0"_s;
const QString accessWorkspace = u"A1B2C3D4-0000-4000-8000-000000000001"_s;
const QString grantA = u"11111111-2222-4333-8444-555555555555"_s;
const QString grantB = u"22222222-2222-4333-8444-555555555555"_s;
const QString invitationA = u"33333333-2222-4333-8444-555555555555"_s;

// The defaults give a grant that decodes and belongs to the joined resource, so a test names just
// the part it varies. grantedAt counts milliseconds since the epoch as a JSON number.
QJsonObject grantJson(const QString &id, const QString &grantee = u"user_bob"_s, const QString &role = u"editor"_s,
                      const QString &resource = accessResource)
{
    return {{u"id"_s, id},          {u"resourceId"_s, resource},    {u"resourceType"_s, u"document"_s},
            {u"grantedToId"_s, grantee}, {u"grantedToType"_s, u"user"_s}, {u"role"_s, role},
            {u"grantedBy"_s, u"user_alice"_s}, {u"grantedAt"_s, 1700000000000.0}};
}

QJsonObject invitationJson(const QString &id, const QString &resource = accessResource)
{
    return {{u"id"_s, id},
            {u"resourceId"_s, resource},
            {u"resourceType"_s, u"document"_s},
            {u"invitedEmail"_s, u"carol@example.com"_s},
            {u"role"_s, u"viewer"_s},
            {u"invitedBy"_s, u"user_alice"_s},
            {u"invitedAt"_s, 1700000000000.0},
            {u"status"_s, u"pending"_s}};
}

QString frame(const QJsonObject &object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

QString accessListFrame(const QList<QJsonObject> &grants, const QList<QJsonObject> &invitations = {})
{
    // Grants and invitations travel as objects keyed by record id, not as arrays. Two records with
    // the same id would collapse into one, the later winning.
    QJsonObject g;
    for (const QJsonObject &grant : grants)
        g.insert(grant.value(u"id"_s).toString(), grant);
    QJsonObject i;
    for (const QJsonObject &invitation : invitations)
        i.insert(invitation.value(u"id"_s).toString(), invitation);
    return frame({{u"type"_s, u"accessList"_s}, {u"ownerId"_s, u"user_alice"_s}, {u"grants"_s, g},
                  {u"invitations"_s, i}});
}

QString grantFrame(const QString &type, const QJsonObject &grant)
{
    return frame({{u"type"_s, type}, {u"grant"_s, grant}});
}

QJsonObject with(QJsonObject object, const QString &key, const QJsonValue &value)
{
    object.insert(key, value);
    return object;
}

QJsonObject without(QJsonObject object, const QString &key)
{
    object.remove(key);
    return object;
}

} // namespace

// QtTest runs init and cleanup around each test function and each data row, so every frame meets a
// freshly joined service with an empty store.
class AccessMessagesTest final : public QObject, public testsupport::SharingFixture
{
    Q_OBJECT

private:
    // Joined as far as the room goes: the resource is current while the token never comes.
    void joinWaiting(const QString &resource = accessResource)
    {
        // Must be set before connecting, or the token source would queue an answer and the join
        // would go on.
        m_tokens.waitForever = true;
        m_service->connectToAccessRoom(*core::parseUuid(resource));
        // Dropping the lines of the join lets the tests compare the log with what the frame alone
        // produced.
        m_log->clear();
    }

private slots:
    void init()
    {
        QVERIFY(startFixture(u"user_alice"_s));
        joinWaiting();
    }

    void cleanup() { stopFixture(); }

    void decode_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<int>("grants");
        QTest::addColumn<int>("invitations");
        // An empty role marks a row that leaves no grant, and decode() then skips the role and
        // grantee type checks.
        QTest::addColumn<QString>("role");
        QTest::addColumn<QString>("granteeType");

        // This line stands for a failed decode of whatever kind. Well-formed JSON with a missing
        // or wrongly typed field ends here too, and the frame changes nothing.
        const QString nonJson = u"🔗 [Sharing] Non-JSON message received (possibly Yjs binary)"_s;
        const QJsonObject grant = grantJson(grantA);
        // Both grants have the same role and grantee type, so the check on the first entry doesn't
        // depend on their order.
        QTest::newRow("accessList") << accessListFrame({grant, grantJson(grantB, u"user_carl"_s)}, {invitationJson(invitationA)})
            << QStringList{u"🔗 [Sharing] Received access list for "_s + accessResource,
                           u"🔗 [Sharing] Access list: 2 grants, 1 invitations"_s}
            << 2 << 1 << u"editor"_s << u"user"_s;
        // A null grants key and a missing invitations key both count as empty lists. The frame is
        // still handled and logs its totals.
        QTest::newRow("accessList without lists") << frame({{u"type"_s, u"accessList"_s}, {u"grants"_s, QJsonValue::Null}})
            << QStringList{u"🔗 [Sharing] Received access list for "_s + accessResource,
                           u"🔗 [Sharing] Access list: 0 grants, 0 invitations"_s}
            << 0 << 0 << QString() << QString();
        // One wrongly typed key refuses the whole frame, so the good grant beside it isn't stored.
        QTest::newRow("ownerId a number") << frame({{u"type"_s, u"accessList"_s}, {u"ownerId"_s, 7},
                                                    {u"grants"_s, QJsonObject{{grantA, grant}}}})
            << QStringList{nonJson} << 0 << 0 << QString() << QString();
        QTest::newRow("grants an array") << frame({{u"type"_s, u"accessList"_s}, {u"grants"_s, QJsonArray{grant}}})
            << QStringList{nonJson} << 0 << 0 << QString() << QString();
        // A digit string isn't taken for a number. The bad record sits inside the list, yet the
        // whole list is refused with it.
        QTest::newRow("grantedAt a string") << accessListFrame({with(grant, u"grantedAt"_s, u"1700000000000"_s)})
            << QStringList{nonJson} << 0 << 0 << QString() << QString();
        QTest::newRow("grantedAt missing") << accessListFrame({without(grant, u"grantedAt"_s)})
            << QStringList{nonJson} << 0 << 0 << QString() << QString();
        // Fractions are accepted. builders_mapValues shows how they end: an invitedAt of 2000.25
        // is built as 2000 ms.
        QTest::newRow("grantedAt fractional") << grantFrame(u"accessGranted"_s, with(grant, u"grantedAt"_s, 1500.5))
            << QStringList{u"🔗 [Sharing] Access granted to user_bob as editor"_s} << 1 << 0 << u"editor"_s << u"user"_s;
        QTest::newRow("childGrants an object") << frame({{u"type"_s, u"accessList"_s}, {u"childGrants"_s, QJsonObject()}})
            << QStringList{nonJson} << 0 << 0 << QString() << QString();
        // A pong is dropped without a log line, and the valid grant it carries is not stored.
        QTest::newRow("pong") << frame({{u"type"_s, u"pong"_s}, {u"grant"_s, grant}})
            << QStringList() << 0 << 0 << QString() << QString();
        // Types are matched by case. An unknown one is named in the log, which sets it apart from
        // a frame with no type, refused below as undecodable.
        QTest::newRow("Pong") << frame({{u"type"_s, u"Pong"_s}})
            << QStringList{u"🔗 [Sharing] Unknown message type: Pong"_s} << 0 << 0 << QString() << QString();
        QTest::newRow("no type") << frame({{u"grants"_s, QJsonObject{{grantA, grant}}}})
            << QStringList{nonJson} << 0 << 0 << QString() << QString();
        // The log repeats the role as sent, while the stored grant falls back to viewer, so log
        // and store differ for this row.
        QTest::newRow("role owner") << grantFrame(u"accessGranted"_s, with(grant, u"role"_s, u"owner"_s))
            << QStringList{u"🔗 [Sharing] Access granted to user_bob as owner"_s} << 1 << 0 << u"viewer"_s << u"user"_s;
        // team is not kept as a grantee type and becomes user. The row below shows that
        // organization is kept.
        QTest::newRow("grantee team") << grantFrame(u"invitationAccepted"_s, with(grant, u"grantedToType"_s, u"team"_s))
            << QStringList{u"🔗 [Sharing] Invitation accepted, grant created for user_bob"_s} << 1 << 0 << u"editor"_s
            << u"user"_s;
        QTest::newRow("grantee team by its id") << grantFrame(u"accessGranted"_s, with(grant, u"grantedToType"_s, u"organization"_s))
            << QStringList{u"🔗 [Sharing] Access granted to user_bob as editor"_s} << 1 << 0 << u"editor"_s
            << u"organization"_s;
        // A null grant decodes, but there is nothing to apply, so neither a log line nor a row
        // follows.
        QTest::newRow("grant null") << frame({{u"type"_s, u"accessGranted"_s}, {u"grant"_s, QJsonValue::Null}})
            << QStringList() << 0 << 0 << QString() << QString();
        QTest::newRow("inherited null") << grantFrame(u"accessGranted"_s, with(grant, u"inheritedFromWorkspaceId"_s, QJsonValue::Null))
            << QStringList{u"🔗 [Sharing] Access granted to user_bob as editor"_s} << 1 << 0 << u"editor"_s << u"user"_s;
        // An id that isn't a UUID passes decoding and is dropped later on its own, with a warning
        // in place of the granted line.
        QTest::newRow("id not a UUID") << grantFrame(u"accessGranted"_s, with(grant, u"id"_s, u"grant-1"_s))
            << QStringList{u"⚠️ [Sharing] Dropped a grant whose id or resource id is not a UUID"_s} << 0 << 0 << QString()
            << QString();
        // Unlike a decoding error, a bad resource id costs just the one grant. The list goes on,
        // and the total counts what was kept: 0 grants.
        QTest::newRow("resource not a UUID") << accessListFrame({with(grant, u"resourceId"_s, u"doc"_s)})
            << QStringList{u"🔗 [Sharing] Received access list for "_s + accessResource,
                           u"⚠️ [Sharing] Dropped a grant whose id or resource id is not a UUID"_s,
                           u"🔗 [Sharing] Access list: 0 grants, 0 invitations"_s}
            << 0 << 0 << QString() << QString();
        // The joined resource is the filter: a well-formed grant for another one is ignored
        // without a log line.
        QTest::newRow("another resource") << grantFrame(u"accessGranted"_s, grantJson(grantA, u"user_bob"_s, u"editor"_s, accessOtherResource))
            << QStringList() << 0 << 0 << QString() << QString();
        QTest::newRow("invitationCreated") << frame({{u"type"_s, u"invitationCreated"_s}, {u"invitation"_s, invitationJson(invitationA)}})
            << QStringList{u"🔗 [Sharing] Invitation created for carol@example.com"_s} << 0 << 1 << QString() << QString();
        QTest::newRow("invitation of another resource") << frame({{u"type"_s, u"invitationCreated"_s},
                                                                  {u"invitation"_s, invitationJson(invitationA, accessOtherResource)}})
            << QStringList() << 0 << 0 << QString() << QString();
        // Invitations are as strict as grants: status is required, and its absence refuses the
        // frame.
        QTest::newRow("invitation without status") << frame({{u"type"_s, u"invitationCreated"_s},
                                                             {u"invitation"_s, without(invitationJson(invitationA), u"status"_s)}})
            << QStringList{nonJson} << 0 << 0 << QString() << QString();
        QTest::newRow("error without message") << frame({{u"type"_s, u"error"_s}, {u"message"_s, QJsonValue::Null}})
            << QStringList{u"❌ [Sharing] Server error: Unknown error"_s} << 0 << 0 << QString() << QString();
        // QJsonObject sorts its keys, so the frame ends in "type":"accessList"}. Cutting 9
        // characters leaves "type":"acc, which isn't valid JSON.
        QTest::newRow("truncated") << accessListFrame({grant}).chopped(9)
            << QStringList{nonJson} << 0 << 0 << QString() << QString();
        QTest::newRow("not an object") << u"[1,2]"_s << QStringList{nonJson} << 0 << 0 << QString() << QString();
        // 5000 padding characters exceed the 4096 limit set in decode(). With the two grants the
        // size stays below 6000, so its logged digits start with 5.
        QTest::newRow("oversized") << accessListFrame({grant, with(grantJson(grantB), u"padding"_s, QString(5000, u'x'))})
            << QStringList{u"⚠️ [Sharing] Dropped a message over the size limit (5"_s} << 0 << 0 << QString() << QString();
    }

    void decode()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, lines);
        QFETCH(int, grants);
        QFETCH(int, invitations);
        QFETCH(QString, role);
        QFETCH(QString, granteeType);

        m_service->setMaxIncomingMessageSize(4096);
        m_service->handleMessage(text);
        QCoreApplication::processEvents();

        QStringList seen;
        // Other components may write to the same log, so lines without the tag are left out of the
        // comparison.
        for (const QString &line : m_log->lines()) {
            if (line.contains(u"[Sharing]"_s))
                seen.append(line);
        }
        // The size line carries the exact size; compare its start.
        if (lines.size() == 1 && lines.first().endsWith(u"(5"_s)) {
            // Once the start is found, seen takes over the expected list so that the shared
            // comparison below also holds for this row.
            QVERIFY(m_log->containsPrefix(lines.first()));
            seen = lines;
        }
        QCOMPARE(seen, lines);
        QCOMPARE(m_service->currentGrants().size(), grants);
        QCOMPARE(storedGrants().size(), grants);
        QCOMPARE(m_service->currentInvitations().size(), invitations);
        QCOMPARE(storedInvitations().size(), invitations);
        if (!role.isEmpty()) {
            QCOMPARE(m_service->currentGrants().first()->role(), role);
            QCOMPARE(m_service->currentGrants().first()->grantedToType(), granteeType);
        }
    }

    void serverError_setsErrorText()
    {
        m_service->handleMessage(frame({{u"type"_s, u"error"_s}, {u"message"_s, u"Only the owner"_s}}));
        QCOMPARE(m_service->error(), std::optional<QString>(u"Only the owner"_s));
        QVERIFY(m_log->contains(u"❌ [Sharing] Server error: Only the owner"_s));
    }

    void builders_mapValues()
    {
        // The builders are called directly, past the UUID check that handleMessage applies. The
        // results aren't inserted into a context, so unique_ptr owns them.
        sharing::ServerAccessGrant record;
        // Building goes on with a malformed id, and the grant still gets a non-null one.
        record.id = u"not-a-uuid"_s;
        record.resourceId = accessResource.toLower();
        // Matching is by case: Workspace falls back to document, while workspace in the invitation
        // below is kept.
        record.resourceType = u"Workspace"_s;
        record.grantedToId = u"user_bob"_s;
        record.grantedToType = u"team"_s;
        record.role = u"owner"_s;
        record.grantedBy = u"user_alice"_s;
        record.grantedAt = 1500;
        // A malformed workspace id reads as not inherited instead of spoiling the grant.
        record.inheritedFromWorkspaceId = u"nope"_s;
        std::unique_ptr<model::AccessGrant> grant(SharingService::makeAccessGrant(record));
        QVERIFY(!grant->id().isNull());
        QCOMPARE(grant->resourceId(), *core::parseUuid(accessResource));
        QCOMPARE(grant->resourceType(), u"document"_s);
        QCOMPARE(grant->grantedToType(), u"user"_s);
        QCOMPARE(grant->role(), u"viewer"_s);
        QCOMPARE(grant->grantedAt(), QDateTime::fromMSecsSinceEpoch(1500, Qt::UTC));
        QCOMPARE(grant->inheritedFromWorkspaceId(), std::nullopt);
        QCOMPARE(grant->lastSyncedAt(), std::optional<QDateTime>(m_clock.now()));

        sharing::ServerInvitation invitation;
        invitation.id = invitationA;
        invitation.resourceId = accessWorkspace;
        invitation.resourceType = u"workspace"_s;
        invitation.role = u"admin"_s;
        // Unlike the grant's role, an unknown status is carried over as it stands.
        invitation.status = u"someday"_s;
        invitation.invitedAt = 2000.25;
        std::unique_ptr<model::Invitation> built(SharingService::makeInvitation(invitation));
        QCOMPARE(built->id(), *core::parseUuid(invitationA));
        QCOMPARE(built->resourceType(), u"workspace"_s);
        QCOMPARE(built->role(), u"admin"_s);
        QCOMPARE(built->status(), u"someday"_s);
        QCOMPARE(built->invitedAt(), QDateTime::fromMSecsSinceEpoch(2000, Qt::UTC));
    }

    void grantedTwice_isOneRowAndOneEntry()
    {
        m_service->handleMessage(grantFrame(u"accessGranted"_s, grantJson(grantA)));
        // Same id with a new role: the second frame updates the stored row instead of adding one.
        m_service->handleMessage(grantFrame(u"accessGranted"_s, grantJson(grantA, u"user_bob"_s, u"admin"_s)));
        QCOMPARE(storedGrants().size(), 1);
        QCOMPARE(m_service->currentGrants().size(), 1);
        QCOMPARE(storedGrants().first()->role(), u"admin"_s);
        m_service->handleMessage(accessListFrame({grantJson(grantA)}));
        QCOMPARE(storedGrants().size(), 1);
        // The lists hold pointers, so this compares addresses: the service must report the very
        // objects that the store holds.
        QCOMPARE(m_service->currentGrants(), storedGrants());
    }

    void accessList_replacesDirectRowsOfTheResource()
    {
        const QString childDocument = u"44444444-2222-4333-8444-555555555555"_s;
        m_service->handleMessage(accessListFrame({grantJson(grantA), grantJson(grantB, u"user_carl"_s)},
                                                 {invitationJson(invitationA)}));
        QCOMPARE(storedGrants().size(), 2);
        // A row of another resource and a grant this resource passes on stay unless their source goes.
        auto *elsewhere = new model::AccessGrant(*core::parseUuid(accessOtherResource), u"document"_s, u"user_bob"_s,
                                                 u"user"_s, u"viewer"_s, u"user_alice"_s);
        auto *passedOn = new model::AccessGrant(*core::parseUuid(childDocument), u"document"_s, u"user_carl"_s,
                                                u"user"_s, u"viewer"_s, u"user_alice"_s);
        // This grant sits on a child document but came through the joined resource. Its grantee,
        // user_carl, loses the direct grant in the next list, so the inherited one must go too.
        passedOn->setInheritedFromWorkspaceId(*core::parseUuid(accessResource));
        auto *passedOnKept = new model::AccessGrant(*core::parseUuid(childDocument), u"document"_s, u"user_bob"_s,
                                                    u"user"_s, u"viewer"_s, u"user_alice"_s);
        // user_bob keeps the direct grant grantA, so the inherited one stays.
        passedOnKept->setInheritedFromWorkspaceId(*core::parseUuid(accessResource));
        m_context->insert(elsewhere);
        m_context->insert(passedOn);
        m_context->insert(passedOnKept);
        // Saving first means that hasChanges at the end reports on the message handler alone.
        QVERIFY(m_context->save().ok());

        m_service->handleMessage(accessListFrame({grantJson(grantA)}));
        QCOMPARE(m_service->currentGrants().size(), 1);
        QVERIFY(m_service->currentInvitations().isEmpty());
        const QList<model::AccessGrant *> stored = storedGrants();
        // The three are grantA, elsewhere and passedOnKept.
        QCOMPARE(stored.size(), 3);
        QVERIFY(stored.contains(elsewhere));
        QVERIFY(stored.contains(passedOnKept));
        // passedOn may already be deleted here. contains compares the address and doesn't read the
        // object.
        QVERIFY(!stored.contains(passedOn));
        QVERIFY(storedInvitations().isEmpty());
        QVERIFY(!m_context->hasChanges());
    }

    void revoked_lowerCaseIdLeavesStoreAndList()
    {
        m_service->handleMessage(accessListFrame({grantJson(grantA), grantJson(grantB, u"user_carl"_s)}));
        // The stored ids come from upper-case text. The lower-case id still matches, so the
        // comparison is by UUID value, while the log repeats the id as sent.
        m_service->handleMessage(frame({{u"type"_s, u"accessRevoked"_s}, {u"grantId"_s, grantA.toLower()}}));
        QCOMPARE(storedGrants().size(), 1);
        QCOMPARE(m_service->currentGrants().size(), 1);
        QCOMPARE(m_service->currentGrants().first()->grantedToId(), u"user_carl"_s);
        QVERIFY(!m_context->hasChanges());
        QVERIFY(m_log->contains(u"🔗 [Sharing] Access revoked: "_s + grantA.toLower()));
    }

    void revoked_idNotUuid_onlyLogs()
    {
        m_service->handleMessage(accessListFrame({grantJson(grantA)}));
        m_log->clear();
        // An id that doesn't parse matches no grant, yet the revocation is still logged.
        m_service->handleMessage(frame({{u"type"_s, u"accessRevoked"_s}, {u"grantId"_s, u"grant-1"_s}}));
        QCOMPARE(storedGrants().size(), 1);
        QVERIFY(m_log->contains(u"🔗 [Sharing] Access revoked: grant-1"_s));
    }

    void declined_expiresStoredRowAndLeavesList()
    {
        m_service->handleMessage(accessListFrame({}, {invitationJson(invitationA)}));
        // Declining marks the row as expired and keeps it in the store, where revoking a grant
        // deletes the row. Just the current list loses the invitation.
        m_service->handleMessage(frame({{u"type"_s, u"invitationDeclined"_s}, {u"invitationId"_s, invitationA}}));
        QVERIFY(m_service->currentInvitations().isEmpty());
        QCOMPARE(storedInvitations().size(), 1);
        QCOMPARE(storedInvitations().first()->status(), u"expired"_s);
        QVERIFY(!m_context->hasChanges());
    }

    void withoutStore_listsStillFollow()
    {
        // Without the manager the service has no way to the store. m_context still exists, so
        // storedGrants can show that nothing was written.
        m_service->setDocumentManager(nullptr);
        m_service->handleMessage(accessListFrame({grantJson(grantA)}, {invitationJson(invitationA)}));
        QCOMPARE(m_service->currentGrants().size(), 1);
        QCOMPARE(m_service->currentInvitations().size(), 1);
        QVERIFY(storedGrants().isEmpty());
        m_service->handleMessage(frame({{u"type"_s, u"accessRevoked"_s}, {u"grantId"_s, grantA}}));
        QVERIFY(m_service->currentGrants().isEmpty());
    }

    void accessList_withoutResource_changesNothing()
    {
        // After this no resource is current, so the access list belongs nowhere and is dropped
        // without a log line.
        m_service->disconnect();
        m_log->clear();
        m_service->handleMessage(accessListFrame({grantJson(grantA)}));
        QVERIFY(m_log->lines().isEmpty());
        QVERIFY(storedGrants().isEmpty());
    }
};

QTEST_GUILESS_MAIN(AccessMessagesTest)
#include "tst_accessmessages.moc"
