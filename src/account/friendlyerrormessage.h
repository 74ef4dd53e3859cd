// The sign-in form's message for a failure of the identity service.
#pragma once

#include <QString>

namespace tolvu::account {

// Reads the error's full one-line description ("code: …, message: …, long message: …"); the same text
// always gives the same message.
QString friendlyErrorMessage(const QString &errorDescription);

} // namespace tolvu::account
