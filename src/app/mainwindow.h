// The main window: sidebar, content column and detail column over one shared state, with the
// sign-in banner in a row of its own above them.
#pragma once

#include "mainwindowstate.h"
#include "services.h"

// The editor headers hold QPointers to the document and the detail view inline, so their full types come first.
#include <core/onceperturn.h>
#include <model/document.h>
#include <editor/ui/documentdetailview.h>
#include <editor/webengine/editorpagesource.h>

#include <QMainWindow>
#include <QPointer>
#include <memory>

class QHBoxLayout;
class QSplitter;
class QStackedWidget;
class QToolBar;
class QToolButton;

namespace tolvu::documentlist {
class DocumentListView;
class TrashListView;
} // namespace tolvu::documentlist

namespace tolvu::sidebar {
class DropAlertPresenter;
class SidebarDropHandler;
class SidebarView;
} // namespace tolvu::sidebar
namespace tolvu::tasks {
class TasksView;
}

namespace tolvu::tasks {
class TaskDocumentFilterPanel;
}
namespace tolvu::planner {
class PlannerSheetPresenter;
class PlannerTaskColumn;
class WeeklyCalendarView;
} // namespace tolvu::planner

namespace tolvu::app {

class MainWindow final : public QMainWindow
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MainWindow)

public:
    explicit MainWindow(const Services &services, QWidget *parent = nullptr);
    ~MainWindow() override;

    MainWindowState *state() const { return m_state; }

    sidebar::SidebarView *sidebarView() const { return m_sidebar; }
    QToolBar *windowToolbar() const { return m_toolbar; }
    documentlist::DocumentListView *documentListView() const { return m_documentList; }
    documentlist::TrashListView *trashListView() const { return m_trashList; }
    tasks::TaskDocumentFilterPanel *taskFilterPanel() const { return m_tasksFilter; }
    // What the content and detail columns show now.
    QWidget *contentWidget() const;
    QWidget *detailWidget() const { return m_detail; }
    // The detail column's tasks view, kept while the window lives.
    tasks::TasksView *tasksView() const { return m_tasksView; }
    // The planner's task column and week grid over the state's planner state, kept while the window lives.
    planner::PlannerTaskColumn *plannerColumn() const { return m_plannerColumn; }
    planner::WeeklyCalendarView *calendarView() const { return m_calendar; }
    planner::PlannerSheetPresenter *plannerSheets() const { return m_plannerSheets; }

    // The sign-in banner takes a row of its own above the columns, 8 points from the top, 16 from the
    // sides, so it covers none of their headers. The window takes it.
    void setSignInBanner(QWidget *banner);
    QWidget *signInBanner() const { return m_banner; }
    // The toolbar's person button, shown while someone is signed in; it opens the profile popover.
    QToolButton *profileButton() const { return m_profileButton; }
    QWidget *profilePopover() const { return m_profilePopover; }
    void openProfilePopover();

    // Where the editor's pages come from (tests hand in fake pages); applies to editors opened later.
    void setEditorPageSource(const editor::webengine::EditorPageSource &source);
    // For drop and move alerts; null restores message boxes.
    void setAlertPresenter(sidebar::DropAlertPresenter *presenter);

public slots:
    void handleCreateNewDocument() { m_state->handleCreateNewDocument(); }
    void handleCreateNewWorkspace() { m_state->handleCreateNewWorkspace(); }
    void handleOpenInNewWindow() { m_state->handleOpenInNewWindow(); }
    void handleDeepLink(const QUuid &documentId) { m_state->handleDeepLink(documentId); }
    void createPlannerTask() { m_state->createPlannerTask(); }

protected:
    void showEvent(QShowEvent *event) override;

private:
    void buildContentColumn();
    void followSidebarSelection();
    void followDocumentSelection();
    void updateContent();
    void updateDetail();
    // Store refreshes come in bursts (one per trashed document): the detail follows once per turn.
    void scheduleDetailUpdate();
    void showDetail(QWidget *widget, bool cached);
    void giveKeyboardTo(const QUuid &documentId);
    void documentMovedToTrash(const QUuid &documentId);
    // The sign-in banner and the person button over the application's own authentication manager.
    void mountAccountViews();
    void followSignIn();

    Services m_services;
    MainWindowState *m_state = nullptr;
    editor::webengine::EditorPageSource m_pageSource;
    std::unique_ptr<sidebar::DropAlertPresenter> m_defaultPresenter;
    sidebar::DropAlertPresenter *m_presenter = nullptr;
    sidebar::SidebarDropHandler *m_dropHandler = nullptr;

    QToolBar *m_toolbar = nullptr;
    QSplitter *m_split = nullptr;
    sidebar::SidebarView *m_sidebar = nullptr;
    QStackedWidget *m_content = nullptr;
    documentlist::DocumentListView *m_documentList = nullptr;
    documentlist::TrashListView *m_trashList = nullptr;
    planner::PlannerTaskColumn *m_plannerColumn = nullptr;
    QWidget *m_taskFilterPanel = nullptr;
    tasks::TaskDocumentFilterPanel *m_tasksFilter = nullptr;
    QStackedWidget *m_detailColumn = nullptr;
    QPointer<QWidget> m_detail;
    bool m_detailCached = false;
    core::OncePerTurn m_detailUpdate{this, [this] { updateDetail(); }};
    DetailColumn m_detailKind = DetailColumn::Empty;
    QSet<QUuid> m_multiSelectionIds;
    QWidget *m_emptyDetail = nullptr;
    planner::WeeklyCalendarView *m_calendar = nullptr;
    planner::PlannerSheetPresenter *m_plannerSheets = nullptr;
    bool m_plannerLoaded = false;
    tasks::TasksView *m_tasksView = nullptr;
    QWidget *m_banner = nullptr;
    QHBoxLayout *m_bannerRow = nullptr;
    QToolButton *m_profileButton = nullptr;
    QAction *m_profileAction = nullptr;
    QPointer<QWidget> m_profilePopover;
};

} // namespace tolvu::app
