/*
 * Keeps an ordered list of toolbar entries, starting from a built-in layout and replacing it with
 * the stored JSON when that decodes. Moving, adding and removing follow one path: change the list,
 * emit visibleItemsChanged, then save. Replacing the whole list notifies but leaves saving to the
 * caller. The visible, hidden and grouped tools are computed from the list on each call, so there
 * is no second copy to keep in step.
 */
#include "toolbarconfiguration.h"

#include <core/settings.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QSet>
#include <QUuid>

namespace tolvu::editor {

const QString ToolbarConfiguration::settingsKey = QStringLiteral("toolbar.configuration.v3");

QString ToolbarEntry::id() const
{
    if (m_tool)
        return QStringLiteral("tool-") + rawValue(*m_tool);
    // A separator has no identity of its own, so a caller that needs a stable id must keep the
    // returned string.
    return QStringLiteral("separator-") + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

QJsonObject ToolbarEntry::toJson() const
{
    if (!m_tool)
        return QJsonObject{{QStringLiteral("type"), QStringLiteral("separator")}};
    return QJsonObject{{QStringLiteral("type"), QStringLiteral("tool")}, {QStringLiteral("tool"), rawValue(*m_tool)}};
}

std::optional<ToolbarEntry> ToolbarEntry::fromJson(const QJsonValue &value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    const QJsonValue type = object.value(QStringLiteral("type"));
    if (!type.isString())
        return std::nullopt;
    // Any "type" text other than "separator" falls through to the tool branch, where "tool"
    // decides.
    if (type.toString() == QStringLiteral("separator"))
        return separator();
    const QJsonValue raw = object.value(QStringLiteral("tool"));
    if (!raw.isString())
        return std::nullopt;
    const std::optional<EditorTool> decoded = editorToolFromRaw(raw.toString());
    if (!decoded)
        return std::nullopt;
    return tool(*decoded);
}

// Has to agree with operator==: separators are all equal, so they share one hash, and a tool
// hashes by its raw value. The 0 or 1 mixed into the seed tells the two kinds apart.
size_t qHash(const ToolbarEntry &entry, size_t seed)
{
    const std::optional<EditorTool> tool = entry.editorTool();
    return tool ? ::qHash(rawValue(*tool), ::qHash(0, seed)) : ::qHash(1, seed);
}

ToolbarConfiguration::ToolbarConfiguration(core::Settings *settings, QObject *parent)
    : QObject(parent), m_settings(settings), m_visibleItems(defaultLayout())
{
    // The default layout is already in place, so it survives when nothing is stored or the stored
    // value fails to decode.
    load();
}

QList<ToolbarEntry> ToolbarConfiguration::defaultLayout()
{
    using T = EditorTool;
    const auto tool = &ToolbarEntry::tool;
    return {tool(T::Title),      tool(T::Heading),  tool(T::Body),  ToolbarEntry::separator(),
            tool(T::Bold),       tool(T::Italic),   ToolbarEntry::separator(),
            tool(T::BulletList), tool(T::TaskCard), tool(T::Table), tool(T::PromptSnippet)};
}

void ToolbarConfiguration::setVisibleItems(const QList<ToolbarEntry> &items)
{
    // Also keeps load() from notifying when the stored layout equals the current one.
    if (items == m_visibleItems)
        return;
    m_visibleItems = items;
    emit visibleItemsChanged();
}

QList<EditorTool> ToolbarConfiguration::visibleTools() const
{
    QList<EditorTool> result;
    for (const ToolbarEntry &entry : m_visibleItems) {
        if (const std::optional<EditorTool> tool = entry.editorTool())
            result.append(*tool);
    }
    return result;
}

QList<EditorTool> ToolbarConfiguration::hiddenTools() const
{
    const QList<EditorTool> visible = visibleTools();
    const QSet<EditorTool> shown(visible.cbegin(), visible.cend());
    QList<EditorTool> result;
    for (EditorTool tool : allEditorTools()) {
        if (!shown.contains(tool))
            result.append(tool);
    }
    return result;
}

// The last group is the open run. A separator closes it only when it holds a tool, so leading and
// doubled separators add nothing: Title, separator, separator, Bold gives [[Title], [Bold]].
QList<QList<EditorTool>> ToolbarConfiguration::groupedTools() const
{
    QList<QList<EditorTool>> groups{{}};
    for (const ToolbarEntry &entry : m_visibleItems) {
        if (const std::optional<EditorTool> tool = entry.editorTool())
            groups.last().append(*tool);
        else if (!groups.last().isEmpty())
            groups.append(QList<EditorTool>{});
    }
    // Still empty after a trailing separator, or when the list holds no tools at all.
    if (groups.last().isEmpty())
        groups.removeLast();
    return groups;
}

// Both arguments count positions in the list before the move. With A, B, C, D, offsets {0} and
// destination 3, before is B, C and after is D, giving B, C, A, D. Offsets outside the list match
// no entry and are ignored.
void ToolbarConfiguration::moveItems(const QSet<int> &offsets, int destination)
{
    const int count = int(m_visibleItems.size());
    destination = std::clamp(destination, 0, count);
    QList<ToolbarEntry> before;
    QList<ToolbarEntry> moved;
    QList<ToolbarEntry> after;
    for (int i = 0; i < count; ++i) {
        const ToolbarEntry &entry = m_visibleItems.at(i);
        if (offsets.contains(i))
            moved.append(entry);
        else if (i < destination)
            before.append(entry);
        else
            after.append(entry);
    }
    m_visibleItems = before + moved + after;
    emit visibleItemsChanged();
    save();
}

void ToolbarConfiguration::addTool(EditorTool tool)
{
    if (visibleTools().contains(tool))
        return;
    m_visibleItems.append(ToolbarEntry::tool(tool));
    // Directly connected slots run before save(), so they see the new list while the settings
    // still hold the old one.
    emit visibleItemsChanged();
    save();
}

void ToolbarConfiguration::addSeparator()
{
    m_visibleItems.append(ToolbarEntry::separator());
    emit visibleItemsChanged();
    save();
}

void ToolbarConfiguration::removeItem(int index)
{
    if (index < 0 || index >= m_visibleItems.size())
        return;
    m_visibleItems.removeAt(index);
    emit visibleItemsChanged();
    save();
}

QByteArray ToolbarConfiguration::encode(const QList<ToolbarEntry> &items)
{
    QJsonArray array;
    for (const ToolbarEntry &entry : items)
        array.append(entry.toJson());
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

std::optional<QList<ToolbarEntry>> ToolbarConfiguration::decode(const QByteArray &data)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError || !document.isArray())
        return std::nullopt;
    QList<ToolbarEntry> items;
    for (const QJsonValue &value : document.array()) {
        const std::optional<ToolbarEntry> entry = ToolbarEntry::fromJson(value);
        // One unreadable entry rejects the whole list, so a layout is never loaded with gaps.
        if (!entry)
            return std::nullopt;
        items.append(*entry);
    }
    return items;
}

void ToolbarConfiguration::save()
{
    settings()->setValue(settingsKey, encode(m_visibleItems));
}

void ToolbarConfiguration::load()
{
    const QVariant stored = settings()->value(settingsKey);
    if (!stored.isValid())
        return;
    // A stored empty array decodes to an empty list, so a toolbar the user emptied stays empty
    // instead of returning to the default.
    if (const std::optional<QList<ToolbarEntry>> items = decode(stored.toByteArray()))
        setVisibleItems(*items);
}

core::Settings *ToolbarConfiguration::settings() const
{
    // Looked up on each use: with no settings given, the process-wide instance is fetched anew and
    // not kept.
    return m_settings ? m_settings : core::Settings::instance();
}

} // namespace tolvu::editor
