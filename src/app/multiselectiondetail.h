// The detail column for two or more selected documents: move them into a workspace (or out of
// every workspace), move them to the trash, or clear the selection.
#pragma once

#include "services.h"

#include <model/modelobject.h>

#include <QDialog>
#include <QList>
#include <QMessageBox>
#include <QPointer>
#include <QSet>
#include <QUuid>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

class QListWidget;

class QPushButton;

namespace tolvu::model {
class Document;
class Workspace;
} // namespace tolvu::model
namespace tolvu::sidebar {
class DropAlertPresenter;
}

namespace tolvu::app {

// One entry of the move list; depth 0 is a top-level workspace.
struct WorkspaceMoveEntry
{
    tolvu::model::ModelPointer<model::Workspace> workspace;
    int depth = 0;

    // Points of leading space before the entry's label.
    int indent() const { return depth * 16; }
};

// Every workspace, top-level ones in the given order, each followed depth first by its children in
// sort order. A workspace whose parent is not in the list (or a cycle) is still listed once.
QList<WorkspaceMoveEntry> flattenedWorkspaces(const QList<model::Workspace *> &workspaces);

// "3 Documents Selected".
QString multiSelectionHeaderText(qsizetype count);
// "Are you sure you want to move 2 documents to trash?" ("document" for one).
QString trashConfirmationMessage(qsizetype count);

// The selected documents, in the order of `documents`; ids without a document are left out.
QList<model::Document *> selectedDocuments(const QSet<QUuid> &selectedIDs, const QList<model::Document *> &documents);

// Who owns a document after it moves into `target` (none: out of every workspace, owner kept):
// a team's workspace gives it to the team, a team document moved into a personal workspace becomes
// the mover's, another user's shared document keeps its owner.
struct DocumentOwnerChange
{
    QString ownerType;
    std::optional<QString> ownerId;
};
std::optional<DocumentOwnerChange> ownerChangeForMove(const model::Document *document, const model::Workspace *target,
                                                      const std::optional<QString> &userId);

class WorkspaceMoveSheet;

class MultiSelectDetailView final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MultiSelectDetailView)

public:
    MultiSelectDetailView(const Services &services, const QSet<QUuid> &selectedIDs,
                          const QList<model::Document *> &documents, std::function<void()> onClearSelection,
                          QWidget *parent = nullptr);
    ~MultiSelectDetailView() override;

    // Alerts ("Permission Denied"); by default window-modal message boxes.
    void setAlertPresenter(sidebar::DropAlertPresenter *presenter);

    const QSet<QUuid> &selectedIDs() const { return m_selectedIDs; }
    QList<model::Document *> selectedDocuments() const;
    // The selected documents the signed-in user may change, the only ones the trash takes: a
    // viewer's shared or team document stays where it is.
    QList<model::Document *> trashableDocuments() const;
    // The move list, built afresh from every workspace of the store.
    QList<WorkspaceMoveEntry> flattenedWorkspaces() const;

    QString headerText() const;
    QPushButton *moveButton() const { return m_moveButton; }
    // Hidden when the user may trash none of the selected documents.
    QPushButton *trashButton() const { return m_trashButton; }
    QPushButton *clearButton() const { return m_clearButton; }
    // While shown; null otherwise.
    WorkspaceMoveSheet *moveSheet() const { return m_moveSheet; }
    QMessageBox *trashConfirmation() const { return m_trashConfirmation; }

public slots:
    void showMoveSheet();
    void showTrashConfirmation();
    // Through the document manager, which saves and announces each move. When the user may not
    // give a document the owner the target implies, nothing moves and "Permission Denied" shows.
    // Returns whether the documents moved.
    bool moveSelectedDocuments(model::Workspace *target);
    void trashSelectedDocuments();

private:
    Services m_services;
    QSet<QUuid> m_selectedIDs;
    QList<tolvu::model::ModelPointer<model::Document>> m_documents;
    std::function<void()> m_onClearSelection;
    sidebar::DropAlertPresenter *m_presenter = nullptr;
    std::unique_ptr<sidebar::DropAlertPresenter> m_defaultPresenter;
    QPushButton *m_moveButton = nullptr;
    QPushButton *m_trashButton = nullptr;
    QPushButton *m_clearButton = nullptr;
    QPointer<WorkspaceMoveSheet> m_moveSheet;
    QPointer<QMessageBox> m_trashConfirmation;
};

// "Move to Workspace": "No Workspace" first, then the move list indented by depth.
class WorkspaceMoveSheet final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(WorkspaceMoveSheet)

public:
    WorkspaceMoveSheet(const QList<WorkspaceMoveEntry> &entries, QWidget *parent = nullptr);

    QListWidget *list() const { return m_list; }
    QPushButton *cancelButton() const { return m_cancel; }
    // The workspace of a row; none for "No Workspace".
    model::Workspace *workspaceAt(int row) const;
    int indentAt(int row) const;
    QString titleAt(int row) const;
    // Picks a row as a click does.
    void choose(int row);

signals:
    void workspaceChosen(tolvu::model::Workspace *workspace);

private:
    QList<WorkspaceMoveEntry> m_entries;
    QListWidget *m_list = nullptr;
    QPushButton *m_cancel = nullptr;
};

} // namespace tolvu::app
