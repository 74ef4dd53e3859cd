// The registry connection over loopback against the test backend, in scaled time: URL, open, ping,
// back-off, give-up and retry, time-outs, tokens, stale sockets, frames and logs.
#include <sync/nativeregistryservice.h>
#include <sync/registrymessages.h>

#include "registryfixture.h"

#include <account/tokensource.h>
#include <backend/testbackend.h>
#include <core/clock.h>
#include <core/log.h>
#include <core/scheduler.h>
#include <core/uuid.h>
#include <model/document.h>
#include <model/statusdefinition.h>
#include <model/taskschedule.h>
#include <model/tolvutask.h>
#include <model/workspace.h>

#include <QJsonDocument>
#include <QSignalSpy>
#include <QTest>
#include <QUrlQuery>
#include <memory>

using namespace Qt::StringLiterals;
using namespace tolvu;
using namespace tolvu::sync;
using tolvu::testsupport::TestBackend;
using Kind = NativeRegistryConnectionStatus::Kind;

using tolvu::testsupport::RegistryRig;

// Drives a NativeRegistryService against a loopback TestBackend and checks its status, its log
// lines, the messages it hands on and what the backend logged. Before a test, init() starts the
// rig and builds a service; connectService() gives it credentials and connects, and the wait
// helpers run the event loop for up to 5 s. Socket traffic needs that loop, while the service's
// timers run on the rig's scheduler and fire when a test calls advance(). A test therefore waits
// until a timer is armed, often by its log line, before it moves time.
class RegistryConnectionTest final : public QObject
{
    Q_OBJECT

private:
    testsupport::RegistryRig m_rig;
    std::unique_ptr<NativeRegistryService> m_service;
    QList<ServerMessage> m_received;
    // The token connectService() hands over. A test that wants another one must change it before
    // connecting; reconnects do not use it but ask m_rig.tokens.
    QString m_token;

    QString issue(qint64 lifetimeMs = 3'600'000) { return m_rig.issueToken(lifetimeMs); }

    // Replaces any earlier service, and with it the old signal connection, so m_received is fed by
    // one service at a time.
    void makeService()
    {
        m_service = std::make_unique<NativeRegistryService>(&m_rig.tokens);
        connect(m_service.get(), &NativeRegistryService::messageReceived, this,
                [this](const ServerMessage &message) { m_received.append(message); });
    }

    // The credentials must be set first, because connect() checks them at once and reports
    // "Missing credentials" if one is absent.
    void connectService()
    {
        m_service->setUserId(m_rig.user);
        m_service->setAuthToken(m_token);
        m_service->connect();
    }

    bool waitStatus(Kind kind)
    {
        return QTest::qWaitFor([&] { return m_service->connectionStatus().kind() == kind; }, 5000);
    }

    // Holds refused and unanswered upgrades as well as accepted ones, so its size counts
    // connection attempts that reached the backend. The entry's status tells them apart, for
    // example 101, 401 or 503.
    QList<TestBackend::LogEntry> upgrades() const { return m_rig.backend->log(TestBackend::LogEntry::Kind::Upgrade); }

    // The count is a lower bound. Tests that must rule out an extra attempt compare
    // upgrades().size() exactly as well.
    bool waitUpgrades(qsizetype count)
    {
        return QTest::qWaitFor([&] { return upgrades().size() >= count; }, 5000);
    }

    int framesIn(const QString &type) const { return m_rig.framesIn(type); }

    bool waitFramesIn(const QString &type, int count)
    {
        return QTest::qWaitFor([&] { return framesIn(type) >= count; }, 5000);
    }

    // Searches all that has arrived since m_received was last cleared. A type that came earlier
    // ends the wait at once, so clear the list before waiting for a second message of the same
    // type.
    bool waitReceived(const QString &type)
    {
        return QTest::qWaitFor(
            [&] {
                return std::any_of(m_received.cbegin(), m_received.cend(),
                                   [&](const ServerMessage &m) { return m.type == type; });
            },
            5000);
    }

    // Matches any line since the log was last cleared, not just new ones. A repeated line needs a
    // clear() or a count() to be told from its first appearance.
    bool waitLog(const QString &line)
    {
        return QTest::qWaitFor([&] { return m_rig.log->contains(line); }, 5000);
    }

    testsupport::BackendSocket *serverSocket() const { return m_rig.serverSocket(); }

    // Opens the room and waits for the full state's answer.
    void openRoom()
    {
        connectService();
        QVERIFY(waitStatus(Kind::connected));
        QVERIFY(waitReceived(u"fullState"_s));
    }

    // Lets the pending reconnect fire after exactly `seconds` and waits for its refused upgrade.
    void expectReconnectAfter(int seconds, qsizetype upgradesSoFar)
    {
        const int tokenCalls = m_rig.tokens.calls;
        // Stops 1 ms short of the delay, 1,999 ms for 2 s, to prove that the reconnect is not
        // early. The token request is the marker, since it is made as soon as the timer fires and
        // before any socket traffic.
        m_rig.scheduler.advance(seconds * 1000 - 1);
        QCOMPARE(m_rig.tokens.calls, tokenCalls);
        m_rig.scheduler.advance(1);
        QCOMPARE(m_rig.tokens.calls, tokenCalls + 1);
        // The total is cumulative: with one upgrade so far, this waits for the second.
        QVERIFY(waitUpgrades(upgradesSoFar + 1));
    }

    // From a refused first attempt through the five reconnects to the give-up.
    void driveToGiveUp()
    {
        m_rig.backend->refuseUpgrades(RegistryRig::roomPrefix, 503);
        connectService();
        // The first reconnect timer exists only once the 503 has been handled, so advancing before
        // this line appears would move time past nothing.
        QVERIFY(waitLog(u"📝 [NativeRegistry] Reconnecting in 2.0s (attempt 1/5)..."_s));
        const QList<int> delays{2, 4, 8, 16, 32};
        // The delays double from 2 s to 32 s, 62 s in all. At i = 0 one upgrade has been made and
        // the call waits for the second; at i = 4 it waits for the sixth.
        for (int i = 0; i < delays.size(); ++i) {
            expectReconnectAfter(delays[i], i + 1);
            // A failing check inside expectReconnectAfter() returns from that helper alone, so the
            // loop has to stop itself.
            if (QTest::currentTestFailed())
                return;
            // After a refused reconnect the next wait is announced: i = 0 expects "4.0s (attempt
            // 2/5)" and i = 3 expects "32.0s (attempt 5/5)". After the fifth, i = 4, the give-up
            // line comes instead.
            const QString next = i + 1 < delays.size()
                ? u"📝 [NativeRegistry] Reconnecting in "_s + QString::number(delays[i + 1]) + u".0s (attempt "_s
                      + QString::number(i + 2) + u"/5)..."_s
                : u"❌ [NativeRegistry] Max reconnect attempts reached (5)"_s;
            QVERIFY2(waitLog(next), qPrintable(next));
        }
        QCOMPARE(m_service->connectionStatus(), NativeRegistryConnectionStatus::error(u"Connection failed after 5 attempts"_s));
    }

private slots:
    void init()
    {
        QVERIFY(m_rig.start());
        m_token = m_rig.tokens.token;
        m_received.clear();
        makeService();
    }

    void cleanup()
    {
        // The service goes first because it holds a pointer to the rig's token source and may
        // still have a socket open to the backend that stop() is about to shut down.
        m_service.reset();
        const QString problems = m_rig.stop();
        QVERIFY2(problems.isEmpty(), qPrintable(problems));
    }

    void roomUrl_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("userId");
        QTest::addColumn<QString>("token");
        QTest::addColumn<QString>("expected");
        // Loopback hosts get ws and other hosts get wss; a port in the host is kept.
        QTest::newRow("local") << u"127.0.0.1:1999"_s << u"user_1"_s << u"tok"_s
                               << u"ws://127.0.0.1:1999/parties/registry/registry-user_1?token=tok"_s;
        QTest::newRow("remote") << u"collab.example.org"_s << u"user_1"_s << u"tok"_s
                                << u"wss://collab.example.org/parties/registry/registry-user_1?token=tok"_s;
        // Reserved characters must not split the URL: "/" in the id becomes %2F instead of a new
        // path segment, and "+" in the token becomes %2B, since a server may read a bare plus in a
        // query as a space.
        QTest::newRow("reserved characters")
            << u"localhost"_s << u"a/b?c#d"_s << u"x+y&z=1 %/"_s
            << u"ws://localhost/parties/registry/registry-a%2Fb%3Fc%23d?token=x%2By%26z%3D1%20%25%2F"_s;
        QTest::newRow("no host") << QString() << u"user_1"_s << u"tok"_s << QString();
        // A host that already carries a scheme or a path is rejected, as an empty one is. The
        // empty expected string stands for "no URL".
        QTest::newRow("not a bare host") << u"https://collab.example.org/x"_s << u"user_1"_s << u"tok"_s << QString();
    }

    void roomUrl()
    {
        QFETCH(QString, host);
        QFETCH(QString, userId);
        QFETCH(QString, token);
        QFETCH(QString, expected);
        const std::optional<QUrl> url = registryRoomUrl(host, userId, token);
        QCOMPARE(url ? url->toString(QUrl::FullyEncoded) : QString(), expected);
        // Decoding must give back the exact id and token, which shows that nothing was escaped
        // twice or lost.
        if (url) {
            QCOMPARE(QUrlQuery(*url).queryItemValue(u"token"_s, QUrl::FullyDecoded), token);
            QCOMPARE(url->path(QUrl::FullyDecoded), u"/parties/registry/registry-"_s + userId);
        }
    }

    void connect_opensTheRoomAndAsksForTheFullState()
    {
        // The spy is attached before connecting so that it sees both changes, to connecting and
        // then to connected.
        QSignalSpy statusChanges(m_service.get(), &NativeRegistryService::connectionStatusChanged);
        connectService();
        QCOMPARE(m_service->connectionStatus(), NativeRegistryConnectionStatus::connecting());
        QVERIFY(m_rig.log->contains(u"📝 [NativeRegistry] Connecting to registry-"_s + m_rig.user + u"..."_s));
        QVERIFY(waitStatus(Kind::connected));
        QCOMPARE(statusChanges.count(), 2);
        QVERIFY(m_rig.log->contains(u"✅ [NativeRegistry] Connected"_s));
        QCOMPARE(upgrades().size(), 1);
        QCOMPARE(upgrades().constFirst().rawPath,
                 (u"/parties/registry/registry-"_s + m_rig.user + u"?token="_s + m_token).toUtf8());
        QCOMPARE(upgrades().constFirst().status, 101);
        // The service asks for the full state by itself once the socket is open; the test sends
        // nothing.
        QVERIFY(waitFramesIn(u"getFullState"_s, 1));
        QVERIFY(m_rig.log->contains(u"📝 [NativeRegistry] Requesting full state..."_s));
        QVERIFY(waitReceived(u"fullState"_s));
        QCOMPARE(m_rig.tokens.calls, 0); // the first connect uses the stored token
    }

    void everyOutgoingForm_keepsTheBackendContract()
    {
        openRoom();
        const QDateTime now = m_rig.clock.now();
        model::Workspace workspace(u"Home"_s, u"folder"_s, u"blue"_s, nullptr);
        workspace.setCreatedAt(now);
        workspace.setUpdatedAt(now);
        model::Document document(u"Plan"_s, QString(), std::nullopt, QString(), &workspace);
        document.setCreatedAt(now);
        document.setUpdatedAt(now);
        model::TolvuTask::Values values;
        values.id = core::newUuid();
        values.title = u"Call"_s;
        values.status = u"To Do"_s;
        values.createdBy = m_rig.user;
        values.createdAt = now;
        values.updatedAt = now;
        values.sourceDocumentId = document.id();
        const model::TolvuTask task(values);
        const model::TaskSchedule schedule(core::newUuid(), task.id(), m_rig.user, now, 900, std::nullopt);
        model::StatusDefinition::Values statusValues;
        statusValues.id = core::newUuid();
        statusValues.label = u"Doing"_s;
        statusValues.color = u"blue"_s;
        const model::StatusDefinition status(statusValues);

        // The order matters to a backend that keeps state: things are created before they are
        // updated or deleted, and the workspace is deleted after the records that belong to it.
        const QList<QJsonObject> messages{
            createWorkspaceMessage(workspace, m_rig.user), createDocumentMessage(document, m_rig.user),
            updateDocumentMessage(document), updateWorkspaceMessage(workspace),
            updateDocumentViewMessage(document.id(), DocumentViewFlag::isPinned, true),
            createTaskMessage(task), updateTaskMessage(task), createTaskScheduleMessage(schedule),
            updateTaskScheduleMessage(schedule), deleteTaskScheduleMessage(schedule.id()),
            createStatusDefinitionMessage(status), updateStatusDefinitionMessage(status),
            deleteStatusDefinitionMessage(status.id()), deleteWorkspaceMessage(workspace.id()), pingMessage(),
        };
        for (const QJsonObject &message : messages)
            m_service->send(message);
        // The ping is last in the list and a WebSocket keeps its frames in order, so its pong
        // shows that the backend has already received the other messages.
        QVERIFY(waitReceived(u"pong"_s));
        // The extra frame is the getFullState sent on opening: 15 messages here make 16 frames in.
        QCOMPARE(m_rig.backend->log(TestBackend::LogEntry::Kind::FrameIn).size(), messages.size() + 1);
        QCOMPARE(m_rig.backend->violations(), QStringList());
        document.setWorkspace(nullptr);
    }

    void ping_everyTwentyFiveSeconds()
    {
        openRoom();
        m_rig.scheduler.advance(24'999);
        // Gives a ping sent too early the chance to reach the backend, as the zero count would
        // prove little without it.
        QCoreApplication::processEvents();
        QCOMPARE(framesIn(u"ping"_s), 0);
        m_rig.scheduler.advance(1);
        QVERIFY(waitFramesIn(u"ping"_s, 1));
        QVERIFY(waitReceived(u"pong"_s));
        // A second full interval shows that the ping repeats and does not fire just once.
        m_rig.scheduler.advance(25'000);
        QVERIFY(waitFramesIn(u"ping"_s, 2));
        QCOMPARE(m_service->connectionStatus(), NativeRegistryConnectionStatus::connected());
    }

    void noHost_isInvalidUrlAndStaysOffline()
    {
        qunsetenv("TOLVU_COLLAB_HOST");
        // The service from init() was built while the host variable was set, so a new one is made
        // after it is removed.
        makeService();
        connectService();
        QCOMPARE(m_service->connectionStatus(), NativeRegistryConnectionStatus::error(u"Invalid URL"_s));
        // Two minutes is longer than the 60 s retry interval, so a retry armed by mistake would
        // show up. An invalid URL must not start the back-off, and it must not cost a token
        // request either.
        m_rig.scheduler.advance(120'000);
        QCoreApplication::processEvents();
        QCOMPARE(upgrades().size(), 0);
        QCOMPARE(m_rig.tokens.calls, 0);
    }

    void missingCredentials_data()
    {
        QTest::addColumn<bool>("withUser");
        QTest::addColumn<bool>("withToken");
        QTest::newRow("no user id") << false << true;
        QTest::newRow("no token") << true << false;
    }

    void missingCredentials()
    {
        QFETCH(bool, withUser);
        QFETCH(bool, withToken);
        if (withUser)
            m_service->setUserId(m_rig.user);
        if (withToken)
            m_service->setAuthToken(m_token);
        m_service->connect();
        QCOMPARE(m_service->connectionStatus(), NativeRegistryConnectionStatus::error(u"Missing credentials"_s));
        QVERIFY(m_rig.log->contains(u"⚠️ [NativeRegistry] Cannot connect: missing credentials"_s));
        // The failed connect left no socket behind; a send is dropped with a warning and does not
        // open one.
        m_service->send(QJsonObject{{u"type"_s, u"ping"_s}});
        QVERIFY(m_rig.log->contains(u"⚠️ [NativeRegistry] Cannot send: not connected"_s));
    }

    void secondConnect_whileConnecting_isRefused_whileConnected_asksAgain()
    {
        connectService();
        m_service->connect();
        QVERIFY(m_rig.log->contains(u"⚠️ [NativeRegistry] Already connecting"_s));
        // Goes through connectService() again while the first attempt is still running. Setting
        // the same id and calling connect() once more leave that attempt alone, so the one upgrade
        // is enough for openRoom() to finish.
        openRoom();
        // On an open connection connect() is a refresh: a second getFullState goes out over the
        // same socket, hence still one upgrade and one socket below.
        m_service->connect();
        QVERIFY(waitFramesIn(u"getFullState"_s, 2));
        QCOMPARE(upgrades().size(), 1);
        QCOMPARE(m_rig.backend->sockets(RegistryRig::roomPrefix).size(), 1);
    }

    void send_beforeTheHandshake_isDropped()
    {
        connectService();
        m_service->send(QJsonObject{{u"type"_s, u"ping"_s}});
        QVERIFY(m_rig.log->contains(u"⚠️ [NativeRegistry] Cannot send: not connected"_s));
        QVERIFY(waitStatus(Kind::connected));
        QVERIFY(waitFramesIn(u"getFullState"_s, 1));
        // The early message was dropped, not queued: after opening the backend has seen
        // getFullState but no ping.
        QCOMPARE(framesIn(u"ping"_s), 0);
    }

    void close_backsOffThenGivesUpThenRetriesEveryMinute()
    {
        driveToGiveUp();
        // One first attempt plus five reconnects. Just the reconnects ask for a token, so the
        // token count is one lower.
        QCOMPARE(upgrades().size(), 6);
        QCOMPARE(m_rig.tokens.calls, 5); // each reconnect asked for a fresh token
        // The status keeps its text while a connect is tried every 60 s.
        m_rig.scheduler.advance(59'999);
        QCOMPARE(m_rig.tokens.calls, 5);
        m_rig.scheduler.advance(1);
        QVERIFY(waitUpgrades(7));
        // The second give-up line shows that the refusal of the seventh upgrade has been handled.
        // Only then may the refusal script be cleared and time be moved to the next try.
        QVERIFY(QTest::qWaitFor([&] { return m_rig.log->count(u"❌ [NativeRegistry] Max reconnect attempts reached (5)"_s) == 2; }, 5000));
        QCOMPARE(m_service->connectionStatus(), NativeRegistryConnectionStatus::error(u"Connection failed after 5 attempts"_s));
        m_rig.backend->clearScripts();
        m_rig.scheduler.advance(60'000);
        QVERIFY(waitStatus(Kind::connected));
        QCOMPARE(m_service->reconnectAttempts(), 0);
        QVERIFY(waitReceived(u"fullState"_s));
    }

    void networkBack_afterGivingUp_triesAtOnce()
    {
        driveToGiveUp();
        m_rig.backend->clearScripts();
        // No time is advanced here, so the connection can come only from this call and not from
        // the 60 s retry. It is the seventh upgrade, after the six of the give-up.
        m_service->networkBecameReachable();
        QVERIFY(waitStatus(Kind::connected));
        QCOMPARE(upgrades().size(), 7);
    }

    void open_resetsTheCounter()
    {
        openRoom();
        // Refuses three upgrades and then lets them through: the reconnects after 2, 4 and 8 s
        // fail and the one after 16 s opens.
        m_rig.backend->refuseUpgrades(RegistryRig::roomPrefix, 503, 3);
        serverSocket()->close(1011);
        QVERIFY(waitLog(u"📝 [NativeRegistry] Reconnecting in 2.0s (attempt 1/5)..."_s));
        QCOMPARE(m_service->connectionStatus(), NativeRegistryConnectionStatus::disconnected());
        expectReconnectAfter(2, 1);
        QVERIFY(waitLog(u"📝 [NativeRegistry] Reconnecting in 4.0s (attempt 2/5)..."_s));
        expectReconnectAfter(4, 2);
        QVERIFY(waitLog(u"📝 [NativeRegistry] Reconnecting in 8.0s (attempt 3/5)..."_s));
        expectReconnectAfter(8, 3);
        QVERIFY(waitLog(u"📝 [NativeRegistry] Reconnecting in 16.0s (attempt 4/5)..."_s));
        expectReconnectAfter(16, 4);
        QVERIFY(waitStatus(Kind::connected));
        QCOMPARE(m_service->reconnectAttempts(), 0);
        // The log already holds the "2.0s (attempt 1/5)" line from the first close, which would
        // satisfy the wait below at once.
        m_rig.log->clear();
        serverSocket()->close(1011);
        QVERIFY(waitLog(u"📝 [NativeRegistry] Reconnecting in 2.0s (attempt 1/5)..."_s));
        QVERIFY(m_rig.log->contains(u"📝 [NativeRegistry] WebSocket closed with code: 1011"_s));
    }

    void droppedConnection_schedulesOneReconnect()
    {
        openRoom();
        serverSocket()->drop();
        QVERIFY(waitStatus(Kind::disconnected));
        // Leaves room for late signals from the dead socket. A loss that is reported more than
        // once must still count as one attempt and arm one timer.
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
        QCOMPARE(m_service->reconnectAttempts(), 1);
        QCOMPARE(m_rig.log->count(u"📝 [NativeRegistry] Reconnecting in 2.0s (attempt 1/5)..."_s), 1);
    }

    void handshakeTimeout_countsAsAFailure()
    {
        m_rig.backend->hangUpgrades(RegistryRig::roomPrefix, 1);
        connectService();
        // The backend must have taken this request before time moves, so that the single hang is
        // used up here and the reconnect gets a normal answer.
        QVERIFY(QTest::qWaitFor([&] { return !m_rig.backend->log(TestBackend::LogEntry::Kind::Upgrade).isEmpty(); }, 5000));
        // The handshake limit is 30 s: at 29,999 ms the service is still connecting, and 1 ms
        // later it gives up on the socket and enters the usual back-off.
        m_rig.scheduler.advance(29'999);
        QCOMPARE(m_service->connectionStatus(), NativeRegistryConnectionStatus::connecting());
        m_rig.scheduler.advance(1);
        QVERIFY(m_rig.log->contains(u"❌ [NativeRegistry] Connection timed out"_s));
        QCOMPARE(m_service->connectionStatus(), NativeRegistryConnectionStatus::disconnected());
        QVERIFY(m_rig.log->contains(u"📝 [NativeRegistry] Reconnecting in 2.0s (attempt 1/5)..."_s));
        m_rig.scheduler.advance(2'000);
        QVERIFY(waitStatus(Kind::connected));
    }

    void silentServer_afterAPing_countsAsAFailure()
    {
        openRoom();
        // The muted socket stays open and still takes frames, so only the missing answer can
        // reveal the loss.
        serverSocket()->setMuted(true);
        m_rig.scheduler.advance(25'000);
        QVERIFY(waitFramesIn(u"ping"_s, 1));
        // The 60 s limit runs from the unanswered ping at 25 s: the connection still counts as up
        // at 84,999 ms and as lost at 85,000 ms.
        m_rig.scheduler.advance(59'999);
        QCoreApplication::processEvents();
        QCOMPARE(m_service->connectionStatus(), NativeRegistryConnectionStatus::connected());
        m_rig.scheduler.advance(1);
        QVERIFY(m_rig.log->contains(u"❌ [NativeRegistry] No answer from the server; connection lost"_s));
        QCOMPARE(m_service->connectionStatus(), NativeRegistryConnectionStatus::disconnected());
        QCOMPARE(m_service->reconnectAttempts(), 1);
    }

    void expiredToken_isRefused_nextOneAccepted()
    {
        m_token = issue(1000);
        // Moves the clock to the end of the 1,000 ms lifetime, which makes the token expired. The
        // fresh one is issued afterwards, so its hour starts from the new time.
        m_rig.clock.advance(1000);
        const QString fresh = issue();
        // Goes to the token source alone. The first connect still presents the expired m_token and
        // gets 401; the reconnect fetches this one and stores it in the service.
        m_rig.tokens.token = fresh;
        connectService();
        QVERIFY(waitLog(u"📝 [NativeRegistry] Reconnecting in 2.0s (attempt 1/5)..."_s));
        QCOMPARE(upgrades().constFirst().status, 401);
        m_rig.scheduler.advance(2'000);
        QVERIFY(waitStatus(Kind::connected));
        QCOMPARE(m_rig.tokens.calls, 1);
        QCOMPARE(upgrades().constLast().status, 101);
        QCOMPARE(m_service->authToken(), std::optional<QString>(fresh));
    }

    void failedTokenRequest_countsAsAFailedAttempt()
    {
        openRoom();
        // One scripted failure; the request after it succeeds again.
        m_rig.tokens.answers = {account::TokenResult(account::AuthError::notAuthenticated())};
        serverSocket()->close(1011);
        QVERIFY(waitLog(u"📝 [NativeRegistry] Reconnecting in 2.0s (attempt 1/5)..."_s));
        m_rig.scheduler.advance(2'000);
        QVERIFY(waitLog(u"📝 [NativeRegistry] Reconnecting in 4.0s (attempt 2/5)..."_s));
        QVERIFY(m_rig.log->containsPrefix(u"❌ [NativeRegistry] Could not get a session token: "_s));
        // Without a token no upgrade is tried, yet the attempt counts and the next delay grows
        // from 2 s to 4 s.
        QCOMPARE(upgrades().size(), 1);
        m_rig.scheduler.advance(4'000);
        QVERIFY(waitStatus(Kind::connected));
    }

    void disconnect_closesWith1001_andIgnoresTheOldSocket()
    {
        openRoom();
        m_service->disconnect();
        QVERIFY(m_rig.log->contains(u"📝 [NativeRegistry] Disconnecting..."_s));
        QCOMPARE(m_service->connectionStatus(), NativeRegistryConnectionStatus::disconnected());
        QVERIFY(QTest::qWaitFor([&] { return !m_rig.backend->log(TestBackend::LogEntry::Kind::Closed).isEmpty(); }, 5000));
        QCOMPARE(m_rig.backend->log(TestBackend::LogEntry::Kind::Closed).constFirst().status, 1001);
        // Disconnecting keeps the credentials, so a later connect() needs no new setup.
        QCOMPARE(m_service->userId(), std::optional<QString>(m_rig.user));
        QCOMPARE(m_service->authToken(), std::optional<QString>(m_token));
        m_rig.scheduler.advance(120'000);
        QCoreApplication::processEvents();
        QCOMPARE(upgrades().size(), 1);
        QCOMPARE(m_service->reconnectAttempts(), 0);
    }

    void disconnect_whileConnecting_staysDisconnected()
    {
        // Holds the backend's answer for 1 s of scheduler time, which leaves a window to
        // disconnect in the middle of the handshake.
        m_rig.backend->delayUpgrades(RegistryRig::roomPrefix, 1'000, 1);
        const int pending = m_rig.scheduler.pendingCount();
        connectService();
        // Our handshake time-out and the backend's delayed answer.
        QVERIFY(QTest::qWaitFor([&] { return m_rig.scheduler.pendingCount() >= pending + 2; }, 5000));
        m_service->disconnect();
        // Releases the held answer after the disconnect. It belongs to an abandoned socket and
        // must neither change the status nor trigger a full state request.
        m_rig.scheduler.advance(1'000);
        for (int i = 0; i < 10; ++i)
            QCoreApplication::processEvents();
        QCOMPARE(m_service->connectionStatus(), NativeRegistryConnectionStatus::disconnected());
        QVERIFY(!m_rig.log->contains(u"✅ [NativeRegistry] Connected"_s));
        QCOMPARE(framesIn(u"getFullState"_s), 0);
        m_rig.scheduler.advance(120'000);
        QCOMPARE(m_rig.tokens.calls, 0);
    }

    void disconnect_cancelsAPendingReconnect()
    {
        openRoom();
        serverSocket()->close(1011);
        QVERIFY(waitLog(u"📝 [NativeRegistry] Reconnecting in 2.0s (attempt 1/5)..."_s));
        m_service->disconnect();
        // Far beyond the 2 s delay, so a timer that survived the disconnect would have fired and
        // asked for a token.
        m_rig.scheduler.advance(120'000);
        QCoreApplication::processEvents();
        QCOMPARE(m_rig.tokens.calls, 0);
        QCOMPARE(upgrades().size(), 1);
        QCOMPARE(m_service->connectionStatus(), NativeRegistryConnectionStatus::disconnected());
    }

    void setUserId_data()
    {
        QTest::addColumn<bool>("waitForOpen");
        QTest::addColumn<bool>("sameId");
        QTest::addColumn<bool>("disconnects");
        QTest::newRow("same id while connected") << true << true << false;
        QTest::newRow("other id while connected") << true << false << true;
        QTest::newRow("same id while connecting") << false << true << false;
        QTest::newRow("other id while connecting") << false << false << true;
    }

    void setUserId()
    {
        QFETCH(bool, waitForOpen);
        QFETCH(bool, sameId);
        QFETCH(bool, disconnects);
        connectService();
        if (waitForOpen)
            QVERIFY(waitStatus(Kind::connected));
        // Either connected or connecting, depending on the row; setting the same id must leave it
        // unchanged.
        const Kind before = m_service->connectionStatus().kind();
        const QString id = sameId ? m_rig.user : u"someone-else"_s;
        m_service->setUserId(id);
        QVERIFY(m_rig.log->contains(u"📝 [NativeRegistry] User ID updated: userId="_s + id));
        QCOMPARE(m_rig.log->contains(u"📝 [NativeRegistry] Disconnecting..."_s), disconnects);
        QCOMPARE(m_service->connectionStatus().kind(), disconnects ? Kind::disconnected : before);
        // A kept attempt must also still work, so a row that began while connecting has to reach
        // connected.
        if (!disconnects)
            QVERIFY(waitStatus(Kind::connected));
        m_service->setUserId(std::nullopt);
        QVERIFY(m_rig.log->contains(u"📝 [NativeRegistry] User ID updated: userId=nil"_s));
    }

    void binaryFrames()
    {
        openRoom();
        // Without this, messages from opening the room would stay in the list.
        m_received.clear();
        // A binary frame holding UTF-8 text is handled like a text frame. The next one has the
        // bytes FF FE, which never occur in UTF-8, and is dropped without closing the connection.
        serverSocket()->sendBinary(QByteArray(R"({"type":"taskDeleted","taskId":"A"})"));
        QVERIFY(waitReceived(u"taskDeleted"_s));
        serverSocket()->sendBinary(QByteArray("{\"type\":\"\xff\xfe\"}"));
        QVERIFY(waitLog(u"⚠️ [NativeRegistry] Dropped a binary message that is not UTF-8 text"_s));
        QCOMPARE(m_service->connectionStatus(), NativeRegistryConnectionStatus::connected());
    }

    void badFrames_areLoggedWithoutTheirText()
    {
        openRoom();
        // The "secret" markers stand for user content. The error may name the missing field, but
        // the loop below checks that no log line repeats what the frame carried.
        serverSocket()->send(R"({"type":"documentCreated","document":{"id":"secret-id-42"}})");
        QVERIFY(waitLog(u"❌ [NativeRegistry] JSON decode error: document: \"title\" is missing"_s));
        serverSocket()->send("secret-text-43");
        QVERIFY(QTest::qWaitFor([&] { return m_rig.log->containsPrefix(u"❌ [NativeRegistry] JSON decode error: not JSON ("_s); }, 5000));
        for (const QString &line : m_rig.log->lines())
            QVERIFY2(!line.contains(u"secret"_s), qPrintable(line));
        QCOMPARE(m_service->connectionStatus(), NativeRegistryConnectionStatus::connected());
    }

    void fullState_withMalformedRecords_isCountedInOneLine()
    {
        openRoom();
        // openRoom() has already left a fullState in the list, which would end the wait before the
        // new one arrives.
        m_received.clear();
        // Both tasks have nothing but an id, so both are skipped, and the rest of the state is
        // still delivered.
        serverSocket()->send(R"({"type":"fullState","tasks":[{"id":"T"},{"id":"U"}],"documents":[]})");
        QVERIFY(waitReceived(u"fullState"_s));
        QVERIFY(m_rig.log->contains(u"⚠️ [NativeRegistry] Skipped 2 malformed record(s) in full state"_s));
    }

    void oversizedMessage_isRefused()
    {
        // Set before connecting so that it applies to the socket from the start.
        m_service->setMaxIncomingMessageSize(1024);
        openRoom();
        // 4,120 bytes against a limit of 1,024. Unlike a malformed frame, an oversized one ends
        // the connection and counts as a failed attempt.
        serverSocket()->send(QByteArray("{\"type\":\"pong\",\"pad\":\"") + QByteArray(4096, 'x') + QByteArray("\"}"));
        QVERIFY(waitLog(u"❌ [NativeRegistry] Message over the size limit refused"_s));
        QVERIFY(waitStatus(Kind::disconnected));
        QCOMPARE(m_service->reconnectAttempts(), 1);
    }
};

QTEST_GUILESS_MAIN(RegistryConnectionTest)
#include "tst_registryconnection.moc"
