// The access room over loopback against the test backend, in injected time: the join and its lines,
// the ownership announcement, ping, reconnection and give-up, time-out, leave, stale joins, and a
// revocation reaching the store and the edit right.
#include "sharingfixture.h"

#include <backend/testbackend.h>
#include <editor/ui/documentdetailview.h>

#include <QJsonDocument>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace tolvu;
using tolvu::sharing::AccessConnectionStatus;
using tolvu::sharing::SharingService;
using tolvu::testsupport::TestBackend;
using Kind = AccessConnectionStatus::Kind;

namespace {

// Hanging upgrades and listing sockets both select by this path prefix; each room's path appends
// "access-" and the resource id to it.
const QString accessRoomPrefix = u"/parties/access/"_s;

} // namespace

// QObject has to stay the first base, because moc requires it; SharingFixture supplies the
// service, stores, clock and scheduler that the tests use directly.
class AccessRoomTest final : public QObject, public testsupport::SharingFixture
{
    Q_OBJECT

private:
    // The backend is built on a raw pointer to this state, so the state has to outlive it. Both
    // the declaration order and cleanup() destroy the backend first.
    std::unique_ptr<testsupport::BackendState> m_state;
    std::unique_ptr<TestBackend> m_backend;
    QString m_alice;
    QString m_bob;
    QString m_token;

    // Compares the kind alone, so an error status matches whatever its text. The five seconds are
    // real time spent running the event loop for the loopback traffic, separate from the time that
    // m_scheduler.advance() moves.
    bool waitStatus(Kind kind)
    {
        return QTest::qWaitFor([&] { return m_service->connectionStatus().kind() == kind; }, 5000);
    }

    bool waitLog(const QString &line)
    {
        return QTest::qWaitFor([&] { return m_log->contains(line); }, 5000);
    }

    // Counts connection attempts rather than joined rooms: an upgrade that the backend leaves
    // hanging is logged here too, which is what lets the reconnection test count its tries.
    QList<TestBackend::LogEntry> upgrades() const { return m_backend->log(TestBackend::LogEntry::Kind::Upgrade); }

    bool waitUpgrades(qsizetype count)
    {
        return QTest::qWaitFor([&] { return upgrades().size() >= count; }, 5000);
    }

    // Reduces each frame the backend received to its "type", in order of arrival. A frame that is
    // not a JSON object yields an empty string, so it would still show up in an exact list
    // comparison.
    QStringList framesIn() const
    {
        QStringList types;
        for (const TestBackend::LogEntry &entry : m_backend->log(TestBackend::LogEntry::Kind::FrameIn))
            types.append(QJsonDocument::fromJson(entry.data).object().value(u"type"_s).toString());
        return types;
    }

    QStringList sharingLines() const
    {
        QStringList lines;
        for (const QString &line : m_log->lines()) {
            if (line.contains(u"[Sharing]"_s))
                lines.append(line);
        }
        return lines;
    }

    // Joins and waits for the access list's answer.
    void joinRoom(const QUuid &id)
    {
        // The connected status comes before the access list, so both waits are needed before a
        // test may look at grants. A failed QVERIFY here leaves only this helper; the calling test
        // runs on with the failure recorded.
        m_service->connectToAccessRoom(id);
        QVERIFY(waitStatus(Kind::connected));
        QVERIFY(waitLog(u"🔗 [Sharing] Received access list for "_s + core::uuidText(id)));
    }

    void startAs(const QString &userId)
    {
        // The token is issued for the same user the fixture signs in, and becomes the token
        // source's fallback. It is also kept in m_token so that cleanup() can search the log for
        // it.
        m_token = m_state->issueToken(userId);
        QVERIFY(startFixture(userId));
        m_tokens.fallback = m_token;
    }

private slots:
    void init()
    {
        m_state = std::make_unique<testsupport::BackendState>(&m_clock);
        m_backend = std::make_unique<TestBackend>(m_state.get(), &m_scheduler);
        QVERIFY(m_backend->start());
        m_alice = m_state->addUser(u"alice@example.com"_s, u"Alice"_s);
        m_bob = m_state->addUser(u"bob@example.com"_s, u"Bob"_s);
        // The host is known only once the backend has started, and the variable has to be set
        // before a test calls startAs().
        qputenv("TOLVU_COLLAB_HOST", m_backend->host().toUtf8());
    }

    void cleanup()
    {
        if (m_log && m_service) {
            // No log line may contain the session token. The check has to come before
            // stopFixture(), while the captured log is still there.
            for (const QString &line : m_log->lines())
                QVERIFY2(!line.contains(m_token), qPrintable(line));
        }
        stopFixture();
        if (m_backend)
            QVERIFY2(m_backend->violations().isEmpty(), qPrintable(m_backend->violations().join(u'\n')));
        m_backend.reset();
        m_state.reset();
    }

    void join_linesFramesAndPing()
    {
        startAs(m_alice);
        // The document has no owner locally, and that is the case in which joining sends
        // initializeOwnership. Afterwards the backend names Alice as its owner.
        const model::Document *document = addDocument(u"Plan"_s, std::nullopt);
        const QString id = core::uuidText(document->id());
        joinRoom(document->id());
        QCOMPARE(sharingLines(), (QStringList{
            u"🔗 [Sharing] Connecting to access-"_s + id + u"..."_s,
            u"🔗 [Sharing] WebSocket handshake completed"_s,
            u"🔗 [Sharing] Connected to access-"_s + id,
            u"🔗 [Sharing] Initialized ownership for "_s + id,
            u"🔗 [Sharing] Received access list for "_s + id,
            u"🔗 [Sharing] Access list: 0 grants, 0 invitations"_s,
        }));
        // The order matters: ownership is announced before the list is asked for.
        QCOMPARE(framesIn(), (QStringList{u"initializeOwnership"_s, u"getAccessList"_s}));
        QVERIFY(upgrades().first().rawPath.startsWith((u"/parties/access/access-"_s + id + u"?token="_s).toUtf8()));
        QCOMPARE(m_state->resource(id)->ownerId, m_alice);

        // Checks the edge of the interval: one millisecond short of it no ping has gone out, and
        // the last millisecond sends exactly one.
        m_scheduler.advance(SharingService::pingIntervalMs - 1);
        QCoreApplication::processEvents();
        QCOMPARE(framesIn().count(u"ping"_s), 0);
        m_scheduler.advance(1);
        QVERIFY(QTest::qWaitFor([&] { return framesIn().count(u"ping"_s) == 1; }, 5000));

        // Joining the room that is already joined only logs a line; the upgrade count stays at 1,
        // so the socket is kept.
        m_service->connectToAccessRoom(document->id());
        QVERIFY(m_log->contains(u"🔗 [Sharing] Already connected to access-"_s + id));
        QCOMPARE(upgrades().size(), 1);
    }

    void join_anotherPersonsDocument_isNotAnnounced()
    {
        startAs(m_bob);
        const model::Document *document = addDocument(u"Alice's"_s, m_alice);
        // Alice is the owner both locally and at the backend, so Bob's join asks for the list and
        // leaves out initializeOwnership.
        m_state->setOwner(core::uuidText(document->id()), u"document"_s, m_alice);
        joinRoom(document->id());
        QCOMPARE(framesIn(), QStringList{u"getAccessList"_s});
    }

    void serverClose_reconnectsAfter2_4_6ThenGivesUp()
    {
        startAs(m_alice);
        const QUuid id = addDocument(u"Plan"_s, std::nullopt)->id();
        joinRoom(id);
        // Hanging the upgrades before the close makes each retry run into the handshake time-out;
        // otherwise the first retry would connect and the later delays would never be reached.
        m_backend->hangUpgrades(accessRoomPrefix);
        m_backend->sockets(accessRoomPrefix).constLast()->close(1000, u"bye"_s);
        QVERIFY(waitLog(u"🔗 [Sharing] WebSocket closed: code=1000, reason=bye"_s));
        QCOMPARE(m_service->connectionStatus(), AccessConnectionStatus::disconnected());
        QVERIFY(m_log->contains(u"🔗 [Sharing] Reconnecting in 2.0s (attempt 1/3)..."_s));

        const QList<int> delays{2, 4, 6};
        // With i = 0 the upgrade count is still 1 after 1999 ms and becomes 2 at 2000 ms; the
        // handshake time-out then logs a 4.0 s delay as attempt 2/3. With i = 2 the count reaches
        // 4, and the time-out logs the give-up line instead of another delay.
        for (int i = 0; i < delays.size(); ++i) {
            m_scheduler.advance(delays[i] * 1000 - 1);
            QCoreApplication::processEvents();
            QCOMPARE(upgrades().size(), i + 1);
            m_scheduler.advance(1);
            QVERIFY(waitUpgrades(i + 2));
            QCOMPARE(m_service->connectionStatus(), AccessConnectionStatus::connecting());
            m_scheduler.advance(SharingService::handshakeTimeoutMs);
            const QString next = i + 1 < delays.size()
                ? u"🔗 [Sharing] Reconnecting in "_s + QString::number(delays[i + 1]) + u".0s (attempt "_s
                      + QString::number(i + 2) + u"/3)..."_s
                : u"❌ [Sharing] Max reconnect attempts reached or no resource ID"_s;
            QVERIFY2(m_log->contains(next), qPrintable(next));
        }
        QVERIFY(m_log->contains(u"⚠️ [Sharing] WebSocket handshake timed out, proceeding..."_s));
        QCOMPARE(m_service->connectionStatus(), AccessConnectionStatus::error(u"Connection failed"_s));
        // A further minute brings no new attempt: the 4 upgrades are the first join and its three
        // retries.
        m_scheduler.advance(60'000);
        QCoreApplication::processEvents();
        QCOMPARE(upgrades().size(), 4);
    }

    void leave_closesWith1001AndCancelsReconnection()
    {
        startAs(m_alice);
        const QUuid id = addDocument(u"Plan"_s, std::nullopt)->id();
        joinRoom(id);
        m_service->disconnect();
        // The close code is read from the backend's log, which shows what really went over the
        // wire and not just the service's own status.
        QVERIFY(QTest::qWaitFor([&] {
            const auto closed = m_backend->log(TestBackend::LogEntry::Kind::Closed);
            return !closed.isEmpty() && closed.constLast().status == 1001;
        }, 5000));
        QCOMPARE(m_service->connectionStatus(), AccessConnectionStatus::disconnected());
        QCOMPARE(m_service->currentResourceId(), std::nullopt);

        // A loss schedules a reconnection; leaving cancels it and stays disconnected.
        joinRoom(id);
        m_backend->sockets(accessRoomPrefix).constLast()->close(1000);
        QVERIFY(waitLog(u"🔗 [Sharing] Reconnecting in 2.0s (attempt 1/3)..."_s));
        const qsizetype before = upgrades().size();
        m_service->disconnect();
        // Ten seconds is well past the 2 s delay just announced, so a reconnection that was still
        // scheduled would raise the count.
        m_scheduler.advance(10'000);
        QCoreApplication::processEvents();
        QCOMPARE(upgrades().size(), before);
        QCOMPARE(m_service->connectionStatus(), AccessConnectionStatus::disconnected());
    }

    void leaveDuringHandshake_staysDisconnected()
    {
        startAs(m_alice);
        m_backend->hangUpgrades(accessRoomPrefix);
        m_service->connectToAccessRoom(addDocument(u"Plan"_s, std::nullopt)->id());
        QVERIFY(waitUpgrades(1));
        m_service->disconnect();
        // Runs past several handshake time-outs. The pending one must neither report a failure nor
        // turn the status into an error once the room has been left.
        m_scheduler.advance(SharingService::handshakeTimeoutMs * 4);
        QCoreApplication::processEvents();
        QCOMPARE(m_service->connectionStatus(), AccessConnectionStatus::disconnected());
        QVERIFY(!m_log->contains(u"❌ [Sharing] WebSocket failed to connect"_s));
    }

    void twoQuickJoins_leaveOneSocket()
    {
        startAs(m_alice);
        const QUuid first = addDocument(u"One"_s, std::nullopt)->id();
        const QUuid second = addDocument(u"Two"_s, std::nullopt)->id();
        // The second join replaces the first before the event loop runs again, so the first room's
        // upgrade never reaches the backend. joinRoom() then asks for the second room once more
        // and still opens no other socket.
        m_service->connectToAccessRoom(first);
        m_service->connectToAccessRoom(second);
        joinRoom(second);
        QCoreApplication::processEvents();
        QCOMPARE(upgrades().size(), 1);
        QCOMPARE(m_backend->sockets(accessRoomPrefix).size(), 1);
        QCOMPARE(m_backend->sockets(accessRoomPrefix).constFirst()->path(),
                 accessRoomPrefix + u"access-"_s + core::uuidText(second));
        QCOMPARE(m_service->currentResourceId(), std::optional<QUuid>(second));
    }

    void revocation_leavesSharedWithMeAndEditRight_data()
    {
        QTest::addColumn<bool>("whileJoined");
        QTest::newRow("while joined") << true;
        QTest::newRow("while away") << false;
    }

    // The grant lives in two places, the service's current list and the AccessGrant rows of the
    // model context. Both have to lose it, because the shared documents and the edit right are
    // checked afterwards in either row of the data.
    void revocation_leavesSharedWithMeAndEditRight()
    {
        QFETCH(bool, whileJoined);
        startAs(m_bob);
        model::Document *document = addDocument(u"Alice's plan"_s, m_alice);
        const QString id = core::uuidText(document->id());
        m_state->setOwner(id, u"document"_s, m_alice);
        const QString grantId = m_state->grantAccess(id, m_bob, u"user"_s, u"editor"_s, m_alice).id;

        joinRoom(document->id());
        QCOMPARE(m_service->currentGrants().size(), 1);
        QVERIFY(m_store->sharedDocuments().contains(document));
        QVERIFY(editor::ui::canEditDocument(document, m_bob, m_context.get()));

        // While joined, the room reports the revocation by itself. While away nothing arrives, so
        // the grant has to disappear when the next access list is taken in.
        if (whileJoined) {
            QVERIFY(m_state->revokeGrant(id, grantId));
            QVERIFY(waitLog(u"🔗 [Sharing] Access revoked: "_s + grantId));
        } else {
            m_service->disconnect();
            QVERIFY(m_state->revokeGrant(id, grantId));
            // Bob may no longer read the room: the list he gets is empty.
            m_log->clear();
            // The log was cleared because the first join left the same "Received access list" line
            // for this id; without that, joinRoom() could return before the new list had arrived.
            joinRoom(document->id());
        }
        QVERIFY(m_service->currentGrants().isEmpty());
        QVERIFY(m_context->all<model::AccessGrant>().isEmpty());
        QVERIFY(!m_store->sharedDocuments().contains(document));
        QVERIFY(!editor::ui::canEditDocument(document, m_bob, m_context.get()));
    }
};

QTEST_MAIN(AccessRoomTest)
#include "tst_accessroom.moc"
