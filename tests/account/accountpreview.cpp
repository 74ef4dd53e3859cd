// Shows one account view for looking at it: account_preview code|banner|onboarding|shrunk <png> [dark].
#include <account/ui/authbannerview.h>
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
#include <QScreen>
#include <QStandardPaths>
#include <QTimer>
#include <QVBoxLayout>

using namespace tolvu;
using namespace Qt::StringLiterals;

namespace {

class SignedOut final : public model::AuthManagerInterface
{
public:
    std::optional<QString> currentUserId() const override { return std::nullopt; }
};

void saveScreen(const QString &path)
{
    QGuiApplication::primaryScreen()->grabWindow(0).save(path);
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QStandardPaths::setTestModeEnabled(true);
    const QString view = argc > 1 ? QString::fromUtf8(argv[1]) : u"code"_s;
    const QString png = argc > 2 ? QString::fromUtf8(argv[2]) : u"/tmp/account.png"_s;
    const bool dark = argc > 3 && QByteArray(argv[3]) == "dark";

    theme::ThemeManager themeManager;
    themeManager.setMode(dark ? theme::ThemeMode::Dark : theme::ThemeMode::Light);
    theme::ui::ThemeApplier applier(&themeManager);

    QWidget backdrop;
    backdrop.setAutoFillBackground(true);
    auto *backdropLayout = new QVBoxLayout(&backdrop);
    auto *text = new QLabel(u"Documents\n\nLaunch plan\nMeeting notes\nReading list"_s);
    text->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    backdropLayout->addWidget(text);
    backdrop.setGeometry(QGuiApplication::primaryScreen()->geometry().adjusted(40, 40, -40, -40));
    backdrop.show();

    SignedOut signedOut;
    account::ui::OnboardingWindowController controller;
    int delay = 800;
    if (view == u"code") {
        auto *card = new QWidget(&backdrop);
        auto *layout = new QVBoxLayout(card);
        layout->addWidget(theme::ui::styledLabel(u"Check your email"_s, theme::ui::TextStyle::Title2));
        auto *entry = new account::ui::OTPPinInputView(6);
        layout->addWidget(entry);
        card->setGeometry(100, 100, 420, 140);
        card->show();
        entry->setCode(u"4821"_s);
    } else if (view == u"banner") {
        auto *banner = new account::ui::AuthBannerView(&backdrop);
        banner->setGeometry(16, 8, backdrop.width() - 32, banner->heightForWidth(backdrop.width() - 32));
        banner->setAuthManager(&signedOut);
        banner->setIdentityClientReady(true);
    } else {
        controller.setReduceMotion(false);
        controller.show(&backdrop, [] {});
        delay = 2500;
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
