// Shows one account view for looking at it: account_preview code|banner|onboarding|shrunk|sheet-email|sheet-code|
// sheet-error|sheet-name|popover|account-in|account-out|delete-alert <png> [dark].
#include <account/authmanager.h>
#include <account/authflowmanager.h>
#include <account/ui/authbannerview.h>
#include <account/ui/authcontainerview.h>
#include <account/ui/userprofilepopover.h>
#include <settings/accountsettingsview.h>
#include "../support/fakeidentityclient.h"
#include <account/ui/onboardingoverlayview.h>
#include <account/ui/onboardingwindowcontroller.h>
#include <account/ui/otppininputview.h>

#include <core/settings.h>
#include <model/authmanagerinterface.h>
#include <theme/thememanager.h>
#include <theme/ui/themeapplier.h>
#include <theme/ui/viewstyle.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QScreen>
#include <QStandardPaths>
#include <QTimer>
#include <QVBoxLayout>

using namespace tolvu;
using namespace Qt::StringLiterals;

namespace {

// An auth manager that reports no user id. The banner scene is handed this one instead of the real
// AuthManager, so it stays signed out whatever the identity client holds.
class SignedOut final : public model::AuthManagerInterface
{
public:
    std::optional<QString> currentUserId() const override { return std::nullopt; }
};

// Window 0 stands for the whole screen, so a sheet or popover in a window of its own gets into the
// picture along with the backdrop. The file suffix picks the image format.
void saveScreen(const QString &path)
{
    QGuiApplication::primaryScreen()->grabWindow(0).save(path);
}

} // namespace

// Builds one scene chosen by the first argument, then lets the event loop run until a single timer
// takes the picture and quits. Without arguments it shows the code view in light mode; a name that
// matches no branch ends up in the onboarding scene.
int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    // Standard paths now lead to test directories, so whatever looks its location up there stays
    // apart from the user's own files.
    QStandardPaths::setTestModeEnabled(true);
    const QString view = argc > 1 ? QString::fromUtf8(argv[1]) : u"code"_s;
    const QString png = argc > 2 ? QString::fromUtf8(argv[2]) : u"/tmp/account.png"_s;
    const bool dark = argc > 3 && QByteArray(argv[3]) == "dark";

    theme::ThemeManager themeManager;
    // The mode is set before the applier and the first widget exist, so no view is built under the
    // other scheme.
    themeManager.setMode(dark ? theme::ThemeMode::Dark : theme::ThemeMode::Light);
    theme::ui::ThemeApplier applier(&themeManager);

    QWidget backdrop;
    backdrop.setAutoFillBackground(true);
    auto *backdropLayout = new QVBoxLayout(&backdrop);
    auto *text = new QLabel(u"Documents\n\nLaunch plan\nMeeting notes\nReading list"_s);
    text->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    backdropLayout->addWidget(text);
    // Leaves 40 pixels free on each side: a 1280x800 screen gives a backdrop of 1200x720.
    backdrop.setGeometry(QGuiApplication::primaryScreen()->geometry().adjusted(40, 40, -40, -40));
    backdrop.show();

    SignedOut signedOut;
    account::ui::OnboardingWindowController controller;
    testsupport::FakeIdentityClient identity;
    // The scripted answers for the email form: a sign-in that still wants its first factor, and a
    // sign-up that is pending.
    identity.state->signIn = account::SignInAttempt{u"sia_1"_s, account::SignInStatus::needsFirstFactor, {}};
    identity.state->signUp = testsupport::FakeIdentityClient::pendingSignUp();
    account::AuthManager auth(&identity);
    account::IdentityUser ada;
    ada.id = u"user_1"_s;
    ada.firstName = u"Ada"_s;
    ada.lastName = u"Lovelace"_s;
    ada.primaryEmailAddress = u"ada@example.com"_s;
    ada.createdAt = QDateTime(QDate(2025, 3, 5), QTime(9, 0));
    // Points at the local machine, so the popover scene asks no outside server for a picture. The
    // account scenes clear it.
    ada.imageUrl = u"https://127.0.0.1:1/ada.png"_s;
    // Captures identity and auth by reference, so both have to live as long as the overlay may ask
    // for a form; here they last until the event loop has ended.
    controller.setSignInFormFactory([&](account::ui::OnboardingOverlayView *) {
        return new account::ui::AuthContainerView(&identity, &auth, account::ui::AuthViewMode::onboarding);
    });
    // Milliseconds until the picture. Scenes that type, animate or open something later raise it,
    // and it has to stay beyond their last timer.
    int delay = 800;
    if (view.startsWith(u"sheet")) {
        auto *sheet = new account::ui::AuthSheet(&identity, &auth, &backdrop);
        sheet->open();
        account::ui::AuthContainerView *form = sheet->view();
        if (view != u"sheet-email") {
            if (view == u"sheet-name") {
                // An unknown address turns the sign-in into a sign-up. The verification answer
                // then has nothing left to verify but lacks both names, which brings the form to
                // its name fields.
                identity.createSignInAnswer = account::IdentityError{u"form_identifier_not_found"_s, u"x"_s, u"x"_s, 422};
                account::SignUpAttempt names = testsupport::FakeIdentityClient::pendingSignUp();
                names.unverifiedFields = {};
                names.missingFields = QStringList{u"first_name"_s, u"last_name"_s};
                identity.attemptVerificationAnswer = names;
            }
            if (view == u"sheet-error")
                identity.attemptFirstFactorAnswer = account::IdentityError{u"form_code_incorrect"_s, u"Incorrect code"_s,
                                                                           u"Incorrect code"_s, 422};
            QTest::keyClicks(form->emailField(), u"ada@example.com"_s);
            form->continueButton()->click();
            // Waits 600 ms for the code step to replace the email step. Three digits leave the
            // entry part filled; six complete it, and no button is clicked afterwards.
            QTimer::singleShot(600, form, [form, view] {
                if (view == u"sheet-code")
                    QTest::keyClicks(form->codeInput()->input(), u"482"_s);
                else
                    QTest::keyClicks(form->codeInput()->input(), u"482193"_s);
            });
            // Comes 1200 ms after the code was typed, when the name fields should be up, and
            // leaves 1700 ms before the picture.
            if (view == u"sheet-name")
                QTimer::singleShot(1800, form, [form] { QTest::keyClicks(form->firstNameField(), u"Ada"_s); });
            delay = 3500;
        } else {
            // Half an address and no click, so the sheet stays on its first step.
            QTest::keyClicks(form->emailField(), u"ada@exa"_s);
        }
    } else if (view == u"popover") {
        identity.setCurrentUser(ada);
        auto *popover = new account::ui::UserProfilePopover(&identity, &auth, &backdrop);
        popover->popUp(backdrop.mapToGlobal(QPoint(backdrop.width() - 160, 40)));
    } else if (view.startsWith(u"account") || view == u"delete-alert") {
        if (view != u"account-out") {
            ada.imageUrl.clear();
            // The user has to be in the client before updateFromSession(), and both come before
            // the page is built, so that it opens signed in.
            identity.setCurrentUser(ada);
            auth.updateFromSession();
        } else {
            auth.updateFromSession();
        }
        auto *page = new settings::AccountSettingsView(&auth, &identity, &backdrop);
        page->setGeometry(200, 60, 520, 550);
        page->show();
        // Started from a timer so that the page is shown and the event loop runs first; the
        // picture follows 900 ms later.
        if (view == u"delete-alert")
            QTimer::singleShot(300, page, [page] { page->confirmDelete(); });
        delay = 1200;
    } else if (view == u"code") {
        auto *card = new QWidget(&backdrop);
        auto *layout = new QVBoxLayout(card);
        layout->addWidget(theme::ui::styledLabel(u"Check your email"_s, theme::ui::TextStyle::Title2));
        auto *entry = new account::ui::OTPPinInputView(6);
        layout->addWidget(entry);
        card->setGeometry(100, 100, 420, 140);
        card->show();
        // Four of six digits, to show filled and empty boxes together.
        entry->setCode(u"4821"_s);
    } else if (view == u"banner") {
        auto *banner = new account::ui::AuthBannerView(&backdrop);
        // The height depends on the width, so both use the same figure: a backdrop of 1200 gives a
        // banner of 1168 with 16 pixels on either side.
        banner->setGeometry(16, 8, backdrop.width() - 32, banner->heightForWidth(backdrop.width() - 32));
        banner->setAuthManager(&signedOut);
        banner->setIdentityClientReady(true);
    } else {
        controller.setReduceMotion(false);
        controller.show(&backdrop, [] {});
        delay = 2500;
        // Lets the opening play for two seconds before the overlay changes state, then allows
        // another 2.5 seconds for that change.
        if (view == u"shrunk") {
            QTimer::singleShot(2000, &controller, [&controller] { controller.overlay()->awaitingExternalAuth(); });
            delay = 4500;
        }
    }
    QTimer::singleShot(delay, &app, [png] {
        saveScreen(png);
        QCoreApplication::quit();
    });
    return app.exec();
}
