// The content of the single window "Tasks": the document filter panel as its sidebar and the tasks
// view as its detail, with a document filter and a document selection of its own.
#pragma once

#include <QSet>
#include <QUuid>
#include <QWidget>
#include <optional>

class QSplitter;

namespace tolvu::model {
class AuthManagerInterface;
class DocumentStore;
class TaskStore;
class WindowOpener;
} // namespace tolvu::model

namespace tolvu::lifecycle {
class TaskReconciler;
}

namespace tolvu::theme {
class ThemeManager;
}

namespace tolvu::tasks {

class TaskDocumentFilterPanel;
class TasksView;

class StandaloneTasksWindowView final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(StandaloneTasksWindowView)

public:
    // Null objects are features this window does not have.
    StandaloneTasksWindowView(model::TaskStore *taskStore, model::DocumentStore *documentStore,
                              lifecycle::TaskReconciler *taskReconciler, theme::ThemeManager *themeManager,
                              model::AuthManagerInterface *authManager, QWidget *parent = nullptr);
    ~StandaloneTasksWindowView() override;

    // The document filter: none for all tasks, the all-zero id for the standalone tasks, else a document's id.
    std::optional<QUuid> filterDocumentId() const { return m_filterDocumentId; }
    void setFilterDocumentId(const std::optional<QUuid> &id);
    const QSet<QUuid> &selectedDocumentIDs() const { return m_selectedDocumentIDs; }
    void setSelectedDocumentIDs(const QSet<QUuid> &ids);

    // Opens the document windows of the detail sheet's source button.
    void setWindowOpener(model::WindowOpener *opener);

    TaskDocumentFilterPanel *filterPanel() const { return m_panel; }
    QWidget *sidebarColumn() const { return m_sidebar; }
    // The detail column's view.
    TasksView *tasksView() const { return m_tasksView; }
    QSplitter *splitView() const { return m_split; }

signals:
    void filterDocumentIdChanged();
    void selectedDocumentIDsChanged();

private:
    // The detail: the tasks view over this window's filter and selection.
    TasksView *makeTasksView();

    model::TaskStore *m_taskStore = nullptr;
    model::DocumentStore *m_documentStore = nullptr;
    lifecycle::TaskReconciler *m_taskReconciler = nullptr;
    theme::ThemeManager *m_themeManager = nullptr;
    model::AuthManagerInterface *m_authManager = nullptr;
    std::optional<QUuid> m_filterDocumentId;
    QSet<QUuid> m_selectedDocumentIDs;
    QSplitter *m_split = nullptr;
    QWidget *m_sidebar = nullptr;
    TaskDocumentFilterPanel *m_panel = nullptr;
    TasksView *m_tasksView = nullptr;
};

} // namespace tolvu::tasks
