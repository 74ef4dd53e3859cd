// The sidebar's item model: sections by sign-in state and services, Library entries by preference,
// the Tasks badge, role badges, new workspaces and root reordering.
#include "sidebarfixture.h"

#include <core/clock.h>
#include <core/scheduler.h>
#include <core/uuid.h>
#include <lifecycle/autosavemanager.h>
#include <lifecycle/opentaskcounts.h>
#include <lifecycle/taskreconciler.h>
#include <model/taskstore.h>
#include <model/accessgrant.h>
#include <sidebar/sidebardragpayload.h>
#include <sidebar/sidebarmodel.h>

#include <QAbstractItemModelTester>
#include <QMimeData>
#include <QSignalSpy>

using namespace tolvu;
using namespace tolvu::sidebar;
using namespace tolvu::sidebar::testing;
using namespace Qt::StringLiterals;
using Section = SidebarModel::Section;

namespace {

// Builds a document's JSON with the open cards first and the checked ones after them. With open 1
// and checked 2, card t0 carries checked false and t1 and t2 carry true. The cards have no task
// id, and 0 and 0 gives a document with an empty content list.
QByteArray taskDocument(int open, int checked)
{
    QByteArray cards;
    for (int i = 0; i < open + checked; ++i) {
        // The separator goes before a card, so the first one, when the text is still empty, gets
        // none and the array has no trailing comma.
        if (!cards.isEmpty())
            cards += ',';
        cards += "{\"type\":\"taskCard\",\"attrs\":{\"checked\":" + QByteArray(i < open ? "false" : "true")
                 + "},\"content\":[{\"type\":\"taskCardTitle\",\"content\":[{\"type\":\"text\",\"text\":\"t"
                 + QByteArray::number(i) + "\"}]}]}";
    }
    return "{\"type\":\"doc\",\"content\":[" + cards + "]}";
}

// Cards with task ids, as a reconciled document holds them.
QByteArray cardsWithIds(int open, int checked)
{
    // Each call makes new ids, so two calls with the same numbers return different bytes. Setting
    // the result on a document is therefore a real change of content even when the number of open
    // cards stays the same.
    QByteArray cards;
    for (int i = 0; i < open + checked; ++i) {
        if (!cards.isEmpty())
            cards += ',';
        cards += "{\"type\":\"taskCard\",\"attrs\":{\"checked\":" + QByteArray(i < open ? "false" : "true")
                 + ",\"taskId\":\"" + core::uuidText(core::newUuid()).toLatin1()
                 + "\"},\"content\":[{\"type\":\"taskCardTitle\",\"content\":[{\"type\":\"text\",\"text\":\"t"
                 + QByteArray::number(i) + "\"}]}]}";
    }
    return "{\"type\":\"doc\",\"content\":[" + cards + "]}";
}

// A library of documents with open cards, and a launch's task store and reconciler on it.
struct LaunchFixture
{
    // With 40 counts a turn this takes four turns (40, 80, 120, 150), a number that the test of
    // counts taken a part a turn relies on.
    static constexpr int documents = 150;
    SidebarFixture f;
    model::TaskStore tasks;
    // The total the Tasks badge must show for the whole library, summed while the documents are
    // made. The documents hold 1, 2, 3, 1, 2, 3 and so on open cards, so 150 of them give 50 times
    // 6, which is 300.
    int open = 0;

    LaunchFixture()
    {
        for (int i = 0; i < documents; ++i) {
            // The single checked card in each document must stay out of the badge: a count of all
            // cards would give 450 in place of 300.
            f.document(u"d"_s + QString::number(i), nullptr, cardsWithIds(1 + i % 3, 1));
            open += 1 + i % 3;
        }
        f.refresh();
        tasks.setModelContext(&f.context);
    }

    // The saved texts leave the cache, so that a parse reads them from the store.
    void emptyTextCache()
    {
        // A limit of 0 makes the cache drop what it holds. The old limit is put back at once, so
        // that a text read later could be cached again and a cache that is still empty at the end
        // of a test says something about what was read.
        const qint64 cacheLimit = f.context.textCacheLimit();
        f.context.setTextCacheLimit(0);
        f.context.setTextCacheLimit(cacheLimit);
    }

    // Counts the store's documents whose open-card count is held in the given counts. Nothing is
    // parsed for this, so tests can call it between turns to see how far the counting has come.
    int known(const lifecycle::OpenTaskCounts *counts) const
    {
        int n = 0;
        for (const model::Document *document : f.store.documents())
            n += counts->isKnown(document) ? 1 : 0;
        return n;
    }
};

// Sections are the model's top-level rows, so they are read with no parent index.
QStringList sectionTitles(const SidebarModel &model)
{
    QStringList titles;
    for (int row = 0; row < model.rowCount(); ++row)
        titles.append(model.index(row, 0).data().toString());
    return titles;
}

// Lists the direct children of the parent and not deeper levels. An invalid parent stands for the
// root in Qt's item models, so it would list the section titles instead.
QStringList rowTitles(const SidebarModel &model, const QModelIndex &parent)
{
    QStringList titles;
    for (int row = 0; row < model.rowCount(parent); ++row)
        titles.append(model.index(row, 0, parent).data().toString());
    return titles;
}

// Fills in just the id, the resource type and the role. The test that uses it needs the list of
// pending invitations not to be empty and reads none of these values itself.
model::PendingInvitation invitation(const QString &id)
{
    model::PendingInvitation result;
    result.id = id;
    result.resourceType = u"document"_s;
    result.role = u"editor"_s;
    return result;
}

} // namespace

// Qt Test runs the private slots as test functions in the order of their declaration. A slot whose
// name ends in _data is not a test: it runs before the slot it is named after and fills that one's
// table of rows. The tests build their own fixture and model, so they share no state and can be
// run one by one.
class TestSidebarModel final : public QObject
{
    Q_OBJECT

private slots:
    void sectionsFollowSignInAndServices_data();
    void sectionsFollowSignInAndServices();
    void libraryEntriesFollowPreferences_data();
    void libraryEntriesFollowPreferences();
    void tasksBadgeCountsOpenCardsAndFollowsContent();
    void roleBadgeNamesTheStrongestGrantOfTheKind_data();
    void roleBadgeNamesTheStrongestGrantOfTheKind();
    void sharedRowsShowRoleBadgesAndDragDocuments();
    void sharedWorkspaceIsListedOnce();
    void workspaceAccessFollowsOwnerAndGrants_data();
    void workspaceAccessFollowsOwnerAndGrants();
    void workspaceTreeNestsAndStaysValidUnderTester();
    void emptyWorkspacesSectionOffersNewWorkspace();
    void newWorkspaceComesLastAndIsSavedAndAnnounced();
    void newWorkspaceWithoutContextChangesNothing();
    void withoutStoreListsNoWorkspacesOrDocuments();
    void rootReorderRenumbersEveryRoot_data();
    void rootReorderRenumbersEveryRoot();
    void expansionIsStoredAndNotAnnounced();
    void renameClearsOnlyItsOwnMarker();
    void workspaceRowsDragWorkspacePayloads();
    void storeChangesRebuildOncePerTurn();
    void rowDataChangesUpdateOnlyTheirRow_data();
    void rowDataChangesUpdateOnlyTheirRow();
    void editorChangeUpdatesOnlyTheTasksBadge();
    void tasksBadgeReadsKeptCounts();
    void tasksBadgeIsCountedOffTheRowAFewDocumentsATurn();
    void tasksBadgeAtLaunchTakesKeptCountsWithoutParsing();
    void tasksBadgeWaitsForTheIndexPassItExpects();
    void tasksBadgeTakesCountsRecordedAtOnceAPartATurn();
    void tasksBadgeTakesAnEditsCountFromItsReconcile();
    void documentMoveUpdatesWorkspaceCounts();
    void trashAndRestore_countsEqualAFreshModel_data();
    void trashAndRestore_countsEqualAFreshModel();
};

// The first three rows offer content for every optional section and still expect the base list, so
// being signed in is a condition of its own. The last three turn on one service each, which shows
// that the optional sections come and go independently.
void TestSidebarModel::sectionsFollowSignInAndServices_data()
{
    QTest::addColumn<int>("state");
    QTest::addColumn<bool>("invitations");
    QTest::addColumn<bool>("shared");
    QTest::addColumn<bool>("teams");
    QTest::addColumn<QStringList>("sections");
    const QStringList base{u"Library"_s, u"Workspaces"_s};
    const QStringList all = base + QStringList{u"Invitations"_s, u"Shared with Me"_s, u"Teams"_s};
    const int in = int(model::AuthState::authenticated);
    // The state travels through the table as an int and is cast back to the enum in the test.
    QTest::newRow("signed out, services full") << int(model::AuthState::unauthenticated) << true << true << true << base;
    QTest::newRow("loading, services full") << int(model::AuthState::loading) << true << true << true << base;
    QTest::newRow("error, services full") << int(model::AuthState::error) << true << true << true << base;
    QTest::newRow("signed in, nothing") << in << false << false << false << base;
    QTest::newRow("signed in, everything") << in << true << true << true << all;
    QTest::newRow("signed in, invitations") << in << true << false << false << base + QStringList{u"Invitations"_s};
    QTest::newRow("signed in, shared") << in << false << true << false << base + QStringList{u"Shared with Me"_s};
    QTest::newRow("signed in, teams") << in << false << false << true << base + QStringList{u"Teams"_s};
}

// Gives the model the services after it is built and compares the sections with no event turn in
// between, so the setters have to take effect before they return.
void TestSidebarModel::sectionsFollowSignInAndServices()
{
    QFETCH(int, state);
    QFETCH(bool, invitations);
    QFETCH(bool, shared);
    QFETCH(bool, teams);
    QFETCH(QStringList, sections);

    SidebarFixture f;
    f.signIn();
    // The team is in the context in every row, but the organization service lists it only where
    // the row says so. The row "signed in, nothing" thus shows that a stored team alone brings no
    // Teams section.
    auto *team = new model::Organization(u"Crew"_s, u"me"_s);
    f.context.insert(team);
    // A document with another owner is enough for the Shared with Me section. No access grant is
    // made for it here.
    if (shared) {
        model::Document *d = f.document(u"Theirs"_s);
        d->setOwnerId(u"someone"_s);
    }
    f.refresh();
    // Set after signIn(), so that the row's state is the one the model finds and the rest of the
    // sign-in stays in place.
    f.auth.state = static_cast<model::AuthState>(state);

    FakeSharing sharing;
    if (invitations)
        sharing.pending.append(invitation(u"inv-1"_s));
    FakeOrganizations orgs;
    if (teams)
        orgs.teams.append(team);

    SidebarModel model(&f.manager, &f.store, f.preferences.get());
    // Made before the setters run, so that the tester also watches the insertions and removals
    // they cause. In QtTest mode a broken model rule is reported as a failure of the running test.
    // Being declared after the model, the tester is destroyed before it.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    model.setAuthManager(&f.auth);
    model.setSharingService(&sharing);
    model.setOrganizationService(&orgs);
    QCOMPARE(sectionTitles(model), sections);
}

// The first row shows the defaults: Tasks, Planner and Trash are on, Favorites and Recent are off.
// The optional entries keep fixed places, with Trash last whenever it is shown, and All Documents
// stays when the three default entries are turned off.
void TestSidebarModel::libraryEntriesFollowPreferences_data()
{
    QTest::addColumn<QStringList>("turnOn");
    QTest::addColumn<QStringList>("turnOff");
    QTest::addColumn<QStringList>("entries");
    QTest::newRow("defaults") << QStringList() << QStringList()
                              << QStringList{u"All Documents"_s, u"Tasks"_s, u"Planner"_s, u"Trash"_s};
    QTest::newRow("favourites after planner")
        << QStringList{u"sidebarShowFavourites"_s} << QStringList()
        << QStringList{u"All Documents"_s, u"Tasks"_s, u"Planner"_s, u"Favorites"_s, u"Trash"_s};
    QTest::newRow("everything") << QStringList{u"sidebarShowFavourites"_s, u"sidebarShowRecents"_s} << QStringList()
                                << QStringList{u"All Documents"_s, u"Tasks"_s, u"Planner"_s, u"Favorites"_s,
                                               u"Recent"_s, u"Trash"_s};
    QTest::newRow("nothing optional")
        << QStringList()
        << QStringList{u"sidebarShowTasks"_s, u"sidebarShowPlanner"_s, u"sidebarShowTrash"_s}
        << QStringList{u"All Documents"_s};
}

// The settings are written after the model exists and the entries are read with no event turn
// between, so the model has to follow a preference at once and not just read it when it is built.
void TestSidebarModel::libraryEntriesFollowPreferences()
{
    QFETCH(QStringList, turnOn);
    QFETCH(QStringList, turnOff);
    QFETCH(QStringList, entries);

    SidebarFixture f;
    SidebarModel model(&f.manager, &f.store, f.preferences.get());
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    // Written through the shared settings object, as the settings window does.
    for (const QString &key : turnOn)
        f.settings->setValue(key, true);
    for (const QString &key : turnOff)
        f.settings->setValue(key, false);
    QCOMPARE(rowTitles(model, model.sectionIndex(Section::Library)), entries);
}

// Starts with no open card, where the badge is absent and does not read 0, then writes 3 open
// cards to one document and 2 to the other and expects 5.
void TestSidebarModel::tasksBadgeCountsOpenCardsAndFollowsContent()
{
    SidebarFixture f;
    model::Document *first = f.document(u"one"_s, nullptr, taskDocument(0, 2));
    // Both documents may share one creation millisecond, so their order in the store is not fixed.
    const QUuid secondId = f.document(u"two"_s, nullptr, taskDocument(0, 0))->id();
    f.refresh();
    SidebarModel model(&f.manager, &f.store, f.preferences.get());
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);

    const QModelIndex tasks = model.indexForSelection(SidebarItemType::tasks());
    QVERIFY(tasks.isValid());
    QVERIFY(!tasks.data(SidebarModel::BadgeRole).isValid());

    QSignalSpy changes(&model, &QAbstractItemModel::dataChanged);
    first->setContent(taskDocument(3, 1));
    // Looked up again by its id, so the test does not depend on where the document stands in the
    // store's list.
    model::Document *second = f.store.documentWithId(secondId);
    QVERIFY(second);
    second->setContent(taskDocument(2, 0));
    // The store's turn counts the written documents again.
    QCoreApplication::sendPostedEvents();
    QCOMPARE(model.openTaskCount(), 5);
    QCOMPARE(model.indexForSelection(SidebarItemType::tasks()).data(SidebarModel::BadgeRole).toInt(), 5);
    QVERIFY(!changes.isEmpty());
    // Content changes kept the rows: the index stays valid.
    QVERIFY(tasks.isValid());
    QCOMPARE(tasks.data(SidebarModel::BadgeRole).toInt(), 5);
}

// Covers how grants on one resource become one badge: the kind of resource must match, the
// strongest role wins, an unknown role reads as Viewer and an unknown resource type counts as a
// document.
void TestSidebarModel::roleBadgeNamesTheStrongestGrantOfTheKind_data()
{
    QTest::addColumn<QStringList>("grants");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("badge");
    // Each grant: "<resource type>:<role>", all on the same resource id.
    QTest::newRow("no grant") << QStringList() << u"workspace"_s << QString();
    QTest::newRow("viewer") << QStringList{u"workspace:viewer"_s} << u"workspace"_s << u"Viewer"_s;
    QTest::newRow("commenter") << QStringList{u"workspace:commenter"_s} << u"workspace"_s << u"Commenter"_s;
    QTest::newRow("editor") << QStringList{u"document:editor"_s} << u"document"_s << u"Editor"_s;
    QTest::newRow("admin") << QStringList{u"document:admin"_s} << u"document"_s << u"Admin"_s;
    QTest::newRow("unknown role reads viewer") << QStringList{u"document:owner"_s} << u"document"_s << u"Viewer"_s;
    // The document's admin grant is of the other kind and drops out. Of viewer, editor and
    // commenter on the workspace, editor is the strongest although it is neither the first nor the
    // last in the list.
    QTest::newRow("the strongest of the kind wins")
        << QStringList{u"document:admin"_s, u"workspace:viewer"_s, u"workspace:editor"_s, u"workspace:commenter"_s}
        << u"workspace"_s << u"Editor"_s;
    QTest::newRow("document grant never badges a workspace") << QStringList{u"document:admin"_s} << u"workspace"_s
                                                             << QString();
    QTest::newRow("other texts count as documents") << QStringList{u"doc:commenter"_s} << u"document"_s
                                                    << u"Commenter"_s;
}

// Calls the static badge function directly with a list of grants, so no fixture, store or model is
// needed.
void TestSidebarModel::roleBadgeNamesTheStrongestGrantOfTheKind()
{
    QFETCH(QStringList, grants);
    QFETCH(QString, kind);
    QFETCH(QString, badge);
    const QUuid resource = QUuid::createUuid();
    QList<model::AccessGrant *> list;
    // Owns the grants while the list passes plain pointers to the function. It lives to the end of
    // the test, so the pointers stay valid during the call.
    std::vector<std::unique_ptr<model::AccessGrant>> owned;
    for (const QString &grant : grants) {
        // A grant text needs a colon, since both parts are read by position without a check of
        // their number.
        const QStringList parts = grant.split(u':');
        owned.push_back(std::make_unique<model::AccessGrant>(resource, parts[0], u"me"_s, u"user"_s, parts[1],
                                                             u"them"_s));
        list.append(owned.back().get());
    }
    // An admin grant of the right kind on a different resource, placed first. If the id were not
    // compared, every row would read Admin, even the one without a grant.
    list.prepend(new model::AccessGrant(QUuid::createUuid(), kind, u"me"_s, u"user"_s, u"admin"_s, u"x"_s));
    // Hands the grant made with new just above to the owning vector, which deletes it with the
    // others.
    owned.emplace_back(list.first());
    const auto text = SidebarModel::roleBadgeText(
        list, resource, kind == u"workspace" ? model::ResourceType::workspace : model::ResourceType::document);
    // A missing text becomes an empty string here, which is how the table writes "no badge".
    QCOMPARE(text.value_or(QString()), badge);
}

void TestSidebarModel::sharedRowsShowRoleBadgesAndDragDocuments()
{
    SidebarFixture f;
    f.signIn();
    model::Workspace *theirs = f.workspace(QString(), 0);
    theirs->setOwnerId(u"someone"_s);
    model::Document *doc = f.document(QString());
    doc->setOwnerId(u"someone"_s);
    f.context.insert(new model::AccessGrant(theirs->id(), u"workspace"_s, u"me"_s, u"user"_s, u"commenter"_s, u"s"_s));
    f.refresh();

    SidebarModel model(&f.manager, &f.store, f.preferences.get());
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    model.setAuthManager(&f.auth);
    const QModelIndex section = model.sectionIndex(Section::SharedWithMe);
    QCOMPARE(model.rowCount(section), 2);
    // Workspaces come before documents in this section, so row 0 is the workspace and row 1 the
    // document.
    const QModelIndex wsRow = model.index(0, 0, section);
    QCOMPARE(wsRow.data().toString(), u"Untitled"_s);
    QCOMPARE(wsRow.data(SidebarModel::RoleBadgeRole).toString(), u"Commenter"_s);
    QCOMPARE(model.selectionAt(wsRow), SidebarItemType::sharedWorkspace(theirs->id()));
    const QModelIndex docRow = model.index(1, 0, section);
    QCOMPARE(docRow.data().toString(), u"Untitled"_s);
    QVERIFY(!docRow.data(SidebarModel::RoleBadgeRole).isValid());
    QCOMPARE(model.selectionAt(docRow), SidebarItemType::sharedDocument(doc->id()));
    QVERIFY(model.flags(docRow) & Qt::ItemIsDragEnabled);
    // The caller owns what mimeData() returns, as in every Qt item model, so it goes straight into
    // a smart pointer.
    std::unique_ptr<QMimeData> data(model.mimeData({docRow}));
    QCOMPARE(data->text(), u"document:"_s + core::uuidText(doc->id()));
}

// A root workspace of another owner belongs to Shared with Me and must not be listed under
// Workspaces as well, although both workspaces are roots with sort orders in the same range.
void TestSidebarModel::sharedWorkspaceIsListedOnce()
{
    SidebarFixture f;
    f.signIn();
    model::Workspace *mine = f.workspace(u"Mine"_s, 0);
    model::Workspace *theirs = f.workspace(u"Apollo"_s, 1);
    theirs->setOwnerId(u"alice"_s);
    f.context.insert(new model::AccessGrant(theirs->id(), u"workspace"_s, u"me"_s, u"user"_s, u"viewer"_s, u"alice"_s));
    f.refresh();

    SidebarModel model(&f.manager, &f.store, f.preferences.get());
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    model.setAuthManager(&f.auth);
    QCOMPARE(rowTitles(model, model.sectionIndex(Section::Workspaces)), QStringList{u"Mine"_s});
    QCOMPARE(rowTitles(model, model.sectionIndex(Section::SharedWithMe)), QStringList{u"Apollo"_s});
    QCOMPARE(model.ownRootWorkspaces(), QList<model::Workspace *>{mine});

    // A new workspace and a reorder count only the section's own rows; the shared one is not touched.
    model::Workspace *created = model.createWorkspace();
    QVERIFY(created);
    // Mine has 0, so the next number is 1, even though the shared workspace already uses 1.
    // Counting that one too would give 2.
    QCOMPARE(created->sortOrder(), 1);
    // Rows here are positions among the user's own roots: 0 is Mine and 1 the new workspace. The
    // move puts the new one on top with 0 and Mine gets 1, while Apollo keeps its 1.
    model.moveRootWorkspaces({1}, 0);
    QCOMPARE(created->sortOrder(), 0);
    QCOMPARE(mine->sortOrder(), 1);
    QCOMPARE(theirs->sortOrder(), 1);
    QVERIFY(!f.events.contains(u"workspaceUpdated Apollo"_s));
}

// An empty owner stands for a workspace with no owner, which is treated as the user's own. An
// empty role means that the user gets no grant, and onParent places the grant one level up to
// check that access is inherited.
void TestSidebarModel::workspaceAccessFollowsOwnerAndGrants_data()
{
    QTest::addColumn<QString>("owner");
    QTest::addColumn<QString>("role");
    QTest::addColumn<bool>("onParent");
    QTest::addColumn<int>("access");
    using A = WorkspaceRow::Access;
    QTest::newRow("own") << u"me"_s << QString() << false << int(A::owner);
    QTest::newRow("ownerless") << QString() << QString() << false << int(A::owner);
    QTest::newRow("viewer") << u"alice"_s << u"viewer"_s << false << int(A::view);
    QTest::newRow("commenter") << u"alice"_s << u"commenter"_s << false << int(A::view);
    QTest::newRow("editor") << u"alice"_s << u"editor"_s << false << int(A::edit);
    QTest::newRow("admin") << u"alice"_s << u"admin"_s << false << int(A::admin);
    QTest::newRow("editor of the parent") << u"alice"_s << u"editor"_s << true << int(A::edit);
    QTest::newRow("no grant") << u"alice"_s << QString() << false << int(A::view);
}

// Asks for the access to the child workspace. The child and its parent have the same owner, so the
// outcome differs between rows by owner, role and the place of the grant.
void TestSidebarModel::workspaceAccessFollowsOwnerAndGrants()
{
    QFETCH(QString, owner);
    QFETCH(QString, role);
    QFETCH(bool, onParent);
    QFETCH(int, access);
    SidebarFixture f;
    f.signIn();
    model::Workspace *parent = f.workspace(u"Parent"_s, 0);
    model::Workspace *child = f.workspace(u"Child"_s, 0, parent);
    // The empty text is turned into a null owner here, so the ownerless row tests a missing owner
    // and not one with an empty id.
    for (model::Workspace *w : {parent, child})
        w->setOwnerId(owner.isEmpty() ? std::nullopt : std::optional<QString>(owner));
    // Someone else's grant on the same workspace gives the user nothing.
    f.context.insert(new model::AccessGrant(child->id(), u"workspace"_s, u"bob"_s, u"user"_s, u"admin"_s, u"alice"_s));
    // The row without a role leaves bob's admin grant as the only one on the child and expects
    // view. Reading grants without looking at whom they are for would give admin.
    if (!role.isEmpty())
        f.context.insert(new model::AccessGrant(onParent ? parent->id() : child->id(), u"workspace"_s, u"me"_s,
                                                u"user"_s, role, u"alice"_s));
    f.refresh();
    SidebarModel model(&f.manager, &f.store, f.preferences.get());
    model.setAuthManager(&f.auth);
    QCOMPARE(int(model.workspaceAccess(child)), access);
}

// Builds three levels of workspaces, checks nesting, order and counts, and then renames, adds and
// moves workspaces while the tester watches the model's structure.
void TestSidebarModel::workspaceTreeNestsAndStaysValidUnderTester()
{
    SidebarFixture f;
    // B is made before A but has the higher sort order, so the expected order A, B comes from the
    // sort order and not from the order of creation.
    model::Workspace *b = f.workspace(u"B"_s, 1);
    model::Workspace *a = f.workspace(u"A"_s, 0, nullptr, u"🚀"_s, u"#FF9500"_s);
    model::Workspace *a2 = f.workspace(u"A2"_s, 1, a);
    f.workspace(u"A1"_s, 0, a);
    f.workspace(u"A2x"_s, 0, a2);
    f.document(u"d1"_s, a);
    f.document(u"d2"_s, a);
    f.document(u"d3"_s, a2);
    f.refresh();

    SidebarModel model(&f.manager, &f.store, f.preferences.get());
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    const QModelIndex section = model.sectionIndex(Section::Workspaces);
    QCOMPARE(rowTitles(model, section), (QStringList{u"A"_s, u"B"_s}));
    const QModelIndex aRow = model.index(0, 0, section);
    QCOMPARE(rowTitles(model, aRow), (QStringList{u"A1"_s, u"A2"_s}));
    QCOMPARE(rowTitles(model, model.index(1, 0, aRow)), QStringList{u"A2x"_s});
    // Counts d1 and d2, which lie directly in A. The document d3 in the nested A2 is not added, or
    // this would be 3.
    QCOMPARE(aRow.data(SidebarModel::DocumentCountRole).toInt(), 2);
    QCOMPARE(aRow.data(SidebarModel::IconRole).toString(), u"🚀"_s);
    QCOMPARE(model.selectionAt(aRow), SidebarItemType::workspace(a->id()));

    // Changes of structure and of data both keep the model consistent; the store's changes are taken
    // up when the event loop turns.
    b->setName(u"Bee"_s);
    QCoreApplication::sendPostedEvents();
    QCOMPARE(model.index(1, 0, section).data().toString(), u"Bee"_s);
    f.workspace(u"C"_s, 2);
    f.refresh();
    QCoreApplication::sendPostedEvents();
    // The section is looked up again because the structure has changed since the first index was
    // taken, and a plain model index must not be kept across such a change.
    QCOMPARE(rowTitles(model, model.sectionIndex(Section::Workspaces)), (QStringList{u"A"_s, u"Bee"_s, u"C"_s}));
    // Without a parent A2 becomes a root, so A is left with A1 as its one child row.
    a2->setParentWorkspace(nullptr);
    f.refresh();
    QCoreApplication::sendPostedEvents();
    QCOMPARE(rowTitles(model, model.indexForWorkspace(a->id())), QStringList{u"A1"_s});
}

// An empty Workspaces section still has one row, the button, so a row count of 1 does not mean
// that there is a workspace. Callers have to ask for the row's kind.
void TestSidebarModel::emptyWorkspacesSectionOffersNewWorkspace()
{
    SidebarFixture f;
    SidebarModel model(&f.manager, &f.store, f.preferences.get());
    const QModelIndex section = model.sectionIndex(Section::Workspaces);
    QCOMPARE(model.rowCount(section), 1);
    const QModelIndex button = model.index(0, 0, section);
    QCOMPARE(model.rowKind(button), SidebarModel::RowKind::NewWorkspaceButton);
    QCOMPARE(button.data().toString(), u"New Workspace..."_s);

    model::Workspace *created = model.createWorkspace();
    QVERIFY(created);
    // The name is stored empty. The title Untitled belongs to the display and is not written to
    // the workspace.
    QCOMPARE(created->name(), QString());
    QCOMPARE(created->icon(), u"folder"_s);
    QCOMPARE(created->color(), u"systemBlue"_s);
    QCOMPARE(created->sortOrder(), 0);
    QCOMPARE(model.newlyCreatedWorkspaceId(), std::optional<QUuid>(created->id()));
    // The button's row has given way to the workspace with no event turn in between, so
    // createWorkspace() brings the rows up to date before it returns.
    QCOMPARE(model.rowKind(model.index(0, 0, model.sectionIndex(Section::Workspaces))), SidebarModel::RowKind::Workspace);
}

// Checks what creation leaves behind: the place after the last root, the announcements, a saved
// context and one change of the marker.
void TestSidebarModel::newWorkspaceComesLastAndIsSavedAndAnnounced()
{
    SidebarFixture f;
    f.workspace(u"A"_s, 0);
    f.workspace(u"B"_s, 1);
    f.workspace(u"C"_s, 2);
    f.refresh();
    SidebarModel model(&f.manager, &f.store, f.preferences.get());
    QSignalSpy marker(&model, &SidebarModel::newlyCreatedWorkspaceIdChanged);

    model::Workspace *created = model.createWorkspace();
    QVERIFY(created);
    // The roots hold 0, 1 and 2, so the new one gets 3.
    QCOMPARE(created->sortOrder(), 3);
    // The order matters: the workspace is announced as created before it is announced as updated.
    // Both texts end in a space because the new workspace's name is empty.
    QCOMPARE(f.events, (QStringList{u"workspaceCreated "_s, u"workspaceUpdated "_s}));
    QVERIFY(!f.context.hasChanges());
    QCOMPARE(marker.count(), 1);
    QCOMPARE(rowTitles(model, model.sectionIndex(Section::Workspaces)).last(), u"Untitled"_s);
}

// With no context on the manager createWorkspace() returns null. The marker is set to some id
// beforehand, so that both clearing it and replacing it would be noticed.
void TestSidebarModel::newWorkspaceWithoutContextChangesNothing()
{
    SidebarFixture f;
    f.manager.setModelContext(nullptr);
    SidebarModel model(&f.manager, &f.store, f.preferences.get());
    model.setNewlyCreatedWorkspaceId(QUuid::createUuid());
    const auto before = model.newlyCreatedWorkspaceId();
    QVERIFY(!model.createWorkspace());
    QCOMPARE(model.newlyCreatedWorkspaceId(), before);
}

// The model accepts a null store. The fixture still holds a workspace and another owner's document
// with two open cards, so empty results here come from the missing store and not from missing
// data.
void TestSidebarModel::withoutStoreListsNoWorkspacesOrDocuments()
{
    SidebarFixture f;
    f.signIn();
    model::Document *theirs = f.document(u"Theirs"_s, f.workspace(u"A"_s, 0), taskDocument(2, 0));
    theirs->setOwnerId(u"someone"_s);
    f.refresh();

    SidebarModel model(&f.manager, nullptr, f.preferences.get());
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    model.setAuthManager(&f.auth);
    QCOMPARE(sectionTitles(model), (QStringList{u"Library"_s, u"Workspaces"_s}));
    const QModelIndex section = model.sectionIndex(Section::Workspaces);
    QCOMPARE(model.rowCount(section), 1);
    QCOMPARE(model.rowKind(model.index(0, 0, section)), SidebarModel::RowKind::NewWorkspaceButton);
    QCOMPARE(model.openTaskCount(), 0);
    // Row 0 is the button and not a workspace. The call must have no effect and leave nothing to
    // save.
    model.moveRootWorkspaces({0}, 1);
    QVERIFY(!f.context.hasChanges());
}

// A destination is a position in the list before the move, counted as the gap in front of that
// row. Moving the first of three rows to the end therefore takes 3 and not 2.
void TestSidebarModel::rootReorderRenumbersEveryRoot_data()
{
    QTest::addColumn<QList<int>>("orders");
    QTest::addColumn<QList<int>>("sources");
    QTest::addColumn<int>("destination");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("last to top") << QList<int>{0, 1, 2} << QList<int>{2} << 0 << QStringList{u"C"_s, u"A"_s, u"B"_s};
    QTest::newRow("first to end") << QList<int>{0, 1, 2} << QList<int>{0} << 3 << QStringList{u"B"_s, u"C"_s, u"A"_s};
    // Row 1 moved to position 1 leaves the order as it is, but the sort orders 0, 0, 5 must still
    // become 0, 1, 2, which also removes the duplicate.
    QTest::newRow("no move still renumbers") << QList<int>{0, 0, 5} << QList<int>{1} << 1
                                             << QStringList{u"A"_s, u"B"_s, u"C"_s};
    // A and C are taken out, which leaves B. The destination 2 shrinks by one because A stood
    // before it, so both go in at position 1, after B, and keep their order: B, A, C.
    QTest::newRow("two keep their order") << QList<int>{0, 1, 2} << QList<int>{0, 2} << 2
                                          << QStringList{u"B"_s, u"A"_s, u"C"_s};
}

// Compares the sidebar's rows, the store's roots and the announcements after one move, all without
// an event turn.
void TestSidebarModel::rootReorderRenumbersEveryRoot()
{
    QFETCH(QList<int>, orders);
    QFETCH(QList<int>, sources);
    QFETCH(int, destination);
    QFETCH(QStringList, expected);
    SidebarFixture f;
    const QStringList names{u"A"_s, u"B"_s, u"C"_s};
    for (int i = 0; i < 3; ++i)
        f.workspace(names[i], orders[i]);
    f.refresh();
    SidebarModel model(&f.manager, &f.store, f.preferences.get());
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);

    model.moveRootWorkspaces(sources, destination);
    QStringList shown = rowTitles(model, model.sectionIndex(Section::Workspaces));
    QCOMPARE(shown, expected);
    for (int i = 0; i < 3; ++i)
        QCOMPARE(f.store.rootWorkspaces().at(i)->sortOrder(), i);
    // All three roots are announced in their new order, including those whose number did not
    // change. The size is checked first because a failed comparison ends the test, so the reads by
    // position below stay inside the list.
    QCOMPARE(f.events.size(), 3);
    for (int i = 0; i < 3; ++i)
        QCOMPARE(f.events.at(i), u"workspaceUpdated "_s + expected.at(i));
}

void TestSidebarModel::expansionIsStoredAndNotAnnounced()
{
    SidebarFixture f;
    model::Workspace *a = f.workspace(u"A"_s, 0);
    f.workspace(u"A1"_s, 0, a);
    f.refresh();
    SidebarModel model(&f.manager, &f.store, f.preferences.get());
    const QModelIndex row = model.indexForWorkspace(a->id());
    // A new workspace starts expanded, so collapsing it below is a real change.
    QVERIFY(row.data(SidebarModel::IsExpandedRole).toBool());
    // Taken before the change, so that a touched modification time would show in the comparison
    // below.
    const QDateTime updatedAt = a->updatedAt();
    model.setExpanded(row, false);
    QVERIFY(!a->isExpanded());
    // Kept on this device: the registry has no message for it, and the workspace is not changed.
    QVERIFY(!f.context.hasChanges());
    QVERIFY(f.events.isEmpty());
    QCOMPARE(a->updatedAt(), updatedAt);
    model.setExpanded(model.indexForWorkspace(a->id()), true);
    QVERIFY(a->isExpanded());
    QVERIFY(f.events.isEmpty());
}

// The marker names the workspace that was just created. Renaming a different one must keep it, and
// ending the rename of the marked one clears it, here by a cancel and not by a new name.
void TestSidebarModel::renameClearsOnlyItsOwnMarker()
{
    SidebarFixture f;
    model::Workspace *a = f.workspace(u"A"_s, 0);
    model::Workspace *b = f.workspace(u"B"_s, 1);
    f.refresh();
    SidebarModel model(&f.manager, &f.store, f.preferences.get());
    model.setNewlyCreatedWorkspaceId(b->id());
    model.commitRename(model.indexForWorkspace(a->id()), u"Aa"_s);
    QCOMPARE(model.newlyCreatedWorkspaceId(), std::optional<QUuid>(b->id()));
    model.cancelRename(model.indexForWorkspace(b->id()));
    QCOMPARE(model.newlyCreatedWorkspaceId(), std::nullopt);
    QCOMPARE(a->name(), u"Aa"_s);
}

void TestSidebarModel::workspaceRowsDragWorkspacePayloads()
{
    SidebarFixture f;
    model::Workspace *a = f.workspace(u"A"_s, 0);
    f.refresh();
    SidebarModel model(&f.manager, &f.store, f.preferences.get());
    const QModelIndex row = model.indexForWorkspace(a->id());
    QVERIFY(model.flags(row) & Qt::ItemIsDragEnabled);
    // The payload is read back with dragItemsFromMimeData(), so writing and reading the drag
    // format are checked together and the kind of item has to survive as well as the id.
    std::unique_ptr<QMimeData> data(model.mimeData({row}));
    const SidebarDragItems items = dragItemsFromMimeData(data.get());
    QCOMPARE(items.size(), 1);
    QVERIFY(items.first() == SidebarDragItem(SidebarDragItem::ItemType::Workspace, a->id()));
    // The All Documents row is a fixed entry and not a workspace, yet it has to accept drops.
    QVERIFY(model.flags(model.indexForSelection(SidebarItemType::allDocuments())) & Qt::ItemIsDropEnabled);
}

// Several store changes in one turn must lead to a single rebuild, so nothing may happen until the
// posted events are delivered.
void TestSidebarModel::storeChangesRebuildOncePerTurn()
{
    SidebarFixture f;
    f.workspace(u"A"_s, 0);
    f.refresh();
    SidebarModel model(&f.manager, &f.store, f.preferences.get());
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QSignalSpy reloads(&model, &SidebarModel::reloaded);
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);

    f.workspace(u"B"_s, 1);
    f.refresh();
    f.workspace(u"C"_s, 2);
    f.document(u"d"_s);
    f.refresh();
    QCOMPARE(reloads.count(), 0);
    QCoreApplication::sendPostedEvents();
    QCOMPARE(reloads.count(), 1);
    QCOMPARE(resets.count(), 1);
    QCOMPARE(rowTitles(model, model.sectionIndex(Section::Workspaces)), (QStringList{u"A"_s, u"B"_s, u"C"_s}));
    // A further turn without changes must not rebuild again, which would show up as a second
    // reload here.
    QCoreApplication::sendPostedEvents();
    QCOMPARE(reloads.count(), 1);
}

// The last row is reached by the final else branch of the test, so a change text that the test
// does not list would be treated as a document's title.
void TestSidebarModel::rowDataChangesUpdateOnlyTheirRow_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<int>("role");
    QTest::addColumn<QString>("shown");
    QTest::newRow("workspace name") << u"name"_s << int(Qt::DisplayRole) << u"Renamed"_s;
    QTest::newRow("workspace icon") << u"icon"_s << int(SidebarModel::IconRole) << u"star"_s;
    QTest::newRow("workspace colour") << u"color"_s << int(SidebarModel::IconColorNameRole) << u"#FF0000"_s;
    QTest::newRow("sub-workspace name") << u"child name"_s << int(Qt::DisplayRole) << u"Renamed"_s;
    QTest::newRow("shared document title") << u"document title"_s << int(Qt::DisplayRole) << u"Renamed"_s;
}

// Changes one displayed property and expects exactly one dataChanged for exactly that row, with no
// model reset.
void TestSidebarModel::rowDataChangesUpdateOnlyTheirRow()
{
    QFETCH(QString, change);
    QFETCH(int, role);
    QFETCH(QString, shown);
    SidebarFixture f;
    f.signIn();
    model::Workspace *a = f.workspace(u"A"_s, 0);
    model::Workspace *child = f.workspace(u"A1"_s, 0, a);
    f.workspace(u"B"_s, 1);
    f.document(u"mine"_s, a);
    model::Document *theirs = f.document(u"Theirs"_s);
    theirs->setOwnerId(u"someone"_s);
    f.refresh();
    SidebarModel model(&f.manager, &f.store, f.preferences.get());
    model.setAuthManager(&f.auth);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    // Delivers what the setup has posted before the spies exist, so that they count just the
    // effect of the change under test.
    QCoreApplication::sendPostedEvents();
    QSignalSpy changes(&model, &QAbstractItemModel::dataChanged);
    QSignalSpy reloads(&model, &SidebarModel::reloaded);
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);

    // A persistent index follows its row if a rebuild moves it. A plain one could point to a
    // different row by the time it is compared.
    QPersistentModelIndex row;
    if (change == u"name") {
        row = model.indexForWorkspace(a->id());
        a->setName(shown);
    } else if (change == u"icon") {
        row = model.indexForWorkspace(a->id());
        a->setIcon(shown);
    } else if (change == u"color") {
        row = model.indexForWorkspace(a->id());
        a->setColor(shown);
    } else if (change == u"child name") {
        row = model.indexForWorkspace(child->id());
        child->setName(shown);
    } else {
        row = model.indexForSelection(SidebarItemType::sharedDocument(theirs->id()));
        theirs->setTitle(shown);
    }
    QVERIFY(row.isValid());
    // On the store's turn: the one row, once.
    QCOMPARE(changes.count(), 0);
    QCoreApplication::sendPostedEvents();
    QCOMPARE(row.data(role).toString(), shown);
    QCOMPARE(changes.count(), 1);
    // The first argument is the top left and the second the bottom right index. Both being the
    // same row shows that the signal covers this row alone.
    QCOMPARE(changes.first().at(0).value<QModelIndex>(), QModelIndex(row));
    QCOMPARE(changes.first().at(1).value<QModelIndex>(), QModelIndex(row));
    // A second turn lets a rebuild posted during the first one run, so that the counts below
    // include it.
    QCoreApplication::sendPostedEvents();
    // A name orders the store's workspaces: the sidebar may rebuild, but keeps every row.
    QVERIFY(reloads.count() <= 1);
    QCOMPARE(resets.count(), 0);
    QCOMPARE(changes.count(), 1);
}

// One editor change writes several properties of the document, but the sidebar shows none of them
// for the user's own document. Just the Tasks row may be updated, once, from 3 to 5.
void TestSidebarModel::editorChangeUpdatesOnlyTheTasksBadge()
{
    SidebarFixture f;
    model::Document *edited = f.document(u"Plan"_s, nullptr, taskDocument(1, 0));
    f.document(u"Other"_s, nullptr, taskDocument(2, 1));
    f.refresh();
    lifecycle::AutosaveManager autosave;
    autosave.configure(&f.manager, nullptr);
    autosave.startEditing(edited);
    // Reports the unchanged content before the model exists, so what the first report of an
    // editing session does to the document is over before the spies start.
    autosave.contentDidChange(edited->id(), edited->content(), u"Plan"_s, 1);
    SidebarModel model(&f.manager, &f.store, f.preferences.get());
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QCoreApplication::sendPostedEvents();
    const QPersistentModelIndex tasks = model.indexForSelection(SidebarItemType::tasks());
    // One open card in Plan and two in Other. The checked card in Other does not count.
    QCOMPARE(tasks.data(SidebarModel::BadgeRole).toInt(), 3);
    QSignalSpy changes(&model, &QAbstractItemModel::dataChanged);
    QSignalSpy reloads(&model, &SidebarModel::reloaded);

    // Content, plain text, word count, title, summary, modification time and the dirty mark.
    autosave.contentDidChange(edited->id(), taskDocument(3, 0), u"Plan\nmore"_s, 2);
    QCoreApplication::sendPostedEvents();
    // After the edit Plan has 3 open cards and Other still 2. The badge goes to 5 in one update,
    // however many properties were written.
    QCOMPARE(changes.count(), 1);
    QCOMPARE(changes.first().at(0).value<QModelIndex>(), QModelIndex(tasks));
    QCOMPARE(tasks.data(SidebarModel::BadgeRole).toInt(), 5);
    QCoreApplication::sendPostedEvents();
    QCOMPARE(reloads.count(), 0);
    QCOMPARE(changes.count(), 1);
    autosave.stopEditing(edited->id());
}

// The recorded count is wrong on purpose: the document has 1 open card and the count says 7. A
// badge of 7 proves that the model took the number and did not parse the content.
void TestSidebarModel::tasksBadgeReadsKeptCounts()
{
    SidebarFixture f;
    model::Document *document = f.document(u"Plan"_s, nullptr, taskDocument(1, 0));
    f.refresh();
    lifecycle::OpenTaskCounts counts;
    counts.setModelContext(&f.context);
    // A count kept by whoever read the content last (the index pass): the model does not read it again.
    counts.record(document, 7);
    SidebarModel model(&f.manager, &f.store, f.preferences.get());
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    model.setOpenTaskCounts(&counts);
    const QPersistentModelIndex tasks = model.indexForSelection(SidebarItemType::tasks());
    QCOMPARE(tasks.data(SidebarModel::BadgeRole).toInt(), 7);

    // New content makes the recorded 7 out of date. With no reconcile coming the model counts the
    // text itself on the store's turn, and the new number is then known to the shared counts too.
    document->setContent(taskDocument(2, 0));
    QCoreApplication::sendPostedEvents();
    QCOMPARE(tasks.data(SidebarModel::BadgeRole).toInt(), 2);
    QVERIFY(counts.isKnown(document));
    // With three checked cards and no open one the total is 0, and the badge disappears rather
    // than showing 0.
    document->setContent(taskDocument(0, 3));
    QCoreApplication::sendPostedEvents();
    QVERIFY(!tasks.data(SidebarModel::BadgeRole).isValid());
    QCOMPARE(model.openTaskCount(), 0);
}

// Follows a total that is built up over several event turns: nothing is shown while it is
// incomplete, and reading the badge must not make the model count on the spot.
void TestSidebarModel::tasksBadgeIsCountedOffTheRowAFewDocumentsATurn()
{
    SidebarFixture f;
    // More documents than one turn parses; each with one open card and one done.
    constexpr int documents = 150;
    for (int i = 0; i < documents; ++i)
        f.document(u"d"_s + QString::number(i), nullptr, taskDocument(1, 1));
    f.refresh();
    // The saved texts leave the cache, so that counting reads them from the store.
    const qint64 cacheLimit = f.context.textCacheLimit();
    f.context.setTextCacheLimit(0);
    f.context.setTextCacheLimit(cacheLimit);
    // Makes sure that the cache really starts empty. The same check at the end would mean little
    // without it.
    QCOMPARE(f.context.textCacheBytes(), 0);
    lifecycle::OpenTaskCounts counts;
    counts.setModelContext(&f.context);
    SidebarModel model(&f.manager, &f.store, f.preferences.get());
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    model.setOpenTaskCounts(&counts);
    const QPersistentModelIndex tasks = model.indexForSelection(SidebarItemType::tasks());
    // Asks the counts and not the model, so it shows the progress of the counting while the badge
    // still has no value.
    const auto known = [&] {
        int n = 0;
        for (model::Document *document : f.store.documents())
            n += counts.isKnown(document) ? 1 : 0;
        return n;
    };
    // Reading the row counts nothing: no total until every document is counted.
    const int countedAtFirst = known();
    // Building the model may already count some documents, so the test requires fewer than all and
    // not zero.
    QVERIFY(countedAtFirst < documents);
    QVERIFY(!tasks.data(SidebarModel::BadgeRole).isValid());
    QCOMPARE(known(), countedAtFirst);

    QSignalSpy changes(&model, &QAbstractItemModel::dataChanged);
    // The limit of 10 turns ends the loop if the counting stalls, and the comparison below then
    // fails instead of the test hanging.
    for (int turn = 0; turn < 10 && known() < documents; ++turn)
        QCoreApplication::sendPostedEvents();
    QCOMPARE(known(), documents);
    // Each document has one open card, so the total equals the number of documents.
    QCOMPARE(tasks.data(SidebarModel::BadgeRole).toInt(), documents);
    // What was read to count is not kept.
    QCOMPARE(f.context.textCacheBytes(), 0);
    // One update of the Tasks row when the total came.
    QCOMPARE(changes.count(), 1);
    QCOMPARE(changes.first().at(0).value<QModelIndex>(), QModelIndex(tasks));
}

// Plays two launches on one store. The first indexes the documents, and the second must get the
// badge's total from what was kept, without reading any document's content.
void TestSidebarModel::tasksBadgeAtLaunchTakesKeptCountsWithoutParsing()
{
    LaunchFixture l;
    {
        // The launch before: its index pass leaves every document kept in step in the store.
        lifecycle::TaskReconciler before(&l.tasks);
        before.setModelContext(&l.f.context);
        before.indexAllDocuments();
    }
    // The first pass has read the texts, so the cache is emptied after it and not before. Text
    // read by the second launch would then have to come from the store.
    l.emptyTextCache();
    lifecycle::TaskReconciler reconciler(&l.tasks);
    reconciler.setModelContext(&l.f.context);
    // Called before the model gets the counts. This tells it that a pass is coming, so that it
    // leaves the counting to the pass.
    reconciler.expectIndexPass();
    lifecycle::OpenTaskCounts *counts = reconciler.openTaskCounts();
    SidebarModel model(&l.f.manager, &l.f.store, l.f.preferences.get());
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    model.setOpenTaskCounts(counts);
    const QPersistentModelIndex tasks = model.indexForSelection(SidebarItemType::tasks());
    // Gives the model several turns in which it could begin to count on its own, which makes the
    // known count of 0 below meaningful.
    for (int turn = 0; turn < 5; ++turn)
        QCoreApplication::sendPostedEvents();
    // Nothing is parsed beside the pass on its way.
    QCOMPARE(l.known(counts), 0);
    QVERIFY(!tasks.data(SidebarModel::BadgeRole).isValid());

    // The first pass has written its own Indexing lines. Without this they would be found by the
    // search at the end.
    l.f.log.clear();
    reconciler.startIndexingAllDocuments();
    // Its start takes every count from the store.
    QCOMPARE(l.known(counts), l.documents);
    // The counts are known as soon as the pass starts, but the model takes them up on the next
    // turn, so the badge is read after it.
    QCoreApplication::sendPostedEvents();
    QCOMPARE(tasks.data(SidebarModel::BadgeRole).toInt(), l.open);
    // Runs the pass to its end, after which indexPass() is null. The total must not change,
    // because it was already complete.
    reconciler.indexAllDocuments();
    QVERIFY(!reconciler.indexPass());
    QCOMPARE(tasks.data(SidebarModel::BadgeRole).toInt(), l.open);
    // No document's content was read for it.
    QVERIFY(l.f.log.lines().filter(u"📋 [TaskReconciler] Indexing "_s).isEmpty());
    QCOMPARE(l.f.context.textCacheBytes(), 0);
}

// No earlier launch has indexed the documents here, so no counts are kept and the pass has to read
// the contents itself. The model must wait for it and not parse the same documents beside it.
void TestSidebarModel::tasksBadgeWaitsForTheIndexPassItExpects()
{
    LaunchFixture l;
    l.emptyTextCache();
    lifecycle::TaskReconciler reconciler(&l.tasks);
    reconciler.setModelContext(&l.f.context);
    reconciler.expectIndexPass();
    lifecycle::OpenTaskCounts *counts = reconciler.openTaskCounts();
    SidebarModel model(&l.f.manager, &l.f.store, l.f.preferences.get());
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    model.setOpenTaskCounts(counts);
    const QPersistentModelIndex tasks = model.indexForSelection(SidebarItemType::tasks());
    reconciler.startIndexingAllDocuments();
    // One step given 0 gets through a single document, as the known count of 1 below shows. The
    // pass is then still under way while the event turns run.
    reconciler.indexPass()->step(0);
    for (int turn = 0; turn < 5; ++turn)
        QCoreApplication::sendPostedEvents();
    // Only what the pass has read is known, and no total until it ends.
    QCOMPARE(l.known(counts), 1);
    QVERIFY(!tasks.data(SidebarModel::BadgeRole).isValid());

    reconciler.indexAllDocuments();
    QCOMPARE(l.known(counts), l.documents);
    // The pass has recorded the last counts, and the model needs this turn to take them and show
    // the total.
    QCoreApplication::sendPostedEvents();
    QCOMPARE(tasks.data(SidebarModel::BadgeRole).toInt(), l.open);
}

// Counts recorded at once (a relaunch's index pass takes every kept count as it begins) are taken a
// part a turn: the total comes with the last part, as it would in one turn.
void TestSidebarModel::tasksBadgeTakesCountsRecordedAtOnceAPartATurn()
{
    // The texts may stay in the cache in this test, since it looks at the number of turns and not
    // at what is read.
    LaunchFixture l;
    {
        lifecycle::TaskReconciler before(&l.tasks);
        before.setModelContext(&l.f.context);
        before.indexAllDocuments();
    }
    lifecycle::TaskReconciler reconciler(&l.tasks);
    reconciler.setModelContext(&l.f.context);
    reconciler.expectIndexPass();
    SidebarModel model(&l.f.manager, &l.f.store, l.f.preferences.get());
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    // Set before the counts are handed over, so that the smaller part holds from the first count
    // the model takes.
    model.setCountPart(40);
    model.setOpenTaskCounts(reconciler.openTaskCounts());
    const QPersistentModelIndex tasks = model.indexForSelection(SidebarItemType::tasks());
    // Uses up the turns caused by the setup, so that the loop below counts just those that follow
    // the start of the pass.
    for (int turn = 0; turn < 5; ++turn)
        QCoreApplication::sendPostedEvents();
    QVERIFY(!tasks.data(SidebarModel::BadgeRole).isValid());

    reconciler.startIndexingAllDocuments();
    QCOMPARE(l.known(reconciler.openTaskCounts()), l.documents);
    int turns = 0;
    // Stops as soon as the badge has a value, so the counter ends at the number of turns used. The
    // model has taken 40, 80 and 120 counts after three turns and reaches 150 on the fourth.
    for (; turns < 10 && !tasks.data(SidebarModel::BadgeRole).isValid(); ++turns)
        QCoreApplication::sendPostedEvents();
    // 150 documents, 40 a turn.
    QCOMPARE(turns, 4);
    QCOMPARE(tasks.data(SidebarModel::BadgeRole).toInt(), l.open);
    // Ending the pass must not add to a total that already holds every document.
    reconciler.indexAllDocuments();
    QCoreApplication::sendPostedEvents();
    QCOMPARE(tasks.data(SidebarModel::BadgeRole).toInt(), l.open);
}

// A reconcile on its way reads an edited content anyway: the badge takes the count it records, rather
// than parse the content at each write, and one written with no reconcile coming is counted at once.
void TestSidebarModel::tasksBadgeTakesAnEditsCountFromItsReconcile()
{
    // The clock and the scheduler are replaced before the reconciler is made, so that its delay
    // runs on time the test controls. As they are declared first, they are also destroyed after
    // the objects that use them.
    core::ManualClock clock;
    core::ManualScheduler scheduler{&clock};
    const core::ScopedClock clockGuard{&clock};
    const core::ScopedScheduler schedulerGuard{&scheduler};
    LaunchFixture l;
    lifecycle::TaskReconciler reconciler(&l.tasks);
    reconciler.setModelContext(&l.f.context);
    // Indexes everything before the model exists, so the badge starts from a complete total and
    // later differences come from the edits alone.
    reconciler.indexAllDocuments();
    lifecycle::OpenTaskCounts *counts = reconciler.openTaskCounts();
    SidebarModel model(&l.f.manager, &l.f.store, l.f.preferences.get());
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    model.setOpenTaskCounts(counts);
    const QPersistentModelIndex tasks = model.indexForSelection(SidebarItemType::tasks());
    for (int turn = 0; turn < 5; ++turn)
        QCoreApplication::sendPostedEvents();
    QCOMPARE(tasks.data(SidebarModel::BadgeRole).toInt(), l.open);

    model::Document *edited = l.f.store.documents().first();
    // Documents can share a creation time, so which one comes first is not fixed, and it may hold
    // 1, 2 or 3 open cards. The edits are built on its known count and not on a fixed number.
    const int before = counts->count(edited);
    for (int edit = 1; edit <= 3; ++edit) { // typing: each edit puts the reconcile off
        edited->setContent(cardsWithIds(before + edit, 0));
        // Scheduled before the turn runs, so that the model finds the count expected when it
        // handles the write. It then leaves the content unread and keeps showing the old total.
        reconciler.scheduleReconcile(edited);
        QCoreApplication::sendPostedEvents();
        QVERIFY(!counts->isKnown(edited));
        QCOMPARE(tasks.data(SidebarModel::BadgeRole).toInt(), l.open);
        // Stops one millisecond before the reconcile is due. If an edit did not restart the delay,
        // the first reconcile would run during the second advance, and the badge read after the
        // third edit would no longer be the old total.
        scheduler.advance(lifecycle::TaskReconciler::debounceDelayMs - 1);
    }
    // The last millisecond lets the reconcile run. It reads the third content, which has 3 more
    // open cards than the document had at first, and the badge follows without an event turn.
    scheduler.advance(1);
    QVERIFY(!counts->isExpected(edited));
    QCOMPARE(tasks.data(SidebarModel::BadgeRole).toInt(), l.open + 3);

    // No reconcile is scheduled for this write, so the model counts it on the store's turn. The
    // document is back at its first number of open cards, and the total is back at 300.
    edited->setContent(cardsWithIds(before, 0));
    QCoreApplication::sendPostedEvents();
    QCOMPARE(tasks.data(SidebarModel::BadgeRole).toInt(), l.open);
}

// Moves one document from A to B and then out of both. The counts of the rows concerned must
// follow by updates of those rows, without a reset.
void TestSidebarModel::documentMoveUpdatesWorkspaceCounts()
{
    SidebarFixture f;
    model::Workspace *a = f.workspace(u"A"_s, 0);
    model::Workspace *b = f.workspace(u"B"_s, 1);
    model::Document *moved = f.document(u"d1"_s, a);
    f.document(u"d2"_s, a);
    f.refresh();
    SidebarModel model(&f.manager, &f.store, f.preferences.get());
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QCoreApplication::sendPostedEvents();
    const QPersistentModelIndex aRow = model.indexForWorkspace(a->id());
    const QPersistentModelIndex bRow = model.indexForWorkspace(b->id());
    QSignalSpy changes(&model, &QAbstractItemModel::dataChanged);
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);

    moved->setWorkspace(b);
    QCoreApplication::sendPostedEvents();
    QCOMPARE(aRow.data(SidebarModel::DocumentCountRole).toInt(), 1);
    QCOMPARE(bRow.data(SidebarModel::DocumentCountRole).toInt(), 1);
    // One update for the row that lost the document and one for the row that gained it.
    QCOMPARE(changes.count(), 2);
    // With no new workspace to update, this move adds a single signal for B, which makes three in
    // total.
    moved->setWorkspace(nullptr);
    QCoreApplication::sendPostedEvents();
    QCOMPARE(bRow.data(SidebarModel::DocumentCountRole).toInt(), 0);
    QCOMPARE(changes.count(), 3);
    QCoreApplication::sendPostedEvents();
    QCOMPARE(resets.count(), 0);
}

// The numbers are positions in the test's list of twelve documents. Document 11 is in the trash
// from the start, so the last row can restore it without trashing anything first.
void TestSidebarModel::trashAndRestore_countsEqualAFreshModel_data()
{
    QTest::addColumn<QList<int>>("trashed");
    QTest::addColumn<QList<int>>("restored");
    QTest::newRow("several to the trash") << QList<int>{0, 3, 4, 7} << QList<int>{};
    // Documents 1, 4 and 10 are all that B holds, so its count has to drop to 0. Document 7 is in
    // no workspace and changes just the badge.
    QTest::newRow("a whole workspace to the trash") << QList<int>{1, 4, 7, 10} << QList<int>{};
    QTest::newRow("to the trash, some back") << QList<int>{0, 2, 5, 9} << QList<int>{2, 9};
    QTest::newRow("back from the trash of the start") << QList<int>{} << QList<int>{11};
}

// The workspaces' counts and the Tasks badge after a trash and a restore equal those of a model made
// afresh on the store, and the rows stay (no reset).
void TestSidebarModel::trashAndRestore_countsEqualAFreshModel()
{
    QFETCH(QList<int>, trashed);
    QFETCH(QList<int>, restored);
    SidebarFixture f;
    const QList<model::Workspace *> workspaces{f.workspace(u"A"_s, 0), f.workspace(u"B"_s, 1),
                                               f.workspace(u"C"_s, 2)};
    QList<model::Document *> documents;
    // Documents 3, 7 and 11 are in no workspace, and the others go to A, B and C by their number
    // modulo 3. That gives A 0, 6 and 9, B 1, 4 and 10, and C 2, 5 and 8. Even numbers get one
    // open card and odd numbers two.
    for (int i = 0; i < 12; ++i)
        documents.append(f.document(u"d"_s + QString::number(i), i % 4 == 3 ? nullptr : workspaces.at(i % 3),
                                    taskDocument(1 + i % 2, 1)));
    documents.at(11)->setIsTrashed(true);
    f.refresh();
    SidebarModel model(&f.manager, &f.store, f.preferences.get());
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QCoreApplication::sendPostedEvents();
    // Six documents with one open card and six with two make 18. The trashed document 11 takes its
    // two away, which leaves 16.
    QCOMPARE(model.openTaskCount(), 16);
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);

    QList<model::Document *> toTrash;
    for (int i : trashed)
        toTrash.append(documents.at(i));
    // The documents go to the trash in one call, and the row with nothing to trash skips it.
    // Restoring is done one document at a time.
    if (!toTrash.isEmpty())
        f.manager.moveToTrash(toTrash);
    QCoreApplication::sendPostedEvents();
    for (int i : restored)
        f.manager.restoreFromTrash(documents.at(i));
    QCoreApplication::sendPostedEvents();
    // The second turn delivers what the first one may have posted, so that the model has settled
    // before it is compared.
    QCoreApplication::sendPostedEvents();

    // Built from the store as it is now, so it has no updates behind it. A difference to the older
    // model would mean that its step-by-step changes have drifted.
    SidebarModel fresh(&f.manager, &f.store, f.preferences.get());
    QCoreApplication::sendPostedEvents();
    QCOMPARE(model.openTaskCount(), fresh.openTaskCount());
    for (const model::Workspace *workspace : workspaces)
        QCOMPARE(model.indexForWorkspace(workspace->id()).data(SidebarModel::DocumentCountRole).toInt(),
                 fresh.indexForWorkspace(workspace->id()).data(SidebarModel::DocumentCountRole).toInt());
    // Compares the raw values, so a badge that is missing in one model and present in the other is
    // a difference too.
    QCOMPARE(model.indexForSelection(SidebarItemType::tasks()).data(SidebarModel::BadgeRole),
             fresh.indexForSelection(SidebarItemType::tasks()).data(SidebarModel::BadgeRole));
    QCOMPARE(resets.count(), 0);
}

// Provides main() with the application object and runs the class. The moc include after it is
// needed because the Q_OBJECT class is declared in a source file and not in a header.
QTEST_MAIN(TestSidebarModel)
#include "tst_sidebarmodel.moc"
