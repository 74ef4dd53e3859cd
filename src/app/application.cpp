#include "application.h"

#include "deeplinks.h"
#include "singleinstance.h"
#include "terminationsignals.h"
#include "tolvuapp.h"
#include "windowmanager.h"

#include <core/freedmemory.h>
#include <core/paths.h>
#include <editor/webengine/editorwebviewcache.h>
#include <lifecycle/autosavemanager.h>
#include <lifecycle/localbackupservice.h>
#include <lifecycle/taskreconciler.h>
#include <model/modelcontext.h>
#include <sync/synccoordinator.h>
#include <theme/ui/themeapplier.h>

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLocale>
#include <QMessageBox>
#include <QPainter>
#include <QPointer>
#include <QSessionManager>
#include <QSvgRenderer>
#include <QTimer>
#include <cstdio>

namespace tolvu::app {

namespace {

// A box on a platform without a screen would wait for a click that cannot come.
bool platformShowsWindows()
{
    const QString platform = QGuiApplication::platformName();
    return platform != QLatin1String("offscreen") && platform != QLatin1String("minimal");
}

} // namespace

StoredBackups storedBackups(lifecycle::LocalBackupService *service)
{
    // A folder that was never made holds none; listing it would log a failure.
    if (!QFileInfo(service->backupsDirectory()).isDir())
        return {};
    const QList<lifecycle::BackupInfo> backups = service->listBackups(lifecycle::LocalBackupService::CountReading::Skip);
    if (backups.isEmpty())
        return {};
    return {backups.size(), backups.constFirst().createdAt};
}

std::unique_ptr<QMessageBox> makeStoreFailureBox(const QString &reason, const QString &storePath,
                                                 const QString &backupsFolder, const StoredBackups &backups)
{
    auto box = std::make_unique<QMessageBox>(QMessageBox::Critical, QStringLiteral("Tolvu"),
                                             QStringLiteral("Tolvu can't open its document store."));
    box->setObjectName(QStringLiteral("storeFailureBox"));
    QString details = QStringLiteral("Reason: %1\n\nStore: %2\n").arg(reason, QDir::toNativeSeparators(storePath));
    if (backups.count > 0)
        details += QStringLiteral("Backups: %1\n").arg(QDir::toNativeSeparators(backupsFolder));
    details += QStringLiteral("\nTolvu will quit now. The store file is left as it is.");
    if (backups.count > 0) {
        details += backups.count == 1 ? QStringLiteral(" The backups folder holds a copy of your documents")
                                      : QStringLiteral(" The backups folder holds %1 copies of your documents, "
                                                       "the newest").arg(backups.count);
        details += QStringLiteral(" from %1.").arg(QLocale().toString(backups.newest, QLocale::ShortFormat));
    }
    box->setInformativeText(details);
    // The reason and the paths are shown as they are, never read as markup.
    box->setTextFormat(Qt::PlainText);
    if (auto *informative = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_informativelabel")))
        informative->setTextFormat(Qt::PlainText);
    box->setTextInteractionFlags(Qt::TextSelectableByMouse);
    box->setDefaultButton(box->addButton(QStringLiteral("Quit"), QMessageBox::AcceptRole));
    return box;
}

Shell::Shell(QObject *parent) : QObject(parent), m_app(new TolvuApp(this))
{
    m_app->setSyncCoordinatorFactory([app = m_app](model::AuthManagerInterface *authManager) {
        auto *coordinator = new sync::SyncCoordinator(authManager, app->tokenSource());
        TolvuApp::SyncCoordinatorParts parts(coordinator);
        parts.sharingService = coordinator->sharing();
        parts.organizationService = coordinator->teamService();
        return parts;
    });
}

Shell::~Shell()
{
    // Windows go before the objects they show.
    delete m_windows;
    m_windows = nullptr;
}

core::Status Shell::start(const QString &storePath, const QStringList &urls,
                          std::shared_ptr<model::ModelContext::LaunchRead> launchRead)
{
    if (core::Status opened = m_app->makeModelContainer(storePath, std::move(launchRead)); !opened)
        return opened;
    // The launch's work leaves the window's thread to the pre-warmed editor page while it loads, so that
    // a document opened during the launch finds it ready.
    m_app->taskReconciler()->setPageLoading(
        [cache = QPointer(m_app->editorWebViewCache())] { return cache && cache->isPreWarming(); });
    m_themeApplier = std::make_unique<theme::ui::ThemeApplier>(m_app->themeManager());
    m_windows = new WindowManager(m_app, this);
    // A logout, a shutdown or Ctrl+C ends the application as Quit does; the session's end first asks
    // for everything to be stored (and then for the process to end, which closes the last window).
    m_signals = new TerminationSignals(this);
    connect(m_signals, &TerminationSignals::received, m_windows,
            [windows = m_windows] { windows->quit(WindowManager::QuitReason::Signal); });
    if (auto *gui = qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        connect(gui, &QGuiApplication::commitDataRequest, m_windows,
                [windows = m_windows](QSessionManager &) { windows->commitSessionData(); }, Qt::DirectConnection);
        connect(gui, &QGuiApplication::saveStateRequest, m_windows,
                [windows = m_windows](QSessionManager &) { windows->commitSessionData(); }, Qt::DirectConnection);
    }
    if (!urls.isEmpty()) {
        connect(
            m_windows, &WindowManager::mainWindowAppeared, this,
            [this, urls] {
                // After the launch task, which the window queued first.
                QTimer::singleShot(0, this, [this, urls] {
                    for (const QString &url : urls) {
                        if (!m_app->takeCalendarCallback(url))
                            deepLinks()->handleOpenURL(url);
                    }
                });
            },
            Qt::SingleShotConnection);
    }
    m_windows->openMainWindow();
    return {};
}

DeepLinkHandler *Shell::deepLinks() const
{
    return m_app->deepLinkHandler();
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
    // The calendar connection's callback never reaches the link handler, which logs whole URLs.
    if (m_app->takeCalendarCallback(url))
        return;
    deepLinks()->handleOpenURL(url);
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

int run(int argc, char **argv, const std::function<void(Shell &shell)> &started)
{
    const QString folder = core::applicationFolder();
    const QString storePath = folder + QStringLiteral("/Tolvu.store");
    // The store's rows are read while the application sets itself up.
    std::shared_ptr<model::ModelContext::LaunchRead> launchRead =
        model::ModelContext::startLaunchRead(storePath, TolvuApp::launchDeferredModels());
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

    SingleInstance instance(SingleInstance::defaultServerName(folder));
    if (instance.handOver(urls))
        return 0;
    if (!instance.listen() && instance.handOver(urls))
        return 0;

    Shell shell;
    if (const core::Status opened = shell.start(storePath, urls, std::move(launchRead)); !opened) {
        const QByteArray message = (QStringLiteral("Could not create ModelContainer: ") + opened.error()).toUtf8();
        std::fprintf(stderr, "%s\n", message.constData());
        if (platformShowsWindows()) {
            lifecycle::LocalBackupService *service = shell.application()->backupService();
            makeStoreFailureBox(opened.error(), storePath, service->backupsDirectory(), storedBackups(service))->exec();
        }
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
    // What the launch and each large view free goes back to the system once the window rests.
    core::FreedMemoryRelease freedMemory;
    freedMemory.watch(QAbstractEventDispatcher::instance());
    if (started)
        started(shell);
    return app.exec();
}

} // namespace tolvu::app
