// The per-user registry room "/parties/registry/registry-<userId>": full state, stored changes and
// their fan-out to the user's other sockets and to whoever sees the item.
#pragma once

#include <QJsonObject>
#include <QObject>

namespace tolvu::testsupport {

class BackendSocket;
class TestBackend;
struct BackendRequest;

class RegistryRoom final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(RegistryRoom)

public:
    static constexpr const char *prefix = "/parties/registry/";
    explicit RegistryRoom(TestBackend *backend);

    // 0 to accept the upgrade, else the refusing status.
    int checkUpgrade(const BackendRequest &request) const;
    void accept(BackendSocket *socket);
    // Every list of the user's full state: own rows, rows shared with the user and team rows.
    QJsonObject fullState(const QString &userId) const;

private:
    void receive(BackendSocket *socket, const QByteArray &text);
    void violation(BackendSocket *socket, const QString &text);
    // Answers a change the user's role does not allow to its sender alone.
    void refuse(BackendSocket *socket, const QString &table, const QString &holder, const QString &id,
                const QString &role, const QString &text);
    void storeRecord(BackendSocket *socket, const QString &table, const QString &kind, QJsonObject record, bool create);
    void deleteRecord(BackendSocket *socket, const QString &table, const QString &id);
    void updateView(BackendSocket *socket, const QJsonObject &view);
    bool refuseTeamWrite(BackendSocket *socket, const QString &table, const QJsonObject &record);
    void fanOut(BackendSocket *sender, const QStringList &users, const QJsonObject &message);
    QStringList audience(const QString &holder, const QString &table, const QJsonObject &record) const;
    // The user's own grants on those of the rows that others hold (inherited ones for documents seen
    // through one of the workspaces).
    QJsonArray grantsOfShared(const QString &userId, const QJsonArray &workspaces, const QJsonArray &documents) const;
    void onVisibilityChanged(const QString &userId, const QString &resourceId, bool visible);
    void onRowChanged(const QString &holder, const QString &table, const QString &id, const QString &kind);
    void onMembershipEnded(const QString &userId, const QString &teamId);

    TestBackend *m_backend;
};

} // namespace tolvu::testsupport
