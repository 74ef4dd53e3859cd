// Benchmark of the planner's week grid over a generated library: the layout of the busiest week (days,
// blocks with their overlap layout, marker), the grid drawn once with it, and a task dropped on it.
//   tolvu_bench_plannergrid [--sizes 10000] [--runs N]
#include "benchtable.h"
#include "librarygenerator.h"
#include "widgetbench.h"

#include <calendar/googlecalendarevent.h>
#include <core/log.h>
#include <core/settings.h>
#include <model/modelcontext.h>
#include <model/tolvutask.h>
#include <model/taskschedule.h>
#include <model/taskstore.h>
#include <planner/plannerstate.h>
#include <planner/plannertime.h>
#include <planner/weekgridlayout.h>
#include <planner/weeklycalendarview.h>
#include <theme/ui/reducedmotion.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QHash>
#include <QMimeData>
#include <QScrollArea>
#include <QTemporaryDir>

using namespace tolvu;
using bench::measure;
using bench::print;
using bench::report;

namespace {

// Paints what the scroll area shows of the grid, as the screen would.
void paintShownGrid(planner::WeeklyCalendarView &view)
{
    QWidget *canvas = view.gridCanvas();
    const QWidget *viewport = view.scrollArea()->viewport();
    canvas->repaint(QRect(canvas->mapFrom(viewport, QPoint(0, 0)), viewport->size()).intersected(canvas->rect()));
}

// Runs the event loop until the grid's motions have ended, painting each frame.
void waitForMotion(planner::WeeklyCalendarView &view)
{
    QElapsedTimer guard;
    guard.start();
    while (view.isAnimating() && guard.elapsed() < 5000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        paintShownGrid(view);
    }
}

// The start of the week that holds the most schedules.
QDateTime busiestWeek(const QList<model::TaskSchedule *> &schedules, const QTimeZone &zone)
{
    QHash<qint64, int> counts;
    QDateTime best;
    int bestCount = -1;
    for (const model::TaskSchedule *schedule : schedules) {
        const QDateTime week = planner::startOfWeek(schedule->scheduledDate(), 2, zone);
        const int count = ++counts[week.toMSecsSinceEpoch()];
        if (count > bestCount) {
            bestCount = count;
            best = week;
        }
    }
    return best;
}

void benchmarkWeekGrid(int documentCount, int runs, QTemporaryDir &folder)
{
    core::LogCapture quiet;
    model::ModelContext context;
    if (!context.open(folder.filePath(QStringLiteral("grid-%1.store").arg(documentCount))))
        return;
    const int taskCount = bench::generateLibrary(context, {documentCount, 10, 60, 20});
    model::TaskStore taskStore;
    taskStore.setModelContext(&context);
    taskStore.setCurrentUserId(QStringLiteral("bench-user"));
    taskStore.setIsAuthResolved(true);
    taskStore.refresh();
    const QTimeZone zone = QTimeZone::systemTimeZone();

    planner::WeekGridInput input;
    input.zone = zone;
    input.weekStart = busiestWeek(taskStore.schedules(), zone);
    input.now = input.weekStart.addDays(2).addSecs(10 * 3600);
    input.width = 1100;
    input.tasks = taskStore.tasks();
    input.schedules = taskStore.schedules();
    // A busy account: 40 events a day over the loaded seven weeks.
    QList<calendar::GoogleCalendarEvent> events;
    for (int day = -14; day < 35; ++day) {
        for (int i = 0; i < 40; ++i) {
            const QDateTime start = input.weekStart.addDays(day).addSecs(6 * 3600 + i * 900);
            calendar::GoogleCalendarEvent event;
            event.id = QStringLiteral("event-%1-%2").arg(day).arg(i);
            event.title = QStringLiteral("Event");
            event.startDate = start;
            event.endDate = start.addSecs(1800);
            event.isAllDay = i % 10 == 0;
            events.append(event);
        }
    }
    input.events = events;
    const planner::WeekGridLayout sample = planner::WeekGridLayout::compute(input);
    quiet.clear();
    print(QStringLiteral("library of %1 documents, %2 tasks, %3 schedules; busiest week: %4 blocks")
              .arg(documentCount)
              .arg(taskCount)
              .arg(taskStore.schedules().size())
              .arg(sample.items.size()));

    // The grid keeps the tasks it looked up until the task list changes: a layout after the first
    // looks up none.
    QHash<QUuid, model::TolvuTask *> index;
    input.taskIndex = &index;
    (void)planner::WeekGridLayout::compute(input);
    report({QStringLiteral("planner grid: a week's layout"), documentCount,
            measure(runs, [&] { (void)planner::WeekGridLayout::compute(input); }), 10});
    // The shown week holding 500 timed events, 20 and 45 minutes long and overlapping.
    planner::WeekGridInput busyEvents = input;
    QList<calendar::GoogleCalendarEvent> weekEvents;
    for (int i = 0; i < 500; ++i) {
        const QDateTime start = input.weekStart.addDays(i % 7).addSecs(7 * 3600 + (i / 7) * 600);
        calendar::GoogleCalendarEvent event;
        event.id = QStringLiteral("week-event-%1").arg(i);
        event.title = QStringLiteral("Event %1").arg(i);
        event.startDate = start;
        event.endDate = start.addSecs(i % 2 ? 2700 : 1200);
        weekEvents.append(event);
    }
    busyEvents.events = weekEvents;
    report({QStringLiteral("planner grid: a week's layout with 500 events"), documentCount,
            measure(runs, [&] { (void)planner::WeekGridLayout::compute(busyEvents); }), 10});
    report({QStringLiteral("  once per task list: the week's tasks looked up"), documentCount,
            measure(runs, [&] {
                QHash<QUuid, model::TolvuTask *> fresh;
                planner::WeekGridInput first = input;
                first.taskIndex = &fresh;
                (void)planner::WeekGridLayout::compute(first);
            }),
            0});
    // As the grid lays out the store's lists: the week's schedules found by their instants, their
    // tasks through the id index, nothing kept.
    report({QStringLiteral("  the first layout through the store's order and ids"), documentCount,
            measure(runs, [&] {
                QHash<QUuid, model::TolvuTask *> fresh;
                planner::WeekGridInput first = input;
                first.taskIndex = &fresh;
                first.scheduleInstants = taskStore.scheduleInstantsOf(first.schedules);
                first.findTask = [&](const QUuid &id) { return taskStore.listedTaskWithId(first.tasks, id); };
                if (!first.scheduleInstants)
                    qFatal("the store's schedules have no instants");
                (void)planner::WeekGridLayout::compute(first);
            }),
            10});

    // A quiet week, as most weeks are: 20 schedules of tasks spread over the list, after every other.
    {
        QDateTime last;
        for (const model::TaskSchedule *schedule : taskStore.schedules())
            last = std::max(last, schedule->scheduledDate());
        const QDateTime quietWeek = planner::startOfWeek(last, 2, zone).addDays(14);
        const QList<model::TolvuTask *> &tasks = taskStore.tasks();
        for (int i = 0; i < 20; ++i) {
            const model::TolvuTask *task = tasks[qsizetype(i) * tasks.size() / 20 + tasks.size() / 40];
            context.insert(new model::TaskSchedule(QUuid::createUuid(), task->id(), QStringLiteral("bench-user"),
                                                   quietWeek.addDays(i % 5).addSecs((9 + i % 8) * 3600).toUTC(),
                                                   1800, std::nullopt));
        }
        (void)context.save();
        taskStore.refresh();
        planner::WeekGridInput quiet = input;
        quiet.weekStart = quietWeek;
        quiet.now = quietWeek.addDays(2).addSecs(10 * 3600);
        quiet.tasks = taskStore.tasks();
        quiet.schedules = taskStore.schedules();
        quiet.events = std::nullopt;
        report({QStringLiteral("planner grid: a quiet week's first layout, every list read"), documentCount,
                measure(runs, [&] {
                    QHash<QUuid, model::TolvuTask *> fresh;
                    planner::WeekGridInput first = quiet;
                    first.taskIndex = &fresh;
                    (void)planner::WeekGridLayout::compute(first);
                }),
                0});
        report({QStringLiteral("planner grid: a quiet week's first layout through the store"), documentCount,
                measure(runs, [&] {
                    QHash<QUuid, model::TolvuTask *> fresh;
                    planner::WeekGridInput first = quiet;
                    first.taskIndex = &fresh;
                    first.scheduleInstants = taskStore.scheduleInstantsOf(first.schedules);
                    first.findTask = [&](const QUuid &id) { return taskStore.listedTaskWithId(first.tasks, id); };
                    if (!first.scheduleInstants)
                        qFatal("the store's schedules have no instants");
                    const planner::WeekGridLayout layout = planner::WeekGridLayout::compute(first);
                    if (layout.items.size() != 21)
                        qFatal("the quiet week shows %d items", int(layout.items.size()));
                }),
                10});
    }

    QTemporaryDir settingsFolder;
    core::Settings settings(settingsFolder.filePath(QStringLiteral("settings.ini")));
    planner::PlannerState state;
    state.setWeekStart(input.weekStart);
    state.fillFrom(&taskStore);
    planner::PlannerServices services;
    services.settings = &settings;
    services.taskStore = &taskStore;
    planner::WeeklyCalendarView view(&state, services);
    view.resize(1100, 800);
    view.show();
    QApplication::processEvents();
    report({QStringLiteral("planner grid: laid out and drawn"), documentCount, measure(runs, [&] {
                state.setSchedules({});
                state.setSchedules(taskStore.schedules());
                (void)view.grab();
            }), 0});

    // A week change into the busiest week: its first frame on screen, and with the motion on the
    // cross-fade run to its end (0.2 s of that is the motion itself). Untimed, the grid first shows the
    // week after, at once.
    const auto leaveBusiestWeek = [&] {
        waitForMotion(view);
        const theme::ui::ReducedMotionOverride atOnce(true);
        view.navigateWeek(1);
        paintShownGrid(view);
    };
    for (const bool reduced : {true, false}) {
        const theme::ui::ReducedMotionOverride motion(reduced);
        const QString mode = reduced ? QStringLiteral("motion off") : QStringLiteral("motion on");
        report({QStringLiteral("planner grid: a week change drawn, %1").arg(mode), documentCount,
                measure(runs, [&] {
                    view.navigateWeek(-1);
                    paintShownGrid(view);
                }, leaveBusiestWeek), 100});
        if (reduced)
            continue;
        report({QStringLiteral("planner grid: a week change settled, motion included"), documentCount,
                measure(runs, [&] {
                    view.navigateWeek(-1);
                    waitForMotion(view);
                }, leaveBusiestWeek), 300});
        waitForMotion(view);
    }

    // A task dropped on a slot: the schedule made, stored and saved (one transaction) in the library.
    QMimeData payload;
    payload.setData(model::TolvuTaskDragItem::mimeType(),
                    model::TolvuTaskDragItem{taskStore.tasks().first()->id()}.encode());
    const QPointF cell(view.gridLayout().columnX(3) + 20, 9.5 * 4 * 16);
    report({QStringLiteral("planner grid: a drop stored and saved"), documentCount, measure(runs, [&] {
                if (!view.dropPayload(&payload, cell))
                    qFatal("the drop was refused");
            }), 20});
}

} // namespace

int main(int argc, char **argv)
{
    return bench::runWidgetBenchmark(argc, argv, {10000}, 7, benchmarkWeekGrid);
}
