/*
 * Shows the user's teams in a scrolling page, with the selected team's detail below the list.
 * Showing the page asks the service for the teams, and its change signal, like those of the
 * sign-in state, leads to rebuild(). That method replaces the list on each call but keeps the
 * detail section, so a redraw neither loses its state nor loads its members again. The selection
 * is held as an id and matched against the current teams each time, so it does not depend on a
 * particular team object staying alive.
 */
#include "teamsettingsview.h"

#include "memberrow.h"
#include "teamdetailsection.h"
#include "teamsheets.h"

#include <model/authmanagerinterface.h>
#include <model/organization.h>
#include <sharing/organizationservice.h>
#include <theme/ui/symbolicon.h>
#include <theme/ui/viewstyle.h>

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QShowEvent>
#include <QVBoxLayout>

namespace tolvu::sharing::ui {

TeamSettingsView::TeamSettingsView(OrganizationService *orgService, model::AuthManagerInterface *authManager,
                                   QWidget *parent)
    : QWidget(parent), m_orgService(orgService), m_authManager(authManager)
{
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *page = new QWidget(scroll);
    // The background of every settings page.
    page->setAutoFillBackground(true);
    page->setBackgroundRole(QPalette::AlternateBase);
    m_layout = new QVBoxLayout(page);
    m_layout->setContentsMargins(20, 20, 20, 20);
    m_layout->setSpacing(16);
    // The stretch stays last and pushes everything to the top. The list and the detail are
    // inserted before it at positions 0 and 1.
    m_layout->addStretch();
    scroll->setWidget(page);
    outer->addWidget(scroll);
    if (orgService)
        connect(orgService, &OrganizationService::organizationsChanged, this, &TeamSettingsView::rebuild);
    if (model::AuthManagerSignals *announcer = authManager ? authManager->authSignals() : nullptr) {
        connect(announcer, &model::AuthManagerSignals::authStateChanged, this, &TeamSettingsView::rebuild);
        connect(announcer, &model::AuthManagerSignals::currentUserChanged, this, &TeamSettingsView::rebuild);
    }
    rebuild();
}

// Without an auth manager the page counts as signed out.
bool TeamSettingsView::isSignedIn() const
{
    return m_authManager && m_authManager->authState() == model::AuthState::authenticated;
}

void TeamSettingsView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Shows that come from the window system, such as restoring a minimized window, do not fetch
    // again.
    if (!event->spontaneous())
        loadTeams();
}

void TeamSettingsView::loadTeams()
{
    if (m_orgService)
        m_orgService->fetchOrganizations();
}

// At most one team is open. With A open, choosing B replaces the id and the detail switches to B;
// choosing B again clears the id and the detail is removed.
void TeamSettingsView::toggleSelection(const QUuid &teamId)
{
    if (m_selectedOrgId == teamId)
        m_selectedOrgId.reset();
    else
        m_selectedOrgId = teamId;
    rebuild();
}

void TeamSettingsView::openCreateSheet()
{
    // The sheet deletes itself on closing and the guarded pointer becomes null, so only one can be
    // open at a time.
    if (m_createSheet)
        return;
    m_createSheet = new CreateTeamSheet(m_orgService, this);
    m_createSheet->setAttribute(Qt::WA_DeleteOnClose);
    m_createSheet->setModal(true);
    m_createSheet->open();
}

void TeamSettingsView::rebuild()
{
    if (m_content) {
        m_content->hide();
        // A click on a team row arrives here through toggleSelection() while that row, a child of
        // this content, is still handling it. Deleting the content at once would destroy the row
        // and its callback in mid-call.
        m_content->deleteLater();
    }
    m_rows.clear();
    m_signInLine = nullptr;
    m_noTeams = nullptr;
    m_createButton = nullptr;
    m_content = new QWidget(this);
    auto *layout = new QVBoxLayout(m_content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(16);
    m_layout->insertWidget(0, m_content);

    if (!isSignedIn()) {
        // The detail is not part of the content and has to be removed separately; its guarded
        // pointer then reads null. The selected id is kept, so the same team opens again after
        // signing in if it is still listed.
        delete m_detail;
        auto *group = new QFrame(m_content);
        group->setFrameShape(QFrame::StyledPanel);
        auto *row = new QHBoxLayout(group);
        row->setContentsMargins(12, 10, 12, 10);
        row->addWidget(theme::ui::symbolLabel(QStringLiteral("exclamationmark.triangle.fill"), 16,
                                              QColor(0xFF, 0xCC, 0x00), group));
        m_signInLine = theme::ui::styledLabel(QStringLiteral("Sign in to create or join teams"),
                                              theme::ui::TextStyle::Body, theme::ui::secondaryColor(palette()), group);
        row->addWidget(m_signInLine);
        row->addStretch();
        layout->addWidget(group);
        return;
    }

    layout->addWidget(theme::ui::styledLabel(QStringLiteral("My Teams"), theme::ui::TextStyle::Headline, {}, m_content));
    auto *group = new QFrame(m_content);
    group->setFrameShape(QFrame::StyledPanel);
    auto *groupLayout = new QVBoxLayout(group);
    groupLayout->setContentsMargins(12, 8, 12, 8);
    const QList<model::Organization *> teams = m_orgService ? m_orgService->organizations() : QList<model::Organization *>{};
    model::Organization *open = nullptr;
    for (model::Organization *org : teams) {
        const QUuid id = org->id();
        const bool selected = m_selectedOrgId == id;
        // Only the first match becomes the open team. If the ids were A, B, B with B selected, the
        // second row would be drawn open and the third closed.
        if (selected && !open)
            open = org;
        // The callback captures the id by value and not the team, so it does not rely on the team
        // object when clicked.
        auto *row = new TeamRow(org, selected && open == org, [this, id] { toggleSelection(id); }, group);
        m_rows.append(row);
        groupLayout->addWidget(row);
    }
    if (teams.isEmpty()) {
        m_noTeams = theme::ui::styledLabel(QStringLiteral("No teams yet"), theme::ui::TextStyle::Body,
                                           theme::ui::secondaryColor(palette()), group);
        groupLayout->addWidget(m_noTeams);
    }
    m_createButton = new QPushButton(theme::ui::iconForSymbol(QStringLiteral("plus.circle")),
                                     QStringLiteral("Create Team"), group);
    m_createButton->setFlat(true);
    connect(m_createButton, &QPushButton::clicked, this, &TeamSettingsView::openCreateSheet);
    groupLayout->addWidget(m_createButton, 0, Qt::AlignLeft);
    layout->addWidget(group);

    // The open team's detail lives on across redraws; switching teams loads the other team's members.
    if (open && m_orgService) {
        if (m_detail) {
            m_detail->setOrg(open);
        } else {
            // Made without a parent; inserting it into the layout below hands it to the page.
            m_detail = new TeamDetailSection(open, m_orgService, m_authManager);
        }
        // Inserting a widget that is already in the layout moves it, so the detail ends up
        // directly under the new list on each redraw.
        m_layout->insertWidget(1, m_detail);
        // For a new section on a visible page this brings the show event that loads its members. A
        // section already visible gets no further event.
        m_detail->show();
    } else {
        // Reached when nothing is selected, when the selected team is no longer in the list, or
        // when the service is gone. Deleting a null pointer does nothing.
        delete m_detail;
    }
}

} // namespace tolvu::sharing::ui
