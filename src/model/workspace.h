// A node of the workspace tree: name, icon, colour, order, parent, children and documents.
#pragma once

#include <model/modelobject.h>
#include <model/property.h>

#include <QDateTime>
#include <QList>
#include <optional>

namespace tolvu::model {

// Models one workspace row together with its live links to a parent, children and documents. Plain
// columns are TOLVU_STORED properties, while the links have accessors written by hand, because
// changing one concerns two objects. addChild and removeChild both end in setParentWorkspace,
// called on the child, and the document methods end in Document::setWorkspace. The links are raw
// pointers that this class does not delete.
class Document;

class Workspace final : public ModelObject
{

public:
    // The values index the schema's columns and run in the order of the calls in fields(); a new
    // column takes the same place in both.
    enum Column {
        IdColumn, NameColumn, IconColumn, ColorColumn, SortOrderColumn, ParentColumn, ChildrenColumn,
        DocumentsColumn, CreatedAtColumn, UpdatedAtColumn, IsExpandedColumn, ServerVersionColumn,
        IsDirtyColumn, LastSyncedAtColumn, ServerIdColumn, OwnerIdColumn, OwnerTypeColumn,
    };

    // A null parent makes a top-level workspace; otherwise the new one joins the parent's children
    // at once.
    Workspace(const QString &name, const QString &icon, const QString &color, Workspace *parent);
    ~Workspace() override;

    static const ModelSchema &staticSchema();
    const ModelSchema &schema() const override { return staticSchema(); }
    QVariantList storedValues() const override;
    QVariantList heldValues(quint32 columns) const override;
    void loadValues(RowReader &reader) override;

    TOLVU_STORED(QString, name, setName, NameColumn)
    TOLVU_STORED(QString, icon, setIcon, IconColumn)
    TOLVU_STORED(QString, color, setColor, ColorColumn)
    TOLVU_STORED(int, sortOrder, setSortOrder, SortOrderColumn)
    Workspace *parentWorkspace() const { return m_parent; }
    // Moves this workspace under another (or to the top level); both parents' children follow.
    void setParentWorkspace(Workspace *parent);
    // The live list, in the order of linking and not by sortOrder; copy it before a loop that
    // moves children.
    const QList<Workspace *> &children() const { return m_children; }
    // child must not be null; it leaves its former parent on the way.
    void addChild(Workspace *child) { child->setParentWorkspace(this); }
    // Moves the child to the top level without deleting it; null or another parent's child is left
    // alone.
    void removeChild(Workspace *child);
    const QList<Document *> &documents() const { return m_documents; }
    void addDocument(Document *document);
    // Leaves null and documents of another workspace alone, whereas addDocument needs a document
    // that is not null.
    void removeDocument(Document *document);
    TOLVU_STORED(QDateTime, createdAt, setCreatedAt, CreatedAtColumn)
    TOLVU_STORED(QDateTime, updatedAt, setUpdatedAt, UpdatedAtColumn)
    TOLVU_STORED(bool, isExpanded, setIsExpanded, IsExpandedColumn)
    TOLVU_STORED(int, serverVersion, setServerVersion, ServerVersionColumn)
    TOLVU_STORED(bool, isDirty, setIsDirty, IsDirtyColumn)
    TOLVU_STORED(std::optional<QDateTime>, lastSyncedAt, setLastSyncedAt, LastSyncedAtColumn)
    TOLVU_STORED(std::optional<QString>, serverId, setServerId, ServerIdColumn)
    TOLVU_STORED(std::optional<QString>, ownerId, setOwnerId, OwnerIdColumn)
    TOLVU_STORED(QString, ownerType, setOwnerType, OwnerTypeColumn)

    // children by ascending sortOrder, stable; follows children and each child's sortOrder.
    QList<Workspace *> sortedChildren() const;
    // Ancestors from the parent upwards; stops at a repeat, so a cycle ends the walk.
    QList<Workspace *> ancestors() const;
    // Every workspace below this one, depth first; cycle-safe, never includes this one.
    QList<Workspace *> descendants() const;
    // True at any depth below other; false for null and for the workspace itself.
    bool isDescendantOf(const Workspace *other) const;

    // The links are passed as raw pointers and lists of them, so a visitor must accept those types
    // beside the plain values.
    template <typename Self, typename V>
    static void fields(Self &s, V &&v)
    {
        v("id", s.m_id); v("name", s.m_name); v("icon", s.m_icon); v("color", s.m_color);
        v("sortOrder", s.m_sortOrder); v("parent", s.m_parent); v("children", s.m_children);
        v("documents", s.m_documents); v("createdAt", s.m_createdAt); v("updatedAt", s.m_updatedAt);
        v("isExpanded", s.m_isExpanded); v("serverVersion", s.m_serverVersion); v("isDirty", s.m_isDirty);
        v("lastSyncedAt", s.m_lastSyncedAt); v("serverId", s.m_serverId); v("ownerId", s.m_ownerId);
        v("ownerType", s.m_ownerType);
    }

private:
    friend class Document;
    friend struct ModelAccess;
    // Private, so outside this class only the friends above can make a workspace without a name,
    // icon and colour.
    Workspace() = default;
    void linkInverse() override;
    void unlinkForRemoval() override;

    QString m_name;
    QString m_icon;
    QString m_color;
    int m_sortOrder = 0;
    // Changes together with the parent's m_children; setting it alone would leave the two sides
    // apart.
    Workspace *m_parent = nullptr;
    QList<Workspace *> m_children;
    QList<Document *> m_documents;
    QDateTime m_createdAt;
    QDateTime m_updatedAt;
    bool m_isExpanded = true;
    int m_serverVersion = 0;
    bool m_isDirty = false;
    std::optional<QDateTime> m_lastSyncedAt;
    std::optional<QString> m_serverId;
    std::optional<QString> m_ownerId;
    QString m_ownerType = QStringLiteral("user");
};

} // namespace tolvu::model
