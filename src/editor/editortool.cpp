/*
 * Describes the editor's tools in one table fixed at compile time and answers lookups from it. A
 * tool's enum value is its row number, so a lookup by tool is a plain index, while searches by raw
 * name or category walk the rows. Shortcuts are stored once, as their symbol label, and the key
 * sequence and the platform's text are derived from that label.
 */
#include "editortool.h"

#include <array>

namespace tolvu::editor {

namespace {

// Holds plain pointers to literals so that the table can be constexpr; QStrings are made when a
// value is asked for. Only the two columns marked below may be null.
struct ToolInfo
{
    EditorTool tool;
    const char16_t *raw;
    const char16_t *title;
    const char16_t *systemImage;
    const char16_t *shortcut; // null: none
    const char16_t *textLabel; // null: none
    ToolCategory category;
};

using C = ToolCategory;
using T = EditorTool;

// Rows must stand in the order of the EditorTool cases. A new tool needs an enum case, a row at
// the same position and a larger array size, all three together.
constexpr std::array<ToolInfo, 27> catalogue{{
    {T::Title, u"title", u"Title", u"textformat.size.larger", u"⌘1", u"H1", C::TextStyles},
    {T::Heading, u"heading", u"Heading", u"textformat.size", u"⌘2", u"H2", C::TextStyles},
    {T::Body, u"body", u"Body", u"textformat", u"⌘0", u"Body", C::TextStyles},
    {T::Bold, u"bold", u"Bold", u"bold", u"⌘B", nullptr, C::Formatting},
    {T::Italic, u"italic", u"Italic", u"italic", u"⌘I", nullptr, C::Formatting},
    {T::Underline, u"underline", u"Underline", u"underline", u"⌘U", nullptr, C::Formatting},
    {T::Strikethrough, u"strikethrough", u"Strikethrough", u"strikethrough", u"⌘⇧X", nullptr, C::Formatting},
    {T::Code, u"code", u"Code", u"chevron.left.forwardslash.chevron.right", u"⌘E", nullptr, C::Formatting},
    {T::Highlight, u"highlight", u"Highlight", u"highlighter", u"⌘⇧H", nullptr, C::Formatting},
    {T::Subscript, u"subscript_", u"Subscript", u"textformat.subscript", nullptr, nullptr, C::Formatting},
    {T::Superscript, u"superscript_", u"Superscript", u"textformat.superscript", nullptr, nullptr, C::Formatting},
    {T::AlignLeft, u"alignLeft", u"Align Left", u"text.alignleft", u"⌘⇧L", nullptr, C::Alignment},
    {T::AlignCenter, u"alignCenter", u"Align Center", u"text.aligncenter", u"⌘⇧E", nullptr, C::Alignment},
    {T::AlignRight, u"alignRight", u"Align Right", u"text.alignright", u"⌘⇧R", nullptr, C::Alignment},
    {T::AlignJustify, u"alignJustify", u"Align Justify", u"text.justify", u"⌘⇧J", nullptr, C::Alignment},
    {T::BulletList, u"bulletList", u"Bullets", u"list.bullet", u"⌘⇧8", nullptr, C::Lists},
    {T::NumberedList, u"numberedList", u"Numbers", u"list.number", u"⌘⇧7", nullptr, C::Lists},
    {T::TaskList, u"taskList", u"Tasks", u"checklist", u"⌘⇧9", nullptr, C::Lists},
    {T::TaskCard, u"taskCard", u"Task Card", u"checklist.unchecked", u"⌘⇧T", nullptr, C::Lists},
    {T::Quote, u"quote", u"Quote", u"text.quote", u"⌘⇧B", nullptr, C::Blocks},
    {T::CodeBlock, u"codeBlock", u"Code Block", u"curlybraces", u"⌘⌥C", nullptr, C::Blocks},
    {T::Divider, u"divider", u"Divider", u"minus", nullptr, nullptr, C::Blocks},
    {T::Image, u"image", u"Image", u"photo", u"⌘⇧I", nullptr, C::Media},
    {T::Link, u"link", u"Link", u"link", u"⌘K", nullptr, C::Media},
    {T::Table, u"table", u"Table", u"tablecells", nullptr, nullptr, C::Media},
    {T::PromptSnippet, u"promptSnippet", u"Prompt Snippet", u"sparkles", u"⌘⇧P", nullptr, C::Media},
    {T::TextColor, u"textColor", u"Text Color", u"paintpalette", nullptr, nullptr, C::Formatting},
}};

// Catches swapped rows at compile time. It also catches a missing one: the unfilled last row would
// be zeroed and so read as Title, whose value 0 does not match index 26.
constexpr bool catalogueFollowsCaseOrder()
{
    for (std::size_t i = 0; i < catalogue.size(); ++i) {
        if (std::size_t(catalogue[i].tool) != i)
            return false;
    }
    return true;
}
static_assert(catalogueFollowsCaseOrder());

// The index is not checked at run time; it relies on the static_assert above and on the value
// being a real enum case.
const ToolInfo &info(EditorTool tool)
{
    return catalogue[std::size_t(tool)];
}

// Reads up to the terminating null. The optional columns are tested for null before they come
// here, so an absent entry gives no value, not an empty string.
QString text(const char16_t *value)
{
    return QString::fromUtf16(value);
}

} // namespace

const QList<EditorTool> &allEditorTools()
{
    // Built on the first call and kept for the rest of the run, so the returned reference stays
    // valid.
    static const QList<EditorTool> tools = [] {
        QList<EditorTool> list;
        for (const ToolInfo &entry : catalogue)
            list.append(entry.tool);
        return list;
    }();
    return tools;
}

QString rawValue(EditorTool tool)
{
    return text(info(tool).raw);
}

// Matches the whole raw name exactly: "subscript_" finds a tool, "subscript" does not.
std::optional<EditorTool> editorToolFromRaw(const QString &raw)
{
    for (const ToolInfo &entry : catalogue) {
        if (raw == text(entry.raw))
            return entry.tool;
    }
    return std::nullopt;
}

QString title(EditorTool tool)
{
    return text(info(tool).title);
}

QString systemImage(EditorTool tool)
{
    return text(info(tool).systemImage);
}

std::optional<QString> shortcut(EditorTool tool)
{
    const char16_t *value = info(tool).shortcut;
    return value ? std::optional<QString>(text(value)) : std::nullopt;
}

// Reads the label symbol by symbol: ⌘⇧8 becomes "Ctrl+Shift+8" and ⌘⌥C becomes "Ctrl+Alt+C". Each
// symbol used is a single UTF-16 unit, so going through it by QChar splits none. On macOS Qt takes
// "Ctrl" as the Command key.
QKeySequence shortcutKeys(EditorTool tool)
{
    const std::optional<QString> label = shortcut(tool);
    if (!label)
        return {};
    QStringList keys;
    for (const QChar c : *label) {
        if (c == u'⌘')
            keys.append(QStringLiteral("Ctrl"));
        else if (c == u'⇧')
            keys.append(QStringLiteral("Shift"));
        else if (c == u'⌥')
            keys.append(QStringLiteral("Alt"));
        else
            keys.append(QString(c));
    }
    // The portable form reads the English key names in any interface language, which the names put
    // together above depend on.
    return QKeySequence::fromString(keys.join(u'+'), QKeySequence::PortableText);
}

std::optional<QString> shortcutText(EditorTool tool)
{
    const QKeySequence keys = shortcutKeys(tool);
    // A tool without a label yields an empty sequence, which is turned back into "none" here.
    return keys.isEmpty() ? std::nullopt : std::optional<QString>(keys.toString(QKeySequence::NativeText));
}

std::optional<QString> textLabel(EditorTool tool)
{
    const char16_t *value = info(tool).textLabel;
    return value ? std::optional<QString>(text(value)) : std::nullopt;
}

ToolCategory category(EditorTool tool)
{
    return info(tool).category;
}

const QList<ToolCategory> &allToolCategories()
{
    // This order is written out by hand, so a new category must be added here as well as in
    // rawValue().
    static const QList<ToolCategory> categories{C::TextStyles, C::Formatting, C::Alignment,
                                                C::Lists,      C::Blocks,     C::Media};
    return categories;
}

QString rawValue(ToolCategory category)
{
    switch (category) {
    case C::TextStyles:
        return QStringLiteral("Text Styles");
    case C::Formatting:
        return QStringLiteral("Formatting");
    case C::Alignment:
        return QStringLiteral("Alignment");
    case C::Lists:
        return QStringLiteral("Lists");
    case C::Blocks:
        return QStringLiteral("Blocks");
    case C::Media:
        return QStringLiteral("Media");
    }
    // Reached only for a value outside the enum.
    return {};
}

// The order is that of the table, so TextColor, its last row, comes at the end of Formatting,
// after Superscript.
QList<EditorTool> tools(ToolCategory category)
{
    QList<EditorTool> result;
    for (const ToolInfo &entry : catalogue) {
        if (entry.category == category)
            result.append(entry.tool);
    }
    return result;
}

} // namespace tolvu::editor
