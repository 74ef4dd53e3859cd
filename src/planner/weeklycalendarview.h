// The planner's week grid: header with the month and week navigation, day headers, and a scrolling
// grid of 15-minute slots with the scheduled task blocks and the calendar account's events.
#pragma once

#include <calendar/googlecalendarevent.h>
#include <model/taskschedule.h>
#include <planner/blockdrag.h>
#include <planner/calendardragmode.h>
#include <planner/daycolumnslots.h>
#include <planner/googlecalendareventdetailview.h>
#include <planner/plannerservices.h>
#include <planner/scheduleedits.h>
#include <planner/weekgridlayout.h>

#include <QList>
#include <QMetaObject>
#include <QPixmap>
#include <QPointer>
#include <QTimeZone>
#include <QWidget>
#include <memory>
#include <optional>

class QLabel;
class QMenu;
class QMimeData;
class QScrollArea;
class QToolButton;

namespace tolvu::core {
class MinuteTicker;
}
namespace tolvu::theme::ui {
class Motion;
}
namespace tolvu::calendar {
class GoogleCalendarServiceInterface;
}
namespace tolvu::planner {

class GoogleCalendarEventDetailView;
class PlannerSettings;
class PlannerState;

class WeeklyCalendarView final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(WeeklyCalendarView)

public:
    // The host owns `state` and keeps its week at 00:00 of a week start.
    WeeklyCalendarView(PlannerState *state, const PlannerServices &services, QWidget *parent = nullptr);
    ~WeeklyCalendarView() override;

    PlannerState *state() const { return m_state; }
    PlannerSettings *settings() const { return m_settings; }

    // Days and hours are counted in this zone (the system's unless set).
    QTimeZone timeZone() const { return m_zone; }
    void setTimeZone(const QTimeZone &zone);

    // Where everything lies now; recomputed when an input changed.
    const WeekGridLayout &gridLayout() const;
    QList<QDateTime> weekDays() const { return gridLayout().days; }
    double dayWidth() const { return gridLayout().dayWidth; }

    // The painted grid inside the scroll area (x = 0 at the gutter's left edge, y = 0 at slot 0).
    QWidget *gridCanvas() const;
    QScrollArea *scrollArea() const { return m_scrollArea; }

    // A block drag in progress; none while no block is dragged.
    const std::optional<CalendarDragMode> &activeDrag() const { return m_activeDrag; }
    void setActiveDrag(const std::optional<CalendarDragMode> &drag);
    const std::optional<ExternalEventDragMode> &activeExternalDrag() const { return m_activeExternalDrag; }
    void setActiveExternalDrag(const std::optional<ExternalEventDragMode> &drag);

    // The event last tapped; none until one is.
    const std::optional<calendar::GoogleCalendarEvent> &selectedExternalEvent() const { return m_selectedEvent; }
    // Clears the selection; its open sheet closes (and saves).
    void clearSelectedExternalEvent();
    // The sheet of the selected event while it is open.
    GoogleCalendarEventDetailView *eventSheet() const { return m_eventSheet; }

    // The week moved by whole weeks; the start of the current week.
    void navigateWeek(int weeks);
    void goToToday();

    // True while one of the grid's motions runs (week change, a block arriving or leaving, the drop
    // preview); the data is already in its final state.
    bool isAnimating() const;

    // The key of the block under the pointer; empty when none.
    QString hoveredBlockKey() const;

    // The context menu of a task block ("Remove from Calendar", "Change Duration"); null for another key.
    QMenu *createBlockMenu(const QString &key, QWidget *parent = nullptr);

    // The context menu of an event block: "Open in Google Calendar" when the event has a web link,
    // else empty; null for another key.
    QMenu *createEventMenu(const QString &key, QWidget *parent = nullptr);
    // Opens an event's link when it is http or https; other schemes are not opened.
    void openEventLink(const QUrl &url) const;
    // The event an event block shows; none for other blocks.
    std::optional<calendar::GoogleCalendarEvent> eventOfItem(const WeekGridItem &item) const;

    // Drops of tasks from the task list: one drop surface per displayed day.
    const QList<DayColumnSlots> &dropColumns() const;
    // A drag over the grid at `point` (grid coordinates); the payload is not read.
    void dropTargetMoved(const QPointF &point);
    void dropTargetLeft();
    // The drop of `data` at `point`: false when refused (no task payload, outside the columns).
    bool dropPayload(const QMimeData *data, const QPointF &point);
    // The dropped task's first match in the task list, scheduled on that column's day; nothing when
    // no task has the id.
    void handleExternalDrop(int dayIndex, const QUuid &taskId, int startSlot);

    // The writes of schedules (host copy, store, registry, calendar).
    void scheduleTaskAtSlot(model::TolvuTask *task, const QDateTime &day, int slot);
    void moveSchedule(const QUuid &scheduleId, const QDateTime &day, int slot);
    void changeDuration(const QUuid &scheduleId, double seconds);
    void removeFromCalendar(const QUuid &scheduleId);

    // Block gestures, in grid coordinates from the press (`start`) to the pointer now.
    GridDragMetrics dragMetrics() const;
    void taskDragChanged(const TaskBlockGrab &grab, const QPointF &start, const QPointF &location);
    void taskDragEnded();
    void eventDragChanged(const EventBlockGrab &grab, const QPointF &start, const QPointF &location);
    void eventDragEnded();
    // A drag that lost the pointer (Escape, hidden, its block gone): its state goes, nothing is written.
    void cancelBlockDrags();

signals:
    // The block menu's commands; the planner's writes follow them.
    void removeScheduleRequested(tolvu::model::TaskSchedule *schedule);
    void durationChangeRequested(tolvu::model::TaskSchedule *schedule, double seconds);
    void selectedExternalEventChanged();


protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void changeEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    friend class WeekGridCanvas;
    friend class WeekDayHeaderRow;
    friend class WeekNavigationHeader;

    void invalidate();
    void followDisplayedObjects() const;
    // Sets the week and paints the way there: the old week fades out while sliding aside.
    void changeWeek(const QDateTime &weekStart);
    std::optional<QRectF> dropPreviewRect() const;
    void animateDropPreview(const std::optional<QRectF> &before);
    void weekStartChanged();
    void settingsChanged(const QString &key);
    void scrollToDefaultViewStartOnce();
    void holdPolling();
    void releasePolling();
    void updateHeader();
    WeekGridInput gridInput() const;

    // What the grid's pointer handling calls.
    void tapBlock(const WeekGridItem &item);
    void presentEventSheet();
    void syncDropColumns() const;
    // The drop cell under a point: column and slot; none outside the columns.
    std::optional<std::pair<int, int>> dropCellAt(const QPointF &point) const;
    void cancelDragsOfGoneBlocks();
    ScheduleEdits edits() const;
    void contextMenuForBlock(const WeekGridItem &item, const QPoint &globalPos);

    PlannerState *m_state = nullptr;
    PlannerServices m_services;
    PlannerSettings *m_settings = nullptr;
    QPointer<calendar::GoogleCalendarServiceInterface> m_calendar;
    QTimeZone m_zone;
    std::optional<CalendarDragMode> m_activeDrag;
    std::optional<ExternalEventDragMode> m_activeExternalDrag;
    std::optional<calendar::GoogleCalendarEvent> m_selectedEvent;
    QPointer<GoogleCalendarEventDetailView> m_eventSheet;
    mutable QList<DayColumnSlots> m_dropColumns;
    std::optional<std::pair<int, int>> m_dropCell;

    QWidget *m_header = nullptr;
    QLabel *m_monthLabel = nullptr;
    QToolButton *m_previousButton = nullptr;
    QToolButton *m_todayButton = nullptr;
    QToolButton *m_nextButton = nullptr;
    QWidget *m_dayHeader = nullptr;
    QScrollArea *m_scrollArea = nullptr;
    QWidget *m_canvas = nullptr;
    core::MinuteTicker *m_ticker = nullptr;

    // The first task of each id the grid looked up, kept until the task list changes.
    mutable QHash<QUuid, model::TolvuTask *> m_taskIndex;
    mutable WeekGridLayout m_layout;
    mutable bool m_layoutValid = false;
    mutable QList<QMetaObject::Connection> m_objectConnections;
    // Motion: what is painted on the way to the state the data already has.
    theme::ui::Motion *m_weekMotion = nullptr;
    QPixmap m_weekGhost;
    QPoint m_weekGhostAt;
    int m_weekDirection = 1;
    double m_weekProgress = 1;
    theme::ui::Motion *m_appearMotion = nullptr;
    QString m_appearingKey;
    double m_appearProgress = 1;
    theme::ui::Motion *m_removeMotion = nullptr;
    QPixmap m_removedGhost;
    QPointF m_removedAt;
    double m_removeProgress = 1;
    theme::ui::Motion *m_previewMotion = nullptr;
    std::optional<QRectF> m_previewFrom;
    std::optional<QRectF> m_previewTo;
    double m_previewProgress = 1;
    bool m_scrolledOnce = false;
    bool m_holdsPolling = false;
};

} // namespace tolvu::planner
