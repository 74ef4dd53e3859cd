// The main of a benchmark of widgets: offscreen unless a platform is set, test paths, the table's
// heading, then the body for each library size in a shared temporary folder.
#pragma once

#include "benchtable.h"

#include <QApplication>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <functional>

namespace tolvu::bench {

inline int runWidgetBenchmark(int argc, char **argv, const QList<int> &defaultSizes, int defaultRuns,
                              const std::function<void(int size, int runs, QTemporaryDir &folder)> &body)
{
    if (qgetenv("QT_QPA_PLATFORM").isEmpty())
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QStandardPaths::setTestModeEnabled(true);
    const Options options = parseOptions(app.arguments(), defaultSizes, defaultRuns);
    QTemporaryDir folder;
    printHeader();
    for (const int size : options.sizes)
        body(size, options.runs, folder);
    return 0;
}

} // namespace tolvu::bench
