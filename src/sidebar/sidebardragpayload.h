// The payload of a dragged document or workspace: its kind and its id, carried as plain text.
#pragma once

#include <QList>
#include <QString>
#include <QUuid>
#include <QVariantMap>
#include <optional>

class QMimeData;

namespace tolvu::sidebar {

class SidebarDragItem final
{
public:
    enum class ItemType { Document, Workspace };

    SidebarDragItem(ItemType type, const QUuid &id) : m_type(type), m_id(id) {}

    ItemType type() const { return m_type; }
    QUuid id() const { return m_id; }
    bool isDocument() const { return m_type == ItemType::Document; }
    bool isWorkspace() const { return m_type == ItemType::Workspace; }

    // "document" / "workspace".
    static QString rawValue(ItemType type);
    static std::optional<ItemType> itemTypeFromRaw(QStringView raw);

    // "document:" or "workspace:" followed by the id's upper-case 36-character text.
    QString transferText() const;
    // Splits at every ":" and drops empty pieces; exactly two pieces, a case-sensitive kind and a
    // strict UUID (either case), else nothing.
    static std::optional<SidebarDragItem> fromTransferText(QStringView text);

    // Keyed form {"type": raw value, "id": UUID text}; decoding needs both keys and a known kind.
    QVariantMap toMap() const;
    static std::optional<SidebarDragItem> fromMap(const QVariantMap &map);

    friend bool operator==(const SidebarDragItem &a, const SidebarDragItem &b)
    {
        return a.m_type == b.m_type && a.m_id == b.m_id;
    }
    friend bool operator!=(const SidebarDragItem &a, const SidebarDragItem &b) { return !(a == b); }

private:
    ItemType m_type;
    QUuid m_id;
};

using SidebarDragItems = QList<SidebarDragItem>;

// The drag data for one item: its transfer text as the plain-text representation, nothing else.
QMimeData *createDragMimeData(const SidebarDragItem &item);
// The same for several items (one per line of the plain text), for views that drag a selection.
QMimeData *createDragMimeData(const SidebarDragItems &items);
// Whether the data carries plain text at all (drag-enter acceptance; the text is read on drop).
bool mimeDataMayHoldDragItems(const QMimeData *data);
// The records read from dropped data: every line of its plain text that imports; lines that do
// not import contribute nothing.
SidebarDragItems dragItemsFromMimeData(const QMimeData *data);

} // namespace tolvu::sidebar
