/*
 * Sends each line to the newest living capture, or to standard output when there is none, flushed
 * at once.
 */
#include "log.h"

#include <cstdio>

namespace tolvu::core {

namespace {
LogCapture *g_capture = nullptr;
} // namespace

void Log::write(const QString &line)
{
    if (g_capture) {
        g_capture->m_lines.append(line);
        return;
    }
    const QByteArray bytes = line.toUtf8();
    std::fprintf(stdout, "%s\n", bytes.constData());
    std::fflush(stdout);
}

// Captures nest by remembering the one before, so they must be destroyed in reverse order of
// creation.
LogCapture::LogCapture() : m_previous(g_capture) { g_capture = this; }

LogCapture::~LogCapture() { g_capture = m_previous; }

bool LogCapture::containsPrefix(const QString &prefix) const
{
    for (const QString &line : m_lines) {
        if (line.startsWith(prefix))
            return true;
    }
    return false;
}

} // namespace tolvu::core
