// Every window and page, light and dark, with every accent, and after a switch either way: each text
// stands out from what it is drawn on (4.5:1, 3:1 when large), the edges of controls and the states of
// check boxes and segments 3:1, and a window made before the switch looks as one made after it. Read off
// the rendered windows: each text's pixels against the pixels around it.
#include "contrastmeter.h"
#include "shellfixture.h"

#include "../support/fakecalendar.h"
#include "../support/fakeidentityclient.h"

#include <account/authmanager.h>
#include <account/tokensource.h>
#include <account/ui/authcontainerview.h>
#include <account/ui/otppininputview.h>
#include <backend/testbackend.h>
#include <calendar/googlecalendarevent.h>
#include <lifecycle/documentmanager.h>
#include <settings/accountsettingsview.h>
#include <sharing/organizationservice.h>
#include <sharing/sharingservice.h>
#include <sharing/ui/sharesheet.h>
#include <sharing/ui/teamdetailsection.h>
#include <sharing/ui/teamsettingsview.h>

#include <account/ui/onboardingwindowcontroller.h>
#include <app/mainwindow.h>
#include <app/mainwindowstate.h>
#include <app/tolvuapp.h>
#include <app/windowmanager.h>
#include <community/communitycontent.h>
#include <community/communitywindow.h>
#include <core/clock.h>
#include <core/scheduler.h>
#include <model/document.h>
#include <model/documentstore.h>
#include <model/modelcontext.h>
#include <model/taskschedule.h>
#include <model/taskstore.h>
#include <model/tolvutask.h>
#include <model/workspace.h>
#include <settings/settingssection.h>
#include <settings/settingsview.h>
#include <sidebar/sidebaritem.h>
#include <sidebar/sidebarview.h>
#include <iconpicker/workspaceiconpicker.h>
#include <tasks/statussheets.h>
#include <tasks/taskdetailsheet.h>
#include <tasks/taskssettingsview.h>
#include <tasks/tasksview.h>
#include <theme/appearance.h>
#include <theme/thememanager.h>
#include <theme/ui/reducedmotion.h>
#include <theme/ui/themeapplier.h>

#include <QApplication>
#include <QDir>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTest>
#include <QTimeZone>

using namespace tolvu;
using app::TolvuApp;
using app::WindowManager;
using contrastmeter::Meter;
using shelltest::PrivateHome;
using theme::AccentColorOption;
using theme::ColorScheme;
using theme::ThemeMode;

// Lets the accent travel through a test data column as a QVariant. The macro has to stand outside
// any namespace and name the type in full.
Q_DECLARE_METATYPE(tolvu::theme::AccentColorOption)

namespace {

// Handling one event can post another, so several passes are made. The fixed number keeps
// something that posts events without end from hanging the test. Steps waiting on m_scheduler are
// not run by this; they need advance().
void drainEvents()
{
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}

// Places whose colours the design fixes by value, kept as they are: the detail sheet's framed
// fields draw their edge as a faint gradient of black or white, and the owner's avatar in the share
// sheet is a gradient from blue down, on which neither white nor black reads at 4.5:1 over the
// whole letter (white, chosen, does over most of it).
const QStringList kFixedByDesign = {
    QStringLiteral("task detail sheet › QLineEdit#titleField edge"),
    QStringLiteral("task detail sheet › QPlainTextEdit#descriptionField edge"),
    QStringLiteral("share sheet, signed in › QLabel text \"U\""),
};

// Answers every request with the token the backend issued for the person, on the next turn.
class BackendTokens final : public account::TokenSource
{
public:
    QString token;
    void getToken(QObject *context, TokenCallback done) override
    {
        // The answer is fixed when the request is made, so a later change of token does not alter
        // an answer under way.
        const QString answer = token;
        // Queued to the context object, so the callback runs after getToken() has returned and is
        // dropped if that object is destroyed first.
        QMetaObject::invokeMethod(
            context, [done, answer] { done(account::TokenResult(answer)); }, Qt::QueuedConnection);
    }
};

// Turns the measures that miss their needed ratio into lines for the test log, with the tag of the
// data row in front. An empty list means that everything passed.
QStringList failuresOf(const Meter &meter, const QString &tag)
{
    QStringList failures;
    for (const contrastmeter::Measure &measure : meter.measures()) {
        // The small allowance absorbs rounding: 4.4999995 passes against 4.5, while 4.49 is
        // reported. The exemption compares the whole label, so renaming a window in look() also
        // means changing its entry in kFixedByDesign.
        if (measure.ratio + 1e-6 >= measure.needed || kFixedByDesign.contains(measure.where))
            continue;
        // A measure without a valid ink colour is that of an edge and is printed as such. The
        // later arg() calls fill the places still open, first the ratio with two decimals and then
        // the limit with one.
        failures.append(QStringLiteral("%1: %2: %3 on %4 is %5:1, needs %6:1")
                            .arg(tag, measure.where,
                                 measure.ink.isValid() ? measure.ink.name() : QStringLiteral("edge"),
                                 measure.fill.name())
                            .arg(measure.ratio, 0, 'f', 2)
                            .arg(measure.needed, 0, 'f', 1));
    }
    return failures;
}

} // namespace

// Holds one complete program per data row. init() builds it, the test walks through its windows
// with a Meter, and cleanup() takes it down, so that no theme setting or open window passes from
// one row to the next.
class ThemeContrastTest final : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void everyWindowAndPage_keepsItsTextReadable_data();
    void everyWindowAndPage_keepsItsTextReadable();
    void signedInPages_keepTheirTextReadable_data();
    void signedInPages_keepTheirTextReadable();

private:
    void seed();
    void walk(Meter &meter);
    void look(Meter &meter, QWidget *window, const QString &name);
    // With TOLVU_CONTRAST_SHOTS naming a folder, every window measured is saved there.
    void keepShots(const Meter &meter, const QString &prefix);

    // The whole program's home: made first, removed last.
    shelltest::ProgramHome m_programHome;
    // Delayed work runs only when the test calls advance(), so the moment of each measurement does
    // not depend on the speed of the machine.
    core::ManualScheduler m_scheduler;
    // Keeps m_scheduler installed as the program's scheduler for as long as it exists, which is
    // from init() to cleanup().
    std::unique_ptr<core::ScopedScheduler> m_scopedScheduler;
    std::unique_ptr<PrivateHome> m_home;
    // Connected, with two events today: the planner draws them and its settings offer "Disconnect".
    testsupport::FakeCalendar m_calendar;
    std::unique_ptr<TolvuApp> m_app;
    // Carries the theme manager's mode and accent over to the widgets. It uses the app's theme
    // manager and so has to go before the app does.
    std::unique_ptr<theme::ui::ThemeApplier> m_applier;
    // Owns the program's windows, which draw from the app's stores. It is therefore made after the
    // app and removed before it.
    std::unique_ptr<WindowManager> m_windows;
};

// The scheduler is installed first, so that whatever the app sets going while it is built already
// waits for advance(). The calendar is handed over before any window exists, so the planner finds
// it when it is made.
void ThemeContrastTest::init()
{
    m_scopedScheduler = std::make_unique<core::ScopedScheduler>(&m_scheduler);
    m_home = std::make_unique<PrivateHome>();
    m_app = std::make_unique<TolvuApp>();
    QVERIFY(m_app->makeModelContainer(m_home->storePath()));
    m_calendar.setSignedIn(true);
    m_calendar.setConnected(true);
    // Dates the events today, because the planner is measured on the day it opens with.
    const auto event = [](const QString &id, const QString &title, QTime start, QTime end,
                          const QString &color) {
        calendar::GoogleCalendarEvent made;
        made.id = id;
        made.title = title;
        made.startDate = QDateTime(QDate::currentDate(), start);
        made.endDate = QDateTime(QDate::currentDate(), end);
        made.colorHex = color;
        made.calendarName = QStringLiteral("Work");
        return made;
    };
    // A yellow and a blue event: the user's calendar colours, whatever they are.
    m_calendar.setEvents({event(QStringLiteral("e1"), QStringLiteral("Design review"), QTime(13, 0),
                                QTime(14, 0), QStringLiteral("#F6BF26")),
                          event(QStringLiteral("e2"), QStringLiteral("Customer call"), QTime(14, 30),
                                QTime(15, 30), QStringLiteral("#039BE5"))});
    m_app->setCalendarService(&m_calendar);
    // The system's scheme is answered as light, so the setting of the machine running the test has
    // no influence.
    m_applier =
        std::make_unique<theme::ui::ThemeApplier>(m_app->themeManager(), [] { return ColorScheme::Light; });
    m_windows = std::make_unique<WindowManager>(m_app.get());
}

// Takes down what init() made, in reverse. The events left by closing the windows are handled
// while the app still exists, and the calendar is taken off the app before the app goes, since it
// belongs to the test and lives on.
void ThemeContrastTest::cleanup()
{
    m_windows.reset();
    drainEvents();
    m_applier.reset();
    m_app->setCalendarService(nullptr);
    m_app.reset();
    m_home.reset();
    m_scopedScheduler.reset();
}

// Fills the store so that the pages have text to measure: a workspace, a document with two task
// cards, a task in each status and two schedules for today. It has to run before the windows open.
void ThemeContrastTest::seed()
{
    model::ModelContext *context = m_app->modelContext();
    auto *workspace = new model::Workspace(QStringLiteral("Product"), QStringLiteral("folder"),
                                           QStringLiteral("systemBlue"), nullptr);
    context->insert(workspace);
    // One task for each status, so that every column of the board holds a card.
    const QStringList statuses = {QStringLiteral("To Do"), QStringLiteral("In Progress"),
                                  QStringLiteral("Blocked"), QStringLiteral("Done")};
    // Made up front because the document's content names its tasks before the task rows exist.
    QList<QUuid> ids;
    for (int i = 0; i < statuses.size(); ++i)
        ids.append(QUuid::createUuid());
    // The first two tasks are cards of the document: the sidebar counts them on its Tasks row.
    QJsonArray nodes;
    for (int i = 0; i < 2; ++i) {
        const QJsonObject title{{QStringLiteral("type"), QStringLiteral("text")},
                                {QStringLiteral("text"), QStringLiteral("Write the %1 notes").arg(i + 1)}};
        // A card points to its task through taskId, written without braces. The task made below
        // with the same id points back through sourceDocumentId, so both sides of the link agree.
        nodes.append(QJsonObject{
            {QStringLiteral("type"), QStringLiteral("taskCard")},
            {QStringLiteral("attrs"),
             QJsonObject{{QStringLiteral("checked"), false},
                         {QStringLiteral("taskId"), ids.at(i).toString(QUuid::WithoutBraces)}}},
            {QStringLiteral("content"),
             QJsonArray{QJsonObject{{QStringLiteral("type"), QStringLiteral("taskCardTitle")},
                                    {QStringLiteral("content"), QJsonArray{title}}},
                        QJsonObject{{QStringLiteral("type"), QStringLiteral("taskCardDescription")}}}}});
    }
    // The document takes its content as serialized JSON, not as an object.
    const QByteArray content = QJsonDocument(QJsonObject{{QStringLiteral("type"), QStringLiteral("doc")},
                                                         {QStringLiteral("content"), nodes}})
                                   .toJson(QJsonDocument::Compact);
    auto *document = new model::Document(QStringLiteral("Spring release plan"), QString(), content,
                                         QStringLiteral("Spring release plan"), workspace);
    context->insert(document);
    // The tasks at index 1 and 2 also get a schedule of 3600 seconds, starting at 9 + i: one from
    // 10:00 to 11:00 and one from 11:00 to 12:00. They end before the calendar events at 13:00 and
    // 14:30, so nothing overlaps in the planner. They carry the signed-out user's id because
    // nobody is signed in here.
    for (int i = 0; i < statuses.size(); ++i) {
        model::TolvuTask::Values values;
        values.id = ids.at(i);
        values.title = QStringLiteral("Write the %1 notes").arg(i + 1);
        values.status = statuses.at(i);
        // Only the last task is checked, so the finished look of a task is measured beside the
        // open one.
        values.checked = statuses.at(i) == u"Done";
        values.duration = 3600;
        values.sortOrder = i;
        if (i < 2)
            values.sourceDocumentId = document->id();
        values.createdAt = QDateTime(QDate(2026, 12, 1), QTime(9, 0), QTimeZone::utc());
        values.updatedAt = values.createdAt;
        context->insert(new model::TolvuTask(values));
        // Two of them stand in today's column of the planner.
        if (i == 1 || i == 2)
            context->insert(new model::TaskSchedule(
                QUuid::createUuid(), values.id, model::TaskSchedule::signedOutUserId(),
                QDateTime(QDate::currentDate(), QTime(9 + i, 0)), 3600, std::nullopt));
    }
    // The rows are saved before the stores are refreshed, so that the refresh finds them.
    QVERIFY(context->save());
    m_app->documentStore()->refresh();
    m_app->taskStore()->refresh();
}

// Brings a window to the front, lets it settle and measures it. The name becomes the start of each
// measure's label, so a window needs the same name in each walk for its measures to be compared. A
// window that does not become active fails the test and is not measured.
void ThemeContrastTest::look(Meter &meter, QWidget *window, const QString &name)
{
    // Measured as the window in front: a selection looks different in a window behind.
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window));
    drainEvents();
    meter.measure(window, name);
}

// Visits the program's windows, pages and sheets in a fixed order and measures each one. A test
// with a mode change runs it three times on the same program, so it sets the selections it depends
// on itself and closes the sheets it opens.
void ThemeContrastTest::walk(Meter &meter)
{
    // Takes the window opened last. In the third walk of a mode change that is the fresh one.
    auto *main = qobject_cast<app::MainWindow *>(m_windows->mainWindows().constLast());
    QVERIFY(main);
    // Set explicitly, since an earlier walk leaves the sidebar on Trash.
    main->state()->setSidebarSelection(sidebar::SidebarItemType::allDocuments());
    main->state()->setSelectedDocumentIDs({});
    look(meter, main, QStringLiteral("main window, All Documents"));
    main->state()->setSidebarSelection(sidebar::SidebarItemType::tasks());
    // The list and the board draw the same tasks with different widgets, so both are measured.
    for (const tasks::TaskViewMode mode : {tasks::TaskViewMode::list, tasks::TaskViewMode::kanban}) {
        main->tasksView()->setViewMode(mode);
        look(meter, main,
             QStringLiteral("main window, Tasks ") +
                 (mode == tasks::TaskViewMode::list ? QStringLiteral("list") : QStringLiteral("board")));
    }
    main->state()->setSidebarSelection(sidebar::SidebarItemType::planner());
    look(meter, main, QStringLiteral("main window, Planner"));
    main->state()->setSidebarSelection(sidebar::SidebarItemType::trash());
    look(meter, main, QStringLiteral("main window, Trash"));

    for (const QString &id : {QStringLiteral("tasks"), QStringLiteral("planner")}) {
        // On a later walk the window may already be open. singleWindow() then gives the one made
        // before the mode changed, which is what that walk has to measure.
        m_windows->openWindow(id);
        QWidget *window = m_windows->singleWindow(id);
        QVERIFY2(window, qPrintable(id));
        look(meter, window, window->windowTitle());
    }

    m_windows->openWindow(QStringLiteral("community"));
    auto *community =
        qobject_cast<community::CommunityWindow *>(m_windows->singleWindow(QStringLiteral("community")));
    QVERIFY(community);
    // Starts from the whole list with nothing chosen, whatever the window showed before.
    community->view()->setSelectedCategory(community::CommunityCategory::All);
    community->view()->setSelectedContent(std::nullopt);
    look(meter, community, QStringLiteral("Community"));
    community->view()->setSelectedContent(community::CommunityContent::samples().constFirst());
    look(meter, community, QStringLiteral("Community, an entry chosen"));
    // Leaves the window without a chosen entry again.
    community->view()->setSelectedContent(std::nullopt);

    m_windows->openWindow(QStringLiteral("settings"));
    auto *settingsWindow =
        qobject_cast<settings::SettingsView *>(m_windows->singleWindow(QStringLiteral("settings")));
    QVERIFY(settingsWindow);
    // Every page lies on the same background.
    QHash<QRgb, QStringList> backgrounds;
    // Visits each section once, measures its text and takes one background pixel from the picture
    // just rendered.
    for (const settings::SettingsSection section : settings::allSettingsSections()) {
        settingsWindow->setSelectedSection(section);
        look(meter, settingsWindow, QStringLiteral("Settings, ") + settings::title(section));
        // Beside the page's left edge, in its margin.
        const QImage shot = meter.images().constLast().second;
        QWidget *page = settingsWindow->currentPage();
        QVERIFY(page);
        // The point is in the page's own coordinates, 6 from the left and 6 from the bottom. It is
        // moved into the window's coordinates and scaled to the picture's pixels: a page 500 high
        // at (200, 0) gives (206, 494), which at a ratio of 2 is the pixel (412, 988).
        const QPoint margin =
            page->mapTo(settingsWindow, QPoint(6, page->height() - 6)) * shot.devicePixelRatio();
        // Sections are grouped by the colour found, so pages that agree share one entry.
        backgrounds[shot.pixel(margin)].append(settings::title(section));
    }
    // One entry means one common background. Otherwise the message lists each colour with the
    // sections that have it, which shows the odd page at once.
    QVERIFY2(backgrounds.size() == 1, qPrintable([&] {
                 QStringList kinds;
                 for (auto it = backgrounds.cbegin(); it != backgrounds.cend(); ++it)
                     kinds.append(QColor::fromRgb(it.key()).name() + u' ' + it.value().join(u','));
                 return kinds.join(QStringLiteral("; "));
             }()));
    // The loop ended on another section. The Add Status sheet belongs over the Tasks page.
    settingsWindow->setSelectedSection(settings::SettingsSection::Tasks);
    // A child of the settings window but living on the stack. It is destroyed when walk() returns,
    // before its parent, and leaves the parent's list of children by itself.
    tasks::StatusAddSheet addSheet(m_app->taskStore(), settingsWindow);
    addSheet.show();
    look(meter, &addSheet, QStringLiteral("Add Status sheet"));
    // Hidden as soon as it is measured, so it does not stay in front of the windows that follow.
    addSheet.hide();

    const QList<model::TolvuTask *> &shown = m_app->taskStore()->tasks();
    // Guards constFirst() below, which must not be called on an empty list.
    QVERIFY(!shown.isEmpty());
    tasks::TaskDetailSheet sheet(shown.constFirst(), m_app->taskStore(), m_app->documentStore(),
                                 m_app->taskReconciler(), m_app->themeManager(), nullptr, main);
    sheet.show();
    look(meter, &sheet, QStringLiteral("task detail sheet"));
    sheet.hide();

    // The workspace icon picker, opened from the sidebar.
    {
        const QList<model::Workspace *> workspaces = m_app->modelContext()->all<model::Workspace>();
        QVERIFY(!workspaces.isEmpty());
        model::Workspace *workspace = workspaces.constFirst();
        auto *sidebarView = main->findChild<sidebar::SidebarView *>();
        QVERIFY(sidebarView);
        // Opens the picker directly, with a made-up row of 160 by 28 at (60, 120) as the place it
        // belongs to, so no menu has to be clicked through.
        sidebarView->showIconPicker(workspace, QRect(QPoint(60, 120), QSize(160, 28)));
        drainEvents();
        auto *picker = main->findChild<iconpicker::WorkspaceIconPicker *>();
        QVERIFY(picker);
        // The picker is a widget inside a popover. The popover is what gets measured, so its own
        // frame and background count as well.
        QWidget *popover = picker->window();
        // Measured directly and not through look(), which would activate the window and wait for
        // it to become active.
        meter.measure(popover, QStringLiteral("icon picker"));
        popover->close();
        drainEvents();
    }

    // The sign-in sheet at its code step, two digits typed, as it looks once its steps have settled.
    {
        // In force until the end of this block, so the sheet's steps change without an animation
        // that could be caught halfway.
        const theme::ui::ReducedMotionOverride settled(true);
        testsupport::FakeIdentityClient identity;
        // A sign-in that still needs its first factor is what takes the sheet from the address to
        // the code.
        identity.state->signIn = account::SignInAttempt{QStringLiteral("sia_1"), account::SignInStatus::needsFirstFactor, {}};
        identity.state->signUp = testsupport::FakeIdentityClient::pendingSignUp();
        account::AuthManager auth(&identity);
        account::ui::AuthSheet signIn(&identity, &auth, main);
        signIn.show();
        QVERIFY(QTest::qWaitForWindowExposed(&signIn));
        account::ui::AuthContainerView *view = signIn.view();
        QTest::keyClicks(view->emailField(), QStringLiteral("ada@example.com"));
        QTest::mouseClick(view->continueButton(), Qt::LeftButton);
        // The answers come through the event loop and the steps that follow them through the
        // scheduler. Each round delivers events first, so that a step they set going is already
        // waiting when the time moves on. The three rounds of 500 make 1500 in all.
        for (int i = 0; i < 3; ++i) {
            drainEvents();
            m_scheduler.advance(500);
        }
        drainEvents();
        // Makes sure the code step is the one measured. Without it, a sheet stuck at the address
        // could pass under the wrong name.
        QCOMPARE(view->step(), account::ui::AuthContainerView::Step::code);
        // Two digits leave some places filled and others empty, so both looks are measured.
        QTest::keyClicks(view->codeInput()->input(), QStringLiteral("12"));
        m_scheduler.advance(1000);
        drainEvents();
        look(meter, &signIn, QStringLiteral("sign-in sheet, code"));
        signIn.hide();
    }

    account::ui::OnboardingWindowController *onboarding = m_app->onboardingController();
    // Set before show(), so the window appears in its final state.
    onboarding->setReduceMotion(true);
    onboarding->show(main, [] {});
    QVERIFY(onboarding->window());
    // Brings the window out of its opening state into the normal one, which is measured.
    onboarding->shrinkToWindow();
    look(meter, onboarding->window(), QStringLiteral("onboarding"));
    // Dismissed so that the next walk can show it again from the start.
    onboarding->dismissWindow();
    drainEvents();
}

// Writes a picture file for each window the meter measured. Without the variable it does nothing.
// The folder has to exist already, since saving an image does not create one.
void ThemeContrastTest::keepShots(const Meter &meter, const QString &prefix)
{
    const QString folder = qEnvironmentVariable("TOLVU_CONTRAST_SHOTS");
    if (folder.isEmpty())
        return;
    static const QRegularExpression unsafe(QStringLiteral("[^A-Za-z0-9]+"));
    for (const auto &[name, image] : meter.images()) {
        QString file = prefix + u'-' + name;
        // Each run of other characters becomes one hyphen: the tag "light, then dark" and the
        // window "main window, Trash" give "light-then-dark-main-window-Trash.png".
        file.replace(unsafe, QStringLiteral("-"));
        image.save(QDir(folder).filePath(file + QStringLiteral(".png")));
    }
}

// Each row names the mode the windows are made in, the mode they end in, the accent and, for a
// custom accent, its colour. Equal modes ask for a single walk, different ones for a switch with
// the windows open.
void ThemeContrastTest::everyWindowAndPage_keepsItsTextReadable_data()
{
    QTest::addColumn<ThemeMode>("start");
    QTest::addColumn<ThemeMode>("end");
    QTest::addColumn<AccentColorOption>("accent");
    // An invalid QColor means that the row sets no custom colour.
    QTest::addColumn<QColor>("custom");
    QTest::newRow("light") << ThemeMode::Light << ThemeMode::Light << AccentColorOption::Orange << QColor();
    QTest::newRow("dark") << ThemeMode::Dark << ThemeMode::Dark << AccentColorOption::Orange << QColor();
    // Only this row and the next change the mode, in both directions. They keep the orange accent,
    // since the other accents are about colour and not about switching.
    QTest::newRow("light, then dark")
        << ThemeMode::Light << ThemeMode::Dark << AccentColorOption::Orange << QColor();
    QTest::newRow("dark, then light")
        << ThemeMode::Dark << ThemeMode::Light << AccentColorOption::Orange << QColor();
    for (const AccentColorOption option : theme::allAccentColorOptions()) {
        // Orange is covered by the rows above, and Custom needs a colour and gets its own rows
        // below.
        if (option == AccentColorOption::Orange || option == AccentColorOption::Custom)
            continue;
        for (const ThemeMode mode : {ThemeMode::Light, ThemeMode::Dark}) {
            QTest::addRow("%s, %s accent", qPrintable(theme::rawValue(mode).toLower()),
                          qPrintable(theme::rawValue(option)))
                << mode << mode << option << QColor();
        }
    }
    // Custom accents at both ends: one as light as yellow, one as dark as navy.
    for (const QColor &custom : {QColor(0xFF, 0xE0, 0x20), QColor(0x1C, 0x1C, 0x4A)}) {
        for (const ThemeMode mode : {ThemeMode::Light, ThemeMode::Dark}) {
            // The colour's name keeps the row names apart, as in "light, custom accent #ffe020".
            // Two colours in two modes make four rows.
            QTest::addRow("%s, custom accent %s", qPrintable(theme::rawValue(mode).toLower()),
                          qPrintable(custom.name()))
                << mode << mode << AccentColorOption::Custom << custom;
        }
    }
}

// Opens the program in the first mode and measures it. If the row changes the mode, it measures
// again after the switch and once more with newly made windows, which serve as the reference.
void ThemeContrastTest::everyWindowAndPage_keepsItsTextReadable()
{
    QFETCH(ThemeMode, start);
    QFETCH(ThemeMode, end);
    QFETCH(AccentColorOption, accent);
    QFETCH(QColor, custom);
    // Captures the program's log for the length of the test.
    core::LogCapture quiet;
    // Comes before the main window opens, so the first read of the tasks finds the rows.
    seed();
    theme::ThemeManager *theme = m_app->themeManager();
    // The colour is stored before the custom option is selected, so the selection already finds
    // it.
    if (custom.isValid())
        theme->setCustomAccentColor(custom);
    theme->selectAccentOption(accent);
    // Set before the first window is made, because a row with a switch needs windows that were
    // built in the first mode.
    theme->setMode(start);
    QMainWindow *main = m_windows->openMainWindow();
    QVERIFY(QTest::qWaitForWindowExposed(main));
    drainEvents();
    // The steps after the first frame, the tasks' read among them.
    for (int step = 0; step < 3; ++step) {
        // The scheduler is manual, so the steps of the launch would not run on their own. Each
        // round moves one gap ahead and then delivers what that step posted.
        m_scheduler.advance(TolvuApp::launchStepGapMs);
        drainEvents();
    }
    const QString tag = QString::fromLatin1(QTest::currentDataTag());

    // Without a switch one walk is enough, and the readable ratios alone decide.
    if (start == end) {
        Meter meter;
        walk(meter);
        keepShots(meter, tag);
        const QStringList failures = failuresOf(meter, tag);
        // The failures are printed in full before the comparison ends the test, so one run shows
        // them all.
        for (const QString &failure : failures)
            qWarning().noquote() << failure;
        QCOMPARE(failures.size(), 0);
        return;
    }

    // Every window and page is made in the first mode, then the mode changes under them.
    Meter before;
    // This walk is there to have the windows and pages made in the first mode. Its measures are
    // not compared with anything.
    walk(before);
    // The windows stay open, so each of them has to take on the new colours by itself.
    theme->setMode(end);
    drainEvents();
    Meter after;
    // Measures the switched windows under the same names as before, with new sheets on top of
    // them.
    walk(after);
    keepShots(after, tag);

    // The same windows made anew in the final mode measure the same.
    QMainWindow *fresh = m_windows->openMainWindow();
    QVERIFY(QTest::qWaitForWindowExposed(fresh));
    // A copy of the list, because closing windows changes what is open while the loop runs.
    const QList<QWidget *> open = m_windows->openWindows();
    for (QWidget *window : open) {
        // With the old windows gone, the next walk has to open the single windows anew, and the
        // fresh main window is the only one left to use.
        if (window != fresh)
            window->close();
    }
    drainEvents();
    Meter made;
    walk(made);
    // Ratios by label. If a label occurs twice, the later measure replaces the earlier one.
    QHash<QString, double> reference;
    for (const contrastmeter::Measure &measure : made.measures())
        reference.insert(measure.where, measure.ratio);
    // Starts with the texts that are hard to read after the switch. The loop below adds those that
    // differ from the reference, even when they are readable.
    QStringList failures = failuresOf(after, tag);
    int compared = 0;
    for (const contrastmeter::Measure &measure : after.measures()) {
        const auto found = reference.constFind(measure.where);
        // A text that only one of the two walks saw has nothing to be compared with and is passed
        // over.
        if (found == reference.constEnd())
            continue;
        ++compared;
        // The allowance is a tenth of the reference: for 5.0:1 anything from 4.5 to 5.5 passes. A
        // larger difference points to a widget that kept colours of the first mode.
        if (qAbs(measure.ratio - *found) > 0.1 * *found)
            failures.append(QStringLiteral("%1: %2 is %3:1, made in this mode %4:1")
                                .arg(tag, measure.where)
                                .arg(measure.ratio, 0, 'f', 2)
                                .arg(*found, 0, 'f', 2));
    }
    // Since labels without a partner are skipped, a change in the naming could leave nothing to
    // compare and still pass. At least 101 pairs must have been found.
    QVERIFY(compared > 100);
    for (const QString &failure : std::as_const(failures))
        qWarning().noquote() << failure;
    QCOMPARE(failures.size(), 0);
}

// One row per mode is enough here, as accents and switches are covered by the other test.
void ThemeContrastTest::signedInPages_keepTheirTextReadable_data()
{
    QTest::addColumn<ThemeMode>("mode");
    QTest::newRow("light") << ThemeMode::Light;
    QTest::newRow("dark") << ThemeMode::Dark;
}

// Covers the pages that exist only for someone signed in. It opens them on their own, without a
// main window, against a backend in this process, and collects their measures in one meter that is
// judged at the end.
void ThemeContrastTest::signedInPages_keepTheirTextReadable()
{
    QFETCH(ThemeMode, mode);
    core::LogCapture quiet;
    m_app->themeManager()->setMode(mode);
    const QString tag = QString::fromLatin1(QTest::currentDataTag());
    Meter meter;

    // The backend on a local port, with Alice signed in, a team of hers and a document she shares.
    core::ManualClock clock;
    testsupport::BackendState state(&clock);
    // Shares the manual scheduler with the program. The clock and the state are declared before it
    // and so outlive it.
    testsupport::TestBackend backend(&state, &m_scheduler);
    QVERIFY(backend.start());
    // The REST calls and the access rooms go to it.
    qputenv("TOLVU_API_HOST", backend.host().toUtf8());
    qputenv("TOLVU_COLLAB_HOST", backend.host().toUtf8());
    // A failed check returns from the test early. The guard removes the variables then too, so the
    // next row does not look for a backend that is gone.
    const auto restoreHosts = qScopeGuard([] {
        qunsetenv("TOLVU_API_HOST");
        qunsetenv("TOLVU_COLLAB_HOST");
    });
    const QString alice = state.addUser(QStringLiteral("alice@example.com"), QStringLiteral("Alice"),
                                        QStringLiteral("Archer"), QStringLiteral("user_alice"));
    const QString bob = state.addUser(QStringLiteral("bob@example.com"), QStringLiteral("Bob"),
                                      QStringLiteral("Baker"), QStringLiteral("user_bob"));
    // Stands in for a signed-in person in the services below. Its user id is the one the backend
    // knows, so the answers fit the token.
    testsupport::FakeAuth auth;
    auth.userId = alice;
    auth.displayName = QStringLiteral("Alice Archer");
    BackendTokens tokens;
    tokens.token = state.issueToken(alice);

    // Settings ▸ Teams with a team opened.
    testsupport::BackendTeam &team = state.addTeam(QStringLiteral("Writers"), alice);
    // Given by hand, as this team was put into the state directly and not created through a
    // request.
    team.extra.insert(QStringLiteral("createdAt"), 1'700'000'000'000.0);
    team.members.insert(bob, QStringLiteral("member"));
    // Every member gets an entry with an id and a time of joining. The size is read before the
    // entry is added, so the times differ by one: 1'700'000'000'000 for the first and
    // 1'700'000'000'001 for the second.
    QJsonObject memberships;
    for (const QString &id : team.members.keys())
        memberships.insert(
            id, QJsonObject{{QStringLiteral("id"), QUuid::createUuid().toString(QUuid::WithoutBraces)},
                            {QStringLiteral("joinedAt"), 1'700'000'000'000.0 + memberships.size()}});
    team.extra.insert(QStringLiteral("memberships"), memberships);
    // A copy, so the later lines do not depend on the reference into the backend's state.
    const QString teamId = team.id;
    sharing::OrganizationService organizations(&auth, &tokens, nullptr, &m_scheduler);
    organizations.setModelContext(m_app->modelContext());
    organizations.loadLocalOrganizations();
    {
        // In a block of its own, so the page is gone before the share sheet is opened.
        sharing::ui::TeamSettingsView teams(&organizations, &auth);
        teams.resize(520, 550);
        teams.show();
        // The team comes from the backend over the network, so its row appears some time after
        // show(). The wait is limited to ten seconds.
        QVERIFY(QTest::qWaitFor([&] { return teams.teamRows().size() == 1; }, 10000));
        teams.toggleSelection(QUuid::fromString(teamId));
        // Opening the row loads the members. Both Alice and Bob must be listed before the page is
        // measured, or the text of the rows would be missed.
        QVERIFY(QTest::qWaitFor(
            [&] { return teams.detailSection() && teams.detailSection()->memberRows().size() == 2; }, 10000));
        look(meter, &teams, QStringLiteral("Settings, Teams, signed in"));
    }

    // The share sheet of a document with a person and an open invitation.
    lifecycle::DocumentManager documents;
    documents.setModelContext(m_app->modelContext());
    documents.setAuthManager(&auth);
    // A store of its own, scoped to Alice, because the app behind it has nobody signed in.
    model::DocumentStore store;
    store.setModelContext(m_app->modelContext());
    store.setCurrentUserId(alice);
    store.setIsAuthResolved(true);
    sharing::SharingService sharingService(&auth, &tokens);
    // The sharing service and the document manager refer to each other, so both are made first and
    // then connected, this way here and the other way below.
    sharingService.setDocumentManager(&documents);
    sharingService.setDocumentStore(&store);
    sharingService.setBaseUrl(backend.httpUrl(QStringLiteral("/api")).toString());
    documents.setSharingService(&sharingService);
    auto *document =
        new model::Document(QStringLiteral("Quarterly plan"), QString(), std::nullopt, QString(), nullptr);
    // The owner is set before the document is saved, so the refreshed store finds it as one of
    // Alice's.
    document->setOwnerId(alice);
    m_app->modelContext()->insert(document);
    QVERIFY(m_app->modelContext()->save());
    store.refresh();
    // toString() writes lower case. The backend is given the id in upper case, and the same string
    // is used for the owner, the access and the invitation, so that they all meet on one document.
    const QString documentId = document->id().toString(QUuid::WithoutBraces).toUpper();
    // Nothing sends the local document to the server in this test, so the state is told directly
    // whose it is.
    state.setOwner(documentId, QStringLiteral("document"), alice);
    state.grantAccess(documentId, bob, QStringLiteral("user"), QStringLiteral("editor"), alice);
    // Carol has no account in the state, so her entry stays an open invitation beside Bob's
    // access.
    state.createInvitation(documentId, QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(),
                           QStringLiteral("carol@example.com"), QStringLiteral("viewer"), alice);
    {
        sharing::ui::ShareSheet sheet(document->id(), model::ResourceType::document, document->title(),
                                      &sharingService, &documents);
        sheet.show();
        // Waits for the final look: connected, the connecting row hidden and the people shown.
        // Measured earlier, the sheet would show only its progress.
        QVERIFY(QTest::qWaitFor(
            [&] {
                return sheet.isConnected() && !sheet.connectingRow()->isVisible() &&
                       sheet.peopleSection()->isVisible();
            },
            10000));
        drainEvents();
        look(meter, &sheet, QStringLiteral("share sheet, signed in"));
    }
    // Disconnects while the backend is still running, and the events this leaves are delivered
    // before the next page is made.
    sharingService.disconnect();
    drainEvents();

    // Settings ▸ Account signed in.
    qputenv("TOLVU_IDENTITY_HOST", "127.0.0.1:9");
    // Like the guard above, it also covers an early return, so the variable does not reach the
    // next row.
    const auto restoreIdentity = qScopeGuard([] { qunsetenv("TOLVU_IDENTITY_HOST"); });
    testsupport::FakeIdentityClient identity;
    account::AuthManager account(&identity);
    account::IdentityUser user;
    user.id = alice;
    user.primaryEmailAddress = QStringLiteral("alice@example.com");
    user.firstName = QStringLiteral("Alice");
    user.lastName = QStringLiteral("Archer");
    // A fixed date, so the page shows the same text on every run.
    user.createdAt = QDateTime(QDate(2025, 3, 5), QTime(12, 0), QTimeZone::utc());
    identity.setCurrentUser(user);
    // The user was set on the client without a sign-in, so the manager has to be told to read the
    // session again. The check after it makes sure that the page shows the signed-in form.
    account.updateFromSession();
    QCOMPARE(account.authState(), model::AuthState::authenticated);
    {
        settings::AccountSettingsView page(&account, &identity);
        page.resize(520, 550);
        page.show();
        look(meter, &page, QStringLiteral("Settings, Account, signed in"));
    }

    // The pictures are saved before the verdict, so they are there for a failing row as well.
    keepShots(meter, tag);
    const QStringList failures = failuresOf(meter, tag);
    for (const QString &failure : failures)
        qWarning().noquote() << failure;
    QCOMPARE(failures.size(), 0);
}

// Widgets are shown and rendered, so unlike a test without windows this one needs a full
// QApplication.
QTEST_MAIN(ThemeContrastTest)
#include "tst_themecontrast.moc"
