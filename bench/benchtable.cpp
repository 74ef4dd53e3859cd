/*
 * Times a piece of work repeatedly and prints the result as one row of a Markdown table, flushing
 * after each line. A benchmark reads its options, prints the heading, then passes the samples from
 * measure to report inside a Row. The samples must not be empty by then, which parseOptions
 * supports by keeping the runs at 1 or more.
 */
#include "benchtable.h"

#include <QElapsedTimer>
#include <QSysInfo>
#include <QThread>
#include <algorithm>
#include <cstdio>

namespace tolvu::bench {

namespace {

// Takes the list by value, so sorting leaves the caller's order alone. An even count averages the
// middle two: 1, 2, 4, 9 gives 3. The list must not be empty.
double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    const qsizetype n = values.size();
    return n % 2 ? values.at(n / 2) : (values.at(n / 2 - 1) + values.at(n / 2)) / 2;
}

} // namespace

void print(const QString &line)
{
    std::printf("%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

void printHeader()
{
    print(QStringLiteral("machine: %1, %2 cores, Qt %3")
              .arg(QSysInfo::prettyProductName())
              .arg(QThread::idealThreadCount())
              .arg(QString::fromLatin1(qVersion())));
    print(QStringLiteral("| %1 | %2 | %3 | %4 | %5 | %6 | %7 | %8 | %9 |")
              .arg(QStringLiteral("benchmark"), -44)
              .arg(QStringLiteral("docs"))
              .arg(QStringLiteral("median"))
              .arg(QStringLiteral("spread (min – max)"))
              .arg(QStringLiteral("runs"))
              .arg(QStringLiteral("target"))
              .arg(QStringLiteral(""))
              .arg(QStringLiteral("limit"))
              .arg(QStringLiteral("ratio")));
    print(QStringLiteral("|---|---|---|---|---|---|---|---|---|"));
}

void report(const Row &row)
{
    const auto [low, high] = std::minmax_element(row.samples.begin(), row.samples.end());
    // The median sorts its own copy, so low and high still point at the right samples.
    const double mid = median(row.samples);
    QString limit = QStringLiteral("–");
    QString ratio = QStringLiteral("–");
    if (!row.limit.isEmpty()) {
        const double floor = median(row.limit);
        limit = QStringLiteral("%1 %2").arg(floor, 0, 'f', 2).arg(row.unit);
        // A limit of 0 would divide by zero, so the ratio stays a dash. A median of 12 against a
        // limit of 4 prints 3.0×.
        if (floor > 0)
            ratio = QStringLiteral("%1×").arg(mid / floor, 0, 'f', 1);
    }
    // Without a target the verdict cell is empty; with one, a median equal to the target counts as
    // MISSED.
    const bool hasTarget = row.target > 0;
    print(QStringLiteral("| %1 | %2 | %3 %4 | %5 – %6 | %7 | %8 | %9 | %10 | %11 |")
              .arg(row.name, -44)
              .arg(row.documents, 6)
              .arg(mid, 9, 'f', 2)
              .arg(row.unit)
              .arg(*low, 0, 'f', 2)
              .arg(*high, 0, 'f', 2)
              .arg(row.samples.size())
              .arg(hasTarget ? QStringLiteral("< %1 %2").arg(row.target).arg(row.unit) : QStringLiteral("–"))
              .arg(!hasTarget ? QStringLiteral("") : mid < row.target ? QStringLiteral("met") : QStringLiteral("MISSED"))
              .arg(limit, ratio));
}

// The timer starts after before returns, so preparation is not counted. 2,500,000 ns becomes 2.5.
QList<double> measure(int runs, const std::function<void()> &body, const std::function<void()> &before)
{
    QList<double> samples;
    for (int i = 0; i < runs; ++i) {
        if (before)
            before();
        QElapsedTimer timer;
        timer.start();
        body();
        samples << double(timer.nsecsElapsed()) / 1e6;
    }
    return samples;
}

Options parseOptions(const QStringList &arguments, const QList<int> &defaultSizes, int defaultRuns)
{
    Options options{defaultSizes, defaultRuns};
    for (int i = 1; i + 1 < arguments.size(); i += 2) {
        if (arguments.at(i) == QLatin1String("--sizes")) {
            options.sizes.clear();
            for (const QString &size : arguments.at(i + 1).split(QLatin1Char(',')))
                options.sizes << size.toInt();
        } else if (arguments.at(i) == QLatin1String("--runs")) {
            // Text that is not a number reads as 0 and is raised to one run.
            options.runs = qMax(1, arguments.at(i + 1).toInt());
        }
    }
    return options;
}

} // namespace tolvu::bench
