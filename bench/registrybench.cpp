/*
 * Turns a generated library into one full state message and times how a registry client takes it
 * in. The library is written to a store file and serialised while its context is open, then that
 * context is closed. The message is decoded once per run, and the last decoded result feeds both
 * apply measurements. One of them applies it to the file it came from, the other to a new store
 * file per run.
 */
#include "registrybench.h"

#include "benchtable.h"
#include "librarygenerator.h"

#include <core/log.h>
#include <model/document.h>
#include <model/documentstore.h>
#include <model/modelcontext.h>
#include <model/statusdefinition.h>
#include <model/taskschedule.h>
#include <model/taskstore.h>
#include <model/tolvutask.h>
#include <model/workspace.h>
#include <sync/nativeregistryservice.h>
#include <sync/registrymessages.h>
#include <sync/registryrecords.h>

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <memory>

namespace tolvu::bench {

namespace {

// Used both for writing the messages and as the receiving stores' current user, so the two sides
// agree.
const QString kRegistryUser = QStringLiteral("bench-user");

// The "fullState" the registry would send for every row of the context.
QByteArray fullStateOf(model::ModelContext &context)
{
    // The create messages for workspaces and documents wrap their record under a key, so it is
    // taken out here; the payload functions further down return the bare record.
    QJsonArray workspaces;
    for (const model::Workspace *w : context.all<model::Workspace>())
        workspaces.append(sync::createWorkspaceMessage(*w, kRegistryUser).value(QStringLiteral("workspace")));
    QJsonArray documents;
    for (const model::Document *d : context.all<model::Document>())
        documents.append(sync::createDocumentMessage(*d, kRegistryUser).value(QStringLiteral("document")));
    QJsonArray tasks;
    for (const model::TolvuTask *t : context.all<model::TolvuTask>())
        tasks.append(sync::taskPayload(*t));
    QJsonArray schedules;
    for (const model::TaskSchedule *s : context.all<model::TaskSchedule>())
        schedules.append(sync::taskSchedulePayload(*s));
    QJsonArray statuses;
    for (const model::StatusDefinition *s : context.all<model::StatusDefinition>())
        statuses.append(sync::statusDefinitionPayload(*s));
    const QJsonObject message{
        {QStringLiteral("type"), QStringLiteral("fullState")}, {QStringLiteral("workspaces"), workspaces},
        {QStringLiteral("documents"), documents},              {QStringLiteral("tasks"), tasks},
        {QStringLiteral("taskSchedules"), schedules},          {QStringLiteral("statusDefinitions"), statuses},
    };
    return QJsonDocument(message).toJson(QJsonDocument::Compact);
}

// A store with its two stores and a registry client that applies into it.
struct Receiver
{
    // Members are destroyed in reverse order: the service goes before the stores and context it
    // points to, and the stores before the context.
    model::ModelContext context;
    model::DocumentStore documents;
    model::TaskStore tasks;
    sync::NativeRegistryService service{nullptr};

    explicit Receiver(const QString &path)
    {
        (void)context.open(path);
        // The casts give the braced list one element type, without which the loop would not
        // compile.
        for (model::StoreScope *store : {static_cast<model::StoreScope *>(&documents), static_cast<model::StoreScope *>(&tasks)}) {
            store->setModelContext(&context);
            store->setCurrentUserId(kRegistryUser);
            store->setIsAuthResolved(true);
        }
        // Context, user and auth state are set on both stores before this first load.
        documents.refresh();
        tasks.refresh();
        service.setModelContext(&context);
        service.setDocumentStore(&documents);
        service.setTaskStore(&tasks);
    }
};

} // namespace

void benchmarkRegistryFullState(int documentCount, int runs, QTemporaryDir &folder)
{
    core::LogCapture quiet;
    const QString storePath = folder.filePath(QStringLiteral("registry-%1.store").arg(documentCount));
    // Declared outside the block so that it outlives the context, which must be closed before a
    // receiver opens the same file.
    QByteArray text;
    {
        model::ModelContext context;
        if (!context.open(storePath))
            return;
        const int taskCount = generateLibrary(context, {documentCount, 10, 60, 20});
        text = fullStateOf(context);
        // Bytes are divided by 1e6 and shown with one decimal: 12,340,000 bytes print as 12.3 MB.
        print(QStringLiteral("full state of %1 documents, %2 tasks: %3 MB")
                  .arg(documentCount)
                  .arg(taskCount)
                  .arg(double(text.size()) / 1e6, 0, 'f', 1));
    }
    quiet.clear();

    // A failed decode leaves this as it was; if no run succeeds it stays empty and nothing is
    // applied.
    std::optional<sync::ServerMessage> decoded;
    report({QStringLiteral("full state: decode"), documentCount, measure(runs, [&] {
                core::Result<sync::ServerMessage> message = sync::decodeServerMessage(text);
                if (message)
                    decoded = std::move(message.value());
            }), 1000});
    if (!decoded)
        return;

    {
        Receiver holding(storePath);
        report({QStringLiteral("full state: apply, save, refresh (store holds it)"), documentCount,
                measure(runs, [&] {
                    holding.service.dispatchMessage(*decoded);
                    quiet.clear();
                }), 2000});
    }

    // A fresh store file for every run, made before the timed part.
    const int emptyRuns = qMin(runs, 3);
    // Numbers the store files, as in empty-1000-1.store and then empty-1000-2.store, so no run
    // finds rows left by an earlier one.
    int run = 0;
    std::unique_ptr<Receiver> empty;
    report({QStringLiteral("full state: apply, save, refresh (empty store)"), documentCount,
            measure(
                emptyRuns,
                [&] {
                    empty->service.dispatchMessage(*decoded);
                    quiet.clear();
                },
                [&] {
                    // Closes the previous receiver before the next is built; assigning alone would
                    // keep both open for a moment. This step also runs before the first timed
                    // call, which would otherwise dereference null.
                    empty.reset();
                    empty = std::make_unique<Receiver>(folder.filePath(QStringLiteral("empty-%1-%2.store").arg(documentCount).arg(++run)));
                }),
            10000});
}

} // namespace tolvu::bench
