/*
 * Backs up a library from one fixed view of its store, in steps that each do a limited piece of
 * work. After begin, repeated step calls move through the stages of start, documents, statuses,
 * schedules, tasks and end. Rows read from the store are merged by key with the records of unsaved
 * rows, and hand turns each record into a job, which reaches the writing thread in batches.
 * Workspaces are loaded first, because documents link to them, but written last. The first failure
 * is kept in error and ends the run, and the service hears of progress and of the end through
 * queued calls.
 */
#include "backupworkerrun.h"

#include <core/clock.h>
#include <core/filereplace.h>
#include <model/document.h>
#include <model/modelcontext.h>
#include <model/statusdefinition.h>
#include <model/taskschedule.h>
#include <model/tolvutask.h>

#include <QFileInfo>
#include <limits>

namespace tolvu::lifecycle {

namespace {

// The columns a row of the model is read with, as the context loads it: its key, then every column
// but the lazy ones; an object loads them through its own field list.
QString loadedColumns(const model::ModelSchema &schema)
{
    // The key sits at column 0, so readers over such a row start at column 1. Columns a caller
    // appends follow the last one loaded here.
    QStringList names{model::Database::quotedName(u"pk")};
    for (const model::ColumnInfo &column : schema.columns) {
        if (!column.lazy)
            names.append(model::Database::quotedName(column.name));
    }
    return names.join(QStringLiteral(", "));
}

} // namespace

// A removed key gets an empty entry, an inserted or changed row a finished record; a key in
// several lists keeps what was assigned last. The result corrects the stored row count: 3 inserted
// and 1 removed rows give 2. Changed rows are left out of it, as the store already counts them.
template <typename T, typename Record>
int LocalBackupService::StoredRun::takeUnsaved(const model::ModelContext &context, Unsaved<Record> &into)
{
    const model::ModelContext::UnsavedRows rows = context.unsavedRowsOf(T::staticSchema());
    for (const qint64 key : rows.removedKeys)
        into.insert_or_assign(key, std::nullopt);
    for (const QList<model::ModelObject *> *objects : {&rows.inserted, &rows.written}) {
        for (const model::ModelObject *object : *objects)
            into.insert_or_assign(object->rowKey(), Record(*static_cast<const T *>(object)));
    }
    return int(rows.inserted.size() - rows.removedKeys.size());
}

bool LocalBackupService::StoredRun::begin(model::ModelContext &context, const QString &filePath)
{
    const QString path = context.path();
    // An in-memory store belongs to its own connection, so a second one could not read it; the run
    // needs a file.
    if (path.isEmpty() || path == QLatin1String(":memory:") || !QFileInfo(path).isFile())
        return false;
    // A save with the store's writer is neither unsaved nor in the store yet: it goes in first.
    (void)context.finishWriterSave();
    // Kept in a local until the transaction stands, so a failed attempt leaves m_db unset.
    // SQLite's plain BEGIN is deferred and takes no snapshot by itself, which is why a count
    // follows whose value nobody uses.
    auto db = std::make_unique<model::Database>();
    // The first read fixes what the transaction sees: the store as saved by now.
    if (!db->open(path) || !db->exec(QStringLiteral("PRAGMA query_only = ON")) || !db->exec(QStringLiteral("BEGIN"))
        || !db->integer(QStringLiteral("SELECT count(*) FROM sqlite_master")))
        return false;
    m_db = std::move(db);
    // Must follow the snapshot with no save in between: a row saved between the two would be
    // missing from the snapshot and no longer be listed as unsaved, so the backup would lose it.
    m_unsavedBalance = takeUnsaved<model::Document>(context, m_unsavedDocuments)
        + takeUnsaved<model::Workspace>(context, m_unsavedWorkspaces)
        + takeUnsaved<model::StatusDefinition>(context, m_unsavedStatuses)
        + takeUnsaved<model::TaskSchedule>(context, m_unsavedSchedules)
        + takeUnsaved<model::TolvuTask>(context, m_unsavedTasks);
    m_filePath = filePath;
    fileName = QFileInfo(filePath).fileName();
    // The time goes into the file when start makes the writer, but it is taken here to match the
    // snapshot.
    m_createdAt = core::Clock::currentTime();
    return true;
}

void LocalBackupService::StoredRun::tellService(std::function<void(LocalBackupService *)> call)
{
    // Held while the call is queued, so that cancel, which clears m_service under the same mutex,
    // cannot slip in between the test and the queuing. The calls passed in capture plain values
    // and not the run, which may be gone when they execute.
    const std::lock_guard lock(m_mutex);
    if (!m_service)
        return;
    LocalBackupService *service = m_service;
    QMetaObject::invokeMethod(service, [service, call = std::move(call)] { call(service); }, Qt::QueuedConnection);
}

void LocalBackupService::StoredRun::sendBatch()
{
    // The exchange leaves a properly empty vector to fill again; postAll ignores an empty batch.
    m_records->postAll(std::exchange(m_batch, {}));
}

// Chooses the writer's method by record type at compile time, with workspaces as the remaining
// case. The job owns its record, because it runs later on the writing thread, when the reading has
// moved on.
template <typename Record>
void LocalBackupService::StoredRun::hand(Record record, int *written)
{
    if constexpr (std::is_same_v<Record, BackupDocument>)
        post([record = std::move(record)](BackupFileWriter &writer, QSaveFile &) { writer.addDocument(record); });
    else if constexpr (std::is_same_v<Record, BackupStatus>)
        post([record = std::move(record)](BackupFileWriter &writer, QSaveFile &) { writer.addStatus(record); });
    else if constexpr (std::is_same_v<Record, BackupSchedule>)
        post([record = std::move(record)](BackupFileWriter &writer, QSaveFile &) { writer.addSchedule(record); });
    else if constexpr (std::is_same_v<Record, BackupTask>)
        post([record = std::move(record)](BackupFileWriter &writer, QSaveFile &) { writer.addTask(record); });
    else
        post([record = std::move(record)](BackupFileWriter &writer, QSaveFile &) { writer.addWorkspace(record); });
    // Counts records handed over, not yet written; statuses, schedules and tasks pass no counter.
    if (written)
        ++*written;
    // With 10,000 records the service is told twice, at 4,096 and at 8,192.
    if (++m_completed % kRecordsPerProgress == 0) {
        tellService([serial = serial, completed = m_completed, total = total](LocalBackupService *service) {
            service->storedRunProgress(serial, completed, total);
        });
    }
}

void LocalBackupService::StoredRun::link(model::RowReader &reader) const
{
    // Turns the workspace keys a load left open into pointers; an unknown key gives null. Without
    // the clear below, a reader used for the next row would assign these links again.
    for (const model::RowReader::Link &target : std::as_const(reader.pendingLinks))
        target.assign(target.member, m_workspaceOfKey.value(target.key));
    reader.pendingLinks.clear();
}

// Merges two key-ordered sources: smaller unsaved keys go out before a stored row, and an entry
// with the row's own key replaces or drops it. Stored keys 3, 5, 8 with unsaved 4, 5 (removed) and
// 9 come out as 3, 4, 8, 9. False means finished or failed, so callers must look at error too.
template <typename T, typename Record, typename Complete>
bool LocalBackupService::StoredRun::readPart(Unsaved<Record> &unsaved, const QString &moreColumns,
                                             const Complete &complete, int *written)
{
    const model::ModelSchema &schema = T::staticSchema();
    const QString sql = QStringLiteral("SELECT %1%2 FROM %3 WHERE \"pk\" > ? ORDER BY \"pk\" LIMIT ?")
                            .arg(loadedColumns(schema), moreColumns, model::Database::quotedName(schema.entity));
    // One object takes each row in turn: its fields are all read again (its lazy ones set by complete).
    const std::unique_ptr<model::ModelObject> blank(schema.createBlank());
    T &object = static_cast<T &>(*blank);
    model::RowReader reader{nullptr, 1, &schema.columns, 0, &m_texts, {}};
    const auto handUnsavedBefore = [&](qint64 key) {
        for (auto it = unsaved.begin(); it != unsaved.end() && it->first < key; it = unsaved.erase(it)) {
            if (it->second)
                hand(std::move(*it->second), written);
        }
    };
    qint64 rows = 0;
    const core::Status read = m_db->forEachRow(
        sql,
        [&](const model::RowCursor &row) {
            ++rows;
            const qint64 key = row.int64(0);
            // Moved on before the row is judged, so a replaced or removed row is not read again by
            // the next part.
            m_afterKey = key;
            handUnsavedBefore(key);
            if (const auto it = unsaved.find(key); it != unsaved.end()) {
                if (it->second)
                    hand(std::move(*it->second), written);
                unsaved.erase(it);
                return;
            }
            reader.row = &row;
            reader.next = 1;
            reader.field = 0;
            object.loadValues(reader);
            complete(object, row, reader);
            hand(Record(object), written);
        },
        {m_afterKey, kRowsPerPart});
    if (!read) {
        fail(read.error());
        return false;
    }
    // A full part may have more behind it. A table of exactly 2,048 rows takes a second part,
    // which reads none and finishes below.
    if (rows == kRowsPerPart)
        return true;
    // What is left has keys beyond the last stored row, such as rows inserted since. The position
    // then goes back to 0 for the next model.
    handUnsavedBefore(std::numeric_limits<qint64>::max());
    m_afterKey = 0;
    return false;
}

bool LocalBackupService::StoredRun::start()
{
    // A failed count gives 0 and sets error; the check after the workspaces are read then ends the
    // start before a file is opened.
    const auto count = [this](const model::ModelSchema &schema) -> qint64 {
        const core::Result<qint64> rows =
            m_db->integer(QStringLiteral("SELECT count(*) FROM %1").arg(model::Database::quotedName(schema.entity)));
        if (!rows)
            fail(rows.error());
        return rows ? *rows : 0;
    };
    const qint64 rows = count(model::Document::staticSchema()) + count(model::Workspace::staticSchema())
        + count(model::StatusDefinition::staticSchema()) + count(model::TaskSchedule::staticSchema())
        + count(model::TolvuTask::staticSchema());
    // One more than the records expected: 1,000 stored rows with 5 inserted and 2 removed give
    // 1,004.
    total = int(rows + m_unsavedBalance) + 1;

    const model::ModelSchema &schema = model::Workspace::staticSchema();
    model::RowReader reader{nullptr, 1, &schema.columns, 0, &m_texts, {}};
    const core::Status read = m_db->forEachRow(
        QStringLiteral("SELECT %1 FROM %2 ORDER BY \"pk\"")
            .arg(loadedColumns(schema), model::Database::quotedName(schema.entity)),
        [&](const model::RowCursor &row) {
            // Each workspace has its own allocation, so the pointers in m_workspaceOfKey and the
            // links still pending stay valid while the vector grows.
            std::unique_ptr<model::Workspace> workspace(static_cast<model::Workspace *>(schema.createBlank()));
            reader.row = &row;
            reader.next = 1;
            reader.field = 0;
            workspace->loadValues(reader);
            m_workspaceOfKey.insert(row.int64(0), workspace.get());
            m_storedWorkspaces.emplace_back(row.int64(0), std::move(workspace));
        });
    if (!read)
        fail(read.error());
    if (error)
        return false;
    link(reader); // parents, once every workspace is read

    m_file = std::make_unique<QSaveFile>(m_filePath);
    if (!m_file->open(QIODevice::WriteOnly)) {
        fail(writeFailed());
        return false;
    }
    // The writing thread starts as soon as m_records is made and holds plain pointers to the
    // writer and the file, so both must exist before it.
    m_writer = std::make_unique<BackupFileWriter>(m_file.get(), 1, m_createdAt);
    m_records = std::make_unique<BackupRecordWriterThread>(m_writer.get(), m_file.get());
    tellService([serial = serial, total = total](LocalBackupService *service) {
        service->storedRunProgress(serial, 0, total);
    });
    return true;
}

bool LocalBackupService::StoredRun::end()
{
    // Stored workspaces fill the gaps in the unsaved map, which then yields all of them in key
    // order. An entry already there wins, be it a newer record or the mark of a removal.
    for (auto &[key, workspace] : m_storedWorkspaces) {
        const auto unsaved = m_unsavedWorkspaces.find(key);
        if (unsaved == m_unsavedWorkspaces.end())
            m_unsavedWorkspaces.emplace(key, BackupWorkspace(*workspace));
    }
    for (auto &[key, workspace] : m_unsavedWorkspaces) {
        if (workspace)
            hand(std::move(*workspace), &workspaces);
    }
    // The last batch must go ahead of the finishing job, since jobs run in order. After a failed
    // write that job is skipped and m_ended stays empty, which the test below counts as a failure
    // as well.
    sendBatch();
    m_records->post([this](BackupFileWriter &writer, QSaveFile &file) { m_ended = writer.finish() && file.flush(); });
    m_records->drain();
    if (!m_ended.value_or(false)) {
        fail(writeFailed());
        return false;
    }
    // The run ends with the read: the store's log can be copied into it again.
    m_db.reset();
    if (QString failure; !core::commitSaveFile(*m_file, &failure)) {
        fail(failure.isEmpty()
                 ? writeFailed()
                 : QStringLiteral("Could not write backup file ") + fileName + QStringLiteral(": ") + failure);
        return false;
    }
    return true;
}

bool LocalBackupService::StoredRun::step()
{
    if (m_cancelled)
        return false;
    // A write that failed on the other thread is noticed here, at the next step, and stops further
    // reading. There is no m_records before start has made it.
    if (m_records && m_records->failed())
        fail(writeFailed());
    const auto completeNothing = [](auto &, const model::RowCursor &, model::RowReader &) {};
    bool more = !error;
    if (more) {
        switch (m_stage) {
        case Stage::Start:
            more = start();
            m_stage = Stage::Documents;
            break;
        case Stage::Documents: {
            // Content comes before plain text, and the reads below rely on that order: reader.next
            // is the first column after the loaded ones, reader.next + 1 the second.
            static const QString lazy = []() -> QString {
                const auto &columns = model::Document::staticSchema().columns;
                using model::Database;
                return QStringLiteral(", ") + Database::quotedName(columns[model::Document::ContentColumn].name)
                    + QStringLiteral(", ") + Database::quotedName(columns[model::Document::PlainTextColumn].name);
            }();
            const auto complete = [this](model::Document &document, const model::RowCursor &row,
                                         model::RowReader &reader) {
                std::optional<QByteArray> content;
                model::storage::read(row, reader.next, content);
                QString plainText;
                model::storage::read(row, reader.next + 1, plainText);
                document.setContent(content);
                document.setPlainText(plainText);
                link(reader);
            };
            if (!readPart<model::Document>(m_unsavedDocuments, lazy, complete, &documents) && !error) {
                // The section change travels in the same batch as the records, so it reaches the
                // writer after the last document.
                post([](BackupFileWriter &writer, QSaveFile &) { writer.beginStatuses(); });
                m_stage = Stage::Statuses;
            }
            break;
        }
        case Stage::Statuses:
            if (!readPart<model::StatusDefinition>(m_unsavedStatuses, QString(), completeNothing) && !error) {
                post([](BackupFileWriter &writer, QSaveFile &) { writer.beginSchedules(); });
                m_stage = Stage::Schedules;
            }
            break;
        case Stage::Schedules:
            if (!readPart<model::TaskSchedule>(m_unsavedSchedules, QString(), completeNothing) && !error) {
                post([](BackupFileWriter &writer, QSaveFile &) { writer.beginTasks(); });
                m_stage = Stage::Tasks;
            }
            break;
        case Stage::Tasks:
            if (!readPart<model::TolvuTask>(m_unsavedTasks, QString(), completeNothing) && !error)
                m_stage = Stage::End;
            break;
        case Stage::End:
            // The result can be ignored, because a failure is in error and the run is over either
            // way.
            end();
            more = false;
            break;
        }
        more = more && !error;
    }
    if (more) {
        // A part of 2,048 rows makes about 8 batches of 256. The wait below holds the reading
        // until fewer than 78 hand-overs (20,000 / 256) are queued.
        sendBatch();
        // Records wait for the writing thread in memory: the reading waits while many do.
        m_records->waitBelow(kMostWaiting);
        return true;
    }
    tellService([serial = serial](LocalBackupService *service) { service->endStoredRun(serial); });
    return false;
}

} // namespace tolvu::lifecycle
