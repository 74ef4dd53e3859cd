// The sidebar widget: rename keys, selection, double clicks, drops, the footer and the row menu.
#include "sidebarfixture.h"

#include <core/uuid.h>
#include <iconpicker/workspaceiconpicker.h>
#include <model/accessgrant.h>
#include <model/organization.h>
#include <model/teammember.h>
#include <theme/designtokens.h>
#include <theme/thememanager.h>
#include <theme/themepalette.h>
#include <sidebar/sidebarmodel.h>
#include <sidebar/sidebarview.h>

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QSignalSpy>
#include <QToolButton>
#include <QTreeView>

#include <cmath>

using namespace tolvu;
using namespace tolvu::sidebar;
using namespace tolvu::sidebar::testing;
using namespace Qt::StringLiterals;

namespace {

// Clicks go to the viewport because visualRect answers in viewport coordinates. The row must be
// laid out and visible: an invalid or hidden index gives an empty rectangle, and the click then
// lands somewhere else instead of failing. With twice set, a plain click comes before the double
// click, so the row takes both.
void clickRow(QTreeView *tree, const QModelIndex &index, bool twice = false)
{
    const QPoint point = tree->visualRect(index).center();
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, point);
    if (twice)
        QTest::mouseDClick(tree->viewport(), Qt::LeftButton, {}, point);
}

// Titles keep the menu's order, and separators are left out. Calling it with enabledOnly false and
// then true tells an entry that is missing from one that is shown but greyed out.
QStringList menuTitles(QMenu *menu, bool enabledOnly)
{
    QStringList titles;
    for (QAction *action : menu->actions()) {
        if (!action->isSeparator() && (!enabledOnly || action->isEnabled()))
            titles.append(action->text());
    }
    return titles;
}

// Gives the view a sidebar's size and shows it; false when it never gets exposed.
bool showAtSidebarSize(QWidget &view)
{
    view.resize(260, 600);
    view.show();
    return QTest::qWaitForWindowExposed(&view);
}

} // namespace

// Qt Test runs the private slots in the order declared, and a slot ending in _data feeds the test
// of the same name, which runs once per row. Each test builds its own fixture and view, so nothing
// carries over between them. The fixture comes first in each test because the view works on its
// manager, store and preferences and has to be destroyed before them. As the class has Q_OBJECT
// inside a source file, the moc output is included at the end.
class TestSidebarView final : public QObject
{
    Q_OBJECT

private slots:
    void newWorkspaceOpensItsNameAndReturnNamesIt_data();
    void newWorkspaceOpensItsNameAndReturnNamesIt();
    void newWorkspaceName_settledEveryWay_sendsTheCreateOnce_data();
    void newWorkspaceName_settledEveryWay_sendsTheCreateOnce();
    void losingFocusKeepsTheRenameOpen();
    void clickingSelectsAndHidingKeepsSelection();
    void doubleClickOpensStandaloneWindows_data();
    void doubleClickOpensStandaloneWindows();
    void dropOnRowsReportsTargetAndRecords_data();
    void dropOnRowsReportsTargetAndRecords();
    void footerOpensSettingsAndCommunity();
    void shareIsOfferedOnlyWhenSignedInAndWired();
    void viewerRowHasNoMenuButton();
    void selectedWorkspaceCountReadsAsItsName();
    void iconPickerSavesEveryChange();
    void teamHeader_showsCountAndPlusTogether_data();
    void teamHeader_showsCountAndPlusTogether();
};

// The rows cover how an open name field can be settled by key. "  Plans " with Return is trimmed
// to "Plans", an empty field with Return falls back to "Untitled", and Escape drops what was
// typed, so "Typed" also ends as "Untitled".
void TestSidebarView::newWorkspaceOpensItsNameAndReturnNamesIt_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("name");
    QTest::newRow("return trims") << u"  Plans "_s << int(Qt::Key_Return) << u"Plans"_s;
    QTest::newRow("return at once") << QString() << int(Qt::Key_Return) << u"Untitled"_s;
    QTest::newRow("escape on empty name") << u"Typed"_s << int(Qt::Key_Escape) << u"Untitled"_s;
}

// Follows a new workspace from the click on the button, through its open name field, to the
// settled name. The field starts empty with a placeholder, so "Untitled" is a result of settling
// it and not a text already waiting there.
void TestSidebarView::newWorkspaceOpensItsNameAndReturnNamesIt()
{
    QFETCH(QString, typed);
    QFETCH(int, key);
    QFETCH(QString, name);
    SidebarFixture f;
    SidebarView view(&f.manager, &f.store, f.preferences.get());
    // Checks the model's structure and signals while rows are added and renamed; in QtTest mode an
    // inconsistency fails the test.
    QAbstractItemModelTester tester(view.model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    QVERIFY(showAtSidebarSize(view));
    QSignalSpy selections(&view, &SidebarView::selectionChanged);

    // The empty section's button creates the workspace.
    const QModelIndex button = view.model()->index(0, 0, view.model()->sectionIndex(SidebarModel::Section::Workspaces));
    clickRow(view.treeView(), button);
    // Polls while events are processed, so the creation may also finish after the click has
    // returned. Once the size is 1, taking the first entry below is valid.
    QTRY_COMPARE(f.store.rootWorkspaces().size(), 1);
    model::Workspace *created = f.store.rootWorkspaces().first();
    QVERIFY(view.isRenaming(created->id()));
    auto *editor = qobject_cast<QLineEdit *>(view.renameEditor(created->id()));
    QVERIFY(editor);
    QCOMPARE(editor->text(), QString());
    QCOMPARE(editor->placeholderText(), u"Workspace name"_s);
    QTest::keyClicks(editor, typed);
    QTest::keyClick(editor, static_cast<Qt::Key>(key));
    QCOMPARE(created->name(), name);
    QVERIFY(!view.isRenaming(created->id()));
    // The marker for a newly created workspace has to go when the name is settled, or the row
    // would still count as new at the next rename.
    QCOMPARE(view.model()->newlyCreatedWorkspaceId(), std::nullopt);
    // The new workspace is not selected.
    QVERIFY(selections.isEmpty());
}

// Each row gives one way to end the naming, the name that must result, and the complete ordered
// list of events. The release comes last for the workspace in question, after the update that
// carries its final name.
void TestSidebarView::newWorkspaceName_settledEveryWay_sendsTheCreateOnce_data()
{
    QTest::addColumn<QString>("ending");
    QTest::addColumn<QString>("name");
    // The registry's calls, and the announcements of the new workspace (with its name) in between.
    QTest::addColumn<QStringList>("calls");
    // The trailing space is where the name would stand: at this point the workspace is announced
    // with an empty one. With Return the whole list is hold, created, updated, "workspaceUpdated
    // Plans", release, which makes five entries.
    const QStringList made{u"holdWorkspaceCreate"_s, u"workspaceCreated "_s, u"workspaceUpdated "_s};
    QTest::newRow("Return") << u"Return"_s << u"Plans"_s
                            << made + QStringList{u"workspaceUpdated Plans"_s, u"releaseWorkspaceCreate"_s};
    QTest::newRow("Escape") << u"Escape"_s << u"Untitled"_s
                            << made + QStringList{u"workspaceUpdated Untitled"_s, u"releaseWorkspaceCreate"_s};
    // One name field: starting another rename ends this one as Escape does.
    QTest::newRow("another row renamed") << u"rename other"_s << u"Untitled"_s
                                         << made + QStringList{u"workspaceUpdated Untitled"_s, u"releaseWorkspaceCreate"_s};
    // The second workspace adds its own three opening events, eight in all. It has no release,
    // since its name field is still open when the list is compared.
    QTest::newRow("another workspace made")
        << u"new other"_s << u"Untitled"_s
        << made + QStringList{u"workspaceUpdated Untitled"_s, u"releaseWorkspaceCreate"_s} + made;
    // The name as it stands.
    QTest::newRow("sidebar closed") << u"closed"_s << QString() << made + QStringList{u"releaseWorkspaceCreate"_s};
}

// Runs one ending on a freshly made workspace, then compares the name, the merged event order and
// the release call. The create must be held while the name is open and let go exactly once,
// whichever way the naming ends.
void TestSidebarView::newWorkspaceName_settledEveryWay_sendsTheCreateOnce()
{
    QFETCH(QString, ending);
    QFETCH(QString, name);
    QFETCH(QStringList, calls);
    SidebarFixture f;
    f.signIn();
    // Gives the "rename other" ending a second row to move to.
    model::Workspace *kept = f.workspace(u"Kept"_s, 0);
    f.refresh();
    testsupport::FakeRegistry registry;
    // Writes the hold and release calls into the same list as the fixture's announcements, so
    // their order relative to each other can be compared. Registry calls with other endings stay
    // out of that list.
    registry.onCall = [&f](const testsupport::Call &call) {
        if (call.name.endsWith(u"WorkspaceCreate"))
            f.events.append(call.name);
    };
    f.coordinator.registry = &registry;
    // Held by pointer so that one ending can destroy the view in the middle of the test. It is
    // declared after the registry and so goes first, which keeps the registry alive for a release
    // sent while the view closes.
    auto view = std::make_unique<SidebarView>(&f.manager, &f.store, f.preferences.get());
    QVERIFY(showAtSidebarSize(*view));

    view->createWorkspace();
    // Read straight after the call with no event loop in between, so createWorkspace must have set
    // the id by the time it returns. The copy is needed later, because the model's value changes
    // once this name is settled.
    const std::optional<QUuid> made = view->model()->newlyCreatedWorkspaceId();
    QVERIFY(made);
    model::Workspace *created = f.context.firstWithId<model::Workspace>(*made);
    QVERIFY(created && view->isRenaming(*made));
    auto *editor = qobject_cast<QLineEdit *>(view->renameEditor(*made));
    QVERIFY(editor);
    if (ending == u"Return") {
        QTest::keyClicks(editor, u"Plans"_s);
        QTest::keyClick(editor, Qt::Key_Return);
    } else if (ending == u"Escape") {
        QTest::keyClick(editor, Qt::Key_Escape);
    } else if (ending == u"rename other") {
        view->startRename(kept->id());
        QVERIFY(view->isRenaming(kept->id()));
    } else if (ending == u"new other") {
        // Starting a second workspace settles the first. The model now has to report a different
        // id.
        view->createWorkspace();
        QVERIFY(view->model()->newlyCreatedWorkspaceId() != made);
    } else {
        // Closing the sidebar with the field open must still release the create. The workspace is
        // read below, after the view is gone, so it has to live outside the view.
        view.reset();
    }
    QCOMPARE(created->name(), name);
    QCOMPARE(f.events, calls);
    // Comparing with a list of one proves both that the release went out a single time and that it
    // named this workspace, not the second one from the "new other" ending.
    QCOMPARE(registry.argumentsOf<QUuid>(u"releaseWorkspaceCreate"_s), QList<QUuid>{*made});
}

// A click on another row must not commit or cancel a rename. The field is emptied first, and after
// Escape the old name "Kept" is still there: an existing workspace keeps its name, where a new one
// becomes "Untitled".
void TestSidebarView::losingFocusKeepsTheRenameOpen()
{
    SidebarFixture f;
    model::Workspace *w = f.workspace(u"Kept"_s, 0);
    f.refresh();
    SidebarView view(&f.manager, &f.store, f.preferences.get());
    QVERIFY(showAtSidebarSize(view));
    view.startRename(w->id());
    auto *editor = qobject_cast<QLineEdit *>(view.renameEditor(w->id()));
    QVERIFY(editor);
    QCOMPARE(editor->text(), u"Kept"_s);
    editor->clear();
    clickRow(view.treeView(), view.model()->indexForSelection(SidebarItemType::planner()));
    QVERIFY(view.isRenaming(w->id()));
    // Asks for the editor again, so the test does not depend on the same widget having survived
    // the click.
    QTest::keyClick(view.renameEditor(w->id()), Qt::Key_Escape);
    QVERIFY(!view.isRenaming(w->id()));
    QCOMPARE(w->name(), u"Kept"_s);
}

// Separates what the user selects from what code selects. A click emits selectionChanged once;
// setSelection changes the selection silently, so the count stays at 1.
void TestSidebarView::clickingSelectsAndHidingKeepsSelection()
{
    SidebarFixture f;
    model::Workspace *w = f.workspace(u"W"_s, 0);
    f.refresh();
    SidebarView view(&f.manager, &f.store, f.preferences.get());
    QVERIFY(showAtSidebarSize(view));
    QSignalSpy selections(&view, &SidebarView::selectionChanged);

    clickRow(view.treeView(), view.model()->indexForWorkspace(w->id()));
    QCOMPARE(selections.count(), 1);
    QCOMPARE(view.selection(), std::optional<SidebarItemType>(SidebarItemType::workspace(w->id())));

    view.setSelection(SidebarItemType::tasks());
    QCOMPARE(selections.count(), 1);
    // Hides the row that is selected at this moment. The selection has to stay on tasks and no
    // signal may go out, although the row is no longer shown.
    f.settings->setValue(u"sidebarShowTasks"_s, false);
    QCOMPARE(view.selection(), std::optional<SidebarItemType>(SidebarItemType::tasks()));
    QCOMPARE(selections.count(), 1);
}

// Planner and tasks each open one window, under the id listed. Trash is the counterexample: its
// empty list means that a double click there asks for no window.
void TestSidebarView::doubleClickOpensStandaloneWindows_data()
{
    QTest::addColumn<SidebarItemType>("entry");
    QTest::addColumn<QStringList>("windows");
    QTest::newRow("planner") << SidebarItemType::planner() << QStringList{u"planner"_s};
    QTest::newRow("tasks") << SidebarItemType::tasks() << QStringList{u"tasks"_s};
    QTest::newRow("trash") << SidebarItemType::trash() << QStringList();
}

void TestSidebarView::doubleClickOpensStandaloneWindows()
{
    QFETCH(SidebarItemType, entry);
    QFETCH(QStringList, windows);
    SidebarFixture f;
    SidebarView view(&f.manager, &f.store, f.preferences.get());
    QVERIFY(showAtSidebarSize(view));
    QStringList opened;
    connect(&view, &SidebarView::openWindowRequested, &view, [&opened](const QString &id) { opened.append(id); });
    // Sends a click and then a double click. Comparing the whole list below also catches a window
    // requested twice, and the entry must end up selected even when nothing opens.
    clickRow(view.treeView(), view.model()->indexForSelection(entry), true);
    QCOMPARE(opened, windows);
    QCOMPARE(view.selection(), std::optional<SidebarItemType>(entry));
}

void TestSidebarView::dropOnRowsReportsTargetAndRecords_data()
{
    QTest::addColumn<QString>("row");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("all documents") << u"all"_s << true;
    QTest::newRow("workspace") << u"workspace"_s << true;
    QTest::newRow("planner takes nothing") << u"planner"_s << false;
}

// Sends hand-made drag events to the viewport in the order of a real drag: enter, move, drop. That
// way the rows' own acceptance rules decide whether dropRequested is emitted.
void TestSidebarView::dropOnRowsReportsTargetAndRecords()
{
    QFETCH(QString, row);
    QFETCH(bool, accepted);
    SidebarFixture f;
    model::Workspace *w = f.workspace(u"W"_s, 0);
    model::Document *d = f.document(u"D"_s);
    f.refresh();
    SidebarView view(&f.manager, &f.store, f.preferences.get());
    QVERIFY(showAtSidebarSize(view));
    QList<std::pair<SidebarDropTarget, SidebarDragItems>> drops;
    connect(&view, &SidebarView::dropRequested, &view,
            [&drops](const SidebarDropTarget &target, const SidebarDragItems &items) { drops.append({target, items}); });

    QModelIndex index;
    // Left at its default for "all documents", which is the target that row must report. For the
    // planner it goes unused, as no drop arrives.
    SidebarDropTarget expected;
    if (row == u"all") {
        index = view.model()->indexForSelection(SidebarItemType::allDocuments());
    } else if (row == u"workspace") {
        index = view.model()->indexForWorkspace(w->id());
        expected = SidebarDropTarget::workspace(w->id());
    } else {
        index = view.model()->indexForSelection(SidebarItemType::planner());
    }
    // The three events below hold just a pointer to this object, so it has to outlive them. Its
    // text has two lines, one with a real document id and one with "x" in place of an id, and a
    // single record must come out.
    QMimeData data;
    // Plain text from outside the application is taken like an internal drag; bad lines are skipped.
    data.setText(u"document:"_s + core::uuidTextLower(d->id()) + u"\nfolder:x"_s);
    // The drop event takes a QPointF while enter and move take a QPoint, hence the conversions
    // below.
    const QPointF point(view.treeView()->visualRect(index).center());
    QDragEnterEvent enter(point.toPoint(), Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(view.treeView()->viewport(), &enter);
    QDragMoveEvent move(point.toPoint(), Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(view.treeView()->viewport(), &move);
    QDropEvent drop(point, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(view.treeView()->viewport(), &drop);
    // Holds for the refused row too: with the planner the list must be empty, not filled with an
    // empty target.
    QCOMPARE(drops.size(), accepted ? 1 : 0);
    if (accepted) {
        QVERIFY(drops.first().first == expected);
        QCOMPARE(drops.first().second.size(), 1);
        QVERIFY(drops.first().second.first() == SidebarDragItem(SidebarDragItem::ItemType::Document, d->id()));
    }
}

// Finds the footer buttons by object name, so those names are part of what the view must keep. The
// view is not shown here, since click() works on the button directly.
void TestSidebarView::footerOpensSettingsAndCommunity()
{
    SidebarFixture f;
    SidebarView view(&f.manager, &f.store, f.preferences.get());
    QStringList opened;
    connect(&view, &SidebarView::openWindowRequested, &view, [&opened](const QString &id) { opened.append(id); });
    auto *settings = view.findChild<QToolButton *>(u"settingsButton"_s);
    auto *community = view.findChild<QToolButton *>(u"communityButton"_s);
    QCOMPARE(settings->toolTip(), u"Settings"_s);
    QCOMPARE(community->toolTip(), u"Open Community"_s);
    QCOMPARE(community->text(), u"Community"_s);
    settings->click();
    community->click();
    QCOMPARE(opened, (QStringList{u"settings"_s, u"community"_s}));
    QCOMPARE(view.newWorkspaceAction()->toolTip(), u"New Workspace"_s);

    // With no settings window to open the button is off and asks for nothing.
    QVERIFY(view.isSettingsAvailable());
    view.setSettingsAvailable(false);
    QVERIFY(!view.isSettingsAvailable());
    QVERIFY(!settings->isEnabled());
    // click() on a disabled button does nothing in Qt, so the list stays at the two entries from
    // before.
    settings->click();
    QCOMPARE(opened.size(), 2);
    view.setSettingsAvailable(true);
    QVERIFY(settings->isEnabled());
}

// Takes the Share entry through three states: absent when signed out, present but disabled when
// signed in with nobody connected to shareRequested, and working once a receiver is connected.
void TestSidebarView::shareIsOfferedOnlyWhenSignedInAndWired()
{
    SidebarFixture f;
    model::Workspace *w = f.workspace(u"W"_s, 0);
    f.refresh();
    SidebarView view(&f.manager, &f.store, f.preferences.get());
    view.setAuthManager(&f.auth);
    // Built without a parent, so the test has to delete the menu itself.
    std::unique_ptr<QMenu> signedOut(view.menuForWorkspace(w, nullptr));
    QVERIFY(!menuTitles(signedOut.get(), false).contains(u"Share..."_s));

    f.signIn();
    view.reload();
    std::unique_ptr<QMenu> unwired(view.menuForWorkspace(w, nullptr));
    QVERIFY(menuTitles(unwired.get(), false).contains(u"Share..."_s));
    QVERIFY(!menuTitles(unwired.get(), true).contains(u"Share..."_s));

    QStringList shared;
    connect(&view, &SidebarView::shareRequested, &view,
            [&shared](const QUuid &, const QString &title) { shared.append(title); });
    // A fresh menu is built after the connection, because the one above was made while nobody
    // listened and has the entry disabled.
    std::unique_ptr<QMenu> wired(view.menuForWorkspace(w, nullptr));
    for (QAction *action : wired->actions()) {
        if (action->text() == u"Share...")
            action->trigger();
    }
    QCOMPARE(shared, QStringList{u"W"_s});
}

// The signed-in user "me" owns one workspace and has just a viewer grant on the other. For the
// second, offersMenu must say no and menuForWorkspace must still return a menu, an empty one, not
// null.
void TestSidebarView::viewerRowHasNoMenuButton()
{
    SidebarFixture f;
    f.signIn();
    model::Workspace *mine = f.workspace(u"Mine"_s, 0);
    model::Workspace *theirs = f.workspace(u"Theirs"_s, 1);
    mine->setOwnerId(u"me"_s);
    theirs->setOwnerId(u"alice"_s);
    f.context.insert(new model::AccessGrant(theirs->id(), u"workspace"_s, u"me"_s, u"user"_s, u"viewer"_s, u"alice"_s));
    f.refresh();
    SidebarView view(&f.manager, &f.store, f.preferences.get());
    view.setAuthManager(&f.auth);
    QVERIFY(view.offersMenu(mine));
    QVERIFY(!view.offersMenu(theirs));
    std::unique_ptr<QMenu> menu(view.menuForWorkspace(theirs, nullptr));
    QVERIFY(menu->isEmpty());
}

namespace {

// Relative luminance as WCAG defines it: each sRGB channel is made linear, then weighted. The
// result runs from 0 for black to 1 for white, and alpha is ignored.
double luminance(QColor c)
{
    const auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

// The WCAG contrast ratio. The order of the arguments does not matter: equal colours give 1, and
// black against white gives 1.05 / 0.05 = 21.
double contrast(QColor a, QColor b)
{
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The strongest contrast of any pixel of the area against the given fill.
double inkContrast(const QImage &image, const QRect &area, QColor fill)
{
    // Starts at the lowest possible ratio, so an area of bare fill, or an empty one, gives 1.0.
    // The loops include bottom() and right(), which in QRect are the last pixels inside. The area
    // must lie within the image.
    double best = 1.0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x)
            best = std::max(best, contrast(image.pixelColor(x, y), fill));
    }
    return best;
}

} // namespace

// Compares painted pixels, not palette entries. The count in a selected row must stand out from
// the fill nearly as well as the name does.
void TestSidebarView::selectedWorkspaceCountReadsAsItsName()
{
    SidebarFixture f;
    model::Workspace *w = f.workspace(u"Apollo"_s, 0);
    for (int i = 0; i < 3; ++i)
        f.document(u"Doc %1"_s.arg(i), w);
    f.refresh();
    SidebarView view(&f.manager, &f.store, f.preferences.get());
    // The application's palette, with its default accent as the selection fill.
    theme::ThemeManager themes;
    view.setPalette(theme::ThemePalette::build(theme::ColorTokens::standard(), theme::ColorScheme::Light,
                                               themes.accentColor(theme::ColorScheme::Light)));
    QVERIFY(showAtSidebarSize(view));
    // An inactive window may paint its selection in another, weaker fill, so the window has to be
    // active before the grab.
    QApplication::setActiveWindow(&view);
    QVERIFY(QTest::qWaitForWindowActive(&view));
    view.setSelection(SidebarItemType::workspace(w->id()));
    QTreeView *tree = view.treeView();
    const QRect row = tree->visualRect(view.model()->indexForWorkspace(w->id()));
    // Grabbing the viewport and not the tree lets visualRect's coordinates address the image
    // directly. This counts on one image pixel per logical pixel.
    const QImage image = tree->viewport()->grab().toImage();
    // Taken three pixels below the row's top edge, halfway along it, as a sample of bare selection
    // fill to measure both texts against.
    const QColor fill = image.pixelColor(row.center().x(), row.top() + 3);
    // The strong fill of the selection of an active window.
    QVERIFY(contrast(fill, view.palette().color(QPalette::Window)) > 1.5);
    // Reads a strip 50 pixels wide that starts 30 pixels into the row, where the name is drawn.
    const double name = inkContrast(image, QRect(row.left() + 30, row.top(), 50, row.height()), fill);
    // Covers right - 30 to right - 9, leaving out the last pixels at the row's end.
    const double count = inkContrast(image, QRect(row.right() - 30, row.top(), 22, row.height()), fill);
    // With a name contrast of 5.0, the count needs at least 4.5. Both values are printed on
    // failure.
    QVERIFY2(count >= 0.9 * name, qPrintable(u"count %1, name %2"_s.arg(count).arg(name)));
}

// Opens the picker through the row's menu and changes icon and colour. Each setter must save at
// once, without a confirming step, so two changes give two update events.
void TestSidebarView::iconPickerSavesEveryChange()
{
    SidebarFixture f;
    model::Workspace *w = f.workspace(u"W"_s, 0);
    f.refresh();
    SidebarView view(&f.manager, &f.store, f.preferences.get());
    QVERIFY(showAtSidebarSize(view));
    std::unique_ptr<QMenu> menu(view.menuForWorkspace(w, nullptr));
    for (QAction *action : menu->actions()) {
        if (action->text() == u"Change Icon")
            action->trigger();
    }
    // The picker is looked up under the view, so it has to be created as a descendant of the view
    // and not of the menu.
    auto *picker = view.findChild<iconpicker::WorkspaceIconPicker *>();
    QVERIFY(picker);
    QCOMPARE(picker->size(), QSize(340, 480));
    picker->setSelectedIcon(u"star"_s);
    picker->setSelectedColor(u"systemRed"_s);
    QCOMPARE(w->icon(), u"star"_s);
    QCOMPARE(w->color(), u"systemRed"_s);
    QCOMPARE(f.events, (QStringList{u"workspaceUpdated W"_s, u"workspaceUpdated W"_s}));
    // Delivers posted events first, so a row refresh that was queued by the change has happened
    // before the model is asked. The workspace itself was already checked above without this.
    QCoreApplication::sendPostedEvents();
    QCOMPARE(view.model()->indexForWorkspace(w->id()).data(SidebarModel::IconRole).toString(), u"star"_s);
}

// Generates main(), which creates the application object and runs the slots of the class. It needs
// the class declaration above it; the member functions may follow, as the last test does.
QTEST_MAIN(TestSidebarView)

void TestSidebarView::teamHeader_showsCountAndPlusTogether_data()
{
    QTest::addColumn<model::TeamRole>("role");
    QTest::addColumn<bool>("plus");
    // Both roles must show the count; the role decides whether the "plus" is there as well.
    QTest::newRow("member: count and plus") << model::TeamRole::member << true;
    QTest::newRow("guest: count only") << model::TeamRole::guest << false;
}

// Builds a team with one document and the signed-in user as a member in the given role, then
// checks the header by its pixels and by a click.
void TestSidebarView::teamHeader_showsCountAndPlusTogether()
{
    QFETCH(model::TeamRole, role);
    QFETCH(bool, plus);
    SidebarFixture f;
    f.signIn();
    auto *team = new model::Organization(u"Crew"_s, u"someone"_s);
    f.context.insert(team);
    f.context.insert(new model::TeamMember(team->id(), u"me"_s, u"me@example.com"_s, std::nullopt, role));
    model::Document *owned = f.document(u"Team notes"_s);
    owned->setOwnerType(u"organization"_s);
    // The owner id is stored as text, here in lower case and without the braces that
    // QUuid::toString adds by default.
    owned->setOwnerId(team->id().toString(QUuid::WithoutBraces).toLower());
    f.refresh();
    // Declared before the view that is given a pointer to it, so it is destroyed after the view.
    testsupport::FakeOrganizations orgs;
    orgs.teams.append(team);
    SidebarView view(&f.manager, &f.store, f.preferences.get());
    view.setAuthManager(&f.auth);
    view.setOrganizationService(&orgs);
    QVERIFY(showAtSidebarSize(view));
    QTreeView *tree = view.treeView();
    // Searches the whole tree, since the header's position is not fixed here. The search stops at
    // the first hit, so a size of 1 means that the header was found, not that it is unique.
    const QModelIndexList found = tree->model()->match(tree->model()->index(0, 0), Qt::DisplayRole, u"Crew"_s, 1,
                                                       Qt::MatchExactly | Qt::MatchRecursive);
    QCOMPARE(found.size(), 1);
    const QRect row = tree->visualRect(found.constFirst());
    // The pointer is nowhere near: what shows, shows without hovering.
    const QImage image = tree->viewport()->grab().toImage();
    // Samples the row's own background close to its left edge, so the ratios hold whatever colour
    // the theme gives.
    const QColor fill = image.pixelColor(row.left() + 2, row.center().y());
    // Both distances count leftwards from the row's right edge. inkAt(30, 20) reads ten columns,
    // right - 30 to right - 21, and skips two pixels at the top and bottom so that a neighbouring
    // row's edge does not count.
    const auto inkAt = [&](int fromRight, int toRight) {
        return inkContrast(image, QRect(row.right() - fromRight, row.top() + 2, fromRight - toRight, row.height() - 4),
                           fill);
    };
    // The "plus" takes the end of the row; the count stands before it, or at the end without one.
    QCOMPARE(inkAt(30, 20) > 2.0, plus);
    // With a "plus" the count is looked for further left, from right - 52 to right - 37; without
    // one it moves to right - 22 to right - 11.
    if (plus)
        QVERIFY2(inkAt(52, 36) > 2.0, "the count stands before the plus");
    else
        QVERIFY2(inkAt(22, 10) > 2.0, "the count stands at the end");

    // A click on the "plus" makes a workspace in the team, hovered or not.
    if (plus) {
        const qsizetype before = f.store.workspaces().size();
        // Aims at right - 22, inside the strip where the "plus" was just measured. No mouse move
        // is sent first, so the click has to work without a hover state.
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, QPoint(row.right() - 22, row.center().y()));
        QCOMPARE(f.store.workspaces().size(), before + 1);
        // Relies on the store listing the new workspace last. The owner type shows that it belongs
        // to a team and not to the user personally.
        QCOMPARE(f.store.workspaces().constLast()->ownerType(), u"organization"_s);
    }
}

#include "tst_sidebarview.moc"
