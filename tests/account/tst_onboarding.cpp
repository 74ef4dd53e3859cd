/*
 * Drives the onboarding overlay and its window controller through entrance, sign-in and dismissal
 * on a hand-advanced clock, and checks the mesh gradient's points and colours directly. init()
 * installs a fresh settings store, manual clock and manual scheduler before a test runs, so
 * animations move on when the test calls advance(), and cleanup() removes them in reverse. The
 * overlay tests build the view through makeOverlay() and read its opacities, while the controller
 * tests call show() and inspect the resulting window. Where that window has to vanish, they
 * advance the scheduler and then spin the real event loop with QTRY_VERIFY.
 */
#include <account/ui/meshgradient.h>
#include <account/ui/onboardingoverlayview.h>
#include <account/ui/onboardingwindowcontroller.h>

#include <core/clock.h>
#include <core/scheduler.h>
#include <core/settings.h>

#include <QGuiApplication>
#include <QScreen>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace tolvu;
using namespace tolvu::account::ui;
using namespace Qt::StringLiterals;

class OnboardingTest final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void meshPoints_data();
    void meshPoints();
    void meshColors_followTheScheme();
    void reducedMotion_showsEverythingAtOnceWithoutAClock();
    void entrance_isStaged_data();
    void entrance_isStaged();
    void gradientClock_advancesThirtyTimesASecond();
    void closeButton_onlyWithADismissAction();
    void externalSignIn_fadesShrinksAndRemovesTheBackground();
    void externalSignIn_again_asksToShrinkAgain();
    void disappearance_stopsTheClock();

    void close_leavesTheFlagUnsetAndRunsNothing();
    void completion_storesTheFlagRunsTheActionAndFades();
    void secondShow_whileOpenOrFading_opensNoSecondWindow();
    void browserSignIn_shrinksToACentredMovableWindow();

private:
    // Gives host to the overlay's constructor and hands back a raw pointer that no test deletes,
    // so use it just while host is alive.
    OnboardingOverlayView *makeOverlay(QWidget *host, bool reduceMotion, OnboardingOverlayView::Actions actions = {});

    // Declared in order of dependence: the settings file lies in the directory, the scheduler
    // points to the clock, and the scopes point to both. Members are destroyed in reverse, which
    // matches cleanup().
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<core::Settings> m_settings;
    std::unique_ptr<core::ManualClock> m_clock;
    std::unique_ptr<core::ManualScheduler> m_scheduler;
    std::unique_ptr<core::ScopedClock> m_scopedClock;
    std::unique_ptr<core::ScopedScheduler> m_scopedScheduler;
};

void OnboardingTest::initTestCase()
{
    // Sends QStandardPaths to test locations, which keeps code that asks for the standard
    // directories away from the user's own files.
    QStandardPaths::setTestModeEnabled(true);
}

void OnboardingTest::init()
{
    // A new directory per test keeps a completion flag stored by one test from being seen by the
    // next.
    m_dir = std::make_unique<QTemporaryDir>();
    m_settings = std::make_unique<core::Settings>(m_dir->filePath(u"settings.ini"_s));
    core::Settings::setInstance(m_settings.get());
    m_clock = std::make_unique<core::ManualClock>();
    m_scheduler = std::make_unique<core::ManualScheduler>(m_clock.get());
    m_scopedClock = std::make_unique<core::ScopedClock>(m_clock.get());
    m_scopedScheduler = std::make_unique<core::ScopedScheduler>(m_scheduler.get());
}

void OnboardingTest::cleanup()
{
    // The scopes hold raw pointers to the scheduler and clock, so they are undone before those
    // objects go.
    m_scopedScheduler.reset();
    m_scopedClock.reset();
    m_scheduler.reset();
    m_clock.reset();
    // Clears the global pointer first, or it would dangle once the settings object is destroyed.
    core::Settings::setInstance(nullptr);
    m_settings.reset();
    m_dir.reset();
}

OnboardingOverlayView *OnboardingTest::makeOverlay(QWidget *host, bool reduceMotion,
                                                   OnboardingOverlayView::Actions actions)
{
    // The overlay is created before host->show(), because a child added to a visible parent stays
    // hidden until it is shown itself. Sizing it beforehand means the layout starts at 1000 by
    // 800.
    auto *overlay = new OnboardingOverlayView(std::move(actions), reduceMotion, host);
    overlay->resize(1000, 800);
    host->resize(1000, 800);
    host->show();
    return overlay;
}

void OnboardingTest::meshPoints_data()
{
    // Points are numbered row by row in a 4 by 4 grid with lines at 0, 0.33, 0.66 and 1. Index 6
    // is column 2 of row 1, hence (0.66, 0.33), and index 14 is column 2 of the last row.
    QTest::addColumn<float>("time");
    QTest::addColumn<bool>("reduceMotion");
    QTest::addColumn<int>("index");
    QTest::addColumn<QPointF>("expected");
    // Time 5 is not zero, so the row would fail if reduced motion still let the waves shift the
    // point.
    QTest::newRow("reduced: grid") << 5.0f << true << 6 << QPointF(0.66, 0.33);
    QTest::newRow("reduced: corner") << 5.0f << true << 15 << QPointF(1, 1);
    // At time 0 the top, right and bottom samples sit 0.072 inside their border (1 - 0.072 =
    // 0.928). The left sample stays on x = 0 and slides down from 0.33 to 0.51.
    QTest::newRow("time 0: top edge") << 0.0f << false << 1 << QPointF(0.33, 0.072);
    QTest::newRow("time 0: left edge") << 0.0f << false << 4 << QPointF(0, 0.51);
    // Inner points add 0.1 times a sine to x and 0.1 times a cosine to y. At time 0 these are 0
    // and 1, so y moves from 0.33 to 0.43 and x stays.
    QTest::newRow("time 0: inner") << 0.0f << false << 5 << QPointF(0.33, 0.43);
    QTest::newRow("time 0: right edge") << 0.0f << false << 7 << QPointF(0.928, 0.33);
    QTest::newRow("time 0: bottom edge") << 0.0f << false << 14 << QPointF(0.66, 0.928);
    QTest::newRow("moving corner stays") << 7.5f << false << 12 << QPointF(0, 1);
    // Time is tripled before it enters the waves: time 2 gives u = 6, so x shifts by 0.1 *
    // sin(1.98), about 0.092, and y by 0.1 * cos(0.96), about 0.057.
    const float u = 3.0f * 2.0f;
    QTest::newRow("time 2: inner") << 2.0f << false << 10
                                   << QPointF(0.66f + 0.1f * std::sin(0.33f * u), 0.66f + 0.1f * std::cos(0.16f * u));
}

void OnboardingTest::meshPoints()
{
    QFETCH(float, time);
    QFETCH(bool, reduceMotion);
    QFETCH(int, index);
    QFETCH(QPointF, expected);
    const QPointF point = meshGradientPoints(time, reduceMotion)[size_t(index)];
    // The tolerance absorbs float rounding: 0.66f widened to double is not exactly the literal
    // 0.66.
    QVERIFY2(std::abs(point.x() - expected.x()) < 1e-5 && std::abs(point.y() - expected.y()) < 1e-5,
             qPrintable(u"(%1, %2)"_s.arg(point.x()).arg(point.y())));
}

void OnboardingTest::meshColors_followTheScheme()
{
    const MeshColors dark = meshGradientColors(theme::ColorScheme::Dark);
    const MeshColors light = meshGradientColors(theme::ColorScheme::Light);
    QCOMPARE(dark[0], QColor::fromRgbF(0.45f, 0.10f, 0.65f));
    QCOMPARE(light[15], QColor::fromRgbF(0.15f, 0.20f, 0.55f));
    // Indices 5 and 10 are inner points, whose alpha of 0.05 leaves the middle nearly clear, while
    // 0 and 15 are opaque corners.
    QCOMPARE(dark[5], QColor::fromRgbF(0.05f, 0.04f, 0.08f, 0.05f));
    QCOMPARE(light[10], QColor::fromRgbF(1, 1, 1, 0.05f));
    const QImage image = renderMeshGradient(QSize(40, 30), meshGradientPoints(0, true), dark);
    // Colour along the edges, almost nothing in the middle.
    QVERIFY(qAlpha(image.pixel(1, 1)) > 200);
    // An alpha of 0.05 is about 13 of 255, so the limit of 100 leaves ample room for colour
    // blended in from the edges.
    QVERIFY(qAlpha(image.pixel(20, 15)) < 100);
}

void OnboardingTest::reducedMotion_showsEverythingAtOnceWithoutAClock()
{
    QWidget host;
    OnboardingOverlayView *overlay = makeOverlay(&host, true);
    QVERIFY(overlay->showOverlay() && overlay->showGradient() && overlay->showCard());
    QVERIFY(overlay->showTitle() && overlay->showSubtitle() && overlay->showAuth());
    for (double opacity : {overlay->overlayOpacity(), overlay->gradientOpacity(), overlay->cardOpacity(),
                           overlay->titleOpacity(), overlay->subtitleOpacity(), overlay->authOpacity()})
        QCOMPARE(opacity, 1.0);
    QVERIFY(!overlay->hasGradientClock());
    // A second of scheduler time would move the gradient if some tick were still registered.
    m_scheduler->advance(1000);
    QCOMPARE(overlay->gradientTime(), 0.0f);
}

void OnboardingTest::entrance_isStaged_data()
{
    // A row samples one moment and lists which parts have left opacity 0. Read together, the rows
    // place the gradient's start between 150 and 300 ms, the card's by 600, the title's by 800,
    // the subtitle's by 1000 and the form's by 1100.
    QTest::addColumn<int>("ms");
    QTest::addColumn<QList<bool>>("started");
    QTest::addColumn<bool>("allDone");
    // overlay, gradient, card, title, subtitle, form
    QTest::newRow("at 0.15 s") << 150 << QList<bool>{true, false, false, false, false, false} << false;
    QTest::newRow("at 0.3 s") << 300 << QList<bool>{true, true, false, false, false, false} << false;
    QTest::newRow("at 0.6 s") << 600 << QList<bool>{true, true, true, false, false, false} << false;
    QTest::newRow("at 0.8 s") << 800 << QList<bool>{true, true, true, true, false, false} << false;
    QTest::newRow("at 1.0 s") << 1000 << QList<bool>{true, true, true, true, true, false} << false;
    QTest::newRow("at 1.1 s") << 1100 << QList<bool>{true, true, true, true, true, true} << false;
    QTest::newRow("after 2 s") << 2000 << QList<bool>{true, true, true, true, true, true} << true;
}

void OnboardingTest::entrance_isStaged()
{
    QFETCH(int, ms);
    QFETCH(QList<bool>, started);
    QFETCH(bool, allDone);
    QWidget host;
    OnboardingOverlayView *overlay = makeOverlay(&host, false);
    // The show flags hold the target state and are set at once, while the opacities still start
    // from 0. The staging is therefore read from the opacities.
    QVERIFY(overlay->showOverlay() && overlay->showAuth());
    QCOMPARE(overlay->cardOpacity(), 0.0);
    m_scheduler->advance(ms);
    const QList<double> values{overlay->overlayOpacity(),  overlay->gradientOpacity(), overlay->cardOpacity(),
                               overlay->titleOpacity(),    overlay->subtitleOpacity(), overlay->authOpacity()};
    for (qsizetype index = 0; index < values.size(); ++index) {
        QCOMPARE(values[index] > 0.0, started[index]);
        if (allDone)
            QCOMPARE(values[index], 1.0);
    }
    // A card of 440 by 560 centred in 1000 by 800 lies at (280, 120). The position is checked once
    // the entrance is over.
    if (allDone)
        QCOMPARE(overlay->card()->pos(), QPoint((1000 - 440) / 2, (800 - 560) / 2));
}

void OnboardingTest::gradientClock_advancesThirtyTimesASecond()
{
    QWidget host;
    OnboardingOverlayView *overlay = makeOverlay(&host, false);
    QVERIFY(overlay->hasGradientClock());
    // Ticks come at whole milliseconds, so thirty take 990 ms, although a tick adds a thirtieth of
    // a second to the gradient time.
    m_scheduler->advance(33 * 30);
    QCOMPARE(overlay->gradientTime(), [] {
        float time = 0;
        for (int tick = 0; tick < 30; ++tick)
            time += 0.033333335f;
        return time;
    }());
}

void OnboardingTest::closeButton_onlyWithADismissAction()
{
    QWidget host;
    int dismissed = 0;
    // The actions are, in order, completion, dismissal and waiting for external sign-in. An empty
    // function means there is no such action.
    OnboardingOverlayView *closable = makeOverlay(&host, true, {{}, [&dismissed] { ++dismissed; }, {}});
    QVERIFY(closable->closeButton());
    // The button is 26 wide and 12 from the top and right edges, so in a width of 440 its left
    // edge is at 402.
    QCOMPARE(closable->closeButton()->geometry(), QRect(440 - 12 - 26, 12, 26, 26));
    QTest::mouseClick(closable->closeButton(), Qt::LeftButton);
    QCOMPARE(dismissed, 1);

    QWidget other;
    // A completion action alone brings no close button.
    OnboardingOverlayView *plain = makeOverlay(&other, true, {[] {}, {}, {}});
    QCOMPARE(plain->closeButton(), nullptr);
}

void OnboardingTest::externalSignIn_fadesShrinksAndRemovesTheBackground()
{
    QWidget host;
    int completed = 0;
    int awaiting = 0;
    OnboardingOverlayView *overlay =
        makeOverlay(&host, false, {[&completed] { ++completed; }, {}, [&awaiting] { ++awaiting; }});
    // Finishes the entrance first, so partial opacities seen later can come just from the
    // fade-out.
    m_scheduler->advance(2000);

    overlay->awaitingExternalAuth();
    QVERIFY(!overlay->showOverlay());
    QVERIFY(!overlay->showGradient());
    m_scheduler->advance(500);
    QVERIFY(overlay->overlayOpacity() > 0.0 && overlay->overlayOpacity() < 1.0);
    // 500 + 99 = 599 ms, one short of the 600 at which the awaiting action is due.
    m_scheduler->advance(99);
    QCOMPARE(awaiting, 0);
    m_scheduler->advance(1);
    QCOMPARE(awaiting, 1);
    // At 1020 ms the background is fully transparent but still present with its clock running. It
    // is taken away by 1400 ms.
    m_scheduler->advance(420);
    QCOMPARE(overlay->overlayOpacity(), 0.0);
    QCOMPARE(overlay->gradientOpacity(), 0.0);
    QVERIFY(!overlay->backgroundRemoved());
    QVERIFY(overlay->hasGradientClock());
    m_scheduler->advance(380);
    QVERIFY(overlay->backgroundRemoved());
    QVERIFY(!overlay->hasGradientClock());
    QCOMPARE(overlay->cardOpacity(), 1.0);
    QCOMPARE(overlay->authOpacity(), 1.0);
    QCOMPARE(awaiting, 1);

    overlay->signInCompleted();
    QCOMPARE(completed, 1);
}

void OnboardingTest::externalSignIn_again_asksToShrinkAgain()
{
    QWidget host;
    int awaiting = 0;
    OnboardingOverlayView *overlay = makeOverlay(&host, false, {[] {}, {}, [&awaiting] { ++awaiting; }});
    m_scheduler->advance(2000);
    overlay->awaitingExternalAuth();
    // Longer than the 1400 ms of a full round, so the second request starts with the background
    // already gone and must still run the action after 600 ms.
    m_scheduler->advance(2000);
    QCOMPARE(awaiting, 1);
    overlay->awaitingExternalAuth();
    m_scheduler->advance(600);
    QCOMPARE(awaiting, 2);
    QVERIFY(overlay->backgroundRemoved());
}

void OnboardingTest::disappearance_stopsTheClock()
{
    QWidget host;
    OnboardingOverlayView *overlay = makeOverlay(&host, false);
    QVERIFY(overlay->hasGradientClock());
    // Hiding the parent hides the overlay too, and the clock has to stop without any scheduler
    // advance.
    host.hide();
    QVERIFY(!overlay->hasGradientClock());
}

void OnboardingTest::close_leavesTheFlagUnsetAndRunsNothing()
{
    OnboardingWindowController controller;
    controller.setReduceMotion(true);
    int completions = 0;
    controller.show(nullptr, [&completions] { ++completions; });
    QVERIFY(controller.window());
    QVERIFY(controller.window()->isVisible());
    QCOMPARE(controller.window()->geometry(), QGuiApplication::primaryScreen()->geometry());
    QVERIFY(controller.window()->windowFlags().testFlag(Qt::FramelessWindowHint));
    QVERIFY(controller.window()->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    QVERIFY(controller.overlay()->signInForm());

    QTest::mouseClick(controller.overlay()->closeButton(), Qt::LeftButton);
    QVERIFY(controller.isFadingOut());
    m_scheduler->advance(150);
    QVERIFY(controller.window()->windowOpacity() < 1.0);
    m_scheduler->advance(200);
    // After 350 ms the window may be hidden yet still waiting for the event loop to delete it, so
    // both states pass here.
    QVERIFY(controller.window() == nullptr || controller.window()->isHidden());
    QTRY_VERIFY(!controller.window());
    // Looks for the key itself, since even a stored false would mean that closing wrote something.
    QVERIFY(!m_settings->contains(OnboardingWindowController::completedKey()));
    QCOMPARE(completions, 0);
}

void OnboardingTest::completion_storesTheFlagRunsTheActionAndFades()
{
    OnboardingWindowController controller;
    controller.setReduceMotion(true);
    bool flagSetBeforeCompletion = false;
    int completions = 0;
    controller.show(nullptr, [&] {
        // Read inside the action, because code run on completion must already find the flag
        // stored.
        flagSetBeforeCompletion = m_settings->boolean(OnboardingWindowController::completedKey(), false);
        ++completions;
    });
    controller.overlay()->signInCompleted();
    QCOMPARE(completions, 1);
    QVERIFY(flagSetBeforeCompletion);
    QVERIFY(controller.isFadingOut());
    m_scheduler->advance(400);
    QTRY_VERIFY(!controller.window());
    // Counted again after the fade, as closing the window must not run the action a second time.
    QCOMPARE(completions, 1);
}

void OnboardingTest::secondShow_whileOpenOrFading_opensNoSecondWindow()
{
    OnboardingWindowController controller;
    controller.setReduceMotion(true);
    int firstCompletions = 0;
    controller.show(nullptr, [&firstCompletions] { ++firstCompletions; });
    // QPointer turns null when the window is deleted, which makes the disappearance below
    // observable.
    QPointer<QWidget> first = controller.window();
    controller.show(nullptr, [] {});
    QCOMPARE(controller.window(), first.data());

    controller.dismissWindow();
    m_scheduler->advance(350);
    // The fade is over but no event loop has run since, so the old window still occupies the
    // controller and show() keeps it.
    controller.show(nullptr, [] {});
    QCOMPARE(controller.window(), first.data());
    QTRY_VERIFY(!first);

    controller.show(nullptr, [] {});
    QVERIFY(controller.window());
    QVERIFY(controller.window()->isVisible());
}

void OnboardingTest::browserSignIn_shrinksToACentredMovableWindow()
{
    OnboardingWindowController controller;
    controller.setReduceMotion(false);
    controller.show(nullptr, [] {});
    auto *window = qobject_cast<OnboardingWindow *>(controller.window());
    QVERIFY(window);
    QVERIFY(!window->isMovable());
    m_scheduler->advance(2000);

    controller.overlay()->awaitingExternalAuth();
    m_scheduler->advance(599);
    QCOMPARE(window->geometry(), QGuiApplication::primaryScreen()->geometry());
    // The first millisecond starts the shrink and the other 300 land in the middle of it. The
    // window is movable before it reaches its final size.
    m_scheduler->advance(1 + 300);
    QVERIFY(window->isMovable());
    QVERIFY(window->width() < QGuiApplication::primaryScreen()->geometry().width());
    m_scheduler->advance(400);
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    QCOMPARE(window->size(), QSize(540, 660));
    QCOMPARE(window->geometry().center(), screen.center());
    // Brings the total to 1400 ms, when the background is removed, which must not change the
    // window's size.
    m_scheduler->advance(100);
    QVERIFY(controller.overlay()->backgroundRemoved());
    QCOMPARE(window->size(), QSize(540, 660));
}

// Creates the application object that widgets need before it runs the tests. The moc output is
// included below because the Q_OBJECT class is defined in a source file.
QTEST_MAIN(OnboardingTest)
#include "tst_onboarding.moc"
