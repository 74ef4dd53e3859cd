/*
 * Hands rows without an owner to the signed-in user and passes each one to the registry as a new
 * record. Both entry points take the same path: fetch the matching rows, log how many there are,
 * write the owner, send, then save the context once and refresh one store. The owner is written
 * before the registry call, so the record that goes out already carries it. A failed fetch is
 * logged and skips its own kind of row, while a failed save ends the function before the refresh
 * and the closing log line.
 */
#include "claimunowneddata.h"

#include <core/log.h>
#include <model/document.h>
#include <model/documentstore.h>
#include <model/modelcontext.h>
#include <model/nativeregistryserviceinterface.h>
#include <model/taskschedule.h>
#include <model/taskstore.h>
#include <model/tolvutask.h>
#include <model/workspace.h>

#include <QHash>
#include <algorithm>

namespace tolvu::sync {

namespace {

const QString kClaimTag = QStringLiteral("[SyncCoordinator] ");

void claimLog(const QString &line)
{
    core::Log::write(line);
}

QString claimingLine(qsizetype count, const QString &what, const QString &userId)
{
    return u"🔐 " + kClaimTag + u"Claiming " + QString::number(count) + u" unowned " + what +
           u"(s) for user " + userId;
}

// Parents before children; the fetched order is kept among workspaces of the same depth.
QList<model::Workspace *> parentsFirst(QList<model::Workspace *> workspaces)
{
    // Depths are worked out once, before the sort, so that the comparator doesn't walk the parent
    // chain at each comparison. A root has depth 0, its child 1: the input grandchild, root A,
    // child, root B comes out as A, B, child, grandchild.
    QHash<const model::Workspace *, qsizetype> depth;
    depth.reserve(workspaces.size());
    for (const model::Workspace *workspace : workspaces)
        depth.insert(workspace, workspace->ancestors().size());
    std::stable_sort(workspaces.begin(), workspaces.end(),
                     [&depth](const model::Workspace *a, const model::Workspace *b) {
                         return depth.value(a) < depth.value(b);
                     });
    return workspaces;
}

} // namespace

void claimUnownedDocuments(const QString &userId, const ClaimTargets &targets)
{
    model::ModelContext *context = targets.context;
    if (!context) {
        claimLog(u"⚠️ " + kClaimTag + u"No model context for claiming documents");
        return;
    }
    model::NativeRegistryServiceInterface *registry = targets.registry;

    auto documents = context->fetch<model::Document>([](const model::Document *d) { return !d->ownerId(); });
    if (!documents)
        claimLog(u"❌ " + kClaimTag + u"Failed to fetch unowned documents: " + documents.error());
    QList<model::Workspace *> workspaces;
    // On a failed fetch the list stays empty, so the workspace step below is skipped and the
    // documents are still claimed.
    if (auto fetched =
            context->fetch<model::Workspace>([](const model::Workspace *w) { return !w->ownerId(); }))
        workspaces = parentsFirst(*fetched);
    else
        claimLog(u"❌ " + kClaimTag + u"Failed to fetch unowned workspaces: " + fetched.error());

    // Workspaces go first, so that no document names a workspace the server has not seen.
    if (!workspaces.isEmpty()) {
        claimLog(claimingLine(workspaces.size(), QStringLiteral("workspace"), userId));
        for (model::Workspace *workspace : std::as_const(workspaces)) {
            workspace->setOwnerId(userId);
            if (registry)
                registry->createWorkspace(workspace);
        }
    }
    // A failed fetch was logged above and enters neither branch here; only a fetch that worked and
    // found nothing logs that there was nothing to claim.
    if (documents && documents->isEmpty()) {
        claimLog(u"🔐 " + kClaimTag + u"No unowned documents to claim");
    } else if (documents) {
        claimLog(claimingLine(documents->size(), QStringLiteral("document"), userId));
        for (model::Document *document : *documents) {
            document->setOwnerId(userId);
            if (registry)
                registry->createDocument(document);
        }
    }

    if (core::Status saved = context->save(); !saved) {
        claimLog(u"❌ " + kClaimTag + u"Failed to save claimed documents: " + saved.error());
        return;
    }
    if (targets.documentStore)
        targets.documentStore->refresh();
    claimLog(u"✅ " + kClaimTag + u"Unowned documents/workspaces claimed and synced");
}

void claimUnownedTasks(const QString &userId, const ClaimTargets &targets)
{
    model::ModelContext *context = targets.context;
    if (!context) {
        claimLog(u"⚠️ " + kClaimTag + u"No model context for claiming tasks");
        return;
    }
    model::NativeRegistryServiceInterface *registry = targets.registry;

    auto tasks = context->fetch<model::TolvuTask>(
        [](const model::TolvuTask *t) { return !t->ownerId() && !t->isDeleted(); });
    if (!tasks) {
        claimLog(u"❌ " + kClaimTag + u"Failed to fetch unowned tasks: " + tasks.error());
    } else if (tasks->isEmpty()) {
        claimLog(u"🔐 " + kClaimTag + u"No unowned tasks to claim");
    } else {
        claimLog(claimingLine(tasks->size(), QStringLiteral("task"), userId));
        for (model::TolvuTask *task : *tasks) {
            task->setOwnerId(userId);
            // A creator already recorded stays. This has to come before createTask, so that the
            // record sent names a creator.
            if (task->createdBy().isEmpty())
                task->setCreatedBy(userId);
            if (registry)
                registry->createTask(task);
        }
    }

    // Schedules placed while signed out follow their tasks.
    const QString signedOut = model::TaskSchedule::signedOutUserId();
    // A schedule made while signed out carries a fixed user id instead of no owner, so it is found
    // by comparing ids. This step also runs when the task fetch failed or found nothing, and it
    // follows the tasks so that a schedule isn't handed to the registry before the task it places.
    auto schedules = context->fetch<model::TaskSchedule>(
        [&signedOut](const model::TaskSchedule *s) { return s->userId() == signedOut; });
    if (!schedules) {
        claimLog(u"❌ " + kClaimTag + u"Failed to fetch unowned schedules: " + schedules.error());
    } else if (!schedules->isEmpty()) {
        claimLog(claimingLine(schedules->size(), QStringLiteral("schedule"), userId));
        for (model::TaskSchedule *schedule : *schedules) {
            schedule->setUserId(userId);
            if (registry)
                registry->createTaskSchedule(schedule);
        }
    }

    if (core::Status saved = context->save(); !saved) {
        claimLog(u"❌ " + kClaimTag + u"Failed to save claimed tasks: " + saved.error());
        return;
    }
    if (targets.taskStore)
        targets.taskStore->refresh();
    claimLog(u"✅ " + kClaimTag + u"Unowned tasks claimed and synced");
}

} // namespace tolvu::sync
