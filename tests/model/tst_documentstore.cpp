// Document store: visibility by owner, grants and teams; id sets, derived lists, order and refresh lines.
#include "../support/storefixture.h"

#include <model/accessgrant.h>
#include <model/document.h>
#include <model/documentstore.h>
#include <model/modelcontext.h>
#include <model/teammember.h>
#include <model/workspace.h>

#include <core/clock.h>
#include <core/log.h>
#include <core/uuid.h>

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

using namespace tolvu;
using namespace tolvu::model;
using namespace Qt::StringLiterals;
using tolvu::testsupport::names;
using tolvu::testsupport::optionalText;
using tolvu::testsupport::titles;

namespace {

// The manual clock starts at this moment and documents take it as their default date, so a test
// sets list order just by adding seconds to it. It is in UTC, so the machine's time zone plays no
// part.
const QDateTime kBase = QDateTime(QDate(2024, 3, 1), QTime(10, 0), Qt::UTC);
// The id holds hex letters, so its lower-case and upper-case texts differ. The visibility rows
// that tell "ORG" from "ORG-UPPER" depend on that.
const QUuid kOrg = QUuid(QStringLiteral("6f1c2a3b-4d5e-4f60-8a7b-9c0d1e2f3a4b"));

} // namespace

// Qt Test runs the private slots one by one, with init() before and cleanup() after each, and once
// per row where a slot has a matching _data function. Each run therefore has its own file,
// context, store and clock, and nothing carries over between tests. The usual path is to insert
// rows through the helpers, save, set the user, refresh the store, then compare its lists with the
// very pointers that were inserted.
class DocumentStoreTest final : public QObject
{
    Q_OBJECT

private:
    // Holds the SQLite file and deletes it when destroyed, so it has to outlive the context that
    // has the file open.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<ModelContext> m_context;
    // Works on m_context through a plain pointer set in init(), so cleanup() lets it go before the
    // context.
    std::unique_ptr<DocumentStore> m_store;
    std::unique_ptr<core::ManualClock> m_clock;
    // Built from a plain pointer to m_clock, so m_clock has to outlive it.
    std::unique_ptr<core::ScopedClock> m_scopedClock;

    // With the defaults this makes an ownerless document outside any workspace, dated kBase.
    // Documents made with the default date are therefore tied, and their order falls back to the
    // order of insertion. The new object is handed to the context, and the row is not saved until
    // the test calls save().
    Document *addDocument(const QString &title, const std::optional<QString> &owner = std::nullopt,
                          const QString &ownerType = QStringLiteral("user"), Workspace *workspace = nullptr,
                          const QDateTime &updatedAt = kBase)
    {
        auto *document = new Document(title, QString(), std::nullopt, QString(), workspace);
        document->setOwnerId(owner);
        document->setOwnerType(ownerType);
        document->setUpdatedAt(updatedAt);
        m_context->insert(document);
        return document;
    }
    // The parent places the workspace in the tree, and sortOrder outweighs the name in the list.
    // Like addDocument(), it inserts without saving.
    Workspace *addWorkspace(const QString &name, const std::optional<QString> &owner = std::nullopt,
                            const QString &ownerType = QStringLiteral("user"), Workspace *parent = nullptr,
                            int sortOrder = 0)
    {
        auto *workspace = new Workspace(name, QStringLiteral("folder"), QStringLiteral("systemBlue"), parent);
        workspace->setOwnerId(owner);
        workspace->setOwnerType(ownerType);
        workspace->setSortOrder(sortOrder);
        m_context->insert(workspace);
        return workspace;
    }
    // Gives the user, alice by default, a viewer grant made by bob. Neither the id nor the type is
    // checked here, so a test can grant on an id that has no row or use a type in odd letter case.
    void grant(const QUuid &resource, const QString &type, const QString &to = QStringLiteral("alice"))
    {
        m_context->insert(new AccessGrant(resource, type, to, QStringLiteral("user"),
                                          QStringLiteral("viewer"), QStringLiteral("bob")));
    }
    // Makes the user a plain member of the team; the user text serves as the member's id and as
    // the start of the mail address. What counts as a team item is judged from this row and the
    // item's owner fields.
    void join(const QString &user = QStringLiteral("alice"), const QUuid &org = kOrg)
    {
        m_context->insert(new TeamMember(org, user, user + u"@example.com", std::nullopt, TeamRole::member));
    }
    // Sets both halves of the sign-in state. With the user alone the store still counts as pending
    // and filters nothing; resolved without a user means signed out. It does not refresh, so lists
    // stay as they were until the test refreshes or events run.
    void signIn(const QString &user = QStringLiteral("alice"))
    {
        m_store->setCurrentUserId(optionalText(user));
        m_store->setIsAuthResolved(true);
    }
    // QVERIFY returns from the function it stands in, so on a failed save the test is marked as
    // failed but its body goes on after this call.
    void save() { QVERIFY(m_context->save().ok()); }

private slots:
    // The clock is put in place before the context and the store exist, so both live wholly under
    // manual time. The store gets its context here, which is why the tests can go straight to
    // inserting rows.
    void init()
    {
        m_clock = std::make_unique<core::ManualClock>(kBase);
        m_scopedClock = std::make_unique<core::ScopedClock>(m_clock.get());
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        m_context = std::make_unique<ModelContext>();
        QVERIFY(m_context->open(m_dir->filePath(QStringLiteral("store.sqlite"))).ok());
        m_store = std::make_unique<DocumentStore>();
        m_store->setModelContext(m_context.get());
    }

    // Takes things down in the reverse order of init(): the store before the context it points to,
    // the context before the directory holding its open file, and the scoped clock before the
    // clock it was given. A test may already have reset the context itself, as resetting an empty
    // unique_ptr does nothing.
    void cleanup()
    {
        m_store.reset();
        m_context.reset();
        m_dir.reset();
        m_scopedClock.reset();
        m_clock.reset();
    }

    // Rows come and go, and grants take effect, without anyone calling refresh: on the next turn, with
    // one announcement for the whole turn.
    void contextChanges_reachTheListsOnTheNextTurn()
    {
        signIn();
        Document *mine = addDocument(QStringLiteral("mine"), QStringLiteral("alice"));
        Document *foreign = addDocument(QStringLiteral("foreign"), QStringLiteral("bob"));
        save();
        m_store->refresh();
        // Lets whatever the setup has queued be delivered before the spies are attached, so that
        // their counts start from nothing.
        QCoreApplication::processEvents();
        QCOMPARE(m_store->documents(), QList<Document *>{mine});
        QSignalSpy changed(m_store.get(), &StoreScope::changed);
        QSignalSpy documentsChanged(m_store.get(), &DocumentStore::documentsChanged);

        // Five writes on three rows follow in one turn, with no save and no refresh: a grant, a
        // new document, a new title, the trash. They should come out as a single announcement.
        grant(foreign->id(), QStringLiteral("document"));
        Document *made = addDocument(QStringLiteral("made"), QStringLiteral("alice"), QStringLiteral("user"), nullptr,
                                     kBase.addSecs(60));
        mine->setTitle(QStringLiteral("mine, renamed"));
        mine->setIsTrashed(true);
        // Nothing may be announced from inside a setter; the count stays at zero until events run.
        QCOMPARE(documentsChanged.count(), 0);
        QCoreApplication::processEvents();
        QCOMPARE(changed.count(), 1);
        QCOMPARE(documentsChanged.count(), 1);
        // "made" is dated a minute after kBase and "foreign" at kBase, so the newer comes first.
        // "foreign" is in through the grant, and "mine" is out because it went to the trash.
        QCOMPARE(m_store->documents(), (QList<Document *>{made, foreign}));
        QCOMPARE(m_store->sharedDocumentIds(), QSet<QUuid>{foreign->id()});
        const auto change = changed.at(0).at(0).value<StoreChange>();
        // The change keeps one bit per column written. The title and the trash flag were set in
        // two calls on the same document, and their bits are joined in one mask.
        QCOMPARE(change.columns(mine), (1u << Document::TitleColumn) | (1u << Document::IsTrashedColumn));
        QVERIFY(change.touches<AccessGrant>());

        // Typing in a listed document is announced, and lists nothing again.
        QSignalSpy refreshed(m_store.get(), &StoreScope::refreshIdChanged);
        // Twenty writes in one turn add one announcement, bringing the count from 1 to 2. The
        // refresh id stays put, which shows that the lists were not built again for a column that
        // decides neither visibility nor order.
        for (int i = 0; i < 20; ++i)
            made->setPlainText(QStringLiteral("text %1").arg(i));
        QCoreApplication::processEvents();
        QCOMPARE(changed.count(), 2);
        QCOMPARE(refreshed.count(), 0);
        QCOMPARE(changed.at(1).at(0).value<StoreChange>().columns(made), 1u << Document::PlainTextColumn);
    }

    // Found by id through the lists: an id written is followed before the next refresh lists again, and
    // a document not listed (in the trash) is not found.
    void documentWithId_followsIdsWrittenBeforeTheNextRefresh()
    {
        signIn();
        Document *listed = addDocument(QStringLiteral("listed"), QStringLiteral("alice"));
        Document *trashed = addDocument(QStringLiteral("trashed"), QStringLiteral("alice"));
        trashed->setIsTrashed(true);
        save();
        m_store->refresh();
        QCoreApplication::processEvents();
        QCOMPARE(m_store->documentWithId(listed->id()), listed);
        // The trashed document still has its row in the context, but the lookup answers for listed
        // documents, so it gives null just as it does for an unknown id.
        QCOMPARE(m_store->documentWithId(trashed->id()), nullptr);
        QCOMPARE(m_store->documentWithId(core::newUuid()), nullptr);

        // Copied before the write, since listed->id() gives the new id afterwards.
        const QUuid before = listed->id();
        const QUuid after = core::newUuid();
        // The next two checks run before any events, so the lookup has to notice the new id by
        // itself: the new one finds the document and the old one no longer does. The same checks
        // are repeated after the turn, when the change has been handled.
        listed->setId(after);
        QCOMPARE(m_store->documentWithId(after), listed);
        QCOMPARE(m_store->documentWithId(before), nullptr);
        QCoreApplication::processEvents();
        QCOMPARE(m_store->documentWithId(after), listed);
        QCOMPARE(m_store->documentWithId(before), nullptr);
        QCOMPARE(m_store->documentWithId(trashed->id()), nullptr);
    }

    // What the context's changes did, listed by change, equals a listing afresh: documents to the
    // trash (with others typed into meanwhile, dates tied), back from it, deleted for good, made.
    void listingByChange_equalsAFreshListing_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<bool>("byChange"); // whether the store listed by change
        // Six actions for each of two sign-in states make twelve rows, and the grant row below
        // makes thirteen. While sign-in is pending every untrashed document is listed, so the same
        // action can move different documents in the two states.
        for (const bool signedIn : {false, true}) {
            const char *who = signedIn ? ", signed in" : ", sign-in pending";
            QTest::addRow("%s%s", "several to the trash", who) << "trash" << signedIn << true;
            QTest::addRow("%s%s", "typed into, then several to the trash", who)
                << "typed, trash" << signedIn << true;
            QTest::addRow("%s%s", "several back from the trash", who)
                << "restore" << signedIn << true;
            QTest::addRow("%s%s", "to the trash and back in one turn", who)
                << "trash, restore" << signedIn << true;
            QTest::addRow("%s%s", "deleted for good, one made", who)
                << "delete, make" << signedIn << true;
            QTest::addRow("%s%s", "an owner written", who) << "owner" << signedIn << true;
        }
        // A new grant can bring in documents that were not themselves written, so this row expects
        // no list change to be on offer after the announcement.
        QTest::newRow("a grant given: listed afresh") << "grant" << true << false;
    }
    void listingByChange_equalsAFreshListing()
    {
        QFETCH(QString, action);
        QFETCH(bool, signedIn);
        QFETCH(bool, byChange);
        // Dates in steps of a minute, every third one the same as the one before: ties go by the row.
        QList<Document *> documents;
        // The minute is i - i / 3 in whole numbers: documents 2 and 3 both get minute 2, documents
        // 5 and 6 both get minute 4, and document 23 is the newest with minute 16. Multiples of
        // five belong to bob, the other odd ones to alice, and the other even ones to nobody. So
        // 15 is bob's although it is odd.
        for (int i = 0; i < 24; ++i) {
            const std::optional<QString> owner =
                i % 5 == 0 ? std::optional<QString>(QStringLiteral("bob"))
                           : (i % 2 ? std::optional<QString>(QStringLiteral("alice")) : std::nullopt);
            documents.append(addDocument(QStringLiteral("d%1").arg(i), owner, QStringLiteral("user"), nullptr,
                                         kBase.addSecs(60 * (i - i / 3))));
        }
        // Document 5 is bob's, so once alice is signed in this grant is the one thing that lists
        // it. Bob's others (0, 10, 15 and 20) stay hidden from her.
        grant(documents.at(5)->id(), QStringLiteral("document"));
        for (int i : {7, 8, 9})
            documents.at(i)->setIsTrashed(true);
        save();
        if (signedIn)
            signIn();
        // Builds the list that the action's changes are then applied to. Running events right
        // after keeps the setup's own changes out of the turn being measured.
        m_store->refresh();
        QCoreApplication::processEvents();

        const auto trash = [&](QList<int> which) {
            // The clock moves once per call and not once per document, so the documents of one
            // call share a date and their order must come from the row.
            m_clock->advance(1000);
            for (int i : which) {
                documents.at(i)->setIsTrashed(true);
                documents.at(i)->setTrashedAt(core::Clock::currentTime());
                documents.at(i)->setUpdatedAt(core::Clock::currentTime());
                documents.at(i)->setIsDirty(true);
            }
        };
        const auto restore = [&](QList<int> which) {
            m_clock->advance(1000);
            for (int i : which) {
                documents.at(i)->setIsTrashed(false);
                documents.at(i)->setTrashedAt(std::nullopt);
                documents.at(i)->setUpdatedAt(core::Clock::currentTime());
            }
        };
        if (action == u"trash") {
            // Signed in, alice never had document 0 in her list, while 4, 5, 11 and 23 leave it
            // for different reasons of visibility: no owner, a grant, and her own. With sign-in
            // pending all five leave.
            trash({0, 4, 5, 11, 23});
        } else if (action == u"typed, trash") {
            // Typing stamps the date without listing again; the trash lists the typed ones too.
            documents.at(2)->setUpdatedAt(kBase.addSecs(60 * 40));
            documents.at(6)->setUpdatedAt(kBase.addSecs(60 * 3)); // tied with others
            // Ends the turn, so the new dates and the trash arrive as two separate changes.
            // Document 2, now at minute 40, belongs ahead of document 23 at minute 16, and
            // document 6 moves from minute 4 to tie with document 4 at minute 3. The listing by
            // change has to put both in their right places although neither is written again.
            QCoreApplication::processEvents();
            trash({1, 13, 14});
        } else if (action == u"restore") {
            // Document 8 stays in the trash. Documents 7 and 9 come back with one shared new date,
            // so they are also a tie at the top.
            restore({7, 9});
        } else if (action == u"trash, restore") {
            trash({3, 12, 16});
            // Document 12 goes and returns within one turn, so it must end up listed once, at its
            // new date. Document 8 comes back from the setup's trash, while 3 and 16 leave for
            // good.
            restore({12, 8});
        } else if (action == u"delete, make") {
            m_context->remove(documents.at(10));
            m_context->remove(documents.at(7)); // from the trash
            addDocument(QStringLiteral("made"), QStringLiteral("alice"), QStringLiteral("user"), nullptr,
                        kBase.addSecs(60 * 6));
        } else if (action == u"owner") {
            // Signed in, document 3 leaves alice's list and document 0 enters it, without either
            // touching the trash. With sign-in pending, owners do not filter, and the trashing of
            // 20 is what changes the list.
            documents.at(3)->setOwnerId(QStringLiteral("carol"));
            documents.at(0)->setOwnerId(QStringLiteral("alice"));
            trash({20});
        } else if (action == u"grant") {
            // Document 15 is bob's, so the grant brings it into alice's list in the same turn as
            // document 2 leaves it.
            grant(documents.at(15)->id(), QStringLiteral("document"));
            trash({2});
        }
        save();
        // Attached after the writes and the save, and still in time, because the announcement
        // waits for the next turn.
        QSignalSpy documentsChanged(m_store.get(), &DocumentStore::documentsChanged);
        std::optional<DocumentStore::ListChange> change;
        // The list change is read while the announcement is being delivered. It stays empty when
        // the store listed afresh, and that is how the row's byChange is checked below.
        connect(m_store.get(), &DocumentStore::documentsChanged, this,
                [&] { change = m_store->lastListChange(); });
        QCoreApplication::processEvents();
        QCOMPARE(documentsChanged.count(), 1);
        QCOMPARE(change.has_value(), byChange);

        // A second store on the same context and with the same sign-in state has no earlier list
        // to work from, so its refresh gives the answer the first store's list must match.
        DocumentStore fresh;
        fresh.setModelContext(m_context.get());
        if (signedIn) {
            fresh.setCurrentUserId(QStringLiteral("alice"));
            fresh.setIsAuthResolved(true);
        }
        fresh.refresh();
        // Titles are compared first because a mismatch in text is easy to read; the pointers after
        // them prove that the lists hold the same objects in the same order.
        QCOMPARE(titles(m_store->documents()), titles(fresh.documents()));
        QCOMPARE(m_store->documents(), fresh.documents());
        QCOMPARE(m_store->sharedDocumentIds(), fresh.sharedDocumentIds());
        for (Document *document : fresh.documents())
            QCOMPARE(m_store->documentWithId(document->id()), document);
        if (change) {
            // What left and what came make the list from the one before.
            for (Document *document : std::as_const(change->came))
                QVERIFY(m_store->documents().contains(document));
        }

        // The refresh that follows the trash's announcement finds nothing more to list.
        core::LogCapture log;
        // The changes have been taken in already, so this call may neither announce nor log
        // anything; the count stays at the 1 checked above.
        m_store->refreshByChange();
        QCOMPARE(documentsChanged.count(), 1);
        QCOMPARE(log.lines().isEmpty(), true);
    }

    // The missing context is noticed before the refresh is counted: the id stays 0, the
    // "Refreshing" line is not printed, and the one warning is the whole log.
    void refresh_withoutContext_logsWarningAndChangesNothing()
    {
        DocumentStore store;
        QSignalSpy refreshId(&store, &DocumentStore::refreshIdChanged);
        core::LogCapture log;
        store.refresh();
        QCOMPARE(log.lines(), QStringList{u"⚠️ [DocumentStore] No model context configured"_s});
        QCOMPARE(store.refreshId(), 0);
        QCOMPARE(refreshId.count(), 0);
        QVERIFY(store.documents().isEmpty() && store.workspaces().isEmpty());
    }

    // Each row describes one item, who is looking, and what may link the two. The last two columns
    // are the expected results: whether the item is listed and whether its id is among the shared
    // ones. They are separate because an item can be visible without being shared, as the user's
    // own is.
    void visibility_data()
    {
        // ownerId "ORG" is the organisation's lower-case id text, "ORG-UPPER" its upper-case text.
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("resolved");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("owner");
        QTest::addColumn<QString>("ownerType");
        QTest::addColumn<QString>("grantType"); // empty: no grant
        // When set, the grant goes to the organisation's id instead of to alice, even if she is a
        // member.
        QTest::addColumn<bool>("grantToOrg");
        QTest::addColumn<bool>("member");
        QTest::addColumn<bool>("visible");
        QTest::addColumn<bool>("shared");

        // Short names for the item kinds and owner types. The grant types are written out in the
        // rows, since their letter case matters there.
        const QString doc = QStringLiteral("document"), ws = QStringLiteral("workspace");
        const QString user = QStringLiteral("user"), org = QStringLiteral("organization");
        QTest::newRow("unresolved: another user's item without grant")
            << doc << false << "alice"
            << "bob" << user << "" << false << false << true << false;
        QTest::newRow("unresolved: workspace of a foreign organisation")
            << ws << false << "alice"
            << "ORG" << org << "" << false << false << true << false;
        QTest::newRow("signed out: no owner") << doc << true << ""
                                              << "" << user << "" << false << false << true << false;
        QTest::newRow("signed out: owned item") << doc << true << ""
                                                << "alice" << user << "" << false << false << false << false;
        QTest::newRow("signed out: a grant row changes nothing")
            << doc << true << ""
            << "bob" << user << "document" << false << false << false << false;
        QTest::newRow("signed in: own item") << doc << true << "alice"
                                             << "alice" << user << "" << false << false << true << false;
        QTest::newRow("signed in: owner id in another letter case")
            << doc << true << "alice"
            << "ALICE" << user << "" << false << false << false << false;
        QTest::newRow("signed in: no owner") << ws << true << "alice"
                                             << "" << user << "" << false << false << true << false;
        QTest::newRow("document grant") << doc << true << "alice"
                                        << "bob" << user << "document" << false << false << true << true;
        QTest::newRow("workspace grant does not show a document")
            << doc << true << "alice"
            << "bob" << user << "workspace" << false << false << false << false;
        // The type is compared with its letter case: "Document" is not "workspace", so the grant
        // falls on the document side. The capitalised "Workspace" row further down shows the other
        // end of the rule, where a workspace gets nothing from such a grant.
        QTest::newRow("other resource type counts as document")
            << doc << true << "alice"
            << "bob" << user << "Document" << false << false << true << true;
        QTest::newRow("grant to one of the user's teams does not count")
            << doc << true << "alice"
            << "bob" << user << "document" << true << true << false << false;
        QTest::newRow("team item, lower-case id, member")
            << doc << true << "alice"
            << "ORG" << org << "" << false << true << true << false;
        QTest::newRow("team item, upper-case id")
            << doc << true << "alice"
            << "ORG-UPPER" << org << "" << false << true << false << false;
        // A team item needs both the team's lower-case id and the organisation owner type. This
        // row has the right id with the wrong type, and the one before it the right type with the
        // id in the wrong case.
        QTest::newRow("team id with owner type user")
            << doc << true << "alice"
            << "ORG" << user << "" << false << true << false << false;
        QTest::newRow("team item of a team the user is not in")
            << doc << true << "alice"
            << "ORG" << org << "" << false << false << false << false;
        // An owner id equal to the user's is enough by itself; the owner type is not asked for.
        QTest::newRow("organisation type owned by the user")
            << doc << true << "alice"
            << "alice" << org << "" << false << false << true << false;
        QTest::newRow("workspace grant") << ws << true << "alice"
                                         << "bob" << user << "workspace" << false << false << true << true;
        QTest::newRow("document grant does not show a workspace")
            << ws << true << "alice"
            << "bob" << user << "document" << false << false << false << false;
        QTest::newRow("capitalised workspace type counts as document")
            << ws << true << "alice"
            << "bob" << user << "Workspace" << false << false << false << false;
        QTest::newRow("team workspace, member") << ws << true << "alice"
                                                << "ORG" << org << "" << false << true << true << false;
        QTest::newRow("team workspace, upper-case id")
            << ws << true << "alice"
            << "ORG-UPPER" << org << "" << false << true << false << false;
    }
    void visibility()
    {
        QFETCH(QString, kind);
        QFETCH(bool, resolved);
        QFETCH(QString, user);
        QFETCH(QString, owner);
        QFETCH(QString, ownerType);
        QFETCH(QString, grantType);
        QFETCH(bool, grantToOrg);
        QFETCH(bool, member);
        QFETCH(bool, visible);
        QFETCH(bool, shared);
        // The data rows carry short marks in place of the id text, which is filled in here. Any
        // other owner is used as it stands, with the empty one standing for no owner.
        if (owner == u"ORG")
            owner = core::uuidTextLower(kOrg);
        else if (owner == u"ORG-UPPER")
            owner = core::uuidText(kOrg);
        QUuid id;
        Document *document = nullptr;
        Workspace *workspace = nullptr;
        if (kind == u"document") {
            document = addDocument(QStringLiteral("item"), optionalText(owner), ownerType);
            id = document->id();
        } else {
            workspace = addWorkspace(QStringLiteral("item"), optionalText(owner), ownerType);
            id = workspace->id();
        }
        if (!grantType.isEmpty())
            grant(id, grantType, grantToOrg ? core::uuidTextLower(kOrg) : QStringLiteral("alice"));
        if (member)
            join();
        join(QStringLiteral("carol"), core::newUuid()); // someone else's membership plays no part
        save();
        // Set one by one rather than through signIn(), because the unresolved rows need a user who
        // is known while sign-in is still pending.
        m_store->setCurrentUserId(optionalText(user));
        m_store->setIsAuthResolved(resolved);
        m_store->refresh();
        // Just one of the two pointers was set above, so it tells which half of the store to
        // check. The list and the lookup by id must agree on visibility, and the shared ids are
        // checked against their own column.
        if (document) {
            QCOMPARE(m_store->documents().contains(document), visible);
            QCOMPARE(m_store->sharedDocumentIds().contains(id), shared);
            QCOMPARE(m_store->documentWithId(id) == document, visible);
            QVERIFY(m_store->workspaces().isEmpty());
        } else {
            QCOMPARE(m_store->workspaces().contains(workspace), visible);
            QCOMPARE(m_store->sharedWorkspaceIds().contains(id), shared);
            QCOMPARE(m_store->workspaceWithId(id) == workspace, visible);
        }
    }

    // Alice owns the workspace, yet bob's document inside it stays hidden: a workspace does not
    // pass its visibility on to what it holds.
    void visibility_documentInVisibleWorkspace_judgedOnItsOwn()
    {
        Workspace *mine = addWorkspace(QStringLiteral("Mine"), QStringLiteral("alice"));
        Document *foreign =
            addDocument(QStringLiteral("foreign"), QStringLiteral("bob"), QStringLiteral("user"), mine);
        save();
        signIn();
        m_store->refresh();
        QCOMPARE(m_store->workspaces(), QList<Workspace *>{mine});
        QVERIFY(!m_store->documents().contains(foreign));
    }

    // The shared ids are taken from the grants and not from the listed rows. So the set holds the
    // trashed document's id and even an id with no document at all, while the list and the lookup
    // find neither.
    void grantOnTrashedDocument_isSharedButNotListed()
    {
        Document *trashed = addDocument(QStringLiteral("gone"), QStringLiteral("bob"));
        trashed->setIsTrashed(true);
        grant(trashed->id(), QStringLiteral("document"));
        const QUuid absent = core::newUuid();
        grant(absent, QStringLiteral("document"));
        save();
        signIn();
        m_store->refresh();
        QVERIFY(m_store->documents().isEmpty());
        QCOMPARE(m_store->sharedDocumentIds(), (QSet<QUuid>{trashed->id(), absent}));
        QCOMPARE(m_store->documentWithId(trashed->id()), nullptr);
    }

    // The grants are gone by the second refresh, but a pending refresh does not work the id sets
    // out again, so they stay as the last resolved one left them. The document is still listed
    // because pending sign-in hides nothing.
    void unresolvedRefresh_keepsIdSets()
    {
        Document *doc = addDocument(QStringLiteral("d"), QStringLiteral("bob"));
        Workspace *ws = addWorkspace(QStringLiteral("w"), QStringLiteral("bob"));
        grant(doc->id(), QStringLiteral("document"));
        grant(ws->id(), QStringLiteral("workspace"));
        save();
        signIn();
        m_store->refresh();
        QCOMPARE(m_store->sharedDocumentIds(), QSet<QUuid>{doc->id()});
        for (AccessGrant *g : m_context->all<AccessGrant>())
            m_context->remove(g);
        save();
        m_store->setIsAuthResolved(false);
        m_store->refresh();
        QCOMPARE(m_store->sharedDocumentIds(), QSet<QUuid>{doc->id()});
        QCOMPARE(m_store->sharedWorkspaceIds(), QSet<QUuid>{ws->id()});
        QCOMPARE(m_store->documents(), QList<Document *>{doc});
    }

    void signedOut_listsOnlyOwnerless_andSharedListsAreEmpty()
    {
        Document *free = addDocument(QStringLiteral("free"));
        Document *bobs = addDocument(QStringLiteral("bobs"), QStringLiteral("bob"));
        Workspace *ws = addWorkspace(QStringLiteral("w"), QStringLiteral("bob"));
        grant(bobs->id(), QStringLiteral("document"));
        grant(ws->id(), QStringLiteral("workspace"));
        save();
        signIn();
        m_store->refresh();
        QCOMPARE(m_store->sharedDocuments(), QList<Document *>{bobs});
        // Sign-in stays resolved from signIn(), so this means signed out and not pending. The
        // refresh has to clear the shared ids the signed-in one left, and the log line counts no
        // grants although both grant rows are still stored.
        m_store->setCurrentUserId(std::nullopt);
        core::LogCapture log;
        m_store->refresh();
        QCOMPARE(m_store->documents(), QList<Document *>{free});
        QVERIFY(m_store->workspaces().isEmpty());
        QVERIFY(m_store->sharedDocumentIds().isEmpty());
        QVERIFY(m_store->sharedWorkspaceIds().isEmpty());
        QVERIFY(m_store->sharedDocuments().isEmpty());
        QVERIFY(m_store->sharedWorkspaces().isEmpty());
        QVERIFY(log.contains(
            QStringLiteral("🔄 [DocumentStore] Loaded 1 documents (user: nil, shared: 0, grants: 0, "
                           "inferred: 0, orgs: 0, total in store: 2)")));
    }

    // Compares the whole log, so an added, missing or reordered line fails the test. The four
    // visible documents are dated 30, 20, 10 and 0 seconds after kBase, and the first three get a
    // line of their own; "Fourth" is just counted. "Hidden" shows up in the total of 5 alone.
    // "Team WS" is not visible to alice, hence 0 workspaces of 1, but the shared document's line
    // still names it.
    void refresh_resolved_printsSummaryLines()
    {
        Workspace *team = addWorkspace(QStringLiteral("Team WS"), QStringLiteral("bob"));
        Document *shared = addDocument(QStringLiteral("Plan"), QStringLiteral("bob"), QStringLiteral("user"),
                                       team, kBase.addSecs(30));
        Document *mine = addDocument(QStringLiteral("Mine"), QStringLiteral("alice"), QStringLiteral("user"),
                                     nullptr, kBase.addSecs(20));
        Document *free = addDocument(QStringLiteral("Untitled"), std::nullopt, QStringLiteral("user"),
                                     nullptr, kBase.addSecs(10));
        // For the document titled "Untitled" the log shows the first line of text that is not
        // blank, with the spaces around it removed: "First line".
        free->setPlainText(QStringLiteral("\n  First line  \nmore"));
        Document *last =
            addDocument(QStringLiteral("Fourth"), std::nullopt, QStringLiteral("user"), nullptr, kBase);
        Q_UNUSED(last);
        addDocument(QStringLiteral("Hidden"), QStringLiteral("carol"));
        grant(shared->id(), QStringLiteral("document"));
        join();
        save();
        signIn();
        core::LogCapture log;
        m_store->refresh();
        const QString ids = core::uuidText(shared->id());
        QCOMPARE(
            log.lines(),
            (QStringList{
                u"🔄 [DocumentStore] Refreshing (id: 1)..."_s,
                u"🔄 [DocumentStore] Loaded 4 documents (user: alice, shared: 1, grants: 1, inferred: 0, "
                u"orgs: 1, total in store: 5)"_s,
                u"🔄 [DocumentStore]   📤 Shared doc: \"Plan\" (owner: bob, type: user, ws: Team WS)"_s,
                u"🔄 [DocumentStore]   - \"Plan\" (owner: bob, id: " + ids + u")",
                u"🔄 [DocumentStore]   - \"Mine\" (owner: alice, id: " + core::uuidText(mine->id()) + u")",
                u"🔄 [DocumentStore]   - \"First line\" (owner: nil, id: " + core::uuidText(free->id()) + u")",
                u"🔄 [DocumentStore] Loaded 0 workspaces (shared: 0, orgs: 1, total in store: 1)"_s,
            }));
    }

    // No one signs in, so the store is still pending. Each refresh prints four lines; mid(4) skips
    // those of the first and leaves the second's, where the id has gone up to 2.
    void refresh_unresolved_printsPendingLines()
    {
        Document *doc = addDocument(QStringLiteral("Only"), QStringLiteral("bob"));
        addWorkspace(QStringLiteral("w"));
        addWorkspace(QStringLiteral("x"), QStringLiteral("bob"));
        save();
        core::LogCapture log;
        m_store->refresh();
        m_store->refresh();
        QCOMPARE(log.lines().mid(4),
                 (QStringList{
                     u"🔄 [DocumentStore] Refreshing (id: 2)..."_s,
                     u"🔄 [DocumentStore] Auth pending - showing all 1 documents (no owner filtering)"_s,
                     u"🔄 [DocumentStore]   - \"Only\" (owner: bob, id: " + core::uuidText(doc->id()) + u")",
                     u"🔄 [DocumentStore] Auth pending - showing all 2 workspaces (no owner filtering)"_s}));
    }

    // Documents go by date, newest first, and the two tied ones keep their order of insertion.
    // Workspaces go by sortOrder before name, which puts "Aardvark" with 1 after all those with 0.
    // Names are compared without regard to case and with numbers by value, so "beta" comes before
    // "Item 2", and "Item 2" before "Item 10".
    void refresh_orders()
    {
        addDocument(QStringLiteral("old"), std::nullopt, QStringLiteral("user"), nullptr, kBase);
        addDocument(QStringLiteral("tie 1"), std::nullopt, QStringLiteral("user"), nullptr,
                    kBase.addSecs(60));
        addDocument(QStringLiteral("new"), std::nullopt, QStringLiteral("user"), nullptr, kBase.addSecs(120));
        addDocument(QStringLiteral("tie 2"), std::nullopt, QStringLiteral("user"), nullptr,
                    kBase.addSecs(60));
        addWorkspace(QStringLiteral("Aardvark"), std::nullopt, QStringLiteral("user"), nullptr, 1);
        for (const char *name : {"Item 10", "beta", "alpha", "Item 2", "Alpha"})
            addWorkspace(QString::fromUtf8(name));
        save();
        m_store->refresh();
        QCOMPARE(titles(m_store->documents()), (QStringList{u"new"_s, u"tie 1"_s, u"tie 2"_s, u"old"_s}));
        QCOMPARE(names(m_store->workspaces()),
                 (QStringList{u"alpha"_s, u"Alpha"_s, u"beta"_s, u"Item 2"_s, u"Item 10"_s, u"Aardvark"_s}));
    }

    void refresh_failingFetch_keepsThatHalfOnly_data()
    {
        QTest::addColumn<bool>("documentsFail");
        QTest::newRow("documents") << true;
        QTest::newRow("workspaces") << false;
    }
    // Between the two refreshes the grants go and an ownerless document and workspace are added,
    // so a half that is read again differs in both its list and its shared ids. The failing half
    // must keep both from before, and the other half must show the new state in both.
    void refresh_failingFetch_keepsThatHalfOnly()
    {
        QFETCH(bool, documentsFail);
        Document *d1 = addDocument(QStringLiteral("d1"), QStringLiteral("bob"));
        Workspace *w1 = addWorkspace(QStringLiteral("w1"), QStringLiteral("bob"));
        grant(d1->id(), QStringLiteral("document"));
        grant(w1->id(), QStringLiteral("workspace"));
        save();
        signIn();
        m_store->refresh();
        for (AccessGrant *g : m_context->all<AccessGrant>())
            m_context->remove(g);
        Document *d2 = addDocument(QStringLiteral("d2"));
        Workspace *w2 = addWorkspace(QStringLiteral("w2"));
        save();
        // Makes the first fetch of that type fail with the given text, which then has to appear in
        // the log. It is set after the save and right before the refresh, so that the refresh is
        // what meets it.
        m_context->failFetch(documentsFail ? Document::staticSchema().index : Workspace::staticSchema().index,
                             1, QStringLiteral("disk gone"));
        core::LogCapture log;
        m_store->refresh();
        QVERIFY(log.contains(
            documentsFail ? QStringLiteral("❌ [DocumentStore] Failed to fetch documents: disk gone")
                          : QStringLiteral("❌ [DocumentStore] Failed to fetch workspaces: disk gone")));
        QCOMPARE(m_store->documents(), documentsFail ? QList<Document *>{d1} : QList<Document *>{d2});
        QCOMPARE(m_store->sharedDocumentIds(), documentsFail ? QSet<QUuid>{d1->id()} : QSet<QUuid>{});
        QCOMPARE(m_store->workspaces(), documentsFail ? QList<Workspace *>{w2} : QList<Workspace *>{w1});
        QCOMPARE(m_store->sharedWorkspaceIds(), documentsFail ? QSet<QUuid>{} : QSet<QUuid>{w1->id()});
    }

    // Failing to read grants or memberships is not treated like failing to read documents: the
    // refresh goes on as if there were none, hides what depended on them, and logs no error line.
    // The next refresh reads them normally and both items appear.
    void refresh_failingGrantFetch_countsAsNoGrants()
    {
        Document *granted = addDocument(QStringLiteral("granted"), QStringLiteral("bob"));
        Workspace *team =
            addWorkspace(QStringLiteral("team"), core::uuidTextLower(kOrg), QStringLiteral("organization"));
        grant(granted->id(), QStringLiteral("document"));
        join();
        save();
        signIn();
        m_context->failFetch(AccessGrant::staticSchema().index, 1);
        m_context->failFetch(TeamMember::staticSchema().index, 2); // the workspace half's membership fetch
        core::LogCapture log;
        m_store->refresh();
        QVERIFY(m_store->documents().isEmpty());
        QVERIFY(m_store->sharedDocumentIds().isEmpty());
        QVERIFY(!m_store->workspaces().contains(team));
        QVERIFY(!log.containsPrefix(QStringLiteral("❌")));
        m_store->refresh();
        QCOMPARE(m_store->documents(), QList<Document *>{granted});
        QCOMPARE(m_store->workspaces(), QList<Workspace *>{team});
    }

    // The id counts refreshes, so it moves to 2 and is announced even when nothing else differs.
    // The other four signals are tied to a real difference in their values; as counts cannot be
    // negative, a sum of 0 means that none of them fired.
    void refresh_secondIdentical_notifiesOnlyRefreshId()
    {
        Document *doc = addDocument(QStringLiteral("d"), QStringLiteral("bob"));
        Workspace *ws = addWorkspace(QStringLiteral("w"), QStringLiteral("bob"));
        grant(doc->id(), QStringLiteral("document"));
        grant(ws->id(), QStringLiteral("workspace"));
        save();
        signIn();
        m_store->refresh();
        QSignalSpy documents(m_store.get(), &DocumentStore::documentsChanged);
        QSignalSpy workspaces(m_store.get(), &DocumentStore::workspacesChanged);
        QSignalSpy sharedDocs(m_store.get(), &DocumentStore::sharedDocumentIdsChanged);
        QSignalSpy sharedWs(m_store.get(), &DocumentStore::sharedWorkspaceIdsChanged);
        QSignalSpy refreshId(m_store.get(), &DocumentStore::refreshIdChanged);
        m_store->refresh();
        QCOMPARE(m_store->refreshId(), 2);
        QCOMPARE(refreshId.count(), 1);
        QCOMPARE(documents.count() + workspaces.count() + sharedDocs.count() + sharedWs.count(), 0);
    }

    void scalarSetters_notifyOnlyOnChange()
    {
        QSignalSpy user(m_store.get(), &DocumentStore::currentUserIdChanged);
        QSignalSpy resolved(m_store.get(), &DocumentStore::isAuthResolvedChanged);
        QSignalSpy context(m_store.get(), &DocumentStore::modelContextChanged);
        m_store->setCurrentUserId(std::nullopt);
        m_store->setCurrentUserId(QStringLiteral("a"));
        m_store->setCurrentUserId(QStringLiteral("a"));
        m_store->setIsAuthResolved(true);
        m_store->setIsAuthResolved(true);
        // init() has already set this same context, so setting it again is no change.
        m_store->setModelContext(m_context.get());
        QCOMPARE(user.count(), 1);
        QCOMPARE(resolved.count(), 1);
        QCOMPARE(context.count(), 0);
        // Destroying the context while the store still points to it must clear the store's pointer
        // and announce that, so the store is never left with a dangling one.
        m_context.reset();
        QCOMPARE(context.count(), 1);
        QCOMPARE(m_store->modelContext(), nullptr);
    }

    // Bob's three documents are all granted to alice, but "in mine" lies in a workspace of her own
    // and is left out of the shared list. Its id remains in the shared set, and it still counts
    // among the five listed documents. Carol's workspace is not alice's, so it does not hold "in
    // carols" back.
    void sharedDocuments_leaveOutItemsInTheUsersWorkspaces()
    {
        Workspace *mine = addWorkspace(QStringLiteral("mine"), QStringLiteral("alice"));
        Workspace *carols = addWorkspace(QStringLiteral("carols"), QStringLiteral("carol"));
        Document *inCarols =
            addDocument(QStringLiteral("in carols"), QStringLiteral("bob"), QStringLiteral("user"), carols);
        Document *inMine =
            addDocument(QStringLiteral("in mine"), QStringLiteral("bob"), QStringLiteral("user"), mine);
        Document *loose = addDocument(QStringLiteral("loose"), QStringLiteral("bob"));
        Document *own = addDocument(QStringLiteral("own"), QStringLiteral("alice"));
        Document *team =
            addDocument(QStringLiteral("team"), core::uuidTextLower(kOrg), QStringLiteral("organization"));
        Q_UNUSED(own);
        Q_UNUSED(team);
        for (Document *d : {inCarols, inMine, loose})
            grant(d->id(), QStringLiteral("document"));
        join();
        save();
        signIn();
        m_store->refresh();
        QCOMPARE(m_store->documents().size(), 5);
        QCOMPARE(m_store->sharedDocuments(), (QList<Document *>{inCarols, loose}));
        QCOMPARE(m_store->sharedDocumentIds(), (QSet<QUuid>{inCarols->id(), inMine->id(), loose->id()}));
    }

    // A workspace with a parent is in neither the shared nor the root list, even when the parent
    // is hidden: "child" is granted and visible, but appears in workspaces() alone. "bobs" has no
    // parent and appears in both.
    void workspaceLists_followParentAndOwnerType()
    {
        Workspace *hiddenParent = addWorkspace(QStringLiteral("hidden parent"), QStringLiteral("bob"));
        Workspace *child = addWorkspace(QStringLiteral("child"), QStringLiteral("bob"),
                                        QStringLiteral("user"), hiddenParent);
        Workspace *bobs = addWorkspace(QStringLiteral("bobs"), QStringLiteral("bob"));
        Workspace *own = addWorkspace(QStringLiteral("own"), QStringLiteral("alice"));
        Workspace *free = addWorkspace(QStringLiteral("free"));
        Workspace *teamTop = addWorkspace(QStringLiteral("team top"), core::uuidTextLower(kOrg),
                                          QStringLiteral("organization"));
        Workspace *teamNested = addWorkspace(QStringLiteral("team nested"), core::uuidTextLower(kOrg),
                                             QStringLiteral("organization"), teamTop);
        Workspace *ownerless =
            addWorkspace(QStringLiteral("org without owner"), std::nullopt, QStringLiteral("organization"));
        grant(child->id(), QStringLiteral("workspace"));
        grant(bobs->id(), QStringLiteral("workspace"));
        join();
        save();
        signIn();
        m_store->refresh();
        QVERIFY(m_store->workspaces().contains(child));
        QVERIFY(!m_store->workspaces().contains(hiddenParent));
        QCOMPARE(names(m_store->sharedWorkspaces()), QStringList{u"bobs"_s});
        // Items of the organisation owner type are kept out here, which leaves out "team top" and
        // also the one without an owner.
        QCOMPARE(names(m_store->rootWorkspaces()), (QStringList{u"bobs"_s, u"free"_s, u"own"_s}));
        // The nested team workspace is missing because it has a parent, and the ownerless one
        // because its owner is not this organisation; both are still visible, as the next checks
        // show.
        QCOMPARE(m_store->organizationRootWorkspaces(kOrg), QList<Workspace *>{teamTop});
        QVERIFY(m_store->workspaces().contains(teamNested));
        QVERIFY(m_store->workspaces().contains(ownerless));
        QVERIFY(m_store->organizationRootWorkspaces(core::newUuid()).isEmpty());
        QCOMPARE(m_store->sharedWorkspaceIds(), (QSet<QUuid>{child->id(), bobs->id()}));
        Q_UNUSED(own);
        Q_UNUSED(free);
    }
};

// Gives the tests a QCoreApplication without a GUI. The application object is needed because
// processEvents() is what brings the store's next turn about.
QTEST_GUILESS_MAIN(DocumentStoreTest)
#include "tst_documentstore.moc"
