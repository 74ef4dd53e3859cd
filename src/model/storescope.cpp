#include "storescope.h"

#include "modelcontext.h"

#include <core/log.h>
#include <core/observable.h>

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
    if (m_modelContext)
        disconnect(m_modelContext, &QObject::destroyed, this, nullptr);
    modelContextWillChange(context);
    m_modelContext = context;
    if (context)
        connect(context, &QObject::destroyed, this, [this] { emit modelContextChanged(); });
    emit modelContextChanged();
}

ModelContext *StoreScope::beginRefresh(const QString &storeName)
{
    ModelContext *context = m_modelContext;
    if (!context) {
        core::Log::write(QStringLiteral("⚠️ [%1] No model context configured").arg(storeName));
        return nullptr;
    }
    m_refreshId += 1;
    emit refreshIdChanged();
    return context;
}

} // namespace tolvu::model
