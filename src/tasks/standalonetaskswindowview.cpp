/*
 * Puts a filter sidebar and a tasks view side by side in a splitter and keeps their shared state
 * in this widget. A choice in the panel goes through setFilterDocumentId(), whose signal passes it
 * on to the tasks view. The document selection runs both ways between this widget and the tasks
 * view. Setters emit only on a real change, which is what ends these round trips.
 */
#include "standalonetaskswindowview.h"

#include "taskdocumentfilterpanel.h"
#include "tasksview.h"

#include <QSplitter>
#include <QVBoxLayout>

namespace tolvu::tasks {

StandaloneTasksWindowView::StandaloneTasksWindowView(model::TaskStore *taskStore, model::DocumentStore *documentStore,
                                                     lifecycle::TaskReconciler *taskReconciler,
                                                     theme::ThemeManager *themeManager,
                                                     model::AuthManagerInterface *authManager, QWidget *parent)
    : QWidget(parent), m_taskStore(taskStore), m_documentStore(documentStore), m_taskReconciler(taskReconciler),
      m_themeManager(themeManager), m_authManager(authManager)
{
    setObjectName(QStringLiteral("StandaloneTasksWindowView"));
    setMinimumSize(700, 500);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_split = new QSplitter(Qt::Horizontal, this);
    m_split->setChildrenCollapsible(false);
    layout->addWidget(m_split);

    // Sidebar: the filter panel under the column's title.
    m_sidebar = new QWidget(m_split);
    m_sidebar->setObjectName(QStringLiteral("tasksSidebar"));
    m_sidebar->setMinimumWidth(220);
    m_sidebar->setMaximumWidth(400);
    auto *sidebarLayout = new QVBoxLayout(m_sidebar);
    sidebarLayout->setContentsMargins(0, 0, 0, 0);
    sidebarLayout->setSpacing(0);
    m_panel = new TaskDocumentFilterPanel(m_taskStore, m_documentStore, m_themeManager, m_sidebar);
    m_panel->setTitle(QStringLiteral("Tasks"));
    // Set before the connection below, so the initial value does not come back as a change.
    m_panel->setSelectedDocumentId(m_filterDocumentId);
    sidebarLayout->addWidget(m_panel, 1);
    m_split->addWidget(m_sidebar);
    connect(m_panel, &TaskDocumentFilterPanel::selectedDocumentIdChanged, this,
            [this] { setFilterDocumentId(m_panel->selectedDocumentId()); });

    // Detail.
    m_tasksView = makeTasksView();
    m_split->addWidget(m_tasksView);
    // Factor 0 against 1: when the window is resized, the detail takes the change and the sidebar
    // keeps its width.
    m_split->setStretchFactor(0, 0);
    m_split->setStretchFactor(1, 1);
    // The 280 lies within the sidebar's limits of 220 and 400.
    m_split->setSizes({280, 720});
}

StandaloneTasksWindowView::~StandaloneTasksWindowView() = default;

void StandaloneTasksWindowView::setFilterDocumentId(const std::optional<QUuid> &id)
{
    // The panel is brought in line first, even when the id is already stored. If it signals its
    // change from within this call, the nested call stores the id and emits; the outer one then
    // finds it equal and returns, so the signal goes out once.
    m_panel->setSelectedDocumentId(id);
    if (id == m_filterDocumentId)
        return;
    m_filterDocumentId = id;
    emit filterDocumentIdChanged();
}

void StandaloneTasksWindowView::setSelectedDocumentIDs(const QSet<QUuid> &ids)
{
    // Stops the echo: a selection coming from the tasks view is sent back to it by the signal, and
    // a repeat of the same set ends here.
    if (ids == m_selectedDocumentIDs)
        return;
    m_selectedDocumentIDs = ids;
    emit selectedDocumentIDsChanged();
}

void StandaloneTasksWindowView::setWindowOpener(model::WindowOpener *opener)
{
    m_tasksView->setWindowOpener(opener);
}

// Needs m_split, which becomes the view's parent, so the constructor calls it after creating the
// splitter.
TasksView *StandaloneTasksWindowView::makeTasksView()
{
    // The tasks view over this window's filter and selection.
    auto *view = new TasksView(m_taskStore, m_documentStore, m_taskReconciler, m_themeManager, m_authManager, m_split);
    // The connections below carry later changes only, so the current filter and selection are
    // handed over directly.
    view->setFilterDocumentId(m_filterDocumentId);
    view->setSelectedDocumentIDs(m_selectedDocumentIDs);
    // With the view as context object, the connection ends when the view is destroyed.
    connect(this, &StandaloneTasksWindowView::filterDocumentIdChanged, view,
            [this, view] { view->setFilterDocumentId(m_filterDocumentId); });
    connect(this, &StandaloneTasksWindowView::selectedDocumentIDsChanged, view,
            [this, view] { view->setSelectedDocumentIDs(m_selectedDocumentIDs); });
    connect(view, &TasksView::selectedDocumentIDsChanged, this, &StandaloneTasksWindowView::setSelectedDocumentIDs);
    return view;
}

} // namespace tolvu::tasks
