// The settings page of the task statuses: the workspace-less statuses in order, with move, edit,
// delete, add and reset to the defaults.
#pragma once

#include "statussheets.h"

#include <model/statusdefinition.h>
#include <model/taskstore.h>

#include <QList>
#include <QMessageBox>
#include <QPointer>
#include <QWidget>
#include <optional>

class QLabel;
class QPushButton;
class QVBoxLayout;
class QWidget;

namespace tolvu::tasks {

class StatusRow;

class TasksSettingsView final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TasksSettingsView)

public:
    explicit TasksSettingsView(model::TaskStore *taskStore, QWidget *parent = nullptr);
    ~TasksSettingsView() override;

    // The store's statuses without a workspace, stably sorted by ascending sortOrder.
    QList<model::StatusDefinition *> sortedStatuses() const;
    void moveStatusUp(int position);
    void moveStatusDown(int position);

    model::StatusDefinition *editingStatus() const { return m_editingStatus; }
    bool showingAddSheet() const { return m_showingAddSheet; }
    bool showingResetConfirm() const { return m_showingResetConfirm; }
    std::optional<QString> deleteError() const { return m_deleteError; }

    // What is on screen, for tests.
    QList<StatusRow *> rows() const { return m_rows; }
    QLabel *emptyText() const { return m_emptyText; }
    QLabel *deleteErrorText() const { return m_errorText; }
    QPushButton *addButton() const { return m_addButton; }
    QPushButton *resetButton() const { return m_resetButton; }
    StatusEditSheet *editSheet() const { return m_editSheet; }
    StatusAddSheet *addSheet() const { return m_addSheet; }
    QMessageBox *resetConfirm() const { return m_resetConfirm; }

protected:
    void changeEvent(QEvent *event) override;

private:
    // The accent and red texts, readable in the scheme the page is shown in.
    void applyColors();
    void rebuildRows();
    void editStatus(model::StatusDefinition *status);
    void deleteStatus(model::StatusDefinition *status);
    void showAddSheet();
    void showResetConfirm();
    void swapAndReorder(int position, int other);

    QPointer<model::TaskStore> m_taskStore;
    tolvu::model::ModelPointer<model::StatusDefinition> m_editingStatus;
    bool m_showingAddSheet = false;
    bool m_showingResetConfirm = false;
    std::optional<QString> m_deleteError;

    QVBoxLayout *m_rowsLayout = nullptr;
    QList<StatusRow *> m_rows;
    QLabel *m_emptyText = nullptr;
    QWidget *m_errorSection = nullptr;
    QLabel *m_errorText = nullptr;
    QPushButton *m_addButton = nullptr;
    QPushButton *m_resetButton = nullptr;
    QPointer<StatusEditSheet> m_editSheet;
    QPointer<StatusAddSheet> m_addSheet;
    QPointer<QMessageBox> m_resetConfirm;
};

} // namespace tolvu::tasks
