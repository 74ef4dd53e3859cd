#include "filereplace.h"

#include <QFileInfo>
#include <QSaveFile>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace tolvu::core {

namespace {
std::atomic<FileReplaceObserver *> g_observer = nullptr;
}

void setFileReplaceObserver(FileReplaceObserver *observer) { g_observer.store(observer); }

bool syncFolder(const QString &folder, QString *error)
{
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const bool synced = fd >= 0 && ::fsync(fd) == 0;
    const int failure = errno;
    if (fd >= 0)
        ::close(fd);
    if (!synced && error) {
        *error = QStringLiteral("could not sync the folder ") + folder + QStringLiteral(": ")
                 + QString::fromLocal8Bit(std::strerror(failure));
    }
    return synced;
}

bool replaceFile(const QString &path, const std::function<bool()> &replace, QString *error)
{
    if (error)
        error->clear();
    if (FileReplaceObserver *observer = g_observer.load())
        observer->aboutToReplace(path);
    if (!replace())
        return false;
    if (FileReplaceObserver *observer = g_observer.load())
        observer->renamed(path);
    // The rename is only durable once the folder is: a file in place whose folder could not be synced
    // may be gone after a power loss, so it is not reported as written.
    if (!syncFolder(QFileInfo(path).absolutePath(), error))
        return false;
    if (FileReplaceObserver *observer = g_observer.load())
        observer->replaced(path);
    return true;
}

bool commitSaveFile(QSaveFile &file, QString *error)
{
    return replaceFile(file.fileName(), [&file] { return file.commit(); }, error);
}

} // namespace tolvu::core
