// The row of one team in the sidebar: what its header shows, who may act in it, and the
// creation of a workspace in the team. Drops on it go to SidebarDropHandler with `dropTarget()`.
#pragma once

#include <model/roles.h>
#include <sidebar/sidebardrophandler.h>
#include <sidebar/sidebaritem.h>

#include <QList>
#include <QString>
#include <QUuid>
#include <optional>

namespace tolvu::lifecycle {
class DocumentManager;
}
namespace tolvu::model {
class Document;
class DocumentStore;
class Organization;
class Workspace;
} // namespace tolvu::model

namespace tolvu::sidebar {

class TeamSidebarRow final
{
public:
    static constexpr const char *iconSymbol = "person.3.fill"; // tinted blue
    static constexpr const char *createSymbol = "plus";

    TeamSidebarRow(const QUuid &teamId, const QString &name) : m_teamId(teamId), m_name(name) {}
    explicit TeamSidebarRow(const model::Organization *org);

    QUuid teamId() const { return m_teamId; }
    QString name() const { return m_name; }
    // The value team items carry in `ownerId`: the id as lower-case UUID text.
    QString teamIdText() const;

    // Documents of the list owned by the team (any workspace); the header shows it from 1 up.
    int teamDocumentCount(const QList<model::Document *> &allDocuments) const;
    // "" for 0, else the decimal count.
    QString documentCountText(const QList<model::Document *> &allDocuments) const;

    std::optional<model::TeamRole> currentRole(const OwnershipRules &rules) const { return rules.teamRole(m_teamId); }
    // The role table: "plus" for owner, admin and member; documents dropped by the same; workspaces
    // only by owner and admin. No role allows nothing.
    static bool canCreateWorkspace(std::optional<model::TeamRole> role);
    static bool mayDropDocuments(std::optional<model::TeamRole> role) { return canCreateWorkspace(role); }
    static bool mayDropWorkspaces(std::optional<model::TeamRole> role) { return role && model::canManage(*role); }

    // The team's top-level workspaces as the store lists them now.
    QList<model::Workspace *> rootWorkspaces(const model::DocumentStore *store) const;

    SidebarDropTarget dropTarget() const { return SidebarDropTarget::team(m_teamId); }
    SidebarItemType selection() const { return SidebarItemType::team(m_teamId); }

    // Creates an empty-named workspace owned by the team, numbered after the team's current
    // top-level workspaces (saved), and refreshes the store. Null when none was made. The caller then
    // marks it newly created (its row starts renaming) and expands this row; the registry gets it once
    // its name is settled (DocumentManager::workspaceNamed).
    model::Workspace *createWorkspaceInTeam(lifecycle::DocumentManager *manager, model::DocumentStore *store) const;

private:
    QUuid m_teamId;
    QString m_name;
};

} // namespace tolvu::sidebar
