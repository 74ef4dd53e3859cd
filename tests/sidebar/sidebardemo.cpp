// Shows the sidebar over a sample store (nested workspaces, icons, an invitation, shared items and a
// team) for a given number of seconds, so it can be looked at or captured.
#include "sidebarfixture.h"

#include <model/accessgrant.h>
#include <model/teammember.h>
#include <sidebar/sidebarmodel.h>
#include <sidebar/sidebarview.h>
#include <core/uuid.h>
#include <theme/thememanager.h>
#include <theme/ui/themeapplier.h>

#include <QApplication>
#include <QTimer>
#include <QTreeView>

using namespace tolvu;
using namespace tolvu::sidebar;
using namespace tolvu::sidebar::testing;
using namespace Qt::StringLiterals;

// Fills the store first, refreshes, then builds the view on top and runs until the timer quits.
// The view is declared after the fixture and fakes it points to, so it is destroyed before them.
int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    // Without an argument the window stays for 30 seconds. Text that is not a number converts to
    // 0, which quits as soon as the event loop runs.
    const int seconds = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 30;
    theme::ThemeManager themeManager;
    theme::ui::ThemeApplier applier(&themeManager);

    SidebarFixture f;
    f.signIn();
    // Builds a document with four unchecked task cards. The comma goes before each card except the
    // first, keeping the JSON array valid.
    QByteArray tasks = "{\"type\":\"doc\",\"content\":[";
    for (int i = 0; i < 4; ++i) {
        tasks += QByteArray(i ? "," : "") + "{\"type\":\"taskCard\",\"attrs\":{\"checked\":false},\"content\":"
                 "[{\"type\":\"taskCardTitle\",\"content\":[{\"type\":\"text\",\"text\":\"t\"}]}]}";
    }
    tasks += "]}";

    // The number after each name counts up among siblings: Work is 0 and Personal 1 at the top
    // level, while Launch plan is 0 and Research 1 inside Projects.
    model::Workspace *work = f.workspace(u"Work"_s, 0, nullptr, u"briefcase"_s, u"systemBlue"_s);
    model::Workspace *projects = f.workspace(u"Projects"_s, 0, work, u"🚀"_s, u"systemOrange"_s);
    f.workspace(u"Launch plan"_s, 0, projects, u"flag"_s, u"systemRed"_s);
    f.workspace(u"Research"_s, 1, projects, u"magnifyingglass"_s, u"systemPurple"_s);
    f.workspace(u"Meetings"_s, 1, work, u"calendar"_s, u"systemGreen"_s);
    model::Workspace *home = f.workspace(u"Personal"_s, 1, nullptr, u"🏡"_s, u"systemTeal"_s);
    f.workspace(u"Recipes"_s, 0, home, u"fork.knife"_s, u"#FF9500"_s);
    // An empty name shows how the sidebar presents an untitled workspace.
    f.workspace(QString(), 2, nullptr, u"folder"_s, u"systemIndigo"_s);
    // Only the first note gets the task document; the others have no content.
    for (int i = 0; i < 3; ++i)
        f.document(u"Note "_s + QString::number(i), work, i == 0 ? std::optional<QByteArray>(tasks) : std::nullopt);
    f.document(u"Roadmap"_s, projects);
    model::Workspace *shared = f.workspace(u"Design system"_s, 3, nullptr, u"paintbrush"_s, u"systemPink"_s);
    // An owner other than "me" together with a grant for "me" makes this a shared item. The
    // document below is set up the same way.
    shared->setOwnerId(u"someone"_s);
    f.context.insert(new model::AccessGrant(shared->id(), u"workspace"_s, u"me"_s, u"user"_s, u"editor"_s, u"x"_s));
    model::Document *sharedDoc = f.document(u"Quarterly review"_s);
    sharedDoc->setOwnerId(u"someone"_s);
    f.context.insert(new model::AccessGrant(sharedDoc->id(), u"document"_s, u"me"_s, u"user"_s, u"viewer"_s, u"x"_s));
    auto *team = new model::Organization(u"Acme team"_s, u"me"_s);
    f.context.insert(team);
    auto *member = new model::TeamMember(team->id(), u"me"_s, u"me@example.com"_s, u"Me"_s, model::TeamRole::owner);
    f.context.insert(member);
    model::Workspace *teamSpace = f.workspace(u"Team wiki"_s, 0, nullptr, u"book"_s, u"systemYellow"_s);
    teamSpace->setOwnerType(u"organization"_s);
    // The workspace is tied to the team by the team's id in lower-case text, along with the owner
    // type set above.
    teamSpace->setOwnerId(core::uuidTextLower(team->id()));
    // Comes after all inserts, so the refresh covers the complete sample.
    f.refresh();

    FakeSharing sharing;
    sharing.holdAnswers = true;
    model::PendingInvitation invitation;
    invitation.id = u"inv"_s;
    invitation.resourceType = u"workspace"_s;
    invitation.role = u"commenter"_s;
    invitation.resourceTitle = u"Marketing"_s;
    invitation.invitedByName = u"Dana"_s;
    sharing.pending.append(invitation);
    FakeOrganizations orgs;
    // The fake lists the same object that was inserted into the store, so both refer to one team
    // and one id.
    orgs.teams.append(team);

    SidebarView view(&f.manager, &f.store, f.preferences.get());
    view.setAuthManager(&f.auth);
    view.setSharingService(&sharing);
    view.setOrganizationService(&orgs);
    // Projects lies inside Work, so the demo opens with a nested row selected.
    view.setSelection(SidebarItemType::workspace(projects->id()));
    view.resize(280, 860);
    view.move(20, 20);
    view.setWindowTitle(u"Sidebar"_s);
    view.show();
    // The timer takes milliseconds, so the default of 30 becomes 30000. It fires only once exec()
    // is running.
    QTimer::singleShot(seconds * 1000, &app, &QApplication::quit);
    return app.exec();
}
