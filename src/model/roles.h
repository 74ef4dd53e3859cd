// Access roles, shared resource kinds, invitation states and team roles, with strict and lenient readers.
#pragma once

#include <QList>
#include <QString>
#include <optional>

namespace tolvu::model {

enum class AccessRole { viewer, commenter, editor, admin };
enum class ResourceType { document, workspace };
enum class InvitationStatus { pending, accepted, declined, expired };
enum class TeamRole { owner, admin, member, guest };

QString rawValue(AccessRole role);
QString rawValue(ResourceType type);
QString rawValue(InvitationStatus status);
QString rawValue(TeamRole role);

// Strict: exactly one of the raw values (case-sensitive), else no value.
std::optional<AccessRole> accessRoleFromRaw(const QString &text);
std::optional<ResourceType> resourceTypeFromRaw(const QString &text);
std::optional<InvitationStatus> invitationStatusFromRaw(const QString &text);
std::optional<TeamRole> teamRoleFromRaw(const QString &text);

// JSON coding: the raw value alone; decoding anything else fails.
QString encodeJson(AccessRole role);
QString encodeJson(TeamRole role);
std::optional<AccessRole> decodeAccessRoleJson(const QByteArray &json);
std::optional<TeamRole> decodeTeamRoleJson(const QByteArray &json);

const QList<AccessRole> &allAccessRoles();
const QList<TeamRole> &allTeamRoles();

inline bool canEdit(AccessRole role) { return role == AccessRole::editor || role == AccessRole::admin; }
inline bool canManage(TeamRole role) { return role == TeamRole::owner || role == TeamRole::admin; }

} // namespace tolvu::model
