// The editor area of the editor screen: the page bridge, the placeholder shown until the page is
// ready (or an error text when it never is), and the floating toolbar or the "View only" badge.
#pragma once

#include <editor/editorstate.h>
#include <editor/postedblocks.h>
#include <editor/webengine/editorpagesource.h>
#include <editor/webengine/tiptapcollabwebview.h>

#include <core/platformcolors.h>
#include <core/scheduler.h>
#include <lifecycle/taskextractor.h>
#include <model/modelobject.h>

#include <QByteArray>
#include <QPointer>
#include <QUuid>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QScrollArea;
class QVariantAnimation;

namespace tolvu::model {
class AuthManagerInterface;
class Document;
} // namespace tolvu::model
namespace tolvu::core {
class Commands;
}
namespace tolvu::lifecycle {
class AutosaveManager;
class DocumentManager;
class TaskReconciler;
} // namespace tolvu::lifecycle
namespace tolvu::theme {
class ThemeManager;
}

namespace tolvu::editor {
class EditorWebPage;
class SpellChecker;
class EndedAccess;
class LocalRoomRelay;
class ServerRoomResets;
class SpellingService;
class ToolbarConfiguration;
} // namespace tolvu::editor
namespace tolvu::editor::webengine {
class EditorWebViewCache;
class TiptapCollabWebView;
struct TiptapCollabDescription;
} // namespace tolvu::editor::webengine

namespace tolvu::editor::ui {

class EditorToolbar;

// Words are the non-empty pieces between white space of any kind (spaces, tabs, line breaks).
int countWords(const QString &text);

// What a content change passes on to autosave beside its text: its words (counted by block when it came
// as blocks) and its JSON's blocks.
struct PostedWords
{
    int wordCount = 0;
    std::optional<lifecycle::ContentBlocks> blocks;
};
PostedWords postedWords(const QString &text, const std::optional<PostedBlocks::Layout> &layout);

// The start of a text for the placeholder: at most maxLength characters, cut after the last line break
// or space inside that length (never inside a word or a surrogate pair), with "…" when text was cut.
QString skeletonExcerpt(const QString &text, qsizetype maxLength = 4000);

// The static stand-in for the page while it loads: the document's plain text, dimmed, in the
// editor's font and width on the editor's background, under a sweeping loading bar.
class EditorSkeletonView final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(EditorSkeletonView)

public:
    static inline const QString emptyText = QStringLiteral("Start writing...");

    EditorSkeletonView(theme::ThemeManager *themeManager, QWidget *parent = nullptr);

    // Shows the start of the document's text ("Start writing..." when it has none) for a colour scheme;
    // a large document shows an excerpt, since laying out megabytes of text would block the window.
    void setContent(const QString &plainText, core::ColorScheme scheme);
    QString shownText() const;
    bool isAnimating() const { return m_isAnimating; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void restyle();
    QColor background() const;

    QPointer<theme::ThemeManager> m_themeManager;
    QScrollArea *m_scroll = nullptr;
    QWidget *m_column = nullptr;
    QLabel *m_text = nullptr;
    QWidget *m_bar = nullptr;
    QVariantAnimation *m_sweep = nullptr;
    QString m_plainText;
    core::ColorScheme m_scheme = core::ColorScheme::Light;
    bool m_isAnimating = false;
    // Whether the loading bar changes a pixel of the background (on white it does not, and stays still).
    bool m_barShows = true;
};

// The read-only badge: the "eye" symbol and "View only" on a translucent capsule.
class ViewOnlyBadge final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ViewOnlyBadge)

public:
    static inline const QString text = QStringLiteral("View only");
    explicit ViewOnlyBadge(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};

// The collaboration status over the editor while the page shows the saved copy: a warning symbol
// and the text on a translucent capsule.
class ConnectionStatusBadge final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ConnectionStatusBadge)

public:
    static inline const QString savedCopyText =
        QStringLiteral("Can't reach the collaboration server; showing the saved copy");
    explicit ConnectionStatusBadge(QWidget *parent = nullptr);
    QString text() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QLabel *m_label = nullptr;
};

// The shared objects an editor uses; the application hands the same ones to every editor screen.
struct EditorEnvironment
{
    lifecycle::DocumentManager *documentManager = nullptr;
    lifecycle::AutosaveManager *autosaveManager = nullptr;
    theme::ThemeManager *themeManager = nullptr;
    // The main window's editors only; stand-alone document windows have none.
    webengine::EditorWebViewCache *editorWebViewCache = nullptr;
    model::AuthManagerInterface *authManager = nullptr;
    ToolbarConfiguration *toolbarConfiguration = nullptr;
    // Answers the page's spelling requests; without one the page's requests go unanswered.
    SpellChecker *spellChecker = nullptr;
    // Shares a document between its open pages when there is no collaboration host.
    LocalRoomRelay *localRoomRelay = nullptr;
    // Resets a restored document's collaboration room before its pages reload it.
    ServerRoomResets *serverRoomResets = nullptr;
    // Documents whose access ended: their pages leave their rooms at once.
    EndedAccess *endedAccess = nullptr;
    // The session token a document's room is joined with; none: rooms are joined without one.
    std::function<void(QObject *context, std::function<void(const std::optional<QString> &token)> done)> roomToken;
    // Where new editor pages come from (tests hand in fake pages).
    webengine::EditorPageSource pageSource;
    // Tasks toggled outside the editor reach the page through it; none means no such toggles arrive.
    lifecycle::TaskReconciler *taskReconciler = nullptr;
    // The menu commands (spell check, prompt snippet, highlight colours); none means they are absent.
    core::Commands *commands = nullptr;
    // Opens the share sheet of a document over the anchor's window; none hides sharing.
    std::function<void(QWidget *anchor, const QUuid &documentId, const QString &title)> presentShareSheet;
};

class EditorHostView final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(EditorHostView)

public:
    // Without "ready" within this time the placeholder gives way to loadFailedText.
    static constexpr qint64 readyTimeoutMs = 20000;
    static constexpr qint64 readyDelayMs = 50;
    // With a collaboration host, a document without a stored Yjs history of its own whose room has
    // not answered within this time shows its saved copy read-only, with the connection status,
    // until the room answers. A document with one (or a new document) is edited at once.
    static constexpr qint64 savedCopyDelayMs = 3000;
    static inline const QString loadFailedText =
        QStringLiteral("The editor could not be loaded. Close the document and open it again.");
    static inline const QString userColor = QStringLiteral("#007AFF");
    // Height of the strip above the page that holds the toolbar or the badge.
    static constexpr int toolbarStripHeight = 48;

    // What the screen hands over on every render.
    struct Inputs
    {
        QUuid documentId;
        tolvu::model::ModelPointer<model::Document> document; // may be absent when the store does not hold it
        QString themeCSS;
        core::ColorScheme colorScheme = core::ColorScheme::Light;
        bool canEdit = false;
        // The screen's handlers, handed over with each render like the rest of the inputs.
        std::function<void()> onShowImagePicker;
        std::function<void()> onShowLinkDialog;
        std::function<void()> onShowColorPicker;
    };

    EditorHostView(EditorEnvironment environment, QWidget *parent = nullptr);
    ~EditorHostView() override;

    // The screen's re-render: makes the bridge on the first call, hands it the newest description after.
    void render(const Inputs &inputs);

    webengine::TiptapCollabWebView *bridge() const { return m_bridge; }
    EditorWebPage *webView() const { return m_webView; }
    // The document's stored content was replaced outside the editor: the page loads it again.
    void reloadDocument();
    // The stored content changed (a task change the page could not write went into it): a page still
    // loading opens it, and the saved copy shows it. A page that shows edits is left alone.
    void storedContentChanged();
    // Takes the page out (to park it or let it go); the host shows nothing of it afterwards.
    std::unique_ptr<EditorWebPage> takeWebView();

    const EditorState &editorState() const { return m_editorState; }
    void setEditorState(const EditorState &state);
    int wordCount() const { return m_wordCount; }
    void setWordCount(int count);
    bool isEditorReady() const { return m_isEditorReady; }
    bool hasLoadFailed() const { return m_loadFailed; }
    bool isSkeletonShown() const;
    bool isToolbarShown() const;
    bool isViewOnlyBadgeShown() const;
    // The page shows the stored content read-only because the collaboration server has not answered.
    bool isShowingSavedCopy() const { return m_showsSavedCopy; }
    ConnectionStatusBadge *connectionStatusBadge() const { return m_statusBadge; }
    EditorSkeletonView *skeleton() const { return m_skeleton; }
    EditorToolbar *toolbar() const { return m_toolbar; }
    // Room kept free at the right end of the toolbar strip for the screen's own buttons; the
    // toolbar stays centred while it can and folds groups into its overflow menu when it must.
    void setTrailingInset(int inset);

    // The bridge's callbacks.
    void handleReady();
    void handleContentChange(const QUuid &documentId, const QString &text, const std::optional<QByteArray> &json,
                             const std::optional<QByteArray> &yjsState = std::nullopt, bool localEdit = true,
                             const std::optional<PostedBlocks::Layout> &layout = std::nullopt);
    void applyMetaChange(const DocumentMeta &meta);
    void handleConnectionChange(ConnectionStatus status);

signals:
    void webViewChanged();
    void editorStateChanged();
    void wordCountChanged();
    // Once: the page became ready (it never becomes unready again).
    void editorBecameReady();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void setEditorReady();
    void showLoadFailed();
    // Starts waiting for the room of a newly opened document (with a collaboration host).
    void watchConnection();
    void showSavedCopy();
    void updateOverlay();
    void layoutOverlay();
    webengine::TiptapCollabDescription makeDescription();

    EditorEnvironment m_environment;
    Inputs m_inputs;
    QPointer<webengine::TiptapCollabWebView> m_bridge;
    QPointer<EditorWebPage> m_webView;
    EditorState m_editorState;
    int m_wordCount = 0;
    bool m_isEditorReady = false;
    bool m_loadFailed = false;
    EditorSkeletonView *m_skeleton = nullptr;
    QLabel *m_failure = nullptr;
    EditorToolbar *m_toolbar = nullptr;
    ViewOnlyBadge *m_badge = nullptr;
    ConnectionStatusBadge *m_statusBadge = nullptr;
    bool m_connected = false;
    bool m_showsSavedCopy = false;
    // The stored content changed since the page opened the document: the saved copy gets it.
    bool m_storedContentChanged = false;
    core::Timer m_readyDelay;
    core::Timer m_readyTimeout;
    core::Timer m_savedCopyDelay;
    int m_trailingInset = 0;
};

} // namespace tolvu::editor::ui
