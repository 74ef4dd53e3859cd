// The fixed catalogue of editor tools with their titles, symbols, labels, shortcuts and categories.
#pragma once

#include <QKeySequence>
#include <QList>
#include <QString>
#include <optional>

namespace tolvu::editor {

enum class ToolCategory { TextStyles, Formatting, Alignment, Lists, Blocks, Media };

// In case order; the raw values are the case names ("subscript_" and "superscript_" keep their underscore).
enum class EditorTool {
    Title,
    Heading,
    Body,
    Bold,
    Italic,
    Underline,
    Strikethrough,
    Code,
    Highlight,
    Subscript,
    Superscript,
    AlignLeft,
    AlignCenter,
    AlignRight,
    AlignJustify,
    BulletList,
    NumberedList,
    TaskList,
    TaskCard,
    Quote,
    CodeBlock,
    Divider,
    Image,
    Link,
    Table,
    PromptSnippet,
    TextColor,
};

// All 27 tools in case order.
const QList<EditorTool> &allEditorTools();
QString rawValue(EditorTool tool);
std::optional<EditorTool> editorToolFromRaw(const QString &raw);
QString title(EditorTool tool);
QString systemImage(EditorTool tool);
// Display label of the key combination; absent for subscript, superscript, divider, table and text colour.
std::optional<QString> shortcut(EditorTool tool);
// The label's keys, Command read as Ctrl and Option as Alt, as the keyboard handling takes them.
QKeySequence shortcutKeys(EditorTool tool);
// The shortcut as this platform writes it ("Ctrl+Shift+8"); absent where the tool has none.
std::optional<QString> shortcutText(EditorTool tool);
// Shown in place of the symbol: "H1", "H2", "Body" for the three text styles only.
std::optional<QString> textLabel(EditorTool tool);
ToolCategory category(EditorTool tool);

const QList<ToolCategory> &allToolCategories();
// The category's display title, which is also its raw value.
QString rawValue(ToolCategory category);
// Every tool of the category, in case order.
QList<EditorTool> tools(ToolCategory category);

} // namespace tolvu::editor
