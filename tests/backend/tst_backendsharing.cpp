/*
 * Drives the backend's HTTP endpoints for invitations and teams and compares the replies with the
 * state the backend holds. Each test gets a fresh backend with three users and a token for each.
 * Tests prepare data partly through requests and partly by writing to m_state directly, then check
 * status, body and stored state. Alongside its replies the backend keeps a list of violations for
 * requests of the wrong shape. A test that provokes some must count and clear them, because
 * cleanup() fails on those left over.
 */
#include "backendfixture.h"
#include "httpclient.h"

#include <backend/apiendpoints.h>
#include <backend/identityservice.h>
#include <backend/testbackend.h>

#include <QTest>

using namespace tolvu::testsupport;
using namespace Qt::StringLiterals;

namespace {

// Resource and invitation ids are upper case, and record_refusals() expects the lower-case form of
// an invitation id to be refused. Team ids follow the opposite rule.
const QString resourceId = u"6F9619FF-8B86-D011-B42D-00C04FC964FF"_s;
const QString invitationId = u"0E984725-C51C-4BF4-9960-E1C80E27ABA0"_s;

} // namespace

class TestBackendSharing final : public BackendFixture
{
    Q_OBJECT

private:
    // Built on the running backend, so cleanup() drops it before the backend stops.
    std::unique_ptr<HttpClient> m_http;
    QString m_owner, m_guest, m_other;
    QString m_ownerToken, m_guestToken, m_otherToken;

    // A complete, acceptable index record. record_refusals() spoils one thing in it per row, so it
    // must stay valid as it stands, with createdAt as a number and no status key.
    QJsonObject indexRecord(const QString &email = u"guest@example.com"_s) const
    {
        return {{u"id"_s, invitationId},      {u"email"_s, email},
                {u"resourceId"_s, resourceId}, {u"resourceType"_s, u"workspace"_s},
                {u"role"_s, u"editor"_s},         {u"invitedBy"_s, m_owner},
                {u"invitedByName"_s, u"Olive"_s}, {u"resourceTitle"_s, u"Plans"_s},
                {u"createdAt"_s, 1'700'000'000'123.0}};
    }

    // The invitation as the access room made it, then recorded in the index by its sender.
    void invite()
    {
        // The index call below is made with the owner's token, and invitedBy in the record names
        // that same user. A mismatch would be answered with 403.
        m_state->setOwner(resourceId, u"workspace"_s, m_owner);
        // One child is enough for the acceptance test, which expects exactly one entry under
        // children in the reply.
        m_state->setChildren(resourceId, {{u"11111111-2222-3333-4444-555555555555"_s,
                                           QJsonObject{{u"id"_s, u"11111111-2222-3333-4444-555555555555"_s}, {u"title"_s, u"Notes"_s}}}});
        m_state->createInvitation(resourceId, invitationId, u"guest@example.com"_s, u"editor"_s, m_owner);
        QCOMPARE(m_http->api("POST", "/api/invitations", m_ownerToken, indexRecord()).status, 200);
    }

    // Creates a team as the token's user and returns its id. The result is empty if the reply
    // holds no id, so a refused creation shows up in the caller's next step.
    QString teamOf(const QString &token, const QString &name)
    {
        return m_http->api("POST", "/api/organizations", token, QJsonObject{{u"name"_s, name}}).object().value("id"_L1).toString();
    }

private slots:
    // Qt Test runs this before each test function and again before each data row, so rows cannot
    // influence one another.
    void init()
    {
        QVERIFY(startBackend());
        m_http = std::make_unique<HttpClient>(*m_backend);
        m_owner = m_state->addUser(u"owner@example.com"_s, u"Olive"_s, u"Owner"_s);
        m_guest = m_state->addUser(u"guest@example.com"_s, u"Gus"_s, u"Guest"_s);
        // The plus sign in this address is there for the query test in
        // list_onlyForTheTokensOwnAddress(). This user is neither sender nor invitee and so stands
        // for an outsider elsewhere.
        m_other = m_state->addUser(u"other+tag@example.com"_s, u"Otto"_s, {});
        m_ownerToken = m_state->issueToken(m_owner);
        m_guestToken = m_state->issueToken(m_guest);
        m_otherToken = m_state->issueToken(m_other);
    }

    void cleanup()
    {
        // Catches requests that were answered as expected but had the wrong shape. A test without
        // clearViolations() thereby also asserts that its requests caused none.
        QVERIFY2(m_backend->violations().isEmpty(), qPrintable(m_backend->violations().join(u'\n')));
        m_http.reset();
        stopBackend();
    }

    // The number picks how the token is prepared; kind 0 leaves it empty.
    void tokens_refusedWithErrorBody_data()
    {
        QTest::addColumn<int>("kind");
        QTest::newRow("missing") << 0;
        QTest::newRow("unknown") << 1;
        QTest::newRow("expired") << 2;
        QTest::newRow("signed out") << 3;
    }

    void tokens_refusedWithErrorBody()
    {
        QFETCH(int, kind);
        QString token;
        if (kind == 1)
            token = u"not-a-token"_s;
        if (kind == 2) {
            // The token lives for 1000 and the fixture's clock moves by 1001, one past the end, so
            // it expires without any real waiting.
            token = m_state->issueToken(m_owner, 1000);
            m_clock.advance(1001);
        }
        if (kind == 3) {
            token = m_state->issueToken(m_owner);
            m_state->signOut(token);
        }
        // One token is tried on invitations, teams and calendar, so the refusal is shown to be the
        // same across the three areas.
        for (const QByteArray &path : {QByteArray("/api/invitations?email=owner%40example.com"),
                                       QByteArray("/api/organizations"), QByteArray("/api/calendar/auth/status")}) {
            const HttpResult reply = m_http->api("GET", path, token);
            QCOMPARE(reply.status, 401);
            QVERIFY(!reply.error().isEmpty());
        }
    }

    void record_answersExactly200()
    {
        invite();
        // Reads the record from the endpoints object itself, not through a request, so it shows
        // what was stored and not just what was answered. The status 200 has been checked inside
        // invite().
        const QJsonObject stored = apiEndpoints(*m_backend)->indexRecord(invitationId);
        QCOMPARE(stored.value("resourceTitle"_L1).toString(), u"Plans"_s);
    }

    // The first character of change selects the edit: a minus removes the key that follows and a
    // plus adds it with the value "pending". Other texts name one fixed replacement. The violation
    // column separates records of the wrong shape, answered 400, from a well-formed record the
    // sender may not make, answered 403.
    void record_refusals_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("violation");

        QTest::newRow("missing title") << u"-resourceTitle"_s << 400 << true;
        QTest::newRow("extra key") << u"+status"_s << 400 << true;
        QTest::newRow("lower-case id") << u"id=lower"_s << 400 << true;
        QTest::newRow("time as text") << u"createdAt=text"_s << 400 << true;
        QTest::newRow("unknown role") << u"role=owner"_s << 400 << true;
        QTest::newRow("someone else's name") << u"invitedBy=other"_s << 403 << false;
    }

    void record_refusals()
    {
        QFETCH(QString, change);
        QFETCH(int, status);
        QFETCH(bool, violation);
        // Starts from the valid record, so the single edit below is the only possible reason for
        // the refusal.
        QJsonObject record = indexRecord();
        if (change.startsWith(u'-'))
            record.remove(change.mid(1));
        else if (change.startsWith(u'+'))
            record.insert(change.mid(1), u"pending"_s);
        else if (change == "id=lower"_L1)
            record.insert(u"id"_s, invitationId.toLower());
        else if (change == "createdAt=text"_L1)
            record.insert(u"createdAt"_s, u"1700000000123"_s);
        else if (change == "role=owner"_L1)
            record.insert(u"role"_s, u"owner"_s);
        else
            record.insert(u"invitedBy"_s, m_other);
        // Sent with the owner's token in each row. That is what makes the m_other row someone
        // else's name.
        const HttpResult reply = m_http->api("POST", "/api/invitations", m_ownerToken, record);
        QCOMPARE(reply.status, status);
        QVERIFY(!reply.error().isEmpty());
        // Exactly one violation is expected even though the request is also refused; the 403 row
        // expects none.
        QCOMPARE(m_backend->violations().size(), violation ? 1 : 0);
        m_backend->clearViolations();
    }

    void list_onlyForTheTokensOwnAddress()
    {
        invite();
        const HttpResult own = m_http->api("GET", "/api/invitations?email=guest%40example.com", m_guestToken);
        QCOMPARE(own.status, 200);
        QCOMPARE(own.array().size(), 1);
        const QJsonObject item = own.array().first().toObject();
        QCOMPARE(item.value("status"_L1).toString(), u"pending"_s);
        QCOMPARE(item.value("resourceId"_L1).toString(), resourceId);
        QCOMPARE(item.value("invitedByName"_L1).toString(), u"Olive"_s);
        QVERIFY(item.value("createdAt"_L1).isDouble());
        // The key is left out for an invitation that belongs to no team;
        // teamInvitation_carriesTheTeam() covers the other case.
        QVERIFY(!item.contains("organizationId"_L1));

        // Having sent the invitation does not entitle the owner to the invitee's list: the address
        // in the query must be that of the token's user.
        QCOMPARE(m_http->api("GET", "/api/invitations?email=guest%40example.com", m_ownerToken).status, 403);
        // A plus sign travels unencoded and stays a plus sign.
        const HttpResult plus = m_http->api("GET", "/api/invitations?email=other+tag@example.com", m_otherToken);
        QCOMPARE(plus.status, 200);
        // No invitations means status 200 with an empty array, not an error. A plus sign read as a
        // space would name another address and fail the status check above.
        QCOMPARE(plus.array().size(), 0);
    }

    void accept_makesTheGrantAndTellsTheRooms()
    {
        invite();
        // The spies are created after invite(), so signals from preparing the resource are not
        // counted.
        QSignalSpy access(m_state.get(), &BackendState::accessChanged);
        QSignalSpy visible(m_state.get(), &BackendState::visibilityChanged);

        // The outsider tries first. The guest's success right after shows that a refused attempt
        // leaves the invitation open.
        QCOMPARE(m_http->api("PUT", "/api/invitations/" + invitationId.toUtf8() + "/accept", m_otherToken).status, 403);
        const HttpResult accepted = m_http->api("PUT", "/api/invitations/" + invitationId.toUtf8() + "/accept", m_guestToken);
        QCOMPARE(accepted.status, 200);
        const QJsonObject reply = accepted.object();
        QCOMPARE(reply.value("success"_L1).toBool(), true);
        QCOMPARE(reply.value("grant"_L1).toObject().value("grantedToId"_L1).toString(), m_guest);
        QCOMPARE(reply.value("grant"_L1).toObject().value("role"_L1).toString(), u"editor"_s);
        QCOMPARE(reply.value("children"_L1).toObject().size(), 1);
        // Asks the state directly, so the grant is shown to be in force and not merely described
        // in the reply.
        QVERIFY(m_state->hasAccess(resourceId, m_guest));
        QVERIFY(!access.isEmpty());
        // Looks through all recorded signals, because others may be emitted as well. Argument 0 is
        // compared with the guest's id and argument 2 must be true.
        QVERIFY(std::any_of(visible.cbegin(), visible.cend(), [&](const QList<QVariant> &args) {
            return args.at(0).toString() == m_guest && args.at(2).toBool();
        }));

        // An invitation can be accepted once. It stays listed as accepted, which is why a repeat
        // gives 409, while an id that was never recorded gives 404 below.
        QCOMPARE(m_http->api("PUT", "/api/invitations/" + invitationId.toUtf8() + "/accept", m_guestToken).status, 409);
        const QJsonArray listed = m_http->api("GET", "/api/invitations?email=guest%40example.com", m_guestToken).array();
        QCOMPARE(listed.first().toObject().value("status"_L1).toString(), u"accepted"_s);
        QCOMPARE(m_http->api("PUT", "/api/invitations/0E984725-0000-4BF4-9960-E1C80E27ABA0/accept", m_guestToken).status, 404);
    }

    void decline_byInviteeOrSender()
    {
        invite();
        // Sent with send() and only an Authorization header. Since nothing is cleared here,
        // cleanup() confirms that declining needs no JSON content type, unlike accepting.
        QCOMPARE(m_http->send("PUT", "/api/invitations/" + invitationId.toUtf8() + "/decline", {},
                              {{"Authorization", "Bearer " + m_otherToken.toUtf8()}}).status, 403);
        const HttpResult declined = m_http->send("PUT", "/api/invitations/" + invitationId.toUtf8() + "/decline", {},
                                                 {{"Authorization", "Bearer " + m_ownerToken.toUtf8()}});
        QCOMPARE(declined.status, 200);
        // Declining removes the invitation from the state but keeps the index entry as declined. A
        // later acceptance therefore meets a known entry and gets 409, not 404.
        QVERIFY(!m_state->invitation(invitationId));
        const QJsonArray listed = m_http->api("GET", "/api/invitations?email=guest%40example.com", m_guestToken).array();
        QCOMPARE(listed.first().toObject().value("status"_L1).toString(), u"declined"_s);
        QCOMPARE(m_http->api("PUT", "/api/invitations/" + invitationId.toUtf8() + "/accept", m_guestToken).status, 409);
        QVERIFY(!m_state->hasAccess(resourceId, m_guest));
    }

    void invitationRequests_wrongShaped()
    {
        invite();
        // Leaving out the email query is a fault of shape: 400 and one violation.
        QCOMPARE(m_http->api("GET", "/api/invitations", m_guestToken).status, 400);
        QCOMPARE(m_backend->violations().size(), 1);
        m_backend->clearViolations();
        // An acceptance carries no body but the JSON content type.
        const HttpResult accepted = m_http->send("PUT", "/api/invitations/" + invitationId.toUtf8() + "/accept", "{}",
                                                 {{"Authorization", "Bearer " + m_guestToken.toUtf8()}});
        // The request succeeds although it breaks two rules, a body where none belongs and no JSON
        // content type. Violations are thus recorded beside the answer and do not have to change
        // it.
        QCOMPARE(accepted.status, 200);
        QCOMPARE(m_backend->violations().size(), 2);
        m_backend->clearViolations();
    }

    void teamInvitation_carriesTheTeam()
    {
        const QString teamId = teamOf(m_ownerToken, u"Crew"_s);
        // No index record is posted here: the team's invite call alone makes the invitation appear
        // in the guest's list.
        QCOMPARE(m_http->api("POST", "/api/organizations/" + teamId.toUtf8() + "/invite", m_ownerToken,
                             QJsonObject{{u"email"_s, u"guest@example.com"_s}, {u"role"_s, u"admin"_s}}).status, 200);
        const QJsonObject item = m_http->api("GET", "/api/invitations?email=guest%40example.com", m_guestToken)
                                     .array().first().toObject();
        QCOMPARE(item.value("organizationId"_L1).toString(), teamId);
        QCOMPARE(item.value("organizationName"_L1).toString(), u"Crew"_s);
        // The backend chose this id, so it has to be taken from the list.
        const QByteArray accept = "/api/invitations/" + item.value("id"_L1).toString().toUtf8() + "/accept";
        QCOMPARE(m_http->api("PUT", accept, m_guestToken).status, 200);
        const QJsonArray teams = m_http->api("GET", "/api/organizations", m_guestToken).array();
        QCOMPARE(teams.size(), 1);
        // The role given in the invitation, admin, becomes the member's role on acceptance.
        QCOMPARE(teams.first().toObject().value("myRole"_L1).toString(), u"admin"_s);
    }

    void teams_camelCaseAndLowerCaseIds()
    {
        const HttpResult created = m_http->api("POST", "/api/organizations", m_ownerToken, QJsonObject{{u"name"_s, u"Crew"_s}});
        QCOMPARE(created.status, 200);
        const QJsonObject team = created.object();
        QStringList keys = team.keys();
        // QJsonObject returns its keys sorted, so the expected list is alphabetical. The
        // comparison is exact: a key added to or dropped from the reply fails it.
        QCOMPARE(keys, (QStringList{u"createdAt"_s, u"id"_s, u"members"_s, u"myRole"_s, u"name"_s, u"ownerId"_s}));
        const QString teamId = team.value("id"_L1).toString();
        QCOMPARE(teamId, teamId.toLower());
        QCOMPARE(team.value("ownerId"_L1).toString(), m_owner);
        const QJsonObject member = team.value("members"_L1).toArray().first().toObject();
        QCOMPARE(member.value("userId"_L1).toString(), m_owner);
        // The display name joins first and last name with a space: "Olive" and "Owner" give "Olive
        // Owner".
        QCOMPARE(member.value("displayName"_L1).toString(), u"Olive Owner"_s);
        QVERIFY(member.value("joinedAt"_L1).isDouble());

        const HttpResult detail = m_http->api("GET", "/api/organizations/" + teamId.toUtf8(), m_ownerToken);
        QCOMPARE(detail.object().value("myRole"_L1).toString(), u"owner"_s);
        QCOMPARE(m_http->api("GET", "/api/organizations/" + teamId.toUtf8(), m_guestToken).status, 403);

        // Team ids are matched in lower case only. The same id in upper case is not found and also
        // counts as a violation, whereas the guest's refusal above counts as none.
        const HttpResult upper = m_http->api("GET", "/api/organizations/" + teamId.toUpper().toUtf8(), m_ownerToken);
        QCOMPARE(upper.status, 404);
        QCOMPARE(m_backend->violations().size(), 1);
        m_backend->clearViolations();
    }

    // GUEST in a path stands for the guest's id, which is known only once init() has run.
    // guestRole is the role expected afterwards, and an empty one means that the guest is no
    // longer a member or the team is gone.
    void teams_membership_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("as");
        QTest::addColumn<QJsonObject>("body");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("guestRole");

        QTest::newRow("owner changes role") << QByteArray("PUT") << u"/members/GUEST/role"_s << u"owner"_s
                                            << QJsonObject{{u"role"_s, u"admin"_s}} << 200 << u"admin"_s;
        QTest::newRow("member may not") << QByteArray("PUT") << u"/members/GUEST/role"_s << u"guest"_s
                                        << QJsonObject{{u"role"_s, u"admin"_s}} << 403 << u"member"_s;
        // An unknown role name is refused with 400 but is no violation, since this test clears
        // none. A role that is not text is one, as teams_wrongShapedBodies() shows.
        QTest::newRow("unknown role") << QByteArray("PUT") << u"/members/GUEST/role"_s << u"owner"_s
                                      << QJsonObject{{u"role"_s, u"boss"_s}} << 400 << u"member"_s;
        QTest::newRow("owner removes") << QByteArray("DELETE") << u"/members/GUEST"_s << u"owner"_s << QJsonObject{}
                                       << 200 << QString();
        QTest::newRow("member leaves") << QByteArray("POST") << u"/leave"_s << u"guest"_s << QJsonObject{} << 200 << QString();
        // The owner gets 400 here, and the guest's membership must be untouched by the attempt.
        QTest::newRow("owner cannot leave") << QByteArray("POST") << u"/leave"_s << u"owner"_s << QJsonObject{} << 400
                                            << u"member"_s;
        QTest::newRow("member cannot delete") << QByteArray("DELETE") << QString() << u"guest"_s << QJsonObject{} << 403
                                              << u"member"_s;
        QTest::newRow("owner deletes") << QByteArray("DELETE") << QString() << u"owner"_s << QJsonObject{} << 200 << QString();
    }

    void teams_membership()
    {
        QFETCH(QByteArray, method);
        QFETCH(QString, path);
        QFETCH(QString, as);
        QFETCH(QJsonObject, body);
        QFETCH(int, status);
        QFETCH(QString, guestRole);

        const QString teamId = teamOf(m_ownerToken, u"Crew"_s);
        // Puts the guest in the team directly, so the rows do not depend on the invitation calls.
        m_state->team(teamId)->members.insert(m_guest, u"member"_s);
        const QString token = as == "owner"_L1 ? m_ownerToken : m_guestToken;
        const QByteArray raw = "/api/organizations/" + teamId.toUtf8() + path.replace(u"GUEST"_s, m_guest).toUtf8();
        // An empty object in the table means no body, so it is passed on as undefined and not as
        // {}.
        const HttpResult reply = m_http->api(method, raw, token, body.isEmpty() ? QJsonValue::Undefined : QJsonValue(body));
        QCOMPARE(reply.status, status);
        // Looked up again after the request because the team may have been deleted. A missing team
        // and a missing member both come out as an empty role.
        const BackendTeam *team = m_state->team(teamId);
        QCOMPARE(team ? team->members.value(m_guest) : QString(), guestRole);
    }

    void teams_wrongShapedBodies()
    {
        const QString teamId = teamOf(m_ownerToken, u"Crew"_s);
        // Three bodies with one fault each: a wrong key, a missing role, and a number as the role.
        // Their violations add up to the 3 checked below.
        QCOMPARE(m_http->api("POST", "/api/organizations", m_ownerToken, QJsonObject{{u"title"_s, u"x"_s}}).status, 400);
        QCOMPARE(m_http->api("POST", "/api/organizations/" + teamId.toUtf8() + "/invite", m_ownerToken,
                             QJsonObject{{u"email"_s, u"a@b.c"_s}}).status, 400);
        m_state->team(teamId)->members.insert(m_guest, u"member"_s);
        QCOMPARE(m_http->api("PUT", "/api/organizations/" + teamId.toUtf8() + "/members/" + m_guest.toUtf8() + "/role",
                             m_ownerToken, QJsonObject{{u"role"_s, 2}}).status, 400);
        QCOMPARE(m_backend->violations().size(), 3);
        m_backend->clearViolations();
        // Every team call carries the JSON content type, also without a body.
        QCOMPARE(m_http->send("GET", "/api/organizations", {}, {{"Authorization", "Bearer " + m_ownerToken.toUtf8()}}).status, 200);
        QCOMPARE(m_backend->violations().size(), 1);
        m_backend->clearViolations();
    }
};

QTEST_GUILESS_MAIN(TestBackendSharing)
#include "tst_backendsharing.moc"
