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
class TolvuTask;
class StatusDefinition;
class TaskSchedule;
} // namespace tolvu::model

class QFile;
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

struct BackupTask final
{
    BackupTask() = default;
    explicit BackupTask(const model::TolvuTask &task);

    QString id;
    QString title;
    std::optional<QString> body;
    bool checked = false;
    QString status;
    std::optional<double> duration; // seconds
    std::optional<QDateTime> dueDate;
    std::optional<QString> sourceDocumentId;
    std::optional<QString> sourceWorkspaceId;
    std::optional<QString> ownerId;
    QString createdBy;
    std::optional<QString> assigneeId;
    QStringList tags;
    int sortOrder = 0;
    std::optional<QString> recurrence;
    std::optional<QDateTime> completedAt;
    QDateTime createdAt;
    QDateTime updatedAt;
    bool isDeleted = false;
    std::optional<QDateTime> deletedAt;

    friend bool operator==(const BackupTask &, const BackupTask &) = default;
};

struct BackupStatus final
{
    BackupStatus() = default;
    explicit BackupStatus(const model::StatusDefinition &status);

    QString id;
    QString label;
    QString color;
    std::optional<QString> icon;
    int sortOrder = 0;
    bool isCompleted = false;
    std::optional<QString> workspaceId;
    std::optional<QDateTime> updatedAt;

    friend bool operator==(const BackupStatus &, const BackupStatus &) = default;
};

struct BackupSchedule final
{
    BackupSchedule() = default;
    explicit BackupSchedule(const model::TaskSchedule &schedule);

    QString id;
    QString taskId;
    QString userId;
    QDateTime scheduledDate;
    double duration = 0; // seconds
    std::optional<QString> calendarEventId;

    friend bool operator==(const BackupSchedule &, const BackupSchedule &) = default;
};

struct BackupData final
{
    int version = 1;
    QDateTime createdAt;
    QList<BackupDocument> documents;
    QList<BackupWorkspace> workspaces;
    // Files written before backups held tasks have none of these three arrays: restoring such a
    // file leaves tasks, statuses and planner placements alone.
    std::optional<QList<BackupTask>> tasks;
    std::optional<QList<BackupStatus>> statusDefinitions;
    std::optional<QList<BackupSchedule>> taskSchedules;

    // Pretty-printed JSON with sorted keys; optional members without a value are left out.
    QByteArray encode() const;
    // All or nothing: unknown members are ignored and optional nulls read as absent, anything else
    // malformed fails the whole file.
    // Bytes read with readBackupBytes() are parsed where they lie; others are copied first.
    static core::Result<BackupData> decode(const QByteArray &bytes);
    // The whole of an open file: from the file's own pages where its last page leaves the room past
    // its end that decoding in place needs, else as read by readBackupBytes().
    static core::Result<BackupData> decodeFile(QFile &file);

    friend bool operator==(const BackupData &, const BackupData &) = default;
};

// The rest of the device, with the spare room past the end that decoding in place needs.
QByteArray readBackupBytes(QIODevice &device);

// Writes a backup file one record at a time, in exactly the bytes BackupData::encode gives for the
// same records. Records go in the file's key order: documents, statuses, schedules, tasks, then
// workspaces; the three task arrays are written only when their begin call was made.
class BackupFileWriter final
{
public:
    // Without a device the text is kept for takeText().
    BackupFileWriter(QIODevice *device, int version, const QDateTime &createdAt);
    Q_DISABLE_COPY_MOVE(BackupFileWriter)

    void addDocument(const BackupDocument &document);
    // Opens the "statusDefinitions", "taskSchedules" and "tasks" arrays (each possibly empty).
    void beginStatuses();
    void addStatus(const BackupStatus &status);
    void beginSchedules();
    void addSchedule(const BackupSchedule &schedule);
    void beginTasks();
    void addTask(const BackupTask &task);
    void addWorkspace(const BackupWorkspace &workspace);
    // Ends the file; false when a write to the device failed.
    bool finish();
    // A write to the device has failed; the file is not worth finishing.
    bool failed() const { return m_writer.failed(); }
    QByteArray takeText();

private:
    enum class Section { Documents, Statuses, Schedules, Tasks, Workspaces };
    // Closes the open array and opens the one of the given section.
    void enter(Section section);

    JsonStreamWriter m_writer;
    int m_version = 1;
    Section m_section = Section::Documents;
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
