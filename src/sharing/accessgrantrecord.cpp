/*
 * Turns a grant record received from the server into a model row, either as a new object or by
 * updating the row already stored under its id. Both paths pass the received texts through the
 * same small helpers, so a row ends up with the same values whether it was made or updated.
 * Nothing is saved here; that is left to the caller.
 */
#include "accessgrantrecord.h"

#include <core/clock.h>
#include <core/uuid.h>
#include <model/accessgrant.h>
#include <model/modelcontext.h>
#include <model/roles.h>

#include <algorithm>
#include <cmath>

namespace tolvu::sharing {

namespace {

// Milliseconds since 1970 as a date; values beyond any real date are held at the limit.
QDateTime grantRecordDate(double milliseconds)
{
    // Clamping comes before rounding because llround has no defined result outside the 64-bit
    // range: 1e20 is first brought down to 8.64e15.
    constexpr double limit = 8.64e15;
    return QDateTime::fromMSecsSinceEpoch(qint64(std::llround(std::clamp(milliseconds, -limit, limit))),
                                          Qt::UTC);
}

// Calls the setter only when the value differs, so a record that repeats what is stored changes
// nothing in the row but its sync time.
template <typename Value, typename Setter>
void writeGrantField(model::AccessGrant *row, const Value &current, const Value &value, Setter setter)
{
    if (!(current == value))
        (row->*setter)(value);
}

QString grantResourceType(const QString &received)
{
    return received == u"workspace" ? received : QStringLiteral("document");
}

QString grantGranteeType(const QString &received)
{
    return received == u"organization" ? received : QStringLiteral("user");
}

QString grantRole(const QString &received)
{
    return model::accessRoleFromRaw(received) ? received : QStringLiteral("viewer");
}

// A missing id and one that is not UUID text both give no value, so updating from such a record
// clears the link a stored row had.
std::optional<QUuid> grantInheritedFrom(const ServerAccessGrant &record)
{
    return record.inheritedFromWorkspaceId ? core::parseUuid(*record.inheritedFromWorkspaceId) : std::nullopt;
}

} // namespace

model::AccessGrant *newAccessGrant(const ServerAccessGrant &record)
{
    auto *grant = new model::AccessGrant(core::parseUuid(record.resourceId).value_or(core::newUuid()),
                                         grantResourceType(record.resourceType), record.grantedToId,
                                         grantGranteeType(record.grantedToType), grantRole(record.role),
                                         record.grantedBy);
    // If the id cannot be read, the row keeps the id it was constructed with.
    if (const std::optional<QUuid> id = core::parseUuid(record.id))
        grant->setId(*id);
    grant->setGrantedAt(grantRecordDate(record.grantedAt));
    grant->setInheritedFromWorkspaceId(grantInheritedFrom(record));
    grant->setLastSyncedAt(core::Clock::currentTime());
    return grant;
}

model::AccessGrant *storeAccessGrant(const ServerAccessGrant &record, model::ModelContext &context)
{
    using G = model::AccessGrant;
    const std::optional<QUuid> id = core::parseUuid(record.id);
    const std::optional<QUuid> resourceId = core::parseUuid(record.resourceId);
    // This check has to come before newAccessGrant, which would replace unreadable ids with random
    // ones; a later record with the same id text could then never find the row.
    if (!id || !resourceId)
        return nullptr;
    // If several rows share the id, only the first is updated.
    const QList<G *> rows = context.withId<G>(*id);
    if (rows.isEmpty()) {
        G *grant = newAccessGrant(record);
        context.insert(grant);
        return grant;
    }
    G *row = rows.first();
    writeGrantField(row, row->resourceId(), *resourceId, &G::setResourceId);
    writeGrantField(row, row->resourceType(), grantResourceType(record.resourceType), &G::setResourceType);
    writeGrantField(row, row->grantedToId(), record.grantedToId, &G::setGrantedToId);
    writeGrantField(row, row->grantedToType(), grantGranteeType(record.grantedToType), &G::setGrantedToType);
    writeGrantField(row, row->role(), grantRole(record.role), &G::setRole);
    writeGrantField(row, row->grantedBy(), record.grantedBy, &G::setGrantedBy);
    writeGrantField(row, row->grantedAt(), grantRecordDate(record.grantedAt), &G::setGrantedAt);
    writeGrantField(row, row->inheritedFromWorkspaceId(), grantInheritedFrom(record), &G::setInheritedFromWorkspaceId);
    row->setLastSyncedAt(core::Clock::currentTime());
    return row;
}

} // namespace tolvu::sharing
