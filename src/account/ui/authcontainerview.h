// The sign-in form: the e-mail step, the code step and the name step over one sign-in flow, as a sheet
// of its own or inside the onboarding overlay.
#pragma once

#include <theme/ui/animatedvalue.h>

#include <account/identityclient.h>

#include <core/scheduler.h>

#include <QDialog>
#include <QPointer>
#include <QPushButton>
#include <QWidget>
#include <functional>
#include <optional>

class QGraphicsOpacityEffect;
class QLabel;
class QLineEdit;
class QScrollArea;

namespace tolvu::account {
class AuthFlowManager;
class AuthManager;
class ResendCooldownTimer;
} // namespace tolvu::account

namespace tolvu::account::ui {

class ActivityIndicator;
class OTPPinInputView;

enum class AuthViewMode { sheet, onboarding };

// The image of the "Continue with Google" button, from the application's images.
QPixmap googleLogo(int size, qreal devicePixelRatio = 1.0);

// A button whose label is an optional icon (or a small progress indicator in its place) and a text,
// filling the button's width.
class AuthButton final : public QPushButton
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AuthButton)

public:
    enum class Look { bordered, prominent };

    AuthButton(const QString &text, Look look, QWidget *parent = nullptr);

    void setIconPixmap(const QPixmap &pixmap);
    void setBusy(bool busy);
    bool isBusy() const { return m_busy; }
    QLabel *textLabel() const { return m_text; }
    void applyLook();

protected:
    void changeEvent(QEvent *event) override;

private:
    Look m_look;
    bool m_busy = false;
    bool m_applyingLook = false;
    QLabel *m_icon = nullptr;
    ActivityIndicator *m_spinner = nullptr;
    QLabel *m_text = nullptr;
};

class AuthContainerView final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AuthContainerView)

public:
    enum class Step { email, code, name };

    // Callbacks, not signals: whether the owner gives one changes what the view does (a sheet without
    // onComplete asks to be dismissed), and the one owner is the whole audience.
    struct Actions
    {
        // Run when a sign-in completes; without it the view asks to be dismissed instead.
        std::function<void()> onComplete;
        // Run when the person must go on outside the application: a code went out, a browser sign-in starts.
        std::function<void()> onAwaitingExternalAuth;
    };

    static constexpr QSize sheetSize{400, 560};
    static constexpr int cooldownSeconds = 60;

    // The client and the manager must outlive the view. Without a scheduler the process-wide one is used.
    AuthContainerView(IdentityClient *identityClient, AuthManager *authManager, AuthViewMode mode = AuthViewMode::sheet,
                      Actions actions = {}, core::Scheduler *scheduler = nullptr, QWidget *parent = nullptr);
    ~AuthContainerView() override;

    AuthViewMode mode() const { return m_mode; }
    AuthFlowManager *flowManager() const { return m_flow; }
    ResendCooldownTimer *cooldownTimer() const { return m_cooldown; }

    // The step the flow's flags choose now.
    Step step() const;
    // The step shown, and while a change of step runs, the one leaving (else null).
    QWidget *stepWidget(Step step) const;
    QWidget *leavingStep() const;
    double transitionProgress() const { return m_transition.value(); }

    // Sheet mode only; null in onboarding mode.
    QWidget *titleBar() const { return m_titleBar; }
    QPushButton *cancelButton() const { return m_cancel; }
    QLabel *productLabel() const { return m_product; }
    QLabel *subtitleLabel() const { return m_subtitle; }

    AuthButton *googleButton() const { return m_google; }
    AuthButton *appleButton() const { return m_apple; }
    QPushButton *browserCancelButton() const { return m_browserCancel; }
    QLineEdit *emailField() const { return m_emailField; }
    AuthButton *continueButton() const { return m_continue; }
    QLabel *codeSentLabel() const { return m_codeSent; }
    OTPPinInputView *codeInput() const { return m_codeInput; }
    AuthButton *verifyButton() const { return m_verify; }
    QPushButton *resendButton() const { return m_resend; }
    QLabel *countdownLabel() const { return m_countdown; }
    QPushButton *differentEmailButton() const { return m_differentEmail; }
    QLineEdit *firstNameField() const { return m_firstName; }
    QLineEdit *lastNameField() const { return m_lastName; }
    AuthButton *nameContinueButton() const { return m_nameContinue; }
    // The error row of a step; shown only while the flow holds an error.
    QWidget *errorRow(Step step) const;
    QString errorText() const;

    // The completion: refreshes the manager, stops the countdown, then onComplete or the dismiss request.
    void handleAuthComplete();

signals:
    // The sheet's Cancel, or a completion without onComplete.
    void dismissRequested();

protected:
    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    QWidget *buildEmailStep();
    QWidget *buildCodeStep();
    QWidget *buildNameStep();
    QWidget *makeErrorRow();
    QWidget *fieldGroup(const QString &label, QLineEdit *field);

    void sendCode();
    void resendCode();
    void verify();
    void submitName();
    void signInWithGoogle();
    void signInWithApple();
    void changeAddress();
    void currentUserChanged();

    void refresh();
    void followStep();
    void placeSteps();
    void applyColors();

    IdentityClient *m_identityClient;
    QPointer<AuthManager> m_authManager;
    AuthViewMode m_mode;
    Actions m_actions;
    core::Scheduler *m_scheduler;
    AuthFlowManager *m_flow = nullptr;
    ResendCooldownTimer *m_cooldown = nullptr;
    bool m_shown = false;
    std::optional<IdentityUser> m_seenUser;

    Step m_step = Step::email;
    QPointer<QWidget> m_leaving;
    int m_direction = 1;
    theme::ui::AnimatedValue m_transition;

    QWidget *m_titleBar = nullptr;
    QLabel *m_titleText = nullptr;
    QPushButton *m_cancel = nullptr;
    QScrollArea *m_scroll = nullptr;
    QLabel *m_product = nullptr;
    QLabel *m_subtitle = nullptr;
    QWidget *m_stage = nullptr;
    QWidget *m_emailStep = nullptr;
    QWidget *m_codeStep = nullptr;
    QWidget *m_nameStep = nullptr;

    AuthButton *m_google = nullptr;
    AuthButton *m_apple = nullptr;
    QPushButton *m_browserCancel = nullptr;
    QLineEdit *m_emailField = nullptr;
    AuthButton *m_continue = nullptr;
    QLabel *m_codeSent = nullptr;
    OTPPinInputView *m_codeInput = nullptr;
    AuthButton *m_verify = nullptr;
    QPushButton *m_resend = nullptr;
    QLabel *m_countdown = nullptr;
    QPushButton *m_differentEmail = nullptr;
    QLineEdit *m_firstName = nullptr;
    QLineEdit *m_lastName = nullptr;
    AuthButton *m_nameContinue = nullptr;
    QList<QWidget *> m_errorRows;
    QList<QLabel *> m_errorTexts;
    QList<QLabel *> m_secondaryLabels;
    QList<QLabel *> m_tertiaryLabels;
    QList<QLineEdit *> m_fields;
};

// The sign-in form as a 400 × 560 sheet that closes itself once a sign-in completes.
class AuthSheet final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AuthSheet)

public:
    AuthSheet(IdentityClient *identityClient, AuthManager *authManager, QWidget *parent = nullptr);
    AuthContainerView *view() const { return m_view; }

private:
    AuthContainerView *m_view;
};

} // namespace tolvu::account::ui
