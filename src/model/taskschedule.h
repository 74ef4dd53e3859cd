// A placement of a task in a user's weekly planner.
#pragma once

#include <model/modelobject.h>
#include <model/property.h>
#include <model/storedtext.h>

#include <QDateTime>
#include <optional>

namespace tolvu::model {

// Holds one planner row as plain values, naming its task by id rather than by pointer. TaskStore
// lists these rows by the instant of their date and, once sign-in is resolved, keeps only those of
// the current user and of signedOutUserId().
class TaskSchedule final : public ModelObject
{

public:
    // Same order as the visits in fields(). TaskStore sorts and scopes its schedules again after a
    // write of the date or user column, not of the others.
    enum Column { IdColumn, TaskIdColumn, UserIdColumn, ScheduledDateColumn, DurationColumn,
                  CalendarEventIdColumn };

    TaskSchedule(const QUuid &id, const QUuid &taskId, const QString &userId, const QDateTime &scheduledDate,
                 double duration, const std::optional<QString> &calendarEventId);
    static const ModelSchema &staticSchema();
    const ModelSchema &schema() const override { return staticSchema(); }
    QVariantList storedValues() const override;
    QVariantList heldValues(quint32 columns) const override;
    void bindStoredValues(RowBinding &row) const override;
    void bindHeldValues(RowBinding &row, quint32 columns) const override;
    void loadValues(RowReader &reader) override;

    TOLVU_STORED(QUuid, taskId, setTaskId, TaskIdColumn)
    TOLVU_STORED_TEXT(userId, setUserId, UserIdColumn, shared)
    TOLVU_STORED(QDateTime, scheduledDate, setScheduledDate, ScheduledDateColumn)
    TOLVU_STORED(double, duration, setDuration, DurationColumn)
    TOLVU_STORED_OPTIONAL_TEXT(calendarEventId, setCalendarEventId, CalendarEventIdColumn, utf8)

    QString durationText() const; // follows duration

    // The user of a schedule made while nobody is signed in.
    static QString signedOutUserId() { return QStringLiteral("current-user"); }

    // Self may be const or not, so one list of names and members serves visitors that read and
    // visitors that write.
    template <typename Self, typename V>
    static void fields(Self &s, V &&v)
    {
        v("id", s.m_id); v("taskId", s.m_taskId); v("userId", s.m_userId);
        v("scheduledDate", s.m_scheduledDate); v("duration", s.m_duration);
        v("calendarEventId", s.m_calendarEventId);
    }

private:
    friend struct ModelAccess;
    // Leaves the ids null and the date invalid until they are filled in.
    TaskSchedule() = default;
    QUuid m_taskId;
    StoredText m_userId;
    // TaskStore sorts an invalid date before the valid ones, and equal instants stay in fetched
    // order.
    QDateTime m_scheduledDate;
    double m_duration = 0;
    OptionalStoredText m_calendarEventId;
};

} // namespace tolvu::model
