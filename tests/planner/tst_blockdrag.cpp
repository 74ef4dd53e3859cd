// The arithmetic of drops and block drags in the week grid: spans and start slots of a drop, the
// highlight rule, the payload checks, and how a task or event drag starts, follows and ends.
// Start hour 8, end hour 18, slot height 16 (40 slots).
#include "weekgridfixture.h"

#include <planner/blockdrag.h>
#include <planner/daycolumnslots.h>
#include <planner/plannertime.h>

#include <QMimeData>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace tolvu;
using namespace tolvu::planner;
using testsupport::WeekGridFixture;

namespace {

// Checks the week grid's drop and drag arithmetic with plain numbers and no window. Data functions
// supply rows of input and expected values, and the test function of the same name fetches them by
// column name. Drops go through a day column with its callback replaced by a recorder, while drags
// feed pointer positions to free functions and look at the mode that comes back. Points are in
// grid coordinates: the first day column starts at x 56 and a slot is 16 high, so y 128 is slot 8,
// or 10:00.
constexpr double kDayWidth = 100;

// Slot height, slots per day, days and column width. The 40 slots cover the ten hours from 8 to
// 18, so a slot is 15 minutes and the grid is 640 high.
GridDragMetrics metrics()
{
    return {16, 40, 7, kDayWidth};
}

} // namespace

// Qt Test finds the private slots through the meta-object and runs them in the order declared,
// calling a _data slot first for its test. A function that is not listed as a slot here is not
// run.
class BlockDragTest : public QObject
{
    Q_OBJECT

private slots:
    void dropSpansAndStarts_data();
    void dropSpansAndStarts();
    void highlightKeepsTheCellEnteredLast();
    void dropOfNothingIsRefused();
    void payloads_data();
    void payloads();
    void taskGrab_data();
    void taskGrab();
    void resizeFollowsThePointer_data();
    void resizeFollowsThePointer();
    void moveFollowsThePointer_data();
    void moveFollowsThePointer();
    void movedTaskSlot_data();
    void movedTaskSlot();
    void roundsHalvesAwayFromZero();
    void eventGrab();
    void eventCommit_data();
    void eventCommit();
};

void BlockDragTest::dropSpansAndStarts_data()
{
    // The type of a column must match the one fetched in the test exactly, or Qt Test stops with
    // an error.
    QTest::addColumn<std::optional<double>>("dragged");
    QTest::addColumn<bool>("samePayload");
    QTest::addColumn<int>("slot");
    QTest::addColumn<int>("previewSpan");
    QTest::addColumn<int>("previewStart");
    QTest::addColumn<int>("dropStart");

    // The block is centred on the hovered slot: start = slot - span / 2, not below 0. Two slots on
    // 6 give 5, and four slots on 9 give 7, while on slot 0 they would give -2 and stay at 0.
    QTest::newRow("no duration: 2 slots, slot 6 starts at 5") << std::optional<double>() << true << 6 << 2 << 5 << 5;
    QTest::newRow("an hour on slot 0 starts at 0") << std::optional(3600.0) << true << 0 << 4 << 0 << 0;
    QTest::newRow("an hour on slot 9 starts at 7") << std::optional(3600.0) << true << 9 << 4 << 7 << 7;
    QTest::newRow("600 s: one slot") << std::optional(600.0) << true << 12 << 1 << 12 << 12;
    // 8 slots on slot 39 start at 35 and would reach 43, past the 40 of the grid. The start is not
    // pulled up for that.
    QTest::newRow("long task low: no bound at the bottom") << std::optional(7200.0) << true << 39 << 8 << 35 << 35;
    // The preview knows the task being dragged and takes its 4 slots, while the drop goes by the
    // payload. For an id that is not the dragged task it counts 1 slot, so the start is 9 and not
    // 7.
    QTest::newRow("another task's payload: the preview of the dragged, the drop of 1 slot")
        << std::optional(3600.0) << false << 9 << 4 << 7 << 9;
}

void BlockDragTest::dropSpansAndStarts()
{
    QFETCH(std::optional<double>, dragged);
    QFETCH(bool, samePayload);
    QFETCH(int, slot);
    WeekGridFixture f;
    model::TolvuTask *task = f.task(u"Dragged"_s, u"To Do"_s, dragged);
    DayColumnSlots column;
    column.slotCount = 40;
    column.draggingTask = task;
    QTEST(column.previewSlotCount(), "previewSpan");
    column.targeted(slot, true);
    // The preview leaves 2 points free on both sides of the column: from x 56 and width 100 it
    // gets x 58 and width 96.
    const std::optional<QRectF> preview = column.previewRect(56, kDayWidth);
    QVERIFY(preview);
    QTEST(int(preview->top() / 16), "previewStart");
    QCOMPARE(preview->height(), column.previewSlotCount() * 16.0);
    QCOMPARE(preview->left(), 58.0);
    QCOMPARE(preview->width(), kDayWidth - 4);

    QList<std::pair<QUuid, int>> drops;
    column.onExternalDrop = [&](const QUuid &id, int start) { drops.append({id, start}); };
    const QUuid payload = samePayload ? task->id() : QUuid::createUuid();
    // Two items are dropped at once, and the checks below expect a single call, for the first of
    // them.
    QVERIFY(column.handleDrop({model::TolvuTaskDragItem{payload}, model::TolvuTaskDragItem{task->id()}}, slot));
    QCOMPARE(drops.size(), 1);
    QCOMPARE(drops.first().first, payload);
    QTEST(drops.first().second, "dropStart");
    // A drop also ends the highlight, without a separate leave for the cell.
    QVERIFY(!column.externalTargetedSlot());
}

void BlockDragTest::highlightKeepsTheCellEnteredLast()
{
    DayColumnSlots column;
    // Without a recorded drag the preview is one slot at the hovered cell.
    column.targeted(3, true);
    // The next cell is entered before the old one is left. Leaving 3 must not clear the highlight,
    // which by then belongs to 4, so a leave counts just for the cell that is highlighted.
    column.targeted(4, true);
    column.targeted(3, false);
    QCOMPARE(column.externalTargetedSlot(), std::optional(4));
    QCOMPARE(column.previewRect(0, kDayWidth)->top(), 64.0);
    QCOMPARE(column.previewRect(0, kDayWidth)->height(), 16.0);
    column.targeted(4, false);
    QVERIFY(!column.externalTargetedSlot());
    QVERIFY(!column.previewRect(0, kDayWidth));
}

void BlockDragTest::dropOfNothingIsRefused()
{
    DayColumnSlots column;
    int calls = 0;
    column.onExternalDrop = [&](const QUuid &, int) { ++calls; };
    column.targeted(5, true);
    // An empty list is refused with false, and the callback is not called, although a cell is
    // highlighted.
    QVERIFY(!column.handleDrop({}, 5));
    QCOMPARE(calls, 0);
}

void BlockDragTest::payloads_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("accepted");

    const QByteArray id = "0F8E2C51-6A0B-4C2E-9D57-3B1E7A4C9D10";
    const QString json = u"application/json"_s;
    QTest::newRow("the task payload") << json << QByteArray("{\"taskID\":\"" + id + "\"}") << true;
    QTest::newRow("lower case id") << json << QByteArray("{\"taskID\":\"" + id.toLower() + "\"}") << true;
    QTest::newRow("not JSON") << json << QByteArray("taskID=" + id) << false;
    // The key is matched with its case: taskId is not taskID.
    QTest::newRow("no key") << json << QByteArray("{\"taskId\":\"" + id + "\"}") << false;
    QTest::newRow("not a string") << json << QByteArray("{\"taskID\":42}") << false;
    // QUuid itself reads an id in braces, so the payload check has to be stricter than the parser
    // to refuse this one.
    QTest::newRow("braces") << json << QByteArray("{\"taskID\":\"{" + id + "}\"}") << false;
    QTest::newRow("an array") << json << QByteArray("[\"" + id + "\"]") << false;
    // Trailing spaces are allowed in JSON, so this payload is refused for its size and for nothing
    // else.
    const QByteArray padding(kMaxTaskPayloadBytes, ' ');
    QTest::newRow("oversize, though valid") << json << QByteArray("{\"taskID\":\"" + id + "\"}" + padding) << false;
    QTest::newRow("another format") << u"text/plain"_s << QByteArray("{\"taskID\":\"" + id + "\"}") << false;
}

void BlockDragTest::payloads()
{
    QFETCH(QString, format);
    QFETCH(QByteArray, bytes);
    QMimeData data;
    data.setData(format, bytes);
    const std::optional<model::TolvuTaskDragItem> item = taskPayloadOf(&data);
    QTEST(item.has_value(), "accepted");
    // Compares parsed ids, so the lower case row has to give the same value as the upper case one.
    if (item)
        QCOMPARE(item->taskID, QUuid(u"0F8E2C51-6A0B-4C2E-9D57-3B1E7A4C9D10"_s));
}

void BlockDragTest::taskGrab_data()
{
    // The resize band is the lowest 12 points of the block, both edges included: for 64 points it
    // runs from 52 to 64.
    QTest::addColumn<double>("inside");
    QTest::addColumn<bool>("resizes");
    // A 4-slot block (64 points) with its top at slot 8.
    QTest::newRow("55 below the top resizes") << 55.0 << true;
    QTest::newRow("52: the band's top edge") << 52.0 << true;
    QTest::newRow("64: the bottom edge") << 64.0 << true;
    QTest::newRow("51 moves") << 51.0 << false;
    QTest::newRow("the top moves") << 0.0 << false;
}

void BlockDragTest::taskGrab()
{
    QFETCH(double, inside);
    // A block of 4 slots in day column 2 with its top at 128. The ids are random, as the test just
    // checks that they are carried over.
    const TaskBlockGrab grab{QUuid::createUuid(), QUuid::createUuid(), 4, 2, 128};
    const QPointF start(56 + 2 * kDayWidth + 30, 128 + inside);
    // With no drag so far, the point where the press began decides between resize and move. The
    // pointer has since gone down 4, which puts a moved block at 128 + 4 = 132.
    const CalendarDragMode drag = taskDragChanged(std::nullopt, grab, start, start + QPointF(0, 4), metrics());
    QTEST(drag.isResizing(), "resizes");
    if (drag.isMoving()) {
        const CalendarDragMode::Moving &moving = *drag.moving();
        QCOMPARE(moving.scheduleId, grab.scheduleId);
        QCOMPARE(moving.taskId, grab.taskId);
        QCOMPARE(moving.slotCount, 4);
        QCOMPARE(moving.originalDayIndex, 2);
        QCOMPARE(moving.currentDayIndex, 2);
        QCOMPARE(moving.currentY, 132.0);
    } else {
        QCOMPARE(drag.resizing()->baseSlots, 4);
    }
}

void BlockDragTest::resizeFollowsThePointer_data()
{
    // The new span is the old one plus dy / 16, rounded, and at least 1. Up 200 is -12.5 slots,
    // far more than the block has, and leaves 1. Down 7 is 0.44 and changes nothing.
    QTest::addColumn<int>("span");
    QTest::addColumn<double>("dy");
    QTest::addColumn<int>("slots");
    QTest::newRow("down 20: 1.25 rounds to 1") << 4 << 20.0 << 5;
    QTest::newRow("down 24: 1.5 rounds to 2") << 4 << 24.0 << 6;
    QTest::newRow("up 24: -1.5 rounds to -2") << 4 << -24.0 << 2;
    QTest::newRow("up 200: at least 1") << 4 << -200.0 << 1;
    QTest::newRow("600 s block down 16") << 1 << 16.0 << 2;
    QTest::newRow("unchanged") << 4 << 7.0 << 4;
}

void BlockDragTest::resizeFollowsThePointer()
{
    QFETCH(int, span);
    QFETCH(double, dy);
    const TaskBlockGrab grab{QUuid::createUuid(), QUuid::createUuid(), span, 0, 128};
    // Starts 4 points above the bottom edge, inside the resize band for a block of any span used
    // here, even a single slot.
    const QPointF start(100, 128 + span * 16 - 4);
    std::optional<CalendarDragMode> drag = taskDragChanged(std::nullopt, grab, start, start, metrics());
    QVERIFY(drag->isResizing());
    // The earlier result is passed back in, so the drag stays a resize. The 30 points sideways
    // have no effect on the span.
    drag = taskDragChanged(drag, grab, start, start + QPointF(30, dy), metrics());
    QTEST(drag->resizing()->currentSlots, "slots");
    QCOMPARE(drag->resizing()->baseSlots, span);
}

void BlockDragTest::moveFollowsThePointer_data()
{
    // The day comes from the pointer, (306 - 56) / 100 = 2.5 giving column 2, and is held within 0
    // to 6. The top keeps its distance of 10 from the pointer and is not held in the grid: -40
    // gives -50.
    QTest::addColumn<QPointF>("to");
    QTest::addColumn<int>("day");
    QTest::addColumn<double>("currentY");
    // Grabbed 10 below the top of a block at 128 in column 1.
    QTest::newRow("down 30") << QPointF(56 + 150, 168) << 1 << 158.0;
    QTest::newRow("one column right") << QPointF(56 + 250, 138) << 2 << 128.0;
    QTest::newRow("left of the first column") << QPointF(10, 138) << 0 << 128.0;
    QTest::newRow("right of the last column") << QPointF(56 + 7 * kDayWidth + 8, 138) << 6 << 128.0;
    QTest::newRow("above the grid") << QPointF(56 + 150, -40) << 1 << -50.0;
}

void BlockDragTest::moveFollowsThePointer()
{
    QFETCH(QPointF, to);
    const TaskBlockGrab grab{QUuid::createUuid(), QUuid::createUuid(), 4, 1, 128};
    const QPointF start(56 + 150, 138);
    std::optional<CalendarDragMode> drag = taskDragChanged(std::nullopt, grab, start, start, metrics());
    drag = taskDragChanged(drag, grab, start, to, metrics());
    QVERIFY(drag->isMoving());
    QTEST(drag->moving()->currentDayIndex, "day");
    QTEST(drag->moving()->currentY, "currentY");
    QCOMPARE(drag->moving()->originalDayIndex, 1);
}

void BlockDragTest::movedTaskSlot_data()
{
    // The slot is currentY / 16 rounded, then kept between 0 and 40 less the span. 624 gives 39,
    // which becomes 36 for 4 slots. With 48 slots that upper limit is -8, and the lower limit of 0
    // has to win.
    QTest::addColumn<double>("currentY");
    QTest::addColumn<int>("slotCount");
    QTest::addColumn<int>("slot");
    QTest::newRow("158: 9.875 rounds to 10 (10:30)") << 158.0 << 4 << 10;
    QTest::newRow("past the bottom: slot 36 (17:00)") << 624.0 << 4 << 36;
    QTest::newRow("a block of 40 slots: slot 0 (08:00)") << 300.0 << 40 << 0;
    QTest::newRow("longer than the grid: slot 0") << 300.0 << 48 << 0;
    QTest::newRow("above the top: slot 0") << -50.0 << 4 << 0;
    QTest::newRow("half a slot rounds away from zero") << 136.0 << 4 << 9;
}

void BlockDragTest::movedTaskSlot()
{
    QFETCH(double, currentY);
    QFETCH(int, slotCount);
    // The namespace is needed: inside this class the plain name means the test function, which
    // hides the free one.
    QTEST(planner::movedTaskSlot(currentY, slotCount, metrics()), "slot");
}

void BlockDragTest::roundsHalvesAwayFromZero()
{
    QCOMPARE(roundHalfAway(1.5), 2);
    QCOMPARE(roundHalfAway(-1.5), -2);
    QCOMPARE(roundHalfAway(1.25), 1);
    QCOMPARE(roundHalfAway(-0.5), -1);
    // 10:07 is 8.47 slots after 8:00 and belongs to slot 8, the 10:00 line. 7:50 lies before the
    // grid starts and gives 0, not a negative slot.
    QCOMPARE(blockTopSlot(10 + 7 / 60.0, 8), 8);
    QCOMPARE(blockTopSlot(7 + 50 / 60.0, 8), 0);
    QCOMPARE(blockTopSlot(9.25, 8), 5);
}

void BlockDragTest::eventGrab()
{
    // A 50-minute event at 10:07: span 3, its drag top the 10:00 line (128).
    const EventBlockGrab grab{u"e1"_s, 3, 2, 128};
    // Three slots are 48 high, so the band starts at 36 from the top, and 40 lies inside it.
    // Moving down 20 is 1.25 slots, which makes the span 4.
    const QPointF inBand(56 + 250, 128 + 40);
    ExternalEventDragMode drag = eventDragChanged(grab, inBand, inBand + QPointF(0, 20), metrics());
    QVERIFY(drag.isResizing());
    QCOMPARE(drag.resizing()->currentSlots, 4);
    // Strictly below the band's top: any point further down resizes too.
    drag = eventDragChanged(grab, QPointF(306, 128 + 100), QPointF(306, 128 + 100), metrics());
    QVERIFY(drag.isResizing());
    // Exactly 36 still moves the event, since its band excludes the top edge. A task block
    // includes that edge.
    const QPointF above(56 + 250, 128 + 36);
    drag = eventDragChanged(grab, above, QPointF(56 + 350, 203), metrics());
    QVERIFY(drag.isMoving());
    QCOMPARE(drag.moving()->currentDayIndex, 3);
    // The slot line nearest the pointer: 203 / 16 = 12.69 rounds to 13.
    QCOMPARE(drag.moving()->currentY, 208.0);
    QCOMPARE(drag.moving()->slotCount, 3);
}

// Invalid start and end times stand for a drag that must change nothing. The resize rows do not
// use the y and day columns.
void BlockDragTest::eventCommit_data()
{
    QTest::addColumn<bool>("moving");
    QTest::addColumn<int>("spanSlots");
    QTest::addColumn<double>("currentY");
    QTest::addColumn<int>("day");
    QTest::addColumn<QDateTime>("start");
    QTest::addColumn<QDateTime>("end");

    const WeekGridFixture f;
    const QDateTime none;
    // The event: Wednesday 15 May 2024 10:00-10:50 (span 3).
    QTest::newRow("resize to the same span sends nothing") << false << 3 << 0.0 << 0 << none << none;
    // A resize sets the length to whole slots: 4 of them make 60 minutes, so the end goes from
    // 10:50 to 11:00.
    QTest::newRow("resize to 4 slots") << false << 4 << 0.0 << 0 << f.at(2024, 5, 15, 10, 0)
                                       << f.at(2024, 5, 15, 11, 0);
    QTest::newRow("move onto its own slot sends nothing") << true << 3 << 128.0 << 2 << none << none;
    // 160 / 16 is slot 10, or 10:30. The end is the new start plus the real 50 minutes, not the 45
    // of the 3 slots.
    QTest::newRow("move keeps the exact length") << true << 3 << 160.0 << 2 << f.at(2024, 5, 15, 10, 30)
                                                 << f.at(2024, 5, 15, 11, 20);
    QTest::newRow("move to another day") << true << 3 << 128.0 << 4 << f.at(2024, 5, 17, 10, 0)
                                         << f.at(2024, 5, 17, 10, 50);
    // 704 / 16 is slot 44, held at 40 - 3 = 37, which is 17:15. The limit counts slots, so the
    // real end of 18:05 may pass the end of the grid.
    QTest::newRow("below the grid: where the preview stays") << true << 3 << 704.0 << 2
                                                             << f.at(2024, 5, 15, 17, 15)
                                                             << f.at(2024, 5, 15, 18, 5);
    // -48 is slot -3, held at 0.
    QTest::newRow("above the grid: 08:00") << true << 3 << -48.0 << 2 << f.at(2024, 5, 15, 8, 0)
                                           << f.at(2024, 5, 15, 8, 50);
}

void BlockDragTest::eventCommit()
{
    QFETCH(bool, moving);
    QFETCH(int, spanSlots);
    QFETCH(double, currentY);
    QFETCH(int, day);
    QFETCH(QDateTime, start);
    QFETCH(QDateTime, end);
    const WeekGridFixture f;
    const calendar::GoogleCalendarEvent event =
        WeekGridFixture::event(u"e1"_s, u"Call"_s, f.at(2024, 5, 15, 10, 0), f.at(2024, 5, 15, 10, 50));
    // The list starts on Monday 13 May, so index 2 is the event's own Wednesday and index 4 is
    // Friday 17 May.
    const QList<QDateTime> days = weekDays(f.at(2024, 5, 13), false, f.zone());
    // The move starts from day column 2 and carries the target day and y. The resize carries the
    // old span of 3 and the new one.
    const ExternalEventDragMode drag = moving
        ? ExternalEventDragMode(ExternalEventDragMode::Moving{u"e1"_s, spanSlots, 2, day, currentY})
        : ExternalEventDragMode(ExternalEventDragMode::Resizing{u"e1"_s, 3, spanSlots});
    const std::optional<EventDragCommit> commit = eventDragCommit(drag, event, days, metrics(), 8, f.zone());
    // Checks first whether a commit was due at all, then its times, so a missing commit cannot
    // pass unnoticed.
    QCOMPARE(commit.has_value(), start.isValid());
    if (commit) {
        QCOMPARE(commit->start, start);
        QCOMPARE(commit->end, end);
    }
}

// Runs on a core application, so no display is needed. The moc include after it brings in the
// meta-object code for the class defined in this source file.
QTEST_GUILESS_MAIN(BlockDragTest)
#include "tst_blockdrag.moc"
