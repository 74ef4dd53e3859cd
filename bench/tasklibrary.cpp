/*
 * Builds the library in the order its parts depend on each other: settings, open store, generated
 * rows, the stores that list them, then the reconciler and theme.
 */
#include "tasklibrary.h"

#include "librarygenerator.h"

namespace tolvu::bench {

TaskLibrary::TaskLibrary(int documentCount)
{
    settings = std::make_unique<core::Settings>(folder.filePath(QStringLiteral("settings.ini")));
    core::Settings::setInstance(settings.get());
    if (!context.open(folder.filePath(QStringLiteral("store.sqlite"))))
        qFatal("no store");
    LibraryShape shape;
    shape.documents = documentCount;
    this->documentCount = documentCount;
    shape.cardsPerDocument = 10;
    taskCount = generateLibrary(context, shape);
    documents.setModelContext(&context);
    tasks.setModelContext(&context);
    for (model::StoreScope *store :
         {static_cast<model::StoreScope *>(&documents), static_cast<model::StoreScope *>(&tasks)}) {
        // The stores act as the user the library was generated for.
        store->setCurrentUserId(shape.owner);
        store->setIsAuthResolved(true);
    }
    documents.refresh();
    tasks.refresh();
    reconciler.setTaskStore(&tasks);
    reconciler.setModelContext(&context);
    theme = std::make_unique<theme::ThemeManager>(settings.get());
}

TaskLibrary::~TaskLibrary()
{
    // Runs before the members are destroyed, so the global instance never points to freed
    // settings.
    core::Settings::setInstance(nullptr);
}

} // namespace tolvu::bench
