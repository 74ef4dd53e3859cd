// The settings page of the account: the signed-in person's profile, plan and membership date with
// Sign Out and Delete Account, or an invitation to sign in.
#pragma once

#include <account/tolvuuser.h>
#include <account/ui/authcontainerview.h>

#include <QDate>
#include <QMessageBox>
#include <QPointer>
#include <QWidget>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace tolvu::account {
class AuthManager;
class IdentityClient;
} // namespace tolvu::account

namespace tolvu::settings {

class SettingsForm;

class AccountSettingsView final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AccountSettingsView)

public:
    // Both must outlive the page; without a manager the page shows the not-signed-in section.
    AccountSettingsView(account::AuthManager *authManager, account::IdentityClient *identityClient,
                        QWidget *parent = nullptr);
    ~AccountSettingsView() override;

    // "Free", "Pro", "Team", "Enterprise".
    static QString planName(account::SubscriptionTier tier);
    // The date in the locale's abbreviated style without a time ("Mar 5, 2025" in US English).
    static QString memberSinceText(const QDate &date, const QLocale &locale);

    bool isSignedIn() const;
    bool showingAuthSheet() const { return m_authSheet; }
    bool showingDeleteConfirm() const { return m_deleteConfirm && m_deleteConfirm->isVisible(); }
    bool isSigningOut() const { return m_isSigningOut; }

    account::ui::AuthSheet *authSheet() const { return m_authSheet; }
    QMessageBox *deleteConfirmation() const { return m_deleteConfirm; }
    // The widgets of the section shown now; null when the other section is shown.
    // None when no identity service is configured (the page then says what signing in needs).
    QPushButton *signInButton() const { return m_signIn; }
    static QString noIdentityServiceText()
    {
        return QStringLiteral("Signing in needs an identity service. Set its host in the environment variable "
                              "TOLVU_IDENTITY_HOST or as \"identityHost\" in the settings file, then start Tolvu "
                              "again.");
    }
    QPushButton *signOutButton() const { return m_signOut; }
    QPushButton *deleteButton() const { return m_delete; }
    QPushButton *upgradeButton() const { return m_upgrade; }
    QLabel *nameLabel() const { return m_name; }
    QLabel *emailLabel() const { return m_email; }
    QLabel *planLabel() const { return m_plan; }
    QLabel *memberSinceLabel() const { return m_memberSince; }
    // The profile picture: a loaded image in a 64-point circle, else the symbol.
    QWidget *pictureWidget() const { return m_picture; }

    void openAuthSheet();
    void signOut();
    void confirmDelete();
    void deleteAccount();

private:
    void rebuild();
    void buildSignedIn(SettingsForm *form, const account::TolvuUser &user);
    void buildSignedOut(SettingsForm *form);

    QPointer<account::AuthManager> m_authManager;
    account::IdentityClient *m_identityClient;
    bool m_isSigningOut = false;
    QVBoxLayout *m_layout = nullptr;
    SettingsForm *m_form = nullptr;
    QPointer<account::ui::AuthSheet> m_authSheet;
    QPointer<QMessageBox> m_deleteConfirm;
    QPushButton *m_signIn = nullptr;
    QPushButton *m_signOut = nullptr;
    QPushButton *m_delete = nullptr;
    QPushButton *m_upgrade = nullptr;
    QLabel *m_name = nullptr;
    QLabel *m_email = nullptr;
    QLabel *m_plan = nullptr;
    QLabel *m_memberSince = nullptr;
    QWidget *m_picture = nullptr;
};

} // namespace tolvu::settings
