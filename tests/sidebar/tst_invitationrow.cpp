// Pending invitation rows: their texts, and Accept and Decline against a sharing service that answers later.
#include "sidebarfixture.h"

#include <sidebar/invitationrow.h>

#include <QLabel>
#include <QPushButton>

using namespace tolvu;
using namespace tolvu::sidebar;
using namespace tolvu::sidebar::testing;
using namespace Qt::StringLiterals;
using model::PendingInvitation;

namespace {

// Checks the row in two ways: its static text functions against a table, and its Accept and
// Decline against a fake sharing service that holds back its answer until the test completes it.
// The invitations share the id inv-1, which is why the recorded answers read "accept inv-1" or
// "decline inv-1". What makes an invitation a team one is the organization id, not the resource
// type. The click tests follow one order: click, check that the row is processing, complete the
// answer, then check the row, the pending list and the log.
PendingInvitation make(const QString &type, const QString &role, std::optional<QString> title,
                       std::optional<QString> sender, std::optional<QString> org = std::nullopt)
{
    PendingInvitation invitation;
    invitation.id = u"inv-1"_s;
    invitation.resourceType = type;
    invitation.role = role;
    invitation.resourceTitle = std::move(title);
    invitation.invitedByName = std::move(sender);
    invitation.organizationId = std::move(org);
    return invitation;
}

// The answers sent to the service, as "accept <id>" and "decline <id>".
QStringList answers(const FakeSharing &sharing)
{
    // Keeps the order in which the calls were made and skips other calls to the service. Argument
    // 0 is the invitation id in both cases.
    QStringList out;
    for (const testsupport::Call &call : sharing.calls()) {
        if (call.name == u"acceptInvitation")
            out.append(u"accept "_s + call.arguments.value(0).toString());
        else if (call.name == u"declineInvitation")
            out.append(u"decline "_s + call.arguments.value(0).toString());
    }
    return out;
}

// Notes each team reload in calls.
std::function<void(const testsupport::Call &)> fetchesInto(QStringList *calls)
{
    // The list is captured by pointer so that a test can write its own marks into the same list
    // and compare the order; it has to outlive the last call made to the fake.
    return [calls](const testsupport::Call &call) {
        if (call.name == u"fetchOrganizations")
            calls->append(call.name);
    };
}

} // namespace

class TestInvitationRow final : public QObject
{
    Q_OBJECT

private slots:
    void textsByKind_data();
    void textsByKind();
    void acceptAnswersThenReloadsTeams_data();
    void acceptAnswersThenReloadsTeams();
    void declineAnswersAndLogsFailure_data();
    void declineAnswersAndLogsFailure();
    void withoutSharingServiceOnlyTeamsReload();
};

void TestInvitationRow::textsByKind_data()
{
    QTest::addColumn<PendingInvitation>("invitation");
    QTest::addColumn<QString>("symbol");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("sender");
    QTest::addColumn<QString>("role");
    // The organization id outranks the type: this is a "document" invitation and still shows the
    // team symbol. A missing title falls back to "Team", and a team row has no role text although
    // a role is set.
    QTest::newRow("team without title") << make(u"document"_s, u"editor"_s, std::nullopt, u"Ann"_s, u"org"_s)
                                        << u"person.3"_s << u"Join Team"_s << u"from Ann"_s << QString();
    QTest::newRow("team with title") << make(u"workspace"_s, u"admin"_s, u"Crew"_s, std::nullopt, u"org"_s)
                                     << u"person.3"_s << u"Join Crew"_s << u"Invitation"_s << QString();
    // Neither title nor sender is known here, so both fallbacks show: "Untitled" and "Invitation".
    QTest::newRow("document bare") << make(u"document"_s, u"editor"_s, std::nullopt, std::nullopt) << u"doc.text"_s
                                   << u"Untitled"_s << u"Invitation"_s << u"as Editor"_s;
    QTest::newRow("workspace commenter") << make(u"workspace"_s, u"commenter"_s, u"Plans"_s, u"Bo"_s) << u"folder"_s
                                         << u"Plans"_s << u"from Bo"_s << u"as Commenter"_s;
    // "owner" is not among the roles the row has a text for, and such a role is shown as the
    // weakest one.
    QTest::newRow("unknown role reads viewer") << make(u"workspace"_s, u"owner"_s, u"Plans"_s, u"Bo"_s)
                                               << u"folder"_s << u"Plans"_s << u"from Bo"_s << u"as Viewer"_s;
    QTest::newRow("other type is a document") << make(u"page"_s, u"admin"_s, u"P"_s, u"Bo"_s) << u"doc.text"_s
                                              << u"P"_s << u"from Bo"_s << u"as Admin"_s;
}

void TestInvitationRow::textsByKind()
{
    QFETCH(PendingInvitation, invitation);
    QFETCH(QString, symbol);
    QFETCH(QString, title);
    QFETCH(QString, sender);
    QFETCH(QString, role);
    QCOMPARE(PendingInvitationRow::symbol(PendingInvitationRow::kind(invitation)), symbol);
    QCOMPARE(PendingInvitationRow::title(invitation), title);
    QCOMPARE(PendingInvitationRow::senderText(invitation), sender);
    QCOMPARE(PendingInvitationRow::roleText(invitation), role);
    // The row has to be constructible with neither service, since the texts depend on the
    // invitation alone.
    PendingInvitationRow row(invitation, nullptr, nullptr);
    QCOMPARE(row.findChild<QLabel *>(u"invitationTitle"_s)->text(), title);
    // An empty role text means that the label does not exist at all, not that it exists and is
    // blank.
    QCOMPARE(row.findChild<QLabel *>(u"invitationRole"_s) != nullptr, !role.isEmpty());
}

void TestInvitationRow::acceptAnswersThenReloadsTeams_data()
{
    QTest::addColumn<bool>("team");
    QTest::addColumn<bool>("succeeds");
    QTest::addColumn<QStringList>("order");
    QTest::addColumn<bool>("stillPending");
    QTest::newRow("document accepted") << false << true << QStringList{u"answered"_s} << false;
    QTest::newRow("team accepted, then teams reload") << true << true
                                                      << QStringList{u"answered"_s, u"fetchOrganizations"_s} << false;
    // The reload hangs on success: after a refusal the list ends with "answered" and the
    // invitation stays pending.
    QTest::newRow("team refused, no reload") << true << false << QStringList{u"answered"_s} << true;
}

void TestInvitationRow::acceptAnswersThenReloadsTeams()
{
    QFETCH(bool, team);
    QFETCH(bool, succeeds);
    QFETCH(QStringList, order);
    QFETCH(bool, stillPending);
    core::LogCapture log;
    FakeSharing sharing;
    // With the answer held back, the state between the click and the reply can be checked; an
    // immediate answer would end processing before click() returned.
    sharing.holdAnswers = true;
    FakeOrganizations orgs;
    QStringList calls;
    orgs.onCall = fetchesInto(&calls);
    // The type stays "document" in both cases, so the organization id is the sole difference
    // between a team row and a document row.
    const PendingInvitation invitation =
        make(u"document"_s, u"viewer"_s, u"T"_s, u"Ann"_s, team ? std::optional<QString>(u"org"_s) : std::nullopt);
    sharing.pending.append(invitation);
    PendingInvitationRow row(invitation, &sharing, &orgs);

    row.findChild<QPushButton *>(u"acceptButton"_s)->click();
    QVERIFY(row.isProcessing());
    QCOMPARE(answers(sharing), QStringList{u"accept inv-1"_s});
    // The reload must not start together with the request, before the service has agreed.
    QVERIFY(calls.isEmpty());
    // A second click while processing starts nothing.
    row.accept();
    QCOMPARE(answers(sharing).size(), 1);

    // The mark goes into the list that also receives the reload, just before the answer is
    // released. "fetchOrganizations" standing after it therefore proves that the reload follows
    // the answer.
    calls.append(u"answered"_s);
    // A default-made Status stands for success.
    sharing.complete(succeeds ? core::Status() : core::Status::failure(u"refused"_s));
    QCOMPARE(calls, order);
    QVERIFY(!row.isProcessing());
    QCOMPARE(!sharing.pending.isEmpty(), stillPending);
    QCOMPARE(log.contains(u"Failed to accept invitation: refused"_s), !succeeds);
}

void TestInvitationRow::declineAnswersAndLogsFailure_data()
{
    QTest::addColumn<bool>("succeeds");
    QTest::newRow("declined") << true;
    QTest::newRow("failed") << false;
}

void TestInvitationRow::declineAnswersAndLogsFailure()
{
    QFETCH(bool, succeeds);
    core::LogCapture log;
    FakeSharing sharing;
    sharing.holdAnswers = true;
    const PendingInvitation invitation = make(u"workspace"_s, u"editor"_s, u"W"_s, std::nullopt);
    sharing.pending.append(invitation);
    // Declining changes no team membership, so the row works without an organization service.
    PendingInvitationRow row(invitation, &sharing, nullptr);
    row.findChild<QPushButton *>(u"declineButton"_s)->click();
    QVERIFY(row.isProcessing());
    QCOMPARE(answers(sharing), QStringList{u"decline inv-1"_s});
    sharing.complete(succeeds ? core::Status() : core::Status::failure(u"offline"_s));
    // Processing ends after a failure too, which leaves the row ready for another try.
    QVERIFY(!row.isProcessing());
    QCOMPARE(sharing.pending.isEmpty(), succeeds);
    QCOMPARE(log.contains(u"Failed to decline invitation: offline"_s), !succeeds);
}

void TestInvitationRow::withoutSharingServiceOnlyTeamsReload()
{
    FakeOrganizations orgs;
    QStringList calls;
    orgs.onCall = fetchesInto(&calls);
    // With no sharing service there is no answer to wait for: accepting a team invitation goes
    // straight to the reload and leaves the row idle.
    PendingInvitationRow teamRow(make(u"document"_s, u"viewer"_s, u"T"_s, u"A"_s, u"org"_s), nullptr, &orgs);
    teamRow.accept();
    QCOMPARE(calls, QStringList{u"fetchOrganizations"_s});
    QVERIFY(!teamRow.isProcessing());
    PendingInvitationRow docRow(make(u"document"_s, u"viewer"_s, u"T"_s, u"A"_s), nullptr, &orgs);
    docRow.decline();
    QVERIFY(!docRow.isProcessing());
    // The one entry is still the reload of teamRow; declining the document row added none.
    QCOMPARE(calls.size(), 1);
}

// The rows are widgets, so the test needs the application object that this macro creates.
QTEST_MAIN(TestInvitationRow)
#include "tst_invitationrow.moc"
