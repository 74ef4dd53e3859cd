/*
 * Carries out the actions behind one workspace's row: its menu, renaming, reordering, moving,
 * nesting and deletion. Each action changes the workspace object first, then saves it through the
 * document manager, and those that alter the tree's structure or its children's order end by
 * refreshing the store. Manager and store may be null, in which case the steps that need them are
 * skipped; the workspace itself must be valid.
 */
#include "workspacerow.h"

#include <lifecycle/documentmanager.h>
#include <model/document.h>
#include <model/documentstore.h>
#include <model/workspace.h>

#include <algorithm>

namespace tolvu::sidebar {

using namespace Qt::StringLiterals;
using model::Workspace;

WorkspaceRow::WorkspaceRow(Workspace *workspace, lifecycle::DocumentManager *documentManager,
                           model::DocumentStore *documentStore)
    : m_workspace(workspace), m_documentManager(documentManager), m_documentStore(documentStore)
{
}

// The substitute is for display only; the stored name stays empty until commitRename() or
// cancelRename() settles it.
QString WorkspaceRow::displayName(const Workspace *workspace)
{
    return workspace->name().isEmpty() ? u"Untitled"_s : workspace->name();
}

// Counts documents directly in the workspace, matched by id. Those in sub-workspaces are left out,
// as are documents without a workspace.
int WorkspaceRow::documentCount(const Workspace *workspace, const QList<model::Document *> &documents)
{
    return static_cast<int>(std::count_if(documents.cbegin(), documents.cend(), [workspace](const model::Document *d) {
        return d->workspace() && d->workspace()->id() == workspace->id();
    }));
}

// The list that the move actions and their enabled state are based on. Without a parent and
// without a store it is empty, which disables both moves.
QList<Workspace *> WorkspaceRow::siblings() const
{
    if (Workspace *parent = m_workspace->parentWorkspace())
        return parent->sortedChildren();
    QList<Workspace *> roots;
    if (m_documentStore) {
        for (Workspace *w : m_documentStore->workspaces()) {
            if (!w->parentWorkspace())
                roots.append(w);
        }
    }
    // Stable, so roots with equal sort orders keep the store's order instead of changing places
    // between calls.
    std::stable_sort(roots.begin(), roots.end(),
                     [](const Workspace *a, const Workspace *b) { return a->sortOrder() < b->sortOrder(); });
    return roots;
}

std::optional<int> WorkspaceRow::indexInSiblings() const
{
    const QList<Workspace *> list = siblings();
    for (int i = 0; i < list.size(); ++i) {
        if (list.at(i)->id() == m_workspace->id())
            return i;
    }
    return std::nullopt;
}

bool WorkspaceRow::canMoveUp() const
{
    const auto index = indexInSiblings();
    return index && *index > 0;
}

bool WorkspaceRow::canMoveDown() const
{
    const auto index = indexInSiblings();
    // In a list of three, index 2 is the last and cannot move down; a workspace without siblings
    // can move neither way.
    return index && *index < siblings().size() - 1;
}

QList<WorkspaceRow::MenuItem> WorkspaceRow::menuItems(bool authenticated, Access access) const
{
    QList<MenuItem> items;
    if (access == Access::view)
        return items;
    items.append({Action::Rename, u"Rename"_s, u"pencil"_s});
    items.append({Action::ChangeIcon, u"Change Icon"_s, u"paintpalette"_s});
    // The comparison relies on the order of the Access values: admin and whatever ranks above it
    // pass.
    if (authenticated && access >= Access::admin)
        items.append({Action::Share, u"Share..."_s, u"person.badge.plus"_s});
    items.append({Action::NewSubWorkspace, u"New Sub-workspace"_s, u"folder.badge.plus"_s});
    // Where a workspace sits is its owner's to choose.
    if (access == Access::owner) {
        items.append({Action::MoveUp, u"Move Up"_s, u"arrow.up"_s, canMoveUp(), false, true});
        items.append({Action::MoveDown, u"Move Down"_s, u"arrow.down"_s, canMoveDown()});
        if (m_workspace->parentWorkspace())
            items.append({Action::MoveToTopLevel, u"Move to Top Level"_s, u"arrow.up.to.line"_s});
    }
    if (access >= Access::admin)
        items.append({Action::Delete, u"Delete"_s, u"trash"_s, true, true, true});
    return items;
}

void WorkspaceRow::commitRename(const QString &newName)
{
    // Trimmed before the test, so a name of blanks alone also becomes "Untitled".
    QString name = newName.trimmed();
    if (name.isEmpty())
        name = u"Untitled"_s;
    m_workspace->setName(name);
    save(m_workspace);
}

void WorkspaceRow::cancelRename()
{
    // A workspace that already has a name keeps it and nothing is saved.
    if (!m_workspace->name().isEmpty())
        return;
    // Saved and announced: the registry holds the name this device shows, not the empty one it made.
    m_workspace->setName(u"Untitled"_s);
    save(m_workspace);
}

// Swaps the sort orders of the row and the neighbour at the offset, so no other sibling has to be
// saved: orders 2 and 5 become 5 and 2. A target outside the list changes nothing.
void WorkspaceRow::exchangeWith(int offset)
{
    const QList<Workspace *> list = siblings();
    const auto index = indexInSiblings();
    if (!index)
        return;
    const int other = *index + offset;
    if (other < 0 || other >= list.size())
        return;
    Workspace *neighbour = list.at(other);
    const int mine = m_workspace->sortOrder();
    m_workspace->setSortOrder(neighbour->sortOrder());
    neighbour->setSortOrder(mine);
    save(m_workspace);
    save(neighbour);
}

void WorkspaceRow::moveUp()
{
    exchangeWith(-1);
}

void WorkspaceRow::moveDown()
{
    exchangeWith(1);
}

void WorkspaceRow::moveToTopLevel()
{
    // Cleared before counting, so a store that lists this workspace counts it too: beside three
    // other roots it gets 4, behind roots numbered 0 to 2.
    m_workspace->setParentWorkspace(nullptr);
    int count = 0;
    if (m_documentStore) {
        const QList<Workspace *> &all = m_documentStore->workspaces();
        count = static_cast<int>(
            std::count_if(all.cbegin(), all.cend(), [](const Workspace *w) { return !w->parentWorkspace(); }));
    }
    m_workspace->setSortOrder(count);
    save(m_workspace);
    refresh();
}

Workspace *WorkspaceRow::createSubWorkspace()
{
    if (!m_documentManager)
        return nullptr;
    Workspace *created = m_documentManager->createWorkspace(QString(), u"folder"_s, u"systemBlue"_s, m_workspace,
                                                            std::nullopt, lifecycle::WorkspaceNaming::follows);
    if (!created)
        return nullptr;
    created->setSortOrder(static_cast<int>(m_workspace->children().size()));
    save(created);
    // Opens this row so that the new child is visible in it.
    setExpanded(true);
    refresh();
    return created;
}

void WorkspaceRow::reorderChildren(const QList<int> &sources, int destination)
{
    const QList<Workspace *> children = movedList(m_workspace->sortedChildren(), sources, destination);
    // Numbers all children from 0 without gaps and saves each one, since a single move can shift
    // several positions.
    for (int k = 0; k < children.size(); ++k) {
        children.at(k)->setSortOrder(k);
        save(children.at(k));
    }
    refresh();
}

void WorkspaceRow::deleteWorkspace()
{
    if (m_documentManager)
        m_documentManager->deleteWorkspace(m_workspace);
    // Uses only the store; m_workspace is not touched again after the deletion.
    refresh();
}

void WorkspaceRow::setExpanded(bool expanded)
{
    m_workspace->setIsExpanded(expanded);
    if (m_documentManager)
        m_documentManager->save();
}

// Without a manager the change stays on the workspace object and is not saved from here.
void WorkspaceRow::save(Workspace *workspace)
{
    if (m_documentManager)
        m_documentManager->saveWorkspace(workspace);
}

void WorkspaceRow::refresh()
{
    if (m_documentStore)
        m_documentStore->refresh();
}

} // namespace tolvu::sidebar
