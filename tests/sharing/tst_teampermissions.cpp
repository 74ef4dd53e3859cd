/*
 * Checks the rules that decide what a viewer may do in a team, using plain model objects with no
 * store, service or widgets. Each data row follows one path: role text becomes a membership,
 * viewerRole() finds the viewer's role in the member list, and teamPermissions() and
 * canManageMember() turn that role into what is offered.
 */
#include <model/teammember.h>
#include <sharing/teampermissions.h>

#include <QTest>

using namespace tolvu;
using namespace tolvu::sharing;
using namespace Qt::StringLiterals;

class TestTeamPermissions final : public QObject
{
    Q_OBJECT

private slots:
    // What a viewer whose membership row holds roleText is offered; empty text: no membership.
    void permissions_data()
    {
        QTest::addColumn<QString>("roleText");
        QTest::addColumn<QString>("badge");
        QTest::addColumn<bool>("invite");
        QTest::addColumn<bool>("leave");
        QTest::addColumn<bool>("deleteTeam");
        QTest::addColumn<bool>("menus");
        QTest::addColumn<bool>("roleChoices");
        // The owner is the one role that may delete the team and change roles, and the one that
        // cannot leave.
        QTest::newRow("owner") << u"owner"_s << u"Owner"_s << true << false << true << true << true;
        // An admin gets the member menus but no role choices, which is why the two are separate
        // columns.
        QTest::newRow("admin") << u"admin"_s << u"Admin"_s << true << true << false << true << false;
        QTest::newRow("member") << u"member"_s << u"Member"_s << false << true << false << false << false;
        QTest::newRow("guest") << u"guest"_s << u"Guest"_s << false << true << false << false << false;
        // With no membership there is no role and hence no badge, yet leaving is still offered.
        QTest::newRow("none") << QString() << QString() << false << true << false << false << false;
        // Unrecognized text is treated as member, so it grants neither invitations nor menus.
        QTest::newRow("unknown text") << u"viewer"_s << u"Member"_s << false << true << false << false << false;
    }

    void permissions()
    {
        QFETCH(QString, roleText);
        QFETCH(QString, badge);
        QFETCH(bool, invite);
        QFETCH(bool, leave);
        QFETCH(bool, deleteTeam);
        QFETCH(bool, menus);
        QFETCH(bool, roleChoices);
        const QUuid team = QUuid::createUuid();
        model::TeamMember self(team, u"me"_s, u"me@example.com"_s, std::nullopt, model::TeamRole::member);
        // Set as text after construction because the constructor takes a TeamRole, which could not
        // express "viewer".
        self.setRole(roleText);
        // Rows of another team never count.
        model::TeamMember elsewhere(QUuid::createUuid(), u"me"_s, u"me@example.com"_s, std::nullopt, model::TeamRole::owner);
        // The same user owns another team. If the team id were ignored, the "none" row would come
        // out as owner.
        QList<model::TeamMember *> members{&elsewhere};
        if (!roleText.isEmpty())
            members.append(&self);
        const std::optional<model::TeamRole> role = viewerRole(members, team, u"me"_s);
        QCOMPARE(role ? teamRoleLabel(*role) : QString(), badge);
        const TeamPermissions offered = teamPermissions(role);
        QCOMPARE(offered.showsRoleBadge, !badge.isEmpty());
        QCOMPARE(offered.canInvite, invite);
        QCOMPARE(offered.canLeave, leave);
        QCOMPARE(offered.canDelete, deleteTeam);
        QCOMPARE(offered.canManageMembers, menus);
        QCOMPARE(offered.canChangeRoles, roleChoices);
        // The menu of other members' rows, never on the viewer's own row or the owner's.
        QCOMPARE(canManageMember(role, u"me"_s, u"other"_s, model::TeamRole::member), menus);
        QCOMPARE(canManageMember(role, u"me"_s, u"other"_s, model::TeamRole::admin), menus);
        QVERIFY(!canManageMember(role, u"me"_s, u"me"_s, model::TeamRole::member));
        // The owner's row stays closed to every role, so even an owner viewer cannot manage it.
        QVERIFY(!canManageMember(role, u"me"_s, u"other"_s, model::TeamRole::owner));
    }

    void nobodySignedIn_hasNoRole()
    {
        const QUuid team = QUuid::createUuid();
        model::TeamMember self(team, u"me"_s, u"me@example.com"_s, std::nullopt, model::TeamRole::owner);
        QCOMPARE(viewerRole({&self}, team, std::nullopt), std::nullopt);
        // Passing the owner role is not enough: without a signed-in user nothing can be managed.
        QVERIFY(!canManageMember(model::TeamRole::owner, std::nullopt, u"other"_s, model::TeamRole::member));
    }
};

// Nothing here draws, so the test runs without a GUI application.
QTEST_GUILESS_MAIN(TestTeamPermissions)
#include "tst_teampermissions.moc"
