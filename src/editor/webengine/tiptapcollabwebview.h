// The editor page bridge as a widget: shows the page it took (parked, pre-warmed or new) and keeps
// one coordinator for it. Construct it with the first description (create hook) and hand it every
// later one with updateDescription (update hook).
//
// Use from a host (the editor screen):
//   TiptapCollabWebView::Description d;  d.documentId = …; d.canEdit = …; d.themeCSS = …;
//   d.webViewCache = cache;  // main window only; absent in stand-alone windows
//   d.onReady = [this] { m_ready = true; m_bridge->updateDescription(makeDescription()); };
//   d.onContentChange = [this](const QUuid &id, const QString &text, const QString &title,
//                              const std::optional<QByteArray> &json, const std::optional<QByteArray> &yjsState,
//                              bool localEdit) {
//                              … autosave->contentDidChange(id, …) };
//   m_bridge = new TiptapCollabWebView(d, this);
//   … page calls: PageFunctions::call(m_bridge->webView(), PageFunctions::toggleBold());
//   … on close: cache->park(m_bridge->takeWebView(), documentId, userId);
#pragma once

#include <editor/webengine/editorpagecoordinator.h>

#include <QWidget>
#include <memory>

class QVBoxLayout;

namespace tolvu::editor::webengine {

class TiptapCollabWebView final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TiptapCollabWebView)

public:
    using Description = TiptapCollabDescription;
    using Coordinator = EditorPageCoordinator;

    explicit TiptapCollabWebView(Description description, QWidget *parent = nullptr,
                                 EditorPageSource source = EditorPageSource());
    ~TiptapCollabWebView() override;

    // The host's re-render: the newest description. Sends the document, stylesheet and edit right
    // only when they changed (and the page is ready for them).
    void updateDescription(Description description);

    // The page in use (for page calls); null after takeWebView().
    EditorWebPage *webView() const { return m_webView.get(); }
    // Hands the page over, e.g. to EditorWebViewCache::park; the widget shows nothing afterwards
    // and its coordinator no longer receives the page's messages.
    std::unique_ptr<EditorWebPage> takeWebView();

    Coordinator *coordinator() const { return m_coordinator.get(); }

private:
    std::unique_ptr<Coordinator> m_coordinator;
    std::unique_ptr<EditorWebPage> m_webView;
    QVBoxLayout *m_layout = nullptr;
};

} // namespace tolvu::editor::webengine
