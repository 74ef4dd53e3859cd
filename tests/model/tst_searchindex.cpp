// The document search index answers as the scan of every stored plain text answers.
#include "sqlitefile.h"

#include <core/executor.h>
#include <core/scheduler.h>
#include <model/database.h>
#include <model/document.h>
#include <model/documenttextsearch.h>
#include <model/modelcontext.h>

#include <QCoreApplication>
#include <QSignalSpy>

#include <QTemporaryDir>
#include <QTest>
#include <memory>
#include <thread>

using namespace tolvu;
using namespace tolvu::model;
using tolvu::testing::withDatabase;

namespace {

// Twelve texts, each with a trap for matching: case pairs beyond ASCII, ß beside SS, the two small
// sigmas, letters outside the basic plane, texts of one and two characters, a null one, quotes, a
// line break, dotted and dotless i. Tests that need more documents repeat them with i % 12, and
// others pick them by position, so a new text belongs at the end.
const QStringList kTexts{
    QStringLiteral("Crème brûlée for the Sunday lunch"),
    QStringLiteral("CRÈME FRAÎCHE, two spoons"),
    QStringLiteral("Straße und STRASSE"),
    QStringLiteral("ΣΊΣΥΦΟΣ and σίσυφος"),
    QStringLiteral("Deseret \U00010400\U00010428 letters"),
    QStringLiteral("ab"),
    QStringLiteral("a"),
    QString(),
    QStringLiteral("she said \"go\" twice"),
    QStringLiteral("İstanbul, ıi and I"),
    QStringLiteral("launch 🚀 day\nsecond line"),
    QStringLiteral("ends with xy"),
};

} // namespace

// The tests put a store into a chosen state of its index, then ask compareWithScan whether the
// answers are still those of a plain scan. The index may be complete, missing, partly filled or
// held back, and the answers must not depend on which. The workerSearch tests run the same queries
// through DocumentTextSearch, with an executor stepped by hand so that the order of jobs and
// events is fixed.
class SearchIndexTest final : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls init and cleanup around each data row too, so every needle and variant starts
    // with an empty directory and no store file.
    void init();
    void cleanup();

    void index_answersAsTheScan_data();
    void index_answersAsTheScan();
    void index_followsEditsAfterIndexing();
    void storeWithoutIndex_answersWhileAndAfterItFills();
    void fill_letsAConnectionWaitingForTheLockGoFirst();
    void heldFill_answersWholeAndFillsOnceStarted();
    void manyDocumentsInOneSave_areLeftToTheFill_data();
    void manyDocumentsInOneSave_areLeftToTheFill();
    void largeTextSavedAlone_isLeftToTheFill_data();
    void largeTextSavedAlone_isLeftToTheFill();
    void largeTextSavedAgainAndAgain_isFilledOnceItsSavesPause_data();
    void largeTextSavedAgainAndAgain_isFilledOnceItsSavesPause();
    void workerSearch_answersAsTheIndexOnceItsJobRan();
    void workerSearch_laterSearchWinsWhateverOrderTheJobsEnd();
    void workerSearch_cancelDropsTheAnswer();
    void workerSearch_tellsTheDocumentsWrittenSinceItBegan();
    void workerSearch_tellsADocumentWrittenWhileTheStoresWriterHeldItsSave();

private:
    QString storePath() const { return m_dir->filePath(QStringLiteral("store.sqlite")); }
    // Returns null when the store does not open, after logging the error; callers check the
    // pointer before they use it.
    std::unique_ptr<ModelContext> openStore();
    // Adds one document for each text and returns them in the order of the texts. Nothing is saved
    // here, so the caller decides which documents share a save, which is what several tests are
    // about.
    QList<Document *> insertDocuments(ModelContext &context, const QStringList &texts);
    // The keys the index answers for the needle among every document, and those the scan finds reading
    // each document's row on its own.
    void compareWithScan(ModelContext &context, const QString &needle);

    // Holds the store file of the running test; resetting it deletes the directory, so contexts
    // have to be closed by then. They are locals of the test functions and go before cleanup runs.
    std::unique_ptr<QTemporaryDir> m_dir;
};

void SearchIndexTest::init() { m_dir = std::make_unique<QTemporaryDir>(); }

void SearchIndexTest::cleanup() { m_dir.reset(); }

std::unique_ptr<ModelContext> SearchIndexTest::openStore()
{
    auto context = std::make_unique<ModelContext>();
    if (const core::Status opened = context->open(storePath()); !opened) {
        qWarning("open failed: %s", qPrintable(opened.error()));
        return nullptr;
    }
    return context;
}

QList<Document *> SearchIndexTest::insertDocuments(ModelContext &context, const QStringList &texts)
{
    QList<Document *> documents;
    for (const QString &text : texts) {
        auto *document = new Document(QStringLiteral("Untitled"), QString(), QByteArray("{}"), text, nullptr);
        context.insert(document);
        documents.append(document);
    }
    return documents;
}

// Compares three answers: the rows asked for one at a time, the texts of the objects in memory,
// and the query over all keys at once. Callers save first, since the objects may otherwise hold
// texts the store does not have yet. A failed check returns from this function only: the test is
// marked as failed, but its caller runs on.
void SearchIndexTest::compareWithScan(ModelContext &context, const QString &needle)
{
    const auto documents = context.fetch<Document>();
    QVERIFY(documents);
    QList<qint64> keys;
    for (const Document *document : *documents)
        keys.append(document->rowKey());
    QSet<qint64> scanned;
    // With a single key in each call, the result is gathered document by document, independent of
    // what the query over all keys does below.
    for (qint64 key : keys) {
        const std::optional<QSet<qint64>> one = context.storedDocumentsWithPlainTextContaining(needle, {key});
        QVERIFY(one);
        scanned.unite(*one);
    }
    // The reference for both store queries. Qt's case-insensitive search keeps accents apart and
    // does not expand ß, so "creme" finds nothing and "ss" finds "Straße und STRASSE" only through
    // its last word.
    QSet<qint64> expected;
    for (const Document *document : *documents) {
        if (document->plainText().contains(needle, Qt::CaseInsensitive))
            expected.insert(document->rowKey());
    }
    QCOMPARE(scanned, expected);
    std::optional<QSet<qint64>> indexed = context.storedDocumentsWithPlainTextContaining(needle, keys);
    QVERIFY(indexed);
    // The intersection drops any key outside those asked for, so only the answer about these
    // documents is compared. It changes the set in place, which is why indexed is not const.
    QCOMPARE(indexed->intersect(QSet<qint64>(keys.cbegin(), keys.cend())), expected);
}

void SearchIndexTest::index_answersAsTheScan_data()
{
    QTest::addColumn<QString>("needle");
    // Needles of one and two characters stand beside longer ones, and some must find nothing: "z"
    // is in no text, and "two spoons!" differs from a stored text by its last character alone.
    // "day\nsec" runs across a line break, and the quote needles would break a query that did not
    // escape them.
    const QStringList needles{
        QStringLiteral("crème"),   QStringLiteral("CRÈME"),  QStringLiteral("creme"),     QStringLiteral("è"),
        QStringLiteral("ÈM"),      QStringLiteral("brûl"),   QStringLiteral("ss"),        QStringLiteral("ß"),
        QStringLiteral("straße"),  QStringLiteral("σ"),      QStringLiteral("ς"),         QStringLiteral("ΣΊΣ"),
        QStringLiteral("\U00010428"), QStringLiteral("\U00010400\U00010400"), QStringLiteral("a"),
        QStringLiteral("ab"),      QStringLiteral("b"),      QStringLiteral("\"go\""),    QStringLiteral("\""),
        QStringLiteral("🚀"),      QStringLiteral("🚀 d"),   QStringLiteral("i"),         QStringLiteral("İ"),
        QStringLiteral("ı"),       QStringLiteral("xy"),     QStringLiteral("y"),         QStringLiteral("\n"),
        QStringLiteral("day\nsec"), QStringLiteral("z"),     QStringLiteral("sunday lunch"),
        QStringLiteral("two spoons!"), QStringLiteral(" "),
    };
    for (const QString &needle : needles)
        QTest::newRow(qPrintable(needle)) << needle;
}

void SearchIndexTest::index_answersAsTheScan()
{
    QFETCH(QString, needle);
    {
        // This context is destroyed at the end of the block, so the one opened after it has to
        // answer from the file and not from objects left in memory.
        auto context = openStore();
        QVERIFY(context);
        insertDocuments(*context, kTexts);
        QVERIFY(context->save());
    }
    auto context = openStore();
    QVERIFY(context);
    compareWithScan(*context, needle);
}

void SearchIndexTest::index_followsEditsAfterIndexing()
{
    auto context = openStore();
    QVERIFY(context);
    const QList<Document *> documents = insertDocuments(*context, kTexts);
    QVERIFY(context->save());
    // "rocket" and "ro" match nothing before the edits and two documents after them, the rewritten
    // first one and the new one. "ss" goes the other way: its only document is emptied. "crème"
    // keeps two matches, but loses the first document and gains the new one.
    const QStringList needles{QStringLiteral("crème"), QStringLiteral("rocket"), QStringLiteral("ro"),
                              QStringLiteral("ss"), QStringLiteral("a")};
    for (const QString &needle : needles)
        compareWithScan(*context, needle);

    // One save carries a rewritten text, an emptied one, a removed document and a new one, so the
    // index has to follow all four kinds of change together.
    documents[0]->setPlainText(QStringLiteral("A ROCKET instead"));
    documents[2]->setPlainText(QString());
    context->remove(documents[5]);
    insertDocuments(*context, {QStringLiteral("rocket crème")});
    QVERIFY(context->save());
    for (const QString &needle : needles)
        compareWithScan(*context, needle);
}

void SearchIndexTest::storeWithoutIndex_answersWhileAndAfterItFills()
{
    QStringList texts;
    // 1200 documents are 100 rounds of the twelve texts. "note 11" is then in 111 of them, 11, 110
    // to 119 and 1100 to 1199, and "ß" in 100.
    for (int i = 0; i < 1200; ++i)
        texts.append(QStringLiteral("note %1 %2").arg(i).arg(kTexts[i % kTexts.size()]));
    {
        auto context = openStore();
        QVERIFY(context);
        insertDocuments(*context, texts);
        QVERIFY(context->save());
    }
    // A store written before it had the index.
    withDatabase(storePath(), [](QSqlDatabase &db) {
        // Both tables go while no context has the store open. The next open has to make them again
        // and index the 1200 documents already there.
        QSqlQuery query(db);
        QVERIFY(query.exec(QStringLiteral("DROP TABLE \"DocumentSearch\"")));
        QVERIFY(query.exec(QStringLiteral("DROP TABLE \"DocumentSearchFill\"")));
    });
    auto context = openStore();
    QVERIFY(context);
    // Whatever part is filled by now, the answers are whole.
    compareWithScan(*context, QStringLiteral("note 11"));
    compareWithScan(*context, QStringLiteral("ß"));
    // Saved while the fill may still be running, this document must end up in the index once,
    // neither missed nor entered a second time by the fill.
    insertDocuments(*context, {QStringLiteral("note written while it fills")});
    QVERIFY(context->save());
    // Has to come before the tables are read below, or the comparison of progress and target could
    // catch the fill halfway.
    context->finishSearchIndexFill();
    for (const QString &needle : {QStringLiteral("note 11"), QStringLiteral("ß"), QStringLiteral("fills"),
                                  QStringLiteral("CRÈME")})
        compareWithScan(*context, needle);
    withDatabase(storePath(), [](QSqlDatabase &db) {
        QSqlQuery query(db);
        // The comparison gives 1 once the fill has reached its target. An empty table fails at
        // next(), so a missing progress row does not pass for a finished fill.
        QVERIFY(query.exec(QStringLiteral("SELECT \"through\" = \"target\" FROM \"DocumentSearchFill\"")) &&
                query.next());
        QVERIFY(query.value(0).toBool());
        QVERIFY(query.exec(QStringLiteral("SELECT count(*) FROM \"DocumentSearch\"")) && query.next());
        // The 1200 documents from before the index and the one written during the fill.
        QCOMPARE(query.value(0).toInt(), 1201);
    });
}

// Shows that the fill gives way between its steps: a connection already waiting for the write lock
// gets it before the fill can go on for more than one step.
void SearchIndexTest::fill_letsAConnectionWaitingForTheLockGoFirst()
{
    QStringList texts;
    for (int i = 0; i < 300; ++i)
        texts.append(QStringLiteral("note %1").arg(i));
    {
        auto context = openStore();
        QVERIFY(context);
        insertDocuments(*context, texts);
        QVERIFY(context->save());
    }
    withDatabase(storePath(), [](QSqlDatabase &db) {
        QSqlQuery query(db);
        QVERIFY(query.exec(QStringLiteral("DROP TABLE \"DocumentSearch\"")));
        QVERIFY(query.exec(QStringLiteral("DROP TABLE \"DocumentSearchFill\"")));
    });
    // Gives the fill's progress and its target as that connection sees them, or -1 for both if the
    // read fails. Two equal values also fail the check that the fill is still under way.
    const auto filledThrough = [](Database &db) {
        qint64 through = -1;
        qint64 target = -1;
        const core::Status read = db.forEachRow(QStringLiteral("SELECT \"through\", \"target\" FROM \"DocumentSearchFill\""),
                                                [&](const RowCursor &row) {
                                                    through = row.int64(0);
                                                    target = row.int64(1);
                                                });
        return read ? std::pair{through, target} : std::pair{qint64(-1), qint64(-1)};
    };
    // A document a step: the fill takes the write lock 300 times, one step after another.
    auto context = std::make_unique<ModelContext>();
    // Set before open, because open starts the fill. With larger steps the fill could end before
    // the holder gets the lock.
    context->setSearchFillStep(1);
    QVERIFY(context->open(storePath()));

    // Another connection holds the lock mid-fill; a third (the window's, saving) comes to wait for it.
    Database holder;
    QVERIFY(holder.open(storePath()));
    // BEGIN IMMEDIATE takes SQLite's write lock at once instead of at the first write. While the
    // holder keeps it the fill cannot commit a step, so heldAt stays true until the commit below.
    QVERIFY(holder.exec(QStringLiteral("BEGIN IMMEDIATE")));
    const auto [heldAt, target] = filledThrough(holder);
    // If the fill was already done, nothing would compete for the lock and the test would prove
    // nothing.
    QVERIFY2(heldAt < target, "the fill ended before the lock was taken");
    Database waiting;
    QVERIFY(waiting.open(storePath()));
    // Written by the thread and read here only after join, so it needs no lock of its own.
    std::pair<qint64, qint64> writtenAt{-1, -1};
    // The thread blocks in BEGIN IMMEDIATE until the holder commits, then reads the progress
    // inside its own write transaction, where the fill cannot move it. If the lock is not
    // obtained, writtenAt keeps its -1.
    std::thread writer([&waiting, &writtenAt, &filledThrough] {
        if (!waiting.exec(QStringLiteral("BEGIN IMMEDIATE")))
            return;
        writtenAt = filledThrough(waiting);
        (void)waiting.exec(QStringLiteral("CREATE TABLE \"Written\" (\"x\")"));
        (void)waiting.commit();
    });
    // The holder must not commit before the writer is really waiting; otherwise the fill could
    // take further steps before the writer had even asked, and the limit below would not hold.
    while (!waiting.waitsForLock())
        std::this_thread::yield();
    QVERIFY(Database::connectionWaitsForLock());
    // The fill and the writer both wait now; whichever gets the lock, the writer's turn comes before the
    // fill's next step.
    QVERIFY(holder.commit());
    writer.join();
    QVERIFY(writtenAt.first >= heldAt);
    // One step is allowed, since the fill may have been waiting for the lock as well and may get
    // it first. With heldAt at 12, a writer that finds 12 or 13 passes and one that finds 14
    // fails.
    QVERIFY2(writtenAt.first <= heldAt + 1, qPrintable(QStringLiteral("the fill went from %1 to %2 of %3 before the "
                                                                      "waiting connection wrote")
                                                            .arg(heldAt)
                                                            .arg(writtenAt.first)
                                                            .arg(target)));
    context->finishSearchIndexFill();
    // "note 29" is in 11 of the 300 documents: 29 and 290 to 299.
    compareWithScan(*context, QStringLiteral("note 29"));
}

void SearchIndexTest::heldFill_answersWholeAndFillsOnceStarted()
{
    QStringList texts;
    for (int i = 0; i < 40; ++i)
        texts.append(QStringLiteral("note %1 %2").arg(i).arg(kTexts[i % kTexts.size()]));
    {
        auto context = openStore();
        QVERIFY(context);
        insertDocuments(*context, texts);
        QVERIFY(context->save());
    }
    withDatabase(storePath(), [](QSqlDatabase &db) {
        QSqlQuery query(db);
        QVERIFY(query.exec(QStringLiteral("DROP TABLE \"DocumentSearch\"")));
        QVERIFY(query.exec(QStringLiteral("DROP TABLE \"DocumentSearchFill\"")));
    });
    auto context = std::make_unique<ModelContext>();
    // Has to come before open, which would otherwise start the fill for a store without its index.
    context->holdSearchIndexFill();
    QVERIFY(context->open(storePath()));
    QVERIFY(!context->searchIndexFillStarted());
    // Nothing in the index yet: every document is read.
    compareWithScan(*context, QStringLiteral("note 3"));
    compareWithScan(*context, QStringLiteral("ß"));
    // Saved while the fill is held, so the new document must be found before the fill has run and
    // must not be lost or doubled when it does.
    insertDocuments(*context, {QStringLiteral("note written while it waits")});
    QVERIFY(context->save());
    compareWithScan(*context, QStringLiteral("waits"));

    // Started first and then waited for; the checks after it see a complete index.
    context->startSearchIndexFill();
    QVERIFY(context->searchIndexFillStarted());
    context->finishSearchIndexFill();
    for (const QString &needle : {QStringLiteral("note 3"), QStringLiteral("ß"), QStringLiteral("waits")})
        compareWithScan(*context, needle);
    withDatabase(storePath(), [](QSqlDatabase &db) {
        QSqlQuery query(db);
        QVERIFY(query.exec(QStringLiteral("SELECT \"through\" = \"target\" FROM \"DocumentSearchFill\"")) &&
                query.next());
        QVERIFY(query.value(0).toBool());
        QVERIFY(query.exec(QStringLiteral("SELECT count(*) FROM \"DocumentSearch\"")) && query.next());
        // The 40 documents from the first context and the one saved while the fill was held.
        QCOMPARE(query.value(0).toInt(), 41);
    });
}

void SearchIndexTest::manyDocumentsInOneSave_areLeftToTheFill_data()
{
    // The three rows differ in when the index catches up: not before the end, at some moment in
    // between, or, in memory, without a fill at all.
    QTest::addColumn<QString>("store");
    QTest::newRow("on disk, the fill held until the end") << QStringLiteral("held");
    QTest::newRow("on disk, the fill running") << QStringLiteral("running");
    QTest::newRow("in memory") << QStringLiteral("memory");
}

// A save that writes the plain text of many documents leaves them to the fill (indexed in one statement
// where the store has no fill): whatever part is indexed, searches answer as the scan does, the old text
// of a rewritten document included.
void SearchIndexTest::manyDocumentsInOneSave_areLeftToTheFill()
{
    QFETCH(QString, store);
    auto context = std::make_unique<ModelContext>();
    // Only this row holds the fill, and it must do so before open.
    if (store == QLatin1String("held"))
        context->holdSearchIndexFill();
    QVERIFY(context->open(store == QLatin1String("memory") ? QStringLiteral(":memory:") : storePath()));
    // Saved on its own and before the others, so it is the earliest document when its text is
    // rewritten together with many later ones.
    const QList<Document *> first = insertDocuments(*context, {QStringLiteral("written alone")});
    QVERIFY(context->save());
    QStringList texts;
    for (int i = 0; i < 40; ++i)
        texts.append(QStringLiteral("note %1 %2").arg(i).arg(kTexts[i % kTexts.size()]));
    const QList<Document *> documents = insertDocuments(*context, texts);
    QVERIFY(context->save());
    for (const QString &needle : {QStringLiteral("note 3"), QStringLiteral("ß"), QStringLiteral("alone")})
        compareWithScan(*context, needle);

    // Rewritten, the earliest one among them: the index's copies of the old texts answer no more.
    first.first()->setPlainText(QStringLiteral("rewritten first"));
    // Rewrites the 20 documents with even numbers. "note 2" then drops from 11 matches to 5, those
    // numbered 21, 23, 25, 27 and 29. "ß" drops to none, as its documents, 2, 14, 26 and 38, are
    // all even.
    for (qsizetype i = 0; i < documents.size(); i += 2)
        documents[i]->setPlainText(QStringLiteral("rewritten %1").arg(i));
    QVERIFY(context->save());
    for (const QString &needle : {QStringLiteral("note 2"), QStringLiteral("rewritten"), QStringLiteral("alone"),
                                  QStringLiteral("ß"), QStringLiteral("ew")})
        compareWithScan(*context, needle);

    // In the held row nothing has called startSearchIndexFill, yet the index has to be complete
    // after this call, as the checks of the tables below require.
    context->finishSearchIndexFill();
    for (const QString &needle : {QStringLiteral("note 2"), QStringLiteral("rewritten"), QStringLiteral("alone")})
        compareWithScan(*context, needle);
    // An in-memory database has no file that a second connection could open, so the tables are
    // looked at only for the rows on disk.
    if (store == QLatin1String("memory"))
        return;
    withDatabase(storePath(), [](QSqlDatabase &db) {
        QSqlQuery query(db);
        QVERIFY(query.exec(QStringLiteral("SELECT \"through\" = \"target\" FROM \"DocumentSearchFill\"")) &&
                query.next());
        QVERIFY(query.value(0).toBool());
        // The double quotes inside the literal make the match a phrase of the full-text query.
        QVERIFY(query.exec(QStringLiteral("SELECT count(*) FROM \"DocumentSearch\" WHERE \"DocumentSearch\" "
                                          "MATCH '\"rewritten\"'"))
                && query.next());
        // The 20 rewritten notes and the document that was written alone.
        QCOMPARE(query.value(0).toInt(), 21);
    });
}

void SearchIndexTest::largeTextSavedAlone_isLeftToTheFill_data()
{
    QTest::addColumn<bool>("inserted");
    QTest::newRow("a large document inserted") << true;
    QTest::newRow("a document's text written large") << false;
}

// The plain text of a large document is indexed by the fill even when its document is saved alone, so
// its save does not wait for the index; searches answer as the scan does before and after the fill.
void SearchIndexTest::largeTextSavedAlone_isLeftToTheFill()
{
    QFETCH(bool, inserted);
    auto context = std::make_unique<ModelContext>();
    // Keeps the fill from running between the save and the count of 0 below, which would otherwise
    // depend on timing.
    context->holdSearchIndexFill();
    QVERIFY(context->open(storePath()));
    const QList<Document *> small = insertDocuments(*context, {QStringLiteral("small note"), QStringLiteral("other")});
    QVERIFY(context->save());
    QString large = QStringLiteral("needle at the start ");
    // Grows the text to at least 307200 characters. The phrase added after the loop sits at the
    // very end, so finding it shows that the text was indexed to its last words.
    while (large.size() < 300 * 1024)
        large += QStringLiteral("filler words of a long document ");
    large += QStringLiteral("typed at the end");
    if (inserted)
        insertDocuments(*context, {large});
    else
        small.first()->setPlainText(large);
    QVERIFY(context->save());
    // Counts matches in the index table itself, through a connection of its own. A search through
    // the context would not do, as it also finds documents the index does not hold yet. The count
    // stays -1 if the query fails.
    const auto indexed = [this](const QString &match) {
        int count = -1;
        withDatabase(storePath(), [&](QSqlDatabase &db) {
            QSqlQuery query(db);
            QVERIFY(query.exec(QStringLiteral("SELECT count(*) FROM \"DocumentSearch\" WHERE \"DocumentSearch\" "
                                              "MATCH '\"%1\"'").arg(match))
                    && query.next());
            count = query.value(0).toInt();
        });
        return count;
    };
    // The save has left the large text out of the index, while the searches after this line must
    // find it all the same.
    QCOMPARE(indexed(QStringLiteral("typed at the end")), 0);
    for (const QString &needle : {QStringLiteral("typed at the end"), QStringLiteral("small"), QStringLiteral("other")})
        compareWithScan(*context, needle);

    context->startSearchIndexFill();
    context->finishSearchIndexFill();
    QCOMPARE(indexed(QStringLiteral("typed at the end")), 1);
    // Inserting the large document leaves the small one indexed; writing the large text over it
    // must take its old words out.
    QCOMPARE(indexed(QStringLiteral("small note")), inserted ? 1 : 0);
    for (const QString &needle : {QStringLiteral("typed at the end"), QStringLiteral("small"), QStringLiteral("other")})
        compareWithScan(*context, needle);
}

void SearchIndexTest::largeTextSavedAgainAndAgain_isFilledOnceItsSavesPause_data()
{
    // Each row names what happens after three saves of the large text in a row; the branches
    // further down act on it.
    QTest::addColumn<QString>("meanwhile");
    QTest::newRow("the saves pause") << QString();
    QTest::newRow("many documents saved meanwhile") << QStringLiteral("many");
    QTest::newRow("the fill held, then started") << QStringLiteral("held");
    QTest::newRow("written again, its save still to come") << QStringLiteral("unsaved");
}

// A large document typed into is saved every few seconds: its text waits for the fill until its saves
// pause and no large text waits for its next save, so that no save meets the fill's long step; searches
// answer as the scan does meanwhile. A save of many documents starts the fill at once, as does the start
// of a held fill.
void SearchIndexTest::largeTextSavedAgainAndAgain_isFilledOnceItsSavesPause()
{
    QFETCH(QString, meanwhile);
    // Time moves only when the test advances it. The scheduler is installed before the context is
    // made and, being declared first, outlives it.
    core::ManualScheduler scheduler;
    const core::ScopedScheduler scoped(&scheduler);
    auto context = std::make_unique<ModelContext>();
    if (meanwhile == QLatin1String("held"))
        context->holdSearchIndexFill();
    QVERIFY(context->open(storePath()));
    const QList<Document *> documents = insertDocuments(*context, {QStringLiteral("small note")});
    QVERIFY(context->save());
    // One small document saved alone gives the fill no reason to start, so a later start is owed
    // to the large text.
    QVERIFY(!context->searchIndexFillStarted());
    QString large = QStringLiteral("needle at the start ");
    while (large.size() < 300 * 1024)
        large += QStringLiteral("filler words of a long document ");
    const auto indexed = [this](const QString &match) {
        int count = -1;
        withDatabase(storePath(), [&](QSqlDatabase &db) {
            QSqlQuery query(db);
            QVERIFY(query.exec(QStringLiteral("SELECT count(*) FROM \"DocumentSearch\" WHERE \"DocumentSearch\" "
                                              "MATCH '\"%1\"'").arg(match))
                    && query.next());
            count = query.value(0).toInt();
        });
        return count;
    };
    const qint64 quiet = ModelContext::searchFillQuietMs;
    // Each round saves and then stops 1000 ms short of the quiet time. The following save has to
    // start the wait anew, so the fill does not begin in any of the three rounds, though their
    // times add up.
    for (int save = 0; save < 3; ++save) {
        documents.first()->setPlainText(large + QStringLiteral(" typed %1").arg(save));
        QVERIFY(context->save());
        // A held fill does not have to report that it waits for quiet, since it is
        // startSearchIndexFill that lets it go.
        QVERIFY(context->searchFillWaitsForQuiet() || meanwhile == QLatin1String("held"));
        scheduler.advance(quiet - 1000);
        QVERIFY(!context->searchIndexFillStarted());
        compareWithScan(*context, QStringLiteral("typed %1").arg(save));
        // The first save of the large text replaced this one, so the right answer is no document
        // at all.
        compareWithScan(*context, QStringLiteral("small note"));
    }
    // Three saves have gone by and none has indexed the large text.
    QCOMPARE(indexed(QStringLiteral("needle at the start")), 0);
    if (meanwhile == QLatin1String("many")) {
        QStringList texts;
        for (int i = 0; i < 20; ++i)
            texts.append(QStringLiteral("note %1").arg(i));
        insertDocuments(*context, texts);
        QVERIFY(context->save());
        // No time has been advanced since the save: 20 documents in one save start the fill
        // without waiting for the quiet time.
        QVERIFY(context->searchIndexFillStarted());
    } else if (meanwhile == QLatin1String("held")) {
        // A full quiet time passes and a held fill still does not start; the call below is what
        // starts it.
        scheduler.advance(quiet);
        QVERIFY(!context->searchIndexFillStarted());
        context->startSearchIndexFill();
        QVERIFY(context->searchIndexFillStarted());
    } else if (meanwhile == QLatin1String("unsaved")) {
        // The text has changed but is not saved, so the quiet time runs out without starting the
        // fill: the save still to come would meet its long step.
        documents.first()->setPlainText(large + QStringLiteral(" typed 3"));
        scheduler.advance(quiet);
        QVERIFY(!context->searchIndexFillStarted());
        QVERIFY(context->searchFillWaitsForQuiet());
        // Goes back to "typed 2", the last text the other rows saved, so the checks after the
        // branches hold for every row. This save begins a new quiet time, which the two advances
        // below split into one part just short of it and the last 1000 ms.
        documents.first()->setPlainText(large + QStringLiteral(" typed 2"));
        QVERIFY(context->save());
        scheduler.advance(quiet - 1000);
        QVERIFY(!context->searchIndexFillStarted());
        scheduler.advance(1000);
        QVERIFY(context->searchIndexFillStarted());
    } else {
        // The last round left 1000 ms of the quiet time, and these complete it.
        scheduler.advance(1000);
        QVERIFY(context->searchIndexFillStarted());
    }
    QVERIFY(!context->searchFillWaitsForQuiet());
    context->finishSearchIndexFill();
    // Only the last saved text may be in the index; the earlier ones, and the small text they
    // replaced, must have left no match behind.
    QCOMPARE(indexed(QStringLiteral("typed 2")), 1);
    QCOMPARE(indexed(QStringLiteral("typed 1")), 0);
    QCOMPARE(indexed(QStringLiteral("small note")), 0);
    for (const QString &needle : {QStringLiteral("typed 2"), QStringLiteral("typed 1"), QStringLiteral("needle")})
        compareWithScan(*context, needle);
}

void SearchIndexTest::workerSearch_answersAsTheIndexOnceItsJobRan()
{
    // Jobs are queued until the test runs them, on this thread. The executor is installed before
    // the store is opened and the search is made, so that both use it.
    core::ManualExecutor executor;
    const core::ScopedExecutor scoped(&executor);
    auto context = openStore();
    QVERIFY(context);
    insertDocuments(*context, kTexts);
    QVERIFY(context->save());
    DocumentTextSearch search(context.get());
    QVERIFY(search.available());
    QSignalSpy answered(&search, &DocumentTextSearch::answered);

    search.search(QStringLiteral("CRÈME"));
    QVERIFY(search.isSearching());
    // Handling events alone must not bring an answer, since the job has not run yet.
    QCoreApplication::processEvents();
    QVERIFY(!search.answer(QStringLiteral("CRÈME")));
    QCOMPARE(executor.pendingCount(), 1);
    executor.run(0);
    QCOMPARE(answered.count(), 0); // handed on through the search's own thread
    QCoreApplication::processEvents();
    QCOMPARE(answered.count(), 1);
    const std::optional<DocumentTextMatches> answer = search.answer(QStringLiteral("CRÈME"));
    QVERIFY(answer);
    // Everything was saved before the search began, so no document has to be looked at again.
    QVERIFY(answer->writtenSince().isEmpty());
    const auto documents = context->fetch<Document>();
    QVERIFY(documents);
    QList<qint64> keys;
    for (const Document *document : *documents)
        keys.append(document->rowKey());
    const std::optional<QSet<qint64>> expected =
        context->storedDocumentsWithPlainTextContaining(QStringLiteral("CRÈME"), keys);
    QVERIFY(expected);
    // "CRÈME" is in the first two texts. The number is checked so that two empty answers cannot
    // agree by accident.
    QCOMPARE(expected->size(), 2);
    for (const Document *document : *documents)
        QCOMPARE(answer->contains(document->rowKey()), expected->contains(document->rowKey()));
    QVERIFY(!search.isSearching());
}

void SearchIndexTest::workerSearch_laterSearchWinsWhateverOrderTheJobsEnd()
{
    core::ManualExecutor executor;
    const core::ScopedExecutor scoped(&executor);
    auto context = openStore();
    QVERIFY(context);
    insertDocuments(*context, kTexts);
    QVERIFY(context->save());
    DocumentTextSearch search(context.get());
    QSignalSpy answered(&search, &DocumentTextSearch::answered);

    // The earlier job is under way when the later search comes: it ends after the later one.
    search.search(QStringLiteral("a"));
    search.search(QStringLiteral("ab"));
    QCOMPARE(executor.pendingCount(), 2);
    // Runs the later job first; the earlier one is then alone in the queue, at index 0.
    executor.run(1);
    QCoreApplication::processEvents();
    QCOMPARE(answered.count(), 1);
    QCOMPARE(answered.first().first().toString(), QStringLiteral("ab"));
    // This job ends last, but its needle is no longer the one searched for, so its result is
    // dropped without a signal.
    executor.run(0);
    QCoreApplication::processEvents();
    QCOMPARE(answered.count(), 1);
    QVERIFY(search.answer(QStringLiteral("ab")));
    QVERIFY(!search.answer(QStringLiteral("a")));

    // The earlier job ends first, its answer not yet handed on when the later search comes.
    search.search(QStringLiteral("cr"));
    // The queue was empty before this search, so index 0 is the job for "cr". Its result now waits
    // in the event loop.
    executor.run(0);
    search.search(QStringLiteral("cre"));
    // Delivers the result for "cr" after "cre" has become the current search. A finished job is
    // not enough: the needle has to be checked again when the result arrives.
    QCoreApplication::processEvents();
    QCOMPARE(answered.count(), 1);
    QVERIFY(!search.answer(QStringLiteral("cr")));
    executor.runAll();
    QCoreApplication::processEvents();
    QCOMPARE(answered.count(), 2);
    QCOMPARE(answered.last().first().toString(), QStringLiteral("cre"));
}

void SearchIndexTest::workerSearch_cancelDropsTheAnswer()
{
    core::ManualExecutor executor;
    const core::ScopedExecutor scoped(&executor);
    auto context = openStore();
    QVERIFY(context);
    insertDocuments(*context, kTexts);
    QVERIFY(context->save());
    DocumentTextSearch search(context.get());
    QSignalSpy answered(&search, &DocumentTextSearch::answered);

    search.search(QStringLiteral("two"));
    // Cancelled while the job is still queued. The job may run all the same, so the jobs and
    // events below are worked off before checking that nothing was announced.
    search.cancel();
    QVERIFY(!search.isSearching());
    executor.runAll();
    QCoreApplication::processEvents();
    QCOMPARE(answered.count(), 0);
    QVERIFY(!search.answer(QStringLiteral("two")));
}

void SearchIndexTest::workerSearch_tellsTheDocumentsWrittenSinceItBegan()
{
    core::ManualExecutor executor;
    const core::ScopedExecutor scoped(&executor);
    auto context = openStore();
    QVERIFY(context);
    const QList<Document *> documents = insertDocuments(*context, kTexts);
    QVERIFY(context->save());
    DocumentTextSearch search(context.get());
    // Written before the search and saved only after it read the store.
    documents[0]->setPlainText(QStringLiteral("rocket one"));
    search.search(QStringLiteral("rocket"));
    // The job reads the store here, before any of the rocket texts is saved, so its answer can
    // contain none of them.
    executor.run(0);
    // Written and saved after the job has read the store but before its answer is delivered, so
    // the answer is already out of date when it arrives.
    documents[1]->setPlainText(QStringLiteral("rocket two"));
    QVERIFY(context->save());
    // Never saved in this test, so no search of the store can find it; writtenSince is the only
    // way to learn of it.
    insertDocuments(*context, {QStringLiteral("rocket three")});
    QCoreApplication::processEvents();
    std::optional<DocumentTextMatches> answer = search.answer(QStringLiteral("rocket"));
    QVERIFY(answer);
    QVERIFY(!answer->contains(documents[0]->rowKey()) && !answer->contains(documents[1]->rowKey()));
    const auto all = context->fetch<Document>();
    QVERIFY(all);
    // Three ways to miss a text: changed before the search but saved after the read, changed after
    // the read, and inserted without a save. A caller has to check these documents itself.
    QCOMPARE(answer->writtenSince(),
             (QSet<qint64>{documents[0]->rowKey(), documents[1]->rowKey(), all->last()->rowKey()}));

    // A search begun after the save knows the saved texts: only the unsaved document is told.
    search.search(QStringLiteral("rocket "));
    executor.runAll();
    QCoreApplication::processEvents();
    answer = search.answer(QStringLiteral("rocket "));
    QVERIFY(answer);
    QVERIFY(answer->contains(documents[0]->rowKey()) && answer->contains(documents[1]->rowKey()));
    QCOMPARE(answer->writtenSince(), QSet<qint64>{all->last()->rowKey()});
}

void SearchIndexTest::workerSearch_tellsADocumentWrittenWhileTheStoresWriterHeldItsSave()
{
    core::ManualExecutor executor; // the search's and the store writer's
    const core::ScopedExecutor scoped(&executor);
    auto context = openStore();
    QVERIFY(context);
    const QList<Document *> documents = insertDocuments(*context, kTexts);
    QVERIFY(context->save());
    DocumentTextSearch search(context.get());
    documents[0]->setPlainText(QStringLiteral("rocket one"));
    QVERIFY(context->saveOnWriter());
    documents[0]->setPlainText(QStringLiteral("comet two")); // after the hand-over: not in that save
    // The hand-over has queued one job, the save itself; the store is not written until that job
    // runs.
    QCOMPARE(executor.pendingCount(), 1);
    executor.run(0);
    QCoreApplication::processEvents(); // the writer's save collected
    QVERIFY(!context->writerHolds());
    // The edit made after the hand-over must survive the collecting of the writer's save and still
    // count as unsaved.
    QVERIFY(context->hasChanges());

    search.search(QStringLiteral("comet"));
    executor.runAll();
    QCoreApplication::processEvents();
    const std::optional<DocumentTextMatches> answer = search.answer(QStringLiteral("comet"));
    QVERIFY(answer);
    // The store holds "rocket one", the text handed to the writer, so the worker cannot find
    // "comet" there. The document must be named as written since, although a save of it has just
    // completed.
    QVERIFY(!answer->contains(documents[0]->rowKey()));
    QCOMPARE(answer->writtenSince(), QSet<qint64>{documents[0]->rowKey()});
}

QTEST_GUILESS_MAIN(SearchIndexTest)
#include "tst_searchindex.moc"
