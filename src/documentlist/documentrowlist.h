// The part the document list and the trash list have in common: the rows as a list view over a
// DocumentListModel, the document selection they paint and report, clicks, drags and context
// menus on rows, and deferred, coalesced updating of the rows.
#pragma once

#include <core/onceperturn.h>
#include <documentlist/documentrowdelegate.h>
#include <model/documentstore.h>

#include <QHash>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QUuid>
#include <QWidget>

class QListView;
class QMenu;

namespace tolvu::core {
class MinuteTicker;
}

namespace tolvu::model {
class Document;
class ModelContext;
class ModelObject;
} // namespace tolvu::model
namespace tolvu::theme {
class ThemeManager;
}

namespace tolvu::documentlist {

class DocumentListModel;

// Fills the widget's background with the colour through its own palette.
void fillBackground(QWidget *widget, const QColor &color);
// The primary background of the theme in the widget's scheme; the palette's base without a theme.
QColor backgroundPrimary(const theme::ThemeManager *manager, const QWidget *widget);

// A list owns its selection only as far as clicks and its own operations change it: the owner hands
// it in with setSelectedDocumentIds and follows selectedDocumentIdsChanged.
// Updates of the rows are queued and coalesced to one per turn of the event loop; they wait while
// the list is hidden, which then updates when it is shown.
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
    // Brings the rows up to date now (normally deferred to the event loop and coalesced).
    virtual void refreshRows() = 0;

    // The rows shown, the view showing them and the delegate painting them.
    DocumentListModel *rowModel() const { return m_model; }
    QListView *listView() const;
    DocumentRowDelegate *rowDelegate() const { return m_delegate; }

public slots:
    void handleRowClick(model::Document *document, Qt::KeyboardModifiers modifiers);
    // The rows read their relative dates again: at every new minute, and with every selection
    // change, when a detail that follows the selection reads its own.
    void refreshDates();

signals:
    // Every change of the selection the list makes itself.
    void selectedDocumentIdsChanged(const QSet<QUuid> &ids);
    // Once, after the first paint of the view that painted rows.
    void firstRowsPainted();

protected:
    DocumentRowList(DocumentRowDelegate::Style style, QWidget *parent);

    // Sets the selection and emits selectedDocumentIdsChanged when it differs.
    void applySelection(const QSet<QUuid> &ids);
    void scheduleRebuild();
    bool isRebuildPending() const { return m_rebuildPending; }
    // refreshRows() starts with this: the update asked for so far is being done.
    void markRebuilt() { m_rebuildPending = false; }

    // Rows can be dragged onto the sidebar (each drag carries its own row's document only).
    void setRowsDraggable(bool draggable) { m_draggable = draggable; }
    // A double click on a row; nothing by default.
    virtual void rowDoubleClicked(model::Document *document) { Q_UNUSED(document) }

    // Follows the writes of the store's documents (one connection, whatever their number), each
    // reported to documentWritten, and brings the rows up to date on the store's turn; a null store
    // follows none.
    void watchStore(model::DocumentStore *store);
    virtual void documentWritten(model::Document *document, int column) = 0;
    // Documents came into the store's context or left it this turn (a document that left is only
    // compared, never read); nothing by default.
    virtual void documentsInsertedOrRemoved(const QList<model::Document *> &documents) { Q_UNUSED(documents) }

private:
    friend class DocumentRowsView;
    void storeChanged(const model::StoreChange &change);

    QSet<QUuid> m_selectedDocumentIds;
    DocumentListModel *m_model = nullptr;
    DocumentRowDelegate *m_delegate = nullptr;
    QListView *m_view = nullptr;
    QPointer<model::DocumentStore> m_watchedStore;
    bool m_draggable = false;
    bool m_rebuildPending = false;
    core::OncePerTurn m_rebuild{this, [this] {
        // The store's changes of this turn come with its announcement, which brings the rows up to
        // date: then the rows follow what came, went or moved, all of it known.
        if (m_watchedStore && m_watchedStore->isAnnouncePending()) {
            m_rebuild.schedule();
            return;
        }
        if (m_rebuildPending && isVisible())
            refreshRows();
    }};
};

} // namespace tolvu::documentlist
