/*
 * Builds a three-column browser for community entries: a category sidebar, a searchable list and a
 * detail pane, framed by a main window with a toolbar. A category picked in the sidebar goes to
 * CommunityWindowView, which hands it to the list; search text from the toolbar takes a similar
 * route, and each change makes the list filter and rebuild its rows. A picked row travels back up
 * as contentChosen, and the window view then replaces the detail pane and tells the window to show
 * or hide its two buttons. Setters that mark rows in code block the widget's signals first, so a
 * programmatic change is not mistaken for a click. Many colours are resolved to fixed values when
 * a widget is built, so the sidebar, the list and the accent button refresh theirs on palette
 * changes.
 */
#include "communitywindow.h"

#include <theme/ui/textcontrast.h>
#include <theme/contrast.h>
#include <theme/themepalette.h>
#include <theme/ui/symbolicon.h>
#include <theme/ui/viewstyle.h>

#include <QAction>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QSplitter>
#include <QStackedWidget>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace tolvu::community {

using namespace theme::ui;

namespace {

// Holds the category's raw value as a string, which fromRawValue() turns back into a category.
// Only category rows carry it; headers and collections leave it empty.
constexpr int kCategoryRole = Qt::UserRole + 1;
constexpr int kKindRole = Qt::UserRole + 2;
// HeaderRow is 0, which is also what toInt() yields for an item without kKindRole, so a row added
// without a kind is treated as a header.
enum RowKind { HeaderRow, CategoryRow, CollectionRow };

// The result is a plain colour fixed for this palette. It does not follow a later theme change, so
// whoever stores it has to resolve it again.
QColor systemColor(theme::SystemColor color, const QPalette &palette)
{
    return resolvedColor(theme::DynamicColor::system(color), palette);
}

// A symbol and a text side by side, as a label of the platform draws them: the symbol in its tint,
// the text in the shade of it that reads on what lies behind (`behind`, besides the window and base).
QWidget *iconTextLabel(const QString &symbol, const QString &text, TextStyle style, const QColor &tint,
                       std::initializer_list<QColor> behind, int spacing = 4, QWidget *parent = nullptr)
{
    auto *box = new QWidget(parent);
    auto *layout = new QHBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    // Needs a style font sized in pixels: QFont::pixelSize() is -1 for a font sized in points, and
    // the symbol would end up 1 pixel large. A 12 pixel font gives a 14 pixel symbol.
    const int size = textStyleFont(style).pixelSize() + 2;
    // The ink is first fitted to the palette of the box, which comes from `parent` if there is
    // one, then passed through each extra background in turn. Every pass starts from the previous
    // result, so the order of `behind` can matter.
    QColor ink = theme::ui::readableInk(tint, box->palette());
    for (const QColor &background : behind)
        ink = theme::ui::readableText(ink, background, textStyleFont(style));
    layout->addWidget(symbolLabel(symbol, size, tint, box));
    layout->addWidget(styledLabel(text, style, ink, box));
    return box;
}

// The selection of the content list: a tint of the accent over the base, with an edge of the accent
// that marks it; texts drawn for the base still read on it.
QColor contentSelectionFill(const QPalette &palette)
{
    // Taken from the Active group on purpose of a stable result: the fill is the same whether or
    // not the window has focus, and inks computed against it stay valid.
    QColor tint = palette.color(QPalette::Active, QPalette::Highlight);
    tint.setAlphaF(0.12f);
    return theme::ThemePalette::over(tint, palette.color(QPalette::Active, QPalette::Base));
}

// The height is fixed because a vertical line would otherwise stretch with the row it stands in.
QWidget *verticalDivider(int height, QWidget *parent)
{
    auto *line = new QFrame(parent);
    line->setFrameShape(QFrame::VLine);
    line->setFrameShadow(QFrame::Plain);
    line->setFixedHeight(height);
    return line;
}

} // namespace

// --- Sidebar ---------------------------------------------------------------------------------

namespace {

// The title serves as row text and as key: applyColors() finds a row's symbol and colour by
// comparing titles, so titles have to be unique and Latin-1.
struct Collection
{
    const char *title;
    const char *symbol;
    theme::SystemColor color;
};

constexpr Collection kCollections[] = {{"Featured", "star.fill", theme::SystemColor::Yellow},
                                       {"Popular", "flame.fill", theme::SystemColor::Orange},
                                       {"New", "sparkles", theme::SystemColor::Blue}};

} // namespace

// Rows are added first, coloured next, and the selection signal is connected last, so building the
// list triggers no handler. Items created with `this` as parent are appended at once, which makes
// creation order the row order.
CommunitySidebarView::CommunitySidebarView(QWidget *parent) : QListWidget(parent)
{
    setSelectionMode(QAbstractItemView::SingleSelection);
    setFrameShape(QFrame::NoFrame);
    setIconSize(QSize(16, 16));
    setObjectName(QStringLiteral("communitySidebar"));

    auto addHeader = [this](const QString &title) {
        auto *item = new QListWidgetItem(title, this);
        // Enabled but not selectable: the header is drawn in normal rather than disabled style,
        // yet a click cannot choose it.
        item->setFlags(Qt::ItemIsEnabled);
        item->setData(kKindRole, HeaderRow);
        item->setFont(textStyleFont(TextStyle::Caption, QFont::Bold));
        // Only the height counts here; a vertical list stretches its rows to the width of the
        // viewport.
        item->setSizeHint(QSize(0, 28));
    };

    addHeader(QStringLiteral("Browse"));
    for (const CommunityCategory category : CommunityCategory::allCases()) {
        auto *item = new QListWidgetItem(category.title(), this);
        item->setData(kKindRole, CategoryRow);
        item->setData(kCategoryRole, category.rawValue());
        item->setSizeHint(QSize(0, 26));
    }
    addHeader(QStringLiteral("Collections"));
    for (const Collection &collection : kCollections) {
        auto *item = new QListWidgetItem(QString::fromLatin1(collection.title), this);
        // No selection value and no action.
        item->setFlags(Qt::ItemIsEnabled);
        item->setData(kKindRole, CollectionRow);
        item->setSizeHint(QSize(0, 26));
    }
    applyColors();

    connect(this, &QListWidget::itemSelectionChanged, this, &CommunitySidebarView::followSelection);
    // m_selection already starts as All, so this marks the row without emitting selectionChanged.
    setSelection(CommunityCategory::All);
}

void CommunitySidebarView::changeEvent(QEvent *event)
{
    // The base class handles the event first, so applyColors() works on a widget that has taken in
    // the change. Recolouring touches items and not the widget's palette, so it causes no further
    // PaletteChange.
    QListWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        applyColors();
}

void CommunitySidebarView::applyColors()
{
    // Items store finished colours and icons, so nothing here updates by itself when the palette
    // does. Each row is recoloured according to its kind.
    const QPalette pal = palette();
    for (int row = 0; row < count(); ++row) {
        QListWidgetItem *candidate = item(row);
        switch (candidate->data(kKindRole).toInt()) {
        case HeaderRow:
            candidate->setForeground(secondaryColor(pal));
            break;
        case CategoryRow: {
            // A raw value that matches no category gives an empty optional, and the row keeps the
            // icon it had.
            const std::optional<CommunityCategory> category =
                CommunityCategory::fromRawValue(candidate->data(kCategoryRole).toString());
            if (category)
                candidate->setIcon(
                    theme::ui::iconForSymbol(category->icon(), resolvedColor(category->color(), pal)));
            break;
        }
        case CollectionRow:
            // A collection row stores no index, so its entry is looked up by title; a title
            // missing from the table leaves the row uncoloured.
            for (const Collection &collection : kCollections) {
                if (candidate->text() != QLatin1StringView(collection.title))
                    continue;
                const QColor tint = systemColor(collection.color, pal);
                candidate->setIcon(theme::ui::iconForSymbol(QString::fromLatin1(collection.symbol), tint));
                // The symbol keeps its colour; the title takes the shade of it that reads.
                candidate->setForeground(theme::ui::readableInk(tint, pal));
            }
            break;
        }
    }
}

// Returns null when no row carries the category. The list keeps ownership of the item.
QListWidgetItem *CommunitySidebarView::itemForCategory(CommunityCategory category) const
{
    for (int row = 0; row < count(); ++row) {
        QListWidgetItem *candidate = item(row);
        if (candidate->data(kKindRole).toInt() == CategoryRow
            && candidate->data(kCategoryRole).toString() == category.rawValue())
            return candidate;
    }
    return nullptr;
}

// The kind is checked along with the text, so a header or category with the same title is never
// returned: asking for "Browse" gives null.
QListWidgetItem *CommunitySidebarView::itemForCollection(const QString &title) const
{
    for (int row = 0; row < count(); ++row) {
        QListWidgetItem *candidate = item(row);
        if (candidate->data(kKindRole).toInt() == CollectionRow && candidate->text() == title)
            return candidate;
    }
    return nullptr;
}

void CommunitySidebarView::setSelection(CommunityCategory category)
{
    // Compared before m_selection is overwritten; afterwards the two would be equal and
    // selectionChanged would never go out.
    const bool changed = !(category == m_selection);
    m_selection = category;
    {
        // Without the block, clearSelection() would reach followSelection() with nothing selected,
        // which calls this method again. The block also silences selectionChanged, since it is a
        // signal of the same object, so the emit has to wait until this scope has closed.
        const QSignalBlocker blocker(this);
        clearSelection();
        if (QListWidgetItem *row = itemForCategory(category)) {
            row->setSelected(true);
            // Makes the row current as well as selected, so keyboard navigation continues from it.
            setCurrentItem(row);
        }
    }
    viewport()->update();
    if (changed)
        emit selectionChanged(category);
}

void CommunitySidebarView::followSelection()
{
    // Handles selection changes made in the view. A new category is stored and announced, the
    // current one is accepted silently, and anything else falls through to the restore at the end.
    const QList<QListWidgetItem *> chosen = selectedItems();
    if (chosen.size() == 1 && chosen.first()->data(kKindRole).toInt() == CategoryRow) {
        if (const auto category = CommunityCategory::fromRawValue(chosen.first()->data(kCategoryRole).toString())) {
            if (!(*category == m_selection)) {
                m_selection = *category;
                emit selectionChanged(*category);
            }
            return;
        }
    }
    // Nothing or something without a category got chosen: the category stays.
    setSelection(m_selection);
}

// --- Row -------------------------------------------------------------------------------------

CommunityContentRow::CommunityContentRow(const CommunityContent &content, QWidget *parent)
    : QWidget(parent), m_content(content)
{
    // The colours below are fixed at construction and the row does not react to palette changes
    // itself; the list makes new rows when the scheme switches.
    const QPalette pal = palette();
    const QColor secondary = secondaryColor(pal);
    const QColor tertiary = tertiaryColor(pal);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 8, 4, 8);
    layout->setSpacing(8);

    auto *top = new QHBoxLayout;
    top->setSpacing(0);
    // The selection fill is passed as an extra background so that the category text reads both on
    // a plain row and on a selected one.
    top->addWidget(iconTextLabel(content.category.icon(), content.category.title(), TextStyle::Caption,
                                 resolvedColor(content.category.color(), pal), {contentSelectionFill(pal)}, 4,
                                 this));
    top->addStretch(1);
    auto *rating = new QHBoxLayout;
    rating->setSpacing(2);
    rating->addWidget(symbolLabel(QStringLiteral("star.fill"), 10, systemColor(theme::SystemColor::Yellow, pal), this));
    rating->addWidget(styledLabel(content.ratingText(), TextStyle::Caption, secondary, this));
    top->addLayout(rating);
    layout->addLayout(top);

    auto *title = new LineLimitedLabel(content.title, 2, this);
    title->setFont(textStyleFont(TextStyle::Headline));
    layout->addWidget(title);

    auto *summary = new LineLimitedLabel(content.summary, 2, this);
    summary->setFont(textStyleFont(TextStyle::Subheadline));
    // This label is not made by styledLabel(), which takes an ink, so the secondary colour is put
    // into its own palette.
    QPalette summaryPalette = summary->palette();
    summaryPalette.setColor(QPalette::WindowText, secondary);
    summary->setPalette(summaryPalette);
    layout->addWidget(summary);

    auto *bottom = new QHBoxLayout;
    bottom->setSpacing(4);
    bottom->addWidget(symbolLabel(QStringLiteral("person.circle.fill"), 12, tertiary, this));
    bottom->addWidget(styledLabel(content.author, TextStyle::Caption, secondary, this));
    bottom->addStretch(1);
    bottom->addWidget(symbolLabel(QStringLiteral("arrow.down.circle"), 12, tertiary, this));
    bottom->addWidget(styledLabel(content.downloadCountText(), TextStyle::Caption, secondary, this));
    layout->addLayout(bottom);
}

// --- List ------------------------------------------------------------------------------------

CommunityContentListView::CommunityContentListView(QWidget *parent) : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(8);
    // Left empty here; rebuild() fills in the category's title.
    m_title = styledLabel(QString(), TextStyle::Title2, {}, this, QFont::Bold);
    layout->addWidget(m_title);
    m_list = new QListWidget(this);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_list->setSpacing(2);
    m_list->setObjectName(QStringLiteral("communityContentList"));
    layout->addWidget(m_list);
    // The viewport is watched rather than the list, because its width also changes when a vertical
    // scroll bar appears or goes.
    m_list->viewport()->installEventFilter(this);
    // Turns a selected row into its entry by position. This works because rebuild() creates one
    // row per element of filteredContent(), in the same order, and runs whenever the category or
    // search text changes. Sorting or skipping rows would break the mapping.
    connect(m_list, &QListWidget::itemSelectionChanged, this, [this] {
        const QList<QListWidgetItem *> chosen = m_list->selectedItems();
        // Deselecting a row announces nothing, so the detail on display stays open.
        if (chosen.isEmpty())
            return;
        const int index = m_list->row(chosen.first());
        const QList<CommunityContent> shown = filteredContent();
        if (index >= 0 && index < shown.size())
            emit contentChosen(shown.at(index));
    });
    // Has to come last, as it uses both the title label and the list.
    rebuild();
}

void CommunityContentListView::setCategory(CommunityCategory category)
{
    m_category = category;
    rebuild();
}

void CommunityContentListView::setSearchText(const QString &searchText)
{
    // Rebuilds at once, so the rows never lag behind the filter that contentChosen and
    // setSelection() rely on when they match rows to entries.
    m_searchText = searchText;
    rebuild();
}

void CommunityContentListView::setSelection(const std::optional<CommunityContent> &content)
{
    // Stored even if the entry is filtered out at the moment. A later rebuild() passes it in
    // again, so the mark returns once the entry is listed again.
    m_selection = content;
    // Marking a row from code must not send contentChosen, which is meant for choices made in the
    // list.
    const QSignalBlocker blocker(m_list);
    m_list->clearSelection();
    if (!content)
        return;
    const QList<CommunityContent> shown = filteredContent();
    for (int row = 0; row < shown.size(); ++row) {
        // Entries are value copies, so they are matched by id and not by address.
        if (shown.at(row).id == content->id) {
            m_list->item(row)->setSelected(true);
            m_list->setCurrentRow(row);
        }
    }
}

QList<CommunityContent> CommunityContentListView::filteredContent() const
{
    // Computed afresh on each call from the samples, the category and the search text; no filtered
    // copy is kept that could go stale.
    return filteredCommunityContent(CommunityContent::samples(), m_category, m_searchText);
}

QString CommunityContentListView::title() const
{
    return m_category.title();
}

void CommunityContentListView::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() != QEvent::PaletteChange)
        return;
    // Only a switch between light and dark leads to a rebuild from here; other palette events end
    // at the comparison below.
    const bool dark = schemeOf(palette()) == theme::ColorScheme::Dark;
    if (dark == m_dark)
        return;
    // The rows resolve their colours when made; they are made again after the palette has
    // reached every widget, never while it is still being handed down.
    m_dark = dark;
    // m_dark is already updated, so further palette events of the same scheme queue no second
    // rebuild. With `this` as context the queued call is dropped if the view is destroyed first.
    QMetaObject::invokeMethod(this, &CommunityContentListView::rebuild, Qt::QueuedConnection);
}

void CommunityContentListView::rebuild()
{
    // Recorded here too, because rebuild() also runs directly from the constructor and setters,
    // and changeEvent() compares against the scheme the rows were made for.
    m_dark = schemeOf(palette()) == theme::ColorScheme::Dark;
    const QPalette pal = palette();
    // The style sheet contains finished colours, so it is written again on every rebuild. The edge
    // starts from the accent and is adjusted against the base to the contrast wanted for controls.
    m_list->setStyleSheet(
        QStringLiteral(
            "QListWidget#communityContentList::item:selected { background: %1; border: 1px solid %2;"
            " border-radius: 8px; }")
            .arg(cssRgba(contentSelectionFill(pal)),
                 cssRgba(theme::readableOn(pal.color(QPalette::Active, QPalette::Highlight),
                                           pal.color(QPalette::Active, QPalette::Base),
                                           theme::kControlContrast))));
    m_title->setText(title());
    {
        // Clearing and refilling is not a choice by the user, so the list stays silent and
        // contentChosen cannot fire halfway through.
        const QSignalBlocker blocker(m_list);
        m_list->clear();
        for (const CommunityContent &content : filteredContent()) {
            // The item joins the list on construction, which setItemWidget() needs. The list then
            // owns the row widget, and clear() disposes of it with the item on the next rebuild.
            auto *item = new QListWidgetItem(m_list);
            auto *row = new CommunityContentRow(content, m_list);
            m_list->setItemWidget(item, row);
        }
    }
    // Sizes can only be measured once the row widgets are in place. Selection comes after that,
    // because the new items start out unselected.
    fitRows();
    setSelection(m_selection);
}

void CommunityContentListView::fitRows()
{
    // The spacing lies on both sides of an item: with a spacing of 2, a viewport of 300 leaves
    // 296. Each row's layout is then asked how tall it is at that width, since wrapped text needs
    // more height in a narrower column.
    const int width = m_list->viewport()->width() - 2 * m_list->spacing();
    for (int row = 0; row < m_list->count(); ++row) {
        QListWidgetItem *item = m_list->item(row);
        // itemWidget() is null for an item that has no widget set; such an item keeps its size
        // hint.
        if (QWidget *widget = m_list->itemWidget(item))
            item->setSizeHint(QSize(width, widget->layout()->totalHeightForWidth(width)));
    }
}

bool CommunityContentListView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_list->viewport() && event->type() == QEvent::Resize)
        fitRows();
    // The resize is only observed; the event goes on to the viewport as usual.
    return QWidget::eventFilter(watched, event);
}

// --- Detail ----------------------------------------------------------------------------------

CommunityContentDetailView::CommunityContentDetailView(const CommunityContent &content, QWidget *parent)
    : QScrollArea(parent), m_content(content)
{
    // Lets the canvas follow the width of the scroll area; otherwise it would keep its own size
    // and the centring below would have no effect.
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    const QPalette pal = palette();
    const QColor secondary = secondaryColor(pal);
    const QColor tertiary = tertiaryColor(pal);
    const QColor yellow = systemColor(theme::SystemColor::Yellow, pal);
    const QColor categoryColor = resolvedColor(content.category.color(), pal);

    // Created without a parent; setWidget() at the end hands it to the scroll area.
    auto *canvas = new QWidget;
    auto *centring = new QHBoxLayout(canvas);
    centring->setContentsMargins(0, 0, 0, 0);
    auto *column = new QWidget(canvas);
    // 800 for the content plus the two side margins of 32 set on the column's layout. If those
    // margins change, the 64 has to change with them.
    column->setMaximumWidth(800 + 64);
    // The stretches of 1, 100 and 1 give the column nearly all the width until it hits its
    // maximum. At 600 it gets about 588; at 1020 it stops at 864 and the remaining 156 is split
    // into 78 on each side.
    centring->addStretch(1);
    centring->addWidget(column, 100);
    centring->addStretch(1);

    auto *stack = new QVBoxLayout(column);
    stack->setContentsMargins(32, 32, 32, 32);
    stack->setSpacing(24);

    // Header.
    auto *header = new QVBoxLayout;
    header->setSpacing(12);
    auto *badge = new QFrame(column);
    badge->setObjectName(QStringLiteral("categoryBadge"));
    QColor badgeFill = categoryColor;
    badgeFill.setAlphaF(0.1f);
    auto *badgeLayout = new QHBoxLayout(badge);
    badgeLayout->setContentsMargins(12, 6, 12, 6);
    // The badge fill is translucent, so the text ink is worked out against that fill laid over the
    // window colour and over the base colour, covering both possible grounds.
    badgeLayout->addWidget(iconTextLabel(content.category.icon(), content.category.title(),
                                         TextStyle::Subheadline, categoryColor,
                                         {theme::ThemePalette::over(badgeFill, pal.color(QPalette::Window)),
                                          theme::ThemePalette::over(badgeFill, pal.color(QPalette::Base))},
                                         4, badge));
    // Measured only after the label has been added, as an empty badge would report too small a
    // height.
    badge->setFixedHeight(badge->sizeHint().height());
    // Half the height as radius gives fully round ends: a height of 30 gives 15. The selector
    // names the badge, so the labels inside it do not paint the fill a second time.
    badge->setStyleSheet(QStringLiteral("#categoryBadge { background: %1; border-radius: %2px; }")
                             .arg(cssRgba(badgeFill))
                             .arg(badge->sizeHint().height() / 2));
    header->addWidget(badge, 0, Qt::AlignLeft);

    auto *title = styledLabel(content.title, TextStyle::LargeTitle, {}, column, QFont::Bold);
    // Long titles wrap inside the column instead of forcing it wider.
    title->setWordWrap(true);
    header->addWidget(title);
    auto *summary = styledLabel(content.summary, TextStyle::Title3, secondary, column);
    summary->setWordWrap(true);
    header->addWidget(summary);

    auto *info = new QHBoxLayout;
    info->setSpacing(16);
    auto *authorBlock = new QHBoxLayout;
    authorBlock->setSpacing(8);
    authorBlock->addWidget(symbolLabel(QStringLiteral("person.circle.fill"), 22, tertiary, column));
    auto *authorText = new QVBoxLayout;
    authorText->setSpacing(0);
    authorText->addWidget(styledLabel(content.author, TextStyle::Subheadline, {}, column, QFont::Medium));
    authorText->addWidget(styledLabel(QStringLiteral("Author"), TextStyle::Caption, secondary, column));
    authorBlock->addLayout(authorText);
    info->addLayout(authorBlock);
    info->addWidget(verticalDivider(32, column));
    auto *ratingBlock = new QVBoxLayout;
    ratingBlock->setSpacing(0);
    auto *ratingLine = new QHBoxLayout;
    ratingLine->setSpacing(4);
    ratingLine->addWidget(symbolLabel(QStringLiteral("star.fill"), 13, yellow, column));
    ratingLine->addWidget(styledLabel(content.ratingText(), TextStyle::Body, {}, column, QFont::Medium));
    ratingLine->addStretch(1);
    ratingBlock->addLayout(ratingLine);
    ratingBlock->addWidget(styledLabel(QStringLiteral("Rating"), TextStyle::Caption, secondary, column));
    info->addLayout(ratingBlock);
    info->addWidget(verticalDivider(32, column));
    auto *downloadsBlock = new QVBoxLayout;
    downloadsBlock->setSpacing(0);
    downloadsBlock->addWidget(styledLabel(content.downloadCountText(), TextStyle::Body, {}, column, QFont::Medium));
    downloadsBlock->addWidget(styledLabel(QStringLiteral("Downloads"), TextStyle::Caption, secondary, column));
    info->addLayout(downloadsBlock);
    // Takes up the spare width, so the three blocks and their dividers stay together on the left.
    info->addStretch(1);
    header->addLayout(info);
    stack->addLayout(header);

    auto *divider = new QFrame(column);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);
    stack->addWidget(divider);

    // Tags.
    auto *tags = new QHBoxLayout;
    tags->setSpacing(8);
    // Filled in two steps: arg() replaces the lowest-numbered marker, so the colour goes into %1
    // here and %2 is left for each chip's own radius.
    const QString chipStyle = QStringLiteral("QLabel { background: %1; border-radius: %2px; padding: 6px 10px; }")
                                  .arg(cssRgba(quaternaryFill(pal)));
    for (const QString &tag : content.tags) {
        auto *chip = styledLabel(QLatin1Char('#') + tag, TextStyle::Caption, {}, column);
        chip->setObjectName(QStringLiteral("tagChip"));
        // The size hint is read before the style adds its padding of 6 above and below. A label of
        // height 16 becomes a chip of 28, and 16 / 2 + 6 gives 14, exactly half of that.
        chip->setStyleSheet(chipStyle.arg(chip->sizeHint().height() / 2 + 6));
        tags->addWidget(chip);
    }
    tags->addStretch(1);
    stack->addLayout(tags);

    // Preview: never any content.
    auto *preview = new QVBoxLayout;
    preview->setSpacing(16);
    preview->addWidget(styledLabel(QStringLiteral("Preview"), TextStyle::Headline, {}, column));
    auto *placeholder = new QFrame(column);
    placeholder->setObjectName(QStringLiteral("previewPlaceholder"));
    placeholder->setFixedHeight(300);
    // The selector limits the background and rounding to the frame itself, so the symbol and text
    // inside do not inherit them.
    placeholder->setStyleSheet(
        QStringLiteral("#previewPlaceholder { background: %1; border-radius: 12px; }").arg(cssRgba(quaternaryFill(pal))));
    auto *placeholderLayout = new QVBoxLayout(placeholder);
    placeholderLayout->setSpacing(12);
    placeholderLayout->addStretch(1);
    placeholderLayout->addWidget(symbolLabel(QStringLiteral("doc.richtext"), 48, tertiary, placeholder), 0,
                                 Qt::AlignHCenter);
    placeholderLayout->addWidget(styledLabel(QStringLiteral("Content preview will appear here"),
                                             TextStyle::Subheadline, secondary, placeholder),
                                 0, Qt::AlignHCenter);
    placeholderLayout->addStretch(1);
    preview->addWidget(placeholder);
    stack->addLayout(preview);
    stack->addSpacing(50);
    // Keeps the content at the top when the pane is taller than the column needs.
    stack->addStretch(1);

    // Done last, when the canvas has its layout and children; QScrollArea expects the layout to be
    // set before the widget is handed over.
    setWidget(canvas);
}

// --- Empty detail ----------------------------------------------------------------------------

CommunityEmptyView::CommunityEmptyView(QWidget *parent) : QWidget(parent)
{
    // Equal stretches above and below keep the symbol and the two texts vertically centred at any
    // size.
    const QPalette pal = palette();
    auto *layout = new QVBoxLayout(this);
    layout->setSpacing(8);
    layout->addStretch(1);
    layout->addWidget(symbolLabel(QStringLiteral("globe"), 44, secondaryColor(pal), this), 0, Qt::AlignHCenter);
    layout->addSpacing(4);
    layout->addWidget(styledLabel(QStringLiteral("Browse Community"), TextStyle::Title2, {}, this, QFont::Bold), 0,
                      Qt::AlignHCenter);
    auto *description =
        styledLabel(QStringLiteral("Select content from the list to preview it."), TextStyle::Body, secondaryColor(pal), this);
    description->setAlignment(Qt::AlignHCenter);
    layout->addWidget(description, 0, Qt::AlignHCenter);
    layout->addStretch(1);
}

// --- Window view -----------------------------------------------------------------------------

CommunityWindowView::CommunityWindowView(QWidget *parent) : QWidget(parent)
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *split = new QSplitter(Qt::Horizontal, this);
    split->setChildrenCollapsible(false);
    layout->addWidget(split);

    m_sidebar = new CommunitySidebarView(split);
    m_sidebar->setMinimumWidth(180);
    m_sidebar->setMaximumWidth(250);
    m_list = new CommunityContentListView(split);
    m_list->setMinimumWidth(280);
    m_list->setMaximumWidth(400);
    m_detailColumn = new QStackedWidget(split);
    m_empty = new CommunityEmptyView(m_detailColumn);
    m_detailColumn->addWidget(m_empty);
    // The splitter already takes in widgets created as its children; adding them explicitly pins
    // the order sidebar, list, detail, which the index and the sizes below depend on.
    split->addWidget(m_sidebar);
    split->addWidget(m_list);
    split->addWidget(m_detailColumn);
    // Index 2 is the detail column: it takes the extra width when the window grows.
    split->setStretchFactor(2, 1);
    // Adds up to 1100, the initial width CommunityWindow gives itself, and each value lies within
    // the limits set above.
    split->setSizes({200, 320, 580});

    // Nothing has to be pushed through at the start, because the sidebar, the list and this view
    // all begin with the category All.
    connect(m_sidebar, &CommunitySidebarView::selectionChanged, this, &CommunityWindowView::setSelectedCategory);
    connect(m_list, &CommunityContentListView::contentChosen, this,
            [this](const CommunityContent &content) { setSelectedContent(content); });
}

void CommunityWindowView::setSearchText(const QString &text)
{
    m_searchText = text;
    m_list->setSearchText(text);
}

void CommunityWindowView::setSelectedCategory(CommunityCategory category)
{
    m_selectedCategory = category;
    // Called from code, this makes the sidebar emit selectionChanged, which enters this method
    // again. On that inner call the sidebar already has the category, so the recursion ends there.
    // Called by the sidebar itself, the condition is false at once.
    if (!(m_sidebar->selection() == category))
        m_sidebar->setSelection(category);
    // The chosen entry stays, listed or not.
    m_list->setCategory(category);
}

void CommunityWindowView::setSelectedContent(const std::optional<CommunityContent> &content)
{
    // Choosing the entry already shown keeps the existing detail widget, with its scroll position,
    // and sends no signal. Two empty values count as equal as well.
    if (m_selectedContent == content)
        return;
    m_selectedContent = content;
    // The list marks the row with its signals blocked, so this does not come back as another
    // contentChosen.
    m_list->setSelection(content);
    if (m_detail) {
        // removeWidget() does not delete the page, so that is requested separately and happens
        // once control is back in the event loop. The pointer is cleared right away, so
        // detailView() never returns the outgoing page.
        m_detailColumn->removeWidget(m_detail);
        m_detail->deleteLater();
        m_detail = nullptr;
    }
    // A detail page is made for each chosen entry, while the empty page is created once and
    // reused.
    if (content) {
        m_detail = new CommunityContentDetailView(*content, m_detailColumn);
        m_detailColumn->addWidget(m_detail);
        m_detailColumn->setCurrentWidget(m_detail);
    } else {
        m_detailColumn->setCurrentWidget(m_empty);
    }
    // Sent last, so listeners already find the new entry and its page in place.
    emit selectedContentChanged();
}

// --- Window ----------------------------------------------------------------------------------

CommunityWindow::CommunityWindow(QWidget *parent) : QMainWindow(parent)
{
    setWindowTitle(QStringLiteral("Community"));
    setObjectName(QStringLiteral("community"));
    resize(1100, 700);

    auto *toolbar = addToolBar(QStringLiteral("Community"));
    toolbar->setMovable(false);
    toolbar->setFloatable(false);
    toolbar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    auto *heading = styledLabel(QStringLiteral("Community"), TextStyle::Headline, {}, toolbar);
    heading->setContentsMargins(8, 0, 8, 0);
    toolbar->addWidget(heading);
    // An expanding blank widget pushes the buttons and the search field to the right edge.
    auto *spacer = new QWidget(toolbar);
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    toolbar->addWidget(spacer);

    // There is no library import and no download: both buttons are shown disabled.
    m_addToLibrary = toolbar->addAction(theme::ui::iconForSymbol(QStringLiteral("plus")), QStringLiteral("Add to Library"));
    m_download = toolbar->addAction(theme::ui::iconForSymbol(QStringLiteral("arrow.down.circle")), QStringLiteral("Download"));
    m_addToLibrary->setEnabled(false);
    m_download->setEnabled(false);
    // The object name set here is how eventFilter() and paintAddToLibrary() recognise the button,
    // so the three have to agree, and the name must be set before the first painting below.
    if (auto *button = qobject_cast<QToolButton *>(toolbar->widgetForAction(m_addToLibrary))) {
        button->setObjectName(QStringLiteral("addToLibraryButton"));
        // Toolbar buttons are flat until hovered by default; switching that off keeps the accent
        // fill visible.
        button->setAutoRaise(false);
        button->installEventFilter(this);
    }
    paintAddToLibrary();

    m_search = new QLineEdit(toolbar);
    m_search->setPlaceholderText(QStringLiteral("Search community content"));
    m_search->setClearButtonEnabled(true);
    m_search->setFixedWidth(240);
    m_search->addAction(theme::ui::iconForSymbol(QStringLiteral("magnifyingglass")), QLineEdit::LeadingPosition);
    toolbar->addWidget(m_search);

    m_view = new CommunityWindowView(this);
    setCentralWidget(m_view);

    connect(m_search, &QLineEdit::textChanged, m_view, &CommunityWindowView::setSearchText);
    auto followDetail = [this] {
        // Visibility follows the chosen entry alone. Hiding the action also removes its button
        // from the toolbar.
        const bool shown = m_view->selectedContent().has_value();
        m_addToLibrary->setVisible(shown);
        m_download->setVisible(shown);
    };
    connect(m_view, &CommunityWindowView::selectedContentChanged, this, followDetail);
    // The toolbar keeps the height it has with the detail's buttons, so choosing an entry does
    // not push the columns down.
    toolbar->setMinimumHeight(toolbar->sizeHint().height());
    // Runs once by hand, as no signal has been sent yet and no entry is chosen. It has to follow
    // the height measurement, because it hides the buttons that measurement should include.
    followDetail();
}

bool CommunityWindow::eventFilter(QObject *watched, QEvent *event)
{
    // A theme switch reaches the button with its inherited roles new; its own two follow them.
    if (event->type() == QEvent::PaletteChange && watched->objectName() == QLatin1String("addToLibraryButton"))
        paintAddToLibrary();
    return QMainWindow::eventFilter(watched, event);
}

void CommunityWindow::paintAddToLibrary()
{
    // Leaves quietly if no tool button was given that name in the constructor.
    auto *button = findChild<QToolButton *>(QStringLiteral("addToLibraryButton"));
    if (!button)
        return;
    // Each colour group its own: a window behind shows the accent of a window behind.
    QPalette pal = button->palette();
    bool same = true;
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        // Compared before the two roles are overwritten; the other way round every group would
        // look unchanged and a new accent would be missed.
        same = same && pal.color(group, QPalette::Button) == pal.color(group, QPalette::Highlight) &&
               pal.color(group, QPalette::ButtonText) == pal.color(group, QPalette::HighlightedText);
        pal.setColor(group, QPalette::Button, pal.color(group, QPalette::Highlight));
        pal.setColor(group, QPalette::ButtonText, pal.color(group, QPalette::HighlightedText));
    }
    const QColor ink = pal.color(QPalette::Active, QPalette::HighlightedText);
    // m_addToLibraryInk starts as an invalid colour, so the first call never stops here and the
    // icon is drawn at least once.
    if (same && m_addToLibraryInk == ink)
        return;
    // This sends the button a PaletteChange, so eventFilter() calls this method again from within.
    // By then each group already has the accent as its Button colour, so the palette built is the
    // one in place and setting it changes nothing, which ends the cycle.
    button->setPalette(pal);
    // The symbol in the label's ink, which reads on the accent.
    m_addToLibraryInk = ink;
    // Set on the action, from which the tool button takes its icon.
    m_addToLibrary->setIcon(theme::ui::iconForSymbol(QStringLiteral("plus"), ink));
}

} // namespace tolvu::community
