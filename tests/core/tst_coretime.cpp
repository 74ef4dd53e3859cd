// The injectable clock, the manual scheduler, restartable timers, the minute ticker and the release of
// freed memory after long work.
#include <core/clock.h>
#include <core/executor.h>
#include <core/freedmemory.h>
#include <core/minuteticker.h>
#include <core/scheduler.h>

#include <QAbstractEventDispatcher>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <cmath>
#include <ctime>
#include <limits>
#include <memory>

using namespace tolvu::core;
using namespace Qt::StringLiterals;

// Drives timers, tickers and the memory release by hand, so an hour of behaviour needs no waiting.
// The timer tests build a ManualScheduler, start a Timer on it and call advance, which runs the
// calls that fall due inside that call; the counters and lists their callbacks fill are then
// compared. Where the moment of a call matters, the scheduler is given a ManualClock and moves it
// along. The Scoped guards make a clock, scheduler or executor the current one for a block, so
// they are declared after the object they point to. The last test alone measures real processor
// time.
class CoreTimeTest final : public QObject
{
    Q_OBJECT

private slots:
    void scopedClock_installsAndRestores();
    void singleShot_firesOnceWhenDue();
    void restart_postponesTheCall();
    void stop_cancelsThePendingCall();
    void repeating_firesEveryIntervalUntilStopped();
    void ownerDestroyed_callNeverRuns();
    void timerDestroyed_cancelsItsCall();
    void unownedTimer_firesLikeAnOwnedOne();
    void restartFromCallback_firesAgain();
    void sameDueTime_firesInSchedulingOrder();
    void advance_movesTheManualClock();
    void scopedScheduler_isUsedByTimersWithoutOwnScheduler();
    void minuteTicker_firesAtEveryWholeMinute_data();
    void minuteTicker_firesAtEveryWholeMinute();
    void minuteTicker_tickersMadeApartFireTogether();
    void boundedMilliseconds_holdsOutsideNumbersInADatesRange_data();
    void boundedMilliseconds_holdsOutsideNumbersInADatesRange();
    void freedMemory_releasedOnceTheThreadRestsAfterLongWork_data();
    void freedMemory_releasedOnceTheThreadRestsAfterLongWork();
    void freedMemory_timesTheTurnsOfTheWatchedThread();
};

void CoreTimeTest::scopedClock_installsAndRestores()
{
    // Remembers whichever clock is current, so the last comparison proves restoration without
    // assuming a particular default.
    Clock *system = Clock::current();
    ManualClock clock(QDateTime::fromMSecsSinceEpoch(42'000, Qt::UTC));
    {
        ScopedClock guard(&clock);
        QCOMPARE(Clock::currentTime(), QDateTime::fromMSecsSinceEpoch(42'000, Qt::UTC));
        // Moved after the guard took the pointer: the current clock has to show 42,000 + 1,500 =
        // 43,500 ms, so the override follows the clock rather than the time it had when installed.
        clock.advance(1'500);
        QCOMPARE(Clock::currentTime().toMSecsSinceEpoch(), 43'500);
    }
    QCOMPARE(Clock::current(), system);
}

void CoreTimeTest::singleShot_firesOnceWhenDue()
{
    ManualScheduler scheduler;
    QObject owner;
    Timer timer(&owner, &scheduler);
    int calls = 0;
    timer.start(1'000, [&] { ++calls; });
    QVERIFY(timer.isActive());
    // Stops one millisecond short of the due time, then takes the last one, which pins the call to
    // exactly 1,000 ms and rules out an early one.
    scheduler.advance(999);
    QCOMPARE(calls, 0);
    scheduler.advance(1);
    QCOMPARE(calls, 1);
    QVERIFY(!timer.isActive());
    // Ten more intervals pass: a one-shot call must not repeat, nor leave an entry behind in the
    // scheduler.
    scheduler.advance(10'000);
    QCOMPARE(calls, 1);
    QCOMPARE(scheduler.pendingCount(), 0);
}

void CoreTimeTest::restart_postponesTheCall()
{
    ManualScheduler scheduler;
    QObject owner;
    Timer timer(&owner, &scheduler);
    QList<int> calls;
    timer.start(1'000, [&] { calls.append(1); });
    // The restart comes at 600 ms, which moves the due time from 1,000 to 1,600. At 1,200 ms the
    // first due time has passed, so an empty list there shows that the old call is gone; the last
    // 400 ms reach 1,600, where call 2 runs alone.
    scheduler.advance(600);
    timer.start(1'000, [&] { calls.append(2); }); // replaces the first call
    scheduler.advance(600);
    QCOMPARE(calls, QList<int>{});
    scheduler.advance(400);
    QCOMPARE(calls, QList<int>{2});
    QCOMPARE(scheduler.pendingCount(), 0);
}

void CoreTimeTest::stop_cancelsThePendingCall()
{
    ManualScheduler scheduler;
    QObject owner;
    Timer timer(&owner, &scheduler);
    int calls = 0;
    timer.start(500, [&] { ++calls; });
    timer.stop();
    QVERIFY(!timer.isActive());
    scheduler.advance(5'000);
    QCOMPARE(calls, 0);
    timer.stop(); // stopping an idle timer is harmless
    QCOMPARE(scheduler.pendingCount(), 0);
}

void CoreTimeTest::repeating_firesEveryIntervalUntilStopped()
{
    ManualClock clock;
    // Firing times are kept as offsets from this reading, so the test does not depend on the date
    // a default ManualClock starts at.
    const QDateTime start = clock.now();
    ManualScheduler scheduler(&clock);
    QObject owner;
    Timer timer(&owner, &scheduler);
    QList<qint64> firedAt;
    timer.startRepeating(100, [&] { firedAt.append(start.msecsTo(clock.now())); });
    // One step crosses three due times. The clock has to stand at each of them while its callback
    // runs; if it jumped to the end first, the list would read 350 three times instead of 100,
    // 200, 300.
    scheduler.advance(350);
    QCOMPARE(firedAt, (QList<qint64>{100, 200, 300}));
    QVERIFY(timer.isActive());
    timer.stop();
    scheduler.advance(1'000);
    QCOMPARE(firedAt.size(), 3);
}

void CoreTimeTest::ownerDestroyed_callNeverRuns()
{
    ManualScheduler scheduler;
    int calls = 0;
    // The owner lives on the heap so that it can die before the timers, which stay in scope until
    // the end of the test.
    auto owner = std::make_unique<QObject>();
    Timer once(owner.get(), &scheduler);
    Timer repeating(owner.get(), &scheduler);
    once.start(100, [&] { ++calls; });
    repeating.startRepeating(1, [&] { ++calls; });
    owner.reset();
    // The pending count is read only after this step, so the test allows a dead owner's entries to
    // leave either at its destruction or when they fall due.
    scheduler.advance(1'000);
    QCOMPARE(calls, 0);
    QCOMPARE(scheduler.pendingCount(), 0); // entries of a dead owner are dropped
}

void CoreTimeTest::timerDestroyed_cancelsItsCall()
{
    ManualScheduler scheduler;
    QObject owner;
    int calls = 0;
    {
        Timer timer(&owner, &scheduler);
        timer.start(100, [&] { ++calls; });
        QCOMPARE(scheduler.pendingCount(), 1);
    }
    // Read before time moves: the timer's destructor itself has to take the entry out, not the
    // next advance.
    QCOMPARE(scheduler.pendingCount(), 0);
    scheduler.advance(1'000);
    QCOMPARE(calls, 0);
}

void CoreTimeTest::unownedTimer_firesLikeAnOwnedOne()
{
    ManualScheduler scheduler;
    Timer timer(nullptr, &scheduler);
    int calls = 0;
    timer.start(10, [&] { ++calls; });
    scheduler.advance(10);
    QCOMPARE(calls, 1);
}

void CoreTimeTest::restartFromCallback_firesAgain()
{
    ManualScheduler scheduler;
    QObject owner;
    Timer timer(&owner, &scheduler);
    int calls = 0;
    // Named and captured by reference because the lambda passes itself to start again. It restarts
    // the very timer whose callback is running. Calls come at 100, 200 and 300 ms; the third
    // raises the counter to 3 and does not restart, so one advance of 1,000 ms covers the chain
    // and leaves the timer idle.
    std::function<void()> fire = [&] {
        if (++calls < 3)
            timer.start(100, fire);
    };
    timer.start(100, fire);
    scheduler.advance(1'000);
    QCOMPARE(calls, 3);
    QVERIFY(!timer.isActive());
}

void CoreTimeTest::sameDueTime_firesInSchedulingOrder()
{
    ManualScheduler scheduler;
    QObject owner;
    QStringList order;
    Timer a(&owner, &scheduler), b(&owner, &scheduler), c(&owner, &scheduler);
    // Started as b, a, c on purpose: a comes first because it is due at 100, while b and c tie at
    // 200 and keep the order of their start calls.
    b.start(200, [&] { order << QStringLiteral("b"); });
    a.start(100, [&] { order << QStringLiteral("a"); });
    c.start(200, [&] { order << QStringLiteral("c"); });
    scheduler.advance(200);
    QCOMPARE(order, (QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}));
}

void CoreTimeTest::advance_movesTheManualClock()
{
    ManualClock clock;
    const QDateTime start = clock.now();
    ManualScheduler scheduler(&clock);
    QObject owner;
    Timer timer(&owner, &scheduler);
    // A value no offset can have, so a callback that never ran is not mistaken for one that ran at
    // the start.
    qint64 seenAt = -1;
    timer.start(700, [&] { seenAt = start.msecsTo(clock.now()); });
    scheduler.advance(1'000);
    // The callback saw its own due time, 700, and not the end of the step; only afterwards do the
    // clock and the scheduler both stand at 1,000.
    QCOMPARE(seenAt, 700);
    QCOMPARE(start.msecsTo(clock.now()), 1'000);
    QCOMPARE(scheduler.elapsed(), 1'000);
}

void CoreTimeTest::scopedScheduler_isUsedByTimersWithoutOwnScheduler()
{
    ManualScheduler scheduler;
    QObject owner;
    int calls = 0;
    {
        ScopedScheduler guard(&scheduler);
        // Gets no scheduler argument, so the pending count of 1 below shows that its call went to
        // the one the guard made current.
        Timer timer(&owner);
        timer.start(50, [&] { ++calls; });
        QCOMPARE(scheduler.pendingCount(), 1);
        scheduler.advance(50);
    }
    QCOMPARE(calls, 1);
    QVERIFY(Scheduler::current() != &scheduler);
}

void CoreTimeTest::minuteTicker_firesAtEveryWholeMinute_data()
{
    QTest::addColumn<qint64>("intoMinute");
    QTest::addColumn<qint64>("firstTick");
    // On a whole minute the wait is the full 60,000 ms, not zero; otherwise a ticker that has just
    // fired would be due again at once.
    QTest::newRow("on a whole minute") << qint64(0) << qint64(60'000);
    QTest::newRow("20 s into a minute") << qint64(20'000) << qint64(40'000);
    QTest::newRow("1 ms before a minute") << qint64(59'999) << qint64(1);
}

void CoreTimeTest::minuteTicker_firesAtEveryWholeMinute()
{
    QFETCH(qint64, intoMinute);
    QFETCH(qint64, firstTick);
    // A multiple of 60,000 (28,333,334 minutes), so the offset added below is exactly the time
    // gone in the current minute.
    const qint64 wholeMinute = 1'700'000'040'000;
    ManualClock clock(QDateTime::fromMSecsSinceEpoch(wholeMinute + intoMinute, Qt::UTC));
    // The ticker is handed a scheduler but no clock, so the clock that scheduler moves is also
    // made the current one.
    ScopedClock guard(&clock);
    ManualScheduler scheduler(&clock);
    QCOMPARE(MinuteTicker::msecsToNextMinute(clock.now()), firstTick);
    MinuteTicker ticker(nullptr, &scheduler);
    QList<qint64> ticks;
    connect(&ticker, &MinuteTicker::datesChanged, this, [&] { ticks.append(clock.now().toMSecsSinceEpoch()); });

    // For the row 1 ms before a minute this is a step of zero, which must not fire anything
    // either.
    scheduler.advance(firstTick - 1);
    QVERIFY(ticks.isEmpty());
    scheduler.advance(1);
    // Two minutes in one step still owe two separate ticks, which with the first makes three.
    scheduler.advance(2 * 60'000);
    QCOMPARE(ticks.size(), 3);
    for (qint64 tick : std::as_const(ticks))
        QCOMPARE(tick % 60'000, 0);
    QCOMPARE(ticks.at(1) - ticks.at(0), 60'000);
    QCOMPARE(ticks.at(2) - ticks.at(1), 60'000);
}

void CoreTimeTest::minuteTicker_tickersMadeApartFireTogether()
{
    // Five seconds past a whole minute. The second ticker is made 25 s later, so the two wait 55 s
    // and 30 s for the same minute, 1'700'000'100'000. The step of 35 s passes it by 5 s, and the
    // next 60 s bring one more tick from both.
    ManualClock clock(QDateTime::fromMSecsSinceEpoch(1'700'000'045'000, Qt::UTC));
    ScopedClock guard(&clock);
    ManualScheduler scheduler(&clock);
    ScopedScheduler scoped(&scheduler);
    QList<std::pair<char, qint64>> ticks;
    MinuteTicker first;
    connect(&first, &MinuteTicker::datesChanged, this, [&] { ticks.append({'a', clock.now().toMSecsSinceEpoch()}); });
    scheduler.advance(25'000);
    MinuteTicker second;
    connect(&second, &MinuteTicker::datesChanged, this, [&] { ticks.append({'b', clock.now().toMSecsSinceEpoch()}); });
    QVERIFY(ticks.isEmpty());

    scheduler.advance(35'000);
    scheduler.advance(60'000);
    const qint64 minute = 1'700'000'100'000;
    QCOMPARE(ticks, (QList<std::pair<char, qint64>>{{'a', minute}, {'b', minute}, {'a', minute + 60'000},
                                                     {'b', minute + 60'000}}));
}

void CoreTimeTest::boundedMilliseconds_holdsOutsideNumbersInADatesRange_data()
{
    QTest::addColumn<double>("milliseconds");
    QTest::addColumn<double>("bounded");
    const double inf = std::numeric_limits<double>::infinity();
    // Numbers within the range come back untouched, here with the half millisecond still on them.
    QTest::newRow("a real date") << 1'700'000'000'123.5 << 1'700'000'000'123.5;
    QTest::newRow("before 1970") << -86'400'000.0 << -86'400'000.0;
    QTest::newRow("huge") << 1.69e70 << 8.64e15;
    QTest::newRow("huge negative") << -1e300 << -8.64e15;
    QTest::newRow("infinite") << inf << 8.64e15;
    // Not a number compares false with everything, so it needs an answer of its own beside the two
    // bounds: zero.
    QTest::newRow("not a number") << std::nan("") << 0.0;
}

void CoreTimeTest::boundedMilliseconds_holdsOutsideNumbersInADatesRange()
{
    QFETCH(double, milliseconds);
    QFETCH(double, bounded);
    QCOMPARE(boundedMilliseconds(milliseconds), bounded);
    // Converting a double to qint64 is undefined when the value does not fit, so the bound has to
    // be applied before the cast.
    QVERIFY(QDateTime::fromMSecsSinceEpoch(qint64(boundedMilliseconds(milliseconds)), Qt::UTC).isValid());
}

void CoreTimeTest::freedMemory_releasedOnceTheThreadRestsAfterLongWork_data()
{
    // "c250": the thread works 250 ms, "w": it has handled events, "t1000": 1000 ms pass.
    QTest::addColumn<QString>("steps");
    QTest::addColumn<int>("releases");
    QTest::addColumn<bool>("looksAgain"); // the thread is looked at again later
    // Work of 50 + 100 = 150 ms earns nothing, while the rows below that sum to 240 ms do: the
    // threshold lies between the two.
    QTest::newRow("short work") << u"c50 w t1000 c100 w t2000"_s << 0 << false;
    QTest::newRow("long work, then a rest") << u"c250 w t2000"_s << 1 << false;
    QTest::newRow("long work, no rest yet") << u"c250 w t1999"_s << 0 << true;
    QTest::newRow("work summed over short turns") << (u"c8 w "_s.repeated(30) + u"t2000"_s) << 1 << false;
    // The sum carries over from look to look, 80 + 80 + 80 = 240 ms. The last 80 ms do not put the
    // release off, whereas the 150 ms in the next row do.
    QTest::newRow("work summed over looks") << u"c80 w t1000 c80 w t1000 c80 w t1000"_s << 1 << false;
    QTest::newRow("busy looks wait") << u"c250 w t1000 c150 w t1000"_s << 0 << true;
    QTest::newRow("busy looks, then a rest") << u"c250 w t1000 c150 w t2000"_s << 1 << false;
    QTest::newRow("light work in the rest") << u"c250 w t1000 c50 w t1000"_s << 1 << false;
    // The second stretch counts from zero: 100 ms alone is too little, though 250 + 100 would have
    // been enough.
    QTest::newRow("a release starts the sum again") << u"c250 w t2000 c100 w t2000"_s << 1 << false;
    QTest::newRow("long work twice") << u"c250 w t2000 c300 w t2000"_s << 2 << false;
    QTest::newRow("woken without work") << u"w t5000 w t5000"_s << 0 << false;
}

void CoreTimeTest::freedMemory_releasedOnceTheThreadRestsAfterLongWork()
{
    QFETCH(QString, steps);
    QFETCH(int, releases);
    QFETCH(bool, looksAgain);
    ManualScheduler scheduler;
    ScopedScheduler scopedScheduler(&scheduler);
    ManualExecutor worker;
    ScopedExecutor scopedExecutor(&worker);
    // Starts above zero because only differences may count as work: a first reading taken as work
    // would add 1,000 ms and break the row woken without work.
    qint64 threadTime = 1'000;
    int released = 0;
    FreedMemoryRelease release([&released] { ++released; }, [&threadTime] { return threadTime; });
    for (const QString &step : steps.split(u' ', Qt::SkipEmptyParts)) {
        if (step.startsWith(u'c'))
            threadTime += step.mid(1).toLongLong();
        else if (step.startsWith(u't'))
            scheduler.advance(step.mid(1).toLongLong());
        else
            release.threadWoke();
    }
    QCOMPARE(released, 0); // never on the watched thread
    // Releases wait in the manual executor until this call, which is why the count could still be
    // checked as zero just before.
    worker.runAll();
    QCOMPARE(released, releases);
    QCOMPARE(scheduler.pendingCount(), looksAgain ? 1 : 0); // a resting thread is not looked at
}

void CoreTimeTest::freedMemory_timesTheTurnsOfTheWatchedThread()
{
    ManualScheduler scheduler;
    ScopedScheduler scopedScheduler(&scheduler);
    ManualExecutor worker;
    ScopedExecutor scopedExecutor(&worker);
    int released = 0;
    // Without a second function the object reads the thread's real processor time, which the test
    // above replaced with a number.
    FreedMemoryRelease release([&released] { ++released; });
    release.watch(QAbstractEventDispatcher::instance());
    // A turn that keeps the processor longer than the work that earns a release, however loaded it is.
    bool ran = false;
    QTimer::singleShot(0, this, [&ran] {
        timespec start{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &start);
        // Measures the thread's processor time, not the time of day, so being held up by other
        // programs does not shorten the work. A negative nanosecond difference comes out right:
        // from 1.9 s to 2.1 s gives 1,000 - 800 = 200 ms.
        for (timespec now = start; (now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1'000'000
                                   <= FreedMemoryRelease::workMs + 20;)
            clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        ran = true;
    });
    // The waiting macro runs the event loop, and that is what lets the zero timer fire as a turn
    // of the watched dispatcher.
    QTRY_VERIFY(ran);
    QTRY_COMPARE(scheduler.pendingCount(), 1);
    scheduler.advance(FreedMemoryRelease::restMs); // the turn's work: no rest yet
    // Hardly any real work happens between the two advances, so this second look finds the thread
    // at rest and queues the release.
    scheduler.advance(FreedMemoryRelease::restMs);
    worker.runAll();
    QCOMPARE(released, 1);
}

QTEST_GUILESS_MAIN(CoreTimeTest)
#include "tst_coretime.moc"
