/*
 * Holds two slots for editor pages that can be taken over instead of starting a new one. The
 * pre-warmed slot is filled by preWarm, its message handler sets the loaded flag, and
 * takePreWarmed hands out page and flag together. The parked slot is filled by park and emptied by
 * restoreParked, or dropped when the user differs or access to the document ends. Ownership moves
 * with the unique_ptr in both slots, and signals tell listeners when a slot changes.
 */
#include "editorwebviewcache.h"

#include <editor/endedaccess.h>

#include <editor/bridgetext.h>
#include <editor/editorwebpage.h>

#include <core/log.h>
#include <core/uuid.h>

#include <QJsonObject>
#include <utility>

namespace tolvu::editor::webengine {

PreWarmMessageHandler::PreWarmMessageHandler(std::function<void()> onLoaded, QObject *parent)
    : QObject(parent), m_onLoaded(std::move(onLoaded))
{
}

void PreWarmMessageHandler::handle(const QString &name, const QJsonValue &body)
{
    if (name != EditorWebPage::channelName || !body.isObject())
        return;
    const QJsonValue type = body.toObject().value(QLatin1String("type"));
    if (!type.isString() || type.toString() != u"editorLoaded")
        return;
    // Marked at once: an editor taking the page before a deferred mark would wait for an
    // "editorLoaded" that already went by.
    if (m_onLoaded)
        m_onLoaded();
    // Only the log line waits for the event loop. It is bound to this handler, so it is discarded
    // if the handler is destroyed first.
    QMetaObject::invokeMethod(
        this, [] { core::Log::write(QStringLiteral("🔥 Pre-warm: editor HTML + JS loaded and ready")); },
        Qt::QueuedConnection);
}

EditorWebViewCache::EditorWebViewCache(EditorPageSource source, QObject *parent, PreWarmStart start)
    : QObject(parent), m_source(std::move(source))
{
    if (start == PreWarmStart::Now)
        startPreWarm();
}

EditorWebViewCache::~EditorWebViewCache() = default;

void EditorWebViewCache::startPreWarm()
{
    // The flag is set before the attempt, so an attempt that finds no file or gets no page is not
    // repeated.
    if (std::exchange(m_preWarmStarted, true))
        return;
    preWarm();
}

void EditorWebViewCache::preWarm()
{
    // The callback holds a guarded pointer, so a message that arrives after the cache is gone does
    // nothing.
    QPointer<EditorWebViewCache> self(this);
    auto handler = std::make_unique<PreWarmMessageHandler>([self] {
        if (self)
            self->markEditorLoaded();
    });

    QString line;
    std::optional<QString> path = m_source.collaborativePageInFolder();
    if (path) {
        line = QStringLiteral("🔥 Pre-warming editor WebView from: ") + *path;
    } else if ((path = m_source.collaborativePageAtRoot())) {
        line = QStringLiteral("🔥 Pre-warming editor WebView from root: ") + *path;
    } else {
        // No page to pre-warm: no page is kept, so the first editor makes its own and falls back
        // to the regular page.
        core::Log::write(QStringLiteral("⚠️ Cannot pre-warm editor: HTML not found in bundle"));
        return;
    }

    std::unique_ptr<EditorWebPage> page = m_source.makePage();
    if (!page)
        return;
    // The raw pointer stays valid when the unique_ptr moves into the member below, because the
    // handler object itself does not move.
    PreWarmMessageHandler *receiver = handler.get();
    page->addScriptMessageHandler(
        receiver, [receiver](const QString &name, const QJsonValue &body) { receiver->handle(name, body); });
    // Loading starts after the handler is registered, so an early "editorLoaded" has a receiver.
    page->load(m_source.urlFor(*path));
    core::Log::write(line);

    m_preWarmHandler = std::move(handler);
    m_webView = std::move(page);
    emit webViewChanged();
}

void EditorWebViewCache::markEditorLoaded()
{
    // A repeated "editorLoaded" does not emit the signal again.
    if (m_isEditorLoaded)
        return;
    m_isEditorLoaded = true;
    emit isEditorLoadedChanged();
}

EditorWebViewCache::PreWarmed EditorWebViewCache::takePreWarmed()
{
    m_preWarmStarted = true; // the slot is never filled after a take
    if (!m_webView)
        return {};
    // Read before the flag is cleared below, since the new owner needs to know whether
    // "editorLoaded" has already gone by.
    const bool loaded = m_isEditorLoaded;
    // Must come before the handler is reset: the registered callback holds a raw pointer to it.
    m_webView->removeScriptMessageHandler();
    PreWarmed taken{std::move(m_webView), loaded};
    m_preWarmHandler.reset();
    emit webViewChanged();
    // The flag describes the page in the slot, so it returns to false with the slot empty. For a
    // loaded page the caller gets true while isEditorLoaded() then reads false.
    if (m_isEditorLoaded) {
        m_isEditorLoaded = false;
        emit isEditorLoadedChanged();
    }
    core::Log::write(QStringLiteral("🔥 Pre-warmed WebView taken (editorLoaded: ") + boolText(loaded) + u')');
    return taken;
}

void EditorWebViewCache::park(std::unique_ptr<EditorWebPage> webView, const QUuid &documentId,
                              const std::optional<QString> &userId)
{
    // A null page leaves an earlier parked page where it is.
    if (!webView)
        return;
    // A page that left its room for good is not kept for the next editor.
    if (m_endedAccess && m_endedAccess->hasEnded(documentId)) {
        // The page is destroyed on return, as this function owns it; a page parked earlier stays
        // in the slot.
        webView->removeScriptMessageHandler();
        webView->setNavigationDelegate(nullptr);
        core::Log::write(QStringLiteral("🧹 Editor WebView not parked: access ended (document: ") + shortId(documentId) +
                         u')');
        return;
    }
    // Releases the closing editor's coordinator; the page keeps running.
    webView->removeScriptMessageHandler();
    webView->setNavigationDelegate(nullptr);
    // Taken out of the closing host's widget tree, because a parent widget deletes its children.
    webView->detachWidget();
    setParked(std::move(webView), documentId, userId);
    core::Log::write(QStringLiteral("🅿️ Editor WebView parked (document: ") + shortId(documentId) +
                     u')');
}

std::optional<EditorWebViewCache::Parked>
EditorWebViewCache::restoreParked(const std::optional<QString> &userId)
{
    if (!m_parkedWebView)
        return std::nullopt;
    // Two empty ids count as equal, so a page parked with nobody signed in is restored only while
    // nobody is signed in.
    if (m_parkedUserId != userId) {
        dropParked();
        return std::nullopt;
    }
    const QUuid documentId = m_parkedDocumentId.value_or(QUuid());
    // Moved out directly, because clearing the slot through setParked would destroy the page.
    Parked parked{std::move(m_parkedWebView), documentId};
    m_parkedDocumentId.reset();
    m_parkedUserId.reset();
    emit parkedWebViewChanged();
    emit parkedDocumentIdChanged();
    core::Log::write(QStringLiteral("🅿️ Parked editor WebView restored (document: ") +
                     shortId(documentId) + u')');
    return parked;
}

void EditorWebViewCache::dropParked()
{
    if (!m_parkedWebView)
        return;
    // Copied first, since setParked clears the id that the log line needs.
    const QUuid documentId = m_parkedDocumentId.value_or(QUuid());
    setParked(nullptr, std::nullopt, std::nullopt);
    core::Log::write(QStringLiteral("🧹 Parked editor WebView dropped (document: ") + shortId(documentId) +
                     u')');
}

void EditorWebViewCache::userDidChange(const std::optional<QString> &userId)
{
    if (m_parkedWebView && m_parkedUserId != userId)
        dropParked();
}

void EditorWebViewCache::setEndedAccess(EndedAccess *endedAccess)
{
    // Without this, the previous source would go on dropping parked pages.
    if (m_endedAccess)
        disconnect(m_endedAccess, nullptr, this, nullptr);
    m_endedAccess = endedAccess;
    if (endedAccess)
        connect(endedAccess, &EndedAccess::ended, this, [this](const QUuid &documentId) {
            if (m_parkedWebView && m_parkedDocumentId == documentId)
                dropParked();
        });
}

void EditorWebViewCache::setParked(std::unique_ptr<EditorWebPage> webView, std::optional<QUuid> documentId,
                                   std::optional<QString> userId)
{
    const bool viewChanged = webView.get() != m_parkedWebView.get();
    // Both comparisons are made before the fields change. Parking another page for the same
    // document emits parkedWebViewChanged alone.
    const bool idChanged = documentId != m_parkedDocumentId;
    // The page parked before is destroyed only after the slot holds the new one.
    std::unique_ptr<EditorWebPage> previous = std::exchange(m_parkedWebView, std::move(webView));
    m_parkedDocumentId = documentId;
    m_parkedUserId = std::move(userId);
    // Signals go out once page, document and user are all stored, so a listener reads values that
    // belong together.
    if (viewChanged)
        emit parkedWebViewChanged();
    if (idChanged)
        emit parkedDocumentIdChanged();
    // The old page outlives the signals, so a listener can still let go of its pointer to it.
    previous.reset();
}

} // namespace tolvu::editor::webengine
