// The main window's shared state (sidebar selection, selected documents, the workspace-creation
// flag, the task filter, the planner's state), the rules that pick its content and detail columns,
// and its actions.
#pragma once

#include "services.h"

#include <model/modelobject.h>
#include <sidebar/sidebaritem.h>

#include <QObject>
#include <QPointer>
#include <QSet>
#include <QUuid>
#include <optional>

namespace tolvu::model {
class Document;
class ModelContext;
} // namespace tolvu::model
namespace tolvu::planner {
class PlannerState;
}

namespace tolvu::app {

enum class ContentColumn { PlannerTaskList, TrashList, TaskFilterPanel, DocumentList };

enum class DetailColumn { WeeklyCalendar, Tasks, MultiSelection, TrashDetail, DocumentDetail, Empty };

struct DetailChoice
{
    DetailColumn column = DetailColumn::Empty;
    // The document of TrashDetail and DocumentDetail.
    tolvu::model::ModelPointer<model::Document> document;
};

ContentColumn contentColumnFor(const std::optional<sidebar::SidebarItemType> &selection);

// Exactly one id: the first listed document with it; a document that is in the trash is also found
// in the context, since the store's list never holds trashed documents. Otherwise none.
model::Document *selectedDocumentFor(const QSet<QUuid> &selectedIDs, const QList<model::Document *> &storeDocuments,
                                     model::ModelContext *context);

// The first rule that applies: planner, tasks, two or more ids, a selected document (trashed or
// not), else empty.
DetailChoice detailFor(const std::optional<sidebar::SidebarItemType> &selection, const QSet<QUuid> &selectedIDs,
                       model::Document *selectedDocument);

// The document selection after the sidebar moved from `from` to `to`: unchanged (none) when the
// two are equal, else empty, or just the document of a shared-document selection.
std::optional<QSet<QUuid>> selectionAfterSidebarChange(const std::optional<sidebar::SidebarItemType> &from,
                                                      const std::optional<sidebar::SidebarItemType> &to);

class MainWindowState final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MainWindowState)

public:
    // Follows the commands createNewDocument, createNewWorkspace and openDocumentInNewWindow and the
    // deep links' deepLinkReceived of the services, for as long as it lives.
    explicit MainWindowState(const Services &services, QObject *parent = nullptr);

    const Services &services() const { return m_services; }

    std::optional<sidebar::SidebarItemType> sidebarSelection() const { return m_sidebarSelection; }
    // Applies the selection rule: a different value empties the document selection (or selects
    // the shared document it names).
    void setSidebarSelection(const std::optional<sidebar::SidebarItemType> &selection);

    const QSet<QUuid> &selectedDocumentIDs() const { return m_selectedDocumentIDs; }
    void setSelectedDocumentIDs(const QSet<QUuid> &ids);

    bool shouldCreateWorkspace() const { return m_shouldCreateWorkspace; }
    void setShouldCreateWorkspace(bool value);

    std::optional<QUuid> tasksFilterDocumentId() const { return m_tasksFilterDocumentId; }
    void setTasksFilterDocumentId(const std::optional<QUuid> &id);

    // The planner's week, working copies, dragged and selected task and search text: the current
    // week from Monday at first, the stored first weekday once the window comes on screen.
    planner::PlannerState *plannerState() const { return m_plannerState; }
    // When the window comes on screen: the week by the stored first weekday, then the copies.
    void loadPlannerData();
    // The copies again, as after each refresh of the task store; the week stays.
    void reloadPlannerData();

    model::Document *selectedDocument() const;
    ContentColumn contentColumn() const { return contentColumnFor(m_sidebarSelection); }
    DetailChoice detail() const;

public slots:
    void handleCreateNewDocument();
    void handleCreateNewWorkspace();
    void handleOpenInNewWindow();
    // Selects the document under All Documents.
    void handleDeepLink(const QUuid &documentId);
    void createPlannerTask();

signals:
    void sidebarSelectionChanged();
    void selectedDocumentIDsChanged();
    void shouldCreateWorkspaceChanged();
    void tasksFilterDocumentIdChanged();
    // "New Document" made this document and selected it.
    void documentCreated(const QUuid &documentId);

private:
    model::ModelContext *context() const;
    // A selected workspace that is deleted gives way to all documents.
    // A selected workspace deleted, or a shared item no longer shared: All Documents is selected.
    void followVanishedSelection();
    bool selectedItemExists() const;

    Services m_services;
    std::optional<sidebar::SidebarItemType> m_sidebarSelection = sidebar::SidebarItemType::allDocuments();
    QSet<QUuid> m_selectedDocumentIDs;
    bool m_selectedItemExisted = false;
    bool m_shouldCreateWorkspace = false;
    std::optional<QUuid> m_tasksFilterDocumentId;
    planner::PlannerState *m_plannerState = nullptr;
};

} // namespace tolvu::app
