// On a screen of 800 × 480 (the offscreen platform's, set by smallscreen.json): every window and
// sheet lies inside the screen's free area, and what a sheet holds below the fold is reached by
// scrolling inside it.
#include "shellfixture.h"

#include "../support/fakeidentityclient.h"

#include <account/authmanager.h>
#include <account/ui/authcontainerview.h>
#include <app/mainwindow.h>
#include <app/mainwindowstate.h>
#include <app/tolvuapp.h>
#include <app/windowmanager.h>
#include <core/scheduler.h>
#include <iconpicker/workspaceiconpicker.h>
#include <model/document.h>
#include <model/documentstore.h>
#include <model/modelcontext.h>
#include <model/taskstore.h>
#include <model/tolvutask.h>
#include <model/workspace.h>
#include <sidebar/sidebaritem.h>
#include <sidebar/sidebarview.h>
#include <tasks/statussheets.h>
#include <tasks/taskdetailsheet.h>
#include <tasks/tasksview.h>
#include <theme/ui/screenfit.h>

#include <QApplication>
#include <QScreen>
#include <QSplitter>
#include <QStackedWidget>
#include <QToolButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

using namespace tolvu;
using app::TolvuApp;
using app::WindowManager;
using shelltest::PrivateHome;

namespace {

// Handling one event can post others, as layouts and resizes do, so several passes are made. Five
// is a fixed bound, not a promise that the queue is empty.
void drainEvents()
{
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}

// Text for failure messages: QRect(0, 0, 800, 480) reads "0,0 800×480".
QString describe(const QRect &rect)
{
    return QStringLiteral("%1,%2 %3×%4").arg(rect.x()).arg(rect.y()).arg(rect.width()).arg(rect.height());
}

} // namespace

// init() and cleanup() give every data row its own home, app and window manager, while the program
// home, the manual scheduler and the fake identity client last for the whole run. Tests get their
// widget from open(), which creates whatever data that widget needs.
class SmallScreenTest final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void everyWindowAndSheet_liesInsideTheScreen_data();
    void everyWindowAndSheet_liesInsideTheScreen();
    void detailSheet_reachesTagsAndSourceByScrolling();
    void mainWindow_columnsFitTheScreenWidth_data();
    void mainWindow_columnsFitTheScreenWidth();

private:
    QWidget *open(const QString &which);
    model::TolvuTask *seedTask();

    shelltest::ProgramHome m_programHome;
    // Declared before the scoped scheduler, which holds a plain pointer to it, so it is destroyed
    // later.
    core::ManualScheduler m_scheduler;
    std::unique_ptr<core::ScopedScheduler> m_scopedScheduler;
    std::unique_ptr<PrivateHome> m_home;
    std::unique_ptr<TolvuApp> m_app;
    std::unique_ptr<WindowManager> m_windows;
    // AuthManager and the sign-in sheet get its address, so it has to outlive both. It is shared
    // by all rows and not reset between them.
    testsupport::FakeIdentityClient m_identity;
    std::unique_ptr<account::AuthManager> m_auth;
    // Holds the sheets that open() creates itself. A QPointer turns null when its widget is
    // deleted elsewhere, for instance along with its parent window, so cleanup() cannot delete it
    // twice.
    QList<QPointer<QWidget>> m_opened;
};

// The sizes tested below mean something only on this screen. A failure here makes Qt Test skip all
// the other tests, so a run on another platform stops at once instead of reporting odd geometry.
void SmallScreenTest::initTestCase()
{
    QScreen *screen = QGuiApplication::primaryScreen();
    QVERIFY(screen);
    QCOMPARE(screen->geometry().size(), QSize(800, 480));
}

void SmallScreenTest::init()
{
    // The order matters: the scheduler is in place before the app is built, the store is opened
    // inside the new home, and the window manager comes after the app it points to.
    m_scopedScheduler = std::make_unique<core::ScopedScheduler>(&m_scheduler);
    m_home = std::make_unique<PrivateHome>();
    m_app = std::make_unique<TolvuApp>();
    QVERIFY(m_app->makeModelContainer(m_home->storePath()));
    m_windows = std::make_unique<WindowManager>(m_app.get());
    m_auth = std::make_unique<account::AuthManager>(&m_identity);
}

// Takes things down from the outside in. Sheets go first because they were given the task, the
// stores and the auth manager; the windows follow, and pending events run while the app still
// exists. The home goes after the app, whose store lies in it, and the scheduler goes last.
void SmallScreenTest::cleanup()
{
    for (const QPointer<QWidget> &widget : std::as_const(m_opened))
        delete widget.data();
    m_opened.clear();
    m_windows.reset();
    drainEvents();
    m_auth.reset();
    m_app.reset();
    m_home.reset();
    m_scopedScheduler.reset();
}

// Makes one task with two tags and a source document, so the detail sheet has content for its Tags
// and Source sections. Returns null when the save fails.
model::TolvuTask *SmallScreenTest::seedTask()
{
    model::ModelContext *context = m_app->modelContext();
    auto *document = new model::Document(QStringLiteral("Spring release plan"), QString(), std::nullopt,
                                         QStringLiteral("Spring release plan"), nullptr);
    context->insert(document);
    model::TolvuTask::Values values;
    values.id = QUuid::createUuid();
    values.title = QStringLiteral("Write the release notes");
    values.status = QStringLiteral("To Do");
    values.tags = {QStringLiteral("release"), QStringLiteral("docs")};
    // The task refers to its document by id only, so the document is made and inserted first.
    values.sourceDocumentId = document->id();
    values.createdAt = QDateTime::currentDateTimeUtc();
    values.updatedAt = values.createdAt;
    auto *task = new model::TolvuTask(values);
    context->insert(task);
    if (!context->save())
        return nullptr;
    // The stores are told to read again after the save, so the views built on them see the new
    // document and task.
    m_app->documentStore()->refresh();
    m_app->taskStore()->refresh();
    return task;
}

// Opens the main window first in every case, because the sheets take it as parent and the icon
// picker is reached through its sidebar. Returns null for an unknown name or when something on the
// way cannot be found, so callers must check the result.
QWidget *SmallScreenTest::open(const QString &which)
{
    QMainWindow *main = m_windows->openMainWindow();
    if (!QTest::qWaitForWindowExposed(main))
        return nullptr;
    drainEvents();
    if (which == u"main window")
        return main;
    if (which == u"Tasks" || which == u"Planner" || which == u"Settings" || which == u"Community") {
        // The window's id is its name in lower case, so "Planner" is opened and then fetched as
        // "planner". These windows stay with the window manager and are not put on m_opened.
        const QString id = which.toLower();
        m_windows->openWindow(id);
        return m_windows->singleWindow(id);
    }
    QWidget *sheet = nullptr;
    if (which == u"task detail sheet") {
        model::TolvuTask *task = seedTask();
        sheet = new tasks::TaskDetailSheet(task, m_app->taskStore(), m_app->documentStore(), m_app->taskReconciler(),
                                           m_app->themeManager(), nullptr, main);
    } else if (which == u"Add Status sheet") {
        sheet = new tasks::StatusAddSheet(m_app->taskStore(), main);
    } else if (which == u"sign-in sheet") {
        sheet = new account::ui::AuthSheet(&m_identity, m_auth.get(), main);
    } else if (which == u"icon picker") {
        auto *workspace = new model::Workspace(QStringLiteral("Product"), QStringLiteral("folder"),
                                               QStringLiteral("systemBlue"), nullptr);
        m_app->modelContext()->insert(workspace);
        auto *sidebar = main->findChild<sidebar::SidebarView *>();
        if (!sidebar)
            return nullptr;
        sidebar->showIconPicker(workspace, QRect(QPoint(200, 300), QSize(100, 28)));
        drainEvents();
        // showIconPicker() hands nothing back here, so the picker is searched for below the main
        // window once events have run. window() then gives the top-level widget around it, whose
        // frame is what the caller measures.
        return main->findChild<iconpicker::WorkspaceIconPicker *>() ? main->findChild<iconpicker::WorkspaceIconPicker *>()->window()
                                                                    : nullptr;
    }
    if (!sheet)
        return nullptr;
    // Only sheets created above get this far; the main window, the single windows and the picker
    // have already returned.
    m_opened.append(sheet);
    sheet->show();
    return sheet;
}

void SmallScreenTest::everyWindowAndSheet_liesInsideTheScreen_data()
{
    QTest::addColumn<QString>("which");
    // Each string is both the row's name and the argument for open(), so it must match a name
    // compared there exactly; a mismatch gives null and fails the row.
    for (const char *which : {"main window", "Tasks", "Planner", "Settings", "Community", "task detail sheet",
                              "Add Status sheet", "sign-in sheet", "icon picker"})
        QTest::newRow(which) << QString::fromLatin1(which);
}

void SmallScreenTest::everyWindowAndSheet_liesInsideTheScreen()
{
    QFETCH(QString, which);
    core::LogCapture quiet;
    QWidget *window = open(which);
    QVERIFY(window);
    QVERIFY(QTest::qWaitForWindowExposed(window));
    drainEvents();
    const QRect area = window->screen()->availableGeometry();
    // frameGeometry() includes the window's frame, if it has one. Edges count as inside: in a free
    // area 800 wide starting at 0, a window of 800 fits at x 0, but at x 1 its last pixel would be
    // 800, one past 799.
    QVERIFY2(area.contains(window->frameGeometry()),
             qPrintable(describe(window->frameGeometry()) + QStringLiteral(" outside ") + describe(area)));
    // It holds nothing that needs more room than it has: what does not fit scrolls.
    QVERIFY2(window->minimumSizeHint().width() <= window->width() || window->minimumSize().width() > 0,
             qPrintable(QString::number(window->minimumSizeHint().width())));
    // A window with a minimum width of its own passes the check above whatever its hint says, so
    // that minimum is held to the screen here. An unset minimum is 0 and passes.
    QVERIFY(window->minimumSize().width() <= area.width() && window->minimumSize().height() <= area.height());
}

void SmallScreenTest::detailSheet_reachesTagsAndSourceByScrolling()
{
    core::LogCapture quiet;
    QWidget *sheet = open(QStringLiteral("task detail sheet"));
    QVERIFY(sheet);
    QVERIFY(QTest::qWaitForWindowExposed(sheet));
    drainEvents();
    const QRect area = sheet->screen()->availableGeometry();
    QVERIFY(area.contains(sheet->frameGeometry()));
    QCOMPARE(sheet->width(), 480);
    // The containment check already limits the height to the free area, at most 480 on this
    // screen; the width keeps its 480 because 800 leaves room for it.
    QVERIFY(sheet->height() < 560);
    auto *scroll = sheet->findChild<QScrollArea *>(QStringLiteral("sheetScroll"));
    QVERIFY(scroll);
    // The maximum depends on the finished layout, which is why events ran before this. They run
    // again afterwards so that the sections have moved before their positions are read.
    scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
    drainEvents();
    // The last two sections come into the part of the sheet on the screen.
    for (const QString &name : {QStringLiteral("sectionTags"), QStringLiteral("sectionSource")}) {
        QWidget *section = sheet->findChild<QWidget *>(name);
        QVERIFY2(section, qPrintable(name));
        // Both rectangles are turned into global coordinates, because the section and the viewport
        // have different origins. The scroll position does not change between the two rounds, so
        // both sections have to fit whole in the viewport at the same time.
        const QRect onScreen(section->mapToGlobal(QPoint(0, 0)), section->size());
        const QRect shown(scroll->viewport()->mapToGlobal(QPoint(0, 0)), scroll->viewport()->size());
        QVERIFY2(shown.contains(onScreen), qPrintable(name + u' ' + describe(onScreen) + u' ' + describe(shown)));
        QVERIFY(area.contains(onScreen));
    }
}

void SmallScreenTest::mainWindow_columnsFitTheScreenWidth_data()
{
    // "list" is not a sidebar entry of its own: it selects the tasks and then clicks the list
    // button. "all" sets nothing, so those rows run with the selection the window starts with.
    QTest::addColumn<QString>("selection");
    QTest::addColumn<bool>("withTasks");
    QTest::addColumn<int>("selectedDocuments");
    QTest::newRow("documents") << QStringLiteral("all") << false << 0;
    QTest::newRow("several documents") << QStringLiteral("all") << false << 2;
    QTest::newRow("trash") << QStringLiteral("trash") << false << 0;
    QTest::newRow("planner") << QStringLiteral("planner") << true << 0;
    QTest::newRow("tasks, none yet") << QStringLiteral("tasks") << false << 0;
    QTest::newRow("tasks, on the board") << QStringLiteral("tasks") << true << 0;
    QTest::newRow("tasks, as a list") << QStringLiteral("list") << true << 0;
}

// The three columns at their narrowest fit the screen's width: nothing of the detail column is cut
// off at the right edge, and the tasks header's controls all show.
void SmallScreenTest::mainWindow_columnsFitTheScreenWidth()
{
    QFETCH(QString, selection);
    QFETCH(bool, withTasks);
    QFETCH(int, selectedDocuments);
    core::LogCapture quiet;
    // Tasks and documents are stored before the window opens, so its views start out with them.
    if (withTasks)
        QVERIFY(seedTask());
    QList<QUuid> documents;
    for (int i = 0; i < selectedDocuments; ++i) {
        auto *document = new model::Document(QStringLiteral("Chapter %1").arg(i + 1), QString(), std::nullopt,
                                             QStringLiteral("Chapter"), nullptr);
        m_app->modelContext()->insert(document);
        // The ids are kept for selecting these documents once the window exists; with a count of 0
        // the list stays empty and no selection is set.
        documents.append(document->id());
    }
    QVERIFY(m_app->modelContext()->save());
    m_app->documentStore()->refresh();

    // The cast passes a null from open() through, so the next check covers both a failed opening
    // and a window of the wrong type.
    auto *window = qobject_cast<app::MainWindow *>(open(QStringLiteral("main window")));
    QVERIFY(window);
    app::MainWindowState *state = window->state();
    if (selection == u"trash")
        state->setSidebarSelection(sidebar::SidebarItemType::trash());
    else if (selection == u"planner")
        state->setSidebarSelection(sidebar::SidebarItemType::planner());
    else if (selection == u"tasks" || selection == u"list")
        state->setSidebarSelection(sidebar::SidebarItemType::tasks());
    if (!documents.isEmpty())
        state->setSelectedDocumentIDs(QSet<QUuid>(documents.cbegin(), documents.cend()));
    // The tasks view must exist in every row, also in those that show documents, trash or planner.
    auto *tasksView = window->findChild<tasks::TasksView *>();
    QVERIFY(tasksView);
    if (selection == u"list")
        tasksView->findChild<QToolButton *>(QStringLiteral("viewModeList"))->click();
    drainEvents();

    const int room = window->screen()->availableGeometry().width();
    // The central widget is measured apart from the window, since a window with a minimum size of
    // its own need not follow what its content asks for. The printed number is the width that was
    // too much.
    QVERIFY2(window->centralWidget()->minimumSizeHint().width() <= room,
             qPrintable(QString::number(window->centralWidget()->minimumSizeHint().width())));
    QVERIFY2(window->minimumSizeHint().width() <= room, qPrintable(QString::number(window->minimumSizeHint().width())));

    // At its narrowest every column shows whole.
    window->resize(window->minimumSize().width(), window->height());
    drainEvents();
    QVERIFY(window->width() <= room);
    auto *split = window->findChild<QSplitter *>();
    QVERIFY(split);
    for (int i = 0; i < split->count(); ++i) {
        QWidget *column = split->widget(i);
        // right() is the last pixel inside the column, x + width - 1. In a splitter 800 wide, a
        // column at 500 with width 300 ends at 799 and passes; one pixel more gives 800 and fails.
        QVERIFY2(column->geometry().right() < split->width(),
                 qPrintable(QString::number(i) + u' ' + describe(column->geometry())));
        // Lying inside the splitter is not enough: a column could still be squeezed below the
        // width its content needs.
        QVERIFY2(column->width() >= column->minimumSizeHint().width(),
                 qPrintable(QString::number(i) + u' ' + QString::number(column->minimumSizeHint().width())));
    }
    if (selection == u"tasks" || selection == u"list") {
        const QRect shown = tasksView->rect();
        // The casts give the list one element type, QWidget pointer, which the two button
        // accessors would not otherwise share with the findChild() result.
        for (QWidget *control : {static_cast<QWidget *>(tasksView->optionsButton()),
                                 static_cast<QWidget *>(tasksView->newTaskButton()),
                                 tasksView->findChild<QWidget *>(QStringLiteral("viewPicker"))}) {
            // mapTo() gives the control's place in the tasks view's own coordinates, the same ones
            // rect() uses, however deeply the control is nested.
            const QRect at(control->mapTo(tasksView, QPoint(0, 0)), control->size());
            QVERIFY2(shown.contains(at), qPrintable(control->objectName() + u' ' + describe(at)));
            // A control can lie wholly inside the view and still be squashed, so its width is
            // checked against its hint as well.
            QVERIFY(control->width() >= control->minimumSizeHint().width());
        }
    }
}

QTEST_MAIN(SmallScreenTest)
#include "tst_smallscreen.moc"
