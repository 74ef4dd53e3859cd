#include "themeapplier.h"

#include <theme/systemcolorscheme.h>
#include <theme/thememanager.h>
#include <theme/themepalette.h>
#include <theme/ui/controlstyle.h>

#include <QApplication>
#include <QPointer>
#include <QStyle>
#include <QWidget>

namespace tolvu::theme::ui {

ThemeApplier::ThemeApplier(ThemeManager *manager, SchemeDetector detector, QObject *parent)
    : QObject(parent), m_manager(manager), m_detector(std::move(detector))
{
    if (!m_detector) {
        // The platform palette is read before ours replaces it.
        const QPalette platform = QApplication::palette();
        m_detector = [platform] { return SystemColorScheme::decide(SystemColorScheme::gather(platform)); };
    }
    QApplication::setStyle(new ControlStyle);
    connect(m_manager, &ThemeManager::modeChanged, this, &ThemeApplier::apply);
    connect(m_manager, &ThemeManager::useSystemAccentChanged, this, &ThemeApplier::apply);
    connect(m_manager, &ThemeManager::customAccentColorChanged, this, &ThemeApplier::apply);
    apply();
}

QColor ThemeApplier::accent() const
{
    return m_manager->accentColor(m_scheme);
}

void ThemeApplier::refresh()
{
    apply();
}

void ThemeApplier::apply()
{
    const ColorScheme scheme = colorScheme(m_manager->mode()).value_or(m_detector());
    const bool changed = !m_applied || scheme != m_scheme;
    const bool again = m_applied;
    m_scheme = scheme;
    m_applied = true;
    QApplication::setPalette(ThemePalette::build(m_manager->tokens().colors, scheme, accent()));
    if (again)
        repolishStyledWidgets();
    if (changed)
        emit schemeChanged(scheme);
}

void ThemeApplier::repolishStyledWidgets()
{
    // A widget with a style sheet keeps the palette it was polished with, and so does everything
    // inside it: the application's new palette reaches them only when they are polished again.
    QList<QPointer<QWidget>> styled;
    const QWidgetList all = QApplication::allWidgets();
    for (QWidget *widget : all) {
        if (!widget->styleSheet().isEmpty())
            styled.append(widget);
    }
    for (const QPointer<QWidget> &widget : std::as_const(styled)) {
        if (widget)
            widget->setStyleSheet(widget->styleSheet());
    }
}

} // namespace tolvu::theme::ui
