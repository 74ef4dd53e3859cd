/*
 * Connects the coordinator's refusals to a notice bar in the warning colour that starts hidden;
 * each refusal's text is passed on unchanged.
 */
#include "refusedchangebanner.h"

#include <model/synccoordinatorinterface.h>

namespace tolvu::app {

RefusedChangeBanner::RefusedChangeBanner(model::SyncCoordinatorInterface *coordinator, QWidget *parent)
    : NoticeBar(QStringLiteral("refusedChangeBanner"), QStringLiteral("refusedChangeText"),
                theme::ColorTokens::standard().warning, parent)
{
    setAccessibleName(QStringLiteral("Change not saved"));
    addCloseButton(QStringLiteral("refusedChangeClose"));
    hide();

    // Both the coordinator and its signals object may be null; either way nothing is connected.
    if (model::SyncCoordinatorSignals *announcer = coordinator ? coordinator->coordinatorSignals() : nullptr)
        connect(announcer, &model::SyncCoordinatorSignals::changeRefused, this, &RefusedChangeBanner::showRefusal);
}

RefusedChangeBanner::~RefusedChangeBanner() = default;

void RefusedChangeBanner::showRefusal(const QString &text)
{
    showNoticeText(text);
}

} // namespace tolvu::app
