#include "pagewindow.h"

#include <QQuickWidget>

namespace tolvu::editor::webengine {

void prepareWindowForPages(QWidget *window)
{
    if (!window || window->testAttribute(Qt::WA_WState_Created))
        return;
    // A widget that draws through a texture marks its window for that composition when the native
    // window is made; the web view's own is such a widget. This one stays hidden and draws nothing.
    auto *marker = new QQuickWidget(window);
    marker->setObjectName(QStringLiteral("pageCompositionMarker"));
    marker->setAttribute(Qt::WA_TransparentForMouseEvents);
    marker->setFocusPolicy(Qt::NoFocus);
    marker->resize(1, 1);
    marker->hide();
}

} // namespace tolvu::editor::webengine
