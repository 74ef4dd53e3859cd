// The texts of a document that follow its editor JSON when the native side writes that JSON itself.
#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

namespace tolvu::model {
class Document;
}

namespace tolvu::lifecycle {

// The plain text the editor page reports for editor JSON, as its getText gives it: the text runs in
// order, a blank line before every block but the first node, a line break for a hard break. None
// when the content is not an editor document (not JSON, or a root without a "content" array).
std::optional<QString> editorPlainText(const QByteArray &content);

// Stores content written into a document that no editor page holds (a task's card changed from a
// task view), with the plain text, word count, title and summary the page would report for it, as
// autosave derives them; a change that leaves the text as it was (a tick) writes only the content.
// True when the title or summary changed: what the registry carries of the document.
bool writeStoredContent(model::Document *document, const QByteArray &content);

} // namespace tolvu::lifecycle
