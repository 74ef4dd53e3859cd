/*
 * Shows the documents of the current sidebar selection as a titled, searchable, sortable list,
 * with an empty-state page in its place when there are no rows. Store signals, document writes,
 * searches and sort choices set flags or collect documents, then ask for a scheduled rebuild,
 * where refreshRows() decides how little work will do. It places a few changed documents one by
 * one, filters the present rows for a longer search, or lists everything again. Large searches run
 * through a worker query and sliced event-loop steps, and the old rows stay until the result is
 * applied. User operations change documents through the document manager and then refresh the
 * store or the selection.
 */
#include "documentlistview.h"

#include <core/uuid.h>
#include <documentlist/documentlistmodel.h>
#include <lifecycle/documentmanager.h>
#include <model/authmanagerinterface.h>
#include <model/document.h>
#include <model/documentstore.h>
#include <model/documenttextsearch.h>
#include <model/modelcontext.h>
#include <model/nativeregistryserviceinterface.h>
#include <model/organization.h>
#include <model/organizationserviceinterface.h>
#include <model/ownertype.h>
#include <model/synccoordinatorinterface.h>
#include <model/workspace.h>
#include <sidebar/ownershiprules.h>
#include <theme/thememanager.h>
#include <theme/ui/symbolicon.h>

#include <QCoreApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QListView>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <utility>

namespace tolvu::documentlist {

using model::Document;

namespace {

} // namespace

// ---- Empty state ------------------------------------------------------------------------------

EmptyDocumentListView::Content
EmptyDocumentListView::contentFor(const std::optional<sidebar::SidebarItemType> &selection)
{
    // The kind decides the text. No selection at all, and kinds other than Favorites and Recent,
    // fall through to the general text at the end.
    if (selection && selection->kind() == sidebar::SidebarItemType::Kind::Favorites)
        return {QStringLiteral("No Favorites"), QStringLiteral("star"),
                QStringLiteral("Star documents to add them to your favorites.")};
    if (selection && selection->kind() == sidebar::SidebarItemType::Kind::Recent)
        return {QStringLiteral("No Recent Documents"), QStringLiteral("clock"),
                QStringLiteral("Documents you've recently opened will appear here.")};
    return {QStringLiteral("No Documents"), QStringLiteral("doc.text"),
            QStringLiteral("Create a new document to get started.")};
}

// The labels have to exist before the closing setSidebarSelection() call, which fills them.
// Without an onCreate function there is no button, and the page is text alone.
EmptyDocumentListView::EmptyDocumentListView(const std::optional<sidebar::SidebarItemType> &selection,
                                             std::function<void()> onCreate, QWidget *parent)
    : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setSpacing(8);
    layout->addStretch(1);
    m_icon = new QLabel(this);
    m_icon->setAlignment(Qt::AlignCenter);
    m_title = new QLabel(this);
    m_title->setAlignment(Qt::AlignCenter);
    QFont titleFont = m_title->font();
    // Scaled from the label's own font, so the title follows the application's font size: 10 pt
    // becomes 13.5 pt.
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.35);
    titleFont.setBold(true);
    m_title->setFont(titleFont);
    m_description = new QLabel(this);
    m_description->setAlignment(Qt::AlignCenter);
    m_description->setWordWrap(true);
    m_description->setForegroundRole(QPalette::PlaceholderText);
    layout->addWidget(m_icon);
    layout->addWidget(m_title);
    layout->addWidget(m_description);
    if (onCreate) {
        m_button = new QPushButton(QStringLiteral("Create Document"), this);
        m_button->setDefault(true);
        // The function is moved into the connection, so the parameter must not be used after this
        // line. The wrapper also drops the checked argument that clicked carries.
        connect(m_button, &QPushButton::clicked, this, [onCreate = std::move(onCreate)] { onCreate(); });
        auto *row = new QHBoxLayout;
        // Stretches on both sides keep the button at its natural width in the middle; added
        // straight to the vertical layout it could be given the full width.
        row->addStretch(1);
        row->addWidget(m_button);
        row->addStretch(1);
        layout->addSpacing(8);
        layout->addLayout(row);
    }
    layout->addStretch(1);
    setSidebarSelection(selection);
}

// Replaces icon, title and description together. The symbol is drawn into a pixmap with the
// placeholder colour and pixel ratio that hold at the time of the call.
void EmptyDocumentListView::setSidebarSelection(const std::optional<sidebar::SidebarItemType> &selection)
{
    const Content content = contentFor(selection);
    m_icon->setPixmap(theme::ui::SymbolIcon::pixmap(content.symbol, QSize(40, 40),
                                                    palette().color(QPalette::PlaceholderText), devicePixelRatioF()));
    m_title->setText(content.title);
    m_description->setText(content.description);
}

// The labels are the storage: both getters read back what setSidebarSelection() last put there.
QString EmptyDocumentListView::title() const { return m_title->text(); }

QString EmptyDocumentListView::description() const { return m_description->text(); }

// ---- List -------------------------------------------------------------------------------------

DocumentListView::DocumentListView(lifecycle::DocumentManager *documentManager, model::DocumentStore *documentStore,
                                   theme::ThemeManager *themeManager, QWidget *parent)
    : DocumentRowList(DocumentRowDelegate::Style::AccentCard, parent), m_documentManager(documentManager),
      m_documentStore(documentStore), m_themeManager(themeManager)
{
    // Comes first, because updateTitle(), applyColors() and refreshRows() below use the widgets it
    // makes.
    buildLayout();
    setRowsDraggable(true);
    // Handed over as a function, so the colour can be worked out from the accent in force when it
    // is called. The alpha of 0.12 lets the row's background show through.
    rowDelegate()->setSelectionColor([this] {
        QColor color = accentColor();
        color.setAlphaF(0.12);
        return color;
    });
    if (m_documentStore) {
        // The flag is set before the rebuild is scheduled. It tells refreshRows() that the store's
        // list itself may differ, which calls for a comparison with the list the rows were built
        // from.
        connect(m_documentStore, &model::DocumentStore::documentsChanged, this, [this] {
            m_storeChanged = true;
            scheduleRebuild();
        });
        connect(m_documentStore, &model::DocumentStore::workspacesChanged, this, &DocumentListView::updateTitle);
        // Filters, order and row texts read the documents' properties.
        watchStore(m_documentStore);
    }
    if (m_themeManager) {
        connect(m_themeManager, &theme::ThemeManager::tokensChanged, this, &DocumentListView::applyColors);
        // The selection colour of the rows comes from accentColor() and not from the background
        // fill, so a new accent needs an explicit repaint of the viewport.
        const auto repaint = [this] {
            applyColors();
            listView()->viewport()->update();
        };
        connect(m_themeManager, &theme::ThemeManager::useSystemAccentChanged, this, repaint);
        connect(m_themeManager, &theme::ThemeManager::customAccentColorChanged, this, repaint);
    }
    updateTitle();
    applyColors();
    // Called directly rather than scheduled, so the list has been worked out once by the time the
    // constructor returns.
    refreshRows();
}

// Defined here, where DocumentTextSearch is a complete type, as destroying the object held in
// m_textSearch requires.
DocumentListView::~DocumentListView() = default;

// Null is accepted: toggleDocumentFlag() then saves the flag without passing it on to a registry.
void DocumentListView::setSyncCoordinator(model::SyncCoordinatorInterface *coordinator)
{
    m_syncCoordinator = coordinator;
}

void DocumentListView::setOrganizationService(model::OrganizationServiceInterface *service)
{
    m_organizationService = service;
    // listTitle() is worked out with the organizations, so another service can change the title at
    // once. The context menu asks the service each time it is built and needs no update here.
    updateTitle();
}

void DocumentListView::setAuthManager(model::AuthManagerInterface *authManager)
{
    m_authManager = authManager;
    // Rows read the signed-in user for their shared mark.
    rowModel()->setAuthManager(authManager);
}

// The new selection is stored before the calls below, which read it. Title and empty page change
// at once, while the rows wait for the scheduled rebuild. Setting an equal selection does nothing,
// so it costs no new listing.
void DocumentListView::setSidebarSelection(const std::optional<sidebar::SidebarItemType> &selection)
{
    if (m_sidebarSelection == selection)
        return;
    m_sidebarSelection = selection;
    m_emptyView->setSidebarSelection(selection);
    updateTitle();
    invalidateQuery();
}

void DocumentListView::setSearchText(const QString &text)
{
    if (m_searchText == text)
        return;
    // Must be stored before the field is set: setText() emits textChanged, which calls this method
    // again, and that inner call returns because the texts are already equal.
    m_searchText = text;
    if (m_searchField->text() != text)
        m_searchField->setText(text);
    // Kept apart from m_queryChanged, because a changed search alone may be answered by filtering
    // the rows already there instead of listing the store again.
    m_searchChanged = true;
    scheduleRebuild();
}

// The order is read from where storeSortOrder() puts it and has no copy in a member, so each call
// sees the present value.
QString DocumentListView::sortOrderRawValue() const { return storedSortOrderRawValue(); }

// Stores the order first, since both the check mark and the next listing read it back from
// storage. It also runs from inside a sort action's own triggered signal.
void DocumentListView::setSortOrder(DocumentSortOrder order)
{
    storeSortOrder(order);
    rebuildSortMenu();
    invalidateQuery();
}

// Worked out afresh from the store and not read from the row model, so it can be ahead of the rows
// shown while a rebuild or a background search is pending.
QList<Document *> DocumentListView::displayedDocuments() const
{
    const QList<Document *> store = m_documentStore ? m_documentStore->documents() : QList<Document *>();
    return DocumentListQuery::displayedDocuments(m_sidebarSelection, store, m_searchText, sortOrderRawValue());
}

QList<model::Workspace *> DocumentListView::allWorkspaces() const
{
    // Every stored workspace row, not only those the store lists.
    model::ModelContext *context = m_documentManager ? m_documentManager->modelContext() : nullptr;
    // The store's context stands in when there is no manager or the manager has none. With
    // neither, the result is an empty list.
    if (!context && m_documentStore)
        context = m_documentStore->modelContext();
    return context ? context->all<model::Workspace>() : QList<model::Workspace *>();
}

// Having no value means that no service is set, while an empty list means the service knows no
// organizations. The context menu leaves out the move submenu in both cases.
std::optional<QList<model::Organization *>> DocumentListView::organizations() const
{
    if (!m_organizationService)
        return std::nullopt;
    return m_organizationService->organizations();
}

QString DocumentListView::listTitle() const
{
    return DocumentListQuery::listTitle(m_sidebarSelection, allWorkspaces(), organizations());
}

// Keeps at most one connection, to the workspace that gives the list its name, so that renaming it
// changes the title. Selections of other kinds, and ids without a stored workspace, leave nothing
// watched.
void DocumentListView::watchTitleWorkspace()
{
    model::Workspace *named = nullptr;
    if (m_sidebarSelection &&
        (m_sidebarSelection->kind() == sidebar::SidebarItemType::Kind::Workspace ||
         m_sidebarSelection->kind() == sidebar::SidebarItemType::Kind::SharedWorkspace)) {
        const QUuid id = m_sidebarSelection->uuid();
        for (model::Workspace *workspace : allWorkspaces()) {
            if (workspace->id() == id) {
                named = workspace;
                break;
            }
        }
    }
    // The usual case, since updateTitle() comes through here after each refresh: the same
    // workspace keeps its connection.
    if (named == m_titleWorkspace.data())
        return;
    // The old connection has to go before the pointer is replaced, or renaming a workspace that is
    // no longer selected would still update the title.
    disconnect(m_titleWorkspaceConnection);
    m_titleWorkspaceConnection = {};
    m_titleWorkspace = named;
    if (named)
        m_titleWorkspaceConnection =
            connect(named->notifier(), &model::ModelNotifier::propertyChanged, this, [this](int column) {
                if (column == model::Workspace::NameColumn)
                    updateTitle();
            });
}

// Looks up the workspace to watch before it reads the title. The label is set each time, but
// listTitleChanged goes out only when the text differs from the last one announced, so calling
// this often is cheap for listeners.
void DocumentListView::updateTitle()
{
    watchTitleWorkspace();
    const QString title = listTitle();
    m_titleLabel->setText(title);
    if (title != m_title) {
        m_title = title;
        emit listTitleChanged(title);
    }
}

// ---- Operations -------------------------------------------------------------------------------

void DocumentListView::createDocument()
{
    if (!m_documentManager)
        return;
    // A selected workspace or team becomes the home of the new document. Other selections, a
    // shared workspace among them, leave both values empty, as does a workspace id that no stored
    // workspace has.
    model::Workspace *workspace = nullptr;
    std::optional<QUuid> team;
    if (m_sidebarSelection && m_sidebarSelection->kind() == sidebar::SidebarItemType::Kind::Workspace) {
        const QUuid id = m_sidebarSelection->uuid();
        for (model::Workspace *candidate : allWorkspaces()) {
            if (candidate->id() == id) {
                workspace = candidate;
                break;
            }
        }
    } else if (m_sidebarSelection && m_sidebarSelection->kind() == sidebar::SidebarItemType::Kind::Team) {
        team = m_sidebarSelection->uuid();
    }
    Document *document = m_documentManager->createDocument(QStringLiteral("Untitled"), workspace, team);
    if (!document)
        return;
    // The store lists its documents again before the new one is selected and announced, so that
    // listeners to documentCreated can find it there.
    if (m_documentStore)
        m_documentStore->refresh();
    applySelection({document->id()});
    emit documentCreated(document->id());
}

void DocumentListView::selectRange(Document *document)
{
    if (!document)
        return;
    // The range is taken over the documents in display order, as filter, search and sort give it,
    // and not over the store's order.
    applySelection(DocumentSelection::extendedToRange(selectedDocumentIds(), displayedDocuments(), document));
}

void DocumentListView::openInNewWindow(Document *document)
{
    if (document)
        emit openDocumentInNewWindowRequested(document->id());
}

void DocumentListView::toggleDocumentFlag(Document *document, DocumentFlag flag)
{
    if (!document)
        return;
    // Holds the new state, the opposite of the present one: a favorite gives false. The same value
    // goes to the document and later to the registry, so the two agree.
    bool value = false;
    if (flag == DocumentFlag::IsFavorite) {
        value = !document->isFavorite();
        document->setIsFavorite(value);
    } else {
        value = !document->isPinned();
        document->setIsPinned(value);
    }
    // An edit: stamps updatedAt, stores the flag and announces the metadata.
    if (m_documentManager)
        (void)m_documentManager->saveDocument(document, lifecycle::SaveOption::Edit);
    // Runs after the local save and does not depend on its result. Either the coordinator or its
    // registry may be missing; the change then stays with the document.
    if (m_syncCoordinator) {
        if (model::NativeRegistryServiceInterface *registry = m_syncCoordinator->nativeRegistryService())
            registry->updateDocumentView(document->id(),
                                         flag == DocumentFlag::IsFavorite ? model::DocumentViewFlag::isFavorite
                                                                          : model::DocumentViewFlag::isPinned,
                                         value);
    }
}

// Returns false when a needed object is missing or the rules forbid a change of owner, and nothing
// has been changed then. True means that the owner fields were set; the result of the save is not
// passed on.
bool DocumentListView::moveToPersonalLibrary(Document *document)
{
    if (!document || !m_documentManager)
        return false;
    const std::optional<QString> user = m_documentStore ? m_documentStore->currentUserId() : std::nullopt;
    // The rules are built anew for each call, from the current user and context, so a change of
    // user between opening the menu and choosing an action is taken into account.
    const model::OwnershipRules rules(m_documentManager->modelContext(), user);
    if (!rules.mayChangeOwner(document))
        return false;
    document->setOwnerType(QStringLiteral("user"));
    document->setOwnerId(user);
    document->setIsDirty(true);
    (void)m_documentManager->saveDocument(document, lifecycle::SaveOption::Edit);
    return true;
}

// Follows moveToPersonalLibrary() in its checks and in what the return value means, but also takes
// the document out of its workspace.
bool DocumentListView::moveToTeam(Document *document, model::Organization *organization)
{
    if (!document || !organization || !m_documentManager)
        return false;
    const std::optional<QString> user = m_documentStore ? m_documentStore->currentUserId() : std::nullopt;
    const model::OwnershipRules rules(m_documentManager->modelContext(), user);
    if (!rules.mayChangeOwner(document))
        return false;
    // The id is written as lower-case text. createContextMenu() compares owner ids in this same
    // form to leave out the team that already owns the document, so the two must stay alike.
    document->setOwnerId(core::uuidTextLower(organization->id()));
    document->setOwnerType(model::organizationOwnerType);
    document->setWorkspace(nullptr);
    document->setIsDirty(true);
    (void)m_documentManager->saveDocument(document, lifecycle::SaveOption::Edit);
    return true;
}

// Does not ask for permission itself: createContextMenu() adds the action only when mayTrash()
// holds. Other callers need to make that check first.
void DocumentListView::trashDocument(Document *document)
{
    if (!document)
        return;
    // The document leaves the selection before it goes to the trash, so the selection does not
    // keep the id of a document that is no longer listed. Other selected documents stay selected.
    if (selectedDocumentIds().contains(document->id())) {
        QSet<QUuid> ids = selectedDocumentIds();
        ids.remove(document->id());
        applySelection(ids);
    }
    if (m_documentManager)
        m_documentManager->moveToTrash(document);
    // The list drops it at once.
    if (m_documentStore)
        m_documentStore->refresh();
}

// Decided by the right to edit. It is asked both for the single-document menu and for each
// document of a larger selection.
bool DocumentListView::mayTrash(const Document *document) const
{
    return model::mayEditDocument(document, m_documentStore ? m_documentStore->currentUserId() : std::nullopt,
                                  m_documentManager ? m_documentManager->modelContext() : nullptr);
}

// The result follows the store's order. Selected ids that the store does not list are left out,
// and without a store the result is empty.
QList<Document *> DocumentListView::trashableSelection() const
{
    QList<Document *> chosen;
    if (m_documentStore) {
        const QSet<QUuid> selected = selectedDocumentIds();
        for (Document *document : m_documentStore->documents()) {
            if (selected.contains(document->id()) && mayTrash(document))
                chosen.append(document);
        }
    }
    return chosen;
}

void DocumentListView::trashSelection()
{
    // Collected before the selection is cleared, because trashableSelection() reads the selection;
    // in the other order nothing would be moved.
    const QList<Document *> chosen = trashableSelection();
    applySelection({});
    // Together: one save and one refresh of the lists for the whole selection.
    if (m_documentManager)
        m_documentManager->moveToTrash(chosen);
    if (m_documentStore)
        m_documentStore->refresh();
}

// ---- Context menu -----------------------------------------------------------------------------

QMenu *DocumentListView::createContextMenu(Document *document, QWidget *parent)
{
    // The caller always gets a menu, which may have no actions: for a null document, or for a
    // selection in which nothing may be trashed.
    auto *menu = new QMenu(parent ? parent : this);
    if (!document)
        return menu;
    // The actions run later than this method, so they capture this pointer and not the raw one.
    // The operations they call return early when they are given null.
    const tolvu::model::ModelPointer<Document> target(document);

    // The menu for several documents appears when the clicked document is one of at least two
    // selected. A click on a document outside the selection gets the single-document menu, which
    // acts on that document alone.
    const QSet<QUuid> selected = selectedDocumentIds();
    if (selected.size() >= 2 && selected.contains(document->id())) {
        // Only the documents the user may change go: a viewer's are left where they are.
        const QList<Document *> trashable = trashableSelection();
        if (trashable.isEmpty())
            return menu;
        // Starts from the selection and takes off the listed documents that may not be trashed:
        // with five selected, two of them view-only, the entry reads "Move 3 to Trash".
        qsizetype count = selected.size();
        if (m_documentStore) {
            for (const Document *listed : m_documentStore->documents())
                count -= selected.contains(listed->id()) && !trashable.contains(listed);
        }
        QAction *trash = menu->addAction(theme::ui::iconForSymbol(QStringLiteral("trash")),
                                         QStringLiteral("Move %1 to Trash").arg(count));
        trash->setObjectName(QStringLiteral("trashSelection"));
        connect(trash, &QAction::triggered, this, &DocumentListView::trashSelection);
        return menu;
    }

    QAction *open = menu->addAction(theme::ui::iconForSymbol(QStringLiteral("macwindow.badge.plus")),
                                    QStringLiteral("Open in New Window"));
    connect(open, &QAction::triggered, this, [this, target] { openInNewWindow(target); });
    menu->addSeparator();

    // Icon and text name the action that would follow from the state at the time the menu is
    // built. The toggle itself reads the state again when it is triggered.
    const bool favorite = document->isFavorite();
    QAction *favoriteAction = menu->addAction(
        theme::ui::iconForSymbol(favorite ? QStringLiteral("star.slash") : QStringLiteral("star")),
        favorite ? QStringLiteral("Remove from Favorites") : QStringLiteral("Add to Favorites"));
    connect(favoriteAction, &QAction::triggered, this,
            [this, target] { toggleDocumentFlag(target, DocumentFlag::IsFavorite); });
    const bool pinned = document->isPinned();
    QAction *pinAction = menu->addAction(
        theme::ui::iconForSymbol(pinned ? QStringLiteral("pin.slash") : QStringLiteral("pin")),
        pinned ? QStringLiteral("Unpin") : QStringLiteral("Pin"));
    connect(pinAction, &QAction::triggered, this, [this, target] { toggleDocumentFlag(target, DocumentFlag::IsPinned); });
    menu->addSeparator();

    const std::optional<QList<model::Organization *>> teams = organizations();
    if (teams && !teams->isEmpty()) {
        QMenu *move = menu->addMenu(theme::ui::iconForSymbol(QStringLiteral("arrow.right.doc.on.clipboard")),
                                    QStringLiteral("Move to..."));
        // Only someone who may change the owner can move the document to another owner.
        const std::optional<QString> user = m_documentStore ? m_documentStore->currentUserId() : std::nullopt;
        const model::OwnershipRules rules(m_documentManager ? m_documentManager->modelContext() : nullptr,
                                          user);
        // The submenu stays visible but disabled when the owner may not be changed. Both move
        // methods check the same rule again when they run.
        move->setEnabled(rules.mayChangeOwner(document));
        const bool teamOwned = document->ownerType() == model::organizationOwnerType;
        // A move to the personal library makes sense just for a document that a team owns now, so
        // the entry and its separator are left out otherwise.
        if (teamOwned) {
            QAction *personal = move->addAction(theme::ui::iconForSymbol(QStringLiteral("person")),
                                                QStringLiteral("Personal Library"));
            connect(personal, &QAction::triggered, this, [this, target] { moveToPersonalLibrary(target); });
            move->addSeparator();
        }
        for (model::Organization *organization : *teams) {
            if (!organization)
                continue;
            // The present owner is no target. The owner type has to match as well, since an id
            // alone does not say what kind of owner it belongs to.
            if (teamOwned && document->ownerId() == core::uuidTextLower(organization->id()))
                continue;
            QAction *team =
                move->addAction(theme::ui::iconForSymbol(QStringLiteral("person.3")), organization->name());
            const tolvu::model::ModelPointer<model::Organization> chosen(organization);
            connect(team, &QAction::triggered, this, [this, target, chosen] { moveToTeam(target, chosen); });
        }
        menu->addSeparator();
    }

    // Trashing changes the document for everyone who sees it: offered to who may change it.
    if (!mayTrash(document)) {
        // The section above ends with a separator meant for the trash entry. Without that entry it
        // would be left dangling at the bottom, so it is taken off.
        if (!menu->actions().isEmpty() && menu->actions().constLast()->isSeparator())
            menu->removeAction(menu->actions().constLast());
        return menu;
    }
    QAction *trash =
        menu->addAction(theme::ui::iconForSymbol(QStringLiteral("trash")), QStringLiteral("Move to Trash"));
    trash->setObjectName(QStringLiteral("trashDocument"));
    connect(trash, &QAction::triggered, this, [this, target] { trashDocument(target); });
    return menu;
}

// ---- Layout and rows --------------------------------------------------------------------------

void DocumentListView::buildLayout()
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    m_header = new QWidget(this);
    QWidget *header = m_header;
    auto *headerLayout = new QVBoxLayout(header);
    headerLayout->setContentsMargins(12, 10, 12, 8);
    headerLayout->setSpacing(8);
    auto *titleRow = new QHBoxLayout;
    titleRow->setSpacing(4);
    m_titleLabel = new QLabel(header);
    // With the label's automatic format, a name that looks like HTML would be rendered as markup
    // instead of shown as typed.
    m_titleLabel->setTextFormat(Qt::PlainText);
    QFont titleFont = m_titleLabel->font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.25);
    titleFont.setBold(true);
    m_titleLabel->setFont(titleFont);
    titleRow->addWidget(m_titleLabel, 1);

    m_sortButton = new QToolButton(header);
    m_sortButton->setIcon(theme::ui::iconForSymbol(QStringLiteral("arrow.up.arrow.down")));
    m_sortButton->setPopupMode(QToolButton::InstantPopup);
    m_sortButton->setAutoRaise(true);
    // No menu indicator.
    m_sortButton->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; width: 0px; }"));
    // The button does not take ownership of a menu it is given, so the menu is made its child. It
    // starts empty, and rebuildSortMenu() fills it on its first run.
    m_sortButton->setMenu(new QMenu(m_sortButton));
    titleRow->addWidget(m_sortButton);

    m_newDocumentButton = new QToolButton(header);
    m_newDocumentButton->setAutoRaise(true);
    m_newDocumentButton->setToolTip(QStringLiteral("New Document"));
    connect(m_newDocumentButton, &QToolButton::clicked, this, &DocumentListView::createDocument);
    titleRow->addWidget(m_newDocumentButton);
    headerLayout->addLayout(titleRow);

    m_searchField = new QLineEdit(header);
    m_searchField->setPlaceholderText(QStringLiteral("Search documents"));
    m_searchField->setClearButtonEnabled(true);
    // Typing and calls to setSearchText() meet in the same method; its comparison with the stored
    // text ends the loop between field and method.
    connect(m_searchField, &QLineEdit::textChanged, this, &DocumentListView::setSearchText);
    headerLayout->addWidget(m_searchField);
    layout->addWidget(header);

    m_stack = new QStackedWidget(this);
    // The empty page is made with the selection of this moment; later changes reach it through
    // setSidebarSelection().
    m_emptyView = new EmptyDocumentListView(m_sidebarSelection, [this] { createDocument(); }, m_stack);
    m_stack->addWidget(listView());
    m_stack->addWidget(m_emptyView);
    layout->addWidget(m_stack, 1);

    rebuildSortMenu();
}

void DocumentListView::rebuildSortMenu()
{
    // The actions stay (one of them may be the one being triggered); only the check mark moves.
    QMenu *menu = m_sortButton->menu();
    const QList<DocumentSortOrder> orders = allDocumentSortOrders();
    if (menu->actions().isEmpty()) {
        for (DocumentSortOrder order : orders) {
            QAction *action = menu->addAction(documentSortOrderRawValue(order));
            connect(action, &QAction::triggered, this, [this, order] { setSortOrder(order); });
        }
    }
    // Action i stands for order i, as both come from the same list of orders. An order without the
    // mark gets an empty icon, which clears the mark from the previous choice.
    const DocumentSortOrder current = currentSortOrder();
    const QList<QAction *> actions = menu->actions();
    for (qsizetype i = 0; i < actions.size() && i < orders.size(); ++i)
        actions.at(i)->setIcon(orders.at(i) == current ? theme::ui::iconForSymbol(QStringLiteral("checkmark"))
                                                       : QIcon());
}

// Runs on theme, accent and palette changes. It needs the header, the stack and the empty page, so
// buildLayout() must have finished.
void DocumentListView::applyColors()
{
    const QColor background = backgroundPrimary(m_themeManager, this);
    // Children only: this widget's own palette stays the application's, which tells the scheme.
    for (QWidget *widget : QList<QWidget *>{m_header, m_stack, listView(), listView()->viewport(), m_emptyView})
        fillBackground(widget, background);
    m_newDocumentButton->setIcon(
        theme::ui::iconForSymbol(QStringLiteral("square.and.pencil"), accentColor()));
}

void DocumentListView::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // The check on m_stack covers palette changes that arrive before the layout is built. As
    // applyColors() fills child widgets alone, it does not bring about another palette change
    // here.
    if (event->type() == QEvent::PaletteChange && m_stack)
        applyColors();
}

void DocumentListView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // A rebuild still waiting is done now, so the view does not appear with outdated rows and then
    // change.
    if (isRebuildPending())
        refreshRows();
}

// The scheme, light or dark, is read from this widget's own palette, which applyColors() leaves
// untouched for that reason. Without a theme manager the palette's highlight colour is used.
QColor DocumentListView::accentColor() const
{
    const theme::ColorScheme scheme = iconpicker::colorSchemeOf(palette());
    return m_themeManager ? m_themeManager->accentColor(scheme) : palette().color(QPalette::Highlight);
}

void DocumentListView::rowDoubleClicked(Document *document)
{
    openInNewWindow(document);
}

// For changes that can bring in documents the rows do not hold, such as another selection or sort
// order. The flag makes the next refresh list from the store and rules out both placing and
// narrowing.
void DocumentListView::invalidateQuery()
{
    m_queryChanged = true;
    scheduleRebuild();
}

void DocumentListView::documentWritten(Document *document, int column)
{
    // One bit for each column, gathered over several writes until the next refresh: writes to
    // columns 2 and 5 leave 0b100100. Column numbers must stay below 32, the width of the mask.
    m_writtenColumns[document] |= 1u << column;
    scheduleRebuild();
}

void DocumentListView::documentsInsertedOrRemoved(const QList<Document *> &documents)
{
    // The set takes a document once, even if it is reported several times before the refresh.
    // Whether it came or went is settled in placeDocuments() by looking at its present state.
    for (Document *document : documents)
        m_cameOrWent.insert(document);
    scheduleRebuild();
}

namespace {

// Columns whose writes change what a row shows; the second set also its height.
constexpr quint32 bit(int column) { return 1u << column; }
// A column that a row starts to display has to be added here, or a write to it will not bring the
// row up to date unless the query reads that column too.
constexpr quint32 kShownColumns = bit(Document::IdColumn) | bit(Document::TitleColumn) | bit(Document::SummaryColumn)
                                  | bit(Document::PlainTextColumn) | bit(Document::TagsColumn)
                                  | bit(Document::IsFavoriteColumn) | bit(Document::IsPinnedColumn)
                                  | bit(Document::UpdatedAtColumn) | bit(Document::IsTrashedColumn)
                                  | bit(Document::TrashedAtColumn) | bit(Document::OwnerIdColumn)
                                  | bit(Document::OwnerTypeColumn);
// Checked first in refreshRows(), so a document with a write in this set is reported once, as
// resized, and not also as merely shown.
constexpr quint32 kSizeColumns = bit(Document::SummaryColumn) | bit(Document::PlainTextColumn)
                                 | bit(Document::IsTrashedColumn) | bit(Document::TrashedAtColumn);
// Placing more documents one at a time costs more than listing the rows afresh.
constexpr qsizetype kMostPlacedDocuments = 256;

// Places in the store's list: a few are found by walking the list, more from an index of it.
class StorePlaces final
{
public:
    // Keeps a reference, so the list must outlive this object and stay unchanged while it is in
    // use: the index, once built, is not renewed.
    explicit StorePlaces(const QList<Document *> &list) : m_list(list) {}

    qsizetype indexOf(const Document *document) const
    {
        // The first eight lookups walk the list, and the ninth builds the index. A refresh that
        // places one or two documents thus avoids hashing the whole store.
        constexpr int kWalksBeforeIndex = 8;
        if (!m_indexed && m_walks < kWalksBeforeIndex) {
            ++m_walks;
            return m_list.indexOf(document);
        }
        if (!m_indexed) {
            m_index.reserve(m_list.size());
            // Filled from the back, so that for a document listed twice the first place is written
            // last and wins, just as with QList::indexOf().
            for (qsizetype i = m_list.size() - 1; i >= 0; --i)
                m_index.insert(m_list.at(i), i);
            m_indexed = true;
        }
        // A document that is not in the list gives -1, the same answer as from the walk.
        return m_index.value(document, -1);
    }

private:
    const QList<Document *> &m_list;
    // The index and the counters are mutable because indexOf() is const and builds the index when
    // it is first worth it.
    mutable QHash<const Document *, qsizetype> m_index;
    mutable bool m_indexed = false;
    mutable int m_walks = 0;
};

// Whether the two lists, without the given documents, are the same list.
bool sameApart(const QList<Document *> &before, const QList<Document *> &after, const QSet<Document *> &apart)
{
    // Walks both lists side by side and steps over set-apart documents where the lists differ.
    // With before A B C, after A C B and B apart: A matches, B is skipped in before, C matches, B
    // is skipped in after, and the lists count as the same.
    qsizetype i = 0;
    qsizetype j = 0;
    while (i < before.size() || j < after.size()) {
        if (i < before.size() && j < after.size() && before.at(i) == after.at(j)) {
            ++i;
            ++j;
        } else if (i < before.size() && apart.contains(before.at(i))) {
            ++i;
        } else if (j < after.size() && apart.contains(after.at(j))) {
            ++j;
        } else {
            return false;
        }
    }
    return true;
}

} // namespace

// The one place where gathered changes become rows. It takes over the collected flags and sets,
// works out which documents need placing, tries placeDocuments(), and falls back to a new listing
// or a search when that does not do. Row repaints come last, after the rows are in place.
void DocumentListView::refreshRows()
{
    markRebuilt();
    const bool storeListChanged = m_storeChanged;
    m_storeChanged = false;

    // Writes of columns the query reads may change which documents are listed and their order: those
    // documents are placed again; other writes only change what their rows show.
    const QString sortOrder = sortOrderRawValue();
    // The set of columns depends on the selection, the search and the sort order, so it is worked
    // out for each refresh. A title write, for example, matters to the placement only when the
    // query reads titles.
    quint32 queryColumns = 0;
    for (int column : DocumentListQuery::columnsRead(m_sidebarSelection, m_searchText, sortOrder))
        queryColumns |= bit(column);
    // Takes the set and leaves an empty one, so documents reported from here on count for the next
    // refresh.
    QSet<Document *> placed = std::exchange(m_cameOrWent, {});
    QSet<Document *> aheadOfStore;
    QList<Document *> shown;
    QList<Document *> resized;
    for (auto it = m_writtenColumns.cbegin(); it != m_writtenColumns.cend(); ++it) {
        // When the store listed its documents again, a written one may have come, gone or moved there.
        if (storeListChanged || (it.value() & queryColumns)) {
            placed.insert(it.key());
            // A new modification date can move the row now, while the store's list keeps the old
            // place until it is listed again. Such documents are remembered for that later
            // refresh.
            if (it.value() & bit(Document::UpdatedAtColumn))
                aheadOfStore.insert(it.key());
        }
        if (it.value() & kSizeColumns)
            resized.append(it.key());
        else if (it.value() & kShownColumns)
            shown.append(it.key());
    }
    m_writtenColumns.clear();

    // The store orders by the modification date when it lists its documents again: a document placed
    // by a newer date than its place there moves then, and is placed again with it.
    if (storeListChanged) {
        // Without these, the comparison of the store lists in placeDocuments() would meet a
        // document that moved for no known reason and give up on placing. A document dated anew
        // while seventh in the store may be first when the store lists again.
        placed.unite(m_placedAheadOfStore);
        m_placedAheadOfStore.clear();
    }
    // Placing assumes rows that fit the present query and search. If either has changed, the rows
    // are worked out below anyway, so placing first would be wasted.
    const bool follows = !m_queryChanged && !m_searchChanged && (storeListChanged || !placed.isEmpty());
    // A refusal is not an error: the documents are then covered by the full listing below.
    if (follows && !placeDocuments(placed, storeListChanged))
        m_queryChanged = true;
    // When the store has just listed its documents again, it already knows these dates, and
    // nothing is ahead of it.
    if (!m_queryChanged && !storeListChanged)
        m_placedAheadOfStore.unite(aheadOfStore);

    // Rows found for "pla" can be narrowed for "plan", but "pan" needs a new listing. Rows without
    // a search can be narrowed to any text, because every string contains the empty one; clearing
    // a search lists afresh, as an empty text contains no other.
    if (m_queryChanged || m_searchChanged) {
        // A longer search keeps a part of the rows, in their order; else the rows are listed again, and the
        // search keeps a part of those (both sorts are stable, so it may come after them).
        const bool narrowing = !m_queryChanged && m_searchText.contains(m_rowsSearchText, Qt::CaseInsensitive);
        // Also reset below if documents came, went or were rewritten: a running pass holds a list
        // of candidates taken earlier, which would no longer be right.
        const bool changedMeanwhile = storeListChanged || !placed.isEmpty();
        if (m_searchPass && (m_searchPass->text != m_searchText || m_searchPass->narrowing != narrowing || changedMeanwhile))
            m_searchPass.reset();
        // A pass that still fits keeps running and is not started again. If startSearchPass()
        // declines, the rows are worked out here, within this call.
        if (!m_searchPass && !startSearchPass(narrowing)) {
            const QList<Document *> candidates = narrowing ? rowModel()->documents() : listedWithoutSearch();
            // With no search text left, an answer still on its way has no use.
            if (m_textSearch && m_searchText.isEmpty())
                m_textSearch->cancel();
            applySearchedRows(m_searchText.isEmpty() ? candidates
                                                     : DocumentListQuery::matchingSearch(candidates, m_searchText),
                              narrowing);
        } else if (changedMeanwhile) {
            // The rows shown stay until the search has gone through them; what changed meanwhile is listed then.
            m_queryChanged = true;
        }
    }
    // The store's order as of this refresh. placeDocuments() compares the next list with it to see
    // whether documents it was not told about have moved.
    m_rowsStoreList = m_documentStore ? m_documentStore->documents() : QList<Document *>();
    // Reported after the rows are set, so the model looks the documents up among the new rows. The
    // second argument says whether heights may have changed too.
    rowModel()->documentsChanged(shown, false);
    rowModel()->documentsChanged(resized, true);

    // Decided by the rows in the model. While a background search is running these are still the
    // old rows, so the empty page does not flash up in between.
    m_stack->setCurrentWidget(rowModel()->rowCount() == 0 ? static_cast<QWidget *>(m_emptyView) : listView());
    updateTitle();
}

// The selection and the sort order applied to the whole store, with an empty search in place of
// the current one. It supplies the candidates that a search then filters.
QList<Document *> DocumentListView::listedWithoutSearch() const
{
    return DocumentListQuery::displayedDocuments(
        m_sidebarSelection, m_documentStore ? m_documentStore->documents() : QList<Document *>(), QString(),
        sortOrderRawValue());
}

// Puts a finished result into the model and marks it as up to date. Both the direct path and the
// end of a search pass come here. Until it runs, the change flags stay set, which is how a refresh
// after a worker's answer knows there is still a search to finish.
void DocumentListView::applySearchedRows(const QList<Document *> &documents, bool narrowing)
{
    // A full listing starts over from the store's list. The count also tells placeDocuments() that
    // there are rows to place into, which is not so before the first listing.
    if (!narrowing) {
        ++m_listingCount;
        m_placedAheadOfStore.clear();
    }
    rowModel()->setDocuments(documents);
    // Records the text these rows were filtered by, the base for deciding whether the next search
    // narrows them.
    m_rowsSearchText = m_searchText;
    m_queryChanged = false;
    m_searchChanged = false;
}

// Returns true when the search is under way, either as a question to the worker or as a pass in
// slices; the caller then leaves the rows alone. False means that the caller filters at once: for
// no text, no context, few rows, or no text search available.
bool DocumentListView::startSearchPass(bool narrowing)
{
    model::ModelContext *context = m_documentManager ? m_documentManager->modelContext() : nullptr;
    // Counts what would have to be gone through: the rows when narrowing, otherwise the whole
    // store.
    const qsizetype rows = narrowing ? rowModel()->rowCount()
                                     : (m_documentStore ? m_documentStore->documents().size() : 0);
    if (m_searchText.isEmpty() || !context || rows < m_backgroundSearchFrom)
        return false;
    // The search object belongs to one context, so another context needs a new one; replacing it
    // also ends the old connection.
    if (!m_textSearch || m_textSearch->context() != context) {
        m_textSearch = std::make_unique<model::DocumentTextSearch>(context);
        connect(m_textSearch.get(), &model::DocumentTextSearch::answered, this, [this](const QString &answered) {
            // Answers to texts typed earlier are ignored. For the current text a rebuild is
            // scheduled, which comes back to this method and then finds the answer.
            if (answered == m_searchText)
                scheduleRebuild();
        });
    }
    if (!m_textSearch->available())
        return false;
    const std::optional<model::DocumentTextMatches> answer = m_textSearch->answer(m_searchText);
    // Three cases: no answer yet, so ask and wait; an answer, so use it below; a failed search, so
    // start the pass without stored answers instead of asking again without end.
    if (!answer && !m_textSearch->failed(m_searchText)) {
        // Asked on the worker; the rows shown stay until the answer comes.
        m_textSearch->search(m_searchText);
        return true;
    }
    SearchPass pass;
    pass.text = m_searchText;
    pass.narrowing = narrowing;
    // The matcher is made once for the pass and used for all candidates, so the search text is not
    // prepared anew for each document.
    pass.search.emplace(m_searchText);
    pass.candidates = narrowing ? rowModel()->documents() : listedWithoutSearch();
    pass.kept.reserve(pass.candidates.size());
    if (answer) {
        // Documents whose plain text was written since the search began are asked again, one by one.
        const QSet<qint64> &written = answer->writtenSince();
        // One query covers all documents written since the search began, and it is left out when
        // there are none. The shared pointer lets copies of the function below use one set.
        auto again = std::make_shared<const QSet<qint64>>(
            written.isEmpty() ? QSet<qint64>()
                              : context->storedDocumentsWithPlainTextContaining(
                                            m_searchText, QList<qint64>(written.cbegin(), written.cend()))
                                    .value_or(QSet<qint64>()));
        // Looks a document up by its row key: key 7 is sought in the repeated result if it was
        // written meanwhile, otherwise in the worker's answer. No value means that this context
        // cannot tell, because the document belongs to another one.
        pass.stored = [answer, again, context](const Document *document) -> std::optional<bool> {
            if (document->context() != context)
                return std::nullopt;
            const qint64 key = document->rowKey();
            return answer->writtenSince().contains(key) ? again->contains(key) : answer->contains(key);
        };
    }
    m_searchPass = std::move(pass);
    scheduleSearchStep();
    return true;
}

namespace {
// Registered once when the program starts, which gives a number that no other registered event in
// the process has.
const QEvent::Type kSearchStepEvent = QEvent::Type(QEvent::registerEventType());
}

void DocumentListView::scheduleSearchStep()
{
    // At most one step is queued at a time. Otherwise, restarting the pass with each key press
    // would pile up events.
    if (m_searchStepPosted)
        return;
    m_searchStepPosted = true;
    // The event queue takes ownership of the event and deletes it after delivery, so it has to be
    // allocated with new.
    QCoreApplication::postEvent(this, new QEvent(kSearchStepEvent), Qt::LowEventPriority);
}

bool DocumentListView::event(QEvent *event)
{
    if (event->type() != kSearchStepEvent)
        return DocumentRowList::event(event);
    // Cleared before the step runs, because the step may post the next one; cleared afterwards, it
    // would block that post and the pass would stop after one slice.
    m_searchStepPosted = false;
    stepSearchPass();
    return true;
}

void DocumentListView::stepSearchPass()
{
    // A step can arrive after its pass was dropped or the text was changed. It then does nothing,
    // and the rebuild scheduled by the new text takes over.
    if (!m_searchPass || m_searchPass->text != m_searchText)
        return;
    // A slice at a time, so that keys and paints come in between on a large list.
    constexpr qsizetype kSearchSlice = 2048;
    SearchPass &pass = *m_searchPass;
    // With 5000 candidates the steps end at 2048, 4096 and 5000, so the third one finishes the
    // pass. An empty candidate list finishes in its first step.
    const qsizetype end = qMin(pass.candidates.size(), pass.next + kSearchSlice);
    for (; pass.next < end; ++pass.next) {
        Document *document = pass.candidates.at(pass.next);
        if (pass.search->matches(document, pass.stored))
            pass.kept.append(document);
    }
    if (pass.next < pass.candidates.size()) {
        scheduleSearchStep();
        return;
    }
    // The variable pass refers into m_searchPass, so its content has to be moved out before the
    // reset destroys it.
    const SearchPass done = std::move(pass);
    m_searchPass.reset();
    applySearchedRows(done.kept, done.narrowing);
    // The pass ends outside refreshRows(), so the closing steps of that method are repeated here
    // for the new rows.
    m_rowsStoreList = m_documentStore ? m_documentStore->documents() : QList<Document *>();
    m_stack->setCurrentWidget(rowModel()->rowCount() == 0 ? static_cast<QWidget *>(m_emptyView) : listView());
    updateTitle();
}

// Brings the rows up to date by moving just the given documents. It returns false, before touching
// any row, when that cannot be done or would not pay; the caller then lists everything again.
bool DocumentListView::placeDocuments(const QSet<Document *> &documents, bool storeListChanged)
{
    // Besides the limit on their number, there must have been a full listing, and the selection
    // must be one that can judge each document without looking at the others.
    if (documents.size() > kMostPlacedDocuments || m_listingCount == 0
        || !DocumentListQuery::filtersOneByOne(m_sidebarSelection))
        return false;
    const QList<Document *> store = m_documentStore ? m_documentStore->documents() : QList<Document *>();
    // Only the placed documents may have come, gone or moved in the store's list: the rest keep
    // their order, which breaks ties of the sort.
    if (storeListChanged && !sameApart(m_rowsStoreList, store, documents))
        return false;

    DocumentListModel *rows = rowModel();
    // Shared by the membership test and the tie-breaking below, so the index is built at most once
    // in a call.
    const StorePlaces places(store);
    const auto storeIndex = [&places](const Document *d) { return places.indexOf(d); };
    // Built from the same selection and sort order as a full listing, with the store's places for
    // ties, so that a placed row lands where a listing would put it.
    const DocumentListOrder order(m_sidebarSelection, sortOrderRawValue());
    // The row a document goes to among the rows, the row `skip` left out.
    const auto rowFor = [&](const Document *document, int skip) {
        const QList<Document *> &listed = rows->documents();
        // Binary search for the first row that does not sort before the document. It needs the
        // remaining rows to be in order, which is why a document whose sort value changed must be
        // skipped or removed first.
        int low = 0;
        int high = int(listed.size()) - (skip >= 0 ? 1 : 0);
        while (low < high) {
            const int middle = low + (high - low) / 2;
            // Steps over the skipped row: with five rows and skip 2, positions 0 to 3 stand for
            // rows 0, 1, 3 and 4.
            const Document *other = listed.at(skip >= 0 && middle >= skip ? middle + 1 : middle);
            if (order.lessThan(other, document, storeIndex))
                low = middle + 1;
            else
                high = middle;
        }
        // A position counted with the skipped row already taken out, which is the form passed on
        // to moveRow().
        return low;
    };

    // Documents that have a row now, and documents that should have one. One in both lists may
    // have to move, one in the first alone goes, one in the second alone comes, and one in neither
    // needs nothing.
    QList<std::pair<Document *, int>> listedRows; // document, row
    QList<Document *> belonging;
    for (Document *document : documents) {
        const int row = rows->rowOf(document);
        if (row >= 0)
            listedRows.append({document, row});
        // Removed and trashed documents never belong. If they had a row, it is already noted above
        // and will be taken out.
        if (document->isRemoved() || document->isTrashed())
            continue;
        // A listed document is in the store's list while that list stays as it was.
        const bool inStore = (row >= 0 && !storeListChanged) || places.indexOf(document) >= 0;
        // The search is tested on a list of one document with the same function that filters a
        // full listing, so both paths agree on what matches.
        if (inStore && DocumentListQuery::passesSelection(m_sidebarSelection, document)
            && (m_searchText.isEmpty() || !DocumentListQuery::matchingSearch({document}, m_searchText).isEmpty()))
            belonging.append(document);
    }

    // The common case of one edited document. A single move replaces taking the row out and
    // putting it in again.
    if (listedRows.size() == 1 && belonging.size() == 1 && listedRows.constFirst().first == belonging.constFirst()) {
        // One listed document that stays: moved to its row, or left where it is.
        const int from = listedRows.constFirst().second;
        rows->moveRow(from, rowFor(belonging.constFirst(), from));
        return true;
    }
    // The others leave their rows, a run of neighbours at a time, then come in at their rows.
    QList<int> leaving;
    // All these rows leave before the first insertion. A row still at its old place with a new
    // sort value would break the order that the binary search relies on.
    leaving.reserve(listedRows.size());
    for (const auto &[document, row] : std::as_const(listedRows))
        leaving.append(row);
    rows->removeRowsOf(leaving);
    // Each insertion changes the rows, so the place of the next document is looked up just before
    // it goes in; documents placed earlier in this loop are taken into account.
    for (Document *document : std::as_const(belonging))
        rows->insertDocument(rowFor(document, -1), document);
    return true;
}

} // namespace tolvu::documentlist
