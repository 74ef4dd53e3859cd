/*
 * Works out what a viewer may do in a team and to its members. A role is first looked up in the
 * member list, then turned into page flags or checked against one member row. The functions keep
 * no state, and a missing role or user id is an ordinary input.
 */
#include "teampermissions.h"

#include <model/teammember.h>

namespace tolvu::sharing {

TeamPermissions teamPermissions(std::optional<model::TeamRole> viewerRole)
{
    TeamPermissions permissions;
    // An empty optional equals no role, so a viewer without one is not an owner; the manager test
    // checks for a value before it dereferences.
    const bool owner = viewerRole == model::TeamRole::owner;
    const bool manager = viewerRole && model::canManage(*viewerRole);
    permissions.showsRoleBadge = viewerRole.has_value();
    permissions.canInvite = manager;
    permissions.canLeave = !owner;
    permissions.canDelete = owner;
    permissions.canManageMembers = manager;
    permissions.canChangeRoles = owner;
    return permissions;
}

bool canManageMember(std::optional<model::TeamRole> viewerRole, const std::optional<QString> &viewerUserId,
                     const QString &memberUserId, model::TeamRole memberRole)
{
    // Without a user id the viewer's own row could not be recognised, so the answer is no.
    if (!viewerRole || !model::canManage(*viewerRole) || !viewerUserId)
        return false;
    return memberUserId != *viewerUserId && memberRole != model::TeamRole::owner;
}

std::optional<model::TeamRole> viewerRole(const QList<model::TeamMember *> &members, const QUuid &teamId,
                                          const std::optional<QString> &userId)
{
    if (!userId)
        return std::nullopt;
    for (const model::TeamMember *member : members) {
        // Null entries and other teams' rows are passed over; the first match decides.
        if (member && member->organizationId() == teamId && member->userId() == *userId)
            return member->teamRole();
    }
    return std::nullopt;
}

QString teamRoleLabel(model::TeamRole role)
{
    switch (role) {
    case model::TeamRole::owner:
        return QStringLiteral("Owner");
    case model::TeamRole::admin:
        return QStringLiteral("Admin");
    case model::TeamRole::member:
        return QStringLiteral("Member");
    case model::TeamRole::guest:
        return QStringLiteral("Guest");
    }
    // Reached only by a value outside the enumerators.
    return QStringLiteral("Member");
}

QList<model::TeamRole> assignableTeamRoles()
{
    return {model::TeamRole::admin, model::TeamRole::member, model::TeamRole::guest};
}

} // namespace tolvu::sharing
