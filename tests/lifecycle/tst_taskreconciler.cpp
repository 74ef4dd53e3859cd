// Reconciling task cards with task records, and the task operations of the views.
#include "reconcilefakes.h"

#include <lifecycle/autosavemanager.h>
#include <lifecycle/taskextractor.h>
#include <lifecycle/taskreconciler.h>

#include <core/executor.h>
#include <core/log.h>
#include <lifecycle/opentaskcounts.h>
#include <model/database.h>

#include <QSignalSpy>
#include <QTest>
#include <QTemporaryDir>
#include <QTimer>
#include <memory>

using namespace reconcilefakes;
using namespace Qt::StringLiterals;
using tolvu::core::LogCapture;
using tolvu::lifecycle::StoreRefresh;
using tolvu::lifecycle::TaskReconciler;
using tolvu::lifecycle::TaskToggleByIdInfo;
using tolvu::model::Document;
using tolvu::model::TolvuTask;

namespace {

// The ids are written in upper case because the tests compare them as exact text: a push is
// expected as "createTask:" followed by this string, and the ids read out of a document's cards
// are compared with it directly. Lookups in the store go through a parsed uuid instead.
const QString kA = QStringLiteral("AAAAAAAA-0000-4000-8000-000000000001");
const QString kB = QStringLiteral("BBBBBBBB-0000-4000-8000-000000000002");
const QString kC = QStringLiteral("CCCCCCCC-0000-4000-8000-000000000003");

// The order of the members matters. The clock is made first and destroyed last, so the store and
// the reconciler live wholly within it, and the reconciler goes before the store it points into.
// Each test builds its own Fixture, so no record, timer or log line passes from one test to the
// next.
struct Fixture
{
    Time time;
    Store store;
    TaskReconciler reconciler;
    QList<TaskToggleByIdInfo> toggles;
    // Context object of the connections made below. Being declared after the reconciler and the
    // toggle list, it is destroyed before them, which cuts the connections while the list that the
    // lambda appends to still exists.
    QObject observer;
    // Whether the page of an editor that has the document open writes card changes now (it does
    // once loaded; a page still loading, or showing its saved copy read-only, does not).
    bool pageTakesCards = true;

    // Gives the reconciler its three references and then answers its signals in the place of the
    // views. A test that needs an unconfigured reconciler builds a bare TaskReconciler of its own
    // instead of using this one.
    Fixture()
    {
        reconciler.setTaskStore(&store.taskStore);
        reconciler.setSyncCoordinator(&store.coordinator);
        reconciler.setModelContext(&store.context);
        // Each notification is kept in order with document id, task id and new done state, so a
        // test can check the number of notifications as well as what they said.
        QObject::connect(&reconciler, &TaskReconciler::taskToggledById, &observer,
                         [this](const TaskToggleByIdInfo &info) { toggles << info; });
        // The signal is a question: the answer is written through the pointer while the emit is
        // still running, which works because sender and receiver share a thread and the connection
        // is direct. The "or" keeps a yes that another listener has already given.
        QObject::connect(&reconciler, &TaskReconciler::editorTakesCardChanges, &observer,
                         [this](const QUuid &, bool *takes) { *takes = *takes || pageTakesCards; });
    }

    // A document whose records already match its cards, saved.
    Document *documentWithTasks(const QList<Card> &cards, tolvu::model::Workspace *workspace = nullptr)
    {
        // The first reconcile makes the records from the cards, and the pushes and the save it
        // causes are then wiped. Whatever a test counts afterwards therefore comes from its own
        // action: one push in the list means one push since this call returned.
        Document *document = store.addDocument(QStringLiteral("Plan"), content(cards), workspace);
        reconciler.reconcileTasks(document);
        store.pushes().clear();
        store.saves = 0;
        return document;
    }

    // Read before and after an action: a difference of one means that the store listed its tasks
    // again once, and no difference means that its lists were left alone.
    qint64 refreshes() const { return store.taskStore.refreshId(); }
};

QString healedLine(const QString &title = QStringLiteral("Plan"))
{
    return QStringLiteral("🩹 [TaskExtractor] Healed taskIds in \"") + title + QStringLiteral("\"");
}

// Expected log line of a reconcile that changed something. The number is that of the cards read,
// not of the records changed: after one of two cards is removed the tests expect 1, for the card
// that is left.
QString reconciledLine(int cards, const QString &title = QStringLiteral("Plan"))
{
    return QStringLiteral("📝 [TaskReconciler] Reconciled ") + QString::number(cards) + QStringLiteral(" tasks for document ")
           + title;
}

} // namespace

// The class holds no data, so each slot can run alone or in any order. QTest finds the tests
// through the private slots, which is why a new test must be declared there as well as defined
// below.
class TaskReconcilerTest final : public QObject
{
    Q_OBJECT

private slots:
    // A slot whose name ends in _data is not run as a test. QTest calls it first to fill a table,
    // then calls the slot of the same name once for each row, where QFETCH reads the columns by
    // name and exact type.
    void reconcile_byPostedBlocks_asTheWholeContent_data();
    void reconcile_byPostedBlocks_asTheWholeContent();
    void reconcile_createsRecordsForNewCards_data();
    void reconcile_createsRecordsForNewCards();
    void reconcile_editedTitleUpdatesRecordOnce();
    void reconcile_listsTheStoreAgainOnlyWhenRowsMayMove_data();
    void reconcile_listsTheStoreAgainOnlyWhenRowsMayMove();
    void reconcile_untouchedCardsChangeNothing();
    void reconcile_checkedCardSetsStatus_data();
    void reconcile_checkedCardSetsStatus();
    void reconcile_removedCardSoftDeletesAndUndoRestores();
    void reconcile_cardMovedToOtherDocumentRelinks();
    void reconcile_cardMovedAfterSourceReconciledRestores();
    void reconcile_cardCopiedWithItsIdGetsTaskOfItsOwn();
    void reconcile_sameIdTwiceGivesLaterCardIdOfItsOwn();
    void reconcile_cardWithoutIdIsHealedAndCreated();
    void reconcile_unreadableContentSoftDeletesNothing_data();
    void reconcile_unreadableContentSoftDeletesNothing();
    void reconcile_cardInHiddenBranchKeepsItsTask_data();
    void reconcile_cardInHiddenBranchKeepsItsTask();
    void reconcile_deletedTaskOfAHiddenCardComesBackUnchanged_data();
    void reconcile_deletedTaskOfAHiddenCardComesBackUnchanged();
    void reconcile_oddNodeBesideCardHidesOnlyItself_data();
    void reconcile_oddNodeBesideCardHidesOnlyItself();
    void reconcile_emptyDocumentSoftDeletesItsRecords();
    void reconcile_failedLookupByIdSkipsCard();
    void reconcile_failedSaveKeepsChangesAndSkipsRefresh();
    void reconcile_textsComparedCanonically();
    void reconcile_withoutReferencesDoesNothing();
    void schedule_debouncesPerDocument();
    void schedule_documentDeletedMeanwhileIsSkipped();
    void toggle_protectsCheckedStateForThreeSeconds();
    void toggle_againRestartsProtection();
    void toggle_setsStatusAndNotifies_data();
    void toggle_setsStatusAndNotifies();
    void toggle_failedSaveStillPushesAndNotifies();
    void toggle_withoutEditorWritesCardIntoContent();
    void toggle_withEditorLeavesContentToThePage();
    void closedDocument_textsFollowWhatIsWrittenIntoItsCards_data();
    void closedDocument_textsFollowWhatIsWrittenIntoItsCards();
    void textEdit_withEditorGoesToOnePageAndWaitsForIt();
    void openDocumentWhosePageTakesNoChanges_cardChangesGoIntoTheStoredContent_data();
    void openDocumentWhosePageTakesNoChanges_cardChangesGoIntoTheStoredContent();
    void pageThatDidNotWriteASentChange_leavesItToTheStoredContent();
    void textEdit_notYetSavedIsLeftAloneByReconciles();
    void textEdit_cardLeadsOnceThePageHasShownIt();
    void statusChange_whileTheRecordLagsWritesOnlyTheDoneState_data();
    void statusChange_whileTheRecordLagsWritesOnlyTheDoneState();
    void reconcile_cardWithoutDescriptionPartKeepsBody();
    void reconcile_unreadableCardPartLeavesItsField_data();
    void reconcile_unreadableCardPartLeavesItsField();
    void reconcile_loneSurrogateSettlesAcrossRestarts();
    void reorder_renumbersOnlyMovedTasks();
    void updateTaskStatus_bringsCheckedInLine_data();
    void updateTaskStatus_bringsCheckedInLine();
    void createStandaloneTask_createsUncheckedTask();
    void createStandaloneTask_failedSaveReturnsNothing();
    void deleteTask_softDeletesAndPushes();
    void operations_withoutReferencesDoNothing();
    void indexAll_reconcilesEveryDocumentOnce();
    void indexAll_withoutContextCanRunLater();
    void indexAll_fromScratchGivesTheRecordsOfOneReconcileEach();
    void indexAll_failedSaveKeepsRecordsAndSkipsRefresh();
    void indexSliced_givesTheRecordsOfTheWholePass_data();
    void indexSliced_givesTheRecordsOfTheWholePass();
    void indexSliced_documentRemovedAndEditedBetweenSlices();
    void indexSliced_eventLoopGetsTurnsBetweenSlices();
    void indexSliced_savesOnTheWayPastItsRows();
    void indexSliced_reconcilerDestroyedMidPass();
    void indexSliced_writerStoresEachPartWithItsDocumentsNotes();
    void indexSliced_notesAloneAreHandedToTheWriterOnTheWay();
    void indexSliced_writerPartEndedMidwayLeavesAStoreTheNextPassResumes_data();
    void indexSliced_writerPartEndedMidwayLeavesAStoreTheNextPassResumes();
    void indexSliced_callsDuringThePassWaitForIt();
    void indexSliced_documentOpenedMidPassGoesFirst();
    void indexSliced_pageThatNeverLoadsHoldsThePassAWhileOnly();
    void indexSliced_pageKeptForTheNextEditorGoesFirstWhileItLoads();
    void indexRelaunch_unchangedStoreReadsNoDocumentAndChangesNothing();
    void indexRelaunch_writeWhileClosedIsReconciledAsWithoutTheSummary_data();
    void indexRelaunch_writeWhileClosedIsReconciledAsWithoutTheSummary();
    void indexRelaunch_keptTakenInPartsAsAtOnce_data();
    void indexRelaunch_keptTakenInPartsAsAtOnce();
    void reconcile_documentLeftWithACardHeldBackIsNotKeptInStep_data();
    void reconcile_documentLeftWithACardHeldBackIsNotKeptInStep();
};

namespace {

QJsonObject paragraph(const QString &text)
{
    return containerNode(QStringLiteral("paragraph"), QJsonArray{textNode(text)});
}

// The table's columns hold strings, so a state travels as compact JSON text and is parsed again in
// the test. Compact form on both sides means that equal nodes give equal bytes, which the
// comparison of blocks relies on.
QString stateText(const QJsonArray &nodes)
{
    return QString::fromUtf8(QJsonDocument(nodes).toJson(QJsonDocument::Compact));
}

} // namespace

// Every row begins with the same five blocks posted whole, which fills the cache, and then changes
// them. The later steps are where readings kept from an earlier step could disagree with a fresh
// reading of the whole content.
void TaskReconcilerTest::reconcile_byPostedBlocks_asTheWholeContent_data()
{
    // Each step is the document's top-level nodes, and how they came: "patch" (the blocks the page
    // left alone are the ones noted before), "whole" (every block new), "lost" (the content changed
    // without its blocks noted), "heals" (blocks that healing would change: read whole).
    QTest::addColumn<QStringList>("states");
    QTest::addColumn<QStringList>("modes");
    const QString kD = QStringLiteral("DDDDDDDD-0000-4000-8000-000000000004");
    const QJsonObject a = cardNode({kA, QStringLiteral("Write"), QStringLiteral("the plan"), false});
    const QJsonObject b = cardNode({kB, QStringLiteral("Test"), QString(), true});
    const QJsonObject c = cardNode({kC, QStringLiteral("Ship"), QString(), false});
    const QJsonObject quoteC = containerNode(QStringLiteral("blockquote"), QJsonArray{c});
    const QJsonArray start{paragraph(u"Notes"_s), a, paragraph(u"middle part"_s), b, quoteC};
    // Turns the node arrays of a row into texts. States and modes run in parallel: the mode at an
    // index says how the state at that index arrived, so a row needs as many modes as states.
    const auto row = [](const char *name, const QList<QJsonArray> &states, const QStringList &modes) {
        QStringList texts;
        for (const QJsonArray &state : states)
            texts << stateText(state);
        QTest::newRow(name) << texts << modes;
    };
    // Only the second of five blocks differs here: one block is matched from the front and three
    // from the back, so a single block is new to the cache.
    row("an edit inside a card's block",
        {start, {paragraph(u"Notes"_s), cardNode({kA, u"Write more"_s, u"the plan"_s, true}), paragraph(u"middle part"_s), b, quoteC}},
        {u"whole"_s, u"patch"_s});
    // Splitting turns five blocks into six, with two matched at the front, two at the back and two
    // new in the middle. Joining gives five again with one new block, so the positions of the
    // blocks behind it shift back and forth while their bytes stay the same.
    row("a block split, then joined again",
        {start, {paragraph(u"Notes"_s), a, paragraph(u"middle"_s), paragraph(u"part"_s), b, quoteC}, start},
        {u"whole"_s, u"patch"_s, u"patch"_s});
    // Deleting the card's block leaves no new block at all: three match from the front and one
    // from the back. The record must go although nothing new was read, and must return when the
    // block does.
    row("a block with a card deleted, then brought back",
        {start, {paragraph(u"Notes"_s), a, paragraph(u"middle part"_s), quoteC}, start},
        {u"whole"_s, u"patch"_s, u"patch"_s});
    // Only blocks at the two ends can be matched, so a move makes all between them new. In the
    // last step the cards of A and C have swapped their places inside and outside the quote, and
    // each must still be read exactly once.
    row("cards moved between blocks and out of a quote",
        {start, {paragraph(u"Notes"_s), paragraph(u"middle part"_s), b, quoteC, a},
         {paragraph(u"Notes"_s), c, paragraph(u"middle part"_s), b, containerNode(u"blockquote"_s, QJsonArray{a})}},
        {u"whole"_s, u"patch"_s, u"patch"_s});
    // In the second step all five old blocks match from the front and the new card is the only new
    // one. In the last step nothing matches from the front, but all three remaining blocks match
    // from the back.
    row("a new card, then the first blocks gone",
        {start, {paragraph(u"Notes"_s), a, paragraph(u"middle part"_s), b, quoteC, cardNode({kD, u"Add"_s, QString(), false})},
         {b, quoteC, cardNode({kD, u"Add"_s, QString(), false})}},
        {u"whole"_s, u"patch"_s, u"patch"_s});
    // The middle step changes the content without telling the reconciler its blocks, so what it
    // noted before no longer fits the document. The records must follow the content all the same,
    // and the whole post after it must set the blocks right again.
    row("a whole post after a change its blocks did not tell",
        {start, {paragraph(u"Notes"_s), a, paragraph(u"middle part"_s), cardNode({kB, u"Test again"_s, QString(), false}), quoteC},
         {paragraph(u"Notes"_s), a, cardNode({kB, u"Test again"_s, QString(), false}), quoteC}},
        {u"whole"_s, u"lost"_s, u"whole"_s});
    // The card of B is put into an object that has content but no type. The reading skips that
    // branch, so the card counts as hidden, and its record must stay rather than be deleted.
    row("a card in a branch the reading passes over",
        {start, {paragraph(u"Notes"_s), a, QJsonObject{{u"content"_s, QJsonArray{b}}}, quoteC}},
        {u"whole"_s, u"patch"_s});
    // Two cards with the same id need healing, which rewrites the content. The reading by blocks
    // must then give no result, so that the document is read as a whole.
    row("a card copied with its id is read whole",
        {start, {paragraph(u"Notes"_s), a, paragraph(u"middle part"_s), b, quoteC, a}},
        {u"whole"_s, u"heals"_s});
}

// A document's records after a series of block runs are those a reading of its whole content gives:
// the blocks' readings, kept by block, put together equal the reading of the whole.
void TaskReconcilerTest::reconcile_byPostedBlocks_asTheWholeContent()
{
    QFETCH(QStringList, states);
    QFETCH(QStringList, modes);
    using tolvu::lifecycle::BlockCardsCache;
    using tolvu::lifecycle::ContentBlocks;
    using tolvu::lifecycle::TaskCardReading;
    Fixture f;
    // Begins as an empty but readable document, so the records found later come from the posted
    // states alone.
    Document *document = f.store.addDocument(QStringLiteral("Plan"), QByteArray("{\"type\":\"doc\",\"content\":[]}"));
    const QByteArray head = QByteArrayLiteral("{\"type\":\"doc\",\"content\":[");
    const QByteArray tail = QByteArrayLiteral("]}");
    // The blocks held from the step before, as byte arrays. The cache beside them lives through
    // all steps of the row, because readings kept from earlier steps are what is being tested.
    QList<QByteArray> blocks;
    BlockCardsCache cache;
    for (qsizetype step = 0; step < states.size(); ++step) {
        const QString &mode = modes.at(step);
        QList<QByteArray> next;
        for (const QJsonValue &node : QJsonDocument::fromJson(states.at(step).toUtf8()).array())
            next.append(QJsonDocument(node.toObject()).toJson(QJsonDocument::Compact));
        if (mode != u"whole") {
            // As the page posts: the blocks before and after the run that changed are the ones held.
            qsizetype from = 0;
            // An equal block is replaced by the byte array already held. QByteArray shares its
            // data on assignment, so the new list holds the same data as before and not just equal
            // bytes, as with a page that leaves a block alone.
            while (from < qMin(blocks.size(), next.size()) && blocks.at(from) == next.at(from)) {
                next[from] = blocks.at(from);
                ++from;
            }
            // The bound takes off the blocks already matched from the front, so no block is
            // matched twice. When five blocks become four with three matched in front, min(5, 4) -
            // 3 leaves one to compare from the back.
            for (qsizetype after = 1; after <= qMin(blocks.size(), next.size()) - from; ++after) {
                if (blocks.at(blocks.size() - after) != next.at(next.size() - after))
                    break;
                next[next.size() - after] = blocks.at(blocks.size() - after);
            }
        }
        blocks = next;
        // Head, blocks joined by commas and tail must give exactly the bytes set as content below.
        // The same three parts are handed to the reconciler and to the reading by blocks, so both
        // describe one and the same document.
        const ContentBlocks posted{head, tail, blocks};
        QByteArray json = head;
        for (qsizetype i = 0; i < blocks.size(); ++i)
            json += (i > 0 ? "," : "") + blocks.at(i);
        json += tail;
        document->setContent(json);
        // In the "lost" mode the content has changed but the reconciler is not told, so the blocks
        // it noted belong to older bytes. The json passed here lets a note be tied to the content
        // it was made for.
        if (mode != u"lost")
            f.reconciler.notePostedBlocks(document->id(), json, posted);

        const std::optional<TaskCardReading> whole = tolvu::lifecycle::TaskExtractor::readTasks(document);
        QVERIFY(whole);
        // Compared before any reconcile has touched this state, so a difference points at the
        // reading itself. The cards must agree, and so must the ids of hidden cards, since those
        // decide which records are kept.
        const std::optional<TaskCardReading> byBlocks =
            tolvu::lifecycle::TaskExtractor::readBlocks(document, posted, cache);
        // No result is the right answer only in the "heals" mode. In the "lost" mode a result is
        // still expected, because this call is given the true blocks of the step even though the
        // reconciler was not.
        QCOMPARE(bool(byBlocks), mode != u"heals");
        if (byBlocks) {
            QCOMPARE(byBlocks->cards, whole->cards);
            QCOMPARE(byBlocks->hiddenTaskIds, whole->hiddenTaskIds);
        }

        f.reconciler.reconcileTasks(document);
        // Healing gave a card an id of its own: the records follow the content as it now stands.
        const std::optional<TaskCardReading> cards = tolvu::lifecycle::TaskExtractor::readTasks(document);
        QVERIFY(cards);
        QSet<QUuid> ids;
        // Each card must have a live record of this document that carries the card's title,
        // description and done state. The ids are gathered on the way, so the records without a
        // card can be checked next.
        for (const auto &card : cards->cards) {
            const TolvuTask *record = f.store.context.firstWithId<TolvuTask>(*card.taskId);
            QVERIFY2(record, qPrintable(card.title));
            QCOMPARE(record->title(), card.title);
            QCOMPARE(record->body(), card.description);
            QCOMPARE(record->checked(), card.isCompleted);
            QCOMPARE(record->isDeleted(), false);
            QCOMPARE(record->sourceDocumentId(), std::optional<QUuid>(document->id()));
            ids.insert(*card.taskId);
        }
        // A record without a readable card is deleted, unless its id was seen in a branch that
        // could not be read. With B inside the object without a type, B is among the hidden ids,
        // so its record is expected to be live.
        for (const TolvuTask *record : f.store.context.all<TolvuTask>()) {
            if (!ids.contains(record->id()))
                QCOMPARE(record->isDeleted(), !cards->hiddenTaskIds.contains(record->id()));
        }
    }
}

void TaskReconcilerTest::reconcile_createsRecordsForNewCards_data()
{
    QTest::addColumn<bool>("inWorkspace");
    QTest::addColumn<std::optional<QString>>("ownerId");
    QTest::newRow("document in a workspace with an owner") << true << std::optional<QString>(QStringLiteral("user-7"));
    QTest::newRow("loose document without owner") << false << std::optional<QString>();
}

// Two cards cover both kinds of new record: an open one with a description and a checked one
// without. The checks for workspace and owner use the open one, and those for completion use the
// checked one.
void TaskReconcilerTest::reconcile_createsRecordsForNewCards()
{
    QFETCH(bool, inWorkspace);
    QFETCH(std::optional<QString>, ownerId);
    Fixture f;
    LogCapture log;
    auto *workspace = new tolvu::model::Workspace(QStringLiteral("Work"), QStringLiteral("folder"), QStringLiteral("blue"), nullptr);
    f.store.context.insert(workspace);
    Document *document = f.store.addDocument(QStringLiteral("Plan"),
                                             content({{kA, QStringLiteral("Write"), QStringLiteral("two pages"), false},
                                                      {kB, QStringLiteral("Send"), QString(), true}}),
                                             inWorkspace ? workspace : nullptr);
    // Set after the document was added and before the reconcile, since the records take their
    // owner from the document at the time they are made.
    document->setOwnerId(ownerId);
    const qint64 refreshes = f.refreshes();

    f.reconciler.reconcileTasks(document);

    // The pushes come in the order of the cards. Both records go into one save and one refresh, so
    // the cost of a reconcile does not grow with a save for each card.
    QCOMPARE(f.store.pushes(), (QStringList{QStringLiteral("createTask:") + kA, QStringLiteral("createTask:") + kB}));
    QCOMPARE(f.store.saves, 1);
    QCOMPARE(f.refreshes(), refreshes + 1);
    QCOMPARE(f.store.taskStore.tasks().size(), 2);
    QCOMPARE(log.lines(), QStringList{reconciledLine(2)});

    const TolvuTask *open = f.store.task(kA);
    QCOMPARE(open->title(), QStringLiteral("Write"));
    QCOMPARE(open->body(), std::optional<QString>(QStringLiteral("two pages")));
    QCOMPARE(open->checked(), false);
    QCOMPARE(open->status(), QStringLiteral("To Do"));
    QCOMPARE(open->completedAt(), std::optional<QDateTime>());
    QCOMPARE(open->sourceDocumentId(), std::optional<QUuid>(document->id()));
    QCOMPARE(open->sourceWorkspaceId(), inWorkspace ? std::optional<QUuid>(workspace->id()) : std::nullopt);
    QCOMPARE(open->ownerId(), ownerId);
    // The two fields treat a missing owner differently: the owner stays without a value, while the
    // creator becomes an empty string.
    QCOMPARE(open->createdBy(), ownerId.value_or(QString()));
    QCOMPARE(open->createdAt(), f.time.now());
    QCOMPARE(open->updatedAt(), f.time.now());
    QCOMPARE(open->isDeleted(), false);

    const TolvuTask *done = f.store.task(kB);
    // An empty description in the card gives a record without a body, not one with an empty
    // string. The comparison with an empty optional would fail for the latter.
    QCOMPARE(done->body(), std::optional<QString>());
    QCOMPARE(done->checked(), true);
    QCOMPARE(done->status(), QStringLiteral("Done"));
    // A card that is already checked when it is first seen counts as completed now, as nothing
    // tells when it was really done.
    QCOMPARE(done->completedAt(), std::optional<QDateTime>(f.time.now()));
}

void TaskReconcilerTest::reconcile_editedTitleUpdatesRecordOnce()
{
    Fixture f;
    Document *document = f.documentWithTasks({{kA, QStringLiteral("Write"), QString(), false}});
    // The clock only moves when a test moves it. Without this minute the time of the edit would
    // equal the time of creation, and the check on updatedAt would pass even if the reconcile
    // never set it.
    f.time.advance(60'000);
    LogCapture log;
    const qint64 refreshes = f.refreshes();
    document->setContent(content({{kA, QStringLiteral("Write more"), QStringLiteral("soon"), false}}));

    f.reconciler.reconcileTasks(document);

    const TolvuTask *task = f.store.task(kA);
    QCOMPARE(task->title(), QStringLiteral("Write more"));
    QCOMPARE(task->body(), std::optional<QString>(QStringLiteral("soon")));
    QCOMPARE(task->updatedAt(), f.time.now());
    QCOMPARE(f.store.pushes(), QStringList{QStringLiteral("updateTask:") + kA});
    QCOMPARE(f.store.saves, 1);
    // The texts move no row: the store's lists are not made again.
    QCOMPARE(f.refreshes(), refreshes);
    QCOMPARE(log.lines(), QStringList{reconciledLine(1)});
}

void TaskReconcilerTest::reconcile_listsTheStoreAgainOnlyWhenRowsMayMove_data()
{
    QTest::addColumn<QString>("edit");
    QTest::addColumn<bool>("listedAgain");
    QTest::addColumn<QStringList>("listed");
    // QTest turns a plain character literal streamed into a row into a QString, so it fits the
    // QString column. The column that takes a list still needs an explicit QStringList.
    QTest::newRow("a card's title typed") << "title" << false << QStringList{u"Write more"_s, u"Send"_s};
    QTest::newRow("a card checked") << "check" << false << QStringList{u"Write"_s, u"Send"_s};
    // The added card stands last in the document, yet its task is expected first in the store's
    // list: its record was made a minute after the other two.
    QTest::newRow("a card added") << "add" << true << QStringList{u"Call"_s, u"Write"_s, u"Send"_s};
    QTest::newRow("a card removed") << "remove" << true << QStringList{u"Send"_s};
}

void TaskReconcilerTest::reconcile_listsTheStoreAgainOnlyWhenRowsMayMove()
{
    // Typing into a card reconciles its document at every pause: in a library of a million tasks,
    // listing them all again each time would cost the library, not the edit.
    QFETCH(QString, edit);
    QFETCH(bool, listedAgain);
    QFETCH(QStringList, listed);
    Fixture f;
    const Card write{kA, u"Write"_s, QString(), false};
    const Card send{kB, u"Send"_s, QString(), false};
    Document *document = f.documentWithTasks({write, send});
    f.time.advance(60'000);
    const qint64 refreshes = f.refreshes();
    QList<Card> cards{write, send};
    if (edit == u"title")
        cards[0].title = u"Write more"_s;
    else if (edit == u"check")
        cards[0].checked = true;
    else if (edit == u"add")
        cards.append(Card{kC, u"Call"_s, QString(), false});
    else
        cards.removeFirst();
    document->setContent(content(cards));

    f.reconciler.reconcileTasks(document);

    // A change of title or done state leaves each task in its row, so no new listing is expected.
    // An added or removed card changes which rows there are, and that takes one.
    QCOMPARE(f.refreshes(), refreshes + (listedAgain ? 1 : 0));
    // What the store lists is what its tasks are, at once.
    QStringList titles;
    // The list holds the task objects themselves. A new title therefore shows up without a new
    // listing, which is what makes it possible to skip the refresh for edits of text.
    for (const TolvuTask *task : f.store.taskStore.tasks())
        titles.append(task->title());
    QCOMPARE(titles, listed);
    // The record is found in the row that removes the card, too: a removed card marks its record
    // as deleted and the context goes on holding it.
    QCOMPARE(f.store.task(kA)->checked(), edit == u"check");
}

// Guards against work for nothing. An edit of the heading changes the document's bytes but no
// card, so the record keeps its time of change and there is no push, save, refresh or log line.
void TaskReconcilerTest::reconcile_untouchedCardsChangeNothing()
{
    Fixture f;
    Document *document = f.documentWithTasks({{kA, QStringLiteral("Write"), QString(), false}});
    const QDateTime before = f.store.task(kA)->updatedAt();
    f.time.advance(60'000);
    LogCapture log;
    const qint64 refreshes = f.refreshes();
    // An edit outside the cards.
    document->setContent(content({{kA, QStringLiteral("Write"), QString(), false}}, QStringLiteral("Other heading")));

    f.reconciler.reconcileTasks(document);

    QCOMPARE(f.store.task(kA)->updatedAt(), before);
    QCOMPARE(f.store.pushes(), QStringList());
    QCOMPARE(f.store.saves, 0);
    QCOMPARE(f.refreshes(), refreshes);
    QCOMPARE(log.lines(), QStringList());
}

void TaskReconcilerTest::reconcile_checkedCardSetsStatus_data()
{
    QTest::addColumn<bool>("withStatuses");
    QTest::addColumn<QString>("status");
    QTest::addColumn<bool>("cardChecked");
    QTest::addColumn<QString>("expectedStatus");
    QTest::addColumn<bool>("completedNow"); // else completedAt stays as it was

    // The done state and the status are two fields that must agree, and the card gives only the
    // first. A status that already fits the card is kept, as with "Shipped" under a checked card;
    // one that does not fit becomes "Done" or "To Do".
    QTest::newRow("checked while not done") << true << "In Progress" << true << "Done" << true;
    QTest::newRow("checked while in a done status of the user") << true << "Shipped" << true << "Shipped" << false;
    QTest::newRow("unchecked while done") << true << "Done" << false << "To Do" << false;
    QTest::newRow("unchecked while not done") << true << "Blocked" << false << "Blocked" << false;
    // Without status definitions only the built-in meaning of the labels is left: "Done" is done
    // and the others are open. These rows must come out as they would with definitions for the
    // default labels.
    QTest::newRow("no statuses: checking sets Done") << false << "In Progress" << true << "Done" << true;
    QTest::newRow("no statuses: checking a Done task keeps its completion") << false << "Done" << true << "Done" << false;
    QTest::newRow("no statuses: unchecking Done reopens") << false << "Done" << false << "To Do" << false;
    QTest::newRow("no statuses: unchecking another status keeps it") << false << "Blocked" << false << "Blocked" << false;
}

void TaskReconcilerTest::reconcile_checkedCardSetsStatus()
{
    QFETCH(bool, withStatuses);
    QFETCH(QString, status);
    QFETCH(bool, cardChecked);
    QFETCH(QString, expectedStatus);
    QFETCH(bool, completedNow);
    Fixture f;
    LogCapture log;
    if (!withStatuses)
        f.store.taskStore.setStatuses({});
    Document *document = f.store.addDocument(QStringLiteral("Plan"), content({{kA, QStringLiteral("t"), QString(), cardChecked}}));
    // The record starts with the opposite done state to the card, so every row is a flip that the
    // reconcile has to carry over. The status may already agree with the card, which is the case
    // the rows vary.
    TolvuTask *task = f.store.addTask(kA, QStringLiteral("t"), document->id(), !cardChecked, status);
    const QDateTime earlier = f.time.now().addDays(-1);
    task->setCompletedAt(earlier);
    f.time.advance(1000);

    f.reconciler.reconcileTasks(document);

    QCOMPARE(task->checked(), cardChecked);
    QCOMPARE(task->status(), expectedStatus);
    // Completion has three outcomes. Moving into a done status stamps the present time, reopening
    // to "To Do" clears it, and a status that was kept leaves yesterday's value. The row that
    // unchecks a "Blocked" task belongs to the last, as its status does not change.
    if (completedNow)
        QCOMPARE(task->completedAt(), std::optional<QDateTime>(f.time.now()));
    else if (!cardChecked && expectedStatus == u"To Do")
        QCOMPARE(task->completedAt(), std::optional<QDateTime>());
    else
        QCOMPARE(task->completedAt(), std::optional<QDateTime>(earlier));
    QCOMPARE(f.store.pushes(), QStringList{QStringLiteral("updateTask:") + kA});
}

// Deleting a card and undoing the deletion must end with the same record as before. The pointer
// taken after the deletion is used again after the undo to show that no second record was made.
void TaskReconcilerTest::reconcile_removedCardSoftDeletesAndUndoRestores()
{
    Fixture f;
    Document *document = f.documentWithTasks({{kA, QStringLiteral("Keep"), QString(), false},
                                              {kB, QStringLiteral("Drop"), QString(), false}});
    f.time.advance(1000);
    LogCapture log;
    document->setContent(content({{kA, QStringLiteral("Keep"), QString(), false}}));
    f.reconciler.reconcileTasks(document);

    TolvuTask *dropped = f.store.task(kB);
    // The record is only marked: it leaves the store's list of tasks but stays in the context with
    // a time of deletion. The push for it is an update and not a removal, so the other side learns
    // of the mark.
    QVERIFY(dropped->isDeleted());
    QCOMPARE(dropped->deletedAt(), std::optional<QDateTime>(f.time.now()));
    QCOMPARE(dropped->updatedAt(), f.time.now());
    QVERIFY(!f.store.task(kA)->isDeleted());
    QCOMPARE(f.store.pushes(), QStringList{QStringLiteral("updateTask:") + kB});
    QCOMPARE(f.store.taskStore.tasks().size(), 1);
    QCOMPARE(log.lines(), QStringList{reconciledLine(1)});

    f.time.advance(1000);
    f.store.pushes().clear();
    document->setContent(content({{kA, QStringLiteral("Keep"), QString(), false},
                                  {kB, QStringLiteral("Drop"), QString(), false}}));
    // The card's id finds the marked record again, so the mark and its time are cleared and an
    // update is sent. A create push here would mean a second record for the same card.
    f.reconciler.reconcileTasks(document);
    QVERIFY(!dropped->isDeleted());
    QCOMPARE(dropped->deletedAt(), std::optional<QDateTime>());
    QCOMPARE(dropped->updatedAt(), f.time.now());
    QCOMPARE(f.store.pushes(), QStringList{QStringLiteral("updateTask:") + kB});
    QCOMPARE(f.store.taskStore.tasks().size(), 2);
}

// Reconciling the new place first, before the old one has noticed the cut, is the harder order.
// The record still belongs to A, and only A's content, which no longer has the card, shows that
// this is a move and not a copy.
void TaskReconcilerTest::reconcile_cardMovedToOtherDocumentRelinks()
{
    Fixture f;
    auto *workspace = new tolvu::model::Workspace(QStringLiteral("Work"), QStringLiteral("folder"), QStringLiteral("blue"), nullptr);
    f.store.context.insert(workspace);
    Document *a = f.documentWithTasks({{kA, QStringLiteral("Move me"), QString(), true}}, workspace);
    TolvuTask *task = f.store.task(kA);
    task->setStatus(QStringLiteral("Shipped"));
    Document *b = f.store.addDocument(QStringLiteral("Other"), content({{kA, QStringLiteral("Moved"), QString(), false}}));
    a->setContent(content({})); // cut from A, not yet reconciled there
    f.time.advance(1000);
    LogCapture log;

    f.reconciler.reconcileTasks(b);
    // The record takes its document and title from the new card, but its done state, status and
    // workspace stay. The workspace check is the telling one: B has none, and the record still
    // names the one it came from.
    QCOMPARE(task->sourceDocumentId(), std::optional<QUuid>(b->id()));
    QCOMPARE(task->title(), QStringLiteral("Moved"));
    QCOMPARE(task->checked(), true); // a re-link leaves the done state alone
    QCOMPARE(task->status(), QStringLiteral("Shipped"));
    QCOMPARE(task->sourceWorkspaceId(), std::optional<QUuid>(workspace->id()));
    QCOMPARE(task->updatedAt(), f.time.now());
    QCOMPARE(f.store.pushes(), QStringList{QStringLiteral("updateTask:") + kA});
    QCOMPARE(log.lines(), QStringList{reconciledLine(1, QStringLiteral("Other"))});

    f.store.pushes().clear();
    // The old document now lacks the card, which would normally delete the task. As the record
    // belongs to B by this time, A has nothing left to delete and nothing is pushed.
    f.reconciler.reconcileTasks(a);
    QVERIFY(!task->isDeleted());
    QCOMPARE(f.store.pushes(), QStringList());
}

// The other order of a move: A is reconciled first and deletes the task, then the card turns up in
// B. The deleted record must be restored and given to B, not made anew, so the only push is an
// update.
void TaskReconcilerTest::reconcile_cardMovedAfterSourceReconciledRestores()
{
    Fixture f;
    Document *a = f.documentWithTasks({{kA, QStringLiteral("Move me"), QString(), false}});
    TolvuTask *task = f.store.task(kA);
    a->setContent(content({}));
    f.reconciler.reconcileTasks(a);
    QVERIFY(task->isDeleted());

    Document *b = f.store.addDocument(QStringLiteral("Other"), content({{kA, QStringLiteral("Move me"), QString(), false}}));
    f.store.pushes().clear();
    f.reconciler.reconcileTasks(b);
    QVERIFY(!task->isDeleted());
    QCOMPARE(task->deletedAt(), std::optional<QDateTime>());
    QCOMPARE(task->sourceDocumentId(), std::optional<QUuid>(b->id()));
    QCOMPARE(f.store.pushes(), QStringList{QStringLiteral("updateTask:") + kA});
}

// A still holds the card here, which is what tells a copy from a move. The original must stay
// wholly untouched, while the card in the later document gets a new id written into its content
// and a record of its own.
void TaskReconcilerTest::reconcile_cardCopiedWithItsIdGetsTaskOfItsOwn()
{
    Fixture f;
    Document *a = f.documentWithTasks({{kA, QStringLiteral("Write"), QString(), false}});
    TolvuTask *original = f.store.task(kA);
    const QDateTime untouched = original->updatedAt();
    const QByteArray copied = content({{kA, QStringLiteral("Write"), QString(), true}});
    Document *b = f.store.addDocument(QStringLiteral("Other"), copied);
    f.time.advance(1000);
    LogCapture log;

    f.reconciler.reconcileTasks(b);

    QCOMPARE(original->sourceDocumentId(), std::optional<QUuid>(a->id()));
    QCOMPARE(original->checked(), false);
    QCOMPARE(original->updatedAt(), untouched);
    QCOMPARE(cardTaskIds(a->content()), QStringList{kA});
    // The new id is not known beforehand, so it is read from the healed content and then used for
    // the record and the expected push.
    const QStringList copyIds = cardTaskIds(b->content());
    QCOMPARE(copyIds.size(), 1);
    QVERIFY(copyIds.first() != kA);
    const TolvuTask *copy = f.store.task(copyIds.first());
    QVERIFY(copy);
    QCOMPARE(copy->sourceDocumentId(), std::optional<QUuid>(b->id()));
    QCOMPARE(copy->title(), QStringLiteral("Write"));
    QCOMPARE(copy->checked(), true);
    QCOMPARE(f.store.pushes(), QStringList{QStringLiteral("createTask:") + copyIds.first()});
    QCOMPARE(f.store.saves, 1);
    QCOMPARE(log.lines(),
             (QStringList{healedLine(QStringLiteral("Other")), reconciledLine(1, QStringLiteral("Other"))}));

    // Both documents settle, also when an open page sends the copy with its old id once more.
    f.store.pushes().clear();
    f.store.saves = 0;
    log.clear();
    f.reconciler.reconcileTasks(a);
    f.reconciler.reconcileTasks(b);
    // An open page may still hold the content from before the healing and post it again. The same
    // new id must come out as the first time: a fresh one at each post would leave a record behind
    // and create another.
    b->setContent(copied);
    f.reconciler.reconcileTasks(b);
    f.reconciler.reconcileTasks(a);
    QCOMPARE(cardTaskIds(b->content()), copyIds);
    QCOMPARE(original->sourceDocumentId(), std::optional<QUuid>(a->id()));
    QCOMPARE(f.store.context.all<TolvuTask>().size(), 2);
    QCOMPARE(f.store.pushes(), QStringList());
    QCOMPARE(f.store.saves, 0);
    // Four reconciles ran and only the one that got the old bytes had anything to heal. No
    // "Reconciled" line appears, because the healed card matches its record.
    QCOMPARE(log.lines(), QStringList{healedLine(QStringLiteral("Other"))});
}

// Within one document the first card in order keeps the id and the later one gets a new one. The
// two cards differ in title, description and done state, so a mix-up between their records would
// show.
void TaskReconcilerTest::reconcile_sameIdTwiceGivesLaterCardIdOfItsOwn()
{
    Fixture f;
    LogCapture log;
    const QByteArray twice = content({{kA, QStringLiteral("First"), QString(), true},
                                      {kA, QStringLiteral("Second"), QStringLiteral("d"), false}});
    Document *document = f.store.addDocument(QStringLiteral("Plan"), twice);

    f.reconciler.reconcileTasks(document);

    const QStringList ids = cardTaskIds(document->content());
    QCOMPARE(ids.size(), 2);
    QCOMPARE(ids.first(), kA);
    QVERIFY(ids.last() != kA);
    // Looked up as a list on purpose: asking for the first record of the id would hide a second
    // one.
    QCOMPARE(f.store.context.withId<TolvuTask>(*tolvu::core::parseUuid(kA)).size(), 1);
    const TolvuTask *first = f.store.task(kA);
    QCOMPARE(first->title(), QStringLiteral("First"));
    QCOMPARE(first->checked(), true);
    QCOMPARE(first->status(), QStringLiteral("Done"));
    const TolvuTask *second = f.store.task(ids.last());
    QVERIFY(second);
    QCOMPARE(second->title(), QStringLiteral("Second"));
    QCOMPARE(second->body(), std::optional<QString>(QStringLiteral("d")));
    QCOMPARE(second->checked(), false);
    QCOMPARE(f.store.pushes(),
             (QStringList{QStringLiteral("createTask:") + kA, QStringLiteral("createTask:") + ids.last()}));
    QCOMPARE(log.lines(), (QStringList{healedLine(), reconciledLine(2)}));

    // The healed content, and the same damaged bytes sent again, leave the records alone.
    for (const QByteArray &again : {*document->content(), twice}) {
        f.store.pushes().clear();
        f.store.saves = 0;
        log.clear();
        document->setContent(again);
        f.reconciler.reconcileTasks(document);
        QCOMPARE(cardTaskIds(document->content()), ids);
        QCOMPARE(f.store.pushes(), QStringList());
        QCOMPARE(f.store.saves, 0);
        // The damaged bytes may log their healing again, so the log is not required to be empty.
        // What must be absent is the line that says records changed.
        QVERIFY(!log.contains(reconciledLine(2)));
    }
    QCOMPARE(f.store.context.all<TolvuTask>().size(), 2);
    QVERIFY(first->checked());
}

void TaskReconcilerTest::reconcile_cardWithoutIdIsHealedAndCreated()
{
    Fixture f;
    LogCapture log;
    // An empty id stands for a card that has none yet. The reconcile must write an id into the
    // content first, since the record takes its id from the card and could not be found again
    // without it.
    Document *document = f.store.addDocument(QStringLiteral("Plan"), content({{QString(), QStringLiteral("New"), QString(), false}}));
    f.reconciler.reconcileTasks(document);
    const QList<tolvu::lifecycle::ExtractedTask> cards = tolvu::lifecycle::TaskExtractor::extractTasks(document);
    QCOMPARE(cards.size(), 1);
    QVERIFY(cards.first().taskId);
    QVERIFY(f.store.context.firstWithId<TolvuTask>(*cards.first().taskId));
    QCOMPARE(log.lines(), (QStringList{QStringLiteral("🩹 [TaskExtractor] Healed taskIds in \"Plan\""), reconciledLine(1)}));
}

void TaskReconcilerTest::reconcile_unreadableContentSoftDeletesNothing_data()
{
    QTest::addColumn<QByteArray>("json");
    // These contents share one trait: no list of cards can be had from them, which is not the same
    // as having no cards. Reading them as empty would delete every task of the document.
    QTest::newRow("not JSON") << QByteArray("{\"type\":\"doc\",");
    QTest::newRow("root is an array") << QByteArray("[]");
    QTest::newRow("content missing") << QByteArray("{\"type\":\"doc\"}");
    QTest::newRow("content not an array") << QByteArray("{\"type\":\"doc\",\"content\":{}}");
}

// A card's task stays while the card may sit in a part of the content that cannot be read; the
// cards beside that part are reconciled as usual.
void TaskReconcilerTest::reconcile_cardInHiddenBranchKeepsItsTask_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<bool>("newCardRead");

    const QJsonObject keep = cardNode({kA, QStringLiteral("Kept, renamed"), QString(), true});
    const QJsonObject fresh = cardNode({kC, QStringLiteral("New"), QString(), false});
    // Builds a list with one item and a readable card after it. The item's type is a JSON value
    // and not a string, so that a number can be put where a type name belongs.
    const auto listed = [&](const QJsonValue &itemType, const QJsonArray &itemContent) {
        return documentOf({containerNode(QStringLiteral("bulletList"), {containerNode(itemType, itemContent)}), fresh});
    };
    QTest::newRow("a list item holds a non-object beside the card")
        << listed(QStringLiteral("listItem"), {keep, QJsonValue()}) << true;
    QTest::newRow("the card's parent has a numeric type") << listed(5, {keep}) << true;
    QTest::newRow("the card's parent has no type")
        << documentOf({containerNode(QStringLiteral("blockquote"),
                                     {QJsonObject{{QStringLiteral("content"), QJsonArray{keep}}}}),
                       fresh})
        << true;
    // Qt's JSON containers hand out copies, so the title part is taken out, changed and put back
    // level by level. Leaving out one of the steps back would leave the card as it was.
    QJsonObject brokenTitle = keep;
    QJsonArray parts = brokenTitle.value(QStringLiteral("content")).toArray();
    QJsonObject title = parts.at(0).toObject();
    title.insert(QStringLiteral("content"),
                 QJsonArray{textNode(QStringLiteral("Ke")), QJsonValue(), textNode(QStringLiteral("ep"))});
    parts.replace(0, title);
    brokenTitle.insert(QStringLiteral("content"), parts);
    QTest::newRow("a non-object among the title's text runs")
        << listed(QStringLiteral("listItem"), {brokenTitle}) << true;
    // The odd value sits in the root's own list, so no card of the document is read and the new
    // card gets no record. A keeps its record because its id is still in the content; B, whose id
    // is nowhere, is deleted even so.
    QTest::newRow("the root content holds a non-object") << documentOf({keep, QJsonValue(), fresh}) << false;
}

void TaskReconcilerTest::reconcile_cardInHiddenBranchKeepsItsTask()
{
    QFETCH(QByteArray, json);
    QFETCH(bool, newCardRead);
    Fixture f;
    Document *document = f.documentWithTasks({{kA, QStringLiteral("Keep"), QString(), false},
                                              {kB, QStringLiteral("Drop"), QString(), false}});
    document->setContent(json);
    f.reconciler.reconcileTasks(document);

    TolvuTask *kept = f.store.task(kA);
    // The hidden card has a new title and is checked, but its record keeps the old title and stays
    // open. A card that cannot be read gives no field to its record; it only keeps the record
    // alive.
    QVERIFY(!kept->isDeleted());
    QCOMPARE(kept->title(), QStringLiteral("Keep"));
    QVERIFY(!kept->checked());
    QVERIFY(f.store.task(kB)->isDeleted());
    QCOMPARE(bool(f.store.task(kC)), newCardRead);
    // The expected pushes put the create before the deletion of B: cards are worked through first,
    // and the records without a card after them.
    QStringList pushes{QStringLiteral("updateTask:") + kB};
    if (newCardRead)
        pushes.prepend(QStringLiteral("createTask:") + kC);
    QCOMPARE(f.store.pushes(), pushes);
    QCOMPARE(f.store.saves, 1);
    // The content comes back byte for byte: the reconcile does not tidy away the parts it cannot
    // read, which may mean something to whoever wrote them.
    QCOMPARE(document->content(), std::optional<QByteArray>(json));
}

// A card that comes back where the reading passes over it (its task deleted meanwhile) brings its task
// back as it was: the card is there, though what it says cannot be read.
void TaskReconcilerTest::reconcile_deletedTaskOfAHiddenCardComesBackUnchanged_data()
{
    QTest::addColumn<QByteArray>("gone"); // the content that deleted the task
    QTest::addColumn<QByteArray>("back"); // the card back, unreadable

    const QJsonObject other = cardNode({kB, QStringLiteral("Other"), QString(), false});
    const QByteArray cutOut = documentOf({other});
    // Here too B must survive while A is deleted. A null in front of B's card is not a reason to
    // keep A, as A's id does not occur anywhere in the content.
    const QByteArray nothingReadable = documentOf({QJsonValue(), other});
    const QJsonObject renamed = cardNode({kA, QStringLiteral("Kept, renamed"), QStringLiteral("more"), true});
    // Gives the renamed card a title made of the runs passed in. The card's id stays readable
    // while its title does not, so the card is known to be there without its text being known.
    const auto withTitleRuns = [&](const QJsonArray &runs) {
        QJsonObject card = renamed;
        QJsonArray parts = card.value(QStringLiteral("content")).toArray();
        QJsonObject title = parts.at(0).toObject();
        title.insert(QStringLiteral("content"), runs);
        parts.replace(0, title);
        card.insert(QStringLiteral("content"), parts);
        return documentOf({card, other});
    };
    const QByteArray typelessRun = withTitleRuns({textNode(QStringLiteral("Kept")), QJsonObject()});
    const QByteArray nullRun = withTitleRuns({QJsonValue(), textNode(QStringLiteral("Kept"))});
    const QByteArray numericParent = documentOf({containerNode(3, {renamed}), other});
    const QByteArray typelessParent =
        documentOf({QJsonObject{{QStringLiteral("content"), QJsonArray{renamed}}}, other});
    const QList<std::pair<const char *, QByteArray>> ways{{"cut out", cutOut}, {"no readable node", nothingReadable}};
    const QList<std::pair<const char *, QByteArray>> backs{{"with a typeless run in its title", typelessRun},
                                                           {"with a non-object run in its title", nullRun},
                                                           {"under a numeric type", numericParent},
                                                           {"under a node without a type", typelessParent}};
    // Crosses two ways of losing the card with four ways of its coming back unreadable, which
    // makes eight rows. The way back must not depend on how the task was deleted.
    for (const auto &[way, gone] : ways) {
        for (const auto &[how, back] : backs)
            QTest::addRow("%s, back %s", way, how) << gone << back;
    }
}

void TaskReconcilerTest::reconcile_deletedTaskOfAHiddenCardComesBackUnchanged()
{
    QFETCH(QByteArray, gone);
    QFETCH(QByteArray, back);
    Fixture f;
    Document *document = f.documentWithTasks({{kA, QStringLiteral("Keep"), QStringLiteral("as is"), false},
                                              {kB, QStringLiteral("Other"), QString(), false}});
    document->setContent(gone);
    f.reconciler.reconcileTasks(document);
    TolvuTask *task = f.store.task(kA);
    QVERIFY(task->isDeleted());
    QVERIFY(!f.store.task(kB)->isDeleted());

    f.time.advance(60'000);
    f.store.pushes().clear();
    f.store.saves = 0;
    document->setContent(back);
    f.reconciler.reconcileTasks(document);
    // Only the mark of deletion goes. The card that came back says "Kept, renamed", "more" and
    // checked, and none of that may reach the record, which keeps "Keep", "as is" and "To Do".
    QVERIFY(!task->isDeleted());
    QVERIFY(!task->deletedAt());
    QCOMPARE(task->updatedAt(), f.time.now());
    QCOMPARE(task->title(), QStringLiteral("Keep"));
    QCOMPARE(task->body(), std::optional<QString>(QStringLiteral("as is")));
    QVERIFY(!task->checked());
    QCOMPARE(task->status(), QStringLiteral("To Do"));
    QCOMPARE(f.store.pushes(), QStringList{QStringLiteral("updateTask:") + kA});
    QCOMPARE(f.store.saves, 1);
    QVERIFY(f.store.taskStore.tasks().contains(task));
    QCOMPARE(document->content(), std::optional<QByteArray>(back));

    // Read the same way again, it is left alone.
    f.store.pushes().clear();
    f.store.saves = 0;
    // Restoring must not repeat itself. The card stays unreadable, so each later reconcile meets
    // it again, and without this check it might send an update every time.
    f.reconciler.reconcileTasks(document);
    QCOMPARE(f.store.pushes(), QStringList());
    QCOMPARE(f.store.saves, 0);
}

// A node that hides its own branch leaves the card beside it to follow every edit.
void TaskReconcilerTest::reconcile_oddNodeBesideCardHidesOnlyItself_data()
{
    QTest::addColumn<QJsonObject>("odd");
    QTest::newRow("content and no type")
        << QJsonObject{{QStringLiteral("content"), QJsonArray{QJsonObject{{QStringLiteral("type"), QStringLiteral("paragraph")}}}}};
    QTest::newRow("a numeric type") << containerNode(7, {});
}

// The odd node stands first, so a reading that gave up there would miss the card. The card is
// created, renamed, checked and removed in turn, with the odd node present throughout.
void TaskReconcilerTest::reconcile_oddNodeBesideCardHidesOnlyItself()
{
    QFETCH(QJsonObject, odd);
    Fixture f;
    const auto withCard = [&](const QString &title, bool checked) {
        return documentOf({odd, cardNode({kA, title, QString(), checked})});
    };
    Document *document = f.store.addDocument(QStringLiteral("Plan"), withCard(QStringLiteral("Write"), false));
    f.reconciler.reconcileTasks(document);
    TolvuTask *task = f.store.task(kA);
    QVERIFY(task);
    QCOMPARE(task->title(), QStringLiteral("Write"));
    QCOMPARE(f.store.taskStore.tasks(), QList<TolvuTask *>{task});

    document->setContent(withCard(QStringLiteral("Write more"), false));
    f.reconciler.reconcileTasks(document);
    QCOMPARE(task->title(), QStringLiteral("Write more"));

    document->setContent(withCard(QStringLiteral("Write more"), true));
    f.reconciler.reconcileTasks(document);
    QVERIFY(task->checked());
    QCOMPARE(task->status(), QStringLiteral("Done"));

    document->setContent(documentOf({odd}));
    f.reconciler.reconcileTasks(document);
    QVERIFY(task->isDeleted());
    QVERIFY(f.store.taskStore.tasks().isEmpty());
    // One create, then one update each for the new title, the checked state and the deletion. An
    // odd node that kept its neighbours' records alive would lack the last of them.
    QCOMPARE(f.store.pushes(), (QStringList{QStringLiteral("createTask:") + kA, QStringLiteral("updateTask:") + kA,
                                            QStringLiteral("updateTask:") + kA, QStringLiteral("updateTask:") + kA}));
}

// The record stays, nothing is pushed or saved, and the bytes are left as they came. The skip is
// logged with the document's title, so that tasks that stop following their cards can be
// explained.
void TaskReconcilerTest::reconcile_unreadableContentSoftDeletesNothing()
{
    QFETCH(QByteArray, json);
    Fixture f;
    Document *document = f.documentWithTasks({{kA, QStringLiteral("Keep"), QString(), false}});
    LogCapture log;
    document->setContent(json);
    f.reconciler.reconcileTasks(document);
    QVERIFY(!f.store.task(kA)->isDeleted());
    QCOMPARE(f.store.pushes(), QStringList());
    QCOMPARE(f.store.saves, 0);
    QCOMPARE(document->content(), std::optional<QByteArray>(json));
    QCOMPARE(log.lines().last(),
             QStringLiteral("⚠️ [TaskReconciler] Skipped reconcile of unreadable content in document Plan"));
}

void TaskReconcilerTest::reconcile_emptyDocumentSoftDeletesItsRecords()
{
    Fixture f;
    Document *document = f.documentWithTasks({{kA, QStringLiteral("Gone"), QString(), false}});
    // This content is readable and holds no cards, unlike the unreadable ones above, so the task
    // is deleted. The two cases must be told apart by the shape of the JSON and not by the number
    // of cards found.
    document->setContent(QByteArray("{\"type\":\"doc\",\"content\":[]}"));
    f.reconciler.reconcileTasks(document);
    QVERIFY(f.store.task(kA)->isDeleted());
    QCOMPARE(f.store.pushes(), QStringList{QStringLiteral("updateTask:") + kA});
}

void TaskReconcilerTest::reconcile_failedLookupByIdSkipsCard()
{
    Fixture f;
    LogCapture log;
    Document *document = f.store.addDocument(QStringLiteral("Plan"), content({{kA, QStringLiteral("New"), QString(), false}}));
    // Makes the lookup by id fail once. A failure does not mean that there is no such record:
    // taking it so could create a second record under an id already in use, so the card is skipped
    // and left to the next reconcile.
    f.store.context.failFetch(TolvuTask::staticSchema().index, 1, QStringLiteral("disk on fire"));
    f.reconciler.reconcileTasks(document);
    QVERIFY(!f.store.task(kA));
    QCOMPARE(f.store.pushes(), QStringList());
    QCOMPARE(f.store.saves, 0);
    QCOMPARE(log.lines(), QStringList{QStringLiteral("⚠️ [TaskReconciler] Skipped task card ") + kA
                                      + QStringLiteral(": disk on fire")});

    f.reconciler.reconcileTasks(document); // the next reconcile creates it
    QVERIFY(f.store.task(kA));
}

// The record made before the save stays in memory, and its push has gone out. Only the refresh and
// the line that reports success depend on the save, and the context still has changes for a later
// save to store.
void TaskReconcilerTest::reconcile_failedSaveKeepsChangesAndSkipsRefresh()
{
    Fixture f;
    LogCapture log;
    Document *document = f.store.addDocument(QStringLiteral("Plan"), content({{kA, QStringLiteral("New"), QString(), false}}));
    const qint64 refreshes = f.refreshes();
    f.store.context.failNextSave(QStringLiteral("full"));
    f.reconciler.reconcileTasks(document);
    QVERIFY(f.store.task(kA));
    QCOMPARE(f.store.pushes(), QStringList{QStringLiteral("createTask:") + kA});
    QCOMPARE(f.refreshes(), refreshes);
    QCOMPARE(log.lines(), QStringList{QStringLiteral("❌ [TaskReconciler] Failed to save: full")});
    QVERIFY(f.store.context.hasChanges());
}

void TaskReconcilerTest::reconcile_textsComparedCanonically()
{
    Fixture f;
    // The same word in its two canonical Unicode spellings: one code point for the accented
    // letter, or a plain letter followed by a combining accent. They look alike and are
    // equivalent, but a comparison code unit by code unit finds them different.
    const QString composed = QStringLiteral("Caf\u00e9");
    const QString decomposed = QStringLiteral("Cafe\u0301");
    Document *document = f.documentWithTasks({{kA, composed, composed, false}});
    TolvuTask *task = f.store.task(kA);
    f.store.addStatus(QStringLiteral("R\u00e9vis\u00e9"), true, 9);
    QVERIFY(f.store.context.save());
    // The refresh lets the task store take in the new status definition. It is spelled with
    // composed letters while the task's status below uses the decomposed form, so a match needs a
    // canonical comparison.
    f.store.taskStore.refresh();
    task->setStatus(QStringLiteral("Re\u0301vise\u0301"));
    // The card differs from the record in spelling, and it is checked while the record is open.
    // The reconcile therefore has a real change to make, yet it must leave title, body and status
    // alone.
    document->setContent(content({{kA, decomposed, decomposed, true}}));
    f.store.pushes().clear();

    f.reconciler.reconcileTasks(document);
    QCOMPARE(task->title(), composed); // equal texts are not rewritten
    QCOMPARE(task->body(), std::optional<QString>(composed));
    QCOMPARE(task->status(), QStringLiteral("Re\u0301vise\u0301")); // a done status, under its other spelling
}

void TaskReconcilerTest::reconcile_withoutReferencesDoesNothing()
{
    Fixture f;
    Document *document = f.store.addDocument(QStringLiteral("Plan"), content({{QString(), QStringLiteral("New"), QString(), false}}));
    const QByteArray before = *document->content();
    // Has the context but neither task store nor coordinator. The card lacks an id, so healing
    // would be the first thing to change the document; the check shows that the references are
    // tested before that.
    TaskReconciler bare;
    bare.setModelContext(&f.store.context);
    LogCapture log;
    bare.reconcileTasks(document);
    QCOMPARE(log.lines(), QStringList{QStringLiteral("⚠️ [TaskReconciler] Not configured")});
    QCOMPARE(*document->content(), before); // not even healed
    QCOMPARE(f.store.context.all<TolvuTask>().size(), 0);
}

// Each document has its own timer, restarted by each request for it. A is asked for at 0 and again
// at 400 ms and B at 300 ms, so B runs at 800 and A at 900. The steps below stop one millisecond
// short of each.
void TaskReconcilerTest::schedule_debouncesPerDocument()
{
    Fixture f;
    LogCapture log;
    Document *a = f.store.addDocument(QStringLiteral("A"), content({{kA, QStringLiteral("a"), QString(), false}}));
    Document *b = f.store.addDocument(QStringLiteral("B"), content({{kB, QStringLiteral("b"), QString(), false}}));
    f.reconciler.scheduleReconcile(a);
    f.time.advance(300);
    f.reconciler.scheduleReconcile(b);
    f.time.advance(100);
    f.reconciler.scheduleReconcile(a); // restarts A only
    f.time.advance(399);
    QCOMPARE(log.lines(), QStringList());
    QVERIFY(f.reconciler.hasPendingReconcile(a->id()));
    f.time.advance(1); // B: 0.5 s after its request
    QCOMPARE(log.lines(), QStringList{reconciledLine(1, QStringLiteral("B"))});
    QVERIFY(!f.reconciler.hasPendingReconcile(b->id()));
    f.time.advance(99);
    QCOMPARE(log.lines().size(), 1);
    f.time.advance(1); // A: 0.5 s after its last request
    QCOMPARE(log.lines(), (QStringList{reconciledLine(1, QStringLiteral("B")), reconciledLine(1, QStringLiteral("A"))}));
    QVERIFY(!f.reconciler.hasPendingReconcile(a->id()));
    // Three requests led to two saves: the second request for A replaced the first instead of
    // adding a reconcile.
    QCOMPARE(f.store.saves, 2);
}

void TaskReconcilerTest::schedule_documentDeletedMeanwhileIsSkipped()
{
    Fixture f;
    Document *document = f.documentWithTasks({{kA, QStringLiteral("a"), QString(), false}});
    const QUuid id = document->id();
    document->setContent(content({}));
    f.reconciler.scheduleReconcile(document);
    // The document goes while its timer is running. When the timer fires it must look the document
    // up by id and not use the old pointer; finding nothing, it logs that and leaves the records
    // as they are.
    f.store.context.remove(document);
    LogCapture log;
    f.time.advance(500);
    QVERIFY(!f.store.task(kA)->isDeleted());
    QCOMPARE(f.store.pushes(), QStringList());
    QCOMPARE(log.lines(), QStringList{QStringLiteral("📋 [TaskReconciler] Skipped reconcile: document ")
                                      + tolvu::core::uuidText(id) + QStringLiteral(" no longer exists")});
}

// Toggling changes the record before the page's card shows it. For three seconds a reconcile takes
// the title from the card but not the done state, or the card's old state would undo the user's
// click.
void TaskReconcilerTest::toggle_protectsCheckedStateForThreeSeconds()
{
    Fixture f;
    Document *document = f.documentWithTasks({{kA, QStringLiteral("t"), QString(), false}});
    TolvuTask *task = f.store.task(kA);
    QVERIFY(document->content());
    // The page has not flipped the card: it still shows the old state.
    const QByteArray stale = content({{kA, QStringLiteral("renamed"), QString(), false}});
    // No editor is open, so the toggle also writes the card in the stored content. Setting the old
    // bytes afterwards stands for a page that posts what it held before.
    f.reconciler.toggleTask(task, true, StoreRefresh::Skip);
    const QDateTime completed = *task->completedAt();
    QVERIFY(f.reconciler.recentlyToggledTaskIds().contains(task->id()));

    f.time.advance(1000);
    document->setContent(stale);
    f.reconciler.reconcileTasks(document);
    QCOMPARE(task->checked(), true);
    QCOMPARE(task->status(), QStringLiteral("Done"));
    QCOMPARE(task->completedAt(), std::optional<QDateTime>(completed));
    QCOMPARE(task->title(), QStringLiteral("renamed"));

    // One second has passed already, so these two seconds reach the full three and the protection
    // ends exactly here. The same old content now leads again and reopens the task.
    f.time.advance(2000);
    QVERIFY(!f.reconciler.recentlyToggledTaskIds().contains(task->id()));
    document->setContent(stale);
    f.reconciler.reconcileTasks(document);
    QCOMPARE(task->checked(), false);
    QCOMPARE(task->status(), QStringLiteral("To Do"));
}

// The second toggle comes at 2000 ms, so the protection must last until 5000 and not 3000. It is
// checked at 4999 and again at 5000.
void TaskReconcilerTest::toggle_againRestartsProtection()
{
    Fixture f;
    f.documentWithTasks({{kA, QStringLiteral("t"), QString(), false}});
    TolvuTask *task = f.store.task(kA);
    f.reconciler.toggleTask(task, true, StoreRefresh::Skip);
    f.time.advance(2000);
    f.reconciler.toggleTask(task, false, StoreRefresh::Skip);
    f.time.advance(2999);
    QVERIFY(f.reconciler.recentlyToggledTaskIds().contains(task->id()));
    f.time.advance(1);
    QVERIFY(f.reconciler.recentlyToggledTaskIds().isEmpty());
    // No timer may be left over: the one from the first toggle has to be replaced, not left to run
    // out beside the second.
    QCOMPARE(f.time.scheduler.pendingCount(), 0);
}

void TaskReconcilerTest::toggle_setsStatusAndNotifies_data()
{
    QTest::addColumn<bool>("fromDocument");
    QTest::addColumn<QString>("status");
    QTest::addColumn<bool>("checked");
    QTest::addColumn<QString>("expectedStatus");
    QTest::newRow("document task checked") << true << "In Progress" << true << "Done";
    // A toggle sets "Done" even when the task was in another done status. A checked card met by a
    // reconcile keeps such a status; the two paths differ here and are tested apart.
    QTest::newRow("document task in a done status of the user checked") << true << "Shipped" << true << "Done";
    QTest::newRow("document task unchecked from a done status of the user") << true << "Shipped" << false << "To Do";
    QTest::newRow("stand-alone task checked") << false << "Blocked" << true << "Done";
    QTest::newRow("stand-alone task unchecked") << false << "Done" << false << "To Do";
}

void TaskReconcilerTest::toggle_setsStatusAndNotifies()
{
    QFETCH(bool, fromDocument);
    QFETCH(QString, status);
    QFETCH(bool, checked);
    QFETCH(QString, expectedStatus);
    Fixture f;
    LogCapture log;
    // An id that no stored document has. The task still counts as one from a document, and the
    // toggle is expected to go through without a log line about the missing document.
    const QUuid documentId = tolvu::core::newUuid();
    TolvuTask *task = f.store.addTask(kA, QStringLiteral("t"), fromDocument ? std::optional<QUuid>(documentId) : std::nullopt,
                                      !checked, status);
    // A completion two days back tells apart the possible results: checking must replace it with
    // the present time, and unchecking must clear it.
    task->setCompletedAt(f.time.now().addDays(-2));
    QVERIFY(f.store.context.save());
    f.store.saves = 0;
    f.time.advance(5000);
    const qint64 refreshes = f.refreshes();

    f.reconciler.toggleTask(task, checked, StoreRefresh::Refresh);

    QCOMPARE(task->checked(), checked);
    QCOMPARE(task->status(), expectedStatus);
    QCOMPARE(task->completedAt(), checked ? std::optional<QDateTime>(f.time.now()) : std::nullopt);
    QCOMPARE(task->updatedAt(), f.time.now());
    QCOMPARE(f.store.saves, 1);
    QCOMPARE(f.refreshes(), refreshes + 1);
    QCOMPARE(f.store.pushes(), QStringList{QStringLiteral("updateTask:") + kA});
    // The notification tells a document's page to change its card. A task without a document has
    // no card, so it sends none.
    if (fromDocument)
        QCOMPARE(f.toggles, (QList<TaskToggleByIdInfo>{{documentId, task->id(), checked}}));
    else
        QCOMPARE(f.toggles, QList<TaskToggleByIdInfo>());
    QCOMPARE(log.lines(), QStringList());
}

// The record has changed in memory, so the push and the notice to the page still go out to keep
// both in line with it. Only the refresh waits for a save that works.
void TaskReconcilerTest::toggle_failedSaveStillPushesAndNotifies()
{
    Fixture f;
    LogCapture log;
    const QUuid documentId = tolvu::core::newUuid();
    TolvuTask *task = f.store.addTask(kA, QStringLiteral("t"), documentId);
    const qint64 refreshes = f.refreshes();
    f.store.context.failNextSave(QStringLiteral("locked"));
    f.reconciler.toggleTask(task, true, StoreRefresh::Refresh);
    QCOMPARE(log.lines(), QStringList{QStringLiteral("❌ [TaskReconciler] Failed to save toggle: locked")});
    QCOMPARE(f.refreshes(), refreshes);
    QCOMPARE(f.store.pushes(), QStringList{QStringLiteral("updateTask:") + kA});
    QCOMPARE(f.toggles.size(), 1);
    QVERIFY(task->checked());
}

void TaskReconcilerTest::toggle_withoutEditorWritesCardIntoContent()
{
    Fixture f;
    Document *document = f.documentWithTasks({{kA, QStringLiteral("t"), QString(), false},
                                              {kB, QStringLiteral("u"), QString(), false}});
    TolvuTask *task = f.store.task(kA);
    f.reconciler.toggleTask(task, true, StoreRefresh::Skip);
    // The whole content is compared, not just the one card, so a change to the neighbouring card
    // or to the bytes around it would fail as well.
    QCOMPARE(*document->content(), content({{kA, QStringLiteral("t"), QString(), true}, {kB, QStringLiteral("u"), QString(), false}}));
    QVERIFY(!f.store.context.hasChanges()); // stored with the toggle's save

    f.time.advance(5000); // past the protection
    // With the protection over, the card decides. The task stays done only because the toggle had
    // written the card; a record changed alone would be reopened here.
    f.reconciler.reconcileTasks(document);
    QCOMPARE(task->checked(), true);
    QCOMPARE(task->status(), QStringLiteral("Done"));

    // A status change that unchecks the task is written into the card too.
    task->setStatus(QStringLiteral("Blocked"));
    f.reconciler.updateTaskStatus(task, StoreRefresh::Skip);
    QCOMPARE(*document->content(), content({{kA, QStringLiteral("t"), QString(), false}, {kB, QStringLiteral("u"), QString(), false}}));
}

void TaskReconcilerTest::toggle_withEditorLeavesContentToThePage()
{
    Fixture f;
    // Declared after the fixture so that it is destroyed first, while the reconciler it was
    // configured with still exists. Its startEditing is what makes the reconciler see a document
    // as open in an editor.
    tolvu::lifecycle::AutosaveManager autosave;
    autosave.configure(nullptr, &f.reconciler);
    Document *document = f.documentWithTasks({{kA, QStringLiteral("t"), QString(), false}});
    const QByteArray before = *document->content();
    autosave.startEditing(document);
    f.reconciler.toggleTask(f.store.task(kA), true, StoreRefresh::Skip);
    // With an editor open and taking changes, the stored content must not be touched: the page
    // holds its own copy and will post it, so two writers would overwrite each other. The page is
    // told by the signal instead.
    QCOMPARE(*document->content(), before);
    QCOMPARE(f.toggles.size(), 1);
}

void TaskReconcilerTest::closedDocument_textsFollowWhatIsWrittenIntoItsCards_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<bool>("cardFirst"); // the card is the document's first line
    QTest::addColumn<QString>("plainText");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("summary");
    QTest::addColumn<int>("wordCount");
    // The page's text of a card: a blank line before the card and each of its parts.
    const QString opened = QStringLiteral("Notes\n\n\n\nWrite\n\ntwo pages");
    // The expected count follows from the text: "Notes" and "Send two pages" make four words. The
    // document's title is its first line, so renaming a card further down changes the summary but
    // not the title.
    QTest::newRow("title from the sheet") << u"title"_s << false << u"Notes\n\n\n\nSend\n\ntwo pages"_s << u"Notes"_s
                                          << u"Send two pages"_s << 4;
    QTest::newRow("description from the sheet")
        << u"description"_s << false << u"Notes\n\n\n\nWrite\n\nthree short pages"_s << u"Notes"_s
        << u"Write three short pages"_s << 5;
    // With the card first, no blank line comes before the card itself, only the one before its
    // title part, hence a single pair of line breaks at the start. The card's title is then the
    // document's title as well, and three words are left.
    QTest::newRow("title of the first line") << u"title"_s << true << u"\n\nSend\n\ntwo pages"_s << u"Send"_s
                                             << u"two pages"_s << 3;
    QTest::newRow("tick") << u"tick"_s << false << opened << u"Notes"_s << u"Write two pages"_s << 4;
    QTest::newRow("status Done from the sheet") << u"status"_s << false << opened << u"Notes"_s << u"Write two pages"_s << 4;
    QTest::newRow("board drop into Done") << u"drop"_s << false << opened << u"Notes"_s << u"Write two pages"_s << 4;
}

void TaskReconcilerTest::closedDocument_textsFollowWhatIsWrittenIntoItsCards()
{
    QFETCH(QString, change);
    QFETCH(bool, cardFirst);
    QFETCH(QString, plainText);
    QFETCH(QString, title);
    QFETCH(QString, summary);
    QFETCH(int, wordCount);
    Fixture f;
    const Card card{kA, u"Write"_s, u"two pages"_s, false};
    Document *document = f.store.addDocument(u"Plan"_s, cardFirst ? documentOf({cardNode(card)}) : content({card}));
    // As the page left it when the document was last open.
    const QString openedText = cardFirst ? u"\n\nWrite\n\ntwo pages"_s : u"Notes\n\n\n\nWrite\n\ntwo pages"_s;
    // The derived texts are set by hand as an earlier session would have left them. The reconcile
    // after it makes the record and the save empties the context, so the later check for unsaved
    // changes covers the change alone.
    document->setPlainText(openedText);
    document->setTitle(cardFirst ? u"Write"_s : u"Notes"_s);
    document->setSummary(cardFirst ? u"two pages"_s : u"Write two pages"_s);
    document->setWordCount(cardFirst ? 3 : 4);
    f.reconciler.reconcileTasks(document);
    QVERIFY(f.store.context.save());
    f.store.pushes().clear();
    TolvuTask *task = f.store.task(kA);

    if (change == u"title") {
        // Tells the reconciler that the texts are about to change and lets it keep the old ones.
        // Without it a later status update could not tell an edited title from a record that lags
        // behind its card, and would write only the done state.
        f.reconciler.beginTextEdit(task); // as the sheet does before it changes the texts
        task->setTitle(u"Send"_s);
        f.reconciler.updateTaskStatus(task, StoreRefresh::Skip);
    } else if (change == u"description") {
        f.reconciler.beginTextEdit(task);
        task->setBody(u"three short pages"_s);
        f.reconciler.updateTaskStatus(task, StoreRefresh::Skip);
    } else if (change == u"tick") {
        f.reconciler.toggleTask(task, true, StoreRefresh::Skip);
    } else if (change == u"status") {
        task->setStatus(u"Done"_s);
        f.reconciler.updateTaskStatus(task, StoreRefresh::Skip);
    } else {
        task->setStatus(u"Done"_s);
        f.reconciler.placeTask(task, {}, 0, true, StoreRefresh::Skip);
    }
    // Card, derived texts and record went out in the save of the one call, so closing the
    // application now would lose none of them.
    QVERIFY(!f.store.context.hasChanges());
    QCOMPARE(document->plainText(), plainText);
    QCOMPARE(document->title(), title);
    QCOMPARE(document->summary(), summary);
    QCOMPARE(document->wordCount(), wordCount);
    // The title and summary go to the registry, once stored; a tick changes neither.
    const bool textChanged = plainText != openedText;
    // The push is expected exactly when the plain text changed. A tick rewrites the card's done
    // state but no word, so title and summary stay and the registry has nothing to learn.
    QCOMPARE(f.store.pushes().contains(u"updateDocument:"_s + title), textChanged);
}

void TaskReconcilerTest::openDocumentWhosePageTakesNoChanges_cardChangesGoIntoTheStoredContent_data()
{
    QTest::addColumn<QString>("change");
    for (const QString &change : {u"sheet title"_s, u"sheet description"_s, u"board drop"_s, u"list tick"_s})
        QTest::newRow(qPrintable(change)) << change;
}

// An editor has the document open, but its page writes no card change now (still loading, or showing
// the saved copy read-only): the change is not sent to it but stored, as for a closed document.
void TaskReconcilerTest::openDocumentWhosePageTakesNoChanges_cardChangesGoIntoTheStoredContent()
{
    // The four changes reach the reconciler through three methods: the status update for both
    // texts, the placing of a board drop, and the toggle. Each has to ask the page before choosing
    // between sending and storing.
    QFETCH(QString, change);
    Fixture f;
    f.pageTakesCards = false;
    tolvu::lifecycle::AutosaveManager autosave;
    autosave.configure(nullptr, &f.reconciler);
    Document *document = f.documentWithTasks({{kA, u"Write"_s, u"two pages"_s, false}});
    autosave.startEditing(document);
    int textsSent = 0;
    // Counts the texts sent to a page. The count must stay at zero, as a change sent to a page
    // that does not write would be lost.
    QObject::connect(&f.reconciler, &TaskReconciler::taskTextChangedById, &f.observer,
                     [&](const tolvu::lifecycle::TaskTextByIdInfo &, bool *) { ++textsSent; });
    TolvuTask *task = f.store.task(kA);
    Card expected{kA, u"Write"_s, u"two pages"_s, false};
    if (change == u"sheet title") {
        f.reconciler.beginTextEdit(task);
        task->setTitle(u"Send"_s);
        f.reconciler.updateTaskStatus(task, StoreRefresh::Skip);
        expected.title = u"Send"_s;
    } else if (change == u"sheet description") {
        f.reconciler.beginTextEdit(task);
        task->setBody(u"three pages"_s);
        f.reconciler.updateTaskStatus(task, StoreRefresh::Skip);
        expected.description = u"three pages"_s;
    } else if (change == u"board drop") {
        task->setStatus(u"Done"_s);
        f.reconciler.placeTask(task, {}, 0, true, StoreRefresh::Skip);
        expected.checked = true;
    } else {
        f.reconciler.toggleTask(task, true, StoreRefresh::Skip);
        expected.checked = true;
    }
    QCOMPARE(textsSent, 0);
    QCOMPARE(*document->content(), content({expected}));
    QVERIFY(!f.store.context.hasChanges());
    // The next reconcile reads the change back from the card.
    f.reconciler.reconcileTasks(document);
    QCOMPARE(task->title(), expected.title);
    QCOMPARE(task->body().value_or(QString()), expected.description);
    QCOMPARE(task->checked(), expected.checked);
}

// A page that was sent a change and answered that it did not write it: the record's state goes into
// the stored content (its texts only when the change was one of texts).
void TaskReconcilerTest::pageThatDidNotWriteASentChange_leavesItToTheStoredContent()
{
    Fixture f;
    tolvu::lifecycle::AutosaveManager autosave;
    autosave.configure(nullptr, &f.reconciler);
    Document *document = f.documentWithTasks({{kA, u"Write"_s, u"two pages"_s, false}});
    autosave.startEditing(document);
    TolvuTask *task = f.store.task(kA);
    // The page says it takes changes, so nothing is stored at first. What follows stands for a
    // page that later answers that it did not write this one.
    f.reconciler.toggleTask(task, true, StoreRefresh::Skip);
    // Sent to the page, which has it to write: the stored content waits for the page's report.
    QCOMPARE(*document->content(), content({{kA, u"Write"_s, u"two pages"_s, false}}));
    // The record's title now differs from the card without having been sent as an edit. The first
    // call may write only the done state, so the card must keep "Write"; the second call, for a
    // change of texts, brings the title in.
    task->setTitle(u"Record only"_s);
    f.reconciler.writeCardToStoredContent(task->id(), false);
    QCOMPARE(*document->content(), content({{kA, u"Write"_s, u"two pages"_s, true}}));
    QVERIFY(!f.store.context.hasChanges());
    f.reconciler.writeCardToStoredContent(task->id(), true);
    QCOMPARE(*document->content(), content({{kA, u"Record only"_s, u"two pages"_s, true}}));
}

void TaskReconcilerTest::textEdit_withEditorGoesToOnePageAndWaitsForIt()
{
    Fixture f;
    tolvu::lifecycle::AutosaveManager autosave;
    autosave.configure(nullptr, &f.reconciler);
    Document *document = f.documentWithTasks({{kA, QStringLiteral("t"), QString(), false}});
    const QByteArray before = *document->content();
    autosave.startEditing(document);
    QList<tolvu::lifecycle::TaskTextByIdInfo> sent;
    int pagesAsked = 0;
    // Two listeners stand for two pages that show the same document. Each looks at the flag first
    // and leaves the change alone if it is set, so both are asked but one writes it; written
    // twice, the text would be doubled in the shared document.
    for (int page = 0; page < 2; ++page) {
        QObject::connect(&f.reconciler, &TaskReconciler::taskTextChangedById, &f.observer,
                         [&](const tolvu::lifecycle::TaskTextByIdInfo &info, bool *applied) {
                             ++pagesAsked;
                             if (*applied)
                                 return;
                             *applied = true;
                             sent << info;
                         });
    }
    TolvuTask *task = f.store.task(kA);
    // As the detail sheet types: the texts the change is made from are told first.
    f.reconciler.beginTextEdit(task);
    task->setTitle(QStringLiteral("New"));
    task->setBody(QStringLiteral("b"));
    f.reconciler.updateTaskStatus(task, StoreRefresh::Skip);
    QCOMPARE(pagesAsked, 2);
    // Beside the new texts the message carries those from before the edit, here "t" and an empty
    // description. With both, a page can work out what was changed instead of replacing all that
    // its card holds.
    QCOMPARE(sent, (QList<tolvu::lifecycle::TaskTextByIdInfo>{{document->id(), task->id(), QStringLiteral("New"),
                                                               QStringLiteral("b"), QStringLiteral("t"), QString()}}));
    QCOMPARE(*document->content(), before);
    QCOMPARE(f.toggles.size(), 0); // the card's done state already agrees

    // Until the page's change arrives, its card does not undo the edit.
    f.reconciler.reconcileTasks(document);
    QCOMPARE(task->title(), QStringLiteral("New"));
    QCOMPARE(task->body(), std::optional<QString>(QStringLiteral("b")));
    document->setContent(content({{kA, QStringLiteral("New"), QStringLiteral("b"), false}}));
    f.reconciler.reconcileTasks(document);
    // The card now shows exactly what was sent, which ends the wait without an answer from the
    // page.
    QVERIFY(f.reconciler.textSentToEditorTaskIds().isEmpty());
    // From then on the card leads again.
    document->setContent(content({{kA, QStringLiteral("Newer"), QStringLiteral("b"), false}}));
    f.reconciler.reconcileTasks(document);
    QCOMPARE(task->title(), QStringLiteral("Newer"));

    // A page that never shows it: after 3 s the card leads again.
    f.reconciler.beginTextEdit(task);
    task->setTitle(QStringLiteral("Lost"));
    f.reconciler.updateTaskStatus(task, StoreRefresh::Skip);
    f.reconciler.reconcileTasks(document);
    QCOMPARE(task->title(), QStringLiteral("Lost"));
    // The wait for a page has the same length as the protection of a toggle. After it the card's
    // "Newer" replaces the lost edit, so a page that fails cannot hold the record apart from its
    // card for good.
    f.time.advance(TaskReconciler::toggleProtectionMs);
    f.reconciler.reconcileTasks(document);
    QCOMPARE(task->title(), QStringLiteral("Newer"));

    // An empty title is not sent: a card without a title is no task.
    sent.clear();
    f.reconciler.beginTextEdit(task);
    // The title passes through an empty state whenever someone clears the field to retype it.
    // Sending that would make the page's card lose its title, and with it its task.
    task->setTitle(QString());
    f.reconciler.updateTaskStatus(task, StoreRefresh::Skip);
    QCOMPARE(sent, QList<tolvu::lifecycle::TaskTextByIdInfo>());
}

// Covers the time between a keystroke in the sheet and its save. The record's title is ahead of
// the card in that time, and reconciles caused by typing in the page must not take it back.
void TaskReconcilerTest::textEdit_notYetSavedIsLeftAloneByReconciles()
{
    Fixture f;
    tolvu::lifecycle::AutosaveManager autosave;
    autosave.configure(nullptr, &f.reconciler);
    Document *document = f.documentWithTasks({{kA, QStringLiteral("t3"), QStringLiteral("d"), false}});
    autosave.startEditing(document);
    QList<tolvu::lifecycle::TaskTextByIdInfo> sent;
    QObject::connect(&f.reconciler, &TaskReconciler::taskTextChangedById, &f.observer,
                     [&](const tolvu::lifecycle::TaskTextByIdInfo &info, bool *applied) {
                         *applied = true;
                         sent << info;
                     });
    TolvuTask *task = f.store.task(kA);
    f.reconciler.beginTextEdit(task);
    task->setTitle(QStringLiteral("t3 s"));
    // Typed into the card meanwhile, and reconciled before the sheet saves.
    document->setContent(content({{kA, QStringLiteral("t3itor"), QStringLiteral("d"), false}}));
    f.reconciler.reconcileTasks(document);
    QCOMPARE(task->title(), QStringLiteral("t3 s"));
    // Called again at each keystroke. Only the first call of an edit may fix the old texts: here
    // the message must go from "t3" to "t3 sheet", not from the half-typed "t3 s".
    f.reconciler.beginTextEdit(task);
    task->setTitle(QStringLiteral("t3 sheet"));
    f.reconciler.updateTaskStatus(task, StoreRefresh::Skip);
    // The change goes from what the task had before the first keystroke.
    QCOMPARE(sent, (QList<tolvu::lifecycle::TaskTextByIdInfo>{{document->id(), task->id(), QStringLiteral("t3 sheet"),
                                                               QStringLiteral("d"), QStringLiteral("t3"),
                                                               QStringLiteral("d")}}));
    // Saving turns the edit into one that was sent, so it is no longer counted as unsaved. The
    // wait for the page takes over from here.
    QVERIFY(!f.reconciler.hasTextEdit(task->id()));

    // A change that is never saved gives way to the card after 3 s.
    f.reconciler.editorShowedText(task->id());
    f.reconciler.beginTextEdit(task);
    task->setTitle(QStringLiteral("never saved"));
    f.time.advance(TaskReconciler::toggleProtectionMs);
    QVERIFY(!f.reconciler.hasTextEdit(task->id()));
    // The test calls no reconcile here. The end of the unsaved edit must ask for one itself, which
    // runs after the usual delay and brings the card's "t3itor" into the record.
    f.time.advance(TaskReconciler::debounceDelayMs);
    QCOMPARE(task->title(), QStringLiteral("t3itor"));
}

// Two edits are sent before the page has answered either. The answers have to be counted, since
// the first one says nothing about the second edit.
void TaskReconcilerTest::textEdit_cardLeadsOnceThePageHasShownIt()
{
    Fixture f;
    tolvu::lifecycle::AutosaveManager autosave;
    autosave.configure(nullptr, &f.reconciler);
    Document *document = f.documentWithTasks({{kA, QStringLiteral("t3"), QString(), false}});
    autosave.startEditing(document);
    QObject::connect(&f.reconciler, &TaskReconciler::taskTextChangedById, &f.observer,
                     [&](const tolvu::lifecycle::TaskTextByIdInfo &, bool *applied) { *applied = true; });
    TolvuTask *task = f.store.task(kA);
    f.reconciler.beginTextEdit(task);
    task->setTitle(QStringLiteral("t3 s"));
    f.reconciler.updateTaskStatus(task, StoreRefresh::Skip);
    f.reconciler.beginTextEdit(task);
    task->setTitle(QStringLiteral("t3 sheet"));
    f.reconciler.updateTaskStatus(task, StoreRefresh::Skip);
    QVERIFY(f.reconciler.textSentToEditorTaskIds().contains(task->id()));

    // The page has shown the first change only: its card does not lead yet.
    document->setContent(content({{kA, QStringLiteral("t3 sitor"), QString(), false}}));
    // One answer for two texts sent, so one is still open. The card's "t3 sitor" lacks the rest of
    // the second edit, and taking it now would drop what was typed in the sheet.
    f.reconciler.editorShowedText(task->id());
    f.reconciler.reconcileTasks(document);
    QCOMPARE(task->title(), QStringLiteral("t3 sheet"));

    // Both, and more typed after them (a card that is not the sheet's text alone), reconciled before
    // the page's answer came: the answer has the document reconciled again.
    document->setContent(content({{kA, QStringLiteral("t3 sheetitor"), QString(), false}}));
    // The card holds both edits plus further typing, so it equals neither the record nor the text
    // sent. A comparison of texts cannot end the wait here; only the second answer does.
    f.reconciler.reconcileTasks(document);
    QCOMPARE(task->title(), QStringLiteral("t3 sheet"));
    f.reconciler.editorShowedText(task->id());
    QVERIFY(f.reconciler.textSentToEditorTaskIds().isEmpty());
    // The reconcile above left the card's text out because it came too early. Without a new one
    // asked for at this point, the record would stay behind until the next edit of the document.
    QVERIFY(f.reconciler.hasPendingReconcile(document->id()));
    f.time.advance(TaskReconciler::debounceDelayMs);
    QCOMPARE(task->title(), QStringLiteral("t3 sheetitor"));
}

void TaskReconcilerTest::statusChange_whileTheRecordLagsWritesOnlyTheDoneState_data()
{
    QTest::addColumn<bool>("editorOpen");
    QTest::addColumn<bool>("drop");
    QTest::newRow("board drop, editor open") << true << true;
    QTest::newRow("board drop, no editor") << false << true;
    QTest::newRow("planner status, editor open") << true << false;
    QTest::newRow("planner status, no editor") << false << false;
}

// The record is behind its card here, not ahead of it. Changing the status must not be mistaken
// for an edit of the texts, or the record's old "t3" would overwrite what was just typed into the
// card.
void TaskReconcilerTest::statusChange_whileTheRecordLagsWritesOnlyTheDoneState()
{
    QFETCH(bool, editorOpen);
    QFETCH(bool, drop);
    Fixture f;
    tolvu::lifecycle::AutosaveManager autosave;
    autosave.configure(nullptr, &f.reconciler);
    Document *document = f.documentWithTasks({{kA, QStringLiteral("t3"), QStringLiteral("d"), false}});
    if (editorOpen)
        autosave.startEditing(document);
    int textWrites = 0;
    QObject::connect(&f.reconciler, &TaskReconciler::taskTextChangedById, &f.observer,
                     [&](const tolvu::lifecycle::TaskTextByIdInfo &, bool *applied) {
                         *applied = true;
                         ++textWrites;
                     });
    // Typed into the card; the reconcile that brings it to the record has not run yet.
    document->setContent(content({{kA, QStringLiteral("t3 typed"), QStringLiteral("d more"), false}}));
    TolvuTask *task = f.store.task(kA);
    task->setStatus(QStringLiteral("Done"));
    // A board drop sets the done state and its time on the record itself and then has the task
    // placed. The planner sets the status alone and leaves the done state to the update. Both must
    // end in the same card.
    if (drop) {
        task->setChecked(true);
        task->setCompletedAt(f.time.now());
        f.reconciler.placeTask(task, {}, 0, true, StoreRefresh::Skip);
    } else {
        f.reconciler.updateTaskStatus(task, StoreRefresh::Skip);
    }
    QCOMPARE(textWrites, 0);
    // With an editor open the stored card is left to the page and stays unchecked; without one it
    // is checked. The typed texts survive in both cases.
    QCOMPARE(*document->content(),
             content({{kA, QStringLiteral("t3 typed"), QStringLiteral("d more"), !editorOpen}}));
    if (editorOpen)
        QCOMPARE(f.toggles.size(), 1); // the page ticks the card

    f.time.advance(TaskReconciler::toggleProtectionMs);
    // Stands for the page posting its card after it has ticked it. The reconcile then brings the
    // typed texts to the record at last, while the status stays "Done" since the card agrees.
    document->setContent(content({{kA, QStringLiteral("t3 typed"), QStringLiteral("d more"), true}}));
    f.reconciler.reconcileTasks(document);
    QCOMPARE(task->title(), QStringLiteral("t3 typed"));
    QCOMPARE(task->body(), std::optional<QString>(QStringLiteral("d more")));
    QCOMPARE(task->status(), QStringLiteral("Done"));
}

void TaskReconcilerTest::reconcile_cardWithoutDescriptionPartKeepsBody()
{
    Fixture f;
    Document *document = f.documentWithTasks({{kA, QStringLiteral("t"), QStringLiteral("keep me"), false}});
    QJsonObject root = QJsonDocument::fromJson(*document->content()).object();
    QJsonArray nodes = root.value(QStringLiteral("content")).toArray();
    // Index 1 is the card because the content made for these tests begins with a heading. Only the
    // first of the card's parts, its title, is put back, which leaves a card with no description
    // part at all.
    QJsonObject card = nodes.at(1).toObject();
    card.insert(QStringLiteral("content"), QJsonArray{card.value(QStringLiteral("content")).toArray().at(0)});
    nodes.replace(1, card);
    root.insert(QStringLiteral("content"), nodes);
    document->setContent(QJsonDocument(root).toJson(QJsonDocument::Compact));

    f.reconciler.reconcileTasks(document);
    // A missing part says nothing about the description, so the body stays. A part that is there
    // but empty says that there is none, so the body is cleared; the second half of the test shows
    // the contrast.
    QCOMPARE(f.store.task(kA)->body(), std::optional<QString>(QStringLiteral("keep me")));
    QCOMPARE(f.store.pushes(), QStringList());

    // An empty description part does hold it: the description was removed in the editor.
    document->setContent(content({{kA, QStringLiteral("t"), QString(), false}}));
    f.reconciler.reconcileTasks(document);
    QCOMPARE(f.store.task(kA)->body(), std::optional<QString>());
}

void TaskReconcilerTest::reconcile_unreadableCardPartLeavesItsField_data()
{
    QTest::addColumn<QByteArray>("title");
    QTest::addColumn<QByteArray>("description");
    // Raw strings keep the JSON readable and exactly as given. Each row pairs one readable part
    // with one broken part, and the readable one matches the record, so any change found
    // afterwards comes from the broken one.
    const QByteArray title = R"({"type":"taskCardTitle","content":[{"type":"text","text":"t"}]})";
    const QByteArray description = R"({"type":"taskCardDescription","content":[{"type":"text","text":"keep me"}]})";
    QTest::newRow("a null in the description's content")
        << title << QByteArray(R"({"type":"taskCardDescription","content":[null]})");
    QTest::newRow("a description whose content is a string")
        << title << QByteArray(R"({"type":"taskCardDescription","content":"keep me"})");
    QTest::newRow("a node with a numeric type in the description")
        << title << QByteArray(R"({"type":"taskCardDescription","content":[{"type":5,"text":"x"}]})");
    // The readable run says "new", but a node beside it cannot be read, so the text of the part is
    // not known in full. Taking "new" alone would cut the description, so the old text stays.
    QTest::newRow("a readable run beside a node with a numeric type in the description")
        << title << QByteArray(R"({"type":"taskCardDescription","content":[{"type":"text","text":"new"},{"type":7}]})");
    QTest::newRow("an empty node in the description")
        << title << QByteArray(R"({"type":"taskCardDescription","content":[{"type":"text","text":"new"},{}]})");
    QTest::newRow("a readable run beside a node with a numeric type in the title")
        << QByteArray(R"({"type":"taskCardTitle","content":[{"type":"text","text":"new"},{"type":7}]})") << description;
    QTest::newRow("a null in the title's content")
        << QByteArray(R"({"type":"taskCardTitle","content":[null]})") << description;
}

void TaskReconcilerTest::reconcile_unreadableCardPartLeavesItsField()
{
    QFETCH(QByteArray, title);
    QFETCH(QByteArray, description);
    Fixture f;
    Document *document = f.documentWithTasks({{kA, QStringLiteral("t"), QStringLiteral("keep me"), false}});
    const qint64 refreshes = f.refreshes();
    // The content is put together from text because the broken parts have to arrive unchanged. The
    // card keeps its id and stays unchecked, so all that could differ from the record are the two
    // parts.
    document->setContent(R"({"type":"doc","content":[{"type":"taskCard","attrs":{"checked":false,"taskId":")"
                         + kA.toLatin1() + R"("},"content":[)" + title + "," + description + "]}]}");

    f.reconciler.reconcileTasks(document);
    TolvuTask *task = f.store.task(kA);
    QCOMPARE(task->title(), QStringLiteral("t"));
    QCOMPARE(task->body(), std::optional<QString>(QStringLiteral("keep me")));
    QVERIFY(!task->isDeleted());
    QCOMPARE(f.store.pushes(), QStringList());
    QCOMPARE(f.store.saves, 0);
    QCOMPARE(f.refreshes(), refreshes);
}

// Three starts on one store file, each with a context, a task store and a reconciler of its own.
// What the first start saved is thus really read back from the file and not from memory.
void TaskReconcilerTest::reconcile_loneSurrogateSettlesAcrossRestarts()
{
    // Texts the page may hold (a pasted half of an emoji) but no stored text can: UTF-8 has no lone surrogates.
    const QByteArray json = R"({"type":"doc","content":[{"type":"taskCard","attrs":{"checked":false,"taskId":")"
                            + kA.toLatin1()
                            + R"("},"content":[{"type":"taskCardTitle","content":[{"type":"text","text":"a\ud800b"}]},)"
                              R"({"type":"taskCardDescription","content":[{"type":"text","text":"c\udc00"}]}]}]})";
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("store.sqlite"));
    QUuid documentId;
    tolvu::lifecycle::ExtractedTask read;
    Time time;
    for (int start = 0; start < 3; ++start) {
        tolvu::model::ModelContext context;
        QVERIFY(context.open(path));
        tolvu::model::TaskStore taskStore;
        taskStore.setModelContext(&context);
        testsupport::FakeRegistry registry;
        testsupport::FakeCoordinator coordinator;
        coordinator.registry = &registry;
        QStringList pushes;
        registry.onCall = [&pushes](const testsupport::Call &call) { pushes << call.name; };
        int saves = 0;
        QObject::connect(&context, &tolvu::model::ModelContext::saved, &taskStore, [&saves] { ++saves; });
        TaskReconciler reconciler;
        reconciler.setTaskStore(&taskStore);
        reconciler.setSyncCoordinator(&coordinator);
        reconciler.setModelContext(&context);
        Document *document = nullptr;
        if (start == 0) {
            document = new Document(QStringLiteral("Plan"), QString(), json, QString(), nullptr);
            context.insert(document);
            QVERIFY(context.save());
            documentId = document->id();
            // The save above stored the document and is not part of what is tested. From here on
            // the counter covers the reconcile alone.
            saves = 0;
        } else {
            document = context.firstWithId<Document>(documentId);
            QVERIFY(document);
        }

        reconciler.reconcileTasks(document);
        if (start == 0) {
            QCOMPARE(pushes, QStringList{QStringLiteral("createTask")});
        } else {
            // The stored record reads as the card does: nothing to save or send.
            QCOMPARE(pushes, QStringList());
            QCOMPARE(saves, 0);
        }
        const QList<tolvu::lifecycle::ExtractedTask> cards = tolvu::lifecycle::TaskExtractor::extractTasks(document);
        QCOMPARE(cards.size(), 1);
        TolvuTask *task = context.firstWithId<TolvuTask>(*tolvu::core::parseUuid(kA));
        QVERIFY(task);
        QCOMPARE(task->title(), cards.first().title);
        QCOMPARE(task->body(), cards.first().description);
        read = cards.first();
    }
    // Read as the replacement character, which the store keeps as it is.
    QCOMPARE(read.title, QStringLiteral("a\uFFFDb"));
    QCOMPARE(read.description, std::optional<QString>(QStringLiteral("c\uFFFD")));
}

void TaskReconcilerTest::reorder_renumbersOnlyMovedTasks()
{
    Fixture f;
    TolvuTask *a = f.store.addTask(kA, QStringLiteral("a"), std::nullopt);
    TolvuTask *b = f.store.addTask(kB, QStringLiteral("b"), std::nullopt);
    TolvuTask *c = f.store.addTask(kC, QStringLiteral("c"), std::nullopt);
    // The new order is A, B, C at 0, 1, 2. B already has 1 and must not be touched, while A goes
    // from 5 to 0 and C from 6 to 2, which gives the two pushes expected below.
    a->setSortOrder(5);
    b->setSortOrder(1);
    c->setSortOrder(6);
    QVERIFY(f.store.context.save());
    f.store.saves = 0;
    f.time.advance(1000);
    const QDateTime bUpdated = b->updatedAt();
    const qint64 refreshes = f.refreshes();

    f.reconciler.reorderTasks({a, b, c}, StoreRefresh::Skip);
    QCOMPARE((QList<int>{a->sortOrder(), b->sortOrder(), c->sortOrder()}), (QList<int>{0, 1, 2}));
    QCOMPARE(b->updatedAt(), bUpdated);
    QCOMPARE(a->updatedAt(), f.time.now());
    QCOMPARE(f.store.pushes(), (QStringList{QStringLiteral("updateTask:") + kA, QStringLiteral("updateTask:") + kC}));
    QCOMPARE(f.store.saves, 1);
    QCOMPARE(f.refreshes(), refreshes);

    f.store.pushes().clear();
    // The order is already right, so even a call that asks for a refresh does nothing: the number
    // of saves stays at one and the lists are not made again.
    f.reconciler.reorderTasks({a, b, c}, StoreRefresh::Refresh);
    QCOMPARE(f.store.pushes(), QStringList());
    QCOMPARE(f.store.saves, 1);
    QCOMPARE(f.refreshes(), refreshes);

    LogCapture log;
    f.store.context.failNextSave(QStringLiteral("busy"));
    // C moves from 2 to 0 and B keeps 1, so there is one change to save. As that save fails, the
    // refresh asked for is left out.
    f.reconciler.reorderTasks({c, b}, StoreRefresh::Refresh);
    QCOMPARE(log.lines(), QStringList{QStringLiteral("❌ [TaskReconciler] Failed to save reorder: busy")});
    QCOMPARE(f.refreshes(), refreshes);
}

void TaskReconcilerTest::updateTaskStatus_bringsCheckedInLine_data()
{
    QTest::addColumn<QString>("status");
    QTest::addColumn<bool>("checked");
    QTest::addColumn<bool>("expectedChecked");
    QTest::addColumn<int>("notifications");
    QTest::addColumn<bool>("withStatuses");
    // Here the status leads and the done state follows, the reverse of a toggle. The column for
    // notifications says whether the done state changed: a page has something to tick only then.
    QTest::newRow("done status on an open task") << "Shipped" << false << true << 1 << true;
    QTest::newRow("open status on a checked task") << "Blocked" << true << false << 1 << true;
    QTest::newRow("status and checked agree") << "Done" << true << true << 0 << true;
    QTest::newRow("unknown label is not done") << "Someday" << false << false << 0 << true;
    // Without definitions the default labels keep their meaning. "Shipped" is a done status only
    // through a definition, so once the definitions are gone it no longer completes a task.
    QTest::newRow("no statuses: default Done completes") << "Done" << false << true << 1 << false;
    QTest::newRow("no statuses: default In Progress reopens") << "In Progress" << true << false << 1 << false;
    QTest::newRow("no statuses: a label of the store only is not done") << "Shipped" << false << false << 0 << false;
}

void TaskReconcilerTest::updateTaskStatus_bringsCheckedInLine()
{
    QFETCH(QString, status);
    QFETCH(bool, checked);
    QFETCH(bool, expectedChecked);
    QFETCH(int, notifications);
    QFETCH(bool, withStatuses);
    Fixture f;
    if (!withStatuses)
        f.store.taskStore.setStatuses({});
    const QUuid documentId = tolvu::core::newUuid();
    TolvuTask *task = f.store.addTask(kA, QStringLiteral("t"), documentId, checked, status);
    const std::optional<QDateTime> completed = checked ? std::optional<QDateTime>(f.time.now()) : std::nullopt;
    task->setCompletedAt(completed);
    QVERIFY(f.store.context.save());
    f.store.saves = 0;
    f.time.advance(1000);
    const qint64 refreshes = f.refreshes();

    f.reconciler.updateTaskStatus(task, StoreRefresh::Refresh);

    QCOMPARE(task->checked(), expectedChecked);
    QCOMPARE(task->updatedAt(), f.time.now());
    // The time of completion changes only together with the done state. If both agreed already, a
    // second call must not move an old completion to the present.
    if (expectedChecked != checked)
        QCOMPARE(task->completedAt(), expectedChecked ? std::optional<QDateTime>(f.time.now()) : std::nullopt);
    else
        QCOMPARE(task->completedAt(), completed);
    QCOMPARE(int(f.toggles.size()), notifications);
    if (notifications)
        QCOMPARE(f.toggles.first(), (TaskToggleByIdInfo{documentId, task->id(), expectedChecked}));
    QCOMPARE(f.store.saves, 1);
    QCOMPARE(f.refreshes(), refreshes + 1);
    QCOMPARE(f.store.pushes(), QStringList{QStringLiteral("updateTask:") + kA});
    // A change of status gives no three-second protection to the done state, in contrast to a
    // toggle of the same task.
    QVERIFY(f.reconciler.recentlyToggledTaskIds().isEmpty());
}

void TaskReconcilerTest::createStandaloneTask_createsUncheckedTask()
{
    Fixture f;
    const qint64 refreshes = f.refreshes();
    // The status asked for is "Done", but the new task is unchecked and has no time of completion.
    // The status is taken as given here and not brought in line with the done state.
    TolvuTask *task = f.reconciler.createStandaloneTask(QStringLiteral("New Task"), std::nullopt, QStringLiteral("Done"),
                                                        QStringLiteral("user-1"));
    QVERIFY(task);
    QCOMPARE(task->title(), QStringLiteral("New Task"));
    QCOMPARE(task->checked(), false);
    QCOMPARE(task->status(), QStringLiteral("Done"));
    QCOMPARE(task->completedAt(), std::optional<QDateTime>());
    QCOMPARE(task->sourceDocumentId(), std::optional<QUuid>());
    QCOMPARE(task->ownerId(), std::optional<QString>(QStringLiteral("user-1")));
    QCOMPARE(task->createdBy(), QStringLiteral("user-1"));
    QCOMPARE(task->createdAt(), f.time.now());
    QVERIFY(!f.store.context.hasChanges());
    QCOMPARE(f.refreshes(), refreshes + 1);
    // The id is made by the reconciler, so the expected push is built from the returned task. Its
    // text form must be the same one that the push uses.
    QCOMPARE(f.store.pushes(), QStringList{QStringLiteral("createTask:") + tolvu::core::uuidText(task->id())});

    TolvuTask *anonymous = f.reconciler.createStandaloneTask(QStringLiteral("New task"), QStringLiteral("b"),
                                                             QStringLiteral("To Do"), std::nullopt);
    QCOMPARE(anonymous->ownerId(), std::optional<QString>());
    QCOMPARE(anonymous->createdBy(), QString());
    QCOMPARE(anonymous->body(), std::optional<QString>(QStringLiteral("b")));
}

// The caller gets no task, and neither the push nor the refresh takes place, unlike a failed save
// of a toggle. The record stays in the context, though, so a later save may still store it.
void TaskReconcilerTest::createStandaloneTask_failedSaveReturnsNothing()
{
    Fixture f;
    LogCapture log;
    const qint64 refreshes = f.refreshes();
    f.store.context.failNextSave(QStringLiteral("nope"));
    QVERIFY(!f.reconciler.createStandaloneTask(QStringLiteral("New Task"), std::nullopt, QStringLiteral("To Do"), std::nullopt));
    QCOMPARE(log.lines(), QStringList{QStringLiteral("❌ [TaskReconciler] Failed to create standalone task: nope")});
    QCOMPARE(f.store.pushes(), QStringList());
    QCOMPARE(f.refreshes(), refreshes);
    QCOMPARE(f.store.context.all<TolvuTask>().size(), 1); // stays in the context, unsaved
}

// Deletes the same task twice, the second time with a save that fails. The time of deletion moves
// on and the push goes out again, so the call does not depend on the task being live or on the
// save.
void TaskReconcilerTest::deleteTask_softDeletesAndPushes()
{
    Fixture f;
    TolvuTask *task = f.store.addTask(kA, QStringLiteral("t"), std::nullopt);
    f.reconciler.deleteTask(task);
    QVERIFY(task->isDeleted());
    QCOMPARE(task->deletedAt(), std::optional<QDateTime>(f.time.now()));
    QCOMPARE(f.store.taskStore.tasks(), QList<TolvuTask *>());
    f.time.advance(1000);
    LogCapture log;
    f.store.context.failNextSave(QStringLiteral("again"));
    f.reconciler.deleteTask(task);
    QCOMPARE(task->deletedAt(), std::optional<QDateTime>(f.time.now()));
    QCOMPARE(task->updatedAt(), f.time.now());
    QCOMPARE(f.store.pushes(), (QStringList{QStringLiteral("updateTask:") + kA, QStringLiteral("updateTask:") + kA}));
    QCOMPARE(log.lines(), QStringList{QStringLiteral("❌ [TaskReconciler] Failed to delete task: again")});
}

void TaskReconcilerTest::operations_withoutReferencesDoNothing()
{
    Fixture f;
    TolvuTask *task = f.store.addTask(kA, QStringLiteral("t"), tolvu::core::newUuid());
    TaskReconciler bare;
    // Leaves out just the task store, so a single missing reference must be enough to stop each
    // operation. The spy listens to this bare reconciler, as the fixture's list hears only the
    // other one.
    bare.setModelContext(&f.store.context); // no task store
    bare.setSyncCoordinator(&f.store.coordinator);
    QSignalSpy bareToggles(&bare, &TaskReconciler::taskToggledById);
    LogCapture log;
    bare.toggleTask(task, true, StoreRefresh::Refresh);
    bare.reorderTasks({task}, StoreRefresh::Refresh);
    bare.updateTaskStatus(task, StoreRefresh::Refresh);
    bare.deleteTask(task);
    QVERIFY(!bare.createStandaloneTask(QStringLiteral("x"), std::nullopt, QStringLiteral("To Do"), std::nullopt));
    QVERIFY(!task->checked());
    QVERIFY(!task->isDeleted());
    QVERIFY(bare.recentlyToggledTaskIds().isEmpty());
    QCOMPARE(f.store.pushes(), QStringList());
    QCOMPARE(f.toggles.size(), 0);
    QCOMPARE(bareToggles.count(), 0);
    QCOMPARE(log.lines(), QStringList());
}

// The four documents cover the cases of the count at the end: two with cards, one of them trashed,
// one with empty content and one with none. Trash does not exempt a document from indexing.
void TaskReconcilerTest::indexAll_reconcilesEveryDocumentOnce()
{
    Fixture f;
    f.store.addDocument(QStringLiteral("One"), content({{kA, QStringLiteral("a"), QString(), false}, {kB, QStringLiteral("b"), QString(), false}}));
    Document *trashed = f.store.addDocument(QStringLiteral("Bin"), content({{kC, QStringLiteral("c"), QString(), false}}));
    trashed->setIsTrashed(true);
    f.store.addDocument(QStringLiteral("Empty"), QByteArray());
    f.store.addDocument(QStringLiteral("Blank"), std::nullopt);
    QVERIFY(f.store.context.save());
    LogCapture log;

    f.reconciler.indexAllDocuments();
    const QString oneBytes = QString::number(f.store.context.all<Document>().at(0)->content()->size());
    const QString binBytes = QString::number(trashed->content()->size());
    const QStringList lines = log.lines();
    // The documents whose records changed are named once the one save has stored them all. Empty
    // content is not an editor document: reconciled, and skipped with its reasons.
    QCOMPARE(lines.mid(0, 3),
             (QStringList{QStringLiteral("📋 [TaskReconciler] Indexing \"One\" (") + oneBytes + QStringLiteral(" bytes)"),
                          QStringLiteral("📋 [TaskReconciler] Indexing \"Bin\" (") + binBytes + QStringLiteral(" bytes)"),
                          QStringLiteral("📋 [TaskReconciler] Indexing \"Empty\" (0 bytes)")}));
    // Looks at the three lines before the last one, since other log lines may stand between the
    // documents being read and the end. The names of the changed documents come after the skip of
    // "Empty" because they wait for the save.
    QCOMPARE(lines.mid(lines.size() - 4, 3),
             (QStringList{QStringLiteral("⚠️ [TaskReconciler] Skipped reconcile of unreadable content in document Empty"),
                          reconciledLine(2, QStringLiteral("One")), reconciledLine(1, QStringLiteral("Bin"))}));
    // Empty content still counts as content, so three documents have some and one has none. The
    // three tasks come from the two cards of "One" and the one of "Bin".
    QCOMPARE(lines.last(), QStringLiteral("✅ [TaskReconciler] Indexed 3 documents with content, 1 without content, "
                                          "3 new tasks created (total: 3)"));
    QCOMPARE(f.store.context.all<TolvuTask>().size(), 3);
    QVERIFY(f.reconciler.hasIndexedAll());

    log.clear();
    f.reconciler.indexAllDocuments();
    // The pass runs once in a session. The flag set by the first call stops the second, so no
    // document is read again.
    QCOMPARE(log.lines(), QStringList{QStringLiteral("📋 [TaskReconciler] indexAllDocuments() already ran this session — skipping")});
}

void TaskReconcilerTest::indexAll_withoutContextCanRunLater()
{
    Fixture f;
    TaskReconciler reconciler;
    LogCapture log;
    reconciler.indexAllDocuments();
    QCOMPARE(log.lines(), QStringList{QStringLiteral("⚠️ [TaskReconciler] Cannot index — no model context")});
    // Stopping for want of a context must not use up the one pass of the session, or setting the
    // context later would leave the library without an index.
    QVERIFY(!reconciler.hasIndexedAll());

    log.clear();
    reconciler.setModelContext(&f.store.context);
    f.store.context.failFetch(Document::staticSchema().index, 1, QStringLiteral("unreadable"));
    reconciler.indexAllDocuments();
    QCOMPARE(log.lines(), QStringList{QStringLiteral("❌ [TaskReconciler] Failed to index documents: unreadable")});
    // A pass that began and failed does count as run, even though no document was indexed. Only
    // the missing context above leaves it open.
    QVERIFY(reconciler.hasIndexedAll());
}

namespace {

// The same library in each store: documents with fixed ids, cards checked and not, a workspace, a
// trashed document, a card copied with its id into a later document, unreadable and empty content.
void addLibrary(Store &store)
{
    auto *workspace = new tolvu::model::Workspace(QStringLiteral("Area"), QStringLiteral("folder"), QStringLiteral("blue"), nullptr);
    workspace->setId(*tolvu::core::parseUuid(QStringLiteral("EEEEEEEE-0000-4000-8000-00000000000E")));
    store.context.insert(workspace);
    // The ids are fixed and padded to twelve digits, so two stores filled separately hold the same
    // documents and can be compared by id. Odd numbers get an owner and even ones do not, so both
    // kinds of record occur.
    const auto add = [&store](int n, const std::optional<QByteArray> &json, tolvu::model::Workspace *in = nullptr) {
        Document *document = store.addDocument(QStringLiteral("Doc %1").arg(n), json, in);
        document->setId(*tolvu::core::parseUuid(QStringLiteral("DDDDDDDD-0000-4000-8000-%1").arg(n, 12, 10, QLatin1Char('0'))));
        document->setOwnerId(n % 2 ? std::optional<QString>(QStringLiteral("owner")) : std::nullopt);
        return document;
    };
    const auto id = [](int n) { return QStringLiteral("AAAAAAAA-0000-4000-8000-%1").arg(n, 12, 10, QLatin1Char('0')); };
    // Twelve documents of five cards give the ids n * 10 + c: document 3 holds the tasks 30 to 34.
    // Cards 0 and 3 of each are checked, and card 1 has a description.
    for (int n = 0; n < 12; ++n) {
        QList<Card> cards;
        for (int c = 0; c < 5; ++c)
            cards << Card{id(n * 10 + c), QStringLiteral("Task %1.%2").arg(n).arg(c), c == 1 ? QStringLiteral("more") : QString(), c % 3 == 0};
        // Document 7 repeats the id 30 of document 3, which still has its card. The pass must heal
        // it to a task of its own, so the library makes 60 + 1 = 61 records.
        if (n == 7)
            cards << Card{id(30), QStringLiteral("Copied from 3"), QString(), false};
        add(n, content(cards), n % 3 ? workspace : nullptr)->setIsTrashed(n == 5);
    }
    add(12, QByteArray("not json"));
    add(13, std::nullopt);
}

// Every record as the store lists it, in its order, then every record the context holds, in its order.
QStringList records(Store &store)
{
    // Puts the compared fields of a record on one line, with a dash for a missing value. The time
    // of the last change and that of completion are left out, so a difference in those does not
    // show here.
    const auto describe = [](const TolvuTask *task) {
        return QStringList{tolvu::core::uuidText(task->id()), task->title(), task->body().value_or(QStringLiteral("-")),
                           task->checked() ? QStringLiteral("checked") : QStringLiteral("open"), task->status(),
                           task->sourceDocumentId() ? tolvu::core::uuidText(*task->sourceDocumentId()) : QStringLiteral("-"),
                           task->sourceWorkspaceId() ? tolvu::core::uuidText(*task->sourceWorkspaceId()) : QStringLiteral("-"),
                           task->ownerId().value_or(QStringLiteral("-")), task->createdBy(),
                           QString::number(task->sortOrder()), task->createdAt().toString(Qt::ISODateWithMs),
                           task->isDeleted() ? QStringLiteral("deleted") : QStringLiteral("live")}
            .join(u'|');
    };
    QStringList lines;
    // Both orders are part of the result. The first lines show what the store lists and how it
    // sorts it, the others what the context holds, including records marked as deleted that the
    // list does not show.
    for (const TolvuTask *task : store.taskStore.tasks())
        lines << QStringLiteral("listed ") + describe(task);
    for (const TolvuTask *task : store.context.all<TolvuTask>())
        lines << QStringLiteral("held ") + describe(task);
    return lines;
}

} // namespace

void TaskReconcilerTest::indexAll_fromScratchGivesTheRecordsOfOneReconcileEach()
{
    Time time;
    // One reconcile per document, each saved and refreshed on its own.
    Store single;
    addLibrary(single);
    QVERIFY(single.context.save());
    {
        TaskReconciler reconciler;
        reconciler.setTaskStore(&single.taskStore);
        reconciler.setSyncCoordinator(&single.coordinator);
        reconciler.setModelContext(&single.context);
        LogCapture log;
        // The slow but plain way, used as the measure: each document with content is reconciled
        // for itself in the order of the store. The pass must reach the same records with less
        // work.
        for (Document *document : single.context.all<Document>()) {
            if (document->content())
                reconciler.reconcileTasks(document);
        }
    }

    // The index pass over the same library, its contents read from the store.
    Store indexed;
    addLibrary(indexed);
    QVERIFY(indexed.context.save());
    indexed.saves = 0;
    indexed.pushes().clear();
    TaskReconciler reconciler;
    reconciler.setTaskStore(&indexed.taskStore);
    reconciler.setSyncCoordinator(&indexed.coordinator);
    reconciler.setModelContext(&indexed.context);
    const qint64 refreshes = indexed.taskStore.refreshId();
    LogCapture log;
    reconciler.indexAllDocuments();

    QCOMPARE(indexed.context.all<TolvuTask>().size(), 61);
    // Ids are part of the comparison, and one of the 61 belongs to the copied card that was
    // healed. The two stores can agree only if its new id comes out the same in both runs.
    QCOMPARE(records(indexed), records(single));
    QCOMPARE(indexed.pushes(), single.pushes());
    // Once for all documents.
    QCOMPARE(indexed.saves, 1);
    QCOMPARE(indexed.taskStore.refreshId(), refreshes + 1);
    QVERIFY(!indexed.context.hasChanges());
    const QStringList lines = log.lines();
    // Thirteen documents have content and are read, counting the one that is not JSON. That one
    // yields no records, which leaves twelve that report a change.
    QCOMPARE(lines.filter(QStringLiteral("📋 [TaskReconciler] Indexing ")).size(), 13);
    QCOMPARE(lines.filter(QStringLiteral("📝 [TaskReconciler] Reconciled ")).size(), 12);
    QCOMPARE(lines.last(), QStringLiteral("✅ [TaskReconciler] Indexed 13 documents with content, 1 without content, "
                                          "61 new tasks created (total: 61)"));
}

// Since the save failed, no document is named as reconciled and no summary is logged. The record
// stays in memory and the last line shows that the next save stores it.
void TaskReconcilerTest::indexAll_failedSaveKeepsRecordsAndSkipsRefresh()
{
    Fixture f;
    f.store.addDocument(QStringLiteral("One"), content({{kA, QStringLiteral("a"), QString(), false}}));
    QVERIFY(f.store.context.save());
    const qint64 refreshes = f.refreshes();
    f.store.context.failNextSave(QStringLiteral("disk full"));
    LogCapture log;
    f.reconciler.indexAllDocuments();
    QCOMPARE(log.lines(), (QStringList{QStringLiteral("📋 [TaskReconciler] Indexing \"One\" (")
                                           + QString::number(f.store.context.all<Document>().at(0)->content()->size())
                                           + QStringLiteral(" bytes)"),
                                       QStringLiteral("❌ [TaskReconciler] Failed to index documents: disk full")}));
    QCOMPARE(f.refreshes(), refreshes);
    QVERIFY(f.store.context.hasChanges());
    QCOMPARE(f.store.context.all<TolvuTask>().size(), 1);
    QVERIFY(f.store.context.save());
}

namespace {

enum class LibraryState { NewCards, ExistingRecords, RemovedCards };

Document *libraryDocument(Store &store, int n)
{
    return store.context.firstWithId<Document>(
        *tolvu::core::parseUuid(QStringLiteral("DDDDDDDD-0000-4000-8000-%1").arg(n, 12, 10, QLatin1Char('0'))));
}

// addLibrary, saved; past the first state its records exist and some cards have changed since.
void prepareLibrary(Store &store, LibraryState state)
{
    // Brings a store to the given state through real reconciles, so records and notes about
    // documents in step are made as they would be in use. The counters are cleared at the end to
    // leave only the pass to be counted.
    addLibrary(store);
    if (!store.context.save())
        qFatal("could not save the library");
    if (state != LibraryState::NewCards) {
        LogCapture quiet;
        TaskReconciler reconciler;
        reconciler.setTaskStore(&store.taskStore);
        reconciler.setModelContext(&store.context);
        for (Document *document : store.context.all<Document>()) {
            if (document->content())
                reconciler.reconcileTasks(document);
        }
    }
    const auto id = [](int n) { return QStringLiteral("AAAAAAAA-0000-4000-8000-%1").arg(n, 12, 10, QLatin1Char('0')); };
    if (state == LibraryState::ExistingRecords) {
        // Compared with the library, task 30 is renamed and unchecked, 31 is as before, 32 is
        // newly checked, 99 is new, and 33 and 34 are gone. One document thus covers every kind of
        // change at once.
        libraryDocument(store, 3)->setContent(content({{id(30), QStringLiteral("Renamed"), QString(), false},
                                                       {id(31), QStringLiteral("Task 3.1"), QStringLiteral("more"), false},
                                                       {id(32), QStringLiteral("Task 3.2"), QString(), true},
                                                       {id(99), QStringLiteral("Added"), QString(), false}}));
    } else if (state == LibraryState::RemovedCards) {
        // Document 4 loses four of its five cards and document 6 all of them. The pass must delete
        // the records of both, although one of the two has no card left to read.
        libraryDocument(store, 4)->setContent(content({{id(40), QStringLiteral("Task 4.0"), QString(), true}}));
        libraryDocument(store, 6)->setContent(content({}));
    }
    if (!store.context.save())
        qFatal("could not save the library");
    store.pushes().clear();
    store.saves = 0;
}

} // namespace

// Needed so that QTest can carry the enum as a column of its table; QFETCH must name the same
// type.
Q_DECLARE_METATYPE(LibraryState)

void TaskReconcilerTest::indexSliced_givesTheRecordsOfTheWholePass_data()
{
    QTest::addColumn<LibraryState>("state");
    // The documents the pass reads: those not reconciled since their content was last written (the
    // unreadable one and the one without content each time).
    QTest::addColumn<int>("reads");
    // All fourteen documents are read the first time. Later only the changed ones are, here
    // document 3 or the documents 4 and 6, each time with the one that is not JSON and the one
    // without content, which gives 3 and 4.
    QTest::newRow("new cards") << LibraryState::NewCards << 14;
    QTest::newRow("existing records, cards edited and added") << LibraryState::ExistingRecords << 3;
    QTest::newRow("existing records, cards removed") << LibraryState::RemovedCards << 4;
}

void TaskReconcilerTest::indexSliced_givesTheRecordsOfTheWholePass()
{
    QFETCH(LibraryState, state);
    QFETCH(int, reads);
    Time time;
    Store whole;
    prepareLibrary(whole, state);
    QStringList wholeLines;
    {
        TaskReconciler reconciler;
        reconciler.setTaskStore(&whole.taskStore);
        reconciler.setSyncCoordinator(&whole.coordinator);
        reconciler.setModelContext(&whole.context);
        LogCapture log;
        reconciler.indexAllDocuments();
        wholeLines = log.lines();
    }

    Store sliced;
    prepareLibrary(sliced, state);
    TaskReconciler reconciler;
    reconciler.setTaskStore(&sliced.taskStore);
    reconciler.setSyncCoordinator(&sliced.coordinator);
    reconciler.setModelContext(&sliced.context);
    const qint64 refreshes = sliced.taskStore.refreshId();
    LogCapture log;
    int done = 0;
    reconciler.startIndexingAllDocuments([&done] { ++done; });
    QVERIFY(reconciler.indexPass());
    QCOMPARE(reconciler.indexPass()->remaining(), reads);
    // One document a step, then one step for the save.
    int steps = 0;
    // A budget of zero makes each step do one document and return false. The step that saves
    // returns true and is not counted, so the count equals the number of documents to read.
    while (!reconciler.indexPass()->step(0))
        ++steps;
    QCOMPARE(steps, reads);
    QCOMPARE(done, 0);
    // The callback does not run inside the last step but in a later turn, which the clock grants
    // here. Only after it is the pass gone.
    time.advance(0);
    QCOMPARE(done, 1);
    QVERIFY(!reconciler.indexPass());

    QCOMPARE(records(sliced), records(whole));
    QCOMPARE(sliced.pushes(), whole.pushes());
    QCOMPARE(sliced.saves, 1);
    QCOMPARE(sliced.taskStore.refreshId(), refreshes + 1);
    QVERIFY(!sliced.context.hasChanges());
    // Even the log must match that of the pass in one go, in wording and in order. Lines about
    // changed documents therefore have to wait for the save here as well.
    QCOMPARE(log.lines(), wholeLines);
}

void TaskReconcilerTest::indexSliced_documentRemovedAndEditedBetweenSlices()
{
    Fixture f;
    const QString kD = QStringLiteral("DDDDDDDD-0000-4000-8000-000000000004");
    const QString kE = QStringLiteral("EEEEEEEE-0000-4000-8000-000000000005");
    f.store.addDocument(QStringLiteral("First"), content({{kA, QStringLiteral("a"), QString(), false}}));
    Document *gone = f.store.addDocument(QStringLiteral("Gone"), content({{kB, QStringLiteral("b"), QString(), false}}));
    Document *edited = f.store.addDocument(QStringLiteral("Edited"), content({{kC, QStringLiteral("c"), QString(), false}}));
    f.store.addDocument(QStringLiteral("Last"), content({{kD, QStringLiteral("d"), QString(), true}}));
    QVERIFY(f.store.context.save());
    LogCapture log;

    f.reconciler.startIndexingAllDocuments();
    QVERIFY(!f.reconciler.indexPass()->step(0));
    // Between slices: a document goes, and another is typed in and reconciled on its own.
    f.store.context.remove(gone);
    QVERIFY(f.store.context.save());
    edited->setContent(content({{kC, QStringLiteral("c renamed"), QString(), false}, {kE, QStringLiteral("e"), QString(), false}}));
    f.reconciler.reconcileTasks(edited);
    f.time.advance(0);
    QVERIFY(!f.reconciler.indexPass());

    // A, C, D and E have a record each. B has none, as its document went before its turn, and C
    // and E were not created a second time after the document's own reconcile had made them.
    QCOMPARE(f.store.context.all<TolvuTask>().size(), 4);
    for (const QString &id : {kA, kC, kD, kE})
        QCOMPARE(f.store.context.withId<TolvuTask>(*tolvu::core::parseUuid(id)).size(), 1);
    QVERIFY(!f.store.task(kB));
    QCOMPARE(f.store.task(kC)->title(), QStringLiteral("c renamed"));
    QVERIFY(f.store.task(kD)->checked());
    QVERIFY(!f.store.context.hasChanges());
    QCOMPARE(f.store.taskStore.tasks().size(), 4);
    const QStringList lines = log.lines();
    QCOMPARE(lines.filter(QStringLiteral("📋 [TaskReconciler] Indexing ")).size(), 3);
    QVERIFY(lines.filter(QStringLiteral("Indexing \"Gone\"")).isEmpty());
    // The pass found the edited document as its own reconcile had left it.
    QCOMPARE(lines.filter(QStringLiteral("📝 [TaskReconciler] Reconciled ")),
             (QStringList{reconciledLine(2, QStringLiteral("Edited")), reconciledLine(1, QStringLiteral("First")),
                          reconciledLine(1, QStringLiteral("Last"))}));
    // The number of new tasks is the growth in records since the start, so it counts the two that
    // the separate reconcile of "Edited" made: A, C, D and E.
    QCOMPARE(lines.last(), QStringLiteral("✅ [TaskReconciler] Indexed 3 documents with content, 0 without content, "
                                          "4 new tasks created (total: 4)"));
}

// No virtual clock is made here, so the real timers run. Twenty documents with ten cards each and
// a slice of zero milliseconds force many slices, between which other events must get their turn.
void TaskReconcilerTest::indexSliced_eventLoopGetsTurnsBetweenSlices()
{
    // The application's own timers: the slices go through the event loop.
    Store store;
    for (int n = 0; n < 20; ++n) {
        QList<Card> cards;
        for (int c = 0; c < 10; ++c)
            cards << Card{newId(), QStringLiteral("Task %1.%2").arg(n).arg(c), QString(), false};
        store.addDocument(QStringLiteral("Doc %1").arg(n), content(cards));
    }
    QVERIFY(store.context.save());
    TaskReconciler reconciler;
    reconciler.setTaskStore(&store.taskStore);
    reconciler.setModelContext(&store.context);
    reconciler.setIndexSliceMs(0);
    LogCapture log;
    QSet<qsizetype> seenBetweenSlices;
    QTimer turn;
    // A timer without delay fires once in each turn of the event loop and notes how much is left
    // to do. Many different values mean that the loop came round between the slices.
    QObject::connect(&turn, &QTimer::timeout, &reconciler, [&] {
        if (reconciler.indexPass())
            seenBetweenSlices.insert(reconciler.indexPass()->remaining());
    });
    turn.start(0);
    bool done = false;
    reconciler.startIndexingAllDocuments([&done] { done = true; });
    // Nothing is indexed before the first turn.
    QCOMPARE(reconciler.indexPass()->remaining(), 20);
    QVERIFY(!done);
    QTRY_VERIFY(done);
    // Asks for ten of the possible values and not for twenty, as the order in which the loop
    // serves two timers without delay is not fixed.
    QVERIFY2(seenBetweenSlices.size() >= 10, qPrintable(QString::number(seenBetweenSlices.size())));
    QCOMPARE(store.taskStore.tasks().size(), 200);
    QCOMPARE(log.lines().last(), QStringLiteral("✅ [TaskReconciler] Indexed 20 documents with content, 0 without content, "
                                                "200 new tasks created (total: 200)"));
}

// Past its unsaved rows, the sliced pass gives a turn to saving them; it lists and logs as the whole
// pass does, with one refresh at its end.
void TaskReconcilerTest::indexSliced_savesOnTheWayPastItsRows()
{
    const auto id = [](int n) { return QStringLiteral("AAAAAAAA-0000-4000-8000-%1").arg(n, 12, 10, QLatin1Char('0')); };
    const auto fill = [&id](Store &store) {
        for (int n = 0; n < 8; ++n) {
            QList<Card> cards;
            for (int c = 0; c < 10; ++c)
                cards << Card{id(n * 10 + c + 1), QStringLiteral("Task %1.%2").arg(n).arg(c), QString(), c % 3 == 0};
            store.addDocument(QStringLiteral("Doc %1").arg(n), content(cards));
        }
        // QVERIFY returns from the function it stands in, which is the lambda here. A failure is
        // still recorded, but the test goes on to the lines after the call.
        QVERIFY(store.context.save());
        store.saves = 0;
    };
    Time time;
    Store whole;
    fill(whole);
    QStringList wholeLines;
    {
        TaskReconciler reconciler;
        reconciler.setTaskStore(&whole.taskStore);
        reconciler.setModelContext(&whole.context);
        LogCapture log;
        reconciler.indexAllDocuments();
        wholeLines = log.lines();
    }
    QCOMPARE(whole.saves, 1);

    Store sliced;
    fill(sliced);
    TaskReconciler reconciler;
    reconciler.setTaskStore(&sliced.taskStore);
    reconciler.setModelContext(&sliced.context);
    // Low enough that ten rows from each document pass it: 10, 20 and then 30 after the third
    // document, which leads to a save. The sixth does so again, and the last two documents leave
    // 20 rows for the end.
    reconciler.setIndexSaveRows(25);
    const qint64 refreshes = sliced.taskStore.refreshId();
    LogCapture log;
    reconciler.startIndexingAllDocuments();
    qsizetype mostUnsaved = 0;
    for (int step = 0; !reconciler.indexPass()->step(0); ++step) {
        mostUnsaved = std::max(mostUnsaved, sliced.context.unsavedRows());
        // A bound that turns a pass which never ends into a failed test. Eight documents and a few
        // saves stay well below it.
        QVERIFY(step < 20);
    }
    // One document a step: ten rows each, saved once 25 or more are waiting (after the third
    // and the sixth document), then the end's save.
    QCOMPARE(sliced.saves, 3);
    // The limit can be passed by one document at most, since the rows are counted between
    // documents: under 25 before it plus the ten it adds. This is what keeps the memory and the
    // length of a save in bounds.
    QVERIFY2(mostUnsaved < 25 + 10, qPrintable(QString::number(mostUnsaved)));
    // Saving on the way must not refresh the lists each time, or a large library would be listed
    // again for every part.
    QCOMPARE(sliced.taskStore.refreshId(), refreshes + 1);
    QVERIFY(!sliced.context.hasChanges());
    // The documents' ids differ between the two stores: their titles stand in.
    const auto listed = [](Store &store) {
        QStringList lines = records(store);
        for (const Document *document : store.context.all<Document>())
            lines.replaceInStrings(tolvu::core::uuidText(document->id()), document->title());
        return lines;
    };
    QCOMPARE(listed(sliced), listed(whole));
    QCOMPARE(log.lines(), wholeLines);
}

void TaskReconcilerTest::indexSliced_reconcilerDestroyedMidPass()
{
    Time time;
    Store store;
    store.addDocument(QStringLiteral("First"), content({{kA, QStringLiteral("a"), QString(), false}}));
    store.addDocument(QStringLiteral("Second"), content({{kB, QStringLiteral("b"), QString(), false}}));
    QVERIFY(store.context.save());
    LogCapture log;
    int done = 0;
    auto reconciler = std::make_unique<TaskReconciler>();
    reconciler->setTaskStore(&store.taskStore);
    reconciler->setModelContext(&store.context);
    reconciler->startIndexingAllDocuments([&done] { ++done; });
    QVERIFY(!reconciler->indexPass()->step(0));
    // Destroys the reconciler with one of two documents done. Turns that were already asked for
    // must not run into the dead object when the clock moves on, and the callback is not called,
    // as the pass did not finish.
    reconciler.reset();
    time.advance(1000);

    QCOMPARE(done, 0);
    QVERIFY(!log.containsPrefix(QStringLiteral("✅ [TaskReconciler] Indexed ")));
    // What the pass had done stays in the context for the next save.
    QVERIFY(store.context.hasChanges());
    QVERIFY(store.context.save());
    QVERIFY(store.task(kA));
    QVERIFY(!store.task(kB));
}

namespace {

// Eight documents of ten cards each, saved, on a store file of a folder that outlives the store.
void addEightDocuments(Store &store)
{
    for (int n = 0; n < 8; ++n) {
        QList<Card> cards;
        // Random ids will do, since nothing compares two such libraries. Ten cards to a document
        // make the expected numbers easy to follow: three documents are thirty records.
        for (int c = 0; c < 10; ++c)
            cards << Card{newId(), QStringLiteral("Task %1.%2").arg(n).arg(c), QString(), c % 3 == 0};
        store.addDocument(QStringLiteral("Doc %1").arg(n), content(cards));
    }
    if (!store.context.save())
        qFatal("could not save the documents");
}

// What another connection finds in the store file: task records (and how many distinct ids), notes.
struct StoredPass
{
    qint64 records = 0;
    qint64 ids = 0;
    qint64 inStep = 0;
};

// Opens the file through a second connection, which sees only what has been committed. Rows that
// are still in memory or waiting with the writer therefore do not show up in these counts.
StoredPass storedPass(const QString &path)
{
    tolvu::model::Database db;
    if (!db.open(path))
        qFatal("could not open the store");
    const auto count = [&db](const QString &sql) {
        const tolvu::core::Result<qint64> counted = db.integer(sql);
        // A count that fails gives -1, which no expected number equals, so the comparison in the
        // test fails instead of passing by chance.
        return counted ? *counted : qint64(-1);
    };
    return {count(QStringLiteral("SELECT count(*) FROM \"TolvuTask\"")),
            count(QStringLiteral("SELECT count(DISTINCT id) FROM \"TolvuTask\"")),
            count(QStringLiteral("SELECT count(*) FROM \"DocumentTasksInStep\""))};
}

} // namespace

void TaskReconcilerTest::indexSliced_writerStoresEachPartWithItsDocumentsNotes()
{
    Time time;
    // Work given to this executor waits until the test runs it, so the moment between handing a
    // part over and its being stored can be looked at. It is declared before the stores so that it
    // outlives them.
    tolvu::core::ManualExecutor writer;
    const tolvu::core::ScopedExecutor scoped(&writer);
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("store.sqlite"));
    {
        Store store(path);
        addEightDocuments(store);
        TaskReconciler reconciler;
        reconciler.setTaskStore(&store.taskStore);
        reconciler.setModelContext(&store.context);
        reconciler.setIndexSaveRows(25);
        reconciler.startIndexingAllDocuments();
        // One document a step: past 25 rows (the third document), a turn hands them to the writer.
        int step = 0;
        // Three steps index thirty rows, past the limit of 25, and the fourth step hands them over
        // instead of indexing. That is why four steps are expected.
        while (writer.pendingCount() == 0) {
            QVERIFY(!reconciler.indexPass()->step(0));
            QVERIFY(++step < 10);
        }
        QCOMPARE(step, 4);
        QVERIFY(store.context.writerHolds());
        QCOMPARE(storedPass(path).records, 0);
        writer.run(0);
        QCOMPARE(storedPass(path).records, 30);
        // The notes say which documents have records that match their content, and they go into
        // the same part as those records. Notes stored ahead of their records would make the next
        // launch skip documents whose tasks are missing.
        QCOMPARE(storedPass(path).inStep, 3);
        // The next part waits with the writer; the end's save takes it first, then the rest.
        while (writer.pendingCount() == 0) {
            QVERIFY(!reconciler.indexPass()->step(0));
            QVERIFY(++step < 20);
        }
        QCOMPARE(storedPass(path).records, 30);
        LogCapture log;
        // The writer still holds the second part when the pass reaches its end, and the test does
        // not run it. The final save has to take that part over, in order, before it stores the
        // rest.
        while (!reconciler.indexPass()->step(0))
            QVERIFY(++step < 30);
        QVERIFY(log.contains(QStringLiteral("✅ [TaskReconciler] Indexed 8 documents with content, 0 without content, "
                                            "80 new tasks created (total: 80)")));
        QVERIFY(!store.context.writerHolds());
        QVERIFY(!store.context.hasChanges());
        const StoredPass stored = storedPass(path);
        QCOMPARE(stored.records, 80);
        // As many distinct ids as records: no part was stored twice, neither by the writer nor by
        // the final save that overtook it.
        QCOMPARE(stored.ids, 80);
        QCOMPARE(stored.inStep, 8);
        writer.runAll();
    }
    // The next launch finds every document in step.
    Store relaunched(path);
    TaskReconciler reconciler;
    reconciler.setTaskStore(&relaunched.taskStore);
    reconciler.setModelContext(&relaunched.context);
    LogCapture log;
    reconciler.indexAllDocuments();
    // No new tasks and a total of 80 show that the notes and records from three separate parts fit
    // together when read back.
    QVERIFY(log.contains(QStringLiteral("✅ [TaskReconciler] Indexed 8 documents with content, 0 without content, "
                                        "0 new tasks created (total: 80)")));
}

void TaskReconcilerTest::indexSliced_notesAloneAreHandedToTheWriterOnTheWay()
{
    Time time;
    tolvu::core::ManualExecutor writer;
    const tolvu::core::ScopedExecutor scoped(&writer);
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("store.sqlite"));
    {
        Store store(path);
        addEightDocuments(store);
        TaskReconciler reconciler;
        reconciler.setTaskStore(&store.taskStore);
        reconciler.setModelContext(&store.context);
        reconciler.indexAllDocuments();
        writer.runAll();
    }
    // Records stored, notes gone: as a library whose records were made elsewhere.
    {
        tolvu::model::Database db;
        QVERIFY(db.open(path));
        // Removes the notes through a separate connection while no store is open. The next pass
        // has to read all eight documents, finds their records already right and has nothing but
        // notes to write.
        QVERIFY(db.exec(QStringLiteral("DELETE FROM \"DocumentTasksInStep\"")));
    }
    QCOMPARE(storedPass(path).inStep, 0);
    {
        Store store(path);
        TaskReconciler reconciler;
        reconciler.setTaskStore(&store.taskStore);
        reconciler.setModelContext(&store.context);
        // The limit counts notes as well as rows. Three documents give three notes and no row, and
        // the fourth step hands them over; counting rows alone would keep all notes in memory
        // until the end.
        reconciler.setIndexSaveRows(3);
        reconciler.startIndexingAllDocuments();
        // One document a step, no row written: past three notes a turn hands them to the writer.
        int step = 0;
        while (writer.pendingCount() == 0) {
            QVERIFY(!reconciler.indexPass()->step(0));
            QVERIFY(++step < 10);
        }
        QCOMPARE(step, 4);
        QCOMPARE(store.context.unsavedRows(), 0);
        QCOMPARE(store.context.unsavedInStepNotes(), 0);
        writer.run(0);
        QCOMPARE(storedPass(path).inStep, 3);
        LogCapture log;
        while (!reconciler.indexPass()->step(0)) {
            // Runs what was handed over between the steps, so each part is stored before the next
            // one is due.
            writer.runAll();
            QVERIFY(++step < 30);
        }
        writer.runAll();
        QVERIFY(log.contains(QStringLiteral("✅ [TaskReconciler] Indexed 8 documents with content, 0 without content, "
                                            "0 new tasks created (total: 80)")));
        const StoredPass stored = storedPass(path);
        QCOMPARE(stored.records, 80);
        QCOMPARE(stored.inStep, 8);
    }
}

void TaskReconcilerTest::indexSliced_writerPartEndedMidwayLeavesAStoreTheNextPassResumes_data()
{
    QTest::addColumn<QString>("end");
    QTest::addColumn<qint64>("storedBefore"); // records stored when the pass ended
    QTest::addColumn<QString>("resumed");     // the next pass's log line
    // If the first part fails, nothing is stored and the next launch makes all 80 tasks. On a quit
    // after one stored part, 30 records are there, so the next launch makes the other 50.
    QTest::newRow("the writer fails midway")
        << QStringLiteral("failure") << qint64(0)
        << QStringLiteral("8 documents with content, 0 without content, 80 new tasks created (total: 80)");
    QTest::newRow("quit with a part not started")
        << QStringLiteral("quit") << qint64(30)
        << QStringLiteral("8 documents with content, 0 without content, 50 new tasks created (total: 80)");
}

void TaskReconcilerTest::indexSliced_writerPartEndedMidwayLeavesAStoreTheNextPassResumes()
{
    QFETCH(QString, end);
    QFETCH(qint64, storedBefore);
    QFETCH(QString, resumed);
    Time time;
    tolvu::core::ManualExecutor writer;
    const tolvu::core::ScopedExecutor scoped(&writer);
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("store.sqlite"));
    {
        Store store(path);
        addEightDocuments(store);
        TaskReconciler reconciler;
        reconciler.setTaskStore(&store.taskStore);
        reconciler.setModelContext(&store.context);
        reconciler.setIndexSaveRows(25);
        reconciler.startIndexingAllDocuments();
        // Set before any part is handed over, so it hits the first save, which is the one that the
        // writer makes.
        if (end == u"failure")
            store.context.failNextSave(QStringLiteral("disk full"));
        // Steps the pass until a part waits with the writer. It returns false if the pass ends
        // first or takes too long, so the test fails there and does not loop for ever.
        const auto stepUntilHandedOver = [&] {
            for (int step = 0; writer.pendingCount() == 0; ++step) {
                if (reconciler.indexPass()->step(0) || step > 10)
                    return false;
            }
            return true;
        };
        QVERIFY(stepUntilHandedOver());
        writer.run(0); // fails after its first statement, or stores the first part
        LogCapture log;
        if (end == u"failure") {
            // The next hand-over finds the failure: the pass ends, its rows unsaved in memory.
            int step = 0;
            // The writer failed outside any step, so the pass learns of it only when it next wants
            // to hand over. It must then stop and report the failure, not go on and claim at the
            // end that all was indexed.
            while (!reconciler.indexPass()->step(0))
                QVERIFY(++step < 10);
            QVERIFY(log.contains(QStringLiteral("❌ [TaskReconciler] Failed to index documents: disk full")));
            QVERIFY(!log.containsPrefix(QStringLiteral("✅ [TaskReconciler] Indexed ")));
            QVERIFY(store.context.hasChanges());
            QCOMPARE(writer.pendingCount(), 0);
        } else {
            // A second part now waits and is never run while the store exists. Leaving the block
            // destroys the store, as when the application quits.
            QVERIFY(stepUntilHandedOver());
        }
        QCOMPARE(storedPass(path).records, storedBefore);
        // Quit without a save: what the writer has not started is dropped with the store.
    }
    // Runs the part left over from the store that is gone. It must do nothing: the counts below
    // are still those from before the quit.
    writer.runAll();
    const StoredPass ended = storedPass(path);
    QCOMPARE(ended.records, storedBefore);
    // Ten records belong to each document, so 30 records go with 3 notes and none with 0. Any
    // other ratio would mean that notes and records were stored apart.
    QCOMPARE(ended.inStep, storedBefore / 10);

    Store relaunched(path);
    TaskReconciler reconciler;
    reconciler.setTaskStore(&relaunched.taskStore);
    reconciler.setModelContext(&relaunched.context);
    LogCapture log;
    reconciler.indexAllDocuments();
    // The new tasks are exactly those missing from the file. The check on distinct ids after it
    // shows that none of the stored ones was made again.
    QVERIFY2(log.contains(QStringLiteral("✅ [TaskReconciler] Indexed ") + resumed), qPrintable(log.lines().join(u'\n')));
    const StoredPass stored = storedPass(path);
    QCOMPARE(stored.records, 80);
    QCOMPARE(stored.ids, 80);
    QCOMPARE(stored.inStep, 8);
}

namespace {

// A sliced pass one document a slice, one step already taken, over documents of one card each.
struct OpeningFixture
{
    Fixture f;
    tolvu::lifecycle::AutosaveManager autosave;
    QList<Document *> documents;
    bool done = false;

    // Leaves the pass right after the first of six documents, with five to go and its next turn
    // waiting on the clock. A test can then open an editor and see whether advancing the clock
    // moves the pass.
    OpeningFixture()
    {
        autosave.configure(nullptr, &f.reconciler);
        for (int n = 0; n < 6; ++n) {
            documents << f.store.addDocument(QStringLiteral("Doc %1").arg(n),
                                             content({{newId(), QStringLiteral("Task %1").arg(n), QString(), false}}));
        }
        QVERIFY(f.store.context.save());
        f.reconciler.setIndexSliceMs(0);
        f.reconciler.startIndexingAllDocuments([this] { done = true; });
        QVERIFY(!f.reconciler.indexPass()->step(0));
    }

    // Gives 0 once the pass is over, as there is no pass to ask any more. Tests that expect 5 thus
    // also check that it is still running.
    qsizetype remaining() const { return f.reconciler.indexPass() ? f.reconciler.indexPass()->remaining() : 0; }
};

} // namespace

// The turns of an editor opened while the pass runs are its own until its page has reported what it
// loaded; the pass then goes on where it was.
void TaskReconcilerTest::indexSliced_documentOpenedMidPassGoesFirst()
{
    OpeningFixture o;
    QCOMPARE(o.remaining(), 5);
    Document *opened = o.documents.last();
    o.autosave.startEditing(opened);
    // A page that takes seconds to load, as on a loaded machine.
    o.f.time.advance(5'000);
    QVERIFY(!o.done);
    QCOMPARE(o.remaining(), 5);

    // The first report of the content ends the initial load. The pass looks for that only at
    // intervals, so one more interval is needed before it goes on and finishes in the turns that
    // follow.
    o.autosave.contentDidChange(opened->id(), opened->content(), QStringLiteral("Task 5"), 2);
    QVERIFY(!o.autosave.isInitialLoad(opened->id()));
    o.f.time.advance(TaskReconciler::openPollMs);
    QVERIFY(o.done);
    QCOMPARE(o.f.store.taskStore.tasks().size(), 6);
    QVERIFY(!o.f.store.context.hasChanges());
}

// A page that never reports its content holds the pass back for a while only.
void TaskReconcilerTest::indexSliced_pageThatNeverLoadsHoldsThePassAWhileOnly()
{
    OpeningFixture o;
    o.autosave.startEditing(o.documents.first());
    // Stops one interval short of the longest wait: the pass must still hold at that point, and be
    // done after one more interval. Without such a limit, a page that fails to load would keep the
    // library from being indexed in this session.
    o.f.time.advance(TaskReconciler::openWaitMs - TaskReconciler::openPollMs);
    QCOMPARE(o.remaining(), 5);
    o.f.time.advance(TaskReconciler::openPollMs);
    QVERIFY(o.done);
    QCOMPARE(o.f.store.taskStore.tasks().size(), 6);
    // The page is still loading, so it was the time limit that let the pass go on and not a report
    // of the page.
    QVERIFY(o.autosave.isInitialLoad(o.documents.first()->id()));
}

// The page kept for the next editor loads with the window's thread to itself: the pass waits while it
// loads, and as long as a page that never loads would hold it.
void TaskReconcilerTest::indexSliced_pageKeptForTheNextEditorGoesFirstWhileItLoads()
{
    OpeningFixture o;
    bool loading = true;
    // The reconciler asks this function again at each turn and does not store an answer, so
    // changing the variable is enough to let the pass go on.
    o.f.reconciler.setPageLoading([&loading] { return loading; });
    o.f.time.advance(5'000);
    QCOMPARE(o.remaining(), 5);
    loading = false;
    o.f.time.advance(TaskReconciler::openPollMs);
    QVERIFY(o.done);
    QCOMPARE(o.f.store.taskStore.tasks().size(), 6);

    // A second pass with a page that is always loading. It has the same limit as an opened
    // document whose page never reports.
    OpeningFixture never;
    never.f.reconciler.setPageLoading([] { return true; });
    never.f.time.advance(TaskReconciler::openWaitMs - TaskReconciler::openPollMs);
    QCOMPARE(never.remaining(), 5);
    never.f.time.advance(TaskReconciler::openPollMs);
    QVERIFY(never.done);
}

void TaskReconcilerTest::indexSliced_callsDuringThePassWaitForIt()
{
    Fixture f;
    f.store.addDocument(QStringLiteral("One"), content({{kA, QStringLiteral("a"), QString(), false}}));
    f.store.addDocument(QStringLiteral("Two"), content({{kB, QStringLiteral("b"), QString(), false}}));
    QVERIFY(f.store.context.save());
    LogCapture log;
    QStringList called;
    f.reconciler.startIndexingAllDocuments([&called] { called << QStringLiteral("first"); });
    // The pass is already under way, so the call starts nothing and logs that, but its callback is
    // kept. A caller that needs the index must not be told that it is ready before it is.
    f.reconciler.startIndexingAllDocuments([&called] { called << QStringLiteral("second"); });
    QVERIFY(log.contains(QStringLiteral("📋 [TaskReconciler] indexAllDocuments() already ran this session — skipping")));
    QVERIFY(called.isEmpty());

    // The whole pass is done when the call returns.
    f.reconciler.indexAllDocuments();
    QVERIFY(!f.reconciler.indexPass());
    QCOMPARE(called, (QStringList{QStringLiteral("first"), QStringLiteral("second")}));
    QCOMPARE(f.store.context.all<TolvuTask>().size(), 2);
    QCOMPARE(log.lines().filter(QStringLiteral("✅ [TaskReconciler] Indexed ")).size(), 1);
    QVERIFY(!f.store.context.hasChanges());

    // Once the pass has run, the callback runs at once.
    log.clear();
    f.reconciler.startIndexingAllDocuments([&called] { called << QStringLiteral("third"); });
    QCOMPARE(called.last(), QStringLiteral("third"));
    QCOMPARE(log.lines(), QStringList{QStringLiteral("📋 [TaskReconciler] indexAllDocuments() already ran this session — skipping")});
    // Lets any turn left over from the finished pass come up. None may index or log again.
    f.time.advance(1000);
    QCOMPARE(log.lines().filter(QStringLiteral("✅ [TaskReconciler] Indexed ")).size(), 0);
}

namespace {

QString libraryDocumentId(int n) { return QStringLiteral("DDDDDDDD-0000-4000-8000-%1").arg(n, 12, 10, QLatin1Char('0')); }
QString libraryTaskId(int n) { return QStringLiteral("AAAAAAAA-0000-4000-8000-%1").arg(n, 12, 10, QLatin1Char('0')); }

// addLibrary on a file of its own, indexed once as the first launch indexes it.
struct IndexedLibrary
{
    // The folder must be declared before the path, whose initial value is taken from it. Being a
    // member, it also keeps the store file until the test has made its last launch.
    QTemporaryDir dir;
    QString path = dir.filePath(QStringLiteral("store.sqlite"));

    IndexedLibrary()
    {
        // The store is local to the constructor, so the file is closed when it returns. Other
        // programs and later launches then work on what was really stored.
        Store first(path);
        addLibrary(first);
        if (!first.context.save())
            qFatal("could not save the library");
        // No coordinator is set: indexing needs only the task store and the context, and without a
        // coordinator no push is made.
        TaskReconciler reconciler;
        reconciler.setTaskStore(&first.taskStore);
        reconciler.setModelContext(&first.context);
        LogCapture quiet;
        reconciler.indexAllDocuments();
    }

    // Statements of another program, run while no launch has the file open.
    void write(const QStringList &sql) const
    {
        tolvu::model::Database db;
        QVERIFY(db.open(path));
        for (const QString &statement : sql)
            QVERIFY2(db.exec(statement), qPrintable(statement));
    }
};

// A launch on the file: the store as it opens, and its index pass.
struct Launch
{
    Store store;
    TaskReconciler reconciler;
    QStringList lines;

    // Opens the store and runs the pass as part of construction, with the log kept in the object.
    // After this line the launch is over and a test only looks at its results.
    explicit Launch(const QString &path) : store(path)
    {
        reconciler.setTaskStore(&store.taskStore);
        reconciler.setSyncCoordinator(&store.coordinator);
        reconciler.setModelContext(&store.context);
        LogCapture log;
        reconciler.indexAllDocuments();
        lines = log.lines();
    }

    // The titles of the documents whose content the pass read, in its order.
    QStringList read() const
    {
        static const QString indexing = QStringLiteral("📋 [TaskReconciler] Indexing \"");
        QStringList titles;
        // The title ends at the next quotation mark after the fixed beginning of the line. A title
        // with a quotation mark in it would be cut short, but those of the library are of the form
        // "Doc 3".
        for (const QString &line : lines) {
            if (line.startsWith(indexing))
                titles << line.mid(indexing.size()).section(u'"', 0, 0);
        }
        return titles;
    }
};

} // namespace

// Compares a launch that can use the notes with one on an equal library whose notes were removed.
// The results must be the same, although one reads 13 documents and the other a single one.
void TaskReconcilerTest::indexRelaunch_unchangedStoreReadsNoDocumentAndChangesNothing()
{
    Time time;
    IndexedLibrary library;
    IndexedLibrary unkept;
    unkept.write({QStringLiteral("DELETE FROM \"DocumentTasksInStep\"")});
    Launch full(unkept.path);
    Launch again(library.path);

    QCOMPARE(full.read().size(), 13);
    // Only the document whose content no reconcile can read.
    QCOMPARE(again.read(), QStringList{QStringLiteral("Doc 12")});
    QCOMPARE(records(again.store), records(full.store));
    QCOMPARE(again.store.pushes(), QStringList());
    QCOMPARE(again.store.saves, 0);
    // The documents taken from the store count among those with content.
    QCOMPARE(again.lines.last(), full.lines.last());
    QCOMPARE(again.lines.last(), QStringLiteral("✅ [TaskReconciler] Indexed 13 documents with content, 1 without "
                                                "content, 0 new tasks created (total: 61)"));
    // Every document's open cards are known, as a parse of it counts them.
    tolvu::lifecycle::OpenTaskCounts *counts = again.reconciler.openTaskCounts();
    // Documents that were not read still need the number of their open cards. It has to come from
    // the store, and it is checked against a count made by parsing the content itself.
    for (Document *document : again.store.context.all<Document>()) {
        QVERIFY(counts->isKnown(document));
        QCOMPARE(counts->count(document), tolvu::lifecycle::TaskExtractor::openTaskCount(document));
    }
}

void TaskReconcilerTest::indexRelaunch_writeWhileClosedIsReconciledAsWithoutTheSummary_data()
{
    QTest::addColumn<QStringList>("sql");
    // Besides the unreadable document, read at every launch.
    QTest::addColumn<QStringList>("reads");

    const auto where = [](const QString &id) { return QStringLiteral(" WHERE \"id\" = '%1'").arg(id); };
    // A copy of a task record, with the changes, stored as a new row.
    const auto copyOfTask = [&](int n, const QString &changes) {
        return QStringList{QStringLiteral("CREATE TEMP TABLE \"Copy\" AS SELECT * FROM \"TolvuTask\"") + where(libraryTaskId(n)),
                           QStringLiteral("UPDATE \"Copy\" SET \"pk\" = NULL, ") + changes,
                           QStringLiteral("INSERT INTO \"TolvuTask\" SELECT * FROM \"Copy\""),
                           QStringLiteral("DROP TABLE \"Copy\"")};
    };
    // Against document 3 as indexed, task 30 is renamed and stays checked, 31 is the same, 99 is
    // new, and 32 to 34 are gone.
    const QByteArray edited = content({{libraryTaskId(30), QStringLiteral("Renamed"), QString(), true},
                                       {libraryTaskId(31), QStringLiteral("Task 3.1"), QStringLiteral("more"), false},
                                       {libraryTaskId(99), QStringLiteral("Added"), QString(), false}});
    QTest::newRow("content written")
        << QStringList{QStringLiteral("UPDATE \"Document\" SET \"content\" = X'%1'").arg(QString::fromLatin1(edited.toHex()))
                       + where(libraryDocumentId(3))}
        << QStringList{QStringLiteral("Doc 3")};
    QTest::newRow("a record's title written")
        << QStringList{QStringLiteral("UPDATE \"TolvuTask\" SET \"title\" = 'Other'") + where(libraryTaskId(41))}
        << QStringList{QStringLiteral("Doc 4")};
    QTest::newRow("a record's done state written")
        << QStringList{QStringLiteral("UPDATE \"TolvuTask\" SET \"checked\" = 1") + where(libraryTaskId(41))}
        << QStringList{QStringLiteral("Doc 4")};
    // Task 41 belongs to document 4, whose card it no longer serves after the move, while document
    // 2 gains a record that it has no card for. Both are out of step, so both must be read.
    QTest::newRow("a record moved to another document")
        << QStringList{QStringLiteral("UPDATE \"TolvuTask\" SET \"sourceDocumentId\" = '%1'").arg(libraryDocumentId(2))
                       + where(libraryTaskId(41))}
        << QStringList{QStringLiteral("Doc 2"), QStringLiteral("Doc 4")};
    QTest::newRow("a record deleted") << QStringList{QStringLiteral("DELETE FROM \"TolvuTask\"") + where(libraryTaskId(41))}
                                      << QStringList{QStringLiteral("Doc 4")};
    QTest::newRow("a record added to a document")
        << copyOfTask(41, QStringLiteral("\"id\" = '%1', \"title\" = 'Stray'").arg(libraryTaskId(98)))
        << QStringList{QStringLiteral("Doc 4")};
    // Document 4 still has its card and its own record, so it stays in step. Document 2 has got a
    // record without a card, under an id used twice, and is the one to read.
    QTest::newRow("a record of a card's id added to another document")
        << copyOfTask(41, QStringLiteral("\"sourceDocumentId\" = '%1'").arg(libraryDocumentId(2)))
        << QStringList{QStringLiteral("Doc 2")};
    QStringList everyDocument;
    for (int n = 0; n < 12; ++n)
        everyDocument << QStringLiteral("Doc %1").arg(n);
    // The meaning of the statuses goes into every reconcile, so a change to them puts all twelve
    // readable documents out of step, although none of their rows was written.
    QTest::newRow("status definitions written")
        << QStringList{QStringLiteral("UPDATE \"StatusDefinition\" SET \"isCompleted\" = 0 WHERE \"label\" = 'Done'")}
        << everyDocument;
    QTest::newRow("the document deleted")
        << QStringList{QStringLiteral("DELETE FROM \"Document\"") + where(libraryDocumentId(4))} << QStringList();
    // The content is the same as before, but the note went with the deleted row and must not be
    // taken for the new one. The document is therefore read again.
    QTest::newRow("the document deleted and stored again as it was")
        << QStringList{QStringLiteral("CREATE TEMP TABLE \"Copy\" AS SELECT * FROM \"Document\"") + where(libraryDocumentId(4)),
                       QStringLiteral("DELETE FROM \"Document\"") + where(libraryDocumentId(4)),
                       QStringLiteral("UPDATE \"Copy\" SET \"pk\" = NULL"),
                       QStringLiteral("INSERT INTO \"Document\" SELECT * FROM \"Copy\"")}
        << QStringList{QStringLiteral("Doc 4")};
}

void TaskReconcilerTest::indexRelaunch_writeWhileClosedIsReconciledAsWithoutTheSummary()
{
    QFETCH(QStringList, sql);
    QFETCH(QStringList, reads);
    Time time;
    IndexedLibrary library;
    library.write(sql);
    // The same library and writes, without what the store keeps in step: every document is read.
    IndexedLibrary unkept;
    // The notes are removed before the same statements run, so this launch has to read everything.
    // Its result is the measure for the one that relies on the notes.
    unkept.write(QStringList{QStringLiteral("DELETE FROM \"DocumentTasksInStep\"")} + sql);
    Launch full(unkept.path);
    Launch again(library.path);

    // In the pass's order, which is the store's: a document stored again comes last.
    QStringList read = again.read();
    read.sort();
    reads.append(QStringLiteral("Doc 12"));
    reads.sort();
    // Reading too few documents would leave wrong records, and reading too many would lose the
    // gain. The exact list is compared, not just the result.
    QCOMPARE(read, reads);
    QCOMPARE(records(again.store), records(full.store));
    QCOMPARE(again.store.pushes(), full.store.pushes());
    QCOMPARE(again.lines.last(), full.lines.last());
    tolvu::lifecycle::OpenTaskCounts *counts = again.reconciler.openTaskCounts();
    for (Document *document : again.store.context.all<Document>())
        QCOMPARE(counts->count(document), tolvu::lifecycle::TaskExtractor::openTaskCount(document));

    // What that launch reconciled is kept for the next, but for a document whose record a later
    // document took back during the pass.
    Launch third(library.path);
    // The third launch may read again a document that the second one read, but none besides, and
    // it must find nothing to push or save. The repairs are thus complete after one launch.
    for (const QString &title : third.read())
        QVERIFY2(read.contains(title), qPrintable(title));
    QCOMPARE(third.store.pushes(), QStringList());
    QCOMPARE(third.store.saves, 0);
}

// A change made in memory while a pass takes the documents kept in step.
using Meanwhile = std::function<void(Store &)>;
// Makes the function type usable as a column of a QTest table, so that a row can carry the change
// itself.
Q_DECLARE_METATYPE(Meanwhile)

void TaskReconcilerTest::indexRelaunch_keptTakenInPartsAsAtOnce_data()
{
    QTest::addColumn<Meanwhile>("meanwhile");
    // Besides the unreadable document, read at every launch.
    QTest::addColumn<QStringList>("reads");
    // Leaves the document with two of its five cards, the first renamed and checked and the second
    // as it was. Renamed and removed cards must both reach the records if the document is read.
    const auto edit = [](int n) {
        return Meanwhile([n](Store &store) {
            libraryDocument(store, n)->setContent(
                content({{libraryTaskId(n * 10), QStringLiteral("Renamed"), QString(), true},
                         {libraryTaskId(n * 10 + 1), QStringLiteral("Task %1.1").arg(n), QStringLiteral("more"), false}}));
        });
    };
    QTest::newRow("nothing") << Meanwhile([](Store &) {}) << QStringList();
    // Parts hold two documents, so the first step takes 0 and 1. Document 3 changes before its
    // part comes and must be read; document 0 changes after it was taken and is left to the
    // reconcile of its own edit.
    QTest::newRow("a content written before its part") << edit(3) << QStringList{QStringLiteral("Doc 3")};
    // Its count is forgotten with the write, and counted afresh when asked for.
    QTest::newRow("a content written after its part") << edit(0) << QStringList();
    QTest::newRow("a record's done state written") << Meanwhile([](Store &store) {
        store.context.firstWithId<TolvuTask>(*tolvu::core::parseUuid(libraryTaskId(41)))->setChecked(true);
    }) << QStringList{QStringLiteral("Doc 4")};
    QTest::newRow("a record added to a document") << Meanwhile([](Store &store) {
        auto *task = new TolvuTask({.id = *tolvu::core::parseUuid(libraryTaskId(98)),
                                    .title = QStringLiteral("Stray"),
                                    .status = QStringLiteral("To Do"),
                                    .sourceDocumentId = libraryDocument(store, 6)->id(),
                                    .createdBy = QStringLiteral("tester")});
        store.context.insert(task);
    }) << QStringList{QStringLiteral("Doc 6")};
    QStringList rest;
    // The first part has taken documents 0 and 1 under the old definitions. A written definition,
    // even if only its colour changed, makes the notes of all that are still to come unusable,
    // hence the ten from 2 to 11.
    for (int n = 2; n < 12; ++n)
        rest << QStringLiteral("Doc %1").arg(n);
    QTest::newRow("a status definition written") << Meanwhile([](Store &store) {
        store.context.all<tolvu::model::StatusDefinition>().first()->setColor(QStringLiteral("red"));
    }) << rest;
}

// Taken a part a step, with a change between the first step and the next, the pass reads what a
// launch after the change would, and every document's open cards are known as a parse counts them.
void TaskReconcilerTest::indexRelaunch_keptTakenInPartsAsAtOnce()
{
    QFETCH(Meanwhile, meanwhile);
    QFETCH(QStringList, reads);
    Time time;
    IndexedLibrary library;
    Store store(library.path);
    TaskReconciler reconciler;
    reconciler.setTaskStore(&store.taskStore);
    reconciler.setSyncCoordinator(&store.coordinator);
    reconciler.setModelContext(&store.context);
    reconciler.setIndexKeptPart(2);
    LogCapture log;
    reconciler.startIndexingAllDocuments();
    QVERIFY(reconciler.indexPass());
    const qsizetype documents = reconciler.indexPass()->remaining();
    // The documents taken from the store count as still to come until their part has been taken,
    // just like those to be read.
    QCOMPARE(documents, 14);
    QVERIFY(!reconciler.indexPass()->step(0));
    // The first part taken: its documents are no longer to come.
    QCOMPARE(reconciler.indexPass()->remaining(), documents - 2);
    // The change is made in memory between two steps. The pass has to check a note again when its
    // part is taken, not rely on what held at the start.
    meanwhile(store);
    int steps = 1;
    while (!reconciler.indexPass()->step(0))
        ++steps;
    // A step a part, the rest a document a step.
    QVERIFY(steps >= 7);
    time.advance(0);
    QVERIFY(!reconciler.indexPass());

    static const QString indexing = QStringLiteral("📋 [TaskReconciler] Indexing \"");
    QStringList read;
    for (const QString &line : log.lines()) {
        if (line.startsWith(indexing))
            read << line.mid(indexing.size()).section(u'"', 0, 0);
    }
    read.sort();
    reads.append(QStringLiteral("Doc 12"));
    reads.sort();
    QCOMPARE(read, reads);
    // The summary counts the documents taken from the store as well as those read, so its numbers
    // do not depend on how the work was split.
    QCOMPARE(log.lines().filter(QStringLiteral("✅ [TaskReconciler] Indexed 13 documents with content, 1 without content")).size(), 1);
    tolvu::lifecycle::OpenTaskCounts *counts = reconciler.openTaskCounts();
    for (Document *document : store.context.all<Document>())
        QCOMPARE(counts->count(document), tolvu::lifecycle::TaskExtractor::openTaskCount(document));
}

// What happens to the document before it is reconciled again.
using Before = std::function<void(Fixture &, Document *)>;
// Lets a row carry the steps that put the document into the state to be reconciled.
Q_DECLARE_METATYPE(Before)

void TaskReconcilerTest::reconcile_documentLeftWithACardHeldBackIsNotKeptInStep_data()
{
    QTest::addColumn<Before>("before");
    QTest::addColumn<bool>("kept");

    QTest::newRow("a card's title edited") << Before([](Fixture &, Document *document) {
        document->setContent(content({{kA, QStringLiteral("Renamed"), QString(), false}, {kB, QStringLiteral("b"), QString(), false}}));
    }) << true;
    QTest::newRow("a task toggled outside the editor, its card not yet") << Before([](Fixture &f, Document *document) {
        const QByteArray shown = *document->content();
        // Without an editor the toggle also writes the card, so the bytes taken before it are set
        // again afterwards. The card then lags behind the record within the three seconds in which
        // the record is protected.
        f.reconciler.toggleTask(f.store.task(kA), true, StoreRefresh::Skip);
        document->setContent(shown); // the page had not shown the toggle yet
    }) << false;
    QTest::newRow("a task's title being written into its card") << Before([](Fixture &f, Document *) {
        // The edit has begun but is not saved, so the reconcile leaves the record's title alone
        // although the card says something else. The document has been reconciled and is still not
        // in step.
        TolvuTask *task = f.store.task(kA);
        f.reconciler.beginTextEdit(task);
        task->setTitle(QStringLiteral("Typed in the sheet"));
    }) << false;
    QTest::newRow("a new card whose id could not be looked up") << Before([](Fixture &f, Document *document) {
        document->setContent(content({{kA, QStringLiteral("a"), QString(), false}, {kB, QStringLiteral("b"), QString(), false},
                                      {kC, QStringLiteral("c"), QString(), false}}));
        // The failure hits the lookup for the new card, which is skipped. A note at this point
        // would make the next launch pass over a card that has no record yet.
        f.store.context.failFetch(TolvuTask::staticSchema().index, 1, QStringLiteral("disk on fire"));
    }) << false;
    QTest::newRow("unreadable content") << Before([](Fixture &, Document *document) {
        document->setContent(QByteArray("not json"));
    }) << false;
}

void TaskReconcilerTest::reconcile_documentLeftWithACardHeldBackIsNotKeptInStep()
{
    QFETCH(Before, before);
    QFETCH(bool, kept);
    Fixture f;
    LogCapture quiet;
    Document *document = f.documentWithTasks({{kA, QStringLiteral("a"), QString(), false}, {kB, QStringLiteral("b"), QString(), false}});
    // The document starts out noted as in step, so a missing note at the end comes from the second
    // reconcile and not from the preparation.
    QVERIFY(f.store.context.storedTasksInStep().contains(document->id()));
    before(f, document);
    f.reconciler.reconcileTasks(document);
    QVERIFY(f.store.context.save());
    // A note is a promise to the next launch that reading the document would change nothing. It
    // may be kept only if every card was fully carried over, which holds for the plain edit and
    // for none of the other rows.
    QCOMPARE(f.store.context.storedTasksInStep().contains(document->id()), kept);
}

// Runs the tests with a QCoreApplication: timers and the event loop are there, but no display is
// needed.
QTEST_GUILESS_MAIN(TaskReconcilerTest)
#include "tst_taskreconciler.moc"
