#include "taskkanbanview.h"

#include "taskcard.h"
#include "listmotion.h"

#include <core/clock.h>
#include <core/scheduler.h>
#include <lifecycle/taskreconciler.h>
#include <model/document.h>
#include <model/documentstore.h>
#include <model/modelcontext.h>
#include <model/statusdefinition.h>
#include <model/taskstore.h>
#include <model/workspace.h>
#include <theme/designtokens.h>
#include <theme/thememanager.h>
#include <theme/ui/viewstyle.h>

#include <QApplication>
#include <QCursor>
#include <QDrag>
#include <QDragEnterEvent>
#include <QEvent>
#include <QHBoxLayout>
#include <QListView>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <limits>

namespace tolvu::tasks {

using model::StatusDefinition;
using model::TolvuTask;

namespace {

// How far the drop placeholder travels as it comes and goes.
constexpr int kKanbanPlaceholderTravel = 28;
// More status writes than this in one change are dealt into the columns anew.
constexpr qsizetype kMaxMovedCards = 64;

} // namespace

// ---- TaskKanbanView

TaskKanbanView::TaskKanbanView(model::TaskStore *taskStore, lifecycle::TaskReconciler *reconciler,
                               theme::ThemeManager *theme, model::DocumentStore *documents, QWidget *parent)
    : QWidget(parent), m_taskStore(taskStore), m_reconciler(reconciler), m_theme(theme), m_documents(documents),
      m_scroll(new QScrollArea(this)), m_strip(new QWidget), m_stripLayout(new QHBoxLayout(m_strip)), m_edgeTimer(this)
{
    setObjectName(QStringLiteral("TaskKanbanView"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_scroll);
    m_scroll->setFrameShape(QFrame::NoFrame);
    // Columns that do not fit are reached with the bar, a sideways wheel, Shift and the wheel, the
    // wheel over the headers, or by dragging a card to an edge.
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->viewport()->installEventFilter(this);
    m_scroll->setWidgetResizable(true);
    m_scroll->setWidget(m_strip);
    m_stripLayout->setContentsMargins(int(kKanbanBoardInset), int(kKanbanBoardInset), int(kKanbanBoardInset),
                                      int(kKanbanBoardInset));
    m_stripLayout->setSpacing(int(kKanbanColumnSpacing));
    m_stripLayout->addStretch(1);
    applyColors();

    if (taskStore) {
        connect(taskStore, &model::TaskStore::statusesChanged, this, [this] {
            rebuildColumnsIfNeeded();
        });
        connect(taskStore, &model::StoreScope::changed, this, &TaskKanbanView::taskStoreChanged);
    }
    // Card meta rows show document titles and workspace names.
    if (documents)
        connect(documents, &model::StoreScope::changed, this, &TaskKanbanView::documentStoreChanged);
    if (theme)
        connect(theme, &theme::ThemeManager::tokensChanged, this, &TaskKanbanView::applyColors);
    rebuildColumnsIfNeeded();
}

TaskKanbanView::~TaskKanbanView() = default;

QList<StatusDefinition *> TaskKanbanView::boardStatuses() const
{
    return tasks::boardStatuses(m_taskStore ? m_taskStore->statuses() : QList<StatusDefinition *>());
}

void TaskKanbanView::setTasks(const QList<TolvuTask *> &tasks)
{
    m_tasks = tasks;
    distributeWithMotion();
}

void TaskKanbanView::setTasks(const QList<TolvuTask *> &tasks, const QList<QList<TolvuTask *>> &columns,
                              const QList<StatusDefinition *> &statuses)
{
    m_tasks = tasks;
    if (statuses == m_columnStatuses && columns.size() == m_columns.size())
        m_givenColumns = columns;
    distributeWithMotion();
    m_givenColumns.reset();
}

void TaskKanbanView::distributeWithMotion()
{
    // Cards arrive, leave and move over 0.2 s; a drop's columns move with the drop's curve. A column
    // whose cards stay as they are is left alone: the same list again (the host following the store
    // after the board did) must not cut short the motion that the change started.
    const QList<QList<TolvuTask *>> cards = m_givenColumns ? *std::exchange(m_givenColumns, std::nullopt)
                                                           : boardColumnTasks(m_tasks, m_columnStatuses);
    // A list that comes while the cards move takes them on from where they are drawn. While a drop is
    // being made (the host may answer its change of sort order at once), its columns wait for it.
    QList<KanbanColumn *> animated;
    for (int i = 0; i < int(m_columns.size()); ++i) {
        KanbanColumn *column = m_columns[i];
        ListMotion *motion = column->motion();
        if (!motion->isPending() && column->columnTasks() == cards.value(i))
            continue;
        if (motion->isPending() || motion->captureAsDrawn())
            animated.append(column);
    }
    setColumnCards(cards);
    if (m_dropping)
        return;
    for (KanbanColumn *column : std::as_const(animated))
        column->motion()->start(theme::ui::AnimationCurve::easeOut(0.2));
}

TolvuTask *TaskKanbanView::selectedTask() const
{
    return m_selectedTask;
}

void TaskKanbanView::setSelectedTask(TolvuTask *task)
{
    m_selectedTask = task;
}

void TaskKanbanView::setSortOption(TaskSortOption option)
{
    if (m_sortOption == option)
        return;
    m_sortOption = option;
    emit sortOptionChanged(option);
}

void TaskKanbanView::setDraggingTaskID(const std::optional<QUuid> &id)
{
    if (m_draggingTaskID == id)
        return;
    // The card hides as the drag starts, and shows again when it ends without a drop, over 0.2 s. Only
    // the columns that hold the card are laid out again.
    const std::optional<QUuid> previous = m_draggingTaskID;
    TolvuTask *previousTask = draggingTask();
    m_draggingTaskID = id;
    TolvuTask *nextTask = draggingTask();
    m_draggingTaskID = previous;
    QList<KanbanColumn *> concerned;
    for (KanbanColumn *column : std::as_const(m_columns)) {
        const bool holds = (previousTask && column->model()->rowOf(previousTask) >= 0)
                           || (nextTask && column->model()->rowOf(nextTask) >= 0);
        // A task the board cannot find by its id: every column.
        if (holds || (previous && !previousTask) || (id && !nextTask))
            concerned.append(column);
    }
    animateColumns(
        concerned, theme::ui::AnimationCurve::easeOut(0.2),
        [&] {
            m_draggingTaskID = id;
            // The others' rows keep their sizes: they only learn which card is dragged (one dropped
            // into them later shows).
            for (KanbanColumn *column : std::as_const(m_columns))
                column->dragStateChanged(concerned.contains(column));
        },
        [&](KanbanColumn *column) {
            if (id || !previous)
                return;
            // A card back from a cancelled drag slides from the pointer to its place.
            const auto comesBack = [&](TolvuTask *task) {
                QAbstractItemView *list = column->listView();
                const QRect place = list->visualRect(column->model()->index(column->model()->rowOf(task)));
                const QPoint pointer = list->viewport()->mapFromGlobal(QCursor::pos());
                column->motion()->setEnteringFrom(ListMotion::keyOf(task),
                                                  place.translated(0, pointer.y() - place.center().y()));
            };
            if (previousTask) {
                if (column->model()->rowOf(previousTask) >= 0)
                    comesBack(previousTask);
                return;
            }
            for (TolvuTask *task : column->columnTasks()) {
                if (task->id() == *previous)
                    comesBack(task);
            }
        });
}

void TaskKanbanView::setActiveDropTarget(const std::optional<KanbanDropTarget> &target)
{
    if (m_activeDropTarget == target)
        return;
    QList<KanbanColumn *> concerned;
    for (KanbanColumn *column : std::as_const(m_columns)) {
        const QString label = column->headerLabel();
        if ((m_activeDropTarget && m_activeDropTarget->statusLabel == label) ||
            (target && target->statusLabel == label))
            concerned.append(column);
    }
    // The placeholder moves to its place, or leaves, over 0.15 s.
    animateColumns(concerned, theme::ui::AnimationCurve::easeOut(0.15), [&] {
        m_activeDropTarget = target;
        for (KanbanColumn *column : std::as_const(concerned))
            column->dragStateChanged();
    });
}

void TaskKanbanView::clearDragIfCurrent(const QUuid &taskId)
{
    if (m_draggingTaskID == taskId)
        setDraggingTaskID(std::nullopt);
}

bool TaskKanbanView::holdsCard(const TolvuTask *task) const
{
    return std::any_of(m_columns.cbegin(), m_columns.cend(),
                       [task](const KanbanColumn *column) { return column->model()->rowOf(task) >= 0; });
}

TolvuTask *TaskKanbanView::draggingTask() const
{
    if (!m_draggingTaskID)
        return nullptr;
    // The store's id index, not a pass over every task; the one on the board.
    if (model::ModelContext *context = m_taskStore ? m_taskStore->modelContext() : nullptr) {
        for (TolvuTask *candidate : context->withId<TolvuTask>(*m_draggingTaskID)) {
            if (!candidate->isDeleted() && holdsCard(candidate))
                return candidate;
        }
        return nullptr;
    }
    for (const KanbanColumn *column : std::as_const(m_columns)) {
        for (TolvuTask *task : column->columnTasks()) {
            if (task->id() == *m_draggingTaskID)
                return task;
        }
    }
    return nullptr;
}

bool TaskKanbanView::isAnimating() const
{
    return std::any_of(m_columns.cbegin(), m_columns.cend(), [](const KanbanColumn *column) {
        return column->motion()->isRunning() || column->motion()->isPending();
    });
}

void TaskKanbanView::animateColumns(const QList<KanbanColumn *> &columns, const theme::ui::AnimationCurve &curve,
                                    const std::function<void()> &change,
                                    const std::function<void(KanbanColumn *)> &beforeStart)
{
    // A column waiting for a drop's changes moves with the drop.
    QList<KanbanColumn *> animated;
    for (KanbanColumn *column : columns) {
        ListMotion *motion = column->motion();
        if (motion->isPending())
            continue;
        if (motion->capture()) {
            // The placeholder comes down from above as it fades in, and goes back up as it fades out.
            motion->setTransitionOffset(KanbanColumn::placeholderMotionKey, QPoint(0, -kKanbanPlaceholderTravel));
            animated.append(column);
        }
    }
    change();
    for (KanbanColumn *column : std::as_const(animated)) {
        if (beforeStart)
            beforeStart(column);
        column->motion()->start(curve);
    }
}

void TaskKanbanView::prepareDropMotion(KanbanColumn *target, TolvuTask *task)
{
    // Every column, the one dropped on too while its placeholder still moves, from where it is drawn.
    m_dropping = true;
    for (KanbanColumn *column : std::as_const(m_columns)) {
        ListMotion *motion = column->motion();
        if (!motion->captureAsDrawn())
            continue;
        // The dropped card settles where the placeholder stood.
        if (column == target) {
            if (const std::optional<QRect> placeholder = motion->capturedRect(KanbanColumn::placeholderMotionKey))
                motion->setEnteringFrom(ListMotion::keyOf(task), *placeholder);
        }
    }
}

void TaskKanbanView::startDropMotion()
{
    m_dropping = false;
    for (KanbanColumn *column : std::as_const(m_columns))
        column->motion()->startLater(theme::ui::AnimationCurve::easeOut(0.25));
}

void TaskKanbanView::rebuildColumnsIfNeeded()
{
    const QList<StatusDefinition *> statuses = boardStatuses();
    if (statuses == m_columnStatuses && !m_columns.isEmpty()) {
        distributeTasks();
        return;
    }
    m_columnStatuses = statuses;
    // Later: the change may come from inside a column's own signal.
    for (KanbanColumn *column : std::as_const(m_columns)) {
        m_stripLayout->removeWidget(column);
        column->hide();
        column->disconnect(this);
        column->deleteLater();
    }
    m_columns.clear();
    for (int i = 0; i < int(statuses.size()); ++i) {
        auto *column = new KanbanColumn(this, statuses[i], i == 0, m_theme, m_documents, m_strip);
        column->installEventFilter(this);
        column->listView()->viewport()->installEventFilter(this);
        for (QWidget *part : column->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly)) {
            if (part != column->listView())
                part->installEventFilter(this);
        }
        column->model()->setOrder([this](const TolvuTask *a, const TolvuTask *b) { return cardPrecedes(a, b); });
        connect(column, &KanbanColumn::toggleRequested, this, &TaskKanbanView::toggle);
        connect(column, &KanbanColumn::cardTapped, this, &TaskKanbanView::cardTapped);
        m_stripLayout->insertWidget(i, column);
        m_columns.append(column);
    }
    layoutColumns();
    distributeTasks();
}

void TaskKanbanView::distributeTasks()
{
    // One pass over the tasks for every column, unless the caller made it.
    setColumnCards(m_givenColumns ? *std::exchange(m_givenColumns, std::nullopt)
                                  : boardColumnTasks(m_tasks, m_columnStatuses));
}

void TaskKanbanView::setColumnCards(const QList<QList<TolvuTask *>> &cards)
{
    for (int i = 0; i < int(m_columns.size()); ++i)
        m_columns[i]->setColumnTasks(cards.value(i), m_columnStatuses);
}

void TaskKanbanView::layoutColumns()
{
    m_columnWidth = kanbanColumnWidth(width(), int(m_columnStatuses.size()));
    for (KanbanColumn *column : std::as_const(m_columns))
        column->setColumnWidth(m_columnWidth);
}

void TaskKanbanView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layoutColumns();
}

void TaskKanbanView::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        applyColors();
}

bool TaskKanbanView::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::Wheel: {
        const auto *wheel = static_cast<QWheelEvent *>(event);
        // Over a card list the wheel scrolls the cards; a wheel over the rest of the board (a
        // header, a column's edge, the space between columns) moves the board sideways. A list at
        // its end passes the wheel on to its column: it stays the list's.
        const auto *widget = static_cast<QWidget *>(watched);
        const QPoint global = widget->mapToGlobal(wheel->position().toPoint());
        bool overBoard = true;
        for (const KanbanColumn *column : std::as_const(m_columns)) {
            const QWidget *cards = column->listView();
            if (cards->isVisible() && cards->rect().contains(cards->mapFromGlobal(global)))
                overBoard = false;
        }
        const int delta = sidewaysWheelDelta(wheel, overBoard);
        if (delta == 0)
            return false;
        scrollSideways(delta);
        return true;
    }
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        const auto *drag = static_cast<QDropEvent *>(event);
        const auto *widget = static_cast<QWidget *>(watched);
        followDragAt(widget->mapTo(m_scroll->viewport(), drag->position().toPoint()));
        return false;
    }
    case QEvent::DragLeave:
    case QEvent::Drop:
        stopEdgeScroll();
        return false;
    default:
        return false;
    }
}

int TaskKanbanView::sidewaysWheelDelta(const QWheelEvent *wheel, bool overBoard)
{
    const QPoint angle = wheel->angleDelta();
    const QPoint pixels = wheel->pixelDelta();
    const bool pixelsGiven = !pixels.isNull();
    // A sideways wheel or trackpad swipe.
    if (angle.x() != 0 && qAbs(angle.x()) >= qAbs(angle.y()))
        return pixelsGiven ? pixels.x() : wheelPixels(angle.x());
    if (angle.y() == 0)
        return 0;
    if ((wheel->modifiers() & Qt::ShiftModifier) || overBoard)
        return pixelsGiven ? pixels.y() : wheelPixels(angle.y());
    return 0;
}

int TaskKanbanView::wheelPixels(int angle)
{
    // One notch of 120 eighths of a degree moves as far as the wheel moves a list.
    return angle * QApplication::wheelScrollLines() * kKanbanWheelLinePixels / 120;
}

void TaskKanbanView::scrollSideways(int delta)
{
    QScrollBar *bar = m_scroll->horizontalScrollBar();
    bar->setValue(bar->value() - delta);
}

void TaskKanbanView::followDragAt(const QPoint &point)
{
    const int width = m_scroll->viewport()->width();
    int direction = 0;
    if (point.x() < kKanbanEdgeScrollZone)
        direction = -1;
    else if (point.x() > width - kKanbanEdgeScrollZone)
        direction = 1;
    if (direction == 0) {
        stopEdgeScroll();
        return;
    }
    const bool started = m_edgeDirection == 0;
    m_edgeDirection = direction;
    if (started) {
        scrollSideways(-direction * kKanbanEdgeScrollStep);
        // Held at the edge, the board keeps moving until the card leaves the edge or is dropped.
        m_edgeTimer.startRepeating(kKanbanEdgeScrollIntervalMs,
                                   [this] { scrollSideways(-m_edgeDirection * kKanbanEdgeScrollStep); });
    }
}

void TaskKanbanView::stopEdgeScroll()
{
    m_edgeDirection = 0;
    m_edgeTimer.stop();
}

void TaskKanbanView::applyColors()
{
    const theme::DesignTokens &tokens = m_theme ? m_theme->tokens() : theme::DesignTokens::standard();
    QPalette background = palette();
    background.setColor(QPalette::Window, theme::ui::resolvedColor(tokens.colors.backgroundSecondary, palette()));
    m_scroll->viewport()->setAutoFillBackground(true);
    m_scroll->viewport()->setPalette(background);
    m_strip->setAutoFillBackground(true);
    m_strip->setPalette(background);
    QColor thumb = theme::ui::resolvedColor(tokens.colors.textPrimary, palette());
    QColor pressed = thumb;
    thumb.setAlphaF(0.28f);
    pressed.setAlphaF(0.45f);
    m_scroll->horizontalScrollBar()->setStyleSheet(theme::ui::scrollBarStyleSheet(Qt::Horizontal, thumb, pressed));
    for (KanbanColumn *column : std::as_const(m_columns))
        column->update();
}

void TaskKanbanView::taskStoreChanged(const model::StoreChange &change)
{
    if (!m_followsStores)
        return;
    change.forEachWritten<TolvuTask>([this](TolvuTask *task, int column) { taskWritten(task, column); });
    change.forEachWritten<StatusDefinition>(
        [this](StatusDefinition *status, int column) { statusWritten(status, column); });
    applyPendingChanges();
}

void TaskKanbanView::documentStoreChanged(const model::StoreChange &change)
{
    if (!m_followsStores)
        return;
    if (change.written.isEmpty())
        return;
    m_repaintAll = true;
    applyPendingChanges();
}

void TaskKanbanView::taskWritten(TolvuTask *task, int column)
{
    // Looked for once for all the task's written columns.
    auto known = m_shownTasks.constFind(task);
    if (known == m_shownTasks.constEnd()) {
        bool shown = false;
        for (const KanbanColumn *c : std::as_const(m_columns))
            shown = shown || c->model()->rowOf(task) >= 0;
        known = m_shownTasks.insert(task, shown);
    }
    if (!*known)
        return;
    const auto reorder = [this, task] {
        m_statusTasks.insert(task);
        m_reorderedTasks.insert(task);
    };
    switch (column) {
    case TolvuTask::StatusColumn: m_statusTasks.insert(task); break;
    case TolvuTask::SortOrderColumn:
    case TolvuTask::CreatedAtColumn: reorder(); break;
    case TolvuTask::DueDateColumn:
        if (m_sortOption == TaskSortOption::dueDate)
            reorder();
        m_changedTasks.insert(task);
        break;
    case TolvuTask::TitleColumn:
        if (m_sortOption == TaskSortOption::alphabetical)
            reorder();
        m_remeasureTasks.insert(task);
        break;
    case TolvuTask::BodyColumn: m_remeasureTasks.insert(task); break;
    default: m_changedTasks.insert(task); break;
    }
}

void TaskKanbanView::statusWritten(StatusDefinition *status, int column)
{
    if (!m_columnStatuses.contains(status))
        return;
    // A label decides which cards a column holds; colours and order are read while painting.
    if (column == StatusDefinition::LabelColumn)
        m_membershipDirty = true;
    m_repaintAll = true;
}

void TaskKanbanView::applyPendingChanges()
{
    // A few status writes (a tick, a status chosen) move their cards alone; a new order, a drop being
    // made or many writes deal every task again.
    if (!m_membershipDirty && !m_statusTasks.isEmpty()) {
        if (m_dropping || m_statusTasks.size() > kMaxMovedCards)
            m_membershipDirty = true;
        for (TolvuTask *task : std::as_const(m_statusTasks)) {
            if (m_membershipDirty || !moveCard(task, m_reorderedTasks.contains(task))) {
                m_membershipDirty = true;
                break;
            }
        }
    }
    // The host's list in its order again before every task is dealt anew.
    if (m_membershipDirty && !m_reorderedTasks.isEmpty())
        std::stable_sort(m_tasks.begin(), m_tasks.end(),
                         [this](const TolvuTask *a, const TolvuTask *b) { return hostPrecedes(a, b); });
    m_statusTasks.clear();
    m_reorderedTasks.clear();
    m_shownTasks.clear();
    if (m_membershipDirty)
        distributeWithMotion();
    for (KanbanColumn *column : std::as_const(m_columns)) {
        bool remeasured = false;
        for (const TolvuTask *task : std::as_const(m_remeasureTasks)) {
            if (!remeasured && column->model()->rowOf(task) >= 0) {
                column->taskChanged(task, true);
                remeasured = true;
            }
        }
        if (!remeasured && !m_membershipDirty) {
            for (const TolvuTask *task : std::as_const(m_changedTasks))
                column->taskChanged(task, false);
        }
        if (m_repaintAll) {
            column->update();
            column->listView()->viewport()->update();
        }
    }
    m_membershipDirty = false;
    m_repaintAll = false;
    m_changedTasks.clear();
    m_remeasureTasks.clear();
}

bool TaskKanbanView::moveCard(TolvuTask *task, bool reordered)
{
    if (m_columns.isEmpty() || m_columns.size() != m_columnStatuses.size())
        return false;
    QList<int> targets;
    for (int i = 0; i < int(m_columnStatuses.size()); ++i) {
        if (m_columnStatuses[i]->label() == task->status())
            targets.append(i);
    }
    // A status that names no column shows in the first.
    if (targets.isEmpty())
        targets.append(0);
    QList<KanbanColumn *> leaving;
    QList<std::pair<KanbanColumn *, int>> entering;
    QList<std::pair<KanbanColumn *, int>> moving;
    for (int i = 0; i < int(m_columns.size()); ++i) {
        KanbanColumn *column = m_columns[i];
        const int row = column->model()->rowOf(task);
        const bool belongs = targets.contains(i);
        if (row >= 0 && !belongs) {
            leaving.append(column);
        } else if (row < 0 && belongs) {
            entering.append({column, cardPlace(column->columnTasks(), task)});
        } else if (row >= 0 && reordered) {
            const int place = cardPlace(column->columnTasks(), task, row);
            if (place != row)
                moving.append({column, place});
        }
    }
    if (reordered)
        placeInTasks(task, true);
    // The cards move over 0.2 s, as after a new distribution.
    QList<KanbanColumn *> animated;
    const auto capture = [&animated](KanbanColumn *column) {
        ListMotion *motion = column->motion();
        if (!animated.contains(column) && (motion->isPending() || motion->captureAsDrawn()))
            animated.append(column);
    };
    for (KanbanColumn *column : std::as_const(leaving))
        capture(column);
    for (const auto &[column, place] : std::as_const(entering))
        capture(column);
    for (const auto &[column, place] : std::as_const(moving))
        capture(column);
    for (KanbanColumn *column : std::as_const(leaving))
        column->removeCard(task);
    for (const auto &[column, place] : std::as_const(entering))
        column->insertCard(task, place);
    for (const auto &[column, place] : std::as_const(moving))
        column->moveCard(task, place);
    for (KanbanColumn *column : std::as_const(animated))
        column->motion()->start(theme::ui::AnimationCurve::easeOut(0.2));
    return true;
}

bool TaskKanbanView::followShownTasks(const QList<TolvuTask *> &arriving, const QList<TolvuTask *> &leaving)
{
    if (arriving.size() + leaving.size() > kMaxMovedCards || m_columns.isEmpty()
        || m_columns.size() != m_columnStatuses.size())
        return false;
    QList<KanbanColumn *> animated;
    for (KanbanColumn *column : std::as_const(m_columns)) {
        ListMotion *motion = column->motion();
        if (motion->isPending() || motion->captureAsDrawn())
            animated.append(column);
    }
    for (TolvuTask *task : leaving) {
        placeInTasks(task, false);
        for (KanbanColumn *column : std::as_const(m_columns))
            column->removeCard(task);
    }
    for (TolvuTask *task : arriving) {
        placeInTasks(task, true);
        bool placed = false;
        for (int i = 0; i < int(m_columns.size()); ++i) {
            if (m_columnStatuses[i]->label() != task->status())
                continue;
            m_columns[i]->insertCard(task, cardPlace(m_columns[i]->columnTasks(), task));
            placed = true;
        }
        // A status that names no column shows in the first.
        if (!placed)
            m_columns[0]->insertCard(task, cardPlace(m_columns[0]->columnTasks(), task));
    }
    for (KanbanColumn *column : std::as_const(animated))
        column->motion()->start(theme::ui::AnimationCurve::easeOut(0.2));
    return true;
}

int TaskKanbanView::cardPlace(const QList<TolvuTask *> &cards, const TolvuTask *task, int skip) const
{
    // A binary search over the other cards, which are in their order.
    int low = 0;
    int high = int(cards.size()) - (skip >= 0 ? 1 : 0);
    while (low < high) {
        const int middle = low + (high - low) / 2;
        const TolvuTask *card = cards.at(skip >= 0 && middle >= skip ? middle + 1 : middle);
        if (cardPrecedes(card, task))
            low = middle + 1;
        else
            high = middle;
    }
    return low;
}

void TaskKanbanView::placeInTasks(TolvuTask *task, bool shown)
{
    // One pass over the addresses and a move of the list's tail: no task read but those the binary
    // search passes.
    const qsizetype at = m_tasks.indexOf(task);
    if (at >= 0)
        m_tasks.removeAt(at);
    if (!shown)
        return;
    const auto place = std::upper_bound(m_tasks.begin(), m_tasks.end(), task,
                                        [this](const TolvuTask *a, const TolvuTask *b) { return hostPrecedes(a, b); });
    m_tasks.insert(place, task);
}

bool TaskKanbanView::hostPrecedes(const TolvuTask *a, const TolvuTask *b) const
{
    // The sort option's key, as the host sorts by it...
    switch (m_sortOption) {
    case TaskSortOption::newest: {
        const qint64 x = -a->createdAt().toMSecsSinceEpoch();
        const qint64 y = -b->createdAt().toMSecsSinceEpoch();
        if (x != y)
            return x < y;
        break;
    }
    case TaskSortOption::alphabetical: {
        if (!m_collator) {
            m_collator = std::make_unique<QCollator>(QLocale());
            m_collator->setCaseSensitivity(Qt::CaseInsensitive);
        }
        if (const int order = m_collator->compare(a->title(), b->title()); order != 0)
            return order < 0;
        break;
    }
    case TaskSortOption::manual:
        if (a->sortOrder() != b->sortOrder())
            return a->sortOrder() < b->sortOrder();
        break;
    case TaskSortOption::dueDate: {
        const auto due = [](const TolvuTask *t) {
            const std::optional<QDateTime> &date = t->dueDate();
            return date ? date->toMSecsSinceEpoch() : std::numeric_limits<qint64>::max();
        };
        if (const qint64 x = due(a), y = due(b); x != y)
            return x < y;
        break;
    }
    }
    // ...then the store's order: sortOrder, newest first (an invalid date as the oldest), the row.
    if (a->sortOrder() != b->sortOrder())
        return a->sortOrder() < b->sortOrder();
    const auto created = [](const TolvuTask *t) {
        return t->createdAt().isValid() ? t->createdAt().toMSecsSinceEpoch() : std::numeric_limits<qint64>::min();
    };
    if (const qint64 x = created(a), y = created(b); x != y)
        return x > y;
    return a->rowKey() < b->rowKey();
}

bool TaskKanbanView::cardPrecedes(const TolvuTask *a, const TolvuTask *b) const
{
    if (a->sortOrder() != b->sortOrder())
        return a->sortOrder() < b->sortOrder();
    return hostPrecedes(a, b);
}

void TaskKanbanView::toggle(TolvuTask *task)
{
    if (m_reconciler && task)
        m_reconciler->toggleTask(task, !task->checked(), lifecycle::StoreRefresh::Skip);
}

void TaskKanbanView::cardTapped(TolvuTask *task)
{
    m_selectedTask = task;
    emit selectedTaskChanged(task);
}

} // namespace tolvu::tasks
