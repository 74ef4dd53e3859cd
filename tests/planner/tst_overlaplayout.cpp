/*
 * Checks the depth and z-index that computeOverlapLayout gives to the blocks of one day. The data
 * rows feed small sets of blocks to the one check in layout(), which turns the result into text
 * lines and compares them with the expected ones. Across the rows, depth is the number of blocks
 * still running when a block starts, capped at 3, and the z-index is the block's position in start
 * order. An empty day and a repeated id are checked separately.
 */
#include <planner/overlaplayout.h>

#include <QTest>

using namespace Qt::StringLiterals;

using namespace tolvu::planner;

namespace {

// "id depth z" entries of a layout in the order of the given ids.
QStringList describe(const QHash<QString, OverlapLayout> &layout, const QList<TimeBlock> &blocks)
{
    QStringList out;
    // Goes by the input list, since a QHash has no fixed order. An id without an entry shows as
    // "missing" instead of dropping out of the comparison.
    for (const TimeBlock &block : blocks) {
        const auto found = layout.constFind(block.id);
        if (found == layout.constEnd())
            out.append(block.id + u" missing"_s);
        else
            out.append(u"%1 %2 %3"_s.arg(block.id).arg(found->depth).arg(found->zIndex));
    }
    return out;
}

} // namespace

Q_DECLARE_METATYPE(QList<TimeBlock>)

class OverlapLayoutTest : public QObject
{
    Q_OBJECT

private slots:
    void layout_data();
    void layout();
    void emptyDay();
    void laterBlockWithTheSameIdReplacesTheEntry();
};

void OverlapLayoutTest::layout_data()
{
    QTest::addColumn<QList<TimeBlock>>("blocks");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("equal starts keep the input order: task before event")
        << QList<TimeBlock>{{u"task-A"_s, 9, 10}, {u"event-B"_s, 9, 10}}
        << QStringList{u"task-A 0 0"_s, u"event-B 1 1"_s};
    QTest::newRow("a block ending exactly at a start does not overlap it")
        << QList<TimeBlock>{{u"A"_s, 9, 11}, {u"B"_s, 9.5, 10}, {u"C"_s, 10, 12}}
        << QStringList{u"A 0 0"_s, u"B 1 1"_s, u"C 1 2"_s};
    QTest::newRow("an ended block no longer counts")
        << QList<TimeBlock>{{u"A"_s, 8, 12}, {u"B"_s, 9, 10}, {u"C"_s, 10.5, 11}}
        << QStringList{u"A 0 0"_s, u"B 1 1"_s, u"C 1 2"_s};
    // E starts at 10 with A, B, C and D running. The count would be 4, the cap makes it 3, while
    // the z-index goes on to 4.
    QTest::newRow("depth stops at 3")
        << QList<TimeBlock>{{u"A"_s, 9, 12}, {u"B"_s, 9.25, 12}, {u"C"_s, 9.5, 12}, {u"D"_s, 9.75, 12},
                            {u"E"_s, 10, 12}}
        << QStringList{u"A 0 0"_s, u"B 1 1"_s, u"C 2 2"_s, u"D 3 3"_s, u"E 3 4"_s};
    QTest::newRow("back to back") << QList<TimeBlock>{{u"A"_s, 9, 10}, {u"B"_s, 10, 11}}
                                  << QStringList{u"A 0 0"_s, u"B 0 1"_s};
    QTest::newRow("zero duration has ended at its own start")
        << QList<TimeBlock>{{u"A"_s, 9, 9}, {u"B"_s, 9, 10}} << QStringList{u"A 0 0"_s, u"B 0 1"_s};
    QTest::newRow("sorted by start, not by input; only running blocks count")
        << QList<TimeBlock>{{u"late"_s, 14, 15}, {u"early"_s, 9, 15}, {u"middle"_s, 11, 12}}
        << QStringList{u"late 1 2"_s, u"early 0 0"_s, u"middle 1 1"_s};
    // At 9.5 A has just ended, so E counts B, C and D. At 10 E is gone too, and F counts the same
    // three.
    QTest::newRow("ended blocks leave, the running ones stay counted")
        << QList<TimeBlock>{{u"A"_s, 9, 9.5},  {u"B"_s, 9, 12},    {u"C"_s, 9, 12},
                            {u"D"_s, 9, 12},   {u"E"_s, 9.5, 9.75}, {u"F"_s, 10, 11}}
        << QStringList{u"A 0 0"_s, u"B 1 1"_s, u"C 2 2"_s, u"D 3 3"_s, u"E 3 4"_s, u"F 3 5"_s};
}

void OverlapLayoutTest::layout()
{
    QFETCH(QList<TimeBlock>, blocks);
    QFETCH(QStringList, expected);
    QCOMPARE(describe(computeOverlapLayout(blocks), blocks), expected);
}

void OverlapLayoutTest::emptyDay()
{
    QVERIFY(computeOverlapLayout({}).isEmpty());
}

void OverlapLayoutTest::laterBlockWithTheSameIdReplacesTheEntry()
{
    // The second A starts at 9.5 while the first runs until 10, so it gets depth 1 and z-index 1
    // and overwrites the 0 and 0 stored under the same id.
    const QList<TimeBlock> blocks{{u"A"_s, 9, 10}, {u"A"_s, 9.5, 10.5}};
    const QHash<QString, OverlapLayout> layout = computeOverlapLayout(blocks);
    QCOMPARE(layout.size(), 1);
    QCOMPARE(layout.value(u"A"_s), (OverlapLayout{1, 1}));
}

QTEST_GUILESS_MAIN(OverlapLayoutTest)
#include "tst_overlaplayout.moc"
