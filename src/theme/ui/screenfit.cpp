#include "screenfit.h"

#include <QApplication>
#include <QEvent>
#include <QScopedValueRollback>
#include <QScreen>
#include <QWidget>

namespace tolvu::theme::ui {

namespace {

// Shows every window of the application with its ScreenFit; menus, tooltips and the like place
// themselves.
class ApplicationScreenFit final : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::Show || !watched->isWidgetType())
            return false;
        auto *widget = static_cast<QWidget *>(watched);
        if (!widget->isWindow())
            return false;
        switch (widget->windowType()) {
        case Qt::Window:
        case Qt::Dialog:
        case Qt::Sheet:
        case Qt::Drawer:
        case Qt::Popup:
        case Qt::Tool:
            break;
        default:
            return false;
        }
        // Qt's own menus and combo lists keep themselves on the screen.
        if (widget->inherits("QMenu") || widget->inherits("QComboBoxPrivateContainer"))
            return false;
        if (!widget->findChild<ScreenFit *>(QString(), Qt::FindDirectChildrenOnly))
            ScreenFit::install(widget)->fit();
        return false;
    }
};

} // namespace

ScreenFit *ScreenFit::install(QWidget *window)
{
    if (auto *fit = window->findChild<ScreenFit *>(QString(), Qt::FindDirectChildrenOnly))
        return fit;
    return new ScreenFit(window);
}

void ScreenFit::installForApplication()
{
    static QPointer<QObject> filter;
    if (filter || !qApp)
        return;
    filter = new ApplicationScreenFit(qApp);
    qApp->installEventFilter(filter);
}

ScreenFit::ScreenFit(QWidget *window)
    : QObject(window), m_window(window), m_minimum(window->minimumSize()), m_maximum(window->maximumSize())
{
    window->installEventFilter(this);
    followScreen();
}

QSize ScreenFit::room() const
{
    if (!m_window || !m_window->screen())
        return {};
    const QSize available = m_window->screen()->availableGeometry().size();
    // The frame is known once the window is on screen; before that the window has none of its own.
    QSize frame = m_window->frameGeometry().size() - m_window->size();
    frame = frame.expandedTo(QSize(0, 0));
    return (available - frame).expandedTo(QSize(1, 1));
}

void ScreenFit::fit()
{
    if (!m_window || m_fitting)
        return;
    const QSize room = this->room();
    if (room.isEmpty())
        return;
    const QScopedValueRollback fitting(m_fitting, true);
    // Never larger than the room; back to what it was made with where the room allows.
    const QSize minimum = m_minimum.boundedTo(room);
    const QSize maximum = m_maximum.boundedTo(room);
    if (m_window->minimumSize() != minimum)
        m_window->setMinimumSize(minimum);
    if (m_window->maximumSize() != maximum)
        m_window->setMaximumSize(maximum);
    const QSize size = m_window->size().boundedTo(room).expandedTo(minimum);
    if (size != m_window->size())
        m_window->resize(size);
    if (!m_window->isVisible() || !m_window->screen())
        return;
    // And inside the area: a window that runs past an edge moves back in.
    const QRect area = m_window->screen()->availableGeometry();
    const QRect frame = m_window->frameGeometry();
    QPoint place = frame.topLeft();
    place.setX(std::clamp(place.x(), area.left(), std::max(area.left(), area.right() + 1 - frame.width())));
    place.setY(std::clamp(place.y(), area.top(), std::max(area.top(), area.bottom() + 1 - frame.height())));
    if (place != frame.topLeft())
        m_window->move(place);
}

bool ScreenFit::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_window)
        return false;
    switch (event->type()) {
    case QEvent::Show:
    case QEvent::Move:
        fit();
        break;
    case QEvent::ScreenChangeInternal:
        followScreen();
        fit();
        break;
    default:
        break;
    }
    return false;
}

void ScreenFit::followScreen()
{
    QScreen *screen = m_window ? m_window->screen() : nullptr;
    if (screen == m_screen)
        return;
    if (m_screen)
        disconnect(m_screen, nullptr, this, nullptr);
    m_screen = screen;
    if (m_screen)
        connect(m_screen, &QScreen::availableGeometryChanged, this, &ScreenFit::fit);
}

} // namespace tolvu::theme::ui
