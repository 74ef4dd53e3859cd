/*
 * Builds the window as three splitter columns under a stack of banners and keeps them in step
 * through MainWindowState. A user action in a view goes to a setter of the state, the state
 * signals the change, and the follow methods push the new value to the views and choose the pages
 * to show. The setters ignore an equal value, which ends these round trips. Content pages live as
 * long as the window, while the detail column mixes such pages with views built on demand and
 * dropped when replaced. Construction order matters, because later steps connect to widgets made
 * by earlier ones.
 */
#include "mainwindow.h"

#include "emptydetailview.h"
#include "multiselectiondetail.h"
#include "accessendedbanner.h"
#include "refusedchangebanner.h"
#include "saveerrorbanner.h"
#include "windowcontent.h"

#include <account/authmanager.h>
#include <core/log.h>
#include <account/ui/authbannerview.h>
#include <account/ui/authcontainerview.h>
#include <account/ui/userprofilepopover.h>
#include <theme/ui/symbolicon.h>

#include <documentlist/documentlistview.h>
#include <documentlist/trashviews.h>
#include <editor/ui/documentdetailview.h>
#include <editor/ui/editorhostview.h>
#include <editor/webengine/pagewindow.h>
#include <lifecycle/taskreconciler.h>
#include <model/document.h>
#include <model/documentstore.h>
#include <model/synccoordinatorinterface.h>
#include <planner/plannerhost.h>
#include <planner/plannerstate.h>
#include <planner/plannertaskcolumn.h>
#include <planner/weeklycalendarview.h>
#include <sharing/organizationservice.h>
#include <sharing/sharingservice.h>
#include <sidebar/sidebardrophandler.h>
#include <sidebar/sidebarview.h>
#include <tasks/taskdocumentfilterpanel.h>
#include <tasks/tasksview.h>

#include <QHBoxLayout>
#include <QResizeEvent>
#include <QSplitter>
#include <QStackedWidget>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace tolvu::app {

MainWindow::MainWindow(const Services &services, QWidget *parent)
    : QMainWindow(parent), m_services(services), m_state(new MainWindowState(services, this))
{
    setWindowTitle(QStringLiteral("Tolvu"));
    resize(1200, 800);

    // The window owns this message box presenter for its whole life, so m_presenter always has
    // something to fall back on. It must be set before the drop handler below is built, which
    // receives the pointer in its constructor.
    m_defaultPresenter = std::make_unique<sidebar::MessageBoxDropAlertPresenter>(this);
    m_presenter = m_defaultPresenter.get();

    auto *central = new QWidget(this);
    auto *layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // The order of these calls is the order on screen. setSignInBanner later inserts its row at
    // index 1 of this layout, so moving or adding a banner here changes where that row lands.
    layout->addWidget(new SaveErrorBanner(m_services.modelContext, central));
    layout->addWidget(new RefusedChangeBanner(m_services.syncCoordinator, central));
    layout->addWidget(new AccessEndedBanner(m_services.syncCoordinator, central));
    m_split = new QSplitter(Qt::Horizontal, central);
    m_split->setChildrenCollapsible(false);
    // The columns take all the height the banners leave.
    layout->addWidget(m_split, 1);
    setCentralWidget(central);

    // Sidebar column.
    m_sidebar = new sidebar::SidebarView(m_services.documentManager, m_services.documentStore, nullptr, m_split);
    m_sidebar->setAuthManager(m_services.authManager);
    m_sidebar->setSharingService(m_services.sharingService);
    m_sidebar->setOrganizationService(m_services.organizationService);
    m_sidebar->setSyncCoordinator(m_services.syncCoordinator);
    // Without a reconciler the sidebar is given no open task counts.
    if (m_services.taskReconciler)
        m_sidebar->setOpenTaskCounts(m_services.taskReconciler->openTaskCounts());
    m_sidebar->setMinimumWidth(220);
    m_sidebar->setMaximumWidth(340);
    m_split->addWidget(m_sidebar);

    // The window toolbar: the sidebar's "New Workspace" button.
    m_toolbar = addToolBar(QStringLiteral("Toolbar"));
    m_toolbar->setObjectName(QStringLiteral("windowToolbar"));
    m_toolbar->setMovable(false);
    m_toolbar->setFloatable(false);
    m_toolbar->setIconSize(QSize(16, 16));
    // Hiding the toggle action keeps the toolbar out of the main window's context menu, so the
    // user cannot switch it off there and lose its buttons.
    m_toolbar->toggleViewAction()->setVisible(false);
    m_toolbar->addAction(m_sidebar->newWorkspaceAction());

    // Content column.
    buildContentColumn();

    // Detail column. Its editor's page needs the window composed for web views: so from the start.
    editor::webengine::prepareWindowForPages(this);
    m_detailColumn = new QStackedWidget(m_split);
    m_emptyDetail = new EmptyDetailView(m_services.themeManager, m_detailColumn);
    // The calendar, the planner's task column and its sheet presenter get the same PlannerState,
    // which is how a change made in one can reach the others.
    m_calendar = new planner::WeeklyCalendarView(m_state->plannerState(), plannerServices(m_services), m_detailColumn);
    // One tasks view for the window's life: it keeps its options across filters and selections.
    m_tasksView = new tasks::TasksView(m_services.taskStore, m_services.documentStore, m_services.taskReconciler,
                                       m_services.themeManager, m_services.authManager, m_detailColumn);
    m_tasksView->setWindowOpener(m_services.windowOpener);
    // The current values are handed over first, because the signals connected next report only
    // later changes.
    m_tasksView->setFilterDocumentId(m_state->tasksFilterDocumentId());
    m_tasksView->setSelectedDocumentIDs(m_state->selectedDocumentIDs());
    connect(m_state, &MainWindowState::tasksFilterDocumentIdChanged, m_tasksView,
            [this] { m_tasksView->setFilterDocumentId(m_state->tasksFilterDocumentId()); });
    // This binding runs both ways: the view reports to the state, and followDocumentSelection
    // hands the ids back to the view. The round trip ends in the state's setter, which does not
    // signal for an equal set.
    connect(m_tasksView, &tasks::TasksView::selectedDocumentIDsChanged, m_state,
            [this](const QSet<QUuid> &ids) { m_state->setSelectedDocumentIDs(ids); });
    // Adding the lasting pages now means showDetail finds them in the stack and only has to switch
    // to them.
    for (QWidget *cached : {m_emptyDetail, static_cast<QWidget *>(m_calendar), static_cast<QWidget *>(m_tasksView)})
        m_detailColumn->addWidget(cached);
    m_split->addWidget(m_detailColumn);
    // The indexes follow the order of the addWidget calls: 0 is the sidebar, 1 the content, 2 the
    // detail. Only the detail has a stretch factor, so it takes the extra width when the window
    // grows. The start sizes add up to the initial window width: 260 + 340 + 600 = 1200.
    m_split->setStretchFactor(0, 0);
    m_split->setStretchFactor(1, 0);
    m_split->setStretchFactor(2, 1);
    m_split->setSizes({260, 340, 600});

    m_dropHandler = new sidebar::SidebarDropHandler(m_services.documentManager, m_services.documentStore,
                                                    m_services.authManager, m_presenter, this);

    // A selection the sidebar reports again after followSidebarSelection has set it equals the one
    // in the state and goes no further.
    connect(m_sidebar, &sidebar::SidebarView::selectionChanged, m_state,
            [this](const std::optional<sidebar::SidebarItemType> &selection) { m_state->setSidebarSelection(selection); });
    connect(m_sidebar, &sidebar::SidebarView::dropRequested, this,
            [this](const sidebar::SidebarDropTarget &target, const sidebar::SidebarDragItems &items) {
                // The handler is read from the member at the time of the drop, since
                // setAlertPresenter deletes it and puts a new one in its place.
                m_dropHandler->handleDrop(target, items);
            });
    connect(m_sidebar, &sidebar::SidebarView::openWindowRequested, this, [this](const QString &windowId) {
        if (m_services.windowOpener)
            m_services.windowOpener->openWindow(windowId);
    });
    // The footer button is on only where the settings window can be opened.
    m_sidebar->setSettingsAvailable(m_services.windowOpener &&
                                    m_services.windowOpener->canOpenWindow(QStringLiteral("settings")));

    connect(m_state, &MainWindowState::sidebarSelectionChanged, this, &MainWindow::followSidebarSelection);
    connect(m_state, &MainWindowState::selectedDocumentIDsChanged, this, &MainWindow::followDocumentSelection);
    // The state signals this after it has selected the new document, and updateDetail runs
    // directly on that selection. The editor for the document can therefore already be on show
    // when giveKeyboardTo looks for it.
    connect(m_state, &MainWindowState::documentCreated, this, &MainWindow::giveKeyboardTo);
    connect(m_documentList, &documentlist::DocumentListView::documentCreated, this,
            &MainWindow::giveKeyboardTo);
    // Lowering the flag fires this same signal again from inside the handler, and the check at the
    // top ends that second pass. The flag has to be lowered, because the setter drops a value
    // equal to the current one and a later request would otherwise go unnoticed.
    connect(m_state, &MainWindowState::shouldCreateWorkspaceChanged, this, [this] {
        // The sidebar answers the raised flag with a new top-level workspace and lowers it.
        if (!m_state->shouldCreateWorkspace())
            return;
        m_sidebar->createWorkspace();
        m_state->setShouldCreateWorkspace(false);
    });
    if (m_services.documentStore)
        connect(m_services.documentStore, &model::DocumentStore::documentsChanged, this,
                &MainWindow::scheduleDetailUpdate);

    // Nothing has signalled the starting selection, so the views are brought to it by hand. The
    // content page is chosen before the detail, the same order as in followSidebarSelection.
    m_sidebar->setSelection(m_state->sidebarSelection());
    m_documentList->setSidebarSelection(m_state->sidebarSelection());
    updateContent();
    updateDetail();
    mountAccountViews();
}

// Needs the toolbar and the central layout, so it runs last in the constructor. Without an
// authentication manager or an identity client there is no banner and no person button, and
// m_profileButton and m_profileAction stay null. followSignIn uses m_profileAction unchecked,
// which holds because it is connected and called only from here, after the action is set.
void MainWindow::mountAccountViews()
{
    account::AuthManager *auth = m_services.accountAuthManager;
    account::IdentityClient *identity = m_services.identityClient;
    if (!auth || !identity)
        return;

    // Created without a parent; setSignInBanner puts it into the window's layout, which gives it
    // one.
    auto *banner = new account::ui::AuthBannerView;
    banner->setAuthManager(auth);
    banner->setIdentityClientReady(auth->isIdentityClientReady());
    // The sheet is built only when the banner asks for it, with the parent the banner supplies.
    // The two pointers are captured by value, so the factory does not depend on the window's
    // members.
    banner->setSignInSheetFactory([identity, auth](QWidget *parent) -> QDialog * {
        return new account::ui::AuthSheet(identity, auth, parent);
    });
    // The banner is the context object of this connection, so the connection ends with the banner
    // if setSignInBanner later deletes it.
    connect(auth, &account::AuthManager::identityClientReadyChanged, banner,
            [banner, auth] { banner->setIdentityClientReady(auth->isIdentityClientReady()); });
    connect(auth, &account::AuthManager::authStateChanged, banner, &account::ui::AuthBannerView::follow);
    setSignInBanner(banner);

    // The person button sits at the toolbar's trailing end.
    auto *spacer = new QWidget(m_toolbar);
    // The expanding spacer takes the toolbar's spare width and so pushes the widget added after it
    // to the far end.
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    m_toolbar->addWidget(spacer);
    m_profileButton = new QToolButton(m_toolbar);
    m_profileButton->setObjectName(QStringLiteral("profileButton"));
    m_profileButton->setIcon(theme::ui::iconForSymbol(QStringLiteral("person.crop.circle")));
    m_profileButton->setToolTip(tr("Account"));
    m_profileButton->setAccessibleName(tr("Account"));
    m_profileButton->setAutoRaise(true);
    // A widget in a toolbar is shown and hidden through the action that addWidget returns, not
    // through its own setVisible, so the action is kept for followSignIn.
    m_profileAction = m_toolbar->addWidget(m_profileButton);
    connect(m_profileButton, &QToolButton::clicked, this, &MainWindow::openProfilePopover);
    connect(auth, &account::AuthManager::authStateChanged, this, &MainWindow::followSignIn);
    connect(auth, &account::AuthManager::currentUserChanged, this, &MainWindow::followSignIn);
    followSignIn();
}

// Any state other than authenticated counts as signed out here, so the button also goes away in a
// state between the two. An open popover is closed with it, as it would otherwise stay up for an
// account that is no longer signed in.
void MainWindow::followSignIn()
{
    account::AuthManager *auth = m_services.accountAuthManager;
    const bool signedIn = auth && auth->authState() == model::AuthState::authenticated;
    m_profileAction->setVisible(signedIn);
    if (!signedIn && m_profilePopover)
        m_profilePopover->close();
}

void MainWindow::openProfilePopover()
{
    if (!m_profileButton || !m_services.identityClient || !m_services.accountAuthManager)
        return;
    // A call while the popover exists closes it, so the button works as a toggle. m_profilePopover
    // is a QPointer and reads null again once the popover object is destroyed.
    if (m_profilePopover) {
        m_profilePopover->close();
        return;
    }
    auto *popover = new account::ui::UserProfilePopover(m_services.identityClient, m_services.accountAuthManager, this);
    m_profilePopover = popover;
    // The anchor is the middle of the button's lower edge in screen coordinates. For a button 30
    // wide and 24 high that is the local point (15, 24).
    popover->popUp(m_profileButton->mapToGlobal(QPoint(m_profileButton->width() / 2, m_profileButton->height())));
}

// The presenter is also a child of the window. Deleting it here takes it off the list of children,
// so the base class does not delete it a second time.
MainWindow::~MainWindow()
{
    // The sheet closes while the views it may write through are whole.
    delete m_plannerSheets;
}

// Runs after the sidebar exists, because it connects to m_sidebar, and before the constructor
// connects to m_documentList. It adds its stack to the splitter as the second column, which the
// stretch factors and start sizes count on.
void MainWindow::buildContentColumn()
{
    m_content = new QStackedWidget(m_split);
    m_content->setMinimumWidth(280);
    m_content->setMaximumWidth(480);

    m_documentList = new documentlist::DocumentListView(m_services.documentManager, m_services.documentStore,
                                                        m_services.themeManager, m_content);
    m_documentList->setSyncCoordinator(m_services.syncCoordinator);
    m_documentList->setAuthManager(m_services.authManager);
    m_documentList->setOrganizationService(m_services.organizationService);
    // Start-up is measured to this line: the first rows of the list on screen.
    connect(m_documentList, &documentlist::DocumentRowList::firstRowsPainted, this, [] {
        core::Log::write(QStringLiteral("🖥️ [MainWindow] First rows of the document list painted"));
    });
    m_trashList = new documentlist::TrashListView(m_services.documentManager, m_services.documentStore,
                                                  m_services.themeManager, m_content);
    m_trashList->setAuthManager(m_services.authManager);
    // The sidebar's sections and the lists' menus follow the sign-in state.
    if (account::AuthManager *auth = m_services.accountAuthManager) {
        // One handler serves both signals, so a change of user refreshes the rows even when the
        // authentication state itself stays the same.
        const auto follow = [this] {
            m_sidebar->reload();
            m_documentList->refreshRows();
            m_trashList->refreshRows();
        };
        connect(auth, &account::AuthManager::authStateChanged, this, follow);
        connect(auth, &account::AuthManager::currentUserChanged, this, follow);
    }
    if (sharing::OrganizationService *teams = m_services.organizationService)
        connect(teams, &sharing::OrganizationService::organizationsChanged, this, [this] { m_sidebar->reload(); });
    // The invitations addressed to the user show in the sidebar; a workspace row shares through the sheet.
    if (sharing::SharingService *sharingService = m_services.shareSheetService) {
        connect(sharingService, &sharing::SharingService::pendingInvitationsChanged, this, [this] { m_sidebar->reload(); });
        // Connected only when there is a service behind the share sheet; without one a share
        // request from the sidebar has no effect here.
        connect(m_sidebar, &sidebar::SidebarView::shareRequested, this, [this](const QUuid &workspaceId, const QString &title) {
            presentShareSheet(m_services, this, workspaceId, model::ResourceType::workspace, title);
        });
    }

    // The planner's task list under its title, search field and "New Task" button.
    m_plannerColumn = new planner::PlannerTaskColumn(m_state->plannerState(), plannerServices(m_services), m_content);
    connect(m_plannerColumn, &planner::PlannerTaskColumn::newTaskRequested, m_state,
            &MainWindowState::createPlannerTask);
    // A task tapped in the list or the grid opens the detail sheet over this window.
    m_plannerSheets = new planner::PlannerSheetPresenter(m_state->plannerState(), plannerServices(m_services), this);

    // The tasks' column: the document filter panel under the title, bound to the state's filter.
    m_taskFilterPanel = new QWidget(m_content);
    m_taskFilterPanel->setObjectName(QStringLiteral("tasksColumn"));
    auto *tasksLayout = new QVBoxLayout(m_taskFilterPanel);
    tasksLayout->setContentsMargins(0, 0, 0, 0);
    tasksLayout->setSpacing(0);
    m_tasksFilter = new tasks::TaskDocumentFilterPanel(m_services.taskStore, m_services.documentStore,
                                                       m_services.themeManager, m_taskFilterPanel);
    m_tasksFilter->setTitle(QStringLiteral("Tasks"));
    m_tasksFilter->setSelectedDocumentId(m_state->tasksFilterDocumentId());
    tasksLayout->addWidget(m_tasksFilter, 1);
    // The panel and the state are bound both ways, and the tasks view in the detail column listens
    // to the same state signal. Picking a document in the panel thus sets the state once, and the
    // state then updates the view and hands the panel the value it already has.
    connect(m_tasksFilter, &tasks::TaskDocumentFilterPanel::selectedDocumentIdChanged, m_state,
            [this] { m_state->setTasksFilterDocumentId(m_tasksFilter->selectedDocumentId()); });
    connect(m_state, &MainWindowState::tasksFilterDocumentIdChanged, m_tasksFilter,
            [this] { m_tasksFilter->setSelectedDocumentId(m_state->tasksFilterDocumentId()); });

    // A stacked widget shows the first page added to it, so the document list is current until
    // updateContent chooses a page.
    for (QWidget *column : {static_cast<QWidget *>(m_documentList), static_cast<QWidget *>(m_trashList),
                            static_cast<QWidget *>(m_plannerColumn), m_taskFilterPanel})
        m_content->addWidget(column);
    m_split->addWidget(m_content);

    connect(m_documentList, &documentlist::DocumentListView::selectedDocumentIdsChanged, m_state,
            [this](const QSet<QUuid> &ids) {
                // Both lists are handed the state's selection, including the one that is not on
                // show. Only the visible list may write back, so a selection reported by the
                // hidden one cannot replace what the user chose.
                if (m_content->currentWidget() == m_documentList)
                    m_state->setSelectedDocumentIDs(ids);
            });
    connect(m_trashList, &documentlist::TrashListView::selectedDocumentIdsChanged, m_state,
            [this](const QSet<QUuid> &ids) {
                if (m_content->currentWidget() == m_trashList)
                    m_state->setSelectedDocumentIDs(ids);
            });
    connect(m_documentList, &documentlist::DocumentListView::openDocumentInNewWindowRequested, this,
            [this](const QUuid &documentId) {
                if (m_services.windowOpener)
                    m_services.windowOpener->openDocumentWindow(documentId);
            });
}

QWidget *MainWindow::contentWidget() const
{
    return m_content->currentWidget();
}

// Takes ownership of the banner. Passing the current banner again must return early, since the
// delete below would destroy the very widget being installed. Null removes the banner and leaves
// its row in place for a later one.
void MainWindow::setSignInBanner(QWidget *banner)
{
    if (m_banner == banner)
        return;
    delete m_banner;
    m_banner = banner;
    if (m_banner) {
        // The banner shows and hides itself; reparenting keeps it hidden until it asks to show. A row
        // whose only widget is hidden takes no space.
        const bool shown = !m_banner->isHidden();
        if (!m_bannerRow) {
            m_bannerRow = new QHBoxLayout;
            m_bannerRow->setContentsMargins(16, 8, 16, 0);
            // Below the save-error banner, above the columns.
            static_cast<QVBoxLayout *>(centralWidget()->layout())->insertLayout(1, m_bannerRow);
        }
        m_banner->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        m_bannerRow->addWidget(m_banner);
        // An explicit hide matters for a banner that was never shown: without it Qt would show the
        // new child together with the window.
        m_banner->setVisible(shown);
    }
}

// The source is read when updateDetail builds an editor view. One already on show keeps what it
// was built with, even when it is switched to another document.
void MainWindow::setEditorPageSource(const editor::webengine::EditorPageSource &source)
{
    m_pageSource = source;
}

// The presenter passed in stays the caller's: it is held as a plain pointer and never deleted
// here, so it has to live as long as the window may use it. The drop handler takes its presenter
// at construction and is therefore rebuilt. A multi-selection view on show is updated in place,
// and later ones get the presenter in updateDetail.
void MainWindow::setAlertPresenter(sidebar::DropAlertPresenter *presenter)
{
    m_presenter = presenter ? presenter : m_defaultPresenter.get();
    delete m_dropHandler;
    m_dropHandler = new sidebar::SidebarDropHandler(m_services.documentManager, m_services.documentStore,
                                                    m_services.authManager, m_presenter, this);
    if (auto *multi = qobject_cast<MultiSelectDetailView *>(m_detail))
        multi->setAlertPresenter(m_presenter);
}

// Show events come again whenever the window is hidden and shown, so the flag limits the planner's
// load to the first one.
void MainWindow::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    if (m_plannerLoaded)
        return;
    m_plannerLoaded = true;
    m_state->loadPlannerData();
}

void MainWindow::followSidebarSelection()
{
    const std::optional<sidebar::SidebarItemType> selection = m_state->sidebarSelection();
    // The sidebar already matches when the change came from it. It has to be moved when the state
    // changed by itself, as after a deep link or the deletion of the selected workspace.
    if (m_sidebar->selection() != selection)
        m_sidebar->setSelection(selection);
    m_documentList->setSidebarSelection(selection);
    // The page is switched before the lists get their selection, because their handlers compare
    // themselves with the current page to decide whether they may write to the state.
    updateContent();
    // The lists take the selection the state holds after the sidebar's rule.
    m_documentList->setSelectedDocumentIds(m_state->selectedDocumentIDs());
    m_trashList->setSelectedDocumentIds(m_state->selectedDocumentIDs());
    // Needed even when the document ids stay the same: going from Planner to Tasks with nothing
    // selected changes only the sidebar selection, so followDocumentSelection does not run.
    updateDetail();
}

void MainWindow::followDocumentSelection()
{
    m_tasksView->setSelectedDocumentIDs(m_state->selectedDocumentIDs());
    m_documentList->setSelectedDocumentIds(m_state->selectedDocumentIDs());
    m_trashList->setSelectedDocumentIds(m_state->selectedDocumentIDs());
    updateDetail();
}

void MainWindow::updateContent()
{
    switch (m_state->contentColumn()) {
    case ContentColumn::PlannerTaskList: m_content->setCurrentWidget(m_plannerColumn); break;
    case ContentColumn::TrashList: m_content->setCurrentWidget(m_trashList); break;
    case ContentColumn::TaskFilterPanel: m_content->setCurrentWidget(m_taskFilterPanel); break;
    case ContentColumn::DocumentList: m_content->setCurrentWidget(m_documentList); break;
    }
}

// The update reads the state when it runs, not when it was requested. Selection changes do not
// pass through here; they call updateDetail directly.
void MainWindow::scheduleDetailUpdate()
{
    m_detailUpdate.schedule();
}

// Runs after selection changes and store refreshes, often with nothing new to show, so the cases
// keep a view that still fits. Replacing an editor without need would throw away its loaded page.
void MainWindow::updateDetail()
{
    const DetailChoice choice = m_state->detail();
    switch (choice.column) {
    case DetailColumn::WeeklyCalendar:
        showDetail(m_calendar, true);
        break;
    case DetailColumn::Tasks:
        showDetail(m_tasksView, true);
        break;
    case DetailColumn::MultiSelection: {
        const QSet<QUuid> ids = m_state->selectedDocumentIDs();
        // The view gets its ids and documents at construction, so a changed set needs a new view.
        // The kind is compared too, because m_multiSelectionIds keeps its last value after another
        // view has taken the column.
        if (m_detailKind == DetailColumn::MultiSelection && m_detail && m_multiSelectionIds == ids)
            return;
        const QList<model::Document *> documents =
            m_services.documentStore ? m_services.documentStore->documents() : QList<model::Document *>();
        auto *view = new MultiSelectDetailView(m_services, ids, documents,
                                               [this] { m_state->setSelectedDocumentIDs({}); }, m_detailColumn);
        view->setAlertPresenter(m_presenter);
        m_multiSelectionIds = ids;
        showDetail(view, false);
        break;
    }
    case DetailColumn::TrashDetail: {
        auto *current = qobject_cast<documentlist::TrashDetailView *>(m_detail);
        if (current && current->document() == choice.document)
            return;
        auto *view = new documentlist::TrashDetailView(choice.document, m_services.documentManager,
                                                       m_services.themeManager, m_detailColumn);
        view->setDocumentStore(m_services.documentStore);
        connect(view, &documentlist::TrashDetailView::documentRestored, this, [this] {
            // The restored document comes back into the store's list and opens in the editor.
            if (m_services.documentStore)
                m_services.documentStore->refresh();
            // The same selected id now resolves to a document that is no longer trashed, so this
            // call replaces the trash view with an editor.
            updateDetail();
        });
        connect(view, &documentlist::TrashDetailView::documentDeleted, this, &MainWindow::updateDetail);
        showDetail(view, false);
        break;
    }
    case DetailColumn::DocumentDetail: {
        // choice.document is not null here: detailFor returns this column and TrashDetail only
        // together with a document.
        const QUuid id = choice.document->id();
        // An editor on show is kept and pointed at the new document instead of being rebuilt. The
        // id is compared first, so a store refresh does not set the same document again.
        if (auto *editorView = qobject_cast<editor::ui::DocumentDetailView *>(m_detail)) {
            if (editorView->documentId() != id)
                editorView->setDocumentId(id);
            break;
        }
        editor::ui::EditorEnvironment environment = editorEnvironment(m_services);
        environment.pageSource = m_pageSource;
        auto *view = new editor::ui::DocumentDetailView(environment, id, m_detailColumn);
        connect(view, &editor::ui::DocumentDetailView::movedToTrash, this, &MainWindow::documentMovedToTrash);
        showDetail(view, false);
        break;
    }
    case DetailColumn::Empty:
        showDetail(m_emptyDetail, true);
        break;
    }
    m_detailKind = choice.column;
}

// cached marks a page that stays in the stack for the window's life; a view passed with false is
// deleted once another takes its place. The flag is stored for the widget now shown and read on
// the next call, when that widget has become the old one.
void MainWindow::showDetail(QWidget *widget, bool cached)
{
    if (m_detail == widget)
        return;
    QPointer<QWidget> old = m_detail;
    const bool oldCached = m_detailCached;
    if (m_detailColumn->indexOf(widget) < 0)
        m_detailColumn->addWidget(widget);
    // The new page becomes current before the old one is removed. Removing the current page first
    // would make the stack show some other page in between.
    m_detailColumn->setCurrentWidget(widget);
    m_detail = widget;
    m_detailCached = cached;
    if (old && !oldCached) {
        m_detailColumn->removeWidget(old);
        old->hide();
        // Deletion waits for the event loop, because the old view may be the sender of the signal
        // being handled, as when an editor reports movedToTrash.
        old->deleteLater();
    }
}

// Does nothing unless the detail already shows an editor for this very document, so a creation
// that did not lead to an open editor leaves the focus where it is.
void MainWindow::giveKeyboardTo(const QUuid &documentId)
{
    // Whatever held the focus before (the list, another document's page), typing goes to the new document.
    auto *editorView = qobject_cast<editor::ui::DocumentDetailView *>(m_detail);
    if (editorView && editorView->documentId() == documentId)
        editorView->takeKeyboard();
}

// An editor is shown only for a single selected document, so the set normally goes from one id to
// none and the detail falls back to the empty view.
void MainWindow::documentMovedToTrash(const QUuid &documentId)
{
    // The document leaves the selection at once, before the lists drop it on the store's turn.
    QSet<QUuid> ids = m_state->selectedDocumentIDs();
    ids.remove(documentId);
    m_state->setSelectedDocumentIDs(ids);
}

} // namespace tolvu::app
