// tolvu-crash: runs the crash driver, kills it with SIGKILL at seeded random moments, restarts it,
// and checks after every kill that nothing acknowledged was lost and nothing was left half written.
#include "crashstore.h"

#include <editor/customdictionarymanager.h>
#include <lifecycle/backupfile.h>
#include <model/database.h>

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QSettings>
#include <QTemporaryDir>

#include <csignal>
#include <cstdio>
#include <unistd.h>

using namespace tolvu;
using namespace tolvu::reliability;

namespace {

void printOut(const QString &line)
{
    std::fputs(qPrintable(line + u'\n'), stdout);
    std::fflush(stdout);
}

// What the supervisor knows from the driver's lines.
struct CrashLedger
{
    QHash<QString, QString> acked;
    QHash<QString, QString> pending;
    QByteArray partial;
    int lines = 0;

    void take(const QByteArray &bytes)
    {
        partial += bytes;
        qsizetype end;
        while ((end = partial.indexOf('\n')) >= 0) {
            const QString line = QString::fromUtf8(partial.left(end));
            partial.remove(0, end + 1);
            ++lines;
            if (line.startsWith(u"I ")) {
                pending = decodeStates(line.mid(2));
            } else if (line == u"A") {
                for (auto it = pending.cbegin(); it != pending.cend(); ++it)
                    acked.insert(it.key(), it.value());
                pending.clear();
            } else if (line == u"N") {
                pending.clear();
            }
        }
    }
};

QString defaultValue(const QString &key) { return key.startsWith(u"k ") ? QStringLiteral("n0") : QStringLiteral("x"); }

class CrashChecker
{
public:
    explicit CrashChecker(const QString &dir) : m_dir(dir) {}

    // Problems found in the folder, given what was acknowledged and what was under way.
    QStringList check(CrashLedger &ledger)
    {
        QStringList problems;
        const QString storePath = m_dir.filePath(QStringLiteral("store.sqlite"));
        if (QFileInfo::exists(storePath)) {
            model::Database db;
            if (const core::Status opened = db.open(storePath); !opened) {
                problems.append(QStringLiteral("the store file does not open: ") + opened.error());
            } else {
                QStringList answers;
                const core::Status ran = db.forEachRow(QStringLiteral("PRAGMA integrity_check"),
                                                       [&answers](const model::RowCursor &row) { answers.append(row.text(0)); });
                if (!ran || answers != QStringList{QStringLiteral("ok")})
                    problems.append(QStringLiteral("integrity_check: ") + (ran ? answers.join(u"; ") : ran.error()));
            }
        }
        QHash<QString, QString> actual;
        {
            model::ModelContext context;
            if (const core::Status opened = context.open(storePath); !opened) {
                problems.append(QStringLiteral("the store does not open: ") + opened.error());
                return problems;
            }
            actual = storeStates(context);
        }
        if (const auto words = dictionaryCount(problems))
            actual.insert(QStringLiteral("k ") + crashWordsKey, QStringLiteral("n%1").arg(*words));
        if (const auto setting = settingValue(problems))
            actual.insert(QStringLiteral("k ") + crashSettingKey, QStringLiteral("n%1").arg(*setting));
        checkBackups(problems);

        QSet<QString> keys(ledger.acked.keyBegin(), ledger.acked.keyEnd());
        for (auto it = ledger.pending.cbegin(); it != ledger.pending.cend(); ++it)
            keys.insert(it.key());
        QStringList applied, notApplied;
        for (const QString &key : std::as_const(keys)) {
            const QString before = ledger.acked.value(key, defaultValue(key));
            const QString now = actual.value(key, defaultValue(key));
            const bool isPending = ledger.pending.contains(key);
            if (now == before && !(isPending && ledger.pending.value(key) == before)) {
                if (isPending)
                    notApplied.append(key);
                continue;
            }
            if (isPending && now == ledger.pending.value(key)) {
                if (now != before)
                    applied.append(key);
                continue;
            }
            if (now != before)
                problems.append(QStringLiteral("%1 is \"%2\", acknowledged \"%3\"%4")
                                    .arg(key, now, before,
                                         isPending ? QStringLiteral(", under way \"%1\"").arg(ledger.pending.value(key))
                                                   : QString()));
        }
        if (!applied.isEmpty() && !notApplied.isEmpty())
            problems.append(QStringLiteral("half applied: %1 changed, %2 did not")
                                .arg(applied.join(u", "), notApplied.join(u", ")));
        // What the store holds now is what the next run starts from.
        for (auto it = ledger.pending.cbegin(); it != ledger.pending.cend(); ++it)
            ledger.acked.insert(it.key(), actual.value(it.key(), defaultValue(it.key())));
        ledger.pending.clear();
        return problems;
    }

private:
    std::optional<int> dictionaryCount(QStringList &problems)
    {
        QFile file(m_dir.filePath(editor::CustomDictionaryManager::fileName));
        if (!file.exists())
            return 0;
        if (!file.open(QIODevice::ReadOnly)) {
            problems.append(QStringLiteral("the dictionary does not read"));
            return std::nullopt;
        }
        const QStringList words = editor::CustomDictionaryManager::splitWords(QString::fromUtf8(file.readAll()));
        for (qsizetype i = 0; i < words.size(); ++i) {
            if (words.at(i) != QStringLiteral("word%1").arg(i + 1)) {
                problems.append(QStringLiteral("the dictionary is cut: line %1 is \"%2\"").arg(i + 1).arg(words.at(i)));
                return std::nullopt;
            }
        }
        return int(words.size());
    }

    std::optional<int> settingValue(QStringList &problems)
    {
        const QString path = m_dir.filePath(QStringLiteral("settings.ini"));
        if (!QFileInfo::exists(path))
            return 0;
        QSettings settings(path, QSettings::IniFormat);
        if (settings.status() != QSettings::NoError) {
            problems.append(QStringLiteral("the settings file does not read"));
            return std::nullopt;
        }
        bool ok = true;
        const int value = settings.value(crashSettingName, 0).toString().toInt(&ok);
        if (!ok) {
            problems.append(QStringLiteral("the setting is cut: ") + settings.value(crashSettingName).toString());
            return std::nullopt;
        }
        return value;
    }

    void checkBackups(QStringList &problems)
    {
        const QDir backups(m_dir.filePath(QStringLiteral("Backups")));
        for (const QString &name : backups.entryList({QStringLiteral("backup-*.json")}, QDir::Files)) {
            QFile file(backups.filePath(name));
            if (!file.open(QIODevice::ReadOnly)) {
                problems.append(name + QStringLiteral(" does not read"));
                continue;
            }
            if (const auto data = lifecycle::BackupData::decode(lifecycle::readBackupBytes(file)); !data)
                problems.append(name + QStringLiteral(" does not decode: ") + data.error());
        }
    }

    QDir m_dir;
};

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Kills the crash driver at random moments and checks what it saved."));
    parser.addHelpOption();
    const QCommandLineOption killsOption(QStringLiteral("kills"), QStringLiteral("How many kills."), QStringLiteral("n"),
                                         QStringLiteral("100"));
    const QCommandLineOption seedOption(QStringLiteral("seed"), QStringLiteral("Seed (default: from the time)."),
                                        QStringLiteral("seed"));
    const QCommandLineOption faultOption(QStringLiteral("fault"),
                                         QStringLiteral("Driver fault: split-save or backup-in-place."), QStringLiteral("fault"));
    const QCommandLineOption driverOption(QStringLiteral("driver"), QStringLiteral("The driver program."),
                                          QStringLiteral("path"),
                                          QCoreApplication::applicationDirPath() + QStringLiteral("/tolvu-crash-driver"));
    parser.addOptions({killsOption, seedOption, faultOption, driverOption});
    parser.process(app);

    const int kills = parser.value(killsOption).toInt();
    const quint64 seed = parser.isSet(seedOption) ? parser.value(seedOption).toULongLong()
                                                  : quint64(QDateTime::currentMSecsSinceEpoch());
    QRandomGenerator rng(seed);
    QTemporaryDir root;
    const QString dir = root.filePath(QStringLiteral("Tolvu"));
    CrashLedger ledger;
    const auto fail = [&](int run, const QString &what) {
        printOut(QStringLiteral("FAIL seed %1 (kill %2): %3").arg(seed).arg(run + 1).arg(what));
        return 1;
    };

    QElapsedTimer elapsed;
    elapsed.start();
    int fresh = 0;
    qint64 acknowledged = 0;
    for (int run = 0; run < kills; ++run) {
        // Now and then the folder starts empty, so that kills also meet the store being made.
        if (run == 0 || rng.bounded(20u) == 0) {
            QDir(dir).removeRecursively();
            QDir().mkpath(dir);
            ledger = CrashLedger();
            ++fresh;
        }
        QProcess driver;
        driver.setProcessChannelMode(QProcess::SeparateChannels);
        QStringList arguments{dir, QString::number(rng.generate64())};
        if (parser.isSet(faultOption))
            arguments.append(parser.value(faultOption));
        driver.start(parser.value(driverOption), arguments);
        if (!driver.waitForStarted(10'000))
            return fail(run, QStringLiteral("the driver does not start: ") + driver.errorString());
        // Kill after a number of lines (zero: during start-up), then a moment more.
        const int lineTarget = int(rng.bounded(120u)) - 20;
        const int extraMicroseconds = int(rng.bounded(4000u));
        ledger.lines = 0;
        while (ledger.lines < lineTarget && driver.state() == QProcess::Running) {
            if (!driver.waitForReadyRead(20'000) && driver.state() == QProcess::Running)
                return fail(run, QStringLiteral("the driver wrote nothing for 20 s"));
            ledger.take(driver.readAllStandardOutput());
        }
        if (extraMicroseconds > 0)
            ::usleep(useconds_t(extraMicroseconds));
        if (driver.state() == QProcess::Running)
            ::kill(pid_t(driver.processId()), SIGKILL);
        driver.waitForFinished(20'000);
        ledger.take(driver.readAllStandardOutput());
        if (driver.exitStatus() != QProcess::CrashExit)
            return fail(run, QStringLiteral("the driver stopped by itself: ") +
                                 QString::fromUtf8(driver.readAllStandardError()).trimmed());
        ledger.partial.clear();
        acknowledged += ledger.acked.size();
        const QStringList problems = CrashChecker(dir).check(ledger);
        if (!problems.isEmpty())
            return fail(run, problems.join(QStringLiteral("\n  ")));
    }
    printOut(QStringLiteral("passed: %1 kills (%2 from an empty folder), seed %3, %4 s")
                 .arg(kills)
                 .arg(fresh)
                 .arg(seed)
                 .arg(double(elapsed.elapsed()) / 1000.0, 0, 'f', 1));
    return 0;
}
