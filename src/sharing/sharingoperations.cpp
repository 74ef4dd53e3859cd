// The outgoing side of the sharing service: room operations, the invitation index and the invitations
// addressed to the signed-in user.
#include "accessnotice.h"
#include "sharinghttp.h"
#include "sharingservice.h"

#include <account/tokensource.h>
#include <core/clock.h>
#include <core/log.h>
#include <core/scheduler.h>
#include <core/uuid.h>
#include <lifecycle/documentmanager.h>
#include <model/accessgrant.h>
#include <model/authmanagerinterface.h>
#include <model/document.h>
#include <model/documentstore.h>
#include <model/invitation.h>
#include <model/modelcontext.h>
#include <model/ownershiprules.h>
#include <model/workspace.h>

#include <QCoreApplication>
#include <QHash>
#include <QJsonDocument>
#include <QNetworkRequest>
#include <QStringDecoder>
#include <QUrl>

namespace tolvu::sharing {

namespace {

void operationsLog(const QString &line)
{
    core::Log::write(line);
}

QString operationsRole(const QString &received)
{
    return model::accessRoleFromRaw(received) ? received : QStringLiteral("viewer");
}

// Calls done once, unless a context was given and is gone.
template <typename Outcome>
void operationsAnswer(const QPointer<QObject> &context, bool hadContext, const std::function<void(Outcome)> &done,
                      Outcome outcome)
{
    if (done && (!hadContext || context))
        done(outcome);
}

QString operationsUtf8(const QByteArray &body, const QString &fallback)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder(body);
    return decoder.hasError() ? fallback : text;
}

// Every character but those RFC 3986 allows in a query is percent-encoded ("+" stays itself).
QString operationsQueryValue(const QString &value)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(value, "-._~!$&'()*+,;=:@/?"));
}

QString operationsPathSegment(const QString &value)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(value));
}

} // namespace

// ---- Rights --------------------------------------------------------------------------------------

bool SharingService::isSignedIn() const
{
    return m_authManager && m_authManager->currentUserId().has_value();
}

bool SharingService::canShare(const QUuid &resourceId) const
{
    const std::optional<QString> userId = m_authManager ? m_authManager->currentUserId() : std::nullopt;
    model::ModelContext *context = storeContext();
    if (!userId || !context)
        return false;
    const model::OwnershipRules rules(context, userId);
    const QString idText = core::uuidText(resourceId);
    if (const model::Document *document = m_documentManager->documentWithId(idText)) {
        if (rules.mayChangeOwner(document))
            return true;
    } else if (const model::Workspace *workspace = m_documentManager->workspaceWithId(idText)) {
        if (rules.mayChangeOwner(workspace))
            return true;
    }
    for (const model::AccessGrant *grant : context->all<model::AccessGrant>()) {
        if (grant->resourceId() == resourceId && grant->grantedToId() == *userId && grant->role() == u"admin")
            return true;
    }
    return false;
}

// ---- Joining for an operation --------------------------------------------------------------------

void SharingService::whenRoomReady(const QUuid &resourceId, QObject *context, std::function<void(bool)> done)
{
    if (m_currentResourceId == resourceId && m_connectionStatus == AccessConnectionStatus::connected()) {
        done(true);
        return;
    }
    connectToAccessRoom(resourceId);
    // Lives until the join ends one way or the other; a context that goes ends it quietly.
    auto *waiter = new QObject(this);
    if (context)
        QObject::connect(context, &QObject::destroyed, waiter, &QObject::deleteLater);
    auto finished = std::make_shared<bool>(false);
    auto settle = [this, waiter, resourceId, done, finished](bool timedOut) {
        if (*finished)
            return;
        const bool current = m_currentResourceId == resourceId;
        const bool connected = current && m_connectionStatus == AccessConnectionStatus::connected();
        const bool failed = !current || timedOut
                            || m_connectionStatus.kind() == AccessConnectionStatus::Kind::error
                            || m_connectionStatus.kind() == AccessConnectionStatus::Kind::disconnected;
        if (!connected && !failed)
            return;
        *finished = true;
        waiter->deleteLater();
        done(connected);
    };
    QObject::connect(this, &SharingService::connectionStatusChanged, waiter, [settle] { settle(false); },
                     Qt::QueuedConnection);
    QObject::connect(this, &SharingService::currentResourceIdChanged, waiter, [settle] { settle(false); },
                     Qt::QueuedConnection);
    core::Scheduler::current()->schedule(handshakeTimeoutMs, false, waiter, [settle] { settle(true); });
}

// ---- Room operations -----------------------------------------------------------------------------

void SharingService::createInvitation(const QUuid &resourceId, model::ResourceType type, const QString &email,
                                      model::AccessRole role, QObject *context, SharingCallback done)
{
    const QPointer<QObject> guard(context);
    const bool hadContext = context;
    auto answer = [guard, hadContext, done](const SharingOutcome &outcome) {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [guard, hadContext, done, outcome] { operationsAnswer<const SharingOutcome &>(guard, hadContext, done, outcome); },
            Qt::QueuedConnection);
    };
    if (!m_authManager || !m_authManager->currentUserId()) {
        answer(SharingFailure::of(SharingError::notAuthenticated));
        return;
    }
    if (!canShare(resourceId)) {
        answer(SharingFailure::of(SharingError::permissionDenied));
        return;
    }
    whenRoomReady(resourceId, context, [this, resourceId, type, email, role, answer](bool ready) {
        if (!ready) {
            answer(SharingFailure::of(SharingError::tokenError));
            return;
        }
        if (type == model::ResourceType::workspace)
            sendChildren(resourceId);
        const QUuid invitationId = core::newUuid();
        m_sentInvitationIds.insert(core::uuidText(invitationId));
        send(createInvitationMessage(invitationId, email, model::rawValue(role), model::rawValue(type)));
        operationsLog(u"📤 [Sharing] Invitation sent for " + email + u" to " + model::rawValue(type) + u' '
                      + core::uuidText(resourceId));
        answer(std::nullopt);
    });
}

void SharingService::sendChildren(const QUuid &workspaceId)
{
    const model::Workspace *workspace =
        m_documentManager ? m_documentManager->workspaceWithId(core::uuidText(workspaceId)) : nullptr;
    if (!workspace)
        return;
    QList<ServerChildDoc> children;
    children.reserve(workspace->documents().size());
    for (const model::Document *document : workspace->documents())
        children.append(ServerChildDoc{core::uuidText(document->id()), document->displayTitle()});
    send(setChildrenMessage(children));
    operationsLog(u"📤 [Sharing] Sent " + QString::number(children.size()) + u" children for workspace "
                  + core::uuidText(workspaceId));
}

void SharingService::revokeAccess(const QUuid &grantId, QObject *context, SharingCallback done)
{
    const QPointer<QObject> guard(context);
    const bool hadContext = context;
    SharingOutcome outcome;
    if (m_connectionStatus != AccessConnectionStatus::connected() || !m_currentResourceId) {
        outcome = SharingFailure::of(SharingError::tokenError);
    } else if (!canShare(*m_currentResourceId)) {
        outcome = SharingFailure::of(SharingError::permissionDenied);
    } else {
        send(revokeAccessMessage(grantId));
        operationsLog(u"🚫 [Sharing] Revoking access: " + core::uuidText(grantId));
    }
    QMetaObject::invokeMethod(
        this, [guard, hadContext, done, outcome] { operationsAnswer<const SharingOutcome &>(guard, hadContext, done, outcome); },
        Qt::QueuedConnection);
}

void SharingService::cancelInvitation(const QUuid &invitationId)
{
    if (!m_currentResourceId || !canShare(*m_currentResourceId)) {
        operationsLog(u"⚠️ [Sharing] Not cancelling invitation " + core::uuidText(invitationId)
                      + u": no right to share");
        return;
    }
    send(declineInvitationMessage(invitationId));
    const QString idText = core::uuidText(invitationId);
    operationsLog(u"🚫 [Sharing] Cancelling invitation: " + idText);
    if (!m_tokenSource)
        return;
    m_tokenSource->getToken(this, [this, idText](const account::TokenResult &token) {
        if (!std::holds_alternative<QString>(token))
            return;
        const QNetworkRequest request = backendRequest(u"/invitations/" + operationsPathSegment(idText) + u"/decline");
        if (!request.url().isValid())
            return;
        SharingHttp::send(m_session, request, "PUT", std::get<QString>(token), {}, this, [idText](const SharingReply &) {
            operationsLog(u"🚫 [Sharing] D1 invitation decline synced: " + idText);
        });
    });
}

QNetworkRequest SharingService::backendRequest(const QString &path) const
{
    const QUrl url(m_baseUrl + path, QUrl::StrictMode);
    if (m_baseUrl.isEmpty() || !url.isValid() || url.isRelative() || url.host().isEmpty())
        return QNetworkRequest(QUrl());
    return QNetworkRequest(url);
}

void SharingService::recordInvitation(const ServerInvitation &record, std::function<void()> done)
{
    auto end = [done] {
        if (done)
            done();
    };
    if (!m_authManager || !m_tokenSource)
        return end();
    m_tokenSource->getToken(this, [this, record, end](const account::TokenResult &token) {
        if (!std::holds_alternative<QString>(token) || !m_authManager || !m_authManager->currentUserId())
            return end();
        const std::optional<QString> displayName = m_authManager->currentUserDisplayName();
        if (!displayName)
            return end();
        QString title = QStringLiteral("Untitled");
        if (const std::optional<QUuid> id = core::parseUuid(record.resourceId); id && m_documentManager) {
            if (const model::Document *document = m_documentManager->documentWithId(core::uuidText(*id)))
                title = document->displayTitle();
            else if (const model::Workspace *workspace = m_documentManager->workspaceWithId(core::uuidText(*id)))
                title = workspace->name();
        }
        QNetworkRequest request = backendRequest(QStringLiteral("/invitations"));
        if (!request.url().isValid())
            return end();
        request.setRawHeader("Content-Type", "application/json");
        const QByteArray body = QJsonDocument(invitationIndexRecord(record, *displayName, title)).toJson(QJsonDocument::Compact);
        SharingHttp::send(m_session, request, "POST", std::get<QString>(token), body, this, [end](const SharingReply &reply) {
            if (reply.transportError) {
                operationsLog(u"❌ [Sharing] Central index POST error: " + *reply.transportError);
            } else if (reply.status == 200 && !reply.tooLarge) {
                operationsLog(QStringLiteral("✅ [Sharing] Recorded invitation in central index (email should be sent)"));
            } else {
                operationsLog(u"⚠️ [Sharing] Central index POST failed: HTTP " + QString::number(reply.status) + u" - "
                              + operationsUtf8(reply.body, QStringLiteral("no body")));
            }
            end();
        });
    });
}

// ---- Child notices -------------------------------------------------------------------------------

void SharingService::sendChildNotice(const QUuid &workspaceId, const QJsonObject &message, const QString &line)
{
    if (m_currentResourceId == workspaceId && m_connectionStatus == AccessConnectionStatus::connected()) {
        send(message);
        operationsLog(line);
        return;
    }
    AccessNotice::send(m_tokenSource, m_partykitHost, workspaceId, message, handshakeTimeoutMs, this, [line](bool sent) {
        if (sent)
            operationsLog(line);
    });
}

void SharingService::notifyChildAdded(const QUuid &documentId, const QString &title, const QUuid &workspaceId)
{
    sendChildNotice(workspaceId, addChildMessage(documentId, title),
                    u"📤 [Sharing] Notified child added: " + core::uuidText(documentId) + u" to workspace "
                        + core::uuidText(workspaceId));
}

void SharingService::notifyChildRemoved(const QUuid &documentId, const QUuid &workspaceId)
{
    sendChildNotice(workspaceId, removeChildMessage(documentId),
                    u"📤 [Sharing] Notified child removed: " + core::uuidText(documentId) + u" from workspace "
                        + core::uuidText(workspaceId));
}

// ---- Invitations addressed to the user -----------------------------------------------------------

QList<model::PendingInvitation> SharingService::pendingInvitations() const
{
    const std::optional<QString> userId = m_authManager ? m_authManager->currentUserId() : std::nullopt;
    if (!userId || userId != m_pendingUserId)
        return {};
    return m_pendingInvitations;
}

void SharingService::setPendingInvitations(const QList<model::PendingInvitation> &list)
{
    m_pendingInvitations = list;
    emit pendingInvitationsChanged();
}

void SharingService::removePendingInvitation(const QString &id)
{
    m_pendingInvitations.removeIf([&id](const model::PendingInvitation &p) { return p.id == id; });
    emit pendingInvitationsChanged();
}

void SharingService::clearPendingInvitations()
{
    m_pendingUserId.reset();
    setPendingInvitations({});
}

void SharingService::fetchPendingInvitations(std::function<void()> done)
{
    auto end = [done] {
        if (done)
            done();
    };
    const QString notAuthenticated = QStringLiteral("⚠️ [Sharing] Cannot fetch invitations: not authenticated");
    const std::optional<QString> userId = m_authManager ? m_authManager->currentUserId() : std::nullopt;
    const std::optional<QString> email = m_authManager ? m_authManager->currentUserEmail() : std::nullopt;
    if (!userId || !email || !m_tokenSource) {
        operationsLog(notAuthenticated);
        return end();
    }
    // A change of user drops what was fetched for the previous one.
    if (m_pendingUserId && m_pendingUserId != userId)
        clearPendingInvitations();
    m_tokenSource->getToken(this, [this, userId, email, end, notAuthenticated](const account::TokenResult &token) {
        if (!std::holds_alternative<QString>(token)) {
            operationsLog(notAuthenticated);
            return end();
        }
        const QNetworkRequest request = backendRequest(u"/invitations?email=" + operationsQueryValue(*email));
        if (!request.url().isValid())
            return end();
        SharingHttp::send(m_session, request, "GET", std::get<QString>(token), {}, this, [this, userId, end](const SharingReply &reply) {
            if (reply.transportError) {
                operationsLog(u"❌ [Sharing] Failed to fetch invitations: " + *reply.transportError);
                return end();
            }
            if (reply.status != 200) {
                operationsLog(u"⚠️ [Sharing] Failed to fetch invitations: HTTP " + QString::number(reply.status));
                return end();
            }
            const core::Result<QList<model::PendingInvitation>> decoded =
                reply.tooLarge ? core::Result<QList<model::PendingInvitation>>::failure(
                                     QStringLiteral("The data couldn't be read because it is too large."))
                               : decodePendingInvitations(reply.body);
            if (!decoded) {
                operationsLog(u"❌ [Sharing] Failed to fetch invitations: " + decoded.error());
                return end();
            }
            // Signed out or another user while the request was out: the answer is not theirs.
            if (!m_authManager || m_authManager->currentUserId() != userId)
                return end();
            QList<model::PendingInvitation> pending;
            for (const model::PendingInvitation &entry : *decoded) {
                if (entry.status == u"pending")
                    pending.append(entry);
            }
            m_pendingUserId = userId;
            setPendingInvitations(pending);
            operationsLog(u"🔗 [Sharing] Fetched " + QString::number(m_pendingInvitations.size()) + u" pending invitations");
            end();
        });
    });
}

void SharingService::acceptInvitation(const model::PendingInvitation &invitation, QObject *context, SharingCallback done)
{
    const QPointer<QObject> guard(context);
    const bool hadContext = context;
    auto answer = [guard, hadContext, done](const SharingOutcome &outcome) {
        operationsAnswer<const SharingOutcome &>(guard, hadContext, done, outcome);
    };
    auto answerLater = [this, answer](const SharingOutcome &outcome) {
        QMetaObject::invokeMethod(this, [answer, outcome] { answer(outcome); }, Qt::QueuedConnection);
    };
    const std::optional<QString> userId = m_authManager ? m_authManager->currentUserId() : std::nullopt;
    if (!userId || !m_tokenSource)
        return answerLater(SharingFailure::of(SharingError::notAuthenticated));
    m_tokenSource->getToken(this, [this, invitation, userId, answer](const account::TokenResult &token) {
        if (!std::holds_alternative<QString>(token) || !m_authManager || m_authManager->currentUserId() != userId)
            return answer(SharingFailure::of(SharingError::notAuthenticated));
        const bool team = invitation.organizationId.has_value();
        if (!team && !core::parseUuid(invitation.resourceId))
            return answer(SharingFailure::of(SharingError::resourceNotFound));
        QNetworkRequest request =
            backendRequest(u"/invitations/" + operationsPathSegment(invitation.id) + u"/accept");
        if (!request.url().isValid())
            return answer(SharingFailure::of(SharingError::connectionFailed));
        request.setRawHeader("Content-Type", "application/json");
        SharingHttp::send(m_session, request, "PUT", std::get<QString>(token), {}, this,
                          [this, invitation, userId, answer](const SharingReply &reply) {
            if (reply.transportError)
                return answer(SharingFailure{std::nullopt, *reply.transportError});
            if (reply.status != 200) {
                operationsLog(u"❌ [Sharing] Accept API failed: HTTP " + QString::number(reply.status) + u" - "
                              + operationsUtf8(reply.body, QString()));
                return answer(SharingFailure::of(SharingError::connectionFailed));
            }
            const std::optional<AcceptResponse> decoded =
                reply.tooLarge ? std::nullopt : decodeAcceptResponse(reply.body);
            if (decoded && !decoded->success) {
                operationsLog(u"❌ [Sharing] Accept API failed: HTTP 200 - " + operationsUtf8(reply.body, QString()));
                return answer(SharingFailure::of(SharingError::connectionFailed));
            }
            operationsLog(u"✅ [Sharing] API accepted invitation " + invitation.id);
            finishAccept(invitation, *userId, decoded);
            answer(std::nullopt);
        });
    });
}

model::AccessGrant *SharingService::storeAcceptedGrant(const QUuid &resourceId, const QString &resourceType,
                                                       const QString &userId, const QString &role,
                                                       const QString &grantedBy,
                                                       const std::optional<QUuid> &inheritedFrom,
                                                       const QList<ServerAccessGrant> &replyGrants)
{
    model::ModelContext *context = storeContext();
    if (!context)
        return nullptr;
    // The server's own grant, when the reply names one for this resource and user, gives id and role,
    // so that later room messages about it reach the local row.
    std::optional<QUuid> id;
    QString storedRole = role;
    for (const ServerAccessGrant &g : replyGrants) {
        if (core::parseUuid(g.resourceId) == resourceId && g.grantedToId == userId) {
            id = core::parseUuid(g.id);
            if (id) {
                storedRole = operationsRole(g.role);
                break;
            }
        }
    }
    model::AccessGrant *row = nullptr;
    for (model::AccessGrant *stored : context->all<model::AccessGrant>()) {
        if (stored->resourceId() != resourceId || stored->grantedToId() != userId)
            continue;
        if (id ? stored->id() == *id : stored->inheritedFromWorkspaceId() == inheritedFrom) {
            row = stored;
            break;
        }
    }
    if (!row) {
        row = new model::AccessGrant(resourceId, resourceType, userId, QStringLiteral("user"), storedRole, grantedBy);
        if (id)
            row->setId(*id);
        row->setGrantedAt(core::Clock::currentTime());
        context->insert(row);
    } else {
        row->setResourceType(resourceType);
        row->setRole(storedRole);
        row->setGrantedBy(grantedBy);
    }
    row->setInheritedFromWorkspaceId(inheritedFrom);
    row->setLastSyncedAt(core::Clock::currentTime());
    return row;
}

void SharingService::finishAccept(const model::PendingInvitation &invitation, const QString &userId,
                                  const std::optional<AcceptResponse> &reply)
{
    lifecycle::DocumentManager *manager = m_documentManager;
    model::ModelContext *context = storeContext();
    // A team invitation makes the user a member on the server; the team list and the registry bring the
    // rest (teamJoined).
    if (!invitation.organizationId) {
        const QUuid resourceId = *core::parseUuid(invitation.resourceId);
        const QString idText = core::uuidText(resourceId);
        const bool isWorkspace = invitation.resourceType == u"workspace";
        const QString role = operationsRole(invitation.role);
        QList<ServerAccessGrant> replyGrants;
        if (reply && reply->grant)
            replyGrants.append(*reply->grant);
        storeAcceptedGrant(resourceId, isWorkspace ? QStringLiteral("workspace") : QStringLiteral("document"), userId,
                           role, invitation.invitedBy, std::nullopt, replyGrants);
        operationsLog(u"✅ [Sharing] Created local AccessGrant for " + idText);
        if (!isWorkspace) {
            if (context && !manager->documentWithId(idText)) {
                auto *stub = new model::Document(invitation.resourceTitle.value_or(QStringLiteral("Shared Document")),
                                                 QString(), std::nullopt, QString(), nullptr);
                stub->setId(resourceId);
                stub->setOwnerId(invitation.invitedBy);
                stub->setIsShared(true);
                context->insert(stub);
                operationsLog(u"✅ [Sharing] Created local Document stub for " + idText);
            }
        } else {
            model::Workspace *workspace = context ? manager->workspaceWithId(idText) : nullptr;
            if (context && !workspace) {
                // Stored unmarked and unannounced: it is another user's workspace, not ours to send.
                workspace = new model::Workspace(invitation.resourceTitle.value_or(QStringLiteral("Shared Workspace")),
                                                 QStringLiteral("folder"), QStringLiteral("systemBlue"), nullptr);
                workspace->setId(resourceId);
                workspace->setOwnerId(invitation.invitedBy);
                context->insert(workspace);
                operationsLog(u"✅ [Sharing] Created local Workspace stub for " + idText);
            }
            if (reply && reply->children) {
                const QList<ServerAccessGrant> childGrants = reply->childGrants.value_or(QList<ServerAccessGrant>());
                // The children's rows for this user by resource, so that a large workspace stays linear.
                QHash<QUuid, QList<ServerAccessGrant>> grantsByChild;
                for (const ServerAccessGrant &g : childGrants) {
                    if (const std::optional<QUuid> child = core::parseUuid(g.resourceId))
                        grantsByChild[*child].append(g);
                }
                for (const ServerChildDoc &child : *reply->children) {
                    const std::optional<QUuid> childId = core::parseUuid(child.id);
                    if (!childId)
                        continue;
                    storeAcceptedGrant(*childId, QStringLiteral("document"), userId, role, invitation.invitedBy,
                                       resourceId, grantsByChild.value(*childId));
                    if (!context || manager->documentWithId(core::uuidText(*childId)))
                        continue;
                    auto *stub = new model::Document(child.title, QString(), std::nullopt, QString(), workspace);
                    stub->setId(*childId);
                    stub->setOwnerId(invitation.invitedBy);
                    stub->setIsShared(true);
                    context->insert(stub);
                }
                operationsLog(u"✅ [Sharing] Created " + QString::number(reply->children->size())
                              + u" child document stubs for workspace " + idText);
            }
        }
        if (manager)
            manager->save();
    }
    removePendingInvitation(invitation.id);
    if (m_documentStore)
        m_documentStore->refresh();
    operationsLog(u"✅ [Sharing] Accepted invitation for " + invitation.resourceType + u' ' + invitation.resourceId);
    if (invitation.organizationId) {
        if (const std::optional<QUuid> team = core::parseUuid(*invitation.organizationId))
            emit teamJoined(*team);
    }
}

void SharingService::declineInvitation(const model::PendingInvitation &invitation, QObject *context, SharingCallback done)
{
    const QPointer<QObject> guard(context);
    const bool hadContext = context;
    auto answer = [guard, hadContext, done](const SharingOutcome &outcome) {
        operationsAnswer<const SharingOutcome &>(guard, hadContext, done, outcome);
    };
    if (!m_authManager || !m_tokenSource) {
        QMetaObject::invokeMethod(this, [answer] { answer(SharingFailure::of(SharingError::notAuthenticated)); },
                                  Qt::QueuedConnection);
        return;
    }
    m_tokenSource->getToken(this, [this, invitation, answer](const account::TokenResult &token) {
        if (!std::holds_alternative<QString>(token))
            return answer(SharingFailure::of(SharingError::notAuthenticated));
        const QNetworkRequest request =
            backendRequest(u"/invitations/" + operationsPathSegment(invitation.id) + u"/decline");
        if (!request.url().isValid())
            return answer(SharingFailure::of(SharingError::connectionFailed));
        SharingHttp::send(m_session, request, "PUT", std::get<QString>(token), {}, this, [this, invitation, answer](const SharingReply &reply) {
            if (reply.transportError || reply.status < 200 || reply.status > 299) {
                operationsLog(u"⚠️ [Sharing] Decline failed: HTTP " + QString::number(reply.status));
                return answer(SharingFailure::of(SharingError::connectionFailed));
            }
            removePendingInvitation(invitation.id);
            operationsLog(u"❌ [Sharing] Declined invitation for " + invitation.resourceType + u' ' + invitation.resourceId);
            answer(std::nullopt);
        });
    });
}

void SharingService::acceptInvitation(const model::PendingInvitation &invitation, model::ServiceCompletion done)
{
    acceptInvitation(invitation, nullptr, [done](const SharingOutcome &outcome) {
        done(outcome ? core::Status::failure(outcome->text) : core::Status());
    });
}

void SharingService::declineInvitation(const model::PendingInvitation &invitation, model::ServiceCompletion done)
{
    declineInvitation(invitation, nullptr, [done](const SharingOutcome &outcome) {
        done(outcome ? core::Status::failure(outcome->text) : core::Status());
    });
}

} // namespace tolvu::sharing
