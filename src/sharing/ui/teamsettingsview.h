// The page of the settings window's Teams section: the signed-in person's teams, the open team's
// detail and the sheet that creates a team.
#pragma once

#include "teamdetailsection.h"
#include "teamsheets.h"

#include <QPointer>
#include <QUuid>
#include <QWidget>
#include <optional>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace tolvu::model {
class AuthManagerInterface;
}
namespace tolvu::sharing {
class OrganizationService;
}

namespace tolvu::sharing::ui {

class TeamRow;

class TeamSettingsView final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TeamSettingsView)

public:
    // Without a team service the page lists no teams and creates none.
    TeamSettingsView(OrganizationService *orgService, model::AuthManagerInterface *authManager,
                     QWidget *parent = nullptr);

    bool isSignedIn() const;
    std::optional<QUuid> selectedOrgId() const { return m_selectedOrgId; }
    bool showingCreateSheet() const { return m_createSheet; }
    CreateTeamSheet *createSheet() const { return m_createSheet; }
    QList<TeamRow *> teamRows() const { return m_rows; }
    // Null while not shown.
    QLabel *signInLine() const { return m_signInLine; }
    QLabel *noTeamsLine() const { return m_noTeams; }
    QPushButton *createButton() const { return m_createButton; }
    TeamDetailSection *detailSection() const { return m_detail; }

    void loadTeams();
    void toggleSelection(const QUuid &teamId);
    void openCreateSheet();
    // Redraws from the service's teams and the sign-in state.
    void rebuild();

protected:
    void showEvent(QShowEvent *event) override;

private:
    QPointer<OrganizationService> m_orgService;
    model::AuthManagerInterface *m_authManager;
    std::optional<QUuid> m_selectedOrgId;
    QVBoxLayout *m_layout;
    QWidget *m_content = nullptr;
    QList<TeamRow *> m_rows;
    QLabel *m_signInLine = nullptr;
    QLabel *m_noTeams = nullptr;
    QPushButton *m_createButton = nullptr;
    QPointer<TeamDetailSection> m_detail;
    QPointer<CreateTeamSheet> m_createSheet;
};

} // namespace tolvu::sharing::ui
