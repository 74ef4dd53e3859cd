// What the team pages offer a viewer, from the viewer's role in the team shown.
#pragma once

#include <model/roles.h>

#include <QList>
#include <QString>
#include <QUuid>
#include <optional>

namespace tolvu::model {
class TeamMember;
}

namespace tolvu::sharing {

struct TeamPermissions
{
    bool showsRoleBadge = false;
    bool canInvite = false;
    bool canLeave = false;
    bool canDelete = false;
    // Managers see a member menu on other members' rows, except the owner's.
    bool canManageMembers = false;
    // Only the owner changes roles.
    bool canChangeRoles = false;
};

TeamPermissions teamPermissions(std::optional<model::TeamRole> viewerRole);

// Whether a viewer may manage a member's row: a manager, not the viewer's own row, not the owner's.
bool canManageMember(std::optional<model::TeamRole> viewerRole, const std::optional<QString> &viewerUserId,
                     const QString &memberUserId, model::TeamRole memberRole);

// The signed-in user's role among the members of one team (unknown role text counts as member); none
// when the user is not among them or nobody is signed in.
std::optional<model::TeamRole> viewerRole(const QList<model::TeamMember *> &members, const QUuid &teamId,
                                          const std::optional<QString> &userId);

// "Owner", "Admin", "Member", "Guest".
QString teamRoleLabel(model::TeamRole role);

// The roles that can be given, in menu order.
QList<model::TeamRole> assignableTeamRoles();

} // namespace tolvu::sharing
