// tolvu-test-backend: the test backend as a program, with the collaboration server behind
// "/parties/main/", so that one local host serves tolvu's collaboration, API and identity settings.
#include <backend/statefile.h>
#include <backend/testbackend.h>

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <sys/prctl.h>
#include <unistd.h>

using tolvu::testsupport::BackendState;
using tolvu::testsupport::StateFile;
using tolvu::testsupport::TestBackend;

namespace {

// The read end [0] is watched by a notifier in main and the write end [1] is used by onSignal. It
// sits at file scope because a signal handler is passed nothing but the signal number.
int signalPipe[2] = {-1, -1};

void onSignal(int)
{
    // The value of the byte means nothing; its arrival alone makes the read end readable and wakes
    // the event loop.
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write(signalPipe[1], &byte, 1);
}

// Makes a user with a long-lived session token and writes "<user id>\n<token>\n" to a new file that only
// its owner may read. The token goes nowhere else.
bool writeSessionFile(BackendState &state, const QString &path)
{
    const QString user = state.addUser(QStringLiteral("crash@example.com"), QStringLiteral("Crash"));
    // 30 days in milliseconds is 2,592,000,000, more than a 32-bit int holds, so the product
    // starts from a qint64.
    const QByteArray text = (user + QLatin1Char('\n') + state.issueToken(user, qint64(30) * 24 * 3600 * 1000)
                             + QLatin1Char('\n')).toUtf8();
    // O_EXCL makes the call fail when the path already exists. An existing file would keep its own
    // mode, and 0600 applies only to a file made here.
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    // A short write counts as a failure, since a reader would find a truncated token.
    const bool written = ::write(fd, text.constData(), size_t(text.size())) == ssize_t(text.size());
    // close() stands first in the condition so that the descriptor is closed even after a failed
    // write.
    return ::close(fd) == 0 && written;
}

void printLine(const QString &line)
{
    std::fputs(qPrintable(line + QLatin1Char('\n')), stdout);
    // Stdout is fully buffered when it is a pipe, so without the flush a test waiting for a line
    // would not see it in time.
    std::fflush(stdout);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("tolvu-test-backend"));
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Local backend for tolvu's tests, on 127.0.0.1."));
    parser.addHelpOption();
    const QCommandLineOption portOption(QStringLiteral("port"), QStringLiteral("Port to listen on (0: a free one)."),
                                        QStringLiteral("port"), QStringLiteral("0"));
    const QCommandLineOption nodeOption(QStringLiteral("node"), QStringLiteral("The node program."), QStringLiteral("path"),
                                        QStringLiteral(TOLVU_NODE_EXECUTABLE));
    // For tests that run a client as a separate program: the secret travels through a file, never output.
    const QCommandLineOption sessionFileOption(
        QStringLiteral("session-file"),
        QStringLiteral("Test only: make a user and a long-lived session token and write both to this new file (mode 0600)."),
        QStringLiteral("path"));
    // Everything the backend keeps, committed before it answers a change; loaded again on start.
    const QCommandLineOption stateOption(
        QStringLiteral("state"),
        QStringLiteral("Keep users, sessions and records in this SQLite file (made when missing) and start from it."),
        QStringLiteral("path"));
    parser.addOption(portOption);
    parser.addOption(nodeOption);
    parser.addOption(sessionFileOption);
    parser.addOption(stateOption);
    parser.process(app);
    bool ok = false;
    const uint port = parser.value(portOption).toUInt(&ok);
    // The upper bound matters for the quint16 cast further down: 65536 would wrap to 0 and quietly
    // ask for a free port.
    if (!ok || port > 65535) {
        std::fputs("invalid --port\n", stderr);
        return 2;
    }

    // Each of these three holds a pointer to the one before it, so they must be destroyed in
    // reverse order of declaration.
    BackendState state;
    TestBackend backend(&state);
    StateFile stateFile(&backend);
    // The state file is opened before the session user is made, so that user joins what was
    // loaded.
    if (parser.isSet(stateOption)) {
        if (const QString error = stateFile.open(parser.value(stateOption)); !error.isEmpty()) {
            std::fprintf(stderr, "cannot use the state file: %s\n", qPrintable(error));
            return 1;
        }
    }
    if (parser.isSet(sessionFileOption)) {
        if (!writeSessionFile(state, parser.value(sessionFileOption))) {
            std::fputs("cannot write the session file\n", stderr);
            return 1;
        }
        // No request made this user, so the change is committed explicitly here.
        if (parser.isSet(stateOption)) {
            if (const QString error = stateFile.commit(); !error.isEmpty()) {
                std::fprintf(stderr, "cannot write the state file: %s\n", qPrintable(error));
                return 1;
            }
        }
    }
    QObject::connect(&state, &BackendState::mailed, &app, [](const BackendState::Mail &mail) {
        printLine(QStringLiteral("mail to %1: code %2").arg(mail.to, mail.code));
    });

    QProcess collab;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOST"), QStringLiteral("127.0.0.1"));
    // With port 0 the child picks a free port, which is read from its output below.
    env.insert(QStringLiteral("PORT"), QStringLiteral("0"));
    collab.setProcessEnvironment(env);
    // Only stderr is passed through; stdout stays with this program, which searches it for the
    // port.
    collab.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // The server ends with this program, however it ends.
    collab.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    QByteArray collabOutput;
    bool started = false;
    QObject::connect(&collab, &QProcess::readyReadStandardOutput, &app, [&] {
        collabOutput += collab.readAllStandardOutput();
        static const QRegularExpression listening(QStringLiteral("listening on 127\\.0\\.0\\.1:(\\d+)"));
        const QRegularExpressionMatch match = listening.match(QString::fromUtf8(collabOutput));
        // The collected output is never cleared and goes on matching, so the flag keeps later
        // output from starting the backend twice.
        if (started || !match.hasMatch())
            return;
        started = true;
        // The relay is set before the backend listens, so no client can connect while rooms have
        // nowhere to go.
        backend.relayRooms(QStringLiteral("/parties/main/"), quint16(match.captured(1).toUInt()));
        if (!backend.start(quint16(port))) {
            std::fprintf(stderr, "cannot listen on 127.0.0.1:%u\n", port);
            QCoreApplication::exit(1);
            return;
        }
        printLine(QStringLiteral("listening on 127.0.0.1:%1").arg(backend.port()));
    });
    // The child is meant to outlive the event loop, so its ending is an error here even with exit
    // code 0.
    QObject::connect(&collab, &QProcess::finished, &app, [](int code) {
        std::fprintf(stderr, "the collaboration server stopped (exit code %d)\n", code);
        QCoreApplication::exit(1);
    });
    QObject::connect(&collab, &QProcess::errorOccurred, &app, [&collab](QProcess::ProcessError error) {
        // QProcess emits no finished signal when the program could not start; a crash does emit it
        // and is handled above.
        if (error == QProcess::FailedToStart) {
            std::fprintf(stderr, "cannot start the collaboration server: %s\n", qPrintable(collab.errorString()));
            QCoreApplication::exit(1);
        }
    });
    collab.start(parser.value(nodeOption), {QStringLiteral(TOLVU_COLLAB_SERVER)});

    // SIGTERM and SIGINT end the event loop (through a pipe: a handler may only write), so the
    // server child is stopped too.
    if (::pipe(signalPipe) == 0) {
        auto *notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, &app);
        QObject::connect(notifier, &QSocketNotifier::activated, &app, [] { QCoreApplication::quit(); });
        // The handlers go in only once the pipe and its notifier exist. If pipe() fails, both
        // signals keep their default action.
        std::signal(SIGTERM, onSignal);
        std::signal(SIGINT, onSignal);
    }
    const int result = QCoreApplication::exec();
    // Disconnected first, or the deliberate stop below would be reported as the server having
    // stopped by itself.
    QObject::disconnect(&collab, nullptr, &app, nullptr);
    collab.terminate();
    collab.waitForFinished(3000);
    return result;
}
