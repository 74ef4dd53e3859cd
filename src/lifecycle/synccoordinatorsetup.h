// What a synchronisation coordinator is handed once the stores exist. A coordinator that keeps them
// implements this beside model::SyncCoordinatorInterface; the application hands them over when it does.
#pragma once

#include <QtGlobal>

namespace tolvu::model {
class DocumentStore;
class ModelContext;
class TaskStore;
} // namespace tolvu::model

namespace tolvu::lifecycle {

class DocumentManager;

class SyncCoordinatorSetup
{
public:
    virtual ~SyncCoordinatorSetup() = default;
    // Hands the coordinator what it keeps (the stores weakly) and passes on to its services.
    virtual void configure(DocumentManager *documentManager, model::ModelContext *context,
                           model::DocumentStore *documentStore, model::TaskStore *taskStore) = 0;
};

} // namespace tolvu::lifecycle
