// One accent choice of the settings window: a colour swatch over the option's name.
#pragma once

#include <theme/appearance.h>

#include <QAbstractButton>
#include <functional>

namespace tolvu::theme::ui {

class AccentColorCard final : public QAbstractButton
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AccentColorCard)

public:
    explicit AccentColorCard(AccentColorOption option, bool isSelected, std::function<void()> onTap,
                             QWidget *parent = nullptr);

    AccentColorOption option() const { return m_option; }
    bool isSelected() const { return m_isSelected; }
    void setSelected(bool selected);

    // The option's colour; the platform accent for System and Custom.
    QColor swatchColor() const;
    // The swatch colour when selected, else fully transparent.
    QColor borderColor() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QFont labelFont() const;
    ColorScheme scheme() const;

    AccentColorOption m_option;
    bool m_isSelected = false;
    std::function<void()> m_onTap;
};

} // namespace tolvu::theme::ui
