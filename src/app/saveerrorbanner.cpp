/*
 * Mirrors the model context's save error in a notice bar: each change signal makes follow read the
 * current error again, so text and visibility match it.
 */
#include "saveerrorbanner.h"

#include <model/modelcontext.h>

namespace tolvu::app {

SaveErrorBanner::SaveErrorBanner(model::ModelContext *context, QWidget *parent)
    : NoticeBar(QStringLiteral("saveErrorBanner"), QStringLiteral("saveErrorText"),
                theme::ColorTokens::standard().error, parent),
      m_context(context)
{
    setAccessibleName(QStringLiteral("Save error"));
    if (m_context)
        connect(m_context, &model::ModelContext::saveErrorChanged, this, &SaveErrorBanner::follow);
    // Picks up an error that was already set before the signal was connected.
    follow();
}

SaveErrorBanner::~SaveErrorBanner() = default;

void SaveErrorBanner::follow()
{
    const std::optional<QString> error = m_context ? m_context->saveError() : std::nullopt;
    setNoticeText(error ? QStringLiteral("Changes can't be saved: ") + *error : QString());
    setVisible(error.has_value());
}

} // namespace tolvu::app
