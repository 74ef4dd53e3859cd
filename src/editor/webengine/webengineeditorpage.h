// The editor page in Qt WebEngine: the page served from the resources, its "tiptap" channel object
// on a QWebChannel, and the view that shows it.
#pragma once

#include <editor/editorwebpage.h>

#include <QPointer>

class QWebChannel;
class QWebEnginePage;
class QWebEngineView;

namespace tolvu::editor::webengine {

class WebEngineEditorPage final : public EditorWebPage
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(WebEngineEditorPage)

public:
    // The editor configuration: the "tiptap" channel object, script allowed, transparent background,
    // and no access from the page to local files or, across origins, to remote URLs.
    explicit WebEngineEditorPage(QObject *parent = nullptr);
    ~WebEngineEditorPage() override;

    void runJavaScript(const QString &script, Completion completion = {}) override;
    void load(const QUrl &url) override;
    void setHtml(const QString &html, const QUrl &baseUrl) override;
    QWidget *widget() const override;
    void detachWidget() override;

    QWebEnginePage *page() const { return m_page; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWebEnginePage *m_page = nullptr;
    QWebChannel *m_channel = nullptr;
    QPointer<QWebEngineView> m_view;
    bool m_destroying = false;
};

} // namespace tolvu::editor::webengine
