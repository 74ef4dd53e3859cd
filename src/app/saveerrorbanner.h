// A bar across the top of a window while the store refuses to save: the window stays usable and
// the bar goes away with the next save that works.
#pragma once

#include <theme/ui/noticebar.h>

#include <QPointer>

namespace tolvu::model {
class ModelContext;
}

namespace tolvu::app {

class SaveErrorBanner final : public theme::ui::NoticeBar
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SaveErrorBanner)

public:
    // Without a context the bar never shows.
    explicit SaveErrorBanner(model::ModelContext *context, QWidget *parent = nullptr);
    ~SaveErrorBanner() override;

private:
    void follow();

    QPointer<model::ModelContext> m_context;
};

} // namespace tolvu::app
