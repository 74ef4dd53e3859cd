/*
 * Maps each kind of authentication error to a fixed sentence, except serverError, which appends
 * the message it carries.
 */
#include "autherror.h"

namespace tolvu::account {

QString AuthError::description() const
{
    switch (kind) {
    case Kind::serverError:
        return QStringLiteral("Server error: ") + message;
    case Kind::notAuthenticated:
        return QStringLiteral("You must be signed in to perform this action");
    case Kind::notImplemented:
        return QStringLiteral("This feature is not yet implemented");
    case Kind::invalidCredentials:
        return QStringLiteral("Invalid email or password");
    case Kind::networkError:
        return QStringLiteral("Network connection error");
    case Kind::verificationRequired:
        return QStringLiteral("Please verify your email address");
    }
    // Only a kind outside the listed enumerators gets here, and it yields a null string.
    return {};
}

} // namespace tolvu::account
