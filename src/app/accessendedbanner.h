// A bar across the top of the main window when access to documents ended (a share removed, a team
// left): they were closed and left this device, and the bar says why. It stays until the user closes
// it or another ending replaces its text.
#pragma once

#include <theme/ui/noticebar.h>

namespace tolvu::model {
class SyncCoordinatorInterface;
}

namespace tolvu::app {

class AccessEndedBanner final : public theme::ui::NoticeBar
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AccessEndedBanner)

public:
    // Without a coordinator the bar never shows.
    explicit AccessEndedBanner(model::SyncCoordinatorInterface *coordinator, QWidget *parent = nullptr);
    ~AccessEndedBanner() override;

    // An empty notice changes nothing.
    void showNotice(const QString &notice);
};

} // namespace tolvu::app
