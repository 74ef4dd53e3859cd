/*
 * Keeps the selection of a document list and decides when its rows are built again; subclasses
 * supply the rows. A click runs from rowCallbacks() through handleRowClick() to applySelection(),
 * which repaints the rows and reports a real change. Rebuild requests meet in scheduleRebuild(),
 * which waits until no row handler runs and then calls refreshRows() from the event loop.
 */
#include "documentrowlist.h"

#include <core/minuteticker.h>
#include <model/document.h>
#include <sidebar/documentlistquery.h>
#include <sidebar/sidebaritem.h>
#include <theme/thememanager.h>

#include <QMetaObject>
#include <QScrollArea>
#include <QVBoxLayout>

namespace tolvu::sidebar {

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
    const theme::ColorScheme scheme = colorSchemeOf(widget->palette());
    return manager->tokens().colors.backgroundPrimary.resolve(scheme, manager->accentColor(scheme));
}

DocumentRowList::DocumentRowList(const QMargins &rowMargins, QWidget *parent) : QWidget(parent)
{
    m_scrollArea = new QScrollArea(this);
    m_scrollArea->setFrameShape(QFrame::NoFrame);
    m_scrollArea->setWidgetResizable(true);
    m_scrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_rowsHost = new QWidget(m_scrollArea);
    m_rowsLayout = new QVBoxLayout(m_rowsHost);
    m_rowsLayout->setContentsMargins(rowMargins);
    m_rowsLayout->setSpacing(0);
    // Comes after the host has its layout; a layout added later can leave the host invisible in
    // the scroll area.
    m_scrollArea->setWidget(m_rowsHost);
    m_dateTicker = new core::MinuteTicker(this);
    connect(m_dateTicker, &core::MinuteTicker::datesChanged, this, &DocumentRowList::refreshDates);
}

DocumentRowList::~DocumentRowList()
{
    disconnectDocuments();
}

void DocumentRowList::setSelectedDocumentIds(const QSet<QUuid> &ids)
{
    // An owner that hands the emitted set straight back ends here, since applySelection() stores
    // the set before it emits.
    if (m_selectedDocumentIds == ids)
        return;
    m_selectedDocumentIds = ids;
    for (DocumentListRow *row : rows())
        row->update();
    refreshDates();
}

void DocumentRowList::applySelection(const QSet<QUuid> &ids)
{
    const bool changed = m_selectedDocumentIds != ids;
    m_selectedDocumentIds = ids;
    for (DocumentListRow *row : rows())
        row->update();
    refreshDates();
    if (changed)
        emit selectedDocumentIdsChanged(m_selectedDocumentIds);
}

void DocumentRowList::refreshDates()
{
    for (DocumentListRow *row : rows())
        row->refreshDates();
}

void DocumentRowList::handleRowClick(Document *document, Qt::KeyboardModifiers modifiers)
{
    if (!document)
        return;
    applySelection(DocumentSelection::afterClick(m_selectedDocumentIds, displayedDocuments(), document, modifiers));
}

void DocumentRowList::scheduleRebuild()
{
    // Noted before the early return, so a request made while busy or hidden is kept. Of three
    // requests in a row, the second and third stop at m_rebuildQueued, and one call does the work.
    m_rebuildPending = true;
    if (m_busyDepth > 0 || m_rebuildQueued || !isVisible())
        return;
    m_rebuildQueued = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_rebuildQueued = false;
            // Checked again because a direct refreshRows() may have done the work, or a menu's
            // nested event loop may be delivering this call; in that case setRowBusy() asks again
            // later.
            if (m_rebuildPending && m_busyDepth == 0)
                refreshRows();
        },
        Qt::QueuedConnection);
}

void DocumentRowList::setRowBusy(bool busy)
{
    // A count, since handlers can nest: 0, 1, 2, 1, 0 releases the rebuild at the last step. Every
    // true needs its matching false, or rebuilding stays blocked.
    m_busyDepth += busy ? 1 : -1;
    if (m_busyDepth == 0 && m_rebuildPending)
        scheduleRebuild();
}

DocumentListRow::Callbacks DocumentRowList::rowCallbacks()
{
    DocumentListRow::Callbacks callbacks;
    callbacks.isSelected = [this](const QUuid &id) { return m_selectedDocumentIds.contains(id); };
    callbacks.clicked = [this](Document *d, Qt::KeyboardModifiers m) { handleRowClick(d, m); };
    callbacks.contextMenu = [this](Document *d, QWidget *parent) { return createContextMenu(d, parent); };
    callbacks.busy = [this](bool busy) { setRowBusy(busy); };
    return callbacks;
}

void DocumentRowList::discardRows(const QList<DocumentListRow *> &rows)
{
    for (DocumentListRow *row : rows) {
        row->hide();
        // The handler of a row may still be on the call stack, so deletion waits for the event
        // loop.
        row->deleteLater();
    }
}

void DocumentRowList::disconnectDocuments()
{
    for (const QMetaObject::Connection &connection : std::as_const(m_documentConnections))
        disconnect(connection);
    m_documentConnections.clear();
}

} // namespace tolvu::sidebar
