/*
 * Defines the values that identify a sidebar row and the ready-made rows for some fixed entries. A
 * SidebarItemType is a kind plus at most one detail that matters for it: a uuid, a tag text or a
 * smart filter. id(), operator== and qHash() each choose that detail by the kind, so a new kind
 * that carries one has to be added to all three. Smart filters are identified by their text, which
 * also goes into row ids, lookups and hashes.
 */
#include "sidebaritem.h"

#include <core/uuid.h>

#include <utility>

namespace tolvu::sidebar {

using namespace Qt::StringLiterals;
using theme::SystemColor;

namespace {

const std::pair<SmartFilterType, QString> &filterEntry(SmartFilterType filter)
{
    static const std::pair<SmartFilterType, QString> entries[] = {
        {SmartFilterType::RecentlyEdited, u"Recently Edited"_s},
        {SmartFilterType::RecentlyCreated, u"Recently Created"_s},
        {SmartFilterType::LongDocuments, u"Long Documents"_s},
        {SmartFilterType::HasImages, u"With Images"_s},
    };
    // The enumerator's value is the index, so the table must have an entry for each filter, in the
    // order of the enumerators.
    return entries[static_cast<int>(filter)];
}

} // namespace

QString smartFilterRawValue(SmartFilterType filter)
{
    return filterEntry(filter).second;
}

std::optional<SmartFilterType> smartFilterFromRawValue(const QString &rawValue)
{
    // The match is exact and case-sensitive: "Long Documents" is found, "long documents" gives no
    // filter. A filter missing from allSmartFilters() could not be found here.
    for (SmartFilterType filter : allSmartFilters()) {
        if (smartFilterRawValue(filter) == rawValue)
            return filter;
    }
    return std::nullopt;
}

QList<SmartFilterType> allSmartFilters()
{
    return {SmartFilterType::RecentlyEdited, SmartFilterType::RecentlyCreated, SmartFilterType::LongDocuments,
            SmartFilterType::HasImages};
}

size_t qHash(SmartFilterType filter, size_t seed)
{
    return ::qHash(smartFilterRawValue(filter), seed);
}

SidebarItemType SidebarItemType::sharedDocument(const QUuid &documentId)
{
    return SidebarItemType(Kind::SharedDocument, documentId);
}

SidebarItemType SidebarItemType::sharedWorkspace(const QUuid &workspaceId)
{
    // A shared workspace and an ordinary one with the same uuid remain different values, because
    // the kind is compared first.
    return SidebarItemType(Kind::SharedWorkspace, workspaceId);
}

SidebarItemType SidebarItemType::workspace(const QUuid &workspaceId)
{
    return SidebarItemType(Kind::Workspace, workspaceId);
}

SidebarItemType SidebarItemType::tag(const QString &tag)
{
    // Only the kind and the text are set; the uuid plays no part for a tag.
    SidebarItemType type(Kind::Tag);
    type.m_text = tag;
    return type;
}

SidebarItemType SidebarItemType::smartFilter(SmartFilterType filter)
{
    SidebarItemType type(Kind::SmartFilter);
    type.m_filter = filter;
    return type;
}

SidebarItemType SidebarItemType::team(const QUuid &organizationId)
{
    return SidebarItemType(Kind::Team, organizationId);
}

std::optional<SmartFilterType> SidebarItemType::filter() const
{
    // The stored filter has a meaning only for this kind, so callers get nothing for the others.
    if (m_kind == Kind::SmartFilter)
        return m_filter;
    return std::nullopt;
}

QString SidebarItemType::id() const
{
    // The prefixes keep rows apart that share a detail: one uuid gives different ids as a
    // workspace and as a shared workspace, and a tag called "trash" becomes "tag-trash", not the
    // id of the trash row.
    switch (m_kind) {
    case Kind::AllDocuments:
        return u"all"_s;
    case Kind::Tasks:
        return u"tasks"_s;
    case Kind::Planner:
        return u"planner"_s;
    case Kind::Favorites:
        return u"favorites"_s;
    case Kind::Recent:
        return u"recent"_s;
    case Kind::Trash:
        return u"trash"_s;
    case Kind::SharedWithMe:
        return u"shared"_s;
    case Kind::SharedDocument:
        return u"shared-doc-"_s + core::uuidText(m_uuid);
    case Kind::SharedWorkspace:
        return u"shared-ws-"_s + core::uuidText(m_uuid);
    case Kind::Workspace:
        return u"workspace-"_s + core::uuidText(m_uuid);
    case Kind::Tag:
        return u"tag-"_s + m_text;
    case Kind::SmartFilter:
        return u"smart-"_s + smartFilterRawValue(m_filter);
    case Kind::OpenCommunity:
        return u"community"_s;
    case Kind::Team:
        return u"team-"_s + core::uuidText(m_uuid);
    }
    // Reached only if the kind is none of the enumerators handled above.
    return QString();
}

bool operator==(const SidebarItemType &a, const SidebarItemType &b)
{
    if (a.m_kind != b.m_kind)
        return false;
    // Only the detail that belongs to the kind is compared; the other fields are ignored.
    switch (a.m_kind) {
    case SidebarItemType::Kind::SharedDocument:
    case SidebarItemType::Kind::SharedWorkspace:
    case SidebarItemType::Kind::Workspace:
    case SidebarItemType::Kind::Team:
        return a.m_uuid == b.m_uuid;
    case SidebarItemType::Kind::Tag:
        return a.m_text == b.m_text;
    case SidebarItemType::Kind::SmartFilter:
        return a.m_filter == b.m_filter;
    default:
        // The remaining kinds carry no detail, so equal kinds are enough.
        return true;
    }
}

size_t qHash(const SidebarItemType &type, size_t seed)
{
    // The hash of the kind seeds the hash of the detail. Both use the same fields as operator==,
    // so equal values get equal hashes, as QHash and QSet require.
    size_t hash = ::qHash(static_cast<int>(type.kind()), seed);
    switch (type.kind()) {
    case SidebarItemType::Kind::SharedDocument:
    case SidebarItemType::Kind::SharedWorkspace:
    case SidebarItemType::Kind::Workspace:
    case SidebarItemType::Kind::Team:
        return ::qHash(type.uuid(), hash);
    case SidebarItemType::Kind::Tag:
        return ::qHash(type.tagText(), hash);
    case SidebarItemType::Kind::SmartFilter:
        // Reading the filter without a test is valid here, because filter() has a value for this
        // kind.
        return ::qHash(smartFilterRawValue(*type.filter()), hash);
    default:
        return hash;
    }
}

SidebarItem::SidebarItem(QString id, SidebarItemType type, QString title, QString icon,
                         std::optional<theme::DynamicColor> iconColor, std::optional<int> badge)
    : m_id(std::move(id)), m_type(type), m_title(std::move(title)), m_icon(std::move(icon)),
      m_iconColor(std::move(iconColor)), m_badge(badge)
{
}

const SidebarItem &SidebarItem::allDocumentsItem()
{
    // Created at the first call and shared from then on, so the returned reference stays valid.
    // The id repeats what SidebarItemType::id() gives for this kind, and the two have to stay the
    // same.
    static const SidebarItem item(u"all"_s, SidebarItemType::allDocuments(), u"All Documents"_s, u"doc.text"_s);
    return item;
}

const SidebarItem &SidebarItem::plannerItem()
{
    static const SidebarItem item(u"planner"_s, SidebarItemType::planner(), u"Planner"_s, u"calendar"_s,
                                  theme::DynamicColor::system(SystemColor::Orange));
    return item;
}

const SidebarItem &SidebarItem::favoritesItem()
{
    static const SidebarItem item(u"favorites"_s, SidebarItemType::favorites(), u"Favorites"_s, u"star"_s,
                                  theme::DynamicColor::system(SystemColor::Yellow));
    return item;
}

const SidebarItem &SidebarItem::recentItem()
{
    static const SidebarItem item(u"recent"_s, SidebarItemType::recent(), u"Recent"_s, u"clock"_s);
    return item;
}

size_t qHash(const SidebarItem &item, size_t seed)
{
    // Title, icon, colour and badge are left out, so a changed badge does not alter an item's
    // hash.
    return ::qHash(item.id(), seed);
}

} // namespace tolvu::sidebar
