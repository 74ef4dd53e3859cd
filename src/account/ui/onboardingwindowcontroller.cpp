/*
 * Runs one onboarding session in its own top-level window. show() builds the window, the overlay
 * and two animated values, one for geometry and one for opacity, and hands the overlay callbacks
 * that lead back here. A browser sign-in leads to shrinkToWindow(), and both completing and
 * dismissing end in dismissWindow(). The window pointer is the shared state: while it is set,
 * show() does nothing, and the animation steps check it before touching the window.
 */
#include "onboardingwindowcontroller.h"

#include "onboardingoverlayview.h"
#include <theme/ui/reducedmotion.h>

#include <account/onboardingstate.h>

#include <QGuiApplication>
#include <QMouseEvent>
#include <QScreen>
#include <QVBoxLayout>
#include <QWindow>

namespace tolvu::account::ui {

OnboardingWindow::OnboardingWindow(QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    // Lets the desktop show wherever the children leave pixels transparent; otherwise the window
    // would first be filled with its background.
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_NoSystemBackground);
    setWindowTitle(tr("Welcome to Tolvu"));
}

void OnboardingWindow::mousePressEvent(QMouseEvent *event)
{
    // Reaches the window only where no control took the click: the card's background.
    if (m_movable && event->button() == Qt::LeftButton && windowHandle()) {
        // Hands the drag to the window system, which needs the native window; windowHandle() is
        // null until that exists.
        windowHandle()->startSystemMove();
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

OnboardingWindowController::OnboardingWindowController(QObject *parent) : QObject(parent) {}

OnboardingWindowController::~OnboardingWindowController()
{
    // The animated values were built on the window, so they go before it.
    m_geometry.reset();
    m_opacity.reset();
    delete m_window;
}

QString OnboardingWindowController::completedKey()
{
    return onboardingCompletedKey();
}

OnboardingOverlayView *OnboardingWindowController::overlay() const
{
    // Looked up on demand, so no second pointer has to be cleared when the window goes.
    return m_window ? m_window->findChild<OnboardingOverlayView *>() : nullptr;
}

void OnboardingWindowController::show(QWidget *mainWindow, std::function<void()> completion)
{
    if (m_window)
        return;
    QScreen *screen = mainWindow && mainWindow->window() ? mainWindow->window()->screen() : nullptr;
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;

    // Stored only after the checks above, so a refused call leaves the running session's
    // completion in place.
    m_completion = std::move(completion);
    auto *window = new OnboardingWindow;
    window->setScreen(screen);
    m_window = window;
    m_fadingOut = false;

    QPointer<OnboardingWindowController> weakSelf(this);
    OnboardingOverlayView::Actions actions;
    actions.onComplete = [this] { finishOnboarding(); };
    actions.onDismiss = [this] { cancelOnboarding(); };
    // This call comes after a delay, so it holds a guarded pointer in case the controller is gone
    // by then.
    actions.onAwaitingExternalAuth = [weakSelf] {
        if (weakSelf)
            weakSelf->shrinkToWindow();
    };
    auto *overlay = new OnboardingOverlayView(std::move(actions), m_reduceMotion.value_or(theme::ui::reducesMotion()),
                                              window);
    if (m_formFactory) {
        if (QWidget *form = m_formFactory(overlay))
            overlay->setSignInForm(form);
    }
    auto *layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(overlay);

    m_geometry = std::make_unique<theme::ui::AnimatedValue>(window, 0.0, [this] {
        if (!m_window)
            return;
        const double t = m_geometry->value();
        // Each edge runs linearly and is rounded to whole pixels: a width going from 1920 to 540
        // is 1230 at t = 0.5.
        const auto mix = [t](int from, int to) { return int(std::lround(from + (to - from) * t)); };
        m_window->setGeometry(mix(m_geometryFrom.x(), m_geometryTo.x()), mix(m_geometryFrom.y(), m_geometryTo.y()),
                              mix(m_geometryFrom.width(), m_geometryTo.width()),
                              mix(m_geometryFrom.height(), m_geometryTo.height()));
    });
    m_opacity = std::make_unique<theme::ui::AnimatedValue>(window, 1.0, [this] {
        if (m_window)
            m_window->setWindowOpacity(m_opacity->value());
    });

    window->setGeometry(screen->geometry());
    window->show();
    window->raise();
    window->activateWindow();
}

void OnboardingWindowController::shrinkToWindow()
{
    if (!m_window)
        return;
    QScreen *screen = m_window->screen() ? m_window->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    m_window->setMovable(true);
    const QRect frame = screen->geometry();
    // Starts from where the window is now, so a repeated call continues from there instead of
    // jumping back to full screen.
    m_geometryFrom = m_window->geometry();
    // QRect::center() rounds down, hence the + 1: on a 1920 × 1080 screen at 0, 0 x is 959 + 1 -
    // 270 = 690, leaving 690 on both sides.
    m_geometryTo = QRect(QPoint(frame.center().x() + 1 - smallWindowSize.width() / 2,
                                frame.center().y() + 1 - smallWindowSize.height() / 2),
                         smallWindowSize);
    m_geometry->set(0);
    m_geometry->animateTo(1, theme::ui::AnimationCurve::easeInOut(0.65));
}

void OnboardingWindowController::dismissWindow()
{
    if (!m_window)
        return;
    m_fadingOut = true;
    m_opacity->animateTo(0, theme::ui::AnimationCurve::easeInOut(0.3), 0, [this] {
        if (!m_window)
            return;
        m_window->hide();
        // Released on a later turn, after the animation's own step has returned.
        QMetaObject::invokeMethod(
            this,
            [this] {
                m_geometry.reset();
                m_opacity.reset();
                if (m_window)
                    m_window->deleteLater();
                // Only from here on can show() open a new window.
                m_window = nullptr;
                m_fadingOut = false;
            },
            Qt::QueuedConnection);
    });
}

void OnboardingWindowController::finishOnboarding()
{
    // Recorded before the completion runs, so the completion already finds onboarding marked as
    // done.
    markOnboardingCompleted();
    if (m_completion)
        m_completion();
    dismissWindow();
}

void OnboardingWindowController::cancelOnboarding()
{
    // Neither records completion nor calls the completion handler.
    dismissWindow();
}

} // namespace tolvu::account::ui
