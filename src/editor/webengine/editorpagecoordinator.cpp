/*
 * Connects one editor web page with the application: it obtains the page, opens documents in it,
 * sends it commands and turns its JSON messages into host callbacks. A document's id waits as
 * pending until the page reports "editorLoaded", counts as initializing while the opening call is
 * unanswered, and becomes current when that call succeeds. Incoming content changes are checked
 * against reload numbers and ended access, queued, and delivered on a later turn through callbacks
 * read from m_parent, which update() replaces. Releasing the view delivers that queue first and
 * then detaches from the page.
 */
#include "editorpagecoordinator.h"

#include <editor/bridgetext.h>
#include <editor/collabserverapi.h>
#include "editorwebviewcache.h"
#include <editor/localroomrelay.h>
#include <editor/pagefunctions.h>
#include <editor/postedblocks.h>
#include <editor/spellingservice.h>

#include <core/log.h>
#include <core/uuid.h>
#include <model/yjshistory.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QStringDecoder>

namespace tolvu::editor::webengine {

namespace {

// A large document's "blocks" (the whole, or the blocks that changed since the page's last post),
// applied to what the page posted before: the change's JSON and text. False when the change goes
// nowhere: blocks that cannot be read, or a patch of a post not held, for which the page is asked to
// post the whole document.
template<class Change>
bool takeBlocks(const QJsonObject &message, Change &change, EditorWebPage *page)
{
    const QJsonValue value = message.value(QLatin1String("blocks"));
    // A message without a "blocks" object carries its content in its own fields, which the change
    // already holds, so it passes untouched.
    if (!value.isObject())
        return true;
    const QJsonObject blocks = value.toObject();
    PostedBlocks *posted = PostedBlocks::of(page);
    std::optional<PostedBlocks::Content> content = posted ? posted->apply(change.documentId, blocks) : std::nullopt;
    if (content) {
        change.json = std::move(content->json);
        change.text = std::move(content->text);
        change.layout = std::move(content->layout);
        return true;
    }
    // Only a patch is mended by asking: it leans on an earlier post, and a whole one can stand in
    // for it. A whole post that cannot be read is dropped without a request, since the answer
    // would be the same kind of post again.
    if (page && PostedBlocks::isPatch(blocks)) {
        core::Log::write(
            QStringLiteral("⚠️ Editor page posted blocks of a post not received; asking for the whole document"));
        PageFunctions::call(page, QStringLiteral("editorBridge.postWhole(%1)").arg(PageFunctions::quotedId(change.documentId)));
    }
    return false;
}


QString compactJson(const QJsonObject &object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

std::optional<QString> textField(const QJsonObject &object, QLatin1String key)
{
    const QJsonValue value = object.value(key);
    // Keeps a missing or non-text value apart from an empty text, which toString() alone would
    // turn into the same thing.
    return value.isString() ? std::optional<QString>(value.toString()) : std::nullopt;
}

// A list of texts; a list holding anything else reads as missing.
std::optional<QStringList> textList(const QJsonObject &object, QLatin1String key)
{
    const QJsonValue value = object.value(key);
    if (!value.isArray())
        return std::nullopt;
    // An empty array gives an empty list, which is not the same as a missing one.
    QStringList texts;
    for (const QJsonValue &item : value.toArray()) {
        if (!item.isString())
            return std::nullopt;
        texts.append(item.toString());
    }
    return texts;
}

} // namespace

EditorPageCoordinator::EditorPageCoordinator(TiptapCollabDescription parent, EditorPageSource source,
                                             QObject *qparent)
    : QObject(qparent), m_parent(std::move(parent)), m_source(std::move(source))
{
    followEndedAccess();
    // Null stands for "no service before"; there is no connection yet either, so the first service
    // is always connected.
    followSpellingService(nullptr);
}

EditorPageCoordinator::~EditorPageCoordinator()
{
    // By now the page may belong to another coordinator that made itself the delegate; clearing it
    // unasked would cut that one off.
    if (m_webView && m_webView->navigationDelegate() == this)
        m_webView->setNavigationDelegate(nullptr);
}

// Tries a parked page of the same user, then a pre-warmed one, then makes and loads a new one. The
// caller owns the returned page, while m_webView merely points to it. Null comes back when the
// source makes no page.
std::unique_ptr<EditorWebPage> EditorPageCoordinator::makeView()
{
    if (EditorWebViewCache *cache = m_parent.webViewCache) {
        if (std::optional<EditorWebViewCache::Parked> parked = cache->restoreParked(m_parent.userId)) {
            std::unique_ptr<EditorWebPage> view = std::move(parked->webView);
            // Attached before the steps below, because the spelling answers and the room token are
            // sent through m_webView.
            attach(view.get());
            // These flags normally follow the page's "editorLoaded" and "ready" messages; a parked
            // page has been through both, so they are set by hand. Taking over the parked
            // document's id lets initDocument() see whether there is anything to switch.
            m_isEditorLoaded = true;
            m_isEditorReady = true;
            m_currentDocumentId = parked->documentId;
            deferWebViewRef(true);
            // The page kept its answers while parked: those the custom dictionary changed are renewed.
            if (SpellingService *spelling = m_parent.spellingService)
                sendFreshSpellingAnswers(spelling->changedWords());
            // With A parked and B wanted, B is opened as usual. With A wanted again no opening
            // call is made, so a token is offered here instead of waiting for the page to ask.
            if (parked->documentId != m_parent.documentId)
                initDocument(m_parent.documentId, view.get());
            else if (m_parent.roomToken)
                giveRoomToken(parked->documentId); // the parked page may have lost its room meanwhile
            core::Log::write(QStringLiteral("🅿️ Restored parked editor WebView (document: ") +
                             shortId(parked->documentId) + u')');
            return view;
        }
        EditorWebViewCache::PreWarmed preWarmed = cache->takePreWarmed();
        if (preWarmed.webView) {
            std::unique_ptr<EditorWebPage> view = std::move(preWarmed.webView);
            attach(view.get());
            deferWebViewRef(false);
            // A page that has loaded may have posted "editorLoaded" before this coordinator
            // listened, so the document is opened directly. Otherwise its id waits for that
            // message, which leads to initializePendingDocument().
            if (preWarmed.isEditorLoaded) {
                m_isEditorLoaded = true;
                initDocument(m_parent.documentId, view.get());
            } else {
                m_pendingDocumentId = m_parent.documentId;
            }
            core::Log::write(QStringLiteral("🔥 Using pre-warmed editor WebView (editorLoaded: ") +
                             boolText(preWarmed.isEditorLoaded) + u')');
            return view;
        }
    }
    std::unique_ptr<EditorWebPage> view = m_source.makePage();
    if (!view)
        return nullptr;
    // The handler and the pending id are in place before loading starts, so an early
    // "editorLoaded" is heard and finds its document.
    attach(view.get());
    m_pendingDocumentId = m_parent.documentId;
    deferWebViewRef(false);
    loadCollaborativeEditor(view.get(), m_source);
    return view;
}

// Directs the page's messages and load events to this coordinator; releaseView() undoes both.
void EditorPageCoordinator::attach(EditorWebPage *view)
{
    view->addScriptMessageHandler(
        this, [this](const QString &name, const QJsonValue &body) { handleScriptMessage(name, body); });
    view->setNavigationDelegate(this);
    m_webView = view;
}

// Takes over the host's new description and sends the page just what differs from before: the
// document, the theme and the right to edit. It can be called at any stage of loading, and what
// the page cannot take yet is remembered for later.
void EditorPageCoordinator::update(EditorWebPage *view, TiptapCollabDescription description)
{
    // Read before m_parent is overwritten, since followSpellingService() compares the old service
    // with the new one.
    SpellingService *spelling = m_parent.spellingService;
    m_parent = std::move(description);
    followEndedAccess();
    followSpellingService(spelling);
    if (m_webView != view)
        m_webView = view;
    // While the page loads, the newest id replaces the waiting one: a host that moves from A to B
    // in that time gets B opened and never A.
    if (!m_isEditorLoaded)
        m_pendingDocumentId = m_parent.documentId;
    // Includes a document whose opening call is still unanswered, so repeated updates in the
    // meantime do not open it again.
    const std::optional<QUuid> shown = documentShown();
    if (m_isEditorLoaded && shown != m_parent.documentId) {
        core::Log::write(QStringLiteral("📝 Document changed from ") +
                         (shown ? core::uuidText(*shown) : QStringLiteral("none")) + QStringLiteral(" to ") +
                         core::uuidText(m_parent.documentId));
        initDocument(m_parent.documentId, m_webView);
    }
    // The CSS is remembered even before the editor is ready, and the "ready" message then injects
    // it. A description without CSS leaves the last theme in place.
    if (m_parent.themeCSS && m_lastInjectedCSS != m_parent.themeCSS) {
        m_lastInjectedCSS = m_parent.themeCSS;
        if (m_isEditorReady)
            injectThemeCSS(*m_parent.themeCSS);
    }
    // m_lastCanEdit moves only together with a call to the page, so a change that came before
    // "ready" is still noticed by the first update after it.
    if (m_isEditorReady && m_lastCanEdit != m_parent.canEdit) {
        m_lastCanEdit = m_parent.canEdit;
        PageFunctions::call(
            m_webView, PageFunctions::setEditable(m_parent.canEdit), [](const PageCallResult &result) {
                if (result.error)
                    core::Log::write(QStringLiteral("⚠️ Error setting editable: ") + *result.error);
            });
    }
}

void EditorPageCoordinator::followSpellingService(SpellingService *before)
{
    // The same service keeps its connection; connecting again would send the renewed answers twice
    // for one dictionary change.
    if (m_spellingWords && before == m_parent.spellingService)
        return;
    disconnect(m_spellingWords);
    m_spellingWords = {};
    if (SpellingService *spelling = m_parent.spellingService)
        m_spellingWords =
            spelling->onWordsChanged(this, [this](const QStringList &words) { sendFreshSpellingAnswers(words); });
}

void EditorPageCoordinator::sendFreshSpellingAnswers(const QStringList &words)
{
    SpellingService *spelling = m_parent.spellingService;
    if (!spelling || !m_webView || words.isEmpty())
        return;
    // In the language the checker uses now, as the page's own requests are answered; the page asks
    // for a word's guesses when it shows them.
    spelling->checkWordsLater(words, std::nullopt, false, this, [this](const QJsonArray &results) {
        // The answer comes later, and the page may have been released in between.
        if (m_webView)
            sendSpellCheckResults(QString::fromUtf8(QJsonDocument(results).toJson(QJsonDocument::Compact)));
    });
}

// Lets go of the page without deleting it, since its owner may park it or pass it on. A second
// call finds no page and stops.
void EditorPageCoordinator::releaseView()
{
    // Must come first: acceptsChange() asks the relay about m_webView, and edits still queued
    // would otherwise reach the host late, judged without their page.
    deliverPendingChanges();
    if (!m_webView)
        return;
    if (m_webView->navigationDelegate() == this)
        m_webView->setNavigationDelegate(nullptr);
    m_webView->removeScriptMessageHandler();
    m_webView = nullptr;
}

// The document being opened goes before the one that is open: with A open and B's call unanswered,
// this gives B. Messages naming A are therefore treated as late from the moment B is requested,
// not from the moment the page answers.
std::optional<QUuid> EditorPageCoordinator::documentShown() const
{
    return m_initializingDocumentId ? m_initializingDocumentId : m_currentDocumentId;
}

QJsonObject EditorPageCoordinator::sessionConfiguration(bool withContent) const
{
    QJsonObject configuration{
        {QStringLiteral("partyKitHost"), CollabServerAPI::host()},
        {QStringLiteral("userId"), m_parent.userId.value_or(QString())},
        {QStringLiteral("userName"), m_parent.userName.value_or(QStringLiteral("Anonymous"))},
        {QStringLiteral("userColor"), m_parent.userColor.value_or(QStringLiteral("#007AFF"))},
        {QStringLiteral("canEdit"), m_parent.canEdit},
    };
    if (withContent && m_parent.content) {
        // Stored bytes that are not a JSON object leave the "content" key out, rather than sending
        // null or an array.
        const QJsonDocument stored = QJsonDocument::fromJson(*m_parent.content);
        if (stored.isObject())
            configuration.insert(QStringLiteral("content"), stored.object());
    }
    // JSON cannot hold raw bytes, so the history travels as base64; an empty one is not sent at
    // all.
    if (withContent && m_parent.yjsState && !m_parent.yjsState->isEmpty())
        configuration.insert(QStringLiteral("yjsState"), QString::fromLatin1(m_parent.yjsState->toBase64()));
    // The page asks for the room's token ("roomTokenNeeded") before it joins, and again after each loss.
    if (m_parent.roomToken && !configuration.value(QLatin1String("partyKitHost")).toString().isEmpty())
        configuration.insert(QStringLiteral("roomAuth"), true);
    return configuration;
}

void EditorPageCoordinator::followEndedAccess()
{
    // Called on every update, so an unchanged object must return here: a further connect() would
    // add a second connection and run accessEnded() twice for one signal.
    if (m_followedEndedAccess == m_parent.endedAccess)
        return;
    if (m_followedEndedAccess)
        disconnect(m_followedEndedAccess, nullptr, this, nullptr);
    m_followedEndedAccess = m_parent.endedAccess;
    if (m_followedEndedAccess)
        connect(m_followedEndedAccess, &EndedAccess::ended, this, &EditorPageCoordinator::accessEnded);
}

void EditorPageCoordinator::accessEnded(const QUuid &documentId)
{
    // During a switch from A to B, documentShown() already gives B while the page may still hold
    // A, so both ids are compared.
    if (documentShown() != documentId && m_currentDocumentId != documentId)
        return;
    // Recorded before the page is looked at, because acceptsChange() and giveRoomToken() consult
    // this set even when the page cannot be told. The entry stays until initDocument() opens the
    // document again.
    m_accessEnded.insert(documentId);
    if (!m_webView)
        return;
    core::Log::write(QStringLiteral("📝 Leaving the room of ") + shortId(documentId) + QStringLiteral(": access ended"));
    PageFunctions::call(m_webView, PageFunctions::endAccess(documentId), [](const PageCallResult &result) {
        if (result.error)
            core::Log::write(QStringLiteral("⚠️ Error ending access: ") + *result.error);
    });
}

// Asks the host for a room token and passes it to the page. Nothing is asked without a host name,
// as there is then no server room to join, nor for a document whose access has ended.
void EditorPageCoordinator::giveRoomToken(const QUuid &documentId)
{
    const auto roomToken = m_parent.roomToken;
    if (!roomToken || m_accessEnded.contains(documentId) || CollabServerAPI::host().isEmpty())
        return;
    roomToken(this, [this, documentId](const std::optional<QString> &token) {
        // A late token of a document no longer shown, or whose access ended, goes nowhere.
        if (!m_webView || documentShown() != documentId || m_accessEnded.contains(documentId))
            return;
        // The result is passed on even when it is absent, so the page gets an answer to its
        // request either way.
        PageFunctions::call(m_webView, PageFunctions::setRoomToken(documentId, token));
    });
}

// Opens a document in the page: builds the session's configuration, joins or leaves the local
// room, clears what earlier sessions of the document left behind, marks the id as initializing and
// calls the page. finishInitDocument() settles the outcome when the page answers. Asking for the
// document already shown or being opened does nothing.
void EditorPageCoordinator::initDocument(const QUuid &documentId, EditorWebPage *view)
{
    if (documentShown() == documentId) {
        core::Log::write(QStringLiteral("📝 Document ") + shortId(documentId) +
                         QStringLiteral(" already initialized, skipping"));
        return;
    }
    if (!view)
        return;
    // Two versions of the same configuration: the full one is sent, the one without stored content
    // is for the log.
    QJsonObject withContent = sessionConfiguration(true);
    QJsonObject withoutContent = sessionConfiguration(false);
    // Without a host, a document already open in another page is shared with it: this page waits
    // for that page's state instead of loading the stored copy.
    LocalRoomRelay *relay = m_parent.localRoomRelay;
    // Stays false when a host is set: the server's room then carries the shared state, and the
    // page leaves the local room.
    bool joinsRoom = false;
    if (relay && withContent.value(QLatin1String("partyKitHost")).toString().isEmpty())
        joinsRoom = relay->join(view, documentId);
    else if (relay)
        relay->leave(view);
    // Added to both versions, so the log shows the flag that the page really receives.
    if (joinsRoom) {
        withContent.insert(QStringLiteral("localRoom"), true);
        withoutContent.insert(QStringLiteral("localRoom"), true);
    }
    const QString configuration = compactJson(withContent);
    if (configuration.isEmpty()) {
        core::Log::write(QStringLiteral("❌ Failed to serialize config"));
        return;
    }
    // A new session of the document counts afresh.
    m_reloadSeqs.remove(documentId);
    // Opened again, so the user sees it again.
    m_accessEnded.remove(documentId);
    if (EndedAccess *ended = m_parent.endedAccess)
        ended->restore(documentId);
    const QString callText = PageFunctions::initDocument(documentId, configuration);
    // The log shows the documented call; the stored content it seeds would flood the console.
    const QString logged =
        m_parent.content ? PageFunctions::initDocument(documentId, compactJson(withoutContent)) : callText;
    // Until the page answers, this id is the one being shown: later updates do not send it again.
    m_initializingDocumentId = documentId;
    view->setOpenDocument(documentId);
    core::Log::write(QStringLiteral("📝 Calling: ") + logged);
    // The answer may arrive after this coordinator is gone. An error is still logged then, but no
    // state is touched.
    QPointer<EditorPageCoordinator> self(this);
    view->runJavaScript(callText, [self, documentId](const PageCallResult &result) {
        if (result.error)
            core::Log::write(QStringLiteral("❌ Error initializing document: ") + *result.error);
        if (!self)
            return;
        // A plain false from the page means that it declined the document. A call that succeeds
        // with no value, or with a value of another type, counts as opened.
        const bool refused = result.value.typeId() == QMetaType::Bool && !result.value.toBool();
        self->finishInitDocument(documentId, result.ok() && !refused);
    });
    // Comes after the opening call has been sent, so the page knows the document and its
    // "localRoom" flag before the relay brings it up to date.
    if (joinsRoom)
        relay->syncJoiner(view);
}

// Replaces the content of the open document with what the host now has stored, in a new session
// with a higher number. Changes still on their way from the old session carry a lower number and
// are refused by acceptsChange().
void EditorPageCoordinator::reloadDocument()
{
    const QUuid documentId = m_parent.documentId;
    // A document that is not open yet needs no reload, since initDocument() reads the stored
    // content from m_parent when its turn comes.
    if (!m_webView || !m_isEditorLoaded || documentShown() != documentId)
        return;
    QJsonObject configuration = sessionConfiguration(true);
    // With a host the server's room holds the content as well, so the page cannot simply load the
    // stored copy; the room is reset first.
    if (!configuration.value(QLatin1String("partyKitHost")).toString().isEmpty()) {
        reloadAfterRoomReset(documentId);
        return;
    }
    // A document not reloaded in this session has no entry, which reads as 0, so its first reload
    // gets number 1.
    qint64 seq = m_reloadSeqs.value(documentId) + 1;
    bool joinsRoom = false;
    LocalRoomRelay *relay = m_parent.localRoomRelay;
    if (relay) {
        const LocalRoomRelay::Reload reload = relay->reload(m_webView, documentId);
        joinsRoom = reload.joinsRoom;
        // The relay's number replaces the local count, because acceptsChange() also puts the
        // page's numbers to the relay.
        seq = reload.seq;
    }
    if (joinsRoom)
        configuration.insert(QStringLiteral("localRoom"), true);
    // Stored before the page is called, so an old change that arrives while the reload is under
    // way is already refused.
    m_reloadSeqs.insert(documentId, seq);
    core::Log::write(QStringLiteral("📝 Reloading document ") + shortId(documentId));
    PageFunctions::call(m_webView, PageFunctions::reloadDocument(documentId, compactJson(configuration), seq),
                        [](const PageCallResult &result) {
                            if (result.error)
                                core::Log::write(QStringLiteral("❌ Error reloading document: ") + *result.error);
                        });
    if (joinsRoom)
        relay->syncJoiner(m_webView);
}

// Reloads a document that lives in a server room, in two steps handed to reopenAfterReset(): the
// first makes the page leave the room and reports when it has, the second loads the stored content
// under the new number. Without a resets service nothing happens and the number stays as it was.
void EditorPageCoordinator::reloadAfterRoomReset(const QUuid &documentId)
{
    ServerRoomResets *resets = m_parent.serverRoomResets;
    if (!resets)
        return;
    // From here on the old session's changes are refused; the new one reports this number.
    const qint64 seq = m_reloadSeqs.value(documentId) + 1;
    m_reloadSeqs.insert(documentId, seq);
    // Both steps run later, when the page or this coordinator may be gone, so they hold guarded
    // pointers instead of `this`.
    QPointer<EditorWebPage> view(m_webView);
    QPointer<EditorPageCoordinator> self(this);
    resets->reopenAfterReset(
        m_webView, documentId,
        [view, documentId](std::function<void()> left) {
            // left() is called whatever the page answers, so a failed call does not hold up the
            // reset.
            PageFunctions::call(view, PageFunctions::leaveRoom(documentId),
                                [left = std::move(left)](const PageCallResult &) { left(); });
        },
        [self, view, documentId, seq] {
            // Gives up when the page was exchanged, the document switched or a newer reload was
            // begun. Two quick reloads take the numbers 1 and 2; the first one's step then finds 2
            // stored and leaves the work to the second.
            if (!self || !view || self->m_webView != view || self->documentShown() != documentId ||
                self->m_reloadSeqs.value(documentId) != seq)
                return;
            core::Log::write(QStringLiteral("📝 Reloading document ") + shortId(documentId));
            // The configuration is built now rather than when the reload was asked for, so it
            // holds the content of the latest description.
            PageFunctions::call(view,
                                PageFunctions::reloadDocument(documentId, compactJson(self->sessionConfiguration(true)),
                                                              seq),
                                [](const PageCallResult &result) {
                                    if (result.error)
                                        core::Log::write(QStringLiteral("❌ Error reloading document: ") +
                                                         *result.error);
                                });
        });
}

bool EditorPageCoordinator::acceptsChange(const QUuid &documentId, qint64 seq) const
{
    // The longer form takes its state as arguments, so that the handler made by contentRelay() can
    // apply the same rules without a coordinator.
    return acceptsChange(m_reloadSeqs, m_accessEnded, m_parent.localRoomRelay, m_webView, documentId, seq);
}

bool EditorPageCoordinator::acceptsChange(const QHash<QUuid, qint64> &reloadSeqs, const QSet<QUuid> &accessEnded,
                                          LocalRoomRelay *relay, EditorWebPage *page, const QUuid &documentId,
                                          qint64 seq)
{
    // What the page still reports of a document whose access ended goes nowhere.
    if (accessEnded.contains(documentId))
        return false;
    // A change made before another page's edit arrived would write over that edit; the page posts
    // again once it has applied it.
    if (relay && !relay->hasSeenAll(page, documentId, seq))
        return false;
    // A change of a session older than the document's last reload shows replaced content.
    const auto found = reloadSeqs.constFind(documentId);
    // After a reload numbered 2, a change with number 1 is refused and one with 2 is accepted. A
    // document without an entry was not reloaded, and any number passes.
    return found == reloadSeqs.cend() || seq >= *found;
}

// Reads a "contentChange" message without touching the coordinator's state, so
// handleScriptMessage() and the contentRelay() handler share it. Blocks are not read here;
// takeBlocks() fills those in afterwards.
std::optional<EditorPageCoordinator::ContentChange>
EditorPageCoordinator::readContentChange(const QJsonObject &message, const QUuid &fallbackDocument)
{
    ContentChange change;
    change.documentId = fallbackDocument;
    // Delivered to the document it names; a name that is no document id drops it.
    if (message.contains(QLatin1String("documentId"))) {
        const QJsonValue named = message.value(QLatin1String("documentId"));
        const std::optional<QUuid> id = named.isString() ? core::parseUuid(named.toString()) : std::nullopt;
        if (!id)
            return std::nullopt;
        change.documentId = *id;
    }
    // A message without a number reads as 0, the session before any reload, and is refused once
    // the document has been reloaded.
    change.roomSeq = qint64(message.value(QLatin1String("roomSeq")).toDouble());
    // Missing text and title become empty strings, whereas missing JSON and history stay absent,
    // so the host can tell them from empty ones.
    change.text = textField(message, QLatin1String("text")).value_or(QString());
    change.title = textField(message, QLatin1String("title")).value_or(QString());
    const QJsonValue jsonValue = message.value(QLatin1String("json"));
    if (jsonValue.isObject()) {
        change.json = QJsonDocument(jsonValue.toObject()).toJson(QJsonDocument::Compact);
    } else if (const std::optional<QString> jsonText = textField(message, QLatin1String("jsonText"))) {
        // A large document's JSON comes as the page wrote it (compact), and is kept as it is
        // rather than read and written again; text that is no JSON object counts as missing.
        if (jsonText->startsWith(u'{') && jsonText->endsWith(u'}'))
            change.json = jsonText->toUtf8();
    }
    // The history whole ("yjsState"), or the updates since the page's last post ("yjsUpdate"), which
    // go on as an appendix to the stored history. Text that is not base64 counts as missing.
    const auto base64Field = [&message](QLatin1String name) -> std::optional<QByteArray> {
        const std::optional<QString> encoded = textField(message, name);
        if (!encoded)
            return std::nullopt;
        // By default Qt skips characters that are not base64 and decodes the rest, which would
        // yield a damaged history; here one bad character makes the field missing.
        QByteArray::FromBase64Result decoded =
            QByteArray::fromBase64Encoding(encoded->toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded || (*decoded).isEmpty())
            return std::nullopt;
        return std::move(*decoded);
    };
    // The whole history wins when a message carries both fields.
    if (std::optional<QByteArray> whole = base64Field(QLatin1String("yjsState")))
        change.yjsState = std::move(whole);
    else if (const std::optional<QByteArray> update = base64Field(QLatin1String("yjsUpdate")))
        change.yjsState = model::yjshistory::appendix(*update);
    // A page that does not say is taken as edited by its user.
    change.localEdit = message.value(QLatin1String("localEdit")).toBool(true);
    return change;
}

// Hands the queued changes to the host, oldest first. It runs from the deferred call or from
// releaseView(), whichever comes first; the other then finds the queue empty.
void EditorPageCoordinator::deliverPendingChanges()
{
    while (!m_pendingChanges.isEmpty()) {
        // Taken off the queue before the host is called: should the callback lead back here,
        // through releaseView() for instance, the change is not delivered twice.
        const ContentChange change = m_pendingChanges.takeFirst();
        // The document may have been reloaded since the change came in.
        if (!acceptsChange(change.documentId, change.roomSeq))
            continue;
        // A copy, read anew for each change, because the callback may lead to update(), which
        // replaces m_parent together with the function being run.
        const auto onContentChange = m_parent.onContentChange;
        if (onContentChange)
            onContentChange(change.documentId, change.text, change.title, change.json, change.yjsState,
                            change.localEdit, change.layout);
    }
}

// Makes a message handler that keeps passing on a page's content changes without this coordinator.
// It handles "contentChange" alone and delivers at once, without the queue.
EditorWebPage::MessageHandler EditorPageCoordinator::contentRelay(
    std::function<void(const QUuid &, const QString &, const QString &, const std::optional<QByteArray> &,
                       const std::optional<QByteArray> &, bool, const std::optional<PostedBlocks::Layout> &)>
        onContentChange) const
{
    const std::optional<QUuid> shown = documentShown();
    // All state is copied or held by guarded pointer, and `this` is not captured, so the handler
    // may outlive the coordinator. The reload numbers and ended accesses are those of this moment;
    // later entries made here do not reach it.
    return [reloadSeqs = m_reloadSeqs, accessEnded = m_accessEnded, relay = QPointer<LocalRoomRelay>(m_parent.localRoomRelay),
            page = QPointer<EditorWebPage>(m_webView), fallback = shown.value_or(m_parent.documentId),
            onContentChange = std::move(onContentChange)](const QString &name, const QJsonValue &body) {
        const QJsonObject message = body.toObject();
        if (name != EditorWebPage::channelName || message.value(QLatin1String("type")).toString() != u"contentChange")
            return;
        std::optional<ContentChange> change = readContentChange(message, fallback);
        // The order matters: blocks are taken even from a change that is then refused, since the
        // page's next patch builds on this post.
        if (!change || !takeBlocks(message, *change, page) || !onContentChange ||
            !acceptsChange(reloadSeqs, accessEnded, relay, page, change->documentId, change->roomSeq))
            return;
        onContentChange(change->documentId, change->text, change->title, change->json, change->yjsState,
                        change->localEdit, change->layout);
    };
}

void EditorPageCoordinator::finishInitDocument(const QUuid &documentId, bool succeeded)
{
    // An answer to a call that a later one has replaced changes nothing.
    if (m_initializingDocumentId != documentId)
        return;
    m_initializingDocumentId.reset();
    // After a failure the earlier document stays current. With A open and B refused,
    // documentShown() gives A again, so the next update() that wants B tries once more.
    if (succeeded)
        m_currentDocumentId = documentId;
}

void EditorPageCoordinator::initializePendingDocument()
{
    if (!m_isEditorLoaded)
        return;
    if (!m_webView) {
        core::Log::write(QStringLiteral("⚠️ Cannot initialize document - coordinator.webView is nil"));
        return;
    }
    // Without a waiting id the host's present document is opened; if that one is already shown,
    // initDocument() skips it.
    const QUuid documentId = m_pendingDocumentId.value_or(m_parent.documentId);
    m_pendingDocumentId.reset();
    initDocument(documentId, m_webView);
}

void EditorPageCoordinator::injectThemeCSS(const QString &css)
{
    PageFunctions::call(m_webView, PageFunctions::setThemeCSS(css), [](const PageCallResult &result) {
        if (result.error)
            core::Log::write(QStringLiteral("⚠️ Error injecting theme CSS: ") + *result.error);
    });
}

void EditorPageCoordinator::sendSpellCheckResults(const QString &resultsJson)
{
    PageFunctions::call(m_webView, PageFunctions::nativeSpellCheckResults(resultsJson));
}

// Runs the function on a later turn of the event loop, in the order queued, so that host code does
// not run in the middle of makeView() or a page message. The coordinator is the call's context: Qt
// drops the call when it is destroyed first, which is why the functions may capture `this`.
void EditorPageCoordinator::defer(std::function<void()> fn)
{
    QMetaObject::invokeMethod(this, std::move(fn), Qt::QueuedConnection);
}

// Hands the page to the host once makeView() has returned. The ready callback follows in the same
// turn, after the reference, so the host can already use the page inside it.
void EditorPageCoordinator::deferWebViewRef(bool thenReady)
{
    defer([this, thenReady] {
        const auto webViewRef = m_parent.webViewRef;
        // The page may have been released before this turn came.
        if (webViewRef && m_webView)
            webViewRef(m_webView);
        if (thenReady)
            callReady();
    });
}

void EditorPageCoordinator::callReady()
{
    // A copy: the host usually hands over a new description from inside the callback.
    const auto onReady = m_parent.onReady;
    if (onReady)
        onReady();
}

// Checks the shape of a page message, then acts by its type. Metadata, connection and selection
// reports are converted here and passed to the host through defer(), while "ready" calls the host
// directly. Messages of an unexpected shape or type are logged and dropped.
void EditorPageCoordinator::handleScriptMessage(const QString &name, const QJsonValue &body)
{
    const QJsonObject message = body.toObject();
    const QJsonValue typeValue = message.value(QLatin1String("type"));
    if (name != EditorWebPage::channelName || !body.isObject() || message.isEmpty() ||
        !typeValue.isString()) {
        core::Log::write(QStringLiteral("⚠️ Invalid message format or name"));
        return;
    }
    const QString type = typeValue.toString();

    // The messages of an open document name it. One naming another document than the page shows
    // (a late message of the document shown before) never reaches the open one.
    std::optional<QUuid> namedDocument;
    // A message that names no document is taken to be about the open one.
    bool namesOpenDocument = true;
    if (message.contains(QLatin1String("documentId"))) {
        const QJsonValue named = message.value(QLatin1String("documentId"));
        namedDocument = named.isString() ? core::parseUuid(named.toString()) : std::nullopt;
        // The first test is needed because two empty optionals compare equal: an unreadable name
        // would otherwise match while no document is shown.
        namesOpenDocument = namedDocument && namedDocument == documentShown();
    }

    if (type == u"editorLoaded") {
        core::Log::write(QStringLiteral("📝 Collaborative editor loaded, initializing..."));
        // Set first, as initializePendingDocument() does nothing without it.
        m_isEditorLoaded = true;
        initializePendingDocument();
    } else if (type == u"ready") {
        if (!namesOpenDocument)
            return;
        core::Log::write(QStringLiteral("📝 TipTap editor ready with Yjs!"));
        m_isEditorReady = true;
        // The CSS remembered by update() goes first; the description's own serves when no update
        // has come yet.
        const std::optional<QString> css = m_lastInjectedCSS ? m_lastInjectedCSS : m_parent.themeCSS;
        if (css && m_webView)
            injectThemeCSS(*css);
        callReady();
    } else if (type == u"contentChange") {
        // namesOpenDocument is not asked here on purpose: a late change of the document shown
        // before is still an edit, and goes to the document it names.
        std::optional<ContentChange> change =
            readContentChange(message, documentShown().value_or(m_parent.documentId));
        // As in contentRelay(), the blocks are taken before the change is judged, so a refused
        // post still serves as the base of the page's next patch.
        if (!change || !takeBlocks(message, *change, m_webView) || !acceptsChange(change->documentId, change->roomSeq))
            return;
        // Delivered on the next turn, in the order they came; a release delivers them at once.
        m_pendingChanges.append(std::move(*change));
        // A size of 1 means the queue was empty, so a delivery has to be scheduled. Three changes
        // arriving in one turn schedule one call, which delivers all three.
        if (m_pendingChanges.size() == 1)
            defer([this] { deliverPendingChanges(); });
    } else if (type == u"metaChange") {
        const QJsonValue meta = message.value(QLatin1String("meta"));
        if (!namesOpenDocument || !meta.isObject())
            return;
        const DocumentMeta documentMeta = DocumentMeta::fromJson(meta.toObject());
        // The value is captured now, but the callback is looked up when the call runs, so a
        // description exchanged in between is the one that gets it. The connection and selection
        // reports below work the same way.
        defer([this, documentMeta] {
            const auto onMetaChange = m_parent.onMetaChange;
            if (onMetaChange)
                onMetaChange(documentMeta);
        });
    } else if (type == u"connectionStatus") {
        if (!namesOpenDocument)
            return;
        const QString raw =
            textField(message, QLatin1String("status")).value_or(QStringLiteral("disconnected"));
        // A missing status and an unknown one both end as Disconnected.
        const ConnectionStatus status = connectionStatusFromRaw(raw).value_or(ConnectionStatus::Disconnected);
        defer([this, status] {
            const auto onConnectionChange = m_parent.onConnectionChange;
            if (onConnectionChange)
                onConnectionChange(status);
        });
    } else if (type == u"selectionChange") {
        const QJsonValue state = message.value(QLatin1String("state"));
        if (!namesOpenDocument || !state.isObject())
            return;
        const EditorState editorState = EditorState::fromJson(state.toObject());
        defer([this, editorState] {
            const auto onSelectionChange = m_parent.onSelectionChange;
            if (onSelectionChange)
                onSelectionChange(editorState);
        });
    } else if (type == u"localUpdate") {
        // The relay needs to know whose edit it is, so an update without a readable document id is
        // dropped instead of being credited to the open document.
        const std::optional<QString> update = textField(message, QLatin1String("update"));
        const auto roomSeq = qint64(message.value(QLatin1String("roomSeq")).toDouble());
        // Also an edit of the document shown before: the page made it before it switched.
        if (LocalRoomRelay *relay = m_parent.localRoomRelay; relay && update && namedDocument)
            relay->relay(m_webView, *namedDocument, *update, roomSeq);
    } else if (type == u"roomTokenNeeded") {
        // Both tests are needed: a message without a name counts as being about the open document
        // but gives no id to fetch a token for.
        if (namesOpenDocument && namedDocument)
            giveRoomToken(*namedDocument);
    } else if (type == u"debug") {
        if (const std::optional<QString> text = textField(message, QLatin1String("message")))
            core::Log::write(QStringLiteral("🐛 JS Debug: ") + *text);
    } else if (type == u"addToDictionary") {
        const std::optional<QString> word = textField(message, QLatin1String("word"));
        if (!word)
            return;
        // The word is copied, since `word` is gone when the call runs; the service is looked up
        // then, as update() may have replaced it.
        defer([this, word = *word] {
            if (SpellingService *spelling = m_parent.spellingService)
                spelling->addToDictionary(word);
        });
    } else if (type == u"checkSpelling") {
        const std::optional<QStringList> words = textList(message, QLatin1String("words"));
        SpellingService *spelling = m_parent.spellingService;
        if (!words || !spelling)
            return;
        // Answered on a later turn, and only while this coordinator and its page are there. The page
        // marks words with "suggestions": false, and asks for a word's guesses when it shows them.
        const QJsonValue guesses = message.value(QLatin1String("suggestions"));
        // Guesses are left out only for an explicit false; a missing or non-boolean "suggestions"
        // asks for them. A missing language is passed on as absent.
        spelling->checkWordsLater(*words, textField(message, QLatin1String("language")),
                                  !guesses.isBool() || guesses.toBool(), this,
                                  [this](const QJsonArray &results) {
                                      if (m_webView)
                                          sendSpellCheckResults(QString::fromUtf8(
                                              QJsonDocument(results).toJson(QJsonDocument::Compact)));
                                  });
    } else if (type == u"setSpellLanguage") {
        const std::optional<QString> language = textField(message, QLatin1String("language"));
        if (language && m_parent.spellingService)
            m_parent.spellingService->setLanguage(*language);
    } else {
        core::Log::write(QStringLiteral("⚠️ Unknown message type: ") + type);
    }
}

// Looks for the collaborative page in its folder, then at the root, and falls back to the regular
// editor when neither is there. This merely starts the load; the document is opened when the page
// posts "editorLoaded".
void EditorPageCoordinator::loadCollaborativeEditor(EditorWebPage *view, const EditorPageSource &source)
{
    if (!view)
        return;
    if (const std::optional<QString> path = source.collaborativePageInFolder()) {
        view->load(source.urlFor(*path));
        core::Log::write(QStringLiteral("📝 Loading collaborative editor from: ") + *path);
        return;
    }
    if (const std::optional<QString> path = source.collaborativePageAtRoot()) {
        view->load(source.urlFor(*path));
        core::Log::write(QStringLiteral("📝 Loading collaborative editor from root: ") + *path);
        return;
    }
    core::Log::write(QStringLiteral("❌ Collaborative editor HTML not found in bundle"));
    core::Log::write(QStringLiteral("⚠️ Collaborative editor not found, falling back to regular editor"));
    loadRegularEditor(view, source);
}

void EditorPageCoordinator::loadRegularEditor(EditorWebPage *view, const EditorPageSource &source)
{
    const std::optional<QString> path = source.regularPage();
    if (!view || !path)
        return;
    // The regular page is read here and handed over as text, so a file that cannot be read or
    // decoded is reported in the log and the view is left alone.
    QFile file(*path);
    if (!file.open(QIODevice::ReadOnly)) {
        core::Log::write(QStringLiteral("❌ Error loading regular editor: ") + file.errorString());
        return;
    }
    // Stateless also makes an incomplete sequence at the end of the data an error; otherwise the
    // decoder would keep it as the start of a next piece.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // decode() returns a proxy, and the decoding happens on conversion to QString. The explicit
    // type therefore matters: hasError() below has a result to report only after that conversion.
    const QString html = decoder.decode(file.readAll());
    if (decoder.hasError()) {
        core::Log::write(QStringLiteral("❌ Error loading regular editor: the file is not UTF-8 text"));
        return;
    }
    // The folder's address serves as the base, so the page's relative links to scripts and styles
    // resolve.
    view->setHtml(html, source.folderUrlFor(*path));
}

void EditorPageCoordinator::pageDidStartLoading()
{
    core::Log::write(QStringLiteral("📝 WebView started loading..."));
}

// Logged only: a finished load does not mean that the editor runs, so the state flags wait for the
// page's own messages.
void EditorPageCoordinator::pageDidFinishLoading()
{
    core::Log::write(QStringLiteral("✅ WebView finished loading"));
}

void EditorPageCoordinator::pageDidFailLoading(const QString &errorText)
{
    core::Log::write(QStringLiteral("⚠️ WebView navigation failed: ") + errorText);
}

} // namespace tolvu::editor::webengine
