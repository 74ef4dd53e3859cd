/*
 * Keeps the set of documents whose access has ended and emits ended() once per id passed in;
 * restore() only takes an id out again and emits nothing.
 */
#include "endedaccess.h"

#include <core/log.h>
#include <core/uuid.h>

namespace tolvu::editor {

EndedAccess::EndedAccess(QObject *parent) : QObject(parent) {}

EndedAccess::~EndedAccess() = default;

void EndedAccess::end(const QList<QUuid> &documentIds)
{
    if (documentIds.size() == 1)
        core::Log::write(QStringLiteral("📝 Access ended, pages leave the room: ") + core::uuidText(documentIds.first()));
    else if (!documentIds.isEmpty())
        core::Log::write(QStringLiteral("📝 Access ended, pages leave the rooms of %1 documents").arg(documentIds.size()));
    for (const QUuid &id : documentIds) {
        // Stored before the signal, so a directly connected slot that asks hasEnded() already gets
        // true.
        m_ended.insert(id);
        emit ended(id);
    }
}

void EndedAccess::restore(const QUuid &documentId)
{
    m_ended.remove(documentId);
}

} // namespace tolvu::editor
