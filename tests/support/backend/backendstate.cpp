#include "backendstate.h"

#include <core/clock.h>

#include <QUuid>

namespace tolvu::testsupport {

namespace {

QString newUpperUuid()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

int roleRank(const QString &role)
{
    static const QStringList order{QStringLiteral("viewer"), QStringLiteral("commenter"), QStringLiteral("editor"),
                                   QStringLiteral("admin"), QStringLiteral("owner")};
    return int(order.indexOf(role));
}

QString strongerRole(const QString &a, const QString &b)
{
    return roleRank(b) > roleRank(a) ? b : a;
}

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
    if (!inheritedFromWorkspaceId.isEmpty())
        object.insert(QStringLiteral("inheritedFromWorkspaceId"), inheritedFromWorkspaceId);
    return object;
}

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
    return m_clock ? m_clock : core::Clock::current();
}

QDateTime BackendState::now() const
{
    return clock()->now();
}

double BackendState::nowMs() const
{
    return double(now().toMSecsSinceEpoch());
}

QString BackendState::addUser(const QString &email, const QString &firstName, const QString &lastName, const QString &id)
{
    BackendUser user{id.isEmpty() ? QStringLiteral("user_") + QUuid::createUuid().toString(QUuid::Id128) : id, email,
                     firstName, lastName, {}};
    m_users.insert(user.id, user);
    return user.id;
}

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

bool BackendState::removeUser(const QString &id)
{
    if (!m_users.remove(id))
        return false;
    signOutUser(id);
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

QString BackendState::issueToken(const QString &userId, qint64 lifetimeMs)
{
    const QString token = QStringLiteral("sess_") + QUuid::createUuid().toString(QUuid::Id128)
        + QUuid::createUuid().toString(QUuid::Id128);
    m_tokens.insert(token, Token{userId, now().addMSecs(lifetimeMs), false});
    return token;
}

TokenStatus BackendState::checkToken(const QString &token, QString *userId) const
{
    if (token.isEmpty())
        return TokenStatus::Missing;
    const auto it = m_tokens.constFind(token);
    if (it == m_tokens.constEnd() || !m_users.contains(it->userId))
        return TokenStatus::Unknown;
    if (it->signedOut)
        return TokenStatus::SignedOut;
    if (now() >= it->expiresAt)
        return TokenStatus::Expired;
    if (userId)
        *userId = it->userId;
    return TokenStatus::Valid;
}

void BackendState::signOut(const QString &token)
{
    const auto it = m_tokens.find(token);
    if (it != m_tokens.end())
        it->signedOut = true;
}

void BackendState::signOutUser(const QString &userId)
{
    for (Token &token : m_tokens) {
        if (token.userId == userId)
            token.signedOut = true;
    }
}

void BackendState::expireToken(const QString &token)
{
    const auto it = m_tokens.find(token);
    if (it != m_tokens.end())
        it->expiresAt = now();
}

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

QStringList BackendState::teamsOf(const QString &userId) const
{
    QStringList result;
    for (const BackendTeam &team : m_teams) {
        if (team.members.contains(userId))
            result.append(team.id);
    }
    return result;
}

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
    const auto teamOwned = [&teamId](const QJsonObject &row) {
        return row.value(QStringLiteral("ownerType")).toString() == QLatin1String("organization")
            && row.value(QStringLiteral("ownerId")).toString() == teamId;
    };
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

QStringList BackendState::visibleOf(const QList<QPair<QString, QString>> &rows, const QString &userId) const
{
    QStringList result;
    for (const auto &row : rows) {
        if (hasAccess(row.second, userId))
            result.append(row.second);
    }
    return result;
}

void BackendState::endMembership(const QString &teamId, const QString &userId, const QStringList &seen)
{
    for (const QString &id : seen) {
        if (!hasAccess(id, userId))
            emit visibilityChanged(userId, id, false);
    }
    emit membershipEnded(userId, teamId);
}

QString BackendState::teamOfWrite(const QString &table, const QJsonObject &record) const
{
    const QString id = record.value(QStringLiteral("id")).toString();
    QJsonObject owner = record;
    if (!record.value(QStringLiteral("ownerId")).isString()) {
        const QString holder = rowOwner(table, id);
        owner = holder.isEmpty() ? QJsonObject() : m_tables.value(holder).value(table).value(id);
    }
    if (owner.value(QStringLiteral("ownerType")).toString() == QLatin1String("organization"))
        return owner.value(QStringLiteral("ownerId")).toString();
    const QJsonValue workspaceId = record.value(QStringLiteral("workspaceId"));
    if (table == QLatin1String("documents") && workspaceId.isString()) {
        const QString holder = rowOwner(QStringLiteral("workspaces"), workspaceId.toString());
        if (!holder.isEmpty())
            return teamOfWrite(QStringLiteral("workspaces"),
                               m_tables.value(holder).value(QStringLiteral("workspaces")).value(workspaceId.toString()));
    }
    return {};
}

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

QString BackendState::roleOf(const QString &resourceId, const QString &userId) const
{
    if (userId.isEmpty() || resourceId.isEmpty())
        return {};
    QString role;
    const QStringList teams = teamsOf(userId);
    const auto owns = [&](const QString &ownerId, const QString &ownerType) {
        return ownerType == QLatin1String("organization") ? teams.contains(ownerId) : ownerId == userId;
    };
    // The holder of the registry row owns it; a team's row belongs to its members.
    QString holder;
    QJsonObject row;
    for (const QString &table : {QStringLiteral("documents"), QStringLiteral("workspaces")}) {
        holder = rowOwner(table, resourceId);
        if (!holder.isEmpty()) {
            row = m_tables.value(holder).value(table).value(resourceId);
            break;
        }
    }
    if (holder == userId || (!holder.isEmpty() && owns(row.value(QStringLiteral("ownerId")).toString(),
                                                       row.value(QStringLiteral("ownerType")).toString()))) {
        role = QStringLiteral("owner");
    }
    if (const AccessResource *resource = this->resource(resourceId)) {
        if (!resource->ownerId.isEmpty() && owns(resource->ownerId, resource->ownerType))
            role = QStringLiteral("owner");
        for (const AccessGrant &grant : resource->grants) {
            const bool mine = grant.grantedToType == QLatin1String("organization") ? teams.contains(grant.grantedToId)
                                                                                   : grant.grantedToId == userId;
            if (mine)
                role = strongerRole(role, grant.role);
        }
    }
    // A document follows the grants of its workspace: by its row, or as a child the workspace listed.
    QStringList workspaces;
    const QString workspaceId = row.value(QStringLiteral("workspaceId")).toString();
    if (!workspaceId.isEmpty())
        workspaces.append(workspaceId);
    for (const AccessResource &other : m_resources) {
        if (other.children.contains(resourceId) && !workspaces.contains(other.id))
            workspaces.append(other.id);
    }
    for (const QString &workspace : workspaces) {
        if (workspace != resourceId)
            role = strongerRole(role, roleOf(workspace, userId));
    }
    return role;
}

bool BackendState::canManage(const QString &resourceId, const QString &userId) const
{
    const QString role = roleOf(resourceId, userId);
    return role == QLatin1String("owner") || role == QLatin1String("admin");
}

AccessGrant BackendState::grantAccess(const QString &resourceId, const QString &granteeId, const QString &granteeType,
                                      const QString &role, const QString &grantedBy)
{
    AccessResource &resource = m_resources[resourceId];
    resource.id = resourceId;
    AccessGrant grant{newUpperUuid(), resourceId, resource.resourceType.isEmpty() ? QStringLiteral("document") : resource.resourceType,
                      granteeId, granteeType, role, grantedBy, nowMs(), {}};
    resource.grants.insert(grant.id, grant);
    emit accessChanged(resourceId, QJsonObject{{QStringLiteral("type"), QStringLiteral("accessGranted")},
                                               {QStringLiteral("grant"), grant.toJson()}});
    if (granteeType == QLatin1String("user")) {
        emit visibilityChanged(granteeId, resourceId, true);
    } else if (const BackendTeam *team = this->team(granteeId)) {
        for (auto it = team->members.cbegin(); it != team->members.cend(); ++it)
            emit visibilityChanged(it.key(), resourceId, true);
    }
    return grant;
}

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

AccessInvitation *BackendState::invitation(const QString &invitationId)
{
    for (AccessResource &resource : m_resources) {
        const auto it = resource.invitations.find(invitationId);
        if (it != resource.invitations.end())
            return &it.value();
    }
    return nullptr;
}

std::optional<AccessGrant> BackendState::acceptInvitation(const QString &invitationId, const QString &userId)
{
    AccessInvitation *invitation = this->invitation(invitationId);
    if (!invitation || invitation->status != QLatin1String("pending"))
        return std::nullopt;
    invitation->status = QStringLiteral("accepted");
    const QString resourceId = invitation->resourceId;
    AccessResource &resource = m_resources[resourceId];
    const bool forTeam = !invitation->organizationId.isEmpty();
    if (forTeam) {
        if (BackendTeam *team = this->team(invitation->organizationId))
            team->members.insert(userId, invitation->role == QLatin1String("admin") ? QStringLiteral("admin")
                                                                                     : QStringLiteral("member"));
    }
    AccessGrant grant{newUpperUuid(), resourceId, invitation->resourceType, userId, QStringLiteral("user"),
                      invitation->role, invitation->invitedBy, nowMs(), {}};
    resource.grants.insert(grant.id, grant);
    emit accessChanged(resourceId, QJsonObject{{QStringLiteral("type"), QStringLiteral("invitationAccepted")},
                                               {QStringLiteral("grant"), grant.toJson()}});
    emit visibilityChanged(userId, resourceId, true);
    return grant;
}

bool BackendState::declineInvitation(const QString &invitationId)
{
    AccessInvitation *invitation = this->invitation(invitationId);
    if (!invitation)
        return false;
    invitation->status = QStringLiteral("declined");
    const QString resourceId = invitation->resourceId;
    m_resources[resourceId].invitations.remove(invitationId);
    emit accessChanged(resourceId, QJsonObject{{QStringLiteral("type"), QStringLiteral("invitationDeclined")},
                                               {QStringLiteral("invitationId"), invitationId}});
    return true;
}

bool BackendState::revokeGrant(const QString &resourceId, const QString &grantId)
{
    AccessResource *resource = this->resource(resourceId);
    if (!resource || !resource->grants.contains(grantId))
        return false;
    // Told while the grant still counts, so that the grantee's own sockets hear of it too.
    emit accessChanged(resourceId, QJsonObject{{QStringLiteral("type"), QStringLiteral("accessRevoked")},
                                               {QStringLiteral("grantId"), grantId}});
    const AccessGrant grant = resource->grants.take(grantId);
    QStringList users;
    if (grant.grantedToType == QLatin1String("user")) {
        users.append(grant.grantedToId);
    } else if (const BackendTeam *team = this->team(grant.grantedToId)) {
        users = team->members.keys();
    }
    for (const QString &user : users) {
        if (!hasAccess(resourceId, user))
            emit visibilityChanged(user, resourceId, false);
    }
    return true;
}

void BackendState::setChildren(const QString &workspaceId, const QMap<QString, QJsonObject> &children)
{
    m_resources[workspaceId].children = children;
}

bool BackendState::putRow(const QString &userId, const QString &table, const QJsonObject &row)
{
    const QString id = row.value(table == QLatin1String("documentViews")    ? QStringLiteral("documentId")
                                 : table == QLatin1String("workspaceViews") ? QStringLiteral("workspaceId")
                                                                            : QStringLiteral("id"))
                           .toString();
    QMap<QString, QJsonObject> &rows = m_tables[userId][table];
    const bool created = !rows.contains(id);
    rows.insert(id, row);
    return created;
}

std::optional<QJsonObject> BackendState::row(const QString &userId, const QString &table, const QString &id) const
{
    const QMap<QString, QJsonObject> &rows = this->rows(userId, table);
    const auto it = rows.constFind(id);
    if (it == rows.constEnd())
        return std::nullopt;
    return it.value();
}

bool BackendState::removeRow(const QString &userId, const QString &table, const QString &id)
{
    const auto user = m_tables.find(userId);
    if (user == m_tables.end())
        return false;
    const auto rows = user->find(table);
    return rows != user->end() && rows->remove(id) > 0;
}

const QMap<QString, QJsonObject> &BackendState::rows(const QString &userId, const QString &table) const
{
    const auto user = m_tables.constFind(userId);
    if (user == m_tables.constEnd())
        return emptyRows();
    const auto rows = user->constFind(table);
    return rows == user->constEnd() ? emptyRows() : rows.value();
}

void BackendState::seedRows(const QString &userId, const QString &table, const QList<QJsonObject> &rows)
{
    for (const QJsonObject &row : rows)
        putRow(userId, table, row);
}

QString BackendState::rowOwner(const QString &table, const QString &id) const
{
    for (auto user = m_tables.cbegin(); user != m_tables.cend(); ++user) {
        const auto rows = user->constFind(table);
        if (rows != user->cend() && rows->contains(id))
            return user.key();
    }
    return {};
}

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
    m_outbox.append(mail);
    emit mailed(mail);
}

std::optional<BackendState::Mail> BackendState::lastMailTo(const QString &email) const
{
    for (auto it = m_outbox.crbegin(); it != m_outbox.crend(); ++it) {
        if (it->to.compare(email, Qt::CaseInsensitive) == 0)
            return *it;
    }
    return std::nullopt;
}

} // namespace tolvu::testsupport
