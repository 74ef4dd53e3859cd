// The sheets of the team pages: creating a team and inviting a member.
#pragma once

#include <model/roles.h>

#include <QDialog>
#include <QPointer>
#include <QUuid>
#include <optional>

class QButtonGroup;
class QLabel;
class QLineEdit;
class QPushButton;

namespace tolvu::sharing {
class OrganizationService;
}

namespace tolvu::sharing::ui {

// The sheet keeps its form state, busy flag and last error itself and hands out its widgets, so a
// caller can read the outcome here after createTeam() without searching the children.
class CreateTeamSheet final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CreateTeamSheet)

public:
    explicit CreateTeamSheet(OrganizationService *orgService, QWidget *parent = nullptr);

    QString name() const;
    void setName(const QString &name);
    bool isCreating() const { return m_isCreating; }
    std::optional<QString> error() const { return m_error; }
    QLineEdit *nameField() const { return m_nameField; }
    QPushButton *createButton() const { return m_create; }
    QPushButton *cancelButton() const { return m_cancel; }
    QLabel *errorLabel() const { return m_errorLabel; }

    void createTeam();

private:
    void updateState();

    // A QPointer does not own the service and turns null when it is destroyed, so test it before
    // each use.
    QPointer<OrganizationService> m_orgService;
    bool m_isCreating = false;
    // Without a value there is no error to show, which differs from an error whose text is empty.
    std::optional<QString> m_error;
    // The widget pointers have no initializer, so the constructor must set them before an accessor
    // or updateState() reads them.
    QLineEdit *m_nameField;
    QLabel *m_errorLabel;
    QPushButton *m_cancel;
    QPushButton *m_create;
};

class InviteMemberSheet final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(InviteMemberSheet)

public:
    InviteMemberSheet(const QUuid &orgId, const QString &orgName, OrganizationService *orgService,
                      QWidget *parent = nullptr);

    QString email() const;
    void setEmail(const QString &email);
    model::TeamRole role() const { return m_role; }
    void setRole(model::TeamRole role);
    bool isInviting() const { return m_isInviting; }
    std::optional<QString> error() const { return m_error; }
    bool success() const { return m_success; }
    QLineEdit *emailField() const { return m_emailField; }
    QPushButton *inviteButton() const { return m_invite; }
    QPushButton *cancelButton() const { return m_cancel; }
    QPushButton *roleButton(model::TeamRole role) const;
    QLabel *errorLabel() const { return m_errorLabel; }
    QWidget *successLabel() const { return m_successLine; }
    QLabel *titleLabel() const { return m_title; }

    void sendInvite();

private:
    void updateState();

    // The id is kept for the later request, while the organization name reaches the constructor
    // and has no field of its own.
    QUuid m_orgId;
    QPointer<OrganizationService> m_orgService;
    model::TeamRole m_role = model::TeamRole::member;
    bool m_isInviting = false;
    std::optional<QString> m_error;
    // Kept apart from m_error, because a missing error is also the state before the first attempt
    // and so proves no success.
    bool m_success = false;
    QLabel *m_title;
    QLineEdit *m_emailField;
    QButtonGroup *m_roles;
    QLabel *m_errorLabel;
    QWidget *m_successLine;
    QPushButton *m_cancel;
    QPushButton *m_invite;
};

} // namespace tolvu::sharing::ui
