// The sync status popover: its label, last-sync row and "Reconnect" button from the sign-in state and
// the coordinator's registry, and the footer's cloud button that opens it.
#include "../sync/registryfixture.h"
#include "sidebarfixture.h"

#include <core/clock.h>
#include <sync/synccoordinator.h>
#include <sidebar/sidebarview.h>
#include <sidebar/syncstatuspopover.h>

#include <QLabel>
#include <QPushButton>
#include <QScopeGuard>
#include <QToolButton>

using namespace tolvu;
using namespace tolvu::sidebar;
using namespace tolvu::sidebar::testing;
using namespace Qt::StringLiterals;
using tolvu::testsupport::TestBackend;

namespace {

// A coordinator whose registry status the test sets; none: no registry client.
class StatusCoordinator final : public model::SyncCoordinatorInterface
{
public:
    // Left empty by default, so a test that sets nothing exercises a coordinator that exists but
    // has no registry.
    std::optional<model::RegistrySyncStatus> status;
    // Counts connect() calls, so a test can tell one reconnect request from none.
    int connects = 0;
    model::SyncCoordinatorSignals announcer;

    model::NativeRegistryServiceInterface *nativeRegistryService() const override { return nullptr; }
    void documentCreated(model::Document *) override {}
    void documentUpdated(model::Document *) override {}
    void documentDeletedPermanently(const QUuid &) override {}
    void workspaceCreated(model::Workspace *) override {}
    void workspaceUpdated(model::Workspace *) override {}
    void workspaceDeleted(const QUuid &) override {}
    void connect() override { ++connects; }
    std::optional<model::RegistrySyncStatus> registrySyncStatus() const override { return status; }
    // The accessor is const but hands out a mutable QObject, hence the cast. It returns the same
    // announcer the tests emit from, so an emit reaches whatever the popover connected to it.
    model::SyncCoordinatorSignals *coordinatorSignals() const override
    {
        return const_cast<model::SyncCoordinatorSignals *>(&announcer);
    }
};

// A fixed present: the content rows compute their sync dates back from it, and the popover test
// installs it as the clock, so relative texts such as "5 minutes ago" do not depend on when the
// test runs.
const QDateTime kNow = QDateTime::fromMSecsSinceEpoch(1'700'000'000'000, Qt::UTC);

} // namespace

class TestSyncStatusPopover final : public QObject
{
    Q_OBJECT

private slots:
    void content_data()
    {
        QTest::addColumn<QString>("auth");        // "in" or "out"
        QTest::addColumn<QString>("coordinator"); // "none", "no registry", "connected", "connecting"
        // Zero is a real age (synced this instant), which is why a negative value stands for no
        // sync at all.
        QTest::addColumn<qint64>("lastSyncAgo");  // seconds; -1: never
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("lastSync"); // empty: no row
        QTest::addColumn<bool>("reconnect");
        // The sign-in state decides the label before the registry is looked at, and it also
        // switches Reconnect off.
        QTest::newRow("signed out") << u"out"_s << u"connecting"_s << qint64(-1) << u"Not signed in"_s
                                    << QString() << false;
        // Signing out replaces the label even over a connected registry, but the row stays: 300
        // seconds before kNow reads as 5 minutes.
        QTest::newRow("signed out keeps the last sync")
            << u"out"_s << u"connected"_s << qint64(300) << u"Not signed in"_s << u"5 minutes ago"_s << false;
        QTest::newRow("connecting") << u"in"_s << u"connecting"_s << qint64(-1) << u"Disconnected"_s
                                    << QString() << true;
        // A null coordinator and one without a registry status must both read as "Disconnected",
        // with Reconnect still offered because the user is signed in.
        QTest::newRow("no coordinator")
            << u"in"_s << u"none"_s << qint64(-1) << u"Disconnected"_s << QString() << true;
        QTest::newRow("no registry") << u"in"_s << u"no registry"_s << qint64(-1) << u"Disconnected"_s
                                     << QString() << true;
        // Connected without a sync date is a valid state: the label is positive while the
        // last-sync row stays away.
        QTest::newRow("connected, never synced")
            << u"in"_s << u"connected"_s << qint64(-1) << u"Connected"_s << QString() << true;
        QTest::newRow("connected, synced just now")
            << u"in"_s << u"connected"_s << qint64(0) << u"Connected"_s << u"now"_s << true;
        // 86400 + 600 seconds is a day and ten minutes, which is worded as "yesterday" and not as
        // a count of hours. The date is shown although the registry is not connected.
        QTest::newRow("disconnected, synced yesterday") << u"in"_s << u"connecting"_s << qint64(86400 + 600)
                                                        << u"Disconnected"_s << u"yesterday"_s << true;
    }
    void content()
    {
        QFETCH(QString, auth);
        QFETCH(QString, coordinator);
        QFETCH(qint64, lastSyncAgo);
        QFETCH(QString, label);
        QFETCH(QString, lastSync);
        QFETCH(bool, reconnect);
        testsupport::FakeAuth fakeAuth;
        fakeAuth.state = auth == u"in" ? model::AuthState::authenticated : model::AuthState::unauthenticated;
        StatusCoordinator status;
        // "none" and "no registry" skip this block and leave the status empty; they differ only in
        // whether the coordinator pointer passed below is null.
        if (coordinator == u"connected" || coordinator == u"connecting") {
            status.status = model::RegistrySyncStatus{coordinator == u"connected", std::nullopt};
            if (lastSyncAgo >= 0)
                status.status->lastSyncDate = kNow.addSecs(-lastSyncAgo);
        }
        // The content is a plain function of its three arguments, so these rows need neither a
        // widget nor an installed clock.
        const SyncStatusContent content =
            syncStatusContent(&fakeAuth, coordinator == u"none" ? nullptr : &status, kNow);
        QCOMPARE(syncStatusText(content.status), label);
        QCOMPARE(content.lastSync, testsupport::optionalText(lastSync));
        QCOMPARE(content.reconnectEnabled, reconnect);
    }

    void popover_showsAndFollowsTheCoordinator()
    {
        core::ManualClock clock(kNow);
        // The popover takes no time argument, so the fixed time has to be in place before it is
        // built and last until it is gone.
        core::ScopedClock scopedClock(&clock);
        testsupport::FakeAuth fakeAuth;
        fakeAuth.state = model::AuthState::authenticated;
        StatusCoordinator status;
        status.status = model::RegistrySyncStatus{false, std::nullopt};
        SyncStatusPopover popover(&fakeAuth, &status);
        auto *label = popover.findChild<QLabel *>(u"syncStatusLabel"_s);
        auto *lastSync = popover.findChild<QLabel *>(u"syncLastSyncLabel"_s);
        QCOMPARE(label->text(), u"Disconnected"_s);
        // The row is the label's parent widget. isHidden() reads the explicit hide flag, so it
        // works here although the popover itself is never shown; isVisible() would be false either
        // way.
        QVERIFY(lastSync->parentWidget()->isHidden());

        // The signal carries no data, so the new status has to be stored before it is emitted; the
        // popover reads it back through the coordinator.
        status.status = model::RegistrySyncStatus{true, kNow.addSecs(-120)};
        emit status.announcer.syncStatusChanged();
        QCOMPARE(label->text(), u"Connected"_s);
        QVERIFY(!lastSync->parentWidget()->isHidden());
        QCOMPARE(lastSync->text(), u"2 minutes ago"_s);

        // click() does nothing on a disabled button, so a count of 1 also shows that Reconnect was
        // enabled.
        popover.reconnectButton()->click();
        QCOMPARE(status.connects, 1);
        // Writing the fake's field emits nothing, hence the explicit refresh().
        fakeAuth.state = model::AuthState::unauthenticated;
        popover.refresh();
        QCOMPARE(label->text(), u"Not signed in"_s);
        QVERIFY(!popover.reconnectButton()->isEnabled());
    }

    // The registry's connection is lost and every reconnect is refused: the open popover says
    // "Connected" exactly while the registry is connected, and "Disconnected" once it has given up.
    void popover_followsTheRegistryGivingUp_data()
    {
        QTest::addColumn<bool>("silent"); // the server stops answering instead of dropping the connection
        QTest::newRow("connection dropped") << false;
        QTest::newRow("server silent") << true;
    }

    void popover_followsTheRegistryGivingUp()
    {
        QFETCH(bool, silent);
        testsupport::RegistryRig rig;
        QVERIFY(rig.start());
        // Stops the rig when a failed check returns early; the normal path dismisses it at the end
        // to look at what stop() returns.
        auto stopRig = qScopeGuard([&rig] { rig.stop(); });
        // Set before the coordinator is created, so that its connection goes to the local backend.
        qputenv("TOLVU_API_HOST", rig.backend->host().toUtf8());
        const auto restoreApiHost = qScopeGuard([] { qunsetenv("TOLVU_API_HOST"); });
        FakeAuth auth;
        auth.userId = rig.user;
        sync::SyncCoordinator coordinator(&auth, &rig.tokens);
        coordinator.handleAuthChange(); // sees the sign-in and connects
        sync::NativeRegistryService *registry = coordinator.registry();
        using Kind = sync::NativeRegistryConnectionStatus::Kind;
        // The socket runs in real time, so this wait spins the event loop for up to 5 seconds; the
        // reconnect and ping delays below run on the rig's scheduler instead.
        QVERIFY(QTest::qWaitFor([&] { return registry->connectionStatus().kind() == Kind::connected; }, 5000));

        SyncStatusPopover popover(&auth, &coordinator);
        popover.show();
        auto *label = popover.findChild<QLabel *>(u"syncStatusLabel"_s);
        QCOMPARE(label->text(), u"Connected"_s);

        // Refusal comes before the connection is lost, otherwise the first retry could succeed and
        // the failure run would never start.
        rig.backend->refuseUpgrades(testsupport::RegistryRig::roomPrefix, 503);
        testsupport::BackendSocket *server = rig.serverSocket();
        QVERIFY(server);
        if (silent) {
            server->setMuted(true);
            rig.scheduler.advance(sync::NativeRegistryService::pingIntervalMs);
            // Waits until the ping has arrived at the backend before time moves on, so the silence
            // timeout follows a ping that was sent and left unanswered.
            QVERIFY(QTest::qWaitFor([&] { return rig.framesIn(u"ping"_s) >= 1; }, 5000));
            QCOMPARE(label->text(), u"Connected"_s); // nothing tells yet that the server is gone
            rig.scheduler.advance(sync::NativeRegistryService::silenceTimeoutMs);
        } else {
            server->drop();
        }
        // Both ways of losing the connection meet here: one failure is counted and the first retry
        // is pending.
        QVERIFY(QTest::qWaitFor([&] { return registry->reconnectAttempts() == 1; }, 5000));
        QCOMPARE(label->text(), u"Disconnected"_s);
        // The retry delay doubles each round, so advancing by exactly these seconds fires one
        // retry at a time. That makes 62 seconds of scheduler time without waiting for them.
        for (const int seconds : {2, 4, 8, 16, 32}) {
            // Both counts are taken before time moves, so the wait below cannot be satisfied by an
            // earlier round.
            const int attempts = registry->reconnectAttempts();
            const qsizetype upgrades = rig.backend->log(TestBackend::LogEntry::Kind::Upgrade).size();
            rig.scheduler.advance(seconds * 1000);
            QVERIFY(QTest::qWaitFor(
                [&] {
                    // The logged upgrade only shows that the request reached the backend. The
                    // second condition waits until the client has handled the refusal: the attempt
                    // count grows, or in the last round the status becomes an error.
                    return rig.backend->log(TestBackend::LogEntry::Kind::Upgrade).size() > upgrades
                        && (registry->reconnectAttempts() > attempts
                            || registry->connectionStatus().kind() == Kind::error);
                },
                5000));
            QCOMPARE(label->text(), u"Disconnected"_s);
        }
        QCOMPARE(registry->connectionStatus(),
                 sync::NativeRegistryConnectionStatus::error(u"Connection failed after 5 attempts"_s));
        QCOMPARE(popover.content().status, SyncStatusContent::Status::disconnected);
        QCOMPARE(label->text(), u"Disconnected"_s);
        popover.hide();
        // Dismissed first so that stop() runs once, here, where its result can fail the test.
        stopRig.dismiss();
        QVERIFY2(rig.stop().isEmpty(), "the backend saw a contract violation or a token in a log line");
    }

    void footerCloudButtonOpensThePopover()
    {
        SidebarFixture f;
        SidebarView view(&f.manager, &f.store, f.preferences.get());
        view.setAuthManager(&f.auth);
        // Its status stays empty, which does not matter here: the fixture is signed out, and that
        // decides the content by itself.
        StatusCoordinator status;
        view.setSyncCoordinator(&status);
        view.resize(260, 600);
        view.show();
        // The button is clicked only once the window is on screen, since the test then expects the
        // popover to be visible.
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        auto *cloud = view.findChild<QToolButton *>(u"syncStatusButton"_s);
        QVERIFY(cloud);
        QCOMPARE(cloud->toolTip(), u"Sync Status"_s);
        cloud->click();
        SyncStatusPopover *popover = view.syncStatusPopover();
        QVERIFY(popover);
        QVERIFY(popover->isVisible());
        QCOMPARE(popover->content().status, SyncStatusContent::Status::notSignedIn);
        // Reconnect is off while signed out: a click asks for nothing.
        popover->reconnectButton()->click();
        QCOMPARE(status.connects, 0);
        popover->hide();
    }
};

// The popover and the sidebar are widgets, so this main sets up a full application and not just an
// event loop.
QTEST_MAIN(TestSyncStatusPopover)
#include "tst_syncstatuspopover.moc"
