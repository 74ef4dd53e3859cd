/*
 * Follows one model context and gathers what happens to the models a store cares about, so that a
 * burst of signals leads to one refresh and one changed signal. The note methods add to m_pending
 * and schedule m_announce; announce() then takes the batch, refreshes the lists if they went stale
 * and reports it. Setting another context drops whatever the old one had left pending.
 */
#include "storescope.h"

#include "modelcontext.h"

#include <core/log.h>
#include <core/observable.h>

#include <utility>

namespace tolvu::model {

StoreScope::StoreScope(QObject *parent) : QObject(parent) {}

StoreScope::~StoreScope() = default;

void StoreScope::setRefreshId(qint64 refreshId)
{
    core::assignIfChanged(this, m_refreshId, refreshId, &StoreScope::refreshIdChanged);
}

void StoreScope::setCurrentUserId(const std::optional<QString> &userId)
{
    core::assignIfChanged(this, m_currentUserId, userId, &StoreScope::currentUserIdChanged);
}

void StoreScope::setIsAuthResolved(bool resolved)
{
    core::assignIfChanged(this, m_isAuthResolved, resolved, &StoreScope::isAuthResolvedChanged);
}

void StoreScope::setModelContext(ModelContext *context)
{
    if (m_modelContext == context)
        return;
    // Otherwise the old context's later destruction would still announce a change here.
    if (m_modelContext)
        disconnect(m_modelContext, &QObject::destroyed, this, nullptr);
    // Runs while m_modelContext is still the old context; the signals and the pointer move over
    // only afterwards.
    modelContextWillChange(context);
    followContext(context);
    m_modelContext = context;
    if (context)
        connect(context, &QObject::destroyed, this, [this] { emit modelContextChanged(); });
    emit modelContextChanged();
}

// Returns null, with the refresh id untouched, when there is no context; the caller must then
// stop.
ModelContext *StoreScope::beginRefresh(const QString &storeName)
{
    ModelContext *context = m_modelContext;
    if (!context) {
        core::Log::write(QStringLiteral("⚠️ [%1] No model context configured").arg(storeName));
        return nullptr;
    }
    // Cleared before the caller reads its rows, so that a change noted after this point marks the
    // lists stale again.
    m_listsStale = false;
    m_listedContext = context;
    m_refreshId += 1;
    emit refreshIdChanged();
    return context;
}

void StoreScope::followContext(ModelContext *context)
{
    for (const QMetaObject::Connection &connection : std::as_const(m_contextConnections))
        disconnect(connection);
    m_contextConnections.clear();
    // The noted objects belong to the previous context and must not be reported for the new one.
    m_pending = {};
    m_listsStale = false;
    if (!context)
        return;
    m_contextConnections = {
        connect(context, &ModelContext::objectInserted, this, &StoreScope::noteInserted),
        connect(context, &ModelContext::objectRemoved, this, &StoreScope::noteRemoved),
        connect(context, &ModelContext::objectWritten, this, &StoreScope::noteWritten),
    };
}

void StoreScope::noteInserted(ModelObject *object)
{
    if (!follows(object->schema()))
        return;
    m_pending.inserted.append(object);
    m_listsStale = true;
    m_announce.schedule();
}

void StoreScope::noteRemoved(ModelObject *object)
{
    if (!follows(object->schema()))
        return;
    // A removed object may only be compared, not read, so it must not stay among the written ones.
    m_pending.written.remove(object);
    // Came and went within the turn: nobody saw it.
    if (m_pending.inserted.isEmpty() || !m_pending.inserted.removeOne(object))
        m_pending.removed.append(object);
    // Set even when insertion and removal cancel out, since a refresh in between may have listed
    // the object.
    m_listsStale = true;
    m_announce.schedule();
}

void StoreScope::noteWritten(ModelObject *object, int column)
{
    if (!follows(object->schema()))
        return;
    // Writes add up: columns 2 and 4 give 4 | 16 = 20. A column must be below 32 to have a bit.
    m_pending.written[object] |= 1u << column;
    // Only a write that moves rows makes the lists stale; once they are, movesRows() need not be
    // asked again.
    if (!m_listsStale && movesRows(object, column))
        m_listsStale = true;
    m_announce.schedule();
}

void StoreScope::announce()
{
    // Emptied first, so that changes made during the refresh or by receivers of the signal start a
    // new batch.
    StoreChange change = std::exchange(m_pending, {});
    if (!m_modelContext) // gone with its objects
        return;
    // Comes before the signal, so that its receivers find the lists already refreshed.
    if (m_listsStale)
        refreshByChange();
    // The batch is empty when an object came and went within the turn; the lists are refreshed,
    // but nothing is reported.
    if (!change.isEmpty())
        emit changed(change);
}

} // namespace tolvu::model
