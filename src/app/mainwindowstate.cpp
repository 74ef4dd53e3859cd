/*
 * Holds the window's selections and decides from them what the content and detail columns show.
 * The free functions at the top are the rules, computed from their arguments, and MainWindowState
 * applies them to its own fields and the services. Commands, deep links and views all change the
 * selection through the same setters, which signal only real changes. Saves and store refreshes
 * lead to a check that the selected sidebar item still exists. A sidebar change also replaces the
 * document selection, so code that sets both must set the sidebar first.
 */
#include "mainwindowstate.h"

#include "deeplinks.h"
#include "windowcontent.h"

#include <core/commands.h>
#include <lifecycle/documentmanager.h>
#include <lifecycle/taskreconciler.h>
#include <model/authmanagerinterface.h>
#include <model/document.h>
#include <model/documentstore.h>
#include <model/modelcontext.h>
#include <model/workspace.h>
#include <planner/plannerhost.h>
#include <planner/plannerstate.h>

namespace tolvu::app {

using sidebar::SidebarItemType;
using Kind = SidebarItemType::Kind;

// No selection and the kinds not listed, such as a workspace or a team, share the document list.
ContentColumn contentColumnFor(const std::optional<SidebarItemType> &selection)
{
    if (selection) {
        switch (selection->kind()) {
        case Kind::Planner: return ContentColumn::PlannerTaskList;
        case Kind::Trash: return ContentColumn::TrashList;
        case Kind::Tasks: return ContentColumn::TaskFilterPanel;
        default: break;
        }
    }
    return ContentColumn::DocumentList;
}

// Gives a document only for exactly one selected id. The store's list is searched first; the
// context is then asked for trashed documents only. An id found in the context but neither listed
// nor trashed gives null, and the detail stays empty.
model::Document *selectedDocumentFor(const QSet<QUuid> &selectedIDs, const QList<model::Document *> &storeDocuments,
                                     model::ModelContext *context)
{
    if (selectedIDs.size() != 1)
        return nullptr;
    const QUuid id = *selectedIDs.cbegin();
    for (model::Document *document : storeDocuments) {
        if (document && document->id() == id)
            return document;
    }
    if (context) {
        const QList<model::Document *> matches = context->withId<model::Document>(id);
        for (model::Document *document : matches) {
            if (document->isTrashed())
                return document;
        }
    }
    return nullptr;
}

// The sidebar kind outranks the documents: with Planner selected and three ids held, the result is
// still the calendar. Otherwise two or more ids give the multi-selection, and a single id that
// resolves to no document gives Empty.
DetailChoice detailFor(const std::optional<SidebarItemType> &selection, const QSet<QUuid> &selectedIDs,
                       model::Document *selectedDocument)
{
    if (selection && selection->kind() == Kind::Planner)
        return {DetailColumn::WeeklyCalendar, nullptr};
    if (selection && selection->kind() == Kind::Tasks)
        return {DetailColumn::Tasks, nullptr};
    if (selectedIDs.size() >= 2)
        return {DetailColumn::MultiSelection, nullptr};
    if (selectedDocument)
        return {selectedDocument->isTrashed() ? DetailColumn::TrashDetail : DetailColumn::DocumentDetail,
                selectedDocument};
    return {DetailColumn::Empty, nullptr};
}

// No value means leave the documents alone, while an empty set means clear them; callers must keep
// the two apart. Going from Trash to a shared document D gives {D}, since that row is itself a
// document. Going from Trash to a workspace gives the empty set.
std::optional<QSet<QUuid>> selectionAfterSidebarChange(const std::optional<SidebarItemType> &from,
                                                      const std::optional<SidebarItemType> &to)
{
    if (from == to)
        return std::nullopt;
    if (to && to->kind() == Kind::SharedDocument)
        return QSet<QUuid>{to->uuid()};
    return QSet<QUuid>{};
}

MainWindowState::MainWindowState(const Services &services, QObject *parent)
    : QObject(parent), m_services(services), m_plannerState(new planner::PlannerState(this))
{
    planner::setInitialPlannerWeek(m_plannerState);
    planner::followTaskStoreRefreshes(this, m_plannerState, plannerServices(m_services));
    if (core::Commands *commands = m_services.commands) {
        connect(commands, &core::Commands::createNewDocument, this, &MainWindowState::handleCreateNewDocument);
        connect(commands, &core::Commands::createNewWorkspace, this, &MainWindowState::handleCreateNewWorkspace);
        connect(commands, &core::Commands::openDocumentInNewWindow, this, &MainWindowState::handleOpenInNewWindow);
    }
    if (m_services.deepLinkHandler)
        connect(m_services.deepLinkHandler, &DeepLinkHandler::deepLinkReceived, this,
                &MainWindowState::handleDeepLink);
    // Deletions are saved at once and end in a refresh of the store's lists; either may come first. A
    // revoked share leaves the store's lists.
    if (model::ModelContext *ctx = context())
        connect(ctx, &model::ModelContext::saved, this, &MainWindowState::followVanishedSelection);
    if (m_services.documentStore) {
        connect(m_services.documentStore, &model::DocumentStore::workspacesChanged, this,
                &MainWindowState::followVanishedSelection);
        connect(m_services.documentStore, &model::DocumentStore::documentsChanged, this,
                &MainWindowState::followVanishedSelection);
    }
}

// The context given directly wins over the document manager's. The result is null when neither is
// there, so callers check it.
model::ModelContext *MainWindowState::context() const
{
    if (m_services.modelContext)
        return m_services.modelContext;
    return m_services.documentManager ? m_services.documentManager->modelContext() : nullptr;
}

void MainWindowState::setSidebarSelection(const std::optional<SidebarItemType> &selection)
{
    const std::optional<QSet<QUuid>> ids = selectionAfterSidebarChange(m_sidebarSelection, selection);
    if (!ids)
        return;
    m_sidebarSelection = selection;
    // Recorded before the signal, so that a save or refresh set off by a listener is judged
    // against the new selection and not the previous one.
    m_selectedItemExisted = selectedItemExists();
    // Listeners still see the previous document ids during this signal. The next call replaces
    // them and signals separately if they differ.
    emit sidebarSelectionChanged();
    setSelectedDocumentIDs(*ids);
}

// For kinds other than these three, false means that there is no item to watch, not that something
// was deleted. m_selectedItemExisted tells the two cases apart.
bool MainWindowState::selectedItemExists() const
{
    if (!m_sidebarSelection)
        return false;
    model::ModelContext *ctx = context();
    const model::DocumentStore *store = m_services.documentStore;
    switch (m_sidebarSelection->kind()) {
    case Kind::Workspace:
        return ctx && ctx->firstWithId<model::Workspace>(m_sidebarSelection->uuid());
    // A shared item the user may no longer see is gone from the store's lists.
    case Kind::SharedDocument:
        return store && store->documentWithId(m_sidebarSelection->uuid());
    case Kind::SharedWorkspace:
        return store && store->workspaceWithId(m_sidebarSelection->uuid());
    default:
        return false;
    }
}

// Acts only on the step from present to gone. A shared document selected before the store lists it
// stays selected; once a refresh brings it, the flag is set, and its later removal moves the
// sidebar to all documents. Since the order of save and refresh does not matter, the signals can
// share this handler.
void MainWindowState::followVanishedSelection()
{
    if (selectedItemExists()) {
        m_selectedItemExisted = true;
        return;
    }
    // Only a deletion or revocation seen here moves the selection; one that names no item to begin
    // with stays.
    if (!m_selectedItemExisted)
        return;
    setSidebarSelection(SidebarItemType::allDocuments());
}

void MainWindowState::setSelectedDocumentIDs(const QSet<QUuid> &ids)
{
    if (ids == m_selectedDocumentIDs)
        return;
    m_selectedDocumentIDs = ids;
    emit selectedDocumentIDsChanged();
}

// The flag is a request that the window answers and then lowers. Raising it again before that does
// not signal.
void MainWindowState::setShouldCreateWorkspace(bool value)
{
    if (value == m_shouldCreateWorkspace)
        return;
    m_shouldCreateWorkspace = value;
    emit shouldCreateWorkspaceChanged();
}

void MainWindowState::setTasksFilterDocumentId(const std::optional<QUuid> &id)
{
    if (id == m_tasksFilterDocumentId)
        return;
    m_tasksFilterDocumentId = id;
    emit tasksFilterDocumentIdChanged();
}

// Looked up anew on each call and not stored, so no pointer is kept to a document that may since
// have been deleted.
model::Document *MainWindowState::selectedDocument() const
{
    const QList<model::Document *> documents =
        m_services.documentStore ? m_services.documentStore->documents() : QList<model::Document *>();
    return selectedDocumentFor(m_selectedDocumentIDs, documents, context());
}

DetailChoice MainWindowState::detail() const
{
    return detailFor(m_sidebarSelection, m_selectedDocumentIDs, selectedDocument());
}

// A selected workspace or team becomes the home of the new document; other selections pass
// neither. If the workspace is not found in the context, the document is created without one.
void MainWindowState::handleCreateNewDocument()
{
    lifecycle::DocumentManager *manager = m_services.documentManager;
    if (!manager)
        return;
    model::Workspace *workspace = nullptr;
    std::optional<QUuid> team;
    if (m_sidebarSelection && m_sidebarSelection->kind() == Kind::Workspace) {
        if (model::ModelContext *ctx = context()) {
            const QUuid id = m_sidebarSelection->uuid();
            const QList<model::Workspace *> all = ctx->all<model::Workspace>();
            for (model::Workspace *candidate : all) {
                if (candidate->id() == id) {
                    workspace = candidate;
                    break;
                }
            }
        }
    } else if (m_sidebarSelection && m_sidebarSelection->kind() == Kind::Team) {
        team = m_sidebarSelection->uuid();
    }
    model::Document *document = manager->createDocument(QStringLiteral("Untitled"), workspace, team);
    if (!document)
        return;
    // The refresh comes before the selection, because selectedDocumentFor finds an untrashed
    // document only in the store's list. documentCreated comes last, when listeners can expect the
    // document to be selected.
    if (m_services.documentStore)
        m_services.documentStore->refresh();
    setSelectedDocumentIDs({document->id()});
    emit documentCreated(document->id());
}

void MainWindowState::handleCreateNewWorkspace()
{
    setShouldCreateWorkspace(true);
}

void MainWindowState::handleOpenInNewWindow()
{
    model::Document *document = selectedDocument();
    // Only a document of the store's list: a trashed one has no editor window.
    if (!document || document->isTrashed() || !m_services.windowOpener)
        return;
    m_services.windowOpener->openDocumentWindow(document->id());
}

// The id is selected even if no such document is known yet. The detail is then empty, and a later
// documentsChanged makes the window look again.
void MainWindowState::handleDeepLink(const QUuid &documentId)
{
    // The sidebar first, so that its rule cannot empty the selection made next.
    setSidebarSelection(SidebarItemType::allDocuments());
    setSelectedDocumentIDs({documentId});
}

void MainWindowState::createPlannerTask()
{
    planner::createPlannerTask(plannerServices(m_services));
}

// The window calls this on its first show and not during construction, so a window that is never
// shown does not load the planner through it.
void MainWindowState::loadPlannerData()
{
    planner::loadPlannerData(m_plannerState, plannerServices(m_services));
}

void MainWindowState::reloadPlannerData()
{
    planner::reloadPlannerData(m_plannerState, plannerServices(m_services));
}

} // namespace tolvu::app
