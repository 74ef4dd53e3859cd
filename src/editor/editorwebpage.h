// The web page the editor runs in, as the bridge and the web-view cache see it.
// WebEngineEditorPage runs it in Qt WebEngine; tests drive a recording fake.
#pragma once

#include <QJsonValue>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QUuid>
#include <QVariant>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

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
    // How long a page has to hand over its change (handOver) before it is given up on.
    static constexpr qint64 handOverTimeoutMs = 3000;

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

    // Hands one message of the page to the registered handler; without one, to the handler of a
    // hand-over under way, else it is dropped. A page's "handedOver" answers its hand-over.
    void deliverScriptMessage(const QString &name, const QJsonValue &body);

    // The editor posts its changes in batches: asks the page for the change it holds and has not
    // posted yet. done(true) runs once the page has posted it and every message before its answer has
    // been handled, on a later turn of the event loop than the handlers' own deferred work (so a
    // content change the handler passes on a turn later has arrived). A page that has nothing open,
    // or cannot run the call (still loading), is done on the next turn. done(false) when the page has
    // not answered within handOverTimeoutMs: the page is named in the log and what it posted last
    // stays. Messages that come while no handler is registered (the page went to the cache before it
    // answered) go to whileUnhandled until every hand-over of the page has ended. done runs once,
    // also when the page is destroyed first (false).
    void handOver(std::function<void(bool answered)> done, MessageHandler whileUnhandled = {});
    bool isHandingOver() const { return !m_handOvers.empty(); }
    // Runs then on a later turn, once every hand-over asked for so far has ended (at once when none
    // is under way): the page has run the calls sent after them. Dropped if the page goes first.
    void afterHandOvers(std::function<void()> then);
    // Keys the page's widget has passed on to the page since it last loaded. A hand-over asks the
    // page to wait for as many keys: keys typed just before may still be on their way to it.
    qint64 keysSent() const { return m_keysSent; }
    // Every page of the process, asked at once; done runs once each has answered or been given up on.
    static void handOverAll(std::function<void()> done);
    static QList<EditorWebPage *> all();

    // The document the page was last asked to open, for the log.
    std::optional<QUuid> openDocument() const { return m_openDocument; }
    void setOpenDocument(const std::optional<QUuid> &documentId) { m_openDocument = documentId; }

protected:
    void notifyLoadStarted();
    void noteKeySent() { ++m_keysSent; }
    void notifyLoadFinished();
    void notifyLoadFailed(const QString &errorText);

private:
    struct PendingHandOver
    {
        std::function<void(bool)> done;
        // What the page showed when it was asked, for the log.
        std::optional<QUuid> documentId;
        // The time limit's call runs while this child of the page lives. No timer object: one keeps
        // its scheduler, which a page kept for later editors may outlive.
        QObject *timeout = nullptr;
        // The keys the page was asked to wait for.
        qint64 keys = 0;
    };

    PageNavigationDelegate *delegate() const;
    void finishHandOver(qint64 token, bool answered);

    QPointer<QObject> m_handlerReceiver;
    MessageHandler m_handler;
    QPointer<QObject> m_navigationDelegate;
    std::map<qint64, PendingHandOver> m_handOvers;
    MessageHandler m_whileUnhandled;
    std::vector<std::function<void()>> m_afterHandOvers;
    std::optional<QUuid> m_openDocument;
    qint64 m_keysSent = 0;
};

} // namespace tolvu::editor
