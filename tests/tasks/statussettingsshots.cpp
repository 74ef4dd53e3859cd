// Draws the status settings page and its edit sheet and saves PNG files:
//   statussettingsshots <output folder> [dark] [hold]
// With "hold" the windows stay on screen for a few seconds after saving. Not a test.
#include <core/settings.h>
#include <model/modelcontext.h>
#include <model/statusdefinition.h>
#include <model/taskstore.h>
#include <tasks/statusrow.h>
#include <tasks/statussheets.h>
#include <tasks/taskssettingsview.h>
#include <theme/thememanager.h>
#include <theme/ui/themeapplier.h>

#include <QApplication>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>

using namespace tolvu;

namespace {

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
    // The folder is argument 1 whatever it says, so it has to be given before "dark" or "hold";
    // those two are looked for among all the arguments, in either order.
    const QString out = app.arguments().value(1, QStringLiteral("."));
    const bool dark = app.arguments().contains(QStringLiteral("dark"));
    const bool hold = app.arguments().contains(QStringLiteral("hold"));
    // Declared before the settings and the store, so it is destroyed after them and its files are
    // not removed while they are still in use.
    QTemporaryDir dir;
    core::Settings settings(dir.filePath(QStringLiteral("settings.ini")));
    core::Settings::setInstance(&settings);
    theme::ThemeManager themeManager(&settings);
    theme::ui::ThemeApplier applier(&themeManager, [dark] {
        return dark ? theme::ColorScheme::Dark : theme::ColorScheme::Light;
    });

    model::ModelContext context;
    if (!context.open(dir.filePath(QStringLiteral("store.sqlite"))))
        return 1;
    model::TaskStore tasks;
    tasks.setModelContext(&context);
    tasks.ensureDefaultStatuses();
    tasks.refresh();
    // Added beside the defaults, so that the page shows a longer label and other colours too.
    tasks.addStatus(QStringLiteral("Waiting for Review"), QStringLiteral("purple"), std::nullopt,
                    model::StatusCompletion::Open);
    tasks.addStatus(QStringLiteral("Shipped"), QStringLiteral("teal"), std::nullopt,
                    model::StatusCompletion::Completed);

    tasks::TasksSettingsView page(&tasks);
    page.setWindowTitle(QStringLiteral("Tasks"));
    page.resize(560, 600);
    page.show();
    page.move(40, 40);
    settleShot(&page);
    page.grab().save(out + QStringLiteral("/status-settings.png"));

    // at(1) is the second row, so the page must hold at least two. The click takes the same way as
    // a user's, and the sheet can be fetched only after it.
    page.rows().at(1)->editButton()->click();
    tasks::StatusEditSheet *sheet = page.editSheet();
    if (!sheet)
        return 1;
    sheet->labelField()->setText(QStringLiteral("Doing"));
    sheet->colorPicker()->setSelectedColor(QStringLiteral("orange"));
    settleShot(sheet);
    sheet->grab().save(out + QStringLiteral("/status-edit-sheet.png"));
    // The label alone changes here and the orange chosen above stays, so the two sheet images
    // differ by what the sheet makes of this label.
    sheet->labelField()->setText(QStringLiteral("Done"));
    settleShot(sheet);
    sheet->grab().save(out + QStringLiteral("/status-edit-sheet-duplicate.png"));
    if (!hold)
        return 0;
    // The event loop runs only with "hold"; otherwise settleShot() is all that delivers events.
    QTimer::singleShot(5000, &app, &QApplication::quit);
    return app.exec();
}
