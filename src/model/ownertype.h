// The owner types that documents and workspaces carry in `ownerType`.
#pragma once

#include <QString>

namespace tolvu::model {

// Owned by a team; `ownerId` is the team's id.
inline const QString organizationOwnerType = QStringLiteral("organization");

} // namespace tolvu::model
