/*
 * Checks the block that shows a scheduled task in the week grid: its size, the texts it has room
 * for, its colours and opacity, the painted pixels and its menu. The helper block() takes a task
 * and a schedule from the fixture and fills in a CalendarTaskBlock, and the tests then change
 * single fields such as the drag mode. Nothing is clicked on screen; painting goes to an image and
 * menu actions are triggered directly.
 */
#include "weekgridfixture.h"

#include <core/platformcolors.h>
#include <planner/calendartaskblock.h>

#include <QApplication>
#include <QImage>
#include <QMenu>
#include <QPainter>
#include <QTest>

using namespace Qt::StringLiterals;

using namespace tolvu;
using namespace tolvu::planner;
using testsupport::WeekGridFixture;

class CalendarTaskBlockTest : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void sizes_data();
    void sizes();
    void resizeFollowsCurrentSlots_data();
    void resizeFollowsCurrentSlots();
    void stressAndOpacity_data();
    void stressAndOpacity();
    void statusColour();
    void drawnTexts();
    void paintsStatusBarFillAndFade();
    void menuCommands_data();
    void menuCommands();
    void menuWithoutActionsDoesNothing();

private:
    CalendarTaskBlock block(double duration, const QString &status = u"In Progress"_s,
                            const QString &title = u"Review the draft"_s);

    // Supplies the tasks and schedules that the blocks refer to, so a block is meant to be used
    // only within the test run that made it.
    std::unique_ptr<WeekGridFixture> m_fixture;
};

// Qt Test calls this before each test function and again before each data row, so no row sees the
// tasks of an earlier one.
void CalendarTaskBlockTest::init()
{
    m_fixture = std::make_unique<WeekGridFixture>();
}

// The duration is in seconds, and the slot height of 16 stands for 15 minutes, so 3600 gives 3600
// / 900 * 16 = 64. The two statuses are what the task's status label is looked up in, which is why
// the default label has to be spelled exactly as in the list.
CalendarTaskBlock CalendarTaskBlockTest::block(double duration, const QString &status, const QString &title)
{
    auto *task = m_fixture->task(title, status);
    CalendarTaskBlock b;
    b.task = task;
    b.schedule = m_fixture->schedule(task, m_fixture->at(2024, 5, 13, 9, 0), duration);
    b.statuses = {m_fixture->status(u"To Do"_s, u"gray"_s), m_fixture->status(u"In Progress"_s, u"blue"_s)};
    b.slotHeight = 16;
    return b;
}

void CalendarTaskBlockTest::sizes_data()
{
    // The height is duration / 900 * 16, never below one slot: 600 seconds would give 10.67 and is
    // raised to 16. Blocks under two slots are compact and draw no duration. The status row needs
    // more than two slots, so 30 minutes has a duration text but no status.
    QTest::addColumn<double>("duration");
    QTest::addColumn<double>("height");
    QTest::addColumn<bool>("compact");
    QTest::addColumn<QString>("durationText");
    QTest::addColumn<bool>("statusRow");

    QTest::newRow("10 minutes: one slot") << 600.0 << 16.0 << true << QString() << false;
    QTest::newRow("15 minutes") << 900.0 << 16.0 << true << QString() << false;
    QTest::newRow("zero") << 0.0 << 16.0 << true << QString() << false;
    QTest::newRow("negative") << -900.0 << 16.0 << true << QString() << false;
    QTest::newRow("20 minutes, not rounded") << 1200.0 << 1200.0 / 900 * 16 << true << QString() << false;
    QTest::newRow("30 minutes: no status row at exactly 2 slots") << 1800.0 << 32.0 << false << u"30m"_s << false;
    QTest::newRow("45 minutes") << 2700.0 << 48.0 << false << u"45m"_s << true;
    QTest::newRow("90 minutes") << 5400.0 << 96.0 << false << u"1h 30m"_s << true;
    QTest::newRow("2 hours") << 7200.0 << 128.0 << false << u"2h"_s << true;
}

void CalendarTaskBlockTest::sizes()
{
    QFETCH(double, duration);
    QFETCH(double, height);
    QFETCH(bool, compact);
    QFETCH(QString, durationText);
    QFETCH(bool, statusRow);
    // Without a drag the displayed height and the stored height must agree, which is why both are
    // compared with the same column.
    const CalendarTaskBlock b = block(duration);
    QCOMPARE(b.blockHeight(), height);
    QCOMPARE(b.displayHeight(), height);
    QCOMPARE(b.isCompact(), compact);
    QCOMPARE(b.showsStatusRow(), statusRow);
    const CalendarTaskBlock::Drawn drawn = b.drawnTexts(120);
    QCOMPARE(drawn.durationText, durationText);
    QCOMPARE(drawn.statusText, statusRow ? u"In Progress"_s : QString());
    QCOMPARE(drawn.titleLines.size(), 1);
}

void CalendarTaskBlockTest::resizeFollowsCurrentSlots_data()
{
    QTest::addColumn<int>("currentSlots");
    QTest::addColumn<double>("height");
    QTest::addColumn<bool>("compact");
    QTest::addColumn<bool>("statusRow");

    QTest::newRow("one slot is compact whatever the duration") << 1 << 16.0 << true << false;
    QTest::newRow("zero slots is still one slot") << 0 << 16.0 << true << false;
    QTest::newRow("two slots") << 2 << 32.0 << false << false;
    QTest::newRow("three slots shows the status row") << 3 << 48.0 << false << true;
}

// The schedule lasts 7200 seconds, 8 slots or 128 high. During a resize that stored height stays
// put, while the displayed height and everything derived from it follow the current slot count: 3
// slots give 48 and bring the status row.
void CalendarTaskBlockTest::resizeFollowsCurrentSlots()
{
    QFETCH(int, currentSlots);
    CalendarTaskBlock b = block(7200);
    b.activeDragMode = CalendarDragMode::Resizing{b.schedule->id(), 8, currentSlots};
    QCOMPARE(b.blockHeight(), 128.0);
    QTEST(b.displayHeight(), "height");
    QTEST(b.isCompact(), "compact");
    QTEST(b.showsStatusRow(), "statusRow");

    // Moving keeps the stored height.
    b.activeDragMode = CalendarDragMode::Moving{b.schedule->id(), b.task->id(), 8, 0, 0, 0};
    QCOMPARE(b.displayHeight(), 128.0);
}

// Fill and border are strengthened by hovering or by resizing, and the overall opacity drops to
// 0.3 only when moving. The two effects are independent, as the last row shows with both at once.
void CalendarTaskBlockTest::stressAndOpacity_data()
{
    QTest::addColumn<bool>("hovering");
    QTest::addColumn<QString>("drag");
    QTest::addColumn<double>("fill");
    QTest::addColumn<double>("border");
    QTest::addColumn<double>("opacity");

    QTest::newRow("resting") << false << QString() << 0.1 << 0.25 << 1.0;
    QTest::newRow("hovered") << true << QString() << 0.18 << 0.5 << 1.0;
    QTest::newRow("resized without the pointer") << false << u"resizing"_s << 0.18 << 0.5 << 1.0;
    QTest::newRow("moved without the pointer") << false << u"moving"_s << 0.1 << 0.25 << 0.3;
    QTest::newRow("moved under the pointer") << true << u"moving"_s << 0.18 << 0.5 << 0.3;
}

void CalendarTaskBlockTest::stressAndOpacity()
{
    QFETCH(bool, hovering);
    QFETCH(QString, drag);
    CalendarTaskBlock b = block(3600);
    b.isHovering = hovering;
    // Four slots equal the 3600 seconds of the schedule, so the resize changes no size and only
    // the emphasis differs. An empty drag name leaves the block without a drag.
    if (drag == u"resizing"_s)
        b.activeDragMode = CalendarDragMode::Resizing{b.schedule->id(), 4, 4};
    else if (drag == u"moving"_s)
        b.activeDragMode = CalendarDragMode::Moving{b.schedule->id(), b.task->id(), 4, 0, 0, 0};
    QTEST(b.fillOpacity(), "fill");
    QTEST(b.borderOpacity(), "border");
    QTEST(b.opacity(), "opacity");
}

void CalendarTaskBlockTest::statusColour()
{
    const QColor secondary(Qt::darkCyan);
    QCOMPARE(block(3600, u"In Progress"_s).statusColor(secondary), model::StatusDefinition::colorForName(u"blue"_s));
    // Compared exactly: no definition has this label.
    QCOMPARE(block(3600, u"in progress"_s).statusColor(secondary), secondary);
    // The task still has a status label, but with no definitions to look it up in the caller's
    // secondary colour is returned.
    CalendarTaskBlock none = block(3600);
    none.statuses.clear();
    QCOMPARE(none.statusColor(secondary), secondary);
}

// A title that does not fit is cut after three lines in a tall block and after one in a compact
// block, and the last line then ends with an ellipsis, the character 0x2026. The compact block
// also gives up its duration text.
void CalendarTaskBlockTest::drawnTexts()
{
    const QString longTitle = u"A long title that needs several lines to be read in a narrow day column"_s;
    const CalendarTaskBlock tall = block(7200, u"To Do"_s, longTitle);
    const CalendarTaskBlock::Drawn tallTexts = tall.drawnTexts(90);
    QCOMPARE(tallTexts.titleLines.size(), 3);
    QVERIFY(tallTexts.titleLines.last().endsWith(QChar(0x2026)));
    QCOMPARE(tallTexts.durationText, u"2h"_s);
    QCOMPARE(tallTexts.statusText, u"To Do"_s);

    const CalendarTaskBlock compact = block(600, u"To Do"_s, longTitle);
    const CalendarTaskBlock::Drawn compactTexts = compact.drawnTexts(90);
    QCOMPARE(compactTexts.titleLines.size(), 1);
    QVERIFY(compactTexts.titleLines.first().endsWith(QChar(0x2026)));
    QVERIFY(compactTexts.durationText.isEmpty());
}

void CalendarTaskBlockTest::paintsStatusBarFillAndFade()
{
    PlannerGridColors colors;
    colors.backgroundPrimary = Qt::white;
    colors.textPrimary = Qt::black;
    colors.textTertiary = Qt::gray;
    colors.secondary = Qt::darkGray;
    const QColor blue = model::StatusDefinition::colorForName(u"blue"_s);
    // The image is 64 high, just the height of a one-hour block. It is filled with white first
    // because a new QImage has undefined contents and the expected colours are computed over
    // white. The painter is ended before the image is returned, so nothing is still drawing on it.
    auto render = [&](const CalendarTaskBlock &b) {
        QImage image(120, 64, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        QPainter painter(&image);
        b.paint(&painter, QRectF(0, 0, 120, b.displayHeight()), colors);
        painter.end();
        return image;
    };
    const CalendarTaskBlock resting = block(3600);
    const QImage image = render(resting);
    // The status bar: 3 points wide at x 2, inset 3 at the top and bottom.
    QCOMPARE(image.pixelColor(3, 32), blue);
    // Row 1 lies within the top inset of 3, so the bar must not reach it.
    QVERIFY(image.pixelColor(3, 1) != blue);
    // The fill: the status colour at 0.1 over white.
    const QColor fill = image.pixelColor(100, 50);
    QVERIFY(qAbs(fill.blue() - 255) <= 1);
    // One tenth of the status colour is mixed into white: a red of 0 would give 255 * 0.9, about
    // 229. The margin of 2 absorbs rounding in the 8-bit premultiplied image.
    QVERIFY(qAbs(fill.red() - int(255 * 0.9 + blue.red() * 0.1)) <= 2);

    CalendarTaskBlock moving = block(3600);
    moving.activeDragMode = CalendarDragMode::Moving{moving.schedule->id(), moving.task->id(), 4, 0, 0, 0};
    // Everything drawn at 0.3: the faint fill, then the bar over it.
    const QColor faded = render(moving).pixelColor(3, 32);
    // The fill's 0.1 is itself faded by 0.3, which leaves 0.03, and the bar is then laid over it
    // at 0.3. For a red of 0 that is 255 * 0.97 = 247.35 underneath and 247.35 * 0.7, about 173,
    // in the end.
    const double under = 255 * (1 - 0.03) + blue.red() * 0.03;
    QVERIFY2(qAbs(faded.red() - int(under * 0.7 + blue.red() * 0.3)) <= 2, qPrintable(faded.name()));
}

void CalendarTaskBlockTest::menuCommands_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<double>("seconds");

    QTest::newRow("15 minutes") << u"15 minutes"_s << 900.0;
    QTest::newRow("30 minutes") << u"30 minutes"_s << 1800.0;
    QTest::newRow("1 hour") << u"1 hour"_s << 3600.0;
    QTest::newRow("1.5 hours, also when it already lasts that long") << u"1.5 hours"_s << 5400.0;
    QTest::newRow("2 hours") << u"2 hours"_s << 7200.0;
    QTest::newRow("3 hours") << u"3 hours"_s << 10800.0;
}

// The block already lasts 5400 seconds, the same as "1.5 hours", yet no entry may be checked or
// disabled, and choosing that entry must still report its value.
void CalendarTaskBlockTest::menuCommands()
{
    QFETCH(QString, command);
    QFETCH(double, seconds);
    CalendarTaskBlock b = block(5400);
    int removed = 0;
    QList<double> durations;
    b.onRemove = [&] { ++removed; };
    b.onDurationChange = [&](double value) { durations.append(value); };
    QMenu menu;
    b.populateMenu(&menu);

    const QList<QAction *> actions = menu.actions();
    QCOMPARE(actions.size(), 3);
    QCOMPARE(actions[0]->text(), u"Remove from Calendar"_s);
    QVERIFY(actions[1]->isSeparator());
    QCOMPARE(actions[2]->text(), u"Change Duration"_s);
    QMenu *durationsMenu = actions[2]->menu();
    QVERIFY(durationsMenu);
    QStringList texts;
    for (QAction *action : durationsMenu->actions()) {
        texts.append(action->text());
        QVERIFY(action->isEnabled());
        QVERIFY(!action->isChecked());
    }
    QCOMPARE(texts, (QStringList{u"15 minutes"_s, u"30 minutes"_s, u"1 hour"_s, u"1.5 hours"_s, u"2 hours"_s,
                                 u"3 hours"_s}));

    // The texts were collected in action order, so an index into them is also the index of the
    // action. The comparison just above ends the test on a mismatch, so the command is sure to be
    // found here.
    durationsMenu->actions().at(int(texts.indexOf(command)))->trigger();
    QCOMPARE(durations, QList<double>{seconds});
    // Checked before the remove action is triggered, to show that changing the duration does not
    // also remove the block.
    QCOMPARE(removed, 0);
    actions[0]->trigger();
    QCOMPARE(removed, 1);
}

// Neither callback is set here. The menu is still built in full, and the test passes if every
// action can be triggered without a crash.
void CalendarTaskBlockTest::menuWithoutActionsDoesNothing()
{
    const CalendarTaskBlock b = block(1800);
    QMenu menu;
    b.populateMenu(&menu);
    QCOMPARE(menu.actions().first()->text(), u"Remove from Calendar"_s);
    menu.actions().first()->trigger();
    for (QAction *action : menu.actions().last()->menu()->actions())
        action->trigger();
}

// A full application object is needed even without a visible window, since the menus are widgets
// and the drawn texts need fonts.
QTEST_MAIN(CalendarTaskBlockTest)
#include "tst_calendartaskblock.moc"
