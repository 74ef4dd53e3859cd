#include "windowactivation.h"

#include <QApplication>
#include <QEvent>
#include <QPlatformSurfaceEvent>
#include <QTimer>
#include <QWidget>

namespace tolvu::app {

WindowActivation::WindowActivation(QObject *parent, Activate activate)
    : QObject(parent), m_activate(std::move(activate))
{
    if (!m_activate) {
        m_activate = [](QWidget *window) {
            if (window->isVisible() && !QApplication::activeWindow())
                window->activateWindow();
        };
    }
}

void WindowActivation::watch(QWidget *window)
{
    window->installEventFilter(this);
}

bool WindowActivation::eventFilter(QObject *watched, QEvent *event)
{
    auto *window = qobject_cast<QWidget *>(watched);
    if (!window || !window->isWindow())
        return QObject::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::WindowDeactivate:
        // Only a native window destroyed in the same turn as the deactivation counts: a window the
        // user left earlier stays as it is.
        m_deactivatedThisTurn = window;
        QTimer::singleShot(0, this, [this] { m_deactivatedThisTurn = nullptr; });
        break;
    case QEvent::PlatformSurface:
        if (static_cast<QPlatformSurfaceEvent *>(event)->surfaceEventType() ==
                QPlatformSurfaceEvent::SurfaceAboutToBeDestroyed &&
            m_deactivatedThisTurn == window && window->isVisible() && !m_remade.contains(window))
            m_remade.append(window);
        break;
    case QEvent::WinIdChange:
        // The new native window exists: activated once it is shown, on a later turn.
        if (window->internalWinId() && m_remade.removeAll(window) > 0) {
            QPointer<QWidget> target(window);
            QTimer::singleShot(0, this, [this, target] {
                if (target)
                    m_activate(target);
            });
        }
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

} // namespace tolvu::app
