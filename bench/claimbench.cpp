/*
 * Measures how long it takes to give an offline library's unowned documents and tasks to a user
 * who signs in for the first time. The library is generated once and closed; each run then claims
 * a fresh copy of it, because a claim changes the store it works on. The row sets the claim beside
 * a plain scan of the claimed store's rows.
 */
#include "claimbench.h"

#include "benchtable.h"
#include "librarygenerator.h"
#include "machinelimits.h"

#include <core/log.h>
#include <model/documentstore.h>
#include <model/modelcontext.h>
#include <model/taskstore.h>
#include <sync/claimunowneddata.h>
#include <sync/nativeregistryservice.h>
#include <sync/registryoutbox.h>

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <memory>

namespace tolvu::bench {

namespace {

const QString kClaimUser = QStringLiteral("user_claim_bench");

// A copy of the offline library open with its stores scoped to the person who just signed in, and a
// registry client of that person without a socket: every claimed row goes to its outbox.
struct ClaimSetup
{
    // Declared first and so destroyed last, after the stores and the registry that were handed its
    // address.
    model::ModelContext context;
    model::DocumentStore documents;
    model::TaskStore tasks;
    sync::NativeRegistryService registry{nullptr};

    explicit ClaimSetup(const QString &path)
    {
        (void)context.open(path);
        // The casts give the list one element type, so both stores get the same scope. The
        // refreshes come after it, once context, user and resolved sign-in are set.
        for (model::StoreScope *store :
             {static_cast<model::StoreScope *>(&documents), static_cast<model::StoreScope *>(&tasks)}) {
            store->setModelContext(&context);
            store->setCurrentUserId(kClaimUser);
            store->setIsAuthResolved(true);
        }
        documents.refresh();
        tasks.refresh();
        registry.setModelContext(&context);
        registry.setDocumentStore(&documents);
        registry.setTaskStore(&tasks);
        registry.setUserId(kClaimUser);
    }

    // The result holds plain pointers into this setup and must not outlive it.
    sync::ClaimTargets targets() { return {&context, &registry, &documents, &tasks}; }
};

// QFile::copy does not overwrite, so the old target goes first. Its "-wal" file is removed even
// when the source has none, or a log from the previous run would sit beside the new copy.
bool copyStore(const QString &from, const QString &to)
{
    for (const QString &suffix : {QString(), QStringLiteral("-wal")}) {
        QFile::remove(to + suffix);
        if (QFile::exists(from + suffix) && !QFile::copy(from + suffix, to + suffix))
            return false;
    }
    return true;
}

} // namespace

void benchmarkFirstClaim(int documentCount, int runs, QTemporaryDir &folder)
{
    core::LogCapture quiet;
    const QString libraryPath = folder.filePath(QStringLiteral("offline-%1.store").arg(documentCount));
    int taskCount = 0;
    {
        // The block closes the library before its files are copied.
        model::ModelContext context;
        if (!context.open(libraryPath))
            return;
        LibraryShape shape{documentCount, 10, 60, 20};
        // With no owner on the rows, the claim has something to take.
        shape.owner.clear();
        taskCount = generateLibrary(context, shape);
    }
    quiet.clear();

    const QString claimPath = folder.filePath(QStringLiteral("claim-%1.store").arg(documentCount));
    std::unique_ptr<ClaimSetup> setup;
    qsizetype messages = 0;
    // At most three runs: 7 asked for gives 3, 2 gives 2. The second function runs first each
    // time, so setup is filled when the claim starts.
    const QList<double> samples = measure(
        qMin(runs, 3),
        [&] {
            sync::claimUnownedDocuments(kClaimUser, setup->targets());
            sync::claimUnownedTasks(kClaimUser, setup->targets());
            // Anything the outbox keeps for the end of the turn is written too.
            QCoreApplication::processEvents();
        },
        [&] {
            if (setup)
                messages = setup->registry.outbox()->pendingEntries().size();
            // The last run's store must be closed before its files are replaced; its outbox is
            // counted just above, while it still exists.
            setup.reset();
            if (!copyStore(libraryPath, claimPath))
                print(QStringLiteral("cannot copy %1").arg(libraryPath));
            setup = std::make_unique<ClaimSetup>(claimPath);
            quiet.clear();
        });
    // No preparation follows the last run, so its messages are counted here.
    if (setup)
        messages = setup->registry.outbox()->pendingEntries().size();
    setup.reset();
    quiet.clear();
    print(QStringLiteral("first sign-in claim of %1 documents, %2 tasks: %3 messages in the outbox")
              .arg(documentCount)
              .arg(taskCount)
              .arg(messages));
    // The scan reads the copy left by the last claim, and its median divides the claim's in the
    // ratio column.
    report({QStringLiteral("first sign-in claim (owners, outbox, two saves)"), documentCount, samples, 3000,
            QStringLiteral("ms"), measure(qMin(runs, 3), [&] { (void)scanStoreRows(claimPath); })});
}

} // namespace tolvu::bench
