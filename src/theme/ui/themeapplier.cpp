#include "themeapplier.h"

#include <theme/systemcolorscheme.h>
#include <theme/thememanager.h>
#include <theme/themepalette.h>

#include <QApplication>
#include <QStyle>
#include <QStyleFactory>

namespace tolvu::theme::ui {

ThemeApplier::ThemeApplier(ThemeManager *manager, SchemeDetector detector, QObject *parent)
    : QObject(parent), m_manager(manager), m_detector(std::move(detector))
{
    if (!m_detector) {
        // The platform palette is read before ours replaces it.
        const QPalette platform = QApplication::palette();
        m_detector = [platform] { return SystemColorScheme::decide(SystemColorScheme::gather(platform)); };
    }
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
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
    m_scheme = scheme;
    m_applied = true;
    QApplication::setPalette(ThemePalette::build(m_manager->tokens().colors, scheme, accent()));
    if (changed)
        emit schemeChanged(scheme);
}

} // namespace tolvu::theme::ui
