#include "editorwebpage.h"

namespace tolvu::editor {

EditorWebPage::EditorWebPage(QObject *parent) : QObject(parent) {}

EditorWebPage::~EditorWebPage() = default;

bool EditorWebPage::addScriptMessageHandler(QObject *receiver, MessageHandler handler)
{
    if (hasScriptMessageHandler() || !receiver || !handler)
        return false;
    m_handlerReceiver = receiver;
    m_handler = std::move(handler);
    return true;
}

void EditorWebPage::removeScriptMessageHandler()
{
    m_handlerReceiver = nullptr;
    m_handler = nullptr;
}

bool EditorWebPage::hasScriptMessageHandler() const
{
    return m_handlerReceiver && m_handler;
}

void EditorWebPage::setNavigationDelegate(QObject *delegate)
{
    m_navigationDelegate = delegate;
}

void EditorWebPage::deliverScriptMessage(const QString &name, const QJsonValue &body)
{
    if (!hasScriptMessageHandler())
        return;
    // A copy: the handler may remove itself (or the page may be parked) while it runs.
    const MessageHandler handler = m_handler;
    handler(name, body);
}

PageNavigationDelegate *EditorWebPage::delegate() const
{
    return dynamic_cast<PageNavigationDelegate *>(m_navigationDelegate.data());
}

void EditorWebPage::notifyLoadStarted()
{
    if (PageNavigationDelegate *d = delegate())
        d->pageDidStartLoading();
}

void EditorWebPage::notifyLoadFinished()
{
    if (PageNavigationDelegate *d = delegate())
        d->pageDidFinishLoading();
}

void EditorWebPage::notifyLoadFailed(const QString &errorText)
{
    if (PageNavigationDelegate *d = delegate())
        d->pageDidFailLoading(errorText);
}

} // namespace tolvu::editor
