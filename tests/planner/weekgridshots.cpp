// Draws the planner's week grid on a busy week and saves it as PNG files, light and dark, then a
// task's drop preview and a block moved and one resized with the mouse, under way:
// weekgridshots <output folder>. Not a test; run it under a display to look at the grid.
#include "../support/fakecalendar.h"
#include "weekgridfixture.h"

#include <core/clock.h>
#include <core/settings.h>
#include <model/statusdefinition.h>
#include <planner/plannerstate.h>
#include <planner/plannertime.h>
#include <planner/weeklycalendarview.h>
#include <theme/thememanager.h>
#include <theme/ui/motion.h>
#include <theme/ui/reducedmotion.h>
#include <theme/ui/themeapplier.h>

#include <QApplication>
#include <QDragEnterEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QTimer>
#include <QVariantAnimation>

using namespace tolvu;

// Sets up a themed planner view on a made-up week and writes pictures of it from inside the event
// loop. Everything is a local of main, and the view and the timer callbacks refer to those locals,
// so they must outlive the call to exec. The first timer saves the light pictures and switches the
// scheme; the second, started by the first, saves the dark ones, then sends drag, mouse and key
// events straight to the canvas and quits. Each picture is taken between the event that starts a
// state and the one that ends it.
int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    // Saving a picture creates no folders, so the output folder must already exist.
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");
    QTemporaryDir dir;
    // The settings live in a temporary folder, so a run neither reads nor changes the user's own.
    core::Settings settings(dir.filePath(QStringLiteral("settings.ini")));
    core::Settings::setInstance(&settings);
    theme::ThemeManager themeManager(&settings);
    theme::ColorScheme scheme = theme::ColorScheme::Light;
    // The callback reads the variable by reference, so assigning another scheme and refreshing the
    // applier is enough to switch the look.
    theme::ui::ThemeApplier applier(&themeManager, [&scheme] { return scheme; });

    const QTimeZone zone = QTimeZone::systemTimeZone();
    testsupport::WeekGridFixture f(zone);
    // Read before the manual clock below takes over, so the week drawn is the one of the real
    // present day.
    const QDateTime now = core::Clock::currentTime();
    const QDateTime weekStart = planner::startOfWeek(now, 2, zone);
    // Converted to the zone before the date is taken: a Monday midnight east of Greenwich is still
    // Sunday in UTC.
    const QDate monday = weekStart.toTimeZone(zone).date();
    auto at = [&](int day, int hour, int minute) {
        const QDate d = monday.addDays(day);
        return f.at(d.year(), d.month(), d.day(), hour, minute);
    };

    // Wednesday of this week at 10:30, so that the present-time marker is on screen.
    core::ManualClock clock(at(2, 10, 30).toUTC());
    // Must be in place before the view is made and drawn, as the marker depends on the present
    // time.
    core::ScopedClock scopedClock(&clock);

    planner::PlannerState state;
    state.setWeekStart(weekStart);
    // Both lists grow together, so one index names a task and its schedule. Later steps pick
    // blocks by index, so a new entry belongs at the end.
    QList<model::TolvuTask *> tasks;
    QList<model::TaskSchedule *> schedules;
    auto add = [&](const QString &title, const QString &status, int day, int hour, int minute, double duration,
                   std::optional<QString> eventId = std::nullopt) {
        model::TolvuTask *task = f.task(title, status);
        tasks.append(task);
        schedules.append(f.schedule(task, at(day, hour, minute), duration, std::move(eventId)));
    };
    // The first three entries overlap on Monday: 9:00 to 10:30, 9:30 to 10:30 and 10:00 to 10:45.
    // With the "Standup" event, four items share the time from 10:00 to 10:15.
    add(QStringLiteral("Write the release notes"), QStringLiteral("In Progress"), 0, 9, 0, 5400);
    add(QStringLiteral("Review pull requests"), QStringLiteral("To Do"), 0, 9, 30, 3600);
    add(QStringLiteral("Fix the sync retry"), QStringLiteral("Blocked"), 0, 10, 0, 2700);
    add(QStringLiteral("Reply to support"), QStringLiteral("Done"), 1, 8, 15, 900);
    add(QStringLiteral("Plan the team offsite and book the venue for two days"), QStringLiteral("To Do"), 1, 13, 0,
        7200);
    // This schedule carries the id of a calendar event below with the same title and the same half
    // hour, so the picture covers a task linked to its event.
    add(QStringLiteral("Budget"), QStringLiteral("In Progress"), 2, 11, 0, 1800, QStringLiteral("ev-linked"));
    add(QStringLiteral("Interview"), QStringLiteral("To Do"), 3, 14, 0, 3600);
    // Ten minutes is less than one quarter-hour slot, and the block starts together with a
    // three-hour one, which puts a very short and a long block side by side.
    add(QStringLiteral("Quick call"), QStringLiteral("Someday"), 4, 9, 0, 600);
    add(QStringLiteral("Deep work"), QStringLiteral("In Progress"), 4, 9, 0, 10800);
    state.setTasks(tasks);
    state.setSchedules(schedules);

    testsupport::FakeCalendar calendar;
    calendar.setConnected(true);
    // The events cover a colour with a leading hash, one without it, and none. The all-day event
    // runs from Friday's midnight to Saturday's, so its end is the start of the following day.
    calendar.setEvents({
        testsupport::WeekGridFixture::event(QStringLiteral("e1"), QStringLiteral("Standup"), at(0, 9, 45),
                                            at(0, 10, 15), false, QStringLiteral("#7B61FF")),
        testsupport::WeekGridFixture::event(QStringLiteral("e2"), QStringLiteral("Dentist"), at(2, 15, 10),
                                            at(2, 16, 0), false, QStringLiteral("E67C73")),
        testsupport::WeekGridFixture::event(QStringLiteral("e3"), QStringLiteral("Lunch with Ana"), at(3, 12, 0),
                                            at(3, 13, 0)),
        testsupport::WeekGridFixture::event(QStringLiteral("ev-linked"), QStringLiteral("Budget"), at(2, 11, 0),
                                            at(2, 11, 30)),
        testsupport::WeekGridFixture::event(QStringLiteral("e4"), QStringLiteral("Holiday"), at(4, 0, 0), at(5, 0, 0),
                                            true),
    });

    planner::PlannerServices services;
    services.settings = &settings;
    services.themeManager = &themeManager;
    services.calendarService = &calendar;
    planner::WeeklyCalendarView view(&state, services);
    view.resize(1100, 760);
    view.show();
    // A block being resized, to show its stressed look.
    view.setActiveDrag(planner::CalendarDragMode::Resizing{schedules.at(6)->id(), 4, 6});

    // Mid-way frames of a week change and of a block removed from the calendar.
    const auto motionFrames = [&](const QString &look, model::TaskSchedule *removed) {
        // Motion is forced on whatever the desktop prefers, as there is no halfway frame without
        // an animation.
        const theme::ui::ReducedMotionOverride motionOn(false);
        {
            // The probe has to exist before the week changes in order to see the motion that the
            // change starts.
            const theme::ui::MotionProbe probe;
            view.navigateWeek(1);
            if (theme::ui::Motion *motion = probe.last(QStringLiteral("weekChange"))) {
                // Setting the animation's time by hand gives the same frame at 90 ms however fast
                // the machine is.
                motion->animation()->setCurrentTime(90);
                view.grab().save(out + QStringLiteral("/planner-week-change-%1.png").arg(look));
                motion->finish();
            }
        }
        {
            // The way back runs without animation, and the end of this block restores forced
            // motion for the removal below.
            const theme::ui::ReducedMotionOverride atOnce(true);
            view.navigateWeek(-1);
        }
        const theme::ui::MotionProbe probe;
        // Each look must pass a different schedule, since the first one is already removed when
        // the second look is drawn.
        view.removeFromCalendar(removed->id());
        if (theme::ui::Motion *motion = probe.last(QStringLiteral("blockRemove"))) {
            motion->animation()->setCurrentTime(90);
            view.grab().save(out + QStringLiteral("/planner-block-removal-%1.png").arg(look));
            motion->finish();
        }
    };

    // The wait lets the event loop lay out and paint the shown window before the first picture.
    QTimer::singleShot(400, &app, [&] {
        view.grab().save(out + QStringLiteral("/planner-grid-light.png"));
        motionFrames(QStringLiteral("light"), schedules.at(0));
        scheme = theme::ColorScheme::Dark;
        applier.refresh();
        // Replaces the resize shown in the light grid with a move of "Reply to support", so the
        // two grids show different drag looks.
        view.setActiveDrag(planner::CalendarDragMode::Moving{schedules.at(3)->id(), tasks.at(3)->id(), 1, 1, 3,
                                                             view.gridLayout().gridHeight / 2 - 40});
        // Started from within the first callback, so the dark pictures can't begin before the
        // light ones are done.
        QTimer::singleShot(400, &app, [&] {
            view.grab().save(out + QStringLiteral("/planner-grid-dark.png"));
            // The made-up drag is cleared so that the real events below start from an idle grid.
            view.setActiveDrag(std::nullopt);
            motionFrames(QStringLiteral("dark"), schedules.at(1));
            QWidget *canvas = view.gridCanvas();
            const planner::WeekGridLayout &layout = view.gridLayout();
            // The height of a quarter of an hour, 16 pixels unless the settings say otherwise.
            const double slot = settings.value(QStringLiteral("plannerSlotHeight"), 16.0).toDouble();

            // A 45-minute task dragged from the task list over Wednesday 13:00.
            model::TolvuTask *dragged = f.task(QStringLiteral("Prepare the demo"), QStringLiteral("To Do"), 2700);
            tasks.append(dragged);
            state.setTasks(tasks);
            state.setDraggingTask(dragged);
            QMimeData payload;
            payload.setData(model::TolvuTaskDragItem::mimeType(), model::TolvuTaskDragItem{dragged->id()}.encode());
            // The middle of Wednesday's column and of the slot at 13:00, counted from midnight at
            // the top: 52.5 slots, or 840 pixels at the default height.
            const QPoint over(int(layout.columnX(2) + layout.dayWidth / 2), int(13 * 4 * slot + slot / 2));
            QDragEnterEvent enter(over, Qt::CopyAction, &payload, Qt::LeftButton, {});
            QApplication::sendEvent(canvas, &enter);
            QDragMoveEvent move(over, Qt::CopyAction, &payload, Qt::LeftButton, {});
            QApplication::sendEvent(canvas, &move);
            view.grab().save(out + QStringLiteral("/planner-drop-preview.png"));
            // Leaving ends the drag without a drop, so the preview doesn't turn into a schedule.
            QDragLeaveEvent leave;
            QApplication::sendEvent(canvas, &leave);

            auto mouse = [&](QEvent::Type type, const QPointF &point) {
                // The held buttons are empty on release and hold the left button otherwise, as
                // with a real mouse.
                QMouseEvent event(type, point, canvas->mapToGlobal(point), Qt::LeftButton,
                                  type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, {});
                QApplication::sendEvent(canvas, &event);
            };
            // "Interview" (Thursday 14:00) moved toward Friday 15:30.
            const QRectF interview = layout.item(testsupport::WeekGridFixture::key(schedules.at(6)))->rect;
            const QPointF grab(interview.center().x(), interview.top() + 10);
            // One column to the right and six slots down, which is a day and 90 minutes later.
            const QPointF to = grab + QPointF(view.dayWidth(), 1.5 * 4 * slot);
            mouse(QEvent::MouseButtonPress, grab);
            mouse(QEvent::MouseMove, grab + QPointF(0, 8));
            mouse(QEvent::MouseMove, to);
            view.grab().save(out + QStringLiteral("/planner-move.png"));
            // Escape goes out while the button is still down, to give up the move instead of
            // dropping it. The release then completes the press before the next gesture.
            QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, {});
            QApplication::sendEvent(canvas, &escape);
            mouse(QEvent::MouseButtonRelease, to);

            // "Plan the team offsite" (Tuesday 13:00, 2 hours) pulled down at its bottom edge.
            const QRectF notes = view.gridLayout().item(testsupport::WeekGridFixture::key(schedules.at(4)))->rect;
            // Four pixels inside the block's bottom edge, where a press takes hold of the end and
            // not the whole block.
            const QPointF edge(notes.center().x(), notes.bottom() - 4);
            mouse(QEvent::MouseButtonPress, edge);
            mouse(QEvent::MouseMove, edge + QPointF(0, 8));
            // Three slots are 45 minutes, so the end is pulled from 15:00 toward 15:45.
            mouse(QEvent::MouseMove, edge + QPointF(0, 3 * slot));
            view.grab().save(out + QStringLiteral("/planner-resize.png"));
            QApplication::sendEvent(canvas, &escape);
            mouse(QEvent::MouseButtonRelease, edge + QPointF(0, 3 * slot));
            app.quit();
        });
    });
    return app.exec();
}
