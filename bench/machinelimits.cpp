/*
 * Does the bare work of reading a store, parsing JSON and writing a file, using SQLite, simdjson
 * and POSIX calls directly. The store scan and the file write stand alone and keep nothing between
 * calls. The JSON walker copies its input into padded buffers it keeps, parses there and counts
 * the values; for a backup file it parses the whole, then decodes each document's content and
 * walks that as well. As both walks share one set of parsers and buffers, a walker serves one call
 * at a time.
 */
#include "machinelimits.h"

#include <QDir>
#include <QFile>
#include <QUuid>
#include <cstring>
#include <simdjson.h>
#include <sqlite3.h>

#include <fcntl.h>
#include <unistd.h>

namespace tolvu::bench {

namespace {

// Counts the element itself and everything below it, but not object keys: [1, {"a": 2}] gives 4,
// for the array, the 1, the object and the 2.
qint64 visit(simdjson::dom::element element)
{
    qint64 values = 1;
    switch (element.type()) {
    case simdjson::dom::element_type::ARRAY:
        for (simdjson::dom::element child : simdjson::dom::array(element))
            values += visit(child);
        break;
    case simdjson::dom::element_type::OBJECT:
        for (simdjson::dom::key_value_pair field : simdjson::dom::object(element))
            values += visit(field.value);
        break;
    default:
        break;
    }
    return values;
}

} // namespace

qint64 scanStoreRows(const QString &storePath)
{
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(storePath.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        // SQLite usually hands out a handle even when opening fails, and it has to be closed too;
        // closing a null one does nothing.
        sqlite3_close(db);
        return -1;
    }
    // The names are gathered and the statement finalized before any table is read. If the query
    // cannot be prepared, the list stays empty.
    const auto tableNames = [db] {
        QList<QByteArray> names;
        sqlite3_stmt *statement = nullptr;
        sqlite3_prepare_v2(db, "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%'",
                           -1, &statement, nullptr);
        while (statement && sqlite3_step(statement) == SQLITE_ROW)
            names << QByteArray(reinterpret_cast<const char *>(sqlite3_column_text(statement, 0)));
        sqlite3_finalize(statement);
        return names;
    }();
    qint64 rows = 0;
    qint64 bytes = 0;
    for (const QByteArray &table : tableNames) {
        const QByteArray sql = "SELECT * FROM \"" + table + "\" ORDER BY \"pk\"";
        sqlite3_stmt *statement = nullptr;
        // A table whose query does not prepare is passed over and adds no rows; the statement is
        // then null, so there is nothing to finalize.
        if (sqlite3_prepare_v2(db, sql.constData(), int(sql.size()), &statement, nullptr) != SQLITE_OK)
            continue;
        const int columns = sqlite3_column_count(statement);
        while (sqlite3_step(statement) == SQLITE_ROW) {
            ++rows;
            for (int c = 0; c < columns; ++c) {
                switch (sqlite3_column_type(statement, c)) {
                case SQLITE_INTEGER:
                    bytes += sqlite3_column_int64(statement, c) & 1;
                    break;
                case SQLITE_FLOAT:
                    bytes += sqlite3_column_double(statement, c) > 0;
                    break;
                case SQLITE_TEXT:
                    // The text is fetched before its length, since fetching may convert it to
                    // UTF-8 and the length must be that of the converted text.
                    bytes += sqlite3_column_text(statement, c) ? sqlite3_column_bytes(statement, c) : 0;
                    break;
                case SQLITE_BLOB:
                    bytes += sqlite3_column_blob(statement, c) ? sqlite3_column_bytes(statement, c) : 0;
                    break;
                default:
                    break;
                }
            }
        }
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    // Each addend is zero or more, so an opened store returns its rows, 0 when it has none. The
    // test makes the result depend on the values read.
    return bytes >= 0 ? rows : -1;
}

// The parsers and the padded buffers they read, kept from one call to the next so that a run measures
// parsing rather than allocating.
struct JsonWalker::Parsers
{
    // Two parsers, because a parse discards the parser's previous document: walkBackupFile still
    // iterates over the outer one while walk parses each content with the inner.
    simdjson::dom::parser outer;
    simdjson::dom::parser inner;
    QByteArray file;
    QByteArray json;
};

namespace {

// Room for `size` bytes and the padding simdjson reads past the end.
char *paddedRoom(QByteArray &buffer, qint64 size)
{
    // The buffer only grows, so a small text after a large one allocates nothing. The pointer
    // returned holds until the same buffer is resized.
    if (buffer.size() < size + qint64(simdjson::SIMDJSON_PADDING))
        buffer.resize(qsizetype(size) + qsizetype(simdjson::SIMDJSON_PADDING));
    return buffer.data();
}

} // namespace

JsonWalker::JsonWalker() : m_parsers(std::make_unique<Parsers>()) {}

// Defined here, where Parsers is complete; the header only declares it, and unique_ptr needs the
// full type to delete it.
JsonWalker::~JsonWalker() = default;

qint64 JsonWalker::walk(const QByteArray &json)
{
    char *room = paddedRoom(m_parsers->json, json.size());
    std::memcpy(room, json.constData(), size_t(json.size()));
    simdjson::dom::element root;
    // `false` tells simdjson not to make a padded copy of its own, which is allowed only because
    // paddedRoom left the space. Empty input is a parse error and gives -1.
    if (m_parsers->inner.parse(room, size_t(json.size()), false).get(root) != simdjson::SUCCESS)
        return -1;
    return visit(root);
}

qint64 JsonWalker::walkBackupFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    const qint64 size = file.size();
    char *room = paddedRoom(m_parsers->file, size);
    if (file.read(room, size) != size)
        return -1;
    simdjson::dom::element root;
    if (m_parsers->outer.parse(room, size_t(size), false).get(root) != simdjson::SUCCESS)
        return -1;
    // A content string counts once here as a plain string, then its decoded values are added
    // below. {"documents":[{"content":"WzFd"}]} gives 4, and the decoded [1] adds 2, making 6.
    qint64 values = visit(root);
    simdjson::dom::array documents;
    if (root["documents"].get(documents) != simdjson::SUCCESS)
        return values;
    for (simdjson::dom::element document : documents) {
        std::string_view content;
        if (document["content"].get(content) != simdjson::SUCCESS)
            continue;
        // fromRawData wraps the parser's string without copying it; the decoded bytes are a
        // separate array.
        const QByteArray json = QByteArray::fromBase64(QByteArray::fromRawData(content.data(), qsizetype(content.size())));
        values += walk(json);
    }
    return values;
}

bool writeBytes(const QString &folder, qint64 bytes)
{
    const QByteArray path = QDir(folder).filePath(QStringLiteral("limit-%1.json").arg(QUuid::createUuid().toString(QUuid::WithoutBraces))).toLocal8Bit();
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    const QByteArray block(1 << 20, 'x');
    bool written = true;
    for (qint64 left = bytes; left > 0 && written;) {
        const qsizetype chunk = qsizetype(qMin<qint64>(left, block.size()));
        // A short write counts as a failure and ends the loop. For 2.5 MiB the chunks are 1, 1 and
        // 0.5 MiB.
        written = ::write(fd, block.constData(), size_t(chunk)) == chunk;
        left -= chunk;
    }
    // fsync stands first so that it runs even after a failed write; either failure makes the
    // result false, and the file is closed and removed in both cases.
    written = ::fsync(fd) == 0 && written;
    ::close(fd);
    ::unlink(path.constData());
    return written;
}

} // namespace tolvu::bench
