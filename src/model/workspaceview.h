// One user's own placement of a shared workspace (the table exists; the program keeps it empty).
#pragma once

#include <model/modelobject.h>
#include <model/property.h>

#include <QDateTime>
#include <optional>

namespace tolvu::model {

// A column is spelled out in step in several places: the Column list, its TOLVU_STORED line, the
// walk in fields and the member itself. The id is the exception, since its member is inherited and
// it has no TOLVU_STORED line here.
class WorkspaceView final : public ModelObject
{

public:
    // Values count up from 0 in this order, so IdColumn is 0 and LastSyncedAtColumn is 6;
    // inserting a name in the middle renumbers those after it.
    enum Column { IdColumn, WorkspaceIdColumn, UserIdColumn, MyParentIdColumn, MySortOrderColumn,
                  IsExpandedColumn, LastSyncedAtColumn };

    WorkspaceView() = default;
    static const ModelSchema &staticSchema();
    const ModelSchema &schema() const override { return staticSchema(); }
    QVariantList storedValues() const override;
    QVariantList heldValues(quint32 columns) const override;
    void loadValues(RowReader &reader) override;

    TOLVU_STORED(QUuid, workspaceId, setWorkspaceId, WorkspaceIdColumn)
    TOLVU_STORED(QString, userId, setUserId, UserIdColumn)
    TOLVU_STORED(std::optional<QUuid>, myParentId, setMyParentId, MyParentIdColumn)
    TOLVU_STORED(int, mySortOrder, setMySortOrder, MySortOrderColumn)
    TOLVU_STORED(bool, isExpanded, setIsExpanded, IsExpandedColumn)
    TOLVU_STORED(std::optional<QDateTime>, lastSyncedAt, setLastSyncedAt, LastSyncedAtColumn)

    template <typename Self, typename V>
    static void fields(Self &s, V &&v)
    {
        // Self is deduced, so the same walk gives the visitor const members of a const object and
        // writable ones otherwise.
        v("id", s.m_id); v("workspaceId", s.m_workspaceId); v("userId", s.m_userId);
        v("myParentId", s.m_myParentId); v("mySortOrder", s.m_mySortOrder); v("isExpanded", s.m_isExpanded);
        v("lastSyncedAt", s.m_lastSyncedAt);
    }

private:
    QUuid m_workspaceId;
    QString m_userId;
    // An empty optional means no value at all, which stays distinct from a null QUuid.
    std::optional<QUuid> m_myParentId;
    int m_mySortOrder = 0;
    bool m_isExpanded = false;
    std::optional<QDateTime> m_lastSyncedAt;
};

} // namespace tolvu::model
