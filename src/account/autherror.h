// The errors of the authentication manager; the description is the text shown to the person.
#pragma once

#include <QString>

namespace tolvu::account {

struct AuthError
{
    enum class Kind {
        serverError,
        notAuthenticated,
        notImplemented,
        invalidCredentials,
        networkError,
        verificationRequired,
    };

    Kind kind = Kind::serverError;
    // Only for serverError.
    QString message;

    static AuthError serverError(QString message) { return {Kind::serverError, std::move(message)}; }
    static AuthError notAuthenticated() { return {Kind::notAuthenticated, {}}; }

    QString description() const;
};

} // namespace tolvu::account
