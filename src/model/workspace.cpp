/*
 * Keeps both sides of the workspace tree in step: m_parent on the child and m_children on the
 * parent. Moves go through setParentWorkspace, which changes both sides and reports the written
 * columns with didWrite; linkInverse only adds to the parent's list. Documents are attached and
 * released through Document::setWorkspace. The walks up and down the tree remember the workspaces
 * they have visited, so they follow the links without relying on the tree being well formed.
 */
#include "workspace.h"

#include "document.h"
#include "modelaccess.h"

#include <core/clock.h>
#include <core/uuid.h>

#include <QSet>
#include <utility>

namespace tolvu::model {

Workspace::Workspace(const QString &name, const QString &icon, const QString &color, Workspace *parent)
{
    m_id = core::newUuid();
    m_name = name;
    m_icon = icon;
    m_color = color;
    m_sortOrder = 0;
    setParentWorkspace(parent);
    m_createdAt = core::Clock::currentTime();
    m_updatedAt = core::Clock::currentTime();
    m_isExpanded = true;
}

Workspace::~Workspace() = default;

const ModelSchema &Workspace::staticSchema()
{
    static const ModelSchema schema = [] {
        ModelSchema s = ModelAccess::makeSchema<Workspace>("Workspace", 1);
        // These three defaults equal the member initialisers in the header; change them together.
        s.columns[ServerVersionColumn].defaultValue = 0;
        s.columns[IsDirtyColumn].defaultValue = false;
        s.columns[OwnerTypeColumn].defaultValue = QStringLiteral("user");
        s.columns[ParentColumn].relationship = QStringLiteral("to-one Workspace, inverse Workspace.children");
        s.columns[ChildrenColumn].relationship =
            QStringLiteral("to-many Workspace, delete rule cascade, inverse Workspace.parent");
        s.columns[DocumentsColumn].relationship =
            QStringLiteral("to-many Document, delete rule nullify, inverse Document.workspace");
        return s;
    }();
    return schema;
}

TOLVU_MODEL_IO(Workspace)

void Workspace::setParentWorkspace(Workspace *parent)
{
    // With the parent unchanged, both child lists stay as they are and only ParentColumn is
    // reported. A new child goes to the end of its parent's list.
    Workspace *old = m_parent;
    m_parent = parent;
    if (old && old != parent) {
        old->m_children.removeOne(this);
        old->didWrite(ChildrenColumn);
    }
    if (parent && parent != old) {
        parent->m_children.append(this);
        parent->didWrite(ChildrenColumn);
    }
    didWrite(ParentColumn);
}

void Workspace::removeChild(Workspace *child)
{
    if (child && child->m_parent == this)
        child->setParentWorkspace(nullptr);
}

void Workspace::addDocument(Document *document) { document->setWorkspace(this); }

void Workspace::removeDocument(Document *document)
{
    if (document && document->workspace() == this)
        document->setWorkspace(nullptr);
}

// Needs m_parent to be set, and must run once for a link: a second call would list this workspace
// twice.
void Workspace::linkInverse()
{
    if (m_parent)
        m_parent->m_children.append(this);
}

void Workspace::unlinkForRemoval()
{
    // A copy, so that the loop stays valid if setWorkspace changes m_documents.
    const auto documents = m_documents;
    for (Document *document : documents)
        document->setWorkspace(nullptr);
    if (Workspace *parent = std::exchange(m_parent, nullptr)) {
        parent->m_children.removeOne(this);
        parent->didWrite(ChildrenColumn);
    }
    // The cascade has already collected the children; each lets go of this one when it is removed.
}

QList<Workspace *> Workspace::sortedChildren() const
{
    // Sorts a copy and leaves m_children alone; children with orders 2, 1, 1 come out as second,
    // third, first.
    QList<Workspace *> sorted = m_children;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const Workspace *a, const Workspace *b) { return a->sortOrder() < b->sortOrder(); });
    return sorted;
}

QList<Workspace *> Workspace::ancestors() const
{
    QList<Workspace *> result;
    // Starting with this workspace keeps it out of its own ancestors, even in a cycle.
    QSet<const Workspace *> seen{this};
    for (Workspace *w = m_parent; w && !seen.contains(w); w = w->m_parent) {
        seen.insert(w);
        result.append(w);
    }
    return result;
}

QList<Workspace *> Workspace::descendants() const
{
    QList<Workspace *> result;
    QSet<const Workspace *> seen{this};
    // Pushed in reverse, so that takeLast meets the first child first: children A and B, with C
    // under A, give A, C, B.
    QList<Workspace *> stack(m_children.crbegin(), m_children.crend());
    while (!stack.isEmpty()) {
        Workspace *w = stack.takeLast();
        if (seen.contains(w))
            continue;
        seen.insert(w);
        result.append(w);
        for (auto it = w->m_children.crbegin(); it != w->m_children.crend(); ++it)
            stack.append(*it);
    }
    return result;
}

bool Workspace::isDescendantOf(const Workspace *other) const
{
    // The cast only fits the list's element type; nothing is written through the pointer.
    return other && ancestors().contains(const_cast<Workspace *>(other));
}

} // namespace tolvu::model
