/*
 * Builds the JavaScript text of the calls made into the editor page, and reads the answers of the
 * debug and heal calls. Most builders go through bridgeCall(), which pastes its arguments in
 * unchanged, so text must first pass quoted() and ids quotedId(), while JSON goes in bare as a
 * literal. Building a call has no effect on a page: the text runs once call() hands it to
 * runJavaScript(). The answers of runDebugDocument() and runHealSnippets() arrive later, in
 * handleDebugResult() and handleHealResult(), which log them.
 */
#include "pagefunctions.h"

#include "bridgetext.h"

#include <core/log.h>
#include <core/uuid.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

namespace tolvu::editor {

namespace {

// The arguments must already be valid JavaScript, separated by commas; nothing is escaped here.
// "toggleHeading" with "2" gives editorBridge.toggleHeading(2), and without arguments the
// parentheses stay empty.
QString bridgeCall(const char *name, const QString &arguments = {})
{
    return QStringLiteral("editorBridge.") + QLatin1String(name) + u'(' + arguments + u')';
}

// Integers only: JSON numbers with a fraction, and any other kind, read as missing.
std::optional<int> integer(const QVariant &value)
{
    bool ok = false;
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        return value.toInt();
    case QMetaType::Double: {
        const double d = value.toDouble(&ok);
        // The trip through int drops a fraction: 3.0 comes back equal and is taken as 3, while 2.5
        // comes back as 2.0 and reads as missing.
        if (ok && d == double(int(d)))
            return int(d);
        return std::nullopt;
    }
    default:
        return std::nullopt;
    }
}

// A textual description of a dictionary answer: its JSON text.
QString describe(const QVariantMap &map)
{
    return QString::fromUtf8(QJsonDocument(QJsonObject::fromVariantMap(map)).toJson(QJsonDocument::Compact));
}

} // namespace

// Makes text fit between single quotes in a script. One pass over the input means the backslashes
// it adds are not escaped again: it's becomes it\'s, and a line break becomes the two characters
// \n, since a raw one would end the string literal with a syntax error.
QString PageFunctions::escapeText(const QString &text)
{
    QString escaped;
    escaped.reserve(text.size() + 8);
    for (const QChar c : text) {
        switch (c.unicode()) {
        case u'\\':
            escaped += QStringLiteral("\\\\");
            break;
        case u'\'':
            escaped += QStringLiteral("\\'");
            break;
        case u'\n':
            escaped += QStringLiteral("\\n");
            break;
        case u'\r':
            escaped += QStringLiteral("\\r");
            break;
        default:
            escaped += c;
        }
    }
    return escaped;
}

QString PageFunctions::quoted(const QString &text)
{
    return u'\'' + escapeText(text) + u'\'';
}

// Needs no escapeText(): the text form of a UUID holds no quote, backslash or line break.
QString PageFunctions::quotedId(const QUuid &id)
{
    return u'\'' + core::uuidText(id) + u'\'';
}

// The one builder that calls a global function instead of a method of editorBridge. The
// configuration is pasted in as an object literal, so it must be complete, valid JSON; quoting it
// would hand the page a string.
QString PageFunctions::initDocument(const QUuid &documentId, const QString &configurationJson)
{
    return QStringLiteral("initDocument(") + quotedId(documentId) + QStringLiteral(", ") + configurationJson +
           u')';
}

QString PageFunctions::setEditable(bool editable)
{
    return bridgeCall("setEditable", boolText(editable));
}

// Style sheets usually span lines and may hold quotes, so they depend on the escaping in quoted().
QString PageFunctions::setThemeCSS(const QString &css)
{
    return bridgeCall("setThemeCSS", quoted(css));
}

// Takes JSON that is already serialised and passes it on unchecked; the overload for QJsonArray
// serialises its array and ends here.
QString PageFunctions::nativeSpellCheckResults(const QString &resultsJson)
{
    return bridgeCall("nativeSpellCheckResults", resultsJson);
}

QString PageFunctions::nativeSpellCheckResults(const QJsonArray &results)
{
    return nativeSpellCheckResults(QString::fromUtf8(QJsonDocument(results).toJson(QJsonDocument::Compact)));
}

// The level is passed on as given, with no range check.
QString PageFunctions::toggleHeading(int level)
{
    return bridgeCall("toggleHeading", QString::number(level));
}
QString PageFunctions::focusEditor()
{
    return bridgeCall("focusEditor");
}
QString PageFunctions::toggleBold()
{
    return bridgeCall("toggleBold");
}
QString PageFunctions::toggleItalic()
{
    return bridgeCall("toggleItalic");
}
QString PageFunctions::toggleUnderline()
{
    return bridgeCall("toggleUnderline");
}
QString PageFunctions::toggleStrike()
{
    return bridgeCall("toggleStrike");
}
QString PageFunctions::toggleCode()
{
    return bridgeCall("toggleCode");
}
QString PageFunctions::toggleHighlight()
{
    return bridgeCall("toggleHighlight");
}
QString PageFunctions::toggleSubscript()
{
    return bridgeCall("toggleSubscript");
}
QString PageFunctions::toggleSuperscript()
{
    return bridgeCall("toggleSuperscript");
}
QString PageFunctions::setTextAlign(const QString &alignment)
{
    return bridgeCall("setTextAlign", quoted(alignment));
}
QString PageFunctions::toggleBulletList()
{
    return bridgeCall("toggleBulletList");
}
QString PageFunctions::toggleOrderedList()
{
    return bridgeCall("toggleOrderedList");
}
QString PageFunctions::toggleTaskList()
{
    return bridgeCall("toggleTaskList");
}
QString PageFunctions::insertTaskCard()
{
    return bridgeCall("insertTaskCard");
}
QString PageFunctions::toggleBlockquote()
{
    return bridgeCall("toggleBlockquote");
}
QString PageFunctions::toggleCodeBlock()
{
    return bridgeCall("toggleCodeBlock");
}
QString PageFunctions::setHorizontalRule()
{
    return bridgeCall("setHorizontalRule");
}
QString PageFunctions::insertTable()
{
    return bridgeCall("insertTable");
}
QString PageFunctions::insertPromptSnippet()
{
    return bridgeCall("insertPromptSnippet");
}

// Gives no call at all for a missing colour or one not written as # and six hex digits: "#fef08a"
// passes, "#fff" and "yellow" do not. The caller has to handle the empty result.
std::optional<QString> PageFunctions::setHighlightColor(const std::optional<QString> &hexColour)
{
    static const QRegularExpression hex(QStringLiteral("^#[0-9A-Fa-f]{6}$"));
    if (!hexColour || !hex.match(*hexColour).hasMatch())
        return std::nullopt;
    return bridgeCall("setHighlightColor", quoted(*hexColour));
}

QString PageFunctions::setTaskChecked(int nodeIndex, bool checked)
{
    return bridgeCall("setTaskChecked",
                      QString::number(nodeIndex) + QStringLiteral(", ") + boolText(checked));
}

QString PageFunctions::setTaskCheckedById(const QUuid &taskId, bool checked)
{
    return bridgeCall("setTaskCheckedById", quotedId(taskId) + QStringLiteral(", ") + boolText(checked));
}

// A missing title is sent as null and so stays distinct from an empty one, but a missing
// description is sent as '' and looks the same as an empty one.
QString PageFunctions::setTaskTextById(const QUuid &taskId, const std::optional<QString> &title,
                                       const std::optional<QString> &description,
                                       const std::optional<QString> &baseTitle,
                                       const std::optional<QString> &baseDescription)
{
    const auto textOrNull = [](const std::optional<QString> &text) {
        return text ? quoted(*text) : QStringLiteral("null");
    };
    QString arguments = quotedId(taskId) + QStringLiteral(", ") + textOrNull(title) + QStringLiteral(", ") +
                        quoted(description.value_or(QString()));
    // The base texts go by position, so if either is given both are sent, a missing one as null.
    // Title A, no description and base title B end in 'A', '', 'B', null; with neither base the
    // call stops after the description.
    if (baseTitle || baseDescription)
        arguments += QStringLiteral(", ") + textOrNull(baseTitle) + QStringLiteral(", ") + textOrNull(baseDescription);
    return bridgeCall("setTaskTextById", arguments);
}

QString PageFunctions::enableSpellCheck(const QString &language)
{
    return bridgeCall("enableSpellCheck", quoted(language));
}

QString PageFunctions::disableSpellCheck()
{
    return bridgeCall("disableSpellCheck");
}

QString PageFunctions::setSpellCheckLanguage(const QString &language)
{
    return bridgeCall("setSpellCheckLanguage", quoted(language));
}

QString PageFunctions::debugDocument()
{
    return bridgeCall("debugDocument");
}
QString PageFunctions::healSnippets()
{
    return bridgeCall("healSnippets");
}

QString PageFunctions::localRoomState(const QUuid &documentId)
{
    return bridgeCall("localRoomState", quotedId(documentId));
}

// LocalRoomRelay passes an empty state when no page of the room has one; it arrives as '' and the
// page then loads the stored content. The sequence number goes in as a bare number.
QString PageFunctions::joinLocalRoom(const QUuid &documentId, const QString &state, qint64 seq)
{
    return bridgeCall("joinLocalRoom", quotedId(documentId) + QStringLiteral(", ") + quoted(state) +
                                           QStringLiteral(", ") + QString::number(seq));
}

QString PageFunctions::applyLocalUpdate(const QUuid &documentId, const QString &update, qint64 seq)
{
    return bridgeCall("applyLocalUpdate", quotedId(documentId) + QStringLiteral(", ") + quoted(update) +
                                              QStringLiteral(", ") + QString::number(seq));
}

// The configuration goes in as bare JSON, as in initDocument(); seq is the number the page's new
// session counts from.
QString PageFunctions::reloadDocument(const QUuid &documentId, const QString &configurationJson, qint64 seq)
{
    return bridgeCall("reloadDocument", quotedId(documentId) + QStringLiteral(", ") + configurationJson +
                                            QStringLiteral(", ") + QString::number(seq));
}

QString PageFunctions::showSavedCopy(const QUuid &documentId, const std::optional<QByteArray> &storedContent)
{
    // The stored content goes in read and written again, so only a JSON object can reach the page.
    const QJsonDocument stored =
        storedContent ? QJsonDocument::fromJson(*storedContent) : QJsonDocument();
    // Missing content, text that does not parse and JSON whose top level is an array all end here,
    // and the page is given the id alone.
    if (!stored.isObject())
        return bridgeCall("showSavedCopy", quotedId(documentId));
    return bridgeCall("showSavedCopy", quotedId(documentId) + QStringLiteral(", ") +
                                           QString::fromUtf8(stored.toJson(QJsonDocument::Compact)));
}

// The token names the hand-over being asked for, and keys is the number of key presses the page
// should wait for before it answers.
QString PageFunctions::handOver(qint64 token, qint64 keys)
{
    return bridgeCall("handOver", QString::number(token) + QStringLiteral(", ") + QString::number(keys));
}

QString PageFunctions::leaveRoom(const QUuid &documentId)
{
    return bridgeCall("leaveRoom", quotedId(documentId));
}

QString PageFunctions::endAccess(const QUuid &documentId)
{
    return bridgeCall("endAccess", quotedId(documentId));
}

// Without a token the page gets the literal null, not an empty string.
QString PageFunctions::setRoomToken(const QUuid &documentId, const std::optional<QString> &token)
{
    return bridgeCall("setRoomToken", quotedId(documentId) + QStringLiteral(", ") +
                                          (token ? quoted(*token) : QStringLiteral("null")));
}

void PageFunctions::call(EditorWebPage *page, const QString &callText, EditorWebPage::Completion completion)
{
    // With no page the completion is dropped without being called, so callers must not count on it
    // to finish their work.
    if (!page)
        return;
    page->runJavaScript(callText, std::move(completion));
}

void PageFunctions::runDebugDocument(EditorWebPage *page)
{
    call(page, debugDocument(), [](const PageCallResult &result) { handleDebugResult(result); });
}

void PageFunctions::runHealSnippets(EditorWebPage *page, std::function<void(int, int)> completion)
{
    // The completion is moved into the closure because the answer comes after this method has
    // returned. It is not called when the page is null or goes away before answering.
    call(page, healSnippets(), [completion = std::move(completion)](const PageCallResult &result) {
        handleHealResult(result, completion);
    });
}

void PageFunctions::handleDebugResult(const PageCallResult &result)
{
    if (result.error) {
        core::Log::write(QStringLiteral("❌ Error debugging document: ") + *result.error);
        return;
    }
    // An answer that is not a dictionary is ignored without a log line.
    if (result.value.typeId() == QMetaType::QVariantMap)
        core::Log::write(QStringLiteral("📄 Document debug: ") + describe(result.value.toMap()));
}

// Calls the completion, if there is one, exactly once for each result. An error or an answer of
// another kind reports (0, 0), so the caller cannot tell these from a document with nothing to
// heal; only the error is logged.
void PageFunctions::handleHealResult(const PageCallResult &result,
                                     const std::function<void(int, int)> &completion)
{
    if (result.error) {
        core::Log::write(QStringLiteral("❌ Error healing document: ") + *result.error);
        if (completion)
            completion(0, 0);
        return;
    }
    if (result.value.typeId() != QMetaType::QVariantMap) {
        if (completion)
            completion(0, 0);
        return;
    }
    const QVariantMap map = result.value.toMap();
    // Each count is read by itself, and a missing or fractional one becomes 0: healed 2.0 without
    // removed reports (2, 0).
    const int healed = integer(map.value(QStringLiteral("healed"))).value_or(0);
    const int removed = integer(map.value(QStringLiteral("removed"))).value_or(0);
    core::Log::write(QStringLiteral("✅ Healed document: healed=") + QString::number(healed) +
                     QStringLiteral(", removed=") + QString::number(removed));
    if (completion)
        completion(healed, removed);
}

} // namespace tolvu::editor
