/*
 * Serves the sharing rooms of the test backend over sockets. An upgrade is judged by path and
 * token, then accept() routes the socket's text frames into receive(), which checks a frame's
 * form, then the sender's rights, and then changes the shared BackendState. The room keeps no
 * sharing data of its own; the resource is worked out again from the socket's path for each frame.
 * Changes reach clients through broadcast(), driven by the state's accessChanged signal or called
 * directly after a change to the children. Malformed frames are recorded as violations on the
 * backend, while well-formed but forbidden requests are answered with an error message.
 */
#include "accessroom.h"

#include "formcheck.h"
#include "testbackend.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace tolvu::testsupport {

namespace {

using AF = FieldType;

// The role names an invitation may carry. "owner" is not among them: ownership is set through
// initializeOwnership and cannot be handed out by invitation.
const QStringList &accessRoles()
{
    static const QStringList roles{QStringLiteral("viewer"), QStringLiteral("commenter"), QStringLiteral("editor"),
                                   QStringLiteral("admin")};
    return roles;
}

// Comparing the raw QJsonValue makes a missing or non-string value fail as well, with no separate
// type check.
bool isResourceType(const QJsonValue &value)
{
    return value == QLatin1String("document") || value == QLatin1String("workspace");
}

// Gives an empty list for a well-formed child. setChildren and addChild share it, so both hold
// children to the same form.
QStringList childProblems(const QJsonObject &child)
{
    return checkForm(child, {{"id", AF::Uuid}, {"title", AF::String}});
}

} // namespace

AccessRoom::AccessRoom(TestBackend *backend) : QObject(backend), m_backend(backend)
{
    // State changes made elsewhere, for instance by an HTTP endpoint, reach the open sockets
    // through this connection too.
    connect(&backend->state(), &BackendState::accessChanged, this, &AccessRoom::broadcast);
}

// Cuts off as many characters as the prefix has without comparing them, so the caller must pass a
// path of this room. "/parties/access/access-<ID>" leaves "access-<ID>", and dropping the 7
// characters of "access-" leaves the ID, which counts only in its upper-case form.
QString AccessRoom::resourceOf(const QString &path)
{
    const QString room = path.mid(int(qstrlen(prefix)));
    if (!room.startsWith(QLatin1String("access-")))
        return {};
    const QString id = room.mid(7);
    return isUpperUuid(id) ? id : QString();
}

// Returns the HTTP status to refuse with, or 0 when path and token both pass. The path is judged
// first, so a bad room name gives 404 even with a bad token.
int AccessRoom::checkUpgrade(const BackendRequest &request) const
{
    if (resourceOf(request.path).isEmpty())
        return 404;
    return request.tokenStatus == TokenStatus::Valid ? 0 : 401;
}

void AccessRoom::accept(BackendSocket *socket)
{
    // With the room as context object, Qt drops the connection when either the socket or the room
    // is destroyed, so the captured pointers are not used after that.
    connect(socket, &BackendSocket::textReceived, this, [this, socket](const QByteArray &text) { receive(socket, text); });
}

QJsonObject AccessRoom::accessList(const QString &resourceId, const QString &userId) const
{
    const BackendState &state = m_backend->state();
    QJsonObject grants;
    QJsonObject invitations;
    QJsonObject message{{QStringLiteral("type"), QStringLiteral("accessList")}};
    const AccessResource *resource = state.resource(resourceId);
    // An unknown resource and a missing right look the same to the client: both lists stay empty
    // and the owner fields are left out.
    if (resource && state.hasAccess(resourceId, userId)) {
        for (const AccessGrant &grant : resource->grants)
            grants.insert(grant.id, grant.toJson());
        for (const AccessInvitation &invitation : resource->invitations) {
            // Answered invitations stay out of the list.
            if (invitation.status == QLatin1String("pending"))
                invitations.insert(invitation.id, invitation.toJson());
        }
        message.insert(QStringLiteral("ownerId"), resource->ownerId);
        message.insert(QStringLiteral("ownerType"), resource->ownerType);
    }
    message.insert(QStringLiteral("grants"), grants);
    message.insert(QStringLiteral("invitations"), invitations);
    return message;
}

void AccessRoom::refuse(BackendSocket *socket, const QString &message)
{
    socket->sendJson({{QStringLiteral("type"), QStringLiteral("error")}, {QStringLiteral("message"), message}});
}

// Rights are looked up per socket at the moment of sending, so a user who has just lost access no
// longer gets the room's messages although the socket is still open.
void AccessRoom::broadcast(const QString &resourceId, const QJsonObject &message)
{
    const QString path = QLatin1String(prefix) + QStringLiteral("access-") + resourceId;
    for (BackendSocket *socket : m_backend->sockets(path)) {
        if (socket->path() == path && m_backend->state().hasAccess(resourceId, socket->userId()))
            socket->sendJson(message);
    }
}

// Handles one frame. Form errors go to violation() and mostly get no reply, while missing rights
// and unknown targets go to refuse() and are no violation. An unknown type does both.
void AccessRoom::receive(BackendSocket *socket, const QByteArray &text)
{
    BackendState &state = m_backend->state();
    const QString resourceId = resourceOf(socket->path());
    const QString user = socket->userId();
    const auto violation = [this, socket](const QString &problem) {
        m_backend->addViolation(QStringLiteral("%1: %2").arg(socket->path(), problem));
    };
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        violation(QStringLiteral("frame is not a JSON object"));
        return;
    }
    const QJsonObject message = document.object();
    const QString type = message.value(QStringLiteral("type")).toString();
    // Adds the rule for "type" that the messages share, so a branch lists just its own fields. It
    // records the problems itself; on false the caller has only to return.
    const auto check = [&](const QList<FieldRule> &rules) {
        QList<FieldRule> all{{"type", AF::String}};
        all.append(rules);
        const QStringList problems = checkForm(message, all);
        if (!problems.isEmpty())
            violation(QStringLiteral("%1: %2").arg(type, problems.join(QStringLiteral("; "))));
        return problems.isEmpty();
    };
    // Sends the refusal itself. Call it after check(), so that a malformed frame is recorded
    // whoever sent it.
    const auto mayChange = [&] {
        if (state.canManage(resourceId, user))
            return true;
        refuse(socket, QStringLiteral("Only the owner or an admin can change sharing"));
        return false;
    };

    if (type == QLatin1String("ping")) {
        // The form is checked before the mute, so a malformed ping is recorded on a muted socket
        // too. Muting holds back just the pong.
        if (check({}) && !socket->isMuted())
            socket->sendJson({{QStringLiteral("type"), QStringLiteral("pong")}});
    } else if (type == QLatin1String("getAccessList")) {
        if (check({}))
            socket->sendJson(accessList(resourceId, user));
    } else if (type == QLatin1String("initializeOwnership")) {
        if (!check({{"ownerId", AF::String}, {"ownerType", AF::String}, {"resourceType", AF::String}}))
            return;
        if (message.value(QStringLiteral("ownerId")).toString() != user
            || message.value(QStringLiteral("ownerType")) != QLatin1String("user")
            || !isResourceType(message.value(QStringLiteral("resourceType")))) {
            violation(QStringLiteral("initializeOwnership: owner must be the signed-in user and a document or workspace"));
            return;
        }
        const AccessResource *resource = state.resource(resourceId);
        // Three outcomes: a resource without an owner goes to the sender, a sender who can already
        // manage it changes nothing and gets no reply, and anyone else is refused. Repeating the
        // message after a reconnect therefore does no harm.
        if (resource && !resource->ownerId.isEmpty() && !state.canManage(resourceId, user)) {
            refuse(socket, QStringLiteral("Resource is owned by someone else"));
            return;
        }
        if (!resource || resource->ownerId.isEmpty())
            state.setOwner(resourceId, message.value(QStringLiteral("resourceType")).toString(), user);
    } else if (type == QLatin1String("createInvitation")) {
        if (!check({{"invitation", AF::Object}}))
            return;
        const QJsonObject invitation = message.value(QStringLiteral("invitation")).toObject();
        QStringList problems = checkForm(invitation, {{"id", AF::Uuid}, {"invitedEmail", AF::String}, {"role", AF::String},
                                                      {"resourceType", AF::String}});
        // Role and type are looked at once the form is sound, so one missing field is not reported
        // twice.
        if (problems.isEmpty() && !accessRoles().contains(invitation.value(QStringLiteral("role")).toString()))
            problems.append(QStringLiteral("unknown role"));
        if (problems.isEmpty() && !isResourceType(invitation.value(QStringLiteral("resourceType"))))
            problems.append(QStringLiteral("unknown resource type"));
        if (!problems.isEmpty()) {
            violation(QStringLiteral("createInvitation: %1").arg(problems.join(QStringLiteral("; "))));
            return;
        }
        if (!mayChange())
            return;
        // A resource may exist before its type is known; the invitation then supplies it. A type
        // already set is not overwritten.
        if (AccessResource *resource = state.resource(resourceId); resource && resource->resourceType.isEmpty())
            resource->resourceType = invitation.value(QStringLiteral("resourceType")).toString();
        state.createInvitation(resourceId, invitation.value(QStringLiteral("id")).toString(),
                               invitation.value(QStringLiteral("invitedEmail")).toString(),
                               invitation.value(QStringLiteral("role")).toString(), user);
    } else if (type == QLatin1String("revokeAccess")) {
        // The short circuit matters: after a form error mayChange() does not run, so no refusal is
        // sent on top of the violation.
        if (!check({{"grantId", AF::Uuid}}) || !mayChange())
            return;
        if (!state.revokeGrant(resourceId, message.value(QStringLiteral("grantId")).toString()))
            refuse(socket, QStringLiteral("Grant not found"));
    } else if (type == QLatin1String("declineInvitation")) {
        if (!check({{"invitationId", AF::Uuid}}) || !mayChange())
            return;
        const QString id = message.value(QStringLiteral("invitationId")).toString();
        const AccessInvitation *invitation = state.invitation(id);
        // Invitations are looked up by id across resources. The comparison keeps this room from
        // declining one that belongs to another resource, and it has to come before
        // declineInvitation(), which makes the change.
        if (!invitation || invitation->resourceId != resourceId || !state.declineInvitation(id))
            refuse(socket, QStringLiteral("Invitation not found"));
    } else if (type == QLatin1String("setChildren")) {
        if (!check({{"children", AF::Object}}))
            return;
        const QJsonObject children = message.value(QStringLiteral("children")).toObject();
        // Children are gathered here first and stored after the loop, so one bad child leaves the
        // state as it was.
        QMap<QString, QJsonObject> stored;
        for (auto it = children.begin(); it != children.end(); ++it) {
            const QJsonObject child = it.value().toObject();
            // toObject() turns a non-object into an empty object, hence the test on the value
            // itself. The map key must equal the child's own id, because later lookups go by key.
            if (!it.value().isObject() || !childProblems(child).isEmpty()
                || child.value(QStringLiteral("id")).toString() != it.key()) {
                violation(QStringLiteral("setChildren: child %1 has the wrong form").arg(it.key()));
                return;
            }
            stored.insert(it.key(), child);
        }
        if (!mayChange())
            return;
        state.setChildren(resourceId, stored);
        broadcast(resourceId, {{QStringLiteral("type"), QStringLiteral("childrenUpdated")}, {QStringLiteral("children"), children}});
    } else if (type == QLatin1String("addChild")) {
        if (!check({{"child", AF::Object}}))
            return;
        const QJsonObject child = message.value(QStringLiteral("child")).toObject();
        if (const QStringList problems = childProblems(child); !problems.isEmpty()) {
            violation(QStringLiteral("addChild: %1").arg(problems.join(QStringLiteral("; "))));
            return;
        }
        if (!mayChange())
            return;
        // Works on a copy and hands the whole map back through setChildren(). An unknown resource
        // starts with no children, and a child with an id already present is replaced.
        QMap<QString, QJsonObject> children = state.resource(resourceId) ? state.resource(resourceId)->children
                                                                         : QMap<QString, QJsonObject>();
        children.insert(child.value(QStringLiteral("id")).toString(), child);
        state.setChildren(resourceId, children);
        broadcast(resourceId, {{QStringLiteral("type"), QStringLiteral("childAdded")}, {QStringLiteral("child"), child}});
    } else if (type == QLatin1String("removeChild")) {
        if (!check({{"childId", AF::Uuid}}) || !mayChange())
            return;
        const QString childId = message.value(QStringLiteral("childId")).toString();
        QMap<QString, QJsonObject> children = state.resource(resourceId) ? state.resource(resourceId)->children
                                                                         : QMap<QString, QJsonObject>();
        // Removing an unknown id changes nothing in the map, yet childRemoved is still sent, so
        // clients must accept it for a child they do not have.
        children.remove(childId);
        state.setChildren(resourceId, children);
        broadcast(resourceId, {{QStringLiteral("type"), QStringLiteral("childRemoved")}, {QStringLiteral("childId"), childId}});
    } else {
        violation(QStringLiteral("unknown message type \"%1\"").arg(type));
        refuse(socket, QStringLiteral("Unknown message type"));
    }
}

} // namespace tolvu::testsupport
