// A membership of a user in a team, with the member's role.
#pragma once

#include <model/modelobject.h>
#include <model/property.h>
#include <model/roles.h>

#include <QDateTime>
#include <optional>

namespace tolvu::model {

// Holds one user's place in an organization as a model row, with the role kept as raw text and not
// as the enum. teamRole() converts that text again on each call, so the stored role is the single
// source and nothing has to be kept in step with it. Column and fields() name the same members in
// the same order; a new stored member needs its place in both.
class TeamMember final : public ModelObject
{

public:
    enum Column { IdColumn, OrganizationIdColumn, UserIdColumn, EmailColumn, DisplayNameColumn, RoleColumn,
                  JoinedAtColumn };

    TeamMember(const QUuid &organizationId, const QString &userId, const QString &email,
               const std::optional<QString> &displayName, TeamRole role);
    static const ModelSchema &staticSchema();
    const ModelSchema &schema() const override { return staticSchema(); }
    QVariantList storedValues() const override;
    QVariantList heldValues(quint32 columns) const override;
    void loadValues(RowReader &reader) override;

    TOLVU_STORED(QUuid, organizationId, setOrganizationId, OrganizationIdColumn)
    TOLVU_STORED(QString, userId, setUserId, UserIdColumn)
    TOLVU_STORED(QString, email, setEmail, EmailColumn)
    TOLVU_STORED(std::optional<QString>, displayName, setDisplayName, DisplayNameColumn)
    TOLVU_STORED(QString, role, setRole, RoleColumn)
    TOLVU_STORED(QDateTime, joinedAt, setJoinedAt, JoinedAtColumn)

    TeamRole teamRole() const { return teamRoleFromRaw(m_role).value_or(TeamRole::member); }

    // Self is deduced, so this one list serves const and mutable objects alike.
    template <typename Self, typename V>
    static void fields(Self &s, V &&v)
    {
        v("id", s.m_id); v("organizationId", s.m_organizationId); v("userId", s.m_userId);
        v("email", s.m_email); v("displayName", s.m_displayName); v("role", s.m_role);
        v("joinedAt", s.m_joinedAt);
    }

private:
    friend struct ModelAccess;
    TeamMember() = default;
    QUuid m_organizationId;
    QString m_userId;
    QString m_email;
    std::optional<QString> m_displayName;
    // Text that teamRoleFromRaw cannot convert makes teamRole() answer member; the text itself
    // stays as it was stored.
    QString m_role;
    QDateTime m_joinedAt;
};

} // namespace tolvu::model
