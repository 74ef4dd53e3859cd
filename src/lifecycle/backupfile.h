// The backup file: a JSON snapshot of every document and workspace, and the listing entry of one file.
#pragma once

#include <core/result.h>
#include <lifecycle/jsonstreamwriter.h>

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace tolvu::model {
class Document;
class Workspace;
} // namespace tolvu::model

class QIODevice;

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
    // Bytes read with readBackupBytes() are parsed where they lie; others are copied first.
    static core::Result<BackupData> decode(const QByteArray &bytes);

    friend bool operator==(const BackupData &, const BackupData &) = default;
};

// The rest of the device, with the spare room past the end that decoding in place needs.
QByteArray readBackupBytes(QIODevice &device);

// Writes a backup file one record at a time, in exactly the bytes BackupData::encode gives for the
// same records. Every document comes before any workspace.
class BackupFileWriter final
{
public:
    // Without a device the text is kept for takeText().
    BackupFileWriter(QIODevice *device, int version, const QDateTime &createdAt);
    Q_DISABLE_COPY_MOVE(BackupFileWriter)

    void addDocument(const BackupDocument &document);
    void addWorkspace(const BackupWorkspace &workspace);
    // Ends the file; false when a write to the device failed.
    bool finish();
    QByteArray takeText();

private:
    void endDocuments();

    JsonStreamWriter m_writer;
    int m_version = 1;
    bool m_documentsEnded = false;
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
