#include "registryoutbox.h"

#include <model/modelcontext.h>

namespace tolvu::sync {

RegistryOutbox::RegistryOutbox(QObject *parent) : QObject(parent) {}

RegistryOutbox::~RegistryOutbox() = default;

void RegistryOutbox::setModelContext(model::ModelContext *context)
{
    m_context = context;
}

void RegistryOutbox::setUserId(const std::optional<QString> &userId)
{
    m_userId = userId;
}

void RegistryOutbox::record(Kind kind, const QUuid &id, Change change)
{
    Q_UNUSED(kind)
    Q_UNUSED(id)
    Q_UNUSED(change)
}

std::optional<RegistryOutbox::Change> RegistryOutbox::pendingChange(Kind kind, const QUuid &id) const
{
    Q_UNUSED(kind)
    Q_UNUSED(id)
    return std::nullopt;
}

void RegistryOutbox::discard(Kind kind, const QUuid &id)
{
    Q_UNUSED(kind)
    Q_UNUSED(id)
}

QList<RegistryOutbox::Entry> RegistryOutbox::pendingEntries() const
{
    return m_entries;
}

void RegistryOutbox::resendAll() {}

void RegistryOutbox::pingSent() {}

void RegistryOutbox::pongReceived() {}

} // namespace tolvu::sync
