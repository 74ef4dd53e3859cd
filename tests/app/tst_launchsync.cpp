// The launch meeting the sign-in, against the test backend: the 30-day trash clean-up, which runs while
// the sign-in may still be pending, reaches the registry and stays done after the next full state.
#include "shellfixture.h"
#include "../sync/registryfixture.h"

#include <app/tolvuapp.h>
#include <core/clock.h>
#include <core/uuid.h>
#include <lifecycle/documentmanager.h>
#include <model/document.h>
#include <model/modelcontext.h>
#include <sync/registrymessages.h>
#include <sync/synccoordinator.h>

#include <QJsonObject>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace tolvu;
using ConnectionKind = sync::NativeRegistryConnectionStatus::Kind;

class LaunchSyncTest final : public QObject
{
    Q_OBJECT

private:
    testsupport::RegistryRig m_rig;

    static bool waitFor(const std::function<bool()> &condition) { return QTest::qWaitFor(condition, 10'000); }

    // A document of the signed-in person, stored here and held by the registry as it was last sent.
    QUuid writeDocument(model::ModelContext &context, const QString &title, std::optional<QDateTime> trashedAt)
    {
        auto *document = new model::Document(title, QString(), std::nullopt, title, nullptr);
        document->setOwnerId(m_rig.user);
        document->setCreatedAt(m_rig.clock.now().addDays(-60));
        document->setUpdatedAt(trashedAt.value_or(m_rig.clock.now().addDays(-60)));
        document->setIsTrashed(trashedAt.has_value());
        document->setTrashedAt(trashedAt);
        context.insert(document);
        m_rig.state->putRow(m_rig.user, u"documents"_s,
                            sync::createDocumentMessage(*document, m_rig.user).value(u"document"_s).toObject());
        return document->id();
    }

    static sync::SyncCoordinator *coordinatorOf(app::TolvuApp &app)
    {
        return dynamic_cast<sync::SyncCoordinator *>(app.syncCoordinator());
    }

    // Waits for a full state after the `seen` first ones, then for the pong that confirms what went out
    // with it.
    bool synced(sync::NativeRegistryService *registry, int seen)
    {
        if (!waitFor([&] { return m_fullStates > seen; }))
            return false;
        m_rig.scheduler.advance(sync::NativeRegistryService::pingIntervalMs);
        return waitFor([&] { return registry->outbox()->pendingEntries().isEmpty(); });
    }

    int m_fullStates = 0;

private slots:
    void init() { QVERIFY(m_rig.start()); }

    void cleanup()
    {
        const QString problems = m_rig.stop();
        QVERIFY2(problems.isEmpty(), qPrintable(problems));
    }

    void expiredTrash_whileSignInIsPending_staysDeletedOnBothSides_data()
    {
        QTest::addColumn<bool>("restoredAtLaunch");
        QTest::newRow("sign-in restored at launch") << true;
        QTest::newRow("signed-out launch, then sign-in") << false;
    }

    void expiredTrash_whileSignInIsPending_staysDeletedOnBothSides()
    {
        QFETCH(bool, restoredAtLaunch);
        shelltest::PrivateHome home;
        QUuid expiredId, keptId;
        {
            model::ModelContext context;
            QVERIFY(context.open(home.storePath()));
            expiredId = writeDocument(context, u"Old notes"_s, m_rig.clock.now().addDays(-31));
            keptId = writeDocument(context, u"Kept"_s, std::nullopt);
            QVERIFY(context.save());
        }

        // Nobody is known while the wiring runs: the identity client has not loaded the session yet.
        shelltest::FakeAuth auth;
        app::TolvuApp app;
        app.setAuthManager(&auth, &m_rig.tokens);
        app.setSyncCoordinatorFactory([&app](model::AuthManagerInterface *authManager) {
            auto *coordinator = new sync::SyncCoordinator(authManager, app.tokenSource());
            app::TolvuApp::SyncCoordinatorParts parts(coordinator);
            parts.sharingService = coordinator->sharing();
            parts.organizationService = coordinator->teamService();
            return parts;
        });
        QVERIFY(app.makeModelContainer(home.storePath()));
        app.wireServicesOnAppear();
        sync::SyncCoordinator *coordinator = coordinatorOf(app);
        QVERIFY(coordinator);
        sync::NativeRegistryService *registry = coordinator->registry();
        m_fullStates = 0;
        connect(registry, &sync::NativeRegistryService::messageReceived, this,
                [this](const sync::ServerMessage &message) { m_fullStates += message.type == u"fullState"; });
        model::ModelContext &context = *app.modelContext();

        if (restoredAtLaunch) {
            auth.userId = m_rig.user;
            app.bootstrapAuth();
        } else {
            app.bootstrapAuth();
            QVERIFY(app.documentStore()->isAuthResolved());
            QTest::qWait(0);
            // Signed in later from the sign-in sheet: the coordinator's check notices it.
            auth.userId = m_rig.user;
            m_rig.scheduler.advance(sync::SyncCoordinator::authCheckIntervalMs);
        }
        QVERIFY(synced(registry, 0));
        QVERIFY(!context.firstWithId<model::Document>(expiredId));
        QVERIFY(context.firstWithId<model::Document>(keptId));
        QVERIFY(waitFor([&] { return !m_rig.state->row(m_rig.user, u"documents"_s, core::uuidText(expiredId)); }));
        QVERIFY(m_rig.state->row(m_rig.user, u"documents"_s, core::uuidText(keptId)));
        QCOMPARE(m_rig.framesIn(u"deleteDocument"_s), 1);

        // Reconnect: the full state agrees.
        const int seen = m_fullStates;
        registry->disconnect();
        coordinator->connect();
        QVERIFY(synced(registry, seen));
        QVERIFY(!context.firstWithId<model::Document>(expiredId));
        QVERIFY(context.firstWithId<model::Document>(keptId));
        QVERIFY(!m_rig.state->row(m_rig.user, u"documents"_s, core::uuidText(expiredId)));
    }
};

QTEST_MAIN(LaunchSyncTest)
#include "tst_launchsync.moc"
