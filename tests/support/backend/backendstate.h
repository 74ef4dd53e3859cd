// The test backend's data: users, session tokens, teams, access to documents and workspaces, and each
// user's registry tables. It outlives a stop and restart of the server; its signals tell the rooms of changes.
#pragma once

#include "backendhttp.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QMap>
#include <QObject>
#include <QPair>
#include <QSet>
#include <QString>
#include <QStringList>
#include <optional>

namespace tolvu::core {
class Clock;
}

namespace tolvu::testsupport {

// What a state file holds: JSON records by (kind, key).
using StateRecords = QMap<QPair<QString, QString>, QByteArray>;

struct BackendUser
{
    QString id;        // opaque user id, e.g. "user_2aB…"
    QString email;
    QString firstName;
    QString lastName;
    QJsonObject extra; // whatever else an endpoint keeps about the user
};

struct BackendTeam
{
    QString id;                     // lower-case UUID text
    QString name;
    QMap<QString, QString> members; // user id -> role ("owner", "admin", "member")
    QJsonObject extra;
};

struct AccessGrant
{
    QString id;                 // upper-case UUID text
    QString resourceId;
    QString resourceType;       // "document" or "workspace"
    QString grantedToId;        // user id, or team id when grantedToType is "organization"
    QString grantedToType;      // "user" or "organization"
    QString role;               // "viewer", "commenter", "editor", "admin"
    QString grantedBy;
    double grantedAt = 0;       // ms since 1970
    QString inheritedFromWorkspaceId;
    QJsonObject toJson() const;
};

struct AccessInvitation
{
    QString id;
    QString resourceId;
    QString resourceType;
    QString invitedEmail;
    QString role;
    QString invitedBy;
    double invitedAt = 0;
    QString status = QStringLiteral("pending");
    QString organizationId;     // set for a team invitation
    QJsonObject toJson() const;
};

// One shared document or workspace: its owner and the grants and invitations of its access room.
struct AccessResource
{
    QString id;                 // upper-case UUID text
    QString resourceType;       // "document" or "workspace"
    QString ownerId;
    QString ownerType;          // "user" or "organization"
    QMap<QString, AccessGrant> grants;           // by grant id
    QMap<QString, AccessInvitation> invitations; // by invitation id
    QMap<QString, QJsonObject> children;         // a workspace's documents, by id ({"id","title"})
};

class BackendState final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(BackendState)

public:
    // The registry tables, named as the lists of "fullState".
    static const QStringList &registryTables(); // documents, workspaces, documentViews, workspaceViews,
                                                // tasks, taskSchedules, statusDefinitions

    explicit BackendState(core::Clock *clock = nullptr, QObject *parent = nullptr);
    ~BackendState() override;

    core::Clock *clock() const;
    QDateTime now() const;
    double nowMs() const; // ms since 1970 on the clock

    // Users. addUser makes an id when none is given and returns it.
    QString addUser(const QString &email, const QString &firstName = {}, const QString &lastName = {},
                    const QString &id = {});
    BackendUser *user(const QString &id);
    const BackendUser *user(const QString &id) const;
    QString userIdByEmail(const QString &email) const; // case-insensitive; empty when unknown
    QList<BackendUser> users() const;
    // Deletes the user, their tokens, tables, grants and team memberships.
    bool removeUser(const QString &id);

    // Session tokens, expiring on the clock.
    QString issueToken(const QString &userId, qint64 lifetimeMs = 3'600'000);
    TokenStatus checkToken(const QString &token, QString *userId = nullptr) const;
    void signOut(const QString &token);        // the token stays known as signed out
    void signOutUser(const QString &userId);   // every token of the user
    void expireToken(const QString &token);    // expires now
    void signOutDigest(const QString &digest); // the token whose secretDigest this is
    // Tokens and device credentials are kept (and written to a state file) only as this digest.
    static QString secretDigest(const QString &secret);

    // Teams.
    BackendTeam &addTeam(const QString &name, const QString &ownerUserId, const QString &id = {});
    BackendTeam *team(const QString &id);
    QList<BackendTeam> teams() const;
    QStringList teamsOf(const QString &userId) const;
    bool removeTeam(const QString &id);
    // Ends the user's membership (removal or leaving) and tells the user what went with it.
    bool removeMember(const QString &teamId, const QString &userId);
    // The team a document or workspace row is written into: its team owner (the stored one when the row
    // names no owner), or for a document the team that owns its workspace. Empty when none.
    QString teamOfWrite(const QString &table, const QJsonObject &record) const;

    // Access. A resource exists once it has an owner (announced by its owner in the access room, seeded,
    // or found in an owner's registry table).
    AccessResource *resource(const QString &id);
    const AccessResource *resource(const QString &id) const;
    AccessResource &setOwner(const QString &resourceId, const QString &resourceType, const QString &ownerId,
                             const QString &ownerType = QStringLiteral("user"));
    // The user's role: "owner", a granted role (the strongest of direct, team and inherited grants), or empty.
    QString roleOf(const QString &resourceId, const QString &userId) const;
    bool hasAccess(const QString &resourceId, const QString &userId) const { return !roleOf(resourceId, userId).isEmpty(); }
    bool canManage(const QString &resourceId, const QString &userId) const; // owner or admin

    // Each of these changes one resource and tells the room ("accessChanged") and the registry
    // ("visibilityChanged") what it did. grantedBy/invitedBy is the acting user id.
    AccessGrant grantAccess(const QString &resourceId, const QString &granteeId, const QString &granteeType,
                            const QString &role, const QString &grantedBy);
    AccessInvitation createInvitation(const QString &resourceId, const QString &invitationId, const QString &email,
                                      const QString &role, const QString &invitedBy,
                                      const QString &organizationId = {});
    AccessInvitation *invitation(const QString &invitationId); // in any resource
    // Accepting makes the grant for the user (or for the invitation's team) and sends "invitationAccepted".
    std::optional<AccessGrant> acceptInvitation(const QString &invitationId, const QString &userId);
    bool declineInvitation(const QString &invitationId);
    bool revokeGrant(const QString &resourceId, const QString &grantId);
    void setChildren(const QString &workspaceId, const QMap<QString, QJsonObject> &children);

    // Registry rows, kept per owning user's tables by id. putRow reports whether the id was new.
    bool putRow(const QString &userId, const QString &table, const QJsonObject &row);
    std::optional<QJsonObject> row(const QString &userId, const QString &table, const QString &id) const;
    bool removeRow(const QString &userId, const QString &table, const QString &id);
    const QMap<QString, QJsonObject> &rows(const QString &userId, const QString &table) const;
    // Bulk seeding: many rows in one call, no signals.
    void seedRows(const QString &userId, const QString &table, const QList<QJsonObject> &rows);
    // The users who hold registry tables.
    QStringList tableHolders() const { return m_tables.keys(); }
    // Whose table holds the row (documents and workspaces only), empty when none.
    QString rowOwner(const QString &table, const QString &id) const;
    // Users other than the holder who see a document or workspace row (grants, teams, inherited).
    QStringList viewersOf(const QString &table, const QString &id) const;

    // The e-mail outbox (sign-in codes and the like).
    struct Mail
    {
        QString to;
        QString code;
        QString text;
    };
    void sendMail(const Mail &mail);
    QList<Mail> outbox() const { return m_outbox; }
    std::optional<Mail> lastMailTo(const QString &email) const;

    // Everything but the outbox and the registry rows as state-file records; saveRows adds the rows.
    // loadRecords takes both back (replacing what is held, no signals).
    void saveRecords(StateRecords &records) const;
    void saveRows(StateRecords &records) const;
    void loadRecords(const StateRecords &records);
    // The registry rows changed since the last call, by record key: the row, or nothing when it is gone.
    // Changes are noted once a state file took the rows (loadRecords) or asked for them all
    // (markAllRowsChanged, which makes every row held count as changed).
    QMap<QString, std::optional<QJsonObject>> takeChangedRows();
    void markAllRowsChanged();

signals:
    // A message for every socket of the resource's access room whose user has access.
    void accessChanged(const QString &resourceId, const QJsonObject &message);
    // The user's view of the resource changed (granted or revoked): the registry tells the user's sockets.
    void visibilityChanged(const QString &userId, const QString &resourceId, bool visible);
    // A registry row changed outside the registry room (REST, seeding with notify).
    void rowChanged(const QString &holderUserId, const QString &table, const QString &id, const QString &kind);
    // The user is no longer in the team (removed, left, or the team was deleted).
    void membershipEnded(const QString &userId, const QString &teamId);
    void mailed(const tolvu::testsupport::BackendState::Mail &mail);

private:
    QList<QPair<QString, QString>> teamRows(const QString &teamId) const;
    // The documents in a workspace: by their row's workspace, or as children its access room lists.
    QStringList documentsIn(const QString &workspaceId) const;
    QStringList visibleOf(const QList<QPair<QString, QString>> &rows, const QString &userId) const;
    void endMembership(const QString &teamId, const QString &userId, const QStringList &seen);

    struct Token
    {
        QString userId;
        QDateTime expiresAt;
        bool signedOut = false;
    };
    core::Clock *m_clock = nullptr;
    QMap<QString, BackendUser> m_users;
    QHash<QString, Token> m_tokens; // by secretDigest
    QMap<QString, BackendTeam> m_teams;
    QMap<QString, AccessResource> m_resources;
    QHash<QString, QHash<QString, QMap<QString, QJsonObject>>> m_tables; // user -> table -> id -> row
    QList<Mail> m_outbox;
    QSet<QString> m_changedRows; // record keys
    bool m_tracksRows = false;
};

} // namespace tolvu::testsupport
