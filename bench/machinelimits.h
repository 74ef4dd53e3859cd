// The machine's limit for the store's hot paths: the least work that reads, parses or writes the same bytes.
#pragma once

#include <QByteArray>
#include <QString>
#include <memory>

namespace tolvu::bench {

// Steps every row of every table of the store with the SQLite C API, reading each column by its type;
// returns the number of rows read, or -1 when the store cannot be opened.
qint64 scanStoreRows(const QString &storePath);

// Parses JSON with simdjson and visits every value; reuses its buffers from one call to the next.
class JsonWalker final
{
public:
    JsonWalker();
    ~JsonWalker();
    JsonWalker(const JsonWalker &) = delete;
    JsonWalker &operator=(const JsonWalker &) = delete;

    // The number of values visited; -1 when the text is not JSON.
    qint64 walk(const QByteArray &json);
    // Reads the backup file and visits its values, and each document's content decoded and walked as
    // editor JSON.
    qint64 walkBackupFile(const QString &path);

private:
    struct Parsers;
    std::unique_ptr<Parsers> m_parsers;
};

// Writes that many bytes to a new file in the folder, flushed to the disk as a saved file is, and removes it.
bool writeBytes(const QString &folder, qint64 bytes);

} // namespace tolvu::bench
