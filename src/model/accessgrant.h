// A sharing grant of a role on a document or workspace to a person or a team.
#pragma once

#include <model/modelobject.h>
#include <model/property.h>
#include <model/roles.h>

#include <QDateTime>
#include <optional>

namespace tolvu::model {

// Holds one grant as a stored row whose role and resource type stay raw strings, so text this code
// does not know survives loading and saving. The typed readers accessRole and resourceKind
// interpret those strings on each call and fall back to viewer and document instead of failing.
// The column numbers tie the accessors to the schema, while fields offers the same members by
// name.
class AccessGrant final : public ModelObject
{

public:
    // Values follow position, from 0 for IdColumn to 9 for LastSyncedAtColumn, so inserting one in
    // the middle renumbers those after it.
    enum Column { IdColumn, ResourceIdColumn, ResourceTypeColumn, GrantedToIdColumn, GrantedToTypeColumn,
                  RoleColumn, GrantedByColumn, GrantedAtColumn, InheritedFromWorkspaceIdColumn,
                  LastSyncedAtColumn };

    AccessGrant(const QUuid &resourceId, const QString &resourceType, const QString &grantedToId,
                const QString &grantedToType, const QString &role, const QString &grantedBy);
    static const ModelSchema &staticSchema();
    const ModelSchema &schema() const override { return staticSchema(); }
    QVariantList storedValues() const override;
    QVariantList heldValues(quint32 columns) const override;
    void loadValues(RowReader &reader) override;

    TOLVU_STORED(QUuid, resourceId, setResourceId, ResourceIdColumn)
    TOLVU_STORED(QString, resourceType, setResourceType, ResourceTypeColumn)
    TOLVU_STORED(QString, grantedToId, setGrantedToId, GrantedToIdColumn)
    TOLVU_STORED(QString, grantedToType, setGrantedToType, GrantedToTypeColumn)
    TOLVU_STORED(QString, role, setRole, RoleColumn)
    TOLVU_STORED(QString, grantedBy, setGrantedBy, GrantedByColumn)
    TOLVU_STORED(QDateTime, grantedAt, setGrantedAt, GrantedAtColumn)
    TOLVU_STORED(std::optional<QUuid>, inheritedFromWorkspaceId, setInheritedFromWorkspaceId,
                 InheritedFromWorkspaceIdColumn)
    TOLVU_STORED(std::optional<QDateTime>, lastSyncedAt, setLastSyncedAt, LastSyncedAtColumn)

    AccessRole accessRole() const { return accessRoleFromRaw(m_role).value_or(AccessRole::viewer); }
    // Only the exact, case-sensitive text "workspace" gives workspace; "Workspace" or an empty
    // string gives document.
    ResourceType resourceKind() const
    {
        return m_resourceType == u"workspace" ? ResourceType::workspace : ResourceType::document;
    }

    // Self may be const or not, so one list serves visitors that read the members and visitors
    // that assign them. A member left out here is skipped by each of them.
    template <typename Self, typename V>
    static void fields(Self &s, V &&v)
    {
        v("id", s.m_id); v("resourceId", s.m_resourceId); v("resourceType", s.m_resourceType);
        v("grantedToId", s.m_grantedToId); v("grantedToType", s.m_grantedToType); v("role", s.m_role);
        v("grantedBy", s.m_grantedBy); v("grantedAt", s.m_grantedAt);
        v("inheritedFromWorkspaceId", s.m_inheritedFromWorkspaceId); v("lastSyncedAt", s.m_lastSyncedAt);
    }

private:
    friend struct ModelAccess;
    // Leaves the ids null and the strings empty, so it is private and open to ModelAccess; other
    // code must name resource, grantee, role and granter.
    AccessGrant() = default;
    QUuid m_resourceId;
    QString m_resourceType;
    QString m_grantedToId;
    QString m_grantedToType;
    QString m_role;
    QString m_grantedBy;
    QDateTime m_grantedAt;
    std::optional<QUuid> m_inheritedFromWorkspaceId;
    std::optional<QDateTime> m_lastSyncedAt;
};

} // namespace tolvu::model
