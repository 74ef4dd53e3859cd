// The contents an index pass is about to reconcile, read and their cards parsed ahead of it on a worker.
#pragma once

#include "taskextractor.h"

#include <core/executor.h>

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QUuid>
#include <memory>
#include <optional>

namespace tolvu::lifecycle {

// Reads parts of the stored documents' contents through a read-only connection of its own, each part a
// job of a worker (a thread of its own, or the installed core::Executor), and reads their cards as a
// reconcile would. The pass takes a part when it reaches it: a part under way is waited for, one not
// started is taken back and left to the pass to read.
class IndexReadAhead final
{
public:
    // A stored document to read, and what its cards take from it.
    struct Wanted
    {
        qint64 key = 0;
        QUuid id;
        QString title;
    };
    struct Read
    {
        std::optional<QByteArray> content;
        // The cards as a reconcile reads them; none when the reconcile must read them itself (content
        // that needs healing or the slower reader, or none).
        std::optional<TaskCardReading> cards;
    };

    explicit IndexReadAhead(const QString &storePath);
    // Parts not started are dropped; one under way ends first.
    ~IndexReadAhead();
    Q_DISABLE_COPY_MOVE(IndexReadAhead)

    // Hands a part to the worker; parts are numbered by the caller.
    void post(int part, QList<Wanted> wanted);
    // What the worker read of the part, by row key; nothing when it has not started it (it then never
    // will), failed to, or the part was never posted. A part it is reading is waited for with `wait`,
    // else none is returned and the part stays the worker's.
    std::optional<QHash<qint64, Read>> take(int part, bool wait);

private:
    struct Shared;
    static void run(const std::shared_ptr<Shared> &shared, int part);

    std::shared_ptr<Shared> m_shared;
    core::WorkerExecutor m_worker;
};

} // namespace tolvu::lifecycle
