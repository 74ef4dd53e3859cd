// The synchronisation coordinator on a manual clock and scheduler: the sign-in check, the application's
// activity, connect and its token, forwarding, and the claim of rows made before sign-in.
#include <sync/claimunowneddata.h>
#include <sync/synccoordinator.h>
#include <sharing/sharingservice.h>

#include <account/tokensource.h>
#include <backend/testbackend.h>
#include <core/clock.h>
#include <core/log.h>
#include <core/scheduler.h>
#include <core/uuid.h>
#include <lifecycle/documentmanager.h>
#include <model/document.h>
#include <model/organization.h>
#include <model/teammember.h>
#include <sync/registryrecords.h>
#include <sharing/organizationservice.h>
#include <model/documentstore.h>
#include <model/taskschedule.h>
#include <model/taskstore.h>
#include <model/tolvutask.h>
#include <model/workspace.h>

#include "../support/fakes.h"
#include "../support/storefixture.h"

#include <QGuiApplication>
#include <QSignalSpy>
#include <QTest>
#include <memory>

using namespace Qt::StringLiterals;
using namespace tolvu;
using namespace tolvu::sync;
using model::AuthState;

namespace {

// A sign-in state and a token source the test moves by hand; tokens are answered when released.
class HandAuth final : public model::AuthManagerInterface, public account::TokenSource
{
public:
    // Loading with no user is the state init() returns to before a test through m_auth = {}, so a
    // test that needs a signed-in person has to say so itself.
    AuthState state = AuthState::loading;
    std::optional<QString> userId;
    // The answer is taken from this queue when the token is asked for, not when it is released, so
    // a test fills the queue before the call that makes the request.
    QList<account::TokenResult> answers; // one per request, in order; else "token-<n>"
    int tokenRequests = 0;
    std::optional<QString> fixedToken; // answered when no queued answer is left

    std::optional<QString> currentUserId() const override { return userId; }
    AuthState authState() const override { return state; }
    // The result is settled here but its callback waits in m_pending until releaseTokens(). That
    // gap lets a test change the user or the state while a token is on its way.
    void getToken(QObject *context, TokenCallback done) override
    {
        ++tokenRequests;
        // A queued answer goes first, then fixedToken, then a numbered text. The number counts
        // requests and not successes: after two queued errors the third request gets "token-3".
        const account::TokenResult result =
            !answers.isEmpty() ? answers.takeFirst()
            : fixedToken       ? account::TokenResult(*fixedToken)
                               : account::TokenResult(u"token-"_s + QString::number(tokenRequests));
        // The context is held through a QPointer, which turns null when the object is destroyed,
        // so a coordinator replaced during a test cannot be called back through an old request.
        m_pending.append({QPointer<QObject>(context), [done, result] { done(result); }});
    }
    // Delivers every token asked for so far.
    void releaseTokens()
    {
        // The list is emptied before the callbacks run. A callback may ask for another token, and
        // that request then lands in a fresh m_pending and waits for the next release instead of
        // changing the list under the loop.
        const auto pending = std::exchange(m_pending, {});
        for (const auto &[context, deliver] : pending) {
            if (context)
                deliver();
        }
    }
    // Nothing is signalled here. The coordinator finds the change when it next looks, at a tick()
    // or in a direct call such as connect().
    void signIn(const QString &user)
    {
        state = AuthState::authenticated;
        userId = user;
    }
    void signOut()
    {
        state = AuthState::unauthenticated;
        userId.reset();
    }

private:
    QList<std::pair<QPointer<QObject>, std::function<void()>>> m_pending;
};

// "authenticated:U", "authenticated" (no user), "loading", "unauthenticated", "error".
void applyState(HandAuth &auth, const QString &text)
{
    // The part after the colon is optional: "authenticated:U1" splits into two parts and gives the
    // user U1, while "authenticated" splits into one and gives no user.
    const QStringList parts = text.split(u':');
    const QString state = parts.first();
    // The user is set apart from the state, so "loading:U1" yields a known person whose sign-in is
    // not confirmed. The late-token test depends on that combination.
    auth.userId = parts.size() > 1 ? std::optional<QString>(parts.at(1)) : std::nullopt;
    if (state == u"authenticated")
        auth.state = AuthState::authenticated;
    else if (state == u"loading")
        auth.state = AuthState::loading;
    else if (state == u"error")
        auth.state = AuthState::error;
    else
        auth.state = AuthState::unauthenticated;
}

// The order of the input is kept. The break stops at the first prefix that fits, so a line that
// matches two prefixes is still listed once.
QStringList linesStarting(const QStringList &lines, const QStringList &prefixes)
{
    QStringList out;
    for (const QString &line : lines) {
        for (const QString &prefix : prefixes) {
            if (line.startsWith(prefix)) {
                out.append(line);
                break;
            }
        }
    }
    return out;
}

// One prefix covers both "User logged in" and "User logged out" and leaves out the coordinator's
// other lines, such as those of connect().
const QStringList kSignInOutPrefixes{u"🔐 [SyncCoordinator] User"_s};

} // namespace

// Runs one coordinator against a temporary store, with time and tokens moved by hand. The stores,
// the log and the coordinator are built anew for each test, but the clock and scheduler live as
// long as this object and keep the time earlier tests added, so tests measure differences and
// never a fixed time.
class SyncCoordinatorTest final : public QObject
{
    Q_OBJECT

private:
    // Declared before the scheduler, which takes its address, so that on destruction the scheduler
    // goes first.
    core::ManualClock m_clock;
    core::ManualScheduler m_scheduler{&m_clock};
    std::unique_ptr<core::ScopedClock> m_scopedClock;
    std::unique_ptr<core::ScopedScheduler> m_scopedScheduler;
    std::unique_ptr<testsupport::TemporaryStore> m_store;
    std::unique_ptr<model::DocumentStore> m_documents;
    std::unique_ptr<model::TaskStore> m_tasks;
    std::unique_ptr<core::LogCapture> m_log;
    // The coordinator keeps a pointer to this object. It is declared before m_coordinator and
    // reset by assignment in init(), so its address stays the same for the whole run.
    HandAuth m_auth;
    std::unique_ptr<SyncCoordinator> m_coordinator;

    // Also called within tests that need a coordinator made under other environment variables. The
    // new one is configured with the same context and stores, so rows already inserted stay
    // visible to it.
    void makeCoordinator()
    {
        m_coordinator = std::make_unique<SyncCoordinator>(&m_auth);
        m_coordinator->configure(nullptr, &m_store->context, m_documents.get(), m_tasks.get());
    }
    // Advances by exactly one check interval, which makes the sign-in check run once. Changes made
    // to m_auth between two ticks are seen together by the second.
    void tick() { m_scheduler.advance(SyncCoordinator::authCheckIntervalMs); }
    QStringList lines() const { return m_log->lines(); }
    // The coordinator's own lines, without the stores' refresh lines.
    QStringList coordinatorLines() const
    {
        QStringList out;
        for (const QString &line : m_log->lines()) {
            if (line.contains(u"[SyncCoordinator]"_s))
                out.append(line);
        }
        return out;
    }

    // A null registry is allowed: the claim then changes and saves the rows but has nobody to send
    // them to.
    ClaimTargets claimTargets(model::NativeRegistryServiceInterface *registry)
    {
        return {&m_store->context, registry, m_documents.get(), m_tasks.get()};
    }

private slots:
    // The scoped clock and scheduler come first, so what is built after them runs on manual time.
    // The log capture starts before the coordinator is made, and
    // claimUnownedData_withoutUser_doesNothing relies on the making itself writing no line.
    void init()
    {
        m_scopedClock = std::make_unique<core::ScopedClock>(&m_clock);
        m_scopedScheduler = std::make_unique<core::ScopedScheduler>(&m_scheduler);
        m_store = std::make_unique<testsupport::TemporaryStore>();
        m_documents = std::make_unique<model::DocumentStore>();
        m_documents->setModelContext(&m_store->context);
        m_tasks = std::make_unique<model::TaskStore>();
        m_tasks->setModelContext(&m_store->context);
        // Clears what the last test left behind: the request counter, queued answers, the fixed
        // token and callbacks never released. Without this, "token-1" would not be the first token
        // of the next test.
        m_auth = {};
        m_log = std::make_unique<core::LogCapture>();
        makeCoordinator();
    }
    void cleanup()
    {
        // Taken down in the reverse order of init(). The coordinator holds pointers to the stores
        // and the context, and the stores hold the context, so each user goes before what it
        // points to.
        m_coordinator.reset();
        m_log.reset();
        m_tasks.reset();
        m_documents.reset();
        m_store.reset();
        m_scopedScheduler.reset();
        m_scopedClock.reset();
    }

    // This test runs in a QCoreApplication, as the crash driver does: the coordinator is made there without
    // taking the application for a QGuiApplication (the sanitizer build checks the cast), and only the
    // activity it is told about moves it.
    void coreApplication_noWindowSystemToFollow()
    {
        QVERIFY(!qobject_cast<QGuiApplication *>(QCoreApplication::instance()));
        m_auth.signIn(u"U1"_s);
        m_coordinator->applicationStateDidChange(Qt::ApplicationActive);
        // Going from active to inactive is enough to count as entering the background and to stamp
        // the time; no hidden or suspended state has to follow.
        m_coordinator->applicationStateDidChange(Qt::ApplicationInactive);
        QVERIFY(m_log->contains(u"🔄 [SyncCoordinator] App entered background"_s));
        QVERIFY(m_coordinator->backgroundEnteredAt().has_value());
    }

    void tick_followsTheSignInState_data()
    {
        QTest::addColumn<QStringList>("states"); // one per tick
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<bool>("lastKnown");
        QTest::addColumn<QString>("scopedUser"); // empty: none
        // The %1 is filled per row with the user, so a row with two people can expect two
        // different sign-in lines from the same template.
        const QString in = u"🔐 [SyncCoordinator] User logged in (%1) - scoping documents and connecting"_s;
        const QString out = u"🔐 [SyncCoordinator] User logged out - disconnecting and clearing user scope"_s;
        QTest::newRow("loading at start") << QStringList{u"loading"_s} << QStringList{} << false << QString();
        QTest::newRow("signed out stays")
            << QStringList{u"unauthenticated"_s} << QStringList{} << false << QString();
        QTest::newRow("sign-in") << QStringList{u"authenticated:U1"_s} << QStringList{in.arg(u"U1")} << true
                                 << u"U1"_s;
        // Two checks with the same user give one line, since the check reacts to a change and not
        // to the state as such.
        QTest::newRow("stays signed in") << QStringList{u"authenticated:U1"_s, u"authenticated:U1"_s}
                                         << QStringList{in.arg(u"U1")} << true << u"U1"_s;
        QTest::newRow("sign-out") << QStringList{u"authenticated:U1"_s, u"unauthenticated"_s}
                                  << QStringList{in.arg(u"U1"), out} << false << QString();
        // Only the authenticated state counts as signed in. A return to loading after a sign-in
        // therefore ends the session just as a sign-out does, and the row for the error state
        // expects the same.
        QTest::newRow("loading counts as out") << QStringList{u"authenticated:U1"_s, u"loading"_s}
                                               << QStringList{in.arg(u"U1"), out} << false << QString();
        QTest::newRow("error counts as out") << QStringList{u"authenticated:U1"_s, u"error"_s}
                                             << QStringList{in.arg(u"U1"), out} << false << QString();
        // One tick sees U2 where it last saw U1. It must first end U1's session and then start
        // U2's, so three lines come from two ticks.
        QTest::newRow("user switch between ticks")
            << QStringList{u"authenticated:U1"_s, u"authenticated:U2"_s}
            << QStringList{in.arg(u"U1"), out, in.arg(u"U2")} << true << u"U2"_s;
        // An authenticated state without a user still counts as a sign-in: the line shows "?" for
        // the person and the stores are scoped to nobody, yet marked as resolved.
        QTest::newRow("signed in without a user")
            << QStringList{u"authenticated"_s} << QStringList{in.arg(u"?")} << true << QString();
    }
    void tick_followsTheSignInState()
    {
        QFETCH(QStringList, states);
        QFETCH(QStringList, expected);
        QFETCH(bool, lastKnown);
        QFETCH(QString, scopedUser);
        // The coordinator starts out as signed out. That is why a first check that finds loading
        // or unauthenticated sees no change and writes nothing.
        QVERIFY(!m_coordinator->lastKnownAuthState());
        for (const QString &state : std::as_const(states)) {
            applyState(m_auth, state);
            tick();
        }
        QCOMPARE(linesStarting(lines(), kSignInOutPrefixes), expected);
        QCOMPARE(m_coordinator->lastKnownAuthState(), lastKnown);
        const std::optional<QString> user = testsupport::optionalText(scopedUser);
        // A row that expects no lines had no change of user, so the stores were never told about
        // one and must still be waiting for the sign-in to be resolved. After a change they are
        // resolved, even if the result is nobody.
        if (!expected.isEmpty()) {
            QCOMPARE(m_documents->currentUserId(), user);
            QCOMPARE(m_tasks->currentUserId(), user);
            QVERIFY(m_documents->isAuthResolved());
            QVERIFY(m_tasks->isAuthResolved());
        } else {
            QVERIFY(!m_documents->isAuthResolved());
        }
    }

    // The shell connects as soon as it knows the person; the first check then scopes the stores again
    // but asks for no second connection while the shell's is on its way or open (while open, that
    // would fetch the full state a second time).
    void tick_signIn_connectsOnlyWithoutTheShellsConnection_data()
    {
        // Three points at which the first check can find the shell's own connection. The expected
        // count includes the shell's request: 1 means the check asked for nothing more, 2 means it
        // connected again.
        QTest::addColumn<QString>("shells"); // "token asked", "opening", "failed"
        QTest::addColumn<int>("tokenRequests");
        QTest::newRow("its token not come yet") << u"token asked"_s << 1;
        QTest::newRow("its socket opening") << u"opening"_s << 1;
        QTest::newRow("it failed") << u"failed"_s << 2;
    }
    void tick_signIn_connectsOnlyWithoutTheShellsConnection()
    {
        QFETCH(QString, shells);
        QFETCH(int, tokenRequests);
        // A host nobody answers on: the socket stays opening while the test runs without an event loop.
        if (shells == u"opening") {
            // The variable has to be present only while the coordinator is made, and is removed
            // right after so that it does not reach coordinators of later tests.
            qputenv("TOLVU_COLLAB_HOST", "127.0.0.1:9");
            makeCoordinator();
            qunsetenv("TOLVU_COLLAB_HOST");
        }
        m_auth.signIn(u"U1"_s);
        m_coordinator->connect();
        QCOMPARE(m_auth.tokenRequests, 1);
        // Holding the token back is what makes the "token asked" case. In the other two it is
        // delivered, and whether the socket then starts opening depends on the host set above.
        if (shells != u"token asked")
            m_auth.releaseTokens();
        const auto status = m_coordinator->registry()->connectionStatus().kind();
        QCOMPARE(status == NativeRegistryConnectionStatus::Kind::connecting, shells == u"opening");
        // Read before the tick, so that a higher number afterwards proves the check scoped the
        // stores again although connect() had already set this user.
        const qint64 refreshes = m_documents->refreshId();
        tick();
        QVERIFY(m_documents->refreshId() > refreshes);
        QCOMPARE(m_auth.tokenRequests, tokenRequests);
        // Each call of connect() here asks for one token, so the two counts agree. The line about
        // an existing connection appears just when the check held back.
        QCOMPARE(m_log->count(u"🔄 [SyncCoordinator] connect() called"_s), tokenRequests);
        QCOMPARE(m_log->contains(u"🔄 [SyncCoordinator] Already connecting or connected for user: U1"_s),
                 tokenRequests == 1);
    }

    void tick_signOutDisconnectsAndKeepsRows()
    {
        auto *document = new model::Document(u"Kept"_s, {}, std::nullopt, QString(), nullptr);
        m_store->context.insert(document);
        QVERIFY(m_store->context.save());
        m_auth.signIn(u"U1"_s);
        tick();
        // Delivers the token asked for at sign-in, so no request is still open when the person
        // leaves.
        m_auth.releaseTokens();
        // Cleared so that the "Disconnecting..." line looked for below can come from the sign-out
        // alone.
        m_log->clear();
        m_auth.signOut();
        tick();
        QVERIFY(m_log->contains(u"📝 [NativeRegistry] Disconnecting..."_s));
        QCOMPARE(m_coordinator->registry()->connectionStatus().kind(),
                 NativeRegistryConnectionStatus::Kind::disconnected);
        // Signing out narrows what the stores show; it does not delete. The row is counted in the
        // context itself, where the user scope plays no part.
        QCOMPARE(m_store->context.all<model::Document>().size(), 1);
        QCOMPARE(m_documents->currentUserId(), std::nullopt);
    }

    // The access room was joined with the leaving person's token: it is left, whether they signed out
    // or another person signed in.
    void tick_leavingUserLeavesTheAccessRoom_data()
    {
        QTest::addColumn<QString>("next");
        QTest::newRow("signed out") << u"unauthenticated"_s;
        QTest::newRow("another user") << u"authenticated:U2"_s;
    }

    void tick_leavingUserLeavesTheAccessRoom()
    {
        QFETCH(QString, next);
        m_auth.signIn(u"U1"_s);
        tick();
        m_auth.releaseTokens();
        // The coordinator returns the service as an interface, while the access room calls belong
        // to the concrete class, hence the cast. configure_handsTheStoresToTheRegistry checks that
        // this is the object sharing() returns.
        auto *sharing = static_cast<sharing::SharingService *>(m_coordinator->sharingService());
        QVERIFY(sharing);
        const QUuid resource = QUuid::createUuid();
        sharing->connectToAccessRoom(resource);
        // The room is recorded as current as soon as the join is asked for, before its token is
        // released. Leaving must therefore undo a join that is still under way.
        QCOMPARE(sharing->currentResourceId(), std::optional<QUuid>(resource));
        m_log->clear();
        applyState(m_auth, next);
        tick();
        QCOMPARE(sharing->currentResourceId(), std::nullopt);
        QVERIFY(m_log->contains(u"🔗 [Sharing] Disconnecting from access room..."_s));
        // The token asked for by the join arrives late and opens nothing.
        m_auth.releaseTokens();
        QCOMPARE(sharing->currentResourceId(), std::nullopt);
    }

    void tick_announcesEveryChangeOfUser()
    {
        // The spy is attached before the first tick, so the very first sign-in is part of the
        // recorded sequence.
        QSignalSpy announced(m_coordinator->coordinatorSignals(),
                             &model::SyncCoordinatorSignals::userDidChange);
        m_auth.signIn(u"U1"_s);
        tick();
        // A second check with the same user must announce nothing. The four checks in this test
        // give: U1, nothing, none followed by U2, and none. That makes the four values compared
        // below.
        tick();
        m_auth.signIn(u"U2"_s);
        tick();
        m_auth.signOut();
        tick();
        QList<std::optional<QString>> seen;
        // The user travels as an optional inside a QVariant and is unpacked as one, which keeps
        // "nobody" distinct from a user with a text.
        for (const QList<QVariant> &arguments : std::as_const(announced))
            seen.append(arguments.first().value<std::optional<QString>>());
        const QList<std::optional<QString>> expected{u"U1"_s, std::nullopt, u"U2"_s, std::nullopt};
        QCOMPARE(seen, expected);
    }

    void foreground_reconnectsOnlyAfterMoreThanFiveSeconds_data()
    {
        QTest::addColumn<bool>("resigned");
        QTest::addColumn<qint64>("awayMs");
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("reconnects");
        // Five seconds exactly is still a quick switch: the limit has to be exceeded.
        QTest::newRow("exactly 5.0 s")
            << true << qint64(5000)
            << u"🔄 [SyncCoordinator] App resumed after 5s - quick switch, not reconnecting"_s << false;
        // The line shows whole seconds, but the decision uses the finer time: 5300 ms prints as
        // "5s", the same as the row above, and still reconnects.
        QTest::newRow("5.3 s") << true << qint64(5300)
                               << u"🔄 [SyncCoordinator] App resumed after 5s - reconnecting"_s << true;
        // Without an earlier move to the background there is no time to measure from, so even
        // 60000 ms on the clock count as 0 s away.
        QTest::newRow("no resign before")
            << false << qint64(60000)
            << u"🔄 [SyncCoordinator] App resumed after 0s - quick switch, not reconnecting"_s << false;
    }
    void foreground_reconnectsOnlyAfterMoreThanFiveSeconds()
    {
        QFETCH(bool, resigned);
        QFETCH(qint64, awayMs);
        QFETCH(QString, line);
        QFETCH(bool, reconnects);
        // No tick follows the sign-in, so the check has not connected and a "connect() called"
        // line further down can be put down to the return to the foreground.
        m_auth.signIn(u"U1"_s);
        if (resigned) {
            m_coordinator->applicationStateDidChange(Qt::ApplicationActive);
            m_coordinator->applicationStateDidChange(Qt::ApplicationInactive);
            QVERIFY(m_log->contains(u"🔄 [SyncCoordinator] App entered background"_s));
        }
        m_clock.advance(awayMs);
        // Cleared after the move to the background, so that the line about the resume is the first
        // one and can be read at index 0. value(0) gives an empty text if nothing was written,
        // which fails the comparison without reading past the list.
        m_log->clear();
        m_coordinator->applicationStateDidChange(Qt::ApplicationActive);
        QCOMPARE(lines().value(0), line);
        // The stored time is used up by the resume whether or not it reconnects, so a later
        // activation cannot measure from the same departure.
        QCOMPARE(m_coordinator->backgroundEnteredAt(), std::nullopt);
        QCOMPARE(m_log->contains(u"📝 [NativeRegistry] Disconnecting..."_s), reconnects);
        // Without a reconnect (whose full state fetches them), teams and invitations are asked for again.
        // Without a reconnect (whose full state fetches them), invitations and teams are asked for again
        // (this fake user has no e-mail address, so the invitation fetch stops at its first check).
        QCOMPARE(lines().contains(u"⚠️ [Sharing] Cannot fetch invitations: not authenticated"_s), !reconnects);
        // The reconnect waits half a second (the manual scheduler's clock is its own).
        m_scheduler.advance(SyncCoordinator::reconnectDelayMs - 1);
        // One millisecond short of the delay no row may have connected. The single millisecond
        // that follows separates the rows that reconnect from those that do not.
        QVERIFY(!m_log->contains(u"🔄 [SyncCoordinator] connect() called"_s));
        m_scheduler.advance(1);
        QCOMPARE(m_log->contains(u"🔄 [SyncCoordinator] connect() called"_s), reconnects);
    }

    void foreground_whileSignedOut_skipsAndKeepsTheTime()
    {
        // The time of leaving is stamped even with nobody signed in; the sign-in matters only on
        // the way back.
        m_coordinator->handleAppBackground();
        const std::optional<QDateTime> left = m_coordinator->backgroundEnteredAt();
        QCOMPARE(left, std::optional<QDateTime>(m_clock.now()));
        m_clock.advance(10'000);
        // Ten seconds would be long enough to reconnect, so it is the missing sign-in that stops
        // it. The time is kept rather than used up, unlike in a resume with a signed-in person.
        m_coordinator->handleForeground();
        QVERIFY(m_log->contains(u"🔄 [SyncCoordinator] Skipping foreground reconnect - not authenticated"_s));
        QCOMPARE(m_coordinator->backgroundEnteredAt(), left);
    }

    void connect_withoutUser_writesTwoLinesOnly()
    {
        // Authenticated but without a user id. The state alone is not enough to connect: the call
        // ends after logging what it found and asks for no token.
        m_auth.state = AuthState::authenticated;
        m_coordinator->connect();
        const QStringList expected{u"🔄 [SyncCoordinator] connect() called"_s,
                                   u"🔄 [SyncCoordinator] isAuthenticated=true, currentUser=nil"_s};
        QCOMPARE(lines(), expected);
        QCOMPARE(m_auth.tokenRequests, 0);
    }

    void connect_setsUserAndTokenThenConnects()
    {
        m_auth.signIn(u"U1"_s);
        m_coordinator->connect();
        // The user is handed to the registry and the stores during the call itself, before any
        // token exists. The token and the connection follow when the request is answered.
        QCOMPARE(m_coordinator->registry()->userId(), std::optional<QString>(u"U1"_s));
        QCOMPARE(m_documents->currentUserId(), std::optional<QString>(u"U1"_s));
        QVERIFY(!m_log->contains(u"📝 [NativeRegistry] Token received, connecting..."_s));
        m_auth.releaseTokens();
        QCOMPARE(m_coordinator->registry()->authToken(), std::optional<QString>(u"token-1"_s));
        QVERIFY(m_log->contains(u"📝 [NativeRegistry] Token received, connecting..."_s));
        // No line carries the token.
        for (const QString &line : lines())
            QVERIFY2(!line.contains(u"token-1"_s), qPrintable(line));
    }

    void connect_sameUser_leavesTheStoresAlone()
    {
        m_auth.signIn(u"U1"_s);
        m_coordinator->connect();
        const qint64 documents = m_documents->refreshId();
        const qint64 tasks = m_tasks->refreshId();
        // Called again for the same user, connect() leaves the stores' scope as it is but does ask
        // for a second token. The guard against a double connection belongs to the sign-in check
        // and not to connect().
        m_coordinator->connect();
        QCOMPARE(m_documents->refreshId(), documents);
        QCOMPARE(m_tasks->refreshId(), tasks);
        QCOMPARE(m_auth.tokenRequests, 2);
    }

    void connect_failingToken_retriesWithTheRegistryBackOff()
    {
        m_auth.signIn(u"U1"_s);
        // Two failures are queued, so the third request falls through to the numbered token and
        // the retries end in "token-3".
        m_auth.answers = {account::AuthError::notAuthenticated(), account::AuthError::notAuthenticated()};
        // The first check signs in and connects; later checks see no change.
        tick();
        m_auth.releaseTokens();
        QVERIFY(m_log->containsPrefix(u"❌ [SyncCoordinator] Failed to get auth token: "_s));
        QCOMPARE(m_auth.tokenRequests, 1);
        // The first wait is 2000 ms. At 1999 the count is still 1, and one millisecond more brings
        // the second request. The next pair of steps does the same for 4000 ms.
        m_scheduler.advance(1999);
        QCOMPARE(m_auth.tokenRequests, 1);
        m_scheduler.advance(1);
        QCOMPARE(m_auth.tokenRequests, 2);
        m_auth.releaseTokens();
        // The second failure waits twice as long.
        m_scheduler.advance(3999);
        QCOMPARE(m_auth.tokenRequests, 2);
        m_scheduler.advance(1);
        QCOMPARE(m_auth.tokenRequests, 3);
        m_auth.releaseTokens();
        QCOMPARE(m_coordinator->registry()->authToken(), std::optional<QString>(u"token-3"_s));
        QVERIFY(m_log->contains(u"📝 [NativeRegistry] Token received, connecting..."_s));
    }

    void connect_lateToken_isDropped_data()
    {
        QTest::addColumn<QString>("stateWhenItArrives");
        QTest::newRow("signed out") << u"unauthenticated"_s;
        QTest::newRow("another user") << u"authenticated:U2"_s;
        // The same person, but no longer confirmed as signed in. A matching user id alone must not
        // let the token through.
        QTest::newRow("loading") << u"loading:U1"_s;
    }
    void connect_lateToken_isDropped()
    {
        QFETCH(QString, stateWhenItArrives);
        m_auth.signIn(u"U1"_s);
        m_coordinator->connect();
        // No tick runs between the change and the release, so the coordinator's own check has not
        // noticed it. The token has to be judged against the sign-in state at the moment it
        // arrives.
        applyState(m_auth, stateWhenItArrives);
        m_auth.releaseTokens();
        QVERIFY(!m_log->contains(u"📝 [NativeRegistry] Token received, connecting..."_s));
        QCOMPARE(m_coordinator->registry()->authToken(), std::nullopt);
    }

    void forwarders_logAndSend()
    {
        auto *workspace = new model::Workspace(u"Plans"_s, u"folder"_s, u"blue"_s, nullptr);
        m_store->context.insert(workspace);
        auto *document = new model::Document(u"Doc"_s, {}, std::nullopt, QString(), workspace);
        m_store->context.insert(document);
        // A deletion is passed on by id, not by row. The id is written here in lower case and
        // expected in upper case in the log line.
        const QUuid id = QUuid::fromString(u"0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d"_s);
        m_coordinator->documentCreated(document);
        m_coordinator->documentUpdated(document);
        m_coordinator->workspaceCreated(workspace);
        m_coordinator->workspaceUpdated(workspace);
        m_coordinator->workspaceDeleted(id);
        const QStringList expected{
            u"🔄 [SyncCoordinator] documentCreated called"_s,
            u"🔄 [SyncCoordinator] documentUpdated called"_s,
            u"🔄 [SyncCoordinator] workspaceCreated called: Plans"_s,
            u"🔄 [SyncCoordinator] workspaceUpdated called: Plans"_s,
            u"🔄 [SyncCoordinator] workspaceDeleted called: 0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D"_s,
        };
        // Filtering by the coordinator's prefix leaves out whatever the registry and the stores
        // write during the same calls, so the list holds one line per forwarded call, in call
        // order.
        QCOMPARE(linesStarting(lines(), {u"🔄 [SyncCoordinator]"_s}), expected);
    }

    void configure_handsTheStoresToTheRegistry()
    {
        NativeRegistryService *registry = m_coordinator->registry();
        QCOMPARE(registry->modelContext(), &m_store->context);
        QCOMPARE(registry->documentStore(), m_documents.get());
        QCOMPARE(registry->taskStore(), m_tasks.get());
        // configure() installs this hook. Other tests call it directly to stand for a full state
        // that has just arrived, without needing a socket.
        QVERIFY(registry->onFullStateSynced);
        QCOMPARE(m_coordinator->nativeRegistryService(), registry);
        QVERIFY(m_coordinator->sharing());
        QCOMPARE(m_coordinator->sharingService(), m_coordinator->sharing());
        QCOMPARE(m_coordinator->sharing()->documentStore(), m_documents.get());
    }

    void configure_givesTheTeamServiceTheStore()
    {
        sharing::OrganizationService *teams = m_coordinator->teamService();
        QVERIFY(teams);
        QCOMPARE(m_coordinator->organizationService(), teams);
        QCOMPARE(teams->modelContext(), &m_store->context);
        m_store->context.insert(new model::Organization(u"Writers"_s, u"U1"_s));
        // Configuring again is allowed and keeps the same team service: the pointer taken before
        // it is used after it. The team is read from the context at that point, even though it was
        // inserted without a save.
        m_coordinator->configure(nullptr, &m_store->context, m_documents.get(), m_tasks.get());
        QCOMPARE(teams->organizations().size(), 1);
        QCOMPARE(teams->organizations().first()->name(), u"Writers"_s);
    }

    void fullState_fetchesTheTeams()
    {
        sharing::OrganizationService *teams = m_coordinator->teamService();
        // With nobody signed in the hook starts no fetch. The same call after signIn() does, which
        // shows that it is the user and not the full state that was missing.
        m_coordinator->registry()->onFullStateSynced();
        QVERIFY(!teams->isLoading());
        m_auth.signIn(u"U1"_s);
        m_coordinator->registry()->onFullStateSynced();
        // Read straight after the hook, with no token released in between, so it shows that a
        // fetch has begun and not what it brings.
        QVERIFY(teams->isLoading());
    }

    // The registry says the user is out of a team: its rows and its documents leave the user's view at once,
    // the other team stays, and a refusal is announced for the window to show. A team workspace whose
    // name was still being typed goes too, and its held create with it: nothing is left to send.
    void teamMessage_dropsTheTeamAtOnce_data()
    {
        QTest::addColumn<QString>("type");
        QTest::newRow("team removed") << u"organizationRemoved"_s;
        QTest::newRow("change refused") << u"changeRefused"_s;
    }

    void teamMessage_dropsTheTeamAtOnce()
    {
        QFETCH(QString, type);
        m_auth.signIn(u"U1"_s);
        // The scope is set by hand instead of through a tick, so no connection or token request
        // mixes with the message under test.
        m_documents->setCurrentUserId(u"U1"_s);
        m_documents->setIsAuthResolved(true);
        m_coordinator->registry()->setUserId(u"U1"_s);
        model::ModelContext &context = m_store->context;
        // Two teams built alike: index 0 is the one the user loses, index 1 must come through
        // untouched. A drop that reached too far would show in the second.
        QUuid teams[2];
        for (int i = 0; i < 2; ++i) {
            auto *team = new model::Organization(i == 0 ? u"Rocket Team"_s : u"Writers"_s, u"U0"_s);
            teams[i] = team->id();
            context.insert(team);
            context.insert(new model::TeamMember(team->id(), u"U1"_s, u"u1@example.com"_s, std::nullopt,
                                                 model::TeamRole::member));
            auto *document = new model::Document(i == 0 ? u"Launch plan"_s : u"Essay"_s, QString(), std::nullopt,
                                                 QString(), nullptr);
            // Ownership is matched by text, so the team id is written in lower case here and in
            // the message below in the same way.
            document->setOwnerId(core::uuidTextLower(team->id()));
            document->setOwnerType(u"organization"_s);
            context.insert(document);
        }
        // Made as the sidebar makes a team's workspace: its create held while its name is typed.
        auto *naming = new model::Workspace(QString(), u"folder"_s, u"systemBlue"_s, nullptr);
        naming->setOwnerId(core::uuidTextLower(teams[0]));
        naming->setOwnerType(u"organization"_s);
        context.insert(naming);
        const QUuid namingId = naming->id();
        QVERIFY(context.save());
        NativeRegistryService *registry = m_coordinator->registry();
        // The hold is placed before createWorkspace(), so the create enters the outbox as held and
        // is not sent. The check on isHeld() confirms this starting point.
        registry->holdWorkspaceCreate(namingId);
        registry->createWorkspace(naming);
        QVERIFY(registry->outbox()->isHeld(RegistryOutbox::Kind::workspace, namingId));
        sharing::OrganizationService *service = m_coordinator->teamService();
        // The service and the document store are loaded first, so that both teams and both
        // documents are really in view. Without this the later counts of 1 would not show that
        // anything was removed.
        service->loadLocalOrganizations();
        m_documents->refresh();
        QCOMPARE(m_documents->documents().size(), 2);
        QSignalSpy refused(m_coordinator->coordinatorSignals(), &model::SyncCoordinatorSignals::changeRefused);
        QSignalSpy ended(m_coordinator->coordinatorSignals(), &model::SyncCoordinatorSignals::accessEnded);

        // Handed straight to dispatchMessage(), as if the server had sent it; no connection is
        // needed.
        ServerMessage message;
        message.type = type;
        message.organizationId = core::uuidTextLower(teams[0]);
        // Only a refusal carries a text. It is not what the user gets to see: the signal checked
        // below has the application's own wording.
        if (type == u"changeRefused"_s)
            message.message = u"Not a member of this team"_s;
        m_coordinator->registry()->dispatchMessage(message);

        QCOMPARE(service->organizations().size(), 1);
        QCOMPARE(service->organizations().first()->name(), u"Writers"_s);
        QCOMPARE(m_documents->documents().size(), 1);
        QCOMPARE(m_documents->documents().first()->title(), u"Essay"_s);
        QCOMPARE(service->currentUserRole(teams[0]), std::nullopt);
        QCOMPARE(service->currentUserRole(teams[1]), model::TeamRole::member);
        // The removal and the refusal drop the team in the same way. They differ in this signal
        // alone, while accessEnded is expected once in both.
        QCOMPARE(refused.size(), type == u"changeRefused"_s ? 1 : 0);
        if (!refused.isEmpty())
            QCOMPARE(refused.first().first().toString(),
                     u"A change was not saved: you are no longer a member of this team."_s);
        // The team's rows left the store, not only the user's view, and the window says why.
        QStringList stored;
        for (const model::Document *document : context.all<model::Document>())
            stored.append(document->title());
        QCOMPARE(stored, QStringList{u"Essay"_s});
        QCOMPARE(ended.size(), 1);
        // The message names the team although the service no longer lists it, so the name has to
        // be taken before the team is dropped.
        QCOMPARE(ended.first().at(1).toString(), u"You are no longer a member of “Rocket Team”."_s);
        QVERIFY(m_store->context.fetchWithId<model::Workspace>(namingId)->isEmpty());
        // Both traces of the create must be gone: the pending change and the hold. A hold left
        // behind would block later work for an id that no longer exists, and holdsAny() checks
        // that none remains.
        QCOMPARE(registry->outbox()->pendingChange(RegistryOutbox::Kind::workspace, namingId), std::nullopt);
        QVERIFY(!registry->outbox()->isHeld(RegistryOutbox::Kind::workspace, namingId));
        QVERIFY(!registry->outbox()->holdsAny());
    }

    // Two people against the test backend: Bob, removed from Alice's team while connected, loses the team
    // and its workspace, and a document he still writes into it is refused and taken back.
    void removedMember_losesTheTeam_andItsWritesAreRefused()
    {
        core::ManualClock backendClock;
        // The backend's data has a clock of its own, but the server runs on the test's scheduler.
        testsupport::BackendState state(&backendClock);
        testsupport::TestBackend backend(&state, &m_scheduler);
        QVERIFY(backend.start());
        const QString alice = state.addUser(u"alice@example.com"_s, u"Alice"_s, u"A"_s);
        const QString bob = state.addUser(u"bob@example.com"_s, u"Bob"_s, u"B"_s);
        const QString teamId = state.addTeam(u"Rocket Team"_s, alice).id;
        // Bob is entered as a member directly in the backend's data, so the test starts from a
        // finished membership and needs no invitation.
        state.team(teamId)->members.insert(bob, u"member"_s);
        const QString workspaceId = u"1A2B3C4D-5E6F-4A8B-9C0D-1E2F3A4B5C6D"_s;
        state.putRow(alice, u"workspaces"_s,
                     QJsonObject{{u"id"_s, workspaceId}, {u"name"_s, u"Launch"_s}, {u"icon"_s, u"folder"_s},
                                 {u"color"_s, u"blue"_s}, {u"parentId"_s, QJsonValue::Null}, {u"ownerId"_s, teamId},
                                 {u"ownerType"_s, u"organization"_s}, {u"sortOrder"_s, 0},
                                 {u"createdAt"_s, 1700000000000.0}, {u"updatedAt"_s, 1700000000000.0}});
        // Both hosts must be set before the coordinator is made, because that is when it has to
        // find the test backend. The one from init() was made without them and is replaced.
        qputenv("TOLVU_COLLAB_HOST", backend.host().toUtf8());
        qputenv("TOLVU_API_HOST", backend.host().toUtf8());
        m_coordinator.reset();
        makeCoordinator();
        qputenv("TOLVU_COLLAB_HOST", QByteArray());
        qunsetenv("TOLVU_API_HOST");
        // The registry's deletions go through the document manager, as in the application.
        lifecycle::DocumentManager manager;
        manager.setModelContext(&m_store->context);
        m_coordinator->registry()->setDocumentManager(&manager);
        m_auth.signIn(bob);
        // The backend knows the tokens it issued, so the numbered ones would be of no use. With no
        // answers queued, every request in this test gets this same token.
        m_auth.fixedToken = state.issueToken(bob);
        m_coordinator->connect();
        // Here the real event loop runs, for at most ten seconds per wait. Tokens are released on
        // each pass because new requests, such as those of a later fetch, come up during the wait
        // and would otherwise stay unanswered.
        const auto waitFor = [this](const std::function<bool()> &done) {
            return QTest::qWaitFor([&] {
                m_auth.releaseTokens();
                return done();
            }, 10000);
        };
        sharing::OrganizationService *teams = m_coordinator->teamService();
        // Compares parsed ids and not texts, so upper or lower case in the id sent by the backend
        // makes no difference.
        const auto hasWorkspace = [this, &workspaceId] {
            for (const model::Workspace *workspace : m_documents->workspaces()) {
                if (workspace->id() == QUuid::fromString(workspaceId))
                    return true;
            }
            return false;
        };
        // Also waits for the first team fetch to finish. If it were still running, its request
        // could be counted below as one that followed the removal.
        QVERIFY(waitFor([&] { return teams->organizations().size() == 1 && hasWorkspace() && !teams->isLoading(); }));

        // Alice removes Bob: his open client learns it without a fetch of its own.
        const int requestsBefore = int(backend.log(testsupport::TestBackend::LogEntry::Kind::Request).size());
        QVERIFY(state.removeMember(teamId, bob));
        QVERIFY(waitFor([&] { return teams->organizations().isEmpty() && !hasWorkspace(); }));
        QVERIFY(m_store->context.fetchWithId<model::Workspace>(QUuid::fromString(workspaceId))->isEmpty());
        // A fetch does follow the removal. Waiting until it is over proves that its answer does
        // not bring the team back, which the check above could not yet show.
        QVERIFY(waitFor([&] {
            return backend.log(testsupport::TestBackend::LogEntry::Kind::Request).size() > requestsBefore
                && !teams->isLoading();
        }));
        QVERIFY(teams->organizations().isEmpty());

        // A document still written into the team is refused, shown, and taken back.
        QSignalSpy refused(m_coordinator->coordinatorSignals(), &model::SyncCoordinatorSignals::changeRefused);
        // Owned by the team Bob has just left, as if the change had been written before his client
        // learnt of the removal.
        auto *document = new model::Document(u"Bob's plan"_s, QString(), std::nullopt, QString(), nullptr);
        document->setOwnerId(teamId);
        document->setOwnerType(u"organization"_s);
        m_store->context.insert(document);
        QVERIFY(m_store->context.save());
        // The id is copied now because the refusal deletes the row; after that the document
        // pointer must not be used.
        const QUuid documentId = document->id();
        m_coordinator->documentCreated(document);
        QVERIFY(waitFor([&] { return !refused.isEmpty(); }));
        QCOMPARE(refused.first().first().toString(), u"A change was not saved: you are no longer a member of this team."_s);
        QVERIFY(waitFor([&] { return m_store->context.fetchWithId<model::Document>(documentId)->isEmpty(); }));
        // The backend never stored the document, and the outbox below has let go of the change, so
        // it will not be sent again at the next connection.
        QVERIFY(state.rowOwner(u"documents"_s, core::uuidText(documentId)).isEmpty());
        QVERIFY(!m_coordinator->registry()->outbox()->pendingChange(RegistryOutbox::Kind::document, documentId));
        QVERIFY2(backend.violations().isEmpty(), qPrintable(backend.violations().join(u'\n')));
        // The coordinator goes before the function returns, because its registry points to the
        // local document manager and is connected to the local backend. Waiting for cleanup()
        // would leave it using objects already destroyed.
        m_coordinator.reset();
    }

    void syncStatus_followsTheRegistry()
    {
        QSignalSpy changed(m_coordinator->coordinatorSignals(),
                           &model::SyncCoordinatorSignals::syncStatusChanged);
        std::optional<model::RegistrySyncStatus> status = m_coordinator->registrySyncStatus();
        QVERIFY(status);
        QVERIFY(!status->isConnected);
        QCOMPARE(status->lastSyncDate, std::nullopt);
        const QDateTime synced = m_clock.now();
        // Setting the date on the registry is enough: the coordinator passes the change on as one
        // signal, and its status reads the new value.
        m_coordinator->registry()->setLastSyncDate(synced);
        QCOMPARE(changed.size(), 1);
        QCOMPARE(m_coordinator->registrySyncStatus()->lastSyncDate, std::optional<QDateTime>(synced));
    }

    // The claim.

    void claimUnownedData_withoutUser_doesNothing()
    {
        m_store->context.insert(new model::Document(u"Mine"_s, {}, std::nullopt, QString(), nullptr));
        // Authenticated but without an id to claim for. The row must stay unowned and not even a
        // log line is written, since the call stops before the claim starts.
        m_auth.state = AuthState::authenticated;
        m_coordinator->claimUnownedData();
        QVERIFY(lines().isEmpty());
        QCOMPARE(m_store->context.all<model::Document>().first()->ownerId(), std::nullopt);
    }

    void claimUnownedData_runsAfterAFullState()
    {
        m_store->context.insert(new model::Document(u"Mine"_s, {}, std::nullopt, QString(), nullptr));
        m_auth.signIn(u"U1"_s);
        // The hook leads to the claim, so rows made before sign-in get their owner once the
        // server's state is in. The row was not saved beforehand; the claim finds it in the
        // context all the same.
        m_coordinator->registry()->onFullStateSynced();
        QCOMPARE(m_store->context.all<model::Document>().first()->ownerId(), std::optional<QString>(u"U1"_s));
        QVERIFY(m_log->contains(u"✅ [SyncCoordinator] Unowned tasks claimed and synced"_s));
    }

    void claim_ownsAndSendsInOrder()
    {
        model::ModelContext &context = m_store->context;
        // The child is made before its parent: the claim still sends the parent first.
        auto *child = new model::Workspace(u"Child"_s, u"folder"_s, u"blue"_s, nullptr);
        context.insert(child);
        auto *parent = new model::Workspace(u"Parent"_s, u"folder"_s, u"blue"_s, nullptr);
        context.insert(parent);
        // Linked only after both rows are inserted, so neither the order of creation nor the order
        // of insertion can give the claim the right order by chance.
        child->setParentWorkspace(parent);
        auto *document = new model::Document(u"Doc"_s, {}, std::nullopt, QString(), child);
        context.insert(document);
        auto *trashed = new model::Document(u"Trashed"_s, {}, std::nullopt, QString(), nullptr);
        // Being in the trash does not exempt a document: it is claimed and sent like the others.
        trashed->setIsTrashed(true);
        context.insert(trashed);
        // An owner that is set but empty is not the same as no owner. This row is neither claimed
        // nor sent, which is why two documents are counted below and not three.
        auto *emptyOwner = new model::Document(u"Empty owner"_s, {}, std::nullopt, QString(), nullptr);
        emptyOwner->setOwnerId(QString());
        context.insert(emptyOwner);
        auto *task = new model::TolvuTask({.id = core::newUuid(), .title = u"Task"_s});
        context.insert(task);
        // Unlike a trashed document, a deleted task is passed over and keeps no owner.
        auto *deleted =
            new model::TolvuTask({.id = core::newUuid(), .title = u"Deleted"_s, .isDeleted = true});
        context.insert(deleted);
        auto *owned = new model::TolvuTask({.id = core::newUuid(), .title = u"Owned"_s, .ownerId = u"V"_s});
        context.insert(owned);
        // A schedule made before sign-in carries a marker user rather than none, and the claim
        // looks for that marker. The schedule of V below must keep its user.
        auto *schedule =
            new model::TaskSchedule(core::newUuid(), task->id(), model::TaskSchedule::signedOutUserId(),
                                    m_clock.now(), 900, std::nullopt);
        context.insert(schedule);
        auto *othersSchedule =
            new model::TaskSchedule(core::newUuid(), owned->id(), u"V"_s, m_clock.now(), 900, std::nullopt);
        context.insert(othersSchedule);
        QVERIFY(context.save());
        const qint64 documentRefreshes = m_documents->refreshId();
        const qint64 taskRefreshes = m_tasks->refreshId();

        testsupport::FakeRegistry registry;
        claimUnownedDocuments(u"U"_s, claimTargets(&registry));
        claimUnownedTasks(u"U"_s, claimTargets(&registry));

        const QStringList messages{u"createWorkspace"_s, u"createWorkspace"_s, u"createDocument"_s,
                                   u"createDocument"_s,  u"createTask"_s,      u"createTaskSchedule"_s};
        QCOMPARE(registry.names(), messages);
        // Joined kind by kind in the order the messages are expected, so one comparison covers
        // both who was sent and, within a kind, in which order: the parent workspace before its
        // child.
        const QList<QUuid> ids = registry.argumentsOf<QUuid>(u"createWorkspace"_s) +
                                 registry.argumentsOf<QUuid>(u"createDocument"_s) +
                                 registry.argumentsOf<QUuid>(u"createTask"_s) +
                                 registry.argumentsOf<QUuid>(u"createTaskSchedule"_s);
        const QList<QUuid> expectedIds{parent->id(),  child->id(), document->id(),
                                       trashed->id(), task->id(),  schedule->id()};
        QCOMPARE(ids, expectedIds);
        const QStringList expectedLines{
            u"🔐 [SyncCoordinator] Claiming 2 unowned workspace(s) for user U"_s,
            u"🔐 [SyncCoordinator] Claiming 2 unowned document(s) for user U"_s,
            u"✅ [SyncCoordinator] Unowned documents/workspaces claimed and synced"_s,
            u"🔐 [SyncCoordinator] Claiming 1 unowned task(s) for user U"_s,
            u"🔐 [SyncCoordinator] Claiming 1 unowned schedule(s) for user U"_s,
            u"✅ [SyncCoordinator] Unowned tasks claimed and synced"_s,
        };
        QCOMPARE(linesStarting(lines(), {u"🔐 [SyncCoordinator]"_s, u"✅ [SyncCoordinator]"_s}), expectedLines);

        const std::optional<QString> u = u"U"_s;
        QCOMPARE(parent->ownerId(), u);
        QCOMPARE(child->ownerId(), u);
        QCOMPARE(document->ownerId(), u);
        QCOMPARE(trashed->ownerId(), u);
        QCOMPARE(emptyOwner->ownerId(), std::optional<QString>(QString()));
        QCOMPARE(task->ownerId(), u);
        // Claiming a task also fills in who created it. The task owned by V has no creator either
        // and must be left that way.
        QCOMPARE(task->createdBy(), u"U"_s);
        QCOMPARE(deleted->ownerId(), std::nullopt);
        QCOMPARE(owned->ownerId(), std::optional<QString>(u"V"_s));
        QCOMPARE(owned->createdBy(), QString());
        QCOMPARE(schedule->userId(), u"U"_s);
        QCOMPARE(othersSchedule->userId(), u"V"_s);
        // The claim saved its own changes; nothing is left for a later save to pick up.
        QVERIFY(!context.hasChanges());
        QVERIFY(m_documents->refreshId() > documentRefreshes);
        QVERIFY(m_tasks->refreshId() > taskRefreshes);

        // A second run finds nothing to claim and sends nothing.
        registry.clearCalls();
        m_log->clear();
        claimUnownedDocuments(u"U"_s, claimTargets(&registry));
        claimUnownedTasks(u"U"_s, claimTargets(&registry));
        QVERIFY(registry.calls().isEmpty());
    }

    void claim_nothing_stillSavesAndRefreshes()
    {
        const qint64 documentRefreshes = m_documents->refreshId();
        const qint64 taskRefreshes = m_tasks->refreshId();
        testsupport::FakeRegistry registry;
        claimUnownedDocuments(u"U"_s, claimTargets(&registry));
        claimUnownedTasks(u"U"_s, claimTargets(&registry));
        const QStringList expected{
            u"🔐 [SyncCoordinator] No unowned documents to claim"_s,
            u"✅ [SyncCoordinator] Unowned documents/workspaces claimed and synced"_s,
            u"🔐 [SyncCoordinator] No unowned tasks to claim"_s,
            u"✅ [SyncCoordinator] Unowned tasks claimed and synced"_s,
        };
        QCOMPARE(coordinatorLines(), expected);
        QVERIFY(registry.calls().isEmpty());
        // Exactly one refresh per store, even with no rows to claim: the save and the refresh do
        // not depend on having found something.
        QCOMPARE(m_documents->refreshId(), documentRefreshes + 1);
        QCOMPARE(m_tasks->refreshId(), taskRefreshes + 1);
    }

    void claim_failures_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<QStringList>("messages");
        // The failure is logged before the workspace line, so both fetches are done before any row
        // is claimed. One kind failing does not hold up the other.
        QTest::newRow("documents fetch")
            << u"documents"_s
            << QStringList{u"❌ [SyncCoordinator] Failed to fetch unowned documents: injected fetch failure"_s,
                           u"🔐 [SyncCoordinator] Claiming 1 unowned workspace(s) for user U"_s,
                           u"✅ [SyncCoordinator] Unowned documents/workspaces claimed and synced"_s}
            << QStringList{u"createWorkspace"_s};
        QTest::newRow("workspaces fetch")
            << u"workspaces"_s
            << QStringList{u"❌ [SyncCoordinator] Failed to fetch unowned workspaces: injected fetch failure"_s,
                           u"🔐 [SyncCoordinator] Claiming 1 unowned document(s) for user U"_s,
                           u"✅ [SyncCoordinator] Unowned documents/workspaces claimed and synced"_s}
            << QStringList{u"createDocument"_s};
        // The creates are already with the registry when the save fails, so both messages are
        // expected although the claim ends in an error.
        QTest::newRow("save")
            << u"save"_s
            << QStringList{u"🔐 [SyncCoordinator] Claiming 1 unowned workspace(s) for user U"_s,
                           u"🔐 [SyncCoordinator] Claiming 1 unowned document(s) for user U"_s,
                           u"❌ [SyncCoordinator] Failed to save claimed documents: injected save failure"_s}
            << QStringList{u"createWorkspace"_s, u"createDocument"_s};
    }
    void claim_failures()
    {
        QFETCH(QString, fault);
        QFETCH(QStringList, expected);
        QFETCH(QStringList, messages);
        model::ModelContext &context = m_store->context;
        context.insert(new model::Workspace(u"W"_s, u"folder"_s, u"blue"_s, nullptr));
        context.insert(new model::Document(u"D"_s, {}, std::nullopt, QString(), nullptr));
        QVERIFY(context.save());
        // The fault is set up after the save above, so it strikes the claim and not the
        // preparation of the rows.
        if (fault == u"documents")
            context.failFetch(model::Document::staticSchema().index, 1);
        else if (fault == u"workspaces")
            context.failFetch(model::Workspace::staticSchema().index, 1);
        else
            context.failNextSave();
        const qint64 refreshes = m_documents->refreshId();
        testsupport::FakeRegistry registry;
        claimUnownedDocuments(u"U"_s, claimTargets(&registry));
        QCOMPARE(coordinatorLines(), expected);
        QCOMPARE(registry.names(), messages);
        // A failed save skips the refresh; a failed fetch does not, because the claim still goes
        // on to save.
        QCOMPARE(m_documents->refreshId(), fault == u"save" ? refreshes : refreshes + 1);
    }

    void claim_taskFetchFailure_stillSaves()
    {
        m_store->context.failFetch(model::TolvuTask::staticSchema().index, 1);
        // After a failed fetch the line "No unowned tasks to claim" must not appear: not knowing
        // is kept apart from finding none.
        claimUnownedTasks(u"U"_s, claimTargets(nullptr));
        const QStringList expected{
            u"❌ [SyncCoordinator] Failed to fetch unowned tasks: injected fetch failure"_s,
            u"✅ [SyncCoordinator] Unowned tasks claimed and synced"_s,
        };
        QCOMPARE(coordinatorLines(), expected);
    }

    void claim_withoutContext_warns()
    {
        // Default targets have no context. Each claim stops after its warning, without the closing
        // "claimed and synced" line.
        ClaimTargets targets;
        claimUnownedDocuments(u"U"_s, targets);
        claimUnownedTasks(u"U"_s, targets);
        const QStringList expected{u"⚠️ [SyncCoordinator] No model context for claiming documents"_s,
                                   u"⚠️ [SyncCoordinator] No model context for claiming tasks"_s};
        QCOMPARE(coordinatorLines(), expected);
    }

    void claim_withoutRegistry_ownsAndSaves()
    {
        auto *document = new model::Document(u"D"_s, {}, std::nullopt, QString(), nullptr);
        m_store->context.insert(document);
        auto *task = new model::TolvuTask({.id = core::newUuid(), .title = u"T"_s});
        m_store->context.insert(task);
        // Sending is optional, owning is not: without a registry both rows still get their user
        // and are saved.
        claimUnownedDocuments(u"U"_s, claimTargets(nullptr));
        claimUnownedTasks(u"U"_s, claimTargets(nullptr));
        QCOMPARE(document->ownerId(), std::optional<QString>(u"U"_s));
        QCOMPARE(task->ownerId(), std::optional<QString>(u"U"_s));
        QVERIFY(!m_store->context.hasChanges());
    }
};

// Runs the tests with an event loop but without a window system, which
// coreApplication_noWindowSystemToFollow checks. The moc file is included after it because the
// Q_OBJECT class is declared in this source file.
QTEST_GUILESS_MAIN(SyncCoordinatorTest)
#include "tst_synccoordinator.moc"
