// The backup file: a JSON snapshot of every document and workspace, and the listing entry of one file.
#pragma once

#include <core/result.h>

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace tolvu::model {
class Document;
class Workspace;
} // namespace tolvu::model

namespace tolvu::lifecycle {

// Dates in backups: UTC, whole seconds, zone letter Z (sub-second parts are dropped).
QString formatBackupDate(const QDateTime &time);
// Internet date-time with whole seconds and Z or a numeric offset; fractions and other forms give none.
std::optional<QDateTime> parseBackupDate(QStringView text);

// "backup-yyyy-MM-dd-HH-mm-ss.json" from the local time of the given moment.
QString backupFileName(const QDateTime &time);
// A file belongs to the backup set when its name starts with "backup-" and its extension is exactly "json".
bool isBackupFileName(const QString &fileName);

struct BackupDocument final
{
    BackupDocument() = default;
    explicit BackupDocument(const model::Document &document);

    QString id;
    QString title;
    QString summary;
    QString plainText;
    std::optional<QByteArray> content;
    int wordCount = 0;
    std::optional<QString> workspaceId;
    QStringList tags;
    bool isFavorite = false;
    bool isPinned = false;
    bool isTrashed = false;
    std::optional<QDateTime> trashedAt;
    QDateTime createdAt;
    QDateTime updatedAt;
    std::optional<QString> ownerId;
    QString ownerType;

    QJsonObject toJson() const;
    static core::Result<BackupDocument> fromJson(const QJsonObject &object);

    friend bool operator==(const BackupDocument &, const BackupDocument &) = default;
};

struct BackupWorkspace final
{
    BackupWorkspace() = default;
    explicit BackupWorkspace(const model::Workspace &workspace);

    QString id;
    QString name;
    QString icon;
    QString color;
    int sortOrder = 0;
    std::optional<QString> parentId;
    bool isExpanded = true;
    QDateTime createdAt;
    QDateTime updatedAt;
    std::optional<QString> ownerId;
    QString ownerType;

    QJsonObject toJson() const;
    static core::Result<BackupWorkspace> fromJson(const QJsonObject &object);

    friend bool operator==(const BackupWorkspace &, const BackupWorkspace &) = default;
};

struct BackupData final
{
    int version = 1;
    QDateTime createdAt;
    QList<BackupDocument> documents;
    QList<BackupWorkspace> workspaces;

    // Pretty-printed JSON with sorted keys; optional members without a value are left out.
    QByteArray encode() const;
    // All or nothing: unknown members are ignored and optional nulls read as absent, anything else
    // malformed fails the whole file.
    static core::Result<BackupData> decode(const QByteArray &bytes);

    friend bool operator==(const BackupData &, const BackupData &) = default;
};

// One backup file as listed; never written anywhere.
struct BackupInfo final
{
    QString filename;
    QDateTime createdAt; // the file's creation date on disk, not the one inside the file
    int documentCount = 0;
    int workspaceCount = 0;
    qint64 fileSize = 0;

    // The counts take no part in equality.
    friend bool operator==(const BackupInfo &a, const BackupInfo &b)
    {
        return a.filename == b.filename && a.createdAt == b.createdAt && a.fileSize == b.fileSize;
    }
};

} // namespace tolvu::lifecycle
