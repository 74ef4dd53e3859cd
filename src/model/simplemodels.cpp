/*
 * Gives the small stored models their schemas and, for those made here, the constructors of new
 * rows. Each schema is built at the first call of staticSchema() and then kept; StoreChange tells
 * models apart by the address of their schema, so a model must have exactly one. The constructors
 * fill the members directly and check none of their arguments. They draw id and time themselves,
 * except for TaskSchedule, whose caller supplies both.
 */
#include "accessgrant.h"
#include "document.h"
#include "documentview.h"
#include "invitation.h"
#include "modelaccess.h"
#include "organization.h"
#include "taskschedule.h"
#include "teammember.h"
#include "tolvutask.h"
#include "workspaceview.h"

#include <core/clock.h>
#include <core/uuid.h>

namespace tolvu::model {

const ModelSchema &DocumentView::staticSchema()
{
    static const ModelSchema schema = ModelAccess::makeSchema<DocumentView>("DocumentView", 2);
    return schema;
}
TOLVU_MODEL_IO(DocumentView)

const ModelSchema &WorkspaceView::staticSchema()
{
    static const ModelSchema schema = ModelAccess::makeSchema<WorkspaceView>("WorkspaceView", 3);
    return schema;
}
TOLVU_MODEL_IO(WorkspaceView)

AccessGrant::AccessGrant(const QUuid &resourceId, const QString &resourceType, const QString &grantedToId,
                         const QString &grantedToType, const QString &role, const QString &grantedBy)
{
    // The id is made here, so two grants with equal arguments are still two distinct rows.
    m_id = core::newUuid();
    m_resourceId = resourceId;
    m_resourceType = resourceType;
    m_grantedToId = grantedToId;
    m_grantedToType = grantedToType;
    m_role = role;
    m_grantedBy = grantedBy;
    m_grantedAt = core::Clock::currentTime();
}

const ModelSchema &AccessGrant::staticSchema()
{
    static const ModelSchema schema = ModelAccess::makeSchema<AccessGrant>("AccessGrant", 4);
    return schema;
}
TOLVU_MODEL_IO(AccessGrant)

Invitation::Invitation(const QUuid &resourceId, const QString &resourceType, const QString &invitedEmail,
                       const QString &role, const QString &invitedBy)
{
    m_id = core::newUuid();
    m_resourceId = resourceId;
    m_resourceType = resourceType;
    m_invitedEmail = invitedEmail;
    m_role = role;
    m_invitedBy = invitedBy;
    m_invitedAt = core::Clock::currentTime();
    // A new invitation starts out pending, the one state for which daysUntilExpiry() returns a
    // number.
    m_status = QStringLiteral("pending");
}

const ModelSchema &Invitation::staticSchema()
{
    static const ModelSchema schema = ModelAccess::makeSchema<Invitation>("Invitation", 5);
    return schema;
}
TOLVU_MODEL_IO(Invitation)

std::optional<int> Invitation::daysUntilExpiry() const
{
    // No value means that the invitation is no longer pending; one that is pending but past its
    // time gives 0 instead.
    if (invitationStatus() != InvitationStatus::pending)
        return std::nullopt;
    const QDateTime now = core::Clock::currentTime();
    // Converted to local time before the seven days are added, so that the expiry keeps the local
    // time of day across a clock change. Invited on 1 March at 10:00, it expires on 8 March at
    // 10:00; on 5 March at 10:00 that leaves 3 days.
    QDateTime expiry = m_invitedAt.toLocalTime().addDays(7);
    // An invitation without a valid date is treated as expiring now, so that no invalid date
    // reaches the day count.
    if (!expiry.isValid())
        expiry = now;
    const int days = wholeCalendarDays(now, expiry);
    // Once the expiry has passed the count would be negative; callers get 0.
    return days < 1 ? 0 : days;
}

Organization::Organization(const QString &name, const QString &ownerId)
{
    m_id = core::newUuid();
    m_name = name;
    m_ownerId = ownerId;
    // The clock is read separately for each of the two times, so they need not be exactly equal in
    // a new row.
    m_createdAt = core::Clock::currentTime();
    m_updatedAt = core::Clock::currentTime();
}

const ModelSchema &Organization::staticSchema()
{
    static const ModelSchema schema = ModelAccess::makeSchema<Organization>("Organization", 6);
    return schema;
}
TOLVU_MODEL_IO(Organization)

TeamMember::TeamMember(const QUuid &organizationId, const QString &userId, const QString &email,
                       const std::optional<QString> &displayName, TeamRole role)
{
    m_id = core::newUuid();
    m_organizationId = organizationId;
    m_userId = userId;
    m_email = email;
    m_displayName = displayName;
    // The role is held as its raw value, not as the enum.
    m_role = rawValue(role);
    m_joinedAt = core::Clock::currentTime();
}

const ModelSchema &TeamMember::staticSchema()
{
    static const ModelSchema schema = ModelAccess::makeSchema<TeamMember>("TeamMember", 7);
    return schema;
}
TOLVU_MODEL_IO(TeamMember)

TaskSchedule::TaskSchedule(const QUuid &id, const QUuid &taskId, const QString &userId,
                           const QDateTime &scheduledDate, double duration,
                           const std::optional<QString> &calendarEventId)
{
    m_id = id;
    m_taskId = taskId;
    // The user's id repeats from schedule to schedule, so the shared form lets them hold one
    // block; the event id below differs by row and is kept as UTF-8.
    m_userId = StoredText(userId, TextForm::shared);
    m_scheduledDate = scheduledDate;
    m_duration = duration;
    m_calendarEventId = OptionalStoredText(calendarEventId, TextForm::utf8);
}

const ModelSchema &TaskSchedule::staticSchema()
{
    static const ModelSchema schema = ModelAccess::makeSchema<TaskSchedule>("TaskSchedule", 9);
    return schema;
}
TOLVU_MODEL_IO(TaskSchedule)
TOLVU_MODEL_BINDING(TaskSchedule)

QString TaskSchedule::durationText() const { return model::durationText(m_duration); }

} // namespace tolvu::model
