// The signed-in person: picture, name and address, and a Sign Out button; opened from the main
// window's toolbar.
#pragma once

#include <account/identityclient.h>
#include <theme/ui/viewstyle.h>

#include <QPointer>
#include <QWidget>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace tolvu::account {
class AuthManager;
}

namespace tolvu::account::ui {

class AvatarImage;

class UserProfilePopover final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(UserProfilePopover)

public:
    static constexpr int popoverWidth = 250;

    // The client and the manager must outlive the popover.
    UserProfilePopover(IdentityClient *identityClient, AuthManager *authManager, QWidget *parent = nullptr);

    // The first and last name present, joined by a space; else the primary address; else "User".
    static QString displayName(const IdentityUser &user);

    // Opens as a popup below a point (global coordinates).
    void popUp(const QPoint &below);

    AvatarImage *avatar() const { return m_avatar; }
    theme::ui::LineLimitedLabel *nameLabel() const { return m_name; }
    theme::ui::LineLimitedLabel *emailLabel() const { return m_email; }
    QPushButton *signOutButton() const { return m_signOut; }

    void signOut();

private:
    void follow();

    IdentityClient *m_identityClient;
    QPointer<AuthManager> m_authManager;
    QWidget *m_content = nullptr;
    AvatarImage *m_avatar = nullptr;
    theme::ui::LineLimitedLabel *m_name = nullptr;
    theme::ui::LineLimitedLabel *m_email = nullptr;
    QPushButton *m_signOut = nullptr;
};

} // namespace tolvu::account::ui
