#include "accessendedbanner.h"

#include <model/synccoordinatorinterface.h>

#include <QHBoxLayout>
#include <QToolButton>

namespace tolvu::app {

AccessEndedBanner::AccessEndedBanner(model::SyncCoordinatorInterface *coordinator, QWidget *parent)
    : NoticeBar(QStringLiteral("accessEndedBanner"), QStringLiteral("accessEndedText"),
                theme::ColorTokens::standard().warning, parent)
{
    setAccessibleName(QStringLiteral("No longer available"));
    m_close = new QToolButton(this);
    m_close->setObjectName(QStringLiteral("accessEndedClose"));
    m_close->setText(QStringLiteral("Close"));
    m_close->setAccessibleName(QStringLiteral("Close"));
    m_close->setAutoRaise(true);
    connect(m_close, &QToolButton::clicked, this, &QWidget::hide);
    barLayout()->addWidget(m_close);
    hide();

    if (model::SyncCoordinatorSignals *announcer = coordinator ? coordinator->coordinatorSignals() : nullptr)
        connect(announcer, &model::SyncCoordinatorSignals::accessEnded, this,
                [this](const QList<QUuid> &, const QString &notice) { showNotice(notice); });
}

AccessEndedBanner::~AccessEndedBanner() = default;

void AccessEndedBanner::showNotice(const QString &notice)
{
    if (notice.isEmpty())
        return;
    setNoticeText(notice);
    setVisible(true);
}

} // namespace tolvu::app
