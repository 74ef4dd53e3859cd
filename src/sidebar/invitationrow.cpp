/*
 * Shows an invitation with texts derived from it by static functions, and answers it through the
 * sharing service. Both accept() and decline() enter the processing state, which swaps the buttons
 * for a progress bar and blocks a second answer, and each of their paths has to leave it again.
 * The services reply through callbacks that may outlive the row, so these reach it through a
 * QPointer. The row does not remove itself after an answer; it returns to its buttons.
 */
#include "invitationrow.h"

#include <core/log.h>
#include <model/roles.h>
#include <sidebar/sidebaritem.h>
#include <theme/ui/symbolicon.h>
#include <theme/ui/viewstyle.h>

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace tolvu::sidebar {

using namespace Qt::StringLiterals;

namespace {

QString roleDisplayName(const QString &role)
{
    // A role text that cannot be read counts as viewer, so the label still names a role.
    switch (model::accessRoleFromRaw(role).value_or(model::AccessRole::viewer)) {
    case model::AccessRole::viewer:
        return u"Viewer"_s;
    case model::AccessRole::commenter:
        return u"Commenter"_s;
    case model::AccessRole::editor:
        return u"Editor"_s;
    case model::AccessRole::admin:
        return u"Admin"_s;
    }
    return u"Viewer"_s;
}

} // namespace

PendingInvitationRow::PendingInvitationRow(const model::PendingInvitation &invitation,
                                           model::SharingServiceInterface *sharingService,
                                           model::OrganizationServiceInterface *orgService, QWidget *parent)
    : QWidget(parent), m_invitation(invitation), m_sharingService(sharingService), m_orgService(orgService)
{
    const Kind rowKind = kind(invitation);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 4, 0, 4);
    layout->setSpacing(6);

    auto *titleLine = new QHBoxLayout;
    titleLine->setSpacing(6);
    auto *icon = new QLabel(this);
    // The icon is as tall as a line of the 0.85 detail font, so it grows and shrinks with the
    // widget's font.
    const int side = QFontMetrics(theme::ui::scaledFont(font(), 0.85)).height();
    const auto tint = rowKind == Kind::Team ? theme::SystemColor::Blue : theme::SystemColor::Orange;
    icon->setPixmap(theme::ui::SymbolIcon::pixmap(
        symbol(rowKind), QSize(side, side),
        theme::DynamicColor::system(tint).resolve(colorSchemeOf(palette()), palette().color(QPalette::Highlight)),
        devicePixelRatioF()));
    auto *title = new QLabel(PendingInvitationRow::title(invitation), this);
    title->setFont(theme::ui::scaledFont(font(), 0.95, QFont::Medium));
    title->setObjectName(u"invitationTitle"_s);
    titleLine->addWidget(icon);
    titleLine->addWidget(title, 1);
    layout->addLayout(titleLine);

    auto *detailLine = new QHBoxLayout;
    detailLine->setSpacing(4);
    auto *sender = new QLabel(senderText(invitation), this);
    sender->setObjectName(u"invitationSender"_s);
    sender->setFont(theme::ui::scaledFont(font(), 0.85));
    sender->setForegroundRole(QPalette::PlaceholderText);
    detailLine->addWidget(sender);
    // A team invitation gets no role label at all, because roleText() would be empty for it; a
    // search for "invitationRole" then finds nothing.
    if (rowKind != Kind::Team) {
        auto *role = new QLabel(roleText(invitation), this);
        role->setObjectName(u"invitationRole"_s);
        role->setFont(theme::ui::scaledFont(font(), 0.85));
        role->setForegroundRole(QPalette::PlaceholderText);
        detailLine->addWidget(role);
    }
    detailLine->addStretch(1);
    layout->addLayout(detailLine);

    // Both buttons sit in one widget so that setProcessing() can hide and show them together.
    m_buttons = new QWidget(this);
    auto *buttonLine = new QHBoxLayout(m_buttons);
    buttonLine->setContentsMargins(0, 0, 0, 0);
    buttonLine->setSpacing(8);
    auto *acceptButton = new QPushButton(u"Accept"_s, m_buttons);
    acceptButton->setObjectName(u"acceptButton"_s);
    acceptButton->setFont(theme::ui::scaledFont(font(), 0.85, QFont::Medium));
    // Enter triggers a default button only inside a QDialog; elsewhere this affects just the look.
    acceptButton->setDefault(true);
    auto *declineButton = new QPushButton(u"Decline"_s, m_buttons);
    declineButton->setObjectName(u"declineButton"_s);
    declineButton->setFont(theme::ui::scaledFont(font(), 0.85));
    buttonLine->addWidget(acceptButton);
    buttonLine->addWidget(declineButton);
    buttonLine->addStretch(1);
    connect(acceptButton, &QPushButton::clicked, this, &PendingInvitationRow::accept);
    connect(declineButton, &QPushButton::clicked, this, &PendingInvitationRow::decline);
    layout->addWidget(m_buttons);

    m_progress = new QProgressBar(this);
    // An empty range makes the bar a busy indicator, as the services report no progress.
    m_progress->setRange(0, 0);
    m_progress->setMaximumHeight(6);
    m_progress->setTextVisible(false);
    // Matches the initial m_processing of false; setProcessing() acts on changes alone and would
    // not hide the bar at the start.
    m_progress->hide();
    layout->addWidget(m_progress);
}

PendingInvitationRow::Kind PendingInvitationRow::kind(const model::PendingInvitation &invitation)
{
    // The organisation id is tested first and wins: an invitation that has one is a team
    // invitation even if its resourceType is "workspace".
    if (invitation.organizationId)
        return Kind::Team;
    return invitation.resourceType == u"workspace" ? Kind::Workspace : Kind::Document;
}

QString PendingInvitationRow::symbol(Kind kind)
{
    switch (kind) {
    case Kind::Team:
        return u"person.3"_s;
    case Kind::Workspace:
        return u"folder"_s;
    case Kind::Document:
        return u"doc.text"_s;
    }
    return QString();
}

QString PendingInvitationRow::title(const model::PendingInvitation &invitation)
{
    // The fallbacks apply to a missing title, not to an empty one. A team titled "Design" gives
    // "Join Design", one without a title "Join Team", and a document without a title "Untitled".
    if (kind(invitation) == Kind::Team)
        return u"Join "_s + invitation.resourceTitle.value_or(u"Team"_s);
    return invitation.resourceTitle.value_or(u"Untitled"_s);
}

QString PendingInvitationRow::senderText(const model::PendingInvitation &invitation)
{
    if (invitation.invitedByName)
        return u"from "_s + *invitation.invitedByName;
    return u"Invitation"_s;
}

QString PendingInvitationRow::roleText(const model::PendingInvitation &invitation)
{
    if (kind(invitation) == Kind::Team)
        return QString();
    return u"as "_s + roleDisplayName(invitation.role);
}

// Runs two steps under one processing state: the sharing service accepts, then the teams are
// reloaded if the invitation belongs to one. The buttons come back after the second step, or after
// the first if it fails.
void PendingInvitationRow::accept()
{
    if (m_processing)
        return;
    setProcessing(true);
    QPointer<PendingInvitationRow> self(this);
    // The callbacks work on copies, since the row and its members may be gone when they run. The
    // organisation service is copied as a plain pointer and must therefore live until the reply.
    const model::PendingInvitation invitation = m_invitation;
    model::OrganizationServiceInterface *orgService = m_orgService;
    auto reloadTeams = [self, invitation, orgService]() {
        auto finish = [self]() {
            if (self)
                self->setProcessing(false);
        };
        // The teams are reloaded even if the row has been deleted meanwhile; only finish() depends
        // on it. Without a reload finish() runs at once, otherwise the row would stay locked.
        if (invitation.organizationId && orgService)
            orgService->fetchOrganizations(finish);
        else
            finish();
    };
    if (!m_sharingService) {
        reloadTeams();
        return;
    }
    m_sharingService->acceptInvitation(invitation, [self, reloadTeams](const core::Status &status) {
        // A failure skips the reload and brings the buttons back, so the user can try again. It is
        // logged whether or not the row still exists.
        if (!status) {
            core::Log::write(u"Failed to accept invitation: "_s + status.error());
            if (self)
                self->setProcessing(false);
            return;
        }
        reloadTeams();
    });
}

void PendingInvitationRow::decline()
{
    if (m_processing)
        return;
    setProcessing(true);
    QPointer<PendingInvitationRow> self(this);
    if (!m_sharingService) {
        // Releases the state entered just above, so listeners get processingChanged with true and
        // then false within this one call.
        setProcessing(false);
        return;
    }
    m_sharingService->declineInvitation(m_invitation, [self](const core::Status &status) {
        if (!status)
            core::Log::write(u"Failed to decline invitation: "_s + status.error());
        if (self)
            self->setProcessing(false);
    });
}

void PendingInvitationRow::setProcessing(bool processing)
{
    if (m_processing == processing)
        return;
    m_processing = processing;
    m_buttons->setVisible(!processing);
    m_progress->setVisible(processing);
    // Emitted last, when the flag and the widgets already agree, and not at all for a repeated
    // value.
    emit processingChanged(processing);
}

} // namespace tolvu::sidebar
