// One scheduled task in a day column of the week grid: its height from the schedule's duration (or a
// resize under way), its status colours, its painting and its context menu. The grid gives it its width
// and place; the block changes no data, its menu runs the actions the grid supplies.
#pragma once

#include <planner/calendardragmode.h>

#include <QColor>
#include <QList>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

class QMenu;
class QPainter;
class QPalette;

namespace tolvu::model {
class StatusDefinition;
class TaskSchedule;
class TolvuTask;
} // namespace tolvu::model

namespace tolvu::theme {
class ThemeManager;
}

namespace tolvu::planner {

// The theme colours the grid's blocks and layers are drawn in, resolved for one appearance.
struct PlannerGridColors
{
    QColor backgroundPrimary;
    QColor textPrimary;
    QColor textSecondary;
    QColor textTertiary;
    QColor borderLight;
    QColor accent;
    QColor secondary; // the platform's secondary colour: statuses without a definition
    QColor red;
    QColor blue;

    static PlannerGridColors of(const theme::ThemeManager *theme, const QPalette &palette);
};

struct CalendarTaskBlock
{
    const model::TolvuTask *task = nullptr;
    const model::TaskSchedule *schedule = nullptr;
    QList<model::StatusDefinition *> statuses;
    double slotHeight = 16;
    int startHour = 0;
    // The grid's drag when it concerns this block's schedule.
    std::optional<CalendarDragMode> activeDragMode;
    std::function<void()> onRemove;
    std::function<void(double seconds)> onDurationChange;
    bool isHovering = false;

    // The height of the bottom strip that shows the up-down resize cursor.
    static constexpr double kResizeStripHeight = 12;

    // max(slot, duration / 900 x slot): proportional, not rounded to whole slots.
    static double blockHeight(double durationSeconds, double slotHeight);
    // The resize's slots while resizing (at least one slot), else the block height.
    static double displayHeight(double durationSeconds, double slotHeight,
                                const std::optional<CalendarDragMode> &dragMode);

    double blockHeight() const;
    double displayHeight() const;
    bool isCompact() const;
    bool showsDurationText() const { return !isCompact(); }
    bool showsStatusRow() const;
    // Hovered or being resized.
    bool isStressed() const;
    bool isMoving() const;
    double fillOpacity() const { return isStressed() ? 0.18 : 0.1; }
    double borderOpacity() const { return isStressed() ? 0.5 : 0.25; }
    double opacity() const { return isMoving() ? 0.3 : 1.0; }
    // The first definition with the task's status, else `secondary`.
    QColor statusColor(const QColor &secondary) const;

    // What a block of the width draws: title lines after wrapping and eliding, the duration text and
    // the status text (empty when not shown).
    struct Drawn
    {
        QStringList titleLines;
        QString durationText;
        QString statusText;
    };
    Drawn drawnTexts(double width) const;

    // Paints the block into `rect` (its width from the grid, its height displayHeight()).
    void paint(QPainter *painter, const QRectF &rect, const PlannerGridColors &colors) const;

    // "Remove from Calendar", a separator and the "Change Duration" submenu; a command whose action is
    // absent does nothing.
    void populateMenu(QMenu *menu) const;

    struct DurationChoice
    {
        QString text;
        double seconds = 0;
    };
    static const QList<DurationChoice> &durationChoices();
};

} // namespace tolvu::planner
