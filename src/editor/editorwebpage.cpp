/*
 * Links an editor page to its message handler and navigation delegate, and asks the page to hand
 * over its last change. Each request waits under a token until the page's "handedOver" message, a
 * script result other than true, the time limit or the page's destruction ends it. Completion
 * callbacks run on a later turn of the event loop, not inside the call that ends the request.
 * Other messages go to the registered handler or, while there is none, to the one given with a
 * hand-over.
 */
#include "editorwebpage.h"

#include "bridgetext.h"
#include "pagefunctions.h"

#include <core/log.h>
#include <core/scheduler.h>

#include <QCoreApplication>
#include <QJsonObject>
#include <algorithm>

namespace tolvu::editor {

namespace {

// The constructor and destructor keep this list, so its raw pointers refer to existing pages.
QList<EditorWebPage *> &livePages()
{
    static QList<EditorWebPage *> pages;
    return pages;
}

// Shared by all pages, so a token is not reused during a run. The first is 1, so the -1 that
// deliverScriptMessage() uses for a missing token matches nothing.
qint64 g_nextHandOver = 0;

// On the next turn, after what the page's handlers deferred before.
void later(std::function<void(bool)> done, bool answered)
{
    if (!done)
        return;
    // Queued on the application object, not the page, so the callback still runs when the page is
    // gone by then.
    QMetaObject::invokeMethod(QCoreApplication::instance(), [done = std::move(done), answered] { done(answered); },
                              Qt::QueuedConnection);
}

// A document as the log names it.
QString documentName(const std::optional<QUuid> &documentId)
{
    return documentId ? shortId(*documentId) : QStringLiteral("(none)");
}

} // namespace

EditorWebPage::EditorWebPage(QObject *parent) : QObject(parent)
{
    livePages().append(this);
}

EditorWebPage::~EditorWebPage()
{
    livePages().removeAll(this);
    // Callers still waiting are told false and not left without an answer. Callbacks held by
    // afterHandOvers() are dropped.
    for (auto &[token, pending] : m_handOvers)
        later(std::move(pending.done), false);
}

QList<EditorWebPage *> EditorWebPage::all()
{
    return livePages();
}

void EditorWebPage::handOver(std::function<void(bool)> done, MessageHandler whileUnhandled)
{
    const qint64 token = ++g_nextHandOver;
    PendingHandOver &pending = m_handOvers[token];
    pending.done = std::move(done);
    pending.documentId = m_openDocument;
    // The count at the time of the request is kept, because more keys may be passed before the
    // answer comes.
    pending.keys = m_keysSent;
    pending.timeout = new QObject(this);
    core::Scheduler::current()->schedule(handOverTimeoutMs, false, pending.timeout,
                                         [this, token] { finishHandOver(token, false); });
    // A call without a handler leaves the earlier one in place. It is set before the script runs,
    // so that it is ready for messages the script causes.
    if (whileUnhandled)
        m_whileUnhandled = std::move(whileUnhandled);
    // The script's result may arrive after the page was deleted.
    QPointer<EditorWebPage> self(this);
    runJavaScript(PageFunctions::handOver(token, m_keysSent), [self, token](const PageCallResult &result) {
        // Anything but true: no session to take a change from, so no answer is coming.
        if (self && !(result.ok() && result.value.typeId() == QMetaType::Bool && result.value.toBool()))
            self->finishHandOver(token, true);
    });
}

void EditorWebPage::finishHandOver(qint64 token, bool answered)
{
    // Several events can end the same hand-over; the first removes the token and the others stop
    // here, so `done` is queued once.
    const auto found = m_handOvers.find(token);
    if (found == m_handOvers.end())
        return;
    if (!answered)
        core::Log::write(QStringLiteral("⚠️ The editor page of document ") +
                         documentName(found->second.documentId) +
                         QStringLiteral(" did not hand over its last change; what it posted last stays"));
    // Moved out first, because erase() destroys the entry.
    std::function<void(bool)> done = std::move(found->second.done);
    // Ends the time limit (later: it may be the one calling).
    found->second.timeout->deleteLater();
    m_handOvers.erase(found);
    if (m_handOvers.empty())
        m_whileUnhandled = nullptr;
    later(std::move(done), answered);
    // Runs after `done` was queued, so callbacks waiting for the hand-overs come after it. The
    // exchange empties the member before the loop, so the list being walked cannot grow.
    if (m_handOvers.empty()) {
        for (std::function<void()> &then : std::exchange(m_afterHandOvers, {}))
            afterHandOvers(std::move(then));
    }
}

// Even with nothing to wait for, `then` runs on a later turn, and not at all if the page is
// destroyed before that.
void EditorWebPage::afterHandOvers(std::function<void()> then)
{
    if (!m_handOvers.empty()) {
        m_afterHandOvers.push_back(std::move(then));
        return;
    }
    later([self = QPointer<EditorWebPage>(this), then = std::move(then)](bool) {
        if (self)
            then();
    }, true);
}

void EditorWebPage::handOverAll(std::function<void()> done)
{
    const QList<EditorWebPage *> pages = livePages();
    // One more than the pages: with two pages the counter starts at 3, and the extra step queued
    // at the end brings it to 0 last or lets the last page do so. With no pages it is what makes
    // `done` run. Time-outs count too, since the flag is ignored.
    auto remaining = std::make_shared<qsizetype>(pages.size() + 1);
    auto one = [remaining, done = std::move(done)](bool) {
        if (--*remaining == 0 && done)
            done();
    };
    for (EditorWebPage *page : pages)
        page->handOver(one);
    later(one, true);
}

// Holds one handler at a time: a second is refused, not swapped in, until the first is removed.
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
    if (name == channelName && body.isObject()) {
        const QJsonObject message = body.toObject();
        // These answers end here and do not reach the handler, even when their token is no longer
        // waiting.
        if (message.value(QLatin1String("type")).toString() == u"handedOver") {
            const qint64 token = message.value(QLatin1String("token")).toInteger(-1);
            // Keys the page never saw (dropped on their way, or sent while it loaded) are not waited
            // for again.
            const auto found = m_handOvers.find(token);
            const qint64 seen = message.value(QLatin1String("keys")).toInteger(-1);
            if (found != m_handOvers.end() && seen >= 0 && seen < found->second.keys) {
                core::Log::write(QStringLiteral("⌨️ The editor page of document ") +
                                 documentName(found->second.documentId) +
                                 QStringLiteral(" handed over having seen %1 of the %2 keys passed to it")
                                     .arg(seen)
                                     .arg(found->second.keys));
                // If 10 keys had been passed at the request and the page saw 7, 3 are taken off;
                // with 2 more sent since, 12 becomes 9. The floor of 0 matters when a new load has
                // reset the count in between.
                m_keysSent = std::max<qint64>(0, m_keysSent - (found->second.keys - seen));
            }
            finishHandOver(token, true);
            return;
        }
    }
    // A copy: the handler may remove itself (or the page may be parked) while it runs.
    const MessageHandler handler = hasScriptMessageHandler() ? m_handler : m_whileUnhandled;
    if (handler)
        handler(name, body);
}

// The cast gives null when no delegate is set or the object does not implement the interface, and
// the notify methods then do nothing.
PageNavigationDelegate *EditorWebPage::delegate() const
{
    return dynamic_cast<PageNavigationDelegate *>(m_navigationDelegate.data());
}

void EditorWebPage::notifyLoadStarted()
{
    // The newly loading page has seen no keys, so counting restarts before the delegate is told.
    m_keysSent = 0;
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
