// Draws the toolbar page and the editor toolbar halfway through their motion and saves PNG files:
//   toolbarmotionshots <output folder> [dark]
// Not a test.
#include <core/clock.h>
#include <core/scheduler.h>
#include <core/settings.h>
#include <editor/toolbarconfiguration.h>
#include <editor/ui/editortoolbar.h>
#include <settings/toolbarsettingsview.h>
#include <theme/thememanager.h>
#include <theme/ui/motion.h>
#include <theme/ui/themeapplier.h>

#include <QApplication>
#include <QPainter>
#include <QPushButton>
#include <QTemporaryDir>
#include <QVariantAnimation>
#include <QVBoxLayout>

using namespace tolvu;

namespace {

// Changes the toolbar configuration through the settings page and catches the page and the editor
// toolbar, which share it, partway through the motions that follow. Each change is made while a
// MotionProbe is alive; frame looks up a motion by name, moves it to a fixed time and saves the
// widget, and finish then ends what was started before the next scene. The highlight palette is
// stepped differently, by advancing a manual scheduler. This helper turns the event loop so that
// widgets are laid out and painted before a grab.
void settle(QWidget *widget)
{
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
    widget->repaint();
}

// Holds the named motion at a time and saves the widget.
void frame(const theme::ui::MotionProbe &probe, const QString &name, int ms, QWidget *widget, const QString &file)
{
    // If no motion of this name was started, the widget is saved as it stands.
    if (theme::ui::Motion *motion = probe.last(name))
        motion->animation()->setCurrentTime(ms);
    settle(widget);
    widget->grab().save(file);
}

void finish(const theme::ui::MotionProbe &probe)
{
    for (const theme::ui::MotionProbe::Started &started : probe.started()) {
        // An entry may no longer have its motion, so each pointer is checked before use.
        if (started.motion)
            started.motion->finish();
    }
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const QString out = app.arguments().value(1, QStringLiteral("."));
    const bool dark = app.arguments().contains(QStringLiteral("dark"));
    const QString suffix = dark ? QStringLiteral("-dark.png") : QStringLiteral("-light.png");
    QTemporaryDir dir;
    core::Settings settings(dir.filePath(QStringLiteral("settings.ini")));
    core::Settings::setInstance(&settings);
    // The manual clock and scheduler are installed before the widgets are built, so that timed
    // work in them moves only with the advance calls below.
    core::ManualClock clock;
    core::ScopedClock scopedClock(&clock);
    core::ManualScheduler scheduler(&clock);
    core::ScopedScheduler scopedScheduler(&scheduler);
    theme::ThemeManager themeManager(&settings);
    theme::ui::ThemeApplier applier(
        &themeManager, [dark] { return dark ? theme::ColorScheme::Dark : theme::ColorScheme::Light; });
    editor::ToolbarConfiguration config(&settings);

    settings::ToolbarSettingsView page(&config);
    page.resize(520, 880);
    page.move(20, 20);
    page.show();
    settle(&page);

    auto *toolbar = new editor::ui::EditorToolbar(&config, &themeManager);
    // There is no editor behind this toolbar, so the scripts it sends are dropped.
    toolbar->setScriptRunner([](const QString &) {});
    toolbar->resize(900, 52);
    toolbar->move(560, 20);
    toolbar->show();
    settle(toolbar);

    {
        // A tool row folding away, and the tool arriving under "Hidden Tools"; the toolbar closing up.
        theme::ui::MotionProbe probe;
        auto *list = page.itemsList();
        // Emits the delegate's own signal for row 1 in place of a mouse click. The probe already
        // exists, so it can see the motions this starts.
        emit qobject_cast<settings::ToolbarItemDelegate *>(list->itemDelegate())->removeClicked(1);
        // The page has two motions running at once and frame moves only one, so this one is set to
        // the same 175 ms first.
        if (theme::ui::Motion *hidden = probe.last(QStringLiteral("hiddenToolRows")))
            hidden->animation()->setCurrentTime(175);
        frame(probe, QStringLiteral("toolbarRows"), 175, &page, out + QStringLiteral("/toolbar-page-remove") + suffix);
        frame(probe, QStringLiteral("toolbarLayout"), 120, toolbar, out + QStringLiteral("/editor-toolbar-remove") + suffix);
        finish(probe);
    }
    {
        // A hidden tool moving into "My Tools" and onto the toolbar.
        theme::ui::MotionProbe probe;
        // Relies on a button of exactly this name being on the page by now, since findChild
        // returns null without a match.
        page.findChild<QPushButton *>(QStringLiteral("addTool-highlight"))->click();
        if (theme::ui::Motion *hidden = probe.last(QStringLiteral("hiddenToolRows")))
            hidden->animation()->setCurrentTime(175);
        frame(probe, QStringLiteral("toolbarRows"), 175, &page, out + QStringLiteral("/toolbar-page-add") + suffix);
        frame(probe, QStringLiteral("toolbarLayout"), 120, toolbar, out + QStringLiteral("/editor-toolbar-add") + suffix);
        finish(probe);
    }
    {
        // The highlight palette opening: its springs on the stepped count.
        settle(toolbar);
        toolbar->perform(editor::EditorTool::Highlight);
        // Advancing by 0 runs what is already due before time moves on. Counted from the opening,
        // the pictures are taken at 200, 1200 and 1530 ms of manual time; settle turns real events
        // but doesn't move that clock.
        scheduler.advance(0);
        scheduler.advance(200);
        settle(toolbar);
        toolbar->grab().save(out + QStringLiteral("/editor-toolbar-palette-opening") + suffix);
        scheduler.advance(1000);
        settle(toolbar);
        toolbar->grab().save(out + QStringLiteral("/editor-toolbar-palette-open") + suffix);
        toolbar->toggleHighlightPalette();
        scheduler.advance(330);
        settle(toolbar);
        toolbar->grab().save(out + QStringLiteral("/editor-toolbar-palette-leaving") + suffix);
    }
    // The toolbar has no parent, so it is deleted by hand, while the configuration, theme manager
    // and scheduler it was built on still exist.
    delete toolbar;
    return 0;
}
