/*
 * Derives a document's plain text from its editor JSON and keeps the fields that depend on that
 * text in step with the content. editorPlainText parses the JSON and sends one TextWalk through
 * the top nodes in order, so the collected text and the separator state carry over from node to
 * node. writeStoredContent runs it on the old and the new content and goes on to the derived
 * fields only when the texts differ.
 */
#include "editortext.h"

#include "autosavemanager.h"

#include <core/text.h>
#include <model/document.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace tolvu::lifecycle {

namespace {

const QString kType = QStringLiteral("type");
const QString kContent = QStringLiteral("content");
const QString kText = QStringLiteral("text");
const QString kHardBreak = QStringLiteral("hardBreak");

// Walks depth first and writes a separator on entering a block, not on leaving it, so no blank
// line trails. A paragraph with "A", a hard break and "B", then a paragraph with "C", gives
// "A\nB\n\nC".
struct TextWalk
{
    QString text;
    // Only the document's first node sits at position 0, where no separator goes.
    bool atStart = true;

    void visit(const QJsonValue &value)
    {
        const QJsonObject node = value.toObject();
        const QJsonValue type = node.value(kType);
        // A value that is no object turns into an empty one above, so it ends here too; the
        // children of an untyped node are not visited.
        if (!type.isString())
            return;
        const QString name = type.toString();
        // Text and hard breaks are the schema's only inline nodes; every other node is a block.
        const bool isInline = name == kText || name == kHardBreak;
        if (!isInline && !atStart)
            text += QStringLiteral("\n\n");
        atStart = false;
        if (name == kHardBreak) {
            text += u'\n';
            return;
        }
        if (name == kText) {
            text += node.value(kText).toString();
            return;
        }
        const QJsonArray children = node.value(kContent).toArray();
        for (const QJsonValue &child : children)
            visit(child);
    }
};

} // namespace

std::optional<QString> editorPlainText(const QByteArray &content)
{
    const QJsonDocument json = QJsonDocument::fromJson(content);
    if (!json.isObject())
        return std::nullopt;
    const QJsonValue top = json.object().value(kContent);
    if (!top.isArray())
        return std::nullopt;
    TextWalk walk;
    const QJsonArray nodes = top.toArray();
    for (const QJsonValue &node : nodes)
        walk.visit(node);
    return walk.text;
}

bool writeStoredContent(model::Document *document, const QByteArray &content)
{
    // Must be read before setContent replaces it, as the comparison below needs the old text.
    const std::optional<QByteArray> before = document->content();
    document->setContent(content);
    const std::optional<QString> text = editorPlainText(content);
    // Content that is no editor document is stored all the same, but leaves the other fields
    // alone. A document without earlier content has nothing to compare and goes on.
    if (!text || (before && editorPlainText(*before) == text))
        return false;
    if (document->plainText() != *text)
        document->setPlainText(*text);
    const int words = core::countWords(*text);
    if (document->wordCount() != words)
        document->setWordCount(words);
    bool announced = false;
    const DerivedTitle derived = deriveTitleAndSummary(*text);
    // No derived title means the present one stays, whereas the summary below is taken over
    // whatever it is.
    if (derived.title && *derived.title != document->title()) {
        document->setTitle(*derived.title);
        announced = true;
    }
    if (derived.summary != document->summary()) {
        document->setSummary(derived.summary);
        announced = true;
    }
    return announced;
}

} // namespace tolvu::lifecycle
