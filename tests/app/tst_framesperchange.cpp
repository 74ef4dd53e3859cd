// The frames each action sends, against the test backend: the application as the shell wires it, signed
// in with a fresh account, and the sidebar, the document list and the status settings used as a person
// does. Each change the person made is one frame; nothing is sent for a change nobody made.
#include "shellfixture.h"
#include "../sync/registryfixture.h"

#include <app/tolvuapp.h>
#include <core/uuid.h>
#include <documentlist/documentlistview.h>
#include <lifecycle/documentmanager.h>
#include <model/document.h>
#include <model/documentstore.h>
#include <model/modelcontext.h>
#include <model/statusdefinition.h>
#include <model/taskstore.h>
#include <model/workspace.h>
#include <sidebar/sidebarmodel.h>
#include <sidebar/sidebarpreferences.h>
#include <sidebar/sidebarview.h>
#include <sync/registrymessages.h>
#include <sync/synccoordinator.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QMap>
#include <QMenu>
#include <QSet>
#include <QTest>
#include <QTreeView>
#include <functional>
#include <memory>

using namespace Qt::StringLiterals;
using namespace tolvu;

namespace {

const QString kAId = u"0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D"_s;
const QString kA1Id = u"1B2C3D4E-5F6A-4B7C-8D8E-0F1A2B3C4D5E"_s;
const QString kBId = u"2C3D4E5F-6A7B-4C8D-9E9F-1A2B3C4D5E6F"_s;
const QString kCId = u"3D4E5F6A-7B8C-4D9E-8F0A-2B3C4D5E6F7A"_s;
const QString kNotesId = u"4E5F6A7B-8C9D-4E0F-9A1B-3C4D5E6F7A8B"_s;

QJsonObject workspaceRecord(const QString &id, const QString &name, int sortOrder, const QString &parentId,
                            const QString &ownerId)
{
    return {{u"id"_s, id},
            {u"name"_s, name},
            {u"icon"_s, u"folder"_s},
            {u"color"_s, u"systemBlue"_s},
            {u"parentId"_s, parentId.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(parentId)},
            {u"ownerId"_s, ownerId},
            {u"ownerType"_s, u"user"_s},
            {u"sortOrder"_s, sortOrder},
            {u"createdAt"_s, 1.7e12},
            {u"updatedAt"_s, 1.7e12}};
}

QJsonObject documentRecord(const QString &id, const QString &title, const QString &workspaceId, const QString &ownerId)
{
    return {{u"id"_s, id},           {u"title"_s, title},          {u"description"_s, u""_s},
            {u"workspaceId"_s, workspaceId}, {u"ownerId"_s, ownerId}, {u"ownerType"_s, u"user"_s},
            {u"createdAt"_s, 1.7e12}, {u"updatedAt"_s, 1.7e12},     {u"isTrashed"_s, false},
            {u"trashedAt"_s, QJsonValue::Null}};
}

// The row a frame names: its record's id, or its id key.
QString frameRowId(const QJsonObject &frame)
{
    for (auto it = frame.begin(); it != frame.end(); ++it) {
        if (it.value().isObject())
            return it.value().toObject().value(u"id"_s).toString(it.value().toObject().value(u"documentId"_s).toString());
        if (it.key().endsWith(u"Id"_s))
            return it.value().toString();
    }
    return {};
}

const QMap<QString, QString> kTableOfType{{u"updateWorkspace"_s, u"workspaces"_s},
                                          {u"updateDocument"_s, u"documents"_s},
                                          {u"updateStatusDefinition"_s, u"statusDefinitions"_s}};

} // namespace

class FramesPerChangeTest final : public QObject
{
    Q_OBJECT

private:
    shelltest::ProgramHome m_programHome;
    testsupport::RegistryRig m_rig;

    static bool waitFor(const std::function<bool()> &condition) { return QTest::qWaitFor(condition, 10'000); }

    // The frames of the person's registry sockets (pings left out) as "type×count", sorted by type. An
    // update of a row the server did not hold when the action began is counted as "type (new row)".
    QString frameSummary(const QSet<QString> &heldBefore) const
    {
        QMap<QString, int> counts;
        for (const testsupport::TestBackend::LogEntry &entry :
             m_rig.backend->log(testsupport::TestBackend::LogEntry::Kind::FrameIn)) {
            if (!entry.rawPath.startsWith(testsupport::RegistryRig::roomPrefix.toUtf8()))
                continue;
            const QJsonObject frame = QJsonDocument::fromJson(entry.data).object();
            QString type = frame.value(u"type"_s).toString();
            if (type == u"ping")
                continue;
            if (kTableOfType.contains(type) && !heldBefore.contains(frameRowId(frame)))
                type += u" (new row)"_s;
            ++counts[type];
        }
        QStringList parts;
        for (auto it = counts.cbegin(); it != counts.cend(); ++it)
            parts.append(it.key() + u'×' + QString::number(it.value()));
        return parts.join(u", "_s);
    }

    // Every row id the server holds for the person.
    QSet<QString> heldRows() const
    {
        QSet<QString> ids;
        for (const QString &table : {u"workspaces"_s, u"documents"_s, u"statusDefinitions"_s}) {
            for (const QJsonObject &row : m_rig.state->rows(m_rig.user, table))
                ids.insert(row.value(u"id"_s).toString());
        }
        return ids;
    }

    // Two pings and their pongs: what the application sent before the first, and what it sent in answer
    // to the messages that came before that pong, has reached the server.
    bool settle(sync::NativeRegistryService *registry)
    {
        for (int round = 0; round < 2; ++round) {
            const int pongs = m_pongs;
            m_rig.scheduler.advance(sync::NativeRegistryService::pingIntervalMs);
            if (!waitFor([&] { return m_pongs > pongs; }))
                return false;
        }
        return registry->connectionStatus().kind() == sync::NativeRegistryConnectionStatus::Kind::connected;
    }

    int m_pongs = 0;
    int m_fullStates = 0;

private slots:
    void init() { QVERIFY(m_rig.start()); }

    void cleanup()
    {
        const QString problems = m_rig.stop();
        QVERIFY2(problems.isEmpty(), qPrintable(problems));
    }

    void eachActionSendsOneFramePerChange_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("frames");
        // The launch: a fresh account's first connection, with a document whose 30 days in the trash
        // ran out; the four default statuses made before sign-in go as creates.
        QTest::newRow("launch, first connection")
            << u"launch"_s << u"createStatusDefinition×4, deleteDocument×1, getFullState×1"_s;
        QTest::newRow("expand a workspace") << u"expand"_s << QString();
        QTest::newRow("collapse a workspace") << u"collapse"_s << QString();
        QTest::newRow("new workspace, named with Return") << u"new workspace, Return"_s << u"createWorkspace×1"_s;
        QTest::newRow("new workspace, Escape") << u"new workspace, Escape"_s << u"createWorkspace×1"_s;
        QTest::newRow("new sub-workspace, named") << u"new sub-workspace"_s << u"createWorkspace×1"_s;
        // What the sidebar's own rules send even where nothing changed.
        QTest::newRow("rename with the same name") << u"same name"_s << u"updateWorkspace×1"_s;
        QTest::newRow("drag a root workspace to the top") << u"drag to top"_s << u"updateWorkspace×3"_s;
        QTest::newRow("move up") << u"move up"_s << u"updateWorkspace×2"_s;
        // The sync status's Reconnect asks for the full state again on the open socket: what that socket
        // already carried does not go a second time.
        QTest::newRow("rename, then Reconnect before the pong")
            << u"rename, reconnect"_s << u"getFullState×1, updateWorkspace×1"_s;
        // The list saves the document as an edit and sends the flag of the person's own view.
        QTest::newRow("favourite in the list") << u"favourite"_s << u"updateDocument×1, updateDocumentView×1"_s;
        QTest::newRow("favourite, then pin in the list")
            << u"favourite, pin"_s << u"updateDocument×2, updateDocumentView×2"_s;
        QTest::newRow("reorder statuses") << u"reorder statuses"_s << u"updateStatusDefinition×4"_s;
        QTest::newRow("change a status colour") << u"status colour"_s << u"updateStatusDefinition×1"_s;
        QTest::newRow("show Favorites in the sidebar") << u"sidebar preference"_s << QString();
    }

    void eachActionSendsOneFramePerChange()
    {
        QFETCH(QString, action);
        QFETCH(QString, frames);
        shelltest::PrivateHome home;
        const QString &user = m_rig.user;
        m_rig.state->putRow(user, u"workspaces"_s, workspaceRecord(kAId, u"A"_s, 0, QString(), user));
        m_rig.state->putRow(user, u"workspaces"_s, workspaceRecord(kA1Id, u"A1"_s, 0, kAId, user));
        m_rig.state->putRow(user, u"workspaces"_s, workspaceRecord(kBId, u"B"_s, 1, QString(), user));
        m_rig.state->putRow(user, u"workspaces"_s, workspaceRecord(kCId, u"C"_s, 2, QString(), user));
        m_rig.state->putRow(user, u"documents"_s, documentRecord(kNotesId, u"Notes"_s, kAId, user));
        {
            // Trashed 31 days ago on this device, as the server holds it.
            model::ModelContext context;
            QVERIFY(context.open(home.storePath()));
            auto *old = new model::Document(u"Old notes"_s, QString(), std::nullopt, QString(), nullptr);
            old->setOwnerId(user);
            old->setIsTrashed(true);
            old->setTrashedAt(m_rig.clock.now().addDays(-31));
            context.insert(old);
            m_rig.state->putRow(user, u"documents"_s,
                                sync::createDocumentMessage(*old, user).value(u"document"_s).toObject());
            QVERIFY(context.save());
        }

        // The identity client knows the person once the wiring has run, as at a launch.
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
        auto *coordinator = dynamic_cast<sync::SyncCoordinator *>(app.syncCoordinator());
        QVERIFY(coordinator);
        sync::NativeRegistryService *registry = coordinator->registry();
        connect(registry, &sync::NativeRegistryService::messageReceived, this, [this](const sync::ServerMessage &m) {
            m_pongs += m.type == u"pong";
            m_fullStates += m.type == u"fullState";
        });
        m_pongs = 0;
        m_fullStates = 0;
        auth.userId = user;
        app.bootstrapAuth();
        QVERIFY(waitFor([&] { return m_fullStates > 0; }));
        // The coordinator's first look at the sign-in comes a second after it was made; a token it asks
        // for comes on the next turn, long before the first ping.
        m_rig.scheduler.advance(sync::SyncCoordinator::authCheckIntervalMs);
        QCoreApplication::processEvents();
        QVERIFY(settle(registry));

        model::DocumentStore *documents = app.documentStore();
        model::TaskStore *tasks = app.taskStore();
        lifecycle::DocumentManager *manager = app.documentManager();
        sidebar::SidebarPreferences preferences(home.settings());
        sidebar::SidebarView sidebarView(manager, documents, &preferences);
        sidebarView.setAuthManager(&auth);
        sidebarView.setSyncCoordinator(coordinator);
        documentlist::DocumentListView listView(manager, documents, app.themeManager());
        listView.setSyncCoordinator(coordinator);
        listView.setAuthManager(&auth);
        sidebarView.resize(260, 600);
        sidebarView.show();
        QVERIFY(QTest::qWaitForWindowExposed(&sidebarView));
        sidebar::SidebarModel *sidebarModel = sidebarView.model();
        QTreeView *tree = sidebarView.treeView();
        const auto workspace = [&](const QString &id) {
            return app.modelContext()->firstWithId<model::Workspace>(QUuid::fromString(id));
        };
        const auto menuAction = [&](const QString &id, const QString &title) {
            std::unique_ptr<QMenu> menu(sidebarView.menuForWorkspace(workspace(id), nullptr));
            for (QAction *item : menu->actions()) {
                if (item->text() == title) {
                    item->trigger();
                    return true;
                }
            }
            return false;
        };
        // Types into the open name field of the workspace made last and ends with the key.
        const auto name = [&](const QString &text, Qt::Key key) {
            const std::optional<QUuid> made = sidebarModel->newlyCreatedWorkspaceId();
            // The field opens once the new row is listed.
            if (!made || !waitFor([&] { return sidebarView.renameEditor(*made) != nullptr; }))
                return false;
            auto *field = qobject_cast<QLineEdit *>(sidebarView.renameEditor(*made));
            if (!field)
                return false;
            QTest::keyClicks(field, text);
            QTest::keyClick(field, key);
            return !sidebarView.isRenaming(*made);
        };
        QVERIFY(workspace(kAId) && workspace(kA1Id) && workspace(kBId) && workspace(kCId));
        QCOMPARE(tasks->statuses().size(), 4);

        if (action == u"expand")
            tree->collapse(sidebarModel->indexForWorkspace(QUuid::fromString(kAId)));
        QVERIFY(settle(registry));
        const QSet<QString> held = heldRows();
        if (action != u"launch")
            m_rig.backend->clearLog();

        if (action == u"expand") {
            tree->expand(sidebarModel->indexForWorkspace(QUuid::fromString(kAId)));
            QVERIFY(workspace(kAId)->isExpanded());
        } else if (action == u"collapse") {
            tree->collapse(sidebarModel->indexForWorkspace(QUuid::fromString(kAId)));
            QVERIFY(!workspace(kAId)->isExpanded());
        } else if (action == u"new workspace, Return") {
            sidebarView.createWorkspace();
            QVERIFY(name(u"Plans"_s, Qt::Key_Return));
        } else if (action == u"new workspace, Escape") {
            sidebarView.createWorkspace();
            QVERIFY(name(QString(), Qt::Key_Escape));
        } else if (action == u"new sub-workspace") {
            QVERIFY(menuAction(kBId, u"New Sub-workspace"_s));
            QVERIFY(name(u"Drafts"_s, Qt::Key_Return));
        } else if (action == u"same name") {
            QVERIFY(menuAction(kBId, u"Rename"_s));
            auto *field = qobject_cast<QLineEdit *>(sidebarView.renameEditor(QUuid::fromString(kBId)));
            QVERIFY(field);
            QTest::keyClick(field, Qt::Key_Return);
        } else if (action == u"rename, reconnect") {
            QVERIFY(menuAction(kBId, u"Rename"_s));
            auto *field = qobject_cast<QLineEdit *>(sidebarView.renameEditor(QUuid::fromString(kBId)));
            QVERIFY(field);
            QTest::keyClick(field, Qt::Key_End);
            QTest::keyClicks(field, u"ee"_s);
            QTest::keyClick(field, Qt::Key_Return);
            QCOMPARE(workspace(kBId)->name(), u"Bee"_s);
            const int fullStates = m_fullStates;
            coordinator->connect();
            QVERIFY(waitFor([&] { return m_fullStates > fullStates; }));
        } else if (action == u"drag to top") {
            sidebarModel->moveRootWorkspaces({2}, 0);
        } else if (action == u"move up") {
            QVERIFY(menuAction(kCId, u"Move Up"_s));
        } else if (action == u"favourite" || action == u"favourite, pin") {
            model::Document *notes = app.modelContext()->firstWithId<model::Document>(QUuid::fromString(kNotesId));
            QVERIFY(notes);
            listView.toggleDocumentFlag(notes, documentlist::DocumentListView::DocumentFlag::IsFavorite);
            if (action == u"favourite, pin")
                listView.toggleDocumentFlag(notes, documentlist::DocumentListView::DocumentFlag::IsPinned);
        } else if (action == u"reorder statuses") {
            QList<model::StatusDefinition *> order = tasks->statuses();
            order.swapItemsAt(1, 2);
            tasks->reorderStatuses(order);
        } else if (action == u"status colour") {
            model::StatusDefinition *blocked = tasks->statuses().at(2);
            tasks->updateStatus(blocked, blocked->label(), u"red"_s, blocked->icon(),
                                blocked->isCompleted() ? model::StatusCompletion::Completed : model::StatusCompletion::Open);
        } else if (action == u"sidebar preference") {
            preferences.setShown(sidebar::SidebarPreferences::Entry::Favourites, true);
        }
        QVERIFY(settle(registry));
        QCOMPARE(frameSummary(held), frames);
        // Everything sent was taken: nothing waits to go again.
        QVERIFY(registry->outbox()->pendingEntries().isEmpty());
    }
};

QTEST_MAIN(FramesPerChangeTest)
#include "tst_framesperchange.moc"
