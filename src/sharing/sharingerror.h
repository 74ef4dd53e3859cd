// The errors of the sharing operations; each description is the text shown to the user.
#pragma once

#include <QString>
#include <functional>
#include <optional>

namespace tolvu::sharing {

enum class SharingError { notAuthenticated, tokenError, permissionDenied, invitationNotFound, resourceNotFound, connectionFailed };

QString description(SharingError error);

// A failed sharing call: one of the sharing errors, or a transport failure with its own text.
struct SharingFailure
{
    std::optional<SharingError> error;
    QString text;

    static SharingFailure of(SharingError e) { return SharingFailure{e, description(e)}; }
    QString localizedDescription() const { return text; }
};

// Success is no failure.
using SharingOutcome = std::optional<SharingFailure>;
using SharingCallback = std::function<void(const SharingOutcome &)>;

} // namespace tolvu::sharing
