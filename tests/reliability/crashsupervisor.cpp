// tolvu-crash: runs the crash driver, kills it with SIGKILL at seeded random moments, restarts it,
// and checks after every kill that nothing acknowledged was lost and nothing was left half written.
// With --power-loss the driver cuts its own power instead, at a seeded write, sync or file replacement:
// what was not synced is dropped, kept or torn.
// A quarter of the runs are signed in to one tolvu-test-backend that outlives them; after the last of a
// series the driver drains its outbox and the backend must hold every acknowledged state.
// With --backend-kills N it kills the backend instead, during signed-in sessions, and starts it again on
// its state file (see runBackendKills).
#include "crashledger.h"

#include <editor/customdictionarymanager.h>
#include <lifecycle/backupfile.h>
#include <model/database.h>
#include <sync/nativeregistryservice.h>
#include <sync/registrymessages.h>
#include <sync/registryoutbox.h>
#include <sync/registryrecords.h>

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonDocument>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrlQuery>
#include <QWebSocket>

#include <csignal>
#include <cstdio>
#include <limits>
#include <unistd.h>

using namespace tolvu;
using namespace tolvu::reliability;

namespace {

// The range of the event at which the power goes.
constexpr quint32 kPowerCutEvents = 200;

void printOut(const QString &line)
{
    std::fputs(qPrintable(line + u'\n'), stdout);
    std::fflush(stdout);
}

// One tolvu-test-backend for the whole run, with a user whose session token it wrote to a file.
class CrashBackend
{
public:
    ~CrashBackend()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.terminate();
            if (!m_process.waitForFinished(5'000))
                m_process.kill();
            m_process.waitForFinished(5'000);
        }
    }

    // What went wrong, or nothing. With a state path the backend keeps its state in that file; a port
    // of 0 lets it choose one.
    QString start(const QString &program, const QString &folder, const QString &statePath = {}, quint16 port = 0)
    {
        m_program = program;
        m_statePath = statePath;
        sessionFile = QDir(folder).filePath(QStringLiteral("session"));
        // A try that did not listen may have made the user already: it is in the state file.
        QStringList arguments;
        if (!QFileInfo::exists(sessionFile))
            arguments += QStringList{QStringLiteral("--session-file"), sessionFile};
        if (!statePath.isEmpty())
            arguments += QStringList{QStringLiteral("--state"), statePath};
        if (port != 0)
            arguments += QStringList{QStringLiteral("--port"), QString::number(port)};
        if (const QString failed = launch(arguments); !failed.isEmpty())
            return failed;
        QFile file(sessionFile);
        if (!file.open(QIODevice::ReadOnly))
            return QStringLiteral("the session file does not read");
        const QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
        if (lines.size() != 2)
            return QStringLiteral("the session file is not a user and a token");
        user = lines.at(0);
        token = lines.at(1);
        return {};
    }

    // Kills the backend with SIGKILL (the collaboration server it started goes with it).
    void kill()
    {
        if (m_process.state() != QProcess::NotRunning) {
            ::kill(pid_t(m_process.processId()), SIGKILL);
            m_process.waitForFinished(20'000);
        }
        output();
    }

    // Starts the backend again on its state file and port; what went wrong, or nothing.
    QString restart(quint16 port = 0)
    {
        if (port == 0)
            port = this->port();
        return launch({QStringLiteral("--state"), m_statePath, QStringLiteral("--port"), QString::number(port)});
    }

    quint16 port() const { return quint16(host.section(u':', 1).toUInt()); }
    void setStatePath(const QString &path) { m_statePath = path; }

    bool isRunning() const { return m_process.state() == QProcess::Running; }
    // Everything it wrote so far.
    QByteArray output()
    {
        if (m_process.isOpen())
            m_output += m_process.readAll();
        return m_output;
    }

    QString host;
    QString user;
    QString token;
    QString sessionFile;

private:
    QString launch(const QStringList &arguments)
    {
        if (m_process.state() != QProcess::NotRunning)
            kill();
        output();
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.start(m_program, arguments);
        static const QRegularExpression listening(QStringLiteral("listening on (127\\.0\\.0\\.1:\\d+)"));
        QByteArray said;
        QRegularExpressionMatch match;
        while (!(match = listening.match(QString::fromUtf8(said))).hasMatch()) {
            if (!m_process.waitForReadyRead(30'000)) {
                said += m_process.readAll();
                m_output += said;
                return QStringLiteral("the backend does not start: ") + QString::fromUtf8(said).trimmed();
            }
            const QByteArray bytes = m_process.readAll();
            said += bytes;
        }
        m_output += said;
        host = match.captured(1);
        return {};
    }

    QProcess m_process;
    QByteArray m_output;
    QString m_program;
    QString m_statePath;
};

// The outbox rows of the user all decode with the outbox's own reader: old or new, never cut.
QStringList checkOutbox(const QString &storePath, const QString &user)
{
    if (!QFileInfo::exists(storePath))
        return {};
    model::Database db;
    if (const core::Status opened = db.open(storePath); !opened)
        return {QStringLiteral("the store file does not open for the outbox: ") + opened.error()};
    bool hasTable = false;
    (void)db.forEachRow(QStringLiteral("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'RegistryOutbox'"),
                        [&hasTable](const model::RowCursor &) { hasTable = true; });
    if (!hasTable)
        return {};
    qint64 rows = 0;
    const core::Status counted =
        db.forEachRow(QStringLiteral("SELECT COUNT(*) FROM \"RegistryOutbox\" WHERE \"userId\" = ?"),
                      [&rows](const model::RowCursor &row) { rows = row.int64(0); }, {user});
    if (!counted)
        return {QStringLiteral("the registry outbox does not read: ") + counted.error()};
    sync::RegistryOutbox outbox;
    outbox.setUserId(user);
    if (const core::Status read = outbox.attach(db); !read)
        return {QStringLiteral("the registry outbox does not read: ") + read.error()};
    if (const qsizetype decoded = outbox.pendingEntries().size(); decoded != rows)
        return {QStringLiteral("the registry outbox is cut: %1 of %2 rows decode").arg(decoded).arg(rows)};
    return {};
}

// The backend's documents and workspaces as states, from a "getFullState" of the user's registry room.
std::optional<QHash<QString, QString>> backendStates(const CrashBackend &backend, QString *error)
{
    const std::optional<QUrl> url = sync::registryRoomUrl(backend.host, backend.user, backend.token);
    if (!url) {
        *error = QStringLiteral("no registry room address");
        return std::nullopt;
    }
    QWebSocket socket;
    QEventLoop loop;
    std::optional<sync::ServerMessage> state;
    QObject::connect(&socket, &QWebSocket::connected, &loop, [&socket] {
        socket.sendTextMessage(QString::fromUtf8(QJsonDocument(sync::getFullStateMessage()).toJson(QJsonDocument::Compact)));
    });
    QObject::connect(&socket, &QWebSocket::textMessageReceived, &loop, [&](const QString &text) {
        const core::Result<sync::ServerMessage> message = sync::decodeServerMessage(text.toUtf8());
        if (message && message->type == u"fullState") {
            state = *message;
            loop.quit();
        }
    });
    QObject::connect(&socket, &QWebSocket::disconnected, &loop, &QEventLoop::quit);
    QTimer::singleShot(20'000, &loop, &QEventLoop::quit);
    socket.open(*url);
    loop.exec();
    socket.close();
    if (!state) {
        *error = QStringLiteral("the backend's full state did not come");
        return std::nullopt;
    }
    static const QRegularExpression versionForm(QStringLiteral("^v(\\d+)$"));
    QHash<QString, QString> out;
    for (const sync::RegistryDocument &document : std::as_const(state->documents)) {
        const QRegularExpressionMatch version = versionForm.match(document.title);
        out.insert(QStringLiteral("d ") + document.id.toUpper(),
                   QStringLiteral("v%1 t%2 w%3")
                       .arg(version.hasMatch() ? version.captured(1).toInt() : -1)
                       .arg(document.isTrashed ? 1 : 0)
                       .arg(document.workspaceId ? document.workspaceId->toUpper() : QStringLiteral("-")));
    }
    for (const sync::RegistryWorkspace &workspace : std::as_const(state->workspaces))
        out.insert(QStringLiteral("w ") + workspace.id.toUpper(),
                   QStringLiteral("p") + (workspace.parentId ? workspace.parentId->toUpper() : QStringLiteral("-")));
    return out;
}

// Every acknowledged document and workspace state is the backend's.
QStringList checkBackend(const CrashBackend &backend, const CrashLedger &ledger, qint64 &compared)
{
    QString error;
    const std::optional<QHash<QString, QString>> remote = backendStates(backend, &error);
    if (!remote)
        return {error};
    QStringList problems;
    for (auto it = ledger.acked.cbegin(); it != ledger.acked.cend(); ++it) {
        if (!it.key().startsWith(u"d ") && !it.key().startsWith(u"w "))
            continue;
        ++compared;
        const QString there = remote->value(it.key(), QStringLiteral("x"));
        if (!ledger.allows(it.key(), there, QStringLiteral("x")))
            problems.append(QStringLiteral("on the backend %1 is \"%2\", acknowledged \"%3\"%4")
                                .arg(it.key(), there, it.value(),
                                     ledger.fallback.contains(it.key())
                                         ? QStringLiteral(" or \"%1\"").arg(ledger.fallback.value(it.key()))
                                         : QString()));
    }
    return problems;
}

// Opens a room of the backend, sends one message and returns the first answer of the type, if any.
std::optional<QJsonObject> roomAnswer(const QUrl &url, const QJsonObject &message, const QString &type)
{
    QWebSocket socket;
    QEventLoop loop;
    std::optional<QJsonObject> answer;
    QObject::connect(&socket, &QWebSocket::connected, &loop, [&socket, &message] {
        socket.sendTextMessage(QString::fromUtf8(QJsonDocument(message).toJson(QJsonDocument::Compact)));
    });
    QObject::connect(&socket, &QWebSocket::textMessageReceived, &loop, [&](const QString &text) {
        const QJsonObject object = QJsonDocument::fromJson(text.toUtf8()).object();
        if (object.value(QStringLiteral("type")).toString() == type) {
            answer = object;
            loop.quit();
        }
    });
    QObject::connect(&socket, &QWebSocket::disconnected, &loop, &QEventLoop::quit);
    QTimer::singleShot(20'000, &loop, &QEventLoop::quit);
    socket.open(url);
    loop.exec();
    socket.close();
    return answer;
}

// The backend holds each row once, exactly the documents and workspaces of the store, and each share
// the room confirmed once, with no address invited twice to a document.
QStringList checkNothingDuplicated(const CrashBackend &backend, const QString &storePath, const CrashLedger &ledger)
{
    const std::optional<QUrl> url = sync::registryRoomUrl(backend.host, backend.user, backend.token);
    if (!url)
        return {QStringLiteral("no registry room address")};
    const std::optional<QJsonObject> state =
        roomAnswer(*url, QJsonObject{{QStringLiteral("type"), QStringLiteral("getFullState")}}, QStringLiteral("fullState"));
    if (!state)
        return {QStringLiteral("the backend's full state did not come")};
    QStringList problems;
    QHash<QString, QSet<QString>> remote;
    for (const QString &list : {QStringLiteral("documents"), QStringLiteral("workspaces"), QStringLiteral("tasks"),
                                QStringLiteral("taskSchedules"), QStringLiteral("statusDefinitions")}) {
        for (const QJsonValue &row : state->value(list).toArray()) {
            const QString id = row.toObject().value(QStringLiteral("id")).toString().toUpper();
            if (remote[list].contains(id))
                problems.append(QStringLiteral("the backend lists %1 %2 twice").arg(list, id));
            remote[list].insert(id);
        }
    }
    QSet<QString> local[2];
    {
        model::ModelContext context;
        if (const core::Status opened = context.open(storePath); !opened)
            return {QStringLiteral("the store does not open: ") + opened.error()};
        const QHash<QString, QString> states = storeStates(context);
        for (auto it = states.cbegin(); it != states.cend(); ++it)
            local[it.key().startsWith(u"d ") ? 0 : 1].insert(it.key().mid(2));
    }
    const QString names[2] = {QStringLiteral("documents"), QStringLiteral("workspaces")};
    for (int i = 0; i < 2; ++i) {
        const QSet<QString> &there = remote.value(names[i]);
        if (there != local[i])
            problems.append(QStringLiteral("the backend's %1 are not the store's: %2 only there, %3 only here")
                                .arg(names[i])
                                .arg(QStringList((there - local[i]).values()).join(u", "))
                                .arg(QStringList((local[i] - there).values()).join(u", ")));
    }
    QSet<QString> documents;
    for (const QString &document : ledger.shares)
        documents.insert(document);
    for (const QString &document : std::as_const(documents)) {
        QUrl access(QStringLiteral("ws://%1/parties/access/access-%2").arg(backend.host, document));
        QUrlQuery query;
        query.addQueryItem(QStringLiteral("token"), QString::fromLatin1(QUrl::toPercentEncoding(backend.token)));
        access.setQuery(query);
        const std::optional<QJsonObject> list = roomAnswer(
            access, QJsonObject{{QStringLiteral("type"), QStringLiteral("getAccessList")}}, QStringLiteral("accessList"));
        if (!list) {
            problems.append(QStringLiteral("the access list of %1 did not come").arg(document));
            continue;
        }
        QHash<QString, int> invited;
        const QJsonObject invitations = list->value(QStringLiteral("invitations")).toObject();
        for (const QJsonValue &invitation : invitations)
            ++invited[invitation.toObject().value(QStringLiteral("invitedEmail")).toString()];
        for (auto it = invited.cbegin(); it != invited.cend(); ++it) {
            if (it.value() > 1)
                problems.append(QStringLiteral("%1 is invited %2 times to %3").arg(it.key()).arg(it.value()).arg(document));
        }
        for (auto it = ledger.shares.cbegin(); it != ledger.shares.cend(); ++it) {
            if (it.value() == document && !invited.contains(it.key()))
                problems.append(QStringLiteral("the confirmed invitation of %1 to %2 is gone").arg(it.key(), document));
        }
    }
    return problems;
}

// --backend-kills: signed-in driver sessions, one after another in one folder, each starting with a
// claim of documents made before signing in and sharing now and then. During each session the backend
// is killed with SIGKILL at random moments and started again on its state file, on the same port.
// After each session the driver is killed, the folder checked, the outbox drained through the restarted
// backend, and the backend compared with what the driver acknowledged.
// Kills the driver if it still runs and takes what it wrote last into the ledger. Names what went wrong:
// the session token in its output, or a driver that stopped by itself.
template<typename TokenShown>
QString killDriver(QProcess &driver, QByteArray &output, CrashLedger &ledger, const TokenShown &tokenShown)
{
    if (driver.state() == QProcess::Running)
        ::kill(pid_t(driver.processId()), SIGKILL);
    driver.waitForFinished(20'000);
    const QByteArray rest = driver.readAllStandardOutput();
    output += rest;
    ledger.take(rest);
    const QByteArray errors = driver.readAllStandardError();
    if (tokenShown(output) || tokenShown(errors))
        return QStringLiteral("the driver wrote the session token");
    if (driver.exitStatus() != QProcess::CrashExit)
        return QStringLiteral("the driver stopped by itself: ") + QString::fromUtf8(errors).trimmed();
    ledger.partial.clear();
    return {};
}

int runBackendKills(const QString &driverProgram, const QString &backendProgram, int kills, quint64 seed,
                    QRandomGenerator &rng, const QString &fault)
{
    const auto fail = [seed](int kill, const QString &what) {
        printOut(QStringLiteral("FAIL seed %1 (backend kill %2): %3").arg(seed).arg(kill).arg(what));
        return 1;
    };
    if (backendProgram.isEmpty())
        return fail(0, QStringLiteral("no test backend (it needs node)"));
    QTemporaryDir root;
    const QString dir = root.filePath(QStringLiteral("TolvuSignedIn"));
    QDir().mkpath(dir);
    const QString storePath = QDir(dir).filePath(QStringLiteral("store.sqlite"));
    const QString statePath = root.filePath(QStringLiteral("backend.sqlite"));
    CrashBackend backend;
    // A port outside the range the system hands out for outgoing connections, so that while the backend
    // is down no client's own port can be the one it comes back on.
    QRandomGenerator portRng(seed ^ 0x504f'5254ULL);
    QString failed;
    for (int tries = 0; tries < 20; ++tries) {
        failed = backend.start(backendProgram, root.path(), statePath, quint16(20'000 + portRng.bounded(12'000u)));
        if (failed.isEmpty())
            break;
    }
    if (!failed.isEmpty())
        return fail(0, failed);
    const auto tokenShown = [&](const QByteArray &bytes) { return bytes.contains(backend.token.toUtf8()); };
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"TOLVU_COLLAB_HOST", "TOLVU_API_HOST", "TOLVU_IDENTITY_HOST"})
        environment.insert(QString::fromLatin1(name), backend.host);

    QElapsedTimer elapsed;
    elapsed.start();
    CrashLedger ledger;
    int done = 0;
    int sessions = 0;
    qint64 compared = 0;
    while (done < kills) {
        ++sessions;
        QProcess driver;
        driver.setProcessEnvironment(environment);
        driver.start(driverProgram, {dir, QString::number(rng.generate64()), QStringLiteral("--session"), backend.sessionFile,
                                     QStringLiteral("--claim"), QStringLiteral("--share")});
        if (!driver.waitForStarted(10'000))
            return fail(done, QStringLiteral("the driver does not start: ") + driver.errorString());
        QByteArray output;
        ledger.lines = 0;
        // Reads the driver's lines until it has written the target number (or stopped).
        const auto readUntil = [&](int target) -> QString {
            while (ledger.lines < target && driver.state() == QProcess::Running) {
                if (!driver.waitForReadyRead(30'000) && driver.state() == QProcess::Running)
                    return QStringLiteral("the driver wrote nothing for 30 s");
                const QByteArray bytes = driver.readAllStandardOutput();
                output += bytes;
                ledger.take(bytes);
            }
            return {};
        };
        const int killsNow = std::min(kills - done, 1 + int(rng.bounded(4u)));
        for (int k = 0; k < killsNow; ++k) {
            // Zero lines: while the driver starts, makes its documents and signs in.
            if (const QString stalled = readUntil(ledger.lines + int(rng.bounded(400u))); !stalled.isEmpty())
                return fail(done, stalled);
            if (const int extra = int(rng.bounded(4000u)); extra > 0)
                ::usleep(useconds_t(extra));
            backend.kill();
            ++done;
            if (driver.state() != QProcess::Running)
                return fail(done, QStringLiteral("the driver stopped: ") + QString::fromUtf8(driver.readAllStandardError()).trimmed());
            // Wrong on purpose with the fault "forgetful-backend": the backend comes back on a new, empty file.
            if (fault == u"forgetful-backend")
                backend.setStatePath(root.filePath(QStringLiteral("backend-%1.sqlite").arg(done)));
            if (const QString again = backend.restart(); !again.isEmpty())
                return fail(done, again);
        }
        // The session goes on against the restarted backend for a while, then ends with a SIGKILL.
        if (const QString stalled = readUntil(ledger.lines + 200 + int(rng.bounded(600u))); !stalled.isEmpty())
            return fail(done, stalled);
        if (const QString stopped = killDriver(driver, output, ledger, tokenShown); !stopped.isEmpty())
            return fail(done, stopped);
        QStringList problems = CrashChecker(dir).check(ledger);
        problems += checkOutbox(storePath, backend.user);
        if (problems.isEmpty()) {
            QProcess drain;
            drain.setProcessEnvironment(environment);
            drain.start(driverProgram, {dir, QString::number(rng.generate64()), QStringLiteral("--session"),
                                        backend.sessionFile, QStringLiteral("--drain")});
            const bool finished = drain.waitForFinished(60'000);
            const QByteArray out = drain.readAllStandardOutput();
            const QByteArray err = drain.readAllStandardError();
            if (tokenShown(out) || tokenShown(err))
                return fail(done, QStringLiteral("the draining driver wrote the session token"));
            if (!finished || drain.exitStatus() != QProcess::NormalExit || drain.exitCode() != 0)
                return fail(done, QStringLiteral("the outbox was not drained: ") + QString::fromUtf8(err).trimmed());
            problems += checkBackend(backend, ledger, compared);
            problems += CrashChecker(dir).check(ledger);
            problems += checkNothingDuplicated(backend, storePath, ledger);
        }
        if (!backend.isRunning())
            problems.append(QStringLiteral("the backend stopped: ") + QString::fromUtf8(backend.output()).trimmed());
        if (!problems.isEmpty())
            return fail(done, problems.join(QStringLiteral("\n  ")));
    }
    if (tokenShown(backend.output()))
        return fail(done, QStringLiteral("the backend wrote the session token"));
    printOut(QStringLiteral("passed: %1 backend kills in %2 signed-in sessions (%3 acknowledged states and %4 confirmed "
                            "shares compared), seed %5, %6 s")
                 .arg(kills)
                 .arg(sessions)
                 .arg(compared)
                 .arg(ledger.shares.size())
                 .arg(seed)
                 .arg(double(elapsed.elapsed()) / 1000.0, 0, 'f', 1));
    return 0;
}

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
    const QCommandLineOption faultOption(
        QStringLiteral("fault"),
        QStringLiteral("Driver fault: split-save, backup-in-place, lost-outbox, early-ack or sync-normal; with "
                       "--backend-kills, forgetful-backend (restarts without its state)."),
        QStringLiteral("fault"));
    const QCommandLineOption powerLossOption(QStringLiteral("power-loss"),
                                             QStringLiteral("Cut the power instead of killing the driver."));
    const QCommandLineOption cutsOption(QStringLiteral("cuts"), QStringLiteral("How many power cuts (--power-loss)."),
                                        QStringLiteral("n"));
    const QCommandLineOption driverOption(QStringLiteral("driver"), QStringLiteral("The driver program."),
                                          QStringLiteral("path"),
                                          QCoreApplication::applicationDirPath() + QStringLiteral("/tolvu-crash-driver"));
    const QCommandLineOption backendOption(QStringLiteral("backend"),
                                           QStringLiteral("The test backend program (empty: no signed-in runs)."),
                                           QStringLiteral("path"), QStringLiteral(TOLVU_CRASH_BACKEND));
    const QCommandLineOption backendKillsOption(
        QStringLiteral("backend-kills"),
        QStringLiteral("Instead: kill the test backend this many times during signed-in sessions."), QStringLiteral("n"));
    parser.addOptions({killsOption, seedOption, faultOption, powerLossOption, cutsOption, driverOption, backendOption,
                       backendKillsOption});
    parser.process(app);

    const bool powerLoss = parser.isSet(powerLossOption);
    const int kills = parser.value(powerLoss && parser.isSet(cutsOption) ? cutsOption : killsOption).toInt();
    const QString killed = powerLoss ? QStringLiteral("cut") : QStringLiteral("kill");
    const quint64 seed = parser.isSet(seedOption) ? parser.value(seedOption).toULongLong()
                                                  : quint64(QDateTime::currentMSecsSinceEpoch());
    QRandomGenerator rng(seed);
    if (parser.isSet(backendKillsOption))
        return runBackendKills(parser.value(driverOption), parser.value(backendOption),
                               parser.value(backendKillsOption).toInt(), seed, rng, parser.value(faultOption));
    // Which runs are signed in: a stream of its own.
    QRandomGenerator signedInRng(seed ^ 0x5157'4e45'4449'4e21ULL);
    QTemporaryDir root;
    const QString offlineDir = root.filePath(QStringLiteral("Tolvu"));
    const QString signedInDir = root.filePath(QStringLiteral("TolvuSignedIn"));
    CrashLedger offlineLedger;
    CrashLedger signedInLedger;
    const auto fail = [&](int run, const QString &what) {
        printOut(QStringLiteral("FAIL seed %1 (%2 %3): %4").arg(seed).arg(killed).arg(run + 1).arg(what));
        return 1;
    };

    CrashBackend backend;
    const bool withBackend = !parser.value(backendOption).isEmpty();
    if (withBackend) {
        if (const QString failed = backend.start(parser.value(backendOption), root.path()); !failed.isEmpty())
            return fail(-1, failed);
    } else {
        printOut(QStringLiteral("no test backend: every run is signed out"));
    }
    // Output that holds the session token fails the run; the token itself is never printed.
    const auto tokenShown = [&](const QByteArray &bytes) {
        return withBackend && !backend.token.isEmpty() && bytes.contains(backend.token.toUtf8());
    };
    QProcessEnvironment signedInEnvironment = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"TOLVU_COLLAB_HOST", "TOLVU_API_HOST", "TOLVU_IDENTITY_HOST"})
        signedInEnvironment.insert(QString::fromLatin1(name), backend.host);
    const auto driverArguments = [&](const QString &dir, bool signedIn) {
        QStringList arguments{dir, QString::number(rng.generate64())};
        if (parser.isSet(faultOption))
            arguments.append(parser.value(faultOption));
        if (signedIn)
            arguments += QStringList{QStringLiteral("--session"), backend.sessionFile};
        return arguments;
    };
    qint64 comparedStates = 0;
    // Sends the outbox of the signed-in folder, then compares the store and the backend with the ledger.
    const auto drainAndCompare = [&]() -> QStringList {
        QProcess drain;
        drain.setProcessEnvironment(signedInEnvironment);
        QStringList arguments = driverArguments(signedInDir, true);
        arguments.append(QStringLiteral("--drain"));
        drain.start(parser.value(driverOption), arguments);
        const bool finished = drain.waitForFinished(60'000);
        const QByteArray out = drain.readAllStandardOutput();
        const QByteArray err = drain.readAllStandardError();
        if (tokenShown(out) || tokenShown(err))
            return {QStringLiteral("the draining driver wrote the session token")};
        if (!finished || drain.exitStatus() != QProcess::NormalExit || drain.exitCode() != 0)
            return {QStringLiteral("the outbox was not drained: ") + QString::fromUtf8(err).trimmed()};
        QStringList problems = checkBackend(backend, signedInLedger, comparedStates);
        problems += CrashChecker(signedInDir).check(signedInLedger);
        return problems;
    };

    QElapsedTimer elapsed;
    elapsed.start();
    int fresh = 0;
    int signedInKills = 0;
    int drains = 0;
    qint64 acknowledged = 0;
    qint64 lines = 0;
    bool nextSignedIn = withBackend && signedInRng.bounded(4u) == 0;
    for (int run = 0; run < kills; ++run) {
        const bool signedIn = nextSignedIn;
        nextSignedIn = withBackend && signedInRng.bounded(4u) == 0;
        const QString dir = signedIn ? signedInDir : offlineDir;
        CrashLedger &ledger = signedIn ? signedInLedger : offlineLedger;
        // Now and then the folder starts empty, so that kills also meet the store being made.
        if (rng.bounded(20u) == 0 || !QFileInfo::exists(dir)) {
            QDir(dir).removeRecursively();
            QDir().mkpath(dir);
            ledger = CrashLedger();
            ++fresh;
        }
        QProcess driver;
        driver.setProcessChannelMode(QProcess::SeparateChannels);
        if (signedIn)
            driver.setProcessEnvironment(signedInEnvironment);
        QStringList arguments = driverArguments(dir, signedIn);
        // The power goes at one of the driver's first writes, syncs and file replacements (a few runs'
        // worth of steps; one in ten during start-up).
        if (powerLoss)
            arguments += {QStringLiteral("--power-cut"),
                          QString::number(rng.bounded(10u) == 0 ? 1 + rng.bounded(40u) : 1 + rng.bounded(kPowerCutEvents))};
        driver.start(parser.value(driverOption), arguments);
        if (!driver.waitForStarted(10'000))
            return fail(run, QStringLiteral("the driver does not start: ") + driver.errorString());
        // Kill after a number of lines (zero: during start-up), then a moment more; or wait for the cut.
        const int lineTarget = powerLoss ? std::numeric_limits<int>::max() : int(rng.bounded(120u)) - 20;
        const int extraMicroseconds = powerLoss ? 0 : int(rng.bounded(4000u));
        ledger.lines = 0;
        QByteArray output;
        while (ledger.lines < lineTarget && driver.state() == QProcess::Running) {
            if (!driver.waitForReadyRead(20'000) && driver.state() == QProcess::Running)
                return fail(run, QStringLiteral("the driver wrote nothing for 20 s"));
            const QByteArray bytes = driver.readAllStandardOutput();
            output += bytes;
            ledger.take(bytes);
        }
        if (extraMicroseconds > 0)
            ::usleep(useconds_t(extraMicroseconds));
        if (const QString stopped = killDriver(driver, output, ledger, tokenShown); !stopped.isEmpty())
            return fail(run, stopped);
        lines += ledger.lines;
        acknowledged += ledger.acked.size();
        QStringList problems = CrashChecker(dir).check(ledger);
        if (signedIn) {
            ++signedInKills;
            problems += checkOutbox(QDir(dir).filePath(QStringLiteral("store.sqlite")), backend.user);
            if (!backend.isRunning())
                problems.append(QStringLiteral("the backend stopped: ") + QString::fromUtf8(backend.output()).trimmed());
            // The last of a series of signed-in runs: everything acknowledged reaches the backend.
            if (problems.isEmpty() && (!nextSignedIn || run + 1 == kills)) {
                problems += drainAndCompare();
                ++drains;
            }
        }
        if (!problems.isEmpty())
            return fail(run, problems.join(QStringLiteral("\n  ")));
    }
    if (tokenShown(backend.output()))
        return fail(kills - 1, QStringLiteral("the backend wrote the session token"));
    printOut(QStringLiteral("passed: %1 %2s (%3 from an empty folder, %4 signed in; %5 backend comparisons of %6 "
                            "states; %7 driver lines), seed %8, %9 s")
                 .arg(kills)
                 .arg(killed)
                 .arg(fresh)
                 .arg(signedInKills)
                 .arg(drains)
                 .arg(comparedStates)
                 .arg(lines)
                 .arg(seed)
                 .arg(double(elapsed.elapsed()) / 1000.0, 0, 'f', 1));
    return 0;
}
