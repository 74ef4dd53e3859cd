/*
 * Answers the test backend's HTTP calls for invitations, teams and calendars. handle() picks the
 * area from the path and, apart from the consent page, demands a signed-in user before
 * invitations(), teams() or calendar() take over. Sharing and team data live in the backend's
 * BackendState, while invitation records, calendars, consent states and authorization codes are
 * kept here. An invitation can exist in both places, and answerInvitation() keeps the two in step.
 * Departures from the expected request form are recorded as violations, some of which also refuse
 * the request. saveRecords() and loadRecords() carry the invitations, calendars and counter from
 * one run to another.
 */
#include "apiendpoints.h"

#include "backendstate.h"
#include "endpointjson.h"
#include "formcheck.h"
#include "testbackend.h"

#include <core/uuid.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QTimeZone>

namespace tolvu::testsupport {

namespace {

// Roles for sharing a document or workspace, checked when an invitation is recorded. Team roles
// are a separate set: "member" is valid there and not here.
const QStringList invitationRoles = {QStringLiteral("viewer"), QStringLiteral("commenter"), QStringLiteral("editor"),
                                 QStringLiteral("admin")};
// Includes "owner" because a team has one, but the places that take a role from a request or
// record test for "owner" separately and do not hand it out.
const QStringList teamRoles = {QStringLiteral("owner"), QStringLiteral("admin"), QStringLiteral("member"),
                               QStringLiteral("guest")};

// Expects a request without a user, so a Valid status arriving here still ends in 401. Unknown and
// Valid leave the switch and share the last reply.
BackendResponse refusedToken(const BackendRequest &request)
{
    switch (request.tokenStatus) {
    case TokenStatus::Missing: return BackendResponse::error(401, QStringLiteral("Missing session token"));
    case TokenStatus::Expired: return BackendResponse::error(401, QStringLiteral("Session token expired"));
    case TokenStatus::SignedOut: return BackendResponse::error(401, QStringLiteral("Session ended"));
    case TokenStatus::Unknown:
    case TokenStatus::Valid: break;
    }
    return BackendResponse::error(401, QStringLiteral("Unknown session token"));
}

// A received event date: RFC 3339 with or without a fraction, or a bare date (midnight UTC).
std::optional<QDateTime> eventTime(const QString &text)
{
    // Ten characters is the length of "2024-05-01", which becomes 2024-05-01T00:00:00 UTC. Text of
    // that length that is no real date, such as "2024-02-31", gives no value.
    if (text.size() == 10) {
        QDate date = QDate::fromString(text, QStringLiteral("yyyy-MM-dd"));
        if (date.isValid())
            return date.startOfDay(QTimeZone::utc());
        return std::nullopt;
    }
    QDateTime time = QDateTime::fromString(text, Qt::ISODateWithMs);
    // "2024-05-01T10:00:00Z" has 20 characters. The same text without the Z has 19 and would be
    // read as local time, making the result depend on the machine, so it is turned down.
    if (!time.isValid() || text.size() < 20)
        return std::nullopt;
    return time;
}

} // namespace

// Finds the object through the parent link set in the constructor, among direct children only.
// Gives null when the backend has no ApiEndpoints.
ApiEndpoints *apiEndpoints(TestBackend &backend)
{
    return backend.findChild<ApiEndpoints *>(QString(), Qt::FindDirectChildrenOnly);
}

ApiEndpoints::ApiEndpoints(TestBackend *backend)
    : QObject(backend), m_backend(backend), m_state(&backend->state())
{
}

ApiEndpoints::~ApiEndpoints() = default;

// Only records; it does not end the request. The caller decides whether to go on or to answer with
// an error.
void ApiEndpoints::violation(const BackendRequest &request, const QString &text)
{
    // The raw path, less a token a client may have put in the query.
    QString path = QString::fromUtf8(request.rawPath);
    // The path is rebuilt just when a token is present, otherwise it is reported exactly as sent.
    // "/api/x?token=T&email=E" becomes "/api/x?email=E", and a query that held nothing but the
    // token disappears along with its question mark.
    if (request.query.hasQueryItem(QStringLiteral("token"))) {
        QUrlQuery query = request.query;
        query.removeAllQueryItems(QStringLiteral("token"));
        path = request.path + (query.isEmpty() ? QString() : QLatin1Char('?') + query.toString(QUrl::FullyEncoded));
    }
    m_backend->addViolation(QStringLiteral("%1 %2: %3").arg(QString::fromLatin1(request.method), path, text));
}

// A missing header is recorded, but the request is still served. The prefix test lets
// "application/json; charset=utf-8" through. Calendar calls also ask for the Accept header;
// invitations and teams pass false.
void ApiEndpoints::requireJsonHeaders(const BackendRequest &request, bool accept)
{
    if (!request.header("content-type").startsWith("application/json"))
        violation(request, QStringLiteral("no \"Content-Type: application/json\""));
    if (accept && !request.header("accept").startsWith("application/json"))
        violation(request, QStringLiteral("no \"Accept: application/json\""));
}

BackendResponse ApiEndpoints::handle(const BackendRequest &request)
{
    // The first segment is dropped: "/api/calendar/events" gives "calendar", "events". The size
    // checks further down count from there, so a collection such as "/api/organizations" has size
    // 1. value() gives an empty string past the end, where at() would not be allowed.
    const QStringList parts = request.path.split(QLatin1Char('/'), Qt::SkipEmptyParts).mid(1);
    const QString area = parts.value(0);
    // Must come before the user check: a browser opens this page without a session token, and the
    // "state" in the query says whose consent it is.
    if (area == QLatin1String("calendar") && parts.value(1) == QLatin1String("consent") && request.method == "GET")
        return consentPage(request);
    // Unknown areas give 404 before the token is looked at, so a wrong path is not mistaken for a
    // sign-in problem.
    if (area != QLatin1String("invitations") && area != QLatin1String("organizations") && area != QLatin1String("calendar"))
        return BackendResponse::error(404, QStringLiteral("Not found"));
    if (!request.hasUser())
        return refusedToken(request);
    if (area == QLatin1String("invitations"))
        return invitations(request, parts);
    if (area == QLatin1String("organizations"))
        return teams(request, parts);
    return calendar(request, parts);
}

// ---- Invitations ----

BackendResponse ApiEndpoints::invitations(const BackendRequest &request, const QStringList &parts)
{
    // Routes by segment count and method: one segment is the collection, three are
    // "invitations/<id>/accept" or "invitations/<id>/decline". A wrong method on a known path
    // gives 404 here, not 405 as in teams().
    if (parts.size() == 1 && request.method == "POST")
        return recordInvitation(request);
    if (parts.size() == 1 && request.method == "GET")
        return listInvitations(request);
    if (parts.size() == 3 && request.method == "PUT" && parts.at(2) == QLatin1String("accept"))
        return answerInvitation(request, parts.at(1), true);
    if (parts.size() == 3 && request.method == "PUT" && parts.at(2) == QLatin1String("decline"))
        return answerInvitation(request, parts.at(1), false);
    return BackendResponse::error(404, QStringLiteral("Not found"));
}

// Stores what the sender reports about an invitation in m_index. It creates no invitation in
// BackendState; the access room's createInvitation does that, and the two entries are matched by
// id.
BackendResponse ApiEndpoints::recordInvitation(const BackendRequest &request)
{
    requireJsonHeaders(request, false);
    const auto body = jsonObjectBody(request.body);
    if (!body) {
        violation(request, QStringLiteral("body is not a JSON object"));
        return BackendResponse::error(400, QStringLiteral("Body must be a JSON object"));
    }
    QStringList problems = checkForm(*body, {{"id", FieldType::Uuid},
                                                {"email", FieldType::String},
                                                {"resourceId", FieldType::Uuid},
                                                {"resourceType", FieldType::String},
                                                {"role", FieldType::String},
                                                {"invitedBy", FieldType::String},
                                                {"invitedByName", FieldType::String},
                                                {"resourceTitle", FieldType::String},
                                                {"createdAt", FieldType::Number}});
    const QString id = body->value(QStringLiteral("id")).toString();
    const QString resourceId = body->value(QStringLiteral("resourceId")).toString();
    const QString type = body->value(QStringLiteral("resourceType")).toString();
    // The contains() tests leave a missing field to checkForm(), so its absence is not also
    // reported as a wrong value.
    if (body->contains(QStringLiteral("resourceType")) && type != QLatin1String("document") && type != QLatin1String("workspace"))
        problems.append(QStringLiteral("\"resourceType\" neither document nor workspace"));
    if (body->contains(QStringLiteral("role")) && !invitationRoles.contains(body->value(QStringLiteral("role")).toString()))
        problems.append(QStringLiteral("\"role\" not an access role"));
    if (!problems.isEmpty()) {
        violation(request, problems.join(QStringLiteral(", ")));
        return BackendResponse::error(400, QStringLiteral("Invalid invitation record"));
    }
    // Not a violation: the request is well formed, but it names another user as sender.
    if (body->value(QStringLiteral("invitedBy")).toString() != request.userId)
        return BackendResponse::error(403, QStringLiteral("Invitations are recorded by their sender"));
    // Rights can be checked only for a resource the state knows. For an unknown one the record is
    // still accepted, so it may arrive before the resource does; answerInvitation() then looks the
    // resource up again.
    const AccessResource *resource = m_state->resource(resourceId);
    if (resource && !m_state->canManage(resourceId, request.userId))
        return BackendResponse::error(403, QStringLiteral("Not allowed to share this resource"));
    QJsonObject record = *body;
    // The server sets the status, so a new record starts as pending. It is keyed by the id in the
    // body, and a second record with that id replaces the first.
    record.insert(QStringLiteral("status"), QStringLiteral("pending"));
    m_index.insert(id, record);
    return BackendResponse::json(200, QJsonObject{{QStringLiteral("success"), true}});
}

// Builds the reply form of one record, whatever its status. If the state holds an invitation with
// this id, its status wins over the stored one, so an answer given through the access room shows
// here too. For an id known only to the state the result holds just the status.
QJsonObject ApiEndpoints::pendingJson(const QString &invitationId) const
{
    QJsonObject record = m_index.value(invitationId);
    if (const AccessInvitation *live = const_cast<BackendState *>(m_state)->invitation(invitationId))
        record.insert(QStringLiteral("status"), live->status);
    QJsonObject out;
    // A fixed list of keys decides what goes out. A new record field stays out of replies until it
    // is added here, and absent fields are left out instead of being sent as null.
    for (const char *key : {"id", "email", "resourceId", "resourceType", "role", "invitedBy", "invitedByName",
                            "resourceTitle", "status", "createdAt", "organizationId", "organizationName"}) {
        const QString name = QString::fromLatin1(key);
        if (record.contains(name))
            out.insert(name, record.value(name));
    }
    return out;
}

BackendResponse ApiEndpoints::listInvitations(const BackendRequest &request)
{
    const QStringList keys = [&] {
        QStringList names;
        for (const auto &item : request.query.queryItems())
            names.append(item.first);
        return names;
    }();
    // Comparing the whole list refuses a missing key, an extra key and a repeated "email" in one
    // test.
    if (keys != QStringList{QStringLiteral("email")}) {
        violation(request, QStringLiteral("query other than one \"email\""));
        return BackendResponse::error(400, QStringLiteral("The query takes one email"));
    }
    // Fully decoded, so "a%2Bb%40host" is compared as "a+b@host".
    const QString email = request.query.queryItemValue(QStringLiteral("email"), QUrl::FullyDecoded);
    const BackendUser *user = m_state->user(request.userId);
    // Letter case does not count, here or in the matching below, so an invitation to "Ann@host" is
    // found by "ann@host".
    if (!user || user->email.compare(email, Qt::CaseInsensitive) != 0)
        return BackendResponse::error(403, QStringLiteral("Only your own invitations can be listed"));
    QList<QJsonObject> found;
    for (auto it = m_index.cbegin(); it != m_index.cend(); ++it) {
        if (it->value(QStringLiteral("email")).toString().compare(email, Qt::CaseInsensitive) == 0)
            found.append(pendingJson(it.key()));
    }
    // Oldest first, with the id deciding between equal times so that the order is the same on each
    // call. Records (5, "b"), (5, "a"), (3, "c") come out as c, a, b.
    std::sort(found.begin(), found.end(), [](const QJsonObject &a, const QJsonObject &b) {
        const double left = a.value(QStringLiteral("createdAt")).toDouble();
        const double right = b.value(QStringLiteral("createdAt")).toDouble();
        return left != right ? left < right : a.value(QStringLiteral("id")).toString() < b.value(QStringLiteral("id")).toString();
    });
    QJsonArray list;
    for (const QJsonObject &item : std::as_const(found))
        list.append(item);
    return jsonReply(200, list);
}

// Accepts or declines one invitation, which may be known to the state, to m_index or to both. The
// checks run in the order existence, rights, status; then come three ways out: declining, joining
// a team, and receiving a grant on a resource.
BackendResponse ApiEndpoints::answerInvitation(const BackendRequest &request, const QString &id, bool accept)
{
    if (accept)
        requireJsonHeaders(request, false);
    if (!request.body.isEmpty())
        violation(request, QStringLiteral("a body where none belongs"));
    if (!m_index.contains(id) && !m_state->invitation(id))
        return BackendResponse::error(404, QStringLiteral("Invitation not found"));
    QJsonObject record = pendingJson(id);
    // Where the state has the invitation, its fields take precedence; the index record fills in
    // otherwise. They are copied into local strings before the calls below that change the state.
    const AccessInvitation *live = m_state->invitation(id);
    const QString email = live ? live->invitedEmail : record.value(QStringLiteral("email")).toString();
    const QString inviter = live ? live->invitedBy : record.value(QStringLiteral("invitedBy")).toString();
    const BackendUser *user = m_state->user(request.userId);
    const bool isInvitee = user && user->email.compare(email, Qt::CaseInsensitive) == 0;
    const QString resourceId = live ? live->resourceId : record.value(QStringLiteral("resourceId")).toString();
    const bool mayCancel = request.userId == inviter || m_state->canManage(resourceId, request.userId);
    // The invitee may do either. Someone else may only decline, which amounts to cancelling, and
    // only as the inviter or as a manager of the resource. Accepting for another user is refused
    // even to them.
    if (!isInvitee && (accept || !mayCancel))
        return BackendResponse::error(403, QStringLiteral("This invitation is addressed to someone else"));
    const QString status = live ? live->status : record.value(QStringLiteral("status")).toString();
    // An invitation is answered once. A second accept or decline gets 409 and changes nothing.
    if (status != QLatin1String("pending"))
        return BackendResponse::error(409, QStringLiteral("Invitation is no longer pending"));

    if (!accept) {
        // Both stores are updated where they hold the id. The index entry is kept with its new
        // status, so listInvitations() goes on showing it as declined.
        if (live)
            m_state->declineInvitation(id);
        if (m_index.contains(id))
            m_index[id].insert(QStringLiteral("status"), QStringLiteral("declined"));
        return BackendResponse::json(200, QJsonObject{{QStringLiteral("success"), true}});
    }

    // teamInvite() puts "organizationId" on its records, and that marks an invitation to a team.
    // No access grant is made on this path.
    const QString teamId = record.value(QStringLiteral("organizationId")).toString();
    if (!teamId.isEmpty()) {
        BackendTeam *team = m_state->team(teamId);
        // The team may have been deleted since the invitation was sent. The record then stays
        // pending.
        if (!team)
            return BackendResponse::error(404, QStringLiteral("Team not found"));
        const QString role = record.value(QStringLiteral("role")).toString();
        // Falls back to "member" for a role that is no team role and also for "owner", so
        // accepting an invitation cannot make a second owner.
        team->members.insert(request.userId, teamRoles.contains(role) && role != QLatin1String("owner") ? role : QStringLiteral("member"));
        // The members map holds just user id and role, so the membership id and join time are kept
        // in the team's extra data. value() returns a copy, which is why the object has to be
        // inserted again after the change.
        QJsonObject memberships = team->extra.value(QStringLiteral("memberships")).toObject();
        memberships.insert(request.userId, QJsonObject{{QStringLiteral("id"), core::uuidText(core::newUuid())},
                                                       {QStringLiteral("joinedAt"), m_state->nowMs()}});
        team->extra.insert(QStringLiteral("memberships"), memberships);
        m_index[id].insert(QStringLiteral("status"), QStringLiteral("accepted"));
        return BackendResponse::json(200, QJsonObject{{QStringLiteral("success"), true},
                                                      {QStringLiteral("organizationId"), teamId}});
    }

    std::optional<AccessGrant> grant;
    // An invitation in the state is accepted there. One known only from its record leads to a
    // direct grant with the record's role, provided the resource exists by now. If neither gives a
    // grant, the answer is 404 and the index status is left alone.
    if (live) {
        grant = m_state->acceptInvitation(id, request.userId);
    } else if (m_state->resource(resourceId)) {
        grant = m_state->grantAccess(resourceId, request.userId, QStringLiteral("user"),
                                     record.value(QStringLiteral("role")).toString(), inviter);
    }
    if (!grant)
        return BackendResponse::error(404, QStringLiteral("Document or workspace not found"));
    if (m_index.contains(id))
        m_index[id].insert(QStringLiteral("status"), QStringLiteral("accepted"));
    QJsonObject reply{{QStringLiteral("success"), true},
                      {QStringLiteral("grant"), grant->toJson()},
                      {QStringLiteral("resourceType"), grant->resourceType}};
    // Looked up after the grant was made, so that grants on the children resulting from it are
    // included. Documents get the short reply without these two fields.
    if (const AccessResource *resource = m_state->resource(resourceId);
        resource && resource->resourceType == QLatin1String("workspace")) {
        QJsonObject children;
        QJsonArray childGrants;
        for (auto it = resource->children.cbegin(); it != resource->children.cend(); ++it) {
            children.insert(it.key(), *it);
            // A child may be listed in the workspace without being a resource of its own; it then
            // appears in "children" but adds no grants.
            if (const AccessResource *child = m_state->resource(it.key())) {
                for (const AccessGrant &each : child->grants) {
                    // Limits the reply to what this user got through this workspace. Grants given
                    // directly on a child, or to other users, are left out.
                    if (each.grantedToId == request.userId && each.inheritedFromWorkspaceId == resourceId)
                        childGrants.append(each.toJson());
                }
            }
        }
        reply.insert(QStringLiteral("children"), children);
        reply.insert(QStringLiteral("childGrants"), childGrants);
    }
    return BackendResponse::json(200, reply);
}

// ---- Teams ----

QJsonObject ApiEndpoints::teamJson(const QString &teamId, const QString &userId) const
{
    // The team must exist, since the pointer is used without a test. teams() passes ids that it
    // has just listed, created or looked up.
    const BackendTeam *team = const_cast<BackendState *>(m_state)->team(teamId);
    const QJsonObject memberships = team->extra.value(QStringLiteral("memberships")).toObject();
    QString ownerId;
    QJsonArray members;
    for (auto it = team->members.cbegin(); it != team->members.cend(); ++it) {
        // The owner is not stored separately here but read from the roles, so "ownerId" is empty
        // when no member has the role "owner".
        if (*it == QLatin1String("owner"))
            ownerId = it.key();
        const BackendUser *user = m_state->user(it.key());
        const QJsonObject membership = memberships.value(it.key()).toObject();
        // A member without a stored membership record gets a fresh id and the current time for
        // this reply; neither is saved. The places that add members here therefore write such a
        // record, which keeps the values the same from reply to reply.
        QJsonObject member{{QStringLiteral("id"), membership.value(QStringLiteral("id")).toString(core::uuidText(core::newUuid()))},
                           {QStringLiteral("userId"), it.key()},
                           {QStringLiteral("email"), user ? user->email : QString()},
                           {QStringLiteral("role"), *it},
                           {QStringLiteral("joinedAt"), membership.value(QStringLiteral("joinedAt")).toDouble(m_state->nowMs())}};
        // trimmed() removes the joining space when one name is empty: "Ann" and "" give "Ann".
        // With both empty the field is left out, and so it is for an unknown user.
        if (user && !(user->firstName.isEmpty() && user->lastName.isEmpty()))
            member.insert(QStringLiteral("displayName"), QString(user->firstName + QLatin1Char(' ') + user->lastName).trimmed());
        members.append(member);
    }
    return {{QStringLiteral("id"), team->id},
            {QStringLiteral("name"), team->name},
            {QStringLiteral("ownerId"), ownerId},
            {QStringLiteral("createdAt"), team->extra.value(QStringLiteral("createdAt")).toDouble(0)},
            {QStringLiteral("myRole"), team->members.value(userId)},
            {QStringLiteral("members"), members}};
}

// Serves the team collection, single teams and their members. For a known team, membership is
// checked once near the middle, and the routes after that point rely on team and myRole being
// valid. Within a route the body is checked before the caller's rights, so a malformed body is
// recorded whatever the role.
BackendResponse ApiEndpoints::teams(const BackendRequest &request, const QStringList &parts)
{
    requireJsonHeaders(request, false);
    const QByteArray &method = request.method;
    const auto body = jsonObjectBody(request.body);
    // Returns a response if the request must stop. An empty form means that no body belongs there:
    // a body is then recorded, but the request goes on. With a non-empty form, passing also proves
    // that body has a value, and the code after it relies on that when it uses body->.
    const auto checkBody = [&](const QList<FieldRule> &form) -> std::optional<BackendResponse> {
        if (form.isEmpty()) {
            if (!request.body.isEmpty())
                violation(request, QStringLiteral("a body where none belongs"));
            return std::nullopt;
        }
        const QStringList problems = body ? checkForm(*body, form) : QStringList{QStringLiteral("body is not a JSON object")};
        if (problems.isEmpty())
            return std::nullopt;
        violation(request, problems.join(QStringLiteral(", ")));
        return BackendResponse::error(400, QStringLiteral("Invalid request body"));
    };

    if (parts.size() == 1) {
        if (method == "GET") {
            if (auto refused = checkBody({}))
                return *refused;
            QJsonArray list;
            for (const QString &teamId : m_state->teamsOf(request.userId))
                list.append(teamJson(teamId, request.userId));
            return jsonReply(200, list);
        }
        if (method == "POST") {
            if (auto refused = checkBody({{"name", FieldType::String}}))
                return *refused;
            const QString name = body->value(QStringLiteral("name")).toString();
            // Blank names are refused, but a name with outer spaces is passed on as sent.
            if (name.trimmed().isEmpty())
                return BackendResponse::error(400, QStringLiteral("A team needs a name"));
            BackendTeam &team = m_state->addTeam(name, request.userId);
            team.extra.insert(QStringLiteral("createdAt"), m_state->nowMs());
            // Gives the creator a membership record like the one answerInvitation() writes for
            // later members. It must be in place before teamJson() builds the reply.
            team.extra.insert(QStringLiteral("memberships"),
                              QJsonObject{{request.userId, QJsonObject{{QStringLiteral("id"), core::uuidText(core::newUuid())},
                                                                       {QStringLiteral("joinedAt"), m_state->nowMs()}}}});
            return BackendResponse::json(200, teamJson(team.id, request.userId));
        }
        return BackendResponse::error(405, QStringLiteral("Method not allowed"));
    }

    const QString teamId = parts.at(1);
    // Team ids are lower-case, unlike the resource ids in access room paths, which are upper-case.
    // The wrong case is recorded as a violation and then answered like an unknown team.
    if (!isLowerUuid(teamId)) {
        violation(request, QStringLiteral("team id not a lower-case UUID"));
        return BackendResponse::error(404, QStringLiteral("Team not found"));
    }
    BackendTeam *team = m_state->team(teamId);
    if (!team)
        return BackendResponse::error(404, QStringLiteral("Team not found"));
    // value() gives an empty role for a user who is not in the map, and that is the membership
    // test.
    const QString myRole = team->members.value(request.userId);
    if (myRole.isEmpty())
        return BackendResponse::error(403, QStringLiteral("Not a member of this team"));
    const bool manages = myRole == QLatin1String("owner") || myRole == QLatin1String("admin");
    const QString action = parts.value(2);

    if (parts.size() == 2 && method == "GET") {
        if (auto refused = checkBody({}))
            return *refused;
        return BackendResponse::json(200, teamJson(teamId, request.userId));
    }
    if (parts.size() == 2 && method == "DELETE") {
        if (auto refused = checkBody({}))
            return *refused;
        if (myRole != QLatin1String("owner"))
            return BackendResponse::error(403, QStringLiteral("Only the owner can delete the team"));
        m_state->removeTeam(teamId);
        return BackendResponse::json(200, QJsonObject{{QStringLiteral("success"), true}});
    }
    if (parts.size() == 3 && action == QLatin1String("invite") && method == "POST") {
        if (auto refused = checkBody({{"email", FieldType::String}, {"role", FieldType::String}}))
            return *refused;
        if (!manages)
            return BackendResponse::error(403, QStringLiteral("Only owners and admins can invite"));
        return teamInvite(request, teamId);
    }
    if (parts.size() == 3 && action == QLatin1String("leave") && method == "POST") {
        if (auto refused = checkBody({}))
            return *refused;
        // Without this the team would be left with no member in the role "owner". The owner has to
        // delete the team instead.
        if (myRole == QLatin1String("owner"))
            return BackendResponse::error(400, QStringLiteral("The owner cannot leave the team"));
        m_state->removeMember(teamId, request.userId);
        return BackendResponse::json(200, QJsonObject{{QStringLiteral("success"), true}});
    }
    if (parts.size() >= 4 && action == QLatin1String("members")) {
        const QString memberId = parts.at(3);
        // "members/<id>/role" has five segments with PUT, "members/<id>" has four with DELETE.
        // Other shapes under "members" end in 404 before the body is looked at.
        const bool isRole = parts.size() == 5 && parts.at(4) == QLatin1String("role") && method == "PUT";
        const bool isRemove = parts.size() == 4 && method == "DELETE";
        if (!isRole && !isRemove)
            return BackendResponse::error(404, QStringLiteral("Not found"));
        if (auto refused = checkBody(isRole ? QList<FieldRule>{{"role", FieldType::String}} : QList<FieldRule>{}))
            return *refused;
        if (!manages)
            return BackendResponse::error(403, QStringLiteral("Only owners and admins can change members"));
        if (!team->members.contains(memberId))
            return BackendResponse::error(404, QStringLiteral("Member not found"));
        // Covers both removal and a change of role, and the owner's own request too. Together with
        // the refusal of "owner" as a new role below, it keeps ownership where it is on this
        // route.
        if (team->members.value(memberId) == QLatin1String("owner"))
            return BackendResponse::error(400, QStringLiteral("The owner's membership cannot change"));
        if (isRemove) {
            m_state->removeMember(teamId, memberId);
            return BackendResponse::json(200, QJsonObject{{QStringLiteral("success"), true}});
        }
        const QString role = body->value(QStringLiteral("role")).toString();
        if (!teamRoles.contains(role) || role == QLatin1String("owner"))
            return BackendResponse::error(400, QStringLiteral("Unknown role"));
        team->members.insert(memberId, role);
        return BackendResponse::json(200, QJsonObject{{QStringLiteral("success"), true}});
    }
    return BackendResponse::error(404, QStringLiteral("Not found"));
}

// Called by teams() after the body has passed its form check and the caller's role was confirmed.
// It relies on that: the body is used without a test, and teamId is known to parse as a UUID.
BackendResponse ApiEndpoints::teamInvite(const BackendRequest &request, const QString &teamId)
{
    const auto body = jsonObjectBody(request.body);
    const QString email = body->value(QStringLiteral("email")).toString();
    const QString role = body->value(QStringLiteral("role")).toString();
    if (!teamRoles.contains(role) || role == QLatin1String("owner"))
        return BackendResponse::error(400, QStringLiteral("Unknown role"));
    if (!email.contains(QLatin1Char('@')))
        return BackendResponse::error(400, QStringLiteral("Invalid email address"));
    const BackendTeam *team = m_state->team(teamId);
    const BackendUser *inviter = m_state->user(request.userId);
    const QString id = core::uuidText(core::newUuid());
    const QString inviterName = inviter ? QString(inviter->firstName + QLatin1Char(' ') + inviter->lastName).trimmed() : QString();
    // The record has the same shape as one from recordInvitation(), so listing and answering work
    // for both. "resourceId" is the team id rewritten by core::uuidText(), while "organizationId"
    // keeps the lower-case spelling by which answerInvitation() finds the team.
    QJsonObject record{{QStringLiteral("id"), id},
                       {QStringLiteral("email"), email},
                       {QStringLiteral("resourceId"), core::uuidText(*core::parseUuid(teamId))},
                       {QStringLiteral("resourceType"), QStringLiteral("organization")},
                       {QStringLiteral("role"), role},
                       {QStringLiteral("invitedBy"), request.userId},
                       {QStringLiteral("status"), QStringLiteral("pending")},
                       {QStringLiteral("createdAt"), m_state->nowMs()},
                       {QStringLiteral("organizationId"), teamId},
                       {QStringLiteral("organizationName"), team->name}};
    if (!inviterName.isEmpty())
        record.insert(QStringLiteral("invitedByName"), inviterName);
    record.insert(QStringLiteral("resourceTitle"), team->name);
    // Goes into m_index alone. The state has no invitation under this new id, so
    // answerInvitation() reads the fields from the record.
    m_index.insert(id, record);
    return BackendResponse::json(200, QJsonObject{{QStringLiteral("success"), true}, {QStringLiteral("invitationId"), id}});
}

// ---- Calendar ----

void ApiEndpoints::setCalendarConnected(const QString &userId, bool connected)
{
    // Creates the user's calendar on first use. Disconnecting resets the time to 0 but keeps the
    // events, so they are there again after the next connection.
    Calendar &calendar = m_calendars[userId];
    calendar.connected = connected;
    calendar.connectedAt = connected ? m_state->nowMs() : 0;
}

bool ApiEndpoints::isCalendarConnected(const QString &userId) const
{
    // value() returns a default calendar for an unknown user without adding an entry, unlike the
    // operator[] used where the calendar may change.
    return m_calendars.value(userId).connected;
}

// Stores the event as given and adds an id only if there is none. Dates and other fields are not
// checked, which lets a test place events that the HTTP route would refuse. The returned id is the
// one to look the event up by.
QString ApiEndpoints::addCalendarEvent(const QString &userId, const QJsonObject &event)
{
    QJsonObject record = event;
    // The counter is shared with consent states and authorization codes, so event numbers may have
    // gaps: "evt1" can be followed by "evt3".
    if (!record.contains(QStringLiteral("id")))
        record.insert(QStringLiteral("id"), QStringLiteral("evt%1").arg(++m_counter));
    m_calendars[userId].events.append(record);
    return record.value(QStringLiteral("id")).toString();
}

QList<QJsonObject> ApiEndpoints::calendarEvents(const QString &userId) const
{
    return m_calendars.value(userId).events;
}

// Successful calendar replies go through here so that m_snakeCase switches their form in one
// place. Error replies do not pass through it.
BackendResponse ApiEndpoints::calendarReply(int status, const QJsonObject &reply) const
{
    return BackendResponse::json(status, m_snakeCase ? snakeCased(reply).toObject() : reply);
}

BackendResponse ApiEndpoints::consentPage(const BackendRequest &request)
{
    const QString state = request.query.queryItemValue(QStringLiteral("state"));
    // take() removes the state as it reads it, so one consent link works once. Loading it again
    // finds no user and gets the 400 page.
    const QString userId = m_consents.take(state);
    if (userId.isEmpty()) {
        violation(request, QStringLiteral("consent page without a known state"));
        return BackendResponse::text(400, "<html><body>Unknown consent request</body></html>", "text/html; charset=utf-8");
    }
    QUrl back(QString::fromLatin1(calendarRedirectUri));
    QUrlQuery query;
    // A denial applies to one consent: the flag resets itself, and the next page load grants again
    // unless it is set anew.
    if (m_denyConsent) {
        m_denyConsent = false;
        query.addQueryItem(QStringLiteral("error"), QStringLiteral("access_denied"));
    } else {
        // The code is stored with the user who started the flow. The counter makes the number part
        // differ from code to code, and the random part is written in base 36.
        const QString code = QStringLiteral("cal-%1-%2").arg(++m_counter).arg(QRandomGenerator::global()->generate64(), 0, 36);
        m_authCodes.insert(code, userId);
        query.addQueryItem(QStringLiteral("code"), code);
    }
    // Sent back on approval and denial alike, so that the client can match the redirect to the
    // request it started.
    query.addQueryItem(QStringLiteral("state"), state);
    back.setQuery(query);
    return BackendResponse::redirect(back.toEncoded());
}

// Handles connecting and disconnecting, and passes event calls on. Connecting takes three steps:
// auth/url registers a state and returns the consent link, consentPage() trades the state for a
// code, and auth/exchange trades the code for a connected calendar.
BackendResponse ApiEndpoints::calendar(const BackendRequest &request, const QStringList &parts)
{
    requireJsonHeaders(request, true);
    const QString area = parts.value(1);
    const QString action = parts.value(2);
    // Adds an empty calendar for a user seen for the first time, so even a status call leaves an
    // entry that saveRecords() writes.
    Calendar &calendar = m_calendars[request.userId];
    const auto noBody = [&] {
        if (!request.body.isEmpty())
            violation(request, QStringLiteral("a body where none belongs"));
    };
    if (area == QLatin1String("auth") && parts.size() == 3) {
        if (action == QLatin1String("url") && request.method == "GET") {
            noBody();
            const QString state = QStringLiteral("st%1%2").arg(++m_counter).arg(QRandomGenerator::global()->generate64(), 0, 36);
            // Ties the state to the signed-in user. The consent page has no session and learns the
            // user from this entry.
            m_consents.insert(state, request.userId);
            QUrl url = m_backend->httpUrl(QStringLiteral("/api/calendar/consent"));
            url.setQuery(QUrlQuery{{QStringLiteral("state"), state}});
            return calendarReply(200, {{QStringLiteral("url"), url.toString()},
                                       {QStringLiteral("redirectUri"), QString::fromLatin1(calendarRedirectUri)}});
        }
        if (action == QLatin1String("exchange") && request.method == "POST") {
            const auto body = jsonObjectBody(request.body);
            const QStringList problems = body ? checkForm(*body, {{"code", FieldType::String}, {"redirect_uri", FieldType::String}})
                                              : QStringList{QStringLiteral("body is not a JSON object")};
            if (!problems.isEmpty()) {
                violation(request, problems.join(QStringLiteral(", ")));
                return BackendResponse::error(400, QStringLiteral("Invalid request body"));
            }
            const QString code = body->value(QStringLiteral("code")).toString();
            // The code must belong to the caller, and the redirect address must be the one used
            // for the consent. An unknown code yields an empty user id and fails the same test. A
            // failed attempt leaves the code in place; success removes it, so it is exchanged
            // once.
            if (m_authCodes.value(code) != request.userId
                || body->value(QStringLiteral("redirect_uri")).toString() != QLatin1String(calendarRedirectUri))
                return BackendResponse::error(400, QStringLiteral("Invalid authorization code"));
            m_authCodes.remove(code);
            setCalendarConnected(request.userId, true);
            return calendarReply(200, {{QStringLiteral("success"), true}, {QStringLiteral("connected"), true}});
        }
        if (action == QLatin1String("disconnect") && request.method == "POST") {
            noBody();
            setCalendarConnected(request.userId, false);
            return calendarReply(200, {{QStringLiteral("success"), true}});
        }
        if (action == QLatin1String("status") && request.method == "GET") {
            noBody();
            // A calendar that is not connected reports that single field, with no id or time.
            if (!calendar.connected)
                return calendarReply(200, {{QStringLiteral("connected"), false}});
            return calendarReply(200, {{QStringLiteral("connected"), true},
                                       {QStringLiteral("calendarId"), QStringLiteral("primary")},
                                       {QStringLiteral("connectedAt"), calendar.connectedAt}});
        }
    }
    if (area == QLatin1String("events"))
        return events(request, parts);
    return BackendResponse::error(404, QStringLiteral("Not found"));
}

BackendResponse ApiEndpoints::events(const BackendRequest &request, const QStringList &decodedParts)
{
    // An event id is one segment of the raw path, decoded on its own: "a%2Fb" is the id "a/b".
    QByteArray target = request.rawPath;
    // The query has to go before the split, or it would stick to the last segment:
    // "/api/calendar/events/evt1?x=1" would give the id "evt1?x=1".
    if (const qsizetype query = target.indexOf('?'); query >= 0)
        target.truncate(query);
    QStringList parts;
    const QList<QByteArray> rawSegments = target.split('/');
    for (const QByteArray &segment : rawSegments) {
        if (!segment.isEmpty())
            parts.append(QUrl::fromPercentEncoding(segment));
    }
    parts = parts.mid(1);
    // After the split and decoding, "a%2Fb" is still one segment and the path has size 3. If the
    // raw path does not lead to calendar/events in this plain form, the segments worked out by
    // handle() are used instead.
    if (parts.value(0) != QLatin1String("calendar") || parts.value(1) != QLatin1String("events"))
        parts = decodedParts;
    Calendar &calendar = m_calendars[request.userId];
    // Comes before the routes, so no event can be read or changed while disconnected, even though
    // stored events remain. It is no violation, as a client may not know yet.
    if (!calendar.connected)
        return BackendResponse::error(400, QStringLiteral("Calendar not connected"));
    const auto refuse = [&](const QStringList &problems) {
        violation(request, problems.join(QStringLiteral(", ")));
        return BackendResponse::error(400, QStringLiteral("Invalid request: ") + problems.join(QStringLiteral(", ")));
    };
    // Returns an iterator into the stored list, or end() if the id is unknown. DELETE and PUT use
    // it to change the list in place, so nothing may be added or removed between the search and
    // its use.
    const auto findEvent = [&](const QString &id) {
        return std::find_if(calendar.events.begin(), calendar.events.end(),
                            [&](const QJsonObject &event) { return event.value(QStringLiteral("id")).toString() == id; });
    };

    if (parts.size() == 2 && request.method == "GET") {
        QStringList keys;
        for (const auto &item : request.query.queryItems())
            keys.append(item.first);
        // The order counts as well: "end" before "start" is refused, as are extra or repeated
        // keys.
        if (keys != QStringList{QStringLiteral("start"), QStringLiteral("end")})
            return refuse({QStringLiteral("query other than \"start\" and \"end\"")});
        const auto start = parseStrictUtc(request.query.queryItemValue(QStringLiteral("start"), QUrl::FullyDecoded));
        const auto end = parseStrictUtc(request.query.queryItemValue(QStringLiteral("end"), QUrl::FullyDecoded));
        if (!start || !end)
            return refuse({QStringLiteral("window bound not in the form yyyy-MM-ddTHH:mm:ssZ")});
        QJsonArray list;
        for (const QJsonObject &event : std::as_const(calendar.events)) {
            // An event belongs to the window if the two overlap; touching is not enough. For 10:00
            // to 12:00, an event from 09:00 to 10:00 is out because 10:00 is not after 10:00,
            // while one from 11:30 to 13:00 is in.
            const auto from = eventTime(event.value(QStringLiteral("startDate")).toString());
            const auto to = eventTime(event.value(QStringLiteral("endDate")).toString());
            // Events whose dates cannot be read are sent as stored: the client decides.
            if (!from || !to || (*from < *end && *to > *start))
                list.append(m_snakeCase ? snakeCased(event) : QJsonValue(event));
        }
        return BackendResponse::json(200, QJsonObject{{QStringLiteral("events"), list}});
    }

    const auto body = jsonObjectBody(request.body);
    const QList<FieldRule> timesForm = {{"start_date_time", FieldType::String}, {"end_date_time", FieldType::String}};
    // Call it only when body has a value. It looks at strings alone: a missing field or wrong type
    // is left to checkForm(), so one mistake is reported once.
    const auto checkTimes = [&](QStringList &problems) {
        for (const char *key : {"start_date_time", "end_date_time"}) {
            const QString name = QString::fromLatin1(key);
            if (body->value(name).isString() && !parseStrictUtc(body->value(name).toString()))
                problems.append(QStringLiteral("\"%1\" not in the form yyyy-MM-ddTHH:mm:ssZ").arg(name));
        }
    };

    if (parts.size() == 2 && request.method == "POST") {
        if (!body)
            return refuse({QStringLiteral("body is not a JSON object")});
        QStringList problems = checkForm(*body, {{"summary", FieldType::String},
                                                    {"description", FieldType::String, false},
                                                    timesForm.at(0), timesForm.at(1)});
        checkTimes(problems);
        if (!problems.isEmpty())
            return refuse(problems);
        const QString id = QStringLiteral("evt%1").arg(++m_counter);
        const QString link = m_backend->httpUrl(QStringLiteral("/calendar/view/") + id).toString();
        // The request and the stored event use different names: "summary" becomes "title", and
        // "start_date_time" becomes "startDate". The PUT route below applies the same mapping.
        QJsonObject event{{QStringLiteral("id"), id},
                          {QStringLiteral("title"), body->value(QStringLiteral("summary"))},
                          {QStringLiteral("startDate"), body->value(QStringLiteral("start_date_time"))},
                          {QStringLiteral("endDate"), body->value(QStringLiteral("end_date_time"))},
                          {QStringLiteral("isAllDay"), false},
                          {QStringLiteral("htmlLink"), link}};
        if (body->contains(QStringLiteral("description")))
            event.insert(QStringLiteral("description"), body->value(QStringLiteral("description")));
        calendar.events.append(event);
        return calendarReply(200, {{QStringLiteral("success"), true},
                                   {QStringLiteral("eventId"), id},
                                   {QStringLiteral("htmlLink"), link}});
    }

    // From here on the path must name one event. This also catches other methods on the
    // collection, which therefore get 404 and not 405.
    if (parts.size() != 3)
        return BackendResponse::error(404, QStringLiteral("Not found"));
    // Searched before the method is known, and not finding it is no error yet: DELETE and PUT each
    // compare with end() after their own checks on the request.
    const auto event = findEvent(parts.at(2));
    if (request.method == "DELETE") {
        if (!request.body.isEmpty())
            violation(request, QStringLiteral("a body where none belongs"));
        if (event == calendar.events.end())
            return BackendResponse::error(404, QStringLiteral("Event not found"));
        calendar.events.erase(event);
        return BackendResponse::empty(204);
    }
    if (request.method != "PUT")
        return BackendResponse::error(405, QStringLiteral("Method not allowed"));
    if (!body)
        return refuse({QStringLiteral("body is not a JSON object")});
    // The fields are optional because an update may carry just some of them. Form errors are
    // reported before a missing event, so a malformed PUT to an unknown id gives 400, not 404.
    QStringList problems = checkForm(*body, {{"summary", FieldType::String, false},
                                                {"description", FieldType::String, false},
                                                {"location", FieldType::String, false},
                                                {"start_date_time", FieldType::String, false},
                                                {"end_date_time", FieldType::String, false}});
    checkTimes(problems);
    if (!problems.isEmpty())
        return refuse(problems);
    if (event == calendar.events.end())
        return BackendResponse::error(404, QStringLiteral("Event not found"));
    const QList<QPair<const char *, const char *>> fields = {{"summary", "title"},
                                                            {"description", "description"},
                                                            {"location", "location"},
                                                            {"start_date_time", "startDate"},
                                                            {"end_date_time", "endDate"}};
    // Fields that were not sent keep their stored value. A body with "summary" set to "X" and an
    // empty "location" changes the title, removes the location and leaves the dates and
    // description alone.
    for (const auto &[sent, stored] : fields) {
        const QString key = QString::fromLatin1(sent);
        if (!body->contains(key))
            continue;
        const QString value = body->value(key).toString();
        // An empty description or location clears it; an empty title stays a title.
        if (value.isEmpty() && (key == QLatin1String("description") || key == QLatin1String("location")))
            event->remove(QString::fromLatin1(stored));
        else
            event->insert(QString::fromLatin1(stored), value);
    }
    return calendarReply(200, {{QStringLiteral("success"), true}});
}

// Adds entries keyed by kind and id, leaving records of other kinds in the map untouched. Open
// consents, unused authorization codes and the two calendar switches are not saved, so a consent
// begun before a restart has to be started again.
void ApiEndpoints::saveRecords(StateRecords &records) const
{
    const auto json = [](const QJsonObject &object) { return QJsonDocument(object).toJson(QJsonDocument::Compact); };
    for (auto it = m_index.cbegin(); it != m_index.cend(); ++it)
        records.insert({QStringLiteral("api.invitation"), it.key()}, json(it.value()));
    for (auto it = m_calendars.cbegin(); it != m_calendars.cend(); ++it) {
        QJsonArray events;
        for (const QJsonObject &event : it->events)
            events.append(event);
        records.insert({QStringLiteral("api.calendar"), it.key()},
                       json({{QStringLiteral("connected"), it->connected},
                             {QStringLiteral("connectedAt"), it->connectedAt},
                             {QStringLiteral("events"), events}}));
    }
    // Saved so that numbering goes on after a reload. Starting again from zero would give new
    // events ids that restored events already have.
    records.insert({QStringLiteral("api.counter"), QString()}, QByteArray::number(m_counter));
}

// Replaces the invitations and calendars outright, then reads the kinds written by saveRecords()
// and passes over others. The counter keeps its current value if there is no record for it. Field
// names must match those used for saving.
void ApiEndpoints::loadRecords(const StateRecords &records)
{
    m_index.clear();
    m_calendars.clear();
    for (auto it = records.cbegin(); it != records.cend(); ++it) {
        const QString &kind = it.key().first;
        // Parsed for every record before its kind is known. A value that is no JSON object gives
        // an empty one, which is harmless for the counter, as its branch reads the raw text.
        const QJsonObject object = QJsonDocument::fromJson(it.value()).object();
        if (kind == QLatin1String("api.invitation")) {
            m_index.insert(it.key().second, object);
        } else if (kind == QLatin1String("api.calendar")) {
            Calendar calendar{object.value(QStringLiteral("connected")).toBool(),
                              object.value(QStringLiteral("connectedAt")).toDouble(), {}};
            for (const QJsonValue &event : object.value(QStringLiteral("events")).toArray())
                calendar.events.append(event.toObject());
            m_calendars.insert(it.key().second, calendar);
        } else if (kind == QLatin1String("api.counter")) {
            m_counter = it.value().toULongLong();
        }
    }
}

} // namespace tolvu::testsupport
