/*
 * Reads stored document contents on a worker while the caller is still busy with earlier parts.
 * post records a part as posted and queues a job; run claims it as reading, queries the store
 * without holding the lock, then publishes the rows as read and wakes whoever waits in take. Both
 * sides meet only in Shared, whose mutex guards the map of parts and the stop flag. A part leaves
 * the map when take hands it over or takes it back.
 */
#include "indexreadahead.h"

#include <model/database.h>
#include <model/document.h>
#include <model/fields.h>

#include <QFileInfo>

#include <condition_variable>
#include <map>
#include <mutex>

namespace tolvu::lifecycle {

// Held by shared_ptr from the reader and from each queued job, so a job never finds its state
// gone.
struct IndexReadAhead::Shared
{
    enum class State { posted, reading, read };
    struct Part
    {
        State state = State::posted;
        QList<Wanted> wanted;
        QHash<qint64, Read> read;
    };

    QString path;
    std::mutex mutex; // guards what follows, up to db
    std::condition_variable partRead;
    std::map<int, Part> parts;
    bool stopped = false;
    // The worker's own; used by one job at a time.
    std::unique_ptr<model::Database> db;
    bool unopenable = false;
};

IndexReadAhead::IndexReadAhead(const QString &storePath) : m_shared(std::make_shared<Shared>())
{
    m_shared->path = storePath;
}

// The flag is set before the worker is stopped, so that jobs still queued return at their first
// check instead of reading.
IndexReadAhead::~IndexReadAhead()
{
    {
        const std::lock_guard lock(m_shared->mutex);
        m_shared->stopped = true;
    }
    m_worker.stop();
}

void IndexReadAhead::post(int part, QList<Wanted> wanted)
{
    {
        const std::lock_guard lock(m_shared->mutex);
        Shared::Part &posted = m_shared->parts[part];
        posted.state = Shared::State::posted;
        posted.wanted = std::move(wanted);
    }
    m_worker.get()->post([shared = m_shared, part] { run(shared, part); });
}

std::optional<QHash<qint64, IndexReadAhead::Read>> IndexReadAhead::take(int part, bool wait)
{
    std::unique_lock lock(m_shared->mutex);
    const auto it = m_shared->parts.find(part);
    if (it == m_shared->parts.end())
        return QHash<qint64, Read>();
    // Erasing the part is what cancels it: its job later finds no entry and returns.
    if (it->second.state == Shared::State::posted) {
        m_shared->parts.erase(it);
        return QHash<qint64, Read>();
    }
    if (!wait && it->second.state != Shared::State::read)
        return std::nullopt;
    // The wait releases the mutex, so other parts may be posted meanwhile; a std::map iterator
    // stays valid through such insertions.
    m_shared->partRead.wait(lock, [&] { return it->second.state == Shared::State::read; });
    QHash<qint64, Read> read = std::move(it->second.read);
    m_shared->parts.erase(it);
    return read;
}

void IndexReadAhead::run(const std::shared_ptr<Shared> &shared, int part)
{
    QList<Wanted> wanted;
    {
        const std::lock_guard lock(shared->mutex);
        const auto it = shared->parts.find(part);
        // Claiming happens under the same lock as this check, so a part is either taken back by
        // take or read here, not both.
        if (shared->stopped || it == shared->parts.end() || it->second.state != Shared::State::posted)
            return;
        it->second.state = Shared::State::reading;
        wanted = std::move(it->second.wanted);
    }
    QHash<qint64, Read> read;
    // The connection is opened by the first job that gets here and kept for later ones. A failed
    // attempt is remembered in unopenable, and from then on parts come back empty without another
    // try.
    if (!shared->db && !shared->unopenable) {
        auto db = std::make_unique<model::Database>();
        if (QFileInfo::exists(shared->path) && db->open(shared->path)
            && db->exec(QStringLiteral("PRAGMA query_only = ON")))
            shared->db = std::move(db);
        else
            shared->unopenable = true;
    }
    if (shared->db && !wanted.isEmpty()) {
        // Points into wanted, which must therefore stay unchanged until the query is done.
        QHash<qint64, const Wanted *> byKey;
        byKey.reserve(wanted.size());
        qint64 lowest = wanted.first().key;
        qint64 highest = lowest;
        for (const Wanted &each : std::as_const(wanted)) {
            byKey.insert(each.key, &each);
            lowest = std::min(lowest, each.key);
            highest = std::max(highest, each.key);
        }
        // One range query serves the whole part. For the keys 3, 9 and 5 it asks for 3 to 9, and
        // the callback drops rows such as 4 that nobody wanted. A wanted key without a row gets no
        // entry in the result.
        static const QString sql = [] {
            const model::ModelSchema &schema = model::Document::staticSchema();
            return QStringLiteral("SELECT \"pk\", %1 FROM %2 WHERE \"pk\" BETWEEN ? AND ?")
                .arg(model::Database::quotedName(schema.columns[model::Document::ContentColumn].name),
                     model::Database::quotedName(schema.entity));
        }();
        read.reserve(wanted.size());
        const core::Status status = shared->db->forEachRow(
            sql,
            [&](const model::RowCursor &row) {
                const Wanted *each = byKey.value(row.int64(0));
                if (!each)
                    return;
                Read &into = read[each->key];
                model::storage::read(row, 1, into.content);
                if (into.content)
                    into.cards = TaskExtractor::readContentAhead(each->id, each->title, *into.content);
            },
            {lowest, highest});
        if (!status)
            read.clear(); // the pass reads them itself
    }
    {
        // Reached after a failure as well: the part must become read even with an empty result, or
        // a waiting take would never wake.
        const std::lock_guard lock(shared->mutex);
        const auto it = shared->parts.find(part);
        if (it != shared->parts.end()) {
            it->second.read = std::move(read);
            it->second.state = Shared::State::read;
        }
    }
    shared->partRead.notify_all();
}

} // namespace tolvu::lifecycle
