// Where a server client takes the bearer token of the signed-in session.
#pragma once

#include "autherror.h"

#include <QObject>
#include <QString>
#include <functional>
#include <variant>

namespace tolvu::account {

// The token, or why there is none.
using TokenResult = std::variant<QString, AuthError>;

class TokenSource
{
public:
    using TokenCallback = std::function<void(const TokenResult &)>;

    virtual ~TokenSource() = default;
    // Answers later on the main thread, never before returning; not at all once context is destroyed.
    virtual void getToken(QObject *context, TokenCallback done) = 0;
};

} // namespace tolvu::account
