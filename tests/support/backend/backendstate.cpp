/*
 * Holds the backend's data in memory: users, session tokens, teams, access resources with their
 * grants and invitations, registry rows by user and table, and sent mail. Access is not stored as
 * a result; roleOf works it out on demand from row holders, owners, teams, grants and workspaces.
 * Calls that take access away therefore note what a user could see, make the change, and signal
 * only what was really lost. Row writes leave a key in m_changedRows once tracking is on, and
 * takeChangedRows drains that set. The whole state except the mail can be written to records and
 * loaded back.
 */
#include "backendstate.h"

#include <core/clock.h>

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QUuid>

namespace tolvu::testsupport {

namespace {

QString newUpperUuid()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

// Ranks run from viewer 0 to owner 4. A role outside the list, the empty one included, ranks -1
// and so is weaker than each listed role.
int roleRank(const QString &role)
{
    static const QStringList order{QStringLiteral("viewer"), QStringLiteral("commenter"), QStringLiteral("editor"),
                                   QStringLiteral("admin"), QStringLiteral("owner")};
    return int(order.indexOf(role));
}

// On a tie the first argument stays. With no role yet, "" against "viewer" compares -1 with 0 and
// gives "viewer", while "" against an unlisted name compares -1 with -1 and stays empty.
QString strongerRole(const QString &a, const QString &b)
{
    return roleRank(b) > roleRank(a) ? b : a;
}

// A row's key: holder, table and id as a JSON array, so that no id can run into another part.
QString rowKey(const QString &userId, const QString &table, const QString &id)
{
    // For example ["u1","tasks","t1"]. takeChangedRows and loadRecords parse the key again and
    // rely on this order of the three parts.
    return QString::fromUtf8(QJsonDocument(QJsonArray{userId, table, id}).toJson(QJsonDocument::Compact));
}

// rows() returns a reference, so a miss needs an empty map that outlives the call; a local one
// would leave the caller with a dangling reference.
const QMap<QString, QJsonObject> &emptyRows()
{
    static const QMap<QString, QJsonObject> rows;
    return rows;
}

} // namespace

QJsonObject AccessGrant::toJson() const
{
    QJsonObject object{{QStringLiteral("id"), id},
                       {QStringLiteral("resourceId"), resourceId},
                       {QStringLiteral("resourceType"), resourceType},
                       {QStringLiteral("grantedToId"), grantedToId},
                       {QStringLiteral("grantedToType"), grantedToType},
                       {QStringLiteral("role"), role},
                       {QStringLiteral("grantedBy"), grantedBy},
                       {QStringLiteral("grantedAt"), grantedAt}};
    // Left out when empty, so a reader can take the key's presence to mean that the grant was
    // inherited.
    if (!inheritedFromWorkspaceId.isEmpty())
        object.insert(QStringLiteral("inheritedFromWorkspaceId"), inheritedFromWorkspaceId);
    return object;
}

// The organization id is not part of this form, which is also what invitation signals carry.
// invitationRecord adds it for saved records.
QJsonObject AccessInvitation::toJson() const
{
    return QJsonObject{{QStringLiteral("id"), id},
                       {QStringLiteral("resourceId"), resourceId},
                       {QStringLiteral("resourceType"), resourceType},
                       {QStringLiteral("invitedEmail"), invitedEmail},
                       {QStringLiteral("role"), role},
                       {QStringLiteral("invitedBy"), invitedBy},
                       {QStringLiteral("invitedAt"), invitedAt},
                       {QStringLiteral("status"), status}};
}

// The list is built once and shared by reference. putRow does not check table names against it.
const QStringList &BackendState::registryTables()
{
    static const QStringList tables{QStringLiteral("documents"),      QStringLiteral("workspaces"),
                                    QStringLiteral("documentViews"),  QStringLiteral("workspaceViews"),
                                    QStringLiteral("tasks"),          QStringLiteral("taskSchedules"),
                                    QStringLiteral("statusDefinitions")};
    return tables;
}

BackendState::BackendState(core::Clock *clock, QObject *parent) : QObject(parent), m_clock(clock) {}

BackendState::~BackendState() = default;

core::Clock *BackendState::clock() const
{
    // Without a clock of its own the state asks for the current one on each call, so a clock
    // exchanged later in a test takes effect at once.
    return m_clock ? m_clock : core::Clock::current();
}

QDateTime BackendState::now() const
{
    return clock()->now();
}

// The form in which grantedAt and invitedAt are kept. A double holds whole numbers exactly up to
// 2^53, far above today's millisecond counts, so no precision is lost.
double BackendState::nowMs() const
{
    return double(now().toMSecsSinceEpoch());
}

// A made id is "user_" and 32 hex digits. A given id that is already in use replaces that user's
// record, and emails are not checked for duplicates.
QString BackendState::addUser(const QString &email, const QString &firstName, const QString &lastName, const QString &id)
{
    BackendUser user{id.isEmpty() ? QStringLiteral("user_") + QUuid::createUuid().toString(QUuid::Id128) : id, email,
                     firstName, lastName, {}};
    m_users.insert(user.id, user);
    return user.id;
}

// The pointer leads into m_users, so don't keep it across a call that adds, removes or loads
// users. Null means there is no such user.
BackendUser *BackendState::user(const QString &id)
{
    const auto it = m_users.find(id);
    return it == m_users.end() ? nullptr : &it.value();
}

const BackendUser *BackendState::user(const QString &id) const
{
    const auto it = m_users.constFind(id);
    return it == m_users.constEnd() ? nullptr : &it.value();
}

// Letter case is ignored. If several users share an address, the first in the container's order
// wins; an empty result means none matched.
QString BackendState::userIdByEmail(const QString &email) const
{
    for (const BackendUser &user : m_users) {
        if (user.email.compare(email, Qt::CaseInsensitive) == 0)
            return user.id;
    }
    return {};
}

QList<BackendUser> BackendState::users() const
{
    return m_users.values();
}

// Takes the user's tokens, rows, team memberships and direct grants along. It sends no visibility
// or membership signals, unlike removeMember. Grants made to a team stay, since they belong to the
// team.
bool BackendState::removeUser(const QString &id)
{
    if (!m_users.remove(id))
        return false;
    // checkToken already answers Unknown for a user who is gone. The mark matters when a user is
    // added again under the same id: the old tokens then stay signed out.
    signOutUser(id);
    const auto tables = m_tables.constFind(id);
    // The keys have to be collected before the tables are dropped, because afterwards nothing
    // tells which rows existed. takeChangedRows will then report each of them as removed.
    if (m_tracksRows && tables != m_tables.cend()) {
        for (auto table = tables->cbegin(); table != tables->cend(); ++table) {
            for (auto row = table->cbegin(); row != table->cend(); ++row)
                m_changedRows.insert(rowKey(id, table.key(), row.key()));
        }
    }
    m_tables.remove(id);
    for (BackendTeam &team : m_teams)
        team.members.remove(id);
    for (AccessResource &resource : m_resources) {
        resource.grants.removeIf([&id](const auto &it) {
            return it.value().grantedToType == QLatin1String("user") && it.value().grantedToId == id;
        });
    }
    return true;
}

// The returned string is the only plain copy, as the map is keyed by its digest. The user id is
// not checked here; a token for an unknown user fails later in checkToken. A lifetime of zero or
// less gives a token that has already expired.
QString BackendState::issueToken(const QString &userId, qint64 lifetimeMs)
{
    const QString token = QStringLiteral("sess_") + QUuid::createUuid().toString(QUuid::Id128)
        + QUuid::createUuid().toString(QUuid::Id128);
    m_tokens.insert(secretDigest(token), Token{userId, now().addMSecs(lifetimeMs), false});
    return token;
}

// The order of the tests decides the answer when several apply: a token both signed out and
// expired reports SignedOut. The userId argument is written only for Valid, so a caller must not
// read it after another result.
TokenStatus BackendState::checkToken(const QString &token, QString *userId) const
{
    if (token.isEmpty())
        return TokenStatus::Missing;
    const auto it = m_tokens.constFind(secretDigest(token));
    if (it == m_tokens.constEnd() || !m_users.contains(it->userId))
        return TokenStatus::Unknown;
    if (it->signedOut)
        return TokenStatus::SignedOut;
    // The end is exclusive: a token issued at 1000 ms for 500 ms is valid at 1499 and expired at
    // 1500.
    if (now() >= it->expiresAt)
        return TokenStatus::Expired;
    if (userId)
        *userId = it->userId;
    return TokenStatus::Valid;
}

// Gives 64 hex digits, used as the key both in m_tokens and in saved records. Tokens handed out
// earlier keep working after a load, since presenting one yields the same digest.
QString BackendState::secretDigest(const QString &secret)
{
    return QString::fromLatin1(QCryptographicHash::hash(secret.toUtf8(), QCryptographicHash::Sha256).toHex());
}

void BackendState::signOut(const QString &token)
{
    signOutDigest(secretDigest(token));
}

// The entry is kept and only marked, so that checkToken can tell SignedOut from Unknown. A digest
// that is not held is ignored.
void BackendState::signOutDigest(const QString &digest)
{
    const auto it = m_tokens.find(digest);
    if (it != m_tokens.end())
        it->signedOut = true;
}

// Tokens are keyed by digest, so finding one user's tokens means walking through them all.
void BackendState::signOutUser(const QString &userId)
{
    for (Token &token : m_tokens) {
        if (token.userId == userId)
            token.signedOut = true;
    }
}

void BackendState::expireToken(const QString &token)
{
    const auto it = m_tokens.find(secretDigest(token));
    // The expiry test uses >=, so setting it to the present moment works at once, even while the
    // clock stands still.
    if (it != m_tokens.end())
        it->expiresAt = now();
}

// An empty owner gives a team without members. Reusing an id replaces the whole team, members
// included. The returned reference leads into m_teams and should not be kept across later changes
// to the teams.
BackendTeam &BackendState::addTeam(const QString &name, const QString &ownerUserId, const QString &id)
{
    BackendTeam team{id.isEmpty() ? QUuid::createUuid().toString(QUuid::WithoutBraces) : id, name, {}, {}};
    if (!ownerUserId.isEmpty())
        team.members.insert(ownerUserId, QStringLiteral("owner"));
    return m_teams.insert(team.id, team).value();
}

BackendTeam *BackendState::team(const QString &id)
{
    const auto it = m_teams.find(id);
    return it == m_teams.end() ? nullptr : &it.value();
}

QList<BackendTeam> BackendState::teams() const
{
    return m_teams.values();
}

// Membership alone counts here, whatever the member's role in the team. roleOf uses this list to
// resolve ownership and grants held by a team.
QStringList BackendState::teamsOf(const QString &userId) const
{
    QStringList result;
    for (const BackendTeam &team : m_teams) {
        if (team.members.contains(userId))
            result.append(team.id);
    }
    return result;
}

// The members, the team's rows and what each member sees are all taken before the team goes,
// because roleOf finds team access through m_teams. Afterwards endMembership compares that with
// what is left.
bool BackendState::removeTeam(const QString &id)
{
    const auto it = m_teams.constFind(id);
    if (it == m_teams.constEnd())
        return false;
    const QStringList members = it->members.keys();
    const QList<QPair<QString, QString>> lost = teamRows(id);
    QHash<QString, QStringList> seen;
    for (const QString &member : members)
        seen.insert(member, visibleOf(lost, member));
    m_teams.remove(id);
    for (const QString &member : members)
        endMembership(id, member, seen.value(member));
    return true;
}

// Follows the same order as removeTeam for a single user: note what is visible, remove, then
// signal the difference. False means the team or the membership did not exist, and nothing is
// sent.
bool BackendState::removeMember(const QString &teamId, const QString &userId)
{
    BackendTeam *team = this->team(teamId);
    if (!team || !team->members.contains(userId))
        return false;
    const QStringList seen = visibleOf(teamRows(teamId), userId);
    team->members.remove(userId);
    endMembership(teamId, userId, seen);
    return true;
}

// The team's documents and workspaces, and the documents in its workspaces, as (table, id).
QList<QPair<QString, QString>> BackendState::teamRows(const QString &teamId) const
{
    QList<QPair<QString, QString>> result;
    QSet<QString> workspaces;
    // Both fields are needed: an ownerId equal to the team's id counts only when ownerType says
    // "organization".
    const auto teamOwned = [&teamId](const QJsonObject &row) {
        return row.value(QStringLiteral("ownerType")).toString() == QLatin1String("organization")
            && row.value(QStringLiteral("ownerId")).toString() == teamId;
    };
    // Workspaces are gathered from all holders before any document is looked at. If u1 holds
    // document d1 in workspace w1, and u2 holds the team's w1, a single pass could reach d1 before
    // knowing that w1 is the team's.
    for (const auto &tables : m_tables) {
        for (const QJsonObject &row : tables.value(QStringLiteral("workspaces"))) {
            if (teamOwned(row)) {
                workspaces.insert(row.value(QStringLiteral("id")).toString());
                result.append({QStringLiteral("workspaces"), row.value(QStringLiteral("id")).toString()});
            }
        }
    }
    for (const auto &tables : m_tables) {
        for (const QJsonObject &row : tables.value(QStringLiteral("documents"))) {
            if (teamOwned(row) || workspaces.contains(row.value(QStringLiteral("workspaceId")).toString()))
                result.append({QStringLiteral("documents"), row.value(QStringLiteral("id")).toString()});
        }
    }
    return result;
}

// Joins two sources: documents whose row names the workspace, and children the workspace resource
// lists, which may have no row at all.
QStringList BackendState::documentsIn(const QString &workspaceId) const
{
    QStringList ids;
    for (const auto &tables : m_tables) {
        for (const QJsonObject &row : tables.value(QStringLiteral("documents"))) {
            if (row.value(QStringLiteral("workspaceId")).toString() == workspaceId)
                ids.append(row.value(QStringLiteral("id")).toString());
        }
    }
    if (const AccessResource *resource = this->resource(workspaceId)) {
        for (auto it = resource->children.cbegin(); it != resource->children.cend(); ++it) {
            // A document can be known both by its row and as a listed child; it should appear
            // once.
            if (!ids.contains(it.key()))
                ids.append(it.key());
        }
    }
    return ids;
}

// Only the id of each pair is tested and returned; the table name plays no part, so the result can
// mix documents and workspaces.
QStringList BackendState::visibleOf(const QList<QPair<QString, QString>> &rows, const QString &userId) const
{
    QStringList result;
    for (const auto &row : rows) {
        if (hasAccess(row.second, userId))
            result.append(row.second);
    }
    return result;
}

// Must run after the membership is gone, with the ids that were visible before. An id still
// reachable another way, such as by a direct grant, gets no signal. membershipEnded follows last
// and is sent even if nothing was lost.
void BackendState::endMembership(const QString &teamId, const QString &userId, const QStringList &seen)
{
    for (const QString &id : seen) {
        if (!hasAccess(id, userId))
            emit visibilityChanged(userId, id, false);
    }
    emit membershipEnded(userId, teamId);
}

// Finds the team a write concerns, or an empty string if none. The owner in the record counts
// first, then the owner of the stored row, and for documents the team that owns the workspace.
QString BackendState::teamOfWrite(const QString &table, const QJsonObject &record) const
{
    const QString id = record.value(QStringLiteral("id")).toString();
    QJsonObject owner = record;
    // A partial update may carry no ownerId, so the owner is read from the row already stored.
    // With no such row the owner stays empty and only the workspace can still name a team.
    if (!record.value(QStringLiteral("ownerId")).isString()) {
        const QString holder = rowOwner(table, id);
        owner = holder.isEmpty() ? QJsonObject() : m_tables.value(holder).value(table).value(id);
    }
    if (owner.value(QStringLiteral("ownerType")).toString() == QLatin1String("organization"))
        return owner.value(QStringLiteral("ownerId")).toString();
    const QJsonValue workspaceId = record.value(QStringLiteral("workspaceId"));
    // The call on the workspace's row goes one level deep at most, as this branch applies to
    // documents only. For a document in w1, with w1 owned by organization t1, the result is t1.
    if (table == QLatin1String("documents") && workspaceId.isString()) {
        const QString holder = rowOwner(QStringLiteral("workspaces"), workspaceId.toString());
        if (!holder.isEmpty())
            return teamOfWrite(QStringLiteral("workspaces"),
                               m_tables.value(holder).value(QStringLiteral("workspaces")).value(workspaceId.toString()));
    }
    return {};
}

// Null when the id has no access entry, which does not mean that no row exists: rows and resources
// are held apart.
AccessResource *BackendState::resource(const QString &id)
{
    const auto it = m_resources.find(id);
    return it == m_resources.end() ? nullptr : &it.value();
}

const AccessResource *BackendState::resource(const QString &id) const
{
    const auto it = m_resources.constFind(id);
    return it == m_resources.constEnd() ? nullptr : &it.value();
}

// Creates the entry if needed and overwrites only type and owner. Grants, invitations and children
// that are already there survive a change of owner.
AccessResource &BackendState::setOwner(const QString &resourceId, const QString &resourceType, const QString &ownerId,
                                       const QString &ownerType)
{
    AccessResource &resource = m_resources[resourceId];
    resource.id = resourceId;
    resource.resourceType = resourceType;
    resource.ownerId = ownerId;
    resource.ownerType = ownerType;
    return resource;
}

// Starts with no role and only ever raises it, so the strongest source wins: the registry row, the
// resource's owner, grants to the user or their teams, and the role on a containing workspace. An
// empty result means no access was found.
QString BackendState::roleOf(const QString &resourceId, const QString &userId) const
{
    if (userId.isEmpty() || resourceId.isEmpty())
        return {};
    QString role;
    const QStringList teams = teamsOf(userId);
    // For a team's property each member counts as owner, whatever role they have within the team.
    const auto owns = [&](const QString &ownerId, const QString &ownerType) {
        return ownerType == QLatin1String("organization") ? teams.contains(ownerId) : ownerId == userId;
    };
    // The holder of the registry row owns it; a team's row belongs to the team's members.
    QString holder;
    QJsonObject row;
    // Documents are tried before workspaces, and the first table that has the id decides. The row
    // is kept, as its owner fields and workspaceId are needed further down.
    for (const QString &table : {QStringLiteral("documents"), QStringLiteral("workspaces")}) {
        holder = rowOwner(table, resourceId);
        if (!holder.isEmpty()) {
            row = m_tables.value(holder).value(table).value(resourceId);
            break;
        }
    }
    // A team's row is the team's, whoever wrote it: its writer sees it while a member.
    const bool teamRow = row.value(QStringLiteral("ownerType")).toString() == QLatin1String("organization");
    // Holding a row is enough unless it is a team's. Otherwise the row's owner fields decide, so a
    // row held by u1 that names u2 as its owner makes both of them owner.
    if ((holder == userId && !teamRow)
        || (!holder.isEmpty() && owns(row.value(QStringLiteral("ownerId")).toString(),
                                      row.value(QStringLiteral("ownerType")).toString()))) {
        role = QStringLiteral("owner");
    }
    if (const AccessResource *resource = this->resource(resourceId)) {
        // The resource's own owner counts beside the row's, which also covers ids that have no
        // registry row.
        if (!resource->ownerId.isEmpty() && owns(resource->ownerId, resource->ownerType))
            role = QStringLiteral("owner");
        for (const AccessGrant &grant : resource->grants) {
            const bool mine = grant.grantedToType == QLatin1String("organization") ? teams.contains(grant.grantedToId)
                                                                                   : grant.grantedToId == userId;
            // With a viewer grant of their own and an editor grant through a team, the user gets
            // rank 2 over rank 0, thus editor. A weak grant cannot lower an owner.
            if (mine)
                role = strongerRole(role, grant.role);
        }
    }
    // A document follows the grants of its workspace: by its row, or as a child the workspace listed.
    QStringList workspaces;
    const QString workspaceId = row.value(QStringLiteral("workspaceId")).toString();
    if (!workspaceId.isEmpty())
        workspaces.append(workspaceId);
    // Workspaces listing the id as a child are added to the one its row names; the contains test
    // keeps the same workspace from being looked up twice.
    for (const AccessResource &other : m_resources) {
        if (other.children.contains(resourceId) && !workspaces.contains(other.id))
            workspaces.append(other.id);
    }
    // The workspace's full role is inherited, so its owner is also owner of the documents inside.
    // An id that names itself as its workspace is skipped, because asking for its role again would
    // not end.
    for (const QString &workspace : workspaces) {
        if (workspace != resourceId)
            role = strongerRole(role, roleOf(workspace, userId));
    }
    return role;
}

// Having no role gives an empty string, which matches neither name, so strangers and unknown
// resources yield false.
bool BackendState::canManage(const QString &resourceId, const QString &userId) const
{
    const QString role = roleOf(resourceId, userId);
    return role == QLatin1String("owner") || role == QLatin1String("admin");
}

// Each call adds a grant under a fresh id and does not look for an earlier one to the same
// grantee. Two calls leave two grants, and revoking one keeps the other in force.
AccessGrant BackendState::grantAccess(const QString &resourceId, const QString &granteeId, const QString &granteeType,
                                      const QString &role, const QString &grantedBy)
{
    AccessResource &resource = m_resources[resourceId];
    resource.id = resourceId;
    // The "document" fallback goes into the grant only; the resource's own type stays empty until
    // setOwner sets it.
    AccessGrant grant{newUpperUuid(), resourceId, resource.resourceType.isEmpty() ? QStringLiteral("document") : resource.resourceType,
                      granteeId, granteeType, role, grantedBy, nowMs(), {}};
    resource.grants.insert(grant.id, grant);
    // The grant is stored before any signal goes out, so a listener asking for the role gets the
    // new one.
    emit accessChanged(resourceId, QJsonObject{{QStringLiteral("type"), QStringLiteral("accessGranted")},
                                               {QStringLiteral("grant"), grant.toJson()}});
    // Whatever is not "user" is looked up as a team, and each member is told. An unknown team id
    // keeps the grant but signals nobody's visibility. The signal is sent even to those who could
    // see the resource before.
    if (granteeType == QLatin1String("user")) {
        emit visibilityChanged(granteeId, resourceId, true);
    } else if (const BackendTeam *team = this->team(granteeId)) {
        for (auto it = team->members.cbegin(); it != team->members.cend(); ++it)
            emit visibilityChanged(it.key(), resourceId, true);
    }
    return grant;
}

// An invitation gives no access by itself, since roleOf reads only grants. A given id already
// present on this resource replaces the older invitation; an empty one gets a new upper-case UUID.
// A non-empty organizationId makes acceptance join that team too.
AccessInvitation BackendState::createInvitation(const QString &resourceId, const QString &invitationId,
                                                const QString &email, const QString &role, const QString &invitedBy,
                                                const QString &organizationId)
{
    AccessResource &resource = m_resources[resourceId];
    resource.id = resourceId;
    AccessInvitation invitation{invitationId.isEmpty() ? newUpperUuid() : invitationId,
                                resourceId,
                                resource.resourceType.isEmpty() ? QStringLiteral("document") : resource.resourceType,
                                email,
                                role,
                                invitedBy,
                                nowMs(),
                                QStringLiteral("pending"),
                                organizationId};
    resource.invitations.insert(invitation.id, invitation);
    emit accessChanged(resourceId, QJsonObject{{QStringLiteral("type"), QStringLiteral("invitationCreated")},
                                               {QStringLiteral("invitation"), invitation.toJson()}});
    return invitation;
}

// Callers have just the invitation's id, while invitations are stored under their resource, so the
// resources are searched in turn. The pointer leads into that resource's map and ends with the
// entry.
AccessInvitation *BackendState::invitation(const QString &invitationId)
{
    for (AccessResource &resource : m_resources) {
        const auto it = resource.invitations.find(invitationId);
        if (it != resource.invitations.end())
            return &it.value();
    }
    return nullptr;
}

// Turns a pending invitation into a grant for this user. The invitation stays, marked accepted, so
// a second call finds it no longer pending and returns nullopt without a second grant.
std::optional<AccessGrant> BackendState::acceptInvitation(const QString &invitationId, const QString &userId)
{
    AccessInvitation *invitation = this->invitation(invitationId);
    if (!invitation || invitation->status != QLatin1String("pending"))
        return std::nullopt;
    invitation->status = QStringLiteral("accepted");
    const QString resourceId = invitation->resourceId;
    AccessResource &resource = m_resources[resourceId];
    const bool forTeam = !invitation->organizationId.isEmpty();
    // A team invitation brings membership and also the direct grant below. Only "admin" carries
    // over as the team role: an invited "editor" becomes "member" in the team yet gets an editor
    // grant.
    if (forTeam) {
        if (BackendTeam *team = this->team(invitation->organizationId))
            team->members.insert(userId, invitation->role == QLatin1String("admin") ? QStringLiteral("admin")
                                                                                     : QStringLiteral("member"));
    }
    AccessGrant grant{newUpperUuid(), resourceId, invitation->resourceType, userId, QStringLiteral("user"),
                      invitation->role, invitation->invitedBy, nowMs(), {}};
    // Stored ahead of both signals, so that listeners already find the new access when they look.
    resource.grants.insert(grant.id, grant);
    emit accessChanged(resourceId, QJsonObject{{QStringLiteral("type"), QStringLiteral("invitationAccepted")},
                                               {QStringLiteral("grant"), grant.toJson()}});
    emit visibilityChanged(userId, resourceId, true);
    return grant;
}

// Removes the invitation, so its id can no longer be found or accepted. False means that no
// resource holds it.
bool BackendState::declineInvitation(const QString &invitationId)
{
    AccessInvitation *invitation = this->invitation(invitationId);
    if (!invitation)
        return false;
    invitation->status = QStringLiteral("declined");
    // Copied because the invitation pointer dies with the removal on the next line, while the
    // signal still needs the resource's id.
    const QString resourceId = invitation->resourceId;
    m_resources[resourceId].invitations.remove(invitationId);
    emit accessChanged(resourceId, QJsonObject{{QStringLiteral("type"), QStringLiteral("invitationDeclined")},
                                               {QStringLiteral("invitationId"), invitationId}});
    return true;
}

// Removes one grant and tells the users who thereby lost sight of something. As in removeTeam,
// visibility is noted first and compared after; a user with a second grant or an ownership keeps
// access and gets no signal.
bool BackendState::revokeGrant(const QString &resourceId, const QString &grantId)
{
    AccessResource *resource = this->resource(resourceId);
    if (!resource || !resource->grants.contains(grantId))
        return false;
    // Told while the grant still counts, so that the grantee's own sockets hear of it too.
    emit accessChanged(resourceId, QJsonObject{{QStringLiteral("type"), QStringLiteral("accessRevoked")},
                                               {QStringLiteral("grantId"), grantId}});
    QStringList users;
    // A grant to a team concerns all its present members. If the team no longer exists, the list
    // stays empty and the grant is removed without visibility signals.
    if (resource->grants.value(grantId).grantedToType == QLatin1String("user")) {
        users.append(resource->grants.value(grantId).grantedToId);
    } else if (const BackendTeam *team = this->team(resource->grants.value(grantId).grantedToId)) {
        users = team->members.keys();
    }
    // The documents of a workspace that a user saw through it go with it.
    QList<QPair<QString, QString>> rows{{QStringLiteral("workspaces"), resourceId}};
    // For a plain document this normally adds nothing and the list holds just the resource. The
    // "workspaces" label on that first pair is harmless either way, since visibleOf reads only the
    // id.
    for (const QString &documentId : documentsIn(resourceId))
        rows.append({QStringLiteral("documents"), documentId});
    QHash<QString, QStringList> seen;
    for (const QString &user : std::as_const(users))
        seen.insert(user, visibleOf(rows, user));
    // Has to stand between the two loops: the one above needs the grant to count, and the one
    // below needs it gone.
    resource->grants.remove(grantId);
    for (const QString &user : std::as_const(users)) {
        for (const QString &id : seen.value(user)) {
            if (!hasAccess(id, user))
                emit visibilityChanged(user, id, false);
        }
    }
    return true;
}

// Replaces the whole list instead of adding to it, and sends no signal. A child left out no longer
// inherits through the list, though its row may still name the workspace.
void BackendState::setChildren(const QString &workspaceId, const QMap<QString, QJsonObject> &children)
{
    m_resources[workspaceId].children = children;
}

// Stores the row whole, replacing an earlier one without merging fields, and returns true if the
// id was new in this user's table. The same id held by another user is not considered.
bool BackendState::putRow(const QString &userId, const QString &table, const QJsonObject &row)
{
    // View rows have no id of their own here and are keyed by what they refer to. A documentViews
    // row with documentId d1 is stored under d1, so each user has one view per document.
    const QString id = row.value(table == QLatin1String("documentViews")    ? QStringLiteral("documentId")
                                 : table == QLatin1String("workspaceViews") ? QStringLiteral("workspaceId")
                                                                            : QStringLiteral("id"))
                           .toString();
    QMap<QString, QJsonObject> &rows = m_tables[userId][table];
    // Must be asked before the insert, after which the id is present in either case.
    const bool created = !rows.contains(id);
    rows.insert(id, row);
    if (m_tracksRows)
        m_changedRows.insert(rowKey(userId, table, id));
    return created;
}

// Returns a copy, and nullopt keeps a missing row apart from a stored empty object.
// takeChangedRows relies on this to report removals.
std::optional<QJsonObject> BackendState::row(const QString &userId, const QString &table, const QString &id) const
{
    const QMap<QString, QJsonObject> &rows = this->rows(userId, table);
    const auto it = rows.constFind(id);
    if (it == rows.constEnd())
        return std::nullopt;
    return it.value();
}

// Looks up with find, because operator[] would leave empty user or table entries behind on a miss.
bool BackendState::removeRow(const QString &userId, const QString &table, const QString &id)
{
    const auto user = m_tables.find(userId);
    if (user == m_tables.end())
        return false;
    const auto rows = user->find(table);
    if (rows == user->end() || rows->remove(id) == 0)
        return false;
    // Only a row that was really removed is marked; its key stays in the set although the row is
    // gone, which is how the removal gets reported.
    if (m_tracksRows)
        m_changedRows.insert(rowKey(userId, table, id));
    return true;
}

// The reference leads into m_tables, or to the shared empty map on a miss. Copy it before changing
// rows while going through them.
const QMap<QString, QJsonObject> &BackendState::rows(const QString &userId, const QString &table) const
{
    const auto user = m_tables.constFind(userId);
    if (user == m_tables.constEnd())
        return emptyRows();
    const auto rows = user->constFind(table);
    return rows == user->constEnd() ? emptyRows() : rows.value();
}

// Goes through putRow, so seeded rows count as changed when tracking is on, and of two rows with
// the same key the later one stays.
void BackendState::seedRows(const QString &userId, const QString &table, const QList<QJsonObject> &rows)
{
    for (const QJsonObject &row : rows)
        putRow(userId, table, row);
}

// Rows are stored per user, so the holder is found by searching each user's table. Should several
// users hold the same id, the first in the container's order is returned; an empty string means
// nobody does.
QString BackendState::rowOwner(const QString &table, const QString &id) const
{
    for (auto user = m_tables.cbegin(); user != m_tables.cend(); ++user) {
        const auto rows = user->constFind(table);
        if (rows != user->cend() && rows->contains(id))
            return user.key();
    }
    return {};
}

// The holder is left out, so the result names only the others who can see the row. When no row
// exists the holder is empty and excludes nobody, and access through a resource still counts.
QStringList BackendState::viewersOf(const QString &table, const QString &id) const
{
    const QString holder = rowOwner(table, id);
    QStringList result;
    for (const BackendUser &user : m_users) {
        if (user.id != holder && hasAccess(id, user.id))
            result.append(user.id);
    }
    return result;
}

void BackendState::sendMail(const Mail &mail)
{
    // Added before the signal, so a listener that calls lastMailTo already finds this mail.
    m_outbox.append(mail);
    emit mailed(mail);
}

std::optional<BackendState::Mail> BackendState::lastMailTo(const QString &email) const
{
    // Mails are appended in sending order, so the search runs from the back and stops at the
    // newest one for the address, ignoring letter case.
    for (auto it = m_outbox.crbegin(); it != m_outbox.crend(); ++it) {
        if (it->to.compare(email, Qt::CaseInsensitive) == 0)
            return *it;
    }
    return std::nullopt;
}

namespace {

QByteArray stateJson(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// Bytes that are no JSON object give an empty object. Loading such a record does not stop; its
// fields take empty or zero values.
QJsonObject stateObject(const QByteArray &bytes)
{
    return QJsonDocument::fromJson(bytes).object();
}

QJsonObject stringMap(const QMap<QString, QString> &map)
{
    QJsonObject object;
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        object.insert(it.key(), it.value());
    return object;
}

// The extra key must be saved: without it, an invitation accepted after a load would give the
// grant but no longer join the team.
QJsonObject invitationRecord(const AccessInvitation &invitation)
{
    QJsonObject object = invitation.toJson();
    if (!invitation.organizationId.isEmpty())
        object.insert(QStringLiteral("organizationId"), invitation.organizationId);
    return object;
}

// Reads back what AccessGrant::toJson wrote. A missing key becomes an empty string or 0, which for
// inheritedFromWorkspaceId is exactly the value that caused it to be left out.
AccessGrant grantOf(const QJsonObject &object)
{
    return AccessGrant{object.value(QStringLiteral("id")).toString(),
                       object.value(QStringLiteral("resourceId")).toString(),
                       object.value(QStringLiteral("resourceType")).toString(),
                       object.value(QStringLiteral("grantedToId")).toString(),
                       object.value(QStringLiteral("grantedToType")).toString(),
                       object.value(QStringLiteral("role")).toString(),
                       object.value(QStringLiteral("grantedBy")).toString(),
                       object.value(QStringLiteral("grantedAt")).toDouble(),
                       object.value(QStringLiteral("inheritedFromWorkspaceId")).toString()};
}

AccessInvitation invitationOf(const QJsonObject &object)
{
    return AccessInvitation{object.value(QStringLiteral("id")).toString(),
                            object.value(QStringLiteral("resourceId")).toString(),
                            object.value(QStringLiteral("resourceType")).toString(),
                            object.value(QStringLiteral("invitedEmail")).toString(),
                            object.value(QStringLiteral("role")).toString(),
                            object.value(QStringLiteral("invitedBy")).toString(),
                            object.value(QStringLiteral("invitedAt")).toDouble(),
                            object.value(QStringLiteral("status")).toString(),
                            object.value(QStringLiteral("organizationId")).toString()};
}

} // namespace

// Writes one record per user, token, team and resource, and leaves registry rows to saveRows. The
// id is only in the record's key, not in its body. Records already in the map under other keys are
// kept, so several savers can fill the same one.
void BackendState::saveRecords(StateRecords &records) const
{
    for (const BackendUser &user : m_users) {
        records.insert({QStringLiteral("user"), user.id},
                       stateJson({{QStringLiteral("email"), user.email},
                                {QStringLiteral("firstName"), user.firstName},
                                {QStringLiteral("lastName"), user.lastName},
                                {QStringLiteral("extra"), user.extra}}));
    }
    for (auto it = m_tokens.cbegin(); it != m_tokens.cend(); ++it) {
        // The key is the token's digest; the plain token is not held and cannot be written.
        records.insert({QStringLiteral("token"), it.key()},
                       stateJson({{QStringLiteral("userId"), it->userId},
                                {QStringLiteral("expiresAt"), double(it->expiresAt.toMSecsSinceEpoch())},
                                {QStringLiteral("signedOut"), it->signedOut}}));
    }
    for (const BackendTeam &team : m_teams) {
        records.insert({QStringLiteral("team"), team.id},
                       stateJson({{QStringLiteral("name"), team.name},
                                {QStringLiteral("members"), stringMap(team.members)},
                                {QStringLiteral("extra"), team.extra}}));
    }
    for (const AccessResource &resource : m_resources) {
        // Grants and invitations become arrays whose items carry their own ids; loadRecords uses
        // those ids to build the maps again.
        QJsonArray grants, invitations;
        for (const AccessGrant &grant : resource.grants)
            grants.append(grant.toJson());
        for (const AccessInvitation &invitation : resource.invitations)
            invitations.append(invitationRecord(invitation));
        QJsonObject children;
        for (auto it = resource.children.cbegin(); it != resource.children.cend(); ++it)
            children.insert(it.key(), it.value());
        records.insert({QStringLiteral("resource"), resource.id},
                       stateJson({{QStringLiteral("resourceType"), resource.resourceType},
                                {QStringLiteral("ownerId"), resource.ownerId},
                                {QStringLiteral("ownerType"), resource.ownerType},
                                {QStringLiteral("grants"), grants},
                                {QStringLiteral("invitations"), invitations},
                                {QStringLiteral("children"), children}}));
    }
}

// Writes every row regardless of tracking, and does not clear the changed set. The second part of
// the key is the same string takeChangedRows uses.
void BackendState::saveRows(StateRecords &records) const
{
    for (auto user = m_tables.cbegin(); user != m_tables.cend(); ++user) {
        for (auto table = user->cbegin(); table != user->cend(); ++table) {
            for (auto row = table->cbegin(); row != table->cend(); ++row)
                records.insert({QStringLiteral("row"), rowKey(user.key(), table.key(), row.key())}, stateJson(row.value()));
        }
    }
}

// Hands over the changes since the last call and starts afresh. A key is noted once however often
// its row was written, and the value is read only now: a row written twice shows its latest state,
// and one written and then removed shows nullopt.
QMap<QString, std::optional<QJsonObject>> BackendState::takeChangedRows()
{
    QMap<QString, std::optional<QJsonObject>> changed;
    for (const QString &key : std::as_const(m_changedRows)) {
        const QJsonArray parts = QJsonDocument::fromJson(key.toUtf8()).array();
        changed.insert(key, row(parts.at(0).toString(), parts.at(1).toString(), parts.at(2).toString()));
    }
    m_changedRows.clear();
    return changed;
}

// Turns tracking on and notes each row held now, so the next takeChangedRows covers the full set.
// Keys noted earlier stay, including those of removed rows.
void BackendState::markAllRowsChanged()
{
    m_tracksRows = true;
    for (auto user = m_tables.cbegin(); user != m_tables.cend(); ++user) {
        for (auto table = user->cbegin(); table != user->cend(); ++table) {
            for (auto row = table->cbegin(); row != table->cend(); ++row)
                m_changedRows.insert(rowKey(user.key(), table.key(), row.key()));
        }
    }
}

// Replaces users, tokens, teams, resources and rows with what the records hold, and sends no
// signals. The outbox is left as it is. Pointers and references obtained earlier must not be used
// afterwards.
void BackendState::loadRecords(const StateRecords &records)
{
    m_users.clear();
    m_tokens.clear();
    m_teams.clear();
    m_resources.clear();
    m_tables.clear();
    // Loaded rows are inserted into m_tables directly instead of through putRow, so they don't
    // count as changes; only writes made after the load do.
    m_changedRows.clear();
    m_tracksRows = true;
    // No kind looks at another while loading, so their order does not matter. A kind not named
    // here is passed over, which lets other parts keep records in the same map.
    for (auto it = records.cbegin(); it != records.cend(); ++it) {
        const QString &kind = it.key().first;
        const QString &key = it.key().second;
        const QJsonObject object = stateObject(it.value());
        if (kind == QLatin1String("user")) {
            m_users.insert(key, BackendUser{key, object.value(QStringLiteral("email")).toString(),
                                            object.value(QStringLiteral("firstName")).toString(),
                                            object.value(QStringLiteral("lastName")).toString(),
                                            object.value(QStringLiteral("extra")).toObject()});
        } else if (kind == QLatin1String("token")) {
            // The key is already a digest and must not be hashed again. The expiry returns from
            // milliseconds as a UTC time and marks the same instant as before saving.
            m_tokens.insert(key, Token{object.value(QStringLiteral("userId")).toString(),
                                       QDateTime::fromMSecsSinceEpoch(qint64(object.value(QStringLiteral("expiresAt")).toDouble()),
                                                                      Qt::UTC),
                                       object.value(QStringLiteral("signedOut")).toBool()});
        } else if (kind == QLatin1String("team")) {
            BackendTeam team{key, object.value(QStringLiteral("name")).toString(), {},
                             object.value(QStringLiteral("extra")).toObject()};
            const QJsonObject members = object.value(QStringLiteral("members")).toObject();
            for (auto member = members.constBegin(); member != members.constEnd(); ++member)
                team.members.insert(member.key(), member.value().toString());
            m_teams.insert(key, team);
        } else if (kind == QLatin1String("resource")) {
            AccessResource resource{key,
                                    object.value(QStringLiteral("resourceType")).toString(),
                                    object.value(QStringLiteral("ownerId")).toString(),
                                    object.value(QStringLiteral("ownerType")).toString(),
                                    {},
                                    {},
                                    {}};
            for (const QJsonValue &grant : object.value(QStringLiteral("grants")).toArray()) {
                // The map key comes from the grant's own id, so of two entries with the same id
                // the later one stays.
                const AccessGrant read = grantOf(grant.toObject());
                resource.grants.insert(read.id, read);
            }
            for (const QJsonValue &invitation : object.value(QStringLiteral("invitations")).toArray()) {
                const AccessInvitation read = invitationOf(invitation.toObject());
                resource.invitations.insert(read.id, read);
            }
            const QJsonObject children = object.value(QStringLiteral("children")).toObject();
            for (auto child = children.constBegin(); child != children.constEnd(); ++child)
                resource.children.insert(child.key(), child.value().toObject());
            m_resources.insert(key, resource);
        } else if (kind == QLatin1String("row")) {
            const QJsonArray parts = QJsonDocument::fromJson(key.toUtf8()).array();
            // A key that is not a JSON array of three parts is skipped, so a row never lands under
            // a wrong user or table through missing parts.
            if (parts.size() == 3)
                m_tables[parts.at(0).toString()][parts.at(1).toString()].insert(parts.at(2).toString(), object);
        }
    }
}

} // namespace tolvu::testsupport
