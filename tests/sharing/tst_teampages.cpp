/*
 * Runs the team settings page and its create and invite sheets against a test backend, checking
 * what each role is offered and what reaches the server. Each test starts with a fresh backend,
 * temporary store and service; it seeds teams in the backend state, shows the page and then spins
 * the event loop until the answer has reached the widgets. Teams are seeded before the page is
 * shown because the page fetches as it appears. Checks made straight after an action, with no wait
 * between, see the state before a reply has been handled; checks after a wait see the outcome.
 */
#include "../backend/backendfixture.h"
#include "../support/fakes.h"
#include "../support/storefixture.h"

#include <account/tokensource.h>
#include <backend/testbackend.h>
#include <core/uuid.h>
#include <model/organization.h>
#include <model/teammember.h>
#include <sharing/organizationservice.h>
#include <sharing/ui/memberrow.h>
#include <sharing/ui/teamdetailsection.h>
#include <sharing/ui/teamsettingsview.h>
#include <sharing/ui/teamsheets.h>

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

using namespace tolvu;
using namespace tolvu::sharing;
using namespace tolvu::sharing::ui;
using namespace tolvu::testsupport;
using namespace Qt::StringLiterals;

namespace {

// Hands the service tokens issued by the test backend's own state, so requests are accepted as
// coming from whichever user FakeAuth currently names.
class TeamPageTokens final : public account::TokenSource
{
public:
    // Both pointers are borrowed and filled in by init(). While either is null, getToken() answers
    // as if nobody were signed in.
    BackendState *state = nullptr;
    FakeAuth *auth = nullptr;

    void getToken(QObject *context, TokenCallback done) override
    {
        // The user is read when the token is asked for, not when it is delivered. An empty string
        // stands for having no session and becomes the notAuthenticated error below.
        const QString token = state && auth && auth->userId ? state->issueToken(*auth->userId) : QString();
        // The queued call keeps done from running inside getToken(), so callers meet the same
        // asynchronous order as with a real source. If context is destroyed first, Qt drops the
        // call.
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

// Flattens a row's menu into its visible texts, with "-" for a separator, so that entries and
// their order can be compared in one step. A row without a menu gives an empty list.
QStringList menuTexts(const MemberRow *row)
{
    QStringList texts;
    if (!row->menu())
        return texts;
    for (const QAction *action : row->menu()->actions())
        texts.append(action->isSeparator() ? u"-"_s : action->text());
    return texts;
}

} // namespace

class TestTeamPages final : public BackendFixture
{
    Q_OBJECT

private:
    std::unique_ptr<TemporaryStore> m_store;
    std::unique_ptr<OrganizationService> m_service;
    std::unique_ptr<TeamSettingsView> m_page;
    FakeAuth m_auth;
    TeamPageTokens m_tokens;
    QString m_alice;
    QString m_bob;

    // Seeds a team straight into the backend state and returns its id as text. The service learns
    // of it only through a later fetch.
    QString addTeam(const QString &name, const QString &owner)
    {
        BackendTeam &team = m_state->addTeam(name, owner);
        team.extra.insert(u"createdAt"_s, 1'700'000'000'000.0);
        return team.id;
    }

    // Adds a member to a team that must already exist, since the looked-up pointer is used
    // unchecked. It also fills in the membership records that the member list is paired with.
    void addMember(const QString &teamId, const QString &userId, const QString &role)
    {
        BackendTeam *team = m_state->team(teamId);
        team->members.insert(userId, role);
        QJsonObject memberships = team->extra.value(u"memberships"_s).toObject();
        // Goes over all members, not just the new one, so anyone already on the team without a
        // record gets one too. Existing records keep their id and joinedAt. The size is read
        // before the insert, so the first record gets the base time plus 0, the second plus 1, and
        // no two joinedAt values tie.
        for (const QString &id : team->members.keys()) {
            if (!memberships.contains(id))
                memberships.insert(id, QJsonObject{{u"id"_s, core::uuidText(core::newUuid())},
                                                   {u"joinedAt"_s, 1'700'000'000'000.0 + memberships.size()}});
        }
        // toObject() gave a copy, so the changed object has to be written back to take effect.
        team->extra.insert(u"memberships"_s, memberships);
    }

    // Turns the callback into a wait of at most 10 seconds. True means the fetch has finished; it
    // does not tell whether it succeeded.
    bool fetched()
    {
        bool done = false;
        m_service->fetchOrganizations([&done] { done = true; });
        return QTest::qWaitFor([&] { return done; }, 10000);
    }

    void showPage()
    {
        m_page = std::make_unique<TeamSettingsView>(m_service.get(), &m_auth);
        m_page->resize(700, 550);
        m_page->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_page.get()));
    }

    // With TOLVU_SCREENSHOT_DIR set, the widget's window is saved there under the name.
    void screenshot(QWidget *widget, const QString &name)
    {
        const QString dir = qEnvironmentVariable("TOLVU_SCREENSHOT_DIR");
        if (dir.isEmpty())
            return;
        // Leaves the event loop time for pending layout and painting before the window is grabbed.
        QTest::qWait(200);
        widget->window()->grab().save(QDir(dir).filePath(name + u".png"_s));
    }

    // Selects the team and waits until its members can be checked: the section exists, it has rows
    // and its progress indicator is gone. Waiting for the section alone would be too early, as it
    // appears before the members have arrived. The id must be valid UUID text because the parsed
    // result is dereferenced unchecked.
    bool openTeamAsDetail(const QString &teamId)
    {
        m_page->toggleSelection(*core::parseUuid(teamId));
        return QTest::qWaitFor([&] {
            return m_page->detailSection() && !m_page->detailSection()->memberRows().isEmpty() &&
                   !m_page->detailSection()->progressIndicator();
        }, 10000);
    }

private slots:
    void init()
    {
        // The backend has to start first, since the host name and the state used below come from
        // it.
        QVERIFY(startBackend());
        qputenv("TOLVU_API_HOST", m_backend->host().toUtf8());
        m_store = std::make_unique<TemporaryStore>();
        m_alice = m_state->addUser(u"alice@example.com"_s, u"Alice"_s, u"Archer"_s, u"user_alice"_s);
        // Bob has neither first nor last name, which lets the tests see a row fall back to the
        // e-mail address.
        m_bob = m_state->addUser(u"bob@example.com"_s, QString(), QString(), u"user_bob"_s);
        // m_auth is one object shared by all tests, so it is set again here;
        // signedOut_showsOnlyTheSignInLine() clears its user.
        m_auth.userId = m_alice;
        m_auth.state.reset();
        m_tokens.state = m_state.get();
        m_tokens.auth = &m_auth;
        m_service = std::make_unique<OrganizationService>(&m_auth, &m_tokens, nullptr, &m_scheduler);
        // The service needs its model context before it can load the organizations stored locally.
        m_service->setModelContext(&m_store->context);
        m_service->loadLocalOrganizations();
    }

    void cleanup()
    {
        // startBackend() may have failed in init(), in which case there is no backend to ask.
        // Otherwise, rule violations the backend recorded fail the test even when its own checks
        // passed.
        if (m_backend)
            QVERIFY2(m_backend->violations().isEmpty(), qPrintable(m_backend->violations().join(u'\n')));
        // Torn down from user to used: the page holds a pointer to the service, and the service
        // one to the store's context.
        m_page.reset();
        m_service.reset();
        m_store.reset();
        stopBackend();
        qunsetenv("TOLVU_API_HOST");
    }

    void signedOut_showsOnlyTheSignInLine()
    {
        // The user is cleared before the page is built, so the page starts out signed out.
        m_auth.userId.reset();
        showPage();
        screenshot(m_page.get(), u"teams-signed-out"_s);
        QVERIFY(m_page->signInLine());
        QCOMPARE(m_page->signInLine()->text(), u"Sign in to create or join teams"_s);
        QVERIFY(!m_page->createButton());
        QVERIFY(!m_page->detailSection());
        // The fetch still runs on appearance; without a session it sends nothing.
        QVERIFY(QTest::qWaitFor([&] { return m_service->error().has_value(); }, 10000));
    }

    void noTeams_showsCreateButton()
    {
        showPage();
        QVERIFY(QTest::qWaitFor([&] { return !m_service->isLoading(); }, 10000));
        screenshot(m_page.get(), u"teams-none"_s);
        QVERIFY(m_page->noTeamsLine());
        QCOMPARE(m_page->noTeamsLine()->text(), u"No teams yet"_s);
        QVERIFY(m_page->createButton());
        QCOMPARE(m_page->createButton()->text(), u"Create Team"_s);
    }

    void ownerView_offersInviteDeleteAndRoleMenus()
    {
        const QString teamId = addTeam(u"Writers"_s, m_alice);
        addMember(teamId, m_bob, u"member"_s);
        showPage();
        QVERIFY(QTest::qWaitFor([&] { return m_page->teamRows().size() == 1; }, 10000));
        QVERIFY(openTeamAsDetail(teamId));
        TeamDetailSection *detail = m_page->detailSection();
        screenshot(m_page.get(), u"teams-owner"_s);
        QCOMPARE(m_page->teamRows().first()->chevronSymbol(), u"chevron.down"_s);
        QCOMPARE(detail->roleBadge()->text(), u"Owner"_s);
        QVERIFY(detail->inviteButton());
        QVERIFY(detail->deleteButton());
        QVERIFY(!detail->leaveButton());
        QCOMPARE(detail->memberRows().size(), 2);
        // Rows are told apart by user id, so the test does not depend on the order in which
        // members are listed.
        for (MemberRow *row : detail->memberRows()) {
            if (row->member()->userId() == m_alice) {
                // The viewer's own row has no menu, not even for the owner.
                QVERIFY(!row->menuButton());
                QCOMPARE(row->firstLine(), u"Alice Archer"_s);
                QCOMPARE(row->secondLine(), u"alice@example.com"_s);
            } else {
                QCOMPARE(menuTexts(row), (QStringList{u"Admin"_s, u"Member"_s, u"Guest"_s, u"-"_s, u"Remove"_s}));
                // Without a name the address moves up to the first line, and the second stays
                // empty instead of repeating it.
                QCOMPARE(row->firstLine(), u"bob@example.com"_s);
                QCOMPARE(row->secondLine(), QString());
            }
        }
        // This only opens the question. Closing it again leaves the team in place for the tap
        // below.
        detail->confirmDelete();
        QCOMPARE(detail->deleteConfirmation()->windowTitle(), u"Delete Team?"_s);
        QCOMPARE(detail->deleteConfirmation()->text(),
                 u"This will permanently delete \"Writers\" and remove all members. This cannot be undone."_s);
        detail->deleteConfirmation()->close();

        // A tap on the open row closes it.
        m_page->teamRows().first()->tap();
        QVERIFY(!m_page->detailSection());
        QCOMPARE(m_page->teamRows().first()->chevronSymbol(), u"chevron.right"_s);
    }

    void ownerChangesRole_badgeAndMenuFollowAtOnce()
    {
        const QString teamId = addTeam(u"Writers"_s, m_alice);
        addMember(teamId, m_bob, u"member"_s);
        showPage();
        QVERIFY(QTest::qWaitFor([&] { return m_page->teamRows().size() == 1; }, 10000));
        QVERIFY(openTeamAsDetail(teamId));
        // Looks Bob's row up afresh on each use, because the rows may be rebuilt when the members
        // change and a kept pointer could dangle. It returns null while no such row exists, which
        // the wait below allows for.
        const auto bobRow = [&]() -> MemberRow * {
            for (MemberRow *row : m_page->detailSection()->memberRows())
                if (row->member()->userId() == m_bob)
                    return row;
            return nullptr;
        };
        QVERIFY(bobRow());
        QCOMPARE(bobRow()->badgeText(), u"Member"_s);
        // The action is found by its object name, the lower-case role text, and not by the label
        // "Admin".
        bobRow()->menu()->findChild<QAction *>(u"admin"_s)->trigger();
        QVERIFY(QTest::qWaitFor([&] { return bobRow() && bobRow()->badgeText() == u"Admin"_s; }, 10000));
        QStringList ticked;
        for (const QAction *action : bobRow()->menu()->actions())
            if (action->isChecked())
                ticked.append(action->text());
        // Exactly one role may be ticked, so the tick must have moved away from Member.
        QCOMPARE(ticked, QStringList{u"Admin"_s});
        // Asks the backend as well, since a badge changed only on the client would pass the checks
        // above.
        QCOMPARE(m_state->team(teamId)->members.value(m_bob), u"admin"_s);
    }

    void longName_isElidedAndKeepsTheControlsInView()
    {
        // Eleven letters repeated 18 times make 198, far more than fits in a page 700 pixels wide.
        const QString longName = QString(u"Bartholomew"_s).repeated(18);
        const QString carol = m_state->addUser(u"carol@example.com"_s, longName, u"Long"_s, u"user_carol"_s);
        const QString teamId = addTeam(u"Writers"_s, m_alice);
        addMember(teamId, carol, u"member"_s);
        showPage();
        QVERIFY(QTest::qWaitFor([&] { return m_page->teamRows().size() == 1; }, 10000));
        QVERIFY(openTeamAsDetail(teamId));
        MemberRow *row = nullptr;
        for (MemberRow *candidate : m_page->detailSection()->memberRows())
            if (candidate->member()->userId() == carol)
                row = candidate;
        QVERIFY(row);
        // firstLine() keeps the whole name; only the label shortens what it shows.
        QVERIFY(row->firstLine().size() > 190);
        QVERIFY(row->menuButton());
        // Retries because the button is shown only once layout and events have been processed.
        QTRY_VERIFY(row->menuButton()->isVisible());
        // The badge and the menu lie inside the row, and the row inside the page.
        const QRect inPage(row->mapTo(m_page.get(), QPoint()), row->size());
        QVERIFY2(m_page->rect().contains(inPage), qPrintable(u"row %1 wide"_s.arg(row->width())));
        QVERIFY(row->rect().contains(row->menuButton()->geometry()));
        const theme::ui::LineLimitedLabel *first = row->firstLineLabel();
        QVERIFY(first);
        // The shown text must differ from the full one, end in an ellipsis in either spelling and
        // fit the label's width. Together these rule out a name that is merely clipped at the
        // edge.
        QVERIFY2(first->text() != first->fullText(), qPrintable(first->text()));
        QVERIFY(first->text().endsWith(QChar(0x2026)) || first->text().endsWith(u"..."_s));
        QVERIFY(first->fontMetrics().horizontalAdvance(first->text()) <= first->width());
        screenshot(m_page.get(), u"teams-long-name"_s);
    }

    void memberView_offersOnlyLeave()
    {
        // Bob owns the team here, so Alice looks at it as a plain member.
        const QString teamId = addTeam(u"Writers"_s, m_bob);
        addMember(teamId, m_alice, u"member"_s);
        showPage();
        QVERIFY(QTest::qWaitFor([&] { return m_page->teamRows().size() == 1; }, 10000));
        QVERIFY(openTeamAsDetail(teamId));
        TeamDetailSection *detail = m_page->detailSection();
        screenshot(m_page.get(), u"teams-member"_s);
        QCOMPARE(detail->roleBadge()->text(), u"Member"_s);
        QVERIFY(!detail->inviteButton());
        QVERIFY(!detail->deleteButton());
        QVERIFY(detail->leaveButton());
        for (MemberRow *row : detail->memberRows())
            QVERIFY(!row->menuButton());

        detail->confirmLeave();
        QCOMPARE(detail->leaveConfirmation()->text(),
                 u"You will lose access to all content in \"Writers\". This cannot be undone."_s);
        detail->leaveConfirmation()->close();
        // Leaves directly, without going through the question closed above. The next two checks
        // run before any reply is handled, so they show that the button is locked as soon as the
        // request starts.
        detail->leaveTeam();
        QVERIFY(detail->isProcessing());
        QVERIFY(!detail->leaveButton()->isEnabled());
        QVERIFY(QTest::qWaitFor([&] { return m_service->organizations().isEmpty(); }, 10000));
        QVERIFY(!m_page->detailSection());
        QVERIFY(m_page->noTeamsLine());
        // The selection outlives the team. The section goes away because the team is no longer
        // listed, not because the id was cleared.
        QVERIFY(m_page->selectedOrgId());
    }

    void switchingTeams_loadsTheOtherTeam()
    {
        const QString first = addTeam(u"Alpha"_s, m_alice);
        const QString second = addTeam(u"Beta"_s, m_bob);
        addMember(second, m_alice, u"guest"_s);
        showPage();
        QVERIFY(QTest::qWaitFor([&] { return m_page->teamRows().size() == 2; }, 10000));
        QVERIFY(openTeamAsDetail(first));
        QCOMPARE(m_page->detailSection()->viewerRole(), model::TeamRole::owner);
        // Called directly instead of through openTeamAsDetail(), whose wait would skip the moment
        // before Beta's members have loaded.
        m_page->toggleSelection(*core::parseUuid(second));
        // Until Beta's members arrive no role is taken from Alpha's list.
        QCOMPARE(m_page->detailSection()->viewerRole(), std::nullopt);
        QVERIFY(!m_page->detailSection()->deleteButton());
        // Alice is owner in Alpha but guest in Beta, so a role carried over from the first team
        // would show up here.
        QVERIFY(QTest::qWaitFor([&] { return m_page->detailSection()->viewerRole() == model::TeamRole::guest; }, 10000));
        QVERIFY(!m_page->detailSection()->deleteButton());
    }

    void createSheet_trimsAndEnables()
    {
        showPage();
        m_page->openCreateSheet();
        CreateTeamSheet *sheet = m_page->createSheet();
        QVERIFY(sheet);
        QVERIFY(!sheet->createButton()->isEnabled());
        // A name of nothing but spaces, tabs and line breaks counts as empty.
        sheet->setName(u"  \n\t "_s);
        QVERIFY(!sheet->createButton()->isEnabled());
        sheet->setName(u"  Writers \n"_s);
        QVERIFY(sheet->createButton()->isEnabled());
        screenshot(sheet, u"teams-create-sheet"_s);
        // The sheet may be deleted once the team is created. The guarded pointer then turns null,
        // and the wait accepts either that or a hidden sheet.
        QPointer<CreateTeamSheet> watched(sheet);
        QTest::keyClick(sheet->nameField(), Qt::Key_Return);
        QVERIFY(QTest::qWaitFor([&] { return !watched || !watched->isVisible(); }, 10000));
        QVERIFY(QTest::qWaitFor([&] { return m_service->organizations().size() == 1; }, 10000));
        // "  Writers \n" was entered, so the name is trimmed before it is sent.
        QCOMPARE(m_service->organizations().first()->name(), u"Writers"_s);
        // The new team is not opened.
        QVERIFY(!m_page->selectedOrgId());
    }

    void createSheet_showsFailure()
    {
        // The scripted reply must be in place before createTeam() sends the request.
        m_backend->scriptRoute("POST", u"/api/organizations"_s, {ScriptedReply::reply(409, "{\"error\":\"Taken\"}")});
        CreateTeamSheet sheet(m_service.get());
        sheet.setName(u"Writers"_s);
        sheet.createTeam();
        QVERIFY(sheet.isCreating());
        QVERIFY(!sheet.createButton()->isEnabled());
        QVERIFY(QTest::qWaitFor([&] { return !sheet.isCreating(); }, 10000));
        // The message is a fixed prefix followed by the reply body as received, not just the value
        // of its error field.
        QCOMPARE(sheet.error(), u"Failed to create team: {\"error\":\"Taken\"}"_s);
        QCOMPARE(sheet.errorLabel()->text(), *sheet.error());
        // A failed attempt keeps the name, so the user can try again without retyping it.
        QCOMPARE(sheet.name(), u"Writers"_s);
    }

    void inviteSheet_trimsEnablesAndKeepsRole()
    {
        const QString teamId = addTeam(u"Writers"_s, m_alice);
        // No page is shown in this test to start a fetch, so the service is made to load the team
        // explicitly.
        QVERIFY(fetched());
        InviteMemberSheet sheet(*core::parseUuid(teamId), u"Writers"_s, m_service.get());
        sheet.show();
        QCOMPARE(sheet.titleLabel()->text(), u"Invite to Writers"_s);
        QCOMPARE(sheet.role(), model::TeamRole::member);
        QVERIFY(!sheet.inviteButton()->isEnabled());
        sheet.setEmail(u" \n "_s);
        QVERIFY(!sheet.inviteButton()->isEnabled());
        sheet.setEmail(u"  carol@example.com "_s);
        sheet.roleButton(model::TeamRole::guest)->click();
        QCOMPARE(sheet.role(), model::TeamRole::guest);
        screenshot(&sheet, u"teams-invite-sheet"_s);
        sheet.sendInvite();
        QVERIFY(QTest::qWaitFor([&] { return sheet.success(); }, 10000));
        QVERIFY(sheet.successLabel()->isVisible());
        // Success clears the address but keeps the chosen role, ready for inviting the next
        // person.
        QCOMPARE(sheet.email(), QString());
        QCOMPARE(sheet.role(), model::TeamRole::guest);
        // The quotes are part of the searched text, so an address sent with its surrounding spaces
        // would not match.
        const QByteArray body = m_backend->log(TestBackend::LogEntry::Kind::Request).last().data;
        QVERIFY2(body.contains("\"carol@example.com\"") && body.contains("\"guest\""), body.constData());

        m_backend->scriptRoute("POST", u"/api/organizations/"_s, {ScriptedReply::reply(403, "{\"error\":\"No\"}")});
        sheet.setEmail(u"dave@example.com"_s);
        sheet.sendInvite();
        // The success of the first invitation is withdrawn as soon as the second one starts,
        // before its reply is known.
        QVERIFY(!sheet.success());
        QVERIFY(QTest::qWaitFor([&] { return sheet.error().has_value(); }, 10000));
        QCOMPARE(*sheet.error(), u"Failed to invite: {\"error\":\"No\"}"_s);
        QCOMPARE(sheet.email(), u"dave@example.com"_s);
    }
};

// Builds a full QApplication, which the widgets need.
QTEST_MAIN(TestTeamPages)
#include "tst_teampages.moc"
