// The one model context: live objects of the store, identity map, pending changes, explicit save.
#pragma once

#include <core/executor.h>
#include <core/result.h>
#include <core/scheduler.h>
#include <model/documenttextcache.h>
#include <model/fields.h>
#include <model/modelobject.h>
#include <model/saveparticipant.h>
#include <model/uuidindex.h>

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tolvu::model {

class Database;
class Document;
class SearchIndexFill;

// The eleven models in schema order.
const QList<const ModelSchema *> &storeSchema();
inline constexpr int kSchemaUserVersion = 10000; // 1.0.0

class ModelContext final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ModelContext)

public:
    explicit ModelContext(QObject *parent = nullptr);
    ~ModelContext() override;

    // Opens (creating when new) the store file and loads every row (but those of deferred models).
    core::Status open(const QString &path);
    // The rows of every model but the deferred ones, read from the store on a thread of its own (while
    // the application sets itself up): open() of the same store with the same deferred models takes
    // them when the store's files have not changed since the read began, else reads them itself.
    // Dropping one not taken waits for its thread and frees its rows.
    struct LaunchRead;
    static std::shared_ptr<LaunchRead> startLaunchRead(const QString &path,
                                                       const QList<const ModelSchema *> &deferred);
    // Until its thread is done (open() waits so before it looks at the file).
    static void waitForLaunchRead(LaunchRead &read);
    // For the next open(). Set after deferLoading().
    void setLaunchRead(std::shared_ptr<LaunchRead> read) { m_launchRead = std::move(read); }
    // Whether the last open() took the rows of a launch read.
    bool tookLaunchRead() const { return m_tookLaunchRead; }
    // Of the models, those deferLoading() defers.
    static QList<const ModelSchema *> deferrable(const QList<const ModelSchema *> &models);
    // Models whose rows open() leaves in the store: they are read at the first use of the model (a
    // fetch, a look-up, an insert) or by loadDeferred(). Only models without relationships are
    // deferred. Set before open().
    void deferLoading(const QList<const ModelSchema *> &models);
    // Reads the rows of the deferred models not read yet. On a failure the model stays unread, its
    // fetches fail with the error and the next use tries again.
    core::Status loadDeferred();
    // Reads up to `rows` more rows of a deferred model ahead of its first use, so the rows can be read a
    // part at a time between other work; true while rows are left. A failure leaves the part unread.
    // While a worker reads them (below), takes its next part instead, or nothing while none is ready.
    core::Result<bool> loadDeferredPart(qsizetype rows);
    // Reads the deferred models' rows ahead on a worker (a thread of its own, or the installed
    // core::Executor) through a read-only connection of its own, parts of `rows` in key order, each its
    // own statement; loadDeferredPart() then takes a part the worker has read instead of reading one.
    // A use of a model meanwhile stops the worker, takes what it has read and reads the rest. False, and
    // nothing started, when no model is deferred or the store cannot be opened a second time (in
    // memory), or a worker could not open it before: loadDeferredPart() reads here then.
    bool readDeferredOnWorker(qsizetype rows);
    // A worker read is under way and none of its parts waits to be taken: deferredPartRead() follows.
    bool waitsForDeferredPart() const;
    bool isOpen() const;
    QString path() const { return m_path; }

    // Takes ownership; the object becomes live at once (unsaved until save()).
    void insert(ModelObject *object);
    // Removes at once in memory: cascades Workspace.children, nullifies Workspace.documents.
    void remove(ModelObject *object);
    // Removes the objects as remove() removes each, without the cascade (every object to go is named),
    // in one pass however many there are: for a change of many rows undone in memory.
    void removeAll(const QList<ModelObject *> &objects);

    template <typename T>
    core::Result<QList<T *>> fetch(const std::function<bool(const T *)> &predicate = {},
                                   const std::function<bool(const T *, const T *)> &lessThan = {})
    {
        const int index = T::staticSchema().index;
        if (QString error; takeFetchFault(index, &error) || !ensureLoaded(index, &error))
            return core::Result<QList<T *>>::failure(error);
        QList<T *> result;
        if (!predicate)
            result.reserve(m_tables[index].live.size());
        for (ModelObject *o : m_tables[index].live) {
            T *t = static_cast<T *>(o);
            if (!predicate || predicate(t))
                result.append(t);
        }
        if (lessThan)
            std::stable_sort(result.begin(), result.end(), lessThan);
        return result;
    }

    // fetch() of the rows with that id, answered from the id index (same order, same fault injection).
    template <typename T>
    core::Result<QList<T *>> fetchWithId(const QUuid &id)
    {
        if (QString error; takeFetchFault(T::staticSchema().index, &error) ||
                           !ensureLoaded(T::staticSchema().index, &error))
            return core::Result<QList<T *>>::failure(error);
        return withId<T>(id);
    }

    template <typename T>
    core::Result<qsizetype> count(const std::function<bool(const T *)> &predicate = {})
    {
        auto fetched = fetch<T>(predicate);
        if (!fetched)
            return core::Result<qsizetype>::failure(fetched.error());
        return fetched->size();
    }

    // Every live object of a model, in insertion order (no fault injection).
    template <typename T>
    QList<T *> all() const
    {
        QList<T *> result;
        ensureLoaded(T::staticSchema().index);
        const auto &live = m_tables[T::staticSchema().index].live;
        result.reserve(live.size());
        for (ModelObject *o : live)
            result.append(static_cast<T *>(o));
        return result;
    }

    // Live objects whose `id` is the given one, in insertion order.
    template <typename T>
    QList<T *> withId(const QUuid &id) const
    {
        return indexed<T>(0, id);
    }
    template <typename T>
    T *firstWithId(const QUuid &id) const
    {
        const auto list = withId<T>(id);
        return list.isEmpty() ? nullptr : list.first();
    }
    // The values of an indexed UUID column that several live objects hold, in no set order.
    template <typename T>
    QList<QUuid> sharedValues(int column) const
    {
        ensureLoaded(T::staticSchema().index);
        const auto &table = m_tables[T::staticSchema().index];
        const auto it = table.indexes.constFind(column);
        return it == table.indexes.cend() ? QList<QUuid>() : it->sharedValues();
    }
    // Live objects whose indexed UUID column holds the value.
    template <typename T>
    QList<T *> indexed(int column, const QUuid &value) const
    {
        QList<T *> result;
        ensureLoaded(T::staticSchema().index);
        const auto &table = m_tables[T::staticSchema().index];
        const auto it = table.indexes.constFind(column);
        if (it == table.indexes.cend())
            return result;
        const UuidIndex::Found found = it->find(value);
        if (found.one) {
            result.append(static_cast<T *>(found.one));
            return result;
        }
        if (!found.many)
            return result;
        result.reserve(qsizetype(found.many->size()));
        for (ModelObject *o : *found.many)
            result.append(static_cast<T *>(o));
        return result;
    }

    // Writes every pending change in one transaction; on failure rolls back and keeps them pending.
    // The participant's writes go in the same transaction. While a held save is open (below), stores
    // nothing and fails with heldSaveText, which stands as the save error until that save ends: the
    // changes stay pending, and are stored with it.
    core::Status save();
    // A save written over several event-loop turns, stored whole or not at all. beginHeldSave() opens
    // its transaction and holds every other save; writeHeldSlice() writes the rows pending now into it
    // (whoever changed them); endHeldSave() writes the rest, the participant's and the notes, and
    // commits: what the held saves asked for is then stored, the save error cleared and saved() sent.
    // When a slice or the end fails, or at abandonHeldSave(), the transaction is rolled back and every
    // row written into it is pending again, as though no slice had been written.
    //
    // With HeldCommit::syncedAfter, endHeldSave() commits without waiting for the disk and a worker
    // then syncs the log: saves stay held until it ends (heldSaveSyncing()), then the save error is
    // cleared and saved() sent (or the sync's failure stands as the save error), heldSaveEnded() is
    // sent, and what was held meanwhile is saved. abandonHeldSave() meanwhile syncs it here and ends it.
    enum class HeldCommit { synced, syncedAfter };
    core::Status beginHeldSave(HeldCommit commit = HeldCommit::synced);
    core::Status writeHeldSlice();
    core::Status endHeldSave();
    void abandonHeldSave();
    bool savesHeld() const { return m_heldSave != nullptr || m_heldSync; }
    bool heldSaveSyncing() const { return m_heldSync; }
    // How the last held save's sync after its commit ended.
    const core::Status &heldSaveSynced() const { return m_heldSyncResult; }
    // The next sync of a held save's log fails with the error (for tests).
    void failNextLogSync(const QString &error) { m_logSyncFault = error; }
    // Whether a save was asked for while the last held save was open.
    bool heldSaveAsked() const { return m_heldSaveAsked; }
    static const QString heldSaveText;
    // One participant (not owned; none to unset) whose writes every save carries. It is attached to
    // the store at once when the store is open (the result is its attach's), else when it opens.
    core::Status setSaveParticipant(SaveParticipant *participant);
    // Writes only the participant's pending writes, in a transaction of their own; rows stay pending.
    core::Status saveParticipantWrites();
    // A save whose rows a writer of its own stores (on a thread of its own or the installed
    // core::Executor, through a connection of its own) while the caller goes on, in one transaction:
    // when what a save would write is new rows of models other than documents and the written columns
    // of stored documents alone (and the notes of documents in step), no save participant takes rows
    // or has writes, and no save is held; otherwise it saves here as save() does. It first waits for
    // the writer's save before it (see finishWriterSave) and returns that one's failure instead of
    // handing more. Rows handed over count as stored: a write or a removal of one afterwards is saved
    // by a later save, which waits for the writer first. A handed document keeps its values in memory
    // until the store has them.
    core::Status saveOnWriter();
    // Whether a save handed to the writer has not been collected yet.
    bool writerHolds() const;
    // Waits for the save handed to the writer (the caller runs it when the writer has not started it
    // yet) and collects it: its failure puts its rows and its documents' written columns back among the
    // unsaved and is returned, and stands as the save error as a save's does. save() does so first; the
    // context's thread also collects it at its next turn after the writer ends. The context's end
    // drops a save the writer has not started unless it holds documents' written columns: it stores
    // those first.
    core::Status finishWriterSave();
    // For tests: the writer runs `pause` after the first statement of its next save; whether this
    // context's thread is waiting for the save under way.
    void pauseWriterMidway(std::function<void()> pause);
    bool waitsForWriter() const;
    bool hasChanges() const;
    // Rows a save would write: inserted, changed or removed since the last save.
    qsizetype unsavedRows() const;
    // Documents noted in step with their tasks since the last save, which it would write too.
    qsizetype unsavedInStepNotes() const { return m_inStepNotes.size(); }
    // Of one model, what a save would write: the objects inserted and the stored ones written since
    // the last save, each in key order, and the keys of the stored rows it would delete.
    struct UnsavedRows
    {
        QList<ModelObject *> inserted;
        QList<ModelObject *> written;
        QList<qint64> removedKeys;
    };
    UnsavedRows unsavedRowsOf(const ModelSchema &schema) const;
    // The error of the last save when it failed; none once a save succeeds.
    std::optional<QString> saveError() const { return m_saveError; }
    // Which columns of which stored objects a save would write, as they stand. A change that is undone
    // in memory (each value written back, each object it inserted removed) puts them back with
    // restoreWrittenMarks(), so the next save writes what it would have written without the change.
    struct WrittenMarks
    {
        QList<QHash<ModelObject *, quint32>> changed; // by model
    };
    WrittenMarks writtenMarks() const;
    void restoreWrittenMarks(const WrittenMarks &marks);

    // Fault injection for tests: the nth fetch from now (1 = next) of a model fails; the next save fails.
    void failFetch(int modelIndex, int nth, const QString &error = QStringLiteral("injected fetch failure"));
    void failNextSave(const QString &error = QStringLiteral("injected save failure"));
    // Fault injection for tests: the store file turns read-only, or writable again. As with a real
    // file, the connection opened while it was read-only goes on refusing writes.
    core::Status setRefusesWrites(bool refuses);

    // While one is alive, reads of stored values (a document's text read on first use) share one read
    // transaction of the store instead of taking its lock once each; saves in between are unaffected.
    class ReadBatch final
    {
    public:
        explicit ReadBatch(ModelContext *context);
        ~ReadBatch();
        Q_DISABLE_COPY_MOVE(ReadBatch)

    private:
        QPointer<ModelContext> m_context;
    };

    // While one is alive, texts read from the store are not kept in the cache of read texts (those
    // kept before still answer): for passes that read every document once, such as a backup, which
    // would otherwise fill the cache with texts no view shows.
    class UnkeptReads final
    {
    public:
        explicit UnkeptReads(ModelContext *context);
        ~UnkeptReads();
        Q_DISABLE_COPY_MOVE(UnkeptReads)

    private:
        QPointer<ModelContext> m_context;
    };

    // While one is alive, the stored content of its documents comes from one read of the store made
    // when it was created, not from a read (and a cache entry) per document: for passes over many
    // documents that read each content once. A content written meanwhile is read as written.
    class ContentBatch final
    {
    public:
        ContentBatch(ModelContext *context, const QList<Document *> &documents);
        ~ContentBatch();
        Q_DISABLE_COPY_MOVE(ContentBatch)

    private:
        QPointer<ModelContext> m_context;
        QList<qint64> m_keys;
    };

    // The lazily read columns of a stored document: from the cache, else one read of its row (kept in
    // the cache). Empty values when the row cannot be read.
    DocumentText storedText(const Document *document);
    // The stored content alone: from a content batch, else as storedText gives it.
    std::optional<QByteArray> storedContent(const Document *document);
    // After a save: the document's held values (bits of Document::kLazyColumns) are the stored ones.
    void keepText(const Document *document, const DocumentText &held, quint32 heldColumns);
    // Of the stored documents with these row keys (at least), those whose stored plain text contains the
    // text as QString::contains(text, Qt::CaseInsensitive) finds it; none when the store cannot answer.
    std::optional<QSet<qint64>> storedDocumentsWithPlainTextContaining(const QString &text,
                                                                       const QList<qint64> &among);
    // A store opened with documents stored before it had the search index fills it in the background,
    // from open() on. Held (asked before open()), the fill waits for startSearchIndexFill(): a launch
    // starts it once its window is on screen. Searches answer whole meanwhile (the documents not yet in
    // the index are read).
    void holdSearchIndexFill();
    void startSearchIndexFill();
    bool searchIndexFillStarted() const { return m_searchFill != nullptr; }
    // Starts a held fill and waits until the search index holds every stored document; for tests and
    // benches.
    void finishSearchIndexFill();
    // Documents per step of the fill (500); set before open(), for tests.
    void setSearchFillStep(qint64 documents) { m_searchFillBatch = qMax<qint64>(1, documents); }
    // A save that leaves only large texts to the fill starts it this long after the last such save,
    // once no large text waits for its next save: a large document being typed into is saved every few
    // seconds, and its text takes the fill a step of a second or more, which a save meeting it waits
    // for. Searches read it as stored meanwhile.
    static constexpr qint64 searchFillQuietMs = 10000;
    // Whether a fill waits for such saves to pause.
    bool searchFillWaitsForQuiet() const { return m_searchFillQuiet.isActive(); }
    // Hands the row key and stored content of every stored document whose content holds the bytes to
    // the visitor; the view is valid during the call only.
    core::Status forEachStoredContentHolding(const QByteArray &bytes,
                                             const std::function<void(qint64, QByteArrayView)> &visit);
    // Row keys of the stored documents whose stored content holds the bytes and passes the test. The
    // answers of a name are kept and brought up to date with the content saved since, so a name must
    // always come with the same test. None when the store cannot answer.
    std::optional<QSet<qint64>> storedDocumentsWithContent(const QString &name, const QByteArray &holding,
                                                           const std::function<bool(QByteArrayView)> &test);
    // Documents whose task records a reconcile left in step with their cards, kept in the store across
    // launches so that the launch's index pass need not read them again. The store's own triggers forget
    // a document on a write of its content or id, of one of its records (by the record's source, old and
    // new: its id, texts, done state, source, deletion) or of any status definition, whoever writes the
    // file; a record added to the document shows in its number of records, which must still match.
    struct TasksInStep
    {
        int openCards = 0;
        qsizetype records = 0;
    };
    // What the store keeps, in one read, less the documents that unsaved writes, or a save the writer
    // holds, may have put out of step (all of them while such a write cannot be placed); empty when the
    // store keeps nothing.
    QHash<QUuid, TasksInStep> storedTasksInStep();
    // The document's records are in step with its cards as they stand now, `openCards` of them unchecked:
    // the next save that writes every pending change stores that, unless a write that could change it
    // comes first. Documents sharing their id with another are not kept.
    void noteTasksInStep(const Document *document, int openCards);
    // The live task records whose source is the document with that id, deleted ones included.
    qsizetype taskRecordsOf(const QUuid &documentId) const;
    // A number that changes whenever an object of the model becomes live or stops being live (an
    // insert, a removal, rows read from the store): a store that listed the model at one revision
    // knows at the same revision that only writes happened since.
    quint64 liveRevision(const ModelSchema &schema) const;

    // The bound of the cache of read document content, and what it holds now.
    void setTextCacheLimit(qint64 bytes) { m_texts.setMaxBytes(bytes); }
    qint64 textCacheLimit() const { return m_texts.maxBytes(); }
    qint64 textCacheBytes() const { return m_texts.bytes(); }

signals:
    void saved();
    void saveErrorChanged();
    // Every write of a stored property of a live object, after its notifier's propertyChanged.
    void objectWritten(tolvu::model::ModelObject *object, int column);
    // An object became live, or stopped being live (each object of a cascade once; the object stays
    // in memory, owned by the context).
    void objectInserted(tolvu::model::ModelObject *object);
    void objectRemoved(tolvu::model::ModelObject *object);
    // A part read by the worker of readDeferredOnWorker() waits to be taken, or the worker was stopped
    // and loadDeferredPart() reads here.
    void deferredPartRead();
    // A held save committed with HeldCommit::syncedAfter has ended its sync (heldSaveSynced()).
    void heldSaveEnded();

private:
    friend class ModelObject;
    struct Table
    {
        QList<ModelObject *> live;
        // By column. An object's entry is found by its current value, so an indexed column leaves the
        // index before its value is written (willWrite) and comes back after (didWrite).
        QHash<int, UuidIndex> indexes;
        // Objects inserted since the last save, in key order; each has its unsaved mark.
        QList<ModelObject *> inserted;
        // Changed with every change of `live` (see liveRevision).
        quint64 liveRevision = 0;
        // Objects written since the last save, with the bits (1 << column) of the columns written.
        QHash<ModelObject *, quint32> changed;
        QList<qint64> removedKeys;
        QList<QUuid> removedIds; // beside removedKeys
        bool deferred = false;   // its rows are still in the store
        // Of a deferred model: the rows read ahead, in key order, and the key of the last of them.
        QList<ModelObject *> readAhead;
        qint64 readThrough = 0;
        bool aheadIndexed = true; // the rows read ahead are in the indexes
        // The texts shared by the rows read so far, so that a part shares a status with the parts before
        // it, and a column of distinct texts (titles) is found out once, not per part.
        std::shared_ptr<TextPool> aheadTexts;
    };

    // False (with the error) when the model's deferred rows cannot be read.
    bool ensureLoaded(int index, QString *error = nullptr) const
    {
        if (!m_tables[index].deferred)
            return true;
        return const_cast<ModelContext *>(this)->loadTable(index, error);
    }
    bool loadTable(int index, QString *error);
    // The rows after `afterKey` as blank objects of no context, in key order, at most `limit` of them
    // when it is not negative; any thread, with a connection of its own.
    static core::Status readRows(Database &db, const ModelSchema &schema, TextPool &texts,
                                 QList<RowReader::Link> &links, QList<ModelObject *> &into, qint64 afterKey,
                                 qsizetype limit);
    core::Status loadTableRows(const ModelSchema &schema, TextPool &texts, QList<RowReader::Link> &links,
                               QList<ModelObject *> &into, qint64 afterKey = 0, qsizetype limit = -1);
    void indexTable(Table &table);
    // Makes the rows read ahead of a deferred model live in the model's readAhead; the model is read
    // whole after its last part.
    core::Result<bool> takeDeferredRows(int index, const QList<ModelObject *> &read, bool last);

    // Starts the fill searchFillQuietMs from now, or later while a large text waits for its save.
    void startSearchFillOnceQuiet();
    // The writer of saveOnWriter().
    struct WriterSave;
    static core::Status writeOnWriter(WriterSave &writer);
    static void runWriterSave(const std::shared_ptr<WriterSave> &writer);
    WriterSave &writerSave(); // made at first use
    // Collects the writer's save when it has ended and nothing collected it yet.
    void collectWriterSave();
    // The worker read of readDeferredOnWorker().
    struct AheadRead;
    struct AheadPart;
    static void readAheadPart(const std::shared_ptr<AheadRead> &read, core::Executor *executor);
    // The check a file passes before the store opens it: a store of ours, or an empty database.
    static core::Status checkStoreFile(Database &db);
    // The rows of the launch read set, when they can stand for the store's: false leaves it to be read.
    bool takeLaunchRead(QList<RowReader::Link> &links);
    void aheadPartArrived();
    // Whether the worker has a part of the model still to read or to hand over.
    bool aheadReadHolds(int index) const;
    // Stops the worker and waits for the part under way; the parts read are taken when `keep`, else
    // freed. The texts pools go back to their models.
    void stopAheadRead(bool keep);
    static UuidIndex &indexOf(Table &table, int column);
    void indexColumns(ModelObject *object);

    void willWrite(ModelObject *object, int column);
    void didWrite(ModelObject *object, int column);
    void indexObject(ModelObject *object, int column);
    void unindexObject(ModelObject *object, int column);
    void removeOne(ModelObject *object);
    void discard(const QList<ModelObject *> &objects); // deletes objects read but not kept
    bool takeFetchFault(int index, QString *error);
    core::Status createSchema();
    core::Status load();
    core::Status loadRows();
    // How a save stands to an open held save: none (there is none), a slice of it, or its end.
    enum class HeldPart { none, slice, end };
    core::Status saveChanges(bool rows, HeldPart part = HeldPart::none);
    // Puts every row the held save wrote back among the pending ones, and closes it.
    void unwindHeldSave();
    void setSaveError(const std::optional<QString> &error);
    void reconnect();
    // Makes the search index when the store has none and this connection's triggers that keep it.
    void prepareSearchIndex();
    // Makes the table of documents in step and its triggers when the store lacks them.
    void prepareTasksInStep();
    // Forgets the notes of documents whose records' step a write of the column (-1: the object came or
    // went) may change; called with the values before a write and again after it.
    void forgetTasksInStep(const ModelObject *object, int column);
    core::Status writeTasksInStep();
    // The notes as the store keeps them, by upper-case id, in key order.
    std::vector<std::pair<QByteArray, TasksInStep>> inStepRows() const;

    std::unique_ptr<Database> m_db;
    // Every object inserted or read, live or removed: deleted with the context.
    std::unique_ptr<ModelObjectOwner> m_owned = std::make_unique<ModelObjectOwner>();
    QString m_path;
    QList<Table> m_tables;
    QList<const ModelSchema *> m_deferredModels;
    qint64 m_nextKey = 1;
    // Counts every change of a table's live objects, so that revisions of any two changes differ.
    quint64 m_liveRevisions = 0;
    QHash<int, std::pair<int, QString>> m_fetchFaults;
    std::optional<QString> m_saveFault;
    std::optional<QString> m_saveError;
    bool m_refusesWrites = false;
    // The rows written into the open held save's transaction, pending again if it is rolled back.
    struct HeldSave;
    std::unique_ptr<HeldSave> m_heldSave;
    bool m_heldSaveAsked = false;
    // A held save committed, its log being synced by m_logSyncWorker.
    bool m_heldSync = false;
    quint64 m_heldSyncSerial = 0;
    core::Status m_heldSyncResult;
    std::optional<QString> m_logSyncFault;
    void endHeldSync(quint64 serial, const core::Status &status);
    SaveParticipant *m_participant = nullptr;
    int m_readBatches = 0;
    int m_unkeptReads = 0;
    DocumentTextCache m_texts;
    QHash<qint64, std::optional<QByteArray>> m_batchContent; // row key: content read by a content batch
    struct ContentAnswers
    {
        quint64 version = 0;
        QSet<qint64> keys;
    };
    QHash<QString, ContentAnswers> m_contentAnswers;
    quint64 m_contentVersion = 0;             // grows with every save that stores document content
    QHash<qint64, quint64> m_contentStoredAt; // row key: the version of its last stored content
    bool m_searchIndex = false;
    bool m_tasksInStep = false; // the store has the table of documents in step
    QHash<QUuid, TasksInStep> m_inStepNotes;
    std::unique_ptr<SearchIndexFill> m_searchFill;
    qint64 m_searchFillBatch = 500;
    bool m_holdsSearchFill = false;
    bool m_searchFillPending = false;
    core::Timer m_searchFillQuiet{this};
    std::shared_ptr<WriterSave> m_writer;
    core::WorkerExecutor m_writerWorker;
    std::shared_ptr<AheadRead> m_aheadRead;
    std::shared_ptr<LaunchRead> m_launchRead;
    bool m_tookLaunchRead = false;
    core::WorkerExecutor m_aheadWorker;
    core::WorkerExecutor m_logSyncWorker;
    bool m_aheadUnopenable = false; // a worker could not open the store
};

} // namespace tolvu::model
