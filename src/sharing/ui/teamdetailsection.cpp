/*
 * Draws one team's member list together with the actions that the viewer's role permits.
 * Everything visible hangs under one content widget, which rebuild() discards and makes anew from
 * the service's members and the signed-in user; changes of the members, the user or the team and
 * both ends of a leave or delete request all lead there. Fetching is separate from drawing:
 * loadDetails() only sends the request, and the rows follow when the service reports changed
 * members. Leaving and deleting pass through a confirmation box into one shared routine, whose
 * busy flag the next redraw turns into disabled buttons.
 */
#include "teamdetailsection.h"

#include "memberrow.h"
#include "teamsheets.h"

#include <core/log.h>
#include <model/authmanagerinterface.h>
#include <model/organization.h>
#include <model/teammember.h>
#include <sharing/organizationservice.h>
#include <sharing/teampermissions.h>
#include <theme/ui/symbolicon.h>
#include <theme/ui/viewstyle.h>

#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace tolvu::sharing::ui {

namespace {

QFrame *teamDetailGroup(QWidget *parent)
{
    auto *group = new QFrame(parent);
    group->setFrameShape(QFrame::StyledPanel);
    group->setObjectName(QStringLiteral("teamGroup"));
    return group;
}

} // namespace

// Draws at once from whatever members the service already holds, but sends no request; that waits
// for the first show event.
TeamDetailSection::TeamDetailSection(model::Organization *org, OrganizationService *orgService,
                                     model::AuthManagerInterface *authManager, QWidget *parent)
    : QWidget(parent), m_org(org), m_orgService(orgService), m_authManager(authManager), m_layout(new QVBoxLayout(this))
{
    m_layout->setContentsMargins(0, 0, 0, 0);
    if (orgService)
        connect(orgService, &OrganizationService::currentOrgMembersChanged, this, &TeamDetailSection::rebuild);
    // Both the manager and its signal object may be null. The section then still draws, but does
    // not follow sign-in changes.
    if (model::AuthManagerSignals *announcer = authManager ? authManager->authSignals() : nullptr) {
        connect(announcer, &model::AuthManagerSignals::currentUserChanged, this, &TeamDetailSection::rebuild);
        connect(announcer, &model::AuthManagerSignals::authStateChanged, this, &TeamDetailSection::rebuild);
    }
    rebuild();
}

// The early return matters because the settings page calls this on each of its redraws while a
// team is open: without it, each of those would fetch the members again. A hidden section does not
// load here, since showEvent() does so when it appears.
void TeamDetailSection::setOrg(model::Organization *org)
{
    if (org == m_org)
        return;
    m_org = org;
    rebuild();
    if (isVisible())
        loadDetails();
}

// Empty when the service, the team or the auth manager is missing; rebuild() then draws no role
// badge.
std::optional<model::TeamRole> TeamDetailSection::viewerRole() const
{
    if (!m_orgService || !m_org || !m_authManager)
        return std::nullopt;
    // The namespace must be spelled out, because inside the class the plain name finds this method
    // and hides the free function.
    return sharing::viewerRole(m_orgService->currentOrgMembers(), m_org->id(), m_authManager->currentUserId());
}

void TeamDetailSection::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Spontaneous show events come from the window system, for example when a minimized window is
    // restored. Only a show made by the program loads the members.
    if (!event->spontaneous())
        loadDetails();
}

void TeamDetailSection::loadDetails()
{
    if (!m_orgService || !m_org)
        return;
    m_orgService->fetchOrganizationDetails(m_org->id());
}

// Makes the whole content again instead of patching it, so no widget in it may be kept across a
// call. Sheets and confirmation boxes are children of the section itself and therefore survive.
void TeamDetailSection::rebuild()
{
    if (m_content) {
        // Hiding takes the old content off the screen now, while deleteLater() postpones its
        // destruction to the event loop, so a handler of one of its widgets can still finish.
        m_content->hide();
        m_content->deleteLater();
    }
    // These point into the content just given up. Clearing them first also leaves the accessors
    // empty or null for parts that are not drawn this time, including when there is no team.
    m_rows.clear();
    m_badge = nullptr;
    m_progress = nullptr;
    m_invite = nullptr;
    m_leave = nullptr;
    m_delete = nullptr;
    m_content = new QWidget(this);
    auto *layout = new QVBoxLayout(m_content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(16);
    m_layout->addWidget(m_content);
    if (!m_org)
        return;

    const std::optional<model::TeamRole> role = viewerRole();
    const TeamPermissions permissions = teamPermissions(role);
    const std::optional<QString> userId = m_authManager ? m_authManager->currentUserId() : std::nullopt;

    // Members, with the viewer's role in the header.
    auto *header = new QHBoxLayout;
    header->addWidget(theme::ui::styledLabel(QStringLiteral("Members"), theme::ui::TextStyle::Headline, {}, m_content));
    header->addStretch();
    if (role) {
        m_badge = makeRoleBadge(*role, m_content);
        header->addWidget(m_badge);
    }
    layout->addLayout(header);
    QFrame *members = teamDetailGroup(m_content);
    auto *membersLayout = new QVBoxLayout(members);
    membersLayout->setContentsMargins(12, 8, 12, 8);
    QList<model::TeamMember *> shown;
    if (m_orgService) {
        // The service has one current list, which may still belong to the team shown before. If it
        // holds three members of the former team and none of this one, all three are skipped and
        // the progress bar below appears instead of wrong rows.
        for (model::TeamMember *member : m_orgService->currentOrgMembers()) {
            if (member && member->organizationId() == m_org->id())
                shown.append(member);
        }
    }
    for (model::TeamMember *member : std::as_const(shown)) {
        // Whether a row can be managed is decided per member, from the viewer's role and id and
        // the member's own, whereas the right to change roles is the same for all rows.
        const bool manage = canManageMember(role, userId, member->userId(), member->teamRole());
        auto *row = new MemberRow(member, m_org->id(), manage, permissions.canChangeRoles, m_orgService, members);
        m_rows.append(row);
        membersLayout->addWidget(row);
    }
    if (shown.isEmpty()) {
        auto *progress = new QProgressBar(members);
        // A range from 0 to 0 makes the bar a busy indicator without a percentage. An empty list
        // counts as still loading, so the bar also stays when there is no service.
        progress->setRange(0, 0);
        progress->setTextVisible(false);
        progress->setFixedSize(60, 8);
        m_progress = progress;
        membersLayout->addWidget(progress, 0, Qt::AlignLeft);
    }
    if (permissions.canInvite) {
        m_invite = new QPushButton(theme::ui::iconForSymbol(QStringLiteral("person.badge.plus")),
                                   QStringLiteral("Invite Member"), members);
        m_invite->setFlat(true);
        connect(m_invite, &QPushButton::clicked, this, &TeamDetailSection::showInviteSheet);
        membersLayout->addWidget(m_invite, 0, Qt::AlignLeft);
    }
    layout->addWidget(members);

    // Leave or delete.
    QFrame *actions = teamDetailGroup(m_content);
    auto *actionsLayout = new QVBoxLayout(actions);
    actionsLayout->setContentsMargins(12, 8, 12, 8);
    const QColor red = theme::ui::destructiveText(palette());
    const QString destructive =
        QStringLiteral("QPushButton { color: %1; text-align: left; }").arg(theme::ui::cssRgba(red));
    if (permissions.canLeave) {
        m_leave = new QPushButton(theme::ui::iconForSymbol(QStringLiteral("arrow.right.square"), red),
                                  QStringLiteral("Leave Team"), actions);
        m_leave->setFlat(true);
        m_leave->setStyleSheet(destructive);
        // A new button takes its state from the flag, which is why runTeamAction() redraws each
        // time it changes the flag.
        m_leave->setEnabled(!m_isProcessing);
        connect(m_leave, &QPushButton::clicked, this, &TeamDetailSection::confirmLeave);
        actionsLayout->addWidget(m_leave, 0, Qt::AlignLeft);
    }
    if (permissions.canDelete) {
        m_delete = new QPushButton(theme::ui::iconForSymbol(QStringLiteral("trash"), red),
                                   QStringLiteral("Delete Team"), actions);
        m_delete->setFlat(true);
        m_delete->setStyleSheet(destructive);
        m_delete->setEnabled(!m_isProcessing);
        connect(m_delete, &QPushButton::clicked, this, &TeamDetailSection::confirmDelete);
        actionsLayout->addWidget(m_delete, 0, Qt::AlignLeft);
    }
    layout->addWidget(actions);
}

void TeamDetailSection::showInviteSheet()
{
    // The sheet deletes itself on closing, which sets the guarded pointer back to null. Until then
    // a second click opens nothing.
    if (!m_org || m_inviteSheet)
        return;
    m_inviteSheet = new InviteMemberSheet(m_org->id(), m_org->name(), m_orgService, this);
    m_inviteSheet->setAttribute(Qt::WA_DeleteOnClose);
    m_inviteSheet->setModal(true);
    m_inviteSheet->open();
}

// Returns while the box is still open, because open() does not block. The given method runs only
// from the click on the action button; Cancel just closes the box, which then deletes itself.
QMessageBox *TeamDetailSection::makeConfirmation(const QString &title, const QString &message, const QString &action,
                                                 void (TeamDetailSection::*run)())
{
    auto *box = new QMessageBox(QMessageBox::NoIcon, title, message, QMessageBox::NoButton, this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->addButton(QMessageBox::Cancel);
    QPushButton *button = box->addButton(action, QMessageBox::DestructiveRole);
    connect(button, &QPushButton::clicked, this, run);
    box->open();
    return box;
}

void TeamDetailSection::confirmLeave()
{
    if (!m_org)
        return;
    m_leaveConfirm = makeConfirmation(QStringLiteral("Leave Team?"),
                                      u"You will lose access to all content in \"" + m_org->name() +
                                          u"\". This cannot be undone.",
                                      QStringLiteral("Leave"), &TeamDetailSection::leaveTeam);
}

void TeamDetailSection::confirmDelete()
{
    if (!m_org)
        return;
    m_deleteConfirm = makeConfirmation(QStringLiteral("Delete Team?"),
                                       u"This will permanently delete \"" + m_org->name() +
                                           u"\" and remove all members. This cannot be undone.",
                                       QStringLiteral("Delete"), &TeamDetailSection::deleteTeam);
}

void TeamDetailSection::leaveTeam()
{
    runTeamAction(true);
}

void TeamDetailSection::deleteTeam()
{
    runTeamAction(false);
}

// Leaves the team when the argument is true and deletes it otherwise. The flag is set and drawn
// before the request goes out, so neither action can be started from its button again until the
// callback clears the flag.
void TeamDetailSection::runTeamAction(bool leave)
{
    if (!m_org)
        return;
    m_isProcessing = true;
    rebuild();
    // No callback will come without a service, so the flag is taken back here; otherwise the
    // buttons would stay disabled.
    if (!m_orgService) {
        m_isProcessing = false;
        rebuild();
        return;
    }
    // The section can be gone before the answer arrives: the settings page deletes it when its
    // team is no longer listed or the user signs out. The callback therefore holds a guarded
    // pointer instead of this.
    QPointer<TeamDetailSection> section(this);
    const auto done = [section, leave](const OrganizationStatus &failure) {
        // A set status means failure. It is logged before the section is checked, so the message
        // is written even when no section is left to redraw.
        if (failure)
            core::Log::write((leave ? QStringLiteral("Failed to leave team: ") : QStringLiteral("Failed to delete team: ")) +
                             failure->text());
        if (section) {
            section->m_isProcessing = false;
            section->rebuild();
        }
    };
    if (leave)
        m_orgService->leaveOrganization(m_org->id(), m_orgService, done);
    else
        m_orgService->deleteOrganization(m_org->id(), m_orgService, done);
}

} // namespace tolvu::sharing::ui
