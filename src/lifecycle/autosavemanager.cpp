#include "autosavemanager.h"

#include <algorithm>

#include "documentmanager.h"
#include "taskextractor.h"
#include "taskreconciler.h"

#include <core/clock.h>
#include <core/log.h>
#include <core/text.h>
#include <model/document.h>
#include <model/yjshistory.h>

#include <QCoreApplication>
#include <QHashFunctions>

namespace tolvu::lifecycle {

using model::Document;

namespace {

// The characters core::splitLines cuts at.
bool isLineBreak(QChar c)
{
    switch (c.unicode()) {
    case 0x000A: case 0x000B: case 0x000C: case 0x000D: case 0x0085: case 0x2028: case 0x2029:
        return true;
    default:
        return false;
    }
}

} // namespace

DerivedTitle deriveTitleAndSummary(const QString &plainText)
{
    DerivedTitle derived;
    QStringList following;
    // Line by line as core::splitLines cuts them, read only as far as the title and summary need.
    qsizetype start = 0;
    while (start <= plainText.size()) {
        qsizetype end = start;
        while (end < plainText.size() && !isLineBreak(plainText.at(end)))
            ++end;
        const QString trimmed = core::trimSpaces(plainText.mid(start, end - start));
        start = end + 1;
        if (trimmed.isEmpty())
            continue;
        if (!derived.title)
            derived.title = core::prefixCharacters(trimmed, 100);
        else if (following.size() < 3)
            following.append(trimmed);
        else
            break;
    }
    derived.summary = core::prefixCharacters(following.join(QLatin1Char(' ')), 200);
    return derived;
}

namespace {

size_t pageHash(const QByteArray &content, const QString &plainText)
{
    return qHashMulti(0, content, plainText);
}

QString quoted(const QString &text) { return QStringLiteral("\"") + text + QStringLiteral("\""); }

} // namespace

AutosaveManager::AutosaveManager(QObject *parent) : QObject(parent)
{
    // A change typed in the last second before quitting is still saved.
    if (QCoreApplication *app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, &AutosaveManager::flushAllPendingSaves);
}

AutosaveManager::AutosaveManager(DocumentManager *documentManager, TaskReconciler *taskReconciler, QObject *parent)
    : AutosaveManager(parent)
{
    configure(documentManager, taskReconciler);
}

AutosaveManager::~AutosaveManager() = default;

void AutosaveManager::configure(DocumentManager *documentManager, TaskReconciler *taskReconciler)
{
    disconnect(m_replacedConnection);
    m_documentManager = documentManager;
    m_taskReconciler = taskReconciler;
    if (documentManager)
        m_replacedConnection = connect(documentManager, &DocumentManager::documentContentReplaced, this,
                                       &AutosaveManager::contentReplaced);
    if (taskReconciler)
        taskReconciler->setAutosaveManager(this);
}

DocumentManager *AutosaveManager::documentManager() const { return m_documentManager; }

TaskReconciler *AutosaveManager::taskReconciler() const { return m_taskReconciler; }

void AutosaveManager::setIsEnabled(bool enabled)
{
    m_isEnabled = enabled;
    emit isEnabledChanged();
}

AutosaveManager::Session *AutosaveManager::session(const QUuid &documentId) const
{
    const auto it = m_sessions.find(documentId);
    return it == m_sessions.end() ? nullptr : it->second.get();
}

Document *AutosaveManager::currentDocument() const
{
    if (m_openOrder.isEmpty())
        return nullptr;
    const Session *current = session(m_openOrder.last());
    return current ? current->document.data() : nullptr;
}

bool AutosaveManager::isInitialLoad(const QUuid &documentId) const
{
    const Session *s = session(documentId);
    return !s || s->isInitialLoad;
}

bool AutosaveManager::isOpeningEditor() const
{
    return std::any_of(m_sessions.cbegin(), m_sessions.cend(),
                       [](const auto &entry) { return entry.second->isInitialLoad; });
}

bool AutosaveManager::hasPendingSave(const QUuid &documentId) const
{
    const Session *s = session(documentId);
    return s && (s->debounce->isActive() || s->maxDelay->isActive());
}

void AutosaveManager::saveSilently(Document *document)
{
    // A failure is logged by the save and shown by the store's save error.
    if (m_documentManager)
        (void)m_documentManager->saveDocument(document, SaveOption::StoreOnly);
}

void AutosaveManager::startEditing(Document *document)
{
    if (!document)
        return;
    Document *previous = currentDocument();
    if (previous && previous->id() != document->id())
        flushPendingSave(previous);

    const QUuid id = document->id();
    auto &slot = m_sessions[id];
    if (!slot) {
        slot = std::make_unique<Session>();
        slot->documentId = id;
        slot->debounce = std::make_unique<core::Timer>(this);
        slot->maxDelay = std::make_unique<core::Timer>(this);
    }
    slot->document = document;
    // A second editor of an open document keeps its session as it is: an edit the first one
    // reports meanwhile is an edit, not what was loaded.
    if (++slot->editors == 1)
        awaitInitialLoad(*slot);
    m_openOrder.removeAll(id);
    m_openOrder.append(id);
    emit currentDocumentChanged();

    document->setLastOpenedAt(core::Clock::currentTime());
    saveSilently(document);
}

void AutosaveManager::stopEditing()
{
    if (!m_openOrder.isEmpty())
        stopEditing(m_openOrder.last());
}

void AutosaveManager::stopEditing(const QUuid &documentId)
{
    Session *s = session(documentId);
    if (!s)
        return;
    if (--s->editors > 0)
        return; // another editor still shows the document
    if (Document *document = s->document) {
        flushPendingSave(document);
        core::Log::write(QStringLiteral("📝 Stopped editing: ") + document->displayTitle());
    }
    m_sessions.erase(documentId);
    m_openOrder.removeAll(documentId);
    if (m_taskReconciler)
        m_taskReconciler->forgetPostedBlocks(documentId);
    emit currentDocumentChanged();
}

void AutosaveManager::contentDidChange(const std::optional<QByteArray> &content, const QString &plainText,
                                       int wordCount)
{
    if (!m_openOrder.isEmpty())
        contentDidChange(m_openOrder.last(), content, plainText, wordCount);
}

void AutosaveManager::contentDidChange(const QUuid &documentId, const std::optional<QByteArray> &content,
                                       const QString &plainText, int wordCount,
                                       const std::optional<QByteArray> &yjsState, bool localEdit,
                                       const std::optional<ContentBlocks> &blocks)
{
    Session *s = session(documentId);
    // A change without JSON carries no document: it must never erase the stored content.
    if (!m_isEnabled || !s || !s->document || !content)
        return;
    // A document deleted while open (by another device) takes no more edits; its editor closes.
    if (s->document->isRemoved())
        return;
    // The editor still shows what the stored content replaced.
    if (s->awaitsReload)
        return;
    // Updates the page posted since its last report continue the stored history.
    std::optional<QByteArray> history = yjsState;
    if (history && model::yjshistory::isFramed(*history))
        history = model::yjshistory::appended(s->document->yjsState(), *history);
    if (s->isInitialLoad) {
        noteBlocks(s->document, content, blocks);
        applyInitialLoad(*s, content, plainText, wordCount, history, pageHash(*content, plainText));
        return;
    }
    // What the room brought (another person's edit, the room's state reaching a page that opened
    // empty) is stored as it is, not sent as a change of this user's.
    if (!localEdit) {
        if (storeSilently(s->document, content, plainText, wordCount, history, true)) {
            s->holdsRoomText = true;
            noteBlocks(s->document, content, blocks);
            if (m_taskReconciler)
                m_taskReconciler->scheduleReconcile(s->document);
        }
        return;
    }
    // Only the page repeating what it loaded is ignored; once an edit was applied, a return to the
    // opened state (an undo) is an edit of its own. The whole content is hashed only while that can be.
    // The history goes on all the same: the updates appended next continue it.
    if (!s->hasAppliedChange && s->initialContentHash && s->initialContentHash == pageHash(*content, plainText)) {
        core::Log::write(QStringLiteral("📝 [Autosave] Content unchanged from initial state, skipping timestamp update"));
        keepHistory(s->document, history);
        return;
    }
    // Every editor of a document reports the same text: what the document already holds is no edit,
    // unless the room brought it there first.
    if (s->document->content() == content && s->document->plainText() == plainText && !s->holdsRoomText) {
        keepHistory(s->document, history);
        return;
    }
    noteBlocks(s->document, content, blocks);
    applyChange(*s, *content, plainText, wordCount, history);
}

void AutosaveManager::keepHistory(Document *document, const std::optional<QByteArray> &history)
{
    if (!history || document->yjsState() == history)
        return;
    document->setYjsState(history);
    saveSilently(document);
}

void AutosaveManager::noteBlocks(const Document *document, const std::optional<QByteArray> &content,
                                 const std::optional<ContentBlocks> &blocks)
{
    if (m_taskReconciler && content && blocks)
        m_taskReconciler->notePostedBlocks(document->id(), *content, *blocks);
}

// The first change after opening is the page reporting what it loaded: it only brings the stored copy in line.
void AutosaveManager::applyInitialLoad(Session &opened, const std::optional<QByteArray> &content,
                                       const QString &plainText, int wordCount,
                                       const std::optional<QByteArray> &yjsState, size_t hash)
{
    Document *document = opened.document;
    opened.isInitialLoad = false;
    opened.initialContentHash = hash;
    core::Log::write(QStringLiteral("📝 [Autosave] Initial load - storing content hash, skipping timestamp update"));
    (void)storeSilently(document, content, plainText, wordCount, yjsState, false);
    if (m_taskReconciler)
        m_taskReconciler->scheduleReconcile(document);
}

bool AutosaveManager::storeSilently(Document *document, const std::optional<QByteArray> &content,
                                    const QString &plainText, int wordCount, const std::optional<QByteArray> &yjsState,
                                    bool withSummary)
{
    bool wrote = false;
    if (document->content() != content) {
        document->setContent(content);
        wrote = true;
    }
    if (document->plainText() != plainText) {
        document->setPlainText(plainText);
        wrote = true;
    }
    if (document->wordCount() != wordCount) {
        document->setWordCount(wordCount);
        wrote = true;
    }
    // The history of what the page loaded (a document that had none gets the room's).
    if (yjsState && document->yjsState() != yjsState) {
        document->setYjsState(yjsState);
        wrote = true;
    }
    const DerivedTitle derived = deriveTitleAndSummary(plainText);
    if (derived.title && *derived.title != document->title()) {
        document->setTitle(*derived.title);
        wrote = true;
    }
    if (withSummary && derived.summary != document->summary()) {
        document->setSummary(derived.summary);
        wrote = true;
    }
    if (wrote)
        saveSilently(document);
    return wrote;
}

void AutosaveManager::applyChange(Session &editing, const QByteArray &content, const QString &plainText,
                                  int wordCount, const std::optional<QByteArray> &yjsState)
{
    Document *document = editing.document;
    editing.hasAppliedChange = true;
    editing.holdsRoomText = false;
    document->setContent(content);
    if (document->yjsState() != yjsState)
        document->setYjsState(yjsState);
    document->setPlainText(plainText);
    document->setWordCount(wordCount);
    const DerivedTitle derived = deriveTitleAndSummary(plainText);
    if (derived.title) {
        if (*derived.title != document->title()) {
            core::Log::write(QStringLiteral("📝 [Autosave] Title extracted: ") + quoted(*derived.title)
                             + QStringLiteral(" (was: ") + quoted(document->title()) + QStringLiteral(")"));
        }
        document->setTitle(*derived.title);
    }
    document->setSummary(derived.summary);
    core::Log::write(QStringLiteral("📝 [Autosave] contentDidChange: title=") + quoted(document->title())
                     + QStringLiteral(", summary=\"") + core::prefixCharacters(derived.summary, 50)
                     + QStringLiteral("...\", wordCount=") + QString::number(wordCount));
    document->setUpdatedAt(core::Clock::currentTime());
    document->setIsDirty(true);
    if (m_taskReconciler)
        m_taskReconciler->scheduleReconcile(document);

    const QUuid id = editing.documentId;
    editing.debounce->start(debounceDelayMs, [this, id] { savePending(id); });
    // Typing without a pause restarts the debounce each time; this save comes regardless.
    if (!editing.maxDelay->isActive())
        editing.maxDelay->start(maxSaveDelayMs, [this, id] { savePending(id); });
}

void AutosaveManager::savePending(const QUuid &documentId)
{
    // The editor may have closed meanwhile; its close already flushed the save.
    Session *s = session(documentId);
    if (!s || !s->document)
        return;
    s->debounce->stop();
    s->maxDelay->stop();
    // A failure is logged and shown by the store's save error, the writer's once it has run.
    (void)save(s->document, true);
}

void AutosaveManager::flushPendingSave(Document *document)
{
    if (!document)
        return;
    // Only an edit not saved yet: isDirty stays set until the server's record comes, so saving on it
    // would send the same change again at every close.
    Session *s = session(document->id());
    const bool pending = s && (s->debounce->isActive() || s->maxDelay->isActive());
    if (s) {
        s->debounce->stop();
        s->maxDelay->stop();
    }
    if (pending && document->isDirty() && !document->isRemoved())
        (void)saveNow(document); // a failure is logged and shown by the store's save error
    else if (m_documentManager)
        m_documentManager->finishHandedSave(); // an edit saved before may still be with the writer
}

core::Status AutosaveManager::saveNow(Document *document) { return save(document, false); }

core::Status AutosaveManager::save(Document *document, bool onWriter)
{
    if (!document)
        return core::Status::failure(QStringLiteral("No document"));
    // Nothing is written into the row of a deleted document, and nothing is announced for it.
    if (document->isRemoved())
        return core::Status::failure(QStringLiteral("The document was deleted"));
    if (m_documentManager) {
        const SaveOptions options = onWriter ? SaveOptions(SaveOption::Notify | SaveOption::OnWriter)
                                             : SaveOptions(SaveOption::Notify);
        if (core::Status status = m_documentManager->saveDocument(document, options); !status)
            return status;
    }
    const qsizetype bytes = document->content() ? document->content()->size() : 0;
    core::Log::write(QStringLiteral("💾 Saved: ") + document->displayTitle() + QStringLiteral(" (")
                     + QString::number(bytes) + QStringLiteral(" bytes)"));
    return {};
}

void AutosaveManager::flushAllPendingSaves()
{
    for (const auto &[id, s] : m_sessions) {
        if (s->document && hasPendingSave(id))
            flushPendingSave(s->document);
    }
    if (m_documentManager)
        m_documentManager->finishHandedSave();
}

void AutosaveManager::contentReplaced(const QList<QUuid> &documentIds)
{
    QList<QUuid> open;
    for (const QUuid &id : documentIds) {
        Session *s = session(id);
        if (!s || open.contains(id))
            continue;
        // What the editors had pending is the content that was replaced.
        s->debounce->stop();
        s->maxDelay->stop();
        s->awaitsReload = true;
        open.append(id);
    }
    for (const QUuid &id : std::as_const(open))
        emit reloadRequested(id);
}

void AutosaveManager::restartEditing(const QUuid &documentId)
{
    Session *s = session(documentId);
    if (!s)
        return;
    s->debounce->stop();
    s->maxDelay->stop();
    awaitInitialLoad(*s);
}

void AutosaveManager::awaitInitialLoad(Session &s)
{
    s.isInitialLoad = true;
    s.initialContentHash.reset();
    s.hasAppliedChange = false;
    s.awaitsReload = false;
}

bool AutosaveManager::awaitsReload(const QUuid &documentId) const
{
    const Session *s = session(documentId);
    return s && s->awaitsReload;
}

} // namespace tolvu::lifecycle
