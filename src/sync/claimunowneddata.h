// Writes the signed-in person as the owner of rows made before anybody signed in, and sends them to
// the registry as new records.
#pragma once

#include <QString>

namespace tolvu::model {
class DocumentStore;
class ModelContext;
class NativeRegistryServiceInterface;
class TaskStore;
} // namespace tolvu::model

namespace tolvu::sync {

// What a claim works on; a null member is skipped (no registry: nothing is sent).
struct ClaimTargets
{
    model::ModelContext *context = nullptr;
    model::NativeRegistryServiceInterface *registry = nullptr;
    model::DocumentStore *documentStore = nullptr;
    model::TaskStore *taskStore = nullptr;
};

// Workspaces without owner (parents before children), then documents without owner, trashed ones
// included; an empty owner text is an owner. One save for both, run even when nothing was claimed.
void claimUnownedDocuments(const QString &userId, const ClaimTargets &targets);
// Tasks without owner that are not soft-deleted (an empty creator becomes the person too), then the
// schedules made while signed out. One save for both, run even when nothing was claimed.
void claimUnownedTasks(const QString &userId, const ClaimTargets &targets);

} // namespace tolvu::sync
