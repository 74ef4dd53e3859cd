// A task record: from a task card in a document, or stand-alone.
#pragma once

#include <model/modelobject.h>
#include <model/property.h>
#include <model/storedtext.h>
#include <model/storedvalue.h>

#include <QByteArray>
#include <QDateTime>
#include <QStringList>
#include <optional>

namespace tolvu::model {

class TolvuTask final : public ModelObject
{

public:
    enum Column { IdColumn, TitleColumn, BodyColumn, CheckedColumn, StatusColumn, DurationColumn,
                  DueDateColumn, SourceDocumentIdColumn, SourceWorkspaceIdColumn, OwnerIdColumn,
                  CreatedByColumn, AssigneeIdColumn, TagsColumn, SortOrderColumn, RecurrenceColumn,
                  CompletedAtColumn, CreatedAtColumn, UpdatedAtColumn, IsDeletedColumn, DeletedAtColumn };

    // The stored values of a new task, named at the call site. Every member
    // has an initialiser, so that a call may leave out any of them.
    struct Values
    {
        QUuid id{};
        QString title{};
        std::optional<QString> body{};
        bool checked = false;
        QString status{};
        std::optional<double> duration{};
        std::optional<QDateTime> dueDate{};
        std::optional<QUuid> sourceDocumentId{};
        std::optional<QUuid> sourceWorkspaceId{};
        std::optional<QString> ownerId{};
        QString createdBy{};
        std::optional<QString> assigneeId{};
        QStringList tags{};
        int sortOrder = 0;
        std::optional<QString> recurrence{};
        std::optional<QDateTime> completedAt{};
        QDateTime createdAt{};
        QDateTime updatedAt{};
        bool isDeleted = false;
        std::optional<QDateTime> deletedAt{};
    };

    explicit TolvuTask(const Values &values);
    static const ModelSchema &staticSchema();
    const ModelSchema &schema() const override { return staticSchema(); }
    QVariantList storedValues() const override;
    QVariantList heldValues(quint32 columns) const override;
    void bindStoredValues(RowBinding &row) const override;
    void bindHeldValues(RowBinding &row, quint32 columns) const override;
    void loadValues(RowReader &reader) override;
    std::optional<QUuid> indexedValue(int column) const override;

    TOLVU_STORED_TEXT(title, setTitle, TitleColumn, utf8)
    TOLVU_STORED_OPTIONAL_TEXT(body, setBody, BodyColumn, utf8)
    TOLVU_STORED(bool, checked, setChecked, CheckedColumn)
    TOLVU_STORED_TEXT(status, setStatus, StatusColumn, shared)
    TOLVU_STORED_OPTIONAL(OptionalStoredReal, double, duration, setDuration, DurationColumn)
    TOLVU_STORED_OPTIONAL(OptionalStoredDate, QDateTime, dueDate, setDueDate, DueDateColumn)
    TOLVU_STORED(std::optional<QUuid>, sourceDocumentId, setSourceDocumentId, SourceDocumentIdColumn)
    TOLVU_STORED(std::optional<QUuid>, sourceWorkspaceId, setSourceWorkspaceId, SourceWorkspaceIdColumn)
    TOLVU_STORED_OPTIONAL_TEXT(ownerId, setOwnerId, OwnerIdColumn, shared)
    TOLVU_STORED_TEXT(createdBy, setCreatedBy, CreatedByColumn, shared)
    TOLVU_STORED_OPTIONAL_TEXT(assigneeId, setAssigneeId, AssigneeIdColumn, shared)
    TOLVU_STORED(QStringList, tags, setTags, TagsColumn)
    TOLVU_STORED(int, sortOrder, setSortOrder, SortOrderColumn)
    TOLVU_STORED_OPTIONAL_TEXT(recurrence, setRecurrence, RecurrenceColumn, shared)
    TOLVU_STORED_OPTIONAL(OptionalStoredDate, QDateTime, completedAt, setCompletedAt, CompletedAtColumn)
    TOLVU_STORED(QDateTime, createdAt, setCreatedAt, CreatedAtColumn)
    TOLVU_STORED(QDateTime, updatedAt, setUpdatedAt, UpdatedAtColumn)
    TOLVU_STORED(bool, isDeleted, setIsDeleted, IsDeletedColumn)
    TOLVU_STORED_OPTIONAL(OptionalStoredDate, QDateTime, deletedAt, setDeletedAt, DeletedAtColumn)

    QString durationText() const; // follows duration
    // A soft delete at the given time: the row stays, marked deleted, and no list shows it.
    void markDeleted(const QDateTime &at);

    template <typename Self, typename V>
    static void fields(Self &s, V &&v)
    {
        v("id", s.m_id); v("title", s.m_title); v("body", s.m_body); v("checked", s.m_checked);
        v("status", s.m_status); v("duration", s.m_duration); v("dueDate", s.m_dueDate);
        v("sourceDocumentId", s.m_sourceDocumentId); v("sourceWorkspaceId", s.m_sourceWorkspaceId);
        v("ownerId", s.m_ownerId); v("createdBy", s.m_createdBy); v("assigneeId", s.m_assigneeId);
        v("tags", s.m_tags); v("sortOrder", s.m_sortOrder); v("recurrence", s.m_recurrence);
        v("completedAt", s.m_completedAt); v("createdAt", s.m_createdAt); v("updatedAt", s.m_updatedAt);
        v("isDeleted", s.m_isDeleted); v("deletedAt", s.m_deletedAt);
    }

private:
    friend struct ModelAccess;
    TolvuTask() = default;
    // Ordered by size, the small ones first (they fill the base's tail): no padding between members.
    bool m_checked = false;
    bool m_isDeleted = false;
    int m_sortOrder = 0;
    std::optional<QUuid> m_sourceDocumentId;
    std::optional<QUuid> m_sourceWorkspaceId;
    QDateTime m_createdAt;
    QDateTime m_updatedAt;
    // The width of their value each, as the texts below are a pointer wide: a hundred thousand tasks
    // hold them.
    OptionalStoredReal m_duration;
    OptionalStoredDate m_dueDate;
    OptionalStoredDate m_completedAt;
    OptionalStoredDate m_deletedAt;
    QStringList m_tags;
    StoredText m_title;
    StoredText m_status;
    StoredText m_createdBy;
    OptionalStoredText m_body;
    OptionalStoredText m_ownerId;
    OptionalStoredText m_assigneeId;
    OptionalStoredText m_recurrence;
};

// Drag payload of a task: JSON {"taskID":"<UPPER-CASE UUID>"}.
struct TolvuTaskDragItem
{
    QUuid taskID;
    QByteArray encode() const;
    static std::optional<TolvuTaskDragItem> decode(const QByteArray &json);
    static QString mimeType() { return QStringLiteral("application/json"); }
};

// Minutes, or hours and minutes ("1h 30m"); a value out of range reads as "—".
QString durationText(double seconds);

} // namespace tolvu::model
