// The page's function vocabulary: every call text sent to the editor page, and the readers of the
// two developer calls' results. Text arguments are escaped so no value can leave its quotes.
#pragma once

#include <editor/editorwebpage.h>

#include <QJsonArray>
#include <QString>
#include <QUuid>
#include <functional>
#include <optional>

namespace tolvu::editor {

class PageFunctions final
{
public:
    PageFunctions() = delete;

    // Backslash → two backslashes, ' → \', line feed → \n, carriage return → \r; nothing else.
    static QString escapeText(const QString &text);
    // A text argument: the escaped text between single quotes.
    static QString quoted(const QString &text);
    // A document or task id argument: the upper-case UUID text between single quotes.
    static QString quotedId(const QUuid &id);

    // initDocument('<document id>', <session configuration JSON>)
    static QString initDocument(const QUuid &documentId, const QString &configurationJson);
    static QString setEditable(bool editable);
    static QString setThemeCSS(const QString &css);
    // The answer to "checkSpelling": a JSON array inserted unchanged.
    static QString nativeSpellCheckResults(const QString &resultsJson);
    static QString nativeSpellCheckResults(const QJsonArray &results);

    // 1 title, 2 heading, 0 body text; any integer is written in decimal.
    static QString toggleHeading(int level);
    // Puts the caret at the end of the text at once (a new, empty document is ready for typing);
    // true when the editor has it and takes typing.
    static QString focusEditor();
    static QString toggleBold();
    static QString toggleItalic();
    static QString toggleUnderline();
    static QString toggleStrike();
    static QString toggleCode();
    static QString toggleHighlight();
    static QString toggleSubscript();
    static QString toggleSuperscript();
    // "left", "center", "right" or "justify".
    static QString setTextAlign(const QString &alignment);
    static QString toggleBulletList();
    static QString toggleOrderedList();
    static QString toggleTaskList();
    static QString insertTaskCard();
    static QString toggleBlockquote();
    static QString toggleCodeBlock();
    static QString setHorizontalRule();
    static QString insertTable();
    static QString insertPromptSnippet();
    // Only six-digit hexadecimal text with a leading number sign makes a call; anything else none.
    static std::optional<QString> setHighlightColor(const std::optional<QString> &hexColour);
    static QString setTaskChecked(int nodeIndex, bool checked);
    static QString setTaskCheckedById(const QUuid &taskId, bool checked);
    // Sets the title and description of the card with that task id; an absent title is written as
    // null (the card keeps its title), an absent description as empty text. With base texts (what the
    // task had before) the page changes only what differs from them, keeping what was typed into the
    // card meanwhile; without, only what differs from the card. True when the page has the card.
    static QString setTaskTextById(const QUuid &taskId, const std::optional<QString> &title,
                                   const std::optional<QString> &description,
                                   const std::optional<QString> &baseTitle = std::nullopt,
                                   const std::optional<QString> &baseDescription = std::nullopt);
    static QString enableSpellCheck(const QString &language);
    static QString disableSpellCheck();
    static QString setSpellCheckLanguage(const QString &language);
    static QString debugDocument();
    static QString healSnippets();

    // The local room of a document open in several pages (no collaboration host). Updates and
    // states are the page's base64 text; seq numbers the room's updates.
    // The page's whole state of the document (base64 text), or null when it shows another one.
    static QString localRoomState(const QUuid &documentId);
    static QString joinLocalRoom(const QUuid &documentId, const QString &state, qint64 seq);
    static QString applyLocalUpdate(const QUuid &documentId, const QString &update, qint64 seq);
    // Loads the open document's stored content again in a new session (the session configuration
    // JSON, as initDocument's), numbering its local-room reports from seq; false when the page shows
    // another document.
    static QString reloadDocument(const QUuid &documentId, const QString &configurationJson, qint64 seq);
    // Shows the stored content read-only while the collaboration server has not answered; true
    // when the page shows it. With the stored content (the document's editor JSON; anything but a
    // JSON object is left out), the page shows that one and seeds an empty room with it: a change
    // written into it since the page opened the document.
    static QString showSavedCopy(const QUuid &documentId,
                                 const std::optional<QByteArray> &storedContent = std::nullopt);
    // Asks the page for the change it holds and has not posted yet; the page posts it, then
    // "handedOver" with the token. True when the answer will come; false when the page has nothing open.
    static QString handOver(qint64 token, qint64 keys = 0);
    // The collaboration room is about to be reset: the session leaves it and shows its text
    // read-only until reloadDocument; false when the page shows another document or has no room.
    static QString leaveRoom(const QUuid &documentId);
    // Access to the document ended: the session leaves its room for good, drops the change it has not
    // posted, turns read-only and posts nothing more; false when the page shows another document.
    static QString endAccess(const QUuid &documentId);
    // The session token the document's room asked for ("roomTokenNeeded"), or null when there is none:
    // the next join of the room carries it. False when the page shows another document.
    static QString setRoomToken(const QUuid &documentId, const std::optional<QString> &token);

    // Sends a call; without a page nothing is sent and the completion never runs.
    static void call(EditorWebPage *page, const QString &callText, EditorWebPage::Completion completion = {});

    // "editorBridge.debugDocument()" with its result logged ("📄 Document debug: …" or the error).
    static void runDebugDocument(EditorWebPage *page);
    // "editorBridge.healSnippets()"; the completion gets (healed, removed).
    static void runHealSnippets(EditorWebPage *page,
                                std::function<void(int healed, int removed)> completion = {});

    static void handleDebugResult(const PageCallResult &result);
    static void handleHealResult(const PageCallResult &result,
                                 const std::function<void(int, int)> &completion);
};

} // namespace tolvu::editor
