// The General page: colour mode and accent colour through the theme manager, and the five sidebar
// rows. Every control writes its owner at once; showing the page writes nothing.
#pragma once

#include <sidebar/sidebarpreferences.h>
#include <theme/appearance.h>

#include <QHash>
#include <QPointer>
#include <QWidget>

class QAbstractButton;
class QCheckBox;
class QLabel;

namespace tolvu::core {
class Settings;
}
namespace tolvu::theme {
class ThemeManager;
}
namespace tolvu::theme::ui {
class AccentColorCard;
}

namespace tolvu::settings {

class ColorWell;
class SettingsForm;

// The accent choices in rows of columns 52 to 70 wide, 8 apart, as many as the width holds.
class AccentGrid final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AccentGrid)

public:
    static constexpr int minimumColumn = 52;
    static constexpr int maximumColumn = 70;
    static constexpr int spacing = 8;
    static constexpr int padding = 4;

    explicit AccentGrid(QWidget *parent = nullptr);
    void addCell(QWidget *cell);

    // Columns for a width; at least one.
    static int columnCount(int width);
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    int rowHeight() const;
    void place();

    QList<QWidget *> m_cells;
};

// The accent cell of the custom colour: a well over "Custom", ringed in the colour while Custom is
// the selected option. It has no tap of its own: picking a colour selects Custom.
class CustomAccentCell final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CustomAccentCell)

public:
    explicit CustomAccentCell(QWidget *parent = nullptr);

    ColorWell *well() const { return m_well; }
    bool isSelected() const { return m_selected; }
    void setSelected(bool selected);
    // The ring: the custom colour while selected, else fully transparent.
    QColor ringColor() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    ColorWell *m_well = nullptr;
    QLabel *m_label = nullptr;
    bool m_selected = false;
};

class GeneralSettingsView final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(GeneralSettingsView)

public:
    // settings null: the process-wide settings.
    GeneralSettingsView(theme::ThemeManager *themeManager, core::Settings *settings, QWidget *parent = nullptr);
    ~GeneralSettingsView() override;

    // What is on screen, for tests.
    QAbstractButton *modeButton(theme::ThemeMode mode) const;
    theme::ui::AccentColorCard *accentCard(theme::AccentColorOption option) const;
    CustomAccentCell *customCell() const { return m_customCell; }
    QCheckBox *sidebarToggle(sidebar::SidebarPreferences::Entry entry) const;

private:
    void buildAppearance(SettingsForm *form);
    void buildSidebar(SettingsForm *form);
    void followMode();
    void followAccent();
    void followSidebar();

    QPointer<theme::ThemeManager> m_themeManager;
    sidebar::SidebarPreferences *m_preferences = nullptr;
    QHash<int, QAbstractButton *> m_modeButtons;
    QHash<int, theme::ui::AccentColorCard *> m_cards;
    CustomAccentCell *m_customCell = nullptr;
    QHash<int, QCheckBox *> m_toggles;
};

} // namespace tolvu::settings
