// The main window: detail and content rules, the window's actions, the multi-selection detail with
// its move list, moves and trash, and the columns the window shows.
#include <app/deeplinks.h>
#include <app/emptydetailview.h>
#include <app/mainwindow.h>
#include <app/mainwindowstate.h>
#include <app/multiselectiondetail.h>

#include "../editor/fakeeditorpage.h"
#include "shellfixture.h"

#include <core/clock.h>
#include <core/commands.h>
#include <core/scheduler.h>
#include <core/settings.h>
#include <core/uuid.h>
#include <documentlist/documentlistview.h>
#include <documentlist/trashviews.h>
#include <editor/pagefunctions.h>
#include <editor/ui/documentdetailview.h>
#include <editor/ui/documentmenus.h>
#include <editor/ui/editorhostview.h>
#include <lifecycle/documentmanager.h>
#include <lifecycle/taskreconciler.h>
#include <model/accessgrant.h>
#include <model/document.h>
#include <model/documentstore.h>
#include <model/modelcontext.h>
#include <model/organization.h>
#include <model/sharingserviceinterface.h>
#include <model/taskstore.h>
#include <model/teammember.h>
#include <model/tolvutask.h>
#include <model/workspace.h>
#include <planner/plannerhost.h>
#include <planner/plannersettings.h>
#include <planner/plannerstate.h>
#include <planner/plannertaskcolumn.h>
#include <planner/plannertime.h>
#include <planner/tasklistpanel.h>
#include <planner/tasklistpanelmodel.h>
#include <planner/weeklycalendarview.h>
#include <documentlist/documentlistmodel.h>
#include <sidebar/sidebardrophandler.h>
#include <sidebar/sidebarmodel.h>
#include <sync/nativeregistryservice.h>
#include <sync/registryrecords.h>
#include <sidebar/sidebarview.h>
#include <tasks/taskdocumentfilterpanel.h>
#include <tasks/standalonetaskswindowview.h>
#include <tasks/taskkanbanview.h>
#include <tasks/tasklistmodel.h>
#include <tasks/taskrules.h>
#include <tasks/taskdetailsheet.h>
#include <tasks/tasksview.h>
#include <theme/thememanager.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>
#include <QToolBar>
#include <QToolButton>
#include <memory>

using namespace tolvu;
using namespace Qt::StringLiterals;
using app::DetailColumn;
using model::Document;
using model::Workspace;
using sidebar::SidebarItemType;
using testsupport::FakeAuth;
using testsupport::FakeSharing;

// Exercises the main window's selection rules, its state object and the built window over a real
// manager, real stores and a SQLite file in a temporary directory; sign-in, sharing, window
// opening and, where needed, alerts and editor pages are fakes. The rule tests call free
// functions. The action tests emit on the shared command or link object and read the state that
// listens to it. The window tests set the state and then look at which widget fills a column.
// Objects made before a test body are rebuilt for every data row, and the stores' lists are
// refreshed explicitly wherever a test changes rows behind them.
Q_DECLARE_METATYPE(std::optional<tolvu::sidebar::SidebarItemType>)

namespace {

// Records requests instead of opening anything. Every window id counts as available unless it is
// in closedWindows, so a default-constructed opener offers them all. It holds only value members,
// which is why init can reset it by assigning a new one.
class FakeOpener final : public app::WindowOpener
{
public:
    void openWindow(const QString &windowId) override { windows.append(windowId); }
    void openDocumentWindow(const QUuid &documentId) override { documents.append(documentId); }
    bool canOpenWindow(const QString &windowId) const override { return !closedWindows.contains(windowId); }
    QStringList windows;
    QStringList closedWindows;
    QList<QUuid> documents;
};

// Stands in for the alert shown during a move. It answers a confirmation with yes inside the same
// call, so the caller's continuation has already run when confirm returns. Both kinds of alert
// land in one list of titles, so a test sees how many came up and in what order, but not which
// kind they were.
class FakePresenter final : public sidebar::DropAlertPresenter
{
public:
    void confirm(const sidebar::DropAlert &alert, std::function<void(bool)> answer) override
    {
        titles.append(alert.title);
        answer(true);
    }
    void inform(const sidebar::DropAlert &alert) override { titles.append(alert.title); }
    QStringList titles;
};

// The id a test signs in with by writing it to m_auth.userId. A test that does not do so runs
// signed out.
const QString kUser = QStringLiteral("user-1");

} // namespace

// The unique pointers are filled by init and emptied by cleanup around every test and data row.
// The fakes are plain members that live for the whole run, so init has to clear by hand whatever
// an earlier test left in them.
class MainWindowTest final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void contentColumn_data();
    void contentColumn();
    void detailRules_data();
    void detailRules();
    void sidebarChange_data();
    void sidebarChange();

    void newDocument_data();
    void newDocument();
    void newWorkspace_raisesTheFlag();
    void openInNewWindow_data();
    void openInNewWindow();
    void deepLink_fromTrashSelectsTheDocument();
    void deepLink_ignoresLinksWithoutADocument();
    void plannerTask_isCreatedWithoutOwnerWhenSignedOut();
    void planner_columnsAreTheListAndTheGrid();
    void remoteDocumentRecord_reachesTheSidebarAndTheListOnce();
    void planner_weekFromTheStoredFirstDayOnceShown();
    void planner_followsStoreRefreshesAndNewTask();
    void planner_tapOpensTheSheetOverTheWindow();

    void multiSelection_texts_data();
    void multiSelection_texts();
    void moveList_isDepthFirstAndIndented();
    void move_toNoWorkspace_savesAndClears();
    void move_intoTeamWorkspace_givesTheTeamAndTellsSharing();
    void move_deniedOwnerChange_movesNothing();
    void move_countsMissingIdsButTouchesNothingElse();
    void move_sheetCancelKeepsEverything();
    void move_leavesDocumentsAlreadyThereUntouched();
    void trash_onlyConfirmedTrashes_data();
    void trash_onlyConfirmedTrashes();
    void trash_onlyWhatTheUserMayChange_data();
    void trash_onlyWhatTheUserMayChange();

    void window_startsEmpty();
    void window_trashChoiceReachesTrashDetail();
    void window_deepLinkWhileTrashOpensTheDocument();
    void window_multiSelectionAndClear();
    void window_newDocumentWhileTrashKeepsTheTrashList();
    void window_newWorkspaceReachesTheSidebar();
    void window_toolbarHoldsNewWorkspace();
    void window_settingsAvailableOnlyWhenTheOpenerHasIt();
    void window_newDocumentTakesTheKeyboardFromTheOpenEditor_data();
    void window_newDocumentTakesTheKeyboardFromTheOpenEditor();
    void window_moreMenuTrashLeavesTheSelection();
    void window_deletingTheSelectedWorkspaceShowsAllDocuments();
    void window_revokedSharedDocumentShowsAllDocuments();
    void window_openDocumentDeletedElsewhereShowsTheEmptyDetail();
    void window_renamingTheSelectedWorkspaceRetitlesTheList();
    void window_tasksShowTheFilterPanelAndACardFiltersThem();
    void window_tasksViewKeepsItsOptionsAcrossFiltersAndSelectsADocument();
    void window_taskSheetOpensItsSourceThroughTheWindowOpener();
    void window_toggleInTheTasksWindowShowsInTheMainWindow();

private:
    Document *document(const QString &title, Workspace *workspace = nullptr);
    Workspace *workspace(const QString &name, Workspace *parent = nullptr, int sortOrder = 0);
    // A "To Do" task from `source` (none: standalone), saved, with both stores refreshed.
    model::TolvuTask *storedTask(const QString &title, const std::optional<QUuid> &source);
    app::Services services();

    // The whole program's home: made first, removed last.
    shelltest::ProgramHome m_programHome;
    // Holds settings.ini and store.sqlite for one test. It is released last in cleanup, after the
    // settings and the context that use files in it.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<core::Settings> m_settings;
    // Test time, which document() and some tests push forward by hand. Timestamps can therefore be
    // compared exactly, and two documents made in a row do not share a moment.
    std::unique_ptr<core::ManualClock> m_clock;
    // Built on m_clock's raw pointer, so it has to be released before the clock itself.
    std::unique_ptr<core::ScopedClock> m_scopedClock;
    std::unique_ptr<model::ModelContext> m_context;
    std::unique_ptr<lifecycle::DocumentManager> m_manager;
    std::unique_ptr<model::DocumentStore> m_store;
    std::unique_ptr<model::TaskStore> m_taskStore;
    std::unique_ptr<lifecycle::TaskReconciler> m_reconciler;
    std::unique_ptr<theme::ThemeManager> m_theme;
    std::unique_ptr<core::Commands> m_commands;
    std::unique_ptr<app::DeepLinkHandler> m_deepLinks;
    // Outlives the single test. A user id left here would make the next test's documents belong to
    // that user, hence the reset to nullopt in init.
    FakeAuth m_auth;
    FakeSharing m_sharing;
    FakeOpener m_opener;
};

// Runs once, before any data table is built. Test mode points the standard paths at Qt's test
// locations instead of the user's own directories, and the optional sidebar item is registered
// because several tables carry it as a column type.
void MainWindowTest::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
    qRegisterMetaType<std::optional<SidebarItemType>>();
}

// The order follows what needs what: the directory before the files in it, the clock before
// anything is stamped with a time, and an open context before the manager and stores that are
// given it. If the store does not open, the function returns there and Qt Test does not run the
// test body, so no test meets a half-built set of objects.
void MainWindowTest::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    m_settings = std::make_unique<core::Settings>(m_dir->filePath(QStringLiteral("settings.ini")));
    // The process-wide instance is a borrowed pointer to this test's settings. Cleanup sets it
    // back to null before the object is freed, otherwise it would dangle between tests.
    core::Settings::setInstance(m_settings.get());
    m_clock = std::make_unique<core::ManualClock>();
    m_scopedClock = std::make_unique<core::ScopedClock>(m_clock.get());
    m_context = std::make_unique<model::ModelContext>();
    // Named store.sqlite so that a test can open a second context on the same path and see what
    // was really written.
    QVERIFY(m_context->open(m_dir->filePath(QStringLiteral("store.sqlite"))).ok());
    m_auth.userId = std::nullopt;
    m_sharing.clearCalls();
    m_opener = FakeOpener();
    m_manager = std::make_unique<lifecycle::DocumentManager>();
    m_manager->setModelContext(m_context.get());
    m_manager->setAuthManager(&m_auth);
    m_manager->setSharingService(&m_sharing);
    m_store = std::make_unique<model::DocumentStore>();
    m_store->setModelContext(m_context.get());
    m_taskStore = std::make_unique<model::TaskStore>();
    m_taskStore->setModelContext(m_context.get());
    // The reconciler is given the same task store and context as the window, so a task it creates
    // or deletes is seen by the views under test without a second source of data.
    m_reconciler = std::make_unique<lifecycle::TaskReconciler>();
    m_reconciler->setTaskStore(m_taskStore.get());
    m_reconciler->setModelContext(m_context.get());
    m_theme = std::make_unique<theme::ThemeManager>(m_settings.get());
    m_commands = std::make_unique<core::Commands>();
    // The coordinator source is default-constructed, so link handling is tested with the document
    // store alone. The handler keeps to m_store's raw pointer and is therefore the first object
    // cleanup releases.
    m_deepLinks = std::make_unique<app::DeepLinkHandler>(app::DeepLinkHandler::CoordinatorSource(), m_store.get());
}

// Releases in the reverse of the order in init, because later objects were given raw pointers to
// earlier ones. Changing the order can leave a destructor reaching into something already gone,
// for instance a store into a closed context.
void MainWindowTest::cleanup()
{
    m_deepLinks.reset();
    m_commands.reset();
    m_theme.reset();
    m_reconciler.reset();
    m_taskStore.reset();
    m_store.reset();
    m_manager.reset();
    m_context.reset();
    // The scoped clock goes before the clock it points to, and both go after the context, so
    // nothing that may still ask for the time is left when they disappear.
    m_scopedClock.reset();
    m_clock.reset();
    core::Settings::setInstance(nullptr);
    m_settings.reset();
    m_dir.reset();
}

// Creates through the manager, so title, owner and workspace are set as the program sets them. The
// store's list is not refreshed here: a test that hands m_store->documents() to a view calls
// m_store->refresh() first.
Document *MainWindowTest::document(const QString &title, Workspace *workspace)
{
    Document *document = m_manager->createDocument(title, workspace);
    // Moves time on after the creation, so the next document gets a later date. With equal dates,
    // an order by date would depend on chance.
    m_clock->advance(1000);
    return document;
}

// Icon and colour are the same for all test workspaces, since no test looks at them. A null parent
// gives a root workspace. The order set afterwards is not saved here, so tests that check for
// unsaved changes save the context first to start from a clean state.
Workspace *MainWindowTest::workspace(const QString &name, Workspace *parent, int sortOrder)
{
    Workspace *workspace = m_manager->createWorkspace(name, QStringLiteral("folder"), QStringLiteral("systemBlue"), parent);
    // Overrides whatever order the manager gave, so a test can list siblings against their order
    // of creation. In the move list test B is made before C, but with orders 1 and 0 C has to come
    // first.
    workspace->setSortOrder(sortOrder);
    return workspace;
}

// Builds the task from plain values and inserts it directly, without going through the reconciler,
// so no other side of task creation is involved. It returns null when the save fails, which is why
// callers check the result before using the pointer.
model::TolvuTask *MainWindowTest::storedTask(const QString &title, const std::optional<QUuid> &source)
{
    model::TolvuTask::Values values;
    values.id = QUuid::createUuid();
    values.title = title;
    values.status = QStringLiteral("To Do");
    values.sourceDocumentId = source;
    auto *task = new model::TolvuTask(values);
    m_context->insert(task);
    if (!m_context->save().ok())
        return nullptr;
    // Both stores are refreshed, as the tasks views are built from documents and tasks together.
    // With only one refreshed, a task could be listed without its source document or the other way
    // round.
    m_store->refresh();
    m_taskStore->refresh();
    return task;
}

// Collects borrowed pointers and owns nothing, so whatever is built from it must be gone before
// cleanup runs. The tests keep their windows and states as locals for that reason. The result is a
// copy that a test may change, as the settings test does when it takes the opener out.
app::Services MainWindowTest::services()
{
    app::Services s;
    s.themeManager = m_theme.get();
    s.authManager = &m_auth;
    s.sharingService = &m_sharing;
    s.documentManager = m_manager.get();
    s.documentStore = m_store.get();
    s.taskStore = m_taskStore.get();
    s.taskReconciler = m_reconciler.get();
    s.modelContext = m_context.get();
    s.windowOpener = &m_opener;
    s.commands = m_commands.get();
    s.deepLinkHandler = m_deepLinks.get();
    return s;
}

// --- Rules -----------------------------------------------------------------------------------

void MainWindowTest::contentColumn_data()
{
    QTest::addColumn<std::optional<SidebarItemType>>("selection");
    // The enum is carried as an int, so it needs no registration of its own. A failing comparison
    // then prints the numbers of the two columns.
    QTest::addColumn<int>("column");
    QTest::newRow("planner") << std::optional(SidebarItemType::planner()) << int(app::ContentColumn::PlannerTaskList);
    QTest::newRow("trash") << std::optional(SidebarItemType::trash()) << int(app::ContentColumn::TrashList);
    QTest::newRow("tasks") << std::optional(SidebarItemType::tasks()) << int(app::ContentColumn::TaskFilterPanel);
    QTest::newRow("all") << std::optional(SidebarItemType::allDocuments()) << int(app::ContentColumn::DocumentList);
    // A random id is enough here, because the rule is given only the sidebar item and cannot look
    // the workspace up.
    QTest::newRow("workspace") << std::optional(SidebarItemType::workspace(QUuid::createUuid()))
                               << int(app::ContentColumn::DocumentList);
    // No sidebar choice at all falls back to the document list, the same column as All Documents.
    QTest::newRow("none") << std::optional<SidebarItemType>() << int(app::ContentColumn::DocumentList);
}

void MainWindowTest::contentColumn()
{
    QFETCH(std::optional<SidebarItemType>, selection);
    QFETCH(int, column);
    QCOMPARE(int(app::contentColumnFor(selection)), column);
}

// The rows follow the order of precedence. Planner and tasks win whatever is selected; next the
// number of ids decides, so two or more give the multi-selection; only a single id is judged by
// the document found for it.
void MainWindowTest::detailRules_data()
{
    QTest::addColumn<std::optional<SidebarItemType>>("selection");
    QTest::addColumn<QString>("ids"); // "listed", "trashed", "unknown", "two", "twoUnknown", ""
    QTest::addColumn<int>("detail");
    const auto all = std::optional(SidebarItemType::allDocuments());
    QTest::newRow("planner wins over a selection") << std::optional(SidebarItemType::planner()) << "two"
                                                   << int(DetailColumn::WeeklyCalendar);
    QTest::newRow("tasks wins over a selection") << std::optional(SidebarItemType::tasks()) << "listed"
                                                 << int(DetailColumn::Tasks);
    QTest::newRow("two ids") << all << "two" << int(DetailColumn::MultiSelection);
    // The count is taken before any lookup. Two ids that match nothing still show the
    // multi-selection, while one id that matches nothing shows the empty detail.
    QTest::newRow("two ids not in the store") << all << "twoUnknown" << int(DetailColumn::MultiSelection);
    QTest::newRow("one listed document") << all << "listed" << int(DetailColumn::DocumentDetail);
    QTest::newRow("one trashed document") << std::optional(SidebarItemType::trash()) << "trashed"
                                          << int(DetailColumn::TrashDetail);
    QTest::newRow("one unknown id") << all << "unknown" << int(DetailColumn::Empty);
    QTest::newRow("nothing selected") << all << "" << int(DetailColumn::Empty);
}

// Makes one document for each case and turns the word in the ids column into a set; the empty word
// leaves the set empty. The choice takes two steps, first finding the single selected document and
// then picking the column, and both are run here as a pair.
void MainWindowTest::detailRules()
{
    QFETCH(std::optional<SidebarItemType>, selection);
    QFETCH(QString, ids);
    QFETCH(int, detail);
    Document *listed = document(QStringLiteral("Listed"));
    Document *other = document(QStringLiteral("Other"));
    Document *trashed = document(QStringLiteral("Trashed"));
    m_manager->moveToTrash(trashed);
    m_store->refresh();
    // Guards the trashed row. The document must be missing from the store's list, or the test
    // would not show that it can be found by another way.
    QVERIFY(!m_store->documents().contains(trashed));

    QSet<QUuid> selected;
    if (ids == QLatin1String("listed"))
        selected = {listed->id()};
    else if (ids == QLatin1String("trashed"))
        selected = {trashed->id()};
    else if (ids == QLatin1String("unknown"))
        selected = {QUuid::createUuid()};
    else if (ids == QLatin1String("two"))
        selected = {listed->id(), other->id()};
    else if (ids == QLatin1String("twoUnknown"))
        selected = {QUuid::createUuid(), QUuid::createUuid()};

    // Both the store's list and the context are handed over. The trashed document is not in the
    // list, so the expected trash detail can only come from a lookup in the context.
    Document *chosen = app::selectedDocumentFor(selected, m_store->documents(), m_context.get());
    const app::DetailChoice choice = app::detailFor(selection, selected, chosen);
    QCOMPARE(int(choice.column), detail);
    // The document is compared only for the two columns that show one. For the other columns the
    // test says nothing about the pointer in the choice.
    if (choice.column == DetailColumn::DocumentDetail)
        QCOMPARE(choice.document.data(), listed);
    if (choice.column == DetailColumn::TrashDetail)
        QCOMPARE(choice.document.data(), trashed);
}

void MainWindowTest::sidebarChange_data()
{
    QTest::addColumn<std::optional<SidebarItemType>>("from");
    QTest::addColumn<std::optional<SidebarItemType>>("to");
    QTest::addColumn<bool>("changes");
    QTest::addColumn<bool>("selectsShared");
    // One id is shared by the rows, so the same id can stand for a workspace, a shared workspace
    // and a shared document. What differs between two such items is then only their kind.
    const QUuid id = QUuid::createUuid();
    QTest::newRow("same item again") << std::optional(SidebarItemType::workspace(id))
                                     << std::optional(SidebarItemType::workspace(id)) << false << false;
    QTest::newRow("both absent") << std::optional<SidebarItemType>() << std::optional<SidebarItemType>() << false << false;
    QTest::newRow("to the planner") << std::optional(SidebarItemType::allDocuments())
                                    << std::optional(SidebarItemType::planner()) << true << false;
    // The ids are equal but the kinds are not, and that counts as a change: the old document
    // selection has to go.
    QTest::newRow("workspace to shared workspace of one id")
        << std::optional(SidebarItemType::workspace(id)) << std::optional(SidebarItemType::sharedWorkspace(id)) << true
        << false;
    QTest::newRow("to a shared document") << std::optional(SidebarItemType::allDocuments())
                                          << std::optional(SidebarItemType::sharedDocument(id)) << true << true;
    QTest::newRow("to none") << std::optional(SidebarItemType::trash()) << std::optional<SidebarItemType>() << true
                             << false;
}

// The rule has three outcomes. No value means the sidebar did not really change and the document
// selection is kept. An empty set clears it, as when going from trash to none. Going from All
// Documents to a shared document gives a set with just that document's id, so it opens at once.
void MainWindowTest::sidebarChange()
{
    QFETCH(std::optional<SidebarItemType>, from);
    QFETCH(std::optional<SidebarItemType>, to);
    QFETCH(bool, changes);
    QFETCH(bool, selectsShared);
    const std::optional<QSet<QUuid>> after = app::selectionAfterSidebarChange(from, to);
    QCOMPARE(after.has_value(), changes);
    if (after)
        QCOMPARE(*after, selectsShared ? QSet<QUuid>{to->uuid()} : QSet<QUuid>{});
}

// --- Actions ---------------------------------------------------------------------------------

void MainWindowTest::newDocument_data()
{
    QTest::addColumn<QString>("selection");
    QTest::addColumn<bool>("signedIn");
    QTest::addColumn<bool>("inWorkspace");
    QTest::addColumn<bool>("teamOwned");
    QTest::newRow("workspace") << "workspace" << true << true << false;
    // A workspace id that is not in the store must not stop the creation. The document is then
    // made outside every workspace and belongs to the user.
    QTest::newRow("missing workspace") << "missingWorkspace" << true << false << false;
    // A team selection is not a workspace: the document gets the team as its owner and stays
    // outside every workspace.
    QTest::newRow("team") << "team" << true << false << true;
    QTest::newRow("all documents") << "all" << true << false << false;
    QTest::newRow("favorites") << "favorites" << true << false << false;
    QTest::newRow("tag") << "tag" << true << false << false;
    QTest::newRow("trash") << "trash" << true << false << false;
    // The one signed-out row. The document is still made, with owner type user and no owner id.
    QTest::newRow("planner, signed out") << "planner" << false << false << false;
    QTest::newRow("shared document") << "sharedDocument" << true << false << false;
}

// Runs New Document through the shared command signal, so it also shows that the state listens to
// it once constructed. Whatever the sidebar shows, one document titled Untitled is made and
// becomes the whole selection; the sidebar choice only decides the workspace and the owner.
void MainWindowTest::newDocument()
{
    QFETCH(QString, selection);
    QFETCH(bool, signedIn);
    QFETCH(bool, inWorkspace);
    QFETCH(bool, teamOwned);
    if (signedIn)
        m_auth.userId = kUser;
    Workspace *target = workspace(QStringLiteral("Target"));
    const QUuid team = QUuid::createUuid();
    const QHash<QString, SidebarItemType> selections{
        {QStringLiteral("workspace"), SidebarItemType::workspace(target->id())},
        {QStringLiteral("missingWorkspace"), SidebarItemType::workspace(QUuid::createUuid())},
        {QStringLiteral("team"), SidebarItemType::team(team)},
        {QStringLiteral("all"), SidebarItemType::allDocuments()},
        {QStringLiteral("favorites"), SidebarItemType::favorites()},
        {QStringLiteral("tag"), SidebarItemType::tag(QStringLiteral("x"))},
        {QStringLiteral("trash"), SidebarItemType::trash()},
        {QStringLiteral("planner"), SidebarItemType::planner()},
        {QStringLiteral("sharedDocument"), SidebarItemType::sharedDocument(QUuid::createUuid())},
    };
    app::MainWindowState state(services());
    state.setSidebarSelection(selections.value(selection));
    // Taken before the command, to show later that creating a document leaves the sidebar where it
    // was, even on trash or the planner, where the new document is not listed.
    const auto before = state.sidebarSelection();

    emit m_commands->createNewDocument();

    QCOMPARE(state.selectedDocumentIDs().size(), 1);
    // Read from the context and not from the store's list, so a team document is found too,
    // whether or not the store lists it.
    Document *created = m_context->firstWithId<Document>(*state.selectedDocumentIDs().cbegin());
    QVERIFY(created);
    QCOMPARE(created->title(), QStringLiteral("Untitled"));
    QCOMPARE(created->workspace(), inWorkspace ? target : nullptr);
    if (teamOwned) {
        QCOMPARE(created->ownerType(), QStringLiteral("organization"));
        // The team's id is expected in lower case and without braces. The comparison is on text,
        // so another spelling of the same id would not match.
        QCOMPARE(created->ownerId(), std::optional<QString>(team.toString(QUuid::WithoutBraces).toLower()));
    } else {
        QCOMPARE(created->ownerType(), QStringLiteral("user"));
        QCOMPARE(created->ownerId(), signedIn ? std::optional<QString>(kUser) : std::nullopt);
    }
    QCOMPARE(state.sidebarSelection(), before);
    // The test never refreshes the store, so the creation itself must have brought the document
    // into the list. A team document is excused, because no membership of the team is set up here.
    QVERIFY(m_store->documents().contains(created) || teamOwned);
}

// Without a window the command only raises a flag on the state, and no workspace is made. The
// window acts on the flag and lowers it again, which window_newWorkspaceReachesTheSidebar checks.
void MainWindowTest::newWorkspace_raisesTheFlag()
{
    app::MainWindowState state(services());
    QSignalSpy spy(&state, &app::MainWindowState::shouldCreateWorkspaceChanged);
    emit m_commands->createNewWorkspace();
    QVERIFY(state.shouldCreateWorkspace());
    QCOMPARE(spy.count(), 1);
}

void MainWindowTest::openInNewWindow_data()
{
    QTest::addColumn<int>("selected");
    QTest::addColumn<bool>("opens");
    QTest::newRow("no document") << 0 << false;
    QTest::newRow("one document") << 1 << true;
    QTest::newRow("two documents") << 2 << false;
}

// Only a selection of exactly one document opens a window. With two selected the command does
// nothing; it neither picks one of them nor opens both.
void MainWindowTest::openInNewWindow()
{
    QFETCH(int, selected);
    QFETCH(bool, opens);
    Document *first = document(QStringLiteral("First"));
    Document *second = document(QStringLiteral("Second"));
    m_store->refresh();
    app::MainWindowState state(services());
    QSet<QUuid> ids;
    if (selected >= 1)
        ids.insert(first->id());
    if (selected >= 2)
        ids.insert(second->id());
    state.setSelectedDocumentIDs(ids);
    emit m_commands->openDocumentInNewWindow();
    QCOMPARE(m_opener.documents, opens ? QList<QUuid>{first->id()} : QList<QUuid>{});
}

void MainWindowTest::deepLink_fromTrashSelectsTheDocument()
{
    Document *linked = document(QStringLiteral("Linked"));
    m_store->refresh();
    app::MainWindowState state(services());
    state.setSidebarSelection(SidebarItemType::trash());
    // Emitted directly, past the parsing of the link. Leaving trash for All Documents clears the
    // document selection, so the linked id has to be set after the sidebar change; in the other
    // order the selection would end up empty.
    emit m_deepLinks->deepLinkReceived(linked->id());
    QCOMPARE(state.sidebarSelection(), std::optional(SidebarItemType::allDocuments()));
    QCOMPARE(state.selectedDocumentIDs(), QSet<QUuid>{linked->id()});
    QCOMPARE(int(state.detail().column), int(DetailColumn::DocumentDetail));

    // Already on All Documents: the selection simply moves to the linked document.
    Document *next = document(QStringLiteral("Next"));
    m_store->refresh();
    state.handleDeepLink(next->id());
    QCOMPARE(state.selectedDocumentIDs(), QSet<QUuid>{next->id()});
}

// The refused links have, in turn, no document, a value that is no id, an id in braces, another
// host and another scheme. QUuid itself would accept the braces, so the handler has to be stricter
// than a plain conversion.
void MainWindowTest::deepLink_ignoresLinksWithoutADocument()
{
    app::MainWindowState state(services());
    state.setSidebarSelection(SidebarItemType::trash());
    const QString id = core::uuidText(QUuid::createUuid());
    const QStringList urls{QStringLiteral("tolvu://open"), QStringLiteral("tolvu://open?document=42"),
                           QStringLiteral("tolvu://open?document={") + id + u'}',
                           QStringLiteral("tolvu://elsewhere?document=") + id,
                           QStringLiteral("other://open?document=") + id};
    for (const QString &url : urls)
        m_deepLinks->handleOpenURL(url);
    // Still trash with nothing selected, so none of the five links got as far as the state. A
    // single accepted one would have moved the sidebar to All Documents.
    QCOMPARE(state.sidebarSelection(), std::optional(SidebarItemType::trash()));
    QVERIFY(state.selectedDocumentIDs().isEmpty());

    // The same id in the plain form is taken, although no document has it. At this stage a link
    // only has to be well formed.
    m_deepLinks->handleOpenURL(QStringLiteral("tolvu://open?document=") + id);
    QCOMPARE(state.sidebarSelection(), std::optional(SidebarItemType::allDocuments()));
    QCOMPARE(state.selectedDocumentIDs(), QSet<QUuid>{QUuid(id)});
}

// Signed out, the planner still makes its task, with the default title and status and with no
// owner. The document selection stays empty, as a task is not a document. The tasks are read from
// the context, so no store refresh is needed to see them.
void MainWindowTest::plannerTask_isCreatedWithoutOwnerWhenSignedOut()
{
    app::MainWindowState state(services());
    state.setSidebarSelection(SidebarItemType::planner());
    state.createPlannerTask();
    const QList<model::TolvuTask *> tasks = m_context->all<model::TolvuTask>();
    QCOMPARE(tasks.size(), 1);
    QCOMPARE(tasks.first()->title(), QStringLiteral("New task"));
    QCOMPARE(tasks.first()->status(), QStringLiteral("To Do"));
    QCOMPARE(tasks.first()->ownerId(), std::optional<QString>());
    QVERIFY(state.selectedDocumentIDs().isEmpty());
}

void MainWindowTest::planner_columnsAreTheListAndTheGrid()
{
    app::MainWindow window(services());
    window.show();
    window.state()->setSidebarSelection(SidebarItemType::planner());
    // The casts give both sides one pointer type for the comparison. The sidebar choice takes
    // effect within the call, so no turn of the event loop is needed before looking at the
    // columns.
    QCOMPARE(window.contentWidget(), static_cast<QWidget *>(window.plannerColumn()));
    QCOMPARE(window.detailWidget(), static_cast<QWidget *>(window.calendarView()));
    QVERIFY(!window.findChild<QWidget *>(u"placeholder-TaskListPanel"_s));
    QVERIFY(!window.findChild<QWidget *>(u"placeholder-WeeklyCalendarView"_s));
    // Both columns share the window state's planner state.
    QCOMPARE(window.plannerColumn()->panel()->state(), window.state()->plannerState());
    QCOMPARE(window.calendarView()->state(), window.state()->plannerState());
    // Found by object name, as some other widgets in these tests are, so changing the name in the
    // window breaks the lookup here.
    auto *button = window.findChild<QToolButton *>(u"newPlannerTaskButton"_s);
    QVERIFY(button);
    QCOMPARE(button->toolTip(), u"New Task"_s);
    window.plannerColumn()->searchField()->setText(u"call"_s);
    QCOMPARE(window.state()->plannerState()->searchText(), u"call"_s);
}

// Plays a change from another device through the registry service into the context that an open
// window shows. The aim is not only the right final data but the cost of it: one update for the
// document's row, one for each of the two workspaces whose count changed, and no model reset.
void MainWindowTest::remoteDocumentRecord_reachesTheSidebarAndTheListOnce()
{
    const QString user = u"user_a"_s;
    m_auth.userId = user;
    // The store gets the same user as the sign-in fake, and that id is also the record's owner, so
    // the document stays the user's own before and after the change.
    m_store->setCurrentUserId(user);
    m_store->setIsAuthResolved(true);
    Workspace *from = workspace(u"From"_s, nullptr, 0);
    Workspace *to = workspace(u"To"_s, nullptr, 1);
    Document *moved = document(u"Plan"_s, from);
    // A second document in the first workspace, so its count goes from 2 to 1 and not to zero,
    // while the other workspace goes from 0 to 1.
    document(u"Other"_s, from);
    QVERIFY(m_context->save().ok());
    m_store->refresh();
    app::MainWindow window(services());
    window.resize(1200, 800);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // Lets the updates from building and showing the window run out before the counting starts.
    QCoreApplication::processEvents();
    documentlist::DocumentListModel *rows = window.documentListView()->rowModel();
    sidebar::SidebarModel *sidebarModel = window.sidebarView()->model();
    QVERIFY(rows->rowOf(moved) >= 0);
    // Persistent indexes keep naming the same workspace even if rows shift during the update, so
    // they can be used both to read the counts and to match the recorded changes.
    const QPersistentModelIndex fromRow = sidebarModel->indexForWorkspace(from->id());
    const QPersistentModelIndex toRow = sidebarModel->indexForWorkspace(to->id());
    QCOMPARE(fromRow.data(sidebar::SidebarModel::DocumentCountRole).toInt(), 2);

    // Never connected to a server; the message is handed to it further down. It is given the same
    // context, stores and manager as the window, so what it writes is what the window shows.
    sync::NativeRegistryService registry(nullptr);
    registry.setModelContext(m_context.get());
    registry.setDocumentStore(m_store.get());
    registry.setTaskStore(m_taskStore.get());
    registry.setDocumentManager(m_manager.get());
    // Row updates per view, by the row they name.
    QList<int> listRows;
    QList<QPersistentModelIndex> sidebarRows;
    // One signal can cover a range of rows, so it is spread out into single row numbers. A row
    // named by two signals then appears twice, which the count below would catch.
    connect(rows, &QAbstractItemModel::dataChanged, this, [&](const QModelIndex &top, const QModelIndex &bottom) {
        for (int row = top.row(); row <= bottom.row(); ++row)
            listRows.append(row);
    });
    // The sidebar is a tree, where rows under different parents share the same number. A
    // persistent index is therefore kept, and not a row as for the list.
    connect(sidebarModel, &QAbstractItemModel::dataChanged, this,
            [&](const QModelIndex &top) { sidebarRows.append(QPersistentModelIndex(top)); });
    // A reset would also leave the right data on screen and so pass the checks on title and
    // counts. It is counted separately, because it rebuilds the whole view for one changed row.
    QSignalSpy listResets(rows, &QAbstractItemModel::modelReset);
    QSignalSpy sidebarResets(sidebarModel, &QAbstractItemModel::modelReset);

    // Another device renamed the document and moved it to the other workspace.
    const QJsonObject record{{u"id"_s, core::uuidTextLower(moved->id())},
                             {u"title"_s, u"Renamed"_s},
                             {u"description"_s, u""_s},
                             {u"workspaceId"_s, core::uuidTextLower(to->id())},
                             {u"ownerId"_s, user},
                             {u"ownerType"_s, u"user"_s},
                             {u"createdAt"_s, double(moved->createdAt().toMSecsSinceEpoch())},
                             {u"updatedAt"_s, double(moved->updatedAt().toMSecsSinceEpoch() + 1000)},
                             {u"isTrashed"_s, false},
                             {u"trashedAt"_s, QJsonValue::Null}};
    // The record goes through the real decoder as JSON text, so the keys and value types above
    // have to be those a server message uses. Its update time is 1000 ms after the local one,
    // which makes it the newer of the two.
    const auto message = sync::decodeServerMessage(
        QJsonDocument(QJsonObject{{u"type"_s, u"documentUpdated"_s}, {u"document"_s, record}}).toJson());
    // The description may be evaluated even when the check holds, so the error is asked for only
    // when there is no message.
    QVERIFY2(message, qPrintable(message ? QString() : message.error()));
    registry.dispatchMessage(*message);
    // Several turns, so that updates put off to a later turn arrive, and so would a second update
    // set off by the first.
    for (int turn = 0; turn < 3; ++turn)
        QCoreApplication::processEvents();

    QCOMPARE(moved->title(), u"Renamed"_s);
    // Looked up again after the change, since the rename or the newer date may have moved the
    // document to another row.
    const int row = rows->rowOf(moved);
    QCOMPARE(rows->index(row).data().toString(), u"Renamed"_s);
    QCOMPARE(listRows.count(row), 1);
    QCOMPARE(listResets.count(), 0);
    QCOMPARE(fromRow.data(sidebar::SidebarModel::DocumentCountRole).toInt(), 1);
    QCOMPARE(toRow.data(sidebar::SidebarModel::DocumentCountRole).toInt(), 1);
    QCOMPARE(sidebarRows.count(fromRow), 1);
    QCOMPARE(sidebarRows.count(toRow), 1);
    QCOMPARE(sidebarResets.count(), 0);
}

// Follows the week through three stages: the state as created, the window once shown, and a change
// of the setting while it is open. The two numberings differ: in the setting 1 is Sunday and 2 is
// Monday, while QDate counts Monday as 1 and Sunday as 7.
void MainWindowTest::planner_weekFromTheStoredFirstDayOnceShown()
{
    planner::PlannerSettings(m_settings.get()).setWeekStartsOn(1);
    app::MainWindow window(services());
    const QDateTime created = window.state()->plannerState()->weekStart();
    // The stored first day is already Sunday here, yet the new state starts on a Monday. The
    // setting is taken up only when the window is shown.
    QCOMPARE(created, planner::startOfWeek(m_clock->now(), 2, QTimeZone::systemTimeZone()));
    QCOMPARE(created.toLocalTime().date().dayOfWeek(), 1);
    window.show();
    const QDateTime shown = window.state()->plannerState()->weekStart();
    QCOMPARE(shown.toLocalTime().date().dayOfWeek(), 7);
    QCOMPARE(shown.toLocalTime().time(), QTime(0, 0));
    // The week shown must hold the present moment of the test clock: it starts no later than now
    // and less than seven days before it.
    QVERIFY(shown <= m_clock->now() && shown.daysTo(m_clock->now()) < 7);
    // A later change of the setting is followed by the grid: the week that holds the shown one.
    planner::PlannerSettings(m_settings.get()).setWeekStartsOn(2);
    // The new week is worked out from the week on screen and not from today. The shown start is a
    // Sunday, and the Monday week that holds it began six days earlier, so the grid goes back and
    // not on to the next day.
    QCOMPARE(window.state()->plannerState()->weekStart(),
             planner::startOfWeek(shown, 2, QTimeZone::systemTimeZone()));
}

// Starts from an empty planner and lets two clicks on the button make two tasks of the same title
// and status. Making a task neither selects it nor opens a sheet, so a person can add several in a
// row.
void MainWindowTest::planner_followsStoreRefreshesAndNewTask()
{
    app::MainWindow window(services());
    window.show();
    window.state()->setSidebarSelection(SidebarItemType::planner());
    QVERIFY(window.state()->plannerState()->tasks().isEmpty());
    auto *button = window.findChild<QToolButton *>(u"newPlannerTaskButton"_s);
    QTest::mouseClick(button, Qt::LeftButton);
    QTest::mouseClick(button, Qt::LeftButton);
    QCoreApplication::processEvents();
    const QList<model::TolvuTask *> tasks = window.state()->plannerState()->tasks();
    QCOMPARE(tasks.size(), 2);
    for (const model::TolvuTask *task : tasks) {
        QCOMPARE(task->title(), u"New task"_s);
        QCOMPARE(task->status(), u"To Do"_s);
    }
    QCOMPARE(window.state()->plannerState()->selectedTask(), nullptr);
    QCOMPARE(window.plannerSheets()->sheet(), nullptr);
    // The panel can hold changes back for later. They are applied by hand here, so that the row
    // count is read from an up-to-date list.
    window.plannerColumn()->panel()->applyPendingChanges();
    QCOMPARE(window.plannerColumn()->panel()->listModel()->rowCount(), 2);

    // A task deleted elsewhere leaves the copies with the store's next refresh.
    m_reconciler->deleteTask(tasks.first());
    QCoreApplication::processEvents();
    // The list was copied before the delete, so its first pointer may no longer be valid. Only the
    // last one is used from here on.
    QCOMPARE(window.state()->plannerState()->tasks(), QList<model::TolvuTask *>{tasks.last()});
}

// Emits the panel's signal in place of a real click, so the test does not depend on where the row
// is drawn. The planner state's selected task and the sheet belong together: choosing a task opens
// a sheet whose parent is the window, and closing the sheet clears the choice.
void MainWindowTest::planner_tapOpensTheSheetOverTheWindow()
{
    model::TolvuTask *task = m_reconciler->createStandaloneTask(u"Open me"_s, std::nullopt, u"To Do"_s, std::nullopt);
    QVERIFY(task);
    app::MainWindow window(services());
    window.show();
    window.state()->setSidebarSelection(SidebarItemType::planner());
    emit window.plannerColumn()->panel()->taskTapped(task);
    QCOMPARE(window.state()->plannerState()->selectedTask(), task);
    tasks::TaskDetailSheet *sheet = window.plannerSheets()->sheet();
    QVERIFY(sheet);
    QCOMPARE(sheet->task(), task);
    QCOMPARE(sheet->parentWidget(), static_cast<QWidget *>(&window));
    sheet->close();
    // The choice is read only after a turn of the event loop, which lets any work the closing
    // leaves for later be done.
    QCoreApplication::processEvents();
    QCOMPARE(window.state()->plannerState()->selectedTask(), nullptr);
}

// --- Multi-selection -------------------------------------------------------------------------

void MainWindowTest::multiSelection_texts_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("header");
    QTest::addColumn<QString>("message");
    // The header says Documents for any number, while the question uses the singular for one. Both
    // are fixed texts here, so a change of wording has to be made in this table too.
    QTest::newRow("one") << 1 << "1 Documents Selected" << "Are you sure you want to move 1 document to trash?";
    QTest::newRow("two") << 2 << "2 Documents Selected" << "Are you sure you want to move 2 documents to trash?";
    QTest::newRow("three") << 3 << "3 Documents Selected" << "Are you sure you want to move 3 documents to trash?";
}

void MainWindowTest::multiSelection_texts()
{
    QFETCH(int, count);
    QFETCH(QString, header);
    QFETCH(QString, message);
    QCOMPARE(app::multiSelectionHeaderText(count), header);
    QCOMPARE(app::trashConfirmationMessage(count), message);
}

// The tree has A with children C and B, then D under C and E under D, and G as a second root. A
// child comes straight after its parent and before the parent's next sibling, with 16 more of
// indent per level, so E, three levels down, stands at 48.
void MainWindowTest::moveList_isDepthFirstAndIndented()
{
    Workspace *a = workspace(QStringLiteral("A"));
    Workspace *b = workspace(QStringLiteral("B"), a, 1);
    Workspace *c = workspace(QStringLiteral("C"), a, 0);
    Workspace *d = workspace(QStringLiteral("D"), c);
    Workspace *e = workspace(QStringLiteral("E"), d);
    Workspace *g = workspace(QStringLiteral("G"));
    // The second root belongs to an organization, to show that the list offers team workspaces
    // beside personal ones.
    g->setOwnerType(QStringLiteral("organization"));
    g->setOwnerId(QUuid::createUuid().toString(QUuid::WithoutBraces));
    Document *doc1 = document(QStringLiteral("One"), e);
    Document *doc2 = document(QStringLiteral("Two"));
    m_store->refresh();

    app::MultiSelectDetailView view(services(), {doc1->id(), doc2->id()}, m_store->documents(), [] {});
    const QList<app::WorkspaceMoveEntry> entries = view.flattenedWorkspaces();
    QStringList shape;
    for (const app::WorkspaceMoveEntry &entry : entries)
        shape << QStringLiteral("%1:%2").arg(entry.workspace->name()).arg(entry.indent());
    QCOMPARE(shape, (QStringList{u"A:0"_s, u"C:16"_s, u"D:32"_s, u"E:48"_s, u"B:16"_s, u"G:0"_s}));
    Q_UNUSED(b)

    QTest::mouseClick(view.moveButton(), Qt::LeftButton);
    app::WorkspaceMoveSheet *sheet = view.moveSheet();
    QVERIFY(sheet);
    QCOMPARE(sheet->windowTitle(), QStringLiteral("Move to Workspace"));
    // Six workspaces and the No Workspace row in front of them. Everything is therefore one row
    // further down than in the flattened list: E is entry 3 there and row 4 here.
    QCOMPARE(sheet->list()->count(), 7);
    QCOMPARE(sheet->titleAt(0), QStringLiteral("No Workspace"));
    QCOMPARE(sheet->titleAt(4), QStringLiteral("E"));
    QCOMPARE(sheet->indentAt(4), 48);
    QCOMPARE(sheet->indentAt(1), 0);
    QVERIFY(sheet->minimumWidth() >= 300 && sheet->minimumHeight() >= 400);
}

// Row 0 of the sheet takes the documents out of their workspace. The move saves by itself: one
// notice for each document, nothing left unsaved in the context, and the clear callback run once
// for the whole move and not once per document.
void MainWindowTest::move_toNoWorkspace_savesAndClears()
{
    Workspace *home = workspace(QStringLiteral("Home"));
    Document *one = document(QStringLiteral("One"), home);
    Document *two = document(QStringLiteral("Two"), home);
    // Saved beforehand so that the context is clean. What the last check says about unsaved
    // changes then concerns the move alone.
    QVERIFY(m_context->save());
    m_store->refresh();
    int cleared = 0;
    QSignalSpy saves(m_manager.get(), &lifecycle::DocumentManager::documentDidSave);
    app::MultiSelectDetailView view(services(), {one->id(), two->id()}, m_store->documents(), [&cleared] { ++cleared; });
    view.showMoveSheet();
    QVERIFY(view.moveSheet());
    view.moveSheet()->choose(0);

    QCOMPARE(one->workspace(), nullptr);
    QCOMPARE(two->workspace(), nullptr);
    // The dirty mark on a document is separate from unsaved changes in the context. After the move
    // the mark is set although everything has been written to the file.
    QVERIFY(one->isDirty() && two->isDirty());
    QCOMPARE(saves.size(), 2);
    QCOMPARE(cleared, 1);
    QCOMPARE(m_context->hasChanges(), false);
}

// Moving into a team's workspace also hands the documents over: owner type and owner id become
// those of the workspace. The user is an admin of that team, and no alert presenter is set, so the
// move is expected to go through without a question.
void MainWindowTest::move_intoTeamWorkspace_givesTheTeamAndTellsSharing()
{
    m_auth.userId = kUser;
    const QUuid teamId = QUuid::createUuid();
    m_context->insert(new model::TeamMember(teamId, kUser, QStringLiteral("me@example.com"), std::nullopt,
                                            model::TeamRole::admin));
    Workspace *teamSpace = workspace(QStringLiteral("Team space"));
    teamSpace->setOwnerType(QStringLiteral("organization"));
    teamSpace->setOwnerId(teamId.toString(QUuid::WithoutBraces).toLower());
    // Shares the workspace with another person, so the documents arrive in a place that somebody
    // else can see as well.
    m_context->insert(new model::AccessGrant(teamSpace->id(), QStringLiteral("workspace"), QStringLiteral("other"),
                                             QStringLiteral("user"), QStringLiteral("editor"), kUser));
    Document *mine = document(QStringLiteral("Mine"));
    Document *also = document(QStringLiteral("Also mine"));
    QVERIFY(m_context->save());
    m_store->setCurrentUserId(kUser);
    m_store->setIsAuthResolved(true);
    m_store->refresh();

    int cleared = 0;
    app::MultiSelectDetailView view(services(), {mine->id(), also->id()}, m_store->documents(), [&cleared] { ++cleared; });
    QVERIFY(view.moveSelectedDocuments(teamSpace));
    for (Document *moved : {mine, also}) {
        QCOMPARE(moved->workspace(), teamSpace);
        QCOMPARE(moved->ownerType(), QStringLiteral("organization"));
        QCOMPARE(moved->ownerId(), teamSpace->ownerId());
    }
    const QStringList notified =
        m_sharing.names({QStringLiteral("notifyChildAdded"), QStringLiteral("notifyChildRemoved")});
    // The list holds added and removed notices together, so the count is for both: two documents
    // moved, two notices, and the first of them tells of an addition.
    QCOMPARE(notified.size(), 2);
    QCOMPARE(notified.first(), QStringLiteral("notifyChildAdded"));
    QCOMPARE(cleared, 1);
}

// A plain member may not take a document away from the team, which moving it into a personal
// workspace would mean. The refusal covers the whole selection: the user's own document could have
// moved, but it stays as well, and the selection is not cleared.
void MainWindowTest::move_deniedOwnerChange_movesNothing()
{
    m_auth.userId = kUser;
    const QUuid teamId = QUuid::createUuid();
    auto *team = new model::Organization(QStringLiteral("Crew"), QStringLiteral("boss"));
    // The id is set by hand because the membership and the document's owner refer to the team by
    // it.
    team->setId(teamId);
    m_context->insert(team);
    m_context->insert(new model::TeamMember(teamId, kUser, QStringLiteral("me@example.com"), std::nullopt,
                                            model::TeamRole::member));
    Workspace *personal = workspace(QStringLiteral("Personal"));
    Document *teamDoc = document(QStringLiteral("Team doc"));
    teamDoc->setOwnerType(QStringLiteral("organization"));
    teamDoc->setOwnerId(teamId.toString(QUuid::WithoutBraces).toLower());
    Document *mine = document(QStringLiteral("Mine"));
    QVERIFY(m_context->save());
    m_store->refresh();

    FakePresenter presenter;
    int cleared = 0;
    app::MultiSelectDetailView view(services(), {teamDoc->id(), mine->id()}, m_store->documents(),
                                    [&cleared] { ++cleared; });
    // Put in before the move, so the alert is recorded and no box opens that would wait for a
    // person.
    view.setAlertPresenter(&presenter);
    QVERIFY(!view.moveSelectedDocuments(personal));
    QCOMPARE(presenter.titles, QStringList{QStringLiteral("Permission Denied")});
    QCOMPARE(teamDoc->workspace(), nullptr);
    QCOMPARE(mine->workspace(), nullptr);
    QCOMPARE(teamDoc->ownerType(), QStringLiteral("organization"));
    QCOMPARE(cleared, 0);

    // Out of every workspace keeps the owner, so nobody's permission is needed.
    QVERIFY(view.moveSelectedDocuments(nullptr));
    // Still the one title from before, so the second move raised no alert. Both documents were
    // already outside every workspace, and the move counts as done all the same, which is why the
    // callback runs.
    QCOMPARE(presenter.titles.size(), 1);
    QCOMPARE(cleared, 1);
}

// The view is given ids and documents separately. The header counts the ids, three here, while a
// move reaches only those found among the documents handed in. An id without a document neither
// fails the move nor keeps the selection from being cleared.
void MainWindowTest::move_countsMissingIdsButTouchesNothingElse()
{
    Workspace *target = workspace(QStringLiteral("Target"));
    Document *listed = document(QStringLiteral("Listed"));
    Document *outside = document(QStringLiteral("Not handed in"));
    m_store->refresh();
    int cleared = 0;
    const QSet<QUuid> ids{listed->id(), QUuid::createUuid(), QUuid::createUuid()};
    app::MultiSelectDetailView view(services(), ids, {listed}, [&cleared] { ++cleared; });
    QCOMPARE(view.headerText(), QStringLiteral("3 Documents Selected"));
    QCOMPARE(view.selectedDocuments(), QList<Document *>{listed});
    QVERIFY(view.moveSelectedDocuments(target));
    QCOMPARE(listed->workspace(), target);
    QCOMPARE(outside->workspace(), nullptr);
    QCOMPARE(cleared, 1);
}

// Closing the sheet with Cancel must leave no trace: same workspaces, no unsaved changes and no
// call to clear the selection. The save before it makes the check for unsaved changes meaningful.
void MainWindowTest::move_sheetCancelKeepsEverything()
{
    Workspace *home = workspace(QStringLiteral("Home"));
    Document *one = document(QStringLiteral("One"), home);
    Document *two = document(QStringLiteral("Two"), home);
    QVERIFY(m_context->save());
    m_store->refresh();
    int cleared = 0;
    app::MultiSelectDetailView view(services(), {one->id(), two->id()}, m_store->documents(), [&cleared] { ++cleared; });
    view.showMoveSheet();
    QTest::mouseClick(view.moveSheet()->cancelButton(), Qt::LeftButton);
    QCOMPARE(one->workspace(), home);
    QCOMPARE(two->workspace(), home);
    QVERIFY(!m_context->hasChanges());
    QCOMPARE(cleared, 0);
}

// A document already in the chosen workspace is not saved again: its date and the server's stay as they were.
void MainWindowTest::move_leavesDocumentsAlreadyThereUntouched()
{
    Workspace *home = workspace(QStringLiteral("Home"));
    Document *there = document(QStringLiteral("There"), home);
    Document *elsewhere = document(QStringLiteral("Elsewhere"));
    QVERIFY(m_context->save());
    m_store->refresh();
    // Kept for comparison, and the clock is then moved on. Without that step a needless second
    // save would write the same time and go unnoticed.
    const QDateTime stamped = there->updatedAt();
    m_clock->advance(60'000);
    QSignalSpy saves(m_manager.get(), &lifecycle::DocumentManager::documentDidSave);
    app::MultiSelectDetailView view(services(), {there->id(), elsewhere->id()}, m_store->documents(), [] {});
    QVERIFY(view.moveSelectedDocuments(home));
    QCOMPARE(elsewhere->workspace(), home);
    QCOMPARE(there->workspace(), home);
    QCOMPARE(there->updatedAt(), stamped);
    QVERIFY(!there->isDirty());
    // Two documents were selected but only one had to move, so there is one notice.
    QCOMPARE(saves.size(), 1);
}

void MainWindowTest::trash_onlyConfirmedTrashes_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<bool>("trashes");
    QTest::newRow("confirmed trashes and refreshes") << QStringLiteral("Move to Trash") << true;
    QTest::newRow("cancelled changes nothing") << QStringLiteral("Cancel") << false;
}

// The click on the trash button only puts up the question. The box does not hold up the test, so
// its text can be read and one of its buttons pressed like any other. The documents go only after
// the confirming button, and Cancel leaves them and the selection alone.
void MainWindowTest::trash_onlyConfirmedTrashes()
{
    QFETCH(QString, answer);
    QFETCH(bool, trashes);
    Document *one = document(QStringLiteral("One"));
    Document *two = document(QStringLiteral("Two"));
    Document *kept = document(QStringLiteral("Kept"));
    m_store->refresh();
    int cleared = 0;
    app::MultiSelectDetailView view(services(), {one->id(), two->id()}, m_store->documents(), [&cleared] { ++cleared; });
    QTest::mouseClick(view.trashButton(), Qt::LeftButton);
    QMessageBox *box = view.trashConfirmation();
    QVERIFY(box);
    QCOMPARE(box->windowTitle(), QStringLiteral("Move to Trash"));
    QCOMPARE(box->text(), QStringLiteral("Are you sure you want to move 2 documents to trash?"));
    QAbstractButton *chosen = nullptr;
    // The button is found by its exact label, which ties the test to the wording in the data
    // table. The check after the loop stops the test if no button has that text.
    for (QAbstractButton *button : box->buttons()) {
        if (button->text() == answer)
            chosen = button;
    }
    QVERIFY(chosen);
    chosen->click();
    QCOMPARE(one->isTrashed(), trashes);
    QCOMPARE(two->isTrashed(), trashes);
    QVERIFY(!kept->isTrashed());
    // The test does not refresh the store after the click, so the view has to do it for the list
    // to shrink to the one document left.
    if (trashes)
        QCOMPARE(m_store->documents(), QList<Document *>{kept});
    QCOMPARE(cleared, trashes ? 1 : 0);
}

void MainWindowTest::trash_onlyWhatTheUserMayChange_data()
{
    // An owner that begins with team makes a team and a membership of it, with the end of the word
    // giving the role. Other values are used directly as the owner's id. An empty grant means that
    // no share is made.
    QTest::addColumn<QString>("owner");
    QTest::addColumn<QString>("grant");
    QTest::addColumn<bool>("offered");
    QTest::newRow("own") << u"me"_s << QString() << true;
    QTest::newRow("shared to view") << u"other"_s << u"viewer"_s << false;
    QTest::newRow("shared to comment") << u"other"_s << u"commenter"_s << false;
    QTest::newRow("shared to edit") << u"other"_s << u"editor"_s << true;
    QTest::newRow("team's, as a member") << u"team member"_s << QString() << true;
    QTest::newRow("team's, as a guest") << u"team guest"_s << QString() << false;
}

// As the document list and the editor's menu: a document goes to the trash only where the user may change it.
void MainWindowTest::trash_onlyWhatTheUserMayChange()
{
    QFETCH(QString, owner);
    QFETCH(QString, grant);
    QFETCH(bool, offered);
    m_auth.userId = u"me"_s;
    // The value for a personal owner. For a team row it is replaced below by the team's id in
    // lower case, and the type changes with it.
    std::optional<QString> ownerId = owner;
    QString ownerType = u"user"_s;
    if (owner.startsWith(u"team")) {
        auto *team = new model::Organization(u"Design"_s, u"boss"_s);
        m_context->insert(team);
        m_context->insert(new model::TeamMember(team->id(), u"me"_s, u"me@example.com"_s, std::nullopt,
                                                owner.endsWith(u"guest") ? model::TeamRole::guest
                                                                         : model::TeamRole::member));
        ownerType = u"organization"_s;
        ownerId = core::uuidTextLower(team->id());
    }
    QList<Document *> theirs;
    for (const QString &title : {u"A"_s, u"B"_s}) {
        Document *held = document(title);
        held->setOwnerType(ownerType);
        held->setOwnerId(ownerId);
        if (!grant.isEmpty())
            m_context->insert(
                new model::AccessGrant(held->id(), u"document"_s, u"me"_s, u"user"_s, grant, u"other"_s));
        theirs.append(held);
    }
    Document *mine = document(u"Mine"_s);
    QVERIFY(m_context->save());
    // The store has to know the user before the refresh, since what it lists depends on whose view
    // it is: the documents of others come in through a grant or a membership.
    m_store->setCurrentUserId(u"me"_s);
    m_store->setIsAuthResolved(true);
    m_store->refresh();

    {
        app::MultiSelectDetailView view(services(), {theirs.at(0)->id(), theirs.at(1)->id()},
                                        m_store->documents(), [] {});
        // The view is never shown, so isVisible would be false for the button in every row.
        // isHidden tells whether the button itself was hidden.
        QCOMPARE(!view.trashButton()->isHidden(), offered);
        // Called directly, past the button and the question. A document the user may not change
        // has to stay out of the trash even when the hidden button plays no part.
        view.trashSelectedDocuments();
        QCOMPARE(theirs.at(0)->isTrashed(), offered);
        QCOMPARE(theirs.at(1)->isTrashed(), offered);
    }
    // In the rows where it is allowed the documents are in the trash by now, so the mixed
    // selection below would have nothing to tell apart.
    if (offered)
        return;

    // Chosen with one of the user's own, only that one goes, and the question counts only it.
    int cleared = 0;
    app::MultiSelectDetailView view(services(), {theirs.at(0)->id(), theirs.at(1)->id(), mine->id()},
                                    m_store->documents(), [&cleared] { ++cleared; });
    // One document the user may change is enough for the button to be offered, though the other
    // two are not theirs to trash.
    QVERIFY(!view.trashButton()->isHidden());
    QTest::mouseClick(view.trashButton(), Qt::LeftButton);
    QMessageBox *box = view.trashConfirmation();
    QVERIFY(box);
    QCOMPARE(box->text(), u"Are you sure you want to move 1 document to trash?"_s);
    for (QAbstractButton *button : box->buttons()) {
        if (button->text() == u"Move to Trash"_s) {
            button->click();
            break;
        }
    }
    QVERIFY(mine->isTrashed());
    QVERIFY(!theirs.at(0)->isTrashed() && !theirs.at(1)->isTrashed());
    // The selection is cleared after the confirmed move even though two of the three documents
    // stayed behind.
    QCOMPARE(cleared, 1);
}

// --- Window ----------------------------------------------------------------------------------

void MainWindowTest::window_startsEmpty()
{
    // A document is there to be chosen, so the empty detail comes from nothing being selected and
    // not from an empty store.
    document(QStringLiteral("One"));
    m_store->refresh();
    app::MainWindow window(services());
    QCOMPARE(window.size(), QSize(1200, 800));
    QCOMPARE(window.state()->sidebarSelection(), std::optional(SidebarItemType::allDocuments()));
    QVERIFY(window.state()->selectedDocumentIDs().isEmpty());
    QVERIFY(qobject_cast<app::EmptyDetailView *>(window.detailWidget()));
    QCOMPARE(window.contentWidget(), static_cast<QWidget *>(window.documentListView()));
}

void MainWindowTest::window_trashChoiceReachesTrashDetail()
{
    Document *trashed = document(QStringLiteral("Gone"));
    m_manager->moveToTrash(trashed);
    m_store->refresh();
    app::MainWindow window(services());
    window.show();
    window.state()->setSidebarSelection(SidebarItemType::trash());
    QCOMPARE(window.contentWidget(), static_cast<QWidget *>(window.trashListView()));
    // Fetches the trash list at once, so the clicked document is known to the list before the
    // click is handled.
    window.trashListView()->refetchDocuments();
    window.trashListView()->handleRowClick(trashed, Qt::NoModifier);
    QCOMPARE(window.state()->selectedDocumentIDs(), QSet<QUuid>{trashed->id()});
    auto *detail = qobject_cast<documentlist::TrashDetailView *>(window.detailWidget());
    QVERIFY(detail);
    QCOMPARE(detail->document(), trashed);
}

void MainWindowTest::window_deepLinkWhileTrashOpensTheDocument()
{
    Document *linked = document(QStringLiteral("Linked"));
    m_store->refresh();
    // Declared before the window and so destroyed after it. The window takes its editor pages from
    // this source and must not outlive it.
    editor::test::FakePageSource pages;
    app::MainWindow window(services());
    // Set before a document is opened, so the editor is built on a fake page and no web content is
    // loaded.
    window.setEditorPageSource(pages.source());
    window.show();
    window.state()->setSidebarSelection(SidebarItemType::trash());
    emit m_deepLinks->deepLinkReceived(linked->id());
    QCoreApplication::processEvents();
    QCOMPARE(window.contentWidget(), static_cast<QWidget *>(window.documentListView()));
    QCOMPARE(window.state()->selectedDocumentIDs(), QSet<QUuid>{linked->id()});
    // The list keeps its own selection next to the state's. After a link both must name the same
    // document, or the highlighted row and the open document would differ.
    QCOMPARE(window.documentListView()->selectedDocumentIds(), QSet<QUuid>{linked->id()});
    auto *detail = qobject_cast<editor::ui::DocumentDetailView *>(window.detailWidget());
    QVERIFY(detail);
    QCOMPARE(detail->documentId(), linked->id());
}

void MainWindowTest::window_multiSelectionAndClear()
{
    Document *one = document(QStringLiteral("One"));
    Document *two = document(QStringLiteral("Two"));
    m_store->refresh();
    app::MainWindow window(services());
    // The detail column is exchanged within this call, so the new widget can be asked for on the
    // next line.
    window.state()->setSelectedDocumentIDs({one->id(), two->id()});
    auto *multi = qobject_cast<app::MultiSelectDetailView *>(window.detailWidget());
    QVERIFY(multi);
    QCOMPARE(multi->headerText(), QStringLiteral("2 Documents Selected"));
    // Clearing replaces the detail, which may take the button's own view with it. The pointer to
    // the view is not used after the click.
    multi->clearButton()->click();
    QVERIFY(window.state()->selectedDocumentIDs().isEmpty());
    QVERIFY(qobject_cast<app::EmptyDetailView *>(window.detailWidget()));
}

// The window's side of the rule that a new document leaves the sidebar alone: the middle column
// goes on showing the trash while the detail already shows the editor for the new document.
void MainWindowTest::window_newDocumentWhileTrashKeepsTheTrashList()
{
    editor::test::FakePageSource pages;
    app::MainWindow window(services());
    window.setEditorPageSource(pages.source());
    window.show();
    window.state()->setSidebarSelection(SidebarItemType::trash());
    window.handleCreateNewDocument();
    QCOMPARE(window.contentWidget(), static_cast<QWidget *>(window.trashListView()));
    QCOMPARE(window.state()->selectedDocumentIDs().size(), 1);
    auto *detail = qobject_cast<editor::ui::DocumentDetailView *>(window.detailWidget());
    QVERIFY(detail);
    QCOMPARE(detail->documentId(), *window.state()->selectedDocumentIDs().cbegin());
}

void MainWindowTest::window_newWorkspaceReachesTheSidebar()
{
    app::MainWindow window(services());
    window.show();
    QVERIFY(m_context->all<Workspace>().isEmpty());
    // Raises the state's flag, which the window passes on to the sidebar. The sidebar makes one
    // root workspace, and the flag is down again afterwards, so the same request is not carried
    // out twice.
    window.handleCreateNewWorkspace();
    QCOMPARE(m_context->all<Workspace>().size(), 1);
    QCOMPARE(m_context->all<Workspace>().first()->parentWorkspace(), nullptr);
    QVERIFY(!window.state()->shouldCreateWorkspace());
}

void MainWindowTest::window_toolbarHoldsNewWorkspace()
{
    app::MainWindow window(services());
    window.show();
    QToolBar *toolbar = window.windowToolbar();
    QVERIFY(toolbar);
    QVERIFY(toolbar->isVisible());
    // The toolbar shows the sidebar's own action and no copy, so the tooltip, the icon and what a
    // click does are defined in one place.
    QAction *newWorkspace = window.sidebarView()->newWorkspaceAction();
    QVERIFY(toolbar->actions().contains(newWorkspace));
    QCOMPARE(newWorkspace->toolTip(), QStringLiteral("New Workspace"));
    QVERIFY(!newWorkspace->icon().isNull());
    auto *button = qobject_cast<QToolButton *>(toolbar->widgetForAction(newWorkspace));
    QVERIFY(button && button->isVisible());

    button->click();
    QCOMPARE(m_context->all<Workspace>().size(), 1);
    QCOMPARE(m_context->all<Workspace>().first()->parentWorkspace(), nullptr);
}

// Settings are offered only if there is an opener and it says it can open them. Three windows are
// built because the answer is checked on a fresh window for each opener; the braces destroy one
// before the next is made.
void MainWindowTest::window_settingsAvailableOnlyWhenTheOpenerHasIt()
{
    {
        app::MainWindow window(services());
        QVERIFY(window.sidebarView()->isSettingsAvailable());
    }
    m_opener.closedWindows = {QStringLiteral("settings")};
    {
        app::MainWindow window(services());
        QVERIFY(!window.sidebarView()->isSettingsAvailable());
    }
    app::Services withoutOpener = services();
    withoutOpener.windowOpener = nullptr;
    app::MainWindow window(withoutOpener);
    QVERIFY(!window.sidebarView()->isSettingsAvailable());
}

void MainWindowTest::window_newDocumentTakesTheKeyboardFromTheOpenEditor_data()
{
    QTest::addColumn<bool>("fromMenu");
    QTest::newRow("New Document") << true;
    QTest::newRow("the list's new-document button") << false;
}

void MainWindowTest::window_newDocumentTakesTheKeyboardFromTheOpenEditor()
{
    QFETCH(bool, fromMenu);
    // Delayed work runs only when the test advances this scheduler, so the wait for a ready editor
    // takes no real time. It is declared before the window, which must not outlive it.
    core::ManualScheduler scheduler(m_clock.get());
    core::ScopedScheduler scopedScheduler(&scheduler);
    Document *open = document(QStringLiteral("Open"));
    // The text matters: a document that has some does not take the keyboard when opened, so a
    // later focus call can only come from the new document.
    open->setPlainText(QStringLiteral("Some text"));
    m_store->refresh();
    editor::test::FakePageSource pages;
    app::MainWindow window(services());
    window.setEditorPageSource(pages.source());
    window.show();
    window.state()->setSelectedDocumentIDs({open->id()});
    auto *detail = qobject_cast<editor::ui::DocumentDetailView *>(window.detailWidget());
    QVERIFY(detail);
    editor::test::FakeEditorPage *page = pages.last();
    QVERIFY(page);
    QCoreApplication::processEvents(); // the screen learns its page on a later turn
    QCOMPARE(detail->webView(), page);
    // Plays the page's part in the opening exchange: first that the editor has loaded, then that
    // it is ready for this document's id.
    page->post(R"({"type":"editorLoaded"})");
    page->post(
        QJsonValue(QJsonObject{{u"type"_s, u"ready"_s}, {u"documentId"_s, core::uuidText(open->id())}}));
    // The ready message alone is not enough. The host waits for this delay before it counts the
    // editor as ready.
    scheduler.advance(editor::ui::EditorHostView::readyDelayMs);
    QVERIFY(detail->isEditorReady());
    // A document with text keeps the keyboard where it is.
    const QString focus = editor::PageFunctions::focusEditor();
    QVERIFY(!page->calls.contains(focus));

    // Both ways of making a document, the command and the button in the list, must lead to the
    // same result, and so everything after this point is shared.
    if (fromMenu)
        window.handleCreateNewDocument();
    else
        window.documentListView()->newDocumentButton()->click();
    QCOMPARE(window.state()->selectedDocumentIDs().size(), 1);
    const QUuid created = *window.state()->selectedDocumentIDs().cbegin();
    QVERIFY(created != open->id());
    // The same screen and page switch to the new document, and the caret follows it there.
    QCOMPARE(window.detailWidget(), detail);
    QCOMPARE(detail->documentId(), created);
    // Only the start of the call is compared, up to the id, so the test does not depend on the
    // arguments that follow it.
    const QString switchCall = QStringLiteral("initDocument('") + core::uuidText(created);
    qsizetype switched = -1;
    // Finds the last call that switches the page to the new document. The focus call must come
    // after it; one sent earlier would put the caret into the document being left.
    for (qsizetype i = 0; i < page->calls.size(); ++i) {
        if (page->calls.at(i).startsWith(switchCall))
            switched = i;
    }
    QVERIFY(switched >= 0);
    QVERIFY(page->calls.lastIndexOf(focus) > switched);

    // Choosing another document afterwards leaves the keyboard alone.
    const qsizetype focusCalls = page->calls.count(focus);
    window.state()->setSelectedDocumentIDs({open->id()});
    // Compared with the count taken just before, since earlier focus calls stay in the list.
    // Switching back to a document with text must not add one.
    QCOMPARE(page->calls.count(focus), focusCalls);
}

void MainWindowTest::window_moreMenuTrashLeavesTheSelection()
{
    Document *doomed = document(QStringLiteral("Doomed"));
    Document *kept = document(QStringLiteral("Kept"));
    m_store->refresh();
    editor::test::FakePageSource pages;
    app::MainWindow window(services());
    window.setEditorPageSource(pages.source());
    window.show();
    window.state()->setSelectedDocumentIDs({doomed->id()});
    auto *detail = qobject_cast<editor::ui::DocumentDetailView *>(window.detailWidget());
    QVERIFY(detail);

    QMenu *more = detail->menus()->moreMenu();
    // Fills the menu without opening it, so its entries can be read and triggered directly.
    detail->menus()->rebuildMoreMenu();
    // Relies on the trash entry being last in the menu; the text check on the next line shows it
    // if another entry is added below.
    QAction *trash = more->actions().last();
    QCOMPARE(trash->text(), QStringLiteral("Move to Trash"));
    QVERIFY(trash->isEnabled());
    trash->trigger();
    QCoreApplication::processEvents();

    QVERIFY(doomed->isTrashed());
    QVERIFY(!kept->isTrashed());
    QVERIFY(window.state()->selectedDocumentIDs().isEmpty());
    QVERIFY(qobject_cast<app::EmptyDetailView *>(window.detailWidget()));
    // Neither the store nor the window was refreshed by the test. The menu entry alone has to take
    // the document out of the list, the selection and the detail.
    QCOMPARE(m_store->documents(), QList<Document *>{kept});
    // Stored: another context on the same file reads it back in the trash.
    model::ModelContext reread;
    QVERIFY(reread.open(m_dir->filePath(QStringLiteral("store.sqlite"))).ok());
    QVERIFY(reread.firstWithId<Document>(doomed->id())->isTrashed());
}

// Shows both sides of the rule. Deleting the parent keeps the selection, as the selected child
// lives on, while deleting the selected workspace itself moves the sidebar to All Documents.
void MainWindowTest::window_deletingTheSelectedWorkspaceShowsAllDocuments()
{
    Workspace *plans = workspace(QStringLiteral("Plans"));
    Workspace *child = workspace(QStringLiteral("Child"), plans);
    Document *inChild = document(QStringLiteral("Inside"), child);
    m_store->refresh();
    editor::test::FakePageSource pages;
    app::MainWindow window(services());
    window.setEditorPageSource(pages.source());
    window.show();
    window.state()->setSidebarSelection(SidebarItemType::workspace(child->id()));
    QCOMPARE(window.documentListView()->listTitle(), QStringLiteral("Child"));

    // Deleting another workspace (the parent: the child moves up) keeps the selection.
    m_manager->deleteWorkspace(plans);
    m_store->refresh();
    QCOMPARE(window.state()->sidebarSelection(), std::optional(SidebarItemType::workspace(child->id())));

    // A document is opened first, so it can be seen that the fall back to All Documents also
    // clears the document selection.
    window.state()->setSelectedDocumentIDs({inChild->id()});
    m_manager->deleteWorkspace(child);
    m_store->refresh();
    QCOMPARE(window.state()->sidebarSelection(), std::optional(SidebarItemType::allDocuments()));
    // The sidebar view has its own selection, which has to follow the state's when the change did
    // not start with a click.
    QCOMPARE(window.sidebarView()->selection(), std::optional(SidebarItemType::allDocuments()));
    QCOMPARE(window.documentListView()->listTitle(), QStringLiteral("All Documents"));
    QVERIFY(window.state()->selectedDocumentIDs().isEmpty());
    QCOMPARE(window.contentWidget(), static_cast<QWidget *>(window.documentListView()));
    // The document was inside the deleted workspace and is still listed, so deleting a workspace
    // does not take its documents along.
    QVERIFY(window.documentListView()->displayedDocuments().contains(inChild));
}

void MainWindowTest::window_revokedSharedDocumentShowsAllDocuments()
{
    m_auth.userId = kUser;
    Document *shared = document(QStringLiteral("Apollo plan"));
    shared->setOwnerId(QStringLiteral("other"));
    auto *grant = new model::AccessGrant(shared->id(), QStringLiteral("document"), kUser, QStringLiteral("user"),
                                         QStringLiteral("editor"), QStringLiteral("other"));
    m_context->insert(grant);
    QVERIFY(m_context->save());
    m_store->setCurrentUserId(kUser);
    m_store->setIsAuthResolved(true);
    m_store->refresh();
    // Makes sure the share is in effect before it is taken away; otherwise the rest would pass
    // without showing anything.
    QVERIFY(m_store->sharedDocumentIds().contains(shared->id()));
    app::MainWindow window(services());
    window.show();
    window.state()->setSidebarSelection(SidebarItemType::sharedDocument(shared->id()));
    QCOMPARE(window.documentListView()->listTitle(), QStringLiteral("Shared Document"));

    // The owner revokes the share: the grant goes, and with the store's refresh the document.
    m_context->remove(grant);
    QVERIFY(m_context->save());
    m_store->refresh();
    // Only the grant was removed from the context. The document object still exists, so the
    // pointer can be looked for in the list below, but the store no longer shows it to this user.
    QVERIFY(!m_store->documentWithId(shared->id()));
    QCOMPARE(window.state()->sidebarSelection(), std::optional(SidebarItemType::allDocuments()));
    QCOMPARE(window.documentListView()->listTitle(), QStringLiteral("All Documents"));
    QVERIFY(!window.documentListView()->displayedDocuments().contains(shared));
}

void MainWindowTest::window_openDocumentDeletedElsewhereShowsTheEmptyDetail()
{
    Document *open = document(QStringLiteral("Open"));
    m_store->refresh();
    editor::test::FakePageSource pages;
    app::MainWindow window(services());
    window.setEditorPageSource(pages.source());
    window.show();
    emit m_deepLinks->deepLinkReceived(open->id());
    QCoreApplication::processEvents();
    QVERIFY(qobject_cast<editor::ui::DocumentDetailView *>(window.detailWidget()));

    // Removed from the store, as a deletion from another device removes it, and the list refreshed.
    m_context->remove(open);
    QVERIFY(m_context->save());
    m_store->refresh();
    // Leaving the editor may take several turns of the event loop, so the test waits up to five
    // seconds for the empty detail and does not expect it at once. The deleted document's pointer
    // is no longer used here.
    QVERIFY(QTest::qWaitFor([&] { return qobject_cast<app::EmptyDetailView *>(window.detailWidget()) != nullptr; }, 5000));
}

void MainWindowTest::window_renamingTheSelectedWorkspaceRetitlesTheList()
{
    Workspace *plans = workspace(QStringLiteral("Plans"));
    m_store->refresh();
    app::MainWindow window(services());
    window.show();
    window.state()->setSidebarSelection(SidebarItemType::workspace(plans->id()));
    // Created after the workspace is chosen, so the change of title that the choice itself brings
    // is not counted.
    QSignalSpy titles(window.documentListView(), &documentlist::DocumentListView::listTitleChanged);
    plans->setName(QStringLiteral("Roadmap"));
    m_manager->saveWorkspace(plans);
    m_store->refresh();
    // Saving and refreshing both reach the list, but a person should see one change of title. The
    // new name must also not be taken for a new selection, so the sidebar choice stays.
    QCOMPARE(titles.count(), 1);
    QCOMPARE(titles.first().first().toString(), QStringLiteral("Roadmap"));
    QCOMPARE(window.state()->sidebarSelection(), std::optional(SidebarItemType::workspace(plans->id())));
}

void MainWindowTest::window_tasksShowTheFilterPanelAndACardFiltersThem()
{
    Document *plan = document(QStringLiteral("Plan"));
    // One task comes from the document and one from nowhere, so the panel has something to show in
    // both of its groups.
    for (const std::optional<QUuid> &source : {std::optional(plan->id()), std::optional<QUuid>()})
        QVERIFY(storedTask(QStringLiteral("Task"), source));
    app::MainWindow window(services());
    window.show();
    // The clicks further down aim at the rectangles of cards, which need a window that has been
    // laid out.
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.state()->setSidebarSelection(SidebarItemType::tasks());
    QCOMPARE(window.contentWidget()->objectName(), QStringLiteral("tasksColumn"));
    tasks::TaskDocumentFilterPanel *panel = window.taskFilterPanel();
    QVERIFY(panel && panel->isVisible());
    QCOMPARE(panel->title(), QStringLiteral("Tasks"));
    QVERIFY(!window.contentWidget()->findChild<QWidget *>(QStringLiteral("placeholder-TaskDocumentFilterPanel")));
    QCOMPARE(window.detailWidget(), window.tasksView());

    QStringList titles;
    for (const auto &row : panel->filterModel()->rows())
        titles.append(row.title);
    // The headings are rows of the model too. Plan is therefore row 2 and Standalone Tasks row 4,
    // and those are the numbers used for the clicks below.
    QCOMPARE(titles, (QStringList{QStringLiteral("All Tasks"), QStringLiteral("Documents"), QStringLiteral("Plan"),
                                  QStringLiteral("Other"), QStringLiteral("Standalone Tasks")}));
    QCOMPARE(panel->selectedDocumentId(), std::nullopt);

    // A click on a card sets the window's filter.
    QSignalSpy filterChanged(window.state(), &app::MainWindowState::tasksFilterDocumentIdChanged);
    QTest::mouseClick(panel->listView()->viewport(), Qt::LeftButton, {}, panel->cardRect(2).center());
    QCOMPARE(window.state()->tasksFilterDocumentId(), std::optional(plan->id()));
    QCOMPARE(filterChanged.count(), 1);
    QCOMPARE(window.tasksView()->filterDocumentId(), std::optional(plan->id()));
    QTest::mouseClick(panel->listView()->viewport(), Qt::LeftButton, {}, panel->cardRect(4).center());
    // Standalone tasks have no document, so a special id stands for them in the filter. No value
    // at all means All Tasks.
    QCOMPARE(window.state()->tasksFilterDocumentId(), std::optional(tasks::standaloneFilterId()));

    // The state's value shows in the panel.
    window.state()->setTasksFilterDocumentId(std::nullopt);
    QCOMPARE(panel->selectedDocumentId(), std::nullopt);
    QVERIFY(panel->filterModel()->index(0).data(tasks::TaskDocumentFilterModel::IsSelectedRole).toBool());
}

void MainWindowTest::window_tasksViewKeepsItsOptionsAcrossFiltersAndSelectsADocument()
{
    Document *plan = document(QStringLiteral("Plan"));
    QVERIFY(storedTask(QStringLiteral("Task"), plan->id()));
    app::MainWindow window(services());
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // Kept so that later comparisons can show it is the same view throughout. A view rebuilt for a
    // new filter would lose the mode and the order chosen in it.
    tasks::TasksView *view = window.tasksView();
    window.state()->setSidebarSelection(SidebarItemType::tasks());
    QCOMPARE(window.detailWidget(), view);
    QCOMPARE(view->content(), tasks::TasksView::Content::Kanban);
    view->setViewMode(tasks::TaskViewMode::list);
    view->setSortOption(tasks::TaskSortOption::alphabetical);

    // Each new filter is taken by the same view, its options kept.
    window.state()->setTasksFilterDocumentId(tasks::standaloneFilterId());
    QCOMPARE(window.tasksView(), view);
    QCOMPARE(view->filterDocumentId(), std::optional(tasks::standaloneFilterId()));
    // The only task comes from the document, so the filter for standalone tasks leaves nothing to
    // show.
    QCOMPARE(view->content(), tasks::TasksView::Content::NoMatchingTasks);
    window.state()->setTasksFilterDocumentId(plan->id());
    QCOMPARE(view->content(), tasks::TasksView::Content::List);
    QCOMPARE(view->viewMode(), tasks::TaskViewMode::list);
    QCOMPARE(view->sortOption(), tasks::TaskSortOption::alphabetical);

    // A document section's header replaces the window's selection; the tasks stay shown.
    window.state()->setSelectedDocumentIDs({QUuid::createUuid(), QUuid::createUuid()});
    // The two random ids have no documents behind them, but the view takes over the selection as
    // it is. This gives the next call something to replace.
    QCOMPARE(view->selectedDocumentIDs().size(), 2);
    view->selectDocument(plan->id());
    QCOMPARE(window.state()->selectedDocumentIDs(), QSet<QUuid>({plan->id()}));
    // Even with exactly one document selected the tasks stay in the detail column, as the detail
    // rules put tasks before any selection.
    QCOMPARE(window.detailWidget(), view);
}

void MainWindowTest::window_taskSheetOpensItsSourceThroughTheWindowOpener()
{
    Document *plan = document(QStringLiteral("Plan"));
    model::TolvuTask *task = storedTask(QStringLiteral("Task"), plan->id());
    QVERIFY(task);
    app::MainWindow window(services());
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.state()->setSidebarSelection(SidebarItemType::tasks());
    const QSet<QUuid> selection = window.state()->selectedDocumentIDs();

    tasks::TasksView *view = window.tasksView();
    // Choosing a task is what opens its sheet, so setting the choice takes the place of a click on
    // the task.
    view->setSelectedTask(task);
    tasks::TaskDetailSheet *sheet = view->detailSheet();
    QVERIFY(sheet);
    QVERIFY(sheet->isVisible());
    // Modal to its window only, so the document window opened from the sheet can be used.
    QCOMPARE(sheet->window()->windowModality(), Qt::WindowModal);
    sheet->sourceButton()->click();
    QCOMPARE(m_opener.documents, QList<QUuid>{plan->id()});
    // Opening the source also ends the choice of the task. The document goes to a window of its
    // own, so the main window's selection is the same as before.
    QCOMPARE(view->selectedTask(), nullptr);
    QCOMPARE(window.state()->selectedDocumentIDs(), selection);
}

void MainWindowTest::window_toggleInTheTasksWindowShowsInTheMainWindow()
{
    Document *plan = document(QStringLiteral("Plan"));
    model::TolvuTask *task = storedTask(QStringLiteral("Shared"), plan->id());
    QVERIFY(task);
    app::MainWindow window(services());
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.state()->setSidebarSelection(SidebarItemType::tasks());
    tasks::TasksView *mainView = window.tasksView();
    mainView->setViewMode(tasks::TaskViewMode::list);
    mainView->setFilterOption(tasks::TaskFilterOption::incomplete);
    // Row 0 is the section header, so the first task stands in row 1.
    QCOMPARE(mainView->listModel()->rowOf(task), 1);

    // The "Tasks" window, as the shell makes it, over the same stores; its own filter.
    const app::Services s = services();
    // Built on the same stores and reconciler as the main window, which is what lets a change in
    // one window reach the other. Filter and view mode belong to the single window, so this one
    // still shows the board while the main window shows a list.
    tasks::StandaloneTasksWindowView tasksWindow(s.taskStore, s.documentStore, s.taskReconciler, s.themeManager,
                                                 s.authManager);
    tasksWindow.show();
    QVERIFY(QTest::qWaitForWindowExposed(&tasksWindow));
    tasksWindow.setFilterDocumentId(plan->id());
    tasks::TasksView *windowView = tasksWindow.tasksView();
    QCOMPARE(windowView->content(), tasks::TasksView::Content::Kanban);

    windowView->toggleTask(task);
    // The other window hears of the change through the shared stores. Posted events are delivered
    // first and then the rest of the queue, so that a refresh put off to a later turn is done
    // before the checks.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    QVERIFY(task->checked());
    // Gone from the main window's "Incomplete Only" list, and its header with it.
    QCOMPARE(mainView->content(), tasks::TasksView::Content::NoMatchingTasks);
    mainView->setFilterOption(tasks::TaskFilterOption::completed);
    QCOMPARE(mainView->listModel()->rowOf(task), 1);
    // The header of the section has come back with the completed task, and it counts none as open.
    QCOMPARE(mainView->listModel()->index(0).data(tasks::TaskListModel::OpenCountRole).toInt(), 0);

    // And back the other way.
    mainView->toggleTask(task);
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    // The board keeps the task in both states, so the check that it is open again is made on the
    // task itself.
    QCOMPARE(windowView->kanbanView()->tasks(), QList<model::TolvuTask *>({task}));
    QVERIFY(!task->checked());
}

// The test class with its Q_OBJECT macro is defined in a source file and not in a header, so the
// generated moc code has to be included after it or the program does not link.
QTEST_MAIN(MainWindowTest)
#include "tst_mainwindow.moc"
