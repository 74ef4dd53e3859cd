/*
 * Builds and runs the icon picker: a preview, a symbol and emoji switch, a search field, category
 * tabs, a grid of sections and a colour row. The picker holds the selected icon, colour, tab,
 * category index and search text; each setter ignores an unchanged value, stores a new one and
 * then updates the widgets showing it. Clicks go through these setters, and icon and colour
 * changes are also emitted. Tab and search changes rebuild the grid from IconCatalogue, while a
 * new selection just restyles existing tiles. Section headers carry identities by which a category
 * tab finds its scroll target.
 */
#include "workspaceiconpicker.h"

#include <iconpicker/workspacecolor.h>
#include <iconpicker/workspaceiconview.h>
#include <theme/platformcolors.h>
#include <theme/symbols.h>
#include <theme/contrast.h>
#include <theme/ui/colorswatch.h>
#include <theme/ui/controlstyle.h>
#include <theme/ui/textcontrast.h>
#include <theme/themepalette.h>
#include <theme/ui/reducedmotion.h>
#include <theme/ui/symbolicon.h>
#include <theme/ui/viewstyle.h>

#include <QAbstractButton>
#include <QButtonGroup>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <functional>

namespace tolvu::iconpicker {

using namespace Qt::StringLiterals;
using theme::SystemColor;

namespace {

constexpr int kColumns = 7;
// Side of both category tabs and grid cells. With the bar's spacing of 12 it also gives the
// 52-point distance from one tab to the next, used when scrolling the bar.
constexpr int kCellSide = 40;
constexpr int kDefaultPadding = 16;

QFont pixelFont(int pixels, QFont::Weight weight = QFont::Normal)
{
    QFont font;
    font.setPixelSize(pixels);
    font.setWeight(weight);
    return font;
}

QColor systemColor(SystemColor color, const QPalette &palette)
{
    // The scheme comes from the palette passed in, so a widget painting with its own palette
    // follows a light or dark switch at its next repaint.
    return theme::PlatformColors::color(color, colorSchemeOf(palette));
}

QColor withOpacity(QColor color, qreal opacity)
{
    // Multiplies the alpha the colour already has: a colour at 0.5 with an opacity of 0.2 ends at
    // 0.1, not 0.2.
    color.setAlphaF(color.alphaF() * opacity);
    return color;
}

QPainterPath roundedRect(const QRectF &rect, qreal radius)
{
    QPainterPath path;
    path.addRoundedRect(rect, radius, radius);
    return path;
}

// A plain area filled with a colour taken from the palette at paint time.
class Backdrop final : public QWidget
{
public:
    using Fill = std::function<QColor(const QPalette &)>;

    // The fill is a function rather than a colour, called on each paint, so a palette change needs
    // no call to set it again.
    Backdrop(Fill fill, qreal radius, QWidget *parent = nullptr) : QWidget(parent), m_fill(std::move(fill)), m_radius(radius) {}

    // A one-pixel edge around the fill, as a field has.
    void setEdge(Fill edge) { m_edge = std::move(edge); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillPath(roundedRect(rect(), m_radius), m_fill(palette()));
        if (m_edge) {
            painter.setPen(QPen(m_edge(palette()), 1));
            painter.setBrush(Qt::NoBrush);
            // A one-pixel pen is centred on its path, so the path is moved in by half a pixel to
            // keep the whole line inside the widget; the radius shrinks by the same half to stay
            // parallel to the fill's edge.
            painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), m_radius - 0.5, m_radius - 0.5);
        }
    }

private:
    Fill m_fill;
    Fill m_edge;
    qreal m_radius = 0;
};

QWidget *makeDivider(QWidget *parent)
{
    auto *divider = new Backdrop([](const QPalette &p) { return systemColor(SystemColor::Separator, p); }, 0, parent);
    divider->setFixedHeight(1);
    return divider;
}

} // namespace

namespace picker {

// A category tab or a grid cell: a 40-point rounded frame holding a symbol or an emoji. Its text is
// the symbol name or the emoji.
class Tile final : public QAbstractButton
{
public:
    enum class Kind { CategoryTab, Symbol, Emoji };

    Tile(Kind kind, const QString &content, QWidget *parent) : QAbstractButton(parent), m_kind(kind)
    {
        // The text is also the tile's identity: refreshSelection() compares it with the selected
        // icon, and painting reads the symbol name or emoji from it.
        setText(content);
        setObjectName(kind == Kind::CategoryTab ? u"categoryTab"_s
                      : kind == Kind::Symbol    ? u"symbolCell"_s
                                                : u"emojiCell"_s);
        // For a category tab this is a symbol name; rebuildCategoryBar() replaces it with the
        // category's name.
        setAccessibleName(content);
        // Focus comes by the Tab key and not by a click, so clicking a tile leaves the focus where
        // it was, for instance in the search field.
        setFocusPolicy(Qt::TabFocus);
        if (kind == Kind::CategoryTab) {
            setFixedSize(kCellSide, kCellSide);
        } else {
            // Narrow popovers squeeze the seven columns a little below the frame's width.
            setMinimumSize(30, kCellSide);
            setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        }
    }

    QSize sizeHint() const override { return {kCellSide, kCellSide}; }

    void setState(bool selected, const QString &colorName)
    {
        m_selected = selected;
        // Used just by a selected symbol cell; category tabs are given an empty name.
        m_colorName = colorName;
        setProperty("selected", selected);
        update();
    }
    bool isSelected() const { return m_selected; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QPalette &p = palette();
        // A tile narrower than 40 gets a narrower frame of the same height: at a width of 34 the
        // frame is 34 by 40. A wider tile keeps a 40-point frame in its middle, so at 50 it starts
        // at x = 5.
        const int side = qMin(kCellSide, width());
        const QRectF frame((width() - side) / 2.0, (height() - kCellSide) / 2.0, side, kCellSide);
        QColor fill = Qt::transparent;
        // Left unset for an emoji, whose branch returns before the tint is needed.
        QColor tint;
        qreal radius = 8;
        switch (m_kind) {
        case Kind::CategoryTab:
            radius = 10;
            tint = systemColor(m_selected ? SystemColor::Label : SystemColor::SecondaryLabel, p);
            if (m_selected)
                fill = withOpacity(systemColor(SystemColor::SecondaryLabel, p), 0.2);
            break;
        case Kind::Symbol:
            if (m_selected) {
                tint = resolvedColorForName(m_colorName, p);
                // The fill is a faint wash of the icon's own colour, so a colour change must
                // repaint the selected cell as well as the preview.
                fill = withOpacity(tint, 0.15);
            } else {
                tint = systemColor(SystemColor::Label, p);
            }
            break;
        case Kind::Emoji:
            if (m_selected)
                fill = withOpacity(p.color(QPalette::Highlight), 0.15);
            break;
        }
        const QPainterPath clip = roundedRect(frame, radius);
        painter.fillPath(clip, fill);
        if (hasFocus())
            painter.strokePath(clip, QPen(p.color(QPalette::Highlight), 1.5));
        // From here on the content cannot paint outside the rounded frame, which matters for a
        // large emoji glyph in a squeezed cell.
        painter.setClipPath(clip);
        if (m_kind == Kind::Emoji) {
            painter.setFont(WorkspaceIconView::emojiFont(pixelFont(28), text()));
            painter.drawText(frame, Qt::AlignCenter, text());
            return;
        }
        // The category tab symbol is a little larger than a cell's.
        const int symbol = m_kind == Kind::CategoryTab ? 22 : 20;
        // The target square below is in widget units and the source is the pixmap's full pixel
        // area, so a pixmap rendered with more pixels for a dense screen still fills the same
        // square.
        const QPixmap pixmap = theme::ui::SymbolIcon::pixmap(text(), QSize(symbol, symbol), tint, devicePixelRatioF());
        painter.drawPixmap(QRectF(frame.center().x() - symbol / 2.0, frame.center().y() - symbol / 2.0, symbol, symbol),
                           pixmap, pixmap.rect());
    }

private:
    Kind m_kind;
    bool m_selected = false;
    QString m_colorName;
};

// A section title over a translucent backdrop; one more copy stays pinned at the grid's top.
class SectionHeader final : public QLabel
{
public:
    SectionHeader(const QString &name, const QString &identity, QWidget *parent) : QLabel(name, parent)
    {
        setObjectName(u"sectionHeader"_s);
        // scrollToCategory() finds a section by this value rather than by its title or position,
        // since filtering can remove sections and shift the others.
        setProperty("scrollIdentity", identity);
        setFont(pixelFont(13, QFont::Bold));
        setContentsMargins(kDefaultPadding, 10, kDefaultPadding, 10);
        // Makes the label paint its palette's window colour behind the text; without it the rows
        // passing under the pinned copy would show through unhindered.
        setAutoFillBackground(true);
    }

    // The picker's palette with a translucent window colour standing for the material.
    void applyColors(const QPalette &base)
    {
        // Starts from the palette passed in, not the label's own. Reading its own would multiply
        // the opacity on each call: 0.97, then about 0.94, and so on.
        QPalette p = base;
        p.setColor(QPalette::Window, withOpacity(base.color(QPalette::Window), 0.97));
        p.setColor(QPalette::WindowText, systemColor(SystemColor::Label, base));
        setPalette(p);
    }

    QString identity() const { return property("scrollIdentity").toString(); }
};

// An arrow at one end of the category bar while more tabs lie beyond that end; the tabs fade out
// under it. Clicking it scrolls the bar by most of its width.
class ScrollHint final : public QAbstractButton
{
public:
    ScrollHint(Qt::Edge edge, QWidget *parent) : QAbstractButton(parent), m_edge(edge)
    {
        setObjectName(edge == Qt::LeftEdge ? u"categoryScrollBack"_s : u"categoryScrollForward"_s);
        setAccessibleName(edge == Qt::LeftEdge ? u"Previous categories"_s : u"More categories"_s);
        // The arrows stay out of the Tab order; the category tabs take keyboard focus themselves.
        setFocusPolicy(Qt::NoFocus);
        setCursor(Qt::PointingHandCursor);
        setFixedWidth(kHintWidth);
    }

    // Shared with the picker, which uses it to place the arrows, to shorten the scroll step and to
    // keep a selected tab clear of them.
    static constexpr int kHintWidth = 28;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QColor base = palette().color(QPalette::Window);
        QColor clear = base;
        clear.setAlpha(0);
        const bool back = m_edge == Qt::LeftEdge;
        // Runs from the inner side, where it is clear, to the outer end. It is solid from 45% on,
        // so in a width of 28 the outer 15.4 points are opaque, under nearly all of the arrow,
        // which covers 2 to 16 points from that end.
        QLinearGradient fade(back ? width() : 0, 0, back ? 0 : width(), 0);
        fade.setColorAt(0, clear);
        fade.setColorAt(0.45, base);
        fade.setColorAt(1, base);
        painter.fillRect(rect(), fade);
        const int side = 14;
        const QColor tint = systemColor(isDown() ? SystemColor::Label : SystemColor::SecondaryLabel, palette());
        const QPixmap arrow = theme::ui::SymbolIcon::pixmap(back ? u"chevron.left"_s : u"chevron.right"_s,
                                                            QSize(side, side), tint, devicePixelRatioF());
        const qreal x = back ? 2 : width() - side - 2;
        painter.drawPixmap(QRectF(x, (height() - side) / 2.0, side, side), arrow, arrow.rect());
    }

private:
    Qt::Edge m_edge;
};

} // namespace picker

using theme::ui::ColorSwatch;
using picker::ScrollHint;
using picker::SectionHeader;
using picker::Tile;

WorkspaceIconPicker::WorkspaceIconPicker(const QString &selectedIcon, const QString &selectedColor, QWidget *parent)
    : QWidget(parent), m_selectedIcon(selectedIcon), m_selectedColor(selectedColor)
{
    // Comes first because the steps after it work on the widgets it creates. The colours come
    // last, once the section headers they are applied to exist.
    buildLayout();
    rebuildCategoryBar();
    rebuildGrid();
    refreshSearchField();
    refreshSelection();
    applyColors();
}

QString WorkspaceIconPicker::rawValue(IconTab tab)
{
    return tab == IconTab::Symbols ? u"Symbols"_s : u"Emoji"_s;
}

QList<WorkspaceIconPicker::CategoryTab> WorkspaceIconPicker::categoryTabs(IconTab tab)
{
    // Built from the full catalogues, never from a filtered list, so a tab's position equals its
    // category's index in the catalogue, as scrollToCategory() expects.
    QList<CategoryTab> tabs;
    if (tab == IconTab::Emoji) {
        for (const EmojiCategory &category : EmojiData::categories())
            tabs.append({category.name, category.icon});
    } else {
        for (const SymbolCategory &category : IconCatalogue::symbolCategories())
            tabs.append({category.name, category.icon});
    }
    return tabs;
}

QString WorkspaceIconPicker::scrollIdentity(const EmojiCategory &category)
{
    // The id is created once per process with the catalogue, so the full list and a filtered copy
    // give the same identity.
    return category.id.toString(QUuid::WithoutBraces);
}

QString WorkspaceIconPicker::scrollIdentity(const SymbolCategory &category)
{
    // Symbol categories have no id, so the name stands in for one.
    return u"symbol-"_s + category.name;
}

void WorkspaceIconPicker::buildLayout()
{
    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    // Preview of the current icon.
    auto *preview = new QWidget(this);
    auto *previewLayout = new QHBoxLayout(preview);
    previewLayout->setContentsMargins(kDefaultPadding, 12, kDefaultPadding, 12);
    previewLayout->setSpacing(12);
    m_previewFrame = new Backdrop(
        [](const QPalette &p) { return withOpacity(systemColor(SystemColor::SecondaryLabel, p), 0.1); }, 10, preview);
    m_previewFrame->setObjectName(u"previewFrame"_s);
    m_previewFrame->setFixedSize(48, 48);
    auto *frameLayout = new QVBoxLayout(m_previewFrame);
    frameLayout->setContentsMargins(0, 0, 0, 0);
    m_preview = new WorkspaceIconView(m_selectedIcon, m_selectedColor, pixelFont(22), m_previewFrame);
    m_preview->setObjectName(u"previewIcon"_s);
    frameLayout->addWidget(m_preview);
    previewLayout->addWidget(m_previewFrame);
    auto *labels = new QVBoxLayout;
    labels->setSpacing(2);
    m_previewTitle = new QLabel(u"Current Icon"_s, preview);
    m_previewTitle->setFont(pixelFont(13, QFont::DemiBold));
    m_previewDetail = new QLabel(preview);
    m_previewDetail->setObjectName(u"previewDetail"_s);
    m_previewDetail->setFont(pixelFont(11));
    labels->addStretch();
    labels->addWidget(m_previewTitle);
    labels->addWidget(m_previewDetail);
    labels->addStretch();
    previewLayout->addLayout(labels);
    previewLayout->addStretch();
    root->addWidget(preview);
    root->addWidget(makeDivider(this));

    // Tab switcher.
    auto *tabs = new QWidget(this);
    auto *tabsLayout = new QHBoxLayout(tabs);
    tabsLayout->setContentsMargins(kDefaultPadding, 8, kDefaultPadding, 8);
    tabsLayout->setSpacing(0);
    auto *group = new QButtonGroup(tabs);
    for (IconTab tab : {IconTab::Symbols, IconTab::Emoji}) {
        auto *button = new QPushButton(rawValue(tab), tabs);
        button->setCheckable(true);
        button->setChecked(tab == m_selectedTab);
        button->setObjectName(tab == IconTab::Symbols ? u"symbolsTab"_s : u"emojiTab"_s);
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        group->addButton(button);
        tabsLayout->addWidget(button);
        // Listens to clicked rather than toggled: setSelectedTab() calls setChecked() on these
        // buttons, which does not emit clicked and so does not come back here.
        connect(button, &QPushButton::clicked, this, [this, tab] { setSelectedTab(tab); });
        (tab == IconTab::Symbols ? m_symbolsTabButton : m_emojiTabButton) = button;
    }
    // Exclusive, so clicking the checked button cannot leave both unchecked; that click reaches
    // setSelectedTab() with the current tab and ends there.
    group->setExclusive(true);
    root->addWidget(tabs);

    // Search field.
    auto *searchRow = new QWidget(this);
    auto *searchRowLayout = new QHBoxLayout(searchRow);
    searchRowLayout->setContentsMargins(kDefaultPadding, 0, kDefaultPadding, 8);
    auto *searchField = new Backdrop([](const QPalette &p) { return systemColor(SystemColor::QuaternaryLabel, p); }, 8,
                                     searchRow);
    // The fill alone is too faint to show where the field is: it has a field's edge too.
    searchField->setEdge([](const QPalette &p) { return theme::ui::ControlStyle::edgeColor(p); });
    m_searchField = searchField;
    auto *searchLayout = new QHBoxLayout(m_searchField);
    searchLayout->setContentsMargins(8, 8, 8, 8);
    searchLayout->setSpacing(6);
    m_searchIcon = new QLabel(m_searchField);
    m_searchIcon->setFixedSize(14, 14);
    m_searchEdit = new QLineEdit(m_searchField);
    m_searchEdit->setObjectName(u"searchField"_s);
    m_searchEdit->setFrame(false);
    // The edit paints no background of its own, so the fill of the surrounding field shows
    // through.
    m_searchEdit->setStyleSheet(u"QLineEdit { background: transparent; }"_s);
    m_clearButton = new QToolButton(m_searchField);
    m_clearButton->setObjectName(u"clearSearch"_s);
    m_clearButton->setAutoRaise(true);
    m_clearButton->setIconSize(QSize(14, 14));
    m_clearButton->setStyleSheet(u"QToolButton { border: none; padding: 0; }"_s);
    m_clearButton->setAccessibleName(u"Clear"_s);
    searchLayout->addWidget(m_searchIcon);
    searchLayout->addWidget(m_searchEdit, 1);
    searchLayout->addWidget(m_clearButton);
    searchRowLayout->addWidget(m_searchField);
    root->addWidget(searchRow);
    // Typing stores the text through setSearchText(). The refresh that follows finds the edit
    // already holding that text and does not set it again, so the two do not call each other
    // without end.
    connect(m_searchEdit, &QLineEdit::textChanged, this, &WorkspaceIconPicker::setSearchText);
    // Goes through the setter rather than clearing the edit: the setter empties the edit, whose
    // textChanged then arrives with the text already stored and is ignored.
    connect(m_clearButton, &QToolButton::clicked, this, [this] { setSearchText(QString()); });

    // Category bar, hidden while searching.
    m_categoryBar = new QWidget(this);
    m_categoryBar->setObjectName(u"categoryBar"_s);
    auto *barLayout = new QVBoxLayout(m_categoryBar);
    barLayout->setContentsMargins(0, 0, 0, 0);
    barLayout->setSpacing(0);
    m_categoryScroll = new QScrollArea(m_categoryBar);
    m_categoryScroll->setObjectName(u"categoryScroll"_s);
    m_categoryScroll->setFrameShape(QFrame::NoFrame);
    m_categoryScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_categoryScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_categoryScroll->setWidgetResizable(true);
    // The 40-point tabs plus the layout's margins of 4 above and below.
    m_categoryScroll->setFixedHeight(kCellSide + 8);
    auto *barContent = new QWidget(m_categoryScroll);
    m_categoryLayout = new QHBoxLayout(barContent);
    m_categoryLayout->setContentsMargins(kDefaultPadding, 4, kDefaultPadding, 4);
    m_categoryLayout->setSpacing(12);
    m_categoryScroll->setWidget(barContent);
    barLayout->addWidget(m_categoryScroll);
    // The bar has no scroll indicator: arrows at its ends show that more tabs lie beyond, and the
    // wheel scrolls it sideways.
    m_scrollBack = new ScrollHint(Qt::LeftEdge, m_categoryScroll);
    m_scrollForward = new ScrollHint(Qt::RightEdge, m_categoryScroll);
    connect(m_scrollBack, &QAbstractButton::clicked, this, [this] { scrollCategoryBar(-1); });
    connect(m_scrollForward, &QAbstractButton::clicked, this, [this] { scrollCategoryBar(1); });
    QScrollBar *barPosition = m_categoryScroll->horizontalScrollBar();
    connect(barPosition, &QScrollBar::valueChanged, this, &WorkspaceIconPicker::updateScrollHints);
    // The range changes when the bar is resized or its tabs are replaced, which can bring or
    // remove hidden tabs without the position changing.
    connect(barPosition, &QScrollBar::rangeChanged, this, &WorkspaceIconPicker::updateScrollHints);
    // Two filters for two events: the scroll area reports its resizes, and its viewport receives
    // the wheel.
    m_categoryScroll->installEventFilter(this);
    m_categoryScroll->viewport()->installEventFilter(this);
    barLayout->addWidget(makeDivider(m_categoryBar));
    root->addWidget(m_categoryBar);

    // Grid of sections.
    m_grid = new QScrollArea(this);
    m_grid->setObjectName(u"iconGrid"_s);
    m_grid->setFrameShape(QFrame::NoFrame);
    m_grid->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_grid->setWidgetResizable(true);
    m_gridContent = new QWidget(m_grid);
    m_gridLayout = new QVBoxLayout(m_gridContent);
    m_gridLayout->setContentsMargins(0, 0, 0, 0);
    m_gridLayout->setSpacing(0);
    m_grid->setWidget(m_gridContent);
    // Lives in the viewport and not in the grid's layout, so it does not scroll along with the
    // content; updatePinnedHeader() sets its geometry and text by hand.
    m_pinnedHeader = new SectionHeader(QString(), QString(), m_grid->viewport());
    m_pinnedHeader->setObjectName(u"pinnedHeader"_s);
    m_pinnedHeader->hide();
    // These two filters catch what the scroll bar's signal does not: a new viewport width and
    // moved sections.
    m_grid->viewport()->installEventFilter(this);
    m_gridContent->installEventFilter(this);
    connect(m_grid->verticalScrollBar(), &QScrollBar::valueChanged, this, &WorkspaceIconPicker::updatePinnedHeader);
    root->addWidget(m_grid, 1);

    // Colour row, for symbols only.
    m_colorRow = new QWidget(this);
    m_colorRow->setObjectName(u"colorRow"_s);
    auto *colorLayout = new QVBoxLayout(m_colorRow);
    colorLayout->setContentsMargins(0, 0, 0, 0);
    colorLayout->setSpacing(0);
    colorLayout->addWidget(makeDivider(m_colorRow));
    auto *swatches = new QHBoxLayout;
    // 14 points plus the swatch's own 2-point margin line the first circle up with the 16-point
    // edge of the other rows.
    swatches->setContentsMargins(kDefaultPadding - 2, 8, kDefaultPadding - 2, 8);
    swatches->setSpacing(4); // the swatch's 2-point ring margin on each side makes the 8-point gap
    for (const IconColorOption &option : IconCatalogue::colorOptions()) {
        // A 26-point circle, ringed while it is the selected colour. Its text is the value.
        auto *swatch = new ColorSwatch(ColorSwatch::Ring::White, 30, m_colorRow);
        swatch->setText(option.value);
        swatch->setObjectName(u"colorSwatch"_s);
        swatch->setAccessibleName(option.name);
        // Resolved from the stored value for whichever palette is passed in, through the same
        // mapping as the selected cell, so both show the same colour.
        swatch->setColorSource([value = option.value](const QPalette &p) { return resolvedColorForName(value, p); });
        connect(swatch, &QAbstractButton::clicked, this, [this, value = option.value] { setSelectedColor(value); });
        swatches->addWidget(swatch);
        m_swatches.append(swatch);
    }
    swatches->addStretch();
    colorLayout->addLayout(swatches);
    root->addWidget(m_colorRow);
}

void WorkspaceIconPicker::rebuildCategoryBar()
{
    // Deletes the old tiles at once, so a category tile's own click must not lead here: the tile
    // would be destroyed while still handling it.
    qDeleteAll(m_categoryButtons);
    m_categoryButtons.clear();
    const QList<CategoryTab> tabs = categoryTabs(m_selectedTab);
    for (qsizetype i = 0; i < tabs.size(); ++i) {
        auto *button = new Tile(Tile::Kind::CategoryTab, tabs.at(i).icon, m_categoryLayout->parentWidget());
        button->setAccessibleName(tabs.at(i).name);
        button->setState(i == m_selectedCategoryIndex, QString());
        connect(button, &QAbstractButton::clicked, this, [this, i] { setSelectedCategoryIndex(int(i)); });
        m_categoryLayout->addWidget(button);
        m_categoryButtons.append(button);
    }
    m_categoryBar->setVisible(m_searchText.isEmpty());
    // Starts the new set of tabs from its first one. If the bar was already at 0 no valueChanged
    // is emitted, hence the direct update of the arrows after it.
    m_categoryScroll->horizontalScrollBar()->setValue(0);
    updateScrollHints();
}

void WorkspaceIconPicker::scrollCategoryBar(int direction)
{
    QScrollBar *bar = m_categoryScroll->horizontalScrollBar();
    // Moves by the viewport's width less both arrows, so tabs hidden under an arrow come into the
    // clear part, but by at least one tab's 52 points. A 320-point viewport gives 264; a 100-point
    // one would give 44 and so moves 52. The scroll bar itself stops the value at its ends.
    const int step = qMax(kCellSide + 12, m_categoryScroll->viewport()->width() - 2 * ScrollHint::kHintWidth);
    bar->setValue(bar->value() + direction * step);
}

void WorkspaceIconPicker::updateScrollHints()
{
    const QScrollBar *bar = m_categoryScroll->horizontalScrollBar();
    // The viewport's geometry is in the scroll area's coordinates, the same ones the arrows are
    // placed in.
    const QRect area = m_categoryScroll->viewport()->geometry();
    m_scrollBack->setGeometry(area.left(), area.top(), ScrollHint::kHintWidth, area.height());
    // QRect::right() is left + width - 1, so one is added to reach the true right edge.
    m_scrollForward->setGeometry(area.right() + 1 - ScrollHint::kHintWidth, area.top(), ScrollHint::kHintWidth,
                                 area.height());
    m_scrollBack->setVisible(bar->value() > bar->minimum());
    m_scrollForward->setVisible(bar->value() < bar->maximum());
    m_scrollBack->raise();
    m_scrollForward->raise();
}

void WorkspaceIconPicker::rebuildGrid()
{
    // A scroll still running would go on moving the bar of the new grid towards a position worked
    // out for the old one.
    if (m_scrollAnimation)
        m_scrollAnimation->stop();
    // Both lists hold plain references to widgets deleted just below, so they are emptied first;
    // code that runs during the deletion then finds no dead headers or cells.
    m_headers.clear();
    m_cells.clear();
    // Deleting a section also deletes the tiles inside it. The trailing stretch is an item without
    // a widget, for which the first delete does nothing. As with the category bar, a cell's click
    // must not lead here.
    while (QLayoutItem *item = m_gridLayout->takeAt(0)) {
        delete item->widget();
        delete item;
    }

    auto addSection = [this](const QString &name, const QString &identity, const QStringList &items, Tile::Kind kind) {
        auto *header = new SectionHeader(name, identity, m_gridContent);
        m_gridLayout->addWidget(header);
        m_headers.append(header);
        auto *section = new QWidget(m_gridContent);
        auto *grid = new QGridLayout(section);
        grid->setContentsMargins(kDefaultPadding, 0, kDefaultPadding, 16);
        grid->setHorizontalSpacing(8);
        grid->setVerticalSpacing(8);
        for (int column = 0; column < kColumns; ++column) {
            // All seven columns share the width equally, even those a short section leaves empty,
            // so cells line up from one section to the next.
            grid->setColumnStretch(column, 1);
            grid->setColumnMinimumWidth(column, 10);
        }
        for (qsizetype i = 0; i < items.size(); ++i) {
            auto *cell = new Tile(kind, items.at(i), section);
            connect(cell, &QAbstractButton::clicked, this, [this, text = items.at(i)] { setSelectedIcon(text); });
            // Fills row by row: item 9 goes to row 1, column 2, both counted from 0.
            grid->addWidget(cell, int(i / kColumns), int(i % kColumns), Qt::AlignCenter);
            m_cells.append(cell);
        }
        m_gridLayout->addWidget(section);
    };

    if (m_selectedTab == IconTab::Emoji) {
        for (const EmojiCategory &category : IconCatalogue::filteredEmojiCategories(m_searchText))
            addSection(category.name, scrollIdentity(category), category.emojis, Tile::Kind::Emoji);
    } else {
        for (const SymbolCategory &category : IconCatalogue::filteredSymbolCategories(m_searchText))
            addSection(category.name, scrollIdentity(category), category.symbols, Tile::Kind::Symbol);
    }
    // Takes up the spare height, so a few search results stay at the top instead of spreading over
    // the grid.
    m_gridLayout->addStretch(1);
    for (SectionHeader *header : std::as_const(m_headers))
        header->applyColors(palette());
    // New sections are added to the content below it, and the pinned copy has to stay above them.
    m_pinnedHeader->raise();
    // New cells start out unselected, so the current icon has to be marked again.
    refreshSelection();
    m_grid->verticalScrollBar()->setValue(0);
    // Called directly because setValue(0) emits nothing when the bar is already at 0, and the
    // pinned copy could then keep a title from the old grid.
    updatePinnedHeader();
}

void WorkspaceIconPicker::refreshSelection()
{
    // Depends on the selected icon and not on the open tab, so browsing emojis while a symbol is
    // selected keeps the colour row visible.
    const bool emoji = theme::isEmojiIcon(m_selectedIcon);
    m_preview->setIcon(m_selectedIcon);
    m_preview->setColor(m_selectedColor);
    m_previewDetail->setText(emoji ? u"Emoji"_s : m_selectedIcon);
    // The colour is passed along too, so the selected symbol repaints when just the colour has
    // changed. An emoji listed in two categories is marked in both.
    for (Tile *cell : std::as_const(m_cells))
        cell->setState(cell->text() == m_selectedIcon, m_selectedColor);
    // An exact comparison, so a swatch is ringed just for a colour spelled as in colorOptions(); a
    // hex colour rings none.
    for (ColorSwatch *swatch : std::as_const(m_swatches))
        swatch->setSelected(swatch->text() == m_selectedColor);
    m_colorRow->setVisible(!emoji);
}

void WorkspaceIconPicker::refreshSearchField()
{
    m_searchEdit->setPlaceholderText(m_selectedTab == IconTab::Symbols ? u"Search symbols"_s : u"Search emojis"_s);
    // Set only when different, because setText() moves the cursor to the end, which would disturb
    // typing in the middle of the text.
    if (m_searchEdit->text() != m_searchText)
        m_searchEdit->setText(m_searchText);
    m_clearButton->setVisible(!m_searchText.isEmpty());
}

void WorkspaceIconPicker::setSelectedIcon(const QString &icon)
{
    // Stops a receiver that hands the same value straight back from starting a loop of signals.
    if (icon == m_selectedIcon)
        return;
    m_selectedIcon = icon;
    refreshSelection();
    // Emitted after the refresh, so a receiver finds the picker already showing the new icon.
    emit selectedIconChanged(icon);
}

void WorkspaceIconPicker::setSelectedColor(const QString &color)
{
    if (color == m_selectedColor)
        return;
    m_selectedColor = color;
    refreshSelection();
    emit selectedColorChanged(color);
}

void WorkspaceIconPicker::setSelectedTab(IconTab tab)
{
    if (tab == m_selectedTab)
        return;
    m_selectedTab = tab;
    // Needed when the tab is set by code; after a click the buttons already have this state.
    m_symbolsTabButton->setChecked(tab == IconTab::Symbols);
    m_emojiTabButton->setChecked(tab == IconTab::Emoji);
    // The index and the search text are reset before the rebuilds because both are read there: the
    // index picks the marked tab, the text filters the grid and decides whether the bar shows.
    m_selectedCategoryIndex = 0;
    m_searchText.clear();
    // Emptying the edit emits textChanged, but the stored text is already empty, so
    // setSearchText() returns and the grid is rebuilt just once, below.
    refreshSearchField();
    rebuildCategoryBar();
    rebuildGrid();
}

void WorkspaceIconPicker::setSearchText(const QString &text)
{
    if (text == m_searchText)
        return;
    m_searchText = text;
    refreshSearchField();
    // The bar is only hidden and its tabs are kept, so clearing the search brings it back with the
    // same tab marked.
    m_categoryBar->setVisible(m_searchText.isEmpty());
    rebuildGrid();
}

void WorkspaceIconPicker::setSelectedCategoryIndex(int index)
{
    if (index == m_selectedCategoryIndex)
        return;
    m_selectedCategoryIndex = index;
    // An index outside the bar, such as -1, matches no tile and so leaves all tabs unmarked; the
    // scrolling below ignores it as well.
    for (qsizetype i = 0; i < m_categoryButtons.size(); ++i)
        m_categoryButtons.at(i)->setState(i == index, QString());
    // The margin of an arrow's width brings the tab out from under the arrow, not merely into the
    // viewport.
    if (index >= 0 && index < m_categoryButtons.size())
        m_categoryScroll->ensureWidgetVisible(m_categoryButtons.at(index), ScrollHint::kHintWidth, 0);
    scrollToCategory(index);
}

void WorkspaceIconPicker::scrollToCategory(int index)
{
    QString identity;
    if (m_selectedTab == IconTab::Emoji) {
        if (index < 0 || index >= EmojiData::categories().size())
            return;
        identity = scrollIdentity(EmojiData::categories().at(index));
    } else {
        // Accepts the nine symbol categories, 0 to 8. The bound is written out, so it has to
        // change together with the list in symbolCategories().
        if (index < 0 || index > 8)
            return;
        identity = scrollIdentity(IconCatalogue::symbolCategories().at(index));
    }
    // When a search has filtered the category out, no header matches and the grid stays where it
    // is.
    for (SectionHeader *header : std::as_const(m_headers)) {
        if (header->identity() != identity)
            continue;
        // Lays out pending changes now; right after a rebuild the header's y() would otherwise
        // still be its position from before the layout.
        m_gridContent->layout()->activate();
        QScrollBar *bar = m_grid->verticalScrollBar();
        if (m_scrollAnimation)
            m_scrollAnimation->stop();
        // The last sections may be too short to reach the top. With a header at 900 and a bar that
        // ends at 700 the target is 700; an animation towards 900 would hit the end of the bar
        // early and lose its slowing finish.
        const int target = qMin(header->y(), bar->maximum());
        // With motion reduced the grid is there at once.
        if (theme::ui::reducesMotion()) {
            bar->setValue(target);
            return;
        }
        // Animates the bar's own value, so each step emits valueChanged and the pinned header
        // follows along.
        m_scrollAnimation = new QPropertyAnimation(bar, "value", this);
        m_scrollAnimation->setObjectName(u"scrollAnimation"_s);
        m_scrollAnimation->setDuration(250);
        m_scrollAnimation->setEasingCurve(QEasingCurve::InOutQuad);
        m_scrollAnimation->setStartValue(bar->value());
        m_scrollAnimation->setEndValue(target);
        m_scrollAnimation->start(QAbstractAnimation::DeleteWhenStopped);
        return;
    }
}

void WorkspaceIconPicker::updatePinnedHeader()
{
    const int top = m_grid->verticalScrollBar()->value();
    qsizetype current = -1;
    // Headers are in top-to-bottom order, so the last one at or above the viewport's top belongs
    // to the section being shown.
    for (qsizetype i = 0; i < m_headers.size(); ++i) {
        if (m_headers.at(i)->y() <= top)
            current = i;
    }
    // No copy is needed when there are no sections, or when the real header sits exactly at the
    // top. The first test also keeps at() from being called with -1.
    if (current < 0 || top <= m_headers.at(current)->y()) {
        m_pinnedHeader->hide();
        return;
    }
    const int height = m_headers.at(current)->height();
    int y = 0;
    // The next header pushes the copy out as it arrives. With a height of 36 and the next header
    // at 300, a scroll position of 120 gives min(0, 144) = 0, while 280 gives -16, so the copy is
    // 16 points up. The last section has nothing to push it and stays at 0.
    if (current + 1 < m_headers.size())
        y = qMin(0, m_headers.at(current + 1)->y() - top - height);
    m_pinnedHeader->setText(m_headers.at(current)->text());
    m_pinnedHeader->setGeometry(0, y, m_grid->viewport()->width(), height);
    m_pinnedHeader->show();
    m_pinnedHeader->raise();
}

void WorkspaceIconPicker::applyColors()
{
    // The segments' edge and the checked one's fill are the controls' own, readable on the popover.
    const QColor segmentEdge = theme::ui::ControlStyle::edgeColor(palette());
    // Stylesheets, icons and child palettes hold finished colours and must be made again here when
    // the palette changes; backdrops and tiles read the palette as they paint.
    const QColor segmentChecked = theme::ui::ControlStyle::checkedFill(palette());
    // Set on the buttons' parent so that one sheet styles both. The selectors rely on the object
    // names given in buildLayout(). The second button has no left border, so the line between the
    // two is not doubled.
    m_symbolsTabButton->parentWidget()->setStyleSheet(
        u"QPushButton { border: 1px solid %1; padding: 3px; background: palette(button); }"
        "QPushButton:checked { background: %2; color: %3; }"
        "QPushButton#symbolsTab { border-top-left-radius: 6px; border-bottom-left-radius: 6px; }"
        "QPushButton#emojiTab { border-left: none; border-top-right-radius: 6px; border-bottom-right-radius: 6px; }"_s
            .arg(theme::ui::cssRgba(segmentEdge), theme::ui::cssRgba(segmentChecked),
                 theme::ui::cssRgba(theme::inkOn(segmentChecked))));
    const QColor secondary = systemColor(SystemColor::SecondaryLabel, palette());
    // The search prompt reads on the field's fill as drawn in its small type.
    const QColor fieldFill = theme::ThemePalette::over(systemColor(SystemColor::QuaternaryLabel, palette()),
                                                       palette().color(QPalette::Window));
    // Keeps the edit's other roles and replaces two. The colours are worked out from the picker's
    // palette, not from the edit's already adjusted ones, so repeated calls give the same result.
    QPalette search = m_searchEdit->palette();
    search.setColor(QPalette::PlaceholderText,
                    theme::ui::readableText(palette().color(QPalette::PlaceholderText), fieldFill, m_searchEdit->font()));
    search.setColor(QPalette::Text, theme::ui::readableText(palette().color(QPalette::Text), fieldFill, m_searchEdit->font()));
    m_searchEdit->setPalette(search);
    QPalette detail = m_previewDetail->palette();
    detail.setColor(QPalette::WindowText, secondary);
    m_previewDetail->setPalette(detail);
    m_searchIcon->setPixmap(
        theme::ui::SymbolIcon::pixmap(u"magnifyingglass"_s, QSize(14, 14), secondary, devicePixelRatioF()));
    m_clearButton->setIcon(theme::ui::iconForSymbol(u"xmark.circle.fill"_s, secondary));
    for (SectionHeader *header : std::as_const(m_headers))
        header->applyColors(palette());
    // The pinned copy is not in m_headers, so the loop above does not reach it.
    m_pinnedHeader->applyColors(palette());
}

void WorkspaceIconPicker::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // The label is tested because a palette change may arrive before buildLayout() has created it.
    // applyColors() changes children and not the picker's own palette, so it does not trigger this
    // event on the picker again.
    if (event->type() == QEvent::PaletteChange && m_previewDetail)
        applyColors();
}

bool WorkspaceIconPicker::eventFilter(QObject *watched, QEvent *event)
{
    // Either event can change the pinned copy's width or the headers' positions while the scroll
    // value stays the same, in which case valueChanged would not report it.
    if ((watched == m_grid->viewport() && event->type() == QEvent::Resize)
        || (watched == m_gridContent && event->type() == QEvent::LayoutRequest))
        updatePinnedHeader();
    if (watched == m_categoryScroll && event->type() == QEvent::Resize)
        updateScrollHints();
    if (watched == m_categoryScroll->viewport() && event->type() == QEvent::Wheel) {
        // An upright wheel moves the sideways bar too.
        const auto *wheel = static_cast<QWheelEvent *>(event);
        const QPoint pixels = wheel->pixelDelta();
        const QPoint angle = wheel->angleDelta();
        // Pixel deltas are used as they are when the device gives them, otherwise the angle is
        // scaled: one notch of 120 gives 120 * 52 / 120 = 52, the distance of one tab. Sideways
        // movement is preferred where there is some.
        const int delta = !pixels.isNull() ? (pixels.x() != 0 ? pixels.x() : pixels.y())
                                           : (angle.x() != 0 ? angle.x() : angle.y()) * (kCellSide + 12) / 120;
        QScrollBar *bar = m_categoryScroll->horizontalScrollBar();
        // Subtracted, so turning the wheel up or left moves towards the first tabs.
        bar->setValue(bar->value() - delta);
        // The event ends here, so the scroll area does not handle the same turn a second time.
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace tolvu::iconpicker
