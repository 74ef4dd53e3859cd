// One card of the document filter panel: symbol, title, optional subtitle and a count capsule. One
// painting routine draws it for the card widget and for the panel's item delegate.
#pragma once

#include <theme/color.h>

#include <QColor>
#include <QFont>
#include <QRectF>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

class QPainter;

namespace tolvu::theme {
class ThemeManager;
struct DesignTokens;
} // namespace tolvu::theme

namespace tolvu::tasks {

struct FilterCardContent
{
    QString title;
    std::optional<QString> subtitle;
    QString icon;
    int count = 0;
    bool isSelected = false;
};

// The colours of a card in one state.
struct FilterCardLook
{
    QColor icon;
    QColor title;
    QColor subtitle;
    QColor count;
    QColor capsule;
    QColor background;
    // The border: a gradient from the top-leading to the bottom-trailing corner (one colour when selected).
    QColor borderStart;
    QColor borderEnd;
};

FilterCardLook filterCardLook(const theme::DesignTokens &tokens, theme::ColorScheme scheme, const QColor &accent,
                              bool isSelected, bool isHovering);

// The look part way from one state to another (0 gives `from`, 1 gives `to`).
FilterCardLook blendFilterCardLooks(const FilterCardLook &from, const FilterCardLook &to, double progress);

// The accent of a theme manager for a scheme; the palette's highlight without one.
QColor accentColorFor(const theme::ThemeManager *themeManager, theme::ColorScheme scheme, const QColor &fallback);

// Fonts of the card's texts; the title is semibold when selected.
QFont filterCardTitleFont(bool isSelected);
QFont filterCardSubtitleFont();
QFont filterCardCountFont();

// The card's height: the row inset by `md` and `sm` around the taller of symbol and texts.
int filterCardHeight(const theme::DesignTokens &tokens, bool hasSubtitle);

// Draws the card filling `rect`.
void paintFilterCard(QPainter *painter, const QRectF &rect, const FilterCardContent &content,
                     const FilterCardLook &look, const theme::DesignTokens &tokens, qreal devicePixelRatio);

class FilterCard final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FilterCard)

public:
    FilterCard(const QString &title, const std::optional<QString> &subtitle, const QString &icon, int count,
               bool isSelected, std::function<void()> onTap, theme::ThemeManager *themeManager,
               QWidget *parent = nullptr);

    const FilterCardContent &content() const { return m_content; }
    void setContent(const FilterCardContent &content);
    bool isHovering() const { return m_isHovering; }
    FilterCardLook look() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    FilterCardContent m_content;
    std::function<void()> m_onTap;
    theme::ThemeManager *m_themeManager = nullptr;
    bool m_isHovering = false;
    bool m_pressed = false;
};

} // namespace tolvu::tasks
