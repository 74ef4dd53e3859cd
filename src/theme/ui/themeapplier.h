// Puts the theme on the application: Fusion with readable controls and our palette for the mode in force.
#pragma once

#include <theme/platformcolors.h>

#include <QObject>
#include <QPalette>
#include <functional>

namespace tolvu::theme {
class ThemeManager;
}

namespace tolvu::theme::ui {

class ThemeApplier final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ThemeApplier)

public:
    using SchemeDetector = std::function<ColorScheme()>;

    // Applies at once and again whenever the mode or the accent changes. The detector answers the
    // desktop's preference for the "System" mode; by default it reads the desktop settings.
    explicit ThemeApplier(ThemeManager *manager, SchemeDetector detector = {}, QObject *parent = nullptr);

    // The scheme every window is drawn in now.
    ColorScheme currentScheme() const { return m_scheme; }
    // The accent in force for the current scheme.
    QColor accent() const;
    // Asks the desktop again (for "System") and re-applies.
    void refresh();

signals:
    void schemeChanged(tolvu::theme::ColorScheme scheme);

private:
    void apply();
    void repolishStyledWidgets();

    ThemeManager *m_manager = nullptr;
    SchemeDetector m_detector;
    ColorScheme m_scheme = ColorScheme::Light;
    bool m_applied = false;
};

} // namespace tolvu::theme::ui
