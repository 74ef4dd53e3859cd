// The rules of the relayed collaboration rooms "/parties/main/doc-<ID>": who may join a document's
// room, whose frames may change it, and whose sockets close when their access ends.
#pragma once

#include <QObject>
#include <QString>

namespace tolvu::testsupport {

class BackendSocket;
class TestBackend;
struct BackendRequest;

class CollabRoomGate final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CollabRoomGate)

public:
    // The close code of a room socket whose user may no longer see the document.
    static constexpr int accessEndedCloseCode = 4403;

    CollabRoomGate(TestBackend *backend, const QString &pathPrefix);

    // 0 to accept the upgrade, else the refusing status: a document the backend knows admits only a
    // valid token (401) of a user who may see it (403); a room of a document nobody owns yet admits
    // anyone, but not a token that is wrong or gone (401).
    int checkUpgrade(const BackendRequest &request) const;
    // Whether a frame the socket sent may reach the room: a user who may only view sends no document
    // update (Yjs sync step 2 or update), awareness and state requests pass; a user who may no longer
    // see the document sends nothing.
    bool admits(const BackendSocket *socket, const QByteArray &frame) const;
    // Upper-case document id of a room path ("<prefix>doc-<ID>"), empty when the name is no UUID.
    QString documentOf(const QString &path) const;

private:
    // Closes the sockets whose user no longer sees their room's document.
    void closeWhereAccessEnded();
    bool knows(const QString &documentId) const;

    TestBackend *m_backend;
    QString m_prefix;
};

} // namespace tolvu::testsupport
