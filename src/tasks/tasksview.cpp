#include "tasksview.h"

#include "listmotion.h"

#include "taskdetailsheet.h"
#include "taskkanbanview.h"
#include "tasklistdelegate.h"
#include "tasklistmodel.h"
#include "tasklistview.h"

#include <core/clock.h>
#include <core/uuid.h>
#include <lifecycle/taskreconciler.h>
#include <model/authmanagerinterface.h>
#include <model/document.h>
#include <model/documentstore.h>
#include <model/modelcontext.h>
#include <model/statusdefinition.h>
#include <model/taskstore.h>
#include <model/tolvutask.h>
#include <model/workspace.h>
#include <theme/ui/textcontrast.h>
#include <theme/contrast.h>
#include <theme/thememanager.h>
#include <theme/ui/symbolicon.h>
#include <theme/ui/viewstyle.h>

#include <QActionGroup>
#include <QButtonGroup>
#include <QElapsedTimer>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QResizeEvent>
#include <QScopedValueRollback>
#include <QStackedWidget>
#include <QStyle>
#include <QStyleOptionToolButton>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

namespace tolvu::tasks {

using namespace theme::ui;
using model::TolvuTask;

namespace {

// Beyond this many tasks written in one turn the list is built again rather than followed row by row.
constexpr int kMaxFollowedWrites = 200;

QColor tokenColor(const theme::ThemeManager *manager, theme::DynamicColor theme::ColorTokens::*token,
                  const QPalette &palette, QPalette::ColorRole fallback)
{
    if (!manager)
        return palette.color(fallback);
    return resolvedColor(manager->tokens().colors.*token, palette);
}

// The platform accent in the palette's highlight, or the custom accent: what the palette carries.
QColor accentOf(const QPalette &palette)
{
    return resolvedColor(theme::DynamicColor::accent(), palette);
}

// A text button of the header that can fall back to its symbol alone: it needs only the symbol's room.
class FoldingToolButton final : public QToolButton
{
public:
    using QToolButton::QToolButton;

    void setFolded(bool folded)
    {
        const Qt::ToolButtonStyle style = folded ? Qt::ToolButtonIconOnly : Qt::ToolButtonTextBesideIcon;
        if (toolButtonStyle() == style)
            return;
        setToolButtonStyle(style);
        // The words it no longer shows stay as its tooltip.
        if (folded && toolTip().isEmpty()) {
            setToolTip(text());
            m_ownToolTip = true;
        } else if (!folded && m_ownToolTip) {
            setToolTip({});
            m_ownToolTip = false;
        }
    }

    QSize minimumSizeHint() const override
    {
        QStyleOptionToolButton option;
        initStyleOption(&option);
        option.toolButtonStyle = Qt::ToolButtonIconOnly;
        option.rect.setSize(option.iconSize);
        const QSize symbol = style()->sizeFromContents(QStyle::CT_ToolButton, &option, option.iconSize, this);
        return {qMin(symbol.width(), sizeHint().width()), sizeHint().height()};
    }

private:
    bool m_ownToolTip = false;
};

// The header row: where its words do not fit, its text buttons show their symbols alone, the first
// named first, and the title gives way last.
class TasksHeader final : public QWidget
{
public:
    using QWidget::QWidget;

    void setFoldingButtons(const QList<FoldingToolButton *> &buttons)
    {
        m_buttons = buttons;
        fold();
    }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QWidget::resizeEvent(event);
        fold();
    }

    void changeEvent(QEvent *event) override
    {
        QWidget::changeEvent(event);
        if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
            fold();
    }

private:
    void fold()
    {
        if (!layout() || m_folding)
            return;
        const QScopedValueRollback folding(m_folding, true);
        for (qsizetype folded = 0; folded <= m_buttons.size(); ++folded) {
            for (qsizetype i = 0; i < m_buttons.size(); ++i)
                m_buttons[i]->setFolded(i < folded);
            if (layout()->sizeHint().width() <= width())
                break;
        }
    }

    QList<FoldingToolButton *> m_buttons;
    bool m_folding = false;
};

} // namespace

// ---- Empty states --------------------------------------------------------------------------------

TasksEmptyStateView::TasksEmptyStateView(const QString &symbol, const QString &title, const QString &description,
                                         const QString &buttonText, ButtonStyle buttonStyle, QWidget *parent)
    : QWidget(parent), m_buttonStyle(buttonStyle)
{
    auto *layout = new QVBoxLayout(this);
    layout->setSpacing(8);
    layout->addStretch(1);
    layout->addWidget(symbolLabel(symbol, 44, secondaryColor(palette()), this), 0, Qt::AlignHCenter);
    layout->addSpacing(4);
    m_title = styledLabel(title, TextStyle::Title2, {}, this, QFont::Bold);
    m_title->setAlignment(Qt::AlignCenter);
    layout->addWidget(m_title, 0, Qt::AlignHCenter);
    m_description = styledLabel(description, TextStyle::Body, secondaryColor(palette()), this);
    m_description->setAlignment(Qt::AlignCenter);
    m_description->setWordWrap(true);
    // At most 340 wide, centred; narrower it wraps to the width there is. Unaligned, so that the
    // column gives it the height its lines take at that width.
    m_description->setMaximumWidth(340);
    layout->addWidget(m_description);
    layout->addSpacing(8);
    auto *button = new QPushButton(buttonText, this);
    button->setObjectName(QStringLiteral("emptyStateButton"));
    button->setCursor(Qt::PointingHandCursor);
    m_button = button;
    connect(button, &QPushButton::clicked, this, &TasksEmptyStateView::buttonClicked);
    layout->addWidget(button, 0, Qt::AlignHCenter);
    layout->addStretch(1);
}

QString TasksEmptyStateView::title() const { return m_title->text(); }

QString TasksEmptyStateView::description() const { return m_description->text(); }

void TasksEmptyStateView::setAccent(const QColor &accent)
{
    if (m_buttonStyle != ButtonStyle::Prominent)
        return;
    const QColor pressed = accent.darker(115);
    // The accent stays; the text takes the ink that reads on it.
    m_button->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %3; border: none;"
                                           " border-radius: 6px; padding: 5px 14px; font-weight: 600; }"
                                           "QPushButton:pressed { background: %2; color: %4; }")
                                .arg(cssRgba(accent), cssRgba(pressed), cssRgba(theme::inkOn(accent)),
                                     cssRgba(theme::inkOn(pressed))));
}

// ---- TasksView --------------------------------------------------------------------------------

TasksView::TasksView(model::TaskStore *taskStore, model::DocumentStore *documentStore,
                     lifecycle::TaskReconciler *taskReconciler, theme::ThemeManager *themeManager,
                     model::AuthManagerInterface *authManager, QWidget *parent)
    : QWidget(parent), m_taskStore(taskStore), m_documentStore(documentStore), m_taskReconciler(taskReconciler),
      m_themeManager(themeManager), m_authManager(authManager)
{
    setObjectName(QStringLiteral("tasksView"));
    setAutoFillBackground(true);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto *header = new TasksHeader(this);
    header->setObjectName(QStringLiteral("tasksHeader"));
    buildHeader(header);
    header->setFoldingButtons({static_cast<FoldingToolButton *>(m_optionsButton),
                               static_cast<FoldingToolButton *>(m_newTaskButton)});
    layout->addWidget(header);

    m_stack = new QStackedWidget(this);
    m_noTasks = new TasksEmptyStateView(
        QStringLiteral("checkmark.square"), QStringLiteral("No Tasks"),
        QStringLiteral("Tasks from your documents will appear here.\nYou can also create standalone tasks."),
        QStringLiteral("New Task"), TasksEmptyStateView::ButtonStyle::Prominent, m_stack);
    m_noTasks->setObjectName(QStringLiteral("noTasks"));
    connect(m_noTasks, &TasksEmptyStateView::buttonClicked, this, &TasksView::createNewTask);
    m_noMatching = new TasksEmptyStateView(QStringLiteral("line.3.horizontal.decrease.circle"),
                                           QStringLiteral("No Matching Tasks"),
                                           QStringLiteral("No tasks match the current filter."),
                                           QStringLiteral("Show All Tasks"), TasksEmptyStateView::ButtonStyle::Plain,
                                           m_stack);
    m_noMatching->setObjectName(QStringLiteral("noMatchingTasks"));
    connect(m_noMatching, &TasksEmptyStateView::buttonClicked, this, &TasksView::showAllTasks);

    m_boardHost = new QWidget(m_stack);
    m_boardHost->setObjectName(QStringLiteral("boardHost"));
    auto *boardLayout = new QVBoxLayout(m_boardHost);
    boardLayout->setContentsMargins(0, 0, 0, 0);

    m_listModel = new TaskListModel(this);
    m_list = new TaskListView(m_stack);
    m_listDelegate = new TaskListDelegate(taskStore, documentStore, themeManager, m_list);
    m_list->setItemDelegate(m_listDelegate);
    m_list->setModel(m_listModel);
    connect(m_list, &TaskListView::toggleRequested, this, &TasksView::toggleTask);
    connect(m_list, &TaskListView::taskClicked, this, &TasksView::setSelectedTask);
    connect(m_list, &TaskListView::documentHeaderClicked, this, &TasksView::selectDocument);

    m_buildingPage = new QWidget(m_stack);
    m_buildingPage->setObjectName(QStringLiteral("tasksBuilding"));
    for (QWidget *page : {static_cast<QWidget *>(m_noTasks), static_cast<QWidget *>(m_noMatching), m_boardHost,
                          static_cast<QWidget *>(m_list), m_buildingPage})
        m_stack->addWidget(page);
    layout->addWidget(m_stack, 1);

    if (m_taskStore) {
        connect(m_taskStore, &model::TaskStore::tasksChanged, this, [this] {
            m_storeIndex.clear();
            m_storeLookups = 0;
            forgetShown();
            scheduleRebuild();
        });
        // A few tasks moved in the store's order: the writes that moved them follow in the store's
        // change, and the content follows them there.
        connect(m_taskStore, &model::TaskStore::tasksMoved, this, [this] {
            m_storeIndex.clear();
            m_storeLookups = 0;
        });
        connect(m_taskStore, &model::TaskStore::statusesChanged, this, [this] {
            forgetShown();
            scheduleRebuild();
        });
        connect(m_taskStore, &model::StoreScope::changed, this, &TasksView::taskStoreChanged);
    }
    if (m_documentStore)
        connect(m_documentStore, &model::StoreScope::changed, this, &TasksView::documentStoreChanged);
    if (m_documentStore)
        connect(m_documentStore, &model::DocumentStore::documentsChanged, this, [this] {
            // The list's sections follow the documents.
            m_shown.hasGroups = false;
            m_wider.hasGroups = false;
            restartSections();
            if (m_viewMode == TaskViewMode::list)
                scheduleRebuild();
            else
                m_list->viewport()->update();
        });
    if (m_documentStore)
        connect(m_documentStore, &model::DocumentStore::workspacesChanged, this, [this] {
            m_list->viewport()->update();
        });
    if (m_themeManager)
        connect(m_themeManager, &theme::ThemeManager::tokensChanged, this, &TasksView::applyColors);
    applyColors();
    syncOptionControls();
    rebuildNow();
}

TasksView::~TasksView()
{
    // The sheet saves waiting text as it goes, which reaches this view: close it while the view is whole.
    delete m_sheet.data();
}

void TasksView::buildHeader(QWidget *header)
{
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(16, 10, 12, 10);
    row->setSpacing(10);
    m_title = new ElidedLabel(QStringLiteral("Tasks"), header);
    applyTextStyle(m_title, TextStyle::Title2, {}, QFont::Bold);
    m_title->setObjectName(QStringLiteral("tasksTitle"));
    row->addWidget(m_title);
    row->addStretch(1);

    // The "View" picker: two segments of symbols, 80 points wide.
    auto *picker = new QWidget(header);
    picker->setObjectName(QStringLiteral("viewPicker"));
    picker->setAccessibleName(QStringLiteral("View"));
    picker->setFixedWidth(80);
    auto *segments = new QHBoxLayout(picker);
    segments->setContentsMargins(0, 0, 0, 0);
    segments->setSpacing(0);
    auto *group = new QButtonGroup(picker);
    group->setExclusive(true);
    const auto segment = [&](TaskViewMode mode, const QString &symbol) {
        auto *button = new QToolButton(picker);
        button->setObjectName(QStringLiteral("viewMode") + rawValue(mode));
        button->setCheckable(true);
        button->setIcon(iconForSymbol(symbol));
        button->setToolTip(rawValue(mode));
        button->setAccessibleName(rawValue(mode));
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        button->setAutoRaise(false);
        group->addButton(button);
        segments->addWidget(button);
        connect(button, &QToolButton::clicked, this, [this, mode] { setViewMode(mode); });
        return button;
    };
    m_listButton = segment(TaskViewMode::list, QStringLiteral("list.bullet"));
    m_kanbanButton = segment(TaskViewMode::kanban, QStringLiteral("rectangle.split.3x1"));
    row->addWidget(picker);

    m_optionsButton = new FoldingToolButton(header);
    m_optionsButton->setObjectName(QStringLiteral("optionsButton"));
    m_optionsButton->setText(QStringLiteral("Options"));
    m_optionsButton->setIcon(iconForSymbol(QStringLiteral("ellipsis.circle")));
    m_optionsButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_optionsButton->setPopupMode(QToolButton::InstantPopup);
    m_optionsButton->setAutoRaise(true);
    // The menu indicator is hidden.
    m_optionsButton->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; width: 0px; }"));
    buildOptionsMenu();
    m_optionsButton->setMenu(m_optionsMenu);
    row->addWidget(m_optionsButton);

    m_newTaskButton = new FoldingToolButton(header);
    m_newTaskButton->setObjectName(QStringLiteral("newTaskButton"));
    m_newTaskButton->setText(QStringLiteral("New Task"));
    m_newTaskButton->setToolTip(QStringLiteral("New Task"));
    m_newTaskButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_newTaskButton->setAutoRaise(true);
    m_newTaskButton->setCursor(Qt::PointingHandCursor);
    connect(m_newTaskButton, &QToolButton::clicked, this, &TasksView::createNewTask);
    row->addWidget(m_newTaskButton);
}

void TasksView::buildOptionsMenu()
{
    m_optionsMenu = new QMenu(this);
    m_optionsMenu->setObjectName(QStringLiteral("optionsMenu"));
    const auto section = [this](const QString &title, const QString &pickerName, const QStringList &choices,
                                const std::function<void(int)> &choose) {
        m_optionsMenu->addSection(title);
        auto *group = new QActionGroup(m_optionsMenu);
        group->setObjectName(pickerName);
        group->setExclusive(true);
        for (int i = 0; i < choices.size(); ++i) {
            QAction *action = m_optionsMenu->addAction(choices.at(i));
            action->setCheckable(true);
            group->addAction(action);
            connect(action, &QAction::triggered, this, [choose, i] { choose(i); });
        }
        return group;
    };
    QStringList sorts, filters, dates;
    for (TaskSortOption option : allCases<TaskSortOption>())
        sorts.append(rawValue(option));
    for (TaskFilterOption option : allCases<TaskFilterOption>())
        filters.append(rawValue(option));
    for (CompletedDateFilter filter : allCases<CompletedDateFilter>())
        dates.append(rawValue(filter));
    m_sortGroup = section(QStringLiteral("Sort By"), QStringLiteral("Sort"), sorts,
                          [this](int i) { setSortOption(allCases<TaskSortOption>().at(i)); });
    m_filterGroup = section(QStringLiteral("Filter"), QStringLiteral("Filter"), filters,
                            [this](int i) { setFilterOption(allCases<TaskFilterOption>().at(i)); });
    m_dateGroup = section(QStringLiteral("Show Completed From"), QStringLiteral("Completed Date"), dates,
                          [this](int i) { setCompletedDateFilter(allCases<CompletedDateFilter>().at(i)); });
}

void TasksView::syncOptionControls()
{
    m_listButton->setChecked(m_viewMode == TaskViewMode::list);
    m_kanbanButton->setChecked(m_viewMode == TaskViewMode::kanban);
    const auto check = [](QActionGroup *group, int index) {
        const QList<QAction *> actions = group->actions();
        for (int i = 0; i < actions.size(); ++i)
            actions.at(i)->setChecked(i == index);
    };
    check(m_sortGroup, int(allCases<TaskSortOption>().indexOf(m_options.sortOption)));
    check(m_filterGroup, int(allCases<TaskFilterOption>().indexOf(m_options.filterOption)));
    check(m_dateGroup, int(allCases<CompletedDateFilter>().indexOf(m_options.completedDateFilter)));
}

QAbstractButton *TasksView::viewModeButton(TaskViewMode mode) const
{
    return mode == TaskViewMode::list ? m_listButton : m_kanbanButton;
}

void TasksView::applyColors()
{
    if (m_applyingColors)
        return;
    m_applyingColors = true;
    QPalette pal = palette();
    // The scheme comes from what the view inherits: its own window colour is the one set here.
    pal.setColor(QPalette::Window, tokenColor(m_themeManager, &theme::ColorTokens::backgroundPrimary,
                                              theme::ui::inheritedPalette(this), QPalette::Base));
    setPalette(pal);
    const QColor accent = accentOf(pal);
    const QColor accentText = theme::ui::readableText(accent, pal.color(QPalette::Window), m_newTaskButton->font());
    m_newTaskButton->setIcon(iconForSymbol(QStringLiteral("plus"), accentText));
    m_newTaskButton->setStyleSheet(QStringLiteral("QToolButton { color: %1; }").arg(cssRgba(accentText)));
    m_noTasks->setAccent(accent);
    m_list->viewport()->update();
    m_applyingColors = false;
}

void TasksView::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        applyColors();
}

void TasksView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Built afresh when shown: changes waited while it was hidden, and the completed-date window
    // moves with the day.
    rebuild();
}

bool TasksView::isDeferring() const
{
    // A hidden view (not yet shown, or another detail shown in its host) follows nothing until shown.
    return !isVisible();
}

void TasksView::rebuildNow()
{
    if (isDeferring())
        m_needsRebuild = true;
    else
        rebuild();
}

void TasksView::taskStoreChanged(const model::StoreChange &change)
{
    // What the last build kept stays while only what the cards draw was written (a title under
    // another sort, a body, tags): a switch between list and board then takes it as it is.
    const auto isTask = [](const model::ModelObject *o) { return &o->schema() == &TolvuTask::staticSchema(); };
    bool kept = true;
    change.forEachWritten<TolvuTask>([this, &kept](TolvuTask *task, int column) {
        kept = kept && !shapesShown(column);
        taskWritten(task, column);
    });
    if (!kept || std::any_of(change.inserted.cbegin(), change.inserted.cend(), isTask)
        || std::any_of(change.removed.cbegin(), change.removed.cend(), isTask)
        || change.touches<model::StatusDefinition>())
        forgetShown();
    if (change.touches<model::StatusDefinition>()) {
        m_list->viewport()->update();
        if (m_board)
            m_board->update();
    }
    // The view is current on the store's turn.
    applyIfAsked();
}

void TasksView::documentStoreChanged(const model::StoreChange &change)
{
    // A document that came or went for good changes the title of a section whose document is not
    // listed (the trashed title, or none).
    const auto isDocument = [](const model::ModelObject *o) { return &o->schema() == &model::Document::staticSchema(); };
    if (std::any_of(change.inserted.cbegin(), change.inserted.cend(), isDocument) ||
        std::any_of(change.removed.cbegin(), change.removed.cend(), isDocument)) {
        m_shown.hasGroups = false;
        m_wider.hasGroups = false;
        restartSections();
    }
    change.forEachWritten<model::Document>(
        [this](model::Document *document, int column) { documentWritten(document, column); });
    if (change.touches<model::Workspace>()) {
        m_list->viewport()->update();
        if (m_board)
            m_board->update();
    }
    applyIfAsked();
}

bool TasksView::shapesShown(int column) const
{
    switch (column) {
    case TolvuTask::TitleColumn: return m_options.sortOption == TaskSortOption::alphabetical;
    case TolvuTask::DueDateColumn: return m_options.sortOption == TaskSortOption::dueDate;
    case TolvuTask::SourceDocumentIdColumn:
    case TolvuTask::CheckedColumn:
    case TolvuTask::CompletedAtColumn:
    case TolvuTask::IsDeletedColumn:
    case TolvuTask::CreatedAtColumn:
    case TolvuTask::SortOrderColumn:
    case TolvuTask::StatusColumn:
    case TolvuTask::OwnerIdColumn: return true;
    default: return false;
    }
}

void TasksView::taskWritten(TolvuTask *task, int column)
{
    switch (column) {
    case TolvuTask::SourceDocumentIdColumn:
        m_orderDirty.insert(task);
        m_placeDirty.insert(task);
        m_countsDirty = true;
        m_countAll = true;
        break;
    case TolvuTask::CheckedColumn:
    case TolvuTask::IsDeletedColumn:
        m_countsDirty = true;
        m_placeDirty.insert(task);
        if (task->sourceDocumentId())
            m_countDocuments.insert(*task->sourceDocumentId());
        else
            m_countAll = true;
        break;
    case TolvuTask::CompletedAtColumn:
        m_placeDirty.insert(task);
        break;
    case TolvuTask::TitleColumn:
    case TolvuTask::DueDateColumn: {
        // A title or a due date orders only under its own sort; elsewhere it is drawn anew.
        const bool orders = column == TolvuTask::TitleColumn ? m_options.sortOption == TaskSortOption::alphabetical
                                                             : m_options.sortOption == TaskSortOption::dueDate;
        if (!orders) {
            m_lookDirty.insert(task);
            break;
        }
        m_placeDirty.insert(task);
        m_orderDirty.insert(task);
        break;
    }
    case TolvuTask::CreatedAtColumn:
    case TolvuTask::SortOrderColumn:
        m_placeDirty.insert(task);
        m_orderDirty.insert(task);
        break;
    default:
        m_lookDirty.insert(task);
        break;
    }
    scheduleUpdate();
}

void TasksView::documentWritten(model::Document *document, int column)
{
    if (column != model::Document::TitleColumn && column != model::Document::PlainTextColumn)
        return;
    // The sections' titles and their order.
    m_shown.hasGroups = false;
    m_wider.hasGroups = false;
    restartSections();
    // Titles order the sections of the list; a write that leaves the shown title (typing in the
    // document's body) moves nothing. Elsewhere a document only shows in the cards.
    if (m_content == Content::List && m_listModel->isTitleStale(document->id()))
        scheduleRebuild();
    else
        m_list->viewport()->update();
}

void TasksView::scheduleRebuild()
{
    m_needsRebuild = true;
    scheduleUpdate();
}

void TasksView::scheduleUpdate()
{
    m_changesAsked = true;
    m_update.schedule();
}

void TasksView::applyIfAsked()
{
    if (m_changesAsked)
        applyChanges();
}

void TasksView::clearCounts()
{
    m_countsDirty = false;
    m_countAll = false;
    m_countDocuments.clear();
}

void TasksView::applyPendingChanges()
{
    applyChanges();
}

QList<TolvuTask *> TasksView::storeTasks() const
{
    return m_taskStore ? m_taskStore->tasks() : QList<TolvuTask *>();
}

void TasksView::applyChanges()
{
    m_changesAsked = false;
    if (isDeferring()) {
        m_needsRebuild = m_needsRebuild || !m_placeDirty.isEmpty() || m_countsDirty;
        m_placeDirty.clear();
        m_orderDirty.clear();
        m_lookDirty.clear();
        clearCounts();
        return;
    }
    const bool structural = !m_placeDirty.isEmpty() || m_countsDirty;
    if (m_needsRebuild || m_placeDirty.size() > kMaxFollowedWrites ||
        (structural && (m_content == Content::NoTasks || m_content == Content::NoMatchingTasks))) {
        rebuild();
        return;
    }
    if (m_content == Content::List) {
        if (!applyListChanges()) {
            rebuild();
            return;
        }
    } else if (m_content == Content::Kanban) {
        applyBoardChanges();
    }
    m_placeDirty.clear();
    m_orderDirty.clear();
    m_lookDirty.clear();
    clearCounts();
}

bool TasksView::passes(TolvuTask *task) const
{
    if (storeIndexOf(task) < 0)
        return false;
    return !filteredTasks({task}, m_options, core::Clock::currentTime()).isEmpty();
}

int TasksView::storeIndexOf(TolvuTask *task) const
{
    // The tasks of an action or two are looked for in the list itself: a pass over its addresses
    // costs far less than an index of a million tasks, which many look-ups pay for.
    if (m_storeIndex.isEmpty() && ++m_storeLookups <= 16)
        return int(storeTasks().indexOf(task));
    if (m_storeIndex.isEmpty()) {
        const QList<TolvuTask *> tasks = storeTasks();
        m_storeIndex.reserve(tasks.size());
        for (int i = 0; i < tasks.size(); ++i)
            m_storeIndex.insert(tasks.at(i), i);
        m_indexedTasks += tasks.size();
    }
    return m_storeIndex.value(task, -1);
}

bool TasksView::applyListChanges()
{
    for (TolvuTask *task : std::as_const(m_lookDirty)) {
        if (!m_placeDirty.contains(task))
            m_listModel->taskChanged(task);
    }
    for (TolvuTask *task : std::as_const(m_placeDirty)) {
        const bool listed = m_listModel->rowOf(task) >= 0;
        const bool shown = passes(task);
        if (listed && shown && !m_orderDirty.contains(task)) {
            m_listModel->taskChanged(task);
            continue;
        }
        if (listed)
            m_listModel->removeTask(task);
        if (shown && !insertIntoList(task))
            return false;
    }
    model::ModelContext *context = m_taskStore ? m_taskStore->modelContext() : nullptr;
    if (m_countAll || !context) {
        if (m_countsDirty)
            m_listModel->setOpenCounts(OpenTaskCounts(storeTasks()));
    } else {
        // A document's tasks come from the context's index: no pass over every task.
        for (const QUuid &documentId : std::as_const(m_countDocuments)) {
            int open = 0;
            for (const TolvuTask *task :
                 context->indexed<TolvuTask>(TolvuTask::SourceDocumentIdColumn, documentId))
                open += !task->checked() && storeIndexOf(const_cast<TolvuTask *>(task)) >= 0 ? 1 : 0;
            m_listModel->setGroupOpenCount(core::uuidText(documentId), open);
        }
    }
    // The last row left: the empty state decides.
    return m_listModel->rowCount() > 0;
}

bool TasksView::insertIntoList(TolvuTask *task)
{
    const QString groupId = task->sourceDocumentId() ? core::uuidText(*task->sourceDocumentId())
                                                     : QString(kStandaloneGroupId);
    const int header = m_listModel->headerRowOfGroup(groupId);
    if (header < 0)
        return false; // a new section: its place among the sections comes from the grouping
    QList<TolvuTask *> tasks = m_listModel->sectionTasks(header);
    tasks.append(task);
    // The store's order first, so that the stable sort breaks ties as the full list does; each task's
    // place looked up once.
    QList<std::pair<int, TolvuTask *>> placed;
    placed.reserve(tasks.size());
    for (TolvuTask *each : std::as_const(tasks))
        placed.append({storeIndexOf(each), each});
    std::sort(placed.begin(), placed.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    for (qsizetype i = 0; i < placed.size(); ++i)
        tasks[i] = placed.at(i).second;
    const QList<TolvuTask *> sorted = sortedTasks(tasks, m_options.sortOption);
    m_listModel->insertTask(task, header, int(sorted.indexOf(task)));
    return true;
}

void TasksView::applyBoardChanges()
{
    // The board follows its tasks' fields itself (a toggled card changes column there, a new order
    // moves it); a task that comes or goes with the filter is handed to it alone, or with too many
    // of them the board is given its list again.
    // The board finds a card by the binary search of its column: no set of every card is made.
    if (!m_board) {
        rebuild();
        return;
    }
    QList<TolvuTask *> arriving;
    QList<TolvuTask *> leaving;
    for (TolvuTask *task : std::as_const(m_placeDirty)) {
        const bool onBoard = m_board->holdsCard(task);
        if (passes(task) != onBoard)
            (onBoard ? leaving : arriving).append(task);
    }
    if (arriving.isEmpty() && leaving.isEmpty())
        return;
    // The last card gone: the empty state says so.
    if (!m_board->followShownTasks(arriving, leaving) || m_board->tasks().isEmpty()) {
        rebuild();
        return;
    }
    m_boardList = m_board->tasks();
    m_boardTasks.clear();
    m_boardTasksMade = false;
    m_boardLookups = 0;
}

namespace {

bool sameOptions(const TaskListOptions &a, const TaskListOptions &b)
{
    return a.filterDocumentId == b.filterDocumentId && a.filterOption == b.filterOption
           && a.completedDateFilter == b.completedDateFilter && a.sortOption == b.sortOption;
}

// Whether every task the options `narrower` show is among those `wider` shows, in the same order.
bool narrows(const TaskListOptions &narrower, const std::optional<QDateTime> &narrowerCutoff,
             const TaskListOptions &wider, const std::optional<QDateTime> &widerCutoff)
{
    if (narrower.sortOption != wider.sortOption)
        return false;
    if (wider.filterDocumentId && narrower.filterDocumentId != wider.filterDocumentId)
        return false;
    if (wider.filterOption != TaskFilterOption::all && narrower.filterOption != wider.filterOption)
        return false;
    // A later start of the completed-date window shows fewer of the completed tasks.
    return !widerCutoff || (narrowerCutoff && *narrowerCutoff >= *widerCutoff);
}

} // namespace

const TasksView::Shown *TasksView::keptFor(const std::optional<QDateTime> &cutoff) const
{
    for (const Shown *kept : {&m_shown, &m_wider}) {
        if (kept->valid && kept->cutoff == cutoff && sameOptions(kept->options, m_options))
            return kept;
    }
    return nullptr;
}

TasksView::ShownOrigin TasksView::shownFromKept(Shown &next, const QDateTime &now) const
{
    const std::optional<QDateTime> cutoff = cutoffDate(m_options.completedDateFilter, now);
    if (const Shown *kept = keptFor(cutoff)) {
        next = *kept;
        return kept == &m_shown ? ShownOrigin::Kept : ShownOrigin::Wider;
    }
    next = {};
    next.valid = true;
    next.options = m_options;
    next.cutoff = cutoff;
    next.hasCounts = m_shown.hasCounts;
    next.counts = m_shown.counts;
    if (!m_shown.valid || !narrows(m_options, cutoff, m_shown.options, m_shown.cutoff))
        return ShownOrigin::Full;
    // The filter keeps the order it is handed: the narrower list, and each board column, are what the
    // wider ones keep. One document's tasks come from the context's index, filtered alone: the kept
    // lists are then passed over by address, without reading their tasks.
    std::optional<QSet<const TolvuTask *>> ofDocument;
    model::ModelContext *context = m_taskStore ? m_taskStore->modelContext() : nullptr;
    if (context && m_options.filterDocumentId && *m_options.filterDocumentId != standaloneFilterId()) {
        const QList<TolvuTask *> own = filteredTasks(
            context->indexed<TolvuTask>(TolvuTask::SourceDocumentIdColumn, *m_options.filterDocumentId), m_options,
            now);
        ofDocument.emplace(own.cbegin(), own.cend());
    }
    const auto narrowed = [&](const QList<TolvuTask *> &wider) {
        if (!ofDocument)
            return filteredTasks(wider, m_options, now);
        QList<TolvuTask *> kept;
        if (ofDocument->isEmpty())
            return kept;
        for (TolvuTask *task : wider) {
            if (ofDocument->contains(task))
                kept.append(task);
        }
        return kept;
    };
    next.sorted = narrowed(m_shown.sorted);
    if (m_shown.hasColumns) {
        next.columnStatuses = m_shown.columnStatuses;
        next.columns.reserve(m_shown.columns.size());
        for (const QList<TolvuTask *> &column : std::as_const(m_shown.columns))
            next.columns.append(narrowed(column));
        next.hasColumns = true;
    }
    return ShownOrigin::Narrowed;
}

void TasksView::keepShown(Shown &&next, ShownOrigin origin)
{
    switch (origin) {
    case ShownOrigin::Narrowed: m_wider = std::move(m_shown); break;
    case ShownOrigin::Kept: break;
    case ShownOrigin::Wider:
    case ShownOrigin::Full: m_wider = {}; break;
    }
    m_shown = std::move(next);
}

QList<TaskGroup> TasksView::sectionsOf(const QList<TolvuTask *> &sorted) const
{
    const QList<model::Document *> documents =
        m_documentStore ? m_documentStore->documents() : QList<model::Document *>();
    QList<TaskGroup> groups = groupedTasks(sorted, documents);
    nameTrashedSections(groups);
    return groups;
}

void TasksView::nameTrashedSections(QList<TaskGroup> &groups) const
{
    for (TaskGroup &group : groups) {
        if (!group.isUnavailable() || !m_documentStore)
            continue;
        if (const model::Document *trashed = m_documentStore->trashedDocumentWithId(*group.documentId))
            group.trashedTitle = trashedDocumentTitle(*trashed);
    }
}

void TasksView::takeShown(const QList<TolvuTask *> &tasks, const QDateTime &now)
{
    Shown next;
    const ShownOrigin origin = shownFromKept(next, now);
    if (origin == ShownOrigin::Full)
        next.sorted = sortedTasks(filteredTasks(tasks, m_options, now), m_options.sortOption);
    keepShown(std::move(next), origin);
}

bool TasksView::isOnBoard(const TolvuTask *task)
{
    // A few tasks are looked for in the list itself: a set of a million cards costs more than a few
    // passes over their addresses.
    if (!m_boardTasksMade && ++m_boardLookups <= 8)
        return m_boardList.contains(const_cast<TolvuTask *>(task));
    if (!m_boardTasksMade) {
        m_boardTasks = QSet<const TolvuTask *>(m_boardList.cbegin(), m_boardList.cend());
        m_boardTasksMade = true;
        m_indexedTasks += m_boardList.size();
    }
    return m_boardTasks.contains(task);
}

bool TasksView::shownFits(const QDateTime &now) const
{
    const std::optional<QDateTime> cutoff = cutoffDate(m_options.completedDateFilter, now);
    const Shown *kept = keptFor(cutoff);
    const bool board = m_viewMode == TaskViewMode::kanban;
    if (!kept) {
        // A narrower filter is taken out of the list and the columns kept: a pass over those only.
        return board && m_shown.valid && m_shown.hasColumns && m_shown.columnStatuses == columnStatusesNow()
               && narrows(m_options, cutoff, m_shown.options, m_shown.cutoff);
    }
    if (kept->sorted.isEmpty())
        return true;
    if (board)
        return kept->hasColumns && kept->columnStatuses == columnStatusesNow();
    return kept->hasGroups && kept->hasCounts;
}

QList<model::StatusDefinition *> TasksView::columnStatusesNow() const
{
    if (m_board)
        return m_board->columnStatuses();
    return boardStatuses(m_taskStore ? m_taskStore->statuses() : QList<model::StatusDefinition *>());
}

void TasksView::cancelBuild()
{
    m_build = {};
}

void TasksView::restartSections()
{
    // The sections under way read the documents of their start: they start again with the ones now.
    if (!m_build.active)
        return;
    m_build.grouping.reset();
    m_build.next.hasGroups = false;
    m_build.next.groups = {};
    if (m_build.step > 3)
        m_build.step = 3;
}

bool TasksView::buildSlice(qsizetype size, const std::function<void(qsizetype, qsizetype)> &work)
{
    // Chunks of a few thousand tasks until the turn has had its share of time (or the slice set).
    constexpr qsizetype chunk = 16'384;
    constexpr qint64 turnBudgetNs = 30'000'000;
    const qsizetype start = m_build.done;
    QElapsedTimer turn;
    turn.start();
    do {
        const qsizetype end = std::min(size, m_build.done + (m_buildSlice > 0 ? m_buildSlice : chunk));
        work(m_build.done, end);
        m_build.done = end;
    } while (m_build.done < size && m_buildSlice == 0 && turn.nsecsElapsed() < turnBudgetNs);
    m_largestBuildSlice = std::max(m_largestBuildSlice, m_build.done - start);
    if (m_build.done < size)
        return false;
    m_build.done = 0;
    return true;
}

bool TasksView::buildParts(const std::function<bool(qsizetype)> &part)
{
    constexpr qsizetype chunk = 16'384;
    constexpr qint64 turnBudgetNs = 30'000'000;
    if (m_buildSlice > 0) {
        m_largestBuildSlice = std::max(m_largestBuildSlice, m_buildSlice);
        return part(m_buildSlice);
    }
    QElapsedTimer turn;
    turn.start();
    bool done = false;
    do {
        done = part(chunk);
    } while (!done && turn.nsecsElapsed() < turnBudgetNs);
    return done;
}

void TasksView::startStepwiseBuild(const QList<TolvuTask *> &tasks)
{
    m_build = {};
    m_build.active = true;
    m_build.generation = m_generation;
    m_build.tasks = tasks;
    // The first build shows a blank page meanwhile; a later one leaves the content shown before.
    if (m_stack->currentWidget() == m_noTasks || m_stack->currentWidget() == m_noMatching)
        m_stack->setCurrentWidget(m_buildingPage);
    QTimer::singleShot(0, this, [this, generation = m_generation] {
        if (m_build.active && m_build.generation == generation)
            buildStep();
    });
}

void TasksView::buildStep()
{
    if (!m_build.active)
        return;
    if (isDeferring()) {
        cancelBuild();
        m_needsRebuild = true;
        return;
    }
    if (m_build.generation != m_generation) {
        // What it was built from was let go meanwhile.
        startStepwiseBuild(storeTasks());
        return;
    }
    Shown &next = m_build.next;
    switch (m_build.step) {
    case 0:
        // The tasks of the options: out of what was kept, or out of every task.
        m_build.now = core::Clock::currentTime();
        m_build.origin = shownFromKept(next, m_build.now);
        m_build.step = m_build.origin == ShownOrigin::Full ? 1 : 3;
        break;
    case 1:
        // The filter, a slice of the tasks a turn; it keeps their order.
        if (buildSlice(m_build.tasks.size(), [this](qsizetype from, qsizetype to) {
                m_build.filtered.append(
                    filteredTasks(m_build.tasks.sliced(from, to - from), m_options, m_build.now));
            }))
            m_build.step = 2;
        break;
    case 2:
        // The sort, a part a turn.
        if (!m_build.sort)
            m_build.sort = std::make_shared<SlicedTaskSort>(std::exchange(m_build.filtered, {}), m_options.sortOption);
        if (!buildParts([sort = m_build.sort](qsizetype budget) { return sort->step(budget); }))
            break;
        next.sorted = m_build.sort->takeResult();
        m_build.sort.reset();
        m_build.step = 3;
        break;
    case 3:
        if (!next.sorted.isEmpty() && m_viewMode == TaskViewMode::kanban) {
            if (!next.hasColumns || next.columnStatuses != columnStatusesNow()) {
                // The columns, a part a turn; the board shows them as soon as they are made.
                if (!m_build.columns)
                    m_build.columns = std::make_shared<SlicedBoardColumns>(next.sorted, columnStatusesNow());
                if (!buildParts([columns = m_build.columns](qsizetype budget) { return columns->step(budget); }))
                    break;
                next.columnStatuses = m_build.columns->statuses();
                next.columns = m_build.columns->takeResult();
                m_build.columns.reset();
                next.hasColumns = true;
            }
        } else if (!next.sorted.isEmpty() && !next.hasGroups) {
            // The sections, a part a turn.
            if (!m_build.grouping)
                m_build.grouping = std::make_shared<SlicedTaskGrouping>(
                    next.sorted, m_documentStore ? m_documentStore->documents() : QList<model::Document *>());
            if (!buildParts([grouping = m_build.grouping](qsizetype budget) { return grouping->step(budget); }))
                break;
            next.groups = m_build.grouping->takeResult();
            m_build.grouping.reset();
            nameTrashedSections(next.groups);
            next.hasGroups = true;
        }
        m_build.step = 4;
        break;
    case 4:
        // The open counts over every task, a slice a turn.
        if (!next.sorted.isEmpty() && m_viewMode == TaskViewMode::list && !next.hasCounts) {
            if (m_build.done == 0)
                next.counts = OpenTaskCounts();
            if (!buildSlice(m_build.tasks.size(), [&next, this](qsizetype from, qsizetype to) {
                    next.counts.add(m_build.tasks, from, to);
                }))
                break;
            next.hasCounts = true;
        }
        m_build.step = 5;
        break;
    default: {
        // Kept as takeShown() keeps it; rebuild() then takes it as it is, and the content follows.
        keepShown(std::move(next), m_build.origin);
        m_build = {};
        rebuild();
        return;
    }
    }
    QTimer::singleShot(0, this, [this, generation = m_generation] {
        if (m_build.active && m_build.generation == generation)
            buildStep();
        else if (m_build.active)
            startStepwiseBuild(storeTasks());
    });
}

void TasksView::rebuild()
{
    m_needsRebuild = false;
    m_placeDirty.clear();
    m_orderDirty.clear();
    m_lookDirty.clear();
    clearCounts();
    const QList<TolvuTask *> tasks = storeTasks();
    if (tasks.isEmpty()) {
        cancelBuild();
        showContent(Content::NoTasks);
        return;
    }
    const QDateTime now = core::Clock::currentTime();
    if (tasks.size() >= m_stepwiseFrom && !shownFits(now)) {
        // A pass over every task: in steps that let the window answer between them.
        startStepwiseBuild(tasks);
        return;
    }
    cancelBuild();
    takeShown(tasks, now);
    const QList<TolvuTask *> &sorted = m_shown.sorted;
    if (sorted.isEmpty()) {
        showContent(Content::NoMatchingTasks);
        return;
    }
    if (m_viewMode == TaskViewMode::kanban) {
        ensureBoard();
        if (!m_shown.hasColumns || m_shown.columnStatuses != m_board->columnStatuses()) {
            m_shown.columnStatuses = m_board->columnStatuses();
            m_shown.columns = boardColumnTasks(sorted, m_shown.columnStatuses);
            m_shown.hasColumns = true;
        }
        m_boardList = sorted;
        m_boardTasks.clear();
        m_boardTasksMade = false;
        m_boardLookups = 0;
        m_board->setTasks(sorted, m_shown.columns, m_shown.columnStatuses);
        showContent(Content::Kanban);
        return;
    }
    // Keep the task at the top of the list where it was.
    TolvuTask *anchor = nullptr;
    if (m_content == Content::List) {
        const auto [first, last] = m_list->visibleRows();
        for (int r = first; r <= last && !anchor; ++r)
            anchor = m_listModel->taskAt(r);
    }
    if (!m_shown.hasGroups) {
        m_shown.groups = sectionsOf(sorted);
        m_shown.hasGroups = true;
    }
    if (!m_shown.hasCounts) {
        m_shown.counts = OpenTaskCounts(tasks);
        m_shown.hasCounts = true;
    }
    m_listModel->setGroups(m_shown.groups, m_shown.counts);
    showContent(Content::List);
    if (anchor && m_listModel->rowOf(anchor) >= 0)
        m_list->scrollTo(m_listModel->index(m_listModel->rowOf(anchor)), QAbstractItemView::PositionAtTop);
}

void TasksView::showContent(Content content)
{
    m_content = content;
    if (content != Content::Kanban)
        setBoardAside();
    if (content != Content::List && m_listModel->rowCount() > 0)
        m_listModel->setGroups({}, OpenTaskCounts());
    switch (content) {
    case Content::NoTasks: m_stack->setCurrentWidget(m_noTasks); break;
    case Content::NoMatchingTasks: m_stack->setCurrentWidget(m_noMatching); break;
    case Content::Kanban: m_stack->setCurrentWidget(m_boardHost); break;
    case Content::List: m_stack->setCurrentWidget(m_list); break;
    }
}

void TasksView::ensureBoard()
{
    if (m_board) {
        // The board set aside comes back with its columns and measured cards, without a drag.
        if (m_boardAside) {
            m_boardAside = false;
            m_board->setFollowsStores(true);
            m_board->setDraggingTaskID(std::nullopt);
            m_board->setActiveDropTarget(std::nullopt);
            m_board->setSortOption(m_options.sortOption);
            m_board->setSelectedTask(m_selectedTask);
            m_board->setSelectedDocumentIDs(m_selectedDocumentIDs);
        }
        return;
    }
    // A board made anew starts without a drag.
    m_board = new TaskKanbanView(m_taskStore, m_taskReconciler, m_themeManager, m_documentStore, m_boardHost);
    m_board->setSortOption(m_options.sortOption);
    m_board->setSelectedTask(m_selectedTask);
    m_board->setSelectedDocumentIDs(m_selectedDocumentIDs);
    m_boardHost->layout()->addWidget(m_board);
    connect(m_board, &TaskKanbanView::selectedTaskChanged, this, &TasksView::setSelectedTask);
    // The board sets the sort order (to manual after a drop); the list uses it too.
    connect(m_board, &TaskKanbanView::sortOptionChanged, this, &TasksView::setSortOption);
}

void TasksView::setBoardAside()
{
    m_boardList.clear();
    m_boardTasks.clear();
    m_boardTasksMade = false;
    if (!m_board || m_boardAside)
        return;
    // Kept for the next switch to the board, with its cards: it follows nothing meanwhile, and is
    // handed the tasks again before it shows, when only the columns that differ change.
    m_boardAside = true;
    m_board->setFollowsStores(false);
}

void TasksView::setSelectedDocumentIDs(const QSet<QUuid> &ids)
{
    m_selectedDocumentIDs = ids;
    if (m_board)
        m_board->setSelectedDocumentIDs(ids);
}

void TasksView::setFilterDocumentId(const std::optional<QUuid> &id)
{
    if (m_options.filterDocumentId == id)
        return;
    m_options.filterDocumentId = id;
    rebuildNow();
}

void TasksView::setViewMode(TaskViewMode mode)
{
    if (m_viewMode != mode) {
        m_viewMode = mode;
        // Switching the mode fills the content afresh; the board's columns are kept.
        rebuildNow();
        emit optionsChanged();
    }
    syncOptionControls();
}

void TasksView::setSortOption(TaskSortOption option)
{
    if (m_options.sortOption != option) {
        m_options.sortOption = option;
        if (m_board)
            m_board->setSortOption(option);
        rebuildNow();
        emit optionsChanged();
    }
    syncOptionControls();
}

void TasksView::setFilterOption(TaskFilterOption option)
{
    if (m_options.filterOption != option) {
        m_options.filterOption = option;
        rebuildNow();
        emit optionsChanged();
    }
    syncOptionControls();
}

void TasksView::setCompletedDateFilter(CompletedDateFilter filter)
{
    if (m_options.completedDateFilter != filter) {
        m_options.completedDateFilter = filter;
        rebuildNow();
        emit optionsChanged();
    }
    syncOptionControls();
}

void TasksView::setSelectedTask(TolvuTask *task)
{
    if (m_selectedTask == task)
        return;
    m_selectedTask = task;
    if (m_board)
        m_board->setSelectedTask(task);
    presentSheet();
    emit selectedTaskChanged(task);
}

TaskDetailSheet *TasksView::detailSheet() const { return m_sheet.data(); }

void TasksView::presentSheet()
{
    if (m_sheet && m_sheet->task() == m_selectedTask.data())
        return;
    if (TaskDetailSheet *previous = m_sheet.data()) {
        m_sheet = nullptr;
        previous->close();
    }
    if (!m_selectedTask)
        return;
    auto *sheet = new TaskDetailSheet(m_selectedTask, m_taskStore, m_documentStore, m_taskReconciler, m_themeManager,
                                      m_windowOpener, this);
    m_sheet = sheet;
    connect(sheet, &QDialog::finished, this, [this, sheet] {
        sheet->deleteLater();
        if (m_sheet != sheet)
            return;
        m_sheet = nullptr;
        setSelectedTask(nullptr);
    });
    sheet->open();
}

void TasksView::createNewTask()
{
    if (!m_taskReconciler)
        return;
    const std::optional<QString> owner = m_authManager ? m_authManager->currentUserId() : std::nullopt;
    TolvuTask *task = m_taskReconciler->createStandaloneTask(QStringLiteral("New Task"), std::nullopt,
                                                             QStringLiteral("To Do"), owner);
    setSelectedTask(task);
}

void TasksView::toggleTask(TolvuTask *task)
{
    if (!task || !m_taskReconciler)
        return;
    // The store is written at once; the rows change, move or leave over 0.2 s as the list follows.
    ListMotion *motion = m_content == Content::List ? m_list->motion() : nullptr;
    if (motion && motion->capture()) {
        motion->setSymbolSwap(ListMotion::keyOf(task));
        // A row that leaves (a ticked task under "Incomplete Only") fades out showing its new check,
        // not the hovered circle of the picture taken before the click.
        const model::ModelPointer<TolvuTask> toggled(task);
        motion->setLeavingItemPainter(
            [list = QPointer<TaskListView>(m_list), toggled](QPainter *painter, quintptr, const QRect &rect) {
                return list && toggled && list->paintCard(painter, rect, *toggled);
            });
    }
    m_taskReconciler->toggleTask(task, !task->checked(), lifecycle::StoreRefresh::Skip);
    if (motion)
        motion->startLater(theme::ui::AnimationCurve::easeInOut(0.2));
}

void TasksView::selectDocument(const QUuid &documentId)
{
    setSelectedDocumentIDs({documentId});
    emit selectedDocumentIDsChanged(m_selectedDocumentIDs);
}

void TasksView::showAllTasks()
{
    // All time as well: with the filter alone, tasks completed before today stay hidden and the empty
    // state would stay.
    m_options.filterOption = TaskFilterOption::all;
    m_options.completedDateFilter = CompletedDateFilter::allTime;
    syncOptionControls();
    rebuildNow();
    emit optionsChanged();
}

} // namespace tolvu::tasks
