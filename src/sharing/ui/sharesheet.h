// The modal sheet in which one document or workspace is shared: invite by e-mail with a role, and see
// the owner, the people with access and the open invitations of its access room.
#pragma once

#include <model/roles.h>

#include <QDialog>
#include <QPointer>
#include <QSet>
#include <QUuid>
#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;
class QWidget;

namespace tolvu::theme::ui {
class Motion;
}

namespace tolvu::lifecycle {
class DocumentManager;
}

namespace tolvu::sharing {
class SharingService;
}

namespace tolvu::sharing::ui {

class ShareSheet final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ShareSheet)

public:
    static constexpr int sheetWidth = 450;
    static constexpr int sheetHeight = 500;
    static constexpr qint64 successVisibleMs = 2000;
    // How long a sent invitation may wait for its room's confirmation before another may be sent.
    static constexpr qint64 confirmationWaitMs = 5000;

    ShareSheet(const QUuid &resourceId, model::ResourceType resourceType, const QString &resourceTitle,
               SharingService *sharingService, lifecycle::DocumentManager *documentManager,
               QWidget *parent = nullptr);
    ~ShareSheet() override;

    // Anchored at both ends; spaces around the address make it invalid.
    static bool isValidEmail(const QString &text);

    QString emailInput() const;
    void setEmailInput(const QString &text);
    model::AccessRole selectedRole() const { return m_selectedRole; }
    void setSelectedRole(model::AccessRole role);
    bool isLoading() const { return m_isLoading; }
    std::optional<QString> error() const { return m_error; }
    bool showingSuccess() const { return m_showingSuccess; }
    // A sent invitation that its room has not yet reported; no other is sent meanwhile.
    bool isAwaitingConfirmation() const { return m_awaitedEmail.has_value(); }
    QString ownerName() const { return m_ownerName; }
    bool isConnected() const;
    // Whether the signed-in user may invite, remove access and cancel invitations here.
    bool canManage() const;

    void sendInvitation();

    QPushButton *sendButton() const { return m_sendButton; }
    QLineEdit *emailField() const { return m_emailField; }
    QWidget *peopleSection() const { return m_peopleSection; }
    QWidget *inviteRow() const { return m_inviteRow; }
    QLabel *connectingRow() const { return m_connectingLabel; }
    // Shown in place of the connecting row while nobody is signed in.
    QLabel *signedOutNote() const { return m_signedOutLabel; }

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void updateState();
    void rebuildPeople();
    void showInvitationSent();
    void checkConfirmation();
    void endAwaitingConfirmation();
    QWidget *personRow(const QString &avatarColor, const QString &avatarText, const QString &title,
                       const QString &subtitle, QWidget *controls);

    QPointer<SharingService> m_sharingService;
    QPointer<lifecycle::DocumentManager> m_documentManager;
    QUuid m_resourceId;
    model::ResourceType m_resourceType;
    QString m_resourceTitle;
    model::AccessRole m_selectedRole = model::AccessRole::editor;
    bool m_isLoading = false;
    std::optional<QString> m_error;
    bool m_showingSuccess = false;
    QString m_ownerName = QStringLiteral("Owner");
    bool m_joined = false;
    std::optional<QString> m_awaitedEmail;
    QSet<QUuid> m_invitationsBeforeSend;
    quint64 m_confirmationWait = 0;

    QLabel *m_connectingLabel;
    QLabel *m_signedOutLabel;
    QWidget *m_inviteRow;
    QLineEdit *m_emailField;
    QComboBox *m_rolePicker;
    QPushButton *m_sendButton;
    QLabel *m_roleDescription;
    QLabel *m_errorLabel;
    QLabel *m_successLabel;
    // The note fades out when its time is up.
    theme::ui::Motion *m_successFade = nullptr;
    bool m_successFading = false;
    QWidget *m_peopleSection;
    QVBoxLayout *m_peopleList;
};

} // namespace tolvu::sharing::ui
