/*
 * Paints a scrim, a drifting mesh and a shadowed card over its area, and fades them in and out
 * with animated values that run from 0 to 1. The first show starts the clock and the staggered
 * entrance. Each value's callback repaints the overlay or hands the card's four values to the
 * card, which turns them into opacities and offsets. The card paints its own header and hosts a
 * replaceable form below it. When sign-in moves outside the application, the background fades and
 * is then dropped together with its clock, while the card's values stay as they are.
 */
#include "onboardingoverlayview.h"

#include "meshgradient.h"

#include <theme/ui/symbolicon.h>
#include <theme/ui/viewstyle.h>

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace tolvu::account::ui {

namespace {

constexpr qint64 kGradientTickMs = 33; // 30 frames a second
// Seconds added to the drift at each tick, however long the tick really took, so late ticks slow
// the drift instead of making it jump. It has to change together with kGradientTickMs to keep the
// speed.
constexpr float kGradientStep = 1.0f / 30.0f;
constexpr int kGradientImageWidth = 96;
constexpr double kGradientScale = 1.4;
constexpr int kCardRadius = 16;
constexpr int kShadowRadius = 24;
constexpr int kShadowOffset = 8;
constexpr int kCardRise = 30;
constexpr int kLineRise = 10;

bool isDark(const QPalette &palette)
{
    return theme::ui::schemeOf(palette) == theme::ColorScheme::Dark;
}

} // namespace

OnboardingCloseButton::OnboardingCloseButton(QWidget *parent) : QAbstractButton(parent)
{
    setFixedSize(26, 26);
    setCursor(Qt::ArrowCursor);
    setFocusPolicy(Qt::NoFocus);
    setAccessibleName(tr("Close"));
}

void OnboardingCloseButton::setOpacity(double opacity)
{
    m_opacity = opacity;
    update();
}

void OnboardingCloseButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(m_opacity);
    const bool dark = isDark(palette());
    painter.setPen(Qt::NoPen);
    painter.setBrush(dark ? QColor::fromRgbF(1, 1, 1, 0.1f) : QColor::fromRgbF(0, 0, 0, 0.06f));
    painter.drawEllipse(rect());
    const QSize glyph(11, 11);
    const QPixmap mark = theme::ui::SymbolIcon::pixmap(QStringLiteral("xmark"), glyph,
                                                       theme::ui::secondaryColor(palette()), devicePixelRatioF());
    painter.drawPixmap(QRect(QPoint((width() - glyph.width()) / 2, (height() - glyph.height()) / 2), glyph), mark);
}

OnboardingCard::OnboardingCard(bool closable, QWidget *parent) : QWidget(parent)
{
    setFixedSize(OnboardingOverlayView::cardSize);
    m_formHost = new QWidget(this);
    auto *layout = new QVBoxLayout(m_formHost);
    layout->setContentsMargins(0, 0, 0, 0);
    // The opacity effect sits on the host and not on the form, so it stays in place when setForm
    // exchanges the form.
    m_formEffect = new QGraphicsOpacityEffect(m_formHost);
    m_formEffect->setOpacity(0);
    m_formHost->setGraphicsEffect(m_formEffect);
    if (closable) {
        m_close = new OnboardingCloseButton(this);
        m_close->move(width() - 12 - m_close->width(), 12);
    }
    // Stands in until setForm brings the real form, which deletes this label.
    auto *placeholder = new QLabel(tr("Sign-in form"));
    placeholder->setAlignment(Qt::AlignCenter);
    QPalette muted = placeholder->palette();
    muted.setColor(QPalette::WindowText, theme::ui::secondaryColor(muted));
    placeholder->setPalette(muted);
    setForm(placeholder);
}

void OnboardingCard::setForm(QWidget *form)
{
    // The card owns its form: the former one is deleted at once, so callers must not go on using
    // it. Without this check, passing the current form again would delete it and then add the
    // dangling pointer. Null leaves the host empty.
    if (m_form == form)
        return;
    delete m_form;
    m_form = form;
    if (form)
        m_formHost->layout()->addWidget(form);
}

QFont OnboardingCard::titleFont() const
{
    QFont font(QStringLiteral("serif"));
    font.setStyleHint(QFont::Serif);
    font.setPixelSize(28);
    font.setBold(true);
    return font;
}

QFont OnboardingCard::subtitleFont() const
{
    return theme::ui::textStyleFont(theme::ui::TextStyle::Subheadline);
}

int OnboardingCard::headerBottom() const
{
    // paintEvent places the title and the subtitle with the same 44 and 8, so a change here must
    // be made there too, or the form no longer starts 12 pixels below the subtitle.
    return 44 + QFontMetrics(titleFont()).height() + 8 + QFontMetrics(subtitleFont()).height() + 12;
}

void OnboardingCard::setPresentation(double card, double title, double subtitle, double form)
{
    m_cardOpacity = card;
    m_titleOpacity = title;
    m_subtitleOpacity = subtitle;
    m_formOpacity = form;
    // The form is never more visible than the card that carries it: card 0.5 and form 0.5 give
    // 0.25.
    const double shown = std::clamp(card * form, 0.0, 1.0);
    // The effect renders the form offscreen: only while it is not fully shown.
    m_formEffect->setOpacity(shown);
    m_formEffect->setEnabled(shown < 1.0);
    // A form at opacity 0 would still take clicks and keyboard focus, so it is hidden altogether.
    m_formHost->setVisible(shown > 0.0);
    if (m_close)
        m_close->setOpacity(std::clamp(card, 0.0, 1.0));
    placeForm();
    update();
}

void OnboardingCard::placeForm()
{
    // The form slides up as it fades in: 10 pixels low at 0, 5 at 0.5 and in place at 1. Only the
    // position changes and the size stays, so the form's layout is not redone for each frame.
    const int top = headerBottom() + int(std::lround(kLineRise * (1 - m_formOpacity)));
    m_formHost->setGeometry(0, top, width(), height() - headerBottom());
}

void OnboardingCard::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeForm();
}

void OnboardingCard::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(std::clamp(m_cardOpacity, 0.0, 1.0));
    const bool dark = isDark(palette());
    QPainterPath shape;
    // The inset of half a pixel puts the outline's 1 pixel pen wholly inside the widget; on the
    // bare edge half of it would be cut off.
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kCardRadius, kCardRadius);
    painter.fillPath(shape, dark ? QColor::fromRgbF(0.075f, 0.075f, 0.085f) : QColor(Qt::white));
    painter.strokePath(shape, QPen(QColor::fromRgbF(1, 1, 1, dark ? 0.12f : 0.3f), 1));

    const QColor text = palette().color(QPalette::WindowText);
    const int titleHeight = QFontMetrics(titleFont()).height();
    painter.setPen(text);
    painter.setFont(titleFont());
    // The opacity is set anew for each part and not multiplied by the painter, so the card's own
    // opacity has to be a factor here and for the subtitle.
    painter.setOpacity(std::clamp(m_cardOpacity * m_titleOpacity, 0.0, 1.0));
    const int titleTop = 44 + int(std::lround(kLineRise * (1 - m_titleOpacity)));
    painter.drawText(QRect(0, titleTop, width(), titleHeight), Qt::AlignCenter, tr("Welcome to Tolvu"));
    painter.setFont(subtitleFont());
    painter.setOpacity(std::clamp(m_cardOpacity * m_subtitleOpacity, 0.0, 1.0));
    const int subtitleTop = 44 + titleHeight + 8 + int(std::lround(kLineRise * (1 - m_subtitleOpacity)));
    painter.drawText(QRect(0, subtitleTop, width(), QFontMetrics(subtitleFont()).height()), Qt::AlignCenter,
                     tr("Sign in to get started"));
}

OnboardingOverlayView::OnboardingOverlayView(Actions actions, bool reduceMotion, QWidget *parent)
    : QWidget(parent), m_actions(std::move(actions)), m_reduceMotion(reduceMotion),
      m_overlay(this, 0, [this] { update(); }), m_gradient(this, 0, [this] { update(); }),
      m_card(this, 0, [this] { placeCard(); }), m_title(this, 0, [this] { refreshCard(); }),
      m_subtitle(this, 0, [this] { refreshCard(); }), m_auth(this, 0, [this] { refreshCard(); })
{
    setAttribute(Qt::WA_TranslucentBackground);
    setAutoFillBackground(false);
    // Whether there is a close button is decided here once, by whether onDismiss was given. The
    // callbacks of the animated values use m_cardWidget, so no value may change before this line.
    m_cardWidget = new OnboardingCard(bool(m_actions.onDismiss), this);
    if (OnboardingCloseButton *close = m_cardWidget->closeButton()) {
        connect(close, &QAbstractButton::clicked, this, [this] {
            if (m_actions.onDismiss)
                m_actions.onDismiss();
        });
    }
    // Hands over the starting zeros, so the card is invisible and its form hidden until the
    // entrance runs.
    refreshCard();
}

OnboardingOverlayView::~OnboardingOverlayView() = default;

void OnboardingOverlayView::setSignInForm(QWidget *form)
{
    m_cardWidget->setForm(form);
}

QWidget *OnboardingOverlayView::signInForm() const
{
    return m_cardWidget->form();
}

QAbstractButton *OnboardingOverlayView::closeButton() const
{
    return m_cardWidget->closeButton();
}

void OnboardingOverlayView::signInCompleted()
{
    if (m_actions.onComplete)
        m_actions.onComplete();
}

void OnboardingOverlayView::awaitingExternalAuth()
{
    m_showOverlay = false;
    m_showGradient = false;
    m_overlay.animateTo(0, theme::ui::AnimationCurve::easeOut(1.0));
    m_gradient.animateTo(0, theme::ui::AnimationCurve::easeOut(1.0));
    // Each start runs both later steps, also when a transition is already under way.
    core::Scheduler *scheduler = core::Scheduler::current();
    // The callback comes at 600, while the background is still fading, and the removal follows at
    // 1400. An empty onAwaitingExternalAuth skips only the callback; the background goes all the
    // same.
    scheduler->schedule(600, false, this, [this] {
        if (m_actions.onAwaitingExternalAuth)
            m_actions.onAwaitingExternalAuth();
    });
    scheduler->schedule(1400, false, this, [this] {
        // From here on paintEvent skips the scrim and the mesh, and updateGradientImage returns at
        // once, so a resize or a palette change no longer renders a background nobody sees.
        m_backgroundRemoved = true;
        stopClock();
        update();
    });
}

void OnboardingOverlayView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Only the first show runs the entrance; hiding the overlay and showing it again does not
    // replay it.
    if (std::exchange(m_appeared, true))
        return;
    // With reduced motion the mesh points ignore the time, so a clock would only render the same
    // image again and again.
    if (!m_reduceMotion) {
        m_clock.startRepeating(kGradientTickMs, [this] {
            m_gradientTime += kGradientStep;
            updateGradientImage();
            update();
        });
    }
    // The first image is made at once, so that the fade-in does not have to wait for a tick.
    updateGradientImage();
    startEntrance();
}

void OnboardingOverlayView::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    stopClock();
}

void OnboardingOverlayView::stopClock()
{
    m_clock.stop();
}

void OnboardingOverlayView::startEntrance()
{
    m_showOverlay = m_showGradient = m_showCard = m_showTitle = m_showSubtitle = m_showAuth = true;
    if (m_reduceMotion) {
        for (theme::ui::AnimatedValue *value : {&m_overlay, &m_gradient, &m_card, &m_title, &m_subtitle, &m_auth})
            value->set(1);
        return;
    }
    // The last argument delays the start, so the parts come in from back to front. The title, the
    // subtitle and the form are multiplied by the card's opacity and would stay unseen if they
    // started before it.
    m_overlay.animateTo(1, theme::ui::AnimationCurve::easeIn(0.5));
    m_gradient.animateTo(1, theme::ui::AnimationCurve::easeIn(0.6), 200);
    m_card.animateTo(1, theme::ui::AnimationCurve::spring(0.55, 0.85), 500);
    m_title.animateTo(1, theme::ui::AnimationCurve::easeOut(0.4), 750);
    m_subtitle.animateTo(1, theme::ui::AnimationCurve::easeOut(0.4), 900);
    m_auth.animateTo(1, theme::ui::AnimationCurve::easeOut(0.45), 1050);
}

void OnboardingOverlayView::refreshCard()
{
    m_cardWidget->setPresentation(m_card.value(), m_title.value(), m_subtitle.value(), m_auth.value());
}

void OnboardingOverlayView::placeCard()
{
    const QPoint centre = rect().center();
    const int rise = int(std::lround(kCardRise * (1 - m_card.value())));
    // For an even width QRect::center() lies half a pixel to the left: a width of 800 gives 399,
    // and the added 1 makes it 400. The same holds for the height. The rise puts the card 30
    // pixels low at 0 and 15 at 0.5.
    m_cardWidget->move(centre.x() - cardSize.width() / 2 + 1, centre.y() - cardSize.height() / 2 + 1 + rise);
    // This method is the only callback of m_card, so it has to pass the new opacity on as well as
    // move the card.
    refreshCard();
    // The shadow is painted by the overlay and not by the card, so the overlay must repaint
    // whenever the card moves.
    update();
}

void OnboardingOverlayView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeCard();
    // The image's height and blur radius both derive from the overlay's size, and with reduced
    // motion no tick would bring them up to date.
    updateGradientImage();
}

void OnboardingOverlayView::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) {
        m_cardShadow = {};
        // The mesh's base colour follows the scheme, and without a running clock the old one would
        // remain.
        updateGradientImage();
    }
}

void OnboardingOverlayView::updateGradientImage()
{
    // The width is a divisor below, so a size of 0 has to stop here.
    if (m_backgroundRemoved || width() <= 0 || height() <= 0)
        return;
    // An overlay of 1200 × 800 gets an image of 96 × 64. Multiplying before dividing keeps the
    // integer division exact enough, and a very flat overlay still gets one row.
    const int imageHeight = std::max(1, kGradientImageWidth * height() / width());
    const QImage mesh = renderMeshGradient(QSize(kGradientImageWidth, imageHeight),
                                           meshGradientPoints(m_gradientTime, m_reduceMotion),
                                           meshGradientColors(theme::ui::schemeOf(palette())));
    // Blur radius 50 at the window's size, in the small image's pixels.
    m_gradientImage = blurredImage(mesh, std::max(1, 50 * kGradientImageWidth / std::max(width(), 1)));
}

void OnboardingOverlayView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const bool dark = isDark(palette());
    if (!m_backgroundRemoved) {
        const QColor scrim = dark ? QColor(Qt::black) : QColor(Qt::white);
        painter.setOpacity(0.5 * std::clamp(m_overlay.value(), 0.0, 1.0));
        painter.fillRect(rect(), scrim);
        if (!m_gradientImage.isNull()) {
            painter.setOpacity(std::clamp(m_gradient.value(), 0.0, 1.0));
            const QSizeF scaled = QSizeF(size()) * kGradientScale;
            // The image is drawn centred at 1.4 times the overlay's size, so only its part from
            // about 0.14 to 0.86 of each side is seen. The edge points of the mesh drift at most
            // 0.072 inwards and so stay out of sight.
            const QRectF target(QPointF(width() - scaled.width(), height() - scaled.height()) / 2, scaled);
            painter.drawImage(target, m_gradientImage);
        }
    }

    // The card's shadow: black at 0.3, radius 24, 8 down.
    if (m_cardShadow.isNull()) {
        // The blur is costly and the card's size fixed, so the shadow is made once and kept until
        // a palette change clears it. The image has a margin of 24 around the card for the blur to
        // spread into.
        QImage shadow(cardSize + QSize(2 * kShadowRadius, 2 * kShadowRadius), QImage::Format_ARGB32_Premultiplied);
        shadow.fill(Qt::transparent);
        QPainter shadowPainter(&shadow);
        shadowPainter.setRenderHint(QPainter::Antialiasing);
        shadowPainter.setPen(Qt::NoPen);
        shadowPainter.setBrush(QColor::fromRgbF(0, 0, 0, 0.3f));
        shadowPainter.drawRoundedRect(QRectF(QPointF(kShadowRadius, kShadowRadius), QSizeF(cardSize)), kCardRadius,
                                      kCardRadius);
        shadowPainter.end();
        // Two rounds with radius 12 spread the shadow by 24 pixels, just the margin left for it; a
        // larger radius would be cut off at the image's edge.
        m_cardShadow = blurredImage(shadow, kShadowRadius / 2);
    }
    painter.setOpacity(std::clamp(m_card.value(), 0.0, 1.0));
    // The image starts 24 to the left of the card and 24 - 8 = 16 above it, which moves the shadow
    // 8 down. Child widgets are painted after their parent, so the card covers the middle.
    painter.drawImage(m_cardWidget->pos() + QPoint(-kShadowRadius, -kShadowRadius + kShadowOffset), m_cardShadow);
}

} // namespace tolvu::account::ui
