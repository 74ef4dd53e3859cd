// The bridge's coordinator: takes a page (parked, pre-warmed or new), loads the editor page, turns the
// page's "tiptap" messages into the host's callbacks, and pushes document, stylesheet and edit right.
#pragma once

#include <editor/editorstate.h>
#include <editor/editorwebpage.h>
#include <editor/endedaccess.h>
#include <editor/localroomrelay.h>
#include <editor/postedblocks.h>
#include <editor/serverroomresets.h>
#include <editor/webengine/editorpagesource.h>
#include <editor/webengine/editorwebviewcache.h>

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QUuid>
#include <functional>
#include <memory>
#include <optional>

namespace tolvu::editor {
class SpellingService;
} // namespace tolvu::editor

namespace tolvu::editor::webengine {

// What the host asks the bridge to show; the host builds a new one whenever its state changes and
// hands it to TiptapCollabWebView::updateDescription.
//
// Callbacks run on the main thread. onReady runs at once when the page reports "ready" (and on the
// next turn of the event loop for a parked page); the others run on the next turn, in the order the
// page's messages arrived, with the description current at that moment. None runs after the
// TiptapCollabWebView (or the coordinator) has been destroyed.
struct TiptapCollabDescription
{
    QUuid documentId;
    std::optional<QString> userId;
    std::optional<QString> userName;
    // "#RRGGBB"
    std::optional<QString> userColor;
    // The editor stylesheet; absent leaves the page's stylesheet as it is.
    std::optional<QString> themeCSS;
    bool canEdit = false;
    // Absent: the bridge always makes a new page (stand-alone windows).
    QPointer<EditorWebViewCache> webViewCache;
    // The reports below are callbacks of the description, not signals: the description is replaced on
    // every render of its one host, and the reports follow the description in use.
    // The page's editor is ready. Call updateDescription again from here (the host's re-render):
    // the edit right is sent by the first update after "ready".
    std::function<void()> onReady;
    // A content change of the page. documentId is the document the page named, which may be another
    // than the one open (a late change of the document shown before): deliver it to that document
    // only (AutosaveManager::contentDidChange(documentId, …)). json is the editor JSON, or none;
    // yjsState is the page's Yjs history with that content (with a collaboration host), or none; for a
    // long document mostly the updates since its last report, framed as an appendix to the stored
    // history (model::yjshistory).
    // localEdit: this page's user changed the document since the last report; false when only the
    // room did (another person, the room's state reaching the page). layout: for a large document
    // posted as blocks, its word count and its JSON's blocks as held (none otherwise).
    std::function<void(const QUuid &documentId, const QString &text, const QString &title,
                       const std::optional<QByteArray> &json, const std::optional<QByteArray> &yjsState,
                       bool localEdit, const std::optional<PostedBlocks::Layout> &layout)>
        onContentChange;
    std::function<void(const DocumentMeta &)> onMetaChange;
    std::function<void(ConnectionStatus)> onConnectionChange;
    std::function<void(const EditorState &)> onSelectionChange;
    // Told the page in use, on the next turn of the event loop after it was taken or made.
    std::function<void(EditorWebPage *)> webViewRef;

    // The stored editor JSON of the document, handed to the page as the session configuration's
    // "content" key (absent for a new document).
    std::optional<QByteArray> content;
    // The stored Yjs state of the document, handed over with the content as "yjsState" (base64):
    // with a collaboration host the page starts from it at once, also while the room does not answer.
    std::optional<QByteArray> yjsState;
    // Answers "checkSpelling", "addToDictionary" and "setSpellLanguage"; without one they are ignored.
    SpellingService *spellingService = nullptr;
    // Without a collaboration host, shares the document with its other open pages; without one
    // each page keeps its own copy.
    QPointer<LocalRoomRelay> localRoomRelay;
    // With a collaboration host, resets the room of a document whose stored content was replaced
    // before the page reloads it; without one the page keeps what the room holds.
    QPointer<ServerRoomResets> serverRoomResets;
    // Documents whose access ended: the page of one leaves its room at once and takes no more typing.
    QPointer<EndedAccess> endedAccess;
    // With a collaboration host: the session token for the document's room, asked for whenever the
    // page joins it (answers later, not at all once context is gone; none: no token). Without it the
    // page joins with no token.
    std::function<void(QObject *context, std::function<void(const std::optional<QString> &token)> done)> roomToken;
};

class EditorPageCoordinator final : public QObject, public PageNavigationDelegate
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(EditorPageCoordinator)

public:
    explicit EditorPageCoordinator(TiptapCollabDescription parent,
                                   EditorPageSource source = EditorPageSource(), QObject *qparent = nullptr);
    ~EditorPageCoordinator() override;

    // Create hook: the parked page of the cache, else its pre-warmed page, else a new page loading
    // the editor. The caller owns the page; the coordinator keeps a weak reference.
    std::unique_ptr<EditorWebPage> makeView();
    // Update hook, run on every change of the host's state.
    void update(EditorWebPage *view, TiptapCollabDescription description);

    // Forgets the page (handed over to the cache): later calls and deferred answers go nowhere. The
    // content changes it has received and not delivered yet are delivered first, at once.
    void releaseView();
    // Delivers at once the content changes received and not delivered yet (they go on the next turn).
    void deliverPendingChanges();
    // What handles the page's content changes once the coordinator has let it go and until its
    // hand-over has ended (EditorWebPage::handOver): each goes to onContentChange at once, as the
    // coordinator would have delivered it. Other messages are dropped.
    EditorWebPage::MessageHandler contentRelay(
        std::function<void(const QUuid &documentId, const QString &text, const QString &title,
                           const std::optional<QByteArray> &json, const std::optional<QByteArray> &yjsState,
                           bool localEdit, const std::optional<PostedBlocks::Layout> &layout)>
            onContentChange) const;

    // One message posted on the page's channel.
    void handleScriptMessage(const QString &name, const QJsonValue &body);

    // Opens the document in the page: "initDocument" with the session configuration. Skipped when
    // the page already shows it or is being asked to show it.
    void initDocument(const QUuid &documentId, EditorWebPage *view);
    // The stored content of the shown document (the description's) was replaced: the page loads it
    // again in a new session. Changes the page reported from its old session are dropped, also those
    // received but not yet delivered. Nothing is sent while the page is still loading (it then opens
    // the description's content) or shows another document. With a collaboration host the page
    // leaves the room, the room is reset, and the new session seeds it with the stored content.
    void reloadDocument();
    // Run on "editorLoaded": the pending document, else the description's.
    void initializePendingDocument();
    void injectThemeCSS(const QString &css);
    void sendSpellCheckResults(const QString &resultsJson);

    // The session configuration for the current description ("content" only when withContent).
    QJsonObject sessionConfiguration(bool withContent) const;

    static void loadCollaborativeEditor(EditorWebPage *view, const EditorPageSource &source);
    static void loadRegularEditor(EditorWebPage *view, const EditorPageSource &source);

    const TiptapCollabDescription &parentDescription() const { return m_parent; }
    bool isEditorReady() const { return m_isEditorReady; }
    bool isEditorLoaded() const { return m_isEditorLoaded; }
    const std::optional<QString> &lastInjectedCSS() const { return m_lastInjectedCSS; }
    std::optional<bool> lastCanEdit() const { return m_lastCanEdit; }
    // The document the page last confirmed opening.
    std::optional<QUuid> currentDocumentId() const { return m_currentDocumentId; }
    // The document sent to "initDocument" whose answer has not come yet.
    std::optional<QUuid> initializingDocumentId() const { return m_initializingDocumentId; }
    // The document to open once the page reports "editorLoaded".
    std::optional<QUuid> pendingDocumentId() const { return m_pendingDocumentId; }
    EditorWebPage *webView() const { return m_webView; }

    void pageDidStartLoading() override;
    void pageDidFinishLoading() override;
    void pageDidFailLoading(const QString &errorText) override;

private:
    // One "contentChange" as the page posted it.
    struct ContentChange
    {
        QUuid documentId;
        QString text;
        QString title;
        std::optional<QByteArray> json;
        std::optional<QByteArray> yjsState;
        qint64 roomSeq = 0;
        bool localEdit = true;
        std::optional<PostedBlocks::Layout> layout;
    };
    // None when the message names no document id it could be delivered to.
    static std::optional<ContentChange> readContentChange(const QJsonObject &message, const QUuid &fallbackDocument);

    void attach(EditorWebPage *view);
    void reloadAfterRoomReset(const QUuid &documentId);
    // Follows the description's ended documents; the page of one leaves its room for good.
    void followEndedAccess();
    void accessEnded(const QUuid &documentId);
    // The page's room asked for a token: the description's, once it comes.
    void giveRoomToken(const QUuid &documentId);
    // The document the page shows or is about to show.
    std::optional<QUuid> documentShown() const;
    void finishInitDocument(const QUuid &documentId, bool succeeded);
    // Runs fn on the next turn of the event loop while the coordinator lives.
    void defer(std::function<void()> fn);
    void deferWebViewRef(bool thenReady);
    void callReady();
    // Answers for words of the custom dictionary that changed go to the page as they change.
    void followSpellingService(SpellingService *before);
    void sendFreshSpellingAnswers(const QStringList &words);

    TiptapCollabDescription m_parent;
    QMetaObject::Connection m_spellingWords;
    EditorPageSource m_source;
    bool m_isEditorReady = false;
    bool m_isEditorLoaded = false;
    std::optional<QString> m_lastInjectedCSS;
    std::optional<bool> m_lastCanEdit;
    std::optional<QUuid> m_currentDocumentId;
    QPointer<EditorWebPage> m_webView;
    std::optional<QUuid> m_pendingDocumentId;
    std::optional<QUuid> m_initializingDocumentId;
    // Reloaded documents and the number each one's new session counts from.
    QHash<QUuid, qint64> m_reloadSeqs;
    // Content changes received and not delivered yet, in the order they came.
    QList<ContentChange> m_pendingChanges;
    QPointer<EndedAccess> m_followedEndedAccess;
    // Documents whose access ended while this page showed them: nothing the page reports of them goes on.
    QSet<QUuid> m_accessEnded;
    // Whether a content change of the document that the page numbered seq may reach the host.
    bool acceptsChange(const QUuid &documentId, qint64 seq) const;
    static bool acceptsChange(const QHash<QUuid, qint64> &reloadSeqs, const QSet<QUuid> &accessEnded,
                              LocalRoomRelay *relay, EditorWebPage *page, const QUuid &documentId, qint64 seq);
};

} // namespace tolvu::editor::webengine
