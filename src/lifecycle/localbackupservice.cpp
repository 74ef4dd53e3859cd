#include "localbackupservice.h"

#include <core/clock.h>
#include <core/log.h>
#include <core/observable.h>
#include <core/paths.h>
#include <core/settings.h>
#include <core/uuid.h>
#include <model/document.h>
#include <model/modelcontext.h>
#include <model/workspace.h>

#include <QDir>
#include <QFile>
#include <QHash>
#include <QSaveFile>
#include <QScopeGuard>
#include <QSet>
#include <algorithm>
#include <functional>
#include <map>

namespace tolvu::lifecycle {

namespace {

const QString kLastBackupDateKey = QStringLiteral("lastBackupDate");

// Only a plain file name may name a backup; anything with a path part could leave the folder.
bool isPlainFileName(const QString &name)
{
    return !name.isEmpty() && name != u"." && name != u".." && !name.contains(u'/') && !name.contains(u'\\');
}

// Whether applying the file's parent links would put a workspace under itself. The links are
// judged together with the parents that stay as they are in the store.
bool wouldFormCycle(const QList<BackupWorkspace> &records, const QHash<QString, QUuid> &uuidOfText,
                    model::ModelContext &context)
{
    // A key is the existing workspace, or a placeholder for one the restore would create.
    std::map<QUuid, char> placeholders;
    QSet<const void *> placeholderKeys;
    const auto keyOf = [&](const QUuid &id) -> const void * {
        if (model::Workspace *existing = context.firstWithId<model::Workspace>(id))
            return existing;
        const void *key = &placeholders[id];
        placeholderKeys.insert(key);
        return key;
    };
    QHash<const void *, const void *> newParent;
    for (const BackupWorkspace &record : records) {
        if (record.parentId && uuidOfText.contains(record.id) && uuidOfText.contains(*record.parentId))
            newParent.insert(keyOf(uuidOfText.value(record.id)), keyOf(uuidOfText.value(*record.parentId)));
    }
    const auto parentOf = [&](const void *key) -> const void * {
        if (const auto it = newParent.constFind(key); it != newParent.cend())
            return it.value();
        if (placeholderKeys.contains(key))
            return nullptr;
        return static_cast<const model::Workspace *>(key)->parentWorkspace();
    };
    for (auto it = newParent.cbegin(); it != newParent.cend(); ++it) {
        QSet<const void *> seen;
        for (const void *step = it.value(); step; step = parentOf(step)) {
            if (step == it.key())
                return true;
            if (seen.contains(step))
                break; // a loop that does not pass through this workspace was there before
            seen.insert(step);
        }
    }
    return false;
}

// Sets a member only where the file holds another value: restoring onto a library that has not
// changed since the backup then rewrites no rows.
template <typename Object, typename Get, typename Set, typename Value>
void update(Object *object, Get get, Set set, const Value &value)
{
    if (!(std::invoke(get, object) == value))
        std::invoke(set, object, value);
}

} // namespace

QString BackupError::errorDescription() const
{
    switch (m_kind) {
    case Kind::RestoreFailed:
        return QStringLiteral("Restore failed: ") + m_message;
    case Kind::NotConfigured:
        return QStringLiteral("Backup service not configured");
    case Kind::BackupNotFound:
        return QStringLiteral("Backup file not found");
    }
    return {};
}

LocalBackupService::LocalBackupService(QObject *parent)
    : LocalBackupService(core::applicationFolder() + QStringLiteral("/Backups"), parent)
{
}

LocalBackupService::LocalBackupService(const QString &backupsDirectory, QObject *parent)
    : QObject(parent), m_backupsDirectory(backupsDirectory)
{
    QDir().mkpath(m_backupsDirectory); // a failure shows up when a backup is written
    const QString stored = core::Settings::instance()->string(kLastBackupDateKey);
    if (!stored.isEmpty())
        m_lastBackupDate = parseBackupDate(stored);
}

LocalBackupService::~LocalBackupService() = default;

std::optional<QDateTime> LocalBackupService::fileCreationDate(const QFileInfo &file)
{
    if (!file.exists())
        return std::nullopt;
    // Many Linux file systems do not report a birth time; the modification time stands in.
    const QDateTime birth = file.birthTime();
    if (birth.isValid())
        return birth;
    const QDateTime modified = file.lastModified();
    if (modified.isValid())
        return modified;
    return std::nullopt;
}

void LocalBackupService::setFileDateReader(FileDateReader reader) { m_fileDateReader = std::move(reader); }

void LocalBackupService::startAutomaticBackups()
{
    m_backupTimer.stop();
    m_backupTimer.startRepeating(checkIntervalMs, [this] { backupIfNeeded(); });
    backupIfNeeded();
}

void LocalBackupService::backupIfNeeded()
{
    bool due = !m_lastBackupDate.has_value();
    if (!due) {
        const double hours = double(m_lastBackupDate->msecsTo(core::Clock::currentTime())) / 3'600'000.0;
        // A last backup in the future (the clock was set back) must not stop backups until then.
        due = hours >= backupIntervalHours || hours < 0;
    }
    if (due) {
        // Runs after the current call returns; queued checks collapse into one run.
        m_queuedRun.start(0, [this] { (void)createBackup(); });
    }
}

core::Status LocalBackupService::createBackup()
{
    if (!m_modelContext)
        return core::Status::failure(BackupError::notConfigured().errorDescription());
    if (m_isBackingUp) {
        core::Log::write(QStringLiteral("⚠️ [Backup] Already backing up, skipping"));
        return {};
    }
    setIsBackingUp(true);
    const auto finish = qScopeGuard([this] { setIsBackingUp(false); });
    setBackupError(std::nullopt);
    core::Log::write(QStringLiteral("📦 [Backup] Starting backup..."));

    auto documents = m_modelContext->fetch<model::Document>();
    if (!documents)
        return core::Status::failure(documents.error());
    auto workspaces = m_modelContext->fetch<model::Workspace>();
    if (!workspaces)
        return core::Status::failure(workspaces.error());

    // Records go to the file as they are made, so only one document's content is held at a time.
    const QString fileName = uniqueFileName(core::Clock::currentTime());
    QSaveFile file(QDir(m_backupsDirectory).filePath(fileName));
    const auto writeFailed = [&] {
        return core::Status::failure(QStringLiteral("Could not write backup file ") + fileName + QStringLiteral(": ")
                                     + file.errorString());
    };
    if (!file.open(QIODevice::WriteOnly))
        return writeFailed();
    BackupFileWriter writer(&file, 1, core::Clock::currentTime());
    const int total = int(documents->size() + workspaces->size()) + 1;
    int completed = 0;
    emit progress(Activity::Backup, completed, total);
    const model::ModelContext::ReadBatch reads(m_modelContext);
    for (const model::Document *document : documents.value()) {
        writer.addDocument(BackupDocument(*document));
        emit progress(Activity::Backup, ++completed, total);
    }
    for (const model::Workspace *workspace : workspaces.value()) {
        writer.addWorkspace(BackupWorkspace(*workspace));
        emit progress(Activity::Backup, ++completed, total);
    }
    if (!writer.finish() || !file.commit())
        return writeFailed();
    rememberCounts(QFileInfo(QDir(m_backupsDirectory).filePath(fileName)), int(documents->size()),
                   int(workspaces->size()));
    emit progress(Activity::Backup, ++completed, total);

    const QDateTime now = core::Clock::currentTime();
    setLastBackupDate(now);
    core::Settings::instance()->setValue(kLastBackupDateKey, formatBackupDate(now));
    core::Log::write(QStringLiteral("✅ [Backup] Created backup: ") + fileName + QStringLiteral(" (")
                     + QString::number(documents->size()) + QStringLiteral(" docs, ")
                     + QString::number(workspaces->size()) + QStringLiteral(" workspaces)"));
    pruneBackups();
    return {};
}

QString LocalBackupService::uniqueFileName(const QDateTime &time) const
{
    // Never replace an earlier backup: a second one in the same local second (or in the hour that
    // repeats when daylight saving ends) gets "_2", "_3", ... before the extension.
    const QDir dir(m_backupsDirectory);
    const QString name = backupFileName(time);
    if (!QFileInfo::exists(dir.filePath(name)))
        return name;
    const QString stem = name.chopped(int(qstrlen(".json")));
    for (int n = 2;; ++n) {
        const QString candidate = stem + u'_' + QString::number(n) + QStringLiteral(".json");
        if (!QFileInfo::exists(dir.filePath(candidate)))
            return candidate;
    }
}

QList<BackupInfo> LocalBackupService::listBackups(CountReading counts)
{
    core::Log::write(QStringLiteral("📂 [Backup] Listing from: ") + m_backupsDirectory);
    const QFileInfo folder(m_backupsDirectory);
    if (!folder.isDir() || !folder.isReadable()) {
        core::Log::write(QStringLiteral("❌ [Backup] Failed to read directory"));
        return {};
    }
    // Reverse name order, so that files of equal creation date come newest name first.
    const QFileInfoList entries = QDir(m_backupsDirectory)
                                      .entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                                     QDir::Name | QDir::Reversed);
    core::Log::write(QStringLiteral("📂 [Backup] Found ") + QString::number(entries.size())
                     + QStringLiteral(" total files"));
    QFileInfoList kept;
    for (const QFileInfo &entry : entries) {
        if (isBackupFileName(entry.fileName()))
            kept.append(entry);
    }
    core::Log::write(QStringLiteral("📂 [Backup] Found ") + QString::number(kept.size())
                     + QStringLiteral(" backup files"));
    QList<BackupInfo> backups;
    for (const QFileInfo &entry : kept) {
        if (auto info = readBackupInfo(entry, counts))
            backups.append(std::move(*info));
    }
    std::stable_sort(backups.begin(), backups.end(),
                     [](const BackupInfo &a, const BackupInfo &b) { return a.createdAt > b.createdAt; });
    core::Log::write(QStringLiteral("📂 [Backup] Returning ") + QString::number(backups.size())
                     + QStringLiteral(" backups"));
    return backups;
}

std::optional<BackupInfo> LocalBackupService::readBackupInfo(const QFileInfo &file, CountReading counts)
{
    const std::optional<QDateTime> created =
        file.exists() ? (m_fileDateReader ? m_fileDateReader(file) : fileCreationDate(file)) : std::nullopt;
    if (!created) {
        core::Log::write(QStringLiteral("⚠️ [Backup] Could not read attributes for: ") + file.fileName());
        return std::nullopt;
    }
    BackupInfo info;
    info.filename = file.fileName();
    info.createdAt = *created;
    info.fileSize = file.size();
    const auto known = m_counts.constFind(file.absoluteFilePath());
    if (known != m_counts.cend() && known->size == file.size() && known->modified == file.lastModified()) {
        info.documentCount = known->documents;
        info.workspaceCount = known->workspaces;
        return info;
    }
    if (counts == CountReading::Skip)
        return info;
    QFile reader(file.filePath());
    if (file.isFile() && reader.open(QIODevice::ReadOnly)) {
        const auto data = BackupData::decode(readBackupBytes(reader));
        if (data) {
            info.documentCount = int(data->documents.size());
            info.workspaceCount = int(data->workspaces.size());
            rememberCounts(file, info.documentCount, info.workspaceCount);
        } else {
            core::Log::write(QStringLiteral("⚠️ [Backup] Could not decode backup data for: ") + file.fileName());
        }
    }
    return info;
}

void LocalBackupService::rememberCounts(const QFileInfo &file, int documents, int workspaces)
{
    m_counts.insert(file.absoluteFilePath(), {file.size(), file.lastModified(), documents, workspaces});
}

void LocalBackupService::pruneBackups()
{
    // Pruning goes by date alone: decoding every backup for its counts would hold the window for seconds.
    const QList<BackupInfo> backups = listBackups(CountReading::Skip);
    const QDir dir(m_backupsDirectory);
    for (qsizetype i = maxBackups; i < backups.size(); ++i) {
        QFile::remove(dir.filePath(backups.at(i).filename)); // a failure is ignored
        core::Log::write(QStringLiteral("🗑️ [Backup] Pruned old backup: ") + backups.at(i).filename);
    }
}

core::Status LocalBackupService::restoreBackup(const BackupInfo &backup, QList<QUuid> *replacedContent)
{
    if (!m_modelContext)
        return core::Status::failure(BackupError::notConfigured().errorDescription());
    model::ModelContext &context = *m_modelContext;
    const QString path = QDir(m_backupsDirectory).filePath(backup.filename);
    if (!isPlainFileName(backup.filename) || !QFileInfo(path).isFile())
        return core::Status::failure(BackupError::backupNotFound().errorDescription());
    core::Log::write(QStringLiteral("📦 [Backup] Restoring from: ") + backup.filename);

    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return core::Status::failure(QStringLiteral("Could not read backup file ") + backup.filename
                                     + QStringLiteral(": ") + file.errorString());
    }
    const auto decoded = BackupData::decode(readBackupBytes(file));
    if (!decoded)
        return core::Status::failure(decoded.error());
    const BackupData &data = decoded.value();

    // Record id text exactly as written -> its UUID; records whose id is not a UUID are skipped.
    QHash<QString, QUuid> uuidOfText;
    for (const BackupWorkspace &record : data.workspaces) {
        if (const auto id = core::parseUuid(record.id))
            uuidOfText.insert(record.id, *id);
    }
    // Checked before anything is changed, so a refused file leaves the store as it was.
    if (wouldFormCycle(data.workspaces, uuidOfText, context)) {
        return core::Status::failure(
            BackupError::restoreFailed(QStringLiteral("the workspace parents in this backup form a cycle"))
                .errorDescription());
    }

    const int total = int(data.workspaces.size() + data.documents.size()) + 1;
    int completed = 0;
    emit progress(Activity::Restore, completed, total);

    // Every workspace exists before any parent link is set, whatever the order in the file.
    QHash<QString, model::Workspace *> workspaceOfText;
    QList<QUuid> replaced;
    for (const BackupWorkspace &record : data.workspaces) {
        if (const auto id = core::parseUuid(record.id)) {
            model::Workspace *workspace = context.firstWithId<model::Workspace>(*id);
            if (!workspace) {
                workspace = new model::Workspace(record.name, record.icon, record.color, nullptr);
                workspace->setId(*id);
                context.insert(workspace);
            }
            update(workspace, &model::Workspace::name, &model::Workspace::setName, record.name);
            update(workspace, &model::Workspace::icon, &model::Workspace::setIcon, record.icon);
            update(workspace, &model::Workspace::color, &model::Workspace::setColor, record.color);
            update(workspace, &model::Workspace::sortOrder, &model::Workspace::setSortOrder, record.sortOrder);
            update(workspace, &model::Workspace::isExpanded, &model::Workspace::setIsExpanded, record.isExpanded);
            update(workspace, &model::Workspace::createdAt, &model::Workspace::setCreatedAt, record.createdAt);
            update(workspace, &model::Workspace::updatedAt, &model::Workspace::setUpdatedAt, record.updatedAt);
            update(workspace, &model::Workspace::ownerId, &model::Workspace::setOwnerId, record.ownerId);
            update(workspace, &model::Workspace::ownerType, &model::Workspace::setOwnerType, record.ownerType);
            workspaceOfText.insert(record.id, workspace);
        }
        emit progress(Activity::Restore, ++completed, total);
    }
    // A record without a parent id, or naming one missing from the file, leaves the parent as it is.
    for (const BackupWorkspace &record : data.workspaces) {
        if (!record.parentId)
            continue;
        model::Workspace *workspace = workspaceOfText.value(record.id);
        model::Workspace *parent = workspaceOfText.value(*record.parentId);
        if (workspace && parent)
            update(workspace, &model::Workspace::parentWorkspace, &model::Workspace::setParentWorkspace, parent);
    }
    for (const BackupDocument &record : data.documents) {
        if (const auto id = core::parseUuid(record.id)) {
            model::Document *document = context.firstWithId<model::Document>(*id);
            if (!document) {
                document = new model::Document(record.title, record.summary, std::nullopt, QString(), nullptr);
                document->setId(*id);
                context.insert(document);
            } else if (document->content() != record.content || document->plainText() != record.plainText) {
                if (!replaced.contains(*id))
                    replaced.append(*id);
            }
            update(document, &model::Document::title, &model::Document::setTitle, record.title);
            update(document, &model::Document::summary, &model::Document::setSummary, record.summary);
            update(document, &model::Document::plainText, &model::Document::setPlainText, record.plainText);
            update(document, &model::Document::content, &model::Document::setContent, record.content);
            update(document, &model::Document::wordCount, &model::Document::setWordCount, record.wordCount);
            update(document, &model::Document::tags, &model::Document::setTags, record.tags);
            update(document, &model::Document::isFavorite, &model::Document::setIsFavorite, record.isFavorite);
            update(document, &model::Document::isPinned, &model::Document::setIsPinned, record.isPinned);
            update(document, &model::Document::isTrashed, &model::Document::setIsTrashed, record.isTrashed);
            update(document, &model::Document::trashedAt, &model::Document::setTrashedAt, record.trashedAt);
            update(document, &model::Document::createdAt, &model::Document::setCreatedAt, record.createdAt);
            update(document, &model::Document::updatedAt, &model::Document::setUpdatedAt, record.updatedAt);
            update(document, &model::Document::ownerId, &model::Document::setOwnerId, record.ownerId);
            update(document, &model::Document::ownerType, &model::Document::setOwnerType, record.ownerType);
            update(document, &model::Document::workspace, &model::Document::setWorkspace,
                   record.workspaceId ? workspaceOfText.value(*record.workspaceId) : nullptr);
        }
        emit progress(Activity::Restore, ++completed, total);
    }

    const core::Status saved = context.save();
    if (!saved)
        return saved;
    if (replacedContent)
        *replacedContent = replaced;
    emit progress(Activity::Restore, ++completed, total);
    core::Log::write(QStringLiteral("✅ [Backup] Restored ") + QString::number(data.documents.size())
                     + QStringLiteral(" documents, ") + QString::number(data.workspaces.size())
                     + QStringLiteral(" workspaces"));
    return {};
}

core::Status LocalBackupService::deleteBackup(const BackupInfo &backup)
{
    if (!isPlainFileName(backup.filename))
        return core::Status::failure(BackupError::backupNotFound().errorDescription());
    QFile file(QDir(m_backupsDirectory).filePath(backup.filename));
    if (!file.remove()) {
        return core::Status::failure(QStringLiteral("Could not delete backup file ") + backup.filename
                                     + QStringLiteral(": ") + file.errorString());
    }
    core::Log::write(QStringLiteral("🗑️ [Backup] Deleted backup: ") + backup.filename);
    return {};
}

void LocalBackupService::setIsBackingUp(bool value)
{
    core::assignIfChanged(this, m_isBackingUp, value, &LocalBackupService::isBackingUpChanged);
}

void LocalBackupService::setBackupError(const std::optional<QString> &value)
{
    core::assignIfChanged(this, m_backupError, value, &LocalBackupService::backupErrorChanged);
}

void LocalBackupService::setLastBackupDate(const QDateTime &value)
{
    core::assignIfChanged(this, m_lastBackupDate, value, &LocalBackupService::lastBackupDateChanged);
}

} // namespace tolvu::lifecycle
