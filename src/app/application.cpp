#include "application.h"

#include "deeplinks.h"
#include "singleinstance.h"
#include "tolvuapp.h"
#include "windowmanager.h"

#include <core/paths.h>
#include <lifecycle/autosavemanager.h>
#include <theme/ui/themeapplier.h>

#include <QApplication>
#include <QCommandLineParser>
#include <QPainter>
#include <QSvgRenderer>
#include <QTimer>
#include <cstdio>

namespace tolvu::app {

Shell::Shell(QObject *parent) : QObject(parent), m_app(new TolvuApp(this)) {}

Shell::~Shell()
{
    // Windows go before the objects they show.
    delete m_windows;
    m_windows = nullptr;
}

core::Status Shell::start(const QString &storePath, const QStringList &urls)
{
    if (core::Status opened = m_app->makeModelContainer(storePath); !opened)
        return opened;
    m_themeApplier = std::make_unique<theme::ui::ThemeApplier>(m_app->themeManager());
    m_deepLinks = new DeepLinkHandler([app = m_app] { return app->syncCoordinator(); }, m_app->documentStore(), this);
    m_windows = new WindowManager(m_app, this);
    if (!urls.isEmpty()) {
        connect(
            m_windows, &WindowManager::mainWindowAppeared, this,
            [this, urls] {
                // After the launch task, which the window queued first.
                QTimer::singleShot(0, this, [this, urls] {
                    for (const QString &url : urls)
                        m_deepLinks->handleOpenURL(url);
                });
            },
            Qt::SingleShotConnection);
    }
    m_windows->openMainWindow();
    return {};
}

void Shell::activate()
{
    QMainWindow *window = m_windows->activeMainWindow();
    if (!window)
        window = m_windows->openMainWindow();
    if (window->isMinimized())
        window->showNormal();
    window->raise();
    window->activateWindow();
}

void Shell::openURL(const QString &url)
{
    activate();
    m_deepLinks->handleOpenURL(url);
}

QIcon applicationIcon()
{
    QSvgRenderer renderer(QStringLiteral(":/tolvu/app/tolvu.svg"));
    QIcon icon;
    if (!renderer.isValid())
        return icon;
    for (const int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        renderer.render(&painter);
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

int run(int argc, char **argv)
{
    // The editor's web views need one shared GL context, set before the application exists.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Tolvu"));
    QApplication::setApplicationName(QStringLiteral("Tolvu"));
    QApplication::setDesktopFileName(QStringLiteral("tolvu"));
    QApplication::setWindowIcon(applicationIcon());

    QCommandLineParser parser;
    parser.addPositionalArgument(QStringLiteral("url"), QStringLiteral("tolvu: links to open"));
    parser.process(app);
    const QStringList urls = parser.positionalArguments();

    const QString folder = core::applicationFolder();
    SingleInstance instance(SingleInstance::defaultServerName(folder));
    if (instance.handOver(urls))
        return 0;
    if (!instance.listen() && instance.handOver(urls))
        return 0;

    Shell shell;
    if (const core::Status opened = shell.start(folder + QStringLiteral("/Tolvu.store"), urls); !opened) {
        const QByteArray message = (QStringLiteral("Could not create ModelContainer: ") + opened.error()).toUtf8();
        std::fprintf(stderr, "%s\n", message.constData());
        return 1;
    }
    QObject::connect(&instance, &SingleInstance::received, &shell, [&shell](const QStringList &received) {
        if (received.isEmpty())
            shell.activate();
        for (const QString &url : received)
            shell.openURL(url);
    });
    // An edit still waiting for its autosave is written before the process ends.
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &shell,
                     [&shell] { shell.application()->autosaveManager()->flushAllPendingSaves(); });
    return app.exec();
}

} // namespace tolvu::app
