#include "tiptapcollabwebview.h"

#include <QVBoxLayout>

namespace tolvu::editor::webengine {

TiptapCollabWebView::TiptapCollabWebView(Description description, QWidget *parent, EditorPageSource source)
    : QWidget(parent),
      m_coordinator(std::make_unique<Coordinator>(std::move(description), std::move(source))),
      m_layout(new QVBoxLayout(this))
{
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_webView = m_coordinator->makeView();
    if (m_webView && m_webView->widget()) {
        m_layout->addWidget(m_webView->widget());
        m_webView->widget()->show();
    }
}

TiptapCollabWebView::~TiptapCollabWebView()
{
    // The coordinator goes first, so nothing reaches the host once it is going away; the page (when
    // not handed over) takes its widget out of this one before the widget tree is torn down.
    m_coordinator.reset();
    if (m_webView)
        m_webView->detachWidget();
    m_webView.reset();
}

void TiptapCollabWebView::updateDescription(Description description)
{
    m_coordinator->update(m_webView.get(), std::move(description));
}

std::unique_ptr<EditorWebPage> TiptapCollabWebView::takeWebView()
{
    m_coordinator->releaseView();
    if (m_webView)
        m_webView->detachWidget();
    return std::move(m_webView);
}

} // namespace tolvu::editor::webengine
