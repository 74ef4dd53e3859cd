// A generated library (ten task cards per document) open in its own folder, with its stores, task
// reconciler, settings and theme: what the task and planner window benchmarks show.
#pragma once

#include <core/settings.h>
#include <lifecycle/taskreconciler.h>
#include <model/documentstore.h>
#include <model/modelcontext.h>
#include <model/taskstore.h>
#include <theme/thememanager.h>

#include <QTemporaryDir>
#include <memory>

namespace tolvu::bench {

struct TaskLibrary
{
    QTemporaryDir folder;
    std::unique_ptr<core::Settings> settings;
    model::ModelContext context;
    model::DocumentStore documents;
    model::TaskStore tasks;
    lifecycle::TaskReconciler reconciler;
    std::unique_ptr<theme::ThemeManager> theme;
    int taskCount = 0;
    int documentCount = 0;

    // Makes the settings the current ones until destroyed.
    explicit TaskLibrary(int documentCount);
    ~TaskLibrary();
};

} // namespace tolvu::bench
