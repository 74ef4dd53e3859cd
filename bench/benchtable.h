// The benchmarks' table: one row per measurement, median and spread over repeated runs.
#pragma once

#include <QList>
#include <QStringList>
#include <QString>
#include <functional>
#include <optional>

namespace tolvu::bench {

struct Row
{
    QString name;
    int documents;
    QList<double> samples; // milliseconds (or MB for memory)
    double target;         // 0: none
    QString unit = QStringLiteral("ms");
    // The machine's limit for the same work, measured in the same run; empty when there is none.
    QList<double> limit = {};
};

void print(const QString &line);
// The machine line and the table's heading.
void printHeader();
void report(const Row &row);
// Milliseconds of each run of body; before runs untimed ahead of each.
QList<double> measure(int runs, const std::function<void()> &body, const std::function<void()> &before = {});

// The options every benchmark takes: `--sizes N,N,...` (library sizes in documents) and `--runs N`;
// other pairs are left to the caller.
struct Options
{
    QList<int> sizes;
    int runs;
};
Options parseOptions(const QStringList &arguments, const QList<int> &defaultSizes, int defaultRuns);
// The same for a program that takes no other options: none when an argument is not one of the two, a
// value is missing, or a size or the runs are not a whole number above 0.
std::optional<Options> parseOnlyOptions(const QStringList &arguments, const QList<int> &defaultSizes,
                                        int defaultRuns);

} // namespace tolvu::bench
