/*
 * Shows the panel for several selected documents and carries out its two actions, moving and
 * trashing. A move goes from the sheet, which lists the workspaces as an indented tree, through
 * its workspaceChosen signal to moveSelectedDocuments, which checks every document before it
 * changes one. Trashing asks first and then works out anew which documents the user may edit. The
 * free functions hold the texts and the ownership rule and depend on their arguments alone. The
 * view keeps guarded pointers and builds its lists from them at each use; a completed action ends
 * by calling the clear-selection callback.
 */
#include "multiselectiondetail.h"

#include <theme/ui/viewstyle.h>

#include <iconpicker/workspaceiconview.h>
#include <lifecycle/documentmanager.h>
#include <model/authmanagerinterface.h>
#include <model/document.h>
#include <model/documentstore.h>
#include <model/modelcontext.h>
#include <model/organization.h>
#include <model/ownershiprules.h>
#include <model/ownertype.h>
#include <model/workspace.h>
#include <sidebar/ownershiprules.h>
#include <sidebar/sidebardrophandler.h>
#include <theme/thememanager.h>
#include <theme/ui/symbolicon.h>

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QSet>
#include <QVBoxLayout>

namespace tolvu::app {

using namespace theme::ui;

namespace {

// Lists a workspace before its children, depth first: A with children B and D, where B holds C,
// gives A 0, B 1, C 2, D 1. A child outside `known` is skipped and the walk does not descend
// through it.
void walk(model::Workspace *workspace, int depth, const QSet<model::Workspace *> &known,
          QSet<model::Workspace *> &visited, QList<WorkspaceMoveEntry> &out)
{
    if (visited.contains(workspace))
        return;
    // Marked before the descent: if A and B were each other's child, the recursion would otherwise
    // not end.
    visited.insert(workspace);
    out.append({workspace, depth});
    const QList<model::Workspace *> children = workspace->sortedChildren();
    for (model::Workspace *child : children) {
        if (known.contains(child))
            walk(child, depth + 1, known, visited, out);
    }
}

} // namespace

// Top-level workspaces keep the order of the input, and children follow sortedChildren. The shared
// visited set lists each workspace once over both passes. The second pass also catches a workspace
// whose parent is not in the input, at depth 0; for a loop of X and Y it starts at whichever comes
// first, giving X 0, Y 1. The input must hold no null.
QList<WorkspaceMoveEntry> flattenedWorkspaces(const QList<model::Workspace *> &workspaces)
{
    const QSet<model::Workspace *> known(workspaces.cbegin(), workspaces.cend());
    QSet<model::Workspace *> visited;
    QList<WorkspaceMoveEntry> out;
    for (model::Workspace *workspace : workspaces) {
        if (!workspace->parentWorkspace())
            walk(workspace, 0, known, visited, out);
    }
    // Parent chains that never reach a top-level workspace (damaged data) still get listed.
    for (model::Workspace *workspace : workspaces) {
        if (!visited.contains(workspace))
            walk(workspace, 0, known, visited, out);
    }
    return out;
}

QString multiSelectionHeaderText(qsizetype count)
{
    // The cast makes the argument match %lld on every platform, as the width of qsizetype varies.
    // Digits are not grouped: 1234 gives "1234 Documents Selected".
    return QString::asprintf("%lld", static_cast<long long>(count)) + QStringLiteral(" Documents Selected");
}

// A count of 1 gives "1 document", 3 gives "3 documents".
QString trashConfirmationMessage(qsizetype count)
{
    return QStringLiteral("Are you sure you want to move ") + QString::asprintf("%lld", static_cast<long long>(count))
        + QStringLiteral(" document") + (count == 1 ? QString() : QStringLiteral("s")) + QStringLiteral(" to trash?");
}

// The result follows the order of `documents`, since a QSet has none. Ids without a listed
// document are left out, so the result can be shorter than the selection.
QList<model::Document *> selectedDocuments(const QSet<QUuid> &selectedIDs, const QList<model::Document *> &documents)
{
    QList<model::Document *> out;
    for (model::Document *document : documents) {
        if (document && selectedIDs.contains(document->id()))
            out.append(document);
    }
    return out;
}

// Gives the owner a document must take on to match its new workspace, or none when it keeps its
// own. User u1 moving a personal document into a workspace of team T gives T as owner; moving a
// team document into a personal workspace gives "user" and u1. A null target, meaning no
// workspace, changes no owner.
std::optional<DocumentOwnerChange> ownerChangeForMove(const model::Document *document, const model::Workspace *target,
                                                      const std::optional<QString> &userId)
{
    if (!target)
        return std::nullopt;
    // Another user's personal document keeps its owner wherever it goes. Without a signed-in user,
    // this covers every personal document with an owner id, because a set id differs from an empty
    // one; one without an owner id does not count.
    const bool anotherUsers = document->ownerType() != model::organizationOwnerType && document->ownerId() &&
                              document->ownerId() != userId;
    if (anotherUsers)
        return std::nullopt;
    DocumentOwnerChange change;
    if (target->ownerType() == model::organizationOwnerType) {
        change = {model::organizationOwnerType, target->ownerId()};
    } else if (document->ownerType() == model::organizationOwnerType) {
        change = {QStringLiteral("user"), userId};
    } else {
        return std::nullopt;
    }
    // A document of team T going to another workspace of T already has the right owner. Returning
    // none spares it the permission check and the owner write in moveSelectedDocuments.
    if (change.ownerType == document->ownerType() && change.ownerId == document->ownerId())
        return std::nullopt;
    return change;
}

// --- View ------------------------------------------------------------------------------------

MultiSelectDetailView::MultiSelectDetailView(const Services &services, const QSet<QUuid> &selectedIDs,
                                             const QList<model::Document *> &documents,
                                             std::function<void()> onClearSelection, QWidget *parent)
    : QWidget(parent), m_services(services), m_selectedIDs(selectedIDs), m_onClearSelection(std::move(onClearSelection))
{
    // Only the selected ones are kept: the actions walk them, not the whole library.
    for (model::Document *document : app::selectedDocuments(selectedIDs, documents))
        m_documents.append(document);
    // The view owns this presenter, while m_presenter points at whichever is in use, so
    // setAlertPresenter can switch back to it.
    m_defaultPresenter = std::make_unique<sidebar::MessageBoxDropAlertPresenter>(this);
    m_presenter = m_defaultPresenter.get();

    setObjectName(QStringLiteral("multiSelectDetail"));
    if (m_services.themeManager) {
        QPalette pal = palette();
        pal.setColor(QPalette::Window, resolvedColor(m_services.themeManager->tokens().colors.backgroundPrimary, pal));
        setPalette(pal);
        setAutoFillBackground(true);
    }
    // Read again after the background was set, so the colours below are resolved against the
    // palette now in effect.
    const QPalette pal = palette();

    auto *layout = new QVBoxLayout(this);
    layout->setSpacing(24);
    layout->addStretch(1);
    layout->addWidget(symbolLabel(QStringLiteral("doc.on.doc"), 48, secondaryColor(pal), this), 0, Qt::AlignHCenter);
    auto *header = styledLabel(headerText(), TextStyle::Title2, {}, this, QFont::DemiBold);
    header->setObjectName(QStringLiteral("multiSelectHeader"));
    layout->addWidget(header, 0, Qt::AlignHCenter);

    auto *buttons = new QVBoxLayout;
    buttons->setSpacing(12);
    m_moveButton = new QPushButton(theme::ui::iconForSymbol(QStringLiteral("folder")),
                                   QStringLiteral("Move to Workspace..."), this);
    const QColor red = resolvedColor(theme::DynamicColor::system(theme::SystemColor::Red), pal);
    m_trashButton = new QPushButton(theme::ui::iconForSymbol(QStringLiteral("trash"), red),
                                    QStringLiteral("Move to Trash"), this);
    QPalette destructive = m_trashButton->palette();
    destructive.setColor(QPalette::ButtonText, red);
    m_trashButton->setPalette(destructive);
    m_clearButton = new QPushButton(QStringLiteral("Clear Selection"), this);
    m_clearButton->setFlat(true);
    QPalette secondary = m_clearButton->palette();
    secondary.setColor(QPalette::ButtonText, secondaryColor(pal));
    m_clearButton->setPalette(secondary);
    for (QPushButton *button : {m_moveButton, m_trashButton, m_clearButton}) {
        button->setMaximumWidth(200);
        // The cap keeps the minimum from exceeding the maximum: a hint of 150 gives 174, a hint of
        // 190 gives 200 instead of 214.
        button->setMinimumWidth(qMin(200, button->sizeHint().width() + 24));
        buttons->addWidget(button, 0, Qt::AlignHCenter);
    }
    // Trashing changes the documents for everyone who sees them: offered to who may change one.
    m_trashButton->setVisible(!trashableDocuments().isEmpty());
    layout->addSpacing(8);
    layout->addLayout(buttons);
    layout->addStretch(1);

    connect(m_moveButton, &QPushButton::clicked, this, &MultiSelectDetailView::showMoveSheet);
    connect(m_trashButton, &QPushButton::clicked, this, &MultiSelectDetailView::showTrashConfirmation);
    connect(m_clearButton, &QPushButton::clicked, this, [this] {
        if (m_onClearSelection)
            m_onClearSelection();
    });
}

MultiSelectDetailView::~MultiSelectDetailView() = default;

// Null brings back the view's own message boxes. A presenter passed in is not owned by the view.
void MultiSelectDetailView::setAlertPresenter(sidebar::DropAlertPresenter *presenter)
{
    m_presenter = presenter ? presenter : m_defaultPresenter.get();
}

// Built anew on each call, so documents deleted since the view was made drop out. Do not keep the
// result across steps that may delete documents.
QList<model::Document *> MultiSelectDetailView::selectedDocuments() const
{
    QList<model::Document *> documents;
    for (const tolvu::model::ModelPointer<model::Document> &document : m_documents) {
        if (document)
            documents.append(document);
    }
    return app::selectedDocuments(m_selectedIDs, documents);
}

// One rule serves the button's visibility, the number in the question and the trashing itself. It
// is evaluated at each call, so a changed role counts at once. The services' own context goes
// first, then the document manager's; without an auth manager there is no user id.
QList<model::Document *> MultiSelectDetailView::trashableDocuments() const
{
    model::ModelContext *context = m_services.modelContext;
    if (!context && m_services.documentManager)
        context = m_services.documentManager->modelContext();
    const std::optional<QString> userId =
        m_services.authManager ? m_services.authManager->currentUserId() : std::nullopt;
    QList<model::Document *> documents = selectedDocuments();
    documents.removeIf(
        [&](const model::Document *document) { return !model::mayEditDocument(document, userId, context); });
    return documents;
}

// Without a context the list is empty, and the sheet offers just its "No Workspace" row.
QList<WorkspaceMoveEntry> MultiSelectDetailView::flattenedWorkspaces() const
{
    model::ModelContext *context = m_services.modelContext;
    if (!context && m_services.documentManager)
        context = m_services.documentManager->modelContext();
    if (!context)
        return {};
    return app::flattenedWorkspaces(context->all<model::Workspace>());
}

QString MultiSelectDetailView::headerText() const
{
    // Counts the selected ids, not the documents found for them, so it can exceed the number an
    // action works on.
    return multiSelectionHeaderText(m_selectedIDs.size());
}

// While a sheet is open, another click does nothing.
void MultiSelectDetailView::showMoveSheet()
{
    if (m_moveSheet)
        return;
    m_moveSheet = new WorkspaceMoveSheet(flattenedWorkspaces(), this);
    m_moveSheet->setAttribute(Qt::WA_DeleteOnClose);
    connect(m_moveSheet, &WorkspaceMoveSheet::workspaceChosen, this, [this](model::Workspace *workspace) {
        tolvu::model::ModelPointer<model::Workspace> target(workspace);
        // Closing first takes the sheet off the screen before a refusal can be shown. The
        // delete-on-close attribute defers deletion to the event loop, so the sheet is still alive
        // while its signal is being handled.
        m_moveSheet->close();
        moveSelectedDocuments(target);
    });
    // Returns at once; the choice arrives later through the signal.
    m_moveSheet->open();
}

void MultiSelectDetailView::showTrashConfirmation()
{
    if (m_trashConfirmation)
        return;
    // A role may have changed since the view was made.
    const qsizetype count = trashableDocuments().size();
    // No permitted document is left, so the button goes away and no question is asked. Otherwise
    // the question names the permitted number: with 5 selected and 2 editable it asks about 2.
    if (count == 0) {
        m_trashButton->hide();
        return;
    }
    auto *box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Move to Trash"),
                                trashConfirmationMessage(count), QMessageBox::NoButton, this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    QPushButton *confirm = box->addButton(QStringLiteral("Move to Trash"), QMessageBox::DestructiveRole);
    box->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    box->setDefaultButton(confirm);
    m_trashConfirmation = box;
    // Just the confirm button leads to trashing. The documents are worked out again at that point,
    // so a right lost while the question was open is respected.
    connect(box, &QMessageBox::buttonClicked, this, [this, confirm](QAbstractButton *button) {
        if (button == confirm)
            trashSelectedDocuments();
    });
    box->open();
}

// Works in two passes: the first refuses the whole move at the first document whose owner may not
// be changed, the second makes the changes. A refusal thus leaves all documents and the selection
// as they were. A null target takes the documents out of their workspaces. False means there was
// no manager or the move was refused.
bool MultiSelectDetailView::moveSelectedDocuments(model::Workspace *target)
{
    lifecycle::DocumentManager *manager = m_services.documentManager;
    if (!manager)
        return false;
    const std::optional<QString> userId = m_services.authManager ? m_services.authManager->currentUserId() : std::nullopt;
    const sidebar::OwnershipRules rules(manager->modelContext(), userId);
    const QList<model::Document *> documents = selectedDocuments();

    for (model::Document *document : documents) {
        // Permission is asked for where the owner would change; a move that keeps the owner passes
        // this check.
        if (ownerChangeForMove(document, target, userId) && !rules.mayChangeOwner(document)) {
            std::optional<QString> teamName;
            // The name stays empty for a document without a team or a team the context does not
            // hold; the alert is then given no name.
            const std::optional<QUuid> teamId = sidebar::ItemOwner::of(document).teamId();
            if (teamId && manager->modelContext()) {
                if (const auto *team = manager->modelContext()->firstWithId<model::Organization>(*teamId))
                    teamName = team->name();
            }
            if (m_presenter)
                m_presenter->inform(sidebar::DropAlert::permissionDenied(teamName));
            return false;
        }
    }

    // Moving a document can run code that deletes the target. The raw pointer would not show it,
    // but the guarded one turns null and the loop stops. Testing `target` as well keeps this apart
    // from a move to no workspace, where both are null from the start.
    const tolvu::model::ModelPointer<model::Workspace> targetRef(target);
    for (model::Document *document : documents) {
        if (target && !targetRef)
            break;
        const std::optional<DocumentOwnerChange> change = ownerChangeForMove(document, target, userId);
        // One already there is left alone: a move to where it is would stamp it as changed for everyone.
        if (!change && document->workspace() == target)
            continue;
        // Type and id are set together, and before the move, so the manager already sees the
        // document under its new owner.
        if (change) {
            document->setOwnerType(change->ownerType);
            document->setOwnerId(change->ownerId);
        }
        manager->moveDocument(document, target);
    }
    if (m_onClearSelection)
        m_onClearSelection();
    return true;
}

// The list is taken afresh instead of from the question. Without a manager nothing is trashed, yet
// the refresh and the clearing still run.
void MultiSelectDetailView::trashSelectedDocuments()
{
    if (lifecycle::DocumentManager *manager = m_services.documentManager)
        manager->moveToTrash(trashableDocuments());
    // The lists drop the trashed documents at once.
    if (m_services.documentStore)
        m_services.documentStore->refreshByChange();
    if (m_onClearSelection)
        m_onClearSelection();
}

// --- Move sheet ------------------------------------------------------------------------------

WorkspaceMoveSheet::WorkspaceMoveSheet(const QList<WorkspaceMoveEntry> &entries, QWidget *parent)
    : QDialog(parent), m_entries(entries)
{
    // Null entries go before any row is made: the rows below read the workspace directly, and row
    // numbers must match positions in m_entries.
    m_entries.removeIf([](const WorkspaceMoveEntry &entry) { return !entry.workspace; });
    setWindowTitle(QStringLiteral("Move to Workspace"));
    setWindowModality(Qt::WindowModal);
    setMinimumSize(300, 400);

    auto *layout = new QVBoxLayout(this);
    auto *bar = new QHBoxLayout;
    m_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    bar->addWidget(m_cancel);
    bar->addStretch(1);
    bar->addWidget(styledLabel(QStringLiteral("Move to Workspace"), TextStyle::Headline, {}, this));
    bar->addStretch(1);
    // An empty space as wide as the Cancel button balances it, which keeps the title centred.
    bar->addSpacing(m_cancel->sizeHint().width());
    layout->addLayout(bar);

    m_list = new QListWidget(this);
    // A click is itself the choice, so rows do not stay highlighted; itemClicked is emitted all
    // the same.
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    layout->addWidget(m_list);

    const QFont body = textStyleFont(TextStyle::Body);
    auto addRow = [this, &body](QWidget *icon, const QString &title, int indent) {
        auto *row = new QWidget(m_list);
        auto *rowLayout = new QHBoxLayout(row);
        rowLayout->setContentsMargins(6, 4, 6, 4);
        rowLayout->setSpacing(6);
        if (indent > 0)
            rowLayout->addSpacing(indent);
        // The icons arrive without a parent; the row takes ownership here.
        icon->setParent(row);
        rowLayout->addWidget(icon);
        auto *label = new QLabel(title, row);
        label->setFont(body);
        rowLayout->addWidget(label, 1);
        auto *item = new QListWidgetItem(m_list);
        // A list item does not take its size from its widget, so the hint is copied once the row
        // has all its contents.
        item->setSizeHint(row->sizeHint());
        m_list->setItemWidget(item, row);
    };
    // Row 0 is this fixed row, so the entry at position i sits in row i + 1; the methods below
    // rely on that offset.
    addRow(symbolLabel(QStringLiteral("tray"), 16, palette().color(QPalette::Text)), QStringLiteral("No Workspace"), 0);
    for (const WorkspaceMoveEntry &entry : std::as_const(m_entries)) {
        addRow(new iconpicker::WorkspaceIconView(entry.workspace->icon(), entry.workspace->color(), body),
               entry.workspace->name(), entry.indent());
    }

    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_list, &QListWidget::itemClicked, this, [this](QListWidgetItem *item) { choose(m_list->row(item)); });
}

// With 3 entries, rows 1 to 3 map to positions 0 to 2, so a row equal to the size is still valid.
// Null can mean row 0, a row out of range or a workspace that is gone.
model::Workspace *WorkspaceMoveSheet::workspaceAt(int row) const
{
    if (row <= 0 || row > m_entries.size())
        return nullptr;
    return m_entries.at(row - 1).workspace;
}

int WorkspaceMoveSheet::indentAt(int row) const
{
    if (row <= 0 || row > m_entries.size())
        return 0;
    return m_entries.at(row - 1).indent();
}

// The name is read from the workspace at each call; a row out of range or without a workspace
// gives an empty string.
QString WorkspaceMoveSheet::titleAt(int row) const
{
    if (row == 0)
        return QStringLiteral("No Workspace");
    model::Workspace *workspace = workspaceAt(row);
    return workspace ? workspace->name() : QString();
}

void WorkspaceMoveSheet::choose(int row)
{
    if (row < 0 || row > m_entries.size())
        return;
    // A null workspace in the signal means "No Workspace". A row whose workspace has since been
    // deleted must therefore be refused here, or choosing it would take the documents out of their
    // workspaces.
    if (row > 0 && !m_entries.at(row - 1).workspace)
        return;
    emit workspaceChosen(workspaceAt(row));
}

} // namespace tolvu::app
