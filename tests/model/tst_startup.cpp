// The tolvu program opens the store in the application's folder, or stops when it cannot.
#include "sqlitefile.h"

#include <QDir>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

using tolvu::testing::withDatabase;

namespace {

QProcessEnvironment environmentWithHome(const QString &home)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home);
    env.remove(QStringLiteral("XDG_DATA_HOME"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // A path in the home: the program is killed, and its socket goes with the home.
    env.insert(QStringLiteral("TOLVU_INSTANCE_SOCKET"), home + QStringLiteral("/instance"));
    return env;
}

QString storePath(const QString &home)
{
    return home + QStringLiteral("/.local/share/Tolvu/Tolvu.store");
}

} // namespace

class StartupTest final : public QObject
{
    Q_OBJECT

private slots:
    void emptyHome_createsStoreWithElevenTables();
    void unsupportedStoreVersion_stopsWithMessage();
};

void StartupTest::emptyHome_createsStoreWithElevenTables()
{
    QTemporaryDir home;
    QProcess process;
    process.setProcessEnvironment(environmentWithHome(home.path()));
    process.start(QStringLiteral(TOLVU_EXECUTABLE), {});
    QVERIFY(process.waitForStarted());
    // The manager reports its store once the store is open; the window then stays until closed.
    const QByteArray opened = "DocumentManager configured with model context";
    QByteArray output;
    while (!output.contains(opened) && process.state() == QProcess::Running && process.waitForReadyRead(60'000))
        output += process.readAllStandardOutput();
    QVERIFY2(output.contains(opened), process.readAllStandardError().constData());
    QCOMPARE(process.state(), QProcess::Running);

    // Beside the models' tables and the search index, the registry keeps its unconfirmed changes in a table of its own,
    // made when the sync coordinator is configured, just after that line.
    const auto storeTables = [&home] {
        std::optional<QStringList> tables;
        withDatabase(storePath(home.path()), [&tables](QSqlDatabase &db) { tables = tolvu::testing::tableNames(db); });
        return tables.value_or(QStringList());
    };
    QTRY_VERIFY_WITH_TIMEOUT(storeTables().contains(QStringLiteral("RegistryOutbox")), 60'000);
    QStringList tables = storeTables();
    tables.removeOne(QStringLiteral("RegistryOutbox"));
    QCOMPARE(tables, tolvu::testing::kStoreTables + tolvu::testing::kSearchIndexTables + tolvu::testing::kTasksInStepTables);

    withDatabase(storePath(home.path()), [](QSqlDatabase &db) {
        QSqlQuery query(db);
        QVERIFY(query.exec(QStringLiteral("PRAGMA user_version")) && query.next());
        QCOMPARE(query.value(0).toInt(), 10000);
    });

    process.kill();
    QVERIFY(process.waitForFinished());
}

void StartupTest::unsupportedStoreVersion_stopsWithMessage()
{
    QTemporaryDir home;
    const QString path = storePath(home.path());
    QVERIFY(QDir().mkpath(QFileInfo(path).path()));
    withDatabase(path, [](QSqlDatabase &db) {
        QSqlQuery query(db);
        QVERIFY(query.exec(QStringLiteral("PRAGMA user_version = 5")));
    });

    QProcess process;
    process.setProcessEnvironment(environmentWithHome(home.path()));
    process.start(QStringLiteral(TOLVU_EXECUTABLE), {});
    QVERIFY(process.waitForFinished(60'000));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QVERIFY(process.exitCode() != 0);
    const QStringList lines =
        QString::fromUtf8(process.readAllStandardError() + process.readAllStandardOutput())
            .split(u'\n', Qt::SkipEmptyParts);
    const bool found = std::any_of(lines.cbegin(), lines.cend(), [](const QString &line) {
        return line.startsWith(QStringLiteral("Could not create ModelContainer: ")) &&
               line.size() > QStringLiteral("Could not create ModelContainer: ").size();
    });
    QVERIFY2(found, qPrintable(lines.join(u'\n')));

    // The file is left as it was: no tables were added.
    withDatabase(path, [](QSqlDatabase &db) {
        QSqlQuery query(db);
        QVERIFY(query.exec(QStringLiteral("SELECT count(*) FROM sqlite_master")) && query.next());
        QCOMPARE(query.value(0).toInt(), 0);
        QVERIFY(query.exec(QStringLiteral("PRAGMA user_version")) && query.next());
        QCOMPARE(query.value(0).toInt(), 5);
    });
}

QTEST_GUILESS_MAIN(StartupTest)
#include "tst_startup.moc"
