/*
 * Builds the account page of the settings: profile, plan and account actions for a signed-in user,
 * or an invitation to sign in. The page edits nothing in place. Each change of auth state or user
 * that the manager signals throws the whole form away and builds it again from the manager's
 * current values. Sign-in and delete confirmation run in window-modal dialogs opened from the
 * form's buttons, and sign-out and deletion are asynchronous calls to the manager. State that must
 * outlast a rebuild, such as a sign-out under way, therefore lives in the page and not in its
 * widgets.
 */
#include "accountsettingsview.h"

#include "settingsform.h"

#include <account/authmanager.h>
#include <account/ui/authcontainerview.h>
#include <account/ui/avatarimage.h>
#include <core/hosts.h>
#include <core/log.h>
#include <theme/ui/symbolicon.h>
#include <theme/ui/viewstyle.h>

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QRegularExpression>
#include <QVBoxLayout>

namespace tolvu::settings {

namespace {

// Takes the colour from the page's palette, since the new label has no parent yet whose palette it
// could use.
QLabel *accountSymbol(int size, const QWidget *page)
{
    return theme::ui::symbolLabel(QStringLiteral("person.circle.fill"), size, theme::ui::tertiaryColor(page->palette()));
}

QLabel *accountValue(const QString &text, const QWidget *page)
{
    QLabel *label = theme::ui::styledLabel(text, theme::ui::TextStyle::Body, theme::ui::secondaryColor(page->palette()));
    // QLabel guesses the format by default and would render text that looks like markup.
    label->setTextFormat(Qt::PlainText);
    return label;
}

} // namespace

AccountSettingsView::AccountSettingsView(account::AuthManager *authManager, account::IdentityClient *identityClient,
                                         QWidget *parent)
    : QWidget(parent), m_authManager(authManager), m_identityClient(identityClient)
{
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    // Without a manager nothing is connected, and the page stays in its signed-out form.
    if (m_authManager) {
        connect(m_authManager, &account::AuthManager::authStateChanged, this, &AccountSettingsView::rebuild);
        connect(m_authManager, &account::AuthManager::currentUserChanged, this, &AccountSettingsView::rebuild);
    }
    rebuild();
}

AccountSettingsView::~AccountSettingsView()
{
    // Both dialogs have the surrounding window as parent, not this page, so deleting the page's
    // children would leave them open.
    delete m_authSheet;
    delete m_deleteConfirm;
}

QString AccountSettingsView::planName(account::SubscriptionTier tier)
{
    switch (tier) {
    case account::SubscriptionTier::free: return tr("Free");
    case account::SubscriptionTier::pro: return tr("Pro");
    case account::SubscriptionTier::team: return tr("Team");
    case account::SubscriptionTier::enterprise: return tr("Enterprise");
    }
    // The switch has no default case, so a compiler can warn about a tier that is not listed. A
    // value outside the enumerators ends here and reads as Free.
    return tr("Free");
}

QString AccountSettingsView::memberSinceText(const QDate &date, const QLocale &locale)
{
    // The locale's long date without the weekday and with the month abbreviated.
    QString format = locale.dateFormat(QLocale::LongFormat);
    // Matches the full weekday name and the separators after it, up to the next day, month or year
    // letter. "dddd, MMMM d, yyyy" becomes "MMMM d, yyyy", then "MMM d, yyyy" below, which gives
    // "Mar 5, 2024".
    static const QRegularExpression weekday(QStringLiteral("d{4}[^dMy]*"));
    format.remove(weekday);
    format.replace(QStringLiteral("MMMM"), QStringLiteral("MMM"));
    // Trimming drops the space left over when the weekday stood at the end of the locale's format.
    return locale.toString(date, format.trimmed());
}

bool AccountSettingsView::isSignedIn() const
{
    // Both conditions are needed: rebuild() dereferences the user as soon as this returns true. An
    // authenticated state whose user has not arrived yet still counts as signed out.
    return m_authManager && m_authManager->authState() == model::AuthState::authenticated &&
           m_authManager->currentUser().has_value();
}

void AccountSettingsView::rebuild()
{
    // These point at widgets inside the form deleted below. Whatever the next build does not
    // create stays null, and signOut() relies on that when it tests m_signOut.
    m_signIn = m_signOut = m_delete = m_upgrade = nullptr;
    m_name = m_email = m_plan = m_memberSince = nullptr;
    m_picture = nullptr;
    delete m_form;
    m_form = new SettingsForm(this);
    if (isSignedIn())
        buildSignedIn(m_form, *m_authManager->currentUser());
    else
        buildSignedOut(m_form);
    m_form->finish();
    // Deleting the old form also took it out of the layout, so the layout holds one form at a
    // time.
    m_layout->addWidget(m_form);
}

void AccountSettingsView::buildSignedIn(SettingsForm *form, const account::TolvuUser &user)
{
    // Profile.
    QFrame *profile = form->addSection(tr("Profile"));
    auto *row = new QWidget(profile);
    auto *rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(12, 8, 12, 8);
    rowLayout->setSpacing(16);
    if (user.photoURL) {
        // The callback reads palette and pixel ratio when it is called, not when the picture is
        // created, so it paints with the values current at that moment.
        auto *picture = new account::ui::AvatarImage(64, [this](QPainter &painter, const QRectF &circle) {
            painter.drawPixmap(circle.toRect(), theme::ui::SymbolIcon::pixmap(
                                                    QStringLiteral("person.circle.fill"), circle.size().toSize(),
                                                    theme::ui::tertiaryColor(palette()), devicePixelRatioF()));
        });
        picture->setUrl(*user.photoURL);
        m_picture = picture;
    } else {
        m_picture = accountSymbol(48, this);
    }
    rowLayout->addWidget(m_picture, 0, Qt::AlignVCenter);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(4);
    // Only a missing name is replaced by "User"; an empty one is shown as it is.
    m_name = theme::ui::styledLabel(user.displayName.value_or(tr("User")), theme::ui::TextStyle::Headline);
    m_name->setTextFormat(Qt::PlainText);
    m_email = theme::ui::styledLabel(user.email, theme::ui::TextStyle::Subheadline,
                                     theme::ui::secondaryColor(palette()));
    m_email->setTextFormat(Qt::PlainText);
    texts->addWidget(m_name);
    texts->addWidget(m_email);
    rowLayout->addLayout(texts, 1);
    SettingsForm::panelLayout(profile)->addWidget(row);

    // Subscription.
    QFrame *subscription = form->addSection(tr("Subscription"));
    m_plan = accountValue(planName(user.subscription), this);
    SettingsForm::panelLayout(subscription)->addWidget(settingsFormRow(tr("Plan"), m_plan, subscription));
    // The date is taken after conversion to local time: an account created on 1 January at 02:00
    // UTC shows 31 December to a user five hours behind UTC.
    m_memberSince = accountValue(memberSinceText(user.createdAt.toLocalTime().date(), QLocale()), this);
    SettingsForm::panelLayout(subscription)
        ->addWidget(settingsFormRow(tr("Member since"), m_memberSince, subscription));
    if (user.subscription == account::SubscriptionTier::free) {
        // Nothing to buy yet: the button does nothing.
        m_upgrade = new QPushButton(tr("Upgrade to Pro"), subscription);
        m_upgrade->setDefault(true);
        auto *upgradeRow = new QHBoxLayout;
        upgradeRow->setContentsMargins(12, 6, 12, 8);
        upgradeRow->addWidget(m_upgrade);
        upgradeRow->addStretch();
        SettingsForm::panelLayout(subscription)->addLayout(upgradeRow);
    }

    // Actions.
    QFrame *actions = form->addSection(QString());
    m_signOut = new QPushButton(tr("Sign Out"), actions);
    // A rebuild during a pending sign-out creates a new button, which has to start disabled like
    // the one it replaces.
    m_signOut->setEnabled(!m_isSigningOut);
    m_delete = new QPushButton(tr("Delete Account"), actions);
    QPalette destructive = m_delete->palette();
    destructive.setColor(QPalette::ButtonText, theme::ui::destructiveText(destructive));
    m_delete->setPalette(destructive);
    auto *buttons = new QVBoxLayout;
    buttons->setContentsMargins(12, 8, 12, 8);
    buttons->setSpacing(8);
    for (QPushButton *button : {m_signOut, m_delete}) {
        auto *line = new QHBoxLayout;
        line->addWidget(button);
        line->addStretch();
        buttons->addLayout(line);
    }
    SettingsForm::panelLayout(actions)->addLayout(buttons);
    connect(m_signOut, &QPushButton::clicked, this, &AccountSettingsView::signOut);
    connect(m_delete, &QPushButton::clicked, this, &AccountSettingsView::confirmDelete);
}

void AccountSettingsView::buildSignedOut(SettingsForm *form)
{
    QFrame *section = form->addSection(QString());
    auto *stack = new QWidget(section);
    auto *column = new QVBoxLayout(stack);
    column->setContentsMargins(12, 32, 12, 32);
    column->setSpacing(16);
    column->addWidget(accountSymbol(64, this), 0, Qt::AlignHCenter);
    QLabel *title = theme::ui::styledLabel(tr("Not signed in"), theme::ui::TextStyle::Headline);
    column->addWidget(title, 0, Qt::AlignHCenter);
    // Without an identity service the form could not work: say what signing in needs instead.
    const bool canSignIn = !core::identityHost().isEmpty();
    QLabel *text = theme::ui::styledLabel(
        canSignIn ? tr("Sign in to sync your documents across devices and access community content.")
                  : noIdentityServiceText(),
        theme::ui::TextStyle::Subheadline, theme::ui::secondaryColor(palette()));
    text->setObjectName(QStringLiteral("signedOutText"));
    text->setAlignment(Qt::AlignHCenter);
    text->setWordWrap(true);
    text->setMaximumWidth(300);
    // All its lines at that width: a centred label gets no more height than its hint otherwise.
    text->setMinimumHeight(text->heightForWidth(300));
    column->addWidget(text, 0, Qt::AlignHCenter);
    // Leaves m_signIn null, so the page offers no way to the sign-in sheet. The stack has to be
    // added to the section on this path too.
    if (!canSignIn) {
        SettingsForm::panelLayout(section)->addWidget(stack);
        return;
    }
    m_signIn = new QPushButton(tr("Sign In"), stack);
    m_signIn->setDefault(true);
    column->addWidget(m_signIn, 0, Qt::AlignHCenter);
    SettingsForm::panelLayout(section)->addWidget(stack);
    connect(m_signIn, &QPushButton::clicked, this, &AccountSettingsView::openAuthSheet);
}

void AccountSettingsView::openAuthSheet()
{
    // One sheet at a time; without an identity client the button opens nothing.
    if (m_authSheet || !m_identityClient)
        return;
    auto *sheet = new account::ui::AuthSheet(m_identityClient, m_authManager, window());
    m_authSheet = sheet;
    sheet->setWindowModality(Qt::WindowModal);
    // Closing it in any way only forgets it.
    connect(sheet, &QDialog::finished, sheet, &QObject::deleteLater);
    sheet->open();
}

void AccountSettingsView::signOut()
{
    if (!m_authManager || m_isSigningOut)
        return;
    // Set before the call, so that an answer arriving during the call is not overwritten and the
    // button left disabled.
    m_isSigningOut = true;
    if (m_signOut)
        m_signOut->setEnabled(false);
    // The answer may come after the page is deleted, so the callback holds a guarded pointer and
    // not `this`.
    QPointer<AccountSettingsView> page(this);
    // The manager answers also when the page has gone meanwhile.
    m_authManager->signOut(m_authManager, [page](const std::optional<account::AuthError> &error) {
        // The error is logged before the page is checked, so a failure is recorded even when the
        // page has gone.
        if (error)
            core::Log::write(QStringLiteral("Sign out error: ") + error->description());
        if (!page)
            return;
        // Looks the button up again, because a rebuild may have replaced it or, once signed out,
        // left none.
        page->m_isSigningOut = false;
        if (page->m_signOut)
            page->m_signOut->setEnabled(true);
    });
}

void AccountSettingsView::confirmDelete()
{
    if (showingDeleteConfirm())
        return;
    // A finished alert may still be waiting for its deferred deletion; it goes now, before the
    // pointer is reused.
    delete m_deleteConfirm;
    auto *alert = new QMessageBox(QMessageBox::Warning, tr("Delete Account"),
                                  tr("Are you sure you want to delete your account? This action cannot be undone "
                                     "and all your data will be permanently removed."),
                                  QMessageBox::NoButton, window());
    alert->setTextFormat(Qt::PlainText);
    QPushButton *cancel = alert->addButton(tr("Cancel"), QMessageBox::RejectRole);
    QPushButton *remove = alert->addButton(tr("Delete"), QMessageBox::DestructiveRole);
    // Return and Escape both lead to Cancel, so deleting takes a deliberate choice of the other
    // button.
    alert->setDefaultButton(cancel);
    alert->setEscapeButton(cancel);
    m_deleteConfirm = alert;
    // With the page as context, the connection ends with the page.
    connect(alert, &QMessageBox::buttonClicked, this, [this, remove](QAbstractButton *button) {
        if (button == remove)
            deleteAccount();
    });
    connect(alert, &QMessageBox::finished, alert, &QObject::deleteLater);
    alert->setWindowModality(Qt::WindowModal);
    alert->open();
}

void AccountSettingsView::deleteAccount()
{
    if (!m_authManager)
        return;
    // The callback captures nothing, so it does not depend on the page's lifetime. An error is
    // only logged; the page changes when the manager signals a new state or user.
    m_authManager->deleteAccount(m_authManager, [](const std::optional<account::AuthError> &error) {
        if (error)
            core::Log::write(QStringLiteral("Delete account error: ") + error->description());
    });
}

} // namespace tolvu::settings
