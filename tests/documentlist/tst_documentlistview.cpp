// Document list view: clicks with modifiers on rows, the context menu's two forms, favourite and
// pin toggles (saved, and the exact "updateDocumentView" message), moves between owners under the
// ownership rule, creation, trash and the empty state.
#include "documentlistfixture.h"
#include "../support/blankframes.h"

#include <lifecycle/documentmanager.h>
#include <core/executor.h>
#include <core/scheduler.h>
#include <documentlist/documentlistmodel.h>
#include <documentlist/documentlistview.h>
#include <model/ownertype.h>

#include <QAbstractItemModelTester>
#include <QScrollBar>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPushButton>
#include <model/accessgrant.h>

#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

using namespace tolvu;
using namespace doclisttest;
using namespace Qt::StringLiterals;
using documentlist::DocumentListModel;
using documentlist::DocumentListView;
using model::Document;
using sidebar::SidebarItemType;

namespace {

// Separators come out as "---", so one comparison of string lists checks the entries, their order
// and their grouping. An entry with a submenu shows only its own text; the submenu's entries need
// a second call.
QStringList actionTexts(const QMenu *menu)
{
    QStringList texts;
    for (const QAction *action : menu->actions())
        texts.append(action->isSeparator() ? QStringLiteral("---") : action->text());
    return texts;
}

} // namespace

// Qt Test runs init() before and cleanup() after each test function, and for a data-driven test
// around each data row. A test may therefore trash, move or delete documents freely, because the
// next one starts from a new environment and view.
class TestDocumentListView final : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void rowClicks_followModifiers_data();
    void rowClicks_followModifiers();
    void doubleClick_selectsAndOpens();
    void contextMenu_severalForm_onlyTrashWithCount();
    void contextMenu_singleForm_items();
    void contextMenu_moveSubmenu_data();
    void contextMenu_moveSubmenu();
    void contextMenu_trashOnlyWhereTheUserMayChange_data();
    void contextMenu_trashOnlyWhereTheUserMayChange();
    void toggleFlag_savesAndSendsOneFlag_data();
    void toggleFlag_savesAndSendsOneFlag();
    void toggleFlag_withoutRegistry_changesLocallyOnly();
    void moveToTeam_onlyUnderOwnershipRule_data();
    void moveToTeam_onlyUnderOwnershipRule();
    void moveToPersonalLibrary_takesDocumentBack();
    void createDocument_bySelection_data();
    void createDocument_bySelection();
    void trashDocument_fromSingleMenu_keepsOtherSelection();
    void trashSelection_trashesSelectedStoreDocuments();
    void emptyState_favorites();
    void sortMenu_writesPreferenceAndResorts();
    void rows_followTheQuery_data();
    void rows_followTheQuery();
    void placedRows_matchTheWholeListing_data();
    void placedRows_matchTheWholeListing();
    void titleWrite_updatesOnlyItsRow();
    void writesInOneTurn_updateTheRowsOnce();
    void searchTyping_narrowsTheRows();
    void searchOnWorker_rowsStayUntilTheLatestKeysAnswer();
    void searchOnWorker_clearedWhileAsking_showsEveryRow();
    void searchOnWorker_documentWrittenWhileAsking_listedByItsNewText();
    void longList_readsAndMeasuresOnlyTheRowsInView();
    void editedRowMovedIntoView_listLaidOutOnce();
    void previewWriteInView_movesTheRowsBelowByItsGrowth_data();
    void previewWriteInView_movesTheRowsBelowByItsGrowth();
    void trashingScatteredRows_removesThemWithoutABlankFrame();
    void trashingNeighbouringRows_removesThemAsOneRun();
    void rowDates_followEveryMinute();
    void title_followsRenameOfTheSelectedWorkspace();
    void createDocument_reportsTheNewDocument();

private:
    // Replaces the view with a new one on the current environment. Tests that add many documents
    // call it again after init(), so that the list starts from the larger store rather than
    // following the additions.
    void makeView();
    // Where the document's row is, in the list view's viewport; an invalid point when not listed.
    QPoint rowCenter(const Document *document) const;
    QWidget *viewport() const { return m_view->listView()->viewport(); }
    // Row numbers count from 1, as in the titles "Row 1" to "Row 7", while m_docs counts from 0:
    // ids({1, 3}) gives the ids of m_docs.at(0) and m_docs.at(2).
    QSet<QUuid> ids(std::initializer_list<int> rows) const;

    // The view works on the environment's manager and store through plain pointers, and the tester
    // watches the view's model. cleanup() lets go of the three from the last to the first for that
    // reason.
    std::unique_ptr<Environment> m_env;
    std::unique_ptr<DocumentListView> m_view;
    std::unique_ptr<QAbstractItemModelTester> m_tester;
    QList<Document *> m_docs; // r1..r7 in display order (newest first)
    // The fakes are plain members and live through the whole run, unlike the environment, so
    // init() has to clear whatever the previous test left in them.
    testsupport::FakeRegistry m_registry;
    testsupport::FakeCoordinator m_coordinator;
    FakeOrganizations m_organizations;
};

void TestDocumentListView::init()
{
    m_env = std::make_unique<Environment>();
    m_docs.clear();
    // The second argument is the document's age in seconds: Row 1 is 60 seconds old and Row 7 is
    // 420. Under "Date Modified" the index in m_docs is therefore also the row index, which many
    // tests rely on.
    for (int i = 1; i <= 7; ++i)
        m_docs.append(m_env->document(QStringLiteral("Row %1").arg(i), i * 60));
    m_env->saveAndRefresh();
    m_registry.clearCalls();
    // Set anew each time because a test may have taken the registry away from the coordinator, as
    // toggleFlag_withoutRegistry_changesLocallyOnly() does.
    m_coordinator.registry = &m_registry;
    m_coordinator.clearCalls();
    // The list holds plain pointers to teams that an earlier test made in its own environment,
    // which no longer exists.
    m_organizations.teams.clear();
    makeView();
}

void TestDocumentListView::makeView()
{
    // The tester is attached to the model of the view about to be replaced, so it goes before that
    // view does.
    m_tester.reset();
    m_view = std::make_unique<DocumentListView>(m_env->manager.get(), m_env->store.get(), nullptr);
    // In this mode a model that breaks the item model rules, for example by a wrong row count
    // around an insertion, fails whichever test is running at that moment.
    m_tester = std::make_unique<QAbstractItemModelTester>(m_view->rowModel(),
                                                          QAbstractItemModelTester::FailureReportingMode::QtTest);
    m_env->manager->setSyncCoordinator(&m_coordinator);
    m_view->setSyncCoordinator(&m_coordinator);
    m_view->setOrganizationService(&m_organizations);
    // Without a search and with all documents selected, the seven rows are listed in full; tests
    // on another selection change it afterwards.
    m_view->setSidebarSelection(SidebarItemType::allDocuments());
    m_view->resize(420, 700);
    m_view->show();
    // Lists the rows now instead of leaving it to a later turn of the event loop, so that callers
    // can ask for row positions as soon as this returns.
    m_view->refreshRows();
    // The tests send mouse events to the viewport and compare the places of rows, both of which
    // need a window that is really on the screen.
    QVERIFY(QTest::qWaitForWindowExposed(m_view.get()));
}

void TestDocumentListView::cleanup()
{
    // The order is the reverse of the making: first the watcher of the model, then the view that
    // owns the model, then the manager and store the view points to.
    m_tester.reset();
    m_view.reset();
    m_env.reset();
}

QPoint TestDocumentListView::rowCenter(const Document *document) const
{
    // The model is asked for the row each time, since sorting and edits move documents.
    // visualRect() answers in viewport coordinates, which is what QTest::mouseClick() on the
    // viewport expects; a row scrolled out of view gives a point outside it.
    const int row = m_view->rowModel()->rowOf(document);
    if (row < 0)
        return {};
    return m_view->listView()->visualRect(m_view->rowModel()->index(row)).center();
}

QSet<QUuid> TestDocumentListView::ids(std::initializer_list<int> rows) const
{
    QSet<QUuid> result;
    for (int row : rows)
        result.insert(m_docs.at(row - 1)->id());
    return result;
}

// "before" and "after" are row numbers counted from 1, and the modifiers travel as an int because
// the column is declared so; the test turns them back into Qt::KeyboardModifiers.
void TestDocumentListView::rowClicks_followModifiers_data()
{
    QTest::addColumn<QList<int>>("before");
    QTest::addColumn<int>("clicked");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QList<int>>("after");
    QTest::newRow("plain click in a multi-selection") << QList<int>{2, 5} << 3 << int(Qt::NoModifier) << QList<int>{3};
    // The selection may become empty: Ctrl on the last selected row takes it out and puts nothing
    // in its place.
    QTest::newRow("ctrl-click on the only selected row") << QList<int>{4} << 4 << int(Qt::ControlModifier) << QList<int>{};
    QTest::newRow("shift-click with nothing selected") << QList<int>{} << 6 << int(Qt::ShiftModifier) << QList<int>{6};
    // The range runs from the topmost selected row, not from the nearest one. Rows 2 to 7 are
    // filled in; a range from 5 would have given 2, 5, 6, 7 and left out 3 and 4.
    QTest::newRow("shift-click below") << QList<int>{2, 5} << 7 << int(Qt::ShiftModifier)
                                       << QList<int>{2, 3, 4, 5, 6, 7};
    // Upwards the range again ends at the topmost selected row, giving 1 and 2, and row 5 stays
    // selected because a range is added to the selection instead of replacing it.
    QTest::newRow("shift-click above") << QList<int>{2, 5} << 1 << int(Qt::ShiftModifier) << QList<int>{1, 2, 5};
    // With both keys held, Ctrl decides: row 7 alone is added to 2 and 5, and no range is filled
    // in.
    QTest::newRow("ctrl-shift toggles") << QList<int>{2, 5} << 7 << int(Qt::ControlModifier | Qt::ShiftModifier)
                                        << QList<int>{2, 5, 7};
}

void TestDocumentListView::rowClicks_followModifiers()
{
    QFETCH(QList<int>, before);
    QFETCH(int, clicked);
    QFETCH(int, modifiers);
    QFETCH(QList<int>, after);

    QSet<QUuid> start;
    for (int row : before)
        start.insert(m_docs.at(row - 1)->id());
    m_view->setSelectedDocumentIds(start);
    // Made after the starting selection is set, so that only the signal caused by the click is
    // counted.
    QSignalSpy changed(m_view.get(), &DocumentListView::selectedDocumentIdsChanged);

    const QPoint row = rowCenter(m_docs.at(clicked - 1));
    // A click outside the viewport would reach no row, and the cause would be hard to see from the
    // failed selection alone.
    QVERIFY(viewport()->rect().contains(row));
    QTest::mouseClick(viewport(), Qt::LeftButton, Qt::KeyboardModifiers(modifiers), row);

    QSet<QUuid> expected;
    for (int r : after)
        expected.insert(m_docs.at(r - 1)->id());
    QCOMPARE(m_view->selectedDocumentIds(), expected);
    // One click gives one signal carrying the whole new set. A signal per added or removed row
    // would fail here, for example with the five rows that "shift-click below" newly covers or
    // keeps.
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.first().first().value<QSet<QUuid>>(), expected);
}

void TestDocumentListView::doubleClick_selectsAndOpens()
{
    QSignalSpy opened(m_view.get(), &DocumentListView::openDocumentInNewWindowRequested);
    const QPoint row = rowCenter(m_docs.at(2));
    // The single click selects row 3 first. The double click then has to leave that selection as
    // it is and emit the open request once, with the id of the document under the pointer.
    QTest::mouseClick(viewport(), Qt::LeftButton, {}, row);
    QTest::mouseDClick(viewport(), Qt::LeftButton, {}, row);
    QCOMPARE(m_view->selectedDocumentIds(), ids({3}));
    QCOMPARE(opened.count(), 1);
    QCOMPARE(opened.first().first().toUuid(), m_docs.at(2)->id());
}

void TestDocumentListView::contextMenu_severalForm_onlyTrashWithCount()
{
    // Which form the menu takes depends on the clicked document: row 3 belongs to a selection of
    // three, so the menu speaks for all of them.
    m_view->setSelectedDocumentIds(ids({1, 3, 4}));
    // The caller owns the menu that createContextMenu() returns; the unique_ptr deletes it at the
    // end of the test.
    std::unique_ptr<QMenu> menu(m_view->createContextMenu(m_docs.at(2)));
    QCOMPARE(actionTexts(menu.get()), QStringList{QStringLiteral("Move 3 to Trash")});

    // An unselected row in the same situation gets the full single-document menu.
    std::unique_ptr<QMenu> single(m_view->createContextMenu(m_docs.at(5)));
    QVERIFY(actionTexts(single.get()).contains(QStringLiteral("Open in New Window")));
    QVERIFY(actionTexts(single.get()).contains(QStringLiteral("Move to Trash")));
}

void TestDocumentListView::contextMenu_singleForm_items()
{
    // No team at all: no "Move to..." submenu.
    std::unique_ptr<QMenu> plain(m_view->createContextMenu(m_docs.at(0)));
    QCOMPARE(actionTexts(plain.get()), QStringList({u"Open in New Window"_s, u"---"_s, u"Add to Favorites"_s,
                                                    u"Pin"_s, u"---"_s, u"Move to Trash"_s}));

    // The two flags are set on the document directly, and a second menu is built, because the
    // texts are checked against the flags as they stand when a menu is made.
    m_docs.at(0)->setIsFavorite(true);
    m_docs.at(0)->setIsPinned(true);
    std::unique_ptr<QMenu> flagged(m_view->createContextMenu(m_docs.at(0)));
    QCOMPARE(actionTexts(flagged.get()),
             QStringList({u"Open in New Window"_s, u"---"_s, u"Remove from Favorites"_s, u"Unpin"_s, u"---"_s,
                          u"Move to Trash"_s}));

    // Without an organisation service there is no submenu either.
    m_view->setOrganizationService(nullptr);
    std::unique_ptr<QMenu> noService(m_view->createContextMenu(m_docs.at(1)));
    QVERIFY(!actionTexts(noService.get()).contains(QStringLiteral("Move to...")));
}

// Each row names an owner and states which targets the submenu lists and whether it can be used. A
// disabled submenu still lists its targets, so the two are checked apart.
void TestDocumentListView::contextMenu_moveSubmenu_data()
{
    QTest::addColumn<QString>("owner");
    QTest::addColumn<QStringList>("items");
    QTest::addColumn<bool>("enabled");
    QTest::newRow("own document lists every team") << "me" << QStringList({u"Design"_s, u"Sales"_s}) << true;
    // A document already owned by a team is offered the way back to the personal library and the
    // remaining teams; moving it to the team it is in would change nothing.
    QTest::newRow("team document: personal library first, its team left out")
        << "design" << QStringList({u"Personal Library"_s, u"---"_s, u"Sales"_s}) << true;
    QTest::newRow("someone else's document cannot be moved")
        << "other" << QStringList({u"Design"_s, u"Sales"_s}) << false;
    // What counts is the role in the team that owns the document. The user is only a member of
    // Sales, so the submenu is disabled, whereas Sales as a target is offered in the rows above.
    QTest::newRow("team where the user is a member only")
        << "sales" << QStringList({u"Personal Library"_s, u"---"_s, u"Design"_s}) << false;
}

void TestDocumentListView::contextMenu_moveSubmenu()
{
    QFETCH(QString, owner);
    QFETCH(QStringList, items);
    QFETCH(bool, enabled);

    m_env->signIn(QStringLiteral("me"));
    model::Organization *design = m_env->team(QStringLiteral("Design"), QStringLiteral("me"), model::TeamRole::admin);
    model::Organization *sales = m_env->team(QStringLiteral("Sales"), QStringLiteral("me"), model::TeamRole::member);
    m_organizations.teams = {design, sales};
    Document *document = m_docs.at(0);
    // "me" and "other" are used as user ids just as they stand. The other two values pick a team,
    // whose id is known only once the team has been made.
    if (owner == u"me" || owner == u"other") {
        document->setOwnerId(owner);
    } else {
        document->setOwnerType(QStringLiteral("organization"));
        // A team as owner is stored as its id in lower-case text; moveToTeam() and
        // createDocument() are checked against the same form further down.
        document->setOwnerId(core::uuidTextLower(owner == u"design" ? design->id() : sales->id()));
    }

    std::unique_ptr<QMenu> menu(m_view->createContextMenu(document));
    QAction *move = actionNamed(menu.get(), QStringLiteral("Move to..."));
    QVERIFY(move && move->menu());
    QCOMPARE(actionTexts(move->menu()), items);
    QCOMPARE(move->menu()->isEnabled(), enabled);
    // Someone else's document, shared with no right to change it, is not offered to the trash.
    QStringList expected{u"Open in New Window"_s, u"---"_s, u"Add to Favorites"_s, u"Pin"_s, u"---"_s, u"Move to..."_s};
    // Without the trash entry its separator is missing too, so that the menu for someone else's
    // document ends with "Move to...".
    if (owner != u"other")
        expected << u"---"_s << u"Move to Trash"_s;
    QCOMPARE(actionTexts(menu.get()), expected);
}

// The owner column has two kinds of value: a user id, or a text beginning with "team" whose ending
// picks the role the user has in that team. The grant is the role under which another's document
// is shared with the user.
void TestDocumentListView::contextMenu_trashOnlyWhereTheUserMayChange_data()
{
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

// As the share sheet and the sidebar's menus: only what the role allows, in the single and the several form.
void TestDocumentListView::contextMenu_trashOnlyWhereTheUserMayChange()
{
    QFETCH(QString, owner);
    QFETCH(QString, grant);
    QFETCH(bool, offered);
    m_env->signIn(QStringLiteral("me"));
    Document *document = m_docs.at(0);
    if (owner.startsWith(u"team")) {
        model::Organization *team = m_env->team(QStringLiteral("Design"), QStringLiteral("me"),
                                                owner.endsWith(u"guest") ? model::TeamRole::guest : model::TeamRole::member);
        document->setOwnerType(QStringLiteral("organization"));
        document->setOwnerId(core::uuidTextLower(team->id()));
    } else {
        document->setOwnerId(owner);
    }
    // Only a document of another user gets a grant. Its own owner and a team's members have their
    // rights from ownership and membership alone.
    if (!grant.isEmpty())
        m_env->context->insert(new model::AccessGrant(document->id(), QStringLiteral("document"), QStringLiteral("me"),
                                                      QStringLiteral("user"), grant, QStringLiteral("other")));
    QVERIFY(m_env->context->save());

    std::unique_ptr<QMenu> menu(m_view->createContextMenu(document));
    QCOMPARE(actionTexts(menu.get()).contains(u"Move to Trash"_s), offered);
    // Leaving out the trash entry must take the separator before it along, or the menu would end
    // in a bare line.
    QVERIFY(!actionTexts(menu.get()).constLast().startsWith(u"---"_s));

    // The second document is ownerless and may be trashed, so the several form has one entry that
    // always applies and one that depends on the data row.
    m_view->setSelectedDocumentIds({document->id(), m_docs.at(1)->id()});
    std::unique_ptr<QMenu> several(m_view->createContextMenu(document));
    // The count covers only what may be trashed: two documents selected with one shared to view
    // read "Move 1 to Trash".
    QCOMPARE(actionTexts(several.get()), QStringList{offered ? u"Move 2 to Trash"_s : u"Move 1 to Trash"_s});
    // Triggering has to keep to the same limit as the count: the protected document stays where it
    // is although it is part of the selection.
    several->actions().constFirst()->trigger();
    QCOMPARE(document->isTrashed(), offered);
    QVERIFY(m_docs.at(1)->isTrashed());
}

void TestDocumentListView::toggleFlag_savesAndSendsOneFlag_data()
{
    QTest::addColumn<bool>("favorite");
    QTest::newRow("favourite") << true;
    QTest::newRow("pin") << false;
}

void TestDocumentListView::toggleFlag_savesAndSendsOneFlag()
{
    QFETCH(bool, favorite);
    // The oldest document stands last, so its arrival at the top shows that the toggle counted as
    // an edit. With Row 1 the order would look the same either way.
    Document *oldest = m_docs.at(6);
    // Kept as a value, because the document is looked up by it in a second context after the first
    // has been closed.
    const QUuid id = oldest->id();
    std::unique_ptr<QMenu> menu(m_view->createContextMenu(oldest));
    QAction *toggle = actionNamed(menu.get(), favorite ? QStringLiteral("Add to Favorites") : QStringLiteral("Pin"));
    QVERIFY(toggle);
    // Moves the clock on before the toggle, so that the new modification date differs from every
    // date set up by init().
    m_env->clock.advance(1000);
    toggle->trigger();

    const QString flag = favorite ? QStringLiteral("isFavorite") : QStringLiteral("isPinned");
    QCOMPARE(m_registry.sent().size(), 1);
    // The whole object is compared, so a message that also carried the flag which was not toggled
    // would fail. The document id goes out as core::uuidText() writes it.
    QCOMPARE(m_registry.sent().first(),
             QJsonObject({{u"type"_s, u"updateDocumentView"_s},
                          {u"view"_s, QJsonObject({{u"documentId"_s, core::uuidText(id)}, {flag, true}})}}));
    // Saved as an edit: stamped, announced, and first under "Date Modified".
    QCOMPARE(oldest->updatedAt(), m_env->clock.now());
    QVERIFY(oldest->isDirty());
    QCOMPARE(m_coordinator.argumentsOf<QUuid>(QStringLiteral("documentUpdated")), QList<QUuid>{id});
    QCOMPARE(m_view->displayedDocuments().first(), oldest);

    // The flag is in the store file.
    menu.reset();
    // Everything working on the store file is closed first, the users before what they use. The
    // new context then has to read the flag from the file and cannot find it in memory.
    m_view.reset();
    m_env->store.reset();
    m_env->manager.reset();
    m_env->context.reset();
    auto reopened = std::make_unique<model::ModelContext>();
    QVERIFY(reopened->open(m_env->storePath()).ok());
    Document *stored = reopened->firstWithId<Document>(id);
    QVERIFY(stored);
    QCOMPARE(favorite ? stored->isFavorite() : stored->isPinned(), true);
}

void TestDocumentListView::toggleFlag_withoutRegistry_changesLocallyOnly()
{
    // Two stages are covered: a coordinator without a registry, then no coordinator at all. In
    // both the flag changes locally and nothing is sent.
    m_coordinator.registry = nullptr;
    m_view->toggleDocumentFlag(m_docs.at(0), DocumentListView::DocumentFlag::IsFavorite);
    QVERIFY(m_docs.at(0)->isFavorite());
    QVERIFY(m_registry.sent().isEmpty());
    // Only the view loses its coordinator here; the manager keeps the one given to it in
    // makeView().
    m_view->setSyncCoordinator(nullptr);
    // The second call turns the flag off again, since toggling inverts the present value instead
    // of setting a given one.
    m_view->toggleDocumentFlag(m_docs.at(0), DocumentListView::DocumentFlag::IsFavorite);
    QVERIFY(!m_docs.at(0)->isFavorite());
}

// The rule in short: a document may be moved by its own user, by an admin of the team that owns
// it, and by anyone signed in when it has no owner.
void TestDocumentListView::moveToTeam_onlyUnderOwnershipRule_data()
{
    QTest::addColumn<QString>("owner");
    QTest::addColumn<bool>("moved");
    QTest::newRow("own document") << "me" << true;
    QTest::newRow("ownerless document") << "" << true;
    QTest::newRow("someone else's document") << "other" << false;
    QTest::newRow("document of a team the user administers") << "admin-team" << true;
    QTest::newRow("document of a team the user only belongs to") << "member-team" << false;
}

void TestDocumentListView::moveToTeam_onlyUnderOwnershipRule()
{
    QFETCH(QString, owner);
    QFETCH(bool, moved);

    m_env->signIn(QStringLiteral("me"));
    model::Organization *adminTeam = m_env->team(QStringLiteral("A"), QStringLiteral("me"), model::TeamRole::admin);
    model::Organization *memberTeam = m_env->team(QStringLiteral("M"), QStringLiteral("me"), model::TeamRole::member);
    // The user is a plain member of the target in each row, so the outcome depends on the right
    // over the document alone, not on a role in the team that receives it.
    model::Organization *target = m_env->team(QStringLiteral("T"), QStringLiteral("me"), model::TeamRole::member);
    model::Workspace *workspace = m_env->workspace(QStringLiteral("W"));
    Document *document = m_docs.at(0);
    // The workspace is set in every row because it tells the two outcomes apart: a move clears it,
    // a refusal leaves it.
    document->setWorkspace(workspace);
    if (owner == u"admin-team" || owner == u"member-team") {
        document->setOwnerType(QStringLiteral("organization"));
        document->setOwnerId(core::uuidTextLower(owner == u"admin-team" ? adminTeam->id() : memberTeam->id()));
    } else if (!owner.isEmpty()) {
        document->setOwnerId(owner);
    }
    m_env->saveAndRefresh();
    // Optional, since the ownerless row never sets an owner; a refused move is compared with
    // exactly what was there before.
    const std::optional<QString> ownerBefore = document->ownerId();

    // The return value tells whether the document moved, and the lines below check that the data
    // agree with it in both cases.
    QCOMPARE(m_view->moveToTeam(document, target), moved);
    if (moved) {
        QCOMPARE(document->ownerId(), core::uuidTextLower(target->id()));
        QCOMPARE(document->ownerType(), QStringLiteral("organization"));
        QCOMPARE(document->workspace(), nullptr);
        QVERIFY(document->isDirty());
        // The move saves by itself: the test calls no save after it, and the context must have
        // nothing left to write.
        QVERIFY(!m_env->context->hasChanges());
    } else {
        QCOMPARE(document->ownerId(), ownerBefore);
        QCOMPARE(document->workspace(), workspace);
    }
}

void TestDocumentListView::moveToPersonalLibrary_takesDocumentBack()
{
    m_env->signIn(QStringLiteral("me"));
    model::Organization *team = m_env->team(QStringLiteral("A"), QStringLiteral("me"), model::TeamRole::owner);
    model::Workspace *workspace = m_env->workspace(QStringLiteral("W"));
    Document *document = m_docs.at(0);
    document->setWorkspace(workspace);
    document->setOwnerType(QStringLiteral("organization"));
    document->setOwnerId(core::uuidTextLower(team->id()));
    m_env->saveAndRefresh();
    m_view->setSelectedDocumentIds(ids({1}));

    QVERIFY(m_view->moveToPersonalLibrary(document));
    QCOMPARE(document->ownerType(), QStringLiteral("user"));
    QCOMPARE(document->ownerId(), std::optional<QString>(QStringLiteral("me")));
    // Unlike a move to a team, which clears the workspace, the way back to the personal library
    // leaves the document in the workspace it was in.
    QCOMPARE(document->workspace(), workspace);
    // The moved document was selected and still is; the move must not drop it from the selection.
    QCOMPARE(m_view->selectedDocumentIds(), ids({1}));
    QVERIFY(!m_env->context->hasChanges());
}

void TestDocumentListView::createDocument_bySelection_data()
{
    QTest::addColumn<QString>("selection");
    QTest::newRow("workspace") << "workspace";
    QTest::newRow("team") << "team";
    QTest::newRow("shared workspace") << "sharedWorkspace";
}

void TestDocumentListView::createDocument_bySelection()
{
    QFETCH(QString, selection);
    m_env->signIn(QStringLiteral("me"));
    model::Organization *team = m_env->team(QStringLiteral("A"), QStringLiteral("me"), model::TeamRole::member);
    model::Workspace *workspace = m_env->workspace(QStringLiteral("W"));
    m_env->saveAndRefresh();
    if (selection == u"workspace")
        m_view->setSidebarSelection(SidebarItemType::workspace(workspace->id()));
    else if (selection == u"team")
        m_view->setSidebarSelection(SidebarItemType::team(team->id()));
    else
        m_view->setSidebarSelection(SidebarItemType::sharedWorkspace(workspace->id()));
    // Made after the sidebar selection has changed, so that the count below covers only what the
    // button does.
    QSignalSpy changed(m_view.get(), &DocumentListView::selectedDocumentIdsChanged);

    m_view->newDocumentButton()->click();

    QCOMPARE(changed.count(), 1);
    QCOMPARE(m_view->selectedDocumentIds().size(), 1);
    // The new document becomes the whole selection, which makes the single id in the set the way
    // to find it.
    Document *created = m_env->store->documentWithId(*m_view->selectedDocumentIds().cbegin());
    QVERIFY(created);
    QCOMPARE(created->title(), QStringLiteral("Untitled"));
    if (selection == u"workspace") {
        QCOMPARE(created->workspace(), workspace);
        QVERIFY(m_view->displayedDocuments().contains(created));
    } else if (selection == u"team") {
        QCOMPARE(created->workspace(), nullptr);
        QCOMPARE(created->ownerType(), QStringLiteral("organization"));
        QCOMPARE(created->ownerId(), core::uuidTextLower(team->id()));
        // Rows 1 to 7 belong to no team, so the team's list holds the new document and nothing
        // else.
        QCOMPARE(m_view->displayedDocuments(), QList<Document *>{created});
    } else {
        // With a shared workspace selected, the new document is the user's own and is put into no
        // workspace, in contrast to an ordinary workspace, which receives it.
        QCOMPARE(created->workspace(), nullptr);
        QCOMPARE(created->ownerId(), std::optional<QString>(QStringLiteral("me")));
    }
}

void TestDocumentListView::trashDocument_fromSingleMenu_keepsOtherSelection()
{
    QSignalSpy refreshes(m_env->manager.get(), &lifecycle::DocumentManager::documentManagerDidRefresh);
    m_view->setSelectedDocumentIds(ids({1, 2, 3}));
    // Row 6 is outside the selection of rows 1 to 3, so it gets the single form, and its trash
    // entry acts on that document alone.
    std::unique_ptr<QMenu> menu(m_view->createContextMenu(m_docs.at(5)));
    actionNamed(menu.get(), QStringLiteral("Move to Trash"))->trigger();
    QVERIFY(m_docs.at(5)->isTrashed());
    QCOMPARE(m_view->selectedDocumentIds(), ids({1, 2, 3}));
    QVERIFY(!m_view->displayedDocuments().contains(m_docs.at(5)));
    // One trashing costs one refresh of the manager; a second would mean the same change was
    // worked through twice.
    QCOMPARE(refreshes.count(), 1);
}

void TestDocumentListView::trashSelection_trashesSelectedStoreDocuments()
{
    // A selected document hidden by the search is trashed too; an id of no store document is skipped.
    m_view->setSearchText(QStringLiteral("Row 1"));
    // Row 1 matches the search, row 4 is hidden by it, and the id added next belongs to no
    // document: three ids, one visible row.
    QSet<QUuid> selection = ids({1, 4});
    selection.insert(QUuid::createUuid());
    m_view->setSelectedDocumentIds(selection);
    std::unique_ptr<QMenu> menu(m_view->createContextMenu(m_docs.at(0)));
    // The count takes in all three ids, also the hidden row and the unknown id, although only two
    // documents are trashed in the end.
    QCOMPARE(actionTexts(menu.get()), QStringList{QStringLiteral("Move 3 to Trash")});
    QSignalSpy changed(m_view.get(), &DocumentListView::selectedDocumentIdsChanged);
    menu->actions().first()->trigger();

    QVERIFY(m_docs.at(0)->isTrashed());
    QVERIFY(m_docs.at(3)->isTrashed());
    QVERIFY(!m_docs.at(1)->isTrashed());
    QVERIFY(m_view->selectedDocumentIds().isEmpty());
    // The selection is emptied in one step with one signal, not one id at a time.
    QCOMPARE(changed.count(), 1);
    // Seven documents less rows 1 and 4 leave five in the store's list, so trashed ones are no
    // longer part of it.
    QCOMPARE(m_env->store->documents().size(), 5);
}

void TestDocumentListView::emptyState_favorites()
{
    m_view->setSidebarSelection(SidebarItemType::favorites());
    // Brings the rows up to date without a turn of the event loop, so that the empty view can be
    // checked right away.
    m_view->refreshRows();
    QVERIFY(m_view->displayedDocuments().isEmpty());
    QVERIFY(m_view->emptyView()->isVisible());
    QCOMPARE(m_view->emptyView()->title(), QStringLiteral("No Favorites"));
    QCOMPARE(m_view->emptyView()->description(), QStringLiteral("Star documents to add them to your favorites."));
    QVERIFY(m_view->emptyView()->createButton());
    QCOMPARE(m_view->emptyView()->createButton()->text(), QStringLiteral("Create Document"));
    QCOMPARE(m_view->listTitle(), QStringLiteral("Favorites"));

    QCOMPARE(documentlist::EmptyDocumentListView::contentFor(SidebarItemType::recent()).title,
             QStringLiteral("No Recent Documents"));
    QCOMPARE(documentlist::EmptyDocumentListView::contentFor(std::nullopt).title,
             QStringLiteral("No Documents"));
    // Built without an action, the empty view has no button at all, and createButton() answers
    // null; a caller has to check for that.
    documentlist::EmptyDocumentListView withoutAction(std::nullopt);
    QCOMPARE(withoutAction.createButton(), nullptr);
}

void TestDocumentListView::title_followsRenameOfTheSelectedWorkspace()
{
    model::Workspace *plans = m_env->manager->createWorkspace(
        QStringLiteral("Plans"), QStringLiteral("folder"), QStringLiteral("systemBlue"), nullptr);
    model::Workspace *other = m_env->manager->createWorkspace(
        QStringLiteral("Other"), QStringLiteral("folder"), QStringLiteral("systemBlue"), nullptr);
    // Both workspaces must be in the store's list before one is selected, since the title is taken
    // from the workspace with the selected id.
    m_env->store->refresh();
    m_view->setSidebarSelection(SidebarItemType::workspace(plans->id()));
    QSignalSpy titles(m_view.get(), &DocumentListView::listTitleChanged);
    // Looks for a label showing either name the workspace has in this test. An empty answer means
    // that the heading shows neither, for example after an update that never arrived.
    const auto shownTitle = [this] {
        for (const QLabel *label : m_view->findChildren<QLabel *>()) {
            if (label->text() == QStringLiteral("Plans") || label->text() == QStringLiteral("Roadmap"))
                return label->text();
        }
        return QString();
    };
    QCOMPARE(shownTitle(), QStringLiteral("Plans"));

    // A rename is saved without changing the store's list of workspaces.
    plans->setName(QStringLiteral("Roadmap"));
    m_env->manager->saveWorkspace(plans);
    m_env->store->refresh();
    // The rename is announced once, although both a save and a refresh of the store follow it.
    QCOMPARE(titles.count(), 1);
    QCOMPARE(titles.first().first().toString(), QStringLiteral("Roadmap"));
    QCOMPARE(shownTitle(), QStringLiteral("Roadmap"));

    // Another workspace's rename, or the old one's after the selection moved on, changes nothing.
    other->setName(QStringLiteral("Elsewhere"));
    m_view->setSidebarSelection(SidebarItemType::allDocuments());
    plans->setName(QStringLiteral("Later"));
    // The first signal came from the rename to "Roadmap", the second from selecting all documents.
    // The renames to "Elsewhere" and "Later" add none; the last one also shows that the view
    // stopped following a workspace it no longer displays.
    QCOMPARE(titles.count(), 2);
    QCOMPARE(titles.last().first().toString(), QStringLiteral("All Documents"));
}

void TestDocumentListView::createDocument_reportsTheNewDocument()
{
    QSignalSpy created(m_view.get(), &DocumentListView::documentCreated);
    m_view->newDocumentButton()->click();
    // The signal carries the id, which is the same one that becomes the selection and can be found
    // in the context.
    QCOMPARE(created.count(), 1);
    const QUuid id = created.first().first().toUuid();
    QCOMPARE(m_view->selectedDocumentIds(), QSet<QUuid>{id});
    QVERIFY(m_env->context->firstWithId<Document>(id));
}

void TestDocumentListView::sortMenu_writesPreferenceAndResorts()
{
    // Row 7 is last by modification date; a creation date after kNow puts it first under "Date
    // Created", so the new order cannot be mistaken for the old.
    m_docs.at(6)->setCreatedAt(kNow.addSecs(10));
    QMenu *menu = m_view->sortButton()->menu();
    QCOMPARE(actionTexts(menu), QStringList({u"Date Modified"_s, u"Date Created"_s, u"Title"_s}));
    // The icon marks the order in use: it stands at the first entry now and has to be at the
    // second one, and only there, after the choice.
    QVERIFY(!menu->actions().at(0)->icon().isNull());
    menu->actions().at(1)->trigger();
    // The setting holds the same text as the menu entry.
    QCOMPARE(core::Settings::instance()->string(QStringLiteral("documentSortOrder")), QStringLiteral("Date Created"));
    QCOMPARE(m_view->displayedDocuments().first(), m_docs.at(6));
    // The menu is asked for again from the button, so the check holds whether the view updated the
    // old menu or put a new one in its place.
    QVERIFY(m_view->sortButton()->menu()->actions().at(0)->icon().isNull());
    QVERIFY(!m_view->sortButton()->menu()->actions().at(1)->icon().isNull());
}

void TestDocumentListView::rows_followTheQuery_data()
{
    QTest::addColumn<QString>("change");
    QTest::newRow("pin of the oldest moves it to the top") << "pin";
    QTest::newRow("trash from the menu") << "trash";
    QTest::newRow("sort by title") << "sortTitle";
    QTest::newRow("favourites only") << "favorites";
    QTest::newRow("a favourite while favourites are shown") << "favoriteShown";
    QTest::newRow("new document") << "create";
    QTest::newRow("search, then cleared") << "searchCleared";
}

// Each branch makes one change and then lets the event loop turn. The rows in the model must
// afterwards equal displayedDocuments(), the list that the present selection, search and order
// call for.
void TestDocumentListView::rows_followTheQuery()
{
    QFETCH(QString, change);
    if (change == u"pin") {
        m_env->clock.advance(1000);
        m_view->toggleDocumentFlag(m_docs.at(6), DocumentListView::DocumentFlag::IsPinned);
    } else if (change == u"trash") {
        m_view->trashDocument(m_docs.at(3));
    } else if (change == u"sortTitle") {
        m_docs.at(0)->setTitle(QStringLiteral("Zebra"));
        m_view->setSortOrder(documentlist::DocumentSortOrder::Title);
    } else if (change == u"favorites") {
        m_docs.at(2)->setIsFavorite(true);
        m_view->setSidebarSelection(SidebarItemType::favorites());
    } else if (change == u"favoriteShown") {
        m_view->setSidebarSelection(SidebarItemType::favorites());
        // Lets the empty favourites list settle first. The flag set next then has to bring a row
        // into a list already shown, instead of being found by the first listing.
        QCoreApplication::processEvents();
        m_docs.at(4)->setIsFavorite(true);
    } else if (change == u"create") {
        m_view->createDocument();
    } else {
        m_view->setSearchText(QStringLiteral("Row 2"));
        QCoreApplication::processEvents();
        QCOMPARE(m_view->rowModel()->documents(), QList<Document *>{m_docs.at(1)});
        m_view->setSearchText(QString());
    }
    QCoreApplication::processEvents();
    QCOMPARE(m_view->rowModel()->documents(), m_view->displayedDocuments());
    // The empty view stands in for the list exactly when there is nothing to show, which has to
    // hold after the first favourite arrives as well.
    QCOMPARE(m_view->emptyView()->isVisible(), m_view->displayedDocuments().isEmpty());
}

void TestDocumentListView::placedRows_matchTheWholeListing_data()
{
    QTest::addColumn<QString>("selection");
    QTest::addColumn<documentlist::DocumentSortOrder>("order");
    QTest::addColumn<QString>("search");
    QTest::addColumn<QString>("change");
    // Whether the rows follow the change one document at a time (else they are listed afresh).
    QTest::addColumn<bool>("placed");
    using Order = documentlist::DocumentSortOrder;
    // Takes plain C strings to keep the table readable. Each row gives the selection, order and
    // search in place before the change, the change, and whether it may be followed without
    // listing again.
    const auto row = [](const char *name, const char *selection, Order order, const char *search, const char *change,
                        bool placed) {
        QTest::newRow(name) << QString::fromLatin1(selection) << order << QString::fromLatin1(search)
                            << QString::fromLatin1(change) << placed;
    };
    row("edit moves a row to the top", "all", Order::DateModified, "", "edit", true);
    row("edit, then the store lists again", "all", Order::DateModified, "", "editThenRefresh", true);
    row("two edits in one turn, saved", "all", Order::DateModified, "", "editTwo", true);
    row("edit under date created", "all", Order::DateCreated, "", "edit", true);
    row("edit under title", "all", Order::Title, "", "edit", true);
    row("title under title", "all", Order::Title, "", "title", true);
    row("title to an equal title", "all", Order::Title, "", "sameTitle", true);
    row("modification date equal to another", "all", Order::DateModified, "", "tie", true);
    row("trash", "all", Order::DateModified, "", "trash", true);
    row("three scattered to the trash", "all", Order::DateModified, "", "trashThree", true);
    row("restore", "all", Order::DateModified, "", "restore", true);
    row("new document", "all", Order::Title, "", "create", true);
    row("deleted for good", "all", Order::DateModified, "", "delete", true);
    row("favourite on, favourites shown", "favorites", Order::DateModified, "", "favorite", true);
    row("favourite off, favourites shown", "favorites", Order::Title, "", "unfavorite", true);
    row("into the workspace shown", "workspace", Order::DateModified, "", "intoWorkspace", true);
    row("out of the workspace shown", "workspace", Order::DateCreated, "", "outOfWorkspace", true);
    row("tag of the tag shown", "tag", Order::Title, "", "tag", true);
    row("opened, recent shown", "recent", Order::Title, "", "opened", true);
    row("opened, recent by date", "recent", Order::DateModified, "", "opened", true);
    row("long document", "long", Order::DateModified, "", "long", true);
    row("text comes to match the search", "all", Order::DateModified, "needle", "match", true);
    row("text stops matching the search", "all", Order::DateModified, "needle", "unmatch", true);
    row("team document into a workspace", "team", Order::DateModified, "", "teamIntoWorkspace", true);
    // From here on the question itself changes, by its order, selection or user, or the answer
    // depends on the current time, so placing single documents is not enough and a new listing is
    // expected.
    row("sort changed", "all", Order::DateModified, "", "sort", false);
    row("selection changed", "all", Order::DateModified, "", "select", false);
    row("the user's scope", "all", Order::DateModified, "", "signIn", false);
    row("recently edited moves with the clock", "recentlyEdited", Order::DateModified, "", "edit", false);
}

// A change followed one document at a time gives the rows that listing them afresh gives.
void TestDocumentListView::placedRows_matchTheWholeListing()
{
    QFETCH(QString, selection);
    QFETCH(documentlist::DocumentSortOrder, order);
    QFETCH(QString, search);
    QFETCH(QString, change);
    QFETCH(bool, placed);

    model::Workspace *shownWorkspace = m_env->workspace(QStringLiteral("Shown"));
    model::Organization *team = m_env->team(QStringLiteral("Team"), QStringLiteral("member"), model::TeamRole::member);
    // Eight more besides r1..r7: equal titles, favourites, tags, openings, long texts and the search's word.
    for (int i = 0; i < 8; ++i) {
        // These land at indexes 7 to 14 of m_docs, with i = index - 7. "Same" is the title at 7,
        // 10 and 13; the workspace holds 7, 9, 11 and 13; the search's word is in 9 and 12.
        Document *document = m_env->document(i % 3 == 0 ? QStringLiteral("Same") : QStringLiteral("Extra %1").arg(i),
                                             1000 + i * 60, i % 2 == 0 ? shownWorkspace : nullptr);
        document->setIsFavorite(i % 3 == 1);
        document->setTags(i % 2 == 1 ? QStringList{QStringLiteral("t")} : QStringList());
        // The openings lie 0, 200, 400 and 600 seconds before kNow, at indexes 7, 9, 11 and 13.
        if (i % 2 == 0)
            document->setLastOpenedAt(kNow.addSecs(-i * 100));
        // Indexes 7 and 11 get 1500 words, the others 10.
        document->setWordCount(i % 4 == 0 ? 1500 : 10);
        document->setPlainText(i % 3 == 2 ? QStringLiteral("a needle here") : QStringLiteral("nothing"));
        if (i == 7) {
            document->setOwnerType(model::organizationOwnerType);
            document->setOwnerId(core::uuidTextLower(team->id()));
        }
        m_docs.append(document);
    }
    // Not added to m_docs, since it is in no list at first; the "restore" change brings it back.
    Document *trashed = m_env->document(QStringLiteral("Trashed"), 3000, shownWorkspace);
    trashed->setIsTrashed(true);
    trashed->setTrashedAt(kNow);
    m_env->saveAndRefresh();

    const QHash<QString, SidebarItemType> selections{
        {u"all"_s, SidebarItemType::allDocuments()},
        {u"favorites"_s, SidebarItemType::favorites()},
        {u"workspace"_s, SidebarItemType::workspace(shownWorkspace->id())},
        {u"tag"_s, SidebarItemType::tag(u"t"_s)},
        {u"recent"_s, SidebarItemType::recent()},
        {u"long"_s, SidebarItemType::smartFilter(sidebar::SmartFilterType::LongDocuments)},
        {u"recentlyEdited"_s, SidebarItemType::smartFilter(sidebar::SmartFilterType::RecentlyEdited)},
        {u"team"_s, SidebarItemType::team(team->id())},
    };
    m_view->setSortOrder(order);
    m_view->setSidebarSelection(selections.value(selection));
    m_view->setSearchText(search);
    // The set-up has to reach the rows before the count of listings is taken, or its own listing
    // would be charged to the change under test.
    QCoreApplication::processEvents();
    QCOMPARE(m_view->rowModel()->documents(), m_view->displayedDocuments());
    int listings = m_view->listingCount();

    // As the editor writes a document: text, title, count, summary and date, then the delayed save.
    int edits = 0;
    // Writes the fields one after another, as separate changes. The clock moves on with each call
    // and the text carries a running number, so that two edits differ in both date and text.
    const auto edit = [&](Document *document) {
        m_env->clock.advance(1000);
        document->setPlainText(QStringLiteral("typed %1").arg(++edits));
        document->setTitle(document->title() + QStringLiteral("!"));
        document->setWordCount(2);
        document->setSummary(QStringLiteral("typed"));
        document->setUpdatedAt(core::Clock::currentTime());
        document->setIsDirty(true);
    };
    // Index 9 is "Extra 2": in the shown workspace, opened 200 seconds before kNow and containing
    // the search's word. By age it stands between other rows, so it can move in either direction.
    Document *middle = m_docs.at(9);
    if (change == u"edit") {
        edit(middle);
    } else if (change == u"editThenRefresh") {
        edit(middle);
        // The edit is placed first, on its own. The save and the refresh that follow then announce
        // a document already in its place, and must cause neither a second move nor a new listing.
        QCoreApplication::processEvents();
        QCOMPARE(m_view->rowModel()->documents(), m_view->displayedDocuments());
        (void)m_env->manager->saveDocument(middle, lifecycle::SaveOption::Edit);
        m_env->store->refresh();
    } else if (change == u"editTwo") {
        edit(middle);
        edit(m_docs.at(3));
        // No turn of the event loop lies between the two edits, so both reach the rows in the same
        // update.
        m_env->saveAndRefresh();
    } else if (change == u"title") {
        middle->setTitle(QStringLiteral("Aardvark"));
    } else if (change == u"sameTitle") {
        // Makes a fourth "Same" beside indexes 7, 10 and 13. Placing it must break the tie just as
        // a full listing does, or the two orders differ.
        middle->setTitle(QStringLiteral("Same"));
    } else if (change == u"tie") {
        // Gives the document the date of Row 3, which tests the order among equal dates in the
        // same way.
        middle->setUpdatedAt(m_docs.at(2)->updatedAt());
    } else if (change == u"trash") {
        m_env->manager->moveToTrash(middle);
        m_env->store->refresh();
    } else if (change == u"trashThree") {
        m_env->manager->moveToTrash(QList<Document *>{m_docs.at(1), middle, m_docs.at(13)});
        m_env->store->refresh();
    } else if (change == u"restore") {
        m_env->manager->restoreFromTrash(trashed);
        m_env->store->refresh();
    } else if (change == u"create") {
        // Falls between the titles beginning with "Extra" and those beginning with "Row", so under
        // the title order it enters in the middle and not at an end.
        m_env->document(QStringLiteral("Middle of the alphabet"), 30);
        m_env->saveAndRefresh();
    } else if (change == u"delete") {
        m_env->manager->permanentlyDelete(middle);
        m_env->store->refresh();
    } else if (change == u"favorite") {
        m_docs.at(2)->setIsFavorite(true);
    } else if (change == u"unfavorite") {
        m_docs.at(8)->setIsFavorite(false);
    } else if (change == u"intoWorkspace") {
        m_docs.at(4)->setWorkspace(shownWorkspace);
    } else if (change == u"outOfWorkspace") {
        m_docs.at(7)->setWorkspace(nullptr);
    } else if (change == u"tag") {
        // One document gains the tag and another loses it in the same turn: an arrival and a
        // departure in one update.
        m_docs.at(5)->setTags({QStringLiteral("t")});
        m_docs.at(8)->setTags({});
    } else if (change == u"opened") {
        // An opening 150 seconds before kNow lies between the existing ones at 0 and 200 seconds,
        // so Row 6 joins the recent documents among the others.
        m_docs.at(5)->setLastOpenedAt(kNow.addSecs(-150));
        m_docs.at(7)->setLastOpenedAt(kNow);
    } else if (change == u"long") {
        // Row 4 rises from a short text to 1001 words and index 7 falls from 1500 to 1000. The two
        // counts are one apart, so single placing and full listing have to draw the same line
        // between them.
        m_docs.at(3)->setWordCount(1001);
        m_docs.at(7)->setWordCount(1000);
    } else if (change == u"match") {
        m_docs.at(2)->setPlainText(QStringLiteral("the Needle"));
    } else if (change == u"unmatch") {
        m_docs.at(9)->setPlainText(QStringLiteral("gone"));
    } else if (change == u"teamIntoWorkspace") {
        m_docs.at(14)->setWorkspace(shownWorkspace);
    } else if (change == u"sort") {
        m_view->setSortOrder(documentlist::DocumentSortOrder::Title);
    } else if (change == u"select") {
        m_view->setSidebarSelection(SidebarItemType::favorites());
    } else if (change == u"signIn") {
        // Documents of another owner, listed while nobody is signed in, leave at once.
        for (int i : {2, 4, 5})
            m_docs.at(i)->setOwnerId(QStringLiteral("someone else"));
        (void)m_env->context->save();
        QCoreApplication::processEvents();
        // Counted again here, because the change of owners has been shown by now and only the
        // listing caused by the sign-in is to be compared.
        listings = m_view->listingCount();
        m_env->signIn(QStringLiteral("member"));
        m_env->store->refresh();
    }
    QCoreApplication::processEvents();
    QCOMPARE(m_view->rowModel()->documents(), m_view->displayedDocuments());
    // An unchanged count means that the rows were placed one document at a time; a higher one
    // means a new listing. The comparison above proves the rows right, this one proves how they
    // were reached.
    QCOMPARE(m_view->listingCount() == listings, placed);
}

void TestDocumentListView::titleWrite_updatesOnlyItsRow()
{
    DocumentListModel *model = m_view->rowModel();
    QSignalSpy changed(model, &QAbstractItemModel::dataChanged);
    QSignalSpy layout(model, &QAbstractItemModel::layoutChanged);
    QSignalSpy moved(model, &QAbstractItemModel::rowsMoved);
    QSignalSpy reset(model, &QAbstractItemModel::modelReset);
    // The order is by modification date, which this write leaves alone, so the fourth document
    // keeps row index 3.
    m_docs.at(3)->setTitle(QStringLiteral("Renamed"));
    QCoreApplication::processEvents();

    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.first().at(0).toModelIndex().row(), 3);
    QCOMPARE(changed.first().at(1).toModelIndex().row(), 3);
    // The title sets no row's height.
    QVERIFY(!changed.first().at(2).value<QList<int>>().contains(Qt::SizeHintRole));
    // A layout change, a move or a reset would make the view work through more than the one row,
    // so none of them may occur.
    QCOMPARE(layout.count() + moved.count() + reset.count(), 0);
    QCOMPARE(model->index(3).data().toString(), QStringLiteral("Renamed"));
}

void TestDocumentListView::writesInOneTurn_updateTheRowsOnce()
{
    // What an autosave writes: the oldest document edited now goes to the top.
    DocumentListModel *model = m_view->rowModel();
    QSignalSpy changed(model, &QAbstractItemModel::dataChanged);
    QSignalSpy moved(model, &QAbstractItemModel::rowsMoved);
    Document *edited = m_docs.at(6);
    edited->setTitle(QStringLiteral("Edited"));
    edited->setSummary(QString());
    edited->setContent(QByteArray("{}"));
    edited->setPlainText(QStringLiteral("Edited\nNew text"));
    edited->setWordCount(3);
    edited->setUpdatedAt(kNow);
    edited->setIsDirty(true);
    // The writes only mark the document as changed. Nothing reaches the model before the event
    // loop turns, which is what allows seven writes to become one update.
    QCOMPARE(changed.count() + moved.count(), 0);

    QCoreApplication::processEvents();
    QCOMPARE(moved.count(), 1);
    QCOMPARE(changed.count(), 1);
    QCOMPARE(model->documentAt(0), edited);
    // The new text may change the number of preview lines, so this time the row's height has to be
    // asked again, unlike after a change of title.
    QVERIFY(changed.first().at(2).value<QList<int>>().contains(Qt::SizeHintRole));
    // The first line of the text repeats the title, and the preview begins after it: "Edited\nNew
    // text" gives "New text".
    QCOMPARE(model->index(0).data(DocumentListModel::PreviewRole).toString(), QStringLiteral("New text"));
}

namespace {

// A stored document whose preview is the given text (after its first line).
Document *withText(Environment &env, const QString &title, qint64 secondsAgo, const QString &preview)
{
    Document *document = env.document(title, secondsAgo);
    // Without a preview the text is the title alone, with no line break after it, which gives the
    // lowest kind of row.
    document->setPlainText(title + (preview.isEmpty() ? QString() : u'\n' + preview));
    return document;
}

} // namespace

void TestDocumentListView::longList_readsAndMeasuresOnlyTheRowsInView()
{
    // Above the seven rows: one without a preview, one with a short one, then long ones.
    const QString longText = QStringLiteral("words ").repeated(60);
    for (int i = 0; i < 600; ++i)
        withText(*m_env, QStringLiteral("Long %1").arg(i), 10 + i, longText);
    // Two seconds old, it comes second; "Bare", one second old, is first, and the long ones start
    // at row 2. The height checks below use rows 0, 1 and 2 for that reason.
    withText(*m_env, QStringLiteral("Short"), 2, QStringLiteral("one line"));
    withText(*m_env, QStringLiteral("Bare"), 1, QString());
    m_env->saveAndRefresh();
    // The saved texts leave the store's cache, so that the rows read theirs from the store.
    const qint64 cacheLimit = m_env->context->textCacheLimit();
    m_env->context->setTextCacheLimit(0);
    m_env->context->setTextCacheLimit(cacheLimit);
    makeView();
    QCoreApplication::processEvents();
    DocumentListModel *model = m_view->rowModel();
    QListView *list = m_view->listView();
    // The 600 long documents, "Short", "Bare" and the seven from init().
    QCOMPARE(model->rowCount(), 609);

    // Only the rows on screen (and one either side) were read and measured.
    const int shown = list->indexAt(QPoint(1, list->viewport()->height() - 1)).row() + 1;
    // Rows 0 to 2 must all be in view for the height comparisons, and at least one more with them.
    QVERIFY(shown > 3);
    QVERIFY(model->keptTextCount() >= shown);
    QVERIFY(model->keptTextCount() <= shown + 2);
    // -1 stands for a height never measured; row 600 is far below the viewport.
    QCOMPARE(model->cachedHeight(600), -1);
    // The rows keep their own texts; the store's cache keeps none of what they read.
    QCOMPARE(m_env->context->textCacheBytes(), 0);
    // Rows in view stand at their measured heights, whatever their previews.
    for (int row = 0; row < shown; ++row) {
        const QModelIndex index = model->index(row);
        QCOMPARE(list->visualRect(index).height(),
                 m_view->rowDelegate()->rowHeight(index, list->viewport()->width(), list->font()));
    }
    // No preview is lower than one line, and one line is lower than a long text, so rows in view
    // are not given one common height.
    QVERIFY(list->visualRect(model->index(0)).height() < list->visualRect(model->index(1)).height());
    QVERIFY(list->visualRect(model->index(1)).height() < list->visualRect(model->index(2)).height());

    // Scrolled to the end: the last rows are read then, and no more than they.
    const qsizetype keptBefore = model->keptTextCount();
    list->verticalScrollBar()->setValue(list->verticalScrollBar()->maximum());
    QCoreApplication::processEvents();
    QVERIFY(model->holdsTexts(608));
    // The allowance covers a second viewport of rows and a few at the edges. Reading the rows
    // passed over on the way would exceed it by hundreds.
    QVERIFY(model->keptTextCount() <= keptBefore + shown + 4);
    // A row in the middle was skipped by the jump to the end and must still be unread.
    QVERIFY(!model->holdsTexts(300));
}

void TestDocumentListView::editedRowMovedIntoView_listLaidOutOnce()
{
    // A long list whose oldest document is edited: its row moves to the top with a shorter preview.
    const QString longText = QStringLiteral("words ").repeated(60);
    Document *twoLines = nullptr;
    for (int i = 0; i < 600; ++i)
        twoLines = withText(*m_env, QStringLiteral("Long %1").arg(i), 1000 + i, longText);
    // Far older than the rest, so it starts in the last row, outside the viewport.
    Document *edited = withText(*m_env, QStringLiteral("Edited"), 100'000, longText);
    m_env->saveAndRefresh();
    makeView();
    QCoreApplication::processEvents();
    DocumentListModel *model = m_view->rowModel();
    QListView *list = m_view->listView();
    QCOMPARE(model->rowOf(edited), model->rowCount() - 1);
    // Measured before the counter is read, so that this measurement is not part of the count. The
    // loop left twoLines at the last long document, and each of them has the same preview text.
    const int twoLinesHeight =
        m_view->rowDelegate()->rowHeight(model->index(model->rowOf(twoLines)), list->viewport()->width(), list->font());
    const qint64 hintsBefore = m_view->rowDelegate()->sizeHints();

    edited->setPlainText(QStringLiteral("Edited\none line"));
    edited->setUpdatedAt(kNow);
    QCoreApplication::processEvents();
    // Painting at once forces any layout still pending, which has to be done before heights and
    // counts are compared.
    list->viewport()->repaint();

    QCOMPARE(model->documentAt(0), edited);
    const int height = m_view->rowDelegate()->rowHeight(model->index(0), list->viewport()->width(), list->font());
    QVERIFY(height < twoLinesHeight); // one line of preview, not two
    QCOMPARE(list->visualRect(model->index(0)).height(), height);
    // QRect::bottom() is the last pixel inside the row, so the next row starts one below it;
    // neither a gap nor an overlap may remain from the old height.
    QCOMPARE(list->visualRect(model->index(1)).top(), list->visualRect(model->index(0)).bottom() + 1);
    // One layout of the rows: each row's size asked once (and the rows in view a few times more).
    QVERIFY2(m_view->rowDelegate()->sizeHints() - hintsBefore < model->rowCount() + 100,
             qPrintable(QString::number(m_view->rowDelegate()->sizeHints() - hintsBefore)));
}

void TestDocumentListView::previewWriteInView_movesTheRowsBelowByItsGrowth_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("after");
    QTest::newRow("same height") << QStringLiteral("one line") << QStringLiteral("another line");
    QTest::newRow("taller") << QStringLiteral("one line") << QStringLiteral("words ").repeated(60);
    QTest::newRow("shorter") << QStringLiteral("words ").repeated(60) << QStringLiteral("one line");
    QTest::newRow("preview gone") << QStringLiteral("one line") << QString();
}

void TestDocumentListView::previewWriteInView_movesTheRowsBelowByItsGrowth()
{
    QFETCH(QString, before);
    QFETCH(QString, after);
    // The edited document stays the newest, so only its row's text and height may change.
    Document *edited = withText(*m_env, QStringLiteral("Edited"), 1, before);
    m_env->saveAndRefresh();
    makeView();
    QCoreApplication::processEvents();
    DocumentListModel *model = m_view->rowModel();
    QListView *list = m_view->listView();
    QCOMPARE(model->documentAt(0), edited);
    // The places before the write are kept, since the check is about how far the second row moves
    // and not about a fixed position.
    const QRect firstBefore = list->visualRect(model->index(0));
    const QRect secondBefore = list->visualRect(model->index(1));

    edited->setPlainText(QStringLiteral("Edited") + (after.isEmpty() ? QString() : u'\n' + after));
    // One second newer than before, the document remains the first, and the update contains no
    // move.
    edited->setUpdatedAt(edited->updatedAt().addSecs(1));
    QCoreApplication::processEvents();
    list->viewport()->repaint();

    const int height = m_view->rowDelegate()->rowHeight(model->index(0), list->viewport()->width(), list->font());
    const QString preview = model->index(0).data(DocumentListModel::PreviewRole).toString();
    // Needed beside the next check, because every text starts with an empty string: a preview lost
    // by mistake would pass that one.
    QCOMPARE(preview.isEmpty(), after.isEmpty());
    // The model may cut a long preview short, so it only has to be the beginning of the text
    // written.
    QVERIFY(after.startsWith(preview));
    QCOMPARE(list->visualRect(model->index(0)).height(), height);
    // The second row shifts by exactly the first row's growth: nothing for an equal height, up for
    // a shorter preview, down for a taller one.
    QCOMPARE(list->visualRect(model->index(1)).top(), secondBefore.top() + height - firstBefore.height());
    QCOMPARE(list->visualRect(model->index(1)).height(), secondBefore.height());
}

void TestDocumentListView::trashingScatteredRows_removesThemWithoutABlankFrame()
{
    for (int i = 0; i < 300; ++i)
        withText(*m_env, QStringLiteral("More %1").arg(i), 1000 + i, QStringLiteral("text"));
    m_env->saveAndRefresh();
    makeView();
    QCoreApplication::processEvents();
    DocumentListModel *model = m_view->rowModel();
    // Every other row of the first two hundred: a hundred separate runs.
    QSet<QUuid> chosen;
    // Rows 0, 2, 4 and so on to 198 are chosen, a hundred in all, with a row that stays between
    // any two of them.
    for (int row = 0; row < 200; row += 2)
        chosen.insert(model->documentAt(row)->id());
    m_view->setSelectedDocumentIds(chosen);
    QCoreApplication::processEvents();
    // Row 1 is the first that stays and has to be row 0 afterwards.
    const Document *survivor = model->documentAt(1);
    QSignalSpy resets(model, &QAbstractItemModel::modelReset);
    QSignalSpy removed(model, &QAbstractItemModel::rowsRemoved);
    // Counts the viewport's paints and, among them, those that showed no rows; it is in place
    // before the trashing so that the frames in between are seen.
    testsupport::BlankFrames frames(m_view->listView()->viewport(), m_view->rowDelegate());
    QSignalSpy saves(m_env->context.get(), &model::ModelContext::saved);

    m_view->trashSelection();
    for (int turn = 0; turn < 5; ++turn)
        QCoreApplication::processEvents();

    QCOMPARE(saves.count(), 1); // the hundred together
    QCOMPARE(model->rowCount(), 307 - 100);
    QCOMPARE(model->documentAt(0), survivor);
    QCOMPARE(resets.count(), 0);
    // Each run is announced on its own, and no two chosen rows are neighbours, so there are as
    // many removals as rows.
    QCOMPARE(removed.count(), 100);
    // Without a single paint, the check for blank frames below would pass and prove nothing.
    QVERIFY(frames.paints() > 0);
    QCOMPARE(frames.blank(), 0);
}

// A hundred neighbouring rows to the trash leave as one run, and the rows are the list as shown afresh.
void TestDocumentListView::trashingNeighbouringRows_removesThemAsOneRun()
{
    for (int i = 0; i < 300; ++i)
        withText(*m_env, QStringLiteral("More %1").arg(i), 1000 + i, QStringLiteral("text"));
    m_env->saveAndRefresh();
    makeView();
    QCoreApplication::processEvents();
    DocumentListModel *model = m_view->rowModel();
    QSet<QUuid> chosen;
    // Rows 3 to 102, a hundred without a gap, with rows left above and below them.
    for (int row = 3; row < 103; ++row)
        chosen.insert(model->documentAt(row)->id());
    m_view->setSelectedDocumentIds(chosen);
    QCoreApplication::processEvents();
    QSignalSpy resets(model, &QAbstractItemModel::modelReset);
    QSignalSpy removed(model, &QAbstractItemModel::rowsRemoved);

    m_view->trashSelection();
    for (int turn = 0; turn < 5; ++turn)
        QCoreApplication::processEvents();

    QCOMPARE(model->rowCount(), 307 - 100);
    QCOMPARE(resets.count(), 0);
    // Neighbouring rows are joined into one removal, where the same number of scattered rows takes
    // a hundred.
    QCOMPARE(removed.count(), 1);
    QCOMPARE(model->documents(), m_view->displayedDocuments());
}

void TestDocumentListView::searchTyping_narrowsTheRows()
{
    m_docs.at(4)->setPlainText(QStringLiteral("Row 5\nsomething blue"));
    m_docs.at(5)->setPlainText(QStringLiteral("Row 6\nBlueprint"));
    QCoreApplication::processEvents();
    // Longer texts narrow the rows shown; shorter ones list again.
    const QStringList typed{u"b"_s, u"bl"_s, u"blu"_s, u"bluep"_s, u"blue"_s, u"r"_s, u""_s};
    for (const QString &text : typed) {
        // Goes through the field, as typing does, rather than through setSearchText(), so the way
        // from the field to the search is covered too.
        m_view->searchField()->setText(text);
        QCoreApplication::processEvents();
        QCOMPARE(m_view->searchText(), text);
        // "bluep" leaves only Row 6. The next text, "blue", fits Row 5 again, which narrowing the
        // rows shown could not bring back; the shorter text has to look through all documents.
        QCOMPARE(m_view->rowModel()->documents(), m_view->displayedDocuments());
    }
}

namespace {

// Turns of the event loop enough for an answer handed on and the update of the rows it queues.
void deliverAnswers()
{
    for (int turn = 0; turn < 3; ++turn)
        QCoreApplication::processEvents();
}

} // namespace

void TestDocumentListView::searchOnWorker_rowsStayUntilTheLatestKeysAnswer()
{
    // Holds the questions until the test runs them, which puts the order of the answers in the
    // test's hands. It is declared before the scope that installs it and so outlives that scope.
    core::ManualExecutor worker;
    const core::ScopedExecutor scoped(&worker);
    // Lowers the size from which searches go to the worker, so that seven documents are enough.
    m_view->setBackgroundSearchFrom(1);
    m_docs.at(1)->setPlainText(QStringLiteral("something blue"));
    m_docs.at(2)->setPlainText(QStringLiteral("Blueprint"));
    m_docs.at(3)->setPlainText(QStringLiteral("black"));
    // The worker reads the store and not the documents in memory, so the texts have to be saved
    // before the first question.
    m_env->saveAndRefresh();
    QCoreApplication::processEvents();
    const QList<Document *> all = m_view->rowModel()->documents();
    QCOMPARE(all.size(), 7);

    // Each key asks the worker; the rows shown stay until an answer comes.
    m_view->searchField()->setText(QStringLiteral("bl"));
    QCoreApplication::processEvents();
    QCOMPARE(m_view->rowModel()->documents(), all);
    m_view->searchField()->setText(QStringLiteral("blu"));
    QCoreApplication::processEvents();
    QCOMPARE(m_view->rowModel()->documents(), all);
    // The first question is still waiting: a new key does not withdraw it, so its late answer has
    // to be ignored when it comes.
    QCOMPARE(worker.pendingCount(), 2);

    // The later key's answer is shown; the earlier one, ending after it, never is.
    worker.run(1);
    deliverAnswers();
    // "something blue" and "Blueprint" contain "blu" without regard to case; "black" does not.
    const QList<Document *> blu{m_docs.at(1), m_docs.at(2)};
    QCOMPARE(m_view->rowModel()->documents(), blu);
    QCOMPARE(m_view->displayedDocuments(), blu);
    worker.run(0);
    deliverAnswers();
    QCOMPARE(m_view->rowModel()->documents(), blu);

    // A shorter text lists again with its own answer.
    m_view->searchField()->setText(QStringLiteral("bl"));
    QCoreApplication::processEvents();
    // The narrower rows stay while the shorter text is being asked, just as the full list did
    // before.
    QCOMPARE(m_view->rowModel()->documents(), blu);
    worker.runAll();
    deliverAnswers();
    // "black" contains "bl", so Row 4 returns. It was not among the rows shown, so the answer must
    // come from the whole store.
    QCOMPARE(m_view->rowModel()->documents(), (QList<Document *>{m_docs.at(1), m_docs.at(2), m_docs.at(3)}));
    QCOMPARE(m_view->rowModel()->documents(), m_view->displayedDocuments());
}

void TestDocumentListView::searchOnWorker_clearedWhileAsking_showsEveryRow()
{
    core::ManualExecutor worker;
    const core::ScopedExecutor scoped(&worker);
    m_view->setBackgroundSearchFrom(1);
    m_docs.at(1)->setPlainText(QStringLiteral("something blue"));
    m_env->saveAndRefresh();
    QCoreApplication::processEvents();
    const QList<Document *> all = m_view->rowModel()->documents();

    m_view->searchField()->setText(QStringLiteral("blue"));
    QCoreApplication::processEvents();
    QCOMPARE(worker.pendingCount(), 1);
    m_view->searchField()->clear();
    QCoreApplication::processEvents();
    // An empty search needs no worker: every row is there while the question is still pending.
    QCOMPARE(m_view->rowModel()->documents(), all);
    // The late answer for "blue" names only Row 2 and must not narrow the list, since the field is
    // empty by now.
    worker.runAll();
    deliverAnswers();
    QCOMPARE(m_view->rowModel()->documents(), all);
    QVERIFY(m_view->listView()->isVisible());
}

void TestDocumentListView::searchOnWorker_documentWrittenWhileAsking_listedByItsNewText()
{
    core::ManualExecutor worker;
    const core::ScopedExecutor scoped(&worker);
    m_view->setBackgroundSearchFrom(1);
    m_docs.at(2)->setPlainText(QStringLiteral("a needle"));
    m_env->saveAndRefresh();
    QCoreApplication::processEvents();

    m_view->searchField()->setText(QStringLiteral("needle"));
    QCoreApplication::processEvents();
    // The worker reads the store; then, before its answer is handed on, one document gains the word
    // and another loses it, both saved.
    worker.runAll();
    // The worker has already found Row 3 and not Row 5. Shown as it is, its answer would be wrong
    // twice, so documents written in the meantime have to be checked by their new text.
    m_docs.at(4)->setPlainText(QStringLiteral("needle too"));
    m_docs.at(2)->setPlainText(QStringLiteral("nothing"));
    m_env->saveAndRefresh();
    deliverAnswers();
    QCOMPARE(m_view->rowModel()->documents(), QList<Document *>{m_docs.at(4)});
    QCOMPARE(m_view->rowModel()->documents(), m_view->displayedDocuments());
}

void TestDocumentListView::rowDates_followEveryMinute()
{
    // Runs on the environment's clock, so one advance() moves the time and also fires what falls
    // due within it.
    core::ManualScheduler scheduler(&m_env->clock);
    core::ScopedScheduler scoped(&scheduler);
    // The view from init() was made before this scheduler was in place. A new one is needed whose
    // minute ticker runs on it.
    makeView();
    DocumentListModel *model = m_view->rowModel();
    const auto dateOf = [this, model](int row) {
        return model->index(model->rowOf(m_docs.at(row - 1))).data(DocumentListModel::DateTextRole).toString();
    };
    // Row 1 is 60 seconds old and Row 3 is 180, as init() made them.
    QCOMPARE(dateOf(1), QStringLiteral("1 min. ago"));
    QCOMPARE(dateOf(3), QStringLiteral("3 min. ago"));

    // Each minute every row is told that its date changed, in one signal.
    QSignalSpy changed(model, &QAbstractItemModel::dataChanged);
    scheduler.advance(60'000);
    // The signal spans the first to the last row. One signal per row would mean as many updates of
    // the view each minute.
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.first().at(0).toModelIndex().row(), 0);
    QCOMPARE(changed.first().at(1).toModelIndex().row(), model->rowCount() - 1);
    QVERIFY(changed.first().at(2).value<QList<int>>().contains(DocumentListModel::DateTextRole));
    QCOMPARE(dateOf(1), QStringLiteral("2 min. ago"));
    QCOMPARE(dateOf(3), QStringLiteral("4 min. ago"));
    scheduler.advance(57 * 60'000);
    // One tick from before and 57 now make 58 signals. Row 1 was one minute old at the start and
    // is 59 minutes old at this point, the last value given in minutes.
    QCOMPARE(changed.count(), 58);
    QCOMPARE(dateOf(1), QStringLiteral("59 min. ago"));
    scheduler.advance(60'000);
    QCOMPARE(dateOf(1), QStringLiteral("1 hr. ago"));

    // A save stamps the document: its row tells with the next turn, not at the next minute.
    changed.clear();
    // Stamped with the present time, the document counts from zero again; the scheduler is not
    // moved, so the new text cannot come from the ticker.
    m_docs.at(0)->setUpdatedAt(m_env->clock.now());
    QCoreApplication::processEvents();
    QCOMPARE(dateOf(1), QStringLiteral("0 sec. ago"));
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.first().at(0).toModelIndex().row(), 0);
    // The tester goes first, as in cleanup(), and the view has to go before the scheduler at the
    // top of this function does.
    m_tester.reset();
    m_view.reset(); // its ticker runs on this test's scheduler
}

// Supplies main() with a QApplication, which widgets need. The moc output is included below
// because the class with Q_OBJECT is declared in a source file and not in a header.
QTEST_MAIN(TestDocumentListView)
#include "tst_documentlistview.moc"
