#include "taskreconciler.h"

#include "autosavemanager.h"
#include "editortext.h"
#include "opentaskcounts.h"
#include "taskextractor.h"

#include <core/clock.h>
#include <core/log.h>
#include <core/uuid.h>
#include <model/document.h>
#include <model/modelcontext.h>
#include <model/nativeregistryserviceinterface.h>
#include <model/statusdefinition.h>
#include <model/synccoordinatorinterface.h>
#include <model/taskstore.h>
#include <model/tolvutask.h>
#include <model/workspace.h>

#include <QElapsedTimer>
#include <QScopeGuard>

#include <algorithm>
#include <limits>
#include <utility>

namespace tolvu::lifecycle {

using model::Document;
using model::ModelContext;
using model::TaskStore;
using model::TolvuTask;

namespace {

const QString kDone = QStringLiteral("Done");
const QString kToDo = QStringLiteral("To Do");
const QString kIndexFailure = QStringLiteral("❌ [TaskReconciler] Failed to index documents: ");
// The index pass reads contents this many documents at a time, in one read each.
constexpr qsizetype kIndexBatch = 256;

// Canonically equivalent texts are equal.
bool sameText(const QString &a, const QString &b)
{
    return a == b || a.normalized(QString::NormalizationForm_C) == b.normalized(QString::NormalizationForm_C);
}

bool sameText(const std::optional<QString> &a, const std::optional<QString> &b)
{
    if (a.has_value() != b.has_value())
        return false;
    return !a || sameText(*a, *b);
}

QDateTime now() { return core::Clock::currentTime(); }

bool restore(TolvuTask *record)
{
    if (!record->isDeleted())
        return false;
    record->setIsDeleted(false);
    record->setDeletedAt(std::nullopt);
    return true;
}

void logSkippedCard(const QUuid &taskId, const QString &error)
{
    core::Log::write(QStringLiteral("⚠️ [TaskReconciler] Skipped task card ") + core::uuidText(taskId) +
                     QStringLiteral(": ") + error);
}

// Whether the record belongs to a document other than `document` that still has a card with its id.
bool isHeldElsewhere(ModelContext *context, const TolvuTask *record, const Document *document)
{
    const std::optional<QUuid> source = record->sourceDocumentId();
    if (!source || *source == document->id())
        return false;
    const QList<Document *> holders = context->withId<Document>(*source);
    return std::any_of(holders.cbegin(), holders.cend(), [&](const Document *holder) {
        return holder != document && TaskExtractor::holdsTask(holder, record->id());
    });
}

// The id for a copy of a card whose task stays in its own document: the first id reissued from the
// copied one that no card of this document holds and that is no task of another document. A page that
// still shows the copied id therefore gets the same task back at every reconcile. None when a look-up fails.
std::optional<QUuid> copyTaskId(ModelContext *context, const Document *document, const QUuid &copiedId,
                                const QSet<QUuid> &cardIds, const QHash<QUuid, TolvuTask *> &records)
{
    constexpr int attempts = 8;
    QUuid candidate = copiedId;
    for (int attempt = 0; attempt < attempts; ++attempt) {
        candidate = TaskExtractor::reissuedTaskId(document->id(), candidate);
        if (cardIds.contains(candidate))
            continue;
        if (records.contains(candidate))
            return candidate;
        const auto found = context->fetchWithId<TolvuTask>(candidate);
        if (!found) {
            logSkippedCard(copiedId, found.error());
            return std::nullopt;
        }
        if (found->isEmpty())
            return candidate;
    }
    return core::newUuid();
}

} // namespace

TaskReconciler::TaskReconciler(QObject *parent) : QObject(parent), m_openTaskCounts(new OpenTaskCounts(this)) {}

TaskReconciler::TaskReconciler(TaskStore *taskStore, QObject *parent) : TaskReconciler(parent)
{
    m_taskStore = taskStore;
}

TaskReconciler::~TaskReconciler() = default;

TaskStore *TaskReconciler::taskStore() const { return m_taskStore; }

void TaskReconciler::setTaskStore(TaskStore *store) { m_taskStore = store; }

ModelContext *TaskReconciler::modelContext() const { return m_modelContext; }

void TaskReconciler::setModelContext(ModelContext *context)
{
    m_modelContext = context;
    m_openTaskCounts->setModelContext(context);
    disconnect(m_savedConnection);
    if (context)
        m_savedConnection = connect(context, &ModelContext::saved, this, &TaskReconciler::announceStoredDocuments);
}

void TaskReconciler::setAutosaveManager(AutosaveManager *manager) { m_autosaveManager = manager; }

void TaskReconciler::push(TolvuTask *task, Push kind) const
{
    if (!m_syncCoordinator)
        return;
    model::NativeRegistryServiceInterface *registry = m_syncCoordinator->nativeRegistryService();
    if (!registry)
        return;
    if (kind == Push::Create)
        registry->createTask(task);
    else
        registry->updateTask(task);
}

bool TaskReconciler::isDoneStatus(const QString &label) const
{
    if (!m_taskStore)
        return false;
    // The views show the default statuses while the store has none; a label completes as they show it.
    const QList<model::StatusDefinition *> &statuses = m_taskStore->statuses().isEmpty()
                                                           ? model::StatusDefinition::defaultStatuses()
                                                           : m_taskStore->statuses();
    for (const model::StatusDefinition *status : statuses) {
        if (sameText(status->label(), label))
            return status->isCompleted();
    }
    return false;
}

// A soft-deleted record whose card is there is restored; a record written to gets a new `updatedAt` and
// is pushed. True when it was written.
bool TaskReconciler::restoreAndPush(TolvuTask *record, bool changed)
{
    changed = restore(record) || changed;
    if (!changed)
        return false;
    record->setUpdatedAt(now());
    push(record, Push::Update);
    return true;
}

bool TaskReconciler::followCardText(TolvuTask *record, const ExtractedTask &card)
{
    // Changed outside the editor and not yet written into the card: the card does not undo it.
    if (m_textEdits.count(record->id()) > 0)
        return false;
    const bool sameTitle = sameText(record->title(), card.title);
    const bool sameDescription = !card.holdsDescription || sameText(record->body(), card.description);
    if (m_textSentTaskIds.contains(record->id())) {
        // The editor's page has not shown the record's texts yet; once it does, the card leads again.
        if (!sameTitle || !sameDescription)
            return false;
        endSentTextProtection(record->id(), false);
        return false;
    }
    bool changed = false;
    if (!sameTitle) {
        record->setTitle(card.title);
        changed = true;
    }
    if (!sameDescription) {
        record->setBody(card.description);
        changed = true;
    }
    return changed;
}

bool TaskReconciler::followCard(TolvuTask *record, const ExtractedTask &card)
{
    bool recordChanged = followCardText(record, card);
    if (!m_recentlyToggledTaskIds.contains(record->id()) && record->checked() != card.isCompleted) {
        record->setChecked(card.isCompleted);
        recordChanged = true;
        const bool done = isDoneStatus(record->status());
        if (card.isCompleted && !done) {
            record->setStatus(kDone);
            record->setCompletedAt(now());
        } else if (!card.isCompleted && done) {
            record->setStatus(kToDo);
            record->setCompletedAt(std::nullopt);
        }
    }
    return restoreAndPush(record, recordChanged);
}

// Done state, status, workspace and owner stay with the record when it moves.
bool TaskReconciler::relinkToCard(TolvuTask *record, const ExtractedTask &card)
{
    bool recordChanged = false;
    if (record->sourceDocumentId() != card.documentID) {
        record->setSourceDocumentId(card.documentID);
        recordChanged = true;
    }
    recordChanged = followCardText(record, card) || recordChanged;
    return restoreAndPush(record, recordChanged);
}

void TaskReconciler::scheduleReconcile(Document *document)
{
    if (!document)
        return;
    const QUuid id = document->id();
    auto timer = std::make_unique<core::Timer>(this);
    tolvu::model::ModelPointer<Document> held(document);
    // The reconcile reads the content: readers of its open cards wait for its count.
    m_openTaskCounts->expectRecord(document);
    timer->start(debounceDelayMs, [this, id, held] {
        // Erasing destroys the timer that is calling us; nothing of it is used afterwards.
        m_debounceTimers.erase(id);
        const auto settled = qScopeGuard([this, held] { m_openTaskCounts->settle(held.data()); });
        ModelContext *context = m_modelContext;
        if (!context) {
            reconcileTasks(held);
            return;
        }
        // The document may have been deleted or replaced while the reconcile waited.
        const QList<Document *> candidates = context->withId<Document>(id);
        if (candidates.isEmpty()) {
            core::Log::write(QStringLiteral("📋 [TaskReconciler] Skipped reconcile: document ") + core::uuidText(id)
                             + QStringLiteral(" no longer exists"));
            return;
        }
        reconcileTasks(held && candidates.contains(held.data()) ? held.data() : candidates.first());
    });
    m_debounceTimers[id] = std::move(timer); // replacing the old timer cancels it
}

void TaskReconciler::notePostedBlocks(const QUuid &documentId, const QByteArray &content, const ContentBlocks &blocks)
{
    NotedBlocks &posted = m_postedBlocks[documentId];
    posted.content = content;
    posted.blocks = blocks;
}

void TaskReconciler::reconcileTasks(Document *document)
{
    ModelContext *context = m_modelContext;
    TaskStore *store = m_taskStore;
    if (!context || !store) {
        core::Log::write(QStringLiteral("⚠️ [TaskReconciler] Not configured"));
        return;
    }
    if (!document)
        return;
    const std::optional<qsizetype> cards = reconcileRecords(context, document);
    if (!cards)
        return;
    if (const core::Status saved = context->save(); !saved) {
        core::Log::write(QStringLiteral("❌ [TaskReconciler] Failed to save: ") + saved.error());
        return;
    }
    // A card's texts or done state move no row: listing every task again would cost the library, not the edit.
    if (store->listsMayBeStale())
        store->refresh();
    logReconciled(*cards, document);
}

void TaskReconciler::logReconciled(qsizetype cards, const Document *document)
{
    core::Log::write(QStringLiteral("📝 [TaskReconciler] Reconciled ") + QString::number(cards)
                     + QStringLiteral(" tasks for document ") + document->displayTitle());
}

void TaskReconciler::reconcileDocuments(const QList<Document *> &documents)
{
    ModelContext *context = m_modelContext;
    TaskStore *store = m_taskStore;
    if (!context || !store) {
        core::Log::write(QStringLiteral("⚠️ [TaskReconciler] Not configured"));
        return;
    }
    QList<std::pair<Document *, qsizetype>> reconciled;
    const ModelContext::ReadBatch reads(context);
    for (Document *document : documents) {
        if (!document)
            continue;
        if (const std::optional<qsizetype> cards = reconcileRecords(context, document))
            reconciled.append({document, *cards});
    }
    if (reconciled.isEmpty())
        return;
    if (const core::Status saved = context->save(); !saved) {
        core::Log::write(QStringLiteral("❌ [TaskReconciler] Failed to save: ") + saved.error());
        return;
    }
    store->refresh();
    for (const auto &[document, cards] : std::as_const(reconciled))
        logReconciled(cards, document);
}

std::optional<qsizetype> TaskReconciler::reconcileRecords(ModelContext *context, Document *document)
{
    // Healed content is stored by the autosave manager's save. Content that is not an editor document
    // says nothing about which cards are gone, and neither does a branch the reading passes over.
    std::optional<TaskCardReading> read;
    if (const auto posted = m_postedBlocks.find(document->id()); posted != m_postedBlocks.end()) {
        // The same bytes in memory: the content the blocks were noted with, not read again.
        const std::optional<QByteArray> content = document->content();
        if (content && content->constData() == posted->content.constData() && content->size() == posted->content.size())
            read = TaskExtractor::readBlocks(document, posted->blocks, posted->readings);
    }
    if (!read)
        read = TaskExtractor::healAndReadTasks(document);
    if (!read) {
        m_openTaskCounts->record(document, 0);
        core::Log::write(QStringLiteral("⚠️ [TaskReconciler] Skipped reconcile of unreadable content in document ")
                         + document->displayTitle());
        return std::nullopt;
    }
    const QList<ExtractedTask> &cards = read->cards;
    const int open = static_cast<int>(
        std::count_if(cards.cbegin(), cards.cend(), [](const ExtractedTask &card) { return !card.isCompleted; }));
    m_openTaskCounts->record(document, open);
    // Whether the records end in step with every card: a card passed over or held back by a protection
    // would be taken up by the next reconcile.
    bool settled = true;
    QSet<QUuid> cardIds;
    for (const ExtractedTask &card : cards) {
        if (card.taskId)
            cardIds.insert(*card.taskId);
    }

    const QUuid documentId = document->id();
    const QList<TolvuTask *> records = context->indexed<TolvuTask>(TolvuTask::SourceDocumentIdColumn, documentId);
    QHash<QUuid, TolvuTask *> recordsById; // the first record of an id wins
    recordsById.reserve(records.size());
    for (TolvuTask *record : records) {
        if (!recordsById.contains(record->id()))
            recordsById.insert(record->id(), record);
    }
    bool changed = false;
    // What the records this reconcile makes take from the document, and their one time stamp: read
    // once per document, not per card.
    std::optional<QDateTime> madeAt;
    std::optional<QUuid> workspaceId;
    std::optional<QString> ownerId;

    for (ExtractedTask card : cards) {
        if (!card.taskId)
            continue;
        TolvuTask *record = recordsById.value(*card.taskId);
        if (!record) {
            const auto found = context->fetchWithId<TolvuTask>(*card.taskId);
            if (!found) {
                // Creating here could duplicate a record that exists but could not be read.
                logSkippedCard(*card.taskId, found.error());
                settled = false;
                continue;
            }
            if (!found->isEmpty()) {
                if (!isHeldElsewhere(context, found->first(), document)) {
                    changed = relinkToCard(found->first(), card) || changed;
                    continue;
                }
                // A copy of a card that is still in its own document: the copy becomes a task of its own,
                // and its new id goes into the content as healed ids do.
                const std::optional<QUuid> copyId =
                    copyTaskId(context, document, *card.taskId, cardIds, recordsById);
                const std::optional<QByteArray> rewritten =
                    copyId ? TaskExtractor::replaceTaskId(document, *card.taskId, *copyId) : std::nullopt;
                if (!rewritten) {
                    settled = false;
                    continue;
                }
                document->setContent(*rewritten);
                cardIds.insert(*copyId);
                card.taskId = copyId;
                record = recordsById.value(*copyId);
            }
        }
        if (record) {
            changed = followCard(record, card) || changed;
            continue;
        }

        if (!madeAt) {
            madeAt = now();
            if (document->workspace())
                workspaceId = document->workspace()->id();
            ownerId = document->ownerId();
        }
        auto *task = new TolvuTask({.id = *card.taskId,
                                    .title = card.title,
                                    .body = card.description,
                                    .checked = card.isCompleted,
                                    .status = card.isCompleted ? kDone : kToDo,
                                    .sourceDocumentId = documentId,
                                    .sourceWorkspaceId = workspaceId,
                                    .ownerId = ownerId,
                                    .createdBy = ownerId.value_or(QString()),
                                    .completedAt = card.isCompleted ? madeAt : std::nullopt,
                                    .createdAt = *madeAt,
                                    .updatedAt = *madeAt});
        context->insert(task);
        push(task, Push::Create);
        changed = true;
    }

    for (TolvuTask *record : records) {
        if (cardIds.contains(record->id()))
            continue;
        // A card the reading passes over may be there: its task stays, and comes back as it was when
        // it had been deleted.
        if (read->hiddenTaskIds.contains(record->id())) {
            if (recordsById.value(record->id()) == record)
                changed = restoreAndPush(record, false) || changed;
            continue;
        }
        if (record->isDeleted())
            continue;
        record->markDeleted(now());
        push(record, Push::Update);
        changed = true;
    }

    for (const QUuid &id : std::as_const(cardIds)) {
        if (m_recentlyToggledTaskIds.contains(id) || m_textSentTaskIds.contains(id) || m_textEdits.count(id) > 0) {
            settled = false;
            break;
        }
    }
    if (settled && document->content())
        context->noteTasksInStep(document, open);
    if (!changed)
        return std::nullopt;
    return cards.size();
}

bool TaskReconciler::beginIndexPass()
{
    // No pass records the counts: their readers count on their own.
    auto noPass = qScopeGuard([this] { m_openTaskCounts->setAwaitsPass(false); });
    if (m_hasIndexedAll) {
        core::Log::write(QStringLiteral("📋 [TaskReconciler] indexAllDocuments() already ran this session — skipping"));
        return false;
    }
    m_hasIndexedAll = true;
    ModelContext *context = m_modelContext;
    if (!context) {
        core::Log::write(QStringLiteral("⚠️ [TaskReconciler] Cannot index — no model context"));
        m_hasIndexedAll = false;
        return false;
    }
    const auto documents = context->fetch<Document>();
    if (!documents) {
        core::Log::write(kIndexFailure + documents.error());
        return false;
    }
    noPass.dismiss();
    m_indexPass = std::make_unique<IndexPass>(this, context, *documents);
    return true;
}

void TaskReconciler::expectIndexPass()
{
    if (!m_hasIndexedAll || m_indexPass)
        m_openTaskCounts->setAwaitsPass(true);
}

void TaskReconciler::indexAllDocuments()
{
    if (!m_indexPass && !beginIndexPass())
        return;
    m_indexPass->step(-1);
    endIndexPass();
}

void TaskReconciler::startIndexingAllDocuments(std::function<void()> whenDone)
{
    if (m_indexPass) {
        core::Log::write(QStringLiteral("📋 [TaskReconciler] indexAllDocuments() already ran this session — skipping"));
        if (whenDone)
            m_indexWaiters.append(std::move(whenDone));
        return;
    }
    if (!beginIndexPass()) {
        if (whenDone)
            whenDone();
        return;
    }
    if (whenDone)
        m_indexWaiters.append(std::move(whenDone));
    m_indexTimer.start(0, [this] { runIndexSlice(); });
}

void TaskReconciler::runIndexSlice()
{
    if (!m_indexPass)
        return;
    if (!m_indexPass->isDone() && yieldsToOpeningEditor()) {
        m_indexTimer.start(openPollMs, [this] { runIndexSlice(); });
        return;
    }
    if (!m_indexPass->isDone() && !m_indexPass->step(m_indexSliceMs)) {
        m_indexTimer.start(0, [this] { runIndexSlice(); });
        return;
    }
    endIndexPass();
}

bool TaskReconciler::yieldsToOpeningEditor()
{
    const bool opening = (m_autosaveManager && m_autosaveManager->isOpeningEditor()) || (m_pageLoading && m_pageLoading());
    if (!opening) {
        m_openWaitSince.reset();
        return false;
    }
    const QDateTime at = now();
    if (!m_openWaitSince)
        m_openWaitSince = at;
    return m_openWaitSince->msecsTo(at) < openWaitMs;
}

void TaskReconciler::endIndexPass()
{
    m_indexTimer.stop();
    m_indexPass.reset();
    m_openTaskCounts->setAwaitsPass(false);
    const QList<std::function<void()>> waiters = std::exchange(m_indexWaiters, {});
    for (const std::function<void()> &waiter : waiters)
        waiter();
}

TaskReconciler::IndexPass::IndexPass(TaskReconciler *reconciler, ModelContext *context,
                                     const QList<Document *> &documents)
    : m_reconciler(reconciler), m_context(context), m_chunk(kIndexBatch)
{
    // A document listed twice under one id is reconciled at the id's first place.
    QSet<QUuid> seen;
    seen.reserve(documents.size());
    m_ids.reserve(documents.size());
    for (const Document *document : documents) {
        if (!seen.contains(document->id())) {
            seen.insert(document->id());
            m_ids.append(document->id());
        }
    }
    TaskStore *store = reconciler->m_taskStore;
    m_before = store ? store->tasks().size() : 0;
    // A document that the store keeps in step since its last reconcile is not read again: its open cards
    // are known, and it counts among those with content. One that gained records since is read. They are
    // taken by the steps, a part at a time.
    m_kept = context->storedTasksInStep();
    if (m_kept.isEmpty())
        return;
    m_rest.reserve(m_ids.size());
    // As many as a step's part are taken here.
    if (m_ids.size() <= reconciler->m_indexKeptPart)
        takeKept(-1);
    else
        followChanges();
}

TaskReconciler::IndexPass::~IndexPass()
{
    for (const QMetaObject::Connection &connection : std::as_const(m_changes))
        QObject::disconnect(connection);
}

void TaskReconciler::IndexPass::followChanges()
{
    ModelContext *context = m_context;
    const auto settle = [this](const std::optional<QUuid> &id) {
        if (id)
            m_unsettled.insert(*id);
    };
    // What storedTasksInStep() would leave out if it were asked again now.
    const auto changed = [this, settle](model::ModelObject *object, int column) {
        const model::ModelSchema &schema = object->schema();
        if (&schema == &Document::staticSchema()) {
            if (column == Document::IdColumn)
                m_noneSettled = true;
            else if (column == Document::ContentColumn || column < 0)
                settle(object->id());
        } else if (&schema == &TolvuTask::staticSchema()) {
            if (column == TolvuTask::SourceDocumentIdColumn)
                m_noneSettled = true;
            else
                settle(static_cast<TolvuTask *>(object)->sourceDocumentId());
        } else if (&schema == &model::StatusDefinition::staticSchema()) {
            m_noneSettled = true;
        }
    };
    m_changes = {
        QObject::connect(context, &ModelContext::objectWritten, m_reconciler, changed),
        QObject::connect(context, &ModelContext::objectInserted, m_reconciler,
                         [changed](model::ModelObject *object) { changed(object, -1); }),
        QObject::connect(context, &ModelContext::objectRemoved, m_reconciler,
                         [changed](model::ModelObject *object) { changed(object, -1); }),
    };
}

bool TaskReconciler::IndexPass::takeKept(qint64 budgetMs)
{
    if (m_kept.isEmpty())
        return true;
    ModelContext *context = m_context;
    QElapsedTimer clock;
    clock.start();
    while (m_keptNext < m_ids.size()) {
        const qsizetype end = std::min(m_keptNext + m_reconciler->m_indexKeptPart, m_ids.size());
        for (; m_keptNext < end; ++m_keptNext) {
            const QUuid &id = m_ids.at(m_keptNext);
            const auto it = m_kept.constFind(id);
            if (it != m_kept.cend() && !m_noneSettled && !m_unsettled.contains(id)
                && context->taskRecordsOf(id) == it->records) {
                if (const QList<Document *> held = context->withId<Document>(id); held.size() == 1) {
                    m_reconciler->m_openTaskCounts->record(held.first(), it->openCards);
                    ++m_withContent;
                    continue;
                }
            }
            m_rest.append(id);
        }
        if (budgetMs >= 0 && clock.elapsed() >= budgetMs && m_keptNext < m_ids.size())
            return false;
    }
    for (const QMetaObject::Connection &connection : std::as_const(m_changes))
        QObject::disconnect(connection);
    m_changes.clear();
    m_ids = std::exchange(m_rest, {});
    m_kept.clear();
    m_unsettled.clear();
    m_keptNext = 0;
    m_reconciler->m_openTaskCounts->announceRecorded();
    return true;
}

bool TaskReconciler::IndexPass::step(qint64 budgetMs)
{
    if (m_done)
        return true;
    ModelContext *context = m_context;
    if (!context || context != m_reconciler->m_modelContext) {
        // The store went away between steps: a later call may index the one there is then.
        core::Log::write(QStringLiteral("⚠️ [TaskReconciler] Cannot index — no model context"));
        m_reconciler->m_hasIndexedAll = false;
        m_done = true;
        return true;
    }
    // A pass over documents whose records are stored already writes no row but notes each one in step.
    const auto waiting = [context] { return context->unsavedRows() + context->unsavedInStepNotes(); };
    if (budgetMs >= 0 && m_next < m_ids.size() && waiting() >= m_reconciler->m_indexSaveRows) {
        // A turn that only hands what the pass has made so far to the store's writer (or saves it, when
        // the writer cannot take it), once the writer has stored what it had; the refresh waits for the end.
        if (!handOver())
            return true;
        return false;
    }
    // The documents kept in step first: a step that takes the last of them reconciles none.
    if (!m_kept.isEmpty() && (!takeKept(budgetMs) || budgetMs >= 0))
        return false;
    QElapsedTimer clock;
    clock.start();
    const auto spent = [&] { return budgetMs >= 0 && clock.elapsed() >= budgetMs; };
    const bool reconciledHere = m_next < m_ids.size();
    if (reconciledHere) {
        // The read transaction and the contents read ahead last for this step only, so writers get
        // the store between steps.
        const ModelContext::ReadBatch reads(context);
        qsizetype reached = 0;
        bool stop = false;
        while (!stop && m_next < m_ids.size()) {
            const qsizetype end = std::min(m_next + (budgetMs < 0 ? kIndexBatch : m_chunk), m_ids.size());
            QList<std::pair<qsizetype, Document *>> turn;
            QList<Document *> documents;
            for (qsizetype at = m_next; at < end; ++at) {
                for (Document *document : context->withId<Document>(m_ids.at(at))) {
                    turn.append({at, document});
                    documents.append(document);
                }
            }
            {
                const ModelContext::ContentBatch contents(context, documents);
                qsizetype index = 0;
                for (qsizetype at = m_next; at < end; ++at) {
                    for (; index < turn.size() && turn.at(index).first == at; ++index)
                        indexDocument(turn.at(index).second);
                    m_next = at + 1;
                    ++reached;
                    if (spent()) {
                        stop = true;
                        break;
                    }
                }
            }
            // Whole, the pass saves its rows on the way past the bound on the store's writer while it
            // reads the next documents.
            if (budgetMs < 0 && m_next < m_ids.size() && waiting() >= m_reconciler->m_indexSaveRows
                && !handOver())
                return true;
        }
        // The next step reads ahead about as many contents as this one reconciled.
        if (budgetMs >= 0)
            m_chunk = std::clamp<qsizetype>(reached, 1, kIndexBatch);
    }
    // A step that reconciled documents leaves the save to the next one once its time is spent.
    if (m_next < m_ids.size() || (reconciledHere && spent()))
        return false;
    finish();
    return true;
}

void TaskReconciler::IndexPass::indexDocument(Document *document)
{
    if (!document->content()) {
        m_reconciler->m_openTaskCounts->record(document, 0);
        ++m_withoutContent;
        return;
    }
    ++m_withContent;
    core::Log::write(QStringLiteral("📋 [TaskReconciler] Indexing \"") + document->title() + QStringLiteral("\" (")
                     + QString::number(document->content()->size()) + QStringLiteral(" bytes)"));
    if (!m_reconciler->m_taskStore) {
        core::Log::write(QStringLiteral("⚠️ [TaskReconciler] Not configured"));
        return;
    }
    if (const std::optional<qsizetype> cards = m_reconciler->reconcileRecords(m_context, document))
        m_reconciled.append({document, *cards});
}

bool TaskReconciler::IndexPass::handOver()
{
    if (const core::Status saved = m_context->saveOnWriter(); !saved) {
        core::Log::write(kIndexFailure + saved.error());
        m_done = true;
        return false;
    }
    return true;
}

void TaskReconciler::IndexPass::finish()
{
    m_done = true;
    if (const core::Status saved = m_context->save(); !saved) {
        core::Log::write(kIndexFailure + saved.error());
        return;
    }
    for (const auto &[document, cards] : std::as_const(m_reconciled)) {
        if (document)
            logReconciled(cards, document);
    }
    TaskStore *store = m_reconciler->m_taskStore;
    if (store)
        store->refresh();
    const qsizetype after = store ? store->tasks().size() : 0;
    core::Log::write(QStringLiteral("✅ [TaskReconciler] Indexed ") + QString::number(m_withContent)
                     + QStringLiteral(" documents with content, ") + QString::number(m_withoutContent)
                     + QStringLiteral(" without content, ") + QString::number(after - m_before)
                     + QStringLiteral(" new tasks created (total: ") + QString::number(after) + QStringLiteral(")"));
}

// ---- Task operations ----------------------------------------------------------------------------

void TaskReconciler::protectToggledTask(const QUuid &taskId)
{
    m_recentlyToggledTaskIds.insert(taskId);
    // One window per task, restarted by every toggle of it.
    auto &timer = m_toggleTimers[taskId];
    if (!timer)
        timer = std::make_unique<core::Timer>(this);
    timer->start(toggleProtectionMs, [this, taskId] {
        m_recentlyToggledTaskIds.remove(taskId);
        m_toggleTimers.erase(taskId);
    });
}

void TaskReconciler::announceToggledById(const TolvuTask *task, bool isCompleted)
{
    if (!task->sourceDocumentId())
        return;
    emit taskToggledById(TaskToggleByIdInfo{*task->sourceDocumentId(), task->id(), isCompleted});
}

void TaskReconciler::protectSentText(const QUuid &taskId, const QUuid &documentId)
{
    m_textSentTaskIds.insert(taskId);
    SentText &sent = m_sentTexts[taskId];
    ++sent.unshown;
    sent.documentId = documentId;
    auto &timer = m_textTimers[taskId];
    if (!timer)
        timer = std::make_unique<core::Timer>(this);
    timer->start(toggleProtectionMs, [this, taskId] { endSentTextProtection(taskId, true); });
}

void TaskReconciler::endSentTextProtection(const QUuid &taskId, bool reconcile)
{
    const SentText sent = m_sentTexts.take(taskId);
    m_textSentTaskIds.remove(taskId);
    m_textTimers.erase(taskId);
    if (reconcile && !sent.documentId.isNull())
        scheduleReconcileOf(sent.documentId);
}

void TaskReconciler::scheduleReconcileOf(const QUuid &documentId)
{
    if (!m_modelContext)
        return;
    const QList<Document *> documents = m_modelContext->withId<Document>(documentId);
    if (!documents.isEmpty())
        scheduleReconcile(documents.first());
}

void TaskReconciler::beginTextEdit(const TolvuTask *task)
{
    if (!task)
        return;
    auto [edit, added] = m_textEdits.try_emplace(task->id());
    if (added) {
        edit->second.title = task->title();
        edit->second.body = task->body();
        edit->second.documentId = task->sourceDocumentId();
        edit->second.expiry = std::make_unique<core::Timer>(this);
    }
    const QUuid taskId = task->id();
    edit->second.expiry->start(toggleProtectionMs, [this, taskId] {
        const std::optional<QUuid> documentId = m_textEdits.at(taskId).documentId;
        m_textEdits.erase(taskId); // destroys the timer that is calling us; nothing of it is used afterwards
        if (documentId)
            scheduleReconcileOf(*documentId);
    });
}

void TaskReconciler::editorShowedText(const QUuid &taskId)
{
    const auto sent = m_sentTexts.find(taskId);
    if (sent == m_sentTexts.end())
        return;
    // A later change sent meanwhile is not shown yet.
    if (--sent->unshown > 0)
        return;
    // The page's content with the texts may have been reconciled before this answer came.
    endSentTextProtection(taskId, true);
}

bool TaskReconciler::writeCard(const TolvuTask *task)
{
    // Texts changed outside the editor go into the card (otherwise the card would undo the change at
    // the next reconcile of the document); any other write brings only the done state: a record
    // that has not caught up with its card yet must not write its old texts over what was typed.
    std::optional<TextEdit> edited;
    if (const auto found = m_textEdits.find(task->id()); found != m_textEdits.end()) {
        edited = TextEdit{found->second.title, found->second.body, std::nullopt, nullptr};
        m_textEdits.erase(found);
    }
    if (!task->sourceDocumentId() || !m_modelContext)
        return false;
    const QUuid documentId = *task->sourceDocumentId();
    // An empty title is not written: a card without a title is no task, and its record would go.
    const TaskExtractor::CardText text{task->title().isEmpty() ? std::nullopt : std::optional<QString>(task->title()),
                                       task->body()};
    const bool writesText =
        edited && ((text.title && !sameText(*text.title, edited->title)) ||
                   !sameText(text.description.value_or(QString()), edited->body.value_or(QString())));
    const QList<Document *> documents = m_modelContext->withId<Document>(documentId);
    bool editorTakes = false;
    if (m_autosaveManager && m_autosaveManager->isEditing(documentId))
        emit editorTakesCardChanges(documentId, &editorTakes);
    // An open document whose page cannot write the change now (loading, or read-only while its room
    // does not answer) takes it in its stored content, as a closed one; the page shows it when it can.
    if (editorTakes) {
        // The open document's content is what its page showed last.
        std::optional<ExtractedTask> card;
        for (const Document *document : documents) {
            for (const ExtractedTask &candidate : TaskExtractor::extractTasks(document)) {
                if (candidate.taskId == task->id())
                    card = candidate;
            }
            if (card)
                break;
        }
        if (!card)
            return false;
        if (!writesText)
            return card->isCompleted != task->checked();
        bool applied = false;
        emit taskTextChangedById(TaskTextByIdInfo{documentId, task->id(), text.title, text.description,
                                                  edited->title, edited->body.value_or(QString())},
                                 &applied);
        if (applied) {
            protectSentText(task->id(), documentId);
            return card->isCompleted != task->checked();
        }
        // No page could take it (none is ready): the stored content holds it meanwhile.
    }
    writeStoredCard(task, documents, writesText);
    return false;
}

void TaskReconciler::writeStoredCard(const TolvuTask *task, const QList<Document *> &documents, bool withText)
{
    const TaskExtractor::CardText text{task->title().isEmpty() ? std::nullopt : std::optional<QString>(task->title()),
                                       task->body()};
    for (Document *document : documents) {
        if (!document->content())
            continue;
        std::optional<QByteArray> content = TaskExtractor::setTaskChecked(*document->content(), task->id(), task->checked());
        if (withText) {
            if (std::optional<QByteArray> withTexts =
                    TaskExtractor::setTaskText(content.value_or(*document->content()), task->id(), text))
                content = withTexts;
        }
        if (content)
            followStoredContent(document, *content);
    }
}

void TaskReconciler::writeCardToStoredContent(const QUuid &taskId, bool withText)
{
    ModelContext *context = m_modelContext;
    if (!context)
        return;
    const TolvuTask *task = context->firstWithId<TolvuTask>(taskId);
    if (!task || !task->sourceDocumentId())
        return;
    const QUuid documentId = *task->sourceDocumentId();
    core::Log::write(QStringLiteral("📝 [TaskReconciler] The editor did not take the change of task ") +
                     core::uuidText(taskId) + QStringLiteral("; it goes into the stored content"));
    writeStoredCard(task, context->withId<Document>(documentId), withText);
    // The page will not show the texts sent to it: the stored card leads from here.
    if (withText && m_sentTexts.contains(taskId))
        endSentTextProtection(taskId, false);
    if (const core::Status saved = context->save(); !saved)
        core::Log::write(QStringLiteral("❌ [TaskReconciler] Failed to save task card: ") + saved.error());
}

void TaskReconciler::followStoredContent(Document *document, const QByteArray &content)
{
    if (writeStoredContent(document, content) && !m_unannouncedDocuments.contains(document))
        m_unannouncedDocuments.append(document);
}

void TaskReconciler::announceStoredDocuments()
{
    const QList<tolvu::model::ModelPointer<Document>> stored = std::exchange(m_unannouncedDocuments, {});
    if (!m_syncCoordinator)
        return;
    for (Document *document : stored) {
        if (document && !document->isRemoved())
            m_syncCoordinator->documentUpdated(document);
    }
}

void TaskReconciler::toggleTask(TolvuTask *task, bool checked, StoreRefresh refresh)
{
    ModelContext *context = m_modelContext;
    TaskStore *store = m_taskStore;
    if (!context || !store || !task)
        return;
    protectToggledTask(task->id());
    task->setChecked(checked);
    if (checked) {
        task->setStatus(kDone);
        task->setCompletedAt(now());
    } else {
        task->setStatus(kToDo);
        task->setCompletedAt(std::nullopt);
    }
    task->setUpdatedAt(now());
    writeCard(task);
    if (const core::Status saved = context->save(); !saved)
        core::Log::write(QStringLiteral("❌ [TaskReconciler] Failed to save toggle: ") + saved.error());
    else if (refresh == StoreRefresh::Refresh)
        store->refresh();
    push(task, Push::Update);
    announceToggledById(task, checked);
}

bool TaskReconciler::renumber(const QList<TolvuTask *> &tasks)
{
    bool changed = false;
    for (int position = 0; position < tasks.size(); ++position) {
        TolvuTask *task = tasks.at(position);
        if (!task || task->sortOrder() == position)
            continue;
        task->setSortOrder(position);
        task->setUpdatedAt(now());
        push(task, Push::Update);
        changed = true;
    }
    return changed;
}

void TaskReconciler::reorderTasks(const QList<TolvuTask *> &tasks, StoreRefresh refresh)
{
    ModelContext *context = m_modelContext;
    TaskStore *store = m_taskStore;
    if (!context || !store || tasks.isEmpty())
        return;
    if (!renumber(tasks))
        return;
    if (const core::Status saved = context->save(); !saved)
        core::Log::write(QStringLiteral("❌ [TaskReconciler] Failed to save reorder: ") + saved.error());
    else if (refresh == StoreRefresh::Refresh)
        store->refresh();
}

void TaskReconciler::followStatus(TolvuTask *task)
{
    task->setUpdatedAt(now());
    const bool done = isDoneStatus(task->status());
    bool announce = false;
    if (done != task->checked()) {
        task->setChecked(done);
        task->setCompletedAt(done ? std::optional<QDateTime>(now()) : std::nullopt);
        announce = true;
    }
    // The caller may have set the done state itself (a kanban drop) or changed the texts (the
    // detail sheet): the card follows what was changed.
    if (writeCard(task) || announce)
        announceToggledById(task, task->checked());
}

void TaskReconciler::updateTaskStatus(TolvuTask *task, StoreRefresh refresh)
{
    ModelContext *context = m_modelContext;
    TaskStore *store = m_taskStore;
    if (!context || !store || !task)
        return;
    followStatus(task);
    if (const core::Status saved = context->save(); !saved)
        core::Log::write(QStringLiteral("❌ [TaskReconciler] Failed to save metadata update: ") + saved.error());
    else if (refresh == StoreRefresh::Refresh)
        store->refresh();
    push(task, Push::Update);
}

namespace {

// A sortOrder for a task placed at `position` among `others` (ordered by sortOrder): its own when it
// already lies strictly between the neighbours', else one between them; none when there is no room.
std::optional<int> orderBetween(const QList<TolvuTask *> &others, int position, int own)
{
    const std::optional<qint64> below =
        position > 0 ? std::optional<qint64>(others.at(position - 1)->sortOrder()) : std::nullopt;
    const std::optional<qint64> above =
        position < others.size() ? std::optional<qint64>(others.at(position)->sortOrder()) : std::nullopt;
    if ((!below || *below < own) && (!above || own < *above))
        return own;
    qint64 order = 0;
    if (below && above)
        order = *below + (*above - *below) / 2;
    else if (below)
        order = *below + 1;
    else if (above)
        order = *above - 1;
    if ((below && order <= *below) || (above && order >= *above) || order < std::numeric_limits<int>::min()
        || order > std::numeric_limits<int>::max())
        return std::nullopt;
    return int(order);
}

} // namespace

void TaskReconciler::placeTask(TolvuTask *task, const QList<TolvuTask *> &others, int position, bool statusChanged,
                               StoreRefresh refresh)
{
    ModelContext *context = m_modelContext;
    TaskStore *store = m_taskStore;
    if (!context || !store || !task)
        return;
    position = std::clamp(position, 0, int(others.size()));
    bool changed = false;
    if (const std::optional<int> order = orderBetween(others, position, task->sortOrder())) {
        if (*order != task->sortOrder()) {
            task->setSortOrder(*order);
            task->setUpdatedAt(now());
            push(task, Push::Update);
            changed = true;
        }
    } else {
        QList<TolvuTask *> column = others;
        column.insert(position, task);
        changed = renumber(column);
    }
    if (statusChanged)
        followStatus(task);
    if (!changed && !statusChanged)
        return;
    if (const core::Status saved = context->save(); !saved) {
        core::Log::write((statusChanged ? QStringLiteral("❌ [TaskReconciler] Failed to save metadata update: ")
                                        : QStringLiteral("❌ [TaskReconciler] Failed to save reorder: "))
                         + saved.error());
    } else if (refresh == StoreRefresh::Refresh) {
        store->refresh();
    }
    if (statusChanged)
        push(task, Push::Update);
}

TolvuTask *TaskReconciler::createStandaloneTask(const QString &title, const std::optional<QString> &body,
                                                const QString &status, const std::optional<QString> &ownerId)
{
    ModelContext *context = m_modelContext;
    TaskStore *store = m_taskStore;
    if (!context || !store)
        return nullptr;
    auto *task = new TolvuTask({.id = core::newUuid(),
                                .title = title,
                                .body = body,
                                .status = status,
                                .ownerId = ownerId,
                                .createdBy = ownerId.value_or(QString()),
                                .createdAt = now(),
                                .updatedAt = now()});
    context->insert(task);
    if (const core::Status saved = context->save(); !saved) {
        core::Log::write(QStringLiteral("❌ [TaskReconciler] Failed to create standalone task: ") + saved.error());
        return nullptr;
    }
    store->refresh();
    push(task, Push::Create);
    return task;
}

void TaskReconciler::deleteTask(TolvuTask *task)
{
    ModelContext *context = m_modelContext;
    TaskStore *store = m_taskStore;
    if (!context || !store || !task)
        return;
    task->markDeleted(now());
    if (const core::Status saved = context->save(); !saved)
        core::Log::write(QStringLiteral("❌ [TaskReconciler] Failed to delete task: ") + saved.error());
    else
        store->refresh();
    push(task, Push::Update);
}

} // namespace tolvu::lifecycle
