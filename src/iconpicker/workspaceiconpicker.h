// The popover content that gives a workspace an icon (a symbol or an emoji) and a colour.
#pragma once

#include <iconpicker/iconcatalogue.h>

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

class QAbstractButton;
class QBoxLayout;
class QLabel;
class QLineEdit;
class QPropertyAnimation;
class QScrollArea;
class QToolButton;
class QVBoxLayout;

namespace tolvu::theme::ui {
class ColorSwatch;
}

namespace tolvu::iconpicker {

class WorkspaceIconView;

namespace picker {
class Tile;
class SectionHeader;
class ScrollHint;
} // namespace picker

// Writes through its two values only: choosing a symbol or emoji sets the icon, choosing a colour
// sets the colour, each announced when it changes. It never closes itself.
class WorkspaceIconPicker final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(WorkspaceIconPicker)

public:
    enum class IconTab { Symbols, Emoji };

    struct CategoryTab
    {
        QString name;
        QString icon;
    };

    explicit WorkspaceIconPicker(const QString &selectedIcon, const QString &selectedColor, QWidget *parent = nullptr);

    static QString rawValue(IconTab tab);
    // The tabs of the category bar: the eight emoji categories or the nine symbol categories.
    static QList<CategoryTab> categoryTabs(IconTab tab);

    QString selectedIcon() const { return m_selectedIcon; }
    void setSelectedIcon(const QString &icon);
    QString selectedColor() const { return m_selectedColor; }
    void setSelectedColor(const QString &color);

    IconTab selectedTab() const { return m_selectedTab; }
    void setSelectedTab(IconTab tab);
    QString searchText() const { return m_searchText; }
    void setSearchText(const QString &text);
    int selectedCategoryIndex() const { return m_selectedCategoryIndex; }
    void setSelectedCategoryIndex(int index);

    // The scroll identity of a section header: an emoji category's id, or "symbol-" and the name.
    static QString scrollIdentity(const EmojiCategory &category);
    static QString scrollIdentity(const SymbolCategory &category);

    QSize sizeHint() const override { return {340, 480}; }

signals:
    void selectedIconChanged(const QString &icon);
    void selectedColorChanged(const QString &color);

protected:
    void changeEvent(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildLayout();
    void rebuildCategoryBar();
    void rebuildGrid();
    void refreshSelection();
    void refreshSearchField();
    void scrollToCategory(int index);
    // By most of the bar's width: -1 back, 1 forward.
    void scrollCategoryBar(int direction);
    void updateScrollHints();
    void updatePinnedHeader();
    void applyColors();

    QString m_selectedIcon;
    QString m_selectedColor;
    IconTab m_selectedTab = IconTab::Symbols;
    QString m_searchText;
    int m_selectedCategoryIndex = 0;

    WorkspaceIconView *m_preview = nullptr;
    QWidget *m_previewFrame = nullptr;
    QLabel *m_previewTitle = nullptr;
    QLabel *m_previewDetail = nullptr;
    QAbstractButton *m_symbolsTabButton = nullptr;
    QAbstractButton *m_emojiTabButton = nullptr;
    QWidget *m_searchField = nullptr;
    QLabel *m_searchIcon = nullptr;
    QLineEdit *m_searchEdit = nullptr;
    QToolButton *m_clearButton = nullptr;
    QWidget *m_categoryBar = nullptr;
    QScrollArea *m_categoryScroll = nullptr;
    picker::ScrollHint *m_scrollBack = nullptr;
    picker::ScrollHint *m_scrollForward = nullptr;
    QBoxLayout *m_categoryLayout = nullptr;
    QList<picker::Tile *> m_categoryButtons;
    QScrollArea *m_grid = nullptr;
    QWidget *m_gridContent = nullptr;
    QVBoxLayout *m_gridLayout = nullptr;
    QList<picker::SectionHeader *> m_headers;
    QList<picker::Tile *> m_cells;
    picker::SectionHeader *m_pinnedHeader = nullptr;
    QPointer<QPropertyAnimation> m_scrollAnimation;
    QWidget *m_colorRow = nullptr;
    QList<theme::ui::ColorSwatch *> m_swatches;
};

} // namespace tolvu::iconpicker
