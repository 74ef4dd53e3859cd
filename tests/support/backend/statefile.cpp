/*
 * Mirrors the backend's state into one SQLite table of kind, key and value. open() either loads
 * the stored records into the state, the identity service and the API endpoints, or, when the
 * table is empty, takes over what the backend already holds. It then installs commit() as the
 * backend's commit hook. commit() compares freshly collected records with m_written, the copy of
 * what the file holds, adds the rows the state reports as changed, and writes the difference in
 * one transaction.
 */
#include "statefile.h"

#include "apiendpoints.h"
#include "identityservice.h"
#include "testbackend.h"

#include <QFile>
#include <QJsonDocument>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

namespace tolvu::testsupport {

namespace {

// Runs a statement with text parameters; the statement's error, or empty.
QString runStatement(sqlite3 *db, const char *sql, const QList<QByteArray> &texts, bool blobLast = false)
{
    sqlite3_stmt *statement = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) != SQLITE_OK)
        return QString::fromUtf8(sqlite3_errmsg(db));
    for (int i = 0; i < texts.size(); ++i) {
        const QByteArray &text = texts.at(i);
        // SQLite numbers parameters from 1, hence i + 1: with three texts and blobLast, the third
        // goes to parameter 3 as a blob. SQLITE_TRANSIENT makes SQLite take its own copy of the
        // bytes.
        const int bound = blobLast && i == texts.size() - 1
            ? sqlite3_bind_blob(statement, i + 1, text.constData(), int(text.size()), SQLITE_TRANSIENT)
            : sqlite3_bind_text(statement, i + 1, text.constData(), int(text.size()), SQLITE_TRANSIENT);
        if (bound != SQLITE_OK) {
            sqlite3_finalize(statement);
            return QString::fromUtf8(sqlite3_errmsg(db));
        }
    }
    const int stepped = sqlite3_step(statement);
    QString error;
    if (stepped != SQLITE_DONE && stepped != SQLITE_ROW)
        error = QString::fromUtf8(sqlite3_errmsg(db));
    sqlite3_finalize(statement);
    return error;
}

StateRecords readRecords(sqlite3 *db, QString *error)
{
    StateRecords records;
    sqlite3_stmt *statement = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT kind, key, value FROM records", -1, &statement, nullptr) != SQLITE_OK) {
        *error = QString::fromUtf8(sqlite3_errmsg(db));
        return {};
    }
    int stepped;
    while ((stepped = sqlite3_step(statement)) == SQLITE_ROW) {
        // QByteArray copies the column's bytes here, which matters because SQLite's pointer is
        // valid just until the next step.
        const auto text = [statement](int column) {
            return QByteArray(reinterpret_cast<const char *>(sqlite3_column_blob(statement, column)),
                              sqlite3_column_bytes(statement, column));
        };
        records.insert({QString::fromUtf8(text(0)), QString::fromUtf8(text(1))}, text(2));
    }
    // The loop also ends on a read error; SQLITE_DONE alone means that the whole table was read.
    if (stepped != SQLITE_DONE)
        *error = QString::fromUtf8(sqlite3_errmsg(db));
    sqlite3_finalize(statement);
    return records;
}

// The primary key is what lets INSERT OR REPLACE in commit() overwrite a record instead of adding
// a second one.
const char schema[] = "CREATE TABLE IF NOT EXISTS records (kind TEXT NOT NULL, key TEXT NOT NULL, value BLOB NOT NULL, "
                      "PRIMARY KEY (kind, key)) WITHOUT ROWID";

} // namespace

StateFile::StateFile(TestBackend *backend) : m_backend(backend) {}

StateFile::~StateFile()
{
    // The hook captures this object, so it is taken out of the backend before the database closes.
    if (m_db) {
        m_backend->setCommit({});
        sqlite3_close(m_db);
    }
}

QString StateFile::lastError() const
{
    return QString::fromUtf8(sqlite3_errmsg(m_db));
}

QString StateFile::exec(const char *sql)
{
    return sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr) == SQLITE_OK ? QString() : lastError();
}

QString StateFile::open(const QString &path)
{
    if (m_db)
        return QStringLiteral("a state file is open already");
    const QByteArray name = QFile::encodeName(path);
    // Made by its owner for its owner alone: it holds the digests of session tokens and credentials.
    const int fd = ::open(name.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return QStringLiteral("cannot open %1").arg(path);
    ::close(fd);
    if (sqlite3_open_v2(name.constData(), &m_db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        // SQLite can return a handle even when opening fails; it carries the error message and
        // still has to be closed.
        const QString error = m_db ? lastError() : QStringLiteral("cannot open %1").arg(path);
        sqlite3_close(m_db);
        m_db = nullptr;
        return error;
    }
    sqlite3_busy_timeout(m_db, 5000);
    // WAL with synchronous=NORMAL: a commit survives the death of the process, which is what this
    // file is for (not a power cut).
    for (const char *sql : {"PRAGMA journal_mode=WAL", "PRAGMA synchronous=NORMAL", schema}) {
        if (const QString error = exec(sql); !error.isEmpty())
            return error;
    }
    QString error;
    const StateRecords stored = readRecords(m_db, &error);
    if (!error.isEmpty())
        return error;
    // A file with records wins over the backend's current state. The services get the same full
    // map and are skipped where the backend has none.
    if (!stored.isEmpty()) {
        m_backend->state().loadRecords(stored);
        if (IdentityService *identity = identityService(*m_backend))
            identity->loadRecords(stored);
        if (ApiEndpoints *api = apiEndpoints(*m_backend))
            api->loadRecords(stored);
        m_written = stored;
        // Rows must not stay in m_written: recordsWithoutRows() does not list them, so the
        // deletion loop in commit() would remove every stored row.
        m_written.removeIf([](const auto &it) { return it.key().first == QLatin1String("row"); });
    } else {
        // Rows held before the file was opened were not reported as changes to it, so they are all
        // marked for the first commit.
        m_backend->state().markAllRowsChanged();
    }
    if (error = commit(); !error.isEmpty())
        return error;
    // The backend calls this before it sends a frame or response. Without a failure handler the
    // process ends here, so nothing is sent about a change that was not stored.
    m_backend->setCommit([this] {
        if (const QString failed = commit(); !failed.isEmpty()) {
            if (m_failed) {
                m_failed(failed);
            } else {
                std::fprintf(stderr, "the state file cannot be written: %s\n", qPrintable(failed));
                std::_Exit(1);
            }
        }
    });
    return {};
}

StateRecords StateFile::recordsWithoutRows() const
{
    StateRecords records;
    m_backend->state().saveRecords(records);
    if (const IdentityService *identity = identityService(*m_backend))
        identity->saveRecords(records);
    if (const ApiEndpoints *api = apiEndpoints(*m_backend))
        api->saveRecords(records);
    return records;
}

StateRecords StateFile::snapshot() const
{
    // Collects every row from the state instead of calling takeChangedRows(), which leaves the
    // pending changes to the next commit().
    StateRecords records = recordsWithoutRows();
    m_backend->state().saveRows(records);
    return records;
}

QString StateFile::commit()
{
    if (!m_db)
        return QStringLiteral("no state file is open");
    StateRecords now = recordsWithoutRows();
    const QMap<QString, std::optional<QJsonObject>> rows = m_backend->state().takeChangedRows();
    // The hook runs for many frames and responses that change nothing; those cost no transaction
    // and do not raise m_transactions.
    if (rows.isEmpty() && now == m_written)
        return {};
    // IMMEDIATE takes the write lock at the start, so a conflict with another writer shows up here
    // and not halfway through the changes.
    if (const QString error = exec("BEGIN IMMEDIATE"); !error.isEmpty())
        return error;
    QString error;
    const auto put = [this](const QString &kind, const QString &key, const QByteArray &value) {
        return runStatement(m_db, "INSERT OR REPLACE INTO records (kind, key, value) VALUES (?, ?, ?)",
                            {kind.toUtf8(), key.toUtf8(), value}, true);
    };
    const auto remove = [this](const QString &kind, const QString &key) {
        return runStatement(m_db, "DELETE FROM records WHERE kind = ? AND key = ?", {kind.toUtf8(), key.toUtf8()});
    };
    // With A=1, B=2 in m_written and B=3, C=4 in now, this loop writes B and C, and the next one
    // deletes A.
    for (auto it = now.cbegin(); it != now.cend() && error.isEmpty(); ++it) {
        const auto old = m_written.constFind(it.key());
        if (old == m_written.cend() || old.value() != it.value())
            error = put(it.key().first, it.key().second, it.value());
    }
    for (auto it = m_written.cbegin(); it != m_written.cend() && error.isEmpty(); ++it) {
        if (!now.contains(it.key()))
            error = remove(it.key().first, it.key().second);
    }
    const QString rowKind = QStringLiteral("row");
    for (auto it = rows.cbegin(); it != rows.cend() && error.isEmpty(); ++it) {
        // A row without a value has been deleted in the state, so its record goes too.
        error = it.value() ? put(rowKind, it.key(), QJsonDocument(*it.value()).toJson(QJsonDocument::Compact))
                           : remove(rowKind, it.key());
    }
    if (error.isEmpty())
        error = exec("COMMIT");
    if (!error.isEmpty()) {
        // The first error is the one returned. m_written is left alone and still describes the
        // file's records other than rows.
        exec("ROLLBACK");
        return error;
    }
    m_written = std::move(now);
    ++m_transactions;
    return {};
}

StateRecords StateFile::read(const QString &path)
{
    sqlite3 *db = nullptr;
    StateRecords records;
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_busy_timeout(db, 5000);
        QString error;
        records = readRecords(db, &error);
    }
    // Reached after a failed open as well, since a handle may exist then; closing a null one does
    // nothing.
    sqlite3_close(db);
    return records;
}

} // namespace tolvu::testsupport
