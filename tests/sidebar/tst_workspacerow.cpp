// Workspace row behaviour: rename rules, sibling order, moves, sub-workspaces, reorder and delete.
#include "sidebarfixture.h"

#include <sidebar/workspacerow.h>

using namespace tolvu;
using namespace tolvu::sidebar;
using namespace tolvu::sidebar::testing;
using namespace Qt::StringLiterals;
using model::Workspace;
using testsupport::names;

namespace {

// Flattens the menu to titles, with disabled entries in parentheses and entries not offered left
// out. Looking up a bare title therefore fails both for a disabled item and for a missing one.
QStringList enabledMenu(const WorkspaceRow &row, bool authenticated,
                        WorkspaceRow::Access access = WorkspaceRow::Access::owner)
{
    QStringList result;
    for (const WorkspaceRow::MenuItem &item : row.menuItems(authenticated, access))
        result.append(item.enabled ? item.title : u"("_s + item.title + u')');
    return result;
}

} // namespace

class TestWorkspaceRow final : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs a slot ending in _data first and then calls the slot of the same name once per
    // row, so the two names have to stay paired.
    void renameRules_data();
    void renameRules();
    void moveAvailability_data();
    void moveAvailability();
    void moveUpExchangesOnlyTwoNumbers();
    void topLevelSiblingsIncludeEveryParentlessWorkspace();
    void moveToTopLevelComesLast();
    void newSubWorkspaceTakesItsOwnerFromTheParentAndItsOrderSaved_data();
    void newSubWorkspaceTakesItsOwnerFromTheParentAndItsOrderSaved();
    void reorderChildrenRenumbersAndSavesEach();
    void deleteActsAtOnce();
    void menuShowsShareOnlyWhenSignedIn();
    void menuOffersOnlyWhatTheRoleAllows_data();
    void menuOffersOnlyWhatTheRoleAllows();
    void documentCountIgnoresSubWorkspaces();
};

void TestWorkspaceRow::renameRules_data()
{
    QTest::addColumn<QString>("stored");
    // True ends the edit with commitRename(typed), false with cancelRename(), which never receives
    // the typed text.
    QTest::addColumn<bool>("commit");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("result");
    QTest::addColumn<QStringList>("events");
    // Whitespace is trimmed at both ends, including the line break: "  New \n" is stored as "New".
    QTest::newRow("return trims") << u"Old"_s << true << u"  New \n"_s << u"New"_s
                                  << QStringList{u"workspaceUpdated New"_s};
    QTest::newRow("return on blanks gives Untitled") << u"Old"_s << true << u" \n\t "_s << u"Untitled"_s
                                                     << QStringList{u"workspaceUpdated Untitled"_s};
    // Committing does not compare with the stored name, so an unchanged name still sends an
    // update.
    QTest::newRow("return unchanged still saves") << u"Same"_s << true << u"Same"_s << u"Same"_s
                                                  << QStringList{u"workspaceUpdated Same"_s};
    QTest::newRow("escape keeps stored name") << u"Kept"_s << false << QString() << u"Kept"_s << QStringList();
    // The registry holds the name this device shows.
    QTest::newRow("escape on empty name saves and sends Untitled")
        << QString() << false << u"typed"_s << u"Untitled"_s << QStringList{u"workspaceUpdated Untitled"_s};
}

void TestWorkspaceRow::renameRules()
{
    QFETCH(QString, stored);
    QFETCH(bool, commit);
    QFETCH(QString, typed);
    QFETCH(QString, result);
    QFETCH(QStringList, events);
    SidebarFixture f;
    Workspace *w = f.workspace(stored, 0);
    f.refresh();
    WorkspaceRow row(w, &f.manager, &f.store);
    if (commit)
        row.commitRename(typed);
    else
        row.cancelRename();
    QCOMPARE(w->name(), result);
    QCOMPARE(f.events, events);
    // The rename has to be saved by the row itself; nothing may be left pending in the context.
    QVERIFY(!f.context.hasChanges());
}

void TestWorkspaceRow::moveAvailability_data()
{
    // One row per place in the list: a lone child can go neither way, and the ends can each go one
    // way.
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("position");
    QTest::addColumn<bool>("up");
    QTest::addColumn<bool>("down");
    QTest::newRow("only one") << 1 << 0 << false << false;
    QTest::newRow("first of three") << 3 << 0 << false << true;
    QTest::newRow("middle") << 3 << 1 << true << true;
    QTest::newRow("last") << 3 << 2 << true << false;
}

void TestWorkspaceRow::moveAvailability()
{
    QFETCH(int, count);
    QFETCH(int, position);
    QFETCH(bool, up);
    QFETCH(bool, down);
    SidebarFixture f;
    Workspace *parent = f.workspace(u"P"_s, 0);
    QList<Workspace *> children;
    // Sort orders run from 0 to count - 1, so the position in the table is also the child's place
    // among its siblings.
    for (int i = 0; i < count; ++i)
        children.append(f.workspace(u"c"_s + QString::number(i), i, parent));
    f.refresh();
    WorkspaceRow row(children.at(position), &f.manager, &f.store);
    QCOMPARE(row.canMoveUp(), up);
    QCOMPARE(row.canMoveDown(), down);
    const QStringList menu = enabledMenu(row, false);
    // A disabled item is listed as "(Move Up)", so the bare title is found only when the move is
    // possible.
    QCOMPARE(menu.contains(u"Move Up"_s), up);
    QCOMPARE(menu.contains(u"Move Down"_s), down);
    // A disabled move does nothing when run anyway.
    if (!up) {
        // The row has to check for itself and not rely on the menu: with no sibling above, the
        // call sends no event.
        row.moveUp();
        QVERIFY(f.events.isEmpty());
    }
}

// The orders 0, 4 and 9 have gaps on purpose. An exchange gives c 4 and b 9, whereas renumbering
// the siblings would give 0, 1 and 2.
void TestWorkspaceRow::moveUpExchangesOnlyTwoNumbers()
{
    SidebarFixture f;
    Workspace *p = f.workspace(u"P"_s, 0);
    Workspace *a = f.workspace(u"a"_s, 0, p);
    Workspace *b = f.workspace(u"b"_s, 4, p);
    Workspace *c = f.workspace(u"c"_s, 9, p);
    f.refresh();
    WorkspaceRow(c, &f.manager, &f.store).moveUp();
    QCOMPARE(c->sortOrder(), 4);
    QCOMPARE(b->sortOrder(), 9);
    QCOMPARE(a->sortOrder(), 0);
    // The moved workspace is sent first, then the neighbour it changed places with; a was not
    // touched and is not sent.
    QCOMPARE(f.events, (QStringList{u"workspaceUpdated c"_s, u"workspaceUpdated b"_s}));

    // Equal numbers exchange equal values: nothing moves, both are saved.
    f.events.clear();
    // Brings b from 9 back to 4, the number c now has. The two events below show that b still
    // finds a neighbour to exchange with.
    b->setSortOrder(4);
    WorkspaceRow(b, &f.manager, &f.store).moveDown();
    QCOMPARE(b->sortOrder(), 4);
    QCOMPARE(c->sortOrder(), 4);
    QCOMPARE(f.events.size(), 2);
}

void TestWorkspaceRow::topLevelSiblingsIncludeEveryParentlessWorkspace()
{
    SidebarFixture f;
    f.signIn();
    Workspace *mine = f.workspace(u"mine"_s, 1);
    Workspace *team = f.workspace(u"team"_s, 0);
    // Gives the second workspace a different kind of owner than the first; having no parent is
    // what makes them siblings, not who owns them.
    team->setOwnerType(u"organization"_s);
    team->setOwnerId(u"0c9f3c5e-0000-4000-8000-000000000001"_s);
    f.refresh();
    WorkspaceRow row(mine, &f.manager, &f.store);
    QCOMPARE(names(row.siblings()), (QStringList{u"team"_s, u"mine"_s}));
    QVERIFY(row.canMoveUp());
    // The exchange crosses owners: mine goes from 1 to 0 and team from 0 to 1.
    row.moveUp();
    QCOMPARE(mine->sortOrder(), 0);
    QCOMPARE(team->sortOrder(), 1);
}

void TestWorkspaceRow::moveToTopLevelComesLast()
{
    SidebarFixture f;
    Workspace *a = f.workspace(u"A"_s, 0);
    f.workspace(u"B"_s, 1);
    f.workspace(u"C"_s, 2);
    Workspace *child = f.workspace(u"child"_s, 0, a);
    f.refresh();
    WorkspaceRow row(child, &f.manager, &f.store);
    QVERIFY(enabledMenu(row, false).contains(u"Move to Top Level"_s));
    row.moveToTopLevel();
    QCOMPARE(child->parentWorkspace(), nullptr);
    // The roots hold 0, 1 and 2 and the child gets 4, past them all. The number need not be the
    // next free one, as long as it sorts last.
    QCOMPARE(child->sortOrder(), 4);
    QCOMPARE(f.events, QStringList{u"workspaceUpdated child"_s});
    // With no parent left, the entry disappears from the menu instead of being disabled.
    QVERIFY(!enabledMenu(WorkspaceRow(child, &f.manager, &f.store), false).contains(u"Move to Top Level"_s));
    QCOMPARE(f.store.rootWorkspaces().last(), child);
}

void TestWorkspaceRow::newSubWorkspaceTakesItsOwnerFromTheParentAndItsOrderSaved_data()
{
    QTest::addColumn<QString>("parentType");
    QTest::addColumn<QString>("parentOwner");
    QTest::addColumn<QString>("ownerType");
    QTest::addColumn<QString>("owner");
    const QString team = u"0c9f3c5e-0000-4000-8000-000000000001"_s;
    // Made in a team's workspace, it is the team's, as a workspace moved there is.
    QTest::newRow("team's workspace") << u"organization"_s << team << u"organization"_s << team;
    QTest::newRow("own workspace") << u"user"_s << u"me"_s << u"user"_s << u"me"_s;
    // Only a team passes its ownership on. Under another person's workspace the new one belongs to
    // the signed-in user, although its parent does not.
    QTest::newRow("another person's workspace") << u"user"_s << u"them"_s << u"user"_s << u"me"_s;
}

void TestWorkspaceRow::newSubWorkspaceTakesItsOwnerFromTheParentAndItsOrderSaved()
{
    QFETCH(QString, parentType);
    QFETCH(QString, parentOwner);
    QFETCH(QString, ownerType);
    QFETCH(QString, owner);
    SidebarFixture f;
    f.signIn();
    Workspace *parent = f.workspace(u"T"_s, 0);
    parent->setOwnerType(parentType);
    parent->setOwnerId(parentOwner);
    // Collapsed first, so the check after the call shows that creating a child opens the parent.
    parent->setIsExpanded(false);
    // Takes order 0, so the new workspace has to be placed after it.
    f.workspace(u"existing"_s, 0, parent);
    f.refresh();
    testsupport::FakeRegistry registry;
    // Attached before the create, so the fake records whether the create is held back.
    f.coordinator.registry = &registry;

    Workspace *created = WorkspaceRow(parent, &f.manager, &f.store).createSubWorkspace();
    QVERIFY(created);
    QCOMPARE(created->parentWorkspace(), parent);
    QCOMPARE(created->ownerType(), ownerType);
    QCOMPARE(created->ownerId(), std::optional<QString>(owner));
    // Comes after the existing child's 0; as at the top level, a gap in the numbers is fine.
    QCOMPARE(created->sortOrder(), 2);
    QVERIFY(parent->isExpanded());
    // The order is saved with the new workspace, whose create waits for its name; the parent's
    // expansion is stored on this device only.
    QVERIFY(!f.context.hasChanges());
    // The name is still empty in both events: the workspace is created first, and its order
    // follows as an update.
    QCOMPARE(f.events, (QStringList{u"workspaceCreated "_s, u"workspaceUpdated "_s}));
    // Asks for hold and release calls together; finding only the hold shows that the create has
    // not been let go yet.
    QCOMPARE(registry.names({u"holdWorkspaceCreate"_s, u"releaseWorkspaceCreate"_s}),
             QStringList{u"holdWorkspaceCreate"_s});

    // Without a model context nothing can be created, and the row returns null, which callers have
    // to expect.
    f.manager.setModelContext(nullptr);
    QVERIFY(!WorkspaceRow(parent, &f.manager, &f.store).createSubWorkspace());
}

// Starts from 0, 0 and 7, a tie and a gap, so each child needs a new number and each one is sent.
void TestWorkspaceRow::reorderChildrenRenumbersAndSavesEach()
{
    SidebarFixture f;
    Workspace *p = f.workspace(u"P"_s, 0);
    f.workspace(u"a"_s, 0, p);
    f.workspace(u"b"_s, 0, p);
    f.workspace(u"c"_s, 7, p);
    f.refresh();
    // Takes the child at index 2 and puts it at index 0: a, b, c becomes c, a, b, numbered 0, 1
    // and 2.
    WorkspaceRow(p, &f.manager, &f.store).reorderChildren({2}, 0);
    QCOMPARE(names(p->sortedChildren()), (QStringList{u"c"_s, u"a"_s, u"b"_s}));
    QCOMPARE(p->sortedChildren().at(2)->sortOrder(), 2);
    // Updates go out in the new order, not in the order in which the children were made.
    QCOMPARE(f.events,
             (QStringList{u"workspaceUpdated c"_s, u"workspaceUpdated a"_s, u"workspaceUpdated b"_s}));
}

// The call removes the workspace with no step in between, so asking the user first has to happen
// before it.
void TestWorkspaceRow::deleteActsAtOnce()
{
    SidebarFixture f;
    Workspace *p = f.workspace(u"P"_s, 0);
    Workspace *child = f.workspace(u"child"_s, 0, p);
    model::Document *d = f.document(u"doc"_s, p);
    f.refresh();
    WorkspaceRow(p, &f.manager, &f.store).deleteWorkspace();
    // The object can still be read after the delete; it is marked as removed and no longer listed
    // in the store.
    QVERIFY(p->isRemoved());
    // Deleting does not cascade: the child becomes a top-level workspace and the document is left
    // without one.
    QCOMPARE(child->parentWorkspace(), nullptr);
    QCOMPARE(d->workspace(), nullptr);
    QVERIFY(!f.store.workspaces().contains(p));
    QVERIFY(f.events.contains(u"workspaceDeleted"_s));
}

void TestWorkspaceRow::menuShowsShareOnlyWhenSignedIn()
{
    SidebarFixture f;
    Workspace *w = f.workspace(u"W"_s, 0);
    f.refresh();
    WorkspaceRow row(w, &f.manager, &f.store);
    // A lone top-level workspace has no neighbours, so both moves are listed but disabled, and
    // "Move to Top Level" is not offered.
    QCOMPARE(enabledMenu(row, false), (QStringList{u"Rename"_s, u"Change Icon"_s, u"New Sub-workspace"_s,
                                                   u"(Move Up)"_s, u"(Move Down)"_s, u"Delete"_s}));
    QCOMPARE(enabledMenu(row, true), (QStringList{u"Rename"_s, u"Change Icon"_s, u"Share..."_s,
                                                  u"New Sub-workspace"_s, u"(Move Up)"_s, u"(Move Down)"_s,
                                                  u"Delete"_s}));
    // Delete is the last entry and the one checked for the destructive flag; an entry added after
    // it would break this check.
    QVERIFY(row.menuItems(false).last().destructive);
}

void TestWorkspaceRow::menuOffersOnlyWhatTheRoleAllows_data()
{
    // The access level travels as an int and is cast back to the enum in the test.
    QTest::addColumn<int>("access");
    QTest::addColumn<QStringList>("menu");
    using A = WorkspaceRow::Access;
    // With view access the menu is empty, not a list of disabled entries.
    QTest::newRow("viewer or commenter") << int(A::view) << QStringList();
    QTest::newRow("editor") << int(A::edit)
                            << QStringList{u"Rename"_s, u"Change Icon"_s, u"New Sub-workspace"_s};
    // An admin gets Share and Delete but no move entries at all, while the owner of the same lone
    // workspace sees them disabled.
    QTest::newRow("admin") << int(A::admin)
                           << QStringList{u"Rename"_s, u"Change Icon"_s, u"Share..."_s, u"New Sub-workspace"_s,
                                          u"Delete"_s};
    QTest::newRow("owner") << int(A::owner)
                           << QStringList{u"Rename"_s, u"Change Icon"_s, u"Share..."_s, u"New Sub-workspace"_s,
                                          u"(Move Up)"_s, u"(Move Down)"_s, u"Delete"_s};
}

void TestWorkspaceRow::menuOffersOnlyWhatTheRoleAllows()
{
    QFETCH(int, access);
    QFETCH(QStringList, menu);
    SidebarFixture f;
    Workspace *w = f.workspace(u"W"_s, 0);
    f.refresh();
    WorkspaceRow row(w, &f.manager, &f.store);
    // Signed in throughout, so a missing "Share..." comes from the role and not from the sign-in
    // state.
    QCOMPARE(enabledMenu(row, true, WorkspaceRow::Access(access)), menu);
}

void TestWorkspaceRow::documentCountIgnoresSubWorkspaces()
{
    SidebarFixture f;
    // The empty name is deliberate: it lets the last check show that displayName() supplies
    // "Untitled" for it.
    Workspace *p = f.workspace(QString(), 0);
    Workspace *child = f.workspace(u"c"_s, 0, p);
    f.document(u"in child"_s, child);
    f.refresh();
    // Only documents directly in the workspace count; the one in the child adds nothing to the
    // parent.
    QCOMPARE(WorkspaceRow::documentCount(p, f.store.documents()), 0);
    QCOMPARE(WorkspaceRow::documentCount(child, f.store.documents()), 1);
    QCOMPARE(WorkspaceRow::displayName(p), u"Untitled"_s);
}

// Rows are driven without creating a widget, so a main without a GUI application is enough and the
// test needs no display.
QTEST_GUILESS_MAIN(TestWorkspaceRow)
#include "tst_workspacerow.moc"
