// The backend's state file: what a backend started on it holds again, and that a change is in the file
// before any reply or frame tells of it.
#include "backendfixture.h"
#include "wsclient.h"

#include <backend/apiendpoints.h>
#include <backend/identityservice.h>
#include <backend/registryroom.h>
#include <backend/statefile.h>
#include <backend/testbackend.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace tolvu::testsupport;

namespace {

const QString docId = u"0F8E2C1A-3B4D-4E5F-8A6B-7C8D9E0F1A2B"_s;
const QString workspaceId = u"1A2B3C4D-5E6F-4A8B-9C0D-1E2F3A4B5C6D"_s;
const QString invitationId = u"5E6F7A8B-9C0D-4E1F-8A2B-3C4D5E6F7A8B"_s;

// The default workspace of null makes a document that lies in no workspace.
QJsonObject documentCreate(const QString &id, const QString &owner, const QJsonValue &workspace = QJsonValue::Null)
{
    return {{u"id"_s, id},          {u"title"_s, u"Plan"_s},     {u"description"_s, u""_s},
            {u"workspaceId"_s, workspace}, {u"ownerId"_s, owner}, {u"ownerType"_s, u"user"_s},
            {u"createdAt"_s, 1700000000000.5}, {u"updatedAt"_s, 1700000000000.5}, {u"isTrashed"_s, false},
            {u"trashedAt"_s, QJsonValue::Null}};
}

// Whether a record of the kind whose key contains the text is in the file.
bool fileHolds(const QString &path, const QString &kind, const QString &keyPart)
{
    // Opens the file anew on each call, so it sees what has been written and not what the backend
    // holds in memory.
    const StateRecords records = StateFile::read(path);
    for (auto it = records.cbegin(); it != records.cend(); ++it) {
        if (it.key().first == kind && it.key().second.contains(keyPart))
            return true;
    }
    return false;
}

} // namespace

class BackendStateFileTest final : public BackendFixture
{
    Q_OBJECT

private:
    // Shared by all tests of the class, which is why init() empties it.
    QTemporaryDir m_dir;
    // Works on the backend it was given and must be released before that backend stops. It stays
    // null in the test that runs without a file.
    std::unique_ptr<StateFile> m_file;

    QString path() const { return m_dir.filePath(u"state.sqlite"_s); }

    // A backend on the state file, as a program started with --state.
    void startOnFile()
    {
        QVERIFY(startBackend());
        m_file = std::make_unique<StateFile>(m_backend.get());
        // open() and commit() return an error text, so an empty string means success. Opening an
        // existing file also brings its content back into the fresh backend, which the restart
        // test relies on.
        QCOMPARE(m_file->open(path()), QString());
    }

    // Gone as a killed process goes: nothing is written on the way out.
    void dropBackend()
    {
        m_file.reset();
        stopBackend();
    }

    QUrl registryUrl(const QString &user, const QString &token) const
    {
        return m_backend->wsUrl(u"/parties/registry/registry-"_s + user, token);
    }

private slots:
    void init()
    {
        QVERIFY(m_dir.isValid());
        // Removes all files and not just state.sqlite, because SQLite may keep companion files
        // beside the database.
        for (const QString &name : QDir(m_dir.path()).entryList(QDir::Files))
            QVERIFY(QFile::remove(m_dir.filePath(name)));
    }

    void cleanup() { dropBackend(); }

    // Fills one backend with every kind of state checked here, notes its snapshot, drops it, and
    // compares a second backend started on the same file. Ids and tokens are kept in local
    // strings, since the objects they came from end with the first backend.
    void restart_holdsEverythingAgain()
    {
        startOnFile();
        IdentityService *identity = identityService(*m_backend);
        const QString alice = identity->addUser(u"alice@example.com"_s, u"Alice"_s, u"A"_s);
        const QString bob = identity->addUser(u"bob@example.com"_s, u"Bob"_s, {}, {u"google"_s});
        const QString credential = identity->signedInClient(alice);
        const QString token = identity->tokenFor(credential);
        const QString longToken = m_state->issueToken(bob, 3'600'000);
        // Signed out before the restart, to show that the file also remembers ended tokens: the
        // state must come back as signed out.
        const QString endedToken = m_state->issueToken(bob);
        m_state->signOut(endedToken);
        BackendTeam &team = m_state->addTeam(u"Rocket"_s, alice);
        team.members.insert(bob, u"member"_s);
        const QString teamId = team.id;
        m_state->setOwner(workspaceId, u"workspace"_s, alice);
        // Bob gets a grant on the workspace only. His editor role on the document, checked after
        // the restart, has to come from this parent link.
        m_state->setChildren(workspaceId, {{docId, QJsonObject{{u"id"_s, docId}, {u"title"_s, u"Plan"_s}}}});
        const AccessGrant grant = m_state->grantAccess(workspaceId, bob, u"user"_s, u"editor"_s, alice);
        m_state->createInvitation(workspaceId, invitationId, u"carol@example.com"_s, u"viewer"_s, alice, teamId);
        const QString eventId = apiEndpoints(*m_backend)->addCalendarEvent(alice, QJsonObject{{u"title"_s, u"Standup"_s}});
        apiEndpoints(*m_backend)->setCalendarConnected(alice, true);
        // The changes so far were made by direct calls, so they are committed by hand. The
        // document created below gets no such call.
        QCOMPARE(m_file->commit(), QString());

        // A document created through the registry room is in the file once the pong is back.
        WsClient client;
        QVERIFY(client.open(registryUrl(alice, token)));
        client.send({{u"type"_s, u"createDocument"_s}, {u"document"_s, documentCreate(docId, alice, workspaceId)}});
        QVERIFY(client.roundTrip());
        // Taken only after the pong, so that it includes the new document. Both values are
        // compared with the restarted backend.
        const StateRecords before = m_file->snapshot();
        const QJsonObject fullBefore = m_backend->findChild<RegistryRoom *>()->fullState(bob);
        client.socket.abort();

        dropBackend();
        startOnFile();
        // Compares all records at once; the checks that follow show that the restored state also
        // works.
        QCOMPARE(m_file->snapshot(), before);
        QString user;
        QCOMPARE(m_state->checkToken(token, &user), TokenStatus::Valid);
        QCOMPARE(user, alice);
        QCOMPARE(m_state->checkToken(longToken), TokenStatus::Valid);
        QCOMPARE(m_state->checkToken(endedToken), TokenStatus::SignedOut);
        // The device's session goes on: it gets fresh tokens.
        const QString fresh = identityService(*m_backend)->tokenFor(credential);
        QVERIFY(!fresh.isEmpty());
        QCOMPARE(m_state->checkToken(fresh), TokenStatus::Valid);
        QVERIFY(m_state->team(teamId));
        QCOMPARE(m_state->team(teamId)->members.value(bob), u"member"_s);
        QCOMPARE(m_state->roleOf(docId, bob), u"editor"_s);
        QCOMPARE(m_state->resource(workspaceId)->grants.value(grant.id).grantedAt, grant.grantedAt);
        QCOMPARE(m_state->invitation(invitationId)->organizationId, teamId);
        QCOMPARE(m_backend->findChild<RegistryRoom *>()->fullState(bob), fullBefore);
        QVERIFY(apiEndpoints(*m_backend)->isCalendarConnected(alice));
        // Ids made after the restart do not repeat those made before it.
        QVERIFY(apiEndpoints(*m_backend)->addCalendarEvent(alice, QJsonObject{{u"title"_s, u"Review"_s}}) != eventId);

        // Nothing in the file holds a token or a credential as it travels.
        QByteArray bytes;
        for (const QString &name : QDir(m_dir.path()).entryList(QDir::Files)) {
            QFile file(m_dir.filePath(name));
            QVERIFY(file.open(QIODevice::ReadOnly));
            bytes += file.readAll();
        }
        // Shows that stored text can be found in these bytes at all. Without it, the search for
        // secrets below could pass on an empty or unreadable file.
        QVERIFY(bytes.contains(alice.toUtf8()));
        for (const QString &secret : {token, longToken, credential, fresh})
            QVERIFY(!bytes.contains(secret.toUtf8()));
        // Only the read bits for group and others are kept, and none may be set: mode 0600 passes,
        // 0640 leaves ReadGroup and fails.
        QCOMPARE(QFile(path()).permissions() & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());
    }

    // Whatever tells of a change (the answer to its sender, a fan-out, a pong after it) leaves only
    // once the change is in the file.
    void change_isCommittedBeforeItIsTold_data()
    {
        QTest::addColumn<QString>("change");
        QTest::newRow("create, fan-out") << u"create"_s;
        QTest::newRow("create, pong") << u"ping"_s;
        QTest::newRow("revoke, access room") << u"revoke"_s;
    }

    // Records at each commit how many frames had left and what the file held, then finds the frame
    // that told of the change and looks at the last commit before it.
    void change_isCommittedBeforeItIsTold()
    {
        QFETCH(QString, change);
        startOnFile();
        const QString alice = m_state->addUser(u"alice@example.com"_s);
        const QString bob = m_state->addUser(u"bob@example.com"_s);
        const QString token = m_state->issueToken(alice);
        m_state->setOwner(docId, u"document"_s, alice);
        const AccessGrant grant = m_state->grantAccess(docId, bob, u"user"_s, u"viewer"_s, alice);
        // The grant must be in the file beforehand, or its absence after the revocation would
        // prove nothing.
        QCOMPARE(m_file->commit(), QString());
        const bool revoke = change == u"revoke"_s;
        // A revocation shows as the grant's id missing from the resource record, a creation as a
        // new row for the document.
        const auto changeInFile = [&] {
            return revoke ? !StateFile::read(path()).value({u"resource"_s, docId}).contains(grant.id.toUtf8())
                          : fileHolds(path(), u"row"_s, docId);
        };
        // After each commit: how many frames had left by then, and whether the change was in the file.
        QList<QPair<qsizetype, bool>> commits;
        // This hook does the file's commit itself and then reads the file back, so each entry
        // describes the file just after that commit.
        m_backend->setCommit([&] {
            QCOMPARE(m_file->commit(), QString());
            commits.append({m_backend->log(TestBackend::LogEntry::Kind::FrameOut).size(), changeInFile()});
        });

        WsClient sender, other;
        QString expected;
        if (revoke) {
            QVERIFY(sender.open(m_backend->wsUrl(u"/parties/access/access-"_s + docId, token)));
            expected = u"accessRevoked"_s;
            sender.send({{u"type"_s, u"revokeAccess"_s}, {u"grantId"_s, grant.id}});
        } else {
            QVERIFY(sender.open(registryUrl(alice, token)));
            // A second connection of the same user, which learns of the new document only through
            // the fan-out.
            QVERIFY(other.open(registryUrl(alice, token)));
            expected = change == u"ping"_s ? u"pong"_s : u"documentCreated"_s;
            sender.send({{u"type"_s, u"createDocument"_s}, {u"document"_s, documentCreate(docId, alice)}});
            sender.send({{u"type"_s, u"ping"_s}});
        }
        // Only the fan-out row listens on the other connection; the pong and the revocation answer
        // come back to the sender.
        WsClient &listener = change == u"create"_s ? other : sender;
        QVERIFY(QTest::qWaitFor([&] { return listener.types().contains(expected); }, 5000));
        const QList<TestBackend::LogEntry> sent = m_backend->log(TestBackend::LogEntry::Kind::FrameOut);
        // The index of the first frame holding the expected text equals the number of frames sent
        // before it, so it can be compared with the counts noted at each commit.
        const qsizetype told = std::find_if(sent.begin(), sent.end(), [&](const TestBackend::LogEntry &entry) {
                                   return entry.data.contains(expected.toUtf8());
                               }) - sent.begin();
        QVERIFY(told < sent.size());
        std::optional<bool> inFileWhenTold;
        for (const auto &[framesBefore, inFile] : std::as_const(commits)) {
            // Keeps the last commit made before the telling frame. With told = 1 and commits (0,
            // false), (1, true), (3, true), the second one decides; the third came after the frame
            // had left.
            if (framesBefore <= told)
                inFileWhenTold = inFile;
        }
        // No value means that the frame left without any commit before it, which is a failure too.
        QVERIFY(inFileWhenTold.has_value());
        QVERIFY(*inFileWhenTold);
        QVERIFY(m_backend->violations().isEmpty());
    }

    void withoutFile_nothingIsWritten()
    {
        // Starts the backend without startOnFile(), so no state file is attached.
        QVERIFY(startBackend());
        const QString alice = m_state->addUser(u"alice@example.com"_s);
        WsClient client;
        QVERIFY(client.open(registryUrl(alice, m_state->issueToken(alice))));
        client.send({{u"type"_s, u"createDocument"_s}, {u"document"_s, documentCreate(docId, alice)}});
        // Waiting for the pong ensures that the creation has been handled; an empty directory
        // before that would say nothing.
        QVERIFY(client.roundTrip());
        QVERIFY(QDir(m_dir.path()).entryList(QDir::Files).isEmpty());
    }
};

QTEST_GUILESS_MAIN(BackendStateFileTest)
#include "tst_backendstatefile.moc"
