#include "standalonetaskswindowview.h"

#include "taskdocumentfilterpanel.h"

#include <theme/ui/viewstyle.h>

#include <QLabel>
#include <QSplitter>
#include <QVBoxLayout>

namespace tolvu::tasks {

using namespace theme::ui;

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
    m_panel->setSelectedDocumentId(m_filterDocumentId);
    sidebarLayout->addWidget(m_panel, 1);
    m_split->addWidget(m_sidebar);
    connect(m_panel, &TaskDocumentFilterPanel::selectedDocumentIdChanged, this,
            [this] { setFilterDocumentId(m_panel->selectedDocumentId()); });

    // Detail.
    m_tasksView = makeTasksView();
    m_split->addWidget(m_tasksView);
    m_split->setStretchFactor(0, 0);
    m_split->setStretchFactor(1, 1);
    m_split->setSizes({280, 720});
}

StandaloneTasksWindowView::~StandaloneTasksWindowView() = default;

void StandaloneTasksWindowView::setFilterDocumentId(const std::optional<QUuid> &id)
{
    m_panel->setSelectedDocumentId(id);
    if (id == m_filterDocumentId)
        return;
    m_filterDocumentId = id;
    emit filterDocumentIdChanged();
}

void StandaloneTasksWindowView::setSelectedDocumentIDs(const QSet<QUuid> &ids)
{
    if (ids == m_selectedDocumentIDs)
        return;
    m_selectedDocumentIDs = ids;
    emit selectedDocumentIDsChanged();
}

QWidget *StandaloneTasksWindowView::makeTasksView()
{
    // Stands where the tasks view goes: it reads filterDocumentId() and follows filterDocumentIdChanged,
    // and reads and writes the document selection through selectedDocumentIDs().
    auto *placeholder = new QWidget(m_split);
    placeholder->setObjectName(QStringLiteral("placeholder-TasksView"));
    auto *layout = new QVBoxLayout(placeholder);
    layout->addStretch(1);
    auto *label = styledLabel(QStringLiteral("The task views are not part of this build."), TextStyle::Body,
                              secondaryColor(placeholder->palette()), placeholder);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    layout->addWidget(label);
    layout->addStretch(1);
    return placeholder;
}

} // namespace tolvu::tasks
