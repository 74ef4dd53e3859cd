/*
 * Builds a bar of icon, stretching text and optional close button, and colours it from a single
 * tint. applyColors() resolves that tint against the parent's palette and derives the fill, the
 * bottom border and the icon from it. It runs at the end of construction and again on each palette
 * change, so the bar follows the appearance of its window.
 */
#include "noticebar.h"

#include "symbolicon.h"
#include "viewstyle.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>

namespace tolvu::theme::ui {

namespace {

constexpr int kNoticeIconSize = 16;

} // namespace

NoticeBar::NoticeBar(const QString &objectName, const QString &textName, const DynamicColor &tint,
                     QWidget *parent)
    : QFrame(parent), m_tint(tint)
{
    setObjectName(objectName);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    m_layout = new QHBoxLayout(this);
    m_layout->setContentsMargins(12, 8, 12, 8);
    m_layout->setSpacing(8);
    m_icon = new QLabel(this);
    m_icon->setFixedSize(kNoticeIconSize, kNoticeIconSize);
    m_layout->addWidget(m_icon);
    m_text = new QLabel(this);
    m_text->setObjectName(textName);
    m_text->setTextFormat(Qt::PlainText);
    // One line that never widens the window; the whole text is in the tool tip.
    m_text->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_text->setFont(textStyleFont(TextStyle::Callout));
    // The only stretch in the constructor's row: the text takes the spare width and a button added
    // later sits at the right end.
    m_layout->addWidget(m_text, 1);
    // Comes last because it needs the object name for the style sheet's selector and the icon
    // label for its pixmap.
    applyColors();
}

NoticeBar::~NoticeBar() = default;

QString NoticeBar::text() const { return m_text->text(); }

void NoticeBar::setNoticeText(const QString &text)
{
    m_text->setText(text);
    m_text->setToolTip(text);
}

void NoticeBar::showNoticeText(const QString &text)
{
    setNoticeText(text);
    setVisible(true);
}

void NoticeBar::addCloseButton(const QString &objectName)
{
    auto *close = new QToolButton(this);
    close->setObjectName(objectName);
    close->setText(QStringLiteral("Close"));
    close->setAccessibleName(QStringLiteral("Close"));
    close->setAutoRaise(true);
    // Only hides the bar: the text stays, and the next showNoticeText() brings the bar back.
    connect(close, &QToolButton::clicked, this, &QWidget::hide);
    m_layout->addWidget(close);
}

void NoticeBar::changeEvent(QEvent *event)
{
    QFrame::changeEvent(event);
    // Setting the style sheet in applyColors() can lead back here; the comparison with the current
    // sheet ends that loop.
    if (event->type() == QEvent::PaletteChange)
        applyColors();
}

void NoticeBar::applyColors()
{
    // The style sheet below sets this frame's own background: the appearance is read off the window.
    const QPalette &windowPalette = parentWidget() ? parentWidget()->palette() : QApplication::palette();
    const QColor tint = resolvedColor(m_tint, windowPalette);
    QColor fill = tint;
    // The fill is the tint at 14% opacity, while the border and the icon keep the tint as
    // resolved.
    fill.setAlphaF(0.14);
    // The selector is the bar's own object name, so the child labels do not get the background and
    // border. Renaming the bar later would leave the sheet without a match until the next
    // applyColors().
    const QString sheet = QStringLiteral("#%1 { background: %2; border-bottom: 1px solid %3; }")
                              .arg(objectName(), cssRgba(fill), cssRgba(tint));
    // Applying a style sheet can itself change the palette; only a new colour is applied.
    if (styleSheet() != sheet)
        setStyleSheet(sheet);
    // Drawn on each call, even when the sheet is unchanged, at the bar's current device pixel
    // ratio.
    m_icon->setPixmap(SymbolIcon::pixmap(QStringLiteral("exclamationmark.triangle.fill"),
                                                    QSize(kNoticeIconSize, kNoticeIconSize), tint,
                                                    devicePixelRatioF()));
}

} // namespace tolvu::theme::ui
