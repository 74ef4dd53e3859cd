#include "taskkanbanview.h"

#include "taskcard.h"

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

#include <QEvent>
#include <QHBoxLayout>
#include <QListView>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace tolvu::tasks {

using model::StatusDefinition;
using model::TolvuTask;

namespace {

constexpr int kColumnSpacing = 8;
constexpr int kHeaderInsetX = 14;
constexpr int kHeaderInsetY = 8;
constexpr int kHeaderDot = 8;
constexpr int kColumnHeaderSpacing = 6;
constexpr int kCountInsetX = 6;
constexpr int kCountInsetY = 2;
constexpr int kListInsetX = 10;
constexpr int kListInsetBottom = 8;
// The 2-point spacer above the first card plus the 6-point gap after it.
constexpr int kListTop = 2 + 6;
constexpr int kCardGap = 6;
// The end zone under the last card.
constexpr int kEndZone = 40;
constexpr qreal kColumnRadius = 12;

// The card list of a column: the viewport is inset for the spacer above the cards and the end zone
// under them.
class CardList final : public QListView
{
public:
    explicit CardList(QWidget *parent) : QListView(parent) {}
    using QListView::setViewportMargins;
};

} // namespace

// ---- KanbanColumnModel

KanbanColumnModel::KanbanColumnModel(QObject *parent) : QAbstractListModel(parent) {}

void KanbanColumnModel::setTasks(const QList<TolvuTask *> &tasks)
{
    if (tasks == m_tasks)
        return;
    beginResetModel();
    m_tasks = tasks;
    m_rows.clear();
    m_rows.reserve(tasks.size());
    for (int row = 0; row < int(tasks.size()); ++row)
        m_rows.insert(tasks[row], row);
    endResetModel();
}

void KanbanColumnModel::taskChanged(const TolvuTask *task)
{
    const int row = rowOf(task);
    if (row >= 0)
        emit dataChanged(index(row), index(row));
}

int KanbanColumnModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_tasks.size());
}

QVariant KanbanColumnModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_tasks.size())
        return {};
    TolvuTask *task = m_tasks[index.row()];
    switch (role) {
    case TaskCardDelegate::TaskRole: return QVariant::fromValue<QObject *>(task);
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole: return task->title();
    default: return {};
    }
}

Qt::ItemFlags KanbanColumnModel::flags(const QModelIndex &index) const
{
    return index.isValid() ? Qt::ItemIsEnabled : Qt::NoItemFlags;
}

// ---- KanbanColumn

class KanbanColumn::Header final : public QWidget
{
public:
    explicit Header(KanbanColumn *column) : QWidget(column), m_column(column)
    {
        setFixedHeight(QFontMetrics(taskViewFont(13, QFont::DemiBold)).height() + 2 * kHeaderInsetY);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const StatusDefinition *status = m_column->status();
        const QRect inner = rect().adjusted(kHeaderInsetX, kHeaderInsetY, -kHeaderInsetX, -kHeaderInsetY);
        const int centreY = inner.center().y();

        const QFont countFont = taskViewFont(11);
        const QString count = m_column->countText();
        const QFontMetrics countMetrics(countFont);
        const int countWidth = countMetrics.horizontalAdvance(count) + 2 * kCountInsetX;
        const int countHeight = countMetrics.height() + 2 * kCountInsetY;
        const QRect countRect(inner.right() + 1 - countWidth, centreY - countHeight / 2 + 1, countWidth, countHeight);
        painter.setPen(Qt::NoPen);
        painter.setBrush(theme::ui::quaternaryFill(palette()));
        painter.drawRoundedRect(countRect, countHeight / 2.0, countHeight / 2.0);
        painter.setFont(countFont);
        painter.setPen(theme::ui::tertiaryColor(palette()));
        painter.drawText(countRect, Qt::AlignCenter, count);

        painter.setPen(Qt::NoPen);
        painter.setBrush(status ? status->displayColor() : QColor());
        painter.drawEllipse(QRectF(inner.left(), centreY + 0.5 - kHeaderDot / 2.0, kHeaderDot, kHeaderDot));

        const QFont labelFont = taskViewFont(13, QFont::DemiBold);
        const int labelLeft = inner.left() + kHeaderDot + kColumnHeaderSpacing;
        const QRect labelRect(labelLeft, inner.top(), countRect.left() - kColumnHeaderSpacing - labelLeft, inner.height());
        painter.setFont(labelFont);
        painter.setPen(palette().color(QPalette::WindowText));
        painter.drawText(labelRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                         QFontMetrics(labelFont).elidedText(m_column->headerLabel(), Qt::ElideRight, labelRect.width()));
    }

private:
    KanbanColumn *m_column;
};

KanbanColumn::KanbanColumn(StatusDefinition *status, bool includeUnmatched, theme::ThemeManager *theme,
                           model::DocumentStore *documents, QWidget *parent)
    : QWidget(parent), m_status(status), m_includeUnmatched(includeUnmatched), m_theme(theme),
      m_header(new Header(this)), m_list(new CardList(this)), m_model(new KanbanColumnModel(this)),
      m_delegate(new TaskCardDelegate(theme, documents, m_list))
{
    setObjectName(QStringLiteral("KanbanColumn"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(kColumnSpacing);
    layout->addWidget(m_header);
    layout->addWidget(m_list, 1);

    // The card shadow reaches into the gaps between cards: rows overlap it so that the cards
    // themselves are kCardGap apart and kListInsetX from the column's edges.
    const int shadow = TaskCardPainter::shadowMargin(m_delegate->colors(palette()));
    const int vertical = (kCardGap - 2 * shadow) / 2;
    m_delegate->setMargins(QMargins(kListInsetX - shadow, vertical, kListInsetX - shadow, kCardGap - 2 * shadow - vertical));
    m_delegate->setStatuses([this] { return m_statuses; });
    m_list->setItemDelegate(m_delegate);
    m_list->setModel(m_model);
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setFocusPolicy(Qt::NoFocus);
    m_list->setUniformItemSizes(false);
    // Long columns are laid out a batch at a time; only the rows in view are painted.
    m_list->setLayoutMode(QListView::Batched);
    m_list->setBatchSize(200);
    static_cast<CardList *>(m_list)->setViewportMargins(0, kListTop - shadow, 0, kListInsetBottom + kEndZone);
    // The column's own fill shows through the list; the palette's other roles stay the window's, so
    // the cards resolve their colours for its appearance.
    m_list->viewport()->setAutoFillBackground(false);
    m_list->setAutoFillBackground(false);
    QPalette clear = m_list->palette();
    clear.setColor(QPalette::Base, Qt::transparent);
    m_list->setPalette(clear);

    connect(m_delegate, &TaskCardDelegate::toggleRequested, this, &KanbanColumn::toggleRequested);
    connect(m_delegate, &TaskCardDelegate::cardTapped, this, &KanbanColumn::cardTapped);
    if (status)
        connect(status, &model::ModelObject::propertyChanged, m_header, qOverload<>(&QWidget::update));
}

void KanbanColumn::setAllTasks(const QList<TolvuTask *> &allTasks, const QList<StatusDefinition *> &statuses)
{
    m_statuses = statuses;
    const int before = count();
    m_model->setTasks(tasks::columnTasks(m_status ? m_status->label() : QString(), allTasks, statuses,
                                         m_includeUnmatched));
    if (count() != before)
        m_header->update();
    m_list->viewport()->update();
}

void KanbanColumn::setColumnWidth(double width)
{
    setFixedWidth(int(std::round(width)));
}

void KanbanColumn::taskChanged(const TolvuTask *task, bool remeasure)
{
    if (m_model->rowOf(task) < 0)
        return;
    if (remeasure)
        m_list->doItemsLayout();
    else
        m_model->taskChanged(task);
}

StatusDefinition *KanbanColumn::status() const
{
    return m_status;
}

QString KanbanColumn::headerLabel() const
{
    return m_status ? m_status->label() : QString();
}

QString KanbanColumn::countText() const
{
    return locale().toString(count());
}

void KanbanColumn::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const theme::DesignTokens &tokens = m_theme ? m_theme->tokens() : theme::DesignTokens::standard();
    QColor fill = theme::ui::resolvedColor(tokens.colors.backgroundSecondary, palette());
    fill.setAlphaF(fill.alphaF() * 0.5f);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(QRectF(rect()), kColumnRadius, kColumnRadius);
}

// ---- TaskKanbanView

TaskKanbanView::TaskKanbanView(model::TaskStore *taskStore, lifecycle::TaskReconciler *reconciler,
                               theme::ThemeManager *theme, model::DocumentStore *documents, QWidget *parent)
    : QWidget(parent), m_taskStore(taskStore), m_reconciler(reconciler), m_theme(theme), m_documents(documents),
      m_scroll(new QScrollArea(this)), m_strip(new QWidget), m_stripLayout(new QHBoxLayout(m_strip)),
      m_pending(this, [this] { applyPendingChanges(); })
{
    setObjectName(QStringLiteral("TaskKanbanView"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_scroll);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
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
        connect(taskStore, &model::StoreScope::modelContextChanged, this,
                [this] { watchContext(m_taskStore ? m_taskStore->modelContext() : nullptr); });
        watchContext(taskStore->modelContext());
    }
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
    distributeTasks();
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
        auto *column = new KanbanColumn(statuses[i], i == 0, m_theme, m_documents, m_strip);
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
    for (KanbanColumn *column : std::as_const(m_columns))
        column->setAllTasks(m_tasks, m_columnStatuses);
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

void TaskKanbanView::applyColors()
{
    const theme::DesignTokens &tokens = m_theme ? m_theme->tokens() : theme::DesignTokens::standard();
    QPalette background = palette();
    background.setColor(QPalette::Window, theme::ui::resolvedColor(tokens.colors.backgroundSecondary, palette()));
    m_scroll->viewport()->setAutoFillBackground(true);
    m_scroll->viewport()->setPalette(background);
    m_strip->setAutoFillBackground(true);
    m_strip->setPalette(background);
    for (KanbanColumn *column : std::as_const(m_columns))
        column->update();
}

void TaskKanbanView::watchContext(model::ModelContext *context)
{
    if (m_watchedContext == context)
        return;
    if (m_watchedContext)
        disconnect(m_watchedContext, &model::ModelContext::objectWritten, this, &TaskKanbanView::objectWritten);
    m_watchedContext = context;
    if (context)
        connect(context, &model::ModelContext::objectWritten, this, &TaskKanbanView::objectWritten);
}

void TaskKanbanView::objectWritten(model::ModelObject *object, int column)
{
    if (auto *task = qobject_cast<TolvuTask *>(object)) {
        bool shown = false;
        for (const KanbanColumn *c : std::as_const(m_columns))
            shown = shown || c->model()->rowOf(task) >= 0;
        if (!shown)
            return;
        switch (column) {
        case TolvuTask::StatusColumn:
        case TolvuTask::SortOrderColumn: m_membershipDirty = true; break;
        case TolvuTask::TitleColumn:
        case TolvuTask::BodyColumn: m_remeasureTasks.insert(task); break;
        default: m_changedTasks.insert(task); break;
        }
    } else if (auto *status = qobject_cast<StatusDefinition *>(object)) {
        if (!m_columnStatuses.contains(status))
            return;
        // A label decides which cards a column holds; colours and order are read while painting.
        if (column == StatusDefinition::LabelColumn)
            m_membershipDirty = true;
        m_repaintAll = true;
    } else if (qobject_cast<model::Document *>(object) || qobject_cast<model::Workspace *>(object)) {
        // Card meta rows show document titles and workspace names.
        m_repaintAll = true;
    } else {
        return;
    }
    m_pending.schedule();
}

void TaskKanbanView::applyPendingChanges()
{
    if (m_membershipDirty)
        distributeTasks();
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
