/*
 * Shows a refusal announced by the sync coordinator as a tinted strip with an icon, the reason and
 * a Dismiss button. The constructor builds the row hidden and connects the announcer, whose signal
 * leads to showRefusal, which replaces the text and reveals the bar. Colours come from the
 * parent's palette and are worked out again at each palette change.
 */
#include "refusalbanner.h"

#include <model/synccoordinatorinterface.h>
#include <theme/designtokens.h>
#include <theme/ui/symbolicon.h>
#include <theme/ui/viewstyle.h>

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>

namespace tolvu::app {

using namespace theme::ui;

namespace {

constexpr int kIconSize = 16;

} // namespace

RefusalBanner::RefusalBanner(model::SyncCoordinatorSignals *announcer, QWidget *parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("refusalBanner"));
    setAccessibleName(QStringLiteral("Change refused"));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(12, 8, 12, 8);
    layout->setSpacing(8);
    m_icon = new QLabel(this);
    m_icon->setFixedSize(kIconSize, kIconSize);
    layout->addWidget(m_icon);
    m_text = new QLabel(this);
    m_text->setObjectName(QStringLiteral("refusalText"));
    m_text->setTextFormat(Qt::PlainText);
    // Ignored lets a long reason be cut off instead of widening the window; the tooltip set in
    // showRefusal carries the full text.
    m_text->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_text->setFont(textStyleFont(TextStyle::Callout));
    layout->addWidget(m_text, 1);
    m_dismiss = new QToolButton(this);
    m_dismiss->setObjectName(QStringLiteral("refusalDismiss"));
    m_dismiss->setText(QStringLiteral("Dismiss"));
    m_dismiss->setAutoRaise(true);
    connect(m_dismiss, &QToolButton::clicked, this, &QWidget::hide);
    layout->addWidget(m_dismiss);
    // Runs after m_icon exists, since applyColors paints it without a null check.
    applyColors();
    setVisible(false);

    if (announcer)
        connect(announcer, &model::SyncCoordinatorSignals::changeRefused, this, &RefusalBanner::showRefusal);
}

RefusalBanner::~RefusalBanner() = default;

QString RefusalBanner::text() const
{
    return m_text->text();
}

void RefusalBanner::showRefusal(const QString &reason)
{
    m_text->setText(QStringLiteral("A change was refused and the server's version restored: ") + reason);
    m_text->setToolTip(m_text->text());
    setVisible(true);
}

void RefusalBanner::changeEvent(QEvent *event)
{
    QFrame::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        applyColors();
}

void RefusalBanner::applyColors()
{
    const QPalette &windowPalette = parentWidget() ? parentWidget()->palette() : QApplication::palette();
    const QColor warning = resolvedColor(theme::ColorTokens::standard().warning, windowPalette);
    QColor fill = warning;
    fill.setAlphaF(0.14);
    // The id selector must match the object name set in the constructor, and it keeps the fill and
    // border off the child widgets.
    const QString sheet = QStringLiteral("#refusalBanner { background: %1; border-bottom: 1px solid %2; }")
                              .arg(cssRgba(fill), cssRgba(warning));
    // Setting a sheet restyles the widget and can bring another PaletteChange back here; skipping
    // an identical string ends that loop.
    if (styleSheet() != sheet)
        setStyleSheet(sheet);
    m_icon->setPixmap(SymbolIcon::pixmap(QStringLiteral("exclamationmark.triangle.fill"), QSize(kIconSize, kIconSize),
                                         warning, devicePixelRatioF()));
}

} // namespace tolvu::app
