// Access that ends, against the test backend with its collaboration server: Alice owns a document (her
// own, shared with Bob, or her team's, Bob a member); Bob has a phone that stays online and a laptop
// behind a proxy that cuts it off, with the document open in a real editor page or not. Alice removes
// Bob from the team, revokes the share or deletes the team, while the laptop is online or cut off (and
// typing). Once the laptop has heard, its page has left the room, what Bob types reaches no room and no
// store, the rows are gone from both of Bob's devices, and the two agree.
#include "../editor/realpage.h"
#include "../support/collabserverprocess.h"
#include "../support/syncdevice.h"
#include "../support/tcpproxy.h"

#include <backend/collabroom.h>
#include <backend/testbackend.h>
#include <core/clock.h>
#include <core/log.h>
#include <core/scheduler.h>
#include <core/settings.h>
#include <core/uuid.h>
#include <editor/endedaccess.h>
#include <editor/toolbarconfiguration.h>
#include <editor/ui/documentdetailview.h>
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
#include <sync/synccoordinator.h>
#include <theme/thememanager.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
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

constexpr int kWaitMs = 20'000;
const QString kTeamWorkspaceId = u"1A2B3C4D-5E6F-4A8B-9C0D-1E2F3A4B5C6D"_s;
const QString kDocumentId = u"2B3C4D5E-6F7A-4B8C-8D0E-2F3A4B5C6D7E"_s;
const QString kRoomPrefix = u"/parties/main/"_s;

// One person on one device, and the pages' list of documents whose access ended.
struct Device : testsupport::SyncDevice
{
    editor::EndedAccess endedAccess;
    QList<QUuid> ended;
    QStringList notices;
    QStringList refusals;

    ~Device() override { coordinator.reset(); }

    bool start(const QString &userId, const QString &email, const QString &token)
    {
        if (!wire(userId, email, token))
            return false;
        model::SyncCoordinatorSignals *announcer = coordinator->coordinatorSignals();
        QObject::connect(announcer, &model::SyncCoordinatorSignals::accessEnded, &endedAccess,
                         [this](const QList<QUuid> &ids, const QString &notice) {
                             endedAccess.end(ids);
                             ended += ids;
                             if (!notice.isEmpty())
                                 notices.append(notice);
                         });
        QObject::connect(announcer, &model::SyncCoordinatorSignals::changeRefused, &endedAccess,
                         [this](const QString &text) { refusals.append(text); });
        coordinator->connect();
        return true;
    }

    model::Document *document() const { return context.firstWithId<model::Document>(QUuid::fromString(kDocumentId)); }
    // The documents and workspaces the store holds, by id.
    QStringList rows() const
    {
        QStringList ids;
        for (const model::Document *d : context.all<model::Document>())
            ids.append(u"d "_s + core::uuidText(d->id()));
        for (const model::Workspace *w : context.all<model::Workspace>())
            ids.append(u"w "_s + core::uuidText(w->id()));
        ids.sort();
        return ids;
    }
};

// The laptop's editor: a document screen on the real editor page.
struct Editor
{
    theme::ThemeManager theme;
    editor::ToolbarConfiguration toolbar;
    std::unique_ptr<editor::ui::DocumentDetailView> view;

    Editor(core::Settings *settings, Device &device) : theme(settings), toolbar(settings)
    {
        editor::ui::EditorEnvironment env;
        env.documentManager = &device.manager;
        env.autosaveManager = &device.autosave;
        env.themeManager = &theme;
        env.toolbarConfiguration = &toolbar;
        env.authManager = &device.auth;
        env.endedAccess = &device.endedAccess;
        env.roomToken = [&device](QObject *context, std::function<void(const std::optional<QString> &)> done) {
            device.auth.getToken(context, [done = std::move(done)](const account::TokenResult &result) {
                const QString *token = std::get_if<QString>(&result);
                done(token ? std::optional<QString>(*token) : std::nullopt);
            });
        };
        view = std::make_unique<editor::ui::DocumentDetailView>(env, QUuid::fromString(kDocumentId));
        view->resize(900, 700);
        view->show();
    }

    editor::EditorWebPage *page() const { return view->webView(); }
    QString connection() const
    {
        return realpage::evaluate(page(), u"editorBridge.debugDocument().connection"_s).toString();
    }
    bool editable() const { return realpage::evaluate(page(), u"editorBridge.debugDocument().editable"_s).toBool(); }
    // Types at the end of the text, as the keyboard's text input does.
    void type(const QString &text) const { realpage::typeAtEnd(page(), text); }
    QString text() const { return realpage::visibleText(page()); }
};

} // namespace

class AccessEndsTest final : public QObject
{
    Q_OBJECT

private:
    testsupport::CollabServerProcess m_collab;
    core::ManualClock m_clock;
    core::ManualScheduler m_scheduler{&m_clock};
    std::unique_ptr<core::ScopedClock> m_scopedClock;
    std::unique_ptr<core::ScopedScheduler> m_scopedScheduler;
    std::unique_ptr<QTemporaryDir> m_settingsDir;
    std::unique_ptr<core::Settings> m_settings;
    std::unique_ptr<BackendState> m_state;
    std::unique_ptr<TestBackend> m_backend;
    std::unique_ptr<testsupport::TcpProxy> m_proxy;
    std::unique_ptr<core::LogCapture> m_log;
    QString m_alice;
    QString m_bob;
    QString m_teamId;
    std::vector<std::unique_ptr<Device>> m_devices;

    bool waitFor(const std::function<bool()> &done) { return QTest::qWaitFor(done, kWaitMs); }

    // A device of the person on the given host, connected, its full state applied and its team list fetched.
    Device *open(const QString &userId, const QString &host)
    {
        qputenv("TOLVU_COLLAB_HOST", host.toUtf8());
        qputenv("TOLVU_API_HOST", host.toUtf8());
        auto device = std::make_unique<Device>();
        const testsupport::BackendUser *user = m_state->user(userId);
        if (!user || !device->start(userId, user->email, m_state->issueToken(userId, 24 * 3'600'000)))
            return nullptr;
        Device *raw = device.get();
        m_devices.push_back(std::move(device));
        if (!waitFor([raw] {
                return raw->registry()->lastSyncDate().has_value() && !raw->coordinator->teamService()->isLoading();
            }))
            return nullptr;
        return raw;
    }

    // The log's frames of the person on the path, after the mark.
    int framesFrom(const QString &userId, const QByteArray &path, qsizetype mark) const
    {
        const QList<TestBackend::LogEntry> log = m_backend->log();
        int n = 0;
        for (qsizetype i = mark; i < log.size(); ++i) {
            const TestBackend::LogEntry &entry = log.at(i);
            n += entry.kind == TestBackend::LogEntry::Kind::FrameIn && entry.userId == userId && entry.rawPath.startsWith(path);
        }
        return n;
    }

    // The person's registry frames naming the document, after the mark.
    int changesSent(const QString &userId, qsizetype mark) const
    {
        const QList<TestBackend::LogEntry> log = m_backend->log();
        int n = 0;
        for (qsizetype i = mark; i < log.size(); ++i) {
            const TestBackend::LogEntry &entry = log.at(i);
            if (entry.kind != TestBackend::LogEntry::Kind::FrameIn || entry.userId != userId
                || !entry.rawPath.startsWith("/parties/registry/"))
                continue;
            n += QJsonDocument::fromJson(entry.data).object().value(u"document"_s).toObject().value(u"id"_s).toString()
                == kDocumentId;
        }
        return n;
    }

    // Upgrades of the person's pages to the document's room refused with 403.
    int refusedJoins() const
    {
        int n = 0;
        for (const TestBackend::LogEntry &entry : m_backend->log(TestBackend::LogEntry::Kind::Upgrade))
            n += entry.rawPath.contains(kDocumentId.toUtf8()) && entry.status == 403;
        return n;
    }

    QString joins() const
    {
        QStringList out;
        for (const TestBackend::LogEntry &entry : m_backend->log(TestBackend::LogEntry::Kind::Upgrade))
            out.append(QString::number(entry.status) + u' ' + QString::fromUtf8(entry.rawPath.left(60)));
        return out.join(u'\n');
    }

    int openRoomSockets(const QString &userId) const
    {
        int n = 0;
        for (const testsupport::BackendSocket *socket : m_backend->sockets(kRoomPrefix))
            n += socket->userId() == userId && socket->isOpen();
        return n;
    }

    // Lets the device's registry try again until it is connected (its back-off runs on the test's clock).
    bool reconnect(Device &device)
    {
        for (int i = 0; i < 80 && !device.connected(); ++i) {
            m_scheduler.advance(1000);
            (void)QTest::qWaitFor([&] { return device.connected(); }, 250);
        }
        return device.connected();
    }

private slots:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        m_collab.start();
        QVERIFY(m_collab.port() > 0);
    }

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
        m_backend->relayRooms(kRoomPrefix, quint16(m_collab.port()));
        QVERIFY(m_backend->start());
        m_proxy = std::make_unique<testsupport::TcpProxy>(m_backend->port());
        QVERIFY(m_proxy->start());
        m_alice = m_state->addUser(u"alice@example.com"_s, u"Alice"_s, u"A"_s);
        m_bob = m_state->addUser(u"bob@example.com"_s, u"Bob"_s, u"B"_s);
    }

    void cleanup()
    {
        m_devices.clear();
        QStringList problems;
        if (m_backend)
            problems = m_backend->violations();
        m_proxy.reset();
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

    void accessEnds_everywhere_data()
    {
        QTest::addColumn<QString>("route");
        QTest::addColumn<bool>("offline");
        QTest::addColumn<bool>("pageOpen");
        for (const QString &route : {u"removed from the team"_s, u"share revoked"_s, u"team deleted"_s}) {
            for (const bool offline : {false, true}) {
                for (const bool pageOpen : {true, false}) {
                    const QString name = route + (offline ? u", offline and reconnecting"_s : u", online"_s)
                        + (pageOpen ? u", page open"_s : u", page closed"_s);
                    QTest::newRow(qPrintable(name)) << route << offline << pageOpen;
                }
            }
        }
    }

    void accessEnds_everywhere()
    {
        QFETCH(QString, route);
        QFETCH(bool, offline);
        QFETCH(bool, pageOpen);
        const bool team = route != u"share revoked";
        QString grantId;
        if (team) {
            m_teamId = m_state->addTeam(u"Rocket Team"_s, m_alice).id;
            m_state->team(m_teamId)->members.insert(m_bob, u"member"_s);
            m_state->putRow(m_alice, u"workspaces"_s,
                            workspaceRow(kTeamWorkspaceId, u"Launch"_s, m_teamId, u"organization"_s));
            m_state->putRow(m_alice, u"documents"_s,
                            documentRow(kDocumentId, u"Countdown"_s, kTeamWorkspaceId, m_teamId, u"organization"_s));
        } else {
            m_state->putRow(m_alice, u"documents"_s,
                            documentRow(kDocumentId, u"Countdown"_s, QString(), m_alice, u"user"_s));
            m_state->setOwner(kDocumentId, u"document"_s, m_alice);
            grantId = m_state->grantAccess(kDocumentId, m_bob, u"user"_s, u"editor"_s, m_alice).id;
        }
        Device *alice = open(m_alice, m_backend->host());
        Device *phone = open(m_bob, m_backend->host());
        Device *laptop = open(m_bob, m_proxy->host());
        QVERIFY(alice && phone && laptop);
        QVERIFY(laptop->document() && phone->document());
        if (team)
            QVERIFY(!laptop->coordinator->teamService()->organizations().isEmpty()
                    && !phone->coordinator->teamService()->organizations().isEmpty());

        // Alice's side of the room, watched directly on the collaboration server.
        testsupport::YjsClientProcess room;
        std::unique_ptr<Editor> editor;
        if (pageOpen) {
            editor = std::make_unique<Editor>(m_settings.get(), *laptop);
            QVERIFY(realpage::waitReady(m_scheduler, editor->view.get()));
            QVERIFY(waitFor([&] { return editor->connection() == u"connected"_s; }));
            room.start(m_collab.host(), u"doc-"_s + kDocumentId);
            editor->type(u"Typed while shared. "_s);
            QVERIFY(waitFor([&] { return room.roomText().value_or(QString()).contains(u"Typed while shared."_s); }));
        }

        if (pageOpen && !offline) {
            // A change the page posted and autosave holds for its debounce when access ends.
            editor->type(u"Typed as it ended. "_s);
            QVERIFY(waitFor([&] { return laptop->document()->plainText().contains(u"Typed as it ended."_s); }));
            QVERIFY(laptop->autosave.hasPendingSave(laptop->document()->id()));
        }
        if (offline) {
            m_proxy->cut();
            QVERIFY(waitFor([&] { return !laptop->connected(); }));
            if (pageOpen)
                QVERIFY(waitFor([&] { return editor->connection() != u"connected"_s; }));
        }

        if (route == u"removed from the team")
            QVERIFY(m_state->removeMember(m_teamId, m_bob));
        else if (route == u"share revoked")
            QVERIFY(m_state->revokeGrant(kDocumentId, grantId));
        else
            QVERIFY(m_state->removeTeam(m_teamId));
        // The phone, online, hears at once.
        QVERIFY(waitFor([&] { return !phone->document(); }));

        if (offline) {
            // Cut off and not yet told, Bob goes on typing into the open page: the change waits in the
            // outbox and the server refuses it. With the page closed nothing waits: the full state alone
            // tells.
            QVERIFY(laptop->document());
            if (pageOpen) {
                editor->type(u"Typed while cut off."_s);
                QVERIFY(waitFor([&] { return laptop->document()->plainText().contains(u"Typed while cut off."_s); }));
                // Autosave's debounce only: the registry's next try, later on the test's clock, waits.
                m_scheduler.advance(lifecycle::AutosaveManager::debounceDelayMs);
                QVERIFY(laptop->registry()->outbox()->pendingChange(sync::RegistryOutbox::Kind::document,
                                                                    QUuid::fromString(kDocumentId)));
            }
            // The page finds the room again before the registry does (held off meanwhile): the room
            // refuses it.
            const QString registryRoom = u"/parties/registry/registry-"_s + m_bob;
            m_backend->refuseUpgrades(registryRoom, 503);
            m_proxy->restore();
            if (pageOpen)
                QVERIFY2(waitFor([&] { return refusedJoins() > 0; }), qPrintable(joins()));
            m_backend->clearScripts();
            QVERIFY(reconnect(*laptop));
        }

        // The laptop has heard: the rows are gone and its pages were told, not as a refused change.
        QVERIFY(waitFor([&] { return !laptop->document() && laptop->ended.contains(QUuid::fromString(kDocumentId)); }));
        QVERIFY2(laptop->refusals.isEmpty(), qPrintable(laptop->refusals.join(u'\n')));
        QVERIFY(!laptop->notices.isEmpty());
        QVERIFY(laptop->registry()->outbox()->pendingChange(sync::RegistryOutbox::Kind::document,
                                                            QUuid::fromString(kDocumentId))
                == std::nullopt);
        // Neither of Bob's devices still lists the team.
        if (team)
            QVERIFY(waitFor([&] {
                return laptop->coordinator->teamService()->organizations().isEmpty()
                    && phone->coordinator->teamService()->organizations().isEmpty();
            }));

        const qsizetype mark = m_backend->log().size();
        if (pageOpen) {
            // The page has left the room and takes no more typing.
            QVERIFY(waitFor([&] { return openRoomSockets(m_bob) == 0 && !editor->editable(); }));
            editor->type(u"Typed once told."_s);
            QVERIFY(!editor->text().contains(u"Typed once told."_s));
            // Nothing Bob typed after the share ended reached the room.
            const QString roomText = room.roomText().value_or(QString());
            QVERIFY2(roomText.contains(u"Typed while shared."_s), qPrintable(roomText));
            QVERIFY2(!roomText.contains(u"cut off"_s), qPrintable(roomText));
            QVERIFY2(!roomText.contains(u"once told"_s), qPrintable(roomText));
        }
        // Nothing more of the document goes anywhere (autosave's held change neither): a ping and its pong
        // later, no frame of Bob's names it.
        m_scheduler.advance(lifecycle::AutosaveManager::maxSaveDelayMs);
        QVERIFY(waitFor([&] { return laptop->connected(); }));
        laptop->registry()->send(QJsonObject{{u"type"_s, u"ping"_s}});
        QVERIFY(waitFor([&] {
            for (const TestBackend::LogEntry &entry : m_backend->log(TestBackend::LogEntry::Kind::FrameOut)) {
                if (entry.userId == m_bob && QJsonDocument::fromJson(entry.data).object().value(u"type"_s) == u"pong"_s)
                    return true;
            }
            return false;
        }));
        QCOMPARE(changesSent(m_bob, mark), 0);
        QCOMPARE(framesFrom(m_bob, kRoomPrefix.toUtf8(), mark), 0);
        // Alice's store and the server keep Alice's document as it was.
        QCOMPARE(m_state->rowOwner(u"documents"_s, kDocumentId), m_alice);
        QCOMPARE(m_state->row(m_alice, u"documents"_s, kDocumentId)->value(u"title"_s).toString(), u"Countdown"_s);
        // A deleted team's rows are gone for its owner too.
        if (route == u"team deleted")
            QVERIFY(waitFor([&] { return !alice->document(); }));
        else
            QCOMPARE(alice->document()->title(), u"Countdown"_s);

        // Both of Bob's devices agree: no row of the document (or the team's workspace) on either.
        QCOMPARE(laptop->rows(), phone->rows());
        QVERIFY(!laptop->rows().contains(u"d "_s + kDocumentId));
        QVERIFY(!laptop->rows().contains(u"w "_s + kTeamWorkspaceId));
        QCOMPARE(m_log->lines().filter(u"don't have permission"_s), QStringList());
    }
};

QTEST_MAIN(AccessEndsTest)
#include "tst_accessends.moc"
