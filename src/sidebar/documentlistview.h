// The content column that lists documents: rows, selection by click, context menu, sort and search.
#pragma once

#include <model/document.h>
#include <sidebar/documentlistquery.h>
#include <sidebar/sidebaritem.h>

#include <QHash>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QUuid>
#include <QWidget>
#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;

namespace tolvu::model {
class AuthManagerInterface;
class Document;
class DocumentStore;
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

namespace tolvu::sidebar {

// The display of one document inside a list row (pin, title, shared mark, favourite, preview, date, tags).
QWidget *createDocumentRowContent(model::Document *document, model::AuthManagerInterface *authManager);

// One clickable, draggable row around a row content widget. It never acts on its own: it reports
// clicks, double clicks, context-menu requests and drags to its owner through the callbacks.
class DocumentListRow final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DocumentListRow)

public:
    // AccentCard: 8-point side margins, a rounded card in the accent at 12 % when selected.
    // SurfaceBand: the full width in the selected-surface colour at 30 % when selected.
    enum class Style { AccentCard, SurfaceBand };

    struct Callbacks
    {
        std::function<bool(const QUuid &)> isSelected;
        std::function<QColor()> selectionColor;
        std::function<void(model::Document *, Qt::KeyboardModifiers)> clicked;
        std::function<void(model::Document *)> doubleClicked;
        // The menu is shown and deleted by the row; null shows nothing.
        std::function<QMenu *(model::Document *, QWidget *)> contextMenu;
        // Without it the row cannot be dragged.
        bool draggable = false;
        // Called when a handler of the row starts and ends (nested loops of menus and drags run
        // inside); the owner defers rebuilding its rows meanwhile.
        std::function<void(bool)> busy;
    };

    DocumentListRow(model::Document *document, QWidget *content, Style style, Callbacks callbacks,
                    QWidget *parent = nullptr);

    model::Document *document() const { return m_document; }
    QWidget *content() const { return m_content; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    void setBusy(bool busy);

    QPointer<model::Document> m_document;
    QWidget *m_content = nullptr;
    Style m_style;
    Callbacks m_callbacks;
    QPoint m_pressPosition;
    bool m_pressed = false;
    bool m_dragged = false;
};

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
    static Content contentFor(const std::optional<SidebarItemType> &selection);

    explicit EmptyDocumentListView(const std::optional<SidebarItemType> &selection,
                                   std::function<void()> onCreate = {}, QWidget *parent = nullptr);

    void setSidebarSelection(const std::optional<SidebarItemType> &selection);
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

// The main window owns the document selection: it hands it in with setSelectedDocumentIds and
// follows selectedDocumentIdsChanged, which the list emits for every change it makes itself.
// It hands in the sidebar selection with setSidebarSelection and opens the document window on
// openDocumentInNewWindowRequested. Every operation that saves documents ends with a refresh of
// the document store.
class DocumentListView final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DocumentListView)

public:
    enum class DocumentFlag { IsFavorite, IsPinned };
    // "isFavorite" / "isPinned": the key of the registry message.
    static QString flagName(DocumentFlag flag);

    // The three objects are the application's; they must outlive the view.
    DocumentListView(lifecycle::DocumentManager *documentManager, model::DocumentStore *documentStore,
                     theme::ThemeManager *themeManager, QWidget *parent = nullptr);
    ~DocumentListView() override;

    // Optional neighbours, weak in spirit (the shell guarantees their lifetime); unset is allowed.
    void setSyncCoordinator(model::SyncCoordinatorInterface *coordinator);
    void setOrganizationService(model::OrganizationServiceInterface *service);
    void setAuthManager(model::AuthManagerInterface *authManager);

    std::optional<SidebarItemType> sidebarSelection() const { return m_sidebarSelection; }
    void setSidebarSelection(const std::optional<SidebarItemType> &selection);

    QSet<QUuid> selectedDocumentIds() const { return m_selectedDocumentIds; }
    // From the owner: does not emit selectedDocumentIdsChanged.
    void setSelectedDocumentIds(const QSet<QUuid> &ids);

    QString searchText() const { return m_searchText; }
    void setSearchText(const QString &text);

    // The stored preference text and the order it sorts by.
    QString sortOrderRawValue() const;
    DocumentSortOrder currentSortOrder() const { return effectiveSortOrder(sortOrderRawValue()); }
    // Writes "documentSortOrder"; the list re-sorts at once.
    void setSortOrder(DocumentSortOrder order);

    // The one list shown, evaluated afresh from the store on every call.
    QList<model::Document *> displayedDocuments() const;
    QString listTitle() const;

    // The organisation service's teams; absent when there is no service.
    std::optional<QList<model::Organization *>> organizations() const;

    // Builds the row's context menu (the "several" form when the selection holds two or more ids
    // and this document's among them); the caller owns it.
    QMenu *createContextMenu(model::Document *document, QWidget *parent = nullptr);

    // Rebuilds the rows now (normally deferred to the event loop and coalesced).
    void refreshRows();
    QList<DocumentListRow *> rows() const;
    EmptyDocumentListView *emptyView() const { return m_emptyView; }
    QLineEdit *searchField() const { return m_searchField; }
    QToolButton *sortButton() const { return m_sortButton; }
    QToolButton *newDocumentButton() const { return m_newDocumentButton; }

public slots:
    // An "Untitled" document for the current selection (in the selected workspace, or owned by the
    // selected team), selected alone; nothing changes when the manager creates none.
    void createDocument();
    void handleRowClick(model::Document *document, Qt::KeyboardModifiers modifiers);
    void selectRange(model::Document *document);
    void openInNewWindow(model::Document *document);
    // Flips the flag, saves it as an edit and sends "updateDocumentView" with that one flag.
    void toggleDocumentFlag(model::Document *document, DocumentFlag flag);
    // Both refuse (answering false, changing nothing) unless the user may change the document's owner.
    bool moveToPersonalLibrary(model::Document *document);
    bool moveToTeam(model::Document *document, model::Organization *organization);
    void trashDocument(model::Document *document);
    void trashSelection();

signals:
    // Every change of the selection the list makes (clicks, creation, trash).
    void selectedDocumentIdsChanged(const QSet<QUuid> &ids);
    // Double click or "Open in New Window": the window of that document is to open.
    void openDocumentInNewWindowRequested(const QUuid &documentId);
    void listTitleChanged(const QString &title);

protected:
    void changeEvent(QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void buildLayout();
    void rebuildSortMenu();
    void applySelection(const QSet<QUuid> &ids);
    void scheduleRebuild();
    void watchDocuments();
    void setRowBusy(bool busy);
    void updateTitle();
    void applyColors();
    QColor accentColor() const;
    QList<model::Workspace *> allWorkspaces() const;
    QWidget *createRowContent(model::Document *document);

    QPointer<lifecycle::DocumentManager> m_documentManager;
    QPointer<model::DocumentStore> m_documentStore;
    QPointer<theme::ThemeManager> m_themeManager;
    model::SyncCoordinatorInterface *m_syncCoordinator = nullptr;
    model::OrganizationServiceInterface *m_organizationService = nullptr;
    model::AuthManagerInterface *m_authManager = nullptr;

    std::optional<SidebarItemType> m_sidebarSelection;
    QSet<QUuid> m_selectedDocumentIds;
    QString m_searchText;
    QString m_title;

    QWidget *m_header = nullptr;
    QLabel *m_titleLabel = nullptr;
    QLineEdit *m_searchField = nullptr;
    QToolButton *m_sortButton = nullptr;
    QToolButton *m_newDocumentButton = nullptr;
    QStackedWidget *m_stack = nullptr;
    QScrollArea *m_scrollArea = nullptr;
    QWidget *m_rowsHost = nullptr;
    QVBoxLayout *m_rowsLayout = nullptr;
    EmptyDocumentListView *m_emptyView = nullptr;

    QHash<model::Document *, DocumentListRow *> m_rows;
    QList<QMetaObject::Connection> m_documentConnections;
    int m_busyDepth = 0;
    bool m_rebuildPending = false;
    bool m_rebuildQueued = false;
};

} // namespace tolvu::sidebar
