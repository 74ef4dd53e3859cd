#include "sharingerror.h"

namespace tolvu::sharing {

QString description(SharingError error)
{
    switch (error) {
    case SharingError::notAuthenticated:
        return QStringLiteral("You must be signed in to share");
    case SharingError::tokenError:
        return QStringLiteral("Failed to get authentication token");
    case SharingError::permissionDenied:
        return QStringLiteral("You don't have permission to share this");
    case SharingError::invitationNotFound:
        return QStringLiteral("Invitation not found");
    case SharingError::resourceNotFound:
        return QStringLiteral("Document or workspace not found");
    case SharingError::connectionFailed:
        return QStringLiteral("Failed to connect to sharing service");
    }
    return QString();
}

} // namespace tolvu::sharing
