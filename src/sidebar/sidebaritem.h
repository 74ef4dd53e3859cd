// What the sidebar shows and what it has selected.
#pragma once

#include <iconpicker/workspacecolor.h>
#include <theme/color.h>

#include <QHash>
#include <QList>
#include <QMetaType>
#include <QPalette>
#include <QString>
#include <QUuid>
#include <optional>

namespace tolvu::sidebar {

// A workspace's colour follows the icon picker's names.
using iconpicker::colorForName;
using iconpicker::colorSchemeOf;
using iconpicker::resolvedColorForName;

// Document filters a selection can carry.
enum class SmartFilterType { RecentlyEdited, RecentlyCreated, LongDocuments, HasImages };

QString smartFilterRawValue(SmartFilterType filter);
// Only an exact raw value (case and spaces included) gives a filter.
std::optional<SmartFilterType> smartFilterFromRawValue(const QString &rawValue);
QList<SmartFilterType> allSmartFilters();
size_t qHash(SmartFilterType filter, size_t seed = 0);

// The main window's selection; every selectable sidebar row is tagged with one value.
class SidebarItemType final
{
public:
    // Declaration order is the case number used by hashing.
    enum class Kind {
        AllDocuments,
        Tasks,
        Planner,
        Favorites,
        Recent,
        Trash,
        SharedWithMe,
        SharedDocument,
        SharedWorkspace,
        Workspace,
        Tag,
        SmartFilter,
        OpenCommunity,
        Team,
    };

    // All Documents.
    SidebarItemType() = default;

    static SidebarItemType allDocuments() { return SidebarItemType(Kind::AllDocuments); }
    static SidebarItemType tasks() { return SidebarItemType(Kind::Tasks); }
    static SidebarItemType planner() { return SidebarItemType(Kind::Planner); }
    static SidebarItemType favorites() { return SidebarItemType(Kind::Favorites); }
    static SidebarItemType recent() { return SidebarItemType(Kind::Recent); }
    static SidebarItemType trash() { return SidebarItemType(Kind::Trash); }
    static SidebarItemType sharedWithMe() { return SidebarItemType(Kind::SharedWithMe); }
    static SidebarItemType sharedDocument(const QUuid &documentId);
    static SidebarItemType sharedWorkspace(const QUuid &workspaceId);
    static SidebarItemType workspace(const QUuid &workspaceId);
    static SidebarItemType tag(const QString &tag);
    static SidebarItemType smartFilter(SmartFilterType filter);
    static SidebarItemType openCommunity() { return SidebarItemType(Kind::OpenCommunity); }
    static SidebarItemType team(const QUuid &organizationId);

    Kind kind() const { return m_kind; }
    // The UUID payload (shared document/workspace, workspace, team); null otherwise.
    QUuid uuid() const { return m_uuid; }
    // The tag payload; empty otherwise.
    QString tagText() const { return m_text; }
    std::optional<SmartFilterType> filter() const;

    // Identity text: "all", "workspace-<UUID>", "tag-<text>", "smart-<raw value>", ...
    QString id() const;

    friend bool operator==(const SidebarItemType &a, const SidebarItemType &b);
    friend bool operator!=(const SidebarItemType &a, const SidebarItemType &b) { return !(a == b); }

private:
    explicit SidebarItemType(Kind kind) : m_kind(kind) {}
    explicit SidebarItemType(Kind kind, const QUuid &uuid) : m_kind(kind), m_uuid(uuid) {}

    Kind m_kind = Kind::AllDocuments;
    QUuid m_uuid;
    QString m_text;
    SmartFilterType m_filter = SmartFilterType::RecentlyEdited;
};

size_t qHash(const SidebarItemType &type, size_t seed = 0);

// One fixed entry of the "Library" section. Equal when the ids are equal.
class SidebarItem final
{
public:
    SidebarItem(QString id, SidebarItemType type, QString title, QString icon,
                std::optional<theme::DynamicColor> iconColor = std::nullopt, std::optional<int> badge = std::nullopt);

    static const SidebarItem &allDocumentsItem();
    static const SidebarItem &plannerItem();
    static const SidebarItem &favoritesItem();
    static const SidebarItem &recentItem();

    QString id() const { return m_id; }
    SidebarItemType type() const { return m_type; }
    QString title() const { return m_title; }
    // A symbol name (see theme/symbols.h).
    QString icon() const { return m_icon; }
    std::optional<theme::DynamicColor> iconColor() const { return m_iconColor; }
    std::optional<int> badge() const { return m_badge; }

    friend bool operator==(const SidebarItem &a, const SidebarItem &b) { return a.m_id == b.m_id; }
    friend bool operator!=(const SidebarItem &a, const SidebarItem &b) { return !(a == b); }

private:
    QString m_id;
    SidebarItemType m_type;
    QString m_title;
    QString m_icon;
    std::optional<theme::DynamicColor> m_iconColor;
    std::optional<int> m_badge;
};

size_t qHash(const SidebarItem &item, size_t seed = 0);

} // namespace tolvu::sidebar

Q_DECLARE_METATYPE(tolvu::sidebar::SidebarItemType)
