/*
 * Carries a Unix signal from its handler into Qt's event loop through a non-blocking socket pair.
 * The handler writes one byte, a socket notifier wakes readPipe(), and that logs and emits each
 * number. The pair and the saved handlers are file-wide, since a plain C handler has no object to
 * reach; the instance that holds a notifier is the one that set them up.
 */
#include "terminationsignals.h"

#include <core/log.h>

#include <QSocketNotifier>

#include <array>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tolvu::app {

namespace {

// [0] is read by the event loop, [1] written by the handler.
std::array<int, 2> g_pipe{-1, -1};
// Slot i holds the former action of caught()[i], so the size must match that list.
std::array<struct sigaction, 3> g_previous{};

extern "C" void onTerminationSignal(int signalNumber)
{
    // The interrupted code may be about to check errno, which write() can change.
    const int savedErrno = errno;
    const unsigned char number = static_cast<unsigned char>(signalNumber);
    // Only async-signal-safe calls here. A full pipe already holds a wake-up.
    [[maybe_unused]] const ssize_t written = ::write(g_pipe[1], &number, 1);
    errno = savedErrno;
}

QString signalName(int signalNumber)
{
    switch (signalNumber) {
    case SIGTERM: return QStringLiteral("SIGTERM");
    case SIGINT: return QStringLiteral("SIGINT");
    case SIGHUP: return QStringLiteral("SIGHUP");
    default: return QString::number(signalNumber);
    }
}

} // namespace

QList<int> TerminationSignals::caught()
{
    return {SIGTERM, SIGINT, SIGHUP};
}

TerminationSignals::TerminationSignals(QObject *parent) : QObject(parent)
{
    if (g_pipe[0] >= 0)
        return; // another instance catches them
    // Made before the handlers go in, so they find a valid descriptor. Non-blocking keeps the
    // handler from stalling and lets readPipe() stop once drained.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, g_pipe.data()) != 0) {
        core::Log::write(QStringLiteral("⚠️ Termination signals are not caught: no pipe for them"));
        g_pipe = {-1, -1};
        return;
    }
    m_notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &TerminationSignals::readPipe);
    const QList<int> numbers = caught();
    for (qsizetype i = 0; i < numbers.size(); ++i) {
        struct sigaction action = {};
        action.sa_handler = onTerminationSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        ::sigaction(numbers.at(i), &action, &g_previous.at(size_t(i)));
    }
}

TerminationSignals::~TerminationSignals()
{
    // Without a notifier this instance installed nothing, so another's handlers and pipe stay.
    if (!m_notifier)
        return;
    // Handlers go back first, while the descriptors are still open.
    const QList<int> numbers = caught();
    for (qsizetype i = 0; i < numbers.size(); ++i)
        ::sigaction(numbers.at(i), &g_previous.at(size_t(i)), nullptr);
    delete m_notifier;
    m_notifier = nullptr;
    ::close(g_pipe[0]);
    ::close(g_pipe[1]);
    g_pipe = {-1, -1};
}

void TerminationSignals::readPipe()
{
    std::array<unsigned char, 16> numbers{};
    for (;;) {
        // With 20 bytes waiting, reads give 16, then 4, then -1, which ends the loop.
        const ssize_t count = ::read(g_pipe[0], numbers.data(), numbers.size());
        if (count <= 0)
            return;
        for (ssize_t i = 0; i < count; ++i) {
            core::Log::write(QStringLiteral("👋 Received ") + signalName(numbers.at(size_t(i))));
            emit received(numbers.at(size_t(i)));
        }
    }
}

} // namespace tolvu::app
