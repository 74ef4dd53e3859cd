// The screen on which one document is edited: decides the edit right, tells autosave which document
// is open, keeps the page's stylesheet, spell checking and task toggles in step, owns the keyboard
// shortcuts and the document menus, and parks its page in the cache when it goes away.
#pragma once

#include <editor/ui/editorhostview.h>
#include <editor/ui/editorshortcuts.h>
#include <model/document.h>

#include <QList>
#include <QPointer>
#include <QUuid>
#include <QWidget>
#include <memory>
#include <optional>

class QKeyEvent;
class QToolButton;

namespace tolvu::model {
class Document;
class ModelContext;
} // namespace tolvu::model
namespace tolvu::lifecycle {
struct TaskToggleInfo;
struct TaskToggleByIdInfo;
struct TaskTextByIdInfo;
} // namespace tolvu::lifecycle

namespace tolvu::editor::ui {

class DocumentMenus;

// The edit right of a user for a document: everyone when nobody is signed in or the document has no
// owner; the owner (exact id); for a team document the team member record (owner, admin and member
// may edit, guest and unknown roles may not); otherwise the user's sharing grant (editor, admin).
// A failing fetch counts as no record.
bool canEditDocument(const model::Document *document, const std::optional<QString> &userId,
                     model::ModelContext *context);

class DocumentDetailView final : public QWidget, public EditorShortcutTarget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DocumentDetailView)

public:
    // The document is looked up by id in the document manager's context (then the store's list).
    DocumentDetailView(const EditorEnvironment &environment, const QUuid &documentId, QWidget *parent = nullptr);
    // Goes away: removes the key monitor, flushes autosave and parks the page (when there is a cache).
    ~DocumentDetailView() override;

    // Shows another document in the same screen (the page stays and switches documents).
    void setDocumentId(const QUuid &documentId);
    QUuid documentId() const { return m_documentId; }
    model::Document *document() const { return m_document; }

    // The editor screen holding the keyboard focus, when it has a page and its document may be
    // edited; else null. The menu bar's formatting items act on it.
    static DocumentDetailView *editableWithFocus();

    // Computed afresh on every call.
    bool canEdit() const override;

    // The window title (the document's display title) and the subtitle beside it (its modification
    // time relative to now); titleText() joins them for windows that have one title only.
    QString title() const;
    QString subtitle() const;
    QString titleText() const;

    // The screen's state; the host fills it.
    EditorWebPage *webView() const;
    const EditorState &editorState() const;
    int wordCount() const;
    bool isEditorReady() const;
    std::optional<QUuid> currentDocumentId() const { return m_currentDocumentId; }
    core::ColorScheme colorScheme() const { return m_colorScheme; }
    bool spellCheckEnabled() const;
    QString spellCheckLanguage() const;
    bool hasKeyMonitor() const { return m_keyMonitor != nullptr; }
    EditorKeyMonitor *keyMonitor() const { return m_keyMonitor.get(); }

    EditorHostView *host() const { return m_host; }
    DocumentMenus *menus() const { return m_menus; }

    // Puts the keyboard into the page (now, or once it is ready) when the document may be edited;
    // a document just made is typed into at once. Until the page has the keyboard, the screen holds
    // it: keys typed meanwhile are kept and handed to the page in order once it has taken it, so
    // none goes to the list or the sidebar. Showing another document cancels it (and drops keys
    // still held for the document before, which never reach the other one).
    void takeKeyboard();
    // Keys held until the page takes the keyboard.
    bool isHoldingKeys() const { return m_holdsKeys; }
    qsizetype heldKeyCount() const { return m_heldKeys.size(); }

    // Whether the page would write a task card change now: it is loaded with this document and posts
    // its changes (not the saved copy shown while the collaboration server does not answer).
    bool pageTakesTaskChanges() const;

    // The more menu's "Move to Trash": trashes the shown document and reports it.
    void moveToTrash();

    // The editor stylesheet for the current colour scheme.
    QString themeCSS() const;
    // Re-sends the stylesheet once the page is ready (theme or colour scheme changed).
    void applyThemeCSS();

    // EditorShortcutTarget
    std::optional<QUuid> shortcutDocumentId() const override { return m_currentDocumentId; }
    bool hasEditorWebView() const override { return webView() != nullptr; }
    void runEditorScript(const QString &script) override;
    void toggleSpellCheckPreference() override;
    void toggleHighlightColors() override;
    QWidget *shortcutScope() const override { return const_cast<DocumentDetailView *>(this); }

signals:
    // The title or subtitle changed.
    void titleChanged();
    void editorReady();
    // The screen's document went to the trash through its more menu.
    void movedToTrash(const QUuid &documentId);
    // The screen stopped holding keys: they went to the page, or were dropped.
    void keysReleased();

protected:
    bool event(QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void onAppear();
    void onDisappear();
    // The document stops being edited here once the page has handed over what it holds of it.
    void stopEditingAfterHandOver(const QUuid &documentId);
    void holdKeys();
    void dropHeldKeys();
    void replayHeldKeys(QWidget *pageWidget);
    // The stored content changed: a page that does not show edits yet shows what is stored.
    void storedContentChanged();
    // A card change the page could not write goes into the stored content.
    void pageMissedTaskChange(const QUuid &taskId, bool withText);
    void handleDocumentChange(const QUuid &oldId, const QUuid &newId);
    void reloadDocument(const QUuid &documentId);
    void installKeyMonitor();
    void removeKeyMonitor();
    void render();
    void bindDocument();
    void updateTitle();
    void editorDidBecomeReady();
    void spellCheckSettingChanged(const QString &key);
    void syncTaskToggle(const lifecycle::TaskToggleInfo &info);
    void syncTaskToggleById(const lifecycle::TaskToggleByIdInfo &info);
    void syncTaskTextById(const lifecycle::TaskTextByIdInfo &info, bool *applied);
    void insertPromptSnippet();
    bool hasFocusInside() const;
    void focusPage();
    core::ColorScheme schemeFromPalette() const;
    void layoutMenuButtons();

    EditorEnvironment m_environment;
    QUuid m_documentId;
    tolvu::model::ModelPointer<model::Document> m_document;
    EditorHostView *m_host = nullptr;
    DocumentMenus *m_menus = nullptr;
    QToolButton *m_shareButton = nullptr;
    QToolButton *m_moreButton = nullptr;
    std::optional<QUuid> m_currentDocumentId;
    std::unique_ptr<EditorKeyMonitor> m_keyMonitor;
    core::ColorScheme m_colorScheme = core::ColorScheme::Light;
    bool m_appeared = false;
    bool m_disappeared = false;
    bool m_takesKeyboard = false;
    bool m_holdsKeys = false;
    QList<std::shared_ptr<QKeyEvent>> m_heldKeys;
    bool m_lastSpellCheckEnabled = true;
    QString m_lastSpellCheckLanguage;
    QString m_lastTitleText;
    QMetaObject::Connection m_documentConnection;
};

} // namespace tolvu::editor::ui
