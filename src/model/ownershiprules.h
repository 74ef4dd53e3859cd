// Who owns a document or workspace, and whether the signed-in user may give it another owner.
#pragma once

#include <model/roles.h>

#include <QList>
#include <QPointer>
#include <QString>
#include <QUuid>
#include <optional>

namespace tolvu::model {
class AuthManagerInterface;
class Document;
class ModelContext;
class Workspace;
} // namespace tolvu::model

namespace tolvu::model {

// An owner as items carry it: `ownerType` ("user" or "organization") and the optional `ownerId`.
struct ItemOwner
{
    QString type = QStringLiteral("user");
    std::optional<QString> id;

    static ItemOwner of(const model::Document *document);
    static ItemOwner of(const model::Workspace *workspace);
    static ItemOwner user(const std::optional<QString> &userId);
    // ownerId is the team's id as lower-case UUID text.
    static ItemOwner team(const QUuid &teamId);

    bool isTeam() const;
    // The owning team's id; none for a user owner or an id that is not a UUID.
    std::optional<QUuid> teamId() const;

    // Equal types and equal ids; two absent ids are equal, an absent id never equals a present one.
    friend bool operator==(const ItemOwner &a, const ItemOwner &b) { return a.type == b.type && a.id == b.id; }
    friend bool operator!=(const ItemOwner &a, const ItemOwner &b) { return !(a == b); }
};

// Applies an owner to one item without saving.
void applyOwner(model::Document *document, const ItemOwner &owner);
void applyOwner(model::Workspace *workspace, const ItemOwner &owner);

// The owner an item of `owner` takes when it is put into `target` by the user `userId`: a team's
// workspace gives it to that team, a team's item put anywhere else becomes the user's, any other keeps
// its owner. Holds for moved and for newly made items alike.
ItemOwner ownerInWorkspace(const ItemOwner &owner, const model::Workspace *target, const std::optional<QString> &userId);

// Whether the user may change the document (its text, its trash state): signed out, or its owner; for a
// team's document a member of the team who is not a guest; otherwise a grant of editor or admin on it.
bool mayEditDocument(const model::Document *document, const std::optional<QString> &userId,
                     model::ModelContext *context);

// Whether `target` lies below `dragged`, comparing ids up the parent chain; a cycle in the
// parent links ends the walk. The target itself is not looked at.
bool isDescendant(const model::Workspace *target, const model::Workspace *dragged);

// Answers for one signed-in user (or nobody) against the team memberships in the store.
class OwnershipRules final
{
public:
    OwnershipRules(model::ModelContext *context, const std::optional<QString> &currentUserId);
    OwnershipRules(model::ModelContext *context, const model::AuthManagerInterface *authManager);

    const std::optional<QString> &currentUserId() const { return m_userId; }

    // The user's role in a team from the first membership row of that team and user; none when
    // nobody is signed in, there is no context or row, the fetch fails or the role is unknown.
    std::optional<model::TeamRole> teamRole(const QUuid &teamId) const;

    // Not a team's, and without an owner id or with the user's id (signed out: only ownerless).
    bool isOwnedByCurrentUser(const ItemOwner &owner) const;

    // The item's owner may re-own it, and so may an owner or admin of the team that owns it.
    bool mayChangeOwner(const ItemOwner &owner) const;
    bool mayChangeOwner(const model::Document *document) const;
    bool mayChangeOwner(const model::Workspace *workspace) const;

    // Giving `newOwner` to a workspace and everything below it (documents and sub-workspaces at any
    // depth, cycle-safe): the current owners that would change and that the user may not change,
    // each once, in walk order. Empty when the whole tree may be re-owned.
    QList<ItemOwner> deniedOwnersForTree(const model::Workspace *workspace, const ItemOwner &newOwner) const;
    bool mayReassignTree(const model::Workspace *workspace, const ItemOwner &newOwner) const
    {
        return deniedOwnersForTree(workspace, newOwner).isEmpty();
    }

private:
    QPointer<model::ModelContext> m_context;
    std::optional<QString> m_userId;
};

} // namespace tolvu::model
