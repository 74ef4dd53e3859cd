// Trash views: day-count texts, the visible documents and their order, "Empty Trash" deleting
// exactly the count its dialog shows, restore and permanent deletion from rows and from the detail.
#include "documentlistfixture.h"

#include <lifecycle/documentmanager.h>
#include <core/scheduler.h>
#include <documentlist/documentlistmodel.h>
#include <documentlist/documentlistview.h>
#include <documentlist/trashviews.h>
#include <model/accessgrant.h>

#include <QAbstractItemModelTester>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

using namespace tolvu;
using namespace doclisttest;
using documentlist::DocumentListModel;
using documentlist::TrashDetailView;
using documentlist::TrashListView;
using documentlist::TrashTexts;
using model::Document;

// Drives the trash list, the trash detail view and their shared text functions against a fresh
// fixture environment with a fixed present time. A typical test creates trashed documents, saves
// and refreshes, builds a shown list, then acts through a button, a row menu or the document
// manager. Results are read at two levels: displayedDocuments() reflects a change at once, while
// the row model catches up when the event loop runs, so row checks after a change follow
// processEvents(). The confirmation dialog is replaced by a callback that records the prompt and
// returns a preset answer, so nothing blocks.
class TestTrashViews final : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void daysLeftText_data();
    void daysLeftText();
    void permanentDeletionText_data();
    void permanentDeletionText();
    void emptyTrashMessage_data();
    void emptyTrashMessage();
    void row_showsDeletedAndDaysLeft_data();
    void row_showsDeletedAndDaysLeft();

    void list_showsOnlyVisibleTrashNewestFirst();
    void list_emptyState_hasNoEmptyTrashButton();
    void emptyTrash_deletesExactlyTheCountShown();
    void emptyTrash_cancel_deletesNothing();
    void emptyTrash_emptiesSelectionBeforeDeleting();
    void emptyTrash_snapshotSurvivesChangesWhileAsking();
    void rowRestore_removesFromSelectionAndLeavesList();
    void rowDeletePermanently_leavesListForGood();
    void trashedElsewhere_appearsAtOnce();
    void trashedTogether_updateTheRowsOnce();
    void trashedDocumentWrites_updateTheirRow();
    void trashOperations_emitRefresh();

    void detail_texts_data();
    void detail_texts();
    void detail_restore_keepsSelectionAndReports();
    void detail_deletePermanently_showsNothingMore();
    void dates_followEveryMinuteAndAgreeBetweenListAndDetail();

private:
    // Makes a document trashed secondsAgo before kNow; without an owner argument it belongs to
    // nobody. Callers that show it in a list call saveAndRefresh() afterwards, since this helper
    // does not save.
    Document *trashed(const QString &title, qint64 secondsAgo, const std::optional<QString> &owner = std::nullopt);
    std::unique_ptr<TrashListView> makeList();

    std::unique_ptr<Environment> m_env;
    // Watches the row model of the list made last; makeList() replaces it, so one test has one
    // tester at a time.
    std::unique_ptr<QAbstractItemModelTester> m_tester;
    // What the replaced dialog was asked, one entry per prompt, as "title|message" unless a test
    // installs its own presenter.
    QStringList m_prompts;
    // Read when the prompt comes up, not when the list is made, so a test may change it after
    // makeList().
    bool m_answer = true;
};

// Qt Test runs this before every test function and every data row, so no documents, prompts or
// answers carry over from one row to the next.
void TestTrashViews::init()
{
    m_env = std::make_unique<Environment>();
    m_prompts.clear();
    m_answer = true;
}

void TestTrashViews::cleanup()
{
    // The lists are locals of the tests and are already gone here; the tester goes before the
    // environment that holds the manager, store and context.
    m_tester.reset();
    m_env.reset();
}

Document *TestTrashViews::trashed(const QString &title, qint64 secondsAgo, const std::optional<QString> &owner)
{
    // The document gets an age one hour greater than its time in the trash: trashed two days ago
    // means a document aged two days and one hour.
    Document *document = m_env->document(title, secondsAgo + kHour);
    document->setIsTrashed(true);
    document->setTrashedAt(kNow.addSecs(-secondsAgo));
    document->setOwnerId(owner);
    return document;
}

std::unique_ptr<TrashListView> TestTrashViews::makeList()
{
    auto list = std::make_unique<TrashListView>(m_env->manager.get(), m_env->store.get(), nullptr);
    // The tester is attached before refreshRows(), so it also checks that refresh. In QtTest mode
    // a broken model contract, such as a wrong row count during an insert, fails the running test.
    m_tester = std::make_unique<QAbstractItemModelTester>(list->rowModel(),
                                                          QAbstractItemModelTester::FailureReportingMode::QtTest);
    // The callback captures this, so a list must not outlive the test object.
    list->setConfirmationPresenter([this](QWidget *, const QString &title, const QString &message) {
        m_prompts.append(title + u'|' + message);
        return m_answer;
    });
    list->resize(420, 600);
    // The list has to be shown: isVisible() on the Empty Trash button is true only when its
    // parents are visible too, and the colour test waits for an exposed window.
    list->show();
    // Several tests read the row model straight after this call without running the event loop, so
    // the rows must be in place on return.
    list->refreshRows();
    return list;
}

// ---- Texts ------------------------------------------------------------------------------------

void TestTrashViews::daysLeftText_data()
{
    QTest::addColumn<int>("days");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("urgent");
    QTest::newRow("0 expires today") << 0 << "Expires today" << true;
    QTest::newRow("1 without s") << 1 << "1 day left" << true;
    QTest::newRow("2") << 2 << "2 days left" << true;
    // The rows for 7 and 8 pin the edge of the urgent range: 7 is the last urgent count and 8 the
    // first that is not.
    QTest::newRow("7 still orange") << 7 << "7 days left" << true;
    QTest::newRow("8 secondary") << 8 << "8 days left" << false;
    QTest::newRow("29") << 29 << "29 days left" << false;
}

void TestTrashViews::daysLeftText()
{
    QFETCH(int, days);
    QFETCH(QString, text);
    QFETCH(bool, urgent);
    QCOMPARE(TrashTexts::daysLeftText(days), text);
    QCOMPARE(TrashTexts::isDaysLeftUrgent(days), urgent);
}

// The two texts differ on purpose of the expectations at zero: daysLeftText(0) gives "Expires
// today", while this one keeps counting and gives "in 0 days".
void TestTrashViews::permanentDeletionText_data()
{
    QTest::addColumn<int>("days");
    QTest::addColumn<QString>("text");
    QTest::newRow("0 has no today case") << 0 << "Will be permanently deleted in 0 days";
    QTest::newRow("1") << 1 << "Will be permanently deleted in 1 day";
    QTest::newRow("12") << 12 << "Will be permanently deleted in 12 days";
}

void TestTrashViews::permanentDeletionText()
{
    QFETCH(int, days);
    QFETCH(QString, text);
    QCOMPARE(TrashTexts::permanentDeletionText(days), text);
}

// The singular and plural forms are both pinned, because the number in this sentence is what the
// user agrees to delete.
void TestTrashViews::emptyTrashMessage_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("text");
    QTest::newRow("one") << 1 << "Are you sure you want to permanently delete 1 document? This cannot be undone.";
    QTest::newRow("three") << 3 << "Are you sure you want to permanently delete 3 documents? This cannot be undone.";
}

void TestTrashViews::emptyTrashMessage()
{
    QFETCH(int, count);
    QFETCH(QString, text);
    QCOMPARE(TrashTexts::emptyTrashMessage(count), text);
}

// Days left are the whole days remaining of 30, rounded down. At 29 days 20 hours, 4 hours remain,
// which gives 0 and "Expires today"; at exactly 29 days one full day remains. Weeks round down as
// well: 29 / 7 gives 4, and both 23 / 7 and 22 / 7 give 3.
void TestTrashViews::row_showsDeletedAndDaysLeft_data()
{
    QTest::addColumn<qint64>("trashedSecondsAgo");
    QTest::addColumn<QString>("deleted");
    QTest::addColumn<QString>("daysLeft");
    QTest::addColumn<bool>("orange");
    QTest::newRow("29 days 20 hours ago: expires today")
        << (29 * kDay + 20 * kHour) << "Deleted 4 weeks ago" << "Expires today" << true;
    QTest::newRow("29 days ago: 1 day") << 29 * kDay << "Deleted 4 weeks ago" << "1 day left" << true;
    QTest::newRow("23 days ago: 7 days") << 23 * kDay << "Deleted 3 weeks ago" << "7 days left" << true;
    QTest::newRow("22 days ago: 8 days") << 22 * kDay << "Deleted 3 weeks ago" << "8 days left" << false;
    QTest::newRow("3 days ago") << 3 * kDay << "Deleted 3 days ago" << "27 days left" << false;
    // The -1 is a marker for "no trash date", not an age; the test turns it into a cleared date.
    QTest::newRow("no trash date: neither text") << qint64(-1) << "" << "" << false;
}

void TestTrashViews::row_showsDeletedAndDaysLeft()
{
    QFETCH(qint64, trashedSecondsAgo);
    QFETCH(QString, deleted);
    QFETCH(QString, daysLeft);
    QFETCH(bool, orange);

    // The marker -1 is clamped to 0 so that the helper gets a usable age; the date it sets is then
    // removed again.
    Document *document = trashed(QStringLiteral("Old"), std::max<qint64>(trashedSecondsAgo, 0));
    if (trashedSecondsAgo < 0)
        document->setTrashedAt(std::nullopt);
    m_env->saveAndRefresh();
    const auto list = makeList();
    QCOMPARE(list->rowModel()->rowCount(), 1);
    const QModelIndex row = list->rowModel()->index(0);
    QCOMPARE(row.data(DocumentListModel::DeletedTextRole).toString(), deleted);
    // Without a trash date the role holds an invalid variant. It is mapped to an empty string
    // here, because toInt() would yield 0 and read as "Expires today".
    const QVariant days = row.data(DocumentListModel::DaysLeftRole);
    QCOMPARE(days.isValid() ? TrashTexts::daysLeftText(days.toInt()) : QString(), daysLeft);

    // The days left are painted in orange when few are left.
    QVERIFY(QTest::qWaitForWindowExposed(list.get()));
    // Only this row's rectangle is grabbed, in viewport coordinates, so colours elsewhere in the
    // window cannot affect the result.
    const QImage image = list->listView()->viewport()->grab(list->listView()->visualRect(row)).toImage();
    bool orangeSeen = false;
    for (int y = 0; y < image.height() && !orangeSeen; ++y) {
        for (int x = 0; x < image.width() && !orangeSeen; ++x) {
            const QColor pixel = image.pixelColor(x, y);
            // A loose range, so that smoothed text edges and small shade changes still match. For
            // example (255, 149, 0) passes, white fails on blue, pure red fails on green, and a
            // mid grey fails on red. One matching pixel ends the search.
            orangeSeen = pixel.red() > 200 && pixel.green() > 90 && pixel.green() < 190 && pixel.blue() < 90;
        }
    }
    QCOMPARE(orangeSeen, orange);
}

// ---- List -------------------------------------------------------------------------------------

void TestTrashViews::list_showsOnlyVisibleTrashNewestFirst()
{
    m_env->signIn(QStringLiteral("me"));
    model::Organization *team = m_env->team(QStringLiteral("Team"), QStringLiteral("me"), model::TeamRole::member);
    Document *mine = trashed(QStringLiteral("Mine"), 2 * kDay, QStringLiteral("me"));
    // A document without an owner is visible to the signed-in user, just like their own.
    Document *ownerless = trashed(QStringLiteral("Ownerless"), 1 * kDay);
    // Trashed most recently of the dated documents, so it would head the list if the visibility
    // filter let it through.
    Document *others = trashed(QStringLiteral("Others"), 3 * kHour, QStringLiteral("someone"));
    Document *grantedDoc = trashed(QStringLiteral("Granted"), 5 * kDay, QStringLiteral("someone"));
    // The grant is the sole reason this document shows: its owner is the same stranger who owns
    // the hidden one.
    m_env->context->insert(new model::AccessGrant(grantedDoc->id(), QStringLiteral("document"), QStringLiteral("me"),
                                                  QStringLiteral("user"), QStringLiteral("editor"),
                                                  QStringLiteral("someone")));
    // Team ownership needs both parts: the owner id is the team's id as lower-case text, and the
    // owner type is set to "organization" below.
    Document *teamDoc = trashed(QStringLiteral("Team doc"), 4 * kDay, core::uuidTextLower(team->id()));
    teamDoc->setOwnerType(QStringLiteral("organization"));
    // Created with age 0 and then stripped of its date, to show that a missing date sorts last
    // rather than as the newest.
    Document *undated = trashed(QStringLiteral("Undated"), 0, QStringLiteral("me"));
    undated->setTrashedAt(std::nullopt);
    Document *alive = m_env->document(QStringLiteral("Alive"), 10);
    alive->setOwnerId(QStringLiteral("me"));
    m_env->saveAndRefresh();

    const auto list = makeList();
    // Ages in this order are 1, 2, 4 and 5 days, then the one without a date. Creation order
    // differs, so the list has to sort to pass.
    QCOMPARE(list->displayedDocuments(), QList<Document *>({ownerless, mine, teamDoc, grantedDoc, undated}));
    QVERIFY(!list->isVisibleToCurrentUser(others));
    QCoreApplication::processEvents();
    QCOMPARE(list->rowModel()->documents(), list->displayedDocuments());

    // Before sign-in is resolved everything shows, as in the document store.
    m_env->store->setIsAuthResolved(false);
    QVERIFY(list->displayedDocuments().contains(others));
}

void TestTrashViews::list_emptyState_hasNoEmptyTrashButton()
{
    m_env->document(QStringLiteral("Alive"), 10);
    m_env->saveAndRefresh();
    const auto list = makeList();
    QVERIFY(list->displayedDocuments().isEmpty());
    QVERIFY(list->showsEmptyState());
    QVERIFY(!list->emptyTrashButton()->isVisible());
    QCOMPARE(list->findChild<QLabel *>(QStringLiteral("emptyTitle"))->text(), QStringLiteral("Trash is Empty"));
    QCOMPARE(list->findChild<QLabel *>(QStringLiteral("emptyDescription"))->text(),
             QStringLiteral("Deleted documents will appear here for 30 days before being permanently removed."));
    // With an empty trash the request must end before the confirmation, so the hidden button is
    // not the only guard.
    list->requestEmptyTrash();
    QVERIFY(m_prompts.isEmpty());
}

void TestTrashViews::emptyTrash_deletesExactlyTheCountShown()
{
    m_env->signIn(QStringLiteral("me"));
    // C has no owner but is visible to "me", so it counts towards the three in the dialog and is
    // deleted with the others.
    const QList<Document *> mine = {trashed(QStringLiteral("A"), kDay, QStringLiteral("me")),
                                    trashed(QStringLiteral("B"), 2 * kDay, QStringLiteral("me")),
                                    trashed(QStringLiteral("C"), 3 * kDay)};
    Document *others = trashed(QStringLiteral("Others"), kDay, QStringLiteral("someone"));
    Document *alive = m_env->document(QStringLiteral("Alive"), 10);
    m_env->saveAndRefresh();
    // The id is copied now because the context holding the document is torn down before the lookup
    // at the end.
    const QUuid othersId = others->id();

    const auto list = makeList();
    QVERIFY(list->emptyTrashButton()->isVisible());
    list->emptyTrashButton()->click();

    QCOMPARE(m_prompts, QStringList{QStringLiteral("Empty Trash|Are you sure you want to permanently delete 3 "
                                                   "documents? This cannot be undone.")});
    for (Document *document : mine)
        QVERIFY(document->isRemoved());
    // Another user's trashed document was not counted and is not deleted.
    QVERIFY(!others->isRemoved());
    QVERIFY(!alive->isRemoved());
    QVERIFY(list->displayedDocuments().isEmpty());

    // A second context reads the same store again, to prove the deletion was saved and not just
    // made in memory. The store, the manager and the first context are closed before it opens.
    auto reopened = std::make_unique<model::ModelContext>();
    m_env->store.reset();
    m_env->manager.reset();
    m_env->context.reset();
    QVERIFY(reopened->open(m_env->storePath()).ok());
    const QList<Document *> stored = reopened->all<Document>();
    // Five documents were created and three deleted, which leaves Others and Alive.
    QCOMPARE(stored.size(), 2);
    QVERIFY(reopened->firstWithId<Document>(othersId));
}

void TestTrashViews::emptyTrash_cancel_deletesNothing()
{
    Document *document = trashed(QStringLiteral("A"), kDay);
    m_env->saveAndRefresh();
    const auto list = makeList();
    list->setSelectedDocumentIds({document->id()});
    m_answer = false;
    list->requestEmptyTrash();
    QCOMPARE(m_prompts.size(), 1);
    QVERIFY(!document->isRemoved());
    // Cancelling must leave the selection as it was, so the selection may be cleared only after
    // the answer is yes.
    QCOMPARE(list->selectedDocumentIds(), QSet<QUuid>{document->id()});
}

void TestTrashViews::emptyTrash_emptiesSelectionBeforeDeleting()
{
    Document *a = trashed(QStringLiteral("A"), kDay);
    Document *b = trashed(QStringLiteral("B"), 2 * kDay);
    m_env->saveAndRefresh();
    const auto list = makeList();
    list->setSelectedDocumentIds({a->id(), b->id()});
    QList<QSet<QUuid>> selectionAtDeletion;
    // Serves as the connection's context object. It is declared after the list and the record it
    // writes to, so it is destroyed first and the lambda cannot run on dead locals.
    QObject observer;
    connect(m_env->manager.get(), &lifecycle::DocumentManager::documentManagerDidRefresh, &observer,
            [&] { selectionAtDeletion.append(list->selectedDocumentIds()); });
    QSignalSpy changed(list.get(), &TrashListView::selectedDocumentIdsChanged);

    list->requestEmptyTrash();

    // Two selected documents, yet one signal: the selection is emptied in a single step, not id by
    // id.
    QCOMPARE(changed.count(), 1);
    QCOMPARE(selectionAtDeletion.size(), 1); // both deleted together
    QVERIFY(selectionAtDeletion.first().isEmpty());
    QVERIFY(a->isRemoved() && b->isRemoved());
}

void TestTrashViews::emptyTrash_snapshotSurvivesChangesWhileAsking()
{
    Document *a = trashed(QStringLiteral("A"), kDay);
    Document *b = trashed(QStringLiteral("B"), 2 * kDay);
    Document *later = m_env->document(QStringLiteral("Later"), 10);
    m_env->saveAndRefresh();
    const auto list = makeList();
    // While the dialog is open another window restores one document and trashes another.
    list->setConfirmationPresenter([&](QWidget *, const QString &, const QString &message) {
        // The presenter runs inside requestEmptyTrash(), so these two calls change the trash after
        // the count was taken and before anything is deleted. Of the counted a and b, only a is
        // still in the trash afterwards and may go.
        m_prompts.append(message);
        m_env->manager->restoreFromTrash(b);
        m_env->manager->moveToTrash(later);
        return true;
    });
    list->requestEmptyTrash();
    QCOMPARE(m_prompts.size(), 1);
    // The leading space keeps a larger number ending in 2, such as "12 documents", from matching.
    QVERIFY(m_prompts.first().contains(QStringLiteral(" 2 documents")));
    QVERIFY(a->isRemoved());
    QVERIFY(!b->isRemoved());
    QVERIFY(!b->isTrashed());
    // Not counted, so not deleted: it stays in the trash for the next look.
    QVERIFY(!later->isRemoved());
    QCOMPARE(list->displayedDocuments(), QList<Document *>{later});
}

void TestTrashViews::rowRestore_removesFromSelectionAndLeavesList()
{
    Document *a = trashed(QStringLiteral("A"), kDay);
    Document *b = trashed(QStringLiteral("B"), 2 * kDay);
    m_env->saveAndRefresh();
    const auto list = makeList();
    list->setSelectedDocumentIds({a->id(), b->id()});
    QSignalSpy changed(list.get(), &TrashListView::selectedDocumentIdsChanged);

    // The caller owns the returned menu; the unique_ptr deletes it at the end of the test.
    std::unique_ptr<QMenu> menu(list->createContextMenu(a));
    QCOMPARE(menu->actions().size(), 3);
    QVERIFY(menu->actions().at(1)->isSeparator());
    actionNamed(menu.get(), QStringLiteral("Restore"))->trigger();

    // Restoring from a row takes just that document out of the selection; the other selected id
    // stays.
    QCOMPARE(list->selectedDocumentIds(), QSet<QUuid>{b->id()});
    QCOMPARE(changed.count(), 1);
    QVERIFY(!a->isTrashed());
    QCOMPARE(list->displayedDocuments(), QList<Document *>{b});
    QCoreApplication::processEvents();
    QCOMPARE(list->rowModel()->rowCount(), 1);
}

void TestTrashViews::rowDeletePermanently_leavesListForGood()
{
    Document *a = trashed(QStringLiteral("A"), kDay);
    Document *b = trashed(QStringLiteral("B"), 2 * kDay);
    m_env->saveAndRefresh();
    const auto list = makeList();
    std::unique_ptr<QMenu> menu(list->createContextMenu(b));
    actionNamed(menu.get(), QStringLiteral("Delete Permanently"))->trigger();
    // The document pointer is still read after the deletion: a deleted document reports
    // isRemoved(), and the tests rely on that.
    QVERIFY(b->isRemoved());
    QCOMPARE(list->displayedDocuments(), QList<Document *>{a});
    QCoreApplication::processEvents();
    QCOMPARE(list->rowModel()->documents(), QList<Document *>{a});
}

void TestTrashViews::trashedElsewhere_appearsAtOnce()
{
    Document *alive = m_env->document(QStringLiteral("Alive"), 10);
    m_env->saveAndRefresh();
    const auto list = makeList();
    QVERIFY(list->displayedDocuments().isEmpty());
    // The change goes through the manager and not the list, so the list has to notice it by
    // itself.
    m_env->manager->moveToTrash(alive);
    QCOMPARE(list->displayedDocuments(), QList<Document *>{alive});
    QCoreApplication::processEvents();
    QCOMPARE(list->rowModel()->rowCount(), 1);
    QVERIFY(list->emptyTrashButton()->isVisible());
}

void TestTrashViews::trashedTogether_updateTheRowsOnce()
{
    Document *old = trashed(QStringLiteral("Old"), kDay);
    QList<Document *> alive;
    for (int i = 0; i < 3; ++i)
        alive.append(m_env->document(QStringLiteral("Alive %1").arg(i), 10 + i));
    m_env->saveAndRefresh();
    const auto list = makeList();
    // Runs updates still waiting from the setup, so the spies below count just what the test
    // causes.
    QCoreApplication::processEvents();
    QSignalSpy inserted(list->rowModel(), &QAbstractItemModel::rowsInserted);
    QSignalSpy reset(list->rowModel(), &QAbstractItemModel::modelReset);
    for (Document *document : alive) {
        // Moves the clock on so that each document gets a later trash date than the one before;
        // with equal dates their order would not be settled.
        m_env->clock.advance(1000);
        m_env->manager->moveToTrash(document);
    }
    QCoreApplication::processEvents();
    // The three newest on top, as one run.
    QCOMPARE(list->rowModel()->documents(), QList<Document *>({alive.at(2), alive.at(1), alive.at(0), old}));
    // The event loop does not run between the three moves, so they reach the model as one
    // insertion above Old. A reset would also give the right rows, but views lose their selection
    // and current item on a reset.
    QCOMPARE(inserted.count(), 1);
    QCOMPARE(reset.count(), 0);
}

void TestTrashViews::trashedDocumentWrites_updateTheirRow()
{
    Document *a = trashed(QStringLiteral("A"), kDay);
    Document *b = trashed(QStringLiteral("B"), 2 * kDay);
    Document *alive = m_env->document(QStringLiteral("Alive"), 10);
    m_env->saveAndRefresh();
    const auto list = makeList();
    QCoreApplication::processEvents();
    QSignalSpy changed(list->rowModel(), &QAbstractItemModel::dataChanged);
    QSignalSpy moved(list->rowModel(), &QAbstractItemModel::rowsMoved);
    // Neither write is followed by a save or refresh, so the rows must follow the changes to the
    // document itself. Only b is in the trash, hence one dataChanged, for row 1 below the newer a.
    b->setTitle(QStringLiteral("B renamed"));
    alive->setTitle(QStringLiteral("Typing elsewhere"));
    QCoreApplication::processEvents();
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.first().at(0).toModelIndex().row(), 1);
    QCOMPARE(list->rowModel()->index(1).data().toString(), QStringLiteral("B renamed"));

    // A newer trash date reorders.
    b->setTrashedAt(kNow);
    QCoreApplication::processEvents();
    // The new order must arrive as a row move, which lets the view keep its state for the row.
    QCOMPARE(moved.count(), 1);
    QCOMPARE(list->rowModel()->documents(), QList<Document *>({b, a}));
}

void TestTrashViews::trashOperations_emitRefresh()
{
    Document *a = m_env->document(QStringLiteral("A"), 10);
    Document *b = m_env->document(QStringLiteral("B"), 20);
    m_env->saveAndRefresh();
    QSignalSpy refreshes(m_env->manager.get(), &lifecycle::DocumentManager::documentManagerDidRefresh);
    m_env->manager->moveToTrash(a);
    QCOMPARE(refreshes.count(), 1);
    m_env->manager->restoreFromTrash(a);
    QCOMPARE(refreshes.count(), 2);
    m_env->manager->moveToTrash(b);
    m_env->manager->permanentlyDelete(b);
    // Two operations since the last check, the move and the permanent deletion, bring the count
    // from 2 to 4.
    QCOMPARE(refreshes.count(), 4);
    // At this point a is restored and b is deleted, so the trash is empty, and the refresh is
    // still expected.
    m_env->manager->emptyTrash();
    QCOMPARE(refreshes.count(), 5);
}

// ---- Detail -----------------------------------------------------------------------------------

void TestTrashViews::detail_texts_data()
{
    QTest::addColumn<qint64>("trashedSecondsAgo");
    QTest::addColumn<QString>("deleted");
    QTest::addColumn<QString>("countdown");
    QTest::newRow("almost expired: 0 days")
        << (29 * kDay + 20 * kHour) << "Deleted 4 weeks ago" << "Will be permanently deleted in 0 days";
    QTest::newRow("one day") << 29 * kDay << "Deleted 4 weeks ago" << "Will be permanently deleted in 1 day";
    QTest::newRow("no date") << qint64(-1) << "" << "";
}

void TestTrashViews::detail_texts()
{
    QFETCH(qint64, trashedSecondsAgo);
    QFETCH(QString, deleted);
    QFETCH(QString, countdown);
    Document *document = trashed(QStringLiteral("Quarterly plan"), std::max<qint64>(trashedSecondsAgo, 0));
    if (trashedSecondsAgo < 0)
        document->setTrashedAt(std::nullopt);
    TrashDetailView detail(document, m_env->manager.get(), nullptr);
    QCOMPARE(detail.titleText(), QStringLiteral("Quarterly plan"));
    QCOMPARE(detail.deletedText(), deleted);
    QCOMPARE(detail.countdownText(), countdown);
}

void TestTrashViews::detail_restore_keepsSelectionAndReports()
{
    Document *document = trashed(QStringLiteral("A"), kDay);
    m_env->saveAndRefresh();
    const auto list = makeList();
    list->setSelectedDocumentIds({document->id()});
    TrashDetailView detail(document, m_env->manager.get(), nullptr);
    QSignalSpy restored(&detail, &TrashDetailView::documentRestored);
    detail.restoreButton()->click();
    QVERIFY(!document->isTrashed());
    QCOMPARE(restored.count(), 1);
    // Unlike a restore from the row menu, one from the detail leaves the list's selection alone,
    // although the document has left the list.
    QCOMPARE(list->selectedDocumentIds(), QSet<QUuid>{document->id()});
    QVERIFY(list->displayedDocuments().isEmpty());
}

void TestTrashViews::detail_deletePermanently_showsNothingMore()
{
    Document *document = trashed(QStringLiteral("A"), kDay);
    m_env->saveAndRefresh();
    // Kept for comparison with the signal, which carries the id of the deleted document and not a
    // pointer to it.
    const QUuid id = document->id();
    const auto list = makeList();
    TrashDetailView detail(document, m_env->manager.get(), nullptr);
    QSignalSpy deleted(&detail, &TrashDetailView::documentDeleted);
    detail.deleteButton()->click();
    QVERIFY(document->isRemoved());
    QCOMPARE(deleted.count(), 1);
    QCOMPARE(deleted.first().first().toUuid(), id);
    // The detail lets go of the document once it is deleted; the empty title and disabled button
    // below follow from having nothing to show.
    QCOMPARE(detail.document(), nullptr);
    QVERIFY(detail.titleText().isEmpty());
    QVERIFY(!detail.deleteButton()->isEnabled());
    QVERIFY(list->displayedDocuments().isEmpty());
}

void TestTrashViews::dates_followEveryMinuteAndAgreeBetweenListAndDetail()
{
    core::ManualScheduler scheduler(&m_env->clock);
    // In place before the list and the detail are built, so that their timed updates run on the
    // test's clock. As locals declared first, the scheduler and this scope also outlive both
    // views.
    core::ScopedScheduler scoped(&scheduler);
    Document *document = trashed(QStringLiteral("Plan"), 1);
    m_env->saveAndRefresh();
    const auto list = makeList();
    // "deletedText" selects the deletion text; any other name gives the days left, empty when
    // there is no date.
    const auto rowText = [&list](const QString &name) {
        const QModelIndex row = list->rowModel()->index(0);
        if (name == u"deletedText")
            return row.data(DocumentListModel::DeletedTextRole).toString();
        const QVariant days = row.data(DocumentListModel::DaysLeftRole);
        return days.isValid() ? TrashTexts::daysLeftText(days.toInt()) : QString();
    };
    QSignalSpy changed(list->rowModel(), &QAbstractItemModel::dataChanged);
    QCOMPARE(rowText(QStringLiteral("deletedText")), QStringLiteral("Deleted 1 second ago"));

    // Twenty seconds later, before the minute is full, the row is chosen and the detail opens.
    scheduler.advance(20'000);
    list->handleRowClick(document, Qt::NoModifier);
    TrashDetailView detail(document, m_env->manager.get(), nullptr);
    // One second at the start plus twenty makes 21. No minute has passed yet, but the row must
    // already agree with the detail that just opened.
    QCOMPARE(detail.deletedText(), QStringLiteral("Deleted 21 seconds ago"));
    QCOMPARE(rowText(QStringLiteral("deletedText")), detail.deletedText());

    // Both follow every minute of the clock; the rows are told so.
    changed.clear();
    // Completes the first minute since the list was made: the document's age is now 1 + 20 + 40 =
    // 61 seconds, which reads as one minute.
    scheduler.advance(40'000);
    QCOMPARE(changed.count(), 1);
    // Argument 2 of dataChanged is the list of changed roles; a view that looks at the roles would
    // skip the repaint if this one were absent.
    QVERIFY(changed.first().at(2).value<QList<int>>().contains(DocumentListModel::DeletedTextRole));
    QCOMPARE(detail.deletedText(), QStringLiteral("Deleted 1 minute ago"));
    QCOMPARE(rowText(QStringLiteral("deletedText")), detail.deletedText());
    // Brings the age to 61 + 3540 = 3601 seconds, just past one hour. That leaves a little under
    // 29 days and 23 hours of the 30 days, hence 29 whole days below.
    scheduler.advance(59 * 60'000);
    QCOMPARE(detail.deletedText(), QStringLiteral("Deleted 1 hour ago"));
    QCOMPARE(rowText(QStringLiteral("deletedText")), detail.deletedText());

    // A new day left fewer days to go, in both.
    QCOMPARE(rowText(QStringLiteral("daysLeftText")), QStringLiteral("29 days left"));
    // The scheduler takes milliseconds while kDay is in seconds.
    scheduler.advance(kDay * 1000);
    QCOMPARE(rowText(QStringLiteral("daysLeftText")), QStringLiteral("28 days left"));
    QCOMPARE(detail.countdownText(), QStringLiteral("Will be permanently deleted in 28 days"));
    QCOMPARE(rowText(QStringLiteral("deletedText")), detail.deletedText());
}

// The class with Q_OBJECT is declared in a .cpp, so its generated moc code has to be included
// after this line for the slots to be found and the program to link.
QTEST_MAIN(TestTrashViews)
#include "tst_trashviews.moc"
