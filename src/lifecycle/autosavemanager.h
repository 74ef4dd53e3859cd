// Turns the editor's stream of content changes into updates of the open documents and debounced saves.
#pragma once

#include "taskextractor.h"

#include <core/result.h>
#include <core/scheduler.h>
#include <model/modelobject.h>

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUuid>
#include <map>
#include <memory>
#include <optional>

namespace tolvu::model {
class Document;
}

namespace tolvu::lifecycle {

class DocumentManager;
class TaskReconciler;

class AutosaveManager final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AutosaveManager)

public:
    static constexpr qint64 debounceDelayMs = 1000;
    // While changes keep coming, the first unsaved one is saved at the latest after this delay.
    static constexpr qint64 maxSaveDelayMs = 5000;

    explicit AutosaveManager(QObject *parent = nullptr);
    // Configured at once with the two objects it works with.
    AutosaveManager(DocumentManager *documentManager, TaskReconciler *taskReconciler, QObject *parent = nullptr);
    ~AutosaveManager() override;

    void configure(DocumentManager *documentManager, TaskReconciler *taskReconciler);
    DocumentManager *documentManager() const;
    TaskReconciler *taskReconciler() const;

    bool isEnabled() const { return m_isEnabled; }
    void setIsEnabled(bool enabled);

    // The document whose editor opened last and is still open; none when no editor is open.
    model::Document *currentDocument() const;
    // Whether an editor has this document open.
    bool isEditing(const QUuid &documentId) const { return m_sessions.count(documentId) > 0; }
    bool isInitialLoad(const QUuid &documentId) const;
    // Whether an editor opened a document and its page has not reported what it loaded yet.
    bool isOpeningEditor() const;
    bool hasPendingSave(const QUuid &documentId) const;

    // Every open editor has its own session, keyed by the document's id; an editor that opens a
    // document already open elsewhere shares that document's session.
    void startEditing(model::Document *document);
    void stopEditing(const QUuid &documentId);
    // Closes the editor of the current document.
    void stopEditing();
    // A change reported by the page of the editor that shows documentId. yjsState is the page's Yjs
    // history with that content (pages with a collaboration host): stored with the content, so the
    // page can start from it next time, or updates to append to the stored history
    // (model::yjshistory::appendix); a change without one clears the stored history, which no
    // longer shows the content. localEdit false: the change came from the room (another person, or
    // the room's state reaching the page), so it is stored without being announced as an edit. blocks:
    // the content as the top-level blocks the page posted, which the task reconcile reads by block.
    void contentDidChange(const QUuid &documentId, const std::optional<QByteArray> &content,
                          const QString &plainText, int wordCount,
                          const std::optional<QByteArray> &yjsState = std::nullopt, bool localEdit = true,
                          const std::optional<ContentBlocks> &blocks = std::nullopt);
    // A change for the current document.
    void contentDidChange(const std::optional<QByteArray> &content, const QString &plainText, int wordCount);
    // Cancels the document's delayed save and makes it at once; nothing when no edit waits. Either
    // way the store holds the edits saved so far when it returns.
    void flushPendingSave(model::Document *document);
    // A save that fails leaves the change pending in the context; the document manager retries it.
    core::Status saveNow(model::Document *document);
    // Flushes every open document; run when the application quits.
    void flushAllPendingSaves();

    // The stored content of these documents was replaced outside their editors (the document
    // manager's documentContentReplaced): for each open one the pending save is dropped, not
    // flushed, its editors' changes are ignored, and reloadRequested asks them to load it again.
    void contentReplaced(const QList<QUuid> &documentIds);
    // An editor of the document loads its stored content again: changes count again, and the
    // next one is what the editor loaded.
    void restartEditing(const QUuid &documentId);
    // Whether the document's editors still show content that was replaced.
    bool awaitsReload(const QUuid &documentId) const;

signals:
    void currentDocumentChanged();
    void isEnabledChanged();
    // Every editor of the open document loads its stored content again, then calls restartEditing.
    void reloadRequested(const QUuid &documentId);

private:
    struct Session
    {
        QUuid documentId;
        tolvu::model::ModelPointer<model::Document> document;
        int editors = 0;
        bool isInitialLoad = true;
        // Hash of the page's content and plain text when it reported what it loaded.
        std::optional<size_t> initialContentHash;
        bool hasAppliedChange = false;
        // The stored text came from the room (another page of this document may have passed on this
        // user's keys) since the last edit: a local edit reporting that same text is still an edit.
        bool holdsRoomText = false;
        // The stored content was replaced: the editors' changes are ignored until one reloads it.
        bool awaitsReload = false;
        std::unique_ptr<core::Timer> debounce;
        // Started by the first change after a save; not restarted by later ones.
        std::unique_ptr<core::Timer> maxDelay;
    };

    Session *session(const QUuid &documentId) const;
    // The page's next report is what it loaded, as when the document is first opened.
    static void awaitInitialLoad(Session &s);
    void savePending(const QUuid &documentId);
    // saveNow's save; onWriter: the store's writer may store the row while the window goes on.
    core::Status save(model::Document *document, bool onWriter);
    void saveSilently(model::Document *document);
    void applyInitialLoad(Session &opened, const std::optional<QByteArray> &content, const QString &plainText,
                          int wordCount, const std::optional<QByteArray> &yjsState, size_t hash);
    // The document holds content now, as these blocks: its next reconcile reads them.
    void noteBlocks(const model::Document *document, const std::optional<QByteArray> &content,
                    const std::optional<ContentBlocks> &blocks);
    // Stores the page's history with content the document holds already.
    void keepHistory(model::Document *document, const std::optional<QByteArray> &history);
    // Brings the stored copy in line with the page without an edit's stamp; true when it wrote.
    bool storeSilently(model::Document *document, const std::optional<QByteArray> &content, const QString &plainText,
                       int wordCount, const std::optional<QByteArray> &yjsState, bool withSummary);
    void applyChange(Session &editing, const QByteArray &content, const QString &plainText, int wordCount,
                     const std::optional<QByteArray> &yjsState);

    QPointer<DocumentManager> m_documentManager;
    QMetaObject::Connection m_replacedConnection;
    QPointer<TaskReconciler> m_taskReconciler;
    bool m_isEnabled = true;
    std::map<QUuid, std::unique_ptr<Session>> m_sessions;
    // Open documents in the order their editors were opened; the last one is current.
    QList<QUuid> m_openOrder;
};

// Title and summary derived from a plain text: the first non-empty line (trimmed, up to 100 characters)
// and up to three following non-empty lines joined by spaces (up to 200 characters).
struct DerivedTitle
{
    std::optional<QString> title; // none when the text has no non-empty line
    QString summary;
};
DerivedTitle deriveTitleAndSummary(const QString &plainText);

} // namespace tolvu::lifecycle
