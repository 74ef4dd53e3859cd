// The content column that lists documents: rows, selection by click, context menu, sort and search.
#pragma once

#include <documentlist/documentlistquery.h>
#include <documentlist/documentrowlist.h>
#include <model/document.h>
#include <sidebar/sidebaritem.h>

#include <QHash>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QUuid>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QStackedWidget;
class QToolButton;

namespace tolvu::model {
class AuthManagerInterface;
class Document;
class DocumentStore;
class DocumentTextSearch;
class ModelContext;
class Organization;
class OrganizationServiceInterface;
class SyncCoordinatorInterface;
class Workspace;
} // namespace tolvu::model
namespace tolvu::lifecycle {
class DocumentManager;
}
namespace tolvu::theme {
class ThemeManager;
}

namespace tolvu::documentlist {

// Shown instead of the rows when the list is empty; the button exists only with an onCreate action.
class EmptyDocumentListView final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(EmptyDocumentListView)

public:
    struct Content
    {
        QString title;
        QString symbol;
        QString description;
    };
    static Content contentFor(const std::optional<sidebar::SidebarItemType> &selection);

    explicit EmptyDocumentListView(const std::optional<sidebar::SidebarItemType> &selection,
                                   std::function<void()> onCreate = {}, QWidget *parent = nullptr);

    void setSidebarSelection(const std::optional<sidebar::SidebarItemType> &selection);
    QString title() const;
    QString description() const;
    // The "Create Document" button; null without onCreate.
    QPushButton *createButton() const { return m_button; }

private:
    QLabel *m_icon = nullptr;
    QLabel *m_title = nullptr;
    QLabel *m_description = nullptr;
    QPushButton *m_button = nullptr;
};

// The main window owns the document selection (see DocumentRowList).
// It hands in the sidebar selection with setSidebarSelection and opens the document window on
// openDocumentInNewWindowRequested. Every operation that saves documents ends with a refresh of
// the document store.
class DocumentListView final : public DocumentRowList
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DocumentListView)

public:
    enum class DocumentFlag { IsFavorite, IsPinned };

    // The three objects are the application's; they must outlive the view.
    DocumentListView(lifecycle::DocumentManager *documentManager, model::DocumentStore *documentStore,
                     theme::ThemeManager *themeManager, QWidget *parent = nullptr);
    ~DocumentListView() override;

    // Optional neighbours, weak in spirit (the shell guarantees their lifetime); unset is allowed.
    void setSyncCoordinator(model::SyncCoordinatorInterface *coordinator);
    void setOrganizationService(model::OrganizationServiceInterface *service);
    void setAuthManager(model::AuthManagerInterface *authManager);

    std::optional<sidebar::SidebarItemType> sidebarSelection() const { return m_sidebarSelection; }
    void setSidebarSelection(const std::optional<sidebar::SidebarItemType> &selection);

    QString searchText() const { return m_searchText; }
    void setSearchText(const QString &text);

    // The stored preference text and the order it sorts by.
    QString sortOrderRawValue() const;
    DocumentSortOrder currentSortOrder() const { return effectiveSortOrder(sortOrderRawValue()); }
    // Writes "documentSortOrder"; the list re-sorts at once.
    void setSortOrder(DocumentSortOrder order);

    // The one list shown, evaluated afresh from the store on every call.
    QList<model::Document *> displayedDocuments() const override;
    QString listTitle() const;

    // The organisation service's teams; absent when there is no service.
    std::optional<QList<model::Organization *>> organizations() const;

    // Builds the row's context menu (the "several" form when the selection holds two or more ids
    // and this document's among them); the caller owns it.
    QMenu *createContextMenu(model::Document *document, QWidget *parent = nullptr) override;

    void refreshRows() override;
    // A search over this many rows or more asks the store on a worker and goes through the rows a
    // slice per turn, the rows shown staying until it is done; fewer are searched at once.
    void setBackgroundSearchFrom(qsizetype documents) { m_backgroundSearchFrom = documents; }
    // How many times the rows were listed from the whole store (not placed one document at a time).
    int listingCount() const { return m_listingCount; }
    EmptyDocumentListView *emptyView() const { return m_emptyView; }
    QLineEdit *searchField() const { return m_searchField; }
    QToolButton *sortButton() const { return m_sortButton; }
    QToolButton *newDocumentButton() const { return m_newDocumentButton; }

public slots:
    // An "Untitled" document for the current selection (in the selected workspace, or owned by the
    // selected team), selected alone; nothing changes when the manager creates none.
    void createDocument();
    void selectRange(model::Document *document);
    void openInNewWindow(model::Document *document);
    // Flips the flag, saves it as an edit and sends "updateDocumentView" with that one flag.
    void toggleDocumentFlag(model::Document *document, DocumentFlag flag);
    // Both refuse (answering false, changing nothing) unless the user may change the document's owner.
    bool moveToPersonalLibrary(model::Document *document);
    bool moveToTeam(model::Document *document, model::Organization *organization);
    void trashDocument(model::Document *document);
    void trashSelection();
    // Whether the signed-in user may move the document to the trash (a viewer may not).
    bool mayTrash(const model::Document *document) const;
    // The selected documents of the list that the user may trash, in list order.
    QList<model::Document *> trashableSelection() const;

signals:
    // Double click or "Open in New Window": the window of that document is to open.
    void openDocumentInNewWindowRequested(const QUuid &documentId);
    void listTitleChanged(const QString &title);
    // The new-document button made this document and selected it.
    void documentCreated(const QUuid &documentId);

protected:
    bool event(QEvent *event) override;
    void changeEvent(QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void rowDoubleClicked(model::Document *document) override;
    void documentWritten(model::Document *document, int column) override;
    void documentsInsertedOrRemoved(const QList<model::Document *> &documents) override;

private:
    // Places the documents one at a time among rows that hold the order of the rest; false (nothing
    // changed) when the rows have to be listed afresh instead.
    bool placeDocuments(const QSet<model::Document *> &documents, bool storeListChanged);
    // The rows of the selection and the order, before the search.
    QList<model::Document *> listedWithoutSearch() const;
    void applySearchedRows(const QList<model::Document *> &documents, bool narrowing);
    // On a list of many rows, the stored plain texts are searched on a worker and the rows then gone
    // through a slice per turn; true when that pass is under way (or waits for the worker's answer),
    // false when the search is to be done at once.
    bool startSearchPass(bool narrowing);
    void stepSearchPass();
    // The next slice comes after the events already waiting, paints among them (which a step queued
    // as an ordinary call would keep waiting until the pass ends).
    void scheduleSearchStep();
    void buildLayout();
    void rebuildSortMenu();
    void updateTitle();
    void watchTitleWorkspace();
    void applyColors();
    // Which documents the rows show has to be asked again (everything but the search kept).
    void invalidateQuery();
    QColor accentColor() const;
    QList<model::Workspace *> allWorkspaces() const;

    QPointer<lifecycle::DocumentManager> m_documentManager;
    QPointer<model::DocumentStore> m_documentStore;
    QPointer<theme::ThemeManager> m_themeManager;
    model::SyncCoordinatorInterface *m_syncCoordinator = nullptr;
    model::OrganizationServiceInterface *m_organizationService = nullptr;
    model::AuthManagerInterface *m_authManager = nullptr;

    std::optional<sidebar::SidebarItemType> m_sidebarSelection;
    QString m_searchText;
    QString m_title;
    // The selected workspace's name is the title: a rename changes it.
    QMetaObject::Connection m_titleWorkspaceConnection;
    tolvu::model::ModelPointer<model::Workspace> m_titleWorkspace;

    QWidget *m_header = nullptr;
    QLabel *m_titleLabel = nullptr;
    QLineEdit *m_searchField = nullptr;
    QToolButton *m_sortButton = nullptr;
    QToolButton *m_newDocumentButton = nullptr;
    QStackedWidget *m_stack = nullptr;
    EmptyDocumentListView *m_emptyView = nullptr;

    // What the next update of the rows has to do. The rows were listed for m_rowsSearchText; when
    // only the search changed since and the new text contains that one, the rows are narrowed.
    bool m_storeChanged = true;
    bool m_queryChanged = true;
    bool m_searchChanged = false;
    QString m_rowsSearchText;
    // The store's list the rows were last brought up to date with.
    QList<model::Document *> m_rowsStoreList;
    // Columns written per document since the last update, as bits.
    QHash<model::Document *, quint32> m_writtenColumns;
    // Documents that came into the context or left it since the last update.
    QSet<model::Document *> m_cameOrWent;
    // Documents placed by a modification date newer than their place in the store's list, which
    // moves when the store lists them again: they are placed again then.
    QSet<model::Document *> m_placedAheadOfStore;
    int m_listingCount = 0;
    std::unique_ptr<model::DocumentTextSearch> m_textSearch;
    qsizetype m_backgroundSearchFrom = 1000;
    // The documents a search goes through, and what it kept so far: `stored` answers for the stored
    // plain texts (none when the store could not answer: they are read one by one).
    struct SearchPass
    {
        QString text;
        bool narrowing = false;
        QList<model::Document *> candidates;
        qsizetype next = 0;
        QList<model::Document *> kept;
        std::optional<DocumentSearch> search;
        DocumentSearch::StoredTextAnswer stored;
    };
    std::optional<SearchPass> m_searchPass;
    bool m_searchStepPosted = false;
};

} // namespace tolvu::documentlist
