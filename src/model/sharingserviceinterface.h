// Pending invitations and sharing notices as the views and managers use them; implemented by the sharing module.
#pragma once

#include <core/result.h>

#include <QList>
#include <QString>
#include <QUuid>
#include <functional>
#include <optional>

namespace tolvu::model {

// An invitation addressed to the signed-in user that is still pending; all text as the server sends it.
struct PendingInvitation
{
    QString id;
    QString email;
    QString resourceId;
    QString resourceType;
    QString role;
    QString invitedBy;
    std::optional<QString> invitedByName;
    std::optional<QString> resourceTitle;
    QString status;
    double createdAt = 0;
    std::optional<QString> organizationId;
    std::optional<QString> organizationName;
};

// Completion of an answer to the server, called once on the main thread.
using ServiceCompletion = std::function<void(const core::Status &)>;

class SharingServiceInterface
{
public:
    virtual ~SharingServiceInterface() = default;
    // In the service's order; a successful answer removes the invitation before completing.
    virtual QList<PendingInvitation> pendingInvitations() const { return {}; }
    virtual void acceptInvitation(const PendingInvitation &, ServiceCompletion done) { done(core::Status()); }
    virtual void declineInvitation(const PendingInvitation &, ServiceCompletion done) { done(core::Status()); }
    virtual void notifyChildAdded(const QUuid &documentId, const QString &title, const QUuid &workspaceId) = 0;
    virtual void notifyChildRemoved(const QUuid &documentId, const QUuid &workspaceId) = 0;
};

} // namespace tolvu::model
