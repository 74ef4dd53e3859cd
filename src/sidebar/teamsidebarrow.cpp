/*
 * Answers the questions a team's row raises: how many documents the team owns, which roles may
 * create in it, and which workspaces stand at its top level. The row holds only the team's id and
 * name; documents, store and manager are passed in for each call.
 */
#include "teamsidebarrow.h"

#include <core/uuid.h>
#include <lifecycle/documentmanager.h>
#include <model/document.h>
#include <model/documentstore.h>
#include <model/organization.h>
#include <model/workspace.h>

namespace tolvu::sidebar {

// A null organization gives a null id and an empty name.
TeamSidebarRow::TeamSidebarRow(const model::Organization *org)
    : m_teamId(org ? org->id() : QUuid()), m_name(org ? org->name() : QString())
{
}

QString TeamSidebarRow::teamIdText() const
{
    return core::uuidTextLower(m_teamId);
}

int TeamSidebarRow::teamDocumentCount(const QList<model::Document *> &allDocuments) const
{
    // Owner ids are compared as text and case matters, so the key has to be in the same lower-case
    // form.
    const QString key = teamIdText();
    int count = 0;
    for (const model::Document *document : allDocuments) {
        if (document->ownerType() == u"organization" && document->ownerId() == key)
            ++count;
    }
    return count;
}

QString TeamSidebarRow::documentCountText(const QList<model::Document *> &allDocuments) const
{
    const int count = teamDocumentCount(allDocuments);
    return count > 0 ? QString::number(count) : QString();
}

bool TeamSidebarRow::canCreateWorkspace(std::optional<model::TeamRole> role)
{
    // Only guest and a missing role are refused; a role added to the enum later would be allowed
    // here.
    return role && *role != model::TeamRole::guest;
}

QList<model::Workspace *> TeamSidebarRow::rootWorkspaces(const model::DocumentStore *store) const
{
    return store ? store->organizationRootWorkspaces(m_teamId) : QList<model::Workspace *>();
}

model::Workspace *TeamSidebarRow::createWorkspaceInTeam(lifecycle::DocumentManager *manager,
                                                        model::DocumentStore *store) const
{
    if (!manager)
        return nullptr;
    // No parent workspace and the team's id as owner put it at the team's top level.
    model::Workspace *workspace = manager->createWorkspace(QString(), QStringLiteral("folder"),
                                                           QStringLiteral("systemBlue"), nullptr, m_teamId,
                                                           lifecycle::WorkspaceNaming::follows);
    if (!workspace)
        return nullptr;
    // Counted before the refresh, so the new workspace is not among them. Saved, so that the registry
    // gets the order this device shows once the name is settled.
    workspace->setSortOrder(int(rootWorkspaces(store).size()));
    // Order first, then save: beside three existing workspaces the saved order is 3, and without a
    // store it is 0.
    manager->saveWorkspace(workspace);
    if (store)
        store->refresh();
    return workspace;
}

} // namespace tolvu::sidebar
