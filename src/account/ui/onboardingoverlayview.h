// The onboarding overlay: a scrim and a slowly moving blurred mesh gradient over the whole screen, and
// a card with the greeting and the sign-in form, shown in a staged entrance.
#pragma once

#include <theme/ui/animatedvalue.h>

#include <core/scheduler.h>

#include <QAbstractButton>
#include <QImage>
#include <QPointer>
#include <QWidget>
#include <functional>

class QGraphicsOpacityEffect;

namespace tolvu::account::ui {

class OnboardingCard;

// The card's close button: an "xmark" in a 26 × 26 circle.
class OnboardingCloseButton final : public QAbstractButton
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(OnboardingCloseButton)

public:
    explicit OnboardingCloseButton(QWidget *parent = nullptr);
    void setOpacity(double opacity);
    QSize sizeHint() const override { return {26, 26}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    double m_opacity = 1;
};

class OnboardingOverlayView final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(OnboardingOverlayView)

public:
    // Callbacks, not signals: whether the owner gives one changes the view (no close button without
    // onDismiss), and the one owner is the whole audience.
    struct Actions
    {
        // The sign-in form reported a signed-in user.
        std::function<void()> onComplete;
        // The close button; without it there is no close button.
        std::function<void()> onDismiss;
        // 0.6 s after a sign-in in the web browser began.
        std::function<void()> onAwaitingExternalAuth;
    };

    static constexpr QSize cardSize{440, 560};

    OnboardingOverlayView(Actions actions, bool reduceMotion, QWidget *parent = nullptr);
    ~OnboardingOverlayView() override;

    // The sign-in form under the greeting; the overlay takes it. Until one is given a placeholder stands there.
    void setSignInForm(QWidget *form);
    QWidget *signInForm() const;

    // What the sign-in form reports: a signed-in user, and a sign-in in the web browser about to begin.
    void signInCompleted();
    void awaitingExternalAuth();

    bool reduceMotion() const { return m_reduceMotion; }
    bool showOverlay() const { return m_showOverlay; }
    bool showGradient() const { return m_showGradient; }
    bool showCard() const { return m_showCard; }
    bool showTitle() const { return m_showTitle; }
    bool showSubtitle() const { return m_showSubtitle; }
    bool showAuth() const { return m_showAuth; }
    bool backgroundRemoved() const { return m_backgroundRemoved; }
    float gradientTime() const { return m_gradientTime; }
    bool hasGradientClock() const { return m_clock.isActive(); }

    // What is drawn now, 0 to 1, following the flags with their animations.
    double overlayOpacity() const { return m_overlay.value(); }
    double gradientOpacity() const { return m_gradient.value(); }
    double cardOpacity() const { return m_card.value(); }
    double titleOpacity() const { return m_title.value(); }
    double subtitleOpacity() const { return m_subtitle.value(); }
    double authOpacity() const { return m_auth.value(); }

    OnboardingCard *card() const { return m_cardWidget; }
    // Null without an onDismiss action.
    QAbstractButton *closeButton() const;

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void startEntrance();
    void stopClock();
    void placeCard();
    void updateGradientImage();
    void refreshCard();

    Actions m_actions;
    bool m_reduceMotion = false;
    bool m_appeared = false;
    bool m_showOverlay = false;
    bool m_showGradient = false;
    bool m_showCard = false;
    bool m_showTitle = false;
    bool m_showSubtitle = false;
    bool m_showAuth = false;
    bool m_backgroundRemoved = false;
    float m_gradientTime = 0;
    core::Timer m_clock{this};
    theme::ui::AnimatedValue m_overlay;
    theme::ui::AnimatedValue m_gradient;
    theme::ui::AnimatedValue m_card;
    theme::ui::AnimatedValue m_title;
    theme::ui::AnimatedValue m_subtitle;
    theme::ui::AnimatedValue m_auth;
    QImage m_gradientImage;
    QImage m_cardShadow;
    OnboardingCard *m_cardWidget = nullptr;
};

// The card: greeting, second line and the sign-in form; drawn by the overlay's state.
class OnboardingCard final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(OnboardingCard)

public:
    explicit OnboardingCard(bool closable, QWidget *parent = nullptr);

    void setForm(QWidget *form);
    QWidget *form() const { return m_form; }
    OnboardingCloseButton *closeButton() const { return m_close; }
    // Opacity of the card, and of the greeting, the second line and the form within it.
    void setPresentation(double card, double title, double subtitle, double form);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QFont titleFont() const;
    QFont subtitleFont() const;
    int headerBottom() const;
    void placeForm();

    double m_cardOpacity = 0;
    double m_titleOpacity = 0;
    double m_subtitleOpacity = 0;
    double m_formOpacity = 0;
    QPointer<QWidget> m_form;
    QWidget *m_formHost = nullptr;
    QGraphicsOpacityEffect *m_formEffect = nullptr;
    OnboardingCloseButton *m_close = nullptr;
};

} // namespace tolvu::account::ui
