/*
 * Tests the countdown that guards the resend button, with a manual scheduler in place of real
 * seconds. A tick needs two steps: the scheduler fires and queues a call, then the posted event is
 * delivered and the count drops. second() does both, while some tests split them to look in
 * between. pendingCount() shows whether the timer still has an entry in the scheduler, which
 * matters on restart, stop and destruction.
 */
#include <account/resendcooldowntimer.h>

#include <core/clock.h>
#include <core/scheduler.h>

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTest>
#include <memory>

using namespace tolvu;
using namespace tolvu::account;

class TestResendCooldownTimer final : public QObject
{
    Q_OBJECT

private:
    // Lives as long as the test object and keeps its time between tests. init() replaces just the
    // scheduler, so a leftover entry cannot reach the next test, and the tests rely on elapsed
    // time alone.
    core::ManualClock m_clock;
    std::unique_ptr<core::ManualScheduler> m_scheduler;

    // One second passes and the queued tick runs.
    void second(int count = 1)
    {
        // Goes one second at a time, so a tick is delivered before the next falls due.
        for (int i = 0; i < count; ++i) {
            m_scheduler->advance(1000);
            QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
        }
    }

private slots:
    void init() { m_scheduler = std::make_unique<core::ManualScheduler>(&m_clock); }

    void newObject_showsNeitherButtonNorCount()
    {
        ResendCooldownTimer timer(m_scheduler.get());
        // Zero seconds remaining is also the state after a finished countdown; canResend() tells
        // the two apart.
        QCOMPARE(timer.canResend(), false);
        QCOMPARE(timer.secondsRemaining(), 0);
        QVERIFY(!timer.isTimerRunning());
        QCOMPARE(m_scheduler->pendingCount(), 0);
    }

    void sixtyTicks_endTheCountdown()
    {
        ResendCooldownTimer timer(m_scheduler.get());
        timer.start(60);
        QCOMPARE(timer.canResend(), false);
        QCOMPARE(timer.secondsRemaining(), 60);
        QVERIFY(timer.isTimerRunning());
        QCOMPARE(m_scheduler->pendingCount(), 1);

        second();
        QCOMPARE(timer.secondsRemaining(), 59);
        // 1 + 58 ticks leave one second, and resending stays blocked until the sixtieth.
        second(58);
        QCOMPARE(timer.secondsRemaining(), 1);
        QCOMPARE(timer.canResend(), false);
        QVERIFY(timer.isTimerRunning());

        second();
        QCOMPARE(timer.secondsRemaining(), 0);
        QCOMPARE(timer.canResend(), true);
        QVERIFY(!timer.isTimerRunning());
        QCOMPARE(m_scheduler->pendingCount(), 0);
        // Further seconds must not push the count below zero once the entry is gone.
        second(5);
        QCOMPARE(timer.secondsRemaining(), 0);
    }

    void firing_queuesTheTickInsteadOfRunningIt()
    {
        ResendCooldownTimer timer(m_scheduler.get());
        timer.start(60);
        m_scheduler->advance(1000);
        // Would already read 59 if the tick ran inside advance().
        QCOMPARE(timer.secondsRemaining(), 60);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
        QCOMPARE(timer.secondsRemaining(), 59);
    }

    void restart_replacesTheRunningTimer()
    {
        ResendCooldownTimer timer(m_scheduler.get());
        timer.start(60);
        second(5);
        QCOMPARE(timer.secondsRemaining(), 55);
        timer.start(60);
        QCOMPARE(timer.secondsRemaining(), 60);
        // The old entry has to be cancelled, or two would count down side by side.
        QCOMPARE(m_scheduler->pendingCount(), 1);
        second();
        QCOMPARE(timer.secondsRemaining(), 59);

        // A restart after the end counts again.
        second(59);
        QCOMPARE(timer.canResend(), true);
        timer.start(60);
        QCOMPARE(timer.canResend(), false);
        QCOMPARE(timer.secondsRemaining(), 60);
        QVERIFY(timer.isTimerRunning());
    }

    void startAtOrBelowZero_endsAtTheFirstTick_data()
    {
        QTest::addColumn<qint64>("start");
        QTest::addColumn<qint64>("after");
        // The start value is not clamped. A tick subtracts one and then ends the countdown at or
        // below zero, so 0 ends at -1, -5 at -6 and 1 at 0.
        QTest::newRow("zero") << qint64(0) << qint64(-1);
        QTest::newRow("minus five") << qint64(-5) << qint64(-6);
        QTest::newRow("one") << qint64(1) << qint64(0);
    }

    void startAtOrBelowZero_endsAtTheFirstTick()
    {
        QFETCH(qint64, start);
        QFETCH(qint64, after);
        ResendCooldownTimer timer(m_scheduler.get());
        timer.start(start);
        QCOMPARE(timer.canResend(), false);
        QCOMPARE(timer.secondsRemaining(), start);
        // Even a start at zero waits the full second before resending is allowed.
        m_scheduler->advance(999);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
        QCOMPARE(timer.canResend(), false);
        m_scheduler->advance(1);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
        QCOMPARE(timer.canResend(), true);
        QCOMPARE(timer.secondsRemaining(), after);
        QVERIFY(!timer.isTimerRunning());
        QCOMPARE(m_scheduler->pendingCount(), 0);
    }

    void stop_freezesTheCountWithoutEnablingResend()
    {
        ResendCooldownTimer timer(m_scheduler.get());
        timer.start(60);
        second(3);
        timer.stop();
        QVERIFY(!timer.isTimerRunning());
        QCOMPARE(m_scheduler->pendingCount(), 0);
        // 60 - 3 = 57 has to survive ten more seconds, and stopping does not count as reaching the
        // end.
        second(10);
        QCOMPARE(timer.secondsRemaining(), 57);
        QCOMPARE(timer.canResend(), false);

        // Stopping again, or an ended countdown, changes nothing.
        QSignalSpy canResend(&timer, &ResendCooldownTimer::canResendChanged);
        QSignalSpy seconds(&timer, &ResendCooldownTimer::secondsRemainingChanged);
        QSignalSpy running(&timer, &ResendCooldownTimer::timerChanged);
        timer.stop();
        QCOMPARE(canResend.count() + seconds.count() + running.count(), 0);
    }

    void destroyedWhileCounting_nothingMoreHappens()
    {
        auto timer = std::make_unique<ResendCooldownTimer>(m_scheduler.get());
        timer->start(60);
        m_scheduler->advance(1000); // a tick is queued
        QSignalSpy destroyed(timer.get(), &QObject::destroyed);
        timer.reset();
        QCOMPARE(destroyed.count(), 1);
        QCOMPARE(m_scheduler->pendingCount(), 0);
        // Delivers what is still queued, to show that the tick does not reach the destroyed timer.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
        m_scheduler->advance(5000);
        QCOMPARE(m_scheduler->pendingCount(), 0);
    }

    void unchangedValues_notifyNobody()
    {
        ResendCooldownTimer timer(m_scheduler.get());
        QSignalSpy canResend(&timer, &ResendCooldownTimer::canResendChanged);
        QSignalSpy seconds(&timer, &ResendCooldownTimer::secondsRemainingChanged);
        QSignalSpy running(&timer, &ResendCooldownTimer::timerChanged);

        // The count is already 0 and resending already off, so the running timer is the sole
        // change to report.
        timer.start(0);
        QCOMPARE(canResend.count(), 0);
        QCOMPARE(seconds.count(), 0);
        QCOMPARE(running.count(), 1);

        timer.start(60);
        QCOMPARE(seconds.count(), 1);
        timer.start(60);
        QCOMPARE(canResend.count(), 0);
        QCOMPARE(seconds.count(), 1);
        // Three starts give three timer signals, even where a restart leaves the count at 60.
        QCOMPARE(running.count(), 3);

        second();
        QCOMPARE(seconds.count(), 2);
        QCOMPARE(canResend.count(), 0);
        QCOMPARE(running.count(), 3);
    }
};

QTEST_GUILESS_MAIN(TestResendCooldownTimer)
#include "tst_resendcooldowntimer.moc"
