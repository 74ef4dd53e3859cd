// One member of the open team: name, e-mail, role badge and, for managers, a menu to change the role or
// remove the member. Also the team rows of the team list and the role badge both share.
#pragma once

#include <model/organization.h>
#include <model/teammember.h>
#include <QMessageBox>

#include <model/roles.h>
#include <theme/ui/viewstyle.h>

#include <QDateTime>
#include <QFrame>
#include <QPointer>
#include <QUuid>
#include <functional>

class QActionGroup;
class QLabel;
class QMenu;
class QToolButton;

namespace tolvu::model {
} // namespace tolvu::model
namespace tolvu::sharing {
class OrganizationService;
}

namespace tolvu::sharing::ui {

// The capsule with a role's label.
QLabel *makeRoleBadge(model::TeamRole role, QWidget *parent);

class TeamRow final : public QFrame
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TeamRow)

public:
    TeamRow(model::Organization *org, bool isSelected, std::function<void()> onTap, QWidget *parent = nullptr);

    model::Organization *org() const { return m_org; }
    bool isSelected() const { return m_isSelected; }
    QString nameText() const;
    QString createdText() const;
    // The chevron shown: "chevron.down" when open, else "chevron.right".
    QString chevronSymbol() const;
    void tap();

    // "Created " and the date in the abbreviated style.
    static QString createdLine(const QDateTime &createdAt);

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    tolvu::model::ModelPointer<model::Organization> m_org;
    bool m_isSelected;
    std::function<void()> m_onTap;
    QLabel *m_name;
    QLabel *m_created;
};

class MemberRow final : public QFrame
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MemberRow)

public:
    MemberRow(model::TeamMember *member, const QUuid &orgId, bool canManage, bool isOwnerViewing,
              OrganizationService *orgService, QWidget *parent = nullptr);

    model::TeamMember *member() const { return m_member; }
    bool canManage() const { return m_canManage; }
    bool isOwnerViewing() const { return m_isOwnerViewing; }
    bool isProcessing() const { return m_isProcessing; }
    // Null when the row has no menu.
    QToolButton *menuButton() const { return m_menuButton; }
    QMenu *menu() const { return m_menu; }
    // The label of the first line, which shows the text elided to its width.
    const theme::ui::LineLimitedLabel *firstLineLabel() const { return m_first; }
    QString firstLine() const;
    // Empty when the member has no display name.
    QString secondLine() const;
    QString badgeText() const;
    QMessageBox *removeConfirmation() const { return m_removeConfirm; }

    void changeRole(model::TeamRole role);
    void confirmRemove();
    void removeFromTeam();

private:
    void setProcessing(bool processing);
    // Ticks the member's stored role in the menu.
    void tickMemberRole();

    tolvu::model::ModelPointer<model::TeamMember> m_member;
    QUuid m_orgId;
    bool m_canManage;
    bool m_isOwnerViewing;
    QPointer<OrganizationService> m_orgService;
    bool m_isProcessing = false;
    theme::ui::LineLimitedLabel *m_first = nullptr;
    theme::ui::LineLimitedLabel *m_second = nullptr;
    QActionGroup *m_roleChoices = nullptr;
    QLabel *m_badge = nullptr;
    QToolButton *m_menuButton = nullptr;
    QMenu *m_menu = nullptr;
    QPointer<QMessageBox> m_removeConfirm;
};

} // namespace tolvu::sharing::ui
