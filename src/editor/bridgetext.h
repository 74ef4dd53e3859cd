// Small texts the bridge writes into its log lines and page calls.
#pragma once

#include <core/uuid.h>

#include <QString>
#include <QUuid>

namespace tolvu::editor {

// The first eight characters of the upper-case id, as the log lines name a document.
inline QString shortId(const QUuid &id)
{
    return core::uuidText(id).left(8);
}

inline QString boolText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

} // namespace tolvu::editor
