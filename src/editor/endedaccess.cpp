#include "endedaccess.h"

#include <core/log.h>
#include <core/uuid.h>

namespace tolvu::editor {

EndedAccess::EndedAccess(QObject *parent) : QObject(parent) {}

EndedAccess::~EndedAccess() = default;

void EndedAccess::end(const QList<QUuid> &documentIds)
{
    for (const QUuid &id : documentIds) {
        m_ended.insert(id);
        core::Log::write(QStringLiteral("📝 Access ended, pages leave the room: ") + core::uuidText(id));
        emit ended(id);
    }
}

void EndedAccess::restore(const QUuid &documentId)
{
    m_ended.remove(documentId);
}

} // namespace tolvu::editor
