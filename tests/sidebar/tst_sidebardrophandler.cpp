// Drops on All Documents, workspace rows and team rows: who may change owners, the alerts, the
// moves and the messages each accepted move sends; plus owner rules and the team row.
#include "../support/documentmanagerrig.h"

#include <sidebar/ownershiprules.h>
#include <sidebar/sidebardrophandler.h>
#include <sidebar/teamsidebarrow.h>

#include <core/clock.h>
#include <core/log.h>
#include <core/uuid.h>
#include <lifecycle/documentmanager.h>
#include <model/accessgrant.h>
#include <model/document.h>
#include <model/documentstore.h>
#include <model/modelcontext.h>
#include <model/organization.h>
#include <model/teammember.h>
#include <model/workspace.h>

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

using namespace tolvu;
using namespace Qt::StringLiterals;
using model::Document;
using model::Workspace;
using sidebar::DropAlert;
using sidebar::SidebarDragItem;
using sidebar::SidebarDragItems;
using sidebar::SidebarDropTarget;

namespace {

// Answers confirmations from a script ("yes"/"no", yes once it runs out), or keeps them for later.
class FakePresenter final : public sidebar::DropAlertPresenter
{
public:
    // Used up from the front, one entry for each question answered at once. Any entry other than
    // "yes" counts as a refusal.
    QStringList answers;
    // When set, confirm() returns without an answer, and the test decides when the callback runs.
    // That opens a gap in which the model can change or a second question can be queued.
    bool deferred = false;
    // Questions and plain notices share this list, so titles() shows the order in which the user
    // would have met them.
    QList<DropAlert> shown;
    // Take a callback out of the list before calling it, as the tests do with takeFirst(): an
    // answer can bring up the next question, which is appended here while the call is still
    // running.
    QList<std::function<void(bool)>> waiting;

    void confirm(const DropAlert &alert, std::function<void(bool)> answer) override
    {
        // Recorded before the answer is given, because the answer can lead straight to the next
        // question, which must come later in the list.
        shown.append(alert);
        if (deferred) {
            waiting.append(std::move(answer));
            return;
        }
        // The isEmpty() test comes first since takeFirst() must not run on an empty list. The
        // entry is taken before the callback starts, so a question raised inside it meets the next
        // entry of the script.
        answer(answers.isEmpty() || answers.takeFirst() == u"yes");
    }
    void inform(const DropAlert &alert) override { shown.append(alert); }
    QStringList titles() const
    {
        QStringList result;
        for (const DropAlert &alert : shown)
            result.append(alert.title);
        return result;
    }
};

} // namespace

// QObject has to be the first base for moc. The rig supplies the context, the manager, the fake
// sign-in and the recorded events that the tests use under their m_ names.
class TestSidebarDrops final : public QObject, private testsupport::DocumentManagerRig
{
    Q_OBJECT

private slots:
    // Qt Test calls init() and cleanup() around each test function and around each row of its
    // data, so a drop in one row cannot disturb the next.
    void init();
    void cleanup();

    void drop_table_data();
    void drop_table();

    void alertTexts_data();
    void alertTexts();
    void teamDrop_twoConfirmations_eachActsOnItsOwnList();
    void permissionDenied_namesTheTeamLackingTheRight_data();
    void permissionDenied_namesTheTeamLackingTheRight();
    void workspaceDrop_onlyUnknownIds_refusedWithoutRefresh();
    void workspaceDrop_transferConfirmedAfterTreeChanged_neverMakesCycle();
    void isDescendant_cycleInParents_ends();
    void reassignOwnership_cycleInChildren_visitsEachOnce();

    void messageBoxPresenter_answersWithTheClickedButton_data();
    void messageBoxPresenter_answersWithTheClickedButton();

    void mayChangeOwner_data();
    void mayChangeOwner();
    void teamRow_roleTable_data();
    void teamRow_roleTable();
    void teamRow_documentCount();
    void teamRow_createWorkspaceInTeam_numbersAfterTeamRoots();

private:
    Document *addDocument(const QString &label, Workspace *workspace, const QString &ownerType,
                          const std::optional<QString> &ownerId);
    Workspace *addWorkspace(const QString &label, Workspace *parent, const QString &ownerType,
                            const std::optional<QString> &ownerId);
    // An unknown label gives a null id, as value() falls back to a default-made QUuid.
    QUuid idOf(const QString &label) const { return m_ids.value(label); }
    QString ownerText(const std::optional<QString> &id, const QString &type) const;
    QString stateOf(const QString &label) const;
    void setRoles(const QString &roles);
    SidebarDropTarget targetFrom(const QString &text) const;
    SidebarDragItems itemsFrom(const QStringList &texts) const;

    std::unique_ptr<model::DocumentStore> m_store;
    std::unique_ptr<FakePresenter> m_presenter;
    // The handler works with raw pointers to the store and the presenter. It is declared after
    // both, so it is destroyed before them, and cleanup() keeps to that order too.
    std::unique_ptr<sidebar::SidebarDropHandler> m_handler;
    // Label to id, the opposite direction of m_labels, which turns ids back into labels.
    QHash<QString, QUuid> m_ids;
    QUuid m_alpha;
    QUuid m_beta;
};

// The world of every test: user "me", another user "bob", teams Alpha and Beta.
//   Mine (me) > MineChild (me); MyDoc in Mine          Mine2 (me) holds Direct (direct grant)
//   SharedWs (me, shared) holds Inherited (grant inherited from SharedWs)
//   Bobs (bob) holds BobDoc; Mixed (me) holds BobDoc2 (bob)
//   AlphaWs (Alpha) > AlphaSub (Alpha); AlphaDoc in AlphaWs, AlphaSubDoc in AlphaSub
//   BetaWs (Beta) holds BetaDoc; loose: Loose (no owner), AlphaLoose (Alpha)
void TestSidebarDrops::init()
{
    QVERIFY(startRig());
    // The test object lives through all rows, while the ids are made anew with each world; entries
    // left from the previous row would point to items that are gone.
    m_ids.clear();
    m_auth->userId = QStringLiteral("me");

    auto *alpha = new model::Organization(QStringLiteral("Alpha"), QStringLiteral("me"));
    auto *beta = new model::Organization(QStringLiteral("Beta"), QStringLiteral("bob"));
    m_ctx->insert(alpha);
    m_ctx->insert(beta);
    m_alpha = alpha->id();
    m_beta = beta->id();
    // A team owns an item through its id as lower-case text in the owner field, next to the owner
    // type "organization".
    const QString alphaText = core::uuidTextLower(m_alpha);
    const QString betaText = core::uuidTextLower(m_beta);
    const QString user = QStringLiteral("user");
    const QString org = QStringLiteral("organization");
    const QString me = QStringLiteral("me");
    const QString bob = QStringLiteral("bob");

    // Parents are made before their children, because the parent is passed on construction.
    Workspace *mine = addWorkspace(QStringLiteral("Mine"), nullptr, user, me);
    addWorkspace(QStringLiteral("MineChild"), mine, user, me);
    Workspace *mine2 = addWorkspace(QStringLiteral("Mine2"), nullptr, user, me);
    Workspace *sharedWs = addWorkspace(QStringLiteral("SharedWs"), nullptr, user, me);
    Workspace *bobs = addWorkspace(QStringLiteral("Bobs"), nullptr, user, bob);
    Workspace *mixed = addWorkspace(QStringLiteral("Mixed"), nullptr, user, me);
    Workspace *alphaWs = addWorkspace(QStringLiteral("AlphaWs"), nullptr, org, alphaText);
    Workspace *alphaSub = addWorkspace(QStringLiteral("AlphaSub"), alphaWs, org, alphaText);
    Workspace *betaWs = addWorkspace(QStringLiteral("BetaWs"), nullptr, org, betaText);

    addDocument(QStringLiteral("MyDoc"), mine, user, me);
    Document *direct = addDocument(QStringLiteral("Direct"), mine2, user, me);
    Document *inherited = addDocument(QStringLiteral("Inherited"), sharedWs, user, me);
    addDocument(QStringLiteral("BobDoc"), bobs, user, bob);
    addDocument(QStringLiteral("BobDoc2"), mixed, user, bob);
    addDocument(QStringLiteral("AlphaDoc"), alphaWs, org, alphaText);
    addDocument(QStringLiteral("AlphaSubDoc"), alphaSub, org, alphaText);
    addDocument(QStringLiteral("BetaDoc"), betaWs, org, betaText);
    // The type is "user" but there is no id, which is what ownerless means here; stateOf() shows
    // it as "user:-@-".
    addDocument(QStringLiteral("Loose"), nullptr, user, std::nullopt);
    addDocument(QStringLiteral("AlphaLoose"), nullptr, org, alphaText);

    // Carol gets editor rights on the resource. With a workspace in inheritedFrom the grant counts
    // as inherited, with nullopt it is a direct share.
    const auto grant = [this](const QUuid &resource, const char *type, std::optional<QUuid> inheritedFrom) {
        auto *g = new model::AccessGrant(resource, QLatin1String(type), QStringLiteral("carol"), QStringLiteral("user"),
                                         QStringLiteral("editor"), QStringLiteral("me"));
        g->setInheritedFromWorkspaceId(inheritedFrom);
        m_ctx->insert(g);
    };
    grant(sharedWs->id(), "workspace", std::nullopt);
    // The source named here is what makes a move of Inherited ask about access first. Direct gets
    // a grant without a source and moves unasked.
    grant(inherited->id(), "document", sharedWs->id());
    grant(direct->id(), "document", std::nullopt);
    // The world is saved before the store reads it for the first time.
    QVERIFY(m_ctx->save().ok());

    m_store = std::make_unique<model::DocumentStore>();
    m_store->setModelContext(m_ctx.get());
    m_store->refresh(); // sign-in unresolved: every item is listed
    m_presenter = std::make_unique<FakePresenter>();
    m_handler = std::make_unique<sidebar::SidebarDropHandler>(m_manager.get(), m_store.get(), m_auth.get(),
                                                              m_presenter.get());
}

void TestSidebarDrops::cleanup()
{
    // Taken down from user to used: the handler points to the presenter, to the store and to the
    // rig's manager and sign-in, so it goes first and the rig last.
    m_handler.reset();
    m_presenter.reset();
    m_store.reset();
    stopRig();
}

Document *TestSidebarDrops::addDocument(const QString &label, Workspace *workspace, const QString &ownerType,
                                        const std::optional<QString> &ownerId)
{
    auto *document = new Document(label, QString(), std::nullopt, QString(), workspace);
    document->setOwnerType(ownerType);
    document->setOwnerId(ownerId);
    m_ctx->insert(document);
    // Both directions are filled in here: m_labels names the item in expected messages and places,
    // m_ids finds it for drops and checks.
    m_labels.insert(document->id(), label);
    m_ids.insert(label, document->id());
    return document;
}

Workspace *TestSidebarDrops::addWorkspace(const QString &label, Workspace *parent, const QString &ownerType,
                                          const std::optional<QString> &ownerId)
{
    auto *workspace = new Workspace(label, QStringLiteral("folder"), QStringLiteral("systemBlue"), parent);
    workspace->setOwnerType(ownerType);
    workspace->setOwnerId(ownerId);
    // The one subtracted is the new workspace itself, which was given its parent by the
    // constructor: the first child gets 1 - 1 = 0. Root workspaces get 0 throughout, which matters
    // to the test that numbers a new team workspace.
    workspace->setSortOrder(parent ? int(parent->children().size()) - 1 : 0);
    m_ctx->insert(workspace);
    m_labels.insert(workspace->id(), label);
    m_ids.insert(label, workspace->id());
    return workspace;
}

QString TestSidebarDrops::ownerText(const std::optional<QString> &id, const QString &type) const
{
    QString who = id.value_or(QStringLiteral("-"));
    // A team is recognized by the exact lower-case text of its id. An id written in another
    // spelling would stay as it is and make the comparison fail. The owner type is put in front
    // separately, so a team id left under the type "user" would show as "user:Alpha".
    if (id == core::uuidTextLower(m_alpha))
        who = QStringLiteral("Alpha");
    else if (id == core::uuidTextLower(m_beta))
        who = QStringLiteral("Beta");
    return (type == u"organization" ? QStringLiteral("org:") : type + u':') + who;
}

// "owner@place": the owner, then the workspace of a document or the parent of a workspace ("-": none).
QString TestSidebarDrops::stateOf(const QString &label) const
{
    const QUuid id = idOf(label);
    // Documents are tried first, then workspaces. MyDoc starts as "user:me@Mine", AlphaSub as
    // "org:Alpha@AlphaWs".
    if (const Document *d = m_ctx->firstWithId<Document>(id)) {
        return ownerText(d->ownerId(), d->ownerType()) + u'@'
            + (d->workspace() ? labelOf(d->workspace()->id()) : QStringLiteral("-"));
    }
    const Workspace *w = m_ctx->firstWithId<Workspace>(id);
    // An item in neither table gives a word that fits no expected state, so the comparison fails
    // instead of a null pointer being followed.
    if (!w)
        return QStringLiteral("missing");
    return ownerText(w->ownerId(), w->ownerType()) + u'@'
        + (w->parentWorkspace() ? labelOf(w->parentWorkspace()->id()) : QStringLiteral("-"));
}

// "Alpha=admin,Beta=member"; "signedout" signs the user out.
void TestSidebarDrops::setRoles(const QString &roles)
{
    // An empty text has no parts and adds no membership, which is the case of a user without a
    // role in either team.
    for (const QString &pair : roles.split(u',', Qt::SkipEmptyParts)) {
        if (pair == u"signedout") {
            m_auth->userId.reset();
            continue;
        }
        const QStringList parts = pair.split(u'=');
        const QUuid team = parts.at(0) == u"Alpha" ? m_alpha : m_beta;
        // The member is made with a valid role first and then given the role as text, which lets a
        // row use a role that the enum does not know, such as "boss".
        auto *member = new model::TeamMember(team, QStringLiteral("me"), QStringLiteral("me@example.com"),
                                             std::nullopt, model::TeamRole::member);
        member->setRole(parts.at(1));
        m_ctx->insert(member);
    }
    // Inside a helper QVERIFY marks the test as failed but leaves just the helper; the calling
    // test goes on.
    QVERIFY(m_ctx->save().ok());
}

SidebarDropTarget TestSidebarDrops::targetFrom(const QString &text) const
{
    // Three spellings: "all", "team:Alpha" with the name from position 5, and "ws:Mine" with the
    // label from position 3. Other text becomes a workspace target with a null id.
    if (text == u"all")
        return SidebarDropTarget::allDocuments();
    if (text.startsWith(u"team:"))
        return SidebarDropTarget::team(text.mid(5) == u"Alpha" ? m_alpha : m_beta);
    return SidebarDropTarget::workspace(text.startsWith(u"ws:") ? idOf(text.mid(3)) : QUuid());
}

// "d:Label" / "w:Label"; an unknown label gives a fresh id.
SidebarDragItems TestSidebarDrops::itemsFrom(const QStringList &texts) const
{
    SidebarDragItems items;
    for (const QString &text : texts) {
        const QString label = text.mid(2);
        // The check is needed because idOf() would turn an unknown label into a null id. A fresh
        // id is well formed and simply matches nothing, as with an item deleted elsewhere during
        // the drag.
        const QUuid id = m_ids.contains(label) ? idOf(label) : core::newUuid();
        items.append(SidebarDragItem(text.startsWith(u"d:") ? SidebarDragItem::ItemType::Document
                                                            : SidebarDragItem::ItemType::Workspace,
                                     id));
    }
    return items;
}

void TestSidebarDrops::drop_table_data()
{
    QTest::addColumn<QString>("roles");
    QTest::addColumn<QStringList>("items");
    QTest::addColumn<QString>("target");
    // The script for the presenter. A question without an entry is answered with yes, so an empty
    // list can go with an accepted move.
    QTest::addColumn<QStringList>("answers");
    // What handleDrop() returns. It is true as soon as a question has been asked, so a drop that
    // the user then cancels still counts as accepted.
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QStringList>("alerts");
    // The complete list in order; an extra, missing or misplaced message fails the row.
    QTest::addColumn<QStringList>("messages");
    QTest::addColumn<QStringList>("states"); // "Label=owner@place" after the drop

    // Turns string literals into a QStringList, which keeps the rows short.
    const auto L = [](std::initializer_list<const char *> list) {
        QStringList result;
        for (const char *s : list)
            result.append(QString::fromUtf8(s));
        return result;
    };
    const QStringList none;
    const QStringList denied = L({"Permission Denied"});

    // All Documents
    QTest::newRow("all: own document leaves its workspace, owner kept")
        << "" << L({"d:MyDoc"}) << "all" << none << true << none << L({"documentUpdated MyDoc"})
        << L({"MyDoc=user:me@-"});
    // The contents are announced before the dropped workspace: the walk reports AlphaDoc, AlphaSub
    // and AlphaSubDoc, and AlphaWs follows last. A transfer on a workspace row reports the dropped
    // workspace first. The tree keeps its shape, with AlphaSub still inside AlphaWs.
    QTest::newRow("all: team workspace taken over by a team admin")
        << "Alpha=admin" << L({"w:AlphaWs"}) << "all" << none << true << none
        << L({"documentUpdated AlphaDoc", "workspaceUpdated AlphaSub", "documentUpdated AlphaSubDoc",
              "workspaceUpdated AlphaWs"})
        << L({"AlphaWs=user:me@-", "AlphaSub=user:me@AlphaWs", "AlphaDoc=user:me@AlphaWs",
              "AlphaSubDoc=user:me@AlphaSub"});
    // Taking something away from a team needs the role of admin or owner there. The states show
    // that neither the workspace nor its contents were touched.
    QTest::newRow("all: team workspace refused to a team member")
        << "Alpha=member" << L({"w:AlphaWs"}) << "all" << none << false << denied << none
        << L({"AlphaWs=org:Alpha@-", "AlphaDoc=org:Alpha@AlphaWs"});
    QTest::newRow("all: team document refused without a role")
        << "" << L({"d:AlphaDoc"}) << "all" << none << false << denied << none << L({"AlphaDoc=org:Alpha@AlphaWs"});
    QTest::newRow("all: team document refused while signed out")
        << "signedout" << L({"d:AlphaDoc"}) << "all" << none << false << denied << none
        << L({"AlphaDoc=org:Alpha@AlphaWs"});
    // MyDoc could move by itself, yet it stays in Mine. Rights are settled for the whole drop
    // before the first item moves.
    QTest::newRow("all: one refused item refuses the whole drop")
        << "Beta=member" << L({"d:MyDoc", "d:BetaDoc"}) << "all" << none << false << denied << none
        << L({"MyDoc=user:me@Mine", "BetaDoc=org:Beta@BetaWs"});
    // No right is needed because the owner does not change; the document merely leaves its
    // workspace.
    QTest::newRow("all: another user's document keeps its owner")
        << "" << L({"d:BobDoc"}) << "all" << none << true << none << L({"documentUpdated BobDoc"})
        << L({"BobDoc=user:bob@-"});
    // An id that finds nothing is not a matter of rights, so there is no alert.
    QTest::newRow("all: unknown ids are refused silently")
        << "" << L({"d:Nothing", "w:Nowhere"}) << "all" << none << false << none << none << none;

    // Workspace rows, same owner
    QTest::newRow("ws: own workspace nests in own workspace")
        << "" << L({"w:Mine2"}) << "ws:Mine" << none << true << none << L({"workspaceUpdated Mine2"})
        << L({"Mine2=user:me@Mine", "Direct=user:me@Mine2"});
    // A workspace inside itself would close a ring of parents. This row and the next refuse that
    // without an alert, as there is no right whose lack could be reported.
    QTest::newRow("ws: onto itself is refused")
        << "" << L({"w:Mine"}) << "ws:Mine" << none << false << none << none << L({"Mine=user:me@-"});
    QTest::newRow("ws: onto its own descendant is refused")
        << "" << L({"w:Mine"}) << "ws:MineChild" << none << false << none << none
        << L({"Mine=user:me@-", "MineChild=user:me@Mine"});
    // Source and target have the same owner, so nothing changes hands, and the empty role list is
    // no obstacle. AlphaSub already lies in AlphaWs and is announced all the same.
    QTest::newRow("ws: team workspace within the same team needs no role")
        << "" << L({"w:AlphaSub"}) << "ws:AlphaWs" << none << true << none << L({"workspaceUpdated AlphaSub"})
        << L({"AlphaSub=org:Alpha@AlphaWs"});

    // Workspace rows, different owner
    QTest::newRow("ws: own workspace to a team workspace, confirmed")
        << "" << L({"w:Mine2"}) << "ws:AlphaWs" << L({"yes"}) << true << L({"Transfer ownership?"})
        << L({"workspaceUpdated Mine2", "documentUpdated Direct"})
        << L({"Mine2=org:Alpha@AlphaWs", "Direct=org:Alpha@Mine2"});
    // Accepted and cancelled at once: the handler took the drop by asking, and the refusal then
    // left owners, places and messages untouched.
    QTest::newRow("ws: own workspace to a team workspace, cancelled")
        << "" << L({"w:Mine2"}) << "ws:AlphaWs" << L({"no"}) << true << L({"Transfer ownership?"}) << none
        << L({"Mine2=user:me@-", "Direct=user:me@Mine2"});
    // The dropped workspace comes first, followed by its contents from the top down, each document
    // of a level before the sub-workspace. The new owner reaches AlphaSubDoc two levels below.
    QTest::newRow("ws: team workspace to own workspace by a team admin")
        << "Alpha=owner" << L({"w:AlphaWs"}) << "ws:Mine" << L({"yes"}) << true << L({"Transfer ownership?"})
        << L({"workspaceUpdated AlphaWs", "documentUpdated AlphaDoc", "workspaceUpdated AlphaSub",
              "documentUpdated AlphaSubDoc"})
        << L({"AlphaWs=user:me@Mine", "AlphaSub=user:me@AlphaWs", "AlphaSubDoc=user:me@AlphaSub"});
    QTest::newRow("ws: team workspace to own workspace refused to a team member")
        << "Alpha=member" << L({"w:AlphaWs"}) << "ws:Mine" << none << false << denied << none
        << L({"AlphaWs=org:Alpha@-"});
    // The workspace belongs to the user, but BobDoc2 inside it does not. A transfer would re-own
    // the contents too, so rights are checked through the tree and not just at its root.
    QTest::newRow("ws: own workspace holding another user's document is refused")
        << "" << L({"w:Mixed"}) << "ws:AlphaWs" << none << false << denied << none
        << L({"Mixed=user:me@-", "BobDoc2=user:bob@Mixed"});
    QTest::newRow("ws: another user's workspace cannot be re-owned")
        << "" << L({"w:Bobs"}) << "ws:Mine" << none << false << denied << none << L({"Bobs=user:bob@-"});
    // One question covers both workspaces. The role in Beta is needed to take BetaWs away; no role
    // in Alpha, the receiving team, is asked for.
    QTest::newRow("ws: two owners in one drop, both transferred")
        << "Beta=admin" << L({"w:Mine2", "w:BetaWs"}) << "ws:AlphaWs" << L({"yes"}) << true
        << L({"Transfer ownership?"})
        << L({"workspaceUpdated Mine2", "documentUpdated Direct", "workspaceUpdated BetaWs", "documentUpdated BetaDoc"})
        << L({"Mine2=org:Alpha@AlphaWs", "BetaWs=org:Alpha@AlphaWs", "BetaDoc=org:Alpha@BetaWs"});
    // The same drop with too weak a role in Beta. Mine2 is permitted in itself but does not go
    // ahead alone.
    QTest::newRow("ws: two owners in one drop, one refused, none moved")
        << "Beta=member" << L({"w:Mine2", "w:BetaWs"}) << "ws:AlphaWs" << none << false << denied << none
        << L({"Mine2=user:me@-", "BetaWs=org:Beta@-"});
    // MineChild keeps its owner and would need no question, so it could be moved at once. Bobs in
    // the same drop is denied, and that has to be found out before MineChild moves.
    QTest::newRow("ws: same-owner nest waits for nothing, refused with a denied item")
        << "" << L({"w:MineChild", "w:Bobs"}) << "ws:Mine2" << none << false << denied << none
        << L({"MineChild=user:me@Mine"});

    // Workspace rows, documents
    QTest::newRow("ws: document with inherited access, moved anyway")
        << "" << L({"d:Inherited"}) << "ws:Mine" << L({"yes"}) << true << L({"Access will change"})
        << L({"documentUpdated Inherited", "childRemoved Inherited from SharedWs"}) << L({"Inherited=user:me@Mine"});
    // Cancelling leaves the document in SharedWs, and sharing hears nothing of it.
    QTest::newRow("ws: document with inherited access, cancelled")
        << "" << L({"d:Inherited"}) << "ws:Mine" << L({"no"}) << true << L({"Access will change"}) << none
        << L({"Inherited=user:me@SharedWs"});
    // A direct share belongs to the document and survives the move, so there is nothing to warn
    // about.
    QTest::newRow("ws: document with a direct share moves at once")
        << "" << L({"d:Direct"}) << "ws:Mine" << none << true << none << L({"documentUpdated Direct"})
        << L({"Direct=user:me@Mine"});
    // SharedWs has a grant of its own, so the sharing side is told of the new child, with its
    // title. Moves into unshared workspaces send just the update.
    QTest::newRow("ws: own document into a shared workspace tells sharing")
        << "" << L({"d:MyDoc"}) << "ws:SharedWs" << none << true << none
        << L({"documentUpdated MyDoc", "childAdded MyDoc 'MyDoc' to SharedWs"}) << L({"MyDoc=user:me@SharedWs"});
    // Unlike a workspace, a document changes hands here without a question, and without a role in
    // the receiving team.
    QTest::newRow("ws: own document into a team workspace becomes the team's")
        << "" << L({"d:MyDoc"}) << "ws:AlphaWs" << none << true << none << L({"documentUpdated MyDoc"})
        << L({"MyDoc=org:Alpha@AlphaWs"});
    QTest::newRow("ws: ownerless document into a team workspace")
        << "" << L({"d:Loose"}) << "ws:AlphaWs" << none << true << none << L({"documentUpdated Loose"})
        << L({"Loose=org:Alpha@AlphaWs"});
    // The reverse direction: leaving the team needs a role of admin or owner in it, and the
    // document then belongs to the user who dropped it.
    QTest::newRow("ws: team document into own workspace by a team admin")
        << "Alpha=admin" << L({"d:AlphaLoose"}) << "ws:Mine" << none << true << none
        << L({"documentUpdated AlphaLoose"}) << L({"AlphaLoose=user:me@Mine"});
    QTest::newRow("ws: team document into own workspace refused to a member")
        << "Alpha=member" << L({"d:AlphaLoose"}) << "ws:Mine" << none << false << denied << none
        << L({"AlphaLoose=org:Alpha@-"});
    // Within the team the owner stays the same, so a plain member may do it.
    QTest::newRow("ws: team document within its team by a member")
        << "Alpha=member" << L({"d:AlphaLoose"}) << "ws:AlphaSub" << none << true << none
        << L({"documentUpdated AlphaLoose"}) << L({"AlphaLoose=org:Alpha@AlphaSub"});
    // What counts is the team that would lose the document. Being admin of Beta, which would
    // receive it, does not make up for being a mere member of Alpha.
    QTest::newRow("ws: team document into another team's workspace refused")
        << "Alpha=member,Beta=admin" << L({"d:AlphaLoose"}) << "ws:BetaWs" << none << false << denied << none
        << L({"AlphaLoose=org:Alpha@-"});
    // Bob stays the owner. The target is shared, yet no childAdded is expected here, in contrast
    // to the user's own document in the same place.
    QTest::newRow("ws: another user's document only changes workspace")
        << "" << L({"d:BobDoc"}) << "ws:SharedWs" << none << true << none << L({"documentUpdated BobDoc"})
        << L({"BobDoc=user:bob@SharedWs"});
    // Source and target are the same workspace, and the move still runs in full: the question, the
    // update, then a removal from and an addition to SharedWs.
    QTest::newRow("ws: document already there is saved and re-announced")
        << "" << L({"d:Inherited"}) << "ws:SharedWs" << L({"yes"}) << true << L({"Access will change"})
        << L({"documentUpdated Inherited", "childRemoved Inherited from SharedWs", "childAdded Inherited 'Inherited' to SharedWs"})
        << L({"Inherited=user:me@SharedWs"});

    // Team rows
    QTest::newRow("team: no role is denied")
        << "" << L({"d:MyDoc"}) << "team:Alpha" << none << false << denied << none << L({"MyDoc=user:me@Mine"});
    // A guest has a role in the team, but one that permits no drops; the outcome is the same as
    // without a role.
    QTest::newRow("team: guest is denied")
        << "Alpha=guest" << L({"d:MyDoc"}) << "team:Alpha" << none << false << denied << none
        << L({"MyDoc=user:me@Mine"});
    // The document leaves Mine and lands at the top level of the team, in no workspace.
    QTest::newRow("team: member moves own document")
        << "Alpha=member" << L({"d:MyDoc"}) << "team:Alpha" << L({"yes"}) << true << L({"Move to Alpha?"})
        << L({"documentUpdated MyDoc"}) << L({"MyDoc=org:Alpha@-"});
    QTest::newRow("team: member cancels")
        << "Alpha=member" << L({"d:MyDoc"}) << "team:Alpha" << L({"no"}) << true << L({"Move to Alpha?"}) << none
        << L({"MyDoc=user:me@Mine"});
    // The workspace needs more than the role of member, and its refusal takes down the document
    // that would have been permitted.
    QTest::newRow("team: member may not drop workspaces, documents refused too")
        << "Alpha=member" << L({"d:MyDoc", "w:Mine2"}) << "team:Alpha" << none << false << denied << none
        << L({"MyDoc=user:me@Mine", "Mine2=user:me@-"});
    // The tree is moved as a whole: Mine becomes a root of the team, while MyDoc and MineChild
    // stay inside it and change their owner.
    QTest::newRow("team: admin moves a workspace tree")
        << "Alpha=admin" << L({"w:Mine"}) << "team:Alpha" << L({"yes"}) << true << L({"Move workspace to Alpha?"})
        << L({"workspaceUpdated Mine", "documentUpdated MyDoc", "workspaceUpdated MineChild"})
        << L({"Mine=org:Alpha@-", "MyDoc=org:Alpha@Mine", "MineChild=org:Alpha@Mine"});
    // Documents are asked about first, although the workspace was dragged first. Each kind has its
    // own question and its own answer in the script.
    QTest::newRow("team: admin moves documents and workspaces")
        << "Alpha=admin" << L({"w:Mine2", "d:Loose"}) << "team:Alpha" << L({"yes", "yes"}) << true
        << L({"Move to Alpha?", "Move workspace to Alpha?"})
        << L({"documentUpdated Loose", "workspaceUpdated Mine2", "documentUpdated Direct"})
        << L({"Loose=org:Alpha@-", "Mine2=org:Alpha@-", "Direct=org:Alpha@Mine2"});
    // A document of another user is dropped from the list without an alert, and the question is
    // then about the rest. A document of another team is treated differently: it denies the whole
    // drop, as a later row shows.
    QTest::newRow("team: another user's document is left out, the rest is asked about")
        << "Alpha=admin" << L({"d:MyDoc", "d:BobDoc"}) << "team:Alpha" << L({"yes"}) << true
        << L({"Move to Alpha?"}) << L({"documentUpdated MyDoc"}) << L({"MyDoc=org:Alpha@-", "BobDoc=user:bob@Bobs"});
    QTest::newRow("team: another user's document with a workspace, both left to their questions")
        << "Alpha=admin" << L({"d:BobDoc", "w:Mine2"}) << "team:Alpha" << L({"yes"}) << true
        << L({"Move workspace to Alpha?"}) << L({"workspaceUpdated Mine2", "documentUpdated Direct"})
        << L({"BobDoc=user:bob@Bobs", "Mine2=org:Alpha@-"});
    // Once BobDoc is left out nothing remains to ask about, so the drop is refused, but not
    // reported as a lack of rights.
    QTest::newRow("team: only another user's document is refused without a word")
        << "Alpha=admin" << L({"d:BobDoc"}) << "team:Alpha" << none << false << none << none
        << L({"BobDoc=user:bob@Bobs"});
    QTest::newRow("team: other team's document needs a role there")
        << "Alpha=admin,Beta=member" << L({"d:BetaDoc"}) << "team:Alpha" << none << false << denied << none
        << L({"BetaDoc=org:Beta@BetaWs"});
    // Two rights meet here: member is enough to put a document into Alpha, and admin is needed to
    // take it out of Beta.
    QTest::newRow("team: other team's document by its admin")
        << "Alpha=member,Beta=admin" << L({"d:BetaDoc"}) << "team:Alpha" << none << true << L({"Move to Alpha?"})
        << L({"documentUpdated BetaDoc"}) << L({"BetaDoc=org:Alpha@-"});
    // The document already belongs to Alpha, so no right to re-own it is needed. The move just
    // takes it out of AlphaWs.
    QTest::newRow("team: own team's document moves to the team's top level")
        << "Alpha=member" << L({"d:AlphaDoc"}) << "team:Alpha" << none << true << L({"Move to Alpha?"})
        << L({"documentUpdated AlphaDoc"}) << L({"AlphaDoc=org:Alpha@-"});
    // Even the owner of the receiving team cannot take over Bob's document by way of the workspace
    // around it.
    QTest::newRow("team: workspace holding another user's document is denied")
        << "Alpha=owner" << L({"w:Mixed"}) << "team:Alpha" << none << false << denied << none
        << L({"Mixed=user:me@-", "BobDoc2=user:bob@Mixed"});
    QTest::newRow("team: unknown document is refused silently")
        << "Alpha=member" << L({"d:Nothing"}) << "team:Alpha" << none << false << none << none << none;
    // The user has no role in Alpha here and still sees no alert: that there is nothing to drop is
    // settled before rights are looked at.
    QTest::newRow("team: empty drop is refused silently")
        << "" << none << "team:Alpha" << none << false << none << none << none;
}

void TestSidebarDrops::drop_table()
{
    QFETCH(QString, roles);
    QFETCH(QStringList, items);
    QFETCH(QString, target);
    QFETCH(QStringList, answers);
    QFETCH(bool, accepted);
    QFETCH(QStringList, alerts);
    QFETCH(QStringList, messages);
    QFETCH(QStringList, states);

    // The roles must be stored before the drop, since the handler reads them from the context.
    setRoles(roles);
    m_presenter->answers = answers;
    const qint64 refreshBefore = m_store->refreshId();

    QCOMPARE(m_handler->handleDrop(targetFrom(target), itemsFrom(items)), accepted);

    QCOMPARE(m_presenter->titles(), alerts);
    QCOMPARE(m_events, messages);
    for (const QString &expected : std::as_const(states)) {
        // The part before "=" is the label. It is put in front of the actual state again, so a
        // failure message shows which item is wrong.
        const QString label = expected.section(u'=', 0, 0);
        QCOMPARE(label + u'=' + stateOf(label), expected);
    }
    // The presenter answered at once, so no question may be left over, whether it was confirmed or
    // cancelled.
    QCOMPARE(m_handler->pendingConfirmationCount(), 0);
    // A refused drop changed nothing, so it must not cost a reload of the store. Cancelled drops
    // are left out of this check because they count as accepted.
    if (messages.isEmpty() && !accepted)
        QCOMPARE(m_store->refreshId(), refreshBefore);
}

void TestSidebarDrops::alertTexts_data()
{
    QTest::addColumn<DropAlert>("alert");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("buttons");

    QTest::newRow("access") << DropAlert::accessWillChange() << "Access will change"
                            << "Moving this document will change who can access it. People with workspace-inherited "
                               "access will lose access. Direct shares are preserved."
                            << "Cancel|Move Anyway";
    QTest::newRow("transfer") << DropAlert::transferOwnership() << "Transfer ownership?"
                              << "This will transfer ownership of the workspace and all its contents. Documents and "
                                 "sub-workspaces will be moved to the new owner."
                              << "Cancel|Move";
    QTest::newRow("one document") << DropAlert::moveDocumentsToTeam(1, QStringLiteral("Alpha")) << "Move to Alpha?"
                                  << "Move 1 document to team \"Alpha\"? The document will be owned by the team and "
                                     "visible to all members."
                                  << "Cancel|Move";
    // The number changes both sentences: "3 documents" and "The documents", against "1 document"
    // and "The document" above.
    QTest::newRow("three documents")
        << DropAlert::moveDocumentsToTeam(3, QStringLiteral("Alpha")) << "Move to Alpha?"
        << "Move 3 documents to team \"Alpha\"? The documents will be owned by the team and visible to all members."
        << "Cancel|Move";
    QTest::newRow("one workspace") << DropAlert::moveWorkspacesToTeam(1, QStringLiteral("Alpha"))
                                   << "Move workspace to Alpha?"
                                   << "Move 1 workspace and all contents to team \"Alpha\"? Everything inside will be "
                                      "owned by the team."
                                   << "Cancel|Move";
    // Just the message follows the number; the title stays in the singular.
    QTest::newRow("two workspaces") << DropAlert::moveWorkspacesToTeam(2, QStringLiteral("Alpha"))
                                    << "Move workspace to Alpha?"
                                    << "Move 2 workspaces and all contents to team \"Alpha\"? Everything inside will "
                                       "be owned by the team."
                                    << "Cancel|Move";
    // A notice has nothing to cancel. Its cancel text is empty, which gives "|OK" once the two
    // texts are joined.
    QTest::newRow("denied in a team") << DropAlert::permissionDenied(QStringLiteral("Alpha")) << "Permission Denied"
                                      << "You don't have permission to perform this action in \"Alpha\"." << "|OK";
    // Without a team the sentence ends after "action", with no empty quotes left behind.
    QTest::newRow("denied, no team") << DropAlert::permissionDenied(std::nullopt) << "Permission Denied"
                                     << "You don't have permission to perform this action." << "|OK";
}

void TestSidebarDrops::alertTexts()
{
    QFETCH(DropAlert, alert);
    QFETCH(QString, title);
    QFETCH(QString, message);
    QFETCH(QString, buttons);
    QCOMPARE(alert.title, title);
    QCOMPARE(alert.message, message);
    QCOMPARE(alert.cancelButton + u'|' + alert.confirmButton, buttons);
}

void TestSidebarDrops::teamDrop_twoConfirmations_eachActsOnItsOwnList()
{
    setRoles(QStringLiteral("Alpha=admin"));
    // Keeps the questions open, so the state between them can be checked.
    m_presenter->deferred = true;
    // Documents and workspaces are mixed in the drag. They are sorted into two lists, Loose with
    // MyDoc and Mine2 by itself, and each list gets its own question.
    QVERIFY(m_handler->handleDrop(SidebarDropTarget::team(m_alpha),
                                  itemsFrom({u"d:Loose"_s, u"w:Mine2"_s, u"d:MyDoc"_s})));
    // One question at a time.
    QCOMPARE(m_presenter->titles(), QStringList{QStringLiteral("Move to Alpha?")});
    QCOMPARE(m_presenter->shown.first().message,
             QStringLiteral("Move 2 documents to team \"Alpha\"? The documents will be owned by the team and visible "
                            "to all members."));
    // Both questions count as pending although one has been shown; the second waits for the answer
    // to the first.
    QCOMPARE(m_handler->pendingConfirmationCount(), 2);

    // A no to the documents does not end the drop. It brings up the question about the workspace
    // and moves nothing.
    m_presenter->waiting.takeFirst()(false);
    QCOMPARE(m_presenter->titles(), (QStringList{QStringLiteral("Move to Alpha?"), QStringLiteral("Move workspace to Alpha?")}));
    QVERIFY(m_events.isEmpty());

    // This yes must reach Mine2 alone. If the two answers shared one list, the documents just
    // refused would move along, which the states below rule out.
    m_presenter->waiting.takeFirst()(true);
    QCOMPARE(m_events, (QStringList{QStringLiteral("workspaceUpdated Mine2"), QStringLiteral("documentUpdated Direct")}));
    QCOMPARE(stateOf(QStringLiteral("Loose")), QStringLiteral("user:-@-"));
    QCOMPARE(stateOf(QStringLiteral("MyDoc")), QStringLiteral("user:me@Mine"));
    QCOMPARE(stateOf(QStringLiteral("Mine2")), QStringLiteral("org:Alpha@-"));
    QCOMPARE(m_handler->pendingConfirmationCount(), 0);
}

void TestSidebarDrops::permissionDenied_namesTheTeamLackingTheRight_data()
{
    QTest::addColumn<QString>("roles");
    QTest::addColumn<QStringList>("items");
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("message");
    const QString inAlpha = QStringLiteral("You don't have permission to perform this action in \"Alpha\".");
    const QString inBeta = QStringLiteral("You don't have permission to perform this action in \"Beta\".");
    QTest::newRow("team row without role") << "" << QStringList{u"d:MyDoc"_s} << "team:Alpha" << inAlpha;
    QTest::newRow("team row, member drops a workspace")
        << "Alpha=member" << QStringList{u"w:Mine2"_s} << "team:Alpha" << inAlpha;
    // The drop is on Alpha, where the user is admin, but the right is lacking in Beta, and that is
    // the name the alert has to give.
    QTest::newRow("team row, document of a team without rights")
        << "Alpha=admin,Beta=member" << QStringList{u"d:BetaDoc"_s} << "team:Alpha" << inBeta;
    // The target belongs to the user, so the team named is the one that would lose the workspace.
    QTest::newRow("workspace row, team workspace")
        << "Alpha=member" << QStringList{u"w:AlphaWs"_s} << "ws:Mine" << inAlpha;
    QTest::newRow("all documents, team document")
        << "Beta=guest" << QStringList{u"d:BetaDoc"_s} << "all" << inBeta;
}

void TestSidebarDrops::permissionDenied_namesTheTeamLackingTheRight()
{
    QFETCH(QString, roles);
    QFETCH(QStringList, items);
    QFETCH(QString, target);
    QFETCH(QString, message);
    setRoles(roles);
    QVERIFY(!m_handler->handleDrop(targetFrom(target), itemsFrom(items)));
    // One alert for the whole drop, not one for each refused item.
    QCOMPARE(m_presenter->shown.size(), 1);
    QCOMPARE(m_presenter->shown.first().kind, DropAlert::Kind::PermissionDenied);
    QCOMPARE(m_presenter->shown.first().message, message);
    QVERIFY(m_events.isEmpty());
}

void TestSidebarDrops::workspaceDrop_onlyUnknownIds_refusedWithoutRefresh()
{
    const qint64 before = m_store->refreshId();
    // The target exists here and the items do not. In the call after it, it is the other way
    // round.
    QVERIFY(!m_handler->handleDrop(SidebarDropTarget::workspace(idOf(QStringLiteral("Mine"))),
                                   itemsFrom({u"d:Nothing"_s, u"w:Nowhere"_s})));
    QVERIFY(!m_handler->handleDrop(SidebarDropTarget::workspace(core::newUuid()), itemsFrom({u"d:MyDoc"_s})));
    // An unchanged refresh id shows that neither call made the store reload.
    QCOMPARE(m_store->refreshId(), before);
    QVERIFY(m_events.isEmpty());
    QVERIFY(m_presenter->shown.isEmpty());
}

void TestSidebarDrops::workspaceDrop_transferConfirmedAfterTreeChanged_neverMakesCycle()
{
    // The question stays open, which leaves time to change the tree between the drop and the
    // answer.
    m_presenter->deferred = true;
    Workspace *mine2 = m_ctx->firstWithId<Workspace>(idOf(QStringLiteral("Mine2")));
    Workspace *alphaWs = m_ctx->firstWithId<Workspace>(idOf(QStringLiteral("AlphaWs")));
    // Valid at this moment: AlphaWs lies outside Mine2. The question is asked on that basis.
    QVERIFY(m_handler->handleDrop(SidebarDropTarget::workspace(alphaWs->id()), itemsFrom({u"w:Mine2"_s})));
    // Before the answer, the target moves below the dragged workspace.
    alphaWs->setParentWorkspace(mine2);
    // Carrying out the move as planned would now put Mine2 below AlphaWs and AlphaWs below Mine2.
    // The check made at the drop is out of date, so it has to be made again on the answer.
    m_presenter->waiting.takeFirst()(true);
    QCOMPARE(mine2->parentWorkspace(), nullptr);
    // The owner stays as well: a transfer whose move is impossible must not go through by half.
    QCOMPARE(stateOf(QStringLiteral("Mine2")), QStringLiteral("user:me@-"));
    QVERIFY(m_events.isEmpty());
}

void TestSidebarDrops::isDescendant_cycleInParents_ends()
{
    Workspace *a = m_ctx->firstWithId<Workspace>(idOf(QStringLiteral("AlphaWs")));
    Workspace *b = m_ctx->firstWithId<Workspace>(idOf(QStringLiteral("AlphaSub")));
    Workspace *mine = m_ctx->firstWithId<Workspace>(idOf(QStringLiteral("Mine")));
    Workspace *child = m_ctx->firstWithId<Workspace>(idOf(QStringLiteral("MineChild")));
    QVERIFY(sidebar::isDescendant(child, mine));
    QVERIFY(!sidebar::isDescendant(mine, child));
    // A workspace does not count as its own descendant, so a drop onto itself needs a test of its
    // own.
    QVERIFY(!sidebar::isDescendant(mine, mine));
    a->setParentWorkspace(b); // a > b > a
    QVERIFY(sidebar::isDescendant(a, b));
    // The walk upwards from a runs through b and back to a without meeting mine. It has to notice
    // the repetition, or this call would not return.
    QVERIFY(!sidebar::isDescendant(a, mine));
}

void TestSidebarDrops::reassignOwnership_cycleInChildren_visitsEachOnce()
{
    Workspace *a = m_ctx->firstWithId<Workspace>(idOf(QStringLiteral("AlphaWs")));
    Workspace *b = m_ctx->firstWithId<Workspace>(idOf(QStringLiteral("AlphaSub")));
    // AlphaSub was already a child of AlphaWs, so each is now inside the other.
    a->setParentWorkspace(b);
    // Called directly, past the rights check: the user has no role in Alpha, which handleDrop()
    // would have refused.
    m_handler->reassignOwnership(a, sidebar::ItemOwner::user(QStringLiteral("me")));
    // AlphaWs does not appear. The walk reports the contents of the workspace it starts from and
    // leaves that one to the caller, and it does not come back to it as a child of AlphaSub.
    QCOMPARE(m_events, (QStringList{QStringLiteral("documentUpdated AlphaDoc"), QStringLiteral("workspaceUpdated AlphaSub"),
                                    QStringLiteral("documentUpdated AlphaSubDoc")}));
}

void TestSidebarDrops::messageBoxPresenter_answersWithTheClickedButton_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<bool>("confirmed");
    QTest::newRow("move") << "Move" << true;
    QTest::newRow("cancel") << "Cancel" << false;
    // An empty button text stands for the Escape key, which has to count as a cancel.
    QTest::newRow("escape") << "" << false;
}

void TestSidebarDrops::messageBoxPresenter_answersWithTheClickedButton()
{
    QFETCH(QString, button);
    QFETCH(bool, confirmed);
    QWidget window;
    // The box is a child of this window, and the window is shown first so that the box can be
    // visible as well.
    window.show();
    sidebar::MessageBoxDropAlertPresenter presenter(&window);
    QList<bool> answers;
    // confirm() has to return while the box is still open; a blocking dialog would keep the test
    // from ever reaching the click.
    presenter.confirm(DropAlert::transferOwnership(), [&answers](bool yes) { answers.append(yes); });
    QMessageBox *box = window.findChild<QMessageBox *>();
    QVERIFY(box);
    QVERIFY(box->isVisible());
    QCOMPARE(box->text(), QStringLiteral("Transfer ownership?"));
    QCOMPARE(box->informativeText(), DropAlert::transferOwnership().message);
    QCOMPARE(box->buttons().size(), 2);
    if (button.isEmpty()) {
        QTest::keyClick(box, Qt::Key_Escape);
    } else {
        // The button is found by its text, which ties the test to the labels of the alert and not
        // to button roles.
        for (QAbstractButton *b : box->buttons()) {
            if (b->text() == button)
                b->click();
        }
    }
    // The list holds exactly one entry, so a box that answered twice, once on the click and once
    // on closing, would fail here.
    QCOMPARE(answers, QList<bool>{confirmed});
}

void TestSidebarDrops::mayChangeOwner_data()
{
    QTest::addColumn<QString>("roles");
    QTest::addColumn<QString>("item");
    QTest::addColumn<bool>("allowed");
    QTest::newRow("own") << "" << "MyDoc" << true;
    // An item without an owner takes nothing from anybody, so changing its owner is permitted,
    // even to a user who is signed out, as the next row shows.
    QTest::newRow("ownerless") << "" << "Loose" << true;
    QTest::newRow("ownerless, signed out") << "signedout" << "Loose" << true;
    // While signed out there is no user id to match the owner, so even the user's own document is
    // closed to them.
    QTest::newRow("own, signed out") << "signedout" << "MyDoc" << false;
    // Being owner of a team gives no power over what belongs to a single user.
    QTest::newRow("another user's") << "Alpha=owner" << "BobDoc" << false;
    QTest::newRow("team, no role") << "" << "AlphaDoc" << false;
    QTest::newRow("team, guest") << "Alpha=guest" << "AlphaDoc" << false;
    QTest::newRow("team, member") << "Alpha=member" << "AlphaDoc" << false;
    QTest::newRow("team, admin") << "Alpha=admin" << "AlphaDoc" << true;
    QTest::newRow("team, owner") << "Alpha=owner" << "AlphaWs" << true;
    // A role text that is not known gives no right, rather than falling back to one that does.
    QTest::newRow("team, unknown role text") << "Alpha=boss" << "AlphaDoc" << false;
    // The role has to be held in the team that owns the item.
    QTest::newRow("team, admin of another team") << "Beta=admin" << "AlphaDoc" << false;
}

void TestSidebarDrops::mayChangeOwner()
{
    QFETCH(QString, roles);
    QFETCH(QString, item);
    QFETCH(bool, allowed);
    setRoles(roles);
    const sidebar::OwnershipRules rules(m_ctx.get(), m_auth.get());
    // The label decides which overload is tested: if no document has the id, the item is looked up
    // as a workspace, as with AlphaWs.
    if (const Document *d = m_ctx->firstWithId<Document>(idOf(item)))
        QCOMPARE(rules.mayChangeOwner(d), allowed);
    else
        QCOMPARE(rules.mayChangeOwner(m_ctx->firstWithId<Workspace>(idOf(item))), allowed);
}

void TestSidebarDrops::teamRow_roleTable_data()
{
    QTest::addColumn<QString>("roles");
    QTest::addColumn<bool>("plus");
    QTest::addColumn<bool>("documents");
    QTest::addColumn<bool>("workspaces");
    QTest::newRow("owner") << "Alpha=owner" << true << true << true;
    QTest::newRow("admin") << "Alpha=admin" << true << true << true;
    // A member may create a workspace in the team and drop documents there, but may not bring in
    // existing workspaces. This is the one row in which the three rights differ.
    QTest::newRow("member") << "Alpha=member" << true << true << false;
    QTest::newRow("guest") << "Alpha=guest" << false << false << false;
    // The user owns Beta, and the row stands for Alpha: a role in another team counts as none.
    QTest::newRow("none") << "Beta=owner" << false << false << false;
}

void TestSidebarDrops::teamRow_roleTable()
{
    QFETCH(QString, roles);
    QFETCH(bool, plus);
    QFETCH(bool, documents);
    QFETCH(bool, workspaces);
    setRoles(roles);
    const sidebar::TeamSidebarRow row(m_ctx->firstWithId<model::Organization>(m_alpha));
    // The role is looked up once, and the three static functions then judge it without touching
    // the context.
    const auto role = row.currentRole(sidebar::OwnershipRules(m_ctx.get(), m_auth.get()));
    QCOMPARE(sidebar::TeamSidebarRow::canCreateWorkspace(role), plus);
    QCOMPARE(sidebar::TeamSidebarRow::mayDropDocuments(role), documents);
    QCOMPARE(sidebar::TeamSidebarRow::mayDropWorkspaces(role), workspaces);
}

void TestSidebarDrops::teamRow_documentCount()
{
    const sidebar::TeamSidebarRow alpha(m_alpha, QStringLiteral("Alpha"));
    const sidebar::TeamSidebarRow other(core::newUuid(), QStringLiteral("Gamma"));
    // AlphaDoc, AlphaSubDoc and AlphaLoose: the count goes by owner, so nested and loose documents
    // are both included.
    QCOMPARE(alpha.teamDocumentCount(m_store->documents()), 3);
    QCOMPARE(alpha.documentCountText(m_store->documents()), QStringLiteral("3"));
    // A count of zero is shown as empty text, not as "0".
    QCOMPARE(other.documentCountText(m_store->documents()), QString());
    QCOMPARE(alpha.teamIdText(), core::uuidTextLower(m_alpha));
    QVERIFY(alpha.dropTarget() == SidebarDropTarget::team(m_alpha));
    // The selection of a row leads to the same target as the row itself, so both ways of reaching
    // a drop agree.
    QVERIFY(SidebarDropTarget::forSidebarItem(alpha.selection()) == alpha.dropTarget());
    QVERIFY(SidebarDropTarget::forSidebarItem(sidebar::SidebarItemType::allDocuments())
            == SidebarDropTarget::allDocuments());
    const QUuid mine = idOf(QStringLiteral("Mine"));
    QVERIFY(SidebarDropTarget::forSidebarItem(sidebar::SidebarItemType::workspace(mine))
            == SidebarDropTarget::workspace(mine));
    // The trash has no drop target, and the optional comes back empty.
    QVERIFY(!SidebarDropTarget::forSidebarItem(sidebar::SidebarItemType::trash()));
}

void TestSidebarDrops::teamRow_createWorkspaceInTeam_numbersAfterTeamRoots()
{
    Workspace *mine2 = m_ctx->firstWithId<Workspace>(idOf(QStringLiteral("Mine2")));
    // Mine2 is handed to Alpha, which gives the team two roots: AlphaWs and Mine2. AlphaSub
    // belongs to the team too but has a parent, so it is not one of them.
    mine2->setOwnerType(QStringLiteral("organization"));
    mine2->setOwnerId(core::uuidTextLower(m_alpha));
    // The row reads its roots from the store, which has to reload to see the new owner.
    m_store->refresh();
    const sidebar::TeamSidebarRow row(m_alpha, QStringLiteral("Alpha"));
    QCOMPARE(row.rootWorkspaces(m_store.get()).size(), 2);
    // Whatever the setup announced is dropped, so the count of two below covers the creation
    // alone.
    m_events.clear();

    Workspace *created = row.createWorkspaceInTeam(m_manager.get(), m_store.get());
    QVERIFY(created);
    QCOMPARE(created->name(), QString());
    // Both existing roots were made with sort order 0. The expected 2 is therefore the number of
    // roots, not the highest order plus one, which would be 1.
    QCOMPARE(created->sortOrder(), 2);
    QCOMPARE(created->ownerType(), QStringLiteral("organization"));
    QCOMPARE(created->ownerId(), core::uuidTextLower(m_alpha));
    // The new root shows up without a refresh by the test, so the creation has to bring the store
    // up to date itself.
    QCOMPARE(row.rootWorkspaces(m_store.get()).size(), 3);
    // The order is saved and sent after the create, so the registry holds what this device shows.
    QCOMPARE(m_events.size(), 2);
    QVERIFY(m_events.first().startsWith(QStringLiteral("workspaceCreated")));
    QVERIFY(m_events.last().startsWith(QStringLiteral("workspaceUpdated")));
    // Nothing may be left for a later save: a sort order that was set but not saved would be found
    // here.
    QVERIFY(!m_ctx->hasChanges());
}

// The presenter test shows real message boxes, so an application with widgets is needed here.
QTEST_MAIN(TestSidebarDrops)
#include "tst_sidebardrophandler.moc"
