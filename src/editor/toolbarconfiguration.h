// The user's toolbar layout: tool and separator entries kept under "toolbar.configuration.v3".
#pragma once

#include <editor/editortool.h>

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QSet>
#include <optional>

namespace tolvu::core {
class Settings;
}

namespace tolvu::editor {

// One position of the toolbar: a tool, or a separator between groups.
class ToolbarEntry final
{
public:
    static ToolbarEntry tool(EditorTool tool) { return ToolbarEntry(tool); }
    static ToolbarEntry separator() { return ToolbarEntry(std::nullopt); }

    bool isSeparator() const { return !m_tool.has_value(); }
    // The entry's tool; absent for a separator.
    std::optional<EditorTool> editorTool() const { return m_tool; }

    // "tool-<raw value>"; a separator gets a fresh "separator-<uuid>" on every call.
    QString id() const;

    // {"type": "tool", "tool": "<raw value>"} or {"type": "separator"}.
    QJsonObject toJson() const;
    // Absent when "type" is not text, or a non-separator lacks a known "tool".
    static std::optional<ToolbarEntry> fromJson(const QJsonValue &value);

    // All separators are equal; tools are equal when their tools are.
    friend bool operator==(const ToolbarEntry &a, const ToolbarEntry &b) { return a.m_tool == b.m_tool; }

private:
    explicit ToolbarEntry(std::optional<EditorTool> tool) : m_tool(tool) {}
    std::optional<EditorTool> m_tool;
};

size_t qHash(const ToolbarEntry &entry, size_t seed = 0);

class ToolbarConfiguration final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ToolbarConfiguration)

public:
    static const QString settingsKey; // "toolbar.configuration.v3"

    // Starts with the default layout and loads the stored one at once; null means the process-wide settings.
    explicit ToolbarConfiguration(core::Settings *settings = nullptr, QObject *parent = nullptr);

    // title, heading, body | bold, italic | bulletList, taskCard, table, promptSnippet.
    static QList<ToolbarEntry> defaultLayout();

    QList<ToolbarEntry> visibleItems() const { return m_visibleItems; }
    // Stores the list; notifies only when it differs from the current one. Does not save.
    void setVisibleItems(const QList<ToolbarEntry> &items);

    QList<EditorTool> visibleTools() const;
    // Every tool, in case order, that is not visible.
    QList<EditorTool> hiddenTools() const;
    // The runs of tools between separators; never an empty run.
    QList<QList<EditorTool>> groupedTools() const;

    // Moves the entries at `offsets` before the entry at `destination` of the unmoved list (the end
    // when it equals the length), keeping their order. Always notifies and saves.
    void moveItems(const QSet<int> &offsets, int destination);
    // Appends the tool unless it is already visible.
    void addTool(EditorTool tool);
    void addSeparator();
    // Ignores an index outside the list.
    void removeItem(int index);

    void save();
    // Replaces the list with the stored one when it decodes as a whole; otherwise keeps the list.
    void load();

    static QByteArray encode(const QList<ToolbarEntry> &items);
    static std::optional<QList<ToolbarEntry>> decode(const QByteArray &data);

signals:
    void visibleItemsChanged();

private:
    core::Settings *settings() const;

    core::Settings *m_settings = nullptr;
    QList<ToolbarEntry> m_visibleItems;
};

} // namespace tolvu::editor
