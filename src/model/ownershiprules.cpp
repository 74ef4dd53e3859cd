/*
 * Reads the owner type and id of documents and workspaces as ItemOwner values and decides from
 * them who may edit or re-own an item. In OwnershipRules the tree walk asks mayChangeOwner() about
 * owners that would change; that accepts the user's own items first and otherwise needs a managing
 * role from the membership rows. mayEditDocument() stands apart, with its own membership lookup
 * and a fallback to access grants. Only applyOwner() changes items.
 */
#include "ownershiprules.h"

#include <core/uuid.h>
#include <model/accessgrant.h>
#include <model/authmanagerinterface.h>
#include <model/document.h>
#include <model/modelcontext.h>
#include <model/ownertype.h>
#include <model/teammember.h>
#include <model/workspace.h>

#include <QSet>

#include <algorithm>

namespace tolvu::model {

namespace {
const QString ownershipUserType = QStringLiteral("user");
} // namespace

ItemOwner ItemOwner::of(const model::Document *document)
{
    // A null document gives the default owner, type "user" without an id, which the rules below
    // treat as ownerless.
    return document ? ItemOwner{document->ownerType(), document->ownerId()} : ItemOwner{};
}

ItemOwner ItemOwner::of(const model::Workspace *workspace)
{
    return workspace ? ItemOwner{workspace->ownerType(), workspace->ownerId()} : ItemOwner{};
}

ItemOwner ItemOwner::user(const std::optional<QString> &userId)
{
    return ItemOwner{ownershipUserType, userId};
}

ItemOwner ItemOwner::team(const QUuid &teamId)
{
    // Owners are compared by the text of their ids, so one fixed spelling is needed for the same
    // team to compare equal.
    return ItemOwner{model::organizationOwnerType, core::uuidTextLower(teamId)};
}

bool ItemOwner::isTeam() const
{
    return type == model::organizationOwnerType;
}

std::optional<QUuid> ItemOwner::teamId() const
{
    if (!isTeam() || !id)
        return std::nullopt;
    return core::parseUuid(*id);
}

void applyOwner(model::Document *document, const ItemOwner &owner)
{
    // Both parts are set because the type decides whether the id names a user or a team.
    document->setOwnerType(owner.type);
    document->setOwnerId(owner.id);
}

void applyOwner(model::Workspace *workspace, const ItemOwner &owner)
{
    workspace->setOwnerType(owner.type);
    workspace->setOwnerId(owner.id);
}

ItemOwner ownerInWorkspace(const ItemOwner &owner, const model::Workspace *target, const std::optional<QString> &userId)
{
    // A null target is not a team's, so a team's item put into no workspace goes on to the next
    // test and becomes the user's.
    if (ItemOwner::of(target).isTeam())
        return ItemOwner::of(target);
    if (owner.isTeam())
        return ItemOwner::user(userId);
    return owner;
}

bool mayEditDocument(const model::Document *document, const std::optional<QString> &userId,
                     model::ModelContext *context)
{
    if (!userId)
        return true;
    if (!document)
        return false;
    const std::optional<QString> &ownerId = document->ownerId();
    // An absent owner id lets anyone edit, whatever the owner type; past this point the id is
    // present and can be dereferenced.
    if (!ownerId || *ownerId == *userId)
        return true;
    if (!context)
        return false;
    if (document->ownerType() == model::organizationOwnerType) {
        // With a membership the record decides (an unknown role may not); without one, a grant may.
        if (const auto teamId = core::parseUuid(*ownerId)) {
            const auto members = context->fetch<model::TeamMember>([&](const model::TeamMember *m) {
                return m->organizationId() == *teamId && m->userId() == *userId;
            });
            // A failed fetch counts as no membership and goes on to the grants. A row found ends
            // the question: a guest who also holds an editor grant is still refused.
            if (members && !members->isEmpty()) {
                const std::optional<model::TeamRole> role = model::teamRoleFromRaw(members->first()->role());
                return role && *role != model::TeamRole::guest;
            }
        }
    }
    const QUuid documentId = document->id();
    const auto grants = context->fetch<model::AccessGrant>([&](const model::AccessGrant *g) {
        return g->resourceId() == documentId && g->grantedToId() == *userId;
    });
    if (!grants)
        return false;
    // A document can be held twice (its own grant and its workspace's): either may give the right.
    return std::any_of(grants->cbegin(), grants->cend(),
                       [](const model::AccessGrant *g) { return model::canEdit(g->accessRole()); });
}

bool isDescendant(const model::Workspace *target, const model::Workspace *dragged)
{
    if (!target || !dragged)
        return false;
    QSet<const model::Workspace *> seen;
    // Starts at the parent and ends at a root or at a workspace met before. With A under B and B
    // under A, a target below A visits A, B and A again, then stops with false unless one of them
    // was the dragged one.
    for (const model::Workspace *w = target->parentWorkspace(); w; w = w->parentWorkspace()) {
        if (w->id() == dragged->id())
            return true;
        if (seen.contains(w))
            return false;
        seen.insert(w);
    }
    return false;
}

OwnershipRules::OwnershipRules(model::ModelContext *context, const std::optional<QString> &currentUserId)
    : m_context(context), m_userId(currentUserId)
{
}

// The user id is read once, here; a later sign-in or sign-out does not reach this object. Without
// a manager it answers as signed out.
OwnershipRules::OwnershipRules(model::ModelContext *context, const model::AuthManagerInterface *authManager)
    : OwnershipRules(context, authManager ? authManager->currentUserId() : std::nullopt)
{
}

std::optional<model::TeamRole> OwnershipRules::teamRole(const QUuid &teamId) const
{
    // m_context is a QPointer, so a context destroyed since construction reads as null and gives
    // no role.
    if (!m_userId || !m_context)
        return std::nullopt;
    const QString user = *m_userId;
    const auto rows = m_context->fetch<model::TeamMember>([&](const model::TeamMember *member) {
        return member->organizationId() == teamId && member->userId() == user;
    });
    if (!rows || rows->isEmpty())
        return std::nullopt;
    return model::teamRoleFromRaw(rows->first()->role());
}

bool OwnershipRules::isOwnedByCurrentUser(const ItemOwner &owner) const
{
    if (owner.isTeam())
        return false;
    // Signed out, m_userId is empty and never equals a present id, so only ownerless items pass.
    return !owner.id || owner.id == m_userId;
}

bool OwnershipRules::mayChangeOwner(const ItemOwner &owner) const
{
    if (isOwnedByCurrentUser(owner))
        return true;
    // What remains is a team's item or another user's. The latter has no team id and is refused,
    // as is a team's item whose id is not a UUID.
    const std::optional<QUuid> team = owner.teamId();
    if (!team)
        return false;
    const std::optional<model::TeamRole> role = teamRole(*team);
    return role && model::canManage(*role);
}

bool OwnershipRules::mayChangeOwner(const model::Document *document) const
{
    // The null check has to come first: of() would turn null into an ownerless item, which anyone
    // may re-own.
    return document && mayChangeOwner(ItemOwner::of(document));
}

bool OwnershipRules::mayChangeOwner(const model::Workspace *workspace) const
{
    return workspace && mayChangeOwner(ItemOwner::of(workspace));
}

QList<ItemOwner> OwnershipRules::deniedOwnersForTree(const model::Workspace *workspace,
                                                     const ItemOwner &newOwner) const
{
    QList<ItemOwner> denied;
    if (!workspace)
        return denied;
    const auto check = [&](const ItemOwner &current) {
        // The comparisons in memory run before mayChangeOwner(), which may fetch memberships.
        // Three documents of one denied team cost one lookup and give one entry.
        if (current != newOwner && !denied.contains(current) && !mayChangeOwner(current))
            denied.append(current);
    };
    QSet<const model::Workspace *> seen;
    // Taking from the front and appending at the back walks level by level: a workspace, its
    // documents, then its children after those already waiting.
    QList<const model::Workspace *> pending{workspace};
    while (!pending.isEmpty()) {
        const model::Workspace *w = pending.takeFirst();
        // A workspace reached again, as in a cycle of children, is skipped; without this the loop
        // would not end.
        if (seen.contains(w))
            continue;
        seen.insert(w);
        check(ItemOwner::of(w));
        for (const model::Document *document : w->documents())
            check(ItemOwner::of(document));
        for (const model::Workspace *child : w->children())
            pending.append(child);
    }
    return denied;
}

} // namespace tolvu::model
