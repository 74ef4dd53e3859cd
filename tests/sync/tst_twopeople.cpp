// Two people (and a second device of one of them) against the test backend, each with a store, a
// document manager and a synchronisation coordinator of their own: team items made by a member, joining
// a team, and changes nobody made (a rename cancelled, a change sent again, a trash, a room's content).
#include <sync/synccoordinator.h>

#include "../support/syncdevice.h"

#include <backend/testbackend.h>
#include <core/clock.h>
#include <core/log.h>
#include <core/scheduler.h>
#include <core/settings.h>
#include <core/uuid.h>
#include <lifecycle/autosavemanager.h>
#include <lifecycle/documentmanager.h>
#include <model/document.h>
#include <model/documentstore.h>
#include <model/modelcontext.h>
#include <model/organization.h>
#include <model/taskstore.h>
#include <model/workspace.h>
#include <sharing/organizationservice.h>
#include <sharing/sharingservice.h>
#include <sidebar/workspacerow.h>
#include <sync/registryoutbox.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

using namespace Qt::StringLiterals;
using namespace tolvu;
using testsupport::BackendState;
using testsupport::TestBackend;
using testsupport::documentRow;
using testsupport::workspaceRow;

namespace {

constexpr int kWaitMs = 10'000;
const QString kRoomPrefix = u"/parties/registry/"_s;
const QString kTeamWorkspaceId = u"1A2B3C4D-5E6F-4A8B-9C0D-1E2F3A4B5C6D"_s;
const QString kTeamDocumentId = u"2B3C4D5E-6F7A-4B8C-8D0E-2F3A4B5C6D7E"_s;
const QString kSharedWorkspaceId = u"3C4D5E6F-7A8B-4C9D-9E0F-3A4B5C6D7E8F"_s;
const QString kSharedDocumentId = u"4D5E6F7A-8B9C-4DAE-8F1A-4B5C6D7E8F9A"_s;

// One person on one device, with what the tests read off its store.
struct Device : testsupport::SyncDevice
{
    template <typename T>
    T *row(const QString &id) const
    {
        return context.firstWithId<T>(QUuid::fromString(id));
    }
    bool lists(const QString &documentId) const
    {
        for (const model::Document *document : documents.documents()) {
            if (document->id() == QUuid::fromString(documentId))
                return true;
        }
        return false;
    }
    bool listsWorkspace(const QString &workspaceId) const
    {
        for (const model::Workspace *workspace : documents.workspaces()) {
            if (workspace->id() == QUuid::fromString(workspaceId))
                return true;
        }
        return false;
    }
    bool outboxEmpty() const { return registry()->outbox()->pendingEntries().isEmpty(); }
};

} // namespace

class TwoPeopleTest final : public QObject
{
    Q_OBJECT

private:
    core::ManualClock m_clock;
    core::ManualScheduler m_scheduler{&m_clock};
    std::unique_ptr<core::ScopedClock> m_scopedClock;
    std::unique_ptr<core::ScopedScheduler> m_scopedScheduler;
    std::unique_ptr<QTemporaryDir> m_settingsDir;
    std::unique_ptr<core::Settings> m_settings;
    std::unique_ptr<BackendState> m_state;
    std::unique_ptr<TestBackend> m_backend;
    std::unique_ptr<core::LogCapture> m_log;
    QString m_alice;
    QString m_bob;
    QString m_teamId;
    std::vector<std::unique_ptr<Device>> m_devices;

    bool waitFor(const std::function<bool()> &done) { return QTest::qWaitFor(done, kWaitMs); }

    // A device of the person, connected, its full state applied and its team list fetched.
    Device *open(const QString &userId)
    {
        auto device = std::make_unique<Device>();
        const testsupport::BackendUser *user = m_state->user(userId);
        if (!user || !device->start(userId, user->email, m_state->issueToken(userId, 24 * 3'600'000)))
            return nullptr;
        Device *raw = device.get();
        m_devices.push_back(std::move(device));
        if (!waitFor([raw] { return raw->registry()->lastSyncDate().has_value() && !raw->teams()->isLoading(); }))
            return nullptr;
        return raw;
    }

    // The frames the person's sockets sent, of the type and for the row.
    int framesFrom(const QString &userId, const QString &type, const QString &id) const
    {
        int n = 0;
        for (const TestBackend::LogEntry &entry : m_backend->log(TestBackend::LogEntry::Kind::FrameIn)) {
            const QJsonObject frame = QJsonDocument::fromJson(entry.data).object();
            if (entry.userId != userId || frame.value(u"type"_s).toString() != type)
                continue;
            for (auto it = frame.begin(); it != frame.end(); ++it)
                n += it.value().isObject() && it.value().toObject().value(u"id"_s).toString() == id;
        }
        return n;
    }

    // The frames the server sent to the person's sockets, of the type and for the row.
    int framesTo(const QString &userId, const QString &type, const QString &id) const
    {
        int n = 0;
        for (const TestBackend::LogEntry &entry : m_backend->log(TestBackend::LogEntry::Kind::FrameOut)) {
            const QJsonObject frame = QJsonDocument::fromJson(entry.data).object();
            if (entry.userId != userId || frame.value(u"type"_s).toString() != type)
                continue;
            for (auto it = frame.begin(); it != frame.end(); ++it)
                n += it.value().isObject() && it.value().toObject().value(u"id"_s).toString() == id;
        }
        return n;
    }

    // One ping of every open socket and its pong, handled.
    bool pingAndPong(Device &device)
    {
        const auto pongs = [this] {
            int n = 0;
            for (const TestBackend::LogEntry &entry : m_backend->log(TestBackend::LogEntry::Kind::FrameOut))
                n += QJsonDocument::fromJson(entry.data).object().value(u"type"_s).toString() == u"pong";
            return n;
        };
        const int before = pongs();
        m_scheduler.advance(sync::NativeRegistryService::pingIntervalMs);
        if (!waitFor([&] { return pongs() > before; }))
            return false;
        QTest::qWait(50); // the pong reaches the client
        return device.registry()->connectionStatus().kind() == sync::NativeRegistryConnectionStatus::Kind::connected;
    }

    void seedTeam()
    {
        m_teamId = m_state->addTeam(u"Rocket Team"_s, m_alice).id;
        m_state->putRow(m_alice, u"workspaces"_s,
                        workspaceRow(kTeamWorkspaceId, u"Launch"_s, m_teamId, u"organization"_s));
        m_state->putRow(m_alice, u"documents"_s,
                        documentRow(kTeamDocumentId, u"Countdown"_s, kTeamWorkspaceId, m_teamId, u"organization"_s));
    }

private slots:
    void init()
    {
        m_scopedClock = std::make_unique<core::ScopedClock>(&m_clock);
        m_scopedScheduler = std::make_unique<core::ScopedScheduler>(&m_scheduler);
        m_settingsDir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_settingsDir->isValid());
        m_settings = std::make_unique<core::Settings>(m_settingsDir->filePath(u"settings.ini"_s));
        core::Settings::setInstance(m_settings.get());
        m_log = std::make_unique<core::LogCapture>();
        m_state = std::make_unique<BackendState>(&m_clock);
        m_backend = std::make_unique<TestBackend>(m_state.get(), &m_scheduler);
        QVERIFY(m_backend->start());
        m_alice = m_state->addUser(u"alice@example.com"_s, u"Alice"_s, u"A"_s);
        m_bob = m_state->addUser(u"bob@example.com"_s, u"Bob"_s, u"B"_s);
        qputenv("TOLVU_COLLAB_HOST", m_backend->host().toUtf8());
        qputenv("TOLVU_API_HOST", m_backend->host().toUtf8());
    }

    void cleanup()
    {
        m_devices.clear();
        QStringList problems;
        if (m_backend)
            problems = m_backend->violations();
        m_backend.reset();
        m_state.reset();
        m_log.reset();
        core::Settings::setInstance(nullptr);
        m_settings.reset();
        m_settingsDir.reset();
        m_scopedScheduler.reset();
        m_scopedClock.reset();
        qunsetenv("TOLVU_COLLAB_HOST");
        qunsetenv("TOLVU_API_HOST");
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(u'\n')));
    }

    // Bob, a member, makes a document and a sub-workspace in the team's workspace: they are the
    // team's, so Alice sees them; when Alice removes Bob, they go from his device with the team.
    void memberMakesItemsInTeamWorkspace_theTeamHoldsThem()
    {
        seedTeam();
        m_state->team(m_teamId)->members.insert(m_bob, u"member"_s);
        Device *alice = open(m_alice);
        Device *bob = open(m_bob);
        QVERIFY(alice && bob);
        model::Workspace *launch = bob->row<model::Workspace>(kTeamWorkspaceId);
        QVERIFY(launch);

        model::Document *document = bob->manager.createDocument(u"Untitled"_s, launch);
        QVERIFY(document);
        model::Workspace *sub = sidebar::WorkspaceRow(launch, &bob->manager, &bob->documents).createSubWorkspace();
        QVERIFY(sub);
        bob->manager.workspaceNamed(sub->id()); // left unnamed
        const QString documentId = core::uuidText(document->id());
        const QString subId = core::uuidText(sub->id());
        QCOMPARE(document->ownerType(), u"organization"_s);
        QCOMPARE(document->ownerId(), std::optional<QString>(m_teamId));
        QCOMPARE(sub->ownerType(), u"organization"_s);
        QCOMPARE(sub->ownerId(), std::optional<QString>(m_teamId));

        // The team's owner sees both at once, in the team's workspace.
        QVERIFY(waitFor([&] { return alice->lists(documentId) && alice->listsWorkspace(subId); }));
        QCOMPARE(alice->row<model::Document>(documentId)->workspace(), alice->row<model::Workspace>(kTeamWorkspaceId));

        // Removed from the team, Bob loses them with it.
        QVERIFY(m_state->removeMember(m_teamId, m_bob));
        QVERIFY2(waitFor([&] {
            return !bob->row<model::Document>(documentId) && !bob->row<model::Workspace>(subId)
                && !bob->row<model::Workspace>(kTeamWorkspaceId);
        }), qPrintable(QStringLiteral("document %1 sub %2 team workspace %3")
                           .arg(bool(bob->row<model::Document>(documentId)))
                           .arg(bool(bob->row<model::Workspace>(subId)))
                           .arg(bool(bob->row<model::Workspace>(kTeamWorkspaceId)))));
        QVERIFY(!bob->lists(documentId));
        QVERIFY(alice->lists(documentId));
    }

    // Joining a team brings what it holds at once, without a new connection: accepted here, accepted on
    // another device (seen at the next look at the team list), and joined again after a removal.
    void joiningATeam_bringsItsDocumentsAtOnce_data()
    {
        QTest::addColumn<bool>("acceptedHere");
        QTest::newRow("accepted here") << true;
        QTest::newRow("accepted on another device") << false;
    }

    void joiningATeam_bringsItsDocumentsAtOnce()
    {
        QFETCH(bool, acceptedHere);
        seedTeam();
        Device *alice = open(m_alice);
        Device *bob = open(m_bob);
        QVERIFY(alice && bob);
        QVERIFY(!bob->lists(kTeamDocumentId));
        const auto bobsSockets = [this] {
            int n = 0;
            for (const TestBackend::LogEntry &entry : m_backend->log(TestBackend::LogEntry::Kind::Upgrade))
                n += entry.rawPath.contains(QString(u"registry-"_s + m_bob).toUtf8());
            return n;
        };
        const int sockets = bobsSockets();

        for (int round = 0; round < 2; ++round) {
            std::optional<sharing::OrganizationStatus> invited;
            alice->teams()->inviteMember(QUuid::fromString(m_teamId), u"bob@example.com"_s, model::TeamRole::member,
                                         this, [&](const sharing::OrganizationStatus &status) { invited = status; });
            QVERIFY(waitFor([&] { return invited.has_value(); }));
            QVERIFY(!*invited);
            if (acceptedHere) {
                bool fetched = false;
                bob->coordinator->sharing()->fetchPendingInvitations([&] { fetched = true; });
                QVERIFY(waitFor([&] { return fetched; }));
                const QList<model::PendingInvitation> pending = bob->coordinator->sharing()->pendingInvitations();
                QCOMPARE(pending.size(), 1);
                std::optional<core::Status> accepted;
                bob->coordinator->sharing()->acceptInvitation(pending.first(),
                                                              [&](const core::Status &status) { accepted = status; });
                QVERIFY(waitFor([&] { return accepted.has_value(); }));
                QVERIFY(*accepted);
            } else {
                Device *other = open(m_bob);
                QVERIFY(other);
                bool fetched = false;
                other->coordinator->sharing()->fetchPendingInvitations([&] { fetched = true; });
                QVERIFY(waitFor([&] { return fetched; }));
                QCOMPARE(other->coordinator->sharing()->pendingInvitations().size(), 1);
                std::optional<core::Status> accepted;
                other->coordinator->sharing()->acceptInvitation(
                    other->coordinator->sharing()->pendingInvitations().first(),
                    [&](const core::Status &status) { accepted = status; });
                QVERIFY(waitFor([&] { return accepted.has_value() && *accepted; }));
                m_devices.pop_back();
                // The application looks at the team list again when it becomes active.
                bob->teams()->fetchOrganizations();
            }
            QVERIFY(waitFor([&] { return bob->lists(kTeamDocumentId) && bob->listsWorkspace(kTeamWorkspaceId); }));
            QCOMPARE(bob->teams()->organizations().size(), 1);
            QCOMPARE(bob->row<model::Document>(kTeamDocumentId)->title(), u"Countdown"_s);
            if (round == 0) {
                QVERIFY(m_state->removeMember(m_teamId, m_bob));
                QVERIFY(waitFor([&] { return !bob->lists(kTeamDocumentId) && bob->teams()->organizations().isEmpty(); }));
            }
        }
        // Bob's device never connected again for it.
        QCOMPARE(bob->registry()->connectionStatus().kind(), sync::NativeRegistryConnectionStatus::Kind::connected);
        // Only the other device's sockets were opened meanwhile.
        QCOMPARE(bobsSockets() - sockets, acceptedHere ? 0 : 2);
    }

    // Escape while naming a new workspace: the registry holds "Untitled", as this device shows it.
    void escapeOnANewWorkspace_theRegistryHoldsTheNameShown()
    {
        Device *phone = open(m_alice);
        Device *laptop = open(m_alice);
        QVERIFY(phone && laptop);
        model::Workspace *created = laptop->manager.createWorkspace(QString(), u"folder"_s, u"systemBlue"_s);
        QVERIFY(created);
        const QString id = core::uuidText(created->id());
        sidebar::WorkspaceRow(created, &laptop->manager, &laptop->documents).cancelRename();
        QCOMPARE(created->name(), u"Untitled"_s);
        QVERIFY(waitFor([&] {
            const std::optional<QJsonObject> row = m_state->row(m_alice, u"workspaces"_s, id);
            return row && row->value(u"name"_s).toString() == u"Untitled"_s;
        }));
        QVERIFY(waitFor([&] { return phone->row<model::Workspace>(id) && phone->row<model::Workspace>(id)->name() == u"Untitled"_s; }));
        QVERIFY(pingAndPong(*laptop));
        QVERIFY(waitFor([&] { return laptop->outboxEmpty(); }));
    }

    // Bob, an editor, renames Alice's workspace; his socket drops before the pong, Alice makes him a viewer,
    // and the rename goes again: the server held it already, so Bob is told nothing and nothing is undone.
    void changeSentAgain_thatTheServerHolds_isNoRefusal()
    {
        m_state->putRow(m_alice, u"workspaces"_s, workspaceRow(kSharedWorkspaceId, u"Plans"_s, m_alice, u"user"_s));
        const testsupport::AccessGrant grant =
            m_state->grantAccess(kSharedWorkspaceId, m_bob, u"user"_s, u"editor"_s, m_alice);
        Device *alice = open(m_alice);
        Device *bob = open(m_bob);
        QVERIFY(alice && bob);
        QSignalSpy refused(bob->registry(), &sync::NativeRegistryService::changeRefused);
        model::Workspace *plans = bob->row<model::Workspace>(kSharedWorkspaceId);
        QVERIFY(plans);
        QVERIFY(waitFor([&] { return !m_backend->sockets(kRoomPrefix + u"registry-"_s + m_bob).isEmpty(); }));
        m_backend->sockets(kRoomPrefix + u"registry-"_s + m_bob).constLast()->setMuted(true);
        plans->setName(u"Plans for May"_s);
        bob->manager.saveWorkspace(plans);
        QVERIFY(waitFor([&] {
            return m_state->row(m_alice, u"workspaces"_s, kSharedWorkspaceId)->value(u"name"_s).toString()
                == u"Plans for May"_s;
        }));
        QVERIFY(waitFor([&] { return alice->row<model::Workspace>(kSharedWorkspaceId)->name() == u"Plans for May"_s; }));
        m_state->resource(kSharedWorkspaceId)->grants[grant.id].role = u"viewer"_s;

        // No pong: the socket is given up, the next one sends the rename again, and it is refused.
        const int sent = framesFrom(m_bob, u"updateWorkspace"_s, kSharedWorkspaceId);
        m_scheduler.advance(sync::NativeRegistryService::pingIntervalMs);
        m_scheduler.advance(sync::NativeRegistryService::silenceTimeoutMs);
        QVERIFY(waitFor([&] {
            return bob->registry()->connectionStatus().kind() != sync::NativeRegistryConnectionStatus::Kind::connected;
        }));
        m_scheduler.advance(2000);
        QVERIFY(waitFor([&] { return framesFrom(m_bob, u"updateWorkspace"_s, kSharedWorkspaceId) == sent + 1; }));
        QVERIFY(waitFor([&] { return framesTo(m_bob, u"changeRefused"_s, kSharedWorkspaceId) == 1; }));
        QVERIFY(waitFor([&] { return bob->outboxEmpty(); }));
        QCOMPARE(refused.size(), 0);
        QCOMPARE(plans->name(), u"Plans for May"_s);
        QVERIFY(m_log->lines().contains(u"📝 [NativeRegistry] The server already holds the refused change"_s));

        // A change the server does not hold is still refused and put back.
        plans->setName(u"Renamed by a viewer"_s);
        bob->manager.saveWorkspace(plans);
        QVERIFY(waitFor([&] { return refused.size() == 1; }));
        QCOMPARE(plans->name(), u"Plans for May"_s);
    }

    // Bob, a viewer, moves Alice's document into his own workspace: the server refuses it and the document
    // goes back where Alice keeps it, so Bob is told, as for any change of his that was put back.
    void viewerMovingASharedDocument_isToldItWasPutBack()
    {
        m_state->putRow(m_alice, u"documents"_s,
                        documentRow(kSharedDocumentId, u"Minutes"_s, QString(), m_alice, u"user"_s));
        m_state->grantAccess(kSharedDocumentId, m_bob, u"user"_s, u"viewer"_s, m_alice);
        Device *alice = open(m_alice);
        Device *bob = open(m_bob);
        QVERIFY(alice && bob);
        QSignalSpy refused(bob->registry(), &sync::NativeRegistryService::changeRefused);
        model::Document *minutes = bob->row<model::Document>(kSharedDocumentId);
        QVERIFY(minutes);
        model::Workspace *mine = bob->manager.createWorkspace(u"Mine"_s, u"folder"_s, u"systemBlue"_s);
        QVERIFY(mine);
        bob->manager.moveDocument(minutes, mine);
        QVERIFY(waitFor([&] { return framesTo(m_bob, u"changeRefused"_s, kSharedDocumentId) == 1; }));
        QVERIFY(waitFor([&] { return refused.size() == 1; }));
        QCOMPARE(minutes->workspace(), nullptr);
        QVERIFY(
            !m_log->lines().contains(u"📝 [NativeRegistry] The server already holds the refused change"_s));
    }

    // Trashing the open document is one change: one frame from the device, one message to each other
    // person who sees it.
    void trashingTheOpenDocument_isOneFrame()
    {
        m_state->putRow(m_alice, u"documents"_s,
                        documentRow(kSharedDocumentId, u"Minutes"_s, QString(), m_alice, u"user"_s));
        m_state->grantAccess(kSharedDocumentId, m_bob, u"user"_s, u"editor"_s, m_alice);
        Device *alice = open(m_alice);
        Device *bob = open(m_bob);
        QVERIFY(alice && bob);
        model::Document *minutes = alice->row<model::Document>(kSharedDocumentId);
        QVERIFY(minutes);
        alice->autosave.startEditing(minutes);
        alice->manager.moveToTrash(minutes);
        alice->autosave.stopEditing(minutes->id());
        QVERIFY(waitFor([&] { return bob->row<model::Document>(kSharedDocumentId)->isTrashed(); }));
        QVERIFY(pingAndPong(*alice));
        QVERIFY(pingAndPong(*bob));
        QCOMPARE(framesFrom(m_alice, u"updateDocument"_s, kSharedDocumentId), 1);
        QCOMPARE(framesTo(m_bob, u"documentUpdated"_s, kSharedDocumentId), 1);
    }

    // A shared document opened for the first time: the room's content reaches the page after it opened
    // empty, and then another person types. Bob, a viewer, sends nothing and is told nothing; Alice's list
    // keeps its date.
    void openingASharedDocument_sendsNothing()
    {
        m_state->putRow(m_alice, u"documents"_s,
                        documentRow(kSharedDocumentId, u"Minutes"_s, QString(), m_alice, u"user"_s));
        m_state->grantAccess(kSharedDocumentId, m_bob, u"user"_s, u"viewer"_s, m_alice);
        Device *alice = open(m_alice);
        Device *bob = open(m_bob);
        QVERIFY(alice && bob);
        QSignalSpy refused(bob->registry(), &sync::NativeRegistryService::changeRefused);
        model::Document *minutes = bob->row<model::Document>(kSharedDocumentId);
        QVERIFY(minutes);
        const QDateTime aliceDate = alice->row<model::Document>(kSharedDocumentId)->updatedAt();
        const QByteArray empty = R"({"type":"doc","content":[{"type":"paragraph"}]})";
        const QByteArray fromRoom =
            R"({"type":"doc","content":[{"type":"paragraph","content":[{"type":"text","text":"Minutes"}]}]})";
        const QByteArray typed =
            R"({"type":"doc","content":[{"type":"paragraph","content":[{"type":"text","text":"Minutes of May"}]}]})";
        bob->autosave.startEditing(minutes);
        bob->autosave.contentDidChange(minutes->id(), empty, QString(), 0, std::nullopt, false);
        bob->autosave.contentDidChange(minutes->id(), fromRoom, u"Minutes"_s, 1, std::nullopt, false);
        m_clock.advance(2000);
        m_scheduler.advance(6000);
        bob->autosave.contentDidChange(minutes->id(), typed, u"Minutes of May"_s, 3, std::nullopt, false);
        m_scheduler.advance(6000);
        bob->autosave.stopEditing(minutes->id());
        QCOMPARE(minutes->plainText(), u"Minutes of May"_s);
        QVERIFY(pingAndPong(*bob));
        QCOMPARE(framesFrom(m_bob, u"updateDocument"_s, kSharedDocumentId), 0);
        QCOMPARE(refused.size(), 0);
        QCOMPARE(alice->row<model::Document>(kSharedDocumentId)->updatedAt(), aliceDate);
        QVERIFY(bob->outboxEmpty());
    }
};

QTEST_GUILESS_MAIN(TwoPeopleTest)
#include "tst_twopeople.moc"
