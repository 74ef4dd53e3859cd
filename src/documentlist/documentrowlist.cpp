#include "documentrowlist.h"

#include <core/minuteticker.h>
#include <documentlist/documentlistmodel.h>
#include <documentlist/documentlistquery.h>
#include <model/document.h>
#include <model/modelcontext.h>
#include <sidebar/sidebardragpayload.h>
#include <sidebar/sidebaritem.h>
#include <theme/thememanager.h>

#include <QApplication>
#include <QContextMenuEvent>
#include <QDrag>
#include <QListView>
#include <QMenu>
#include <QMetaObject>
#include <QMimeData>
#include <QMouseEvent>
#include <QPointer>
#include <QScrollBar>
#include <QVBoxLayout>
#include <algorithm>

namespace tolvu::documentlist {

using model::Document;

void fillBackground(QWidget *widget, const QColor &color)
{
    widget->setAutoFillBackground(true);
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, color);
    widget->setPalette(palette);
}

QColor backgroundPrimary(const theme::ThemeManager *manager, const QWidget *widget)
{
    if (!manager)
        return widget->palette().color(QPalette::Base);
    const theme::ColorScheme scheme = iconpicker::colorSchemeOf(widget->palette());
    return manager->tokens().colors.backgroundPrimary.resolve(scheme, manager->accentColor(scheme));
}

// The list view of the rows. Clicks, double clicks, drags and context menus go to the owning list,
// as the rows' own gestures; the view's item selection is not used (the model paints the
// document selection). A change of shown values repaints its rows without laying the list out
// again, unless the rows' heights may have changed. Rows are laid out at an estimated height until
// they come into view: then their texts are read and kept and their heights measured, before they
// are painted.
class DocumentRowsView final : public QListView
{
public:
    DocumentRowsView(DocumentRowList *list, QWidget *parent) : QListView(parent), m_list(list)
    {
        setFrameShape(QFrame::NoFrame);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
        setSelectionMode(QAbstractItemView::NoSelection);
        setEditTriggers(QAbstractItemView::NoEditTriggers);
        setFocusPolicy(Qt::NoFocus);
        setUniformItemSizes(false);
        // Laying out reads nothing of the documents, so the whole list is laid out at once.
        setLayoutMode(QListView::SinglePass);
        setMouseTracking(false);
        setAttribute(Qt::WA_MacShowFocusRect, false);
        // The lists fill their background through the window colour.
        viewport()->setBackgroundRole(QPalette::Window);
        verticalScrollBar()->setSingleStep(20);
    }

    void setContentMargins(const QMargins &margins) { setViewportMargins(margins); }

protected:
    void dataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight, const QList<int> &roles) override
    {
        if (roles.contains(Qt::SizeHintRole) && keepHeights(topLeft.row(), bottomRight.row())) {
            // Rows in view measured again at their old heights: repainted, the list not laid out again.
            QList<int> shown = roles;
            shown.removeAll(Qt::SizeHintRole);
            dataChanged(topLeft, bottomRight, shown);
            return;
        }
        if (roles.isEmpty() || roles.contains(Qt::SizeHintRole)) {
            QListView::dataChanged(topLeft, bottomRight, roles);
            // Heights measured since the last layout (above, or as the rows come into view) need one.
            scheduleDelayedItemsLayout();
        } else {
            // Only the rows in view are repainted (the others read their values when they come into
            // view: a change of every row's date costs what the rows in view cost), and their texts
            // are read again now, not while they are painted.
            const auto [first, last] = rowsInView();
            const int from = qMax(first, topLeft.row());
            const int to = qMin(last, bottomRight.row());
            if (from > to)
                return;
            m_list->rowModel()->keepTexts(from, to);
            QAbstractItemView::dataChanged(model()->index(from, 0), model()->index(to, 0), roles);
        }
    }

    void doItemsLayout() override
    {
        // The rows that were in view and lost their heights (their document changed, or another one
        // moved into their place) are measured first: laid out at the estimate, they would be measured
        // once they show and the list laid out a second time.
        const auto [first, last] = m_rowsInView;
        if (model() && !m_measuring && first <= last)
            m_list->rowDelegate()->measureRows(first, qMin(last, model()->rowCount() - 1), font());
        QListView::doItemsLayout();
    }

    void updateGeometries() override
    {
        QListView::updateGeometries();
        measureRowsInView();
    }

    void paintEvent(QPaintEvent *event) override
    {
        // A paint between a change of the rows and the layout it asked for would show no rows.
        executeDelayedItemsLayout();
        QListView::paintEvent(event);
        if (!m_rowsPainted && m_list->rowDelegate()->paintedRows() > 0) {
            m_rowsPainted = true;
            emit m_list->firstRowsPainted();
        }
    }

    void scrollContentsBy(int dx, int dy) override
    {
        QListView::scrollContentsBy(dx, dy);
        measureRowsInView();
    }

    void resizeEvent(QResizeEvent *event) override
    {
        const int width = viewport()->width();
        if (width != m_layoutWidth) {
            // Previews wrap anew at another width.
            m_layoutWidth = width;
            m_list->rowModel()->invalidateHeights();
            scheduleDelayedItemsLayout();
        }
        QListView::resizeEvent(event);
    }

    void mousePressEvent(QMouseEvent *event) override
    {
        if (event->button() != Qt::LeftButton) {
            QAbstractScrollArea::mousePressEvent(event);
            return;
        }
        m_pressed = documentAt(event->position().toPoint());
        m_pressPosition = event->position().toPoint();
        m_dragged = false;
        event->accept();
    }

    void mouseMoveEvent(QMouseEvent *event) override
    {
        if (!m_pressed || !m_list->m_draggable || m_dragged)
            return;
        if ((event->position().toPoint() - m_pressPosition).manhattanLength() < QApplication::startDragDistance())
            return;
        m_dragged = true;
        const tolvu::model::ModelPointer<Document> document = m_pressed;
        m_pressed = nullptr;
        const int row = m_list->rowModel()->rowOf(document);
        if (row < 0)
            return;
        // Only this document travels, whatever the selection; the row itself is the image.
        const QRect rect = visualRect(model()->index(row, 0));
        auto *drag = new QDrag(this);
        drag->setMimeData(sidebar::createDragMimeData(
            sidebar::SidebarDragItem(sidebar::SidebarDragItem::ItemType::Document, document->id())));
        drag->setPixmap(viewport()->grab(rect));
        drag->setHotSpot(m_pressPosition - rect.topLeft());
        drag->exec(Qt::MoveAction | Qt::CopyAction, Qt::MoveAction);
    }

    void mouseReleaseEvent(QMouseEvent *event) override
    {
        if (event->button() != Qt::LeftButton) {
            QAbstractScrollArea::mouseReleaseEvent(event);
            return;
        }
        const tolvu::model::ModelPointer<Document> pressed = m_pressed;
        m_pressed = nullptr;
        if (!pressed || m_dragged || documentAt(event->position().toPoint()) != pressed)
            return;
        m_list->handleRowClick(pressed, event->modifiers());
    }

    void mouseDoubleClickEvent(QMouseEvent *event) override
    {
        Document *document = event->button() == Qt::LeftButton ? documentAt(event->position().toPoint()) : nullptr;
        if (!document) {
            QAbstractScrollArea::mouseDoubleClickEvent(event);
            return;
        }
        // The release that follows must not count as another single click.
        m_pressed = nullptr;
        m_list->rowDoubleClicked(document);
    }

    void contextMenuEvent(QContextMenuEvent *event) override
    {
        const tolvu::model::ModelPointer<Document> document =
            documentAt(viewport()->mapFrom(this, event->pos()));
        if (!document)
            return;
        QMenu *menu = m_list->createContextMenu(document, this);
        if (menu) {
            menu->exec(event->globalPos());
            menu->deleteLater();
        }
    }

private:
    // The rows in the viewport, and one more on either side; last < first when there is none.
    std::pair<int, int> rowsInView() const
    {
        const int count = model() ? model()->rowCount() : 0;
        if (count == 0)
            return {0, -1};
        const QModelIndex top = indexAt(QPoint(1, 0));
        const QModelIndex bottom = indexAt(QPoint(1, viewport()->height() - 1));
        const int first = top.isValid() ? top.row() : 0;
        const int last = bottom.isValid() ? bottom.row() : count - 1;
        return {qMax(0, first - 1), qMin(count - 1, last + 1)};
    }

    // Measures rows first to last when all are in view; whether each keeps the height it is laid out at.
    bool keepHeights(int first, int last)
    {
        const auto [firstInView, lastInView] = rowsInView();
        if (first < firstInView || last > lastInView || last < first)
            return false;
        // A row's laid-out height is the step to the next row's place (its visual rectangle takes the size
        // hint of now); the last row has none to compare with.
        if (last + 1 >= model()->rowCount())
            return false;
        for (int row = first; row <= last; ++row) {
            const int laidOut = visualRect(model()->index(row + 1, 0)).top() - visualRect(model()->index(row, 0)).top()
                                - spacing();
            m_list->rowDelegate()->measureRows(row, row, font());
            if (laidOut <= 0 || m_list->rowModel()->cachedHeight(row) != laidOut)
                return false;
        }
        return true;
    }

    // Measures the rows in view that were laid out at their estimate, and lays the list out again
    // when one of them differs (which may bring further rows into view).
    void measureRowsInView()
    {
        if (m_measuring || !model())
            return;
        m_measuring = true;
        for (int pass = 0; pass < 4; ++pass) {
            const auto [first, last] = rowsInView();
            if (last < first || !m_list->rowDelegate()->measureRows(first, last, font()))
                break;
            doItemsLayout();
        }
        m_rowsInView = rowsInView();
        m_measuring = false;
    }

    Document *documentAt(const QPoint &viewportPoint) const
    {
        const QModelIndex index = indexAt(viewportPoint);
        return index.isValid() ? m_list->rowModel()->documentAt(index.row()) : nullptr;
    }

    DocumentRowList *m_list;
    tolvu::model::ModelPointer<Document> m_pressed;
    QPoint m_pressPosition;
    bool m_dragged = false;
    bool m_measuring = false;
    bool m_rowsPainted = false;
    int m_layoutWidth = -1;
    std::pair<int, int> m_rowsInView{0, -1}; // as the last layout or scroll left them
};

DocumentRowList::DocumentRowList(DocumentRowDelegate::Style style, QWidget *parent) : QWidget(parent)
{
    m_model = new DocumentListModel(this);
    auto *view = new DocumentRowsView(this, this);
    m_delegate = new DocumentRowDelegate(style, m_model, view);
    view->setItemDelegate(m_delegate);
    view->setModel(m_model);
    // The document list keeps 4 points above and below its rows.
    if (style == DocumentRowDelegate::Style::AccentCard)
        view->setContentMargins(QMargins(0, 4, 0, 4));
    m_view = view;
    connect(new core::MinuteTicker(this), &core::MinuteTicker::datesChanged, this, &DocumentRowList::refreshDates);
}

DocumentRowList::~DocumentRowList() = default;

QListView *DocumentRowList::listView() const { return m_view; }

void DocumentRowList::setSelectedDocumentIds(const QSet<QUuid> &ids)
{
    if (m_selectedDocumentIds == ids)
        return;
    m_selectedDocumentIds = ids;
    m_model->setSelectedIds(ids);
    refreshDates();
}

void DocumentRowList::applySelection(const QSet<QUuid> &ids)
{
    const bool changed = m_selectedDocumentIds != ids;
    m_selectedDocumentIds = ids;
    m_model->setSelectedIds(ids);
    refreshDates();
    if (changed)
        emit selectedDocumentIdsChanged(m_selectedDocumentIds);
}

void DocumentRowList::refreshDates()
{
    m_model->datesChanged();
}

void DocumentRowList::handleRowClick(Document *document, Qt::KeyboardModifiers modifiers)
{
    if (!document)
        return;
    applySelection(DocumentSelection::afterClick(
        m_selectedDocumentIds, [this] { return displayedDocuments(); }, document, modifiers));
}

void DocumentRowList::scheduleRebuild()
{
    m_rebuildPending = true;
    if (isVisible())
        m_rebuild.schedule();
}

void DocumentRowList::watchStore(model::DocumentStore *store)
{
    if (m_watchedStore == store)
        return;
    if (m_watchedStore)
        disconnect(m_watchedStore, &model::StoreScope::changed, this, &DocumentRowList::storeChanged);
    m_watchedStore = store;
    if (store)
        connect(store, &model::StoreScope::changed, this, &DocumentRowList::storeChanged);
}

void DocumentRowList::storeChanged(const model::StoreChange &change)
{
    change.forEachWritten<Document>([this](Document *document, int column) { documentWritten(document, column); });
    QList<Document *> cameOrWent;
    for (const QList<model::ModelObject *> *objects : {&change.inserted, &change.removed}) {
        for (model::ModelObject *object : *objects) {
            if (&object->schema() == &Document::staticSchema())
                cameOrWent.append(static_cast<Document *>(object));
        }
    }
    if (!cameOrWent.isEmpty())
        documentsInsertedOrRemoved(cameOrWent);
    // The store's turn is the rows' turn: every view of the change is current together.
    if (m_rebuildPending && isVisible())
        refreshRows();
}

} // namespace tolvu::documentlist
