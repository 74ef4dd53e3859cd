/*
 * Converts a dragged item's kind and id to text or a map and back. For a drag, each item becomes
 * one line of plain text; on a drop, the lines are parsed one by one and those that fit become
 * items again. Foreign text is therefore no error, it just yields an empty list.
 */
#include "sidebardragpayload.h"

#include <core/uuid.h>

#include <QMimeData>
#include <QStringList>
#include <QVariantMap>

namespace tolvu::sidebar {

namespace {
// Writing and reading share these constants; changing one makes data written with the old value
// unreadable.
const QString documentRaw = QStringLiteral("document");
const QString workspaceRaw = QStringLiteral("workspace");
const QString typeKey = QStringLiteral("type");
const QString idKey = QStringLiteral("id");
} // namespace

QString SidebarDragItem::rawValue(ItemType type)
{
    return type == ItemType::Document ? documentRaw : workspaceRaw;
}

std::optional<SidebarDragItem::ItemType> SidebarDragItem::itemTypeFromRaw(QStringView raw)
{
    if (raw == documentRaw)
        return ItemType::Document;
    if (raw == workspaceRaw)
        return ItemType::Workspace;
    return std::nullopt;
}

QString SidebarDragItem::transferText() const
{
    return rawValue(m_type) + u':' + core::uuidText(m_id);
}

std::optional<SidebarDragItem> SidebarDragItem::fromTransferText(QStringView text)
{
    // Skipping empty pieces means that "document::" plus an id still gives two pieces and is
    // accepted, while "document:" alone gives one and "a:b:c" three, and both are refused.
    const QList<QStringView> pieces = text.split(u':', Qt::SkipEmptyParts);
    if (pieces.size() != 2)
        return std::nullopt;
    const std::optional<ItemType> type = itemTypeFromRaw(pieces.at(0));
    if (!type)
        return std::nullopt;
    const std::optional<QUuid> id = core::parseUuid(pieces.at(1));
    if (!id)
        return std::nullopt;
    return SidebarDragItem(*type, *id);
}

QVariantMap SidebarDragItem::toMap() const
{
    return {{typeKey, rawValue(m_type)}, {idKey, core::uuidText(m_id)}};
}

std::optional<SidebarDragItem> SidebarDragItem::fromMap(const QVariantMap &map)
{
    if (!map.contains(typeKey) || !map.contains(idKey))
        return std::nullopt;
    // A value that is not text goes through toString() first: a number 1 becomes "1", which
    // matches no kind.
    const std::optional<ItemType> type = itemTypeFromRaw(map.value(typeKey).toString());
    if (!type)
        return std::nullopt;
    const std::optional<QUuid> id = core::parseUuid(map.value(idKey).toString());
    if (!id)
        return std::nullopt;
    return SidebarDragItem(*type, *id);
}

QMimeData *createDragMimeData(const SidebarDragItem &item)
{
    auto *data = new QMimeData;
    data->setText(item.transferText());
    return data;
}

QMimeData *createDragMimeData(const SidebarDragItems &items)
{
    QStringList lines;
    lines.reserve(items.size());
    for (const SidebarDragItem &item : items)
        lines.append(item.transferText());
    auto *data = new QMimeData;
    // Keeps the order of the items. An empty list gives an empty text, which reads back as no
    // items.
    data->setText(lines.join(u'\n'));
    return data;
}

bool mimeDataMayHoldDragItems(const QMimeData *data)
{
    return data && data->hasText();
}

SidebarDragItems dragItemsFromMimeData(const QMimeData *data)
{
    SidebarDragItems items;
    if (!mimeDataMayHoldDragItems(data))
        return items;
    // Has to stay a named variable, because the line views below point into its characters.
    const QString text = data->text();
    for (QStringView line : QStringView(text).split(u'\n', Qt::SkipEmptyParts)) {
        // Text with Windows line ends leaves a "\r" on each line, which would otherwise count as
        // part of the id.
        if (line.endsWith(u'\r'))
            line.chop(1);
        if (std::optional<SidebarDragItem> item = SidebarDragItem::fromTransferText(line))
            items.append(*item);
    }
    return items;
}

} // namespace tolvu::sidebar
