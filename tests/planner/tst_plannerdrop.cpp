// The week grid's writes over a store of its own: tasks dropped from the task list, blocks moved and
// resized with the mouse, the block menu, lost drags, event drags, and the calendar event that
// arrives late. Start hour 8, end hour 18, slot height 16; Berlin time.
#include "plannerpanelfixture.h"
#include "weekgridfixture.h"

#include <core/uuid.h>
#include <model/statusdefinition.h>
#include <planner/plannersettings.h>
#include <planner/plannerstate.h>
#include <planner/weeklycalendarview.h>

#include <QApplication>
#include <QDragEnterEvent>
#include <QMenu>
#include <QMimeData>
#include <QSignalSpy>
#include <QTest>
#include <memory>

using namespace Qt::StringLiterals;
using namespace tolvu;
using namespace tolvu::planner;
using plannertest::local;
using Kind = WeekGridItem::Kind;

namespace {

// The week of the fixture's Sunday: Monday 9 March 2026.
QDateTime fixtureWeek()
{
    return local(2026, 3, 9, 0, 0);
}

// The blocks of a layout, one line each: key, day, rectangle, depth, task.
QStringList blockLines(const WeekGridLayout &layout)
{
    // Text lines let one QCOMPARE check whole layouts and name the first line that differs. The
    // items keep their order, so a different order fails too. A block without a task shows a dash.
    QStringList lines;
    for (const WeekGridItem &item : layout.items) {
        const QRectF r = item.rect;
        lines.append(u"%1 %2 %3,%4 %5x%6 d%7 %8"_s.arg(item.key)
                         .arg(item.dayIndex)
                         .arg(r.x())
                         .arg(r.y())
                         .arg(r.width())
                         .arg(r.height())
                         .arg(item.depth)
                         .arg(item.task ? item.task->title() : u"-"_s));
    }
    return lines;
}

QByteArray payloadOf(const QUuid &id)
{
    return model::TolvuTaskDragItem{id}.encode();
}

} // namespace

// Tests run on a fresh fixture and planner state from init(). Tasks and schedules usually go into
// the store first; makeView() then fills the state from it, shows the grid and clears the recorded
// calls, so that the checks see what the test's own mouse and drop events caused. A write can be
// checked in four places: the schedule object, the store, the calls recorded by the registry and
// those recorded by the calendar. Points are canvas coordinates that follow from the hours and
// slot height set in init().
class PlannerDropTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void dropStoresAndAnnouncesTheSchedule();
    void dropWithConnectedCalendarLinksTheEvent();
    void malformedPayloadsChangeNothing_data();
    void malformedPayloadsChangeNothing();
    void unknownTaskIsAcceptedAndIgnored();
    void highlightFollowsTheDrag();
    void mouseMoveCommitsTheNewStart();
    void mouseResizeCommitsTheNewDuration();
    void unchangedDragSendsNothing();
    void tapUnderFourPointsOpensTheTask();
    void sidewaysMoveOfLinkedScheduleUpdatesTheEvent();
    void menuChangesDurationEvenToTheSameValue();
    void menuRemovesFromCalendar();
    void lostDragWritesNothing_data();
    void lostDragWritesNothing();
    void eventMoveKeepsItsLength();
    void eventDragThatChangesNothingSendsNothing();
    void lateEventOfRemovedScheduleIsDeleted();
    void lateEventOfMovedScheduleFollowsIt();
    void signedOutDropSurvivesReopening();
    void gridOverTheStoresListsAsOverTheLists();

private:
    void makeView();
    QPointF cellCenter(int day, int slot) const;
    // Enter and move to the point; then a drop there when `drop`; answers whether it was accepted.
    bool dragTo(const QPointF &point, const QMimeData &data, bool drop);
    model::TaskSchedule *stateSchedule(const QUuid &id) const;
    // A scheduled task in the store and the host copies.
    model::TaskSchedule *scheduled(const QString &title, const QDateTime &start, double duration,
                                   const std::optional<QString> &eventId = std::nullopt);
    QRectF blockRect(const model::TaskSchedule *schedule) const;
    void press(const QPointF &point);
    void moveTo(const QPointF &point);
    void release(const QPointF &point);

    // The view points to the state and to the fixture's services, so it is declared last and goes
    // first, here as in cleanup().
    std::unique_ptr<plannertest::PlannerFixture> m_fixture;
    std::unique_ptr<PlannerState> m_state;
    std::unique_ptr<WeeklyCalendarView> m_view;
};

void PlannerDropTest::init()
{
    m_fixture = std::make_unique<plannertest::PlannerFixture>();
    // Slots last 15 minutes, so 08:00 to 18:00 makes 40 slots, 640 pixels at 16 each. Slot n
    // starts n times 15 minutes after 08:00 and has its top at n times 16: 10:00 is slot 8, at
    // 128. The numbers in the tests rest on these settings.
    PlannerSettings settings(&m_fixture->settings);
    settings.setStartHour(8);
    settings.setEndHour(18);
    settings.setSlotHeight(16);
    settings.setDefaultViewStart(8);
    m_fixture->tasks.setIsAuthResolved(true);
    m_state = std::make_unique<PlannerState>();
    m_state->setWeekStart(fixtureWeek());
}

void PlannerDropTest::cleanup()
{
    m_view.reset();
    m_state.reset();
    m_fixture.reset();
}

// Call this after the test's tasks and schedules are stored, because the state is filled here;
// what is stored later needs another fillFrom(). The calls are cleared last, with the window up,
// so that nothing caused by opening the view is counted.
void PlannerDropTest::makeView()
{
    m_state->fillFrom(&m_fixture->tasks);
    m_view = std::make_unique<WeeklyCalendarView>(m_state.get(), m_fixture->services());
    m_view->resize(836, 760);
    m_view->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_view.get()));
    m_fixture->registry.clearCalls();
    m_fixture->calendar.clearCalls();
}

// The 16 and the 8 are the slot height from init() and half of it, so slot 9 gives y = 152. Day 0
// is the Monday, which makes day 1 Tuesday 10 March.
QPointF PlannerDropTest::cellCenter(int day, int slot) const
{
    return {m_view->gridLayout().columnX(day) + m_view->dayWidth() / 2, slot * 16 + 8.0};
}

// Sends the drag events straight to the canvas, so no real drag loop runs. Without a drop the drag
// is left hanging over the cell, with no leave event, and the test can look at the highlight; the
// next call simply enters anew.
bool PlannerDropTest::dragTo(const QPointF &point, const QMimeData &data, bool drop)
{
    QWidget *canvas = m_view->gridCanvas();
    QDragEnterEvent enter(point.toPoint(), Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, {});
    QApplication::sendEvent(canvas, &enter);
    QDragMoveEvent move(point.toPoint(), Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, {});
    QApplication::sendEvent(canvas, &move);
    if (!drop)
        return move.isAccepted();
    QDropEvent dropped(point, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, {});
    QApplication::sendEvent(canvas, &dropped);
    return dropped.isAccepted();
}

model::TaskSchedule *PlannerDropTest::stateSchedule(const QUuid &id) const
{
    for (model::TaskSchedule *schedule : m_state->schedules()) {
        if (schedule->id() == id)
            return schedule;
    }
    return nullptr;
}

// Stores a new task with one schedule for it; to show in the grid it has to come before
// makeView(). The grid edits this same object, so tests read the new date and duration through the
// returned pointer, as long as the schedule is not deleted. The start is stored in UTC, and
// comparisons with local times still hold because QDateTime compares instants.
model::TaskSchedule *PlannerDropTest::scheduled(const QString &title, const QDateTime &start, double duration,
                                                const std::optional<QString> &eventId)
{
    model::TolvuTask *task = m_fixture->task(title);
    auto *schedule = new model::TaskSchedule(QUuid::createUuid(), task->id(), u"current-user"_s, start.toUTC(),
                                             duration, eventId);
    m_fixture->context.insert(schedule);
    m_fixture->saveAndRefresh();
    return schedule;
}

// Looks in the current layout, so each call gives the rectangle as it is at that moment, or an
// empty one when the schedule has no block.
QRectF PlannerDropTest::blockRect(const model::TaskSchedule *schedule) const
{
    const WeekGridItem *item = m_view->gridLayout().item(u"task-"_s + core::uuidText(schedule->id()));
    return item ? item->rect : QRectF();
}

// The mouse helpers take fractional points, since block centres and day widths need not be whole,
// and round them to the pixel that QTest wants.
void PlannerDropTest::press(const QPointF &point)
{
    QTest::mousePress(m_view->gridCanvas(), Qt::LeftButton, {}, point.toPoint());
}

void PlannerDropTest::moveTo(const QPointF &point)
{
    QTest::mouseMove(m_view->gridCanvas(), point.toPoint());
}

void PlannerDropTest::release(const QPointF &point)
{
    QTest::mouseRelease(m_view->gridCanvas(), Qt::LeftButton, {}, point.toPoint());
}

void PlannerDropTest::dropStoresAndAnnouncesTheSchedule()
{
    model::TolvuTask *task = m_fixture->task(u"Write the summary"_s);
    task->setDuration(3600);
    m_fixture->saveAndRefresh();
    makeView();
    // A drop is shifted upward only when its task is the one recorded here; the payload itself
    // carries just the id.
    m_state->setDraggingTask(m_state->tasks().first());
    QSignalSpy saves(&m_fixture->context, &model::ModelContext::saved);

    QMimeData data;
    data.setData(model::TolvuTaskDragItem::mimeType(), payloadOf(task->id()));
    // Tuesday, slot 9: an hour-long task starts two slots higher, at 09:45.
    QVERIFY(dragTo(cellCenter(1, 9), data, true));

    QCOMPARE(m_state->schedules().size(), 1);
    model::TaskSchedule *schedule = m_state->schedules().first();
    QCOMPARE(schedule->taskId(), task->id());
    QCOMPARE(schedule->userId(), u"current-user"_s);
    // Slot 9 starts 135 minutes after 08:00, at 10:15. Half of the task's four slots is two, so
    // the schedule starts in slot 7, at 09:45.
    QCOMPARE(schedule->scheduledDate(), local(2026, 3, 10, 9, 45));
    QCOMPARE(schedule->duration(), 3600.0);
    QVERIFY(!schedule->calendarEventId());
    QCOMPARE(m_fixture->stored<model::TaskSchedule>(), 1);
    // One save is enough without a calendar, as there is no event id to write afterwards.
    QVERIFY(!m_fixture->context.hasChanges());
    QCOMPARE(saves.count(), 1);
    QCOMPARE(m_fixture->registry.names(), QStringList{u"createTaskSchedule"_s});
    QCOMPARE(m_fixture->registry.calls().first().objectAs<model::TaskSchedule>(), schedule);
    // Not connected: no event.
    QCOMPARE(m_fixture->calendar.count(u"createEvent"_s), 0);
    QVERIFY(!m_view->dropColumns().at(1).externalTargetedSlot());
    QVERIFY(m_view->gridLayout().item(u"task-"_s + core::uuidText(schedule->id())));

    // A task without a duration gets 1800 s; a second drop of the same task makes another schedule.
    model::TolvuTask *plain = m_fixture->task(u"Plain"_s);
    m_fixture->saveAndRefresh();
    m_state->fillFrom(&m_fixture->tasks);
    QMimeData second;
    second.setData(model::TolvuTaskDragItem::mimeType(), payloadOf(plain->id()));
    QVERIFY(dragTo(cellCenter(3, 0), second, true));
    // This payload is of the recorded task again: slot 20 starts at 13:00, two slots come off, and
    // the schedule starts at 12:30.
    QVERIFY(dragTo(cellCenter(3, 20), data, true));
    QCOMPARE(m_state->schedules().size(), 3);
    // The recorded drag is of another task: that drop starts at the cell itself.
    QCOMPARE(m_state->schedules().at(1)->duration(), 1800.0);
    QCOMPARE(m_state->schedules().at(1)->scheduledDate(), local(2026, 3, 12, 8, 0));
    QCOMPARE(m_state->schedules().at(2)->scheduledDate(), local(2026, 3, 12, 12, 30));
}

void PlannerDropTest::dropWithConnectedCalendarLinksTheEvent()
{
    // With a user set, the schedule carries that id; the unconnected drop above falls back to
    // "current-user".
    m_fixture->auth.userId = u"user-7"_s;
    m_fixture->tasks.setCurrentUserId(u"user-7"_s);
    model::TolvuTask *task = m_fixture->task(u"Call the bank"_s);
    m_fixture->saveAndRefresh();
    m_fixture->calendar.setConnected(true);
    makeView();
    // Starts as a text the schedule never holds, so the nullopt expected below proves both that
    // the callback ran and that there was no event id at creation.
    std::optional<QString> eventIdAtCreate = u"unset"_s;
    m_fixture->registry.onCall = [&](const testsupport::Call &call) {
        if (call.name == u"createTaskSchedule"_s)
            eventIdAtCreate = call.objectAs<model::TaskSchedule>()->calendarEventId();
    };
    QSignalSpy saves(&m_fixture->context, &model::ModelContext::saved);
    QMimeData data;
    data.setData(model::TolvuTaskDragItem::mimeType(), payloadOf(task->id()));
    QVERIFY(dragTo(cellCenter(0, 4), data, true));

    model::TaskSchedule *schedule = m_state->schedules().first();
    QCOMPARE(schedule->userId(), u"user-7"_s);
    QCOMPARE(eventIdAtCreate, std::nullopt);
    // The schedule is announced first and linked afterwards, so the event id comes with a second
    // save and an update call. The calendar sees one createEvent and no updateEvent.
    QCOMPARE(m_fixture->registry.names(), (QStringList{u"createTaskSchedule"_s, u"updateTaskSchedule"_s}));
    QCOMPARE(m_fixture->calendar.names({u"createEvent"_s, u"updateEvent"_s}), QStringList{u"createEvent"_s});
    QCOMPARE(schedule->calendarEventId(), std::optional(u"event-1"_s));
    QCOMPARE(saves.count(), 2);
    m_fixture->tasks.refresh();
    // The store's own list, read anew, has the schedule once and with its link.
    QCOMPARE(m_fixture->tasks.schedules().size(), 1);
    QCOMPARE(m_fixture->tasks.schedules().first()->calendarEventId(), std::optional(u"event-1"_s));
}

void PlannerDropTest::malformedPayloadsChangeNothing_data()
{
    QTest::addColumn<QByteArray>("bytes");
    const QByteArray id = core::uuidText(QUuid::createUuid()).toUtf8();
    QTest::newRow("not JSON") << QByteArray("taskID " + id);
    QTest::newRow("no key") << QByteArray("{\"task\":\"" + id + "\"}");
    QTest::newRow("not a string") << QByteArray("{\"taskID\":7}");
    // QUuid itself reads an id in braces, so this row pins down that a payload has to use the
    // plain form.
    QTest::newRow("braces") << QByteArray("{\"taskID\":\"{" + id + "}\"}");
    // Trailing spaces are legal JSON, so nothing but the length, more than 5000 bytes, speaks
    // against this row.
    QTest::newRow("oversize") << QByteArray("{\"taskID\":\"" + id + "\"}" + QByteArray(5000, ' '));
}

void PlannerDropTest::malformedPayloadsChangeNothing()
{
    QFETCH(QByteArray, bytes);
    // The ids in the rows belong to no task, and an unknown task leaves no schedule either. The
    // oversize row therefore gets this task's id, so that its size is the one reason left for the
    // refusal.
    model::TolvuTask *task = m_fixture->task(u"Task"_s);
    m_fixture->saveAndRefresh();
    makeView();
    // An oversize payload of a real task is refused too.
    if (bytes.size() > 4096)
        bytes = "{\"taskID\":\"" + core::uuidText(task->id()).toUtf8() + "\"}" + QByteArray(5000, ' ');
    QSignalSpy saves(&m_fixture->context, &model::ModelContext::saved);
    QMimeData data;
    data.setData(model::TolvuTaskDragItem::mimeType(), bytes);
    // While the drag hovers, the content does not matter: the move is accepted and slot 6 is
    // highlighted. The drop is what refuses the payload, and it clears the highlight as well.
    QVERIFY(dragTo(cellCenter(2, 6), data, false));
    QCOMPARE(m_view->dropColumns().at(2).externalTargetedSlot(), std::optional(6));
    QVERIFY(!dragTo(cellCenter(2, 6), data, true));
    QVERIFY(m_state->schedules().isEmpty());
    QCOMPARE(m_fixture->stored<model::TaskSchedule>(), 0);
    QCOMPARE(saves.count(), 0);
    QVERIFY(m_fixture->registry.calls().isEmpty());
    QVERIFY(!m_view->dropColumns().at(2).externalTargetedSlot());
}

// The payload is well formed, so the drop is accepted, unlike the malformed ones. No task has the
// id, so there is no schedule and no call, but the highlight still has to go.
void PlannerDropTest::unknownTaskIsAcceptedAndIgnored()
{
    makeView();
    QMimeData data;
    data.setData(model::TolvuTaskDragItem::mimeType(), payloadOf(QUuid::createUuid()));
    QVERIFY(dragTo(cellCenter(4, 3), data, true));
    QVERIFY(m_state->schedules().isEmpty());
    QVERIFY(m_fixture->registry.calls().isEmpty());
    QVERIFY(!m_view->dropColumns().at(4).externalTargetedSlot());
}

void PlannerDropTest::highlightFollowsTheDrag()
{
    model::TolvuTask *task = m_fixture->task(u"Task"_s);
    m_fixture->saveAndRefresh();
    makeView();
    m_state->setDraggingTask(m_state->tasks().first());
    QMimeData data;
    data.setData(model::TolvuTaskDragItem::mimeType(), payloadOf(task->id()));
    dragTo(cellCenter(1, 3), data, false);
    QCOMPARE(m_view->dropColumns().at(1).externalTargetedSlot(), std::optional(3));
    dragTo(cellCenter(2, 4), data, false);
    // Each column keeps a targeted slot of its own, so entering Wednesday has to clear Tuesday's,
    // or two cells would be lit.
    QVERIFY(!m_view->dropColumns().at(1).externalTargetedSlot());
    QCOMPARE(m_view->dropColumns().at(2).externalTargetedSlot(), std::optional(4));
    // Renders the canvas while a cell is highlighted, so that the painting of the highlight runs
    // too.
    QVERIFY(!m_view->gridCanvas()->grab().isNull());
    // Over the gutter no cell is targeted; leaving the grid clears everything.
    dragTo(QPointF(20, 100), data, false);
    QVERIFY(!m_view->dropColumns().at(2).externalTargetedSlot());
    dragTo(cellCenter(5, 5), data, false);
    QDragLeaveEvent leave;
    QApplication::sendEvent(m_view->gridCanvas(), &leave);
    QVERIFY(!m_view->dropColumns().at(5).externalTargetedSlot());

    // Another format is not taken at all.
    QMimeData text;
    text.setText(u"hello"_s);
    QVERIFY(!dragTo(cellCenter(1, 1), text, false));
}

void PlannerDropTest::mouseMoveCommitsTheNewStart()
{
    // Tuesday 10:00 (slot 8, top at 128), one hour.
    model::TaskSchedule *schedule = scheduled(u"Move me"_s, local(2026, 3, 10, 10, 0), 3600);
    makeView();
    const QRectF rect = blockRect(schedule);
    QCOMPARE(rect.top(), 128.0);
    // Ten pixels below the top, well away from the lower edge where a press would resize.
    const QPointF grab(rect.center().x(), 138);
    press(grab);
    moveTo(grab + QPointF(0, 10));
    moveTo(grab + QPointF(0, 30));
    QVERIFY(m_view->activeDrag() && m_view->activeDrag()->isMoving());
    // The preview follows the pointer without snapping: 128 + 30 = 158. The release then rounds
    // 158 / 16 = 9.875 to slot 10, which is 10:30 with its top at 160.
    QCOMPARE(m_view->activeDrag()->moving()->currentY, 158.0);
    const WeekGridItem *preview = m_view->gridLayout().first(Kind::TaskMovePreview);
    QVERIFY(preview);
    QCOMPARE(preview->rect.top(), 158.0);
    // The block stays in the layout beside its preview and carries the same drag as the view.
    // Nothing is announced before the release.
    QCOMPARE(m_view->gridLayout().item(u"task-"_s + core::uuidText(schedule->id()))->dragMode,
             m_view->activeDrag());
    QVERIFY(m_fixture->registry.calls().isEmpty());
    release(grab + QPointF(0, 30));

    QVERIFY(!m_view->activeDrag());
    QCOMPARE(schedule->scheduledDate(), local(2026, 3, 10, 10, 30));
    QCOMPARE(m_fixture->registry.names(), QStringList{u"updateTaskSchedule"_s});
    QVERIFY(!m_fixture->context.hasChanges());
    QCOMPARE(blockRect(schedule).top(), 160.0);
}

void PlannerDropTest::mouseResizeCommitsTheNewDuration()
{
    model::TaskSchedule *schedule = scheduled(u"Resize me"_s, local(2026, 3, 10, 10, 0), 3600);
    makeView();
    const QRectF rect = blockRect(schedule);
    // The block reaches from 128 to 192, so this is nine pixels above its lower edge, where a
    // press resizes instead of moving.
    const QPointF grab(rect.center().x(), 128 + 55);
    press(grab);
    moveTo(grab + QPointF(0, 20));
    QVERIFY(m_view->activeDrag() && m_view->activeDrag()->isResizing());
    // The span goes by whole slots: 64 + 20 = 84 pixels are 5.25 slots, rounded to 5.
    QCOMPARE(m_view->activeDrag()->resizing()->currentSlots, 5);
    // The block follows the resize.
    QCOMPARE(blockRect(schedule).height(), 80.0);
    moveTo(grab + QPointF(0, 24));
    // 64 + 24 = 88 pixels are exactly 5.5 slots, and the half rounds up.
    QCOMPARE(m_view->activeDrag()->resizing()->currentSlots, 6);
    moveTo(grab + QPointF(0, 20));
    release(grab + QPointF(0, 20));
    QVERIFY(!m_view->activeDrag());
    // Five slots of 900 seconds. The six slots passed on the way leave no trace, since the span at
    // the release is the one written.
    QCOMPARE(schedule->duration(), 4500.0);
    QCOMPARE(m_fixture->registry.names(), QStringList{u"updateTaskSchedule"_s});
    QCOMPARE(blockRect(schedule).height(), 80.0);

    // Pulled far up: one slot.
    press(QPointF(rect.center().x(), 128 + 76));
    moveTo(QPointF(rect.center().x(), 128 + 76 - 200));
    QCOMPARE(m_view->activeDrag()->resizing()->currentSlots, 1);
    release(QPointF(rect.center().x(), 128 + 76 - 200));
    QCOMPARE(schedule->duration(), 900.0);
}

void PlannerDropTest::unchangedDragSendsNothing()
{
    model::TaskSchedule *schedule = scheduled(u"Stay"_s, local(2026, 3, 10, 10, 0), 3600);
    makeView();
    const QRectF rect = blockRect(schedule);
    // A move that comes back, and a resize that ends at its starting span.
    const QPointF grab(rect.center().x(), 138);
    // The top ends at 128 + 5 = 133, which rounds back to slot 8, the old start.
    press(grab);
    moveTo(grab + QPointF(0, 40));
    moveTo(grab + QPointF(0, 5));
    release(grab + QPointF(0, 5));
    // The span passes 94 pixels, almost six slots, and ends at 64 - 6 = 58, which is 3.6 slots and
    // rounds to the four it had.
    const QPointF edge(rect.center().x(), 128 + 60);
    press(edge);
    moveTo(edge + QPointF(0, 30));
    moveTo(edge + QPointF(0, -6));
    release(edge + QPointF(0, -6));
    QVERIFY(!m_view->activeDrag());
    QCOMPARE(schedule->scheduledDate(), local(2026, 3, 10, 10, 0));
    QCOMPARE(schedule->duration(), 3600.0);
    // Both gestures were real drags, yet a result equal to the stored value causes no call.
    QVERIFY(m_fixture->registry.calls().isEmpty());
}

void PlannerDropTest::tapUnderFourPointsOpensTheTask()
{
    model::TaskSchedule *schedule = scheduled(u"Tap"_s, local(2026, 3, 10, 10, 0), 3600);
    makeView();
    const QPointF grab(blockRect(schedule).center().x(), 140);
    press(grab);
    // Two pixels each way make a distance of about 2.8, below the four that start a drag, so the
    // release counts as a click and selects the task.
    moveTo(grab + QPointF(2, 2));
    QVERIFY(!m_view->activeDrag());
    release(grab + QPointF(2, 2));
    QVERIFY(m_state->selectedTask());
    QCOMPARE(m_state->selectedTask()->id(), schedule->taskId());
    QVERIFY(m_fixture->registry.calls().isEmpty());
}

void PlannerDropTest::sidewaysMoveOfLinkedScheduleUpdatesTheEvent()
{
    // Set at 10:07 elsewhere: it lands on the 10:00 line of the next day.
    model::TaskSchedule *schedule = scheduled(u"Linked"_s, local(2026, 3, 10, 10, 7), 3600, u"ev-9"_s);
    m_fixture->calendar.setConnected(true);
    makeView();
    const QRectF rect = blockRect(schedule);
    const QPointF grab(rect.center().x(), 140);
    press(grab);
    moveTo(grab + QPointF(m_view->dayWidth() / 2, 0));
    moveTo(grab + QPointF(m_view->dayWidth(), 0));
    release(grab + QPointF(m_view->dayWidth(), 0));
    // 10:07 is 127 minutes after 08:00, or 8.47 slots, which rounds to slot 8. A move stores the
    // start of a slot, so the seven minutes go although the pointer only went sideways.
    QCOMPARE(schedule->scheduledDate(), local(2026, 3, 11, 10, 0));
    QCOMPARE(m_fixture->registry.names(), QStringList{u"updateTaskSchedule"_s});
    QCOMPARE(m_fixture->calendar.names({u"updateEvent"_s}), QStringList{u"updateEvent"_s});
    // The calendar call names the linked event and gets the same new start as the schedule.
    QCOMPARE(m_fixture->calendar.argumentsOf<QString>(u"updateEvent"_s), QList<QString>{u"ev-9"_s});
    QCOMPARE(m_fixture->calendar.argumentsOf<QDateTime>(u"updateEvent"_s, 1),
             QList<QDateTime>{local(2026, 3, 11, 10, 0)});
}

void PlannerDropTest::menuChangesDurationEvenToTheSameValue()
{
    model::TaskSchedule *schedule = scheduled(u"Menu"_s, local(2026, 3, 10, 10, 0), 3600, u"ev-3"_s);
    m_fixture->calendar.setConnected(true);
    makeView();
    std::unique_ptr<QMenu> menu(m_view->createBlockMenu(u"task-"_s + core::uuidText(schedule->id())));
    QMenu *durations = menu->findChild<QMenu *>(u"changeDurationMenu"_s);
    QVERIFY(durations);
    // The entries are picked by position, so the text makes sure that this is the hour the
    // schedule already has.
    QCOMPARE(durations->actions().at(2)->text(), u"1 hour"_s);
    QSignalSpy saves(&m_fixture->context, &model::ModelContext::saved);
    durations->actions().at(2)->trigger();
    QCOMPARE(schedule->duration(), 3600.0);
    // Unlike a drag that ends where it began, a choice from the menu is written even when the
    // value stays the same: one save, one sync call, one event update.
    QCOMPARE(saves.count(), 1);
    QCOMPARE(m_fixture->registry.names(), QStringList{u"updateTaskSchedule"_s});
    QCOMPARE(m_fixture->calendar.count(u"updateEvent"_s), 1);

    durations->actions().at(3)->trigger();
    QCOMPARE(schedule->duration(), 5400.0);
    QCOMPARE(m_fixture->calendar.argumentsOf<double>(u"updateEvent"_s, 2), (QList<double>{3600, 5400}));
}

void PlannerDropTest::menuRemovesFromCalendar()
{
    model::TaskSchedule *schedule = scheduled(u"Remove"_s, local(2026, 3, 10, 10, 0), 3600, u"ev-4"_s);
    m_fixture->calendar.setConnected(true);
    makeView();
    // Copied first, because the action deletes the schedule and its pointer must not be read
    // afterwards.
    const QUuid id = schedule->id();
    const QUuid taskId = schedule->taskId();
    std::unique_ptr<QMenu> menu(m_view->createBlockMenu(u"task-"_s + core::uuidText(id)));
    menu->actions().first()->trigger();
    QVERIFY(m_state->schedules().isEmpty());
    QCOMPARE(m_fixture->stored<model::TaskSchedule>(), 0);
    QCOMPARE(m_fixture->registry.names(), QStringList{u"deleteTaskSchedule"_s});
    QCOMPARE(m_fixture->registry.argumentsOf<QUuid>(u"deleteTaskSchedule"_s), QList<QUuid>{id});
    QCOMPARE(m_fixture->calendar.argumentsOf<QString>(u"deleteEvent"_s), QList<QString>{u"ev-4"_s});
    // The task stays.
    QCOMPARE(m_state->tasks().size(), 1);
    QCOMPARE(m_state->tasks().first()->id(), taskId);
}

void PlannerDropTest::lostDragWritesNothing_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("resize");
    QTest::newRow("Escape during a move") << u"escape"_s << false;
    QTest::newRow("Escape during a resize") << u"escape"_s << true;
    QTest::newRow("the grid hidden") << u"hide"_s << false;
    QTest::newRow("the block gone") << u"gone"_s << false;
}

// A drag that ends other than by a release must write nothing. The button is still down after the
// loss, so the extra move checks that the old press does not start a second drag.
void PlannerDropTest::lostDragWritesNothing()
{
    QFETCH(QString, how);
    QFETCH(bool, resize);
    model::TaskSchedule *schedule = scheduled(u"Lost"_s, local(2026, 3, 10, 10, 0), 3600);
    makeView();
    const QRectF rect = blockRect(schedule);
    // 186 is six pixels above the lower edge and starts a resize; 138 is near the top and starts a
    // move.
    const QPointF grab(rect.center().x(), resize ? 128 + 58 : 138);
    press(grab);
    moveTo(grab + QPointF(0, 40));
    QVERIFY(m_view->activeDrag());
    if (how == u"escape"_s) {
        QTest::keyClick(m_view->gridCanvas(), Qt::Key_Escape);
    } else if (how == u"hide"_s) {
        m_view->hide();
        m_view->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_view.get()));
    } else {
        // Empties the state alone. The schedule is still in the store, so the checks below can
        // read it.
        m_state->setSchedules({});
    }
    QVERIFY(!m_view->activeDrag());
    moveTo(grab + QPointF(0, 60));
    QVERIFY(!m_view->activeDrag());
    release(grab + QPointF(0, 60));
    QCOMPARE(schedule->scheduledDate(), local(2026, 3, 10, 10, 0));
    QCOMPARE(schedule->duration(), 3600.0);
    QVERIFY(m_fixture->registry.calls().isEmpty());
    QVERIFY(!m_fixture->context.hasChanges());
}

void PlannerDropTest::eventMoveKeepsItsLength()
{
    // Wednesday 10:00-10:50.
    m_fixture->calendar.setConnected(true);
    m_fixture->calendar.setEvents({testsupport::WeekGridFixture::event(
        u"e1"_s, u"Call"_s, local(2026, 3, 11, 10, 0), local(2026, 3, 11, 10, 50))});
    makeView();
    const QRectF rect = m_view->gridLayout().item(u"event-e1"_s)->rect;
    // Eight pixels below the block's top at 128.
    const QPointF grab(rect.center().x(), 136);
    press(grab);
    moveTo(grab + QPointF(0, 20));
    moveTo(QPointF(grab.x(), 162));
    QVERIFY(m_view->activeExternalDrag() && m_view->activeExternalDrag()->isMoving());
    // The pointer went 26 pixels down, which would put the top at 154. The preview of an event
    // snaps during the drag and shows slot 10 at 160, while that of a task follows the pointer
    // freely.
    QCOMPARE(m_view->activeExternalDrag()->moving()->currentY, 160.0);
    QVERIFY(m_view->gridLayout().first(Kind::EventMovePreview));
    release(QPointF(grab.x(), 162));
    QVERIFY(!m_view->activeExternalDrag());
    QCOMPARE(m_fixture->calendar.names({u"updateExternalEvent"_s}), QStringList{u"updateExternalEvent"_s});
    // Slot 10 is 10:30. The end keeps the 50 minutes and falls at 11:20, off the slot lines.
    QCOMPARE(m_fixture->calendar.argumentsOf<QDateTime>(u"updateExternalEvent"_s, 1),
             QList<QDateTime>{local(2026, 3, 11, 10, 30)});
    QCOMPARE(m_fixture->calendar.argumentsOf<QDateTime>(u"updateExternalEvent"_s, 2),
             QList<QDateTime>{local(2026, 3, 11, 11, 20)});

    // Far below the grid: where the preview stays, the last 45 minutes' start.
    m_fixture->calendar.clearCalls();
    const QRectF moved = m_view->gridLayout().item(u"event-e1"_s)->rect;
    // The pointer goes to 900, beyond the grid's 640 pixels. The start stops at slot 37, top 592,
    // with three slots left before 18:00.
    press(QPointF(moved.center().x(), moved.top() + 8));
    moveTo(QPointF(moved.center().x(), 900));
    release(QPointF(moved.center().x(), 900));
    QCOMPARE(m_fixture->calendar.argumentsOf<QDateTime>(u"updateExternalEvent"_s, 1),
             QList<QDateTime>{local(2026, 3, 11, 17, 15)});
}

void PlannerDropTest::eventDragThatChangesNothingSendsNothing()
{
    m_fixture->calendar.setConnected(true);
    m_fixture->calendar.setEvents({testsupport::WeekGridFixture::event(
        u"e1"_s, u"Call"_s, local(2026, 3, 11, 10, 0), local(2026, 3, 11, 10, 50))});
    makeView();
    const QRectF rect = m_view->gridLayout().item(u"event-e1"_s)->rect;
    // A resize that returns to its span, then a move back onto its own slot.
    const QPointF edge(rect.center().x(), rect.bottom() - 4);
    // Pulled well past the span and back to two pixels from the press, which rounds to the old
    // end.
    press(edge);
    moveTo(edge + QPointF(0, 40));
    moveTo(edge + QPointF(0, 2));
    release(edge + QPointF(0, 2));
    const QPointF grab(rect.center().x(), 130);
    // Likewise for a move: one pixel below the old top still rounds to slot 8.
    press(grab);
    moveTo(grab + QPointF(0, 40));
    moveTo(grab + QPointF(0, 1));
    release(grab + QPointF(0, 1));
    QVERIFY(!m_view->activeExternalDrag());
    QCOMPARE(m_fixture->calendar.count(u"updateExternalEvent"_s), 0);
}

void PlannerDropTest::lateEventOfRemovedScheduleIsDeleted()
{
    model::TolvuTask *task = m_fixture->task(u"Late"_s);
    m_fixture->saveAndRefresh();
    m_fixture->calendar.setConnected(true);
    // The calendar holds back its answer to createEvent until complete(), which leaves time to
    // change the schedule before the event id is known.
    m_fixture->calendar.holdAnswers = true;
    makeView();
    QMimeData data;
    data.setData(model::TolvuTaskDragItem::mimeType(), payloadOf(task->id()));
    QVERIFY(dragTo(cellCenter(1, 4), data, true));
    const QUuid id = m_state->schedules().first()->id();
    // The schedule has no event id yet, so this removal has no event to name to the calendar.
    m_view->removeFromCalendar(id);
    m_fixture->registry.clearCalls();
    // The answer finds no schedule to link, so the new event is deleted again; otherwise it would
    // stay in the calendar with nothing pointing to it. The removal was announced earlier, and the
    // late answer adds no call.
    QVERIFY(m_fixture->calendar.complete());
    QCOMPARE(m_fixture->calendar.argumentsOf<QString>(u"deleteEvent"_s), QList<QString>{u"event-1"_s});
    QVERIFY(m_fixture->registry.calls().isEmpty());
    QCOMPARE(m_fixture->stored<model::TaskSchedule>(), 0);
}

void PlannerDropTest::lateEventOfMovedScheduleFollowsIt()
{
    model::TolvuTask *task = m_fixture->task(u"Late"_s);
    m_fixture->saveAndRefresh();
    m_fixture->calendar.setConnected(true);
    m_fixture->calendar.holdAnswers = true;
    makeView();
    QMimeData data;
    data.setData(model::TolvuTaskDragItem::mimeType(), payloadOf(task->id()));
    QVERIFY(dragTo(cellCenter(1, 4), data, true));
    model::TaskSchedule *schedule = m_state->schedules().first();
    // Slot 12 on Wednesday 11 March starts 180 minutes after 08:00, at 11:00.
    m_view->moveSchedule(schedule->id(), m_view->weekDays().at(2), 12);
    m_view->changeDuration(schedule->id(), 5400);
    // Not linked yet: the calendar has nothing to update.
    QCOMPARE(m_fixture->calendar.count(u"updateEvent"_s), 0);
    m_fixture->registry.clearCalls();
    QVERIFY(m_fixture->calendar.complete());
    // The late answer links the schedule with one update call. The event was created with the old
    // values, so one updateEvent follows with the present start and duration.
    QCOMPARE(schedule->calendarEventId(), std::optional(u"event-1"_s));
    QCOMPARE(m_fixture->registry.names(), QStringList{u"updateTaskSchedule"_s});
    QCOMPARE(m_fixture->calendar.argumentsOf<QDateTime>(u"updateEvent"_s, 1),
             QList<QDateTime>{local(2026, 3, 11, 11, 0)});
    QCOMPARE(m_fixture->calendar.argumentsOf<double>(u"updateEvent"_s, 2), QList<double>{5400});
    QCOMPARE(m_fixture->calendar.count(u"deleteEvent"_s), 0);

    // An event that arrives for an unchanged schedule is only linked.
    m_fixture->calendar.clearCalls();
    m_fixture->calendar.nextEventId = u"event-2"_s;
    // Nothing changes between this drop and its answer, so the event already matches the schedule.
    QVERIFY(dragTo(cellCenter(4, 4), data, true));
    QVERIFY(m_fixture->calendar.complete());
    QCOMPARE(m_fixture->calendar.count(u"updateEvent"_s), 0);
    QCOMPARE(m_state->schedules().last()->calendarEventId(), std::optional(u"event-2"_s));
}

void PlannerDropTest::signedOutDropSurvivesReopening()
{
    const QString path = m_fixture->dir.filePath(u"reopened.sqlite"_s);
    QUuid taskId;
    {
        // The block scope ends the view, the state, the store and the context before the file is
        // opened again, so what is found later can only come from the file.
        model::ModelContext context;
        QVERIFY(context.open(path).ok());
        model::TaskStore store;
        store.setModelContext(&context);
        store.setIsAuthResolved(true);
        model::TolvuTask::Values values;
        values.id = QUuid::createUuid();
        values.title = u"Offline plan"_s;
        values.status = u"To Do"_s;
        values.createdAt = plannertest::fixtureNow();
        values.updatedAt = values.createdAt;
        context.insert(new model::TolvuTask(values));
        QVERIFY(context.save().ok());
        store.refresh();
        taskId = values.id;

        // Taking the fixture's services keeps its hours and slot height. Without sync, calendar
        // and auth manager the drop has only the store to write to.
        PlannerServices services = m_fixture->services();
        services.taskStore = &store;
        services.syncCoordinator = nullptr;
        services.calendarService = nullptr;
        services.authManager = nullptr;
        PlannerState state;
        state.setWeekStart(fixtureWeek());
        state.fillFrom(&store);
        WeeklyCalendarView view(&state, services);
        view.resize(836, 760);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        m_view.reset();
        QMimeData data;
        data.setData(model::TolvuTaskDragItem::mimeType(), payloadOf(taskId));
        // Ten pixels into Wednesday's column, and y = 40 lies in slot 2, which starts at 08:30.
        const QPointF point(view.gridLayout().columnX(2) + 10, 40);
        QDragEnterEvent enter(point.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, {});
        QApplication::sendEvent(view.gridCanvas(), &enter);
        QDropEvent drop(point, Qt::CopyAction, &data, Qt::LeftButton, {});
        QApplication::sendEvent(view.gridCanvas(), &drop);
        QVERIFY(drop.isAccepted());
        QCOMPARE(state.schedules().size(), 1);
    }

    model::ModelContext reopened;
    QVERIFY(reopened.open(path).ok());
    model::TaskStore store;
    store.setModelContext(&reopened);
    store.setIsAuthResolved(true);
    store.refresh();
    QCOMPARE(store.schedules().size(), 1);
    // With no auth manager to name a user, the schedule was stored under the fallback id.
    QCOMPARE(store.schedules().first()->userId(), u"current-user"_s);
    QCOMPARE(store.schedules().first()->scheduledDate(), local(2026, 3, 11, 8, 30));
    PlannerServices services = m_fixture->services();
    services.taskStore = &store;
    PlannerState state;
    state.setWeekStart(fixtureWeek());
    state.fillFrom(&store);
    WeeklyCalendarView view(&state, services);
    // This view is not shown; its layout can be read without a window on screen.
    view.resize(836, 760);
    const WeekGridItem *block =
        view.gridLayout().item(u"task-"_s + core::uuidText(store.schedules().first()->id()));
    QVERIFY(block);
    QCOMPARE(block->dayIndex, 2);
    QCOMPARE(block->task->id(), taskId);
}

// The grid over the store's own lists finds the week's schedules by their instants and their tasks by
// id; it lays out what the lists alone give, also while a written date is not listed yet.
void PlannerDropTest::gridOverTheStoresListsAsOverTheLists()
{
    // These sit at the borders of the week from 9 March 00:00 to 16 March 00:00: one starts before
    // it and runs into it, one starts exactly at its end, one a minute earlier, and one crosses a
    // midnight inside it.
    scheduled(u"Monday"_s, local(2026, 3, 9, 9, 0), 3600);
    scheduled(u"Monday overlap"_s, local(2026, 3, 9, 9, 30), 1800);
    scheduled(u"Across midnight"_s, local(2026, 3, 10, 23, 30), 7200);
    scheduled(u"Week before"_s, local(2026, 3, 8, 23, 45), 1800);
    model::TaskSchedule *nextWeek = scheduled(u"Next week"_s, local(2026, 3, 16, 0, 0), 1800);
    scheduled(u"Last minute"_s, local(2026, 3, 15, 23, 59), 600);
    model::TaskSchedule *gone = scheduled(u"Deleted"_s, local(2026, 3, 11, 10, 0), 1800);
    // Marks the task as deleted and leaves its schedule, so the grid meets a schedule whose task
    // is gone.
    for (model::TolvuTask *task : m_fixture->tasks.tasks()) {
        if (task->id() == gone->taskId())
            task->setIsDeleted(true);
    }
    m_fixture->saveAndRefresh();
    makeView();
    // Without this check the comparison below could pass with the store offering no instants, and
    // would say nothing about looking schedules up by them.
    QVERIFY(m_fixture->tasks.scheduleInstantsOf(m_state->schedules()));
    QVERIFY(m_fixture->tasks.listedTaskWithId(m_state->tasks(), gone->taskId()).has_value());

    // Computes the layout from the lists, with no store behind it. The other inputs have to equal
    // the view's, hence the hours and slot height of init() and the real width of the canvas.
    const auto byTheLists = [this] {
        WeekGridInput in;
        in.weekStart = m_state->weekStart();
        in.zone = m_view->timeZone();
        in.now = core::Clock::currentTime();
        in.startHour = 8;
        in.endHour = 18;
        in.slotHeight = 16;
        in.width = m_view->gridCanvas()->width();
        in.tasks = m_state->tasks();
        in.schedules = m_state->schedules();
        in.events = m_fixture->calendar.events();
        return blockLines(WeekGridLayout::compute(in));
    };
    QCOMPARE(blockLines(m_view->gridLayout()), byTheLists());
    QCOMPARE(m_view->gridLayout().items.size(), 5);

    // A date written: the grid reads the dates until the store lists them again.
    nextWeek->setScheduledDate(local(2026, 3, 12, 9, 0).toUTC());
    // The written date no longer agrees with what the store listed, so the store offers no
    // instants for the list. Old ones would leave this schedule outside the week.
    QVERIFY(!m_fixture->tasks.scheduleInstantsOf(m_state->schedules()));
    // The write went past the view; setting its zone again, to the same value, is the one call on
    // it before the layout is read.
    m_view->setTimeZone(m_view->timeZone());
    QCOMPARE(blockLines(m_view->gridLayout()), byTheLists());
    QVERIFY(m_view->gridLayout().item(u"task-"_s + core::uuidText(nextWeek->id())));
    m_fixture->saveAndRefresh();
    m_state->fillFrom(&m_fixture->tasks);
    // Saved and listed again, the instants are back, and the layout has to stay the same when the
    // grid returns to them.
    QVERIFY(m_fixture->tasks.scheduleInstantsOf(m_state->schedules()));
    QCOMPARE(blockLines(m_view->gridLayout()), byTheLists());
    // The sixth block is the schedule that went from 16 March to Thursday the 12th.
    QCOMPARE(m_view->gridLayout().items.size(), 6);
}

QTEST_MAIN(PlannerDropTest)
#include "tst_plannerdrop.moc"
