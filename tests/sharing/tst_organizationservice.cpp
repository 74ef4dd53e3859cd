/*
 * Drives the team service against a loopback test backend and checks what ends up in the local
 * model store, the visible documents and the edit right. Each test gets a fresh backend, store and
 * service in init(), signed in as Alice. The helpers turn the service's callbacks into blocking
 * waits, so a test reads as a plain sequence: change the team on the backend, fetch, then look at
 * the local rows. Most answers come from the backend's own state; tests of errors and odd data
 * script the reply of a route instead. The service holds raw pointers to the document store and
 * the context, so it has to be torn down before them.
 */
#include "../backend/backendfixture.h"
#include "../support/fakes.h"
#include "../support/storefixture.h"

#include <account/tokensource.h>
#include <backend/testbackend.h>
#include <core/log.h>
#include <core/uuid.h>
#include <editor/ui/documentdetailview.h>
#include <model/document.h>
#include <model/documentstore.h>
#include <model/organization.h>
#include <model/teammember.h>
#include <sharing/organizationservice.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>

using namespace tolvu;
using namespace tolvu::sharing;
using namespace tolvu::testsupport;
using namespace Qt::StringLiterals;

namespace {

// A fresh token of the backend for whoever is signed in, per call.
class TeamTestTokens final : public account::TokenSource
{
public:
    BackendState *state = nullptr;
    testsupport::FakeAuth *auth = nullptr;
    // Keeps each token handed out, so that cleanup() can check the captured log for all of them.
    QStringList issued;
    // Counts requests for a token, including those answered with an error.
    int calls = 0;

    // The answer is queued, so the callback never runs before getToken() has returned, as with a
    // real token source that has to ask a server. It runs in the thread of the context object and
    // is dropped if that object is destroyed first.
    void getToken(QObject *context, TokenCallback done) override
    {
        ++calls;
        QString token;
        // With nobody signed in the token stays empty, and the queued part below turns that into
        // notAuthenticated.
        if (state && auth && auth->userId) {
            token = state->issueToken(*auth->userId);
            issued.append(token);
        }
        QMetaObject::invokeMethod(
            context,
            [done, token] {
                if (token.isEmpty())
                    done(account::AuthError::notAuthenticated());
                else
                    done(account::TokenResult(token));
            },
            Qt::QueuedConnection);
    }
};

using Replies = QList<ScriptedReply>;

} // namespace

class TestOrganizationService final : public BackendFixture
{
    Q_OBJECT

private:
    std::unique_ptr<TemporaryStore> m_store;
    std::unique_ptr<model::DocumentStore> m_documents;
    std::unique_ptr<OrganizationService> m_service;
    std::unique_ptr<core::LogCapture> m_log;
    FakeAuth m_auth;
    // Lives as long as the test object while the backend is new for each test, so init() has to
    // point it at the current state and clear its records.
    TeamTestTokens m_tokens;
    QString m_alice;
    QString m_bob;
    // Whole requests with their headers, filled from the requestHandled signal; requestPaths()
    // reads the backend's log instead, which gives method and raw path.
    QList<BackendRequest> m_seen;

    model::ModelContext &context() { return m_store->context; }

    // The user id has to change in both the account and the document store, and the store's list
    // is worked out again only by refresh(). m_service is not touched, since init() calls this
    // before the service exists.
    void signInAs(const QString &userId)
    {
        m_auth.userId = userId;
        m_documents->setCurrentUserId(userId);
        m_documents->refresh();
    }

    // A team on the backend with stable membership ids.
    QString addBackendTeam(const QString &name, const QString &owner)
    {
        // The reference stays in use across setMembership(), which changes this same team and adds
        // no other.
        BackendTeam &team = m_state->addTeam(name, owner);
        team.extra.insert(u"createdAt"_s, 1'700'000'000'000.0);
        setMembership(team.id, owner, u"owner"_s);
        return team.id;
    }

    // Sets or changes a role. The team has to exist, as the pointer is used unchecked. Role and
    // membership record are kept apart: a second call for the same user, say from member to admin,
    // replaces the role but leaves the membership id and join time as they were.
    void setMembership(const QString &teamId, const QString &userId, const QString &role)
    {
        BackendTeam *team = m_state->team(teamId);
        team->members.insert(userId, role);
        QJsonObject memberships = team->extra.value(u"memberships"_s).toObject();
        if (!memberships.contains(userId))
            memberships.insert(userId, QJsonObject{{u"id"_s, core::uuidText(core::newUuid())}, {u"joinedAt"_s, 1'700'000'000'000.0}});
        // toObject() returned a copy, so the changed object has to be put back.
        team->extra.insert(u"memberships"_s, memberships);
    }

    // A true result says only that the fetch came to an end. A failed fetch calls back as well, so
    // a test that cares about success has to look at error() or the log.
    bool fetchList()
    {
        bool done = false;
        m_service->fetchOrganizations([&done] { done = true; });
        return QTest::qWaitFor([&] { return done; }, 10000);
    }

    // As with fetchList(), true means finished. A failed detail fetch shows in the log and not in
    // error().
    bool fetchDetail(const QUuid &teamId)
    {
        bool done = false;
        m_service->fetchOrganizationDetails(teamId, [&done] { done = true; });
        return QTest::qWaitFor([&] { return done; }, 10000);
    }

    // Runs an operation that answers with a status, and gives the status.
    template <typename Start> std::optional<OrganizationStatus> run(Start start)
    {
        // There are two layers: the outer optional is empty if no answer came within ten seconds,
        // while the inner status is empty on success and holds an error otherwise. Callers
        // therefore test "status && !*status" for success and "status && *status" for a refusal.
        std::optional<OrganizationStatus> result;
        start([&result](const OrganizationStatus &status) { result = status; });
        if (!QTest::qWaitFor([&] { return result.has_value(); }, 10000))
            return std::nullopt;
        return result;
    }

    // The path is given without the API prefix: "/organizations" arrives at the backend as
    // "/api/organizations".
    OrganizationResult<QByteArray> rawRequest(const QString &path, const QByteArray &method = "GET")
    {
        std::optional<OrganizationResult<QByteArray>> result;
        m_service->request(path, method, std::nullopt, this, [&result](const OrganizationResult<QByteArray> &r) { result = r; });
        // A missing answer becomes an error with the domain "test", so that it cannot pass for one
        // of the service's own errors, whose domain is "OrganizationService".
        if (!QTest::qWaitFor([&] { return result.has_value(); }, 10000))
            return OrganizationError{u"test"_s, 0, u"no answer"_s};
        return *result;
    }

    // Reads the membership rows of the local store, not the backend's, so it shows what the
    // service has really written.
    QList<model::TeamMember *> membersOf(const QUuid &teamId)
    {
        return context().fetch<model::TeamMember>([&](const model::TeamMember *m) { return m->organizationId() == teamId; }).value();
    }

    // Uses the raw path, in which percent-encoding is still visible.
    QStringList requestPaths() const
    {
        QStringList paths;
        for (const TestBackend::LogEntry &entry : m_backend->log(TestBackend::LogEntry::Kind::Request))
            paths.append(QString::fromUtf8(entry.method + ' ' + entry.rawPath));
        return paths;
    }

    // The document belongs to the team and not to a person: the owner id is the backend's team id
    // and the owner type is "organization". Who sees it then depends on the local membership rows.
    model::Document *addTeamDocument(const QString &teamId, const QString &title)
    {
        auto *document = new model::Document(title, QString(), std::nullopt, QString(), nullptr);
        document->setOwnerId(teamId);
        document->setOwnerType(u"organization"_s);
        context().insert(document);
        (void)context().save();
        return document;
    }

    // Searches the list that the document store shows the signed-in user. A document can be in the
    // context and still be missing here. Titles are compared, so a test needs distinct ones.
    bool documentVisible(const QString &title) const
    {
        for (const model::Document *document : m_documents->documents()) {
            if (document->title() == title)
                return true;
        }
        return false;
    }

private slots:
    void init()
    {
        QVERIFY(startBackend());
        // Has to be set before the service is created further down, and only after the backend has
        // started and has a host.
        qputenv("TOLVU_API_HOST", m_backend->host().toUtf8());
        m_log = std::make_unique<core::LogCapture>();
        m_seen.clear();
        connect(m_backend.get(), &TestBackend::requestHandled, this,
                [this](const BackendRequest &request, int) { m_seen.append(request); });
        m_store = std::make_unique<TemporaryStore>();
        m_documents = std::make_unique<model::DocumentStore>();
        m_documents->setModelContext(&context());
        m_documents->setIsAuthResolved(true);
        m_alice = m_state->addUser(u"alice@example.com"_s, u"Alice"_s, u"A"_s, u"user_alice"_s);
        // The space and the plus sign in this id are deliberate: they have to be escaped when the
        // id becomes part of a request path. Bob also has no name, unlike Alice.
        m_bob = m_state->addUser(u"bob@example.com"_s, QString(), QString(), u"user bob+1"_s);
        m_tokens.state = m_state.get();
        m_tokens.auth = &m_auth;
        m_tokens.issued.clear();
        m_tokens.calls = 0;
        signInAs(m_alice);
        // Created after the sign-in, so the service starts with a user. The context and the
        // document store have to be set before the local teams are loaded.
        m_service = std::make_unique<OrganizationService>(&m_auth, &m_tokens, nullptr, &m_scheduler);
        m_service->setModelContext(&context());
        m_service->setDocumentStore(m_documents.get());
        m_service->loadLocalOrganizations();
    }

    void cleanup()
    {
        if (m_backend)
            QVERIFY2(m_backend->violations().isEmpty(), qPrintable(m_backend->violations().join(u'\n')));
        // Each token issued during the test is looked for in each captured line, as a test may use
        // several.
        for (const QString &line : m_log->lines()) {
            for (const QString &token : std::as_const(m_tokens.issued))
                QVERIFY2(!line.contains(token), qPrintable(line));
        }
        // The order follows the pointers: the service refers to the document store and the
        // context, and the document store refers to the context inside m_store.
        m_service.reset();
        m_documents.reset();
        m_store.reset();
        m_log.reset();
        stopBackend();
        qunsetenv("TOLVU_API_HOST");
    }

    void create_insertsTeamAndOwnMembership()
    {
        QSignalSpy changed(m_service.get(), &OrganizationService::organizationsChanged);
        std::optional<OrganizationResult<model::Organization *>> result;
        m_service->createOrganization(u"Writers"_s, this, [&](const auto &r) { result = r; });
        QVERIFY(QTest::qWaitFor([&] { return result.has_value(); }, 10000));
        QVERIFY(std::holds_alternative<model::Organization *>(*result));
        model::Organization *org = std::get<model::Organization *>(*result);
        QCOMPARE(org->name(), u"Writers"_s);
        QCOMPARE(org->ownerId(), m_alice);
        QCOMPARE(m_service->organizations(), QList<model::Organization *>{org});
        QVERIFY(changed.count() >= 1);
        // The backend knows the team by the lower-case text of the same id that the local object
        // carries.
        QVERIFY(m_state->team(core::uuidTextLower(org->id())));
        QCOMPARE(m_service->currentUserRole(org->id()), model::TeamRole::owner);
        QCOMPARE(membersOf(org->id()).size(), 1);
        // The user's own membership row is filled in locally, with the address of the account.
        QCOMPARE(membersOf(org->id()).first()->email(), u"alice@example.com"_s);
        // The whole creation asks for one token only.
        QCOMPARE(m_tokens.calls, 1);
        // Every call carries the JSON content type, also a GET.
        for (const BackendRequest &request : std::as_const(m_seen))
            QCOMPARE(request.headers.value("content-type"), QByteArray("application/json"));
    }

    void list_followsTheServer()
    {
        // The names check that sorting ignores case: by character code "Zeta" would come first,
        // since Z is 90 and a is 97, but the expected order is alpha, Zeta.
        const QString teamId = addBackendTeam(u"Zeta"_s, m_alice);
        addBackendTeam(u"alpha"_s, m_alice);
        QVERIFY(fetchList());
        QCOMPARE(names(m_service->organizations()), (QStringList{u"alpha"_s, u"Zeta"_s}));
        QVERIFY(!m_service->isLoading());
        QVERIFY(!m_service->error());
        // A team gone from the list takes its rows along.
        m_state->removeTeam(teamId);
        QVERIFY(fetchList());
        QCOMPARE(names(m_service->organizations()), QStringList{u"alpha"_s});
        QVERIFY(membersOf(*core::parseUuid(teamId)).isEmpty());
        // Removes the last team as well. An empty list from the server is a valid answer that has
        // to clear the local rows, not a reason to keep the old ones.
        m_state->removeTeam(m_state->teamsOf(m_alice).first());
        QVERIFY(fetchList());
        QVERIFY(m_service->organizations().isEmpty());
        QVERIFY(context().fetch<model::TeamMember>()->isEmpty());
    }

    void addedMember_seesTeamDocuments_untilRemoved()
    {
        const QString teamId = addBackendTeam(u"Writers"_s, m_alice);
        model::Document *plan = addTeamDocument(teamId, u"Team plan"_s);
        signInAs(m_bob);
        // The document is in the same local context, but Bob has no membership row yet, so he must
        // not see it.
        QVERIFY(!documentVisible(u"Team plan"_s));
        setMembership(teamId, m_bob, u"member"_s);
        // One list fetch has to do all of it: store the team and Bob's role, refresh the visible
        // documents and give him the edit right.
        QVERIFY(fetchList());
        QVERIFY(editor::ui::canEditDocument(plan, m_bob, &context()));
        QCOMPARE(names(m_service->organizations()), QStringList{u"Writers"_s});
        QCOMPARE(m_service->currentUserRole(*core::parseUuid(teamId)), model::TeamRole::member);
        QVERIFY(documentVisible(u"Team plan"_s));

        // Only the backend changes here; Bob loses the team locally when the next list no longer
        // contains it.
        m_state->team(teamId)->members.remove(m_bob);
        QVERIFY(fetchList());
        QVERIFY(m_service->organizations().isEmpty());
        QCOMPARE(m_service->currentUserRole(*core::parseUuid(teamId)), std::nullopt);
        QVERIFY(!documentVisible(u"Team plan"_s));
        // An editor open on it turns view-only.
        QVERIFY(!editor::ui::canEditDocument(plan, m_bob, &context()));
    }

    void detailAndMemberOperations()
    {
        const QString teamId = addBackendTeam(u"Writers"_s, m_alice);
        setMembership(teamId, m_bob, u"member"_s);
        const QUuid team = *core::parseUuid(teamId);
        QVERIFY(fetchList());
        QVERIFY(fetchDetail(team));
        QCOMPARE(m_service->currentOrgMembers().size(), 2);
        QCOMPARE(m_service->currentOrgId(), team);

        // Empties the log of the two fetches, so that the path comparison below sees just the role
        // change.
        m_backend->clearLog();
        auto status = run([&](auto done) { m_service->updateMemberRole(team, m_bob, model::TeamRole::admin, this, done); });
        QVERIFY(status && !*status);
        QCOMPARE(m_state->team(teamId)->members.value(m_bob), u"admin"_s);
        // The id "user bob+1" has to arrive as user%20bob%2B1. A plus sign left as it is could be
        // read as a space by a server.
        QCOMPARE(requestPaths(), QStringList{u"PUT /api/organizations/%1/members/user%20bob%2B1/role"_s.arg(teamId)});

        status = run([&](auto done) { m_service->inviteMember(team, u"carol@example.com"_s, model::TeamRole::guest, this, done); });
        QVERIFY(status && !*status);

        status = run([&](auto done) { m_service->removeMember(team, m_bob, this, done); });
        QVERIFY(status && !*status);
        QVERIFY(!m_state->team(teamId)->members.contains(m_bob));
        // Two members less Bob makes one, which also shows that the invitation to Carol added no
        // member row.
        QCOMPARE(m_service->currentOrgMembers().size(), 1);

        // The owner cannot leave: the server's refusal comes back whole, nothing local changes.
        status = run([&](auto done) { m_service->leaveOrganization(team, this, done); });
        // Here the inner status is set: an answer came, and it is an error.
        QVERIFY(status && *status);
        QCOMPARE((*status)->domain, u"OrganizationService"_s);
        QCOMPARE((*status)->code, 400);
        // The description is the reply's body as it came, JSON included; the service does not pick
        // out the "error" field.
        QCOMPARE((*status)->description, u"{\"error\":\"The owner cannot leave the team\"}"_s);
        QCOMPARE(m_service->organizations().size(), 1);

        // After the deletion nothing of the team may remain: neither the team, nor the current
        // member list, nor any membership row.
        status = run([&](auto done) { m_service->deleteOrganization(team, this, done); });
        QVERIFY(status && !*status);
        QVERIFY(!m_state->team(teamId));
        QVERIFY(m_service->organizations().isEmpty());
        QVERIFY(m_service->currentOrgMembers().isEmpty());
        QVERIFY(context().fetch<model::TeamMember>()->isEmpty());
    }

    void leave_dropsTeamAndDocuments()
    {
        const QString teamId = addBackendTeam(u"Writers"_s, m_alice);
        // A guest is enough to see the team's documents, so leaving has something visible to take
        // away.
        setMembership(teamId, m_bob, u"guest"_s);
        addTeamDocument(teamId, u"Team plan"_s);
        signInAs(m_bob);
        QVERIFY(fetchList());
        QVERIFY(documentVisible(u"Team plan"_s));
        const auto status = run([&](auto done) { m_service->leaveOrganization(*core::parseUuid(teamId), this, done); });
        QVERIFY(status && !*status);
        QVERIFY(m_service->organizations().isEmpty());
        QVERIFY(!documentVisible(u"Team plan"_s));
        // The last request is the leave call itself, so the local removal did not rely on fetching
        // the list again.
        QCOMPARE(m_backend->log(TestBackend::LogEntry::Kind::Request).last().rawPath,
                 QByteArray("/api/organizations/" + teamId.toUtf8() + "/leave"));
    }

    // In rows with ok set, the code and description columns are placeholders, since the test
    // returns before comparing them.
    void requestErrors_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("description");
        QTest::newRow("409 with a JSON body") << 409 << QByteArray("{\"error\":\"Team exists\"}") << false << 409
                                             << u"{\"error\":\"Team exists\"}"_s;
        QTest::newRow("500 with an empty body") << 500 << QByteArray() << false << 500 << QString();
        // These bytes are not valid UTF-8, so the description falls back to a fixed text. The
        // empty body in the row above is valid text and stays empty instead of taking the
        // fallback.
        QTest::newRow("body not UTF-8") << 418 << QByteArray("\xff\xfe\xfa", 3) << false
                                        << 418 << u"Unknown error"_s;
        QTest::newRow("204 without a body") << 204 << QByteArray() << true << 0 << QString();
        QTest::newRow("302 counts as success") << 302 << QByteArray("moved") << true << 0 << QString();
    }

    void requestErrors()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, ok);
        QFETCH(int, code);
        QFETCH(QString, description);
        // Replaces the backend's own answer, so that status and body reach the service exactly as
        // the row gives them.
        m_backend->scriptRoute("*", u"/api/organizations"_s, Replies{ScriptedReply::reply(status, body, "text/plain")});
        const OrganizationResult<QByteArray> result = rawRequest(u"/organizations"_s);
        QCOMPARE(std::holds_alternative<QByteArray>(result), ok);
        if (ok)
            return;
        const OrganizationError error = std::get<OrganizationError>(result);
        QCOMPARE(error.domain, u"OrganizationService"_s);
        QCOMPARE(error.code, code);
        QCOMPARE(error.description, description);
    }

    void oversizedReply_fails()
    {
        // One byte over the limit. The status is 200, so it is the size alone that makes the
        // request fail.
        const QByteArray big(OrganizationService::maxReplyBytes + 1, 'x');
        m_backend->scriptRoute("GET", u"/api/organizations"_s, Replies{ScriptedReply::reply(200, big, "text/plain")});
        const OrganizationResult<QByteArray> result = rawRequest(u"/organizations"_s);
        QVERIFY(std::holds_alternative<OrganizationError>(result));
        QCOMPARE(std::get<OrganizationError>(result).code, int(OrganizationError::dataLengthExceedsMaximum));
    }

    void failedFetch_setsErrorAndLogs()
    {
        m_backend->scriptRoute("GET", u"/api/organizations"_s, Replies{ScriptedReply::reply(500, "{\"error\":\"down\"}")});
        // The fetch failed, yet the callback has to run and isLoading() has to fall back to false,
        // or a view would go on waiting.
        QVERIFY(fetchList());
        QCOMPARE(m_service->error(), u"{\"error\":\"down\"}"_s);
        QVERIFY(!m_service->isLoading());
        QVERIFY(m_log->containsPrefix(u"❌ [OrganizationService] Failed to fetch organizations: "_s));
        // A detail failure logs and leaves the error alone.
        m_backend->scriptRoute("GET", u"/api/organizations/"_s, Replies{ScriptedReply::reply(200, "{\"id\":\"x\"}")});
        // The reply has status 200 but lacks most fields, so this failure comes from reading the
        // body. The error text left by the list fetch has to survive it.
        QVERIFY(fetchDetail(core::newUuid()));
        QVERIFY(m_log->containsPrefix(u"❌ [OrganizationService] Failed to fetch org details: "_s));
        QCOMPARE(m_service->error(), u"{\"error\":\"down\"}"_s);
    }

    void list_skipsBadIdsAndKeepsUnknownRoles()
    {
        const QString good = core::uuidTextLower(core::newUuid());
        // Three entries, one outcome: the first has an unreadable id and is skipped with a
        // warning, the second is taken, and the third has the same id in lower case. Ids are
        // compared by value, so the third counts as a duplicate and the name stays "Viewers".
        const QJsonArray list{
            QJsonObject{{u"id"_s, u"not-a-uuid"_s}, {u"name"_s, u"Broken"_s}, {u"ownerId"_s, m_alice}, {u"createdAt"_s, 500}},
            QJsonObject{{u"id"_s, good.toUpper()}, {u"name"_s, u"Viewers"_s}, {u"ownerId"_s, u"someone"_s},
                        {u"createdAt"_s, 1500.5}, {u"myRole"_s, u"viewer"_s}},
            QJsonObject{{u"id"_s, good}, {u"name"_s, u"Viewers again"_s}, {u"ownerId"_s, u"someone"_s}, {u"createdAt"_s, 1}}};
        m_backend->scriptRoute("GET", u"/api/organizations"_s,
                               Replies{ScriptedReply::reply(200, QJsonDocument(list).toJson(QJsonDocument::Compact))});
        QVERIFY(fetchList());
        QCOMPARE(names(m_service->organizations()), QStringList{u"Viewers"_s});
        model::Organization *org = m_service->organizations().first();
        // Fractions of a millisecond are rounded, not cut off: 1500.5 becomes 1501.
        QCOMPARE(org->createdAt().toMSecsSinceEpoch(), 1501);
        QVERIFY(m_log->contains(u"⚠️ [OrganizationService] Skipping team with an invalid id: not-a-uuid"_s));
        const auto mine = membersOf(org->id());
        QCOMPARE(mine.size(), 1);
        QCOMPARE(mine.first()->role(), u"viewer"_s);
        // The role "viewer" is kept as text in the row, but it matches no TeamRole, so the typed
        // question has no answer. Code that asks for the role has to expect that for an existing
        // member too.
        QCOMPARE(m_service->currentUserRole(org->id()), std::nullopt);
    }

    void detail_requiresRoleAndMembers()
    {
        const QUuid team = core::newUuid();
        // The body has an empty member list but no role for the current user. One absent field is
        // enough to reject the whole detail.
        const QByteArray withoutRole = "{\"id\":\"" + core::uuidTextLower(team).toUtf8() +
                                       "\",\"name\":\"T\",\"ownerId\":\"o\",\"createdAt\":1,\"members\":[]}";
        m_backend->scriptRoute("GET", u"/api/organizations/"_s, Replies{ScriptedReply::reply(200, withoutRole)});
        QVERIFY(fetchDetail(team));
        QVERIFY(m_log->containsPrefix(u"❌ [OrganizationService] Failed to fetch org details: "_s));
        QCOMPARE(m_backend->log(TestBackend::LogEntry::Kind::Request).last().rawPath,
                 QByteArray("/api/organizations/") + core::uuidTextLower(team).toUtf8());
    }

    void noContext_changesNothingLocally()
    {
        // Without a context the fetch still has to finish without an error; it just has nowhere to
        // write. The last check reads the store directly, past the service.
        m_service->setModelContext(nullptr);
        addBackendTeam(u"Writers"_s, m_alice);
        QVERIFY(fetchList());
        QVERIFY(!m_service->error());
        QVERIFY(!m_service->isLoading());
        QVERIFY(context().fetch<model::Organization>()->isEmpty());
    }

    void signedOut_sendsNothing()
    {
        m_auth.userId.reset();
        // The callback still comes although nothing was sent. The token source answers
        // notAuthenticated, and the service turns that into its error before any request goes out.
        QVERIFY(fetchList());
        QVERIFY(m_service->error());
        QVERIFY(m_backend->log(TestBackend::LogEntry::Kind::Request).isEmpty());
        QCOMPARE(m_service->currentUserRole(core::newUuid()), std::nullopt);
    }
};

// Runs on a QCoreApplication, so no test here may create a widget; canEditDocument() is called as
// a plain function.
QTEST_GUILESS_MAIN(TestOrganizationService)
#include "tst_organizationservice.moc"
