// A SQLite connection owned for the context's lifetime; statements always bind parameters.
#pragma once

#include <core/result.h>

#include <QByteArray>
#include <QHash>
#include <QByteArrayView>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <QVariantList>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QThreadPool;

struct sqlite3;
struct sqlite3_stmt;

namespace tolvu::model {

// Column reads of the current row of a stepping statement; columns are 0-based.
class RowCursor final
{
public:
    explicit RowCursor(sqlite3_stmt *statement) : m_statement(statement) {}

    bool isNull(int column) const;
    qint64 int64(int column) const;
    double real(int column) const;
    // Text and blob values as stored (text as UTF-8).
    QString text(int column) const;
    QByteArray blob(int column) const;
    // The UTF-8 bytes of a text value without copying; valid until the next step.
    QByteArrayView utf8(int column) const;
    // The bytes of a blob value without copying; valid until the next step.
    QByteArrayView bytes(int column) const;

private:
    sqlite3_stmt *m_statement;
};

// The values of one row bound to a prepared statement by position, in the order of the calls; for a
// statement run once per row of many. Texts and blobs are copied by SQLite, unless the row buffers its
// texts: then a text that fits in the row's own buffer is bound from there, and the row must live until
// Database::step has run it.
class RecordedValues;

class RowBinding final
{
public:
    enum class Texts { copied, buffered };
    explicit RowBinding(sqlite3_stmt *statement, Texts texts = Texts::copied)
        : m_statement(statement), m_buffered(texts == Texts::buffered)
    {
    }
    // A row that binds nothing: its values are kept in `into`, to be bound on another thread later.
    explicit RowBinding(RecordedValues &into) : m_statement(nullptr), m_buffered(false), m_record(&into) {}
    Q_DISABLE_COPY_MOVE(RowBinding)

    void null();
    void int64(qint64 value);
    void real(double value);
    void text(QByteArrayView utf8); // never NULL: an empty view binds an empty text
    void text(QStringView text);    // as UTF-8; never NULL
    void blob(QByteArrayView bytes); // never NULL: an empty view binds a zero-length blob
    // As Database::exec binds a value: a null QVariant (or a null string or byte array) binds NULL.
    void variant(const QVariant &value);
    // Binds `count` recorded values from the one at `first` on, without copying their texts: the
    // recording must live until Database::step has run the row.
    void recorded(const RecordedValues &values, qsizetype first, qsizetype count);
    // The first bind that failed stops the row; its error.
    bool failed() const { return m_error.has_value(); }

private:
    friend class Database;
    void check(int rc);
    // Room for size bytes in the buffer, or nullptr.
    char *room(qsizetype size);
    void bindBuffered(const char *utf8, qsizetype size);

    sqlite3_stmt *m_statement;
    int m_next = 1; // bind is 1-based
    bool m_buffered;
    bool m_borrowed = false; // a value points into m_buffer
    qsizetype m_used = 0;
    std::optional<QString> m_error;
    RecordedValues *m_record = nullptr;
    char m_buffer[4096];
};

// Values of rows as a RowBinding of them recorded them, in order; their texts in one buffer.
class RecordedValues final
{
public:
    qsizetype size() const { return qsizetype(m_values.size()); }
    void reserve(qsizetype values, qsizetype bytes);
    void clear();

private:
    friend class RowBinding;
    enum class Kind : quint8 { null, integer, real, text, blob };
    struct Value
    {
        Kind kind = Kind::null;
        union {
            qint64 integer = 0;
            double real;
            qsizetype offset; // of a text or blob in m_bytes
        };
        qsizetype size = 0; // of a text or blob
    };
    void appendBytes(Kind kind, const char *data, qsizetype size);

    std::vector<Value> m_values;
    QByteArray m_bytes;
};

// Besides SQLite's own functions, a connection knows text_contains(haystack, needle): whether the text
// contains the needle as QString::contains with Qt::CaseInsensitive finds it; and search_text(text): the
// text as the document search index holds it (foldedForSearch, then two kSearchTextEnd marks).
class Database final
{
public:
    // The text with each character folded as QString::contains with Qt::CaseInsensitive compares it.
    static QString foldedForSearch(QStringView text);
    static constexpr QChar kSearchTextEnd = QChar(0x0001);
    // A schema's table or column name as an SQL identifier, in double quotes.
    static QString quotedName(QStringView name);

    Database();
    ~Database();
    Database(const Database &) = delete;
    Database &operator=(const Database &) = delete;

    // How a commit reaches the disk, for the connections opened after the call (process-wide). full, the
    // default: the log is synced before a commit returns, so a saved change survives a power loss.
    // normal: the log is synced at checkpoints only (a power loss may undo the last commits, never part
    // of one). Benches and tests compare the two.
    enum class Synchronous { full, normal };
    static void setSynchronous(Synchronous mode);

    // Reads of a file before anything is written to it: success to take the file, else why it is refused.
    using FileCheck = std::function<core::Status(Database &)>;
    // Opens the file at path, creating it when there is none. With `check`, a file that holds bytes is
    // first read on a read-only connection of its own and taken only when the check passes; a refused
    // file, and the files beside it, are left as they were. A folder at path is refused.
    core::Status open(const QString &path, const FileCheck &check = {});
    // Runs a statement to its end; bindings are positional (QVariant null binds NULL).
    core::Status exec(const QString &sql, const QVariantList &bindings = {});
    // For many rows through one statement: the statement prepared once per text and kept (as exec
    // keeps it), then for each row a RowBinding of it and step(). Valid while the database is open.
    core::Result<sqlite3_stmt *> statement(const QString &sql);
    // Runs the statement with the row's values to its end, then resets it and its bindings.
    core::Status step(const RowBinding &row);
    core::Result<qint64> integer(const QString &sql);
    // Hands each row to the visitor as it is read, without holding the whole result.
    core::Status forEachRow(const QString &sql, const std::function<void(const RowCursor &)> &visit,
                            const QVariantList &bindings = {});
    core::Status begin();
    // Opens a transaction whose commit writes the log without syncing it: a kill after the commit
    // keeps all of it, a power loss before the log is synced may take all of it back, never part (the
    // log's frames are checked in order). True when the caller must then have the log synced
    // (syncLog) before it calls the transaction stored; false when commits do not sync anyway (a store
    // in memory, synchronous normal). Commits after it sync as before.
    core::Result<bool> beginUnsynced();
    core::Status commit();
    void rollback();
    // Writes to the disk what the log file of the store at path holds; callable on any thread.
    static core::Status syncLog(const QString &path);
    // Runs the statements in one transaction: all of them, or none when one fails.
    core::Status execInTransaction(const QStringList &statements);
    // While held, reads outside a write transaction share one read transaction (one lock for many
    // point reads); begin() ends it first, and the next read opens another.
    void setHoldsReads(bool holds);
    // Waits for a checkpoint under way; for tests.
    void waitForCheckpoint();
    // Has a worker write to the disk what the log holds so far, unless such a write is under way: the
    // commit of a transaction written over many turns then syncs only what came since. Nothing for a
    // store in memory, or when commits do not sync the log.
    void flushLogInBackground();
    // Whether a connection of this process is waiting for a lock that another one holds. A writer
    // that takes the lock again and again (a background fill) lets such a connection go first: a
    // waiting connection wakes now and then, and would otherwise find the lock taken at every try.
    static bool connectionWaitsForLock();
    // Whether this connection is waiting for one; may be asked from another thread.
    bool waitsForLock() const { return m_waitsForLock.load(); }

private:
    // A statement prepared once per text and kept; reset before it is handed out again.
    core::Result<sqlite3_stmt *> prepared(const QString &sql);
    core::Status bind(sqlite3_stmt *statement, const QVariantList &bindings);
    QString errorText() const;
    // The read-only look at a file that holds bytes, before open() takes it.
    static core::Status checkFile(const QString &path, const FileCheck &check);
    // The same look at a copy of the file and its rollback journal, which the look may undo.
    static core::Status checkCopy(const QString &path, const FileCheck &check);
    void endHeldReads();
    // After an unsynced transaction: commits sync the log again.
    void endUnsynced();
    core::Status run(const QString &sql, const std::function<void(const RowCursor &)> &visit,
                     const QVariantList &bindings);

    // A commit never copies the log into the file itself: once the log holds enough pages, a
    // connection of its own on a worker thread does it without blocking the writer.
    static int walCommitted(void *database, sqlite3 *db, const char *name, int pages);
    // SQLite's busy handler: tries again every few milliseconds, for up to the time-out.
    static int waitForLock(void *database, int attempt);
    // After a call that may have waited for a lock: the wait is over.
    void endLockWait();
    // sqlite3_step, then endLockWait.
    int stepStatement(sqlite3_stmt *statement);

    sqlite3 *m_db = nullptr;
    QString m_path;
    std::unique_ptr<QThreadPool> m_checkpointer;
    std::atomic<bool> m_checkpointQueued = false;
    std::unique_ptr<QThreadPool> m_logFlusher;
    std::atomic<bool> m_logFlushQueued = false;
    QHash<QString, sqlite3_stmt *> m_statements;
    bool m_holdsReads = false;
    bool m_syncsFully = true;  // the connection's commits sync the log (synchronous full)
    bool m_unsynced = false;   // the open transaction's commit does not
    bool m_readOpen = false;
    std::atomic<bool> m_waitsForLock = false;
    std::chrono::steady_clock::time_point m_lockWaitBegan;
};

} // namespace tolvu::model
