// Backup files: decoded, and what decodes written as a backup and restored into a scratch store.
#include "fuzzsupport.h"

#include <lifecycle/backupfile.h>
#include <lifecycle/localbackupservice.h>

#include <QDir>
#include <QFile>

#include <cstddef>
#include <cstdint>

using namespace tolvu;

// Takes input that decodes through the disk: the raw bytes replace one file in the service's
// folder, and the restore gets only its name. Store and service are built on the first call and
// reused.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::ensureApplication();
    static auto *store = new fuzz::ScratchStore;
    static auto *service = [] {
        auto *made = new lifecycle::LocalBackupService(QDir(store->folder).filePath(QStringLiteral("Backups")));
        made->setModelContext(&store->context);
        return made;
    }();
    const QByteArray bytes(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    if (!lifecycle::BackupData::decode(bytes))
        return 0;
    const QString name = QStringLiteral("backup-2024-01-01-00-00-00.json");
    QFile file(QDir(service->backupsDirectory()).filePath(name));
    // Truncating drops the tail of a longer earlier input: 10 bytes written after 50 leave 10.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        qFatal("cannot write the backup file");
    // Flushes what QFile still buffers, so the file is whole before the restore starts.
    file.close();
    lifecycle::BackupInfo info;
    info.filename = name;
    (void)service->restoreBackup(info);
    return 0;
}
