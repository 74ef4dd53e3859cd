// The process's one pre-warmed editor page (loading from start-up) and one parked page (the main
// window's last editor, kept running with its document) for the next editor to take over.
#pragma once

#include <editor/webengine/editorpagesource.h>

#include <QJsonValue>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUuid>
#include <functional>
#include <memory>
#include <optional>

namespace tolvu::editor {
class EditorWebPage;
class EndedAccess;
} // namespace tolvu::editor

namespace tolvu::editor::webengine {

// The pre-warmed page's "tiptap" handler: waits for "editorLoaded" and drops everything else.
class PreWarmMessageHandler final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PreWarmMessageHandler)

public:
    explicit PreWarmMessageHandler(std::function<void()> onLoaded, QObject *parent = nullptr);
    void handle(const QString &name, const QJsonValue &body);

private:
    std::function<void()> m_onLoaded;
};

class EditorWebViewCache final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(EditorWebViewCache)

public:
    struct PreWarmed
    {
        std::unique_ptr<EditorWebPage> webView;
        bool isEditorLoaded = false;
    };
    struct Parked
    {
        std::unique_ptr<EditorWebPage> webView;
        QUuid documentId;
    };

    enum class PreWarmStart { Now, OnRequest };

    // Starts pre-warming at once, or at the first startPreWarm() (the first page sets up the web
    // engine, which a window would otherwise wait for).
    explicit EditorWebViewCache(EditorPageSource source = EditorPageSource(), QObject *parent = nullptr,
                                PreWarmStart start = PreWarmStart::Now);
    ~EditorWebViewCache() override;

    // Pre-warms once; nothing when it ran already or the slot was taken.
    void startPreWarm();

    // The pre-warmed page (none once taken; the slot is never refilled) and whether it has posted
    // "editorLoaded". Its "tiptap" handler is removed.
    PreWarmed takePreWarmed();
    // Keeps the page of a closing editor with its document, for the user it was opened for (none:
    // nobody signed in). Removes its "tiptap" handler and takes the widget from its host. A page
    // parked earlier is dropped.
    void park(std::unique_ptr<EditorWebPage> webView, const QUuid &documentId,
              const std::optional<QString> &userId = std::nullopt);
    // The parked page and its document, emptying the slot; none when nothing is parked. A page
    // parked for another user than userId is dropped instead, so no page keeps another person's session.
    std::optional<Parked> restoreParked(const std::optional<QString> &userId = std::nullopt);
    // Drops the parked page; the shell calls it on sign-out.
    void dropParked();
    // The signed-in user changed (none: signed out): a page parked for someone else is dropped.
    void userDidChange(const std::optional<QString> &userId);
    // A page parked with a document whose access ended is dropped, then or when it would be parked.
    void setEndedAccess(EndedAccess *endedAccess);

    EditorWebPage *webView() const { return m_webView.get(); }
    bool isEditorLoaded() const { return m_isEditorLoaded; }
    // The pre-warmed page is made and has not posted "editorLoaded" yet.
    bool isPreWarming() const { return m_webView && !m_isEditorLoaded; }
    PreWarmMessageHandler *preWarmHandler() const { return m_preWarmHandler.get(); }
    EditorWebPage *parkedWebView() const { return m_parkedWebView.get(); }
    std::optional<QUuid> parkedDocumentId() const { return m_parkedDocumentId; }

signals:
    void webViewChanged();
    void isEditorLoadedChanged();
    void parkedWebViewChanged();
    void parkedDocumentIdChanged();

private:
    void preWarm();
    void markEditorLoaded();
    void setParked(std::unique_ptr<EditorWebPage> webView, std::optional<QUuid> documentId,
                   std::optional<QString> userId);

    EditorPageSource m_source;
    std::unique_ptr<EditorWebPage> m_webView;
    bool m_isEditorLoaded = false;
    bool m_preWarmStarted = false;
    std::unique_ptr<PreWarmMessageHandler> m_preWarmHandler;
    std::unique_ptr<EditorWebPage> m_parkedWebView;
    std::optional<QUuid> m_parkedDocumentId;
    std::optional<QString> m_parkedUserId;
    QPointer<EndedAccess> m_endedAccess;
};

} // namespace tolvu::editor::webengine
