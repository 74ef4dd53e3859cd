// The web page the editor runs in, as the bridge and the web-view cache see it.
// WebEngineEditorPage runs it in Qt WebEngine; tests drive a recording fake.
#pragma once

#include <QJsonValue>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QVariant>
#include <functional>
#include <optional>

class QWidget;

namespace tolvu::editor {

// Outcome of one evaluated call: the script's value, or the text of the error it raised.
struct PageCallResult
{
    QVariant value;
    std::optional<QString> error;

    bool ok() const { return !error.has_value(); }
};

// Receives the page's loading events (the navigation delegate of a page).
class PageNavigationDelegate
{
public:
    virtual ~PageNavigationDelegate() = default;
    virtual void pageDidStartLoading() = 0;
    virtual void pageDidFinishLoading() = 0;
    virtual void pageDidFailLoading(const QString &errorText) = 0;
};

class EditorWebPage : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(EditorWebPage)

public:
    using Completion = std::function<void(const PageCallResult &)>;
    // (channel name, body) of one message the page posted.
    using MessageHandler = std::function<void(const QString &, const QJsonValue &)>;

    // The channel the page posts on.
    static inline const QString channelName = QStringLiteral("tiptap");

    explicit EditorWebPage(QObject *parent = nullptr);
    ~EditorWebPage() override;

    // Evaluates the call text; the completion (if any) runs later on the main thread, never after
    // the page is gone. Calls are evaluated in the order they are made.
    virtual void runJavaScript(const QString &script, Completion completion = {}) = 0;
    virtual void load(const QUrl &url) = 0;
    virtual void setHtml(const QString &html, const QUrl &baseUrl) = 0;
    // The widget that shows the page; null for a page without one. The page owns it until a host
    // puts it in a layout; detachWidget() takes it back from its host.
    virtual QWidget *widget() const { return nullptr; }
    virtual void detachWidget() {}

    // One handler for the "tiptap" channel at a time, as a user-content controller keeps one
    // handler per name. Returns false (and changes nothing) while another handler is registered.
    // The handler is dropped when the receiver is destroyed.
    bool addScriptMessageHandler(QObject *receiver, MessageHandler handler);
    void removeScriptMessageHandler();
    bool hasScriptMessageHandler() const;

    // Weak: a delegate that is destroyed stops receiving events.
    void setNavigationDelegate(QObject *delegate);
    QObject *navigationDelegate() const { return m_navigationDelegate; }

    // Hands one message of the page to the registered handler; without one it is dropped.
    void deliverScriptMessage(const QString &name, const QJsonValue &body);

protected:
    void notifyLoadStarted();
    void notifyLoadFinished();
    void notifyLoadFailed(const QString &errorText);

private:
    PageNavigationDelegate *delegate() const;

    QPointer<QObject> m_handlerReceiver;
    MessageHandler m_handler;
    QPointer<QObject> m_navigationDelegate;
};

} // namespace tolvu::editor
