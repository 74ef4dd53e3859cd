// Sharing operations against the test backend: two users sharing, accepting and revoking; the errors;
// the invitation list's answers; accept and decline failures; and the rights a viewer lacks.
#include "sharingfixture.h"

#include <backend/testbackend.h>
#include <model/workspace.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace tolvu;
using tolvu::sharing::AccessConnectionStatus;
using tolvu::sharing::SharingError;
using tolvu::sharing::SharingOutcome;
using tolvu::sharing::SharingService;
using tolvu::testsupport::ScriptedReply;
using tolvu::testsupport::TestBackend;

namespace {

// A second signed-in client with its own store.
struct SharingPeer
{
    QTemporaryDir dir;
    testsupport::SharingAuth auth;
    testsupport::SharingTokens tokens;
    model::ModelContext context;
    lifecycle::DocumentManager manager;
    model::DocumentStore store;
    std::unique_ptr<SharingService> service;

    bool start(const QString &userId, const QString &email, const QString &token, const QString &api)
    {
        if (!dir.isValid() || !context.open(dir.filePath(u"peer.sqlite"_s)).ok())
            return false;
        auth.userId = userId;
        auth.email = email;
        auth.displayName = u"Peer"_s;
        tokens.fallback = token;
        manager.setModelContext(&context);
        manager.setAuthManager(&auth);
        store.setModelContext(&context);
        store.setCurrentUserId(userId);
        store.setIsAuthResolved(true);
        store.refresh();
        service = std::make_unique<SharingService>(&auth, &tokens);
        service->setDocumentManager(&manager);
        service->setDocumentStore(&store);
        service->setBaseUrl(api);
        return true;
    }
};

const QByteArray opsSuccessTrue = QByteArrayLiteral("{\"success\":true}");
const QByteArray opsSuccessFalse = QByteArrayLiteral("{\"success\":false}");
const QByteArray opsChildrenReply = QByteArrayLiteral(
    "{\"success\":true,\"children\":{\"a\":{\"id\":\"not-a-uuid\",\"title\":\"X\"},"
    "\"b\":{\"id\":\"6F1C2B9A-3C44-4E0B-9E55-7A1B2C3D4E5F\",\"title\":\"Y\"}}}");

QByteArray opsGrantReply(const QString &grantId, const QString &resourceId, const QString &userId)
{
    const QJsonObject grant{{u"id"_s, grantId}, {u"resourceId"_s, resourceId}, {u"resourceType"_s, u"document"_s},
                            {u"grantedToId"_s, userId}, {u"grantedToType"_s, u"user"_s}, {u"role"_s, u"editor"_s},
                            {u"grantedBy"_s, u"x"_s}, {u"grantedAt"_s, 1}};
    return QJsonDocument(QJsonObject{{u"success"_s, true}, {u"grant"_s, grant}}).toJson(QJsonDocument::Compact);
}

QString opsText(const SharingOutcome &outcome)
{
    return outcome ? outcome->text : QString();
}

QByteArray pendingJson(const QString &id, const QString &status, bool withCreatedAt = true)
{
    QJsonObject o{{u"id"_s, id},
                  {u"email"_s, u"alice@example.com"_s},
                  {u"resourceId"_s, core::uuidText(core::newUuid())},
                  {u"resourceType"_s, u"document"_s},
                  {u"role"_s, u"viewer"_s},
                  {u"invitedBy"_s, u"someone"_s},
                  {u"status"_s, status}};
    if (withCreatedAt)
        o.insert(u"createdAt"_s, 1.7e12);
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

} // namespace

class SharingOperationsTest final : public QObject, public testsupport::SharingFixture
{
    Q_OBJECT

private:
    std::unique_ptr<testsupport::BackendState> m_state;
    std::unique_ptr<TestBackend> m_backend;
    QString m_alice;
    QString m_bob;
    QString m_token;
    QString m_bobToken;

    QString api() const { return m_backend->httpUrl(u"/api"_s).toString(); }

    void startAs(const QString &userId, const QString &email)
    {
        m_token = m_state->issueToken(userId);
        QVERIFY(startFixture(userId));
        m_auth.email = email;
        m_auth.displayName = u"Alice"_s;
        m_tokens.fallback = m_token;
        m_service->setBaseUrl(api());
    }

    static std::optional<SharingOutcome> waitOutcome(const std::function<void(sharing::SharingCallback)> &call)
    {
        std::optional<SharingOutcome> result;
        call([&result](const SharingOutcome &outcome) { result = outcome; });
        if (!QTest::qWaitFor([&] { return result.has_value(); }, 10000))
            return std::nullopt;
        return result;
    }

    static bool waitDone(const std::function<void(std::function<void()>)> &call)
    {
        bool done = false;
        call([&done] { done = true; });
        return QTest::qWaitFor([&] { return done; }, 10000);
    }

    model::Workspace *addWorkspace(const QString &name, const std::optional<QString> &ownerId)
    {
        auto *workspace = new model::Workspace(name, u"folder"_s, u"systemBlue"_s, nullptr);
        workspace->setOwnerId(ownerId);
        m_context->insert(workspace);
        (void)m_context->save();
        return workspace;
    }

    model::PendingInvitation invitationFor(const QString &resourceType)
    {
        model::PendingInvitation p;
        p.id = core::uuidText(core::newUuid());
        p.email = u"alice@example.com"_s;
        p.resourceId = core::uuidText(core::newUuid());
        p.resourceType = resourceType;
        p.role = u"viewer"_s;
        p.invitedBy = m_bob;
        p.status = u"pending"_s;
        return p;
    }

private slots:
    void init()
    {
        m_state = std::make_unique<testsupport::BackendState>(&m_clock);
        m_backend = std::make_unique<TestBackend>(m_state.get(), &m_scheduler);
        QVERIFY(m_backend->start());
        m_alice = m_state->addUser(u"alice@example.com"_s, u"Alice"_s);
        m_bob = m_state->addUser(u"bob+x@example.com"_s, u"Bob"_s);
        qputenv("TOLVU_COLLAB_HOST", m_backend->host().toUtf8());
    }

    void cleanup()
    {
        if (QTest::currentTestFailed() && m_log) {
            for (const QString &line : m_log->lines()) {
                if (line.contains(u"[Sharing]"_s))
                    qWarning("%s", qPrintable(line));
            }
        }
        if (m_log) {
            for (const QString &line : m_log->lines()) {
                QVERIFY2(!line.contains(m_token), qPrintable(line));
                QVERIFY2(m_bobToken.isEmpty() || !line.contains(m_bobToken), qPrintable(line));
            }
        }
        stopFixture();
        if (m_backend)
            QVERIFY2(m_backend->violations().isEmpty(), qPrintable(m_backend->violations().join(u'\n')));
        m_backend.reset();
        m_state.reset();
        m_bobToken.clear();
    }

    void errors_describeThemselves_data()
    {
        QTest::addColumn<SharingError>("error");
        QTest::addColumn<QString>("text");
        QTest::newRow("notAuthenticated") << SharingError::notAuthenticated << u"You must be signed in to share"_s;
        QTest::newRow("tokenError") << SharingError::tokenError << u"Failed to get authentication token"_s;
        QTest::newRow("permissionDenied") << SharingError::permissionDenied << u"You don't have permission to share this"_s;
        QTest::newRow("invitationNotFound") << SharingError::invitationNotFound << u"Invitation not found"_s;
        QTest::newRow("resourceNotFound") << SharingError::resourceNotFound << u"Document or workspace not found"_s;
        QTest::newRow("connectionFailed") << SharingError::connectionFailed << u"Failed to connect to sharing service"_s;
    }

    void errors_describeThemselves()
    {
        QFETCH(SharingError, error);
        QFETCH(QString, text);
        QCOMPARE(sharing::description(error), text);
    }

    void twoUsers_shareAcceptRevoke()
    {
        startAs(m_alice, u"alice@example.com"_s);
        model::Document *document = addDocument(u"Plan"_s, m_alice);
        model::Workspace *workspace = addWorkspace(u"Team"_s, m_alice);
        model::Document *child = addDocument(u"Inside"_s, m_alice);
        child->setWorkspace(workspace);
        (void)m_context->save();

        // A invites B as viewer to both; the index records each invitation.
        int sent = 0;
        for (const auto &[id, type] : {std::pair{document->id(), model::ResourceType::document},
                                       std::pair{workspace->id(), model::ResourceType::workspace}}) {
            ++sent;
            const auto outcome = waitOutcome([&](sharing::SharingCallback done) {
                m_service->createInvitation(id, type, u"bob+x@example.com"_s, model::AccessRole::viewer, nullptr, done);
            });
            QVERIFY(outcome);
            QVERIFY2(!*outcome, qPrintable(opsText(*outcome)));
            QVERIFY(QTest::qWaitFor([&] { return m_log->count(u"✅ [Sharing] Recorded invitation in central index (email should be sent)"_s) == sent; }, 10000));
        }

        // B lists and accepts both.
        SharingPeer bob;
        m_bobToken = m_state->issueToken(m_bob);
        QVERIFY(bob.start(m_bob, u"bob+x@example.com"_s, m_bobToken, api()));
        QVERIFY(waitDone([&](std::function<void()> done) { bob.service->fetchPendingInvitations(done); }));
        QCOMPARE(bob.service->pendingInvitations().size(), 2);
        const auto requests = m_backend->log(TestBackend::LogEntry::Kind::Request);
        QVERIFY(std::any_of(requests.cbegin(), requests.cend(), [](const TestBackend::LogEntry &e) {
            return e.rawPath == "/api/invitations?email=bob+x@example.com";
        }));
        for (const model::PendingInvitation &invitation : bob.service->pendingInvitations()) {
            const auto outcome = waitOutcome([&](sharing::SharingCallback done) {
                bob.service->acceptInvitation(invitation, nullptr, done);
            });
            QVERIFY(outcome);
            QVERIFY2(!*outcome, qPrintable(opsText(*outcome)));
        }
        QVERIFY(bob.service->pendingInvitations().isEmpty());
        const model::Document *stub = bob.manager.documentWithId(core::uuidText(document->id()));
        QVERIFY(stub);
        QVERIFY(stub->isShared());
        QCOMPARE(stub->ownerId(), std::optional<QString>(m_alice));
        const model::Workspace *sharedWorkspace = bob.manager.workspaceWithId(core::uuidText(workspace->id()));
        QVERIFY(sharedWorkspace);
        QVERIFY(!sharedWorkspace->isDirty());
        const model::Document *childStub = bob.manager.documentWithId(core::uuidText(child->id()));
        QVERIFY(childStub);
        QCOMPARE(childStub->workspace(), sharedWorkspace);
        const QList<model::AccessGrant *> bobGrants = bob.context.all<model::AccessGrant>();
        QCOMPARE(bobGrants.size(), 3);
        for (const model::AccessGrant *grant : bobGrants)
            QCOMPARE(grant->role(), u"viewer"_s);

        // A viewer can neither invite nor remove.
        QVERIFY(!bob.service->canShare(document->id()));
        const auto denied = waitOutcome([&](sharing::SharingCallback done) {
            bob.service->createInvitation(document->id(), model::ResourceType::document, u"carol@example.com"_s,
                                          model::AccessRole::editor, nullptr, done);
        });
        QVERIFY(denied && *denied);
        QCOMPARE((*denied)->error, std::optional(SharingError::permissionDenied));

        // A revokes B's document grant; B's next look at the document's room drops the local grant.
        m_service->connectToAccessRoom(document->id());
        QVERIFY(QTest::qWaitFor([&] { return m_service->currentGrants().size() == 1; }, 10000));
        const QUuid grantId = m_service->currentGrants().first()->id();
        QVERIFY(std::any_of(bobGrants.cbegin(), bobGrants.cend(), [&](const model::AccessGrant *g) { return g->id() == grantId; }));
        const auto revoked = waitOutcome([&](sharing::SharingCallback done) { m_service->revokeAccess(grantId, nullptr, done); });
        QVERIFY(revoked && !*revoked);
        QVERIFY(QTest::qWaitFor([&] { return m_service->currentGrants().isEmpty(); }, 10000));

        bob.service->connectToAccessRoom(document->id());
        QVERIFY(QTest::qWaitFor([&] { return bob.context.withId<model::AccessGrant>(grantId).isEmpty(); }, 10000));
        bob.service->disconnect();
        m_service->disconnect();
        for (const QString &line : m_log->lines())
            QVERIFY2(!line.contains(m_bobToken), qPrintable(line));
    }

    void fetch_answers_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("count"); // -1: the list stays as it was
        QTest::addColumn<QString>("line");
        const QByteArray one = '[' + pendingJson(u"P1"_s, u"pending"_s) + ']';
        QTest::newRow("201") << 201 << one << -1 << u"⚠️ [Sharing] Failed to fetch invitations: HTTP 201"_s;
        QTest::newRow("empty array") << 200 << QByteArray("[]") << 0 << u"🔗 [Sharing] Fetched 0 pending invitations"_s;
        QTest::newRow("wrapped array") << 200 << QByteArray("{\"invitations\":") + one + '}' << -1
                                       << u"❌ [Sharing] Failed to fetch invitations: "_s;
        QTest::newRow("missing createdAt") << 200 << '[' + pendingJson(u"P2"_s, u"pending"_s, false) + ']' << -1
                                           << u"❌ [Sharing] Failed to fetch invitations: "_s;
        QTest::newRow("Pending kept out") << 200
                                          << '[' + pendingJson(u"P3"_s, u"Pending"_s) + ',' + pendingJson(u"P4"_s, u"pending"_s) + ']'
                                          << 1 << u"🔗 [Sharing] Fetched 1 pending invitations"_s;
    }

    void fetch_answers()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(int, count);
        QFETCH(QString, line);
        startAs(m_alice, u"alice@example.com"_s);
        // One invitation in the list first, so that a failure shows it kept.
        ScriptedReply listed;
        listed.body = '[' + pendingJson(core::uuidText(core::newUuid()), u"pending"_s) + ']';
        m_backend->scriptRoute("GET", u"/api/invitations"_s, {listed});
        QVERIFY(waitDone([&](std::function<void()> done) { m_service->fetchPendingInvitations(done); }));
        const int before = int(m_service->pendingInvitations().size());
        ScriptedReply reply;
        reply.status = status;
        reply.body = body;
        m_backend->scriptRoute("GET", u"/api/invitations"_s, {reply});
        QVERIFY(waitDone([&](std::function<void()> done) { m_service->fetchPendingInvitations(done); }));
        QCOMPARE(int(m_service->pendingInvitations().size()), count < 0 ? before : count);
        QVERIFY2(m_log->containsPrefix(line), qPrintable(m_log->lines().join(u'\n')));
        m_backend->clearViolations();
    }

    void accept_kinds_data()
    {
        QTest::addColumn<QString>("resourceType");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("team");
        QTest::addColumn<bool>("badResourceId");
        QTest::addColumn<int>("error"); // -1: success
        QTest::addColumn<int>("grants");
        QTest::addColumn<int>("documents");
        QTest::newRow("document") << u"document"_s << opsSuccessTrue << false << false << -1 << 1 << 1;
        QTest::newRow("other kind as document") << u"folder"_s << QByteArray("not json") << false << false << -1 << 1 << 1;
        QTest::newRow("success false") << u"document"_s << opsSuccessFalse << false << false
                                       << int(SharingError::connectionFailed) << 0 << 0;
        QTest::newRow("team") << u"document"_s << opsSuccessTrue << true << false << -1 << 0 << 0;
        QTest::newRow("non-UUID resource") << u"document"_s << opsSuccessTrue << false << true
                                           << int(SharingError::resourceNotFound) << 0 << 0;
        QTest::newRow("workspace, non-UUID child")
            << u"workspace"_s
            << opsChildrenReply
            << false << false << -1 << 2 << 1;
    }

    void accept_kinds()
    {
        QFETCH(QString, resourceType);
        QFETCH(QByteArray, body);
        QFETCH(bool, team);
        QFETCH(bool, badResourceId);
        QFETCH(int, error);
        QFETCH(int, grants);
        QFETCH(int, documents);
        startAs(m_alice, u"alice@example.com"_s);
        model::PendingInvitation invitation = invitationFor(resourceType);
        if (team)
            invitation.organizationId = core::uuidTextLower(core::newUuid());
        if (badResourceId)
            invitation.resourceId = u"nope"_s;
        ScriptedReply reply;
        reply.body = body;
        m_backend->scriptRoute("PUT", u"/api/invitations/"_s, {reply});
        const int documentsBefore = int(m_context->all<model::Document>().size());
        const auto outcome = waitOutcome([&](sharing::SharingCallback done) {
            m_service->acceptInvitation(invitation, nullptr, done);
        });
        QVERIFY(outcome);
        if (error < 0)
            QVERIFY2(!*outcome, qPrintable(opsText(*outcome)));
        else
            QCOMPARE((*outcome)->error, std::optional(SharingError(error)));
        QCOMPARE(int(storedGrants().size()), grants);
        QCOMPARE(int(m_context->all<model::Document>().size()) - documentsBefore, documents);
        for (const model::Document *d : m_context->all<model::Document>())
            QVERIFY(!d->isDirty());
    }

    void accept_existingItemKeptAndGrantUpserted()
    {
        startAs(m_alice, u"alice@example.com"_s);
        model::Document *document = addDocument(u"Mine"_s, m_bob);
        model::PendingInvitation invitation = invitationFor(u"document"_s);
        invitation.resourceId = core::uuidText(document->id());
        const QString grantId = core::uuidText(core::newUuid());
        const QByteArray body = opsGrantReply(grantId, invitation.resourceId, m_alice);
        ScriptedReply reply;
        reply.body = body;
        m_backend->scriptRoute("PUT", u"/api/invitations/"_s, {reply, reply});
        for (int i = 0; i < 2; ++i) {
            const auto outcome = waitOutcome([&](sharing::SharingCallback done) {
                m_service->acceptInvitation(invitation, nullptr, done);
            });
            QVERIFY(outcome && !*outcome);
        }
        QCOMPARE(storedGrants().size(), 1);
        QCOMPARE(core::uuidText(storedGrants().first()->id()), grantId);
        QCOMPARE(storedGrants().first()->role(), u"editor"_s);
        QCOMPARE(document->title(), u"Mine"_s);
        QVERIFY(!document->isShared());
    }

    void decline_failures_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("removed");
        QTest::newRow("200") << 200 << true;
        QTest::newRow("404") << 404 << false;
        QTest::newRow("500") << 500 << false;
    }

    void decline_failures()
    {
        QFETCH(int, status);
        QFETCH(bool, removed);
        startAs(m_alice, u"alice@example.com"_s);
        ScriptedReply listed;
        listed.body = '[' + pendingJson(core::uuidText(core::newUuid()), u"pending"_s) + ']';
        m_backend->scriptRoute("GET", u"/api/invitations"_s, {listed});
        QVERIFY(waitDone([&](std::function<void()> done) { m_service->fetchPendingInvitations(done); }));
        QCOMPARE(m_service->pendingInvitations().size(), 1);
        ScriptedReply reply;
        reply.status = status;
        reply.body = "{}";
        m_backend->scriptRoute("PUT", u"/api/invitations/"_s, {reply});
        const auto outcome = waitOutcome([&](sharing::SharingCallback done) {
            m_service->declineInvitation(m_service->pendingInvitations().first(), nullptr, done);
        });
        QVERIFY(outcome);
        QCOMPARE(!*outcome, removed);
        QCOMPARE(m_service->pendingInvitations().isEmpty(), removed);
        if (!removed)
            QCOMPARE((*outcome)->error, std::optional(SharingError::connectionFailed));
    }

    void pending_hiddenFromAnotherUser()
    {
        startAs(m_alice, u"alice@example.com"_s);
        ScriptedReply listed;
        listed.body = '[' + pendingJson(core::uuidText(core::newUuid()), u"pending"_s) + ']';
        m_backend->scriptRoute("GET", u"/api/invitations"_s, {listed});
        QVERIFY(waitDone([&](std::function<void()> done) { m_service->fetchPendingInvitations(done); }));
        QCOMPARE(m_service->pendingInvitations().size(), 1);
        m_auth.userId = m_bob;
        QVERIFY(m_service->pendingInvitations().isEmpty());
        m_auth.userId = m_alice;
        m_service->clearPendingInvitations();
        QVERIFY(m_service->pendingInvitations().isEmpty());
    }

    void index_answers_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("line");
        QTest::newRow("200") << 200 << QByteArray("{}") << u"✅ [Sharing] Recorded invitation in central index (email should be sent)"_s;
        QTest::newRow("201") << 201 << QByteArray("made") << u"⚠️ [Sharing] Central index POST failed: HTTP 201 - made"_s;
        QTest::newRow("non-UTF-8") << 500 << QByteArray("\xff\xfe") << u"⚠️ [Sharing] Central index POST failed: HTTP 500 - no body"_s;
    }

    void index_answers()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, line);
        startAs(m_alice, u"alice@example.com"_s);
        ScriptedReply reply;
        reply.status = status;
        reply.body = body;
        m_backend->scriptRoute("POST", u"/api/invitations"_s, {reply});
        sharing::ServerInvitation record{core::uuidText(core::newUuid()), u"nope"_s, u"document"_s, u"b@example.com"_s,
                                         u"viewer"_s, m_alice, 1.0, u"pending"_s};
        QVERIFY(waitDone([&](std::function<void()> done) { m_service->recordInvitation(record, done); }));
        QVERIFY2(m_log->contains(line), qPrintable(m_log->lines().join(u'\n')));
        const auto requests = m_backend->log(TestBackend::LogEntry::Kind::Request);
        QCOMPARE(QJsonDocument::fromJson(requests.last().data).object().value(u"resourceTitle"_s).toString(), u"Untitled"_s);
        m_backend->clearViolations();
    }
};

QTEST_MAIN(SharingOperationsTest)
#include "tst_sharingoperations.moc"
