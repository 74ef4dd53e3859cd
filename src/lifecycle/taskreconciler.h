// Keeps task records in step with the task cards of documents, and the direct task operations of the views.
#pragma once

#include <core/scheduler.h>
#include "taskextractor.h"
#include <model/modelcontext.h>
#include <model/modelobject.h>

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QMetaType>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QUuid>
#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace tolvu::model {
class Document;
class ModelContext;
class StatusDefinition;
class SyncCoordinatorInterface;
class TaskStore;
class TolvuTask;
} // namespace tolvu::model

namespace tolvu::lifecycle {

class AutosaveManager;
class OpenTaskCounts;
struct ExtractedTask;

// Argument of taskToggledById: an editor showing `documentID` sets the card `taskId` to `isCompleted`.
struct TaskToggleByIdInfo
{
    QUuid documentID;
    QUuid taskId;
    bool isCompleted = false;

    friend bool operator==(const TaskToggleByIdInfo &, const TaskToggleByIdInfo &) = default;
};

// Argument of taskTextChangedById: an editor showing `documentID` writes these texts into the card
// `taskId`. An absent title leaves the card's title alone (a card without a title is no task). The
// texts are a change from the base texts, the ones the task had before: the page changes only what
// differs between the two, so what was typed into the card meanwhile stays. An absent base is the
// card's own text.
struct TaskTextByIdInfo
{
    QUuid documentID;
    QUuid taskId;
    std::optional<QString> title;
    std::optional<QString> description;
    std::optional<QString> baseTitle;
    std::optional<QString> baseDescription;

    friend bool operator==(const TaskTextByIdInfo &, const TaskTextByIdInfo &) = default;
};

// Argument of taskToggled (observed by the editor, emitted by nobody): the card at `nodeIndex`.
struct TaskToggleInfo
{
    QUuid documentID;
    int nodeIndex = 0;
    bool isCompleted = false;

    friend bool operator==(const TaskToggleInfo &, const TaskToggleInfo &) = default;
};

// Whether a task operation refreshes the task store once its save has worked; a caller that
// refreshes after a batch of operations skips it.
enum class StoreRefresh { Refresh, Skip };

class TaskReconciler final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TaskReconciler)

public:
    static constexpr qint64 debounceDelayMs = 500;
    static constexpr qint64 toggleProtectionMs = 3000;
    // Time a slice of the sliced index pass may take before the event loop gets its turn.
    static constexpr qint64 indexSliceMs = 8;
    // Rows a pass leaves unsaved at most before it hands them to the store's writer, which saves them
    // while the pass reads on (sliced, in a turn of its own), so that its end does not save a whole
    // library's new records at once.
    static constexpr qsizetype indexSaveRows = 10'000;
    // See yieldsToOpeningEditor. A page takes seconds to load on a loaded machine; one that never
    // reports its content stops no pass.
    static constexpr qint64 openPollMs = 20;
    static constexpr qint64 openWaitMs = 10'000;

    // One index pass over the stored documents: each is reconciled in turn, then one save and one
    // task store refresh take all their records (on the way past indexSaveRows, the store's writer
    // saves them while the pass reads on; see ModelContext::saveOnWriter). It holds document ids, not documents: one removed
    // between steps is skipped, one edited meanwhile is reconciled as it is when its turn comes.
    // Documents the store keeps in step (ModelContext::storedTasksInStep) are taken first without being
    // read, a part a step when there are many: their open cards are recorded then. A change to one of them during the pass
    // is the changer's to reconcile (an edit schedules its own), and the store forgets it for the next pass.
    class IndexPass final
    {
    public:
        IndexPass(TaskReconciler *reconciler, model::ModelContext *context, const QList<model::Document *> &documents);
        ~IndexPass();
        Q_DISABLE_COPY_MOVE(IndexPass)

        // Reconciles documents until budgetMs has passed, checked after each document (at least one
        // per step; a negative budget has no limit), then saves and logs once none is left; true once
        // the pass has ended.
        bool step(qint64 budgetMs);
        bool isDone() const { return m_done; }
        // Documents (by id) not reached yet; those the store keeps in step count until they are taken.
        qsizetype remaining() const { return m_ids.size() - m_keptNext - m_next + m_rest.size(); }

    private:
        // Takes the documents the store keeps in step, from m_keptNext on, until budgetMs has passed
        // (checked every indexKeptPart ids; all of them with a negative budget); true once all are taken.
        bool takeKept(qint64 budgetMs);
        void followChanges();
        void indexDocument(model::Document *document);
        // Saves what the pass has made so far, on the store's writer when it can; false (logged, the
        // pass ended) when a save failed.
        bool handOver();
        void finish();

        TaskReconciler *m_reconciler;
        QPointer<model::ModelContext> m_context;
        QList<QUuid> m_ids;
        qsizetype m_next = 0;
        qsizetype m_chunk;
        qsizetype m_before;
        int m_withContent = 0;
        int m_withoutContent = 0;
        // Documents whose records were written, with their number of cards; named once the save worked.
        QList<std::pair<tolvu::model::ModelPointer<model::Document>, qsizetype>> m_reconciled;
        bool m_done = false;
        // What the store kept in step when the pass began, taken a part a step; the ids not taken. A
        // document whose content, records or statuses change meanwhile is read instead (none is taken
        // after a change whose documents cannot be told).
        QHash<QUuid, model::ModelContext::TasksInStep> m_kept;
        qsizetype m_keptNext = 0;
        QList<QUuid> m_rest;
        QSet<QUuid> m_unsettled;
        bool m_noneSettled = false;
        QList<QMetaObject::Connection> m_changes;
    };


    explicit TaskReconciler(QObject *parent = nullptr);
    explicit TaskReconciler(model::TaskStore *taskStore, QObject *parent = nullptr);
    ~TaskReconciler() override;

    // References set by the shell; each is loaded afresh by every operation.
    model::TaskStore *taskStore() const;
    void setTaskStore(model::TaskStore *store);
    model::SyncCoordinatorInterface *syncCoordinator() const { return m_syncCoordinator; }
    void setSyncCoordinator(model::SyncCoordinatorInterface *coordinator) { m_syncCoordinator = coordinator; }
    model::ModelContext *modelContext() const;
    void setModelContext(model::ModelContext *context);
    // Tells which documents an editor shows; set by the autosave manager when it is configured.
    void setAutosaveManager(AutosaveManager *manager);

    // Reconciles the document 0.5 s after the last request for it; each document has its own timer.
    void scheduleReconcile(model::Document *document);
    // The content an editor stored into the document, as the blocks its page posted: while the document
    // holds exactly that content, a reconcile reads only the blocks it has not read before.
    void notePostedBlocks(const QUuid &documentId, const QByteArray &content, const ContentBlocks &blocks);
    void forgetPostedBlocks(const QUuid &documentId) { m_postedBlocks.remove(documentId); }
    bool hasPendingReconcile(const QUuid &documentId) const { return m_debounceTimers.count(documentId) > 0; }
    void reconcileTasks(model::Document *document);
    // Reconciles the documents in one pass: one save and one store refresh for all of them.
    void reconcileDocuments(const QList<model::Document *> &documents);
    // Reconciles every stored document once per process, all of it before returning (a sliced pass
    // that is running is finished here).
    void indexAllDocuments();
    // The same pass, a slice of indexSliceMs at a time across event-loop turns. whenDone runs once
    // the pass has ended, or at once when there is none to run; a call while a pass runs waits for it.
    // Destroying the reconciler cancels the pass, and whenDone with it.
    void startIndexingAllDocuments(std::function<void()> whenDone = {});
    // The launch runs the pass soon: until it ends, openTaskCounts' readers wait for its counts rather
    // than parse documents beside it. Nothing once the pass has run.
    void expectIndexPass();
    // The sliced pass while it runs; none otherwise.
    IndexPass *indexPass() const { return m_indexPass.get(); }
    // The time of each slice (0: one document a slice).
    void setIndexSliceMs(qint64 ms) { m_indexSliceMs = ms; }
    void setIndexSaveRows(qsizetype rows) { m_indexSaveRows = rows; }
    // Documents kept in step that an index pass takes between looks at its clock; a pass of no more
    // documents takes them as it begins.
    void setIndexKeptPart(qsizetype documents) { m_indexKeptPart = std::max<qsizetype>(documents, 1); }
    bool hasIndexedAll() const { return m_hasIndexedAll; }
    // Whether the launch's sliced work (this pass, the task read-ahead, an automatic backup) leaves
    // this turn to an editor that is opening a document, while its page has not reported what it
    // loaded, or to the page kept loading for the next editor: for openWaitMs at most. A slice that
    // yields looks again after openPollMs.
    bool yieldsToOpeningEditor();
    // Whether the page kept for the next editor is loading (the browser side of its load runs on the
    // window's thread). None: no such page.
    void setPageLoading(std::function<bool()> loading) { m_pageLoading = std::move(loading); }
    // Open cards per document as reconciles (the index pass included) read them; follows the model context.
    OpenTaskCounts *openTaskCounts() const { return m_openTaskCounts; }

    // Tasks toggled outside the editor in the last 3.0 s: reconciles leave their checked state alone.
    const QSet<QUuid> &recentlyToggledTaskIds() const { return m_recentlyToggledTaskIds; }
    // Tasks whose new title or description an editor is writing into its card: until its page has
    // shown them (3.0 s at most), reconciles leave their title and description alone.
    const QSet<QUuid> &textSentToEditorTaskIds() const { return m_textSentTaskIds; }

    // Called before the task's title or description is changed outside the editor (the detail sheet's
    // typing). Until the task's next save writes the change into its card, reconciles leave the two
    // alone; the card then gets only what changed since this first call, so what is typed into the
    // card meanwhile stays. A change not saved within 3.0 s of the last call gives way to the card.
    void beginTextEdit(const model::TolvuTask *task);
    bool hasTextEdit(const QUuid &taskId) const { return m_textEdits.count(taskId) > 0; }
    // An editor's page has shown texts sent for the task (taskTextChangedById): once it has shown
    // every one, its card leads again.
    void editorShowedText(const QUuid &taskId);
    // An editor's page did not write a change of the task's card it was sent (it stopped posting
    // its changes meanwhile, or had no such card): the record's done state, and with withText its
    // title and description, go into the stored content as for a document no editor shows, saved.
    void writeCardToStoredContent(const QUuid &taskId, bool withText);

    void toggleTask(model::TolvuTask *task, bool checked, StoreRefresh refresh);
    void reorderTasks(const QList<model::TolvuTask *> &tasks, StoreRefresh refresh);
    // After the caller changed the status (or another field): brings checked and completedAt in line.
    void updateTaskStatus(model::TolvuTask *task, StoreRefresh refresh);
    // A task dropped at `position` among `others` (the other tasks of its column, by sortOrder): it
    // keeps its sortOrder when that already lies between its new neighbours', else takes one between
    // them; only when they leave no room is the column renumbered from 0, as reorderTasks does. With
    // `statusChanged`, the task is then taken as updateTaskStatus takes it. One save for all of it.
    void placeTask(model::TolvuTask *task, const QList<model::TolvuTask *> &others, int position,
                   bool statusChanged, StoreRefresh refresh);
    model::TolvuTask *createStandaloneTask(const QString &title, const std::optional<QString> &body,
                                           const QString &status, const std::optional<QString> &ownerId);
    // Soft delete.
    void deleteTask(model::TolvuTask *task);

signals:
    // A task that comes from a document was toggled outside the editor, or a status change changed
    // its completion: an editor showing the document flips the card.
    void taskToggledById(const tolvu::lifecycle::TaskToggleByIdInfo &info);
    // A task's title or description was changed outside the editor and the card of the open document
    // says otherwise. One editor showing the document writes it into its page (editors sharing a room
    // would write it twice): the first sets *applied and the others leave it. Direct connections only.
    void taskTextChangedById(const tolvu::lifecycle::TaskTextByIdInfo &info, bool *applied);
    // The card at a position in a document; editors observe it, nothing in the application emits it.
    void taskToggled(const tolvu::lifecycle::TaskToggleInfo &info);
    // Asked before a card change of an open document goes to its editors: an editor whose page writes
    // card changes now (loaded with the document, not read-only for want of its room) sets *takes.
    // When none does, the change goes into the stored content. Direct connections only.
    void editorTakesCardChanges(const QUuid &documentId, bool *takes);

private:
    enum class Push { Create, Update };
    // Brings the document's records in line with its cards without saving; the number of cards when
    // any record was written.
    std::optional<qsizetype> reconcileRecords(model::ModelContext *context, model::Document *document);
    static void logReconciled(qsizetype cards, const model::Document *document);
    void push(model::TolvuTask *task, Push kind) const;
    // Gives each task its position as sortOrder, pushing those written; true when any was.
    bool renumber(const QList<model::TolvuTask *> &tasks);
    // Stamps the task and brings its completion and its card in line with its status, without saving.
    void followStatus(model::TolvuTask *task);
    bool isDoneStatus(const QString &label) const;
    bool restoreAndPush(model::TolvuTask *record, bool changed);
    // A record of the document follows its card; true when anything was written (and pushed).
    bool followCard(model::TolvuTask *record, const ExtractedTask &card);
    // A record of another document, or of none, moves to the card's document; true when written (and pushed).
    bool relinkToCard(model::TolvuTask *record, const ExtractedTask &card);
    void announceToggledById(const model::TolvuTask *task, bool isCompleted);
    // Checks the once-per-process flag and the context and makes m_indexPass; false when there is
    // nothing to run (each reason logged).
    bool beginIndexPass();
    void runIndexSlice();
    void endIndexPass();
    // Brings the task's card in line with the record: its done state, and its texts when they were
    // changed outside the editor (beginTextEdit); in the stored content when no editor holds the
    // document, else through the editors (the text here; the done state is the caller's announcement).
    // True when an editor holds the document and its card's done state differs from the record.
    bool writeCard(const model::TolvuTask *task);
    // The done state (and with withText the texts) of the task into its documents' stored content.
    void writeStoredCard(const model::TolvuTask *task, const QList<model::Document *> &documents, bool withText);
    void protectToggledTask(const QUuid &taskId);
    void protectSentText(const QUuid &taskId, const QUuid &documentId);
    // The card leads again; with `reconcile` the document is reconciled soon, so the record follows
    // the card also when nothing is typed any more.
    void endSentTextProtection(const QUuid &taskId, bool reconcile);
    void scheduleReconcileOf(const QUuid &documentId);
    // Title and description follow the card unless the card lacks them or an editor is still
    // writing the record's into it.
    bool followCardText(model::TolvuTask *record, const ExtractedTask &card);
    // Stores content written into a card of a document no page shows, with the texts that follow it
    // from it; a changed title or summary goes to the registry once a save has stored it.
    void followStoredContent(model::Document *document, const QByteArray &content);
    void announceStoredDocuments();

    QPointer<model::TaskStore> m_taskStore;
    model::SyncCoordinatorInterface *m_syncCoordinator = nullptr;
    QPointer<model::ModelContext> m_modelContext;
    QPointer<AutosaveManager> m_autosaveManager;
    std::map<QUuid, std::unique_ptr<core::Timer>> m_debounceTimers;
    // By document: the content last noted as posted blocks, the blocks, and their readings.
    struct NotedBlocks
    {
        QByteArray content;
        ContentBlocks blocks;
        BlockCardsCache readings;
    };
    QHash<QUuid, NotedBlocks> m_postedBlocks;
    QSet<QUuid> m_recentlyToggledTaskIds;
    std::map<QUuid, std::unique_ptr<core::Timer>> m_toggleTimers;
    QSet<QUuid> m_textSentTaskIds;
    // Per task whose texts were sent to a page: how many the page has not said it shows yet, and
    // the document.
    struct SentText
    {
        int unshown = 0;
        QUuid documentId;
    };
    QHash<QUuid, SentText> m_sentTexts;
    std::map<QUuid, std::unique_ptr<core::Timer>> m_textTimers;
    // Texts changed outside the editor and not yet written into their cards: what they were before.
    struct TextEdit
    {
        QString title;
        std::optional<QString> body;
        std::optional<QUuid> documentId;
        std::unique_ptr<core::Timer> expiry;
    };
    std::map<QUuid, TextEdit> m_textEdits;
    bool m_hasIndexedAll = false;
    std::unique_ptr<IndexPass> m_indexPass;
    QList<std::function<void()>> m_indexWaiters;
    qint64 m_indexSliceMs = indexSliceMs;
    qsizetype m_indexSaveRows = indexSaveRows;
    qsizetype m_indexKeptPart = 2048;
    core::Timer m_indexTimer{this};
    // Since when the pass has waited for the editor that is opening.
    std::optional<QDateTime> m_openWaitSince;
    std::function<bool()> m_pageLoading;
    OpenTaskCounts *m_openTaskCounts;
    QList<tolvu::model::ModelPointer<model::Document>> m_unannouncedDocuments;
    QMetaObject::Connection m_savedConnection;
};

} // namespace tolvu::lifecycle

Q_DECLARE_METATYPE(tolvu::lifecycle::TaskToggleByIdInfo)
Q_DECLARE_METATYPE(tolvu::lifecycle::TaskToggleInfo)
Q_DECLARE_METATYPE(tolvu::lifecycle::TaskTextByIdInfo)
