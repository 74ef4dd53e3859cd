/*
 * Shows a card inviting the user to sign in, as long as the identity client is ready, nobody is
 * authenticated and the card was not dismissed. The setters and the close button lead to
 * applyVisibility, which compares the wanted state with m_shown and animates m_presentation
 * between 0 and 1. That value drives placeRow, which slides and fades the row of child widgets,
 * and paintEvent, which draws the shadow and card behind it. The sign-in sheet runs apart from
 * this, one at a time.
 */
#include "authbannerview.h"

#include <model/authmanagerinterface.h>
#include <theme/ui/symbolicon.h>
#include <theme/ui/viewstyle.h>

#include <QDialog>
#include <QDialogButtonBox>
#include <QEvent>
#include <QFrame>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace tolvu::account::ui {

namespace {

constexpr int kBannerCardHeight = 60; // the 36-point icon and 12 points above and below
// The widest shadow ring grows 4 beyond the card and is shifted 4 down, so it reaches 8 below the
// card and fits in this margin.
constexpr int kBannerShadowMargin = 12;
constexpr int kBannerCardRadius = 12;

// Stands in for the sign-in form until it is given.
QDialog *placeholderSignInSheet(QWidget *parent)
{
    auto *sheet = new QDialog(parent);
    sheet->setWindowTitle(QObject::tr("Sign In"));
    sheet->setFixedSize(400, 560);
    auto *layout = new QVBoxLayout(sheet);
    auto *header = new QHBoxLayout;
    header->addWidget(theme::ui::styledLabel(QObject::tr("Sign In"), theme::ui::TextStyle::Headline));
    header->addStretch();
    auto *cancel = new QPushButton(QObject::tr("Cancel"));
    QObject::connect(cancel, &QPushButton::clicked, sheet, &QDialog::reject);
    header->addWidget(cancel);
    layout->addLayout(header);
    auto *divider = new QFrame;
    divider->setFrameShape(QFrame::HLine);
    layout->addWidget(divider);
    layout->addStretch();
    return sheet;
}

} // namespace

AuthBannerView::AuthBannerView(QWidget *parent)
    : QWidget(parent), m_presentation(this, 0, [this] { placeRow(); })
{
    m_row = new QWidget(this);
    auto *row = new QHBoxLayout(m_row);
    row->setContentsMargins(16, 12, 16, 12);
    row->setSpacing(12);

    m_icon = new QLabel;
    m_icon->setFixedSize(36, 36);
    m_icon->setAlignment(Qt::AlignCenter);
    row->addWidget(m_icon, 0, Qt::AlignVCenter);

    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    m_title = theme::ui::styledLabel(tr("Sign in to sync"), theme::ui::TextStyle::Subheadline, {}, nullptr,
                                     QFont::Medium);
    m_subtitle = theme::ui::styledLabel(tr("Your documents are stored locally"), theme::ui::TextStyle::Caption);
    texts->addWidget(m_title);
    texts->addWidget(m_subtitle);
    row->addLayout(texts);
    row->addStretch();

    m_signIn = new QPushButton(tr("Sign In"));
    m_signIn->setFont(theme::ui::textStyleFont(theme::ui::TextStyle::Subheadline, QFont::Medium));
    m_signIn->setCursor(Qt::PointingHandCursor);
    row->addWidget(m_signIn, 0, Qt::AlignVCenter);

    m_close = new QToolButton;
    m_close->setAutoRaise(true);
    m_close->setFixedSize(24, 24);
    m_close->setIconSize(QSize(12, 12));
    m_close->setAccessibleName(tr("Close"));
    row->addWidget(m_close, 0, Qt::AlignVCenter);

    connect(m_signIn, &QPushButton::clicked, this, &AuthBannerView::openSheet);
    connect(m_close, &QToolButton::clicked, this, &AuthBannerView::dismiss);

    // Needs the icon, subtitle and both buttons to exist, as it styles each of them.
    applyColors();
    // Hidden, not only empty, so that it takes none of the window's clicks.
    setVisible(false);
}

AuthBannerView::~AuthBannerView()
{
    // The sheet is created for the window, not for the banner, so it could otherwise outlive the
    // banner.
    delete m_sheet;
}

void AuthBannerView::setAuthManager(model::AuthManagerInterface *authManager)
{
    m_authManager = authManager;
    follow();
}

void AuthBannerView::setIdentityClientReady(bool ready)
{
    m_identityClientReady = ready;
    follow();
}

void AuthBannerView::follow()
{
    applyVisibility();
}

bool AuthBannerView::shouldShow() const
{
    if (!m_identityClientReady || m_isDismissed)
        return false;
    // Without a manager the user counts as signed out. Loading and error states show the banner
    // too, since only authenticated hides it.
    const model::AuthState state = m_authManager ? m_authManager->authState() : model::AuthState::unauthenticated;
    return state != model::AuthState::authenticated;
}

void AuthBannerView::applyVisibility()
{
    const bool show = shouldShow();
    // Repeated calls with the same outcome end here, so they do not restart a running animation.
    if (show == m_shown)
        return;
    m_shown = show;
    const theme::ui::AnimationCurve spring = theme::ui::AnimationCurve::spring(0.5, 0.8);
    if (show) {
        // The widget must be visible before the animation starts, because a hidden one paints
        // nothing; raising it puts it above its siblings.
        setVisible(true);
        raise();
        m_presentation.animateTo(1, spring);
    } else {
        m_presentation.animateTo(0, spring, 0, [this] {
            // The banner may have been wanted again while it was fading out; m_shown is then true
            // and it has to stay visible.
            if (!m_shown)
                setVisible(false);
        });
    }
}

void AuthBannerView::dismiss()
{
    // This flag outranks the sign-in state in shouldShow, so a later call to a setter does not
    // bring the banner back.
    m_isDismissed = true;
    applyVisibility();
}

void AuthBannerView::openSheet()
{
    if (m_sheet)
        return;
    m_showingAuthSheet = true;
    QDialog *sheet = m_sheetFactory ? m_sheetFactory(window()) : placeholderSignInSheet(window());
    m_sheet = sheet;
    sheet->setWindowModality(Qt::WindowModal);
    // finished covers both accepting and rejecting. The sheet is still emitting the signal at this
    // point, so it is deleted later rather than at once. With the banner as context, the handler
    // goes away together with it.
    connect(sheet, &QDialog::finished, this, [this, sheet] {
        m_showingAuthSheet = false;
        sheet->deleteLater();
    });
    sheet->open();
}

QRect AuthBannerView::cardRect() const
{
    // A banner 100 pixels wider than the maximum puts the card at x = 50; a narrower one is filled
    // from x = 0.
    const int cardWidth = std::min(width(), maximumBannerWidth);
    return {(width() - cardWidth) / 2, 0, cardWidth, kBannerCardHeight};
}

int AuthBannerView::heightForWidth(int) const
{
    // The texts do not wrap the card to a new height, so the width is ignored and the result is 60
    // + 12 = 72.
    return kBannerCardHeight + kBannerShadowMargin;
}

QSize AuthBannerView::sizeHint() const
{
    return {maximumBannerWidth, kBannerCardHeight + kBannerShadowMargin};
}

void AuthBannerView::placeRow()
{
    const double shown = m_presentation.value();
    // At 0 the card sits 68 pixels above its place, fully outside the widget; at 0.5 it is 34
    // above, and at 1 it is in place.
    QRect card = cardRect();
    // Moves in from the top edge while it fades in.
    card.translate(0, -int(std::lround((1 - shown) * (kBannerCardHeight + 8))));
    m_row->setGeometry(card);
    // The clamp covers a spring value past 1: 1.05 still moves the card 3 pixels below its place,
    // but the opacity stays 1.
    const double opacity = std::clamp(shown, 0.0, 1.0);
    if (opacity < 1.0) {
        auto *effect = qobject_cast<QGraphicsOpacityEffect *>(m_row->graphicsEffect());
        if (!effect) {
            effect = new QGraphicsOpacityEffect(m_row);
            m_row->setGraphicsEffect(effect);
        }
        effect->setOpacity(opacity);
    } else if (m_row->graphicsEffect()) {
        // Qt deletes the installed effect here, so the row is painted directly again once it is
        // fully opaque.
        m_row->setGraphicsEffect(nullptr);
    }
    update();
}

// The mask clips painting as well as clicks, so it has to include the shadow margin at the sides
// and below. It depends on the width alone, which is why it is set here and not on each animation
// step.
void AuthBannerView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Only the card and its shadow take clicks; the rest of the banner's width is the window's.
    setMask(QRegion(cardRect().adjusted(-kBannerShadowMargin, 0, kBannerShadowMargin, kBannerShadowMargin)));
    placeRow();
}

void AuthBannerView::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // The colours are baked into pixmaps and style sheets, so they do not follow the palette by
    // themselves. applyColors changes only child widgets and thus does not trigger this branch
    // again.
    if (event->type() == QEvent::PaletteChange)
        applyColors();
}

void AuthBannerView::applyColors()
{
    const QPalette pal = palette();
    const QColor accent = pal.color(QPalette::Highlight);
    m_icon->setPixmap(theme::ui::SymbolIcon::pixmap(QStringLiteral("person.crop.circle.badge.questionmark"),
                                                    QSize(18, 18), accent, devicePixelRatioF()));
    QColor iconFill = accent;
    iconFill.setAlphaF(0.12f);
    // A radius of 18 is half the 36-pixel label, which makes the fill a circle.
    m_icon->setStyleSheet(QStringLiteral("QLabel { background: %1; border-radius: 18px; }")
                              .arg(theme::ui::cssRgba(iconFill)));
    QPalette secondary = m_subtitle->palette();
    secondary.setColor(QPalette::WindowText, theme::ui::secondaryColor(pal));
    m_subtitle->setPalette(secondary);
    // The height is 16 plus 3 above and below, so a radius of 11 gives fully rounded ends.
    m_signIn->setStyleSheet(
        QStringLiteral("QPushButton { background: %1; color: %2; border: none; border-radius: 11px;"
                       " padding: 3px 12px; min-height: 16px; }"
                       "QPushButton:pressed { background: %3; }")
            .arg(theme::ui::cssRgba(accent), theme::ui::cssRgba(pal.color(QPalette::HighlightedText)),
                 theme::ui::cssRgba(accent.darker(115))));
    m_close->setIcon(theme::ui::SymbolIcon::icon(QStringLiteral("xmark"), theme::ui::secondaryColor(pal)));
}

void AuthBannerView::paintEvent(QPaintEvent *)
{
    const double opacity = std::clamp(m_presentation.value(), 0.0, 1.0);
    if (opacity <= 0)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(opacity);
    // Taken from the row, so the card follows its slide. The half-pixel inset centres the
    // one-pixel edge on whole pixels.
    const QRectF card = QRectF(m_row->geometry()).adjusted(0.5, 0.5, -0.5, -0.5);
    // A soft shadow, black at 0.1, 4 points down.
    for (int ring = 8; ring >= 1; ring -= 1) {
        // Eight nested shapes at an eighth of the strength add up to about 0.1 near the card,
        // while only the largest reaches the rim, so the shadow fades outwards.
        QPainterPath shadow;
        shadow.addRoundedRect(card.translated(0, 4).adjusted(-ring / 2.0, -ring / 2.0, ring / 2.0, ring / 2.0),
                              kBannerCardRadius + ring / 2.0, kBannerCardRadius + ring / 2.0);
        painter.fillPath(shadow, QColor::fromRgbF(0, 0, 0, 0.1f / 8));
    }
    QPainterPath shape;
    shape.addRoundedRect(card, kBannerCardRadius, kBannerCardRadius);
    QColor material = palette().color(QPalette::Window);
    // Slightly translucent, so the shadow and the content behind show through faintly.
    material.setAlphaF(0.92f);
    painter.fillPath(shape, material);
    QColor edge = palette().color(QPalette::WindowText);
    edge.setAlphaF(0.08f);
    painter.strokePath(shape, QPen(edge, 1));
}

} // namespace tolvu::account::ui
