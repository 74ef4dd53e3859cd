/*
 * Checks the positions, stacking and hit testing that WeekGridLayout::compute works out for a week
 * of tasks and calendar events, without opening a window. init() makes a new fixture before each
 * test, and input() gives a plain week that the test then fills and changes. Results are looked up
 * by key, by kind or by point, and rectangles are mostly compared as text. The last test computes
 * the same weeks from plain lists and again with lookup helpers, and requires identical items.
 */
#include "weekgridfixture.h"

#include <planner/plannertime.h>
#include <planner/weekgridlayout.h>

#include <QTest>

using namespace Qt::StringLiterals;

using namespace tolvu;
using namespace tolvu::planner;
using testsupport::WeekGridFixture;
using Kind = WeekGridItem::Kind;

namespace {

// Rectangles compared to a hundredth of a point.
QString box(const QRectF &rect)
{
    // Two fixed decimals hide floating-point noise and still tell a slot line from an exact time:
    // 10:07 at 64 points an hour is 647.4666..., written as 647.47, while its slot line is 640.00.
    return u"%1,%2 %3x%4"_s.arg(rect.x(), 0, 'f', 2).arg(rect.y(), 0, 'f', 2).arg(rect.width(), 0, 'f', 2)
        .arg(rect.height(), 0, 'f', 2);
}

QString kindName(Kind kind)
{
    // There is no default case, so a compiler that warns about unhandled enumerators points here
    // when a kind is added.
    switch (kind) {
    case Kind::Marker: return u"marker"_s;
    case Kind::TaskBlock: return u"task"_s;
    case Kind::EventBlock: return u"event"_s;
    case Kind::TaskMovePreview: return u"task preview"_s;
    case Kind::EventMovePreview: return u"event preview"_s;
    }
    return {};
}

// Every item of a layout, one line each.
QStringList itemLines(const WeekGridLayout &layout)
{
    QStringList lines;
    for (const WeekGridItem &item : layout.items) {
        // The calls must stay in the order of the place markers, because each arg() fills the
        // lowest number still open. Text put in early is searched again by the later calls, so a
        // key or task title holding something like "%9" would garble the line.
        lines.append(u"%1 %2 %3 z%4 d%5 day%6 %7 %8 e%9 %10"_s.arg(kindName(item.kind), item.key, box(item.rect))
                         .arg(item.zIndex)
                         .arg(item.depth)
                         .arg(item.dayIndex)
                         .arg(item.task ? item.task->title() : u"-"_s,
                              item.schedule ? WeekGridFixture::key(item.schedule) : u"-"_s)
                         .arg(item.eventIndex)
                         .arg(item.title));
    }
    return lines;
}

} // namespace

// The tests share nothing but m_fixture. Tasks and schedules come from it, while the input and the
// layout are locals of each test.
class WeekGridLayoutTest : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void dimensions_data();
    void dimensions();
    void taskBlocksStartOnSlotLines_eventsDoNot();
    void overlappingTaskAndEventIndentAndStack();
    void tasksAndEventsOfADay();
    void linkedEventIsNeverDrawn();
    void allDayAndOtherWeekEventsAreNotDrawn();
    void scheduleWithoutTaskDrawsNothing();
    void taskIndexPairsLikeTheList();
    void blocksAreNotClampedToTheHours_data();
    void blocksAreNotClampedToTheHours();
    void withoutCalendarNoEventLayer();
    void marker_data();
    void marker();
    void taskMovePreviewClamps_data();
    void taskMovePreviewClamps();
    void movePreviewNeedsTheTask();
    void resizingSetsOnlyThatBlocksHeight();
    void eventMovePreview();
    void paintOrder();
    void topmostBlockTakesThePointer();
    void springForwardDay();
    void fallBackDay();
    void santiagoSkippedMidnight();
    void foundByInstantsAndIdsAsByTheLists_data();
    void foundByInstantsAndIdsAsByTheLists();

private:
    WeekGridInput input(const QDateTime &weekStart) const;

    // Replaced by init() before every test function and every data row, so pointers obtained from
    // it must not be kept from one test to the next.
    std::unique_ptr<WeekGridFixture> m_fixture;
};

void WeekGridLayoutTest::init()
{
    m_fixture = std::make_unique<WeekGridFixture>();
}

// Gives a week without tasks, schedules or events. Hours and slot height keep their defaults, and
// the expected positions rest on them: the whole day is shown, with four slots of 16 points, so 64
// points, to the hour.
WeekGridInput WeekGridLayoutTest::input(const QDateTime &weekStart) const
{
    WeekGridInput in;
    in.weekStart = weekStart;
    in.zone = m_fixture->zone();
    // A Saturday outside the week: no marker unless a test sets one.
    in.now = m_fixture->at(2024, 1, 6, 12, 0);
    // 68 points are not part of the columns, which leaves 700 for seven days. Column 0 begins at x
    // 56; a block lies 2 points inside its column and is 96 wide, so Monday's blocks start at 58,
    // Tuesday's at 158 and Sunday's at 658.
    in.width = 768; // columns of 100 points
    return in;
}

void WeekGridLayoutTest::dimensions_data()
{
    QTest::addColumn<bool>("hideWeekends");
    QTest::addColumn<int>("startHour");
    QTest::addColumn<int>("endHour");
    QTest::addColumn<double>("slotHeight");
    QTest::addColumn<int>("days");
    QTest::addColumn<double>("dayWidth");
    QTest::addColumn<int>("slots");
    QTest::addColumn<double>("gridHeight");

    // 24 hours of four slots make 96, and 96 x 16 gives a height of 1536.
    QTest::newRow("defaults") << false << 0 << 24 << 16.0 << 7 << 100.0 << 96 << 1536.0;
    QTest::newRow("weekends hidden: (width - 68) / 5") << true << 0 << 24 << 16.0 << 5 << 140.0 << 96 << 1536.0;
    // From 8 to 18 are ten hours, so 40 slots, and 40 x 24 gives 960. The hours do not change the
    // width of the columns.
    QTest::newRow("working hours, tall slots") << false << 8 << 18 << 24.0 << 7 << 100.0 << 40 << 960.0;
}

void WeekGridLayoutTest::dimensions()
{
    QFETCH(bool, hideWeekends);
    QFETCH(int, startHour);
    QFETCH(int, endHour);
    QFETCH(double, slotHeight);
    WeekGridInput in = input(m_fixture->at(2024, 5, 13));
    in.hideWeekends = hideWeekends;
    in.startHour = startHour;
    in.endHour = endHour;
    in.slotHeight = slotHeight;
    const WeekGridLayout layout = WeekGridLayout::compute(in);
    // The cast is needed because QTEST compares with a column of type int, while size() returns a
    // wider type.
    QTEST(int(layout.days.size()), "days");
    QTEST(layout.dayWidth, "dayWidth");
    QTEST(layout.slotCount, "slots");
    QTEST(layout.gridHeight, "gridHeight");
    // With empty lists and a current time outside the week there is nothing to draw, not even the
    // marker.
    QVERIFY(layout.items.isEmpty());
}

void WeekGridLayoutTest::taskBlocksStartOnSlotLines_eventsDoNot()
{
    auto *task = m_fixture->task(u"Write"_s);
    // 10:07 lies between two slot lines. The task block is drawn from the line before it, 10:00,
    // at 10 x 64 = 640, and keeps its full hour of 64 points.
    auto *schedule = m_fixture->schedule(task, m_fixture->at(2024, 5, 14, 10, 7), 3600);
    WeekGridInput in = input(m_fixture->at(2024, 5, 13));
    in.tasks = {task};
    in.schedules = {schedule};
    in.events = QList{WeekGridFixture::event(u"e1"_s, u"Call"_s, m_fixture->at(2024, 5, 15, 10, 7),
                                             m_fixture->at(2024, 5, 15, 10, 37))};
    const WeekGridLayout layout = WeekGridLayout::compute(in);

    const WeekGridItem *block = layout.item(WeekGridFixture::key(schedule));
    QVERIFY(block);
    QCOMPARE(box(block->rect), u"158.00,640.00 96.00x64.00"_s);
    QCOMPARE(block->task, task);
    QCOMPARE(block->dayIndex, 1);
    const WeekGridItem *event = layout.item(u"event-e1"_s);
    QVERIFY(event);
    // The event stays at its exact minute: 10 hours and 7 minutes come to about 647.47, and its 30
    // minutes to 32 points. Wednesday is column 2, so x is 56 + 200 + 2 = 258.
    QCOMPARE(box(event->rect), box(QRectF(258, (10 + 7 / 60.0) * 64, 96, 32)));
}

void WeekGridLayoutTest::overlappingTaskAndEventIndentAndStack()
{
    auto *task = m_fixture->task(u"Plan"_s);
    auto *schedule = m_fixture->schedule(task, m_fixture->at(2024, 5, 15, 9, 0), 3600);
    WeekGridInput in = input(m_fixture->at(2024, 5, 13));
    in.tasks = {task};
    in.schedules = {schedule};
    in.events = QList{WeekGridFixture::event(u"e1"_s, u"Meeting"_s, m_fixture->at(2024, 5, 15, 9, 30),
                                             m_fixture->at(2024, 5, 15, 10, 30))};
    // The layout is kept in a variable because item() returns pointers into it; they would dangle
    // if it were a temporary.
    const WeekGridLayout layout = WeekGridLayout::compute(in);

    const WeekGridItem *block = layout.item(WeekGridFixture::key(schedule));
    const WeekGridItem *event = layout.item(u"event-e1"_s);
    QVERIFY(block && event);
    QCOMPARE(box(block->rect), u"258.00,576.00 96.00x64.00"_s);
    QCOMPARE(block->zIndex, 0.0);
    // Indented by 0.1 x (dayWidth - 4), that much narrower, and drawn above the task.
    QCOMPARE(box(event->rect), u"267.60,608.00 86.40x64.00"_s);
    QCOMPARE(event->depth, 1);
    QCOMPARE(event->zIndex, 1.0);
    // Both point into the layout's item list, so the lower address is the item painted first.
    QVERIFY(block < event);
}

void WeekGridLayoutTest::tasksAndEventsOfADay()
{
    auto *task = m_fixture->task(u"Plan"_s);
    auto *early = m_fixture->schedule(task, m_fixture->at(2024, 5, 15, 10, 7), 1800);
    auto *otherDay = m_fixture->schedule(task, m_fixture->at(2024, 5, 16, 9, 0), 1800);
    WeekGridInput in = input(m_fixture->at(2024, 5, 13));
    in.tasks = {task};
    // The schedule of the 16th is listed first, and asking for the 15th must leave it out.
    in.schedules = {otherDay, early};
    in.events = QList{WeekGridFixture::event(u"e1"_s, u"Meeting"_s, m_fixture->at(2024, 5, 15, 9, 0),
                                             m_fixture->at(2024, 5, 15, 9, 45))};
    const QList<TimeBlock> blocks = timeBlocksForDay(m_fixture->at(2024, 5, 15), in);
    QCOMPARE(blocks.size(), 2);
    // Tasks first, at their exact time; then events.
    QCOMPARE(blocks[0].id, WeekGridFixture::key(early));
    // Fractions are hours on the clock: 10:07 is about 10.117, and half an hour later 10.617.
    // Rounding down to a slot line is not part of this function; it shows up only in the
    // rectangles that compute() gives.
    QCOMPARE(blocks[0].startFraction, 10 + 7 / 60.0);
    QCOMPARE(blocks[0].endFraction, 10 + 7 / 60.0 + 0.5);
    QCOMPARE(blocks[1].id, u"event-e1"_s);
    QCOMPARE(blocks[1].startFraction, 9.0);
    QCOMPARE(blocks[1].endFraction, 9.75);
}

void WeekGridLayoutTest::linkedEventIsNeverDrawn()
{
    auto *task = m_fixture->task(u"Linked"_s);
    // The schedule lies in another week; its event still never shows as an event.
    auto *schedule = m_fixture->schedule(task, m_fixture->at(2024, 6, 3, 9, 0), 3600, u"ev-linked"_s);
    WeekGridInput in = input(m_fixture->at(2024, 5, 13));
    in.tasks = {task};
    in.schedules = {schedule};
    // Both events cover the same hour. The free one is expected at depth 0, so the linked one must
    // be left out before overlaps are worked out and not just when drawing.
    in.events = QList{WeekGridFixture::event(u"ev-linked"_s, u"Linked"_s, m_fixture->at(2024, 5, 16, 9, 0),
                                             m_fixture->at(2024, 5, 16, 10, 0)),
                      WeekGridFixture::event(u"ev-free"_s, u"Free"_s, m_fixture->at(2024, 5, 16, 9, 0),
                                             m_fixture->at(2024, 5, 16, 10, 0))};
    const WeekGridLayout layout = WeekGridLayout::compute(in);
    QVERIFY(!layout.item(u"event-ev-linked"_s));
    const WeekGridItem *free = layout.item(u"event-ev-free"_s);
    QVERIFY(free);
    QCOMPARE(free->depth, 0);
    QCOMPARE(free->zIndex, 0.0);
}

void WeekGridLayoutTest::allDayAndOtherWeekEventsAreNotDrawn()
{
    WeekGridInput in = input(m_fixture->at(2024, 5, 13));
    // The start alone decides. "before" runs into Monday but begins on Sunday, so it is out;
    // "after" begins at the very moment the week ends, and that moment no longer belongs to it;
    // "last" begins at 23:45 on the final day and is in, though it ends in the next week.
    in.events = QList{WeekGridFixture::event(u"allday"_s, u"Holiday"_s, m_fixture->at(2024, 5, 14),
                                             m_fixture->at(2024, 5, 15), true),
                      WeekGridFixture::event(u"before"_s, u"Sunday"_s, m_fixture->at(2024, 5, 12, 23, 30),
                                             m_fixture->at(2024, 5, 13, 1, 0)),
                      WeekGridFixture::event(u"after"_s, u"Next Monday"_s, m_fixture->at(2024, 5, 20, 0, 0),
                                             m_fixture->at(2024, 5, 20, 1, 0)),
                      WeekGridFixture::event(u"last"_s, u"Sunday night"_s, m_fixture->at(2024, 5, 19, 23, 45),
                                             m_fixture->at(2024, 5, 20, 0, 15))};
    const WeekGridLayout layout = WeekGridLayout::compute(in);
    QStringList keys;
    for (const WeekGridItem &item : layout.items)
        keys.append(item.key);
    QCOMPARE(keys, QStringList{u"event-last"_s});
    QCOMPARE(layout.items.first().dayIndex, 6);
}

void WeekGridLayoutTest::scheduleWithoutTaskDrawsNothing()
{
    auto *task = m_fixture->task(u"Kept"_s);
    // A random id that no task has. Its two hours cover the whole of the other block, which would
    // be indented if this schedule were counted.
    auto *orphan = m_fixture->scheduleFor(QUuid::createUuid(), m_fixture->at(2024, 5, 14, 9, 0), 7200);
    auto *kept = m_fixture->schedule(task, m_fixture->at(2024, 5, 14, 9, 30), 3600);
    WeekGridInput in = input(m_fixture->at(2024, 5, 13));
    in.tasks = {task};
    in.schedules = {orphan, kept};
    const WeekGridLayout layout = WeekGridLayout::compute(in);
    QCOMPARE(layout.items.size(), 1);
    QVERIFY(!layout.item(WeekGridFixture::key(orphan)));
    // The orphan takes no part in the day's overlap layout.
    QCOMPARE(layout.items.first().key, WeekGridFixture::key(kept));
    QCOMPARE(layout.items.first().depth, 0);
}

void WeekGridLayoutTest::taskIndexPairsLikeTheList()
{
    auto *first = m_fixture->task(u"First"_s);
    model::TolvuTask::Values twinValues;
    // The twin has the same id as the first task and a different title, so the pointer in the
    // result tells which of the two was paired.
    twinValues.id = first->id();
    twinValues.title = u"Twin"_s;
    auto twin = std::make_unique<model::TolvuTask>(twinValues);
    auto *schedule = m_fixture->schedule(first, m_fixture->at(2024, 5, 14, 9, 0), 3600);
    WeekGridInput in = input(m_fixture->at(2024, 5, 13));
    in.tasks = {first, twin.get()};
    in.schedules = {schedule};
    // The first task with the id is paired, through the list or through the ids kept.
    QCOMPARE(WeekGridLayout::compute(in).items.first().task, first);
    QHash<QUuid, model::TolvuTask *> index;
    // The hash belongs to the caller and compute() fills it. The first run with it starts empty
    // and has to look the task up; the run after the checks finds the entry already there.
    in.taskIndex = &index;
    QCOMPARE(WeekGridLayout::compute(in).items.first().task, first);
    QCOMPARE(index.size(), 1);
    QCOMPARE(index.value(first->id()), first);
    QCOMPARE(WeekGridLayout::compute(in).items.first().task, first);

    // A kept task that no longer has the id is not trusted.
    in.tasks = {twin.get()};
    // The schedule still carries the old id, and the hash still leads from that id to this task.
    // The entry has to be checked against the task's present id, dropped, and replaced by the
    // twin, which is now the one task in the list with it.
    first->setId(QUuid::createUuid());
    QCOMPARE(WeekGridLayout::compute(in).items.first().task, twin.get());
    QCOMPARE(index.value(twin->id()), twin.get());

    // An id without a task is kept as such: no block.
    auto *orphan = m_fixture->schedule(first, m_fixture->at(2024, 5, 15, 9, 0), 3600);
    in.schedules = {orphan};
    // Copies the items out, because the layout returned by compute() is gone at the end of this
    // statement.
    const QList<WeekGridItem> items = WeekGridLayout::compute(in).items;
    QVERIFY(std::none_of(items.cbegin(), items.cend(),
                         [](const WeekGridItem &item) { return item.kind == WeekGridItem::Kind::TaskBlock; }));
    // value() gives null both for an id that is not there and for one stored with null, so
    // contains() is what proves that the failed search was remembered.
    QVERIFY(index.contains(first->id()));
    QCOMPARE(index.value(first->id()), nullptr);
}

void WeekGridLayoutTest::blocksAreNotClampedToTheHours_data()
{
    QTest::addColumn<int>("hour");
    QTest::addColumn<int>("minute");
    QTest::addColumn<double>("y");

    QTest::newRow("06:00 lies two hours above the top") << 6 << 0 << -128.0;
    // 07:50 belongs to the slot from 07:45, one before the first row, so y is -16. Cutting -10
    // minutes / 15 towards zero would give slot 0; the number has to be rounded down.
    QTest::newRow("07:50 lies one slot above, not on the first row") << 7 << 50 << -16.0;
    QTest::newRow("08:00 is the first row") << 8 << 0 << 0.0;
    QTest::newRow("18:00 lies at the bottom edge") << 18 << 0 << 640.0;
    // 19:10 goes down to 19:00 although 19:15 is nearer: eleven hours after 08:00, so 11 x 64 =
    // 704, which is past the grid's height of 640.
    QTest::newRow("19:10 lies beyond it") << 19 << 10 << 704.0;
}

void WeekGridLayoutTest::blocksAreNotClampedToTheHours()
{
    QFETCH(int, hour);
    QFETCH(int, minute);
    auto *task = m_fixture->task(u"Early"_s);
    auto *schedule = m_fixture->schedule(task, m_fixture->at(2024, 5, 14, hour, minute), 1800);
    WeekGridInput in = input(m_fixture->at(2024, 5, 13));
    in.startHour = 8;
    in.endHour = 18;
    in.tasks = {task};
    in.schedules = {schedule};
    const WeekGridLayout layout = WeekGridLayout::compute(in);
    const WeekGridItem *block = layout.item(WeekGridFixture::key(schedule));
    // A block outside the shown hours still has its item; compute() neither drops it nor moves it
    // to the edge.
    QVERIFY(block);
    QTEST(block->rect.y(), "y");
}

void WeekGridLayoutTest::withoutCalendarNoEventLayer()
{
    auto *task = m_fixture->task(u"Only"_s);
    auto *schedule = m_fixture->schedule(task, m_fixture->at(2024, 5, 14, 9, 0), 3600, u"ev"_s);
    // The events are left unset in this input. Neither the schedule's link nor the drag of "ev"
    // below may then bring up an event block or an event preview.
    WeekGridInput in = input(m_fixture->at(2024, 5, 13));
    in.tasks = {task};
    in.schedules = {schedule};
    in.activeExternalDrag = ExternalEventDragMode::Moving{u"ev"_s, 2, 0, 0, 0};
    const WeekGridLayout layout = WeekGridLayout::compute(in);
    QCOMPARE(layout.items.size(), 1);
    QCOMPARE(layout.items.first().kind, Kind::TaskBlock);
}

void WeekGridLayoutTest::marker_data()
{
    QTest::addColumn<QDateTime>("now");
    QTest::addColumn<int>("startHour");
    QTest::addColumn<int>("endHour");
    QTest::addColumn<QString>("rect"); // empty: no marker
    QTest::addColumn<int>("todayIndex");

    // Qt Test calls a data function before init(), so the m_fixture for this test does not exist
    // yet and the rows use a fixture of their own.
    const WeekGridFixture f;
    // 10:30 is 10.5 x 64 = 672. The marker is 8 points high and centred on that, so it starts at
    // 668. It begins 4 points left of Wednesday's column, at 56 + 200 - 4 = 252, and ends at the
    // column's right edge.
    QTest::newRow("Wednesday 10:30") << f.at(2024, 5, 15, 10, 30) << 0 << 24 << u"252.00,668.00 104.00x8.00"_s << 2;
    QTest::newRow("at the start hour") << f.at(2024, 5, 15, 8, 0) << 8 << 18 << u"252.00,-4.00 104.00x8.00"_s << 2;
    // The marker needs a time from the start hour up to, but not including, the end hour. The
    // column of today does not depend on that: todayIndex stays 2 when there is no marker.
    QTest::newRow("before the start hour") << f.at(2024, 5, 15, 7, 59) << 8 << 18 << QString() << 2;
    QTest::newRow("at the end hour") << f.at(2024, 5, 15, 18, 0) << 8 << 18 << QString() << 2;
    QTest::newRow("last minute of the grid") << f.at(2024, 5, 19, 23, 59) << 0 << 24
                                             << box(QRectF(652, (23 + 59 / 60.0) * 64 - 4, 104, 8)) << 6;
    // Monday the 20th is the first day after the shown week, so no column is today and the index
    // is -1.
    QTest::newRow("another week") << f.at(2024, 5, 20, 10, 0) << 0 << 24 << QString() << -1;
}

void WeekGridLayoutTest::marker()
{
    QFETCH(QDateTime, now);
    QFETCH(int, startHour);
    QFETCH(int, endHour);
    QFETCH(QString, rect);
    WeekGridInput in = input(m_fixture->at(2024, 5, 13));
    // Handed over in UTC, so the right hour and column come out only if the time is converted to
    // the input's zone.
    in.now = now.toUTC();
    in.startHour = startHour;
    in.endHour = endHour;
    const WeekGridLayout layout = WeekGridLayout::compute(in);
    QTEST(layout.todayIndex, "todayIndex");
    const WeekGridItem *marker = layout.first(Kind::Marker);
    QCOMPARE(marker ? box(marker->rect) : QString(), rect);
}

void WeekGridLayoutTest::taskMovePreviewClamps_data()
{
    QTest::addColumn<int>("dayIndex");
    QTest::addColumn<double>("currentY");
    QTest::addColumn<QString>("rect");

    // 200 is twelve and a half slots, so the preview follows the pointer exactly and does not jump
    // from line to line.
    QTest::newRow("follows the pointer") << 3 << 200.0 << u"358.00,200.00 96.00x64.00"_s;
    QTest::newRow("beyond the last column stays in it") << 9 << 200.0 << u"658.00,200.00 96.00x64.00"_s;
    QTest::newRow("left of the first column stays in it") << -2 << 200.0 << u"58.00,200.00 96.00x64.00"_s;
    QTest::newRow("above the grid stays at the top") << 0 << -40.0 << u"58.00,0.00 96.00x64.00"_s;
    // The limit holds for the bottom edge: 1536 minus the block's own 64 points leaves 1472 as the
    // lowest top.
    QTest::newRow("below the grid keeps its bottom at the bottom") << 0 << 5000.0 << u"58.00,1472.00 96.00x64.00"_s;
}

void WeekGridLayoutTest::taskMovePreviewClamps()
{
    QFETCH(int, dayIndex);
    QFETCH(double, currentY);
    auto *task = m_fixture->task(u"Moved"_s);
    auto *schedule = m_fixture->schedule(task, m_fixture->at(2024, 5, 13, 9, 0), 3600);
    WeekGridInput in = input(m_fixture->at(2024, 5, 13));
    in.tasks = {task};
    in.schedules = {schedule};
    // The 4 is the length in slots, which makes the preview 4 x 16 = 64 high. Day and y may lie
    // outside the grid here; bringing them back is the layout's work.
    in.activeDrag = CalendarDragMode::Moving{schedule->id(), task->id(), 4, 0, dayIndex, currentY};
    const WeekGridLayout layout = WeekGridLayout::compute(in);
    const WeekGridItem *preview = layout.first(Kind::TaskMovePreview);
    QVERIFY(preview);
    QTEST(box(preview->rect), "rect");
    QCOMPARE(preview->title, u"Moved"_s);
    // The block itself stays in its place and knows it is moving.
    const WeekGridItem *block = layout.item(WeekGridFixture::key(schedule));
    QVERIFY(block && block->dragMode && block->dragMode->isMoving());
    QCOMPARE(block->rect.y(), 576.0);
}

void WeekGridLayoutTest::movePreviewNeedsTheTask()
{
    auto *task = m_fixture->task(u"Moved"_s);
    auto *schedule = m_fixture->schedule(task, m_fixture->at(2024, 5, 13, 9, 0), 3600);
    WeekGridInput in = input(m_fixture->at(2024, 5, 13));
    // The drag names the task by its id, but the task list is still empty, so there is no title to
    // show and no preview.
    in.schedules = {schedule};
    in.activeDrag = CalendarDragMode::Moving{schedule->id(), task->id(), 4, 0, 0, 0};
    QVERIFY(!WeekGridLayout::compute(in).first(Kind::TaskMovePreview));

    // Found through a schedule of another week too.
    in.tasks = {task};
    auto *elsewhere = m_fixture->schedule(task, m_fixture->at(2024, 7, 1, 9, 0), 3600);
    // The dragged schedule is no longer in the list. The task is still reached through another of
    // its schedules, even one in July.
    in.schedules = {elsewhere};
    in.activeDrag = CalendarDragMode::Moving{schedule->id(), task->id(), 2, 0, 1, 32};
    const WeekGridLayout layout = WeekGridLayout::compute(in);
    const WeekGridItem *preview = layout.first(Kind::TaskMovePreview);
    QVERIFY(preview);
    QCOMPARE(box(preview->rect), u"158.00,32.00 96.00x32.00"_s);
}

void WeekGridLayoutTest::resizingSetsOnlyThatBlocksHeight()
{
    auto *task = m_fixture->task(u"Resized"_s);
    auto *resized = m_fixture->schedule(task, m_fixture->at(2024, 5, 13, 9, 0), 3600);
    auto *other = m_fixture->schedule(task, m_fixture->at(2024, 5, 14, 9, 0), 3600);
    WeekGridInput in = input(m_fixture->at(2024, 5, 13));
    in.tasks = {task};
    in.schedules = {resized, other};
    // The 4 is the length before and the 7 the length now, in slots, so the block is drawn 7 x 16
    // = 112 high while its schedule still says one hour.
    in.activeDrag = CalendarDragMode::Resizing{resized->id(), 4, 7};
    const WeekGridLayout layout = WeekGridLayout::compute(in);
    QVERIFY(!layout.first(Kind::TaskMovePreview));
    QCOMPARE(layout.item(WeekGridFixture::key(resized))->rect.height(), 112.0);
    QVERIFY(layout.item(WeekGridFixture::key(resized))->dragMode);
    QCOMPARE(layout.item(WeekGridFixture::key(other))->rect.height(), 64.0);
    QVERIFY(!layout.item(WeekGridFixture::key(other))->dragMode);

    // Pulled down to 0 slots the block keeps the height of one slot, 16 points, so it does not
    // vanish during the drag.
    in.activeDrag = CalendarDragMode::Resizing{resized->id(), 4, 0};
    QCOMPARE(WeekGridLayout::compute(in).item(WeekGridFixture::key(resized))->rect.height(), 16.0);
}

void WeekGridLayoutTest::eventMovePreview()
{
    WeekGridInput in = input(m_fixture->at(2024, 5, 13));
    in.events = QList{WeekGridFixture::event(u"e1"_s, u"Standup"_s, m_fixture->at(2024, 5, 13, 9, 0),
                                             m_fixture->at(2024, 5, 13, 9, 30), false, u"#FF0000"_s)};
    // Column 8 is brought back to the last one, 6. Two slots are 32 points high, so y 1530 is
    // limited to 1536 - 32 = 1504.
    in.activeExternalDrag = ExternalEventDragMode::Moving{u"e1"_s, 2, 0, 8, 1530};
    const WeekGridLayout layout = WeekGridLayout::compute(in);
    const WeekGridItem *preview = layout.first(Kind::EventMovePreview);
    QVERIFY(preview);
    QCOMPARE(box(preview->rect), u"658.00,1504.00 96.00x32.00"_s);
    QCOMPARE(preview->title, u"Standup"_s);
    // The position of the event in the input's list, by which its other data can be found.
    QCOMPARE(preview->eventIndex, 0);

    // An id that matches no event in the list gives no preview.
    in.activeExternalDrag = ExternalEventDragMode::Moving{u"gone"_s, 2, 0, 0, 0};
    QVERIFY(!WeekGridLayout::compute(in).first(Kind::EventMovePreview));
}

void WeekGridLayoutTest::paintOrder()
{
    auto *task = m_fixture->task(u"A"_s);
    auto *first = m_fixture->schedule(task, m_fixture->at(2024, 5, 15, 9, 0), 7200);
    auto *second = m_fixture->schedule(task, m_fixture->at(2024, 5, 15, 9, 30), 3600);
    auto *monday = m_fixture->schedule(task, m_fixture->at(2024, 5, 13, 9, 0), 3600);
    WeekGridInput in = input(m_fixture->at(2024, 5, 13));
    // A time within the shown week, so that the marker takes part in the order as well.
    in.now = m_fixture->at(2024, 5, 15, 9, 45).toUTC();
    in.tasks = {task};
    // Monday's schedule is listed last and is still expected before Wednesday's at the same
    // z-index: task blocks are laid out day by day, not in list order.
    in.schedules = {first, second, monday};
    in.events = QList{WeekGridFixture::event(u"e1"_s, u"Event"_s, m_fixture->at(2024, 5, 15, 9, 0),
                                             m_fixture->at(2024, 5, 15, 9, 30))};
    in.activeDrag = CalendarDragMode::Moving{monday->id(), task->id(), 4, 0, 4, 100};
    const WeekGridLayout layout = WeekGridLayout::compute(in);
    QStringList order;
    for (const WeekGridItem &item : layout.items)
        order.append(kindName(item.kind) + u" "_s + QString::number(item.zIndex));
    // Equal z-indexes in layer order: marker, task blocks by day, event blocks, previews. The
    // Wednesday's later blocks (z 1, 2) lie above the preview.
    QCOMPARE(order, (QStringList{u"marker 0"_s, u"task 0"_s, u"task 0"_s, u"task preview 0"_s, u"event 1"_s,
                                 u"task 2"_s}));
    QCOMPARE(layout.items[1].key, WeekGridFixture::key(monday));
    QCOMPARE(layout.items[2].key, WeekGridFixture::key(first));
    QCOMPARE(layout.items[5].key, WeekGridFixture::key(second));
}

void WeekGridLayoutTest::topmostBlockTakesThePointer()
{
    auto *task = m_fixture->task(u"A"_s);
    auto *under = m_fixture->schedule(task, m_fixture->at(2024, 5, 15, 9, 0), 7200);
    auto *above = m_fixture->schedule(task, m_fixture->at(2024, 5, 15, 9, 30), 3600);
    WeekGridInput in = input(m_fixture->at(2024, 5, 13));
    in.tasks = {task};
    // The later block is listed first, so stacking must follow the start times and not the list.
    in.schedules = {above, under};
    // This preview lies exactly over the lower block: Wednesday, from 576, eight slots or 128
    // points high. If it took the pointer, the checks below would not find the blocks.
    in.activeDrag = CalendarDragMode::Moving{under->id(), task->id(), 8, 2, 2, 576};
    const WeekGridLayout layout = WeekGridLayout::compute(in);
    // The upper block spans x 267.6 to 354 and y 608 to 672, the lower one x 258 to 354 and y 576
    // to 704. This point is inside both; 260 is left of the upper one and 580 above it.
    QCOMPARE(layout.blockAt(QPointF(300, 620))->key, WeekGridFixture::key(above));
    // Left of the indented block only the one below lies; the preview lets the pointer through.
    QCOMPARE(layout.blockAt(QPointF(260, 620))->key, WeekGridFixture::key(under));
    QCOMPARE(layout.blockAt(QPointF(300, 580))->key, WeekGridFixture::key(under));
    // Where there is no block the result is null, so a caller has to check it before use.
    QVERIFY(!layout.blockAt(QPointF(300, 900)));
}

void WeekGridLayoutTest::springForwardDay()
{
    auto *task = m_fixture->task(u"Spring"_s);
    auto *afterMidnight = m_fixture->schedule(task, m_fixture->at(2024, 3, 31, 0, 30), 1800);
    auto *afterGap = m_fixture->schedule(task, m_fixture->at(2024, 3, 31, 3, 30), 1800);
    auto *lateNight = m_fixture->schedule(task, m_fixture->at(2024, 3, 31, 23, 45), 900);
    // The last day has just 23 hours. A week's end found by adding 24 hours to Sunday's midnight
    // would be 01:00 on Monday and would wrongly take in this schedule.
    auto *nextWeek = m_fixture->schedule(task, m_fixture->at(2024, 4, 1, 0, 0), 900);
    WeekGridInput in = input(startOfWeek(m_fixture->at(2024, 3, 28), 2, m_fixture->zone()));
    in.now = m_fixture->at(2024, 3, 31, 3, 15).toUTC();
    in.tasks = {task};
    in.schedules = {afterMidnight, afterGap, lateNight, nextWeek};
    const WeekGridLayout layout = WeekGridLayout::compute(in);
    QCOMPARE(layout.item(WeekGridFixture::key(afterMidnight))->dayIndex, 6);
    QCOMPARE(layout.item(WeekGridFixture::key(afterMidnight))->rect.y(), 32.0);
    // 03:30 on the clock is 3.5 x 64 = 224, although only two and a half hours have passed since
    // midnight. Counting elapsed time would put the block at 160.
    QCOMPARE(layout.item(WeekGridFixture::key(afterGap))->rect.y(), 224.0);
    QCOMPARE(layout.item(WeekGridFixture::key(lateNight))->rect.y(), 1520.0);
    QVERIFY(!layout.item(WeekGridFixture::key(nextWeek)));
    QCOMPARE(layout.todayIndex, 6);
    // 03:15 is 208 on the same scale, less 4 for half the marker's height.
    QCOMPARE(box(layout.first(Kind::Marker)->rect), u"652.00,204.00 104.00x8.00"_s);
}

void WeekGridLayoutTest::fallBackDay()
{
    auto *task = m_fixture->task(u"Fall"_s);
    // The offsets are written out because 02:30 happens twice this night; a local time alone could
    // not say which one is meant.
    const QDateTime firstHalfPast = QDateTime::fromString(u"2024-10-27T02:30:00+02:00"_s, Qt::ISODate);
    const QDateTime secondHalfPast = QDateTime::fromString(u"2024-10-27T02:30:00+01:00"_s, Qt::ISODate);
    auto *first = m_fixture->schedule(task, firstHalfPast, 3600);
    auto *second = m_fixture->schedule(task, secondHalfPast, 1800);
    WeekGridInput in = input(m_fixture->at(2024, 10, 21));
    in.now = secondHalfPast.addSecs(15 * 60).toUTC();
    in.tasks = {task};
    in.schedules = {first, second};
    const WeekGridLayout layout = WeekGridLayout::compute(in);
    // Both read 02:30 on the wall, so both start on the 02:30 line of Sunday.
    const WeekGridItem *a = layout.item(WeekGridFixture::key(first));
    const WeekGridItem *b = layout.item(WeekGridFixture::key(second));
    QVERIFY(a && b);
    QCOMPARE(a->dayIndex, 6);
    QCOMPARE(b->dayIndex, 6);
    QCOMPARE(a->rect.y(), 160.0);
    QCOMPARE(b->rect.y(), 160.0);
    // In real time the first block ends exactly when the second begins, so they do not overlap. On
    // the grid both start at the same line, and the overlap is judged there, so the second is
    // indented.
    QCOMPARE(b->depth, 1);
    // The current time is the second 02:45 of the night, placed by what the clock reads: 2.75 x 64
    // = 176, less 4.
    QCOMPARE(box(layout.first(Kind::Marker)->rect), box(QRectF(652, 2.75 * 64 - 4, 104, 8)));
}

void WeekGridLayoutTest::santiagoSkippedMidnight()
{
    // In this zone the clocks went from 00:00 to 01:00 on 8 September 2024, so that Sunday has no
    // midnight and begins at 01:00.
    WeekGridFixture santiago(QTimeZone("America/Santiago"));
    auto *task = santiago.task(u"Chile"_s);
    auto *sunday = santiago.schedule(task, santiago.at(2024, 9, 8, 1, 15), 1800);
    auto *saturday = santiago.schedule(task, santiago.at(2024, 9, 7, 23, 30), 1800);
    WeekGridInput in = input(startOfWeek(santiago.at(2024, 9, 10, 12), 1, santiago.zone()));
    // input() sets the zone of m_fixture, so both the zone and the current time have to be
    // replaced here.
    in.zone = santiago.zone();
    in.now = santiago.at(2024, 9, 8, 1, 30).toUTC();
    in.tasks = {task};
    in.schedules = {sunday, saturday};
    const WeekGridLayout layout = WeekGridLayout::compute(in);
    QCOMPARE(layout.days.size(), 7);
    QCOMPARE(layout.days.first().toTimeZone(santiago.zone()).toString(Qt::ISODate), u"2024-09-08T01:00:00-03:00"_s);
    const WeekGridItem *block = layout.item(WeekGridFixture::key(sunday));
    QVERIFY(block);
    QCOMPARE(block->dayIndex, 0);
    // 01:15 is 1.25 x 64 = 80. Rows count from 00:00 on the clock even on a day that starts at
    // 01:00; measured from the start of the day, the block would be at 16.
    QCOMPARE(block->rect.y(), 80.0);
    // Half an hour before the week's first instant. Going back from 01:00 to a midnight that does
    // not exist could let this one in.
    QVERIFY(!layout.item(WeekGridFixture::key(saturday)));
    QCOMPARE(layout.todayIndex, 0);
    QCOMPARE(box(layout.first(Kind::Marker)->rect), u"52.00,92.00 104.00x8.00"_s);
}

void WeekGridLayoutTest::foundByInstantsAndIdsAsByTheLists_data()
{
    QTest::addColumn<QString>("zone");
    QTest::addColumn<QString>("weekOf");
    QTest::addColumn<int>("weekStartsOn");
    QTest::addColumn<bool>("hideWeekends");
    // "<start with its offset> <minutes>[ orphan| linked]"; "invalid" for a schedule without a date.
    QTest::addColumn<QStringList>("schedules");
    // Two starts lie just outside the week, 23:59 on the 12th and 00:00 on the 20th, and two just
    // inside, 00:00 on the 13th and 23:45 on the 19th. The orphan shares its start with a schedule
    // that has a task.
    QTest::newRow("overlaps, across midnight, the week's edges")
        << u"Europe/Berlin"_s << u"2024-05-15"_s << 2 << false
        << QStringList{u"2024-05-13T09:00:00+02:00 60"_s, u"2024-05-13T09:30:00+02:00 30"_s,
                       u"2024-05-13T09:30:00+02:00 90 linked"_s, u"2024-05-14T23:30:00+02:00 120"_s,
                       u"2024-05-12T23:59:00+02:00 60"_s, u"2024-05-13T00:00:00+02:00 15"_s,
                       u"2024-05-19T23:45:00+02:00 30"_s, u"2024-05-20T00:00:00+02:00 30"_s,
                       u"2024-05-16T12:00:00+02:00 45 orphan"_s, u"invalid 30"_s,
                       u"2024-05-16T12:00:00+02:00 45"_s, u"2024-05-16T12:10:00+02:00 45"_s};
    QTest::newRow("clocks spring forward")
        << u"Europe/Berlin"_s << u"2024-03-28"_s << 2 << false
        << QStringList{u"2024-03-31T00:30:00+01:00 30"_s, u"2024-03-31T03:30:00+02:00 30"_s,
                       u"2024-03-31T23:45:00+02:00 15"_s, u"2024-04-01T00:00:00+02:00 15"_s,
                       u"2024-03-25T00:00:00+01:00 60 linked"_s};
    // The first two are an hour apart but read the same on the clock, so order by instant and
    // position in the grid differ. The third runs past the end of the week.
    QTest::newRow("clocks fall back")
        << u"Europe/Berlin"_s << u"2024-10-23"_s << 2 << false
        << QStringList{u"2024-10-27T02:30:00+02:00 60"_s, u"2024-10-27T02:30:00+01:00 30"_s,
                       u"2024-10-27T23:00:00+01:00 120"_s, u"2024-10-21T00:00:00+02:00 30"_s};
    QTest::newRow("a skipped midnight, the week from Sunday")
        << u"America/Santiago"_s << u"2024-09-10"_s << 1 << false
        << QStringList{u"2024-09-08T01:15:00-03:00 30"_s, u"2024-09-07T23:30:00-04:00 30"_s,
                       u"2024-09-14T23:59:00-03:00 30"_s, u"2024-09-15T00:00:00-03:00 30"_s};
    // Monday 00:00 here is still Sunday noon in UTC, so days taken from UTC dates would be wrong.
    // The Friday block runs into the hidden Saturday, and two schedules start on hidden days.
    QTest::newRow("weekends hidden, far from UTC")
        << u"Pacific/Auckland"_s << u"2024-05-15"_s << 2 << true
        << QStringList{u"2024-05-17T23:00:00+12:00 90"_s, u"2024-05-18T10:00:00+12:00 30"_s,
                       u"2024-05-19T10:00:00+12:00 30 linked"_s, u"2024-05-13T00:00:00+12:00 30"_s,
                       u"2024-05-12T23:00:00+12:00 30"_s};
}

// Found by their instants and their tasks by id, the week's blocks are those the lists give.
void WeekGridLayoutTest::foundByInstantsAndIdsAsByTheLists()
{
    QFETCH(QString, zone);
    QFETCH(QString, weekOf);
    QFETCH(int, weekStartsOn);
    QFETCH(bool, hideWeekends);
    QFETCH(QStringList, schedules);
    WeekGridFixture fixture{QTimeZone(zone.toUtf8())};
    // Noon is used as the starting point because it exists on all the dates above, unlike midnight
    // in Santiago.
    WeekGridInput in = input(startOfWeek(QDateTime(QDate::fromString(weekOf, Qt::ISODate), QTime(12, 0), fixture.zone()),
                                         weekStartsOn, fixture.zone()));
    in.zone = fixture.zone();
    // Ten hours into the third day, so the marker is among the items that are compared.
    in.now = in.weekStart.addDays(2).addSecs(10 * 3600);
    in.hideWeekends = hideWeekends;
    QList<calendar::GoogleCalendarEvent> events;
    QList<QPair<qint64, model::TaskSchedule *>> keyed;
    for (const QString &line : std::as_const(schedules)) {
        const QStringList parts = line.split(u' ');
        const QDateTime start = parts[0] == u"invalid" ? QDateTime() : QDateTime::fromString(parts[0], Qt::ISODate);
        const double seconds = parts[1].toInt() * 60.0;
        // value() gives an empty string when a line has no third part, where an index would run
        // past the end of the list.
        const QString flag = parts.value(2);
        model::TolvuTask *task = flag == u"orphan" ? nullptr : fixture.task(u"Task %1"_s.arg(keyed.size()));
        if (task)
            in.tasks.append(task);
        std::optional<QString> eventId;
        if (start.isValid()) {
            // An event beside each: overlapping, every third all day; a linked one stands for the schedule.
            const QString id = u"event-%1"_s.arg(events.size());
            // The event starts 15 minutes after the schedule and lasts 45. The size is read before
            // the event is added, so the events with index 2, 5, 8 and so on are the all-day ones.
            events.append(WeekGridFixture::event(id, u"Event %1"_s.arg(events.size()), start.addSecs(15 * 60),
                                                 start.addSecs(60 * 60), events.size() % 3 == 2));
            if (flag == u"linked")
                eventId = id;
        }
        model::TaskSchedule *schedule = task ? fixture.schedule(task, start, seconds, eventId)
                                             : fixture.scheduleFor(QUuid::createUuid(), start, seconds, eventId);
        // An invalid date has no usable instant, so the smallest number stands in for it and sorts
        // it to the front.
        keyed.append({start.isValid() ? start.toMSecsSinceEpoch() : LLONG_MIN, schedule});
    }
    // A twin later in the task list is never paired.
    model::TolvuTask::Values twinValues;
    // Taking the first task is possible because every row above begins with a schedule that has
    // one. The twin is a local object and has to outlive all the layouts computed from this list.
    twinValues.id = in.tasks.first()->id();
    twinValues.title = u"Twin"_s;
    model::TolvuTask twin(twinValues);
    in.tasks.append(&twin);
    in.events = events;
    // As the store lists them: by instant, invalid first, stable.
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    QList<qint64> instants;
    for (const auto &[instant, schedule] : std::as_const(keyed)) {
        // The two lists are filled side by side: the instant at an index belongs to the schedule
        // at the same index. A search in the one is useless if the other has a different order.
        instants.append(instant);
        in.schedules.append(schedule);
    }

    // The reference is computed from the lists alone, with no instants, no hash and no function
    // for finding tasks.
    const QStringList byTheLists = itemLines(WeekGridLayout::compute(in));
    // Guards the comparisons below against passing merely because there was almost nothing to
    // compare.
    QVERIFY(byTheLists.size() > 1);
    QHash<QUuid, model::TolvuTask *> firstWithId;
    // value() returns the entry already stored, or this task if there is none, so the first task
    // with an id stays. A plain insert would let the twin at the end of the list take its place.
    for (model::TolvuTask *task : std::as_const(in.tasks))
        firstWithId.insert(task->id(), firstWithId.value(task->id(), task));
    WeekGridInput found = in;
    found.scheduleInstants = &instants;
    int asked = 0;
    // The answer has three forms: a task, null for an id known to have no task, and nullopt for
    // "not known, look it up". This one gives a task or null, as value() returns null for an
    // unknown id. The return type is written out so that null is not taken for nullopt.
    found.findTask = [&](const QUuid &id) -> std::optional<model::TolvuTask *> {
        ++asked;
        return firstWithId.value(id);
    };
    QCOMPARE(itemLines(WeekGridLayout::compute(found)), byTheLists);
    // Equal lines alone would not show that the function was used at all.
    QVERIFY(asked > 0);
    // Some ids told and the rest looked up, and kept.
    QHash<QUuid, model::TolvuTask *> kept;
    found.taskIndex = &kept;
    // The counter lives in the lambda, which is why it is mutable. The first, third and further
    // odd questions are answered with nullopt and must be settled through the hash or the list;
    // the even ones get a real answer.
    found.findTask = [&, every = 0](const QUuid &id) mutable -> std::optional<model::TolvuTask *> {
        if (++every % 2)
            return std::nullopt;
        return firstWithId.value(id);
    };
    QCOMPARE(itemLines(WeekGridLayout::compute(found)), byTheLists);
    // Without the function the layout falls back on the ids kept by the run before and on the task
    // list, and must still give the same items.
    found.findTask = nullptr;
    QCOMPARE(itemLines(WeekGridLayout::compute(found)), byTheLists);

    // A block moved: its task placed by a schedule of the shown days, of another week, or by none.
    found.findTask = [&](const QUuid &id) -> std::optional<model::TolvuTask *> { return firstWithId.value(id); };
    for (const model::TaskSchedule *schedule : std::as_const(in.schedules)) {
        // Each schedule is dragged once with its own task and once with an id that nothing has. In
        // the second case both ways must agree on the result although no task can be found.
        for (const QUuid &taskId : {schedule->taskId(), QUuid::createUuid()}) {
            in.activeDrag = CalendarDragMode::Moving{schedule->id(), taskId, 2, 0, 1, 32};
            found.activeDrag = in.activeDrag;
            // Emptied for every round, so that an answer remembered from an earlier drag cannot
            // cover up a failed search in this one.
            kept.clear();
            QCOMPARE(itemLines(WeekGridLayout::compute(found)), itemLines(WeekGridLayout::compute(in)));
        }
    }
}

// The layout is pure arithmetic on rectangles and times, so a core application without a display
// is enough.
QTEST_GUILESS_MAIN(WeekGridLayoutTest)
#include "tst_weekgridlayout.moc"
