#include "modelcontext.h"

#include "accessgrant.h"
#include "database.h"
#include "document.h"
#include "documenttextsearch.h"
#include "documentview.h"
#include "invitation.h"
#include "organization.h"
#include "statusdefinition.h"
#include "taskschedule.h"
#include "teammember.h"
#include "tolvutask.h"
#include "workspace.h"
#include "workspaceview.h"

#include <core/uuid.h>

#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <algorithm>
#include <utility>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace tolvu::model {

const QList<const ModelSchema *> &storeSchema()
{
    static const QList<const ModelSchema *> schema{
        &Document::staticSchema(),     &Workspace::staticSchema(),    &DocumentView::staticSchema(),
        &WorkspaceView::staticSchema(), &AccessGrant::staticSchema(),  &Invitation::staticSchema(),
        &Organization::staticSchema(), &TeamMember::staticSchema(),   &TolvuTask::staticSchema(),
        &TaskSchedule::staticSchema(), &StatusDefinition::staticSchema(),
    };
    return schema;
}

namespace {

QString sqlType(ColumnType type)
{
    switch (type) {
    case ColumnType::Int:
    case ColumnType::Bool:
    case ColumnType::Date:
    case ColumnType::OptionalDate:
    case ColumnType::ToOne:
        return QStringLiteral("INTEGER");
    case ColumnType::Double:
    case ColumnType::OptionalDouble:
        return QStringLiteral("REAL");
    case ColumnType::OptionalData:
        return QStringLiteral("BLOB");
    default:
        return QStringLiteral("TEXT");
    }
}

QString columnList(const ModelSchema &schema)
{
    QStringList names{Database::quotedName(QStringLiteral("pk"))};
    for (const ColumnInfo &c : schema.columns)
        names.append(Database::quotedName(c.name));
    return names.join(u", ");
}

// The columns a row load reads: every column but the lazy ones.
QString loadedColumnList(const ModelSchema &schema)
{
    QStringList names{Database::quotedName(QStringLiteral("pk"))};
    for (const ColumnInfo &c : schema.columns) {
        if (!c.lazy)
            names.append(Database::quotedName(c.name));
    }
    return names.join(u", ");
}

std::optional<QUuid> indexKey(const ModelObject *object, int column) { return object->indexedValue(column); }

// The document search index: a trigram index of each document's plain text as search_text makes it, kept
// by the connection's own triggers. A store that had documents before it had the index is filled in
// batches by key on a thread of its own; the documents above "through" are not in it yet.
const QString kSearchTable = QStringLiteral("\"DocumentSearch\"");
const QString kSearchFillTable = QStringLiteral("\"DocumentSearchFill\"");
// The documents whose plain text a save writes to many rows at once: their triggers leave them, and the
// save indexes them all in one statement. SQLite ends each statement that writes the index with a
// savepoint, at which the index writes out what it holds: once per row, a save of many documents would
// spend most of its time there.
const QString kSearchHeldTable = QStringLiteral("temp.\"DocumentSearchHeld\"");
constexpr qsizetype kSearchHeldRows = 16;
// A plain text this long goes to the fill even when its document is saved alone: the index takes
// a second or more to drop the old text's trigrams and write the new one's at a few megabytes, which
// the window would wait for at every save of a large document being typed into.
constexpr qsizetype kSearchHeldChars = 256 * 1024;
// Widens the fill's range to take in the keys from the first binding + 1 to the third.
const QString kSearchFillWidened =
    QStringLiteral("UPDATE %1 SET \"through\" = CASE WHEN \"through\" >= \"target\" THEN ? "
                   "ELSE min(\"through\", ?) END, \"target\" = max(CASE WHEN \"through\" >= "
                   "\"target\" THEN 0 ELSE \"target\" END, ?)")
        .arg(kSearchFillTable);
// Indexes the plain text of the documents the condition (on "pk") takes.
QString indexTextsWhere(const QString &condition)
{
    const ModelSchema &documents = Document::staticSchema();
    return QStringLiteral("INSERT OR REPLACE INTO %1 (rowid, t) SELECT \"pk\", search_text(%2) FROM main.%3 WHERE %4")
        .arg(kSearchTable, Database::quotedName(documents.columns[Document::PlainTextColumn].name),
             Database::quotedName(documents.entity), condition);
}
// A save inserts up to this many rows with one statement (whose texts then fit in one binding's buffer),
// binding at most this many values to it (the least limit of SQLite builds).
constexpr qsizetype kInsertGroupRows = 8;
constexpr qsizetype kInsertValues = 999;

// The documents whose task records a reconcile left in step with their cards, by upper-case id. Its
// triggers are plain SQL in the store itself, so every program that writes the file keeps it.
const QString kInStepTable = QStringLiteral("\"DocumentTasksInStep\"");
// The columns of a task record that a reconcile of its source document reads.
constexpr quint32 kInStepTaskColumns = (1u << TolvuTask::IdColumn) | (1u << TolvuTask::TitleColumn)
                                       | (1u << TolvuTask::BodyColumn) | (1u << TolvuTask::CheckedColumn)
                                       | (1u << TolvuTask::SourceDocumentIdColumn) | (1u << TolvuTask::IsDeletedColumn);

// Name and body of each trigger that forgets documents in step.
QList<std::pair<QString, QString>> inStepTriggers()
{
    const ModelSchema &document = Document::staticSchema();
    const ModelSchema &task = TolvuTask::staticSchema();
    const auto name = [](const ModelSchema &schema, int column) { return Database::quotedName(schema.columns[column].name); };
    const QString documents = Database::quotedName(document.entity);
    const QString tasks = Database::quotedName(task.entity);
    const QString statuses = Database::quotedName(StatusDefinition::staticSchema().entity);
    const QString id = name(document, Document::IdColumn);
    const QString source = name(task, TolvuTask::SourceDocumentIdColumn);
    QStringList taskColumns;
    for (int column = 0; column < task.columns.size(); ++column) {
        if (kInStepTaskColumns & (1u << column))
            taskColumns.append(name(task, column));
    }
    const auto forget = [](const QString &ids) {
        return QStringLiteral("BEGIN DELETE FROM %1 WHERE \"document\" IN (%2); END").arg(kInStepTable, ids);
    };
    const QString forgetAll = QStringLiteral("BEGIN DELETE FROM %1; END").arg(kInStepTable);
    return {
        {QStringLiteral("DocumentTasksInStepDocumentWritten"),
         QStringLiteral("AFTER UPDATE OF %1, %2 ON %3 ").arg(id, name(document, Document::ContentColumn), documents)
             + forget(QStringLiteral("upper(old.%1), upper(new.%1)").arg(id))},
        {QStringLiteral("DocumentTasksInStepDocumentInserted"),
         QStringLiteral("AFTER INSERT ON %1 ").arg(documents) + forget(QStringLiteral("upper(new.%1)").arg(id))},
        {QStringLiteral("DocumentTasksInStepDocumentDeleted"),
         QStringLiteral("AFTER DELETE ON %1 ").arg(documents) + forget(QStringLiteral("upper(old.%1)").arg(id))},
        {QStringLiteral("DocumentTasksInStepTaskWritten"),
         QStringLiteral("AFTER UPDATE OF %1 ON %2 ").arg(taskColumns.join(QStringLiteral(", ")), tasks)
             + forget(QStringLiteral("upper(old.%1), upper(new.%1)").arg(source))},
        {QStringLiteral("DocumentTasksInStepTaskDeleted"),
         QStringLiteral("AFTER DELETE ON %1 ").arg(tasks) + forget(QStringLiteral("upper(old.%1)").arg(source))},
        {QStringLiteral("DocumentTasksInStepStatusInserted"), QStringLiteral("AFTER INSERT ON %1 ").arg(statuses) + forgetAll},
        {QStringLiteral("DocumentTasksInStepStatusWritten"), QStringLiteral("AFTER UPDATE ON %1 ").arg(statuses) + forgetAll},
        {QStringLiteral("DocumentTasksInStepStatusDeleted"), QStringLiteral("AFTER DELETE ON %1 ").arg(statuses) + forgetAll},
    };
}

} // namespace

class SearchIndexFill final
{
public:
    SearchIndexFill(const QString &path, qint64 batch) : m_thread([this, path, batch] { run(path, batch); }) {}
    ~SearchIndexFill()
    {
        m_stop = true;
        finish();
    }
    Q_DISABLE_COPY_MOVE(SearchIndexFill)

    void finish()
    {
        if (m_thread.joinable())
            m_thread.join();
    }
    // Has a fill still running go on to a range a save has just widened; false once it has ended (a
    // new fill is then made for the range).
    bool resume()
    {
        const std::lock_guard lock(m_mutex);
        if (m_ended)
            return false;
        m_again = true;
        return true;
    }

private:
    void run(const QString &path, qint64 batch)
    {
        fill(path, batch);
        const std::lock_guard lock(m_mutex);
        m_ended = true;
    }
    // Whether the range is to be read again because a save widened it meanwhile; when not, the fill
    // ends here, under the same lock, so that a save after this makes a new one.
    bool again()
    {
        const std::lock_guard lock(m_mutex);
        if (std::exchange(m_again, false))
            return true;
        m_ended = true;
        return false;
    }
    void fill(const QString &path, qint64 batch)
    {
        Database db;
        if (!db.open(path))
            return;
        const QString insert = indexTextsWhere(QStringLiteral("\"pk\" > ? AND \"pk\" <= ?"));
        const QString advance = QStringLiteral("UPDATE %1 SET \"through\" = ?").arg(kSearchFillTable);
        // The keys of all models come from one sequence: a step ends after its count of documents.
        const QString stepEnd = QStringLiteral("SELECT \"pk\" FROM %1 WHERE \"pk\" > ? AND \"pk\" <= ? "
                                               "ORDER BY \"pk\" LIMIT 1 OFFSET %2")
                                    .arg(Database::quotedName(Document::staticSchema().entity))
                                    .arg(batch - 1);
        const QString range = QStringLiteral("SELECT \"through\", \"target\" FROM %1").arg(kSearchFillTable);
        while (!m_stop) {
            qint64 through = 0;
            qint64 target = 0;
            const auto readRange = [&] {
                return db.forEachRow(range, [&](const RowCursor &row) {
                    through = row.int64(0);
                    target = row.int64(1);
                });
            };
            if (!readRange())
                return;
            if (through >= target) {
                if (again())
                    continue;
                return;
            }
            // A connection waiting for the lock (the window's, to save) goes first: this loop takes it
            // again at once, and the other would wake to find it taken, each time until the fill ends.
            while (Database::connectionWaitsForLock() && !m_stop)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            if (m_stop)
                return;
            // The write lock first: a step that read before another connection's commit could not write.
            // The range is read again under it: a save may have widened it since.
            if (!db.exec(QStringLiteral("BEGIN IMMEDIATE")))
                return;
            if (!readRange()) {
                db.rollback();
                return;
            }
            if (through >= target) {
                db.rollback();
                continue;
            }
            qint64 next = target;
            if (!db.forEachRow(stepEnd, [&next](const RowCursor &row) { next = row.int64(0); }, {through, target})) {
                db.rollback();
                return;
            }
            if (!db.exec(insert, {through, next}) || !db.exec(advance, {next}) || !db.commit()) {
                db.rollback();
                return; // the next open goes on from where this stopped
            }
        }
    }

    std::atomic<bool> m_stop = false;
    std::mutex m_mutex; // guards what follows
    bool m_again = false;
    bool m_ended = false;
    std::thread m_thread; // last: started once the rest is made
};

ModelContext::ModelContext(QObject *parent) : QObject(parent), m_tables(storeSchema().size()) {}

// Of saves here and on the writer (named: the writer's state holds them).
namespace saving {

// The statements a save inserts a model's new rows with: one row, and a group of rows while enough are
// left. Each run of a statement costs as much again as a row (the statement's start and end, the
// store's key sequence written back), so a save of many rows takes about a third less time in groups.
struct InsertSql
{
    QString one;
    QString grouped; // empty: rows go one at a time
    qsizetype width = 0; // values a row binds
    qsizetype group = 1;
};

InsertSql insertSql(const ModelSchema &schema)
{
    InsertSql sql;
    sql.width = schema.columns.size() + 1;
    sql.group = std::clamp<qsizetype>(kInsertValues / sql.width, 1, kInsertGroupRows);
    const QString row = QStringLiteral("(") + QStringList(sql.width, QStringLiteral("?")).join(u',') + QStringLiteral(")");
    const QString insert = QStringLiteral("INSERT INTO %1 (%2) VALUES ")
                               .arg(Database::quotedName(schema.entity), columnList(schema));
    sql.one = insert + row;
    if (sql.group > 1)
        sql.grouped = insert + QStringList(sql.group, row).join(u',');
    return sql;
}

// Notes of documents in step as the store keeps them, by upper-case id, in key order: each row then
// lands beside the last one, not on a page of its own far away.
using InStepRows = std::vector<std::pair<QByteArray, ModelContext::TasksInStep>>;

core::Status writeInStepRows(Database &db, const InStepRows &rows)
{
    if (rows.empty())
        return {};
    const auto statement = db.statement(
        QStringLiteral("INSERT OR REPLACE INTO %1 (\"document\", \"openCards\", \"records\") VALUES (?, ?, ?)")
            .arg(kInStepTable));
    if (!statement)
        return core::Status::failure(statement.error());
    for (const auto &[id, inStep] : rows) {
        RowBinding row(*statement);
        row.text(QByteArrayView(id));
        row.int64(inStep.openCards);
        row.int64(inStep.records);
        if (auto s = db.step(row); !s)
            return s;
    }
    return {};
}

// One model's new rows handed to the writer, as a save would insert them.
struct WriterRows
{
    InsertSql sql;
    qsizetype count = 0;
    RecordedValues values;
};

} // namespace saving

using saving::InsertSql;
using saving::insertSql;
using saving::InStepRows;
using saving::writeInStepRows;
using saving::WriterRows;

// ---- The writer of saveOnWriter ----

struct ModelContext::WriterSave
{
    enum class State { idle, queued, running, finished };
    QString path;
    std::unique_ptr<Database> db; // the writer's connection, opened by its first save
    // The save handed over: set while idle, then read only by the thread that runs it.
    std::vector<WriterRows> rows;
    // Stored documents' written columns: each row's statement and values, the row key last. Texts are
    // shared with the documents and made UTF-8 by the writer.
    struct Update
    {
        QString sql;
        QVariantList values;
    };
    std::vector<Update> updates;
    // The documents whose plain text is handed: indexed in the save's transaction, or (a range of
    // keys, least and greatest) left to the search index's fill.
    QList<qint64> searchKeys;
    std::optional<std::pair<qint64, qint64>> searchFill;
    InStepRows notes;
    std::optional<QString> fault;
    // The context's thread's alone: the objects handed over by model, the stored documents handed with
    // the columns written, whether one of them is a large text the fill waits with.
    QList<QList<ModelObject *>> handed;
    QHash<ModelObject *, quint32> written;
    bool searchFillWaits = false;
    ModelContext *context = nullptr; // told when the writer has run the save; outlives any run
    std::function<void()> pause;     // run after the first statement of the next save (for tests)

    std::mutex mutex; // guards what follows
    std::condition_variable ended;
    State state = State::idle;
    core::Status result;
    bool awaited = false; // the context's thread waits for the save under way
};

ModelContext::~ModelContext()
{
    if (m_writer) {
        // A save the writer has not started is dropped, as unsaved rows are, unless it holds a stored
        // document's written columns: those are an edit saved already, which this thread stores now.
        // One under way ends first.
        std::unique_lock lock(m_writer->mutex);
        if (m_writer->state == WriterSave::State::queued) {
            if (m_writer->written.isEmpty()) {
                m_writer->state = WriterSave::State::idle;
            } else {
                m_writer->state = WriterSave::State::running;
                lock.unlock();
                const core::Status ran = writeOnWriter(*m_writer);
                lock.lock();
                m_writer->result = ran;
                m_writer->state = WriterSave::State::finished;
            }
        }
        m_writer->awaited = true;
        m_writer->ended.wait(lock, [this] { return m_writer->state != WriterSave::State::running; });
        m_writer->awaited = false;
        m_writer->context = nullptr;
    }
    m_writerWorker.stop();
    m_logSyncWorker.stop();
    if (m_aheadRead)
        stopAheadRead(false);
    m_searchFill.reset();
    // The objects go first, while the context they may still look at is whole.
    m_owned.reset();
}

void ModelContext::discard(const QList<ModelObject *> &objects)
{
    const QSet<ModelObject *> gone(objects.cbegin(), objects.cend());
    m_owned->deleteIf([&gone](ModelObject *o) { return gone.contains(o); });
}

bool ModelContext::isOpen() const { return m_db != nullptr; }

namespace {

core::Status unsupportedVersion(qint64 version)
{
    return core::Status::failure(
        QStringLiteral("unsupported store version %1 (expected %2)").arg(version).arg(kSchemaUserVersion));
}

// Whether the file holds a table of one of our models with every column we write: what makes a file
// with tables a Tolvu store, whatever its user_version says.
core::Result<bool> holdsOurTables(Database &db)
{
    for (const ModelSchema *schema : storeSchema()) {
        QSet<QString> columns;
        const core::Status read = db.forEachRow(
            QStringLiteral("SELECT name FROM pragma_table_info(?)"),
            [&columns](const RowCursor &row) { columns.insert(row.text(0)); }, {schema->entity});
        if (!read)
            return core::Result<bool>::failure(read.error());
        if (columns.isEmpty())
            continue;
        const bool whole = std::all_of(schema->columns.cbegin(), schema->columns.cend(),
                                       [&columns](const ColumnInfo &c) { return columns.contains(c.name); });
        if (whole)
            return true;
    }
    return false;
}

const QString kNotOurs = QStringLiteral("not a Tolvu store: the file holds another program's tables");

// A file that holds bytes is taken only when it is a store of ours, or a database with nothing in it
// (a store whose schema was never written); anything else is another program's and stays as it is.
core::Status isOurStore(Database &db)
{
    const auto version = db.integer(QStringLiteral("PRAGMA user_version"));
    if (!version)
        return core::Status::failure(version.error());
    const auto objects = db.integer(QStringLiteral("SELECT count(*) FROM sqlite_master"));
    if (!objects)
        return core::Status::failure(objects.error());
    if (*objects == 0) {
        if (*version == kSchemaUserVersion)
            return core::Status::failure(QStringLiteral("not a Tolvu store: the file holds none of its tables"));
        return *version == 0 ? core::Status() : unsupportedVersion(*version);
    }
    if (*version == 0)
        return core::Status::failure(kNotOurs);
    const core::Result<bool> ours = holdsOurTables(db);
    if (!ours)
        return core::Status::failure(ours.error());
    if (!*ours)
        return core::Status::failure(kNotOurs);
    if (*version == kSchemaUserVersion)
        return {};
    // Our tables without the version that goes with them: a store of ours that is damaged, or of another version.
    return unsupportedVersion(*version);
}

} // namespace

core::Status ModelContext::checkStoreFile(Database &db) { return isOurStore(db); }

core::Status ModelContext::open(const QString &path)
{
    // Its look at the file ends before this one's starts: a look takes away what it made beside the
    // file, which a look beside it may still be using.
    if (m_launchRead)
        waitForLaunchRead(*m_launchRead);
    auto db = std::make_unique<Database>();
    if (auto s = db->open(path, isOurStore); !s)
        return s;
    const auto version = db->integer(QStringLiteral("PRAGMA user_version"));
    if (!version)
        return core::Status::failure(version.error());
    db->setHoldsReads(m_readBatches > 0);
    m_db = std::move(db);
    m_path = path;
    const qint64 v = *version;
    core::Status status;
    if (v == 0)
        status = createSchema();
    else if (v == kSchemaUserVersion)
        status = load();
    else
        status = unsupportedVersion(v);
    if (status) {
        prepareSearchIndex();
        prepareTasksInStep();
    }
    // What the participant keeps is its own affair: the store opens without it.
    if (status && m_participant)
        (void)m_participant->attach(*m_db);
    if (!status) {
        m_db.reset();
        m_path.clear();
    }
    return status;
}

core::Status ModelContext::createSchema()
{
    if (auto s = m_db->begin(); !s)
        return s;
    for (const ModelSchema *schema : storeSchema()) {
        QStringList columns{QStringLiteral("\"pk\" INTEGER PRIMARY KEY AUTOINCREMENT")};
        for (const ColumnInfo &c : schema->columns)
            columns.append(Database::quotedName(c.name) + u' ' + sqlType(c.type));
        const QString sql = QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (%2)")
                                .arg(Database::quotedName(schema->entity), columns.join(QStringLiteral(", ")));
        if (auto s = m_db->exec(sql); !s) {
            m_db->rollback();
            return s;
        }
    }
    if (auto s = m_db->exec(QStringLiteral("PRAGMA user_version = %1").arg(kSchemaUserVersion)); !s) {
        m_db->rollback();
        return s;
    }
    return m_db->commit();
}

core::Status ModelContext::load()
{
    // Without the sequence table (no row ever stored) the keys start at 1, so a failed read is no failure.
    // Its values cover the rows of the deferred models as well.
    (void)m_db->forEachRow(QStringLiteral("SELECT seq FROM sqlite_sequence"),
                     [this](const RowCursor &row) { m_nextKey = std::max(m_nextKey, row.int64(0) + 1); });
    for (const ModelSchema *schema : m_deferredModels)
        m_tables[schema->index].deferred = true;
    if (auto s = loadRows(); !s)
        return s;
    for (Table &table : m_tables) {
        for (ModelObject *object : table.live)
            object->linkInverse();
    }
    for (Table &table : m_tables)
        indexTable(table);
    return {};
}

void ModelContext::indexTable(Table &table)
{
    if (table.live.isEmpty())
        return;
    indexOf(table, 0).reserve(table.live.size()); // ids are one per object
    for (ModelObject *object : table.live)
        indexColumns(object);
}

void ModelContext::indexColumns(ModelObject *object)
{
    const auto &columns = object->schema().columns;
    for (int c = 0; c < columns.size(); ++c) {
        if (columns[c].indexed)
            indexObject(object, c);
    }
}

core::Status ModelContext::readRows(Database &db, const ModelSchema &schema, TextPool &texts,
                                    QList<RowReader::Link> &links, QList<ModelObject *> &into, qint64 afterKey,
                                    qsizetype limit)
{
    RowReader reader{nullptr, 1, &schema.columns, 0, &texts, {}}; // column 0 is the row key
    // The key and the count are bound, not written into the text: a statement is kept per text, and a
    // model read a part at a time would otherwise keep one for every part.
    QString sql = QStringLiteral("SELECT %1 FROM %2").arg(loadedColumnList(schema), Database::quotedName(schema.entity));
    QVariantList bindings;
    if (afterKey > 0) {
        sql += QStringLiteral(" WHERE \"pk\" > ?");
        bindings.append(afterKey);
    }
    sql += QStringLiteral(" ORDER BY \"pk\"");
    if (limit >= 0) {
        sql += QStringLiteral(" LIMIT ?");
        bindings.append(qint64(limit));
    }
    const core::Status read = db.forEachRow(sql, [&](const RowCursor &row) {
        ModelObject *object = schema.createBlank();
        reader.row = &row;
        reader.next = 1;
        reader.field = 0;
        object->loadValues(reader);
        object->m_rowKey = row.int64(0);
        into.append(object);
    }, bindings);
    links.append(reader.pendingLinks);
    return read;
}

// The rows after `afterKey`, in key order, at most `limit` of them when it is not negative.
core::Status ModelContext::loadTableRows(const ModelSchema &schema, TextPool &texts, QList<RowReader::Link> &links,
                                         QList<ModelObject *> &into, qint64 afterKey, qsizetype limit)
{
    const qsizetype from = into.size();
    const core::Status read = readRows(*m_db, schema, texts, links, into, afterKey, limit);
    for (qsizetype i = from; i < into.size(); ++i) {
        ModelObject *object = into[i];
        object->m_context = this;
        m_owned->adopt(object);
        m_nextKey = std::max(m_nextKey, object->m_rowKey + 1);
    }
    return read;
}

// Every row of every table not deferred, with to-one links set; what only the load needs is gone when it
// returns.
core::Status ModelContext::loadRows()
{
    QList<RowReader::Link> links;
    m_tookLaunchRead = takeLaunchRead(links);
    TextPool texts;
    for (const ModelSchema *schema : storeSchema()) {
        if (m_tookLaunchRead || m_tables[schema->index].deferred)
            continue;
        m_tables[schema->index].liveRevision = ++m_liveRevisions;
        if (auto read = loadTableRows(*schema, texts, links, m_tables[schema->index].live); !read)
            return read;
    }
    qsizetype rows = 0;
    for (const Table &table : std::as_const(m_tables))
        rows += table.live.size();
    QHash<qint64, ModelObject *> byKey;
    byKey.reserve(rows);
    for (const Table &table : std::as_const(m_tables)) {
        for (ModelObject *object : table.live)
            byKey.insert(object->m_rowKey, object);
    }
    for (const RowReader::Link &link : std::as_const(links))
        link.assign(link.member, byKey.value(link.key)); // a key that no row has links to nothing
    return {};
}

QList<const ModelSchema *> ModelContext::deferrable(const QList<const ModelSchema *> &models)
{
    QList<const ModelSchema *> deferred;
    for (const ModelSchema *schema : models) {
        const bool related = std::any_of(schema->columns.cbegin(), schema->columns.cend(), [](const ColumnInfo &c) {
            return c.type == ColumnType::ToOne || c.type == ColumnType::ToMany;
        });
        if (!related)
            deferred.append(schema);
    }
    return deferred;
}

void ModelContext::deferLoading(const QList<const ModelSchema *> &models) { m_deferredModels = deferrable(models); }

core::Status ModelContext::loadDeferred()
{
    for (int index = 0; index < m_tables.size(); ++index) {
        if (QString error; !ensureLoaded(index, &error))
            return core::Status::failure(error);
    }
    return {};
}

bool ModelContext::loadTable(int index, QString *error)
{
    if (m_aheadRead && aheadReadHolds(index))
        stopAheadRead(true);
    Table &table = m_tables[index];
    QList<ModelObject *> rest;
    const core::Status read = [&] {
        if (!m_db)
            return core::Status::failure(QStringLiteral("the store is not open"));
        const std::shared_ptr<TextPool> texts =
            table.aheadTexts ? std::exchange(table.aheadTexts, nullptr) : std::make_shared<TextPool>();
        QList<RowReader::Link> links; // none: a deferred model has no relationships
        return loadTableRows(*storeSchema().at(index), *texts, links, rest, table.readThrough);
    }();
    if (!read) {
        discard(rest);
        if (error)
            *error = read.error();
        return false;
    }
    table.deferred = false;
    // Objects inserted while the rows could not be read stay, after the rows read now.
    QList<ModelObject *> inserted = std::exchange(table.live, std::exchange(table.readAhead, {}));
    table.liveRevision = ++m_liveRevisions;
    table.live.append(rest);
    table.live.append(inserted);
    table.readThrough = 0;
    if (std::exchange(table.aheadIndexed, true) && inserted.isEmpty()) {
        for (ModelObject *object : std::as_const(rest)) {
            object->linkInverse();
            indexColumns(object);
        }
        return true;
    }
    for (ModelObject *object : std::as_const(table.live))
        object->linkInverse();
    for (auto &index : table.indexes)
        index.clear();
    indexTable(table);
    return true;
}

void ModelContext::insert(ModelObject *object)
{
    if (!object || (object->m_context == this && !object->m_removed))
        return;
    ensureLoaded(object->schema().index);
    Table &table = m_tables[object->schema().index];
    m_owned->adopt(object);
    object->m_context = this;
    object->m_removed = false;
    object->m_rowKey = m_nextKey++;
    table.live.append(object);
    table.liveRevision = ++m_liveRevisions;
    object->m_unsaved = true;
    table.inserted.append(object);
    const auto &columns = object->schema().columns;
    for (int c = 0; c < columns.size(); ++c) {
        if (columns[c].indexed)
            indexObject(object, c);
    }
    forgetTasksInStep(object, -1);
    emit objectInserted(object);
}

void ModelContext::remove(ModelObject *object)
{
    if (!object || object->m_context != this || object->m_removed)
        return;
    // The cascade walk visits each object once, so a cycle in the tree ends it.
    QList<ModelObject *> order;
    QSet<ModelObject *> seen;
    QList<ModelObject *> stack{object};
    while (!stack.isEmpty()) {
        ModelObject *o = stack.takeLast();
        if (seen.contains(o) || o->m_removed || o->m_context != this)
            continue;
        seen.insert(o);
        order.append(o);
        if (auto *workspace = dynamic_cast<Workspace *>(o)) {
            const auto children = workspace->children();
            for (auto it = children.crbegin(); it != children.crend(); ++it)
                stack.append(*it);
        }
    }
    for (ModelObject *o : order)
        removeOne(o);
}

void ModelContext::removeAll(const QList<ModelObject *> &objects)
{
    QList<QSet<ModelObject *>> gone(m_tables.size());
    for (ModelObject *object : objects) {
        if (!object || object->m_context != this || object->m_removed)
            continue;
        forgetTasksInStep(object, -1);
        object->holdAll();
        m_texts.remove(object->m_rowKey);
        m_batchContent.remove(object->m_rowKey);
        object->unlinkForRemoval();
        gone[object->schema().index].insert(object);
    }
    for (int index = 0; index < m_tables.size(); ++index) {
        if (gone[index].isEmpty())
            continue;
        Table &table = m_tables[index];
        const QSet<ModelObject *> &set = gone[index];
        table.live.removeIf([&set](ModelObject *o) { return set.contains(o); });
        table.liveRevision = ++m_liveRevisions;
        table.inserted.removeIf([&set](ModelObject *o) { return set.contains(o); });
    }
    for (ModelObject *object : objects) {
        if (!object || !gone[object->schema().index].contains(object) || object->m_removed)
            continue;
        Table &table = m_tables[object->schema().index];
        const auto &columns = object->schema().columns;
        for (int c = 0; c < columns.size(); ++c) {
            if (columns[c].indexed)
                unindexObject(object, c);
        }
        if (object->m_unsaved) {
            object->m_unsaved = false;
        } else {
            table.removedKeys.append(object->m_rowKey);
            table.removedIds.append(object->id());
        }
        table.changed.remove(object);
        object->m_removed = true;
        emit objectRemoved(object);
    }
}

quint64 ModelContext::liveRevision(const ModelSchema &schema) const
{
    return schema.index >= 0 && schema.index < m_tables.size() ? m_tables[schema.index].liveRevision : 0;
}

ModelContext::WrittenMarks ModelContext::writtenMarks() const
{
    WrittenMarks marks;
    marks.changed.reserve(m_tables.size());
    for (const Table &table : m_tables)
        marks.changed.append(table.changed);
    return marks;
}

void ModelContext::restoreWrittenMarks(const WrittenMarks &marks)
{
    for (int index = 0; index < m_tables.size() && index < marks.changed.size(); ++index) {
        QHash<ModelObject *, quint32> changed = marks.changed.at(index);
        // An object gone or saved as new since has no marks to take back.
        changed.removeIf([this](const QHash<ModelObject *, quint32>::iterator it) {
            return it.key()->m_removed || it.key()->m_context != this || it.key()->m_unsaved;
        });
        m_tables[index].changed = std::move(changed);
    }
}

void ModelContext::removeOne(ModelObject *object)
{
    forgetTasksInStep(object, -1);
    object->holdAll();
    m_texts.remove(object->m_rowKey);
    m_batchContent.remove(object->m_rowKey);
    object->unlinkForRemoval();
    Table &table = m_tables[object->schema().index];
    table.live.removeOne(object);
    table.liveRevision = ++m_liveRevisions;
    const auto &columns = object->schema().columns;
    for (int c = 0; c < columns.size(); ++c) {
        if (columns[c].indexed)
            unindexObject(object, c);
    }
    if (object->m_unsaved) {
        // Most often one of the last inserted.
        object->m_unsaved = false;
        table.inserted.remove(table.inserted.lastIndexOf(object));
    } else {
        table.removedKeys.append(object->m_rowKey);
        table.removedIds.append(object->id());
    }
    table.changed.remove(object);
    object->m_removed = true;
    emit objectRemoved(object);
}

void ModelContext::didWrite(ModelObject *object, int column)
{
    Table &table = m_tables[object->schema().index];
    if (!m_batchContent.isEmpty() && column == Document::ContentColumn && &object->schema() == &Document::staticSchema())
        m_batchContent.remove(object->m_rowKey);
    if (!object->m_unsaved)
        table.changed[object] |= 1u << column;
    if (object->schema().columns[column].indexed)
        indexObject(object, column);
    forgetTasksInStep(object, column);
}

void ModelContext::willWrite(ModelObject *object, int column)
{
    forgetTasksInStep(object, column);
    if (object->schema().columns[column].indexed)
        unindexObject(object, column);
}

UuidIndex &ModelContext::indexOf(Table &table, int column)
{
    auto it = table.indexes.find(column);
    if (it == table.indexes.end())
        it = table.indexes.insert(column, UuidIndex(column));
    return *it;
}

void ModelContext::indexObject(ModelObject *object, int column)
{
    if (const std::optional<QUuid> key = indexKey(object, column))
        indexOf(m_tables[object->schema().index], column).insert(object, *key);
}

void ModelContext::unindexObject(ModelObject *object, int column)
{
    if (const std::optional<QUuid> key = indexKey(object, column))
        indexOf(m_tables[object->schema().index], column).remove(object, *key);
}

bool ModelContext::hasChanges() const
{
    for (const Table &t : m_tables) {
        if (!t.inserted.isEmpty() || !t.changed.isEmpty() || !t.removedKeys.isEmpty())
            return true;
    }
    return false;
}

qsizetype ModelContext::unsavedRows() const
{
    qsizetype rows = 0;
    for (const Table &t : m_tables)
        rows += t.inserted.size() + t.changed.size() + t.removedKeys.size();
    return rows;
}

ModelContext::UnsavedRows ModelContext::unsavedRowsOf(const ModelSchema &schema) const
{
    const Table &table = m_tables[schema.index];
    UnsavedRows rows;
    rows.inserted = table.inserted;
    rows.written.reserve(table.changed.size());
    for (auto it = table.changed.cbegin(); it != table.changed.cend(); ++it)
        rows.written.append(it.key());
    std::sort(rows.written.begin(), rows.written.end(),
              [](const ModelObject *a, const ModelObject *b) { return a->rowKey() < b->rowKey(); });
    rows.removedKeys = table.removedKeys;
    return rows;
}

const QString ModelContext::heldSaveText =
    QStringLiteral("a backup is being restored; the changes are saved when it ends");

struct ModelContext::HeldSave
{
    // By model: what the slices wrote.
    QList<QList<ModelObject *>> inserted;
    QList<QHash<ModelObject *, quint32>> changed;
    QList<QList<qint64>> removedKeys;
    QList<QList<QUuid>> removedIds;
    QList<SaveParticipant::SavedRow> savedRows;
    bool searchFillGrew = false;
    bool searchFillNow = false; // a slice left the texts of many documents to the fill
    bool syncAfter = false; // its commit leaves the log's sync to m_logSyncWorker
};

core::Status ModelContext::save()
{
    if (m_heldSave || m_heldSync) {
        m_heldSaveAsked = true;
        setSaveError(heldSaveText);
        return core::Status::failure(heldSaveText);
    }
    // The writer's save goes first; when it failed, its rows are unsaved again and this save tries them.
    (void)finishWriterSave();
    const bool wrote = hasChanges();
    const core::Status status = saveChanges(true);
    setSaveError(status ? std::nullopt : std::optional<QString>(status.error()));
    if (status && wrote)
        emit saved();
    return status;
}

core::Status ModelContext::beginHeldSave(HeldCommit commit)
{
    if (m_heldSave || m_heldSync)
        return core::Status::failure(heldSaveText);
    // The writer's rows are in the store, or unsaved again, before the held transaction opens.
    (void)finishWriterSave();
    if (!m_path.isEmpty() && (m_saveError || !m_db))
        reconnect();
    if (!m_db)
        return core::Status::failure(QStringLiteral("the store is not open"));
    bool syncAfter = false;
    if (commit == HeldCommit::syncedAfter) {
        const core::Result<bool> begun = m_db->beginUnsynced();
        if (!begun)
            return core::Status::failure(begun.error());
        syncAfter = begun.value();
    } else if (auto s = m_db->begin(); !s) {
        return s;
    }
    m_heldSave = std::make_unique<HeldSave>();
    m_heldSave->syncAfter = syncAfter;
    const qsizetype models = m_tables.size();
    m_heldSave->inserted.resize(models);
    m_heldSave->changed.resize(models);
    m_heldSave->removedKeys.resize(models);
    m_heldSave->removedIds.resize(models);
    m_heldSaveAsked = false;
    return {};
}

core::Status ModelContext::writeHeldSlice()
{
    if (!m_heldSave)
        return core::Status::failure(QStringLiteral("no held save is open"));
    const core::Status status = saveChanges(true, HeldPart::slice);
    if (!status) {
        unwindHeldSave();
        return status;
    }
    // What the slices spilled into the log reaches the disk meanwhile, so the commit waits for little.
    m_db->flushLogInBackground();
    return status;
}

core::Status ModelContext::endHeldSave()
{
    if (!m_heldSave)
        return core::Status::failure(QStringLiteral("no held save is open"));
    const core::Status status = saveChanges(true, HeldPart::end);
    if (!status) {
        unwindHeldSave();
        return status;
    }
    const bool syncAfter = m_heldSave->syncAfter;
    m_heldSave.reset();
    if (!syncAfter) {
        setSaveError(std::nullopt);
        emit saved();
        return status;
    }
    // Committed: a kill keeps it. Saves stay held until the disk has it.
    m_heldSync = true;
    const quint64 serial = ++m_heldSyncSerial;
    const std::optional<QString> fault = std::exchange(m_logSyncFault, std::nullopt);
    m_logSyncWorker.get()->post([path = m_path, fault, serial, self = QPointer<ModelContext>(this)] {
        const core::Status synced = fault ? core::Status::failure(*fault) : Database::syncLog(path);
        // The context stops this worker before it goes, so it is alive here.
        if (ModelContext *context = self.data())
            QMetaObject::invokeMethod(context, [context, serial, synced] { context->endHeldSync(serial, synced); },
                                      Qt::QueuedConnection);
    });
    return status;
}

void ModelContext::endHeldSync(quint64 serial, const core::Status &status)
{
    if (!m_heldSync || serial != m_heldSyncSerial)
        return;
    m_heldSync = false;
    if (status) {
        m_heldSyncResult = {};
        setSaveError(std::nullopt);
        emit saved();
    } else {
        const QString error = QStringLiteral("the changes could not be written to the disk: ") + status.error();
        m_heldSyncResult = core::Status::failure(error);
        setSaveError(error);
    }
    emit heldSaveEnded();
    // What was held during the sync is saved now (a failed sync's save reconnects and syncs again).
    if (m_heldSaveAsked && !m_heldSync && !m_heldSave)
        (void)save();
}

void ModelContext::abandonHeldSave()
{
    if (m_heldSave)
        unwindHeldSave();
    else if (m_heldSync)
        endHeldSync(m_heldSyncSerial, Database::syncLog(m_path));
}

void ModelContext::unwindHeldSave()
{
    const std::unique_ptr<HeldSave> held = std::move(m_heldSave);
    if (m_db)
        m_db->rollback();
    for (qsizetype index = 0; index < m_tables.size(); ++index) {
        Table &table = m_tables[index];
        QSet<qint64> goneKeys;
        QSet<QUuid> goneIds;
        for (ModelObject *o : std::as_const(held->inserted[index])) {
            if (o->m_removed || o->m_context != this) {
                // Its row went with the rollback: there is nothing to delete.
                goneKeys.insert(o->m_rowKey);
                goneIds.insert(o->id());
                continue;
            }
            o->m_unsaved = true;
            table.changed.remove(o);
            table.inserted.append(o);
        }
        std::sort(table.inserted.begin(), table.inserted.end(),
                  [](const ModelObject *a, const ModelObject *b) { return a->rowKey() < b->rowKey(); });
        for (auto it = held->changed[index].cbegin(); it != held->changed[index].cend(); ++it) {
            ModelObject *o = it.key();
            if (!o->m_removed && o->m_context == this && !o->m_unsaved)
                table.changed[o] |= it.value();
        }
        table.removedKeys.append(held->removedKeys[index]);
        table.removedIds.append(held->removedIds[index]);
        if (!goneKeys.isEmpty()) {
            table.removedKeys.removeIf([&goneKeys](qint64 key) { return goneKeys.contains(key); });
            table.removedIds.removeIf([&goneIds](const QUuid &id) { return goneIds.contains(id); });
        }
    }
}

void ModelContext::setSaveError(const std::optional<QString> &error)
{
    if (m_saveError == error)
        return;
    m_saveError = error;
    emit saveErrorChanged();
}

core::Status ModelContext::setSaveParticipant(SaveParticipant *participant)
{
    m_participant = participant;
    if (!m_participant || !m_db)
        return {};
    return m_participant->attach(*m_db);
}

core::Status ModelContext::saveParticipantWrites()
{
    return saveChanges(false);
}

core::Status ModelContext::saveChanges(bool rows, HeldPart part)
{
    if ((m_heldSave || m_heldSync) && part == HeldPart::none)
        return core::Status::failure(heldSaveText);
    const bool inHeld = part != HeldPart::none;
    if (rows && m_saveFault) {
        const QString error = *m_saveFault;
        m_saveFault.reset();
        return core::Status::failure(error);
    }
    const bool participantWrites = m_participant && m_participant->hasWrites();
    const bool rowChanges = rows && hasChanges();
    // Notes hold for the rows as they are in memory: only a save of all of them stores them.
    const bool noteWrites = rows && part != HeldPart::slice && !m_inStepNotes.isEmpty();
    // A held save's transaction is open on this connection: no reconnect, no transaction of its own.
    if (!inHeld && !m_path.isEmpty() && (m_saveError || !m_db) && (rowChanges || participantWrites || noteWrites))
        reconnect();
    if (!m_db)
        return core::Status::failure(QStringLiteral("the store is not open"));
    if (part == HeldPart::slice && !rowChanges)
        return {};
    if (part == HeldPart::none && !rowChanges && !participantWrites && !(noteWrites && m_tasksInStep))
        return {};
    if (!inHeld) {
        if (auto s = m_db->begin(); !s)
            return s;
    }
    auto fail = [this](const core::Status &s) {
        m_db->rollback();
        return s;
    };
    QList<SaveParticipant::SavedRow> savedRows;
    // Documents many at a time go to the search index's fill, which only a store on disk has.
    const bool searchFills = !m_path.isEmpty() && m_path != QLatin1String(":memory:");
    bool searchFillGrew = false;
    // Whether all this save leaves to the fill is the large texts of a few documents.
    bool searchFillWaits = true;
    for (const ModelSchema *schema : storeSchema()) {
        if (!rowChanges)
            break;
        Table &table = m_tables[schema->index];
        const QString entity = Database::quotedName(schema->entity);
        // The documents whose plain text this save writes, when there are many.
        bool searchHeld = false;
        std::pair<qint64, qint64> searchKeys; // the least and the greatest of their keys
        if (m_searchIndex && schema == &Document::staticSchema()) {
            QList<qint64> keys;
            bool largeText = false;
            const auto isLarge = [](const ModelObject *o) {
                const auto *document = static_cast<const Document *>(o);
                return document->holdsValue(Document::PlainTextColumn) &&
                       document->plainText().size() >= kSearchHeldChars;
            };
            for (const ModelObject *o : std::as_const(table.inserted)) {
                keys.append(o->rowKey());
                largeText = largeText || isLarge(o);
            }
            for (auto it = table.changed.cbegin(); it != table.changed.cend(); ++it) {
                if (it.value() & ~it.key()->notHeldColumns() & (1u << Document::PlainTextColumn)) {
                    keys.append(it.key()->rowKey());
                    largeText = largeText || isLarge(it.key());
                }
            }
            if (keys.size() >= kSearchHeldRows || (searchFills && largeText)) {
                const auto statement =
                    m_db->statement(QStringLiteral("INSERT OR IGNORE INTO %1 (\"pk\") VALUES (?)").arg(kSearchHeldTable));
                if (!statement)
                    return fail(core::Status::failure(statement.error()));
                for (const qint64 key : std::as_const(keys)) {
                    RowBinding row(*statement);
                    row.int64(key);
                    if (auto s = m_db->step(row); !s)
                        return fail(s);
                }
                searchHeld = true;
                searchFillWaits = keys.size() < kSearchHeldRows;
                const auto [least, most] = std::minmax_element(keys.cbegin(), keys.cend());
                searchKeys = {*least, *most};
            }
        }
        if (!table.inserted.isEmpty()) {
            // Rows bound in place, in row order (the order of insertion), a group of them per run of one
            // statement while enough are left, then one per run.
            const InsertSql sql = insertSql(*schema);
            const qsizetype group = sql.group;
            const auto statement = m_db->statement(sql.one);
            if (!statement)
                return fail(core::Status::failure(statement.error()));
            const auto bindRow = [](RowBinding &binding, const ModelObject *o) {
                binding.int64(o->rowKey());
                o->bindStoredValues(binding);
            };
            const qsizetype count = table.inserted.size();
            qsizetype at = 0;
            if (group > 1 && count >= group) {
                const auto grouped = m_db->statement(sql.grouped);
                if (!grouped)
                    return fail(core::Status::failure(grouped.error()));
                for (; at + group <= count; at += group) {
                    RowBinding rows(*grouped, RowBinding::Texts::buffered);
                    for (qsizetype i = at; i < at + group; ++i)
                        bindRow(rows, table.inserted.at(i));
                    if (auto s = m_db->step(rows); !s)
                        return fail(s);
                }
            }
            for (; at < count; ++at) {
                RowBinding one(*statement, RowBinding::Texts::buffered);
                bindRow(one, table.inserted.at(at));
                if (auto s = m_db->step(one); !s)
                    return fail(s);
            }
        }
        if (!table.changed.isEmpty()) {
            // Only the columns written are stored; a written lazy column is held.
            const quint32 allColumns = schema->columns.size() >= 32 ? ~0u : (1u << schema->columns.size()) - 1;
            QHash<quint32, QString> updates;
            const auto updateSql = [&](quint32 columns) {
                auto it = updates.find(columns);
                if (it == updates.end()) {
                    QStringList assignments;
                    for (int c = 0; c < schema->columns.size(); ++c) {
                        if (columns & (1u << c))
                            assignments.append(Database::quotedName(schema->columns[c].name) + QStringLiteral(" = ?"));
                    }
                    it = updates.insert(columns, QStringLiteral("UPDATE %1 SET %2 WHERE \"pk\" = ?")
                                                     .arg(entity, assignments.join(u',')));
                }
                return *it;
            };
            // The statement of the last set of columns, kept while the next row writes the same ones.
            quint32 lastColumns = 0;
            sqlite3_stmt *lastStatement = nullptr;
            // In row order: consecutive updates then meet the same pages.
            struct Written
            {
                qint64 key;
                ModelObject *object;
                quint32 columns;
            };
            std::vector<Written> rows;
            rows.reserve(size_t(table.changed.size()));
            for (auto it = table.changed.cbegin(); it != table.changed.cend(); ++it)
                rows.push_back({it.key()->rowKey(), it.key(), it.value()});
            std::sort(rows.begin(), rows.end(), [](const Written &a, const Written &b) { return a.key < b.key; });
            for (const auto &[key, o, written] : rows) {
                const quint32 columns = written & allColumns & ~o->notHeldColumns();
                if (!columns)
                    continue;
                if (!lastStatement || columns != lastColumns) {
                    const auto statement = m_db->statement(updateSql(columns));
                    if (!statement)
                        return fail(core::Status::failure(statement.error()));
                    lastStatement = *statement;
                    lastColumns = columns;
                }
                RowBinding row(lastStatement, RowBinding::Texts::buffered);
                o->bindHeldValues(row, columns);
                row.int64(key);
                if (auto s = m_db->step(row); !s)
                    return fail(s);
            }
        }
        if (searchHeld) {
            if (searchFills) {
                // The documents the triggers passed over go to the fill, which indexes them a step at a
                // time from the commit on (searches read them meanwhile): the range it has to index
                // grows to take them in.
                if (auto s = m_db->exec(kSearchFillWidened, {searchKeys.first - 1, searchKeys.first - 1, searchKeys.second});
                    !s)
                    return fail(s);
                searchFillGrew = true;
            } else {
                // A store in memory has no fill: they are indexed here, in one statement.
                if (auto s = m_db->exec(indexTextsWhere(QStringLiteral("\"pk\" IN (SELECT \"pk\" FROM %1)").arg(kSearchHeldTable)));
                    !s)
                    return fail(s);
            }
            if (auto s = m_db->exec(QStringLiteral("DELETE FROM %1").arg(kSearchHeldTable)); !s)
                return fail(s);
        }
        if (!table.removedKeys.isEmpty()) {
            const auto statement = m_db->statement(QStringLiteral("DELETE FROM %1 WHERE \"pk\" = ?").arg(entity));
            if (!statement)
                return fail(core::Status::failure(statement.error()));
            for (qint64 key : std::as_const(table.removedKeys)) {
                RowBinding row(*statement);
                row.int64(key);
                if (auto s = m_db->step(row); !s)
                    return fail(s);
            }
        }
        if (m_participant) {
            for (const ModelObject *o : std::as_const(table.inserted))
                savedRows.append({schema, o->id(), SaveParticipant::RowChange::inserted, 0});
            for (auto it = table.changed.cbegin(); it != table.changed.cend(); ++it)
                savedRows.append({schema, it.key()->id(), SaveParticipant::RowChange::changed, it.value()});
            for (const QUuid &id : std::as_const(table.removedIds))
                savedRows.append({schema, id, SaveParticipant::RowChange::removed, 0});
        }
    }
    // After the rows, whose triggers forget what they change.
    if (noteWrites && m_tasksInStep) {
        if (auto s = writeTasksInStep(); !s)
            return fail(s);
    }

    if (part == HeldPart::slice) {
        // Stays in the open transaction; the participant, the fill and the kept texts follow its end.
        HeldSave &held = *m_heldSave;
        held.savedRows.append(savedRows);
        held.searchFillGrew = held.searchFillGrew || searchFillGrew;
        held.searchFillNow = held.searchFillNow || (searchFillGrew && !searchFillWaits);
        for (qsizetype index = 0; index < m_tables.size(); ++index) {
            Table &t = m_tables[index];
            for (ModelObject *o : std::as_const(t.inserted))
                o->m_unsaved = false;
            held.inserted[index].append(t.inserted);
            for (auto it = t.changed.cbegin(); it != t.changed.cend(); ++it)
                held.changed[index][it.key()] |= it.value();
            held.removedKeys[index].append(t.removedKeys);
            held.removedIds[index].append(t.removedIds);
            t.inserted = {};
            t.changed.clear();
            t.removedKeys.clear();
            t.removedIds.clear();
        }
        return {};
    }
    if (part == HeldPart::end) {
        savedRows = m_heldSave->savedRows + savedRows;
        searchFillWaits = (!searchFillGrew || searchFillWaits) && !m_heldSave->searchFillNow;
        searchFillGrew = searchFillGrew || m_heldSave->searchFillGrew;
    }
    if (m_participant) {
        if (auto s = m_participant->writeInTransaction(*m_db, savedRows); !s)
            return fail(s);
    }
    if (auto s = m_db->commit(); !s)
        return fail(s);
    if (searchFillGrew) {
        m_searchFillPending = true;
        // A fill under way reads the wider range itself; one that has ended just before is started again.
        if (searchFillWaits)
            startSearchFillOnceQuiet();
        else if (!m_holdsSearchFill)
            startSearchIndexFill();
    }
    if (noteWrites)
        m_inStepNotes.clear();
    if (m_participant)
        m_participant->committed();
    if (part == HeldPart::end) {
        // What the slices wrote is stored now, as the rows of a save would be.
        const int documentsIndex = Document::staticSchema().index;
        for (qsizetype index = 0; index < m_tables.size(); ++index) {
            const bool documents = index == documentsIndex;
            for (ModelObject *o : std::as_const(m_heldSave->inserted[index])) {
                if (o->m_removed || o->m_context != this)
                    continue;
                if (documents && !(o->notHeldColumns() & (1u << Document::ContentColumn)))
                    m_contentStoredAt.insert(o->rowKey(), ++m_contentVersion);
                o->didSave();
            }
            for (auto it = m_heldSave->changed[index].cbegin(); it != m_heldSave->changed[index].cend(); ++it) {
                if (it.key()->m_removed || it.key()->m_context != this)
                    continue;
                if (documents && (it.value() & (1u << Document::ContentColumn)))
                    m_contentStoredAt.insert(it.key()->rowKey(), ++m_contentVersion);
                it.key()->didSave();
            }
        }
    }
    if (!rowChanges)
        return {};
    const Table &documents = m_tables[Document::staticSchema().index];
    for (const ModelObject *o : documents.inserted) {
        if (!(o->notHeldColumns() & (1u << Document::ContentColumn)))
            m_contentStoredAt.insert(o->rowKey(), ++m_contentVersion);
    }
    for (auto it = documents.changed.cbegin(); it != documents.changed.cend(); ++it) {
        if (it.value() & (1u << Document::ContentColumn))
            m_contentStoredAt.insert(it.key()->rowKey(), ++m_contentVersion);
    }
    for (Table &t : m_tables) {
        for (ModelObject *o : std::as_const(t.inserted)) {
            o->m_unsaved = false;
            o->didSave();
        }
        for (auto it = t.changed.cbegin(); it != t.changed.cend(); ++it)
            it.key()->didSave();
        t.inserted = {}; // not clear(): that would keep the room of a pass's million inserts
        t.changed.clear();
        t.removedKeys.clear();
        t.removedIds.clear();
    }
    return {};
}

core::Status ModelContext::writeOnWriter(WriterSave &writer)
{
    if (!writer.db) {
        if (!QFileInfo::exists(writer.path))
            return core::Status::failure(QStringLiteral("the store is gone"));
        auto db = std::make_unique<Database>();
        if (const core::Status opened = db->open(writer.path); !opened)
            return opened;
        writer.db = std::move(db);
    }
    Database &db = *writer.db;
    if (auto s = db.begin(); !s)
        return s;
    const auto fail = [&db](const core::Status &s) {
        db.rollback();
        return s;
    };
    // An injected failure strikes after the first run of a statement: midway through the save.
    const auto fault = [&writer]() -> std::optional<core::Status> {
        if (const std::function<void()> pause = std::exchange(writer.pause, {}))
            pause();
        if (!writer.fault)
            return std::nullopt;
        return core::Status::failure(*std::exchange(writer.fault, std::nullopt));
    };
    for (const WriterSave::Update &update : writer.updates) {
        if (auto s = db.exec(update.sql, update.values); !s)
            return fail(s);
        if (const auto failed = fault())
            return fail(*failed);
    }
    if (!writer.searchKeys.isEmpty()) {
        // This connection has none of the window's triggers that keep the index: the save indexes them.
        const auto statement = db.statement(indexTextsWhere(QStringLiteral("\"pk\" = ?")));
        if (!statement)
            return fail(core::Status::failure(statement.error()));
        for (const qint64 key : std::as_const(writer.searchKeys)) {
            RowBinding row(*statement);
            row.int64(key);
            if (auto s = db.step(row); !s)
                return fail(s);
        }
    }
    if (writer.searchFill) {
        if (auto s = db.exec(kSearchFillWidened, {writer.searchFill->first - 1, writer.searchFill->first - 1,
                                                  writer.searchFill->second});
            !s)
            return fail(s);
    }
    for (const WriterRows &rows : writer.rows) {
        const InsertSql &sql = rows.sql;
        qsizetype at = 0;
        if (!sql.grouped.isEmpty() && rows.count >= sql.group) {
            const auto grouped = db.statement(sql.grouped);
            if (!grouped)
                return fail(core::Status::failure(grouped.error()));
            for (; at + sql.group <= rows.count; at += sql.group) {
                RowBinding row(*grouped);
                row.recorded(rows.values, at * sql.width, sql.group * sql.width);
                if (auto s = db.step(row); !s)
                    return fail(s);
                if (const auto failed = fault())
                    return fail(*failed);
            }
        }
        if (at < rows.count) {
            const auto one = db.statement(sql.one);
            if (!one)
                return fail(core::Status::failure(one.error()));
            for (; at < rows.count; ++at) {
                RowBinding row(*one);
                row.recorded(rows.values, at * sql.width, sql.width);
                if (auto s = db.step(row); !s)
                    return fail(s);
                if (const auto failed = fault())
                    return fail(*failed);
            }
        }
    }
    if (auto s = writeInStepRows(db, writer.notes); !s)
        return fail(s);
    if (const auto failed = fault())
        return fail(*failed);
    if (auto s = db.commit(); !s)
        return fail(s);
    return {};
}

void ModelContext::runWriterSave(const std::shared_ptr<WriterSave> &writer)
{
    {
        const std::lock_guard lock(writer->mutex);
        if (writer->state != WriterSave::State::queued)
            return; // run by the context's thread, or dropped
        writer->state = WriterSave::State::running;
    }
    const core::Status result = writeOnWriter(*writer);
    {
        const std::lock_guard lock(writer->mutex);
        writer->result = result;
        writer->state = WriterSave::State::finished;
        // The context's thread collects it at its next turn (the context's end waits for this lock).
        if (ModelContext *context = writer->context)
            QMetaObject::invokeMethod(context, [context] { context->collectWriterSave(); }, Qt::QueuedConnection);
    }
    writer->ended.notify_all();
}

void ModelContext::collectWriterSave()
{
    {
        const std::lock_guard lock(m_writer->mutex);
        if (m_writer->state != WriterSave::State::finished)
            return; // collected by a save meanwhile, or another one handed since
    }
    (void)finishWriterSave();
}

core::Status ModelContext::saveOnWriter()
{
    if (const core::Status before = finishWriterSave(); !before)
        return before;
    const bool onDisk = !m_path.isEmpty() && m_path != QLatin1String(":memory:");
    bool handable = onDisk && m_db && !m_heldSave && !m_heldSync && !m_saveError && !m_refusesWrites
                    && !(m_participant && (m_participant->hasWrites() || m_participant->takesRows()));
    const ModelSchema &documentSchema = Document::staticSchema();
    bool inserts = false;
    for (const ModelSchema *schema : storeSchema()) {
        const Table &table = m_tables[schema->index];
        const bool documents = schema == &documentSchema;
        if (!table.removedKeys.isEmpty() || (!documents && !table.changed.isEmpty())
            || (documents && !table.inserted.isEmpty()))
            handable = false;
        inserts = inserts || !table.inserted.isEmpty();
    }
    if (!handable)
        return save();
    Table &documents = m_tables[documentSchema.index];
    const bool notes = m_tasksInStep && !m_inStepNotes.isEmpty();
    if (!inserts && !notes && documents.changed.isEmpty())
        return {};
    WriterSave &writer = writerSave();
    writer.fault = std::exchange(m_saveFault, std::nullopt);
    writer.handed = QList<QList<ModelObject *>>(m_tables.size());
    if (!documents.changed.isEmpty()) {
        // The written columns as the documents hold them now, in row order; the texts stay shared.
        const quint32 allColumns = (1u << documentSchema.columns.size()) - 1;
        QList<ModelObject *> rows = documents.changed.keys();
        std::sort(rows.begin(), rows.end(), [](const ModelObject *a, const ModelObject *b) { return a->rowKey() < b->rowKey(); });
        QHash<quint32, QString> updates;
        bool largeText = false;
        for (ModelObject *o : std::as_const(rows)) {
            const quint32 columns = documents.changed.value(o) & allColumns & ~o->notHeldColumns();
            if (!columns)
                continue;
            auto sql = updates.find(columns);
            if (sql == updates.end()) {
                QStringList assignments;
                for (int c = 0; c < documentSchema.columns.size(); ++c) {
                    if (columns & (1u << c))
                        assignments.append(Database::quotedName(documentSchema.columns[c].name) + QStringLiteral(" = ?"));
                }
                sql = updates.insert(columns, QStringLiteral("UPDATE %1 SET %2 WHERE \"pk\" = ?")
                                                  .arg(Database::quotedName(documentSchema.entity), assignments.join(u',')));
            }
            QVariantList values = o->heldValues(columns);
            values.append(o->rowKey());
            writer.updates.push_back({*sql, std::move(values)});
            if (m_searchIndex && (columns & (1u << Document::PlainTextColumn))) {
                writer.searchKeys.append(o->rowKey());
                largeText = largeText || static_cast<const Document *>(o)->plainText().size() >= kSearchHeldChars;
            }
        }
        // As a save here: many texts, or a large one, go to the fill rather than into this transaction.
        if (writer.searchKeys.size() >= kSearchHeldRows || largeText) {
            writer.searchFill = std::pair(writer.searchKeys.first(), writer.searchKeys.last());
            writer.searchFillWaits = writer.searchKeys.size() < kSearchHeldRows;
            writer.searchKeys.clear();
        }
        // Their values stay held until the store has them, for whoever reads them meanwhile.
        writer.written = std::exchange(documents.changed, {});
    }
    for (const ModelSchema *schema : storeSchema()) {
        Table &table = m_tables[schema->index];
        if (table.inserted.isEmpty())
            continue;
        WriterRows rows;
        rows.sql = insertSql(*schema);
        rows.count = table.inserted.size();
        rows.values.reserve(rows.count * rows.sql.width, rows.count * 160);
        for (ModelObject *o : std::as_const(table.inserted)) {
            RowBinding row(rows.values);
            row.int64(o->rowKey());
            o->bindStoredValues(row);
            o->m_unsaved = false;
        }
        writer.rows.push_back(std::move(rows));
        writer.handed[schema->index] = std::exchange(table.inserted, {});
    }
    writer.notes = inStepRows();
    m_inStepNotes.clear();
    {
        const std::lock_guard lock(writer.mutex);
        writer.state = WriterSave::State::queued;
    }
    m_writerWorker.get()->post([shared = m_writer] { runWriterSave(shared); });
    return {};
}

ModelContext::WriterSave &ModelContext::writerSave()
{
    if (!m_writer) {
        m_writer = std::make_shared<WriterSave>();
        m_writer->path = m_path;
        m_writer->context = this;
    }
    return *m_writer;
}

void ModelContext::pauseWriterMidway(std::function<void()> pause)
{
    WriterSave &writer = writerSave();
    const std::lock_guard lock(writer.mutex);
    writer.pause = std::move(pause);
}

bool ModelContext::waitsForWriter() const
{
    if (!m_writer)
        return false;
    const std::lock_guard lock(m_writer->mutex);
    return m_writer->awaited;
}

bool ModelContext::writerHolds() const
{
    if (!m_writer)
        return false;
    const std::lock_guard lock(m_writer->mutex);
    return m_writer->state != WriterSave::State::idle;
}

core::Status ModelContext::finishWriterSave()
{
    if (!m_writer)
        return {};
    WriterSave &writer = *m_writer;
    core::Status result;
    {
        std::unique_lock lock(writer.mutex);
        if (writer.state == WriterSave::State::idle)
            return {};
        if (writer.state == WriterSave::State::queued) {
            // Not started yet: this thread runs it rather than wait for the writer to.
            writer.state = WriterSave::State::running;
            lock.unlock();
            const core::Status ran = writeOnWriter(writer);
            lock.lock();
            writer.result = ran;
            writer.state = WriterSave::State::finished;
        }
        writer.awaited = true;
        writer.ended.wait(lock, [&writer] { return writer.state == WriterSave::State::finished; });
        writer.awaited = false;
        result = writer.result;
        writer.state = WriterSave::State::idle;
    }
    writer.rows.clear();
    writer.updates.clear();
    writer.searchKeys.clear();
    const std::optional<std::pair<qint64, qint64>> searchFill = std::exchange(writer.searchFill, std::nullopt);
    const bool searchFillWaits = std::exchange(writer.searchFillWaits, false);
    writer.notes.clear();
    writer.fault.reset();
    const QList<QList<ModelObject *>> handed = std::exchange(writer.handed, {});
    const QHash<ModelObject *, quint32> written = std::exchange(writer.written, {});
    Table &documents = m_tables[Document::staticSchema().index];
    const auto stillHere = [this](const ModelObject *o) { return !o->m_removed && o->m_context == this && !o->m_unsaved; };
    if (result) {
        for (auto it = written.cbegin(); it != written.cend(); ++it) {
            if (!stillHere(it.key()))
                continue;
            if (it.value() & (1u << Document::ContentColumn))
                m_contentStoredAt.insert(it.key()->rowKey(), ++m_contentVersion);
            // One written again since holds what its next save stores.
            if (!documents.changed.contains(it.key()))
                it.key()->didSave();
        }
        if (searchFill) {
            m_searchFillPending = true;
            if (searchFillWaits)
                startSearchFillOnceQuiet();
            else if (!m_holdsSearchFill)
                startSearchIndexFill();
        }
        setSaveError(std::nullopt);
        emit saved();
        return {};
    }
    // The next save through the writer opens its connection again: one opened while the file refused
    // writes would go on refusing them.
    writer.db.reset();
    // The documents' marks come back, with those written since; their values were held all along.
    for (auto it = written.cbegin(); it != written.cend(); ++it) {
        if (stillHere(it.key()))
            documents.changed[it.key()] |= it.value();
    }
    // Back among the unsaved, before those inserted since (their keys are greater): the next save
    // inserts each as it is then. One removed meanwhile listed a key the store never held.
    for (int index = 0; index < handed.size(); ++index) {
        Table &table = m_tables[index];
        QList<ModelObject *> back;
        back.reserve(handed[index].size());
        for (ModelObject *o : handed[index]) {
            if (o->m_unsaved)
                continue; // inserted again since
            if (o->m_removed || o->m_context != this) {
                if (const qsizetype at = table.removedKeys.indexOf(o->m_rowKey); at >= 0) {
                    table.removedKeys.remove(at);
                    table.removedIds.remove(at);
                }
                continue;
            }
            o->m_unsaved = true;
            table.changed.remove(o);
            back.append(o);
        }
        if (!back.isEmpty())
            table.inserted = back + table.inserted;
    }
    setSaveError(result.error());
    return result;
}

void ModelContext::failFetch(int modelIndex, int nth, const QString &error)
{
    m_fetchFaults.insert(modelIndex, {nth, error});
}

void ModelContext::failNextSave(const QString &error) { m_saveFault = error; }

core::Status ModelContext::setRefusesWrites(bool refuses)
{
    if (!m_db)
        return core::Status::failure(QStringLiteral("the store is not open"));
    if (refuses) {
        if (auto s = m_db->exec(QStringLiteral("PRAGMA query_only = ON")); !s)
            return s;
    }
    m_refusesWrites = refuses;
    return {};
}

// A connection opened while the file was read-only stays read-only after the file becomes writable,
// and so do the lock area and log files SQLite made beside it with the file's permissions. After a
// failure the save goes through a fresh connection, opened once the old one is closed and those files
// have the store's permissions again. Only the same store is taken; a file that is gone is never
// created here, and a file that holds another schema leaves the store closed.
void ModelContext::reconnect()
{
    const QFileInfo store(m_path);
    if (!store.exists())
        return;
    m_db.reset();
    if (store.isWritable()) {
        for (const QString &suffix : {QStringLiteral("-wal"), QStringLiteral("-shm")}) {
            const QFileInfo beside(m_path + suffix);
            if (beside.exists() && !beside.isWritable())
                QFile::setPermissions(beside.filePath(), store.permissions());
        }
    }
    auto db = std::make_unique<Database>();
    if (!db->open(m_path, isOurStore))
        return;
    const auto version = db->integer(QStringLiteral("PRAGMA user_version"));
    if (!version || *version != kSchemaUserVersion)
        return;
    if (m_refusesWrites && !db->exec(QStringLiteral("PRAGMA query_only = ON")))
        return;
    db->setHoldsReads(m_readBatches > 0);
    m_db = std::move(db);
    prepareSearchIndex();
    prepareTasksInStep();
}

void ModelContext::prepareSearchIndex()
{
    m_searchIndex = false;
    bool exists = false;
    if (!m_db->forEachRow(QStringLiteral("SELECT 1 FROM sqlite_master WHERE name = 'DocumentSearch'"),
                          [&exists](const RowCursor &) { exists = true; }) ||
        (!exists && m_refusesWrites))
        return;
    const QString document = Database::quotedName(Document::staticSchema().entity);
    const QString plainText = Database::quotedName(Document::staticSchema().columns[Document::PlainTextColumn].name);
    // What the store holds: made once, with the documents stored until then left to the fill.
    const QStringList stored{
        QStringLiteral("CREATE VIRTUAL TABLE %1 USING fts5(t, tokenize = 'trigram case_sensitive 1')").arg(kSearchTable),
        QStringLiteral("CREATE TABLE %1 (\"through\" INTEGER NOT NULL, \"target\" INTEGER NOT NULL)").arg(kSearchFillTable),
        QStringLiteral("INSERT INTO %1 SELECT 0, coalesce(max(\"pk\"), 0) FROM %2").arg(kSearchFillTable, document),
    };
    // What this connection adds: triggers that call this program's search_text, so that another
    // program writing the store meets none of it. They pass over the documents a save indexes itself.
    const QStringList connection{
        QStringLiteral("CREATE TEMP TABLE IF NOT EXISTS %1 (\"pk\" INTEGER PRIMARY KEY)").arg(kSearchHeldTable),
        QStringLiteral("CREATE TEMP TRIGGER IF NOT EXISTS \"DocumentSearchInsert\" AFTER INSERT ON main.%1 "
                       "WHEN new.\"pk\" NOT IN (SELECT \"pk\" FROM %4) BEGIN "
                       "INSERT OR REPLACE INTO %2 (rowid, t) VALUES (new.\"pk\", search_text(new.%3)); END")
            .arg(document, kSearchTable, plainText, kSearchHeldTable),
        QStringLiteral("CREATE TEMP TRIGGER IF NOT EXISTS \"DocumentSearchUpdate\" AFTER UPDATE OF %3 ON main.%1 "
                       "WHEN new.\"pk\" NOT IN (SELECT \"pk\" FROM %4) BEGIN "
                       "INSERT OR REPLACE INTO %2 (rowid, t) VALUES (new.\"pk\", search_text(new.%3)); END")
            .arg(document, kSearchTable, plainText, kSearchHeldTable),
        QStringLiteral("CREATE TEMP TRIGGER IF NOT EXISTS \"DocumentSearchDelete\" AFTER DELETE ON main.%1 BEGIN "
                       "DELETE FROM %2 WHERE rowid = old.\"pk\"; END")
            .arg(document, kSearchTable),
        QStringLiteral("CREATE VIRTUAL TABLE IF NOT EXISTS temp.\"DocumentSearchTerms\" "
                       "USING fts5vocab(main, 'DocumentSearch', 'instance')"),
    };
    if (!m_db->execInTransaction(exists ? connection : stored + connection))
        return;
    m_searchIndex = true;
    if (m_searchFill)
        return;
    qint64 through = 0;
    qint64 target = 0;
    (void)m_db->forEachRow(QStringLiteral("SELECT \"through\", \"target\" FROM %1").arg(kSearchFillTable),
                           [&](const RowCursor &row) {
                               through = row.int64(0);
                               target = row.int64(1);
                           });
    m_searchFillPending = through < target && !m_path.isEmpty() && m_path != QLatin1String(":memory:");
    if (!m_holdsSearchFill)
        startSearchIndexFill();
}

void ModelContext::holdSearchIndexFill() { m_holdsSearchFill = true; }

void ModelContext::startSearchFillOnceQuiet()
{
    m_searchFillQuiet.start(searchFillQuietMs, [this] {
        if (m_holdsSearchFill)
            return;
        // A large text written since its last save is still being typed into: its next save comes soon.
        const Table &documents = m_tables[Document::staticSchema().index];
        bool typedInto = false;
        for (auto it = documents.changed.cbegin(); it != documents.changed.cend() && !typedInto; ++it) {
            const auto *document = static_cast<const Document *>(it.key());
            typedInto = (it.value() & (1u << Document::PlainTextColumn)) && document->holdsValue(Document::PlainTextColumn)
                        && document->plainText().size() >= kSearchHeldChars;
        }
        // So is one whose save the writer holds.
        if (typedInto || (writerHolds() && m_writer->searchFillWaits)) {
            startSearchFillOnceQuiet();
            return;
        }
        startSearchIndexFill();
    });
}

void ModelContext::startSearchIndexFill()
{
    m_holdsSearchFill = false;
    m_searchFillQuiet.stop();
    if (!std::exchange(m_searchFillPending, false) || (m_searchFill && m_searchFill->resume()))
        return;
    // None yet, or the last one has ended (its thread is joined as it goes).
    m_searchFill = std::make_unique<SearchIndexFill>(m_path, m_searchFillBatch);
}

void ModelContext::prepareTasksInStep()
{
    m_tasksInStep = false;
    const QList<std::pair<QString, QString>> triggers = inStepTriggers();
    bool table = false;
    int present = 0;
    const core::Status looked = m_db->forEachRow(
        QStringLiteral("SELECT type, name FROM sqlite_master WHERE type IN ('table', 'trigger') AND name LIKE "
                       "'DocumentTasksInStep%'"),
        [&](const RowCursor &row) {
            const QString name = row.text(1);
            if (row.text(0) == u"table")
                table = table || name == u"DocumentTasksInStep";
            else if (std::any_of(triggers.cbegin(), triggers.cend(), [&](const auto &t) { return t.first == name; }))
                ++present;
        });
    if (!looked)
        return;
    if (table && present == triggers.size()) {
        m_tasksInStep = true;
        return;
    }
    if (m_refusesWrites)
        return;
    QStringList sql{QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (\"document\" TEXT PRIMARY KEY NOT NULL, "
                                   "\"openCards\" INTEGER NOT NULL, \"records\" INTEGER NOT NULL) WITHOUT ROWID")
                        .arg(kInStepTable)};
    // Writes made while a trigger was missing went unseen.
    if (table)
        sql.append(QStringLiteral("DELETE FROM %1").arg(kInStepTable));
    for (const auto &[name, body] : triggers)
        sql.append(QStringLiteral("CREATE TRIGGER IF NOT EXISTS %1 %2").arg(Database::quotedName(name), body));
    if (!m_db->execInTransaction(sql))
        return;
    m_tasksInStep = true;
}

void ModelContext::forgetTasksInStep(const ModelObject *object, int column)
{
    if (m_inStepNotes.isEmpty())
        return;
    const ModelSchema &schema = object->schema();
    if (&schema == &TolvuTask::staticSchema()) {
        if (column >= 0 && !(kInStepTaskColumns & (1u << column)))
            return;
        if (const std::optional<QUuid> source = static_cast<const TolvuTask *>(object)->sourceDocumentId())
            m_inStepNotes.remove(*source);
    } else if (&schema == &Document::staticSchema()) {
        if (column < 0 || column == Document::IdColumn || column == Document::ContentColumn)
            m_inStepNotes.remove(object->id());
    } else if (&schema == &StatusDefinition::staticSchema()) {
        m_inStepNotes.clear();
    }
}

core::Status ModelContext::writeTasksInStep()
{
    return writeInStepRows(*m_db, inStepRows());
}

std::vector<std::pair<QByteArray, ModelContext::TasksInStep>> ModelContext::inStepRows() const
{
    InStepRows rows;
    rows.reserve(size_t(m_inStepNotes.size()));
    for (auto it = m_inStepNotes.cbegin(); it != m_inStepNotes.cend(); ++it)
        rows.emplace_back(core::uuidText(it.key()).toLatin1(), it.value());
    std::sort(rows.begin(), rows.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    return rows;
}

QHash<QUuid, ModelContext::TasksInStep> ModelContext::storedTasksInStep()
{
    QHash<QUuid, TasksInStep> kept;
    if (!m_db || !m_tasksInStep)
        return kept;
    // Documents whose unsaved writes may differ from what the store kept them in step with; a write whose
    // documents cannot be told (an id or a record's source written, a record or a status changed) leaves none.
    QSet<QUuid> unsettled;
    const Table &documents = m_tables[Document::staticSchema().index];
    const Table &tasks = m_tables[TolvuTask::staticSchema().index];
    const Table &statuses = m_tables[StatusDefinition::staticSchema().index];
    if (!tasks.removedKeys.isEmpty() || !statuses.inserted.isEmpty() || !statuses.changed.isEmpty()
        || !statuses.removedKeys.isEmpty())
        return kept;
    for (const ModelObject *o : documents.inserted)
        unsettled.insert(o->id());
    for (const QUuid &id : documents.removedIds)
        unsettled.insert(id);
    // So are those whose save the store's writer holds: the store forgets their notes when it commits.
    const QHash<ModelObject *, quint32> *handed = m_writer ? &m_writer->written : nullptr;
    for (const QHash<ModelObject *, quint32> *written : {&documents.changed, handed}) {
        if (!written)
            continue;
        for (auto it = written->cbegin(); it != written->cend(); ++it) {
            if (it.value() & (1u << Document::IdColumn))
                return kept;
            if (it.value() & (1u << Document::ContentColumn))
                unsettled.insert(it.key()->id());
        }
    }
    const auto addSource = [&unsettled](const ModelObject *o) {
        if (const std::optional<QUuid> source = static_cast<const TolvuTask *>(o)->sourceDocumentId())
            unsettled.insert(*source);
    };
    for (const ModelObject *o : tasks.inserted)
        addSource(o);
    for (auto it = tasks.changed.cbegin(); it != tasks.changed.cend(); ++it) {
        if (it.value() & (1u << TolvuTask::SourceDocumentIdColumn))
            return kept;
        if (it.value() & kInStepTaskColumns)
            addSource(it.key());
    }
    static const QString sql =
        QStringLiteral("SELECT \"document\", \"openCards\", \"records\" FROM %1").arg(kInStepTable);
    const core::Status read = m_db->forEachRow(sql, [&](const RowCursor &row) {
        const std::optional<QUuid> id = core::parseUuidUtf8(row.utf8(0));
        if (id && !unsettled.contains(*id))
            kept.insert(*id, TasksInStep{int(row.int64(1)), row.int64(2)});
    });
    if (!read)
        return {};
    return kept;
}

void ModelContext::noteTasksInStep(const Document *document, int openCards)
{
    if (!m_tasksInStep || !document || document->context() != this)
        return;
    const QUuid id = document->id();
    if (withId<Document>(id).size() != 1) {
        m_inStepNotes.remove(id);
        return;
    }
    m_inStepNotes.insert(id, TasksInStep{openCards, taskRecordsOf(id)});
}

qsizetype ModelContext::taskRecordsOf(const QUuid &documentId) const
{
    const int index = TolvuTask::staticSchema().index;
    ensureLoaded(index);
    const Table &table = m_tables[index];
    const auto it = table.indexes.constFind(TolvuTask::SourceDocumentIdColumn);
    if (it == table.indexes.cend())
        return 0;
    const UuidIndex::Found found = it->find(documentId);
    return found.one ? 1 : found.many ? qsizetype(found.many->size()) : 0;
}

void ModelContext::finishSearchIndexFill()
{
    startSearchIndexFill();
    if (m_searchFill)
        m_searchFill->finish();
}

DocumentText ModelContext::storedText(const Document *document)
{
    const qint64 key = document->rowKey();
    if (const DocumentText *kept = m_texts.find(key))
        return *kept;
    DocumentText text;
    if (!m_db)
        return text;
    static const QString sql = [] {
        const auto &columns = Document::staticSchema().columns;
        return QStringLiteral("SELECT %1, %2, %3 FROM %4 WHERE \"pk\" = ?")
            .arg(Database::quotedName(columns[Document::ContentColumn].name), Database::quotedName(columns[Document::PlainTextColumn].name),
                 Database::quotedName(columns[Document::YjsStateColumn].name), Database::quotedName(Document::staticSchema().entity));
    }();
    bool found = false;
    const core::Status read = m_db->forEachRow(
        sql,
        [&](const RowCursor &row) {
            storage::read(row, 0, text.content);
            storage::read(row, 1, text.plainText);
            storage::read(row, 2, text.yjsState);
            found = true;
        },
        {key});
    if (read && found && m_unkeptReads == 0)
        m_texts.put(key, text);
    return text;
}

std::optional<QSet<qint64>> ModelContext::storedDocumentsWithPlainTextContaining(const QString &text,
                                                                                const QList<qint64> &among)
{
    if (!m_db)
        return std::nullopt;
    const QString entity = Database::quotedName(Document::staticSchema().entity);
    const QString plainText = Database::quotedName(Document::staticSchema().columns[Document::PlainTextColumn].name);
    QSet<qint64> keys;
    const auto add = [&keys](const RowCursor &row) { keys.insert(row.int64(0)); };
    // Each row read walks the content stored before the plain text, so a few rows are read one by one.
    const qsizetype documents = m_tables[Document::staticSchema().index].live.size();
    if (among.size() * 4 < documents) {
        const QString sql = QStringLiteral("SELECT \"pk\" FROM %1 WHERE \"pk\" = ? AND text_contains(%2, ?)")
                                .arg(entity, plainText);
        for (qint64 key : among) {
            if (!m_db->forEachRow(sql, add, {key, text}))
                return std::nullopt;
        }
        return keys;
    }
    return storedPlainTextsHolding(*m_db, m_searchIndex, text);
}

core::Status ModelContext::forEachStoredContentHolding(const QByteArray &bytes,
                                                       const std::function<void(qint64, QByteArrayView)> &visit)
{
    if (!m_db)
        return core::Status::failure(QStringLiteral("the store is not open"));
    static const QString sql = [] {
        const QString content = Database::quotedName(Document::staticSchema().columns[Document::ContentColumn].name);
        return QStringLiteral("SELECT \"pk\", %1 FROM %2 WHERE instr(%1, ?) > 0")
            .arg(content, Database::quotedName(Document::staticSchema().entity));
    }();
    return m_db->forEachRow(
        sql,
        [&visit](const RowCursor &row) {
            visit(row.int64(0), row.bytes(1));
        },
        {bytes});
}

std::optional<QSet<qint64>> ModelContext::storedDocumentsWithContent(const QString &name, const QByteArray &holding,
                                                                   const std::function<bool(QByteArrayView)> &test)
{
    auto it = m_contentAnswers.find(name);
    if (it == m_contentAnswers.end()) {
        ContentAnswers answers{m_contentVersion, {}};
        const core::Status read = forEachStoredContentHolding(holding, [&](qint64 key, QByteArrayView content) {
            if (test(content))
                answers.keys.insert(key);
        });
        if (!read)
            return std::nullopt;
        return m_contentAnswers.insert(name, answers)->keys;
    }
    if (it->version < m_contentVersion) {
        static const QString sql = [] {
            const QString content = Database::quotedName(Document::staticSchema().columns[Document::ContentColumn].name);
            return QStringLiteral("SELECT %1 FROM %2 WHERE \"pk\" = ? AND instr(%1, ?) > 0")
                .arg(content, Database::quotedName(Document::staticSchema().entity));
        }();
        for (auto stored = m_contentStoredAt.cbegin(); stored != m_contentStoredAt.cend(); ++stored) {
            if (stored.value() <= it->version)
                continue;
            bool passes = false;
            const core::Status read = m_db ? m_db->forEachRow(
                                                 sql, [&](const RowCursor &row) { passes = test(row.bytes(0)); },
                                                 {stored.key(), holding})
                                           : core::Status::failure(QStringLiteral("the store is not open"));
            if (!read) {
                m_contentAnswers.erase(it);
                return std::nullopt;
            }
            if (passes)
                it->keys.insert(stored.key());
            else
                it->keys.remove(stored.key());
        }
        it->version = m_contentVersion;
    }
    return it->keys;
}

std::optional<QByteArray> ModelContext::storedContent(const Document *document)
{
    if (!m_batchContent.isEmpty()) {
        const auto it = m_batchContent.constFind(document->rowKey());
        if (it != m_batchContent.cend())
            return *it;
    }
    return storedText(document).content;
}

ModelContext::ContentBatch::ContentBatch(ModelContext *context, const QList<Document *> &documents)
    : m_context(context)
{
    if (!context || !context->m_db)
        return;
    // Only stored documents whose content is not held in memory; one range of row keys covers them.
    QSet<qint64> wanted;
    qint64 lowest = 0;
    qint64 highest = 0;
    for (const Document *document : documents) {
        if (!document || document->context() != context || document->holdsValue(Document::ContentColumn))
            continue;
        const qint64 key = document->rowKey();
        if (context->m_batchContent.contains(key))
            continue;
        if (wanted.isEmpty() || key < lowest)
            lowest = key;
        if (wanted.isEmpty() || key > highest)
            highest = key;
        wanted.insert(key);
    }
    if (wanted.isEmpty())
        return;
    static const QString sql = [] {
        return QStringLiteral("SELECT \"pk\", %1 FROM %2 WHERE \"pk\" BETWEEN ? AND ?")
            .arg(Database::quotedName(Document::staticSchema().columns[Document::ContentColumn].name),
                 Database::quotedName(Document::staticSchema().entity));
    }();
    QHash<qint64, std::optional<QByteArray>> read;
    read.reserve(wanted.size());
    const core::Status status = context->m_db->forEachRow(
        sql,
        [&](const RowCursor &row) {
            const qint64 key = row.int64(0);
            if (!wanted.contains(key))
                return;
            std::optional<QByteArray> content;
            storage::read(row, 1, content);
            read.insert(key, content);
        },
        {lowest, highest});
    if (!status)
        return; // each document is read on its own, as without a batch
    m_keys.reserve(read.size());
    for (auto it = read.begin(); it != read.end(); ++it) {
        m_keys.append(it.key());
        context->m_batchContent.insert(it.key(), std::move(it.value()));
    }
}

ModelContext::ContentBatch::~ContentBatch()
{
    if (!m_context)
        return;
    for (const qint64 key : std::as_const(m_keys))
        m_context->m_batchContent.remove(key);
}

void ModelContext::keepText(const Document *document, const DocumentText &held, quint32 heldColumns)
{
    const qint64 key = document->rowKey();
    if (heldColumns == Document::kLazyColumns) {
        m_texts.put(key, held);
        return;
    }
    // Part of the values held: the kept entry, if any, takes them; else the next read goes to the store.
    const DocumentText *kept = m_texts.find(key);
    if (!kept)
        return;
    DocumentText merged = *kept;
    if (heldColumns & (1u << Document::ContentColumn))
        merged.content = held.content;
    if (heldColumns & (1u << Document::PlainTextColumn))
        merged.plainText = held.plainText;
    if (heldColumns & (1u << Document::YjsStateColumn))
        merged.yjsState = held.yjsState;
    m_texts.put(key, merged);
}

ModelContext::ReadBatch::ReadBatch(ModelContext *context) : m_context(context)
{
    if (context && context->m_readBatches++ == 0 && context->m_db)
        context->m_db->setHoldsReads(true);
}

ModelContext::UnkeptReads::UnkeptReads(ModelContext *context) : m_context(context)
{
    if (context)
        ++context->m_unkeptReads;
}

ModelContext::UnkeptReads::~UnkeptReads()
{
    if (m_context)
        --m_context->m_unkeptReads;
}

ModelContext::ReadBatch::~ReadBatch()
{
    if (m_context && --m_context->m_readBatches == 0 && m_context->m_db)
        m_context->m_db->setHoldsReads(false);
}

bool ModelContext::takeFetchFault(int index, QString *error)
{
    auto it = m_fetchFaults.find(index);
    if (it == m_fetchFaults.end())
        return false;
    if (--it->first > 0)
        return false;
    *error = it->second;
    m_fetchFaults.erase(it);
    return true;
}

} // namespace tolvu::model
