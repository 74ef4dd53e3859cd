/*
 * Builds the sign-in form, whose e-mail, code and name pages share one stage. Edits and clicks go
 * to the flow object, whose change signals call refresh(); that copies the flow's state into the
 * widgets and, through followStep(), slides in the page that state asks for. Which page is shown
 * is thus derived from the flow and not chosen by the click handlers. A finished sign-in arrives
 * as a completion from the flow or as a new user on the identity client, and both end in
 * handleAuthComplete(). The callbacks hold guarded pointers because an operation can outlive the
 * form. AuthSheet puts the same form in a dialog of fixed size.
 */
#include "authcontainerview.h"

#include "activityindicator.h"
#include "otppininputview.h"

#include <account/authflowmanager.h>
#include <account/authmanager.h>
#include <account/resendcooldowntimer.h>
#include <core/text.h>
#include <theme/ui/controlstyle.h>
#include <theme/ui/textcontrast.h>
#include <theme/ui/symbolicon.h>
#include <theme/ui/viewstyle.h>

#include <QEvent>
#include <QFrame>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QScopedValueRollback>
#include <QScrollArea>
#include <QSvgRenderer>
#include <QVBoxLayout>

namespace tolvu::account::ui {

namespace {

constexpr qint64 kStepChangeMs = 300;
constexpr int kEmailStepWidth = 300;
constexpr int kCodeStepWidth = 320;

// Adding the label to the list is what lets applyColors() tint it, both at first and after each
// palette change. The list must therefore be one of the view's two label lists, filled before
// applyColors() first runs.
QLabel *captionLabel(const QString &text, QList<QLabel *> &colourList)
{
    QLabel *label = theme::ui::styledLabel(text, theme::ui::TextStyle::Caption);
    colourList.append(label);
    return label;
}

QPushButton *plainButton(const QString &text)
{
    auto *button = new QPushButton(text);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setFont(theme::ui::textStyleFont(theme::ui::TextStyle::Callout));
    return button;
}

// A step's page: a column of 16 px gaps.
QVBoxLayout *stepColumn(QWidget *step)
{
    auto *box = new QVBoxLayout(step);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(16);
    return box;
}

// A step's centred headline over its caption.
void addStepHeading(QVBoxLayout *box, const QString &title, QLabel *caption)
{
    auto *heading = new QVBoxLayout;
    heading->setSpacing(6);
    QLabel *headline = theme::ui::styledLabel(title, theme::ui::TextStyle::Headline);
    headline->setAlignment(Qt::AlignHCenter);
    caption->setAlignment(Qt::AlignHCenter);
    heading->addWidget(headline);
    heading->addWidget(caption);
    box->addLayout(heading);
}

// Equal stretches on both sides keep the widget at its own width in the middle, and the gap is
// shared evenly when the widget is hidden or resized.
QHBoxLayout *centredRow(QWidget *widget)
{
    auto *row = new QHBoxLayout;
    row->addStretch();
    row->addWidget(widget);
    row->addStretch();
    return row;
}

// Holds the three steps and lays the shown one (and, during a change, the leaving one) out centred
// at its own maximum width.
class AuthStepStage final : public QWidget
{
public:
    using Place = std::function<void()>;
    explicit AuthStepStage(QWidget *parent) : QWidget(parent) {}

    // The page that decides the stage's size. followStep() switches it to the entering page at the
    // start of a change, so the stage takes the new height while the old page is still sliding
    // out.
    QWidget *current = nullptr;
    // Positions the pages. It may be empty while the form is being built, hence the tests before
    // each call.
    Place place;

    // The wish is raised to 320 and then capped by the page's own maximum: the e-mail page,
    // limited to 300, gives min(300, 320) = 300, while a code page asking for 280 gives 320. The
    // plain size hint stands in for the height when the page has no height-for-width, which Qt
    // reports as -1.
    QSize sizeHint() const override
    {
        if (!current)
            return {};
        const int width = std::min(current->maximumWidth(), std::max(current->sizeHint().width(), kCodeStepWidth));
        return {width, current->heightForWidth(width) > 0 ? current->heightForWidth(width) : current->sizeHint().height()};
    }
    // A zero width lets the form become narrower than the page would like, while the full height
    // makes the scroll area scroll instead of squashing the page.
    QSize minimumSizeHint() const override { return {0, sizeHint().height()}; }

    // The steps are not in a layout of the stage: a step whose size changes (fonts and styles arrive
    // once the form sits in its window) asks the stage to grow with it.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Qt posts LayoutRequest to a page when its layout becomes invalid, and without this
        // filter no layout above would hear of it. The event still goes on to the page, which
        // needs it for its own layout.
        if (event->type() == QEvent::LayoutRequest && watched->parent() == this) {
            updateGeometry();
            if (place)
                place();
        }
        return QWidget::eventFilter(watched, event);
    }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QWidget::resizeEvent(event);
        if (place)
            place();
    }
};

} // namespace

// The pixmap is allocated in device pixels but painted in logical ones: size 16 at ratio 2 makes a
// 32 by 32 pixmap, drawn through a 16 by 16 rectangle. The transparent fill is needed because a
// new pixmap's contents are undefined.
QPixmap googleLogo(int size, qreal devicePixelRatio)
{
    QPixmap pixmap(QSize(size, size) * devicePixelRatio);
    pixmap.setDevicePixelRatio(devicePixelRatio);
    pixmap.fill(Qt::transparent);
    QSvgRenderer renderer(QStringLiteral(":/tolvu/account/GoogleLogo.svg"));
    QPainter painter(&pixmap);
    renderer.render(&painter, QRectF(0, 0, size, size));
    return pixmap;
}

// ---- AuthButton

AuthButton::AuthButton(const QString &text, Look look, QWidget *parent) : QPushButton(parent), m_look(look)
{
    setCursor(Qt::PointingHandCursor);
    // The caption lives in a child label and the button's own text stays empty, so assistive tools
    // get the name from here.
    setAccessibleName(text);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(12, 8, 12, 8);
    row->setSpacing(look == Look::prominent ? 6 : 8);
    row->addStretch();
    m_icon = new QLabel;
    m_icon->setFixedSize(16, 16);
    m_icon->setVisible(false);
    m_spinner = new ActivityIndicator(14);
    m_spinner->setVisible(false);
    m_text = new QLabel(text);
    m_text->setFont(theme::ui::textStyleFont(theme::ui::TextStyle::Body, QFont::Medium));
    // The parts lie on top of the button; letting the mouse through them keeps clicks on the icon,
    // spinner or caption working as clicks on the button.
    for (QWidget *part : {static_cast<QWidget *>(m_icon), static_cast<QWidget *>(m_spinner),
                          static_cast<QWidget *>(m_text)}) {
        part->setAttribute(Qt::WA_TransparentForMouseEvents);
        row->addWidget(part, 0, Qt::AlignVCenter);
    }
    row->addStretch();
    // 20 px for the content plus the 8 px margins above and below it, 36 px in all.
    setMinimumHeight(20 + 16);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    applyLook();
}

// A pixmap given while the button is busy is kept but stays hidden; setBusy(false) then shows it.
void AuthButton::setIconPixmap(const QPixmap &pixmap)
{
    m_icon->setPixmap(pixmap);
    m_icon->setVisible(!pixmap.isNull() && !m_busy);
}

// The spinner takes the icon's place. This does not disable the button; refresh() does that
// separately.
void AuthButton::setBusy(bool busy)
{
    m_busy = busy;
    m_spinner->setVisible(busy);
    m_icon->setVisible(!m_icon->pixmap().isNull() && !busy);
}

void AuthButton::applyLook()
{
    // A style sheet changes the palette, which calls here again.
    if (m_applyingLook)
        return;
    // Stays set until the function returns, so it covers the label's and spinner's changes below
    // as well as the button's own style sheet.
    const QScopedValueRollback<bool> applying(m_applyingLook, true);
    const QPalette pal = palette();
    const QColor accent = pal.color(QPalette::Highlight);
    if (m_look == Look::prominent) {
        const QColor text = pal.color(QPalette::HighlightedText);
        QColor disabled = accent;
        disabled.setAlphaF(0.45f);
        setStyleSheet(QStringLiteral("QPushButton { background: %1; border: none; border-radius: 8px; }"
                                     "QPushButton:pressed { background: %2; }"
                                     "QPushButton:disabled { background: %3; }")
                          .arg(theme::ui::cssRgba(accent), theme::ui::cssRgba(accent.darker(115)),
                               theme::ui::cssRgba(disabled)));
        m_text->setStyleSheet(QStringLiteral("color: %1;").arg(theme::ui::cssRgba(text)));
        m_spinner->setColor(text);
    } else {
        const QColor fill = theme::ui::quaternaryFill(pal);
        const QColor edge = theme::ui::ControlStyle::edgeColor(pal);
        // The edge colour serves twice, as the border and as the fill while pressed. There is no
        // disabled rule here, so the disabled state shows through the dimmed caption below.
        setStyleSheet(
            QStringLiteral("QPushButton { background: %1; border: 1px solid %2; border-radius: 8px; }"
                           "QPushButton:pressed { background: %2; }")
                .arg(theme::ui::cssRgba(fill), theme::ui::cssRgba(edge)));
        QColor text = pal.color(QPalette::WindowText);
        if (!isEnabled())
            text.setAlphaF(0.4f);
        m_text->setStyleSheet(QStringLiteral("color: %1;").arg(theme::ui::cssRgba(text)));
        m_spinner->setColor(pal.color(QPalette::WindowText));
    }
}

void AuthButton::changeEvent(QEvent *event)
{
    QPushButton::changeEvent(event);
    // The enabled state matters as well as the palette, because the bordered look works out its
    // caption's alpha from isEnabled() and no style sheet rule would do it.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::EnabledChange)
        applyLook();
}

// ---- AuthContainerView

AuthContainerView::AuthContainerView(IdentityClient *identityClient, AuthManager *authManager, AuthViewMode mode,
                                     Actions actions, core::Scheduler *scheduler, QWidget *parent)
    : QWidget(parent), m_identityClient(identityClient), m_authManager(authManager), m_mode(mode),
      m_actions(std::move(actions)), m_scheduler(scheduler), m_transition(this, 1, [this] { placeSteps(); })
{
    // Both must exist before the pages are built, since the build functions connect widgets to the
    // flow and refresh() reads the cooldown. As children of the view they go with it, except when
    // the destructor releases a busy flow.
    m_flow = new AuthFlowManager(identityClient, scheduler, this);
    m_cooldown = new ResendCooldownTimer(scheduler, this);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    // The title bar, its Cancel button and later the subtitle are made in sheet mode alone. In
    // other modes these pointers stay null, which is why applyColors() and refresh() test them.
    if (m_mode == AuthViewMode::sheet) {
        m_titleBar = new QWidget;
        auto *bar = new QHBoxLayout(m_titleBar);
        bar->setContentsMargins(24, 16, 24, 16);
        m_titleText = theme::ui::styledLabel(tr("Sign In"), theme::ui::TextStyle::Title3, {}, nullptr,
                                             QFont::DemiBold);
        bar->addWidget(m_titleText);
        bar->addStretch();
        m_cancel = plainButton(tr("Cancel"));
        m_cancel->setFont(theme::ui::textStyleFont(theme::ui::TextStyle::Body));
        bar->addWidget(m_cancel);
        layout->addWidget(m_titleBar);
        auto *divider = new QFrame;
        divider->setFrameShape(QFrame::HLine);
        divider->setFrameShadow(QFrame::Plain);
        layout->addWidget(divider);
        connect(m_cancel, &QPushButton::clicked, this, &AuthContainerView::dismissRequested);
    }

    m_scroll = new QScrollArea;
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->viewport()->setAutoFillBackground(false);
    auto *content = new QWidget;
    content->setAutoFillBackground(false);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(20);

    if (m_mode == AuthViewMode::sheet) {
        auto *header = new QVBoxLayout;
        header->setContentsMargins(0, 12, 0, 0);
        header->setSpacing(4);
        QFont serif(QStringLiteral("serif"));
        serif.setStyleHint(QFont::Serif);
        // Scales the product name with the body font: 28 px goes with a 13 px body, and a 15 px
        // body gives 28 * 15 / 13 = 32.3, rounded to 32.
        serif.setPixelSize(int(std::lround(28 * theme::ui::textStyleFont(theme::ui::TextStyle::Body).pixelSize() / 13.0)));
        serif.setBold(true);
        m_product = new QLabel(QStringLiteral("Tolvu"));
        m_product->setFont(serif);
        m_product->setAlignment(Qt::AlignHCenter);
        m_subtitle = theme::ui::styledLabel(QString(), theme::ui::TextStyle::Subheadline);
        m_subtitle->setAlignment(Qt::AlignHCenter);
        m_secondaryLabels.append(m_subtitle);
        header->addWidget(m_product);
        header->addWidget(m_subtitle);
        column->addLayout(header);
    }

    auto *stage = new AuthStepStage(content);
    m_stage = stage;
    // Each build function appends one error row, and errorRow() finds it by the step's numeric
    // value. The calls must therefore stay in the order of the Step values.
    m_emailStep = buildEmailStep();
    m_codeStep = buildCodeStep();
    m_nameStep = buildNameStep();
    // The pages sit directly on the stage without a layout, so the stage's event filter and
    // placeSteps() do a layout's work. Each page needs its own opacity effect for the cross-fade,
    // and all start hidden so that just the first step is shown below.
    for (QWidget *step : {m_emailStep, m_codeStep, m_nameStep}) {
        step->setParent(m_stage);
        step->installEventFilter(m_stage);
        step->setGraphicsEffect(new QGraphicsOpacityEffect(step));
        step->setVisible(false);
    }
    // These limits do more than cap the pages: the stage's size hint and placeSteps() both read
    // them to choose the page width.
    m_emailStep->setMaximumWidth(kEmailStepWidth);
    m_codeStep->setMaximumWidth(kCodeStepWidth);
    m_nameStep->setMaximumWidth(kEmailStepWidth);
    // Set once all three pages exist, because placeSteps() dereferences them and a resize of the
    // stage may call it at any time from here on.
    stage->place = [this] { placeSteps(); };
    column->addWidget(m_stage);
    column->addStretch();
    m_scroll->setWidget(content);
    // Over the onboarding card the form shows the card through it.
    content->setAutoFillBackground(false);
    m_scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    layout->addWidget(m_scroll, 1);

    if (m_mode == AuthViewMode::sheet)
        setFixedSize(sheetSize);

    // One handler for every signal works because refresh() rereads the whole state and does not
    // care which part changed. The braced list needs all its signals to have the same signature.
    for (auto signal : {&AuthFlowManager::emailChanged, &AuthFlowManager::codeChanged,
                        &AuthFlowManager::firstNameChanged, &AuthFlowManager::lastNameChanged,
                        &AuthFlowManager::isLoadingChanged, &AuthFlowManager::errorChanged,
                        &AuthFlowManager::isVerifyingChanged, &AuthFlowManager::isNewUserChanged,
                        &AuthFlowManager::isCollectingNameChanged, &AuthFlowManager::isOAuthInProgressChanged,
                        &AuthFlowManager::oauthProviderChanged})
        connect(m_flow, signal, this, &AuthContainerView::refresh);
    connect(m_cooldown, &ResendCooldownTimer::canResendChanged, this, &AuthContainerView::refresh);
    connect(m_cooldown, &ResendCooldownTimer::secondsRemainingChanged, this, &AuthContainerView::refresh);
    connect(m_identityClient, &IdentityClient::currentUserChanged, this, &AuthContainerView::currentUserChanged);

    // The first step is set directly and not through followStep(), so it appears without an
    // animation. The stage's current page must be set before refresh(), which makes the stage
    // recompute its size.
    m_step = step();
    stage->current = stepWidget(m_step);
    stepWidget(m_step)->setVisible(true);
    applyColors();
    refresh();
}

AuthContainerView::~AuthContainerView()
{
    // An operation still running finishes without the view: a sign-in that succeeds after Cancel still
    // refreshes the authentication manager. The flow goes once it has answered.
    if (m_flow->isLoading() || m_flow->isOAuthInProgress()) {
        // Without a parent the flow is not deleted with the view's children. Disconnecting keeps
        // its later signals from reaching refresh() on a view being destroyed, and the property
        // tells the callback from completionFor() that it may delete the flow.
        m_flow->setParent(nullptr);
        m_flow->disconnect(this);
        m_flow->setProperty("orphaned", true);
    }
}

QWidget *AuthContainerView::buildEmailStep()
{
    auto *step = new QWidget;
    QVBoxLayout *box = stepColumn(step);

    auto *social = new QVBoxLayout;
    social->setSpacing(10);
    m_google = new AuthButton(tr("Continue with Google"), AuthButton::Look::bordered);
    m_apple = new AuthButton(tr("Continue with Apple"), AuthButton::Look::bordered);
    social->addWidget(m_google);
    social->addWidget(m_apple);
    // A sign-in in the browser can be given up here; the browser page is left as it is.
    m_browserCancel = plainButton(tr("Cancel"));
    m_browserCancel->setVisible(false);
    social->addLayout(centredRow(m_browserCancel));
    box->addLayout(social);

    auto *divider = new QHBoxLayout;
    divider->setSpacing(12);
    // The object name is how applyColors() finds these lines again; renaming it in one place would
    // leave them uncoloured.
    const auto line = [] {
        auto *rule = new QFrame;
        rule->setObjectName(QStringLiteral("authDividerLine"));
        rule->setFixedHeight(1);
        rule->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        return rule;
    };
    divider->addWidget(line(), 1, Qt::AlignVCenter);
    divider->addWidget(captionLabel(tr("or"), m_tertiaryLabels));
    divider->addWidget(line(), 1, Qt::AlignVCenter);
    box->addLayout(divider);

    m_emailField = new QLineEdit;
    m_emailField->setPlaceholderText(QStringLiteral("name@example.com"));
    m_emailField->setInputMethodHints(Qt::ImhEmailCharactersOnly | Qt::ImhNoAutoUppercase);
    box->addWidget(fieldGroup(tr("Email address"), m_emailField));
    box->addWidget(makeErrorRow());
    m_continue = new AuthButton(tr("Continue"), AuthButton::Look::prominent);
    box->addWidget(m_continue);
    QLabel *note = captionLabel(tr("We'll send you a one-time code"), m_tertiaryLabels);
    note->setAlignment(Qt::AlignHCenter);
    box->addWidget(note);

    // The logo keeps its own colours, so setting it once is enough, unlike the Apple symbol, which
    // applyColors() redraws in the text colour.
    m_google->setIconPixmap(googleLogo(16, devicePixelRatioF()));
    connect(m_google, &QPushButton::clicked, this, &AuthContainerView::signInWithGoogle);
    connect(m_apple, &QPushButton::clicked, this, &AuthContainerView::signInWithApple);
    connect(m_browserCancel, &QPushButton::clicked, this, [this] { m_identityClient->cancelBrowserSignIn(); });
    // textEdited fires for the user's edits but not for setText(), so when refresh() writes the
    // flow's value into the field it is not sent back to the flow.
    connect(m_emailField, &QLineEdit::textEdited, m_flow, &AuthFlowManager::setEmail);
    // Return sends without the button's checks.
    connect(m_emailField, &QLineEdit::returnPressed, this, &AuthContainerView::sendCode);
    connect(m_continue, &QPushButton::clicked, this, &AuthContainerView::sendCode);
    return step;
}

QWidget *AuthContainerView::buildCodeStep()
{
    auto *step = new QWidget;
    QVBoxLayout *box = stepColumn(step);
    m_codeSent = captionLabel(QString(), m_secondaryLabels);
    m_codeSent->setWordWrap(true);
    // The line includes the address the user typed, so it is shown literally and never read as
    // rich text.
    m_codeSent->setTextFormat(Qt::PlainText);
    addStepHeading(box, tr("Check your email"), m_codeSent);

    // refresh() enables Verify from the same length of six; the two numbers have to change
    // together.
    m_codeInput = new OTPPinInputView(6);
    box->addLayout(centredRow(m_codeInput));
    box->addWidget(makeErrorRow());
    m_verify = new AuthButton(tr("Verify"), AuthButton::Look::prominent);
    box->addWidget(m_verify);

    auto *resendRow = new QHBoxLayout;
    resendRow->setSpacing(16);
    resendRow->addStretch();
    // The resend button and the countdown stand for each other in this row: refresh() shows at
    // most one of them.
    m_resend = plainButton(tr("Resend code"));
    m_countdown = theme::ui::styledLabel(QString(), theme::ui::TextStyle::Callout);
    m_tertiaryLabels.append(m_countdown);
    m_differentEmail = plainButton(tr("Use a different email"));
    resendRow->addWidget(m_resend);
    resendRow->addWidget(m_countdown);
    resendRow->addWidget(m_differentEmail);
    resendRow->addStretch();
    box->addLayout(resendRow);

    connect(m_codeInput, &OTPPinInputView::codeChanged, m_flow, &AuthFlowManager::setCode);
    connect(m_codeInput, &OTPPinInputView::completed, this, &AuthContainerView::verify);
    connect(m_verify, &QPushButton::clicked, this, &AuthContainerView::verify);
    connect(m_resend, &QPushButton::clicked, this, &AuthContainerView::resendCode);
    connect(m_differentEmail, &QPushButton::clicked, this, &AuthContainerView::changeAddress);
    return step;
}

QWidget *AuthContainerView::buildNameStep()
{
    auto *step = new QWidget;
    QVBoxLayout *box = stepColumn(step);
    addStepHeading(box, tr("What's your name?"),
                   captionLabel(tr("This helps personalise your experience"), m_secondaryLabels));

    auto *fields = new QVBoxLayout;
    fields->setSpacing(12);
    m_firstName = new QLineEdit;
    m_firstName->setPlaceholderText(tr("First name"));
    m_lastName = new QLineEdit;
    m_lastName->setPlaceholderText(tr("Last name"));
    fields->addWidget(fieldGroup(tr("First name"), m_firstName));
    fields->addWidget(fieldGroup(tr("Last name"), m_lastName));
    box->addLayout(fields);
    box->addWidget(makeErrorRow());
    m_nameContinue = new AuthButton(tr("Continue"), AuthButton::Look::prominent);
    box->addWidget(m_nameContinue);

    connect(m_firstName, &QLineEdit::textEdited, m_flow, &AuthFlowManager::setFirstName);
    connect(m_lastName, &QLineEdit::textEdited, m_flow, &AuthFlowManager::setLastName);
    // Return in the last name submits without the button's check; in the first name it does nothing.
    connect(m_lastName, &QLineEdit::returnPressed, this, &AuthContainerView::submitName);
    connect(m_nameContinue, &QPushButton::clicked, this, &AuthContainerView::submitName);
    return step;
}

// Joining m_fields is what gives the field its fill, border and placeholder colour in
// applyColors(). The native frame is switched off because the style sheet draws the edge.
QWidget *AuthContainerView::fieldGroup(const QString &label, QLineEdit *field)
{
    auto *group = new QWidget;
    auto *box = new QVBoxLayout(group);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(6);
    box->addWidget(captionLabel(label, m_secondaryLabels));
    field->setFont(theme::ui::textStyleFont(theme::ui::TextStyle::Body));
    field->setFrame(false);
    m_fields.append(field);
    box->addWidget(field);
    return group;
}

// Makes a row for one page and appends it and its text at the same index in two lists. refresh()
// writes the flow's single error into all the rows, and the user sees the one on the visible page.
QWidget *AuthContainerView::makeErrorRow()
{
    auto *row = new QWidget;
    auto *box = new QHBoxLayout(row);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(6);
    const QColor red(0xE5, 0x48, 0x4D);
    box->addWidget(theme::ui::symbolLabel(QStringLiteral("exclamationmark.circle.fill"), 12, red), 0, Qt::AlignVCenter);
    QLabel *text = theme::ui::styledLabel(QString(), theme::ui::TextStyle::Caption, red);
    text->setWordWrap(true);
    text->setTextFormat(Qt::PlainText);
    box->addWidget(text, 1, Qt::AlignVCenter);
    row->setVisible(false);
    m_errorRows.append(row);
    m_errorTexts.append(text);
    return row;
}

// The name test comes first, so collecting a name wins even if the flow still reports that it is
// verifying.
AuthContainerView::Step AuthContainerView::step() const
{
    if (m_flow->isCollectingName())
        return Step::name;
    if (m_flow->isVerifying())
        return Step::code;
    return Step::email;
}

QWidget *AuthContainerView::stepWidget(Step step) const
{
    switch (step) {
    case Step::email: return m_emailStep;
    case Step::code: return m_codeStep;
    case Step::name: return m_nameStep;
    }
    return m_emailStep;
}

QWidget *AuthContainerView::leavingStep() const
{
    return m_leaving;
}

QWidget *AuthContainerView::errorRow(Step step) const
{
    // value() returns null for an index outside the list, where operator[] would assert.
    return m_errorRows.value(int(step));
}

QString AuthContainerView::errorText() const
{
    return m_flow->error().value_or(QString());
}

// The one place where flow and cooldown state reach the widgets. It can run any number of times
// with the same result, so handlers change the flow and leave the display to this.
void AuthContainerView::refresh()
{
    const bool loading = m_flow->isLoading();
    const bool oauth = m_flow->isOAuthInProgress();
    const std::optional<SocialProvider> provider = m_flow->oauthProvider();
    const QString &email = m_flow->email();

    // The bound fields follow the flow without moving the cursor of a field being typed in.
    if (m_emailField->text() != email)
        m_emailField->setText(email);
    if (m_firstName->text() != m_flow->firstName())
        m_firstName->setText(m_flow->firstName());
    if (m_lastName->text() != m_flow->lastName())
        m_lastName->setText(m_flow->lastName());
    if (m_codeInput->code() != m_flow->code())
        m_codeInput->setCode(m_flow->code());

    // E-mail step.
    m_google->setEnabled(!oauth && !loading);
    m_apple->setEnabled(!oauth && !loading);
    // An empty provider compares unequal to both values, so neither button spins until the flow
    // names one.
    m_google->setBusy(oauth && provider == SocialProvider::google);
    m_apple->setBusy(oauth && provider == SocialProvider::apple);
    m_browserCancel->setVisible(oauth);
    m_emailField->setEnabled(!oauth);
    // A light check that merely spares a pointless request: "name@" enables the button and "name"
    // does not.
    m_continue->setEnabled(!email.isEmpty() && email.contains(u'@') && !loading && !oauth);
    m_continue->setBusy(loading);

    // Code step.
    m_codeSent->setText(tr("We sent a code to ") + email);
    m_verify->setEnabled(m_flow->code().size() >= 6 && !loading);
    m_verify->setBusy(loading);
    const bool canResend = m_cooldown->canResend();
    m_resend->setVisible(canResend);
    // With canResend() false and 1 second left the row reads "Resend code (1s)"; at 0 seconds with
    // canResend() still false, neither the countdown nor the button shows.
    const bool counting = !canResend && m_cooldown->secondsRemaining() >= 1;
    m_countdown->setVisible(counting);
    if (counting)
        m_countdown->setText(tr("Resend code (") + QString::number(m_cooldown->secondsRemaining()) + tr("s)"));

    // Name step.
    m_nameContinue->setEnabled(!core::trimSpaces(m_flow->firstName()).isEmpty() && !loading);
    m_nameContinue->setBusy(loading);

    const std::optional<QString> &error = m_flow->error();
    for (int i = 0; i < m_errorRows.size(); ++i) {
        m_errorTexts[i]->setText(error.value_or(QString()));
        m_errorRows[i]->setVisible(error.has_value());
    }

    // Runs after the widgets are filled, so a new page slides in with its current text, and before
    // the subtitle is chosen, because that reads the m_step updated here.
    followStep();

    if (m_subtitle) {
        switch (m_step) {
        case Step::email: m_subtitle->setText(tr("Sign in to continue")); break;
        case Step::code:
            m_subtitle->setText(m_flow->isNewUser() ? tr("Create your account") : tr("Welcome back"));
            break;
        case Step::name: m_subtitle->setText(tr("One last thing")); break;
        }
    }
    // An error row or a longer text can change the page's height, and the stage has to pass that
    // on to the scroll area's layout.
    m_stage->updateGeometry();
}

// Starts the page change when the flow's step differs from the shown one. Most of refresh()'s
// calls, such as one per typed letter, end at the first test.
void AuthContainerView::followStep()
{
    const Step next = step();
    if (next == m_step)
        return;
    QWidget *from = stepWidget(m_step);
    QWidget *to = stepWidget(next);
    // The code and name steps come in from the trailing edge; the e-mail step from the leading one.
    m_direction = next == Step::email ? -1 : 1;
    // A change can begin while another is running. Going from e-mail to code and at once to name
    // hides the e-mail page, as only two pages can be placed. Going back to e-mail instead keeps
    // it visible, since the page that was leaving is now the one coming in.
    if (m_leaving && m_leaving != to)
        m_leaving->setVisible(false);
    m_leaving = from;
    m_step = next;
    static_cast<AuthStepStage *>(m_stage)->current = to;
    to->setVisible(true);
    // Puts the progress back to the start before animating; otherwise it would still be at 1 from
    // the last change and the new page would not slide.
    m_transition.set(0);
    m_transition.animateTo(1, theme::ui::AnimationCurve::easeInOut(kStepChangeMs / 1000.0), 0, [this] {
        if (m_leaving)
            m_leaving->setVisible(false);
        m_leaving = nullptr;
        placeSteps();
    });
    if (next == Step::code)
        m_codeInput->setFocused(true);
    else if (next == Step::name)
        m_firstName->setFocus();
}

// Places the entering page, and the leaving one if there is one. With a stage 400 wide, direction
// 1 and progress 0.25, a 320 wide code page sits at 40 + 0.75 * 400 = 340 with opacity 0.25, while
// the 300 wide e-mail page leaves at 50 - 100 = -50 with opacity 0.75. At progress 1 the page
// rests centred at 40.
void AuthContainerView::placeSteps()
{
    const int width = m_stage->width();
    const double progress = std::clamp(m_transition.value(), 0.0, 1.0);
    const auto place = [&](QWidget *step, double offset, double opacity) {
        const int stepWidth = std::min(width, step->maximumWidth());
        const int height = step->heightForWidth(stepWidth) > 0 ? step->heightForWidth(stepWidth)
                                                              : step->sizeHint().height();
        const int x = (width - stepWidth) / 2 + int(std::lround(offset * width));
        step->setGeometry(x, 0, stepWidth, height);
        // At full opacity the effect is switched off, so a resting page is painted directly
        // instead of through an off-screen pixmap.
        if (auto *effect = qobject_cast<QGraphicsOpacityEffect *>(step->graphicsEffect()))
            effect->setEnabled(opacity < 1.0), effect->setOpacity(opacity);
    };
    place(stepWidget(m_step), m_direction * (1 - progress), progress);
    if (m_leaving)
        place(m_leaving, -m_direction * progress, 1 - progress);
}

// The callback carries no result, so success is read from the flow: if it is not verifying, no
// countdown starts and the host is not told to expect outside action. The guarded pointer covers a
// view closed before the answer comes.
void AuthContainerView::sendCode()
{
    QPointer<AuthContainerView> view(this);
    m_flow->sendCode([view] {
        if (!view || !view->m_flow->isVerifying())
            return;
        view->m_cooldown->start(cooldownSeconds);
        if (view->m_actions.onAwaitingExternalAuth)
            view->m_actions.onAwaitingExternalAuth();
    });
}

void AuthContainerView::resendCode()
{
    QPointer<AuthContainerView> view(this);
    m_flow->resendCode([view] {
        // Whatever the outcome.
        if (view)
            view->m_cooldown->start(cooldownSeconds);
    });
}

namespace {

// Where an operation's true result leads; runs also after the view has gone.
AuthFlowManager::Completion completionFor(AuthContainerView *view, AuthFlowManager *flow, AuthManager *authManager)
{
    // While the view lives, a failure needs nothing here, because the flow's error reaches the
    // page through refresh(). All three objects are held by guarded pointers, since any of them
    // may be gone when the answer comes.
    return [view = QPointer<AuthContainerView>(view), flow = QPointer<AuthFlowManager>(flow),
            authManager = QPointer<AuthManager>(authManager)](bool signedIn) {
        if (view) {
            if (signedIn)
                view->handleAuthComplete();
            return;
        }
        if (signedIn && authManager)
            authManager->updateFromSession();
        // Deletes a flow the destructor released, once neither kind of operation is running.
        // deleteLater() is needed because this callback may be running inside the flow's own code.
        if (flow && flow->property("orphaned").toBool() && !flow->isLoading() && !flow->isOAuthInProgress())
            flow->deleteLater();
    };
}

} // namespace

void AuthContainerView::verify()
{
    m_flow->verifyCode(completionFor(this, m_flow, m_authManager));
}

void AuthContainerView::submitName()
{
    m_flow->submitName(completionFor(this, m_flow, m_authManager));
}

// The host is told before the browser sign-in starts, whereas sendCode() tells it after the code
// has been sent.
void AuthContainerView::signInWithGoogle()
{
    if (m_actions.onAwaitingExternalAuth)
        m_actions.onAwaitingExternalAuth();
    m_flow->signInWithGoogle(completionFor(this, m_flow, m_authManager));
}

void AuthContainerView::signInWithApple()
{
    // Apple's sign-in also runs in the browser here.
    if (m_actions.onAwaitingExternalAuth)
        m_actions.onAwaitingExternalAuth();
    m_flow->signInWithApple(completionFor(this, m_flow, m_authManager));
}

// The reset changes the flow, and the page follows through refresh(). The countdown belonged to
// the code sent to the previous address, so it ends too.
void AuthContainerView::changeAddress()
{
    m_flow->reset();
    m_cooldown->stop();
}

// Catches a sign-in that did not come through this form's own callbacks. From no user to a user
// completes the form; the same user reported again does nothing; a sign-out is just remembered, so
// that a later sign-in counts as a change.
void AuthContainerView::currentUserChanged()
{
    if (!m_shown)
        return;
    const std::optional<IdentityUser> user = m_identityClient->currentUser();
    const bool changed = user != m_seenUser;
    // Stored before the completion runs, so a further signal for the same user raised meanwhile is
    // no longer seen as a change.
    m_seenUser = user;
    if (changed && user)
        handleAuthComplete();
}

// The authentication manager is updated first, so the host's callback already finds the new state.
// Either the callback runs or the signal is emitted, never both: a host that passes onComplete has
// to close the form itself.
void AuthContainerView::handleAuthComplete()
{
    if (m_authManager)
        m_authManager->updateFromSession();
    m_cooldown->stop();
    if (m_actions.onComplete)
        m_actions.onComplete();
    else
        emit dismissRequested();
}

// The work is done on the first showing alone. Before it, currentUserChanged() ignores the client,
// so a user restored while the form is still hidden does not complete it.
void AuthContainerView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (m_shown)
        return;
    // The user present when the view first shows is no change.
    m_shown = true;
    m_seenUser = m_identityClient->currentUser();
    placeSteps();
}

void AuthContainerView::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // applyColors() sets palettes on child widgets and not on the view, so it does not trigger
    // itself again from here.
    if (event->type() == QEvent::PaletteChange)
        applyColors();
}

// Derives every colour from the view's current palette, so it can be repeated after each change.
// It needs all three pages built, because it uses the resend and Apple buttons without testing
// them.
void AuthContainerView::applyColors()
{
    const QPalette pal = palette();
    const QColor secondary = theme::ui::secondaryColor(pal);
    const QColor tertiary = theme::ui::tertiaryColor(pal);
    // Read as drawn in each one's type, on the sheet or on the onboarding card.
    const auto tint = [&pal](QWidget *widget, const QColor &asked) {
        const QColor color = theme::ui::readableText(
            asked, {pal.color(QPalette::Active, QPalette::Window), pal.color(QPalette::Active, QPalette::Base)},
            widget->font());
        QPalette p = widget->palette();
        // Labels draw their text with WindowText and buttons with ButtonText; setting both lets
        // one helper serve the two kinds.
        p.setColor(QPalette::WindowText, color);
        p.setColor(QPalette::ButtonText, color);
        widget->setPalette(p);
    };
    for (QLabel *label : std::as_const(m_secondaryLabels))
        tint(label, secondary);
    for (QLabel *label : std::as_const(m_tertiaryLabels))
        tint(label, tertiary);
    for (QPushButton *button : {m_cancel, m_differentEmail, m_browserCancel})
        if (button)
            tint(button, secondary);
    tint(m_resend, pal.color(QPalette::Link));
    // The faint fill alone does not show where a field is: an edge that reads on the card does.
    const QString fieldSheet =
        QStringLiteral(
            "QLineEdit { background: %1; border: 1px solid %3; border-radius: 10px; padding: 9px 11px; }"
            "QLineEdit:disabled { color: %2; }")
            .arg(theme::ui::cssRgba(theme::ui::quaternaryFill(pal)), theme::ui::cssRgba(tertiary),
                 theme::ui::cssRgba(theme::ui::ControlStyle::edgeColor(pal)));
    for (QLineEdit *field : std::as_const(m_fields)) {
        field->setStyleSheet(fieldSheet);
        QPalette p = field->palette();
        p.setColor(QPalette::PlaceholderText, tertiary);
        field->setPalette(p);
    }
    QColor line = secondary;
    line.setAlphaF(0.2f);
    for (QFrame *rule : findChildren<QFrame *>(QStringLiteral("authDividerLine")))
        rule->setStyleSheet(QStringLiteral("background: %1; border: none;").arg(theme::ui::cssRgba(line)));
    // The symbol is drawn in the text colour, so it must be made anew whenever the palette
    // changes.
    m_apple->setIconPixmap(theme::ui::SymbolIcon::pixmap(QStringLiteral("apple.logo"), QSize(16, 16),
                                                         pal.color(QPalette::WindowText), devicePixelRatioF()));
}

// ---- AuthSheet

AuthSheet::AuthSheet(IdentityClient *identityClient, AuthManager *authManager, QWidget *parent)
    : QDialog(parent), m_view(new AuthContainerView(identityClient, authManager, AuthViewMode::sheet, {}, nullptr, this))
{
    // The view gets no callbacks, so a completed sign-in emits dismissRequested and closes the
    // sheet through reject(). The dialog's result is therefore Rejected after a success as well as
    // after Cancel, and callers must read the sign-in state elsewhere.
    setWindowTitle(tr("Sign In"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_view);
    // The form takes the sheet's size: on a screen too small for the sheet it is shorter and scrolls.
    m_view->setMinimumSize(0, 0);
    // The view's constructor fixed both its minimum and its maximum at this size. With just the
    // minimum lifted, the form can shrink inside the sheet but not grow past it.
    setFixedSize(AuthContainerView::sheetSize);
    // Return belongs to the focused field (the e-mail field continues to the code step): no button is the
    // dialog's default, or Return would also press Cancel.
    for (QPushButton *button : m_view->findChildren<QPushButton *>())
        button->setAutoDefault(false);
    // Cancel and a completion both close the sheet; nothing else runs on closing.
    connect(m_view, &AuthContainerView::dismissRequested, this, &QDialog::reject);
}

} // namespace tolvu::account::ui
