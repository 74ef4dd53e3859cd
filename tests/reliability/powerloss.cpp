/*
 * Puts a pass-through layer between SQLite and its default VFS and, at a chosen event, rewrites
 * the files on disk to look as they might after a power failure. Opened files carry the real file
 * behind a thin handle, and calls are forwarded to it. Before a watched write or truncation is
 * forwarded, the bytes it would destroy are copied into one shared, mutex-guarded state; a
 * successful sync or a deletion forgets them. Observer callbacks do the same for files replaced
 * outside SQLite. When the event counter reaches its limit, the saved bytes are put back or not by
 * seeded draws and the process dies.
 */
#include "powerloss.h"

#include <core/filereplace.h>

#include <QFile>
#include <QRandomGenerator>
#include <QString>

#include <sqlite3.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>

namespace tolvu::reliability {

namespace {

// A file's writes since its last sync: what each touched sector held before them.
struct PendingFile
{
    // The file's size just before its first change since the last sync. A cut that drops
    // everything brings the file back to this length.
    sqlite3_int64 durableSize = 0;
    sqlite3_int64 sectorSize = 4096;
    // Sector index -> its bytes at the last sync (shorter, or empty, where the file ended).
    std::map<sqlite3_int64, std::string> oldSectors;
};

// A whole file replaced outside the store: what it held before, and whether the rename happened.
struct Replacement
{
    // Empty when the file could not be opened for reading beforehand. Undoing the rename then
    // means removing the path.
    std::optional<QByteArray> old;
    bool renamed = false;
};

// The mutex guards the counter, the generator and the containers. cutAt, real and vfs are set at
// installation and only read afterwards, so the forwarding functions use real without locking.
struct PowerState
{
    std::mutex mutex;
    QRandomGenerator rng;
    qint64 events = 0;
    qint64 cutAt = 0;
    // Nothing is erased from this set, and its elements do not move when others are added, so open
    // handles can point straight at the strings.
    std::set<std::string> paths;
    // Keyed by path, not by handle: two handles on one file share an entry, and the entry outlives
    // a close.
    std::unordered_map<std::string, PendingFile> files;
    std::unordered_map<std::string, Replacement> replacements;
    sqlite3_vfs *real = nullptr;
    sqlite3_vfs vfs{};
};

PowerState &power()
{
    static PowerState state;
    return state;
}

// base must come first, because SQLite's sqlite3_file pointer is cast to this type and back. The
// real VFS's own file object lies in the same allocation, directly behind this struct.
struct ShimFile
{
    sqlite3_file base;
    sqlite3_file *real;
    const std::string *path; // nullptr: not watched (temporary files)
};

ShimFile *shim(sqlite3_file *file) { return reinterpret_cast<ShimFile *>(file); }
sqlite3_file *real(sqlite3_file *file) { return shim(file)->real; }

void writeAll(int fd, const char *data, size_t size, off_t offset)
{
    // pwrite may write less than asked, so the rest is retried from where it stopped. An error or
    // a zero result ends the loop with the remainder unwritten.
    while (size > 0) {
        const ssize_t n = ::pwrite(fd, data, size, offset);
        if (n <= 0)
            return;
        data += n;
        size -= size_t(n);
        offset += n;
    }
}

// The power goes: every file loses, keeps or tears what was not synced; then the process stops.
[[noreturn]] void cutLocked(PowerState &state)
{
    // The caller holds the mutex and it is never released, so no other thread can get a watched
    // write in while the files are being rewritten.
    for (auto &[path, file] : state.files) {
        if (file.oldSectors.empty())
            continue;
        const quint32 mode = state.rng.bounded(3u); // 0 dropped, 1 kept, 2 torn
        const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
        if (fd < 0)
            continue; // deleted: the deletion stands
        struct stat info = {};
        ::fstat(fd, &info);
        const sqlite3_int64 current = info.st_size;
        // Starts at the smaller size and grows sector by sector. Say a synced 8192-byte file was
        // cut to 4096, with 4096-byte sectors: size starts at 4096. If sector 1 is kept, its
        // offset is not below the current size and the truncation stands; if it is dropped, size
        // returns to 8192 and the truncation is undone.
        sqlite3_int64 size = std::min(file.durableSize, current);
        const std::string zeros(size_t(file.sectorSize), '\0');
        for (const auto &[sector, old] : file.oldSectors) {
            const sqlite3_int64 offset = sector * file.sectorSize;
            // The mode is drawn once for the file; only a torn file draws again for each sector.
            const bool kept = mode == 1 || (mode == 2 && state.rng.bounded(2u) == 0);
            if (kept) {
                if (offset < current)
                    size = std::max(size, std::min(offset + file.sectorSize, current));
                continue;
            }
            // The old bytes may be shorter than a sector. Zeros go down first so that nothing
            // unsynced survives behind them; the final truncation trims what lies past the chosen
            // size.
            writeAll(fd, zeros.data(), zeros.size(), off_t(offset));
            writeAll(fd, old.data(), old.size(), off_t(offset));
            // A dropped sector past the durable end adds no length. If a 4096-byte file grew to
            // 12288 and only sector 2 is kept, size becomes 12288 and sector 1 is left as zeros.
            if (offset < file.durableSize)
                size = std::max(size, std::min(offset + file.sectorSize, file.durableSize));
        }
        (void)!::ftruncate(fd, off_t(size));
        ::close(fd);
    }
    // A rename whose folder was not synced yet may not have reached the disk.
    for (const auto &[path, replacement] : state.replacements) {
        // An entry not yet renamed still has its old file in place, so there is nothing to undo
        // and no draw is made.
        if (!replacement.renamed || state.rng.bounded(2u) == 0)
            continue;
        if (!replacement.old) {
            ::unlink(path.c_str());
            continue;
        }
        const std::string temporary = path + ".powerloss";
        const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0)
            continue;
        writeAll(fd, replacement.old->constData(), size_t(replacement.old->size()), 0);
        ::close(fd);
        ::rename(temporary.c_str(), path.c_str());
    }
    ::raise(SIGKILL);
    // SIGKILL cannot be caught, but raise is declared as returning; this upholds the noreturn
    // promise.
    std::_Exit(9);
}

// Called with the mutex held and, for SQLite operations, before forwarding. With cutAt 3, two
// operations reach the disk and the third does not.
void countEvent(PowerState &state)
{
    ++state.events;
    if (state.cutAt > 0 && state.events >= state.cutAt)
        cutLocked(state);
}

// Must be called before the change is forwarded, since the size read here for a new entry is taken
// as the durable one. The handle must have a path.
PendingFile &pendingFor(PowerState &state, sqlite3_file *file)
{
    auto [it, added] = state.files.try_emplace(*shim(file)->path);
    if (added) {
        sqlite3_file *underlying = real(file);
        sqlite3_int64 size = 0;
        underlying->pMethods->xFileSize(underlying, &size);
        it->second.durableSize = size;
        const int sector = underlying->pMethods->xSectorSize(underlying);
        it->second.sectorSize = sector > 0 ? sector : 4096;
    }
    return it->second;
}

// Keeps what the sectors of [from, to) hold now, unless they were kept since the last sync.
void keepSectors(PendingFile &pending, sqlite3_file *file, sqlite3_int64 from, sqlite3_int64 to)
{
    // Nothing is overwritten by an empty write, or by a truncation to the current size or beyond.
    if (to <= from)
        return;
    sqlite3_file *underlying = real(file);
    sqlite3_int64 size = 0;
    underlying->pMethods->xFileSize(underlying, &size);
    // The end is exclusive, hence to - 1: with 4096-byte sectors, [4000, 8192) touches sectors 0
    // and 1, while [4000, 8200) also touches 2.
    for (sqlite3_int64 sector = from / pending.sectorSize; sector <= (to - 1) / pending.sectorSize; ++sector) {
        // Only the first copy is the synced content. A later one would hold unsynced bytes and a
        // dropped write would come back.
        if (pending.oldSectors.count(sector))
            continue;
        const sqlite3_int64 offset = sector * pending.sectorSize;
        // For a 10000-byte file, sector 2 yields 1808 bytes and sector 3 yields none; the empty
        // entry still records that the sector was touched.
        const sqlite3_int64 length = std::clamp<sqlite3_int64>(size - offset, 0, pending.sectorSize);
        std::string old(size_t(length), '\0');
        if (length > 0)
            underlying->pMethods->xRead(underlying, old.data(), int(length), offset);
        pending.oldSectors.emplace(sector, std::move(old));
    }
}

// Closing does not sync, so the pending entry stays and a later cut can still lose these writes.
int shimClose(sqlite3_file *file) { return real(file)->pMethods->xClose(real(file)); }

int shimRead(sqlite3_file *file, void *buffer, int amount, sqlite3_int64 offset)
{
    return real(file)->pMethods->xRead(real(file), buffer, amount, offset);
}

int shimWrite(sqlite3_file *file, const void *buffer, int amount, sqlite3_int64 offset)
{
    if (shim(file)->path) {
        PowerState &state = power();
        // Held through the real write as well, so a cut from another thread cannot fall between
        // saving the old sectors and changing them.
        const std::lock_guard lock(state.mutex);
        countEvent(state);
        keepSectors(pendingFor(state, file), file, offset, offset + amount);
        return real(file)->pMethods->xWrite(real(file), buffer, amount, offset);
    }
    return real(file)->pMethods->xWrite(real(file), buffer, amount, offset);
}

int shimTruncate(sqlite3_file *file, sqlite3_int64 size)
{
    if (shim(file)->path) {
        PowerState &state = power();
        const std::lock_guard lock(state.mutex);
        countEvent(state);
        PendingFile &pending = pendingFor(state, file);
        sqlite3_int64 current = 0;
        real(file)->pMethods->xFileSize(real(file), &current);
        // Saves the tail about to disappear, including the whole sector the new end falls in.
        keepSectors(pending, file, size, current);
        return real(file)->pMethods->xTruncate(real(file), size);
    }
    return real(file)->pMethods->xTruncate(real(file), size);
}

int shimSync(sqlite3_file *file, int flags)
{
    if (shim(file)->path) {
        PowerState &state = power();
        const std::lock_guard lock(state.mutex);
        countEvent(state);
        const int rc = real(file)->pMethods->xSync(real(file), flags);
        // After a failed sync the writes still count as unsynced. After a good one, the next
        // change starts a new entry with a fresh durable size.
        if (rc == SQLITE_OK)
            state.files.erase(*shim(file)->path);
        return rc;
    }
    return real(file)->pMethods->xSync(real(file), flags);
}

int shimFileSize(sqlite3_file *file, sqlite3_int64 *size) { return real(file)->pMethods->xFileSize(real(file), size); }
int shimLock(sqlite3_file *file, int lock) { return real(file)->pMethods->xLock(real(file), lock); }
int shimUnlock(sqlite3_file *file, int lock) { return real(file)->pMethods->xUnlock(real(file), lock); }
int shimCheckReservedLock(sqlite3_file *file, int *out)
{
    return real(file)->pMethods->xCheckReservedLock(real(file), out);
}
int shimFileControl(sqlite3_file *file, int op, void *arg)
{
    return real(file)->pMethods->xFileControl(real(file), op, arg);
}
int shimSectorSize(sqlite3_file *file) { return real(file)->pMethods->xSectorSize(real(file)); }
int shimDeviceCharacteristics(sqlite3_file *file)
{
    return real(file)->pMethods->xDeviceCharacteristics(real(file));
}
int shimShmMap(sqlite3_file *file, int region, int size, int extend, void volatile **out)
{
    return real(file)->pMethods->xShmMap(real(file), region, size, extend, out);
}
int shimShmLock(sqlite3_file *file, int offset, int n, int flags)
{
    return real(file)->pMethods->xShmLock(real(file), offset, n, flags);
}
void shimShmBarrier(sqlite3_file *file) { real(file)->pMethods->xShmBarrier(real(file)); }
int shimShmUnmap(sqlite3_file *file, int deleteFlag) { return real(file)->pMethods->xShmUnmap(real(file), deleteFlag); }
int shimFetch(sqlite3_file *file, sqlite3_int64 offset, int amount, void **out)
{
    return real(file)->pMethods->xFetch(real(file), offset, amount, out);
}
int shimUnfetch(sqlite3_file *file, sqlite3_int64 offset, void *page)
{
    return real(file)->pMethods->xUnfetch(real(file), offset, page);
}

// Filled by position, so the order must match sqlite3_io_methods. Version 3 is what lets SQLite
// use the last two, xFetch and xUnfetch.
const sqlite3_io_methods shimMethods = {
    3,         shimClose,       shimRead,     shimWrite,       shimTruncate,
    shimSync,  shimFileSize,    shimLock,     shimUnlock,      shimCheckReservedLock,
    shimFileControl, shimSectorSize, shimDeviceCharacteristics, shimShmMap, shimShmLock,
    shimShmBarrier,  shimShmUnmap,   shimFetch,    shimUnfetch,
};

int shimOpen(sqlite3_vfs *, const char *name, sqlite3_file *file, int flags, int *outFlags)
{
    PowerState &state = power();
    ShimFile *opened = shim(file);
    opened->real = reinterpret_cast<sqlite3_file *>(opened + 1);
    opened->path = nullptr;
    const int rc = state.real->xOpen(state.real, name, opened->real, flags, outFlags);
    // SQLite calls xClose whenever pMethods is set, even after a failed open. Mirroring the real
    // file's state keeps that rule: null means nothing to close.
    if (!opened->real->pMethods) {
        opened->base.pMethods = nullptr;
        return rc;
    }
    // Unnamed files and those deleted on close keep a null path, so their operations are neither
    // counted nor recorded.
    if (name && !(flags & SQLITE_OPEN_DELETEONCLOSE)) {
        const std::lock_guard lock(state.mutex);
        opened->path = &*state.paths.insert(name).first;
    }
    opened->base.pMethods = &shimMethods;
    return rc;
}

int shimDelete(sqlite3_vfs *, const char *name, int syncDirectory)
{
    PowerState &state = power();
    const std::lock_guard lock(state.mutex);
    countEvent(state);
    // The deletion counts as durable at once, whatever syncDirectory says: no old content is kept
    // that a cut could restore.
    state.files.erase(name);
    return state.real->xDelete(state.real, name, syncDirectory);
}

int shimAccess(sqlite3_vfs *, const char *name, int flags, int *out)
{
    return power().real->xAccess(power().real, name, flags, out);
}
int shimFullPathname(sqlite3_vfs *, const char *name, int size, char *out)
{
    return power().real->xFullPathname(power().real, name, size, out);
}
void *shimDlOpen(sqlite3_vfs *, const char *name) { return power().real->xDlOpen(power().real, name); }
void shimDlError(sqlite3_vfs *, int size, char *out) { power().real->xDlError(power().real, size, out); }
void (*shimDlSym(sqlite3_vfs *, void *handle, const char *symbol))(void)
{
    return power().real->xDlSym(power().real, handle, symbol);
}
void shimDlClose(sqlite3_vfs *, void *handle) { power().real->xDlClose(power().real, handle); }
int shimRandomness(sqlite3_vfs *, int size, char *out) { return power().real->xRandomness(power().real, size, out); }
int shimSleep(sqlite3_vfs *, int microseconds) { return power().real->xSleep(power().real, microseconds); }
int shimCurrentTime(sqlite3_vfs *, double *out) { return power().real->xCurrentTime(power().real, out); }
int shimGetLastError(sqlite3_vfs *, int size, char *out)
{
    return power().real->xGetLastError ? power().real->xGetLastError(power().real, size, out) : 0;
}
int shimCurrentTimeInt64(sqlite3_vfs *, sqlite3_int64 *out)
{
    return power().real->xCurrentTimeInt64(power().real, out);
}

// Whole files replaced outside the store.
class ReplaceWatcher final : public core::FileReplaceObserver
{
public:
    void aboutToReplace(const QString &path) override
    {
        PowerState &state = power();
        const std::lock_guard lock(state.mutex);
        countEvent(state);
        Replacement replacement;
        QFile file(path);
        if (file.open(QIODevice::ReadOnly))
            replacement.old = file.readAll();
        // The encoded name is the key in all three callbacks and the path a cut hands to the
        // system calls. A new replacement of the same path overwrites the entry, so renamed starts
        // false again.
        state.replacements[QFile::encodeName(path).toStdString()] = std::move(replacement);
    }
    void renamed(const QString &path) override
    {
        PowerState &state = power();
        const std::lock_guard lock(state.mutex);
        // Marked before counting, so that a cut at this very event can already undo the rename.
        state.replacements[QFile::encodeName(path).toStdString()].renamed = true;
        countEvent(state);
    }
    void replaced(const QString &path) override
    {
        PowerState &state = power();
        const std::lock_guard lock(state.mutex);
        // From here a cut leaves the new file alone. This step is not an event; a replacement
        // counts as two.
        state.replacements.erase(QFile::encodeName(path).toStdString());
    }
};

} // namespace

// Call once, before the store is opened: connections already open keep their VFS, and a second
// call would find this VFS as the default and forward to itself.
void installPowerLoss(quint64 seed, qint64 cutAt)
{
    PowerState &state = power();
    state.rng.seed(seed);
    state.cutAt = cutAt;
    state.real = sqlite3_vfs_find(nullptr);
    sqlite3_vfs &vfs = state.vfs;
    vfs.iVersion = 2;
    // SQLite allocates this many bytes per file, which gives shimOpen room for the real file
    // object behind its own.
    vfs.szOsFile = int(sizeof(ShimFile)) + state.real->szOsFile;
    vfs.mxPathname = state.real->mxPathname;
    vfs.zName = "tolvu-power-loss";
    vfs.xOpen = shimOpen;
    vfs.xDelete = shimDelete;
    vfs.xAccess = shimAccess;
    vfs.xFullPathname = shimFullPathname;
    vfs.xDlOpen = shimDlOpen;
    vfs.xDlError = shimDlError;
    vfs.xDlSym = shimDlSym;
    vfs.xDlClose = shimDlClose;
    vfs.xRandomness = shimRandomness;
    vfs.xSleep = shimSleep;
    vfs.xCurrentTime = shimCurrentTime;
    vfs.xGetLastError = shimGetLastError;
    vfs.xCurrentTimeInt64 = shimCurrentTimeInt64;
    // The 1 makes it the default, so connections that name no VFS pass through it.
    sqlite3_vfs_register(&vfs, 1);
    // Static because the observer is handed over by pointer and is used after this function
    // returns.
    static ReplaceWatcher watcher;
    core::setFileReplaceObserver(&watcher);
}

qint64 powerLossEvents()
{
    PowerState &state = power();
    const std::lock_guard lock(state.mutex);
    return state.events;
}

} // namespace tolvu::reliability
