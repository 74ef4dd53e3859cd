// One user's own placement of a shared document (the table exists; the program keeps it empty).
#pragma once

#include <model/modelobject.h>
#include <model/property.h>

#include <QDateTime>
#include <QStringList>
#include <optional>

namespace tolvu::model {

// Holds one row of per-user document state as plain members, with no logic of its own. The static
// fields() template is the single description of the row: it hands each column name and member in
// turn to a visitor from fields.h, which builds the schema, encodes, binds or reads. Those
// visitors count columns by position, so the Column values have to follow the order of the calls
// in fields().
class DocumentView final : public ModelObject
{

public:
    enum Column { IdColumn, DocumentIdColumn, UserIdColumn, MyWorkspaceIdColumn, IsFavoriteColumn,
                  IsPinnedColumn, MyTagsColumn, SortOrderColumn, LastViewedAtColumn, LastSyncedAtColumn };

    DocumentView() = default;
    static const ModelSchema &staticSchema();
    const ModelSchema &schema() const override { return staticSchema(); }
    QVariantList storedValues() const override;
    QVariantList heldValues(quint32 columns) const override;
    void loadValues(RowReader &reader) override;

    TOLVU_STORED(QUuid, documentId, setDocumentId, DocumentIdColumn)
    TOLVU_STORED(QString, userId, setUserId, UserIdColumn)
    TOLVU_STORED(std::optional<QUuid>, myWorkspaceId, setMyWorkspaceId, MyWorkspaceIdColumn)
    TOLVU_STORED(bool, isFavorite, setIsFavorite, IsFavoriteColumn)
    TOLVU_STORED(bool, isPinned, setIsPinned, IsPinnedColumn)
    TOLVU_STORED(QStringList, myTags, setMyTags, MyTagsColumn)
    TOLVU_STORED(int, sortOrder, setSortOrder, SortOrderColumn)
    TOLVU_STORED(std::optional<QDateTime>, lastViewedAt, setLastViewedAt, LastViewedAtColumn)
    TOLVU_STORED(std::optional<QDateTime>, lastSyncedAt, setLastSyncedAt, LastSyncedAtColumn)

    template <typename Self, typename V>
    static void fields(Self &s, V &&v)
    {
        // A call's position is its column number: isPinned comes sixth, so it is column 5 and bit
        // 1 << 5 = 32 in a column mask. Moving a call without moving its Column value would make
        // masks select the wrong member.
        v("id", s.m_id); v("documentId", s.m_documentId); v("userId", s.m_userId);
        v("myWorkspaceId", s.m_myWorkspaceId); v("isFavorite", s.m_isFavorite); v("isPinned", s.m_isPinned);
        v("myTags", s.m_myTags); v("sortOrder", s.m_sortOrder); v("lastViewedAt", s.m_lastViewedAt);
        v("lastSyncedAt", s.m_lastSyncedAt);
    }

private:
    QUuid m_documentId;
    QString m_userId;
    std::optional<QUuid> m_myWorkspaceId;
    bool m_isFavorite = false;
    bool m_isPinned = false;
    // Stored in one column as JSON array text; an empty list is written as "[]", not NULL.
    QStringList m_myTags;
    int m_sortOrder = 0;
    std::optional<QDateTime> m_lastViewedAt;
    std::optional<QDateTime> m_lastSyncedAt;
};

} // namespace tolvu::model
