// Where everything of the week grid lies, computed afresh from its inputs: the displayed days, the
// column width, the task and event blocks with their overlap indents and stacking order, the
// present-time marker and the move previews. No widget; the view paints and hit-tests what this gives.
#pragma once

#include <calendar/googlecalendarevent.h>
#include <planner/calendardragmode.h>
#include <planner/overlaplayout.h>

#include <QColor>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QRectF>
#include <QString>
#include <QTimeZone>
#include <QUuid>
#include <functional>
#include <optional>

namespace tolvu::model {
class TaskSchedule;
class TolvuTask;
} // namespace tolvu::model

namespace tolvu::planner {

inline constexpr double kGridGutterWidth = 56;
inline constexpr double kGridTrailingMargin = 12;
inline constexpr double kOverlapIndentFraction = 0.1;

struct WeekGridInput
{
    QDateTime weekStart;
    QTimeZone zone;
    QDateTime now;
    // Safe values (see PlannerSettings).
    int startHour = 0;
    int endHour = 24;
    double slotHeight = 16;
    bool hideWeekends = false;
    // The width of the grid area, gutter and right margin included.
    double width = 0;
    QList<model::TolvuTask *> tasks;
    // The ids of tasks looked up before, each with the first task of `tasks` that has it (null: none);
    // the layout adds those it looks up. Cleared by its owner when `tasks` change. None: the layout
    // looks through `tasks` every time.
    QHash<QUuid, model::TolvuTask *> *taskIndex = nullptr;
    QList<model::TaskSchedule *> schedules;
    // The instants of `schedules`' dates in milliseconds since 1970, in their order and ascending
    // (invalid dates as the oldest): the week's schedules are then found by their instants. None: the
    // layout reads every schedule's date.
    const QList<qint64> *scheduleInstants = nullptr;
    // The first task of `tasks` with an id when it can be told without looking through them (a null
    // task: none has it); what it cannot tell the layout looks up in `tasks`.
    std::function<std::optional<model::TolvuTask *>(const QUuid &)> findTask;
    // None without a calendar service: no event layer.
    std::optional<QList<calendar::GoogleCalendarEvent>> events;
    std::optional<CalendarDragMode> activeDrag;
    std::optional<ExternalEventDragMode> activeExternalDrag;
};

struct WeekGridItem
{
    // In layer order; blocks are stacked by their zIndex, everything else has 0.
    enum class Kind { Marker, TaskBlock, EventBlock, TaskMovePreview, EventMovePreview };
    Kind kind = Kind::TaskBlock;
    // "task-" and the schedule id, "event-" and the event id; empty for the other kinds.
    QString key;
    QRectF rect;
    double zIndex = 0;
    int depth = 0;
    int dayIndex = -1;
    model::TolvuTask *task = nullptr;
    model::TaskSchedule *schedule = nullptr;
    // Index into the input's events.
    int eventIndex = -1;
    // The grid's drag when it concerns this block.
    std::optional<CalendarDragMode> dragMode;
    std::optional<ExternalEventDragMode> externalDragMode;
    // For the previews: the text drawn.
    QString title;

    bool isBlock() const { return kind == Kind::TaskBlock || kind == Kind::EventBlock; }
};

struct WeekGridLayout
{
    QList<QDateTime> days;
    double dayWidth = 0;
    int slotCount = 0;
    double gridHeight = 0;
    // The first displayed day that is today; -1 when none.
    int todayIndex = -1;
    // Back to front.
    QList<WeekGridItem> items;

    static WeekGridLayout compute(const WeekGridInput &input);

    // The left edge of a column in the grid.
    double columnX(int dayIndex) const { return kGridGutterWidth + dayIndex * dayWidth; }
    // The top-most block under a point; previews and the marker let the pointer through.
    const WeekGridItem *blockAt(const QPointF &point) const;
    const WeekGridItem *item(const QString &key) const;
    const WeekGridItem *first(WeekGridItem::Kind kind) const;
};

// The key of a schedule's block: "task-" and its id in upper case.
QString taskBlockKey(const model::TaskSchedule &schedule);
QString eventBlockKey(const calendar::GoogleCalendarEvent &event);

// The column width for a grid area's width and number of days.
double gridDayWidth(double width, int dayCount);

// The scroll position that puts the "hour-" row of `hour` at the top; 0 when the grid has no such row.
double gridScrollTarget(int hour, int startHour, int endHour, double slotHeight);

// The blocks of one day as the overlap layout reads them: that day's schedules with a task in `tasks`
// (in schedule order), then, with events, that day's timed events that no schedule links.
QList<TimeBlock> timeBlocksForDay(const QDateTime &day, const WeekGridInput &input);

} // namespace tolvu::planner
