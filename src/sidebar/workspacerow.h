// What a workspace row of the sidebar does: rename rules, ordering among siblings, sub-workspaces,
// moving to the top level and deleting. The sidebar view draws the row; this holds its behaviour.
#pragma once

#include <QList>
#include <QString>
#include <optional>

namespace tolvu::model {
class Document;
class DocumentStore;
class Workspace;
} // namespace tolvu::model
namespace tolvu::lifecycle {
class DocumentManager;
}

namespace tolvu::sidebar {

// The list-move rule of a reorder by dragging: the entries at the source positions are taken out,
// keeping their order, and inserted before the destination, a position of the list before the move.
template <typename T>
QList<T> movedList(const QList<T> &list, const QList<int> &sources, int destination)
{
    QList<T> moved;
    QList<T> rest;
    int insertAt = 0;
    for (int i = 0; i < list.size(); ++i) {
        if (sources.contains(i)) {
            moved.append(list.at(i));
        } else {
            if (i < destination)
                ++insertAt;
            rest.append(list.at(i));
        }
    }
    for (int i = 0; i < moved.size(); ++i)
        rest.insert(insertAt + i, moved.at(i));
    return rest;
}

class WorkspaceRow final
{
public:
    enum class Action { Rename, ChangeIcon, Share, NewSubWorkspace, MoveUp, MoveDown, MoveToTopLevel, Delete };

    struct MenuItem
    {
        Action action;
        QString title;
        QString symbol;
        bool enabled = true;
        bool destructive = false;
        // A divider goes before this item.
        bool dividerBefore = false;
    };

    // documentManager and documentStore may be null (nothing is then saved or refreshed).
    WorkspaceRow(model::Workspace *workspace, lifecycle::DocumentManager *documentManager,
                 model::DocumentStore *documentStore);

    model::Workspace *workspace() const { return m_workspace; }

    // The name shown: "Untitled" for an empty name.
    static QString displayName(const model::Workspace *workspace);
    // Documents directly in the workspace among the listed ones.
    static int documentCount(const model::Workspace *workspace, const QList<model::Document *> &documents);

    // Parent's sorted children, or every parentless workspace of the store's list (any owner), stably
    // sorted by sortOrder.
    QList<model::Workspace *> siblings() const;
    std::optional<int> indexInSiblings() const;
    bool canMoveUp() const;
    bool canMoveDown() const;

    // How far the signed-in user may change the workspace: its owner (or a team's member) everything;
    // an admin through a grant all but its place; an editor its name, icon and sub-workspaces; a
    // viewer or commenter nothing.
    enum class Access { view, edit, admin, owner };

    // The menu, in order; "Share..." only while signed in; only what `access` allows (nothing for view).
    QList<MenuItem> menuItems(bool authenticated, Access access = Access::owner) const;

    // Trimmed text, "Untitled" when empty; always stored and saved.
    void commitRename(const QString &newName);
    // Keeps a non-empty stored name; an empty one becomes "Untitled", saved and sent.
    void cancelRename();
    void moveUp();
    void moveDown();
    void moveToTopLevel();
    // The new child, or null when the document manager made none; the parent is opened. Its name
    // follows: the caller marks it newly created, and the registry gets it, with its order, once its
    // name is settled (DocumentManager::workspaceNamed).
    model::Workspace *createSubWorkspace();
    // Renumbers the sorted children 0, 1, ... after the move; saves each.
    void reorderChildren(const QList<int> &sources, int destination);
    void deleteWorkspace();
    // Opening or closing the group: stored on this device only (the registry has no message for it).
    void setExpanded(bool expanded);

private:
    void exchangeWith(int offset);
    void save(model::Workspace *workspace);
    void refresh();

    model::Workspace *m_workspace;
    lifecycle::DocumentManager *m_documentManager;
    model::DocumentStore *m_documentStore;
};

} // namespace tolvu::sidebar
