// The object store: schema, notifications, saving, relationships, removal and fault injection.
#include "../support/storefixture.h"
#include "sqlitefile.h"
#include "../support/writermidway.h"

#include <core/executor.h>
#include <core/uuid.h>
#include <model/accessgrant.h>
#include <model/document.h>
#include <model/documentview.h>
#include <model/fields.h>
#include <model/invitation.h>
#include <model/database.h>
#include <model/modelcontext.h>
#include <model/objectpool.h>
#include <model/organization.h>
#include <model/saveparticipant.h>
#include <model/statusdefinition.h>
#include <model/taskschedule.h>
#include <model/teammember.h>
#include <model/tolvutask.h>
#include <model/workspace.h>
#include <model/workspaceview.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QRandomGenerator>
#include <QSet>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

using namespace tolvu;
using namespace tolvu::model;
using namespace Qt::StringLiterals;

using tolvu::testing::withDatabase;
using tolvu::testsupport::names;
using tolvu::testsupport::titles;
using tolvu::testsupport::WriterMidway;

namespace {

// Builds its value in UTC, so expected times don't depend on the time zone of the machine that
// runs the tests. Negative numbers are allowed and give times before 1970; the round-trip tests
// use one with a millisecond part, so a store that rounded to whole seconds would fail them.
QDateTime at(qint64 ms)
{
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC);
}

// The text must be one that parseUuid accepts: the result is dereferenced at once, with no error
// path. Letter case does not matter to the callers; boundRows_holdWhatTheStoredValuesHold passes
// lower-case text on purpose and expects upper-case text in the file.
QUuid uuid(const char *text)
{
    return *core::parseUuid(QString::fromLatin1(text));
}

// Fills in a title, a status and two equal fixed times and leaves the other fields at their
// defaults, so each optional field is none. The object belongs to the caller until it is inserted;
// from then on its context deletes it, which is why the tests hold plain pointers and do not
// delete them.
TolvuTask *newTask(const QUuid &id, const QString &title)
{
    return new TolvuTask({.id = id,
                          .title = title,
                          .status = QStringLiteral("To Do"),
                          .createdAt = at(1'000),
                          .updatedAt = at(1'000)});
}

// Gives the document a title and, if wanted, a workspace; the content is none and the summary and
// plain text are null strings. Tests that compare stored documents rely on that: such a document
// reads back as "title||" in storedDocuments().
Document *newDocument(const QString &title, Workspace *workspace = nullptr)
{
    return new Document(title, QString(), std::nullopt, QString(), workspace);
}

// The folder icon and the colour are fixed, since the tests that use this look at names and links.
// A parent given here is linked at once, before either workspace is inserted into a context.
Workspace *newWorkspace(const QString &name, Workspace *parent = nullptr)
{
    return new Workspace(name, QStringLiteral("folder"), QStringLiteral("systemBlue"), parent);
}

// One object reduced to plain values, so that it can be compared after the context that held it is
// gone. The defaulted comparison takes in the row key as well as the stored values: a reload that
// kept the contents but numbered the rows anew would count as a difference.
struct Row
{
    QString entity;
    QUuid id;
    qint64 rowKey;
    QVariantList values;
    bool operator==(const Row &) const = default;
};

// Appends the rows of one model after another in the order of the template arguments, and within a
// model in the order all() lists them. Two snapshots are comparable only when both were taken with
// the same arguments in the same order. The values are copied out, so the result outlives the
// context.
template <typename... T> QList<Row> snapshot(const ModelContext &context)
{
    QList<Row> rows;
    // Generic because all<T>() gives a list of another pointer type for each model; the loop then
    // goes through the common base, ModelObject. The fold below calls it once for each type, from
    // left to right.
    auto add = [&rows](const auto &objects) {
        for (const ModelObject *o : objects)
            rows.append({o->schema().entity, o->id(), o->rowKey(), o->storedValues()});
    };
    (add(context.all<T>()), ...);
    return rows;
}

// Notes each saved row in a table of its own, "<entity> <id> <i|c|r>", and can be made to fail.
class NotingParticipant final : public SaveParticipant
{
public:
    // Called when the participant is set on a context. The table is made only if it is not there,
    // so attaching to a store that already has one keeps its lines. The count lets a test see that
    // setting the participant attached it exactly once.
    core::Status attach(Database &db) override
    {
        ++attached;
        return db.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS \"Noted\" (\"line\" TEXT NOT NULL)"));
    }
    // True while extra lines wait, even if no row changed. The context asks this to decide whether
    // a save can go to the writer: the "writes" case of writerSave_documentIsSavedHereWhen sets
    // extra lines and expects the save to happen on the calling thread.
    bool hasWrites() const override { return !extra.isEmpty(); }
    // Writes through the database it is handed, so its lines share the transaction of the rows.
    // The waiting extra lines come first, then one line for each row in the order given. An
    // inserted task gives "TolvuTask 00000000-0000-4000-8000-000000000001 i", and a removed one
    // ends in "r".
    core::Status writeInTransaction(Database &db, const QList<SavedRow> &rows) override
    {
        QStringList lines = extra;
        for (const SavedRow &row : rows) {
            const char *change = row.change == RowChange::inserted ? "i" : row.change == RowChange::changed ? "c" : "r";
            lines.append(row.schema->entity + u' ' + core::uuidText(row.id) + u' ' + QLatin1String(change));
        }
        for (const QString &line : std::as_const(lines)) {
            if (auto s = db.exec(QStringLiteral("INSERT INTO \"Noted\" (\"line\") VALUES (?)"), {line}); !s)
                return s;
        }
        // Refuses after its inserts have run, not before them. That way a test can tell a real
        // rollback from a save that stopped early: both the lines just written and the context's
        // rows must be gone from the file.
        if (failWrites)
            return core::Status::failure(QStringLiteral("participant refused"));
        return {};
    }
    // The extra lines are dropped here and not where they are written, so a save that fails or is
    // rolled back keeps them for the next attempt.
    void committed() override
    {
        ++commits;
        extra.clear();
    }

    QStringList extra; // written even when no row changed
    // Stays set until the test clears it, unlike failNextSave() of the context, which is used up
    // by one save.
    bool failWrites = false;
    int attached = 0;
    int commits = 0;
};

// Lists the eleven models. A model left out here would not be compared by the round-trip tests,
// which would then pass without looking at it, so a new model needs an entry.
QList<Row> snapshotAll(const ModelContext &context)
{
    return snapshot<Document, Workspace, DocumentView, WorkspaceView, AccessGrant, Invitation, Organization,
                    TeamMember, TolvuTask, TaskSchedule, StatusDefinition>(context);
}

} // namespace

namespace QTest {
// QCOMPARE looks for this specialization to print the rows that differ; without it a failure would
// show no values. Null values print as NULL, so a null and an empty text, which are different rows
// here, also look different in the message. QTest frees the returned text, hence qstrdup.
template <> char *toString(const Row &row)
{
    QStringList values;
    for (const QVariant &v : row.values)
        values.append(v.isNull() ? QStringLiteral("NULL") : v.toString());
    return qstrdup(qPrintable(row.entity + u' ' + core::uuidText(row.id) + u" #" +
                              QString::number(row.rowKey) + u" [" + values.join(QStringLiteral(" | ")) +
                              u']'));
}
} // namespace QTest

// Qt Test calls the private slots by name: init() and cleanup() run around each call of a test
// function, and a slot ending in _data fills the table of rows that its namesake is then called
// with. A row therefore starts with a folder of its own and sees no file of the row before it.
class StoreTest final : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void newStore_createsElevenTablesInSchemaOrder();
    void schemaMetadata_declaresDefaultsAndRelationships();
    void unsupportedVersion_failsToOpen_data();
    void unsupportedVersion_failsToOpen();
    void open_fileNotOurs_isRefusedUntouched_data();
    void open_fileNotOurs_isRefusedUntouched();
    void equalValueWrite_notifiesAndMarksChanged();
    void duplicateIds_surviveSaveAndReopen();
    void workspaceDelete_removesSubtreeAndKeepsDocuments();
    void failedSave_isCompletedByNextSave();
    void heldSave_isStoredWholeOrNotAtAllWithWhatWasHeld_data();
    void heldSave_isStoredWholeOrNotAtAllWithWhatWasHeld();
    void unsyncedTransaction_onlyItsCommitLeavesTheSync();
    void heldSave_syncedAfterItsCommit_holdsSavesUntilTheDiskHasIt_data();
    void heldSave_syncedAfterItsCommit_holdsSavesUntilTheDiskHasIt();
    void save_storesOnlyTheColumnsWritten();
    void largeCommits_areCheckpointedBesideTheWriter();
    void refusedWrites_saveErrorLastsUntilASaveWorks();
    void failedStatement_rollsBackWholeSave();
    void inverseRelationships_updateAndNotifyBothSides();
    void everyModel_roundTripsUnchanged();
    void manyInserts_savedInGroupsRoundTripUnchanged_data();
    void manyInserts_savedInGroupsRoundTripUnchanged();
    void boundRows_holdWhatTheStoredValuesHold();
    void fetch_filtersSortsStablyAndInjectsFaults();
    void indexes_followWritesAndRemovals();
    void deferredModel_isReadAtItsFirstUse_data();
    void deferredModel_isReadAtItsFirstUse();
    void deferredModel_unreadableRows_failFetchesAndAreTriedAgain();
    void deferredModel_readInParts_data();
    void deferredModel_readInParts();
    void deferredModel_unreadablePart_isTriedAgain();
    void launchRead_standsForTheRowsOnlyWhileTheStoreIsAsRead_data();
    void launchRead_standsForTheRowsOnlyWhileTheStoreIsAsRead();
    void deferredModel_readOnWorker_makesWhatTheSlicedReadMakes_data();
    void deferredModel_readOnWorker_makesWhatTheSlicedReadMakes();
    void deferredModel_useDuringWorkerRead_keepsEveryRowOnce_data();
    void deferredModel_useDuringWorkerRead_keepsEveryRowOnce();
    void deferredModel_storeNotOpenedTwice_keepsTheSlicedRead_data();
    void deferredModel_storeNotOpenedTwice_keepsTheSlicedRead();
    void deferredModel_failingWorkerRead_leavesTheRestToTheNextRead();
    void deferredModel_contextGoneDuringWorkerRead_freesWhatItRead();
    void deferredModel_workerOnAThreadOfItsOwn_keepsEveryRowOnce_data();
    void deferredModel_workerOnAThreadOfItsOwn_keepsEveryRowOnce();
    void indexes_sharedValuesKeepInsertionOrder();
    void indexes_afterRandomWritesAndRemovals_answerAsAScan();
    void loadedTexts_sharedButWrittenPerRow();
    void loadedTexts_sharedAcrossDeferredParts();
    void heldTexts_keepNullEmptyAndText_data();
    void heldTexts_keepNullEmptyAndText();
    void removeUnsavedInsert_leavesNoRow();
    void parentCycle_doesNotHangWalksOrRemove();
    void saveParticipant_writesInTheSaveTransaction();
    void writerSave_savesAfterItWhatTheThreadDidMeanwhile_data();
    void writerSave_savesAfterItWhatTheThreadDidMeanwhile();
    void writerSave_failureMidwayStoresNoneAndTheNextSaveAll_data();
    void writerSave_failureMidwayStoresNoneAndTheNextSaveAll();
    void writerSave_contextGoneDropsASaveNotStarted_data();
    void writerSave_contextGoneDropsASaveNotStarted();
    void writerSave_otherWritesAreSavedHere_data();
    void writerSave_otherWritesAreSavedHere();
    void writerSave_documentEnds_data();
    void writerSave_documentEnds();
    void writerSave_documentIsSavedHereWhen_data();
    void writerSave_documentIsSavedHereWhen();
    void writerSave_documentWithTheWriterIsNotInStep();
    void writerSave_searchFindsTheDocumentsTextAsWritten_data();
    void writerSave_searchFindsTheDocumentsTextAsWritten();
    void objects_liveAsLongAsTheirContext_data();
    void objects_liveAsLongAsTheirContext();

private:
    // Gives the path alone and makes no file, so a test can first put something else there or
    // leave it free. The path is valid between init() and cleanup().
    QString storePath() const { return m_dir->filePath(QStringLiteral("store.sqlite")); }
    std::unique_ptr<ModelContext> openStore();
    // Six tasks of one document, the third removed again (a gap in the keys), then two schedules.
    void writeTasksAndSchedules(const QUuid &documentId);
    std::unique_ptr<ModelContext> openDeferred();
    // The titles of the stored task records, sorted, as another connection reads them.
    QStringList storedTaskTitles();
    // The stored notes of documents in step, as "<records>/<open cards>".
    QStringList storedInStep();
    // Each stored document as "<title>|<content>|<plain text>", in key order.
    QStringList storedDocuments();

    // Held by pointer so that it can be made anew for each test row; dropping it deletes the
    // folder with the store and whatever SQLite left beside it.
    std::unique_ptr<QTemporaryDir> m_dir;
};

// A new temporary folder for each row of a data-driven test too, not just for each test function.
// Tests can therefore use the same file name and fixed ids without meeting earlier data.
void StoreTest::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
}

// The contexts are locals of the test functions and have closed their connections by now, so the
// folder can be deleted with the files they used.
void StoreTest::cleanup()
{
    m_dir.reset();
}

// Returns null when the store does not open and logs the reason, since the caller's QVERIFY could
// only say that the pointer was null. Each call makes a new context that loads from the file,
// which is how the tests tell what was stored from what was merely in memory.
std::unique_ptr<ModelContext> StoreTest::openStore()
{
    auto context = std::make_unique<ModelContext>();
    const core::Status opened = context->open(storePath());
    if (!opened) {
        qWarning("open failed: %s", qPrintable(opened.error()));
        return nullptr;
    }
    return context;
}

void StoreTest::newStore_createsElevenTablesInSchemaOrder()
{
    auto context = openStore();
    QVERIFY(context);
    QVERIFY(context->isOpen());
    const QStringList &expected = tolvu::testing::kStoreTables;
    // One number for each table, in schema order, not counting the internal row key. The list is
    // written out and not taken from the schema, so a column added to or dropped from a model
    // fails here until the number is changed on purpose.
    const QList<int> columnCounts{23, 17, 10, 7, 10, 12, 5, 7, 20, 6, 8};
    withDatabase(storePath(), [&](QSqlDatabase &db) {
        const std::optional<QStringList> tables = tolvu::testing::tableNames(db);
        QVERIFY(tables);
        QCOMPARE(*tables, expected + tolvu::testing::kSearchIndexTables + tolvu::testing::kTasksInStepTables);
        QSqlQuery query(db);
        QVERIFY(query.exec(QStringLiteral("PRAGMA user_version")) && query.next());
        QCOMPARE(query.value(0).toInt(), 10000);

        // Columns carry the property names in schema order, after the internal row key.
        for (int i = 0; i < expected.size(); ++i) {
            // A schema's index must equal its place in storeSchema(), because other calls, such as
            // failFetch(), name a model by that index. Checking name and index together catches a
            // model moved in one place only.
            const ModelSchema *schema = storeSchema().at(i);
            QCOMPARE(schema->entity, expected[i]);
            QCOMPARE(schema->index, i);
            QCOMPARE(schema->columns.size(), columnCounts[i]);
            QVERIFY(query.exec(QStringLiteral("PRAGMA table_info(\"%1\")").arg(expected[i])));
            QStringList columns;
            while (query.next())
                columns.append(query.value(1).toString());
            // The expected names come from the schema's whole column list, relationship columns
            // included, behind "pk". Order matters as well as the names: the comparison is of the
            // two lists, not of sets.
            QStringList names{QStringLiteral("pk")};
            for (const ColumnInfo &c : schema->columns)
                names.append(c.name);
            QCOMPARE(columns, names);
        }
    });
    // The column enumerators are used as positions in the schema's list, so they must keep pace
    // with it. These two look up a column through its enumerator and check that the name found
    // there is the right one; the second shows that a stored name can differ from the property,
    // here by a trailing underscore.
    QCOMPARE(storeSchema().at(0)->columns.at(Document::OwnerTypeColumn).name, QStringLiteral("ownerType"));
    QCOMPARE(storeSchema().at(10)->columns.at(StatusDefinition::UpdatedAtColumn).name,
             QStringLiteral("updatedAt_"));

    // Reopening the created file loads it; the two placement tables stay empty.
    context.reset();
    // The first open made the file; this one takes the other way, through a file that already has
    // the version and the tables. Both must end in an open context.
    context = openStore();
    QVERIFY(context);
    QVERIFY(context->fetch<DocumentView>()->isEmpty());
    QVERIFY(context->fetch<WorkspaceView>()->isEmpty());
}

// Gathers the declared defaults as "Entity.column=value" in schema order and compares them with a
// full list, so a default added, dropped or changed anywhere in the schema shows up. A column
// without a default has an invalid variant and is skipped. Of the relationships only the
// workspace's two lists are checked.
void StoreTest::schemaMetadata_declaresDefaultsAndRelationships()
{
    QStringList declared;
    QStringList relationships;
    for (const ModelSchema *schema : storeSchema()) {
        for (const ColumnInfo &c : schema->columns) {
            if (c.defaultValue.isValid())
                declared.append(schema->entity + u'.' + c.name + u'=' + c.defaultValue.toString());
            if (!c.relationship.isEmpty())
                relationships.append(schema->entity + u'.' + c.name);
        }
    }
    QCOMPARE(declared, (QStringList{
                           QStringLiteral("Document.isTrashed=false"),
                           QStringLiteral("Document.serverVersion=0"),
                           QStringLiteral("Document.isDirty=false"),
                           QStringLiteral("Document.isShared=false"),
                           QStringLiteral("Document.ownerType=user"),
                           QStringLiteral("Workspace.serverVersion=0"),
                           QStringLiteral("Workspace.isDirty=false"),
                           QStringLiteral("Workspace.ownerType=user"),
                       }));
    QVERIFY(relationships.contains(QStringLiteral("Workspace.children")));
    QVERIFY(relationships.contains(QStringLiteral("Workspace.documents")));
    const ModelSchema &workspace = Workspace::staticSchema();
    // These two rules decide what removing a workspace does: cascade takes its child workspaces
    // along, nullify merely clears the link of its documents.
    // workspaceDelete_removesSubtreeAndKeepsDocuments checks the same rules in action.
    QVERIFY(workspace.columns[Workspace::ChildrenColumn].relationship.contains(QStringLiteral("cascade")));
    QVERIFY(workspace.columns[Workspace::DocumentsColumn].relationship.contains(QStringLiteral("nullify")));
}

// The store's own version is 10000. The rows lie on both sides of it, one of them negative, so
// that neither "at least" nor "same major number" would pass as the test for a version that can be
// opened.
void StoreTest::unsupportedVersion_failsToOpen_data()
{
    QTest::addColumn<int>("version");
    QTest::newRow("older") << 5;
    QTest::newRow("newer minor") << 10100;
    QTest::newRow("next major") << 20000;
    QTest::newRow("negative") << -1;
}

// The file holds a version and no tables. The refusal must name the version it found, the context
// must stay closed, and a save on it must fail instead of seeming to work.
void StoreTest::unsupportedVersion_failsToOpen()
{
    QFETCH(int, version);
    withDatabase(storePath(), [&](QSqlDatabase &db) {
        QSqlQuery query(db);
        QVERIFY(query.exec(QStringLiteral("PRAGMA user_version = %1").arg(version)));
    });
    ModelContext context;
    const core::Status opened = context.open(storePath());
    QVERIFY(!opened);
    QVERIFY(opened.error().contains(QString::number(version)));
    QVERIFY(!context.isOpen());
    QVERIFY(!context.save());
    // Read through another connection after the refusal: sqlite_master is still empty, so the
    // tables were not created before the version was checked.
    withDatabase(storePath(), [&](QSqlDatabase &db) {
        QSqlQuery query(db);
        QVERIFY(query.exec(QStringLiteral("SELECT count(*) FROM sqlite_master")) && query.next());
        QCOMPARE(query.value(0).toInt(), 0);
    });
}

namespace {

// Every file in the folder with its bytes: what a refused open must leave exactly as it was.
QMap<QString, QByteArray> folderBytes(const QString &folder)
{
    QMap<QString, QByteArray> files;
    const QDir dir(folder);
    // Folders are listed along with files because one of the cases puts a folder where the store
    // should be. Hidden files count too, so a log, journal or other helper file that an open left
    // behind would appear as an extra name.
    for (const QString &name : dir.entryList(QDir::Files | QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot)) {
        QFile file(dir.filePath(name));
        // A folder cannot be opened for reading, so it gets a fixed text in place of its bytes.
        // Its presence is still compared, though not what is inside it.
        files.insert(name, file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<folder>"));
    }
    return files;
}

// How another program's SQLite file was left: closed; in WAL mode with its last change still in the log
// beside it; or in rollback mode with a change half written into the file and its journal beside it.
enum class LeftAs { Closed, LogNotFoldedIn, HotJournal };

// Another program's SQLite file: a table with a row, user_version as given, left as given. The files
// beside it are taken while its connection is open: closing would fold the log into the file, or
// finish the change.
void writeForeignDatabase(const QString &path, int userVersion, LeftAs left = LeftAs::Closed)
{
    // Qt keeps its connections in one table by name for the whole process, so a random name keeps
    // this one from replacing a connection in use elsewhere.
    const QString name = QUuid::createUuid().toString();
    const QString beside = left == LeftAs::HotJournal ? QStringLiteral("-journal") : QStringLiteral("-wal");
    {
        // The inner block ends before removeDatabase() is called: the connection and the query
        // must be gone by then, or Qt warns that the connection is still in use and its queries
        // stop working.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        QVERIFY(db.open());
        QSqlQuery query(db);
        // Changing the journal mode answers with a row holding the new mode, hence the next().
        // From here on changes go into the log beside the file, and the row inserted below stays
        // there until a checkpoint.
        if (left == LeftAs::LogNotFoldedIn)
            QVERIFY(query.exec(QStringLiteral("PRAGMA journal_mode=WAL")) && query.next());
        QVERIFY(query.exec(QStringLiteral("CREATE TABLE notes (id INTEGER PRIMARY KEY, body TEXT)")));
        QVERIFY(query.exec(QStringLiteral("INSERT INTO notes (body) VALUES ('theirs')")));
        // Zero is what a new SQLite file has, so that case needs no statement.
        if (userVersion != 0)
            QVERIFY(query.exec(QStringLiteral("PRAGMA user_version = %1").arg(userVersion)));
        if (left == LeftAs::HotJournal) {
            // More than the cache holds: the change goes into the file before its commit.
            QVERIFY(query.exec(QStringLiteral("PRAGMA cache_size = 10")));
            QVERIFY(query.exec(QStringLiteral("BEGIN")));
            // A hundred rows of 2,000 characters are some 200,000 bytes against a cache of ten
            // pages. SQLite must write changed pages into the file while the transaction is open,
            // after saving the old pages in the journal, which is the state wanted here.
            for (int i = 0; i < 100; ++i)
                QVERIFY(query.exec(QStringLiteral("INSERT INTO notes (body) VALUES ('%1')").arg(QString(2000, u'x'))));
        }
        // The file and its companion are copied as a pair while the connection is open. Taken at
        // different moments they would not belong together, and the log or the journal would no
        // longer describe the file.
        if (left != LeftAs::Closed) {
            for (const QString &suffix : {QString(), beside})
                QVERIFY(QFile::copy(path + suffix, path + suffix + QStringLiteral(".kept")));
        }
        // Ends the open transaction so that the connection can close. This undoes the change in
        // the live file, but the copies made above still hold the half-written pages and the
        // journal that goes with them.
        if (left == LeftAs::HotJournal)
            QVERIFY(query.exec(QStringLiteral("ROLLBACK")));
        query.finish();
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    if (left != LeftAs::Closed) {
        for (const QString &suffix : {QString(), beside}) {
            // Whether the removal worked is not checked, since closing may already have deleted
            // the log or the journal. It is needed all the same: QFile::rename() does not replace
            // a file that exists, so the name must be free before the kept copy takes it.
            QFile::remove(path + suffix);
            QVERIFY(QFile::rename(path + suffix + QStringLiteral(".kept"), path + suffix));
        }
        // The shared-memory file is an index SQLite can rebuild from the log, and one left from
        // the live connection would not belong to the files put back.
        QFile::remove(path + QStringLiteral("-shm"));
        // Guards the test itself: with an empty log or journal the case would be the same as a
        // file that was closed in order, and a refusal would prove nothing about the files beside
        // it.
        QVERIFY(QFileInfo(path + beside).size() > 0);
    }
}

} // namespace

// The first column names a recipe that the test turns into a file. The foreign-table cases repeat
// for our own version number and others, because a matching user_version alone must not make a
// file ours. The last two rows are the counterpart: an empty file and no file are both made into a
// store.
void StoreTest::open_fileNotOurs_isRefusedUntouched_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QString>("reason"); // a part of the refusal's text
    const QString notOurs = u"not a Tolvu store: the file holds another program's tables"_s;
    QTest::newRow("another program's tables, user_version 0") << u"foreign"_s << false << notOurs;
    QTest::newRow("another program's tables, its log not yet folded in") << u"foreign wal"_s << false << notOurs;
    QTest::newRow("another program's tables, its change left in a rollback journal")
        << u"foreign hot"_s << false << notOurs;
    QTest::newRow("another program's tables, another user_version") << u"version 7"_s << false << notOurs;
    QTest::newRow("another program's tables, our user_version") << u"ours"_s << false << notOurs;
    QTest::newRow("another program's tables, our user_version, its log not yet folded in")
        << u"ours wal"_s << false << notOurs;
    QTest::newRow("another program's tables, our user_version, its change left in a rollback journal")
        << u"ours hot"_s << false << notOurs;
    QTest::newRow("our user_version and no tables") << u"ours empty"_s << false
                                                     << u"not a Tolvu store: the file holds none of its tables"_s;
    QTest::newRow("a store of ours with another user_version") << u"old store"_s << false
                                                                << u"unsupported store version 7 (expected 10000)"_s;
    QTest::newRow("not a SQLite file") << u"text"_s << false << u"file is not a database"_s;
    QTest::newRow("a folder at the path") << u"folder"_s << false << u"folder"_s;
    QTest::newRow("an empty file") << u"empty"_s << true << QString();
    QTest::newRow("no file yet") << u"none"_s << true << QString();
}

// Builds the named file, notes the bytes of the whole folder, tries to open it, and for a refusal
// compares the folder again. The comparison takes in files that appeared or vanished, so a refused
// open may not even leave a log behind or finish another program's interrupted change.
void StoreTest::open_fileNotOurs_isRefusedUntouched()
{
    QFETCH(QString, file);
    QFETCH(bool, accepted);
    QFETCH(QString, reason);
    const QString path = storePath();
    if (file == u"foreign") {
        writeForeignDatabase(path, 0);
    } else if (file == u"foreign wal") {
        writeForeignDatabase(path, 0, LeftAs::LogNotFoldedIn);
    } else if (file == u"foreign hot") {
        writeForeignDatabase(path, 0, LeftAs::HotJournal);
    } else if (file == u"version 7") {
        writeForeignDatabase(path, 7);
    } else if (file == u"ours") {
        writeForeignDatabase(path, kSchemaUserVersion);
    } else if (file == u"ours wal") {
        writeForeignDatabase(path, kSchemaUserVersion, LeftAs::LogNotFoldedIn);
    } else if (file == u"ours hot") {
        writeForeignDatabase(path, kSchemaUserVersion, LeftAs::HotJournal);
    } else if (file == u"ours empty") {
        withDatabase(path, [&](QSqlDatabase &db) {
            QVERIFY(QSqlQuery(db).exec(QStringLiteral("PRAGMA user_version = %1").arg(kSchemaUserVersion)));
        });
    } else if (file == u"old store") {
        {
            // The context closes at the end of this inner block, before the version is changed
            // from outside; the file is then a proper store, with a document, whose number alone
            // is wrong. The refusal therefore speaks of the version and not of another program's
            // tables.
            auto context = openStore();
            QVERIFY(context);
            context->insert(newDocument(QStringLiteral("kept")));
            QVERIFY(context->save());
        }
        withDatabase(path, [&](QSqlDatabase &db) {
            QVERIFY(QSqlQuery(db).exec(QStringLiteral("PRAGMA user_version = 7")));
        });
    } else if (file == u"text" || file == u"empty") {
        // Opening for writing is enough to create the file, which is the whole of the "empty"
        // case. The "text" case adds 400 lines of 12 bytes, 4,800 in all, so the file is longer
        // than a SQLite header and is refused for what it holds, not for being too short.
        QFile text(path);
        QVERIFY(text.open(QIODevice::WriteOnly));
        if (file == u"text")
            text.write(QByteArray("Dear diary,\n").repeated(400));
    } else if (file == u"folder") {
        QVERIFY(QDir().mkpath(path));
    }
    // Taken after the file is prepared and before a context touches it. For the "none" case the
    // map is empty.
    const QMap<QString, QByteArray> before = folderBytes(m_dir->path());

    {
        // The block closes the context before the folder is read again, so files that exist only
        // while a connection is open don't count as a change.
        ModelContext context;
        // A read of the rows ahead of the opening leaves a refused file as it is too.
        context.setLaunchRead(ModelContext::startLaunchRead(path, {}));
        const core::Status opened = context.open(path);
        QCOMPARE(bool(opened), accepted);
        QCOMPARE(context.isOpen(), accepted);
        if (!accepted)
            QVERIFY2(opened.error().contains(reason), qPrintable(opened.error()));
    }
    if (!accepted) {
        QCOMPARE(folderBytes(m_dir->path()), before);
        return;
    }
    // An accepted path must end with the full set of tables whether it started as an empty file or
    // as nothing.
    withDatabase(path, [&](QSqlDatabase &db) {
        QCOMPARE(tolvu::testing::tableNames(db).value_or(QStringList()),
                 tolvu::testing::kStoreTables + tolvu::testing::kSearchIndexTables + tolvu::testing::kTasksInStepTables);
    });
}

// A setter does not compare the new value with the old: writing the same value still sends one
// notification with its column and marks the object as changed. The cases cover plain values,
// lists, optionals, relationships and the id itself, so a shortcut added to one kind of setter is
// noticed.
void StoreTest::equalValueWrite_notifiesAndMarksChanged()
{
    auto context = openStore();
    QVERIFY(context);
    auto *document = newDocument(QStringLiteral("Same"));
    auto *workspace = newWorkspace(QStringLiteral("W"));
    auto *task = newTask(core::newUuid(), QStringLiteral("T"));
    auto *status = new StatusDefinition(
        {.id = core::newUuid(), .label = QStringLiteral("S"), .color = QStringLiteral("gray")});
    context->insert(document);
    context->insert(workspace);
    context->insert(task);
    context->insert(status);
    QVERIFY(context->save());
    QVERIFY(!context->hasChanges());

    struct Case
    {
        ModelObject *object;
        // The lambdas capture the pointers above by reference and are run in the loop below, in
        // the same function, so the pointers are still there when they are called.
        std::function<void()> write;
        int column;
    };
    const QList<Case> cases{
        {document, [&] { document->setTitle(document->title()); }, Document::TitleColumn},
        {document, [&] { document->setTags(document->tags()); }, Document::TagsColumn},
        {document, [&] { document->setTrashedAt(document->trashedAt()); }, Document::TrashedAtColumn},
        {document, [&] { document->setWorkspace(document->workspace()); }, Document::WorkspaceColumn},
        {document, [&] { document->setId(document->id()); }, Document::IdColumn},
        {workspace, [&] { workspace->setSortOrder(workspace->sortOrder()); }, Workspace::SortOrderColumn},
        {workspace, [&] { workspace->setParentWorkspace(nullptr); }, Workspace::ParentColumn},
        {task, [&] { task->setChecked(task->checked()); }, TolvuTask::CheckedColumn},
        {task, [&] { task->setDuration(task->duration()); }, TolvuTask::DurationColumn},
        {status, [&] { status->setUpdatedAt(status->updatedAtValue()); }, StatusDefinition::UpdatedAtColumn},
    };
    for (const Case &c : cases) {
        // A new spy for each case, on that object's own notifier, so the count starts at zero and
        // a notification sent by another object doesn't count.
        QSignalSpy spy(c.object->notifier(), &ModelNotifier::propertyChanged);
        c.write();
        QCOMPARE(spy.size(), 1);
        QCOMPARE(spy.at(0).at(0).toInt(), c.column);
        QVERIFY(context->hasChanges());
        // Saving between the cases clears the changed mark. Without it hasChanges() would stay
        // true from the first case on, and the later cases would prove nothing.
        QVERIFY(context->save());
        QVERIFY(!context->hasChanges());
    }
}

// An id is not a unique key in this store: two documents and two tasks carry the same one and are
// kept apart by their row keys. Lookups by id give a list in insertion order, and firstWithId()
// takes its head, "first", both before and after reopening.
void StoreTest::duplicateIds_surviveSaveAndReopen()
{
    const QUuid shared = core::newUuid();
    {
        auto context = openStore();
        QVERIFY(context);
        for (const char *title : {"first", "second"}) {
            auto *document = newDocument(QString::fromLatin1(title));
            document->setId(shared);
            context->insert(document);
            context->insert(newTask(shared, QString::fromLatin1(title)));
        }
        QCOMPARE(context->withId<Document>(shared).size(), 2);
        QVERIFY(context->save());
    }
    auto context = openStore();
    QVERIFY(context);
    QCOMPARE(titles(context->withId<Document>(shared)),
             (QStringList{QStringLiteral("first"), QStringLiteral("second")}));
    QCOMPARE(context->firstWithId<Document>(shared)->title(), QStringLiteral("first"));
    QCOMPARE(context->count<Document>().value(), 2);
    const auto tasks = context->withId<TolvuTask>(shared);
    QCOMPARE(tasks.size(), 2);
    QCOMPARE(tasks[0]->title(), QStringLiteral("first"));
    QCOMPARE(context->firstWithId<TolvuTask>(shared), tasks[0]);
}

// Removes the root of a three-level tree. Its two descendants go with it, while the documents in
// them stay and lose their workspace; a sibling tree is untouched. The effects are checked in
// memory before the save and then again in a reopened store.
void StoreTest::workspaceDelete_removesSubtreeAndKeepsDocuments()
{
    QUuid siblingId;
    {
        auto context = openStore();
        QVERIFY(context);
        auto *root = newWorkspace(QStringLiteral("root"));
        auto *child = newWorkspace(QStringLiteral("child"), root);
        auto *grandchild = newWorkspace(QStringLiteral("grandchild"), child);
        auto *sibling = newWorkspace(QStringLiteral("sibling"));
        // Copied now because the workspace object is deleted with its context at the end of the
        // block, and the id is needed to recognise it in the reopened store.
        siblingId = sibling->id();
        for (Workspace *w : {root, child, grandchild, sibling})
            context->insert(w);
        auto *inRoot = newDocument(QStringLiteral("in root"), root);
        auto *inGrandchild = newDocument(QStringLiteral("in grandchild"), grandchild);
        auto *inSibling = newDocument(QStringLiteral("in sibling"), sibling);
        for (Document *d : {inRoot, inGrandchild, inSibling})
            context->insert(d);
        QVERIFY(context->save());

        QSignalSpy rootDocSpy(inRoot->notifier(), &ModelNotifier::propertyChanged);
        context->remove(root);

        // Removed objects can still be asked about themselves: they report being removed and have
        // no context. They are not deleted by remove(), which the reads below depend on.
        for (Workspace *w : {root, child, grandchild}) {
            QVERIFY(w->isRemoved());
            QVERIFY(!w->context());
        }
        QCOMPARE(names(context->all<Workspace>()), QStringList{QStringLiteral("sibling")});
        QVERIFY(context->withId<Workspace>(child->id()).isEmpty());
        QCOMPARE(titles(context->all<Document>()),
                 (QStringList{QStringLiteral("in root"), QStringLiteral("in grandchild"),
                              QStringLiteral("in sibling")}));
        QCOMPARE(inRoot->workspace(), nullptr);
        QCOMPARE(inGrandchild->workspace(), nullptr);
        QCOMPARE(inSibling->workspace(), sibling);
        QVERIFY(root->documents().isEmpty());
        QVERIFY(grandchild->documents().isEmpty());
        QVERIFY(!inRoot->isRemoved());
        // The document was not written by the test, yet it lost its workspace, so those who watch
        // it must hear about that column. contains() is used and not a count, because the test
        // does not fix how often it is told.
        QVERIFY(rootDocSpy.contains(QVariantList{int(Document::WorkspaceColumn)}));
        QVERIFY(context->save());
    }
    auto context = openStore();
    QVERIFY(context);
    QCOMPARE(names(context->all<Workspace>()), QStringList{QStringLiteral("sibling")});
    const auto documents = context->all<Document>();
    QCOMPARE(titles(documents), (QStringList{QStringLiteral("in root"), QStringLiteral("in grandchild"),
                                             QStringLiteral("in sibling")}));
    QCOMPARE(documents[0]->workspace(), nullptr);
    QCOMPARE(documents[1]->workspace(), nullptr);
    // The link of the untouched document must come back as a link to a loaded workspace object,
    // with the inverse list filled as well, not merely as a stored key.
    QVERIFY(documents[2]->workspace());
    QCOMPARE(documents[2]->workspace()->id(), siblingId);
    QCOMPARE(documents[2]->workspace()->documents(), QList<Document *>{documents[2]});
}

void StoreTest::failedSave_isCompletedByNextSave()
{
    {
        auto context = openStore();
        QVERIFY(context);
        QSignalSpy saved(context.get(), &ModelContext::saved);
        auto *document = newDocument(QStringLiteral("draft"));
        context->insert(document);
        // Arms one failure with this text. The save after the failed one goes through, which is
        // how the test shows that the insert stayed pending; the saved() signal is sent for the
        // second save and not for the first.
        context->failNextSave(QStringLiteral("disk full"));
        const core::Status failed = context->save();
        QVERIFY(!failed);
        QCOMPARE(failed.error(), QStringLiteral("disk full"));
        QVERIFY(context->hasChanges());
        QCOMPARE(saved.size(), 0);
        document->setTitle(QStringLiteral("final")); // another writer's change, stored by the next save
        QVERIFY(context->save());
        QCOMPARE(saved.size(), 1);
        QVERIFY(!context->hasChanges());
    }
    auto context = openStore();
    QVERIFY(context);
    QCOMPARE(titles(context->all<Document>()), QStringList{QStringLiteral("final")});
}

// The four ways a held save can finish. The test runs the same steps for all of them up to the
// second slice and branches there.
void StoreTest::heldSave_isStoredWholeOrNotAtAllWithWhatWasHeld_data()
{
    QTest::addColumn<QString>("end");
    QTest::newRow("it ends") << QStringLiteral("ends");
    QTest::newRow("its second slice fails") << QStringLiteral("slice fails");
    QTest::newRow("its end fails") << QStringLiteral("end fails");
    QTest::newRow("it is abandoned") << QStringLiteral("abandoned");
}

// A save written over several slices in one transaction, and the writes and saves of others between two
// slices: stored together at its end; when it fails or is abandoned, nothing of it is stored and every
// row it wrote is pending again, so a later save stores them all.
void StoreTest::heldSave_isStoredWholeOrNotAtAllWithWhatWasHeld()
{
    QFETCH(QString, end);
    // Read through a connection of its own, which sees only what is committed.
    const auto committed = [this] {
        Database db;
        QStringList stored;
        if (!db.open(storePath()))
            return QStringList{QStringLiteral("(unopenable)")};
        // Table and column names are taken from the schema and quoted, so the query follows the
        // model. The titles are sorted afterwards because the statement sets no order. A
        // connection that cannot be opened gives a marker text, which fails the comparison instead
        // of looking like an empty table.
        const ModelSchema &schema = Document::staticSchema();
        (void)db.forEachRow(QStringLiteral("SELECT %1 FROM %2")
                                .arg(Database::quotedName(schema.columns[Document::TitleColumn].name),
                                     Database::quotedName(schema.entity)),
                            [&stored](const RowCursor &row) { stored.append(row.text(0)); });
        stored.sort();
        return stored;
    };
    {
        auto context = openStore();
        QVERIFY(context);
        Document *kept = newDocument(QStringLiteral("kept"));
        Document *other = newDocument(QStringLiteral("other"));
        Document *gone = newDocument(QStringLiteral("gone"));
        context->insert(kept);
        context->insert(other);
        context->insert(gone);
        QVERIFY(context->save());
        const QStringList before = committed();
        QSignalSpy saved(context.get(), &ModelContext::saved);

        QVERIFY(context->beginHeldSave());
        QVERIFY(context->savesHeld());
        Document *first = newDocument(QStringLiteral("first slice"));
        context->insert(first);
        kept->setTitle(QStringLiteral("kept, rewritten"));
        QVERIFY(context->writeHeldSlice());
        // Rows written by a slice no longer count as pending, although nothing is committed yet.
        // If the held save fails later, the context must put them back among the pending ones.
        QVERIFY(!context->hasChanges());
        // Between two slices: another writer's changes, and its save, which is held.
        other->setTitle(QStringLiteral("typed"));
        context->insert(newDocument(QStringLiteral("made meanwhile")));
        context->remove(gone);
        first->setTitle(QStringLiteral("first slice, typed over"));
        // A save in between neither writes nor waits: it fails with a fixed text, which also
        // becomes the save error, and the context remembers that a save was asked for. Participant
        // writes are refused in the same way, since they would have to go into the open
        // transaction.
        const core::Status held = context->save();
        QVERIFY(!held);
        QCOMPARE(held.error(), ModelContext::heldSaveText);
        QCOMPARE(context->saveError(), std::optional<QString>(ModelContext::heldSaveText));
        QVERIFY(!context->saveParticipantWrites());
        QVERIFY(context->heldSaveAsked());
        QCOMPARE(committed(), before);
        context->insert(newDocument(QStringLiteral("second slice")));
        // The failure is armed just before the call that should meet it: here the second slice,
        // further down the end of the held save.
        if (end == QLatin1String("slice fails"))
            context->failNextSave(QStringLiteral("disk full"));
        const core::Status slice = context->writeHeldSlice();
        QCOMPARE(slice.ok(), end != QLatin1String("slice fails"));
        if (end == QLatin1String("end fails"))
            context->failNextSave(QStringLiteral("disk full"));
        // When the second slice failed, the held save is already over, so it is neither abandoned
        // nor ended. Otherwise it is ended, and the result must be good only in the "ends" case.
        if (end == QLatin1String("abandoned"))
            context->abandonHeldSave();
        else if (slice)
            QCOMPARE(context->endHeldSave().ok(), end == QLatin1String("ends"));
        QVERIFY(!context->savesHeld());
        const QStringList after{QStringLiteral("first slice, typed over"), QStringLiteral("kept, rewritten"),
                                QStringLiteral("made meanwhile"), QStringLiteral("second slice"),
                                QStringLiteral("typed")};
        if (end == QLatin1String("ends")) {
            QCOMPARE(saved.size(), 1);
            QCOMPARE(context->saveError(), std::nullopt);
            QVERIFY(!context->hasChanges());
        } else {
            // Nothing of it is stored, and all of it is pending again.
            QCOMPARE(saved.size(), 0);
            QCOMPARE(committed(), before);
            QVERIFY(context->hasChanges());
            // The six are the two inserts of the slices, "made meanwhile", the two rewritten
            // titles and the removal of "gone". A removal counts as an unsaved row, although the
            // object is no longer listed.
            QCOMPARE(context->unsavedRows(), 6);
            QVERIFY(context->save());
        }
        // Whichever way it went, the file now holds the same five titles: in the good case from
        // the held save, in the others from the ordinary save that followed it.
        QCOMPARE(committed(), after);
        QStringList live = titles(context->all<Document>());
        live.sort();
        QCOMPARE(live, after);
    }
    auto context = openStore();
    QVERIFY(context);
    QStringList reopened = titles(context->all<Document>());
    reopened.sort();
    QCOMPARE(reopened, (QStringList{QStringLiteral("first slice, typed over"), QStringLiteral("kept, rewritten"),
                                    QStringLiteral("made meanwhile"), QStringLiteral("second slice"),
                                    QStringLiteral("typed")}));
}

// Each unsynced transaction, committed or rolled back, and only it, commits without syncing the log;
// a store in memory has nothing to sync.
void StoreTest::unsyncedTransaction_onlyItsCommitLeavesTheSync()
{
    // Read when run: the pragma's own statement answers as it was when prepared.
    const QString level = QStringLiteral("SELECT * FROM pragma_synchronous()");
    Database db;
    QVERIFY(db.open(storePath()));
    QVERIFY(db.exec(QStringLiteral("CREATE TABLE t (x)")));
    QCOMPARE(db.integer(level).value(), 2);
    // Three rounds on one connection show that the setting is changed and put back each time.
    // Rounds 0 and 2 commit and round 1 rolls back, so two rows remain at the end.
    for (int round = 0; round < 3; ++round) {
        const core::Result<bool> begun = db.beginUnsynced();
        QVERIFY(begun.ok());
        QVERIFY(begun.value());
        // In SQLite's numbering 0 is OFF and 2 is FULL. The level must be down while the
        // transaction is open and back at 2 after it, also after a rollback; otherwise later
        // ordinary commits would silently go without a sync.
        QCOMPARE(db.integer(level).value(), 0);
        QVERIFY(db.exec(QStringLiteral("INSERT INTO t VALUES (?)"), {round}));
        if (round == 1)
            db.rollback();
        else
            QVERIFY(db.commit());
        QCOMPARE(db.integer(level).value(), 2);
        // Syncing works from the path alone, without the connection that wrote. That is what
        // allows a worker to do it after the commit.
        QVERIFY(Database::syncLog(storePath()));
    }
    QCOMPARE(db.integer(QStringLiteral("SELECT count(*) FROM t")).value(), 2);

    Database memory;
    QVERIFY(memory.open(QStringLiteral(":memory:")));
    // The call succeeds and answers false: there is no log on a disk whose sync could be put off,
    // so a caller must look at the value and not just at ok() to know whether a sync is still
    // owed.
    const core::Result<bool> begun = memory.beginUnsynced();
    QVERIFY(begun.ok());
    QVERIFY(!begun.value());
    memory.rollback();
}

// The end of the sync is varied and not that of the commit: in all three rows the commit itself
// succeeds.
void StoreTest::heldSave_syncedAfterItsCommit_holdsSavesUntilTheDiskHasIt_data()
{
    QTest::addColumn<QString>("end");
    QTest::newRow("the sync ends") << QStringLiteral("ends");
    QTest::newRow("the sync fails") << QStringLiteral("fails");
    QTest::newRow("it is abandoned during the sync") << QStringLiteral("abandoned");
}

// A held save whose commit leaves the log's sync to a worker: committed whole at once (what a kill
// then leaves in the files holds all of it, one before the commit none of it), every other save held
// until the sync ends, then saved() sent once and what was held stored.
void StoreTest::heldSave_syncedAfterItsCommit_holdsSavesUntilTheDiskHasIt()
{
    QFETCH(QString, end);
    // Jobs given to this executor wait until the test runs them, so the time between the commit
    // and the end of the sync can be held open and looked at. It is declared before the context
    // and so outlives it, should the context leave a job behind.
    core::ManualExecutor worker;
    const core::ScopedExecutor scopedWorker(&worker);
    // The store as a kill now would leave it: its file and its log, opened elsewhere.
    const auto afterKill = [this](const QString &name) {
        const QString copy = m_dir->filePath(name);
        // Copies the file and, if there is one, its log. Opening the copy makes SQLite recover
        // from that log, which takes in only committed transactions. Each call needs a new name,
        // since QFile::copy() does not replace an existing file.
        if (!QFile::copy(storePath(), copy)
            || (QFile::exists(storePath() + QStringLiteral("-wal"))
                && !QFile::copy(storePath() + QStringLiteral("-wal"), copy + QStringLiteral("-wal"))))
            return QStringList{QStringLiteral("(not copied)")};
        Database db;
        QStringList stored;
        if (!db.open(copy))
            return QStringList{QStringLiteral("(unopenable)")};
        const ModelSchema &schema = Document::staticSchema();
        (void)db.forEachRow(QStringLiteral("SELECT %1 FROM %2")
                                .arg(Database::quotedName(schema.columns[Document::TitleColumn].name),
                                     Database::quotedName(schema.entity)),
                            [&stored](const RowCursor &row) { stored.append(row.text(0)); });
        stored.sort();
        return stored;
    };
    auto context = openStore();
    QVERIFY(context);
    context->insert(newDocument(QStringLiteral("before")));
    QVERIFY(context->save());
    QSignalSpy saved(context.get(), &ModelContext::saved);
    QSignalSpy ended(context.get(), &ModelContext::heldSaveEnded);

    QVERIFY(context->beginHeldSave(ModelContext::HeldCommit::syncedAfter));
    context->insert(newDocument(QStringLiteral("first slice")));
    QVERIFY(context->writeHeldSlice());
    // The slices are written but not committed, so a kill at this point leaves the store as it was
    // before the held save.
    QCOMPARE(afterKill(QStringLiteral("killed-in-slices.sqlite")), QStringList{QStringLiteral("before")});
    context->insert(newDocument(QStringLiteral("second slice")));
    QVERIFY(context->writeHeldSlice());
    if (end == QLatin1String("fails"))
        context->failNextLogSync(QStringLiteral("Input/output error"));
    // The commit succeeds even when the coming sync is set to fail; that failure can only be
    // reported later. From here on the copied files hold both slices.
    QVERIFY(context->endHeldSave());
    const QStringList restored{QStringLiteral("before"), QStringLiteral("first slice"), QStringLiteral("second slice")};
    QCOMPARE(afterKill(QStringLiteral("killed-in-sync.sqlite")), restored);

    // Until the disk has it, saves are held, and nothing is said to be saved.
    QVERIFY(context->heldSaveSyncing());
    QVERIFY(context->savesHeld());
    // A change and a save made during the sync. The save is refused with the same text as between
    // two slices, and a second held save cannot begin either.
    context->insert(newDocument(QStringLiteral("made meanwhile")));
    const core::Status held = context->save();
    QCOMPARE(held.error(), ModelContext::heldSaveText);
    QVERIFY(!context->beginHeldSave());
    // Delivers whatever is queued for this thread, so that a signal sent too early would be
    // counted by the spies before they are checked.
    QCoreApplication::sendPostedEvents();
    QCOMPARE(saved.size(), 0);
    QCOMPARE(ended.size(), 0);

    if (end == QLatin1String("abandoned")) {
        context->abandonHeldSave(); // synced here
        QCOMPARE(ended.size(), 1);
    }
    // One job waits in all three cases. Abandoning did the sync on this thread but left the
    // worker's job in place; when it runs, it must find the work done and not report the end a
    // second time, as the count of heldSaveEnded below shows.
    QCOMPARE(worker.pendingCount(), 1);
    worker.runAll();
    QCoreApplication::sendPostedEvents();
    QCOMPARE(ended.size(), 1);
    QVERIFY(!context->heldSaveSyncing());
    QVERIFY(!context->savesHeld());
    // The result of the sync stays readable after the held save has ended, and the error adds what
    // it means for the changes in front of the system's own words.
    QCOMPARE(context->heldSaveSynced().ok(), end != QLatin1String("fails"));
    if (end == QLatin1String("fails")) {
        QCOMPARE(context->heldSaveSynced().error(),
                 QStringLiteral("the changes could not be written to the disk: Input/output error"));
        QCOMPARE(saved.size(), 1); // the held save's, which reconnected and synced
    } else {
        // The test makes no further call to save(): the context itself stores "made meanwhile"
        // when the sync ends, because a save had been asked for. After a failed sync the first
        // saved() is left out, since the commit was not known to be on the disk.
        QCOMPARE(saved.size(), 2); // the restore's, then the held save's
    }
    // What was held is stored now.
    QCOMPARE(context->saveError(), std::nullopt);
    QVERIFY(!context->hasChanges());
    context.reset();
    auto reopened = openStore();
    QVERIFY(reopened);
    QStringList titlesNow = titles(reopened->all<Document>());
    titlesNow.sort();
    QCOMPARE(titlesNow, (QStringList{QStringLiteral("before"), QStringLiteral("first slice"),
                                     QStringLiteral("made meanwhile"), QStringLiteral("second slice")}));
}

// An update names the columns that were written and no others. The body changed by another
// connection would be overwritten with the context's older value if the whole row were stored; it
// must read "elsewhere" at the end.
void StoreTest::save_storesOnlyTheColumnsWritten()
{
    const QUuid id = core::newUuid();
    {
        auto context = openStore();
        QVERIFY(context);
        TolvuTask *task = newTask(id, QStringLiteral("first"));
        context->insert(task);
        QVERIFY(context->save());
        // Another connection changes the body; this save writes the title and the order only.
        withDatabase(storePath(), [](QSqlDatabase &db) {
            // The context does not learn of this change and still has no body in memory, which is
            // what makes a save of too many columns visible.
            QSqlQuery query(db);
            QVERIFY(query.exec(QStringLiteral("UPDATE \"TolvuTask\" SET \"body\" = 'elsewhere'")));
        });
        task->setTitle(QStringLiteral("second"));
        context->failNextSave(QStringLiteral("disk full"));
        QVERIFY(!context->save());
        task->setSortOrder(7); // the columns of the failed save are still written by the next one
        QVERIFY(context->save());
    }
    auto context = openStore();
    QVERIFY(context);
    const QList<TolvuTask *> tasks = context->all<TolvuTask>();
    QCOMPARE(tasks.size(), 1);
    // Title and order both arrive: the title was written before the failed save and the order
    // after it, so the set of changed columns must survive the failure and grow.
    QCOMPARE(tasks.first()->title(), QStringLiteral("second"));
    QCOMPARE(tasks.first()->sortOrder(), 7);
    QCOMPARE(tasks.first()->body(), std::optional<QString>(QStringLiteral("elsewhere")));
    QCOMPARE(tasks.first()->status(), QStringLiteral("To Do"));
}

// In WAL mode commits go into the log, and the main file grows only when a checkpoint copies them
// over. The size of the file therefore tells whether a checkpoint ran while the writer went on
// committing.
void StoreTest::largeCommits_areCheckpointedBesideTheWriter()
{
    Database db;
    QVERIFY(db.open(storePath()));
    QVERIFY(db.exec(QStringLiteral("CREATE TABLE t (v BLOB)")));
    const QByteArray row(64 * 1024, 'x');
    // 5 MB over several commits: the log passes 1,000 pages and the file takes them in.
    for (int commit = 0; commit < 8; ++commit) {
        QVERIFY(db.begin());
        // Ten rows of 64 KiB in each of eight commits come to 5,242,880 bytes, so the 4 MiB asked
        // for below can be reached only if most of the log was copied.
        for (int i = 0; i < 10; ++i)
            QVERIFY(db.exec(QStringLiteral("INSERT INTO t VALUES (?)"), {row}));
        QVERIFY(db.commit());
    }
    // The copying runs beside this thread, so its end must be awaited before the file is measured.
    db.waitForCheckpoint();
    QVERIFY2(QFileInfo(storePath()).size() > 4 * 1024 * 1024, "the log was not copied into the file");
    QCOMPARE(db.integer(QStringLiteral("SELECT count(*) FROM t")).value(), qint64(80));
}

// Follows the save error through its life: it appears with the first failure, stays silent when
// the same text comes again, and goes with the next save that works. The signal therefore tells of
// changes of the text, not of failed saves.
void StoreTest::refusedWrites_saveErrorLastsUntilASaveWorks()
{
    {
        auto context = openStore();
        QVERIFY(context);
        QSignalSpy errorChanged(context.get(), &ModelContext::saveErrorChanged);
        QSignalSpy saved(context.get(), &ModelContext::saved);
        QCOMPARE(context->saveError(), std::nullopt);
        // Makes the database itself refuse writes, so the text checked below is SQLite's own and
        // not one passed in by the test. Unlike an injected failure it lasts until it is switched
        // off.
        QVERIFY(context->setRefusesWrites(true));
        context->insert(newDocument(QStringLiteral("draft")));

        const core::Status failed = context->save();
        QVERIFY(!failed);
        QCOMPARE(failed.error(), QStringLiteral("attempt to write a readonly database"));
        QCOMPARE(context->saveError(), std::optional<QString>(failed.error()));
        QCOMPARE(errorChanged.size(), 1);
        // Failing again with the same error is no change.
        QVERIFY(!context->save());
        QCOMPARE(errorChanged.size(), 1);
        QVERIFY(context->hasChanges());
        QCOMPARE(saved.size(), 0);

        QVERIFY(context->setRefusesWrites(false));
        QVERIFY(context->save());
        QCOMPARE(context->saveError(), std::nullopt);
        // Two changes so far: the error set and the error cleared. The second failure added none.
        QCOMPARE(errorChanged.size(), 2);
        QCOMPARE(saved.size(), 1);

        // A failure with nothing to store also reads as an error, and a save with nothing to store ends it.
        context->failNextSave(QStringLiteral("disk full"));
        QVERIFY(!context->save());
        QCOMPARE(context->saveError(), std::optional<QString>(QStringLiteral("disk full")));
        QVERIFY(context->save());
        QCOMPARE(context->saveError(), std::nullopt);
        // Still one: a save that had nothing to store clears the error but does not announce that
        // something was saved.
        QCOMPARE(saved.size(), 1);
    }
    auto context = openStore();
    QVERIFY(context);
    QCOMPARE(titles(context->all<Document>()), QStringList{QStringLiteral("draft")});
}

// Makes a statement fail in the middle of a save by taking away the table it needs. The document
// insert that came before it must be undone as well, and both objects must be stored once the
// table is back.
void StoreTest::failedStatement_rollsBackWholeSave()
{
    auto context = openStore();
    QVERIFY(context);
    context->insert(newDocument(QStringLiteral("doc")));
    context->insert(newTask(core::newUuid(), QStringLiteral("task")));
    // Keeps the original CREATE statement as SQLite recorded it, so that the table put back later
    // has the same columns as the one dropped.
    QString createTask;
    withDatabase(storePath(), [&](QSqlDatabase &db) {
        QSqlQuery query(db);
        QVERIFY(query.exec(QStringLiteral("SELECT sql FROM sqlite_master WHERE name = 'TolvuTask'")) &&
                query.next());
        createTask = query.value(0).toString();
        QVERIFY(query.exec(QStringLiteral("DROP TABLE \"TolvuTask\"")));
    });
    QVERIFY(!context->save()); // the task insert fails after the document insert succeeded
    QVERIFY(context->hasChanges());
    withDatabase(storePath(), [&](QSqlDatabase &db) {
        QSqlQuery query(db);
        QVERIFY(query.exec(QStringLiteral("SELECT count(*) FROM \"Document\"")) && query.next());
        // Counted through another connection: no document is there, though its insert had
        // succeeded inside the transaction.
        QCOMPARE(query.value(0).toInt(), 0);
        QVERIFY(query.exec(createTask));
    });
    QVERIFY(context->save());
    context.reset();
    context = openStore();
    QVERIFY(context);
    QCOMPARE(context->all<Document>().size(), 1);
    QCOMPARE(context->all<TolvuTask>().size(), 1);
}

// A relationship can be changed from either side, and both sides agree right after the call. One
// move sends three notifications, one each from the old holder, the new holder and the object
// moved, with the column that changed on that object.
void StoreTest::inverseRelationships_updateAndNotifyBothSides()
{
    auto context = openStore();
    QVERIFY(context);
    auto *first = newWorkspace(QStringLiteral("first"));
    auto *second = newWorkspace(QStringLiteral("second"));
    // Linked before any of them is in a context; once the three are inserted, the workspace lists
    // the document.
    auto *document = newDocument(QStringLiteral("doc"), first);
    context->insert(first);
    context->insert(second);
    context->insert(document);
    QCOMPARE(first->documents(), QList<Document *>{document});

    QSignalSpy firstSpy(first->notifier(), &ModelNotifier::propertyChanged);
    QSignalSpy secondSpy(second->notifier(), &ModelNotifier::propertyChanged);
    QSignalSpy documentSpy(document->notifier(), &ModelNotifier::propertyChanged);
    document->setWorkspace(second);
    QVERIFY(first->documents().isEmpty());
    QCOMPARE(second->documents(), QList<Document *>{document});
    QCOMPARE(firstSpy.size(), 1);
    QCOMPARE(firstSpy.at(0).at(0).toInt(), int(Workspace::DocumentsColumn));
    QCOMPARE(secondSpy.size(), 1);
    QCOMPARE(secondSpy.at(0).at(0).toInt(), int(Workspace::DocumentsColumn));
    QCOMPARE(documentSpy.size(), 1);
    QCOMPARE(documentSpy.at(0).at(0).toInt(), int(Document::WorkspaceColumn));

    // Adding from the workspace's side does the same as setWorkspace(), including the removal from
    // the former workspace, so no separate removeDocument() is needed for a move.
    first->addDocument(document);
    QCOMPARE(document->workspace(), first);
    QVERIFY(second->documents().isEmpty());
    first->removeDocument(document);
    QCOMPARE(document->workspace(), nullptr);
    QVERIFY(first->documents().isEmpty());

    // parent and children
    auto *child = newWorkspace(QStringLiteral("child"), first);
    context->insert(child);
    QCOMPARE(first->children(), QList<Workspace *>{child});
    // The document moves above were heard by these spies too, so they are emptied before the
    // counts for the child workspace.
    firstSpy.clear();
    secondSpy.clear();
    QSignalSpy childSpy(child->notifier(), &ModelNotifier::propertyChanged);
    second->addChild(child);
    QCOMPARE(child->parentWorkspace(), second);
    QVERIFY(first->children().isEmpty());
    QCOMPARE(second->children(), QList<Workspace *>{child});
    QCOMPARE(firstSpy.size(), 1);
    QCOMPARE(firstSpy.at(0).at(0).toInt(), int(Workspace::ChildrenColumn));
    QCOMPARE(secondSpy.size(), 1);
    QCOMPARE(secondSpy.at(0).at(0).toInt(), int(Workspace::ChildrenColumn));
    QCOMPARE(childSpy.size(), 1);
    QCOMPARE(childSpy.at(0).at(0).toInt(), int(Workspace::ParentColumn));
    second->removeChild(child);
    QCOMPARE(child->parentWorkspace(), nullptr);
    QVERIFY(second->children().isEmpty());

    // Removing a document takes it out of its workspace's documents, which notifies.
    document->setWorkspace(second);
    // Emptied after the link is made, so the one notification counted below is that of the
    // removal.
    secondSpy.clear();
    context->remove(document);
    QVERIFY(second->documents().isEmpty());
    QCOMPARE(secondSpy.size(), 1);
    QCOMPARE(document->workspace(), nullptr);

    // A removed object lets go of both sides, so inserting it again leaves no one-sided link.
    second->addChild(child);
    context->remove(child);
    QCOMPARE(child->parentWorkspace(), nullptr);
    QVERIFY(second->children().isEmpty());
    // If removal had cleared one side only, the workspace would list these objects again, or they
    // would name a parent that doesn't list them. Both lists must stay empty until a new link is
    // made.
    context->insert(child);
    context->insert(document);
    QVERIFY(second->children().isEmpty());
    QVERIFY(second->documents().isEmpty());
    document->setWorkspace(child);
    QCOMPARE(child->documents(), QList<Document *>{document});
    QVERIFY(context->save());
}

void StoreTest::manyInserts_savedInGroupsRoundTripUnchanged_data()
{
    // A save inserts rows 8 to a statement, the rest one at a time.
    QTest::addColumn<int>("tasks");
    QTest::newRow("fewer than a group") << 7;
    QTest::newRow("one group") << 8;
    QTest::newRow("a group and one") << 9;
    // Seventy rows make eight groups of eight and six single ones.
    QTest::newRow("groups and a rest, texts past a group's buffer") << 70;
}

// Saves rows that differ in which columns are set, reads them back and compares the snapshots, row
// keys included. The snapshot is taken before the save, so it is the state in memory that the file
// must reproduce.
void StoreTest::manyInserts_savedInGroupsRoundTripUnchanged()
{
    QFETCH(int, tasks);
    const QUuid documentId = uuid("0E1D2C3B-4A59-6877-8695-A4B3C2D1E0F0");
    QList<Row> before;
    {
        auto context = openStore();
        QVERIFY(context);
        context->insert(newDocument(QStringLiteral("Plan")));
        for (int n = 0; n < tasks; ++n) {
            // Every second task has its optional fields set, so a statement for eight rows has to
            // bind nulls and values side by side. A value left over from the row before would show
            // in the comparison.
            const bool full = n % 2 == 0;
            auto *task = newTask(core::newUuid(), QStringLiteral("Task %1 ").arg(n) + QString(n * 3, u'x'));
            if (full) {
                // The letter changes with the row number, so bodies mixed up between the rows of a
                // group would not pass for one another.
                task->setBody(QString(300, QChar(char16_t(u'a' + n % 26))));
                task->setSourceDocumentId(documentId);
                task->setOwnerId(QStringLiteral("user-%1").arg(n));
                task->setDueDate(at(1'712'345'678'901 + n));
                task->setTags({QStringLiteral("t%1").arg(n)});
                task->setSortOrder(-n);
            }
            context->insert(task);
            // A row removed before the save leaves a gap in the keys.
            if (n == 5) {
                // The row that goes has already been given a key, so the keys of the later tasks
                // are not simply their count. A grouped insert must write the keys it was given
                // and not let SQLite number the rows.
                auto *gone = newTask(core::newUuid(), QStringLiteral("gone"));
                context->insert(gone);
                context->remove(gone);
            }
        }
        before = snapshotAll(*context);
        QVERIFY(context->save());
        QVERIFY(!context->hasChanges());
    }
    auto context = openStore();
    QVERIFY(context);
    QCOMPARE(snapshotAll(*context), before);
}

// Fills the fields of the models with values that are easily lost: times before 1970 with
// milliseconds, empty against missing, binary content with zero bytes, text beyond ASCII, extreme
// numbers and shared ids. First the snapshots are compared, then the typed getters, since both
// snapshots go through storedValues() and could share a mistake.
void StoreTest::everyModel_roundTripsUnchanged()
{
    const QUuid sharedId = uuid("0E1D2C3B-4A59-6877-8695-A4B3C2D1E0F0");
    const QUuid other = uuid("11111111-2222-3333-4444-555555555555");
    const QDateTime past = at(-14'182'939'877); // before 1970, with milliseconds
    const QDateTime recent = at(1'712'345'678'901);
    // The comma, the quotes and the brackets would break a list that was stored by plain joining,
    // and the last tag needs more than two bytes in UTF-8 for one of its characters.
    const QStringList tags{QStringLiteral("work"), QStringLiteral("a, \"quoted\" [tag]"),
                           QStringLiteral("ü 😀")};
    QList<Row> before;
    {
        auto context = openStore();
        QVERIFY(context);
        // Two workspaces share an id; the child and the document must stay with the right one.
        auto *top = newWorkspace(QStringLiteral("Top"));
        top->setId(sharedId);
        // Shares its id with the workspace before it and is the parent of both the child and the
        // full document. A link stored by id would come back pointing at the first match, "Top";
        // it has to be stored by something that tells the two apart.
        auto *twin =
            new Workspace(QStringLiteral("Twin 🌲"), QStringLiteral("🌲"), QStringLiteral("#FF8800"), nullptr);
        twin->setId(sharedId);
        twin->setSortOrder(-4);
        twin->setCreatedAt(past);
        twin->setUpdatedAt(recent);
        twin->setIsExpanded(false);
        twin->setServerVersion(9);
        twin->setIsDirty(true);
        twin->setLastSyncedAt(recent.addMSecs(1));
        // An optional that is present but empty, which must not come back as none. The typed check
        // after reopening asks for exactly that.
        twin->setServerId(QString(QStringLiteral("")));
        twin->setOwnerId(QStringLiteral("5c0ffee0-0000-4000-8000-000000000001"));
        twin->setOwnerType(QStringLiteral("organization"));
        auto *child = newWorkspace(QStringLiteral("Child"), twin);
        context->insert(top);
        context->insert(twin);
        context->insert(child);

        // The length of 17 covers the 14 characters of JSON, the zero byte, the byte 0xff and the
        // literal's own closing zero. Content handled as text anywhere on its way would be cut at
        // the first zero or changed at the 0xff.
        auto *full = new Document(QStringLiteral("Title"), QStringLiteral("Summary"),
                                  QByteArray("{\"type\":\"doc\"}\0\xff", 17),
                                  QStringLiteral("line one\nline two"), twin);
        full->setWordCount(4);
        full->setTags(tags);
        full->setIsFavorite(true);
        full->setIsPinned(true);
        full->setCreatedAt(past);
        full->setUpdatedAt(recent);
        full->setLastOpenedAt(recent.addMSecs(7));
        full->setIsTrashed(true);
        full->setTrashedAt(past.addMSecs(3));
        full->setServerVersion(3);
        full->setIsDirty(true);
        full->setLastSyncedAt(recent.addMSecs(-5));
        full->setServerId(QStringLiteral("srv-1"));
        full->setYjsState(QByteArray()); // present but empty
        full->setIsShared(true);
        full->setOwnerId(QStringLiteral("user-1"));
        full->setOwnerType(QStringLiteral("organization"));
        auto *bare = newDocument(QString()); // every optional none, same id as the first
        bare->setId(full->id());
        context->insert(full);
        context->insert(bare);

        auto *documentView = new DocumentView;
        documentView->setId(core::newUuid());
        documentView->setDocumentId(full->id());
        documentView->setUserId(QStringLiteral("user-2"));
        documentView->setMyWorkspaceId(sharedId);
        documentView->setIsFavorite(true);
        documentView->setIsPinned(true);
        documentView->setMyTags(tags);
        documentView->setSortOrder(12);
        documentView->setLastViewedAt(recent);
        documentView->setLastSyncedAt(past);
        context->insert(documentView);

        auto *workspaceView = new WorkspaceView;
        workspaceView->setId(core::newUuid());
        workspaceView->setWorkspaceId(sharedId);
        workspaceView->setUserId(QStringLiteral("user-2"));
        workspaceView->setMyParentId(other);
        workspaceView->setMySortOrder(-1);
        workspaceView->setIsExpanded(true);
        workspaceView->setLastSyncedAt(recent);
        context->insert(workspaceView);

        auto *grant = new AccessGrant(full->id(), QStringLiteral("document"), QStringLiteral("team-1"),
                                      QStringLiteral("organization"), QStringLiteral("editor"),
                                      QStringLiteral("user-1"));
        grant->setGrantedAt(recent);
        grant->setInheritedFromWorkspaceId(sharedId);
        grant->setLastSyncedAt(past);
        context->insert(grant);

        auto *invitation =
            new Invitation(sharedId, QStringLiteral("workspace"), QStringLiteral("a@example.org"),
                           QStringLiteral("commenter"), QStringLiteral("user-1"));
        invitation->setInvitedAt(past);
        invitation->setStatus(QStringLiteral("accepted"));
        invitation->setOrganizationId(other);
        invitation->setRespondedAt(recent);
        invitation->setRespondedBy(QStringLiteral("user-3"));
        invitation->setLastSyncedAt(recent);
        context->insert(invitation);

        auto *organization = new Organization(QStringLiteral("Team Ö"), QStringLiteral("user-1"));
        organization->setCreatedAt(past);
        organization->setUpdatedAt(recent);
        context->insert(organization);

        auto *member =
            new TeamMember(organization->id(), QStringLiteral("user-4"), QStringLiteral("m@example.org"),
                           QStringLiteral("Member Name"), TeamRole::guest);
        member->setJoinedAt(recent);
        context->insert(member);

        // The sum 0.1 + 0.2 is not the same double as 0.3, so a duration that passed through
        // rounded text would differ. The sort order is the largest value a 32-bit int holds.
        auto *task = new TolvuTask({.id = sharedId,
                                    .title = QStringLiteral("Task"),
                                    .body = QStringLiteral("Body\nmore"),
                                    .checked = true,
                                    .status = QStringLiteral("Custom label"),
                                    .duration = 0.1 + 0.2,
                                    .dueDate = recent,
                                    .sourceDocumentId = full->id(),
                                    .sourceWorkspaceId = sharedId,
                                    .ownerId = QStringLiteral("user-1"),
                                    .createdBy = QStringLiteral("user-1"),
                                    .assigneeId = QStringLiteral("user-5"),
                                    .tags = tags,
                                    .sortOrder = 2147483647,
                                    .recurrence = QStringLiteral("FREQ=DAILY"),
                                    .completedAt = recent.addMSecs(1),
                                    .createdAt = past,
                                    .updatedAt = recent,
                                    .isDeleted = true,
                                    .deletedAt = recent.addMSecs(2)});
        context->insert(task);
        context->insert(newTask(sharedId, QString())); // same id, every optional none

        context->insert(new TaskSchedule(core::newUuid(), sharedId, QStringLiteral("user-1"), recent, 5400.5,
                                         QStringLiteral("event-1")));
        context->insert(new StatusDefinition({.id = core::newUuid(),
                                              .label = QStringLiteral("Review"),
                                              .color = QStringLiteral("purple"),
                                              .icon = QStringLiteral("eye"),
                                              .sortOrder = 7,
                                              .isCompleted = true,
                                              .workspaceId = sharedId,
                                              .updatedAt = recent}));
        context->insert(new StatusDefinition(
            {.id = core::newUuid(), .label = QStringLiteral("Bare"), .color = QStringLiteral("gray")}));
        before = snapshotAll(*context);
        // Three workspaces, two documents, two tasks, two status definitions and one object of
        // each of the other seven models make sixteen. The count guards against a snapshot that
        // misses a model on both sides and still compares equal.
        QCOMPARE(before.size(), 16);
        QVERIFY(context->save());
    }

    auto context = openStore();
    QVERIFY(context);
    QCOMPARE(snapshotAll(*context), before);

    // Typed values, not only their stored form.
    const auto workspaces = context->all<Workspace>();
    QCOMPARE(names(workspaces),
             (QStringList{QStringLiteral("Top"), QStringLiteral("Twin 🌲"), QStringLiteral("Child")}));
    Workspace *twin = workspaces[1];
    // The parent must be the second of the two workspaces with the same id, and the first one must
    // have no children.
    QCOMPARE(workspaces[2]->parentWorkspace(), twin);
    QCOMPARE(twin->children(), QList<Workspace *>{workspaces[2]});
    QVERIFY(workspaces[0]->children().isEmpty());
    QCOMPARE(twin->serverId(), std::optional<QString>(QString()));
    QCOMPARE(twin->lastSyncedAt(), std::optional<QDateTime>(recent.addMSecs(1)));
    QCOMPARE(twin->createdAt(), past);

    const auto documents = context->all<Document>();
    QCOMPARE(documents.size(), 2);
    Document *full = documents[0];
    QCOMPARE(full->workspace(), twin);
    QCOMPARE(twin->documents(), QList<Document *>{full});
    QCOMPARE(full->content(), std::optional<QByteArray>(QByteArray("{\"type\":\"doc\"}\0\xff", 17)));
    QCOMPARE(full->yjsState(), std::optional<QByteArray>(QByteArray()));
    QCOMPARE(full->tags(), tags);
    QCOMPARE(full->trashedAt(), std::optional<QDateTime>(past.addMSecs(3)));
    // The stored time plus three milliseconds, written out as a number: -14,182,939,877 + 3 =
    // -14,182,939,874. It shows that adding to a time before 1970 and storing it goes in the right
    // direction.
    QCOMPARE(full->trashedAt()->toMSecsSinceEpoch(), -14'182'939'874);
    Document *bare = documents[1];
    QCOMPARE(bare->id(), full->id());
    QCOMPARE(bare->content(), std::nullopt);
    QCOMPARE(bare->yjsState(), std::nullopt);
    QCOMPARE(bare->serverId(), std::nullopt);
    QCOMPARE(bare->ownerId(), std::nullopt);
    QCOMPARE(bare->workspace(), nullptr);
    QVERIFY(bare->tags().isEmpty());

    const auto tasks = context->all<TolvuTask>();
    QCOMPARE(tasks.size(), 2);
    QCOMPARE(tasks[0]->duration(), std::optional<double>(0.1 + 0.2));
    QCOMPARE(tasks[0]->sortOrder(), 2147483647);
    QCOMPARE(tasks[0]->body(), std::optional<QString>(QStringLiteral("Body\nmore")));
    QCOMPARE(tasks[1]->duration(), std::nullopt);
    QCOMPARE(tasks[1]->dueDate(), std::nullopt);
    const auto statuses = context->all<StatusDefinition>();
    // The two getters differ: the plain one gives a time, the other an optional that tells whether
    // a time was set at all. For the bare definition it must still be none after loading.
    QCOMPARE(statuses[0]->updatedAt(), recent);
    QCOMPARE(statuses[1]->updatedAtValue(), std::nullopt);
    QCOMPARE(context->all<TeamMember>()[0]->teamRole(), TeamRole::guest);
}

namespace {

// Every row of the table as SQLite quotes its values (type and bytes), in row order.
QStringList quotedRows(Database &db, const QString &table, const ModelSchema &schema)
{
    // SQLite's quote() shows the type along with the value: text in single quotes, a blob as
    // X'...', a missing value as the word NULL. An empty text and a null therefore can't be
    // confused, as they could be after a conversion to QString.
    QStringList columns{QStringLiteral("quote(\"pk\")")};
    for (const ColumnInfo &column : schema.columns)
        columns.append(QStringLiteral("quote(\"%1\")").arg(column.name));
    QStringList rows;
    // The columns are joined into one text by the statement itself. That works with missing values
    // too, because quote() gives the text NULL for them; a real null would make the whole joined
    // row null.
    const core::Status read = db.forEachRow(
        QStringLiteral("SELECT %1 FROM \"%2\" ORDER BY \"pk\"").arg(columns.join(QStringLiteral(" || '|' || ")), table),
        [&rows](const RowCursor &row) { rows.append(row.text(0)); });
    // A failed read adds a line with its error, so the comparison fails with a readable reason
    // instead of seeing a shorter list.
    if (!read)
        rows.append(QStringLiteral("read failed: ") + read.error());
    return rows;
}

// What binding each object's storedValues() as variants stores: the same rows written through exec
// into a table of the same columns.
template <typename T>
QStringList variantRows(Database &db, const ModelContext &context)
{
    // Uses the plain way of writing, a list of variants passed to exec(), as the reference for the
    // bound rows. The result is read back with quotedRows() just like the real table, so both
    // sides have gone through SQLite.
    const ModelSchema &schema = T::staticSchema();
    const QString expected = QStringLiteral("Expected") + schema.entity;
    // The condition 0 copies the columns and no rows. As a temporary table it belongs to this
    // connection and leaves the store file as it is.
    if (!db.exec(QStringLiteral("CREATE TEMP TABLE \"%1\" AS SELECT * FROM \"%2\" WHERE 0").arg(expected, schema.entity)))
        return {QStringLiteral("no table")};
    // One more mark than the schema has columns, for the row key that comes first in the values.
    const QStringList marks(schema.columns.size() + 1, QStringLiteral("?"));
    for (const T *object : context.all<T>()) {
        QVariantList values{object->rowKey()};
        values.append(object->storedValues());
        if (!db.exec(QStringLiteral("INSERT INTO \"%1\" VALUES (%2)").arg(expected, marks.join(u',')), values))
            return {QStringLiteral("no row")};
    }
    return quotedRows(db, expected, schema);
}

} // namespace

// Inserted and updated rows are bound column by column without variants: the file holds exactly what
// the variants of storedValues() bind (types, empty against NULL, UUID case, dates, JSON arrays).
void StoreTest::boundRows_holdWhatTheStoredValuesHold()
{
    const QDateTime past = at(-14'182'939'877);
    const QDateTime recent = at(1'712'345'678'901);
    const QStringList tags{QStringLiteral("work"), QStringLiteral("a, \"quoted\" [tag]"), QStringLiteral("ü 😀")};
    auto context = openStore();
    QVERIFY(context);
    // Lower-case text on purpose: the last check expects the same id in upper case in the file.
    const QUuid mixedCase = uuid("0e1d2c3b-4a59-6877-8695-a4b3c2d1e0f0");
    // Includes a null UUID that is present in its optional, a time before 1970 and the smallest
    // 32-bit int. That number is written as -2147483647 - 1 because the literal 2147483648 does
    // not fit an int before the minus is applied.
    auto *full = new TolvuTask({.id = mixedCase,
                                .title = QStringLiteral("Täsk 😀 \u00e9"),
                                .body = QStringLiteral("Body\nmore"),
                                .checked = true,
                                .status = QStringLiteral("Done"),
                                .duration = 0.1 + 0.2,
                                .dueDate = recent,
                                .sourceDocumentId = core::newUuid(),
                                .sourceWorkspaceId = QUuid(),
                                .ownerId = QStringLiteral("user-1"),
                                .createdBy = QStringLiteral("user-1"),
                                .assigneeId = QStringLiteral("user-5"),
                                .tags = tags,
                                .sortOrder = -2147483647 - 1,
                                .recurrence = QStringLiteral("FREQ=DAILY"),
                                .completedAt = past,
                                .createdAt = past,
                                .updatedAt = recent,
                                .isDeleted = true,
                                .deletedAt = recent.addMSecs(2)});
    auto *bare = newTask(core::newUuid(), QString()); // a null title, every optional none
    // Next to the bare task this one tells three cases apart: an optional holding an empty text,
    // an optional holding a null string, and an optional that is none. It also has an invalid
    // creation time and a tag list with one null string in it.
    auto *empty = new TolvuTask({.id = core::newUuid(),
                                 .title = QString(QStringLiteral("")),
                                 .body = QString(),
                                 .ownerId = QString(QStringLiteral("")),
                                 .assigneeId = QString(),
                                 .tags = {QString()},
                                 .createdAt = QDateTime(),
                                 .updatedAt = recent});
    auto *gone = newTask(core::newUuid(), QStringLiteral("removed later"));
    // Texts past what a row buffers: ASCII, then others (two bytes each), after a buffered id.
    auto *longTexts = new TolvuTask({.id = core::newUuid(),
                                     .title = QString(3000, u'a') + QStringLiteral("end"),
                                     .body = QString(3000, u'\u00e9') + QStringLiteral("😀"),
                                     .ownerId = QStringLiteral("user-1")});
    for (TolvuTask *task : {full, bare, empty, gone, longTexts})
        context->insert(task);
    context->insert(new TaskSchedule(core::newUuid(), mixedCase, QStringLiteral("user-1"), recent, 5400.5,
                                     QStringLiteral("event-1")));
    context->insert(new TaskSchedule(core::newUuid(), QUuid(), QString(), QDateTime(), 0, std::nullopt));
    context->insert(new StatusDefinition(
        {.id = core::newUuid(), .label = QStringLiteral("Bare"), .color = QStringLiteral("gray")}));
    QVERIFY(context->save());

    // Updates of some columns, two rows with the same columns written and one with others; a removal.
    bare->setTitle(QStringLiteral("now titled"));
    bare->setTags(tags);
    empty->setTitle(QStringLiteral("also titled"));
    empty->setTags(tags);
    full->setBody(std::nullopt);
    full->setSortOrder(3);
    full->setCompletedAt(std::nullopt);
    context->remove(gone);
    QVERIFY(context->save());

    // A connection of its own, so what is compared is what the save committed.
    Database db;
    QVERIFY(db.open(storePath()));
    QCOMPARE(quotedRows(db, TolvuTask::staticSchema().entity, TolvuTask::staticSchema()),
             variantRows<TolvuTask>(db, *context));
    // Four tasks are left of five after the removal. Without this count two empty tables, or two
    // equal error lines, would pass the comparison above.
    QCOMPARE(quotedRows(db, TolvuTask::staticSchema().entity, TolvuTask::staticSchema()).size(), 4);
    QCOMPARE(quotedRows(db, TaskSchedule::staticSchema().entity, TaskSchedule::staticSchema()),
             variantRows<TaskSchedule>(db, *context));
    QCOMPARE(quotedRows(db, StatusDefinition::staticSchema().entity, StatusDefinition::staticSchema()),
             variantRows<StatusDefinition>(db, *context));
    // The stored id is upper-case, as the variants store it.
    QVERIFY(quotedRows(db, TolvuTask::staticSchema().entity, TolvuTask::staticSchema())
                .first()
                .contains(QStringLiteral("'0E1D2C3B-4A59-6877-8695-A4B3C2D1E0F0'")));
}

// The first part covers the filter and the order, the second the injected failures. Unsaved
// inserts and unsaved removals already count in a fetch: it answers from the context's objects and
// not from the file alone.
void StoreTest::fetch_filtersSortsStablyAndInjectsFaults()
{
    auto context = openStore();
    QVERIFY(context);
    const QList<std::pair<QString, int>> rows{{QStringLiteral("a"), 2},
                                              {QStringLiteral("b"), 1},
                                              {QStringLiteral("c"), 2},
                                              {QStringLiteral("d"), 1},
                                              {QStringLiteral("e"), 0}};
    QList<Document *> documents;
    for (const auto &[title, words] : rows) {
        auto *d = newDocument(title);
        d->setWordCount(words);
        context->insert(d);
        documents.append(d);
    }
    QVERIFY(context->save());
    auto *unsaved = newDocument(QStringLiteral("f"));
    unsaved->setWordCount(1);
    context->insert(unsaved);
    context->remove(documents[4]); // removed but not yet saved: no longer listed

    // Compares the word count alone, so b, d and f, with 1 each, are equal to it. They must keep
    // their insertion order and come before a and c, with 2 each.
    const auto byWords = [](const Document *a, const Document *b) { return a->wordCount() < b->wordCount(); };
    auto sorted = context->fetch<Document>({}, byWords);
    QVERIFY(sorted);
    QCOMPARE(titles(*sorted), (QStringList{QStringLiteral("b"), QStringLiteral("d"), QStringLiteral("f"),
                                           QStringLiteral("a"), QStringLiteral("c")}));
    auto ones = context->fetch<Document>([](const Document *d) { return d->wordCount() == 1; });
    QCOMPARE(titles(*ones), (QStringList{QStringLiteral("b"), QStringLiteral("d"), QStringLiteral("f")}));
    QCOMPARE(context->count<Document>([](const Document *d) { return d->wordCount() == 2; }).value(), 2);

    // The second fetch of documents from now fails; other models and all() are untouched.
    context->failFetch(Document::staticSchema().index, 2, QStringLiteral("no luck"));
    // The first of the two fetches counted; it still works. The calls to all() and to another
    // model in between do not count, so the next fetch of documents is the second and fails, and
    // the one after it works again.
    QVERIFY(context->fetch<Document>());
    QCOMPARE(context->all<Document>().size(), 5);
    QVERIFY(context->fetch<TolvuTask>());
    const auto failed = context->fetch<Document>();
    QVERIFY(!failed);
    QCOMPARE(failed.error(), QStringLiteral("no luck"));
    QVERIFY(context->fetch<Document>());

    context->failFetch(Document::staticSchema().index, 1);
    // count() is subject to the same injection as fetch() and uses the failure up.
    QVERIFY(!context->count<Document>());
    QCOMPARE(context->count<Document>().value(), 5);
}

// Two lookups must follow each write at once, without a save: the one by id and the one by source
// document. After reopening, the index is filled from the loaded rows and must give the same
// answers.
void StoreTest::indexes_followWritesAndRemovals()
{
    const QUuid documentId = core::newUuid();
    const QUuid otherDocumentId = core::newUuid();
    {
        auto context = openStore();
        QVERIFY(context);
        auto *task = newTask(core::newUuid(), QStringLiteral("t1"));
        task->setSourceDocumentId(documentId);
        context->insert(task);
        auto *second = newTask(core::newUuid(), QStringLiteral("t2"));
        context->insert(second);
        QCOMPARE(context->indexed<TolvuTask>(TolvuTask::SourceDocumentIdColumn, documentId),
                 QList<TolvuTask *>{task});
        second->setSourceDocumentId(documentId);
        QCOMPARE(context->indexed<TolvuTask>(TolvuTask::SourceDocumentIdColumn, documentId),
                 (QList<TolvuTask *>{task, second}));
        // The task leaves the list of the old value as it enters that of the new one; the other
        // holder stays.
        task->setSourceDocumentId(otherDocumentId);
        QCOMPARE(context->indexed<TolvuTask>(TolvuTask::SourceDocumentIdColumn, documentId),
                 QList<TolvuTask *>{second});
        const QUuid newId = core::newUuid();
        const QUuid oldId = second->id();
        second->setId(newId);
        QVERIFY(context->withId<TolvuTask>(oldId).isEmpty());
        QCOMPARE(context->firstWithId<TolvuTask>(newId), second);
        QVERIFY(context->save());
    }
    auto context = openStore();
    QVERIFY(context);
    const auto indexed = context->indexed<TolvuTask>(TolvuTask::SourceDocumentIdColumn, documentId);
    QCOMPARE(indexed.size(), 1);
    QCOMPARE(indexed[0]->title(), QStringLiteral("t2"));
    QCOMPARE(context->firstWithId<TolvuTask>(indexed[0]->id()), indexed[0]);
    // The list is a copy, so its pointer can still be used after the removal, and the removed
    // object still answers its id. Both lookups must have forgotten it.
    context->remove(indexed[0]);
    QVERIFY(context->indexed<TolvuTask>(TolvuTask::SourceDocumentIdColumn, documentId).isEmpty());
    QVERIFY(context->withId<TolvuTask>(indexed[0]->id()).isEmpty());
}

// Each name is a call that can be the first to need the tasks. The test makes that call first, and
// then checks the same state for all of them.
void StoreTest::deferredModel_isReadAtItsFirstUse_data()
{
    QTest::addColumn<QString>("use");
    for (const char *use : {"fetch", "fetchWithId", "all", "withId", "indexed", "count", "insert", "loadDeferred"})
        QTest::newRow(use) << QString::fromLatin1(use);
}

// Rows changed in the file after the open are what the first use sees: the rows were not read before it.
void StoreTest::deferredModel_isReadAtItsFirstUse()
{
    QFETCH(QString, use);
    const QUuid documentId = core::newUuid();
    QList<QUuid> ids;
    {
        auto context = openStore();
        QVERIFY(context);
        context->insert(newDocument(QStringLiteral("doc")));
        for (const char *title : {"t1", "t2", "t3"}) {
            auto *task = newTask(core::newUuid(), QString::fromLatin1(title));
            task->setSourceDocumentId(documentId);
            ids.append(task->id());
            context->insert(task);
        }
        QVERIFY(context->save());
    }
    ModelContext context;
    // Documents have relationships: asking to defer them changes nothing.
    context.deferLoading({&TolvuTask::staticSchema(), &Document::staticSchema()});
    QVERIFY(context.open(storePath()));
    // Changes both tables behind the context's back after it has opened. Tasks read from now on
    // carry the added words and documents read at the opening do not, so the titles show when each
    // model was read.
    withDatabase(storePath(), [&](QSqlDatabase &db) {
        QSqlQuery query(db);
        QVERIFY(query.exec(QStringLiteral("UPDATE TolvuTask SET title = title || ' read later'")));
        QVERIFY(query.exec(QStringLiteral("UPDATE Document SET title = 'changed behind'")));
    });
    QCOMPARE(titles(context.all<Document>()), QStringList{QStringLiteral("doc")});

    TolvuTask *added = nullptr;
    if (use == QLatin1String("fetch")) {
        QCOMPARE(context.fetch<TolvuTask>()->size(), 3);
    } else if (use == QLatin1String("fetchWithId")) {
        QCOMPARE(context.fetchWithId<TolvuTask>(ids[1])->size(), 1);
    } else if (use == QLatin1String("all")) {
        QCOMPARE(context.all<TolvuTask>().size(), 3);
    } else if (use == QLatin1String("withId")) {
        QVERIFY(context.firstWithId<TolvuTask>(ids[1]));
    } else if (use == QLatin1String("indexed")) {
        QCOMPARE(context.indexed<TolvuTask>(TolvuTask::SourceDocumentIdColumn, documentId).size(), 3);
    } else if (use == QLatin1String("count")) {
        QCOMPARE(*context.count<TolvuTask>(), 3);
    } else if (use == QLatin1String("insert")) {
        // An insert needs the stored rows as well: the new task must get a key above theirs and
        // stand after them in the lists, as the checks of the order and of the keys below confirm.
        added = newTask(core::newUuid(), QStringLiteral("t4"));
        added->setSourceDocumentId(documentId);
        context.insert(added);
    } else {
        QVERIFY(context.loadDeferred());
    }

    QStringList expected{QStringLiteral("t1 read later"), QStringLiteral("t2 read later"),
                         QStringLiteral("t3 read later")};
    if (added)
        expected.append(QStringLiteral("t4"));
    QCOMPARE(titles(context.all<TolvuTask>()), expected);
    const auto indexed = context.indexed<TolvuTask>(TolvuTask::SourceDocumentIdColumn, documentId);
    QCOMPARE(titles(indexed), expected);
    QCOMPARE(context.firstWithId<TolvuTask>(ids[2])->title(), QStringLiteral("t3 read later"));
    for (int i = 1; i < indexed.size(); ++i)
        QVERIFY(indexed[i - 1]->rowKey() < indexed[i]->rowKey());
    // A write and a save after the read go to the rows read.
    context.firstWithId<TolvuTask>(ids[0])->setTitle(QStringLiteral("renamed"));
    QVERIFY(context.save());
    withDatabase(storePath(), [&](QSqlDatabase &db) {
        QSqlQuery query(db);
        QVERIFY(query.exec(QStringLiteral("SELECT title FROM TolvuTask ORDER BY pk")));
        QStringList stored;
        while (query.next())
            stored.append(query.value(0).toString());
        // Only the renamed row is written by the save. The other titles in the file keep the words
        // added from outside, which the context had read with them.
        expected[0] = QStringLiteral("renamed");
        QCOMPARE(stored, expected);
    });
}

// Renaming the table makes the read fail without losing a row. A fetch reports the error, whereas
// all() has no way to report one and gives an empty list. The failure is not remembered as "no
// rows": once the table is back, the next read finds the task.
void StoreTest::deferredModel_unreadableRows_failFetchesAndAreTriedAgain()
{
    {
        auto context = openStore();
        QVERIFY(context);
        context->insert(newTask(core::newUuid(), QStringLiteral("t1")));
        QVERIFY(context->save());
    }
    withDatabase(storePath(), [&](QSqlDatabase &db) {
        QSqlQuery query(db);
        QVERIFY(query.exec(QStringLiteral("ALTER TABLE TolvuTask RENAME TO Aside")));
    });
    ModelContext context;
    context.deferLoading({&TolvuTask::staticSchema()});
    QVERIFY(context.open(storePath()));
    const auto fetched = context.fetch<TolvuTask>();
    QVERIFY(!fetched);
    QVERIFY(!fetched.error().isEmpty());
    QVERIFY(!context.loadDeferred());
    QVERIFY(context.all<TolvuTask>().isEmpty());

    withDatabase(storePath(), [&](QSqlDatabase &db) {
        QSqlQuery query(db);
        QVERIFY(query.exec(QStringLiteral("ALTER TABLE Aside RENAME TO TolvuTask")));
    });
    QVERIFY(context.loadDeferred());
    QCOMPARE(titles(context.all<TolvuTask>()), QStringList{QStringLiteral("t1")});
}

// Part sizes run from one row to more than there are. The second column says how far the reading
// in parts goes before something else needs the model.
void StoreTest::deferredModel_readInParts_data()
{
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("parts"); // read before the model's first use; -1: until none is left
    QTest::newRow("one at a time, to the end") << 1 << -1;
    QTest::newRow("parts ending on the last row") << 3 << -1;
    QTest::newRow("one part holds them all") << 10 << -1;
    QTest::newRow("first use after one part") << 2 << 1;
    QTest::newRow("first use after two parts") << 4 << 2;
    QTest::newRow("first use before any part") << 4 << 0;
}

// Rows read ahead in parts and the rest read at the first use make the model as one read makes it.
void StoreTest::deferredModel_readInParts()
{
    QFETCH(int, rows);
    QFETCH(int, parts);
    const QUuid documentId = core::newUuid();
    QStringList expected;
    QList<QUuid> ids;
    {
        auto context = openStore();
        QVERIFY(context);
        // Six tasks are stored and the third is then removed in a save of its own, so five rows
        // are left with a gap in their keys. Reading in parts must go on from the last key read
        // and not from a count of rows.
        for (int i = 0; i < 6; ++i) {
            auto *task = newTask(core::newUuid(), QStringLiteral("t%1").arg(i));
            task->setSourceDocumentId(documentId);
            context->insert(task);
            ids.append(task->id());
            expected.append(task->title());
        }
        QVERIFY(context->save());
        // A gap in the keys.
        context->remove(context->firstWithId<TolvuTask>(ids.takeAt(2)));
        expected.removeAt(2);
        QVERIFY(context->save());
    }
    ModelContext context;
    context.deferLoading({&TolvuTask::staticSchema()});
    QVERIFY(context.open(storePath()));
    int read = 0;
    // With -1 the loop ends when a call answers that no rows are left. The bound of ten inside it
    // is above what five rows can need, so a read that doesn't come to an end fails here instead
    // of hanging the test.
    while (parts < 0 || read < parts) {
        const core::Result<bool> more = context.loadDeferredPart(rows);
        QVERIFY(more);
        ++read;
        if (!*more)
            break;
        QVERIFY(read < 10);
    }
    if (parts < 0)
        QCOMPARE(*context.loadDeferredPart(rows), false);

    auto *added = newTask(core::newUuid(), QStringLiteral("added"));
    // The insert needs the model and so reads the rows that the parts left over. The new task must
    // come after all of them.
    context.insert(added);
    expected.append(added->title());
    QCOMPARE(titles(context.all<TolvuTask>()), expected);
    QCOMPARE(titles(context.indexed<TolvuTask>(TolvuTask::SourceDocumentIdColumn, documentId)),
             expected.mid(0, expected.size() - 1));
    // Each id must have one holder: a row read both in a part and in the rest would appear twice
    // here.
    for (const QUuid &id : std::as_const(ids))
        QCOMPARE(context.withId<TolvuTask>(id).size(), 1);
    QCOMPARE(*context.loadDeferredPart(rows), false);
    QVERIFY(context.save());
    withDatabase(storePath(), [&](QSqlDatabase &db) {
        QSqlQuery query(db);
        QVERIFY(query.exec(QStringLiteral("SELECT title FROM TolvuTask ORDER BY pk")));
        QStringList stored;
        while (query.next())
            stored.append(query.value(0).toString());
        QCOMPARE(stored, expected);
    });
}

// A part that cannot be read is read again by the next call, and nothing read before it is lost.
void StoreTest::deferredModel_unreadablePart_isTriedAgain()
{
    {
        auto context = openStore();
        QVERIFY(context);
        for (const char *title : {"t1", "t2", "t3"})
            context->insert(newTask(core::newUuid(), QString::fromLatin1(title)));
        QVERIFY(context->save());
    }
    ModelContext context;
    context.deferLoading({&TolvuTask::staticSchema()});
    QVERIFY(context.open(storePath()));
    // One row is read and two are left, so the answer is true. The failing call that follows must
    // not move the place where reading goes on, or t2 would be missing at the end.
    QCOMPARE(*context.loadDeferredPart(1), true);
    withDatabase(storePath(), [&](QSqlDatabase &db) {
        QSqlQuery query(db);
        QVERIFY(query.exec(QStringLiteral("ALTER TABLE TolvuTask RENAME TO Aside")));
    });
    QVERIFY(!context.loadDeferredPart(1));
    withDatabase(storePath(), [&](QSqlDatabase &db) {
        QSqlQuery query(db);
        QVERIFY(query.exec(QStringLiteral("ALTER TABLE Aside RENAME TO TolvuTask")));
    });
    QCOMPARE(*context.loadDeferredPart(1), true);
    QCOMPARE(titles(context.all<TolvuTask>()), (QStringList{QStringLiteral("t1"), QStringLiteral("t2"),
                                                             QStringLiteral("t3")}));
}

// Gives the worker tests a common store. The removal is saved separately, so the third task had
// been in the file and its key is missing there, and the two schedules belong to the first two
// tasks, which stay. What remains is t0, t1, t3, t4, t5 and two schedules, seven rows.
void StoreTest::writeTasksAndSchedules(const QUuid &documentId)
{
    auto context = openStore();
    QVERIFY(context);
    QList<TolvuTask *> tasks;
    for (int i = 0; i < 6; ++i) {
        auto *task = newTask(core::newUuid(), QStringLiteral("t%1").arg(i));
        task->setSourceDocumentId(documentId);
        context->insert(task);
        tasks.append(task);
    }
    for (int i = 0; i < 2; ++i)
        context->insert(new TaskSchedule(core::newUuid(), tasks[i]->id(), QStringLiteral("user-1"), at(5'000 + i),
                                         60, std::nullopt));
    QVERIFY(context->save());
    context->remove(tasks[2]);
    QVERIFY(context->save());
}

// The models to defer are named before the opening, since the opening decides what to read at
// once. Returns null when the store does not open.
std::unique_ptr<ModelContext> StoreTest::openDeferred()
{
    auto context = std::make_unique<ModelContext>();
    context->deferLoading({&TolvuTask::staticSchema(), &TaskSchedule::staticSchema()});
    if (!context->open(storePath()))
        return nullptr;
    return context;
}

namespace {

// Takes parts until none is left, running the worker's jobs (when held) as they come.
bool takeEveryPart(ModelContext &context, core::ManualExecutor *executor)
{
    // Bounded, so that a read that goes on answering "more" makes the test fail and not hang.
    for (int taken = 0; taken < 1000; ++taken) {
        // With an executor the worker's jobs are run here, on this thread. Without one the worker
        // has a thread of its own, and the wait runs the event loop until its next part is there.
        // When no worker is reading, nothing is waited for and the parts are read here.
        if (executor)
            executor->runAll();
        else if (context.waitsForDeferredPart() && !QTest::qWaitFor([&] { return !context.waitsForDeferredPart(); }))
            return false;
        const core::Result<bool> more = context.loadDeferredPart(2);
        if (!more)
            return false;
        if (!*more)
            return true;
    }
    return false;
}

// In key order, so the result shows the order of insertion as well as the titles.
QStringList storedTitles(const QString &path)
{
    QStringList stored;
    withDatabase(path, [&](QSqlDatabase &db) {
        QSqlQuery query(db);
        QVERIFY(query.exec(QStringLiteral("SELECT title FROM TolvuTask ORDER BY pk")));
        while (query.next())
            stored.append(query.value(0).toString());
    });
    return stored;
}

} // namespace

// One case lets the opening use the rows read ahead. The others each break one condition: the
// contents changed, the set of deferred models differs, another file was read, or there was no
// file to read.
void StoreTest::launchRead_standsForTheRowsOnlyWhileTheStoreIsAsRead_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<bool>("taken");
    QTest::newRow("the store as read") << QString() << true;
    QTest::newRow("a title saved after the read") << QStringLiteral("saved") << false;
    QTest::newRow("other models deferred") << QStringLiteral("deferred") << false;
    QTest::newRow("another store read") << QStringLiteral("other store") << false;
    QTest::newRow("a store not made yet read") << QStringLiteral("no store") << false;
}

// The rows read on a thread of their own before the store opens are taken by its opening only while the
// store is as it was read; either way the context holds what the store holds, links included.
void StoreTest::launchRead_standsForTheRowsOnlyWhileTheStoreIsAsRead()
{
    QFETCH(QString, change);
    QFETCH(bool, taken);
    const QList<const ModelSchema *> deferred{&TolvuTask::staticSchema(), &TaskSchedule::staticSchema()};
    const QUuid documentId = core::newUuid();
    writeTasksAndSchedules(documentId);
    {
        auto context = openStore();
        QVERIFY(context);
        auto *workspace = newWorkspace(QStringLiteral("Plans"));
        context->insert(workspace);
        context->insert(newDocument(QStringLiteral("In it"), workspace));
        context->insert(newDocument(QStringLiteral("Loose")));
        QVERIFY(context->save());
    }
    const QString other = m_dir->filePath(QStringLiteral("other.store"));
    // An exact copy, made while no context has the store open. Its contents would fit, so a
    // refusal shows that the path counts too.
    QVERIFY(QFile::copy(storePath(), other));
    const QString readPath = change == u"other store" ? other
                             : change == u"no store"  ? m_dir->filePath(QStringLiteral("none.store"))
                                                      : storePath();
    std::shared_ptr<ModelContext::LaunchRead> read = ModelContext::startLaunchRead(readPath, deferred);
    // Waits for the read to end before anything is changed. Otherwise the read might see the new
    // title, and the case would not test a store that changed after it.
    ModelContext::waitForLaunchRead(*read);
    if (change == u"saved") {
        auto writer = openStore();
        QVERIFY(writer);
        writer->all<Document>().first()->setTitle(QStringLiteral("Renamed"));
        QVERIFY(writer->save());
    }
    QList<Row> expected;
    {
        // Opened without a read ahead, after the change, so it gives the state that the context
        // under test must reach whether it takes the rows or not.
        auto fresh = openDeferred();
        QVERIFY(fresh);
        expected = snapshot<Workspace, Document, StatusDefinition>(*fresh);
    }

    auto context = std::make_unique<ModelContext>();
    // Must match the list given to the read for the rows to be usable; the "deferred" case names
    // the schedules alone.
    context->deferLoading(change == u"deferred" ? QList<const ModelSchema *>{&TaskSchedule::staticSchema()} : deferred);
    context->setLaunchRead(std::move(read));
    QVERIFY(context->open(storePath()));
    QCOMPARE(context->tookLaunchRead(), taken);
    const QList<Row> opened = snapshot<Workspace, Document, StatusDefinition>(*context);
    QCOMPARE(opened, expected);
    QCOMPARE(context->all<Document>().size(), 2);
    QStringList workspaces;
    // Follows the link of each document and not its stored value, so rows taken from the launch
    // read must also have been joined to their workspaces.
    for (const Document *document : context->all<Document>())
        workspaces.append(document->workspace() ? document->workspace()->name() : QStringLiteral("none"));
    workspaces.sort();
    QCOMPARE(workspaces, (QStringList{QStringLiteral("Plans"), QStringLiteral("none")}));
    // The deferred models are read at their first use, as without the launch read.
    QCOMPARE(context->all<TolvuTask>().size(), 5);
}

void StoreTest::deferredModel_readOnWorker_makesWhatTheSlicedReadMakes_data()
{
    QTest::addColumn<int>("rows");
    QTest::addColumn<bool>("ownThread");
    QTest::newRow("parts of one") << 1 << false;
    QTest::newRow("parts of two, the last empty") << 2 << false;
    QTest::newRow("one part holds them all") << 10 << false;
    QTest::newRow("parts of two, on a thread of its own") << 2 << true;
}

// The models read by the worker, a part taken at a time, are as the parts read here make them: the same
// objects in the same order, the same index answers, and saves that write the same rows.
void StoreTest::deferredModel_readOnWorker_makesWhatTheSlicedReadMakes()
{
    QFETCH(int, rows);
    QFETCH(bool, ownThread);
    const QUuid documentId = core::newUuid();
    writeTasksAndSchedules(documentId);
    auto sliced = openDeferred();
    QVERIFY(sliced);
    QVERIFY(takeEveryPart(*sliced, nullptr));
    const QList<Row> expected = snapshot<TolvuTask, TaskSchedule>(*sliced);
    // Five tasks and two schedules; makes sure that the reference is not empty.
    QCOMPARE(expected.size(), 7);
    sliced.reset();

    core::ManualExecutor executor;
    // Left empty for the row with a thread of its own: with no executor installed, the worker
    // starts one.
    std::optional<core::ScopedExecutor> scoped;
    if (!ownThread)
        scoped.emplace(&executor);
    auto context = openDeferred();
    QVERIFY(context);
    QSignalSpy arrived(context.get(), &ModelContext::deferredPartRead);
    QVERIFY(context->readDeferredOnWorker(rows));
    QVERIFY(!context->readDeferredOnWorker(rows)); // one read at a time
    if (!ownThread) {
        QVERIFY(context->waitsForDeferredPart());
        // The answer true means that the read is not over, not that something was taken. A caller
        // that loops on it has to wait for a part in between, as takeEveryPart() does.
        QCOMPARE(*context->loadDeferredPart(rows), true); // nothing read yet: nothing taken
        QCOMPARE(executor.pendingCount(), 1);
        executor.run(0);
        QVERIFY(!context->waitsForDeferredPart());
        // The notice of a part comes through the event loop, hence the waiting comparison after
        // the job has run.
        QTRY_COMPARE(arrived.size(), 1);
    }
    int parts = 0;
    for (;; ++parts) {
        // The seven rows need far fewer rounds even one at a time; the bound stops a read that
        // would not end.
        QVERIFY(parts < 20);
        if (!ownThread)
            executor.runAll();
        QTRY_VERIFY(!context->waitsForDeferredPart());
        if (!*context->loadDeferredPart(rows))
            break;
    }
    QVERIFY(!context->waitsForDeferredPart());
    const QList<Row> read = snapshot<TolvuTask, TaskSchedule>(*context);
    QCOMPARE(read, expected);
    QCOMPARE(titles(context->indexed<TolvuTask>(TolvuTask::SourceDocumentIdColumn, documentId)),
             (QStringList{u"t0"_s, u"t1"_s, u"t3"_s, u"t4"_s, u"t5"_s}));
    for (const Row &row : expected) {
        if (row.entity == TolvuTask::staticSchema().entity)
            QCOMPARE(context->withId<TolvuTask>(row.id).size(), 1);
        else
            QCOMPARE(context->withId<TaskSchedule>(row.id).size(), 1);
    }
    auto *added = newTask(core::newUuid(), u"added"_s);
    context->insert(added);
    QVERIFY(added->rowKey() > expected.last().rowKey);
    // Writing to a row the worker read and saving shows that the object is a full member of the
    // context: the file must have the new title in the old row, and the added task last.
    context->firstWithId<TolvuTask>(expected.first().id)->setTitle(u"renamed"_s);
    QVERIFY(context->save());
    QCOMPARE(storedTitles(storePath()),
             (QStringList{u"renamed"_s, u"t1"_s, u"t3"_s, u"t4"_s, u"t5"_s, u"added"_s}));
}

void StoreTest::deferredModel_useDuringWorkerRead_keepsEveryRowOnce_data()
{
    QTest::addColumn<QString>("use");
    QTest::addColumn<int>("stage"); // 0: the worker has read nothing; 1: a part read, not taken; 2: a part
                                    // taken and the next one read
    for (const char *use : {"fetch", "fetchWithId", "insert", "all", "loadDeferred", "none"}) {
        for (int stage = 0; stage < 3; ++stage)
            QTest::addRow("%s, stage %d", use, stage) << QString::fromLatin1(use) << stage;
    }
}

// Whatever needs a model while the worker reads it stops the worker and reads what it had not read: every
// row once, also one another connection stored after the worker began, and the worker reads no more.
void StoreTest::deferredModel_useDuringWorkerRead_keepsEveryRowOnce()
{
    QFETCH(QString, use);
    QFETCH(int, stage);
    const QUuid documentId = core::newUuid();
    writeTasksAndSchedules(documentId);
    core::ManualExecutor executor;
    const core::ScopedExecutor scoped(&executor);
    auto context = openDeferred();
    QVERIFY(context);
    QVERIFY(context->readDeferredOnWorker(2));
    // One run reads one part and leaves it waiting. Stage 2 takes that part and lets the worker
    // read another, so rows are then in three places: in the model, in a waiting part and still in
    // the file.
    if (stage >= 1)
        executor.run(0);
    if (stage >= 2) {
        QCOMPARE(*context->loadDeferredPart(2), true);
        executor.run(0);
    }
    // Stored after the worker began.
    QUuid behindId;
    {
        // Another context stores a task while the worker's read is under way. It gets the highest
        // key and so must be found at the end, in whichever way the rest is read.
        ModelContext other;
        QVERIFY(other.open(storePath()));
        auto *behind = newTask(core::newUuid(), u"behind"_s);
        behind->setSourceDocumentId(documentId);
        behindId = behind->id();
        other.insert(behind);
        QVERIFY(other.save());
    }
    QStringList expected{u"t0"_s, u"t1"_s, u"t3"_s, u"t4"_s, u"t5"_s, u"behind"_s};
    if (use == QLatin1String("fetch")) {
        QCOMPARE(context->fetch<TolvuTask>()->size(), 6);
    } else if (use == QLatin1String("fetchWithId")) {
        QCOMPARE(context->fetchWithId<TolvuTask>(behindId)->size(), 1);
    } else if (use == QLatin1String("insert")) {
        context->insert(newTask(core::newUuid(), u"added"_s));
        expected.append(u"added"_s);
    } else if (use == QLatin1String("all")) {
        QCOMPARE(context->all<TolvuTask>().size(), 6);
    } else if (use == QLatin1String("loadDeferred")) {
        QVERIFY(context->loadDeferred());
    }
    // Jobs still held find the read stopped; a read left going ends.
    QVERIFY(takeEveryPart(*context, &executor));
    QCOMPARE(executor.pendingCount(), 0);
    QVERIFY(!context->waitsForDeferredPart());

    QCOMPARE(titles(context->all<TolvuTask>()), expected);
    // The task added by this context has no source document and so is not in the index, which
    // leaves the first six titles.
    QCOMPARE(titles(context->indexed<TolvuTask>(TolvuTask::SourceDocumentIdColumn, documentId)),
             expected.mid(0, 6));
    for (const TolvuTask *task : context->all<TolvuTask>())
        QCOMPARE(context->withId<TolvuTask>(task->id()).size(), 1);
    QCOMPARE(context->all<TaskSchedule>().size(), 2);
    QVERIFY(context->save());
    QCOMPARE(storedTitles(storePath()), expected);
}

void StoreTest::deferredModel_storeNotOpenedTwice_keepsTheSlicedRead_data()
{
    QTest::addColumn<bool>("inMemory");
    QTest::newRow("in memory") << true;
    QTest::newRow("the file gone before the worker opens it") << false;
}

// A store the worker cannot open is read here as before, whole.
void StoreTest::deferredModel_storeNotOpenedTwice_keepsTheSlicedRead()
{
    // In the first case the worker is not started at all, in the second it is started and fails to
    // open the file. Both ways the context must go on by itself.
    QFETCH(bool, inMemory);
    core::ManualExecutor executor;
    const core::ScopedExecutor scoped(&executor);
    if (inMemory) {
        ModelContext context;
        context.deferLoading({&TolvuTask::staticSchema()});
        // A store in memory belongs to its connection; a second one would open another, empty
        // store. So the call answers false and leaves no job.
        QVERIFY(context.open(u":memory:"_s));
        QVERIFY(!context.readDeferredOnWorker(2));
        QCOMPARE(executor.pendingCount(), 0);
        QCOMPARE(*context.loadDeferredPart(2), false);
        return;
    }
    writeTasksAndSchedules(core::newUuid());
    auto context = openDeferred();
    QVERIFY(context);
    QVERIFY(context->readDeferredOnWorker(2));
    for (const QString &suffix : {QString(), u"-wal"_s, u"-shm"_s})
        QFile::remove(storePath() + suffix); // this context goes on reading through its connection
    // The job runs and cannot open the store. The context must take that as a sign to read through
    // its own connection, not as an error of the model, and must not start the worker again.
    executor.run(0);
    QCOMPARE(*context->loadDeferredPart(2), true);
    QVERIFY(!context->readDeferredOnWorker(2)); // not tried again
    QCOMPARE(executor.pendingCount(), 0);
    QVERIFY(takeEveryPart(*context, &executor));
    QCOMPARE(titles(context->all<TolvuTask>()), (QStringList{u"t0"_s, u"t1"_s, u"t3"_s, u"t4"_s, u"t5"_s}));
    QCOMPARE(context->all<TaskSchedule>().size(), 2);
}

// A part the worker cannot read ends its read with the error; what it read before is kept, and the next
// reads here go on from there.
void StoreTest::deferredModel_failingWorkerRead_leavesTheRestToTheNextRead()
{
    writeTasksAndSchedules(core::newUuid());
    core::ManualExecutor executor;
    const core::ScopedExecutor scoped(&executor);
    auto context = openDeferred();
    QVERIFY(context);
    QVERIFY(context->readDeferredOnWorker(2));
    executor.run(0);
    withDatabase(storePath(), [&](QSqlDatabase &db) {
        QSqlQuery query(db);
        QVERIFY(query.exec(u"ALTER TABLE TolvuTask RENAME TO Aside"_s));
    });
    executor.run(0);
    // A failed read queues no further job.
    QCOMPARE(executor.pendingCount(), 0);
    // Takes the part that was read before the failure; the error waits for the call after it.
    QCOMPARE(*context->loadDeferredPart(2), true);
    const core::Result<bool> failed = context->loadDeferredPart(2);
    QVERIFY(!failed);
    QVERIFY(!failed.error().isEmpty());
    QVERIFY(!context->waitsForDeferredPart());
    withDatabase(storePath(), [&](QSqlDatabase &db) {
        QSqlQuery query(db);
        QVERIFY(query.exec(u"ALTER TABLE Aside RENAME TO TolvuTask"_s));
    });
    // No executor is passed, as the worker is done. The remaining rows are read on this thread,
    // starting after the part that was kept.
    QVERIFY(takeEveryPart(*context, nullptr));
    QCOMPARE(executor.pendingCount(), 0);
    QCOMPARE(titles(context->all<TolvuTask>()), (QStringList{u"t0"_s, u"t1"_s, u"t3"_s, u"t4"_s, u"t5"_s}));
    QCOMPARE(context->all<TaskSchedule>().size(), 2);
}

// The objects of parts never taken go with the context; a job still held finds the read stopped.
void StoreTest::deferredModel_contextGoneDuringWorkerRead_freesWhatItRead()
{
    writeTasksAndSchedules(core::newUuid());
    core::ManualExecutor executor;
    const core::ScopedExecutor scoped(&executor);
    auto context = openDeferred();
    QVERIFY(context);
    QVERIFY(context->readDeferredOnWorker(4));
    // The pool hands the latest freed blocks of a size out first: the part's four objects take these.
    constexpr std::size_t size = sizeof(TolvuTask);
    QSet<void *> blocks;
    for (int i = 0; i < 4; ++i)
        blocks.insert(ObjectPool::allocate(size));
    for (void *block : std::as_const(blocks))
        ObjectPool::deallocate(block, size);
    executor.run(0); // four tasks read, not taken
    QCOMPARE(executor.pendingCount(), 1);
    context.reset();
    // The job outlived its context. It must see that the read was stopped and end without touching
    // what is gone.
    executor.runAll();

    QSet<void *> again;
    for (int i = 0; i < 4; ++i)
        again.insert(ObjectPool::allocate(size));
    for (void *block : std::as_const(again))
        ObjectPool::deallocate(block, size);
    // If the tasks of the untaken part had not been deleted, their blocks would still be in use
    // and the pool would have handed out others.
    QCOMPARE(again, blocks);
}

void StoreTest::deferredModel_workerOnAThreadOfItsOwn_keepsEveryRowOnce_data()
{
    QTest::addColumn<QString>("use");
    for (const char *use : {"take every part", "fetch", "insert", "loadDeferred", "context gone"})
        QTest::newRow(use) << QString::fromLatin1(use);
}

// The worker on a thread of its own while this thread takes its parts and uses the models: whatever
// the two do at once, every row is read once, and a context that goes leaves the worker nothing to touch.
void StoreTest::deferredModel_workerOnAThreadOfItsOwn_keepsEveryRowOnce()
{
    QFETCH(QString, use);
    // Enough rows that, at twenty to a part, the worker needs over a hundred parts and is likely
    // still reading when this thread uses the model.
    constexpr int taskCount = 2'000;
    constexpr int scheduleCount = 200;
    QStringList expected;
    {
        auto context = openStore();
        QVERIFY(context);
        for (int i = 0; i < taskCount; ++i) {
            auto *task = newTask(core::newUuid(), u"t%1"_s.arg(i));
            context->insert(task);
            expected.append(task->title());
            if (i < scheduleCount)
                context->insert(new TaskSchedule(core::newUuid(), task->id(), u"user-1"_s, at(i), 60, std::nullopt));
        }
        QVERIFY(context->save());
    }
    // With an executor installed the worker would run its jobs there and not on its own thread,
    // and the test would no longer have two threads.
    QVERIFY(!core::Executor::installed());
    auto context = openDeferred();
    QVERIFY(context);
    QVERIFY(context->readDeferredOnWorker(20));
    // One part taken, while the worker reads the next ones.
    QTRY_VERIFY(!context->waitsForDeferredPart());
    QCOMPARE(*context->loadDeferredPart(20), true);
    if (use == u"fetch") {
        QCOMPARE(context->fetch<TolvuTask>()->size(), taskCount);
    } else if (use == u"insert") {
        context->insert(newTask(core::newUuid(), u"added"_s));
        expected.append(u"added"_s);
    } else if (use == u"loadDeferred") {
        QVERIFY(context->loadDeferred());
    } else if (use == u"context gone") {
        // Ends the context while the worker may be in the middle of a part. There is nothing to
        // compare afterwards; the test passes if the worker stops without using what was deleted.
        context.reset();
        return;
    }
    QVERIFY(takeEveryPart(*context, nullptr));
    QVERIFY(!context->waitsForDeferredPart());

    const QList<TolvuTask *> tasks = context->all<TolvuTask>();
    QCOMPARE(titles(tasks), expected);
    for (const TolvuTask *task : tasks)
        QCOMPARE(context->withId<TolvuTask>(task->id()).size(), 1);
    QCOMPARE(context->all<TaskSchedule>().size(), scheduleCount);
    context->firstWithId<TolvuTask>(tasks.first()->id())->setTitle(u"renamed"_s);
    QVERIFY(context->save());
    expected.first() = u"renamed"_s;
    QCOMPARE(storedTitles(storePath()), expected);
}

// A value goes from one holder to several and back; the holders stay in insertion order.
void StoreTest::indexes_sharedValuesKeepInsertionOrder()
{
    auto context = openStore();
    QVERIFY(context);
    const QUuid documentId = core::newUuid();
    const QUuid elsewhere = core::newUuid();
    QList<TolvuTask *> tasks;
    for (int i = 0; i < 3; ++i) {
        auto *task = newTask(core::newUuid(), QStringLiteral("t%1").arg(i));
        context->insert(task);
        tasks.append(task);
    }
    const auto holders = [&] { return context->indexed<TolvuTask>(TolvuTask::SourceDocumentIdColumn, documentId); };
    // The tasks get the value in the order 2, 0, 1, and the lookup must still list them as 0, 1,
    // 2: the order is that of insertion and not that of writing.
    tasks[2]->setSourceDocumentId(documentId);
    tasks[0]->setSourceDocumentId(documentId);
    tasks[1]->setSourceDocumentId(documentId);
    QCOMPARE(holders(), tasks);
    tasks[1]->setSourceDocumentId(documentId); // the same value again: held once
    QCOMPARE(holders(), tasks);
    // Two of the three holders leave, one to another value and one to none, so the entry shrinks
    // to a single holder and grows again below.
    tasks[0]->setSourceDocumentId(elsewhere);
    tasks[2]->setSourceDocumentId(std::nullopt);
    QCOMPARE(holders(), QList<TolvuTask *>{tasks[1]});
    QCOMPARE(context->indexed<TolvuTask>(TolvuTask::SourceDocumentIdColumn, elsewhere), QList<TolvuTask *>{tasks[0]});
    tasks[2]->setSourceDocumentId(documentId);
    tasks[0]->setSourceDocumentId(documentId);
    QCOMPARE(holders(), tasks);
    context->remove(tasks[1]);
    QCOMPARE(holders(), (QList<TolvuTask *>{tasks[0], tasks[2]}));
    context->remove(tasks[0]);
    QCOMPARE(holders(), QList<TolvuTask *>{tasks[2]});
    QVERIFY(context->indexed<TolvuTask>(TolvuTask::SourceDocumentIdColumn, elsewhere).isEmpty());
    // Written while removed, inserted again: found by its new values only, after the others.
    tasks[0]->setId(tasks[2]->id());
    // Inserting again puts the task behind the others, though it was made first. While it was out
    // of the context its id was changed to that of another task, so this insert also makes the id
    // a shared one.
    context->insert(tasks[0]);
    QCOMPARE(holders(), (QList<TolvuTask *>{tasks[2], tasks[0]}));
    QCOMPARE(context->withId<TolvuTask>(tasks[2]->id()), (QList<TolvuTask *>{tasks[2], tasks[0]}));
    // The shared id goes back to one holder when the other task takes a new one, and the new id
    // must be found at once.
    tasks[2]->setId(core::newUuid());
    QCOMPARE(context->withId<TolvuTask>(tasks[0]->id()), QList<TolvuTask *>{tasks[0]});
    QCOMPARE(context->firstWithId<TolvuTask>(tasks[2]->id()), tasks[2]);
}

// Enough objects for the index to grow and for values to share probe runs; ids and documents drawn from
// small sets, so values held by one object, by several and by none follow each other.
void StoreTest::indexes_afterRandomWritesAndRemovals_answerAsAScan()
{
    auto context = openStore();
    QVERIFY(context);
    // A fixed seed, so a failure comes back in the next run with the same steps.
    QRandomGenerator random(73);
    const auto pick = [&](qsizetype bound) { return qsizetype(random.bounded(int(bound))); };
    QList<QUuid> ids;
    QList<QUuid> documents;
    for (int i = 0; i < 400; ++i)
        ids.append(core::newUuid());
    for (int i = 0; i < 30; ++i)
        documents.append(core::newUuid());
    // About one task in five gets no document, so the index has to deal with objects that hold no
    // value.
    const auto anyDocument = [&] {
        return pick(5) == 0 ? std::nullopt : std::optional<QUuid>(documents.at(pick(documents.size())));
    };
    QList<TolvuTask *> removed;
    // The reference for the index: goes through all live tasks and picks the holders one by one.
    // They are sorted by row key, since the index answers in that order, in which a task inserted
    // again counts as new.
    const auto scan = [&](int column, const QUuid &value) {
        QList<TolvuTask *> holders;
        for (TolvuTask *task : context->all<TolvuTask>()) {
            if (task->indexedValue(column) == value)
                holders.append(task);
        }
        std::sort(holders.begin(), holders.end(),
                  [](const TolvuTask *a, const TolvuTask *b) { return a->rowKey() < b->rowKey(); });
        return holders;
    };
    // Counts the holders of each value and keeps those with more than one, which is what
    // sharedValues() must give. Tasks without a value are not counted.
    const auto sharedByScan = [&](int column) {
        QHash<QUuid, int> holders;
        for (TolvuTask *task : context->all<TolvuTask>()) {
            if (const auto value = task->indexedValue(column))
                ++holders[*value];
        }
        QSet<QUuid> shared;
        for (auto it = holders.cbegin(); it != holders.cend(); ++it) {
            if (it.value() > 1)
                shared.insert(it.key());
        }
        return shared;
    };
    const auto asSet = [](const QList<QUuid> &values) { return QSet<QUuid>(values.cbegin(), values.cend()); };

    for (int step = 0; step < 2000; ++step) {
        const QList<TolvuTask *> live = context->all<TolvuTask>();
        TolvuTask *task = live.isEmpty() ? nullptr : live.at(pick(live.size()));
        // Up to step 300 only inserts are made, so that there is something to work on; after that
        // the five actions are equally likely. Should no task be left, the step inserts one as
        // well, and the other branches can rely on having a task.
        switch (task && step > 300 ? pick(5) : 0) {
        case 0: {
            auto *made = newTask(ids.at(pick(ids.size())), QStringLiteral("t%1").arg(step));
            made->setSourceDocumentId(anyDocument());
            context->insert(made);
            break;
        }
        case 1:
            task->setId(ids.at(pick(ids.size())));
            break;
        case 2:
            task->setSourceDocumentId(anyDocument());
            break;
        case 3:
            context->remove(task);
            removed.append(task);
            break;
        case 4:
            // Puts a removed task back with another document. The value written while it was
            // outside the context must be the one that is indexed.
            if (!removed.isEmpty()) {
                TolvuTask *back = removed.takeAt(pick(removed.size()));
                back->setSourceDocumentId(anyDocument());
                context->insert(back);
            }
            break;
        }
        // The full comparison is costly, so it is made after every fiftieth step, forty times in
        // all. It asks for each id and document of the two sets, also those that no task holds,
        // which must give empty lists.
        if (step % 50 != 49)
            continue;
        for (const QUuid &id : std::as_const(ids))
            QCOMPARE(context->withId<TolvuTask>(id), scan(0, id));
        for (const QUuid &document : std::as_const(documents))
            QCOMPARE(context->indexed<TolvuTask>(TolvuTask::SourceDocumentIdColumn, document),
                     scan(TolvuTask::SourceDocumentIdColumn, document));
        // Compared as sets, so the order of the shared values is left open.
        QCOMPARE(asSet(context->sharedValues<TolvuTask>(0)), sharedByScan(0));
        QCOMPARE(asSet(context->sharedValues<TolvuTask>(TolvuTask::SourceDocumentIdColumn)),
                 sharedByScan(TolvuTask::SourceDocumentIdColumn));
    }
}

// Rows that load the same text share it; a write to one row changes that row only.
void StoreTest::loadedTexts_sharedButWrittenPerRow()
{
    const QString owner = QStringLiteral("user-0123456789-abcdefghijklmnop");
    const QString otherOwner = QStringLiteral("user-9876543210-abcdefghijklmnop");
    const QStringList tags{QStringLiteral("home"), QStringLiteral("errands")};
    constexpr int kTasks = 600; // more titles than a column's pool keeps
    {
        auto context = openStore();
        QVERIFY(context);
        for (int i = 0; i < kTasks; ++i) {
            context->insert(new TolvuTask({.id = core::newUuid(),
                                           .title = QStringLiteral("task %1").arg(i),
                                           .status = i % 2 ? QStringLiteral("Waiting for review") : QStringLiteral("To Do"),
                                           .ownerId = i % 3 ? owner : otherOwner,
                                           .createdBy = owner,
                                           .tags = tags,
                                           .createdAt = at(1'000),
                                           .updatedAt = at(1'000)}));
        }
        QVERIFY(context->save());
    }
    {
        auto context = openStore();
        QVERIFY(context);
        const auto tasks = context->all<TolvuTask>();
        QCOMPARE(tasks.size(), kTasks);
        for (int i = 0; i < kTasks; ++i) {
            QCOMPARE(tasks[i]->title(), QStringLiteral("task %1").arg(i));
            QCOMPARE(tasks[i]->status(), i % 2 ? QStringLiteral("Waiting for review") : QStringLiteral("To Do"));
            QCOMPARE(tasks[i]->ownerId(), std::optional<QString>(i % 3 ? owner : otherOwner));
            QCOMPARE(tasks[i]->tags(), tags);
        }
        // Compares the addresses of the characters and not the texts. Tasks 1 and 3 both have the
        // longer status, and tasks 1 and 2 the same owner, because neither number is divisible by
        // three.
        QCOMPARE(tasks[1]->status().constData(), tasks[3]->status().constData());
        QCOMPARE(tasks[1]->ownerId()->constData(), tasks[2]->ownerId()->constData());
        QCOMPARE(tasks[1]->createdBy().constData(), tasks[kTasks - 1]->createdBy().constData());
        QCOMPARE(tasks[0]->tags().constData(), tasks[kTasks - 1]->tags().constData());

        // Four writes to rows whose texts are shared. The tasks compared after them share the old
        // texts and must still show them; reopening then shows that the save did not touch those
        // rows either.
        tasks[1]->setStatus(QStringLiteral("Done"));
        tasks[1]->setOwnerId(otherOwner);
        tasks[2]->setTags({QStringLiteral("work")});
        tasks[4]->setCreatedBy(otherOwner);
        QCOMPARE(tasks[3]->status(), QStringLiteral("Waiting for review"));
        QCOMPARE(tasks[2]->ownerId(), std::optional<QString>(owner));
        QCOMPARE(tasks[3]->tags(), tags);
        QCOMPARE(tasks[5]->createdBy(), owner);
        QVERIFY(context->save());
    }
    auto context = openStore();
    QVERIFY(context);
    const auto tasks = context->all<TolvuTask>();
    QCOMPARE(tasks[1]->status(), QStringLiteral("Done"));
    QCOMPARE(tasks[3]->status(), QStringLiteral("Waiting for review"));
    QCOMPARE(tasks[1]->ownerId(), std::optional<QString>(otherOwner));
    QCOMPARE(tasks[2]->ownerId(), std::optional<QString>(owner));
    QCOMPARE(tasks[2]->tags(), QStringList{QStringLiteral("work")});
    QCOMPARE(tasks[3]->tags(), tags);
    QCOMPARE(tasks[4]->createdBy(), otherOwner);
    QCOMPARE(tasks[5]->createdBy(), owner);
}

// Rows of a deferred model read a part at a time share their repeated texts with the parts before.
void StoreTest::loadedTexts_sharedAcrossDeferredParts()
{
    const QString owner = QStringLiteral("user-0123456789-abcdefghijklmnop");
    constexpr int kTasks = 600; // more titles than a column's pool keeps
    {
        auto context = openStore();
        QVERIFY(context);
        for (int i = 0; i < kTasks; ++i) {
            auto *task = newTask(core::newUuid(), QStringLiteral("task %1").arg(i));
            task->setOwnerId(owner);
            context->insert(task);
        }
        QVERIFY(context->save());
    }
    ModelContext context;
    context.deferLoading({&TolvuTask::staticSchema()});
    QVERIFY(context.open(storePath()));
    // Three parts of fifty rows leave 450 for the first use below. Task 120 was read in the third
    // part and the last task with the rest, so the two address checks cover sharing between parts
    // and between a part and the rest.
    for (int part = 0; part < 3; ++part)
        QCOMPARE(*context.loadDeferredPart(50), true);
    const auto tasks = context.all<TolvuTask>(); // the rest at the first use
    QCOMPARE(tasks.size(), kTasks);
    for (int i = 0; i < kTasks; ++i)
        QCOMPARE(tasks[i]->title(), QStringLiteral("task %1").arg(i));
    QCOMPARE(tasks[0]->status().constData(), tasks[120]->status().constData());
    QCOMPARE(tasks[0]->status().constData(), tasks[kTasks - 1]->status().constData());
    QCOMPARE(tasks[1]->ownerId()->constData(), tasks[kTasks - 1]->ownerId()->constData());
}

// The stored column differs from the text in the last row alone: a null string is kept as null in
// memory but comes back from the file as an empty one.
void StoreTest::heldTexts_keepNullEmptyAndText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("stored"); // as a new context reads it back
    QTest::newRow("ASCII") << QStringLiteral("Plan the release") << QStringLiteral("Plan the release");
    QTest::newRow("beyond ASCII") << QStringLiteral("Café — 日本語 😀 ÷") << QStringLiteral("Café — 日本語 😀 ÷");
    QTest::newRow("empty") << QStringLiteral("") << QStringLiteral("");
    QTest::newRow("null") << QString() << QStringLiteral("");
}

// The texts tasks, documents and schedules hold read back as written (a null string stays null in
// memory), whether kept as UTF-8 or shared, and are stored as the same text.
void StoreTest::heldTexts_keepNullEmptyAndText()
{
    QFETCH(QString, text);
    QFETCH(QString, stored);
    const QUuid taskId = core::newUuid();
    // Two QStrings compare as equal when one is null and the other empty, so the null state is
    // compared separately.
    const auto sameText = [](const QString &actual, const QString &expected) {
        return actual == expected && actual.isNull() == expected.isNull();
    };
    // Being none is yet another state beside null and empty, so it is compared first; the texts
    // are looked at only when both are there.
    const auto sameOptional = [&](const std::optional<QString> &actual, const std::optional<QString> &expected) {
        return actual.has_value() == expected.has_value() && (!actual || sameText(*actual, *expected));
    };
    {
        auto context = openStore();
        QVERIFY(context);
        auto *task = newTask(taskId, text);
        task->setBody(text);
        task->setStatus(text);
        task->setAssigneeId(text);
        task->setRecurrence(std::nullopt);
        auto *document = newDocument(text);
        document->setSummary(text);
        document->setOwnerId(text);
        document->setServerId(std::nullopt);
        auto *schedule = new TaskSchedule(core::newUuid(), taskId, text, at(5'000), 30, text);
        // The element type is written out because the three pointers have different types and
        // would not form a list by themselves.
        for (ModelObject *object : std::initializer_list<ModelObject *>{task, document, schedule})
            context->insert(object);
        QVERIFY(sameText(task->title(), text));
        QVERIFY(sameOptional(task->body(), text));
        QVERIFY(sameText(task->status(), text));
        QVERIFY(sameOptional(task->assigneeId(), text));
        QVERIFY(sameOptional(task->recurrence(), std::nullopt));
        QVERIFY(sameText(document->title(), text));
        QVERIFY(sameText(document->summary(), text));
        QVERIFY(sameOptional(document->ownerId(), text));
        QVERIFY(sameOptional(document->serverId(), std::nullopt));
        QVERIFY(sameText(schedule->userId(), text));
        QVERIFY(sameOptional(schedule->calendarEventId(), text));
        QVERIFY(context->save());
    }
    auto context = openStore();
    QVERIFY(context);
    const TolvuTask *task = context->firstWithId<TolvuTask>(taskId);
    QVERIFY(task);
    QVERIFY(sameText(task->title(), stored));
    QVERIFY(sameOptional(task->body(), stored));
    QVERIFY(sameText(task->status(), stored));
    QVERIFY(sameOptional(task->assigneeId(), stored));
    QVERIFY(sameOptional(task->recurrence(), std::nullopt));
    const auto documents = context->all<Document>();
    QCOMPARE(documents.size(), 1);
    QVERIFY(sameText(documents[0]->title(), stored));
    QVERIFY(sameText(documents[0]->summary(), stored));
    QVERIFY(sameOptional(documents[0]->ownerId(), stored));
    QVERIFY(sameOptional(documents[0]->serverId(), std::nullopt));
    const auto schedules = context->all<TaskSchedule>();
    QCOMPARE(schedules.size(), 1);
    QVERIFY(sameText(schedules[0]->userId(), stored));
    QVERIFY(sameOptional(schedules[0]->calendarEventId(), stored));
}

// Goes through inserts and removals that cancel each other before a save. An object inserted and
// removed again leaves nothing to store, and one that is inserted once more counts as new and
// moves to the end.
void StoreTest::removeUnsavedInsert_leavesNoRow()
{
    QUuid keptId;
    {
        auto context = openStore();
        QVERIFY(context);
        auto *saved = newDocument(QStringLiteral("saved"));
        keptId = saved->id();
        context->insert(saved);
        QVERIFY(context->save());

        auto *draft = newDocument(QStringLiteral("draft"));
        context->insert(draft);
        context->remove(draft);
        QVERIFY(draft->isRemoved());
        QCOMPARE(draft->context(), nullptr);
        QVERIFY(context->withId<Document>(draft->id()).isEmpty());
        // The context is back to having nothing to save: no insert is left, and no removal of a
        // row that was never stored.
        QVERIFY(!context->hasChanges());
        draft->setTitle(QStringLiteral("written after removal")); // a detached object stays usable
        QVERIFY(!context->hasChanges());

        // Removed from between other unsaved inserts and inserted again: stored once, after them.
        auto *first = newDocument(QStringLiteral("first"));
        auto *again = newDocument(QStringLiteral("again"));
        auto *last = newDocument(QStringLiteral("last"));
        for (Document *document : {first, again, last})
            context->insert(document);
        context->remove(again);
        context->insert(again);
        QVERIFY(context->save());

        // A removed saved row inserted again is stored once.
        context->remove(saved);
        context->insert(saved);
        QVERIFY(!saved->isRemoved());
        QCOMPARE(saved->context(), context.get());
        QVERIFY(context->save());
    }
    auto context = openStore();
    QVERIFY(context);
    // The order shows the keys given out: "again" moved behind "last" when it was put back, and
    // "saved", which had been the first row, behind all of them. Its id is still the one it had.
    QCOMPARE(titles(context->all<Document>()), (QStringList{QStringLiteral("first"), QStringLiteral("last"),
                                                           QStringLiteral("again"), QStringLiteral("saved")}));
    QCOMPARE(context->all<Document>()[3]->id(), keptId);
}

// Links three workspaces in a ring and one to itself. Walks up and down must stop when they come
// back to where they started, and a cascading removal must end too.
void StoreTest::parentCycle_doesNotHangWalksOrRemove()
{
    auto context = openStore();
    QVERIFY(context);
    auto *a = newWorkspace(QStringLiteral("a"));
    auto *b = newWorkspace(QStringLiteral("b"), a);
    auto *c = newWorkspace(QStringLiteral("c"), b);
    auto *self = newWorkspace(QStringLiteral("self"));
    for (Workspace *w : {a, b, c, self})
        context->insert(w);
    a->setParentWorkspace(c); // a -> c -> b -> a
    self->setParentWorkspace(self);

    // Starting at a, the walk up meets c and b and would then reach a again, where it stops. The
    // start is not counted among its own ancestors or descendants, though b and a are each below
    // the other.
    QCOMPARE(names(a->ancestors()), (QStringList{QStringLiteral("c"), QStringLiteral("b")}));
    QCOMPARE(names(a->descendants()), (QStringList{QStringLiteral("b"), QStringLiteral("c")}));
    QVERIFY(a->isDescendantOf(b));
    QVERIFY(b->isDescendantOf(a));
    QVERIFY(!a->ancestors().contains(a));
    QVERIFY(self->ancestors().isEmpty());
    QVERIFY(self->descendants().isEmpty());
    // Direct children are listed as they are linked, so a workspace that is its own parent appears
    // as its own child. Only the walks over several levels leave it out.
    QCOMPARE(names(self->sortedChildren()), QStringList{QStringLiteral("self")});

    // A cycle survives save and reopen, and removing it ends.
    QVERIFY(context->save());
    context.reset();
    context = openStore();
    QVERIFY(context);
    const auto loaded = context->all<Workspace>();
    QCOMPARE(loaded.size(), 4);
    QCOMPARE(names(loaded[0]->ancestors()), (QStringList{QStringLiteral("c"), QStringLiteral("b")}));
    // Removing b takes c, its child, and then a, the child of c, whose child b is already being
    // removed. The last one, its own parent, is removed separately.
    context->remove(loaded[1]);
    context->remove(loaded[3]);
    QVERIFY(context->all<Workspace>().isEmpty());
    QVERIFY(context->save());
}


// Sorted by title, which makes the result independent of row keys, since a task removed and
// inserted again changes its place. Reads through a connection of its own, so what the writer has
// not committed is not seen.
QStringList StoreTest::storedTaskTitles()
{
    QStringList stored;
    withDatabase(storePath(), [&](QSqlDatabase &db) {
        QSqlQuery query(db);
        QVERIFY(query.exec(QStringLiteral("SELECT title FROM \"TolvuTask\" ORDER BY title")));
        while (query.next())
            stored.append(query.value(0).toString());
    });
    return stored;
}

// An empty list means that no document is noted as in step; twenty records with twenty open cards
// read "20/20".
QStringList StoreTest::storedInStep()
{
    QStringList stored;
    withDatabase(storePath(), [&](QSqlDatabase &db) {
        QSqlQuery query(db);
        QVERIFY(query.exec(QStringLiteral("SELECT records, openCards FROM \"DocumentTasksInStep\"")));
        while (query.next())
            stored.append(query.value(0).toString() + u'/' + query.value(1).toString());
    });
    return stored;
}

// Missing content or text reads as an empty part, so a document with only a title gives "title||".
// The content is shown as UTF-8 text, which suits the small JSON values used here.
QStringList StoreTest::storedDocuments()
{
    QStringList stored;
    withDatabase(storePath(), [&](QSqlDatabase &db) {
        QSqlQuery query(db);
        QVERIFY(query.exec(QStringLiteral("SELECT title, content, plainText FROM \"Document\" ORDER BY pk")));
        while (query.next()) {
            stored.append(query.value(0).toString() + u'|' + QString::fromUtf8(query.value(1).toByteArray()) + u'|'
                          + query.value(2).toString());
        }
    });
    return stored;
}

namespace {

// How a document's save handed to the writer ends.
enum class DocumentEnd {
    stored,
    failed,
    writtenMeanwhile,
    writtenMeanwhileFailed,
    // Queued means that the job has been handed over and not begun; running means that a save or
    // the end of the context comes while the writer is in the middle of it.
    savedWhileQueued,
    savedWhileRunning,
    contextEndWhileQueued,
    contextEndWhileRunning,
};

// What the context's thread does while a save is with the writer.
enum class Meanwhile { nothing, writerRuns, titleWritten, removed, inserted, removedAndInsertedAgain };

// Twenty task records of the document: two groups of a save's statement and a rest, titled "t00" on.
QList<TolvuTask *> insertTwenty(ModelContext &context, const QUuid &documentId)
{
    QList<TolvuTask *> tasks;
    for (int n = 0; n < 20; ++n) {
        // Two digits with a leading zero, so that sorting by title gives the order of insertion:
        // "t02" comes before "t10".
        TolvuTask *task = newTask(core::newUuid(), QStringLiteral("t%1").arg(n, 2, 10, QLatin1Char('0')));
        task->setSourceDocumentId(documentId);
        context.insert(task);
        tasks.append(task);
    }
    return tasks;
}

QStringList twentyTitles()
{
    QStringList titles;
    for (int n = 0; n < 20; ++n)
        titles.append(QStringLiteral("t%1").arg(n, 2, 10, QLatin1Char('0')));
    return titles;
}

// Acts on the context's thread between the hand-over and the next save. The first two values do
// nothing here, as the test itself runs the writer for the second. Apart from a new row, the
// changes concern one of the rows that the writer holds.
void doMeanwhile(Meanwhile meanwhile, ModelContext &context, TolvuTask *task)
{
    switch (meanwhile) {
    case Meanwhile::nothing:
    case Meanwhile::writerRuns:
        break;
    case Meanwhile::titleWritten:
        task->setTitle(QStringLiteral("renamed"));
        break;
    case Meanwhile::removed:
        context.remove(task);
        break;
    case Meanwhile::inserted:
        context.insert(newTask(core::newUuid(), QStringLiteral("late")));
        break;
    case Meanwhile::removedAndInsertedAgain:
        context.remove(task);
        context.insert(task);
        break;
    }
}

// The twenty titles once the change made meanwhile to "t03" is stored.
QStringList titlesAfter(Meanwhile meanwhile)
{
    // The index 3 is used while the list is still in its original order, and the sorting comes
    // last. Removing a task and inserting it again changes nothing in the titles, so it needs no
    // branch.
    QStringList titles = twentyTitles();
    if (meanwhile == Meanwhile::titleWritten)
        titles.replace(3, QStringLiteral("renamed"));
    if (meanwhile == Meanwhile::removed)
        titles.removeAt(3);
    if (meanwhile == Meanwhile::inserted)
        titles.append(QStringLiteral("late"));
    titles.sort();
    return titles;
}

} // namespace

void StoreTest::writerSave_savesAfterItWhatTheThreadDidMeanwhile_data()
{
    QTest::addColumn<int>("meanwhile");
    QTest::newRow("nothing") << int(Meanwhile::nothing);
    QTest::newRow("the writer stores them before the next save") << int(Meanwhile::writerRuns);
    QTest::newRow("a handed row's title written") << int(Meanwhile::titleWritten);
    QTest::newRow("a handed row removed") << int(Meanwhile::removed);
    QTest::newRow("a handed row removed and inserted again") << int(Meanwhile::removedAndInsertedAgain);
    QTest::newRow("a row inserted") << int(Meanwhile::inserted);
}

// Hands twenty inserted tasks to the writer, changes something, and saves. The save must first
// complete what was handed over and then store the later change, in that order; otherwise an
// update or a removal could meet a row that is not there yet.
void StoreTest::writerSave_savesAfterItWhatTheThreadDidMeanwhile()
{
    QFETCH(int, meanwhile);
    const auto what = Meanwhile(meanwhile);
    core::ManualExecutor writer;
    const core::ScopedExecutor scoped(&writer);
    {
        auto context = openStore();
        QVERIFY(context);
        auto *document = newDocument(QStringLiteral("doc"));
        context->insert(document);
        QVERIFY(context->save());
        const QList<TolvuTask *> tasks = insertTwenty(*context, document->id());
        // Marks the document's twenty records as in step with it; the note travels with the tasks'
        // save and must appear in the store together with them.
        context->noteTasksInStep(document, 20);
        QSignalSpy saved(context.get(), &ModelContext::saved);

        QVERIFY(context->saveOnWriter());
        QVERIFY(context->writerHolds());
        // Rows with the writer are no longer pending, though the file doesn't have them yet.
        // Whether everything is stored therefore takes both questions, hasChanges() and
        // writerHolds().
        QVERIFY(!context->hasChanges());
        QCOMPARE(writer.pendingCount(), 1);
        QCOMPARE(storedTaskTitles(), QStringList());
        if (what == Meanwhile::writerRuns) {
            writer.run(0);
            QCOMPARE(storedTaskTitles(), twentyTitles());
            QCOMPARE(storedInStep(), QStringList{QStringLiteral("20/20")});
            QCOMPARE(saved.size(), 0); // told once the context's thread has collected it
        }
        doMeanwhile(what, *context, tasks.at(3));
        // The writer's save first (here, when the writer has not started it), then the rest after it.
        QVERIFY(context->save());
        QVERIFY(!context->writerHolds());
        QVERIFY(!context->hasChanges());
        // One signal when the handed rows were all there was to store, two when the change made
        // meanwhile needed a save of its own.
        QCOMPARE(saved.size(), what == Meanwhile::nothing || what == Meanwhile::writerRuns ? 1 : 2);
        writer.runAll(); // finds its save done
        QVERIFY(!context->saveError());
    }
    QCOMPARE(storedTaskTitles(), titlesAfter(what));
    auto context = openStore();
    QVERIFY(context);
    QCOMPARE(context->all<TolvuTask>().size(), titlesAfter(what).size());
}

void StoreTest::writerSave_failureMidwayStoresNoneAndTheNextSaveAll_data()
{
    QTest::addColumn<int>("meanwhile");
    QTest::newRow("nothing") << int(Meanwhile::nothing);
    QTest::newRow("a handed row's title written") << int(Meanwhile::titleWritten);
    QTest::newRow("a handed row removed") << int(Meanwhile::removed);
    QTest::newRow("a handed row removed and inserted again") << int(Meanwhile::removedAndInsertedAgain);
    QTest::newRow("a row inserted") << int(Meanwhile::inserted);
}

// The injected failure strikes in the writer's transaction after its first statement. Nothing may
// remain of it, neither rows nor note, and the rows it held must become pending again, joined with
// what the thread changed in the meantime.
void StoreTest::writerSave_failureMidwayStoresNoneAndTheNextSaveAll()
{
    QFETCH(int, meanwhile);
    const auto what = Meanwhile(meanwhile);
    core::ManualExecutor writer;
    const core::ScopedExecutor scoped(&writer);
    auto context = openStore();
    QVERIFY(context);
    auto *document = newDocument(QStringLiteral("doc"));
    context->insert(document);
    QVERIFY(context->save());
    const QList<TolvuTask *> tasks = insertTwenty(*context, document->id());
    context->noteTasksInStep(document, 20);
    QSignalSpy saved(context.get(), &ModelContext::saved);

    context->failNextSave(QStringLiteral("disk full"));
    QVERIFY(context->saveOnWriter());
    doMeanwhile(what, *context, tasks.at(3));
    writer.run(0); // fails after its first statement
    QCOMPARE(storedTaskTitles(), QStringList());
    QCOMPARE(storedInStep(), QStringList());

    // Collects the outcome on the context's thread. Until then the failure is known to the writer
    // alone; this call returns it and makes it the save error.
    const core::Status collected = context->finishWriterSave();
    QVERIFY(!collected);
    QCOMPARE(collected.error(), QStringLiteral("disk full"));
    QCOMPARE(context->saveError(), std::optional<QString>(QStringLiteral("disk full")));
    QCOMPARE(saved.size(), 0);
    QVERIFY(context->hasChanges());
    // The next hand-over reports it once only.
    QVERIFY(!context->writerHolds());

    QVERIFY(context->save());
    QVERIFY(!context->saveError());
    QCOMPARE(storedTaskTitles(), titlesAfter(what));
    context.reset();
    context = openStore();
    QVERIFY(context);
    QCOMPARE(context->all<TolvuTask>().size(), titlesAfter(what).size());
}

void StoreTest::writerSave_contextGoneDropsASaveNotStarted_data()
{
    QTest::addColumn<bool>("writerRan");
    QTest::newRow("not started") << false;
    QTest::newRow("stored") << true;
}

// Task records handed over and not yet begun are dropped when their context ends, and their note
// with them. A document's edit is treated otherwise: writerSave_documentEnds expects it to be
// stored in the same situation. What the writer finished before the end stays.
void StoreTest::writerSave_contextGoneDropsASaveNotStarted()
{
    QFETCH(bool, writerRan);
    core::ManualExecutor writer;
    const core::ScopedExecutor scoped(&writer);
    {
        auto context = openStore();
        QVERIFY(context);
        auto *document = newDocument(QStringLiteral("doc"));
        context->insert(document);
        QVERIFY(context->save());
        (void)insertTwenty(*context, document->id());
        context->noteTasksInStep(document, 20);
        QVERIFY(context->saveOnWriter());
        if (writerRan)
            writer.run(0);
    }
    // The job left with the writer after the context went stores nothing.
    writer.runAll();
    QCOMPARE(storedTaskTitles(), writerRan ? twentyTitles() : QStringList());
    QCOMPARE(storedInStep(), writerRan ? QStringList{QStringLiteral("20/20")} : QStringList());
}

// In each of these rows saveOnWriter() has to do the save on the calling thread. The test tells
// this by the empty queue and the absence of pending changes right after the call.
void StoreTest::writerSave_otherWritesAreSavedHere_data()
{
    QTest::addColumn<QString>("write");
    QTest::newRow("a document inserted") << QStringLiteral("document");
    QTest::newRow("a stored row written") << QStringLiteral("written");
    QTest::newRow("a stored row removed") << QStringLiteral("removed");
    QTest::newRow("a participant that takes rows") << QStringLiteral("participant");
    QTest::newRow("a store in memory") << QStringLiteral("memory");
}

void StoreTest::writerSave_otherWritesAreSavedHere()
{
    QFETCH(QString, write);
    core::ManualExecutor writer;
    const core::ScopedExecutor scoped(&writer);
    auto context = std::make_unique<ModelContext>();
    QVERIFY(context->open(write == u"memory" ? QStringLiteral(":memory:") : storePath()));
    // Declared after the context and so destroyed before it, which is why it is detached at the
    // end. The memory case returns earlier, but there it was not attached.
    NotingParticipant participant;
    TolvuTask *stored = newTask(core::newUuid(), QStringLiteral("stored"));
    context->insert(stored);
    QVERIFY(context->save());
    if (write == u"participant")
        QVERIFY(context->setSaveParticipant(&participant));
    context->insert(newTask(core::newUuid(), QStringLiteral("new")));
    if (write == u"document")
        context->insert(newDocument(QStringLiteral("doc")));
    else if (write == u"written")
        stored->setTitle(QStringLiteral("renamed"));
    else if (write == u"removed")
        context->remove(stored);

    QVERIFY(context->saveOnWriter());
    // No job was queued and nothing is held, yet the call reported success: the save is complete
    // when it returns, and the caller need not tell the two ways apart.
    QCOMPARE(writer.pendingCount(), 0);
    QVERIFY(!context->writerHolds());
    QVERIFY(!context->hasChanges());
    // A store in memory can't be read through a second connection, so the check ends with what the
    // context says.
    if (write == u"memory")
        return;
    QStringList expected{QStringLiteral("new"), QStringLiteral("stored")};
    if (write == u"written")
        expected = {QStringLiteral("new"), QStringLiteral("renamed")};
    else if (write == u"removed")
        expected = {QStringLiteral("new")};
    QCOMPARE(storedTaskTitles(), expected);
    if (write == u"participant")
        QCOMPARE(participant.commits, 1);
    QVERIFY(context->setSaveParticipant(nullptr));
}

void StoreTest::writerSave_documentEnds_data()
{
    QTest::addColumn<int>("end");
    QTest::newRow("the writer stores it") << int(DocumentEnd::stored);
    QTest::newRow("the writer fails, the next save stores it") << int(DocumentEnd::failed);
    QTest::newRow("written again while the writer holds it") << int(DocumentEnd::writtenMeanwhile);
    QTest::newRow("written again, the writer fails") << int(DocumentEnd::writtenMeanwhileFailed);
    QTest::newRow("a save while it waits for the writer") << int(DocumentEnd::savedWhileQueued);
    QTest::newRow("a save while the writer stores it") << int(DocumentEnd::savedWhileRunning);
    QTest::newRow("the context ends while it waits for the writer") << int(DocumentEnd::contextEndWhileQueued);
    QTest::newRow("the context ends while the writer stores it") << int(DocumentEnd::contextEndWhileRunning);
}

// Edits a stored document, hands the edit to the writer and ends it in one of eight ways. In each
// case the file must finally hold the last title, content and plain text, and content() must give
// the newest value in between, wherever it lies at that time.
void StoreTest::writerSave_documentEnds()
{
    QFETCH(int, end);
    const auto how = DocumentEnd(end);
    const bool fails = how == DocumentEnd::failed || how == DocumentEnd::writtenMeanwhileFailed;
    const bool writtenAgain = how == DocumentEnd::writtenMeanwhile || how == DocumentEnd::writtenMeanwhileFailed;
    core::ManualExecutor writer;
    const core::ScopedExecutor scoped(&writer);
    auto context = openStore();
    QVERIFY(context);
    auto *document = newDocument(QStringLiteral("first"));
    context->insert(document);
    document->setContent(QByteArray("{\"v\":1}"));
    document->setPlainText(QStringLiteral("one"));
    QVERIFY(context->save());
    // After a save the content is not kept in memory and is read from the store when asked for.
    // While the store does not have the newest value, the document must hold it itself, which the
    // checks below follow through the hand-over.
    QVERIFY(!document->holdsValue(Document::ContentColumn));
    const QString first = QStringLiteral("first|{\"v\":1}|one");
    QCOMPARE(storedDocuments(), QStringList{first});
    QSignalSpy saved(context.get(), &ModelContext::saved);

    document->setTitle(QStringLiteral("second"));
    document->setContent(QByteArray("{\"v\":2}"));
    document->setPlainText(QStringLiteral("two"));
    if (fails)
        context->failNextSave(QStringLiteral("disk full"));
    QVERIFY(context->saveOnWriter());
    QVERIFY(context->writerHolds());
    QVERIFY(!context->hasChanges());
    QCOMPARE(writer.pendingCount(), 1);
    QCOMPARE(storedDocuments(), QStringList{first});
    // Read from memory until the store has it.
    QVERIFY(document->holdsValue(Document::ContentColumn));
    QCOMPARE(document->content(), std::optional<QByteArray>("{\"v\":2}"));
    QCOMPARE(document->plainText(), QStringLiteral("two"));

    const QString second = QStringLiteral("second|{\"v\":2}|two");
    QString last = second;
    switch (how) {
    case DocumentEnd::stored:
    case DocumentEnd::failed:
    case DocumentEnd::writtenMeanwhile:
    case DocumentEnd::writtenMeanwhileFailed:
        // Writes the content a second time while the first edit is with the writer. The writer
        // must store the value it was handed, v 2, and the newer one stays pending for the save
        // after it.
        if (writtenAgain)
            document->setContent(QByteArray("{\"v\":3}")); // the title and plain text are the handed ones
        writer.run(0);
        QCOMPARE(storedDocuments(), QStringList{fails ? first : second});
        QCOMPARE(saved.size(), 0);
        // The writer is done, but its result has not been collected, so the context still counts
        // the document as handed over and has not sent saved().
        QVERIFY(context->writerHolds());
        // The context's next turn collects it.
        QCoreApplication::sendPostedEvents(context.get());
        QVERIFY(!context->writerHolds());
        QCOMPARE(saved.size(), fails ? 0 : 1);
        QCOMPARE(context->saveError(), fails ? std::optional<QString>(QStringLiteral("disk full")) : std::nullopt);
        QCOMPARE(context->hasChanges(), fails || writtenAgain);
        // The content may leave memory only when the file has the same value. After a failure, or
        // with a newer value written, it must still be held, or the edit would be lost.
        QCOMPARE(document->holdsValue(Document::ContentColumn), fails || writtenAgain);
        if (writtenAgain)
            last = QStringLiteral("second|{\"v\":3}|two");
        QCOMPARE(document->content(), std::optional<QByteArray>(writtenAgain ? "{\"v\":3}" : "{\"v\":2}"));
        QVERIFY(context->save());
        QVERIFY(!context->saveError());
        QVERIFY(!context->hasChanges());
        QCOMPARE(storedDocuments(), QStringList{last});
        break;
    case DocumentEnd::savedWhileQueued:
        QVERIFY(context->save()); // stores the writer's save here first
        QVERIFY(!context->writerHolds());
        QCOMPARE(saved.size(), 1);
        QCOMPARE(storedDocuments(), QStringList{second});
        writer.runAll(); // finds it done
        break;
    // The braces end the helper's life inside the case. It keeps the writer in the middle of its
    // save while this thread calls save(), which must come back only when the document is stored.
    case DocumentEnd::savedWhileRunning: {
        const WriterMidway midway(writer, *context);
        QVERIFY(context->writerHolds());
        QVERIFY(context->save()); // waits for it
        QVERIFY(!context->writerHolds());
        QCOMPARE(saved.size(), 1);
        QCOMPARE(storedDocuments(), QStringList{second});
        break;
    }
    case DocumentEnd::contextEndWhileQueued:
        context.reset(); // stores it: an edit the window took as saved
        QCOMPARE(storedDocuments(), QStringList{second});
        writer.runAll(); // finds it done
        break;
    case DocumentEnd::contextEndWhileRunning: {
        const WriterMidway midway(writer, *context);
        context.reset();
        QCOMPARE(storedDocuments(), QStringList{second});
        break;
    }
    }
    // In the two cases where the context has already ended, this does nothing. In the others it
    // closes the store, so the final state is read from a file that no context is using.
    context.reset();
    QCOMPARE(storedDocuments(), QStringList{last});
    context = openStore();
    QVERIFY(context);
    const QList<Document *> documents = context->all<Document>();
    QCOMPARE(documents.size(), 1);
    QCOMPARE(documents.first()->title(), QStringLiteral("second"));
    QCOMPARE(documents.first()->plainText(), QStringLiteral("two"));
}

void StoreTest::writerSave_documentIsSavedHereWhen_data()
{
    QTest::addColumn<QString>("when");
    QTest::newRow("a participant takes rows") << QStringLiteral("participant");
    QTest::newRow("a participant has writes") << QStringLiteral("writes");
    QTest::newRow("the last save failed") << QStringLiteral("failed");
    QTest::newRow("a document inserted") << QStringLiteral("inserted");
    QTest::newRow("a document removed") << QStringLiteral("removed");
}

// A changed document can go to the writer, but not in these cases. The save must then be done here
// and completely: no job, nothing pending and no error left over, even where the save before it
// failed.
void StoreTest::writerSave_documentIsSavedHereWhen()
{
    QFETCH(QString, when);
    core::ManualExecutor writer;
    const core::ScopedExecutor scoped(&writer);
    auto context = openStore();
    QVERIFY(context);
    auto *document = newDocument(QStringLiteral("doc"));
    auto *other = newDocument(QStringLiteral("other"));
    context->insert(document);
    context->insert(other);
    QVERIFY(context->save());
    NotingParticipant participant;
    if (when == u"participant" || when == u"writes")
        QVERIFY(context->setSaveParticipant(&participant));
    // With lines of its own waiting, the participant has something to write even apart from the
    // rows.
    if (when == u"writes")
        participant.extra = QStringList{QStringLiteral("outbox")};
    // Leaves a save error behind. The next save is then made on this thread, so its result is
    // known at once and clears the error.
    if (when == u"failed") {
        document->setTitle(QStringLiteral("failed"));
        context->failNextSave();
        QVERIFY(!context->save());
    }
    document->setTitle(QStringLiteral("renamed"));
    if (when == u"inserted")
        context->insert(newDocument(QStringLiteral("new")));
    if (when == u"removed")
        context->remove(other);

    QVERIFY(context->saveOnWriter());
    QCOMPARE(writer.pendingCount(), 0);
    QVERIFY(!context->writerHolds());
    QVERIFY(!context->hasChanges());
    QVERIFY(!context->saveError());
    QStringList expected{QStringLiteral("renamed||"), QStringLiteral("other||")};
    if (when == u"inserted")
        expected.append(QStringLiteral("new||"));
    if (when == u"removed")
        expected.removeLast();
    QCOMPARE(storedDocuments(), expected);
    QVERIFY(context->setSaveParticipant(nullptr));
}

// The note says that the stored tasks match the stored content. As soon as newer content is handed
// over it no longer holds, although the file still has the old content and the old note; after the
// save the note must be gone from the file too.
void StoreTest::writerSave_documentWithTheWriterIsNotInStep()
{
    core::ManualExecutor writer;
    const core::ScopedExecutor scoped(&writer);
    auto context = openStore();
    QVERIFY(context);
    auto *document = newDocument(QStringLiteral("doc"));
    context->insert(document);
    document->setContent(QByteArray("{\"v\":1}"));
    QVERIFY(context->save());
    (void)insertTwenty(*context, document->id());
    context->noteTasksInStep(document, 20);
    QVERIFY(context->save());
    QVERIFY(context->storedTasksInStep().contains(document->id()));

    // Its content with the writer: the store's note is of the content before.
    document->setContent(QByteArray("{\"v\":2}"));
    QVERIFY(context->saveOnWriter());
    QVERIFY(context->writerHolds());
    QVERIFY(!context->storedTasksInStep().contains(document->id()));
    writer.run(0);
    QCoreApplication::sendPostedEvents(context.get());
    QVERIFY(!context->writerHolds());
    QVERIFY(!context->storedTasksInStep().contains(document->id()));
    QCOMPARE(storedInStep(), QStringList());
}

void StoreTest::writerSave_searchFindsTheDocumentsTextAsWritten_data()
{
    QTest::addColumn<qsizetype>("length");
    QTest::newRow("a short text, indexed by the writer") << qsizetype(40);
    QTest::newRow("a large text, left to the fill") << qsizetype(300 * 1024);
}

// Replaces the word "alpha" by a text starting with "omega" through the writer, then searches in a
// newly opened store. The new word must be found and the old one must not, whichever of the two
// ways the text took into the index.
void StoreTest::writerSave_searchFindsTheDocumentsTextAsWritten()
{
    QFETCH(qsizetype, length);
    core::ManualExecutor writer;
    const core::ScopedExecutor scoped(&writer);
    auto context = openStore();
    QVERIFY(context);
    auto *document = newDocument(QStringLiteral("doc"));
    context->insert(document);
    document->setPlainText(QStringLiteral("alpha"));
    QVERIFY(context->save());
    // The index may still be filling after a save, so the fill is completed before it is asked.
    // The same is done after the writer's save and after reopening.
    context->finishSearchIndexFill();
    // Noted now because the document object goes with the first context, and the searches after
    // reopening name the row by its key.
    const qint64 key = document->rowKey();
    QCOMPARE(context->storedDocumentsWithPlainTextContaining(QStringLiteral("alpha"), {key}), QSet<qint64>{key});

    QString text = QStringLiteral("omega ");
    // Pads the text to the length of the row, 40 characters or 300 KiB, without adding another
    // word that matches the search.
    text += QString(length - text.size(), u'x');
    document->setPlainText(text);
    QVERIFY(context->saveOnWriter());
    writer.run(0);
    QCoreApplication::sendPostedEvents(context.get());
    QVERIFY(!context->writerHolds());
    QVERIFY(!context->hasChanges());
    context->finishSearchIndexFill();
    // As another launch's search finds it, through the index.
    context.reset();
    context = openStore();
    QVERIFY(context);
    context->finishSearchIndexFill();
    QCOMPARE(context->storedDocumentsWithPlainTextContaining(QStringLiteral("omega"), {key}), QSet<qint64>{key});
    QCOMPARE(context->storedDocumentsWithPlainTextContaining(QStringLiteral("alpha"), {key}), QSet<qint64>());
}

// Three things are checked in turn: a refusal undoes the whole save, each save reports the rows it
// changed and how, and the participant's own writes can be stored without the rows.
void StoreTest::saveParticipant_writesInTheSaveTransaction()
{
    auto context = openStore();
    QVERIFY(context);
    NotingParticipant participant;
    QVERIFY(context->setSaveParticipant(&participant));
    QCOMPARE(participant.attached, 1);
    const auto noted = [this] {
        QStringList lines;
        withDatabase(storePath(), [&](QSqlDatabase &db) {
            QSqlQuery query(db);
            QVERIFY(query.exec(QStringLiteral("SELECT line FROM \"Noted\" ORDER BY rowid")));
            while (query.next())
                lines.append(query.value(0).toString());
        });
        return lines;
    };

    // A refused participant write rolls the rows back too; they stay pending.
    TolvuTask *task = newTask(uuid("00000000-0000-4000-8000-000000000001"), QStringLiteral("task"));
    context->insert(task);
    participant.failWrites = true;
    QVERIFY(!context->save());
    QVERIFY(context->hasChanges());
    QCOMPARE(participant.commits, 0);
    // The participant had inserted its line before it refused, so the empty table shows that this
    // line was rolled back with the rest.
    QCOMPARE(noted(), QStringList());
    participant.failWrites = false;
    QVERIFY(context->save());
    QCOMPARE(participant.commits, 1);
    QCOMPARE(noted(), QStringList{QStringLiteral("TolvuTask 00000000-0000-4000-8000-000000000001 i")});

    // Written, removed: the rows of each save, the removed one by its id.
    task->setTitle(QStringLiteral("renamed"));
    QVERIFY(context->save());
    context->remove(task);
    QVERIFY(context->save());
    QCOMPARE(noted().mid(1), (QStringList{QStringLiteral("TolvuTask 00000000-0000-4000-8000-000000000001 c"),
                                          QStringLiteral("TolvuTask 00000000-0000-4000-8000-000000000001 r")}));

    // Its own writes alone leave the rows pending and an injected save failure for the next save.
    context->insert(newDocument(QStringLiteral("doc")));
    // Arms a failure for the next save of rows. Storing the participant's lines alone must neither
    // be hit by it nor use it up: that call works, the save after it fails, and the one after that
    // goes through.
    context->failNextSave();
    participant.extra = QStringList{QStringLiteral("alone")};
    QVERIFY(context->saveParticipantWrites());
    QCOMPARE(noted().constLast(), QStringLiteral("alone"));
    QVERIFY(context->hasChanges());
    QVERIFY(!context->save());
    QVERIFY(context->save());
    QVERIFY(!context->hasChanges());

    // The eleven tables, the search index and the version stay as they are.
    withDatabase(storePath(), [&](QSqlDatabase &db) {
        QSqlQuery query(db);
        QVERIFY(query.exec(QStringLiteral("PRAGMA user_version")) && query.next());
        QCOMPARE(query.value(0).toInt(), kSchemaUserVersion);
        const std::optional<QStringList> tables = tolvu::testing::tableNames(db);
        QVERIFY(tables);
        // The participant's table is the one addition, listed after the store's own; its presence
        // changes neither the version nor the other tables.
        QCOMPARE(*tables, tolvu::testing::kStoreTables + tolvu::testing::kSearchIndexTables + tolvu::testing::kTasksInStepTables +
                              QStringList{QStringLiteral("Noted")});
    });
    // The participant is destroyed before the context, as it was declared later, so the context
    // must not keep a pointer to it.
    QVERIFY(context->setSaveParticipant(nullptr));
}

void StoreTest::objects_liveAsLongAsTheirContext_data()
{
    QTest::addColumn<QString>("path");
    QTest::newRow("context deleted") << QStringLiteral("context");
    QTest::newRow("removed and inserted again") << QStringLiteral("reinserted");
    QTest::newRow("moved to a second context") << QStringLiteral("moved");
    QTest::newRow("deleted by its holder") << QStringLiteral("deleted");
}

// A context deletes the objects it was given, once, whatever happened to them in between; a guarded
// pointer reads null from then on, and a watcher hears the object go.
void StoreTest::objects_liveAsLongAsTheirContext()
{
    QFETCH(QString, path);
    // Neither context is opened. Ownership and notifications work without a store behind them.
    auto first = std::make_unique<ModelContext>();
    auto second = std::make_unique<ModelContext>();
    TolvuTask *task = newTask(QUuid::createUuid(), QStringLiteral("held"));
    TolvuTask *other = newTask(QUuid::createUuid(), QStringLiteral("beside"));
    first->insert(task);
    first->insert(other);
    const ModelPointer<TolvuTask> guard = task;
    const ModelPointer<TolvuTask> otherGuard = other;
    // Copies and moves share what tells them the object went; a pointer made before any watcher.
    ModelPointer<TolvuTask> copied = guard;
    // The copy is made before anything watches the task, and is then moved from. The moved-to
    // pointer must be told of the end like the original, which the last checks confirm.
    ModelPointer<TolvuTask> moved = std::move(copied);
    QCOMPARE(moved.data(), task);
    bool heardGone = false;
    QObject::connect(task->notifier(), &QObject::destroyed, [&heardGone] { heardGone = true; });
    QSignalSpy writes(task->notifier(), &ModelNotifier::propertyChanged);
    task->setTitle(QStringLiteral("written"));
    QCOMPARE(writes.size(), 1);
    QCOMPARE(writes.at(0).at(0).toInt(), int(TolvuTask::TitleColumn));

    if (path == QLatin1String("reinserted")) {
        first->remove(task);
        first->insert(task);
        QCOMPARE(first->all<TolvuTask>().size(), 2);
    } else if (path == QLatin1String("moved")) {
        // The task is removed from the first context before it is given to the second, which then
        // owns it. When the first one ends, it deletes the other task and must leave this one
        // alone, or the second would delete it again.
        first->remove(task);
        second->insert(task);
        first.reset();
        QVERIFY(otherGuard.isNull());
        QCOMPARE(guard.data(), task);
        QCOMPARE(task->context(), second.get());
        QVERIFY(!heardGone);
        second.reset();
    } else if (path == QLatin1String("deleted")) {
        // A holder may delete the object itself once it has been removed from its context. The
        // context must then have dropped it: deleting the context later must not touch it, and its
        // list has just the other task left.
        first->remove(task);
        delete task;
        QVERIFY(guard.isNull());
        QVERIFY(heardGone);
        QCOMPARE(first->all<TolvuTask>().size(), 1);
    }
    // In the first two cases the task is still alive here and the guard must point to it; in the
    // other two it has been deleted, once by its second context and once by the test.
    QCOMPARE(guard.data(),
             path == QLatin1String("context") || path == QLatin1String("reinserted") ? task : nullptr);
    // Resetting a pointer that is already empty does nothing, so the cases that ended a context
    // earlier can share these lines.
    first.reset();
    second.reset();
    QVERIFY(guard.isNull());
    QVERIFY(otherGuard.isNull());
    QVERIFY(moved.isNull());
    QVERIFY(heardGone);
}

QTEST_GUILESS_MAIN(StoreTest)
#include "tst_store.moc"
