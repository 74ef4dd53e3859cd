// The screen of the user's tasks: a header row of options and "New Task", the two empty states, and
// the tasks as a kanban board or as a list grouped by source document.
#pragma once

#include <core/onceperturn.h>
#include <model/storechange.h>
#include <model/tolvutask.h>
#include <tasks/taskrules.h>

#include <QHash>
#include <QPointer>
#include <QSet>
#include <QUuid>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

class QAbstractButton;
class QActionGroup;
class QLabel;
class QMenu;
class QStackedWidget;
class QToolButton;

namespace tolvu::model {
class AuthManagerInterface;
class DocumentStore;
class ModelContext;
class ModelObject;
class TaskStore;
class TolvuTask;
class WindowOpener;
} // namespace tolvu::model
namespace tolvu::lifecycle {
class TaskReconciler;
}
namespace tolvu::theme {
class ThemeManager;
}

namespace tolvu::tasks {

class TaskDetailSheet;
class TaskKanbanView;
class TaskListDelegate;
class TaskListModel;
class TaskListView;

// The symbol, title, description and button of an empty state.
class TasksEmptyStateView final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TasksEmptyStateView)

public:
    enum class ButtonStyle { Prominent, Plain };
    TasksEmptyStateView(const QString &symbol, const QString &title, const QString &description,
                        const QString &buttonText, ButtonStyle buttonStyle, QWidget *parent = nullptr);

    QString title() const;
    QString description() const;
    QAbstractButton *button() const { return m_button; }
    // Paints the prominent button in the accent colour.
    void setAccent(const QColor &accent);

signals:
    void buttonClicked();

private:
    QLabel *m_title = nullptr;
    QLabel *m_description = nullptr;
    QAbstractButton *m_button = nullptr;
    ButtonStyle m_buttonStyle;
};

// The options live as long as the view: a host that keeps the view keeps them across filters.
// Changes of the stores and of the tasks' fields are collected and applied once per turn of the event
// loop; a write of one task moves, changes or removes its row without building the list again. While
// hidden the view follows nothing: it is built afresh when shown.
class TasksView final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TasksView)

public:
    enum class Content { NoTasks, NoMatchingTasks, Kanban, List };

    // Any of the objects may be null: no store shows no tasks, no reconciler creates and toggles
    // nothing, no authentication manager creates tasks without owner.
    TasksView(model::TaskStore *taskStore, model::DocumentStore *documentStore,
              lifecycle::TaskReconciler *taskReconciler, theme::ThemeManager *themeManager,
              model::AuthManagerInterface *authManager, QWidget *parent = nullptr);
    ~TasksView() override;

    // The host's selection: the view writes it only through selectDocument.
    const QSet<QUuid> &selectedDocumentIDs() const { return m_selectedDocumentIDs; }
    void setSelectedDocumentIDs(const QSet<QUuid> &ids);
    // The filter value of the standalone tasks, the all-zero id (the filter panel's too).
    static const QUuid &standaloneFilterId() { return tasks::standaloneFilterId(); }
    // The document filter value (none, standaloneFilterId() or a document id), from the host.
    const std::optional<QUuid> &filterDocumentId() const { return m_options.filterDocumentId; }
    void setFilterDocumentId(const std::optional<QUuid> &id);

    TaskViewMode viewMode() const { return m_viewMode; }
    void setViewMode(TaskViewMode mode);
    TaskSortOption sortOption() const { return m_options.sortOption; }
    void setSortOption(TaskSortOption option);
    TaskFilterOption filterOption() const { return m_options.filterOption; }
    void setFilterOption(TaskFilterOption option);
    CompletedDateFilter completedDateFilter() const { return m_options.completedDateFilter; }
    void setCompletedDateFilter(CompletedDateFilter filter);

    // The detail sheet is presented while a task is selected; closing it clears the selection.
    model::TolvuTask *selectedTask() const { return m_selectedTask; }
    void setSelectedTask(model::TolvuTask *task);
    TaskDetailSheet *detailSheet() const;
    // Opens the document windows of the sheet's source button; none leaves the button closing the sheet.
    void setWindowOpener(model::WindowOpener *opener) { m_windowOpener = opener; }

    // "New Task": a standalone task "New Task" in "To Do", owned by the signed-in user; selects it.
    void createNewTask();
    void toggleTask(model::TolvuTask *task);
    // Replaces the host's selection with the document.
    void selectDocument(const QUuid &documentId);
    // "Show All Tasks": the filter option to all tasks and the completed-date window to all time.
    void showAllTasks();

    // What the view shows, as of the last update; updatePending() tells whether one is queued.
    Content content() const { return m_content; }
    // From how many tasks in the store on a build that must look at every task runs in steps, one
    // turn of the event loop each, the content shown before staying until the last; smaller stores
    // are built at once.
    void setStepwiseBuildFrom(qsizetype tasks) { m_stepwiseFrom = tasks; }
    // Whether a build in steps is under way.
    bool isBuilding() const { return m_build.active; }
    // The tasks a turn of a build's filter or counts takes (0: as many as a share of the turn's time
    // allows), and the most one turn has taken.
    void setBuildSlice(qsizetype tasks) { m_buildSlice = tasks; }
    qsizetype largestBuildSlice() const { return m_largestBuildSlice; }
    // How many tasks went into the indexes of the store's order and of the board's tasks.
    qint64 indexedTaskCount() const { return m_indexedTasks; }
    bool updatePending() const { return m_changesAsked; }
    // Applies the queued changes now.
    void applyPendingChanges();

    QToolButton *newTaskButton() const { return m_newTaskButton; }
    QToolButton *optionsButton() const { return m_optionsButton; }
    QMenu *optionsMenu() const { return m_optionsMenu; }
    QAbstractButton *viewModeButton(TaskViewMode mode) const;
    TasksEmptyStateView *noTasksView() const { return m_noTasks; }
    TasksEmptyStateView *noMatchingTasksView() const { return m_noMatching; }
    TaskListView *listView() const { return m_list; }
    TaskListModel *listModel() const { return m_listModel; }
    TaskListDelegate *listDelegate() const { return m_listDelegate; }
    // The board while it is shown.
    TaskKanbanView *kanbanView() const { return m_boardAside ? nullptr : m_board; }

signals:
    void selectedDocumentIDsChanged(const QSet<QUuid> &ids);
    void selectedTaskChanged(tolvu::model::TolvuTask *task);
    void optionsChanged();

protected:
    void changeEvent(QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void buildHeader(QWidget *header);
    void buildOptionsMenu();
    void syncOptionControls();
    void applyColors();
    void taskStoreChanged(const model::StoreChange &change);
    void documentStoreChanged(const model::StoreChange &change);
    void taskWritten(model::TolvuTask *task, int column);
    // Whether a write of the column can change what a build filters, sorts, puts in columns or
    // sections, or counts.
    bool shapesShown(int column) const;
    void documentWritten(model::Document *document, int column);
    void scheduleRebuild();
    void scheduleUpdate();
    void applyIfAsked();
    void applyChanges();
    void rebuild();
    void clearCounts();
    bool isDeferring() const;
    // Builds now, or when shown while the view is hidden in its host.
    void rebuildNow();
    // False when the change needs the list built again.
    bool applyListChanges();
    void applyBoardChanges();
    bool insertIntoList(model::TolvuTask *task);
    bool passes(model::TolvuTask *task) const;
    int storeIndexOf(model::TolvuTask *task) const;
    void showContent(Content content);
    // Shows the sheet of the selected task, closing one of another task.
    void presentSheet();
    void ensureBoard();
    void setBoardAside();
    QList<model::TolvuTask *> storeTasks() const;

    QPointer<model::TaskStore> m_taskStore;
    QPointer<model::DocumentStore> m_documentStore;
    QPointer<lifecycle::TaskReconciler> m_taskReconciler;
    QPointer<theme::ThemeManager> m_themeManager;
    model::AuthManagerInterface *m_authManager = nullptr;

    QSet<QUuid> m_selectedDocumentIDs;
    TaskListOptions m_options;
    TaskViewMode m_viewMode = TaskViewMode::kanban;
    tolvu::model::ModelPointer<model::TolvuTask> m_selectedTask;
    QPointer<TaskDetailSheet> m_sheet;
    model::WindowOpener *m_windowOpener = nullptr;

    QLabel *m_title = nullptr;
    QAbstractButton *m_listButton = nullptr;
    QAbstractButton *m_kanbanButton = nullptr;
    QToolButton *m_optionsButton = nullptr;
    QMenu *m_optionsMenu = nullptr;
    QActionGroup *m_sortGroup = nullptr;
    QActionGroup *m_filterGroup = nullptr;
    QActionGroup *m_dateGroup = nullptr;
    QToolButton *m_newTaskButton = nullptr;
    QStackedWidget *m_stack = nullptr;
    TasksEmptyStateView *m_noTasks = nullptr;
    TasksEmptyStateView *m_noMatching = nullptr;
    QWidget *m_boardHost = nullptr;
    TaskKanbanView *m_board = nullptr;
    // The board is kept, with its cards and following nothing, while another content is shown.
    bool m_boardAside = false;
    TaskListView *m_list = nullptr;
    TaskListModel *m_listModel = nullptr;
    TaskListDelegate *m_listDelegate = nullptr;

    Content m_content = Content::NoTasks;
    bool m_needsRebuild = true;
    // Header counts to take again: of every group, or of these documents' groups.
    bool m_countsDirty = false;
    bool m_countAll = false;
    QSet<QUuid> m_countDocuments;
    // Tasks whose place (filter, order or group) may have changed, those of them whose order or group
    // may have changed, and tasks only drawn anew.
    QSet<model::TolvuTask *> m_placeDirty;
    QSet<model::TolvuTask *> m_orderDirty;
    QSet<model::TolvuTask *> m_lookDirty;
    // The tasks on the board, for telling when one comes or goes: made from the list given to the
    // board when first asked.
    QList<model::TolvuTask *> m_boardList;
    QSet<const model::TolvuTask *> m_boardTasks;
    bool m_boardTasksMade = false;
    int m_boardLookups = 0;
    // What the last build filtered, sorted, grouped and counted, kept while nothing it read changed:
    // a switch between list and board, or the view shown again, takes it as it is.
    struct Shown
    {
        bool valid = false;
        TaskListOptions options;
        std::optional<QDateTime> cutoff;
        QList<model::TolvuTask *> sorted;
        bool hasColumns = false;
        QList<model::StatusDefinition *> columnStatuses;
        QList<QList<model::TolvuTask *>> columns;
        bool hasGroups = false;
        QList<TaskGroup> groups;
        // The open tasks per section, whatever the options.
        bool hasCounts = false;
        OpenTaskCounts counts;
    };
    Shown m_shown;
    // The wider build a narrower filter was taken out of, for a way back to it.
    Shown m_wider;
    // A change of the tasks or their statuses: what was kept is let go. A change of the options keeps
    // it: a narrower filter is taken out of it.
    void forgetShown()
    {
        m_shown = {};
        m_wider = {};
        ++m_generation;
    }
    // Where a list for the options comes from: what was kept (as it is, or the wider one), a narrower
    // filter of what was kept, or every task.
    enum class ShownOrigin { Full, Kept, Wider, Narrowed };
    // Whether what is kept gives what the options show in this mode without a pass over every task.
    bool shownFits(const QDateTime &now) const;
    // The statuses of the board's columns, or of the board to come.
    QList<model::StatusDefinition *> columnStatusesNow() const;
    // A build in steps: the filter, the sort, the columns or sections, the counts, each on a turn of
    // its own, then the content as rebuild() shows it. Anything that lets go of what was kept, or asks
    // for a build again, starts it over.
    struct Build
    {
        bool active = false;
        int step = 0;
        quint64 generation = 0;
        QList<model::TolvuTask *> tasks;
        QList<model::TolvuTask *> filtered;
        // The time the build filters by, and how far the pass of the step has come.
        QDateTime now;
        qsizetype done = 0;
        Shown next;
        ShownOrigin origin = ShownOrigin::Full;
        // The sort and the sections or the board's columns under way, a part a turn.
        std::shared_ptr<SlicedTaskSort> sort;
        std::shared_ptr<SlicedTaskGrouping> grouping;
        std::shared_ptr<SlicedBoardColumns> columns;
    };
    void startStepwiseBuild(const QList<model::TolvuTask *> &tasks);
    void buildStep();
    // The next slice of the step's pass over `size` tasks, work(from, to) for each part of it; true
    // when the pass is done.
    bool buildSlice(qsizetype size, const std::function<void(qsizetype, qsizetype)> &work);
    // Parts of a sliced sort or grouping, part(budget) each, until the turn has had its share; true
    // when the last one is done.
    bool buildParts(const std::function<bool(qsizetype)> &part);
    void cancelBuild();
    // A change of the documents: the build's sections are made again from its sorted tasks.
    void restartSections();
    Build m_build;
    quint64 m_generation = 0;
    qsizetype m_stepwiseFrom = 200'000;
    // Tasks a turn of a sliced pass takes; 0: as many as fit its share of time.
    qsizetype m_buildSlice = 0;
    qsizetype m_largestBuildSlice = 0;
    // Shown while the first build is under way: no empty state says something untrue meanwhile.
    QWidget *m_buildingPage = nullptr;
    // What is kept for the options with this cutoff (m_shown first); none when neither is for them.
    const Shown *keptFor(const std::optional<QDateTime> &cutoff) const;
    // `next` made for the options out of what is kept; for Full, with no tasks yet (every task is to be
    // filtered and sorted).
    ShownOrigin shownFromKept(Shown &next, const QDateTime &now) const;
    // `next` becomes m_shown; m_wider keeps the wider list a narrower one came from.
    void keepShown(Shown &&next, ShownOrigin origin);
    // The list's sections of the sorted tasks, a trashed document's named as in the trash.
    QList<TaskGroup> sectionsOf(const QList<model::TolvuTask *> &sorted) const;
    void nameTrashedSections(QList<TaskGroup> &groups) const;
    // Makes m_shown hold the tasks of the options now, from what it holds when it can.
    void takeShown(const QList<model::TolvuTask *> &tasks, const QDateTime &now);
    bool isOnBoard(const model::TolvuTask *task);
    // Position of each task in the store's list; built when first needed after the list changed.
    mutable QHash<const model::TolvuTask *, int> m_storeIndex;
    mutable int m_storeLookups = 0;
    mutable qint64 m_indexedTasks = 0;
    bool m_applyingColors = false;
    bool m_changesAsked = false;
    core::OncePerTurn m_update{this, [this] { applyIfAsked(); }};
};

} // namespace tolvu::tasks
