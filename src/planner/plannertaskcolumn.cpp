/*
 * Builds the planner's task column: a header with title, new-task button and search field above
 * the task list, which takes the remaining height. The search text and the selection live in the
 * planner state, not here: typing writes to the state, a change made elsewhere comes back into the
 * field, and a tapped task becomes the selected one. The button's icon is redrawn whenever the
 * theme or the palette changes.
 */
#include "plannertaskcolumn.h"

#include "plannerstate.h"
#include "tasklistpanel.h"

#include <theme/thememanager.h>
#include <theme/ui/symbolicon.h>
#include <theme/ui/viewstyle.h>

#include <QEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QToolButton>
#include <QVBoxLayout>

namespace tolvu::planner {

PlannerTaskColumn::PlannerTaskColumn(PlannerState *state, const PlannerServices &services, QWidget *parent)
    : QWidget(parent), m_state(state), m_services(services)
{
    setObjectName(QStringLiteral("plannerColumn"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto *header = new QWidget(this);
    auto *headerLayout = new QVBoxLayout(header);
    headerLayout->setContentsMargins(12, 10, 12, 6);
    headerLayout->setSpacing(8);
    auto *bar = new QHBoxLayout;
    bar->addWidget(theme::ui::styledLabel(QStringLiteral("Planner"), theme::ui::TextStyle::Title2, {}, header,
                                          QFont::Bold));
    bar->addStretch(1);
    m_newTask = new QToolButton(header);
    m_newTask->setObjectName(QStringLiteral("newPlannerTaskButton"));
    m_newTask->setToolTip(QStringLiteral("New Task"));
    m_newTask->setAccessibleName(QStringLiteral("New Task"));
    m_newTask->setAutoRaise(true);
    // Only forwards the click; creating the task is left to whoever connects to newTaskRequested.
    connect(m_newTask, &QToolButton::clicked, this, &PlannerTaskColumn::newTaskRequested);
    bar->addWidget(m_newTask);
    headerLayout->addLayout(bar);
    m_search = new QLineEdit(header);
    m_search->setObjectName(QStringLiteral("plannerSearchField"));
    m_search->setPlaceholderText(QStringLiteral("Search tasks"));
    m_search->setClearButtonEnabled(true);
    headerLayout->addWidget(m_search);
    layout->addWidget(header);

    m_panel = new TaskListPanel(m_state, m_services, this);
    layout->addWidget(m_panel, 1);

    if (m_state) {
        // Filled before the connections are made, so showing the state's present text does not
        // travel back as an edit.
        m_search->setText(m_state->searchText());
        connect(m_search, &QLineEdit::textChanged, m_state, &PlannerState::setSearchText);
        connect(m_state, &PlannerState::searchTextChanged, m_search, [this] {
            // Typing returns here through the state with the text already equal. Without this test
            // setText would run on each keystroke and move the cursor to the end, even when the
            // user types in the middle.
            if (m_search->text() != m_state->searchText())
                m_search->setText(m_state->searchText());
        });
        connect(m_panel, &TaskListPanel::taskTapped, m_state, &PlannerState::setSelectedTask);
    }
    // Without a theme manager the accent is the palette's highlight colour, and changeEvent alone
    // keeps the icon current.
    if (m_services.themeManager) {
        connect(m_services.themeManager, &theme::ThemeManager::tokensChanged, this, &PlannerTaskColumn::applyAccent);
        connect(m_services.themeManager, &theme::ThemeManager::useSystemAccentChanged, this,
                &PlannerTaskColumn::applyAccent);
        connect(m_services.themeManager, &theme::ThemeManager::customAccentColorChanged, this,
                &PlannerTaskColumn::applyAccent);
    }
    // Gives the button its first icon, as the signals above bring one only at the next change; the
    // button must exist by now.
    applyAccent();
}

PlannerTaskColumn::~PlannerTaskColumn() = default;

void PlannerTaskColumn::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // Both the colour scheme and the readable ink are worked out from the palette, so an icon made
    // for the old one may no longer suit its background.
    if (event->type() == QEvent::PaletteChange)
        applyAccent();
}

void PlannerTaskColumn::applyAccent()
{
    // The accent in force: the platform's or the custom colour.
    const QColor accent = m_services.themeManager
                              ? m_services.themeManager->accentColor(theme::ui::schemeOf(palette()))
                              : palette().color(QPalette::Highlight);
    m_newTask->setIcon(
        theme::ui::iconForSymbol(QStringLiteral("plus"), theme::ui::readableInk(accent, palette())));
}

} // namespace tolvu::planner
