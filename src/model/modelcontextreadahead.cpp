// The model context's rows of deferred models read ahead of their first use, a part at a time: here, or
// on a worker through a read-only connection of its own.
#include "modelcontext.h"

#include "database.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include <sys/stat.h>

namespace tolvu::model {

// One part read by the worker: rows of one model in key order; or why the worker ended.
struct ModelContext::AheadPart
{
    int index = 0;
    QList<ModelObject *> objects;
    bool last = false; // the model has no rows after these
    std::shared_ptr<TextPool> texts; // with the last part: the model's texts, the worker done with them
    std::optional<QString> error;
    bool unopened = false; // the store could not be opened a second time
};

// What the worker and the window's thread share. The worker owns `db` and the texts pools while it
// runs a part (busy); the window's thread takes them back once it has stopped.
struct ModelContext::AheadRead
{
    QString path;
    qsizetype rows = 1;
    QList<int> models;      // the deferred models, in the order read
    QList<qint64> startAt;  // beside models: the key read through before the worker began
    std::unique_ptr<Database> db;
    QHash<int, std::shared_ptr<TextPool>> texts;

    std::mutex mutex; // guards what follows
    std::condition_variable idle;
    ModelContext *receiver = nullptr;
    bool cancelled = false;
    bool busy = false;
    bool ended = false;
    int reading = 0;    // in models
    qint64 through = 0; // the key of the last row read of it
    std::deque<AheadPart> parts;

    ~AheadRead()
    {
        for (AheadPart &part : parts)
            qDeleteAll(part.objects);
    }
};

core::Result<bool> ModelContext::loadDeferredPart(qsizetype rows)
{
    if (m_aheadRead) {
        std::optional<AheadPart> part;
        bool ended = false; // the worker's last part
        {
            const std::lock_guard lock(m_aheadRead->mutex);
            if (m_aheadRead->parts.empty())
                return true; // the worker is reading it
            part = std::move(m_aheadRead->parts.front());
            m_aheadRead->parts.pop_front();
            ended = m_aheadRead->ended && m_aheadRead->parts.empty();
        }
        if (part->error || part->unopened) {
            m_aheadUnopenable = part->unopened;
            stopAheadRead(true);
            if (part->error)
                return core::Result<bool>::failure(*part->error);
            // Read here instead.
        } else {
            if (ended)
                stopAheadRead(true);
            if (part->texts)
                m_tables[part->index].aheadTexts = std::move(part->texts);
            return takeDeferredRows(part->index, part->objects, part->last);
        }
    }
    for (int index = 0; index < m_tables.size(); ++index) {
        Table &table = m_tables[index];
        if (!table.deferred)
            continue;
        if (!m_db)
            return core::Result<bool>::failure(QStringLiteral("the store is not open"));
        if (!table.aheadTexts)
            table.aheadTexts = std::make_shared<TextPool>();
        QList<RowReader::Link> links; // none: a deferred model has no relationships
        QList<ModelObject *> read;
        if (const core::Status s = loadTableRows(*storeSchema().at(index), *table.aheadTexts, links, read,
                                                 table.readThrough,
                                                 std::max<qsizetype>(rows, 1));
            !s) {
            discard(read);
            return core::Result<bool>::failure(s.error());
        }
        return takeDeferredRows(index, read, read.size() < std::max<qsizetype>(rows, 1));
    }
    return false;
}

core::Result<bool> ModelContext::takeDeferredRows(int index, const QList<ModelObject *> &read, bool last)
{
    Table &table = m_tables[index];
    for (ModelObject *object : read) {
        if (object->m_context != this) { // read on the worker
            object->m_context = this;
            m_owned->adopt(object);
            m_nextKey = std::max(m_nextKey, object->m_rowKey + 1);
        }
    }
    if (!read.isEmpty())
        table.readThrough = read.last()->m_rowKey;
    // Indexed part by part, so the last part is not left with the whole table's; not beside objects
    // inserted while the rows could not be read, which the indexes hold first.
    table.aheadIndexed = table.aheadIndexed && table.live.isEmpty();
    if (table.aheadIndexed) {
        if (table.readAhead.isEmpty() && !read.isEmpty()) {
            // The span of the keys bounds the number of rows; as the models share the keys, the rows
            // are taken to lie as thick over the span as over this part, with an eighth more, so the id
            // index grows seldom and is not sized for the rows of the other models.
            const core::Result<qint64> lastKey = m_db->integer(
                QStringLiteral("SELECT max(\"pk\") FROM %1").arg(Database::quotedName(storeSchema().at(index)->entity)));
            if (lastKey) {
                const qint64 span = std::max<qint64>(*lastKey - read.first()->m_rowKey + 1, 0);
                const qint64 partSpan = read.last()->m_rowKey - read.first()->m_rowKey + 1;
                const qint64 rows = span / partSpan * read.size() + span % partSpan * read.size() / partSpan;
                const qint64 most = std::max<qint64>(std::min<qint64>(span, 1 << 22), read.size());
                indexOf(table, 0).reserve(qsizetype(std::clamp<qint64>(rows + rows / 8, read.size(), most)));
                // The other indexes, by their values in this part: as many more as the rows are.
                const auto &columns = storeSchema().at(index)->columns;
                for (int c = 1; c < columns.size(); ++c) {
                    if (!columns[c].indexed)
                        continue;
                    QSet<QUuid> values;
                    for (const ModelObject *object : read) {
                        if (const std::optional<QUuid> value = object->indexedValue(c))
                            values.insert(*value);
                    }
                    const qint64 distinct = values.size() * (rows / read.size() + 1);
                    indexOf(table, c).reserve(qsizetype(std::min(distinct + distinct / 8, most)));
                }
            }
        }
        for (ModelObject *object : read) {
            object->linkInverse();
            indexColumns(object);
        }
    }
    table.readAhead.append(read);
    // The last part: the model becomes read as at its first use.
    if (last) {
        if (QString error; !loadTable(index, &error))
            return core::Result<bool>::failure(error);
    }
    return std::any_of(m_tables.cbegin(), m_tables.cend(), [](const Table &t) { return t.deferred; });
}

bool ModelContext::readDeferredOnWorker(qsizetype rows)
{
    if (m_aheadRead || m_aheadUnopenable || !m_db || m_path.isEmpty() || m_path == QLatin1String(":memory:")
        || !QFileInfo::exists(m_path))
        return false;
    auto read = std::make_shared<AheadRead>();
    for (int index = 0; index < m_tables.size(); ++index) {
        Table &table = m_tables[index];
        if (!table.deferred)
            continue;
        read->models.append(index);
        read->startAt.append(table.readThrough);
        read->texts.insert(index, table.aheadTexts ? std::exchange(table.aheadTexts, nullptr)
                                                   : std::make_shared<TextPool>());
    }
    if (read->models.isEmpty())
        return false;
    read->path = m_path;
    read->rows = std::max<qsizetype>(rows, 1);
    read->through = read->startAt.first();
    read->receiver = this;
    m_aheadRead = read;
    core::Executor *executor = m_aheadWorker.get();
    executor->post([read, executor] { readAheadPart(read, executor); });
    return true;
}

bool ModelContext::waitsForDeferredPart() const
{
    if (!m_aheadRead)
        return false;
    const std::lock_guard lock(m_aheadRead->mutex);
    return m_aheadRead->parts.empty();
}

void ModelContext::readAheadPart(const std::shared_ptr<AheadRead> &read, core::Executor *executor)
{
    AheadPart part;
    qint64 through = 0;
    {
        const std::lock_guard lock(read->mutex);
        if (read->cancelled || read->ended)
            return;
        read->busy = true;
        part.index = read->models.at(read->reading);
        through = read->through;
    }
    if (!read->db) {
        auto db = std::make_unique<Database>();
        if (QFileInfo::exists(read->path) && db->open(read->path) && db->exec(QStringLiteral("PRAGMA query_only = ON")))
            read->db = std::move(db);
        else
            part.unopened = true;
    }
    if (read->db) {
        QList<RowReader::Link> links; // none: a deferred model has no relationships
        const core::Status status = readRows(*read->db, *storeSchema().at(part.index), *read->texts.value(part.index),
                                             links, part.objects, through, read->rows);
        if (!status) {
            qDeleteAll(part.objects);
            part.objects.clear();
            part.error = status.error();
        } else if (part.objects.size() < read->rows) {
            part.last = true;
            part.texts = read->texts.take(part.index);
        }
    }
    bool more = false;
    {
        const std::lock_guard lock(read->mutex);
        read->busy = false;
        if (part.error || part.unopened) {
            read->ended = true;
        } else if (part.last) {
            ++read->reading;
            read->ended = read->reading == read->models.size();
            if (!read->ended)
                read->through = read->startAt.at(read->reading);
        } else {
            read->through = part.objects.last()->m_rowKey;
        }
        const bool wake = read->parts.empty();
        read->parts.push_back(std::move(part));
        if (wake && read->receiver) {
            QMetaObject::invokeMethod(
                read->receiver, [receiver = read->receiver] { receiver->aheadPartArrived(); }, Qt::QueuedConnection);
        }
        more = !read->ended && !read->cancelled;
    }
    read->idle.notify_all();
    if (more)
        executor->post([read, executor] { readAheadPart(read, executor); });
}

void ModelContext::aheadPartArrived()
{
    if (m_aheadRead)
        emit deferredPartRead();
}

bool ModelContext::aheadReadHolds(int index) const
{
    const std::lock_guard lock(m_aheadRead->mutex);
    if (std::any_of(m_aheadRead->parts.cbegin(), m_aheadRead->parts.cend(),
                    [index](const AheadPart &part) { return part.index == index; }))
        return true;
    return m_aheadRead->models.indexOf(index) >= m_aheadRead->reading;
}

void ModelContext::stopAheadRead(bool keep)
{
    const std::shared_ptr<AheadRead> read = std::exchange(m_aheadRead, nullptr);
    std::deque<AheadPart> parts;
    {
        std::unique_lock lock(read->mutex);
        read->cancelled = true;
        read->receiver = nullptr;
        read->idle.wait(lock, [&read] { return !read->busy; });
        parts = std::exchange(read->parts, {});
    }
    m_aheadWorker.stop();
    read->db.reset();
    for (auto it = read->texts.begin(); it != read->texts.end(); ++it)
        m_tables[it.key()].aheadTexts = it.value();
    read->texts.clear();
    // Parts not taken yet: in key order after what their models hold; their models stay deferred, and
    // the rows after them are read here.
    for (AheadPart &part : parts) {
        if (part.texts)
            m_tables[part.index].aheadTexts = std::move(part.texts);
        if (!keep || part.error || part.unopened) {
            qDeleteAll(part.objects);
            continue;
        }
        (void)takeDeferredRows(part.index, part.objects, false);
    }
    // Whoever waits for the next part goes on, reading here.
    if (keep)
        QMetaObject::invokeMethod(this, &ModelContext::deferredPartRead, Qt::QueuedConnection);
}

// ---- The launch read ----

namespace launchread {

// What a commit, a checkpoint or a replaced file changes: the store's file and its log, each its
// inode, size and time of change (or that it is missing).
struct FileStamp
{
    struct One
    {
        bool exists = false;
        ino_t inode = 0;
        off_t size = 0;
        timespec changed{};
        bool operator==(const One &other) const
        {
            return exists == other.exists && inode == other.inode && size == other.size
                   && changed.tv_sec == other.changed.tv_sec && changed.tv_nsec == other.changed.tv_nsec;
        }
    };
    One store;
    One log;
    bool operator==(const FileStamp &other) const { return store == other.store && log == other.log; }
};

FileStamp::One stampOne(const QString &path)
{
    FileStamp::One one;
    struct stat info{};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return one;
    one.exists = true;
    one.inode = info.st_ino;
    one.size = info.st_size;
    one.changed = info.st_mtim;
    return one;
}

FileStamp stampOf(const QString &path) { return {stampOne(path), stampOne(path + QStringLiteral("-wal"))}; }

} // namespace launchread

using launchread::FileStamp;
using launchread::stampOf;

struct ModelContext::LaunchRead
{
    QString path;
    QList<int> models; // the models read, by index
    std::thread thread;
    // The thread's until it is joined.
    std::unique_ptr<Database> db; // kept open until taken: its close must not be the store's last
    FileStamp stamp;
    bool read = false;
    QHash<int, QList<ModelObject *>> rows;
    QList<RowReader::Link> links;
    TextPool texts;

    void join()
    {
        if (thread.joinable())
            thread.join();
    }
    ~LaunchRead()
    {
        join();
        for (const QList<ModelObject *> &objects : std::as_const(rows))
            qDeleteAll(objects);
    }
    void run();
};

void ModelContext::LaunchRead::run()
{
    if (!QFileInfo::exists(path))
        return;
    // Another program's file is left as it is, as the store's opening leaves it.
    auto opened = std::make_unique<Database>();
    if (!opened->open(path, checkStoreFile) || !opened->exec(QStringLiteral("PRAGMA query_only = ON")))
        return;
    db = std::move(opened);
    // Stamped before the read's snapshot: a commit after the stamp shows in the stamp at the take,
    // whether or not the snapshot holds it.
    stamp = stampOf(path);
    if (!db->exec(QStringLiteral("BEGIN")))
        return;
    const auto version = db->integer(QStringLiteral("PRAGMA user_version"));
    bool ok = version && *version == kSchemaUserVersion;
    for (int index : std::as_const(models)) {
        if (!ok)
            break;
        ok = bool(readRows(*db, *storeSchema().at(index), texts, links, rows[index], 0, -1));
    }
    (void)db->exec(QStringLiteral("COMMIT"));
    read = ok;
}

std::shared_ptr<ModelContext::LaunchRead> ModelContext::startLaunchRead(const QString &path,
                                                                        const QList<const ModelSchema *> &deferred)
{
    auto read = std::make_shared<LaunchRead>();
    read->path = path;
    const QList<const ModelSchema *> deferrable = ModelContext::deferrable(deferred);
    for (const ModelSchema *schema : storeSchema()) {
        if (!deferrable.contains(schema))
            read->models.append(schema->index);
    }
    read->thread = std::thread([raw = read.get()] { raw->run(); });
    return read;
}

void ModelContext::waitForLaunchRead(LaunchRead &read) { read.join(); }

bool ModelContext::takeLaunchRead(QList<RowReader::Link> &links)
{
    const std::shared_ptr<LaunchRead> read = std::exchange(m_launchRead, nullptr);
    if (!read)
        return false;
    read->join();
    QList<int> models;
    for (const ModelSchema *schema : storeSchema()) {
        if (!m_tables[schema->index].deferred)
            models.append(schema->index);
    }
    if (!read->read || read->path != m_path || read->models != models || !(stampOf(m_path) == read->stamp))
        return false; // its rows go with it
    for (int index : std::as_const(models)) {
        Table &table = m_tables[index];
        table.liveRevision = ++m_liveRevisions;
        for (ModelObject *object : std::as_const(read->rows[index])) {
            object->m_context = this;
            m_owned->adopt(object);
            m_nextKey = std::max(m_nextKey, object->m_rowKey + 1);
        }
        table.live = std::exchange(read->rows[index], {});
    }
    links.append(std::exchange(read->links, {}));
    return true;
}

} // namespace tolvu::model
