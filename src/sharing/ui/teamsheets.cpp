/*
 * Two dialogs that each send a request to the team service and report how it went: one creates a
 * team, the other invites a member by e-mail with a role. Both keep their progress in a few flags
 * and the error text, and updateState() is where these become enabled buttons and visible lines,
 * so it has to follow each change of them. A request sets its busy flag, redraws, calls the
 * service and finishes in a callback that first checks whether the dialog still exists. The create
 * dialog closes on success, while the invite dialog stays open for another address.
 */
#include "teamsheets.h"

#include <sharing/organizationservice.h>
#include <sharing/teampermissions.h>
#include <theme/ui/viewstyle.h>

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace tolvu::sharing::ui {

namespace {

// Starts hidden, so it takes no room until there is an error. Wrapping at 300 pixels, the width of
// the input fields, makes a long message grow downwards instead of widening the dialog.
QLabel *teamSheetErrorLabel(QWidget *parent)
{
    auto *label = theme::ui::styledLabel(QString(), theme::ui::TextStyle::Caption, QColor(0xFF, 0x3B, 0x30), parent);
    label->setWordWrap(true);
    label->setMaximumWidth(300);
    label->hide();
    return label;
}

} // namespace

CreateTeamSheet::CreateTeamSheet(OrganizationService *orgService, QWidget *parent)
    : QDialog(parent), m_orgService(orgService)
{
    setWindowTitle(QStringLiteral("Create Team"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(20);
    layout->setAlignment(Qt::AlignHCenter);
    layout->addWidget(theme::ui::styledLabel(QStringLiteral("Create Team"), theme::ui::TextStyle::Headline), 0,
                      Qt::AlignHCenter);
    m_nameField = new QLineEdit(this);
    m_nameField->setPlaceholderText(QStringLiteral("Team name"));
    m_nameField->setFixedWidth(300);
    layout->addWidget(m_nameField, 0, Qt::AlignHCenter);
    m_errorLabel = teamSheetErrorLabel(this);
    layout->addWidget(m_errorLabel, 0, Qt::AlignHCenter);
    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    m_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    // Push buttons in a dialog are auto-default and would take the Enter key when focused. With
    // this off, Enter goes to the default button, Create.
    m_cancel->setAutoDefault(false);
    m_create = new QPushButton(QStringLiteral("Create"), this);
    m_create->setDefault(true);
    buttons->addStretch();
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_create);
    buttons->addStretch();
    layout->addLayout(buttons);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_create, &QPushButton::clicked, this, &CreateTeamSheet::createTeam);
    connect(m_nameField, &QLineEdit::textChanged, this, &CreateTeamSheet::updateState);
    // Must come after the button and the error label exist, as it writes to both. With the field
    // still empty it leaves Create disabled.
    updateState();
}

QString CreateTeamSheet::name() const
{
    return m_nameField->text();
}

// Changing the text emits textChanged, so the Create button follows just as it does when the user
// types.
void CreateTeamSheet::setName(const QString &name)
{
    m_nameField->setText(name);
}

// The name is judged after trimming: two spaces leave Create disabled, while " Ops " enables it
// and is sent as "Ops". An error stays visible during typing, because only the next attempt clears
// it.
void CreateTeamSheet::updateState()
{
    m_create->setEnabled(!name().trimmed().isEmpty() && !m_isCreating);
    m_errorLabel->setText(m_error.value_or(QString()));
    m_errorLabel->setVisible(m_error.has_value());
}

void CreateTeamSheet::createTeam()
{
    // The button's state doubles as the precondition, so a direct call is also refused for a blank
    // name or while a request is running.
    if (!m_create->isEnabled())
        return;
    m_isCreating = true;
    m_error.reset();
    updateState();
    // With no service there is nobody to answer, so the dialog closes as cancelled and the busy
    // flag is taken back here.
    if (!m_orgService) {
        reject();
        m_isCreating = false;
        updateState();
        return;
    }
    // Runs to its end even when the sheet closes first.
    QPointer<CreateTeamSheet> sheet(this);
    m_orgService->createOrganization(name().trimmed(), m_orgService,
                                     [sheet](const OrganizationResult<model::Organization *> &result) {
                                         // The user may have closed the dialog while the request
                                         // was running. The request is not called back by that;
                                         // there is just nothing left to update.
                                         if (!sheet)
                                             return;
                                         // The result holds either an error or the new team. On an
                                         // error the dialog stays open with the name untouched,
                                         // and clearing the busy flag lets the user try again.
                                         if (const auto *failure = std::get_if<OrganizationError>(&result)) {
                                             sheet->m_error = u"Failed to create team: " + failure->localizedDescription();
                                             sheet->m_isCreating = false;
                                             sheet->updateState();
                                             return;
                                         }
                                         // Even when the dialog is set to delete itself on
                                         // closing, accept() only hides it and leaves the deletion
                                         // to the event loop, so the lines after it still work on
                                         // a live object.
                                         sheet->accept();
                                         sheet->m_isCreating = false;
                                         sheet->updateState();
                                     });
}

InviteMemberSheet::InviteMemberSheet(const QUuid &orgId, const QString &orgName, OrganizationService *orgService,
                                     QWidget *parent)
    : QDialog(parent), m_orgId(orgId), m_orgService(orgService)
{
    setWindowTitle(QStringLiteral("Invite Member"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(20);
    m_title = theme::ui::styledLabel(u"Invite to " + orgName, theme::ui::TextStyle::Headline);
    layout->addWidget(m_title, 0, Qt::AlignHCenter);
    m_emailField = new QLineEdit(this);
    m_emailField->setPlaceholderText(QStringLiteral("Email address"));
    m_emailField->setFixedWidth(300);
    layout->addWidget(m_emailField, 0, Qt::AlignHCenter);

    // The role picker: one segment per role, in the order Member, Admin, Guest.
    auto *picker = new QWidget(this);
    picker->setAccessibleName(QStringLiteral("Role"));
    picker->setFixedWidth(300);
    auto *segments = new QHBoxLayout(picker);
    segments->setContentsMargins(0, 0, 0, 0);
    segments->setSpacing(0);
    m_roles = new QButtonGroup(this);
    // Exactly one segment stays checked: choosing one releases the other, and a click on the
    // checked one does not clear it.
    m_roles->setExclusive(true);
    for (model::TeamRole role : {model::TeamRole::member, model::TeamRole::admin, model::TeamRole::guest}) {
        auto *button = new QPushButton(teamRoleLabel(role), picker);
        button->setCheckable(true);
        button->setAutoDefault(false);
        button->setChecked(role == m_role);
        // The role's number serves as the button id, which lets setRole() and roleButton() find a
        // segment by its role, whatever the order on screen.
        m_roles->addButton(button, int(role));
        segments->addWidget(button);
    }
    // idClicked comes from clicks and not from setChecked(), which is why setRole() has to store
    // the role itself.
    connect(m_roles, &QButtonGroup::idClicked, this, [this](int id) { m_role = model::TeamRole(id); });
    layout->addWidget(picker, 0, Qt::AlignHCenter);

    m_errorLabel = teamSheetErrorLabel(this);
    layout->addWidget(m_errorLabel, 0, Qt::AlignHCenter);
    const QColor green(0x34, 0xC7, 0x59);
    m_successLine = new QWidget(this);
    auto *success = new QHBoxLayout(m_successLine);
    success->setContentsMargins(0, 0, 0, 0);
    success->setSpacing(6);
    success->addWidget(theme::ui::symbolLabel(QStringLiteral("checkmark.circle.fill"), 14, green, m_successLine));
    success->addWidget(theme::ui::styledLabel(QStringLiteral("Invitation sent!"), theme::ui::TextStyle::Body, green,
                                              m_successLine));
    m_successLine->hide();
    layout->addWidget(m_successLine, 0, Qt::AlignHCenter);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    m_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    m_cancel->setAutoDefault(false);
    m_invite = new QPushButton(QStringLiteral("Invite"), this);
    m_invite->setDefault(true);
    buttons->addStretch();
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_invite);
    buttons->addStretch();
    layout->addLayout(buttons);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_invite, &QPushButton::clicked, this, &InviteMemberSheet::sendInvite);
    connect(m_emailField, &QLineEdit::textChanged, this, &InviteMemberSheet::updateState);
    updateState();
}

QString InviteMemberSheet::email() const
{
    return m_emailField->text();
}

void InviteMemberSheet::setEmail(const QString &email)
{
    m_emailField->setText(email);
}

void InviteMemberSheet::setRole(model::TeamRole role)
{
    m_role = role;
    // button() returns null for a role that has no segment, hence the check.
    if (QAbstractButton *button = m_roles->button(int(role)))
        button->setChecked(true);
}

QPushButton *InviteMemberSheet::roleButton(model::TeamRole role) const
{
    return qobject_cast<QPushButton *>(m_roles->button(int(role)));
}

// The success line stays up while the next address is typed, since only sendInvite() resets that
// flag.
void InviteMemberSheet::updateState()
{
    // Without a team service nothing can be sent.
    m_invite->setEnabled(m_orgService && !email().trimmed().isEmpty() && !m_isInviting);
    m_errorLabel->setText(m_error.value_or(QString()));
    m_errorLabel->setVisible(m_error.has_value());
    m_successLine->setVisible(m_success);
}

void InviteMemberSheet::sendInvite()
{
    // The service is tested again because it may have been destroyed since the button was last
    // updated, and that alone does not refresh the button.
    if (!m_invite->isEnabled() || !m_orgService)
        return;
    // The flags change before the call, so the callback has the last word on them whenever it
    // runs. This also removes the outcome of the previous invitation from view.
    m_isInviting = true;
    m_error.reset();
    m_success = false;
    updateState();
    QPointer<InviteMemberSheet> sheet(this);
    m_orgService->inviteMember(m_orgId, email().trimmed(), m_role, m_orgService, [sheet](const OrganizationStatus &failure) {
        if (!sheet)
            return;
        // After a failure the address stays in the field to be corrected or sent again.
        if (failure) {
            sheet->m_error = u"Failed to invite: " + failure->localizedDescription();
        } else {
            sheet->m_success = true;
            // Clearing the field emits textChanged and so runs updateState() while the busy flag
            // is still set. The call at the end is needed to draw the final state; after a success
            // Invite remains disabled then, because the field is empty.
            sheet->m_emailField->clear();
        }
        sheet->m_isInviting = false;
        sheet->updateState();
    });
}

} // namespace tolvu::sharing::ui
