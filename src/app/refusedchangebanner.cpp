#include "refusedchangebanner.h"

#include <theme/ui/viewstyle.h>

#include <model/synccoordinatorinterface.h>
#include <theme/designtokens.h>
#include <theme/ui/symbolicon.h>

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

RefusedChangeBanner::RefusedChangeBanner(model::SyncCoordinatorInterface *coordinator, QWidget *parent)
    : QFrame(parent)
{
    setObjectName(QStringLiteral("refusedChangeBanner"));
    setAccessibleName(QStringLiteral("Change not saved"));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(12, 8, 12, 8);
    layout->setSpacing(8);
    m_icon = new QLabel(this);
    m_icon->setFixedSize(kIconSize, kIconSize);
    layout->addWidget(m_icon);
    m_text = new QLabel(this);
    m_text->setObjectName(QStringLiteral("refusedChangeText"));
    m_text->setTextFormat(Qt::PlainText);
    m_text->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_text->setFont(textStyleFont(TextStyle::Callout));
    layout->addWidget(m_text, 1);
    m_close = new QToolButton(this);
    m_close->setObjectName(QStringLiteral("refusedChangeClose"));
    m_close->setText(QStringLiteral("Close"));
    m_close->setAccessibleName(QStringLiteral("Close"));
    m_close->setAutoRaise(true);
    connect(m_close, &QToolButton::clicked, this, &QWidget::hide);
    layout->addWidget(m_close);
    applyColors();
    hide();

    if (model::SyncCoordinatorSignals *announcer = coordinator ? coordinator->coordinatorSignals() : nullptr)
        connect(announcer, &model::SyncCoordinatorSignals::changeRefused, this, &RefusedChangeBanner::showRefusal);
}

RefusedChangeBanner::~RefusedChangeBanner() = default;

QString RefusedChangeBanner::text() const { return m_text->text(); }

void RefusedChangeBanner::showRefusal(const QString &text)
{
    m_text->setText(text);
    m_text->setToolTip(text);
    setVisible(true);
}

void RefusedChangeBanner::changeEvent(QEvent *event)
{
    QFrame::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        applyColors();
}

void RefusedChangeBanner::applyColors()
{
    const QPalette &windowPalette = parentWidget() ? parentWidget()->palette() : QApplication::palette();
    const QColor warning = resolvedColor(theme::ColorTokens::standard().warning, windowPalette);
    QColor fill = warning;
    fill.setAlphaF(0.14);
    const QString sheet = QStringLiteral("#refusedChangeBanner { background: %1; border-bottom: 1px solid %2; }")
                              .arg(cssRgba(fill), cssRgba(warning));
    if (styleSheet() != sheet)
        setStyleSheet(sheet);
    m_icon->setPixmap(theme::ui::SymbolIcon::pixmap(QStringLiteral("exclamationmark.triangle.fill"),
                                                    QSize(kIconSize, kIconSize), warning, devicePixelRatioF()));
}

} // namespace tolvu::app
