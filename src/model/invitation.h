// An invitation of an e-mail address to a document, workspace or team.
#pragma once

#include <model/modelobject.h>
#include <model/property.h>
#include <model/roles.h>

#include <QDateTime>
#include <optional>

namespace tolvu::model {

// Holds one invitation row, with role and status kept as raw text and turned into enums only when
// asked. As in the other stored models, fields() lists the columns for the visitors in fields.h,
// and its order has to match Column because they count by position. Code elsewhere creates an
// invitation through the public constructor, which takes the resource, the address, the role and
// the inviter; the blank constructor is private and open only to ModelAccess.
class Invitation final : public ModelObject
{

public:
    enum Column { IdColumn, ResourceIdColumn, ResourceTypeColumn, InvitedEmailColumn, RoleColumn,
                  InvitedByColumn, InvitedAtColumn, StatusColumn, OrganizationIdColumn, RespondedAtColumn,
                  RespondedByColumn, LastSyncedAtColumn };

    Invitation(const QUuid &resourceId, const QString &resourceType, const QString &invitedEmail,
               const QString &role, const QString &invitedBy);
    static const ModelSchema &staticSchema();
    const ModelSchema &schema() const override { return staticSchema(); }
    QVariantList storedValues() const override;
    QVariantList heldValues(quint32 columns) const override;
    void loadValues(RowReader &reader) override;

    TOLVU_STORED(QUuid, resourceId, setResourceId, ResourceIdColumn)
    TOLVU_STORED(QString, resourceType, setResourceType, ResourceTypeColumn)
    TOLVU_STORED(QString, invitedEmail, setInvitedEmail, InvitedEmailColumn)
    TOLVU_STORED(QString, role, setRole, RoleColumn)
    TOLVU_STORED(QString, invitedBy, setInvitedBy, InvitedByColumn)
    TOLVU_STORED(QDateTime, invitedAt, setInvitedAt, InvitedAtColumn)
    TOLVU_STORED(QString, status, setStatus, StatusColumn)
    TOLVU_STORED(std::optional<QUuid>, organizationId, setOrganizationId, OrganizationIdColumn)
    TOLVU_STORED(std::optional<QDateTime>, respondedAt, setRespondedAt, RespondedAtColumn)
    TOLVU_STORED(std::optional<QString>, respondedBy, setRespondedBy, RespondedByColumn)
    TOLVU_STORED(std::optional<QDateTime>, lastSyncedAt, setLastSyncedAt, LastSyncedAtColumn)

    AccessRole accessRole() const { return accessRoleFromRaw(m_role).value_or(AccessRole::viewer); }
    InvitationStatus invitationStatus() const
    {
        // Text that names no known status counts as pending, while m_status keeps the original
        // text, so storing the row again does not replace it.
        return invitationStatusFromRaw(m_status).value_or(InvitationStatus::pending);
    }
    // Whole days left of a pending invitation's 7 calendar days; none once answered or expired.
    std::optional<int> daysUntilExpiry() const;

    template <typename Self, typename V>
    static void fields(Self &s, V &&v)
    {
        // The position of each call is its column number: status is the eighth, so it is column 7
        // and bit 1 << 7 = 128 in a column mask. A new field needs its call and its Column value
        // at the same place.
        v("id", s.m_id); v("resourceId", s.m_resourceId); v("resourceType", s.m_resourceType);
        v("invitedEmail", s.m_invitedEmail); v("role", s.m_role); v("invitedBy", s.m_invitedBy);
        v("invitedAt", s.m_invitedAt); v("status", s.m_status); v("organizationId", s.m_organizationId);
        v("respondedAt", s.m_respondedAt); v("respondedBy", s.m_respondedBy);
        v("lastSyncedAt", s.m_lastSyncedAt);
    }

private:
    friend struct ModelAccess;
    // Leaves the date invalid and the texts null, so a blank object means nothing until its row
    // has been loaded into it.
    Invitation() = default;
    QUuid m_resourceId;
    QString m_resourceType;
    QString m_invitedEmail;
    QString m_role;
    QString m_invitedBy;
    // Not optional, so an invalid date plays the part of "absent": it is stored as NULL, and NULL
    // is read back as an invalid date.
    QDateTime m_invitedAt;
    QString m_status;
    std::optional<QUuid> m_organizationId;
    std::optional<QDateTime> m_respondedAt;
    std::optional<QString> m_respondedBy;
    std::optional<QDateTime> m_lastSyncedAt;
};

} // namespace tolvu::model
