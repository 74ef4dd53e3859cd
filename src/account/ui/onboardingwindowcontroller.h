// Opens the onboarding overlay in a frameless, see-through window over the whole screen, turns it into a
// small floating card while a browser sign-in runs, and fades it out when onboarding ends.
#pragma once

#include <theme/ui/animatedvalue.h>

#include <QObject>
#include <QPointer>
#include <QRect>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

namespace tolvu::account::ui {

class OnboardingOverlayView;

// Frameless, see-through, above other windows; dragged by its background once it is small.
class OnboardingWindow final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(OnboardingWindow)

public:
    explicit OnboardingWindow(QWidget *parent = nullptr);
    bool isMovable() const { return m_movable; }
    void setMovable(bool movable) { m_movable = movable; }

protected:
    void mousePressEvent(QMouseEvent *event) override;

private:
    bool m_movable = false;
};

class OnboardingWindowController final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(OnboardingWindowController)

public:
    // Makes the sign-in form for a new overlay; the form reports through the overlay's
    // signInCompleted() and awaitingExternalAuth().
    using SignInFormFactory = std::function<QWidget *(OnboardingOverlayView *overlay)>;

    static constexpr QSize smallWindowSize{540, 660};

    explicit OnboardingWindowController(QObject *parent = nullptr);
    ~OnboardingWindowController() override;

    // The preference that records that onboarding is done; nothing writes it false.
    static QString completedKey();

    void setSignInFormFactory(SignInFormFactory factory) { m_formFactory = std::move(factory); }
    // Tests fix the motion setting; else the desktop's is read.
    void setReduceMotion(std::optional<bool> reduceMotion) { m_reduceMotion = reduceMotion; }

    // Opens the full-screen window on the screen of the main window (else the primary screen),
    // unless a window exists, also one still fading out, or there is no screen.
    void show(QWidget *mainWindow, std::function<void()> completion);
    // 540 × 660 in the middle of its screen, floating and movable, animated over 0.65 s.
    void shrinkToWindow();
    // Fades out over 0.3 s, hides the window and releases it on a later turn.
    void dismissWindow();

    QWidget *window() const { return m_window; }
    OnboardingOverlayView *overlay() const;
    bool isFadingOut() const { return m_fadingOut; }

private:
    void finishOnboarding();
    void cancelOnboarding();

    QPointer<OnboardingWindow> m_window;
    std::function<void()> m_completion;
    SignInFormFactory m_formFactory;
    std::optional<bool> m_reduceMotion;
    bool m_fadingOut = false;
    QRect m_geometryFrom;
    QRect m_geometryTo;
    std::unique_ptr<theme::ui::AnimatedValue> m_geometry;
    std::unique_ptr<theme::ui::AnimatedValue> m_opacity;
};

} // namespace tolvu::account::ui
