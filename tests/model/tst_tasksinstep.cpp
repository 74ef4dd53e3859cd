// Documents kept in step with their task records: noted after a reconcile, stored by the save that writes
// every pending row, and forgotten on any write that could change what a reconcile of them finds, also on
// writes of other connections to the file.
#include <core/uuid.h>
#include <model/database.h>
#include <model/document.h>
#include <model/modelcontext.h>
#include <model/statusdefinition.h>
#include <model/tolvutask.h>

#include <QTemporaryDir>
#include <QTest>
#include <functional>
#include <memory>

using namespace tolvu;
using namespace tolvu::model;
using namespace Qt::StringLiterals;

namespace {

// Dereferences the parse result unchecked, so the text has to be a valid id; the constants below
// are its only callers.
QUuid uuid(const char *text) { return *core::parseUuid(QString::fromLatin1(text)); }

// kOne sorts before kTwo, which both() and the sorted result of inStep() rely on when whole lists
// are compared.
const QUuid kOne = uuid("DDDDDDDD-0000-4000-8000-000000000001");
const QUuid kTwo = uuid("DDDDDDDD-0000-4000-8000-000000000002");
const QUuid kTaskA = uuid("AAAAAAAA-0000-4000-8000-000000000001"); // of one
const QUuid kTaskB = uuid("AAAAAAAA-0000-4000-8000-000000000002"); // of one
const QUuid kTaskC = uuid("AAAAAAAA-0000-4000-8000-000000000003"); // of two

using Write = std::function<void(ModelContext &)>;

// Each record gets its own id as title and the same fixed time for creation and update, so no two
// runs differ through the clock. The bare pointer is meant to be handed straight to insert().
TolvuTask *newTask(const QUuid &id, const QUuid &document)
{
    const QDateTime then = QDateTime::fromMSecsSinceEpoch(1'600'000'000'000, Qt::UTC);
    return new TolvuTask({.id = id, .title = core::uuidText(id), .status = QStringLiteral("To Do"),
                          .sourceDocumentId = document, .createdAt = then, .updatedAt = then});
}

// The documents the store keeps in step whose number of records still matches, as the index pass takes them.
QList<QUuid> inStep(ModelContext &context)
{
    QList<QUuid> ids;
    const QHash<QUuid, ModelContext::TasksInStep> kept = context.storedTasksInStep();
    for (auto it = kept.cbegin(); it != kept.cend(); ++it) {
        // An entry can still be stored and yet be out of date: kOne is noted with 2 records, so
        // once a third names it the counts are 3 and 2 and it is left out here, with no trigger
        // involved.
        if (context.taskRecordsOf(it.key()) == it->records)
            ids.append(it.key());
    }
    // QHash iterates in no fixed order; without the sort, comparing against both() could fail at
    // random.
    std::sort(ids.begin(), ids.end());
    return ids;
}

QList<QUuid> both() { return {kOne, kTwo}; }

} // namespace

// QTest columns hold their values by metatype, so the function type has to be declared before
// addColumn and QFETCH use it, and outside the unnamed namespace.
Q_DECLARE_METATYPE(Write)

class TasksInStepTest final : public QObject
{
    Q_OBJECT

private slots:
    // QTest runs this before each test function and each data row, so every row starts with an
    // empty directory. One test also calls it by hand to get a second fresh store.
    void init();
    void cleanup();

    void note_isStoredByTheNextSaveOfEveryRow();
    void note_documentSharingItsIdIsNotKept();
    void write_forgetsWhatItCouldChange_data();
    void write_forgetsWhatItCouldChange();
    void otherConnection_writesForgetWhatTheyCouldChange_data();
    void otherConnection_writesForgetWhatTheyCouldChange();
    void missingTrigger_storeForgetsEverythingAndMakesItAgain();

private:
    // Stays the same until init() runs again, which is how a second open() or a plain Database
    // reaches the store an earlier context wrote.
    QString path() const { return m_dir->filePath(QStringLiteral("store.sqlite")); }
    // Opens the store, with two documents of two and one records and a status when it is new.
    std::unique_ptr<ModelContext> open();
    static Document *document(ModelContext &context, const QUuid &id) { return context.firstWithId<Document>(id); }
    static TolvuTask *task(ModelContext &context, const QUuid &id) { return context.firstWithId<TolvuTask>(id); }
    // The two documents noted in step (one with one open card, two with two) and saved.
    std::unique_ptr<ModelContext> noted();

    std::unique_ptr<QTemporaryDir> m_dir;
};

void TasksInStepTest::init()
{
    // The new directory is made before the assignment deletes the old one. A context on the old
    // path should be gone by then, as its file is removed with the directory.
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

void TasksInStepTest::cleanup() { m_dir.reset(); }

std::unique_ptr<ModelContext> TasksInStepTest::open()
{
    auto context = std::make_unique<ModelContext>();
    if (!context->open(path()))
        return nullptr;
    // A store that already has documents is returned untouched, so what another connection wrote
    // is still there to be judged. This needs at least one document to survive every case; a store
    // with none would be filled again.
    if (!context->all<Document>().isEmpty())
        return context;
    for (const QUuid &id : {kOne, kTwo}) {
        auto *created = new Document(QStringLiteral("Doc"), QString(), QByteArray("{}"), QString(), nullptr);
        created->setId(id);
        context->insert(created);
    }
    // Two records for kOne and one for kTwo: different counts, so a mix-up between the documents
    // would show.
    context->insert(newTask(kTaskA, kOne));
    context->insert(newTask(kTaskB, kOne));
    context->insert(newTask(kTaskC, kTwo));
    // Gives the status cases a row to hit. SQLite triggers run per row, so an UPDATE or DELETE on
    // an empty table would fire nothing.
    context->insert(new StatusDefinition({.id = core::newUuid(), .label = QStringLiteral("Done"), .isCompleted = true}));
    // Saved before anything is noted, so a note made by a caller starts out with no pending rows
    // beside it.
    if (!context->save())
        return nullptr;
    return context;
}

std::unique_ptr<ModelContext> TasksInStepTest::noted()
{
    std::unique_ptr<ModelContext> context = open();
    if (!context)
        return nullptr;
    context->noteTasksInStep(document(*context, kOne), 1);
    // The open cards are just the number passed in and need not agree with the records: kTwo is
    // noted with 2 while it has 1 record, and inStep() still counts it.
    context->noteTasksInStep(document(*context, kTwo), 2);
    if (!context->save())
        return nullptr;
    return context;
}

void TasksInStepTest::note_isStoredByTheNextSaveOfEveryRow()
{
    std::unique_ptr<ModelContext> context = open();
    QVERIFY(context);
    context->noteTasksInStep(document(*context, kOne), 3);
    // Not stored until a save writes the rows it was noted with.
    QVERIFY(context->storedTasksInStep().isEmpty());
    // A note alone does not count as a change, so code that saves only when hasChanges() is true
    // would leave it unstored. The save below is called regardless.
    QVERIFY(!context->hasChanges());
    QVERIFY(context->save());
    QCOMPARE(inStep(*context), QList<QUuid>{kOne});
    // Closes the first context, so what the next one reports can only come from the file.
    context.reset();

    // As another launch finds it.
    std::unique_ptr<ModelContext> again = open();
    QVERIFY(again);
    const QHash<QUuid, ModelContext::TasksInStep> kept = again->storedTasksInStep();
    // kTwo was never noted, so it has no entry at all rather than one with zeros.
    QCOMPARE(kept.keys(), QList<QUuid>{kOne});
    QCOMPARE(kept.value(kOne).openCards, 3);
    // No record count is passed to noteTasksInStep(); the 2 is the store's own count of kTaskA and
    // kTaskB.
    QCOMPARE(kept.value(kOne).records, 2);
}

void TasksInStepTest::note_documentSharingItsIdIsNotKept()
{
    std::unique_ptr<ModelContext> context = open();
    QVERIFY(context);
    auto *twin = new Document(QStringLiteral("Twin"), QString(), QByteArray("{}"), QString(), nullptr);
    twin->setId(kOne);
    context->insert(twin);
    // Noted through the pointer, because a lookup by kOne could return either of the two documents
    // that now share the id.
    context->noteTasksInStep(twin, 0);
    // The control: kTwo being kept shows that the save did store notes and dropped only the one
    // whose id is shared.
    context->noteTasksInStep(document(*context, kTwo), 0);
    QVERIFY(context->save());
    QCOMPARE(inStep(*context), QList<QUuid>{kTwo});
}

void TasksInStepTest::write_forgetsWhatItCouldChange_data()
{
    // The rows are built before any context exists, so each write takes the context as an argument
    // and looks its objects up there. The explicit Write(...) matters: a bare lambda has a type of
    // its own, which would not match the column.
    QTest::addColumn<Write>("write");
    // In step after the write is saved, when it came between the note and its save.
    QTest::addColumn<QList<QUuid>>("afterSave");
    // What the store keeps counts while the write is not saved yet.
    QTest::addColumn<QList<QUuid>>("whileUnsaved");

    const auto only = [](const QUuid &id) { return QList<QUuid>{id}; };
    QTest::newRow("content") << Write([](ModelContext &c) { document(c, kOne)->setContent(QByteArray("[]")); })
                             << only(kTwo) << only(kTwo);
    QTest::newRow("title of a record") << Write([](ModelContext &c) { task(c, kTaskA)->setTitle(QStringLiteral("x")); })
                                       << only(kTwo) << only(kTwo);
    QTest::newRow("body of a record") << Write([](ModelContext &c) { task(c, kTaskA)->setBody(QStringLiteral("x")); })
                                      << only(kTwo) << only(kTwo);
    QTest::newRow("done state of a record") << Write([](ModelContext &c) { task(c, kTaskA)->setChecked(true); })
                                            << only(kTwo) << only(kTwo);
    QTest::newRow("deletion mark of a record")
        << Write([](ModelContext &c) { task(c, kTaskA)->setIsDeleted(true); }) << only(kTwo) << only(kTwo);
    // Touches both documents: kOne goes from 2 records to 3 and kTwo from 1 to 0, so neither may
    // stay.
    QTest::newRow("record moved to the other document")
        << Write([](ModelContext &c) { task(c, kTaskC)->setSourceDocumentId(kOne); }) << QList<QUuid>()
        << QList<QUuid>();
    QTest::newRow("record added") << Write([](ModelContext &c) { c.insert(newTask(core::newUuid(), kOne)); })
                                  << only(kTwo) << only(kTwo);
    // The one case where the two lists differ in kTwo. While the removal is pending nothing counts
    // as in step, but kTwo is back after the save, so its entry was withheld and not erased.
    QTest::newRow("record removed") << Write([](ModelContext &c) { c.remove(task(c, kTaskA)); }) << only(kTwo)
                                    << QList<QUuid>();
    QTest::newRow("document removed") << Write([](ModelContext &c) { c.remove(document(c, kOne)); }) << only(kTwo)
                                      << only(kTwo);
    // A status belongs to no single document, so changing one drops the entries of both.
    QTest::newRow("a status") << Write([](ModelContext &c) { c.all<StatusDefinition>().first()->setIsCompleted(false); })
                              << QList<QUuid>() << QList<QUuid>();
    QTest::newRow("a status added")
        << Write([](ModelContext &c) {
               c.insert(new StatusDefinition({.id = core::newUuid(), .label = QStringLiteral("Later")}));
           })
        << QList<QUuid>() << QList<QUuid>();
    // What a reconcile does not read.
    QTest::newRow("document title") << Write([](ModelContext &c) { document(c, kOne)->setTitle(QStringLiteral("x")); })
                                    << both() << both();
    // Shows that a write to a record is not enough by itself: the fields it touches decide whether
    // the document is forgotten.
    QTest::newRow("status and order of a record") << Write([](ModelContext &c) {
        task(c, kTaskA)->setStatus(QStringLiteral("Blocked"));
        task(c, kTaskA)->setSortOrder(4);
    }) << both() << both();
}

void TasksInStepTest::write_forgetsWhatItCouldChange()
{
    QFETCH(Write, write);
    QFETCH(QList<QUuid>, afterSave);
    QFETCH(QList<QUuid>, whileUnsaved);
    {
        // Written between the notes and the save that would store them.
        std::unique_ptr<ModelContext> context = open();
        QVERIFY(context);
        context->noteTasksInStep(document(*context, kOne), 1);
        context->noteTasksInStep(document(*context, kTwo), 2);
        // Comes after the notes and before the save, so that one save has to write the change and
        // also leave out the notes it made stale.
        write(*context);
        QVERIFY(context->save());
        QCOMPARE(inStep(*context), afterSave);
    }
    // Both halves need an unwritten store. Without this, noted() would find the documents of the
    // first half with the write already in them.
    init();
    {
        // Written after they were stored, and not saved yet.
        std::unique_ptr<ModelContext> context = noted();
        QVERIFY(context);
        // Checks the starting point, so that an entry missing below is due to the write and not to
        // a note that was never stored.
        QCOMPARE(inStep(*context), both());
        write(*context);
        QCOMPARE(inStep(*context), whileUnsaved);
        // Saved, the store's triggers forget as the notes were forgotten.
        QVERIFY(context->save());
        QCOMPARE(inStep(*context), afterSave);
    }
}

void TasksInStepTest::otherConnection_writesForgetWhatTheyCouldChange_data()
{
    // A list, because one case needs several statements on the same connection: its temporary
    // table exists only there.
    QTest::addColumn<QStringList>("sql");
    QTest::addColumn<QList<QUuid>>("kept");

    const QString one = core::uuidText(kOne);
    const QString two = core::uuidText(kTwo);
    const QString a = core::uuidText(kTaskA);
    const QString c = core::uuidText(kTaskC);
    const auto only = [](const QUuid &id) { return QList<QUuid>{id}; };
    const auto sql = [](const QString &text) { return QStringList{text}; };
    // Three bytes in place of the two that open() stores, so the content really differs.
    QTest::newRow("content") << sql(u"UPDATE \"Document\" SET \"content\" = X'7B7D20' WHERE \"id\" = '%1'"_s.arg(one))
                             << only(kTwo);
    QTest::newRow("document id") << sql(u"UPDATE \"Document\" SET \"id\" = '%1' WHERE \"id\" = '%2'"_s.arg(
                                        core::uuidText(core::newUuid()), one))
                                 << only(kTwo);
    QTest::newRow("document deleted") << sql(u"DELETE FROM \"Document\" WHERE \"id\" = '%1'"_s.arg(one)) << only(kTwo);
    // The row ends up with the content and id it had, and its records still number 2, yet the
    // deletion in between has to be enough to forget it. The copy made by CREATE TABLE AS has no
    // constraints, so its pk can be set to NULL and the old key is not carried over by the INSERT.
    QTest::newRow("document stored again as it was")
        << QStringList{u"CREATE TEMP TABLE \"Kept\" AS SELECT * FROM \"Document\" WHERE \"id\" = '%1'"_s.arg(one),
                       u"DELETE FROM \"Document\" WHERE \"id\" = '%1'"_s.arg(one),
                       u"UPDATE \"Kept\" SET \"pk\" = NULL"_s, u"INSERT INTO \"Document\" SELECT * FROM \"Kept\""_s}
        << only(kTwo);
    // Leaves the row of kOne itself alone. The id has to be matched without regard to case for
    // this to be noticed as a second document of the same id.
    QTest::newRow("a second document of the id, in lower case")
        << sql(u"INSERT INTO \"Document\" (\"id\", \"title\") VALUES ('%1', 'Twin')"_s.arg(one.toLower())) << only(kTwo);
    QTest::newRow("title of a record") << sql(u"UPDATE \"TolvuTask\" SET \"title\" = 'x' WHERE \"id\" = '%1'"_s.arg(a))
                                       << only(kTwo);
    QTest::newRow("body of a record") << sql(u"UPDATE \"TolvuTask\" SET \"body\" = 'x' WHERE \"id\" = '%1'"_s.arg(a))
                                      << only(kTwo);
    QTest::newRow("done state of a record")
        << sql(u"UPDATE \"TolvuTask\" SET \"checked\" = 1 WHERE \"id\" = '%1'"_s.arg(a)) << only(kTwo);
    QTest::newRow("deletion mark of a record")
        << sql(u"UPDATE \"TolvuTask\" SET \"isDeleted\" = 1 WHERE \"id\" = '%1'"_s.arg(a)) << only(kTwo);
    // The document still has 2 records afterwards, so the count cannot tell; the entry itself has
    // to be dropped.
    QTest::newRow("id of a record") << sql(u"UPDATE \"TolvuTask\" SET \"id\" = '%1' WHERE \"id\" = '%2'"_s.arg(
                                           core::uuidText(core::newUuid()), a))
                                    << only(kTwo);
    // The first argument is the new document and the second the record: kTaskC goes from kTwo to
    // kOne, which changes the records of both.
    QTest::newRow("record moved to the other document")
        << sql(u"UPDATE \"TolvuTask\" SET \"sourceDocumentId\" = '%1' WHERE \"id\" = '%2'"_s.arg(one, c))
        << QList<QUuid>();
    QTest::newRow("source of a record written in lower case")
        << sql(u"UPDATE \"TolvuTask\" SET \"sourceDocumentId\" = lower(\"sourceDocumentId\") WHERE \"id\" = '%1'"_s.arg(a))
        << only(kTwo);
    QTest::newRow("record deleted") << sql(u"DELETE FROM \"TolvuTask\" WHERE \"id\" = '%1'"_s.arg(a)) << only(kTwo);
    // No trigger: the document's number of records tells it.
    QTest::newRow("record added") << sql(u"INSERT INTO \"TolvuTask\" (\"id\", \"title\", \"sourceDocumentId\") VALUES "
                                         "('%1', 'Stray', '%2')"_s.arg(core::uuidText(core::newUuid()), one))
                                  << only(kTwo);
    // Works only if the count also takes in sources written in lower case: kOne then has 3 records
    // against the 2 noted. A case-sensitive count would still say 2 and keep it.
    QTest::newRow("record added in lower case")
        << sql(u"INSERT INTO \"TolvuTask\" (\"id\", \"title\", \"sourceDocumentId\") VALUES ('%1', 'Stray', '%2')"_s.arg(
               core::uuidText(core::newUuid()), one.toLower()))
        << only(kTwo);
    QTest::newRow("a status written") << sql(u"UPDATE \"StatusDefinition\" SET \"isCompleted\" = 0"_s) << QList<QUuid>();
    QTest::newRow("a status added") << sql(u"INSERT INTO \"StatusDefinition\" (\"label\") VALUES ('Later')"_s)
                                    << QList<QUuid>();
    QTest::newRow("a status deleted") << sql(u"DELETE FROM \"StatusDefinition\""_s) << QList<QUuid>();
    // What a reconcile does not read.
    QTest::newRow("document title") << sql(u"UPDATE \"Document\" SET \"title\" = 'x'"_s) << both();
    // Has no WHERE and so writes all three records, and still neither document is forgotten.
    QTest::newRow("status and order of a record")
        << sql(u"UPDATE \"TolvuTask\" SET \"status\" = 'Blocked', \"sortOrder\" = 3"_s) << both();
}

void TasksInStepTest::otherConnection_writesForgetWhatTheyCouldChange()
{
    QFETCH(QStringList, sql);
    QFETCH(QList<QUuid>, kept);
    {
        // The block closes this context before the other connection writes, so nothing held in
        // memory can notice the change.
        std::unique_ptr<ModelContext> context = noted();
        QVERIFY(context);
        QCOMPARE(inStep(*context), both());
    }
    {
        // Another program, while this one is closed.
        Database db;
        QVERIFY(db.open(path()));
        for (const QString &statement : std::as_const(sql))
            QVERIFY2(db.exec(statement), qPrintable(statement));
    }
    std::unique_ptr<ModelContext> context = open();
    QVERIFY(context);
    // Entries are gone either through triggers, which are kept in the file and run for any
    // connection that writes, or because the record count no longer matches.
    QCOMPARE(inStep(*context), kept);
}

void TasksInStepTest::missingTrigger_storeForgetsEverythingAndMakesItAgain()
{
    {
        std::unique_ptr<ModelContext> context = noted();
        QVERIFY(context);
    }
    // Opens a connection of its own for each count and closes it on return. A failure gives -1,
    // which neither passes the check for more than 0 nor equals a real count.
    const auto triggers = [this] {
        Database db;
        const core::Result<qint64> count = db.open(path())
                                               ? db.integer(u"SELECT count(*) FROM sqlite_master WHERE type = 'trigger' "
                                                            "AND name LIKE 'DocumentTasksInStep%'"_s)
                                               : core::Result<qint64>::failure(QStringLiteral("not open"));
        return count ? *count : -1;
    };
    // Taken while the store is complete, as the number that has to be there again after the
    // reopening.
    const qint64 made = triggers();
    QVERIFY(made > 0);
    {
        // Written by a program that dropped a trigger first: what it wrote went unseen.
        Database db;
        QVERIFY(db.open(path()));
        QVERIFY(db.exec(u"DROP TRIGGER \"DocumentTasksInStepTaskWritten\""_s));
        // Titles change but the counts stay at 2 and 1, so with the trigger gone neither the
        // entries nor the numbers show that anything happened. Only the missing trigger itself can
        // give it away when the store is next opened.
        QVERIFY(db.exec(u"UPDATE \"TolvuTask\" SET \"title\" = 'x'"_s));
    }
    std::unique_ptr<ModelContext> context = open();
    QVERIFY(context);
    QCOMPARE(inStep(*context), QList<QUuid>());
    // The trigger is back once the store has been opened, without any save.
    QCOMPARE(triggers(), made);
    // Kept again from then on.
    context->noteTasksInStep(document(*context, kTwo), 0);
    QVERIFY(context->save());
    // Only kTwo was noted anew, so kOne stays forgotten: making the trigger again does not bring
    // old entries back.
    QCOMPARE(inStep(*context), QList<QUuid>{kTwo});
}

// Runs the tests with a QCoreApplication, so no display is needed. The moc output is included
// below because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TasksInStepTest)
#include "tst_tasksinstep.moc"
