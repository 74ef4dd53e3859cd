// Draws the planner and backup settings pages and saves PNG files:
//   settingspageshots <output folder> [dark] [hold]
// With "hold" the pages stay on screen for a few seconds after saving. Not a test.
//   settingspageshots <output folder> [dark] restore=<store>
// Backs up the store (opened as it is: give a copy), then restores that backup into an empty store from
// the backup page, as its Restore button does, saving the page at a third and two thirds of the way and
// printing the longest wait of the window's thread for a turn meanwhile.
#include <core/settings.h>
#include <lifecycle/documentmanager.h>
#include <lifecycle/localbackupservice.h>
#include <model/document.h>
#include <model/modelcontext.h>
#include <model/workspace.h>
#include <planner/plannersettings.h>
#include <settings/backupsettingsview.h>
#include "../support/fakecalendar.h"

#include <settings/plannersettingsview.h>
#include <theme/thememanager.h>
#include <theme/ui/themeapplier.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <cstdio>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

using namespace tolvu;

namespace {

// Puts real settings widgets on screen over throwaway data and grabs them in chosen states. main
// sets up settings and theme, then either hands over to restoreShots or works through the planner
// page, its calendar rows and the backup page. Both ways turn the event loop by hand, because
// backups and restores go on across turns. This helper runs ahead of the grabs made outside the
// progress handlers: its repeated passes deliver events that earlier events posted, then the
// widget repaints. Settings, stores and backups made here lie in one QTemporaryDir, removed when
// main returns.
void settlePageShot(QWidget *widget)
{
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
    widget->repaint();
}

// Returns 1 as soon as a step needed for the pictures fails, and 0 once the restore wait is over
// and the last picture has been taken.
int restoreShots(const QString &out, const QString &suffix, const QString &store, QTemporaryDir &dir)
{
    const QString backupsFolder = dir.filePath(QStringLiteral("Backups"));
    {
        // The block ends the source context and its backup service before the restore begins, so
        // the backup file in the shared folder is all that passes from one store to the other.
        model::ModelContext source;
        if (!source.open(store))
            return 1;
        lifecycle::LocalBackupService maker(backupsFolder);
        maker.setModelContext(&source);
        if (!maker.createBackup())
            return 1;
    }
    model::ModelContext context;
    if (!context.open(dir.filePath(QStringLiteral("empty.sqlite"))))
        return 1;
    lifecycle::DocumentManager documents;
    documents.setModelContext(&context);
    lifecycle::LocalBackupService backups(backupsFolder);
    backups.setModelContext(&context);
    settings::BackupSettingsView backup(&backups, &documents);
    backup.setWindowTitle(QStringLiteral("Backup"));
    backup.resize(520, 500);
    backup.move(20, 20);
    backup.show();
    settlePageShot(&backup);
    // The folder is new and got one backup above, so index 0 is that one. at() needs a list that
    // is not empty, hence the settling first.
    backup.askToRestore(backup.backups().at(0));
    QElapsedTimer waited;
    waited.start();
    // The confirmation may take many turns to appear, so the loop polls for up to two minutes. The
    // check after it tells a box that came from a wait that ran out.
    while (!backup.showRestoreConfirmation() && waited.elapsed() < 120'000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    if (!backup.showRestoreConfirmation())
        return 1;
    QPushButton *restore = nullptr;
    // The button is found by its exact label; with any other text on it the function gives up with
    // 1.
    for (QAbstractButton *button : backup.restoreConfirmation()->buttons()) {
        if (button->text() == QLatin1String("Restore"))
            restore = qobject_cast<QPushButton *>(button);
    }
    if (!restore)
        return 1;
    int shots = 0;
    QObject::connect(&backups, &lifecycle::LocalBackupService::progress, &backup,
                     [&](lifecycle::LocalBackupService::Activity activity, int completed, int total) {
                         // Picture n is due when completed / total reaches n / 3, compared without
                         // division. With a total of 10 the first comes at 4 (12 >= 10, while 9 is
                         // too little) and the second at 7 (21 >= 20). One signal takes at most
                         // one picture, so a jump past both marks leaves the second to the next
                         // signal.
                         if (activity != lifecycle::LocalBackupService::Activity::Restore || total <= 0
                             || shots >= 2 || completed * 3 < total * (shots + 1))
                             return;
                         // Counted now rather than in the timer, so further signals before the
                         // grab can't queue the same picture again. The timer gets its own copy of
                         // the number for the file name.
                         ++shots;
                         // The page as the next paint shows it.
                         QTimer::singleShot(0, &backup, [&backup, out, suffix, shot = shots] {
                             backup.grab().save(out + QStringLiteral("/backup-restoring-%1").arg(shot) + suffix
                                                + QStringLiteral(".png"));
                         });
                     });
    QElapsedTimer clock;
    qint64 lastTurn = 0;
    qint64 longest = 0;
    QTimer probe;
    probe.setInterval(0);
    // A zero-interval timer fires once the event loop gets round to it, so the gap between two
    // firings shows how long the thread was kept busy. Firings at 10, 12 and 95 ms make the
    // longest wait 83 ms.
    QObject::connect(&probe, &QTimer::timeout, &probe, [&] {
        const qint64 now = clock.nsecsElapsed();
        longest = std::max(longest, now - lastTurn);
        lastTurn = now;
    });
    // The clock starts before the probe because the first firing already reads it; lastTurn is 0,
    // so the first gap counts from here.
    clock.start();
    probe.start();
    restore->click();
    // Waits until both the page and the service have finished, or ten minutes have passed. The
    // loop is entered only if the click has already set one of the two flags.
    while ((backup.isRestoring() || backups.isRestoring()) && clock.elapsed() < 600'000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    probe.stop();
    std::printf("restore ended after %.0f ms; the longest wait of the window's thread for a turn %.0f ms\n",
                double(clock.nsecsElapsed()) / 1e6, double(longest) / 1e6);
    settlePageShot(&backup);
    backup.grab().save(out + QStringLiteral("/backup-restored") + suffix + QStringLiteral(".png"));
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const QString out = app.arguments().value(1, QStringLiteral("."));
    const bool dark = app.arguments().contains(QStringLiteral("dark"));
    const bool hold = app.arguments().contains(QStringLiteral("hold"));
    const QString suffix = dark ? QStringLiteral("-dark") : QStringLiteral("-light");
    QTemporaryDir dir;
    core::Settings settings(dir.filePath(QStringLiteral("settings.ini")));
    // Installed before the theme and the pages are built, so that what reads the shared settings
    // gets the temporary file and not the user's own.
    core::Settings::setInstance(&settings);
    theme::ThemeManager themeManager(&settings);
    theme::ui::ThemeApplier applier(
        &themeManager, [dark] { return dark ? theme::ColorScheme::Dark : theme::ColorScheme::Light; });
    // The first argument with this prefix decides the run, and the pages below are then not drawn.
    // mid(8) drops the eight characters of "restore=" and leaves the store's path.
    for (const QString &argument : app.arguments()) {
        if (argument.startsWith(QLatin1String("restore=")))
            return restoreShots(out, suffix, argument.mid(8), dir);
    }

    planner::PlannerSettings plannerSettings(&settings);
    plannerSettings.setStartHour(6);
    plannerSettings.setSlotHeight(20);
    settings::PlannerSettingsView planner(&plannerSettings);
    planner.setWindowTitle(QStringLiteral("Planner"));
    planner.resize(520, 500);
    planner.move(20, 20);
    planner.show();
    settlePageShot(&planner);
    planner.grab().save(out + QStringLiteral("/planner-settings") + suffix + QStringLiteral(".png"));

    // The calendar rows: signed out, not connected with an error, connected.
    testsupport::FakeCalendar calendar;
    // One fake service is taken through the states in turn while the page stays attached to it;
    // the error is cleared before the connected picture so that it doesn't carry over.
    calendar.setSignedIn(false);
    planner.setCalendarService(&calendar);
    settlePageShot(&planner);
    planner.grab().save(out + QStringLiteral("/planner-calendar-signed-out") + suffix + QStringLiteral(".png"));
    calendar.setSignedIn(true);
    calendar.setError(QStringLiteral("Server error: Google authorization failed: access_denied"));
    settlePageShot(&planner);
    planner.grab().save(out + QStringLiteral("/planner-calendar-error") + suffix + QStringLiteral(".png"));
    calendar.setError(std::nullopt);
    calendar.setConnected(true);
    settlePageShot(&planner);
    planner.grab().save(out + QStringLiteral("/planner-calendar-connected") + suffix + QStringLiteral(".png"));
    // The calendar is declared after the planner page and so is destroyed before it; detaching it
    // here keeps the page from holding a pointer to a dead service.
    planner.setCalendarService(nullptr);

    model::ModelContext context;
    if (!context.open(dir.filePath(QStringLiteral("store.sqlite"))))
        return 1;
    auto *projects = new model::Workspace(QStringLiteral("Projects"), QStringLiteral("folder"),
                                          QStringLiteral("blue"), nullptr);
    context.insert(projects);
    for (int i = 0; i < 12; ++i) {
        context.insert(new model::Document(QStringLiteral("Note %1").arg(i), QString(), std::nullopt,
                                           QStringLiteral("Some text of note %1").arg(i), projects));
    }
    if (!context.save())
        return 1;
    lifecycle::DocumentManager documents;
    documents.setModelContext(&context);
    lifecycle::LocalBackupService backups(dir.filePath(QStringLiteral("Backups")));
    backups.setModelContext(&context);
    if (!backups.createBackup())
        return 1;
    // A file named like a backup whose JSON breaks off, to give the page a damaged entry. It comes
    // after createBackup because QFile doesn't create the folder, and it is closed before the page
    // is built so that its bytes are on disk.
    QFile damaged(dir.filePath(QStringLiteral("Backups/backup-2024-01-01-000000.json")));
    if (damaged.open(QIODevice::WriteOnly))
        damaged.write("{ damaged");
    damaged.close();

    settings::BackupSettingsView backup(&backups, &documents);
    backup.setWindowTitle(QStringLiteral("Backup"));
    backup.resize(520, 500);
    backup.move(560, 20);
    backup.show();
    settlePageShot(&backup);
    // Halfway through a backup made from the page.
    bool grabbed = false;
    // Connected before the click, since progress may be reported during it. The flag keeps this to
    // one picture, at the first signal that reaches half: with a total of 5 that is 3, as 2 * 2 is
    // still below 5.
    QObject::connect(&backups, &lifecycle::LocalBackupService::progress, &backup,
                     [&](lifecycle::LocalBackupService::Activity, int completed, int total) {
                         if (grabbed || completed * 2 < total)
                             return;
                         grabbed = true;
                         backup.grab().save(out + QStringLiteral("/backup-settings-progress") + suffix +
                                            QStringLiteral(".png"));
                     });
    backup.createButton()->click();
    // The backup goes on across event-loop turns; its end reads the list again.
    QElapsedTimer waited;
    waited.start();
    while (backup.isCreatingBackup() && waited.elapsed() < 10'000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    // No backup of this name was made, so this asks for a restore that can't find its file; the
    // next picture shows the page after it. The wait above keeps it apart from the backup being
    // made.
    backup.restoreSelected(lifecycle::BackupInfo{QStringLiteral("backup-missing.json"), {}, 0, 0, 0});
    settlePageShot(&backup);
    backup.grab().save(out + QStringLiteral("/backup-settings") + suffix + QStringLiteral(".png"));

    backup.askToRestore(backup.backups().at(0));
    settlePageShot(backup.restoreConfirmation());
    backup.restoreConfirmation()->grab().save(out + QStringLiteral("/backup-restore-confirmation") + suffix +
                                              QStringLiteral(".png"));
    if (!hold)
        return 0;
    QTimer::singleShot(5000, &app, &QApplication::quit);
    return app.exec();
}
