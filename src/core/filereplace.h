// Whole files written outside the store (settings, the dictionary, backups) replace the old file through
// here: the new content is synced and renamed over the old file, then the folder is synced, so that a
// file acknowledged as written is still there after a power loss. A test may watch each replacement.
#pragma once

#include <QString>

#include <functional>

class QSaveFile;

namespace tolvu::core {

class FileReplaceObserver
{
public:
    virtual ~FileReplaceObserver() = default;
    // Before the new content is synced and renamed over the path.
    virtual void aboutToReplace(const QString &path) = 0;
    // After the rename, before the folder is synced.
    virtual void renamed(const QString &path) = 0;
    // Once the folder is synced.
    virtual void replaced(const QString &path) = 0;
};

// Process-wide; nullptr (the default) watches nothing.
void setFileReplaceObserver(FileReplaceObserver *observer);

// Runs replace (which syncs the new content and renames it over path) and then syncs path's folder.
// False when either fails: after a failed folder sync the file is in place but not known to last.
// error, when given, says why the folder sync failed; it is empty when replace failed (its own error
// tells why).
bool replaceFile(const QString &path, const std::function<bool()> &replace, QString *error = nullptr);
// QSaveFile::commit through replaceFile; error says why it failed.
bool commitSaveFile(QSaveFile &file, QString *error = nullptr);
// fsync of a folder, so that a rename or a new file in it is durable; error says why it failed.
bool syncFolder(const QString &folder, QString *error = nullptr);

} // namespace tolvu::core
