#include "filereplace.h"

#include <QFileInfo>
#include <QSaveFile>

#include <atomic>
#include <fcntl.h>
#include <unistd.h>

namespace tolvu::core {

namespace {
std::atomic<FileReplaceObserver *> g_observer = nullptr;
}

void setFileReplaceObserver(FileReplaceObserver *observer) { g_observer.store(observer); }

bool syncFolder(const QString &folder)
{
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    return synced;
}

bool replaceFile(const QString &path, const std::function<bool()> &replace)
{
    if (FileReplaceObserver *observer = g_observer.load())
        observer->aboutToReplace(path);
    if (!replace())
        return false;
    if (FileReplaceObserver *observer = g_observer.load())
        observer->renamed(path);
    // The rename is only durable once the folder is; a failure here leaves the file written.
    (void)syncFolder(QFileInfo(path).absolutePath());
    if (FileReplaceObserver *observer = g_observer.load())
        observer->replaced(path);
    return true;
}

bool commitSaveFile(QSaveFile &file)
{
    return replaceFile(file.fileName(), [&file] { return file.commit(); });
}

} // namespace tolvu::core
