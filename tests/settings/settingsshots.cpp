// Draws every section of the settings window and saves PNG files:
//   settingsshots <output folder> [dark] [hold]
// With "hold" the window stays on screen for a few seconds after saving. Not a test.
#include <core/settings.h>
#include <editor/customdictionarymanager.h>
#include <editor/toolbarconfiguration.h>
#include <model/modelcontext.h>
#include <model/taskstore.h>
#include <settings/settingspages.h>
#include <settings/settingssection.h>
#include <settings/settingsview.h>
#include <theme/thememanager.h>
#include <theme/ui/themeapplier.h>

#include <QApplication>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>

using namespace tolvu;

namespace {

// Fills one settings window with services backed by temporary files, then steps through its
// sections and grabs each page. main creates the services first, hands them over as pointers when
// the pages are registered, and only then selects sections. A page that scrolls gets a second
// picture from its lower end. The helper here is called after each change to the window and before
// each grab, so that posted layout work and repaints are done by the time the picture is taken.
void settleShot(QWidget *widget)
{
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
    widget->repaint();
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const QString out = app.arguments().value(1, QStringLiteral("."));
    const bool dark = app.arguments().contains(QStringLiteral("dark"));
    const bool hold = app.arguments().contains(QStringLiteral("hold"));
    QTemporaryDir dir;
    core::Settings settings(dir.filePath(QStringLiteral("settings.ini")));
    core::Settings::setInstance(&settings);
    theme::ThemeManager themeManager(&settings);
    // The mode is stored in the manager and the applier's function gives the same answer, so both
    // follow the command line.
    themeManager.setMode(dark ? theme::ThemeMode::Dark : theme::ThemeMode::Light);
    theme::ui::ThemeApplier applier(&themeManager, [dark] {
        return dark ? theme::ColorScheme::Dark : theme::ColorScheme::Light;
    });
    editor::ToolbarConfiguration toolbar(&settings);
    editor::CustomDictionaryManager dictionary(dir.filePath(QStringLiteral("custom-dictionary.txt")));
    dictionary.addWord(QStringLiteral("Tolvu"));
    dictionary.addWord(QStringLiteral("kanban"));

    model::ModelContext context;
    if (!context.open(dir.filePath(QStringLiteral("store.sqlite"))))
        return 1;
    model::TaskStore tasks;
    // The context has to be set before the default statuses are ensured, and the refresh comes
    // last so that the task store's lists include them.
    tasks.setModelContext(&context);
    tasks.ensureDefaultStatuses();
    tasks.refresh();

    settings::SettingsView view;
    settings::SettingsServices services;
    // These are plain pointers to locals declared before the view, so the view is destroyed before
    // the objects it was given.
    services.themeManager = &themeManager;
    services.toolbarConfiguration = &toolbar;
    services.customDictionary = &dictionary;
    services.settings = &settings;
    services.taskStore = &tasks;
    settings::registerSettingsPages(&view, services);
    view.setWindowTitle(QStringLiteral("Settings"));
    view.resize(700, 550);
    view.move(40, 40);
    view.show();
    const QString suffix = dark ? QStringLiteral("-dark.png") : QStringLiteral("-light.png");
    for (settings::SettingsSection section : settings::allSettingsSections()) {
        view.setSelectedSection(section);
        settleShot(&view);
        // The name is kept without its suffix so that "-end" can go in between: a raw value of x
        // in dark mode gives settings-x-dark.png and settings-x-end-dark.png.
        const QString name = out + QStringLiteral("/settings-") + settings::rawValue(section);
        view.grab().save(name + suffix);
        // A page taller than the window: its end as well, with the custom words open.
        if (auto *disclosure = view.currentPage()->findChild<QToolButton *>(QStringLiteral("customDictionary")))
            disclosure->setChecked(true);
        auto *scroll = view.currentPage()->findChild<QScrollArea *>();
        if (scroll && scroll->verticalScrollBar()->maximum() > 0) {
            // Settling before the scroll lets the opened word list be laid out, so the maximum
            // read next is that of the full page; settling again shows the new position.
            settleShot(&view);
            scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
            settleShot(&view);
            view.grab().save(name + QStringLiteral("-end") + suffix);
        }
    }
    // No picture follows; this is the page a held window shows.
    view.setSelectedSection(settings::SettingsSection::General);
    settleShot(&view);
    if (!hold)
        return 0;
    QTimer::singleShot(4000, &app, &QApplication::quit);
    return app.exec();
}
