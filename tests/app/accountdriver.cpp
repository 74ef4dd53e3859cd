// Runs tolvu as it ships and plays one account scenario in its windows, for the end-to-end test.
// The scenario comes from ACCOUNT_DRIVE:
//   signup          onboarding: sign-up by e-mail code (the code is read from standard input) and names
//   signout-google  signs out from the profile popover, then signs in with Google from the banner's sheet
// ACCOUNT_DRIVE_EMAIL is the address to sign up with. The browser is scripted: it follows the sign-in
// page's redirects without showing anything. Progress lines start with "drive: "; the program exits
// with 1 when a step does not come.
#include <account/authmanager.h>
#include <account/ui/authbannerview.h>
#include <account/ui/authcontainerview.h>
#include <account/ui/onboardingoverlayview.h>
#include <account/ui/onboardingwindowcontroller.h>
#include <account/ui/otppininputview.h>
#include <account/ui/userprofilepopover.h>
#include <app/application.h>
#include <app/mainwindow.h>
#include <app/tolvuapp.h>
#include <app/windowmanager.h>

#include <QApplication>
#include <QDesktopServices>
#include <QDialog>
#include <QLineEdit>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <cstdio>
#include <iostream>
#include <string>

using namespace Qt::StringLiterals;
using namespace tolvu;
using account::ui::AuthContainerView;

namespace {

// Applies to each wait, not to the whole run. Both scenarios have four waits, so one can spend up
// to four minutes in them before it fails, besides any time spent blocked on standard input.
constexpr int kStepLimitMs = 60'000;

// The flush matters when stdout is a pipe, which is usually block-buffered. Without it a reader
// could wait for "code sent" while this program waits for the code on standard input.
void say(const QString &line)
{
    std::fputs(qPrintable(u"drive: "_s + line + u'\n'), stdout);
    std::fflush(stdout);
}

// The system browser's stand-in: loads the page and follows its redirects, as a browser would.
class ScriptedBrowser final : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

public slots:
    // QDesktopServices calls the handler by its name, given as the string "openUrl" below, so this
    // must stay an invokable slot with a single QUrl parameter.
    void openUrl(const QUrl &url)
    {
        QNetworkRequest request(url);
        // Follows redirects from http to http or https, but refuses one that leads from https back
        // to http.
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
        QNetworkReply *page = m_network.get(request);
        // The page's content is never read; loading it is what matters. The reply frees itself
        // when finished, whether it succeeded or failed.
        connect(page, &QNetworkReply::finished, page, &QObject::deleteLater);
    }

private:
    QNetworkAccessManager m_network;
};

// Plays one scenario against the running application by clicking its real widgets and polling for
// the outcome. It is a child of the shell, so the shell owns it and the reference it keeps stays
// valid.
class AccountDriver final : public QObject
{
public:
    explicit AccountDriver(app::Shell &shell) : QObject(&shell), m_shell(shell) {}

    void play(const QString &scenario)
    {
        // A scenario that is neither of the two names yields false without running a step, so it
        // ends with exit code 1 and an empty step name.
        const bool done = scenario == u"signup"_s ? signUp() : scenario == u"signout-google"_s && signOutThenGoogle();
        if (!done)
            say(u"failed at "_s + m_step);
        QCoreApplication::exit(done ? 0 : 1);
    }

private:
    app::TolvuApp *app() const { return m_shell.application(); }
    account::AuthManager *auth() const { return app()->accountAuthManager(); }

    // Null when no main window is active or the active one is of another type, so callers poll
    // until it appears.
    app::MainWindow *mainWindow() const
    {
        return qobject_cast<app::MainWindow *>(m_shell.windows()->activeMainWindow());
    }

    // The step name is stored before waiting, so that play() can report where a failed run
    // stopped. qWaitFor() keeps processing events between checks, which lets the application move
    // on meanwhile.
    bool waitFor(const QString &step, const std::function<bool()> &condition)
    {
        m_step = step;
        return QTest::qWaitFor(condition, kStepLimitMs);
    }

    QString userId() const { return auth()->currentUserId().value_or(QString()); }

    bool signUp()
    {
        account::ui::OnboardingWindowController *onboarding = app()->onboardingController();
        AuthContainerView *form = nullptr;
        if (!waitFor(u"onboarding"_s, [&] {
                // Looked up afresh on each poll, since the overlay may not exist yet. The last
                // lookup stays in form and is used once the wait succeeds.
                form = onboarding->overlay() ? qobject_cast<AuthContainerView *>(onboarding->overlay()->signInForm())
                                             : nullptr;
                return form && onboarding->window()->isVisible();
            }))
            return false;
        say(u"onboarding open"_s);

        QTest::keyClicks(form->emailField(), qEnvironmentVariable("ACCOUNT_DRIVE_EMAIL"));
        form->continueButton()->click();
        if (!waitFor(u"code step"_s, [&] { return form->step() == AuthContainerView::Step::code; }))
            return false;
        say(u"code sent"_s);
        std::string code;
        // Blocks the GUI thread, so no events are handled until a line arrives. If the input ends
        // first, the run fails with "code step" still recorded as the step.
        if (!std::getline(std::cin, code))
            return false;
        // Trimming drops stray blanks and a carriage return, so "123456\r" is typed as "123456".
        // No button is pressed afterwards: entering the code is expected to move the form on by
        // itself.
        QTest::keyClicks(form->codeInput()->input(), QString::fromStdString(code).trimmed());

        if (!waitFor(u"name step"_s, [&] { return form->step() == AuthContainerView::Step::name; }))
            return false;
        say(u"name asked"_s);
        QTest::keyClicks(form->firstNameField(), u"Ada"_s);
        QTest::keyClicks(form->lastNameField(), u"Lovelace"_s);
        form->nameContinueButton()->click();

        // Both must hold: the onboarding window is gone and the manager reports a signed-in user.
        // Either one alone would let the run pass halfway through.
        if (!waitFor(u"onboarding end"_s, [&] {
                return !onboarding->window() && auth()->authState() == model::AuthState::authenticated;
            }))
            return false;
        say(u"signed up as "_s + userId());
        return true;
    }

    // Needs a session that is already signed in at launch. The window and banner found by the
    // first wait are reused in all later steps.
    bool signOutThenGoogle()
    {
        app::MainWindow *window = nullptr;
        account::ui::AuthBannerView *banner = nullptr;
        if (!waitFor(u"signed in at launch"_s, [&] {
                window = mainWindow();
                banner = window ? qobject_cast<account::ui::AuthBannerView *>(window->signInBanner()) : nullptr;
                return banner && auth()->authState() == model::AuthState::authenticated
                       && window->profileButton()->isVisible() && !banner->isVisible();
            }))
            return false;
        say(u"signed in as "_s + userId());

        window->profileButton()->click();
        auto *popover = qobject_cast<account::ui::UserProfilePopover *>(window->profilePopover());
        // Set by hand because the popover is checked at once, not through waitFor(). Otherwise a
        // failure here would be reported under the previous step.
        m_step = u"profile popover"_s;
        if (!popover || !popover->isVisible())
            return false;
        popover->signOutButton()->click();
        if (!waitFor(u"banner after sign-out"_s, [&] {
                return auth()->authState() == model::AuthState::unauthenticated && banner->isVisible()
                       && !window->profileButton()->isVisible();
            }))
            return false;
        say(u"signed out, banner shown"_s);

        ScriptedBrowser browser;
        // Must be in place before the Google button is clicked, or the sign-in page would open in
        // the system browser. Only http addresses are redirected to the scripted one.
        QDesktopServices::setUrlHandler(u"http"_s, &browser, "openUrl");
        banner->signInButton()->click();
        AuthContainerView *form = nullptr;
        if (!waitFor(u"sign-in sheet"_s, [&] {
                auto *sheet = qobject_cast<account::ui::AuthSheet *>(banner->authSheet());
                // The view is taken only from a visible sheet, so form stays null while the sheet
                // is missing or still hidden and the wait goes on.
                form = sheet && sheet->isVisible() ? sheet->view() : nullptr;
                return form != nullptr;
            }))
            return false;
        form->googleButton()->click();
        // The result is kept instead of returning at once, so that the handler is removed on
        // success and failure alike while the local browser object still exists.
        const bool signedIn = waitFor(u"Google sign-in"_s, [&] {
            return auth()->authState() == model::AuthState::authenticated && !banner->authSheet() && !banner->isVisible()
                   && window->profileButton()->isVisible();
        });
        QDesktopServices::unsetUrlHandler(u"http"_s);
        if (!signedIn)
            return false;
        say(u"signed in with Google as "_s + userId());
        return true;
    }

    app::Shell &m_shell;
    QString m_step;
};

} // namespace

int main(int argc, char **argv)
{
    return app::run(argc, argv, [](app::Shell &shell) {
        auto *driver = new AccountDriver(shell);
        const QString scenario = qEnvironmentVariable("ACCOUNT_DRIVE");
        // The zero timer fires from the event loop, so the scenario starts with the loop running
        // and the exit() call in play() has a loop to end. With driver as context, the call is
        // dropped if the driver is destroyed first.
        QTimer::singleShot(0, driver, [driver, scenario] { driver->play(scenario); });
    });
}

#include "accountdriver.moc"
