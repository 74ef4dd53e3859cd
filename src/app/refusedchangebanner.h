// A bar across the top of the main window when the server refused a change and it was undone. It
// stays until the user closes it or another refusal replaces its text.
#pragma once

#include <theme/ui/noticebar.h>

namespace tolvu::model {
class SyncCoordinatorInterface;
}

namespace tolvu::app {

class RefusedChangeBanner final : public theme::ui::NoticeBar
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(RefusedChangeBanner)

public:
    // Without a coordinator the bar never shows.
    explicit RefusedChangeBanner(model::SyncCoordinatorInterface *coordinator, QWidget *parent = nullptr);
    ~RefusedChangeBanner() override;

    void showRefusal(const QString &text);
};

} // namespace tolvu::app
