/*
 * Pairs a list of sections with a detail area that holds one page at a time. A click in the list
 * and a call from code both end in setSelectedSection, which records the section, aligns the list,
 * replaces the page and then announces the change. Pages come from factories kept per section, and
 * a placeholder stands in where no factory yields a page. List rows, enum values and the order of
 * allSettingsSections must agree, because rows are converted to sections by number.
 */
#include "settingsview.h"

#include <theme/ui/symbolicon.h>
#include <theme/ui/textcontrast.h>
#include <theme/ui/viewstyle.h>

#include <QLabel>
#include <QListWidget>
#include <QSplitter>
#include <QApplication>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

namespace tolvu::settings {

namespace {

// A list whose one selected row can be changed but never cleared: clicks on empty space, control
// clicks and keys all keep a row selected.
class SectionListWidget final : public QListWidget
{
public:
    using QListWidget::QListWidget;

protected:
    // The view asks this what a click or key does to the selection. By default a control click on
    // the selected row would toggle it off; here it selects the row again, and a spot without a
    // row leaves the selection alone.
    QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex &index, const QEvent *event) const override
    {
        Q_UNUSED(event)
        if (!index.isValid())
            return QItemSelectionModel::NoUpdate;
        return QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows;
    }
};

// The selected row lies on a flat fill of the shade on which its label reads as drawn.
class SectionDelegate final : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // Draws the selection itself and then has the style draw the row as if it were not selected.
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QStyleOptionViewItem opt = option;
        initStyleOption(&opt, index);
        if (opt.state & QStyle::State_Selected) {
            // Disabled is tested first, so a disabled row in an active window still takes the
            // disabled colours.
            const QPalette::ColorGroup group = !(opt.state & QStyle::State_Enabled) ? QPalette::Disabled
                                               : (opt.state & QStyle::State_Active) ? QPalette::Active
                                                                                    : QPalette::Inactive;
            const QColor ink = opt.palette.color(group, QPalette::HighlightedText);
            painter->fillRect(opt.rect,
                              theme::ui::readableFill(opt.palette.color(group, QPalette::Highlight), ink, opt.font));
            // The style draws the rest as an unselected row: the label and symbol in the selection's ink.
            const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
            // An icon with a name is made again in the ink colour. One without a name can't be
            // looked up, so its Selected pixmap is used, at the device's pixel ratio to stay sharp
            // on dense screens.
            opt.icon = opt.icon.name().isEmpty() ? QIcon(opt.icon.pixmap(opt.decorationSize, ratio, QIcon::Selected))
                                                 : theme::ui::SymbolIcon::icon(opt.icon.name(), ink);
            // An unselected row takes its label colour from the Text role, hence the ink goes
            // there. Were the selected flag left set, the style could paint its own highlight over
            // the fill.
            opt.palette.setColor(group, QPalette::Text, ink);
            opt.state &= ~QStyle::State_Selected;
        }
        // An option may come without a widget, in which case the application's style draws the
        // row.
        QStyle *style = opt.widget ? opt.widget->style() : QApplication::style();
        style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, opt.widget);
    }
};

} // namespace

SettingsView::SettingsView(QWidget *parent) : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_splitter = new QSplitter(Qt::Horizontal, this);
    m_splitter->setChildrenCollapsible(false);
    m_splitter->setHandleWidth(1);
    m_splitter->setStyleSheet(QStringLiteral("QSplitter::handle { background: palette(mid); }"));
    layout->addWidget(m_splitter);

    // The section column: the list on the window's colour, a little inset from the edges.
    auto *column = new QWidget(m_splitter);
    m_column = column;
    column->setObjectName(QStringLiteral("settingsSectionColumn"));
    column->setAutoFillBackground(true);
    column->setBackgroundRole(QPalette::Window);
    column->setMinimumWidth(sectionListMinimumWidth);
    column->setMaximumWidth(sectionListMaximumWidth);
    auto *columnLayout = new QVBoxLayout(column);
    columnLayout->setContentsMargins(8, 10, 8, 10);
    m_list = new SectionListWidget(column);
    m_list->setObjectName(QStringLiteral("settingsSectionList"));
    m_list->setItemDelegate(new SectionDelegate(m_list));
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setIconSize(QSize(16, 16));
    m_list->setSpacing(1);
    m_list->viewport()->setBackgroundRole(QPalette::Window);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    columnLayout->addWidget(m_list);
    for (SettingsSection section : allSettingsSections()) {
        auto *item = new QListWidgetItem(theme::ui::iconForSymbol(symbol(section)), title(section), m_list);
        item->setData(Qt::UserRole, rawValue(section));
        item->setSizeHint(QSize(0, 30));
    }

    m_detail = new QWidget(m_splitter);
    m_detailLayout = new QVBoxLayout(m_detail);
    m_detailLayout->setContentsMargins(0, 0, 0, 0);
    m_detailLayout->setSpacing(0);

    m_splitter->addWidget(column);
    m_splitter->addWidget(m_detail);
    // Extra width goes to the page when the window grows, and the section list keeps its own.
    m_splitter->setStretchFactor(0, 0);
    m_splitter->setStretchFactor(1, 1);
    m_splitter->setSizes({sectionListWidth, 10000});

    // Done before the connection below, so the initial row does not go through the change handler.
    m_list->setCurrentRow(int(m_selectedSection));
    connect(m_list, &QListWidget::currentRowChanged, this, [this](int row) {
        // The row is -1 when the list has no current item.
        if (row >= 0 && row < allSettingsSections().size())
            setSelectedSection(allSettingsSections().at(row));
    });
    // No factory can be registered yet at this point, so the first page is the placeholder;
    // setPageFactory replaces it once the selected section gets its factory.
    showPage();
}

SettingsView::~SettingsView() = default;

void SettingsView::setPageFactory(SettingsSection section, PageFactory factory)
{
    m_factories.insert(int(section), std::move(factory));
    if (section == m_selectedSection)
        showPage();
}

void SettingsView::setSelectedSection(SettingsSection section)
{
    if (section == m_selectedSection)
        return;
    // Must be set before the list is touched. setCurrentRow emits currentRowChanged at once, which
    // calls this method again; that inner call finds the section already selected and returns.
    // With the old value still in place the page would be built twice and the signal sent twice.
    m_selectedSection = section;
    if (m_list->currentRow() != int(section))
        m_list->setCurrentRow(int(section));
    showPage();
    // Sent last, so a slot that asks for currentPage gets the new page.
    emit selectedSectionChanged(section);
}

// The old page is deleted at once, before the factory runs, so two pages never exist side by side.
// m_page is a QPointer and turns null if the page is destroyed elsewhere, which keeps the delete
// from hitting it a second time.
void SettingsView::showPage()
{
    // The page that is left goes with all its state: open sheets and confirmations are its children.
    delete m_page.data();
    const auto factory = m_factories.constFind(int(m_selectedSection));
    // A missing factory, an empty function and a factory that returns null all lead to the
    // placeholder.
    QWidget *page = factory != m_factories.constEnd() && *factory ? (*factory)(m_detail) : nullptr;
    if (!page)
        page = makePlaceholder(m_selectedSection, m_detail);
    // A factory may ignore the parent it was given; this makes the detail area the owner in any
    // case.
    page->setParent(m_detail);
    m_detailLayout->addWidget(page);
    // A child added to a parent that is already visible stays hidden until it is shown explicitly.
    page->show();
    m_page = page;
}

QWidget *SettingsView::makePlaceholder(SettingsSection section, QWidget *parent) const
{
    auto *page = new QWidget(parent);
    page->setObjectName(QStringLiteral("settingsPlaceholder"));
    page->setAutoFillBackground(true);
    page->setBackgroundRole(QPalette::AlternateBase);
    auto *layout = new QVBoxLayout(page);
    layout->addStretch(1);
    QLabel *line = theme::ui::styledLabel(title(section) + QStringLiteral(" settings are not available yet."),
                                          theme::ui::TextStyle::Body, theme::ui::secondaryColor(palette()), page);
    line->setAlignment(Qt::AlignCenter);
    layout->addWidget(line);
    layout->addStretch(1);
    return page;
}

} // namespace tolvu::settings
