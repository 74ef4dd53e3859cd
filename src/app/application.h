// The application's entry point and the shell that starts it: store, theme, windows, deep links.
#pragma once

#include <core/result.h>
#include <model/modelcontext.h>

#include <QDateTime>
#include <QIcon>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

class QMessageBox;

namespace tolvu::lifecycle {
class LocalBackupService;
}

namespace tolvu::theme::ui {
class ThemeApplier;
}

namespace tolvu::app {

class DeepLinkHandler;
class TerminationSignals;
class TolvuApp;
class WindowManager;

class Shell final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Shell)

public:
    explicit Shell(QObject *parent = nullptr);
    ~Shell() override;

    // Opens the store and, only when that worked, applies the theme and opens the main window;
    // the URLs are handled once that window has appeared.
    core::Status start(const QString &storePath, const QStringList &urls = {},
                       std::shared_ptr<model::ModelContext::LaunchRead> launchRead = {});
    // Brings a main window forward (opening one when none is left) and hands it the URL.
    void openURL(const QString &url);
    // Brings a main window forward, opening one when none is left.
    void activate();

    TolvuApp *application() const { return m_app; }
    WindowManager *windows() const { return m_windows; }
    DeepLinkHandler *deepLinks() const;

private:
    TolvuApp *m_app = nullptr;
    WindowManager *m_windows = nullptr;
    TerminationSignals *m_signals = nullptr;
    std::unique_ptr<theme::ui::ThemeApplier> m_themeApplier;
};

// The backups in the service's folder: how many, and when the newest was made.
struct StoredBackups
{
    qsizetype count = 0;
    QDateTime newest;
};
StoredBackups storedBackups(lifecycle::LocalBackupService *service);

// The box shown before the application exits because its store cannot be opened; the caller runs it.
// The backups are named only when there are some.
std::unique_ptr<QMessageBox> makeStoreFailureBox(const QString &reason, const QString &storePath,
                                                 const QString &backupsFolder, const StoredBackups &backups);
// The application icon from the resources (the file installed into the hicolor theme), drawn at the
// sizes title bars and task switchers ask for.
QIcon applicationIcon();

// Runs the application; `started` (none in the shipped program) is called once the main window is open.
int run(int argc, char **argv, const std::function<void(Shell &shell)> &started = {});

} // namespace tolvu::app
