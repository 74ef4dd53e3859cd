// The store benchmarks' command line: a run starts only on options it knows.
#include "benchtable.h"

#include <QProcess>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace tolvu;

// Checks the parser directly against a table of argument lists, then starts the built program once
// to see that a refusal also reaches its exit code and its output streams.
class BenchOptionsTest : public QObject
{
    Q_OBJECT

private slots:
    void onlyOptions_data();
    void onlyOptions();
    void unknownOption_printsUsageAndRunsNothing();
};

void BenchOptionsTest::onlyOptions_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QList<int>>("sizes");
    QTest::addColumn<int>("runs");
    // These sizes, and the 7 runs in the rows below, repeat the defaults that onlyOptions() hands
    // to the parser. Change both places together, or the rows that leave an option out fail.
    const QList<int> defaults{1000, 10000};
    QTest::newRow("none") << QStringList{} << true << defaults << 7;
    QTest::newRow("sizes and runs") << QStringList{u"--sizes"_s, u"10,20"_s, u"--runs"_s, u"3"_s} << true << QList<int>{10, 20} << 3;
    QTest::newRow("runs alone") << QStringList{u"--runs"_s, u"2"_s} << true << defaults << 2;
    QTest::newRow("unknown option") << QStringList{u"--bogus"_s} << false << QList<int>{} << 0;
    QTest::newRow("unknown after known") << QStringList{u"--runs"_s, u"2"_s, u"--bogus"_s, u"1"_s} << false << QList<int>{} << 0;
    QTest::newRow("a word") << QStringList{u"10000"_s} << false << QList<int>{} << 0;
    QTest::newRow("value missing") << QStringList{u"--sizes"_s} << false << QList<int>{} << 0;
    QTest::newRow("runs not a number") << QStringList{u"--runs"_s, u"many"_s} << false << QList<int>{} << 0;
    QTest::newRow("no runs") << QStringList{u"--runs"_s, u"0"_s} << false << QList<int>{} << 0;
    // The comma leaves an empty second entry, and one bad entry refuses the whole list instead of
    // running with 1000 alone.
    QTest::newRow("a size left empty") << QStringList{u"--sizes"_s, u"1000,"_s} << false << QList<int>{} << 0;
    QTest::newRow("a negative size") << QStringList{u"--sizes"_s, u"-5"_s} << false << QList<int>{} << 0;
}

void BenchOptionsTest::onlyOptions()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, accepted);
    // An argument list starts with the program's name, so the rows leave it out and it is added
    // here.
    arguments.prepend(QStringLiteral("tolvu_bench"));
    const std::optional<bench::Options> options = bench::parseOnlyOptions(arguments, {1000, 10000}, 7);
    QCOMPARE(options.has_value(), accepted);
    // A refused row holds filler sizes and runs, and there is no value behind options to compare
    // them with.
    if (!accepted)
        return;
    QTEST(options->sizes, "sizes");
    QTEST(options->runs, "runs");
}

// An option it does not know ends the program with its usage, before any library is generated.
void BenchOptionsTest::unknownOption_printsUsageAndRunsNothing()
{
    QProcess bench;
    bench.start(QStringLiteral(TOLVU_BENCH), {QStringLiteral("--bogus")});
    QVERIFY(bench.waitForStarted());
    if (!bench.waitForFinished(120'000)) {
        // The second wait collects the killed process, so that QProcess is not destroyed while its
        // program still runs.
        bench.kill();
        bench.waitForFinished();
        QFAIL("tolvu_bench went on with an unknown option");
    }
    QCOMPARE(bench.exitStatus(), QProcess::NormalExit);
    QCOMPARE(bench.exitCode(), 2);
    QVERIFY(bench.readAllStandardError().startsWith("Usage:"));
    QCOMPARE(bench.readAllStandardOutput(), QByteArray());
}

QTEST_GUILESS_MAIN(BenchOptionsTest)
#include "tst_benchoptions.moc"
