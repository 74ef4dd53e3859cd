// Document manager: creation and ownership, saves and their announcements, trash, workspaces, moves.
#include "../support/documentmanagerrig.h"

#include <lifecycle/documentmanager.h>

#include <core/clock.h>
#include <core/log.h>
#include <core/scheduler.h>
#include <core/uuid.h>
#include <model/accessgrant.h>
#include <model/document.h>
#include <model/invitation.h>
#include <model/modelcontext.h>
#include <model/workspace.h>

#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

using namespace tolvu;
using lifecycle::SaveOption;
using lifecycle::SaveOptions;
using model::AccessGrant;
using model::Document;
using model::Invitation;
using model::ModelContext;
using model::Workspace;
using namespace Qt::StringLiterals;

namespace {

// The text carries no offset, so fromString reads it as local time. "2024-01-31T12:00:00" comes
// out as 12:00 UTC whatever zone the machine is in.
QDateTime utc(const char *iso)
{
    QDateTime t = QDateTime::fromString(QString::fromLatin1(iso), Qt::ISODate);
    // This relabels the clock reading instead of converting it. toUTC() would turn 12:00 into
    // 11:00 on a machine on Central European winter time.
    t.setTimeSpec(Qt::UTC);
    return t;
}

// Handed to failFetch to pick the model whose fetch is to break, so that fetches of other models
// are not the target.
const int kDocumentModel = Document::staticSchema().index;

} // namespace

// The manager, context, clock, log and event list come from the rig base. Each private slot is a
// test, and a slot ending in _data fills the rows of the test it is named after. Tests share one
// pattern: insert fixture rows, call settle(), make the one call under test, then compare m_log
// and m_events exactly. A stray extra line or event therefore fails the test.
class TestDocumentManager final : public QObject, private testsupport::DocumentManagerRig
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void setModelContext_signalsOnlyOnChange();

    void createItem_ownership_data();
    void createItem_ownership();
    void createItem_failedSave_staysInsertedUnannounced_data();
    void createItem_failedSave_staysInsertedUnannounced();
    void createItem_withoutContext_returnsNone_data();
    void createItem_withoutContext_returnsNone();
    void createItem_withoutCoordinator_announcesNothing();

    void saveDocument_flagPairs_data();
    void saveDocument_flagPairs();
    void saveDocument_failedSave_postsAndSendsNothing();
    void saveDocument_withoutContext_printsMessage();
    void save_reportsFailureOnly();
    void failedSave_retriedUntilTheStoreTakesIt_data();
    void failedSave_retriedUntilTheStoreTakesIt();

    void moveToTrash_stampsAndAnnounces();
    void moveToTrash_again_renewsTrashDate();
    void moveToTrash_failedSave_putsBackAndAnnouncesNothing();
    void moveToTrash_many_data();
    void moveToTrash_many();
    void restoreFromTrash_data();
    void restoreFromTrash();
    void permanentlyDelete_removesForGoodAndAnnouncesIt();
    void permanentlyDelete_failedSave_printsFailure();
    void permanentlyDelete_many_oneSave();
    void emptyTrash_deletesOnlyTrashed();
    void emptyTrash_emptyTrash_stillSavesAndPrintsZero();
    void emptyTrash_failures_data();
    void emptyTrash_failures();
    void cleanupExpiredTrash_cutOff_data();
    void cleanupExpiredTrash_cutOff();
    void cleanupExpiredTrash_nothingExpired_neitherSavesNorPrints();
    void cleanupExpiredTrash_failures_data();
    void cleanupExpiredTrash_failures();

    void lookups_byIdText_data();
    void lookups_byIdText();

    void saveWorkspace_stampsPostsAndAnnounces();
    void saveWorkspace_failures();
    void deleteWorkspace_movesChildrenUpAndDetachesDocuments();
    void deleteWorkspace_root_childrenBecomeRoots();
    void deleteWorkspace_parentIsOwnDescendant_childEndsWithoutParent_data();
    void deleteWorkspace_parentIsOwnDescendant_childEndsWithoutParent();
    void deleteWorkspace_failedSave_announcesNothing();
    void deletion_fromTheServer_sameRuleNothingDirtyNothingAnnounced_data();
    void deletion_fromTheServer_sameRuleNothingDirtyNothingAnnounced();

    void moveDocument_notices_data();
    void moveDocument_notices();
    void moveDocument_withoutContext_changesInMemoryOnly();

    void accessGrantsForResource_listsGrantsOfResource();
    void removeAccessGrant_data();
    void removeAccessGrant();
    void invitationWithId_findsOrNone();

private:
    Document *addDocument(const QString &title, Workspace *workspace = nullptr);
    Workspace *addWorkspace(const QString &name, Workspace *parent = nullptr);
    // Events about a labelled object show its label in place of its id, so an expectation can read
    // "documentUpdated Notes". Objects the manager creates itself have no label, and their events
    // carry the id text.
    void label(const model::ModelObject *object, const QString &text) { m_labels.insert(object->id(), text); }
    // Belongs after the fixture setup and before the call under test. A change made before it is
    // already stored, a change made after it is still pending.
    void settle();
    std::unique_ptr<ModelContext> reopen() const;
    void recordSignals(lifecycle::DocumentManager *manager);
};

void TestDocumentManager::initTestCase()
{
    // The purge rows below assume Central European time with its daylight-saving changes.
    QCOMPARE(utc("2024-01-15T12:00:00").toLocalTime().offsetFromUtc(), 3600);
    // Summer time is checked as well as winter, because a fixed +1 h zone would pass the first
    // check and then fail the spring and autumn purge rows.
    QCOMPARE(utc("2024-07-15T12:00:00").toLocalTime().offsetFromUtc(), 7200);
}

// Qt Test runs this before every test and again for every data row, so no row sees the documents
// or events of another.
void TestDocumentManager::init()
{
    // The start time is a fixed instant, so a stamp can be compared for equality with
    // m_clock->now(). If the rig does not start, QVERIFY returns here and the manager is not
    // touched.
    QVERIFY(startRig(utc("2024-01-31T12:00:00")));
    recordSignals(m_manager.get());
}

// The manager's signals go into m_events, in order with the neighbours' announcements.
void TestDocumentManager::recordSignals(lifecycle::DocumentManager *manager)
{
    using lifecycle::DocumentManager;
    // The manager is also the context object of the connection, so the connection ends with it.
    // That matters for the short-lived managers some tests create on the stack.
    QObject::connect(manager, &DocumentManager::documentDidSave, manager,
                     [this] { m_events.append(QStringLiteral("documentDidSave")); });
    QObject::connect(manager, &DocumentManager::workspaceDidChange, manager,
                     [this] { m_events.append(QStringLiteral("workspaceDidChange")); });
    QObject::connect(manager, &DocumentManager::documentManagerDidRefresh, manager,
                     [this] { m_events.append(QStringLiteral("documentManagerDidRefresh")); });
}

void TestDocumentManager::cleanup()
{
    // Runs after every row, also after a failed one, so the next init() starts a rig from nothing.
    stopRig();
}

// Inserts the document but does not save it. The row stays pending until settle() or a save of the
// manager stores it, and some tests rely on that. The label is the title given here and does not
// follow a later setTitle().
Document *TestDocumentManager::addDocument(const QString &title, Workspace *workspace)
{
    auto *document = new Document(title, QString(), std::nullopt, QString(), workspace);
    m_ctx->insert(document);
    label(document, title);
    return document;
}

// Works like addDocument: inserted, labelled, not yet saved. A null parent makes a root workspace.
Workspace *TestDocumentManager::addWorkspace(const QString &name, Workspace *parent)
{
    auto *workspace = new Workspace(name, QStringLiteral("folder"), QStringLiteral("systemBlue"), parent);
    m_ctx->insert(workspace);
    label(workspace, name);
    return workspace;
}

// Stores the fixture rows and forgets what setting them up logged or emitted.
void TestDocumentManager::settle()
{
    // A failed QVERIFY in a helper returns from the helper alone. The calling test is marked as
    // failed but its body still runs on.
    QVERIFY(m_ctx->save().ok());
    m_log->clear();
    m_events.clear();
}

// Opens a second context on the same store file, so what it reads was really written and does not
// come from the memory of m_ctx. Objects in it are different pointers, so compare ids or titles
// with the first context, not addresses.
std::unique_ptr<ModelContext> TestDocumentManager::reopen() const
{
    auto ctx = std::make_unique<ModelContext>();
    // Callers check the result with QVERIFY before they use it, since a store that cannot be
    // opened gives a null pointer.
    if (!ctx->open(m_dir->filePath(QStringLiteral("store.sqlite"))).ok())
        return nullptr;
    return ctx;
}

// ---- Wiring ------------------------------------------------------------------------------------

void TestDocumentManager::setModelContext_signalsOnlyOnChange()
{
    // A new manager has no context, so setting a null one is no change and must stay silent.
    lifecycle::DocumentManager manager;
    recordSignals(&manager);
    QSignalSpy spy(&manager, &lifecycle::DocumentManager::modelContextChanged);
    manager.setModelContext(nullptr);
    QCOMPARE(spy.count(), 0);
    manager.setModelContext(m_ctx.get());
    // The second call with the same context must not signal again; the count of 1 below covers
    // both calls.
    manager.setModelContext(m_ctx.get());
    QCOMPARE(spy.count(), 1);
    // Configuring the manager is not a refresh of its content, so the counter is still at its
    // start value.
    QCOMPARE(manager.refreshTrigger(), 0);
}

// ---- Creation ----------------------------------------------------------------------------------

void TestDocumentManager::createItem_ownership_data()
{
    QTest::addColumn<bool>("workspace");
    QTest::addColumn<bool>("withAuthManager");
    QTest::addColumn<QString>("signedInUser");
    QTest::addColumn<bool>("forTeam");
    QTest::addColumn<bool>("expectUserOwner");

    // Five situations for two kinds give ten rows. The kind goes into the row name, because the
    // names would otherwise repeat.
    for (const bool workspace : {false, true}) {
        const char *kind = workspace ? "workspace" : "document";
        QTest::addRow("%s: signed in", kind) << workspace << true << "user-42" << false << true;
        QTest::addRow("%s: signed out", kind) << workspace << true << "" << false << false;
        QTest::addRow("%s: no authentication manager", kind) << workspace << false << "" << false << false;
        // An organization passed to the call wins over the signed-in user, so no user owner is
        // expected even though "user-42" is signed in.
        QTest::addRow("%s: team while signed in", kind) << workspace << true << "user-42" << true << false;
        QTest::addRow("%s: team while signed out", kind) << workspace << true << "" << true << false;
    }
}

// One body serves both kinds. Each branch checks what differs and collects owner, log line and
// event, which are then compared in one place by the same rules.
void TestDocumentManager::createItem_ownership()
{
    QFETCH(bool, workspace);
    QFETCH(bool, withAuthManager);
    QFETCH(QString, signedInUser);
    QFETCH(bool, forTeam);
    QFETCH(bool, expectUserOwner);

    if (!signedInUser.isEmpty())
        m_auth->userId = signedInUser;
    // Without an authentication manager the result has to equal that of a signed-out user: no
    // owner id, but the owner type "user".
    if (!withAuthManager)
        m_manager->setAuthManager(nullptr);
    // Given in upper case on purpose: the expected owner id below is in lower case, which pins the
    // text form that is stored.
    const QUuid team = QUuid::fromString(QStringLiteral("6F1C2A3B-4D5E-4F60-8A9B-0C1D2E3F4A5B"));
    const std::optional<QUuid> organization = forTeam ? std::optional<QUuid>(team) : std::nullopt;

    std::optional<QString> ownerId;
    QString ownerType;
    QString expectedLine;
    QString expectedEvent;
    if (workspace) {
        // The parent has to be stored and its traces cleared first, or the exact comparison of log
        // and events at the end would not be about the creation alone.
        Workspace *parent = addWorkspace(QStringLiteral("Parent"));
        settle();
        // The empty name is accepted as it is; creating a workspace does not demand one.
        Workspace *w = m_manager->createWorkspace(QString(), QStringLiteral("folder"), QStringLiteral("systemBlue"),
                                                  parent, organization);
        QVERIFY(w);
        QCOMPARE(w->parentWorkspace(), parent);
        // A new workspace starts out dirty, whereas a new document in the other branch does not.
        // Both are stored by the time the call returns.
        QVERIFY(w->isDirty());
        QCOMPARE(w->sortOrder(), 0);
        QCOMPARE(w->createdAt(), m_clock->now());
        ownerId = w->ownerId();
        ownerType = w->ownerType();
        expectedLine = QStringLiteral("✅ Created workspace: ") + core::uuidText(w->id());
        // The new object has no label, so the event is expected with its id. The same holds for
        // the document.
        expectedEvent = QStringLiteral("workspaceCreated ") + core::uuidText(w->id());
    } else {
        Document *d = m_manager->createDocument(QStringLiteral("Untitled"), nullptr, organization);
        QVERIFY(d);
        QVERIFY(!d->isDirty());
        QCOMPARE(d->title(), QStringLiteral("Untitled"));
        QCOMPARE(d->createdAt(), m_clock->now());
        ownerId = d->ownerId();
        ownerType = d->ownerType();
        expectedLine = QStringLiteral("✅ Created document: ") + core::uuidText(d->id());
        expectedEvent = QStringLiteral("documentCreated ") + core::uuidText(d->id());
    }

    if (forTeam) {
        // The owner id is the lower-case text without braces. A change of case here would break
        // comparisons with ids stored earlier.
        QCOMPARE(ownerId, std::optional<QString>(QStringLiteral("6f1c2a3b-4d5e-4f60-8a9b-0c1d2e3f4a5b")));
        QCOMPARE(ownerType, QStringLiteral("organization"));
    } else {
        // With nobody signed in the owner id is absent, not an empty string; the optional tells
        // the two apart.
        QCOMPARE(ownerId, expectUserOwner ? std::optional<QString>(signedInUser) : std::nullopt);
        QCOMPARE(ownerType, QStringLiteral("user"));
    }
    QCOMPARE(m_log->lines(), QStringList{expectedLine});
    // Creating posts nothing, not even "WorkspaceDidChange".
    QCOMPARE(m_events, QStringList{expectedEvent});
    // The creation itself saved the context. Callers need no extra save.
    QVERIFY(!m_ctx->hasChanges());
}

void TestDocumentManager::createItem_failedSave_staysInsertedUnannounced_data()
{
    QTest::addColumn<bool>("workspace");
    QTest::newRow("document") << false;
    QTest::newRow("workspace") << true;
}

// A null result does not mean that nothing happened: the new object stays in the context. Calling
// the create method again after a failure would therefore leave two objects.
void TestDocumentManager::createItem_failedSave_staysInsertedUnannounced()
{
    QFETCH(bool, workspace);
    // Makes one save fail with this text, which then has to come back at the end of the logged
    // line. Later saves work again.
    m_ctx->failNextSave(QStringLiteral("disk full"));
    if (workspace) {
        QCOMPARE(m_manager->createWorkspace(QStringLiteral("W"), QString(), QString()), nullptr);
        QCOMPARE(m_log->lines(), QStringList{QStringLiteral("❌ Failed to create workspace: disk full")});
        // The object is still there in memory although the caller got a null pointer.
        QCOMPARE(m_ctx->all<Workspace>().size(), 1);
    } else {
        QCOMPARE(m_manager->createDocument(QStringLiteral("D")), nullptr);
        QCOMPARE(m_log->lines(), QStringList{QStringLiteral("❌ Failed to create document: disk full")});
        QCOMPARE(m_ctx->all<Document>().size(), 1);
    }
    // Neither a signal nor an announcement may go out for something the store does not hold yet.
    QVERIFY(m_events.isEmpty());

    // The next save of any writer stores it.
    m_manager->save();
    // Read back through a fresh context, since the object was in the first one all along and would
    // prove nothing there.
    const auto stored = reopen();
    QVERIFY(stored);
    QCOMPARE(workspace ? stored->all<Workspace>().size() : stored->all<Document>().size(), 1);
}

void TestDocumentManager::createItem_withoutContext_returnsNone_data()
{
    // The two rows, document and workspace, are the same as for the failed save, so they are
    // shared.
    createItem_failedSave_staysInsertedUnannounced_data();
}

void TestDocumentManager::createItem_withoutContext_returnsNone()
{
    QFETCH(bool, workspace);
    // A manager of its own, with nothing configured. Its message still lands in m_log, which
    // collects lines from managers the rig did not create as well.
    lifecycle::DocumentManager manager;
    recordSignals(&manager);
    if (workspace)
        QCOMPARE(manager.createWorkspace(QStringLiteral("W"), QString(), QString()), nullptr);
    else
        QCOMPARE(manager.createDocument(QStringLiteral("D")), nullptr);
    // Both kinds give the same message, so a log reader cannot tell from it which creation was
    // refused.
    QCOMPARE(m_log->lines(), QStringList{QStringLiteral("❌ DocumentManager: No model context configured")});
}

void TestDocumentManager::createItem_withoutCoordinator_announcesNothing()
{
    // Replaces the rig's neighbour by none. The calls below must still succeed, because announcing
    // is an extra and no condition for saving.
    m_manager->setSyncCoordinator(nullptr);
    Document *d = m_manager->createDocument(QStringLiteral("D"));
    QVERIFY(d);
    QVERIFY(m_manager->saveDocument(d, SaveOption::Edit));
    QVERIFY(m_manager->createWorkspace(QStringLiteral("W"), QString(), QString()));
    // The single signal comes from saveDocument. The two creations post no signal, and without a
    // coordinator no "documentCreated" or "workspaceCreated" follows.
    QCOMPARE(m_events, QStringList{QStringLiteral("documentDidSave")});
    QVERIFY(!m_log->containsPrefix(QStringLiteral("🔄")));
}

// ---- Saving ------------------------------------------------------------------------------------

void TestDocumentManager::saveDocument_flagPairs_data()
{
    QTest::addColumn<SaveOptions>("options");
    QTest::addColumn<bool>("wasDirty");
    QTest::addColumn<bool>("expectStamped");
    QTest::addColumn<bool>("expectAnnounced");
    QTest::addColumn<QString>("expectedLine");

    // The flag in the line is the state after the save: a document that was clean reads "true" if
    // the save itself marked it.
    const QString clean = QStringLiteral("✅ Saved document: Notes (isDirty: false)");
    const QString dirty = QStringLiteral("✅ Saved document: Notes (isDirty: true)");
    QTest::newRow("silent: store only") << SaveOptions(SaveOption::StoreOnly) << false << false << false << clean;
    // A save without MarkDirty must not clear the flag either, or a change still waiting to be
    // sent would be forgotten.
    QTest::newRow("silent save keeps a dirty flag") << SaveOptions(SaveOption::StoreOnly) << true << false << false
                                                    << dirty;
    QTest::newRow("notifying without re-stamping") << SaveOptions(SaveOption::Notify) << false << false << true
                                                   << clean;
    // Edit is both flags in one: it stamps and marks like MarkDirty and announces like Notify.
    QTest::newRow("an edit: marking and notifying") << SaveOptions(SaveOption::Edit) << false << true << true
                                                    << dirty;
    QTest::newRow("marking but quiet") << SaveOptions(SaveOption::MarkDirty) << false << true << false << dirty;
}

// Checks each option on its own effect: marking dirty goes with a new updatedAt, notifying goes
// with the signal and the announcement, and the store is written in every row.
void TestDocumentManager::saveDocument_flagPairs()
{
    QFETCH(SaveOptions, options);
    QFETCH(bool, wasDirty);
    QFETCH(bool, expectStamped);
    QFETCH(bool, expectAnnounced);
    QFETCH(QString, expectedLine);

    Document *d = addDocument(QStringLiteral("Notes"));
    d->setIsDirty(wasDirty);
    settle();
    // The clock stands still until it is moved by hand, so this is also the time the document was
    // inserted with.
    const QDateTime created = m_clock->now();
    // One minute on, so that a new stamp differs from the old one. With an unmoved clock both
    // outcomes of the updatedAt check would look the same.
    m_clock->advance(60'000);
    d->setWordCount(7); // a pending change that the save stores

    QVERIFY(m_manager->saveDocument(d, options));

    QCOMPARE(d->updatedAt(), expectStamped ? m_clock->now() : created);
    // The flag can be set by a save but not cleared by it. For example, a dirty document saved
    // with StoreOnly stays dirty, and a clean one saved with Edit becomes dirty.
    QCOMPARE(d->isDirty(), wasDirty || options.testFlag(SaveOption::MarkDirty));
    QVERIFY(!m_ctx->hasChanges());
    QCOMPARE(m_log->lines(), QStringList{expectedLine});
    // The local signal comes before the announcement to the neighbours, and the list comparison
    // holds that order.
    const QStringList announced{QStringLiteral("documentDidSave"), QStringLiteral("documentUpdated Notes")};
    QCOMPARE(m_events, expectAnnounced ? announced : QStringList());
}

// The marking is done before the save and is not taken back when the save fails. moveToTrash
// differs here: it puts the old values back.
void TestDocumentManager::saveDocument_failedSave_postsAndSendsNothing()
{
    Document *d = addDocument(QStringLiteral("Notes"));
    settle();
    m_ctx->failNextSave(QStringLiteral("locked"));
    QVERIFY(!m_manager->saveDocument(d, SaveOption::Edit));
    QCOMPARE(m_log->lines(), QStringList{QStringLiteral("❌ Failed to save document: locked")});
    QVERIFY(m_events.isEmpty());
    QVERIFY(d->isDirty()); // the marking stays for the next save
    QVERIFY(m_ctx->hasChanges());
}

void TestDocumentManager::saveDocument_withoutContext_printsMessage()
{
    Document *d = addDocument(QStringLiteral("Notes"));
    settle();
    // The document lives in the rig's context, but this manager has none, so there is nothing it
    // could save to.
    lifecycle::DocumentManager manager;
    recordSignals(&manager);
    QVERIFY(!manager.saveDocument(d, SaveOption::Edit));
    QCOMPARE(m_log->lines(), QStringList{QStringLiteral("❌ DocumentManager.save: No model context configured!")});
    QVERIFY(m_events.isEmpty());
}

void TestDocumentManager::save_reportsFailureOnly()
{
    Document *d = addDocument(QStringLiteral("Notes"));
    // A plain save stores the pending insert and stays silent on success: no line, no signal, no
    // announcement.
    m_manager->save();
    QVERIFY(!m_ctx->hasChanges());
    QVERIFY(m_log->lines().isEmpty());

    d->setTitle(QStringLiteral("Renamed"));
    m_ctx->failNextSave(QStringLiteral("locked"));
    m_manager->save();
    QCOMPARE(m_log->lines(), QStringList{QStringLiteral("❌ Failed to save context: locked")});

    lifecycle::DocumentManager unconfigured;

    recordSignals(&unconfigured);
    // Without a context save() does nothing and says nothing, unlike saveDocument, which logs a
    // message. The count of 1 is the line from the failure before.
    unconfigured.save();
    QCOMPARE(m_log->lines().size(), 1);
    QVERIFY(m_events.isEmpty());
}

// Chooses the call whose first save is refused in the retry test. The two saves differ in their
// option: Notify owes an announcement afterwards, StoreOnly does not.
enum class FailedOperation { NotifyingSave, SilentSave, NewWorkspace, PermanentDelete, EmptyTrash, TrashPurge };

// Both lists describe the state after the retry that works, not the first failure. What they
// contain is what the failed call still owed.
void TestDocumentManager::failedSave_retriedUntilTheStoreTakesIt_data()
{
    QTest::addColumn<FailedOperation>("operation");
    QTest::addColumn<QStringList>("linesOnceStored");
    QTest::addColumn<QStringList>("eventsOnceStored");
    // The announcement a failed notifying save owed comes once the change is stored.
    QTest::newRow("notifying document save")
        << FailedOperation::NotifyingSave << QStringList{QStringLiteral("✅ Saved document: Renamed (isDirty: false)")}
        << QStringList{QStringLiteral("documentDidSave"), QStringLiteral("documentUpdated Notes")};
    // Nothing was to be announced, so the late success passes without a line or an event.
    QTest::newRow("silent document save") << FailedOperation::SilentSave << QStringList() << QStringList();
    // The workspace gets stored, but its creation is not announced later; a caller who got a null
    // pointer hears no more about it.
    QTest::newRow("new workspace") << FailedOperation::NewWorkspace << QStringList() << QStringList();
    // So does the deletion of a document for good: unannounced, the registry would bring it back.
    const QStringList deleted{u"documentDeletedPermanently Notes"_s};
    // The three ways to delete for good owe the same announcement, and none of them logs its usual
    // success line when the retry stores the deletion.
    QTest::newRow("permanent delete") << FailedOperation::PermanentDelete << QStringList() << deleted;
    QTest::newRow("empty trash") << FailedOperation::EmptyTrash << QStringList() << deleted;
    QTest::newRow("trash purge") << FailedOperation::TrashPurge << QStringList() << deleted;
}

// Walks through one failure in stages: the first save is refused, the retry is refused too, the
// store accepts writes again, the next retry succeeds, and no further retry is left. Time moves
// only through scheduler.advance(), so no real waiting takes place.
void TestDocumentManager::failedSave_retriedUntilTheStoreTakesIt()
{
    QFETCH(FailedOperation, operation);
    QFETCH(QStringList, linesOnceStored);
    QFETCH(QStringList, eventsOnceStored);
    // Timers run on this scheduler and the rig's clock instead of the event loop, which lets the
    // test stop one millisecond before a retry is due.
    core::ManualScheduler scheduler(m_clock.get());
    core::ScopedScheduler scopedScheduler(&scheduler);
    // The manager's retry is timed on this scheduler, so the manager goes first, however the test ends.
    const auto dropManager = qScopeGuard([this] { m_manager.reset(); });
    Document *d = addDocument(QStringLiteral("Notes"));
    if (operation == FailedOperation::EmptyTrash || operation == FailedOperation::TrashPurge) {
        d->setIsTrashed(true);
        // 31 days lie beyond the 30 days the purge allows, so cleanupExpiredTrash picks the
        // document up. emptyTrash would take it without a date as well.
        d->setTrashedAt(m_clock->now().addDays(-31));
    }
    settle();
    // The store refuses every write until this is lifted. failNextSave would not do here, because
    // it lets the first retry succeed.
    QVERIFY(m_ctx->setRefusesWrites(true));

    // The text comes from SQLite. It has to reach the caller's status and the log unchanged.
    const QString readOnly = QStringLiteral("attempt to write a readonly database");
    if (operation == FailedOperation::NewWorkspace) {
        QCOMPARE(m_manager->createWorkspace(QStringLiteral("Field notes"), QString(), QString()), nullptr);
    } else if (operation == FailedOperation::PermanentDelete) {
        m_manager->permanentlyDelete(d);
    } else if (operation == FailedOperation::EmptyTrash || operation == FailedOperation::TrashPurge) {
        if (operation == FailedOperation::EmptyTrash)
            m_manager->emptyTrash();
        else
            m_manager->cleanupExpiredTrash();
    } else {
        // The title changes but the label does not. That is why the rows expect "Renamed" in the
        // log line and "Notes" in the event.
        d->setTitle(QStringLiteral("Renamed"));
        const core::Status status = m_manager->saveDocument(
            d, operation == FailedOperation::NotifyingSave ? SaveOption::Notify : SaveOption::StoreOnly);
        QVERIFY(!status);
        QCOMPARE(status.error(), readOnly);
    }
    // One failure gives one line, whichever operation it was. The wording differs by operation, so
    // just the common beginning is compared.
    QCOMPARE(m_log->lines().size(), 1);
    QVERIFY(m_log->lines().constFirst().startsWith(QStringLiteral("❌ Failed to ")));
    // The context keeps the error while the change is unsaved, so it can be asked for after the
    // call has returned.
    QVERIFY(m_ctx->saveError());
    m_events.removeAll(u"documentManagerDidRefresh"_s); // the trash changed in memory
    QVERIFY(m_events.isEmpty());

    // Still refused: tried again, reported, nothing announced.
    m_log->clear();
    scheduler.advance(lifecycle::DocumentManager::saveRetryDelayMs);
    // A retry saves the whole context and not one object, so its message is the general one and
    // names no operation.
    QCOMPARE(m_log->lines(), QStringList{QStringLiteral("❌ Failed to save context: ") + readOnly});
    QVERIFY(m_events.isEmpty());

    QVERIFY(m_ctx->setRefusesWrites(false));
    m_log->clear();
    // The refused retry has set up the next one a full delay later. One millisecond short of it
    // the change must still be pending.
    scheduler.advance(lifecycle::DocumentManager::saveRetryDelayMs - 1);
    QVERIFY(m_ctx->hasChanges());
    scheduler.advance(1);
    QVERIFY(!m_ctx->hasChanges());
    // A save that works clears the remembered error, so the error does not outlive its cause.
    QCOMPARE(m_ctx->saveError(), std::nullopt);
    QCOMPARE(m_log->lines(), linesOnceStored);
    QCOMPARE(m_events, eventsOnceStored);

    // Nothing is tried once the store took it.
    scheduler.advance(4 * lifecycle::DocumentManager::saveRetryDelayMs);
    QCOMPARE(m_log->lines(), linesOnceStored);
    // No timer may be left behind. A retry that kept renewing itself would show here even if it
    // logged nothing.
    QCOMPARE(scheduler.pendingCount(), 0);
    const auto stored = reopen();
    QVERIFY(stored);
    // Checks in the store that the original intent arrived: the workspace exists, the deleted
    // document is gone, or the title is the new one.
    if (operation == FailedOperation::NewWorkspace)
        QCOMPARE(stored->all<Workspace>().size(), 1);
    else if (operation == FailedOperation::PermanentDelete || operation == FailedOperation::EmptyTrash
             || operation == FailedOperation::TrashPurge)
        QVERIFY(stored->all<Document>().isEmpty());
    else
        QCOMPARE(stored->all<Document>().constFirst()->title(), QStringLiteral("Renamed"));
}

// ---- Trash -------------------------------------------------------------------------------------

void TestDocumentManager::moveToTrash_stampsAndAnnounces()
{
    Document *d = addDocument(QStringLiteral("Notes"));
    settle();
    // Five seconds on, so that the trash date and updatedAt cannot be mistaken for the time of
    // creation.
    m_clock->advance(5'000);
    m_manager->moveToTrash(d);
    QVERIFY(d->isTrashed());
    QCOMPARE(d->trashedAt(), std::optional<QDateTime>(m_clock->now()));
    QCOMPARE(d->updatedAt(), m_clock->now());
    QVERIFY(d->isDirty());
    QVERIFY(!m_ctx->hasChanges());
    // Success is silent here, unlike restoreFromTrash and the permanent deletions, which log a
    // line.
    QVERIFY(m_log->lines().isEmpty());
    // The refresh comes last, when the document is already saved and announced, so a list that
    // reloads on it sees the final state.
    QCOMPARE(m_events, (QStringList{QStringLiteral("documentDidSave"), QStringLiteral("documentUpdated Notes"),
                                    QStringLiteral("documentManagerDidRefresh")}));
}

void TestDocumentManager::moveToTrash_again_renewsTrashDate()
{
    Document *d = addDocument(QStringLiteral("Notes"));
    settle();
    m_manager->moveToTrash(d);
    // 86,400,000 ms are 24 hours.
    m_clock->advance(86'400'000);
    m_manager->moveToTrash(d);
    // The date is that of the latest move, so trashing a document again starts its 30 days anew.
    QCOMPARE(d->trashedAt(), std::optional<QDateTime>(m_clock->now()));
}

void TestDocumentManager::moveToTrash_failedSave_putsBackAndAnnouncesNothing()
{
    Document *d = addDocument(QStringLiteral("Notes"));
    settle();
    // Taken before the clock moves, to show that the stamp is really put back and not merely left
    // near the old value.
    const QDateTime created = d->updatedAt();
    m_clock->advance(5'000);
    m_ctx->failNextSave(QStringLiteral("locked"));
    m_manager->moveToTrash(d);
    // All four fields the move touches return to their old values: trashed flag, trash date,
    // updatedAt and dirty flag. A later save therefore cannot carry out a move that was reported
    // as failed.
    QVERIFY(!d->isTrashed());
    QVERIFY(!d->trashedAt());
    QCOMPARE(d->updatedAt(), created);
    QVERIFY(!d->isDirty());
    QCOMPARE(m_log->lines(), QStringList{QStringLiteral("❌ Failed to move to trash: locked")});
    // The document is back as it was, yet the context still reports the failed save until one
    // succeeds.
    QCOMPARE(m_ctx->saveError(), std::optional<QString>(QStringLiteral("locked")));
    // The refresh goes out even so, because lists may have to redraw the document that came back.
    QCOMPARE(m_events, QStringList{QStringLiteral("documentManagerDidRefresh")});

    lifecycle::DocumentManager unconfigured;

    recordSignals(&unconfigured);
    Document *other = addDocument(QStringLiteral("Other"));
    // Without a context the call leaves the document alone and logs nothing; the count below is
    // still the one line from before.
    unconfigured.moveToTrash(other);
    QVERIFY(!other->isTrashed());
    QCOMPARE(m_log->lines().size(), 1);
}

// A selection goes to the trash with one save; a failed save leaves every document as it was,
// a trashed one with its old trash date, and a later save stores none of the move.
void TestDocumentManager::moveToTrash_many_data()
{
    QTest::addColumn<bool>("saveFails");
    QTest::newRow("saved") << false;
    QTest::newRow("failed save puts every document back") << true;
}

// The four documents cover the starting states: clean, dirty, already trashed, and one outside the
// selection that must stay untouched.
void TestDocumentManager::moveToTrash_many()
{
    QFETCH(bool, saveFails);
    Document *a = addDocument(QStringLiteral("A"));
    Document *b = addDocument(QStringLiteral("B"));
    Document *earlier = addDocument(QStringLiteral("Earlier"));
    Document *kept = addDocument(QStringLiteral("Kept"));
    earlier->setIsTrashed(true);
    earlier->setTrashedAt(m_clock->now());
    // The clock has not moved since the line above, so this is the earlier trash date that a
    // failed move has to bring back.
    const QDateTime trashedBefore = m_clock->now();
    settle();
    // Set after settle(), so the flag is pending when the move begins. Putting back must return it
    // to true here and to false for the clean document.
    b->setIsDirty(true); // an edit not yet stored
    m_clock->advance(60'000);
    const QDateTime now = m_clock->now();

    // Counts finished saves, which shows that a selection is not stored document by document.
    QSignalSpy saves(m_ctx.get(), &ModelContext::saved);
    if (saveFails)
        m_ctx->failNextSave(QStringLiteral("disk full"));
    // The list holds one document twice and a null pointer. The repeated one is handled once and
    // the null is skipped, as the event list further down shows.
    m_manager->moveToTrash(QList<Document *>{a, b, earlier, a, nullptr});

    QCOMPARE(saves.count(), saveFails ? 0 : 1);
    QVERIFY(!kept->isTrashed());
    if (saveFails) {
        QVERIFY(!a->isTrashed() && !b->isTrashed() && earlier->isTrashed());
        QVERIFY(!a->trashedAt() && !b->trashedAt());
        // Not cleared and not the new time: each document gets back its own former date.
        QCOMPARE(earlier->trashedAt(), std::optional<QDateTime>(trashedBefore));
        QVERIFY(!a->isDirty());
        QVERIFY(b->isDirty());
        QVERIFY(a->updatedAt() < now && b->updatedAt() < now && earlier->updatedAt() < now);
        QCOMPARE(m_log->lines(), QStringList{u"❌ Failed to move to trash: disk full"_s});
        QCOMPARE(m_events, QStringList{u"documentManagerDidRefresh"_s});
        // The crucial step for the failed row. If the move were merely hidden and not undone, this
        // save would write it, and the store check at the end would find A and B trashed.
        m_manager->save(); // what the failed save left pending
    } else {
        for (Document *d : {a, b, earlier}) {
            QVERIFY(d->isTrashed());
            QCOMPARE(d->trashedAt(), std::optional<QDateTime>(now));
            QCOMPARE(d->updatedAt(), now);
            QVERIFY(d->isDirty());
        }
        QVERIFY(m_log->lines().isEmpty());
        // Each document has its signal directly followed by its announcement, in the order of the
        // selection. The refresh follows once for the whole list.
        QCOMPARE(m_events, (QStringList{u"documentDidSave"_s, u"documentUpdated A"_s, u"documentDidSave"_s,
                                        u"documentUpdated B"_s, u"documentDidSave"_s, u"documentUpdated Earlier"_s,
                                        u"documentManagerDidRefresh"_s}));
    }
    const auto stored = reopen();
    QVERIFY(stored);
    QStringList trashed;
    for (const Document *d : stored->all<Document>()) {
        if (d->isTrashed())
            trashed << d->title();
    }
    // The order in which the store returns rows does not matter here, so the titles are sorted
    // before they are compared.
    trashed.sort();
    QCOMPARE(trashed, saveFails ? QStringList{u"Earlier"_s} : (QStringList{u"A"_s, u"B"_s, u"Earlier"_s}));
}

void TestDocumentManager::restoreFromTrash_data()
{
    QTest::addColumn<QString>("situation");
    QTest::addColumn<QStringList>("expectedLines");
    QTest::addColumn<QStringList>("expectedEvents");

    const QString refresh = QStringLiteral("documentManagerDidRefresh");
    // Two lines are expected because restoring goes through the ordinary document save, which logs
    // its own result first.
    QTest::newRow("saved") << "saved"
                           << QStringList{u"✅ Saved document: Notes (isDirty: true)"_s, u"♻️ Restored from trash: Notes"_s}
                           << QStringList{u"documentDidSave"_s, u"documentUpdated Notes"_s, refresh};
    QTest::newRow("failed save reports the failure, not a restore")
        << "failed"
        << QStringList{u"❌ Failed to save document: locked"_s, u"❌ Failed to restore from trash: locked"_s}
        << QStringList{refresh};
    QTest::newRow("no context reports the failure, not a restore")
        << "no context"
        << QStringList{u"❌ DocumentManager.save: No model context configured!"_s,
                       u"❌ Failed to restore from trash: No model context configured"_s}
        << QStringList{refresh};
}

// Unlike moveToTrash, a restore that cannot be saved is not undone in memory. The document stays
// out of the trash and dirty, and the log reports the failure.
void TestDocumentManager::restoreFromTrash()
{
    QFETCH(QString, situation);
    QFETCH(QStringList, expectedLines);
    QFETCH(QStringList, expectedEvents);

    Document *d = addDocument(QStringLiteral("Notes"));
    settle();
    m_manager->moveToTrash(d);
    // moveToTrash marked the document dirty. Clearing the flag first makes sure that the check
    // below sees the marking done by the restore.
    d->setIsDirty(false);
    settle();
    m_clock->advance(60'000);

    if (situation == u"failed")
        m_ctx->failNextSave(QStringLiteral("locked"));
    // The document itself stays valid, since the rig still holds the context it belongs to. The
    // manager alone loses access.
    if (situation == u"no context")
        m_manager->setModelContext(nullptr);
    m_manager->restoreFromTrash(d);

    // The flags change in memory in every case.
    QVERIFY(!d->isTrashed());
    QVERIFY(!d->trashedAt());
    QVERIFY(d->isDirty());
    if (situation == u"saved")
        QCOMPARE(d->updatedAt(), m_clock->now());
    QCOMPARE(m_log->lines(), expectedLines);
    QCOMPARE(m_events, expectedEvents);
}

void TestDocumentManager::permanentlyDelete_removesForGoodAndAnnouncesIt()
{
    Document *d = addDocument(QStringLiteral("Old notes"));
    addDocument(QStringLiteral("Kept"));
    settle();
    m_manager->moveToTrash(d);
    // Clears the events of the trashing, so that the list below holds those of the deletion alone.
    settle();
    m_manager->permanentlyDelete(d);
    // The object can still be asked after its deletion, and isRemoved() is how a holder of the
    // pointer finds out.
    QVERIFY(d->isRemoved());
    QCOMPARE(m_log->lines(), QStringList{QStringLiteral("🔥 Permanently deleted: Old notes")});
    // The announcement comes before the refresh. No "documentDidSave" is posted, as there is no
    // document left to have been saved.
    QCOMPARE(m_events, (QStringList{u"documentDeletedPermanently Old notes"_s, u"documentManagerDidRefresh"_s}));
    const auto stored = reopen();
    QVERIFY(stored);
    QCOMPARE(stored->all<Document>().size(), 1);
    QCOMPARE(stored->all<Document>().first()->title(), QStringLiteral("Kept"));
}

// Unlike a failed move to the trash, a failed deletion is not taken back in memory.
void TestDocumentManager::permanentlyDelete_failedSave_printsFailure()
{
    Document *d = addDocument(QStringLiteral("Old notes"));
    settle();
    m_ctx->failNextSave(QStringLiteral("locked"));
    m_manager->permanentlyDelete(d);
    QCOMPARE(m_log->lines(), QStringList{QStringLiteral("❌ Failed to permanently delete: locked")});
    QVERIFY(m_ctx->all<Document>().isEmpty()); // gone in memory; stored by the next save

    lifecycle::DocumentManager unconfigured;

    recordSignals(&unconfigured);
    // Without a context nothing is deleted or logged, so the line count stays at 1.
    unconfigured.permanentlyDelete(addDocument(QStringLiteral("Other")));
    QCOMPARE(m_log->lines().size(), 1);
}

// The trash list's deletion of many: one save, each announced, the lists told once.
void TestDocumentManager::permanentlyDelete_many_oneSave()
{
    Document *a = addDocument(QStringLiteral("A"));
    Document *b = addDocument(QStringLiteral("B"));
    addDocument(QStringLiteral("Kept"));
    a->setIsTrashed(true);
    b->setIsTrashed(true);
    settle();
    QSignalSpy saves(m_ctx.get(), &ModelContext::saved);
    // The first document is listed twice, but it is deleted, logged and announced once. Two
    // deletions of one object would give a third line.
    m_manager->permanentlyDelete(QList<Document *>{a, b, a});
    QCOMPARE(saves.count(), 1);
    QCOMPARE(m_log->lines(), (QStringList{u"🔥 Permanently deleted: A"_s, u"🔥 Permanently deleted: B"_s}));
    QCOMPARE(m_events, (QStringList{u"documentDeletedPermanently A"_s, u"documentDeletedPermanently B"_s,
                                    u"documentManagerDidRefresh"_s}));
    const auto stored = reopen();
    QVERIFY(stored);
    QCOMPARE(stored->all<Document>().size(), 1);
}

void TestDocumentManager::emptyTrash_deletesOnlyTrashed()
{
    Document *a = addDocument(QStringLiteral("A"));
    Document *b = addDocument(QStringLiteral("B"));
    addDocument(QStringLiteral("Kept"));
    a->setIsTrashed(true);
    b->setIsTrashed(true); // without a trash date: still emptied
    a->setTrashedAt(m_clock->now());
    settle();

    // Works from the trashed flag, not the date: the document without a trash date is deleted too,
    // and the one not in the trash stays.
    m_manager->emptyTrash();
    // One line with the total, where permanentlyDelete logs a line for each title.
    QCOMPARE(m_log->lines(), QStringList{QStringLiteral("🔥 Emptied trash: 2 documents permanently deleted")});
    // Each deleted document is announced, in no particular order, before the refresh.
    QCOMPARE(m_events.size(), 3);
    QCOMPARE(m_events.constLast(), u"documentManagerDidRefresh"_s);
    // Sorting the two deletions keeps the test from depending on the order of the fetch.
    QStringList deletions = m_events.mid(0, 2);
    deletions.sort();
    QCOMPARE(deletions, (QStringList{u"documentDeletedPermanently A"_s, u"documentDeletedPermanently B"_s}));
    const auto stored = reopen();
    QVERIFY(stored);
    QCOMPARE(stored->all<Document>().size(), 1);
    QCOMPARE(stored->all<Document>().first()->title(), QStringLiteral("Kept"));
}

void TestDocumentManager::emptyTrash_emptyTrash_stillSavesAndPrintsZero()
{
    Document *d = addDocument(QStringLiteral("Kept"));
    settle();
    // A pending change unrelated to the trash. That it is stored afterwards shows that the save
    // takes place even with nothing to delete.
    d->setTitle(QStringLiteral("Renamed"));
    m_manager->emptyTrash();
    QVERIFY(!m_ctx->hasChanges());
    QCOMPARE(m_log->lines(), QStringList{QStringLiteral("🔥 Emptied trash: 0 documents permanently deleted")});
}

void TestDocumentManager::emptyTrash_failures_data()
{
    QTest::addColumn<bool>("failFetch");
    QTest::addColumn<QStringList>("expectedEvents");
    // Without the list of trashed documents nothing has changed, so not even a refresh goes out.
    QTest::newRow("failed fetch deletes nothing") << true << QStringList();
    // The deletion is announced once a later save has stored it (failedSave_retriedUntilTheStoreTakesIt).
    QTest::newRow("failed save") << false << QStringList{u"documentManagerDidRefresh"_s};
}

// The two failures leave different states: after a failed fetch the document is untouched, after a
// failed save it is already removed in memory. The log line is the same for both.
void TestDocumentManager::emptyTrash_failures()
{
    QFETCH(bool, failFetch);
    QFETCH(QStringList, expectedEvents);
    Document *d = addDocument(QStringLiteral("A"));
    d->setIsTrashed(true);
    settle();
    if (failFetch)
        m_ctx->failFetch(kDocumentModel, 1, QStringLiteral("broken"));
    else
        m_ctx->failNextSave(QStringLiteral("broken"));
    m_manager->emptyTrash();
    QCOMPARE(m_log->lines(), QStringList{QStringLiteral("❌ Failed to empty trash: broken")});
    QCOMPARE(d->isRemoved(), !failFetch);
    QCOMPARE(m_events, expectedEvents);
}

void TestDocumentManager::cleanupExpiredTrash_cutOff_data()
{
    QTest::addColumn<QDateTime>("now");
    QTest::addColumn<QDateTime>("trashedAt");
    QTest::addColumn<bool>("expectPurged");

    // Winter, no clock change in between: the cut-off is 2024-01-01 13:00 local = 12:00 UTC.
    const QDateTime winter = utc("2024-01-31T12:00:00");
    // The comparison is strict: a date before the cut-off is purged, a date equal to it is kept.
    // 11:59:59 is one second before 12:00:00 and goes.
    QTest::newRow("30 days and 1 s ago: purged") << winter << utc("2024-01-01T11:59:59") << true;
    QTest::newRow("exactly at the cut-off: kept") << winter << utc("2024-01-01T12:00:00") << false;
    QTest::newRow("1 s inside the 30 days: kept") << winter << utc("2024-01-01T12:00:01") << false;
    QTest::newRow("a year ago: purged") << winter << utc("2023-01-31T12:00:00") << true;

    // Spring forward on 2024-03-31: now is 12:00 CEST, the cut-off 2024-03-16 12:00 CET = 11:00 UTC,
    // an hour later than 30 x 86400 s before.
    const QDateTime spring = utc("2024-04-15T10:00:00");
    QTest::newRow("spring: 1 s before the calendar cut-off: purged") << spring << utc("2024-03-16T10:59:59") << true;
    QTest::newRow("spring: at the calendar cut-off: kept") << spring << utc("2024-03-16T11:00:00") << false;
    // Counting 30 x 86400 s back from 10:00 UTC on 15 April gives 10:00 UTC on 16 March, and 10:30
    // would be kept. The calendar cut-off is 11:00 UTC, so 10:30 is purged.
    QTest::newRow("spring: within the hour plain seconds would keep: purged")
        << spring << utc("2024-03-16T10:30:00") << true;

    // Fall back on 2024-10-27: now is 12:00 CET, the cut-off 2024-10-11 12:00 CEST = 10:00 UTC,
    // an hour earlier than 30 x 86400 s before.
    const QDateTime autumn = utc("2024-11-10T11:00:00");
    QTest::newRow("autumn: 1 s before the calendar cut-off: purged") << autumn << utc("2024-10-11T09:59:59") << true;
    QTest::newRow("autumn: at the calendar cut-off: kept") << autumn << utc("2024-10-11T10:00:00") << false;
    // Plain seconds would put the cut-off at 11:00 UTC on 11 October and purge 10:30. The calendar
    // cut-off is 10:00 UTC, so the document still has its full 30 days and is kept.
    QTest::newRow("autumn: within the hour plain seconds would purge: kept")
        << autumn << utc("2024-10-11T10:30:00") << false;
}

void TestDocumentManager::cleanupExpiredTrash_cutOff()
{
    QFETCH(QDateTime, now);
    QFETCH(QDateTime, trashedAt);
    QFETCH(bool, expectPurged);

    Document *d = addDocument(QStringLiteral("Trashed"));
    d->setIsTrashed(true);
    d->setTrashedAt(trashedAt);
    // Without a date nobody can say when its time is up, so the purge leaves it in place.
    // emptyTrash does delete such a document.
    Document *undated = addDocument(QStringLiteral("Trashed without date"));
    undated->setIsTrashed(true);
    Document *restored = addDocument(QStringLiteral("Not trashed, stale date"));
    // Far older than any cut-off used here, yet the document is not in the trash. The purge must
    // look at the flag as well as at the date.
    restored->setTrashedAt(utc("2000-01-01T00:00:00"));
    settle();
    // Moved after the fixtures are stored, so the row's time governs the purge and not the setup.
    m_clock->set(now);

    m_manager->cleanupExpiredTrash();

    QCOMPARE(d->isRemoved(), expectPurged);
    QVERIFY(!undated->isRemoved());
    QVERIFY(!restored->isRemoved());
    if (expectPurged) {
        QCOMPARE(m_log->lines(), QStringList{QStringLiteral("🧹 Cleaned up 1 expired documents from trash")});
        QCOMPARE(m_events, (QStringList{u"documentDeletedPermanently Trashed"_s, u"documentManagerDidRefresh"_s}));
        const auto stored = reopen();
        QVERIFY(stored);
        // The undated and the restored document are left out of the three.
        QCOMPARE(stored->all<Document>().size(), 2);
    } else {
        // Nothing expired means complete silence, without a line that counts zero.
        QVERIFY(m_log->lines().isEmpty());
        QVERIFY(m_events.isEmpty());
    }
}

void TestDocumentManager::cleanupExpiredTrash_nothingExpired_neitherSavesNorPrints()
{
    Document *d = addDocument(QStringLiteral("Recent"));
    d->setIsTrashed(true);
    d->setTrashedAt(m_clock->now());
    settle();
    // Serves as a probe: a save would store this change, so finding it still pending proves that
    // none took place.
    d->setTitle(QStringLiteral("Pending rename"));
    m_manager->cleanupExpiredTrash();
    // Opposite to emptyTrash, which saves even when the trash is empty.
    QVERIFY(m_ctx->hasChanges());
    QVERIFY(m_log->lines().isEmpty());
    QVERIFY(m_events.isEmpty());

    lifecycle::DocumentManager unconfigured;

    recordSignals(&unconfigured);
    unconfigured.cleanupExpiredTrash();
    QVERIFY(m_log->lines().isEmpty());
}

void TestDocumentManager::cleanupExpiredTrash_failures_data()
{
    // The same two rows fit, because both operations fail in the same two ways with the same
    // events.
    emptyTrash_failures_data();
}

void TestDocumentManager::cleanupExpiredTrash_failures()
{
    QFETCH(bool, failFetch);
    QFETCH(QStringList, expectedEvents);
    Document *d = addDocument(QStringLiteral("Expired"));
    d->setIsTrashed(true);
    // 40 days ago is past the cut-off, so the document is surely chosen when the fetch works and
    // the save is reached.
    d->setTrashedAt(m_clock->now().addDays(-40));
    settle();
    if (failFetch)
        m_ctx->failFetch(kDocumentModel, 1, QStringLiteral("broken"));
    else
        m_ctx->failNextSave(QStringLiteral("broken"));
    m_manager->cleanupExpiredTrash();
    QCOMPARE(m_log->lines(), QStringList{QStringLiteral("❌ Failed to cleanup expired trash: broken")});
    QCOMPARE(d->isRemoved(), !failFetch);
    QCOMPARE(m_events, expectedEvents);
}

// ---- Lookups -----------------------------------------------------------------------------------

void TestDocumentManager::lookups_byIdText_data()
{
    QTest::addColumn<bool>("workspace");
    QTest::addColumn<QString>("text"); // "@" stands for the row's id in upper case, "@lower" in lower case
    QTest::addColumn<QString>("situation");
    QTest::addColumn<bool>("expectFound");

    for (const bool workspace : {false, true}) {
        const char *kind = workspace ? "workspace" : "document";
        QTest::addRow("%s: upper-case id", kind) << workspace << "@" << "" << true;
        QTest::addRow("%s: lower-case id", kind) << workspace << "@lower" << "" << true;
        // Well formed but held by no row, so it passes the parsing and ends in a search without a
        // match.
        QTest::addRow("%s: unknown id", kind) << workspace << "0A1B2C3D-0000-4000-8000-000000000000" << "" << false;
        QTest::addRow("%s: not a UUID", kind) << workspace << "not-a-uuid" << "" << false;
        // QUuid::fromString accepts braces, so parsing alone would find the row. The lookup has to
        // refuse this spelling itself.
        QTest::addRow("%s: braces are not the text form", kind) << workspace << "{@}" << "" << false;
        QTest::addRow("%s: failed fetch", kind) << workspace << "@" << "fail fetch" << false;
        QTest::addRow("%s: no context", kind) << workspace << "@" << "no context" << false;
    }
}

// In each case without a match the answer is a null pointer and an empty log, so a caller cannot
// tell a failed fetch from an unknown id.
void TestDocumentManager::lookups_byIdText()
{
    QFETCH(bool, workspace);
    QFETCH(QString, text);
    QFETCH(QString, situation);
    QFETCH(bool, expectFound);

    // A second document makes sure that a lookup which simply returned the first row would be
    // caught.
    addDocument(QStringLiteral("Other"));
    // The cast gives both branches of the conditional a common pointer type; Document and
    // Workspace pointers have none of their own.
    model::ModelObject *row = workspace ? static_cast<model::ModelObject *>(addWorkspace(QStringLiteral("W")))
                                        : addDocument(QStringLiteral("D"));
    settle();
    // Has to come before the plain "@". The other way round, "@lower" would become the upper-case
    // id followed by "lower".
    text.replace(QStringLiteral("@lower"), core::uuidTextLower(row->id()));
    text.replace(QStringLiteral("@"), core::uuidText(row->id()));
    if (situation == u"fail fetch")
        m_ctx->failFetch(workspace ? Workspace::staticSchema().index : kDocumentModel, 1);
    // Done after the row's id has been used. The row stays valid, since the rig keeps the context.
    if (situation == u"no context")
        m_manager->setModelContext(nullptr);

    model::ModelObject *found = workspace ? static_cast<model::ModelObject *>(m_manager->workspaceWithId(text))
                                          : m_manager->documentWithId(text);
    QCOMPARE(found, expectFound ? row : nullptr);
    QVERIFY(m_log->lines().isEmpty());
}

// ---- Workspaces --------------------------------------------------------------------------------

void TestDocumentManager::saveWorkspace_stampsPostsAndAnnounces()
{
    Workspace *w = addWorkspace(QStringLiteral("Projects"));
    settle();
    m_clock->advance(60'000);
    m_manager->saveWorkspace(w);
    QCOMPARE(w->updatedAt(), m_clock->now());
    QVERIFY(w->isDirty());
    QVERIFY(!m_ctx->hasChanges());
    QCOMPARE(m_log->lines(), QStringList{QStringLiteral("✅ Saved workspace: Projects")});
    // As with documents, the local signal goes first and the announcement second.
    QCOMPARE(m_events,
             (QStringList{QStringLiteral("workspaceDidChange"), QStringLiteral("workspaceUpdated Projects")}));
}

void TestDocumentManager::saveWorkspace_failures()
{
    Workspace *w = addWorkspace(QStringLiteral("Projects"));
    settle();
    m_ctx->failNextSave(QStringLiteral("locked"));
    m_manager->saveWorkspace(w);
    lifecycle::DocumentManager unconfigured;
    recordSignals(&unconfigured);
    // The same call on a manager without a context logs its own message, and neither failure leads
    // to an event.
    unconfigured.saveWorkspace(w);
    QCOMPARE(m_log->lines(), (QStringList{QStringLiteral("❌ Failed to save workspace: locked"),
                                          QStringLiteral("❌ DocumentManager.save: No model context configured!")}));
    QVERIFY(m_events.isEmpty());
}

// The tree is Root > Doomed > Sub > SubSub, with two documents in Doomed and one in SubSub.
// Deleting Doomed must lift Sub to Root and leave all that hangs below Sub alone.
void TestDocumentManager::deleteWorkspace_movesChildrenUpAndDetachesDocuments()
{
    Workspace *root = addWorkspace(QStringLiteral("Root"));
    Workspace *doomed = addWorkspace(QStringLiteral("Doomed"), root);
    Workspace *sub = addWorkspace(QStringLiteral("Sub"), doomed);
    Workspace *subSub = addWorkspace(QStringLiteral("SubSub"), sub);
    Document *first = addDocument(QStringLiteral("First"), doomed);
    Document *second = addDocument(QStringLiteral("Second"), doomed);
    Document *elsewhere = addDocument(QStringLiteral("Elsewhere"), subSub);
    const QDateTime created = m_clock->now();
    settle();
    m_clock->advance(60'000);

    m_manager->deleteWorkspace(doomed);

    QVERIFY(doomed->isRemoved());
    for (Document *d : {first, second}) {
        // Documents do not move up to the parent as workspaces do; they end in no workspace.
        QCOMPARE(d->workspace(), nullptr);
        QVERIFY(d->isDirty());
        // They are marked dirty so that the change can be passed on, but updatedAt keeps its old
        // value: losing the workspace is not an edit of the document.
        QCOMPARE(d->updatedAt(), created);
        QVERIFY(!d->isRemoved());
    }
    QCOMPARE(sub->parentWorkspace(), root);
    QVERIFY(sub->isDirty());
    QCOMPARE(subSub->parentWorkspace(), sub);
    // Its own parent has not changed, so there is nothing to pass on. Just the direct children of
    // the deleted workspace are marked.
    QVERIFY(!subSub->isDirty());
    QCOMPARE(elsewhere->workspace(), subSub);
    // The parent's list of children has to follow too: Sub in, Doomed out.
    QCOMPARE(root->children(), QList<Workspace *>{sub});
    QCOMPARE(m_log->lines(), QStringList{QStringLiteral("🗑️ Deleted workspace: Doomed")});
    // What moved out is announced before the one deletion.
    QCOMPARE(m_events, (QStringList{QStringLiteral("workspaceUpdated Sub"), QStringLiteral("documentUpdated First"),
                                    QStringLiteral("documentUpdated Second"),
                                    QStringLiteral("workspaceDeleted Doomed")}));

    const auto stored = reopen();
    QVERIFY(stored);
    // Four workspaces were stored and one is deleted, which leaves three.
    QCOMPARE(stored->all<Workspace>().size(), 3);
    QCOMPARE(stored->firstWithId<Workspace>(doomed->id()), nullptr);
    Workspace *storedSub = stored->firstWithId<Workspace>(sub->id());
    QVERIFY(storedSub && storedSub->parentWorkspace());
    // Compared by id, because this context has its own object for Root.
    QCOMPARE(storedSub->parentWorkspace()->id(), root->id());
    QCOMPARE(stored->firstWithId<Workspace>(subSub->id())->parentWorkspace(), storedSub);
    QCOMPARE(stored->firstWithId<Document>(first->id())->workspace(), nullptr);
}

// The children take over the parent of the deleted workspace. Here that is none, so they become
// roots themselves.
void TestDocumentManager::deleteWorkspace_root_childrenBecomeRoots()
{
    Workspace *doomed = addWorkspace(QStringLiteral("Doomed"));
    Workspace *a = addWorkspace(QStringLiteral("A"), doomed);
    Workspace *b = addWorkspace(QStringLiteral("B"), doomed);
    settle();
    m_manager->deleteWorkspace(doomed);
    QCOMPARE(a->parentWorkspace(), nullptr);
    QCOMPARE(b->parentWorkspace(), nullptr);
    QVERIFY(!a->isRemoved() && !b->isRemoved());
    QCOMPARE(m_events, (QStringList{QStringLiteral("workspaceUpdated A"), QStringLiteral("workspaceUpdated B"),
                                    QStringLiteral("workspaceDeleted Doomed")}));
}

void TestDocumentManager::deleteWorkspace_parentIsOwnDescendant_childEndsWithoutParent_data()
{
    QTest::addColumn<int>("cycleLength");
    // The number counts the workspaces in the loop, the deleted one included: 2 is Doomed and
    // Child, 3 has one more below Child.
    QTest::newRow("parent is its own child") << 2;
    QTest::newRow("parent is its own grandchild") << 3;
}

// Lifting Child to the parent of Doomed would keep a loop alive. With length 2 that parent is
// Child itself, with length 3 it is the workspace below Child. The child therefore has to end up
// without a parent.
void TestDocumentManager::deleteWorkspace_parentIsOwnDescendant_childEndsWithoutParent()
{
    QFETCH(int, cycleLength);
    Workspace *doomed = addWorkspace(QStringLiteral("Doomed"));
    Workspace *child = addWorkspace(QStringLiteral("Child"), doomed);
    Workspace *last = child;
    // Starts at 2 because Doomed and Child already count. Length 2 adds nothing, length 3 adds one
    // workspace.
    for (int i = 2; i < cycleLength; ++i)
        last = addWorkspace(QStringLiteral("Below"), last);
    doomed->setParentWorkspace(last); // closes the loop
    settle();

    m_manager->deleteWorkspace(doomed);

    QVERIFY(doomed->isRemoved());
    QVERIFY(!child->isRemoved() && !last->isRemoved());
    QCOMPARE(child->parentWorkspace(), nullptr);
    QVERIFY(child->ancestors().isEmpty());
    // A workspace that is its own descendant would be the sign of a loop that survived.
    QVERIFY(!child->isDescendantOf(child));
    // Just the last event is checked, since the number of moved workspaces announced before it is
    // not the point here.
    QCOMPARE(m_events.last(), QStringLiteral("workspaceDeleted Doomed"));
}

void TestDocumentManager::deleteWorkspace_failedSave_announcesNothing()
{
    Workspace *doomed = addWorkspace(QStringLiteral("Doomed"));
    addWorkspace(QStringLiteral("Child"), doomed);
    addDocument(QStringLiteral("Doc"), doomed);
    settle();
    m_ctx->failNextSave(QStringLiteral("locked"));
    // The moved child and the detached document are not announced either. Announcing them while
    // the deletion is unsaved would tell others about half of it.
    m_manager->deleteWorkspace(doomed);
    QCOMPARE(m_log->lines(), QStringList{QStringLiteral("❌ Failed to delete workspace: locked")});
    QVERIFY(m_events.isEmpty());

    lifecycle::DocumentManager unconfigured;

    recordSignals(&unconfigured);
    Workspace *kept = addWorkspace(QStringLiteral("Kept"));
    unconfigured.deleteWorkspace(kept);
    // Without a context the deletion does not take place even in memory, and no message is logged.
    QVERIFY(!kept->isRemoved());
    QCOMPARE(m_log->lines().size(), 1);
}

// A deletion the server made: the same moves as a local one, but nothing is marked dirty, logged,
// signalled or announced; the save's outcome is returned.
void TestDocumentManager::deletion_fromTheServer_sameRuleNothingDirtyNothingAnnounced_data()
{
    // An empty fault text stands for a save that works; any other text is the error the save is to
    // fail with.
    QTest::addColumn<bool>("workspace");
    QTest::addColumn<QString>("saveFault");
    QTest::newRow("workspace") << true << QString();
    QTest::newRow("workspace, save fails") << true << u"locked"_s;
    QTest::newRow("document") << false << QString();
    QTest::newRow("document, save fails") << false << u"locked"_s;
}

// The origin decides about the side effects and not about the moves. A change that came from the
// server must not be marked dirty or announced, or it would be sent back there.
void TestDocumentManager::deletion_fromTheServer_sameRuleNothingDirtyNothingAnnounced()
{
    QFETCH(bool, workspace);
    QFETCH(QString, saveFault);
    Workspace *root = addWorkspace(QStringLiteral("Root"));
    Workspace *doomed = addWorkspace(QStringLiteral("Doomed"), root);
    Workspace *sub = addWorkspace(QStringLiteral("Sub"), doomed);
    Document *inside = addDocument(QStringLiteral("Inside"), doomed);
    Document *loose = addDocument(QStringLiteral("Loose"));
    settle();
    if (!saveFault.isEmpty())
        m_ctx->failNextSave(saveFault);

    // The caller learns of a failure through the status alone, since nothing is logged for this
    // origin.
    const core::Status status = workspace
                                    ? m_manager->deleteWorkspace(doomed, lifecycle::ChangeOrigin::server)
                                    : m_manager->permanentlyDelete(loose, lifecycle::ChangeOrigin::server);

    QCOMPARE(bool(status), saveFault.isEmpty());
    if (!status)
        QCOMPARE(status.error(), saveFault);
    // Checked for both outcomes of the save: the change in memory stays even if it could not be
    // stored.
    if (workspace) {
        QVERIFY(doomed->isRemoved());
        QCOMPARE(sub->parentWorkspace(), root);
        QCOMPARE(inside->workspace(), nullptr);
    } else {
        QVERIFY(loose->isRemoved());
        QVERIFY(!doomed->isRemoved());
    }
    // The local deletion marks Sub and the documents it moves as dirty. Here the same moves leave
    // the flags clear.
    QVERIFY(!sub->isDirty() && !inside->isDirty() && !root->isDirty());
    QCOMPARE(m_log->lines(), QStringList());
    // Not even the refresh signal is posted, so whoever applies server changes has to tell the
    // lists.
    QCOMPARE(m_events, QStringList());
}

// ---- Moving documents --------------------------------------------------------------------------

void TestDocumentManager::moveDocument_notices_data()
{
    QTest::addColumn<QString>("from");        // "", "A" or "B"
    QTest::addColumn<QString>("to");
    QTest::addColumn<QStringList>("shared");  // workspaces with an access grant
    QTest::addColumn<bool>("withSharing");
    QTest::addColumn<bool>("failSave");
    QTest::addColumn<QStringList>("expectedEvents");

    const QString saved = QStringLiteral("documentDidSave");
    const QString updated = QStringLiteral("documentUpdated Doc");
    // Removal and addition are separate notices, each about one workspace. The addition also
    // carries the document's title in quotes.
    const QString removedA = QStringLiteral("childRemoved Doc from A");
    const QString addedA = QStringLiteral("childAdded Doc 'Doc' to A");
    const QString addedB = QStringLiteral("childAdded Doc 'Doc' to B");

    QTest::newRow("between shared workspaces: removal before addition")
        << "A" << "B" << QStringList{u"A"_s, u"B"_s} << true << false << QStringList{saved, updated, removedA, addedB};
    // A move to where the document already is gets no special treatment: both notices go out, in
    // the usual order.
    QTest::newRow("into the same shared workspace: both notices")
        << "A" << "A" << QStringList{u"A"_s} << true << false << QStringList{saved, updated, removedA, addedA};
    QTest::newRow("out of a shared workspace: removal only")
        << "A" << "" << QStringList{u"A"_s} << true << false << QStringList{saved, updated, removedA};
    QTest::newRow("from no workspace into a shared one: addition only")
        << "" << "B" << QStringList{u"B"_s} << true << false << QStringList{saved, updated, addedB};
    QTest::newRow("unshared workspaces: no notices")
        << "A" << "B" << QStringList() << true << false << QStringList{saved, updated};
    QTest::newRow("no sharing service: no notices")
        << "A" << "B" << QStringList{u"A"_s, u"B"_s} << false << false << QStringList{saved, updated};
    // The notices do not depend on the save. What is missing in this row is the signal and the
    // "documentUpdated" announcement, which a save has to earn first.
    QTest::newRow("failed save: notices still go, in order")
        << "A" << "B" << QStringList{u"A"_s, u"B"_s} << true << true << QStringList{removedA, addedB};
}

void TestDocumentManager::moveDocument_notices()
{
    QFETCH(QString, from);
    QFETCH(QString, to);
    QFETCH(QStringList, shared);
    QFETCH(bool, withSharing);
    QFETCH(bool, failSave);
    QFETCH(QStringList, expectedEvents);

    // The empty name maps to a null workspace, so rows can write "" for a document that is in
    // none.
    QHash<QString, Workspace *> byName{{QString(), nullptr}};
    for (const QString &name : {QStringLiteral("A"), QStringLiteral("B")}) {
        byName.insert(name, addWorkspace(name));
        // A workspace counts as shared when an access grant refers to its id, so inserting one
        // grant is enough for the notices.
        if (shared.contains(name))
            m_ctx->insert(new AccessGrant(byName[name]->id(), QStringLiteral("workspace"), QStringLiteral("u2"),
                                          QStringLiteral("user"), QStringLiteral("editor"), QStringLiteral("u1")));
    }
    Workspace *source = byName.value(from);
    Workspace *destination = byName.value(to);
    Document *d = addDocument(QStringLiteral("Doc"), source);
    settle();
    m_clock->advance(60'000);
    if (!withSharing)
        m_manager->setSharingService(nullptr);
    if (failSave)
        m_ctx->failNextSave();

    m_manager->moveDocument(d, destination);

    QCOMPARE(d->workspace(), destination);
    // The document and the workspaces on both sides are marked dirty, because the lists of both
    // workspaces change.
    QVERIFY(d->isDirty());
    QCOMPARE(d->updatedAt(), m_clock->now());
    for (Workspace *w : {source, destination}) {
        if (w)
            QVERIFY(w->isDirty());
    }
    if (destination)
        QVERIFY(destination->documents().contains(d));
    // If source and destination are the same the document must still be listed there, so this
    // check is left out.
    if (source && source != destination)
        QVERIFY(!source->documents().contains(d));
    // After a failed save the move stays in memory as a pending change. It is not undone as a
    // failed move to the trash is.
    QCOMPARE(m_ctx->hasChanges(), failSave);
    QCOMPARE(m_events, expectedEvents);
}

void TestDocumentManager::moveDocument_withoutContext_changesInMemoryOnly()
{
    Workspace *a = addWorkspace(QStringLiteral("A"));
    Workspace *b = addWorkspace(QStringLiteral("B"));
    // Workspace A is shared, so the empty event list at the end is not for want of a grant.
    m_ctx->insert(new AccessGrant(a->id(), QStringLiteral("workspace"), QStringLiteral("u2"), QStringLiteral("user"),
                                  QStringLiteral("editor"), QStringLiteral("u1")));
    Document *d = addDocument(QStringLiteral("Doc"), a);
    settle();
    m_manager->setModelContext(nullptr);
    m_manager->moveDocument(d, b);
    // The document changes its workspace even though nothing can be saved; the log line is the
    // sole sign of it.
    QCOMPARE(d->workspace(), b);
    QCOMPARE(m_log->lines(), QStringList{QStringLiteral("❌ DocumentManager.save: No model context configured!")});
    QVERIFY(m_events.isEmpty());
}

// ---- Sharing lookups ---------------------------------------------------------------------------

void TestDocumentManager::accessGrantsForResource_listsGrantsOfResource()
{
    const QUuid resource = core::newUuid();
    // The resource is the one thing that differs between the grants, so the lookup can go by
    // nothing else.
    auto grant = [&](const QUuid &on) {
        auto *g = new AccessGrant(on, QStringLiteral("document"), QStringLiteral("u2"), QStringLiteral("user"),
                                  QStringLiteral("viewer"), QStringLiteral("u1"));
        m_ctx->insert(g);
        return g;
    };
    AccessGrant *first = grant(resource);
    // A grant on another resource, placed between the two matching ones, shows that the result is
    // filtered.
    grant(core::newUuid());
    AccessGrant *second = grant(resource);
    settle();

    // The matching grants come in the order in which they were inserted.
    QCOMPARE(m_manager->accessGrantsForResource(resource), (QList<AccessGrant *>{first, second}));
    QVERIFY(m_manager->accessGrantsForResource(core::newUuid()).isEmpty());
    m_ctx->failFetch(AccessGrant::staticSchema().index, 1);
    // A failed fetch gives an empty list, the same as a resource without grants, and logs nothing.
    // Callers cannot tell the two apart.
    QVERIFY(m_manager->accessGrantsForResource(resource).isEmpty());
    lifecycle::DocumentManager unconfigured;
    recordSignals(&unconfigured);
    QVERIFY(unconfigured.accessGrantsForResource(resource).isEmpty());
    QVERIFY(m_log->lines().isEmpty());
}

void TestDocumentManager::removeAccessGrant_data()
{
    QTest::addColumn<QString>("situation");
    QTest::addColumn<bool>("expectRemoved");
    QTest::addColumn<bool>("expectSaved");
    QTest::addColumn<QStringList>("expectedLines");
    QTest::newRow("known grant: removed and saved") << "" << true << true << QStringList();
    // With no grant found the method ends before it saves, so other pending changes stay pending.
    QTest::newRow("unknown id: nothing removed, not saved") << "unknown" << false << false << QStringList();
    QTest::newRow("failed fetch: nothing removed, not saved") << "fail fetch" << false << false << QStringList();
    // The text is the one failNextSave() uses when it is given none. The grant is removed in
    // memory although the store still has it.
    QTest::newRow("failed save: reported") << "fail save" << true << false
                                           << QStringList{u"❌ Failed to save context: injected save failure"_s};
}

void TestDocumentManager::removeAccessGrant()
{
    QFETCH(QString, situation);
    QFETCH(bool, expectRemoved);
    QFETCH(bool, expectSaved);
    QFETCH(QStringList, expectedLines);

    auto *g = new AccessGrant(core::newUuid(), QStringLiteral("document"), QStringLiteral("u2"), QStringLiteral("user"),
                              QStringLiteral("viewer"), QStringLiteral("u1"));
    m_ctx->insert(g);
    Document *d = addDocument(QStringLiteral("Doc"));
    settle();
    d->setTitle(QStringLiteral("Pending")); // shows whether the context was saved
    if (situation == u"fail fetch")
        m_ctx->failFetch(AccessGrant::staticSchema().index, 1);
    if (situation == u"fail save")
        m_ctx->failNextSave();

    // The method returns nothing, so the outcome has to be read from the grant, the context and
    // the log.
    m_manager->removeAccessGrant(situation == u"unknown" ? core::newUuid() : g->id());

    QCOMPARE(g->isRemoved(), expectRemoved);
    // The pending title makes this meaningful for the rows without a removal: without it the
    // context would have no changes whether it had been saved or not.
    QCOMPARE(m_ctx->hasChanges(), !expectSaved);
    QCOMPARE(m_log->lines(), expectedLines);
}

// Unknown id, failed fetch and missing context all give a null pointer without a message.
void TestDocumentManager::invitationWithId_findsOrNone()
{
    auto *invitation = new Invitation(core::newUuid(), QStringLiteral("workspace"), QStringLiteral("a@example.org"),
                                      QStringLiteral("editor"), QStringLiteral("u1"));
    m_ctx->insert(invitation);
    settle();
    QCOMPARE(m_manager->invitationWithId(invitation->id()), invitation);
    QCOMPARE(m_manager->invitationWithId(core::newUuid()), nullptr);
    // The invitation exists and was found a moment ago, so a null pointer below can come from the
    // broken fetch alone.
    m_ctx->failFetch(Invitation::staticSchema().index, 1);
    QCOMPARE(m_manager->invitationWithId(invitation->id()), nullptr);
    lifecycle::DocumentManager unconfigured;
    recordSignals(&unconfigured);
    QCOMPARE(unconfigured.invitationWithId(invitation->id()), nullptr);
    QVERIFY(m_log->lines().isEmpty());
}

// Runs the tests with a QCoreApplication, so no display is needed. The moc include after it is
// required because the class with Q_OBJECT is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestDocumentManager)
#include "tst_documentmanager.moc"
