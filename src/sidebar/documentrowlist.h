// The part the document list and the trash list have in common: a column of document rows in a
// scroll area, the document selection they paint and report, and deferred rebuilding of the rows.
#pragma once

#include <sidebar/documentlistrow.h>

#include <QList>
#include <QMargins>
#include <QSet>
#include <QUuid>
#include <QWidget>

class QMenu;
class QScrollArea;
class QVBoxLayout;

namespace tolvu::core {
class MinuteTicker;
}

namespace tolvu::model {
class Document;
}
namespace tolvu::theme {
class ThemeManager;
}

namespace tolvu::sidebar {

// Fills the widget's background with the colour through its own palette.
void fillBackground(QWidget *widget, const QColor &color);
// The primary background of the theme in the widget's scheme; the palette's base without a theme.
QColor backgroundPrimary(const theme::ThemeManager *manager, const QWidget *widget);

// A list owns its selection only as far as clicks and its own operations change it: the owner hands
// it in with setSelectedDocumentIds and follows selectedDocumentIdsChanged.
// Rebuilds of the rows are queued and coalesced; they wait while a row handler runs (its menu or drag
// may still use the row) and while the list is hidden, which then rebuilds when it is shown.
class DocumentRowList : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DocumentRowList)

public:
    ~DocumentRowList() override;

    QSet<QUuid> selectedDocumentIds() const { return m_selectedDocumentIds; }
    // From the owner: does not emit selectedDocumentIdsChanged.
    void setSelectedDocumentIds(const QSet<QUuid> &ids);

    // Evaluated afresh on every call, in the order shown.
    virtual QList<model::Document *> displayedDocuments() const = 0;
    // The row's context menu; the caller owns it.
    virtual QMenu *createContextMenu(model::Document *document, QWidget *parent = nullptr) = 0;
    // Rebuilds the rows now (normally deferred to the event loop and coalesced).
    virtual void refreshRows() = 0;
    virtual QList<DocumentListRow *> rows() const = 0;

public slots:
    void handleRowClick(model::Document *document, Qt::KeyboardModifiers modifiers);
    // The rows read their relative dates again: at every new minute, and with every selection
    // change, when a detail that follows the selection reads its own.
    void refreshDates();

signals:
    // Every change of the selection the list makes itself.
    void selectedDocumentIdsChanged(const QSet<QUuid> &ids);

protected:
    // The rows' layout gets the margins.
    DocumentRowList(const QMargins &rowMargins, QWidget *parent);

    // Sets the selection and emits selectedDocumentIdsChanged when it differs.
    void applySelection(const QSet<QUuid> &ids);
    void scheduleRebuild();
    bool isRebuildPending() const { return m_rebuildPending; }
    // refreshRows() starts with this: the rebuild asked for so far is being done.
    void markRebuilt() { m_rebuildPending = false; }
    // The callbacks every row of the list has: selection, click, context menu, busy.
    DocumentListRow::Callbacks rowCallbacks();
    // Hides the rows and deletes them once no handler of theirs runs any more.
    static void discardRows(const QList<DocumentListRow *> &rows);
    // Drops the connections kept in documentConnections().
    void disconnectDocuments();
    QList<QMetaObject::Connection> &documentConnections() { return m_documentConnections; }

    QScrollArea *scrollArea() const { return m_scrollArea; }
    QWidget *rowsHost() const { return m_rowsHost; }
    QVBoxLayout *rowsLayout() const { return m_rowsLayout; }

private:
    void setRowBusy(bool busy);

    QSet<QUuid> m_selectedDocumentIds;
    QScrollArea *m_scrollArea = nullptr;
    QWidget *m_rowsHost = nullptr;
    QVBoxLayout *m_rowsLayout = nullptr;
    QList<QMetaObject::Connection> m_documentConnections;
    core::MinuteTicker *m_dateTicker = nullptr;
    int m_busyDepth = 0;
    bool m_rebuildPending = false;
    bool m_rebuildQueued = false;
};

} // namespace tolvu::sidebar
