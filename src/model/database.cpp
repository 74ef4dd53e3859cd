/*
 * Wraps one SQLite connection: open() vets and configures it, prepared() keeps one statement per
 * SQL text, and run() and step() bind values, step the statement and reset it. A row's values come
 * either from a QVariantList or from a RowBinding, which can also record them in a RecordedValues
 * for a later bind. Writes go to a write-ahead log; two single-thread pools, made on first need,
 * copy that log into the file and push it to the disk, and they share with the connection just an
 * atomic flag each. Lock waits are timed per connection and counted for the whole process. The
 * connection's own fields have no lock around them, and SQLite is opened without its mutex, so one
 * thread at a time may use a Database.
 */
#include "database.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QStringList>
#include <QThreadPool>

#include <cerrno>
#include <cstring>
#include <thread>

#include <sqlite3.h>
#include <utility>
#include <fcntl.h>
#include <unistd.h>

namespace tolvu::model {

namespace {

// Shared by the busy handler and the checkpoint worker's connection: after five seconds of
// waiting, the blocked call fails as busy.
constexpr int kBusyTimeoutMs = 5000;
// SQLite's own threshold for checkpoints, in pages of the log.
constexpr int kCheckpointPages = 1000;

// open() reads this once per connection and keeps the result in m_syncsFully, while
// flushLogInBackground() reads it at each call; a later change therefore stops background flushes
// of open connections but leaves their commits as they were.
std::atomic<Database::Synchronous> g_synchronous = Database::Synchronous::full;
// The connections now in their busy handler, waiting for a lock another connection holds.
std::atomic<int> g_waitingForLock = 0;

// Resets the statement and drops its bindings when the caller is done with it.
struct StatementUse
{
    sqlite3_stmt *statement;
    ~StatementUse()
    {
        sqlite3_reset(statement);
        sqlite3_clear_bindings(statement);
    }
};

// text_contains(haystack, needle): QString::contains(needle, Qt::CaseInsensitive) over the UTF-8 values.
struct Needle
{
    QString text;
};

// A NULL on either side gives 0 and not NULL, so a negated condition also matches rows that have
// no text.
void textContains(sqlite3_context *context, int, sqlite3_value **arguments)
{
    if (sqlite3_value_type(arguments[0]) == SQLITE_NULL || sqlite3_value_type(arguments[1]) == SQLITE_NULL) {
        sqlite3_result_int(context, 0);
        return;
    }
    const auto utf8 = [](sqlite3_value *value) {
        const auto *data = reinterpret_cast<const char *>(sqlite3_value_text(value));
        return QByteArrayView(data, sqlite3_value_bytes(value));
    };
    // The needle is the same for every row of a statement: converted once and kept with it.
    std::optional<Needle> local;
    // Null on the first row, and again whenever SQLite has dropped what was kept, so the
    // conversion below must be repeatable at any row.
    auto *needle = static_cast<Needle *>(sqlite3_get_auxdata(context, 1));
    if (!needle) {
        local = Needle{QString::fromUtf8(utf8(arguments[1]))};
        // SQLite owns the heap copy from here on and may delete it even before this call returns;
        // the current row therefore reads the local one.
        sqlite3_set_auxdata(context, 1, new Needle(*local), [](void *p) { delete static_cast<Needle *>(p); });
        needle = &*local;
    }
    const QString haystack = QString::fromUtf8(utf8(arguments[0]));
    sqlite3_result_int(context, haystack.contains(needle->text, Qt::CaseInsensitive) ? 1 : 0);
}

// search_text(text): the text folded as Database::foldedForSearch folds it, then two kSearchTextEnd marks,
// so that every position of the text starts a three-character run of the stored value.
void searchText(sqlite3_context *context, int, sqlite3_value **arguments)
{
    QString folded;
    if (sqlite3_value_type(arguments[0]) != SQLITE_NULL) {
        const auto *data = reinterpret_cast<const char *>(sqlite3_value_text(arguments[0]));
        folded = Database::foldedForSearch(QString::fromUtf8(data, sqlite3_value_bytes(arguments[0])));
    }
    // The text "ab" is stored as a, b, mark, mark: the runs "ab" + mark and "b" + mark + mark
    // exist, so even its last character starts a run of three. A NULL yields the two marks alone.
    folded.append(Database::kSearchTextEnd);
    folded.append(Database::kSearchTextEnd);
    const QByteArray utf8 = folded.toUtf8();
    sqlite3_result_text(context, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
}

} // namespace

bool RowCursor::isNull(int column) const { return sqlite3_column_type(m_statement, column) == SQLITE_NULL; }

qint64 RowCursor::int64(int column) const { return sqlite3_column_int64(m_statement, column); }

double RowCursor::real(int column) const { return sqlite3_column_double(m_statement, column); }

QByteArrayView RowCursor::utf8(int column) const
{
    // The text must be fetched before its size: fetching it may convert the value to UTF-8, and
    // the byte count is then that of the converted form.
    const auto *data = reinterpret_cast<const char *>(sqlite3_column_text(m_statement, column));
    return QByteArrayView(data, sqlite3_column_bytes(m_statement, column));
}

QByteArrayView RowCursor::bytes(int column) const
{
    const auto *data = static_cast<const char *>(sqlite3_column_blob(m_statement, column));
    return QByteArrayView(data, sqlite3_column_bytes(m_statement, column));
}

QString RowCursor::text(int column) const { return QString::fromUtf8(utf8(column)); }

QByteArray RowCursor::blob(int column) const
{
    const auto *data = static_cast<const char *>(sqlite3_column_blob(m_statement, column));
    const int size = sqlite3_column_bytes(m_statement, column);
    // SQLite returns a null pointer for a zero-length blob, so NULL and an empty blob both come
    // back as a null QByteArray; a caller that must tell them apart asks isNull().
    return size > 0 ? QByteArray(data, size) : QByteArray();
}

QString Database::quotedName(QStringView name)
{
    QString quoted;
    quoted.reserve(name.size() + 2);
    quoted.append(u'"').append(name).append(u'"');
    return quoted;
}

QString Database::foldedForSearch(QStringView text)
{
    // QString::contains with Qt::CaseInsensitive compares code points folded one by one, so a folded
    // text contains a folded needle exactly when the text contains the needle.
    QString folded;
    folded.reserve(text.size());
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size; ++i) {
        const QChar unit = text[i];
        // A proper pair is folded as one code point and takes two units of the input, hence the
        // extra step of i. A lone surrogate, also one at the very end, goes through the branch for
        // single units.
        if (unit.isHighSurrogate() && i + 1 < size && text[i + 1].isLowSurrogate()) {
            const char32_t point = QChar::toCaseFolded(QChar::surrogateToUcs4(unit, text[i + 1]));
            folded.append(QChar::highSurrogate(point));
            folded.append(QChar::lowSurrogate(point));
            ++i;
        } else {
            folded.append(QChar(char16_t(QChar::toCaseFolded(char32_t(unit.unicode())))));
        }
    }
    return folded;
}

Database::Database() = default;

// The order matters: the workers write to flags inside this object, so both pools are drained
// before any member goes. Statements are finalized before the close, because sqlite3_close_v2
// would otherwise keep the connection alive behind them.
Database::~Database()
{
    waitForCheckpoint();
    if (m_logFlusher)
        m_logFlusher->waitForDone();
    // Calls made through sqlite3_exec do not end their wait themselves; one still counted here
    // would leave connectionWaitsForLock() true for the rest of the process.
    endLockWait();
    for (sqlite3_stmt *statement : std::as_const(m_statements))
        sqlite3_finalize(statement);
    if (m_db)
        sqlite3_close_v2(m_db);
}

QString Database::errorText() const
{
    if (!m_db)
        return QStringLiteral("the store is not open");
    QString text = QString::fromUtf8(sqlite3_errmsg(m_db));
    // SQLite's words for a failed read, write or open do not say what failed ("disk I/O error" for a
    // full disk): the system's own reason goes with them.
    const int code = sqlite3_extended_errcode(m_db) & 0xff;
    const int system = sqlite3_system_errno(m_db);
    // The mask above reduces an extended code to its primary one, so every kind of I/O failure
    // matches: SQLITE_IOERR_WRITE is 778, and 778 & 0xff is 10, SQLITE_IOERR.
    if (system != 0 && (code == SQLITE_IOERR || code == SQLITE_FULL || code == SQLITE_CANTOPEN))
        text += QStringLiteral(" (") + QString::fromLocal8Bit(std::strerror(system)) + u')';
    return text;
}

void Database::setSynchronous(Synchronous mode) { g_synchronous.store(mode); }

core::Status Database::checkFile(const QString &path, const FileCheck &check)
{
    // A look that creates a file beside the one looked at takes it away again.
    const QStringList besides{path + QStringLiteral("-wal"), path + QStringLiteral("-shm"),
                              path + QStringLiteral("-journal")};
    // Noted before the connection opens: a file that was there already belongs to someone else and
    // is not touched afterwards.
    QStringList absent;
    for (const QString &beside : besides) {
        if (!QFileInfo::exists(beside))
            absent.append(beside);
    }
    core::Status status;
    bool hotJournal = false;
    {
        // The inner block closes this connection before the clean-up below, and before checkCopy()
        // copies the file.
        Database look;
        const int opened = sqlite3_open_v2(QFile::encodeName(path).constData(), &look.m_db,
                                           SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
        if (opened != SQLITE_OK) {
            status = core::Status::failure(look.m_db ? look.errorText() : QString::fromUtf8(sqlite3_errstr(opened)));
        } else {
            sqlite3_busy_handler(look.m_db, waitForLock, &look);
            // Closing must not fold another program's log into its file.
            sqlite3_db_config(look.m_db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
            // A change left half done in a rollback journal is undone by the first read, which a
            // read-only connection may not do.
            sqlite3_exec(look.m_db, "PRAGMA schema_version", nullptr, nullptr, nullptr);
            hotJournal = sqlite3_extended_errcode(look.m_db) == SQLITE_READONLY_ROLLBACK;
            // With a hot journal the check is not run here, since its reads would fail; it runs
            // once, on the copy.
            if (!hotJournal)
                status = check(look);
        }
    }
    for (const QString &beside : std::as_const(absent)) {
        const QFileInfo made(beside);
        // A log or journal that holds bytes by now was written by another program and stays. The
        // shared-memory file is removed whatever its size, as it is an index SQLite rebuilds from
        // the log.
        if (made.exists() && (made.size() == 0 || beside.endsWith(u"-shm")))
            QFile::remove(beside);
    }
    return hotJournal ? checkCopy(path, check) : status;
}

core::Status Database::checkCopy(const QString &path, const FileCheck &check)
{
    // The file as its program will find it, undone on a copy: the file itself stays as it is.
    const QTemporaryDir folder;
    // SQLite finds a rollback journal by the database's name plus "-journal", so the copied
    // journal must be named after the copy.
    const QString copy = folder.filePath(QStringLiteral("look"));
    const QString journal = QStringLiteral("-journal");
    if (!folder.isValid() || !QFile::copy(path, copy) || !QFile::copy(path + journal, copy + journal))
        return core::Status::failure(QStringLiteral("the file holds a change another program left unfinished, "
                                                    "and no copy of it could be made to look at"));
    // Declared after the folder and so destroyed first: the copy is closed before its folder is
    // deleted.
    Database look;
    // Opened for writing, so that the first read of the check can roll the journal back into the
    // copy.
    const int opened = sqlite3_open_v2(QFile::encodeName(copy).constData(), &look.m_db,
                                       SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (opened != SQLITE_OK)
        return core::Status::failure(look.m_db ? look.errorText() : QString::fromUtf8(sqlite3_errstr(opened)));
    sqlite3_busy_handler(look.m_db, waitForLock, &look);
    return check(look);
}

core::Status Database::open(const QString &path, const FileCheck &check)
{
    // SQLite takes an empty path as a private temporary database; it is treated like one in
    // memory, with no check, no m_path and no background work on a log.
    const bool inMemory = path.isEmpty() || path == QLatin1String(":memory:");
    if (check && !inMemory) {
        const QFileInfo file(path);
        if (file.isDir())
            return core::Status::failure(QStringLiteral("there is a folder at the store's path, not a store file"));
        // An empty file is a valid new database to SQLite and has nothing to check; a missing one
        // is created below.
        if (file.exists() && file.size() > 0) {
            if (core::Status accepted = checkFile(path, check); !accepted)
                return accepted;
        }
    }
    const int opened = sqlite3_open_v2(path.toUtf8().constData(), &m_db,
                                       SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (opened != SQLITE_OK) {
        const QString error = m_db ? errorText() : QString::fromUtf8(sqlite3_errstr(opened));
        // SQLite usually hands out a connection even when the open fails, and it must be closed
        // after its message was read. Clearing m_db makes later calls report that the store is not
        // open.
        sqlite3_close_v2(m_db);
        m_db = nullptr;
        return core::Status::failure(error);
    }
    // Installed before the first statement, since switching the journal mode may already have to
    // wait for another connection.
    sqlite3_busy_handler(m_db, waitForLock, this);
    // The two functions differ in reach: SQLITE_DIRECTONLY keeps text_contains out of triggers,
    // views and other schema code, while SQLITE_INNOCUOUS lets the schema call search_text even
    // when it is not trusted. Being deterministic, search_text may also stand in an index
    // expression.
    sqlite3_create_function_v2(m_db, "text_contains", 2, SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_DIRECTONLY,
                               nullptr, textContains, nullptr, nullptr, nullptr);
    sqlite3_create_function_v2(m_db, "search_text", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS,
                               nullptr, searchText, nullptr, nullptr, nullptr);
    if (auto s = exec(QStringLiteral("PRAGMA journal_mode=WAL")); !s)
        return s;
    // A page cache of up to 2 MiB (taken as pages are read). Every load and every pass over the
    // documents walks through content pages that are read once, and a cache holds what it took for the
    // life of the process; a save over more rows than it holds spills to the log before its commit.
    if (auto s = exec(QStringLiteral("PRAGMA cache_size=-2048")); !s)
        return s;
    // Remembered so that endUnsynced() can restore exactly this connection's mode, whatever the
    // process-wide one is by then.
    const bool full = g_synchronous.load() == Synchronous::full;
    m_syncsFully = full;
    if (auto s = exec(full ? QStringLiteral("PRAGMA synchronous=FULL") : QStringLiteral("PRAGMA synchronous=NORMAL")); !s)
        return s;
    if (inMemory)
        return {};
    if (auto s = exec(QStringLiteral("PRAGMA wal_autocheckpoint=0")); !s)
        return s;
    m_path = path;
    sqlite3_wal_hook(m_db, walCommitted, this);
    return {};
}

// Returning 1 makes SQLite try the lock again; 0 gives up and the statement fails with
// SQLITE_BUSY. Attempt 0 marks a new wait and restarts the clock, so the limit holds for each wait
// and not for the whole statement.
int Database::waitForLock(void *database, int attempt)
{
    auto *self = static_cast<Database *>(database);
    const auto now = std::chrono::steady_clock::now();
    if (attempt == 0) {
        self->m_lockWaitBegan = now;
        // A statement may wait several times before endLockWait() runs; the exchange counts the
        // connection once however many waits begin.
        if (!self->m_waitsForLock.exchange(true))
            ++g_waitingForLock;
    }
    // Measured by the clock, because sleeps run over. Nominally, 100 tries of 1 ms take 0.1 s and
    // the remaining 4.9 s allow about 980 tries of 5 ms.
    if (now - self->m_lockWaitBegan >= std::chrono::milliseconds(kBusyTimeoutMs))
        return 0;
    // Short sleeps: a lock let go between two steps of another writer is taken before it comes back.
    std::this_thread::sleep_for(std::chrono::milliseconds(attempt < 100 ? 1 : 5));
    return 1;
}

void Database::endLockWait()
{
    // The counter goes down just when this connection had raised it, so calling this after a
    // statement that never waited is harmless to the count.
    if (m_waitsForLock.exchange(false))
        --g_waitingForLock;
}

bool Database::connectionWaitsForLock() { return g_waitingForLock.load() > 0; }

// The wait ends whatever the result, a time-out included; statements are stepped through here so
// that the process-wide count falls back.
int Database::stepStatement(sqlite3_stmt *statement)
{
    const int rc = sqlite3_step(statement);
    endLockWait();
    return rc;
}

// Called by SQLite after a commit, with the number of pages now in the whole log, not those of the
// commit. At 999 nothing happens, at 1000 a checkpoint is queued. The exchange comes second, so a
// small log does not set the flag. SQLITE_OK is returned in each case, since an error would
// surface from a commit that has already succeeded.
int Database::walCommitted(void *database, sqlite3 *, const char *, int pages)
{
    auto *self = static_cast<Database *>(database);
    if (pages < kCheckpointPages || self->m_checkpointQueued.exchange(true))
        return SQLITE_OK;
    if (!self->m_checkpointer) {
        self->m_checkpointer = std::make_unique<QThreadPool>();
        self->m_checkpointer->setMaxThreadCount(1);
    }
    // The worker gets a copy of the path and a pointer to the flag, and nothing else of this
    // object. The pointer stays valid because the destructor waits for the pool.
    const QByteArray path = self->m_path.toUtf8();
    std::atomic<bool> *queued = &self->m_checkpointQueued;
    self->m_checkpointer->start([path, queued] {
        sqlite3 *db = nullptr;
        if (sqlite3_open_v2(path.constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr)
            == SQLITE_OK) {
            sqlite3_busy_timeout(db, kBusyTimeoutMs);
            // A first read opens the log; before it, the connection is not in WAL mode.
            sqlite3_exec(db, "PRAGMA schema_version", nullptr, nullptr, nullptr);
            // Passive: copies what no reader still needs and never waits for the writer.
            sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
        }
        // Also reached when the open failed: SQLite may still have handed out a connection, and
        // closing a null one does nothing.
        sqlite3_close_v2(db);
        // Cleared last, so no second checkpoint is queued during this one. If pages were left
        // over, a later commit that finds the log still long enough queues the next.
        queued->store(false);
    });
    return SQLITE_OK;
}

void Database::waitForCheckpoint()
{
    if (m_checkpointer)
        m_checkpointer->waitForDone();
}

void Database::flushLogInBackground()
{
    // The exchange must stay the last condition: taken before the others, it would leave the flag
    // set with no worker to clear it, and no flush would ever start again.
    if (m_path.isEmpty() || g_synchronous.load() != Synchronous::full || m_logFlushQueued.exchange(true))
        return;
    if (!m_logFlusher) {
        m_logFlusher = std::make_unique<QThreadPool>();
        m_logFlusher->setMaxThreadCount(1);
    }
    // The worker opens the log by name with its own descriptor and reports no failure, as the
    // result of the commit does not depend on it.
    const QByteArray log = QFile::encodeName(m_path + QStringLiteral("-wal"));
    std::atomic<bool> *queued = &m_logFlushQueued;
    m_logFlusher->start([log, queued] {
        // Only the disk's copy of the pages written so far: the commit's own sync still decides.
        const int fd = ::open(log.constData(), O_RDONLY | O_CLOEXEC);
        if (fd >= 0) {
            ::fdatasync(fd);
            ::close(fd);
        }
        queued->store(false);
    });
}

// The exact SQL text is the key, so the same text always yields the same statement object. Two
// uses of one text must not overlap, and values should be bound and not written into the SQL, or
// each variant would stay here until the connection closes.
core::Result<sqlite3_stmt *> Database::prepared(const QString &sql)
{
    if (!m_db)
        return core::Result<sqlite3_stmt *>::failure(errorText());
    if (sqlite3_stmt *statement = m_statements.value(sql)) {
        // Ends a run that was left midway, since SQLite refuses to bind to a statement that is
        // still stepping. Bindings are not cleared here.
        sqlite3_reset(statement);
        return statement;
    }
    const QByteArray text = sql.toUtf8();
    sqlite3_stmt *statement = nullptr;
    const int rc = sqlite3_prepare_v3(m_db, text.constData(), int(text.size()), SQLITE_PREPARE_PERSISTENT, &statement,
                                      nullptr);
    endLockWait(); // reading the schema may wait too
    if (rc != SQLITE_OK) {
        sqlite3_finalize(statement);
        return core::Result<sqlite3_stmt *>::failure(errorText());
    }
    m_statements.insert(sql, statement);
    return statement;
}

// Moves to the next parameter even after a failure, so m_next - 1 is the number of binds tried.
// The message is copied at once, before another call on the connection replaces it.
void RowBinding::check(int rc)
{
    ++m_next;
    if (rc != SQLITE_OK)
        m_error = QString::fromUtf8(sqlite3_errmsg(sqlite3_db_handle(m_statement)));
}

void RecordedValues::reserve(qsizetype values, qsizetype bytes)
{
    m_values.reserve(size_t(values));
    m_bytes.reserve(bytes);
}

void RecordedValues::clear()
{
    m_values.clear();
    m_bytes.clear();
}

// Values hold offsets and not pointers, because m_bytes may move as it grows. After a first text
// "ab", a text "cde" is recorded with offset 2 and size 3.
void RecordedValues::appendBytes(Kind kind, const char *data, qsizetype size)
{
    Value value;
    value.kind = kind;
    value.offset = m_bytes.size();
    value.size = size;
    m_bytes.append(data, size);
    m_values.push_back(value);
}

void RowBinding::null()
{
    if (m_record) {
        // A default Value has the kind null, so nothing else needs filling in.
        m_record->m_values.push_back({});
        return;
    }
    if (!failed())
        check(sqlite3_bind_null(m_statement, m_next));
}

void RowBinding::int64(qint64 value)
{
    if (m_record) {
        RecordedValues::Value recorded;
        recorded.kind = RecordedValues::Kind::integer;
        recorded.integer = value;
        m_record->m_values.push_back(recorded);
        return;
    }
    if (!failed())
        check(sqlite3_bind_int64(m_statement, m_next, value));
}

void RowBinding::real(double value)
{
    if (m_record) {
        RecordedValues::Value recorded;
        recorded.kind = RecordedValues::Kind::real;
        recorded.real = value;
        m_record->m_values.push_back(recorded);
        return;
    }
    if (!failed())
        check(sqlite3_bind_double(m_statement, m_next, value));
}

// Needs a row made for a statement, not a recording one, and a range inside the recording: first 6
// and count 3 bind the values 6, 7 and 8. No value may be added to the recording before step() has
// run, as that could move the bytes bound here.
void RowBinding::recorded(const RecordedValues &values, qsizetype first, qsizetype count)
{
    const char *bytes = values.m_bytes.constData();
    for (qsizetype at = first; at < first + count && !failed(); ++at) {
        const RecordedValues::Value &value = values.m_values[size_t(at)];
        switch (value.kind) {
        case RecordedValues::Kind::null:
            check(sqlite3_bind_null(m_statement, m_next));
            break;
        case RecordedValues::Kind::integer:
            check(sqlite3_bind_int64(m_statement, m_next, value.integer));
            break;
        case RecordedValues::Kind::real:
            check(sqlite3_bind_double(m_statement, m_next, value.real));
            break;
        case RecordedValues::Kind::text:
            // An empty text is bound from a literal, because a null pointer would bind NULL
            // instead. The blob below does the same.
            check(sqlite3_bind_text64(m_statement, m_next, value.size ? bytes + value.offset : "",
                                      sqlite3_uint64(value.size), SQLITE_STATIC, SQLITE_UTF8));
            break;
        case RecordedValues::Kind::blob:
            check(sqlite3_bind_blob64(m_statement, m_next, value.size ? bytes + value.offset : "",
                                      sqlite3_uint64(value.size), SQLITE_STATIC));
            break;
        }
    }
    // Makes step() clear the bindings, so that the kept statement does not go on pointing into the
    // recording.
    m_borrowed = true;
}

// Hands out the unused tail without claiming it; bindBuffered() claims it. With 4000 of the 4096
// bytes used, 96 still fit and 97 give nullptr.
char *RowBinding::room(qsizetype size)
{
    if (!m_buffered || size > qsizetype(sizeof m_buffer) - m_used)
        return nullptr;
    return m_buffer + m_used;
}

// SQLITE_STATIC binds the buffer's own bytes, so the space is claimed for good: room used by one
// value is not given out again in the life of the row.
void RowBinding::bindBuffered(const char *utf8, qsizetype size)
{
    m_used += size;
    m_borrowed = true;
    check(sqlite3_bind_text64(m_statement, m_next, size ? utf8 : "", sqlite3_uint64(size), SQLITE_STATIC, SQLITE_UTF8));
}

void RowBinding::text(QByteArrayView utf8)
{
    if (m_record) {
        m_record->appendBytes(RecordedValues::Kind::text, utf8.data(), utf8.size());
        return;
    }
    if (failed())
        return;
    if (char *out = room(utf8.size())) {
        // An empty view may carry a null pointer, which memcpy must not be given even for zero
        // bytes.
        if (!utf8.isEmpty())
            std::memcpy(out, utf8.data(), size_t(utf8.size()));
        bindBuffered(out, utf8.size());
        return;
    }
    // Without room in the buffer, SQLite makes its own copy, so the caller's bytes may go as soon
    // as this returns.
    check(sqlite3_bind_text64(m_statement, m_next, utf8.size() ? utf8.data() : "", sqlite3_uint64(utf8.size()),
                              SQLITE_TRANSIENT, SQLITE_UTF8));
}

void RowBinding::text(QStringView text)
{
    if (m_record) {
        // ASCII goes in as it is; anything else through Qt's own encoder.
        QByteArray &bytes = m_record->m_bytes;
        const qsizetype offset = bytes.size();
        // One byte per UTF-16 unit is exactly enough for ASCII; the loop writes straight into the
        // recording and spares a temporary.
        bytes.resize(offset + text.size());
        char *out = bytes.data() + offset;
        const char16_t *in = text.utf16();
        qsizetype i = 0;
        while (i < text.size() && in[i] < 0x80) {
            out[i] = char(in[i]);
            ++i;
        }
        if (i == text.size()) {
            RecordedValues::Value value;
            value.kind = RecordedValues::Kind::text;
            value.offset = offset;
            value.size = i;
            m_record->m_values.push_back(value);
        } else {
            // Takes back the bytes written on trial before the encoded text is added. For "aé" the
            // loop stops after one byte, the buffer shrinks to the old offset, and the three UTF-8
            // bytes go in there.
            bytes.resize(offset);
            const QByteArray utf8 = text.toUtf8();
            m_record->appendBytes(RecordedValues::Kind::text, utf8.constData(), utf8.size());
        }
        return;
    }
    if (failed())
        return;
    // ASCII goes into the buffer as it is; anything else through Qt's own encoder.
    if (char *out = room(text.size())) {
        const char16_t *in = text.utf16();
        qsizetype i = 0;
        while (i < text.size() && in[i] < 0x80) {
            out[i] = char(in[i]);
            ++i;
        }
        if (i == text.size()) {
            bindBuffered(out, i);
            return;
        }
    }
    // Reached when the text is not ASCII or has no room as ASCII. A partly filled tail was never
    // claimed, so the byte overload may write over it, and it still buffers the encoded text if
    // that fits.
    this->text(QByteArrayView(text.toUtf8()));
}

// Blobs do not use the row's buffer: they are recorded or copied by SQLite, even in a row that
// buffers its texts.
void RowBinding::blob(QByteArrayView bytes)
{
    if (m_record) {
        m_record->appendBytes(RecordedValues::Kind::blob, bytes.data(), bytes.size());
        return;
    }
    if (!failed())
        check(sqlite3_bind_blob64(m_statement, m_next, bytes.size() ? bytes.data() : "", sqlite3_uint64(bytes.size()),
                              SQLITE_TRANSIENT));
}

// The type held by the variant picks the column type: true is bound as the integer 1, a float as a
// real. Each branch ends in one of the methods above, so recording works here too.
void RowBinding::variant(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::UnknownType:
    case QMetaType::Nullptr:
        null();
        break;
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        int64(value.toLongLong());
        break;
    case QMetaType::Double:
    case QMetaType::Float:
        real(value.toDouble());
        break;
    case QMetaType::QByteArray: {
        // An empty but present value stays a zero-length blob, never NULL.
        const QByteArray bytes = value.toByteArray();
        if (bytes.isNull())
            null();
        else
            blob(bytes);
        break;
    }
    // Other types are bound by their string form; one that converts to a null string binds NULL,
    // while an empty but present string stays an empty text.
    default: {
        const QString text = value.toString();
        if (text.isNull())
            null();
        else
            this->text(text.toUtf8());
        break;
    }
    }
}

// More values than parameters make a bind fail with a range error. Fewer are accepted, and the
// parameters left over are NULL, because run() and step() do not leave an earlier caller's values
// behind.
core::Status Database::bind(sqlite3_stmt *statement, const QVariantList &bindings)
{
    RowBinding row(statement);
    for (const QVariant &value : bindings)
        row.variant(value);
    if (row.failed())
        return core::Status::failure(*row.m_error);
    return {};
}

core::Result<sqlite3_stmt *> Database::statement(const QString &sql) { return prepared(sql); }

core::Status Database::step(const RowBinding &row)
{
    // A row that bound every parameter leaves nothing for the next one to inherit.
    const bool boundAll = row.m_next - 1 == sqlite3_bind_parameter_count(row.m_statement);
    // Every way out of step() goes through here. The status is built before the reset, so its
    // message still belongs to the step that failed. Bindings may stay only after a success with
    // copied values for all parameters, since the next row then overwrites each of them; that
    // saves a clearing per row.
    const auto done = [&](core::Status status) {
        sqlite3_reset(row.m_statement);
        // Values bound from the row's buffer go with it.
        if (!boundAll || !status || row.m_borrowed)
            sqlite3_clear_bindings(row.m_statement);
        return status;
    };
    // A row whose bind failed is not run at all, so no half-filled row reaches the table.
    if (row.failed())
        return done(core::Status::failure(*row.m_error));
    for (;;) {
        const int rc = stepStatement(row.m_statement);
        if (rc == SQLITE_DONE)
            return done({});
        if (rc != SQLITE_ROW)
            return done(core::Status::failure(errorText()));
    }
}

// Goes to run() and not to forEachRow(), so BEGIN, COMMIT and other writes do not open a held read
// transaction. Rows the statement returns are passed over.
core::Status Database::exec(const QString &sql, const QVariantList &bindings)
{
    return run(sql, {}, bindings);
}

// The first column of the last row; no row at all, or a NULL, gives 0 and not a failure.
core::Result<qint64> Database::integer(const QString &sql)
{
    qint64 value = 0;
    if (auto s = forEachRow(sql, [&value](const RowCursor &row) { value = row.int64(0); }); !s)
        return core::Result<qint64>::failure(s.error());
    return value;
}

core::Status Database::forEachRow(const QString &sql, const std::function<void(const RowCursor &)> &visit,
                                  const QVariantList &bindings)
{
    // Opened just when reads are held, none is open yet, and no transaction is running: inside a
    // write transaction the read belongs to that one, and a second BEGIN would fail.
    if (m_holdsReads && !m_readOpen && m_db && sqlite3_get_autocommit(m_db)) {
        if (auto s = run(QStringLiteral("BEGIN"), {}, {}); !s)
            return s;
        m_readOpen = true;
    }
    return run(sql, visit, bindings);
}

// The visitor must not run the same SQL text on this connection: prepared() would hand out this
// very statement and reset it in the middle of the loop. Other statements are fine.
core::Status Database::run(const QString &sql, const std::function<void(const RowCursor &)> &visit,
                           const QVariantList &bindings)
{
    const auto statement = prepared(sql);
    if (!statement)
        return core::Status::failure(statement.error());
    // Resets and clears on each return below; an unfinished statement would keep its read lock and
    // hold back checkpoints.
    StatementUse use{*statement};
    if (auto s = bind(*statement, bindings); !s)
        return s;
    const RowCursor row(*statement);
    for (;;) {
        const int rc = stepStatement(*statement);
        if (rc == SQLITE_DONE)
            return {};
        if (rc != SQLITE_ROW)
            return core::Status::failure(errorText());
        if (visit)
            visit(row);
    }
}

// SQLite does not nest transactions, so a held read must end before BEGIN. This BEGIN takes no
// lock yet; the first statement after it does, and may wait or fail there.
core::Status Database::begin()
{
    endHeldReads();
    return exec(QStringLiteral("BEGIN"));
}

void Database::setHoldsReads(bool holds)
{
    m_holdsReads = holds;
    if (!holds)
        endHeldReads();
}

void Database::endHeldReads()
{
    // The flag is dropped before the COMMIT and whatever its outcome, so the next held read starts
    // afresh.
    if (!std::exchange(m_readOpen, false))
        return;
    // A read transaction has nothing to write; one that will not end is rolled back.
    if (m_db && !sqlite3_get_autocommit(m_db) && !exec(QStringLiteral("COMMIT")))
        rollback();
}

core::Result<bool> Database::beginUnsynced()
{
    if (!m_db)
        return core::Result<bool>::failure(errorText());
    endHeldReads();
    const bool syncLater = !m_path.isEmpty() && m_syncsFully;
    if (syncLater) {
        // Outside a transaction only: SQLite refuses the change inside one. Not through the kept
        // statements: a pragma like this one takes effect when it is prepared, not when it is run.
        if (sqlite3_exec(m_db, "PRAGMA synchronous=OFF", nullptr, nullptr, nullptr) != SQLITE_OK)
            return core::Result<bool>::failure(errorText());
        // Set before BEGIN, so that endUnsynced() brings the sync mode back when BEGIN fails.
        m_unsynced = true;
    }
    if (auto s = exec(QStringLiteral("BEGIN")); !s) {
        endUnsynced();
        return core::Result<bool>::failure(s.error());
    }
    return syncLater;
}

// Does nothing while a transaction is open, since the mode cannot change there. After a COMMIT
// that failed and left its transaction open, m_unsynced stays set, and the call in rollback()
// restores the mode.
void Database::endUnsynced()
{
    if (!m_unsynced || !m_db || !sqlite3_get_autocommit(m_db))
        return;
    m_unsynced = false;
    sqlite3_exec(m_db, m_syncsFully ? "PRAGMA synchronous=FULL" : "PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr);
}

// Syncing through a fresh read-only descriptor is enough, because fdatasync works on the file and
// not on who wrote to it.
core::Status Database::syncLog(const QString &path)
{
    const QByteArray log = QFile::encodeName(path + QStringLiteral("-wal"));
    const int fd = ::open(log.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        // No log: a checkpoint that synced it has also emptied it away.
        if (errno == ENOENT)
            return {};
        return core::Status::failure(QString::fromLocal8Bit(std::strerror(errno)));
    }
    const int rc = ::fdatasync(fd);
    // Kept before close(), which may overwrite errno.
    const int error = errno;
    ::close(fd);
    if (rc != 0)
        return core::Status::failure(QString::fromLocal8Bit(std::strerror(error)));
    return {};
}

// A failed COMMIT, for example on a busy database, can leave the transaction open; the caller then
// has to call rollback(), as execInTransaction() does.
core::Status Database::commit()
{
    const core::Status status = exec(QStringLiteral("COMMIT"));
    endUnsynced();
    return status;
}

core::Status Database::execInTransaction(const QStringList &statements)
{
    if (auto s = begin(); !s)
        return s;
    for (const QString &sql : statements) {
        if (auto s = exec(sql); !s) {
            rollback();
            return s;
        }
    }
    if (auto s = commit(); !s) {
        // When SQLite has already ended the transaction itself, this finds autocommit on and sends
        // no ROLLBACK.
        rollback();
        return s;
    }
    return {};
}

// After errors such as a full disk, SQLite may roll back by itself, and a ROLLBACK would then
// fail; the autocommit test skips it. The sync mode is restored in either case, so this may be
// called with no transaction open.
void Database::rollback()
{
    // Nothing more can be undone when the rollback itself fails; the connection reports it on next use.
    if (m_db && !sqlite3_get_autocommit(m_db))
        (void)exec(QStringLiteral("ROLLBACK"));
    endUnsynced();
}

} // namespace tolvu::model
