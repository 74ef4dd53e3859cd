#include "refusedchangebanner.h"

#include <model/synccoordinatorinterface.h>

#include <QHBoxLayout>
#include <QToolButton>

namespace tolvu::app {

RefusedChangeBanner::RefusedChangeBanner(model::SyncCoordinatorInterface *coordinator, QWidget *parent)
    : NoticeBar(QStringLiteral("refusedChangeBanner"), QStringLiteral("refusedChangeText"),
                theme::ColorTokens::standard().warning, parent)
{
    setAccessibleName(QStringLiteral("Change not saved"));
    m_close = new QToolButton(this);
    m_close->setObjectName(QStringLiteral("refusedChangeClose"));
    m_close->setText(QStringLiteral("Close"));
    m_close->setAccessibleName(QStringLiteral("Close"));
    m_close->setAutoRaise(true);
    connect(m_close, &QToolButton::clicked, this, &QWidget::hide);
    barLayout()->addWidget(m_close);
    hide();

    if (model::SyncCoordinatorSignals *announcer = coordinator ? coordinator->coordinatorSignals() : nullptr)
        connect(announcer, &model::SyncCoordinatorSignals::changeRefused, this, &RefusedChangeBanner::showRefusal);
}

RefusedChangeBanner::~RefusedChangeBanner() = default;

void RefusedChangeBanner::showRefusal(const QString &text)
{
    setNoticeText(text);
    setVisible(true);
}

} // namespace tolvu::app
