/*
 * Turns each accessEnded announcement from the sync coordinator into text on a closable bar in the
 * warning colour, hidden at construction until a non-empty notice arrives.
 */
#include "accessendedbanner.h"

#include <model/synccoordinatorinterface.h>

namespace tolvu::app {

AccessEndedBanner::AccessEndedBanner(model::SyncCoordinatorInterface *coordinator, QWidget *parent)
    : NoticeBar(QStringLiteral("accessEndedBanner"), QStringLiteral("accessEndedText"),
                theme::ColorTokens::standard().warning, parent)
{
    setAccessibleName(QStringLiteral("No longer available"));
    addCloseButton(QStringLiteral("accessEndedClose"));
    hide();

    // A null coordinator and one without a signals object end alike: nothing is connected. The ids
    // are ignored, since the notice alone supplies the text.
    if (model::SyncCoordinatorSignals *announcer = coordinator ? coordinator->coordinatorSignals() : nullptr)
        connect(announcer, &model::SyncCoordinatorSignals::accessEnded, this,
                [this](const QList<QUuid> &, const QString &notice) { showNotice(notice); });
}

AccessEndedBanner::~AccessEndedBanner() = default;

void AccessEndedBanner::showNotice(const QString &notice)
{
    if (notice.isEmpty())
        return;
    showNoticeText(notice);
}

} // namespace tolvu::app
