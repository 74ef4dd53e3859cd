// The open team on the team settings page: its members with the viewer's role, and the actions that
// role allows (invite, leave, delete).
#pragma once

#include "teamsheets.h"
#include <model/organization.h>
#include <QMessageBox>

#include <model/roles.h>

#include <QPointer>
#include <QWidget>
#include <optional>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace tolvu::model {
class AuthManagerInterface;
} // namespace tolvu::model
namespace tolvu::sharing {
class OrganizationService;
}

namespace tolvu::sharing::ui {

class MemberRow;

class TeamDetailSection final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TeamDetailSection)

public:
    TeamDetailSection(model::Organization *org, OrganizationService *orgService,
                      model::AuthManagerInterface *authManager, QWidget *parent = nullptr);

    model::Organization *org() const { return m_org; }
    // Another team: the members are loaded again.
    void setOrg(model::Organization *org);

    // The viewer's role among the members of this team.
    std::optional<model::TeamRole> viewerRole() const;
    bool isProcessing() const { return m_isProcessing; }
    QList<MemberRow *> memberRows() const { return m_rows; }
    QLabel *roleBadge() const { return m_badge; }
    QWidget *progressIndicator() const { return m_progress; }
    QPushButton *inviteButton() const { return m_invite; }
    QPushButton *leaveButton() const { return m_leave; }
    QPushButton *deleteButton() const { return m_delete; }
    InviteMemberSheet *inviteSheet() const { return m_inviteSheet; }
    QMessageBox *leaveConfirmation() const { return m_leaveConfirm; }
    QMessageBox *deleteConfirmation() const { return m_deleteConfirm; }

    void loadDetails();
    void showInviteSheet();
    void confirmLeave();
    void confirmDelete();
    void leaveTeam();
    void deleteTeam();
    // Redraws from the service's members and the signed-in user.
    void rebuild();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void runTeamAction(bool leave);
    QMessageBox *makeConfirmation(const QString &title, const QString &message, const QString &action,
                                  void (TeamDetailSection::*run)());

    tolvu::model::ModelPointer<model::Organization> m_org;
    QPointer<OrganizationService> m_orgService;
    model::AuthManagerInterface *m_authManager;
    bool m_isProcessing = false;
    QVBoxLayout *m_layout;
    QWidget *m_content = nullptr;
    QList<MemberRow *> m_rows;
    QLabel *m_badge = nullptr;
    QWidget *m_progress = nullptr;
    QPushButton *m_invite = nullptr;
    QPushButton *m_leave = nullptr;
    QPushButton *m_delete = nullptr;
    QPointer<InviteMemberSheet> m_inviteSheet;
    QPointer<QMessageBox> m_leaveConfirm;
    QPointer<QMessageBox> m_deleteConfirm;
};

} // namespace tolvu::sharing::ui
