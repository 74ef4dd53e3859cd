// The row of one pending invitation: what it is for, who sent it with which role, Accept and Decline.
#pragma once

#include <model/organizationserviceinterface.h>
#include <model/sharingserviceinterface.h>

#include <QWidget>

class QLabel;
class QProgressBar;
class QPushButton;

namespace tolvu::sidebar {

class PendingInvitationRow final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PendingInvitationRow)

public:
    enum class Kind { Team, Workspace, Document };

    // Either service may be null: accepting then only reloads the teams, declining does nothing.
    explicit PendingInvitationRow(const model::PendingInvitation &invitation,
                                  model::SharingServiceInterface *sharingService,
                                  model::OrganizationServiceInterface *orgService, QWidget *parent = nullptr);

    // A team invitation has an organisation id; otherwise "workspace" names a workspace, anything else a document.
    static Kind kind(const model::PendingInvitation &invitation);
    static QString symbol(Kind kind);
    static QString title(const model::PendingInvitation &invitation);
    // "from <name>" or "Invitation".
    static QString senderText(const model::PendingInvitation &invitation);
    // "as <role>" ("Viewer" for an unknown role); empty for a team invitation.
    static QString roleText(const model::PendingInvitation &invitation);

    const model::PendingInvitation &invitation() const { return m_invitation; }
    bool isProcessing() const { return m_processing; }

public slots:
    void accept();
    void decline();

signals:
    void processingChanged(bool processing);

private:
    void setProcessing(bool processing);

    model::PendingInvitation m_invitation;
    model::SharingServiceInterface *m_sharingService;
    model::OrganizationServiceInterface *m_orgService;
    bool m_processing = false;
    QWidget *m_buttons = nullptr;
    QProgressBar *m_progress = nullptr;
};

} // namespace tolvu::sidebar
