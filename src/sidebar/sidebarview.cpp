/*
 * Shows the sidebar model as a tree with a row of footer buttons below, and turns clicks, drags,
 * menus and in-place renames into model calls or signals. The tree subclass interprets the mouse
 * and drag events and calls back into the view for anything that touches workspaces. A model
 * reload invalidates indexes and editors, so the view keeps the selection, the collapsed teams and
 * the running rename as plain values, and afterReload applies them again. While m_restoring is
 * set, the expansion and selection handlers ignore what happens in the tree, so the view's own
 * changes are not taken for the user's. New workspaces are announced through a marker id in the
 * model, which followMarker turns into a rename.
 */
#include "sidebarview.h"

#include <iconpicker/workspaceiconpicker.h>
#include <lifecycle/documentmanager.h>
#include <model/document.h>
#include <model/documentstore.h>
#include <model/workspace.h>
#include <sidebar/invitationrow.h>
#include <sidebar/sidebarmodel.h>
#include <sidebar/sidebarpreferences.h>
#include <sidebar/sidebarrowdelegate.h>
#include <sidebar/syncstatuspopover.h>
#include <sidebar/teamsidebarrow.h>
#include <sidebar/workspacerow.h>
#include <theme/symbols.h>
#include <theme/ui/symbolicon.h>
#include <theme/ui/viewstyle.h>

#include <QAction>
#include <QApplication>
#include <QDrag>
#include <QDragMoveEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMetaMethod>
#include <QMimeData>
#include <QPainter>
#include <QProxyStyle>
#include <QPushButton>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>
#include <utility>

namespace tolvu::sidebar {

using namespace Qt::StringLiterals;
using model::Workspace;
using RowKind = SidebarModel::RowKind;
using detail::kindOf;
using detail::kMenuButtonWidth;
using theme::ui::scaledFont;
using theme::ui::secondaryText;


namespace detail {

// The branch area is never filled for a selected row: the delegate draws its rounded highlight.
class SidebarTreeStyle final : public QProxyStyle
{
public:
    int styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
                  QStyleHintReturn *returnData) const override
    {
        if (hint == QStyle::SH_ItemView_ShowDecorationSelected)
            return 0;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

// Tree widget behind the view. Hover and drop highlights live in the delegate, so changing one
// means storing it there and repainting both the old and the new row. During a drag, resolve
// decides what the pointer means, and the move, drop and paint handlers act on its result.
class SidebarTree final : public QTreeView
{
public:
    explicit SidebarTree(SidebarView *view) : QTreeView(view), m_view(view)
    {
        setHeaderHidden(true);
        setRootIsDecorated(false);
        setIndentation(14);
        // With uniform heights the view would measure one row and use that height for the rest,
        // which fails once a row holds a widget of its own.
        setUniformRowHeights(false);
        setFrameShape(QFrame::NoFrame);
        setSelectionMode(QAbstractItemView::SingleSelection);
        // The name editor is opened by openPersistentEditor alone, so no click or key may start
        // editing by itself.
        setEditTriggers(QAbstractItemView::NoEditTriggers);
        setExpandsOnDoubleClick(false);
        // Without tracking, move events arrive only while a button is held, and the hovered row
        // would not follow the pointer.
        setMouseTracking(true);
        setDragEnabled(true);
        setAcceptDrops(true);
        setDropIndicatorShown(true);
        setDragDropMode(QAbstractItemView::DragDrop);
        setContextMenuPolicy(Qt::CustomContextMenu);
        setAttribute(Qt::WA_MacShowFocusRect, false);
        viewport()->setAutoFillBackground(false);
        viewport()->setAcceptDrops(true);
        // setStyle does not take ownership, so the style is parented to the tree to be deleted
        // with it.
        auto *treeStyle = new SidebarTreeStyle;
        treeStyle->setParent(this);
        setStyle(treeStyle);
    }

    // The cast holds only once the view's constructor has installed its SidebarRowDelegate; before
    // that, itemDelegate() is the stock delegate of QTreeView.
    SidebarRowDelegate *delegate() const { return static_cast<SidebarRowDelegate *>(itemDelegate()); }

protected:
    // The disclosure arrow alone: the row's own background marks the selection.
    void drawBranches(QPainter *painter, const QRect &rect, const QModelIndex &index) const override
    {
        if (!model()->hasChildren(index))
            return;
        QStyleOption option;
        option.initFrom(this);
        // The branch area covers the indentation of all levels, and the arrow belongs in the last
        // one. With an indentation of 14 and a rect from x 0 to 27, the arrow gets 27 - 14 + 1 =
        // 14 up to 27.
        option.rect = QRect(rect.right() - indentation() + 1, rect.y(), indentation(), rect.height());
        option.state = QStyle::State_Item | QStyle::State_Children | QStyle::State_Enabled;
        if (isExpanded(index))
            option.state |= QStyle::State_Open;
        style()->drawPrimitive(QStyle::PE_IndicatorBranch, &option, painter, this);
    }

    // The row band is not filled for the selection: the delegate draws its rounded highlight.
    void drawRow(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QStyleOptionViewItem plain = option;
        plain.state &= ~QStyle::State_Selected;
        QTreeView::drawRow(painter, plain, index);
    }

    void mouseMoveEvent(QMouseEvent *event) override
    {
        // A persistent index keeps pointing at the same row when rows above it are inserted or
        // removed, and becomes invalid when its row goes away.
        const QPersistentModelIndex under(indexAt(event->position().toPoint()));
        if (under != delegate()->hovered) {
            // The old row is copied before hovered is overwritten, since both rows need a repaint:
            // one loses its hover look, the other gains it.
            const QModelIndex old = delegate()->hovered;
            delegate()->hovered = under;
            if (old.isValid())
                update(old);
            if (under.isValid())
                update(under);
        }
        QTreeView::mouseMoveEvent(event);
    }

    void leaveEvent(QEvent *event) override
    {
        const QModelIndex old = delegate()->hovered;
        delegate()->hovered = QPersistentModelIndex();
        if (old.isValid())
            update(old);
        QTreeView::leaveEvent(event);
    }

    void mousePressEvent(QMouseEvent *event) override
    {
        const QPoint point = event->position().toPoint();
        const QModelIndex index = indexAt(point);
        // Remembered for startDrag: by the time the drag distance is reached, the pointer may
        // already be over another row.
        m_pressIndex = index;
        if (event->button() == Qt::LeftButton && index.isValid() && kindOf(index) == RowKind::Workspace
            && index == QModelIndex(delegate()->hovered)) {
            const QRect rect = visualRect(index);
            Workspace *workspace = m_view->m_model->workspaceAt(index);
            // The menu strip is the last 24 + 8 = 32 pixels of the row: with rect.right() at 199
            // it starts at x 167. Returning without the base handler keeps such a press from
            // selecting the row or starting a drag.
            if (point.x() >= rect.right() - kMenuButtonWidth - 8 && m_view->offersMenu(workspace)) {
                QMenu *menu = m_view->menuForWorkspace(workspace, this);
                // popup returns at once, so the menu cannot be deleted here; it deletes itself
                // when closed.
                menu->setAttribute(Qt::WA_DeleteOnClose);
                menu->popup(viewport()->mapToGlobal(QPoint(rect.right() - kMenuButtonWidth, rect.bottom())));
                return;
            }
        }
        if (event->button() == Qt::LeftButton && index.isValid() && kindOf(index) == RowKind::Team
            && index.data(SidebarModel::CanCreateInTeamRole).toBool()) {
            const QRect rect = visualRect(index);
            if (point.x() >= rect.right() - kMenuButtonWidth - 8) {
                // The team's id and name are read from the row before the call, and index is not
                // used afterwards, because the creation can rebuild the rows.
                m_view->createWorkspaceInTeam(index.data(SidebarModel::OrganizationIdRole).toUuid(),
                                              index.data().toString());
                return;
            }
        }
        QTreeView::mousePressEvent(event);
    }

    // Runs a whole drag from the pressed row. The supported actions passed in are ignored; whether
    // the row can be dragged is asked from its model flags, and a model that returns no data ends
    // the attempt.
    void startDrag(Qt::DropActions) override
    {
        const QModelIndex index = m_pressIndex;
        if (!index.isValid() || !(model()->flags(index) & Qt::ItemIsDragEnabled))
            return;
        QMimeData *data = model()->mimeData({index});
        if (!data)
            return;
        auto *drag = new QDrag(this);
        drag->setMimeData(data);
        // The row itself is the drag image.
        const QRect rect = visualRect(index);
        drag->setPixmap(viewport()->grab(rect));
        // The grab point relative to the row's corner, so the image stays under the pointer as it
        // was picked up. With the cursor at (60, 40) and the row at (14, 28), the hot spot is (46,
        // 12).
        drag->setHotSpot(viewport()->mapFromGlobal(QCursor::pos()) - rect.topLeft());
        // Set only while exec runs. exec blocks until the drag ends, and the move and drop
        // handlers called meanwhile use this index to tell a drag of an own row from one that came
        // from elsewhere.
        m_dragSource = index;
        drag->exec(Qt::MoveAction | Qt::CopyAction, Qt::MoveAction);
        m_dragSource = QPersistentModelIndex();
        // A drag that is cancelled or ends in another widget does not reach dropEvent here, so the
        // highlight is cleared at this point too.
        setDropTarget(QModelIndex());
    }

    void dragEnterEvent(QDragEnterEvent *event) override
    {
        // Accepting the enter event is what makes the move events follow. The position is not
        // judged yet; that is left to dragMoveEvent.
        if (mimeDataMayHoldDragItems(event->mimeData()))
            event->acceptProposedAction();
        else
            event->ignore();
    }

    void dragLeaveEvent(QDragLeaveEvent *event) override
    {
        setDropTarget(QModelIndex());
        m_reorder.reset();
        viewport()->update();
        QTreeView::dragLeaveEvent(event);
    }

    void dragMoveEvent(QDragMoveEvent *event) override
    {
        resolve(event->position().toPoint(), event->mimeData());
        if (m_reorder || m_target.isValid())
            event->acceptProposedAction();
        else
            event->ignore();
        // The insertion line lies at the border of two rows and can move from any place to any
        // other, so the whole viewport is repainted instead of single rows.
        viewport()->update();
    }

    // Resolves once more at the drop point, then takes one of two ways: a reorder is carried out
    // here through the model, while a drop onto a row is only reported by dropRequested and moves
    // nothing itself.
    void dropEvent(QDropEvent *event) override
    {
        resolve(event->position().toPoint(), event->mimeData());
        // Both results are copied first, because the highlight and the insertion line are cleared
        // before any call that may rebuild the rows.
        const auto reorder = m_reorder;
        const QModelIndex target = m_target;
        setDropTarget(QModelIndex());
        m_reorder.reset();
        if (reorder) {
            event->acceptProposedAction();
            const QModelIndex parent = reorder->parent;
            // resolve allows two kinds of parent: the Workspaces section, whose order the model
            // changes, and a workspace, whose children are reordered through its WorkspaceRow.
            if (kindOf(parent) == RowKind::Section) {
                m_view->m_model->moveRootWorkspaces({reorder->source}, reorder->destination);
            } else if (Workspace *workspace = m_view->m_model->workspaceAt(parent)) {
                WorkspaceRow(workspace, m_view->m_documentManager, m_view->m_documentStore)
                    .reorderChildren({reorder->source}, reorder->destination);
            }
            return;
        }
        if (!target.isValid()) {
            event->ignore();
            return;
        }
        const SidebarDragItems items = dragItemsFromMimeData(event->mimeData());
        const auto selection = m_view->m_model->selectionAt(target);
        // A row without a selection of its own has no drop target either, so the drop is refused,
        // as it is when the data holds no items.
        const auto dropTarget = selection ? SidebarDropTarget::forSidebarItem(*selection) : std::nullopt;
        if (items.isEmpty() || !dropTarget) {
            event->ignore();
            return;
        }
        event->acceptProposedAction();
        emit m_view->dropRequested(*dropTarget, items);
    }

    void paintEvent(QPaintEvent *event) override
    {
        QTreeView::paintEvent(event);
        if (!m_reorder)
            return;
        // The insertion line of a reorder.
        QPainter painter(viewport());
        painter.setPen(QPen(palette().color(QPalette::Highlight), 2));
        painter.drawLine(m_reorder->line);
    }

private:
    // A pending move between siblings. source and destination are rows under parent, with
    // destination counting the gap while the dragged row is still in place; line is in viewport
    // coordinates.
    struct Reorder
    {
        QPersistentModelIndex parent;
        int source = 0;
        int destination = 0;
        QLine line;
    };

    // Changes only the highlighted row. Whether a drop is accepted depends on m_target, which can
    // be set while no row is highlighted.
    void setDropTarget(const QModelIndex &index)
    {
        const QModelIndex old = delegate()->dropTarget;
        delegate()->dropTarget = index;
        if (old.isValid())
            update(old);
        if (index.isValid())
            update(index);
    }

    // Between two sibling workspace rows a row of this list moves; on a row the drop goes to its target.
    void resolve(const QPoint &point, const QMimeData *data)
    {
        // Both results are cleared first and at most one is set below, so callers can test
        // m_reorder and then m_target.
        m_reorder.reset();
        m_target = QPersistentModelIndex();
        QModelIndex index = indexAt(point);
        if (m_dragSource.isValid() && kindOf(m_dragSource) == RowKind::Workspace && index.isValid()) {
            const QModelIndex parent = index.parent();
            // Top-level rows can be reordered in the Workspaces section alone. Other sections and
            // teams fail the test below, so over their rows a drag can only become a drop onto the
            // row.
            const bool rootSection = kindOf(parent) == RowKind::Section
                                     && parent.data(SidebarModel::SectionRole).toInt()
                                            == int(SidebarModel::Section::Workspaces);
            const bool siblings = parent == m_dragSource.parent() && kindOf(index) == RowKind::Workspace
                                  && (rootSection || kindOf(parent) == RowKind::Workspace);
            const QRect rect = visualRect(index);
            // The outer quarters of a row mean a gap, the middle means the row itself. For a row
            // 28 high from y 100 to 127 the edge is 7: above 107 inserts before it, below 120
            // inserts after it, and 107 to 120 drops onto it.
            const int edge = rect.height() / 4;
            if (siblings && (point.y() < rect.top() + edge || point.y() > rect.bottom() - edge)) {
                const bool below = point.y() > rect.bottom() - edge;
                // The gap is counted with the dragged row still in the list: dropping row 0 under
                // the lower edge of row 2 gives source 0 and destination 3.
                const int destination = index.row() + (below ? 1 : 0);
                const int y = below ? rect.bottom() : rect.top();
                m_reorder = Reorder{parent, m_dragSource.row(), destination, QLine(rect.left() + 8, y, rect.right() - 8, y)};
                setDropTarget(QModelIndex());
                return;
            }
        }
        const SidebarDragItems items = dragItemsFromMimeData(data);
        // Reached for drags from outside, for the middle of a row and for rows that are not
        // siblings. Section rows and the dragged row itself are refused.
        if (index.isValid() && !items.isEmpty() && (model()->flags(index) & Qt::ItemIsDropEnabled)
            && kindOf(index) != RowKind::Section && index != QModelIndex(m_dragSource)) {
            m_target = index;
            // All Documents takes drops without a highlight.
            const bool allDocuments = kindOf(index) == RowKind::LibraryEntry;
            setDropTarget(allDocuments ? QModelIndex() : index);
            return;
        }
        setDropTarget(QModelIndex());
    }

    SidebarView *m_view;
    // Row under the last mouse press, where a drag would start.
    QPersistentModelIndex m_pressIndex;
    QPersistentModelIndex m_dragSource;
    // Row that would take the drop; invalid when the pointer is over none or a reorder is pending.
    QPersistentModelIndex m_target;
    std::optional<Reorder> m_reorder;
};

} // namespace detail

// Builds model, tree, delegate and footer, then connects them. Without preferences the view makes
// its own and owns them.
SidebarView::SidebarView(lifecycle::DocumentManager *documentManager, model::DocumentStore *documentStore,
                         SidebarPreferences *preferences, QWidget *parent)
    : QWidget(parent), m_documentManager(documentManager), m_documentStore(documentStore),
      m_preferences(preferences ? preferences : new SidebarPreferences(nullptr, this))
{
    m_model = new SidebarModel(documentManager, documentStore, m_preferences, this);
    m_tree = new detail::SidebarTree(this);
    m_delegate = new detail::SidebarRowDelegate(this);
    m_tree->setItemDelegate(m_delegate);
    // setModel creates the selection model that the selectionChanged connection below uses, so it
    // has to come first; setting a model again would replace that object and drop the connection.
    m_tree->setModel(m_model);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_tree, 1);
    layout->addWidget(buildFooter());

    m_newWorkspaceAction = new QAction(theme::ui::iconForSymbol(u"plus"_s), u"New Workspace"_s, this);
    m_newWorkspaceAction->setToolTip(u"New Workspace"_s);
    connect(m_newWorkspaceAction, &QAction::triggered, this, &SidebarView::createWorkspace);

    connect(m_model, &SidebarModel::reloaded, this, &SidebarView::afterReload);
    connect(m_model, &SidebarModel::newlyCreatedWorkspaceIdChanged, this, &SidebarView::followMarker);
    // Only a selection the user makes is reported; focus moving the current row is not one.
    connect(m_tree->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        const QModelIndexList selected = m_tree->selectionModel()->selectedIndexes();
        if (!selected.isEmpty())
            onCurrentChanged(selected.first());
    });
    connect(m_tree, &QTreeView::clicked, this, &SidebarView::onClicked);
    connect(m_tree, &QTreeView::doubleClicked, this, &SidebarView::onDoubleClicked);
    connect(m_tree, &QTreeView::customContextMenuRequested, this, &SidebarView::showContextMenu);
    // A workspace's state is stored through the model, a team's in m_collapsedTeams. That list
    // names the collapsed teams, so a team not seen before starts open.
    connect(m_tree, &QTreeView::expanded, this, [this](const QModelIndex &index) {
        if (m_restoring)
            return;
        if (kindOf(index) == RowKind::Workspace)
            m_model->setExpanded(index, true);
        else if (kindOf(index) == RowKind::Team)
            m_collapsedTeams.removeAll(index.data(SidebarModel::OrganizationIdRole).toUuid());
    });
    // The counterpart of the handler above, with one addition: a section that gets collapsed is
    // opened again at once, so sections stay open.
    connect(m_tree, &QTreeView::collapsed, this, [this](const QModelIndex &index) {
        if (m_restoring)
            return;
        if (kindOf(index) == RowKind::Workspace)
            m_model->setExpanded(index, false);
        else if (kindOf(index) == RowKind::Team)
            m_collapsedTeams.append(index.data(SidebarModel::OrganizationIdRole).toUuid());
        else if (kindOf(index) == RowKind::Section)
            m_tree->expand(index);
    });
    // A reload during the model's construction came before the connections, so the first pass is
    // made by hand.
    afterReload();
}

SidebarView::~SidebarView() = default;

QTreeView *SidebarView::treeView() const
{
    return m_tree;
}

void SidebarView::setAuthManager(model::AuthManagerInterface *authManager)
{
    // The popover was given the old manager when it was made, so a different one discards it;
    // showSyncStatus makes a new one when next asked.
    if (authManager != m_authManager)
        delete std::exchange(m_syncStatusPopover, nullptr);
    m_authManager = authManager;
    m_model->setAuthManager(authManager);
}

void SidebarView::setSharingService(model::SharingServiceInterface *sharingService)
{
    m_sharingService = sharingService;
    m_model->setSharingService(sharingService);
}

void SidebarView::setSyncCoordinator(model::SyncCoordinatorInterface *coordinator)
{
    if (coordinator == m_syncCoordinator)
        return;
    m_syncCoordinator = coordinator;
    // The popover reads its neighbours when made; a new one follows the change.
    delete std::exchange(m_syncStatusPopover, nullptr);
}

// The popover is made on first use and kept for later calls, until a change of auth manager or
// sync coordinator deletes it. It is anchored to the footer's button.
SyncStatusPopover *SidebarView::showSyncStatus()
{
    if (!m_syncStatusPopover)
        m_syncStatusPopover = new SyncStatusPopover(m_authManager, m_syncCoordinator, this);
    m_syncStatusPopover->showFor(m_syncStatusButton);
    return m_syncStatusPopover;
}

void SidebarView::setOrganizationService(model::OrganizationServiceInterface *orgService)
{
    m_orgService = orgService;
    m_model->setOrganizationService(orgService);
}

void SidebarView::setOpenTaskCounts(lifecycle::OpenTaskCounts *counts)
{
    m_model->setOpenTaskCounts(counts);
}

// The button's enabled state is the only place this is stored; isSettingsAvailable reads it back.
void SidebarView::setSettingsAvailable(bool available)
{
    m_settingsButton->setEnabled(available);
}

bool SidebarView::isSettingsAvailable() const
{
    return m_settingsButton->isEnabled();
}

void SidebarView::reload()
{
    m_model->reload();
}

// Also sets m_settingsButton and m_syncStatusButton, which other methods use without a null check,
// so the constructor has to call it. The settings and community buttons only emit a window name;
// opening the window is up to the listener.
QWidget *SidebarView::buildFooter()
{
    auto *footer = new QWidget(this);
    footer->setObjectName(u"sidebarFooter"_s);
    auto *layout = new QHBoxLayout(footer);
    layout->setContentsMargins(16, 12, 16, 12);

    auto *settings = new QToolButton(footer);
    m_settingsButton = settings;
    settings->setObjectName(u"settingsButton"_s);
    settings->setAutoRaise(true);
    settings->setIcon(theme::ui::iconForSymbol(u"gearshape"_s, secondaryText(palette())));
    settings->setToolTip(u"Settings"_s);
    connect(settings, &QToolButton::clicked, this, [this] { emit openWindowRequested(u"settings"_s); });

    auto *community = new QToolButton(footer);
    community->setObjectName(u"communityButton"_s);
    community->setAutoRaise(true);
    community->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    community->setIcon(theme::ui::iconForSymbol(u"globe"_s, secondaryText(palette())));
    community->setText(u"Community"_s);
    community->setFont(scaledFont(font(), 0.85));
    community->setToolTip(u"Open Community"_s);
    connect(community, &QToolButton::clicked, this, [this] { emit openWindowRequested(u"community"_s); });

    auto *syncStatus = new QToolButton(footer);
    m_syncStatusButton = syncStatus;
    syncStatus->setObjectName(u"syncStatusButton"_s);
    syncStatus->setAutoRaise(true);
    syncStatus->setIcon(theme::ui::iconForSymbol(u"cloud"_s, secondaryText(palette())));
    syncStatus->setToolTip(u"Sync Status"_s);
    connect(syncStatus, &QToolButton::clicked, this, [this] { showSyncStatus(); });

    layout->addWidget(settings);
    layout->addWidget(syncStatus);
    layout->addStretch(1);
    layout->addWidget(community);
    return footer;
}

// Brings the tree back to the state held by the view after the model has rebuilt its rows.
// Expansion and selection run under m_restoring so that their signals do not overwrite the stored
// state.
void SidebarView::afterReload()
{
    m_restoring = true;
    restoreExpansion(QModelIndex());
    restoreSelection();
    attachInvitationRows();
    m_restoring = false;
    // A reset closes editors: the rename in progress reopens with its text.
    if (m_renamingId) {
        // The rename is found again by workspace id, since the old index did not survive a reset.
        // If the workspace has no row any more, the rename ends without a commit.
        const QModelIndex index = m_model->indexForWorkspace(*m_renamingId);
        if (!index.isValid()) {
            m_renamingId.reset();
        } else if (!m_tree->isPersistentEditorOpen(index)) {
            m_renameIndex = index;
            m_restoring = true;
            m_tree->openPersistentEditor(index);
            if (auto *editor = qobject_cast<QLineEdit *>(m_tree->indexWidget(index))) {
                // The delegate's setEditorData does nothing, so the text has to be put into the
                // new field here.
                editor->setText(m_renameText);
                editor->setFocus();
            }
            m_restoring = false;
            restoreSelection();
        }
    }
    // A workspace marked as new may get its row only with this reload, so the marker is checked
    // again.
    followMarker();
}

// Walks the whole subtree, including rows under collapsed parents, so that they show the right
// state once the parent opens. Rows without children are skipped, and kinds other than workspaces
// and teams are opened.
void SidebarView::restoreExpansion(const QModelIndex &parent)
{
    for (int row = 0; row < m_model->rowCount(parent); ++row) {
        const QModelIndex index = m_model->index(row, 0, parent);
        if (m_model->rowCount(index) == 0)
            continue;
        bool expand = true;
        if (kindOf(index) == RowKind::Workspace)
            expand = index.data(SidebarModel::IsExpandedRole).toBool();
        else if (kindOf(index) == RowKind::Team)
            expand = !m_collapsedTeams.contains(index.data(SidebarModel::OrganizationIdRole).toUuid());
        // Only rows that differ are touched, which spares needless layout work and signals.
        if (m_tree->isExpanded(index) != expand)
            m_tree->setExpanded(index, expand);
        restoreExpansion(index);
    }
}

// Shows m_selection in the tree without reporting it. If its row does not exist at the moment, the
// highlight is cleared but m_selection stays, so a later reload that brings the row back selects
// it again.
void SidebarView::restoreSelection()
{
    const QModelIndex index = m_selection ? m_model->indexForSelection(*m_selection) : QModelIndex();
    QItemSelectionModel *selectionModel = m_tree->selectionModel();
    // Blocking keeps onCurrentChanged out, but the view itself also misses the signals it repaints
    // on, hence the explicit viewport update at the end.
    const QSignalBlocker blocker(selectionModel);
    if (index.isValid())
        selectionModel->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
    else
        selectionModel->clearSelection();
    m_tree->viewport()->update();
}

// Puts a widget on each invitation row that lacks one. Rows that already have theirs keep it, so
// the method can run after every reload.
void SidebarView::attachInvitationRows()
{
    const QModelIndex section = m_model->sectionIndex(SidebarModel::Section::Invitations);
    for (int row = 0; row < m_model->rowCount(section); ++row) {
        const QModelIndex index = m_model->index(row, 0, section);
        if (m_tree->indexWidget(index))
            continue;
        const auto invitation = m_model->invitationAt(index);
        if (!invitation)
            continue;
        auto *widget = new PendingInvitationRow(*invitation, m_sharingService, m_orgService);
        // The tree takes ownership of the widget and deletes it when the row goes away.
        m_tree->setIndexWidget(index, widget);
    }
    // A row's height can depend on its widget, so the rows are laid out again once the widgets are
    // in place.
    m_tree->doItemsLayout();
}

// Sets the selection from outside. It does not emit selectionChanged, so a listener may call it in
// answer to that signal without causing a loop.
void SidebarView::setSelection(const std::optional<SidebarItemType> &selection)
{
    m_selection = selection;
    restoreSelection();
}

void SidebarView::onCurrentChanged(const QModelIndex &current)
{
    if (m_restoring)
        return;
    const auto selection = m_model->selectionAt(current);
    // Rows that stand for no selection leave the current one unchanged, and selecting the same
    // item again is not reported.
    if (!selection || selection == m_selection)
        return;
    m_selection = selection;
    emit selectionChanged(m_selection);
}

void SidebarView::onClicked(const QModelIndex &index)
{
    // After the click has finished: the creation rebuilds the rows under the mouse handling.
    if (kindOf(index) == RowKind::NewWorkspaceButton)
        QMetaObject::invokeMethod(this, &SidebarView::createWorkspace, Qt::QueuedConnection);
}

void SidebarView::onDoubleClicked(const QModelIndex &index)
{
    const auto selection = m_model->selectionAt(index);
    if (!selection || kindOf(index) != RowKind::LibraryEntry)
        return;
    if (selection->kind() == SidebarItemType::Kind::Tasks)
        emit openWindowRequested(u"tasks"_s);
    else if (selection->kind() == SidebarItemType::Kind::Planner)
        emit openWindowRequested(u"planner"_s);
}

// An open rename is dropped first, without saving its text, so that the name field is free for the
// new workspace.
void SidebarView::createWorkspace()
{
    finishRename(false);
    m_model->createWorkspace();
}

void SidebarView::createWorkspaceInTeam(const QUuid &teamId, const QString &name)
{
    finishRename(false);
    Workspace *created = TeamSidebarRow(teamId, name).createWorkspaceInTeam(m_documentManager, m_documentStore);
    if (!created)
        return;
    // The team leaves the collapsed list before the expansion is applied, so the new row becomes
    // visible even if the user had closed the team.
    m_collapsedTeams.removeAll(teamId);
    m_model->setNewlyCreatedWorkspaceId(created->id());
    restoreExpansion(QModelIndex());
}

// Starts the rename of a newly created workspace. It is called both when the marker changes and
// after a reload, because the marker can be set before the row exists; a rename already running
// for that workspace is left alone.
void SidebarView::followMarker()
{
    const auto marker = m_model->newlyCreatedWorkspaceId();
    if (marker && m_renamingId != marker && m_model->indexForWorkspace(*marker).isValid())
        startRename(*marker);
}

// Asks for the same items as menuForWorkspace, so the menu strip reacts only where the menu would
// have entries.
bool SidebarView::offersMenu(Workspace *workspace) const
{
    if (!workspace)
        return false;
    const WorkspaceRow row(workspace, m_documentManager, m_documentStore);
    return !row.menuItems(m_model->isAuthenticated(), m_model->workspaceAccess(workspace)).isEmpty();
}

bool SidebarView::isRenaming(const QUuid &workspaceId) const
{
    // An empty m_renamingId compares unequal to every id, so no separate test is needed.
    return m_renamingId == workspaceId;
}

QWidget *SidebarView::renameEditor(const QUuid &workspaceId) const
{
    if (!isRenaming(workspaceId) || !m_renameIndex.isValid())
        return nullptr;
    return m_tree->indexWidget(m_renameIndex);
}

// Opens the name field on a workspace's row. An unknown id returns early and leaves a rename that
// is running elsewhere untouched, because the row is looked up before that rename is ended.
void SidebarView::startRename(const QUuid &workspaceId)
{
    // The one name field: a rename still open elsewhere ends as Escape ends it.
    if (m_renamingId && *m_renamingId != workspaceId && m_model->workspaceAt(m_model->indexForWorkspace(workspaceId)))
        finishRename(false);
    // Looked up only now, since ending the other rename calls into the model and may have changed
    // the rows.
    const QModelIndex index = m_model->indexForWorkspace(workspaceId);
    Workspace *workspace = m_model->workspaceAt(index);
    if (!workspace)
        return;
    // At this point an open rename can only be of the same workspace; its field is closed and
    // opened afresh with the current name.
    if (m_renamingId && m_renameIndex.isValid())
        m_tree->closePersistentEditor(m_renameIndex);
    // The field needs a visible row, so each ancestor is opened. Unless m_restoring is already
    // set, the expanded handler records this like an expansion by the user.
    for (QModelIndex parent = index.parent(); parent.isValid(); parent = parent.parent())
        m_tree->expand(parent);
    m_renamingId = workspaceId;
    m_renameText = workspace->name();
    m_renameIndex = index;
    m_tree->scrollTo(index);
    // Focusing the field makes its row current in the view; that is not a selection.
    const bool restoring = std::exchange(m_restoring, true);
    m_tree->openPersistentEditor(index);
    if (auto *editor = qobject_cast<QLineEdit *>(m_tree->indexWidget(index))) {
        editor->setText(m_renameText);
        editor->selectAll();
        editor->setFocus();
    }
    // The former value is put back rather than false, so a caller that had set the guard itself
    // keeps it.
    m_restoring = restoring;
    restoreSelection();
}

// Ends the running rename, saving the text if commit is true and dropping it otherwise. Without a
// rename it does nothing, so callers need not check first.
void SidebarView::finishRename(bool commit)
{
    if (!m_renamingId)
        return;
    const QModelIndex index = m_model->indexForWorkspace(*m_renamingId);
    // The text has to be read before the editor is closed. If the editor is already gone, the last
    // text kept in m_renameText is used.
    if (auto *editor = qobject_cast<QLineEdit *>(m_tree->indexWidget(m_renameIndex)))
        m_renameText = editor->text();
    if (m_renameIndex.isValid())
        m_tree->closePersistentEditor(m_renameIndex);
    // The rename state is cleared before the model is told: if that leads to a reload, afterReload
    // would otherwise find m_renamingId set and open the field again.
    m_renamingId.reset();
    m_renameIndex = QPersistentModelIndex();
    const QString text = m_renameText;
    m_renameText.clear();
    if (commit)
        m_model->commitRename(index, text);
    else
        m_model->cancelRename(index);
    // Giving the focus back to the tree can make a row current, which must not count as a
    // selection by the user.
    const bool restoring = std::exchange(m_restoring, true);
    m_tree->setFocus();
    m_restoring = restoring;
    restoreSelection();
}

// Builds a new menu from the items WorkspaceRow offers. The result can be empty, and the caller
// has to show it or delete it.
QMenu *SidebarView::menuForWorkspace(Workspace *workspace, QWidget *parent)
{
    auto *menu = new QMenu(parent);
    WorkspaceRow row(workspace, m_documentManager, m_documentStore);
    const bool authenticated = m_model->isAuthenticated();
    // The handlers keep this pointer and test it before use, because the workspace can disappear
    // while the menu is open.
    const tolvu::model::ModelPointer<Workspace> target(workspace);
    for (const WorkspaceRow::MenuItem &item : row.menuItems(authenticated, m_model->workspaceAccess(workspace))) {
        if (item.dividerBefore)
            menu->addSeparator();
        QAction *action = menu->addAction(theme::ui::iconForSymbol(item.symbol), item.title);
        action->setEnabled(item.enabled);
        action->setData(static_cast<int>(item.action));
        if (item.action == WorkspaceRow::Action::Share) {
            // No share sheet is wired until something listens.
            action->setEnabled(isSignalConnected(QMetaMethod::fromSignal(&SidebarView::shareRequested)));
        }
        connect(action, &QAction::triggered, this, [this, target, action = item.action] {
            if (!target)
                return;
            // The outer row is a local that is gone when the action fires, so a new one is made
            // for the same workspace.
            WorkspaceRow row(target, m_documentManager, m_documentStore);
            switch (action) {
            case WorkspaceRow::Action::Rename:
                startRename(target->id());
                break;
            case WorkspaceRow::Action::ChangeIcon: {
                const QModelIndex index = m_model->indexForWorkspace(target->id());
                showIconPicker(target, m_tree->visualRect(index));
                break;
            }
            case WorkspaceRow::Action::Share:
                emit shareRequested(target->id(), WorkspaceRow::displayName(target));
                break;
            case WorkspaceRow::Action::NewSubWorkspace:
                finishRename(false);
                // Setting the marker leads to followMarker, which opens the name field on the new
                // row.
                if (Workspace *created = row.createSubWorkspace())
                    m_model->setNewlyCreatedWorkspaceId(created->id());
                break;
            case WorkspaceRow::Action::MoveUp:
                row.moveUp();
                break;
            case WorkspaceRow::Action::MoveDown:
                row.moveDown();
                break;
            case WorkspaceRow::Action::MoveToTopLevel:
                row.moveToTopLevel();
                break;
            case WorkspaceRow::Action::Delete:
                row.deleteWorkspace();
                break;
            }
        });
    }
    return menu;
}

void SidebarView::showContextMenu(const QPoint &position)
{
    const QModelIndex index = m_tree->indexAt(position);
    Workspace *workspace = kindOf(index) == RowKind::Workspace ? m_model->workspaceAt(index) : nullptr;
    if (!workspace)
        return;
    QMenu *menu = menuForWorkspace(workspace, this);
    // Closing is what deletes a menu, and an empty one is not shown at all, so it is deleted by
    // hand.
    if (menu->isEmpty()) {
        delete menu;
        return;
    }
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(m_tree->viewport()->mapToGlobal(position));
}

// Opens the icon picker beside a row, with anchor in viewport coordinates. The popup closes on a
// click outside it and then deletes itself together with the picker.
void SidebarView::showIconPicker(Workspace *workspace, const QRect &anchor)
{
    auto *popover = new QFrame(this, Qt::Popup);
    popover->setAttribute(Qt::WA_DeleteOnClose);
    popover->setFrameShape(QFrame::StyledPanel);
    auto *layout = new QVBoxLayout(popover);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *picker = new iconpicker::WorkspaceIconPicker(workspace->icon(), workspace->color(), popover);
    // 340 × 480, shorter on a screen that has less room: its grid scrolls.
    picker->setFixedWidth(340);
    layout->addWidget(picker);
    const tolvu::model::ModelPointer<Workspace> target(workspace);
    // Every change while the picker is open is saved on its own.
    connect(picker, &iconpicker::WorkspaceIconPicker::selectedIconChanged, this, [this, target](const QString &icon) {
        if (!target)
            return;
        target->setIcon(icon);
        m_documentManager->saveWorkspace(target);
    });
    connect(picker, &iconpicker::WorkspaceIconPicker::selectedColorChanged, this, [this, target](const QString &color) {
        if (!target)
            return;
        target->setColor(color);
        m_documentManager->saveWorkspace(target);
    });
    // What the popover adds around the picker. If the hints are 602 and 600, frame is 2 and the
    // popover becomes 482 high, leaving the picker 480.
    const int frame = popover->sizeHint().height() - picker->sizeHint().height();
    popover->resize(popover->sizeHint().width(), frame + 480);
    // Starts 20 pixels inside the row's right edge, level with its top.
    popover->move(m_tree->viewport()->mapToGlobal(QPoint(anchor.right() - 20, anchor.top())));
    popover->show();
}

} // namespace tolvu::sidebar
