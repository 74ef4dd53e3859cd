/*
 * Decides, per relayed room, who may connect, which frames pass and which sockets must close, all
 * from the access data in BackendState. checkUpgrade judges the handshake and admits judges later
 * frames; both look the access up afresh, so a changed role counts from the next frame. Signals of
 * the state drive closeWhereAccessEnded, which goes over the open sockets under the prefix. A path
 * that names no known document is not held to roles.
 */
#include "collabroom.h"

#include "testbackend.h"

#include <QUuid>

namespace tolvu::testsupport {

namespace {

// y-websocket's message types: a sync message (0) of step 2 (1) or an update (2) changes the document.
bool changesDocument(const QByteArray &frame)
{
    // The size test comes first because at() must stay inside the frame. Bytes 0, 2 count as a
    // change; 0, 0 (step 1, a state request) does not.
    return frame.size() >= 2 && frame.at(0) == 0 && (frame.at(1) == 1 || frame.at(1) == 2);
}

bool writes(const QString &role)
{
    return role == QLatin1String("owner") || role == QLatin1String("admin") || role == QLatin1String("editor");
}

} // namespace

CollabRoomGate::CollabRoomGate(TestBackend *backend, const QString &pathPrefix)
    : QObject(backend), m_backend(backend), m_prefix(pathPrefix)
{
    BackendState *state = &backend->state();
    connect(state, &BackendState::visibilityChanged, this, [this](const QString &, const QString &, bool visible) {
        if (!visible)
            closeWhereAccessEnded();
    });
    connect(state, &BackendState::membershipEnded, this, &CollabRoomGate::closeWhereAccessEnded);
    // The slot takes no arguments, so the signal's are dropped and the open sockets are all
    // checked again.
    connect(state, &BackendState::rowChanged, this, &CollabRoomGate::closeWhereAccessEnded);
}

QString CollabRoomGate::documentOf(const QString &path) const
{
    if (!path.startsWith(m_prefix))
        return {};
    const QString room = path.mid(m_prefix.size());
    if (!room.startsWith(QLatin1String("doc-")))
        return {};
    // The text after the four characters of "doc-" is parsed and written out again, so a
    // lower-case id in the path gives the same upper-case key.
    const QUuid id = QUuid::fromString(room.mid(4));
    return id.isNull() ? QString() : id.toString(QUuid::WithoutBraces).toUpper();
}

bool CollabRoomGate::knows(const QString &documentId) const
{
    const BackendState &state = m_backend->state();
    return state.resource(documentId) || !state.rowOwner(QStringLiteral("documents"), documentId).isEmpty();
}

int CollabRoomGate::checkUpgrade(const BackendRequest &request) const
{
    const QString documentId = documentOf(request.path);
    const bool presented = request.tokenStatus != TokenStatus::Missing;
    if (documentId.isEmpty() || !knows(documentId))
        return presented && request.tokenStatus != TokenStatus::Valid ? 401 : 0;
    if (request.tokenStatus != TokenStatus::Valid)
        return 401;
    return m_backend->state().hasAccess(documentId, request.userId) ? 0 : 403;
}

bool CollabRoomGate::admits(const BackendSocket *socket, const QByteArray &frame) const
{
    const QString documentId = documentOf(socket->path());
    if (documentId.isEmpty() || !knows(documentId))
        return true;
    // Nothing more from a user whose access ended (frames still in flight while the socket closes).
    const QString role = m_backend->state().roleOf(documentId, socket->userId());
    if (role.isEmpty())
        return false;
    return !changesDocument(frame) || writes(role);
}

void CollabRoomGate::closeWhereAccessEnded()
{
    const BackendState &state = m_backend->state();
    for (BackendSocket *socket : m_backend->sockets(m_prefix)) {
        const QString documentId = documentOf(socket->path());
        if (documentId.isEmpty() || !knows(documentId) || state.hasAccess(documentId, socket->userId()))
            continue;
        socket->close(accessEndedCloseCode, QStringLiteral("Access ended"));
    }
}

} // namespace tolvu::testsupport
