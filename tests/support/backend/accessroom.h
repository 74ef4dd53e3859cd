// The access room "/parties/access/access-<ID>" of one document or workspace: ownership, the access
// list, invitations, grants and the workspace's children.
#pragma once

#include <QJsonObject>
#include <QObject>

namespace tolvu::testsupport {

class BackendSocket;
class TestBackend;
struct BackendRequest;

class AccessRoom final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AccessRoom)

public:
    static constexpr const char *prefix = "/parties/access/";
    explicit AccessRoom(TestBackend *backend);

    int checkUpgrade(const BackendRequest &request) const;
    void accept(BackendSocket *socket);
    // The "accessList" message as the user sees it: empty lists for a user without access.
    QJsonObject accessList(const QString &resourceId, const QString &userId) const;
    static QString resourceOf(const QString &path); // empty unless the room name is valid

private:
    void receive(BackendSocket *socket, const QByteArray &text);
    void refuse(BackendSocket *socket, const QString &message);
    void broadcast(const QString &resourceId, const QJsonObject &message);

    TestBackend *m_backend;
};

} // namespace tolvu::testsupport
